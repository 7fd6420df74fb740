// Windows and displays: records under one lock, carried out on SDL by the UI thread (or kept in
// memory when headless). See plat_video.h for the thread rules.
#include "platform/plat_video.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/plat.h"
#include "platform/plat_input.h"

constexpr int PLAT_WINDOWS_MAX = 32;
constexpr int PLAT_DISPLAYS_MAX = 8;
constexpr int PLAT_SCREENS_MAX = 4;  // displays of the machine that we describe

struct PlatWindowRec {
    int id;  // 0 = free
    int flags;
    std::string title;
    int x, y, w, h;
    int visible;
    int cursor_visible;
    int capture;
    int topmost;
    std::vector<uint32_t> canvas;
    int canvas_w, canvas_h;
    // requests for the UI thread
    int destroy_request, title_dirty, geometry_dirty, visible_dirty, raise_request, cursor_dirty, capture_dirty;
    int canvas_dirty;
    int focused;
    // SDL side, UI thread only
    SDL_Window* win;
    SDL_Renderer* ren;
    SDL_Texture* tex;
    int tex_w, tex_h;
    int redraw;
};

struct PlatDisplay {
    int index;
    int window;  // the logical window the display is shown for
    int w, h, bits;
    int mode_set;
    int exact;  // the display has the mode; else desktop full screen, scaled
    int surfaces;
    int pitch;
    std::vector<uint32_t> buf[3];
    int back, ready, front;  // buffer roles: the engine draws into back, flip exchanges back and ready
    int fresh;               // ready holds a picture the UI thread has not shown
    std::mutex back_lock;
    std::atomic<int> lost;
    std::atomic<int> presented;
    int grab;
    int hidden;  // the logical window is hidden: the full-screen window is minimised
    int close_request;
    int state_dirty;
    int focused;
    int reupload;  // the texture was made anew: show the front buffer again
    // SDL side, UI thread only
    SDL_Window* win;
    SDL_Renderer* ren;
    SDL_Texture* tex;
    int shown_fullscreen;
};

struct PlatScreen {
    int x, y, w, h;
    int has_1440x900;
    char name[64];
    std::vector<SDL_DisplayMode> modes;
};

struct PlatVideo {
    std::mutex lock;
    int initialised;
    int headless;
    std::string reason;
    std::thread::id ui_thread;
    int next_id;
    PlatWindowRec windows[PLAT_WINDOWS_MAX];
    PlatDisplay* displays[PLAT_DISPLAYS_MAX];
    int screen_count;
    PlatScreen screens[PLAT_SCREENS_MAX];
    int headless_focus;  // headless: the window that has the focus
    std::deque<PlatEvent> injected;
    SDL_Joystick* joystick;
    int caps;  // headless Caps Lock
};
static PlatVideo plat_video;

// Joystick values, written by the UI thread's service (or by injection), read by the engine thread.
static std::atomic<int> joy_present{0};
static std::atomic<int> joy_x{32767};
static std::atomic<int> joy_y{32767};
static std::atomic<uint32_t> joy_buttons{0};
static std::atomic<int> joy_injected{0};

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
        s.modes.clear();
    }
}

static void sdl_screens() {
    int n = SDL_GetNumVideoDisplays();
    if (n < 1) n = 1;
    if (n > PLAT_SCREENS_MAX) n = PLAT_SCREENS_MAX;
    plat_video.screen_count = n;
    for (int i = 0; i < n; i++) {
        PlatScreen& s = plat_video.screens[i];
        SDL_Rect r = {0, 0, 1024, 768};
        SDL_GetDisplayBounds(i, &r);
        s.x = r.x;
        s.y = r.y;
        s.w = r.w;
        s.h = r.h;
        const char* name = SDL_GetDisplayName(i);
        snprintf(s.name, sizeof s.name, "%s", name ? name : "display");
        s.modes.clear();
        s.has_1440x900 = 0;
        int modes = SDL_GetNumDisplayModes(i);
        for (int m = 0; m < modes; m++) {
            SDL_DisplayMode mode;
            if (SDL_GetDisplayMode(i, m, &mode) != 0) continue;
            if (SDL_BYTESPERPIXEL(mode.format) != 4) continue;  // 32-bit modes only
            s.modes.push_back(mode);
            if (mode.w == 1440 && mode.h == 900) s.has_1440x900 = 1;
        }
    }
}

int plat_video_init() {
    std::lock_guard<std::mutex> guard(plat_video.lock);
    if (plat_video.initialised) return plat_video.headless ? PLAT_VIDEO_HEADLESS : PLAT_VIDEO_SDL;
    plat_video.initialised = 1;
    plat_video.ui_thread = std::this_thread::get_id();
    plat_video.next_id = 1;
    const char* want = plat_env("VELL_VIDEO");
    if (want && !strcmp(want, "headless")) {
        plat_video.headless = 1;
    } else {
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
        SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "1");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            plat_video.headless = 1;
            plat_video.reason = std::string("no display: ") + SDL_GetError();
        } else {
            SDL_InitSubSystem(SDL_INIT_JOYSTICK);  // no joystick support leaves the joystick silent
            sdl_screens();
            // the display modes go back at every end of the process that runs the exit handlers
            static int exit_handler = 0;
            if (!exit_handler++) atexit(plat_video_shutdown);
        }
    }
    if (plat_video.headless) headless_screens(2);
    return plat_video.headless ? PLAT_VIDEO_HEADLESS : PLAT_VIDEO_SDL;
}

static void ensure_init() {
    if (!plat_video.initialised) plat_video_init();
}

int plat_video_headless() {
    ensure_init();
    return plat_video.headless;
}

const char* plat_video_reason() { return plat_video.reason.c_str(); }

int plat_is_ui_thread() {
    ensure_init();
    return std::this_thread::get_id() == plat_video.ui_thread;
}

static PlatWindowRec* find_window(int id) {
    if (id <= 0) return nullptr;
    for (PlatWindowRec& w : plat_video.windows)
        if (w.id == id) return &w;
    return nullptr;
}

static void sdl_release_window(PlatWindowRec& w) {
    if (w.tex) SDL_DestroyTexture(w.tex);
    if (w.ren) SDL_DestroyRenderer(w.ren);
    if (w.win) SDL_DestroyWindow(w.win);
    w.tex = nullptr;
    w.ren = nullptr;
    w.win = nullptr;
}

static void sdl_release_display(PlatDisplay* d) {
    if (d->win && d->shown_fullscreen) SDL_SetWindowFullscreen(d->win, 0);  // gives the display its mode back
    if (d->tex) SDL_DestroyTexture(d->tex);
    if (d->ren) SDL_DestroyRenderer(d->ren);
    if (d->win) SDL_DestroyWindow(d->win);
    d->tex = nullptr;
    d->ren = nullptr;
    d->win = nullptr;
}

static void clear_window(PlatWindowRec& w) {
    w.id = 0;
    w.title.clear();
    w.canvas.clear();
    w.canvas.shrink_to_fit();
    w.canvas_w = w.canvas_h = 0;
    w.destroy_request = w.title_dirty = w.geometry_dirty = w.visible_dirty = 0;
    w.raise_request = w.cursor_dirty = w.capture_dirty = w.canvas_dirty = 0;
    w.focused = 0;
    w.redraw = 0;
}

void plat_video_shutdown() {
    std::lock_guard<std::mutex> guard(plat_video.lock);
    if (!plat_video.initialised) return;
    for (PlatDisplay*& d : plat_video.displays) {
        if (!d) continue;
        if (!plat_video.headless) sdl_release_display(d);
        delete d;
        d = nullptr;
    }
    for (PlatWindowRec& w : plat_video.windows) {
        if (!w.id) continue;
        if (!plat_video.headless) sdl_release_window(w);
        clear_window(w);
    }
    if (!plat_video.headless) {
        if (plat_video.joystick) SDL_JoystickClose(plat_video.joystick);
        plat_video.joystick = nullptr;
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    plat_video.injected.clear();
    plat_video.headless_focus = 0;
    plat_video.initialised = 0;
    plat_video.headless = 0;
    plat_video.reason.clear();
}

// Displays of the machine.

int plat_display_count() {
    ensure_init();
    return plat_video.screen_count;
}

void plat_display_bounds(int index, int* x, int* y, int* w, int* h) {
    ensure_init();
    if (index < 0 || index >= plat_video.screen_count) {
        *x = 0, *y = 0, *w = 1024, *h = 768;
        return;
    }
    const PlatScreen& s = plat_video.screens[index];
    *x = s.x, *y = s.y, *w = s.w, *h = s.h;
}

const char* plat_display_name(int index) {
    ensure_init();
    if (index < 0 || index >= plat_video.screen_count) return "";
    return plat_video.screens[index].name;
}

int plat_display_has_mode(int index, int w, int h) {
    ensure_init();
    if (index < 0 || index >= plat_video.screen_count) return 0;
    if (plat_video.headless) return 1;
    for (const SDL_DisplayMode& m : plat_video.screens[index].modes)
        if (m.w == w && m.h == h) return 1;
    return 0;
}

void plat_headless_set_display_count(int count) {
    ensure_init();
    std::lock_guard<std::mutex> guard(plat_video.lock);
    if (!plat_video.headless) return;
    if (count < 1) count = 1;
    if (count > PLAT_SCREENS_MAX) count = PLAT_SCREENS_MAX;
    headless_screens(count);
}

// Windows.

// A window has the focus when its own SDL window or a display shown for it has it.
static int logical_focused(const PlatWindowRec& w) {
    if (w.focused) return 1;
    for (PlatDisplay* d : plat_video.displays)
        if (d && d->window == w.id && d->focused) return 1;
    return 0;
}

int plat_window_create(const char* title, int x, int y, int w, int h, int flags) {
    ensure_init();
    std::lock_guard<std::mutex> guard(plat_video.lock);
    for (PlatWindowRec& rec : plat_video.windows) {
        if (rec.id) continue;
        clear_window(rec);
        rec.id = plat_video.next_id++;
        rec.flags = flags;
        rec.title = title ? title : "";
        rec.x = x, rec.y = y, rec.w = w, rec.h = h;
        rec.visible = (flags & PLAT_WINDOW_VISIBLE) ? 1 : 0;
        rec.topmost = (flags & PLAT_WINDOW_TOPMOST) ? 1 : 0;
        rec.cursor_visible = 1;
        rec.capture = 0;
        rec.title_dirty = rec.geometry_dirty = rec.visible_dirty = 1;
        if (plat_video.headless && rec.visible && w > 0 && h > 0 && !find_window(plat_video.headless_focus))
            plat_video.headless_focus = rec.id;
        return rec.id;
    }
    return 0;
}

int plat_window_valid(int id) {
    std::lock_guard<std::mutex> guard(plat_video.lock);
    PlatWindowRec* w = find_window(id);
    return (w && !w->destroy_request) ? 1 : 0;
}

void plat_window_destroy(int id) {
    std::lock_guard<std::mutex> guard(plat_video.lock);
    PlatWindowRec* w = find_window(id);
    if (!w) return;
    if (plat_video.headless) {
        if (plat_video.headless_focus == id) plat_video.headless_focus = 0;
        clear_window(*w);
    } else {
        w->destroy_request = 1;
    }
}

void plat_window_title(int id, const char* text) {
    std::lock_guard<std::mutex> guard(plat_video.lock);
    PlatWindowRec* w = find_window(id);
    if (!w) return;
    w->title = text ? text : "";
    w->title_dirty = 1;
}

void plat_window_show(int id, int visible) {
    std::lock_guard<std::mutex> guard(plat_video.lock);
    PlatWindowRec* w = find_window(id);
    if (!w) return;
    w->visible = visible ? 1 : 0;
    w->visible_dirty = 1;
    for (PlatDisplay* d : plat_video.displays)
        if (d && d->window == id) {
            d->hidden = !visible;
            d->state_dirty = 1;
        }
    if (plat_video.headless) {
        // as a window manager does: a window that appears while none has the focus takes it
        if (!visible && plat_video.headless_focus == id) plat_video.headless_focus = 0;
        if (visible && w->w > 0 && w->h > 0 && !find_window(plat_video.headless_focus)) plat_video.headless_focus = id;
    }
}

void plat_window_geometry(int id, int x, int y, int w, int h, int topmost) {
    std::lock_guard<std::mutex> guard(plat_video.lock);
    PlatWindowRec* rec = find_window(id);
    if (!rec) return;
    rec->x = x, rec->y = y, rec->w = w, rec->h = h;
    rec->topmost = topmost ? 1 : 0;
    rec->geometry_dirty = 1;
    rec->visible_dirty = 1;  // a window that got a size may now be shown
}

void plat_window_raise(int id) {
    std::lock_guard<std::mutex> guard(plat_video.lock);
    PlatWindowRec* w = find_window(id);
    if (!w) return;
    if (plat_video.headless) {
        plat_video.headless_focus = id;
        return;
    }
    // raising the window that has the focus again would only bring the activation back
    int shown = 1;
    for (PlatDisplay* d : plat_video.displays)
        if (d && d->window == id && d->hidden) shown = 0;
    if (shown && logical_focused(*w)) return;
    w->raise_request = 1;
    for (PlatDisplay* d : plat_video.displays)
        if (d && d->window == id) {
            d->hidden = 0;
            d->state_dirty = 1;
        }
}

void plat_window_cursor(int id, int visible) {
    std::lock_guard<std::mutex> guard(plat_video.lock);
    PlatWindowRec* w = find_window(id);
    if (!w) return;
    w->cursor_visible = visible ? 1 : 0;
    w->cursor_dirty = 1;
}

void plat_window_capture(int id, int on) {
    std::lock_guard<std::mutex> guard(plat_video.lock);
    PlatWindowRec* w = find_window(id);
    if (!w) return;
    w->capture = on ? 1 : 0;
    w->capture_dirty = 1;
}

int plat_window_focused(int id) {
    std::lock_guard<std::mutex> guard(plat_video.lock);
    PlatWindowRec* w = find_window(id);
    if (!w) return 0;
    if (plat_video.headless) return plat_video.headless_focus == id ? 1 : 0;
    if (w->focused) return 1;
    for (PlatDisplay* d : plat_video.displays)
        if (d && d->window == id && d->focused) return 1;
    return 0;
}

int plat_window_info(int id, PlatWindowInfo* info) {
    std::lock_guard<std::mutex> guard(plat_video.lock);
    PlatWindowRec* w = find_window(id);
    if (!w) return -1;
    info->x = w->x, info->y = w->y, info->w = w->w, info->h = w->h;
    info->visible = w->visible;
    info->flags = w->flags;
    info->cursor_visible = w->cursor_visible;
    info->capture = w->capture;
    snprintf(info->title, sizeof info->title, "%s", w->title.c_str());
    return 0;
}

void plat_window_canvas(int id, int w, int h) {
    std::lock_guard<std::mutex> guard(plat_video.lock);
    PlatWindowRec* rec = find_window(id);
    if (!rec || w < 0 || h < 0) return;
    if (rec->canvas_w == w && rec->canvas_h == h) return;
    rec->canvas.assign((size_t)w * h, 0);
    rec->canvas_w = w;
    rec->canvas_h = h;
    rec->canvas_dirty = 1;
}

void plat_window_blit(int id, const uint32_t* pixels, int pitch_bytes, int x, int y, int w, int h) {
    std::lock_guard<std::mutex> guard(plat_video.lock);
    PlatWindowRec* rec = find_window(id);
    if (!rec || !pixels || rec->canvas.empty()) return;
    // the rectangle is cut to the canvas
    if (x < 0) w += x, x = 0;
    if (y < 0) h += y, y = 0;
    if (x + w > rec->canvas_w) w = rec->canvas_w - x;
    if (y + h > rec->canvas_h) h = rec->canvas_h - y;
    if (w <= 0 || h <= 0) return;
    for (int row = y; row < y + h; row++) {
        const uint32_t* src = (const uint32_t*)((const uint8_t*)pixels + (size_t)row * pitch_bytes) + x;
        memcpy(&rec->canvas[(size_t)row * rec->canvas_w + x], src, (size_t)w * 4);
    }
    rec->canvas_dirty = 1;
}

int plat_window_read_canvas(int id, uint32_t* out, int w, int h) {
    std::lock_guard<std::mutex> guard(plat_video.lock);
    PlatWindowRec* rec = find_window(id);
    if (!rec || rec->canvas.empty()) return -1;
    for (int row = 0; row < h; row++)
        for (int col = 0; col < w; col++)
            out[(size_t)row * w + col] = (row < rec->canvas_h && col < rec->canvas_w)
                                             ? rec->canvas[(size_t)row * rec->canvas_w + col]
                                             : 0;
    return 0;
}

// Full-screen displays.

PlatDisplay* plat_display_open(int index, int window) {
    ensure_init();
    std::lock_guard<std::mutex> guard(plat_video.lock);
    if (index < 0 || index >= plat_video.screen_count) return nullptr;
    PlatWindowRec* w = find_window(window);
    if (!w || w->destroy_request) return nullptr;
    for (PlatDisplay*& slot : plat_video.displays) {
        if (slot) continue;
        PlatDisplay* d = new PlatDisplay();
        d->index = index;
        d->window = window;
        d->bits = 32;
        d->back = 0, d->ready = 1, d->front = 2;
        d->lost = 0;
        d->presented = 0;
        slot = d;
        return d;
    }
    return nullptr;
}

int plat_display_set_mode(PlatDisplay* d, int w, int h, int bits) {
    if (!d || w <= 0 || h <= 0 || w > 8192 || h > 8192 || (bits != 32 && bits != 24)) return -1;
    std::lock_guard<std::mutex> guard(plat_video.lock);
    d->w = w, d->h = h, d->bits = bits;
    d->exact = plat_video.headless ? 1 : 0;
    if (!plat_video.headless && d->index < plat_video.screen_count)
        for (const SDL_DisplayMode& m : plat_video.screens[d->index].modes)
            if (m.w == w && m.h == h) d->exact = 1;
    d->mode_set = 1;
    d->state_dirty = 1;
    d->hidden = 0;
    if (plat_video.headless) plat_video.headless_focus = d->window;  // a full-screen display takes the focus
    return 0;
}

int plat_display_create_surfaces(PlatDisplay* d) {
    if (!d || !d->mode_set) return -1;
    std::lock_guard<std::mutex> guard(plat_video.lock);
    d->pitch = d->w * 4;
    for (auto& b : d->buf) b.assign((size_t)d->w * d->h, 0);
    d->back = 0, d->ready = 1, d->front = 2;
    d->fresh = 0;
    d->surfaces = 1;
    d->lost = 0;
    return 0;
}

int plat_display_lost(PlatDisplay* d) { return (d && d->lost) ? 1 : 0; }

int plat_display_restore(PlatDisplay* d) {
    if (!d || !d->surfaces) return -1;
    std::lock_guard<std::mutex> guard(plat_video.lock);
    d->lost = 0;
    d->reupload = 1;  // the UI thread has built the texture anew; the last picture goes up again
    return 0;
}

void plat_display_mark_lost(PlatDisplay* d) {
    if (d) d->lost = 1;
}

int plat_display_lock(PlatDisplay* d, uint32_t** pixels, int* pitch_bytes) {
    if (!d || !d->surfaces || d->lost) return -1;
    if (!d->back_lock.try_lock()) return -1;
    *pixels = d->buf[d->back].data();
    *pitch_bytes = d->pitch;
    return 0;
}

void plat_display_unlock(PlatDisplay* d) {
    if (d) d->back_lock.unlock();
}

void plat_display_flip(PlatDisplay* d) {
    if (!d || !d->surfaces) return;
    std::lock_guard<std::mutex> guard(plat_video.lock);
    if (plat_video.headless) {
        // nothing shows it: the back buffer becomes the front one at once
        int t = d->front;
        d->front = d->back;
        d->back = t;
    } else {
        int t = d->ready;
        d->ready = d->back;
        d->back = t;
        d->fresh = 1;
    }
    d->presented++;
}

int plat_display_presented(PlatDisplay* d) { return d ? d->presented.load() : 0; }

const uint32_t* plat_display_front(PlatDisplay* d, int* w, int* h, int* pitch_bytes) {
    if (!d || !d->surfaces || d->presented == 0) return nullptr;
    std::lock_guard<std::mutex> guard(plat_video.lock);
    *w = d->w, *h = d->h, *pitch_bytes = d->pitch;
    return plat_video.headless ? d->buf[d->front].data() : d->buf[d->fresh ? d->ready : d->front].data();
}

void plat_display_set_keyboard_grab(PlatDisplay* d, int grab) {
    if (!d) return;
    std::lock_guard<std::mutex> guard(plat_video.lock);
    d->grab = grab ? 1 : 0;
    d->state_dirty = 1;
}

void plat_display_close(PlatDisplay* d) {
    if (!d) return;
    std::lock_guard<std::mutex> guard(plat_video.lock);
    if (plat_video.headless) {
        for (PlatDisplay*& slot : plat_video.displays)
            if (slot == d) slot = nullptr;
        delete d;
        return;
    }
    d->close_request = 1;  // the UI thread gives the mode back and frees it
}

// The UI thread's side on SDL.

static SDL_Renderer* sdl_renderer(SDL_Window* win) {
    SDL_Renderer* r = SDL_CreateRenderer(win, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!r) r = SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE);
    return r;
}

static void sdl_window_service(PlatWindowRec& w, std::vector<SDL_Renderer*>& to_present) {
    if (w.destroy_request) {
        sdl_release_window(w);
        clear_window(w);
        return;
    }
    int has_size = w.w > 0 && w.h > 0;
    if (!w.win) {
        Uint32 flags = SDL_WINDOW_HIDDEN;
        if (w.flags & PLAT_WINDOW_BORDERLESS) flags |= SDL_WINDOW_BORDERLESS;
        if (w.topmost) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
        if (w.flags & PLAT_WINDOW_SKIP_TASKBAR) flags |= SDL_WINDOW_SKIP_TASKBAR;
        w.win = SDL_CreateWindow(w.title.c_str(), w.x, w.y, has_size ? w.w : 1, has_size ? w.h : 1, flags);
        if (!w.win) return;
        SDL_SetWindowData(w.win, "vell", (void*)(intptr_t)w.id);
        w.title_dirty = 0;
        w.geometry_dirty = 0;
        w.visible_dirty = 1;
    }
    if (w.title_dirty) SDL_SetWindowTitle(w.win, w.title.c_str());
    if (w.geometry_dirty && has_size) {
        SDL_SetWindowSize(w.win, w.w, w.h);
        SDL_SetWindowPosition(w.win, w.x, w.y);
        SDL_SetWindowAlwaysOnTop(w.win, w.topmost ? SDL_TRUE : SDL_FALSE);
        w.redraw = 1;
    }
    if (w.visible_dirty) {
        if (w.visible && has_size) {
            SDL_ShowWindow(w.win);
            w.redraw = 1;
        } else {
            SDL_HideWindow(w.win);
        }
    }
    if (w.raise_request && w.visible && has_size) {
        SDL_RaiseWindow(w.win);
        SDL_SetWindowInputFocus(w.win);  // without a window manager nothing else gives the focus
    }
    // cursor and capture belong to the focused window: they wait until it has the focus
    int focused = logical_focused(w);
    if (w.cursor_dirty && focused) SDL_ShowCursor(w.cursor_visible ? SDL_ENABLE : SDL_DISABLE);
    if (w.capture_dirty && focused) SDL_CaptureMouse(w.capture ? SDL_TRUE : SDL_FALSE);
    w.title_dirty = w.geometry_dirty = w.visible_dirty = w.raise_request = 0;
    if (focused) w.cursor_dirty = w.capture_dirty = 0;

    if (w.canvas.empty() || !w.visible || !has_size) return;
    if (!w.ren) {
        w.ren = sdl_renderer(w.win);
        if (!w.ren) return;
    }
    if (!w.tex || w.tex_w != w.canvas_w || w.tex_h != w.canvas_h) {
        if (w.tex) SDL_DestroyTexture(w.tex);
        w.tex = SDL_CreateTexture(w.ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w.canvas_w, w.canvas_h);
        if (w.tex) SDL_SetTextureBlendMode(w.tex, SDL_BLENDMODE_NONE);  // the alpha bytes are not a coverage
        w.tex_w = w.canvas_w;
        w.tex_h = w.canvas_h;
        w.canvas_dirty = 1;
        if (!w.tex) return;
    }
    if (!w.canvas_dirty && !w.redraw) return;
    if (w.canvas_dirty) SDL_UpdateTexture(w.tex, nullptr, w.canvas.data(), w.canvas_w * 4);
    w.canvas_dirty = 0;
    w.redraw = 0;
    int cw = w.canvas_w < w.w ? w.canvas_w : w.w;
    int ch = w.canvas_h < w.h ? w.canvas_h : w.h;
    SDL_Rect r = {0, 0, cw, ch};
    SDL_SetRenderDrawColor(w.ren, 0, 0, 0, 255);
    SDL_RenderClear(w.ren);
    SDL_RenderCopy(w.ren, w.tex, &r, &r);
    to_present.push_back(w.ren);
}

static void sdl_display_service(PlatDisplay*& slot, std::vector<SDL_Renderer*>& to_present) {
    PlatDisplay* d = slot;
    if (d->close_request) {
        sdl_release_display(d);
        slot = nullptr;
        delete d;
        return;
    }
    if (!d->mode_set) return;
    PlatWindowRec* logical = find_window(d->window);
    if (!d->win) {
        const PlatScreen& s = plat_video.screens[d->index];
        d->win = SDL_CreateWindow(logical ? logical->title.c_str() : "", s.x, s.y, d->w, d->h,
                                  SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
        if (!d->win) return;
        SDL_SetWindowData(d->win, "vell", (void*)(intptr_t)d->window);
        if (d->exact) {
            SDL_DisplayMode mode = {SDL_PIXELFORMAT_RGB888, d->w, d->h, 0, nullptr};
            SDL_DisplayMode got;
            if (SDL_GetClosestDisplayMode(d->index, &mode, &got)) mode = got;
            SDL_SetWindowDisplayMode(d->win, &mode);
            if (SDL_SetWindowFullscreen(d->win, SDL_WINDOW_FULLSCREEN) != 0)
                SDL_SetWindowFullscreen(d->win, SDL_WINDOW_FULLSCREEN_DESKTOP);
        } else {
            SDL_SetWindowFullscreen(d->win, SDL_WINDOW_FULLSCREEN_DESKTOP);
        }
        d->shown_fullscreen = 1;
        d->state_dirty = 1;
    }
    if (d->state_dirty) {
        d->state_dirty = 0;
        SDL_SetWindowKeyboardGrab(d->win, d->grab ? SDL_TRUE : SDL_FALSE);
        if (d->hidden) {
            SDL_MinimizeWindow(d->win);
        } else {
            SDL_ShowWindow(d->win);
            SDL_RestoreWindow(d->win);
            SDL_RaiseWindow(d->win);
            SDL_SetWindowInputFocus(d->win);
        }
    }
    if (!d->surfaces) return;
    if (!d->ren) {
        d->ren = sdl_renderer(d->win);
        if (!d->ren) return;
        SDL_RenderSetLogicalSize(d->ren, d->w, d->h);  // a display without the mode shows the picture scaled
    }
    if (!d->tex) {
        d->tex = SDL_CreateTexture(d->ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, d->w, d->h);
        if (!d->tex) return;
        SDL_SetTextureBlendMode(d->tex, SDL_BLENDMODE_NONE);
        d->reupload = 1;  // a new texture shows the last picture again
    }
    if (!d->fresh && !(d->reupload && d->presented)) return;
    if (d->fresh) {
        int t = d->front;
        d->front = d->ready;
        d->ready = t;
        d->fresh = 0;
    }
    d->reupload = 0;
    // the front buffer is ours until the next swap, which only this thread makes
    void* pixels;
    int pitch;
    if (SDL_LockTexture(d->tex, nullptr, &pixels, &pitch) == 0) {
        const uint8_t* src = (const uint8_t*)d->buf[d->front].data();
        for (int y = 0; y < d->h; y++) memcpy((uint8_t*)pixels + (size_t)y * pitch, src + (size_t)y * d->pitch, (size_t)d->w * 4);
        SDL_UnlockTexture(d->tex);
    }
    SDL_SetRenderDrawColor(d->ren, 0, 0, 0, 255);
    SDL_RenderClear(d->ren);
    SDL_RenderCopy(d->ren, d->tex, nullptr, nullptr);
    to_present.push_back(d->ren);
}

static void sdl_joystick_service() {
    if (!SDL_WasInit(SDL_INIT_JOYSTICK)) return;
    if (!plat_video.joystick && SDL_NumJoysticks() > 0) plat_video.joystick = SDL_JoystickOpen(0);
    if (plat_video.joystick && !SDL_JoystickGetAttached(plat_video.joystick)) {
        SDL_JoystickClose(plat_video.joystick);
        plat_video.joystick = nullptr;
    }
    if (joy_injected) return;
    SDL_Joystick* j = plat_video.joystick;
    if (!j) {
        joy_present = 0;
        return;
    }
    joy_x = SDL_JoystickGetAxis(j, 0) + 32768;
    joy_y = SDL_JoystickGetAxis(j, 1) + 32768;
    uint32_t mask = 0;
    int n = SDL_JoystickNumButtons(j);
    for (int b = 0; b < n && b < 32; b++)
        if (SDL_JoystickGetButton(j, b)) mask |= 1u << b;
    joy_buttons = mask;
    joy_present = 1;
}

void plat_video_service() {
    ensure_init();
    if (plat_video.headless || !plat_is_ui_thread()) return;
    std::vector<SDL_Renderer*> to_present;
    {
        std::lock_guard<std::mutex> guard(plat_video.lock);
        for (PlatWindowRec& w : plat_video.windows)
            if (w.id) sdl_window_service(w, to_present);
        for (PlatDisplay*& d : plat_video.displays)
            if (d) sdl_display_service(d, to_present);
    }
    // the waits for the vertical blank happen outside the lock, so a flip never waits for them
    for (SDL_Renderer* r : to_present) SDL_RenderPresent(r);
    sdl_joystick_service();
}

static int window_of_sdl(Uint32 sdl_id) {
    SDL_Window* win = SDL_GetWindowFromID(sdl_id);
    if (!win) return 0;
    return (int)(intptr_t)SDL_GetWindowData(win, "vell");
}

static void set_focus(Uint32 sdl_id, int focused) {
    SDL_Window* win = SDL_GetWindowFromID(sdl_id);
    std::lock_guard<std::mutex> guard(plat_video.lock);
    for (PlatWindowRec& w : plat_video.windows)
        if (w.id && w.win == win) {
            w.focused = focused;
            if (focused) w.cursor_dirty = w.capture_dirty = 1;
        }
    for (PlatDisplay* d : plat_video.displays)
        if (d && d->win == win) {
            d->focused = focused;
            if (PlatWindowRec* w = find_window(d->window))
                if (focused) w->cursor_dirty = w->capture_dirty = 1;
        }
}

static void redraw_all() {
    std::lock_guard<std::mutex> guard(plat_video.lock);
    for (PlatWindowRec& w : plat_video.windows) {
        if (w.tex) SDL_DestroyTexture(w.tex);
        w.tex = nullptr;
        w.redraw = 1;
    }
    for (PlatDisplay* d : plat_video.displays)
        if (d) {
            if (d->tex) SDL_DestroyTexture(d->tex);
            d->tex = nullptr;
            d->lost = 1;
        }
}

static void reset_renderers() {
    std::lock_guard<std::mutex> guard(plat_video.lock);
    for (PlatWindowRec& w : plat_video.windows) {
        if (w.tex) SDL_DestroyTexture(w.tex);
        if (w.ren) SDL_DestroyRenderer(w.ren);
        w.tex = nullptr;
        w.ren = nullptr;
        w.redraw = 1;
    }
    for (PlatDisplay* d : plat_video.displays)
        if (d) {
            if (d->tex) SDL_DestroyTexture(d->tex);
            if (d->ren) SDL_DestroyRenderer(d->ren);
            d->tex = nullptr;
            d->ren = nullptr;
            d->lost = 1;
        }
}

// Turns one SDL event into ours; 0 when it is not for the engine.
static int sdl_translate(const SDL_Event& e, PlatEvent* ev) {
    *ev = PlatEvent{};
    switch (e.type) {
    case SDL_QUIT:
        ev->kind = PLAT_EV_QUIT;
        return 1;
    case SDL_WINDOWEVENT:
        ev->window = window_of_sdl(e.window.windowID);
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: ev->kind = PLAT_EV_CLOSE; return 1;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            set_focus(e.window.windowID, 1);
            ev->kind = PLAT_EV_FOCUS_GAINED;
            return 1;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            set_focus(e.window.windowID, 0);
            ev->kind = PLAT_EV_FOCUS_LOST;
            return 1;
        case SDL_WINDOWEVENT_RESTORED: ev->kind = PLAT_EV_RESTORED; return 1;
        case SDL_WINDOWEVENT_EXPOSED: {
            std::lock_guard<std::mutex> guard(plat_video.lock);
            if (PlatWindowRec* w = find_window(ev->window)) w->redraw = 1;
            ev->kind = PLAT_EV_EXPOSED;
            return 1;
        }
        case SDL_WINDOWEVENT_MOVED: {
            std::lock_guard<std::mutex> guard(plat_video.lock);
            if (PlatWindowRec* w = find_window(ev->window))
                if (w->win && SDL_GetWindowID(w->win) == e.window.windowID) w->x = e.window.data1, w->y = e.window.data2;
            ev->kind = PLAT_EV_MOVED;
            ev->a = e.window.data1;
            ev->b = e.window.data2;
            return 1;
        }
        default: return 0;
        }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        ev->kind = PLAT_EV_KEY;
        ev->window = window_of_sdl(e.key.windowID);
        ev->a = e.type == SDL_KEYDOWN;
        ev->b = e.key.keysym.scancode;
        ev->c = e.key.repeat;
        return 1;
    case SDL_MOUSEMOTION: {
        ev->kind = PLAT_EV_MOUSE_MOVE;
        ev->window = window_of_sdl(e.motion.windowID);
        ev->a = e.motion.x;
        ev->b = e.motion.y;
        int bits = 0;
        if (e.motion.state & SDL_BUTTON_LMASK) bits |= 1;
        if (e.motion.state & SDL_BUTTON_RMASK) bits |= 2;
        if (e.motion.state & SDL_BUTTON_MMASK) bits |= 16;
        ev->c = bits;
        return 1;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        ev->kind = e.type == SDL_MOUSEBUTTONDOWN ? PLAT_EV_MOUSE_DOWN : PLAT_EV_MOUSE_UP;
        ev->window = window_of_sdl(e.button.windowID);
        ev->a = e.button.x;
        ev->b = e.button.y;
        ev->c = e.button.button == SDL_BUTTON_LEFT ? 1 : e.button.button == SDL_BUTTON_RIGHT ? 2 : e.button.button == SDL_BUTTON_MIDDLE ? 3 : 0;
        return ev->c != 0;
    case SDL_MOUSEWHEEL:
        ev->kind = PLAT_EV_MOUSE_WHEEL;
        ev->window = window_of_sdl(e.wheel.windowID);
        ev->a = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        return 1;
    case SDL_RENDER_TARGETS_RESET:
        redraw_all();
        return 0;
    case SDL_RENDER_DEVICE_RESET:
        reset_renderers();
        return 0;
    default:
        return 0;
    }
}

int plat_video_poll(PlatEvent* ev) {
    ensure_init();
    {
        std::lock_guard<std::mutex> guard(plat_video.lock);
        if (!plat_video.injected.empty()) {
            *ev = plat_video.injected.front();
            plat_video.injected.pop_front();
            return 1;
        }
    }
    if (plat_video.headless || !plat_is_ui_thread()) return 0;
    SDL_Event e;
    while (SDL_PollEvent(&e))
        if (sdl_translate(e, ev)) return 1;
    return 0;
}

void plat_video_inject(const PlatEvent* ev) {
    ensure_init();
    std::lock_guard<std::mutex> guard(plat_video.lock);
    plat_video.injected.push_back(*ev);
}

// Joystick and keyboard state.

int plat_joystick_read(int* x, int* y, uint32_t* buttons) {
    if (!joy_present) return -1;
    *x = joy_x;
    *y = joy_y;
    *buttons = joy_buttons;
    return 0;
}

void plat_joystick_inject(int present, int x, int y, uint32_t buttons) {
    joy_injected = 1;
    joy_x = x;
    joy_y = y;
    joy_buttons = buttons;
    joy_present = present ? 1 : 0;
}

int plat_caps_lock() {
    ensure_init();
    if (plat_video.headless) return plat_video.caps;
    return (SDL_GetModState() & KMOD_CAPS) ? 1 : 0;
}

void plat_set_caps_lock(int on) {
    ensure_init();
    plat_video.caps = on ? 1 : 0;
    if (plat_video.headless) return;
    SDL_Keymod mod = SDL_GetModState();
    SDL_SetModState(on ? (SDL_Keymod)(mod | KMOD_CAPS) : (SDL_Keymod)(mod & ~KMOD_CAPS));
}
