/*
 * Runs the engine's output path, windows, message handling and splash against displays and windows
 * kept in memory. The drawing tests call the output callback or the copy routine on a Surface, or
 * present through a headless display, and compare pixels with a numbered source frame. The input
 * tests inject platform events, pump them into the engine's message queue and, where the result is
 * set by the serving side, drain that queue before checking. Nearly everything under test is
 * global state, so the fixture resets it before a test and takes the windows down afterwards.
 */
#include "core/windows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/display.h"
#include "core/engine.h"
#include "core/input.h"
#include "base/log.h"
#include "base/options.h"
#include "core/splash.h"
#include "gfx/scale.h"
#include "platform/plat.h"
#include "platform/plat_video.h"
#include "tests/support/log_capture.h"

namespace {

// A headless platform, the built-in render size and an output frame whose pixel (x, y) holds
// y x width + x + 1, so every copied pixel tells where it came from.
class WindowsTest : public ::testing::Test {
protected:
    // Holds one row more than the render height. That row stays zero, and a read of the row just
    // below the picture still lands inside the vector.
    std::vector<uint32_t> frame;
    // The engine's own output_frame pointer, put back by TearDown before the vector that replaced
    // it goes away with the fixture.
    uint32_t* saved_output = nullptr;

    void SetUp() override {
        // An already running platform is shut down first, so that the start below takes place with
        // the headless setting in the environment.
        plat_video_shutdown();
        setenv("VELL_VIDEO", "headless", 1);
        plat_video_init();
        windows_set_defaults();
        option_clear();
        engine = EngineSettings();
        quit_state = 0;
        app_state.app_running = 0;
        app_state.not_foreground = 0;
        // The clear counter has to start at 0, or the test that counts border clears would see
        // fewer than four.
        windows.nostretch_clears = 0;
        windows.last_recreate = 0;
        // With 0 here, a focus loss at show time 10000 is far from the last activation and is
        // served.
        windows.last_activation = 0;
        current_display = nullptr;
        windows_queue_clear();
        gfx_build_bilinear_weights();
        set_render_size(1280, 720);
        // The output mode differs from the render size on purpose: by default a draw has to
        // stretch 1280 x 720 to 1440 x 900, and tests of other paths change the settings.
        engine.output_mode_width = 1440;
        engine.output_mode_height = 900;
    }

    void TearDown() override {
        output_frame = saved_output;
        display_list_clear();
        if (windows.main_window) windows_destroy(windows.dib ? 1 : 0);
        windows.render_window = 0;
        app_state.app_running = 0;
        quit_state = 0;
        plat_video_shutdown();
    }

    // May be called again within a test. It refills the frame and points output_frame at it anew,
    // since assign can move the vector's storage.
    void set_render_size(int w, int h) {
        render_width = w;
        render_height = h;
        frame.assign((size_t)w * (h + 1), 0);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) frame[(size_t)y * w + x] = (uint32_t)(y * w + x + 1);
        // A non-null pointer saved by an earlier call is kept; saving again would store the
        // address of the test's own vector instead of the engine's buffer.
        if (!saved_output) saved_output = output_frame;
        output_frame = frame.data();
        engine.output_scanline_start = 0;
        // The band's end is inclusive, so a height of 720 gives rows 0 to 719, the whole picture.
        engine.output_scanline_end = h - 1;
    }

    // The value expected wherever frame pixel (x, y) was copied unchanged, at the current render
    // width: with 1280, src(620, 310) is 310 x 1280 + 620 + 1 = 397421.
    uint32_t src(int x, int y) const { return (uint32_t)(y * render_width + x + 1); }
};

// A plain pixel buffer that stands for a locked display. The constructor makes its own display the
// current one, so the object must stay in place while drawing goes on, and the Surface built last
// is the one the output code sees. SetUp clears the pointer before the next test.
struct Surface {
    Display display;
    std::vector<uint32_t> pixels;
    Surface(int w, int h, uint32_t fill) {
        display.width = w;
        display.height = h;
        pixels.assign((size_t)w * h, fill);
        current_display = &display;
    }
    uint32_t at(int x, int y) const { return pixels[(size_t)y * display.width + x]; }
    // In bytes, four to a pixel, while at() counts in pixels.
    int pitch() const { return display.width * 4; }
};

TEST_F(WindowsTest, CentredFrameSitsInTheMiddleWithBlackBorders) {
    engine.output_mode_nostretch = 1;
    // The fill is not black, so a zero in the border proves that the draw cleared it.
    Surface s(1440, 900, 0x55555555);
    output_draw_callback(s.pixels.data(), s.pitch());
    // a 1280 x 720 frame on 1440 x 900 lands 80 pixels right and 90 rows down
    EXPECT_EQ(s.at(80, 90), src(0, 0));
    // The last frame pixel lands at 80 + 1279 = 1359 and 90 + 719 = 809; the checks below step one
    // pixel outside each edge.
    EXPECT_EQ(s.at(1359, 809), src(1279, 719));
    EXPECT_EQ(s.at(700, 400), src(620, 310));
    EXPECT_EQ(s.at(79, 90), 0u);
    EXPECT_EQ(s.at(80, 89), 0u);
    EXPECT_EQ(s.at(1360, 809), 0u);
    EXPECT_EQ(s.at(1359, 810), 0u);
    EXPECT_EQ(s.at(0, 0), 0u);
}

TEST_F(WindowsTest, CentredFrameClearsOnlyTheFirstFourPresents) {
    engine.output_mode_nostretch = 1;
    Surface s(1440, 900, 0);
    for (int i = 0; i < 5; i++) {
        // Repainting before each present shows whether the border was cleared by this very call.
        // The fifth leaves the paint at (10, 10) while the frame itself is still copied.
        std::fill(s.pixels.begin(), s.pixels.end(), 0x77777777u);
        output_draw_callback(s.pixels.data(), s.pitch());
        EXPECT_EQ(s.at(10, 10), i < 4 ? 0u : 0x77777777u) << "present " << i;
        EXPECT_EQ(s.at(80, 90), src(0, 0));
    }
}

TEST_F(WindowsTest, CentredFrameLargerThanTheDisplayIsClipped) {
    set_render_size(1600, 1008);
    engine.output_mode_nostretch = 1;
    Surface s(1440, 900, 0x55555555);
    output_draw_callback(s.pixels.data(), s.pitch());
    // (900 - 1008) / 2 = -54 rows, (1440 - 1600) / 2 = -80 pixels: the middle of the frame shows
    EXPECT_EQ(s.at(0, 0), src(80, 54));
    // The same offsets at the far corner: 1439 + 80 = 1519 and 899 + 54 = 953.
    EXPECT_EQ(s.at(1439, 899), src(1519, 953));
}

TEST_F(WindowsTest, CopyIntoADisplayOfAnotherSizeIsClipped) {
    // The display is narrower but taller than the frame, so columns stop at the display's 1024 and
    // rows at the frame's 720.
    Surface small(1024, 768, 0x55555555);
    output_copy_frame(small.pixels.data(), small.pitch());
    EXPECT_EQ(small.at(0, 0), src(0, 0));
    EXPECT_EQ(small.at(1023, 719), src(1023, 719));
    EXPECT_EQ(small.at(1023, 720), 0x55555555u);  // below the frame the surface keeps its pixels

    // Now the frame is smaller both ways. The copy starts at the top left corner without centring,
    // and it does not clear what it leaves uncovered.
    set_render_size(640, 480);
    Surface large(1024, 768, 0x55555555);
    output_copy_frame(large.pixels.data(), large.pitch());
    EXPECT_EQ(large.at(639, 479), src(639, 479));
    EXPECT_EQ(large.at(640, 0), 0x55555555u);
}

TEST_F(WindowsTest, OutputModeOfTheRenderSizeCopiesTheFrame) {
    engine.output_mode_width = 1280;
    engine.output_mode_height = 720;
    Surface s(1280, 720, 0);
    output_draw_callback(s.pixels.data(), s.pitch());
    // The frame vector has an extra row, so only its first 1280 x 720 pixels are compared.
    EXPECT_EQ(s.pixels, std::vector<uint32_t>(frame.begin(), frame.begin() + 1280 * 720));
}

// Rows outside the scan-line band are black, the band white: stretching only the band gives white
// (251..254 after the truncated bilinear weights) on every output row; stretching the whole frame
// shows black at the top and bottom.
TEST_F(WindowsTest, ScanLineBandIsStretchedToTheWholeOutputHeight) {
    for (int y = 0; y < 720; y++)
        for (int x = 0; x < 1280; x++) frame[(size_t)y * 1280 + x] = (y >= 100 && y <= 619) ? 0xFFFFFFFFu : 0xFF000000u;
    // The top byte 0x11 serves as a marker for the alpha check below.
    Surface s(1440, 900, 0x11111111);
    engine.output_scanline_start = 100;
    engine.output_scanline_end = 619;
    output_draw_callback(s.pixels.data(), s.pitch());
    // The outer rows matter most: rows 0 and 899 are where black from outside the band would show
    // first.
    for (int y : {0, 1, 450, 898, 899})
        for (int x = 0; x < 1440; x++) {
            uint32_t p = s.at(x, y);
            for (int c = 0; c < 3; c++) {
                ASSERT_GE((p >> (8 * c)) & 255, 251u) << x << "," << y;
            }
            ASSERT_EQ(p >> 24, 0x11u);  // the scaler keeps the destination's alpha
        }
    EXPECT_EQ(s.at(0, 0) & 0x00FFFFFFu, 0x00FEFEFEu);  // weights of fraction 0 give 255 x 255 >> 8

    // With the full band the same picture serves as a counter-check: output row 450 comes from
    // about row 450 x 720 / 900 = 360, inside the white part, while the outer rows come from black
    // ones.
    engine.output_scanline_start = 0;
    engine.output_scanline_end = 719;
    output_draw_callback(s.pixels.data(), s.pitch());
    EXPECT_EQ(s.at(700, 0) & 0x00FFFFFFu, 0u);
    EXPECT_EQ(s.at(700, 899) & 0x00FFFFFFu, 0u);
    EXPECT_GE(s.at(700, 450) & 255, 251u);
}

TEST_F(WindowsTest, FullScreenShowPresentsEveryFrameAt1440x900) {
    engine.display_primary_role = DISPLAY_ROLE_OUTPUT;
    engine.display_secondary_role = DISPLAY_ROLE_NONE;
    // The render window is made before displays_init, and the display then takes the focus through
    // it.
    render_window_create();
    ASSERT_NE(windows.render_window, 0);
    displays_init();
    // Checked again because the rest means nothing unless the display kept its output role through
    // the initialisation.
    ASSERT_EQ(engine.display_primary_role, DISPLAY_ROLE_OUTPUT);
    Display* d = display_list_at(0);
    ASSERT_NE(d, nullptr);
    std::fill(frame.begin(), frame.end(), 0xFFFFFFFFu);
    for (int i = 0; i < 5; i++) displays_present();
    EXPECT_EQ(plat_display_presented(d->device), 5);
    int w, h, pitch;
    const uint32_t* front = plat_display_front(d->device, &w, &h, &pitch);
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(w, 1440);
    EXPECT_EQ(h, 900);
    EXPECT_EQ(pitch, 1440 * 4);
    // The last pixel of the last row, which shows that the stretch reaches the far corner.
    EXPECT_GE(front[899 * 1440 + 1439] & 255, 251u);
    EXPECT_EQ(front[0] & 0x00FFFFFFu, 0x00FEFEFEu);
    // the render window took the focus with its full-screen display
    EXPECT_EQ(render_window_foreground(), 1);
}

// A renderer that scales on the card gets the render-size picture at 1:1 and its size; without
// one the engine stretches it to the whole display.
TEST_F(WindowsTest, FullScreenShowLeavesTheStretchToACardThatScales) {
    engine.display_primary_role = DISPLAY_ROLE_OUTPUT;
    engine.display_secondary_role = DISPLAY_ROLE_NONE;
    render_window_create();
    displays_init();
    Display* d = display_list_at(0);
    ASSERT_NE(d, nullptr);
    // Makes the memory display act as a card that scales; the second half of the test switches it
    // off again on the same device.
    plat_display_test_scales(d->device, 1);
    displays_present();
    int w, h, pitch, pw, ph;
    const uint32_t* front = plat_display_front(d->device, &w, &h, &pitch);
    ASSERT_NE(front, nullptr);
    plat_display_front_picture(d->device, &pw, &ph);
    EXPECT_EQ(pw, 1280);
    EXPECT_EQ(ph, 720);
    for (int y : {0, 1, 359, 719})
        for (int x : {0, 1, 640, 1279}) {
            // Rows are stepped by the pitch rather than by 1280, as the picture may be narrower
            // than the buffer that holds it.
            ASSERT_EQ(front[(size_t)y * (pitch / 4) + x], src(x, y)) << x << "," << y;
        }

    plat_display_test_scales(d->device, 0);
    displays_present();
    front = plat_display_front(d->device, &w, &h, &pitch);
    plat_display_front_picture(d->device, &pw, &ph);
    EXPECT_EQ(pw, 0);  // the whole buffer
    EXPECT_EQ(ph, 0);
    EXPECT_NE(front[899 * 1440 + 1439] & 0x00FFFFFFu, 0u);  // stretched over all of it
}

TEST_F(WindowsTest, LostSurfaceIsRestoredAtTheNextPresent) {
    engine.display_primary_role = DISPLAY_ROLE_OUTPUT;
    engine.display_secondary_role = DISPLAY_ROLE_NONE;
    render_window_create();
    displays_init();
    Display* d = display_list_at(0);
    ASSERT_NE(d, nullptr);
    displays_present();
    plat_display_mark_lost(d->device);
    EXPECT_EQ(plat_display_lost(d->device), 1);
    displays_present();
    EXPECT_EQ(plat_display_lost(d->device), 0);
    // The present that found the surface lost also counts as shown, so restoring it costs no
    // frame.
    EXPECT_EQ(plat_display_presented(d->device), 2);
}

TEST_F(WindowsTest, WindowedShowShowsTheOutputFrameInTheWindow) {
    engine.gui_windowed = 1;
    engine.display_primary_role = DISPLAY_ROLE_GUI;
    engine.display_secondary_role = DISPLAY_ROLE_NONE;
    ASSERT_EQ(gui_window_create(0), 0);
    ASSERT_NE(gui_window_dib(), nullptr);
    main_window_place(0);
    PlatWindowInfo info;
    ASSERT_EQ(plat_window_info(windows.main_window, &info), 0);
    EXPECT_EQ(info.w, 1280);
    EXPECT_EQ(info.h, 720);
    // Centred on the desktop: with the memory display's width of 1440 this is (1440 - 1280) / 2 =
    // 80.
    EXPECT_EQ(info.x, (windows.desktop[2] - 1280) / 2);
    EXPECT_STREQ(info.title, TITLE_BANNER);
    displays_present();
    std::vector<uint32_t> shown((size_t)1280 * 720);
    ASSERT_EQ(plat_window_read_canvas(windows.main_window, shown.data(), 1280, 720), 0);
    // Equal pixel for pixel, although the fixture's output mode is 1440 x 900: the window shows
    // the frame at its render size.
    EXPECT_EQ(shown, std::vector<uint32_t>(frame.begin(), frame.begin() + 1280 * 720));
    EXPECT_EQ(main_window_foreground(), 1);
}

TEST_F(WindowsTest, TitleFollowsTheLogOnlyUntilTheEngineRuns) {
    ASSERT_EQ(main_window_create(), 0);
    // Read before logging, because the title is the canned line this index points at now and not
    // the text passed to log_line.
    int next = log_canned_index;
    log_line("starting %d", 1);
    PlatWindowInfo info;
    plat_window_info(windows.main_window, &info);
    EXPECT_STREQ(info.title, log_canned_lines[next]);
    app_state.app_running = 1;
    main_window_title(TITLE_BANNER);
    log_line("running");
    plat_window_info(windows.main_window, &info);
    EXPECT_STREQ(info.title, TITLE_BANNER);
}

// The meaning of a, b and c depends on the kind: x, y and button for the mouse, the step count for
// the wheel, down and key code for keys. The tests see the effect only after a pump.
static void inject(int kind, int window, int a = 0, int b = 0, int c = 0) {
    PlatEvent ev = {kind, window, a, b, c};
    plat_video_inject(&ev);
}

TEST_F(WindowsTest, ClosingQuitsAtOnceWithFastquitAndAsksWithout) {
    ASSERT_EQ(main_window_create(), 0);
    int w = windows.main_window;
    // before the engine runs the close button does nothing
    inject(PLAT_EV_CLOSE, w);
    windows_pump_messages();
    EXPECT_EQ(quit_state, 0);

    app_state.app_running = 1;
    inject(PLAT_EV_CLOSE, w);
    windows_pump_messages();
    // State 1 is the question whether to quit, state 2 the quit itself.
    EXPECT_EQ(quit_state, 1);

    option_add("fastquit");
    inject(PLAT_EV_CLOSE, w);
    windows_pump_messages();
    EXPECT_EQ(quit_state, 2);
    inject(PLAT_EV_CLOSE, w);  // a later close does not take the quit back
    // Cleared before the pump, so this close is served without fastquit, the path that gave 1
    // above. It must not lower the 2.
    option_clear();
    windows_pump_messages();
    EXPECT_EQ(quit_state, 2);
}

// A full queue stops the UI thread's pump; the engine thread serves the queue each frame, so the
// pump goes on afterwards.
TEST_F(WindowsTest, FullMessageQueueStopsThePumpUntilTheEngineServesIt) {
    ASSERT_EQ(main_window_create(), 0);
    app_state.app_running = 1;
    int w = windows.main_window;
    // The x values tell the events apart: event 1023, the last one that fits, carries 1023 % 1000
    // = 23.
    for (int i = 0; i < 1100; i++) inject(PLAT_EV_MOUSE_MOVE, w, i % 1000, 7, 0);
    EXPECT_EQ(windows_pump_messages(), WINDOW_MESSAGE_QUEUE_MAX);
    EXPECT_EQ(WINDOW_MESSAGE_QUEUE.count, WINDOW_MESSAGE_QUEUE_MAX);
    // A full queue takes nothing more, but the remaining events stay with the platform and are not
    // lost.
    EXPECT_EQ(windows_pump_messages(), 0);

    int served = 0;
    // Served from a second thread, as in the running engine; the join makes its result readable
    // here.
    std::thread engine_thread([&] { served = render_window_pump_messages(); });
    engine_thread.join();
    EXPECT_EQ(served, WINDOW_MESSAGE_QUEUE_MAX);
    EXPECT_EQ(WINDOW_MESSAGE_QUEUE.count, 0);
    EXPECT_EQ(input_rec.msg.x, 23);  // event 1023
    EXPECT_EQ(input_rec.msg.y, 7);
    // The 1100 events less the 1024 already taken.
    EXPECT_EQ(windows_pump_messages(), 76);
}

// Keys come from the window system through the keyboard hook: translated, queued, and ESC ends
// the show.
TEST_F(WindowsTest, KeysReachTheHookAndEscEndsTheShow) {
    ASSERT_EQ(main_window_create(), 0);
    input_install_hook();
    // The queue is global, and the entries below are checked by index, so it has to start empty.
    key_queue.count = 0;
    app_state.app_running = 1;
    int w = windows.main_window;
    inject(PLAT_EV_KEY, w, 1, 70);  // Print Screen down
    inject(PLAT_EV_KEY, w, 0, 70);
    inject(PLAT_EV_KEY, w, 1, 226);  // left Alt down: the next key comes with the Alt flag
    inject(PLAT_EV_KEY, w, 1, 4);    // 'A'
    inject(PLAT_EV_KEY, w, 1, 0);    // a key the table does not hold
    windows_pump_messages();
    EXPECT_EQ(engine.snap_key, 1);
    // Five events give four entries, as the unknown key is dropped: Print Screen down and up, Alt,
    // then A at index 3.
    ASSERT_EQ(key_queue.count, 4);
    EXPECT_EQ(key_queue.events[0].vk, 0x2C);
    EXPECT_EQ(key_queue.events[0].scan, 0x37);
    EXPECT_EQ(key_queue.events[0].flags, KEY_HOOK_EXTENDED);
    EXPECT_EQ(key_queue.events[1].down, 0);
    EXPECT_EQ(key_queue.events[3].vk, 'A');
    EXPECT_EQ(key_queue.events[3].scan, 0x1E);
    EXPECT_EQ(quit_state, 0);
    inject(PLAT_EV_KEY, w, 1, 41);  // ESC
    windows_pump_messages();
    // ESC goes straight to state 2, without the question a close without fastquit leads to.
    EXPECT_EQ(quit_state, 2);
    input_remove_hook();
    key_queue.count = 0;
}

TEST_F(WindowsTest, MouseMessagesStoreThePositionButtonsAndWheel) {
    ASSERT_EQ(main_window_create(), 0);
    app_state.app_running = 1;
    int w = windows.main_window;
    inject(PLAT_EV_MOUSE_MOVE, w, 300, 200, 0);
    inject(PLAT_EV_MOUSE_DOWN, w, 300, 200, 1);
    // Button 3 is the middle one, so right must stay 0 below.
    inject(PLAT_EV_MOUSE_DOWN, w, 300, 200, 3);
    inject(PLAT_EV_MOUSE_WHEEL, w, -2);
    windows_pump_messages();
    // The pump only queues the messages; draining on the same thread is what fills input_rec.msg.
    windows_drain_messages();
    EXPECT_EQ(input_rec.msg.x, 300);
    EXPECT_EQ(input_rec.msg.y, 200);
    EXPECT_EQ(input_rec.msg.left, 1);
    EXPECT_EQ(input_rec.msg.right, 0);
    EXPECT_EQ(input_rec.msg.middle, 1);
    // The wheel event brings no position, and the x and y of the last mouse event are kept.
    EXPECT_EQ(input_rec.msg.wheel, -2);
    inject(PLAT_EV_MOUSE_UP, w, 301, 201, 1);
    inject(PLAT_EV_MOUSE_UP, w, 301, 201, 3);
    windows_pump_messages();
    windows_drain_messages();
    EXPECT_EQ(input_rec.msg.left, 0);
    EXPECT_EQ(input_rec.msg.middle, 0);
    EXPECT_EQ(input_rec.msg.x, 301);
}

TEST_F(WindowsTest, FocusLostReleasesAndFocusRegainedRecreates) {
    engine.display_primary_role = DISPLAY_ROLE_OUTPUT;
    engine.display_secondary_role = DISPLAY_ROLE_NONE;
    ASSERT_EQ(main_window_create(), 0);
    render_window_create();
    displays_init();
    app_state.app_running = 1;
    // Far enough from the last activation at 0 for the first real loss to be served; the regained
    // focus then records this time.
    show_time = 10000;
    LogCapture log;
    int r = windows.render_window;
    // focus moving between two of our windows is no loss of focus
    inject(PLAT_EV_FOCUS_LOST, r);
    inject(PLAT_EV_FOCUS_GAINED, windows.main_window);
    windows_pump_messages();
    windows_drain_messages();
    EXPECT_EQ(engine.windows_inactive, 0);

    inject(PLAT_EV_FOCUS_LOST, r);
    windows_pump_messages();
    windows_drain_messages();
    EXPECT_EQ(engine.windows_inactive, 1);
    EXPECT_TRUE(log.has("d release"));
    PlatWindowInfo info;
    plat_window_info(r, &info);
    EXPECT_EQ(info.visible, 0);

    inject(PLAT_EV_FOCUS_GAINED, r);
    windows_pump_messages();
    windows_drain_messages();
    EXPECT_EQ(engine.windows_inactive, 0);
    EXPECT_TRUE(log.has("d recreate"));
    EXPECT_TRUE(log.has("set focus"));
    EXPECT_EQ(windows.last_activation, 10000);
    // a loss of focus right after the re-activation is not served
    show_time = 10200;
    inject(PLAT_EV_FOCUS_LOST, r);
    windows_pump_messages();
    windows_drain_messages();
    EXPECT_EQ(engine.windows_inactive, 0);
}

TEST_F(WindowsTest, SplashComposesTheLogLinesUntilStopped) {
    option_add("noloader_test_marker");
    // One line more than the splash shows, so the log has to be cut to seven.
    for (int i = 0; i < 8; i++) log_line("line %d", i);
    splash_start();
    ASSERT_EQ(splash.running, 1);
    // The handle is copied so that it can still be tested once the splash has stopped.
    int window = splash.window;
    EXPECT_EQ(plat_window_valid(window), 1);
    // Frames are composed while this test waits. The loop gives up after 400 x 5 ms, about two
    // seconds, and the assertion below then fails instead of hanging.
    for (int i = 0; i < 400 && splash.frames < 2; i++) plat_sleep_ms(5);
    ASSERT_GE(splash.frames, 2);
    std::vector<uint32_t> shown((size_t)SPLASH_WIDTH * SPLASH_HEIGHT);
    ASSERT_EQ(plat_window_read_canvas(window, shown.data(), SPLASH_WIDTH, SPLASH_HEIGHT), 0);
    // the seven log lines are white text from x 30 between y 124 and 172; nothing is left of x 30
    int text = 0, left_of_text = 0;
    for (int y = 0; y < SPLASH_HEIGHT; y++)
        for (int x = 0; x < SPLASH_WIDTH; x++)
            if ((shown[(size_t)y * SPLASH_WIDTH + x] & 0x00FFFFFFu) == 0x00FFFFFFu) {
                if (x >= 30 && y >= 124 && y < 172) text++;
                if (x < 30) left_of_text++;
            }
    EXPECT_GT(text, 100);
    EXPECT_EQ(left_of_text, 0);
    splash_stop();
    EXPECT_EQ(splash.running, 0);
    EXPECT_EQ(plat_window_valid(window), 0);
    splash_stop();  // a second stop does nothing
}

// Without a display the windows live in memory, and the log says why.
TEST(VideoFallback, NoDisplayRunsHeadless) {
    plat_video_shutdown();
    // Headless must not be asked for here: with the variable unset and an SDL driver name that
    // does not exist, the fallback itself has to choose it.
    unsetenv("VELL_VIDEO");
    setenv("SDL_VIDEODRIVER", "no_such_driver", 1);
    // Set up before windows_set_defaults, which starts the video and logs the reason.
    LogCapture log;
    windows_set_defaults();
    // The environment belongs to the whole process, so the bad driver name is removed and headless
    // put back for whatever runs next.
    unsetenv("SDL_VIDEODRIVER");
    setenv("VELL_VIDEO", "headless", 1);
    EXPECT_EQ(plat_video_headless(), 1);
    EXPECT_NE(std::string(plat_video_reason()).find("no display"), std::string::npos);
    EXPECT_NE(log.text().find("> windows < no display"), std::string::npos);
    EXPECT_EQ(windows.desktop[2], 1440);  // the memory displays' size
    plat_video_shutdown();
}

}  // namespace
