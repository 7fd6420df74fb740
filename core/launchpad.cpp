/*
 * Drives a grid controller over MIDI: loads the targets named in a list file, lights the LEDs and
 * fires the target under a pressed pad. launchpad_message_pending leaves a message in an atomic
 * slot, launchpad_poll takes it out, and launchpad_input turns it into a scene change, a line
 * change or a call of fire. The list parser fills the global launchpad record; grid_colour and
 * fire both read it and must keep the same index arithmetic. launchpad_start opens the output
 * before launchpad_init sends LEDs.
 */
#include "core/launchpad.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/files.h"
#include "base/frame.h"
#include "base/log.h"
#include "base/options.h"
#include "base/util.h"
#include "core/script.h"
#include "core/sound.h"
#include "platform/plat_midi.h"
#include "posteffects/posteffects.h"

LaunchpadState launchpad;

namespace {

// Raised by a scene change and lowered by launchpad_reset after it has redrawn the LEDs.
std::atomic<uint8_t> refresh_request{0};
std::atomic<uint32_t> pending_message{0};  // bit 24 set: status, data1, data2 in the low bytes

// LED velocities: red + 16 x green, each 0..3; the 0x0C bits (copy, clear) are added when sent.
constexpr int LED_OFF = 0x00;
constexpr int LED_RED = 0x03;
constexpr int LED_RED_LOW = 0x01;
constexpr int LED_GREEN = 0x30;
constexpr int LED_GREEN_LOW = 0x10;
constexpr int LED_AMBER = 0x33;
constexpr int LED_AMBER_LOW = 0x11;
constexpr int LED_YELLOW = 0x32;

// The top button of each scene; scene 2 has no targets.
const int scene_colour[LAUNCHPAD_SCENES] = {LED_GREEN, LED_AMBER, LED_RED_LOW, LED_YELLOW,
                                            LED_RED,   LED_RED,   LED_RED,     LED_AMBER};

const char* SOURCES_FOLDER = "vellantrope\\launcher\\sources\\";
const char* RECORDS_FOLDER = "vellantrope\\launcher\\records\\";
const char* LIST_NAME = "vellantrope\\launcher\\list.txt";

// A list name becomes a path: only a bare file name is taken.
int bare_name(const char* name) {
    // The ".." test matches anywhere, so a name such as "a..b" is refused too.
    if (!name[0] || strstr(name, "..")) return 0;
    for (const char* p = name; *p; p++)
        if (*p == '/' || *p == '\\' || *p == ':') return 0;
    return 1;
}

void targets_free() {
    for (auto& bank : launchpad.sources)
        for (auto& row : bank)
            for (char*& s : row) free_mem(&s);
    for (char*& r : launchpad.record_text) free_mem(&r);
}

// Everything but the device and the started byte, which another thread may read meanwhile.
void targets_clear() {
    targets_free();
    launchpad.scene = 0;
    memset(launchpad.line, 0, sizeof launchpad.line);
    memset(launchpad.source_size, 0, sizeof launchpad.source_size);
    // Filling with -1 sets every byte to 0xFF, which reads as -1, the free mark, because the
    // elements are one byte wide.
    memset(launchpad.samples, -1, sizeof launchpad.samples);
    memset(launchpad.sample_playing, 0, sizeof launchpad.sample_playing);
    memset(launchpad.sample_name, 0, sizeof launchpad.sample_name);
    launchpad.sample_count = 0;
    memset(launchpad.records, -1, sizeof launchpad.records);
    memset(launchpad.record_size, 0, sizeof launchpad.record_size);
    memset(launchpad.record_name, 0, sizeof launchpad.record_name);
    launchpad.record_count = 0;
}

// The kinds of '$scene' and the scene each one fills.
struct SceneKind {
    const char* word;
    int scene;
};
// Scene 1 has no word here because its targets come from the combo slots. "mixer" is accepted, but
// list_line skips the targets under it.
const SceneKind scene_kinds[] = {{"sources", 0}, {"samples", 3}, {"records", 4},
                                 {"records2", 5}, {"records3", 6}, {"mixer", 7}};

// The parser's cursor: where the next target goes. Scene -1 means no known scene is open, and
// targets are skipped.
struct ListPlace {
    int scene = -1;
    int line = 0;
    int position = 0;
    int stopped = 0;  // the line ran past the last one: the rest of the scene is ignored
};

void assign_source(ListPlace& p, const char* name) {
    int bank = p.line / 8, row = p.line % 8, column = p.position;
    if (launchpad.sources[bank][row][column]) {
        log_line("launcher source: assigning %s on already taken target", name);
        return;
    }
    char* text = nullptr;
    // Stays -1 for a refused name, so that case and a failed load share the error path below.
    int size = -1;
    if (bare_name(name)) {
        std::string path = std::string(SOURCES_FOLDER) + name;
        size = file_load(path.c_str(), &text);
    }
    if (size < 0) {
        log_line("launcher source: error loading target %s", name);
        return;
    }
    // The launchpad record owns the text from here on; targets_free releases it.
    launchpad.sources[bank][row][column] = text;
    launchpad.source_size[bank][row][column] = size;
}

void assign_record(ListPlace& p, const char* name) {
    // Scenes 4, 5 and 6 use pages 0, 1 and 2. The reference lets the last line mark the grid place
    // once the load has worked.
    int8_t& place = launchpad.records[p.scene - 4][p.line % 8][p.position];
    if (place >= 0) {
        log_line("launcher records: assigning %s on already taken target", name);
        return;
    }
    if (launchpad.record_count >= LAUNCHPAD_TARGETS_MAX) {
        log_line("launcher records: no room for target %s (%d at most)", name, LAUNCHPAD_TARGETS_MAX);
        return;
    }
    char* text = nullptr;
    int size = -1;
    if (bare_name(name)) {
        std::string path = std::string(RECORDS_FOLDER) + name;
        size = file_load(path.c_str(), &text);
    }
    if (size < 0) {
        log_line("launcher records: error loading target %s", name);
        return;
    }
    // The index is taken after the load, so a failed target uses up none of the entries the three
    // record scenes share.
    int n = launchpad.record_count++;
    launchpad.record_text[n] = text;
    launchpad.record_size[n] = size;
    text_copy(launchpad.record_name[n], name, sizeof launchpad.record_name[n]);
    place = (int8_t)n;
}

void assign_sample(ListPlace& p, const char* name) {
    int8_t& place = launchpad.samples[p.line % 8][p.position];
    if (launchpad.sample_count >= LAUNCHPAD_TARGETS_MAX) {
        log_line("launcher samples: no room for sample %s (%d at most)", name, LAUNCHPAD_TARGETS_MAX);
        return;
    }
    // Sample n is loaded as sound 4 + n, and fire plays and stops it with the same offset. The
    // test below runs left to right, so nothing is loaded for a taken place or a refused name.
    int n = launchpad.sample_count;
    // a sample name is opened in the run folder: it may not climb out of it
    if (place >= 0 || !bare_name(name) || sound_load(4 + n, name) != 0) {
        log_line("launcher samples: error initializing sample %s", name);
        return;
    }
    launchpad.sample_count++;
    text_copy(launchpad.sample_name[n], name, sizeof launchpad.sample_name[n]);
    launchpad.sample_playing[n] = 0;
    place = (int8_t)n;
}

// Handles one line of the list: '$' lines move the cursor, '_' lines place a target at it, and
// others are ignored. The target's name is what follows the first blank.
void list_line(ListPlace& p, char* line) {
    if (!line[0] || line[0] == '#' || line[0] == ';') return;
    if (line[0] == '$') {
        char key[LINE_FIELD_MAX], value[LINE_FIELD_MAX];
        line_key(line, key);
        line_value(line, value);
        if (!strcmp(key, "$scene")) {
            // Reset first, so an unknown word leaves no scene open and its targets are not added
            // to the previous scene.
            p.scene = -1;
            for (const SceneKind& k : scene_kinds)
                if (!strcmp(k.word, value)) p.scene = k.scene;
            if (p.scene < 0) log_line("launcher list: unknown scene %s", value);
            p.line = 0;
            p.position = 0;
            p.stopped = 0;
        } else if (!strcmp(key, "$line")) {
            // lines 8..15 are the second bank of the sources; there is no line past 15
            int max_line = p.scene == 0 ? 15 : 7;
            p.line = atoi_clamped(value, 0, max_line);
            p.position = 0;
            p.stopped = 0;
        }
        return;
    }
    if (line[0] != '_') return;
    const char* blank = strchr(line, ' ');
    const char* name = blank ? blank + 1 : "";
    while (*name == ' ') name++;
    if (p.scene < 0 || p.scene == 7 || p.stopped) return;
    if (!name[0]) {
        log_line("launcher list: no target name in %s", line);
    } else if (p.scene == 0) {
        assign_source(p, name);
    } else if (p.scene == 3) {
        assign_sample(p, name);
    } else {
        assign_record(p, name);
    }
    // The cursor moves on even when the target was refused or had no name, so later names keep
    // their places: if the third name fails, column 2 stays empty and the fourth still goes to
    // column 3.
    if (++p.position == 8) {
        p.position = 0;
        int max_line = p.scene == 0 ? 15 : 7;
        if (p.line < max_line)
            p.line++;
        else
            p.stopped = 1;
    }
}

// The scene's colour at a grid place: full for a playing sample, low for a target, off for none.
int grid_colour(int column, int row) {
    int scene = launchpad.scene, line = launchpad.line[scene];
    switch (scene) {
    case 0: return launchpad.sources[line / 4 % 2][row][column] ? LED_GREEN_LOW : LED_OFF;
    case 1: {
        int n = (line / 4) * 64 + row * 8 + column;
        return n < combo_used_count ? LED_AMBER_LOW : LED_OFF;
    }
    case 3: {
        int s = launchpad.samples[row][column];
        if (s < 0) return LED_OFF;
        return launchpad.sample_playing[s] ? LED_YELLOW : LED_GREEN_LOW;
    }
    case 4: case 5: case 6: return launchpad.records[scene - 4][row][column] >= 0 ? LED_RED_LOW : LED_OFF;
    default: return LED_OFF;
    }
}

// The n-th used combo slot, or -1.
int used_combo(int n) {
    // n counts down on used slots alone, since the && skips the decrement for unused ones. With
    // slots 0, 3 and 5 used, n = 1 returns 3.
    for (int i = 0; i < COMBO_SLOTS; i++)
        if (combo_slots[i].used && n-- == 0) return i;
    return -1;
}

const char* slot_words[4] = {"down", "up", "right", "master"};

// A source script for a slot: "$slot" in its text stands for the slot's word.
void run_source_script(const char* text, int slot) {
    // Works on a copy, so the loaded text keeps its "$slot" marks and can be fired again for
    // another slot.
    std::string s = text;
    for (size_t at = s.find("$slot"); at != std::string::npos; at = s.find("$slot", at)) {
        s.replace(at, 5, slot_words[slot]);
        // Steps past the inserted word, so the search resumes behind it.
        at += strlen(slot_words[slot]);
    }
    script_insert_text(show_time, s.c_str(), (int)s.size());
}

void fire(int column, int row) {
    int scene = launchpad.scene, line = launchpad.line[scene];
    switch (scene) {
    case 0: {
        const char* text = launchpad.sources[line / 4 % 2][row][column];
        if (text) run_source_script(text, line % 4);
        break;
    }
    case 1: {
        int slot = used_combo((line / 4) * 64 + row * 8 + column);
        if (slot >= 0) combo_apply(line % 4, slot);
        break;
    }
    case 3: {
        int s = launchpad.samples[row][column];
        if (s < 0) break;
        // A pad toggles its sample: the first press plays it, the next stops it. The flag also
        // picks the colour in grid_colour.
        if (launchpad.sample_playing[s]) {
            sound_stop(4 + s);
            launchpad.sample_playing[s] = 0;
        } else {
            sound_play(4 + s);
            launchpad.sample_playing[s] = 1;
        }
        break;
    }
    case 4: case 5: case 6: {
        int r = launchpad.records[scene - 4][row][column];
        if (r < 0) break;
        // The picture and the temporary frames, where allocated, are blanked before the script is
        // inserted, so it does not start on top of the old image.
        frame_clear(main_screen);
        if (temp_frame) memset(temp_frame, 0, frame_bytes());
        if (temp_frame2) memset(temp_frame2, 0, frame_bytes());
        script_insert_text(show_time, launchpad.record_text[r], launchpad.record_size[r]);
        break;
    }
    default: break;
    }
    // The grid is redrawn first and the pressed pad lit afterwards; the other way round, the
    // redraw would overwrite its full colour. This happens for an empty pad too.
    launchpad_refresh_grid();
    launchpad_send(column, row, scene_colour[scene]);
}

}  // namespace

void launchpad_send(int column, int row, int colour) {
    // Top buttons are addressed as controllers 104..111, the rest as notes: column 3, row 2 is
    // note 35, and the side button of that row is note 40.
    if (row < 0)
        plat_midi_out_short(0xB0, 104 + column, colour | 0x0C);
    else
        plat_midi_out_short(0x90, column + 16 * row, colour | 0x0C);
}

void launchpad_top_leds() {
    for (int i = 0; i < 8; i++) launchpad_send(i, -1, i == launchpad.scene ? scene_colour[i] : LED_OFF);
}

void launchpad_refresh_grid() {
    for (int row = 0; row < 8; row++) {
        for (int column = 0; column < 8; column++) launchpad_send(column, row, grid_colour(column, row));
        launchpad_send(8, row, row == launchpad.line[launchpad.scene] ? scene_colour[launchpad.scene] : LED_OFF);
    }
}

// Adds to what is already loaded, as nothing is cleared here; targets_clear has to run first for a
// fresh list.
void launchpad_read_list(const char* text, int size) {
    ListPlace place;
    char line[256];
    int at = 0;
    while (buf_read_whole_line(text, size, &at, line, sizeof line, 1, LIST_NAME)) list_line(place, line);
}

void launchpad_init() {
    log_line("> midi < launch pad init");
    for (int row = 0; row < 8; row++)
        for (int column = 0; column < 8; column++) launchpad_send(column, row, LED_OFF);
    // Sets the scene to 0, so it must come before launchpad_top_leds, which lights the current
    // scene's button.
    targets_clear();
    refresh_request.store(0);
    pending_message.store(0);
    launchpad_top_leds();
    int fd = file_open(LIST_NAME);
    if (fd < 0) {
        log_line("launcher list access error");
        return;
    }
    // Reading stops at the end, on an error or once 1 MiB is held, which keeps the size within an
    // int. After an error, the part already read is still parsed.
    std::string text;
    char chunk[4096];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0 && text.size() < (1u << 20)) text.append(chunk, (size_t)n);
    close(fd);
    launchpad_read_list(text.data(), (int)text.size());
    launchpad_refresh_grid();
}

void launchpad_input(int status, int data1, int data2) {
    int kind = status & 0xF0;
    // The value is not checked, so press and release select the same scene. The LEDs are not sent
    // here; the raised request leaves that to launchpad_reset.
    if (kind == 0xB0 && data1 >= 104 && data1 <= 111) {
        launchpad.scene = (uint8_t)(data1 - 104);
        refresh_request.store(1);
        return;
    }
    // Passes full-velocity presses and drops releases, which carry another velocity. The limit of
    // 127 also keeps the row within 0..7.
    if (kind != 0x90 || data2 != 127 || data1 < 0 || data1 > 127) return;
    // Note 35 is 0x23: column 3, row 2. Columns 9..15 match no button and fall through below.
    int column = data1 & 0x0F, row = data1 >> 4;
    if (column == 8) {
        launchpad.line[launchpad.scene] = (uint8_t)row;
        launchpad_refresh_grid();
    } else if (column < 8) {
        fire(column, row);
    }
}

void launchpad_reset() {
    launchpad_top_leds();
    launchpad_refresh_grid();
    refresh_request.store(0);
}

int launchpad_refresh_requested() { return launchpad.started && refresh_request.load(); }

void launchpad_message_pending(int status, int data1, int data2) {
    // Bit 24 tells a stored message from an empty slot: 0x90, 0x23, 0x7F is stored as 0x190237F. A
    // newer message replaces one not yet polled.
    pending_message.store(0x1000000u | (uint32_t)(status & 0xFF) << 16 | (uint32_t)(data1 & 0xFF) << 8 |
                          (uint32_t)(data2 & 0xFF));
}

void launchpad_poll() {
    // The exchange reads and empties the slot in one step, so a message is handled once. It is
    // dropped if the pad is not started.
    uint32_t m = pending_message.exchange(0);
    if (launchpad.started && (m & 0x1000000u)) launchpad_input((m >> 16) & 0xFF, (m >> 8) & 0xFF, m & 0xFF);
}

void launchpad_start() {
    launchpad.device = option_int(OPT_LAUNCHPAD_OUT);
    launchpad.started = 0;
    if (launchpad.device < 0) return;
    if (!plat_midi_out_open(launchpad.device)) {
        log_line("> midi < launch pad output %d cannot be opened", launchpad.device);
        return;
    }
    launchpad.started = 1;
    // Messages can arrive from here on; launchpad_init empties the slot, so one that comes before
    // the targets are loaded is discarded.
    plat_midi_in_route_client(launchpad.device, launchpad_message_pending);
    launchpad_init();
}

void launchpad_stop() {
    if (launchpad.started) {
        // The route is removed before the output closes. Targets are freed below even if the pad
        // was not started, as launchpad_read_list can load them without a device.
        plat_midi_in_route_client(-1, nullptr);
        plat_midi_out_close();
    }
    targets_clear();
    launchpad.started = 0;
    launchpad.device = -1;
}
