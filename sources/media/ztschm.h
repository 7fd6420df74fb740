// zt-schm: animated picture schemes: a scrolling stripe, a wandering zoom over a large picture,
// a cross-fade cycle, breathing pans over picture sets and a grid of pulsing tiles.
#pragma once
#include <cstdint>

#include "gfx/picture.h"
#include "mixer/module.h"

struct ZtschmParams {
    int32_t scheme;  // stored and written
    int32_t start;   // show time the scheme's clock starts from, ms
    int32_t pos_a, pos_b;  // scroll or pan positions
    int32_t type;    // scheme 0..6
    int32_t v1, v2, v3, v4, v5, v6, v7, v8, v9;  // per-type speeds, periods and ranges
    int32_t win_x, win_y, win_w, win_h;          // window of the picture shown
    uint8_t keep_bg;  // stored and written
};

// The pictures, module-wide: empty records when missing.
extern Picture ztschm_stripe, ztschm_rontgen, ztschm_substr[3], ztschm_signs[3], ztschm_substr05;

void ztschm_dispatch(uint8_t message, ModuleCall* call);
