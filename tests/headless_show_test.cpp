// The real program, headless: each mode runs its frames, presents the output display at
// 1440 x 900 and ends as ESC ends it.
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

struct ShowRun {
    int rc;
    std::string log;
    std::string dump;
};

// The program's log, lock and dumped pictures go to `out`.
static ShowRun run_show(const char* mode, int frames, const std::string& out) {
    std::string bin = std::string(VELL_BINARY_DIR) + "/vellantrope";
    std::string show = std::string(VELL_BINARY_DIR) + "/show";
    std::string command = "cd '" + show + "' && VELL_VIDEO=headless VELL_AUDIO=silent VELL_LOG=stderr VELL_FRAMES=" +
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

}  // namespace
