// Whole-frame pixel operations on 1280 x 720 frames, each named after its function.
#include <cstring>
#include <vector>

#include "bench/bench_util.h"
#include "core/engine.h"
#include "gfx/pixel_ops.h"

namespace {

// Holds the operands that the two shared frames can't supply. The sizes come from BENCH_WIDTH and
// BENCH_HEIGHT, and the contents are copied from or mixed with bench frames 2 and 3, so
// bench_frame must work before one is built.
struct Inputs {
    std::vector<uint8_t> map8, index, table;
    std::vector<uint32_t> ramp, stretch, wide, warp_map;
    Inputs() {
        const int w = BENCH_WIDTH, h = BENCH_HEIGHT;
        map8.resize(size_t(w) * h);
        index.resize(size_t(w) * h);
        // The frame is read as bytes: the index plane takes its first w * h bytes, and the grain
        // below picks from that same stretch.
        const uint8_t* noise = reinterpret_cast<const uint8_t*>(bench_frame(3));
        std::memcpy(index.data(), noise, index.size());
        table.resize(256);
        for (int i = 0; i < 256; i++) table[i] = uint8_t(255 - i);
        // a ramp set with softness 0: entry 6L + S holds the level of luma index 2L + S / 3
        ramp.resize(2304);
        // i / 3 gives three neighbouring entries the same level, and k runs from -256 to 511.
        // Entry 768 has k = 0 and level 0, entry 1152 has k = 128 and level 127, stored as
        // 0x007F007F, and from entry 1536 on the level stays at 255.
        for (int i = 0; i < 2304; i++) {
            int k = i / 3 - 256;
            int level = k < 0 ? 0 : (k > 255 ? 255 : 255 * k / 256);
            ramp[i] = uint32_t(level) * 0x00010001u;
        }
        // a half-size clip stretched to the frame, as the clip player's stretch map does
        stretch.resize(size_t(w) * h);
        // Entries are byte offsets, hence the factor 4. Each 2 x 2 block shares one source pixel:
        // at width 1280, x = 2, y = 2 gives (1 * 1280 + 1) * 4 = 5124.
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) stretch[size_t(y) * w + x] = uint32_t(((y / 2) * w + x / 2) * 4);
        // a displacement map shaped like a picture: smooth ramps with a little grain
        warp_map.resize(size_t(w) * (h + 1));
        // The loops fill h rows, and the extra row from the resize stays zero.
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                uint32_t grain = noise[(size_t(y) * w + x) % index.size()] & 15;
                // The low two bytes grow with x and y and reach 254 at the far edges; the third
                // stays within 112 to 127. At x = 640, y = 360 both low bytes are 127.
                warp_map[size_t(y) * w + x] = uint32_t(x * 255 / w) | uint32_t(y * 255 / h) << 8 | (112 + grain) << 16;
            }
        // a picture 64 pixels wider than the frame, for the stride blend
        wide.resize(size_t(w + 64) * (h + 1));
        std::memcpy(wide.data(), bench_frame(2), size_t(w) * h * 4);
    }
};

// The buffers are built on the first call and shared by all the benchmarks here. A function static
// keeps that work, and its use of bench_frame, out of the registration that runs before main.
Inputs& inputs() {
    static Inputs in;
    return in;
}

// The lambdas in the table capture nothing, which is what lets them convert to a plain function
// pointer.
struct PixelBench {
    const char* name;
    void (*run)();
};

// Nothing here refills the frames between iterations, so a kernel that works in place runs on its
// own earlier output.
uint32_t* A() { return bench_frame(0); }
uint32_t* B() { return bench_frame(1); }

// A row's name is the label the benchmark is registered under. The row with a null name stops the
// registration loop, so new rows go above it.
const PixelBench pixel_benches[] = {
    {"memcpy", [] { std::memcpy(A(), B(), size_t(BENCH_WIDTH) * BENCH_HEIGHT * 4); }},
    {"mmx_blend_const", [] { mmx_blend_const(A(), B(), 100, -1); }},
    {"mmx_blend_const_stride", [] { mmx_blend_const_stride(A(), inputs().wide.data(), 100, 64 * 4); }},
    {"mmx_blend_indexed", [] { mmx_blend_indexed(A(), B(), inputs().index.data(), inputs().table.data()); }},
    {"mmx_blend_luma_ramp", [] { mmx_blend_luma_ramp(inputs().ramp.data(), A(), B(), 128, -1); }},
    {"mmx_invert_blend", [] { mmx_invert_blend(A(), 200); }},
    {"mmx_add_crossfade", [] { mmx_add_crossfade(A(), B(), 100, -1); }},
    {"mmx_add_fold_crossfade", [] { mmx_add_fold_crossfade(A(), B(), 100, -1); }},
    // the fold scales by level below 127 and by 255 - level from it: 40 and 215 both scale by 40
    {"mmx_add_fold_crossfade/level/40", [] { mmx_add_fold_crossfade(A(), B(), 40, -1); }},
    {"mmx_add_fold_crossfade/level/215", [] { mmx_add_fold_crossfade(A(), B(), 215, -1); }},
    {"mmx_dif_crossfade", [] { mmx_dif_crossfade(A(), B(), 100); }},
    {"mmx_multiply_crossfade", [] { mmx_multiply_crossfade(A(), B(), 100); }},
    {"mmx_add_saturate", [] { mmx_add_saturate(A(), B(), -1); }},
    {"mmx_sub_saturate", [] { mmx_sub_saturate(A(), B(), -1); }},
    {"mmx_add_color", [] { mmx_add_color(A(), 0x00101010, -1); }},
    {"mmx_gray", [] { mmx_gray(A()); }},
    {"mmx_luma8", [] { mmx_luma8(inputs().map8.data(), B()); }},
    {"mmx_saturation", [] { mmx_saturation(A(), 100); }},
    {"mmx_threshold_sum", [] { mmx_threshold_sum(A(), 128, 0x00000000, 0x00FFFFFF); }},
    {"mmx_threshold_channels", [] { mmx_threshold_channels(A(), 128, 0x00000000, 0x00FFFFFF); }},
    {"mmx_scale", [] { mmx_scale(A(), 0x00E0E0E0); }},
    {"mmx_multiply", [] { mmx_multiply(A(), B()); }},
    {"mmx_scale_quarter", [] { mmx_scale_quarter(A(), B(), 200); }},
    {"mmx_gather", [] { mmx_gather(reinterpret_cast<const uint8_t*>(B()), A(), inputs().stretch.data()); }},
    {"mmx_offset_warp", [] { mmx_offset_warp(A(), B(), inputs().warp_map.data(), 100); }},
    {"mmx_deinterlace_even", [] { mmx_deinterlace_even(B(), A(), BENCH_WIDTH, BENCH_HEIGHT); }},
    {"mmx_deinterlace_odd", [] { mmx_deinterlace_odd(B(), A(), BENCH_WIDTH, BENCH_HEIGHT); }},
    {"mmx_gradient_fill", [] { mmx_gradient_fill(A(), 0x80FF8040, BENCH_WIDTH * BENCH_HEIGHT, 1); }},
    {"mmx_gradient_rows", [] { mmx_gradient_rows(A(), B(), BENCH_HEIGHT, 2); }},
    {nullptr, nullptr},
};

int register_pixel_benches() {
    for (const PixelBench* b = pixel_benches; b->name; b++) {
        // The lambda captures this pointer by value, because it runs long after the loop has
        // ended.
        void (*run)() = b->run;
        bench_defaults(benchmark::RegisterBenchmark(b->name, [run](benchmark::State& state) {
            bench_render_size();
            // Builds the buffers before timing starts; otherwise the first iteration of a row that
            // uses them would pay for it.
            inputs();
            for (auto _ : state) {
                run();
                // Makes the compiler treat memory as read and written here, so the pixel writes of
                // an iteration can't be optimised away.
                benchmark::ClobberMemory();
            }
            bench_set_x_memcpy(state);
        }));
    }
    return 0;
}

// Initialising this constant is what runs the registration, before main looks for benchmarks to
// run. The value itself carries nothing.
const int pixel_benches_registered = register_pixel_benches();

// The offset transition's warp on one thread and on four: a banded pass of scattered reads.
int register_offset_warp_bands() {
    bench_with_bands("mmx_offset_warp/frame", [](benchmark::State& state) {
        bench_render_size();
        inputs();
        for (auto _ : state) {
            // Same map and strength as the mmx_offset_warp row of the table, so the two can be
            // compared.
            mmx_offset_warp(A(), B(), inputs().warp_map.data(), 100);
            benchmark::ClobberMemory();
        }
        bench_set_x_memcpy(state);
    });
    return 0;
}

const int offset_warp_bands_registered = register_offset_warp_bands();

}  // namespace
