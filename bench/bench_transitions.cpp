// Every fader transition at level 128 on two 1280 x 720 frames: transition/NAME. Each runs with
// the argument its select leaves, without outlines, as fader 1 with a radial map; the luma key
// and shade also by channel, transition/NAME/rgb. Each also on a pool of four, in real time:
// transition/NAME/bands/4.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/band_pool.h"
#include "bench/bench_util.h"
#include "core/engine.h"
#include "core/input.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/sys3d.h"
#include "mixer/faders.h"
#include "mixer/mixer_state.h"
#include "mixer/transitions.h"

namespace {

struct TransitionFrames {
    std::vector<uint32_t> temp, output, slots[4][2];
    std::vector<uint8_t> colorkey_set, map_3rd;
};

// The working frame is A; B is a fixed random frame.
uint32_t* input_a() { return main_screen; }
uint32_t* input_b() { return bench_frame(1); }

void transitions_setup() {
    static TransitionFrames f;
    bench_render_size();
    const size_t frame = size_t(BENCH_WIDTH) * (BENCH_HEIGHT + 1);
    if (f.temp.empty()) {
        sys3d_init();
        if (!coltab) alloc_mem(&coltab, size_t(COLTAB_ROWS) * 256);
        coltab_build_formula();
        f.temp.assign(frame, 0);
        f.output.assign(frame, 0);
        for (auto& s : f.slots)
            for (auto& v : s) v.assign(frame, 0);
        // a quarter of the colours keyed
        f.colorkey_set.assign(COLORKEY_COLOURS, 0);
        for (int i = 0; i < COLORKEY_COLOURS; i += 4) f.colorkey_set[i] = 1;
        f.map_3rd.assign(size_t(BENCH_WIDTH) * BENCH_HEIGHT, 0);
        Picture map = {};
        picture_create8(&map, BENCH_WIDTH, BENCH_HEIGHT);
        uint8_t* m = static_cast<uint8_t*>(map.pixels);
        for (int y = 0; y < BENCH_HEIGHT; y++)
            for (int x = 0; x < BENCH_WIDTH; x++) {
                const double dx = x - BENCH_WIDTH / 2.0, dy = y - BENCH_HEIGHT / 2.0;
                m[size_t(y) * BENCH_WIDTH + x] = uint8_t(255 - std::lround(std::sqrt(dx * dx + dy * dy) * 255 / 735));
            }
        fader_map_add('R', &map, "radial");
    }
    main_screen = bench_frame(0);
    temp_frame = f.temp.data();
    output_frame = f.output.data();
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 2; j++) slot_frames[i][j] = f.slots[i][j].data();
    faders.colorkey_set = f.colorkey_set.data();
    faders.map_3rd = f.map_3rd.data();
    memset(&mixer, 0, sizeof mixer);
    mixer.fader_key_level = 32;
    input_state.mouse_x = BENCH_WIDTH / 2;
    input_state.mouse_y = BENCH_HEIGHT / 2;
    fader_input_a = input_a;
    fader_input_b = input_b;
}

void transition_bench(benchmark::State& state, int row, const char* argument) {
    transitions_setup();
    FaderCall call = {};
    call.which = 1;
    fader_transitions[row].run(FADER_CMD_SELECT, &call);
    if (argument) text_copy(call.argument, argument, sizeof call.argument);
    call.level = 128;
    const FaderCall selected = call;
    for (auto _ : state) {
        call = selected;
        fader_transitions[row].run(FADER_CMD_MIX, &call);
        benchmark::ClobberMemory();
    }
    bench_set_x_memcpy(state);
}

void register_transition_bench(int row, const char* argument) {
    std::string name = std::string("transition/") + fader_transitions[row].name;
    if (argument) name += std::string("/") + argument;
    // the one-thread row keeps its thread time: the peers' harness reads it under this name
    bench_defaults(benchmark::RegisterBenchmark(
        name.c_str(), [row, argument](benchmark::State& state) { transition_bench(state, row, argument); }));
    bench_defaults(benchmark::RegisterBenchmark((name + "/bands/4").c_str(), [row, argument](benchmark::State& state) {
        band_pool_start(4);
        transition_bench(state, row, argument);
        band_pool_stop();
    }))->UseRealTime();
}

int register_transition_benches() {
    for (int row = 0; fader_transitions[row].run; row++) {
        register_transition_bench(row, nullptr);
        const std::string name = fader_transitions[row].name;
        if (name == "lumakey" || name == "lumashade") register_transition_bench(row, "rgb");
    }
    return 0;
}

const int transition_benches_registered = register_transition_benches();

}  // namespace
