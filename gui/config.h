// The configuration editor's four key tables, the writer of the configuration file (one key per
// line under section headers, switched-off keys commented out) with its safety copy, and the error
// report that checks the configured folders and files and rolls out on the setup's report page.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "mixer/module_panel.h"

enum : uint8_t {
    CONFIG_TYPE_FLAG = 0,         // the key alone
    CONFIG_TYPE_INT = 1,          // "=%d"
    CONFIG_TYPE_TEXT = 2,         // "=%s"
    CONFIG_TYPE_COMMENT = 3,      // the name is the whole line
    CONFIG_TYPE_MIDI_CTRL = 4,    // a MIDI controller number
    CONFIG_TYPE_MIDI_BUTTON = 5,  // a MIDI button number
    CONFIG_TYPE_DISPLAY = 6,      // display roles: 0 none, 1 gui, 2 output
    CONFIG_TYPE_DISPLAY2 = 7,
    CONFIG_TYPE_SOURCE = 8,       // a source switch, value 1..20 a function-key binding
    CONFIG_TYPE_SKIP = 0xFF,      // skipped by the writer and the lookups
};

struct ConfigKey {
    uint8_t layout;       // placement on the setup pages; the writer ignores it
    uint8_t set;          // switched on: written without ";"
    const char* name;     // null ends a table
    uint8_t type;
    const char* section;  // a section header is written before the row
    const char* range;    // integer rows "format,min,max,default"; text rows the default text
    char* value_text;     // text rows; null writes the default (owned, see config_key_set_text)
    int32_t value;
};

constexpr int CONFIG_KEYS_MAIN = 61;
constexpr int CONFIG_KEYS_SOURCES = 36;
constexpr int CONFIG_KEYS_MIDI_MIXER = 66;
constexpr int CONFIG_KEYS_MIDI_OTHER = 27;
// Each table ends in a row with a null name.
extern ConfigKey config_keys_main[CONFIG_KEYS_MAIN + 1];
extern ConfigKey config_keys_sources[CONFIG_KEYS_SOURCES + 1];
extern ConfigKey config_keys_midi_mixer[CONFIG_KEYS_MIDI_MIXER + 1];
extern ConfigKey config_keys_midi_other[CONFIG_KEYS_MIDI_OTHER + 1];

// The configuration file's name (the one given on the command line); "vellantrope.ini" until set.
const char* config_name();
void config_name_set(const char* name);

ConfigKey* config_key_find_in(ConfigKey* table, const char* name);
// The row from the main table, else from the sources table, only when it is set.
ConfigKey* config_key_find(const char* name);
// The row's value text, or its default when it has none.
const char* config_key_text(const ConfigKey* key);
// Stores a copy of the text; a text holding control characters (they would start lines of their
// own in the file) is refused with a log line. 1 when stored.
int config_key_set_text(ConfigKey* key, const char* text);
void config_key_set_value(ConfigKey* key, int value);
void config_key_set_on(ConfigKey* key, int on);
// Back to the starting values: every value 0, no value texts, the set flags as built.
void config_tables_reset();

// Appends the table's lines to out.
void config_write_table(const ConfigKey* table, std::string* out);
// Writes the four tables to a temporary file beside the configuration file, checking every
// write and the close; only then the old file becomes name + ".bak" and the new one takes its
// name. 0, or -1 with a log line (the old file is then left as it was).
int config_save();
// The write call of config_save (tests put a failing one in its place).
extern long (*config_write_call)(int fd, const void* bytes, size_t count);

// The error report: text, error count and the roll-out start (show time).
void config_error_report();
void config_report_add(const char* text);
void config_check_dir(const char* name, const char* format);
void config_check_file(const char* name, const char* format);
const char* config_report_text();
int config_report_errors();
constexpr int CONFIG_REPORT_LINE_MAX = 109;
constexpr int CONFIG_REPORT_COLUMNS = 120, CONFIG_REPORT_ROWS = 72;
constexpr int CONFIG_REPORT_ROLL_MS = 2800;
constexpr uint32_t CONFIG_REPORT_COLOUR = 0x182838;  // background entry 13 on the report page
// Frame rows shown elapsed ms after the report was built: one more every 40 ms, 71 after 2800 ms.
int config_report_rows(int elapsed);
// The report page's viewer (a custom widget's draw): clears its box once, then the frame and lines.
// While another page is shown, `config_report_hidden` makes the next showing clear the box again.
void config_report_view(int column, int row, GuiCustomRecord* record);
void config_report_hidden();
void config_report_frame(int column, int row, int n);
void config_report_lines(int column, int row);
