// The scalar reference of the pixel operations (gfx/pixel_ops.h): one byte at a time, straight from
// the formulas, the last row of pixel_ops_forms. Every other form gives its bytes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace pixel_ops_scalar {
void mmx_blend_const(uint32_t* dst, const uint32_t* src, int level, int count);
void mmx_blend_const_stride(uint32_t* dst, const uint32_t* src, int level, int src_skip);
void mmx_blend_indexed(uint32_t* dst, const uint32_t* src, const uint8_t* index, const uint8_t* table);
void mmx_blend_luma_ramp(const uint32_t* ramp, uint32_t* dst, const uint32_t* src, int ramp_offset, int count);
void mmx_invert_blend(uint32_t* frame, int level);
void mmx_add_crossfade(uint32_t* dst, const uint32_t* src, int level, int count);
void mmx_add_fold_crossfade(uint32_t* dst, const uint32_t* src, int level, int count);
void mmx_dif_crossfade(uint32_t* dst, const uint32_t* src, int level);
void mmx_multiply_crossfade(uint32_t* dst, const uint32_t* src, int level);
void mmx_dif_crossfade_rows(uint32_t* dst, const uint32_t* src, int level, int y0, int y1);
void mmx_multiply_crossfade_rows(uint32_t* dst, const uint32_t* src, int level, int y0, int y1);
void mmx_add_saturate(uint32_t* dst, const uint32_t* src, int count);
void mmx_sub_saturate(uint32_t* dst, const uint32_t* src, int count);
void mmx_add_color(uint32_t* frame, uint32_t colour, int count);
void mmx_gray(uint32_t* frame);
void mmx_luma8(uint8_t* dst, const uint32_t* src);
void mmx_saturation(uint32_t* frame, int level);
void mmx_threshold_sum(uint32_t* frame, int level, uint32_t colour_low, uint32_t colour_high);
void mmx_threshold_sum_rows(uint32_t* frame, int level, uint32_t colour_low, uint32_t colour_high, int y0, int y1);
void mmx_threshold_channels(uint32_t* frame, int level, uint32_t colour_low, uint32_t colour_high);
void mmx_scale(uint32_t* frame, uint32_t colour);
void mmx_multiply(uint32_t* dst, const uint32_t* src);
void mmx_scale_quarter(uint32_t* dst, const uint32_t* src, int level);
void mmx_colour_tables(uint32_t* dst, const uint32_t* src, const uint8_t* tb, const uint8_t* tg, const uint8_t* tr);
void mmx_grey_sum_table(uint32_t* dst, const uint32_t* src, const uint8_t* grey);
void mmx_scale_rows(uint32_t* frame, uint32_t colour, int y0, int y1);
void mmx_multiply_rows(uint32_t* dst, const uint32_t* src, int y0, int y1);
void mmx_colour_tables_rows(uint32_t* dst, const uint32_t* src, const uint8_t* tb, const uint8_t* tg,
                            const uint8_t* tr, int y0, int y1);
void mmx_grey_sum_table_rows(uint32_t* dst, const uint32_t* src, const uint8_t* grey, int y0, int y1);
// count pixels, -1 the whole frame
void mmx_gather(const uint8_t* src_base, uint32_t* dst, const uint32_t* index, int count = -1);
void mmx_offset_warp(uint32_t* dst, const uint32_t* src, const uint32_t* map, int level);
void mmx_deinterlace_even(const uint32_t* src, uint32_t* dst, int width, int height);
void mmx_deinterlace_odd(const uint32_t* src, uint32_t* dst, int width, int height);
void mmx_gradient_fill(uint32_t* dst, uint32_t colour, int n, int mode);
void mmx_gradient_rows(uint32_t* dst, const uint32_t* src_row, int rows, int mode);
void mmx_gradient_rows_part(uint32_t* dst, const uint32_t* src_row, int rows, int mode, int j0, int j1);

// Shared helpers of every form.
int pixel_count(int count);  // -1 = whole frame, other negatives 0
// Of an operation over the frame's first `whole` pixels, the ones on rows y0 .. y1 - 1: their
// count; *dst (and *src) are moved on to the first of them.
int row_pixels(int y0, int y1, size_t whole, uint32_t** dst, const uint32_t** src = nullptr);
int luma(uint32_t pixel);    // Y of one pixel
}  // namespace pixel_ops_scalar
