// The real program, headless, with sources the built-in options do not load: a replay script in a
// scratch dat/ puts them in the down slot, and the dumped output shows what they draw.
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

struct ShowRun {
    int rc;
    std::string log;
};

ShowRun run_show(const TempDir& dir, const std::string& options, int frames) {
    std::string bin = std::string(VELL_BINARY_DIR) + "/vellantrope";
    std::string command = "cd '" + dir.path() + "' && VELL_VIDEO=headless VELL_AUDIO=silent VELL_LOG=stderr VELL_SEED=1 " +
                          "VELL_OPTIONS='" + options + "' VELL_FRAMES=" + std::to_string(frames) + " VELL_DUMP='" +
                          dir.file("dump") + "' VELL_DUMP_EVERY=5 VELL_INSTANCE_LOCK='" + dir.file("lock") + "' '" +
                          bin + "' 1 2> '" + dir.file("log") + "'";
    int status = system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(dir.file("log"))};
}

// Green byte of output pixel (x, y), rows counted from the top, of a dumped 1440 x 900 TGA; the
// dump writes its rows top first and says so in its descriptor (bit 5), a TGA's default being
// bottom first.
int green(const std::string& tga, int x, int y) {
    if (tga.size() < 18) return -1;
    const int row = ((uint8_t)tga[17] & 0x20) ? y : 899 - y;
    size_t at = 18 + ((size_t)row * 1440 + x) * 3 + 1;
    return at < tga.size() ? (uint8_t)tga[at] : -1;
}

int shown_number(const std::string& tga) {
    int n = 0;
    for (int k = 0; k < 8; k++)
        if (green(tga, (2 * k + 1) * 1440 / 16, 900 / 8) > 128) n |= 1 << k;
    return n;
}

class ClipsShow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(std::string(VELL_BINARY_DIR) + "/show/dat/aviplay/count_mjpeg.avi"))
            GTEST_SKIP() << "no clips";
    }
};

TEST_F(ClipsShow, AviplayInASlotShowsTheClipsFrames) {
    TempDir dir(TempDir::stay);
    std::filesystem::create_directories(dir.file("dat/aviplay"));
    std::filesystem::create_symlink(std::string(VELL_BINARY_DIR) + "/show/dat/aviplay/count_mjpeg.avi",
                                    dir.file("dat/aviplay/count_mjpeg.avi"));
    ASSERT_TRUE(dir.write("dat/aviplay/e2e.txt", std::string("0 a count_mjpeg.avi name=count\n")));
    ASSERT_TRUE(dir.write("dat/e2e.ctl", std::string("00:00:00.000,mixer,cross_fade,0\nmixer,cross_fade2,0\nmixer,cross_fade3,0\n"
                                                    "fader,cross\nfader2,cross\nfader3,cross\n"
                                                    "source,down,aviplay\nstate,down,file,count\n")));
    // present k of the 90 steps of 40 ms is drawn at show time 40 k, the slot in the same step as
    // the mix: the 25 fps clip, selected at the first step, shows frame k; its 75 frames loop, so
    // present 80 shows frame 5. The closing present after the last step (90) is not looked at.
    ShowRun r = run_show(dir, "source_aviplay;replay=e2e.ctl;aviplay_list=e2e.txt;fps25", 90);
    ASSERT_EQ(r.rc, 0) << r.log;
    EXPECT_EQ(r.log.find("AVIPLAY"), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("AVI "), std::string::npos) << r.log;
    struct Shown {
        int present, frame;
    };
    const Shown shown[] = {{5, 5}, {10, 10}, {20, 20}, {40, 40}, {70, 70}, {75, 0}, {80, 5}, {85, 10}};
    for (const Shown& s : shown) {
        char name[32];
        snprintf(name, sizeof name, "dump/frame_%06d.tga", s.present);
        std::string tga = read_text(dir.file(name));
        ASSERT_EQ(tga.size(), 18u + 1440u * 900u * 3u) << name << r.log;
        EXPECT_EQ(shown_number(tga), s.frame) << name;
        // below the cells the drifting gradient: green rises down the picture
        EXPECT_GT(green(tga, 700, 850), green(tga, 700, 400) + 100) << name;
    }
}

TEST_F(ClipsShow, ScrewAndShifterRunInASlot) {
    struct Case {
        const char* module;
        const char* script;
        bool lit;  // the output shows something besides black
    };
    const Case cases[] = {
        {"screw", "00:00:00.000,fader,cross\nfader2,cross\nfader3,cross\nsource,down,screw\nstate,down,type,1\n", true},
        {"shifter", "00:00:00.000,source,down,shifter\nstate,down,step_x,2\nstate,down,fire\n", false},
    };
    for (const Case& c : cases) {
        TempDir dir(TempDir::stay);
        ASSERT_TRUE(dir.write("dat/run.ctl", std::string(c.script)));
        ShowRun r = run_show(dir, std::string("source_") + c.module + ";replay=run.ctl;fps25", 12);
        ASSERT_EQ(r.rc, 0) << r.log;
        std::string tga = read_text(dir.file("dump/frame_000010.tga"));
        ASSERT_EQ(tga.size(), 18u + 1440u * 900u * 3u) << c.module << r.log;
        bool any = false;
        for (size_t i = 18; i < tga.size() && !any; i++) any = tga[i] != 0;
        EXPECT_EQ(any, c.lit) << c.module;
    }
}

}  // namespace
