// The block rows on a 1280 x 720 frame at typical levels, each beside one frame memcpy.
#include <cstring>

#include "base/frame.h"
#include "bench/bench_util.h"
#include "posteffects/fx_blocks.h"
#include "posteffects/posteffects.h"

namespace {

// Returns a copy of the working state that the reset has just filled, so a row's setup changes its
// own copy and leaves the module's global alone.
PosteffectState bench_state() {
    ModuleCall call;
    memset(&call, 0, sizeof call);
    call.slot = POSTEFFECT_INSTANCES;  // the defaults only
    posteffects_reset(&call);
    return posteffect_working_state;
}

template <class Setup>
void row_bench(benchmark::State& state, void (*apply)(ModuleCall*), Setup setup) {
    bench_render_size();
    PosteffectState s = bench_state();
    setup(s);
    // Declared outside the loop and passed by address: where a row leaves this pointer is where
    // the next iteration reads, so each call works on the previous one's output.
    uint32_t* frame = bench_frame(0);
    // The global buffer is lent for the run and put back after the loop, so later benchmarks find
    // their own.
    uint32_t* saved = work_frames[0];
    work_frames[0] = bench_frame(1);
    for (auto _ : state) {
        // Rebuilt every iteration so that nothing a row writes into the call carries over; the
        // state s does persist.
        ModuleCall call;
        memset(&call, 0, sizeof call);
        call.slot = 0;
        call.params = &s;
        call.frame = &frame;
        apply(&call);
        benchmark::DoNotOptimize(frame);
    }
    work_frames[0] = saved;
    bench_set_x_memcpy(state);
}

const int registered = [] {
    bench_with_bands("posteffect/MOSAIC", [](benchmark::State& st) {
        row_bench(st, fx_mosaic_apply, [](PosteffectState& s) { s.mosaic_size = 16; });
    });
    bench_with_bands("posteffect/MOSAIC_4", [](benchmark::State& st) {
        row_bench(st, fx_mosaic_apply, [](PosteffectState& s) { s.mosaic_size = 4; });
    });
    // Type 3 is not run; the null in names holds its place, so type 4 still reads names[4].
    for (int type : {0, 1, 2, 4, 5}) {
        static const char* names[] = {"posteffect/MOSAIC 8/16 type 0", "posteffect/MOSAIC 8/16 type 1",
                                      "posteffect/MOSAIC 8/16 type 2", nullptr,
                                      "posteffect/MOSAIC 8/16 type 4", "posteffect/MOSAIC 8/16 type 5"};
        // The type is captured by value because the benchmark runs after this loop has ended.
        bench_with_bands(names[type], [type](benchmark::State& st) {
            row_bench(st, fx_mosaic_8_16_apply, [type](PosteffectState& s) { s.mosaic_8_16_type = (uint8_t)type; });
        });
    }
    bench_with_bands("posteffect/RASTER type 3", [](benchmark::State& st) {
        row_bench(st, fx_raster_apply, [](PosteffectState& s) { s.raster_type = 3; });
    });
    bench_with_bands("posteffect/RASTER type 7", [](benchmark::State& st) {
        row_bench(st, fx_raster_apply, [](PosteffectState& s) { s.raster_type = 7; });
    });
    bench_with_bands("posteffect/COPPER left_right", [](benchmark::State& st) {
        row_bench(st, fx_copper_apply, [](PosteffectState& s) {
            s.copper_level = 128;
            s.copper_type = 5;
            s.copper_shade = 1;
        });
    });
    // The value is unused: initialising the constant is what runs the registrations, before main.
    return 0;
}();

}  // namespace
