/*
 * Mixes a second frame into a first by one of ten kernels picked by number, either as one call
 * over the whole frame or as a function the caller runs over bands of rows. The small wrappers
 * give kernels with different parameters one common shape, so both tables can be indexed by mode.
 * layer_blend checks mode, slot and level before it calls; the row functions check nothing and
 * leave level and row range to their caller. The luma ramp modes read a ramp set kept per slot,
 * which has to be built before any row is mixed.
 */
#include "mixer/layer_blend.h"

#include "base/util.h"
#include "gfx/pixel_ops.h"
#include "mixer/faders.h"
#include "mixer/transitions.h"

// The ten modes. Kernels take whole frames of the render size.

static void blend_const(int, uint32_t** a, uint32_t** b, int level) { mmx_blend_const(*a, *b, level, -1); }

static void blend_luma_ramp(int slot, uint32_t** a, uint32_t** b, int level) {
    // the slot's own ramp set, so slots on other threads never share one
    luma_ramp_build(slot, 0);
    mmx_blend_luma_ramp(luma_ramp_sets[slot].blend, *a, *b, level, -1);
}

static void blend_lumashade(int slot, uint32_t** a, uint32_t** b, int level) { lumashade_kernel(slot, *a, *b, level); }

static void blend_multiply(int, uint32_t** a, uint32_t** b, int level) { mmx_multiply_crossfade(*a, *b, level); }

static void blend_add_fold(int, uint32_t** a, uint32_t** b, int level) { mmx_add_fold_crossfade(*a, *b, level, -1); }

static void blend_add(int, uint32_t** a, uint32_t** b, int level) { mmx_add_crossfade(*a, *b, level, -1); }

static void blend_dif(int, uint32_t** a, uint32_t** b, int level) { mmx_dif_crossfade(*a, *b, level); }

static void blend_offset(int, uint32_t** a, uint32_t** b, int level) {
    // B is warped by itself as the offset map; the upper half fades the warp back towards A
    if (level <= 126) {
        // The warp writes into B and leaves A as it was, which is why the pointers are exchanged
        // at the end.
        mmx_offset_warp(*b, *a, *b, level);
    } else {
        mmx_offset_warp(*b, *a, *b, 255 - level);
        // At level 200 the warp runs with 55 and A is then mixed into the result with 144; at 254
        // these are 1 and 252.
        mmx_blend_const(*b, *a, 2 * level - 256, -1);
    }
    swap_ptr(a, b);
}

static void blend_lumacut(int, uint32_t** a, uint32_t** b, int level) { lumacut_copy_above(*a, *b, level); }

static void blend_lumacutinv(int, uint32_t** a, uint32_t** b, int level) {
    // The threshold runs against the level: level 200 cuts at 55.
    lumacutinv_copy_below(*a, *b, 255 - level);
}

const LayerBlendMode LAYER_BLEND_MODES[LAYER_BLEND_MODE_COUNT] = {
    blend_const, blend_luma_ramp, blend_lumashade, blend_multiply, blend_add_fold,
    blend_add,   blend_dif,       blend_offset,    blend_lumacut,  blend_lumacutinv,
};

void layer_blend(int mode, int slot, uint32_t** a, uint32_t** b, int level) {
    // Levels 0 and 255 both leave A as it is, so a caller that wants plain B at 255 must take it
    // itself.
    if (mode < 0 || mode >= LAYER_BLEND_MODE_COUNT || level <= 0 || level >= 255) return;
    if (slot < 0 || slot >= 4) return;
    LAYER_BLEND_MODES[mode](slot, a, b, level);
}

static void rows_const(int, uint32_t* a, const uint32_t* b, int level, int y0, int y1) {
    mmx_blend_const_rows(a, b, level, y0, y1);
}

// Only reads the slot's ramps, so several bands can run at once; layer_blend_rows_form must have
// built them first.
static void rows_luma_ramp(int slot, uint32_t* a, const uint32_t* b, int level, int y0, int y1) {
    mmx_blend_luma_ramp_rows(luma_ramp_sets[slot].blend, a, b, level, y0, y1);
}

static void rows_multiply(int, uint32_t* a, const uint32_t* b, int level, int y0, int y1) {
    mmx_multiply_crossfade_rows(a, b, level, y0, y1);
}

static void rows_add_fold(int, uint32_t* a, const uint32_t* b, int level, int y0, int y1) {
    mmx_add_fold_crossfade_rows(a, b, level, y0, y1);
}

static void rows_add(int, uint32_t* a, const uint32_t* b, int level, int y0, int y1) {
    mmx_add_crossfade_rows(a, b, level, y0, y1);
}

static void rows_dif(int, uint32_t* a, const uint32_t* b, int level, int y0, int y1) {
    mmx_dif_crossfade_rows(a, b, level, y0, y1);
}

LayerBlendRows layer_blend_rows_form(int mode, int slot) {
    // Same order as LAYER_BLEND_MODES, as one mode number indexes both; a null entry sends the
    // caller to layer_blend.
    static const LayerBlendRows rows[LAYER_BLEND_MODE_COUNT] = {
        rows_const, rows_luma_ramp, nullptr, rows_multiply, rows_add_fold, rows_add, rows_dif, nullptr, nullptr, nullptr,
    };
    if (mode < 0 || mode >= LAYER_BLEND_MODE_COUNT || !rows[mode]) return nullptr;
    if (mode == 1) {
        // a slot without a ramp set of its own takes the whole-frame mode
        if (slot < 0 || slot >= LUMA_RAMP_SETS) return nullptr;
        luma_ramp_build(slot, 0);
    }
    return rows[mode];
}
