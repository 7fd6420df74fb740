// The blur rows (BLUR, GAUSIAN, LUMA BLUR, EMBOSS BLUR) and the kernels other families and sources
// call. Frames are render_width x render_height pixels, B, G, R, A; a kernel given a frame
// pointer and a slot writes into work_frames[slot] and exchanges it with the frame.
#pragma once
#include <cstdint>

#include "base/forms.h"
#include "mixer/module.h"
#include "posteffects/posteffects.h"

// Box blurs 1..6: every pixel at least m (1, 1, 2, 2, 3, 4) from each edge becomes the sum of the
// type's samples shifted right by k (2, 3, 3, 4, 4, 5), per byte, alpha included. The border is
// left for fx_fill_border.
void fx_blur_type1(uint32_t** frame, int slot);
void fx_blur_type2(uint32_t** frame, int slot);  // the eight neighbours, >> 3
void fx_blur_type3(uint32_t** frame, int slot);
void fx_blur_type4(uint32_t** frame, int slot);
void fx_blur_type5(uint32_t** frame, int slot);
void fx_blur_type6(uint32_t** frame, int slot);
// The border width m of blur type 1..6 (0 for other types).
int fx_blur_margin(int type);

// Brightness-driven ring blur, one radius a pixel from S = B + G + R: kind 0 r = L (767 - S) / 767,
// kind 1 r = L S / 767. Every byte is the sum of the eight ring samples at distance r, each
// divided by 8; a ring coordinate outside the frame is replaced by the pixel's own. size 0..255.
void fx_luma_blur_kernel_a(uint32_t** frame, int slot, int kind, int size);
// The same per channel B, G, R with the channel's own radius (kind 0 L (255 - v) / 255, kind 1
// L v / 255); alpha 0.
void fx_luma_blur_kernel_b(uint32_t** frame, int slot, int kind, int size);

// The kernels on explicit frames (dst and src different frames of the render size), in the form
// the processor runs; the scalar references give the same bytes.
void fx_blur_kernel(int type, uint32_t* dst, const uint32_t* src);
void fx_gausian_kernel(uint32_t* dst, const uint32_t* src, int a);
// fx_luma_blur_kernel_a's ring blur of src into dst; EMBOSS BLUR's per-channel rings (the outer
// rows and columns copied).
void fx_luma_blur_ring(uint32_t* dst, const uint32_t* src, int kind, int size);
void fx_emboss_blur_kernel(uint32_t* dst, const uint32_t* src, int level);

// The kernels' tables of forms, best first and the scalar form last.
using FxBlurKernel = void (*)(int type, uint32_t* dst, const uint32_t* src);
using FxGausianKernel = void (*)(uint32_t* dst, const uint32_t* src, int a);
using FxEmbossBlurKernel = void (*)(uint32_t* dst, const uint32_t* src, int level);
constexpr int FX_BLUR_FORMS = 3, FX_GAUSIAN_FORMS = 3, FX_EMBOSS_BLUR_FORMS = 2;
extern const Form<FxBlurKernel> fx_blur_forms[FX_BLUR_FORMS];
extern const Form<FxGausianKernel> fx_gausian_forms[FX_GAUSIAN_FORMS];
extern const Form<FxEmbossBlurKernel> fx_emboss_blur_forms[FX_EMBOSS_BLUR_FORMS];

namespace fx_blur_scalar {
void fx_luma_blur_ring(uint32_t* dst, const uint32_t* src, int kind, int size);
void fx_emboss_blur_kernel(uint32_t* dst, const uint32_t* src, int level);
void fx_blur_kernel(int type, uint32_t* dst, const uint32_t* src);
void fx_gausian_kernel(uint32_t* dst, const uint32_t* src, int a);
}  // namespace fx_blur_scalar

// The rows' applies (posteffect_entries).
void fx_blur_apply(ModuleCall* call);
void fx_gausian_apply(ModuleCall* call);
void fx_luma_blur_apply(ModuleCall* call);
void fx_emboss_blur_apply(ModuleCall* call);

// The rows' descriptors (posteffect_entries).
extern const PosteffectEntry fx_blur_entry;
extern const PosteffectEntry fx_gausian_entry;
extern const PosteffectEntry fx_luma_blur_entry;
extern const PosteffectEntry fx_emboss_blur_entry;
