// The blur, relief and edge rows on a 1280 x 720 frame at typical levels, one thread and /bands/4. Each
// iteration starts from the same picture (restored outside the timing), random bytes or a smooth
// picture where the row's work depends on the content.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/band_pool.h"
#include "base/frame.h"
#include "bench/bench_util.h"
#include "gfx/gfxlib.h"
#include "gfx/tga.h"
#include "posteffects/fx_anaglyph.h"
#include "posteffects/fx_blur.h"
#include "posteffects/fx_histogram.h"
#include "posteffects/fx_pixelate.h"
#include "posteffects/fx_relief.h"
#include "posteffects/posteffects.h"

namespace {

// The module once (its relief stores and tables), the blend table for VERTICAL 3D's alfa type.
void bench_module() {
    static bool done = false;
    if (done) return;
    done = true;
    bench_render_size();
    ModuleCall call;
    memset(&call, 0, sizeof call);
    posteffects_entry(MODULE_MSG_LOAD, &call);
    if (!coltab) {
        alloc_mem(&coltab, (size_t)COLTAB_ROWS * 256);
        coltab_build_formula();
    }
}

const std::vector<uint32_t>& smooth_picture() {
    static std::vector<uint32_t> f;
    if (f.empty()) {
        f.resize(size_t(BENCH_WIDTH) * (BENCH_HEIGHT + 1));
        for (int y = 0; y < BENCH_HEIGHT; y++)
            for (int x = 0; x < BENCH_WIDTH; x++) {
                const uint32_t b = (x * 255 / BENCH_WIDTH) & 0xFF, g = (y * 255 / BENCH_HEIGHT) & 0xFF;
                const uint32_t r = ((x / 40 + y / 40) & 1) ? 200 : 40;
                f[(size_t)y * BENCH_WIDTH + x] = b | g << 8 | r << 16;
            }
    }
    return f;
}

struct RowBench {
    std::string name;
    PosteffectApply apply;
    std::function<void(PosteffectState&)> set;
    bool smooth;
};

void run_row(benchmark::State& st, const RowBench& row) {
    bench_module();
    bench_render_size();
    ModuleCall reset;
    memset(&reset, 0, sizeof reset);
    reset.slot = POSTEFFECT_INSTANCES;
    posteffects_reset(&reset);
    PosteffectState s = posteffect_working_state;
    row.set(s);
    std::vector<uint32_t> picture =
        row.smooth ? smooth_picture() : std::vector<uint32_t>(bench_frame(2), bench_frame(2) + frame_pixels() + BENCH_WIDTH);
    uint32_t* a = bench_frame(0);
    uint32_t* b = bench_frame(1);
    uint32_t* saved = work_frames[0];
    for (auto _ : st) {
        st.PauseTiming();
        // restored in bands, as the show's pass before a posteffect runs: the pool's threads are
        // still awake when the timed pass starts, not asleep after a serial copy of a frame
        band_rows(render_height, [&](int y0, int y1) {
            const size_t at = (size_t)y0 * render_width;
            memcpy(a + at, picture.data() + at, (size_t)(y1 - y0) * render_width * 4);
        });
        uint32_t* frame = a;
        work_frames[0] = b;
        st.ResumeTiming();
        ModuleCall call;
        memset(&call, 0, sizeof call);
        call.slot = 0;
        call.params = &s;
        call.frame = &frame;
        call.chain = -1;
        row.apply(&call);
        benchmark::DoNotOptimize(frame);
        benchmark::ClobberMemory();
    }
    work_frames[0] = saved;
    bench_set_x_memcpy(st);
}

const int registered = [] {
    std::vector<RowBench> rows;
    for (int size = 1; size <= 6; size++)
        rows.push_back({"blur/" + std::to_string(size), fx_blur_apply,
                        [size](PosteffectState& s) { s.blur = 1, s.blur_size = size; }, false});
    for (int size : {1, 4, 16, 32})
        rows.push_back({"gausian/" + std::to_string(size), fx_gausian_apply,
                        [size](PosteffectState& s) { s.gausian = 1, s.gausian_size = size; }, false});
    rows.push_back({"emboss", fx_emboss_apply, [](PosteffectState& s) { s.emboss = 1, s.emboss_level = 100; }, false});
    rows.push_back({"emboss/light", fx_emboss_apply,
                    [](PosteffectState& s) { s.emboss = 1, s.emboss_type = 1, s.emboss_level = 100; }, false});
    rows.push_back({"vertical3d", fx_vertical3d_apply,
                    [](PosteffectState& s) { s.vertical3d = 1, s.vertical3d_size = 64; }, true});
    rows.push_back({"vertical3d/rgb", fx_vertical3d_apply,
                    [](PosteffectState& s) { s.vertical3d = 1, s.vertical3d_type = 1, s.vertical3d_size = 60; }, true});
    // random pixels: neighbouring painters seldom stand on one row
    rows.push_back({"vertical3d/random", fx_vertical3d_apply,
                    [](PosteffectState& s) { s.vertical3d = 1, s.vertical3d_size = 64; }, false});
    rows.push_back({"vertical3d/rgb/random", fx_vertical3d_apply,
                    [](PosteffectState& s) { s.vertical3d = 1, s.vertical3d_type = 1, s.vertical3d_size = 60; }, false});
    rows.push_back({"luma_pixel", fx_luma_pixel_apply,
                    [](PosteffectState& s) { s.luma_pixel = 1, s.luma_pixel_size = 32; }, false});
    rows.push_back({"luma_pixel/rgb", fx_luma_pixel_apply,
                    [](PosteffectState& s) { s.luma_pixel = 1, s.luma_pixel_type = 2, s.luma_pixel_size = 32; },
                    false});
    rows.push_back({"luma_blur", fx_luma_blur_apply,
                    [](PosteffectState& s) { s.luma_blur = 1, s.luma_blur_size = 16; }, false});
    rows.push_back({"emboss_blur", fx_emboss_blur_apply,
                    [](PosteffectState& s) { s.emboss_blur = 1, s.emboss_blur_size = 64; }, false});
    rows.push_back({"pixelate_interpol", fx_pixelate_interpol_apply,
                    [](PosteffectState& s) { s.pixelate_interpol = 1, s.pixelate_interpol_size = 32; }, true});
    rows.push_back({"pixelate_interpol/random", fx_pixelate_interpol_apply,
                    [](PosteffectState& s) { s.pixelate_interpol = 1, s.pixelate_interpol_size = 32; }, false});
    rows.push_back({"countour", fx_countour_apply, [](PosteffectState& s) { s.countour = 1, s.countour_step = 64; },
                    false});
    rows.push_back({"countour/add", fx_countour_apply,
                    [](PosteffectState& s) { s.countour = 1, s.countour_step = 64, s.countour_type = 1; }, false});
    rows.push_back({"countour/rgb", fx_countour_apply,
                    [](PosteffectState& s) { s.countour = 1, s.countour_step = 64, s.countour_type = 3; }, false});
    rows.push_back({"histo_dist", fx_histo_dist_apply,
                    [](PosteffectState& s) { s.histodistort = 1, s.histodistort_level = 64; }, false});
    rows.push_back({"anaglyph", fx_anaglyph_apply, [](PosteffectState& s) { s.anaglyph = 1, s.anaglyph_level = 64; },
                    false});
    // EMBOSS with the show's light picture (the bench runs without the data pack, so the other rows
    // see the flat light): its relief is not a few flat runs and takes the table reads
    // (and on the smooth picture, whose neighbours mostly differ little)
    for (const bool smooth : {false, true})
        bench_with_bands(
            smooth ? "posteffect/emboss/show_light/smooth" : "posteffect/emboss/show_light",
            [smooth](benchmark::State& st) {
                Picture light;
                memset(&light, 0, sizeof light);
                if (tga_load(VELL_BINARY_DIR "/packgen/vellantrope/posteffects/emboss_light_.tga", 0, &light) != 0) {
                    st.SkipWithError("no generated light picture");
                    return;
                }
                std::swap(light, emboss_light);
                run_row(st, {"emboss", fx_emboss_apply, [](PosteffectState& s) { s.emboss = 1, s.emboss_level = 100; },
                             smooth});
                std::swap(light, emboss_light);
                picture_free(&light);
            });
    for (const RowBench& row : rows)
        bench_with_bands("posteffect/" + row.name, [row](benchmark::State& st) { run_row(st, row); });
    return 0;
}();

}  // namespace
