// How the posteffects' passes are cut into bands: several a thread, taken as threads come free. With
// one band a thread the pass waits on the slowest thread, and a thread that wakes late or is
// preempted on a loaded machine holds up a whole quarter of the frame; with small bands the
// threads at hand take the rest.
#pragma once
#include "base/band_pool.h"
#include "base/frame.h"
#include "posteffects/posteffects.h"

constexpr int FX_BANDS_PER_THREAD = 4;

// Bands for a pass over units (rows or pixels): FX_BANDS_PER_THREAD a thread, but none of fewer
// than min_units, at least one; more bands than threads go in a whole number a thread, as ten
// bands on four threads would wait for the two that take a third.
inline int fx_bands(int units, int min_units) {
    const int bands = band_count(units, min_units, FX_BANDS_PER_THREAD), threads = band_pool_bands();
    return bands > threads ? bands - bands % threads : bands;
}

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

// A kernel whose row y reads the frame's rows y - 1 .. y + 1 and writes row y of a work frame,
// over rows 1 .. h - 2, and a merge of the work frame back into the frame: kernel(y0, y1) draws
// rows y0 .. y1 - 1, merge(y0, y1) changes the frame's rows y0 .. y1 - 1 from themselves and the
// work frame's alone. Each band merges its rows in steps as soon as its kernel is done reading
// them, while they are in cache, all but its first and last row, which the bands beside it read;
// those and the frame's first and last rows are merged after the bands, in bands of their own (the
// rows were written on other threads: one thread alone waits on every one of their lines).
template <class K, class M>
void fx_band_rows_merged(int h, K&& kernel, M&& merge) {
    if (h < 3) {
        merge(0, h);
        return;
    }
    // per band, by its first row: its end row
    static thread_local int32_t band_end[RENDER_HEIGHT_MAX];
    int32_t* ends = band_end;
    fx_band_rows(h - 2, [&](int b0, int b1) {
        constexpr int STEP = 16;
        const int y0 = 1 + b0, y1 = 1 + b1;
        ends[y0] = y1;
        int done = y0 + 1;
        for (int y = y0; y < y1; y += STEP) {
            const int e = y + STEP < y1 ? y + STEP : y1;
            kernel(y, e);
            // rows up to e - 2 are read by no kernel row of this band still to come
            const int upto = e - 1 < y1 - 1 ? e - 1 : y1 - 1;
            if (upto > done) merge(done, upto);
            done = upto > done ? upto : done;
        }
    });
    // the rows left, in frame order; a merge changes its own rows alone, so any order gives the
    // same bytes
    static thread_local int32_t join_rows[2 * 255 + 2];  // a pass has at most 255 bands
    int32_t* joins = join_rows;
    int n = 0;
    joins[n++] = 0;
    for (int y = 1; y < h - 1; y = ends[y]) {
        joins[n++] = y;
        if (ends[y] - 1 > y) joins[n++] = ends[y] - 1;
    }
    joins[n++] = h - 1;
    band_rows(
        n, [&](int j0, int j1) {
            for (int j = j0; j < j1; j++) merge(joins[j], joins[j] + 1);
        },
        band_pool_bands());
}
