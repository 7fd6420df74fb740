/*
 * Gives the engine core do-nothing versions of its calls into other subsystems, and defines the
 * mixer record and slot picture pointers they share. Calls with a result answer 0, except the key
 * search, which answers -1.
 */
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
// Answers -1 because 0 could be taken for the index of the first event.
int timeline_find_key(const char* key) { return -1; }
void timeline_mark_until(int time) {}
void timeline_replay(int now, int (*pre)(TimelineEvent*), void (*exec)(TimelineEvent*)) {}
void trigger_list_fire(int type, int (*callback)(Trigger*)) {}
int trigger_check(Trigger* trigger) { return 0; }
// Answers 0, so an event is not reported as already dealt with.
int script_pre_event(TimelineEvent* event) { return 0; }
void script_execute(TimelineEvent* event) {}
void midi_mapper_init() {}
void midi_poll() {}
void midi_inputs_close() {}
void launchpad_reset() {}
int launchpad_refresh_requested() { return 0; }
void osc_receiver_close_global() {}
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

MixerState mixer;
// Static storage, so the eight pointers start null.
uint32_t* slot_frames[4][2];
