// rotozoom filling a 1280 x 720 frame from a 256 x 256 tile turned and zoomed: one texture layer
// (level 0: layer 2, 0.7 texels a pixel; level 255: layer 1, 1.17 texels a pixel, whose rows
// cross more of the texture), and both layers with the plain layer blend, and with the luma ramp,
// multiply and dif blends (/mode/N); one_layer/scalar with
// the scalar forms in place of the processor's wide ones; layer 1 alone at angles from the
// texture's columns (0) to its rows (64), near and far. Each beside /bands/4.
#include <cstring>
#include <string>

#include "bench/bench_util.h"
#include "core/engine.h"
#include "sources/media/rotozoom.h"

namespace {

struct RotozoomBench {
    Picture tile = {};
    RotozoomParams params = {};
    uint32_t* frame = nullptr;
    RotozoomBench(int alfa) {
        bench_render_size();
        picture_create32(&tile, 256, 256);
        memcpy(tile.pixels, bench_frame(2), 256 * 256 * 4);
        rotozoom_pictures.pictures[0] = &tile;
        rotozoom_pictures.count = 1;
        frame = bench_frame(0);
        work_frames[0] = bench_frame(1);
        ModuleCall call = {};
        rotozoom_dispatch(MODULE_MSG_RESET, &call);
        memcpy(&params, call.static_params, sizeof params);
        params.alfa = alfa;
        params.ans1 = 21;
        params.ans2 = 40;
        params.zms1 = 150;
        params.zms2 = 90;
    }
    ~RotozoomBench() {
        rotozoom_pictures.count = 0;
        work_frames[0] = nullptr;
        picture_free(&tile);
    }
    void frame_once() {
        ModuleCall call = {};
        call.params = &params;
        call.frame = &frame;
        rotozoom_dispatch(MODULE_MSG_FRAME, &call);
    }
};

void rotozoom_level_bench(benchmark::State& state, int alfa, int blend = 0) {
    RotozoomBench b(alfa);
    b.params.blend = blend;
    for (auto _ : state) {
        b.frame_once();
        benchmark::ClobberMemory();
    }
    bench_set_x_memcpy(state);
}

void rotozoom_one_layer_bench(benchmark::State& state) { rotozoom_level_bench(state, 0); }

// Layer 1 alone at an angle (in 256ths of a turn) and a zoom (in 128ths of a texel a pixel): the
// walk's direction in the texture decides how many pixels share a cache line of it.
void rotozoom_angle_bench(benchmark::State& state, int angle, int zoom) {
    RotozoomBench b(255);
    b.params.ans1 = angle;
    b.params.zms1 = zoom;
    for (auto _ : state) {
        b.frame_once();
        benchmark::ClobberMemory();
    }
    bench_set_x_memcpy(state);
}

void rotozoom_one_layer_scalar_bench(benchmark::State& state) {
    const int level = forms_level();
    forms_set_level(SIMD_SCALAR);
    rotozoom_one_layer_bench(state);
    forms_set_level(level);
}

const int registered = [] {
    bench_with_bands("rotozoom_frame/one_layer", rotozoom_one_layer_bench);
    bench_defaults(benchmark::RegisterBenchmark("rotozoom_frame/one_layer/scalar", rotozoom_one_layer_scalar_bench));
    bench_with_bands("rotozoom_frame/layer_1", [](benchmark::State& s) { rotozoom_level_bench(s, 255); });
    bench_with_bands("rotozoom_frame/two_layers_blended", [](benchmark::State& s) { rotozoom_level_bench(s, 128); });
    for (int blend : {1, 3, 6})
        bench_with_bands("rotozoom_frame/two_layers_blended/mode/" + std::to_string(blend), [blend](benchmark::State& s) {
            rotozoom_level_bench(s, 128, blend);
        });
    for (int zoom : {150, 512})
        for (int angle : {0, 4, 8, 12, 16, 32, 48, 64})
            bench_with_bands("rotozoom_frame/layer_1/zoom/" + std::to_string(zoom) + "/angle/" + std::to_string(angle),
                             [angle, zoom](benchmark::State& s) { rotozoom_angle_bench(s, angle, zoom); });
    return 0;
}();

}  // namespace
