// zt-3d and the logo filling a 1280 x 720 frame. zt-3d draws a textured torus of 4096 faces with
// its wireframe on top, spun and pulsed; or, as the show's flat section, a flat shaded torus with its
// wire, a second wire torus and the merge lines between them, the levels and the kept frame. The
// logo runs its whole frame on the engine frames.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "base/band_pool.h"
#include "base/frame.h"
#include "gfx/gfxlib.h"
#include "gfx/model3d_write.h"
#include "gfx/sys3d.h"
#include "sources/scenes/pellox.h"
#include "sources/scenes/zt3d.h"

namespace {

constexpr double PI2 = 6.283185306;

// A torus of 64 x 32 quads, 4096 faces, about 250 units across.
std::vector<uint8_t> torus_image() {
    std::vector<Model3dVertex> v;
    std::vector<Model3dFace> f;
    const int S = 64, R = 32;
    for (int i = 0; i <= S; i++)
        for (int j = 0; j <= R; j++) {
            double a = PI2 * i / S, b = PI2 * j / R, r = 90 + 35 * cos(b);
            v.push_back({(float)(r * cos(a)), (float)(35 * sin(b)), (float)(r * sin(a)), (float)i / S, (float)j / R});
        }
    for (int i = 0; i < S; i++)
        for (int j = 0; j < R; j++) {
            uint16_t p = (uint16_t)(i * (R + 1) + j), q = (uint16_t)(p + R + 1);
            f.push_back({p, q, (uint16_t)(q + 1)});
            f.push_back({p, (uint16_t)(q + 1), (uint16_t)(p + 1)});
        }
    const Model3dMesh mesh = {v.data(), (uint32_t)v.size(), f.data(), (uint32_t)f.size()};
    return model3d_encode(&mesh, 1);
}

void zt3d_frame_bench(benchmark::State& state, bool flat_merge) {
    bench_render_size();
    sys3d_init();
    zt3d_store_free();
    const std::vector<uint8_t> image = torus_image();
    Zt3dStore& s = zt3d_store;
    for (auto& role : s.models[0])
        for (Model3d& m : role) model3d_parse(image.data(), image.size(), &m);
    s.count = 1;
    s.sequence_of[0] = -1;
    Picture tile = {};
    picture_create32(&tile, 256, 256);
    memcpy(tile.pixels, bench_frame(2), 256 * 256 * 4);
    s.textures[0] = &tile;
    s.texture_count = 1;
    Zt3dParams p;
    zt3d_defaults(&p);
    p.m1.tmap = 1;
    p.m1.alfa = 96;
    p.m1.pos[2].pos = 300;
    p.m1.rot[0].spin = 7000;
    p.m1.rot[1].spin = 5000;
    p.obj_morph = 1;
    p.obj_morph_type = 1;
    std::vector<uint32_t> kept((size_t)BENCH_WIDTH * (BENCH_HEIGHT + 1), 0);
    if (flat_merge) {
        p.m1.tmap = 0;
        p.m1.flat = 1;
        p.m1.alfa = 140;
        p.m2 = p.m1;
        p.m2.flat = 0;
        p.m2.pos[0].pos = 80;
        p.m2.pos[2].pos = 400;
        p.m2.rot[2].spin = 3000;
        p.merge_on = 1;
        p.merge_alfa = 60;
        p.merge_skip = 3;
        p.levels = 200;
        p.keep_bg = 1;
        zt3d_slot_frames[0] = kept.data();
    }
    uint32_t* frame = bench_frame(0);
    int t = 0;
    for (auto _ : state) {
        show_time = t += 40;
        ModuleCall call = {};
        call.slot = 0;
        call.params = &p;
        call.frame = &frame;
        zt3d_dispatch(MODULE_MSG_FRAME, &call);
        benchmark::ClobberMemory();
    }
    bench_set_x_memcpy(state);
    zt3d_slot_frames[0] = nullptr;
    zt3d_store_free();
    picture_free(&tile);
    show_time = 0;
}

void pellox_frame_bench(benchmark::State& state) {
    bench_render_size();
    sys3d_init();
    // the engine frames the logo exchanges among
    uint32_t* saved[5] = {main_screen, temp_frame, temp_frame2, work_frames[3], pellox_data.work};
    std::vector<uint32_t> frames[5];
    for (auto& f : frames) f.assign((size_t)BENCH_WIDTH * (BENCH_HEIGHT + 1), 0);
    main_screen = frames[0].data();
    temp_frame = frames[1].data();
    temp_frame2 = frames[2].data();
    work_frames[3] = frames[3].data();
    pellox_data.work = frames[4].data();
    const std::vector<uint8_t> image = [] {
        std::vector<Model3dVertex> v;
        std::vector<Model3dFace> f;
        // 96 boxes of a word-sized slab: about the logo's 1100 faces
        for (int k = 0; k < 96; k++) {
            const float x0 = -150 + (k % 32) * 9.0f, y0 = -15 + (k / 32) * 9.0f;
            const uint16_t b = (uint16_t)v.size();
            const float c[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
            for (const auto& q : c) v.push_back({x0 + q[0] * 9, y0 + q[1] * 9, (q[2] - 0.5f) * 20, q[0], q[1]});
            const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
            for (const auto& q : quads) {
                f.push_back({(uint16_t)(b + q[0]), (uint16_t)(b + q[1]), (uint16_t)(b + q[2])});
                f.push_back({(uint16_t)(b + q[0]), (uint16_t)(b + q[2]), (uint16_t)(b + q[3])});
            }
        }
        const Model3dMesh mesh = {v.data(), (uint32_t)v.size(), f.data(), (uint32_t)f.size()};
        return model3d_encode(&mesh, 1);
    }();
    PelloxData& d = pellox_data;
    Model3d saved_model = d.model;
    model3d_parse(image.data(), image.size(), &d.model);
    Picture saved_texture = d.texture;
    void* saved_pixels = d.texture_pixels;
    uint8_t saved_ok = d.texture_ok;
    std::vector<uint32_t> texels(256 * 256);
    memcpy(texels.data(), bench_frame(2), texels.size() * 4);
    d.texture = {PICTURE_KIND_BGRA32, 256, 128, texels.data(), nullptr, nullptr};
    d.texture_pixels = texels.data();
    d.texture_ok = 1;
    ModuleCall reset = {};
    reset.slot = 3;
    pellox_dispatch(MODULE_MSG_RESET, &reset);
    for (auto _ : state) {
        ModuleCall call = {};
        call.slot = 3;
        call.elapsed = 2;
        call.frame = &main_screen;
        pellox_dispatch(MODULE_MSG_TICK, &call);
        pellox_dispatch(MODULE_MSG_FRAME, &call);
        benchmark::ClobberMemory();
    }
    bench_set_x_memcpy(state);
    for (int i = 0; i < d.model.object_count; i++) {
        Object3d* o = &d.model.objects[i];
        free_mem(&o->vertices);
        free_mem(&o->faces);
        free_mem(&o->vertex_list);
        free_mem(&o->normal_list);
        free_mem(&o->face_list);
    }
    free_mem(&d.model.objects);
    d.model = saved_model;
    d.texture = saved_texture;
    d.texture_pixels = saved_pixels;
    d.texture_ok = saved_ok;
    main_screen = saved[0];
    temp_frame = saved[1];
    temp_frame2 = saved[2];
    work_frames[3] = saved[3];
    d.work = saved[4];
}

// What the logo's frame costs before it draws: its steps leave four whole engine frames rewritten
// (the logo's, the lightning's, the streak's and the blur's), here as plain clears of the four,
// in an order that turns each frame as the logo's exchanges do.
void pellox_frame_writes_bench(benchmark::State& state) {
    const size_t n = (size_t)BENCH_WIDTH * BENCH_HEIGHT;
    std::vector<uint32_t> frames[4];
    for (auto& f : frames) f.assign(n, 1);
    int turn = 0;
    for (auto _ : state) {
        for (int i = 0; i < 4; i++) memset(frames[(turn + i) % 4].data(), 0, n * 4);
        turn++;
        benchmark::ClobberMemory();
    }
    bench_set_x_memcpy(state);
}

const int registered = [] {
    for (bool flat_merge : {false, true}) {
        const std::string name = flat_merge ? "zt3d/flat_merge" : "zt3d/frame";
        bench_defaults(benchmark::RegisterBenchmark(name.c_str(), zt3d_frame_bench, flat_merge));
        // the passes that run in bands, on a pool of four threads
        bench_defaults(benchmark::RegisterBenchmark((name + "/bands/4").c_str(), [flat_merge](benchmark::State& s) {
            band_pool_start(4);
            zt3d_frame_bench(s, flat_merge);
            band_pool_stop();
        }))->UseRealTime();
    }
    bench_defaults(benchmark::RegisterBenchmark("pellox/frame", pellox_frame_bench));
    bench_defaults(benchmark::RegisterBenchmark("pellox/frame/bands/4", [](benchmark::State& s) {
        band_pool_start(4);
        pellox_frame_bench(s);
        band_pool_stop();
    }))->UseRealTime();
    bench_defaults(benchmark::RegisterBenchmark("pellox/frame_writes", pellox_frame_writes_bench));
    return 0;
}();

}  // namespace
