// The mixer's master blurs alone on a 1280 x 720 frame: blur/horizontal/N and blur/vertical/N for
// windows of N pixels (blur/vertical_chained/N between a banded writer and reader), the other
// types at the show's levels (the feedback blurs with the formula's blend table, as the shipped one
// is), and the time distortion's interpolating form (tdistort/NORM) over 17 history frames with a
// radial age map, as the fader maps are.
#include <atomic>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "base/band_pool.h"
#include "bench/bench_util.h"
#include "core/engine.h"
#include "gfx/gfxlib.h"
#include "base/util.h"
#include "mixer/blur.h"
#include "mixer/mixer_state.h"

namespace {

void box_blur(benchmark::State& state, void (*blur)(int), int level) {
    bench_render_size();
    if (!coltab) {
        alloc_mem(&coltab, (size_t)COLTAB_ROWS * 256);
        coltab_build_formula();
    }
    uint32_t* saved_main = main_screen;
    uint32_t* saved_prev = mixer.blur_prev_frame;
    main_screen = bench_frame(0);
    mixer.blur_prev_frame = bench_frame(1);
    for (auto _ : state) {
        blur(level);
        benchmark::ClobberMemory();
    }
    main_screen = saved_main;
    mixer.blur_prev_frame = saved_prev;
    bench_set_x_memcpy(state);
}

// The vertical blur between a pass that writes its source in bands and one that reads its result
// in bands, as the mixer's passes do: which lines sit in which cores' caches sets the blur's time.
void box_blur_chained(benchmark::State& state, int level) {
    bench_render_size();
    uint32_t* saved_main = main_screen;
    uint32_t* saved_prev = mixer.blur_prev_frame;
    main_screen = bench_frame(0);
    mixer.blur_prev_frame = bench_frame(1);
    const uint32_t* picture = bench_frame(2);
    const size_t row = BENCH_WIDTH;
    std::atomic<uint64_t> total{0};
    for (auto _ : state) {
        bench_copy_frame_banded(main_screen, picture);
        blur_vertical(level);
        band_rows(BENCH_HEIGHT, [&](int y0, int y1) {
            uint64_t sum = 0;
            for (size_t i = y0 * row; i < y1 * row; i += 16) sum += main_screen[i];
            total.fetch_add(sum, std::memory_order_relaxed);
        });
        benchmark::DoNotOptimize(total);
    }
    main_screen = saved_main;
    mixer.blur_prev_frame = saved_prev;
    bench_set_x_memcpy(state);
}

void tdistort_norm(benchmark::State& state) {
    bench_render_size();
    static std::vector<uint32_t> history[TIME_DISTORT_HISTORY];
    static std::vector<uint8_t> map;
    const size_t n = size_t(BENCH_WIDTH) * (BENCH_HEIGHT + 1);
    std::mt19937 rng(3);
    for (auto& h : history)
        if (h.empty()) {
            h.resize(n);
            for (uint32_t& p : h) p = rng();
        }
    if (map.empty()) {
        map.resize(n);
        for (int y = 0; y < BENCH_HEIGHT; y++)
            for (int x = 0; x < BENCH_WIDTH; x++) {
                const double dx = x - BENCH_WIDTH / 2.0, dy = y - BENCH_HEIGHT / 2.0;
                map[size_t(y) * BENCH_WIDTH + x] = uint8_t(255 - std::lround(std::sqrt(dx * dx + dy * dy) * 255 / 735));
            }
    }
    uint32_t* saved[TIME_DISTORT_HISTORY];
    for (int k = 0; k < TIME_DISTORT_HISTORY; k++) saved[k] = mixer.time_distort_history[k], mixer.time_distort_history[k] = history[k].data();
    uint8_t* saved_map = mixer.time_distort_map_bytes;
    const int saved_type = mixer.time_distort_type;
    mixer.time_distort_map_bytes = map.data();
    mixer.time_distort_type = TDISTORT_NORM;
    // the age map counts as built for this level, so only the per-pixel pass is timed
    tdistort.cache_level = 64;
    tdistort.cache_map = mixer.time_distort_map;
    tdistort.position = 5;
    uint32_t* frame = bench_frame(2);
    for (auto _ : state) {
        tdistort_apply(64, frame);
        benchmark::ClobberMemory();
    }
    for (int k = 0; k < TIME_DISTORT_HISTORY; k++) mixer.time_distort_history[k] = saved[k];
    mixer.time_distort_map_bytes = saved_map;
    mixer.time_distort_type = saved_type;
    tdistort_cache_clear();
    bench_set_x_memcpy(state);
}

const int registered = [] {
    for (int level : {1, 16, 64, 127}) {
        const std::string h = "blur/horizontal/" + std::to_string(level), v = "blur/vertical/" + std::to_string(level);
        bench_with_bands(h.c_str(), [level](benchmark::State& s) { box_blur(s, blur_horizontal, level); });
        bench_with_bands(v.c_str(), [level](benchmark::State& s) { box_blur(s, blur_vertical, level); });
    }
    for (int level : {16, 30, 127}) {
        const std::string name = "blur/vertical_chained/" + std::to_string(level);
        bench_with_bands(name.c_str(), [level](benchmark::State& s) { box_blur_chained(s, level); });
    }
    const struct {
        const char* name;
        void (*blur)(int);
        int level;
    } others[] = {{"blur/luma/50", blur_luma, 50}, {"blur/lumasatur/40", blur_lumasatur, 40},
                  {"blur/motion/40", blur_motion, 40}, {"blur/gausian/30", blur_gausian, 30}};
    for (const auto& o : others) bench_with_bands(o.name, [o](benchmark::State& s) { box_blur(s, o.blur, o.level); });
    bench_with_bands("tdistort/NORM", tdistort_norm);
    return 0;
}();

}  // namespace
