/*
 * Picks which preview zone's mouse counts as the current one and passes key events to the slots.
 * Callers select a zone first, because modules get a pointer to the one shared record and read its
 * current mouse fields.
 */
#include "mixer/input_state.h"

#include "mixer/mixer_state.h"
#include "mixer/module.h"
#include "mixer/sources.h"

InputState input_state;

int input_view_zone(int view_mode) {
    // View modes 1..4 show slot zones 3..6, modes 5 and 6 the mixes 1 and 2; mode 7 has no zone.
    static const int zones[8] = {0, 3, 4, 5, 6, 1, 2, -1};
    return (view_mode >= 0 && view_mode < 8) ? zones[view_mode] : -1;
}

void input_select_zone(int zone) {
    if (zone == -1) zone = input_view_zone(mixer.view_mode);
    // Without a valid zone the previous mouse values stay in place.
    if (zone < 0 || zone >= INPUT_ZONES) return;
    input_state.mouse_x = input_state.zone_x[zone];
    input_state.mouse_y = input_state.zone_y[zone];
    input_state.mouse_left = (uint8_t)input_state.zone_left[zone];
    input_state.mouse_right = input_state.zone_right[zone];
    input_state.wheel = input_state.zone_wheel[zone];
    input_state.wheel_button = input_state.zone_wheel_button[zone];
}

static void send_key_to_slot(int slot) {
    ModuleCall call = {};
    call.event = &input_state;
    source_call(slot, MODULE_MSG_KEY, &call);
    // The posteffect gets a fresh call record, so nothing the source wrote into its own carries
    // over.
    ModuleCall effect = {};
    effect.event = &input_state;
    posteffect_call(slot, MODULE_MSG_KEY, &effect);
}

void input_send_to_zone_slot(int zone) {
    if (zone >= 3 && zone <= 6) send_key_to_slot(zone - 3);
}

void input_send_to_focus() {
    input_select_zone(-1);
    if (input_focus >= 0 && input_focus <= 3) {
        send_key_to_slot(input_focus);
    } else if (input_focus != 4) {
        send_key_to_slot(0);
        send_key_to_slot(1);
    }
}
