#include "sources/scenes/t_bmove.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/frame.h"
#include "gfx/gfxlib.h"
#include "gfx/raster.h"
#include "tests/support/module_harness.h"

namespace {

class Bmove : public ModuleTest<TBmoveParams> {
protected:
    Bmove() : ModuleTest(t_bmove_dispatch) {}
    std::vector<uint32_t> target;
    void SetUp() override {
        use_render_size(1280, 720);
        coltab_formula_once();
        srand(7);
        bmove_blocks_create();
        memset(bmove.grid, 0, sizeof bmove.grid);
        memset(bmove.scroll, 0, sizeof bmove.scroll);
        reset_params();
        target = frame_buffer(0x55555555u);
        frame = target.data();
    }
    void TearDown() override { restore_render_size(); }
};

TEST_F(Bmove, ResetDefaultsAndBlocksSortedByRow) {
    EXPECT_EQ(sizeof(TBmoveParams), 2904u);
    EXPECT_EQ(params.panel_y, 750);
    EXPECT_EQ(params.grid_cols, 152);
    EXPECT_EQ(params.grid_rows, 10);
    EXPECT_EQ(params.sweep, 0);
    EXPECT_EQ(params.only_hex, 0);
    for (int b = 0; b < BMOVE_BLOCKS; b++) {
        const BmoveBlock& k = bmove.blocks[b];
        EXPECT_EQ(k.x, -96.0f);
        EXPECT_EQ((int)k.y % 16, 0);
        EXPECT_GE(k.width, 8);
        EXPECT_LE(k.width, 71);
        EXPECT_GE(k.speed, 0.1f);
        EXPECT_LT(k.speed, 0.6f);
        if (b) {
            EXPECT_LE(bmove.blocks[b - 1].y, k.y);
        }
    }
}

TEST_F(Bmove, TickMovesWrapsAndSlowsTheSlowBlocks) {
    for (BmoveBlock& k : bmove.blocks) k = {1279.0f, 16.0f, 8, 4, 0.6f, 0};
    bmove.blocks[0] = {1270.0f, 0.0f, 8, 4, 0.15f, 0};
    bmove.blocks[1] = {100.0f, 0.0f, 8, 4, 0.5f, 0};
    bmove.blocks[2] = {1200.0f, 0.0f, 8, 4, 0.0f, 0};
    tick(200);
    EXPECT_EQ(bmove.blocks[0].x, -20.0f);  // 1270 + 15 would reach the edge
    EXPECT_FLOAT_EQ(bmove.blocks[0].speed, 0.1f);
    EXPECT_EQ(bmove.blocks[1].x, 150.0f);
    EXPECT_EQ(bmove.blocks[1].speed, 0.5f);
    EXPECT_EQ(bmove.blocks[2].x, 1200.0f);  // stopped for good
    EXPECT_EQ(bmove.blocks[3].x, -20.0f);
    EXPECT_EQ(bmove.blocks[3].speed, 0.6f);  // fast blocks keep their speed
    EXPECT_EQ(params.sweep, 50);
    // the grid: letters where (r + c) mod 4 = 0, digits elsewhere, 152 characters a row
    for (int r = 0; r < BMOVE_GRID_ROWS; r++) {
        EXPECT_EQ(strlen(bmove.grid[r]), 152u);
        for (int c = 0; c < 152; c++) {
            const char ch = bmove.grid[r][c];
            if ((r + c) % 4 == 0)
                EXPECT_TRUE(ch >= 'A' && ch <= 'F') << r << "," << c;
            else
                EXPECT_TRUE(ch >= '0' && ch <= '9') << r << "," << c;
        }
    }
}

// Each frame writes its picked lengths ten graph rows on; the 720 rows fill in 72 frames.
TEST_F(Bmove, GraphMovesTenRowsAFrame) {
    tick(20);
    for (int f = 0; f < 72; f++) {
        EXPECT_EQ(params.graph_pos, (f * 10) % 720);
        render();
    }
    EXPECT_EQ(params.graph_pos, 0);
    int picked = 0;
    for (int y = 0; y < BMOVE_GRAPH; y++) {
        if (!params.graph[y]) continue;
        picked++;
        EXPECT_GE(params.graph[y], 8);
        EXPECT_LE(params.graph[y], 150);
    }
    EXPECT_GT(picked, 0);
    // every picked run went into the scroll text, the newest last
    EXPECT_GE(strlen(bmove.scroll[BMOVE_SCROLL_LINES - 1]), 8u);
}

TEST_F(Bmove, OnlyHexShowsTheTextOnBlack) {
    read("only_hex,9");
    EXPECT_EQ(params.only_hex, 1);
    EXPECT_EQ(write(), (std::vector<std::string>{"only_hex,1"}));
    render();
    // no picked run: black everywhere but the graph bars' middle pixel
    EXPECT_EQ(frame[100 * 1280 + 10] & 0xFFFFFF, 0u);
    read("only_hex,0");
    render();
    EXPECT_EQ(frame[10 * 1280 + 5] & 0xFFFFFF, 0xC0C0C0u);
}

// A narrow render leaves no room for a run: the grid stays, nothing is picked.
TEST_F(Bmove, NarrowRenderPicksNoRuns) {
    use_render_size(100, 100);
    target = frame_buffer(0);
    frame = target.data();
    reset_params();
    EXPECT_EQ(params.grid_cols, 4);
    tick(20);
    for (int f = 0; f < 50; f++) render();
    for (int y = 0; y < BMOVE_GRAPH; y++) {
        EXPECT_EQ(params.graph[y], 0);
    }
}

// The graph's bars against line_alpha: inside, past both sides, on the last rows, off the frame,
// points, every level; frames of random bytes, odd widths.
TEST_F(Bmove, BarsMatchLineAlpha) {
    uint32_t seed = 3;
    for (const int W : {37, 64}) {
        use_render_size(W, 9);
        const int bars[][3] = {{5, 30, 2}, {-10, 100, 0}, {2, 3, 7}, {0, W - 1, 8}, {W - 2, W + 5, 4}, {9, 9, 3},
                               {-5, -1, 2}, {W, W + 9, 2}, {4, 20, 9}, {4, 20, -1}, {-50, 50, 6}};
        for (const int alpha : {0, 64, 200, 255, 300}) {
            std::vector<uint32_t> want(W * 9 + W), got;
            for (uint32_t& p : want) p = seed = seed * 1664525u + 1013904223u;
            for (int i = 0; i < 40; i++) want[i] &= 0xFF000000u;  // channels at 0
            got = want;
            const uint8_t rgb[3] = {255, 192, 0};
            for (const auto& b : bars) {
                line_alpha(want.data(), b[0], b[2], b[1], b[2], rgb, alpha, 0);
                bmove_bar(got.data(), b[0], b[1], b[2], rgb, alpha);
                ASSERT_EQ(got, want) << "W " << W << " bar " << b[0] << ".." << b[1] << " y " << b[2] << " alpha " << alpha;
            }
        }
    }
}

}  // namespace
