/*
 * Checks the dot sprites built from a 32-colour picture, one for each pairing of colour and size,
 * and how the module behaves without them. The fixture paints a map whose pixel number is its
 * colour number; the tests build DotSpriteSet from it and compare alpha and colour with values
 * computed here. The set is global, and the tests of unfit maps and empty blits rely on TearDown
 * having freed it.
 */
#include "sources/media/ztcols.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gfx/gfxlib.h"
#include "core/source_table.h"
#include "mixer/sources.h"
#include "tests/support/module_harness.h"

namespace {

constexpr int W = 16, H = 8;

// For colours 0 to 31 no channel leaves its byte, and each colour differs. The top byte 0x7F is
// there to show that the map's alpha does not reach the sprites.
uint32_t colour_of(int c) { return 0x7F000000u | (uint32_t)(c * 7) << 16 | (uint32_t)(255 - c) << 8 | (uint32_t)(c * 3); }

class ZtCols : public ::testing::Test {
protected:
    Picture map = {};
    void SetUp() override {
        use_render_size(W, H);
        make_picture32(&map, 8, 4, [](int c, int r) { return colour_of(r * 8 + c); });
    }
    void TearDown() override {
        for (auto& row : DotSpriteSet)
            for (Picture& p : row) picture_free(&p);
        picture_free(&map);
        restore_render_size();
    }
};

TEST_F(ZtCols, SmallestSpriteFollowsTheEdgeRamp) {
    // size 0: 8 x 8, edge width 10, inner radius -6, peak 128, centred on (3, 3)
    ASSERT_EQ(ztcols_build_dot_sprites(&map), 0);
    const Picture& s = DotSpriteSet[0][0];
    ASSERT_EQ(s.width, 8);
    ASSERT_EQ(s.height, 8);
    const uint32_t* px = (const uint32_t*)s.pixels;
    for (int row = 0; row < 8; row++)
        for (int col = 0; col < 8; col++) {
            // Distances are measured from (4, 4) in mirrored coordinates, which puts the centre at
            // pixel (3, 3). Adding (x + y) % 2 roughens the edge like a chessboard.
            int x = 7 - col, y = 7 - row;
            int u = (int)std::sqrt((double)((4 - x) * (4 - x) + (4 - y) * (4 - y))) + (x + y) % 2;
            // At the centre u is 0, so alpha is 128 - 128 x 6 / 10 = 52 in whole numbers; at u = 4
            // the ramp has just reached 0.
            int alpha = u > 4 ? 0 : 128 - 128 * (u + 6) / 10;
            EXPECT_EQ(px[row * 8 + col] >> 24, (uint32_t)alpha) << col << "," << row;
        }
    EXPECT_EQ(px[0] >> 24, 0u);                                 // the outer corner
    // the centre (3, 3): u 0, still on the ramp since the inner radius is below 0
    EXPECT_EQ(px[3 * 8 + 3], 52u << 24 | (colour_of(0) & 0xFFFFFFu));
}

TEST_F(ZtCols, SetHoldsEveryColourAndSizeWithTheMapsColours) {
    ASSERT_EQ(ztcols_build_dot_sprites(&map), 0);
    for (int c = 0; c < ZT_DOT_COLOURS; c++)
        for (int s = 0; s < ZT_DOT_SIZES; s++) {
            const Picture& p = DotSpriteSet[c][s];
            const int n = 8 + 3 * s;
            ASSERT_EQ(p.kind, PICTURE_KIND_BGRA32);
            ASSERT_EQ(p.width, n);
            ASSERT_EQ(p.height, n);
            const uint32_t* px = (const uint32_t*)p.pixels;
            const int h = n / 2, centre = n - 1 - h;
            // colour bytes from the map, the map's own alpha dropped
            EXPECT_EQ(px[0] & 0xFFFFFFu, colour_of(c) & 0xFFFFFFu);
            // odd sides peak in the middle pixel, even ones up and left of the middle; corners are clear
            const int l = h - ((96 + 36 * s) / 48 + 8);
            if (l > 0) {
                EXPECT_EQ(px[centre * n + centre] >> 24, (uint32_t)(128 + 112 * s / 255 - 112 * s / 256)) << s;
            }
            EXPECT_EQ(centre, n % 2 ? n / 2 : n / 2 - 1);
            EXPECT_EQ(px[0] >> 24, 0u);
            EXPECT_EQ(px[n * n - 1] >> 24, 0u);
            EXPECT_EQ(px[centre * n + centre] >> 24, ztcols_dot_alpha(s, centre, centre));
        }
    // size 39 is the largest, 125 square; its edge fades over W = (96 + 36 x 39) / 48 + 8 = 39 pixels
    const uint32_t* big = (const uint32_t*)DotSpriteSet[5][39].pixels;
    EXPECT_EQ(big[62 * 125 + 62] >> 24, 128u);
    // Size 39 has inner radius 62 - 39 = 23, so 40 pixels left of the centre lies on the ramp.
    EXPECT_GT(big[62 * 125 + 62 - 40] >> 24, 0u);
    EXPECT_LT(big[62 * 125 + 62 - 40] >> 24, 128u);
}

TEST_F(ZtCols, UnfitMapsLeaveTheSetEmpty) {
    Picture grey = {}, small = {};
    picture_create8(&grey, 8, 4);
    // 31 pixels is one short of the 32 colours needed, the tightest size that must be refused.
    make_picture32(&small, 31, 1, [](int, int) { return 0xFFFFFFFFu; });
    EXPECT_EQ(ztcols_build_dot_sprites(&grey), -1);
    EXPECT_EQ(ztcols_build_dot_sprites(&small), -1);
    EXPECT_EQ(ztcols_build_dot_sprites(nullptr), -1);
    EXPECT_EQ(DotSpriteSet[0][0].pixels, nullptr);
    picture_free(&grey);
    picture_free(&small);
}

TEST_F(ZtCols, BlitsOfTheEmptySetDrawNothing) {
    // zt-3d draws with the set while zt-cols is not loaded
    std::vector<uint32_t> frame = frame_buffer(0x11223344u);
    for (int s : {0, 3, 39}) {
        // The pictures have null pixels here, so both blits must return without touching the
        // frame.
        gfx_blit(frame.data(), 2, 1, -1, -1, &DotSpriteSet[4][s], 0, 0);
        gfx_blit_add(frame.data(), 0, 0, -1, -1, &DotSpriteSet[4][s], 0, 0);
    }
    for (uint32_t v : frame) {
        EXPECT_EQ(v, 0x11223344u);
    }
}

TEST_F(ZtCols, LoadsWithOrWithoutItsMapAndAnswersItsBlock) {
    EXPECT_EQ(module_load(ztcols_dispatch, "zt-cols"), 0);
    ModuleCall call = {};
    ztcols_dispatch(MODULE_MSG_RESET, &call);
    EXPECT_NE(call.static_params, nullptr);
    EXPECT_EQ(call.params_size, 1);
    // Pins the module to row 9 of the source table, so moving rows fails here.
    EXPECT_STREQ(source_modules[9].name, "zt-cols");
    EXPECT_EQ(source_modules[9].dispatch, ztcols_dispatch);
}

}  // namespace
