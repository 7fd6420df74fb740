/*
 * Checks the black module, which fills the frame with one colour and draws random translucent
 * white curves over it. The fixture owns the pixel buffer and sends messages through
 * black_dispatch, while a separate routine builds the expected picture with the same drawing
 * calls. Both sides draw from the C library's rand, so a comparison holds only when each starts
 * from the same seed. The other tests cover parameter lines, keys, controller deltas, calls
 * without a frame, and loading.
 */
#include "sources/media/black.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/input.h"
#include "gfx/gfxlib.h"
#include "gfx/raster.h"
#include "gfx/scale.h"
#include "core/source_table.h"
#include "mixer/sources.h"
#include "tests/support/module_harness.h"

namespace {

// N counts the visible pixels only; the buffer also has a spare row after them, so loops up to N
// leave that row alone.
constexpr int W = 32, H = 16, N = W * H;

class Black : public ModuleTest<BlackParams> {
protected:
    Black() : ModuleTest<BlackParams>(black_dispatch) {}
    std::vector<uint32_t> target;

    // The frame pointer aims into target's storage, so a test may refill target at the same size
    // but must not make it grow, which could move the pixels.
    void SetUp() override {
        use_render_size(W, H);
        gfx_init_factorials();
        target = frame_buffer(0x12345678u);
        frame = target.data();
        reset_params();
    }
    void TearDown() override { restore_render_size(); }

    // Sends one relative controller movement at index 8 + n. The delta travels as a two's
    // complement byte, so -2 is stored as 0xFE, and the arrived flag is set beside it.
    void controller(int n, int delta, int lctrl) {
        InputState in = {};
        in.kind = 4;
        in.lctrl = (uint8_t)lctrl;
        in.midi_delta[1 * 8 + n] = (uint8_t)(int8_t)delta;
        in.midi_delta_arrived[1 * 8 + n] = 1;
        ModuleCall call = call_for();
        call.event = &in;
        black_dispatch(MODULE_MSG_KEY, &call);
    }
};

// The picture a frame with the given colour and seed must give: the fill, then the same curves
// from an independent walk of the random sequence.
std::vector<uint32_t> expected_frame(uint32_t c, unsigned seed) {
    // Only the first N pixels take the fill, so the spare row keeps its starting pattern and a
    // stray write there by the module shows up in the comparison.
    std::vector<uint32_t> want = frame_buffer(0x12345678u);
    for (int i = 0; i < N; i++) want[i] = c;
    srand(seed);
    const uint8_t white[3] = {255, 255, 255};
    for (int k = 0; k < 1024; k++) {
        CurvePoint control[6], curve[24];
        for (CurvePoint& point : control) {
            // x must be drawn before y, as swapping them would hand out the random sequence
            // differently. Points spread over 1280 by 720 while the frame is 32 by 16, so much of
            // each curve can fall outside it.
            point.x = rand() % 1280;
            point.y = rand() % 720;
        }
        bezier_curve(6, control, 24, curve);
        for (int j = 1; j < 24; j++)
            line_alpha(want.data(), (int)curve[j - 1].x, (int)curve[j - 1].y, (int)curve[j].x, (int)curve[j].y, white,
                       128, 1);
    }
    return want;
}

TEST_F(Black, ResetGivesBlackAndLinesRoundTrip) {
    EXPECT_EQ(params.red_level, 0);
    EXPECT_EQ(params.green_level, 0);
    EXPECT_EQ(params.blue_level, 0);
    // Three different values, so that swapped channels cannot pass.
    params = {12, 200, 255};
    std::vector<std::string> lines = write();
    EXPECT_EQ(lines, (std::vector<std::string>{"red_level,12", "green_level,200", "blue_level,255"}));
    BlackParams written = params;
    params = {};
    for (const std::string& line : lines) read(line);
    EXPECT_EQ(params.red_level, written.red_level);
    EXPECT_EQ(params.green_level, written.green_level);
    EXPECT_EQ(params.blue_level, written.blue_level);
}

TEST_F(Black, LinesTakeShortKeysAndClamp) {
    struct Case {
        const char* line;
        int red, green, blue;
    };
    const Case cases[] = {
        {"red,300", 255, 0, 0},        {"red_level,-4", 0, 0, 0},   {"green,77", 0, 77, 0},
        {"green_level,256", 0, 255, 0}, {"blue,9", 0, 0, 9},        {"BLUE_LEVEL, 128 ", 0, 0, 128},
        {"purple,50", 0, 0, 0},        {"red", 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting from zero means an unknown key or a line without a value must leave all three
        // levels at 0.
        params = {};
        read(c.line);
        EXPECT_EQ(params.red_level, c.red) << c.line;
        EXPECT_EQ(params.green_level, c.green) << c.line;
        EXPECT_EQ(params.blue_level, c.blue) << c.line;
    }
}

TEST_F(Black, FrameIsTheFillUnderTheCurves) {
    struct Case {
        BlackParams levels;
        uint32_t fill;
    };
    const Case cases[] = {
        {{0, 0, 0}, 0u},
        {{255, 0, 0}, 0x00FF0000u},
        {{1, 2, 3}, 0x00010203u},
        {{300, -5, 1000}, 0x00FF00FFu},  // clamped by the frame, and stored back
    };
    for (const Case& c : cases) {
        params = c.levels;
        target.assign(target.size(), 0x12345678u);
        // The module draws from this seed and expected_frame seeds again with the same 77, so both
        // walk the same sequence.
        srand(77);
        render();
        std::vector<uint32_t> want = expected_frame(c.fill, 77);
        ASSERT_EQ(target, want) << c.fill;  // the spare row stays as it was
        EXPECT_EQ(params.red_level, (int)(c.fill >> 16 & 0xFF));
        EXPECT_EQ(params.green_level, (int)(c.fill >> 8 & 0xFF));
        EXPECT_EQ(params.blue_level, (int)(c.fill & 0xFF));
        // the curves cross the frame but leave most of the fill with alpha 0
        int lit = 0, plain = 0;
        for (int i = 0; i < N; i++) (target[i] == c.fill ? plain : lit)++;
        EXPECT_GT(lit, 0);
        EXPECT_GT(plain, N / 2);
    }
}

TEST_F(Black, CurvesAreFreshEachFrame) {
    // Seeded once only: the second frame carries on through the sequence, so its curves differ.
    // The first picture is copied because the next render overwrites target.
    srand(5);
    render();
    std::vector<uint32_t> first = target;
    render();
    EXPECT_NE(first, target);
}

// The keyboard row picks the channel and the place in the row picks the value: E is row 0, place
// 2, so red becomes 128. The starting 7 is none of the five values, so an untouched channel can be
// told from a set one.
TEST_F(Black, KeysSetLevelsInFiveSteps) {
    const char* rows[3] = {"QWERT", "ASDFG", "ZXCVB"};
    const int values[5] = {0, 64, 128, 192, 255};
    for (int r = 0; r < 3; r++) {
        for (int i = 0; i < 5; i++) {
            params = {7, 7, 7};
            key((uint8_t)rows[r][i]);
            const int got[3] = {params.red_level, params.green_level, params.blue_level};
            for (int ch = 0; ch < 3; ch++) {
                EXPECT_EQ(got[ch], ch == r ? values[i] : 7) << rows[r][i];
            }
            params = {7, 7, 7};
            key((uint8_t)rows[r][i], 1);  // Ctrl held: nothing
            EXPECT_EQ(params.red_level + params.green_level + params.blue_level, 21) << rows[r][i];
        }
    }
}

// Left Ctrl doubles the step: a delta of 3 takes red from 100 to 124, then with Ctrl from 124 to
// 172. The delta of -2 takes green from 100 to 84.
TEST_F(Black, ControllersAddEightTimesTheirDelta) {
    params = {100, 100, 100};
    controller(0, 3, 0);
    EXPECT_EQ(params.red_level, 124);
    controller(0, 3, 1);
    EXPECT_EQ(params.red_level, 172);
    controller(1, -2, 0);
    EXPECT_EQ(params.green_level, 84);
    controller(2, 20, 0);  // beyond 255 until the frame clamps it
    EXPECT_EQ(params.blue_level, 260);
    controller(5, 3, 0);  // other controllers are not the module's
    EXPECT_EQ(params.red_level, 172);
    render();
    EXPECT_EQ(params.blue_level, 255);
}

// Covers both ways a frame can be absent: a slot that holds a null pointer, then no slot at all.
// The parameter size must still be reported in the second case.
TEST_F(Black, NullFrameDrawsNothing) {
    uint32_t* none = nullptr;
    ModuleCall call = module_call(1, &params, &none);
    black_dispatch(MODULE_MSG_FRAME, &call);
    call = module_call(1, &params, nullptr);
    black_dispatch(MODULE_MSG_FRAME, &call);
    EXPECT_EQ(call.params_size, (int32_t)sizeof(BlackParams));
}

TEST_F(Black, SourceRowLoads) {
    ModuleCall call = {};
    call.name = "black";
    black_dispatch(MODULE_MSG_LOAD, &call);
    EXPECT_EQ(call.load_failed, 0);
}

}  // namespace
