#include "sources/media/pavlune.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/engine.h"
#include "gfx/picture.h"
#include "gfx/pixel_ops.h"
#include "gfx/scale.h"
#include "mixer/faders.h"
#include "core/source_table.h"
#include "mixer/sources.h"
#include "tests/support/log_capture.h"
#include "tests/support/module_harness.h"
#include "tests/support/temp_dir.h"
#include "tools/tga_write.h"

namespace {

constexpr int W = PAVLUNE_W, H = PAVLUNE_H;
constexpr size_t N = (size_t)W * H;

// A picture with detail everywhere, so a shrink or a blend that is off by a pixel shows.
uint32_t texel(int c, int r) {
    return 0xFF000000u | (uint32_t)((c * 7 + r) & 255) << 16 | (uint32_t)((r * 3) & 255) << 8 |
           (uint32_t)((c ^ r) & 255);
}

std::vector<uint8_t> bgra_bytes(const std::vector<uint32_t>& pixels) {
    std::vector<uint8_t> bytes(pixels.size() * 4);
    memcpy(bytes.data(), pixels.data(), bytes.size());
    return bytes;
}

std::vector<uint32_t> reference_pixels() {
    std::vector<uint32_t> px(N);
    for (int r = 0; r < H; r++)
        for (int c = 0; c < W; c++) px[(size_t)r * W + c] = texel(c, r);
    return px;
}

// One feedback step of the working picture at integer phase a, built here from the scaler and
// the blends on their own.
std::vector<uint32_t> feedback_step(const std::vector<uint32_t>& working, int a) {
    const int w = (5120 - 5 * a) * 256 / 1024, h = (3072 - 3 * a) * 240 / 1024;
    std::vector<uint32_t> shrunk((size_t)w * h), composite(N, 0), out = working;
    scale_scalar::resample_bilinear(shrunk.data(), w, h, working.data(), W, H, W);
    const int x0 = (W - w) / 2, y0 = (H - h) / 2;
    for (int r = 0; r < h; r++) memcpy(&composite[(size_t)(y0 + r) * W + x0], &shrunk[(size_t)r * w], w * 4);
    mmx_blend_const(out.data(), composite.data(), 128, (int)N);
    mmx_blend_luma_ramp(luma_ramp_sets[0].blend, out.data(), composite.data(), 128, (int)N);
    return out;
}

class Pavlune : public ModuleTest<PavluneParams> {
protected:
    TempDir dir;
    std::vector<uint32_t> target;

    Pavlune() : ModuleTest(pavlune_dispatch) {}
    void SetUp() override {
        use_render_size(W, H);
        luma_ramp_build(0, 64);
        // built at graphics start-up in the program; without them the shrunk picture would be black
        gfx_build_bilinear_weights();
        ASSERT_TRUE(tga_write_file(dir.path() + "/dat/pavlune/substr02.tga", W, H, 32, bgra_bytes(reference_pixels())));
        ASSERT_EQ(module_load(pavlune_dispatch, "pavlune"), 0);
        reset_params();
        target = frame_buffer(0x12345678u);
        frame = target.data();
    }
    void TearDown() override { restore_render_size(); }

    std::vector<uint32_t> shown() { return std::vector<uint32_t>(target.begin(), target.begin() + N); }
};

TEST_F(Pavlune, ResetZeroesThePhaseInTheStaticBlock) {
    params.phase = 77.5f;
    ModuleCall call = {};
    pavlune_dispatch(MODULE_MSG_TICK, &call);  // no block: nothing to advance, still answered
    EXPECT_NE(call.static_params, nullptr);
    EXPECT_EQ(call.params_size, (int32_t)sizeof(PavluneParams));
    reset_params();
    EXPECT_EQ(params.phase, 0.0f);
}

// 640 steps of 0.2 would reach 128, but the single-precision sum falls short of it by then
// (127.9992): the restart comes on the 641st step.
TEST_F(Pavlune, PhaseGrowsByAFifthAndRestartsAfterReaching128) {
    tick(5);
    EXPECT_FLOAT_EQ(params.phase, 1.0f);
    reset_params();
    int restarts = 0, last_restart = 0;
    for (int t = 1; t <= 1282; t++) {
        float before = params.phase;
        tick(1);
        if (params.phase < before) {
            EXPECT_EQ(params.phase, 0.0f);
            EXPECT_EQ(t - last_restart, 641) << t;
            last_restart = t;
            restarts++;
        }
    }
    EXPECT_EQ(restarts, 2);
}

TEST_F(Pavlune, FramesFallIntoThemselvesAndOnlyOncePerIntegerPhase) {
    const std::vector<uint32_t> ref = reference_pixels();
    render();  // phase 0 is the last phase drawn: the working picture as loaded
    EXPECT_EQ(shown(), ref);

    tick(40);  // phase 8
    render();
    EXPECT_EQ(shown(), ref) << "the frame shows the working picture from before its blend";
    const std::vector<uint32_t> step8 = feedback_step(ref, 8);
    // w = 1270, h = 714: 5 black columns left, 3 rows on top, both blended in
    EXPECT_NE(step8[0], ref[0]);
    for (int again = 0; again < 2; again++) {
        tick(2);  // 8.4, then 8.8: the same integer phase, no second blend
        render();
        EXPECT_EQ(shown(), step8) << again;
    }
    params.phase = 9.0f;
    render();
    EXPECT_EQ(shown(), step8);
    render();
    EXPECT_EQ(shown(), feedback_step(step8, 9));
    EXPECT_EQ(target[N], 0x12345678u) << "the spare row is not written";
}

TEST_F(Pavlune, TheRestartRestoresTheReferenceAndPhaseZeroMixesItWithItself) {
    const std::vector<uint32_t> ref = reference_pixels();
    for (int a : {20, 60, 127}) {
        params.phase = (float)a;
        render();
    }
    render();
    EXPECT_NE(shown(), ref);
    tick(5);  // 128: back to 0, the working picture restored
    EXPECT_EQ(params.phase, 0.0f);
    render();  // phase 0 after 127: the full-size composite, mixed with the picture itself
    EXPECT_EQ(shown(), ref);
    render();
    EXPECT_EQ(shown(), feedback_step(ref, 0));
}

TEST(PavluneLoad, OtherScreenSizesAndPicturesAreRefused) {
    struct Case {
        int screen_w, screen_h, pic_w, pic_h, bits;
        const char* why;
        const char* log;
    } cases[] = {
        {1280, 720, 1280, 720, 32, "loads", nullptr},
        {640, 480, 1280, 720, 32, "screen size", "pavlune: needs a 1280 x 720 screen, not 640 x 480"},
        {1280, 720, 640, 360, 32, "picture size", "pavlune: pavlune\\substr02.tga is not a 1280 x 720 32-bit picture"},
        {1280, 720, 1280, 720, 8, "grey picture", "pavlune: pavlune\\substr02.tga is not a 1280 x 720 32-bit picture"},
        {1280, 720, 0, 0, 32, "no file", "FILEREAD ERROR"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        if (c.pic_w) {
            std::vector<uint8_t> bytes((size_t)c.pic_w * c.pic_h * (c.bits / 8), 0x40);
            ASSERT_TRUE(tga_write_file(dir.path() + "/dat/pavlune/substr02.tga", c.pic_w, c.pic_h, c.bits, bytes));
        }
        use_render_size(c.screen_w, c.screen_h);
        LogCapture log;
        EXPECT_EQ(module_load(pavlune_dispatch, "pavlune"), c.log ? 1 : 0) << c.why;
        if (c.log) {
            EXPECT_NE(log.text().find(c.log), std::string::npos) << c.why << "\n" << log.text();
        }
        // a refused load draws black, whatever the block says
        PavluneParams params = {10.0f};
        std::vector<uint32_t> target = frame_buffer(0xFFFFFFFFu);
        uint32_t* frame = target.data();
        ModuleCall call = module_call(1, &params, &frame);
        pavlune_dispatch(MODULE_MSG_FRAME, &call);
        EXPECT_EQ(target[0], c.log ? 0u : 0x40404040u) << c.why;
        restore_render_size();
    }
}

}  // namespace
