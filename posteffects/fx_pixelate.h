// The pixelation rows (LUMA PIXEL, PIX. INTERPOL). Frames are render_width x render_height pixels,
// B, G, R, A; dst and src are different frames of the render size. The SIMD kernels give the bytes
// of their scalar references in fx_blur_scalar.
#pragma once
#include <cstdint>

#include "base/forms.h"
#include "mixer/module.h"
#include "posteffects/posteffects.h"

void fx_luma_pixel_kernel(uint32_t* dst, const uint32_t* src, int type, int level);
void fx_pixelate_interpol_kernel(uint32_t* frame, int level);
// The kernels' tables of forms, best first and the scalar form last.
using FxLumaPixelKernel = void (*)(uint32_t* dst, const uint32_t* src, int type, int level);
using FxPixelateInterpolKernel = void (*)(uint32_t* frame, int level);
constexpr int FX_LUMA_PIXEL_FORMS = 3, FX_PIXELATE_INTERPOL_FORMS = 3;
extern const Form<FxLumaPixelKernel> fx_luma_pixel_forms[FX_LUMA_PIXEL_FORMS];
extern const Form<FxPixelateInterpolKernel> fx_pixelate_interpol_forms[FX_PIXELATE_INTERPOL_FORMS];

namespace fx_blur_scalar {
void fx_luma_pixel_kernel(uint32_t* dst, const uint32_t* src, int type, int level);
void fx_pixelate_interpol_kernel(uint32_t* frame, int level);
}  // namespace fx_blur_scalar

void fx_luma_pixel_apply(ModuleCall* call);
void fx_pixelate_interpol_apply(ModuleCall* call);

// The rows' descriptors (posteffect_entries).
extern const PosteffectEntry fx_luma_pixel_entry;
extern const PosteffectEntry fx_pixelate_interpol_entry;
