// The input record handed to modules (keyboard, mouse zones, MIDI, joystick), and the choice of
// the mouse zone and the slots that input reaches. The key and mouse passes of the engine core
// fill the record; modules, faders and the mixer read it.
#pragma once
#include <cstdint>

// The input record (keyboard, mouse zones, MIDI, joystick), fields in order.
struct InputState {
    int32_t kind;       // -1 none, 1 key up, 2 key down, 3 mouse, 4 MIDI controller
    uint8_t key_char;   // virtual key; letters upper-case
    int32_t key_code;   // scan code
    uint8_t modifiers;  // bit 0 Shift, 1 Ctrl, 2 lCtrl, 3 rCtrl, 4 Alt, 5 lAlt, 6 rAlt, 7 Windows
    uint8_t ctrl, lctrl, rctrl, alt, lalt, ralt;
    uint8_t enter;
    uint8_t shift;
    uint8_t caps;  // Caps Lock state
    uint8_t win;   // left Windows key held
    int32_t mouse_x, mouse_y;  // the current zone's position, render-frame pixels
    int32_t zone_x[7], zone_y[7];
    uint8_t mouse_left, mouse_right;
    int32_t zone_left[7];
    uint8_t zone_right[7];
    int32_t wheel;
    uint8_t wheel_button;
    int32_t zone_wheel[7];
    uint8_t zone_wheel_button[7];
    uint8_t midi_last_controller, midi_last_value;
    uint8_t midi_value[256], midi_changed[256];
    uint8_t midi_delta[32], midi_delta_arrived[32];
    uint8_t midi_pad_flags[16];  // per-frame touch-pad flags
    uint32_t joy_buttons, joy_last_buttons;
    int32_t joy_button_states[32];  // 1 pressed this frame, 2 released this frame, else 0
};
extern InputState input_state;

constexpr int INPUT_ZONES = 7;  // 0 mix 1, 1 mix 2, 2 mix 3, 3..6 slots 0..3

// The zone a preview mode shows: 0..6, or -1.
int input_view_zone(int view_mode);
// The zone's mouse into the record's current mouse; -1 = the zone of the current view mode.
void input_select_zone(int zone);
// KEY to the slot of a slot zone (3..6) and its posteffects instance.
void input_send_to_zone_slot(int zone);
// KEY to the slot(s) that have the focus.
void input_send_to_focus();
