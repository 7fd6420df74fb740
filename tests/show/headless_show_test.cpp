// The real program, headless: each mode runs its frames, presents the output display at
// 1440 x 900 and ends as ESC ends it; SIGTERM, SIGINT and SIGHUP end it the same way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

struct ShowRun {
    int rc;
    std::string log;
    std::string dump;
};

// The program's log, lock and dumped pictures go to `out`; `options` is VELL_OPTIONS.
static ShowRun run_show(const char* mode, int frames, const std::string& out, const std::string& options = "") {
    std::string bin = std::string(VELL_BINARY_DIR) + "/vellantrope";
    std::string show = std::string(VELL_BINARY_DIR) + "/show";
    std::string command = "cd '" + show + "' && VELL_OPTIONS='" + options +
                          "' VELL_VIDEO=headless VELL_AUDIO=silent VELL_LOG=stderr VELL_FRAMES=" +
                          std::to_string(frames) + " VELL_DUMP='" + out + "/dump' VELL_DUMP_EVERY=5 VELL_INSTANCE_LOCK='" +
                          out + "/lock' '" + bin + "' " + mode + " 2> '" + out + "/log'";
    int status = system(command.c_str());
    ShowRun r = {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(out + "/log"), out + "/dump"};
    return r;
}

class HeadlessShow : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(std::string(VELL_BINARY_DIR) + "/show")) GTEST_SKIP() << "no run folder";
    }
};

TEST_P(HeadlessShow, RunsItsFramesAndEndsCleanly) {
    const char* mode = GetParam();
    TempDir out(TempDir::stay);
    ShowRun r = run_show(mode, 12, out.path());
    if (r.log.find("FATAL: DONT MESS WITH PELLOX DATAPACK") != std::string::npos) GTEST_SKIP() << "no data pack yet";
    EXPECT_EQ(r.rc, 0) << r.log;
    EXPECT_NE(r.log.find("> VELLANTROPE < inner loop start"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("> core < average ftp:"), std::string::npos) << r.log;
    if (std::string(mode) == "0") {
        // the windowed show has no output display: nothing is dumped
        EXPECT_FALSE(std::filesystem::exists(r.dump + "/frame_000000.tga"));
    } else {
        // 12 frames and the last present after the loop: presents 0..12, every fifth written
        for (const char* name : {"frame_000000.tga", "frame_000005.tga", "frame_000010.tga"}) {
            std::string path = r.dump + "/" + name;
            ASSERT_TRUE(std::filesystem::exists(path)) << name << "\n" << r.log;
            EXPECT_EQ(std::filesystem::file_size(path), 18u + 1440u * 900u * 3u);
        }
        EXPECT_FALSE(std::filesystem::exists(r.dump + "/frame_000015.tga"));
        EXPECT_NE(r.log.find(std::string(mode) == "1" ? "> primary < output: 1440 900" : "> secondary < output: 1440 900"),
                  std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, HeadlessShow, ::testing::Values("0", "1", "2"));

// 500 option lines fill the option table: the built-in lines still find their rows, so the show
// has its script and all its sources, and the dropped lines are counted once.
TEST(HeadlessOptions, FloodOfOptionLinesKeepsTheBuiltinLines) {
    if (!std::filesystem::exists(std::string(VELL_BINARY_DIR) + "/show")) GTEST_SKIP() << "no run folder";
    std::string options = "fps25";
    for (int i = 1; i < 500; i++) options += ";extra_option_" + std::to_string(i);
    TempDir out(TempDir::stay);
    ShowRun r = run_show("1", 12, out.path(), options);
    EXPECT_EQ(r.rc, 0) << r.log;
    const std::string dropped =
        "!! option list full: 267 VELL_OPTIONS lines dropped, 233 kept (the built-in lines keep their 26 rows)\n";
    const size_t at = r.log.find(dropped);
    EXPECT_NE(at, std::string::npos) << r.log;
    EXPECT_EQ(r.log.find(dropped, at + 1), std::string::npos) << r.log;  // one line for all of them
    for (const char* line : {"> REPLAY < quorvane2.ctl", "source > rotozoom < loading", "source > alfapic < loading",
                             "source > zt-3d < loading", "source > picblur < loading", "source > picliner < loading",
                             "source > picblock < loading", "source > picslicer < loading", "source > twister < loading",
                             "source > banner < loading", "source > noise < loading", "source > gridconnect < loading",
                             "source > qvadist < loading", "> primary < output: 1440 900", "> core < average ftp:"})
        EXPECT_NE(r.log.find(std::string("\n") + line), std::string::npos) << line << "\n" << r.log;
}

// A signal case: its name, the mode, the signal, and the log line after which it is sent.
struct SignalCase {
    const char* name;
    const char* mode;
    int signal;
    const char* ready;
};

static bool log_has(const std::string& path, const char* text) {
    return read_text(path).find(text) != std::string::npos;
}

// Waits for the child to end; after the deadline it is killed and -1 comes back.
static int wait_exit(pid_t pid, int deadline_ms) {
    int status = 0;
    for (int waited = 0; waited < deadline_ms; waited += 10) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

class HeadlessSignal : public ::testing::TestWithParam<SignalCase> {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(std::string(VELL_BINARY_DIR) + "/show")) GTEST_SKIP() << "no run folder";
    }
};

TEST_P(HeadlessSignal, EndsTheShowAsEscDoesWithCodeZero) {
    const SignalCase c = GetParam();
    std::string bin = std::string(VELL_BINARY_DIR) + "/vellantrope";
    std::string show = std::string(VELL_BINARY_DIR) + "/show";
    TempDir scratch(TempDir::stay);
    const std::string out = scratch.path();
    std::string log = out + "/log";
    std::string lock = out + "/lock";

    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || dup2(fd, 2) < 0 || chdir(show.c_str()) != 0) _exit(99);
        setenv("VELL_VIDEO", "headless", 1);
        setenv("VELL_AUDIO", "silent", 1);
        setenv("VELL_LOG", "stderr", 1);
        setenv("VELL_INSTANCE_LOCK", lock.c_str(), 1);
        unsetenv("VELL_FRAMES");
        execl(bin.c_str(), bin.c_str(), c.mode, (char*)nullptr);
        _exit(98);
    }
    // the show runs until it is told to end; a start that never logs its line is a failure too
    int waited = 0;
    while (!log_has(log, c.ready) && waited < 60000 && waitpid(pid, nullptr, WNOHANG) == 0) {
        usleep(10000);
        waited += 10;
    }
    ASSERT_TRUE(log_has(log, c.ready)) << read_text(log);
    kill(pid, c.signal);
    // a signal in start-up is seen when the frame loop begins, so the rest of start-up counts too:
    // as long as the start itself may take under the sanitizers on a busy machine
    int rc = wait_exit(pid, 60000);
    std::string text = read_text(log);
    EXPECT_EQ(rc, 0) << text;
    if (std::string(c.mode) != "setup") {
        EXPECT_NE(text.find("> VELLANTROPE < inner loop start"), std::string::npos) << text;
        EXPECT_NE(text.find("> core < average ftp:"), std::string::npos) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, HeadlessSignal,
                         ::testing::Values(SignalCase{"Mode1Term", "1", SIGTERM, "> VELLANTROPE < inner loop start"},
                                           SignalCase{"Mode1Int", "1", SIGINT, "> VELLANTROPE < inner loop start"},
                                           SignalCase{"Mode0Term", "0", SIGTERM, "> VELLANTROPE < inner loop start"},
                                           SignalCase{"Mode2Int", "2", SIGINT, "> VELLANTROPE < inner loop start"},
                                           // a closed terminal
                                           SignalCase{"Mode1Hup", "1", SIGHUP, "> VELLANTROPE < inner loop start"},
                                           SignalCase{"SetupHup", "setup", SIGHUP, "set focus"},
                                           // during start-up: seen once the frame loop begins
                                           SignalCase{"Mode1TermInStartUp", "1", SIGTERM, "datafile open:"},
                                           SignalCase{"SetupTerm", "setup", SIGTERM, "set focus"}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// Without VELL_LOG the program's stderr holds only what the user must know, one line each.
struct UserLineCase {
    const char* name;
    const char* options;  // VELL_OPTIONS
    bool damaged_pack;    // a copy of the program whose appended pack fails its check
    bool elsewhere;       // started from a folder of its own instead of the run folder
    int rc;
    const char* err;      // "{show}": the run folder, "{out}": the test's folder
};

class HeadlessUserLines : public ::testing::TestWithParam<UserLineCase> {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(std::string(VELL_BINARY_DIR) + "/show")) GTEST_SKIP() << "no run folder";
    }
};

TEST_P(HeadlessUserLines, ReachStderrWithoutVellLog) {
    const UserLineCase c = GetParam();
    std::string bin = std::string(VELL_BINARY_DIR) + "/vellantrope";
    std::string show = std::string(VELL_BINARY_DIR) + "/show";
    TempDir scratch(TempDir::stay);
    const std::string out = scratch.path();
    if (c.damaged_pack) {
        // a byte of the pack's directory, inside what the integrity word covers
        std::string program = read_text(bin);
        ASSERT_GT(program.size(), 1000u);
        program[program.size() - 300] ^= 0x40;
        std::ofstream(out + "/vellantrope", std::ios::binary) << program;
        std::filesystem::permissions(out + "/vellantrope", std::filesystem::perms::owner_all);
        bin = out + "/vellantrope";
    }
    const std::string folder = c.elsewhere ? out : show;
    std::string command = "cd '" + folder + "' && env -u VELL_LOG VELL_VIDEO=headless VELL_AUDIO=silent VELL_FRAMES=5 " +
                          "VELL_OPTIONS='" + c.options + "' VELL_INSTANCE_LOCK='" + out + "/lock' '" + bin +
                          "' 1 2> '" + out + "/err'";
    int status = system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.rc) << status;
    std::string want = c.err;
    for (auto [key, value] : {std::pair<std::string, std::string>{"{show}", show}, {"{out}", out}})
        for (size_t at; (at = want.find(key)) != std::string::npos;) want.replace(at, key.size(), value);
    EXPECT_EQ(read_text(out + "/err"), want);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, HeadlessUserLines,
    ::testing::Values(UserLineCase{"Plain", "", false, false, 0, ""},
                      // the show then runs silent on the clock, to its end
                      UserLineCase{"MusicMissing", "music=nosuch.mp3", false, false, 0,
                                   "> sound < error replay sound file: nosuch.mp3\n"
                                   "> sound < nosuch.mp3 is not in {show}: the show must be started from its run "
                                   "folder build/show\n"},
                      // the music is beside the run folder's program, not in the pack
                      UserLineCase{"StartedElsewhere", "", false, true, 0,
                                   "> sound < error replay sound file: quorvane2.mp3\n"
                                   "> sound < quorvane2.mp3 is not in {out}: the show must be started from its run "
                                   "folder build/show\n"},
                      // the show then runs without events
                      UserLineCase{"ReplayMissing", "replay=nosuch.ctl", false, false, 0,
                                   "> REPLAY < no replay script nosuch.ctl: not in the data pack nor in {show}/dat; "
                                   "the show runs without its events until ESC or Ctrl+C ends it\n"},
                      // the run folder's vellantrope.dat stands in
                      UserLineCase{"PackDamaged", "", true, false, 0, "datapack crc\ndatafile open: vellantrope.dat\n"},
                      // nothing stands in: the fatal text, then the file and what was wrong with it
                      UserLineCase{"PackDamagedAlone", "", true, true, 2,
                                   "datapack crc\ndatafile open: vellantrope.dat\n"
                                   "Pellox Vellantrope 0.77.0.0 beta: FATAL: DONT MESS WITH PELLOX DATAPACK - LEET THE "
                                   "RITES\n"
                                   "data pack appended to {out}/vellantrope: datapack crc (its contents fail the "
                                   "integrity check: damaged); no vellantrope.dat in {out} stands in\n"}),
    [](const ::testing::TestParamInfo<UserLineCase>& info) { return std::string(info.param.name); });

}  // namespace
