// Graphics start-up, the blend table, dot sprites and the 2D primitives on 32-bit frames.
// Every primitive clips against render_width x render_height; frames are B, G, R, A, rows top first.
#pragma once
#include <cstdint>

#include "base/forms.h"
#include "gfx/picture.h"

// Blend table: 384 rows of 256 bytes. Row k maps a channel value to its share at weight k / 127, so
// coltab[k][a] + coltab[127 - k][b] blends a over b; rows 256..383 repeat rows 127 down to 0.
constexpr int COLTAB_ROWS = 384;
constexpr int COLTAB_FILE_BYTES = 256 * 256;
extern uint8_t (*coltab)[256];

// Soft round sprites: 32 colours (the first 32 pixels of dotcol) x 40 sizes, n = 8 + 3 s pixels square.
constexpr int DOT_COLOURS = 32;
constexpr int DOT_SIZES = 40;
extern Picture dot_sprites[DOT_COLOURS][DOT_SIZES];
extern Picture dotcol;

// Clip origin of the pixel primitives and the alpha blits; nothing moves it from 0.
extern int gfx_clip_min_x;
extern int gfx_clip_min_y;

void gfxlib_init();
// The blend table from "vellantrope\coltab.dat" (rows 0..255, mirrored into 256..383), or the
// formula when the file is missing or short; gfxlib_init starts with it.
void coltab_load();
// Fills rows 0..255 with min(255, a x k / 127) and mirrors rows 256..383; the stand-in for a
// missing or short coltab.dat. The table must already be allocated.
void coltab_build_formula();
// Whether row k (0..255) of the table holds the formula's bytes.
bool coltab_row_is_formula(int k);
void dot_sprites_build();

// Region blits: w or h of -1 take the picture's size; the source starts at (sx, sy).
// A picture of the wrong kind or without pixels draws nothing.
void gfx_blit(uint32_t* dst, int x, int y, int w, int h, const Picture* pic, int sx, int sy);
void gfx_blit_add(uint32_t* dst, int x, int y, int w, int h, const Picture* pic, int sx, int sy);
void gfx_blit_add_level(uint32_t* dst, int x, int y, int w, int h, const Picture* pic, int sx, int sy, int level);
void gfx_blit_gray8(uint32_t* dst, int x, int y, int w, int h, const Picture* pic, int sx, int sy, int level);
// key: packed 0x00RRGGBB; only the colour bytes are compared.
void gfx_blit_key(uint32_t* dst, int x, int y, int w, int h, const Picture* pic, int sx, int sy, uint32_t key);
// Always onto main_screen.
void gfx_blit_gray8_key(int x, int y, int w, int h, const Picture* pic, int sx, int sy, uint8_t key);
// Region clipping of every blit. w or h of -1 take the picture's size; a picture of another kind or
// without pixels (a failed load) draws nothing (false).
struct BlitRegion {
    int x, y, w, h, sx, sy;
};
bool gfx_blit_clip(const uint32_t* dst, int x, int y, int w, int h, const Picture* pic, int sx, int sy, uint8_t kind,
                   BlitRegion* r);
// Narrows a clipped region to destination rows y0 .. y1 - 1; false when none of its rows is there.
bool gfx_blit_clip_rows(BlitRegion* r, int y0, int y1);
// tint: packed colour or 0; level 0..255.
void gfx_blit_alpha(uint32_t* dst, int x, int y, int w, int h, const Picture* pic, int sx, int sy,
                    int use_alpha, uint32_t tint, int level);
void gfx_blit_alpha2(uint32_t* dst, int x, int y, int w, int h, const Picture* pic, int sx, int sy,
                     int use_alpha, uint32_t tint, int level);
// The blend table's form: bit 0 rows 0 and 127 plain, bit 1 rows 0..127 the formula's. Looked at
// once for the many blits of a frame while nothing writes the table, and given to:
int gfx_coltab_form();
// gfx_blit_alpha with the table's form given.
void gfx_blit_alpha_form(uint32_t* dst, int x, int y, int w, int h, const Picture* pic, int sx, int sy,
                         int use_alpha, uint32_t tint, int level, int table_form);
// Only destination rows y0 .. y1 - 1 of gfx_blit_alpha_form (and of gfx_blit_gray8): the bands of
// a banded pass, which together draw the whole blit's bytes.
void gfx_blit_alpha_band(uint32_t* dst, int x, int y, int w, int h, const Picture* pic, int sx, int sy,
                         int use_alpha, uint32_t tint, int level, int table_form, int y0, int y1);
void gfx_blit_gray8_band(uint32_t* dst, int x, int y, int w, int h, const Picture* pic, int sx, int sy, int level,
                         int y0, int y1);
// Column i of the region at its own level: the bytes of gfx_blit_alpha2 (raise_alpha 1) or
// gfx_blit_alpha (0) drawing the one-column region at (x + i, y) from (sx + i, sy), by alpha, at
// levels[i] (w entries), for every column in turn; done row by row.
void gfx_blit_alpha_columns(uint32_t* dst, int x, int y, int w, int h, const Picture* pic, int sx, int sy,
                            const uint8_t* levels, int raise_alpha);
// gfx_blit_alpha_columns with the table's form given.
void gfx_blit_alpha_columns_form(uint32_t* dst, int x, int y, int w, int h, const Picture* pic, int sx, int sy,
                                 const uint8_t* levels, int raise_alpha, int table_form);
// The same by rows: row j of the region (h entries, counted from y before clipping) at levels[j],
// as the one-row blits at (x, y + j) draw them.
void gfx_blit_alpha_rows(uint32_t* dst, int x, int y, int w, int h, const Picture* pic, int sx, int sy,
                         const uint8_t* levels, int raise_alpha);
// gfx_fill(dst, rgb) and then the column or row blit, each row filled just before it is drawn on.
void gfx_fill_blit_alpha_columns(uint32_t* dst, const uint8_t* rgb, int x, int y, int w, int h, const Picture* pic,
                                 int sx, int sy, const uint8_t* levels, int raise_alpha);
void gfx_fill_blit_alpha_rows(uint32_t* dst, const uint8_t* rgb, int x, int y, int w, int h, const Picture* pic, int sx,
                              int sy, const uint8_t* levels, int raise_alpha);
// The forms of the column and row blits where rows 0..127 of the table are the formula's
// (base/forms.h): n pixels of src over out at their own levels, alpha raised or kept.
using BlitColumnsFn = void (*)(uint32_t* out, const uint32_t* src, const uint8_t* levels, int n, int raise_alpha);
constexpr int BLIT_COLUMNS_FORMS = 3;
extern const Form<BlitColumnsFn> blit_columns_forms[BLIT_COLUMNS_FORMS];
void blit_columns_scalar(uint32_t* out, const uint32_t* src, const uint8_t* levels, int n, int raise_alpha);

// rgb arguments are three bytes R, G, B.
void gfx_fill(uint32_t* frame, const uint8_t* rgb);
// Rows y0 .. y1 - 1 of gfx_fill.
void gfx_fill_rows(uint32_t* frame, const uint8_t* rgb, int y0, int y1);
void gfx_rect(uint32_t* frame, int x0, int y0, int x1, int y1, const uint8_t* rgb);
void gfx_rect_alpha(uint32_t* frame, int x0, int y0, int x1, int y1, const uint8_t* rgb, int alpha);
// colour: packed 0x00RRGGBB.
void gfx_pixel(uint32_t* frame, int x, int y, uint32_t colour);
void gfx_pixel_blend(uint32_t* frame, int x, int y, uint32_t colour, int alpha);
void gfx_ring(uint32_t* frame, int cx, int cy, int r, const uint8_t* rgb);
void gfx_ring_blend(uint32_t* frame, int cx, int cy, int r, const uint8_t* rgb, int alpha);
// Rows y_begin .. y_end - 1 of gfx_ring_blend: rings drawn band by band give the frame drawn whole.
void gfx_ring_blend_rows(uint32_t* frame, int cx, int cy, int r, const uint8_t* rgb, int alpha, int y_begin,
                         int y_end);
void gfx_disc_alpha(uint32_t* frame, int cx, int cy, int r, const uint8_t* rgb, int alpha);
// Text from a font picture (8-bit): glyphs side by side in row 0, separated by bytes of 127;
// segment 0 is the space, segment k the character 32 + k.
void gfx_text_bitmap(uint32_t* frame, const Picture* font, int x, int y, const char* text, const uint8_t* rgb);
// The picture scaled and rotated about its centre, centred on (x, y), as two textured triangles of
// render context `context`.
void gfx_sprite_rotated(uint32_t* frame, int context, int x, int y, float scale, float angle, Picture* pic);
int order_by_y(int* x0, int* y0, int* x1, int* y1);
