// The real program on a real X server (Xvfb): mode "0" opens the show in a window of the render
// size, and ESC ends it cleanly; mode "2" on one screen says how it ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

static std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

static bool have(const char* tool) { return system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

// Runs the program in the run folder on the X server, waits for its titled window once the frame
// loop runs, describes the window, sends ESC and reports how the program ended; a program that
// shows no window in two minutes is stopped.
static const char* const SCRIPT = R"(#!/bin/bash
bin="$1"; show="$2"; out="$3"
cd "$show" || exit 1
env -u VELL_VIDEO VELL_AUDIO=silent VELL_LOG=stderr VELL_INSTANCE_LOCK="$out/lock" "$bin" 0 2> "$out/log" &
pid=$!
wid=""
# start-up under the sanitizers on a busy machine has taken over 30 s
for i in $(seq 1 1200); do
  kill -0 $pid 2>/dev/null || break
  wid=$(xdotool search --onlyvisible --name "^Quorvane - Pellox Collective 2026$" 2>/dev/null | head -1)
  [ -n "$wid" ] && grep -q "inner loop start" "$out/log" && break
  wid=""
  sleep 0.1
done
if [ -n "$wid" ]; then
  sleep 1
  xwininfo -id "$wid" > "$out/wininfo" 2>&1
  xdotool windowfocus --sync "$wid" 2>/dev/null
  xdotool key Escape
  for i in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  if kill -0 $pid 2>/dev/null; then echo "still running" > "$out/hung"; kill -9 $pid; fi
elif kill -0 $pid 2>/dev/null; then
  # no window: the show would otherwise play to its end before the test could say so
  kill -9 $pid
fi
wait $pid
echo $? > "$out/rc"
)";

TEST(XvfbShow, WindowOpensAndEscEndsTheShow) {
    if (!have("xvfb-run") || !have("xdotool") || !have("xwininfo")) GTEST_SKIP() << "xvfb-run, xdotool or xwininfo missing";
    std::string bin = std::string(VELL_BINARY_DIR) + "/vellantrope";
    std::string show = std::string(VELL_BINARY_DIR) + "/show";
    if (!std::filesystem::exists(bin) || !std::filesystem::exists(show)) GTEST_SKIP() << "no program or run folder";

    TempDir scratch(TempDir::stay);
    std::string out = scratch.path();
    std::string script = out + "/run.sh";
    std::ofstream(script) << SCRIPT;
    std::string command = "xvfb-run -a -s '-screen 0 1920x1080x24' bash '" + script + "' '" + bin + "' '" + show + "' '" +
                          out + "' > '" + out + "/xvfb.log' 2>&1";
    ASSERT_EQ(system(command.c_str()), 0) << read_text(out + "/xvfb.log");

    std::string log = read_text(out + "/log");
    if (log.find("FATAL: DONT MESS WITH PELLOX DATAPACK") != std::string::npos)
        GTEST_SKIP() << "the program has no data pack yet";
    std::string info = read_text(out + "/wininfo");
    ASSERT_FALSE(info.empty()) << "no window appeared; log:\n" << log;
    EXPECT_NE(info.find("Map State: IsViewable"), std::string::npos) << info;
    EXPECT_NE(info.find("Width: 1280"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 720"), std::string::npos) << info;
    EXPECT_FALSE(std::filesystem::exists(out + "/hung")) << "ESC did not end the show";
    EXPECT_EQ(read_text(out + "/rc"), "0\n") << log;
    EXPECT_NE(log.find("> core < average ftp:"), std::string::npos);  // the show shut down in order
}

// Mode "2" on a server of one screen: no secondary display, so no picture and no window that ESC
// could reach. The program says so, and that Ctrl+C ends it; VELL_FRAMES ends it here.
TEST(XvfbShow, Mode2OnOneScreenSaysHowToEndIt) {
    if (!have("xvfb-run")) GTEST_SKIP() << "xvfb-run missing";
    std::string bin = std::string(VELL_BINARY_DIR) + "/vellantrope";
    std::string show = std::string(VELL_BINARY_DIR) + "/show";
    if (!std::filesystem::exists(bin) || !std::filesystem::exists(show)) GTEST_SKIP() << "no program or run folder";

    TempDir scratch(TempDir::stay);
    std::string out = scratch.path();
    std::string command = "cd '" + show + "' && xvfb-run -a -s '-screen 0 1920x1080x24' env -u VELL_VIDEO -u VELL_LOG " +
                          "VELL_AUDIO=silent VELL_FRAMES=10 VELL_INSTANCE_LOCK='" + out + "/lock' '" + bin + "' 2 2> '" +
                          out + "/err'; echo $? > '" + out + "/rc'";
    ASSERT_EQ(system(command.c_str()), 0);
    std::string err = read_text(out + "/err");
    if (err.find("FATAL: DONT MESS WITH PELLOX DATAPACK") != std::string::npos)
        GTEST_SKIP() << "the program has no data pack yet";
    EXPECT_EQ(read_text(out + "/rc"), "0\n") << err;
    EXPECT_NE(err.find("DISPLAY_SECONDARY: no dual-head graphics card\n"
                       "> secondary < no secondary display: the show runs with no picture and ESC cannot reach it; "
                       "Ctrl+C ends it\n"),
              std::string::npos)
        << err;
}

}  // namespace
