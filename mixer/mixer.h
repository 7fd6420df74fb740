// The mixer's start-up and reset, its value table, the MIDI reading of mixer values, slot swap
// and copy, and the monoscope test picture.
#pragma once
#include <cstdint>

#include "mixer/mixer_state.h"

constexpr int MIXER_PRESETS = 10;   // F1..F10
constexpr int MIXER_PRESET_MAX = 32;  // a module name, as long as a slot's request

// The F-key source presets, taken from the options "f%d" and "cf%d" by mixer_init; empty when absent.
struct MixerPresets {
    char f[MIXER_PRESETS][MIXER_PRESET_MAX];
    char cf[MIXER_PRESETS][MIXER_PRESET_MAX];  // with Ctrl
};
extern MixerPresets mixer_presets;

void mixer_init();
void mixer_reset();

// The output settings from the options "output_shader", "output_shift_x", "output_shift_y".
void mixer_read_output_options();
void mixer_set_master_with_fx(int on);
void mixer_set_view_mode(int mode);
void mixer_monoscope_set(int on);
void mixer_monoscope_toggle();
void mixer_logo_toggle();  // the command "pellox"
// slot_uses: the user slot textures with the used slot's previous picture; a render thread marks
// only its own row, a byte at a time.
void mixer_slot_use_set(int user, int used);
void mixer_slot_uses_clear(int user);
void mixer_corner_picture_toggle();

// The first row of that exact name, null when there is none.
MixerValue* mixer_value_find(const char* name);
// Stores a number limited to the row's range; -1 when there is no such row, else 0.
int mixer_value_set(const char* name, int value);
// A value set by a command: stored within the row's range and taken as recorded, so the recorder
// does not record it again.
void mixer_value_store(MixerValue* row, int value);
// The row's current value is its last-recorded value.
void mixer_value_recorded(MixerValue* row);
// Every row's current value becomes its last-recorded value (nothing is recorded for them).
void mixer_values_recorded();

// What the mixer asks of the engine core, which fills these at start-up (base/upward.h: a call
// before that is reported).
struct MixerEngineRequests {
    void (*snap_screen)();
    void (*snap_state)();
    void (*save_frames)();  // starts saving frames, or ends it while it runs
    void (*music_volume)(int percent);
    // operator actions the mixer records (fader arguments, the mouse generator) into the timeline
    void (*record)(int time, const char* key, const char* value, int fired);
    // the render workers' hand-off: renders the wanted slots (mixer_slots_wanted) before the mix
    void (*render_slots)(const uint8_t wanted[4]);
};
extern MixerEngineRequests mixer_engine_requests;
// True when the entry is set; otherwise reports the forgotten install.
bool mixer_engine_request_set(bool set);

// Reads the named MIDI controls of the mix for the message being applied.
void mixer_midi_map();
// One named control as if it changed to value (0..127); 0 when the mixer reads no such name.
int mixer_midi_control(const char* name, int value);

// Tab: slots 0 and 1 trade places, with their posteffects instances.
void mixer_swap_src1_src2();
// Right Ctrl + Down / Up: the other slot's module, parameters and posteffects state, without RESET.
void mixer_copy_src2_to_src1();
void mixer_copy_src1_to_src2();

// Mouse input over preview zone 0..2: fader 3, fader 1, fader 2.
void faders_zone_input(int zone);

// Test picture into frame (null: main_screen): the monoscope, a noise block and the clock from the
// digit strip.
void mixer_draw_monoscope(uint32_t* frame = nullptr);
