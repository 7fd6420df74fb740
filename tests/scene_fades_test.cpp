#include "mixer/scene_fades.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "core/engine.h"
#include "core/input.h"
#include "base/band_pool.h"
#include "base/forms.h"
#include "base/log.h"
#include "base/options.h"
#include "core/script.h"
#include "core/timeline.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/raster.h"
#include "mixer/blur.h"
#include "mixer/faders.h"
#include "mixer/mixer.h"
#include "mixer/mixer_frame.h"
#include "mixer/mixer_state.h"
#include "mixer/sources.h"
#include "tests/support/mixer_fixture.h"
#include "tests/support/module_harness.h"

namespace {

// Frames of the render size plus the engine's spare row.
struct Frames {
    std::vector<uint32_t> out, from, live;
    Frames(int w, int h, uint32_t f, uint32_t l)
        : out((size_t)w * (h + 1), 0xDEADBEEFu), from((size_t)w * (h + 1), f), live((size_t)w * (h + 1), l) {}
    uint32_t at(int x, int y) const { return out[(size_t)y * render_width + x]; }
};

class SceneFade : public ::testing::Test {
protected:
    int saved_w = render_width, saved_h = render_height, saved_time = show_time;
    void SetUp() override {
        log_set_echo(0);
        coltab_formula_once();
        engine.mmx = 1;
    }
    void TearDown() override {
        render_width = saved_w;
        render_height = saved_h;
        show_time = saved_time;
    }
    void size(int w, int h) {
        render_width = w;
        render_height = h;
    }
};

TEST_F(SceneFade, TableRowsInOrder) {
    const char* names[] = {"cross", "adds", "stripe_shift", "block_move", "motion"};
    int n = 0;
    while (scene_fades[n].name) n++;
    ASSERT_EQ(n, 5);
    for (int i = 0; i < 5; i++) {
        EXPECT_STREQ(scene_fades[i].name, names[i]);
    }
    EXPECT_EQ(scene_fades[4].needs_snapshot, 0);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(scene_fades[i].needs_snapshot, 1);
    }
    EXPECT_EQ(scene_fades[2].param_parser, scenefade_stripe_shift_param);
    EXPECT_EQ(scene_fades[3].param_parser, nullptr);
}

// Snapshot 200, live 40 in every colour byte, alpha 0.
TEST_F(SceneFade, CrossAndAddsAtStartMiddleAndEnd) {
    size(16, 8);
    struct Case {
        decltype(&scenefade_cross) fn;
        int elapsed, duration;
        uint32_t expected;
    } cases[] = {
        {scenefade_cross, 0, 100, 0x00C8C8C8u},   // the snapshot exactly
        {scenefade_cross, 50, 100, 0x00787878u},  // t 127: 200 + floor(-160 x 127 / 256)
        {scenefade_cross, 99, 100, 0x002A2A2Au},  // t 252: 200 - 158
        {scenefade_adds, 0, 100, 0x00C8C8C8u},
        {scenefade_adds, 64, 255, 0x00DCDCDCu},   // t 64: 200 + 40 x 64 / 128
        {scenefade_adds, 200, 255, 0x007D7D7Du},  // t 200: 40 + floor(200 x 55 / 128)
        {scenefade_adds, 254, 255, 0x00292929u},  // t 254: 40 + 1
    };
    for (const Case& c : cases) {
        Frames f(16, 8, 0x00C8C8C8u, 0x00282828u);
        c.fn(f.out.data(), f.from.data(), f.live.data(), c.elapsed, c.duration, 0);
        for (int i = 0; i < 16 * 8; i++) {
            ASSERT_EQ(f.out[i], c.expected) << c.elapsed << "/" << c.duration << " @" << i;
        }
    }
}

TEST_F(SceneFade, StripeShiftArgumentWords) {
    struct {
        const char* text;
        int value;
    } cases[] = {{"hor", 0}, {"ver", 1}, {"", 0}, {"vertical", 0}, {"VER", 0}};
    for (auto& c : cases) {
        EXPECT_EQ(scenefade_stripe_shift_param(c.text), c.value) << c.text;
    }
}

// Snapshot B = 2x, G = 2y, R 200; live 40 everywhere.
struct StripeFrames : Frames {
    StripeFrames(int w, int h) : Frames(w, h, 0, 0x28282828u) {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) from[(size_t)y * w + x] = 0x00C80000u | (uint32_t)(2 * y) << 8 | (uint32_t)(2 * x);
        scenefade_stripe_shift_init(from.data());
    }
};

TEST_F(SceneFade, StripeShiftStartsAsTheSnapshotAndSwaysBandsApart) {
    size(64, 48);
    show_time = 0;
    {
        StripeFrames f(64, 48);
        EXPECT_EQ(f.from[5] >> 24, 255u);  // init made the snapshot opaque
        scenefade_stripe_shift(f.out.data(), f.from.data(), f.live.data(), 0, 100, 0);
        for (int i = 0; i < 64 * 48; i++) {
            ASSERT_EQ(f.out[i] & 0xFFFFFFu, f.from[i] & 0xFFFFFFu) << i;
        }
    }
    // elapsed 50 of 100: level 128 (blend weight 63 of 127), speed 70. Band k has phase
    // -1120 k rem 100: 0, -20, -40.
    struct Probe {
        int x, y;
        uint32_t expected;
    };
    {
        // rows: amplitude 32; offsets 0, trunc(32 sin(-0.4 pi)) = -30, trunc(32 sin(-0.8 pi)) = -18
        StripeFrames f(64, 48);
        scenefade_stripe_shift(f.out.data(), f.from.data(), f.live.data(), 50, 100, 0);
        const Probe probes[] = {
            {10, 5, 0x2877181Du},   // band 0 in place: snapshot (20, 10)
            {0, 20, 0x28772731u},   // band 1 from snapshot column 30, row 20
            {33, 20, 0x28772752u},  // its last column, snapshot column 63
            {40, 20, 0x28282828u},  // beyond it the live picture
            {0, 40, 0x28773B25u},   // band 2 from snapshot column 18, row 40
            {50, 40, 0x28282828u},
        };
        for (const Probe& p : probes) {
            EXPECT_EQ(f.at(p.x, p.y), p.expected) << p.x << "," << p.y;
        }
    }
    {
        // columns: amplitude 24; band 1 moves up by trunc(24 sin(-0.4 pi)) = -22
        StripeFrames f(64, 48);
        scenefade_stripe_shift(f.out.data(), f.from.data(), f.live.data(), 50, 100, 1);
        const Probe probes[] = {
            {20, 0, 0x28772927u},   // snapshot (20, 22)
            {20, 25, 0x28774227u},  // snapshot (20, 47)
            {20, 30, 0x28282828u},
        };
        for (const Probe& p : probes) {
            EXPECT_EQ(f.at(p.x, p.y), p.expected) << p.x << "," << p.y;
        }
    }
}

// Stripes drawn band by band give the bytes of one pass: odd sizes, stripes leaving the frame at
// both ends, rows and columns, in several band counts.
TEST_F(SceneFade, StripeShiftGivesTheSameBytesInAnyNumberOfBands) {
    band_pool_start(4);
    for (int param : {0, 1})
        for (int elapsed : {13, 50, 87}) {
            size(61, 45);
            show_time = 1234;
            StripeFrames one(61, 45);
            band_pool_set_bands(1);
            scenefade_stripe_shift(one.out.data(), one.from.data(), one.live.data(), elapsed, 100, param);
            for (int bands : {2, 3, 7, 45}) {
                StripeFrames f(61, 45);
                band_pool_set_bands(bands);
                scenefade_stripe_shift(f.out.data(), f.from.data(), f.live.data(), elapsed, 100, param);
                EXPECT_EQ(f.out, one.out) << "param " << param << " elapsed " << elapsed << " bands " << bands;
            }
        }
    band_pool_set_bands(0);
    band_pool_stop();
}

// 160 x 120: blocks of 4 x 4. Snapshot 200, live 40, colour bytes only.
class BlockMove : public SceneFade {
protected:
    void SetUp() override {
        SceneFade::SetUp();
        size(160, 120);
    }
    Frames run(int dir, int elapsed, int duration, int param) {
        Frames f(160, 120, 0xFFC8C8C8u, 0x00282828u);
        memset(scene_fade_store.block_dirs, dir, sizeof scene_fade_store.block_dirs);
        scenefade_block_move(f.out.data(), f.from.data(), f.live.data(), elapsed, duration, param);
        return f;
    }
};

TEST_F(BlockMove, InitDarkensTheSnapshotAndPicksDirections) {
    std::vector<uint32_t> snap(160 * 121, 0x00FF8040u);
    srand(7);
    scenefade_block_move_init(snap.data());
    EXPECT_EQ(snap[0], 0xFFDF7038u);  // each colour x 224 / 256, alpha 255
    std::set<int> seen;
    for (uint8_t d : scene_fade_store.block_dirs) {
        ASSERT_LT(d, 8);
        seen.insert(d);
    }
    EXPECT_EQ(seen.size(), 8u);
}

TEST_F(BlockMove, InPlaceBlocksFadeWithHalfTransparentEdges) {
    // block (1, 1) covers 4..7 x 4..7; its top edge darkens row 3, its left edge column 3
    Frames start = run(0, 0, 100, 0);
    EXPECT_EQ(start.at(5, 5) & 0xFFFFFF, 0xC8C8C8u);  // level 255 is the snapshot itself
    EXPECT_EQ(start.at(6, 6) & 0xFFFFFF, 0xC8C8C8u);
    EXPECT_EQ(start.at(5, 3) & 0xFFFFFF, 0x636363u);  // edge alpha 127: 200 x 32767 >> 16
    EXPECT_EQ(start.at(3, 5) & 0xFFFFFF, 0x636363u);
    Frames mid = run(0, 50, 100, 0);
    EXPECT_EQ(mid.at(5, 5) & 0xFFFFFF, 0x777777u);  // level 128: 200 x 63 / 127 + 40 x 64 / 127
    EXPECT_EQ(mid.at(5, 3) & 0xFFFFFF, 0x585858u);  // edge alpha 64 over it
}

TEST_F(BlockMove, BlocksMoveByDirectionAndUncoverTheLivePicture) {
    struct Case {
        int dir;
        int lx, ly;  // left uncovered: live
        int cx, cy;  // a block's inside at its moved place
    } cases[] = {
        {3, 1, 5, 6, 5},      // right: columns 0..3 open
        {7, 158, 5, 154, 5},  // left: columns 156..159 open
        {5, 5, 1, 5, 5},      // down: rows 0..3 open
        {1, 5, 118, 5, 113},  // up: rows 116..119 open
    };
    for (const Case& c : cases) {
        Frames still = run(c.dir, 50, 100, 0);
        EXPECT_EQ(still.at(c.lx, c.ly) & 0xFFFFFF, 0x777777u) << c.dir;
        Frames moved = run(c.dir, 50, 100, 8);  // distance 4
        EXPECT_EQ(moved.at(c.lx, c.ly), 0x00282828u) << c.dir;
        EXPECT_EQ(moved.at(c.cx, c.cy) & 0xFFFFFF, 0x777777u) << c.dir;
    }
}

TEST_F(BlockMove, HugeDistanceMovesEveryBlockOutWithoutOverflow) {
    for (int dir = 0; dir < 8; dir++) {
        Frames f = run(dir, 50, 100, 2000000000);  // elapsed x param exceeds 32 bits
        for (int i = 0; i < 160 * 120; i++) {
            ASSERT_EQ(f.out[i], 0x00282828u) << dir << " @" << i;
        }
    }
}

// Blocks drawn band by band give the bytes of the serial draw (the scalar level has no row form
// of the edges): an odd size whose blocks leave remainders, mixed directions, still and moved
// blocks overlapping each other and the frame's edges.
TEST_F(BlockMove, BandsGiveTheBytesOfTheSerialDraw) {
    size(167, 125);  // blocks of 4 x 4, 7 columns and 5 rows left over
    for (int i = 0; i < SCENEFADE_BLOCKS; i++) scene_fade_store.block_dirs[i] = (uint8_t)((i * 7 + i / 40) % 8);
    auto draw = [&](int elapsed, int param) {
        Frames f(167, 125, 0, 0x00282828u);
        for (int y = 0; y < 125; y++)
            for (int x = 0; x < 167; x++) f.from[(size_t)y * 167 + x] = 0xFF000000u | (uint32_t)(2 * y) << 8 | (uint32_t)x;
        scenefade_block_move(f.out.data(), f.from.data(), f.live.data(), elapsed, 100, param);
        return f.out;
    };
    band_pool_start(4);
    const int best = forms_level();
    for (int elapsed : {0, 37, 50, 99})
        for (int param : {0, 5, 9, -13}) {
            forms_set_level(SIMD_SCALAR);
            ASSERT_FALSE(line_alpha_lanes_usable(1));
            band_pool_set_bands(1);
            const std::vector<uint32_t> serial = draw(elapsed, param);
            forms_set_level(best);
            if (!line_alpha_lanes_usable(1)) GTEST_SKIP() << "no row form of the edges at this level";
            for (int bands : {1, 2, 3, 7, 125}) {
                band_pool_set_bands(bands);
                EXPECT_EQ(draw(elapsed, param), serial) << "elapsed " << elapsed << " param " << param << " bands " << bands;
            }
        }
    forms_set_level(best);
    band_pool_set_bands(0);
    band_pool_stop();
}

// Motion: the store needs the render size at set-up.
class Motion : public SceneFade {
protected:
    void SetUp() override {
        SceneFade::SetUp();
        size(16, 8);
        scenefade_setup();
        scenefade_motion_init(nullptr);
    }
    uint32_t step(int elapsed, int duration, uint8_t live_byte) {
        Frames f(16, 8, 0, 0x01010101u * live_byte);
        f.out.assign(f.out.size(), 0xDEADBEEFu);
        scenefade_motion(f.out.data(), nullptr, f.live.data(), elapsed, duration, 0);
        for (int i = 1; i < 16 * 8; i++) {
            EXPECT_EQ(f.out[i], f.out[0]);
        }
        return f.out[0];
    }
};

TEST_F(Motion, RecordsTheFirstHalfAndPlaysItBackInReverse) {
    ASSERT_EQ(scene_fade_store.motion_usable, SCENEFADE_MOTION_FRAMES);
    for (int e = 0; e < 5; e++) {
        EXPECT_EQ(step(e, 10, (uint8_t)(10 * (e + 1))), 0x0A0A0A0Au * (e + 1));
    }
    EXPECT_EQ(scene_fade_store.motion_count, 5);
    EXPECT_EQ(step(5, 10, 100), 0x32323232u);  // newest stored frame, level 0
    EXPECT_EQ(step(7, 10, 100), 0x6D6D6D6Du);  // frame at 2 ms: 30 + floor(100 x 102 / 128)
    EXPECT_EQ(step(9, 10, 100), 0x67676767u);  // oldest: 100 + floor(10 x 51 / 128)
}

TEST_F(Motion, StoresAtMostSixtyFramesAndShowsTheRestLive) {
    for (int e = 0; e < 100; e++) {
        ASSERT_EQ(step(e, 200, (uint8_t)e), 0x01010101u * e);
    }
    EXPECT_EQ(scene_fade_store.motion_count, 60);
    EXPECT_EQ(step(100, 200, 0), 0x3B3B3B3Bu);  // frame 59, the newest, first
}

TEST_F(Motion, NothingStoredShowsLiveAndLogs) {
    const int before = log_count();
    EXPECT_EQ(step(0, 1, 77), 0x4D4D4D4Du);  // half 0: straight into an empty playback
    EXPECT_GT(log_count(), before);
}

TEST_F(Motion, SetupKeepsTheStoreForTheSameSizeAndRemakesItForAnother) {
    uint32_t* first = scene_fade_store.motion_store[0];
    scenefade_setup();
    EXPECT_EQ(scene_fade_store.motion_store[0], first);
    size(32, 8);
    scenefade_setup();
    EXPECT_EQ(scene_fade_store.motion_frame_pixels, 32 * 8);
    EXPECT_EQ(scene_fade_store.motion_usable, SCENEFADE_MOTION_FRAMES);
    size(16, 8);
    scenefade_setup();
}

// ---------------------------------------------------------------------------------------------
// The command and the mixer frame

void run_line(const char* line) {
    int t = 0;
    script_add_text(&t, line, 0);
    timeline_replay(1 << 30, script_pre_event, script_execute);
}

class SceneFadeMix : public MixerFixture {
protected:
    // One mixer frame at show time `at`; the output it leaves.
    uint32_t frame_at(int at) {
        show_time = at;
        mixer_frame(40);
        for (int i = 1; i < N; i++) {
            EXPECT_EQ(output_frame[i], output_frame[0]) << at;
        }
        return output_frame[0];
    }
};

TEST_F(SceneFadeMix, CommandFindsTheRowAndParsesItsArgument) {
    run_line("fx_scene_fade,1500,stripe_shift,ver");
    EXPECT_EQ(scene_fade_store.scene_fade_state, 1);
    EXPECT_EQ(scene_fade_store.scene_fade_index, 2);
    EXPECT_EQ(scene_fade_store.scene_fade_duration, 1500);
    EXPECT_EQ(scene_fade_store.scene_fade_param, 1);
    run_line("fx_scene_fade,700,block_move,12");
    EXPECT_EQ(scene_fade_store.scene_fade_index, 3);
    EXPECT_EQ(scene_fade_store.scene_fade_param, 12);
    scene_fade_store.scene_fade_state = 0;
    run_line("fx_scene_fade,700,melt,0");
    EXPECT_EQ(scene_fade_store.scene_fade_state, 0);
    EXPECT_EQ(scene_fade_store.scene_fade_index, 3);
}

TEST_F(SceneFadeMix, CrossRunsFromTheLastOutputToTheLiveOneAndEnds) {
    const uint32_t live = frame_at(1000);
    ASSERT_EQ(live, 0u);  // nothing loaded: the mix is black
    run_line("fx_scene_fade,100,cross,0");
    for (int i = 0; i < N; i++) output_frame[i] = 0x00C86432u;  // what was presented last
    EXPECT_EQ(frame_at(1000), 0x00C86432u);                       // elapsed 0: the snapshot
    EXPECT_EQ(scene_fade_store.scene_fade_state, 2);
    EXPECT_EQ(scene_fade_store.scene_fade_start, 1000);
    EXPECT_EQ(frame_at(1050), 0x00643219u);  // t 127 towards black
    EXPECT_EQ(scene_fade_store.scene_fade_state, 2);
    // a second request starts over from the partly faded output
    run_line("fx_scene_fade,100,cross,0");
    EXPECT_EQ(frame_at(1060), 0x00643219u);
    EXPECT_EQ(scene_fade_store.scene_fade_start, 1060);
    EXPECT_EQ(frame_at(1110), 0x0032190Cu);
    EXPECT_EQ(frame_at(1160), live);  // the duration has passed
    EXPECT_EQ(scene_fade_store.scene_fade_state, 0);
}

TEST_F(SceneFadeMix, ZeroDurationRunsTheInitAndShowsNoFade) {
    frame_at(0);
    run_line("fx_scene_fade,0,block_move,0");
    for (int i = 0; i < N; i++) output_frame[i] = 0x00FF8040u;
    EXPECT_EQ(frame_at(40), 0u);
    EXPECT_EQ(scene_fade_store.scene_fade_state, 0);
    EXPECT_EQ(scene_frame[0], 0xFFDF7038u);  // darkened and made opaque by the init
}

}  // namespace
