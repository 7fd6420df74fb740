// Picture sources on a 1280 x 720 frame with the show's settings: picslicer/frame/columns, /rows
// and /both (shaded edges 16 wide over a 1600 x 900 picture, levels 220), picslicer/frame/kept
// (every second slice over the slot's kept image, edges 8 wide, levels 200), with /bands/4 rows
// beside the columns and the kept frame, and picblur/frame (the
// 2560 x 1440 landscape with its window orbiting and its scale breathing every frame), and
// noise/frame (a 1280 x 400 picture's strip crossfaded into the slot image, scrolling), and
// qvadist/frame (a 1280 x 720 picture's columns stretched on both waves as the show sets them).
#include <cstring>
#include <vector>

#include "base/fft.h"
#include "base/frame.h"
#include "base/util.h"
#include "bench/bench_util.h"
#include "gfx/gfxlib.h"
#include "mixer/sources.h"
#include "sources/media/noise.h"
#include "sources/media/picblur.h"
#include "sources/media/picslicer.h"
#include "sources/media/qvadist.h"

namespace {

// Each bench here calls this first. The blend table is allocated and built only while coltab is
// null, so the first bench to run pays for it, outside its timed loop, and later ones share the
// same table.
void picture_graphics() {
    bench_render_size();
    if (!coltab) {
        alloc_mem(&coltab, (size_t)COLTAB_ROWS * 256);
        coltab_build_formula();
    }
}

// Fills a picture with repeatable noise, once. A picture that already has pixels is left as it is,
// size and seed ignored, so the static pictures survive the library calling a bench function
// several times and are not allocated again.
void fill_picture(Picture* p, int w, int h, uint32_t seed) {
    if (p->pixels) return;
    picture_create32(p, w, h);
    uint32_t* px = (uint32_t*)p->pixels;
    uint32_t v = seed;
    for (size_t i = 0; i < (size_t)w * h; i++) {
        // The unsigned product wraps at 32 bits, which is the generator's modulus, so a given seed
        // yields the same picture on every run.
        v = v * 1664525u + 1013904223u;
        // The shift drops the generator's low eight bits, which repeat soonest, and leaves 24 bits
        // that fit below the opaque alpha byte.
        px[i] = 0xFF000000u | (v >> 8);
    }
}

// Runs the slicer with its global picture list, and for the kept case its slot 0 image, pointed at
// data owned here; both globals are put back before returning. dir_v alone gives columns, dir_h
// alone rows.
void picslicer_bench(benchmark::State& state, int dir_v, int dir_h, bool kept) {
    picture_graphics();
    static Picture picture;
    // Static, because the module's global list is given a pointer to this array rather than the
    // pictures themselves.
    static Picture* list[1] = {&picture};
    fill_picture(&picture, 1600, 900, 7);
    const PictureList saved = picslicer_pictures;
    picslicer_pictures = {list, 1, 1};
    // The reset supplies the module's defaults, so it has to come before the fields below are set.
    PicslicerParams p = bench_reset<PicslicerParams>(picslicer_dispatch);
    p.v1 = 16;
    p.v3 = 24;
    p.v2 = 3871;
    p.v5 = 5806;
    p.shade = 1;
    p.levels = 220;
    p.dir_v = (uint8_t)dir_v;
    p.dir_h = (uint8_t)dir_h;
    static std::vector<uint32_t> kept_frame;
    uint32_t* saved_kept = picslicer_slot_frames[0];
    if (kept) {
        p.v1 = 24;
        p.v3 = 16;
        p.v2 = 1935;
        p.v5 = 7742;
        p.v7 = 5806;
        p.v9 = 8;
        p.skip = 2;
        p.keep_bg = 1;
        p.levels = 200;
        // Refilled on each call, so a run never starts from what an earlier one left in the image.
        // The pointer is taken after the assign, which may move the storage.
        kept_frame.assign(frame_pixels(), 0xFF204060u);
        picslicer_slot_frames[0] = kept_frame.data();
    }
    bench_module_frames(state, picslicer_dispatch, &p, false);
    // Without the kept case this writes back the pointer that was already there.
    picslicer_slot_frames[0] = saved_kept;
    picslicer_pictures = saved;
}

// Borrows the module's own first entry instead of a local picture. The entry's pixels and the
// square work picture stay allocated afterwards for the next call; only the count and the slot's
// kept image pointer are restored.
void picblur_bench(benchmark::State& state) {
    picture_graphics();
    const int saved_count = picblur_count;
    fill_picture(&picblur_entries[0].picture, 2560, 1440, 11);
    picblur_count = 1;
    if (!picblur_work_pictures[0].pixels) picture_create32(&picblur_work_pictures[0], picblur_work_side, picblur_work_side);
    static std::vector<uint32_t> kept;
    kept.assign(frame_pixels(), 0);
    uint32_t* saved_kept = picblur_slot_frames[0];
    picblur_slot_frames[0] = kept.data();
    PicblurParams p = bench_reset<PicblurParams>(picblur_dispatch);
    p.blur = 100;
    p.pos_x = 0.2f;
    p.rot_size = 120;
    p.scale_anim = 1;
    p.scale_anim_time = 3871;
    p.scale_anim_min = 40;
    bench_module_frames(state, picblur_dispatch, &p, true, 40);
    picblur_slot_frames[0] = saved_kept;
    picblur_count = saved_count;
}

void noise_bench(benchmark::State& state) {
    picture_graphics();
    static Picture picture;
    static Picture* list[1] = {&picture};
    fill_picture(&picture, 1280, 400, 5);
    ModuleCall load = {};
    load.name = "noise";
    // Loading comes before the list is saved, so whatever list the module has after loading is the
    // one put back at the end.
    noise_dispatch(MODULE_MSG_LOAD, &load);
    const PictureList saved = noise_pictures;
    noise_pictures = {list, 1, 1};
    NoiseParams p = bench_reset<NoiseParams>(noise_dispatch);
    p.attr[0].attr_blur = 63;
    p.attr[0].attr_add = 6;
    bench_module_frames(state, noise_dispatch, &p, true, 40);
    noise_pictures = saved;
}

// Same borrowing as the slicer: one static picture stands in for the module's list during the run,
// and the saved list returns afterwards.
void qvadist_bench(benchmark::State& state) {
    picture_graphics();
    static Picture picture;
    static Picture* list[1] = {&picture};
    fill_picture(&picture, 1280, 720, 13);
    const PictureList saved = qvadist_pictures;
    qvadist_pictures = {list, 1, 1};
    QvadistParams p = bench_reset<QvadistParams>(qvadist_dispatch);
    p.pic = 0;
    p.time1 = 1935, p.time1_mul = 6, p.time1_amp = 200;
    p.time2 = 3871, p.time2_amp = 260, p.time2_fft_mul = 40;
    p.hor_shift_speed = 10, p.hor_fft_mul = 20;
    bench_module_frames(state, qvadist_dispatch, &p, false);
    qvadist_pictures = saved;
}

// The initializer runs during static initialization, which registers the benches without a call
// from elsewhere; the 0 only gives the constant a value. Arguments after picslicer_bench are
// passed on to it after the state, while the banded forms bind them in a lambda.
const int registered = [] {
    bench_defaults(benchmark::RegisterBenchmark("picslicer/frame/columns", picslicer_bench, 1, 0, false));
    bench_defaults(benchmark::RegisterBenchmark("picslicer/frame/rows", picslicer_bench, 0, 1, false));
    bench_defaults(benchmark::RegisterBenchmark("picslicer/frame/both", picslicer_bench, 1, 1, false));
    bench_with_bands("picslicer/frame/columns", [](benchmark::State& state) { picslicer_bench(state, 1, 0, false); });
    bench_with_bands("picslicer/frame/kept", [](benchmark::State& state) { picslicer_bench(state, 1, 0, true); });
    bench_defaults(benchmark::RegisterBenchmark("picblur/frame", picblur_bench));
    bench_defaults(benchmark::RegisterBenchmark("noise/frame", noise_bench));
    bench_with_bands("qvadist/frame", qvadist_bench);
    return 0;
}();

}  // namespace
