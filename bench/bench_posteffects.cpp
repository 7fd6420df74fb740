// The posteffect chain on a 1280 x 720 frame with every row idle (the cost every slot pays each
// frame), and the order sort alone; and banded frame copies beside them, the least a row that
// reads one frame and writes another takes at one thread and at four: within each band's rows,
// and across bands.
#include <cstring>

#include "base/band_pool.h"
#include "base/frame.h"
#include "bench/bench_util.h"
#include "posteffects/posteffects.h"

namespace {

PosteffectState bench_state() {
    ModuleCall call;
    memset(&call, 0, sizeof call);
    call.slot = POSTEFFECT_INSTANCES;  // the defaults only, no instance's stores
    posteffects_reset(&call);
    PosteffectState s = posteffect_working_state;
    posteffect_chain_layout(&s);
    return s;
}

void posteffect_chain_empty_bench(benchmark::State& state) {
    bench_render_size();
    PosteffectState s = bench_state();
    uint32_t* frame = bench_frame(0);
    for (auto _ : state) {
        ModuleCall call;
        memset(&call, 0, sizeof call);
        call.slot = 0;
        call.params = &s;
        call.frame = &frame;
        call.chain = -1;
        posteffects_entry(MODULE_MSG_FRAME, &call);
        benchmark::DoNotOptimize(call.result);
    }
    bench_set_x_memcpy(state);
}

void posteffect_chain_sort_bench(benchmark::State& state) {
    PosteffectState s = bench_state();
    for (auto _ : state) {
        // the worst case for the sort: the order reversed against the y values
        for (int i = 0; i < POSTEFFECT_COUNT; i++) s.order[i] = POSTEFFECT_COUNT - 1 - i;
        posteffect_order_sort(&s);
        benchmark::DoNotOptimize(s.order[0]);
    }
    bench_set_x_memcpy(state);
}

// Frame 1 into frame 0 in bands, as the posteffects' passes go: at four threads each band lands on
// whichever thread takes it, so a band's lines mostly sit in another processor's cache.
void posteffect_frame_copy_bench(benchmark::State& state) {
    bench_render_size();
    uint32_t* a = bench_frame(0);
    const uint32_t* b = bench_frame(1);
    for (auto _ : state) {
        frame_copy(a, b);
        benchmark::ClobberMemory();
    }
    bench_set_x_memcpy(state);
}

// The copy with each band reading rows another band wrote: frames 0 and 1 trade places every run,
// and row y is copied from row y + H / 2 (wrapping), so at four bands band k reads what band
// k + 2 wrote the run before. It is the least a pass takes that moves rows between bands, as the
// turns, zooms and warps do, against the same pass on one thread, where every row is its own.
void posteffect_frame_copy_across_bench(benchmark::State& state) {
    bench_render_size();
    uint32_t* frames[2] = {bench_frame(0), bench_frame(1)};
    const int h = BENCH_HEIGHT;
    const size_t w = BENCH_WIDTH;
    int run = 0;
    for (auto _ : state) {
        uint32_t* dst = frames[run & 1];
        const uint32_t* src = frames[(run + 1) & 1];
        run++;
        band_rows(h, [&](int y0, int y1) {
            for (int y = y0; y < y1; y++) memcpy(dst + y * w, src + (size_t)((y + h / 2) % h) * w, w * 4);
        });
        benchmark::ClobberMemory();
    }
    bench_set_x_memcpy(state);
}

const int registered = [] {
    bench_with_bands("posteffect/frame_copy", posteffect_frame_copy_bench);
    bench_with_bands("posteffect/frame_copy_across", posteffect_frame_copy_across_bench);
    bench_defaults(benchmark::RegisterBenchmark("posteffect/chain_empty", posteffect_chain_empty_bench));
    bench_defaults(benchmark::RegisterBenchmark("posteffect/chain_sort", posteffect_chain_sort_bench));
    return 0;
}();

}  // namespace
