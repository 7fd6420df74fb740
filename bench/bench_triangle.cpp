// The perspective-correct textured triangle on a 1280 x 720 frame.
#include <vector>

#include "bench/bench_util.h"
#include "core/engine.h"
#include "gfx/model3d.h"
#include "gfx/picture.h"
#include "gfx/raster.h"
#include "gfx/sys3d.h"

namespace {

// Half the frame, split along its diagonal, receding from z 100 at the left to z 300 at the right,
// with a 256 x 256 texture: the shape the textured-quad effects draw twice per frame.
struct TriangleScene {
    std::vector<uint32_t> texels;
    Picture texture = {};
    Vertex3d v[3] = {};
    Face3d face = {};
    TriangleScene() : texels(256 * 256) {
        const uint32_t* noise = bench_frame(2);
        for (size_t i = 0; i < texels.size(); i++) texels[i] = noise[i];
        texture.kind = PICTURE_KIND_BGRA32;
        texture.width = 256;
        texture.height = 256;
        texture.pixels = texels.data();
        const float corners[3][5] = {
            {0, 0, 100, 0, 0},
            {BENCH_WIDTH - 1, 0, 300, 1, 0},
            {0, BENCH_HEIGHT - 1, 100, 0, 1},
        };
        for (int i = 0; i < 3; i++) {
            v[i].sx = (int)corners[i][0];
            v[i].sy = (int)corners[i][1];
            v[i].cz = corners[i][2];
            v[i].u = corners[i][3];
            v[i].v = corners[i][4];
        }
        face.v0 = &v[0];
        face.v1 = &v[1];
        face.v2 = &v[2];
        face.texture = &texture;
    }
};

void tri_fill_textured_bench(benchmark::State& state) {
    bench_render_size();
    static TriangleScene scene;
    uint32_t* frame = bench_frame(0);
    for (auto _ : state) {
        tri_fill_textured(frame, 0, &scene.face);
        benchmark::ClobberMemory();
    }
    bench_set_x_memcpy(state);
}

const int triangle_bench_registered =
    (bench_defaults(benchmark::RegisterBenchmark("tri_fill_textured", tri_fill_textured_bench)), 0);

}  // namespace
