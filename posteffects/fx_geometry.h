// The frame geometry rows (ROTATE 90, FLIP, MIRROR, MIRROR SMOOTH, ZOOM2X, ZOOM, TILE, SHIFT), the
// conventions every row shares (the combo crossfade blend) and the kernels other families call.
// Frames are render_width x render_height pixels; every kernel takes its frames from its arguments.
#pragma once
#include <cstdint>

#include "mixer/module.h"

// Fills the n outermost rows and columns from their mirror images inside: for i below n row i
// takes row 2n-1-i and row H-1-i takes row H-2n+i (columns n..W-1-n), then in every row column j
// takes column 2n-1-j and column W-1-j takes column W-2n+j. Nothing for n < 1 or 2n beyond the
// frame's width or height (the mirror images would lie outside it).
void fx_fill_border(uint32_t* frame, int n);

// One channel of a render_width row (every fourth byte from src and dst). d is reduced into
// 0..W-1; when d < W - d the channel moves left by d and the last d outputs are 0, otherwise it
// moves right by W - d and the first W - d outputs are 0. src and dst are different rows.
void row_shift_zero(const uint8_t* src, uint8_t* dst, int d);
