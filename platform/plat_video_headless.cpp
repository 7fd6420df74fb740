// The headless back end: windows and displays live in memory only. Nothing is carried out later,
// so a destroy or a close takes effect at once, and the focus moves as a window manager would move it.
#include <cstdio>

#include "platform/plat_video_backend.h"

static int headless_focus;  // the window that has the focus

static void headless_screens(int count) {
    plat_video.screen_count = count;
    for (int i = 0; i < count && i < PLAT_SCREENS_MAX; i++) {
        PlatScreen& s = plat_video.screens[i];
        s.x = 1440 * i;
        s.y = 0;
        s.w = 1440;
        s.h = 900;
        s.has_1440x900 = 1;
        snprintf(s.name, sizeof s.name, "memory display %d", i);
    }
}

static int headless_init(std::string*) {
    headless_screens(2);
    return 0;
}

static void headless_shutdown() { headless_focus = 0; }

static void headless_release_window(PlatWindowRec&) {}

static void headless_release_display(PlatDisplay*) {}

static void headless_set_display_count(int count) { headless_screens(count); }

static int headless_has_mode(int, int, int) { return 1; }

// Windows.

static void headless_window_create(PlatWindowRec& w) {
    if (w.visible && w.w > 0 && w.h > 0 && !plat_video_find_window(headless_focus)) headless_focus = w.id;
}

static void headless_window_destroy(PlatWindowRec& w) {
    if (headless_focus == w.id) headless_focus = 0;
    plat_video_clear_window(w);
}

static void headless_window_show(PlatWindowRec& w, int visible) {
    // as a window manager does: a window that appears while none has the focus takes it
    if (!visible && headless_focus == w.id) headless_focus = 0;
    if (visible && w.w > 0 && w.h > 0 && !plat_video_find_window(headless_focus)) headless_focus = w.id;
}

static void headless_window_raise(PlatWindowRec& w) { headless_focus = w.id; }

static int headless_window_focused(const PlatWindowRec& w) { return headless_focus == w.id ? 1 : 0; }

// Full-screen displays.

static void headless_display_set_mode(PlatDisplay* d) {
    headless_focus = d->window;  // a full-screen display takes the focus
}

static void headless_display_flip(PlatDisplay* d) {
    // nothing shows it: the back buffer becomes the front one at once
    int t = d->front;
    d->front = d->back;
    d->back = t;
}

static void headless_display_close(PlatDisplay* d) {
    for (PlatDisplay*& slot : plat_video.displays)
        if (slot == d) slot = nullptr;
    delete d;
}

// Events: only the injected ones, which plat_video_poll hands out itself.

static void headless_service() {}

static int headless_poll(PlatEvent*) { return 0; }

static int headless_caps_lock() { return plat_video.caps; }

static void headless_set_caps_lock(int) {}

const PlatVideoBackend plat_video_headless_backend = {
    .name = "headless",
    .kind = PLAT_VIDEO_HEADLESS,
    .offscreen = 1,
    .init = headless_init,
    .shutdown = headless_shutdown,
    .release_window = headless_release_window,
    .release_display = headless_release_display,
    .set_display_count = headless_set_display_count,
    .has_mode = headless_has_mode,
    .window_create = headless_window_create,
    .window_destroy = headless_window_destroy,
    .window_show = headless_window_show,
    .window_raise = headless_window_raise,
    .window_focused = headless_window_focused,
    .display_set_mode = headless_display_set_mode,
    .display_flip = headless_display_flip,
    .display_close = headless_display_close,
    .service = headless_service,
    .poll = headless_poll,
    .caps_lock = headless_caps_lock,
    .set_caps_lock = headless_set_caps_lock,
};
