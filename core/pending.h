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

// windows, splash, displays, input, sound
void windows_set_defaults();
void windows_desktop_size(int* width, int* height);  // leaves the values when no desktop is known
void windows_queue_clear();           // empties the deferred window-message queue unserved
int render_window_pump_messages();    // the engine thread's own window messages; returns how many
void main_window_title(const char* text);
int main_window_foreground();         // 1 when the main window is the foreground window
int render_window_foreground();       // 1 when the render window is the foreground window
uint32_t* gui_window_dib();           // the windowed GUI's DIB pixels, null when there is none
int gui_window_full_blit_take();      // 1 once when a full blit was requested (clears the request)
void gui_window_blit_all();           // blits the whole DIB
int main_window_create();
int gui_window_create(int windowed);
void gui_window_restart();
void windows_activate();
void main_window_place(int mode);
void windows_destroy(int gui);
void windows_drain_messages();
int windows_pump_messages();  // takes and dispatches waiting window events; returns how many
void gui_window_blit_dirty();
void render_window_create();
void splash_start();
void splash_stop();
void splash_clear_request();
void displays_init();
void displays_present();
void display_list_release_all();
void input_install_hook();
void input_remove_hook();
void input_mouse_init();
void input_mouse_release();
void input_process_keys();
void input_process_mouse();
void input_frame_reset();
void input_remember_last_key();  // keeps the frame's key character and key code when non-zero
void input_ctrl_bytes(uint8_t* ctrl, uint8_t* lctrl, uint8_t* rctrl);  // Ctrl bytes of InputState
int input_mouse_disabled();
void input_state_reset();
void joystick_poll();
void sound_clear_slots();
int sound_load(int slot, const char* file);
void sound_play(int slot);
void sound_release_all();

// operator GUI
void gui_setup(int config_create);
void gui_frame(uint32_t* pixels, int stride);
void gui_snapshot_request();
void gui_set_windowed(int on);  // the GUI's own windowed flag
void gui_frame_counter_copy();  // copies the GUI's frame counter after a pass
