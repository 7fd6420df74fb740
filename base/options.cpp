#include "base/options.h"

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
    return 0;
}

// The built-in lines come after these, and without them the show has no script, no music and no
// sources: they always keep their rows, and the lines past the room left are dropped and counted.
void option_add_env() {
    const char* env = plat_env("VELL_OPTIONS");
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
