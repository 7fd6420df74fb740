// Calls into subsystems that are not built yet, on the ground floor so that every floor that
// asks them links. Each subsystem that lands
// moves its declarations into its own header and deletes the empty definitions in pending.cpp.
#pragma once
#include <cstdint>

struct Picture;

// MIDI, launch pad
void midi_mapper_init();
void midi_poll();
void midi_inputs_close();
int midi_value(const char* name);  // the named control's value 0..127 when it changed, else -1
int midi_touchpad_on_slot(int slot);  // the touch pad is active and assigned to that slot
// Pad selectors 76 (x) and 77 (y): when the pad serves that instance, *value = lo + pad x (hi - lo) / 127.
// 1 for the pad selectors, else 0.
int midi_touchpad_param(int instance, int32_t* value, int selector, int lo, int hi);
void launchpad_reset();
int launchpad_refresh_requested();  // the LED refresh request is set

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


void combo_command(ModuleCall* call);  // slot = instance, line = the combo command
void gui_refresh_request();            // the posteffect pages show changed parameters
