#include "posteffects/fx_warps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/band_pool.h"
#include "base/frame.h"
#include "gfx/pixel_ops.h"
#include "mixer/input_state.h"
#include "posteffects/posteffects.h"
#include "tests/forms/form_check.h"
#include "tests/support/module_harness.h"
#include "tests/support/temp_dir.h"

namespace {

// The module set up at one render size in a scratch data folder, with the call's work frames.
class FxWarps : public ::testing::Test {
protected:
    TempDir dir;
    std::vector<uint32_t> picture, work, work2;
    uint32_t* frame = nullptr;
    PosteffectState state;
    void TearDown() override {
        for (int i = 0; i < POSTEFFECT_INSTANCES; i++) work_frames[i] = work_frames2[i] = nullptr;
        input_state.mouse_x = input_state.mouse_y = 0;
        restore_render_size();
    }
    // Pixel (x, y) of the picture is pixel(x, y); the work frames hold a marker.
    void start(int w, int h, uint32_t (*pixel)(int, int)) {
        use_render_size(w, h);
        ModuleCall call;
        memset(&call, 0, sizeof call);
        posteffects_entry(MODULE_MSG_LOAD, &call);
        call.slot = POSTEFFECT_INSTANCES;
        posteffects_reset(&call);
        state = posteffect_working_state;
        picture = frame_buffer(0);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) picture[(size_t)y * w + x] = pixel(x, y);
        work = frame_buffer(0xDEADBEEF);
        work2 = frame_buffer(0xDEADBEEF);
        work_frames[1] = work.data();
        work_frames2[1] = work2.data();
        frame = picture.data();
    }
    void run(PosteffectApply apply) {
        ModuleCall call;
        memset(&call, 0, sizeof call);
        call.slot = 1;
        call.params = &state;
        call.frame = &frame;
        call.chain = -1;
        apply(&call);
    }
    uint32_t at(int x, int y) const { return frame[(size_t)y * render_width + x]; }
};

// Pixels that name where they came from; the alpha byte tells them from black.
uint32_t xy_pixel(int x, int y) { return (uint32_t)(x | (y << 12)) | 0xFF000000u; }
uint32_t xy(int x, int y) { return xy_pixel(x, y); }

TEST_F(FxWarps, LensAtTheTopLeftCornerMagnifiesOnlyTheCornersQuarterWindow) {
    start(480, 420, xy_pixel);  // the 440 x 440 window needs as many pixels in each work frame
    const std::vector<uint32_t> before = picture;
    state.lens_twirl = 1;
    input_state.mouse_x = input_state.mouse_y = 0;
    run(fx_lens_twirl_apply);
    EXPECT_EQ(frame, picture.data());  // drawn back in place
    // the window's centre is (0, 0); the init's lens map has strength 0.25
    const struct {
        int x, y;
        uint32_t expected;
    } cases[] = {
        {0, 0, xy(0, 0)},     {1, 0, xy(0, 0)},     {80, 80, xy(48, 48)},
        {30, 100, xy(17, 59)}, {150, 10, xy(102, 6)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(at(c.x, c.y), c.expected) << c.x << "," << c.y;
    }
    int changed_outside = 0;
    for (int y = 0; y < 420; y++)
        for (int x = 0; x < 480; x++)
            if ((x >= 220 || y >= 220) && at(x, y) != before[(size_t)y * 480 + x]) changed_outside++;
    EXPECT_EQ(changed_outside, 0);
    EXPECT_EQ(lens_built_level[1], 64);  // level 64 is what init recorded: no rebuild
}

TEST_F(FxWarps, TwirlReadsBlackOutsideTheFrameAndLevel128LeavesTheWindow) {
    start(480, 420, xy_pixel);
    state.lens_twirl = 1;
    state.lens_twirl_kind = 1;
    run(fx_lens_twirl_apply);
    // strength 0.5 turns the centre by -2 radians: (10, 0) and (3, 4) come from above the frame
    EXPECT_EQ(at(10, 0), 0u);
    EXPECT_EQ(at(3, 4), 0u);
    EXPECT_EQ(at(0, 150), xy(30, 146));
    EXPECT_EQ(at(300, 300), xy(300, 300));

    // level 128 is strength 0: this instance rebuilds, the others keep what they built
    start(480, 420, xy_pixel);
    state.lens_twirl = 1;
    state.lens_twirl_kind = 1;
    twirl_level = 128;
    input_state.mouse_x = 240;
    input_state.mouse_y = 210;
    const std::vector<uint32_t> before = picture;
    run(fx_lens_twirl_apply);
    EXPECT_EQ(picture, before);
    EXPECT_EQ(twirl_built_level[1], 128);
    EXPECT_EQ(twirl_built_level[0], 64);
    twirl_level = 64;
}

TEST_F(FxWarps, LensLevelRebuildsAndAMouseOffTheFrameIsHeldAtItsEdge) {
    start(480, 420, xy_pixel);
    state.lens_twirl = 1;
    lens_level = 200;
    input_state.mouse_x = 240;
    input_state.mouse_y = 210;
    run(fx_lens_twirl_apply);
    EXPECT_EQ(lens_built_level[1], 200);
    EXPECT_EQ(at(300, 250), xy(256, 221));
    EXPECT_EQ(at(100, 100), xy(172, 157));
    lens_level = 64;

    // far outside: the window is placed as for the nearest frame pixel, (0, 419)
    start(480, 420, xy_pixel);
    state.lens_twirl = 1;
    input_state.mouse_x = -5000;
    input_state.mouse_y = 99999;
    run(fx_lens_twirl_apply);
    const std::vector<uint32_t> far = picture;
    start(480, 420, xy_pixel);
    state.lens_twirl = 1;
    input_state.mouse_x = 0;
    input_state.mouse_y = 419;
    run(fx_lens_twirl_apply);
    EXPECT_EQ(picture, far);
    EXPECT_NE(at(80, 339), xy(80, 339));
}

TEST_F(FxWarps, LensSkipsARenderSizeTooSmallForItsWindow) {
    start(64, 48, xy_pixel);
    const std::vector<uint32_t> before = picture;
    state.lens_twirl = 1;
    run(fx_lens_twirl_apply);
    EXPECT_EQ(picture, before);
    EXPECT_EQ(work[0], 0xDEADBEEFu);
}

// X is 255 from column 8 on and 0 before it, Y is 0: the pair sends everything to row 0.
void make_step_pair(int w, int h) {
    std::vector<uint8_t> xm((size_t)w * h), ym((size_t)w * h, 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) xm[(size_t)y * w + x] = x >= 8 ? 255 : 0;
    alloc_mem(&offset_maps[0].table, frame_bytes());
    posteffect_offset_pair_build(&offset_maps[0], xm.data(), ym.data(), w, h);
    offset_map_count = 1;
}

TEST_F(FxWarps, OffsetDisplacesByTheLevelWithAndWithoutAntialias) {
    const struct {
        int level;
        int antialias;
        int x, y;
        uint32_t expected;
    } cases[] = {
        // 255 takes the pair's full table, whose inside is always the 17-sample mean: at (7, 5)
        // six samples lie in columns 8 and 9, X = 15 x 1530 / 4335 = 5
        {255, 0, 7, 5, xy(5, 0)},
        {255, 1, 7, 5, xy(5, 0)},
        {255, 0, 11, 5, xy(15, 0)},
        // 254 without the mean: target (0, 0), x = 7 + trunc(-7 x 254 / 255) = 1, y = 5 - 4 = 1
        {254, 0, 7, 5, xy(1, 1)},
        // with it: target (5, 0), x = 7 + trunc(-2 x 254 / 255) = 6
        {254, 1, 7, 5, xy(6, 1)},
        // a border pixel never takes the mean: (1, 5) targets (0, 0), x = 1 + trunc(-254 / 255)
        {254, 1, 1, 5, xy(1, 1)},
        // 128: (0, 5) targets (0, 0), y = 5 + trunc(-5 x 128 / 255) = 3
        {128, 1, 0, 5, xy(0, 3)},
        // (10, 11) targets (15, 0): x = 10 + trunc(5 x 128 / 255) = 12, y = 11 - 5 = 6
        {128, 0, 10, 11, xy(12, 6)},
    };
    for (const auto& c : cases) {
        start(16, 12, xy_pixel);
        make_step_pair(16, 12);
        state.offset = 1;
        state.offset_level = c.level;
        state.offset_antialias = (uint8_t)c.antialias;
        run(fx_offset_apply);
        EXPECT_EQ(frame, work.data()) << c.level;  // exchanged
        EXPECT_EQ(at(c.x, c.y), c.expected) << c.level << " aa " << c.antialias << " at " << c.x << "," << c.y;
        if (c.level < 255) {
            EXPECT_EQ(state.offset_built_level, c.level);
            EXPECT_EQ(state.offset_built_map, 0);
        }
    }
}

// The map built in bands of rows on the pool is the map built in one pass, border rows included,
// and both are, pixel by pixel, x + trunc((tx - x) level / 255) of the pixel's target (and the same
// for y), the means taken sixteen pixels a step; the pair's own table is the targets at level 255.
using MapBuilder = void (*)(int32_t* map, int width, int height, float strength);

// A map built with the band pool as `bands` bands on four threads (1: this thread alone), inside
// guard entries that no band may write.
std::vector<int32_t> built_map(MapBuilder build, int w, int h, float strength, int bands) {
    constexpr int32_t GUARD = -12345;
    constexpr size_t PAD = 32;
    std::vector<int32_t> store((size_t)w * h + 2 * PAD, GUARD);
    if (bands > 1) {
        band_pool_start(4);
        band_pool_set_bands(bands);
    }
    build(store.data() + PAD, w, h, strength);
    band_pool_set_bands(0);
    band_pool_stop();
    for (size_t i = 0; i < PAD; i++) {
        EXPECT_EQ(store[i], GUARD) << "before the map, " << i;
        EXPECT_EQ(store[store.size() - 1 - i], GUARD) << "after the map, " << i;
    }
    return std::vector<int32_t>(store.begin() + PAD, store.end() - PAD);
}

// Small windows, square and not, worked out from the lens and twirl formulas on their own: the
// bulge pulls every entry inside the circle toward the centre, the twirl turns the middle and
// leaves the rim; entries that fall outside the 440 x 440 window are held at 0. In one band and
// in bands that cut the rows unevenly.
TEST(FxWarpsMaps, LensAndTwirlMapsOfSmallWindowsHoldTheirEntries) {
    const struct {
        const char* what;
        MapBuilder build;
        int w, h;
        float strength;
        std::vector<int32_t> want;
    } cases[] = {
        {"lens 9 x 9 at 1", fx_lens_build_map, 9, 9, 1.0f,
         {0,  1,  12, 22, 22, 22, 14, 7,  8,  9,  30, 31, 31, 31, 31, 31, 32, 17, 28, 39, 40,
          40, 40, 40, 40, 41, 34, 38, 39, 40, 40, 40, 40, 40, 41, 42, 38, 39, 40, 40, 40, 40,
          40, 41, 42, 38, 39, 40, 40, 40, 40, 40, 41, 42, 46, 39, 40, 40, 40, 40, 40, 41, 52,
          63, 48, 49, 49, 49, 49, 49, 50, 71, 72, 73, 66, 58, 58, 58, 68, 79, 80}},
        {"twirl 9 x 9 at 0.5", fx_twirl_build_map, 9, 9, 0.5f,
         {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 20, 21, 22, 13, 14, 16, 17, 18, 28, 29,
          30, 31, 22, 23, 24, 26, 27, 37, 38, 39, 40, 31, 32, 33, 35, 36, 38, 39, 40, 40, 40,
          41, 42, 44, 45, 47, 48, 49, 40, 41, 42, 43, 53, 54, 56, 57, 58, 49, 50, 51, 52, 62,
          63, 64, 66, 67, 58, 59, 60, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80}},
        {"lens 11 x 7 at 0.5", fx_lens_build_map, 11, 7, 0.5f,
         {12, 13, 26, 26, 27, 27, 27, 28, 28, 19, 20, 23, 25, 26, 38, 38, 38, 38, 38, 28,
          29, 31, 35, 36, 37, 38, 38, 38, 38, 38, 39, 40, 41, 35, 36, 37, 38, 38, 38, 38,
          38, 39, 40, 41, 35, 36, 37, 38, 38, 38, 38, 38, 39, 40, 41, 45, 47, 48, 38, 38,
          38, 38, 38, 50, 51, 53, 56, 57, 48, 48, 49, 49, 49, 50, 50, 63, 64}},
        {"twirl 11 x 7 at 1", fx_twirl_build_map, 11, 7, 1.0f,
         {0,  0,  0,  0,  2,  0,  0,  0,  0,  0,  10, 11, 1,  12, 23, 34, 35, 13, 0,  0,
          0,  21, 22, 12, 23, 35, 58, 59, 35, 14, 0,  8,  32, 11, 23, 35, 47, 60, 50, 48,
          15, 6,  19, 21, 44, 34, 35, 48, 49, 38, 37, 16, 18, 30, 54, 55, 35, 36, 48, 38,
          38, 38, 28, 40, 41, 65, 66, 45, 47, 48, 49, 38, 39, 40, 41, 53, 76}},
    };
    for (const auto& c : cases)
        for (int bands : {1, 2, 3, 7}) EXPECT_EQ(built_map(c.build, c.w, c.h, c.strength, bands), c.want) << c.what << ", " << bands << " bands";
}

// The window's own size and odd ones, at the strengths the levels reach: bands of the pool give
// the map of one band entry for entry.
TEST(FxWarpsMaps, LensAndTwirlMapsInBandsAreTheMapsOfOneBand) {
    const struct {
        const char* what;
        MapBuilder build;
        float strength;
    } kinds[] = {
        {"lens 0", fx_lens_build_map, 0.0f},          {"lens 64", fx_lens_build_map, 64 * (1.0f / 255.0f)},
        {"lens 255", fx_lens_build_map, 1.0f},        {"twirl 0", fx_twirl_build_map, 1.0f},
        {"twirl 200", fx_twirl_build_map, 1.0f - 200 * 0.0078125f}, {"twirl 255", fx_twirl_build_map, 1.0f - 255 * 0.0078125f},
    };
    const int sizes[][2] = {{POSTEFFECT_LENS_SIZE, POSTEFFECT_LENS_SIZE}, {37, 23}, {31, 31}};
    for (const auto& k : kinds)
        for (const auto& sz : sizes) {
            const std::vector<int32_t> one = built_map(k.build, sz[0], sz[1], k.strength, 1);
            for (int bands : {2, 3, 7, sz[1]})
                EXPECT_EQ(built_map(k.build, sz[0], sz[1], k.strength, bands), one)
                    << k.what << " " << sz[0] << "x" << sz[1] << ", " << bands << " bands";
        }
}

// Only the cells inside a row's span are drawn: every map of the kind, at every level tried, leaves
// each cell outside it where it is. The spans of a few rows are written out.
TEST(FxWarpsMaps, LensAndTwirlMapsMoveNoCellOutsideTheirRowsSpans) {
    const struct {
        int kind;
        float strength;
    } maps[] = {
        {0, 0.0f}, {0, 64 * (1.0f / 255.0f)}, {0, 200 * (1.0f / 255.0f)}, {0, 1.0f},
        {1, 1.0f}, {1, 1.0f - 64 * 0.0078125f}, {1, 1.0f - 200 * 0.0078125f}, {1, 1.0f - 255 * 0.0078125f},
    };
    const int S = POSTEFFECT_LENS_SIZE;
    for (const auto& m : maps) {
        const std::vector<int32_t> map = built_map(m.kind ? fx_twirl_build_map : fx_lens_build_map, S, S, m.strength, 1);
        int moved = 0, outside = 0;
        for (int r = 0; r < S; r++) {
            int lo, hi;
            fx_lens_twirl_spans(m.kind, r, &lo, &hi);
            for (int j = 0; j < S; j++) {
                const bool in = j >= lo && j < hi, same = map[(size_t)r * S + j] == r * S + j;
                moved += !same;
                if (!in && !same) outside++;
            }
        }
        EXPECT_EQ(outside, 0) << "kind " << m.kind << " strength " << m.strength;
        if (m.strength > 0 && m.strength < 1) {
            EXPECT_GT(moved, S * S / 2) << "kind " << m.kind;
        }
    }
    const struct {
        int kind, row, lo, hi;
    } spans[] = {
        {0, 0, 200, 241}, {0, 220, 0, 440}, {0, 439, 191, 250}, {1, 0, 220, 221},
        {1, 220, 0, 440}, {1, 439, 200, 241}, {2, 10, 0, 0}, {0, -1, 0, 0}, {1, 440, 0, 0},
    };
    for (const auto& c : spans) {
        int lo = -1, hi = -1;
        fx_lens_twirl_spans(c.kind, c.row, &lo, &hi);
        EXPECT_EQ(lo, c.lo) << c.kind << " row " << c.row;
        EXPECT_EQ(hi, c.hi) << c.kind << " row " << c.row;
    }
}

// The window's every cell drawn from the map, the way the window works on its own: copied out of
// the frame with black off it, each cell taken from its map entry, copied back where it lies on the
// frame. Windows inside, at the edges and corners, both kinds at two levels, on a frame of odd size.
TEST_F(FxWarps, LensAndTwirlGiveTheFrameOfTheWholeWindowsGather) {
    const int w = 483, h = 421, S = POSTEFFECT_LENS_SIZE;
    const struct {
        int kind, level, mx, my;
    } cases[] = {
        {0, 64, 241, 200}, {0, 64, 0, 0},     {0, 200, 482, 420}, {0, 200, 250, 3},
        {1, 64, 241, 210}, {1, 64, 3, 300},   {1, 200, 470, 5},   {1, 200, 100, 420},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " level " << c.level << " at " << c.mx << "," << c.my);
        start(w, h, [](int x, int y) { return (uint32_t)((x * 2654435761u) ^ (y * 40503u)); });
        (c.kind ? twirl_level : lens_level) = c.level;
        state.lens_twirl = 1;
        state.lens_twirl_kind = (uint8_t)c.kind;
        input_state.mouse_x = c.mx;
        input_state.mouse_y = c.my;
        const std::vector<uint32_t> before = picture;
        run(fx_lens_twirl_apply);
        lens_level = twirl_level = 64;
        const int32_t* map = c.kind ? posteffect_stores[1].twirl_map : posteffect_stores[1].lens_map;
        const int x0 = c.mx - S / 2, y0 = c.my - S / 2;
        // window cell (r, j) on the frame: its pixel's index, or -1 off it
        const auto on_frame = [&](int r, int j) {
            const int y = y0 + r, x = x0 + j;
            return y >= 0 && y < h && x >= 0 && x < w ? (long)y * w + x : -1L;
        };
        std::vector<uint32_t> window((size_t)S * S, 0), want = before;
        for (int r = 0; r < S; r++)
            for (int j = 0; j < S; j++)
                if (on_frame(r, j) >= 0) window[(size_t)r * S + j] = before[on_frame(r, j)];
        for (int r = 0; r < S; r++)
            for (int j = 0; j < S; j++)
                if (on_frame(r, j) >= 0) want[on_frame(r, j)] = window[map[(size_t)r * S + j]];
        ASSERT_NE(want, before);
        int diffs = 0;
        for (int i = 0; i < w * h; i++)
            if (frame[i] != want[i]) {
                if (diffs++ < 3) ADD_FAILURE() << "differs at " << i % w << "," << i / w << " got " << frame[i] << " want " << want[i] << " before " << before[i];
            }
        EXPECT_EQ(diffs, 0);
    }
}

TEST_F(FxWarps, OffsetMapBuiltInBandsIsTheOneBuiltWhole) {
    for (const int w : {97, 20, 19, 6}) {
        const int h = 61;
        start(w, h, xy_pixel);
        std::mt19937 rng(5);
        std::vector<uint8_t> xm((size_t)w * h), ym((size_t)w * h);
        for (size_t i = 0; i < xm.size(); i++) xm[i] = (uint8_t)rng(), ym[i] = (uint8_t)rng();
        alloc_mem(&offset_maps[0].table, frame_bytes());
        posteffect_offset_pair_build(&offset_maps[0], xm.data(), ym.data(), w, h);
        offset_map_count = 1;
        auto reference = [&](int level, bool mean) {
            std::vector<uint32_t> map((size_t)w * h);
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) {
                    long long tx, ty;
                    offset_pair_target(xm.data(), ym.data(), w, h, x, y, mean, &tx, &ty);
                    const long long px = x + (tx - x) * level / 255, py = y + (ty - y) * level / 255;
                    map[(size_t)y * w + x] = (uint32_t)(4 * (px + (long long)w * py));
                }
            return map;
        };
        const std::vector<uint32_t> full = reference(255, true);
        ASSERT_EQ(std::vector<uint32_t>((uint32_t*)offset_maps[0].table, (uint32_t*)offset_maps[0].table + (size_t)w * h), full) << w;
        for (int aa : {0, 1})
            for (int level : {1, 128, 254}) {
                std::vector<uint32_t> whole((size_t)w * h, 0), bands((size_t)w * h, 1);
                band_pool_start(1);
                fx_offset_build_map(0, whole.data(), level, aa);
                band_pool_start(4);
                fx_offset_build_map(0, bands.data(), level, aa);
                band_pool_stop();
                ASSERT_EQ(bands, whole) << "aa " << aa << " level " << level;
                ASSERT_EQ(whole, reference(level, aa != 0)) << w << " aa " << aa << " level " << level;
                EXPECT_NE(whole[(size_t)30 * w + w / 2], 0u);
            }
        free_mem(&offset_maps[0].table);
    }
}

// LENS/TWIRL (its window copied in and drawn back in two passes) and OFFSET (its gather) cut into
// bands on the pool give the frame of one thread: windows at the corners and edges and inside, and
// offset levels through a built map and the pair's own table, on a frame of odd sizes.
TEST_F(FxWarps, LensTwirlOffsetAndRemapInBandsGiveTheBytesOfOneThread) {
    const int w = 483, h = 421;
    std::mt19937 rng(8);
    std::vector<uint8_t> xm((size_t)w * h), ym((size_t)w * h);
    for (size_t i = 0; i < xm.size(); i++) xm[i] = (uint8_t)rng(), ym[i] = (uint8_t)rng();
    struct Case {
        const char* what;
        int kind, mx, my, offset_level, remap = 0;
    };
    const Case cases[] = {
        {"lens top left", 0, 0, 0, 0},       {"lens inside", 0, 241, 200, 0},   {"lens bottom right", 0, 482, 420, 0},
        {"twirl left edge", 1, 3, 300, 0},   {"twirl top right", 1, 470, 5, 0}, {"offset 128", 0, 0, 0, 128},
        {"offset 255", 0, 0, 0, 255},        {"remap inside", 0, 100, 333, 0, 1}, {"remap top right", 0, 482, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> want, original;
        for (int bands : {0, 2, 3, 7}) {
            start(w, h, [](int x, int y) { return (uint32_t)((x * 2654435761u) ^ (y * 40503u)); });
            alloc_mem(&offset_maps[0].table, frame_bytes());
            posteffect_offset_pair_build(&offset_maps[0], xm.data(), ym.data(), w, h);
            offset_map_count = 1;
            input_state.mouse_x = c.mx;
            input_state.mouse_y = c.my;
            if (c.remap) {
                state.sphere_remap = 1;
            } else if (c.offset_level) {
                state.offset = 1;
                state.offset_level = c.offset_level;
            } else {
                state.lens_twirl = 1;
                state.lens_twirl_kind = (uint8_t)c.kind;
            }
            original = picture;
            if (bands) {
                band_pool_start(4);
                band_pool_set_bands(bands);
            }
            run(c.remap ? posteffects_sphere_remap : c.offset_level ? fx_offset_apply : fx_lens_twirl_apply);
            band_pool_set_bands(0);
            band_pool_stop();
            const std::vector<uint32_t> got(frame, frame + (size_t)w * h);
            free_mem(&offset_maps[0].table);
            if (!bands)
                want = got;
            else
                ASSERT_EQ(got, want) << "bands " << bands;
        }
        EXPECT_NE(want, std::vector<uint32_t>(original.begin(), original.begin() + (size_t)w * h));
    }
}

TEST_F(FxWarps, OffsetWithAPairIndexThatIsNotLoadedDoesNothing) {
    for (int m : {-1, 1, 40}) {
        start(16, 12, xy_pixel);
        make_step_pair(16, 12);
        state.offset = 1;
        state.offset_level = 100;
        state.offset_map = m;
        run(fx_offset_apply);
        EXPECT_EQ(frame, picture.data()) << m;
        EXPECT_EQ(at(9, 5), xy(9, 5)) << m;
    }
}

// Blue 8x, green 8y: brightness rises toward the bottom right and the pixel names its place.
uint32_t ramp_pixel(int x, int y) { return (uint32_t)((x * 8) | ((y * 8) << 8)); }
uint32_t ramp(int x, int y) { return ramp_pixel(x, y); }

TEST_F(FxWarps, SpherePushesBrightOrDarkAreasAlongTheRays) {
    const struct {
        int size, type;
        int x, y;
        uint32_t expected;
    } cases[] = {
        {200, 0, 12, 8, ramp(12, 8)},  // the centre
        {200, 0, 0, 0, ramp(0, 0)},     {200, 0, 13, 8, ramp(13, 7)}, {200, 0, 20, 12, ramp(19, 11)},
        {200, 0, 23, 15, ramp(21, 13)}, {200, 0, 17, 2, ramp(16, 2)},
        {120, 1, 0, 0, ramp(6, 4)},     {120, 1, 5, 3, ramp(7, 5)},   {120, 1, 20, 12, ramp(17, 10)},
        {120, 1, 3, 14, ramp(6, 11)},   {120, 1, 17, 2, ramp(15, 4)},
    };
    for (const auto& c : cases) {
        start(24, 16, ramp_pixel);
        state.sphere3d = 1;
        state.sphere3d_size = c.size;
        state.sphere3d_type = (uint8_t)c.type;
        run(fx_3dsphere_apply);
        EXPECT_EQ(frame, work.data());
        EXPECT_EQ(at(c.x, c.y), c.expected) << c.size << " " << c.type << " at " << c.x << "," << c.y;
    }
}

TEST_F(FxWarps, SphereOfTheLightTypeLeavesABlackFrameBlackEvenBeyondItsRays) {
    // at 1280 x 720 the corners lie beyond radius 511: their searches end on nothing
    start(1280, 720, [](int, int) { return 0u; });
    state.sphere3d = 1;
    state.sphere3d_size = 255;
    run(fx_3dsphere_apply);
    size_t nonblack = 0;
    for (size_t i = 0; i < frame_pixels(); i++) nonblack += frame[i] != 0;
    EXPECT_EQ(nonblack, 0u);
}

TEST_F(FxWarps, SphereFormsGiveTheReferenceBytesOnRandomFrames) {
    // odd sizes, one wide enough that pixels lie beyond the search reach of 1024; alone and with
    // the rays and the pixels in bands on the pool
    const struct {
        int w, h;
    } sizes[] = {{37, 23}, {301, 199}, {2101, 31}};
    const int GUARD = 19;
    std::mt19937 rng(77);
    for (const auto& sz : sizes) {
        start(sz.w, sz.h, xy_pixel);
        const size_t n = frame_pixels();
        for (int size : {1, 2, 77, 200, 255})
            for (int type : {0, 1}) {
                std::vector<uint32_t> source(n);
                for (uint32_t& p : source) p = rng();
                // a dark patch and a bright one: searches that end early and late
                for (size_t i = 0; i < n / 5; i++) source[i] &= 0xFF0F0F0Fu;
                for (size_t i = n / 2; i < n / 2 + n / 7; i++) source[i] |= 0x00F0F0F0u;
                std::vector<uint32_t> expected;
                for (int threads : {1, 4})
                for (int form = -1; form <= plat_cpu()->level; form++) {
                    if (form == -1) band_pool_start(threads);
                    std::vector<uint32_t> in(source), out(n + 2 * GUARD, 0xA5A5A5A5u);
                    uint32_t* f = in.data();
                    work_frames[1] = out.data() + GUARD;
                    if (form < 0) {
                        fx_warps_scalar::fx_3dsphere_kernel(&f, 1, size, type);
                    } else {
                        LevelScope scope(form);
                        fx_3dsphere_kernel(&f, 1, size, type);
                    }
                    ASSERT_EQ(f, out.data() + GUARD);
                    ASSERT_EQ(work_frames[1], in.data());
                    for (int g = 0; g < GUARD; g++) {
                        ASSERT_EQ(out[g], 0xA5A5A5A5u);
                        ASSERT_EQ(out[n + GUARD + g], 0xA5A5A5A5u);
                    }
                    EXPECT_EQ(in, source) << "the source is only read";
                    std::vector<uint32_t> got(out.begin() + GUARD, out.begin() + GUARD + (ptrdiff_t)n);
                    if (form < 0)
                        expected = got;
                    else
                        EXPECT_EQ(got, expected) << sz.w << "x" << sz.h << " size " << size << " type " << type
                                                 << " form " << form << " threads " << threads;
                }
            }
    }
    band_pool_stop();
}

TEST_F(FxWarps, SphereSixteenLaneFormGivesTheReferenceBytes) {
    // the 16-lane form and the eight-lane one under it, chosen by the pixel form; odd widths leave
    // a short last block in every row, and 1301 x 741 has pixels beyond the longest rays; alone
    // and with the ray groups and the rows in bands on the pool
    const struct {
        int w, h;
    } sizes[] = {{45, 29}, {333, 211}, {1301, 741}};
    const int GUARD = 23;
    std::mt19937 rng(4711);
    for (const auto& sz : sizes) {
        start(sz.w, sz.h, xy_pixel);
        const size_t n = frame_pixels();
        for (int size : {1, 3, 128, 254, 255})
            for (int type : {0, 1}) {
                std::vector<uint32_t> source(n);
                for (uint32_t& p : source) p = rng();
                // smooth patches as well as noise: long and short searches side by side
                for (size_t i = n / 3; i < n / 2; i++) source[i] = (uint32_t)(i / 97 % 256) * 0x00010101u;
                for (size_t i = 0; i < n / 9; i++) source[i] &= 0xFF1F1F1Fu;
                std::vector<uint32_t> expected;
                for (int threads : {1, 4})
                for (int level = -1; level <= plat_cpu()->level; level++) {
                    if (level == -1) band_pool_start(threads);
                    std::vector<uint32_t> in(source), out(n + 2 * GUARD, 0x5A5A5A5Au);
                    uint32_t* f = in.data();
                    work_frames[1] = out.data() + GUARD;
                    if (level < 0) {
                        fx_warps_scalar::fx_3dsphere_kernel(&f, 1, size, type);
                    } else {
                        LevelScope scope(level);
                        fx_3dsphere_kernel(&f, 1, size, type);
                    }
                    ASSERT_EQ(f, out.data() + GUARD);
                    for (int g = 0; g < GUARD; g++) {
                        ASSERT_EQ(out[g], 0x5A5A5A5Au);
                        ASSERT_EQ(out[n + GUARD + g], 0x5A5A5A5Au);
                    }
                    EXPECT_EQ(in, source) << "the source is only read";
                    std::vector<uint32_t> got(out.begin() + GUARD, out.begin() + GUARD + (ptrdiff_t)n);
                    if (level < 0)
                        expected = got;
                    else
                        EXPECT_EQ(got, expected) << sz.w << "x" << sz.h << " size " << size << " type " << type
                                                 << " level " << simd_level_name(level) << " threads " << threads;
                }
            }
    }
    band_pool_stop();
}

TEST_F(FxWarps, SphereRemapWrapsThePictureOnABallAtTheMouse) {
    const struct {
        int mx, my, x, y;
        uint32_t expected;
    } cases[] = {
        {32, 24, 32, 24, xy(32, 24)}, {32, 24, 40, 30, xy(39, 27)}, {32, 24, 20, 10, xy(18, 14)},
        {32, 24, 33, 20, xy(32, 21)},
        // outside the ball (radius 24) the picture stays
        {32, 24, 10, 40, xy(10, 40)}, {32, 24, 60, 5, xy(60, 5)},
        {0, 47, 10, 40, xy(41, 19)},   {0, 47, 5, 45, xy(36, 22)}, {0, 47, 40, 30, xy(40, 30)},
        // a mouse off the frame is held at its edge: (-300, 900) reads as (0, 47)
        {-300, 900, 10, 40, xy(41, 19)},
    };
    for (const auto& c : cases) {
        start(64, 48, xy_pixel);
        input_state.mouse_x = c.mx;
        input_state.mouse_y = c.my;
        state.sphere_remap = 1;
        run(posteffects_sphere_remap);
        EXPECT_EQ(frame, work.data());
        EXPECT_EQ(at(c.x, c.y), c.expected) << c.mx << "," << c.my << " at " << c.x << "," << c.y;
    }
}

TEST_F(FxWarps, TheChainRunsTheRemapAfterTheRows) {
    start(64, 48, xy_pixel);
    input_state.mouse_x = 32;
    input_state.mouse_y = 24;
    state.sphere_remap = 1;
    ModuleCall call;
    memset(&call, 0, sizeof call);
    call.slot = 1;
    call.params = &state;
    call.frame = &frame;
    call.chain = -1;
    posteffects_entry(MODULE_MSG_FRAME, &call);
    EXPECT_EQ(at(40, 30), xy(39, 27));
}

}  // namespace
