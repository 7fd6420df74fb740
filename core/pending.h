// Calls the engine core makes into subsystems that are not built yet. Each subsystem that lands
// moves its declarations into its own header and deletes the empty definitions in pending.cpp.
#pragma once
#include <cstdint>

struct Picture;
struct TimelineEvent;
struct Trigger;

// posteffects
struct ModuleCall;
void posteffects_entry(uint8_t message, ModuleCall* call);

// mixer and faders
void faders_init();
void mixer_init();
void mixer_reset();
void mixer_frame(int elapsed);
void mixer_record_changes();
void mixer_keys_clear();       // zero the mixer keys' state block
void mixer_values_recorded();  // copy every value-table row's value into its last-recorded value

// timeline, triggers, commands
int timeline_load(const char* name);
void timeline_save(const char* name);
void timeline_record(int time, const char* key, const char* value, int fired);
int timeline_find_key(const char* key);
void timeline_mark_until(int time);
void timeline_replay(int now, int (*pre)(TimelineEvent*), void (*exec)(TimelineEvent*));
int trigger_check(Trigger* trigger);
void trigger_list_fire(int type, int (*callback)(Trigger*));
int script_pre_event(TimelineEvent* event);
void script_execute(TimelineEvent* event);

// MIDI, launch pad, network
void midi_mapper_init();
void midi_poll();
void midi_inputs_close();
void launchpad_reset();
int launchpad_refresh_requested();  // the LED refresh request is set
void osc_receiver_close_global();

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
