// solar: an orrery. The bodies of the solar-system table that orbit the Sun travel around the
// frame centre, each at its distance and with an angular speed from its period (a year a second).
#pragma once
#include <cstdint>

#include "mixer/module.h"

constexpr int SOLAR_BODIES_MAX = 90;

// The parameter block (724 bytes): the last drawn position of every body, then the reset time.
struct SolarParams {
    float pos[SOLAR_BODIES_MAX][2];
    int32_t start_time;
};
static_assert(sizeof(SolarParams) == 724);

struct SolarBody {
    char* name;    // column 0, untrimmed (heap)
    char* parent;  // column 2, untrimmed (heap)
    int32_t c3;
    float period;  // column 4, days
    float c5, c6;
    int32_t c7;
    float c12;
    float distance;  // column 13, 1.0 when empty
};

// Module-wide, loaded once.
extern SolarBody solar_bodies[SOLAR_BODIES_MAX];
extern int solar_body_count;

// Replaces the table with the bodies of a solarsystem.txt text (header line first).
void solar_read_table(const char* text, int size);
void solar_free_table();
// Places and draws every body whose parent is `parent`, around that parent's stored position.
void solar_draw_orbits(uint32_t* frame, double period_scale, double distance_scale, SolarParams* p,
                       const char* parent);

void solar_dispatch(uint8_t message, ModuleCall* call);
