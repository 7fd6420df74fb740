// qvadist: a picture distorted column by column; each screen column shows one picture column
// stretched from a centred window whose height swings on two sines, one driven by the spectrum,
// while the picture slides sideways with time and with the spectrum.
#pragma once
#include <cstdint>

#include "sources/media/picture_sources.h"

// The parameter block: one static block, copied per slot.
struct QvadistParams {
    int32_t div1_add;         // base of both spectrum bin divisors
    int32_t div1_mul;         // the first divisor's gain on the spectrum sum, 1/256
    int32_t div2_add;         // kept and written only: both divisors start from div1_add
    int32_t div2_mul;         // the second divisor's gain, 1/256
    int32_t time1;            // period of the first height wave, ms
    int32_t time1_mul;        // its phase delay per column, ms
    int32_t time1_amp;        // its amplitude, pixels
    int32_t time2;            // period of the spectrum-driven height wave, ms
    int32_t time2_amp;        // its amplitude, pixels
    int32_t time2_fft_mul;    // its phase delay per unit of spectrum value, ms
    int32_t hor_shift_speed;  // ms per column of sideways slide
    int32_t hor_fft_mul;      // extra slide per unit of spectrum value
    int32_t pic;              // list index
};

constexpr int QVADIST_PICTURES_MAX = 128;
// Module-wide: only adopted pictures, at least the render size; fixed after post-load.
extern PictureList qvadist_pictures;

void qvadist_dispatch(uint8_t message, ModuleCall* call);
