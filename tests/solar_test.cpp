/*
 * Reads small text tables with the solar module's reader, renders at 640 x 480 and checks the
 * parsed bodies, the places left in params.pos and the pixels. A table has to be read before
 * bodies can be drawn; a render without one only clears the frame to black. Places are indexed by
 * table row and measured from the frame centre, (320, 240), at 50 pixels to a distance of 1. The
 * table, the render size and the clock are globals, so the fixture sets and undoes them around
 * each test.
 */
#include "sources/scenes/solar.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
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
    "Broken,4,Sun,1\n"                        // short: period 0, never drawn
    "Odd,5,Sun,1,many,0,0,0,0,0,0,0,0,1\n"    // a period that is no number reads 0
    "Still,6,Sun,1,0,0,0,0,0,0,0,0,0,3\n";   // no period: never drawn

class Solar : public ModuleTest<SolarParams> {
protected:
    Solar() : ModuleTest(solar_dispatch) {}
    std::vector<uint32_t> pixels;
    void SetUp() override {
        use_render_size(640, 480);
        // The clock is set before the reset because orbits count from there: at 1000 the 88-day
        // body still stands at its start, not 4.15 turns on.
        show_time = 1000;
        reset_params();
        // A fill other than 0 tells a cleared pixel from one that was never written.
        pixels = frame_buffer(0x55555555u);
        frame = pixels.data();
    }
    void TearDown() override {
        solar_free_table();
        restore_render_size();
        show_time = 0;
    }
};

TEST_F(Solar, EveryLineAfterTheHeaderIsABody) {
    struct Row {
        const char* line;
        const char *name, *parent;
        int32_t c3;
        float period, c5, c6;
        int32_t c7;
        float c12, distance;
    };
    // -7.9 is cut to -7, 1e39 and -inf are held at the largest finite floats, and 1e10 at
    // INT32_MAX. An empty distance gives 1, but one that is no number, such as abc, gives 0.
    // Spaces around names are kept, and even a blank line makes a body.
    const Row rows[] = {
        {"Year,1,Sun,1,365.26,2.5,10,1,0,0,0,0,4.5,2", "Year", "Sun", 1, 365.26f, 2.5f, 10, 1, 4.5f, 2},
        {"Short,2,Sun,1,88,0,0,0,0,0,0,0,0,", "Short", "Sun", 1, 88, 0, 0, 0, 0, 1},  // empty distance: 1.0
        {"Sun,,-,,,,,,,,,,,", "Sun", "-", 0, 0, 0, 0, 0, 0, 1},                        // every number empty
        {"Broken,4,Sun,1", "Broken", "Sun", 1, 0, 0, 0, 0, 0, 1},                      // the rest left off
        {"Odd,5,Sun,-7.9,many,1e39,-inf,12.7,nan, , ,x,3e-2, 0 ", "Odd", "Sun", -7, 0, FLT_MAX, -FLT_MAX, 12, 0.03f,
         0},
        {" Pad , 6 , Sun ,1e10,1,2,3,99999999999,5,6,7,8,9,abc", " Pad ", " Sun ", INT32_MAX, 1, 2, 3, INT32_MAX, 9, 0},
        {"", "", "", 0, 0, 0, 0, 0, 0, 1},
    };
    LogCapture log;
    for (const Row& r : rows) {
        const std::string text = std::string("header\n") + r.line + "\n";
        solar_read_table(text.c_str(), (int)text.size());
        ASSERT_EQ(solar_body_count, 1) << r.line;
        const SolarBody& b = solar_bodies[0];
        EXPECT_STREQ(b.name, r.name) << r.line;
        EXPECT_STREQ(b.parent, r.parent) << r.line;
        EXPECT_EQ(b.c3, r.c3) << r.line;
        EXPECT_EQ(b.period, r.period) << r.line;
        EXPECT_EQ(b.c5, r.c5) << r.line;
        EXPECT_EQ(b.c6, r.c6) << r.line;
        EXPECT_EQ(b.c7, r.c7) << r.line;
        EXPECT_EQ(b.c12, r.c12) << r.line;
        EXPECT_EQ(b.distance, r.distance) << r.line;
    }
    solar_read_table(TABLE, (int)strlen(TABLE));
    EXPECT_EQ(solar_body_count, 7);
    EXPECT_STREQ(solar_bodies[6].name, "Still");
    EXPECT_FALSE(log.has("skipped"));
}

TEST_F(Solar, ASunOfEmptyColumnsIsStillTheCentre) {
    // The Sun's empty distance reads as 1, yet it stays at (320, 240), so P at distance 1 lands 50
    // pixels below it.
    const char* text = "h\nSun,,-,,,,,,,,,,,\nP,2,Sun,0,365.26,0,0,0,0,0,0,0,0,1\n";
    solar_read_table(text, (int)strlen(text));
    render();
    EXPECT_NEAR(params.pos[1][0], 320.0f, 1e-4);
    EXPECT_NEAR(params.pos[1][1], 290.0f, 1e-4);
}

// Bodies whose place lies far past any frame keep their last place and draw nothing.
TEST_F(Solar, FarBodiesDrawNothing) {
    // 1e38 times 50 pixels is beyond the range of a float, and so is 365.26 divided by a period of
    // 1e-38. Both places stay at the 0 they had before the render.
    const char* text = "h\nSun,0,-,0,0,0,0,0,0,0,0,0,0,0\nFar,1,Sun,0,365.26,0,0,0,0,0,0,0,0,1e38\n"
                       "Fast,2,Sun,0,1e-38,0,0,0,0,0,0,0,0,1e30\n";
    solar_read_table(text, (int)strlen(text));
    render();
    EXPECT_EQ(params.pos[1][0], 0.0f);
    EXPECT_EQ(params.pos[2][0], 0.0f);
    for (int i = 0; i < 640 * 480; i++) ASSERT_EQ(pixels[i], 0u) << i;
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
    // x follows the sine and y the cosine of the angle. Year has a radius of 100 pixels, so a
    // quarter turn takes it from (320, 340) to (420, 240). Short is 0.038 of a turn past its first
    // full one after 250 ms, at x = 320 + 50 * 0.234 = 331.7.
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
    // If the second Sun were taken as the parent, P would land at (10, 60) instead of (320, 290).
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
