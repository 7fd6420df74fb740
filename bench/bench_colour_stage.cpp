// The colour stage filling the output frame from a 1280 x 720 working frame: with the mixer's
// reset values (tables that are the identity, a copy of the colour) and with colourising,
// brightness and contrast set (three tables looked up). .../bands/N runs the same with the band
// pool at N threads, timed by the wall clock.
#include <string>

#include "base/band_pool.h"
#include "bench/bench_util.h"
#include "core/engine.h"
#include "mixer/mixer.h"
#include "mixer/mixer_frame.h"
#include "mixer/mixer_state.h"

namespace {

void colour_stage(benchmark::State& state, bool identity) {
    bench_render_size();
    uint32_t* saved_main = main_screen;
    uint32_t* saved_output = output_frame;
    main_screen = bench_frame(0);
    output_frame = bench_frame(1);
    mixer_reset();
    if (!identity) {
        mixer.colorize = 90;
        mixer.colorize_color = 40;
        mixer.brightness = 100;
        mixer.contrast = 20;
    }
    for (auto _ : state) {
        mixer_apply_colour();
        benchmark::ClobberMemory();
    }
    mixer_reset();
    main_screen = saved_main;
    output_frame = saved_output;
    bench_set_x_memcpy(state);
}

const int registered = [] {
    bench_defaults(benchmark::RegisterBenchmark("mixer_apply_colour/identity",
                                                [](benchmark::State& s) { colour_stage(s, true); }));
    bench_defaults(benchmark::RegisterBenchmark("mixer_apply_colour/tables",
                                                [](benchmark::State& s) { colour_stage(s, false); }));
    for (bool identity : {true, false})
        for (int threads : {1, 4}) {
            const std::string title =
                std::string("mixer_apply_colour/") + (identity ? "identity" : "tables") + "/bands/" + std::to_string(threads);
            bench_defaults(benchmark::RegisterBenchmark(title.c_str(), [identity, threads](benchmark::State& s) {
                band_pool_start(threads);
                colour_stage(s, identity);
                band_pool_stop();
            }))->UseRealTime();
        }
    return 0;
}();

}  // namespace
