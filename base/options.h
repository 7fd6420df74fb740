// The option list: 'name' or 'name=value' rows, filled once at start-up and queried by name.
#pragma once

constexpr int OPTION_ROWS_MAX = 260;
constexpr int OPTION_TEXT_MAX = 64;  // 63 characters and the terminating zero

struct OptionRow {
    char name[OPTION_TEXT_MAX];
    char value[OPTION_TEXT_MAX];
};

extern OptionRow option_rows[OPTION_ROWS_MAX];
extern int option_count;

void option_add(const char* line);
// The run mode the built-in lines follow (set by the start-up from the mode parameter).
extern int mode_windowed;   // 0 at start
extern int mode_secondary;  // 1 at start
int config_load(const char* name);
int option_present(const char* name);
int option_has_value(const char* name);
const char* option_text(const char* name);
int option_int(const char* name);
int option_int_clamped(const char* name, int lo, int hi);
// Adds the lines of VELL_OPTIONS ("line;line"); they come before the built-in lines, so they win.
// The rows the built-in lines need stay free: lines past the rest are dropped, with one line
// saying how many.
void option_add_env();
// Empties the list (tests only).
void option_clear();
