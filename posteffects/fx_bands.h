// How the posteffects' passes are cut into bands: several a thread, taken as threads come free. With
// one band a thread the pass waits on the slowest thread, and a thread that wakes late or is
// preempted on a loaded machine holds up a whole quarter of the frame; with small bands the
// threads at hand take the rest.
#pragma once
#include "base/band_pool.h"
#include "posteffects/posteffects.h"

constexpr int FX_BANDS_PER_THREAD = 4;

// Bands for a pass over units (rows or pixels): FX_BANDS_PER_THREAD a thread, but none of fewer
// than min_units, at least one.
inline int fx_bands(int units, int min_units) { return band_count(units, min_units, FX_BANDS_PER_THREAD); }

// f(first_row, end_row) over rows 0 .. rows - 1, in bands of at least min_rows where a band first
// reads rows it does not write (its share stays small), but never fewer than one a thread.
template <class F>
void fx_band_rows(int rows, F&& f, int min_rows = 1) {
    const int bands = fx_bands(rows, min_rows);
    band_rows(rows, [&](int y0, int y1) { f(y0, y1); }, bands > band_pool_bands() ? bands : band_pool_bands());
}

// f(first, end) over count pixels in bands at multiples of align, none of fewer than
// POSTEFFECT_BAND_PIXELS (a band costs a claim).
template <class F>
void fx_band_span(int count, int align, F&& f) {
    band_span(count, align, POSTEFFECT_BAND_PIXELS, f, FX_BANDS_PER_THREAD);
}
