// The frame-store rows on a 1280 x 720 frame at typical levels, each beside one frame memcpy. The
// module is initialised once for the stores.
#include <cstring>

#include "base/frame.h"
#include "bench/bench_util.h"
#include "gfx/picture.h"
#include "mixer/faders.h"
#include "mixer/mixer_state.h"
#include "posteffects/fx_stores.h"
#include "posteffects/posteffects.h"

namespace {

PosteffectState stores_state() {
    static int loaded = [] {
        bench_render_size();
        ModuleCall call;
        memset(&call, 0, sizeof call);
        posteffects_entry(MODULE_MSG_LOAD, &call);
        return 1;
    }();
    (void)loaded;
    ModuleCall call;
    memset(&call, 0, sizeof call);
    call.slot = 0;
    posteffects_reset(&call);
    return posteffect_working_state;
}

// each, when given, runs on slot 0's stores before every apply, outside the timing.
template <class Setup>
void row_bench(benchmark::State& state, void (*apply)(ModuleCall*), Setup setup,
               void (*each)(PosteffectStores&) = nullptr) {
    bench_render_size();
    PosteffectState s = stores_state();
    setup(s);
    uint32_t* frame = bench_frame(0);
    uint32_t* saved = work_frames[0];
    work_frames[0] = bench_frame(1);
    uint32_t* const frame_home = frame;
    PosteffectStores kept = posteffect_stores[0];
    for (auto _ : state) {
        if (each) {
            state.PauseTiming();
            each(posteffect_stores[0]);
            state.ResumeTiming();
        }
        ModuleCall call;
        memset(&call, 0, sizeof call);
        call.slot = 0;
        call.params = &s;
        call.frame = &frame;
        apply(&call);
        s.fader_snap = 1;
        benchmark::DoNotOptimize(frame);
    }
    // the exchanges hand buffers between frame, work frame and stores: give each its own back
    frame = frame_home;
    work_frames[0] = saved;
    posteffect_stores[0] = kept;
    bench_set_x_memcpy(state);
}

const int registered = [] {
    bench_with_bands("posteffect/SCREENSHOT", [](benchmark::State& st) {
        row_bench(st, fx_screenshot_apply, [](PosteffectState&) {});
    });
    bench_with_bands("posteffect/MERGE IN", [](benchmark::State& st) {
        row_bench(st, fx_merge_in_apply, [](PosteffectState&) {});
    });
    bench_with_bands("posteffect/MERGE SWAP", [](benchmark::State& st) {
        row_bench(st, fx_merge_swap_apply, [](PosteffectState&) {});
    });
    bench_with_bands("posteffect/FEEDBACK IN", [](benchmark::State& st) {
        row_bench(st, fx_feedback_in_apply, [](PosteffectState&) {});
    });
    bench_with_bands("posteffect/FEEDBACK OUT cross up", [](benchmark::State& st) {
        row_bench(st, fx_feedback_out_apply, [](PosteffectState& s) { s.feedback_level = 128; });
    });
    bench_with_bands("posteffect/FEEDBACK OUT cross down", [](benchmark::State& st) {
        row_bench(st, fx_feedback_out_apply, [](PosteffectState& s) {
            s.feedback_level = 128;
            s.feedback_level_dir = 1;
        });
    });
    bench_with_bands("posteffect/MERGE OUT addsatur up", [](benchmark::State& st) {
        row_bench(st, fx_merge_out_apply, [](PosteffectState& s) {
            s.merge_level = 100;
            s.merge_fader = 5;
        });
    });
    bench_with_bands("posteffect/GAPPER", [](benchmark::State& st) {
        row_bench(st, fx_gapper_apply, [](PosteffectState& s) {
            s.gapper = 1;
            s.gapper_xfd = 0;
            s.gapper_started = 1;
        });
    });
    bench_with_bands("posteffect/GAPPER xfd", [](benchmark::State& st) {
        row_bench(st, fx_gapper_apply, [](PosteffectState& s) {
            s.gapper = 1;
            s.gapper_started = 1;
        });
    });
    bench_with_bands("posteffect/DIFFERENCE", [](benchmark::State& st) {
        row_bench(st, fx_difference_apply, [](PosteffectState& s) { s.difference = 1; });
    });
    // the previous frame's store in pages never touched, as its first frame finds the store that
    // start-up allocated when nothing wrote it there
    bench_with_bands("posteffect/DIFFERENCE/fresh_store", [](benchmark::State& st) {
        row_bench(st, fx_difference_apply, [](PosteffectState& s) { s.difference = 1; },
                  [](PosteffectStores& st) { bench_drop_pages(st.screenshot, frame_bytes()); });
    });
    bench_with_bands("posteffect/FADER SNAP", [](benchmark::State& st) {
        // one map of the render size to capture into
        if (fader_map_count() == 0) {
            Picture map = {};
            picture_create8(&map, BENCH_WIDTH, BENCH_HEIGHT);
            fader_map_add('A', &map, "bench");
        }
        mixer.fader_map = 0;
        row_bench(st, fx_fader_snap_apply, [](PosteffectState& s) { s.fader_snap = 1; });
    });
    return 0;
}();

}  // namespace
