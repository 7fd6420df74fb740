// Inside the video layer: the records plat_video.cpp keeps under its lock, and the table of calls
// through which it hands the work that differs to the back end chosen by plat_video_init
// (plat_video_sdl.cpp, plat_video_headless.cpp). Only the platform files include this.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/plat_video.h"

// The SDL back end's handles; only plat_video_sdl.cpp looks inside them.
struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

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
    // The picture of each buffer: its top left pic_w x pic_h pixels, scaled to the display on
    // presenting; 0 x 0 is the whole buffer at 1:1. It travels with its buffer through the flips.
    int pic_w[3], pic_h[3];
    std::atomic<int> scales;  // the renderer scales on the graphics card (set by the UI thread)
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
};

// What differs between the back ends. Window and display calls come with plat_video.lock held;
// init, shutdown, service and poll take it themselves where they need it.
struct PlatVideoBackend {
    const char* name;  // its VELL_VIDEO word
    int kind;          // PLAT_VIDEO_SDL or PLAT_VIDEO_HEADLESS
    int offscreen;     // nothing shows the flipped pictures
    int (*init)(std::string* reason);  // 0 with the screens described, or -1 and why
    void (*shutdown)();                // after every window and display was released
    void (*release_window)(PlatWindowRec& w);
    void (*release_display)(PlatDisplay* d);
    void (*set_display_count)(int count);
    int (*has_mode)(int index, int w, int h);
    void (*window_create)(PlatWindowRec& w);
    void (*window_destroy)(PlatWindowRec& w);
    void (*window_show)(PlatWindowRec& w, int visible);
    void (*window_raise)(PlatWindowRec& w);
    int (*window_focused)(const PlatWindowRec& w);
    void (*display_set_mode)(PlatDisplay* d);
    void (*display_flip)(PlatDisplay* d);
    void (*display_close)(PlatDisplay* d);
    void (*service)();
    int (*poll)(PlatEvent* ev);
    int (*caps_lock)();
    void (*set_caps_lock)(int on);
};
extern const PlatVideoBackend plat_video_sdl_backend;
extern const PlatVideoBackend plat_video_headless_backend;

struct PlatVideo {
    std::mutex lock;
    const PlatVideoBackend* backend;  // null until plat_video_init
    std::string reason;
    std::thread::id ui_thread;
    int next_id;
    PlatWindowRec windows[PLAT_WINDOWS_MAX];
    PlatDisplay* displays[PLAT_DISPLAYS_MAX];
    int screen_count;
    PlatScreen screens[PLAT_SCREENS_MAX];
    std::deque<PlatEvent> injected;
    int caps;  // our view of Caps Lock
};
extern PlatVideo plat_video;

// Joystick values, written by the UI thread's service (or by injection), read by the engine thread.
struct PlatJoystickShared {
    std::atomic<int> present{0};
    std::atomic<int> x{32767};
    std::atomic<int> y{32767};
    std::atomic<uint32_t> buttons{0};
    std::atomic<int> injected{0};
};
extern PlatJoystickShared plat_joystick_shared;

PlatWindowRec* plat_video_find_window(int id);  // null for 0 and for a free slot
void plat_video_clear_window(PlatWindowRec& w);
