// Windows, displays and their pictures, behind our own calls. Two back ends, chosen once by
// plat_video_init: SDL2 (plat_video_sdl.cpp), or headless (plat_video_headless.cpp; VELL_VIDEO=headless,
// or when no display opens), where windows and displays live in memory only.
//
// Threads: SDL windows and events belong to the thread that called plat_video_init (the UI thread).
// Every call below may come from any thread; what needs SDL is recorded under our lock and carried
// out by the UI thread's next plat_video_service. Pictures are copied in, never shared, so an engine
// thread hands over a frame and goes on. No call here logs: the caller logs what a result means.
#pragma once
#include <cstdint>

// Back end. Returns PLAT_VIDEO_SDL or PLAT_VIDEO_HEADLESS; the reason for a headless start that was
// not asked for is in plat_video_reason. Later calls return the first choice.
enum { PLAT_VIDEO_HEADLESS = 0, PLAT_VIDEO_SDL = 1 };
int plat_video_init();
int plat_video_headless();
const char* plat_video_reason();  // empty when the choice was asked for
int plat_is_ui_thread();
// Releases every window and display and restores the display modes (UI thread; again does nothing).
void plat_video_shutdown();

// Displays: SDL display 0 is the primary, 1 the secondary. Headless: two displays of 1440 x 900
// unless a test asks for another count.
int plat_display_count();
void plat_display_bounds(int index, int* x, int* y, int* w, int* h);
const char* plat_display_name(int index);
int plat_display_has_mode(int index, int w, int h);
void plat_headless_set_display_count(int count);

// Windows. Ids are positive; 0 is no window. A window of no size stays hidden.
enum {
    PLAT_WINDOW_BORDERLESS = 1,
    PLAT_WINDOW_TOPMOST = 2,
    PLAT_WINDOW_VISIBLE = 4,
    PLAT_WINDOW_SKIP_TASKBAR = 8,
};
int plat_window_create(const char* title, int x, int y, int w, int h, int flags);
int plat_window_valid(int id);
void plat_window_destroy(int id);
void plat_window_title(int id, const char* text);
void plat_window_show(int id, int visible);  // hiding a window that shows a full-screen display minimises it
void plat_window_geometry(int id, int x, int y, int w, int h, int topmost);
void plat_window_raise(int id);              // bring to the front and take the keyboard focus
void plat_window_cursor(int id, int visible);
void plat_window_capture(int id, int on);    // keep the mouse to the window
int plat_window_focused(int id);             // the window (or a display shown for it) has the focus
// Test and diagnostics view of a window's recorded state.
struct PlatWindowInfo {
    int x, y, w, h;
    int visible;
    int flags;
    int cursor_visible;
    int capture;
    char title[256];
};
int plat_window_info(int id, PlatWindowInfo* info);

// A window's canvas: the picture it shows at 1:1 from its top left corner (the windowed GUI's
// bitmap, the splash). Blits copy a rectangle of the caller's picture to the same place.
void plat_window_canvas(int id, int w, int h);
void plat_window_blit(int id, const uint32_t* pixels, int pitch_bytes, int x, int y, int w, int h);
// Copies the canvas out (tests); returns 0, or -1 without a canvas.
int plat_window_read_canvas(int id, uint32_t* out, int w, int h);

// Full-screen displays. Open stands in for taking the display exclusively for a window, set_mode
// for the display mode (the display's own mode where it has it, else desktop full screen scaled),
// create_surfaces for the back buffer. The back buffer is memory of w x h pixels with the pitch
// reported by lock (bytes B, G, R, A); flip hands the picture to the UI thread, which shows it at
// the next vertical blank (SDL), or counts it (headless). A renderer reset marks the display lost;
// restore makes it usable again.
struct PlatDisplay;
PlatDisplay* plat_display_open(int index, int window);  // null: no such display or window
int plat_display_set_mode(PlatDisplay* d, int w, int h, int bits);
int plat_display_create_surfaces(PlatDisplay* d);
int plat_display_lost(PlatDisplay* d);
int plat_display_restore(PlatDisplay* d);
int plat_display_lock(PlatDisplay* d, uint32_t** pixels, int* pitch_bytes);  // 0, or -1 busy
void plat_display_unlock(PlatDisplay* d);
void plat_display_flip(PlatDisplay* d);
void plat_display_close(PlatDisplay* d);
void plat_display_set_keyboard_grab(PlatDisplay* d, int grab);
int plat_display_presented(PlatDisplay* d);  // flips so far
// 1 when the display's renderer scales a picture to the display on the graphics card; the engine
// may then draw a smaller picture into the back buffer's top left and name its size.
int plat_display_scales(PlatDisplay* d);
// The picture the back buffer holds for the next flip: w x h pixels from its top left, scaled to
// the whole display when it is shown; 0 x 0 (the default) is the whole buffer at 1:1. Call it
// between lock and unlock.
void plat_display_picture(PlatDisplay* d, int w, int h);
// 1 when nothing shows the flipped pictures (the memory displays): only plat_display_front sees them.
int plat_display_offscreen(PlatDisplay* d);
// The last flipped picture (tests): null when none.
const uint32_t* plat_display_front(PlatDisplay* d, int* w, int* h, int* pitch_bytes);
// Test: a renderer reset as the UI thread would see it.
void plat_display_mark_lost(PlatDisplay* d);
// Test: a renderer that scales on the card, and the picture size the last flip handed over.
void plat_display_test_scales(PlatDisplay* d, int on);
void plat_display_front_picture(PlatDisplay* d, int* w, int* h);

// Events of the UI thread. plat_video_service carries out what other threads asked for and shows
// new pictures; plat_video_poll then hands out one event at a time (0 when none is waiting).
enum {
    PLAT_EV_NONE = 0,
    PLAT_EV_CLOSE,        // the window's close button
    PLAT_EV_FOCUS_GAINED,
    PLAT_EV_FOCUS_LOST,
    PLAT_EV_RESTORED,     // a minimised window came back
    PLAT_EV_EXPOSED,      // the window must be drawn again whole
    PLAT_EV_MOVED,
    PLAT_EV_KEY,          // a: 1 down, 0 up; b: USB usage (SDL scan code); c: repeat
    PLAT_EV_MOUSE_MOVE,   // a, b: position in the window's picture; c: button bits (1 left, 2 right, 16 middle)
    PLAT_EV_MOUSE_DOWN,   // a, b: position; c: 1 left, 2 right, 3 middle
    PLAT_EV_MOUSE_UP,
    PLAT_EV_MOUSE_WHEEL,  // a: steps (positive away from the user)
    PLAT_EV_QUIT,         // the session asks the program to end
};
struct PlatEvent {
    int kind;
    int window;
    int a, b, c;
};
void plat_video_service();
int plat_video_poll(PlatEvent* ev);
// Queues an event as if the window system had sent it (headless tests; any thread).
void plat_video_inject(const PlatEvent* ev);

// Why nobody can see a window, or null when a screen is there: the memory displays stand in
// because no display opened, or SDL runs on a driver without a screen (offscreen, dummy) that
// SDL_VIDEODRIVER did not ask for. A choice that was asked for is not refused.
const char* plat_video_no_display();
