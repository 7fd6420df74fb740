// VECTORIZE at its most points (1000) on a 1280 x 720 frame of random pixels: every triangle's
// corners differ, so every one is split into six, as with camera pictures.
#include <cstring>

#include "base/frame.h"
#include "bench/bench_util.h"
#include "posteffects/fx_vectorize.h"
#include "posteffects/posteffects.h"

namespace {

void vectorize_bench(benchmark::State& state, int type) {
    bench_render_size();
    if (!delaunay_init(1000, 0, 0, BENCH_WIDTH - 1, BENCH_HEIGHT - 1)) {
        state.SkipWithError("no triangulation store");
        return;
    }
    ModuleCall reset;
    memset(&reset, 0, sizeof reset);
    reset.slot = POSTEFFECT_INSTANCES;
    posteffects_reset(&reset);
    PosteffectState s = posteffect_working_state;
    s.vectorize = 1;
    s.vectorize_level = 1000;
    s.vectorize_type = (uint8_t)type;
    const uint32_t* source = bench_frame(1);
    uint32_t* frame = bench_frame(0);
    long long triangles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        memcpy(frame, source, frame_bytes());
        state.ResumeTiming();
        ModuleCall call;
        memset(&call, 0, sizeof call);
        call.slot = 0;
        call.params = &s;
        call.frame = &frame;
        fx_vectorize_apply(&call);
        benchmark::ClobberMemory();
    }
    // the pieces of the last frame, for the record
    triangles = vectorize_triangles(&delaunay_store.work[1], source, BENCH_WIDTH, 1000);
    state.counters["triangles"] = (double)triangles;
    bench_set_x_memcpy(state);
    delaunay_free();
}

// The pieces alone: the points' sort, the triangulation and the colour split, on one thread.
void triangles_bench(benchmark::State& state) {
    bench_render_size();
    if (!delaunay_init(1000, 0, 0, BENCH_WIDTH - 1, BENCH_HEIGHT - 1)) {
        state.SkipWithError("no triangulation store");
        return;
    }
    const uint32_t* source = bench_frame(1);
    long long triangles = 0;
    for (auto _ : state) {
        triangles = vectorize_triangles(&delaunay_store.work[0], source, BENCH_WIDTH, 1000);
        benchmark::DoNotOptimize(triangles);
    }
    state.counters["triangles"] = (double)triangles;
    bench_set_x_memcpy(state);
    delaunay_free();
}

const int registered = [] {
    bench_defaults(benchmark::RegisterBenchmark("posteffect/vectorize/triangles", triangles_bench))->UseRealTime();
    bench_with_bands("posteffect/vectorize",
                                                [](benchmark::State& st) { vectorize_bench(st, 1); });
    bench_with_bands("posteffect/vectorize_wire",
                                                [](benchmark::State& st) { vectorize_bench(st, 0); });
    return 0;
}();

}  // namespace
