// vecwrl: a world map in line graphics over a textured ground: a height field sampled from a grey
// depth picture, a dotted longitude/latitude grid, coastline outlines with ghost layers and rungs,
// city rings with names and a quake ring stepping through a list. The view is a window in
// longitude and latitude that follows a camera path of up to three keys and three sine wobbles.
#pragma once
#include <cstdint>

#include "gfx/picture.h"
#include "mixer/module.h"

// The parameter block: one static block, copied per slot; it carries the whole animation state.
struct VecwrlParams {
    int32_t start;    // show time at reset
    int32_t counter;  // quake record shown, 0..4095
    int32_t v1, v2, v3;  // view values A, B, C: right edge + 360, bottom edge + 180, width (degrees)
    int32_t v4, v5, v6, v7, v8, v9;  // period (ms) and amplitude of the horizontal, vertical, width wobble
    int32_t tilt_x, tilt_y;  // pi / 1024 units
    int32_t height;          // ghost-layer height, pixels
    float left, right, top, bottom, distance;  // the window, set by the tick
    uint8_t keep_bg;
    uint8_t camera_path;
    int32_t levels;
    int32_t alfa;  // outline alpha, low byte
    uint8_t col_r, col_g, col_b;
    uint8_t col_link[3];  // R, G, B
};

constexpr int VECWRL_KEYS_MAX = 3;
constexpr int VECWRL_CITIES_MAX = 4096;
constexpr int VECWRL_QUAKES = 4096;
constexpr int VECWRL_POINTS_MAX = 410000;
constexpr int VECWRL_NAME_MAX = 64;

struct CameraKey {
    int32_t duration;  // ms
    int32_t k[6];      // A, B, C, tilt_x, tilt_y, height
};
struct CityRecord {
    char name[VECWRL_NAME_MAX];
    int32_t number;
    float longitude, latitude;
};
struct QuakeRecord {
    char place[VECWRL_NAME_MAX];
    float magnitude, longitude, latitude;
};
struct OutlinePoint {
    float longitude, latitude;
    uint8_t break_after, mark;
};

// Module-wide, loaded once and shared by the slots.
struct VecwrlData {
    CameraKey keys[VECWRL_KEYS_MAX];
    int32_t key_count;
    int64_t total;  // sum of the key durations (three int32 sum past the int32 range)
    CityRecord* cities;
    int32_t city_count;
    QuakeRecord quakes[VECWRL_QUAKES];  // zeros past the loaded count
    int32_t quake_count;
    OutlinePoint* points;
    int32_t point_count;
    Picture heightmap;  // 32-bit ground texture
    Picture deepness;   // 8-bit heights, Wd x Wd / 2
};
extern VecwrlData vecwrl_data;

// The readers of the four text files; each replaces its list with what the text holds.
void vecwrl_read_keyframes(const char* text, int size);
void vecwrl_read_outlines(const char* text, int size);
void vecwrl_read_seismic(const char* text, int size);
void vecwrl_read_cities(const char* text, int size);
void vecwrl_free_lists();

// The tick at show time t on a slot's block.
void vecwrl_tick_at(VecwrlParams* p, int t);

// The panel's callbacks: the camera logged as the six values of a key line; the picked colour
// copied into col_r, col_g, col_b.
struct GuiButtonRecord;
struct GuiRgbRecord;
void vecwrl_log_camera(int mode, GuiButtonRecord* button);
void vecwrl_copy_colour(GuiRgbRecord* picked);

void vecwrl_dispatch(uint8_t message, ModuleCall* call);
