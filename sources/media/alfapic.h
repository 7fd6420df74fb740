// alfapic: two pictures of its list as two layers, each pasted with an alpha level and panned over
// a picture larger than the screen on sine swings, or drawn rotated and scaled; the layers can be
// combined by a layer blend at a level.
#pragma once
#include <cstdint>

#include "gfx/picture.h"
#include "sources/media/picture_sources.h"

// The parameter block: one static block, copied per slot.
struct AlfapicParams {
    uint8_t clear_bg;    // clear the target before drawing
    int32_t level;       // blend level of the two layers
    int32_t pic1, pic2;  // list indices of layer 1 and layer 2
    int32_t x1, x2, y1, y2;  // pan over the excess in 1/1024; rotated layers: centre offset (value - 512)
    int32_t xx1, xx2, yy1, yy2;              // base draw position
    int32_t x1add, x2add, y1add, y2add;      // amplitude of the position swing, pixels
    int32_t x1addt, x2addt, y1addt, y2addt;  // period of that swing, ms (0 none)
    int32_t blend;       // layer blend mode 0..9
    uint8_t blend_mode;  // 1: layers in separate frames, then blended
    int32_t alfa1, alfa2;  // paste level (0 = not pasted)
    uint8_t roto1, roto2;  // draw the layer rotated and scaled
    int32_t roto1_time, roto2_time;              // period of the angle swing, ms
    int32_t roto1_angle, roto2_angle;            // start angle, 1/1024 turn
    int32_t roto1_angle_add, roto2_angle_add;    // period of a full turn, ms (0 no spin)
    int32_t roto1_time_angle, roto2_time_angle;  // amplitude of the angle swing, 1/1024 turn
    int32_t roto1_scale, roto2_scale;            // scale = value x 10 / 1024
    uint8_t overlay;     // stored and written only
};

constexpr int ALFAPIC_MAX_PICTURES = 64;
// Module-wide: the list is shared by every slot that shows alfapic, fixed after post-load.
extern PictureList alfapic_pictures;

void alfapic_dispatch(uint8_t message, ModuleCall* call);
