// The row kernels of pellox's one-pass frame: fades, blends, the smear, the luma cut and the row
// shift over spans of 32-bit pixels. One table of forms holds them all (they always go together):
// the vector form written once for every width, and the scalar reference the frame's steps equal.
#pragma once
#include <cstdint>

#include "base/forms.h"

// x (fade) y per byte: y + x keep / 128, at most 255; X (+) Y is the fade at 127.
inline uint32_t pellox_fade_bytes(uint32_t x, uint32_t y, int keep) {
    uint32_t out = 0;
    for (int k = 0; k < 32; k += 8) {
        const int v = (int)((y >> k) & 255) + (((int)((x >> k) & 255) * keep) >> 7);
        out |= (uint32_t)(v > 255 ? 255 : v) << k;
    }
    return out;
}
inline uint32_t pellox_blend1(uint32_t x, uint32_t y) { return pellox_fade_bytes(x, y, 127); }

// The smear of one pixel from the two rows below: (r1[x-1] + r1[x+1] + 2 (r2[x-1] + r2[x] + r2[x+1])) / 8.
inline uint32_t pellox_smear1(const uint32_t* r1, const uint32_t* r2, int x) {
    uint32_t out = 0;
    for (int k = 0; k < 32; k += 8) {
        auto c = [&](uint32_t p) { return (int)((p >> k) & 255); };
        const int v = c(r1[x - 1]) + c(r1[x + 1]) + 2 * (c(r2[x - 1]) + c(r2[x]) + c(r2[x + 1]));
        out |= (uint32_t)(v / 8) << k;
    }
    return out;
}

// The luma cut's test at level 250: B + G + R above 15.
inline bool pellox_cut_passes(uint32_t p) {
    return (int)(p & 255) + (int)((p >> 8) & 255) + (int)((p >> 16) & 255) > 15;
}

// Every kernel works on columns x0 .. x1 - 1 of rows that start at the pointers given.
struct PelloxRows {
    // out = x (fade) y
    void (*fade)(uint32_t* out, const uint32_t* x, const uint32_t* y, int keep, int x0, int x1);
    // main = (main (+) a) (+) b
    void (*blend_twice)(uint32_t* main, const uint32_t* a, const uint32_t* b, int x0, int x1);
    // inner columns (1 <= x0, x1 <= width - 1): work = the smear of r1, r2, main = (work (+) t2) (+) t2
    void (*smear)(uint32_t* work, uint32_t* main, const uint32_t* t2, const uint32_t* r1, const uint32_t* r2,
                  int x0, int x1);
    // inner columns: work = the smear, main = (((work (+) t2) (+) t2) (+) ring) (+) t2; *lit_a ..
    // *lit_b - 1 holds every column where the smear is not zero (empty: *lit_a >= *lit_b)
    void (*trail)(uint32_t* work, uint32_t* main, const uint32_t* t2, const uint32_t* ring, const uint32_t* r1,
                  const uint32_t* r2, int x0, int x1, int* lit_a, int* lit_b);
    // m = all ones where row passes the cut, else 0
    void (*cut_mask)(uint32_t* m, const uint32_t* row, int x0, int x1);
    // inner columns of the cut: a pixel whose mask passes takes in's, else one with a passing
    // neighbour (up, down, left, right) becomes 0, else it stays
    void (*cut)(uint32_t* out, const uint32_t* in, const uint32_t* up, const uint32_t* mid, const uint32_t* down,
                int x0, int x1);
    // out takes in where the mask passes
    void (*copy_passing)(uint32_t* out, const uint32_t* in, const uint32_t* mid, int x0, int x1);
    // dst's B, G and R bytes from src[x + off], its alpha stays (src inside the row for every x)
    void (*shift)(const uint32_t* src, uint32_t* dst, int off, int x0, int x1);
    // the streak's row: floor(c f / 256) per byte of src
    void (*gradient)(uint32_t* out, const uint32_t* src, int f, int x0, int x1);
};

constexpr int PELLOX_ROWS_FORMS = 2;
extern const Form<const PelloxRows*> pellox_rows_forms[PELLOX_ROWS_FORMS];
extern const PelloxRows* pellox_rows_form;
// The scalar reference: where it is in force, the frame runs as its separate steps.
extern const PelloxRows pellox_rows_scalar;
