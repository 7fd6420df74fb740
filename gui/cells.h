// The GUI's character-cell screen: 128 x 96 cells of 8 x 8 pixels over the 1024 x 768 GUI
// surface, written with escape-coded texts and rendered cell by cell when a cell changed.
#pragma once
#include <cstdint>

#include "gfx/picture.h"

constexpr int GUI_COLUMNS = 128;
constexpr int GUI_ROWS = 96;
constexpr int GUI_CELLS = GUI_COLUMNS * GUI_ROWS;
constexpr int GUI_FONT_BYTES = 2048;
constexpr uint8_t GUI_ATTR_TRANSPARENT = 128;
extern const char* const GUI_FONT_NAME;

struct GuiCellScreen {
    int32_t columns, rows;
    uint8_t* glyph;        // per cell, row-major; 0xFF empty
    uint8_t* colour;       // low nibble foreground index, high nibble background index
    uint8_t* prev_glyph;   // as at the last render
    uint8_t* prev_colour;
    uint8_t* attr;         // bit 7 transparent background, bits 0-6 renders still due
    int32_t cursor_column, cursor_row;
    int32_t prev_cursor_column, prev_cursor_row;
    int32_t cursor_drawn;  // 0 not shown, 1 shown (inverted), 2 to be erased at the next render
    int32_t cursor_enabled;
    uint8_t font[GUI_FONT_BYTES];
    Picture outlined[256];  // 10 x 10 8-bit: glyph 255, outline 1
};
extern GuiCellScreen gui_cells;

struct GuiOrigin {
    int32_t column, row;    // drawing origin of the current widget
    int32_t columns, rows;  // drawing area
};
extern GuiOrigin gui_origin;
extern int gui_redraw_count;  // renders of a changed cell, one per surface buffer
extern uint32_t gui_palette_fg[16];
extern uint32_t gui_palette_bg[16];

// Reads the font, (re)fills the planes and builds the outlined glyphs. A missing or short font
// file leaves blank glyphs: the GUI still runs. Returns 0, or -1 when the font was not usable.
int gui_font_load();
// The outline of one glyph from 8 font bytes into a 10 x 10 8-bit picture (created here).
void gui_glyph_outline(const uint8_t* rows8, Picture* out);
void gui_set_fg_color(int index, uint32_t value);
void gui_set_bg_color(int index, uint32_t value);
void gui_origin_full();

int gui_printf(int column, int row, const char* format, ...) __attribute__((format(printf, 3, 4)));
int gui_cells_printf(int column, int row, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The escape grammar over a text that is already formatted.
void gui_cells_write(int column, int row, const char* text);
void gui_cells_fill(int column, int row, int width, int height, uint8_t glyph, uint8_t colour);
void gui_cells_mark(int column, int row, int width, int height);
void gui_cells_clear(int column, int row, int width, int height);
void gui_cells_cursor_set(int column, int row);
void gui_cursor_move(int column, int row);
void gui_cells_cursor_on();
void gui_cells_cursor_off();
void gui_cursor_show();
void gui_cursor_hide();
void gui_cursor_draw(int column, int row, uint32_t* pixels, int pitch);
int gui_text_visible_len(const char* text);
void gui_text_convert(char* text);
void gui_cells_render(uint32_t* pixels, int pitch);
// Frees the planes and the outlined glyphs (tests, shutdown).
void gui_cells_free();
