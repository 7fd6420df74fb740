#include "base/pending.h"



// Empty until their subsystems land; see pending.h.

void gui_setup(int config_create) {}
void gui_frame(uint32_t* pixels, int stride) {}
void gui_snapshot_request() {}
void gui_set_windowed(int on) {}
void gui_frame_counter_copy() {}
void gui_input_key(int vk, int scan, int ctrl, int alt, int shift) {}
void gui_input_char(int c) {}
void gui_input_mouse(int x, int y, int left, int right, int wheel, int middle) {}
void gui_input_command(int command) {}
int gui_keyboard_claimed() { return 0; }
void gui_full_redraw_request() {}
void gui_state_button_animate() {}


void gui_refresh_request() {}
