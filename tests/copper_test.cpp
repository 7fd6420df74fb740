/*
 * Drives the copper source through its dispatch function, first with parameter lines read and
 * written, then with frames drawn into a 96 by 48 buffer and compared pixel by pixel. The harness
 * supplies the parameters and the read, write and render calls. Render size and show time are
 * global, so the base fixture sets them before each test and puts the size back afterwards. The
 * derived fixture reduces the picture to one motionless bar of a fixed colour, which lets the
 * expected pixels be worked out by hand.
 */
#include "sources/scenes/copper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/frame.h"
#include "core/source_table.h"
#include "gfx/sys3d.h"
#include "tests/support/module_harness.h"

namespace {

class Copper : public ModuleTest<CopperParams> {
protected:
    Copper() : ModuleTest(copper_dispatch) {}
    void SetUp() override {
        // The size comes first, since sys3d_init has to run with the size in force; TearDown keeps
        // the same order.
        use_render_size(96, 48);
        sys3d_init();
        coltab_formula_fresh();
        show_time = 0;
        // The default w and h are the render size, 96 and 48, so the parameters are reset after it
        // is set.
        reset_params();
    }
    void TearDown() override {
        restore_render_size();
        sys3d_init();
    }
};

TEST_F(Copper, ReadsEachKeyClampedToItsRange) {
    struct Case {
        const char* line;
        // Each case sets one of the two member pointers and leaves the other null, as parameters
        // are stored either as int or as a single byte.
        int CopperParams::*field;
        uint8_t CopperParams::*byte;
        int expected;
    };
    const Case cases[] = {
        {"levels,300", &CopperParams::levels, nullptr, 255},
        {"bar_cnt,40", &CopperParams::bar_cnt, nullptr, 32},
        {"time1,0", &CopperParams::time1, nullptr, 1},
        {"col_gs, 25000", &CopperParams::col_gs, nullptr, 20000},
        {"x,-5", &CopperParams::x, nullptr, 0},
        {"AMP2,17", &CopperParams::amp2, nullptr, 17},
        {"dir_h,256", nullptr, &CopperParams::dir_h, 0},  // the low byte of the clamped value
        {"shade,300", nullptr, &CopperParams::shade, 44},
        {"keep_bg,5", nullptr, &CopperParams::keep_bg, 1},
        {"time_ds,1", nullptr, &CopperParams::time_ds, 1},
    };
    for (const Case& c : cases) {
        reset_params();
        // Keys match in either case and a space after the comma is skipped. A byte parameter can
        // have a range wider than a byte: shade 300 is stored as 300 - 256 = 44.
        read(c.line);
        EXPECT_EQ(c.field ? params.*c.field : params.*c.byte, c.expected) << c.line;
    }
    CopperParams before = params;
    read("nosuch,12");
    EXPECT_EQ(memcmp(&before, &params, sizeof params), 0);
}

TEST_F(Copper, WritesTheFortyTwoLinesInOrder) {
    const std::vector<std::string> expected = {
        "bar_cnt,5",   "bar_size,32", "time2,10000", "amp2,8",      "time1,5000", "mul1,500",   "alfa,128",
        "alfa_time,2000", "alfa_amp,0", "levels,255", "dir_h,1",    "dir_v,0",    "shade,0",    "shade_size,64",
        "keep_bg,0",   "clear_bg,0",  "erase,1",     "time_ds,0",   "x,0",        "sx,5000",    "ax,0",
        "y,0",         "sy,5000",     "ay,0",        "w,96",        "sw,5000",    "aw,0",       "h,48",
        "sh,5000",     "ah,0",        "col_r,128",   "col_rs,5000", "col_ra,32",  "col_rm,500", "col_g,128",
        "col_gs,6000", "col_ga,32",   "col_gm,500",  "col_b,128",   "col_bs,7000", "col_ba,32", "col_bm,500",
    };
    // Comparing whole vectors checks the order and the number of lines as well as the default
    // values.
    EXPECT_EQ(write(), expected);
}

// One bar, 8 pixels thick, centred on row 24 at show time 0; colour (200, 100, 50) without swing.
class CopperBar : public Copper {
protected:
    std::vector<uint32_t> pixels;
    void SetUp() override {
        Copper::SetUp();
        params.bar_cnt = 1;
        params.amp2 = 0;
        params.bar_size = 8;
        params.col_r = 200, params.col_g = 100, params.col_b = 50;
        params.col_ra = params.col_ga = params.col_ba = 0;
        // A fill that is neither black nor a bar colour tells untouched pixels from erased ones.
        pixels = frame_buffer(0x55555555u);
        frame = pixels.data();
    }
    uint32_t at(int x, int y) const { return pixels[(size_t)y * 96 + x]; }
};

TEST_F(CopperBar, RowsRiseToTheFullColourAndFallAgain) {
    render();
    // levels 0, 32, 64, 96, then 128 (drawn as 127), 96, 64, 32 through the blend table over black
    const uint32_t rows[] = {0, 0, 0, 0x0032190Cu, 0x00643219u, 0x00974B25u, 0x00C86432u, 0x00974B25u, 0x00643219u,
                             0x0032190Cu, 0};
    // Each channel is scaled by level / 128: at level 32, 200 becomes 50, or 0x32. The three
    // columns show that an unshaded bar has the same colour from edge to edge.
    for (int k = 0; k < 11; k++)
        for (int x : {0, 50, 95}) {
            EXPECT_EQ(at(x, 18 + k), rows[k]) << "row " << 18 + k << " x " << x;
        }
    EXPECT_EQ(at(10, 0), 0u);  // erased, alpha included
}

TEST_F(CopperBar, ShadedEndsFadeInAndOut) {
    params.shade = 1;
    // Of the 96 columns, 0 to 31 fade in, 32 to 63 stay at the peak and 64 to 95 fade out.
    params.shade_size = 32;  // soft ends of 32 one-pixel segments
    render();
    EXPECT_EQ(at(0, 24), 0u);            // level 0
    EXPECT_EQ(at(16, 24), 0x00643219u);  // level (16 x 128) >> 5 = 64
    EXPECT_EQ(at(40, 24), 0x00C86432u);  // the middle at the peak level 128, drawn as 127
    EXPECT_EQ(at(64, 24), 0x00C36130u);  // level (31 x 128) >> 5 = 124
    EXPECT_EQ(at(95, 24), 0u);
}

TEST_F(CopperBar, AnEmptyRectangleDrawsNoBar) {
    params.h = 0;
    // With erasing on, the fill would be gone whether or not a bar was drawn.
    params.erase = 0;
    render();
    for (int y = 0; y < 48; y++) {
        EXPECT_EQ(at(3, y), 0x55555555u) << y;
    }
}

TEST_F(CopperBar, KeepBgStartsFromTheSlotsStoredFrame) {
    // The stored frame belongs to a slot, so the module has to be loaded into one before
    // rendering.
    ASSERT_EQ(module_load(copper_dispatch, "copper"), 0);
    params.keep_bg = 1;
    params.erase = 0;
    params.levels = 128;
    render();
    // the second frame starts from the first, halved: the bar's peak row halves
    std::fill(pixels.begin(), pixels.end(), 0u);
    // With the buffer cleared and no bar to draw, whatever shows up can only come from the stored
    // frame. Its peak 0x00C86432 halves to 0x00643219.
    params.bar_cnt = 0;
    render();
    EXPECT_EQ(at(5, 24), 0x00643219u);
}

}  // namespace
