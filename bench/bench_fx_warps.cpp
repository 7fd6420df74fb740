// The warp and textured-quad rows, one apply a run, at a typical level on a 1280 x 720 frame of
// noise: LENS/TWIRL, OFFSET, 3D SPHERE, STRETCH, 3D PLANE, KALEIDO and the sphere remap.
#include <cmath>
#include <cstring>
#include <vector>

#include "base/frame.h"
#include "bench/bench_util.h"
#include "mixer/input_state.h"
#include "posteffects/fx_quads.h"
#include "posteffects/fx_warps.h"
#include "posteffects/posteffects.h"

namespace {

// The module set up once at the bench size, with one offset pair: a ramp with a ripple on it.
void bench_posteffects_ready() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    bench_render_size();
    work_frames[0] = bench_frame(1);
    work_frames2[0] = bench_frame(2);
    ModuleCall call;
    memset(&call, 0, sizeof call);
    posteffects_entry(MODULE_MSG_LOAD, &call);
    std::vector<uint8_t> xm((size_t)BENCH_WIDTH * BENCH_HEIGHT), ym(xm.size());
    for (int y = 0; y < BENCH_HEIGHT; y++)
        for (int x = 0; x < BENCH_WIDTH; x++) {
            double ripple = 12 * std::sin(y * 0.05) * std::cos(x * 0.03);
            xm[(size_t)y * BENCH_WIDTH + x] = (uint8_t)std::fmax(0, std::fmin(255, x * 255.0 / 1279 + ripple));
            ym[(size_t)y * BENCH_WIDTH + x] = (uint8_t)std::fmax(0, std::fmin(255, y * 255.0 / 719 - ripple));
        }
    alloc_mem(&offset_maps[0].table, frame_bytes());
    posteffect_offset_pair_build(&offset_maps[0], xm.data(), ym.data(), BENCH_WIDTH, BENCH_HEIGHT);
    offset_map_count = 1;
    input_state.mouse_x = 640;
    input_state.mouse_y = 360;
}

PosteffectState bench_defaults_state() {
    ModuleCall call;
    memset(&call, 0, sizeof call);
    call.slot = POSTEFFECT_INSTANCES;
    posteffects_reset(&call);
    return posteffect_working_state;
}

using Edit = void (*)(PosteffectState&);

void run_row(benchmark::State& state, PosteffectApply apply, Edit edit) {
    bench_posteffects_ready();
    // an odd number of runs before leaves the work frame on the frame itself: the rows would then
    // read their texture from the frame they draw
    work_frames[0] = bench_frame(1);
    PosteffectState s = bench_defaults_state();
    edit(s);
    uint32_t* frame = bench_frame(0);
    ModuleCall call;
    memset(&call, 0, sizeof call);
    call.params = &s;
    call.frame = &frame;
    call.chain = -1;
    apply(&call);  // builds whatever the level needs, outside the timing
    for (auto _ : state) {
        apply(&call);
        benchmark::ClobberMemory();
    }
    bench_set_x_memcpy(state);
}

void lens_bench(benchmark::State& st) {
    run_row(st, fx_lens_twirl_apply, [](PosteffectState& s) { s.lens_twirl = 1; });
}
void twirl_bench(benchmark::State& st) {
    run_row(st, fx_lens_twirl_apply, [](PosteffectState& s) { s.lens_twirl = 1, s.lens_twirl_kind = 1; });
}
void offset_bench(benchmark::State& st) {
    run_row(st, fx_offset_apply, [](PosteffectState& s) { s.offset = 1, s.offset_level = 160; });
}
// The offset map of a new level, with the 17-sample mean, as the frame that changes the level builds it.
void offset_build_bench(benchmark::State& state) {
    bench_posteffects_ready();
    uint32_t* store = bench_frame(3);
    int level = 0;
    for (auto _ : state) {
        level = level % 254 + 1;
        fx_offset_build_map(0, store, level, 1);
        benchmark::ClobberMemory();
    }
    bench_set_x_memcpy(state);
}
// The lens or twirl map of a new level, as the frame that moves the level builds it.
void map_build_bench(benchmark::State& state, void (*build)(int32_t*, int, int, float), float (*strength)(int)) {
    static std::vector<int32_t> map((size_t)POSTEFFECT_LENS_SIZE * POSTEFFECT_LENS_SIZE);
    int level = 0;
    for (auto _ : state) {
        level = level % 255 + 1;
        build(map.data(), POSTEFFECT_LENS_SIZE, POSTEFFECT_LENS_SIZE, strength(level));
        benchmark::ClobberMemory();
    }
    bench_set_x_memcpy(state);
}
void lens_build_bench(benchmark::State& st) {
    map_build_bench(st, fx_lens_build_map, [](int level) { return (float)level * (1.0f / 255.0f); });
}
void twirl_build_bench(benchmark::State& st) {
    map_build_bench(st, fx_twirl_build_map, [](int level) { return 1.0f - (float)level * 0.0078125f; });
}
void offset_full_bench(benchmark::State& st) {
    run_row(st, fx_offset_apply, [](PosteffectState& s) { s.offset = 1, s.offset_level = 255; });
}
void sphere_bench(benchmark::State& st) {
    run_row(st, fx_3dsphere_apply, [](PosteffectState& s) { s.sphere3d = 1, s.sphere3d_size = 128; });
}
void stretch_bench(benchmark::State& st) {
    run_row(st, fx_stretch_apply, [](PosteffectState& s) { s.stretch = 1, s.stretch_level = 160; });
}
void plane_bench(benchmark::State& st) {
    run_row(st, fx_3dplane_apply, [](PosteffectState& s) {
        s.plane3d = 1, s.plane3d_angle_x = 300, s.plane3d_angle_y = 230, s.plane3d_angle_z = 270;
    });
}
void kaleido_v1_bench(benchmark::State& st) {
    run_row(st, fx_kaleido_apply, [](PosteffectState& s) { s.kaleido = 1, s.kaleido_rot = 5; });
}
void kaleido_v2_bench(benchmark::State& st) {
    run_row(st, fx_kaleido_apply, [](PosteffectState& s) { s.kaleido = 1, s.kaleido_rot = 5, s.kaleido_type = 1; });
}
// A size that changes every frame, as a generator drives it: the cells' runs are laid out anew
// each time.
void kaleido_v1_moving_bench(benchmark::State& state) {
    bench_posteffects_ready();
    work_frames[0] = bench_frame(1);
    PosteffectState s = bench_defaults_state();
    s.kaleido = 1, s.kaleido_rot = 5;
    uint32_t* frame = bench_frame(0);
    ModuleCall call;
    memset(&call, 0, sizeof call);
    call.params = &s;
    call.frame = &frame;
    call.chain = -1;
    fx_kaleido_apply(&call);
    for (auto _ : state) {
        s.kaleido_size = s.kaleido_size == 256 ? 258 : 256;
        fx_kaleido_apply(&call);
        benchmark::ClobberMemory();
    }
    bench_set_x_memcpy(state);
}
void sphere_remap_bench(benchmark::State& st) {
    run_row(st, posteffects_sphere_remap, [](PosteffectState& s) { s.sphere_remap = 1; });
}

const int registered = [] {
    bench_with_bands("posteffect/LENS", lens_bench);
    bench_with_bands("posteffect/TWIRL", twirl_bench);
    bench_with_bands("posteffect/OFFSET", offset_bench);
    bench_with_bands("posteffect/OFFSET_255", offset_full_bench);
    bench_with_bands("posteffect/LENS/build_map", lens_build_bench);
    bench_with_bands("posteffect/TWIRL/build_map", twirl_build_bench);
    bench_with_bands("posteffect/OFFSET/build_map", offset_build_bench);
    bench_with_bands("posteffect/3D_SPHERE", sphere_bench);
    bench_with_bands("posteffect/STRETCH", stretch_bench);
    bench_with_bands("posteffect/3D_PLANE", plane_bench);
    bench_with_bands("posteffect/KALEIDO_v1", kaleido_v1_bench);
    bench_with_bands("posteffect/KALEIDO_v2", kaleido_v2_bench);
    bench_with_bands("posteffect/KALEIDO_v1_moving", kaleido_v1_moving_bench);
    bench_with_bands("posteffect/SPHERE_REMAP", sphere_remap_bench);
    return 0;
}();

}  // namespace
