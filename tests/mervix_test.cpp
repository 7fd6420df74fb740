/*
 * Drives one scene module through its messages and checks its parameter block and the pixels it
 * draws. Each test begins at 640 x 480 with show_time 500, freshly reset parameters and a target
 * filled with 0x55555555, a value that survives only where nothing is written. Tests then set
 * fields of params directly or send ticks, keys and text lines before rendering. The credits
 * picture is a global outside params, so TearDown frees it.
 */
#include "sources/scenes/mervix.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/frame.h"
#include "gfx/gfxlib.h"
#include "mixer/input_state.h"
#include "tests/support/module_harness.h"

namespace {

class Mervix : public ModuleTest<MervixParams> {
protected:
    Mervix() : ModuleTest(mervix_dispatch) {}
    std::vector<uint32_t> target;
    void SetUp() override {
        use_render_size(640, 480);
        coltab_formula_once();
        // Seeded before reset_params so that values the reset takes from rand() repeat from run to
        // run.
        srand(11);
        show_time = 500;
        reset_params();
        target = frame_buffer(0x55555555u);
        frame = target.data();
    }
    void TearDown() override {
        picture_free(&mervix_credits);
        restore_render_size();
        show_time = 0;
    }
};

TEST_F(Mervix, ResetZeroesAndMakesTheBubbles) {
    EXPECT_EQ(params.type, 0);
    EXPECT_EQ(params.level, 0);
    for (const MervixBubble& b : params.bubbles) {
        EXPECT_GE(b.x, 0);
        EXPECT_LT(b.x, 640);
        EXPECT_GE(b.period, 3000);
        EXPECT_LE(b.period, 3999);
        EXPECT_GE(b.size, 16);
        EXPECT_LE(b.size, 31);
        EXPECT_TRUE(b.rise == 7.0f || b.rise == 8.0f);
        EXPECT_EQ(b.birth, 500);
    }
}

TEST_F(Mervix, BubblesRiseAndAreReplacedAboveTheTop) {
    params.bubbles[0].y = 100.0f;
    params.bubbles[0].rise = 8.0f;
    params.bubbles[1].y = -60.0f;
    params.bubbles[1].rise = 7.0f;
    tick(35);
    // rise is milliseconds per pixel: 35 / 8 = 4.375, so y ends at 95.625.
    EXPECT_FLOAT_EQ(params.bubbles[0].y, 100.0f - 35.0f / 8.0f);
    EXPECT_GE(params.bubbles[1].y, 0.0f);  // -65 is past -64: a new bubble
}

TEST_F(Mervix, KeysSwitchTheLookAndTheMousePlacesThePicture) {
    key('3');
    EXPECT_EQ(params.type, 2);
    key('1', 1);  // with Ctrl: nothing
    EXPECT_EQ(params.type, 2);
    key('2');
    EXPECT_EQ(params.type, 1);
    InputState in = {};
    in.kind = 3;
    in.mouse_x = 33;
    in.mouse_y = -7;
    ModuleCall call = call_for();
    call.event = &in;
    mervix_dispatch(MODULE_MSG_KEY, &call);
    EXPECT_EQ(params.x, 0);  // no button held
    in.mouse_left = 1;
    mervix_dispatch(MODULE_MSG_KEY, &call);
    EXPECT_EQ(params.x, 33);
    EXPECT_EQ(params.y, -7);
    // type 1 draws nothing
    render();
    EXPECT_EQ(frame[0], 0x55555555u);
}

TEST_F(Mervix, LinesClampToTheRenderSize) {
    read("x,-300");
    read("y,5000");
    read("level,300");
    read("type,2");
    EXPECT_EQ(params.x, -200);
    EXPECT_EQ(params.y, 480);
    EXPECT_EQ(write(), (std::vector<std::string>{"type,2", "x,-200", "y,480", "level,255"}));
}

// The credits added at (x, y) by level / 256, on black.
TEST_F(Mervix, CreditsPictureAddedAtItsLevel) {
    make_picture32(&mervix_credits, 4, 4, [](int, int) { return 0xFF808080u; });
    params.type = 2;
    params.x = -2;
    params.y = 10;
    params.level = 128;
    render();
    // 0x80 x 128 / 256 = 0x40. With x at -2 the picture's columns 2 and 3 land in frame columns 0
    // and 1, and column 2 is already past its edge.
    EXPECT_EQ(frame[10 * 640 + 0] & 0xFFFFFF, 0x404040u);
    EXPECT_EQ(frame[10 * 640 + 1] & 0xFFFFFF, 0x404040u);
    EXPECT_EQ(frame[10 * 640 + 2], 0u);
    EXPECT_EQ(frame[9 * 640 + 0], 0u);
}

TEST_F(Mervix, BubbleOpacityByHeight) {
    // one bubble a frame: in the middle opaque, near the bottom fading in, above the top none
    struct Case {
        float y;
        bool drawn;
    };
    for (const Case& c : {Case{300.0f, true}, Case{479.5f, false}, Case{-10.0f, false}, Case{100.0f, true}}) {
        // Parks the bubbles above the top, where none is drawn, so that only bubble 0 can light a
        // pixel.
        for (MervixBubble& b : params.bubbles) b = {320.0f, -100.0f, 3000, 7.0f, 3000, 16};
        params.bubbles[0].y = c.y;
        show_time = 3000;  // a whole sway period and no pulse since birth
        // The size stays the same, so the buffer stays put and frame still points into it.
        target.assign(target.size(), 0x55555555u);
        render();
        int lit = 0;
        for (int i = 0; i < 640 * 480; i++) lit += (frame[i] & 0xFFFFFF) != 0;
        EXPECT_EQ(lit > 0, c.drawn) << c.y;
    }
}

}  // namespace
