/*
 * Forwards calls from lower floors to the GUI through a table of function pointers, so those
 * floors need no link to the GUI's own code. Each wrapper tests its own entry through gui_entry
 * and, when that agrees, passes its arguments on unchanged; otherwise the call is skipped.
 */
#include "base/gui_calls.h"

#include "base/upward.h"

// Static storage starts zeroed, so the entries are null, and test as unset, until they are filled.
GuiCalls gui_calls;

// The pointer arrives converted to bool, so one helper serves entries of different signatures; the
// name given is the table's, not the entry's.
static bool gui_entry(bool set) { return upward_entry_set(set, "gui_calls"); }

void gui_setup(int config_create) {
    if (gui_entry(gui_calls.setup)) gui_calls.setup(config_create);
}
void gui_frame(uint32_t* pixels, int stride) {
    if (gui_entry(gui_calls.frame)) gui_calls.frame(pixels, stride);
}
void gui_snapshot_request() {
    if (gui_entry(gui_calls.snapshot_request)) gui_calls.snapshot_request();
}
void gui_set_windowed(int on) {
    if (gui_entry(gui_calls.set_windowed)) gui_calls.set_windowed(on);
}
void gui_frame_counter_copy() {
    if (gui_entry(gui_calls.frame_counter_copy)) gui_calls.frame_counter_copy();
}
void gui_input_key(int vk, int scan, int ctrl, int alt, int shift) {
    if (gui_entry(gui_calls.input_key)) gui_calls.input_key(vk, scan, ctrl, alt, shift);
}
void gui_input_char(int c) {
    if (gui_entry(gui_calls.input_char)) gui_calls.input_char(c);
}
void gui_input_mouse(int x, int y, int left, int right, int wheel, int middle) {
    if (gui_entry(gui_calls.input_mouse)) gui_calls.input_mouse(x, y, left, right, wheel, middle);
}
void gui_input_command(int command) {
    if (gui_entry(gui_calls.input_command)) gui_calls.input_command(command);
}
// Unlike the void wrappers this must yield a value, so an unset entry reads as not claimed.
int gui_keyboard_claimed() { return gui_entry(gui_calls.keyboard_claimed) ? gui_calls.keyboard_claimed() : 0; }
void gui_full_redraw_request() {
    if (gui_entry(gui_calls.full_redraw_request)) gui_calls.full_redraw_request();
}
void gui_state_button_animate() {
    if (gui_entry(gui_calls.state_button_animate)) gui_calls.state_button_animate();
}
void gui_refresh_request() {
    if (gui_entry(gui_calls.refresh_request)) gui_calls.refresh_request();
}
int gui_running() { return gui_entry(gui_calls.running) ? gui_calls.running() : 0; }
