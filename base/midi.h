// The MIDI mapper's record: named controls bound to controller numbers through options, the
// input ring, the message being applied, the touch pad and the relative-encoder groups. Every
// floor asks its lookups; the engine core applies the messages (core/midi_mapper.h).
#pragma once
#include <cstdint>

struct MidiControl {
    const char* name;
    uint8_t controller;
    uint8_t enabled;
};
constexpr int MIDI_CONTROL_COUNT = 83;
extern MidiControl midi_controls[MIDI_CONTROL_COUNT + 1];  // ends in a null name

constexpr int MIDI_RING_SIZE = 1024;
constexpr int MIDI_RELATIVE_GROUPS = 4;  // source 1, source 2, source 3, master; 8 controllers each
constexpr int MIDI_TOUCHPAD_BUTTONS = 12;

struct MidiTouchPad {
    uint8_t enabled;          // "midi_touchpad_on"
    uint8_t active;           // "midi_touchpad_onoff" last non-zero
    uint8_t mode;             // 0..13
    uint8_t pending_button;   // 1..12, 0 none
    int8_t slot_target;       // -1 none
    int8_t instance_target;   // -1 none
    uint8_t x, y;
};

struct MidiRelativeGroup {
    uint8_t active;
    uint8_t base;  // the first of its 8 controllers
};

// The binding of every control from the options, the ring and the message cleared, the pad
// and the relative groups set up (the first steps of the mapper's init).
void midi_controls_bind();

// Lookups by name (the first row of that name).
int midi_controller(const char* name);  // -1 for an unknown or unbound name
int midi_mapped(const char* name);      // 1 when bound
int midi_changed(const char* name);     // 1 when its controller is the message being applied
int midi_value(const char* name);       // its value 0..127 when changed, else -1
// The name of the first bound row of a controller, or null.
const char* midi_control_name(int controller);

// These store only when the named control changed.
void midi_take_if_changed(const char* name, uint8_t* value);
void midi_get_int(const char* name, int32_t* value);
void midi_scale255(const char* name, int32_t* value);  // 255 for 127, else value x 2
void midi_scale_range(const char* name, int32_t* value, int lo, int hi);
void midi_toggle_byte(const char* name, uint8_t* value);
void midi_toggle_int(const char* name, int32_t* value);

// The message being applied, for the lookups above.
void midi_message_begin(int controller, int value);
void midi_message_end();

// The ring: filled by the input thread, emptied by the engine step. Push drops a message when
// the ring is full.
void midi_ring_push(int controller, int value);
int midi_ring_pop(int* controller, int* value);
void midi_ring_discard();  // everything queued is dropped (the set-up loop)

// Relative encoders: when the controller lies in an active group, its delta entry
// (group x 8 + offset) and the signed delta byte: value | 0xC0 below 65, value & 0x3F from 65.
int midi_relative_delta(int controller, int value, int* entry, uint8_t* delta);

// The touch pad.
const MidiTouchPad& midi_touchpad();
void midi_touchpad_set_active(int on);
void midi_touchpad_set_x(int value);
void midi_touchpad_set_y(int value);
void midi_touchpad_set_pending(int button);
// The pending button, if any, changes the mode and targets; then none is pending.
void midi_touchpad_apply_pending();
int midi_touchpad_on_slot(int slot);  // the pad is active and assigned to that slot
// Pad selectors 76 (x) and 77 (y): when the pad serves that instance, *value = lo + pad x (hi - lo) / 127.
// 1 for the pad selectors, else 0.
int midi_touchpad_param(int instance, int32_t* value, int selector, int lo, int hi);

// Input devices: the sequencer port is opened when there is one (one log line either way).
int midi_in_open();
void midi_in_close_all();
int midi_in_is_open();
