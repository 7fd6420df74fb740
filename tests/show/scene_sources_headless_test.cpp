// The presentation and scene sources in the real program, headless: each is loaded by its
// "source_<name>" option line, put into a slot by a small replay script in the run folder's dat/,
// and must show in the dumped output frames, lit and changing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct SceneCase {
    const char* test;
    const char* module;
    const char* before;  // lines before the slot is taken
    const char* after;   // and after
};

class SceneSourceShow : public ::testing::TestWithParam<SceneCase> {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(std::string(VELL_BINARY_DIR) + "/show")) GTEST_SKIP() << "no run folder";
    }
};

TEST_P(SceneSourceShow, ShowsInTheOutput) {
    const SceneCase c = GetParam();
    const std::string show = std::string(VELL_BINARY_DIR) + "/show";
    const std::string script = std::string(c.module) + ".ctl";
    std::filesystem::create_directories(show + "/dat");
    {
        // the master slot stays empty; all three faders show the down slot
        std::ofstream out(show + "/dat/" + script);
        out << "00:00:00.000,mixer,cross_fade3,0\nmixer,cross_fade,0\nmixer,cross_fade2,0\n" << c.before
            << "source,down," << c.module << "\n" << c.after;
    }
    TempDir out(TempDir::stay);
    const std::string command = "cd '" + show + "' && VELL_VIDEO=headless VELL_AUDIO=silent VELL_LOG=stderr VELL_SEED=1 " +
                                "VELL_OPTIONS='fps25;source_" + c.module + ";replay=" + script + "' VELL_FRAMES=40 " +
                                "VELL_DUMP='" + out.path() + "/dump' VELL_DUMP_EVERY=10 VELL_INSTANCE_LOCK='" +
                                out.path() + "/lock' '" + VELL_BINARY_DIR + "/vellantrope' 1 2> '" + out.path() + "/log'";
    const int status = system(command.c_str());
    std::filesystem::remove(show + "/dat/" + script);
    const std::string log = read_text(out.path() + "/log");
    if (log.find("FATAL: DONT MESS WITH PELLOX DATAPACK") != std::string::npos) GTEST_SKIP() << "no data pack yet";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
    EXPECT_NE(log.find(std::string("source > ") + c.module + " < loading"), std::string::npos) << log;
    EXPECT_EQ(log.find(std::string("source > ") + c.module + " < skipping"), std::string::npos) << log;
    EXPECT_EQ(log.find("pictures missing"), std::string::npos) << log;
    std::vector<std::string> frames;
    for (const char* name : {"frame_000010.tga", "frame_000020.tga", "frame_000030.tga"}) {
        frames.push_back(read_text(out.path() + "/dump/" + name));
        const std::string& f = frames.back();
        ASSERT_EQ(f.size(), 18u + 1440u * 900u * 3u) << name << "\n" << log;
        size_t lit = 0;
        for (size_t i = 18; i < f.size(); i++) lit += f[i] != 0;
        EXPECT_GT(lit, 1000u) << name;
    }
    // a still phase may hold two frames alike, never the whole run
    EXPECT_TRUE(frames[0] != frames[2]) << "frames 10 and 30 alike";
}

INSTANTIATE_TEST_SUITE_P(
    Modules, SceneSourceShow,
    // the plasma shows' fade-in made short by script values, so the 40 frames (1.6 s) see them
    ::testing::Values(SceneCase{"Backgrshow", "t_backgrshow", "$define,backgrshow_fade_in,600\n", ""},
                      SceneCase{"Claimshow", "t_claimshow", "$define,claimshow_fade_in,600\n", "state,down,claim,2\n"},
                      SceneCase{"Prodshow", "t_prodshow", "", ""}, SceneCase{"Slideshow", "t_slideshow", "", ""},
                      SceneCase{"Themeshow", "t_themeshow", "", ""}, SceneCase{"Bmove", "t_bmove", "", ""},
                      SceneCase{"Netsp", "t_netsp", "", ""}, SceneCase{"Packf", "t_packf", "", ""},
                      SceneCase{"Qr", "t_qr", "", "state,down,qr,1\n"}, SceneCase{"Credits", "mervix", "", ""},
                      SceneCase{"Lava", "-blorq-", "", "00:00:00.080,key_down,down,lctrl-l\nkey_down,down,l\n"},
                      SceneCase{"China", "-blorq-", "", "state,down,plug,7\n"}),
    [](const ::testing::TestParamInfo<SceneCase>& info) { return std::string(info.param.test); });

}  // namespace
