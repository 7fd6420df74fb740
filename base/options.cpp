#include "base/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "base/log.h"
#include "base/util.h"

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

void option_add(const char* line) {
    if (!option_line_takes_row(line)) return;
    if (option_count >= OPTION_ROWS_MAX) {
        log_line("!! option list full, dropped: %.63s", line);
        return;
    }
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

int option_int(const char* name) {
    const OptionRow* row = option_find(name);
    return row ? atoi(row->value) : -1;
}

int option_int_clamped(const char* name, int lo, int hi) {
    const OptionRow* row = option_find(name);
    return row ? atoi_clamped(row->value, lo, hi) : -1;
}

// lo > hi: the range is not held here.
constexpr int NO_RANGE_LO = 1, NO_RANGE_HI = 0;

// In OptionName's order; the ranges and fallbacks are those the readers have always applied.
const OptionDecl option_decls[OPTION_NAMES] = {
    {"log", OPTION_FLAG, 0, NO_RANGE_LO, NO_RANGE_HI, ""},  // built in; nothing reads it
    {"mmx", OPTION_FLAG, 0, NO_RANGE_LO, NO_RANGE_HI, ""},  // built in; the MMX paths are always on
    {"resolution_x", OPTION_INT, -1, NO_RANGE_LO, NO_RANGE_HI, ""},
    {"res_x", OPTION_INT, -1, NO_RANGE_LO, NO_RANGE_HI, ""},
    {"resolution_y", OPTION_INT, -1, NO_RANGE_LO, NO_RANGE_HI, ""},
    {"res_y", OPTION_INT, -1, NO_RANGE_LO, NO_RANGE_HI, ""},
    {"gui_windowed", OPTION_FLAG, 0, NO_RANGE_LO, NO_RANGE_HI, ""},
    {"gui_windowed_topmost", OPTION_FLAG, 0, NO_RANGE_LO, NO_RANGE_HI, ""},
    {"display_primary", OPTION_TEXT, 0, NO_RANGE_LO, NO_RANGE_HI, ""},
    {"display_secondary", OPTION_TEXT, 0, NO_RANGE_LO, NO_RANGE_HI, ""},
    {"output_mode_width", OPTION_INT, -1, NO_RANGE_LO, NO_RANGE_HI, ""},    // render width..2560, else the width
    {"output_mode_height", OPTION_INT, -1, NO_RANGE_LO, NO_RANGE_HI, ""},   // render height..1920, else the height
    {"output_mode_nostretch", OPTION_FLAG, 0, NO_RANGE_LO, NO_RANGE_HI, ""},
    {"output_scanline_start", OPTION_INT, 0, NO_RANGE_LO, NO_RANGE_HI, ""},  // 0..height-1
    {"output_scanline_end", OPTION_INT, -1, NO_RANGE_LO, NO_RANGE_HI, ""},   // 0..height-1, else height-1
    {"output_shader", OPTION_TEXT, 0, NO_RANGE_LO, NO_RANGE_HI, ""},
    {"output_shift_x", OPTION_INT, 0, NO_RANGE_LO, NO_RANGE_HI, ""},  // 0..width-1
    {"output_shift_y", OPTION_INT, 0, NO_RANGE_LO, NO_RANGE_HI, ""},  // 0..height-1
    {"output_scanline_blank", OPTION_FLAG, 0, NO_RANGE_LO, NO_RANGE_HI, ""},
    {"output_scanline_blank_top_hei", OPTION_INT, 60, NO_RANGE_LO, NO_RANGE_HI, ""},     // 1..height/2
    {"output_scanline_blank_bottom_hei", OPTION_INT, 60, NO_RANGE_LO, NO_RANGE_HI, ""},  // 1..height/2
    {"fps25", OPTION_FLAG, 0, NO_RANGE_LO, NO_RANGE_HI, ""},
    {"fps_nolimit", OPTION_FLAG, 0, NO_RANGE_LO, NO_RANGE_HI, ""},
    {"fps_max", OPTION_INT, 50, 1, 99, ""},
    {"fps_video", OPTION_INT, 25, 1, 1000, ""},
    {"saveavi_fps", OPTION_INT, 25, 1, 1000, ""},
    {"render_mth", OPTION_INT, 0, 0, 8, ""},
    {"interactive", OPTION_FLAG, 0, NO_RANGE_LO, NO_RANGE_HI, ""},
    {"norecord", OPTION_FLAG, 0, NO_RANGE_LO, NO_RANGE_HI, ""},
    {"app_switch_on", OPTION_FLAG, 0, NO_RANGE_LO, NO_RANGE_HI, ""},
    {"mac_keyb", OPTION_FLAG, 0, NO_RANGE_LO, NO_RANGE_HI, ""},
    {"master_with_fx", OPTION_FLAG, 0, NO_RANGE_LO, NO_RANGE_HI, ""},
    {"replay", OPTION_TEXT, 0, NO_RANGE_LO, NO_RANGE_HI, ""},
    {"restart", OPTION_FLAG, 0, NO_RANGE_LO, NO_RANGE_HI, ""},
    {"restart_time", OPTION_INT, -1, NO_RANGE_LO, NO_RANGE_HI, ""},
    {"saveavi", OPTION_FLAG, 0, NO_RANGE_LO, NO_RANGE_HI, ""},
    {"record", OPTION_TEXT, 0, NO_RANGE_LO, NO_RANGE_HI, ""},
    {"music", OPTION_TEXT, 0, NO_RANGE_LO, NO_RANGE_HI, ""},
    {"nosound", OPTION_FLAG, 0, NO_RANGE_LO, NO_RANGE_HI, ""},
    {"noloader", OPTION_FLAG, 0, NO_RANGE_LO, NO_RANGE_HI, ""},
    {"loader_priority", OPTION_INT, 1, 0, 20, ""},
    {"fastquit", OPTION_FLAG, 0, NO_RANGE_LO, NO_RANGE_HI, ""},
    {"no_shutdown_logo", OPTION_FLAG, 0, NO_RANGE_LO, NO_RANGE_HI, ""},
    {"launchpad_out", OPTION_INT, -1, NO_RANGE_LO, NO_RANGE_HI, ""},
    {"midi_touchpad_on", OPTION_FLAG, 0, NO_RANGE_LO, NO_RANGE_HI, ""},
    {"browse_states_dir", OPTION_TEXT, 0, NO_RANGE_LO, NO_RANGE_HI, ""},
    {"sources_off", OPTION_FLAG, 0, NO_RANGE_LO, NO_RANGE_HI, ""},
    {"aviplay_list", OPTION_TEXT, 0, NO_RANGE_LO, NO_RANGE_HI, ""},  // "<none>": no list
    {"noise_list", OPTION_FILE, 0, NO_RANGE_LO, NO_RANGE_HI, "list.txt"},
    {"picblur_dir", OPTION_TEXT, 0, NO_RANGE_LO, NO_RANGE_HI, ""},
    {"picliner_list", OPTION_TEXT, 0, NO_RANGE_LO, NO_RANGE_HI, "list.txt"},
    {"posteffects_gens_all", OPTION_FLAG, 0, NO_RANGE_LO, NO_RANGE_HI, ""},
    {"source_*_overcontrol", OPTION_FLAG, 0, NO_RANGE_LO, NO_RANGE_HI, ""},
    {"source_*", OPTION_FLAG, 0, NO_RANGE_LO, NO_RANGE_HI, ""},
    {"f#", OPTION_TEXT, 0, NO_RANGE_LO, NO_RANGE_HI, ""},
    {"cf#", OPTION_TEXT, 0, NO_RANGE_LO, NO_RANGE_HI, ""},
    {"midi_*", OPTION_INT_OR_NAME, -1, NO_RANGE_LO, NO_RANGE_HI, ""},
};

const char* option_decl_name(OptionName option, const char* member, char* out, int size) {
    const char* pattern = option_decls[option].name;
    const char* hole = strpbrk(pattern, "*#");
    if (!hole) return pattern;
    int n = snprintf(out, (size_t)size, "%.*s%s%s", (int)(hole - pattern), pattern, member ? member : "", hole + 1);
    if (n < 0 || n >= size) out[0] = 0;
    return out;
}

// A name longer than a row holds is never in the list.
static const OptionRow* option_decl_find(OptionName option, const char* member) {
    char name[OPTION_TEXT_MAX + 1];
    const char* wanted = option_decl_name(option, member, name, sizeof name);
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
    if (!row || (decl.kind == OPTION_FILE && !row->value[0])) return decl.fallback_text;
    return row->value;
}

int option_int(OptionName option, const char* member) {
    const OptionRow* row = option_decl_find(option, member);
    const OptionDecl& decl = option_decls[option];
    if (!row) return decl.fallback;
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
    if (strncmp(pattern, name, head) || name_len < head + tail_len + 1) return false;
    if (strcmp(name + name_len - tail_len, tail)) return false;
    if (*hole == '#')
        for (const char* p = name + head; p < name + name_len - tail_len; p++)
            if (*p < '0' || *p > '9') return false;
    return true;
}

static const OptionDecl* option_decl_of(const char* name) {
    for (const OptionDecl& decl : option_decls)
        if (option_name_fits(decl.name, name)) return &decl;
    return nullptr;
}

// A name that a MIDI control's value names holds that control's number: it is declared by the
// control.
static bool option_named_by_another(const char* name) {
    for (int i = 0; i < option_count; i++) {
        const OptionDecl* decl = option_decl_of(option_rows[i].name);
        if (decl && decl->kind == OPTION_INT_OR_NAME && !strcmp(option_rows[i].value, name)) return true;
    }
    return false;
}

void option_report_unknown() {
    for (int i = 0; i < option_count; i++) {
        const char* name = option_rows[i].name;
        bool seen = false;
        for (int k = 0; k < i && !seen; k++) seen = !strcmp(option_rows[k].name, name);
        if (seen || option_decl_of(name) || option_named_by_another(name)) continue;
        log_user("> options < unknown option: %s", name);
    }
}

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
    const char* env = getenv("VELL_OPTIONS");
    if (!env) return;
    int room = OPTION_ROWS_MAX - CONFIG_ROWS - option_count;
    int kept = 0, dropped = 0;
    const char* p = env;
    while (true) {
        const char* semi = strchr(p, ';');
        std::string line = semi ? std::string(p, (size_t)(semi - p)) : std::string(p);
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
