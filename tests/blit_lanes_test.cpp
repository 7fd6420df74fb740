// gfx_blit_alpha_lanes at the level in force against gfx_blit_alpha, bit for bit: row
// widths around the 4-, 8- and 16-pixel steps, places partly outside the frame, tints and levels at
// and beyond their ends; and with a table that is not the formula, where the reference draws.
#include "gfx/blit_lanes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "base/frame.h"
#include "gfx/gfxlib.h"
#include "tests/forms/form_check.h"
#include "tests/support/module_harness.h"

namespace {

constexpr int W = 70, H = 23;

struct Place {
    int x, y, w, h, sx, sy;
};

class BlitLanes : public ::testing::Test {
protected:
    void SetUp() override {
        use_render_size(W, H);
        coltab_formula_fresh();
    }
    void TearDown() override {
        coltab_formula_fresh();
        restore_render_size();
    }
    // alpha 0, 255 and everything between, as sprites and text labels hold them
    static void random_picture(Picture* pic, int w, int h, std::mt19937& rng) {
        make_picture32(pic, w, h, [&](int, int) {
            const uint32_t v = rng();
            const int pick = v & 3;
            return pick == 0 ? v & 0x00FFFFFFu : pick == 1 ? v | 0xFF000000u : v;
        });
    }
    // every (place, tint, level) of the table, drawn by the form and by gfx_blit_alpha on the same frame
    static void expect_as_reference(const Picture& pic, bool formula, const char* what) {
        static const Place places[] = {{0, 0, -1, -1, 0, 0},    {5, 3, -1, -1, 0, 0},     {-7, -4, -1, -1, 0, 0},
                                       {W - 9, H - 5, -1, -1, 0, 0}, {W - 1, 2, -1, -1, 0, 0}, {3, 2, 17, 9, 2, 1},
                                       {-3, 1, 40, 30, 4, 0},   {10, -20, 5, -1, 3, 0},   {2, 2, 90, 40, 0, 0},
                                       {69, 22, 3, 3, 0, 0},    {0, 0, 1, 1, 0, 0}};
        static const uint32_t tints[] = {0, 0xFF8000u, 0x123456u, 0x01000000u};
        static const int levels[] = {-5, 0, 1, 2, 100, 128, 254, 255, 300};
        std::mt19937 rng(11);
        for (const Place& p : places)
            for (uint32_t tint : tints)
                for (int level : levels) {
                    std::vector<uint32_t> expected((size_t)W * (H + 1)), got;
                    for (uint32_t& px : expected) px = rng();
                    got = expected;
                    gfx_blit_alpha(expected.data(), p.x, p.y, p.w, p.h, &pic, p.sx, p.sy, 1, tint, level);
                    gfx_blit_alpha_lanes(got.data(), p.x, p.y, p.w, p.h, &pic, p.sx, p.sy, tint, level, formula);
                    ASSERT_EQ(got, expected) << what << " level " << simd_level_name(forms_level()) << " picture " << pic.width
                                             << "x" << pic.height << " at " << p.x << "," << p.y << " tint "
                                             << tint << " level " << level;
                    // the band form in three bands cut across the picture gives the same bytes
                    std::vector<uint32_t> bands((size_t)W * (H + 1));
                    std::mt19937 again(rng());
                    for (uint32_t& px : bands) px = again();
                    std::vector<uint32_t> whole = bands;
                    gfx_blit_alpha(whole.data(), p.x, p.y, p.w, p.h, &pic, p.sx, p.sy, 1, tint, level);
                    for (const auto& cut : {std::pair{0, 7}, std::pair{7, 8}, std::pair{8, H}})
                        gfx_blit_alpha_lanes_band(bands.data(), p.x, p.y, p.w, p.h, &pic, p.sx, p.sy, tint, level,
                                                  formula, cut.first, cut.second);
                    ASSERT_EQ(bands, whole) << what << " in bands, picture " << pic.width << "x" << pic.height
                                            << " at " << p.x << "," << p.y << " tint " << tint << " level " << level;
                }
    }
};

TEST_F(BlitLanes, TheFormulaIsSeenAndAChangedByteIsNot) {
    EXPECT_TRUE(coltab_holds_formula());
    coltab[127][200] ^= 1;
    EXPECT_FALSE(coltab_holds_formula());
    coltab_formula_fresh();
    coltab[200][5] ^= 1;  // rows above 127 take no part in the alpha blit
    EXPECT_TRUE(coltab_holds_formula());
}

TEST_F(BlitLanes, TheLanesDrawTheReferenceBytes) {
    std::mt19937 rng(5);
    const int widths[] = {1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 33, 45, 69};
    for (int w : widths) {
        Picture pic = {};
        random_picture(&pic, w, 1 + w % 13, rng);
        expect_as_reference(pic, true, "formula");
        picture_free(&pic);
    }
}

TEST_F(BlitLanes, ATableOfItsOwnIsDrawnByTheReference) {
    std::mt19937 rng(3);
    for (int r = 0; r < COLTAB_ROWS; r++)
        for (int v = 0; v < 256; v++) coltab[r][v] = (uint8_t)(rng() & 0x7F);
    ASSERT_FALSE(coltab_holds_formula());
    Picture pic = {};
    random_picture(&pic, 21, 6, rng);
    expect_as_reference(pic, false, "random table");
    picture_free(&pic);
}

TEST_F(BlitLanes, KnownPixels) {
    // one destination pixel (B, G, R, A) = (200, 100, 50, 77) under one source pixel
    struct Case {
        uint32_t src, tint;
        int level;
        uint32_t expected;
    };
    const Case cases[] = {
        {0x80FF0000u, 0, 255, 0x4D983163u},  // k 64: B 200 x 63 / 127 = 99, R 255 x 64 / 127 + 50 x 63 / 127 = 152
        {0x80FF0000u, 0, 128, 0x4D654A95u},  // k 128 x 128 / 512 = 32: B 149, G 74, R 64 + 37
        {0x01FFFFFFu, 0, 255, 0x4D3264C8u},         // k 0: the destination stays
        {0xFFFFFFFFu, 0xFF8000u, 7, 0x4DFE7F00u},   // tinted, k 127 whatever the level: 255 x tint / 256
        {0xFFFFFFFFu, 0x01000000u, 7, 0x4D000000u}, // a tint of alpha alone makes the colour black
    };
    for (int level = SIMD_SCALAR; level <= plat_cpu()->level; level++) {
        LevelScope scope(level);
        for (const Case& c : cases) {
            Picture pic = {};
            make_picture32(&pic, 1, 1, [&](int, int) { return c.src; });
            std::vector<uint32_t> frame((size_t)W * (H + 1), 0x4D3264C8u);
            gfx_blit_alpha_lanes(frame.data(), 4, 5, -1, -1, &pic, 0, 0, c.tint, c.level, true);
            EXPECT_EQ(frame[5 * W + 4], c.expected) << std::hex << c.src << " level " << simd_level_name(level);
            EXPECT_EQ(frame[5 * W + 5], 0x4D3264C8u);
            picture_free(&pic);
        }
    }
}

}  // namespace
