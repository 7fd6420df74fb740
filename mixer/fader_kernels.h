// The forms of the transitions' pixel loops: one table per family, best first and the scalar
// reference last (base/forms.h). The kernels of mixer/transitions.h call the form in force on each
// band of pixels i0 .. i1 - 1 (rows y0 .. y1 - 1 for the outline).
#pragma once
#include <cstdint>

#include "base/forms.h"

// A = B where lo < B + G + R of B < hi.
using CopyWhereSumFn = void (*)(uint32_t* a, const uint32_t* b, int lo, int hi, int i0, int i1);
// Inner pixels x 1 .. w - 2 of rows y0 .. y1 - 1 (inner rows, A and B different frames) with a
// neighbour in B whose sum passes lo < sum < hi become colour.
using OutlineSumFn = void (*)(uint32_t* a, const uint32_t* b, int lo, int hi, uint32_t colour, int y0, int y1);

// The shade ramp as a formula of the channel sum: with q = floor(sum / 3),
// v = floor(127 min(max(q - q0, 0), d) / d), which is the ramp luma_ramp_build makes for a softness
// s at a level (q0 = 256 + s - 2 level, d = 256 - 2 s). The division goes by the reciprocal m,
// shift: v = (127 t m) >> (16 + shift).
struct ShadeFormula {
    int q0, d, m, shift;
};
ShadeFormula shade_formula(int q0, int d);
int shade_formula_v(int sum, const ShadeFormula& f);
// The formula that gives all 766 shades (shade[sum] >> 8) of a table at this level, if one does.
bool shade_formula_find(const int32_t* shade, int level, ShadeFormula* out);

// A channel = c (127 - v) / 127 with v the formula's shade of B + G + R of B; alpha of A kept.
using LumashadeFormulaFn = void (*)(const ShadeFormula& f, uint32_t* a, const uint32_t* b, int i0, int i1);
// The same with v = shade[B + G + R] >> 8 (below 128), coltab's rows 0..127 being the formula.
using LumashadeTableFn = void (*)(const int32_t* shade, uint32_t* a, const uint32_t* b, int i0, int i1);
// Per channel v = lv[B channel] >> 8 (below 128): the key B v / 127 + A (127 - v) / 127, the shade
// A (127 - v) / 127; alpha of A kept.
using LumaRgbFn = void (*)(const int32_t* lv, uint32_t* a, const uint32_t* b, int i0, int i1);
// k = alpha of B x l / 512; A channel = B k / 127 + A (127 - k) / 127; alpha of A kept. l 0..255.
using AlfaFn = void (*)(uint32_t* a, const uint32_t* b, int l, int i0, int i1);
// A = B where the key set's bit of B's colour index is clear (bits: COLORKEY_COLOURS / 32 words).
using ColorkeyFn = void (*)(uint32_t* a, const uint32_t* b, const uint32_t* bits, int i0, int i1);

// The per-pixel work of a luma kernel, prepared as the whole-frame kernel prepares it: the form it
// takes and the tables it reads, which must stay as they are until the work is done. Every pixel
// of A depends only on the same pixel of A and B, so any cut into runs gives the same bytes.
enum LumaPixelsKind : uint8_t {
    LUMA_PIXELS_NONE,         // nothing to draw
    LUMA_PIXELS_COPY_SUM,     // A = B where lo < B + G + R < hi
    LUMA_PIXELS_COPY_CHANNEL, // each channel of A = that of B where lo < it < hi
    LUMA_PIXELS_BLEND_RAMP,   // the luma ramp blend of ramp at level lo
    LUMA_PIXELS_TABLE,        // table_form over the shade or level row `table`
    LUMA_PIXELS_FORMULA,      // the shade formula's form in force
};
struct LumaPixels {
    LumaPixelsKind kind;
    int lo, hi;
    const int32_t* table;
    const uint32_t* ramp;
    LumaRgbFn table_form;  // LumashadeTableFn is the same signature
    ShadeFormula formula;
};
LumaPixels lumacut_pixels(int level);
LumaPixels lumacut_rgb_pixels(int level);
LumaPixels lumacutinv_pixels(int level);
LumaPixels lumacutinv_rgb_pixels(int level);
LumaPixels lumakey_pixels(int set, int level);
LumaPixels lumakey_rgb_pixels(int set, int level);
LumaPixels lumashade_pixels(int set, int level);
LumaPixels lumashade_rgb_pixels(int set, int level);
// Rows y0 .. y1 - 1 of the work, on the calling thread; the whole frame in bands on the pool.
void luma_pixels_rows(const LumaPixels& p, uint32_t* a, const uint32_t* b, int y0, int y1);
void luma_pixels_frame(const LumaPixels& p, uint32_t* a, const uint32_t* b);

constexpr int COPY_WHERE_SUM_FORMS = 3;
constexpr int OUTLINE_SUM_FORMS = 2;
constexpr int LUMASHADE_FORMULA_FORMS = 3;
constexpr int LUMASHADE_TABLE_FORMS = 2;
constexpr int LUMA_RGB_FORMS = 2;
constexpr int ALFA_FORMS = 3;
constexpr int COLORKEY_FORMS = 2;
extern const Form<CopyWhereSumFn> copy_where_sum_forms[COPY_WHERE_SUM_FORMS];
extern const Form<OutlineSumFn> outline_sum_forms[OUTLINE_SUM_FORMS];
extern const Form<LumashadeFormulaFn> lumashade_formula_forms[LUMASHADE_FORMULA_FORMS];
extern const Form<LumashadeTableFn> lumashade_table_forms[LUMASHADE_TABLE_FORMS];
extern const Form<LumaRgbFn> lumakey_rgb_forms[LUMA_RGB_FORMS];
extern const Form<LumaRgbFn> lumashade_rgb_forms[LUMA_RGB_FORMS];
extern const Form<AlfaFn> alfa_forms[ALFA_FORMS];
extern const Form<ColorkeyFn> colorkey_forms[COLORKEY_FORMS];

// The scalar references, the last rows of the tables; the wide forms finish their bands with them.
void copy_where_sum_scalar(uint32_t* a, const uint32_t* b, int lo, int hi, int i0, int i1);
void outline_sum_scalar(uint32_t* a, const uint32_t* b, int lo, int hi, uint32_t colour, int y0, int y1);
void lumashade_formula_scalar(const ShadeFormula& f, uint32_t* a, const uint32_t* b, int i0, int i1);
void lumashade_table_scalar(const int32_t* shade, uint32_t* a, const uint32_t* b, int i0, int i1);
void lumakey_rgb_scalar(const int32_t* lv, uint32_t* a, const uint32_t* b, int i0, int i1);
void lumashade_rgb_scalar(const int32_t* lv, uint32_t* a, const uint32_t* b, int i0, int i1);
void alfa_scalar(uint32_t* a, const uint32_t* b, int l, int i0, int i1);
void colorkey_scalar(uint32_t* a, const uint32_t* b, const uint32_t* bits, int i0, int i1);
