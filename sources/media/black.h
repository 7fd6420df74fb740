// black: the slot filled with one colour (black unless set) and scribbled over with fresh random
// white curves every frame.
#pragma once
#include <cstdint>

#include "mixer/module.h"

// The parameter block: one static block, copied per slot.
struct BlackParams {
    int32_t red_level;    // 0..255
    int32_t green_level;  // 0..255
    int32_t blue_level;   // 0..255
};

constexpr int BLACK_CURVES = 1024;       // curves drawn each frame
constexpr int BLACK_CURVE_CONTROLS = 6;  // control points a curve
constexpr int BLACK_CURVE_POINTS = 24;   // points a curve is evaluated at
// Control points are drawn over a fixed 1280 x 720 field, whatever the render size.
constexpr int BLACK_FIELD_WIDTH = 1280;
constexpr int BLACK_FIELD_HEIGHT = 720;

void black_dispatch(uint8_t message, ModuleCall* call);
