// The four built-in bitmap fonts: printf-style text drawn into frames or pictures, and measured.
#pragma once
#include <atomic>
#include <cstdint>

#include "gfx/picture.h"

// Glyph g (character code minus first), row y starts at glyphs[(g x height + y) x bytes_per_row];
// bit 7 of a row's first byte is the leftmost pixel, a second byte holds columns 8..15.
struct BitmapFont {
    uint8_t cell_width;
    uint8_t height;         // rows per glyph
    uint8_t bytes_per_row;  // 1 or 2
    uint8_t proportional;   // 1: per-glyph widths at glyphs + width_offset, spacing included
    uint8_t first;
    uint8_t last;
    uint16_t width_offset;  // from the start of the glyph data
    const uint8_t* glyphs;
};

enum BitmapFontIndex : int { FONT_6X6_PROP = 0, FONT_6X6 = 1, FONT_8X8 = 2, FONT_16X16 = 3, BITMAP_FONT_COUNT = 4 };
extern const BitmapFont bitmap_fonts[BITMAP_FONT_COUNT];

// The glyph tables (gfx/font_tables.cpp, written by tools/fontgen).
extern const uint8_t font_6x6_prop_glyphs[128 * 6 + 128];
extern const uint8_t font_6x6_glyphs[96 * 6];
extern const uint8_t font_8x8_glyphs[256 * 8];
extern const uint8_t font_16x16_glyphs[96 * 32];

// Packed colour (0x00RRGGBB) of font_plot_glyph; white until a caller changes it. Shared by every
// thread that draws text.
extern std::atomic<int32_t> font_colour;

// Text is formatted into 256 characters, so at most 255 are drawn. '\n' starts a new line at the
// starting x; characters outside a font's range are skipped. Texts that come from data files go
// in as an argument of "%s", never as the format.
constexpr int FONT_TEXT_MAX = 256;

// Width of glyph g: the table width of a proportional font, else the cell width.
int font_glyph_width(int font, int glyph);
// x and y are 16-bit, as the pen is.
void font_plot_glyph(uint32_t* frame, uint16_t x, uint16_t y, int font, int glyph);
void font_plot_printf(uint32_t* frame, int x, int y, int font, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
// Into a 32-bit picture the colour, into an 8-bit one its low byte; a glyph that does not fit the
// picture whole is skipped.
void font_draw_glyph(Picture* picture, uint32_t colour, uint16_t x, uint16_t y, int glyph, int font);
void font_printf(Picture* picture, uint32_t colour, int x, int y, int font, const char* format, ...)
    __attribute__((format(printf, 6, 7)));
// width: the widest line; height: the font height times the number of lines.
void font_measure(int* width, int* height, int font, const char* format, ...) __attribute__((format(printf, 4, 5)));
