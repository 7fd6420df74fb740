// One whole mixer frame at 1280 x 720: four slots drawing test patterns, all three faders at
// level 128 with "cross", the colour stage and the output stage; mixer_frame without a master
// blur, and mixer_frame/blur/NAME with each master blur at level 64. The slots render on demand
// on the calling thread, as they do without render workers, and copy their patterns in row bands,
// as the sources that draw in bands do. mixer_frame/bands/N runs the same frame with the band pool
// at N threads, timed by the wall clock (the other threads' work counts).
// mixer_frame/serial_source/bands/4 has the patterns copied on the calling thread alone: its
// stores go to lines the mix's bands read the frame before, held in the other cores' caches.
// mixer_frame/workers/bands/4 is the frame as the show runs it on four cores: three render
// workers and the calling thread draw the slots at the hand-off, and the pool mixes.
// mixer_frame/drawn/bands/N is the mix alone as the render workers leave it: the slots' pictures
// already in their frames, so the getters render nothing and only the mixer's own passes run.
// mixer_frame/row_shift moves the working frame one row down a frame with 3 pixels skipped a row;
// .../bands/4 rows of the master blurs and the row shift run them with the pool at 4 threads.
// mixer_frame/drawn/luma/bands/N is the drawn mix with faders 1 to 3 on lumacut, lumakey and
// lumashade (key level 40) instead of "cross".
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "base/band_pool.h"
#include "core/engine.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "mixer/blur.h"
#include "mixer/faders.h"
#include "mixer/mixer.h"
#include "mixer/mixer_frame.h"
#include "mixer/mixer_state.h"
#include "mixer/sources.h"

namespace {

constexpr int PATTERN_ROWS[4] = {2, 3, 4, 5};  // source rows that the bench borrows for its slots

std::vector<uint32_t> patterns[4];

bool serial_patterns = false;

// A source that draws its slot's test pattern: colour bars, a grey ramp, a checker and a gradient.
void pattern_dispatch(uint8_t message, ModuleCall* call) {
    static uint8_t block[4];
    if (message == MODULE_MSG_FRAME && call->frame && *call->frame)
        bench_copy_frame_banded(*call->frame, patterns[call->slot & 3].data(), serial_patterns ? 1 : 0);
    module_report(call, block, sizeof block);
}

void patterns_build() {
    const int w = BENCH_WIDTH, h = BENCH_HEIGHT;
    const uint32_t bars[8] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00, 0xFF00FF, 0xFF0000, 0x0000FF, 0x000000};
    for (auto& p : patterns) p.assign(size_t(w) * h, 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const size_t i = size_t(y) * w + x;
            patterns[0][i] = bars[x * 8 / w];
            patterns[1][i] = uint32_t(x * 255 / w) * 0x010101u;
            patterns[2][i] = ((x / 40 + y / 40) & 1) ? 0xE0E0E0u : 0x202020u;
            patterns[3][i] = uint32_t(x * 255 / w) << 16 | uint32_t(y * 255 / h) << 8 | uint32_t(255 - x * 255 / w);
        }
}

// The engine's frames, owned here: the mix exchanges the pointers among them, so every set-up
// hands them out again.
struct MixFrames {
    std::vector<std::vector<uint32_t>> blocks;
};

struct SavedRow {
    ModuleDispatch dispatch;
    uint8_t state;
    void* static_params;
    int32_t params_size;
};

bool with_row_shift = false;
bool with_luma_faders = false;

void mix_setup(const char* blur) {
    static MixFrames f;
    bench_render_size();
    const size_t frame = size_t(BENCH_WIDTH) * (BENCH_HEIGHT + 1);
    std::vector<uint32_t**> holders = {&main_screen_home, &output_frame, &temp_frame,   &temp_frame2,
                                       &scene_frame,      &scene_frame2, &preview_frame, &mixer.blur_prev_frame};
    for (int i = 0; i < 4; i++) {
        holders.push_back(&work_frames[i]);
        holders.push_back(&work_frames2[i]);
        holders.push_back(&slot_frames[i][0]);
        holders.push_back(&slot_frames[i][1]);
    }
    for (int i = 0; i < STORED_FRAMES; i++) holders.push_back(&stored_frames[i]);
    if (f.blocks.empty()) {
        if (!coltab) alloc_mem(&coltab, size_t(COLTAB_ROWS) * 256);
        coltab_build_formula();
        patterns_build();
        f.blocks.assign(holders.size(), std::vector<uint32_t>(frame, 0));
    }
    // mixer_init frees the blur buffer it made; this one is the bench's own
    mixer.blur_prev_frame = nullptr;
    mixer_init();
    free_mem(&mixer.blur_prev_frame);
    for (size_t i = 0; i < holders.size(); i++) *holders[i] = f.blocks[i].data();
    main_screen = main_screen_home;
    memset(&engine, 0, sizeof engine);
    engine.mmx = 1;
    mixer_reset();
    mixer_frame_reset_state();
    mixer.cross_fade = mixer.cross_fade2 = mixer.cross_fade3 = 128;
    if (blur) {
        mixer.blur = 64;
        text_copy(mixer.blur_name, blur, sizeof mixer.blur_name);
    }
    if (with_luma_faders) {
        text_copy(mixer.fader_name, "lumacut", sizeof mixer.fader_name);
        text_copy(mixer.fader2_name, "lumakey", sizeof mixer.fader2_name);
        text_copy(mixer.fader3_name, "lumashade", sizeof mixer.fader3_name);
        mixer.fader_key_level = mixer.fader2_key_level = mixer.fader3_key_level = 40;
    }
    if (with_row_shift) {
        mixer.effect_row_start_add = 1;
        mixer.effect_row_size = 3;
    }
}

void mix_run(benchmark::State& state, const char* blur, bool workers = false) {
    mix_setup(blur);
    const auto render_slots = mixer_engine_requests.render_slots;  // the workers' start sets the hand-off
    if (workers) {
        engine.render_threads = RENDER_THREADS_THREE;
        engine_workers_start();
        band_pool_start(4);  // the workers' start gave the pool every processor
    }
    SavedRow saved[4];
    for (int k = 0; k < 4; k++) {
        SourceModule& m = source_modules[PATTERN_ROWS[k]];
        saved[k] = {m.dispatch, m.state, m.static_params, m.params_size};
        m.dispatch = pattern_dispatch;
        m.state = SOURCE_LOADED;
        source_slots[k].row = PATTERN_ROWS[k];
    }
    for (auto _ : state) {
        for (int i = 0; i < 4; i++) mixer.rendered[i] = 0;  // what the frame loop does
        mixer_frame(20);
        benchmark::ClobberMemory();
    }
    for (int k = 0; k < 4; k++) {
        SourceModule& m = source_modules[PATTERN_ROWS[k]];
        m.dispatch = saved[k].dispatch;
        m.state = saved[k].state;
        m.static_params = saved[k].static_params;
        m.params_size = saved[k].params_size;
        source_slots[k].row = -1;
    }
    if (workers) {
        engine_workers_stop();
        sources_set_render_workers(0);
        mixer_engine_requests.render_slots = render_slots;
    }
    bench_set_x_memcpy(state);
    state.counters["fps"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

void mix_run_drawn(benchmark::State& state) {
    mix_setup(nullptr);
    sources_set_render_workers(4);
    std::memcpy(main_screen, patterns[0].data(), size_t(BENCH_WIDTH) * BENCH_HEIGHT * 4);
    for (int k = 1; k < 4; k++)
        std::memcpy(slot_frames[k][0], patterns[k].data(), size_t(BENCH_WIDTH) * BENCH_HEIGHT * 4);
    for (auto _ : state) {
        mixer_frame(20);
        benchmark::ClobberMemory();
    }
    sources_set_render_workers(0);
    bench_set_x_memcpy(state);
    state.counters["fps"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

int register_mixer_frame_benches() {
    bench_defaults(benchmark::RegisterBenchmark("mixer_frame", [](benchmark::State& s) { mix_run(s, nullptr); }));
    for (int row = 0; blur_types[row].blur; row++) {
        const char* name = blur_types[row].name;
        const std::string title = std::string("mixer_frame/blur/") + name;
        bench_defaults(benchmark::RegisterBenchmark(title.c_str(), [name](benchmark::State& s) { mix_run(s, name); }));
        bench_defaults(benchmark::RegisterBenchmark((title + "/bands/4").c_str(), [name](benchmark::State& s) {
            band_pool_start(4);
            mix_run(s, name);
            band_pool_stop();
        }))->UseRealTime();
    }
    for (int threads : {1, 4}) {
        const std::string title = threads == 1 ? "mixer_frame/row_shift" : "mixer_frame/row_shift/bands/4";
        bench_defaults(benchmark::RegisterBenchmark(title.c_str(), [threads](benchmark::State& s) {
            band_pool_start(threads);
            with_row_shift = true;
            mix_run(s, nullptr);
            with_row_shift = false;
            band_pool_stop();
        }))->UseRealTime();
    }
    bench_defaults(benchmark::RegisterBenchmark("mixer_frame/serial_source/bands/4", [](benchmark::State& s) {
        band_pool_start(4);
        serial_patterns = true;
        mix_run(s, nullptr);
        serial_patterns = false;
        band_pool_stop();
    }))->UseRealTime();
    bench_defaults(
        benchmark::RegisterBenchmark("mixer_frame/workers/bands/4", [](benchmark::State& s) { mix_run(s, nullptr, true); }))
        ->UseRealTime();
    for (int threads : {1, 2, 4, 8}) {
        const std::string title = "mixer_frame/bands/" + std::to_string(threads);
        bench_defaults(benchmark::RegisterBenchmark(title.c_str(), [threads](benchmark::State& s) {
            band_pool_start(threads);
            mix_run(s, nullptr);
            band_pool_stop();
        }))->UseRealTime();
        const std::string drawn = "mixer_frame/drawn/bands/" + std::to_string(threads);
        bench_defaults(benchmark::RegisterBenchmark(drawn.c_str(), [threads](benchmark::State& s) {
            band_pool_start(threads);
            mix_run_drawn(s);
            band_pool_stop();
        }))->UseRealTime();
    }
    for (int threads : {1, 4}) {
        const std::string title = "mixer_frame/drawn/luma/bands/" + std::to_string(threads);
        bench_defaults(benchmark::RegisterBenchmark(title.c_str(), [threads](benchmark::State& s) {
            band_pool_start(threads);
            with_luma_faders = true;
            mix_run_drawn(s);
            with_luma_faders = false;
            band_pool_stop();
        }))->UseRealTime();
    }
    return 0;
}

const int registered = register_mixer_frame_benches();

}  // namespace
