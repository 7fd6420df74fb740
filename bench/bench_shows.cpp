// The presentation and scene sources drawing one 1280 x 720 frame: NAME/frame at a typical
// moment (the timed shows in their fade-in, where they blur; the particle and spark sources after
// a hundred frames of their own motion, restored before every timed frame).
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/band_pool.h"
#include "base/frame.h"
#include "bench/bench_util.h"
#include "gfx/gfxlib.h"
#include "gfx/sys3d.h"
#include "mixer/input_state.h"
#include "sources/scenes/blorq.h"
#include "sources/scenes/mervix.h"
#include "sources/scenes/t_bmove.h"
#include "sources/scenes/t_netsp.h"
#include "sources/scenes/t_packf.h"
#include "sources/scenes/t_qr.h"
#include "sources/scenes/tshows.h"

namespace {

// Times single frames of presentation and scene modules by sending them messages directly, without
// the rest of the show. A typical body calls bench_setup, fills the module's global pictures and
// maps itself, takes a parameter block from RESET, moves show_time to the wanted moment and enters
// bench_frame_loop. That loop sends FRAME on slot 1 and leaves show_time alone, so the moment
// holds for the whole run. The modules keep their state in globals, so setup has to come before
// RESET, and RESET before the first frame. Registration happens during static initialisation; the
// bodies run later.
void bench_setup() {
    bench_render_size();
    if (!coltab) {
        alloc_mem(&coltab, (size_t)COLTAB_ROWS * 256);
        coltab_build_formula();
    }
    work_frames[1] = bench_frame(1);
}

// A picture of fixed random colours: opaque (a photograph), or as a text or a shape holds them,
// clear but for blocks of 8 x 8 pixels, one in five, opaque with soft edges of random alpha.
void bench_picture(Picture* p, int w, int h, bool opaque, int seed) {
    picture_create32(p, w, h);
    uint32_t* px = (uint32_t*)p->pixels;
    uint32_t s = 1234567u + (uint32_t)seed;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Advances for clear pixels too, so a pixel's colour depends on the seed and its
            // position, not on whether the picture is opaque.
            s = s * 1664525u + 1013904223u;
            // Unsigned products wrap, which is well defined, and the value is constant across a
            // block. With seed 10, block (0,0) gives 10, divisible by 5, so it is ink; block (0,1)
            // gives 40503 ^ 10 = 40509, remainder 4, so it is clear.
            const uint32_t block = ((uint32_t)(x / 8) * 2654435761u) ^ ((uint32_t)(y / 8) * 40503u) ^ (uint32_t)seed;
            const bool ink = block % 5 == 0;
            // True for the top row and left column of a block only, 15 of its 64 pixels.
            const bool edge = x % 8 == 0 || y % 8 == 0;
            const uint32_t alpha = opaque ? 255u : !ink ? 0u : edge ? (s >> 24) : 255u;
            // The low 24 bits of s are the colour and are kept even where alpha is 0; the colour
            // is not multiplied by alpha. A soft edge takes its alpha from the top 8 bits of the
            // same s.
            px[y * w + x] = (s & 0x00FFFFFFu) | alpha << 24;
        }
}

void bench_tick(ModuleDispatch dispatch, void* params, int elapsed) {
    ModuleCall call = {};
    call.slot = 1;
    call.params = params;
    // The field holds a byte, so an elapsed above 255 would wrap: 300 would arrive as 44. Longer
    // spans need several ticks.
    call.elapsed = (uint8_t)elapsed;
    dispatch(MODULE_MSG_TICK, &call);
}

// params must outlive the loop, and whatever the module writes there carries over from frame to
// frame. State that has to be the same for each frame is put back by before, which runs with the
// clock stopped; without it the timer is never paused.
void bench_frame_loop(benchmark::State& state, ModuleDispatch dispatch, void* params, void (*before)() = nullptr) {
    uint32_t* frame = bench_frame(0);
    for (auto _ : state) {
        if (before) {
            state.PauseTiming();
            before();
            state.ResumeTiming();
        }
        // A fresh zeroed call for each frame, so nothing a dispatch stores in it reaches the next.
        // The frame pointer is declared outside the loop and passed by address, so a change to it
        // does persist.
        ModuleCall call = {};
        call.slot = 1;
        call.params = params;
        call.frame = &frame;
        dispatch(MODULE_MSG_FRAME, &call);
        benchmark::ClobberMemory();
    }
    // If no baseline exists yet, this measures one by copying between frames 0 and 1, so it stays
    // behind the loop that draws on them.
    bench_set_x_memcpy(state);
}

void backgrshow_bench(benchmark::State& state) {
    bench_setup();
    show_plasma_build(&backgrshow_maps);
    bench_picture(&backgrshow_pictures[0], 1280, 720, true, 1);
    show_time = 0;
    // RESET is sent at show time 0 and the frames are drawn at 2500, so the module sees a clock
    // 2500 past its reset. The other timed shows use the same two steps with their own moments.
    TBackgrshowParams p = bench_reset<TBackgrshowParams>(t_backgrshow_dispatch);
    show_time = 2500;
    bench_frame_loop(state, t_backgrshow_dispatch, &p);
}

void claimshow_bench(benchmark::State& state) {
    bench_setup();
    show_plasma_build(&claimshow_maps);
    bench_picture(&claimshow_background, 1280, 720, true, 2);
    for (int i = 0; i < SHOW_CLAIMS; i++) bench_picture(&claimshow_claims[i], 1280, 720, false, 3 + i);
    bench_picture(&claimshow_shine, 1280, 720, false, 9);
    show_time = 0;
    TClaimshowParams p = bench_reset<TClaimshowParams>(t_claimshow_dispatch);
    show_time = 4500;  // text fading in, shine passing
    bench_frame_loop(state, t_claimshow_dispatch, &p);
}

void prodshow_bench(benchmark::State& state) {
    bench_setup();
    show_wave_build(prodshow_wave, 0);
    bench_picture(&prodshow_product, 1280, 514, false, 10);
    bench_picture(&prodshow_text, 1280, 200, false, 11);
    show_time = 0;
    TProdshowParams p = bench_reset<TProdshowParams>(t_prodshow_dispatch);
    show_time = 2000;
    bench_frame_loop(state, t_prodshow_dispatch, &p);
}

void slideshow_bench(benchmark::State& state) {
    bench_setup();
    // Seeded before the wave is built and RESET is sent, so anything they take from rand() is the
    // same on each run.
    srand(1);
    show_wave_build(slideshow_wave, 1);
    bench_picture(&slideshow_images[0], 1280, 515, true, 12);
    bench_picture(&slideshow_texts[0], 1280, 515, false, 13);
    show_time = 0;
    TSlideshowParams p = bench_reset<TSlideshowParams>(t_slideshow_dispatch);
    show_time = 1000;
    bench_frame_loop(state, t_slideshow_dispatch, &p);
}

void themeshow_bench(benchmark::State& state) {
    bench_setup();
    srand(1);
    show_wave_build(themeshow_wave, 2);
    bench_picture(&themeshow_pictures[0], 1280, 720, true, 14);
    bench_picture(&themeshow_texts[0], 1280, 720, false, 15);
    show_time = 0;
    TThemeshowParams p = bench_reset<TThemeshowParams>(t_themeshow_dispatch);
    show_time = 1500;
    bench_frame_loop(state, t_themeshow_dispatch, &p);
}

void bmove_bench(benchmark::State& state) {
    bench_setup();
    srand(1);
    bmove_blocks_create();
    bench_picture(&bmove.block, 72, 28, true, 16);
    bench_picture(&bmove.red, 1216, 28, true, 17);
    bench_picture(&bmove.bgdata, 1236, 134, false, 18);
    // no font picture: the texts cost their loops only
    static TBmoveParams p = bench_reset<TBmoveParams>(t_bmove_dispatch);
    // 100 ticks of 40 carry the motion 4000 forward; one tick could not, since elapsed is cut to a
    // byte. The loop afterwards sends no ticks.
    for (int i = 0; i < 100; i++) bench_tick(t_bmove_dispatch, &p, 40);
    bench_frame_loop(state, t_bmove_dispatch, &p);
}

std::vector<NetspParticle> netsp_saved;
std::vector<uint32_t> netsp_trail_saved;
// Needs both vectors filled first, since it copies full lengths without looking at their sizes.
// The trail was saved as frame_pixels() entries and goes back as frame_bytes() bytes, so the
// render size must not change in between.
void netsp_restore() {
    memcpy(netsp_pool, netsp_saved.data(), sizeof netsp_pool);
    memcpy(netsp_trail, netsp_trail_saved.data(), frame_bytes());
}

void netsp_bench(benchmark::State& state) {
    bench_setup();
    srand(1);
    ModuleCall load = {};
    t_netsp_dispatch(MODULE_MSG_LOAD, &load);
    // Sent for its effect on the module; the returned byte is dropped and the zero block below is
    // used instead.
    bench_reset<uint8_t>(t_netsp_dispatch);
    uint8_t block = 0;
    uint32_t* frame = bench_frame(0);
    for (int i = 0; i < 100; i++) {
        ModuleCall call = {};
        call.slot = 1;
        call.params = &block;
        call.frame = &frame;
        // No ticks here: the particles move as part of FRAME itself, which is why the timed loop
        // needs netsp_restore.
        t_netsp_dispatch(MODULE_MSG_FRAME, &call);
    }
    netsp_saved.assign(netsp_pool, netsp_pool + NETSP_POOL);
    netsp_trail_saved.assign(netsp_trail, netsp_trail + frame_pixels());
    // Counted at the snapshot, so it is the number each timed frame starts with.
    state.counters["particles"] = netsp_alive_count();
    bench_frame_loop(state, t_netsp_dispatch, &block, netsp_restore);
}

std::vector<PackfSpark> packf_saved;
std::vector<PackfPacket> packf_packets_saved;
// Like netsp_restore, valid only after packf_warm has filled both vectors.
void packf_restore() {
    memcpy(packf.sparks, packf_saved.data(), sizeof packf.sparks);
    memcpy(packf.packets, packf_packets_saved.data(), sizeof packf.packets);
}

// 300 frames into the flow: sparks alive, bursts under way; the pool and packets kept for the loop.
TPackfParams* packf_warm(benchmark::State& state) {
    bench_setup();
    sys3d_init();
    srand(1);
    packf_build();
    // Static because its address is returned to the caller.
    static TPackfParams p = bench_reset<TPackfParams>(t_packf_dispatch);
    uint32_t* frame = bench_frame(0);
    for (int i = 0; i < 300; i++) {
        bench_tick(t_packf_dispatch, &p, 40);
        // Keeps the show clock in step with the tick's elapsed: 300 rounds move both on by 12000.
        show_time += 40;
        ModuleCall call = {};
        call.slot = 1;
        call.params = &p;
        call.frame = &frame;
        t_packf_dispatch(MODULE_MSG_FRAME, &call);
    }
    packf_saved.assign(packf.sparks, packf.sparks + PACKF_SPARKS);
    packf_packets_saved.assign(packf.packets, packf.packets + PACKF_PACKETS);
    int alive = 0;
    for (const PackfSpark& s : packf.sparks) alive += s.alive;
    state.counters["sparks"] = alive;
    return &p;
}

void packf_bench(benchmark::State& state) {
    TPackfParams* p = packf_warm(state);
    bench_frame_loop(state, t_packf_dispatch, p, packf_restore);
}

// The spark pass alone over the same pool.
void packf_sparks_bench(benchmark::State& state) {
    // Called for the spark pool it leaves in the packf global; the returned block is not needed,
    // as the pass takes only the frame.
    packf_warm(state);
    uint32_t* frame = bench_frame(0);
    for (auto _ : state) {
        packf_draw_sparks(frame);
        benchmark::DoNotOptimize(frame[0]);
    }
}

void qr_bench(benchmark::State& state) {
    bench_setup();
    bench_picture(&qrdata.qr, 290, 290, true, 20);
    bench_picture(&qrdata.code, 400, 2000, false, 21);
    bench_picture(&qrdata.code_col, 64, 4000, false, 22);
    bench_picture(&qrdata.stripe, 64, 720, false, 23);
    // Fixed random bytes from a frame that is not drawn on here. line_bytes must not exceed that
    // frame's 1280 x 721 x 4 = 3691520 bytes.
    memcpy(qrdata.line_bytes, bench_frame(2), sizeof qrdata.line_bytes);
    static TQrParams p = bench_reset<TQrParams>(t_qr_dispatch);
    // Set after the static initialiser, which runs on the first call only, so these two fields
    // hold the same values at the start of each call.
    p.qr = 1;
    p.phase = 2000;
    show_time = 12345;
    bench_frame_loop(state, t_qr_dispatch, &p);
}

// The shows' horizontal box blur of a whole frame at radius n, through the slot's work frame.
void box_blur_bench(benchmark::State& state) {
    bench_setup();
    uint32_t* frame = bench_frame(0);
    ModuleCall call = {};
    call.slot = 1;
    call.frame = &frame;
    for (auto _ : state) {
        show_box_blur(&call, (int)state.range(0));
        benchmark::DoNotOptimize(frame[0]);
    }
    // Puts the usual buffer back as slot 1's work frame, whatever pointer the blurs left there.
    work_frames[1] = bench_frame(1);
}

void mervix_bench(benchmark::State& state) {
    bench_setup();
    srand(1);
    show_time = 1000;
    static MervixParams p = bench_reset<MervixParams>(mervix_dispatch);
    show_time = 2000;
    bench_frame_loop(state, mervix_dispatch, &p);
}

void blorq_bench(benchmark::State& state, int plug) {
    bench_setup();
    srand(1);
    bench_picture(&lava.texture, 1280, 1440, true, 24);
    bench_picture(&lava.box, 16, 16, true, 25);
    bench_picture(&lava.box_key, 16, 16, true, 26);
    memset(lava.mask, 1, sizeof lava.mask);
    bench_picture(&china.text_a, 1280, 2160, true, 27);
    bench_picture(&china.text_b, 1280, 2160, true, 28);
    bench_picture(&china.logo, 1280, 720, true, 29);
    static BlorqParams p;
    // Assigned apart from the declaration, so RESET runs on each call; the lava and china rows
    // share this block, and neither starts from the other's plug.
    p = bench_reset<BlorqParams>(blorq_dispatch);
    ModuleCall line = {};
    line.params = &p;
    char text[16];
    // Selects the plug through the module's own parameter reader, as a text line. "plug," takes 5
    // of the 16 bytes, leaving 10 characters for the number and one for the terminator.
    snprintf(text, sizeof text, "plug,%d", plug);
    line.line = text;
    blorq_dispatch(MODULE_MSG_READ_PARAM, &line);
    if (plug == BLORQ_PLUG_LAVA) {
        lava.text = 1;
        lava.pos_shift = 3;
    } else {
        china.countdown = 100;  // a flash running
    }
    bench_frame_loop(state, blorq_dispatch, &p);
}

// The initialiser runs before main, so the rows exist when the benchmark library starts; the 0
// only gives the constant a value.
const int registered = [] {
    bench_defaults(benchmark::RegisterBenchmark("t_backgrshow/frame", backgrshow_bench));
    bench_defaults(benchmark::RegisterBenchmark("t_claimshow/frame", claimshow_bench));
    bench_defaults(benchmark::RegisterBenchmark("t_prodshow/frame", prodshow_bench));
    bench_defaults(benchmark::RegisterBenchmark("t_slideshow/frame", slideshow_bench));
    bench_defaults(benchmark::RegisterBenchmark("t_themeshow/frame", themeshow_bench));
    bench_defaults(benchmark::RegisterBenchmark("t_bmove/frame", bmove_bench));
    bench_defaults(benchmark::RegisterBenchmark("t_netsp/frame", netsp_bench));
    bench_defaults(benchmark::RegisterBenchmark("t_packf/frame", packf_bench));
    bench_defaults(benchmark::RegisterBenchmark("t_packf/sparks", packf_sparks_bench));
    bench_defaults(benchmark::RegisterBenchmark("t_qr/frame", qr_bench));
    // the background's 64-row bands on a pool of four threads
    bench_defaults(benchmark::RegisterBenchmark("t_qr/frame/bands/4", [](benchmark::State& s) {
        // The pool lives just for this call, so rows that run afterwards are not spread over its
        // threads.
        band_pool_start(4);
        qr_bench(s);
        band_pool_stop();
    }))->UseRealTime();
    // Each Arg makes its own row, and box_blur_bench reads it as the radius through
    // state.range(0).
    bench_defaults(benchmark::RegisterBenchmark("show_box_blur", box_blur_bench))->Arg(5)->Arg(63);
    bench_defaults(benchmark::RegisterBenchmark("mervix/frame", mervix_bench));
    bench_defaults(benchmark::RegisterBenchmark("-blorq-/frame/lava", blorq_bench, BLORQ_PLUG_LAVA));
    bench_defaults(benchmark::RegisterBenchmark("-blorq-/frame/china", blorq_bench, BLORQ_PLUG_CHINA));
    return 0;
}();

}  // namespace
