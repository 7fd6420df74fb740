// A page of widgets rendered with the GUI font from the built data pack: the pixels of a few cells
// against the glyphs as drawn by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/pack.h"
#include "gui/cells.h"
#include "gui/draw.h"
#include "gui/panel.h"
#include "gui/widgets.h"

namespace {

// Eight rows of eight pixels, '#' ink and '.' background.
using GlyphRows = const char* [8];
const GlyphRows glyph_H = {".#...#..", ".#...#..", ".#...#..", ".#####..", ".#...#..", ".#...#..", ".#...#..", "........"};
const GlyphRows glyph_A = {"..###...", ".#...#..", ".#...#..", ".#####..", ".#...#..", ".#...#..", ".#...#..", "........"};
const GlyphRows glyph_0 = {"..###...", ".#...#..", ".#..##..", ".#.#.#..", ".##..#..", ".#...#..", "..###...", "........"};
const GlyphRows glyph_9 = {"..###...", ".#...#..", ".#...#..", "..####..", ".....#..", "....#...", "..##....", "........"};

class GuiPageRender : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pack = std::string(VELL_BINARY_DIR) + "/show/vellantrope.dat";
        if (!std::filesystem::exists(pack)) GTEST_SKIP() << "no data pack built";
        ASSERT_EQ(pack_open(pack.c_str()), 0);
        int loaded = gui_font_load();
        pack_close();
        ASSERT_EQ(loaded, 0);
        gui_panels_reset();
        gui_origin_full();
        gui_redraw_count = 2;
        gui_windowed_on = 0;
        surface.assign((size_t)GUI_WIDTH * GUI_HEIGHT, 0x123456);
    }
    void TearDown() override {
        gui_panels_reset();
        gui_surface_set(nullptr, 0);
    }
    // Compares the cell's 64 pixels with the glyph in fg on bg.
    void expect_cell(int column, int row, const GlyphRows& g, uint32_t fg, uint32_t bg, const char* what) {
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                uint32_t want = g[y][x] == '#' ? fg : bg;
                EXPECT_EQ(surface[(size_t)(row * 8 + y) * GUI_WIDTH + column * 8 + x], want)
                    << what << " pixel " << x << "," << y;
            }
    }
    std::vector<uint32_t> surface;
};

TEST_F(GuiPageRender, LabelAndNumberCells) {
    static const char* label_text = "#03#HA";
    static int32_t value = 9;
    static GuiNumberRecord number = {"", 0, 99, &value};
    static const GuiPageEntry page[] = {
        {GUI_KIND_LABEL, 1, 0, (void*)&label_text},
        {GUI_KIND_NUMBER, 0, 1, &number},
        {-1, 0, 0, nullptr},
    };
    static GuiPanel panel;
    gui_panel_build(&panel, "render test", 10, 5, 8, 4, page);
    gui_panel_register(&panel);
    gui_panel_show(&panel);
    gui_main_frame(surface.data(), GUI_WIDTH * 4);

    // the label in colour 3 (foreground 3 on background 0), the number in the default colour 0
    expect_cell(11, 5, glyph_H, 0xA0FFCD, 0x000000, "H");
    expect_cell(12, 5, glyph_A, 0xA0FFCD, 0x000000, "A");
    expect_cell(10, 6, glyph_0, 0xFFFFFF, 0x000000, "first 0");
    expect_cell(11, 6, glyph_0, 0xFFFFFF, 0x000000, "second 0");
    expect_cell(12, 6, glyph_9, 0xFFFFFF, 0x000000, "9");
    // cells the page did not write keep what the surface held
    EXPECT_EQ(surface[(size_t)(5 * 8) * GUI_WIDTH + 10 * 8], 0x123456u);
    EXPECT_EQ(surface[(size_t)(6 * 8 + 3) * GUI_WIDTH + 13 * 8 + 4], 0x123456u);

    // a changed value reprints only its digits; the next pass renders them
    value = 90;
    gui_main_frame(surface.data(), GUI_WIDTH * 4);  // the refresh writes the cells
    gui_main_frame(surface.data(), GUI_WIDTH * 4);  // and this pass renders them
    expect_cell(10, 6, glyph_0, 0xFFFFFF, 0x000000, "leading 0");
    expect_cell(11, 6, glyph_9, 0xFFFFFF, 0x000000, "9 of 90");
    expect_cell(12, 6, glyph_0, 0xFFFFFF, 0x000000, "0 of 90");
}

}  // namespace
