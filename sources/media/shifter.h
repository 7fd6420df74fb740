// shifter: a feedback source. It draws nothing of its own: the slot's frame as it stands is
// darkened, shifted with wrap-around by a drifting or pulsed offset, and optionally pulled through
// a twirl map, a shift picture and an upward fire smear, so the slot's past turns into trails.
#pragma once
#include <cstdint>

#include "mixer/module.h"

// The parameter block: one static block, copied per slot.
struct ShifterParams {
    float pos_x, pos_y;        // shift position, pixels
    int32_t offset_x, offset_y;  // extra shift from keys and the touch pad
    float step_x, step_y;      // drift of the position per tick
    int32_t pulse_x, pulse_y;  // one-shot step counts of pulse mode
    int32_t fade_speed;        // 0..127, 127 = no fade
    int32_t fade_satur;        // added to fade_speed to give the blend-table row
    float drag_x, drag_y;      // mouse position at the last drag event
    uint8_t wrap;              // stored and written
    uint8_t hold;              // no fade while the mixer's cross_fade is 0
    uint8_t pulse_mode;        // 0 drift by steps, 1 move only by pulses
    uint8_t clear_request;     // clear the slot once
    uint8_t clear_count;       // clear every clear_count frames, 0 never
    uint8_t clear_counter;     // frames left to the next clear
    uint8_t twirl, twirl_hold, shift, fire;
};

// Module-wide, built at load: the twirl map (render size, pixel indices; identity when the twirl
// pictures are missing or unfit) and the shift picture (8-bit, at least the render size, or none).
extern int32_t* shifter_twirl_map;

void shifter_dispatch(uint8_t message, ModuleCall* call);
