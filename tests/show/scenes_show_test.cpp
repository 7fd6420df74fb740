// The scene sources in the real program, headless: each is enabled by its option line, a small
// replay script puts it in the down slot with the mix opened, and the dumped output pictures show
// it (lit, and changing from picture to picture).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The colour bytes of a dumped 24-bit picture.
std::vector<uint8_t> dump_pixels(const std::string& path) {
    std::string bytes = read_text(path);
    if (bytes.size() <= 18) return {};
    return std::vector<uint8_t>(bytes.begin() + 18, bytes.end());
}

double lit_share(const std::vector<uint8_t>& p) {
    size_t lit = 0, n = p.size() / 3;
    for (size_t i = 0; i < n; i++) lit += (p[3 * i] | p[3 * i + 1] | p[3 * i + 2]) != 0;
    return n ? (double)lit / n : 0.0;
}

struct SceneCase {
    const char* name;
    // earth's grey fill and stellar's star map (its camera is set by the panel alone) hold still,
    // so their scripts fade the master in: the pictures change by the fade
    bool fade_in;
    double min_lit;  // share of lit pixels every picture reaches
};

class SceneShow : public ::testing::TestWithParam<SceneCase> {};

TEST_P(SceneShow, ItsSlotShowsItLitAndChanging) {
    const SceneCase c = GetParam();
    const std::string bin = std::string(VELL_BINARY_DIR) + "/vellantrope";
    const std::string show = std::string(VELL_BINARY_DIR) + "/show";
    if (!std::filesystem::exists(show) || access(bin.c_str(), X_OK) != 0) GTEST_SKIP() << "no program or run folder";
    TempDir scratch(TempDir::stay);
    const std::string out = scratch.path();
    const std::string script = std::string("scene_") + c.name + ".ctl";
    std::filesystem::create_directories(show + "/dat");
    {
        std::ofstream s(show + "/dat/" + script);
        s << (c.fade_in ? "00:00:00.000,mixer,cross_fade3,{for,255,0,5,1000}\n" : "00:00:00.000,mixer,cross_fade3,0\n")
          << "mixer,cross_fade,0\nmixer,cross_fade2,0\nfader,cross\nfader2,cross\nfader3,cross\n"
          << "source,down,<none>\nsource,up,<none>\nsource,right,<none>\nsource,down," << c.name << "\n";
    }
    // fixed steps of 40 ms; every tenth picture kept, the closing one after the last step left out
    const std::string command = "cd '" + show + "' && VELL_VIDEO=headless VELL_AUDIO=silent VELL_LOG=stderr " +
                                "VELL_OPTIONS='fps25;source_" + c.name + ";replay=" + script +
                                "' VELL_FRAMES=35 VELL_DUMP='" + out + "/dump' VELL_DUMP_EVERY=10 " +
                                "VELL_INSTANCE_LOCK='" + out + "/lock' '" + bin + "' 1 2> '" + out + "/log'";
    const int status = system(command.c_str());
    std::filesystem::remove(show + "/dat/" + script);
    const std::string log = read_text(out + "/log");
    if (log.find("FATAL: DONT MESS WITH PELLOX DATAPACK") != std::string::npos) GTEST_SKIP() << "no data pack yet";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
    EXPECT_NE(log.find(std::string("source > ") + c.name + " < loading"), std::string::npos) << log;
    EXPECT_EQ(log.find(std::string("source > ") + c.name + " < skipping"), std::string::npos) << log;
    for (const char* folder : {"vectorworld\\", "earth\\", "solarsystem\\", "stellarmap\\"})
        EXPECT_EQ(log.find(std::string("FILEREAD ERROR: ") + folder), std::string::npos) << log;
    EXPECT_EQ(log.find("skipped ("), std::string::npos) << log;  // every line of our data reads

    std::vector<std::vector<uint8_t>> dumps;
    for (int k : {10, 20, 30}) {
        char name[32];
        snprintf(name, sizeof name, "/frame_%06d.tga", k);
        dumps.push_back(dump_pixels(out + "/dump" + name));
        ASSERT_FALSE(dumps.back().empty()) << name << "\n" << log;
        EXPECT_GT(lit_share(dumps.back()), c.min_lit) << c.name << " picture " << k << " is black";
    }
    EXPECT_NE(dumps[0], dumps[1]) << c.name << " did not change";
    EXPECT_NE(dumps[1], dumps[2]) << c.name << " did not change";
}

INSTANTIATE_TEST_SUITE_P(Scenes, SceneShow,
                         ::testing::Values(SceneCase{"vecwrl", false, 0.3}, SceneCase{"copper", false, 0.02},
                                           SceneCase{"earth", true, 0.3}, SceneCase{"solar", false, 0.002},
                                           SceneCase{"stellar", true, 0.0005}),
                         [](const ::testing::TestParamInfo<SceneCase>& info) { return std::string(info.param.name); });

}  // namespace
