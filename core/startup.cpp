#include "core/startup.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include "core/engine.h"
#include "core/cpuid.h"
#include "base/forms.h"
#include "base/log.h"
#include "base/options.h"
#include "base/pack.h"
#include "base/gui_calls.h"
#include "core/launchpad.h"
#include "core/input.h"
#include "core/usage.h"
#include "core/windows.h"
#include "base/util.h"
#include "platform/plat.h"
#include "platform/plat_video.h"

AppState app_state;
char app_path[APP_PATH_MAX];
const char* const TITLE_BANNER = "Quorvane - Pellox Collective 2026";
std::atomic<uint8_t> quit_state{0};

void app_state_reset() {
    app_state.app_running = 0;
    app_state.setup_mode = 0;
    app_state.config_create = 0;
    app_state.desktop_width = 0;
    app_state.desktop_height = 0;
    app_state.instance_event = -1;
    app_state.ui_ready = 0;
    app_state.engine_running_count = 0;
    app_state.not_foreground = 0;
    app_state.restart_param[0] = 0;
    text_copy(app_state.config_name, "vellantrope.ini", sizeof app_state.config_name);
}

static void text_lower(char* text) {
    for (; *text; text++) *text = char_lower(*text);
}

std::string startup_parameters(int argc, char** argv) {
    std::string params;
    for (int i = 1; i < argc; i++) {
        if (i > 1) params += ' ';
        const char* word = argv[i];
        if (!word[0] || strchr(word, ' ')) {
            params += '"';
            params += word;
            params += '"';
        } else {
            params += word;
        }
    }
    return params;
}

void startup_mode_parameter(const char* params) {
    if (!params) {
        app_state.setup_mode = 1;
        return;
    }
    while (*params == ' ') params++;
    char field[LINE_FIELD_MAX];
    line_field_quoted(params, field, 0, ' ', '"');
    log_line("parse_param: %d %s", 0, field);
    text_lower(field);
    if (!field[0])
        app_state.setup_mode = 1;
    else if (!strcmp(field, "0"))
        mode_windowed = 1;
    else if (!strcmp(field, "1"))
        mode_secondary = 0;
    else if (!strcmp(field, "2"))
        mode_secondary = 1;
    else
        app_state.setup_mode = 1;
}

void startup_app_path(const char* cwd, const char* exe_path) {
    std::string path = cwd;
    const char* slash = strrchr(exe_path, '/');
    const char* name = slash ? slash + 1 : exe_path;
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    text_copy(app_path, path.c_str(), APP_PATH_MAX);
    text_lower(app_path);
}

void startup_render_size() {
    int width = render_width;
    int height = render_height;
    if (option_present(OPT_RESOLUTION_X))
        width = option_int(OPT_RESOLUTION_X);
    else if (option_present(OPT_RES_X))
        width = option_int(OPT_RES_X);
    if (option_present(OPT_RESOLUTION_Y))
        height = option_int(OPT_RESOLUTION_Y);
    else if (option_present(OPT_RES_Y))
        height = option_int(OPT_RES_Y);
    // the frame buffers hold width x (height + 1) pixels and the output copies rows 16 pixels at a time
    if (width <= 0 || height <= 0 || width % 16 != 0 || width > RENDER_WIDTH_MAX || height > RENDER_HEIGHT_MAX) {
        log_line("!! render size %dx%d refused (width a multiple of 16, at most %dx%d): 1280x720", width, height,
                 RENDER_WIDTH_MAX, RENDER_HEIGHT_MAX);
        width = 1280;
        height = 720;
    }
    frame_set_render_size(width, height);
}

static void instance_close() {
    plat_instance_close(app_state.instance_event);
    app_state.instance_event = -1;
}

int vell_main(int argc, char** argv) {
    // before any window or lock: these answers need neither
    const int answered = usage_answer(argc, argv);
    if (answered >= 0) return answered;
    app_state_reset();
    plat_quit_signals_install();  // before the first window, so that SDL keeps ours

    windows_set_defaults();
    app_state.desktop_width = 1024;
    app_state.desktop_height = 768;
    windows_desktop_size(&app_state.desktop_width, &app_state.desktop_height);

    // The executable is found through /proc/self/exe, so its path needs no fix-up from the
    // command line; only app_path is lower-cased, the path that is opened keeps its case.
    std::string cwd = plat_current_dir();
    std::string exe = plat_exe_path();
    text_copy(app_path, cwd.c_str(), APP_PATH_MAX);
    text_lower(app_path);
    std::string params = startup_parameters(argc, argv);
    std::string params_lower = params;
    for (char& c : params_lower) c = char_lower(c);
    std::string cmd = exe;
    for (char& c : cmd) c = char_lower(c);
    if (argc > 1) cmd += " " + params_lower;

    option_add("log");
    option_add_env();  // test and CI lines come before the built-in ones, so they win
    log_line("app_exe: %s", app_path);
    log_line("cmd: %s", cmd.c_str());

    // the path from /proc/self/exe is whole already: the fixed-up command line is that path
    if (!strstr(cmd.c_str(), app_path)) log_line("CMD_ %s", cmd.c_str());
    startup_app_path(cwd.c_str(), exe.c_str());
    log_line("app!!_!!exe: %s", app_path);
    log_line("c--m--d: %s", exe.c_str());
    log_line("params: %s", params_lower.c_str());
    CpuInfo cpu;
    cpu_identify(&cpu);
    log_line("cpu: %s %s", cpu.vendor, cpu.name);
    forms_set_level(forms_requested_level());
    forms_log_start();

    startup_mode_parameter(argc > 1 ? params_lower.c_str() : nullptr);
    const char* config_name = app_state.config_name;

    int instance = plat_instance_create(INSTANCE_EVENT_NAME);
    if (instance == -1) {  // another instance runs: leave with code 0
        log_user("another instance runs: its lock file %s is taken; this start ends", plat_instance_path());
        return 0;
    }
    if (instance == -2) log_line("!! no instance lock to be had (a link or no folder of our own), running without it");
    app_state.instance_event = instance;

    if (pack_open(exe.c_str()) != 0) {
        plat_message_box(PACK_FATAL_TEXT, PACK_FATAL_CAPTION);
        log_user("%s", pack_failure_text());
        instance_close();
        return EXIT_PACK_FATAL;
    }

    config_load(config_name);
    startup_render_size();
    if (option_present(OPT_GUI_WINDOWED)) engine.gui_windowed = 1;

    if (!app_state.setup_mode && main_window_create() < 0) {
        log_line("ERROR CREATE FOCUS WINDOW!");
        instance_close();
        return 1;
    }

    int code = 0;
    if (app_state.setup_mode)
        code = setup_run();
    else
        show_run();

    const int end = startup_teardown();
    return code ? code : end;
}

void startup_restart_request(char mode) {
    if (mode < '0' || mode > '2') {
        log_line("!! restart mode refused: %d", (int)(unsigned char)mode);
        return;
    }
    const char param[2] = {mode, 0};
    text_copy(app_state.restart_param, param, sizeof app_state.restart_param);
}

int startup_restart_with(const char* parameter) {
    size_t n = parameter ? strlen(parameter) : 0;
    bool plain = n > 0 && n < sizeof app_state.restart_param;
    for (size_t i = 0; plain && i < n; i++) plain = (unsigned char)parameter[i] >= 32;
    if (!plain) {
        log_line("!! restart parameter refused");
        return -1;
    }
    text_copy(app_state.restart_param, parameter, sizeof app_state.restart_param);
    return 0;
}

// The new process is started only after the lock is given back: holding it, the new process would
// find "another instance" and leave without a word.
static int startup_restart() {
    if (!app_state.restart_param[0]) return 0;
    std::string param = app_state.restart_param;
    app_state.restart_param[0] = 0;
    std::string exe = plat_exe_path();
    std::string cwd = plat_current_dir();
    const char* argv[] = {exe.c_str(), param.c_str(), nullptr};
    int err = exe.empty() ? ENOENT : plat_process_spawn(exe.c_str(), argv, cwd.empty() ? nullptr : cwd.c_str());
    const char* how = param.size() == 1 ? "in mode" : "with";
    if (err) {
        log_user("!! restart %s %s failed: %s in %s: %s", how, param.c_str(),
                 exe.empty() ? "(no program path)" : exe.c_str(), cwd.c_str(), strerror(err));
        return EXIT_RESTART_FAILED;
    }
    log_line("restart %s %s: %s", how, param.c_str(), exe.c_str());
    return 0;
}

int startup_teardown() {
    windows_destroy(gui_window_dib() ? 1 : 0);
    instance_close();
    return startup_restart();
}

// One pass of the UI thread's pump: window messages are dispatched only inside ui_lock, so the
// engine thread never runs a frame meanwhile.
// SIGTERM, SIGINT or SIGHUP: quit_state 2, as ESC sets it once the show runs.
static void quit_on_signal() {
    if (plat_quit_signalled()) quit_state = 2;
}

static void ui_pump() {
    app_state.ui_lock.lock();
    windows_pump_messages();
    app_state.ui_lock.unlock();
}

void show_run() {
    gui_window_restart();
    // the windowed show's GUI display shows the GUI's own surface
    if (engine.gui_windowed && gui_window_dib()) gui_setup(app_state.config_create);
    input_mouse_init();
    input_install_hook();

    app_state.ui_ready = 0;
    app_state.engine_running_count = 0;
    std::thread engine_worker(engine_thread);

    while (quit_state != 2 && app_state.engine_running_count == 0) {
        app_state.ui_ready = 1;
        ui_pump();
        plat_sleep_ms(5);
    }
    if (engine.gui_windowed) {
        windows_activate();
        main_window_place(0);
    }
    while (quit_state != 2) {
        ui_pump();
        quit_on_signal();
        int foreground = engine.gui_windowed ? main_window_foreground() : render_window_foreground();
        app_state.not_foreground = foreground ? 0 : 1;
        plat_sleep_ms(5);
        if (launchpad_refresh_requested()) launchpad_reset();
    }

    quit_state = 2;
    while (app_state.engine_running_count != 0) plat_sleep_ms(100);
    engine_worker.join();
    input_remove_hook();
}

int setup_run() {
    engine.display_primary_role = DISPLAY_ROLE_GUI;
    engine.display_secondary_role = DISPLAY_ROLE_NONE;
    engine.interactive = 1;
    engine.gui_screen = 1;
    engine.gui_windowed = 1;
    gui_set_windowed(1);

    // without a display the memory displays stand in, and the launcher would wait for a key that
    // nobody can press
    if (const char* why = plat_video_no_display()) {
        usage_no_display(why);
        return EXIT_NO_DISPLAY;
    }
    if (gui_window_create(1) < 0) {
        usage_no_display("");
        return EXIT_NO_DISPLAY;
    }

    input_install_hook();
    app_state.app_running = 1;
    gui_setup(app_state.config_create);
    windows_activate();
    engine.windows_active = 0;
    main_window_place(1);

    main_window_title(TITLE_BANNER);  // followed by the configuration name, which is empty here

    while (quit_state != 2) {
        show_clock_start(plat_ticks_ms());
        ui_pump();
        quit_on_signal();
        app_state.ui_lock.lock();
        windows_drain_messages();
        input_process_keys();
        if (!input_mouse_disabled()) input_process_mouse();
        app_state.ui_lock.unlock();
        uint32_t* dib = gui_window_dib();
        // the bitmap is at least the GUI screen wide: its own pitch, which is render_width x 4
        // whenever the render size is as wide as the GUI screen or wider
        if (dib) gui_frame(dib, windows.dib_pitch);
        if (gui_window_full_blit_take())
            gui_window_blit_all();
        else
            gui_window_blit_dirty();
        gui_window_dump();
        engine.launcher_active = 1;
        gui_frame_counter_copy();
        app_state.not_foreground = main_window_foreground() ? 0 : 1;
        plat_sleep_ms(5);
    }

    input_remove_hook();
    windows_destroy(1);
    return 0;
}
