// screw: glowing sprites about a centre point that follows the mouse: three orbiting dots, a
// turning point cloud, spirals, branching spirals grown from seeds, and a particle system of
// spinning, splitting particles whose spawn points can be recorded and replayed in time.
#pragma once
#include <cstdint>

#include "gfx/picture.h"
#include "mixer/module.h"

struct ScrewPoint {
    float x, y, z;
    float px, py;  // the rotated x and y of the last frame
    float angle;
};
struct ScrewSeed {
    int32_t x, y;
    float length;  // -1 = free
    float angle;
};
struct ScrewParticle {
    int32_t x, y;  // origin
    float sprite, sprite_growth;
    float angle, angular_speed;
    float radius;  // -1 = free
    float radial_speed;
    int32_t countdown, period, birth, fade_in;
};
static_assert(sizeof(ScrewParticle) == 48, "a particle is 48 bytes");
struct ScrewRecorded {
    int32_t x, y;
    uint8_t fired;
    int32_t time_offset;
};

constexpr int SCREW_POINTS = 16;
constexpr int SCREW_SEEDS = 32;
constexpr int SCREW_PARTICLES = 1024;
constexpr int SCREW_RECORDED = 128;
constexpr int SCREW_SPRITES = 32;
constexpr int SCREW_BRANCH_MAX = 1000;  // the branch recursion doubles per level: its length is capped

// The parameter block: one static block, copied per slot; all state lives here.
struct ScrewParams {
    uint8_t type, type_paint, rot;
    float a1, a2, a3;
    ScrewPoint points[SCREW_POINTS];
    float phase3, phase4;
    ScrewSeed seeds[SCREW_SEEDS];
    int32_t branch_len;
    float branch_step;
    uint8_t sprite_mode;
    float growth;
    int32_t divisions, spawn_period, spawn_count;
    uint8_t random_seed_place, sprite_offset;
    ScrewParticle particles[SCREW_PARTICLES];
    float size, speed;
    int32_t x, y;
    int32_t _dsa, _a, _as, _ar, _sa, _c, _cr, _fd;
    int32_t record_start, points_count;
    ScrewRecorded recorded[SCREW_RECORDED];
};

// Module-wide pictures: the three dots, and the sprites and pictures A to D made from them at load
// (sprite s is 64 - 2 s pixels square, so the placement - 32 + s centres it).
extern Picture screw_dots[3];
extern Picture screw_sprites[SCREW_SPRITES];
extern Picture screw_pictures[4];

void screw_spawn_particle(ScrewParams* p, int px, int py);
void screw_dispatch(uint8_t message, ModuleCall* call);
