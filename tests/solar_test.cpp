#include "sources/scenes/solar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/frame.h"
#include "gfx/gfxlib.h"
#include "tests/support/log_capture.h"
#include "tests/support/module_harness.h"

namespace {

const char* const TABLE =
    "name,id,parent,class,period,mass,radius,moons,a,e,i,node,tilt,distance\n"
    "Sun,0,-,0,0,1,700,0,0,0,0,0,0,0\n"
    "Year,1,Sun,1,365.26,2.5,10,1,0,0,0,0,4.5,2\n"
    "Short,2,Sun,1,88,0,0,0,0,0,0,0,0,\n"    // empty distance: 1.0
    "Moon,3,Year,1,27.3,0,0,0,0,0,0,0,0,0.3\n"
    "Broken,4,Sun,1\n"                        // too few columns
    "Odd,5,Sun,1,many,0,0,0,0,0,0,0,0,1\n"    // a period that is no number
    "Still,6,Sun,1,0,0,0,0,0,0,0,0,0,3\n";   // no period: never drawn

class Solar : public ModuleTest<SolarParams> {
protected:
    Solar() : ModuleTest(solar_dispatch) {}
    std::vector<uint32_t> pixels;
    void SetUp() override {
        use_render_size(640, 480);
        show_time = 1000;
        reset_params();
        pixels = frame_buffer(0x55555555u);
        frame = pixels.data();
    }
    void TearDown() override {
        solar_free_table();
        restore_render_size();
        show_time = 0;
    }
};

TEST_F(Solar, ReadsTheBodiesAndSkipsBadLines) {
    LogCapture log;
    solar_read_table(TABLE, (int)strlen(TABLE));
    ASSERT_EQ(solar_body_count, 5);
    struct Row {
        const char* name;
        const char* parent;
        float period, distance;
    };
    const Row rows[] = {{"Sun", "-", 0.0f, 0.0f}, {"Year", "Sun", 365.26f, 2.0f}, {"Short", "Sun", 88.0f, 1.0f},
                        {"Moon", "Year", 27.3f, 0.3f}, {"Still", "Sun", 0.0f, 3.0f}};
    for (int i = 0; i < 5; i++) {
        EXPECT_STREQ(solar_bodies[i].name, rows[i].name);
        EXPECT_STREQ(solar_bodies[i].parent, rows[i].parent);
        EXPECT_FLOAT_EQ(solar_bodies[i].period, rows[i].period);
        EXPECT_FLOAT_EQ(solar_bodies[i].distance, rows[i].distance);
    }
    EXPECT_EQ(solar_bodies[1].c3, 1);
    EXPECT_FLOAT_EQ(solar_bodies[1].c5, 2.5f);
    EXPECT_EQ(solar_bodies[1].c7, 1);
    EXPECT_FLOAT_EQ(solar_bodies[1].c12, 4.5f);
    EXPECT_TRUE(log.has("solarsystem\\solarsystem.txt: line 6 skipped (too few columns)"));
    EXPECT_TRUE(log.has("solarsystem\\solarsystem.txt: line 7 skipped (a number out of range)"));
}

TEST_F(Solar, OrbitsFromTheFrameCentreAtAYearASecond) {
    solar_read_table(TABLE, (int)strlen(TABLE));
    struct Case {
        int elapsed;
        float year_x, year_y, short_x, short_y;
    };
    // a year's body a quarter turn on after 250 ms, half a turn after 500; 88 days run 4.15 turns
    const Case cases[] = {
        {0, 320.0f, 340.0f, 320.0f, 290.0f},
        {250, 420.0f, 240.0f, 331.7243f, 288.6060f},
        {500, 320.0f, 140.0f, 342.7949f, 284.5016f},
        {1000, 320.0f, 340.0f, 360.5764f, 269.2157f},
    };
    for (const Case& c : cases) {
        show_time = 1000 + c.elapsed;
        render();
        EXPECT_NEAR(params.pos[0][0], 320.0f, 1e-4);
        EXPECT_NEAR(params.pos[1][0], c.year_x, 1e-3) << c.elapsed;
        EXPECT_NEAR(params.pos[1][1], c.year_y, 1e-3) << c.elapsed;
        EXPECT_NEAR(params.pos[2][0], c.short_x, 1e-3) << c.elapsed;
        EXPECT_NEAR(params.pos[2][1], c.short_y, 1e-3) << c.elapsed;
        // the moon is not drawn; the body without a period keeps its place
        EXPECT_EQ(params.pos[3][0], 0.0f);
        EXPECT_EQ(params.pos[4][0], 0.0f);
    }
}

TEST_F(Solar, TheFirstSunIsTheParentAndOnlyTheBlackFrameWithoutATable) {
    const char* two_suns = "h\nSun,0,-,0,0,0,0,0,0,0,0,0,0,0\nSun,1,-,0,0,0,0,0,0,0,0,0,0,0\n"
                           "P,2,Sun,0,365.26,0,0,0,0,0,0,0,0,1\n";
    solar_read_table(two_suns, (int)strlen(two_suns));
    params.pos[1][0] = 10.0f, params.pos[1][1] = 10.0f;  // the second Sun, somewhere else
    render();
    EXPECT_NEAR(params.pos[2][0], 320.0f, 1e-4);
    EXPECT_NEAR(params.pos[2][1], 290.0f, 1e-4);
    solar_free_table();
    render();
    for (uint32_t p : std::vector<uint32_t>(pixels.begin(), pixels.begin() + 640 * 480)) {
        ASSERT_EQ(p, 0u);
    }
}

}  // namespace
