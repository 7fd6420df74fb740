/*
 * Moves window events from the platform layer to the engine, and finished frames from the engine
 * to the displays. On the UI thread, windows_pump_messages turns platform events into
 * window-procedure calls; the procedures answer some at once and put the rest in a locked queue.
 * Whichever thread drains that queue acts on them, so activation and the release or re-creation of
 * displays happen there. Going out, displays_present serves the secondary and then the primary
 * display, sending the windowed GUI through its bitmap and the others through display_present.
 * Both directions share the windows record and the engine's windows_inactive flag.
 */
#include "core/windows.h"

#include <cstring>
#include <mutex>

#include "core/display.h"
#include "core/engine.h"
#include "core/input.h"
#include "base/log.h"
#include "base/options.h"
#include "base/gui_calls.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/scale.h"
#include "platform/plat.h"
#include "platform/plat_input.h"
#include "platform/plat_video.h"

WindowMessageQueue WINDOW_MESSAGE_QUEUE;
GuiDirtyRect gui_dirty_rects[GUI_DIRTY_MAX];
int gui_dirty_count = 0;
// Static storage starts at zero, and a window handle of 0 means that no such window exists.
WindowsState windows;

// The queue is filled by the UI thread's window procedures and served by whichever thread runs the
// pump of the moment (the engine thread in a show, the UI thread in the launcher).
static std::mutex window_queue_lock;

static const char* const RENDER_CLASS_NAME = "(PLX^QV2)render";
static const char* const GUI_FAILED_TEXT = "Failed to start windowed GUI! Running full-screen..";
constexpr int WINDOWS_E_FAIL = -2147467259;
// Slots in windows.classes. They are not the kind numbers that windows_register_class takes.
constexpr int CLASS_MAIN = 0, CLASS_SETUP = 1, CLASS_RENDER = 2;

// Stores a 1024 x 768 desktop first, so the record holds usable values while the video layer
// starts, then replaces it with the bounds of display 0.
void windows_set_defaults() {
    windows.desktop[0] = 0;
    windows.desktop[1] = 0;
    windows.desktop[2] = 1024;
    windows.desktop[3] = 768;
    windows.display_count = 1;
    plat_video_init();
    if (plat_video_reason()[0])  // the displays fell back to memory
        log_line("> windows < %s: displays in memory", plat_video_reason());
    int x, y, w, h;
    plat_display_bounds(0, &x, &y, &w, &h);
    windows.desktop[0] = x;
    windows.desktop[1] = y;
    windows.desktop[2] = w;
    windows.desktop[3] = h;
    windows.display_count = plat_display_count();
}

void windows_desktop_size(int* width, int* height) {
    // With an unusable desktop size both outputs stay untouched, so the caller must set them to a
    // default beforehand.
    if (windows.desktop[2] <= 0 || windows.desktop[3] <= 0) return;
    *width = windows.desktop[2];
    *height = windows.desktop[3];
}

void windows_register_class(int kind) {
    WindowClass* c;
    // Kind 2 fills the setup slot, which is index 1; kinds 0 and 1 both fill the main slot, index
    // 0. Registering only writes this record, which window_proc reads later.
    if (kind == 2) {
        c = &windows.classes[CLASS_SETUP];
        *c = {TITLE_BANNER, WINDOW_CLASS_STYLE, wndproc_setup, 0x65, 0x66, 1};
    } else {
        c = &windows.classes[CLASS_MAIN];
        *c = {TITLE_BANNER, WINDOW_CLASS_STYLE, wndproc_main, 0x65, 0x66, 1};
    }
}

// Finds the procedure for a window handle. The main window uses the class it was made from while
// that class is registered; the render window, handle 0 and unknown handles get wndproc_main.
static WindowProc window_proc(int window) {
    if (window && window == windows.main_window) {
        const WindowClass& c = windows.classes[windows.main_class];
        if (c.registered && c.proc) return c.proc;
    }
    return wndproc_main;
}

// The main window's title shows the log while the engine does not run.
// the canned lines show in the title only until the frame loop runs
static void windows_log_title(const char* text) {
    if (!app_state.app_running) plat_window_title(windows.main_window, text);
}

int main_window_create() {
    windows_register_class(0);
    // a popup of no size: it carries the title and the focus, nothing is drawn into it
    int id = plat_window_create(TITLE_BANNER, 0, 0, 0, 0, PLAT_WINDOW_VISIBLE | PLAT_WINDOW_BORDERLESS);
    if (!id) return -1;
    // The handle is stored before the log callback is installed, because the callback reads it to
    // know whose title to set.
    windows.main_window = id;
    windows.main_class = CLASS_MAIN;
    log_title_callback = windows_log_title;
    return 0;
}

// Needs windows.main_window to be set already, since the canvas is attached to it. A render size
// of 800 x 600 still gives a 1024 x 768 bitmap with a pitch of 4096 bytes; 1920 x 1080 gives 1920
// x 1080 with a pitch of 7680.
int gui_window_create_dib() {
    // at least the GUI screen: the launcher's GUI draws 1024 x 768 whatever the render size
    int w = render_width > GUI_SCREEN_WIDTH ? render_width : GUI_SCREEN_WIDTH;
    int h = render_height > GUI_SCREEN_HEIGHT ? render_height : GUI_SCREEN_HEIGHT;
    uint32_t* dib = nullptr;
    // The cast comes first so that the whole product is computed in size_t and not in int.
    alloc_mem(&dib, (size_t)w * h * 4);
    if (!dib) return -1;
    windows.dib = dib;
    windows.dib_width = w;
    windows.dib_height = h;
    windows.dib_pitch = w * 4;
    plat_window_canvas(windows.main_window, w, h);
    windows.gui_child = 1;
    return 0;
}

// Makes either the small setup window or the render-size GUI window. A failed window and a failed
// bitmap end the same way: a message box, the window undone, and a nonzero result on which
// gui_window_restart falls back to full-screen.
int gui_window_create(int setup) {
    windows_register_class(setup ? 2 : 1);
    int w = setup ? 528 : render_width;
    int h = setup ? 168 : render_height;
    // Centres the window on the desktop: a 528 wide setup window on a 1920 wide desktop at 0
    // starts at 696. The y of -100 is provisional; main_window_place computes the centred one.
    int x = windows.desktop[0] + (windows.desktop[2] - w) / 2;
    int id = plat_window_create(TITLE_BANNER, x, -100, w, h, 0);
    int failed = !id;
    if (id) {
        windows.main_window = id;
        windows.main_class = setup ? CLASS_SETUP : CLASS_MAIN;
        log_title_callback = windows_log_title;
        if (engine.gui_windowed && gui_window_create_dib() != 0) failed = 1;
    }
    if (failed) {
        plat_message_box(GUI_FAILED_TEXT, TITLE_BANNER);
        // Reached with a window when only the bitmap failed. The callback goes first, so no log
        // line is sent to the title of a destroyed window.
        if (id) {
            log_title_callback = nullptr;
            plat_window_destroy(id);
            windows.main_window = 0;
        }
        return WINDOWS_E_FAIL;
    }
    log_line("> gui windowed <");
    windows.arrow_cursor = 1;
    plat_window_cursor(id, 1);
    plat_window_title(id, TITLE_BANNER);
    // The window was created without the visible flag and is shown only now, with its title and
    // cursor already set.
    plat_window_show(id, 1);
    return 0;
}

void gui_window_restart() {
    if (!engine.gui_windowed) return;
    // The old window and bitmap must go first, because creation overwrites both the handle and the
    // bitmap pointer.
    windows_destroy(1);
    if (gui_window_create(0) != 0) {
        // Falls back to the window of no size and clears gui_windowed, so activation and
        // presentation take their full-screen branches from here on.
        main_window_create();
        engine.gui_windowed = 0;
    }
}

void render_window_hide() {
    int id = windows.render_window;
    plat_window_title(id, RENDER_CLASS_NAME);
    plat_window_show(id, 0);
}

void render_window_create() {
    WindowClass& c = windows.classes[CLASS_RENDER];
    // window_proc does not look this record up; the render window reaches wndproc_main through its
    // default return.
    c = {RENDER_CLASS_NAME, WINDOW_CLASS_STYLE, wndproc_main, 0, 0, 1};
    // the displays are shown for this window; it has no picture of its own
    int id = plat_window_create(RENDER_CLASS_NAME, 0, 0, 0, 0,
                                PLAT_WINDOW_TOPMOST | PLAT_WINDOW_VISIBLE | PLAT_WINDOW_BORDERLESS);
    if (!id) {
        log_line("> windows < error CreateWindowEx");
        return;
    }
    windows.render_window = id;
    // The window is created visible and hidden straight away; windows_activate raises it when a
    // full-screen show takes the focus.
    render_window_hide();
}

void main_window_place(int small) {
    int w = small ? 528 : render_width;
    int h = small ? 168 : render_height;
    // The small window is never topmost, whatever the option says.
    int topmost = option_present(OPT_GUI_WINDOWED_TOPMOST) && !small;
    int x = windows.desktop[0] + (windows.desktop[2] - w) / 2;
    int y = windows.desktop[1] + (windows.desktop[3] - h) / 2;
    plat_window_geometry(windows.main_window, x, y, w, h, topmost);
}

void main_window_title(const char* text) { plat_window_title(windows.main_window, text); }

void windows_activate() {
    log_line("set focus");
    engine.windows_active = 1;
    engine.windows_inactive = 0;
    // A modifier key released while another program had the focus is not seen here, so held
    // modifiers are dropped instead of staying down.
    input_clear_modifiers();
    if (engine.dinput_mouse) {
        plat_window_capture(windows.render_window, 0);
        plat_window_capture(windows.render_window, 0);
    } else {
        plat_window_capture(windows.render_window, 1);
    }
    // A windowed GUI keeps its pointer and brings the main window forward; full-screen hides the
    // pointer and raises the render window.
    if (engine.gui_windowed) {
        plat_window_cursor(windows.main_window, 1);
        plat_window_raise(windows.main_window);
    } else {
        plat_window_cursor(windows.render_window, 0);
        plat_window_raise(windows.render_window);  // brings a minimised full-screen display back
    }
}

// Gives up the focus but leaves the displays alone; displays_release does the same after releasing
// the GUI displays.
void windows_deactivate() {
    render_window_hide();
    engine.windows_inactive = 1;
    if (engine.gui_windowed)
        plat_window_capture(windows.render_window, 0);
    else
        plat_window_cursor(windows.render_window, 1);
}

// Call with windowed set when the window has a bitmap, so that the bitmap is freed and its sizes
// return to 0 along with it.
void windows_destroy(int windowed) {
    int id = windows.main_window;
    plat_window_show(id, 0);
    if (windowed) {
        windows.gui_child = 0;
        free_mem(&windows.dib);
        windows.dib_width = windows.dib_height = windows.dib_pitch = 0;
        windows.arrow_cursor = 0;
    }
    // Removed before the window is destroyed, so that a log line from another thread does not pick
    // up a dead handle.
    log_title_callback = nullptr;
    plat_window_destroy(id);
    windows.main_window = 0;
    // With the mark cleared, window_proc stops using this class until the next registration.
    windows.classes[windows.main_class].registered = 0;
}

int main_window_foreground() { return plat_window_focused(windows.main_window); }
int render_window_foreground() { return plat_window_focused(windows.render_window); }

// Window procedures.

static void queue_message(int window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    std::lock_guard<std::mutex> guard(window_queue_lock);
    // A full queue drops the message. The pump checks for room before each event, but one event
    // can queue two messages, a focus loss and an activation, so the limit has to hold here too.
    if (WINDOW_MESSAGE_QUEUE.count >= WINDOW_MESSAGE_QUEUE_MAX) return;
    WINDOW_MESSAGE_QUEUE.entries[WINDOW_MESSAGE_QUEUE.count++] = {window, message, wparam, lparam};
}

// The count may be out of date once the lock is released; the drain can only lower it while the UI
// thread is the one adding.
static int queue_count() {
    std::lock_guard<std::mutex> guard(window_queue_lock);
    return WINDOW_MESSAGE_QUEUE.count;
}

// What the window system does with a message nobody took: nothing that matters here (a close
// before the engine runs is not honoured).
static int default_window_proc(int window, uint32_t message, uintptr_t wparam, intptr_t lparam) { return 0; }

static void raise_quit_state(uint8_t value) {
    // closing never takes back a quit already under way
    uint8_t now = quit_state;
    // Stores the value only while it is higher than the current one. A failed exchange reloads now
    // and the test runs again, so with quit_state at 2 a request for 1 ends the loop without
    // writing.
    while (now < value && !quit_state.compare_exchange_weak(now, value)) {
    }
}

static int is_mouse_message(uint32_t message) {
    return (message >= WM_MOUSEMOVE && message <= WM_MBUTTONUP) || message == WM_MOUSEWHEEL;
}

// Runs on the UI thread and only sorts messages. Repaint requests and quitting are flags set on
// the spot; restore, activation, focus loss, application commands and mouse input are queued,
// because acting on them belongs to the thread that drains.
static int window_proc_common(int window, uint32_t message, uintptr_t wparam, intptr_t lparam, int setup) {
    switch (message) {
    case WM_SYSCOMMAND:
        // The window system uses the low four bits of a system command itself, so they are masked
        // off: 0xF063 still counts as SC_CLOSE.
        if ((wparam & 0xFFF0) == SC_CLOSE) {
            // the launcher has no prompt that would answer a close: closing it quits
            raise_quit_state(setup ? 2 : (option_present(OPT_FASTQUIT) ? 2 : 1));
            return 0;
        }
        if ((wparam & 0xFFF0) == SC_RESTORE) queue_message(window, message, wparam, lparam);
        return default_window_proc(window, message, wparam, lparam);
    case WM_ERASEBKGND:
        // Asks for the whole bitmap at the next present, since the uncovered area is not in the
        // list of dirty rectangles.
        windows.full_blit_request = 1;
        return 1;
    case WM_MOVE:
        windows.full_blit_request = 1;
        return default_window_proc(window, message, wparam, lparam);
    case WM_SETCURSOR:
        if (engine.gui_windowed) plat_window_cursor(window, 1);
        return 1;
    case WM_APPCOMMAND:
        queue_message(window, message, wparam, lparam);
        return 1;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        return 0;  // keys reach the engine through the keyboard hook only
    case WM_ACTIVATE:
    case WM_KILLFOCUS:
        queue_message(window, message, wparam, lparam);
        return default_window_proc(window, message, wparam, lparam);
    default:
        if (is_mouse_message(message)) {
            queue_message(window, message, wparam, lparam);
            return 0;
        }
        return default_window_proc(window, message, wparam, lparam);
    }
}

int wndproc_main(int window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    // Until the engine runs, every message is ignored here, closing included. wndproc_setup has no
    // such test, which is why the setup window can be closed.
    if (!app_state.app_running) return default_window_proc(window, message, wparam, lparam);
    return window_proc_common(window, message, wparam, lparam, 0);
}

int wndproc_setup(int window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return window_proc_common(window, message, wparam, lparam, 1);
}

static void displays_reactivate() {
    // The time is taken before the displays are rebuilt, so focus losses that the rebuild itself
    // sets off fall within the 500 ms that WM_KILLFOCUS ignores.
    windows.last_activation = show_time;
    displays_recreate();
}

void windows_handle_message(const WindowMessage* m) {
    log_line("%s %x %x %x %x", "wnd", (unsigned)m->window, (unsigned)m->message, (unsigned)m->wparam,
             (unsigned)m->lparam);
    uint32_t lp = (uint32_t)m->lparam;
    switch (m->message) {
    case WM_ACTIVATE:
        // a deactivation is served by WM_KILLFOCUS: activating again here would take the focus back
        // from the program the operator switched to
        if (m->wparam == 0) break;
        // Displays that were given up must be rebuilt before the focus is of use; otherwise taking
        // the focus is enough.
        if (m->wparam == 1 && engine.windows_inactive)
            displays_reactivate();
        else
            windows_activate();
        break;
    case WM_KILLFOCUS:
        // A nonzero wparam names one of our own windows as the new owner of the focus and is not a
        // loss. After an activation at 10000, a loss at 10300 is ignored and one at 10500 releases
        // the displays, once only because of the inactive flag.
        if (m->wparam == 0 && m->lparam == 0 && show_time - windows.last_activation >= 500 && !engine.windows_inactive)
            displays_release();
        break;
    case WM_SYSCOMMAND:
        if ((m->wparam & 0xFFF0) == SC_RESTORE && engine.windows_inactive) displays_reactivate();
        break;
    case WM_APPCOMMAND:
        // The command sits in the high half of lparam: 0x00080000 gives 8.
        if (engine.gui_screen) gui_input_command((int)(int16_t)(lp >> 16));
        break;
    case WM_MOUSEWHEEL:
        // The high half is signed and counts 120 for a notch: 0xFF10 is -240 and gives -2. The
        // division cuts smaller amounts to 0.
        input_rec.msg.wheel = (int16_t)(m->wparam >> 16) / 120;
        break;
    case WM_MBUTTONDOWN:
        input_rec.msg.middle = 1;
        break;
    case WM_MBUTTONUP:
        input_rec.msg.middle = 0;
        break;
    default:
        // Covers moves and the left and right buttons; the middle button has its own cases above.
        // Both button states come from the wparam mask, so every one of these messages refreshes
        // them.
        if (m->message >= WM_MOUSEMOVE && m->message <= 0x0206) {
            // The halves are read as signed numbers, because a position left of or above the
            // window is negative: 0xFFFB gives -5.
            input_rec.msg.x = (int16_t)(lp & 0xFFFF);
            input_rec.msg.y = (int16_t)(lp >> 16);
            input_rec.msg.left = (m->wparam & MK_LBUTTON) ? 1 : 0;
            input_rec.msg.right = (m->wparam & MK_RBUTTON) ? 1 : 0;
        }
        break;
    }
}

// Takes the whole batch under the lock and handles it after letting go, so a slow step such as
// rebuilding displays does not block the UI thread from queueing.
void windows_drain_messages() {
    // Static to keep some 24 KiB off the stack on a 64-bit build. It also means that two drains
    // must not overlap, and a handler must not drain again.
    static WindowMessage taken[WINDOW_MESSAGE_QUEUE_MAX];
    int n;
    {
        std::lock_guard<std::mutex> guard(window_queue_lock);
        n = WINDOW_MESSAGE_QUEUE.count;
        memcpy(taken, WINDOW_MESSAGE_QUEUE.entries, sizeof(WindowMessage) * (size_t)n);
        WINDOW_MESSAGE_QUEUE.count = 0;
    }
    for (int i = 0; i < n; i++) windows_handle_message(&taken[i]);
}

void windows_queue_clear() {
    std::lock_guard<std::mutex> guard(window_queue_lock);
    WINDOW_MESSAGE_QUEUE.count = 0;
}

int render_window_pump_messages() {
    // Counted before the drain, so a message that arrives in between is handled but not included
    // in the result.
    int n = queue_count();
    windows_drain_messages();
    return n;
}

// The UI thread's event translation. Focus that leaves one of our windows for another of ours is
// not a loss of focus: the window that loses it learns which window took it over.
struct PumpState {
    int pending_killfocus;  // window that lost the focus this pass, 0 none
    int alt_down;
    uintptr_t buttons;      // MK_ bits of the mouse
};
// Touched only from the UI thread's branch of the pump, so it needs no lock.
static PumpState pump_state;

// Packs a position as window messages carry it, y in the high half: x -5 and y 300 give
// 0x012CFFFB.
static intptr_t mouse_lparam(int x, int y) { return (intptr_t)(((uint32_t)(y & 0xFFFF) << 16) | (uint32_t)(x & 0xFFFF)); }

static void pump_key(const PlatEvent& ev) {
    PlatKey key;
    if (plat_key_translate(ev.b, &key) != 0) return;
    // 0xA4 and 0xA5 are the left and right Alt keys. The state changes before the flags are built,
    // so pressing Alt is itself a WM_SYSKEYDOWN and releasing it a plain WM_KEYUP.
    if (key.vk == 0xA4 || key.vk == 0xA5) pump_state.alt_down = ev.a;
    KeyHookEvent he;
    he.vk = key.vk;
    he.scan = key.scan;
    he.flags = (key.extended ? KEY_HOOK_EXTENDED : 0) | (pump_state.alt_down ? KEY_HOOK_ALTDOWN : 0) |
               (ev.a ? 0 : KEY_HOOK_UP);
    uintptr_t wparam = pump_state.alt_down ? (ev.a ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (ev.a ? WM_KEYDOWN : WM_KEYUP);
    // The hook is called directly, not through the queue, and is the route by which keys reach the
    // engine; the window procedure below discards key messages.
    if (input_rec.hook_installed) input_keyboard_hook(0, wparam, &he);
    window_proc(ev.window)(ev.window, (uint32_t)wparam, key.vk, 0);
}

static void pump_event(const PlatEvent& ev) {
    int w = ev.window;
    WindowProc proc = window_proc(w);
    switch (ev.kind) {
    case PLAT_EV_QUIT:
        // Quitting belongs to no window, so it is sent to the main window as a close.
        w = windows.main_window;
        window_proc(w)(w, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    case PLAT_EV_CLOSE:
        proc(w, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    case PLAT_EV_FOCUS_GAINED:
        // The focus went from one of our windows to another. The old one is told the new handle: a
        // change from 3 to 5 sends WM_KILLFOCUS with wparam 5, which the handler does not take for
        // a loss.
        if (pump_state.pending_killfocus) {
            int lost = pump_state.pending_killfocus;
            pump_state.pending_killfocus = 0;
            window_proc(lost)(lost, WM_KILLFOCUS, (uintptr_t)w, 0);
        }
        proc(w, WM_ACTIVATE, 1, 0);
        break;
    case PLAT_EV_FOCUS_LOST:
        proc(w, WM_ACTIVATE, 0, 0);
        // Who takes the focus is not known yet, so WM_KILLFOCUS waits for a gain in this pass or
        // for the end of the pass.
        pump_state.pending_killfocus = w;
        break;
    case PLAT_EV_RESTORED:
        proc(w, WM_SYSCOMMAND, SC_RESTORE, 0);
        break;
    case PLAT_EV_EXPOSED:
        proc(w, WM_ERASEBKGND, 0, 0);
        break;
    case PLAT_EV_MOVED:
        proc(w, WM_MOVE, 0, mouse_lparam(ev.a, ev.b));
        break;
    case PLAT_EV_KEY:
        pump_key(ev);
        break;
    case PLAT_EV_MOUSE_MOVE:
        // For a move, c is a mask of held buttons, so the whole state is rebuilt from it.
        pump_state.buttons = ((ev.c & 1) ? MK_LBUTTON : 0) | ((ev.c & 2) ? MK_RBUTTON : 0) | ((ev.c & 16) ? MK_MBUTTON : 0);
        proc(w, WM_MOUSEMOVE, pump_state.buttons, mouse_lparam(ev.a, ev.b));
        break;
    case PLAT_EV_MOUSE_DOWN:
    case PLAT_EV_MOUSE_UP: {
        int down = ev.kind == PLAT_EV_MOUSE_DOWN;
        // For a press or release, c is a button number: 1 left, 2 right, anything else middle. The
        // state is updated before the message is sent, so wparam shows the buttons as they are
        // after the change.
        uintptr_t bit = ev.c == 1 ? MK_LBUTTON : ev.c == 2 ? MK_RBUTTON : MK_MBUTTON;
        pump_state.buttons = down ? (pump_state.buttons | bit) : (pump_state.buttons & ~bit);
        uint32_t message = ev.c == 1 ? (down ? WM_LBUTTONDOWN : WM_LBUTTONUP)
                         : ev.c == 2 ? (down ? WM_RBUTTONDOWN : WM_RBUTTONUP)
                                     : (down ? WM_MBUTTONDOWN : WM_MBUTTONUP);
        proc(w, message, pump_state.buttons, mouse_lparam(ev.a, ev.b));
        break;
    }
    case PLAT_EV_MOUSE_WHEEL:
        // Going through 16 bits keeps the sign bits of a negative turn out of the higher bits: -1
        // becomes -120, or 0xFF88, and ends as 0xFF880000 with the button bits below.
        proc(w, WM_MOUSEWHEEL, ((uintptr_t)(uint16_t)(int16_t)(ev.a * 120) << 16) | pump_state.buttons, 0);
        break;
    default:
        break;
    }
}

int windows_pump_messages() {
    if (!plat_is_ui_thread()) return render_window_pump_messages();
    plat_video_service();
    int taken = 0;
    PlatEvent ev;
    // the pump stops taking events while the deferred queue is full
    while (queue_count() < WINDOW_MESSAGE_QUEUE_MAX && plat_video_poll(&ev)) {
        taken++;
        pump_event(ev);
    }
    // No window of ours took the focus in this pass, so it went to another program; wparam 0 lets
    // the handler release the displays.
    if (pump_state.pending_killfocus) {
        int lost = pump_state.pending_killfocus;
        pump_state.pending_killfocus = 0;
        window_proc(lost)(lost, WM_KILLFOCUS, 0, 0);
    }
    return taken;
}

// The windowed GUI's bitmap.

void gui_dirty_add(int x, int y, int w, int h) {
    if (gui_dirty_count >= GUI_DIRTY_MAX || windows.full_blit_request) return;
    gui_dirty_rects[gui_dirty_count++] = {x, y, w, h};
}

void gui_dirty_add_merged(int x, int y, int w, int h) {
    if (gui_dirty_count >= GUI_DIRTY_MAX || windows.full_blit_request) return;
    if (gui_dirty_count > 0) {
        GuiDirtyRect& last = gui_dirty_rects[gui_dirty_count - 1];
        // For example, {10, 20, 8, 16} followed by x 18 on the same rows becomes {10, 20, 16, 16}.
        // Only the last rectangle is compared, so the gain comes from drawing left to right.
        if (x == last.x + last.w && y == last.y && h == last.h) {
            last.w += w;
            return;
        }
    }
    gui_dirty_rects[gui_dirty_count++] = {x, y, w, h};
}

uint32_t* gui_window_dib() { return windows.dib; }

int gui_window_full_blit_take() {
    int r = windows.full_blit_request;
    windows.full_blit_request = 0;
    return r;
}

void gui_window_blit_all() {
    if (!windows.dib) return;
    plat_window_blit(windows.main_window, windows.dib, windows.dib_pitch, 0, 0, windows.dib_width, windows.dib_height);
    // The whole bitmap has just been sent, which covers every rectangle listed.
    gui_dirty_count = 0;
}

void gui_window_blit_dirty() {
    if (!windows.dib) return;
    // Taking the request also clears it, and only then do the gui_dirty_add functions record
    // rectangles again.
    if (gui_window_full_blit_take()) {
        gui_window_blit_all();
        return;
    }
    for (int i = 0; i < gui_dirty_count; i++) {
        const GuiDirtyRect& r = gui_dirty_rects[i];
        plat_window_blit(windows.main_window, windows.dib, windows.dib_pitch, r.x, r.y, r.w, r.h);
    }
    gui_dirty_count = 0;
}

void gui_window_blit_frame() {
    if (!windows.dib) return;
    output_copy_frame_to(windows.dib, windows.dib_pitch, windows.dib_width, windows.dib_height);
    gui_window_blit_all();
}

// What the window shows of the GUI, read back from a headless window (VELL_DUMP_GUI).
void gui_window_dump() {
    if (!windows.dib || !plat_video_headless() || !plat_env("VELL_DUMP") || !plat_env("VELL_DUMP_GUI")) return;
    // Allocated at the first dump and kept for later ones.
    static uint32_t* shown = nullptr;
    if (!shown) alloc_mem(&shown, (size_t)GUI_SCREEN_WIDTH * GUI_SCREEN_HEIGHT * 4);
    if (!shown) return;
    if (plat_window_read_canvas(windows.main_window, shown, GUI_SCREEN_WIDTH, GUI_SCREEN_HEIGHT) != 0) return;
    display_dump_gui(shown, GUI_SCREEN_WIDTH, GUI_SCREEN_HEIGHT, GUI_SCREEN_WIDTH * 4);
}

void gui_window_present() {
    if (!windows.dib) return;
    if (!gui_running()) {
        gui_window_blit_frame();
        return;
    }
    // The order matters: the GUI pass draws and fills the dirty list, the blit sends that list,
    // and the dump reads back what the window then shows.
    gui_frame(windows.dib, windows.dib_pitch);
    gui_window_blit_dirty();
    gui_window_dump();
}

// Presentation (engine thread).

static int role_of(int index) { return index ? engine.display_secondary_role : engine.display_primary_role; }

void displays_present() {
    int failed = 0;
    for (int index = 1; index >= 0; index--) {
        int role = role_of(index);
        if (role == DISPLAY_ROLE_NONE) continue;
        if (role == DISPLAY_ROLE_GUI && engine.gui_windowed && windows.dib) {
            gui_window_present();
            continue;
        }
        // GUI displays are skipped while inactive, since displays_release may have given them up;
        // output displays go on through a loss of focus.
        if (role == DISPLAY_ROLE_OUTPUT || (role == DISPLAY_ROLE_GUI && !engine.windows_inactive)) {
            Display* d = display_list_at(index);
            if (!d) continue;
            // Set before presenting, because output_draw_callback and output_copy_frame take the
            // surface size from the current display.
            current_display = d;
            if (display_present(d) != 0 && role == DISPLAY_ROLE_OUTPUT) failed = 1;
        }
    }
    // Limits rebuilding while an output keeps failing: after one at 1000, a failure at 1200 is
    // passed over and one at 1251 rebuilds again. Failures of a GUI display do not count.
    if (failed && show_time - windows.last_recreate > 250) {
        log_line("fail");
        output_recreate();
        windows.last_recreate = show_time;
    }
}

static void display_restart(Display* d) {
    display_release(d);
    // Initialising and creating surfaces must both succeed in the same attempt. After four
    // failures it gives up without telling the caller; a failing output is then retried through
    // displays_present.
    for (int attempt = 0; attempt < 4; attempt++)
        if (display_init(d, windows.render_window) == 0 && display_create_surfaces(d) == 0) break;
}

void output_recreate() {
    log_line("recreate output");
    for (int index = 0; index < 2; index++)
        if (role_of(index) == DISPLAY_ROLE_OUTPUT)
            if (Display* d = display_list_at(index)) display_restart(d);
}

// Tested by both displays_release and displays_recreate, so that the displays rebuilt are the same
// ones that were released.
static int releases_gui_displays() { return !engine.gui_windowed && !engine.gui_only; }

void displays_release() {
    log_line("d release");
    if (releases_gui_displays())
        for (int index = 0; index < 2; index++)
            if (role_of(index) == DISPLAY_ROLE_GUI)
                if (Display* d = display_list_at(index)) display_release(d);
    render_window_hide();
    engine.windows_inactive = 1;
    if (engine.gui_windowed)
        plat_window_capture(windows.render_window, 0);
    else
        plat_window_cursor(windows.render_window, 1);
}

void displays_recreate() {
    log_line("d recreate");
    if (releases_gui_displays())
        for (int index = 0; index < 2; index++)
            if (role_of(index) == DISPLAY_ROLE_GUI)
                if (Display* d = display_list_at(index)) display_restart(d);
    // Comes last, with the displays back in place: it clears windows_inactive, which lets
    // displays_present serve the GUI display again.
    windows_activate();
}

// The output frame into a surface of width x height pixels, rows of pitch bytes; what does not fit
// is cut off.
void output_copy_frame_to(uint32_t* pixels, int pitch, int width, int height) {
    if (!output_frame || !pixels) return;
    int w = render_width < width ? render_width : width;
    int h = render_height < height ? render_height : height;
    // The pitch counts bytes while output_frame steps in pixels, hence the byte pointer on one
    // side only.
    for (int y = 0; y < h; y++)
        memcpy((uint8_t*)pixels + (size_t)y * pitch, output_frame + (size_t)y * render_width, (size_t)w * 4);
}

void output_copy_frame(uint32_t* pixels, int pitch) {
    int w = current_display ? current_display->width : render_width;
    int h = current_display ? current_display->height : render_height;
    output_copy_frame_to(pixels, pitch, w, h);
}

static void draw_shutdown_pictures() {
    // Makes main_screen the output frame while the pictures are drawn. The swap at the end must be
    // reached on every path, or the two buffers stay exchanged.
    swap_ptr(&main_screen, &output_frame);
    const Picture* logo = &engine.shutdown_logo;
    if (logo->pixels && logo->kind == PICTURE_KIND_BGRA32)
        gfx_blit(main_screen, (render_width - logo->width) / 2, (render_height - logo->height) / 2, -1, -1, logo, 0, 0);
    const Picture* second = &windows.shutdown_logo2;
    if (second->pixels && second->kind == PICTURE_KIND_BGRA32)
        gfx_blit(main_screen, (render_width - second->width) / 2, 16, -1, -1, second, 0, 0);
    swap_ptr(&main_screen, &output_frame);
}

// The output frame's top left w x h pixels into the surface at 1:1.
static void output_copy_rows(uint32_t* pixels, int pitch, int w, int h) {
    for (int y = 0; y < h; y++)
        memcpy((uint8_t*)pixels + (size_t)y * pitch, output_frame + (size_t)y * render_width, (size_t)w * 4);
}

// Picks one of four ways to put the frame on the surface: a plain copy when sizes match,
// stretching by the card, stretching in software, or centring without a stretch.
void output_draw_callback(uint32_t* pixels, int pitch) {
    if (!output_frame || !pixels) return;
    int out_w = engine.output_mode_width;
    int out_h = engine.output_mode_height;
    // the surface may be smaller than the output mode: draw only what it holds
    int surf_w = current_display ? current_display->width : out_w;
    int surf_h = current_display ? current_display->height : out_h;
    int draw_w = out_w < surf_w ? out_w : surf_w;
    int draw_h = out_h < surf_h ? out_h : surf_h;

    if (quit_state == 2 && !option_present(OPT_NO_SHUTDOWN_LOGO)) draw_shutdown_pictures();
    PlatDisplay* device = current_display ? current_display->device : nullptr;
    // Withdraws any picture size set by an earlier call; only the card-stretch path below sets one
    // again.
    plat_display_picture(device, 0, 0);

    int start = engine.output_scanline_start;
    int end = engine.output_scanline_end;
    if (end > render_height - 1) end = render_height - 1;
    if (start < 0) start = 0;
    int whole = (start == 0 && end == render_height - 1);

    if (out_w == render_width && out_h == render_height && whole) {
        output_copy_frame_to(pixels, pitch, surf_w, surf_h);
        return;
    }
    if (!engine.output_mode_nostretch) {
        // A range that spans the output height, or is reversed, means the whole frame. With an
        // output of 720 rows and a render height of 1080, rows 0 to 719 become 0 to 1079.
        if ((start == 0 && end == out_h - 1) || end < start) {
            start = 0;
            end = render_height - 1;
        }
        // The card can take over only for the whole frame, on a surface the output mode fills and
        // the frame fits into, such as 1280 x 720 on 1920 x 1080.
        if (plat_display_scales(device) && start == 0 && end == render_height - 1 && draw_w == surf_w &&
            draw_h == surf_h && render_width <= surf_w && render_height <= surf_h) {
            // the card stretches the render-size picture to the display when it shows it
            output_copy_rows(pixels, pitch, render_width, render_height);
            plat_display_picture(device, render_width, render_height);
            return;
        }
        // Stretches only the chosen rows over the drawn area. The end row is inclusive, hence the
        // 1 added, and the last pitch is in pixels.
        gfx_scale_bilinear(pixels, draw_w, draw_h, output_frame + (size_t)start * render_width, render_width,
                           end - start + 1, render_width, pitch / 4);
        return;
    }
    // centred: the first presents clear every buffer of the flip chain
    if (windows.nostretch_clears < 4) {
        // The borders around the centred picture are not written by the copy below, so old
        // contents there would stay visible without this.
        for (int y = 0; y < surf_h; y++) memset((uint8_t*)pixels + (size_t)y * pitch, 0, (size_t)surf_w * 4);
        windows.nostretch_clears++;
    }
    int top = (out_h - render_height) / 2;
    int left = (out_w - render_width) / 2;
    int src_x = 0, src_y = 0;
    // A frame wider than the output gives a negative margin, which becomes a crop of the source. A
    // 2560 wide frame on a 1920 wide output gives left -320, so src_x is 320 and w first 2240,
    // then cut to 1920 below.
    if (left < 0) src_x = -left, left = 0;
    if (top < 0) src_y = -top, top = 0;
    int w = render_width - src_x;
    int h = render_height - src_y;
    if (left + w > draw_w) w = draw_w - left;
    if (top + h > draw_h) h = draw_h - top;
    for (int y = 0; y < h; y++)
        memcpy((uint8_t*)pixels + (size_t)(top + y) * pitch + (size_t)left * 4,
               output_frame + (size_t)(src_y + y) * render_width + src_x, (size_t)w * 4);
}
