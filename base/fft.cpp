/*
 * Holds one loaded track in a global and hands out the spectrum for the moment being shown. A load
 * drops the old track first and allocates after the count and the stamp order have passed their
 * checks. A pick then moves the shared index by binary search, and readers get a pointer into the
 * stored values, which a later load or free makes invalid.
 */
#include "base/fft.h"

#include <cstdlib>
#include <cstring>

#include "base/files.h"
#include "base/pack_format.h"
#include "base/util.h"

FftData fft_data;

static const float fft_silence[FFT_BINS] = {};

void fft_free() {
    free_mem(&fft_data.times);
    free_mem(&fft_data.values);
    fft_data.count = 0;
    fft_data.spectrum_index = 0;
}

int fft_load(const char* name) {
    fft_free();
    uint8_t* buffer = nullptr;
    int size = file_load(name, &buffer);
    int ok = size >= 4;
    int64_t count = ok ? (int32_t)pack_get_u32(buffer) : 0;
    // the count must fit the file: 4 bytes of stamp and 4096 of spectrum each
    ok = ok && count >= 1 && 4 + count * (4 + 4 * FFT_BINS) <= (int64_t)size;
    // Stamp i lies at 4 + 4 * i, so the second read is the stamp before it; equal neighbours pass.
    for (int64_t i = 1; ok && i < count; i++)
        if ((int32_t)pack_get_u32(buffer + 4 + 4 * i) < (int32_t)pack_get_u32(buffer + 4 * i)) ok = 0;
    if (ok) {
        alloc_mem(&fft_data.times, (size_t)count * 4);
        alloc_mem(&fft_data.values, (size_t)count * 4 * FFT_BINS);
        ok = fft_data.times && fft_data.values;
    }
    if (ok) {
        for (int64_t i = 0; i < count; i++) fft_data.times[i] = (int32_t)pack_get_u32(buffer + 4 + 4 * i);
        memcpy(fft_data.values, buffer + 4 + 4 * count, (size_t)count * 4 * FFT_BINS);
        fft_data.count = (int)count;
    }
    free_mem(&buffer);
    if (!ok) {
        fft_free();
        return -1;
    }
    return 0;
}

void fft_pick(int show_time) {
    if (fft_data.count <= 0) return;
    int lo = 0;
    int hi = fft_data.count - 1;
    // the first stamp at or after show_time; the stamps ascend
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        // With stamps 0, 20, 40 and time 25, lo goes from 0 to 2.
        if (fft_data.times[mid] >= show_time)
            hi = mid;
        else
            lo = mid + 1;
    }
    fft_data.spectrum_index = lo;
}

const float* fft_current_frame() {
    if (fft_data.count <= 0) return fft_silence;
    return fft_data.values + (size_t)fft_data.spectrum_index * FFT_BINS;
}
