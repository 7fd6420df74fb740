// The option list: 'name' or 'name=value' rows, filled once at start-up and queried by name.
#pragma once
#include <cstdint>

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
// Lookups by a name that is data (an option's value naming another option, a list file's key);
// the program's own readers go through the declared rows below.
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

// Every option the program reads, one row each in option_decls (base/options.cpp); the readers
// name the row, so a name is spelt once. A family row stands for every name its '*' (any word)
// or '#' (digits) completes; its readers pass the member.
enum OptionName : uint8_t {
    OPT_LOG,
    OPT_MMX,
    OPT_RESOLUTION_X,
    OPT_RES_X,
    OPT_RESOLUTION_Y,
    OPT_RES_Y,
    OPT_GUI_WINDOWED,
    OPT_GUI_WINDOWED_TOPMOST,
    OPT_DISPLAY_PRIMARY,
    OPT_DISPLAY_SECONDARY,
    OPT_OUTPUT_MODE_WIDTH,
    OPT_OUTPUT_MODE_HEIGHT,
    OPT_OUTPUT_MODE_NOSTRETCH,
    OPT_OUTPUT_SCANLINE_START,
    OPT_OUTPUT_SCANLINE_END,
    OPT_OUTPUT_SHADER,
    OPT_OUTPUT_SHIFT_X,
    OPT_OUTPUT_SHIFT_Y,
    OPT_OUTPUT_SCANLINE_BLANK,
    OPT_OUTPUT_SCANLINE_BLANK_TOP_HEI,
    OPT_OUTPUT_SCANLINE_BLANK_BOTTOM_HEI,
    OPT_FPS25,
    OPT_FPS_NOLIMIT,
    OPT_FPS_MAX,
    OPT_FPS_VIDEO,
    OPT_SAVEAVI_FPS,
    OPT_RENDER_MTH,
    OPT_INTERACTIVE,
    OPT_NORECORD,
    OPT_APP_SWITCH_ON,
    OPT_MAC_KEYB,
    OPT_MASTER_WITH_FX,
    OPT_REPLAY,
    OPT_RESTART,
    OPT_RESTART_TIME,
    OPT_SAVEAVI,
    OPT_RECORD,
    OPT_MUSIC,
    OPT_NOSOUND,
    OPT_NOLOADER,
    OPT_LOADER_PRIORITY,
    OPT_FASTQUIT,
    OPT_NO_SHUTDOWN_LOGO,
    OPT_LAUNCHPAD_OUT,
    OPT_MIDI_TOUCHPAD_ON,
    OPT_BROWSE_STATES_DIR,
    OPT_SOURCES_OFF,
    OPT_AVIPLAY_LIST,
    OPT_NOISE_LIST,
    OPT_PICBLUR_DIR,
    OPT_PICLINER_LIST,
    OPT_POSTEFFECTS_GENS_ALL,
    // the families, after every single name so that a name matches its own row first
    OPT_SOURCE_OVERCONTROL,  // "source_*_overcontrol"
    OPT_SOURCE,              // "source_*"
    OPT_PRESET_F,            // "f#"
    OPT_PRESET_CF,           // "cf#"
    OPT_MIDI_CONTROL,        // "midi_*", the member a MIDI control's name after "midi_"
    OPTION_NAMES,
};

enum OptionKind : uint8_t {
    OPTION_FLAG,         // present or not; the value is not read
    OPTION_INT,          // atoi of the value, held to the row's range when it has one
    OPTION_TEXT,         // the value, also when empty
    OPTION_FILE,         // a file name: an empty value counts as absent
    OPTION_INT_OR_NAME,  // a number, or the name of another option that holds it
};

struct OptionDecl {
    OptionName id;
    const char* name;
    OptionKind kind;
    int fallback;  // an int's value when the option is absent
    int lo, hi;    // an int's range; lo > hi: not held (or held by its reader, whose range moves)
    const char* fallback_text;  // a text's value when the option is absent
};
extern const OptionDecl option_decls[OPTION_NAMES];

// Reads through the declared row; a family row takes its member, a single row none.
int option_present(OptionName option, const char* member = nullptr);
int option_has_value(OptionName option, const char* member = nullptr);
// The value, or the row's fallback text when absent (a file also when empty).
const char* option_text(OptionName option, const char* member = nullptr);
// The value as atoi, held to the row's range; the row's fallback when absent.
int option_int(OptionName option, const char* member = nullptr);
// For the rows whose range follows the render size: the value held to [lo, hi], the row's fallback
// when absent.
int option_int_clamped(OptionName option, int lo, int hi);
// The name a row reads: the row's own, or the family's with the member put in (empty when it does
// not fit).
const char* option_decl_name(OptionName option, const char* member, char* out, int size);
// Logs "> options < unknown option: NAME" once for every name in the list that no row declares;
// the line is otherwise left alone. config_load calls it once the list is whole.
void option_report_unknown();
