#include "core/engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/options.h"
#include "core/startup.h"
#include "base/util.h"
#include "mixer/mixer_state.h"
#include "platform/plat.h"
#include "mixer/sources.h"
#include "tests/support/fake_clock.h"
#include "tests/support/recording_module.h"

namespace {

void engine_frame_slots(std::vector<uint32_t**>& out) {
    out = {&main_screen_home, &output_frame, &scene_frame2, &temp_frame, &temp_frame2, &scene_frame, &preview_frame};
    for (int i = 0; i < 4; i++) {
        out.push_back(&work_frames[i]);
        out.push_back(&work_frames2[i]);
    }
    for (int i = 0; i < STORED_FRAMES; i++) out.push_back(&stored_frames[i]);
}

void free_engine_frames() {
    std::vector<uint32_t**> frames;
    engine_frame_slots(frames);
    for (uint32_t** f : frames) free_mem(f);
    main_screen = nullptr;
}

class Engine : public ::testing::Test {
protected:
    uint32_t slot_buffers[4][2][64 * 33] = {};

    void SetUp() override {
        option_clear();
        log_reset();
        log_set_echo(0);
        alloc_failed = 0;
        quit_state = 0;
        render_width = 64;
        render_height = 32;
        FakeClock::install(1000, 1);
        memset(&mixer, 0, sizeof mixer);
        use_slot_buffers();
    }
    // The fader set-up of engine_init gives the slots frames of its own; the tests use theirs.
    void use_slot_buffers() {
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 2; j++) slot_frames[i][j] = slot_buffers[i][j];
    }
    void TearDown() override {
        engine_workers_stop();  // a test that failed half-way may leave them running
        quit_state = 0;
        free_engine_frames();
        // the mixer's own buffers: the next SetUp clears the record, and a test that starts the
        // engine more than once would lose them
        free_mem(&mixer.blur_prev_frame);
        free_mem(&mixer.time_distort_history[0]);
        free_mem(&mixer.time_distort_map_bytes);
        for (int i = 0; i < 4; i++) slot_frames[i][0] = slot_frames[i][1] = nullptr;
        FakeClock::remove();
        option_clear();
        log_set_echo(0);
        log_reset();
        unsetenv("VELL_FRAMES");
        render_width = 640;
        render_height = 480;
        app_state.ui_ready = 0;
    }

    // engine_init over the given option lines, then show time and the clock from scratch.
    void init(const std::vector<const char*>& lines) {
        for (const char* line : lines) option_add(line);
        engine_init();
        // the fader set-up in engine_init makes slot frames of its own; the tests watch theirs
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 2; j++) slot_frames[i][j] = slot_buffers[i][j];
        show_time = prev_frame_time = time_offset = pacing_mark = 0;
        clock_base = -1;
        FakeClock::install(1000, 1);
    }
};

// ---------------------------------------------------------------------------------------------

TEST(RenderThreads, FromRenderMthAndProcessorCount) {
    struct Row {
        int mth, cpus, want;
    } rows[] = {
        {0, 8, 0}, {1, 1, 0}, {1, 2, 2}, {1, 3, 2}, {1, 4, 4}, {1, 16, 4}, {2, 1, 0}, {2, 2, 2}, {2, 8, 2},
        {4, 1, 0}, {4, 2, 2}, {4, 3, 2}, {4, 4, 4}, {4, 15, 4},
        // values without a hand-off of their own run no workers
        {3, 8, 0}, {5, 8, 0}, {6, 8, 0}, {7, 8, 0}, {8, 8, 0}, {3, 1, 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(render_threads_for(r.mth, r.cpus), r.want) << r.mth << " on " << r.cpus;
    }
}

TEST_F(Engine, InitReadsTheSettings) {
    init({});
    EXPECT_EQ(engine.fps_max, 50);
    EXPECT_EQ(engine.fps_video, 25);
    EXPECT_EQ(engine.render_threads, 0);
    EXPECT_EQ(engine.display_primary_role, DISPLAY_ROLE_GUI);  // no display option: GUI and output
    EXPECT_EQ(engine.display_secondary_role, DISPLAY_ROLE_OUTPUT);
    EXPECT_EQ(engine.gui_screen, 1);
    EXPECT_EQ(engine.gui_only, 0);
    EXPECT_EQ(engine.module_order, -1);
    EXPECT_EQ(engine.module_row, -1);
    EXPECT_EQ(engine.mmx, 1);
    EXPECT_EQ(engine.output_mode_width, 64);
    EXPECT_EQ(engine.output_mode_height, 32);
    EXPECT_EQ(engine.output_scanline_start, 0);
    EXPECT_EQ(engine.output_scanline_end, 31);
    EXPECT_EQ(main_screen, main_screen_home);
    EXPECT_NE(engine.current_dir[0], 0);
}

TEST_F(Engine, InitOptionTable) {
    struct Row {
        std::vector<const char*> lines;
        int primary, secondary, gui_screen, gui_only, gui_windowed, fps_max, fps_video, scan_start, scan_end;
        int render_mth;
    } rows[] = {
        {{"gui_windowed"}, 1, -1, 1, 0, 1, 50, 25, 0, 31, 0},
        {{"display_primary=output"}, 0, -1, 0, 0, 0, 50, 25, 0, 31, 0},
        {{"display_primary=GUI", "display_secondary=<none>"}, 1, -1, 1, 1, 0, 50, 25, 0, 31, 0},
        {{"display_secondary=output", "display_primary=other"}, -1, 0, 0, 0, 0, 50, 25, 0, 31, 0},
        {{"fps_max=0", "fps_video=5000"}, 1, 0, 1, 0, 0, 1, 1000, 0, 31, 0},
        {{"fps_max=500", "saveavi_fps=30"}, 1, 0, 1, 0, 0, 99, 30, 0, 31, 0},
        {{"fps_video=12", "saveavi_fps=30"}, 1, 0, 1, 0, 0, 50, 12, 0, 31, 0},
        {{"output_scanline_start=20", "output_scanline_end=10"}, 1, 0, 1, 0, 0, 50, 25, 0, 10, 0},
        {{"output_scanline_start=5", "output_scanline_end=900"}, 1, 0, 1, 0, 0, 50, 25, 5, 31, 0},
        {{"render_mth=99"}, 1, 0, 1, 0, 0, 50, 25, 0, 31, 8},
    };
    for (const Row& r : rows) {
        option_clear();
        free_engine_frames();
        for (const char* line : r.lines) option_add(line);
        engine_init();
        std::string what = r.lines[0];
        EXPECT_EQ(engine.display_primary_role, r.primary) << what;
        EXPECT_EQ(engine.display_secondary_role, r.secondary) << what;
        EXPECT_EQ(engine.gui_screen, r.gui_screen) << what;
        EXPECT_EQ(engine.gui_only, r.gui_only) << what;
        EXPECT_EQ(engine.gui_windowed, r.gui_windowed) << what;
        EXPECT_EQ(engine.fps_max, r.fps_max) << what;
        EXPECT_EQ(engine.fps_video, r.fps_video) << what;
        EXPECT_EQ(engine.output_scanline_start, r.scan_start) << what;
        EXPECT_EQ(engine.output_scanline_end, r.scan_end) << what;
        EXPECT_EQ(engine.render_threads, r.render_mth) << what;
    }
}

TEST_F(Engine, OutOfRangeRatesAndWorkerCountsKeepTheirDefaults) {
    const struct {
        const char* line;
        int fps_max, render_threads;
        const char* logged;  // null: nothing said
    } rows[] = {
        {"fps_max=0", 50, 0, "!! fps_max=0 is no rate of 1..99, 50 is kept"},
        {"fps_max=-1", 50, 0, "!! fps_max=-1 is no rate of 1..99, 50 is kept"},
        {"fps_max=abc", 50, 0, "!! fps_max=abc is no rate of 1..99, 50 is kept"},
        {"fps_max=30x", 50, 0, "!! fps_max=30x is no rate of 1..99, 50 is kept"},
        {"fps_max=500", 50, 0, "!! fps_max=500 is no rate of 1..99, 50 is kept"},
        {"fps_max=30", 30, 0, nullptr},
        {"fps_max=99", 99, 0, nullptr},
        {"render_mth=99", 50, 1, "!! render_mth=99 is not 0..8, the render workers are chosen by the processor count"},
        {"render_mth=many", 50, 1, "!! render_mth=many is not 0..8, the render workers are chosen by the processor count"},
        {"render_mth=4", 50, 4, nullptr},
        {"render_mth=0", 50, 0, nullptr},
    };
    for (const auto& r : rows) {
        option_clear();
        free_engine_frames();
        option_add(r.line);
        engine_init();
        log_set_echo(1);
        testing::internal::CaptureStderr();
        engine_options_check();
        std::string err = testing::internal::GetCapturedStderr();
        log_set_echo(0);
        EXPECT_EQ(engine.fps_max, r.fps_max) << r.line;
        EXPECT_EQ(engine.render_threads, r.render_threads) << r.line;
        if (r.logged)
            EXPECT_NE(err.find(r.logged), std::string::npos) << r.line << err;
        else
            EXPECT_EQ(err, "") << r.line;
    }
}

TEST_F(Engine, FramesAreZeroFilledWithASpareRow) {
    int before = loaded_bytes;
    init({});
    std::vector<uint32_t**> frames;
    engine_frame_slots(frames);
    ASSERT_EQ(frames.size(), 23u);
    size_t pixels = 64 * 33;
    EXPECT_GE(loaded_bytes - before, (int)(23 * pixels * 4));
    for (size_t i = 0; i < frames.size(); i++) {
        uint32_t* f = *frames[i];
        ASSERT_NE(f, nullptr) << i;
        for (size_t p = 0; p < pixels; p++) {
            ASSERT_EQ(f[p], 0u) << i;
        }
        for (size_t j = 0; j < i; j++) {
            EXPECT_NE(*frames[j], f);
        }
    }
}

TEST_F(Engine, PlaybackRestartOptions) {
    log_set_echo(1);
    testing::internal::CaptureStderr();
    init({"restart"});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("!! NO_RESTART_TIME !!"), std::string::npos) << err;
    EXPECT_NE(err.find("> engine < init 64x32"), std::string::npos) << err;
    EXPECT_NE(err.find("error loading fft_data: fft_50.data"), std::string::npos) << err;

    option_clear();
    free_engine_frames();
    time_offset = 0;
    testing::internal::CaptureStderr();
    option_add("restart");
    option_add("restart_time=5000");
    option_add("saveavi");
    engine_init();
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(time_offset, 5000);
    EXPECT_EQ(engine.saveavi, 1);
    EXPECT_NE(err.find(">> RESTART = 5000"), std::string::npos) << err;
}

// ---------------------------------------------------------------------------------------------
// engine_step and pacing on the fake clock

TEST_F(Engine, UnchangedShowTimeOnlyPresentsAndCounts) {
    init({"fps_nolimit"});
    FakeClock::set_step(0);
    engine.fps_now = 12.5f;
    engine.screen_snap = 1;
    engine.state_snap = 1;
    engine.snap_key = 1;

    engine_frame();  // takes the clock base: show time 0, as before
    EXPECT_EQ(show_time, 0);
    EXPECT_EQ(clock_base, 1000);
    engine_frame();  // the clock has not moved
    EXPECT_EQ(engine.frame_count, 2);
    EXPECT_FLOAT_EQ(engine.fps_sum, 25.0f);
    EXPECT_FLOAT_EQ(engine.fps_now, 12.5f);
    EXPECT_EQ(engine.screen_snap, 1);  // the end of the step never ran
    EXPECT_EQ(engine.state_snap, 1);
    EXPECT_EQ(engine.snap_key, 1);
    EXPECT_EQ(prev_frame_time, 0);

    FakeClock::set(1010);
    engine_frame();
    EXPECT_EQ(show_time, 10);
    EXPECT_EQ(prev_frame_time, 10);
    EXPECT_FLOAT_EQ(engine.fps_now, 100.0f);
    EXPECT_EQ(engine.snap_key, 0);  // no Ctrl held: a screen snapshot request...
    EXPECT_EQ(engine.screen_snap, 0);  // ...served by the empty step and cleared
    EXPECT_EQ(engine.state_snap, 0);
    EXPECT_EQ(engine.frame_count, 3);
}

// The pacing sleeps until the last millisecond before the period ends and reads the clock for the
// rest: the marks are those of a wait that reads the clock every millisecond.
TEST_F(Engine, PacingSleepsThenReadsToTheFramePeriod) {
    struct Row {
        const char* fps_max;
        int period;
    } rows[] = {{"fps_max=50", 20}, {"fps_max=60", 16}, {"fps_max=99", 10}, {"fps_max=1", 1000}};
    for (const Row& r : rows) {
        option_clear();
        free_engine_frames();
        init({r.fps_max});
        engine_frame();  // first frame: far past the initial mark, no wait
        EXPECT_EQ(pacing_mark, 1001) << r.fps_max;
        for (int k = 2; k <= 6; k++) {
            int before = FakeClock::reads();
            int start = FakeClock::now();
            engine_frame();
            EXPECT_EQ(pacing_mark, 1001 + r.period * (k - 1)) << r.fps_max << " frame " << k;
            // the step's read, the pacing's first, the sleep's, and the last millisecond's
            EXPECT_EQ(FakeClock::reads() - before, 4) << r.fps_max;
            EXPECT_EQ(FakeClock::now() - start, r.period) << r.fps_max;
        }
        EXPECT_EQ(show_time, r.period * 4 + 2) << r.fps_max;
    }
}

TEST_F(Engine, SlowFramesAndNoLimitDoNotWait) {
    init({"fps_max=50"});
    FakeClock::install(1000, 30);
    for (int k = 0; k < 4; k++) {
        int before = FakeClock::reads();
        engine_frame();
        EXPECT_EQ(FakeClock::reads() - before, 2);  // the step's read and one pacing read
    }
    EXPECT_EQ(pacing_mark, 1000 + 30 * 7);

    option_clear();
    free_engine_frames();
    init({"fps_nolimit"});
    FakeClock::install(1000, 1);
    EXPECT_EQ(engine_run_frames(4), 4);
    EXPECT_EQ(FakeClock::reads(), 4);  // only the step reads the clock
    EXPECT_EQ(pacing_mark, 0);         // left unchanged
    quit_state = 2;
    EXPECT_EQ(engine_run_frames(4), 0);  // the loop runs no frame once the show is to end
    EXPECT_EQ(engine.frame_count, 4);
}

TEST_F(Engine, FixedStepsWithFps25) {
    struct Row {
        std::vector<const char*> lines;
        int step;
        bool paced;
    } rows[] = {
        {{"fps25"}, 40, false},
        {{"fps25", "fps_video=30"}, 33, false},
        {{"saveavi"}, 40, true},
        {{"saveavi", "fps_video=1000"}, 1, true},
    };
    for (const Row& r : rows) {
        option_clear();
        free_engine_frames();
        init(r.lines);
        for (int k = 1; k <= 5; k++) {
            engine_frame();
            EXPECT_EQ(show_time, r.step * k) << r.lines[0];
            EXPECT_FLOAT_EQ(engine.fps_now, 1000.0f / r.step) << r.lines[0];
        }
        if (r.paced)
            EXPECT_GT(FakeClock::reads(), 0) << r.lines[0];
        else
            EXPECT_EQ(FakeClock::reads(), 0) << r.lines[0];  // neither the step nor pacing reads the clock
    }
}

// ---------------------------------------------------------------------------------------------
// Slot hand-off with render workers

struct HandoffCase {
    int cf, cf2, cf3, view;
    std::vector<std::pair<int, int>> uses;  // (user slot, used slot)
    uint8_t want[4];                        // rendered[] after the frame
};

void apply(const HandoffCase& c) {
    mixer.cross_fade = c.cf;
    mixer.cross_fade2 = c.cf2;
    mixer.cross_fade3 = c.cf3;
    mixer.view_mode = (uint8_t)c.view;
    memset(mixer.slot_uses, 0, sizeof mixer.slot_uses);
    for (auto [user, used] : c.uses) mixer.slot_uses[user][used] = 1;
}

const HandoffCase kThreeWorkers[] = {
    {0, 0, 0, 0, {}, {1, 0, 0, 0}},
    {128, 0, 0, 0, {}, {1, 1, 0, 0}},
    {255, 0, 0, 0, {}, {0, 1, 0, 0}},          // slot 1 covers the mix: only it is drawn
    {255, 0, 0, 0, {{2, 1}}, {0, 1, 0, 0}},    // ...and is needed too: still drawn once
    // fader 1 still mixes behind fader 3 at 255, as without workers: slot 0 is drawn
    {0, 0, 255, 0, {{0, 3}}, {1, 0, 0, 1}},    // the same for slot 3
    {0, 255, 0, 0, {{3, 2}}, {0, 0, 1, 0}},    // and slot 2
    {0, 0, 0, 7, {}, {1, 1, 1, 0}},
    {255, 0, 0, 0, {{1, 0}}, {1, 1, 0, 0}},    // slot 0 used as a texture: slot 1 is needed too
    {0, 255, 0, 0, {}, {0, 0, 1, 0}},
    {0, 0, 0, 2, {}, {1, 1, 0, 0}},
    {0, 0, 0, 4, {}, {1, 0, 0, 1}},
    {0, 0, 0, 1, {}, {1, 0, 0, 0}},
    {64, 200, 100, 0, {}, {1, 1, 1, 1}},
    {255, 255, 255, 0, {}, {0, 0, 0, 1}},
};

const HandoffCase kOneWorker[] = {
    {0, 0, 0, 0, {}, {1, 0, 0, 0}},
    {0, 128, 0, 0, {}, {1, 0, 1, 0}},          // two slots on two threads
    {0, 255, 0, 0, {{1, 2}}, {0, 0, 1, 0}},    // covering and needed: drawn once
    {255, 0, 0, 2, {}, {0, 1, 0, 0}},          // covering and previewed: drawn once
    {128, 0, 128, 0, {}, {1, 1, 0, 1}},
    {0, 0, 0, 7, {}, {1, 1, 1, 0}},
    {0, 0, 255, 0, {}, {1, 0, 0, 1}},
    {0, 0, 255, 4, {}, {1, 0, 0, 1}},
};

void expect_rendered(const HandoffCase& c, const char* what, int index) {
    for (int i = 0; i < 4; i++)
        ASSERT_EQ(mixer.rendered[i], c.want[i]) << what << " case " << index << " slot " << i;
}

TEST_F(Engine, HandoffWithThreeWorkers) {
    init({"render_mth=4", "fps25"});
    ASSERT_EQ(engine.render_threads, 4);  // engine_init itself keeps the option's value
    engine_workers_start();
    const int n = (int)(sizeof kThreeWorkers / sizeof kThreeWorkers[0]);
    for (int frame = 0; frame < 3000; frame++) {
        const HandoffCase& c = kThreeWorkers[frame % n];
        apply(c);
        engine_frame();
        expect_rendered(c, "three workers", frame % n);
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(engine.frame_count, 3000);
    quit_state = 2;
    engine_workers_stop();
}

TEST_F(Engine, HandoffWithOneWorker) {
    init({"render_mth=2", "fps25"});
    engine_workers_start();
    const int n = (int)(sizeof kOneWorker / sizeof kOneWorker[0]);
    for (int frame = 0; frame < 3000; frame++) {
        const HandoffCase& c = kOneWorker[frame % n];
        apply(c);
        engine_frame();
        expect_rendered(c, "one worker", frame % n);
        if (HasFatalFailure()) return;
    }
    quit_state = 2;
    engine_workers_stop();
}

// Workers started and stopped again and again, a few frames each: a frame published before a new
// worker first waits is still rendered, and every stop ends the workers.
TEST_F(Engine, WorkersStartAndStopManyTimesWithoutDeadlock) {
    init({"render_mth=4", "fps25"});
    const HandoffCase& c = kThreeWorkers[0];
    for (int round = 0; round < 100; round++) {
        quit_state = 0;
        engine_workers_start();
        for (int f = 0; f < 3; f++) {
            apply(c);
            engine_frame();
            expect_rendered(c, "restarted workers", 0);
            if (HasFatalFailure()) return;
        }
        engine_workers_stop();
    }
    EXPECT_EQ(engine.frame_count, 300);
    quit_state = 0;
}

// Without workers a slot that another textures with turns its frames as with them, so the user
// reads the slot's previous picture in both.
TEST_F(Engine, WithoutWorkersNeededSlotsTurnTheirFrames) {
    init({"fps25"});
    engine_workers_start();
    mixer.slot_uses[1][2] = 1;
    uint32_t* front = slot_frames[2][0];
    uint32_t* back = slot_frames[2][1];
    engine_frame();
    EXPECT_EQ(slot_frames[2][0], back);
    engine_frame();
    EXPECT_EQ(slot_frames[2][0], front);
    engine_frame();
    EXPECT_EQ(slot_frames[2][0], back);
    EXPECT_EQ(engine.frame_count, 3);
}

TEST_F(Engine, HandoffSwapsNeededSlotsAndCopiesSlotZero) {
    init({"render_mth=4", "fps25"});
    engine_workers_start();
    uint32_t* front = slot_frames[1][0];
    uint32_t* back = slot_frames[1][1];
    mixer.slot_uses[2][1] = 1;  // slot 2 textures with slot 1
    mixer.slot_uses[3][0] = 1;  // slot 3 textures with slot 0: slot 0 is copied into its front frame
    for (int p = 0; p < 64 * 33; p++) main_screen[p] = 0x01020300u + (uint32_t)p;
    engine_frame();
    EXPECT_EQ(slot_frames[1][0], back);
    EXPECT_EQ(slot_frames[1][1], front);
    EXPECT_EQ(memcmp(slot_frames[0][0], main_screen, 64 * 32 * 4), 0);
    EXPECT_EQ(slot_frames[0][0][64 * 32], 0u);  // the spare row is not copied
    engine_frame();
    EXPECT_EQ(slot_frames[1][0], front);
    EXPECT_EQ(slot_frames[2][0], slot_buffers[2][0]);  // not needed: never swapped
    quit_state = 2;
    engine_workers_stop();
}

// A source whose frame notes the thread it is drawn on and then waits, two seconds at most, until
// `meeting_size` frames have begun: frames drawn one after another on one thread meet nobody and
// show as one thread.
std::atomic<int> meeting_begun{0};
int meeting_size = 0;
std::thread::id meeting_thread[4];

void meeting_dispatch(uint8_t message, ModuleCall* call) {
    if (message != MODULE_MSG_FRAME || call->slot >= 4) return;
    meeting_thread[call->slot] = std::this_thread::get_id();
    meeting_begun.fetch_add(1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (meeting_begun.load() < meeting_size && std::chrono::steady_clock::now() < until) std::this_thread::yield();
}

// Every slot a frame draws has a thread of its own while threads are left: the engine thread
// takes one slot as the workers do, never two in turn while a worker waits.
TEST_F(Engine, SlotsOfAFrameAreDrawnOnAsManyThreadsAsThereAreSlots) {
    const struct {
        const char* render_mth;
        HandoffCase mix;
        int threads;  // distinct threads that draw the frame's slots
    } cases[] = {
        {"render_mth=4", {255, 0, 0, 0, {{1, 0}}, {1, 1, 0, 0}}, 2},  // slot 0 and the covering slot 1
        {"render_mth=4", {0, 0, 255, 0, {{0, 3}}, {1, 0, 0, 1}}, 2},   // slot 0 and the covering master
        {"render_mth=4", {0, 0, 0, 7, {}, {1, 1, 1, 0}}, 3},
        {"render_mth=4", {64, 200, 100, 0, {}, {1, 1, 1, 1}}, 4},
        {"render_mth=2", {0, 128, 0, 0, {}, {1, 0, 1, 0}}, 2},        // slots 0 and 2: one on the worker
        {"render_mth=2", {128, 0, 128, 0, {}, {1, 1, 0, 1}}, 2},
    };
    for (const auto& c : cases) {
        SetUp();
        RecordingRows rows({"black"});
        ASSERT_GE(rows.row(0), 0);
        source_modules[rows.row(0)].dispatch = meeting_dispatch;
        source_modules[rows.row(0)].state = SOURCE_LOADED;
        for (SourceSlot& slot : source_slots) slot.row = rows.row(0);
        init({c.render_mth, "fps25"});
        engine_workers_start();
        apply(c.mix);
        meeting_begun = 0;
        meeting_size = c.threads;
        for (std::thread::id& id : meeting_thread) id = std::thread::id();
        engine_frame();
        quit_state = 2;
        engine_workers_stop();
        quit_state = 0;
        expect_rendered(c.mix, c.render_mth, c.threads);
        std::vector<std::thread::id> threads;
        for (int i = 0; i < 4; i++) {
            if (!c.mix.want[i]) continue;
            EXPECT_NE(meeting_thread[i], std::thread::id()) << c.render_mth << " slot " << i;
            bool seen = false;
            for (std::thread::id id : threads) seen |= id == meeting_thread[i];
            if (!seen) threads.push_back(meeting_thread[i]);
        }
        EXPECT_EQ((int)threads.size(), c.threads) << c.render_mth << " " << c.mix.cf << "/" << c.mix.cf2 << "/"
                                                  << c.mix.cf3 << " view " << c.mix.view;
        TearDown();
    }
}

// ---------------------------------------------------------------------------------------------
// The whole engine thread

TEST_F(Engine, ThreadRunsFramesUntilVellFramesThenShutsDown) {
    option_add("render_mth=4");
    option_add("fps_max=50");
    option_add("music=quorvane2.mp3");
    setenv("VELL_FRAMES", "5", 1);
    log_set_echo(1);
    testing::internal::CaptureStderr();
    std::thread thread(engine_thread);
    app_state.ui_ready = 1;
    thread.join();
    std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(engine.frame_count, 5);
    EXPECT_EQ(quit_state, 2);
    EXPECT_EQ(app_state.app_running, 0);
    EXPECT_EQ(app_state.engine_running_count, 0);
    EXPECT_EQ(mixer.view_mode, 0);
    for (const char* line : {"> engine < init 64x32", "> sound < init", "> sound < error replay sound file: quorvane2.mp3",
                             ". memory usage:", "> VELLANTROPE < inner loop start"})
        EXPECT_NE(err.find(line), std::string::npos) << line << "\n" << err;
    if (plat_cpu_count() >= 4) {
        EXPECT_NE(err.find("> core < using 4 render threats"), std::string::npos) << err;
    }
    char average[96];
    snprintf(average, sizeof average, "> core < average ftp: %f", engine.fps_sum / engine.frame_count);
    EXPECT_NE(err.find(average), std::string::npos) << average << "\n" << err;
}

TEST_F(Engine, AverageWithoutFramesIsZero) {
    init({});
    engine.frame_count = 0;
    engine.fps_sum = 0;
    log_set_echo(1);
    testing::internal::CaptureStderr();
    engine_shutdown();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("> core < average ftp: 0.000000"), std::string::npos) << err;
}

TEST_F(Engine, FailedStartUpEndsTheShowCleanly) {
    alloc_failed = 1;
    log_set_echo(1);
    testing::internal::CaptureStderr();
    std::thread thread(engine_thread);
    app_state.ui_ready = 1;
    thread.join();
    std::string err = testing::internal::GetCapturedStderr();
    alloc_failed = 0;
    EXPECT_EQ(quit_state, 2);
    EXPECT_EQ(engine.frame_count, 0);
    EXPECT_EQ(app_state.app_running, 0);
    EXPECT_EQ(app_state.engine_running_count, 0);
    EXPECT_NE(err.find("start-up failed"), std::string::npos) << err;
    EXPECT_EQ(err.find("inner loop start"), std::string::npos) << err;
}

TEST_F(Engine, ShowRunPumpsUntilTheEngineEnds) {
    option_add("render_mth=2");
    option_add("fps_max=50");
    setenv("VELL_FRAMES", "3", 1);
    show_run();
    EXPECT_EQ(engine.frame_count, 3);
    EXPECT_EQ(quit_state, 2);
    EXPECT_EQ(app_state.ui_ready, 1);
    EXPECT_EQ(app_state.engine_running_count, 0);
    EXPECT_EQ(app_state.app_running, 0);
}

}  // namespace
