// The spectrum track: one precomputed 1024-value spectrum of the music per time stamp.
#pragma once
#include <cstdint>

constexpr int FFT_BINS = 1024;
constexpr const char* FFT_TRACK_NAME = "fft_50.data";

struct FftData {
    int count;
    int32_t* times;   // count time stamps, ms of show time, ascending
    float* values;    // count x FFT_BINS
    int spectrum_index;
};
extern FftData fft_data;

// Loads the track (file: count, count stamps, count spectra; little-endian). 0, or -1 with the
// track left empty (the engine logs it); a count that does not fit the file is refused.
int fft_load(const char* name);
// Picks the spectrum of show_time: the first stamp at or after it, the last after the track's end.
void fft_pick(int show_time);
// The 1024 values of the current spectrum; zeros when no track is loaded.
const float* fft_current_frame();
void fft_free();
