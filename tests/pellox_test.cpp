#include "sources/scenes/pellox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "base/band_pool.h"
#include "base/frame.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/model3d_write.h"
#include "gfx/pixel_ops.h"
#include "mixer/transitions.h"
#include "posteffects/fx_geometry.h"
#include "tests/forms/form_check.h"
#include "tests/support/mixer_fixture.h"
#include "tests/support/module_harness.h"
#include "tests/support/temp_dir.h"
#include "tools/tga_write.h"

namespace {

constexpr int W = 64, H = 48;

// One show frame of the logo on its slot: the tick, then the frame into main_screen.
void logo_step(int elapsed) {
    ModuleCall call = {};
    call.slot = 3;
    call.elapsed = (uint8_t)elapsed;
    call.frame = &main_screen;
    pellox_dispatch(MODULE_MSG_TICK, &call);
    pellox_dispatch(MODULE_MSG_FRAME, &call);
}

class Pellox : public ::testing::Test {
protected:
    void SetUp() override {
        use_render_size(W, H);
        ModuleCall call = {};
        pellox_dispatch(MODULE_MSG_RESET, &call);
    }
    void TearDown() override { restore_render_size(); }
    void tick(int e) {
        ModuleCall call = {};
        call.elapsed = (uint8_t)e;
        pellox_dispatch(MODULE_MSG_TICK, &call);
    }
};

TEST_F(Pellox, ResetPutsTheCameraBackAndZeroesTheState) {
    EXPECT_FLOAT_EQ(pellox_state.camera.m[14], -200.0f);
    EXPECT_FLOAT_EQ(pellox_state.camera.m[12], 0.0f);
    EXPECT_FLOAT_EQ(pellox_state.camera.m[0], 1.0f);
    EXPECT_EQ(pellox_state.counter128, 0);
    EXPECT_EQ(pellox_state.counter32, 0);
    ModuleCall call = {};
    pellox_dispatch(MODULE_MSG_KEY, &call);
    EXPECT_EQ(call.static_params, &pellox_state);
    EXPECT_EQ(call.params_size, (int32_t)sizeof(PelloxState));
}

TEST_F(Pellox, TickStateAfterKnownElapsedTimes) {
    struct Case {
        int ticks, elapsed;
        float angle_z, angle_x, phase, pulse;
        int counter32, counter128;
    };
    const Case cases[] = {
        {1, 10, 0.05f, 0.115f, -0.075f, 0.245437f, 1, 10},
        {13, 10, 0.65f, 1.495f, -0.975f, 3.19068f, 13, 2},  // 130 ms of counter wraps at 128
        {40, 4, 0.8f, 1.84f, -1.2f, 3.92699f, 8, 32},       // counter32 wraps at 32 whatever e is
        {2, 0, 0, 0, 0, 0, 2, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        for (int i = 0; i < c.ticks; i++) tick(c.elapsed);
        EXPECT_NEAR(pellox_state.angle_z, c.angle_z, 1e-4f) << c.ticks;
        EXPECT_NEAR(pellox_state.angle_x, c.angle_x, 1e-4f) << c.ticks;
        EXPECT_NEAR(pellox_state.phase, c.phase, 1e-4f) << c.ticks;
        EXPECT_NEAR(pellox_state.pulse, c.pulse, 1e-4f) << c.ticks;
        EXPECT_EQ(pellox_state.counter32, c.counter32) << c.ticks;
        EXPECT_EQ(pellox_state.counter128, c.counter128) << c.ticks;
    }
}

TEST_F(Pellox, LightningStepFollowsCounter32) {
    const int cases[][2] = {{0, 2}, {5, 7}, {15, 17}, {16, 17}, {20, 13}, {31, 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(pellox_lightning_step(c[0]), c[1]) << c[0];
    }
}

TEST_F(Pellox, SmearDriftsUpAndLeavesAZeroBorder) {
    std::vector<uint32_t> w = frame_buffer(0x08080808u);
    w[10 * W + 20] = 0x80808080u;
    pellox_blur(w.data());
    // row 8 reads rows 9 and 10: the bright pixel weighs 2 / 8 in column 20 and its neighbours
    // (8 x 8 + 2 x 128 ... per byte): (8 + 8 + 2 x 8 + 2 x 128 + 2 x 8) / 8 = 38
    EXPECT_EQ(w[8 * W + 20], 0x26262626u);
    EXPECT_EQ(w[8 * W + 21], 0x26262626u);
    // row 9 reads rows 10 and 11: the bright pixel is its upper-left / upper-right sample
    EXPECT_EQ(w[9 * W + 21], 0x17171717u);  // (128 + 8 + 6 x 8) / 8 = 23
    EXPECT_EQ(w[30 * W + 30], 0x08080808u);
    for (int x = 0; x < W; x++) {
        EXPECT_EQ(w[x], 0u);
        EXPECT_EQ(w[(H - 1) * W + x], 0u);
    }
    for (int y = 0; y < H; y++) {
        EXPECT_EQ(w[y * W], 0u);
        EXPECT_EQ(w[y * W + W - 1], 0u);
    }
}

// The one-pass trail, the double blend, the luma cut and the row shift against the steps they stand for, on
// random frames of odd sizes (odd pixel counts included: the blends leave the last one alone)
// with guard bands on every frame, as the steps (the scalar level) and in one pass (the best).
TEST_F(Pellox, FusedPassesMatchTheStepsTheyReplace) {
    const int sizes[][2] = {{37, 11}, {64, 48}, {9, 3}, {3, 3}, {130, 7}, {2, 5}, {11, 2}, {203, 17}};
    uint32_t seed = 3;
    auto random_frame = [&](size_t n) {
        std::vector<uint32_t> f(n);
        for (auto& p : f) {
            seed = seed * 1664525u + 1013904223u;
            // dark, bright and anything: the fades saturate and the smear reaches 255
            p = seed % 3 == 0 ? (seed >> 4) & 0x0F0F0F0Fu : seed % 3 == 1 ? (seed | 0xE0E0E0E0u) : seed * 2654435761u;
        }
        return f;
    };
    constexpr size_t G = 19;
    for (const auto& sz : sizes) {
        use_render_size(sz[0], sz[1]);
        const size_t n = (size_t)sz[0] * sz[1];
        const std::vector<uint32_t> work0 = random_frame(n + 2 * G), lines0 = random_frame(n + 2 * G),
                                    t20 = random_frame(n + 2 * G), other = random_frame(n + 2 * G);
        std::vector<uint32_t> want_work = work0, want_main = lines0;
        pixel_ops_scalar::mmx_add_crossfade(want_work.data() + G, want_main.data() + G, 130, (int)n);
        pellox_blur(want_work.data() + G);
        memcpy(want_main.data() + G, want_work.data() + G, n * 4);
        pixel_ops_scalar::mmx_add_crossfade(want_main.data() + G, t20.data() + G, 128, (int)n);
        pixel_ops_scalar::mmx_add_crossfade(want_main.data() + G, t20.data() + G, 128, (int)n);
        std::vector<uint32_t> want_twice = lines0;
        pixel_ops_scalar::mmx_add_crossfade(want_twice.data() + G, t20.data() + G, 128, (int)n);
        pixel_ops_scalar::mmx_add_crossfade(want_twice.data() + G, other.data() + G, 128, (int)n);
        for (const int level : {(int)SIMD_SCALAR, plat_cpu()->level}) {
            LevelScope scope(level);
            const std::string where = std::to_string(sz[0]) + "x" + std::to_string(sz[1]) + " " + simd_level_name(level);
            std::vector<uint32_t> work = work0, main = lines0, scratch = random_frame(3 * (size_t)sz[0]);
            pellox_trail(work.data() + G, main.data() + G, t20.data() + G, scratch.data());
            ASSERT_EQ(work, want_work) << where;
            ASSERT_EQ(main, want_main) << where;
            std::vector<uint32_t> twice = lines0;
            pellox_blend_twice(twice.data() + G, t20.data() + G, other.data() + G);
            ASSERT_EQ(twice, want_twice) << where;
            std::vector<uint32_t> cut = other, want_cut = other;
            pellox_cut(cut.data() + G, lines0.data() + G);
            lumacut_outline(want_cut.data() + G, lines0.data() + G, 250, 0);
            lumacut_copy_above(want_cut.data() + G, lines0.data() + G, 250);
            ASSERT_EQ(cut, want_cut) << where;
            for (int d : {0, 1, -1, 5, -7, sz[0] / 2, sz[0] / 2 + 1, sz[0] - 1, sz[0], 3 * sz[0] + 2, -4 * sz[0] - 3}) {
                std::vector<uint32_t> got = other, want = other;
                pellox_shift_row(lines0.data() + G, got.data() + G, d);
                for (int c = 0; c < 3; c++)
                    row_shift_zero((const uint8_t*)(lines0.data() + G) + c, (uint8_t*)(want.data() + G) + c, d);
                ASSERT_EQ(got, want) << where << " shift " << d;
            }
        }
    }
    // a known pixel: 200 faded at 130 under 10 (10 + 200 x 125 / 128 = 205) smeared from a flat
    // field, then twice under 100: 100 + 205 x 127 / 128 = 303 -> 255
    use_render_size(8, 6);
    std::vector<uint32_t> work(48, 0xC8C8C8C8u), main(48, 0x0A0A0A0Au), t2(48, 0x64646464u), scratch(24);
    pellox_trail(work.data(), main.data(), t2.data(), scratch.data());
    EXPECT_EQ(work[2 * 8 + 3], 0xCDCDCDCDu);
    EXPECT_EQ(main[2 * 8 + 3], 0xFFFFFFFFu);
    EXPECT_EQ(work[0], 0u);
    EXPECT_EQ(main[0], 0xC7C7C7C7u);  // 0 under 100: 100, and again: 100 + 100 x 127 / 128 = 199
    use_render_size(W, H);
}

TEST_F(Pellox, TextLinesHaveTheirMarkers) {
    int n = 0;
    for (; LOGO_TEXT_LINES[n]; n++) {
        EXPECT_TRUE(LOGO_TEXT_LINES[n][0] == '_' || LOGO_TEXT_LINES[n][0] == '!');
    }
    EXPECT_EQ(n, 3);
}

// A whole frame on the engine frames: the frames are exchanged but none is lost, and the logo
// picture lands added at (58, 7).
TEST_F(Pellox, FrameKeepsTheEngineFramesAndAddsTheLogo) {
    restore_render_size();
    use_render_size(160, 120);
    TempDir dir;
    std::vector<Model3dVertex> v = {{-50, -30, 0, 0, 0}, {50, -30, 0, 1, 0}, {0, 40, 0, 0.5f, 1}};
    std::vector<Model3dFace> f = {{0, 1, 2}};
    const Model3dMesh mesh = {v.data(), 3, f.data(), 1};
    dir.write("dat/pellox/pellox.3d", model3d_encode(&mesh, 1));
    ASSERT_TRUE(tga_write_file("dat/pellox/txt3.tga", 256, 256, 32, std::vector<uint8_t>(256 * 256 * 4, 200)));
    ASSERT_TRUE(tga_write_file("dat/pellox/vell_logo.tga", 4, 2, 32, std::vector<uint8_t>(4 * 2 * 4, 40)));
    std::vector<uint8_t> font(10 * 13, 0);
    font[(size_t)12 * 10] = 127;
    font[5] = 127;
    ASSERT_TRUE(tga_write_file("dat/pellox/fontterminal12.tga", 10, 13, 8, font));
    engine_alloc_frames();
    main_screen = main_screen_home;
    sys3d_init();
    EXPECT_EQ(module_load(pellox_dispatch, "pellox"), 0);
    EXPECT_EQ(pellox_data.texture.height, 128);
    ModuleCall reset = {};
    reset.slot = 3;
    pellox_dispatch(MODULE_MSG_RESET, &reset);
    const std::set<uint32_t*> before = {main_screen, temp_frame, temp_frame2, work_frames[3]};
    for (int i = 0; i < 3; i++) logo_step(2);
    EXPECT_EQ((std::set<uint32_t*>{main_screen, temp_frame, temp_frame2, work_frames[3]}), before);
    // the logo is added, saturating, over whatever the composite left there
    for (int y = 7; y < 9; y++)
        for (int x = 58; x < 62; x++) {
            const uint32_t p = main_screen[y * 160 + x];
            for (int b = 0; b < 3; b++) {
                EXPECT_GE((p >> (8 * b)) & 255, 40u) << x << "," << y;
            }
        }
    // the textured logo sits in the middle of the picture
    uint32_t centre = main_screen[60 * 160 + 80];
    EXPECT_NE(centre & 0xffffff, 0u);
}

// Whole frames through the one-pass composite against the steps (the scalar level takes them), from
// the same frames and random numbers, serially and in bands: every frame the logo leaves behind
// must match, frame after frame (the trail carries over, spreads and fades). Sizes with an odd
// height, the wobble's column inside and outside the width, and a logo over most of the picture
// (rings clamped at every edge).
TEST_F(Pellox, FusedFrameMatchesTheSteps) {
    restore_render_size();
    TempDir dir;
    // count boxes of w x h x depth side by side from x0, alternately at y0 and y0 - 45
    auto boxes = [](int count, float x0, float y0, float w, float h, float depth) {
        std::vector<Model3dVertex> v;
        std::vector<Model3dFace> f;
        for (int b = 0; b < count; b++) {
            const float bx = x0 + b * 30.0f, by = b % 2 ? y0 - 45.0f : y0;
            const uint16_t base = (uint16_t)v.size();
            const float c[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
            for (const auto& q : c) v.push_back({bx + q[0] * w, by + q[1] * h, (q[2] - 0.5f) * depth, q[0], q[1]});
            const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
            for (const auto& q : quads) {
                f.push_back({(uint16_t)(base + q[0]), (uint16_t)(base + q[1]), (uint16_t)(base + q[2])});
                f.push_back({(uint16_t)(base + q[0]), (uint16_t)(base + q[2]), (uint16_t)(base + q[3])});
            }
        }
        const Model3dMesh mesh = {v.data(), (uint32_t)v.size(), f.data(), (uint32_t)f.size()};
        return model3d_encode(&mesh, 1);
    };
    uint32_t seed = 11;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    // bright and dark texels: the blur's radii differ within every eight pixels
    std::vector<uint8_t> texels(256 * 256 * 4);
    for (auto& t : texels) t = (uint8_t)(next() >> 24 < 96 ? 0 : next() >> 24);
    ASSERT_TRUE(tga_write_file("dat/pellox/txt3.tga", 256, 256, 32, texels));
    std::vector<uint8_t> logo(40 * 9 * 4);
    for (auto& t : logo) t = (uint8_t)(next() >> 25);
    ASSERT_TRUE(tga_write_file("dat/pellox/vell_logo.tga", 40, 9, 32, logo));
    // 96 glyphs three columns wide, 12 rows tall, with ink
    const int fw = 96 * 4;
    std::vector<uint8_t> font((size_t)fw * 13, 0);
    for (int g = 0; g < 96; g++) font[(size_t)g * 4 + 3] = 127;
    font[(size_t)12 * fw] = 127;
    for (int r = 1; r < 12; r++)
        for (int x = 0; x < fw; x++)
            if (x % 4 != 3 && next() % 3 == 0) font[(size_t)r * fw + x] = 255;
    ASSERT_TRUE(tga_write_file("dat/pellox/fontterminal12.tga", fw, 13, 8, font));
    // a logo over most of the picture; then a small one off the middle that leaves the middle row
    // and the text behind as it turns, its trail drifting away and fading over many frames
    struct Case {
        std::vector<uint8_t> model;
        int frames, lit_share;
    };
    const Case cases[] = {{boxes(6, -90, 5, 28, 35, 30), 12, 20}, {boxes(2, 25, -5, 10, 12, 8), 60, 400}};
    const int sizes[][2] = {{160, 120}, {150, 91}, {400, 61}, {96, 64}};
    for (const Case& c : cases) {
    dir.write("dat/pellox/pellox.3d", c.model);
    for (const auto& sz : sizes) {
        use_render_size(sz[0], sz[1]);
        mixer_free_all_frames();  // the last size's frames
        engine_alloc_frames();
        main_screen = main_screen_home;
        sys3d_init();
        ASSERT_EQ(module_load(pellox_dispatch, "pellox"), 0);
        const size_t n = frame_pixels() + (size_t)sz[0];
        std::vector<uint32_t> start[5];
        for (auto& s : start) {
            s.resize(n);
            for (auto& p : s) p = next() % 4 ? 0 : next();
        }
        std::vector<std::vector<uint32_t>> want;
        auto frames_from_start = [&] {
            uint32_t* frames[5] = {main_screen, temp_frame, temp_frame2, work_frames[3], pellox_data.work};
            for (int i = 0; i < 5; i++) memcpy(frames[i], start[i].data(), n * 4);
            ModuleCall reset = {};
            reset.slot = 3;
            pellox_dispatch(MODULE_MSG_RESET, &reset);
            util_rand_seed(5);
            std::vector<std::vector<uint32_t>> got;
            for (int i = 0; i < c.frames; i++) {
                logo_step(7);
                for (uint32_t* fr : {main_screen, temp_frame, temp_frame2, work_frames[3], pellox_data.work})
                    got.emplace_back(fr, fr + frame_pixels());
            }
            return got;
        };
        for (const int level : {(int)SIMD_SCALAR, plat_cpu()->level}) {
            LevelScope scope(level);
            if (level == SIMD_SCALAR) {
                want = frames_from_start();
                continue;
            }
            // serially, then on a pool of four in bands of every count (the text's rows
            // outnumber a band's in the shorter frames)
            for (int bands : {0, 1, 2, 3, 7, 16}) {
                if (bands == 1) band_pool_start(4);
                band_pool_set_bands(bands);
                const std::vector<std::vector<uint32_t>> got = frames_from_start();
                for (size_t i = 0; i < got.size(); i++)
                    ASSERT_EQ(got[i], want[i]) << sz[0] << "x" << sz[1] << " " << simd_level_name(level) << " bands " << bands
                                               << " frame " << i / 5 << " buffer " << i % 5;
            }
            band_pool_set_bands(0);
            band_pool_stop();
        }
        // the picture is not black: the logo, its trail and the text are there
        size_t lit = 0;
        for (uint32_t p : want[15]) lit += (p & 0xFFFFFF) != 0;
        EXPECT_GT(lit, frame_pixels() / c.lit_share) << sz[0] << "x" << sz[1];
    }
    }
    restore_render_size();
    use_render_size(W, H);
}

}  // namespace
