/*
 * Ties named controls to controller numbers taken from options, and answers by name whether the
 * message now being applied belongs to a control. Messages enter through midi_ring_push, handed to
 * the platform input as its callback, and leave through midi_ring_pop. The lookups share one
 * current message, so they report a change only between midi_message_begin and midi_message_end.
 * midi_controls_bind has to run first, since rows start unbound and the relative groups inactive.
 * The touch pad keeps separate state, where a button waits as pending until it is applied.
 */
#include "base/midi.h"

#include <atomic>
#include <cstring>

#include "base/log.h"
#include "base/options.h"
#include "platform/plat_midi.h"

// The null name ends every loop over this table, so it stays last. An unbound row has controller
// 0, which is also a valid number, so only enabled tells whether a row is in use.
MidiControl midi_controls[MIDI_CONTROL_COUNT + 1] = {
    {"midi_mixer_xfade"}, {"midi_mixer_xfade2"}, {"midi_mixer_xfade3"}, {"midi_mixer_contrast"},
    {"midi_mixer_brightness"}, {"midi_mixer_colorize"}, {"midi_mixer_colorize_color"}, {"midi_mixer_blur"},
    {"midi_mixer_tdistort"}, {"midi_snap_screen"}, {"midi_snap_state"}, {"midi_save_avi"},
    {"midi_mixer_tdistort_map"}, {"midi_monoscope"}, {"midi_mixer_fader_fmap_3rd"}, {"midi_mixer_key_down"},
    {"midi_mixer_key_up"}, {"midi_mixer_key_color"}, {"midi_mixer_row_size"}, {"midi_mixer_row_pos"},
    {"midi_mixer_row_start"}, {"midi_mixer_fader_fmap"}, {"midi_mixer_fader_key_level"},
    {"midi_mixer_fader_outline"}, {"midi_mixer_fader_outline_r"}, {"midi_mixer_fader_outline_g"},
    {"midi_mixer_fader_outline_b"}, {"midi_mixer_fader_rotate"}, {"midi_mixer_fader_rotate_add"},
    {"midi_mixer_fader_rotate_dir"}, {"midi_mixer_fader_seq"}, {"midi_mixer_fader_seq_delay"},
    {"midi_mixer_fader2_fmap"}, {"midi_mixer_fader2_key_level"}, {"midi_mixer_fader2_outline"},
    {"midi_mixer_fader2_outline_r"}, {"midi_mixer_fader2_outline_g"}, {"midi_mixer_fader2_outline_b"},
    {"midi_mixer_fader2_rotate"}, {"midi_mixer_fader2_rotate_add"}, {"midi_mixer_fader2_rotate_dir"},
    {"midi_mixer_fader2_seq"}, {"midi_mixer_fader2_seq_delay"}, {"midi_mixer_fader_gen_rnd"},
    {"midi_mixer_fader_gen_sin"}, {"midi_mixer_fader_gen_frq"}, {"midi_mixer_fader_gen_dly"},
    {"midi_mixer_fader2_gen_rnd"}, {"midi_mixer_fader2_gen_sin"}, {"midi_mixer_fader2_gen_frq"},
    {"midi_mixer_fader2_gen_dly"}, {"midi_mixer_mouse_gen_rnd"}, {"midi_mixer_mouse_gen_sin"},
    {"midi_mixer_mouse_gen_frq"}, {"midi_mixer_mouse_gen_dly"}, {"midi_posteffects_vid3d"},
    {"midi_posteffects_vid3dsphere"}, {"midi_posteffects_luma_pixel"}, {"midi_posteffects_luma_blur"},
    {"midi_posteffects_emboss_blur"}, {"midi_posteffects_pixelate_int"}, {"midi_posteffects_logz_sigma"},
    {"midi_posteffects_outline"}, {"midi_mixer_master_volume"}, {"midi_touchpad_x"}, {"midi_touchpad_y"},
    {"midi_touchpad_onoff"}, {"midi_touchpad_but1"}, {"midi_touchpad_but2"}, {"midi_touchpad_but3"},
    {"midi_touchpad_but4"}, {"midi_touchpad_but5"}, {"midi_touchpad_but6"}, {"midi_touchpad_but7"},
    {"midi_touchpad_but8"}, {"midi_touchpad_but9"}, {"midi_touchpad_but10"}, {"midi_touchpad_but11"},
    {"midi_touchpad_but12"}, {"midi_relative_source1"}, {"midi_relative_source2"}, {"midi_relative_source3"},
    {"midi_relative_master"}, {nullptr},
};

namespace {

struct MidiEntry {
    uint8_t controller, value;
};

// One writer (the input thread) and one reader (the engine step): the indices are atomic.
MidiEntry ring[MIDI_RING_SIZE];
// Equal indices mean an empty ring. One slot therefore stays free, and at most 1023 of the 1024
// entries are queued.
std::atomic<int> ring_read{0}, ring_write{0};

int message_controller = -1;  // the message being applied, -1 between messages
int message_value;
MidiTouchPad pad = {0, 0, 0, 0, -1, -1, 0, 0};
MidiRelativeGroup groups[MIDI_RELATIVE_GROUPS];
uint8_t input_open;

const MidiControl* find(const char* name) {
    if (!name) return nullptr;
    for (const MidiControl* c = midi_controls; c->name; c++)
        if (!strcmp(c->name, name)) return c;
    return nullptr;
}

}  // namespace

// Resetting both ring indices belongs to neither side of the ring, so no push or pop may run at
// the same time.
void midi_controls_bind() {
    log_line("> midi_mapper < init");
    ring_read.store(0);
    ring_write.store(0);
    message_controller = -1;
    message_value = 0;
    for (MidiControl* c = midi_controls; c->name; c++) {
        c->controller = 0;
        c->enabled = 0;
        const char* member = c->name + strlen("midi_");
        if (!option_present(OPT_MIDI_CONTROL, member)) continue;
        // the option may name another option that holds the number: that name is data, read as it stands
        const char* other = option_text(OPT_MIDI_CONTROL, member);
        // With midi_snap_screen=knob and a row knob=20, the controller is 20. Only one step is
        // followed: knob's own value goes through atoi. An option without a value gives 0 and
        // still binds the control, and the cast keeps the low 8 bits, so 300 becomes 44.
        if (other && other[0] && option_present(other))
            c->controller = (uint8_t)option_int(other);
        else
            c->controller = (uint8_t)option_int(OPT_MIDI_CONTROL, member);
        c->enabled = 1;
    }
    pad = {0, 0, 0, 0, -1, -1, 0, 0};
    if (option_present(OPT_MIDI_TOUCHPAD_ON)) {
        pad.enabled = 1;
        log_line("> midi_mapper < touchpad on (%d+%d @ %d)", midi_controller("midi_touchpad_x"),
                 midi_controller("midi_touchpad_y"), midi_controller("midi_touchpad_onoff"));
    }
    static const char* group_names[MIDI_RELATIVE_GROUPS] = {"midi_relative_source1", "midi_relative_source2",
                                                            "midi_relative_source3", "midi_relative_master"};
    // This follows the binding loop because midi_controller answers -1 until a row is bound.
    for (int g = 0; g < MIDI_RELATIVE_GROUPS; g++) {
        int c = midi_controller(group_names[g]);
        groups[g].active = c >= 0;
        groups[g].base = (uint8_t)(c >= 0 ? c : 0);
    }
}

int midi_controller(const char* name) {
    const MidiControl* c = find(name);
    return c && c->enabled ? c->controller : -1;
}

int midi_mapped(const char* name) {
    const MidiControl* c = find(name);
    return c && c->enabled ? 1 : 0;
}

int midi_changed(const char* name) {
    const MidiControl* c = find(name);
    return c && c->enabled && message_controller >= 0 && c->controller == message_controller ? 1 : 0;
}

int midi_value(const char* name) { return midi_changed(name) ? message_value : -1; }

const char* midi_control_name(int controller) {
    for (const MidiControl* c = midi_controls; c->name; c++)
        if (c->enabled && c->controller == controller) return c->name;
    return nullptr;
}

void midi_take_if_changed(const char* name, uint8_t* value) {
    if (midi_changed(name)) *value = (uint8_t)message_value;
}

void midi_get_int(const char* name, int32_t* value) {
    if (midi_changed(name)) *value = message_value;
}

void midi_scale255(const char* name, int32_t* value) {
    // Doubling alone would end at 254, so 127 gets 255 by itself; 64 gives 128 and 126 gives 252.
    if (midi_changed(name)) *value = message_value == 127 ? 255 : message_value * 2;
}

void midi_scale_range(const char* name, int32_t* value, int lo, int hi) {
    // Multiplying before dividing keeps the steps between the ends: for 1..9 and a value of 64, 8
    // * 64 / 127 is 4, so 5 is stored. A value of 127 gives exactly hi.
    if (midi_changed(name)) *value = lo + (hi - lo) * message_value / 127;
}

void midi_toggle_byte(const char* name, uint8_t* value) {
    if (midi_changed(name)) *value = *value ? 0 : 1;
}

void midi_toggle_int(const char* name, int32_t* value) {
    if (midi_changed(name)) *value = *value ? 0 : 1;
}

void midi_message_begin(int controller, int value) {
    // The mask keeps the number in 0..255, so a message can't be mistaken for the -1 that stands
    // for none.
    message_controller = controller & 0xFF;
    message_value = value & 0x7F;
}

void midi_message_end() { message_controller = -1; }

void midi_ring_push(int controller, int value) {
    int w = ring_write.load(std::memory_order_relaxed);
    int next = (w + 1) % MIDI_RING_SIZE;
    // The acquire pairs with the release in midi_ring_pop, so a slot is written again only after
    // the reader has copied it out.
    if (next == ring_read.load(std::memory_order_acquire)) return;  // full: the newest is dropped
    ring[w] = {(uint8_t)controller, (uint8_t)(value & 0x7F)};
    // Published after the entry is written; the other way round, the reader could take a slot with
    // old contents.
    ring_write.store(next, std::memory_order_release);
}

int midi_ring_pop(int* controller, int* value) {
    int r = ring_read.load(std::memory_order_relaxed);
    if (r == ring_write.load(std::memory_order_acquire)) return 0;
    *controller = ring[r].controller;
    *value = ring[r].value;
    ring_read.store((r + 1) % MIDI_RING_SIZE, std::memory_order_release);
    return 1;
}

// This moves the read index, so it belongs to the reading side, like midi_ring_pop.
void midi_ring_discard() { ring_read.store(ring_write.load(std::memory_order_acquire), std::memory_order_release); }

// With group 1 based at 20, controller 23 gives entry 1 * 8 + 3 = 11. Read as a signed byte, value
// 63 becomes 0xFF, which is -1, and 65 becomes 1. Where two active groups overlap, the lower one
// takes the controller. On a 0 result the outputs are left as they were.
int midi_relative_delta(int controller, int value, int* entry, uint8_t* delta) {
    for (int g = 0; g < MIDI_RELATIVE_GROUPS; g++) {
        if (!groups[g].active || controller < groups[g].base || controller >= groups[g].base + 8) continue;
        *entry = g * 8 + (controller - groups[g].base);
        *delta = (uint8_t)(value < 65 ? (value | 0xC0) : (value & 0x3F));
        return 1;
    }
    return 0;
}

const MidiTouchPad& midi_touchpad() { return pad; }
void midi_touchpad_set_active(int on) { pad.active = on ? 1 : 0; }
void midi_touchpad_set_x(int value) { pad.x = (uint8_t)(value & 0x7F); }
void midi_touchpad_set_y(int value) { pad.y = (uint8_t)(value & 0x7F); }
void midi_touchpad_set_pending(int button) {
    if (button >= 1 && button <= MIDI_TOUCHPAD_BUTTONS) pad.pending_button = (uint8_t)button;
}

void midi_touchpad_apply_pending() {
    int b = pad.pending_button;
    pad.pending_button = 0;
    if (b < 1 || b > MIDI_TOUCHPAD_BUTTONS) return;
    if (b <= 8) {
        // Indexed by button: 1 to 4 give the same mode, 7 gives 9 and 8 gives 0. Buttons 5 and 6
        // are handled apart, since each switches between two modes.
        static const uint8_t modes[9] = {0, 1, 2, 3, 4, 5, 7, 9, 0};
        if (b == 5)
            pad.mode = pad.mode == 5 ? 6 : 5;
        else if (b == 6)
            pad.mode = pad.mode == 7 ? 8 : 7;
        else
            pad.mode = modes[b];
        pad.slot_target = pad.instance_target = -1;
        return;
    }
    // Buttons 9 to 12 give n 0 to 3 and modes 10 to 13. The first press of 9 targets slot 0, the
    // second moves the target to instance 0, and a third goes back to the slot. At most one of the
    // two targets is set.
    int n = b - 9;
    if (pad.slot_target == n) {
        pad.instance_target = (int8_t)n;
        pad.slot_target = -1;
    } else {
        pad.slot_target = (int8_t)n;
        pad.instance_target = -1;
    }
    pad.mode = (uint8_t)(b + 1);
}

int midi_touchpad_on_slot(int slot) { return pad.active && pad.slot_target >= 0 && pad.slot_target == slot; }

int midi_touchpad_param(int instance, int32_t* value, int selector, int lo, int hi) {
    if (selector != 76 && selector != 77) return 0;
    // The selector is claimed with 1 even when nothing is stored. With x at 64 and a range of
    // 0..255, 64 * 255 / 127 stores 128.
    if (pad.active && pad.instance_target >= 0 && pad.instance_target == instance && value)
        *value = lo + (selector == 76 ? pad.x : pad.y) * (hi - lo) / 127;
    return 1;
}

int midi_in_open() {
    if (input_open) return 1;
    // After a failure input_open stays 0, so a later call tries again.
    if (!plat_midi_in_open("Vellantrope", midi_ring_push)) {
        log_line("> midi < no sequencer, running without MIDI input");
        return 0;
    }
    input_open = 1;
    log_line("> midi < input port %s open", plat_midi_in_address());
    return 1;
}

void midi_in_close_all() {
    if (input_open) plat_midi_in_close();
    input_open = 0;
}

int midi_in_is_open() { return input_open; }
