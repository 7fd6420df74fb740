// TILE's two crossfade steps as kernel forms: the columns' step over a range of rows and the rows'
// step over a range of columns (fx_tile_kernel runs the first over every row, then the second).
#pragma once
#include <cstdint>

#include "base/forms.h"

// Rows y0 .. y1 - 1: pixel i and pixel W-1-i of each row, i below nc, crossfaded with weight
// i * step (left to right, in order of i).
using FxTileColumnsFn = void (*)(uint32_t* frame, int nc, uint32_t step, int y0, int y1);
// Columns x0 .. x1 - 1: row i and row H-1-i, i below nr, crossfaded with weight i * step.
using FxTileRowsFn = void (*)(uint32_t* frame, int nr, uint32_t step, int x0, int x1);
#if defined(__x86_64__) || defined(__i386__)
constexpr int FX_TILE_FORMS = 2;
#else
constexpr int FX_TILE_FORMS = 1;
#endif
extern const Form<FxTileColumnsFn> fx_tile_columns_forms[FX_TILE_FORMS];
extern const Form<FxTileRowsFn> fx_tile_rows_forms[FX_TILE_FORMS];
