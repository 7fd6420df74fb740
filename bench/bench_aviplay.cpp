// aviplay showing a 1280 x 720 clip in a 1280 x 720 frame, a new frame every iteration: the
// decode of one frame by the reader and its rows turned into the slot's frame. mjpeg_frame plays
// the generated Motion-JPEG clip (every frame a key frame), raw_frame the uncompressed one.
// mpeg4_b_frame plays an MPEG-4 clip with 2 B-frames in order; mpeg4_b_seek_back asks each time for
// the frame 7 before the last one, so every frame is a seek to a key frame and a decode forward.
// A 50 fps show has 20 ms a frame for all of its work.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/frame.h"
#include "bench/bench_util.h"
#include "sources/media/aviclips.h"
#include "sources/media/aviplay.h"

namespace {

void aviplay_clip_bench(benchmark::State& state, const char* dir, const char* file, int step) {
    bench_render_size();
    aviplay_clips_clear();
    AviClip* c = &aviplay_clips[0];
    c->midi_note = -1;
    c->loop = 1;
    c->start_frame = c->end_frame = -1;
    snprintf(c->path, sizeof c->path, "%s/%s/%s", VELL_BINARY_DIR, dir, file);
    aviplay_clip_count = 1;
    AviplayParams params = {};
    uint32_t* frame = bench_frame(0);
    ModuleCall call = {};
    aviplay_dispatch(MODULE_MSG_RESET, &call);
    memcpy(&params, call.static_params, sizeof params);
    call = {};
    call.slot = 2;  // no share hand-off
    call.params = &params;
    call.frame = &frame;
    std::string line = std::string("file,") + c->path;
    call.line = line.c_str();
    aviplay_dispatch(MODULE_MSG_READ_PARAM, &call);
    if (params.clip != 0) {
        state.SkipWithError("the clip does not open (build the aviplay_clips target)");
        aviplay_clips_clear();
        return;
    }
    const int frames = c->frame_count;
    int n = 0;
    for (auto _ : state) {
        params.current_frame = n;
        n = ((n + step) % frames + frames) % frames;
        aviplay_dispatch(MODULE_MSG_FRAME, &call);
        benchmark::ClobberMemory();
    }
    bench_set_x_memcpy(state);
    call.line = "nofile";
    aviplay_dispatch(MODULE_MSG_READ_PARAM, &call);
    aviplay_clips_clear();
}

void aviplay_mjpeg_bench(benchmark::State& state) {
    aviplay_clip_bench(state, "show/dat/aviplay", "count_mjpeg.avi", 1);
}
void aviplay_raw_bench(benchmark::State& state) { aviplay_clip_bench(state, "show/dat/aviplay", "bench_raw.avi", 1); }
void aviplay_mpeg4_b_bench(benchmark::State& state) { aviplay_clip_bench(state, "clips", "bench_mpeg4_b.avi", 1); }
void aviplay_mpeg4_b_seek_bench(benchmark::State& state) {
    aviplay_clip_bench(state, "clips", "bench_mpeg4_b.avi", -7);
}

const int registered = [] {
    bench_defaults(benchmark::RegisterBenchmark("aviplay/mjpeg_frame", aviplay_mjpeg_bench));
    bench_defaults(benchmark::RegisterBenchmark("aviplay/raw_frame", aviplay_raw_bench));
    bench_defaults(benchmark::RegisterBenchmark("aviplay/mpeg4_b_frame", aviplay_mpeg4_b_bench));
    bench_defaults(benchmark::RegisterBenchmark("aviplay/mpeg4_b_seek_back", aviplay_mpeg4_b_seek_bench));
    return 0;
}();

}  // namespace
