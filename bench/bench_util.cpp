#include "bench/bench_util.h"

#include <sys/mman.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "base/band_pool.h"
#include "base/frame.h"
#include "base/util.h"
#include "core/engine.h"

namespace {

// on cache lines, as the engine's frames are: a frame that starts mid-line splits every other
// wide load and store
uint32_t* frames[BENCH_FRAMES];
double memcpy_seconds = 0;

double thread_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

}  // namespace

void bench_render_size() {
    render_width = BENCH_WIDTH;
    render_height = BENCH_HEIGHT;
}

uint32_t* bench_frame(int k) {
    uint32_t*& f = frames[k];
    if (!f) {
        const size_t n = size_t(BENCH_WIDTH) * (BENCH_HEIGHT + 1);
        alloc_mem_lines(&f, n * 4);
        if (!f) std::abort();
        std::mt19937 rng(1000 + k);
        for (size_t i = 0; i < n; i++) f[i] = rng();
    }
    return f;
}

void bench_measure_memcpy() {
    const size_t bytes = size_t(BENCH_WIDTH) * BENCH_HEIGHT * 4;
    uint32_t* a = bench_frame(0);
    uint32_t* b = bench_frame(1);
    const int copies = 8;
    double best = 1e9;
    // the first rounds warm the pages and caches; the fastest of many short rounds is the
    // baseline, so a burst of other load on the machine does not set it
    for (int round = 0; round < 60; round++) {
        double t0 = thread_seconds();
        for (int i = 0; i < copies; i++) {
            std::memcpy(i & 1 ? a : b, i & 1 ? b : a, bytes);
            benchmark::ClobberMemory();
        }
        best = std::min(best, (thread_seconds() - t0) / copies);
    }
    memcpy_seconds = best;
}

double bench_memcpy_seconds() {
    if (memcpy_seconds <= 0) bench_measure_memcpy();
    return memcpy_seconds;
}

void bench_drop_pages(void* p, size_t bytes) {
    const uintptr_t page = 4096, begin = ((uintptr_t)p + page - 1) & ~(page - 1), end = ((uintptr_t)p + bytes) & ~(page - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

static double fastest(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

benchmark::internal::Benchmark* bench_defaults(benchmark::internal::Benchmark* b) {
    return b->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);
}

void bench_with_bands(const std::string& name, std::function<void(benchmark::State&)> body) {
    // both in real time: the thread CPU time of the one-thread row leaves out the waits for a
    // processor that the four-thread row's real time counts, and the loaded host made the two
    // look further apart than they are
    bench_defaults(benchmark::RegisterBenchmark(name.c_str(), body))->UseRealTime();
    bench_defaults(benchmark::RegisterBenchmark((name + "/bands/4").c_str(), [body](benchmark::State& state) {
        band_pool_start(4);
        body(state);
        band_pool_stop();
    }))->UseRealTime();
}

void bench_copy_frame_banded(uint32_t* dst, const uint32_t* src, int bands) {
    const size_t row = BENCH_WIDTH;
    band_rows(BENCH_HEIGHT, [&](int y0, int y1) { memcpy(dst + y0 * row, src + y0 * row, (y1 - y0) * row * 4); }, bands);
}

void bench_set_x_memcpy(benchmark::State& state) {
    // rate x iterations, inverted: time per iteration / baseline, in the benchmark's own clock
    state.counters["x_memcpy"] = benchmark::Counter(bench_memcpy_seconds(), benchmark::Counter::kIsIterationInvariantRate |
                                                                                benchmark::Counter::kInvert);
}

void bench_module_frames(benchmark::State& state, ModuleDispatch dispatch, void* params, bool tick, int elapsed) {
    uint32_t* frame = bench_frame(0);
    int t = 1000;
    for (auto _ : state) {
        show_time = t;
        t += 40;
        ModuleCall call = {};
        call.params = params;
        call.frame = &frame;
        call.slot = 0;
        call.elapsed = (uint8_t)elapsed;
        if (tick) dispatch(MODULE_MSG_TICK, &call);
        dispatch(MODULE_MSG_FRAME, &call);
        benchmark::ClobberMemory();
    }
    bench_set_x_memcpy(state);
}
