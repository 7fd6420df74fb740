// The scene fades that blit the snapshot piece by piece, alone on a 1280 x 720 frame halfway
// through a fade of the show's length: scene_fade/stripe_shift/{hor,ver} (80 stripes of 16
// columns, or 45 of 16 rows, each at its own offset) and scene_fade/block_move (1200 blocks
// moved apart, with their edges), with the formula's blend table, as the shipped one is.
#include <cstring>

#include "bench/bench_util.h"
#include "base/util.h"
#include "core/engine.h"
#include "gfx/gfxlib.h"
#include "mixer/scene_fades.h"

namespace {

constexpr int DURATION = 1935;

void fade(benchmark::State& state, int index, int param) {
    bench_render_size();
    if (!coltab) {
        alloc_mem(&coltab, (size_t)COLTAB_ROWS * 256);
        coltab_build_formula();
    }
    const SceneFadeEffect& fx = scene_fades[index];
    uint32_t *out = bench_frame(0), *from = bench_frame(1), *live = bench_frame(2);
    if (fx.init) fx.init(from);
    show_time = 100000;
    int elapsed = DURATION / 2;
    for (auto _ : state) {
        fx.frame(out, from, live, elapsed, DURATION, param);
        elapsed = elapsed == DURATION / 2 ? DURATION / 2 + 40 : DURATION / 2;
        benchmark::ClobberMemory();
    }
    bench_set_x_memcpy(state);
}

int find(const char* name) {
    for (int i = 0; scene_fades[i].name; i++)
        if (!strcmp(scene_fades[i].name, name)) return i;
    return 0;
}

const int registered = [] {
    bench_with_bands("scene_fade/stripe_shift/hor", [](benchmark::State& s) { fade(s, find("stripe_shift"), 0); });
    bench_with_bands("scene_fade/stripe_shift/ver", [](benchmark::State& s) { fade(s, find("stripe_shift"), 1); });
    bench_with_bands("scene_fade/block_move", [](benchmark::State& s) { fade(s, find("block_move"), 40); });
    return 0;
}();

}  // namespace
