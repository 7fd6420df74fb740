#include "posteffects/fx_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/band_pool.h"
#include "base/frame.h"
#include "gfx/pixel_ops.h"
#include "gfx/scale.h"
#include "posteffects/posteffects.h"
#include "tests/support/module_harness.h"

namespace {

constexpr uint32_t GUARD = 0xDEADBEEFu;
constexpr int PAD = 37;  // guard pixels before and after every frame

// Pixel (x, y) of the known frames: blue x, green y, red 0, alpha 0x40.
constexpr uint32_t P(int x, int y) { return 0x40000000u | (uint32_t)y << 8 | (uint32_t)x; }

// A frame of the render size with its spare row, between two guard bands.
struct GuardedFrame {
    std::vector<uint32_t> buffer;
    explicit GuardedFrame(uint32_t fill = 0)
        : buffer((size_t)render_width * (render_height + 1) + 2 * PAD, fill) {
        for (int i = 0; i < PAD; i++) buffer[i] = buffer[buffer.size() - 1 - i] = GUARD;
    }
    uint32_t* data() { return buffer.data() + PAD; }
    uint32_t& at(int x, int y) { return data()[(size_t)y * render_width + x]; }
    bool guards_intact() const {
        for (int i = 0; i < PAD; i++)
            if (buffer[i] != GUARD || buffer[buffer.size() - 1 - i] != GUARD) return false;
        return true;
    }
};

// Slot 1's frame, work frames and zoom map, the state at its reset values and a call for them.
class FxGeometry : public ::testing::Test {
protected:
    std::vector<uint32_t> frame_store, work_store, work2_store, map_store;
    uint32_t* frame = nullptr;
    uint32_t* home[3] = {};  // the three buffers, to tell where the result went
    PosteffectState s = {};
    uint32_t* saved_temp = nullptr;

    void use(int w, int h, const std::function<uint32_t(int, int)>& pixel = P) {
        use_render_size(w, h);
        frame_store = frame_buffer(0);
        work_store = frame_buffer(0x01010101u);
        work2_store = frame_buffer(0x02020202u);
        map_store.assign(frame_pixels(), 0);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) frame_store[(size_t)y * w + x] = pixel(x, y);
        frame = frame_store.data();
        work_frames[1] = work_store.data();
        work_frames2[1] = work2_store.data();
        posteffect_stores[1].zoom_map = map_store.data();
        home[0] = frame_store.data(), home[1] = work_store.data(), home[2] = work2_store.data();
        ModuleCall call;
        memset(&call, 0, sizeof call);
        call.slot = POSTEFFECT_INSTANCES;
        posteffects_reset(&call);
        s = posteffect_working_state;
        coltab_formula_fresh();
    }
    void SetUp() override { saved_temp = temp_frame; }
    void TearDown() override {
        work_frames[1] = work_frames2[1] = nullptr;
        posteffect_stores[1].zoom_map = nullptr;
        temp_frame = saved_temp;
        restore_render_size();
    }
    void apply(PosteffectApply fn) {
        ModuleCall call;
        memset(&call, 0, sizeof call);
        call.slot = 1;
        call.params = &s;
        call.frame = &frame;
        call.chain = -1;
        fn(&call);
    }
    uint32_t at(int x, int y) const { return frame[(size_t)y * render_width + x]; }
    // 0 the frame itself, 1 the former work frame, 2 the former second work frame
    int where() const {
        for (int i = 0; i < 3; i++)
            if (frame == home[i]) return i;
        return -1;
    }
};

struct Probe {
    int x, y;
    uint32_t expected;
};

struct RowCase {
    const char* name;
    int w, h;
    PosteffectApply apply;
    std::function<void(PosteffectState&)> set;
    int result_in;  // where() after the row
    std::vector<Probe> probes;
};

uint32_t L_COLOUR = 0x407F00FEu;  // red 127, green 0, blue 254
uint32_t R_COLOUR = 0x507FFE00u;  // red 127, green 254, blue 0

// Every row of the family on small known frames: the pixels a few places show afterwards, and
// which buffer holds the result.
TEST_F(FxGeometry, EveryRowsPixels) {
    const RowCase cases[] = {
        {"flip hor", 8, 4, fx_flip_apply, [](auto& s) { s.flip_hor = 1; }, 0,
         {{0, 0, P(7, 0)}, {3, 2, P(4, 2)}, {4, 2, P(3, 2)}, {7, 3, P(0, 3)}}},
        {"flip ver", 8, 4, fx_flip_apply, [](auto& s) { s.flip_ver = 1; }, 0,
         {{0, 0, P(0, 3)}, {5, 1, P(5, 2)}, {6, 3, P(6, 0)}}},
        {"flip both: a half turn", 8, 4, fx_flip_apply, [](auto& s) { s.flip_hor = s.flip_ver = 1; }, 0,
         {{0, 0, P(7, 3)}, {2, 1, P(5, 2)}, {7, 3, P(0, 0)}}},
        {"flip both on an odd frame", 7, 3, fx_flip_apply, [](auto& s) { s.flip_hor = s.flip_ver = 1; }, 0,
         {{0, 0, P(6, 2)}, {3, 1, P(3, 1)}, {6, 2, P(0, 0)}}},
        {"mirror hor", 8, 4, fx_mirror_apply, [](auto& s) { s.mirror_hor = 1; }, 0,
         {{0, 0, P(0, 0)}, {3, 0, P(3, 0)}, {4, 0, P(3, 0)}, {7, 2, P(0, 2)}}},
        {"mirror hor, odd width keeps the middle", 7, 2, fx_mirror_apply, [](auto& s) { s.mirror_hor = 1; }, 0,
         {{3, 1, P(3, 1)}, {4, 1, P(2, 1)}, {6, 0, P(0, 0)}}},
        {"mirror ver", 8, 4, fx_mirror_apply, [](auto& s) { s.mirror_ver = 1; }, 0,
         {{1, 1, P(1, 1)}, {1, 2, P(1, 1)}, {1, 3, P(1, 0)}}},
        {"mirror both: the mirrored top half copied down", 8, 4, fx_mirror_apply,
         [](auto& s) { s.mirror_hor = s.mirror_ver = 1; }, 0,
         {{7, 3, P(0, 0)}, {4, 2, P(3, 1)}, {2, 1, P(2, 1)}, {5, 0, P(2, 0)}, {0, 3, P(0, 0)}}},
        {"mirror both, odd sizes keep the middle row", 7, 3, fx_mirror_apply,
         [](auto& s) { s.mirror_hor = s.mirror_ver = 1; }, 0,
         {{4, 1, P(2, 1)}, {3, 1, P(3, 1)}, {6, 2, P(0, 0)}, {3, 2, P(3, 0)}, {5, 0, P(1, 0)}}},
        {"rotate clockwise", 8, 4, fx_rotate_90_apply, [](auto& s) { s.rotate_90 = 1; }, 1,
         {{5, 0, P(2, 0)}, {2, 0, P(2, 3)}, {5, 3, P(5, 0)}, {3, 1, P(3, 2)}, {0, 0, 0}, {1, 3, 0}, {6, 1, 0}, {7, 2, 0}}},
        {"rotate counter-clockwise", 8, 4, fx_rotate_90_apply, [](auto& s) { s.rotate_90 = s.rotate_90_dir = 1; }, 1,
         {{2, 3, P(2, 0)}, {2, 0, P(5, 0)}, {5, 0, P(5, 3)}, {5, 3, P(2, 3)}, {3, 1, P(4, 1)}, {0, 2, 0}, {7, 0, 0}}},
        {"rotate, odd margins", 7, 4, fx_rotate_90_apply, [](auto& s) { s.rotate_90 = 1; }, 1,
         {{4, 0, P(1, 0)}, {1, 0, P(1, 3)}, {0, 1, 0}, {5, 2, 0}, {6, 3, 0}}},
        {"rotate, a square not a multiple of four", 9, 5, fx_rotate_90_apply, [](auto& s) { s.rotate_90 = 1; }, 1,
         {{6, 0, P(2, 0)}, {2, 0, P(2, 4)}, {6, 4, P(6, 0)}, {4, 2, P(4, 2)}, {2, 4, P(6, 4)}, {1, 1, 0}, {7, 1, 0}}},
        {"shift", 8, 4, fx_shift_apply, [](auto& s) { s.pos_x = 2, s.pos_y = 1; }, 1,
         {{0, 0, P(6, 1)}, {2, 3, P(0, 0)}, {7, 2, P(5, 3)}}},
        {"shift by -1 and 9", 8, 4, fx_shift_apply, [](auto& s) { s.pos_x = -1, s.pos_y = 9; }, 1,
         {{0, 0, P(1, 1)}, {7, 3, P(0, 0)}}},
        {"zoom 2", 8, 4, fx_zoom_apply, [](auto& s) { s.zoom_size = 2; }, 1,
         {{0, 0, P(2, 1)}, {1, 1, P(2, 1)}, {3, 1, P(3, 1)}, {2, 2, P(3, 2)}, {7, 3, P(5, 2)}}},
        // the top margin of three quarters of the side margin reaches row 6 of 4: held on the last row
        {"zoom on a very wide frame", 16, 4, fx_zoom_apply, [](auto& s) { s.zoom_size = 8; }, 1,
         {{0, 0, P(8, 3)}, {15, 3, P(8, 3)}}},
        {"zoom beyond half the width", 8, 4, fx_zoom_apply, [](auto& s) { s.zoom_size = 300; }, 1,
         {{0, 0, P(4, 3)}, {7, 3, P(4, 3)}}},
        {"zoom 0 with no generator", 8, 4, fx_zoom_apply, [](auto& s) { s.zoom_size = 0; }, 0, {{0, 0, P(0, 0)}}},
        {"zoom2x doubled", 8, 4, fx_zoom2x_apply,
         [](auto& s) { s.zoom2x = s.zoom2x_target = 1, s.zoom2x_step = 7, s.zoom2x_pos_x = 4, s.zoom2x_pos_y = 2; }, 1,
         {{0, 0, P(2, 1)}, {1, 1, P(2, 1)}, {3, 2, P(3, 2)}, {7, 3, P(5, 2)}}},
        {"zoom2x with the mouse outside the frame", 8, 4, fx_zoom2x_apply,
         [](auto& s) { s.zoom2x = s.zoom2x_target = 1, s.zoom2x_step = 8, s.zoom2x_pos_x = 1000, s.zoom2x_pos_y = -50; },
         1, {{0, 0, P(3, 0)}, {7, 3, P(6, 1)}}},
        {"zoom2x easing", 8, 4, fx_zoom2x_apply,
         [](auto& s) { s.zoom2x = s.zoom2x_target = 1, s.zoom2x_step = 3, s.zoom2x_pos_x = 4, s.zoom2x_pos_y = 2; }, 1,
         {{0, 0, P(1, 0)}, {4, 2, P(4, 2)}, {7, 3, P(7, 3)}}},
        {"zoom2x eased with the mouse far right", 8, 4, fx_zoom2x_apply,
         [](auto& s) { s.zoom2x_target = 0, s.zoom2x_step = 5, s.zoom2x_pos_x = 5000, s.zoom2x_pos_y = 5000; }, 1,
         {{0, 0, P(1, 0)}, {7, 3, P(7, 3)}}},
        {"zoom2x off and eased out", 8, 4, fx_zoom2x_apply, [](auto& s) { s.zoom2x_step = 1; }, 0, {{0, 0, P(0, 0)}}},
        // n = 1: both border columns take about 255/256 of the left one, both border rows of the bottom one
        {"tile 1", 8, 4, fx_tile_apply, [](auto& s) { s.tile = 1, s.tile_size = 1; }, 0,
         {{0, 0, 0x40FC6D05u}, {0, 3, 0x40FB6C04u}, {3, 0, 0x407F6F37u}, {3, 3, 0x407E6E36u}, {3, 1, 0x40803038u},
          {7, 1, 0x40FE2F07u}, {0, 1, 0x40FD2E06u}}},
        {"tile 0", 8, 4, fx_tile_apply, [](auto& s) { s.tile = 1, s.tile_size = 0, s.tile_size_gen = 0; }, 0,
         {{0, 0, 0x40FF1008u}}},
    };
    // the tile cases: blue 16x + 8, green 32y + 16, red 255 in column 0 and 128 elsewhere
    auto tile_pixel = [](int x, int y) {
        return 0x40000000u | (uint32_t)(x ? 128 : 255) << 16 | (uint32_t)(32 * y + 16) << 8 | (uint32_t)(16 * x + 8);
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        const bool tile = std::string(c.name).rfind("tile", 0) == 0;
        use(c.w, c.h, tile ? std::function<uint32_t(int, int)>(tile_pixel) : std::function<uint32_t(int, int)>(P));
        c.set(s);
        apply(c.apply);
        EXPECT_EQ(where(), c.result_in);
        for (const Probe& p : c.probes) {
            EXPECT_EQ(at(p.x, p.y), p.expected) << p.x << "," << p.y;
        }
    }
}

TEST_F(FxGeometry, MirrorSmoothBlendsThroughTheTable) {
    // 260 wide: the band is columns 2..257, the margin columns 258 and 259 mirror 0 and 1
    use(260, 2, [](int x, int) { return x < 130 ? L_COLOUR : R_COLOUR; });
    s.mirror_hor_cross = 1;
    apply(fx_mirror_smooth_apply);
    EXPECT_EQ(where(), 0);
    const Probe row[] = {
        {0, 1, L_COLOUR}, {2, 1, L_COLOUR}, {102, 1, 0x407F649Au},
        // column 58 was written at k 56 before column 202 reads it at k 200; alpha stays the pixel's own
        {58, 0, 0x407F38C6u}, {202, 0, 0x507F629Bu}, {258, 1, L_COLOUR}, {259, 0, L_COLOUR},
    };
    for (const Probe& p : row) {
        EXPECT_EQ(at(p.x, p.y), p.expected) << p.x;
    }

    use(3, 258, [](int, int y) { return y < 129 ? L_COLOUR : R_COLOUR; });
    s.mirror_ver_cross = 1;
    apply(fx_mirror_smooth_apply);
    const Probe column[] = {
        // rows 101 and 156 are blended at i 100 and again, from that result, at i 155
        {0, 0, L_COLOUR}, {1, 1, L_COLOUR}, {2, 101, 0x407F6399u}, {0, 156, 0x407F6399u},
        {1, 201, 0x407F35C7u}, {1, 56, 0x407F35C7u}, {2, 256, L_COLOUR}, {0, 257, L_COLOUR},
    };
    for (const Probe& p : column) {
        EXPECT_EQ(at(p.x, p.y), p.expected) << p.y;
    }

    // an odd height: the band's first row pairs with the row past it, its middle row with itself
    use(3, 259, [](int, int y) { return y < 130 ? L_COLOUR : R_COLOUR; });
    s.mirror_ver_cross = 1;
    apply(fx_mirror_smooth_apply);
    const Probe odd[] = {
        {2, 100, 0x407F619Bu}, {0, 158, 0x407F619Bu}, {1, 129, L_COLOUR},
        // row 130 is blended at i 129 from row 128, which i 127 wrote
        {1, 130, 0x407F7D7Fu}, {1, 200, 0x407F37C5u}, {2, 256, L_COLOUR}, {0, 258, L_COLOUR},
    };
    for (const Probe& p : odd) {
        EXPECT_EQ(at(p.x, p.y), p.expected) << p.y;
    }

    // too small for the 256-pixel band: nothing moves
    use(256, 255);
    s.mirror_hor_cross = s.mirror_ver_cross = 1;
    apply(fx_mirror_smooth_apply);
    EXPECT_EQ(at(0, 0), P(0, 0));
    EXPECT_EQ(at(255, 254), P(255, 254));
}

TEST_F(FxGeometry, RotateLeavesTheMarginsBlackOrDoesNothing) {
    use(1280, 720, [](int x, int y) { return 0xFF000000u | (uint32_t)(x + y + 1); });
    s.rotate_90 = 1;
    apply(fx_rotate_90_apply);
    ASSERT_EQ(where(), 1);
    for (int y : {0, 359, 719}) {
        EXPECT_EQ(at(0, y), 0u);
        EXPECT_EQ(at(279, y), 0u);
        EXPECT_NE(at(280, y), 0u);
        EXPECT_NE(at(999, y), 0u);
        EXPECT_EQ(at(1000, y), 0u);
        EXPECT_EQ(at(1279, y), 0u);
    }

    // fitted: the turned square is stretched over the frame in place, so nothing is black
    use(16, 8, [](int, int) { return 0x80808080u; });
    gfx_build_bilinear_weights();
    s.rotate_90 = s.rotate_90_fit = 1;
    apply(fx_rotate_90_apply);
    EXPECT_EQ(where(), 0);
    EXPECT_NE(at(0, 0) & 0xFFFFFF, 0u);
    EXPECT_NE(at(15, 7) & 0xFFFFFF, 0u);

    // taller than wide: no centred square
    use(4, 8);
    apply(fx_rotate_90_apply);
    EXPECT_EQ(where(), 0);
    EXPECT_EQ(at(3, 7), P(3, 7));
}

TEST_F(FxGeometry, ShiftWritesThePositionBackReduced) {
    use(8, 4);
    s.pos_x = -1;
    s.pos_y = -9;
    apply(fx_shift_apply);
    EXPECT_EQ(s.pos_x, 7);
    EXPECT_EQ(s.pos_y, 3);
    // the row runs only for a position off 0
    s.pos_x = s.pos_y = 0;
    EXPECT_EQ(posteffect_row_active(33, &s), 0);
}

TEST_F(FxGeometry, ZoomRebuildsItsMapOnlyForANewSize) {
    use(8, 4);
    s.zoom_size = 2;
    apply(fx_zoom_apply);
    EXPECT_EQ(s.zoom_built_size, 2);
    EXPECT_EQ(map_store[0], 4u * (8 * 1 + 2));
    EXPECT_EQ(map_store[8 * 3 + 7], 4u * (8 * 2 + 5));
    // a map marked as built is used as it is: all of the zoomed frame's pixel (1, 1)
    map_store.assign(map_store.size(), 4u * 9);
    apply(fx_zoom_apply);
    EXPECT_EQ(at(0, 0), P(2, 1));
    EXPECT_EQ(at(7, 3), P(2, 1));
    // a generator runs the row with a stored size of 0; a modulated size of 0 does nothing
    s.zoom_size = 0;
    s.zoom_size_gen = 1;
    EXPECT_EQ(posteffect_row_active(10, &s), 1);
    const uint32_t* before = frame;
    apply(fx_zoom_apply);
    EXPECT_EQ(frame, before);
}

TEST_F(FxGeometry, Zoom2xEasesInAndOutOverEightFrames) {
    use(8, 4);
    s.zoom2x = s.zoom2x_target = 1;
    s.zoom2x_pos_x = s.zoom2x_pos_y = 0;
    // every run starts from a fresh picture, as every chain run does
    auto fresh = [this] {
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 8; x++) frame[y * 8 + x] = P(x, y);
    };
    for (int run = 1; run <= 8; run++) {
        fresh();
        apply(fx_zoom2x_apply);
        EXPECT_EQ(s.zoom2x_step, run);
    }
    // the doubled top-left quarter
    EXPECT_EQ(at(0, 0), P(0, 0));
    EXPECT_EQ(at(7, 3), P(3, 1));
    EXPECT_EQ(at(2, 1), P(1, 0));
    s.zoom2x = s.zoom2x_target = 0;
    for (int run = 1; run <= 7; run++) {
        uint32_t* before = frame;
        fresh();
        apply(fx_zoom2x_apply);
        EXPECT_EQ(s.zoom2x_step, 8 - run);
        EXPECT_NE(frame, before) << run;  // the eased rectangle, exchanged in
    }
    EXPECT_EQ(posteffect_row_active(9, &s), 1);
    uint32_t* before = frame;
    apply(fx_zoom2x_apply);
    EXPECT_EQ(s.zoom2x_step, 0);
    EXPECT_EQ(frame, before);
    EXPECT_EQ(posteffect_row_active(9, &s), 0);
}

TEST_F(FxGeometry, FillBorderFromTheMirrorImagesInside) {
    auto yx = [](int x, int y) { return (uint32_t)(16 * y + x); };
    struct Case {
        int w, h, n;
        std::vector<uint32_t> expected;  // rows top first
    } cases[] = {
        {5, 4, 1,
         {0x11, 0x11, 0x12, 0x13, 0x13,  //
          0x11, 0x11, 0x12, 0x13, 0x13,  //
          0x21, 0x21, 0x22, 0x23, 0x23,  //
          0x21, 0x21, 0x22, 0x23, 0x23}},
        // rows 0 and 4 take rows 3 and 1 before those are refilled themselves
        {6, 5, 2,
         {0x33, 0x32, 0x32, 0x33, 0x33, 0x32,  //
          0x23, 0x22, 0x22, 0x23, 0x23, 0x22,  //
          0x23, 0x22, 0x22, 0x23, 0x23, 0x22,  //
          0x23, 0x22, 0x22, 0x23, 0x23, 0x22,  //
          0x13, 0x12, 0x12, 0x13, 0x13, 0x12}},
        // three borders high: every border row copies an inner row, also in bands
        {6, 7, 2,
         {0x33, 0x32, 0x32, 0x33, 0x33, 0x32,  //
          0x23, 0x22, 0x22, 0x23, 0x23, 0x22,  //
          0x23, 0x22, 0x22, 0x23, 0x23, 0x22,  //
          0x33, 0x32, 0x32, 0x33, 0x33, 0x32,  //
          0x43, 0x42, 0x42, 0x43, 0x43, 0x42,  //
          0x43, 0x42, 0x42, 0x43, 0x43, 0x42,  //
          0x33, 0x32, 0x32, 0x33, 0x33, 0x32}},
        // n 0 and a border deeper than half the frame leave it
        {3, 2, 0, {0x00, 0x01, 0x02, 0x10, 0x11, 0x12}},
        {3, 2, 2, {0x00, 0x01, 0x02, 0x10, 0x11, 0x12}},
    };
    for (const Case& c : cases)
        for (int threads : {1, 4}) {
            SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " n " << c.n << " threads " << threads);
            use_render_size(c.w, c.h);
            GuardedFrame f;
            for (int y = 0; y < c.h; y++)
                for (int x = 0; x < c.w; x++) f.at(x, y) = yx(x, y);
            // a band a row
            if (threads > 1) band_pool_start(threads), band_pool_set_bands(c.h);
            fx_fill_border(f.data(), c.n);
            band_pool_set_bands(0);
            band_pool_stop();
            std::vector<uint32_t> got(f.data(), f.data() + c.w * c.h);
            EXPECT_EQ(got, c.expected);
            EXPECT_TRUE(f.guards_intact());
        }
}

TEST_F(FxGeometry, RowShiftZeroMovesOneChannel) {
    use_render_size(8, 1);
    const struct {
        int d;
        uint8_t expected[8];
    } cases[] = {
        {0, {1, 2, 3, 4, 5, 6, 7, 8}},  {2, {3, 4, 5, 6, 7, 8, 0, 0}}, {6, {0, 0, 1, 2, 3, 4, 5, 6}},
        {-2, {0, 0, 1, 2, 3, 4, 5, 6}}, {4, {0, 0, 0, 0, 1, 2, 3, 4}}, {8, {1, 2, 3, 4, 5, 6, 7, 8}},
        {-20, {0, 0, 0, 0, 1, 2, 3, 4}}, {11, {4, 5, 6, 7, 8, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        uint8_t src[32], dst[32];
        for (int i = 0; i < 32; i++) src[i] = (uint8_t)(i % 4 == 1 ? i / 4 + 1 : 0xEE);
        memset(dst, 0x77, sizeof dst);
        row_shift_zero(src + 1, dst + 1, c.d);
        for (int x = 0; x < 8; x++) {
            EXPECT_EQ(dst[4 * x + 1], c.expected[x]) << "d " << c.d << " x " << x;
            // the other channels are not touched
            EXPECT_EQ(dst[4 * x], 0x77);
            EXPECT_EQ(dst[4 * x + 2], 0x77);
            EXPECT_EQ(dst[4 * x + 3], 0x77);
        }
    }
}

// The blend back towards the frame as it came, kept in the slot's second work frame; never in
// the shared temporary frame.
TEST_F(FxGeometry, CrossfadeBlendsTheSavedCopyBack) {
    const struct {
        const char* name;
        PosteffectApply apply;
        std::function<void(PosteffectState&)> set;
        uint32_t at_0_0, at_7_0;
        uint32_t copy_0_0;  // pixel 0 of the second work frame afterwards: the saved copy, or untouched
    } cases[] = {
        {"flip, no fade", fx_flip_apply, [](auto& s) { s.flip_hor = 1, s.fade_position = 64; }, P(7, 0), P(0, 0), 0x02020202u},
        {"flip switching off", fx_flip_apply, [](auto& s) { s.flip_hor = 1, s.fade_dir[3] = 1, s.fade_position = 64; },
         P(5, 0), P(1, 0), P(0, 0)},
        {"flip switching on", fx_flip_apply, [](auto& s) { s.flip_hor = 1, s.fade_dir[3] = 2, s.fade_position = 64; },
         P(1, 0), P(5, 0), P(0, 0)},
        {"flip switching on, at the end", fx_flip_apply,
         [](auto& s) { s.flip_hor = 1, s.fade_dir[3] = 2, s.fade_position = 255; }, P(7, 0), P(0, 0), P(0, 0)},
        // the entry of the vertical flip does not blend the horizontal one
        {"flip both, only the vertical fading", fx_flip_apply,
         [](auto& s) { s.flip_hor = s.flip_ver = 1, s.fade_dir[4] = 1, s.fade_position = 256; }, P(7, 0), P(0, 0), P(7, 0)},
        {"mirror switching off", fx_mirror_apply,
         [](auto& s) { s.mirror_hor = 1, s.fade_dir[5] = 1, s.fade_position = 128; }, P(0, 0), P(3, 0), P(0, 0)},
        {"mirror switching on, the other entry", fx_mirror_apply,
         [](auto& s) { s.mirror_hor = 1, s.fade_dir[6] = 2, s.fade_position = 128; }, P(0, 0), P(0, 0), 0x02020202u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        use(8, 4);
        std::vector<uint32_t> temp = frame_buffer(0x5A5A5A5Au);
        temp_frame = temp.data();
        c.set(s);
        apply(c.apply);
        EXPECT_EQ(where(), 0);
        EXPECT_EQ(at(0, 0), c.at_0_0);
        EXPECT_EQ(at(7, 0), c.at_7_0);
        for (uint32_t p : temp) {
            ASSERT_EQ(p, 0x5A5A5A5Au);
        }
        EXPECT_EQ(work2_store[0], c.copy_0_0);
    }
}

// The SSE2 kernels against their scalar references on odd sizes, guard bands around every frame.
TEST_F(FxGeometry, WideKernelsMatchTheScalarOnes) {
    std::mt19937 rng(7);
    const int sizes[][2] = {{1, 1}, {3, 2}, {7, 5}, {13, 7}, {37, 29}, {31, 31}, {45, 18}, {64, 48}, {101, 3}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1]);
        use_render_size(size[0], size[1]);
        GuardedFrame src;
        for (size_t i = 0; i < frame_pixels(); i++) src.data()[i] = rng();
        auto same = [](GuardedFrame& a, GuardedFrame& b) {
            EXPECT_TRUE(a.guards_intact());
            EXPECT_TRUE(b.guards_intact());
            EXPECT_EQ(a.buffer, b.buffer);
        };
        {
            GuardedFrame a = src, b = src;
            fx_flip_rows(a.data());
            fx_geometry_scalar::fx_flip_rows(b.data());
            same(a, b);
        }
        {
            GuardedFrame a = src, b = src;
            fx_mirror_rows(a.data());
            fx_geometry_scalar::fx_mirror_rows(b.data());
            same(a, b);
        }
        if (size[0] >= size[1])
            for (int dir = 0; dir < 2; dir++) {
                GuardedFrame a(0x33u), b(0x33u);
                fx_rotate_square(a.data(), src.data(), dir);
                fx_geometry_scalar::fx_rotate_square(b.data(), src.data(), dir);
                same(a, b);
            }
        const int wx = render_width - 1 - ((render_width - 1) >> 1), wy = render_height - 1 - ((render_height - 1) >> 1);
        for (const auto& at : {std::pair{0, 0}, std::pair{wx, wy}, std::pair{wx / 2, wy}}) {
            GuardedFrame a(0x44u), b(0x44u);
            fx_zoom2x_double(a.data(), src.data(), at.first, at.second);
            fx_geometry_scalar::fx_zoom2x_double(b.data(), src.data(), at.first, at.second);
            same(a, b);
        }
        std::vector<uint32_t> map(frame_pixels());
        posteffect_stores[1].zoom_map = map.data();
        for (int a : {1, 2, render_width / 5, render_width / 2 - 1, render_width / 2}) {
            if (a < 1) continue;
            fx_zoom_build_map(1, a);
            GuardedFrame x(0x55u), y(0x55u);
            fx_zoom_gather(x.data(), src.data(), map.data());
            pixel_ops_scalar::mmx_gather(reinterpret_cast<const uint8_t*>(src.data()), y.data(), map.data());
            same(x, y);
        }
        posteffect_stores[1].zoom_map = nullptr;
        // the eased rectangle against mmx_gather through the rectangle's own map
        const int w = render_width, h = render_height;
        const int rect[][4] = {{0, 0, w - 1, h - 1}, {w / 8, h / 8, w - 1 - w / 9, h - 1 - h / 7}, {w / 3, 0, w - 1, h / 2}};
        for (const auto& r : rect) {
            const int64_t fx = ((int64_t)(r[2] - r[0] + 1) << 16) / w, fy = ((int64_t)(r[3] - r[1] + 1) << 16) / h;
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++)
                    map[(size_t)y * w + x] = (uint32_t)(4 * (w * ((((int64_t)r[1] << 16) + y * fy) >> 16) +
                                                             ((((int64_t)r[0] << 16) + x * fx) >> 16)));
            GuardedFrame x(0x66u), y(0x66u), in = src;
            uint32_t* target = in.data();
            work_frames[1] = x.data();
            fx_zoom_rect(&target, 1, r[0], r[1], r[2], r[3]);
            EXPECT_EQ(target, x.data());
            work_frames[1] = nullptr;
            pixel_ops_scalar::mmx_gather(reinterpret_cast<const uint8_t*>(src.data()), y.data(), map.data());
            same(x, y);
        }
    }
}

// The banded rows on sizes no band count divides: one band on the calling thread and 2, 3, 7 and
// a band a row on the pool give the same bytes in the same buffer, with nothing written outside
// the frames. The half turn and the flips that fade are also checked against the frame reversed
// whole and the rows reversed and blended back whole.
TEST_F(FxGeometry, RowsGiveTheSameBytesInAnyNumberOfBands) {
    using Set = void (*)(PosteffectState&);
    const struct {
        const char* what;
        PosteffectApply apply;
        Set set;
    } rows[] = {
        {"flip hor", fx_flip_apply, [](PosteffectState& s) { s.flip_hor = 1; }},
        {"flip ver", fx_flip_apply, [](PosteffectState& s) { s.flip_ver = 1; }},
        {"flip both", fx_flip_apply, [](PosteffectState& s) { s.flip_hor = s.flip_ver = 1; }},
        {"flip hor fading on", fx_flip_apply, [](PosteffectState& s) { s.flip_hor = 1, s.fade_dir[3] = 2, s.fade_position = 100; }},
        {"flip both, the vertical fading off", fx_flip_apply,
         [](PosteffectState& s) { s.flip_hor = s.flip_ver = 1, s.fade_dir[4] = 1, s.fade_position = 77; }},
        {"mirror hor fading off", fx_mirror_apply, [](PosteffectState& s) { s.mirror_hor = 1, s.fade_dir[5] = 1, s.fade_position = 30; }},
        {"mirror both", fx_mirror_apply, [](PosteffectState& s) { s.mirror_hor = s.mirror_ver = 1; }},
        {"mirror ver fading on", fx_mirror_apply, [](PosteffectState& s) { s.mirror_ver = 1, s.fade_dir[6] = 2, s.fade_position = 201; }},
        {"mirror smooth hor", fx_mirror_smooth_apply, [](PosteffectState& s) { s.mirror_hor_cross = 1; }},
        {"mirror smooth both fading", fx_mirror_smooth_apply,
         [](PosteffectState& s) { s.mirror_hor_cross = s.mirror_ver_cross = 1, s.fade_dir[7] = 2, s.fade_dir[8] = 1, s.fade_position = 90; }},
        {"rotate clockwise", fx_rotate_90_apply, [](PosteffectState& s) { s.rotate_90 = 1; }},
        {"rotate counter-clockwise", fx_rotate_90_apply, [](PosteffectState& s) { s.rotate_90 = s.rotate_90_dir = 1; }},
        {"rotate fitted", fx_rotate_90_apply, [](PosteffectState& s) { s.rotate_90 = s.rotate_90_fit = 1; }},
    };
    // heights odd and even, squares not a multiple of four; the smooth mirror's band needs 257 x 256
    const int sizes[][2] = {{45, 37}, {331, 203}, {263, 259}, {262, 258}, {9, 6}};
    gfx_build_bilinear_weights();
    std::mt19937 rng(5);
    for (const auto& sz : sizes)
        for (const auto& row : rows) {
            SCOPED_TRACE(testing::Message() << row.what << " " << sz[0] << "x" << sz[1]);
            const int w = sz[0], h = sz[1];
            std::vector<uint32_t> picture((size_t)w * h);
            for (uint32_t& p : picture) p = rng();
            std::vector<uint32_t> want;
            int want_in = -1;
            for (int bands : {0, 2, 3, 7, h}) {
                use(w, h, [&](int x, int y) { return picture[(size_t)y * w + x]; });
                // the stores with guard words around their frames
                GuardedFrame f, work(0x01010101u), work2(0x02020202u);
                std::copy(picture.begin(), picture.end(), f.data());
                frame = f.data();
                work_frames[1] = work.data();
                work_frames2[1] = work2.data();
                home[0] = f.data(), home[1] = work.data(), home[2] = work2.data();
                row.set(s);
                if (bands) band_pool_start(4), band_pool_set_bands(bands);
                apply(row.apply);
                band_pool_set_bands(0);
                band_pool_stop();
                EXPECT_TRUE(f.guards_intact() && work.guards_intact() && work2.guards_intact());
                const std::vector<uint32_t> got(frame, frame + (size_t)w * h);
                if (!bands) {
                    want = got, want_in = where();
                    continue;
                }
                EXPECT_EQ(where(), want_in) << "bands " << bands;
                ASSERT_EQ(got, want) << "bands " << bands;
            }
            const std::string what = row.what;
            if (what == "flip both") {
                std::vector<uint32_t> turned(picture.rbegin(), picture.rend());
                EXPECT_EQ(want, turned);
            }
            if (what == "flip hor fading on") {
                std::vector<uint32_t> flipped = picture;
                for (int y = 0; y < h; y++) std::reverse(flipped.begin() + (size_t)y * w, flipped.begin() + (size_t)(y + 1) * w);
                mmx_blend_const(flipped.data(), picture.data(), 255 - 100, -1);
                EXPECT_EQ(want, flipped);
            }
        }
}

TEST_F(FxGeometry, RowsRunThroughTheChain) {
    use(8, 4);
    s.flip_hor = 1;
    s.pos_x = 1;
    ModuleCall call;
    memset(&call, 0, sizeof call);
    call.slot = 1;
    call.params = &s;
    call.frame = &frame;
    call.chain = -1;
    posteffects_run_chain(&call);
    // FLIP (row 6) before SHIFT (row 33): the flipped frame moved right by one
    EXPECT_EQ(at(0, 0), P(0, 0));
    EXPECT_EQ(at(1, 0), P(7, 0));
    EXPECT_EQ(at(7, 2), P(1, 2));
}

}  // namespace
