// The 51 effect rows, their predicates, the modulated level and the chain run.
#include <cstring>

#include "base/pending.h"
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

int posteffect_predicate_rule(uint8_t on, uint8_t gen, int32_t level, int32_t neutral) {
    return on && (gen != 0 || level != neutral) ? 1 : 0;
}

#define RULE(on, level) posteffect_predicate_rule(s->on, s->level##_gen, s->level, 0)

static int fx_rotate_90_active(PosteffectState* s) { return s->rotate_90 ? 1 : 0; }
static int fx_screenshot_active(PosteffectState* s) { return s->screenshot_shown ? 1 : 0; }
static int fx_merge_in_active(PosteffectState* s) { return s->merge ? 1 : 0; }
static int fx_feedback_out_active(PosteffectState* s) { return RULE(feedback, feedback_level); }
static int fx_raster_active(PosteffectState* s) { return s->raster ? 1 : 0; }
static int fx_lens_twirl_active(PosteffectState* s) { return s->lens_twirl ? 1 : 0; }
static int fx_flip_active(PosteffectState* s) { return s->flip_hor || s->flip_ver; }
static int fx_mirror_active(PosteffectState* s) { return s->mirror_hor || s->mirror_ver; }
static int fx_mirror_smooth_active(PosteffectState* s) { return s->mirror_hor_cross || s->mirror_ver_cross; }
static int fx_zoom2x_active(PosteffectState* s) { return s->zoom2x || s->zoom2x_step; }
static int fx_zoom_active(PosteffectState* s) { return RULE(zoom, zoom_size); }
static int fx_mosaic_active(PosteffectState* s) { return RULE(mosaic, mosaic_size); }
static int fx_mosaic_8_16_active(PosteffectState* s) { return s->mosaic_8_16 ? 1 : 0; }
static int fx_vectorize_active(PosteffectState* s) { return s->vectorize ? 1 : 0; }
static int fx_blur_active(PosteffectState* s) { return s->blur ? 1 : 0; }
static int fx_gausian_active(PosteffectState* s) { return RULE(gausian, gausian_size); }
static int fx_gray_active(PosteffectState* s) { return s->gray ? 1 : 0; }
static int fx_emboss_active(PosteffectState* s) { return s->emboss ? 1 : 0; }
static int fx_nega_active(PosteffectState* s) { return s->nega ? 1 : 0; }
static int fx_strobo_active(PosteffectState* s) { return s->strobo || s->strobo_ramp; }
static int fx_merge_swap_active(PosteffectState* s) { return s->merge_swap ? 1 : 0; }
static int fx_threshold_active(PosteffectState* s) { return s->trashhold ? 1 : 0; }
static int fx_posterize_active(PosteffectState* s) { return RULE(posterize, posterize_level); }
static int fx_dither_active(PosteffectState* s) { return s->dither ? 1 : 0; }
static int fx_font_active(PosteffectState* s) { return s->font ? 1 : 0; }
static int fx_modulo_active(PosteffectState* s) { return s->modulo ? 1 : 0; }
static int fx_vertical3d_active(PosteffectState* s) { return RULE(vertical3d, vertical3d_size); }
static int fx_luma_pixel_active(PosteffectState* s) { return RULE(luma_pixel, luma_pixel_size); }
static int fx_luma_blur_active(PosteffectState* s) { return RULE(luma_blur, luma_blur_size); }
static int fx_emboss_blur_active(PosteffectState* s) { return RULE(emboss_blur, emboss_blur_size); }
static int fx_pixelate_interpol_active(PosteffectState* s) { return RULE(pixelate_interpol, pixelate_interpol_size); }
static int fx_offset_active(PosteffectState* s) { return RULE(offset, offset_level); }
static int fx_tile_active(PosteffectState* s) { return RULE(tile, tile_size); }
static int fx_shift_active(PosteffectState* s) { return s->pos_x || s->pos_y; }
static int fx_difference_active(PosteffectState* s) { return s->difference ? 1 : 0; }
static int fx_hue_active(PosteffectState* s) { return RULE(hue, hue_level); }
static int fx_saturation_active(PosteffectState* s) {
    return posteffect_predicate_rule(s->saturation, s->saturation_level_gen, s->saturation_level, 64);
}
static int fx_levels_active(PosteffectState* s) {
    return s->red_level < 255 || s->green_level < 255 || s->blue_level < 255 || s->red_level_gen ||
           s->green_level_gen || s->blue_level_gen;
}
static int fx_3dsphere_active(PosteffectState* s) {
    return posteffect_predicate_rule(s->sphere3d, s->sphere3d_size_gen, s->sphere3d_size, 0);
}
static int fx_3dplane_active(PosteffectState* s) { return s->plane3d ? 1 : 0; }
static int fx_stretch_active(PosteffectState* s) {
    return posteffect_predicate_rule(s->stretch, s->stretch_level_gen, s->stretch_level, 128);
}
static int fx_countour_active(PosteffectState* s) { return RULE(countour, countour_step); }
static int fx_histo_dist_active(PosteffectState* s) { return RULE(histodistort, histodistort_level); }
static int fx_feedback_in_active(PosteffectState* s) { return s->feedback ? 1 : 0; }
static int fx_gapper_active(PosteffectState* s) {
    // while off the counter follows the length, so switching on starts a full gap
    if (!s->gapper) s->gapper_count = s->gapper_frames;
    return s->gapper ? 1 : 0;
}
static int fx_anaglyph_active(PosteffectState* s) { return s->anaglyph ? 1 : 0; }
static int fx_gamma_active(PosteffectState* s) { return s->gamma && s->gamma_level != 128; }
static int fx_kaleido_active(PosteffectState* s) { return s->kaleido ? 1 : 0; }
static int fx_copper_active(PosteffectState* s) { return RULE(copper, copper_level); }
static int fx_merge_out_active(PosteffectState* s) { return RULE(merge, merge_level); }
static int fx_fader_snap_active(PosteffectState* s) { return s->fader_snap ? 1 : 0; }

#undef RULE

// Applies are filled in as their families land (geometry, colour, blur and edge, blocks, frame
// stores, warps, triangles, textured quads); a row without one never runs.
const PosteffectEntry posteffect_entries[POSTEFFECT_COUNT + 1] = {
    {"ROTATE 90", "rotate_90", fx_rotate_90_apply, fx_rotate_90_active},
    {"SCREENSHOT", "screenshot", fx_screenshot_apply, fx_screenshot_active},
    {"MERGE IN", "merge_in", fx_merge_in_apply, fx_merge_in_active},
    {"FEEDBACK OUT", "feedback_out", fx_feedback_out_apply, fx_feedback_out_active},
    {"RASTER", "raster", fx_raster_apply, fx_raster_active},
    {"LENS/TWIRL", "lens_twirl", fx_lens_twirl_apply, fx_lens_twirl_active},
    {"FLIP", "flip", fx_flip_apply, fx_flip_active},
    {"MIRROR", "mirror", fx_mirror_apply, fx_mirror_active},
    {"MIRROR SMOOTH", "mirror_smooth", fx_mirror_smooth_apply, fx_mirror_smooth_active},
    {"ZOOM2X", "zoom2x", fx_zoom2x_apply, fx_zoom2x_active},
    {"ZOOM", "zoom", fx_zoom_apply, fx_zoom_active},
    {"MOSAIC", "mosaic", fx_mosaic_apply, fx_mosaic_active},
    {"MOSAIC 8/16", "mosaic_8/16", fx_mosaic_8_16_apply, fx_mosaic_8_16_active},
    {"VECTORIZE", "vectorize", fx_vectorize_apply, fx_vectorize_active},
    {"BLUR", "blur", fx_blur_apply, fx_blur_active},
    {"GAUSIAN", "gausian", fx_gausian_apply, fx_gausian_active},
    {"GRAY", "gray", fx_gray_apply, fx_gray_active},
    {"EMBOSS", "emboss", fx_emboss_apply, fx_emboss_active},
    {"NEGA", "nega", fx_nega_apply, fx_nega_active},
    {"STROBO", "strobo", fx_strobo_apply, fx_strobo_active},
    {"MERGE SWAP", "merge_swap", fx_merge_swap_apply, fx_merge_swap_active},
    {"THRESHOLD", "threshold", fx_threshold_apply, fx_threshold_active},
    {"POSTERIZE", "posterize", fx_posterize_apply, fx_posterize_active},
    {"DITHER", "dither", fx_dither_apply, fx_dither_active},
    {"FONT", "font", fx_font_apply, fx_font_active},
    {"MODULO", "modulo", fx_modulo_apply, fx_modulo_active},
    {"VERTICAL 3D", "vertical3d", fx_vertical3d_apply, fx_vertical3d_active},
    {"LUMA PIXEL", "luma_pixel", fx_luma_pixel_apply, fx_luma_pixel_active},
    {"LUMA BLUR", "luma_blur", fx_luma_blur_apply, fx_luma_blur_active},
    {"EMBOSS BLUR", "emboss_blur", fx_emboss_blur_apply, fx_emboss_blur_active},
    {"PIX. INTERPOL", "pixelate_interpol", fx_pixelate_interpol_apply, fx_pixelate_interpol_active},
    {"OFFSET", "offset", fx_offset_apply, fx_offset_active},
    {"TILE", "tile", fx_tile_apply, fx_tile_active},
    {"SHIFT", "shift", fx_shift_apply, fx_shift_active},
    {"DIFFERENCE", "difference", fx_difference_apply, fx_difference_active},
    {"HUE", "hue", fx_hue_apply, fx_hue_active},
    {"SATURATION", "saturation", fx_saturation_apply, fx_saturation_active},
    {"LEVELS", "levels", fx_levels_apply, fx_levels_active},
    {"3D SPHERE", "3dsphere", fx_3dsphere_apply, fx_3dsphere_active},
    {"3D PLANE", "3dplane", fx_3dplane_apply, fx_3dplane_active},
    {"STRETCH", "stretch", fx_stretch_apply, fx_stretch_active},
    {"COUNTOUR", "countour", fx_countour_apply, fx_countour_active},
    {"HISTO DIST", "histo_dist", fx_histo_dist_apply, fx_histo_dist_active},
    {"FEEDBACK IN", "feedback_in", fx_feedback_in_apply, fx_feedback_in_active},
    {"GAPPER", "gapper", fx_gapper_apply, fx_gapper_active},
    {"ANAGLYPH", "anaglyph", fx_anaglyph_apply, fx_anaglyph_active},
    {"GAMMA", "gamma", fx_gamma_apply, fx_gamma_active},
    {"KALEIDO", "kaleido", fx_kaleido_apply, fx_kaleido_active},
    {"COPPER", "copper", fx_copper_apply, fx_copper_active},
    {"MERGE OUT", "merge_out", fx_merge_out_apply, fx_merge_out_active},
    {"FADER SNAP", "fader_snap", fx_fader_snap_apply, fx_fader_snap_active},
    {nullptr, nullptr, nullptr, nullptr},
};

int posteffect_row_active(int row, PosteffectState* state) {
    if (row < 0 || row >= POSTEFFECT_COUNT) return 0;
    const PosteffectEntry& e = posteffect_entries[row];
    return e.apply && e.predicate(state) ? 1 : 0;
}

int posteffect_row_of_key(const char* key) {
    for (int i = 0; posteffect_entries[i].key; i++)
        if (!strcmp(posteffect_entries[i].key, key)) return i;
    return -1;
}

int posteffect_level(ModuleCall* call, int32_t* level, uint8_t gen, int lo, int hi) {
    int stored = *level;
    if (gen == 76 || gen == 77) {
        // a pad movement shows from the next run
        midi_touchpad_param(call->slot, level, gen, lo, hi);
        return clamp_int(stored, lo, hi);
    }
    if (gen >= 1 && gen <= 4) {
        const PosteffectState* s = static_cast<const PosteffectState*>(call->params);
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
            if (store && call->frame && *call->frame) memcpy(store, *call->frame, frame_bytes());
            s->screenshot_shown = 1;
            s->screenshot_request = 0;
        }
        posteffect_order_sort(s);
        for (int position = 0; position < POSTEFFECT_COUNT; position++) {
            int row = s->order[position];
            const PosteffectEntry& e = posteffect_entries[row];
            if (e.apply && e.predicate(s)) e.apply(call);
        }
        if (s->sphere_remap) posteffects_sphere_remap(call);
    }
    if (s->plusfx_on) call->chain = s->plusfx_pos;
}
