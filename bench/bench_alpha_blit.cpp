// The alpha blit over a 1280 x 720 frame as the slicing sources draw it: slices one, two or three
// pixels wide and the frame high, side by side, at a level below 255 (the blend table's formula).
#include <vector>

#include "bench/bench_util.h"
#include "core/engine.h"
#include "gfx/gfxlib.h"
#include "gfx/picture.h"

namespace {

void alpha_slices(benchmark::State& state, int width) {
    bench_render_size();
    if (!coltab) gfxlib_init();
    coltab_build_formula();
    Picture pic = {};
    picture_create32(&pic, BENCH_WIDTH, BENCH_HEIGHT);
    const uint32_t* noise = bench_frame(0);
    uint32_t* px = (uint32_t*)pic.pixels;
    for (int i = 0; i < BENCH_WIDTH * BENCH_HEIGHT; i++) px[i] = noise[i];
    uint32_t* dst = bench_frame(1);
    for (auto _ : state) {
        for (int x = 0; x < BENCH_WIDTH; x += width)
            gfx_blit_alpha(dst, x, 0, width, BENCH_HEIGHT, &pic, x, 0, 1, 0, 200);
        benchmark::ClobberMemory();
    }
    bench_set_x_memcpy(state);
    picture_free(&pic);
}

const int registered = [] {
    bench_defaults(benchmark::RegisterBenchmark("gfx_blit_alpha/slices_1", [](benchmark::State& s) { alpha_slices(s, 1); }));
    bench_defaults(benchmark::RegisterBenchmark("gfx_blit_alpha/slices_2", [](benchmark::State& s) { alpha_slices(s, 2); }));
    bench_defaults(benchmark::RegisterBenchmark("gfx_blit_alpha/slices_3", [](benchmark::State& s) { alpha_slices(s, 3); }));
    bench_defaults(benchmark::RegisterBenchmark("gfx_blit_alpha/slices_16", [](benchmark::State& s) { alpha_slices(s, 16); }));
    return 0;
}();

}  // namespace
