// Operator input: the keyboard hook, the key queue, the input record handed to modules, the setup
// launcher's key and mouse passes over the seven preview zones, and the joystick.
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

// One key as the hook saw it.
struct KeyEvent {
    uint8_t down;
    uint8_t scan;
    uint8_t flags;  // the hook's flags & 0x0F: bit 0 extended key
    uint8_t vk;
};
constexpr int KEY_QUEUE_MAX = 128;
struct KeyQueue {
    KeyEvent events[KEY_QUEUE_MAX];
    int count;
};
extern KeyQueue key_queue;

// The hook's event record: what a low-level keyboard hook hands over.
constexpr uint8_t KEY_HOOK_EXTENDED = 0x01;
constexpr uint8_t KEY_HOOK_ALTDOWN = 0x20;
constexpr uint8_t KEY_HOOK_UP = 0x80;
struct KeyHookEvent {
    uint32_t vk;
    uint32_t scan;
    uint32_t flags;
};

// The mouse as the window messages report it (GUI pixels of the window).
struct MessageMouse {
    int32_t x, y;
    uint8_t left, right, middle;
    int32_t wheel;
};

// Input's own record.
struct InputRecord {
    uint8_t hook_installed;
    uint32_t last_vk;    // the last key the hook saw
    uint32_t last_scan;
    uint8_t last_char;   // the last non-zero key character and key code of a frame
    int32_t last_code;
    MessageMouse msg;    // filled by the window messages
    MessageMouse seen;   // what the last mouse pass passed on
    uint8_t last_left, last_right, last_middle;  // buttons at the last mouse pass
    uint8_t mouse_disabled;
};
extern InputRecord input_rec;

void input_install_hook();
void input_remove_hook();
void input_sync_capslock();
// The hook procedure (UI thread). wparam: WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN or WM_SYSKEYUP.
// Returns 1 when the key is kept from other programs, 0 when it is passed on.
int input_keyboard_hook(int code, uintptr_t wparam, const KeyHookEvent* event);
// What ESC does: ends the show while the engine runs, or the process during start-up.
void input_escape();

void input_process_keys();
void input_process_mouse();
void input_frame_reset();
void input_state_reset();
void input_remember_last_key();
void input_ctrl_bytes(uint8_t* ctrl, uint8_t* lctrl, uint8_t* rctrl);
void input_clear_modifiers();
int input_mouse_disabled();
int input_view_zone(int view_mode);
void input_select_zone(int zone);
void input_send_to_zone_slot(int zone);
void input_send_to_focus();
int input_mouse_init();
void input_mouse_release();
void joystick_poll();

// The US layout of the 21 character keys: the character of a scan code, without and with Shift;
// 0 for another key.
char input_layout_char(int scan, int shift);
