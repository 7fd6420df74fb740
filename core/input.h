// Operator input: the keyboard hook, the key queue, the input record handed to modules, the setup
// launcher's key and mouse passes over the seven preview zones, and the joystick.
#pragma once
#include <cstdint>

#include "mixer/input_state.h"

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
int input_mouse_init();
void input_mouse_release();
void joystick_poll();

// The US layout of the 21 character keys: the character of a scan code, without and with Shift;
// 0 for another key.
char input_layout_char(int scan, int shift);
