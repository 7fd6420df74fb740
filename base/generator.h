// Modulation records: a random jitter plus a sine movement, stepped every frame and added to a parameter.
#pragma once
#include <cstdint>

// The 40-byte record the mixer and the posteffects keep in their value blocks.
struct Generator {
    int32_t on;          // switch kept for the owner; stepping ignores it
    int32_t rand;        // jitter amplitude
    int32_t sin;         // sine radius
    int32_t freq;        // phase speed
    int32_t hold;        // period in ticks x scale; 0 = step every call
    float phase;         // radians, 0 .. 2 pi
    int32_t hold_count;
    int32_t out_sin;     // output 1: jitter plus sine part
    int32_t out_cos;     // output 2: jitter plus cosine part
    int32_t offset;      // added to both outputs
};
static_assert(sizeof(Generator) == 40, "Generator is a 40-byte record inside saved value blocks");

void generator_clear(Generator* g);
void generator_step(Generator* g, int ticks, int scale);
// value + out_sin, limited to [lo, hi].
int generator_apply(int value, const Generator* g, int lo, int hi);
