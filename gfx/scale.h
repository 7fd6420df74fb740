// Picture-size changes and small analysis routines: bilinear and box scalers, the 2x video doubler,
// 36 x 27 thumbnails, point samplers, Bezier curves and the colour histogram.
#pragma once
#include <cstdint>

#include "base/forms.h"

#include "gfx/picture.h"

// [fy][fx] for fractions x = fx / 16, y = fy / 16: 255 (1-x)(1-y), 255 x (1-y), 255 (1-x) y, 255 x y, floored.
// One table serves both bilinear scalers.
extern uint8_t gfx_bilinear_weights[16][16][4];
void gfx_build_bilinear_weights();

// Strides are in pixels, 0 = the width. B, G, R are written; gfx_scale_bilinear keeps the dst alpha,
// resample_bilinear writes 255.
void gfx_scale_bilinear(uint32_t* dst, int dw, int dh, const uint32_t* src, int sw, int sh, int src_stride,
                        int dst_stride);
void resample_bilinear(uint32_t* dst, int dw, int dh, const uint32_t* src, int sw, int sh, int src_stride);
// Output rows y0 .. y1 - 1 of the dh a whole picture has, alpha kept by alpha_keep and set by
// alpha_set (strides already resolved from 0); every form gives the bytes of the scalar
// reference, the table's last row.
using BilinearRowsFn = void (*)(uint32_t* dst, int dw, int dh, const uint32_t* src, int sw, int sh, int src_stride,
                                int dst_stride, uint32_t alpha_keep, uint32_t alpha_set, int y0, int y1);
constexpr int BILINEAR_ROWS_FORMS = 3;
extern const Form<BilinearRowsFn> bilinear_rows_forms[BILINEAR_ROWS_FORMS];
extern BilinearRowsFn bilinear_rows_form;
// Output columns j .. dw - 1 of one row of the box reduction from source rows r0 and r1 (sw
// pixels each), hx the half step in 16.16; 2 dw hx + 32 hx must stay below 2^31.
using BoxRowFn = void (*)(uint32_t* out, const uint32_t* r0, const uint32_t* r1, int hx, int j, int dw, int sw);
constexpr int BOX_ROW_FORMS = 3;
extern const Form<BoxRowFn> box_row_forms[BOX_ROW_FORMS];
extern BoxRowFn box_row_form;
// The portable scalers the lane forms must match byte for byte (tests).
namespace scale_scalar {
void gfx_scale_bilinear(uint32_t* dst, int dw, int dh, const uint32_t* src, int sw, int sh, int src_stride,
                        int dst_stride);
void resample_bilinear(uint32_t* dst, int dw, int dh, const uint32_t* src, int sw, int sh, int src_stride);
void gfx_downscale_box(uint32_t* dst, int dw, int dh, const uint32_t* src, int sw, int sh);
}  // namespace scale_scalar
void gfx_downscale_box(uint32_t* dst, int dw, int dh, const uint32_t* src, int sw, int sh);
// The pixels x0..x1-1 of rows y0..y1-1 of gfx_downscale_box's output, the others left as they are.
void gfx_downscale_box_rect(uint32_t* dst, int dw, int dh, const uint32_t* src, int sw, int sh, int x0, int y0, int x1,
                            int y1);
// The same on the calling thread alone: one band of it.
void gfx_downscale_box_rect_rows(uint32_t* dst, int dw, int dh, const uint32_t* src, int sw, int sh, int x0, int y0,
                                 int x1, int y1);
void gfx_downscale_gray8(uint32_t* dst, int dw, int dh, const uint8_t* src, int sw, int sh);
// dst 640 x 480; src 320 x 240 with its bottom row first in memory.
void gfx_upscale2x(uint32_t* dst, const uint32_t* src);

constexpr int THUMB_W = 36;
constexpr int THUMB_H = 27;
constexpr int THUMB_PIXELS = THUMB_W * THUMB_H;
extern int32_t* thumb_index_frame;          // render size, rows top first
extern int32_t* thumb_index_frame_flipped;  // render size, rows bottom first
extern int32_t* thumb_index_scratch;        // rebuilt for other sizes
extern int32_t* thumb_index_80x60;          // into an 80 x 60 sample
// Allocates the four tables (once) and builds the frame-size and 80 x 60 ones.
void thumb_tables_init();
void thumb_index_build(int32_t* table, int w, int h, int flip);
void thumb_index_default(int32_t* table);
void thumb_make(const uint32_t* src, int w, int h, Picture* dst, int flip);
void thumb_copy(Picture* dst, const Picture* src);
void gfx_sample_80x60(uint32_t* dst, const uint32_t* frame);
void fadermap_thumbnail(const uint8_t* src, uint8_t* dst);

struct CurvePoint {
    double x;
    double y;
};
constexpr int GFX_FACTORIALS = 33;
extern double gfx_factorials[GFX_FACTORIALS];  // n! for n = 0..32
void gfx_init_factorials();
double binomial(int n, int k);
double bernstein(int n, int i, double t);
void bezier_curve(int n, const CurvePoint* control, int m, CurvePoint* out);

// counts: 768 bins, 256 each of B, then G, then R.
constexpr int HISTOGRAM_BINS = 768;
void histogram_rgb(int32_t* counts, const uint32_t* frame);
void histogram_normalize(int32_t* counts, int height);
