// The operator GUI lives on the top floor; the floors below reach it through these calls. The GUI
// fills gui_calls at start-up (upward_calls_install, from the program's main); a call before that
// is reported (base/upward.h), does nothing and the queries answer 0.
#pragma once
#include <cstdint>

struct GuiCalls {
    void (*setup)(int config_create);
    void (*frame)(uint32_t* pixels, int stride);
    void (*snapshot_request)();
    void (*set_windowed)(int on);
    void (*frame_counter_copy)();
    void (*input_key)(int vk, int scan, int ctrl, int alt, int shift);
    void (*input_char)(int c);
    void (*input_mouse)(int x, int y, int left, int right, int wheel, int middle);
    void (*input_command)(int command);
    int (*keyboard_claimed)();
    void (*full_redraw_request)();
    void (*state_button_animate)();
    void (*refresh_request)();
    int (*running)();
};
extern GuiCalls gui_calls;

void gui_setup(int config_create);
void gui_frame(uint32_t* pixels, int stride);
void gui_snapshot_request();
void gui_set_windowed(int on);  // the GUI's own windowed flag
void gui_frame_counter_copy();  // copies the GUI's frame counter after a pass
// input routed to the GUI (it fills its GuiInput record and routes the event)
void gui_input_key(int vk, int scan, int ctrl, int alt, int shift);
void gui_input_char(int c);
void gui_input_mouse(int x, int y, int left, int right, int wheel, int middle);
void gui_input_command(int command);  // a window application command
int gui_keyboard_claimed();           // a GUI text field takes the keys
void gui_full_redraw_request();
void gui_state_button_animate();      // the status bar's state button shows a press
void gui_refresh_request();           // the posteffect pages show changed parameters
int gui_running();                    // gui_setup has run and a panel shows: the GUI draws its surface
