// qvadist: a picture distorted column by column; each screen column shows one picture column
// stretched from a centred window whose height swings on two sines, one driven by the spectrum,
// while the picture slides sideways with time and with the spectrum.
#pragma once
#include <cstdint>

#include "base/forms.h"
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

// One screen row's columns x0 .. x1 - 1: out[x] = src[((y0[x] + y step[x]) >> 16) pw + col[x]],
// the window's first row and step in 16.16. above: null, or the same columns of row y - 1 as this
// function drew them, which a form may copy where a column stays on its picture row. Used where
// every sum and picture index fits 31 bits.
using QvadistRow = void (*)(uint32_t* out, const uint32_t* above, const uint32_t* src, int32_t pw, const int32_t* col,
                            const int32_t* y0, const int32_t* step, int32_t y, int x0, int x1);
constexpr int QVADIST_ROW_FORMS = 2;
extern const Form<QvadistRow> qvadist_row_forms[QVADIST_ROW_FORMS];
extern QvadistRow qvadist_row_form;

void qvadist_dispatch(uint8_t message, ModuleCall* call);
