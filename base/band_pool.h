// The band pool: one persistent set of threads that runs a whole-frame pass over horizontal bands
// and returns when every band is done. Passes whose rows are independent give the same bytes in
// any number of bands; one band on the calling thread is the serial form.
//
// Up to four passes run at once (the engine thread's and the render workers'), the pool's threads
// taking bands of any of them; a caller whose own bands are all taken takes bands of the others
// while it waits. A pass asked for while four run, or inside a band, runs serially on its own
// thread.
// Nothing is allocated and nothing sleeps per pass: a thread out of bands watches the atomics a
// while, yielding its processor to any other thread that wants it, before it waits on them.
#pragma once

#include <cstdint>

// kernel(context, first_row, end_row) draws rows first_row .. end_row - 1.
using BandKernel = void (*)(void* context, int first_row, int end_row);

// threads counts the calling thread; 0 takes the processors this process may run on. 1 (or a
// pool never started) runs every pass serially. A second start first stops the running pool.
void band_pool_start(int threads);
void band_pool_stop();
int band_pool_threads();
// Bands a pass is cut into when it does not say: 0 = one per thread (the default).
void band_pool_set_bands(int bands);
int band_pool_bands();
// Whether a pass in the default bands runs on several threads.
inline bool band_pool_parallel() { return band_pool_threads() > 1 && band_pool_bands() > 1; }
// Processors this process may run on (its affinity mask, so a taskset is respected).
int band_pool_processors();

// rows cut into bands (0 = band_pool_bands()) of rows * b / bands .. rows * (b + 1) / bands;
// at most 255 bands, never more than rows.
void band_pool_run(int rows, int bands, BandKernel kernel, void* context);

// Parts of rows 0 .. rows - 1 for a pass whose work lies mostly in rows busy_top .. busy_end - 1:
// those rows in two parts a thread, taken as threads come free, so work in one part of the frame
// still spreads over them; with rest, the rows above and below in one part a thread after them.
// Fills part (BAND_PARTS_MAX entries) and returns how many.
struct BandPart {
    int y0, y1;
};
constexpr int BAND_PARTS_MAX = 255;
int band_parts(int rows, int64_t busy_top, int64_t busy_end, bool rest, BandPart* part);

// The same with a callable f(first_row, end_row).
template <class F>
void band_rows(int rows, F&& f, int bands = 0) {
    band_pool_run(
        rows, bands, [](void* c, int y0, int y1) { (*static_cast<F*>(c))(y0, y1); },
        const_cast<void*>(static_cast<const void*>(&f)));
}

// f(first_row, end_row) of each of parts parts (at most BAND_PARTS_MAX), each a band of the pass:
// taken as threads come free, each thread first from its own share, as any pass's bands.
template <class F>
void band_rows_parts(const BandPart* part, int parts, F&& f) {
    band_rows(
        parts, [&](int p0, int p1) {
            for (int p = p0; p < p1; p++) f(part[p].y0, part[p].y1);
        },
        parts);
}

// f(first_row, end_row) of every part band_parts cuts.
template <class F>
void band_rows_around(int rows, int64_t busy_top, int64_t busy_end, bool rest, F&& f) {
    BandPart part[BAND_PARTS_MAX];
    band_rows_parts(part, band_parts(rows, busy_top, busy_end, rest, part), f);
}

// Bands for a pass over units: per_thread bands a thread, but none of fewer than min_units
// units, and at least one.
inline int band_count(int units, int min_units, int per_thread = 1) {
    int bands = band_pool_bands() * per_thread;
    const int most = units / (min_units > 1 ? min_units : 1);
    if (bands > most) bands = most;
    return bands < 1 ? 1 : bands;
}

// count items cut into bands at multiples of align (for passes over a run of pixels that work
// several at a time); f(first, end). Runs of fewer than min_per_band items a band use fewer bands.
template <class F>
void band_span(int count, int align, int min_per_band, F&& f, int per_thread = 1) {
    if (count <= 0) return;
    const int units = (count + align - 1) / align;
    const int bands = band_count(count, min_per_band, per_thread);
    band_rows(
        units,
        [&](int u0, int u1) {
            const int end = u1 * align < count ? u1 * align : count;
            f(u0 * align, end);
        },
        bands);
}
