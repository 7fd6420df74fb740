// t_qr's banded form, between the module (sources/scenes/t_qr.cpp) and its kernels in vector
// lanes (t_qr_lanes.cpp, one body for every width). The background is drawn 64 rows at a time,
// each band finished before the next on its thread: its scan lines a column at a time in
// registers (a column's 64 rows of B, G and R in 16-bit lanes), where a line's step has one
// weight for every lane of an upright line; then the band goes to the frame and the pictures are
// blended over it while it is in the cache. Every pixel takes the same steps in the same order as
// in the reference.
#pragma once
#include <cstdint>
#include <vector>

#include "gfx/picture.h"
#include "sources/scenes/t_qr.h"

constexpr int QR_BAND = 64;

struct QrRun {
    int y_first, y_last;
    int64_t x_base, slope;
    uint16_t w[2], c[2][3];  // upright runs: the pair's weights and colour shares in B, G, R
    uint16_t colour[3];      // B, G, R
    uint16_t xb_lo, sl_lo, k256;
};

// A touch's step: an upright run's left pixel takes one weight for every row; its right pixel, at
// fraction 0, the weight 0xFFFF and no colour, v - 1 (0 stays); a slanted run's pixels take weights
// from each row's fraction.
enum QrStep { QR_UPRIGHT_LEFT = 0, QR_UPRIGHT_RIGHT = 1, QR_SLANTED_LEFT = 2, QR_SLANTED_RIGHT = 3 };

// One run's rows on one column where its pixel pair reaches it.
struct QrTouch {
    int32_t y0, y1;
    uint32_t run_side;  // run index * 4 + the step's form: QR_UPRIGHT_LEFT .. QR_SLANTED_RIGHT
};

// One picture blit's rows after the clip: frame rows ya .. yb - 1 from src (at row ya) on.
struct QrBlitJob {
    const uint32_t* src;
    int stride, x, n, ya, yb, level;
    const Picture* pic;
    int sx, sy;               // the picture pixel at src
    const uint64_t* blocks;   // the picture's map of clear blocks, or none
    int unit_at;              // with a map: the blit's first eight-pixel unit in the frame's table of
                              // them, each with the picture rows where it is not clear; else -1
};

// A unit's picture rows that are not clear: count of them from first on, in the frame's list.
struct QrUnitRows {
    int32_t first, count;
};

// The kernels of one vector width.
struct QrLanes {
    // the band's scan lines into frame rows y0 .. y0 + rows - 1 from the background colour fill
    // (B, G, R); start holds each column's first touch
    void (*band_lines)(uint32_t* T, int W, int y0, int rows, const QrRun* runs, const QrTouch* touches,
                       const int32_t* start, const uint8_t* fill);
    // the blits' rows y0 .. y1 - 1; lit_next is the caller's cursor per unit of the mapped blits
    void (*band_pictures)(uint32_t* T, int W, int y0, int y1, const QrBlitJob* jobs, int count, const int32_t* lit,
                          const QrUnitRows* unit_rows, int32_t* lit_next);
    // per row of the picture, bit i set when pixels 8i .. 8i + 7 hold one that is not clear
    void (*clear_map)(const Picture* pic, std::vector<uint64_t>& rows);
    // pixels x0 .. x1 of a row: channel = (v w) >> 16 + (colour (0xFFFF - w)) >> 16, alpha stays
    void (*flat_row)(uint32_t* row, int x0, int x1, const uint8_t* rgb, uint32_t w);
    // gfx_blit_alpha2 of whole rows with the formula's table
    void (*rows_raise)(uint32_t* T, int x, int y, int h, const Picture* pic, int sy, int level);
};

// The frame's background and code in the banded form with these kernels, the reference where the
// frame or the blend table does not allow it; and the reference alone.
void qr_draw_lanes(uint32_t* T, const TQrParams* p, const QrLanes& lanes);
void qr_draw_ref(uint32_t* T, const TQrParams* p);
