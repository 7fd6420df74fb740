// The frame geometry rows on a 1280 x 720 frame, each at a typical setting, through their applies.
#include <cstring>
#include <functional>
#include <vector>

#include "base/frame.h"
#include "base/util.h"
#include "bench/bench_util.h"
#include "gfx/gfxlib.h"
#include "posteffects/fx_geometry.h"
#include "posteffects/posteffects.h"

namespace {

PosteffectState geometry_state() {
    ModuleCall call;
    memset(&call, 0, sizeof call);
    call.slot = POSTEFFECT_INSTANCES;  // the defaults only
    posteffects_reset(&call);
    return posteffect_working_state;
}

// Slot 0's work frames and zoom map point at benchmark frames; the apply runs on frame 0.
// `each` runs before every apply (a row that moves its own state).
void geometry_bench(benchmark::State& state, PosteffectApply apply, const std::function<void(PosteffectState&)>& set,
                    const std::function<void(PosteffectState&)>& each) {
    bench_render_size();
    if (!coltab) {
        alloc_mem(&coltab, (size_t)COLTAB_ROWS * 256);
        coltab_build_formula();
    }
    static std::vector<uint32_t> zoom_map(frame_pixels());
    uint32_t* saved_work = work_frames[0];
    uint32_t* saved_work2 = work_frames2[0];
    uint32_t* saved_map = posteffect_stores[0].zoom_map;
    work_frames[0] = bench_frame(1);
    work_frames2[0] = bench_frame(2);
    posteffect_stores[0].zoom_map = zoom_map.data();
    PosteffectState s = geometry_state();
    set(s);
    uint32_t* frame = bench_frame(0);
    for (auto _ : state) {
        if (each) each(s);
        ModuleCall call;
        memset(&call, 0, sizeof call);
        call.slot = 0;
        call.params = &s;
        call.frame = &frame;
        call.chain = -1;
        apply(&call);
        benchmark::DoNotOptimize(frame);
        benchmark::ClobberMemory();
    }
    bench_set_x_memcpy(state);
    work_frames[0] = saved_work;
    work_frames2[0] = saved_work2;
    posteffect_stores[0].zoom_map = saved_map;
}

// The zoom map of a new size, as the frame that changes the size builds it; fresh, into pages
// never touched, as the row's first frame finds the map that start-up allocated.
void zoom_build_bench(benchmark::State& state, bool fresh) {
    bench_render_size();
    static std::vector<uint32_t> zoom_map(frame_pixels());
    uint32_t* saved_map = posteffect_stores[0].zoom_map;
    posteffect_stores[0].zoom_map = zoom_map.data();
    int size = 0;
    for (auto _ : state) {
        if (fresh) {
            state.PauseTiming();
            bench_drop_pages(zoom_map.data(), zoom_map.size() * 4);
            state.ResumeTiming();
        }
        size = size % 300 + 1;
        fx_zoom_build_map(0, size);
        benchmark::ClobberMemory();
    }
    bench_set_x_memcpy(state);
    posteffect_stores[0].zoom_map = saved_map;
}

void reg(const char* name, PosteffectApply apply, std::function<void(PosteffectState&)> set,
         std::function<void(PosteffectState&)> each = nullptr) {
    bench_with_bands(
        name, [apply, set, each](benchmark::State& state) { geometry_bench(state, apply, set, each); });
}

const int registered = [] {
    reg("posteffect/rotate_90", fx_rotate_90_apply, [](PosteffectState& s) { s.rotate_90 = 1; });
    reg("posteffect/rotate_90_ccw", fx_rotate_90_apply, [](PosteffectState& s) { s.rotate_90 = s.rotate_90_dir = 1; });
    reg("posteffect/flip", fx_flip_apply, [](PosteffectState& s) { s.flip_hor = 1; });
    reg("posteffect/flip_ver", fx_flip_apply, [](PosteffectState& s) { s.flip_ver = 1; });
    reg("posteffect/flip_both", fx_flip_apply, [](PosteffectState& s) { s.flip_hor = s.flip_ver = 1; });
    reg("posteffect/flip_fading", fx_flip_apply, [](PosteffectState& s) {
        s.flip_hor = 1;
        s.fade_dir[3] = 2;
        s.fade_position = 100;
    });
    reg("posteffect/mirror", fx_mirror_apply, [](PosteffectState& s) { s.mirror_hor = 1; });
    reg("posteffect/mirror_both", fx_mirror_apply, [](PosteffectState& s) { s.mirror_hor = s.mirror_ver = 1; });
    reg("posteffect/mirror_smooth", fx_mirror_smooth_apply, [](PosteffectState& s) { s.mirror_hor_cross = 1; });
    reg("posteffect/zoom2x", fx_zoom2x_apply, [](PosteffectState& s) { s.zoom2x = s.zoom2x_target = 1, s.zoom2x_step = 8; });
    // half way through the ease: the step is put back before every run
    reg("posteffect/zoom2x_easing", fx_zoom2x_apply, [](PosteffectState& s) { s.zoom2x = s.zoom2x_target = 1; },
        [](PosteffectState& s) { s.zoom2x_step = 3; });
    reg("posteffect/zoom", fx_zoom_apply, [](PosteffectState& s) { s.zoom_size = 100; });
    bench_with_bands("posteffect/zoom/build_map", [](benchmark::State& st) { zoom_build_bench(st, false); });
    bench_with_bands("posteffect/zoom/build_map_fresh", [](benchmark::State& st) { zoom_build_bench(st, true); });
    reg("posteffect/tile", fx_tile_apply, [](PosteffectState& s) { s.tile = 1, s.tile_size = 64; });
    reg("posteffect/shift", fx_shift_apply, [](PosteffectState& s) { s.pos_x = 300, s.pos_y = 200; });
    return 0;
}();

}  // namespace
