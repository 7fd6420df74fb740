// stellar: a 3D star map. A catalogue of stars, each tagged with its constellation by the Latin
// genitive in its name and linked to its nearest neighbour, seen from the panel's camera as soft
// dots with name labels, constellation figures and neighbour links.
#pragma once
#include <cstdint>

#include "gfx/picture.h"
#include "mixer/module.h"

// The parameter block (68 bytes).
struct StellarParams {
    uint8_t clear_bg;
    int32_t lvl;   // trail level: below 255 the frame is scaled by lvl / 256 first
    int32_t alfa;  // nothing reads it
    // derived by the tick
    float cam_x, cam_y, cam_z, ang_x, ang_y, ang_z, zoom_f;
    int32_t posX, posY, posZ;  // -10240..10240
    int32_t angX, angY, angZ;  // 1024 a full turn
    int32_t zoom;              // 0..4096
};
static_assert(sizeof(StellarParams) == 68);

constexpr int STELLAR_STARS_MAX = 21000;
constexpr int STELLAR_NAME_MAX = 128;
constexpr int STELLAR_CONSTELLATIONS = 88;
constexpr int STELLAR_KIND_DESIGNATION = -1;  // a name with "HR" or "HIP"
constexpr int STELLAR_KIND_NAMED = -2;
extern const char* const CONSTELLATION_GENITIVES[STELLAR_CONSTELLATIONS];

struct StarRecord {
    float x, y, z;
    float sx, sy, depth;  // set by each frame
    char* name;           // heap, at most 128 characters
    Picture label;        // the name in bitmap font 0
    int32_t kind;         // STELLAR_KIND_*, or the constellation index
    float brightness;
    float c10;
    uint8_t visible;  // set by each frame
    int32_t nearest;  // the nearest other star, or -1
};

// Module-wide, built once at load.
extern StarRecord* stellar_stars;
extern int stellar_star_count;

// Replaces the catalogue with the stars of a catalogue text, with their tags, labels and links.
void stellar_read_catalogue(const char* text, int size);
void stellar_free_catalogue();
// Sets each star's nearest neighbour: the closest other star by Euclidean distance below
// 100000000, the lowest index among equals, -1 when there is none.
void stellar_link_neighbours(StarRecord* stars, int count);
// Screen position and depth of a catalogue point seen through the block's derived camera; 1 when it
// is visible (0 < depth <= 128).
int stellar_project(const StellarParams* p, float x, float y, float z, float* sx, float* sy, float* depth);

void stellar_dispatch(uint8_t message, ModuleCall* call);
