// The brightness ring blur's row: each pixel becomes the sum of the eight pixels of the ring at
// its radius around it, every byte divided by 8 first (eight sevenths of 255 fit a byte). The
// posteffect and the scenes that blur a frame by its brightness take their rows from here.
#pragma once
#include <cstdint>

#include "base/forms.h"

// The ring at distance r around (x, y) of a w x h frame; a coordinate that would leave the frame
// stays the pixel's own.
inline uint32_t ring_blur_sum(const uint32_t* src, int x, int y, int r, int w, int h) {
    const int xl = x - r < 0 ? x : x - r, xr = x + r >= w ? x : x + r;
    const uint32_t* ru = src + (int64_t)(y - r < 0 ? y : y - r) * w;
    const uint32_t* rm = src + (int64_t)y * w;
    const uint32_t* rd = src + (int64_t)(y + r >= h ? y : y + r) * w;
    const uint32_t q = 0x1F1F1F1Fu;
    return ((rm[xl] >> 3) & q) + ((rm[xr] >> 3) & q) + ((ru[x] >> 3) & q) + ((rd[x] >> 3) & q) +
           ((ru[xl] >> 3) & q) + ((ru[xr] >> 3) & q) + ((rd[xl] >> 3) & q) + ((rd[xr] >> 3) & q);
}

// Columns x0 .. x1 - 1 of row y of the ring blur of the w x h frame src into out (the row's
// start); a pixel's radius is radius[B + G + R] (766 entries, 0 and up).
using RingBlurRowFn = void (*)(uint32_t* out, const uint32_t* src, int y, const int32_t* radius, int x0, int x1,
                               int w, int h);
constexpr int RING_BLUR_ROW_FORMS = 3;
extern const Form<RingBlurRowFn> ring_blur_row_forms[RING_BLUR_ROW_FORMS];
extern RingBlurRowFn ring_blur_row_form;
