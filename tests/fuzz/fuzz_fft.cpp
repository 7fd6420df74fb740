// libFuzzer target: the spectrum track loader (count, stamps, spectra), then picks across the
// track's times and beyond them.
#include <cstddef>
#include <cstdint>

#include "base/fft.h"
#include "base/log.h"
#include "fuzz_dat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    log_set_echo(0);
    fuzz_dat_enter();
    fuzz_dat_write("fft.data", data, size);
    if (fft_load("fft.data") == 0) {
        const int times[] = {-2147483647 - 1, -1, 0, 1, 20, 1000, 123456, 2147483647};
        for (int t : times) {
            fft_pick(t);
            const float* v = fft_current_frame();
            volatile float keep = v[0] + v[FFT_BINS - 1];
            (void)keep;
        }
        for (int i = 0; i < fft_data.count && i < 64; i++) fft_pick(fft_data.times[i]);
    }
    fft_free();
    log_reset();
    return 0;
}
