// The spectrum overlays alone on a 1280 x 720 frame: overlay/fft_lines, eight branching paths of
// some 26000 short lines from the frame's middle at the show's top level, over a made-up
// spectrum that falls off with frequency as music's does.
#include <cmath>
#include <vector>

#include "bench/bench_util.h"
#include "base/fft.h"
#include "core/engine.h"
#include "mixer/overlays.h"

namespace {

void fft_lines(benchmark::State& state) {
    bench_render_size();
    static std::vector<float> values(FFT_BINS);
    static int32_t time = 0;
    for (int i = 0; i < FFT_BINS; i++) values[i] = (float)(0.02 * std::exp(-i / 120.0) * (1.2 + std::sin(i * 0.7)));
    const FftData saved = fft_data;
    fft_data.count = 1;
    fft_data.times = &time;
    fft_data.values = values.data();
    fft_data.spectrum_index = 0;
    uint32_t* frame = bench_frame(0);
    const int param = overlayfx_xy_param("640-360");
    for (auto _ : state) {
        overlayfx_fft_lines(frame, nullptr, 2047 * 90 / 100, param);
        benchmark::ClobberMemory();
    }
    fft_data = saved;
    bench_set_x_memcpy(state);
}

const int registered = [] {
    bench_with_bands("overlay/fft_lines", fft_lines);
    return 0;
}();

}  // namespace
