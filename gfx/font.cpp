/*
 * Formats text into a stack buffer, then walks it character by character, drawing each glyph from
 * a table of bits or adding up its width. The frame and picture printers share one walk and differ
 * in the glyph routine they hand it. The frame path takes its colour from a shared atomic, the
 * picture path from its argument. Measuring skips the same characters and adds the same widths as
 * drawing, so a change to one must be made in the other. An unknown font index draws nothing and
 * measures 0 by 0.
 */
#include "gfx/font.h"

#include <cstdarg>
#include <cstdio>

#include "gfx/gfxlib.h"

// The order must follow BitmapFontIndex, as font_get indexes by it. The proportional font's width
// bytes start at 128 x 6 = 768, straight after its glyph rows.
const BitmapFont bitmap_fonts[BITMAP_FONT_COUNT] = {
    {6, 6, 1, 1, 0, 127, 128 * 6, font_6x6_prop_glyphs},  // FONT_6X6_PROP
    {6, 6, 1, 0, 32, 127, 0, font_6x6_glyphs},            // FONT_6X6
    {8, 8, 1, 0, 0, 255, 0, font_8x8_glyphs},             // FONT_8X8
    {16, 16, 2, 0, 32, 127, 0, font_16x16_glyphs},        // FONT_16X16
};

std::atomic<int32_t> font_colour{0x00FFFFFF};

static const BitmapFont* font_get(int font) {
    return font >= 0 && font < BITMAP_FONT_COUNT ? &bitmap_fonts[font] : nullptr;
}

// glyph counts from the font's first character: 0 to 95 for a font of 32 to 127.
static bool glyph_valid(const BitmapFont* f, int glyph) { return glyph >= 0 && glyph <= f->last - f->first; }

int font_glyph_width(int font, int glyph) {
    const BitmapFont* f = font_get(font);
    if (!f || !glyph_valid(f, glyph)) return 0;
    return f->proportional ? f->glyphs[f->width_offset + glyph] : f->cell_width;
}

// Calls put(column, row) for every set bit of the glyph's rows and its first w columns.
template <class Put>
static void glyph_bits(const BitmapFont* f, int glyph, int w, Put put) {
    const uint8_t* rows = f->glyphs + glyph * f->height * f->bytes_per_row;
    // A width from the table may exceed the bits a row holds; the cut keeps the loop from reading
    // the next row's bits as columns.
    const int columns = w < f->bytes_per_row * 8 ? w : f->bytes_per_row * 8;
    // Column 10 is bit 0x20 of the row's second byte: 10 >> 3 = 1 and 0x80 >> 2.
    for (int y = 0; y < f->height; y++, rows += f->bytes_per_row)
        for (int x = 0; x < columns; x++)
            if (rows[x >> 3] & (0x80 >> (x & 7))) put(x, y);
}

void font_plot_glyph(uint32_t* frame, uint16_t x, uint16_t y, int font, int glyph) {
    const BitmapFont* f = font_get(font);
    if (!f || !glyph_valid(f, glyph)) return;
    // Loaded once, so a glyph has one colour even if another thread changes it meanwhile. Relaxed
    // suffices because no other data depends on the value.
    const uint32_t colour = (uint32_t)font_colour.load(std::memory_order_relaxed);
    glyph_bits(f, glyph, font_glyph_width(font, glyph),
               [&](int col, int row) { gfx_pixel(frame, x + col, y + row, colour); });
}

void font_draw_glyph(Picture* picture, uint32_t colour, uint16_t x, uint16_t y, int glyph, int font) {
    const BitmapFont* f = font_get(font);
    if (!f || !glyph_valid(f, glyph) || !picture || !picture->pixels) return;
    const int w = font_glyph_width(font, glyph);
    // This one test stands for all the pixel writes below, which check nothing. x and y are
    // unsigned, so only the far edges matter.
    if (x + w > picture->width || y + f->height > picture->height) return;
    if (picture->kind == PICTURE_KIND_BGRA32) {
        uint32_t* pixels = (uint32_t*)picture->pixels;
        glyph_bits(f, glyph, w, [&](int col, int row) { pixels[(y + row) * picture->width + x + col] = colour; });
    } else if (picture->kind == PICTURE_KIND_GRAY8) {
        uint8_t* pixels = (uint8_t*)picture->pixels;
        glyph_bits(f, glyph, w,
                   [&](int col, int row) { pixels[(y + row) * picture->width + x + col] = (uint8_t)colour; });
    }
}

// Walks formatted text as the printers do: '\n' returns to the starting x one font height lower,
// characters outside the font's range are skipped, the pen is 16 bits wide.
template <class Glyph>
static void text_walk(const BitmapFont* f, int font, const char* text, int x, int y, Glyph draw) {
    // Negative positions wrap: x = -2 becomes 65534, and a glyph 6 wide then brings the pen to 4.
    uint16_t pen_x = (uint16_t)x, pen_y = (uint16_t)y;
    for (const unsigned char* p = (const unsigned char*)text; *p; p++) {
        if (*p == '\n') {
            pen_y = (uint16_t)(pen_y + f->height);
            pen_x = (uint16_t)x;
            continue;
        }
        if (*p < f->first || *p > f->last) continue;
        const int glyph = *p - f->first;
        draw(pen_x, pen_y, glyph);
        pen_x = (uint16_t)(pen_x + font_glyph_width(font, glyph));
    }
}

void font_plot_printf(uint32_t* frame, int x, int y, int font, const char* format, ...) {
    const BitmapFont* f = font_get(font);
    if (!f) return;
    char text[FONT_TEXT_MAX];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    text_walk(f, font, text, x, y,
              [&](uint16_t px, uint16_t py, int glyph) { font_plot_glyph(frame, px, py, font, glyph); });
}

void font_printf(Picture* picture, uint32_t colour, int x, int y, int font, const char* format, ...) {
    const BitmapFont* f = font_get(font);
    if (!f) return;
    char text[FONT_TEXT_MAX];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    text_walk(f, font, text, x, y,
              [&](uint16_t px, uint16_t py, int glyph) { font_draw_glyph(picture, colour, px, py, glyph, font); });
}

void font_measure(int* width, int* height, int font, const char* format, ...) {
    *width = 0;
    *height = 0;
    const BitmapFont* f = font_get(font);
    if (!f) return;
    char text[FONT_TEXT_MAX];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    // Lines count from 1, so empty text is one line high and 0 wide. "AB\nC" in FONT_8X8 gives 16
    // by 16.
    int line = 0, lines = 1;
    for (const unsigned char* p = (const unsigned char*)text; *p; p++) {
        if (*p == '\n') {
            lines++;
            line = 0;
            continue;
        }
        if (*p < f->first || *p > f->last) continue;
        line += font_glyph_width(font, *p - f->first);
        if (line > *width) *width = line;
    }
    *height = f->height * lines;
}
