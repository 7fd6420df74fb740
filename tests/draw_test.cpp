/*
 * Draws lines, fills, blits and patterns into a 1024 x 768 surface held in memory, then reads
 * single pixels back. The drawing calls also append to a global list of dirty rectangles, which
 * the tests check for position, clipped size, merging and its upper limit. Surface, clip
 * rectangle, dirty list and flags are globals, so the fixture sets them before each test. Expected
 * pixels are chosen so that a shifted column or swapped channel gives a different value.
 */
#include "gui/draw.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/windows.h"
#include "support/log_capture.h"

namespace {

class DrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        surface.assign((size_t)1024 * 768, 0);
        // The pitch is in bytes: 1024 pixels of 4 bytes. The clip rectangle below it holds
        // inclusive corners, hence 1023 and 767.
        gui_surface_set(surface.data(), 4096);
        gui_clip = {0, 0, 1023, 767};
        gui_windowed_on = 1;
        gui_dirty_count = 0;
        windows.full_blit_request = 0;
    }
    void TearDown() override {
        gui_windowed_on = 0;
        gui_dirty_count = 0;
    }
    uint32_t at(int x, int y) { return surface[(size_t)y * 1024 + x]; }
    std::vector<uint32_t> surface;
    // Bytes in R, G, B order, which land in a pixel as 0xFF1001. All three differ, so a swapped
    // channel shows.
    const uint8_t red[3] = {0xFF, 0x10, 0x01};
};

TEST_F(DrawTest, LinesAddTheirRectangles) {
    // Both end points are drawn: x from 5 to 14 is 10 pixels wide.
    gui_line(5, 7, 14, 7, red);
    ASSERT_EQ(gui_dirty_count, 1);
    EXPECT_EQ(gui_dirty_rects[0].x, 5);
    EXPECT_EQ(gui_dirty_rects[0].y, 7);
    EXPECT_EQ(gui_dirty_rects[0].w, 10);
    EXPECT_EQ(gui_dirty_rects[0].h, 1);
    EXPECT_EQ(at(14, 7), 0xFF1001u);
    gui_line(3, 20, 3, 29, red);
    EXPECT_EQ(gui_dirty_rects[1].w, 1);
    EXPECT_EQ(gui_dirty_rects[1].h, 10);
    gui_line(0, 0, 4, 2, red);  // 16.16 steps of 2/4: rows 0 0 0 1 1... truncated
    EXPECT_EQ(at(1, 0), 0xFF1001u);
    EXPECT_EQ(at(2, 1), 0xFF1001u);
    EXPECT_EQ(at(4, 2), 0xFF1001u);
    // A step of 3 sets x = 100, 103, 106 and so on, and leaves the pixels between them alone.
    gui_line_dotted(100, 100, 109, 100, 3, red);
    EXPECT_EQ(at(100, 100), 0xFF1001u);
    EXPECT_EQ(at(101, 100), 0u);
    EXPECT_EQ(at(103, 100), 0xFF1001u);
    gui_line(1020, 10, 1030, 10, red);  // off the edge: cut, no write past the row
    EXPECT_EQ(at(1023, 10), 0xFF1001u);
    // Without the cut, x = 1024 on row 10 would land here, at the start of row 11.
    EXPECT_EQ(at(0, 11), 0u);
}

// A fill that reaches the edge is refused whole, not clipped: 1000 + 24 = 1024 draws nothing,
// while 1000 + 23 = 1023 is accepted and ends at column 1022.
TEST_F(DrawTest, FillRefusesTheGuiEdge) {
    gui_fill(1000, 10, 24, 4, red);
    EXPECT_EQ(at(1000, 10), 0u);
    gui_fill(1000, 10, 23, 4, red);
    EXPECT_EQ(at(1022, 13), 0xFF1001u);
}

TEST_F(DrawTest, BlitsClipAtTheSurfaceEdges) {
    Picture p = {};
    picture_create32(&p, 20, 3);
    uint32_t* px = (uint32_t*)p.pixels;
    // Each pixel holds 0x100 plus its column, so a value read back tells which source column was
    // copied.
    for (int i = 0; i < 60; i++) px[i] = 0x100 + i % 20;
    // A size of -1 takes the picture's own. Five columns fall off the left, so source column 5
    // lands at x = 0, column 19 (0x113) at x = 14, and the dirty width is 15.
    gui_blit(-5, 0, -1, -1, &p, 0, 0);
    EXPECT_EQ(at(0, 0), 0x105u);
    EXPECT_EQ(at(14, 0), 0x113u);
    EXPECT_EQ(at(15, 0), 0u);
    EXPECT_EQ(gui_dirty_rects[gui_dirty_count - 1].w, 15);
    // Columns 1010 to 1023 fit, 14 of 20, and rows 766 and 767, 2 of 3. The last visible column is
    // 13, or 0x10D.
    gui_blit(1010, 766, -1, -1, &p, 0, 0);  // right and bottom
    EXPECT_EQ(at(1023, 767), 0x10Du);
    EXPECT_EQ(gui_dirty_rects[gui_dirty_count - 1].w, 14);
    EXPECT_EQ(gui_dirty_rects[gui_dirty_count - 1].h, 2);
    // Source column 1 equals the key 0x101 and is skipped, so the surface keeps its 0 there.
    gui_blit_key(0, 100, -1, -1, &p, 0, 0, 0x101);
    EXPECT_EQ(at(0, 100), 0x100u);
    EXPECT_EQ(at(1, 100), 0u);
    picture_free(&p);
    Picture g = {};
    picture_create8(&g, 4, 1);
    uint8_t* gp = (uint8_t*)g.pixels;
    gp[0] = 0, gp[1] = 255, gp[2] = 7, gp[3] = 9;
    const uint8_t c[3] = {200, 100, 50};
    // The grey value scales the colour, with 255 giving it in full. For 7 the integer divisions
    // give 5, 2 and 1.
    gui_blit_palette(0, 200, -1, -1, &g, 0, 0, c);
    EXPECT_EQ(at(1, 200), 0xC86432u);
    EXPECT_EQ(at(2, 200), (uint32_t)((200 * 7 / 255) << 16 | (100 * 7 / 255) << 8 | (50 * 7 / 255)));
    gui_blit_indexed(0, 201, -1, -1, &g, 0, 0, 9, 7, c);
    EXPECT_EQ(at(1, 201), 0xFFFFFFu);
    EXPECT_EQ(at(2, 201), 0xC86432u);
    EXPECT_EQ(at(3, 201), 0u);
    gui_blit_gray8_key(0, 202, -1, -1, &g, 0, 0, 0);
    EXPECT_EQ(at(3, 202), 0x090909u);
    picture_free(&g);
    LogCapture log;
    gui_blit(0, 0, -1, -1, nullptr, 0, 0);
    EXPECT_TRUE(log.has("NULLPIC"));
}

TEST_F(DrawTest, DirtyMergeAndCap) {
    gui_dirty_add_merged(0, 0, 8, 8);
    // Rectangles on the same row that touch are joined: three of width 8 become one of 24.
    gui_dirty_add_merged(8, 0, 8, 8);
    gui_dirty_add_merged(16, 0, 8, 8);
    gui_dirty_add_merged(40, 0, 8, 8);  // a gap: a new one
    gui_dirty_add_merged(48, 8, 8, 8);  // another row: a new one
    ASSERT_EQ(gui_dirty_count, 3);
    EXPECT_EQ(gui_dirty_rects[0].w, 24);
    gui_dirty_count = 0;
    // Six more than the list can hold: the surplus is dropped and the count stays at 16384.
    for (int i = 0; i < 16390; i++) gui_dirty_add(i % 1000, 0, 1, 1);
    EXPECT_EQ(gui_dirty_count, 16384);
    gui_dirty_add_merged(5000, 0, 1, 1);
    EXPECT_EQ(gui_dirty_count, 16384);
    gui_dirty_count = 0;
    // While a full blit is requested, neither call records a rectangle.
    windows.full_blit_request = 1;
    gui_dirty_add(0, 0, 1, 1);
    gui_dirty_add_merged(0, 0, 1, 1);
    EXPECT_EQ(gui_dirty_count, 0);
    windows.full_blit_request = 0;
}

TEST_F(DrawTest, PatternsTileFromTheSurfaceAndSkipZero) {
    picture_create32(&gui_pattern_picture, 256, 16);
    uint32_t* t = (uint32_t*)gui_pattern_picture.pixels;
    // Tiles are 16 pixels wide and lie side by side in a picture 256 wide, so tile 2 starts at
    // column 32.
    t[2 * 16 + 0] = 0xAA;         // tile 2, pixel (0, 0)
    t[1 * 256 + 2 * 16 + 3] = 0xBB;  // tile 2, pixel (3, 1)
    surface[0] = 5;
    gui_pattern_fill(-16, -16, 48, 48, 2);  // off the top left: cut to the surface
    EXPECT_EQ(at(0, 0), 0xAAu);
    EXPECT_EQ(at(16, 16), 0xAAu);
    // 19 and 17 modulo 16 give tile pixel (3, 1).
    EXPECT_EQ(at(19, 17), 0xBBu);
    EXPECT_EQ(at(1, 0), 0u);
    gui_pattern_frame(100, 100, 32, 32, 2);
    // 112 is a multiple of 16, so a filled interior would show 0xAA here.
    EXPECT_EQ(at(112, 112), 0u);  // inside the 4-pixel frame
    picture_free(&gui_pattern_picture);
}

}  // namespace
