// Calls into subsystems that are not built yet, on the ground floor so that every floor that
// asks them links. Each subsystem that lands
// moves its declarations into its own header and deletes the empty definitions in pending.cpp.
#pragma once
#include <cstdint>

struct Picture;

// windows, splash, displays, input, sound: core/windows.h, display.h, splash.h, input.h, sound.h

// operator GUI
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

// ---- used by the command executor, triggers and the timeline recorder ----
struct ModuleCall;


void gui_refresh_request();            // the posteffect pages show changed parameters
