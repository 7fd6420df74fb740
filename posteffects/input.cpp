// The operator's live play of one instance: key chords switch rows and step their types, the
// mouse steers the ZOOM2X centre, the controller knobs turn levels.
#include <cstdlib>

#include "base/midi.h"
#include "base/gui_calls.h"
#include "base/util.h"
#include "mixer/input_state.h"
#include "posteffects/effect_keys.h"
#include "posteffects/posteffects.h"

namespace {

using S = PosteffectState;

// Any nonzero value counts as on, so it becomes 0 and only 0 becomes 1.
void toggle(uint8_t& b) { b = b ? 0 : 1; }

// Applies one table row to the state. The meaning of k.value depends on the press: a type to
// select, a value to store, a number of states, or a highest level. A row whose field has size 0
// gets v = 0, so a PRESS_CALL row needs no field.
void press(S* s, const PosteffectInputKey& k) {
    const int v = k.field.size ? posteffect_field_get(s, k.field) : 0;
    switch (k.press) {
    case PRESS_TOGGLE: posteffect_field_set(s, k.field, v ? 0 : 1); break;
    // The field is the switch and k.other holds its type. With k.value 2: off turns on as type 2,
    // on as type 2 turns off, and on as type 1 changes to type 2 and stays on.
    case PRESS_THREE_WAY: {
        const int type = posteffect_field_get(s, k.other);
        if (!v) {
            posteffect_field_set(s, k.field, 1);
            posteffect_field_set(s, k.other, k.value);
        } else if (type == k.value) {
            posteffect_field_set(s, k.field, 0);
        } else {
            posteffect_field_set(s, k.other, k.value);
        }
        break;
    }
    case PRESS_SET: posteffect_field_set(s, k.field, k.value); break;
    // k.other is only a condition here: while it is 0 the press changes nothing.
    case PRESS_SET_IF:
        if (posteffect_field_get(s, k.other)) posteffect_field_set(s, k.field, k.value);
        break;
    // k.value is the number of states, so with 3 the field cycles 0, 1, 2, 0. PRESS_PREVIOUS tests
    // for 0 first, to wrap to 2 instead of storing -1.
    case PRESS_NEXT: posteffect_field_set(s, k.field, (v + 1) % k.value); break;
    case PRESS_PREVIOUS: posteffect_field_set(s, k.field, v == 0 ? k.value - 1 : v - 1); break;
    // Unlike PRESS_NEXT, k.value itself can be reached and the level stops there; PRESS_DOWN stops
    // at 0.
    case PRESS_UP:
        if (v < k.value) posteffect_field_set(s, k.field, v + 1);
        break;
    case PRESS_DOWN:
        if (v > 0) posteffect_field_set(s, k.field, v - 1);
        break;
    case PRESS_CALL: k.call(s); break;
    }
}

// The row whose descriptor holds the chord and key does its press; right ctrl with I is the
// parameter word "reset": the defaults and a clear runtime.
void chord_key(ModuleCall* call, S* s, PosteffectChord chord, int key) {
    // Tested before the tables, so a row with this same chord and key would not be reached.
    if (chord == CHORD_RCTRL && key == 'I') {
        posteffects_reset(call);
        *s = posteffect_working_state;
        return;
    }
    // The first match in table order wins and ends the search. A row may have no input list, and a
    // list ends at an entry whose chord is 0.
    for (int r = 0; r < POSTEFFECT_COUNT; r++)
        for (const PosteffectInputKey* k = posteffect_entries[r].input; k && k->chord; k++)
            if (k->chord == chord && k->key == key) return press(s, *k);
}

void add_clamped(int32_t& v, int d, int lo, int hi) { v = clamp_int(v + d, lo, hi); }
void add_floor(int32_t& v, int d, int lo) { v = v + d < lo ? lo : v + d; }

// The modifier combinations of the knobs, tested in this order.
enum Combo { RS, LA, LAS, SH, RC, NONE };

// Each slot below 4 owns eight delta entries, of which the first five are read: slot 2, axis 3 is
// entry 19. Higher slots get no knob control at all.
void controller_axes(ModuleCall* call, const InputState* in, S* s) {
    if (call->slot >= 4) return;
    // Left ctrl makes only the changes that use step four times larger; the fixed factors such as
    // 16 * d ignore it.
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
        // An entry without its arrival flag is skipped, whatever delta it holds.
        if (!in->midi_delta_arrived[entry]) continue;
        // The low byte is read as signed, so 255 is a turn of -1.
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
            // The sign is turned round for both vertical values: a positive delta lowers shift_y
            // and pos_y, while on axis 1 it raises shift_x and pos_x.
            case SH: add_clamped(s->shift_y, -d * step, -64, 64); break;
            case RC: add_clamped(s->red_level, 4 * d, 0, 255); break;
            case NONE: s->pos_y -= d * step; break;
            }
            break;
        }
        case 1:
            // This axis tests the modifiers itself instead of using m. The rs test has to come
            // first, because shift is held there too and would otherwise take the turn for
            // shift_x.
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
                // Hue wraps within 0 to 383. The remainder of a negative number is negative in
                // C++, hence the added 384: hue 2 with d = -3 gives -10, which becomes 374.
                s->hue_level = ((s->hue_level + 4 * d) % 384 + 384) % 384;
            } else if (!in->shift) {
                add_clamped(s->feedback_level, 2 * d, 0, 255);
            } else {
                // With shift, one turn moves the level of each of these effects that is switched
                // on, several at once if need be, and leaves the others alone.
                if (s->trashhold) add_clamped(s->trashhold_level, d * step, 0, 255);
                if (s->posterize) add_clamped(s->posterize_level, d * step, 2, 255);
                if (s->dither) add_clamped(s->dither_level, d * step, 0, 128);
            }
            break;
        }
    }
    // Comes after the axes, so a changed value here replaces what axis 4 did to countour_step in
    // the same event.
    if (midi_changed("midi_posteffects_outline")) s->countour_step = midi_value("midi_posteffects_outline");
}

}  // namespace

// Entry point for one event: kind 2 runs the chords and the space bar, kind 3 takes the mouse
// position, kind 4 goes to the knobs. A null state or event is ignored.
void posteffects_input(ModuleCall* call) {
    S* s = static_cast<S*>(call->params);
    const InputState* in = static_cast<const InputState*>(call->event);
    if (!s || !in) return;
    const int key = in->key_char;
    const int down = in->kind == 2;
    // Alt is tested before shift, so right ctrl with both looks up the alt chord. Without right
    // ctrl no table row is tried.
    if (down && in->rctrl) chord_key(call, s, in->alt ? CHORD_ALT_RCTRL : in->shift ? CHORD_RCTRL_SHIFT : CHORD_RCTRL, key);
    if (in->kind == 3 && s->zoom2x && s->zoom2x_mouse) {
        // kept as the mouse gives it; the row holds its window inside the frame
        s->zoom2x_pos_x = in->mouse_x;
        s->zoom2x_pos_y = in->mouse_y;
    }
    if (down && key == ' ') {
        if (in->lctrl) toggle(s->nega);
        if (in->rctrl) {
            toggle(s->strobo);
            // Takes the value just toggled: 1 when strobo has been turned on, 0 when it has been
            // turned off.
            s->strobo_ramp_dir = s->strobo;
        }
    }
    if (in->kind == 4) controller_axes(call, in, s);
}
