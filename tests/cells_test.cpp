/*
 * Prints text with escape codes into the 128 by 96 cell screen and checks the cells and the pixels
 * drawn from them. Text calls store a glyph, a colour and an attribute in the shared gui_cells;
 * gui_cells_render then compares them with the previous values and draws what changed onto a 1024
 * by 768 surface. The low bits of the attribute count the renders a cell is still owed, so the
 * order of printing, rendering and checking matters.
 */
#include "gui/cells.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/frame.h"
#include "base/pack.h"
#include "core/windows.h"
#include "gui/draw.h"
#include "gui/panel.h"

namespace {

class CellsTest : public ::testing::Test {
protected:
    // Globals outlive a test, so these are set again before each one. The surface gets an odd
    // colour, so a pixel that nothing drew on can be told from black.
    void SetUp() override {
        gui_font_load();  // the pack's font when it is there, else blank glyphs
        gui_origin_full();
        gui_redraw_count = 2;
        gui_windowed_on = 0;
        gui_dirty_count = 0;
        windows.full_blit_request = 0;
        show_time = 0;
        surface.assign((size_t)1024 * 768, 0x123456);
    }
    void TearDown() override { gui_windowed_on = 0; }
    uint8_t glyph(int c, int r) { return gui_cells.glyph[r * 128 + c]; }
    uint8_t colour(int c, int r) { return gui_cells.colour[r * 128 + c]; }
    uint8_t attr(int c, int r) { return gui_cells.attr[r * 128 + c]; }
    std::vector<uint32_t> surface;
};

struct GrammarCase {
    const char* text;
    std::vector<int> glyphs;  // cells from column 0; -1 = untouched (0xFF)
    int colour;               // of the first cell
    int attr;                 // of the first cell
};

TEST_F(CellsTest, EscapeGrammarTable) {
    // A colour group holds the background digit before the foreground digit, so #5g# keeps 5 as
    // the high nibble and gives 0x50. A glyph code past 255 wraps: 300 - 256 = 44.
    const GrammarCase cases[] = {
        {"#0a#AB", {'A', 'B', -1}, 0x0a, 0},
        {"#a#B", {'B', -1}, 0x00, 0},
        {"~16~x", {16, 'x', -1}, 0, 0},
        {"~12345678xZ", {1, 'Z', -1}, 0, 0},  // unclosed: ten characters consumed
        {"~~", {'~', -1}, 0, 0},
        {"##^^", {'#', '^', -1}, 0, 0},
        {"^Oa1", {'a', 1, -1}, 0, 0},
        {"^O0^o0", {0, '0', -1}, 0, 0},
        {"~", {1, -1}, 0, 0},
        {"A^", {'A', -1}, 0, 0},
        {"^0X", {'X', -1}, 0, 128},
        {"^+X^-Y", {'X', 'Y', -1}, 0, 2},
        {"^zQ", {'Q', -1}, 0, 0},
        {"#g7#C", {'C', -1}, 0x07, 0},   // bad first digit: previous colour 0 shifted
        {"#5g#C", {'C', -1}, 0x50, 0},   // bad second digit: low nibble 0
        {"#12", {-1}, 0, 0},             // unclosed colour group consumes all
        {"~300~", {44, -1}, 0, 0},       // 300 as a byte
    };
    for (const GrammarCase& c : cases) {
        // A cleared cell reads 0xFF, which is what -1 stands for in the table. Without the clear,
        // text left by the case before could be taken for this one's.
        gui_cells_clear(0, 0, 128, 1);
        gui_cells_write(0, 0, c.text);
        for (size_t i = 0; i < c.glyphs.size(); i++)
            EXPECT_EQ(glyph((int)i, 0), c.glyphs[i] < 0 ? 0xFF : c.glyphs[i]) << c.text << " cell " << i;
        if (c.glyphs[0] >= 0) {
            EXPECT_EQ(colour(0, 0), c.colour) << c.text;
            EXPECT_EQ(attr(0, 0), c.attr) << c.text;
        }
    }
    gui_cells_write(0, 0, "^+X^-Y");
    EXPECT_EQ(attr(1, 0), 0);
}

TEST_F(CellsTest, PrintingClipsAtRowEndAndOffScreenRows) {
    gui_cells_clear(0, 0, 128, 96);
    // Eight of the ten letters fit in columns 120 to 127; the return value still counts all ten.
    EXPECT_EQ(gui_cells_printf(120, 3, "%s", "ABCDEFGHIJ"), 10);
    EXPECT_EQ(glyph(120, 3), 'A');
    EXPECT_EQ(glyph(127, 3), 'H');
    EXPECT_EQ(glyph(0, 4), 0xFF);  // no wrap
    gui_cells_printf(0, 96, "X");
    gui_cells_printf(0, -1, "X");
    gui_cells_printf(-2, 5, "ABC");  // the columns left of the screen are cut
    EXPECT_EQ(glyph(0, 5), 'C');
    // gui_printf adds the origin, so cell (1, 1) becomes column 11, row 21. The % comes from an
    // argument, not from the format, and must not be expanded again.
    gui_origin = {10, 20, 5, 5};
    gui_printf(1, 1, "%s", "100%d");  // printed as it stands
    EXPECT_EQ(glyph(11, 21), '1');
    EXPECT_EQ(glyph(14, 21), '%');
    EXPECT_EQ(glyph(15, 21), 'd');
}

TEST_F(CellsTest, VisibleLengthAndConvert) {
    EXPECT_EQ(gui_text_visible_len("#F7# ~147~| "), 4);
    EXPECT_EQ(gui_text_visible_len(""), 0);
    EXPECT_EQ(gui_text_visible_len("~~##^+"), 4);
    EXPECT_EQ(gui_text_visible_len("~12"), 1);
    // The text is changed in place, so it needs a writable array. The letter goes to upper case,
    // the digits 1 and 0 become glyph codes 1 and 10, and the ~10~ group is passed over.
    char text[] = "a10~10~";
    gui_text_convert(text);
    EXPECT_EQ(std::string(text), std::string("A\x01\x0a~10~"));
}

TEST_F(CellsTest, OutlineMarksUpLeftRightDownAndTheDiagonalsOfTheRule) {
    // The high bit is the leftmost pixel, so 0x10 is x 3. The picture is 10 by 10, one pixel
    // larger on each side than the glyph, which leaves room for an outline at the edge.
    uint8_t rows[8] = {0, 0, 0, 0x10, 0, 0, 0, 0};  // one pixel at (3, 3): picture (4, 4)
    Picture p = {};
    gui_glyph_outline(rows, &p);
    const uint8_t* px = (const uint8_t*)p.pixels;
    auto at = [px](int x, int y) { return px[y * 10 + x]; };
    EXPECT_EQ(at(4, 4), 255);
    EXPECT_EQ(at(4, 3), 1);  // up
    EXPECT_EQ(at(3, 4), 1);  // left
    EXPECT_EQ(at(3, 3), 1);  // up-left
    EXPECT_EQ(at(5, 4), 1);  // right
    EXPECT_EQ(at(4, 5), 1);  // down
    EXPECT_EQ(at(5, 5), 1);  // down-right
    EXPECT_EQ(at(5, 3), 0);  // up-right: not marked
    EXPECT_EQ(at(3, 5), 0);  // down-left: not marked
    int ones = 0;
    for (int i = 0; i < 100; i++) ones += px[i] == 1;
    EXPECT_EQ(ones, 6);
    picture_free(&p);
}

TEST_F(CellsTest, RenderDrawsChangedCellsTwiceAndForcedOnes) {
    memset(gui_cells.font + 'A' * 8, 0, 8);
    gui_cells.font['A' * 8] = 0x80;  // one pixel, top left
    gui_cells_clear(0, 0, 128, 96);
    gui_cells_printf(2, 1, "#31#A");  // fg 1 = FFA000, bg 3 = FFA000 .. bg index 3
    // 4096 is the length of a surface row in bytes, 1024 pixels of 4 bytes. Cell (2, 1) starts at
    // pixel (16, 8).
    gui_cells_render(surface.data(), 4096);
    EXPECT_EQ(surface[8 * 1024 + 16], 0xFFA000u);  // the set pixel in foreground 1
    EXPECT_EQ(surface[8 * 1024 + 17], 0xFFA000u);  // background 3 is FFA000 too
    EXPECT_EQ(surface[9 * 1024 + 16], 0xFFA000u);
    EXPECT_EQ(surface[8 * 1024 + 24], 0x123456u);  // the empty cell beside it is left alone
    EXPECT_EQ(attr(2, 1), 1);                       // one render still due
    // Blacking out the pixel shows whether the next render draws the cell again: the second does,
    // the third does not.
    surface[8 * 1024 + 16] = 0;
    gui_cells_render(surface.data(), 4096);
    EXPECT_EQ(surface[8 * 1024 + 16], 0xFFA000u);
    surface[8 * 1024 + 16] = 0;
    gui_cells_render(surface.data(), 4096);
    EXPECT_EQ(surface[8 * 1024 + 16], 0u);          // unchanged: no render
    gui_cells_printf(2, 1, "#31#A");
    gui_cells_render(surface.data(), 4096);
    EXPECT_EQ(surface[8 * 1024 + 16], 0u);          // same glyph and colour again: nothing
    gui_cells_printf(2, 1, "^+#31#A");
    gui_cells_render(surface.data(), 4096);
    EXPECT_EQ(surface[8 * 1024 + 16], 0xFFA000u);   // forced
    // transparent: only set pixels
    gui_cells_printf(2, 1, "^0^+#01#A");
    surface[8 * 1024 + 17] = 0x777777;
    gui_cells_render(surface.data(), 4096);
    EXPECT_EQ(surface[8 * 1024 + 17], 0x777777u);
}

TEST_F(CellsTest, MarkAndFillAndClear) {
    gui_cells_clear(0, 0, 128, 96);
    gui_cells_render(surface.data(), 4096);
    gui_cells_printf(0, 0, "#ff#A");
    gui_cells_printf(0, 1, "#01#A");
    gui_cells_render(surface.data(), 4096);
    gui_cells_render(surface.data(), 4096);
    gui_cells_mark(0, 0, 1, 2);
    gui_cells_render(surface.data(), 4096);
    EXPECT_EQ(attr(0, 0), 0);  // colour 0xFF: marking does not render it
    EXPECT_EQ(attr(0, 1), 1);
    gui_cells_fill(-5, -5, 500, 500, 0, 0);  // clipped to the screen
    EXPECT_EQ(gui_cells.prev_glyph[0], 0xFF);
    EXPECT_EQ(gui_cells.prev_colour[0], 0xFF);
    // The previous values are made to differ from the filled ones, so the next render sees a
    // change: 0x21 inverted is 0xDE, and glyph 7 gets 0, whereas glyph 0 above needed 0xFF.
    gui_cells_fill(3, 3, 1, 1, 7, 0x21);
    EXPECT_EQ(gui_cells.prev_glyph[3 * 128 + 3], 0);
    EXPECT_EQ(gui_cells.prev_colour[3 * 128 + 3], 0xDE);
    gui_cells_clear(3, 3, 1, 1);
    EXPECT_EQ(glyph(3, 3), 0xFF);
    EXPECT_EQ(gui_cells.prev_glyph[3 * 128 + 3], 0xFF);
}

TEST_F(CellsTest, CursorBlinksAndIsErasedWhenHidden) {
    gui_cells_clear(0, 0, 128, 96);
    gui_cells_render(surface.data(), 4096);
    gui_cells_cursor_set(1, 0);
    gui_cells_cursor_on();
    show_time = 100;
    gui_cells_render(surface.data(), 4096);
    EXPECT_EQ(gui_cells.cursor_drawn, 1);
    // On the bottom pixel row of the cell the cursor inverts the colour but leaves the first and
    // last columns alone.
    EXPECT_EQ(surface[7 * 1024 + 8 + 1], 0x123456u ^ 0xFFFFFF);
    EXPECT_EQ(surface[7 * 1024 + 8 + 0], 0x123456u);
    EXPECT_EQ(surface[7 * 1024 + 8 + 7], 0x123456u);
    show_time = 700;
    gui_cells_render(surface.data(), 4096);
    EXPECT_EQ(gui_cells.cursor_drawn, 0);
    EXPECT_EQ(attr(1, 0), 2);  // repaints over it at the next passes
    gui_cells_cursor_off();
    EXPECT_EQ(gui_cells.cursor_enabled, 0);
}

TEST_F(CellsTest, RenderedCellsMergeIntoOneDirtyRectangle) {
    gui_windowed_on = 1;
    gui_cells_clear(0, 0, 128, 96);
    gui_dirty_count = 0;
    gui_cells_printf(4, 2, "ABC");
    gui_cells_render(surface.data(), 4096);
    ASSERT_EQ(gui_dirty_count, 1);
    // Columns 4 to 6 of row 2, in cells of 8 pixels: x is 4 x 8, y is 2 x 8 and the width is 3 x
    // 8.
    EXPECT_EQ(gui_dirty_rects[0].x, 32);
    EXPECT_EQ(gui_dirty_rects[0].y, 16);
    EXPECT_EQ(gui_dirty_rects[0].w, 24);
    EXPECT_EQ(gui_dirty_rects[0].h, 8);
}

TEST_F(CellsTest, PackedFontHasTheDigitGlyphsAndBlankSpace) {
    const std::string pack = std::string(VELL_BINARY_DIR) + "/show/vellantrope.dat";
    struct stat st;
    if (stat(pack.c_str(), &st) != 0) GTEST_SKIP() << "no show pack built";
    ASSERT_EQ(pack_open(pack.c_str()), 0);
    int loaded = gui_font_load();
    // Closing comes before the check because ASSERT leaves the test at once, which would keep the
    // pack open.
    pack_close();
    ASSERT_EQ(loaded, 0);
    // Glyph codes 1 and 10 look like the digits 1 and 0, matching the codes gui_text_convert puts
    // in their place.
    EXPECT_EQ(std::memcmp(gui_cells.font + 1 * 8, gui_cells.font + '1' * 8, 8), 0);
    EXPECT_EQ(std::memcmp(gui_cells.font + 10 * 8, gui_cells.font + '0' * 8, 8), 0);
    EXPECT_EQ(std::memcmp(gui_cells.font + 'a' * 8, gui_cells.font + 'A' * 8, 8), 0);
    for (int y = 0; y < 8; y++) {
        EXPECT_EQ(gui_cells.font[' ' * 8 + y], 0);
    }
    int ink = 0;
    for (int y = 0; y < 8; y++) ink += gui_cells.font[251 * 8 + y] != 0;
    EXPECT_GT(ink, 0);
}

}  // namespace
