// The mixer's start-up and reset, its value table, the mixer keys and command line, the MIDI
// reading of mixer values, slot swap and copy, and the monoscope test picture.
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

// The first row of that exact name, null when there is none.
MixerValue* mixer_value_find(const char* name);
// Stores a number limited to the row's range; -1 when there is no such row, else 0.
int mixer_value_set(const char* name, int value);
// Every row's current value becomes its last-recorded value (nothing is recorded for them).
void mixer_values_recorded();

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

// The mixer keys (mixer_keys.cpp): their own state, cleared at engine start.
struct MixerKeys {
    uint8_t cmdline_enabled;       // Right Ctrl + I; Enter then opens the command line
    uint8_t rctrl_right_armed;     // a Right Ctrl + Right is waiting for its second press
    int32_t rctrl_right_time;      // clock of that press, ms
};
extern MixerKeys mixer_keys;
constexpr int MIXER_DOUBLE_PRESS_MS = 200;
constexpr int MIXER_CMDLINE_MAX = 64;

void mixer_keys_clear();
// A key down from the key processing (InputState holds it).
void mixer_handle_keys();
// The text-input hook while the command line is open.
void mixer_cmdline_char(int c);
