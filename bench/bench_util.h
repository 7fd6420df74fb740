// Shared pieces of the benchmark program: render-size frames with fixed random content and the
// x_memcpy counter, which puts every timing next to one plain copy of a 1280x720 frame.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "mixer/module.h"

constexpr int BENCH_WIDTH = 1280;
constexpr int BENCH_HEIGHT = 720;
constexpr int BENCH_FRAMES = 4;

// Sets render_width x render_height to 1280 x 720 (the benchmarks' frame size).
void bench_render_size();
// Frame k of BENCH_FRAMES: 1280 x 721 pixels (the engine's spare row included), filled once
// with fixed pseudo-random bytes. Operations may overwrite them; the content stays random.
uint32_t* bench_frame(int k);

// Seconds for one memcpy of a 1280 x 720 frame: measured once at start (the fastest of several
// runs), in the same clock the benchmarks use by default (thread CPU time).
double bench_memcpy_seconds();
void bench_measure_memcpy();
// Hands the whole pages inside p .. p + bytes back to the system, zero: the next touch of each
// faults it in, as the first use of a store allocated at start-up does.
void bench_drop_pages(void* p, size_t bytes);
// Microsecond units and a "min" aggregate besides mean and median when the program runs with
// --benchmark_repetitions: the fastest repetition is the one least disturbed by other load.
benchmark::internal::Benchmark* bench_defaults(benchmark::internal::Benchmark* b);
// Registers name with body on the calling thread, and name + "/bands/4": the same body with the
// band pool on four threads. Both are timed in real time (the pool's threads do not count in the
// calling thread's CPU time, and the two rows are compared).
void bench_with_bands(const std::string& name, std::function<void(benchmark::State&)> body);
// A copy of a 1280 x 720 frame in row bands (0 = the pool's default count), as a pass that draws
// the frame in bands leaves its lines in the cores' caches.
void bench_copy_frame_banded(uint32_t* dst, const uint32_t* src, int bands = 0);
// Sets the counter "x_memcpy" = the benchmark's time per iteration / bench_memcpy_seconds().
// Call it once in the benchmark function, before or after the timing loop.
void bench_set_x_memcpy(benchmark::State& state);

// A module's parameter block as its RESET answers it.
template <typename Params>
Params bench_reset(ModuleDispatch dispatch) {
    ModuleCall call = {};
    dispatch(MODULE_MSG_RESET, &call);
    Params p = {};
    memcpy(&p, call.static_params, sizeof p);
    return p;
}

// The timing loop of a module's frames on slot 0 at show times 1000, 1040, ...: with tick, each
// frame after a tick of `elapsed`. Sets x_memcpy.
void bench_module_frames(benchmark::State& state, ModuleDispatch dispatch, void* params, bool tick, int elapsed = 0);
