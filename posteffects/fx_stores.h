// The frame-store rows of the posteffect chain: SCREENSHOT, MERGE IN/OUT/SWAP, FEEDBACK IN/OUT,
// GAPPER, DIFFERENCE and FADER SNAP. They keep frames across chain runs in the instance's stores;
// stores made at another render size are left alone (the row does nothing).
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/forms.h"
#include "mixer/module.h"
#include "posteffects/posteffects.h"

void fx_screenshot_apply(ModuleCall* call);
void fx_merge_in_apply(ModuleCall* call);
void fx_merge_out_apply(ModuleCall* call);
void fx_merge_swap_apply(ModuleCall* call);
void fx_feedback_in_apply(ModuleCall* call);
void fx_feedback_out_apply(ModuleCall* call);
void fx_gapper_apply(ModuleCall* call);
void fx_difference_apply(ModuleCall* call);
void fx_fader_snap_apply(ModuleCall* call);

// Per byte (alpha included), cur the frame and prev the store: type 0 max(cur - prev, 0), type 1
// min(cur + max(cur - prev, 0), 255), type 2 min(cur, prev); the store then holds cur. Other
// types change nothing.
void fx_difference_kernel(uint32_t* store, int type, uint32_t* frame);
// The grey form: the same on the blue bytes of frame and store, the result in all four bytes of
// the frame; the store then holds the frame as it came.
void fx_difference_modes(uint32_t* store, int type, uint32_t* frame);

// The forms of the difference on n bytes: cur the frame, prev the store, type 0..2.
using FxDifferenceFn = void (*)(uint8_t* cur, uint8_t* prev, size_t n, int type);
#if defined(__x86_64__) || defined(__i386__)
constexpr int FX_DIFFERENCE_FORMS = 3;
#else
constexpr int FX_DIFFERENCE_FORMS = 1;
#endif
extern const Form<FxDifferenceFn> fx_difference_forms[FX_DIFFERENCE_FORMS];

namespace fx_stores_scalar {
void fx_difference_kernel(uint32_t* store, int type, uint32_t* frame);
}  // namespace fx_stores_scalar

// The rows' descriptors (posteffect_entries).
extern const PosteffectEntry fx_screenshot_entry;
extern const PosteffectEntry fx_merge_in_entry;
extern const PosteffectEntry fx_feedback_out_entry;
extern const PosteffectEntry fx_merge_swap_entry;
extern const PosteffectEntry fx_difference_entry;
extern const PosteffectEntry fx_feedback_in_entry;
extern const PosteffectEntry fx_gapper_entry;
extern const PosteffectEntry fx_merge_out_entry;
extern const PosteffectEntry fx_fader_snap_entry;
