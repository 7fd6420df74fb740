/*
 * Shows a pulsing splash window with the latest log lines while a thread of its own redraws it.
 * Starting loads the pictures, allocates the buffers, opens the window and launches the thread,
 * which composes and blits frames until told to stop. Stopping waits for the thread before it
 * frees what the thread draws from. The lock covers start and stop only; the drawing thread does
 * not take it and is steered through the fields of the shared state.
 */
#include "core/splash.h"

#include <cmath>
#include <cstring>

#include "core/engine.h"
#include "base/files.h"
#include "base/log.h"
#include "base/options.h"
#include "base/util.h"
#include "core/windows.h"
#include "gfx/font.h"
#include "gfx/tga.h"
#include "platform/plat.h"
#include "platform/plat_video.h"

SplashState splash;

static void splash_load(const char* name, Picture* picture) {
    uint8_t* data = nullptr;
    int size = file_load(name, &data);
    // A file that cannot be loaded leaves the picture as it was; the splash still runs, since the
    // pixel readers below have a value for a missing picture.
    if (size < 0 || !data) return;
    if (tga_decode(data, (size_t)size, picture, 0) != 0) log_line("> splash < bad picture: %s", name);
    free_mem(&data);
}

static uint8_t mask_at(int x, int y) {
    const Picture& m = splash.mask;
    // Without a mask, or outside it, the full weight applies, so the whole picture pulses.
    if (!m.pixels || x >= m.width || y >= m.height) return 255;
    if (m.kind == PICTURE_KIND_GRAY8) return ((const uint8_t*)m.pixels)[(size_t)y * m.width + x];
    return ((const uint8_t*)m.pixels)[((size_t)y * m.width + x) * 4];
}

static uint32_t picture_at(int x, int y) {
    const Picture& p = splash.picture;
    if (!p.pixels || x >= p.width || y >= p.height) return 0;
    // The multiplication copies the grey value into three channels: 0x80 becomes 0x808080.
    if (p.kind == PICTURE_KIND_GRAY8) return ((const uint8_t*)p.pixels)[(size_t)y * p.width + x] * 0x010101u;
    return ((const uint32_t*)p.pixels)[(size_t)y * p.width + x];
}

void splash_start() {
    std::lock_guard<std::mutex> guard(splash.lock);
    if (splash.running) return;
    splash_load("vellantrope\\splash.tga", &splash.picture);
    splash_load("vellantrope\\splash_mask.tga", &splash.mask);
    picture_create32(&splash.capture, SPLASH_WIDTH, SPLASH_HEIGHT);
    picture_create32(&splash.accumulation, SPLASH_WIDTH, SPLASH_HEIGHT);
    picture_create32(&splash.composed, SPLASH_WIDTH, SPLASH_HEIGHT);
    if (!splash.capture.pixels || !splash.accumulation.pixels || !splash.composed.pixels) {
        // running is still 0 here, so a later splash_stop does nothing and a later start can try
        // again.
        splash_restore_desktop();
        return;
    }
    // no screen capture is to be had: what lies under the splash is black, darkened all the same
    uint8_t* cap = (uint8_t*)splash.capture.pixels;
    for (int y = 0; y < SPLASH_HEIGHT; y++)
        for (int x = 0; x < SPLASH_WIDTH; x++) {
            uint8_t* p = cap + ((size_t)y * SPLASH_WIDTH + x) * 4;
            int m = mask_at(x, y);
            for (int c = 0; c < 3; c++) p[c] = (uint8_t)(p[c] * m / 256);
        }
    memcpy(splash.accumulation.pixels, splash.capture.pixels, (size_t)SPLASH_WIDTH * SPLASH_HEIGHT * 4);
    int x = windows.desktop[0] + (windows.desktop[2] - SPLASH_WIDTH) / 2;
    int y = windows.desktop[1] + (windows.desktop[3] - SPLASH_HEIGHT) / 2;
    splash.window = plat_window_create("Vellantrope loader", x, y, SPLASH_WIDTH, SPLASH_HEIGHT,
                                       PLAT_WINDOW_BORDERLESS | PLAT_WINDOW_TOPMOST | PLAT_WINDOW_VISIBLE |
                                           PLAT_WINDOW_SKIP_TASKBAR);
    plat_window_canvas(splash.window, SPLASH_WIDTH, SPLASH_HEIGHT);
    // The flags are reset before the thread exists, because it tests stop at once; a 1 left from
    // an earlier run would end it before its first frame.
    splash.stop = 0;
    splash.done = 0;
    splash.frames = 0;
    splash.running = 1;
    splash.thread = std::thread(splash_thread);
}

void splash_thread() {
    int period = 25 * option_int(OPT_LOADER_PRIORITY);
    double angle = 0.0;
    while (!splash.stop) {
        // The absolute sine starts at 0 and stays within 0..255, giving two pulses for each full
        // turn of the angle.
        int brightness = (uint8_t)(int)fabs(sin(angle) * 255.0);
        splash_compose(brightness);
        splash_blit();
        plat_sleep_ms(period + 1);
        // The step grows with the sleep, so slower redrawing changes the pulse less. With the
        // option at 2 the period is 50: a 51 ms sleep and a step of 0.015. At 0 the angle still
        // moves by 0.01.
        angle += 0.0001 * period + 0.01;
    }
    splash.done = 1;
}

// The background and the splash picture added with saturation; the mask weights the part of the
// picture that pulses with the brightness, the rest stands still.
void splash_compose(int brightness) {
    // The clearing is done here, between frames on the drawing thread, so the background does not
    // change halfway through a picture.
    if (splash.clear_request) {
        memset(splash.accumulation.pixels, 0, (size_t)SPLASH_WIDTH * SPLASH_HEIGHT * 4);
        splash.clear_request = 0;
    }
    const uint8_t* bg = (const uint8_t*)splash.accumulation.pixels;
    uint8_t* out = (uint8_t*)splash.composed.pixels;
    for (int y = 0; y < SPLASH_HEIGHT; y++)
        for (int x = 0; x < SPLASH_WIDTH; x++) {
            size_t i = ((size_t)y * SPLASH_WIDTH + x) * 4;
            uint32_t p = picture_at(x, y);
            int m = mask_at(x, y);
            for (int c = 0; c < 3; c++) {
                int s = (int)((p >> (8 * c)) & 255);
                // With s 200 and brightness 128 over black, mask 255 gives 0 + 100 = 100, while
                // mask 0 gives a steady 200.
                int v = bg[i + c] + s * (255 - m) / 255 + s * m * brightness / 65025;
                out[i + c] = (uint8_t)(v > 255 ? 255 : v);
            }
            out[i + 3] = 255;
        }
    // the last log lines, the newest at the bottom, copied under the log's lock
    char lines[SPLASH_LOG_LINES][LOG_LINE_MAX];
    int n = log_copy_last(SPLASH_LOG_LINES, lines);
    // Lines are 7 pixels apart and the last stays at 166: three lines land at 152, 159 and 166.
    for (int i = 0; i < n; i++)
        font_printf(&splash.composed, 0xFFFFFF, 30, 166 - 7 * (n - 1 - i), FONT_6X6_PROP, "%s", lines[i]);
    splash.frames++;
}

void splash_blit() {
    plat_window_blit(splash.window, (const uint32_t*)splash.composed.pixels, SPLASH_WIDTH * 4, 0, 0, SPLASH_WIDTH,
                     SPLASH_HEIGHT);
}

// Serves both a failed start and a normal stop. The window handle is zeroed, so a second call does
// not destroy it again. No thread may be drawing when this runs.
void splash_restore_desktop() {
    if (splash.window) plat_window_destroy(splash.window);
    splash.window = 0;
    picture_free(&splash.picture);
    picture_free(&splash.mask);
    picture_free(&splash.capture);
    picture_free(&splash.accumulation);
    picture_free(&splash.composed);
}

void splash_stop() {
    std::lock_guard<std::mutex> guard(splash.lock);
    if (!splash.running) return;
    splash.stop = 1;
    while (!splash.done) plat_sleep_ms(20);
    // Only after the join is it certain that the thread no longer uses the window and the buffers.
    // running drops last, still under the lock, so a new start cannot overlap the teardown.
    if (splash.thread.joinable()) splash.thread.join();
    splash_restore_desktop();
    splash.running = 0;
}

// Returns at once; the next composed frame blackens the background, which stays black until
// another start fills it.
void splash_clear_request() { splash.clear_request = 1; }
