#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/band_pool.h"
#include "base/frame.h"
#include "posteffects/fx_geometry.h"
#include "posteffects/posteffects.h"
#include "tests/support/module_harness.h"

namespace {

constexpr uint32_t GUARD = 0xA5A5A5A5u;
constexpr size_t PAD = 64;  // guard pixels either side of every frame and its spare row

// Slot 1 with its own work frames and zoom map.
class FxZoom : public ::testing::Test {
protected:
    void TearDown() override {
        work_frames[1] = work_frames2[1] = nullptr;
        posteffect_stores[1].zoom_map = nullptr;
        band_pool_set_bands(0);
        band_pool_stop();
        restore_render_size();
    }
    static PosteffectState reset_state() {
        ModuleCall call;
        memset(&call, 0, sizeof call);
        call.slot = POSTEFFECT_INSTANCES;
        posteffects_reset(&call);
        return posteffect_working_state;
    }
    // The row applied once to the picture, in `bands` bands on a pool of four (1: on this thread
    // alone); the frame it leaves, after checking that nothing outside the frames was written.
    static std::vector<uint32_t> run(PosteffectApply apply, const PosteffectState& state,
                                     const std::vector<uint32_t>& picture, int bands) {
        if (bands > 1) {
            band_pool_start(4);
            band_pool_set_bands(bands);
        }
        const size_t pixels = picture.size();
        std::vector<uint32_t> a(pixels + 2 * PAD, GUARD), b(pixels + 2 * PAD, GUARD), c(pixels + 2 * PAD, GUARD);
        std::vector<uint32_t> map(pixels, 0);
        std::copy(picture.begin(), picture.end(), a.begin() + PAD);
        uint32_t* frame = a.data() + PAD;
        work_frames[1] = b.data() + PAD;
        work_frames2[1] = c.data() + PAD;
        posteffect_stores[1].zoom_map = map.data();
        PosteffectState s = state;
        ModuleCall call;
        memset(&call, 0, sizeof call);
        call.slot = 1;
        call.params = &s;
        call.frame = &frame;
        call.chain = -1;
        apply(&call);
        band_pool_set_bands(0);
        band_pool_stop();
        for (const auto* v : {&a, &b, &c})
            for (size_t i = 0; i < PAD; i++) {
                EXPECT_EQ((*v)[i], GUARD) << "before a frame, " << i;
                EXPECT_EQ((*v)[pixels + PAD + i], GUARD) << "after a frame, " << i;
            }
        return std::vector<uint32_t>(frame, frame + (size_t)render_width * render_height);
    }
};

// Every scaling and moving row on sizes no band count divides, the picture random: 2, 3, 7 and
// one-row bands on the pool give the bytes of one band on the calling thread. The cases reach the
// frame's edges: the largest margins, a doubled quarter at the far corner, crossfade bands wider
// than half the frame (their rows and columns meet) and wider than the frame, shifts by all but one.
TEST_F(FxZoom, RowsGiveTheSameBytesInAnyNumberOfBands) {
    using Set = std::function<void(PosteffectState&, int w, int h)>;
    const struct {
        const char* what;
        PosteffectApply apply;
        Set set;
    } rows[] = {
        {"zoom 9", fx_zoom_apply, [](PosteffectState& s, int, int) { s.zoom = 1, s.zoom_size = 9; }},
        {"zoom half", fx_zoom_apply, [](PosteffectState& s, int w, int) { s.zoom = 1, s.zoom_size = w / 2; }},
        {"zoom2x", fx_zoom2x_apply,
         [](PosteffectState& s, int w, int h) {
             s.zoom2x = s.zoom2x_target = 1, s.zoom2x_step = 8, s.zoom2x_pos_x = w / 3, s.zoom2x_pos_y = h / 2 + 1;
         }},
        {"zoom2x corner", fx_zoom2x_apply,
         [](PosteffectState& s, int w, int h) {
             s.zoom2x = s.zoom2x_target = 1, s.zoom2x_step = 8, s.zoom2x_pos_x = w - 1, s.zoom2x_pos_y = h - 1;
         }},
        {"zoom2x easing", fx_zoom2x_apply,
         [](PosteffectState& s, int w, int h) {
             s.zoom2x = s.zoom2x_target = 1, s.zoom2x_step = 2, s.zoom2x_pos_x = w / 2, s.zoom2x_pos_y = h / 4;
         }},
        {"zoom2x easing out", fx_zoom2x_apply,
         [](PosteffectState& s, int w, int h) { s.zoom2x_step = 7, s.zoom2x_pos_x = w - 3, s.zoom2x_pos_y = h - 2; }},
        {"tile 1", fx_tile_apply, [](PosteffectState& s, int, int) { s.tile = 1, s.tile_size = 1; }},
        {"tile 13", fx_tile_apply, [](PosteffectState& s, int, int) { s.tile = 1, s.tile_size = 13; }},
        {"tile over half", fx_tile_apply, [](PosteffectState& s, int, int h) { s.tile = 1, s.tile_size = h / 2 + 3; }},
        {"tile 255", fx_tile_apply, [](PosteffectState& s, int, int) { s.tile = 1, s.tile_size = 255; }},
        {"shift", fx_shift_apply, [](PosteffectState& s, int, int) { s.pos_x = 13, s.pos_y = 7; }},
        {"shift by all but one", fx_shift_apply, [](PosteffectState& s, int w, int h) { s.pos_x = w - 1, s.pos_y = h - 1; }},
        {"shift columns only", fx_shift_apply, [](PosteffectState& s, int, int) { s.pos_x = 5, s.pos_y = 0; }},
    };
    const int sizes[][2] = {{97, 71}, {331, 203}, {45, 37}};
    std::mt19937 rng(5);
    for (const auto& sz : sizes) {
        use_render_size(sz[0], sz[1]);
        const PosteffectState base = reset_state();
        std::vector<uint32_t> picture((size_t)sz[0] * (sz[1] + 1));
        for (uint32_t& p : picture) p = rng();
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.what) + " " + std::to_string(sz[0]) + "x" + std::to_string(sz[1]));
            PosteffectState s = base;
            row.set(s, sz[0], sz[1]);
            const std::vector<uint32_t> one = run(row.apply, s, picture, 1);
            // the row changed the picture: the bands are compared on real work
            EXPECT_NE(one, std::vector<uint32_t>(picture.begin(), picture.begin() + one.size()));
            for (int bands : {2, 3, 7, sz[1]}) EXPECT_EQ(run(row.apply, s, picture, bands), one) << bands << " bands";
        }
    }
}

// The zoom map of size a, built with the band pool as `bands` bands on four threads (1: this
// thread alone), inside guard entries.
std::vector<uint32_t> zoom_map_built(int a, int bands) {
    const size_t pixels = frame_pixels();
    std::vector<uint32_t> store(pixels + 2 * PAD, GUARD);
    posteffect_stores[1].zoom_map = store.data() + PAD;
    if (bands > 1) {
        band_pool_start(4);
        band_pool_set_bands(bands);
    }
    fx_zoom_build_map(1, a);
    band_pool_set_bands(0);
    band_pool_stop();
    posteffect_stores[1].zoom_map = nullptr;
    for (size_t i = 0; i < PAD; i++) {
        EXPECT_EQ(store[i], GUARD) << "before the map, " << i;
        EXPECT_EQ(store[pixels + PAD + i], GUARD) << "after the map, " << i;
    }
    return std::vector<uint32_t>(store.begin() + PAD, store.end() - PAD);
}

// Whole maps worked out by hand: 8 x 6 at size 2 steps half a pixel across and down from (2, 1);
// at size 1 three quarters across from column 1 and five sixths down from row 0;
// 20 x 5 is wider than 8 : 3, so at sizes 9 and 10 the top margin (6 and 7 rows) puts every row
// past the picture and each holds its last row. In one band and in bands of odd heights.
TEST_F(FxZoom, MapsHoldTheirOffsetsInAnyNumberOfBands) {
    auto rows = [](std::initializer_list<std::vector<uint32_t>> r) {
        std::vector<uint32_t> m;
        for (const auto& row : r) m.insert(m.end(), row.begin(), row.end());
        return m;
    };
    const std::vector<uint32_t> r1 = {40, 40, 44, 44, 48, 48, 52, 52}, r2 = {72, 72, 76, 76, 80, 80, 84, 84},
                                r3 = {104, 104, 108, 108, 112, 112, 116, 116};
    const std::vector<uint32_t> q0 = {4, 4, 8, 12, 16, 16, 20, 24}, q1 = {36, 36, 40, 44, 48, 48, 52, 56},
                                q2 = {68, 68, 72, 76, 80, 80, 84, 88}, q3 = {100, 100, 104, 108, 112, 112, 116, 120},
                                q4 = {132, 132, 136, 140, 144, 144, 148, 152};
    std::vector<uint32_t> wide9(20, 360);
    for (int x = 0; x <= 10; x++) wide9[x] = 356;
    const struct {
        int w, h, a;
        std::vector<uint32_t> want;
    } cases[] = {
        {8, 6, 2, rows({r1, r1, r2, r2, r3, r3})},
        {8, 6, 1, rows({q0, q0, q1, q2, q3, q4})},
        {20, 5, 9, rows({wide9, wide9, wide9, wide9, wide9})},
        {20, 5, 10, std::vector<uint32_t>(100, 360)},
    };
    for (const auto& c : cases) {
        use_render_size(c.w, c.h);
        const std::vector<uint32_t> one = zoom_map_built(c.a, 1);
        EXPECT_EQ(one, c.want) << c.w << "x" << c.h << " size " << c.a;
        for (int bands : {2, 3, c.h}) EXPECT_EQ(zoom_map_built(c.a, bands), one) << c.w << "x" << c.h << ", " << bands << " bands";
    }
    // odd sizes: every size from the smallest margin to the largest, against one band
    for (const auto& sz : {std::pair{97, 71}, std::pair{45, 37}}) {
        use_render_size(sz.first, sz.second);
        for (int a : {1, 17, sz.first / 2 - 1, sz.first / 2}) {
            const std::vector<uint32_t> one = zoom_map_built(a, 1);
            for (int bands : {3, 7, sz.second}) EXPECT_EQ(zoom_map_built(a, bands), one) << sz.first << " size " << a << ", " << bands << " bands";
        }
    }
}

// Crossfade bands that reach the middle: every row goes through the left-right crossfade first,
// then every column through the top-bottom one, each in its order. A 3 x 3 frame at band 2 (step
// 0x7F8000), in one and in three bands; the values are worked out by hand.
TEST_F(FxZoom, TileBandsThatMeetCrossfadeInTheirOrder) {
    use_render_size(3, 3);
    PosteffectState s = reset_state();
    s.tile = 1, s.tile_size = 2;
    // blue channel only: green and red 0, alpha kept
    const std::vector<uint32_t> picture = {0x11000000u | 0,   0x22000000u | 200, 0x33000000u | 100,
                                           0x44000000u | 40,  0x55000000u | 80,  0x66000000u | 120,
                                           0x77000000u | 255, 0x88000000u | 0,   0x99000000u | 60,
                                           0, 0, 0};
    // Columns, row by row (x 255/256 is (0xFF0000 v) >> 24): i 0 (b 0) sets the right pixel to
    // the left one x 255/256 and the left one to that x 255/256; i 1 (b = k = 0x7F8000) is the
    // middle pixel with itself, x 255/256 twice. [0 200 100] -> [0 198 0], [40 80 120] ->
    // [38 78 39], [255 0 60] -> [253 0 254]. Then the rows alike, column by column: row 0 takes
    // row 2 x 255/256, row 2 that x 255/256, row 1 itself x 255/256 twice.
    const uint32_t expected[9] = {0x11000000u | 252, 0x22000000u | 0,  0x33000000u | 253,
                                  0x44000000u | 36,  0x55000000u | 76, 0x66000000u | 37,
                                  0x77000000u | 251, 0x88000000u | 0,  0x99000000u | 252};
    for (int bands : {1, 3}) {
        const std::vector<uint32_t> out = run(fx_tile_apply, s, picture, bands);
        for (int i = 0; i < 9; i++) EXPECT_EQ(out[i], expected[i]) << bands << " bands, pixel " << i;
    }
}

}  // namespace
