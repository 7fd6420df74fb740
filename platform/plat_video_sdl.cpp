// The SDL2 back end: the UI thread's service carries out on SDL what the records ask for, and
// turns SDL's events into ours.
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat_video_backend.h"

// Carries out on SDL what the engine writes into the shared window and display records, and turns
// SDL's events into the engine's. The calls from the engine mostly set request and dirty flags or
// swap buffer indexes; sdl_service, on the UI thread, later walks the records under
// plat_video.lock, creates or changes the SDL objects, uploads the pictures and presents them once
// the lock is released. sdl_poll runs on the same thread, and the focus events it meets go back
// into the records, where they let waiting cursor and capture changes through. SDL must be started
// by sdl_init before either has anything to work on.
static SDL_Joystick* sdl_joystick;
// The index is the same as in plat_video.screens. sdl_screens fills the lists and sdl_has_mode
// searches them; one size can appear several times, once for each refresh rate.
static std::vector<SDL_DisplayMode> sdl_modes[PLAT_SCREENS_MAX];  // 32-bit modes of each screen

static void sdl_screens() {
    int n = SDL_GetNumVideoDisplays();
    // SDL reports a failure as a negative count. One screen is described even then, and as the
    // failed bounds call leaves r alone, it becomes 1024 x 768 at 0,0.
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
        sdl_modes[i].clear();
        s.has_1440x900 = 0;
        int modes = SDL_GetNumDisplayModes(i);
        for (int m = 0; m < modes; m++) {
            SDL_DisplayMode mode;
            if (SDL_GetDisplayMode(i, m, &mode) != 0) continue;
            // Bytes are compared, not bits: a format such as RGB888 has 24 significant bits but
            // takes 4 bytes a pixel, and it has to pass.
            if (SDL_BYTESPERPIXEL(mode.format) != 4) continue;  // 32-bit modes only
            sdl_modes[i].push_back(mode);
            if (mode.w == 1440 && mode.h == 900) s.has_1440x900 = 1;
        }
    }
}

static int sdl_init(std::string* reason) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "1");
    // Only a failure of the video part ends the start-up. SDL's message goes into *reason, so the
    // caller must pass a string here.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        *reason = std::string("no display: ") + SDL_GetError();
        return -1;
    }
    SDL_InitSubSystem(SDL_INIT_JOYSTICK);  // no joystick support leaves the joystick silent
    sdl_screens();
    // the display modes go back at every end of the process that runs the exit handlers
    static int exit_handler = 0;
    // The counter is static, so stopping and starting the back end again does not register the
    // handler twice.
    if (!exit_handler++) atexit(plat_video_shutdown);
    return 0;
}

// The joystick is closed while its subsystem still runs; after the quit its handle would be stale.
static void sdl_shutdown() {
    if (sdl_joystick) SDL_JoystickClose(sdl_joystick);
    sdl_joystick = nullptr;
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// The order matters: destroying a renderer also frees its textures, so a texture destroyed after
// it would be freed twice. The null pointers make a second call do nothing and tell
// sdl_window_service to build the objects again.
static void sdl_release_window(PlatWindowRec& w) {
    if (w.tex) SDL_DestroyTexture(w.tex);
    if (w.ren) SDL_DestroyRenderer(w.ren);
    if (w.win) SDL_DestroyWindow(w.win);
    w.tex = nullptr;
    w.ren = nullptr;
    w.win = nullptr;
}

// Full screen is left first, while the window still exists to be switched back; then the objects
// go in the same order as for a window.
static void sdl_release_display(PlatDisplay* d) {
    if (d->win && d->shown_fullscreen) SDL_SetWindowFullscreen(d->win, 0);  // gives the display its mode back
    if (d->tex) SDL_DestroyTexture(d->tex);
    if (d->ren) SDL_DestroyRenderer(d->ren);
    if (d->win) SDL_DestroyWindow(d->win);
    d->tex = nullptr;
    d->ren = nullptr;
    d->win = nullptr;
}

static void sdl_set_display_count(int) {}  // the machine has the displays it has

// Answers from the lists gathered by sdl_screens, so only 32-bit modes count and the refresh rate
// plays no part. An index past the last screen has no modes.
static int sdl_has_mode(int index, int w, int h) {
    if (index >= plat_video.screen_count) return 0;
    for (const SDL_DisplayMode& m : sdl_modes[index])
        if (m.w == w && m.h == h) return 1;
    return 0;
}

// Windows: the UI thread carries the records out.

// A window has the focus when its own SDL window or a display shown for it has it.
static int logical_focused(const PlatWindowRec& w) {
    if (w.focused) return 1;
    // A full-screen display has an SDL window of its own, so the focus arrives at d->focused while
    // w.focused is 0. Without this loop the logical window would seem to lose the focus whenever
    // its display is shown.
    for (PlatDisplay* d : plat_video.displays)
        if (d && d->window == w.id && d->focused) return 1;
    return 0;
}

// Nothing to do at once: a record with an id and no SDL window gets one in the next service pass.
static void sdl_window_create(PlatWindowRec&) {}

// Only marks the record. It stays occupied until the service has released the SDL objects and
// cleared it.
static void sdl_window_destroy(PlatWindowRec& w) { w.destroy_request = 1; }

static void sdl_window_show(PlatWindowRec&, int) {}

static void sdl_window_raise(PlatWindowRec& w) {
    // raising the window that has the focus again would only bring the activation back
    int shown = 1;
    // A hidden display defeats the shortcut below: the window may still count as focused, yet the
    // display has to be brought back from its minimized state.
    for (PlatDisplay* d : plat_video.displays)
        if (d && d->window == w.id && d->hidden) shown = 0;
    if (shown && logical_focused(w)) return;
    // The next service pass uses the request up, also when the window is not visible then; it is
    // not kept for a later show.
    w.raise_request = 1;
    for (PlatDisplay* d : plat_video.displays)
        if (d && d->window == w.id) {
            // Both are needed: hidden selects restoring instead of minimizing, and state_dirty
            // makes the service look at it at all.
            d->hidden = 0;
            d->state_dirty = 1;
        }
}

static int sdl_window_focused(const PlatWindowRec& w) { return logical_focused(w); }

// Full-screen displays.

static void sdl_display_set_mode(PlatDisplay*) {}

// Swaps only ready and back and leaves front alone, as the UI thread may be reading it. With ready
// 1 and back 2, the new picture becomes ready 2 and drawing goes on in 1. If the service had not
// yet taken picture 1, it is never shown; the flip does not wait for it.
static void sdl_display_flip(PlatDisplay* d) {
    int t = d->ready;
    d->ready = d->back;
    d->back = t;
    d->fresh = 1;
}

static void sdl_display_close(PlatDisplay* d) {
    d->close_request = 1;  // the UI thread gives the mode back and frees it
}

// The UI thread's service.

static SDL_Renderer* sdl_renderer(SDL_Window* win) {
    // Falls back to software drawing when no accelerated renderer can be had. If that fails too
    // the result is null, and the service functions give up for this pass and try again in the
    // next.
    SDL_Renderer* r = SDL_CreateRenderer(win, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!r) r = SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE);
    return r;
}

static void sdl_window_service(PlatWindowRec& w, std::vector<SDL_Renderer*>& to_present) {
    // Tested before anything else, so a window created and destroyed between two passes never gets
    // an SDL window. The objects are released while the record still holds their pointers, then
    // the record is cleared.
    if (w.destroy_request) {
        sdl_release_window(w);
        plat_video_clear_window(w);
        return;
    }
    int has_size = w.w > 0 && w.h > 0;
    // The window is born hidden with its title, place and size already right, so those flags are
    // cleared. visible_dirty is set to have the code below show it in this same pass. A window
    // without a size is made 1 x 1 and stays hidden.
    if (!w.win) {
        Uint32 flags = SDL_WINDOW_HIDDEN;
        if (w.flags & PLAT_WINDOW_BORDERLESS) flags |= SDL_WINDOW_BORDERLESS;
        if (w.topmost) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
        if (w.flags & PLAT_WINDOW_SKIP_TASKBAR) flags |= SDL_WINDOW_SKIP_TASKBAR;
        w.win = SDL_CreateWindow(w.title.c_str(), w.x, w.y, has_size ? w.w : 1, has_size ? w.h : 1, flags);
        if (!w.win) return;
        // The id travels with the SDL window, so window_of_sdl can name the record for an event
        // without searching the table.
        SDL_SetWindowData(w.win, "vell", (void*)(intptr_t)w.id);
        w.title_dirty = 0;
        w.geometry_dirty = 0;
        w.visible_dirty = 1;
    }
    if (w.title_dirty) SDL_SetWindowTitle(w.win, w.title.c_str());
    // The topmost state is applied only along with the geometry, so a change of topmost on an
    // existing window needs geometry_dirty as well.
    if (w.geometry_dirty && has_size) {
        SDL_SetWindowSize(w.win, w.w, w.h);
        SDL_SetWindowPosition(w.win, w.x, w.y);
        SDL_SetWindowAlwaysOnTop(w.win, w.topmost ? SDL_TRUE : SDL_FALSE);
        w.redraw = 1;
    }
    if (w.visible_dirty) {
        // A window marked visible but without a size is hidden. When it is shown, redraw has the
        // old texture presented again even if the canvas has not changed.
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
    // Cleared only once they have been applied; without the focus both flags stay set and the
    // change is made in the first pass after the focus arrives.
    if (focused) w.cursor_dirty = w.capture_dirty = 0;

    // Leaving here keeps canvas_dirty and redraw as they are, so a canvas drawn while the window
    // is hidden is uploaded when it appears.
    if (w.canvas.empty() || !w.visible || !has_size) return;
    if (!w.ren) {
        w.ren = sdl_renderer(w.win);
        if (!w.ren) return;
    }
    // The texture follows the size of the canvas, not of the window. A new one holds no picture,
    // hence the forced canvas_dirty. If creation fails, the null pointer brings the next pass back
    // here.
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
    // The pitch is in bytes, four to a pixel. With only redraw set the upload is skipped and the
    // texture is copied as it stands.
    if (w.canvas_dirty) SDL_UpdateTexture(w.tex, nullptr, w.canvas.data(), w.canvas_w * 4);
    w.canvas_dirty = 0;
    w.redraw = 0;
    // The common part is copied one to one at the top left, without scaling. An 800 x 600 canvas
    // in a 640 x 700 window shows 640 x 600 pixels and leaves the bottom 100 rows black.
    int cw = w.canvas_w < w.w ? w.canvas_w : w.w;
    int ch = w.canvas_h < w.h ? w.canvas_h : w.h;
    SDL_Rect r = {0, 0, cw, ch};
    SDL_SetRenderDrawColor(w.ren, 0, 0, 0, 255);
    SDL_RenderClear(w.ren);
    SDL_RenderCopy(w.ren, w.tex, &r, &r);
    to_present.push_back(w.ren);
}

// Takes the table entry by reference because closing both frees the display and empties its entry,
// which happens under the lock of sdl_service.
static void sdl_display_service(PlatDisplay*& slot, std::vector<SDL_Renderer*>& to_present) {
    PlatDisplay* d = slot;
    if (d->close_request) {
        sdl_release_display(d);
        slot = nullptr;
        delete d;
        return;
    }
    // Without a mode there is no size to make a window with.
    if (!d->mode_set) return;
    PlatWindowRec* logical = plat_video_find_window(d->window);
    if (!d->win) {
        const PlatScreen& s = plat_video.screens[d->index];
        d->win = SDL_CreateWindow(logical ? logical->title.c_str() : "", s.x, s.y, d->w, d->h,
                                  SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
        if (!d->win) return;
        SDL_SetWindowData(d->win, "vell", (void*)(intptr_t)d->window);
        if (d->exact) {
            // A refresh rate of 0 leaves the rate open. SDL_GetClosestDisplayMode returns null
            // when no mode is large enough; the plain request is then tried as it is, and if the
            // switch fails the window covers the desktop in its current mode.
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
        // The window was created hidden; this makes the block below show, raise and focus it in
        // the same pass.
        d->state_dirty = 1;
    }
    if (d->state_dirty) {
        d->state_dirty = 0;
        SDL_SetWindowKeyboardGrab(d->win, d->grab ? SDL_TRUE : SDL_FALSE);
        // Restoring comes with showing because the display may have been minimized by an earlier
        // pass with hidden set.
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
        SDL_RendererInfo info;
        // Stays 0 for the software fallback of sdl_renderer, so scales tells whether the card does
        // the stretching.
        d->scales = SDL_GetRendererInfo(d->ren, &info) == 0 && (info.flags & SDL_RENDERER_ACCELERATED) ? 1 : 0;
    }
    if (!d->tex) {
        // a smaller picture is stretched to the display by the card, with linear filtering
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
        // SDL reads the scaling hint when a texture is created, so the hint has to be set before
        // this call. The texture has the full size of the display, and smaller pictures use its
        // top left part.
        d->tex = SDL_CreateTexture(d->ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, d->w, d->h);
        if (!d->tex) return;
        SDL_SetTextureBlendMode(d->tex, SDL_BLENDMODE_NONE);
        d->reupload = 1;  // a new texture shows the last picture again
    }
    // Without a new picture there is work only when the texture was lost and presented is set;
    // then the same front buffer is uploaded again with no swap.
    if (!d->fresh && !(d->reupload && d->presented)) return;
    // The old front goes to ready, and the next flip makes it the back buffer. From front 0, ready
    // 2, back 1 this gives front 2, ready 0; the flip after it gives ready 1, back 0.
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
    // A stored width or height of 0 stands for that of the display. The picture must fit within
    // the texture, as the lock below takes it as a rectangle of it.
    const int pw = d->pic_w[d->front] ? d->pic_w[d->front] : d->w;
    const int ph = d->pic_h[d->front] ? d->pic_h[d->front] : d->h;
    SDL_Rect picture = {0, 0, pw, ph};
    if (SDL_LockTexture(d->tex, &picture, &pixels, &pitch) == 0) {
        const uint8_t* src = (const uint8_t*)d->buf[d->front].data();
        // Copied row by row because SDL chooses the texture's pitch, which may differ from
        // d->pitch.
        for (int y = 0; y < ph; y++) memcpy((uint8_t*)pixels + (size_t)y * pitch, src + (size_t)y * d->pitch, (size_t)pw * 4);
        SDL_UnlockTexture(d->tex);
    }
    SDL_SetRenderDrawColor(d->ren, 0, 0, 0, 255);
    SDL_RenderClear(d->ren);
    // With no target rectangle the picture is stretched over the whole logical size: 320 x 240 on
    // a 640 x 480 display is doubled both ways.
    SDL_RenderCopy(d->ren, d->tex, &picture, nullptr);
    to_present.push_back(d->ren);
}

// Follows the first joystick through plugging and unplugging: a detached one is closed and
// reported absent, and a later pass opens whatever is first by then.
static void sdl_joystick_service() {
    if (!SDL_WasInit(SDL_INIT_JOYSTICK)) return;
    if (!sdl_joystick && SDL_NumJoysticks() > 0) sdl_joystick = SDL_JoystickOpen(0);
    if (sdl_joystick && !SDL_JoystickGetAttached(sdl_joystick)) {
        SDL_JoystickClose(sdl_joystick);
        sdl_joystick = nullptr;
    }
    PlatJoystickShared& shared = plat_joystick_shared;
    // Injected values stay untouched by the real device, though the device is still opened and
    // closed above.
    if (shared.injected) return;
    SDL_Joystick* j = sdl_joystick;
    if (!j) {
        shared.present = 0;
        return;
    }
    // Moves SDL's -32768..32767 to 0..65535, so a centred axis reads 32768.
    shared.x = SDL_JoystickGetAxis(j, 0) + 32768;
    shared.y = SDL_JoystickGetAxis(j, 1) + 32768;
    uint32_t mask = 0;
    int n = SDL_JoystickNumButtons(j);
    // The mask has 32 bits, and a shift by 32 or more would be undefined; buttons beyond that are
    // left out.
    for (int b = 0; b < n && b < 32; b++)
        if (SDL_JoystickGetButton(j, b)) mask |= 1u << b;
    shared.buttons = mask;
    shared.present = 1;
}

static void sdl_service() {
    if (!plat_is_ui_thread()) return;
    std::vector<SDL_Renderer*> to_present;
    {
        std::lock_guard<std::mutex> guard(plat_video.lock);
        for (PlatWindowRec& w : plat_video.windows)
            if (w.id) sdl_window_service(w, to_present);
        // Displays come after the windows, so when both are raised in one pass the full-screen
        // display ends up in front of its window.
        for (PlatDisplay*& d : plat_video.displays)
            if (d) sdl_display_service(d, to_present);
    }
    // the waits for the vertical blank happen outside the lock, so a flip never waits for them
    for (SDL_Renderer* r : to_present) SDL_RenderPresent(r);
    sdl_joystick_service();
}

// Gives 0 for an event still queued for a window that has been destroyed. A display's SDL window
// carries the id of its logical window, so input on either reaches the same record.
static int window_of_sdl(Uint32 sdl_id) {
    SDL_Window* win = SDL_GetWindowFromID(sdl_id);
    if (!win) return 0;
    return (int)(intptr_t)SDL_GetWindowData(win, "vell");
}

// Takes plat_video.lock itself, and the mutex is not recursive, so callers must not hold it.
static void set_focus(Uint32 sdl_id, int focused) {
    SDL_Window* win = SDL_GetWindowFromID(sdl_id);
    std::lock_guard<std::mutex> guard(plat_video.lock);
    for (PlatWindowRec& w : plat_video.windows)
        if (w.id && w.win == win) {
            w.focused = focused;
            // SDL keeps cursor visibility and mouse capture for the whole program, not for each
            // window, so a window gaining the focus has to apply its own settings again.
            if (focused) w.cursor_dirty = w.capture_dirty = 1;
        }
    for (PlatDisplay* d : plat_video.displays)
        if (d && d->win == win) {
            d->focused = focused;
            if (PlatWindowRec* w = plat_video_find_window(d->window))
                if (focused) w->cursor_dirty = w->capture_dirty = 1;
        }
}

// The textures have lost their contents but the renderers still work. Only the textures are
// dropped, and the service makes and fills new ones.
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

// Here the device itself is gone, so the renderers go too, each after its texture.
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
            // redraw alone is enough: the picture is still in the texture and only has to be
            // presented again.
            if (PlatWindowRec* w = plat_video_find_window(ev->window)) w->redraw = 1;
            ev->kind = PLAT_EV_EXPOSED;
            return 1;
        }
        case SDL_WINDOWEVENT_MOVED: {
            std::lock_guard<std::mutex> guard(plat_video.lock);
            // A display's window reports the same id, so the SDL window is compared too; otherwise
            // a full-screen move would overwrite the window's own place. geometry_dirty is not
            // set, as SDL already has the window there.
            if (PlatWindowRec* w = plat_video_find_window(ev->window))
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
        // The scancode names the physical key, whatever the keyboard layout.
        ev->b = e.key.keysym.scancode;
        ev->c = e.key.repeat;
        return 1;
    case SDL_MOUSEMOTION: {
        ev->kind = PLAT_EV_MOUSE_MOVE;
        ev->window = window_of_sdl(e.motion.windowID);
        ev->a = e.motion.x;
        ev->b = e.motion.y;
        // The bits add up: left and middle held together give 1 + 16 = 17.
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
        // Any further button becomes 0, and the return below then drops the event.
        ev->c = e.button.button == SDL_BUTTON_LEFT ? 1 : e.button.button == SDL_BUTTON_RIGHT ? 2 : e.button.button == SDL_BUTTON_MIDDLE ? 3 : 0;
        return ev->c != 0;
    case SDL_MOUSEWHEEL:
        ev->kind = PLAT_EV_MOUSE_WHEEL;
        ev->window = window_of_sdl(e.wheel.windowID);
        // With flipped scrolling SDL reports the opposite sign; turning it back gives the engine
        // one meaning for both settings.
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

// Passes over events that translate to 0, so one call may use up several SDL events but hands out
// one at most. A 0 on the UI thread means the queue is empty.
static int sdl_poll(PlatEvent* ev) {
    if (!plat_is_ui_thread()) return 0;
    SDL_Event e;
    while (SDL_PollEvent(&e))
        if (sdl_translate(e, ev)) return 1;
    return 0;
}

static int sdl_caps_lock() { return (SDL_GetModState() & KMOD_CAPS) ? 1 : 0; }

// Changes SDL's own idea of the modifiers and keeps the other bits; the keyboard itself is not
// switched.
static void sdl_set_caps_lock(int on) {
    SDL_Keymod mod = SDL_GetModState();
    SDL_SetModState(on ? (SDL_Keymod)(mod | KMOD_CAPS) : (SDL_Keymod)(mod & ~KMOD_CAPS));
}

// C++ wants designated initializers in the order the struct declares its fields, so a new entry
// has to go in its declared place.
const PlatVideoBackend plat_video_sdl_backend = {
    .name = "sdl",
    .kind = PLAT_VIDEO_SDL,
    .offscreen = 0,
    .init = sdl_init,
    .shutdown = sdl_shutdown,
    .release_window = sdl_release_window,
    .release_display = sdl_release_display,
    .set_display_count = sdl_set_display_count,
    .has_mode = sdl_has_mode,
    .window_create = sdl_window_create,
    .window_destroy = sdl_window_destroy,
    .window_show = sdl_window_show,
    .window_raise = sdl_window_raise,
    .window_focused = sdl_window_focused,
    .display_set_mode = sdl_display_set_mode,
    .display_flip = sdl_display_flip,
    .display_close = sdl_display_close,
    .service = sdl_service,
    .poll = sdl_poll,
    .caps_lock = sdl_caps_lock,
    .set_caps_lock = sdl_set_caps_lock,
};

const char* plat_video_no_display() {
    // A headless run counts as a missing display only when a reason was recorded; with an empty
    // one the answer is null, meaning no complaint.
    if (plat_video_headless()) return plat_video_reason()[0] ? plat_video_reason() : nullptr;
    // with no DISPLAY or WAYLAND_DISPLAY, SDL starts on its offscreen driver: windows nobody sees
    const char* driver = SDL_GetCurrentVideoDriver();
    int screenless = driver && (!strcmp(driver, "offscreen") || !strcmp(driver, "dummy"));
    // A driver named in SDL_VIDEODRIVER was asked for, so even one without a screen is accepted.
    // The driver name is null while SDL's video is not running, which also ends here.
    if (!screenless || SDL_getenv("SDL_VIDEODRIVER")) return nullptr;
    return "no display: SDL found no screen (DISPLAY and WAYLAND_DISPLAY unset or unreachable)";
}
