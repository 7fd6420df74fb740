// Whole-frame pixel operations: blends, crossfades, saturating adds, luma and grey, thresholds,
// channel scaling, gathers, field doubling and ramps over 32-bit B,G,R,A frames.
//
// The results are fixed to the byte (every floor, wrap and saturation); every form in
// pixel_ops_forms gives the bytes of the scalar reference (gfx/pixel_ops_scalar.h). "Whole frame"
// means render_width x render_height pixels. A count of -1 means the whole frame; counted
// operations work two pixels per step unless noted, so an odd count leaves the last pixel
// unwritten. No operation keeps state: they may run on several threads at once on different
// frames.
//
// Levels are clamped to the ranges given below: outside them the 16-bit lanes would overflow.
#pragma once
#include <cstdint>

#include "base/forms.h"
#include "gfx/pixel_ops_scalar.h"

// dst = dst + floor((src - dst) x level / 256) per byte; level 0..256 (256 = all src).
void mmx_blend_const(uint32_t* dst, const uint32_t* src, int level, int count);
// The same over render_height rows of render_width pixels; dst is contiguous, src skips
// src_skip extra bytes after each row (a window of a larger picture).
void mmx_blend_const_stride(uint32_t* dst, const uint32_t* src, int level, int src_skip);
// The same with level = table[index[i]] per pixel (one index byte per pixel); whole frame.
void mmx_blend_indexed(uint32_t* dst, const uint32_t* src, const uint8_t* index, const uint8_t* table);
// The same with level = low half of ramp[6 x ramp_offset + S(src pixel)], S = B + G + R;
// a ramp set holds 2304 entries. One pixel per step.
void mmx_blend_luma_ramp(const uint32_t* ramp, uint32_t* dst, const uint32_t* src, int ramp_offset, int count);
// Whether the wide forms compute the levels of this ramp row in lanes rather than look them up.
// True for every row of a ramp of softness s as the faders build it (entries 3i .. 3i + 2 hold 0
// up to i = 255 + s, 255 from i = 512 - s, floor(255 (i - 256 - s) / (256 - 2s)) between), for
// each s but 1, and for s = 1 at the offsets below 128.
bool mmx_luma_ramp_computed(const uint32_t* ramp, int ramp_offset);
// p = p + floor(((255 - p) - p) x level / 256), all four bytes; whole frame; level 0..256.
void mmx_invert_blend(uint32_t* frame, int level);

// Crossfades; level 0..255.
// Below 128: dst = sat(dst + floor(src x level / 128)); from 128: sat(src + floor(dst x (255 - level) / 128)).
void mmx_add_crossfade(uint32_t* dst, const uint32_t* src, int level, int count);
// Split at 127; a sum above 255 folds back (511 - v). One pixel per step.
void mmx_add_fold_crossfade(uint32_t* dst, const uint32_t* src, int level, int count);
// Split at 127; below: dst - floor(src x level / 128), from 127: floor(dst x (255 - level) / 128) - src;
// a negative v becomes -v - 1. Whole frame.
void mmx_dif_crossfade(uint32_t* dst, const uint32_t* src, int level);
// m = floor(dst x src / 256); below 128 dst blends towards m by 2 x level, from 128 m blends
// towards src by 2 x level - 256. Whole frame.
void mmx_multiply_crossfade(uint32_t* dst, const uint32_t* src, int level);

// Per byte.
void mmx_add_saturate(uint32_t* dst, const uint32_t* src, int count);
void mmx_sub_saturate(uint32_t* dst, const uint32_t* src, int count);
// p = sat(p + colour byte) for B, G and R; alpha unchanged.
void mmx_add_color(uint32_t* frame, uint32_t colour, int count);

// Luma Y = floor((28 B + 151 G) / 256) + floor(76 R / 256), 0..253.
// Every byte, alpha included, becomes Y; whole frame.
void mmx_gray(uint32_t* frame);
// dst[i] = Y(src[i]); eight pixels per step, render_width / 8 steps per row.
void mmx_luma8(uint8_t* dst, const uint32_t* src);
// Every byte c (alpha included) becomes sat(Y + floor((c - Y) x level / 64)); level 0..127,
// 64 leaves the frame as it is.
void mmx_saturation(uint32_t* frame, int level);

// Pixel = colour_high when B + G + R > T, else colour_low (whole values, alpha from the colour);
// T = 3 x (255 - level) - 1, or 0 when that product is 0; level taken as a byte.
void mmx_threshold_sum(uint32_t* frame, int level, uint32_t colour_low, uint32_t colour_high);
// Per byte, alpha included: the colour_high byte when the value is above 255 - level, else the
// colour_low byte; level taken as a byte.
void mmx_threshold_channels(uint32_t* frame, int level, uint32_t colour_low, uint32_t colour_high);

// c = floor(c x k / 256) with k the colour byte of the same position (alpha by the fourth byte).
void mmx_scale(uint32_t* frame, uint32_t colour);
// dst = floor(dst x src / 256) per byte; whole frame.
void mmx_multiply(uint32_t* dst, const uint32_t* src);
// dst = sat(floor(src x level / 256)) per byte for render_width x render_height / 4 pixels
// (a quarter frame, or an 8-bit map of the frame size); level 0..65535.
void mmx_scale_quarter(uint32_t* dst, const uint32_t* src, int level);

// dst = tb[B] | tg[G] << 8 | tr[R] << 16 of src with the alpha of dst kept; whole frame, one pixel
// per step. Tables that are all three the identity make it a copy of the colour bytes.
void mmx_colour_tables(uint32_t* dst, const uint32_t* src, const uint8_t* tb, const uint8_t* tg, const uint8_t* tr);
// dst = g | g << 8 | g << 16 (alpha 0) with g = grey[B + G + R] of src; whole frame.
void mmx_grey_sum_table(uint32_t* dst, const uint32_t* src, const uint8_t* grey);

// Rows y0 .. y1 - 1 of the whole-frame operations above: on those rows the bytes the whole-frame
// call gives (which stops at an even count where it says so). For a pass that does several
// steps a band while the band's rows are in cache; inside a band they run on the band's thread.
void mmx_blend_const_rows(uint32_t* dst, const uint32_t* src, int level, int y0, int y1);
void mmx_add_crossfade_rows(uint32_t* dst, const uint32_t* src, int level, int y0, int y1);
void mmx_add_fold_crossfade_rows(uint32_t* dst, const uint32_t* src, int level, int y0, int y1);
void mmx_blend_luma_ramp_rows(const uint32_t* ramp, uint32_t* dst, const uint32_t* src, int ramp_offset, int y0,
                              int y1);
void mmx_dif_crossfade_rows(uint32_t* dst, const uint32_t* src, int level, int y0, int y1);
void mmx_multiply_crossfade_rows(uint32_t* dst, const uint32_t* src, int level, int y0, int y1);
void mmx_add_saturate_rows(uint32_t* dst, const uint32_t* src, int y0, int y1);
void mmx_sub_saturate_rows(uint32_t* dst, const uint32_t* src, int y0, int y1);
void mmx_threshold_sum_rows(uint32_t* frame, int level, uint32_t colour_low, uint32_t colour_high, int y0, int y1);
void mmx_scale_rows(uint32_t* frame, uint32_t colour, int y0, int y1);
void mmx_multiply_rows(uint32_t* dst, const uint32_t* src, int y0, int y1);
void mmx_colour_tables_rows(uint32_t* dst, const uint32_t* src, const uint8_t* tb, const uint8_t* tg,
                            const uint8_t* tr, int y0, int y1);
void mmx_grey_sum_table_rows(uint32_t* dst, const uint32_t* src, const uint8_t* grey, int y0, int y1);

// dst[i] = the pixel at byte offset index[i] from src_base; whole frame, one pixel per step.
void mmx_gather(const uint8_t* src_base, uint32_t* dst, const uint32_t* index);
// Rows y0 .. y1 - 1 of it (dst and index both the whole frame's).
void mmx_gather_rows(const uint8_t* src_base, uint32_t* dst, const uint32_t* index, int y0, int y1);
// dst(x, y) = src(min(x + floor((B + G) x level / 512), w - 1), min(y + floor((G + R) x level / 512), h - 1))
// with (B, G, R) the map pixel at (x, y); level 0..128. dst may be the map itself, not src.
void mmx_offset_warp(uint32_t* dst, const uint32_t* src, const uint32_t* map, int level);

// Field doubling of a width x height clip frame. Even: rows 2k copied, odd rows the average
// floor(a/2) + floor(b/2) of their neighbours, the last row not written. Odd: one row lower,
// row 0 not written.
void mmx_deinterlace_even(const uint32_t* src, uint32_t* dst, int width, int height);
void mmx_deinterlace_odd(const uint32_t* src, uint32_t* dst, int width, int height);

// n pixels: mode 0 all colour; mode 1 a ramp rising from black, mode 2 falling from colour x 255 / 256,
// pixel i = floor(c x f_i / 256) per byte, the factor in 8.8 steps of floor(65280 / n); other modes
// write nothing. n at least 1.
void mmx_gradient_fill(uint32_t* dst, uint32_t colour, int n, int mode);
// rows x render_width pixels, each a copy of src_row scaled as mmx_gradient_fill scales pixel j.
void mmx_gradient_rows(uint32_t* dst, const uint32_t* src_row, int rows, int mode);
// Rows j0 .. j1 - 1 of those rows alone (clipped to 0 .. rows - 1), for a caller in bands.
void mmx_gradient_rows_part(uint32_t* dst, const uint32_t* src_row, int rows, int mode, int j0, int j1);

// One form of every operation above, the signatures as above. A form runs when the level in force
// allows its row of pixel_ops_forms: best first, the scalar reference last.
struct PixelOpsRow {
    void (*blend_const)(uint32_t* dst, const uint32_t* src, int level, int count);
    void (*blend_const_stride)(uint32_t* dst, const uint32_t* src, int level, int src_skip);
    void (*blend_indexed)(uint32_t* dst, const uint32_t* src, const uint8_t* index, const uint8_t* table);
    void (*blend_luma_ramp)(const uint32_t* ramp, uint32_t* dst, const uint32_t* src, int ramp_offset, int count);
    void (*invert_blend)(uint32_t* frame, int level);
    void (*add_crossfade)(uint32_t* dst, const uint32_t* src, int level, int count);
    void (*add_fold_crossfade)(uint32_t* dst, const uint32_t* src, int level, int count);
    void (*dif_crossfade_rows)(uint32_t* dst, const uint32_t* src, int level, int y0, int y1);
    void (*multiply_crossfade_rows)(uint32_t* dst, const uint32_t* src, int level, int y0, int y1);
    void (*add_saturate)(uint32_t* dst, const uint32_t* src, int count);
    void (*sub_saturate)(uint32_t* dst, const uint32_t* src, int count);
    void (*add_color)(uint32_t* frame, uint32_t colour, int count);
    void (*gray)(uint32_t* frame);
    void (*luma8)(uint8_t* dst, const uint32_t* src);
    void (*saturation)(uint32_t* frame, int level);
    void (*threshold_sum_rows)(uint32_t* frame, int level, uint32_t colour_low, uint32_t colour_high, int y0, int y1);
    void (*threshold_channels)(uint32_t* frame, int level, uint32_t colour_low, uint32_t colour_high);
    void (*scale_rows)(uint32_t* frame, uint32_t colour, int y0, int y1);
    void (*multiply_rows)(uint32_t* dst, const uint32_t* src, int y0, int y1);
    void (*scale_quarter)(uint32_t* dst, const uint32_t* src, int level);
    void (*colour_tables_rows)(uint32_t* dst, const uint32_t* src, const uint8_t* tb, const uint8_t* tg,
                               const uint8_t* tr, int y0, int y1);
    void (*grey_sum_table_rows)(uint32_t* dst, const uint32_t* src, const uint8_t* grey, int y0, int y1);
    void (*gather)(const uint8_t* src_base, uint32_t* dst, const uint32_t* index, int count);
    void (*offset_warp)(uint32_t* dst, const uint32_t* src, const uint32_t* map, int level);
    void (*deinterlace_even)(const uint32_t* src, uint32_t* dst, int width, int height);
    void (*deinterlace_odd)(const uint32_t* src, uint32_t* dst, int width, int height);
    void (*gradient_fill)(uint32_t* dst, uint32_t colour, int n, int mode);
    void (*gradient_rows)(uint32_t* dst, const uint32_t* src_row, int rows, int mode);
    void (*gradient_rows_part)(uint32_t* dst, const uint32_t* src_row, int rows, int mode, int j0, int j1);
};

#if defined(__SSE2__)
constexpr int PIXEL_OPS_FORMS = 4;
#else
constexpr int PIXEL_OPS_FORMS = 1;  // the scalar reference alone
#endif
extern const Form<const PixelOpsRow*> pixel_ops_forms[PIXEL_OPS_FORMS];
