// The operator's live play of one instance: key chords switch rows and step their types, the
// mouse steers the ZOOM2X centre, the controller knobs turn levels.
#include <cstdlib>

#include "base/midi.h"
#include "base/pending.h"
#include "base/util.h"
#include "mixer/input_state.h"
#include "posteffects/posteffects.h"

namespace {

using S = PosteffectState;

void toggle(uint8_t& b) { b = b ? 0 : 1; }

// Off: on with type v; on with type v: off; on with another type: type v.
void three_way(uint8_t& on, uint8_t& type, int v) {
    if (!on) {
        on = 1;
        type = (uint8_t)v;
    } else if (type == v) {
        on = 0;
    } else {
        type = (uint8_t)v;
    }
}

void lens_twirl(S* s, int kind) {
    if (s->lens_twirl_kind == kind)
        toggle(s->lens_twirl);
    else
        s->lens_twirl = 1;
    s->lens_twirl_kind = (uint8_t)kind;
}

void rctrl_keys(ModuleCall* call, S* s, int key) {
    switch (key) {
    case '0': lens_twirl(s, 0); break;
    case 'J': lens_twirl(s, 1); break;
    case '1': case '2': case '3': case '4': case '5':
        if (s->dither) s->dither_type = (uint8_t)(key - '1');
        break;
    case '6': s->blur_size = 1; break;
    case '7': s->blur_size = 3; break;
    case '8': s->blur_size = 5; break;
    case '9':
        if (posteffect_font_count > 0) s->font_face = (uint8_t)((s->font_face + 1) % posteffect_font_count);
        break;
    case 'A': toggle(s->posterize); s->trashhold = s->dither = 0; break;
    case 'B': toggle(s->blur); break;
    case 'C': toggle(s->vectorize); break;
    case 'D': toggle(s->dither); s->posterize = s->trashhold = 0; break;
    case 'E': s->shift_x = 0; break;
    case 'F': toggle(s->font); break;
    case 'G': toggle(s->gray); break;
    case 'H': toggle(s->flip_hor); break;
    case 'I': {
        // as the parameter word "reset": the defaults and a clear runtime
        posteffects_reset(call);
        *s = posteffect_working_state;
        break;
    }
    case 'K': toggle(s->mirror_hor_cross); break;
    case 'L': toggle(s->mirror_ver_cross); break;
    case 'M': toggle(s->mirror_ver); break;
    case 'N': toggle(s->mirror_hor); break;
    case 'P': toggle(s->mosaic); break;
    case 'Q': s->pos_x = 0; break;
    case 'R': s->shift_y = 0; break;
    case 'S':
        if (!s->screenshot_shown)
            s->screenshot_request = 1;
        else
            s->screenshot_shown = 0;
        break;
    case 'T': toggle(s->trashhold); s->posterize = s->dither = 0; break;
    case 'V': toggle(s->flip_ver); break;
    case 'W': s->pos_y = 0; break;
    case 'X': toggle(s->zoom2x); s->zoom2x_target = s->zoom2x; break;
    case 'Z': toggle(s->zoom); break;
    default: break;
    }
}

void rctrl_shift_keys(S* s, int key) {
    switch (key) {
    case '0': toggle(s->sphere_remap); break;
    case '1': s->vertical3d_type = (uint8_t)(s->vertical3d_type == 0 ? 4 : s->vertical3d_type - 1); break;
    case '2': s->vertical3d_type = (uint8_t)((s->vertical3d_type + 1) % 5); break;
    case '3': toggle(s->vertical3d); break;
    case '4': three_way(s->sphere3d, s->sphere3d_type, 0); break;
    case '5': three_way(s->sphere3d, s->sphere3d_type, 1); break;
    case '6': s->blur_size = 2; break;
    case '7': s->blur_size = 4; break;
    case '8': s->blur_size = 6; break;
    case 'B': three_way(s->emboss, s->emboss_type, 0); break;
    case 'N': three_way(s->emboss, s->emboss_type, 1); break;
    case 'M': three_way(s->emboss, s->emboss_type, 2); break;
    case 'J': three_way(s->difference, s->difference_type, 0); break;
    case 'K': three_way(s->difference, s->difference_type, 1); break;
    case 'L': three_way(s->difference, s->difference_type, 2); break;
    case 'D': s->feedback_fader = (uint8_t)((s->feedback_fader + 1) % 10); break;
    case 'E': if (s->luma_blur_type < 3) s->luma_blur_type++; break;
    case 'W': if (s->luma_blur_type > 0) s->luma_blur_type--; break;
    case 'F': toggle(s->feedback); break;
    case 'G': toggle(s->gausian); break;
    case 'H': toggle(s->hue); break;
    case 'O': case 'T': toggle(s->offset); break;
    case 'P':
    case 'U':
        if (offset_map_count > 0) s->offset_map = (s->offset_map + 1) % offset_map_count;
        break;
    case 'Y':
        if (offset_map_count > 0) s->offset_map = s->offset_map <= 0 ? offset_map_count - 1 : s->offset_map - 1;
        break;
    case 'Q': toggle(s->luma_blur); break;
    case 'R': toggle(s->pixelate_interpol); break;
    case 'S': toggle(s->saturation); break;
    case 'V': toggle(s->emboss_blur); break;
    case 'X':
        if (util_rand() & 1) toggle(s->flip_hor);
        if (util_rand() & 1) toggle(s->flip_ver);
        if (util_rand() & 1) toggle(s->mirror_hor_cross);
        if (util_rand() & 1) toggle(s->mirror_ver_cross);
        break;
    default: break;
    }
}

void alt_rctrl_keys(S* s, int key) {
    switch (key) {
    case '0': toggle(s->anaglyph); break;
    case '3': toggle(s->plane3d); break;
    case '8': toggle(s->kaleido); break;
    case '9': s->kaleido_type = (uint8_t)((s->kaleido_type + 1) % 2); break;
    case 'A': toggle(s->gamma); break;
    case 'B': toggle(s->copper_shade); break;
    case 'C': toggle(s->copper); break;
    case 'F': toggle(s->gapper_xfd); break;
    case 'G': toggle(s->gapper); break;
    case 'H': toggle(s->histodistort); break;
    case 'J': if (s->luma_pixel_type > 0) s->luma_pixel_type--; break;
    case 'K': if (s->luma_pixel_type < 3) s->luma_pixel_type++; break;
    case 'L': toggle(s->luma_pixel); break;
    case 'M': toggle(s->merge); break;
    case 'N': s->merge_fader = (uint8_t)((s->merge_fader + 1) % 10); break;
    case 'O': toggle(s->countour); break;
    case 'P': s->countour_type = (uint8_t)((s->countour_type + 1) % 6); break;
    case 'Q': toggle(s->stretch); break;
    case 'R': toggle(s->rotate_90); break;
    case 'S':
        s->fader_snap = 1;
        if (posteffects_gui_display()) gui_refresh_request();
        break;
    case 'T': toggle(s->rotate_90_dir); break;
    case 'U': toggle(s->modulo); break;
    case 'V': s->copper_type = (uint8_t)((s->copper_type + 1) % 7); break;
    case 'W': s->stretch_type = (uint8_t)((s->stretch_type + 1) % 4); break;
    case 'X': toggle(s->tile); break;
    case 'Y': toggle(s->rotate_90_fit); break;
    default: break;
    }
}

void add_clamped(int32_t& v, int d, int lo, int hi) { v = clamp_int(v + d, lo, hi); }
void add_floor(int32_t& v, int d, int lo) { v = v + d < lo ? lo : v + d; }

// The modifier combinations of the knobs, tested in this order.
enum Combo { RS, LA, LAS, SH, RC, NONE };

void controller_axes(ModuleCall* call, const InputState* in, S* s) {
    if (call->slot >= 4) return;
    const int step = in->lctrl ? 4 : 1;
    const int rs = in->rctrl && in->shift && !in->alt;
    Combo m = NONE;
    if (rs)
        m = RS;
    else if (in->lalt && !in->shift && !in->ctrl)
        m = LA;
    else if (in->lalt && in->shift && !in->ctrl)
        m = LAS;
    else if (in->shift && !in->ctrl && !in->alt)
        m = SH;
    else if (in->rctrl && !in->shift && !in->alt)
        m = RC;
    for (int axis = 0; axis < 5; axis++) {
        const int entry = call->slot * 8 + axis;
        if (!in->midi_delta_arrived[entry]) continue;
        const int d = (int8_t)in->midi_delta[entry];
        switch (axis) {
        case 4:
            switch (m) {
            case RS: add_clamped(s->countour_step, d, 16, 255); break;
            case LA: add_clamped(s->high_color_b, 16 * d, 0, 255); break;
            case LAS: add_clamped(s->low_color_b, 16 * d, 0, 255); break;
            case SH: add_clamped(s->sphere3d_size, d * step, 0, 255); break;
            case RC: add_clamped(s->blue_level, 4 * d, 0, 255); break;
            case NONE: add_clamped(s->zoom_size, d, 0, 320); break;
            }
            break;
        case 3:
            switch (m) {
            case RS: add_clamped(s->luma_pixel_size, 2 * d, 0, 127); break;
            case LA: add_clamped(s->high_color_g, 16 * d, 0, 255); break;
            case LAS: add_clamped(s->low_color_g, 16 * d, 0, 255); break;
            case SH: add_clamped(s->vertical3d_size, d * step, 0, 255); break;
            case RC: add_clamped(s->green_level, 4 * d, 0, 255); break;
            case NONE: add_floor(s->mosaic_size, d * step, 0); break;
            }
            break;
        case 2: {
            // with rctrl held and none of the others, axis 2 is red also under alt
            Combo m2 = (m == NONE && in->rctrl) ? RC : m;
            switch (m2) {
            case RS: add_clamped(s->pixelate_interpol_size, 2 * d, 0, 255); break;
            case LA: add_clamped(s->high_color_r, 16 * d, 0, 255); break;
            case LAS: add_clamped(s->low_color_r, 16 * d, 0, 255); break;
            case SH: add_clamped(s->shift_y, -d * step, -64, 64); break;
            case RC: add_clamped(s->red_level, 4 * d, 0, 255); break;
            case NONE: s->pos_y -= d * step; break;
            }
            break;
        }
        case 1:
            if (rs)
                add_clamped(s->luma_blur_size, d, 0, 127);
            else if (in->shift)
                add_clamped(s->shift_x, d * step, -64, 64);
            else if (in->rctrl)
                add_clamped(s->saturation_level, 2 * d, 0, 127);
            else if (in->ralt)
                add_clamped(s->gausian_size, d, 0, 239);
            else
                s->pos_x += d * step;
            break;
        case 0:
            if (rs) {
                add_clamped(s->emboss_blur_size, d, 0, 255);
            } else if (in->rctrl) {
                s->hue_level = ((s->hue_level + 4 * d) % 384 + 384) % 384;
            } else if (!in->shift) {
                add_clamped(s->feedback_level, 2 * d, 0, 255);
            } else {
                if (s->trashhold) add_clamped(s->trashhold_level, d * step, 0, 255);
                if (s->posterize) add_clamped(s->posterize_level, d * step, 2, 255);
                if (s->dither) add_clamped(s->dither_level, d * step, 0, 128);
            }
            break;
        }
    }
    if (midi_changed("midi_posteffects_outline")) s->countour_step = midi_value("midi_posteffects_outline");
}

}  // namespace

void posteffects_input(ModuleCall* call) {
    S* s = static_cast<S*>(call->params);
    const InputState* in = static_cast<const InputState*>(call->event);
    if (!s || !in) return;
    const int key = in->key_char;
    const int down = in->kind == 2;
    if (down && in->rctrl && !in->shift && !in->alt) rctrl_keys(call, s, key);
    if (down && in->rctrl && in->shift && !in->alt) rctrl_shift_keys(s, key);
    if (in->kind == 3 && s->zoom2x && s->zoom2x_mouse) {
        // kept as the mouse gives it; the row holds its window inside the frame
        s->zoom2x_pos_x = in->mouse_x;
        s->zoom2x_pos_y = in->mouse_y;
    }
    if (down && in->alt && in->rctrl) alt_rctrl_keys(s, key);
    if (down && key == ' ') {
        if (in->lctrl) toggle(s->nega);
        if (in->rctrl) {
            toggle(s->strobo);
            s->strobo_ramp_dir = s->strobo;
        }
    }
    if (in->kind == 4) controller_axes(call, in, s);
}
