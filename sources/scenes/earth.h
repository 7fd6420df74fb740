// earth: an elevation map, a surface map and a volcano list loaded once; the tick derives the
// ring-mesh values of the globe and the frame fills the slot with grey.
#pragma once
#include <cstdint>

#include "gfx/picture.h"
#include "mixer/module.h"

// The parameter block (72 bytes).
struct EarthParams {
    int32_t radius, sphere, rings, height, ring_step;
    int32_t panel_values[4];  // edited by the panel only
    int32_t offset_x, offset_y;
    // derived by the tick
    int32_t centre_x, centre_y;
    float radius_f, ring_step_f, zoom;
    int32_t ring_count;
    float height_scale;
};
static_assert(sizeof(EarthParams) == 72);

struct VolcanoRecord {
    char* name;  // column 0 (heap)
    char* text;  // column 1 (heap)
    float c4, c3;
    int32_t c5;  // the sort key
};

constexpr int EARTH_VOLCANOS_MAX = 650001;
constexpr int EARTH_INDEX_SLOTS = 1280;
constexpr int EARTH_INDEX_DEPTH = 16;
constexpr double EARTH_BAND = 0.140625;  // degrees of latitude per index slot

struct EarthIndexSlot {
    int32_t count;
    const VolcanoRecord* records[EARTH_INDEX_DEPTH];
};

// Module-wide, loaded once.
struct EarthData {
    Picture elevation, surface;
    VolcanoRecord* volcanos;
    int32_t volcano_count;
    EarthIndexSlot index[EARTH_INDEX_SLOTS];
};
extern EarthData earth_data;

// Replaces the list (and its index) with the records of a volcanos.txt text (header line first).
void earth_read_volcanos(const char* text, int size);
void earth_free_volcanos();

void earth_dispatch(uint8_t message, ModuleCall* call);
