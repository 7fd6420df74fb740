// twister filling a 1280 x 720 frame with the show's own texture and detail picture (the ones the
// build makes), the phase stepping on by 37 each frame, without the spectrum shift;
// frame/reference draws the same frames pixel by pixel.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_util.h"
#include "mixer/sources.h"
#include "sources/media/twister.h"

namespace {

// Loads the module once from a scratch folder whose dat/twister links to the build's files.
bool twister_ready() {
    static int state = 0;  // 0 not tried, 1 loaded, -1 failed
    if (state) return state > 0;
    state = -1;
    bench_render_size();
    char dir[] = "/tmp/vellbench_twister_XXXXXX";
    if (!mkdtemp(dir)) return false;
    const std::string root = dir, made = std::string(VELL_BINARY_DIR) + "/packgen/twister/";
    const std::string folder = root + "/dat/twister";
    if (system(("mkdir -p " + folder).c_str()) != 0) return false;
    for (const char* name : {"d.tga", "rings.jpg"})
        if (symlink((made + name).c_str(), (folder + "/" + name).c_str()) != 0) return false;
    FILE* list = fopen((folder + "/list.txt").c_str(), "w");
    if (!list) return false;
    fputs("rings.jpg\n", list);
    fclose(list);
    char old[4096];
    if (!getcwd(old, sizeof old) || chdir(dir) != 0) return false;
    ModuleCall call = {};
    call.name = "twister";
    twister_dispatch(MODULE_MSG_LOAD, &call);
    if (chdir(old) != 0) return false;
    system(("rm -rf " + root).c_str());
    if (call.load_failed || twister_pictures.count < 1) return false;
    state = 1;
    return true;
}

void twister_frame_bench(benchmark::State& state) {
    if (!twister_ready()) {
        state.SkipWithError("twister did not load");
        return;
    }
    ModuleCall reset = {};
    twister_dispatch(MODULE_MSG_RESET, &reset);
    TwisterParams params = *(const TwisterParams*)reset.static_params;
    params.pic = 0;
    uint32_t* frame = bench_frame(0);
    int phase = 0;
    for (auto _ : state) {
        twister_phase = phase;
        phase = (phase + 37) % 1024;
        ModuleCall call = {};
        call.params = &params;
        call.frame = &frame;
        twister_dispatch(MODULE_MSG_FRAME, &call);
        benchmark::ClobberMemory();
    }
    bench_set_x_memcpy(state);
}

void twister_reference_bench(benchmark::State& state) {
    if (!twister_ready()) {
        state.SkipWithError("twister did not load");
        return;
    }
    const uint32_t* tex = (const uint32_t*)twister_pictures.pictures[0]->pixels;
    uint32_t* frame = bench_frame(0);
    int phase = 0;
    for (auto _ : state) {
        twister_draw_reference(frame, tex, phase, 0);
        phase = (phase + 37) % 1024;
        benchmark::ClobberMemory();
    }
    bench_set_x_memcpy(state);
}

const int registered = [] {
    bench_with_bands("twister/frame", twister_frame_bench);
    bench_defaults(benchmark::RegisterBenchmark("twister/frame/reference", twister_reference_bench));
    return 0;
}();

}  // namespace
