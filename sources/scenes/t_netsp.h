// t_netsp: a network of glowing tracks. Particles run straight from random points, leave trails
// that blur away frame by frame, die where they leave the frame or cross an older track, and
// branch into new particles.
#pragma once
#include <cstdint>

#include "mixer/module.h"

constexpr int NETSP_POOL = 2048;

struct NetspParticle {
    uint8_t alive;
    uint8_t colour;  // 0..7
    float start_x, start_y;
    float x, y;
    float angle;  // radians
    int32_t age;  // steps taken
};

// Module-wide: the pool in index order and the trail frame carried from frame to frame.
extern NetspParticle netsp_pool[NETSP_POOL];
extern uint32_t* netsp_trail;

// Takes the first free record; nothing when all are alive. Returns its index or -1.
int netsp_spawn(float x, float y, float angle, int colour);
int netsp_alive_count();
// Whether two segments meet, both intersection parameters in 0..1; parallel ones never do.
bool netsp_segments_cross(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4);

void t_netsp_dispatch(uint8_t message, ModuleCall* call);
