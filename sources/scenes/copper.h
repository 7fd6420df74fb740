// copper: colour-cycling bars with soft edges in a rectangle that breathes on four sine waves,
// over the fading trail of its own previous frame and optionally through the time distortion.
#pragma once
#include <cstdint>

#include "mixer/module.h"

// The parameter block (148 bytes): one static block, copied per slot.
struct CopperParams {
    uint8_t keep_bg;   // start each frame from this slot's stored previous frame
    uint8_t clear_bg;  // clear the frame first, else scale it by levels
    uint8_t erase;     // clear the bar rectangle before the bars
    uint8_t time_ds;   // pass the result through the master time distortion
    uint8_t dir_h, dir_v;  // horizontal, vertical bars
    uint8_t shade;     // soft bar ends
    int32_t levels;    // trail level, x / 256 when below 255
    int32_t shade_size;  // each soft end is 32 x (shade_size / 32) pixels
    int32_t bar_cnt;
    int32_t alfa, alfa_time, alfa_amp;  // opacity, its period (ms) and swing
    int32_t time1, mul1;    // travel period and phase step between bars (ms)
    int32_t bar_size, time2, amp2;  // thickness, its period and swing
    int32_t x, y, w, h;
    int32_t sx, ax, sy, ay, sw, aw, sh, ah;  // period (ms) and swing of each rectangle value
    int32_t col_r, col_rs, col_ra, col_g, col_gs, col_ga, col_b, col_bs, col_ba;  // base, period, swing
    int32_t col_rm, col_gm, col_bm;  // colour phase step between bars (ms)
};
static_assert(sizeof(CopperParams) == 148);

constexpr int COPPER_BARS_MAX = 32;
constexpr int COPPER_SLOTS = 4;
// Module-wide: one stored frame per slot for keep_bg (null when it could not be allocated).
extern uint32_t* copper_stored[COPPER_SLOTS];

// The bars of one direction (0 horizontal, 1 vertical) in the rectangle x, y, w, h at show time t.
void copper_draw_bars(uint32_t* frame, const CopperParams* p, int t, int x, int y, int w, int h, int vertical);

void copper_dispatch(uint8_t message, ModuleCall* call);
