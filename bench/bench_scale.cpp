// The bilinear scalers filling a 1280 x 720 frame: from a frame of the same size (the rotated and
// picture sources) and from a half-size picture (video doubled to the frame).
#include <vector>

#include "bench/bench_util.h"
#include "core/engine.h"
#include "gfx/scale.h"

namespace {

void scale_from(benchmark::State& state, int sw, int sh) {
    bench_render_size();
    gfx_build_bilinear_weights();
    const uint32_t* src = bench_frame(0);
    uint32_t* dst = bench_frame(1);
    for (auto _ : state) {
        gfx_scale_bilinear(dst, BENCH_WIDTH, BENCH_HEIGHT, src, sw, sh, BENCH_WIDTH, 0);
        benchmark::ClobberMemory();
    }
    bench_set_x_memcpy(state);
}

void gfx_scale_bilinear_bench(benchmark::State& state) { scale_from(state, BENCH_WIDTH, BENCH_HEIGHT); }
void gfx_scale_bilinear_half_bench(benchmark::State& state) { scale_from(state, BENCH_WIDTH / 2, BENCH_HEIGHT / 2); }

// The output stretch of the show: the render-size frame to the 1440 x 900 display.
void gfx_scale_bilinear_output_bench(benchmark::State& state) {
    bench_render_size();
    gfx_build_bilinear_weights();
    static std::vector<uint32_t> display((size_t)1440 * 900);
    const uint32_t* src = bench_frame(0);
    for (auto _ : state) {
        gfx_scale_bilinear(display.data(), 1440, 900, src, BENCH_WIDTH, BENCH_HEIGHT, BENCH_WIDTH, 1440);
        benchmark::ClobberMemory();
    }
    bench_set_x_memcpy(state);
}

void resample_bilinear_bench(benchmark::State& state) {
    bench_render_size();
    gfx_build_bilinear_weights();
    const uint32_t* src = bench_frame(0);
    uint32_t* dst = bench_frame(1);
    for (auto _ : state) {
        resample_bilinear(dst, BENCH_WIDTH, BENCH_HEIGHT, src, BENCH_WIDTH, BENCH_HEIGHT, 0);
        benchmark::ClobberMemory();
    }
    bench_set_x_memcpy(state);
}

// The picture blur's reduction of a picture to nine tenths of its size.
void gfx_downscale_box_bench(benchmark::State& state) {
    bench_render_size();
    const uint32_t* src = bench_frame(0);
    uint32_t* dst = bench_frame(1);
    for (auto _ : state) {
        gfx_downscale_box(dst, BENCH_WIDTH * 9 / 10, BENCH_HEIGHT * 9 / 10, src, BENCH_WIDTH, BENCH_HEIGHT);
        benchmark::ClobberMemory();
    }
    bench_set_x_memcpy(state);
}

const int registered = [] {
    bench_defaults(benchmark::RegisterBenchmark("gfx_downscale_box", gfx_downscale_box_bench));
    bench_with_bands("gfx_scale_bilinear", gfx_scale_bilinear_bench);
    bench_with_bands("gfx_scale_bilinear/half_size_source", gfx_scale_bilinear_half_bench);
    bench_with_bands("gfx_scale_bilinear/output_1440x900", gfx_scale_bilinear_output_bench);
    bench_defaults(benchmark::RegisterBenchmark("resample_bilinear", resample_bilinear_bench));
    return 0;
}();

}  // namespace
