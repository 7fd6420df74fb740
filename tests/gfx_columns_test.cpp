// gfx_blit_alpha_columns and gfx_blit_alpha_rows against the one-column and one-row alpha blits they stand for, bit for bit, on odd
// sizes and positions partly outside the frame, with the formula's blend table and a table of
// random bytes (where no row is plain).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "base/frame.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "tests/support/module_harness.h"

namespace {

struct Place {
    int x, y, w, h, sx, sy;
};

class GfxColumns : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        use_render_size(37, 23);
        coltab_formula_fresh();
        if (GetParam()) {
            std::mt19937 rng(99);
            for (int r = 0; r < COLTAB_ROWS; r++)
                for (int v = 0; v < 256; v++) coltab[r][v] = (uint8_t)(rng() & 0x7F);
        }
    }
    void TearDown() override {
        coltab_formula_fresh();
        restore_render_size();
    }
};

TEST_P(GfxColumns, MatchOneColumnBlits) {
    std::mt19937 rng(7);
    Picture pic = {};
    // alpha 0, 255 and everything between, as texts and photographs hold them
    make_picture32(&pic, 29, 17, [&](int, int) {
        uint32_t v = rng();
        const int pick = v & 3;
        return pick == 0 ? v & 0x00FFFFFFu : pick == 1 ? v | 0xFF000000u : v;
    });
    const Place places[] = {{0, 0, -1, -1, 0, 0},   {5, 3, 20, 9, 2, 4},    {-6, -4, -1, -1, 0, 0},
                            {30, 18, -1, -1, 0, 0}, {-3, 2, 12, 30, 4, 1},  {10, -20, 5, -1, 3, 0},
                            {36, 22, 3, 3, 0, 0},   {0, 0, 29, 17, 28, 16}, {2, 2, 40, 40, 0, 0}};
    for (bool zeros : {false, true})
    for (const Place& p : places)
        for (int raise : {0, 1}) {
            std::vector<uint8_t> levels(64);
            for (int i = 0; i < 64; i++) levels[i] = (uint8_t)(i % 3 == 0 ? 255 : rng());
            // a run at level 0, as a text not yet wiped in has it
            if (zeros == (raise == 1))
                for (int i = 2; i < 22; i++) levels[i] = 0;
            std::vector<uint32_t> expected(37 * 24), got;
            for (uint32_t& px : expected) px = rng();
            got = expected;
            const int w = p.w == -1 ? pic.width : p.w;
            for (int i = 0; i < w; i++) {
                if (raise)
                    gfx_blit_alpha2(expected.data(), p.x + i, p.y, 1, p.h, &pic, p.sx + i, p.sy, 1, 0, levels[i]);
                else
                    gfx_blit_alpha(expected.data(), p.x + i, p.y, 1, p.h, &pic, p.sx + i, p.sy, 1, 0, levels[i]);
            }
            gfx_blit_alpha_columns(got.data(), p.x, p.y, p.w, p.h, &pic, p.sx, p.sy, levels.data(), raise);
            // the fill first: a row at a time before the blit's rows, the same bytes as the fill and the blit
            const uint8_t grey[3] = {230, 17, 99};
            std::vector<uint32_t> filled = got, fused = got;
            gfx_fill(filled.data(), grey);
            gfx_blit_alpha_columns(filled.data(), p.x, p.y, p.w, p.h, &pic, p.sx, p.sy, levels.data(), raise);
            gfx_fill_blit_alpha_columns(fused.data(), grey, p.x, p.y, p.w, p.h, &pic, p.sx, p.sy, levels.data(), raise);
            EXPECT_EQ(fused, filled) << p.x << "," << p.y << " raise " << raise << " filled";
            filled = got, fused = got;
            gfx_fill(filled.data(), grey);
            gfx_blit_alpha_rows(filled.data(), p.x, p.y, p.w, p.h, &pic, p.sx, p.sy, levels.data(), raise);
            gfx_fill_blit_alpha_rows(fused.data(), grey, p.x, p.y, p.w, p.h, &pic, p.sx, p.sy, levels.data(), raise);
            EXPECT_EQ(fused, filled) << p.x << "," << p.y << " raise " << raise << " rows filled";
            EXPECT_EQ(got, expected) << p.x << "," << p.y << " raise " << raise << " zeros " << zeros;
            // by rows: the one-row blits
            std::vector<uint32_t> by_rows = got;
            got = by_rows;
            const int h = p.h == -1 ? pic.height : p.h;
            for (int j = 0; j < h; j++) {
                if (raise)
                    gfx_blit_alpha2(by_rows.data(), p.x, p.y + j, p.w, 1, &pic, p.sx, p.sy + j, 1, 0, levels[j]);
                else
                    gfx_blit_alpha(by_rows.data(), p.x, p.y + j, p.w, 1, &pic, p.sx, p.sy + j, 1, 0, levels[j]);
            }
            gfx_blit_alpha_rows(got.data(), p.x, p.y, p.w, p.h, &pic, p.sx, p.sy, levels.data(), raise);
            EXPECT_EQ(got, by_rows) << p.x << "," << p.y << " raise " << raise << " by rows";
        }
    picture_free(&pic);
}

// gfx_blit_alpha with the table's form looked at once: the bytes of the blit that looks itself.
TEST_P(GfxColumns, BlitWithTheTableFormGivenMatchesTheBlit) {
    std::mt19937 rng(11);
    Picture pic = {};
    make_picture32(&pic, 29, 17, [&](int, int) {
        uint32_t v = rng();
        const int pick = v & 3;
        return pick == 0 ? v & 0x00FFFFFFu : pick == 1 ? v | 0xFF000000u : v;
    });
    const Place places[] = {{0, 0, -1, -1, 0, 0}, {5, 3, 20, 9, 2, 4}, {-6, -4, -1, -1, 0, 0}, {30, 18, -1, -1, 0, 0}};
    for (const Place& p : places)
        for (int level : {0, 77, 255}) {
            std::vector<uint32_t> want(37 * 24), got;
            for (uint32_t& px : want) px = rng();
            got = want;
            gfx_blit_alpha(want.data(), p.x, p.y, p.w, p.h, &pic, p.sx, p.sy, 1, 0, level);
            gfx_blit_alpha_form(got.data(), p.x, p.y, p.w, p.h, &pic, p.sx, p.sy, 1, 0, level, gfx_coltab_form());
            EXPECT_EQ(got, want) << p.x << "," << p.y << " level " << level;
        }
    EXPECT_EQ(gfx_coltab_form(), GetParam() ? 0 : 3);
    picture_free(&pic);
}

INSTANTIATE_TEST_SUITE_P(Tables, GfxColumns, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Random" : "Formula"; });

}  // namespace
