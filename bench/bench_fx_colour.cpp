// The colour rows on a 1280 x 720 frame, each through its apply at a typical level, as the chain
// calls it (tables already built for the level: the first run builds them).
#include <cstring>
#include <functional>

#include "base/frame.h"
#include "base/util.h"
#include "bench/bench_util.h"
#include "gfx/gfxlib.h"
#include "posteffects/fx_colour.h"
#include "posteffects/posteffects.h"

namespace {

// Times a table of colour effects one at a time on a shared benchmark frame. Static initialisation
// walks the table and registers one benchmark per row. When a benchmark runs, it copies the
// default state, lets the row's edit switch on its effect, finds the effect's entry by key and
// calls that entry's apply in the timed loop. The frame and the state are set up once before the
// loop, so whatever an apply changes in them carries into the next run.
PosteffectState colour_state() {
    ModuleCall call;
    memset(&call, 0, sizeof call);
    call.slot = POSTEFFECT_INSTANCES;  // the defaults only, no instance's stores
    posteffects_reset(&call);
    PosteffectState s = posteffect_working_state;
    s.high_color_r = s.high_color_g = s.high_color_b = 255;
    return s;
}

struct ColourBench {
    const char* name;
    // Looked up when the benchmark runs; two rows may share a key and differ only in their edit,
    // as the two threshold rows do.
    const char* key;
    // A plain function pointer, so the table's lambdas can't capture anything.
    void (*edit)(PosteffectState& s);
};

// The row with a null name ends the table; the registration loop stops there.
const ColourBench colour_benches[] = {
    {"posteffect/GRAY", "gray", [](PosteffectState& s) { s.gray = 1; }},
    {"posteffect/NEGA", "nega", [](PosteffectState& s) { s.nega = 1; }},
    {"posteffect/STROBO", "strobo", [](PosteffectState& s) { s.strobo = 1, s.strobo_xfd = 1, s.strobo_delay = 100; }},
    {"posteffect/THRESHOLD", "threshold", [](PosteffectState& s) { s.trashhold = 1, s.trashhold_level = 128; }},
    {"posteffect/THRESHOLD_rgb", "threshold",
     [](PosteffectState& s) { s.trashhold = 1, s.trashhold_mix = 1, s.trashhold_level = 128; }},
    {"posteffect/POSTERIZE", "posterize", [](PosteffectState& s) { s.posterize = 1, s.posterize_level = 64; }},
    {"posteffect/DITHER", "dither", [](PosteffectState& s) { s.dither = 1, s.dither_type = 3, s.dither_level = 32; }},
    {"posteffect/MODULO", "modulo", [](PosteffectState& s) { s.modulo = 1; }},
    {"posteffect/HUE", "hue", [](PosteffectState& s) { s.hue = 1, s.hue_level = 200; }},
    {"posteffect/SATURATION", "saturation", [](PosteffectState& s) { s.saturation = 1, s.saturation_level = 100; }},
    {"posteffect/LEVELS", "levels", [](PosteffectState& s) { s.red_level = 200, s.green_level = 180, s.blue_level = 220; }},
    {"posteffect/GAMMA", "gamma", [](PosteffectState& s) { s.gamma = 1, s.gamma_level = 180; }},
    {nullptr, nullptr, nullptr},
};

int register_colour_benches() {
    for (const ColourBench* b = colour_benches; b->name; b++) {
        // The callback keeps this pointer after the loop has ended, which works because the table
        // has static storage.
        const ColourBench* bench = b;
        bench_with_bands(bench->name, [bench](benchmark::State& state) {
            bench_render_size();
            // Only the first benchmark to find no table builds it; later ones reuse it.
            if (!coltab) {
                alloc_mem(&coltab, (size_t)COLTAB_ROWS * 256);
                coltab_build_formula();
            }
            PosteffectState s = colour_state();
            bench->edit(s);
            int row = posteffect_row_of_key(bench->key);
            uint32_t* frame = bench_frame(0);
            ModuleCall call;
            memset(&call, 0, sizeof call);
            call.slot = 0;
            call.params = &s;
            call.frame = &frame;
            call.chain = -1;
            for (auto _ : state) {
                posteffect_entries[row].apply(&call);
                benchmark::ClobberMemory();
            }
            bench_set_x_memcpy(state);
        });
    }
    return 0;
}

// Exists for its initialiser, which registers the rows before main runs.
const int colour_benches_registered = register_colour_benches();

}  // namespace
