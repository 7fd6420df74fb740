#include "core/engine.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "base/band_pool.h"
#include "base/fft.h"
#include "base/files.h"
#include "base/log.h"
#include "core/network.h"
#include "base/options.h"
#include "base/gui_calls.h"
#include "base/midi.h"
#include "core/launchpad.h"
#include "core/midi_mapper.h"
#include "core/script.h"
#include "core/timeline.h"
#include "core/trigger.h"
#include "core/display.h"
#include "core/input.h"
#include "core/sound.h"
#include "core/splash.h"
#include "core/windows.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/picture_files.h"
#include "gfx/ttf.h"
#include "mixer/faders.h"
#include "core/mixer_keys.h"
#include "mixer/mixer.h"
#include "mixer/mixer_frame.h"
#include "mixer/mixer_state.h"
#include "mixer/sources.h"
#include "platform/plat.h"
#include "posteffects/posteffects.h"
#include "sources/media/aviplay.h"

EngineSettings engine;
int pacing_mark;

// Workers running and the hand-off they take part in (0, 2 or 4); set by engine_workers_start.
static int handoff_mode = 0;
static std::thread worker_threads[4];

// ---------------------------------------------------------------------------------------------
// Start-up

void engine_init_playback() {
    // VELL_SEED fixes the seed so that two runs give the same frames
    unsigned seed = (unsigned)time(nullptr);
    if (const char* fixed = plat_env("VELL_SEED")) seed = (unsigned)strtoul(fixed, nullptr, 10);
    util_rand_seed(seed);
    engine_alloc_frames();

    if (option_present(OPT_REPLAY)) {
        log_line("> REPLAY < %s", option_text(OPT_REPLAY));
        // the show then has no events and no end: the user must hear why
        if (!timeline_load(option_text(OPT_REPLAY)))
            log_user("> REPLAY < no replay script %s: not in the data pack nor in %s/dat; the show runs without "
                     "its events until ESC or Ctrl+C ends it",
                     option_text(OPT_REPLAY), plat_current_dir().c_str());
        int start = timeline_find_key("start");
        if (start < 0) start = 0;  // no "start" event: the show begins at 0
        show_clock_start(start);
    }
    if (option_present(OPT_RESTART)) {
        if (!option_present(OPT_RESTART_TIME)) {
            log_line("!! NO_RESTART_TIME !!");
        } else {
            show_clock_offset(option_int(OPT_RESTART_TIME));
            timeline_record(time_offset, "restart", "", 1);
            log_line(">> RESTART = %d", time_offset);
        }
    }
    if (time_offset > 0) timeline_mark_until(time_offset - 1);

    engine.saveavi = option_present(OPT_SAVEAVI) ? 1 : 0;
    main_screen = main_screen_home;

    if (fft_load("fft_50.data") < 0) log_line("error loading fft_data: %s", "fft_50.data");
}

static int display_role_from(const char* text) {
    if (!strcmp(text, "<none>")) return DISPLAY_ROLE_NONE;
    if (!strcmp(text, "output")) return DISPLAY_ROLE_OUTPUT;
    if (!strcmp(text, "gui")) return DISPLAY_ROLE_GUI;
    return DISPLAY_ROLE_NONE;
}

// Display roles, output mode, scan lines and the fps settings.
static void engine_read_display_options() {
    engine.display_primary_role = DISPLAY_ROLE_NONE;
    engine.display_secondary_role = DISPLAY_ROLE_NONE;
    engine.display_primary_role = display_role_from(option_text(OPT_DISPLAY_PRIMARY));
    engine.display_secondary_role = display_role_from(option_text(OPT_DISPLAY_SECONDARY));
    if (engine.display_primary_role == DISPLAY_ROLE_NONE && engine.display_secondary_role == DISPLAY_ROLE_NONE) {
        engine.display_primary_role = DISPLAY_ROLE_GUI;
        engine.display_secondary_role = DISPLAY_ROLE_OUTPUT;
    }
    engine.gui_screen =
        (engine.display_primary_role == DISPLAY_ROLE_GUI || engine.display_secondary_role == DISPLAY_ROLE_GUI) ? 1 : 0;
    engine.gui_only =
        (engine.display_primary_role == DISPLAY_ROLE_GUI && engine.display_secondary_role == DISPLAY_ROLE_NONE) ? 1 : 0;
    if (option_present(OPT_GUI_WINDOWED)) {
        engine.display_secondary_role = DISPLAY_ROLE_NONE;
        engine.gui_windowed = 1;
        engine.display_primary_role = DISPLAY_ROLE_GUI;
    }

    engine.output_mode_width = option_present(OPT_OUTPUT_MODE_WIDTH)
                                   ? option_int_clamped(OPT_OUTPUT_MODE_WIDTH, render_width, 2560)
                                   : render_width;
    engine.output_mode_height = option_present(OPT_OUTPUT_MODE_HEIGHT)
                                    ? option_int_clamped(OPT_OUTPUT_MODE_HEIGHT, render_height, 1920)
                                    : render_height;
    engine.output_mode_nostretch = option_present(OPT_OUTPUT_MODE_NOSTRETCH) ? 1 : 0;
    engine.output_scanline_start = option_int_clamped(OPT_OUTPUT_SCANLINE_START, 0, render_height - 1);
    engine.output_scanline_end = option_present(OPT_OUTPUT_SCANLINE_END)
                                     ? option_int_clamped(OPT_OUTPUT_SCANLINE_END, 0, render_height - 1)
                                     : render_height - 1;
    if (engine.output_scanline_end < engine.output_scanline_start) engine.output_scanline_start = 0;

    engine.fps25 = option_present(OPT_FPS25) ? 1 : 0;
    engine.fps_nolimit = option_present(OPT_FPS_NOLIMIT) ? 1 : 0;
    engine.fps_max = option_int(OPT_FPS_MAX);
}

static void engine_read_flags() {
    engine.module_order = -1;
    engine.module_row = -1;
    mixer_set_view_mode(0);
    engine.interactive = option_present(OPT_INTERACTIVE) ? 1 : 0;
    engine.norecord = option_present(OPT_NORECORD) ? 1 : 0;
    engine.app_switch_on = option_present(OPT_APP_SWITCH_ON) ? 1 : 0;
    engine.mac_keyb = option_present(OPT_MAC_KEYB) ? 1 : 0;
    mixer_set_master_with_fx(option_present(OPT_MASTER_WITH_FX) ? 1 : 0);
    engine.fps_video = (uint16_t)option_int(option_present(OPT_FPS_VIDEO) ? OPT_FPS_VIDEO : OPT_SAVEAVI_FPS);
    engine.render_threads = (uint8_t)option_int(OPT_RENDER_MTH);
}

void engine_init() {
    memset(&engine, 0, sizeof engine);
    text_copy(engine.current_dir, plat_current_dir().c_str(), sizeof engine.current_dir);
    engine.display_primary_role = DISPLAY_ROLE_NONE;
    engine.display_secondary_role = DISPLAY_ROLE_NONE;
    engine_init_playback();
    log_line("> engine < init %dx%d", render_width, render_height);
    engine_read_display_options();
    // short sleeps between the heavy steps keep the UI thread and the splash responsive
    gfxlib_init();
    plat_sleep_ms(1);
    ttf_init();
    plat_sleep_ms(1);
    faders_init();
    plat_sleep_ms(1);
    mixer_init();
    mixer_reset();
    plat_sleep_ms(1);
    plat_sleep_ms(1);
    midi_mapper_init();
    plat_sleep_ms(1);
    mixer_read_output_options();
    input_state_reset();
    mixer_keys_clear();
    engine_read_flags();
    mixer_values_recorded();
    plat_sleep_ms(1);
    engine.mmx = 1;
}

static void request_snap_screen() {
    engine.screen_snap = 1;
    if (engine.gui_screen) gui_snapshot_request();
}

static void request_snap_state() {
    engine.state_snap = 1;
    if (engine.gui_screen) gui_state_button_animate();
}

static void request_save_frames() {
    if (engine.saveavi) {
        engine.saveavi = 2;
    } else {
        engine.saveavi = 1;
        engine.saved_frames = 0;
    }
}

static void request_music_volume(int percent) { engine.music_volume = percent; }

static void engine_handoff(const uint8_t wanted[4]);

void engine_register_mixer_requests() {
    mixer_engine_requests = {request_snap_screen, request_snap_state, request_save_frames, request_music_volume,
                             timeline_record, engine_handoff};
}

// A whole number in [lo, hi]: optional sign and digits only.
static int option_whole_in(const char* text, int lo, int hi, int* value) {
    const char* p = text;
    if (*p == '+' || *p == '-') p++;
    if (!*p || strlen(p) > 9) return 0;
    for (const char* d = p; *d; d++)
        if (*d < '0' || *d > '9') return 0;
    int v = atoi(text);
    if (v < lo || v > hi) return 0;
    *value = v;
    return 1;
}

void engine_options_check() {
    // clamping turned 'fps_max=0', '-1' or 'abc' into one frame a second and 'render_mth=99' into
    // no workers, with nothing said
    int v;
    if (option_present(OPT_FPS_MAX) && !option_whole_in(option_text(OPT_FPS_MAX), 1, 99, &v)) {
        log_line("!! fps_max=%s is no rate of 1..99, 50 is kept", option_text(OPT_FPS_MAX));
        engine.fps_max = 50;
    }
    if (option_present(OPT_RENDER_MTH) && !option_whole_in(option_text(OPT_RENDER_MTH), 0, 8, &v)) {
        log_line("!! render_mth=%s is not 0..8, the render workers are chosen by the processor count",
                 option_text(OPT_RENDER_MTH));
        engine.render_threads = RENDER_THREADS_AUTO;
    }
}

int render_threads_for(int render_mth, int cpus) {
    int threads = render_mth;
    if (threads == RENDER_THREADS_THREE && cpus < 4) threads = RENDER_THREADS_ONE;
    if (threads == RENDER_THREADS_ONE && cpus < 2) threads = RENDER_THREADS_NONE;
    if (threads == RENDER_THREADS_AUTO)
        threads = cpus >= 4 ? RENDER_THREADS_THREE : cpus >= 2 ? RENDER_THREADS_ONE : RENDER_THREADS_NONE;
    // only one worker (2) and three workers (4) have a hand-off; no value may leave the getters
    // believing that workers render the slots
    if (threads != RENDER_THREADS_ONE && threads != RENDER_THREADS_THREE) threads = RENDER_THREADS_NONE;
    return threads;
}

int engine_startup() {
    if (!option_present(OPT_NOLOADER)) splash_start();
    log_banner();
    if (alloc_failed) return -1;
    engine_init();
    engine_options_check();

    engine.render_threads = (uint8_t)render_threads_for(engine.render_threads, plat_cpu_count());
    sources_set_render_workers(engine.render_threads);
    if (engine.render_threads) log_line("> core < using %d render threats", engine.render_threads);
    if (alloc_failed) return -1;

    if (!option_present(OPT_NOSOUND)) {
        log_line("> sound < init");
        sound_clear_slots();
        if (option_present(OPT_MUSIC) && sound_load(0, option_text(OPT_MUSIC)) != 0) {
            log_user("> sound < error replay sound file: %s", option_text(OPT_MUSIC));
            // the music is read from the folder the show was started in, not from the data pack
            if (!file_find(option_text(OPT_MUSIC), 0))
                log_user("> sound < %s is not in %s: the show must be started from its run folder build/show",
                         option_text(OPT_MUSIC), plat_current_dir().c_str());
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Render workers and the per-frame slot hand-off

// Counted rather than set: each slot is rendered at most once a frame, by one thread. The time a
// render took orders the next frame's slots.
static int64_t slot_cost_ns[4];

static void slot_render(int slot, uint32_t** frame) {
    const auto begin = std::chrono::steady_clock::now();
    source_render_slot(slot, frame);
    mixer.rendered[slot]++;
    const auto took = std::chrono::steady_clock::now() - begin;
    slot_cost_ns[slot] = std::chrono::duration_cast<std::chrono::nanoseconds>(took).count();
}

// Slot 0 draws into the working frame, where the mix begins; its front frame gets a copy when
// another slot or a preview reads it. The others draw into their front frames.
static void handoff_draw(int slot) {
    if (slot != 0) {
        slot_render(slot, &slot_frames[slot][0]);
        return;
    }
    slot_render(0, &main_screen);
    if (mixer.needed[0] || mixer.view_mode == 1 || mixer.view_mode == 7) frame_copy(slot_frames[0][0], main_screen);
}

// The slots of one frame, the dearest last time first, set by the engine thread before it
// publishes the frame. The engine thread and every worker take the next one until none is left:
// one atomic step per slot, so two threads never draw one slot, and no thread draws two while
// another has nothing to do.
static uint8_t handoff_order[4];
static int handoff_count = 0;
static std::atomic<int> handoff_next{0};

static void handoff_take() {
    for (int i = handoff_next.fetch_add(1, std::memory_order_relaxed); i < handoff_count;
         i = handoff_next.fetch_add(1, std::memory_order_relaxed))
        handoff_draw(handoff_order[i]);
}

// The hand-off of one frame, on atomics: the engine thread publishes the frame's number once the
// state the workers read is set, every worker takes slots of that frame and publishes the number
// back, and the engine thread waits for all of them before the frame goes on. Waits sleep on the
// atomics (futexes), so a waiting thread takes no processor time.
static std::atomic<uint32_t> handoff_frame{0};
static std::atomic<uint32_t> worker_frame[4];  // the last frame whose slots worker k has finished
static std::atomic<uint8_t> workers_quit{0};

int render_worker(int k) {
    // from the number set before the thread began: a frame published before it got here is not missed
    uint32_t done = worker_frame[k].load(std::memory_order_acquire);
    for (;;) {
        handoff_frame.wait(done, std::memory_order_acquire);
        if (workers_quit.load(std::memory_order_acquire)) return 0;
        const uint32_t frame = handoff_frame.load(std::memory_order_acquire);
        if (frame == done) continue;
        handoff_take();
        done = frame;
        worker_frame[k].store(frame, std::memory_order_release);
        worker_frame[k].notify_one();
    }
}

static int handoff_workers() {
    return handoff_mode == RENDER_THREADS_THREE ? 3 : handoff_mode == RENDER_THREADS_ONE ? 1 : 0;
}

void engine_workers_start() {
    // the band pool for the whole-frame passes; VELL_BAND_THREADS=1 runs them serially
    const char* band_threads = plat_env("VELL_BAND_THREADS");
    band_pool_start(band_threads ? atoi(band_threads) : 0);
    handoff_mode = RENDER_THREADS_NONE;
    sources_set_render_workers(engine.render_threads);
    mixer_engine_requests.render_slots = engine_handoff;  // the mixer calls it once the levels are set
    workers_quit.store(0, std::memory_order_release);
    const uint32_t frame = handoff_frame.load(std::memory_order_acquire);
    for (int k = 1; k <= 3; k++) worker_frame[k].store(frame, std::memory_order_release);
    if (engine.render_threads == RENDER_THREADS_THREE || engine.render_threads == RENDER_THREADS_ONE)
        handoff_mode = engine.render_threads;
    for (int k = 1; k <= handoff_workers(); k++) worker_threads[k] = std::thread(render_worker, k);
}

void engine_workers_stop() {
    quit_state = 2;
    handoff_mode = RENDER_THREADS_NONE;
    workers_quit.store(1, std::memory_order_release);
    // a new number wakes every worker; they see the quit flag first
    handoff_frame.fetch_add(1, std::memory_order_acq_rel);
    handoff_frame.notify_all();
    for (int k = 1; k <= 3; k++)
        if (worker_threads[k].joinable()) worker_threads[k].join();
    band_pool_stop();
}

// Start of every frame, with or without workers: the rendered flags cleared, and the slots that
// others texture with turn their front and back frames, so that users read last frame's picture
// while the slot draws the new one.
static void engine_slots_turn() {
    for (int i = 0; i < 4; i++) mixer.rendered[i] = 0;
    for (int i = 0; i < 4; i++) {
        mixer.needed[i] =
            (uint8_t)(mixer.slot_uses[0][i] + mixer.slot_uses[1][i] + mixer.slot_uses[2][i] + mixer.slot_uses[3][i]);
        if (mixer.needed[i]) swap_ptr(&slot_frames[i][0], &slot_frames[i][1]);
    }
    if (mixer.cross_fade == 255 && mixer.needed[0]) mixer.needed[1] = 1;
}

// The engine thread's side of one frame's hand-off, run by the mixer once the frame's time, events,
// ticks and fader levels are in place, so that the workers draw the same pictures that the getters
// draw without them. The slots drawn are the ones the mix asks for, the engine thread taking its
// share with the workers.
static void engine_handoff(const uint8_t wanted[4]) {
    if (!handoff_mode) return;
    handoff_count = 0;
    for (int slot = 0; slot < 4; slot++) {
        if (!wanted[slot]) continue;
        int i = handoff_count++;
        for (; i > 0 && slot_cost_ns[handoff_order[i - 1]] < slot_cost_ns[slot]; i--)
            handoff_order[i] = handoff_order[i - 1];
        handoff_order[i] = (uint8_t)slot;
    }
    handoff_next.store(0, std::memory_order_relaxed);

    const uint32_t frame = handoff_frame.load(std::memory_order_relaxed) + 1;
    handoff_frame.store(frame, std::memory_order_release);
    handoff_frame.notify_all();
    handoff_take();

    const int n = handoff_workers();
    for (int k = 1; k <= n; k++)
        for (uint32_t seen = worker_frame[k].load(std::memory_order_acquire); seen != frame;
             seen = worker_frame[k].load(std::memory_order_acquire))
            worker_frame[k].wait(seen, std::memory_order_acquire);
    // unloads and zone selections that renders asked for while several threads drew
    sources_apply_requests();
}

// ---------------------------------------------------------------------------------------------
// The frame

void engine_step() {
    int elapsed = 0;
    if (!show_clock_advance(engine.saveavi || engine.fps25 ? 1000 / engine.fps_video : 0, &elapsed)) return;
    engine.fps_now = 1000.0f / (float)elapsed;

    midi_poll();
    joystick_poll();
    mixer_record_changes();
    trigger_list_fire(0, trigger_check);
    timeline_replay(show_time, script_pre_event, script_execute);
    fft_pick(show_time);
    mixer_frame(elapsed);
    input_remember_last_key();

    if (engine.snap_key) {
        uint8_t ctrl = 0, lctrl = 0, rctrl = 0;
        input_ctrl_bytes(&ctrl, &lctrl, &rctrl);
        if (engine.snap_key && !ctrl && !lctrl && !rctrl) {
            engine.snap_key = 0;
            engine.screen_snap = 1;
            if (engine.gui_screen) gui_snapshot_request();
        }
        if (engine.snap_key && lctrl && !engine.saveavi) {
            engine.snap_key = 0;
            engine.saveavi = 1;
            engine.saved_frames = 0;
        }
        if (engine.snap_key && rctrl && !engine.saveavi) {
            engine.snap_key = 0;
            engine.fps25 = engine.fps25 ? 0 : 1;
            if (!engine.fps25) {
                // back on the real clock from where fixed-step time stands
                show_clock_resume(1000 / engine.fps_video);
            } else {
                engine.fps_now = engine.fps_video;
            }
        }
    }

    input_frame_reset();
    // serving the snapshot and state-save requests writes nothing
    empty_handler();
    engine.screen_snap = 0;
    engine.state_snap = 0;
}

// How long before the frame's end the pacing sleep wakes, in microseconds: room for the
// scheduler's wake-up delay, so that the clock is read when the millisecond turns.
constexpr int PACE_WAKE_EARLY_US = 500;

static void engine_pace() {
    if (engine.fps25 || engine.fps_nolimit) return;
    int wait = 1000 / engine.fps_max;
    int now = plat_ticks_ms();
    // Linux sleeps to well under a millisecond: sleep until just before the period ends, then read
    // the clock for the rest, so that the period and pacing_mark stay those of a busy wait
    if (now - pacing_mark < wait) {
        plat_sleep_until_ms(pacing_mark + wait, PACE_WAKE_EARLY_US);
        now = plat_ticks_ms();
    }
    while (now - pacing_mark < wait) now = plat_ticks_ms();
    pacing_mark = now;
}

void engine_frame() {
    render_window_pump_messages();
    app_state.ui_lock.lock();
    app_state.ui_lock.unlock();
    engine_slots_turn();
    // unloads and zone selections that last frame's renders asked for while several threads drew
    sources_apply_requests();
    engine_step();
    engine.fps_sum += engine.fps_now;
    engine.frame_count += 1;
    displays_present();
    engine_pace();
}

int engine_run_frames(int n) {
    int ran = 0;
    while (ran < n && quit_state != 2) {
        engine_frame();
        ran++;
    }
    return ran;
}

// ---------------------------------------------------------------------------------------------
// Shutdown

void engine_shutdown_record() {
    if (option_present(OPT_RECORD) && !engine.norecord) timeline_save(option_text(OPT_RECORD));
    sources_shutdown();
}

void engine_shutdown() {
    osc_receiver_close_global();
    input_mouse_release();
    if (!option_present(OPT_NOSOUND)) sound_release_all();
    engine_shutdown_record();
    midi_in_close_all();
    launchpad_stop();
    float average = engine.frame_count ? engine.fps_sum / (float)engine.frame_count : 0.0f;
    log_line("> core < average ftp: %f", average);
}

// VELL_FRAMES=N: the show ends after N frames as the ESC key ends it.
static int engine_frames_limit() {
    const char* text = plat_env("VELL_FRAMES");
    return text ? atoi(text) : 0;
}

// VELL_FRAME_TIMES=FILE: every frame's time in microseconds, one a line, written when the show ends.
static void engine_frame_times_write(const std::vector<int64_t>& times) {
    const char* path = plat_env("VELL_FRAME_TIMES");
    if (!path) return;
    FILE* f = fopen(path, "w");
    if (!f) {
        log_line("!! frame times: cannot write %s", path);
        return;
    }
    for (int64_t t : times) fprintf(f, "%lld\n", (long long)t);
    fclose(f);
}

int engine_thread() {
    while (!app_state.ui_ready) plat_sleep_ms(1);

    if (engine_startup() != 0) {
        // the frame loop and the shutdown need the frames: end the show here
        log_line("> engine < start-up failed, the show ends");
        if (!option_present(OPT_NOLOADER)) splash_stop();
        quit_state = 2;
        return 0;
    }

    render_window_create();
    aviplay_set_gui_screen(engine.gui_screen);  // its thumbnails are made at load, for the GUI only
    sources_load();
    posteffects_set_gui_display(engine.gui_screen);
    posteffects_3dsystem_init();
    displays_init();
    if (!engine.gui_windowed) {
        splash_clear_request();
        windows_activate();
    }
    if (!option_present(OPT_NOLOADER)) splash_stop();

    log_line(". memory usage:%d MB", loaded_bytes / (1 << 20));
    log_line("> VELLANTROPE < inner loop start");
    app_state.app_running = 1;
    main_window_title(TITLE_BANNER);

    engine_workers_start();

    windows_queue_clear();
    app_state.engine_running_count++;
    if (option_present(OPT_MUSIC)) sound_play(0);

    int limit = engine_frames_limit();
    const bool timed = plat_env("VELL_FRAME_TIMES") != nullptr;
    std::vector<int64_t> frame_times;
    while (quit_state != 2) {
        const auto begin = std::chrono::steady_clock::now();
        engine_frame();
        if (timed)
            frame_times.push_back(
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin)
                    .count());
        if (limit > 0 && engine.frame_count >= limit) quit_state = 2;
        // a signal during start-up is seen here, once the frames and displays are there to shut down
        if (plat_quit_signalled()) quit_state = 2;
    }

    engine_workers_stop();
    engine_frame_times_write(frame_times);
    mixer_set_view_mode(0);
    quit_state = 2;
    memset(output_frame, 0, (size_t)render_width * (size_t)render_height * 4);
    displays_present();
    engine_shutdown();
    app_state.app_running = 0;
    app_state.engine_running_count--;
    display_list_release_all();
    return 0;
}

void engine_fps25_switch(int on) {
    if (on && !engine.fps25) {
        engine.fps25 = 1;
        engine.fps_now = 25.0f;
    } else if (!on && engine.fps25) {
        engine.fps25 = 0;
        show_clock_resume(engine.fps_video ? 1000 / engine.fps_video : 40);
    }
}
