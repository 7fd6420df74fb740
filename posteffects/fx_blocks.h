// The block rows of the posteffect chain: MOSAIC, MOSAIC 8/16, FONT, RASTER and COPPER, and the
// kernels they run. Frames are render_width x render_height pixels (B, G, R, A).
#pragma once
#include <cstdint>

#include "base/forms.h"
#include "mixer/module.h"
#include "posteffects/posteffects.h"

struct PosteffectFont;

void fx_mosaic_apply(ModuleCall* call);
void fx_mosaic_8_16_apply(ModuleCall* call);
void fx_font_apply(ModuleCall* call);
void fx_raster_apply(ModuleCall* call);
void fx_copper_apply(ModuleCall* call);

// In place: every pixel (x, y) takes pixel (x - x mod size, y - y mod size); size at least 1.
void fx_mosaic_blocks(uint32_t* frame, int size);

// MOSAIC 8/16. The fills work in place on the whole 8 x 8 or 16 x 16 blocks. The smooth kernels
// write B, G and R of the whole blocks of dst from src (alpha stays what dst held) and copy the
// pixels right of and below the last whole block from src. The last block column and row
// interpolate towards the frame's last column and row.
void fx_mosaic_8_16_fill8(uint32_t* frame);
void fx_mosaic_8_16_fill16(uint32_t* frame);
void fx_mosaic_8_16_smooth1(uint32_t* dst, const uint32_t* src);  // 8: block corners
void fx_mosaic_8_16_smooth2(uint32_t* dst, const uint32_t* src);  // 8: means of the 4 x 4 quadrants
void fx_mosaic_8_16_smooth4(uint32_t* dst, const uint32_t* src);  // 16: block corners
void fx_mosaic_8_16_smooth5(uint32_t* dst, const uint32_t* src);  // 16: means of the 8 x 8 quadrants

// FONT, in place over the whole cells: _b draws one glyph of the cell's mean brightness in its
// mean colour (alpha 0), _a one glyph per channel (alpha kept).
void fx_font_cells16_b(uint32_t* frame, const PosteffectFont* font);
void fx_font_cells16_a(uint32_t* frame, const PosteffectFont* font);
void fx_font_cells8_b(uint32_t* frame, const PosteffectFont* font);
void fx_font_cells8_a(uint32_t* frame, const PosteffectFont* font);
void fx_font_cells8x16_b(uint32_t* frame, const PosteffectFont* font);
void fx_font_cells8x16_a(uint32_t* frame, const PosteffectFont* font);

// RASTER: every whole n x n block of src permuted into dst, output position k (row-major) taking
// input position perm[k]; the pixels outside the whole blocks are copied. n is 2, 4 or 8.
void fx_raster_permute(uint32_t* dst, const uint32_t* src, int n, const uint8_t* perm);
// Its forms: the whole blocks of the block rows from y_begin (a multiple of n) below y_end, with
// the scalar reference's bytes (the table's last row); nothing outside those blocks is written.
using FxRasterFn = void (*)(uint32_t* dst, const uint32_t* src, int n, const uint8_t* perm, int y_begin, int y_end);
#if defined(__SSE2__)
constexpr int FX_RASTER_FORMS = 2;
#else
constexpr int FX_RASTER_FORMS = 1;
#endif
extern const Form<FxRasterFn> fx_raster_forms[FX_RASTER_FORMS];

// The smooth kernels' forms: blocks of n x n (8 or 16) between the blocks' corners (means 0) or the
// means of their quadrants (means 1), as the kernels above; every form gives the scalar
// reference's bytes (the table's last row).
using FxSmoothFn = void (*)(uint32_t* dst, const uint32_t* src, int n, int means);
#if defined(__SSE2__)
constexpr int FX_SMOOTH_FORMS = 3;
#else
constexpr int FX_SMOOTH_FORMS = 1;
#endif
extern const Form<FxSmoothFn> fx_smooth_forms[FX_SMOOTH_FORMS];
extern FxSmoothFn fx_smooth_form;

// The scalar references of the smooth kernels, for the tests.
namespace fx_blocks_scalar {
void fx_mosaic_8_16_smooth1(uint32_t* dst, const uint32_t* src);
void fx_mosaic_8_16_smooth2(uint32_t* dst, const uint32_t* src);
void fx_mosaic_8_16_smooth4(uint32_t* dst, const uint32_t* src);
void fx_mosaic_8_16_smooth5(uint32_t* dst, const uint32_t* src);
}  // namespace fx_blocks_scalar

// The rows' descriptors (posteffect_entries).
extern const PosteffectEntry fx_raster_entry;
extern const PosteffectEntry fx_mosaic_entry;
extern const PosteffectEntry fx_mosaic_8_16_entry;
extern const PosteffectEntry fx_font_entry;
extern const PosteffectEntry fx_copper_entry;
