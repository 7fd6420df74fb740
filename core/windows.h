// The program's windows (main, render and the windowed GUI), the deferred window-message queue,
// activation, and the presentation of the output frame on the displays.
#pragma once
#include <atomic>
#include <cstdint>

#include "gfx/picture.h"

// The window messages our window procedures speak.
constexpr uint32_t WM_MOVE = 0x0003;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_KILLFOCUS = 0x0008;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_ERASEBKGND = 0x0014;
constexpr uint32_t WM_SETCURSOR = 0x0020;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr uint32_t WM_SYSKEYUP = 0x0105;
constexpr uint32_t WM_SYSCOMMAND = 0x0112;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_RBUTTONUP = 0x0205;
constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
constexpr uint32_t WM_MBUTTONUP = 0x0208;
constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
constexpr uint32_t WM_APPCOMMAND = 0x0319;
constexpr uintptr_t SC_CLOSE = 0xF060;
constexpr uintptr_t SC_RESTORE = 0xF120;
constexpr uintptr_t MK_LBUTTON = 0x0001;
constexpr uintptr_t MK_RBUTTON = 0x0002;
constexpr uintptr_t MK_MBUTTON = 0x0010;

struct WindowMessage {
    int window;
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
};
constexpr int WINDOW_MESSAGE_QUEUE_MAX = 1024;
struct WindowMessageQueue {
    WindowMessage entries[WINDOW_MESSAGE_QUEUE_MAX];
    int count;
};
extern WindowMessageQueue WINDOW_MESSAGE_QUEUE;

using WindowProc = int (*)(int window, uint32_t message, uintptr_t wparam, intptr_t lparam);
struct WindowClass {
    const char* name;
    int style;
    WindowProc proc;
    int icon_large, icon_small;  // resource numbers; this system ships no icons
    uint8_t registered;
};
constexpr int WINDOW_CLASS_STYLE = 11;  // redraw on vertical and horizontal size changes, double clicks

// Dirty rectangles of the windowed GUI's bitmap, filled by the GUI's primitives.
struct GuiDirtyRect {
    int32_t x, y, w, h;
};
constexpr int GUI_DIRTY_MAX = 16384;
extern GuiDirtyRect gui_dirty_rects[GUI_DIRTY_MAX];
extern int gui_dirty_count;
// Both add nothing while the list is full or a full blit is pending. The merged form grows the
// last rectangle when the new one continues it to the right on the same band of rows.
void gui_dirty_add(int x, int y, int w, int h);
void gui_dirty_add_merged(int x, int y, int w, int h);

// The GUI screen is 1024 x 768 pixels.
constexpr int GUI_SCREEN_WIDTH = 1024;
constexpr int GUI_SCREEN_HEIGHT = 768;

// The windows' own record.
struct WindowsState {
    std::atomic<int> main_window;    // read by the log's title callback on any thread
    std::atomic<int> render_window;
    int gui_child;          // the "STATIC" child: 1 while the DIB backs the main window
    WindowClass classes[3];  // 0 main, 1 windowed GUI (the main class again), 2 setup
    int main_class;          // the class the main window was made from
    uint32_t* dib;           // the windowed GUI's bitmap, top-down, 32 bits
    int dib_width, dib_height, dib_pitch;
    uint8_t full_blit_request;
    uint8_t arrow_cursor;
    int desktop[4];          // x, y, width, height
    int display_count;
    int last_recreate;       // show time of the last re-creation of the output displays
    int last_activation;     // show time of the last re-activation
    int nostretch_clears;    // presents so far that cleared the whole surface
    Picture shutdown_logo2;  // the second shutdown picture (nothing loads it)
};
extern WindowsState windows;

void windows_set_defaults();
void windows_desktop_size(int* width, int* height);
void windows_register_class(int kind);
int main_window_create();
int gui_window_create(int setup);
int gui_window_create_dib();
void gui_window_restart();
void render_window_create();
void render_window_hide();
void main_window_place(int small);
void main_window_title(const char* text);
void windows_activate();
void windows_deactivate();
void windows_destroy(int windowed);
int main_window_foreground();
int render_window_foreground();

int wndproc_main(int window, uint32_t message, uintptr_t wparam, intptr_t lparam);
int wndproc_setup(int window, uint32_t message, uintptr_t wparam, intptr_t lparam);
void windows_handle_message(const WindowMessage* m);
void windows_drain_messages();
void windows_queue_clear();
// The UI thread's pump: carries out what other threads asked of the windows, shows new pictures,
// then takes and dispatches waiting window events while the deferred queue has room. Returns how
// many events it took.
int windows_pump_messages();
// The engine thread's pump: the render window's messages reach it through the deferred queue,
// which it serves, so the queue empties in a show too.
int render_window_pump_messages();

uint32_t* gui_window_dib();
int gui_window_full_blit_take();
void gui_window_blit_all();
void gui_window_blit_dirty();
void gui_window_blit_frame();
// The windowed show's GUI display: with the GUI running, one GUI pass into the bitmap and its dirty
// rectangles to the window; otherwise the output frame, as gui_window_blit_frame.
void gui_window_present();
// Headless, with VELL_DUMP and VELL_DUMP_GUI=1: the GUI part of the window's picture to the dump.
void gui_window_dump();

void displays_present();
void output_draw_callback(uint32_t* pixels, int pitch);
void output_copy_frame(uint32_t* pixels, int pitch);
// The copy into a surface of that size (the frame is clipped to it).
void output_copy_frame_to(uint32_t* pixels, int pitch, int width, int height);
void output_recreate();
void displays_release();
void displays_recreate();
