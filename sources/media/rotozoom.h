// rotozoom: two endlessly tiled, rotating and zooming texture layers from its picture list, shown
// alone or combined by a layer blend whose level can swing on a sine.
#pragma once
#include <cstdint>

#include "base/forms.h"
#include "gfx/picture.h"
#include "sources/media/picture_sources.h"

// The parameter block: one static block, copied per slot.
struct RotozoomParams {
    int32_t blend;   // layer blend mode 0..9
    int32_t alfa;    // blend level: 0 layer 2 only, 255 and above layer 1 only
    int32_t alfa_t;  // period of the level swing, ms (0 none)
    int32_t alfa_a;  // amplitude of the level swing
    int32_t p1, p2;  // list indices of the layer textures
    int32_t x1, y1, x2, y2;  // texture anchors of each layer
    uint8_t adir1, adir2;    // reverse the turning direction
    int32_t ans1, ans2;  // start angle, 1/256 turn
    int32_t anp1, anp2;  // period of a full turn, ms (0 no spin)
    int32_t ant1, ant2;  // period of the angle swing, ms
    int32_t ana1, ana2;  // amplitude of the angle swing, 1/128 radian
    int32_t zms1, zms2;  // base zoom, 1/128 (128 = one texel per pixel)
    int32_t zmt1, zmt2;  // period of the zoom swing, ms
    int32_t zma1, zma2;  // amplitude of the zoom swing, 1/256
};

constexpr int ROTOZOOM_PICTURES_MAX = 128;
// Module-wide: the list is shared by every slot that shows rotozoom, fixed after post-load.
extern PictureList rotozoom_pictures;

// Fills the whole frame (render size) from a 32-bit texture: anchors a and b, angle in radians,
// zoom in texels per pixel.
void rotozoom_map_layer(uint32_t* frame, const Picture* texture, int a, int b, double angle, double zoom);
// Rows y0 .. y1 - 1 of a layer from 16.16 positions: the first row's start, the steps along a row
// and down the frame, each inside (-range, range), and the ranges (texture size << 16, at most
// 2^30); tw is the texture's row pitch in texels, its width or more (ROTOZOOM_PITCH_PAD more is
// the pitch the module's own copies take). Every form gives the same bytes; the table ends with
// the scalar reference.
constexpr int ROTOZOOM_PITCH_PAD = 16;
using RotozoomMapRows = void (*)(uint32_t* frame, const uint32_t* tex, int tw, int32_t u_row, int32_t v_row,
                                 int32_t du_x, int32_t dv_x, int32_t du_y, int32_t dv_y, int32_t range_u,
                                 int32_t range_v, int y0, int y1);
constexpr int ROTOZOOM_MAP_FORMS = 2;
extern const Form<RotozoomMapRows> rotozoom_map_forms[ROTOZOOM_MAP_FORMS];
extern RotozoomMapRows rotozoom_map_form;

void rotozoom_dispatch(uint8_t message, ModuleCall* call);
