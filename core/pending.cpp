#include "core/pending.h"

#include "mixer/mixer_state.h"

// Empty until their subsystems land; see pending.h.

void posteffects_entry(uint8_t message, ModuleCall* call) {}
void faders_init() {}
void mixer_init() {}
void mixer_reset() {}
void mixer_frame(int elapsed) {}
void mixer_record_changes() {}
void mixer_keys_clear() {}
void mixer_values_recorded() {}
int timeline_load(const char* name) { return 0; }
void timeline_save(const char* name) {}
void timeline_record(int time, const char* key, const char* value, int fired) {}
int timeline_find_key(const char* key) { return -1; }
void timeline_mark_until(int time) {}
void timeline_replay(int now, int (*pre)(TimelineEvent*), void (*exec)(TimelineEvent*)) {}
void trigger_list_fire(int type, int (*callback)(Trigger*)) {}
int trigger_check(Trigger* trigger) { return 0; }
int script_pre_event(TimelineEvent* event) { return 0; }
void script_execute(TimelineEvent* event) {}
void midi_mapper_init() {}
void midi_poll() {}
void midi_inputs_close() {}
void launchpad_reset() {}
int launchpad_refresh_requested() { return 0; }
void osc_receiver_close_global() {}
void windows_set_defaults() {}
void windows_desktop_size(int* width, int* height) {}
void windows_queue_clear() {}
int render_window_pump_messages() { return 0; }
void main_window_title(const char* text) {}
int main_window_foreground() { return 1; }
int render_window_foreground() { return 1; }
uint32_t* gui_window_dib() { return nullptr; }
int gui_window_full_blit_take() { return 0; }
void gui_window_blit_all() {}
int main_window_create() { return 0; }
int gui_window_create(int windowed) { return -1; }
void gui_window_restart() {}
void windows_activate() {}
void main_window_place(int mode) {}
void windows_destroy(int gui) {}
void windows_drain_messages() {}
int windows_pump_messages() { return 0; }
void gui_window_blit_dirty() {}
void render_window_create() {}
void splash_start() {}
void splash_stop() {}
void splash_clear_request() {}
void displays_init() {}
void displays_present() {}
void display_list_release_all() {}
void input_install_hook() {}
void input_remove_hook() {}
void input_mouse_init() {}
void input_mouse_release() {}
void input_process_keys() {}
void input_process_mouse() {}
void input_frame_reset() {}
void input_remember_last_key() {}
void input_ctrl_bytes(uint8_t* ctrl, uint8_t* lctrl, uint8_t* rctrl) {}
int input_mouse_disabled() { return 0; }
void input_state_reset() {}
void joystick_poll() {}
void sound_clear_slots() {}
int sound_load(int slot, const char* file) { return 1; }
void sound_play(int slot) {}
void sound_release_all() {}
void gui_setup(int config_create) {}
void gui_frame(uint32_t* pixels, int stride) {}
void gui_snapshot_request() {}
void gui_set_windowed(int on) {}
void gui_frame_counter_copy() {}

MixerState mixer;
uint32_t* slot_frames[4][2];
