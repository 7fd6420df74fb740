// The chain table of the 51 rows' descriptors, the predicate rule, the modulated level and the chain run.
#include <cstring>

#include "base/midi.h"
#include "base/frame.h"
#include "base/util.h"
#include "posteffects/fx_blocks.h"
#include "posteffects/fx_anaglyph.h"
#include "posteffects/fx_blur.h"
#include "posteffects/fx_histogram.h"
#include "posteffects/fx_pixelate.h"
#include "posteffects/fx_relief.h"
#include "posteffects/fx_colour.h"
#include "posteffects/fx_geometry.h"
#include "posteffects/fx_stores.h"
#include "posteffects/posteffects.h"
#include "posteffects/fx_quads.h"
#include "posteffects/fx_vectorize.h"
#include "posteffects/fx_warps.h"

// Runs the posteffect chain over one module call and answers the questions its rows share. The
// chain sorts the state's order, then walks it position by position, using each entry as a row
// index into the descriptor table and applying the row when its predicate accepts the state. The
// row lookups read the same table, and the level helper turns a stored level and its generator
// number into the value for this run.
int posteffect_predicate_rule(uint8_t on, uint8_t gen, int32_t level, int32_t neutral) {
    // A generator counts as active even at the neutral level: with neutral 50, level 50 and gen 0
    // give 0, while level 51 or gen 2 gives 1.
    return on && (gen != 0 || level != neutral) ? 1 : 0;
}

// One row a posteffect, in chain order; each descriptor lives beside its apply in its family's file.
const PosteffectEntry posteffect_entries[POSTEFFECT_COUNT + 1] = {
    fx_rotate_90_entry,
    fx_screenshot_entry,
    fx_merge_in_entry,
    fx_feedback_out_entry,
    fx_raster_entry,
    fx_lens_twirl_entry,
    fx_flip_entry,
    fx_mirror_entry,
    fx_mirror_smooth_entry,
    fx_zoom2x_entry,
    fx_zoom_entry,
    fx_mosaic_entry,
    fx_mosaic_8_16_entry,
    fx_vectorize_entry,
    fx_blur_entry,
    fx_gausian_entry,
    fx_gray_entry,
    fx_emboss_entry,
    fx_nega_entry,
    fx_strobo_entry,
    fx_merge_swap_entry,
    fx_threshold_entry,
    fx_posterize_entry,
    fx_dither_entry,
    fx_font_entry,
    fx_modulo_entry,
    fx_vertical3d_entry,
    fx_luma_pixel_entry,
    fx_luma_blur_entry,
    fx_emboss_blur_entry,
    fx_pixelate_interpol_entry,
    fx_offset_entry,
    fx_tile_entry,
    fx_shift_entry,
    fx_difference_entry,
    fx_hue_entry,
    fx_saturation_entry,
    fx_levels_entry,
    fx_3dsphere_entry,
    fx_3dplane_entry,
    fx_stretch_entry,
    fx_countour_entry,
    fx_histo_dist_entry,
    fx_feedback_in_entry,
    fx_gapper_entry,
    fx_anaglyph_entry,
    fx_gamma_entry,
    fx_kaleido_entry,
    fx_copper_entry,
    fx_merge_out_entry,
    fx_fader_snap_entry,
    {},
};

int posteffect_row_active(int row, PosteffectState* state) {
    if (row < 0 || row >= POSTEFFECT_COUNT) return 0;
    const PosteffectEntry& e = posteffect_entries[row];
    return e.apply && e.predicate(state) ? 1 : 0;
}

// Linear search by exact, case-sensitive match; key must not be null. The table's empty last entry
// ends the loop, and an unknown key gives -1, which posteffect_row_active answers with 0.
int posteffect_row_of_key(const char* key) {
    for (int i = 0; posteffect_entries[i].key; i++)
        if (!strcmp(posteffect_entries[i].key, key)) return i;
    return -1;
}

int posteffect_level(ModuleCall* call, int32_t* level, uint8_t gen, int lo, int hi) {
    // Read before the touchpad call, which gets the pointer and may change the level.
    int stored = *level;
    if (gen == 76 || gen == 77) {
        // a pad movement shows from the next run
        midi_touchpad_param(call->slot, level, gen, lo, hi);
        return clamp_int(stored, lo, hi);
    }
    if (gen >= 1 && gen <= 4) {
        const PosteffectState* s = static_cast<const PosteffectState*>(call->params);
        // Generator numbers count from 1, so gen 3 reads generators[2].
        return generator_apply(stored, &s->generators[gen - 1], lo, hi);
    }
    // the stored level may lie outside the row's range (controllers, crossfades)
    return clamp_int(stored, lo, hi);
}

void posteffects_run_chain(ModuleCall* call) {
    PosteffectState* s = static_cast<PosteffectState*>(call->params);
    if (!s) return;
    int instance = call->slot;
    // a chained call carries this instance's index and runs with allfx_on off too
    int chained = call->chain == instance;
    if (s->allfx_on || chained) {
        if (s->screenshot_request) {
            uint32_t* store = posteffect_stores_fit(instance) ? posteffect_stores[instance].screenshot : nullptr;
            // Copied before the rows run, so the store holds the frame as it came in, without this
            // run's effects.
            if (store && call->frame && *call->frame) memcpy(store, *call->frame, frame_bytes());
            s->screenshot_shown = 1;
            s->screenshot_request = 0;
        }
        posteffect_order_sort(s);
        for (int position = 0; position < POSTEFFECT_COUNT; position++) {
            int row = s->order[position];
            const PosteffectEntry& e = posteffect_entries[row];
            // The predicate is asked just before its own row, so a state change made by an earlier
            // apply counts for later rows.
            if (e.apply && e.predicate(s)) e.apply(call);
        }
        if (s->sphere_remap) posteffects_sphere_remap(call);
    }
    // Outside the allfx_on test, so a switched-off instance still passes the chain on. It must
    // follow the chained test above, which reads the old value.
    if (s->plusfx_on) call->chain = s->plusfx_pos;
}
