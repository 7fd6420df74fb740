// Process and engine records, the engine's frames and show time.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "base/frame.h"
#include "base/options.h"
#include "gfx/picture.h"

// One process record; the UI and engine threads share only its byte flags.
struct AppState {
    std::atomic<uint8_t> app_running;  // 1 while the frame loop or the setup loop runs
    uint8_t setup_mode;                // 1 = run the setup launcher
    uint8_t config_create;             // handed to the GUI set-up, always 0
    int desktop_width;
    int desktop_height;
    int instance_event;                // lock-file descriptor of the single-instance event, -1 none
    std::mutex ui_lock;
    std::atomic<uint8_t> ui_ready;
    std::atomic<uint8_t> engine_running_count;
    std::atomic<uint8_t> not_foreground;
    char restart_param[256];           // the new process's parameter, started at teardown: the launcher's
                                       // mode digit, or the configuration's name; empty none
    char config_name[256];             // the configuration's name ("vellantrope.ini")
};
extern AppState app_state;

constexpr int APP_PATH_MAX = 2048;
extern char app_path[APP_PATH_MAX];
extern const char* const TITLE_BANNER;

// quit_state: 0 running, 1 closing asked (without "fastquit"), 2 quit.
extern std::atomic<uint8_t> quit_state;

enum RenderThreadsMode : uint8_t { RENDER_THREADS_NONE = 0, RENDER_THREADS_AUTO = 1, RENDER_THREADS_ONE = 2, RENDER_THREADS_THREE = 4 };
enum DisplayRole : int32_t { DISPLAY_ROLE_NONE = -1, DISPLAY_ROLE_OUTPUT = 0, DISPLAY_ROLE_GUI = 1 };

struct InstrumentState {
    int32_t hit;
    int32_t volume;
    int32_t note;
    uint8_t hit_flag;
};

struct EngineSettings {
    uint8_t render_threads;
    uint8_t state_snap;
    uint8_t screen_snap;
    int32_t state_browse_index;
    uint8_t fps25;
    uint16_t fps_video;
    int32_t fps_max;
    uint8_t fps_nolimit;
    float fps_now;
    float fps_sum;
    int32_t frame_count;
    uint8_t dinput_mouse;
    int32_t module_order;
    int32_t module_row;
    InstrumentState instruments[33];
    int32_t music_volume;
    uint8_t cmdline_open;
    char cmdline_text[65];
    uint8_t interactive;
    uint8_t caps_lock;
    uint8_t mmx;
    int32_t display_primary_role;
    int32_t display_secondary_role;
    uint8_t gui_screen;
    uint8_t gui_only;
    uint8_t output_page_flag;
    uint8_t windows_active;
    uint8_t launcher_active;
    uint8_t gui_windowed;
    uint8_t norecord;
    uint8_t saveavi;
    int32_t saved_frames;
    uint8_t windows_inactive;
    uint8_t snap_key;
    int32_t output_mode_width;
    int32_t output_mode_height;
    uint8_t output_mode_nostretch;
    int32_t output_scanline_start;
    int32_t output_scanline_end;
    char current_dir[256];
    uint8_t app_switch_on;
    uint8_t mac_keyb;
    void (*char_callback)(int c);
    Picture shutdown_logo;
};
extern EngineSettings engine;

// Pacing: the clock mark of the last presented frame.
extern int pacing_mark;

// Hands the mixer the engine's answers to its requests (snapshots, saving frames, volume, the
// timeline recorder).
void engine_register_mixer_requests();

// Engine thread and its frame loop.
int engine_thread();
// Returns 0, or -1 when it stopped early (an allocation failed): the later steps need the frames.
int engine_startup();
void engine_init();
// After engine_init at start-up: "fps_max" and "render_mth" values that are no whole number in their
// range are logged and replaced by 50 and the automatic choice of render workers.
void engine_options_check();
void engine_init_playback();
void engine_step();
void engine_shutdown();
void engine_shutdown_record();

// Render worker k (1..3): its thread procedure, taking slots of every engine frame with the
// engine thread until none is left.
int render_worker(int k);

// render_threads after the processor count is known: 0, 2 or 4.
int render_threads_for(int render_mth, int cpus);
// Starts the workers that engine.render_threads asks for; the calling thread then owns the hand-off
// and must run the frames and engine_workers_stop itself.
void engine_workers_start();
// Sets quit_state 2, lets the workers see it and joins them.
void engine_workers_stop();
// One pass of the frame loop: own messages, ui_lock, slot hand-off, engine_step, counting,
// presenting and pacing.
void engine_frame();
// Runs frames until n have run or quit_state is 2; returns how many ran.
int engine_run_frames(int n);
// The operator's 25-fps switch: on, fixed-step time with the rate shown as 25.0; off, show time
// goes back to the clock from where it stands.
void engine_fps25_switch(int on);
