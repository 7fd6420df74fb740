/*
 * Keeps the program's options as rows of name and value text and looks them up by exact name.
 * Lines go in through option_add, from the environment in option_add_env and from a built-in table
 * in config_load; the environment has to come first, because the earliest row of a name wins.
 * Typed readers go through option_decls, which gives each option its kind, fallback and range, and
 * they build the full name of a family member before the lookup. At the end of config_load, names
 * that nothing declares are logged.
 */
#include "base/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "base/log.h"
#include "base/util.h"
#include "platform/plat.h"

OptionRow option_rows[OPTION_ROWS_MAX];
int option_count = 0;

void option_clear() {
    memset(option_rows, 0, sizeof option_rows);
    option_count = 0;
}

// Copies [begin, end) into a row field, trimmed and lower-cased; longer texts are cut with a log line.
static void option_store_field(char* field, const char* begin, const char* end, const char* what) {
    while (begin < end && *begin == ' ') begin++;
    while (end > begin && end[-1] == ' ') end--;
    size_t len = (size_t)(end - begin);
    if (len > OPTION_TEXT_MAX - 1) {
        log_line("!! option %s cut to %d characters", what, OPTION_TEXT_MAX - 1);
        len = OPTION_TEXT_MAX - 1;
    }
    memcpy(field, begin, len);
    field[len] = 0;
    text_trim_lower(field);
}

// Empty lines and comments take no row.
static int option_line_takes_row(const char* line) { return line && line[0] && line[0] != '#' && line[0] != ';'; }

// A repeated name is added as a further row, which option_find never reaches. A full list drops
// the line and leaves the rows as they are.
void option_add(const char* line) {
    if (!option_line_takes_row(line)) return;
    if (option_count >= OPTION_ROWS_MAX) {
        log_line("!! option list full, dropped: %.63s", line);
        return;
    }
    // Only the first equals sign splits the line, so a=b=c has the name a and the value b=c.
    const char* eq = strchr(line, '=');
    const char* end = line + strlen(line);
    OptionRow* row = &option_rows[option_count];
    option_store_field(row->name, line, eq ? eq : end, "name");
    if (eq)
        option_store_field(row->value, eq + 1, end, "value");
    else
        row->value[0] = 0;
    option_count++;
}

// With fps_max=60 from the environment ahead of the built-in fps_max=50, readers get 60. The
// compare is exact and stored names are lower-case, so asking for a name with capitals finds
// nothing.
static const OptionRow* option_find(const char* name) {
    for (int i = 0; i < option_count; i++)
        if (!strcmp(option_rows[i].name, name)) return &option_rows[i];
    return nullptr;
}

int option_present(const char* name) { return option_find(name) ? 1 : 0; }

int option_has_value(const char* name) {
    const OptionRow* row = option_find(name);
    return (row && row->value[0]) ? 1 : 0;
}

const char* option_text(const char* name) {
    const OptionRow* row = option_find(name);
    return row ? row->value : "";
}

// An absent option gives -1, while a row without a value gives 0, as atoi does for an empty text.
int option_int(const char* name) {
    const OptionRow* row = option_find(name);
    return row ? atoi(row->value) : -1;
}

int option_int_clamped(const char* name, int lo, int hi) {
    const OptionRow* row = option_find(name);
    return row ? atoi_clamped(row->value, lo, hi) : -1;
}

// The rows' builders: a flag and a text need only their names, an int its fallback and range.
constexpr int NO_RANGE_LO = 1, NO_RANGE_HI = 0;  // lo > hi: the range is not held here
static constexpr OptionDecl flag(OptionName id, const char* name) {
    return {id, name, OPTION_FLAG, 0, NO_RANGE_LO, NO_RANGE_HI, ""};
}
static constexpr OptionDecl text(OptionName id, const char* name, OptionKind kind = OPTION_TEXT,
                                 const char* fallback = "") {
    return {id, name, kind, 0, NO_RANGE_LO, NO_RANGE_HI, fallback};
}
static constexpr OptionDecl whole(OptionName id, const char* name, int fallback, int lo = NO_RANGE_LO,
                                  int hi = NO_RANGE_HI, OptionKind kind = OPTION_INT) {
    return {id, name, kind, fallback, lo, hi, ""};
}

// In OptionName's order; the ranges and fallbacks are those the readers have always applied.
constexpr OptionDecl option_decls[OPTION_NAMES] = {
    flag(OPT_LOG, "log"),  // built in; nothing reads it
    flag(OPT_MMX, "mmx"),  // built in; the MMX paths are always on
    whole(OPT_RESOLUTION_X, "resolution_x", -1),
    whole(OPT_RES_X, "res_x", -1),
    whole(OPT_RESOLUTION_Y, "resolution_y", -1),
    whole(OPT_RES_Y, "res_y", -1),
    flag(OPT_GUI_WINDOWED, "gui_windowed"),
    flag(OPT_GUI_WINDOWED_TOPMOST, "gui_windowed_topmost"),
    text(OPT_DISPLAY_PRIMARY, "display_primary"),
    text(OPT_DISPLAY_SECONDARY, "display_secondary"),
    whole(OPT_OUTPUT_MODE_WIDTH, "output_mode_width", -1),  // render width..2560, else the width
    whole(OPT_OUTPUT_MODE_HEIGHT, "output_mode_height", -1),  // render height..1920, else the height
    flag(OPT_OUTPUT_MODE_NOSTRETCH, "output_mode_nostretch"),
    whole(OPT_OUTPUT_SCANLINE_START, "output_scanline_start", 0),  // 0..height-1
    whole(OPT_OUTPUT_SCANLINE_END, "output_scanline_end", -1),  // 0..height-1, else height-1
    text(OPT_OUTPUT_SHADER, "output_shader"),
    whole(OPT_OUTPUT_SHIFT_X, "output_shift_x", 0),  // 0..width-1
    whole(OPT_OUTPUT_SHIFT_Y, "output_shift_y", 0),  // 0..height-1
    flag(OPT_OUTPUT_SCANLINE_BLANK, "output_scanline_blank"),
    whole(OPT_OUTPUT_SCANLINE_BLANK_TOP_HEI, "output_scanline_blank_top_hei", 60),  // 1..height/2
    whole(OPT_OUTPUT_SCANLINE_BLANK_BOTTOM_HEI, "output_scanline_blank_bottom_hei", 60),  // 1..height/2
    flag(OPT_FPS25, "fps25"),
    flag(OPT_FPS_NOLIMIT, "fps_nolimit"),
    whole(OPT_FPS_MAX, "fps_max", 50, 1, 99),
    whole(OPT_FPS_VIDEO, "fps_video", 25, 1, 1000),
    whole(OPT_SAVEAVI_FPS, "saveavi_fps", 25, 1, 1000),
    whole(OPT_RENDER_MTH, "render_mth", 0, 0, 8),
    flag(OPT_INTERACTIVE, "interactive"),
    flag(OPT_NORECORD, "norecord"),
    flag(OPT_APP_SWITCH_ON, "app_switch_on"),
    flag(OPT_MAC_KEYB, "mac_keyb"),
    flag(OPT_MASTER_WITH_FX, "master_with_fx"),
    text(OPT_REPLAY, "replay"),
    flag(OPT_RESTART, "restart"),
    whole(OPT_RESTART_TIME, "restart_time", -1),
    flag(OPT_SAVEAVI, "saveavi"),
    text(OPT_RECORD, "record"),
    text(OPT_MUSIC, "music"),
    flag(OPT_NOSOUND, "nosound"),
    flag(OPT_NOLOADER, "noloader"),
    whole(OPT_LOADER_PRIORITY, "loader_priority", 1, 0, 20),
    flag(OPT_FASTQUIT, "fastquit"),
    flag(OPT_NO_SHUTDOWN_LOGO, "no_shutdown_logo"),
    whole(OPT_LAUNCHPAD_OUT, "launchpad_out", -1),
    flag(OPT_MIDI_TOUCHPAD_ON, "midi_touchpad_on"),
    text(OPT_BROWSE_STATES_DIR, "browse_states_dir"),
    flag(OPT_SOURCES_OFF, "sources_off"),
    text(OPT_AVIPLAY_LIST, "aviplay_list"),  // "<none>": no list
    text(OPT_NOISE_LIST, "noise_list", OPTION_FILE, "list.txt"),
    text(OPT_PICBLUR_DIR, "picblur_dir"),
    text(OPT_PICLINER_LIST, "picliner_list", OPTION_TEXT, "list.txt"),
    flag(OPT_POSTEFFECTS_GENS_ALL, "posteffects_gens_all"),
    flag(OPT_SOURCE_OVERCONTROL, "source_*_overcontrol"),
    flag(OPT_SOURCE, "source_*"),
    text(OPT_PRESET_F, "f#"),
    text(OPT_PRESET_CF, "cf#"),
    whole(OPT_MIDI_CONTROL, "midi_*", -1, NO_RANGE_LO, NO_RANGE_HI, OPTION_INT_OR_NAME),
};

// option_decls is indexed by OptionName, so a row out of place would give one option another's
// name and range. The check runs at compile time and stops the build instead.
static constexpr bool option_decls_in_order() {
    for (int i = 0; i < OPTION_NAMES; i++)
        if (option_decls[i].id != i) return false;
    return true;
}
static_assert(option_decls_in_order(), "option_decls follows OptionName");

// For OPT_SOURCE_OVERCONTROL and the member noise, the text before the star, the member and the
// text after it make source_noise_overcontrol in out. A name without a wildcard is returned as it
// stands and out is not touched, so callers must use the returned pointer. A null member fills the
// hole with nothing.
const char* option_decl_name(OptionName option, const char* member, char* out, int size) {
    const char* pattern = option_decls[option].name;
    const char* hole = strpbrk(pattern, "*#");
    if (!hole) return pattern;
    int n = snprintf(out, (size_t)size, "%.*s%s%s", (int)(hole - pattern), pattern, member ? member : "", hole + 1);
    // A name that was cut could equal some other option's name, so it becomes empty instead.
    if (n < 0 || n >= size) out[0] = 0;
    return out;
}

// A name longer than a row holds is never in the list.
static const OptionRow* option_decl_find(OptionName option, const char* member) {
    char name[OPTION_TEXT_MAX + 1];
    const char* wanted = option_decl_name(option, member, name, sizeof name);
    // The empty name is stopped here because a line such as =5 stores a row with an empty name,
    // which the lookup would find.
    return wanted[0] ? option_find(wanted) : nullptr;
}

int option_present(OptionName option, const char* member) { return option_decl_find(option, member) ? 1 : 0; }

int option_has_value(OptionName option, const char* member) {
    const OptionRow* row = option_decl_find(option, member);
    return (row && row->value[0]) ? 1 : 0;
}

const char* option_text(OptionName option, const char* member) {
    const OptionRow* row = option_decl_find(option, member);
    const OptionDecl& decl = option_decls[option];
    // With noise_list= the file kind gives list.txt, while picliner_list= is plain text and gives
    // its empty value.
    if (!row || (decl.kind == OPTION_FILE && !row->value[0])) return decl.fallback_text;
    return row->value;
}

int option_int(OptionName option, const char* member) {
    const OptionRow* row = option_decl_find(option, member);
    const OptionDecl& decl = option_decls[option];
    if (!row) return decl.fallback;
    // Only a row with lo <= hi has its value held: fps_max=500 is held to 1..99, while res_x is
    // taken as atoi reads it. The fallback above is returned without a range check.
    return decl.lo <= decl.hi ? atoi_clamped(row->value, decl.lo, decl.hi) : atoi(row->value);
}

int option_int_clamped(OptionName option, int lo, int hi) {
    const OptionRow* row = option_decl_find(option, nullptr);
    return row ? atoi_clamped(row->value, lo, hi) : option_decls[option].fallback;
}

// '*' takes one or more characters, '#' one or more digits; the rest compares as it stands.
static bool option_name_fits(const char* pattern, const char* name) {
    const char* hole = strpbrk(pattern, "*#");
    if (!hole) return !strcmp(pattern, name);
    size_t head = (size_t)(hole - pattern);
    const char* tail = hole + 1;
    size_t name_len = strlen(name), tail_len = strlen(tail);
    // The extra 1 asks for at least one character in the hole and keeps head and tail from sharing
    // characters: source_overcontrol has 18, but source_*_overcontrol needs 7 + 12 + 1 = 20.
    if (strncmp(pattern, name, head) || name_len < head + tail_len + 1) return false;
    if (strcmp(name + name_len - tail_len, tail)) return false;
    // f12 fits f#, but f1a does not; a star takes any characters.
    if (*hole == '#')
        for (const char* p = name + head; p < name + name_len - tail_len; p++)
            if (*p < '0' || *p > '9') return false;
    return true;
}

// The first row that fits is the answer, so the order of option_decls counts: midi_touchpad_on is
// found as its own flag before midi_* could claim it.
static const OptionDecl* option_decl_of(const char* name) {
    for (const OptionDecl& decl : option_decls)
        if (option_name_fits(decl.name, name)) return &decl;
    return nullptr;
}

// A name that a MIDI control's value names holds that control's number: it is declared by the
// control.
static bool option_named_by_another(const char* name) {
    // For the rows midi_snap_screen=knob and knob=20, the name knob is known through the first
    // row's value. The kind check limits this to the midi_* family; the text value of another
    // option doesn't make a name known.
    for (int i = 0; i < option_count; i++) {
        const OptionDecl* decl = option_decl_of(option_rows[i].name);
        if (decl && decl->kind == OPTION_INT_OR_NAME && !strcmp(option_rows[i].value, name)) return true;
    }
    return false;
}

// The whole list has to be in place, since a row added later may be the one whose value names an
// option checked here.
void option_report_unknown() {
    for (int i = 0; i < option_count; i++) {
        const char* name = option_rows[i].name;
        bool seen = false;
        for (int k = 0; k < i && !seen; k++) seen = !strcmp(option_rows[k].name, name);
        if (seen || option_decl_of(name) || option_named_by_another(name)) continue;
        log_user("> options < unknown option: %s", name);
    }
}

// config_load stops at the null, so it has to stay last. CONFIG_ROWS counts it too, and that makes
// up for the one run mode line: 25 lines and the null give 26 rows.
static const char* const config_builtin_lines[] = {
    "log",
    "fastquit",
    "no_shutdown_logo",
    "master_with_fx",
    "mmx",
    "replay=quorvane2.ctl",
    "music=quorvane2.mp3",
    "source_alfapic",
    "source_gridconnect",
    "source_banner",
    "source_twister",
    "source_rotozoom",
    "source_noise",
    "source_quorvane2",
    "source_picblur",
    "source_qvadist",
    "source_picliner",
    "source_picblock",
    "source_picslicer",
    "source_zt-3d",
    "res_x=1280",
    "res_y=720",
    "render_mth=4",
    "fps_max=50",
    "log",
    nullptr,
};

int mode_windowed = 0;
int mode_secondary = 1;

// The rows config_load fills: the table's lines (its entries less the end marker) and the line of
// the run mode, as many as the table has entries.
static constexpr int CONFIG_ROWS = (int)std::size(config_builtin_lines);

int config_load(const char* name) {
    for (int i = 0; config_builtin_lines[i]; i++) option_add(config_builtin_lines[i]);
    // Each branch adds exactly one row, which CONFIG_ROWS counts on; a second line here needs that
    // count raised. Windowed wins when both modes are set.
    if (mode_windowed)
        option_add("gui_windowed");
    else if (mode_secondary)
        option_add("display_secondary=output");
    else
        option_add("display_primary=output");
    option_report_unknown();
    return 0;
}

// The built-in lines come after these, and without them the show has no script, no music and no
// sources: they always keep their rows, and the lines past the room left are dropped and counted.
void option_add_env() {
    const char* env = plat_env("VELL_OPTIONS");
    if (!env) return;
    // With an empty list the room is 260 - 26 = 234 rows. It can fall below zero when the list is
    // nearly full, and then each line that would take a row is counted as dropped.
    int room = OPTION_ROWS_MAX - CONFIG_ROWS - option_count;
    int kept = 0, dropped = 0;
    const char* p = env;
    // The loop ends only after the text behind the last semicolon, so a final line without one is
    // added too.
    while (true) {
        const char* semi = strchr(p, ';');
        std::string line = semi ? std::string(p, (size_t)(semi - p)) : std::string(p);
        // The same test as in option_add, so kept counts rows really added, and empty lines or
        // comments use up no room.
        if (option_line_takes_row(line.c_str())) {
            if (kept < room) {
                option_add(line.c_str());
                kept++;
            } else {
                dropped++;
            }
        }
        if (!semi) break;
        p = semi + 1;
    }
    if (dropped)
        log_user("!! option list full: %d VELL_OPTIONS lines dropped, %d kept (the built-in lines keep their %d rows)",
                 dropped, kept, CONFIG_ROWS);
}
