/*
 * Takes MIDI messages from the input ring, records them on the timeline and applies them to the
 * mixer, the touchpad and the zone slots. midi_poll handles the launch pad's waiting message
 * first, then empties the ring through record_midi and midi_apply. Consumers find the current
 * message in input_state, so midi_apply fills that in before calling them and lowers the changed
 * flag after the last one.
 */
#include "core/midi_mapper.h"

#include <cstdio>
#include <cstring>

#include "base/frame.h"
#include "base/midi.h"
#include "core/launchpad.h"
#include "core/timeline.h"
#include "mixer/input_state.h"
#include "mixer/mixer.h"

void midi_mapper_init() {
    // Bindings and cleared values come before the input opens, so old values do not mix with the
    // first messages.
    midi_controls_bind();
    memset(input_state.midi_value, 0, sizeof input_state.midi_value);
    memset(input_state.midi_changed, 0, sizeof input_state.midi_changed);
    memset(input_state.midi_delta, 0, sizeof input_state.midi_delta);
    memset(input_state.midi_delta_arrived, 0, sizeof input_state.midi_delta_arrived);
    input_state.midi_last_controller = input_state.midi_last_value = 0;
    midi_in_open();
    launchpad_start();
}

static void record_midi(int controller, int value) {
    const InputState& in = input_state;
    char number[8];
    const char* name = midi_control_name(controller);
    if (!name) {
        snprintf(number, sizeof number, "%d", controller);
        name = number;
    }
    // The dash separates modifiers from the value and appears only with a modifier: an unnamed
    // controller 20 at 64 gives "20,64", or "20,lctrlshift-64" with left Ctrl and Shift held.
    int any = in.lctrl || in.rctrl || in.lalt || in.ralt || in.shift;
    char text[128];
    snprintf(text, sizeof text, "%s,%s%s%s%s%s%s%d", name, in.lctrl ? "lctrl" : "", in.rctrl ? "rctrl" : "",
             in.lalt ? "lalt" : "", in.ralt ? "ralt" : "", in.shift ? "shift" : "", any ? "-" : "", value);
    timeline_record(show_time, "midi", text, 1);
}

void midi_poll() {
    launchpad_poll();
    int controller, value;
    while (midi_ring_pop(&controller, &value)) {
        // Recorded before it is applied, so a mouse position caused by this message follows it on
        // the timeline.
        record_midi(controller, value);
        midi_apply(controller, value);
    }
}

// The pad's mouse: the mouse of the preview, to the focused slot and the fader zones.
static void touchpad_mouse(int x, int y) {
    InputState* in = &input_state;
    in->mouse_x = x;
    in->mouse_y = y;
    // Marks the input as mouse for the calls below; midi_apply sets it back to 4 afterwards.
    in->kind = 3;
    char text[32];
    snprintf(text, sizeof text, "%d,%d", x, y);
    timeline_record(show_time, "mouse_position", text, 1);
    input_send_to_focus();
    for (int zone = 0; zone <= 2; zone++) faders_zone_input(zone);
}

static void touchpad_x(int value) {
    switch (midi_touchpad().mode) {
    case 1: mixer_midi_control("midi_mixer_xfade2", value); break;
    case 2: mixer_midi_control("midi_mixer_brightness", value); break;
    case 3: mixer_midi_control("midi_mixer_colorize_color", value); break;
    case 4: mixer_midi_control("midi_mixer_blur", value); break;
    // Scales 0..127 to 0..639, so 64 gives 322; y keeps its last value.
    case 5: touchpad_mouse(value * 639 / 127, input_state.mouse_y); break;
    case 6: mixer_midi_control("midi_mixer_key_down", value); break;
    case 7: mixer_midi_control("midi_mixer_row_pos", value); break;
    case 9: mixer_midi_control("midi_mixer_xfade3", value); break;
    case 10: case 11: case 12: case 13: midi_touchpad_set_x(value); break;
    default: break;
    }
}

static void touchpad_y(int value) {
    switch (midi_touchpad().mode) {
    case 1: mixer_midi_control("midi_mixer_xfade", value); break;
    case 2: mixer_midi_control("midi_mixer_contrast", value); break;
    case 3: mixer_midi_control("midi_mixer_colorize", value); break;
    case 4: mixer_midi_control("midi_mixer_tdistort", value); break;
    // Y is turned over: 0 gives 479, 64 gives 238 and 127 gives 0.
    case 5: touchpad_mouse(input_state.mouse_x, 479 - value * 479 / 127); break;
    case 6: mixer_midi_control("midi_mixer_key_up", value); break;
    case 7: mixer_midi_control("midi_mixer_row_start", value); break;
    case 8: mixer_midi_control("midi_mixer_row_size", value); break;
    case 10: case 11: case 12: case 13: midi_touchpad_set_y(value); break;
    default: break;
    }
}

static void touchpad_apply(int value) {
    // Comes first, so a button left pending by an earlier message is handled before this message's
    // axis value is used.
    midi_touchpad_apply_pending();
    if (midi_changed("midi_touchpad_onoff")) {
        midi_touchpad_set_active(value != 0);
    } else if (midi_changed("midi_touchpad_x") && midi_touchpad().active) {
        touchpad_x(value);
    } else if (midi_changed("midi_touchpad_y") && midi_touchpad().active) {
        touchpad_y(value);
    } else {
        for (int b = 1; b <= MIDI_TOUCHPAD_BUTTONS; b++) {
            char name[32];
            snprintf(name, sizeof name, "midi_touchpad_but%d", b);
            // A release has value 0 and sets nothing pending.
            if (midi_changed(name) && value > 0) {
                midi_touchpad_set_pending(b);
                break;
            }
        }
    }
}

void midi_apply(int controller, int value) {
    // The masks bound the array index and the value: controller 300 becomes 44.
    controller &= 0xFF;
    value &= 0x7F;
    InputState* in = &input_state;
    // Arrival marks last for one message; the deltas themselves are kept.
    memset(in->midi_delta_arrived, 0, sizeof in->midi_delta_arrived);
    memset(in->midi_pad_flags, 0, sizeof in->midi_pad_flags);
    in->kind = 4;
    in->midi_last_controller = (uint8_t)controller;
    in->midi_last_value = (uint8_t)value;
    in->midi_value[controller] = (uint8_t)value;
    in->midi_changed[controller] = 1;
    midi_message_begin(controller, value);
    int entry;
    uint8_t delta;
    // A relative controller stores its step under its entry and bypasses the touchpad.
    if (midi_relative_delta(controller, value, &entry, &delta)) {
        in->midi_delta[entry] = delta;
        in->midi_delta_arrived[entry] = 1;
    } else if (midi_touchpad().enabled) {
        touchpad_apply(value);
    }
    mixer_midi_map();
    in->kind = 4;  // the pad's mouse may have changed it
    for (int zone = 3; zone <= 6; zone++) input_send_to_zone_slot(zone);
    // Lowered after the mixer and zones have run, so the next message does not see this controller
    // as changed; its value stays.
    in->midi_changed[controller] = 0;
    midi_message_end();
}
