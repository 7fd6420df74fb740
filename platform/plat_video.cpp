// Windows and displays: records under one lock, handed to the back end chosen at the first call
// (SDL, carried out by the UI thread; or memory only). See plat_video.h for the thread rules.
#include "platform/plat_video.h"

#include <cstdio>
#include <cstring>

#include "platform/plat.h"
#include "platform/plat_input.h"
#include "platform/plat_video_backend.h"

// Turns calls on window ids and display pointers into changes of records held in plat_video. A
// window call finds its record by id, then either stores a value with a dirty flag beside it or
// calls the back end's table directly. A display goes through open, set_mode and create_surfaces
// in that order; each frame then goes through lock, drawing, unlock and flip. Calls that may come
// first go through backend(), which starts the layer on demand, and after plat_video_shutdown the
// next such call starts it afresh.
PlatVideo plat_video;
PlatJoystickShared plat_joystick_shared;

// The back ends in the order they are tried; VELL_VIDEO names the one to start from. The last
// one always starts.
static const PlatVideoBackend* const plat_video_backends[] = {
    &plat_video_sdl_backend,
    &plat_video_headless_backend,
    nullptr,
};

// The calling thread becomes the UI thread, even when the call comes indirectly through backend(),
// so the thread that owns the window system must be the first one here. The back end's init runs
// with plat_video.lock held and must not take it again, as std::mutex is not recursive.
int plat_video_init() {
    std::lock_guard<std::mutex> guard(plat_video.lock);
    if (plat_video.backend) return plat_video.backend->kind;
    plat_video.ui_thread = std::this_thread::get_id();
    plat_video.next_id = 1;
    const char* want = plat_env("VELL_VIDEO");
    // An unset or unknown VELL_VIDEO leaves the start at entry 0, the SDL back end.
    int first = 0;
    for (int i = 0; plat_video_backends[i]; i++)
        if (want && !strcmp(want, plat_video_backends[i]->name)) {
            first = i;
            break;
        }
    // Entries before the named one are not tried: with VELL_VIDEO=headless the loop starts at
    // index 1 and SDL is never started. A failed init leaves its reason behind for
    // plat_video_reason and the next entry gets its turn.
    for (int i = first; plat_video_backends[i]; i++)
        if (plat_video_backends[i]->init(&plat_video.reason) == 0) {
            plat_video.backend = plat_video_backends[i];
            break;
        }
    return plat_video.backend->kind;
}

// Call this before taking plat_video.lock: the first call runs plat_video_init, which takes the
// same lock and would deadlock under a caller that already holds it.
static const PlatVideoBackend* backend() {
    if (!plat_video.backend) plat_video_init();
    return plat_video.backend;
}

int plat_video_headless() { return backend()->kind == PLAT_VIDEO_HEADLESS; }

// The pointer belongs to the shared string, so it must not be kept past plat_video_shutdown, which
// clears that string. Before the first start the text is empty, since this call does not start a
// back end.
const char* plat_video_reason() { return plat_video.reason.c_str(); }

// The layer is started first so that ui_thread has a value to compare with; if this is the very
// first call, its own thread becomes the UI thread and the answer is 1.
int plat_is_ui_thread() {
    backend();
    return std::this_thread::get_id() == plat_video.ui_thread;
}

// The caller holds plat_video.lock and keeps it while it uses the pointer, since slots are reused.
// A window whose destruction is still pending is found too; callers that care test
// destroy_request. The check for id <= 0 matters because free slots carry id 0 and would otherwise
// match.
PlatWindowRec* plat_video_find_window(int id) {
    if (id <= 0) return nullptr;
    for (PlatWindowRec& w : plat_video.windows)
        if (w.id == id) return &w;
    return nullptr;
}

// Marks the slot free and drops requests left from its last window. The win, ren and tex handles
// are left as they are, so the back end must have released them before this runs.
void plat_video_clear_window(PlatWindowRec& w) {
    w.id = 0;
    w.title.clear();
    w.canvas.clear();
    // clear() alone keeps the capacity, so a free slot would go on holding the memory of a
    // full-size picture.
    w.canvas.shrink_to_fit();
    w.canvas_w = w.canvas_h = 0;
    w.destroy_request = w.title_dirty = w.geometry_dirty = w.visible_dirty = 0;
    w.raise_request = w.cursor_dirty = w.capture_dirty = w.canvas_dirty = 0;
    w.focused = 0;
    w.redraw = 0;
}

// Displays go before the windows they are shown for, and the back end's own shutdown comes last,
// because the release calls still need it. Display pointers held by callers are deleted here and
// must not be used afterwards. A second call finds no back end and returns.
void plat_video_shutdown() {
    std::lock_guard<std::mutex> guard(plat_video.lock);
    const PlatVideoBackend* b = plat_video.backend;
    if (!b) return;
    for (PlatDisplay*& d : plat_video.displays) {
        if (!d) continue;
        b->release_display(d);
        delete d;
        d = nullptr;
    }
    for (PlatWindowRec& w : plat_video.windows) {
        if (!w.id) continue;
        b->release_window(w);
        plat_video_clear_window(w);
    }
    b->shutdown();
    plat_video.injected.clear();
    plat_video.backend = nullptr;
    plat_video.reason.clear();
}

// Displays of the machine.

int plat_display_count() {
    backend();
    return plat_video.screen_count;
}

// An index out of range still fills in a usable rectangle, 1024 x 768 at the origin, so callers
// need no error path.
void plat_display_bounds(int index, int* x, int* y, int* w, int* h) {
    backend();
    if (index < 0 || index >= plat_video.screen_count) {
        *x = 0, *y = 0, *w = 1024, *h = 768;
        return;
    }
    const PlatScreen& s = plat_video.screens[index];
    *x = s.x, *y = s.y, *w = s.w, *h = s.h;
}

const char* plat_display_name(int index) {
    backend();
    if (index < 0 || index >= plat_video.screen_count) return "";
    return plat_video.screens[index].name;
}

int plat_display_has_mode(int index, int w, int h) {
    const PlatVideoBackend* b = backend();
    if (index < 0 || index >= plat_video.screen_count) return 0;
    return b->has_mode(index, w, h);
}

// The count is brought into 1 to PLAT_SCREENS_MAX, the length of the screens array: 0 becomes 1
// and 9 becomes 4.
void plat_headless_set_display_count(int count) {
    const PlatVideoBackend* b = backend();
    std::lock_guard<std::mutex> guard(plat_video.lock);
    if (count < 1) count = 1;
    if (count > PLAT_SCREENS_MAX) count = PLAT_SCREENS_MAX;
    b->set_display_count(count);
}

// Windows.

int plat_window_create(const char* title, int x, int y, int w, int h, int flags) {
    const PlatVideoBackend* b = backend();
    std::lock_guard<std::mutex> guard(plat_video.lock);
    // The first free slot is taken; with all PLAT_WINDOWS_MAX slots in use the result is 0, which
    // is no window.
    for (PlatWindowRec& rec : plat_video.windows) {
        if (rec.id) continue;
        plat_video_clear_window(rec);
        // Ids count up rather than follow the slot, so an old id does not find a newer window that
        // took over its slot. The count begins again at 1 when the layer is restarted after a
        // shutdown.
        rec.id = plat_video.next_id++;
        rec.flags = flags;
        rec.title = title ? title : "";
        rec.x = x, rec.y = y, rec.w = w, rec.h = h;
        rec.visible = (flags & PLAT_WINDOW_VISIBLE) ? 1 : 0;
        rec.topmost = (flags & PLAT_WINDOW_TOPMOST) ? 1 : 0;
        rec.cursor_visible = 1;
        rec.capture = 0;
        // The flags start set so that the title, place and visibility given here are treated as
        // changes still to be carried out.
        rec.title_dirty = rec.geometry_dirty = rec.visible_dirty = 1;
        b->window_create(rec);
        return rec.id;
    }
    return 0;
}

int plat_window_valid(int id) {
    std::lock_guard<std::mutex> guard(plat_video.lock);
    PlatWindowRec* w = plat_video_find_window(id);
    return (w && !w->destroy_request) ? 1 : 0;
}

// The slot is not freed here; the back end decides when. From the moment destroy_request is set,
// plat_window_valid reports 0 although the record can still be found.
void plat_window_destroy(int id) {
    std::lock_guard<std::mutex> guard(plat_video.lock);
    PlatWindowRec* w = plat_video_find_window(id);
    if (!w) return;
    plat_video.backend->window_destroy(*w);
}

void plat_window_title(int id, const char* text) {
    std::lock_guard<std::mutex> guard(plat_video.lock);
    PlatWindowRec* w = plat_video_find_window(id);
    if (!w) return;
    w->title = text ? text : "";
    w->title_dirty = 1;
}

void plat_window_show(int id, int visible) {
    std::lock_guard<std::mutex> guard(plat_video.lock);
    PlatWindowRec* w = plat_video_find_window(id);
    if (!w) return;
    w->visible = visible ? 1 : 0;
    w->visible_dirty = 1;
    // Full-screen displays opened for this window follow it: hiding the window marks them hidden,
    // showing it clears the mark, and state_dirty asks for the change to be applied.
    for (PlatDisplay* d : plat_video.displays)
        if (d && d->window == id) {
            d->hidden = !visible;
            d->state_dirty = 1;
        }
    plat_video.backend->window_show(*w, visible);
}

void plat_window_geometry(int id, int x, int y, int w, int h, int topmost) {
    std::lock_guard<std::mutex> guard(plat_video.lock);
    PlatWindowRec* rec = plat_video_find_window(id);
    if (!rec) return;
    rec->x = x, rec->y = y, rec->w = w, rec->h = h;
    rec->topmost = topmost ? 1 : 0;
    rec->geometry_dirty = 1;
    rec->visible_dirty = 1;  // a window that got a size may now be shown
}

void plat_window_raise(int id) {
    std::lock_guard<std::mutex> guard(plat_video.lock);
    PlatWindowRec* w = plat_video_find_window(id);
    if (!w) return;
    plat_video.backend->window_raise(*w);
}

void plat_window_cursor(int id, int visible) {
    std::lock_guard<std::mutex> guard(plat_video.lock);
    PlatWindowRec* w = plat_video_find_window(id);
    if (!w) return;
    w->cursor_visible = visible ? 1 : 0;
    w->cursor_dirty = 1;
}

void plat_window_capture(int id, int on) {
    std::lock_guard<std::mutex> guard(plat_video.lock);
    PlatWindowRec* w = plat_video_find_window(id);
    if (!w) return;
    w->capture = on ? 1 : 0;
    w->capture_dirty = 1;
}

int plat_window_focused(int id) {
    std::lock_guard<std::mutex> guard(plat_video.lock);
    PlatWindowRec* w = plat_video_find_window(id);
    if (!w) return 0;
    return plat_video.backend->window_focused(*w);
}

int plat_window_info(int id, PlatWindowInfo* info) {
    std::lock_guard<std::mutex> guard(plat_video.lock);
    PlatWindowRec* w = plat_video_find_window(id);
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
    PlatWindowRec* rec = plat_video_find_window(id);
    if (!rec || w < 0 || h < 0) return;
    // Asking for the present size again keeps the picture; another size starts from all zero
    // pixels. A width or height of 0 leaves the canvas empty, which blit and read_canvas treat as
    // having none.
    if (rec->canvas_w == w && rec->canvas_h == h) return;
    rec->canvas.assign((size_t)w * h, 0);
    rec->canvas_w = w;
    rec->canvas_h = h;
    rec->canvas_dirty = 1;
}

void plat_window_blit(int id, const uint32_t* pixels, int pitch_bytes, int x, int y, int w, int h) {
    std::lock_guard<std::mutex> guard(plat_video.lock);
    PlatWindowRec* rec = plat_video_find_window(id);
    if (!rec || !pixels || rec->canvas.empty()) return;
    // the rectangle is cut to the canvas
    if (x < 0) w += x, x = 0;
    // Cutting at the top or left shortens the size by the part outside: on a canvas 100 high, y =
    // -10 with h = 50 becomes y = 0 with h = 40. At the far edge, y = 80 with h = 50 leaves h =
    // 20. A rectangle wholly outside ends with a size of 0 or less and is dropped.
    if (y < 0) h += y, y = 0;
    if (x + w > rec->canvas_w) w = rec->canvas_w - x;
    if (y + h > rec->canvas_h) h = rec->canvas_h - y;
    if (w <= 0 || h <= 0) return;
    for (int row = y; row < y + h; row++) {
        // The source is the caller's whole picture, not just the rectangle, so x and y index it
        // just as they index the canvas. The pitch is in bytes, hence the step through uint8_t
        // before x is added in pixels.
        const uint32_t* src = (const uint32_t*)((const uint8_t*)pixels + (size_t)row * pitch_bytes) + x;
        memcpy(&rec->canvas[(size_t)row * rec->canvas_w + x], src, (size_t)w * 4);
    }
    rec->canvas_dirty = 1;
}

int plat_window_read_canvas(int id, uint32_t* out, int w, int h) {
    std::lock_guard<std::mutex> guard(plat_video.lock);
    PlatWindowRec* rec = plat_video_find_window(id);
    if (!rec || rec->canvas.empty()) return -1;
    // The output must hold w * h pixels; places beyond the canvas are filled with 0, so a larger
    // request is not an error.
    for (int row = 0; row < h; row++)
        for (int col = 0; col < w; col++)
            out[(size_t)row * w + col] = (row < rec->canvas_h && col < rec->canvas_w)
                                             ? rec->canvas[(size_t)row * rec->canvas_w + col]
                                             : 0;
    return 0;
}

// Full-screen displays.

PlatDisplay* plat_display_open(int index, int window) {
    backend();
    std::lock_guard<std::mutex> guard(plat_video.lock);
    if (index < 0 || index >= plat_video.screen_count) return nullptr;
    PlatWindowRec* w = plat_video_find_window(window);
    if (!w || w->destroy_request) return nullptr;
    for (PlatDisplay*& slot : plat_video.displays) {
        if (slot) continue;
        // The parentheses zero the record, so mode_set, surfaces, fresh and the SDL pointers start
        // empty and the later calls refuse to run out of order.
        PlatDisplay* d = new PlatDisplay();
        d->index = index;
        d->window = window;
        d->bits = 32;
        // The three roles must stay a permutation of 0, 1 and 2, so that the engine never draws
        // into the buffer that is waiting or being shown.
        d->back = 0, d->ready = 1, d->front = 2;
        d->lost = 0;
        d->presented = 0;
        slot = d;
        return d;
    }
    return nullptr;
}

// This changes the size but not the buffers, so plat_display_create_surfaces must follow before
// drawing. The limit of 8192 bounds the memory: 8192 x 8192 pixels of 4 bytes are 256 MiB for each
// of the three buffers.
int plat_display_set_mode(PlatDisplay* d, int w, int h, int bits) {
    if (!d || w <= 0 || h <= 0 || w > 8192 || h > 8192 || (bits != 32 && bits != 24)) return -1;
    std::lock_guard<std::mutex> guard(plat_video.lock);
    d->w = w, d->h = h, d->bits = bits;
    // Set before display_set_mode is called, so that the back end can already tell a real mode
    // from a scaled one.
    d->exact = plat_video.backend->has_mode(d->index, w, h);
    d->mode_set = 1;
    d->state_dirty = 1;
    d->hidden = 0;
    plat_video.backend->display_set_mode(d);
    return 0;
}

int plat_display_create_surfaces(PlatDisplay* d) {
    if (!d || !d->mode_set) return -1;
    std::lock_guard<std::mutex> guard(plat_video.lock);
    // A pixel takes 4 bytes even when 24 bits were asked for; a width of 1440 gives a pitch of
    // 5760.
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

// From here plat_display_lock fails until plat_display_restore or plat_display_create_surfaces
// clears the mark.
void plat_display_mark_lost(PlatDisplay* d) {
    if (d) d->lost = 1;
}

int plat_display_lock(PlatDisplay* d, uint32_t** pixels, int* pitch_bytes) {
    if (!d || !d->surfaces || d->lost) return -1;
    // Never waits: a busy buffer gives -1 and the caller can skip the frame. After success the
    // mutex stays held until plat_display_unlock, which must come from the same thread; after a
    // failure unlock must not be called.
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
    plat_video.backend->display_flip(d);
    // Counted after the back end has taken the picture, because a count above 0 is what lets
    // plat_display_front hand out a buffer.
    d->presented++;
}

int plat_display_presented(PlatDisplay* d) { return d ? d->presented.load() : 0; }

int plat_display_scales(PlatDisplay* d) { return d ? d->scales.load() : 0; }

void plat_display_test_scales(PlatDisplay* d, int on) {
    if (d) d->scales = on ? 1 : 0;
}

void plat_display_front_picture(PlatDisplay* d, int* w, int* h) {
    *w = *h = 0;
    if (!d || !d->surfaces || d->presented == 0) return;
    std::lock_guard<std::mutex> guard(plat_video.lock);
    // the newest picture, as plat_display_front finds it
    const int i = d->fresh ? d->ready : d->front;
    *w = d->pic_w[i];
    *h = d->pic_h[i];
}

// The size is stored under the current back index, so it must be set before the flip changes the
// roles. On a 1440 x 900 buffer, 720 x 450 is kept as given, while 1600 x 900 is stored as 0 x 0.
void plat_display_picture(PlatDisplay* d, int w, int h) {
    if (!d) return;
    // a size outside the buffer shows the whole buffer
    const int whole = w <= 0 || h <= 0 || w > d->w || h > d->h;
    d->pic_w[d->back] = whole ? 0 : w;
    d->pic_h[d->back] = whole ? 0 : h;
}

int plat_display_offscreen(PlatDisplay* d) { return d ? plat_video.backend->offscreen : 0; }

// The lock covers only the choice of the buffer; the pointer is used after it is released, so read
// the picture before further flips or a new create_surfaces.
const uint32_t* plat_display_front(PlatDisplay* d, int* w, int* h, int* pitch_bytes) {
    if (!d || !d->surfaces || d->presented == 0) return nullptr;
    std::lock_guard<std::mutex> guard(plat_video.lock);
    *w = d->w, *h = d->h, *pitch_bytes = d->pitch;
    // a picture the UI thread has not taken yet is the newest one
    return d->buf[d->fresh ? d->ready : d->front].data();
}

void plat_display_set_keyboard_grab(PlatDisplay* d, int grab) {
    if (!d) return;
    std::lock_guard<std::mutex> guard(plat_video.lock);
    d->grab = grab ? 1 : 0;
    d->state_dirty = 1;
}

// Neither frees the record nor empties its slot; that is left to the back end, so the caller must
// stop using the pointer after this call.
void plat_display_close(PlatDisplay* d) {
    if (!d) return;
    std::lock_guard<std::mutex> guard(plat_video.lock);
    plat_video.backend->display_close(d);
}

// Events of the UI thread.

void plat_video_service() { backend()->service(); }

int plat_video_poll(PlatEvent* ev) {
    const PlatVideoBackend* b = backend();
    {
        std::lock_guard<std::mutex> guard(plat_video.lock);
        if (!plat_video.injected.empty()) {
            *ev = plat_video.injected.front();
            plat_video.injected.pop_front();
            return 1;
        }
    }
    // Called with the lock released, since a back end's poll takes it itself where needed.
    // Injected events are handed out first, in the order they were queued.
    return b->poll(ev);
}

void plat_video_inject(const PlatEvent* ev) {
    backend();
    std::lock_guard<std::mutex> guard(plat_video.lock);
    plat_video.injected.push_back(*ev);
}

// Joystick and keyboard state.

int plat_joystick_read(int* x, int* y, uint32_t* buttons) {
    PlatJoystickShared& j = plat_joystick_shared;
    if (!j.present) return -1;
    *x = j.x;
    *y = j.y;
    *buttons = j.buttons;
    return 0;
}

void plat_joystick_inject(int present, int x, int y, uint32_t buttons) {
    PlatJoystickShared& j = plat_joystick_shared;
    j.injected = 1;
    j.x = x;
    j.y = y;
    j.buttons = buttons;
    // Written last, so a reader that sees the stick become present also finds the position and
    // buttons stored before it.
    j.present = present ? 1 : 0;
}

int plat_caps_lock() { return backend()->caps_lock(); }

void plat_set_caps_lock(int on) {
    const PlatVideoBackend* b = backend();
    plat_video.caps = on ? 1 : 0;
    b->set_caps_lock(on);
}
