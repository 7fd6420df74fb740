// The relief and edge rows (EMBOSS, VERTICAL 3D, COUNTOUR). Frames are render_width x
// render_height pixels, B, G, R, A; dst and src are different frames of the render size. The SIMD
// kernels give the bytes of their scalar references in fx_blur_scalar.
#pragma once
#include <cstdint>

#include "base/forms.h"
#include "mixer/module.h"
#include "posteffects/posteffects.h"

void fx_emboss_kernel(uint32_t* dst, const uint32_t* src, const uint8_t* relief);
void fx_countour_kernel_a(uint32_t* dst, const uint32_t* src, int step);
void fx_countour_kernel_b(uint32_t* dst, const uint32_t* src, int step);
// VERTICAL 3D's line types on columns x0 .. x1 - 1 and rows y0 .. y1 - 1 of dst (a band's, or the
// frame's): level 1..255, per_channel 0 (the whole pixel by its grey) or 1 (B, G and R each by its
// own value, stored into the bytes of dst and the alpha left as it is).
void fx_vertical3d_lines(uint32_t* dst, const uint32_t* src, int level, int per_channel, int x0, int x1, int y0, int y1);
namespace fx_blur_scalar {
void fx_emboss_kernel(uint32_t* dst, const uint32_t* src, const uint8_t* relief);
void fx_countour_kernel_a(uint32_t* dst, const uint32_t* src, int step);
void fx_countour_kernel_b(uint32_t* dst, const uint32_t* src, int step);
void fx_vertical3d_lines(uint32_t* dst, const uint32_t* src, int level, int per_channel, int x0, int x1, int y0, int y1);
}  // namespace fx_blur_scalar

// The kernels' tables of forms, best first and the scalar form last. EMBOSS's form is how its
// rows read the relief (the normal type's banded blend reads it the same way);
// fx_emboss_kernel_in runs the kernel in a given one.
// A merge of the kernel's frame back into the frame it reads, run band by band as the kernel goes
// (fx_band_rows_merged): rows(frame, work, y0, y1) changes rows y0 .. y1 - 1 of frame.
struct FxMerge {
    void (*rows)(uint32_t* frame, const uint32_t* work, int y0, int y1);
    uint32_t* frame;
};
// The COUNTOUR kernels: with merge (null for none) dst is then merged into merge->frame, which is
// src.
using FxCountourKernel = void (*)(uint32_t* dst, const uint32_t* src, int step, const FxMerge* merge);
struct EmbossLanes;
using FxEmbossForm = const EmbossLanes*;
using FxVertical3dLines = void (*)(uint32_t* dst, const uint32_t* src, int level, int per_channel, int x0, int x1,
                                   int y0, int y1);
constexpr int FX_COUNTOUR_A_FORMS = 3, FX_COUNTOUR_B_FORMS = 4, FX_EMBOSS_FORMS = 4, FX_VERTICAL3D_LINES_FORMS = 2;
extern const Form<FxCountourKernel> fx_countour_a_forms[FX_COUNTOUR_A_FORMS];
extern const Form<FxCountourKernel> fx_countour_b_forms[FX_COUNTOUR_B_FORMS];
extern const Form<FxEmbossForm> fx_emboss_forms[FX_EMBOSS_FORMS];
extern const Form<FxVertical3dLines> fx_vertical3d_lines_forms[FX_VERTICAL3D_LINES_FORMS];
void fx_emboss_kernel_in(FxEmbossForm form, uint32_t* dst, const uint32_t* src, const uint8_t* relief);

// The relief table (512 x 512) from the light picture (256 x 256 grey, or null for a flat 128)
// through the level's curve, placed at (128 + x, 128 + y).
void fx_emboss_build_relief(uint8_t* relief, const uint8_t* light, int level, int x, int y);

void fx_emboss_apply(ModuleCall* call);
void fx_vertical3d_apply(ModuleCall* call);
void fx_countour_apply(ModuleCall* call);

// The rows' descriptors (posteffect_entries).
extern const PosteffectEntry fx_emboss_entry;
extern const PosteffectEntry fx_vertical3d_entry;
extern const PosteffectEntry fx_countour_entry;
