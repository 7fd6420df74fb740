/*
 * Keeps the configuration in four static row tables, writes them out as file text and builds an
 * error report from them. Setters change rows in place; config_save runs the tables through
 * config_write_table into one string, writes that to a temporary file and swaps it in by renames.
 * The first reset or write takes a snapshot of the set flags, so they must still be as built at
 * that call for a reset to bring them back. The report is a separate path: config_error_report
 * rebuilds a shared text from set rows, and config_report_view draws it over a frame that grows
 * with show_time.
 */
#include "gui/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdarg>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/frame.h"
#include "base/log.h"
#include "base/util.h"
#include "core/engine.h"
#include "gui/cells.h"

namespace {
// Short forms of the type tags, so that a table row fits on one line. The two display rows have no
// short form and use the full constant.
constexpr uint8_t FLAG = CONFIG_TYPE_FLAG, INT = CONFIG_TYPE_INT, TEXT = CONFIG_TYPE_TEXT,
                  NOTE = CONFIG_TYPE_COMMENT, CTRL = CONFIG_TYPE_MIDI_CTRL, BUTTON = CONFIG_TYPE_MIDI_BUTTON,
                  SOURCE = CONFIG_TYPE_SOURCE;
// Used by the rows above and below the title. Both rows therefore carry the same name, and a
// lookup by it would return the first.
constexpr const char* BANNER_RULE = "###########################";
}  // namespace

// Row order is the order of the lines in the file. A section text belongs on the first row of its
// group, because the writer puts the header in front of that row. The comment rows keep set at 1,
// since the writer would otherwise put ";" before them. The rows leave out value_text and value,
// which therefore start as null and 0. A new row also needs CONFIG_KEYS_MAIN raised, or the
// initializers no longer fit the array.
ConfigKey config_keys_main[CONFIG_KEYS_MAIN + 1] = {
    {0, 1, BANNER_RULE, NOTE, nullptr, nullptr},
    {0, 1, "# Vellantrope config file #", NOTE, nullptr, nullptr},
    {0, 1, BANNER_RULE, NOTE, nullptr, nullptr},
    {0, 1, "interactive", FLAG, "Startup & Engine", nullptr},
    {0, 0, "fastquit", FLAG, nullptr, nullptr},
    {0, 1, "log", FLAG, nullptr, nullptr},
    {0, 0, "noloader", FLAG, nullptr, nullptr},
    {0, 0, "loader_priority", INT, nullptr, "%02d,1,5,3"},
    {0, 0, "fps25", FLAG, nullptr, nullptr},
    {0, 1, "fps_max", INT, nullptr, "%02d,1,99,60"},
    {0, 0, "fps_nolimit", FLAG, nullptr, nullptr},
    {0, 0, "info_show", FLAG, nullptr, nullptr},
    {0, 0, "mac_keyb", FLAG, nullptr, nullptr},
    {0, 0, "app_switch_on", FLAG, nullptr, nullptr},
    {0, 1, "state_dir", TEXT, "Video, Image and Preset Saving", "states"},
    {0, 1, "avi_dir", TEXT, nullptr, "avi"},
    {0, 1, "snap_dir", TEXT, nullptr, "snap"},
    {0, 0, "saveavi", FLAG, nullptr, nullptr},
    {0, 0, "saveavi_nosplit", FLAG, nullptr, nullptr},
    {0, 0, "saveavi_pal", FLAG, nullptr, nullptr},
    {0, 0, "saveavi_pal_x", INT, nullptr, "%03d,0,128,64"},
    {0, 0, "saveavi_pal_y", INT, nullptr, "%03d,0,576,48"},
    {0, 0, "saveavi_16:9", FLAG, nullptr, nullptr},
    {0, 0, "replay", TEXT, "Recording and Replay of Timeline", "timeline.ctl"},
    {0, 0, "record", TEXT, nullptr, "timeline.ctl"},
    {0, 0, "norecord", FLAG, nullptr, nullptr},
    {0, 0, "record_key", TEXT, nullptr, ""},
    {0, 0, "record_mouse", FLAG, nullptr, nullptr},
    {0, 0, "browse_states_dir", TEXT, nullptr, ""},
    {0, 0, "osc_ip", TEXT, "Networking", "192.168.1.20"},
    {0, 0, "osc_port", INT, nullptr, "%04d,0,9999,7777"},
    {0, 0, "osc_address", TEXT, nullptr, "vellantrope"},
    {0, 1, "display_primary", CONFIG_TYPE_DISPLAY, "Display Settings", nullptr},
    {0, 1, "display_secondary", CONFIG_TYPE_DISPLAY2, nullptr, nullptr},
    {0, 0, "gui_windowed", FLAG, nullptr, nullptr},
    {0, 0, "output_mode_width", INT, nullptr, "%04d,640,1920,640"},
    {0, 0, "output_mode_height", INT, nullptr, "%04d,480,1280,480"},
    {0, 0, "output_mode_nostretch", FLAG, nullptr, nullptr},
    {0, 0, "output_scanline_start", INT, nullptr, "%03d,0,638,60"},
    {0, 0, "output_scanline_end", INT, nullptr, "%03d,1,639,420"},
    {0, 0, "output_scanline_blank", FLAG, nullptr, nullptr},
    {0, 0, "output_shader", TEXT, nullptr, "vellantrope\\shader.tga"},
    {0, 0, "output_shift_x", INT, nullptr, "%03d,0,639,0"},
    {0, 0, "output_shift_y", INT, nullptr, "%03d,0,479,0"},
    {0, 0, "gui_mode_width", INT, "GUI Customization", "%04d,1024,1920,1024"},
    {0, 0, "gui_mode_height", INT, nullptr, "%04d,768,1280,768"},
    {0, 0, "gui_wallpaper", TEXT, nullptr, "vellantrope\\wallpaper.tga"},
    {0, 0, "gui_windowed_topmost", FLAG, nullptr, nullptr},
    {0, 0, "gui_plock_on", FLAG, nullptr, nullptr},
    {0, 0, "quadra_raw", FLAG, nullptr, nullptr},
    {0, 0, "posteffects_gens_all", FLAG, nullptr, nullptr},
    {0, 0, "sound_device", INT, "Audio Options", "%02d,0,15,0"},
    {0, 0, "nosound", FLAG, nullptr, nullptr},
    {0, 0, "sound_record_on", FLAG, nullptr, nullptr},
    {0, 0, "sound_record", TEXT, nullptr, "record.raw"},
    {0, 0, "sound_record_device", INT, nullptr, "%02d,0,15,0"},
    {0, 0, "music", TEXT, nullptr, "music.mp3"},
    {0, 0, "music_hotkey", TEXT, nullptr, ""},
    {0, 0, "replay_music", TEXT, nullptr, "music.mp3"},
    {0, 0, "restart", FLAG, nullptr, nullptr},
    {0, 0, "restart_time", TEXT, nullptr, "00:00:00.000"},
    {0, 0, nullptr, 0, nullptr, nullptr},
};

// The last five rows switch source modules that only other builds carry; they are kept so that a
// written file keeps its shape.
ConfigKey config_keys_sources[CONFIG_KEYS_SOURCES + 1] = {
    {0, 0, "sources_off", FLAG, nullptr, nullptr},
    {0, 0, "source_aviplay", SOURCE, nullptr, nullptr},
    {0, 0, "aviplay_list", TEXT, nullptr, "list.txt"},
    {0, 0, "source_picblur", SOURCE, nullptr, nullptr},
    {0, 0, "picblur_dir", TEXT, nullptr, "list.txt"},
    {0, 1, "source_ocean", SOURCE, nullptr, nullptr},
    {0, 0, "source_spectrum", SOURCE, nullptr, nullptr},
    {0, 1, "source_shifter", SOURCE, nullptr, nullptr},
    {0, 1, "source_black", SOURCE, nullptr, nullptr},
    {0, 0, "source_noise", SOURCE, nullptr, nullptr},
    {0, 0, "noise_list", TEXT, nullptr, "list.txt"},
    {0, 0, "source_screw", SOURCE, nullptr, nullptr},
    {0, 1, "source_capture", SOURCE, nullptr, nullptr},
    {0, 0, "capture_device", INT, nullptr, "%02d,0,15,0"},
    {0, 0, "capture_buffer_size", INT, nullptr, "%02d,1,128,16"},
    {0, 0, "capture_nodialogs", FLAG, nullptr, nullptr},
    {0, 0, "capture_16:9", FLAG, nullptr, nullptr},
    {0, 0, "capture_wide_full", FLAG, nullptr, nullptr},
    {0, 0, "capture_flip_vert", FLAG, nullptr, nullptr},
    {0, 0, "source_capture4x", SOURCE, nullptr, nullptr},
    {0, 1, "source_typer", SOURCE, nullptr, nullptr},
    {0, 0, "typer_font", TEXT, nullptr, "list.txt"},
    {0, 0, "source_slider", SOURCE, nullptr, nullptr},
    {0, 1, "source_render", SOURCE, nullptr, nullptr},
    {0, 0, "source_swfplay", SOURCE, nullptr, nullptr},
    {0, 0, "swfplay_list", TEXT, nullptr, "list.txt"},
    {0, 0, "source_starfield", SOURCE, nullptr, nullptr},
    {0, 0, "source_quorvane", SOURCE, nullptr, nullptr},
    {0, 0, "source_-blorq-", SOURCE, nullptr, nullptr},
    {0, 0, "source_banner", SOURCE, nullptr, nullptr},
    {0, 0, "source_mandel", SOURCE, nullptr, nullptr},
    {0, 0, "source_prism", SOURCE, nullptr, nullptr},
    {0, 0, "source_tilewall", SOURCE, nullptr, nullptr},
    {0, 0, "source_ripple", SOURCE, nullptr, nullptr},
    {0, 0, "source_relay", SOURCE, nullptr, nullptr},
    {0, 0, "relay_overcontrol", FLAG, nullptr, nullptr},
    {0, 0, nullptr, 0, nullptr, nullptr},
};

// Each row here starts switched off, so a fresh file lists these keys behind ";". config_key_find
// does not search this table; a caller has to pass it to config_key_find_in. It is the longest of
// the four tables, and config_set_built takes its row length from it, so a table that outgrows
// this one needs that array widened too.
ConfigKey config_keys_midi_mixer[CONFIG_KEYS_MIDI_MIXER + 1] = {
    {0, 0, "midi_mixer_xfade", CTRL, "Sources' Crossfades", nullptr},
    {0, 0, "midi_mixer_xfade2", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_xfade3", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_contrast", CTRL, "Master Mixer Posteffects", nullptr},
    {0, 0, "midi_mixer_brightness", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_colorize", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_colorize_color", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_blur", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_tdistort", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_tdistort_map", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_key_down", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_key_up", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_key_color", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_row_size", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_row_pos", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_row_start", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_fader_gen_rnd", CTRL, "Generators", nullptr},
    {0, 0, "midi_mixer_fader_gen_sin", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_fader_gen_frq", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_fader_gen_dly", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_fader2_gen_rnd", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_fader2_gen_sin", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_fader2_gen_frq", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_fader2_gen_dly", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_fader3_gen_rnd", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_fader3_gen_sin", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_fader3_gen_frq", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_fader3_gen_dly", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_mouse_gen_rnd", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_mouse_gen_sin", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_mouse_gen_frq", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_mouse_gen_dly", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_fader_fmap", CTRL, "Faders' Parameters", nullptr},
    {0, 0, "midi_mixer_fader_key_level", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_fader_outline", BUTTON, nullptr, nullptr},
    {0, 0, "midi_mixer_fader_outline_r", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_fader_outline_g", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_fader_outline_b", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_fader_rotate", BUTTON, nullptr, nullptr},
    {0, 0, "midi_mixer_fader_rotate_add", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_fader_rotate_dir", BUTTON, nullptr, nullptr},
    {0, 0, "midi_mixer_fader_seq", BUTTON, nullptr, nullptr},
    {0, 0, "midi_mixer_fader_seq_delay", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_fader_fmap_3rd", BUTTON, nullptr, nullptr},
    {0, 0, "midi_mixer_fader2_fmap", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_fader2_key_level", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_fader2_outline", BUTTON, nullptr, nullptr},
    {0, 0, "midi_mixer_fader2_outline_r", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_fader2_outline_g", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_fader2_outline_b", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_fader2_rotate", BUTTON, nullptr, nullptr},
    {0, 0, "midi_mixer_fader2_rotate_add", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_fader2_rotate_dir", BUTTON, nullptr, nullptr},
    {0, 0, "midi_mixer_fader2_seq", BUTTON, nullptr, nullptr},
    {0, 0, "midi_mixer_fader2_seq_delay", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_fader3_fmap", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_fader3_key_level", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_fader3_outline", BUTTON, nullptr, nullptr},
    {0, 0, "midi_mixer_fader3_outline_r", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_fader3_outline_g", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_fader3_outline_b", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_fader3_rotate", BUTTON, nullptr, nullptr},
    {0, 0, "midi_mixer_fader3_rotate_add", CTRL, nullptr, nullptr},
    {0, 0, "midi_mixer_fader3_rotate_dir", BUTTON, nullptr, nullptr},
    {0, 0, "midi_mixer_fader3_seq", BUTTON, nullptr, nullptr},
    {0, 0, "midi_mixer_fader3_seq_delay", CTRL, nullptr, nullptr},
    {0, 0, nullptr, 0, nullptr, nullptr},
};

// Like the mixer table, this one is reached through config_key_find_in and not through
// config_key_find. It mixes controller and button numbers with one plain flag and the integer
// device rows, and the writer picks the form of each line from the type.
ConfigKey config_keys_midi_other[CONFIG_KEYS_MIDI_OTHER + 1] = {
    {0, 0, "midi_snap_screen", BUTTON, "Savings & Engine", nullptr},
    {0, 0, "midi_snap_state", BUTTON, nullptr, nullptr},
    {0, 0, "midi_save_avi", BUTTON, nullptr, nullptr},
    {0, 0, "midi_monoscope", BUTTON, nullptr, nullptr},
    {0, 0, "midi_touchpad_on", FLAG, "Touch Pad", nullptr},
    {0, 0, "midi_touchpad_x", CTRL, nullptr, nullptr},
    {0, 0, "midi_touchpad_y", CTRL, nullptr, nullptr},
    {0, 0, "midi_touchpad_onoff", CTRL, nullptr, nullptr},
    {0, 0, "midi_touchpad_but1", BUTTON, nullptr, nullptr},
    {0, 0, "midi_touchpad_but2", BUTTON, nullptr, nullptr},
    {0, 0, "midi_touchpad_but3", BUTTON, nullptr, nullptr},
    {0, 0, "midi_touchpad_but4", BUTTON, nullptr, nullptr},
    {0, 0, "midi_touchpad_but5", BUTTON, nullptr, nullptr},
    {0, 0, "midi_touchpad_but6", BUTTON, nullptr, nullptr},
    {0, 0, "midi_touchpad_but7", BUTTON, nullptr, nullptr},
    {0, 0, "midi_touchpad_but8", BUTTON, nullptr, nullptr},
    {0, 0, "midi_touchpad_but9", BUTTON, nullptr, nullptr},
    {0, 0, "midi_touchpad_but10", BUTTON, nullptr, nullptr},
    {0, 0, "midi_touchpad_but11", BUTTON, nullptr, nullptr},
    {0, 0, "midi_touchpad_but12", BUTTON, nullptr, nullptr},
    {0, 0, "midi_relative_source1", CTRL, "Posteffects Relative", nullptr},
    {0, 0, "midi_relative_source2", CTRL, nullptr, nullptr},
    {0, 0, "midi_relative_source3", CTRL, nullptr, nullptr},
    {0, 0, "midi_relative_master", CTRL, nullptr, nullptr},
    {0, 0, "midi_control_device", INT, "Midi Devices", "%02d,0,15,0"},
    {0, 0, "midi_launch_device", INT, nullptr, "%02d,0,15,0"},
    {0, 0, "midi_launch_device_out", INT, nullptr, "%02d,0,15,0"},
    {0, 0, nullptr, 0, nullptr, nullptr},
};

// The order here is the order of the tables in the saved file, and the index is also the first
// index of config_set_built. The loops over the tables count to 4, so a fifth table needs them and
// that array changed together.
static ConfigKey* const config_tables[] = {config_keys_main, config_keys_sources, config_keys_midi_mixer,
                                           config_keys_midi_other};

// The set flags as the tables were built, for config_tables_reset.
static uint8_t config_set_built[4][CONFIG_KEYS_MIDI_MIXER + 1];
// Nonzero once the snapshot exists; nothing here sets it back to 0.
static int config_set_saved;

// Copies the set flags once. Later calls return at once, because a second copy would take in flags
// switched by config_key_set_on and a reset would then restore those. Both config_tables_reset and
// config_write_table call it, so whichever runs first fixes the snapshot.
static void config_set_save() {
    if (config_set_saved) return;
    // The row with the null name ends the walk and is not copied.
    for (int t = 0; t < 4; t++)
        for (int i = 0; config_tables[t][i].name; i++) config_set_built[t][i] = config_tables[t][i].set;
    config_set_saved = 1;
}

static std::string config_file;  // set by config_name_set; else the one the program started with

// Tries the name given to config_name_set, then the one in app_state, then the fixed default. The
// pointer may lead into config_file, so it must not be kept across a call of config_name_set;
// config_save copies it into a string of its own first.
const char* config_name() {
    if (!config_file.empty()) return config_file.c_str();
    return app_state.config_name[0] ? app_state.config_name : "vellantrope.ini";
}

// Storing an empty name undoes an earlier one: config_name then falls back to the name in
// app_state or to the default.
void config_name_set(const char* name) { config_file = name ? name : ""; }

// Walks the rows to the null name and returns the first exact, case-sensitive match. The set flag
// is ignored, so switched-off rows are found as well, which an editor needs in order to switch
// them on. A null table or name gives null.
ConfigKey* config_key_find_in(ConfigKey* table, const char* name) {
    if (!table || !name) return nullptr;
    for (ConfigKey* k = table; k->name; k++)
        if (k->type != CONFIG_TYPE_SKIP && !strcmp(k->name, name)) return k;
    return nullptr;
}

// The set test comes after both searches, so a row found in the main table but switched off gives
// null without the sources table being tried. Callers thus cannot tell an unknown key from one
// that is off.
ConfigKey* config_key_find(const char* name) {
    ConfigKey* k = config_key_find_in(config_keys_main, name);
    if (!k) k = config_key_find_in(config_keys_sources, name);
    // Here && binds tighter than ?:, so the test reads as (k && k->set).
    return k && k->set ? k : nullptr;
}

// The pointer belongs to the row or to the table's literals and must not be freed. A stored text
// stays valid until the next config_key_set_text on that row or a config_tables_reset. On integer
// rows the fallback is the whole "format,min,max,default" string, so the result is meant for text
// rows.
const char* config_key_text(const ConfigKey* key) {
    if (!key) return "";
    if (key->value_text) return key->value_text;
    return key->range ? key->range : "";
}

// Counts bytes below 0x20 and 0x7F as control characters, so a tab is refused as well as CR and
// LF. The text is read as unsigned char because a plain char may be signed; bytes from 0x80 up, as
// in UTF-8 names, would then be negative and pass for control characters.
static int has_control(const char* text) {
    for (const unsigned char* p = (const unsigned char*)text; *p; p++)
        if (*p < 0x20 || *p == 0x7F) return 1;
    return 0;
}

// Returns 0 for a null key or text, a refused text or a failed allocation, and in each of these
// cases the row keeps the text it had.
int config_key_set_text(ConfigKey* key, const char* text) {
    if (!key || !text) return 0;
    if (has_control(text)) {
        log_line("!! config: value of %s refused (control characters)", key->name);
        return 0;
    }
    size_t n = strlen(text) + 1;
    char* copy = nullptr;
    alloc_mem(&copy, n);
    if (!copy) return 0;
    // The copy is complete before the old text is released. That keeps the old value when memory
    // runs out, and it also lets a caller pass the row's own current text, which would otherwise
    // be freed before being read.
    memcpy(copy, text, n);
    free_mem(&key->value_text);
    key->value_text = copy;
    return 1;
}

// A null key is ignored, so the result of a lookup can be passed on without a test. The number is
// stored as given.
void config_key_set_value(ConfigKey* key, int value) {
    if (key) key->value = value;
}

// Reduces the argument to 0 or 1, so a value such as 256 does not turn into 0 in the 8-bit field.
void config_key_set_on(ConfigKey* key, int on) {
    if (key) key->set = on ? 1 : 0;
}

void config_tables_reset() {
    // Must come before the loop. On a first call config_set_built is still all zero, and restoring
    // from it would switch off the rows that are built as set.
    config_set_save();
    for (int t = 0; t < 4; t++)
        for (int i = 0; config_tables[t][i].name; i++) {
            ConfigKey* k = &config_tables[t][i];
            k->set = config_set_built[t][i];
            k->value = 0;
            // The row owns its text, so it is released here; pointers obtained earlier from
            // config_key_text for this row are no longer valid.
            free_mem(&k->value_text);
        }
}

// Index 1..20: "f1".."f10", "cf1".."cf10".
static void function_key_name(int index, char* out, size_t size) {
    // Index 10 gives "f10", 11 gives "cf1" and 20 gives "cf10". The caller keeps the index within
    // 1..20.
    if (index <= 10)
        snprintf(out, size, "f%d", index);
    else
        snprintf(out, size, "cf%d", index - 10);
}

// The attribute lets the compiler check the arguments against a literal format; GCC and Clang take
// it on a declaration, hence this separate one.
static void append_format(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Appends printf-style text of any length. The first try goes to a stack buffer, which is enough
// for most lines; vsnprintf returns the full length even when it had to cut, and that decides
// whether a second pass is needed.
static void append_format(std::string* out, const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0) return;
    // A length of 255 still fits with its terminator, while 256 does not and takes the path below.
    if ((size_t)n < sizeof line) {
        out->append(line, (size_t)n);
        return;
    }
    // One byte more than the text, since vsnprintf writes a terminator too: a 300-character line
    // gets a buffer of 301 bytes, of which 300 are appended.
    std::string big((size_t)n + 1, '\0');
    // The first vsnprintf used up the argument list, so it has to be started again before the
    // second pass.
    va_start(args, format);
    vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    out->append(big.c_str(), (size_t)n);
}

// Turns each row into one line, with a section header in front where the row has one. It appends
// and does not clear out, which is how config_save collects all four tables in one string. Lines
// end in CR LF.
void config_write_table(const ConfigKey* table, std::string* out) {
    config_set_save();
    if (!table || !out) return;
    for (const ConfigKey* k = table; k->name; k++) {
        if (k->type == CONFIG_TYPE_SKIP) continue;
        if (k->section)
            append_format(out, "# ----------------------------------\r\n# %s\r\n# ----------------------------------\r\n",
                          k->section);
        // The switched-off row still gets its name and value, so the value stays readable in the
        // file behind the ";".
        if (!k->set) out->push_back(';');
        out->append(k->name);
        switch (k->type) {
        case CONFIG_TYPE_INT:
        case CONFIG_TYPE_MIDI_CTRL:
        case CONFIG_TYPE_MIDI_BUTTON:
            append_format(out, "=%d", k->value);
            break;
        case CONFIG_TYPE_TEXT: {
            const char* text = config_key_text(k);
            // a value that would break its line is written as the default
            if (has_control(text)) {
                log_line("!! config: value of %s has control characters, default written", k->name);
                text = k->range ? k->range : "";
            }
            append_format(out, "=%s", text);
            break;
        }
        case CONFIG_TYPE_DISPLAY:
        case CONFIG_TYPE_DISPLAY2:
            out->append(k->value == 1 ? "=gui" : k->value == 2 ? "=output" : "=<none>");
            break;
        // Flags, comment rows and source switches have no "=" part; the name alone is the line.
        default:
            break;
        }
        out->append("\r\n");
        // A bound source gets a second line that maps a key to it. With value 13, source_ocean is
        // followed by "cf3=ocean". Value 0 means no binding, and the limits keep function_key_name
        // within the names it can form, the longest of which fits key with room to spare.
        if (k->type == CONFIG_TYPE_SOURCE && k->value >= 1 && k->value <= 20) {
            char key[8];
            function_key_name(k->value, key, sizeof key);
            // The prefix "source_" has 7 characters, so adding 7 leaves the bare name; a name
            // without the prefix is used whole.
            const char* bare = strncmp(k->name, "source_", 7) ? k->name : k->name + 7;
            append_format(out, "%s=%s\r\n", key, bare);
        }
    }
}

// Gives write the long return type that the config_write_call pointer expects.
static long plain_write(int fd, const void* bytes, size_t count) { return (long)write(fd, bytes, count); }
long (*config_write_call)(int fd, const void* bytes, size_t count) = plain_write;

// Repeats the call until the whole text is out, because write may take only part of it. If 5000
// bytes are asked for and 4096 are taken, the next call starts at offset 4096 with 904 left.
// Returns 0 on failure with errno set, which config_save turns into its message.
static int write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        long n = config_write_call(fd, text.data() + done, text.size() - done);
        // A signal arrived before anything was written, so the same piece is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A return of 0 does not set errno; without this the message would show the reason of
            // some earlier failure. Stopping here also avoids an endless loop.
            if (n == 0) errno = EIO;
            return 0;
        }
        done += (size_t)n;
    }
    return 1;
}

// Builds the whole text in memory first, so the file work starts with the complete contents. The
// order is temporary file, sync, close, old file to ".bak", new file to the real name; each
// failing step removes the temporary file before it returns.
int config_save() {
    std::string text;
    for (ConfigKey* table : config_tables) config_write_table(table, &text);
    std::string name = config_name();
    std::string bak = name + ".bak";
    // mkostemp replaces the six X in place with a unique ending, so temp holds the real file name
    // afterwards. Starting from the same path keeps both files in one directory, and rename needs
    // them on the same file system.
    std::string temp = name + ".XXXXXX";

    // the old file is touched only once the new one is whole on disk
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        log_user("!! config_save: %s not written (%s)", name.c_str(), strerror(errno));
        return -1;
    }
    // The chain stops at its first failing step, so errno still belongs to that step when it is
    // saved on the next line. The fsync comes before the renames so that the new name does not end
    // up on data that never reached the disk.
    int ok = fchmod(fd, 0600) == 0 && write_all(fd, text) && fsync(fd) == 0;
    int error = errno;
    // Some file systems report a failed write only at close, so its result counts. The close
    // always runs, but its error is taken only when nothing failed before, which keeps the first
    // reason for the message.
    if (close(fd) != 0 && ok) {
        ok = 0;
        error = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        log_user("!! config_save: %s not written (%s), the old file is kept", name.c_str(), strerror(error));
        return -1;
    }

    struct stat st;
    // lstat looks at the name itself, so a link whose target is gone still counts as an old file
    // and is moved aside. On a first save there is nothing to move and the backup step is skipped.
    int had_old = lstat(name.c_str(), &st) == 0;
    if (had_old) {
        struct stat bst;
        // made writable only when it is a file of its own: chmod would follow a link
        if (lstat(bak.c_str(), &bst) == 0) {
            if (S_ISREG(bst.st_mode)) chmod(bak.c_str(), 0600);
            unlink(bak.c_str());
        }
        // From here until the second rename no file stands under the real name. If this rename
        // fails, the old file is still in place, so dropping the temporary file is enough.
        if (rename(name.c_str(), bak.c_str()) != 0) {
            error = errno;
            unlink(temp.c_str());
            log_user("!! config_save: %s not kept as %s (%s), nothing written", name.c_str(), bak.c_str(),
                     strerror(error));
            return -1;
        }
    }
    // The rename puts a finished file under the name in one step, so a reader sees no half-written
    // file.
    if (rename(temp.c_str(), name.c_str()) != 0) {
        error = errno;
        // Moves the backup back to its old name, since the rename above has already taken it away
        // from there.
        if (had_old) rename(bak.c_str(), name.c_str());
        unlink(temp.c_str());
        log_user("!! config_save: %s not written (%s), the old file is kept", name.c_str(), strerror(error));
        return -1;
    }
    log_line("config_save: %s written (%d bytes)", name.c_str(), (int)text.size());
    return 0;
}

// The report.

static std::string report_text;
// Counts the calls of config_report_add since the last config_error_report.
static int report_errors;
// The show_time at which the report was built; the roll-out is measured from it.
static int report_start;
// 0 makes the next config_report_view clear its box first. Both a new report and
// config_report_hidden set it to 0.
static int report_box_cleared;

const char* config_report_text() { return report_text.c_str(); }
int config_report_errors() { return report_errors; }

// Changes ASCII letters only and leaves other bytes alone, independent of the locale.
static void text_upper(std::string* text) {
    for (char& c : *text)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
}

// Adds one "* " line and counts it as an error, even when the text is null. The text is cut at
// CONFIG_REPORT_LINE_MAX characters so that a long path stays inside the frame.
void config_report_add(const char* text) {
    report_text += "* ";
    size_t n = strnlen(text ? text : "", CONFIG_REPORT_LINE_MAX);
    report_text.append(text ? text : "", n);
    report_text += "\n";
    report_errors++;
}

// The format must hold exactly one %s, which takes the configured value; the checks below pass
// their message through here.
static void check_add(const char* format, const char* value) {
    std::string line;
    append_format(&line, format, value);
    config_report_add(line.c_str());
}

// A switched-off or unknown key is not checked, because config_key_find returns null for it. A row
// without a text of its own is checked with its default.
void config_check_dir(const char* name, const char* format) {
    const ConfigKey* k = config_key_find(name);
    if (k && !file_find(config_key_text(k), 0)) check_add(format, config_key_text(k));
}

void config_check_file(const char* name, const char* format) {
    const ConfigKey* k = config_key_find(name);
    if (k && !file_exists(config_key_text(k))) check_add(format, config_key_text(k));
}

// Starts a new report, so lines added earlier through config_report_add are dropped. Lines added
// after it land below the summary, whose count is already written.
void config_error_report() {
    report_text.clear();
    report_errors = 0;
    append_format(&report_text, "*** config #F1#%s#F7# error report ***\n \n", config_name());
    // Runs while the text holds just the title, so the paths in the lines added below keep their
    // upper and lower case. The summary is raised separately for the same reason.
    text_upper(&report_text);
    config_check_dir("avi_dir", "INVALID OUTPUT DIRECTORY for saving AVI video files: %s");
    config_check_dir("snap_dir", "INVALID OUTPUT DIRECTORY for saving TGA image snapshots: %s");
    config_check_dir("state_dir", "INVALID OUTPUT DIRECTORY for saving VPS files (vellantrope's presents): %s");
    config_check_file("replay", "MISSING REPLAY FILE for CTL timeline script recordings: dat\\%s");
    config_check_file("output_shader", "MISSING IMAGE FILE for output shader: dat\\%s");
    config_check_file("gui_wallpaper", "MISSING IMAGE FILE for gui wallpaper (higher than 1024x768 mode): dat\\%s");
    report_text += "\n";
    if (report_errors) {
        std::string summary;
        append_format(&summary, "#fd#[! ^O%d^o error%s found !]\n", report_errors, report_errors == 1 ? "" : "s");
        text_upper(&summary);
        report_text += summary;
    } else {
        report_text += "#F3#NO ERRORS FOUND";
    }
    // Restarts the roll-out and asks for a fresh clear, so a rebuilt report does not draw over the
    // old one.
    report_start = show_time;
    report_box_cleared = 0;
}

// Elapsed 0 gives 1 row, 40 gives 2, 2799 gives 70 and 2800 or more 71. A negative time, from a
// show_time earlier than the start, counts as 0.
int config_report_rows(int elapsed) {
    if (elapsed < 0) elapsed = 0;
    if (elapsed >= CONFIG_REPORT_ROLL_MS) return CONFIG_REPORT_ROLL_MS / 40 + 1;
    return elapsed / 40 + 1;
}

void config_report_frame(int column, int row, int n) {
    n = clamp_int(n, 0, 71);
    gui_set_bg_color(13, CONFIG_REPORT_COLOUR);
    // The frame grows upwards from row 70: n = 1 draws row 70 alone, n = 71 draws rows 0 to 70,
    // and n = 0 draws nothing.
    for (int r = 71 - n; r <= 70; r++) {
        gui_cells_printf(column + 1, row + r, "%s", "#F7# ~147~| ");
        // The fill covers columns 5 to 114, so it meets the right border at 115 without a gap.
        gui_cells_fill(column + 5, row + r, 110, 1, ' ', 0xF7);
        gui_cells_printf(column + 115, row + r, "%s", "#F7# |~147~ ");
    }
}

void config_report_lines(int column, int row) {
    // the lines, oldest first: each "\n" ends one, a last piece without it counts too
    std::vector<std::string> lines;
    const char* p = report_text.c_str();
    while (*p) {
        const char* end = strchr(p, '\n');
        size_t len = end ? (size_t)(end - p) : strlen(p);
        lines.emplace_back(p, len);
        // Steps over the newline as well when there is one; empty lines stay in the list and keep
        // their row.
        p += len + (end ? 1 : 0);
    }
    int count = (int)lines.size();
    // Skips lines far too old to show, so a long report costs no more than 70 prints.
    for (int i = count > 70 ? count - 70 : 0; i < count; i++) {
        // With 10 lines the oldest lands on row 59 and the newest on row 68. With 70 or more, the
        // first one tried gets row -1 and is dropped below, so 69 are visible.
        int r = 68 - (count - 1 - i);  // the newest on row 68
        if (r < 0 || r > 70) continue;
        gui_cells_printf(column + 4, row + r, "#F7# %s", lines[(size_t)i].c_str());
    }
}

void config_report_hidden() { report_box_cleared = 0; }

void config_report_view(int column, int row, GuiCustomRecord* record) {
    (void)record;
    if (!report_box_cleared) {
        gui_cells_clear(column, row, CONFIG_REPORT_COLUMNS, CONFIG_REPORT_ROWS);
        report_box_cleared = 1;
    }
    // The frame goes first because its fill would otherwise wipe the lines.
    config_report_frame(column, row, config_report_rows(show_time - report_start));
    config_report_lines(column, row);
}
