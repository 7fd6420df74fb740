// The frame-store rows. The chain fills the screenshot store; MERGE IN and FEEDBACK IN fill their
// stores at their place in the chain and the OUT rows mix them back through the two-layer blends
// of the fader transitions; GAPPER holds frames in two buffers; DIFFERENCE keeps the previous frame
// in the screenshot store; FADER SNAP captures the frame into the selected fader map.
#include "posteffects/fx_stores.h"

#include <cstring>

#include "base/frame.h"
#include "base/gui_calls.h"
#include "base/util.h"
#include "gfx/pixel_ops.h"
#include "mixer/faders.h"
#include "mixer/layer_blend.h"
#include "mixer/mixer_state.h"
#include "posteffects/effect_keys.h"
#include "posteffects/fade_rules.h"
#include "posteffects/fx_bands.h"
#include "posteffects/posteffects.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#ifndef FX_STORES_ONCE
#define FX_STORES_ONCE

namespace {

constexpr int FADER_OFFSET = 7;
constexpr int FADER_LUMASHADE = 2;

// The call's instance stores, or null when the call has no instance or its stores were made at
// another render size.
PosteffectStores* stores_of(const ModuleCall* call) {
    return posteffect_stores_fit(call->slot) ? &posteffect_stores[call->slot] : nullptr;
}

uint32_t* call_frame(const ModuleCall* call) { return call->frame ? *call->frame : nullptr; }

// In bands, several a thread: one thread alone moves a frame at a fraction of the memory's speed,
// and with one band a thread the copy waits on a thread that shares its processor.
void frame_into(uint32_t* dst, const uint32_t* src) {
    if (!dst || !src || dst == src) return;
    fx_band_rows(render_height, [&](int y0, int y1) { frame_copy_rows(dst, src, y0, y1); });
}

// FEEDBACK OUT and MERGE OUT. Up: A is the frame, B the store, and the frame shows the mix. Down:
// A is the store, B the frame, the level turns over (lumashade keeps it), and the exchanges leave
// the mix in the frame and the unmixed frame in the store.
void store_out(ModuleCall* call, uint32_t** store, int32_t* level_field, uint8_t gen, uint8_t dir, uint8_t fader) {
    uint32_t* frame = call_frame(call);
    if (!frame || !*store || fader >= LAYER_BLEND_MODE_COUNT) return;
    uint32_t** work = &work_frames[call->slot];
    if (fader == FADER_OFFSET && !*work) return;
    int level = posteffect_level(call, level_field, gen, 0, 255);
    if (level == 0) return;
    const int down = dir != 0;
    uint32_t* a = down ? *store : frame;
    uint32_t* b = down ? frame : *store;
    if (down && fader != FADER_LUMASHADE) level = 255 - level;
    if (fader == FADER_OFFSET) {
        // the offset fader warps A by B into the work frame; the upper half fades it towards B
        if (level < 127) {
            mmx_offset_warp(*work, a, b, level);
        } else {
            mmx_offset_warp(*work, a, b, 255 - level);
            // at 127 the fade level 2L - 256 would be -2
            const int fade = 2 * level - 256;
            mmx_blend_const(*work, b, fade > 0 ? fade : 0, -1);
        }
    } else if (const LayerBlendRows rows = layer_blend_rows_form(fader, call->slot)) {
        // a mode that works pixel by pixel: its rows in bands, with the whole-frame call's bytes
        fx_band_rows(render_height, [&](int y0, int y1) { rows(call->slot, a, b, level, y0, y1); });
    } else {
        LAYER_BLEND_MODES[fader](call->slot, &a, &b, level);
    }
    if (!down) {
        if (fader == FADER_OFFSET) swap_ptr(call->frame, work);
        return;
    }
    if (fader == FADER_OFFSET) swap_ptr(work, store);
    swap_ptr(call->frame, store);
}

}  // namespace

// ---- kernels ----

// The bytes of n: cur the frame, prev the store (type 0..2).
static void difference_bytes(uint8_t* cur, uint8_t* prev, size_t n, int type) {
    for (size_t i = 0; i < n; i++) {
        const int c = cur[i], p = prev[i];
        const int d = c > p ? c - p : 0;
        const int v = type == 0 ? d : type == 1 ? (c + d > 255 ? 255 : c + d) : c - d;
        prev[i] = (uint8_t)c;
        cur[i] = (uint8_t)v;
    }
}

namespace fx_stores_scalar {
void fx_difference_kernel(uint32_t* store, int type, uint32_t* frame) {
    if (type < 0 || type > 2) return;
    difference_bytes(reinterpret_cast<uint8_t*>(frame), reinterpret_cast<uint8_t*>(store), frame_bytes(), type);
}
}  // namespace fx_stores_scalar

#endif  // FX_STORES_ONCE

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "posteffects/fx_stores.cpp"
#define HWY_TARGETS (HWY_AVX2)
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

// Only the wide targets are used; the single-lane one Highway always builds is left out.
#if HWY_TARGET != HWY_SCALAR
HWY_BEFORE_NAMESPACE();
namespace {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

template <int TYPE>
size_t difference_lanes(uint8_t* cur, uint8_t* prev, size_t n) {
    const hn::ScalableTag<uint8_t> d;
    const size_t lanes = hn::Lanes(d);
    size_t i = 0;
    for (; i + lanes <= n; i += lanes) {
        const auto c = hn::LoadU(d, cur + i), p = hn::LoadU(d, prev + i);
        const auto diff = hn::SaturatedSub(c, p);
        const auto v = TYPE == 0 ? diff : TYPE == 1 ? hn::SaturatedAdd(c, diff) : hn::Min(c, p);
        hn::StoreU(c, d, prev + i);
        hn::StoreU(v, d, cur + i);
    }
    return i;
}

HWY_MAYBE_UNUSED void difference(uint8_t* cur, uint8_t* prev, size_t n, int type) {
    const size_t i = type == 0   ? difference_lanes<0>(cur, prev, n)
                     : type == 1 ? difference_lanes<1>(cur, prev, n)
                                 : difference_lanes<2>(cur, prev, n);
    difference_bytes(cur + i, prev + i, n - i, type);
}

}  // namespace HWY_NAMESPACE
}  // namespace
HWY_AFTER_NAMESPACE();
#endif

#if HWY_ONCE

#if defined(__SSE2__)
static void difference_sse2(uint8_t* cur, uint8_t* prev, size_t n, int type) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + i));
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
        const __m128i d = _mm_subs_epu8(c, p);
        const __m128i v = type == 0 ? d : type == 1 ? _mm_adds_epu8(c, d) : _mm_min_epu8(c, p);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(prev + i), c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cur + i), v);
    }
    difference_bytes(cur + i, prev + i, n - i, type);
}
#endif

const Form<FxDifferenceFn> fx_difference_forms[] = {
#if defined(__SSE2__)
    {SIMD_AVX2, 0, N_AVX2::difference, "avx2"},
    {SIMD_SSE2, 0, difference_sse2, "sse2"},
#endif
    {SIMD_SCALAR, 0, difference_bytes, "scalar"},
};
FORM_FAMILY(FxDifferenceFn, fx_difference_form, fx_difference_forms);

// Pixels are independent: both kinds run in bands of whole vector steps.
void fx_difference_kernel(uint32_t* store, int type, uint32_t* frame) {
    if (type < 0 || type > 2) return;
    uint8_t* cur = reinterpret_cast<uint8_t*>(frame);
    uint8_t* prev = reinterpret_cast<uint8_t*>(store);
    fx_band_span((int)frame_pixels(), 8, [&](int i0, int i1) {
        fx_difference_form(cur + (size_t)i0 * 4, prev + (size_t)i0 * 4, (size_t)(i1 - i0) * 4, type);
    });
}

void fx_difference_modes(uint32_t* store, int type, uint32_t* frame) {
    if (type < 0 || type > 2) return;
    fx_band_span((int)frame_pixels(), 8, [&](int i0, int i1) {
        for (int i = i0; i < i1; i++) {
            const uint32_t pixel = frame[i];
            const int c = pixel & 255, p = store[i] & 255;
            const int d = c > p ? c - p : 0;
            const int v = type == 0 ? d : type == 1 ? (c + d > 255 ? 255 : c + d) : c - d;
            store[i] = pixel;
            frame[i] = (uint32_t)v * 0x01010101u;
        }
    });
}

// ---- the rows ----

void fx_screenshot_apply(ModuleCall* call) {
    PosteffectStores* st = stores_of(call);
    if (st) frame_into(call_frame(call), st->screenshot);
}

void fx_merge_in_apply(ModuleCall* call) {
    PosteffectStores* st = stores_of(call);
    if (st) frame_into(st->merge, call_frame(call));
}

void fx_feedback_in_apply(ModuleCall* call) {
    PosteffectStores* st = stores_of(call);
    if (st) frame_into(st->feedback, call_frame(call));
}

void fx_merge_swap_apply(ModuleCall* call) {
    PosteffectStores* st = stores_of(call);
    if (st && st->merge && call_frame(call)) swap_ptr(call->frame, &st->merge);
}

void fx_merge_out_apply(ModuleCall* call) {
    PosteffectState* s = static_cast<PosteffectState*>(call->params);
    PosteffectStores* st = stores_of(call);
    if (s && st) store_out(call, &st->merge, &s->merge_level, s->merge_level_gen, s->merge_level_dir, s->merge_fader);
}

void fx_feedback_out_apply(ModuleCall* call) {
    PosteffectState* s = static_cast<PosteffectState*>(call->params);
    PosteffectStores* st = stores_of(call);
    if (s && st)
        store_out(call, &st->feedback, &s->feedback_level, s->feedback_level_gen, s->feedback_level_dir,
                  s->feedback_fader);
}

void fx_gapper_apply(ModuleCall* call) {
    PosteffectState* s = static_cast<PosteffectState*>(call->params);
    PosteffectStores* st = stores_of(call);
    uint32_t* frame = call_frame(call);
    if (!s || !st || !frame || !st->gapper[0] || !st->gapper[1]) return;
    // the interval in effect; a state from outside the parameter lines may hold any count
    const int n = clamp_int(s->gapper_count, 2, 64);
    s->gapper_count = n;
    if (n != s->gapper_frames) s->gapper_frames = n;
    // a shorter interval set mid-cycle leaves the phase past 2n: the buffer index would run off
    int ph = s->gapper_phase % (2 * n);
    const int k = ph / n;
    const int first = ph % n == 0;
    uint32_t* held = st->gapper[k];
    // the frame into the held buffer, then the other buffer shown: every step is row by row, so
    // one banded pass does them all while a band's rows are in cache
    const int xfd = s->gapper_xfd, level = 128 / s->gapper_frames;
    const uint32_t* shown = s->gapper_started ? st->gapper[1 - k] : nullptr;
    if (xfd || first || shown)
        fx_band_rows(render_height, [&](int y0, int y1) {
            if (xfd) {
                if (first) frame_clear_rows(held, y0, y1);
                mmx_add_crossfade_rows(held, frame, level, y0, y1);
            } else if (first) {
                frame_copy_rows(held, frame, y0, y1);
            }
            if (shown) frame_copy_rows(frame, shown, y0, y1);
        });
    s->gapper_phase = (uint8_t)(((ph + 1) % 256) % (2 * s->gapper_frames));
    if (!s->gapper_started && s->gapper_phase == 0) s->gapper_started = 1;
    if (first) s->gapper_count = s->gapper_frames;
}

void fx_difference_apply(ModuleCall* call) {
    PosteffectState* s = static_cast<PosteffectState*>(call->params);
    PosteffectStores* st = stores_of(call);
    uint32_t* frame = call_frame(call);
    if (!s || !st || !frame || !st->screenshot) return;
    const int d = s->fade_dir[2];
    uint32_t* copy = d ? work_frames[call->slot] : nullptr;
    frame_into(copy, frame);
    if (s->gray)
        fx_difference_modes(st->screenshot, s->difference_type, frame);
    else
        fx_difference_kernel(st->screenshot, s->difference_type, frame);
    if (copy) {
        const int position = clamp_int(s->fade_position, 0, 255);
        mmx_blend_const(frame, copy, d == 1 ? position : 255 - position, -1);
    }
}

void fx_fader_snap_apply(ModuleCall* call) {
    PosteffectState* s = static_cast<PosteffectState*>(call->params);
    uint32_t* frame = call_frame(call);
    if (!s) return;
    // a map index past the maps that loaded, or a map of another size, is left alone
    if (frame) fader_map_capture(mixer.fader_map, frame, grey_triple_table, posteffects_gui_display());
    s->fader_snap = 0;
}

// ---- the rows' descriptors ----

namespace {

using S = PosteffectState;

int fx_screenshot_active(PosteffectState* s) { return s->screenshot_shown ? 1 : 0; }

int fx_merge_in_active(PosteffectState* s) { return s->merge ? 1 : 0; }
const PosteffectKey merge_in_keys[] = {
    KEY_SWITCH_LEVEL("merge", merge, merge_level, 0, 255, .words = fader_words, .type = PK_FIELD(merge_fader)),
    KEY_WORD("merge_fader", merge_fader, fader_words),
    KEY_LEVEL("merge_level", merge_level, 0, 255),
    KEY_WORD("merge_level_dir", merge_level_dir, dir_words, .write = WRITE_WORD_BIT),
    KEY_GEN("merge_level_gen", merge_level_gen),
    KEY_END,
};

int fx_feedback_out_active(PosteffectState* s) {
    return posteffect_predicate_rule(s->feedback, s->feedback_level_gen, s->feedback_level, 0);
}

int fx_merge_swap_active(PosteffectState* s) { return s->merge_swap ? 1 : 0; }
const PosteffectKey merge_swap_keys[] = {
    KEY_SWITCH_PLUS("merge_swap", merge_swap),
    KEY_END,
};

int fx_difference_active(PosteffectState* s) { return s->difference ? 1 : 0; }
const PosteffectKey difference_keys[] = {
    KEY_SWITCH_PLUS("difference", difference, .words = relief_words, .type = PK_FIELD(difference_type)),
    KEY_WORD("difference_type", difference_type, relief_words),
    KEY_END,
};

int fx_feedback_in_active(PosteffectState* s) { return s->feedback ? 1 : 0; }
const PosteffectKey feedback_in_keys[] = {
    KEY_SWITCH_LEVEL("feedback", feedback, feedback_level, 0, 255, .words = fader_words, .type = PK_FIELD(feedback_fader)),
    KEY_WORD("feedback_fader", feedback_fader, fader_words),
    KEY_LEVEL("feedback_level", feedback_level, 0, 255),
    KEY_WORD("feedback_level_dir", feedback_level_dir, dir_words, .write = WRITE_WORD_BIT),
    KEY_GEN("feedback_level_gen", feedback_level_gen),
    KEY_END,
};

int fx_gapper_active(PosteffectState* s) {
    // while off the counter follows the length, so switching on starts a full gap
    if (!s->gapper) s->gapper_count = s->gapper_frames;
    return s->gapper ? 1 : 0;
}
const PosteffectKey gapper_keys[] = {
    KEY_GAPPER("gapper"),
    PK_ROW("gapper_frames", KEY_FORM_LEVEL, gapper_frames, .twin = PK_FIELD(gapper_count), .lo = 2, .hi = 64),
    KEY_FLAG("gapper_xfd", gapper_xfd),
    KEY_END,
};

int fx_merge_out_active(PosteffectState* s) {
    return posteffect_predicate_rule(s->merge, s->merge_level_gen, s->merge_level, 0);
}

int fx_fader_snap_active(PosteffectState* s) { return s->fader_snap ? 1 : 0; }

void fx_difference_fade(const PosteffectFade& f) {
    PosteffectState* w = f.w;
    if (f.delux) {
        int d = posteffect_fade::direction(f.s.difference, f.g.difference);
        if (d == 0) {
            fade_half(f, &S::difference_type);
            fade_half(f, &S::difference);
        } else {
            const PosteffectState& side = d == 1 ? f.s : f.g;
            w->difference_type = side.difference_type;
            w->difference = side.difference;
        }
        w->fade_dir[2] = (uint8_t)d;
    } else {
        fade_half(f, &S::difference_type);
        fade_half(f, &S::difference);
        w->fade_dir[2] = 0;
    }
}

void fx_feedback_in_fade(const PosteffectFade& f) {
    fade_level_and_type(f, &S::feedback_level, &S::feedback, &S::feedback_fader, 0);
}

void fx_merge_in_fade(const PosteffectFade& f) {
    fade_level_and_type(f, &S::merge_level, &S::merge, &S::merge_fader, 0);
}

// Taking asks the next chain run for the picture; a shown picture is freed.
void screenshot_key(PosteffectState* s) {
    if (!s->screenshot_shown)
        s->screenshot_request = 1;
    else
        s->screenshot_shown = 0;
}
const PosteffectInputKey screenshot_input[] = {
    IN_CALL(CHORD_RCTRL, 'S', screenshot_key),
    IN_END,
};

const PosteffectInputKey difference_input[] = {
    IN_THREE_WAY(CHORD_RCTRL_SHIFT, 'J', difference, difference_type, 0),
    IN_THREE_WAY(CHORD_RCTRL_SHIFT, 'K', difference, difference_type, 1),
    IN_THREE_WAY(CHORD_RCTRL_SHIFT, 'L', difference, difference_type, 2),
    IN_END,
};

const PosteffectInputKey feedback_in_input[] = {
    IN_NEXT(CHORD_RCTRL_SHIFT, 'D', feedback_fader, 10),
    IN_TOGGLE(CHORD_RCTRL_SHIFT, 'F', feedback),
    IN_END,
};

const PosteffectInputKey gapper_input[] = {
    IN_TOGGLE(CHORD_ALT_RCTRL, 'F', gapper_xfd),
    IN_TOGGLE(CHORD_ALT_RCTRL, 'G', gapper),
    IN_END,
};

const PosteffectInputKey merge_in_input[] = {
    IN_TOGGLE(CHORD_ALT_RCTRL, 'M', merge),
    IN_NEXT(CHORD_ALT_RCTRL, 'N', merge_fader, 10),
    IN_END,
};

void fader_snap_key(PosteffectState* s) {
    s->fader_snap = 1;
    if (posteffects_gui_display()) gui_refresh_request();
}
const PosteffectInputKey fader_snap_input[] = {
    IN_CALL(CHORD_ALT_RCTRL, 'S', fader_snap_key),
    IN_END,
};

}  // namespace

const PosteffectEntry fx_screenshot_entry = {"SCREENSHOT", "screenshot", fx_screenshot_apply, fx_screenshot_active, nullptr, 0, nullptr, screenshot_input};
const PosteffectEntry fx_merge_in_entry = {"MERGE IN", "merge_in", fx_merge_in_apply, fx_merge_in_active, merge_in_keys, 33, fx_merge_in_fade, merge_in_input};
const PosteffectEntry fx_feedback_out_entry = {"FEEDBACK OUT", "feedback_out", fx_feedback_out_apply, fx_feedback_out_active, nullptr, 0};
const PosteffectEntry fx_merge_swap_entry = {"MERGE SWAP", "merge_swap", fx_merge_swap_apply, fx_merge_swap_active, merge_swap_keys, 34};
const PosteffectEntry fx_difference_entry = {"DIFFERENCE", "difference", fx_difference_apply, fx_difference_active, difference_keys, 23, fx_difference_fade, difference_input};
const PosteffectEntry fx_feedback_in_entry = {"FEEDBACK IN", "feedback_in", fx_feedback_in_apply, fx_feedback_in_active, feedback_in_keys, 32, fx_feedback_in_fade, feedback_in_input};
const PosteffectEntry fx_gapper_entry = {"GAPPER", "gapper", fx_gapper_apply, fx_gapper_active, gapper_keys, 36, nullptr, gapper_input};
const PosteffectEntry fx_merge_out_entry = {"MERGE OUT", "merge_out", fx_merge_out_apply, fx_merge_out_active, nullptr, 0};
const PosteffectEntry fx_fader_snap_entry = {"FADER SNAP", "fader_snap", fx_fader_snap_apply, fx_fader_snap_active, nullptr, 0, nullptr, fader_snap_input};

#endif  // HWY_ONCE
