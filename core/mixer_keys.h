// The mixer keys and the mixer command line: key processing over the mixer, the faders and the
// slots, run by the engine core's key pass.
#pragma once
#include <cstdint>

// The mixer keys' own state, cleared at engine start.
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
