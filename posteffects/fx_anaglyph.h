// The ANAGLYPH row. Frames are render_width x render_height pixels, B, G, R, A; dst and src are
// different frames of the render size. The SIMD kernel gives the bytes of its scalar reference in
// fx_blur_scalar.
#pragma once
#include <cstdint>

#include "base/forms.h"
#include "mixer/module.h"
#include "posteffects/posteffects.h"

void fx_anaglyph_kernel(uint32_t* dst, const uint32_t* src, int level);
// The kernel's table of forms, best first and the scalar form last.
using FxAnaglyphKernel = void (*)(uint32_t* dst, const uint32_t* src, int level);
constexpr int FX_ANAGLYPH_FORMS = 2;
extern const Form<FxAnaglyphKernel> fx_anaglyph_forms[FX_ANAGLYPH_FORMS];

namespace fx_blur_scalar {
void fx_anaglyph_kernel(uint32_t* dst, const uint32_t* src, int level);
}  // namespace fx_blur_scalar

void fx_anaglyph_apply(ModuleCall* call);

// The rows' descriptors (posteffect_entries).
extern const PosteffectEntry fx_anaglyph_entry;
