// Process entry: mode parameter, single instance, data pack, options, then the show or the launcher.
#pragma once
#include <string>

// Runs the program; returns the process exit code.
int vell_main(int argc, char** argv);
void show_run();
// The launcher; returns 0, or EXIT_NO_DISPLAY when it has no window to run in.
int setup_run();

constexpr const char* INSTANCE_EVENT_NAME = "Pellox Vellantrope";
constexpr const char* PACK_FATAL_TEXT = "FATAL: DONT MESS WITH PELLOX DATAPACK - LEET THE RITES";
constexpr const char* PACK_FATAL_CAPTION = "Pellox Vellantrope 0.77.0.0 beta";
// A start whose data pack does not verify ends with this code.
constexpr int EXIT_PACK_FATAL = 2;
// A restart that the launcher asked for could not be started.
constexpr int EXIT_RESTART_FAILED = 3;
// The launcher found no display to open its window on.
constexpr int EXIT_NO_DISPLAY = 4;
// Largest render size: the output mode's own limits.

// Zeroes the process record.
void app_state_reset();
// The parameter text of the command line: argv[1..] joined by blanks, each word that is empty or
// holds a blank in double quotes (as a command line would carry it).
std::string startup_parameters(int argc, char** argv);
// Sets setup_mode, mode_windowed or mode_secondary from the parameter text (null: none).
void startup_mode_parameter(const char* params);
// app_path: the current directory lower-cased, then the executable's file name.
void startup_app_path(const char* cwd, const char* exe_path);
// Render size from the options, validated; a bad size is logged and 1280x720 is kept.
void startup_render_size();
// The launcher's choice: the program starts again with this mode parameter ('0', '1' or '2') once
// the launcher's loop has ended and the instance lock is given back. Anything else is refused.
void startup_restart_request(char mode);
// The save-and-run restart: the new process gets this text (the configuration's name) as its one
// parameter. A text with control characters, empty or too long is refused (-1).
int startup_restart_with(const char* parameter);
// The end of a run: the windows, the instance lock, then the restart the launcher asked for.
// Returns the process exit code.
int startup_teardown();
