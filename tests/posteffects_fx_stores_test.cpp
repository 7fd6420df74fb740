#include "posteffects/fx_stores.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "base/band_pool.h"
#include "base/frame.h"
#include "gfx/picture.h"
#include "gfx/pixel_ops.h"
#include "mixer/faders.h"
#include "mixer/mixer_state.h"
#include "posteffects/posteffects.h"
#include "tests/support/module_harness.h"
#include "tests/support/posteffect_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

class FxStores : public PosteffectFixture<2, 0> {
protected:
    void TearDown() override {
        posteffects_set_gui_display(0);
        PosteffectFixture::TearDown();
    }
    void chain() {
        ModuleCall call = call_for(&s);
        posteffects_entry(MODULE_MSG_FRAME, &call);
    }
    PosteffectStores& stores() { return posteffect_stores[SLOT]; }
    static void fill(uint32_t* f, uint32_t v) {
        for (size_t i = 0; i < frame_pixels(); i++) f[i] = v;
    }
    // 1 when every pixel of f is v
    static bool all(const uint32_t* f, uint32_t v) {
        for (size_t i = 0; i < frame_pixels(); i++)
            if (f[i] != v) return false;
        return true;
    }
};

uint32_t grey(int v) { return (uint32_t)v * 0x00010101u; }

TEST_F(FxStores, FeedbackOutCrossUpAndDown) {
    start(8, 4);
    s.feedback = 1;
    s.feedback_level = 128;
    s.feedback_fader = 0;
    // up: frame 0 towards the store's 255 by 128 / 256
    fill(frame, grey(0));
    fill(stores().feedback, grey(255));
    uint32_t* store = stores().feedback;
    apply(fx_feedback_out_apply);
    EXPECT_EQ(frame, frame_buf.data());
    EXPECT_EQ(stores().feedback, store);
    EXPECT_TRUE(all(frame, grey(127)));
    EXPECT_TRUE(all(store, grey(255)));
    // down: the store moves towards the frame by 127 / 256, the mix shows and the store keeps the frame
    fill(frame, grey(255));
    fill(store, grey(0));
    s.feedback_level_dir = 1;
    uint32_t* old_frame = frame;
    apply(fx_feedback_out_apply);
    EXPECT_EQ(frame, store);
    EXPECT_EQ(stores().feedback, old_frame);
    EXPECT_TRUE(all(frame, grey(126)));
    EXPECT_TRUE(all(stores().feedback, grey(255)));
    // the buffers change hands back: the module frees its own
    posteffect_stores[SLOT].feedback = store;
    frame = frame_buf.data();
}

TEST_F(FxStores, OutFadersUp) {
    start(8, 4);
    const struct {
        int fader, level;
        uint32_t frame, store, expected;
    } cases[] = {
        {5, 64, grey(100), grey(100), grey(150)},   // addsatur below 128: f + s x 64 / 128
        {5, 200, grey(100), grey(100), grey(142)},  // from 128: s + f x 55 / 128
        {8, 255, grey(10), grey(20), grey(20)},     // lumacut: every pixel above 0 is copied
        {8, 1, grey(10), grey(20), grey(10)},       // only sums above 762
        {9, 1, grey(10), grey(20), grey(20)},       // lumacutinv at 254: sums below 762
        {3, 255, grey(0), grey(80), grey(79)},      // colorize at 255: 80 x 254 / 256 of the store
        {0, 0, grey(10), grey(90), grey(10)},       // level 0 does nothing
        {10, 200, grey(10), grey(90), grey(10)},    // no such fader
    };
    for (const auto& c : cases) {
        frame = frame_buf.data();
        fill(frame, c.frame);
        fill(stores().merge, c.store);
        s.merge = 1;
        s.merge_fader = (uint8_t)c.fader;
        s.merge_level = c.level;
        s.merge_level_dir = 0;
        apply(fx_merge_out_apply);
        EXPECT_EQ(frame, frame_buf.data()) << c.fader;
        EXPECT_EQ(frame[5], c.expected) << c.fader << " " << c.level;
        EXPECT_TRUE(all(stores().merge, c.store)) << c.fader;
    }
}

// The offset fader builds its mix in the work frame: up, the frame takes it; down, the work frame
// goes to the store first and the frame then exchanges with the store.
TEST_F(FxStores, OffsetFaderHandsOver) {
    start(8, 4);
    const struct {
        int level, dir;
        uint32_t expected;
    } cases[] = {
        {100, 0, grey(200)},  // a black map moves nothing
        {127, 0, grey(200)},  // the fade back would be 2 x 127 - 256: none
        {200, 0, grey(87)},   // 200 + floor((0 - 200) x 144 / 256)
        {55, 1, grey(87)},    // down turns 55 into 200: A the store (200), B the frame (0)
    };
    for (const auto& c : cases) {
        frame = frame_buf.data();
        work_frames[SLOT] = work_buf.data();
        uint32_t* store = stores().feedback;
        const uint32_t store_value = c.dir ? grey(200) : grey(0);
        const uint32_t frame_value = c.dir ? grey(0) : grey(200);
        fill(frame, frame_value);
        fill(store, store_value);
        s.feedback_fader = 7;
        s.feedback_level = c.level;
        s.feedback_level_dir = (uint8_t)c.dir;
        apply(fx_feedback_out_apply);
        EXPECT_EQ(frame, work_buf.data()) << c.level;
        EXPECT_EQ(frame[9], c.expected) << c.level;
        if (c.dir == 0) {
            EXPECT_EQ(work_frames[SLOT], frame_buf.data());
            EXPECT_EQ(stores().feedback, store);
            EXPECT_TRUE(all(stores().feedback, store_value));
        } else {
            EXPECT_EQ(stores().feedback, frame_buf.data());
            EXPECT_EQ(work_frames[SLOT], store);
            EXPECT_TRUE(all(stores().feedback, frame_value));  // the frame before the mix
            // the buffers change hands back for the next case
            posteffect_stores[SLOT].feedback = store;
        }
    }
}

TEST_F(FxStores, FeedbackOverSeveralFramesMixesThePreviousResult) {
    start(8, 4);
    s.feedback = 1;
    s.feedback_level = 128;
    const struct {
        int in, out;
    } frames[] = {{0, 0}, {200, 100}, {100, 100}, {0, 50}, {0, 25}};
    for (const auto& f : frames) {
        fill(frame, grey(f.in));
        chain();
        EXPECT_TRUE(all(frame, grey(f.out))) << f.in << " " << frame[0];
        EXPECT_TRUE(all(stores().feedback, grey(f.out)));
    }
}

TEST_F(FxStores, MergeInThenOutInOneRunAndSwapTwice) {
    start(8, 4);
    s.merge = 1;
    s.merge_level = 128;
    s.merge_fader = 4;  // add: the frame with itself
    fill(frame, grey(100));
    chain();
    EXPECT_TRUE(all(stores().merge, grey(100)));  // stored before MERGE OUT mixed
    EXPECT_NE(frame[0], grey(100));
    s.merge = 0;
    s.merge_swap = 1;
    fill(frame, grey(7));
    uint32_t* f0 = frame;
    uint32_t* m0 = stores().merge;
    apply(fx_merge_swap_apply);
    EXPECT_EQ(frame, m0);
    EXPECT_EQ(stores().merge, f0);
    EXPECT_TRUE(all(frame, grey(100)));
    apply(fx_merge_swap_apply);
    EXPECT_EQ(frame, f0);
    EXPECT_EQ(stores().merge, m0);
}

TEST_F(FxStores, ScreenshotShowsTheFrozenFrame) {
    start(8, 4);
    fill(frame, grey(33));
    s.screenshot_request = 1;
    chain();
    EXPECT_EQ(s.screenshot_shown, 1);
    EXPECT_TRUE(all(stores().screenshot, grey(33)));
    fill(frame, grey(90));
    chain();
    EXPECT_TRUE(all(frame, grey(33)));
}

// Frames whose value is their number: with an interval of two, from frame 5 on the output shows
// frames captured two apart, each for two frames.
TEST_F(FxStores, GapperHoldsFrames) {
    start(8, 4);
    const struct {
        int xfd;
        std::vector<int> out;
    } cases[] = {
        {0, {10, 20, 30, 40, 30, 30, 50, 50, 70, 70}},
        // the interval mean: each frame adds half of itself
        {1, {10, 20, 30, 40, 35, 35, 55, 55, 75, 75}},
    };
    for (const auto& c : cases) {
        s.gapper = 1;
        s.gapper_xfd = (uint8_t)c.xfd;
        s.gapper_frames = s.gapper_count = 2;
        s.gapper_phase = 0;
        s.gapper_started = 0;
        for (size_t t = 0; t < c.out.size(); t++) {
            fill(frame, grey(10 * (int)(t + 1)));
            apply(fx_gapper_apply);
            EXPECT_TRUE(all(frame, grey(c.out[t]))) << c.xfd << " frame " << t + 1 << ": " << (frame[0] & 255);
        }
        EXPECT_EQ(s.gapper_started, 1);
    }
}

// A shorter interval set in mid-cycle leaves the phase past twice the interval.
TEST_F(FxStores, GapperPhasePastTheIntervalStaysInItsBuffers) {
    start(8, 4);
    s.gapper = 1;
    s.gapper_xfd = 0;
    s.gapper_frames = s.gapper_count = 4;
    s.gapper_phase = 30;
    fill(frame, grey(9));
    apply(fx_gapper_apply);
    EXPECT_EQ(s.gapper_phase, 7);  // 30 taken as 6 of 8
    EXPECT_TRUE(all(frame, grey(9)));
    s.gapper_count = 0;  // no interval at all: the shortest
    apply(fx_gapper_apply);
    EXPECT_EQ(s.gapper_frames, 2);
    EXPECT_LT(s.gapper_phase, 4);
}

TEST_F(FxStores, DifferenceAgainstThePreviousFrame) {
    start(8, 4);
    const struct {
        int type;
        uint32_t prev, cur, expected;
    } cases[] = {
        {0, 0x3C3C6464, 0x64643C3C, 0x28280000},  // max(cur - prev, 0) per byte
        {1, 0x3C3C6464, 0x64643C3C, 0x8C8C3C3C},  // cur + that
        {1, 0x64646464, 0xFAFAFAFA, 0xFFFFFFFF},  // held at 255
        {2, 0x3C3C6464, 0x64643C3C, 0x3C3C3C3C},  // min(cur, prev)
        {3, 0x3C3C6464, 0x64643C3C, 0x64643C3C},  // no such kind
    };
    for (const auto& c : cases) {
        fill(stores().screenshot, c.prev);
        fill(frame, c.cur);
        s.difference = 1;
        s.difference_type = (uint8_t)c.type;
        apply(fx_difference_apply);
        EXPECT_TRUE(all(frame, c.expected)) << c.type << " " << std::hex << frame[0];
        EXPECT_TRUE(all(stores().screenshot, c.type <= 2 ? c.cur : c.prev)) << c.type;
    }
    // a still picture is black from the second frame on
    s.difference_type = 0;
    for (int run = 0; run < 3; run++) {
        fill(frame, 0x11223344);
        apply(fx_difference_apply);
        if (run > 0) {
            EXPECT_TRUE(all(frame, 0)) << run;
        }
    }
}

// Both kinds of the difference run in bands: on a size no band count divides, every kind in 2, 3
// and 7 bands on the pool gives the frame and the store of the one-thread reference.
TEST_F(FxStores, DifferenceInBandsIsTheReference) {
    start(331, 203);
    const size_t n = frame_pixels();
    std::mt19937 rng(3);
    std::vector<uint32_t> cur(n), prev(n);
    for (size_t i = 0; i < n; i++) cur[i] = rng(), prev[i] = rng();
    band_pool_start(4);
    for (int grey_kind = 0; grey_kind < 2; grey_kind++)
        for (int type = 0; type <= 2; type++) {
            // the reference: the scalar kernel, or the grey kind's own bytes, pixel by pixel
            std::vector<uint32_t> want = cur;
            for (size_t i = 0; i < n; i++) {
                if (!grey_kind) continue;
                const int c = cur[i] & 255, p = prev[i] & 255, d = c > p ? c - p : 0;
                const int v = type == 0 ? d : type == 1 ? std::min(255, c + d) : c - d;
                want[i] = (uint32_t)v * 0x01010101u;
            }
            if (!grey_kind) {
                std::vector<uint32_t> store = prev;
                fx_stores_scalar::fx_difference_kernel(store.data(), type, want.data());
            }
            for (int bands : {2, 3, 7}) {
                band_pool_set_bands(bands);
                std::vector<uint32_t> f = cur, store = prev;
                if (grey_kind)
                    fx_difference_modes(store.data(), type, f.data());
                else
                    fx_difference_kernel(store.data(), type, f.data());
                ASSERT_EQ(f, want) << "type " << type << " grey " << grey_kind << ", " << bands << " bands";
                ASSERT_EQ(store, cur) << "type " << type << " grey " << grey_kind << ", " << bands << " bands";
            }
        }
    band_pool_set_bands(0);
    band_pool_stop();
}

TEST_F(FxStores, DifferenceGreyAndCrossfade) {
    start(8, 4);
    s.difference = 1;
    s.gray = 1;
    fill(stores().screenshot, 0x0000003C);
    fill(frame, 0x11070964);
    apply(fx_difference_apply);
    EXPECT_TRUE(all(frame, 0x28282828));  // blue 100 - 60 into every byte
    EXPECT_TRUE(all(stores().screenshot, 0x11070964));
    // switching off at fade position 128: half way back to the frame as it came
    s.gray = 0;
    s.fade_dir[2] = 1;
    s.fade_position = 128;
    fill(stores().screenshot, grey(60));
    fill(frame, grey(100));
    apply(fx_difference_apply);
    EXPECT_TRUE(all(frame, grey(70)));  // 40 + floor(60 x 128 / 256)
    s.fade_dir[2] = 2;
    s.fade_position = 255;  // switching on, at the end: all effect
    fill(stores().screenshot, grey(60));
    fill(frame, grey(100));
    apply(fx_difference_apply);
    EXPECT_TRUE(all(frame, grey(40)));
}

TEST_F(FxStores, StoresOfAnotherRenderSizeAreLeftAlone) {
    start(8, 4);
    fill(stores().screenshot, grey(5));
    // the engine now renders larger, the stores stay as made
    use_render_size(16, 8);
    std::vector<uint32_t> big = frame_buffer(grey(77));
    frame = big.data();
    s.screenshot_shown = 1;
    s.screenshot_request = 1;
    s.merge = s.feedback = s.gapper = s.difference = 1;
    s.merge_level = s.feedback_level = 128;
    s.merge_swap = 1;
    chain();
    EXPECT_EQ(frame, big.data());
    EXPECT_TRUE(all(frame, grey(77)));
    EXPECT_EQ(s.screenshot_shown, 1);
    EXPECT_EQ(posteffect_stores_fit(SLOT), 0);
    use_render_size(8, 4);
    EXPECT_TRUE(all(stores().screenshot, grey(5)));
}

// The rows that run in bands give the whole-frame kernels' bytes in 1, 2, 3 and 7 bands on the
// pool, on a size no band count divides and whose odd pixel count leaves the last pixel to the
// kernels that work in pairs: FEEDBACK OUT in its pixel-by-pixel faders up and down, and in one
// without a row form; FEEDBACK IN's copy.
TEST_F(FxStores, FeedbackRowsInBandsGiveTheWholeFrameKernelsBytes) {
    start(37, 29);
    const size_t n = frame_pixels();
    ASSERT_EQ(n % 2, 1u);
    std::mt19937 rng(5);
    std::vector<uint32_t> picture(n), stored(n);
    for (size_t i = 0; i < n; i++) picture[i] = rng(), stored[i] = rng();
    const struct {
        int fader, level, dir;
        void (*kernel)(uint32_t* a, const uint32_t* b, int level);  // A = A mixed with B
    } cases[] = {
        {0, 77, 0, [](uint32_t* a, const uint32_t* b, int l) { mmx_blend_const(a, b, l, -1); }},
        {0, 200, 1, [](uint32_t* a, const uint32_t* b, int l) { mmx_blend_const(a, b, l, -1); }},
        {4, 90, 0, [](uint32_t* a, const uint32_t* b, int l) { mmx_add_fold_crossfade(a, b, l, -1); }},
        {4, 160, 1, [](uint32_t* a, const uint32_t* b, int l) { mmx_add_fold_crossfade(a, b, l, -1); }},
        {5, 64, 0, [](uint32_t* a, const uint32_t* b, int l) { mmx_add_crossfade(a, b, l, -1); }},
        {5, 201, 1, [](uint32_t* a, const uint32_t* b, int l) { mmx_add_crossfade(a, b, l, -1); }},
        {6, 150, 0, [](uint32_t* a, const uint32_t* b, int l) { mmx_dif_crossfade(a, b, l); }},
    };
    band_pool_start(4);
    uint32_t* const store_home = stores().feedback;
    for (const auto& c : cases) {
        // up: the frame is A; down: the store is A at the level turned over, and the two change
        // hands, so the frame shows the mix and the store keeps the frame
        std::vector<uint32_t> mixed = c.dir ? stored : picture;
        c.kernel(mixed.data(), c.dir ? picture.data() : stored.data(), c.dir ? 255 - c.level : c.level);
        for (int bands : {1, 2, 3, 7}) {
            band_pool_set_bands(bands);
            frame = frame_buf.data();
            posteffect_stores[SLOT].feedback = store_home;
            std::copy(picture.begin(), picture.end(), frame);
            std::copy(stored.begin(), stored.end(), store_home);
            s.feedback = 1;
            s.feedback_fader = (uint8_t)c.fader;
            s.feedback_level = c.level;
            s.feedback_level_dir = (uint8_t)c.dir;
            apply(fx_feedback_out_apply);
            const std::vector<uint32_t> got(frame, frame + n), kept(stores().feedback, stores().feedback + n);
            ASSERT_EQ(got, mixed) << "fader " << c.fader << " dir " << c.dir << ", " << bands << " bands";
            ASSERT_EQ(kept, c.dir ? picture : stored) << "fader " << c.fader << ", " << bands << " bands";
        }
    }
    frame = frame_buf.data();
    posteffect_stores[SLOT].feedback = store_home;
    for (int bands : {1, 2, 3, 7}) {
        band_pool_set_bands(bands);
        std::copy(picture.begin(), picture.end(), frame);
        fill(store_home, 0);
        apply(fx_feedback_in_apply);
        ASSERT_EQ(std::vector<uint32_t>(store_home, store_home + n), picture) << bands << " bands";
    }
    band_pool_set_bands(0);
    band_pool_stop();
}

// GAPPER's steps in one banded pass: over a cycle and a half of random frames, with and without
// the interval mean, 2, 3 and 7 bands show the frames and hold the buffers that one band does.
TEST_F(FxStores, GapperInBandsGivesOneBandsFrames) {
    start(37, 29);
    const size_t n = frame_pixels();
    std::mt19937 rng(9);
    std::vector<std::vector<uint32_t>> inputs(9, std::vector<uint32_t>(n));
    for (auto& f : inputs)
        for (uint32_t& p : f) p = rng();
    band_pool_start(4);
    for (int xfd : {0, 1}) {
        std::vector<std::vector<uint32_t>> one;
        for (int bands : {1, 2, 3, 7}) {
            band_pool_set_bands(bands);
            s.gapper = 1;
            s.gapper_xfd = (uint8_t)xfd;
            s.gapper_frames = s.gapper_count = 3;
            s.gapper_phase = 0;
            s.gapper_started = 0;
            fill(stores().gapper[0], 0x5A5A5A5A);
            fill(stores().gapper[1], 0xA5A5A5A5);
            std::vector<std::vector<uint32_t>> seen;
            for (const auto& in : inputs) {
                std::copy(in.begin(), in.end(), frame);
                apply(fx_gapper_apply);
                seen.emplace_back(frame, frame + n);
            }
            for (uint32_t* held : stores().gapper) seen.emplace_back(held, held + n);
            if (bands == 1) {
                one = seen;
                // the first frames pass, the held ones show from the second cycle on
                EXPECT_EQ(one[0], inputs[0]) << xfd;
                EXPECT_NE(one[6], inputs[6]) << xfd;
            } else {
                for (size_t k = 0; k < seen.size(); k++) ASSERT_EQ(seen[k], one[k]) << xfd << " " << k << ", " << bands;
            }
        }
    }
    band_pool_set_bands(0);
    band_pool_stop();
}

TEST_F(FxStores, FaderSnapCapturesIntoTheSelectedMap) {
    start(64, 48);
    faders_init();  // no list here: no maps
    Picture map = {};
    picture_create8(&map, 64, 48);
    ASSERT_EQ(fader_map_add('A', &map, "a"), 1);
    const int old_map = mixer.fader_map;
    mixer.fader_map = 0;
    posteffects_set_gui_display(1);
    fill(frame, 0x001F140A);  // B 10, G 20, R 31: (61) / 3 = 20
    s.fader_snap = 1;
    chain();
    EXPECT_EQ(s.fader_snap, 0);
    const FaderMap* m = fader_map_get(0);
    const uint8_t* bytes = (const uint8_t*)m->map.pixels;
    for (int i = 0; i < 64 * 48; i++) {
        ASSERT_EQ(bytes[i], 20) << i;
    }
    EXPECT_EQ(((const uint8_t*)m->thumbnail.pixels)[5], 20);
    // it ran once: another frame leaves the map alone
    fill(frame, grey(200));
    chain();
    EXPECT_EQ(bytes[0], 20);
    // an index past the maps is left alone, and the request still ends
    mixer.fader_map = 3;
    s.fader_snap = 1;
    chain();
    EXPECT_EQ(s.fader_snap, 0);
    EXPECT_EQ(bytes[0], 20);
    mixer.fader_map = old_map;
    faders_init();
}

// The capture in bands: every pixel's grey is floor((B + G + R) / 3), in any number of bands, on a
// size no band count divides.
TEST_F(FxStores, FaderSnapInBandsGreysEveryPixel) {
    start(37, 29);
    faders_init();
    Picture map = {};
    picture_create8(&map, 37, 29);
    ASSERT_EQ(fader_map_add('A', &map, "a"), 1);
    const int old_map = mixer.fader_map;
    const size_t n = frame_pixels();
    std::mt19937 rng(17);
    for (size_t i = 0; i < n; i++) frame[i] = rng();
    // written out: B 0xFF G 0xFF R 0xFE sums 764, grey 254; 2 + 0 + 0 gives 0; alpha is not read
    frame[0] = 0x00FEFFFF;
    frame[n - 1] = 0xFF000002;
    band_pool_start(4);
    for (int bands : {1, 2, 3, 7}) {
        band_pool_set_bands(bands);
        uint8_t* bytes = (uint8_t*)fader_map_get(0)->map.pixels;
        memset(bytes, 0x77, n);
        mixer.fader_map = 0;
        s.fader_snap = 1;
        apply(fx_fader_snap_apply);
        EXPECT_EQ(bytes[0], 254);
        EXPECT_EQ(bytes[n - 1], 0);
        for (size_t i = 0; i < n; i++) {
            const uint32_t p = frame[i];
            ASSERT_EQ(bytes[i], ((p & 255) + (p >> 8 & 255) + (p >> 16 & 255)) / 3) << i << ", " << bands << " bands";
        }
    }
    band_pool_set_bands(0);
    band_pool_stop();
    mixer.fader_map = old_map;
    faders_init();
}

}  // namespace
