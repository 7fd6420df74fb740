/*
 * Turns script text into timeline events and carries those events out. Text arrives as one command
 * or as a whole buffer; script_line_to_event works out the time of a line and records it. When an
 * event is handled, script_pre_event deals with strings and triggers, while script_execute finds
 * the command word in a table, splits the value into a ScriptCall and runs the handler. Handlers
 * act on shared records such as the input, mixer, engine and source slots. Some add more lines to
 * the timeline, and a count per chain of file inserts keeps that from running away.
 */
#include "core/script.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/engine.h"
#include "base/files.h"
#include "base/script_values.h"
#include "core/input.h"
#include "base/log.h"
#include "base/gui_calls.h"
#include "posteffects/posteffects.h"
#include "core/sound.h"
#include "core/timeline.h"
#include "core/trigger.h"
#include "base/util.h"
#include "mixer/blur.h"
#include "mixer/faders.h"
#include "mixer/mixer.h"
#include "mixer/mixer_state.h"
#include "mixer/module.h"
#include "mixer/overlays.h"
#include "mixer/scene_fades.h"
#include "mixer/sources.h"
#include "platform/plat.h"

// ---------------------------------------------------------------------------------------------
// Values and symbols: the table itself is base/script_values.cpp

int script_is_timestamp(const char* text) {
    // The length is tested first so that the fixed positions exist. The shortest match has 12
    // characters, as in 01:02:03.450; digits are not checked.
    return strlen(text) > 11 && text[2] == ':' && text[5] == ':' && text[8] == '.';
}

int script_timestamp_ms(const char* text) {
    // digits are not checked; wide sums keep odd characters from overflowing
    auto digit = [&](int i) { return (int64_t)(unsigned char)text[i] - '0'; };
    // 01:02:03.450 gives 3600000 + 120000 + 3000 + 450 = 3723450.
    int64_t ms = (digit(0) * 10 + digit(1)) * 3600000 + (digit(3) * 10 + digit(4)) * 60000 +
                 (digit(6) * 10 + digit(7)) * 1000 + digit(9) * 100 + digit(10) * 10 + digit(11);
    // Odd characters can push the sum past 32 bits; the low 32 bits are kept.
    return (int)(int32_t)(uint32_t)(uint64_t)ms;
}

int script_timestamp_read(const char* text) {
    auto group = [&](int i) { return ((int)(unsigned char)text[i] - '0') * 10 + ((int)(unsigned char)text[i + 1] - '0'); };
    int ms = script_timestamp_ms(text);
    // Only a warning: 00:75:00.000 is logged and still read as 4500000. Hours are not checked.
    if (group(3) > 59 || group(6) > 59)
        log_line("script > time %.12s out of range (minutes or seconds over 59), read as %d", text, ms);
    return ms;
}

int script_time_add(int time, int64_t delta) {
    // a script's '+2000000000' lines would run the time past the int range (undefined in C++)
    int64_t sum = (int64_t)time + delta;
    // 2000000000 + 2000000000 is 4000000000, past the limit, so the result is held at 2147483647.
    if (sum > INT32_MAX || sum < INT32_MIN) {
        int held = sum > INT32_MAX ? INT32_MAX : INT32_MIN;
        log_line("script > time %lld out of range, held at %d", (long long)sum, held);
        return held;
    }
    return (int)sum;
}

// ---------------------------------------------------------------------------------------------
// Slot words

int slot_word_index(const char* word) {
    // The value 4 means slots 0 and 1 together and is not an index into source_slots; code that
    // needs one slot has to refuse it, as single_slot does.
    static const struct {
        const char* word;
        int slot;
    } words[] = {
        {"down", 0}, {"s1", 0}, {"up", 1},     {"s2", 1},     {"right", 2}, {"s3", 2},
        {"master", 3}, {"mst", 3}, {"downup", 4}, {"updown", 4}, {"s1s2", 4}, {nullptr, -1},
    };
    for (int i = 0; words[i].word; i++)
        if (!strcmp(words[i].word, word)) return words[i].slot;
    return -1;
}

// Searches the slots' own keys and labels instead of the fixed words above, so it finds single
// slots and has no answer for a pair.
int slot_find(const char* word) {
    for (int i = 0; i < SOURCE_SLOTS; i++)
        if (!strcmp(source_slots[i].key, word) || !strcmp(source_slots[i].label, word)) return i;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Lines into events

int script_line_to_event(int* time, const char* line) {
    // Returning 0 tells the callers to stop reading. Only the bare word does this; with a time in
    // front it is recorded as an event, and the command table runs that as nothing.
    if (!strcmp(line, "eof") || !strcmp(line, "EOF")) return 0;
    // A line has one of three forms: "hh:mm:ss.mmm,word,value" sets the time, "+delta,word,value"
    // moves it on, and "word,value" uses it as it stands. The time is written back, so the lines
    // after it count from there.
    char word[LINE_FIELD_MAX];
    const char* value;
    if (script_is_timestamp(line) && line[12] == ',') {
        *time = script_timestamp_read(line);
        // The time is field 0 here, so the word is field 1 and the value is what follows the
        // second comma, further commas included.
        line_field(line, word, 1, ',', 1);
        value = after_comma(line, 2);
    } else if (line[0] == '+') {
        char delta[LINE_FIELD_MAX];
        // Deltas add up: starting from 1000, two lines with +500 land at 1500 and 2000.
        line_field(line, delta, 0, ',', 1);
        *time = script_time_add(*time, script_value(delta));
        line_field(line, word, 1, ',', 1);
        value = after_comma(line, 2);
    } else {
        line_field(line, word, 0, ',', 1);
        value = after_comma(line, 1);
    }
    // a line with no command word (a lone delta, a stray comma) has nothing to run
    if (word[0]) timeline_record(*time, word, value, 0);
    return 1;
}

int script_add_text(int* time, const char* text, int split) {
    if (!text) return 1;
    // A private copy, since trimming and lower-casing change the text in place; the + 1 takes the
    // closing zero along.
    std::vector<char> line(text, text + strlen(text) + 1);
    text_trim_lower(line.data());
    // Blank lines and comments count as success, so a caller goes on to the next line.
    if (!line[0] || line[0] == '#' || line[0] == ';') return 1;
    if (!split) return script_line_to_event(time, line.data());
    const char* p = line.data();
    while (true) {
        // "+100,log,a;log,b" becomes two events at the same time: the first piece moves the time
        // by 100 and the second has none of its own.
        const char* semi = strchr(p, ';');
        size_t len = semi ? (size_t)(semi - p) : strlen(p);
        char part[TIMELINE_LINE_MAX];
        // The size passed includes the closing zero. A piece too long for the buffer is cut to
        // fit.
        text_copy(part, p, (len < sizeof part ? len : sizeof part - 1) + 1);
        text_trim_lower(part);
        // An empty piece, such as the one after a closing ';', ends the text.
        if (!part[0]) return 1;
        if (!script_line_to_event(time, part)) return 0;
        if (!semi) return 1;
        p = semi + 1;
    }
}

void script_insert_text(int time, const char* text, int size, const char* name) {
    int position = 0;
    // One running time for the whole buffer: a line without a time takes that of the line before
    // it, and the first starts at the insert's time.
    int t = time;
    char line[TIMELINE_LINE_MAX];
    // Stops at the end of the buffer or at an eof line, whichever comes first.
    while (buf_read_whole_line(text, size, &position, line, TIMELINE_LINE_MAX, 1, name))
        if (!script_add_text(&t, line, 0)) break;
}

// ---------------------------------------------------------------------------------------------
// Pre-handler

int script_pre_event(TimelineEvent* event) {
    const char* key = event->key;
    const char* value = event->value;
    char f0[LINE_FIELD_MAX], f1[LINE_FIELD_MAX];
    // A "set" event is used up here whatever its type, but only "str" stores something.
    if (!strcmp(key, "set")) {
        if (value) {
            line_field(value, f0, 0, ',', 1);
            line_field(value, f1, 1, ',', 1);
            if (!strcmp(f0, "str")) {
                // The text is what follows the second comma, so it may contain commas. Without
                // one, the string is set empty.
                const char* text = after_comma(value, 2);
                timeline_set_string(f1, text ? text : "");
            }
        }
        return 1;
    }
    if (!strcmp(key, "trigger") || !strcmp(key, "trigger_remove")) {
        f0[0] = 0;
        if (value) line_field(value, f0, 0, ',', 1);
        const char* text = after_comma(value, 1);
        // Both words start with the seven letters of "trigger", so a character at index 7 means
        // "trigger_remove".
        if (key[7])
            trigger_list_remove(event->time, value ? f0 : nullptr, text);
        else
            trigger_list_insert(event->time, value ? f0 : nullptr, text);
        return 1;
    }
    // The word is not dealt with here; script_execute is the one to look it up.
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The executor

struct ScriptCall {
    TimelineEvent* event;
    int time;           // the event's time, kept: recording may move the event's content
    uint32_t family;    // the event's chain of inserts, kept for the same reason
    const char* value;  // the whole value, or null
    const char* rest;   // everything after the value's first ',', or null
    // The first three comma fields, empty when the event has no value. Handlers can read them
    // without a null test, which does not hold for value and rest.
    char f0[LINE_FIELD_MAX];
    char f1[LINE_FIELD_MAX];
    char f2[LINE_FIELD_MAX];
};

// A time given as "+x"/"-x" from the event, a timestamp, a number, and for "goto" "<realtime>".
static int script_jump_time(const ScriptCall* c, int realtime) {
    const char* t = c->f0;
    if (realtime && !strcmp(t, "<realtime>")) return time_of_day_ms();
    if (script_is_timestamp(t)) return script_timestamp_read(t);
    // For an event at 5000, "+500" gives 5500 and "-2000" gives 3000.
    if (t[0] == '+') return script_time_add(c->time, script_value(t + 1));
    // Widened before the minus sign, because the lowest int has no positive counterpart.
    if (t[0] == '-') return script_time_add(c->time, -(int64_t)script_value(t + 1));
    // Text that is no number gives 0, the start of the show.
    return atoi(t);
}

// Slot words 0..3 of f0; downup (4) and unknown words are no single slot.
static int single_slot(const ScriptCall* c) {
    int slot = slot_word_index(c->f0);
    return (slot >= 0 && slot < SOURCE_SLOTS) ? slot : -1;
}

static void cmd_source(ScriptCall* c) {
    int slot = single_slot(c);
    if (slot < 0) return;
    if (!strcmp(c->f1, "<none>")) {
        source_unload_slot(slot);
        return;
    }
    for (int row = 0; source_modules[row].dispatch; row++) {
        const SourceModule* m = &source_modules[row];
        if (m->state != SOURCE_LOADED || strcmp(m->name, c->f1)) continue;
        // Unload, new row, reset: the same order as in slot_requests, so that the old module is
        // unloaded while its row is still set.
        source_unload_slot(slot);
        source_slots[slot].row = row;
        source_reset_slot(slot);
        return;
    }
    // No loaded module has that name, so the slot ends up empty. A request typed with the keys
    // keeps the old module instead.
    source_unload_slot(slot);
}

static void key_replay(ScriptCall* c, int kind) {
    // no key to take from an empty field
    if (!c->f1[0]) return;
    InputState* in = &input_state;
    // The replay borrows the live input record. Focus and modifiers are put back afterwards so
    // that keys really held down are not lost; key_char, key_code and kind keep the replayed
    // values.
    int saved_focus = input_focus;
    // The order of this list must match the restore lines at the end.
    uint8_t saved[7] = {in->ctrl, in->lctrl, in->rctrl, in->alt, in->lalt, in->ralt, in->shift};
    int slot = slot_word_index(c->f0);
    // An unknown slot word leaves the focus where it is, so the key goes to whatever is focused
    // now.
    if (slot >= 0) input_focus = slot;
    const char* f1 = c->f1;
    size_t len = strlen(f1);
    // recorded Enter and blank keys are written as words
    auto ends_with = [&](const char* w) {
        size_t n = strlen(w);
        return len >= n && !strcmp(f1 + len - n, w);
    };
    // The key is the last character and modifiers are found elsewhere in the text: "lctrl+q" gives
    // Q with lctrl and ctrl set. Letters are raised because script lines are lower-cased on
    // reading while the key handlers compare with capitals.
    char key = f1[len - 1];
    if (ends_with("enter"))
        key = 13;
    else if (ends_with("space"))
        key = ' ';
    else if (key >= 'a' && key <= 'z')
        key = (char)(key - 'a' + 'A');
    in->key_char = (uint8_t)key;
    in->key_code = -1;
    in->ctrl = in->lctrl = in->rctrl = in->alt = in->lalt = in->ralt = in->shift = 0;
    // A left or right modifier sets the general flag as well, because some handlers test only that
    // one.
    if (strstr(f1, "lctrl")) in->lctrl = in->ctrl = 1;
    if (strstr(f1, "rctrl")) in->rctrl = in->ctrl = 1;
    if (strstr(f1, "lalt")) in->lalt = in->alt = 1;
    if (strstr(f1, "ralt")) in->ralt = in->alt = 1;
    if (strstr(f1, "shift")) in->shift = 1;
    in->kind = kind;
    input_send_to_focus();
    in->ctrl = saved[0];
    in->lctrl = saved[1];
    in->rctrl = saved[2];
    in->alt = saved[3];
    in->lalt = saved[4];
    in->ralt = saved[5];
    in->shift = saved[6];
    input_focus = saved_focus;
}

// The kind tells a press, 2, from a release, 1; mouse events use 3.
static void cmd_key_down(ScriptCall* c) { key_replay(c, 2); }
static void cmd_key_up(ScriptCall* c) { key_replay(c, 1); }

void script_mixer_set(MixerValue* row, const char* text) {
    int v;
    // The row's range decides how the text is read. A 0 to 1 row is a switch, and text that is not
    // accepted as a boolean leaves it unchanged.
    if (row->min == 0 && row->max == 1) {
        v = parse_bool_strict(text);
        if (v < 0) return;
    } else if (row->min == -1 && row->max == 1) {
        // A -1 to 1 row is a direction: "down" gives -1 and other text gives 1, so 0 cannot be set
        // this way.
        v = strcmp(text, "down") ? 1 : -1;
    } else if (!strcmp(row->name, "time_distort_type")) {
        // The names stand for the numbers that the T, Y and U keys store: 1, 2 and 3. A plain
        // number works too.
        if (!strcmp(text, "norm"))
            v = 1;
        else if (!strcmp(text, "fast"))
            v = 2;
        else if (!strcmp(text, "framemap"))
            v = 3;
        else
            v = clamp_int(atoi(text), row->min, row->max);
    } else {
        // Text that is no number reads as 0 and is then brought into the row's range.
        v = clamp_int(atoi(text), row->min, row->max);
    }
    mixer_value_store(row, v);
}

static void cmd_mixer(ScriptCall* c) {
    MixerValue* row = mixer_value_find(c->f0);
    // An unknown value name is ignored.
    if (row) script_mixer_set(row, c->f1);
}

static void cmd_fader(ScriptCall* c) {
    const char* key = c->event->key;
    if (!strcmp(key, "fader"))
        fader1_select(c->f0);
    else if (!strcmp(key, "fader2"))
        fader2_select(c->f0);
    else
        fader3_select(c->f0);
}

// The argument text and field group of fader 1, 2 or 3, from "fader...", "fader2..." or "fader3...".
static void fader_fields(const char* key, char** arg, FaderGroup** group) {
    // Index 5 is the character right after "fader". For fader 1 it is '_', as in "fader_param",
    // and so falls to the last branch.
    if (key[5] == '2') {
        *arg = mixer.fader2_arg;
        *group = &mixer.fader2;
    } else if (key[5] == '3') {
        *arg = mixer.fader3_arg;
        *group = &mixer.fader3;
    } else {
        *arg = mixer.fader_arg;
        *group = &mixer.fader;
    }
}

// A sequence write index taken modulo the 8 entries.
static int seq_entry(int index) { return ((index % MIXER_SEQ_LEN) + MIXER_SEQ_LEN) % MIXER_SEQ_LEN; }

static void cmd_fader_param(ScriptCall* c) {
    char* arg;
    FaderGroup* group;
    fader_fields(c->event->key, &arg, &group);
    // Sets the live argument and also the sequence entry written last, so the two agree. With the
    // write index at 0, that entry is 7.
    text_copy(arg, c->f0, MIXER_NAME_MAX);
    // the most recently written sequence entry: the one before the write index
    text_copy(group->seq_args[seq_entry(group->seq_write - 1)], c->f0, MIXER_NAME_MAX);
}

static void cmd_fader_seq(ScriptCall* c) {
    char* arg;
    FaderGroup* group;
    fader_fields(c->event->key, &arg, &group);
    // The entry number is held to 0 to 7, so 12 writes entry 7 and text that is no number writes
    // entry 0.
    text_copy(group->seq_names[clamp_int(atoi(c->f0), 0, 7)], c->f1, MIXER_NAME_MAX);
}

static void cmd_fader_param_seq(ScriptCall* c) {
    char* arg;
    FaderGroup* group;
    fader_fields(c->event->key, &arg, &group);
    text_copy(group->seq_args[clamp_int(atoi(c->f0), 0, 7)], c->f1, MIXER_NAME_MAX);
}

static void cmd_blur(ScriptCall* c) {
    const BlurType* type = blur_types;
    while (type->blur && strcmp(type->name, c->f0)) type++;
    // An unknown blur name changes neither the current blur nor the sequence.
    if (!type->blur) return;
    text_copy(mixer.blur_name, type->name, MIXER_NAME_MAX);
    int w = seq_entry(mixer.blur_seq_write);
    text_copy(mixer.blur_seq_names[w], type->name, MIXER_NAME_MAX);
    // Stored already wrapped, so after entry 7 the next write goes to entry 0.
    mixer.blur_seq_write = (w + 1) % MIXER_SEQ_LEN;
}

static void cmd_blur_seq(ScriptCall* c) {
    // The name is stored as given, without the look-up in blur_types that cmd_blur makes.
    text_copy(mixer.blur_seq_names[clamp_int(atoi(c->f0), 0, 7)], c->f1, MIXER_NAME_MAX);
}

// The mouse commands set the current fields and the fields of the zone of view_mode, which
// input_send_to_focus copies into the current ones before the modules see them.
static int mouse_zone() {
    int zone = input_view_zone(mixer.view_mode);
    // Keeps the result usable as an index into the zone fields; on -1 the callers set only the
    // current fields.
    return (zone >= 0 && zone < 7) ? zone : -1;
}

static void cmd_mouse_position(ScriptCall* c) {
    InputState* in = &input_state;
    in->mouse_x = atoi(c->f0);
    in->mouse_y = atoi(c->f1);
    int zone = mouse_zone();
    // Zone fields are written before input_send_to_focus, which would otherwise replace the new
    // position with the zone's old one.
    if (zone >= 0) {
        in->zone_x[zone] = in->mouse_x;
        in->zone_y[zone] = in->mouse_y;
    }
    in->kind = 3;
    input_send_to_focus();
}

static void cmd_mouse_buttons(ScriptCall* c) {
    InputState* in = &input_state;
    in->mouse_left = (uint8_t)atoi(c->f0);
    in->mouse_right = (uint8_t)atoi(c->f1);
    int zone = mouse_zone();
    if (zone >= 0) {
        in->zone_left[zone] = in->mouse_left;
        in->zone_right[zone] = in->mouse_right;
    }
    in->kind = 3;
    input_send_to_focus();
}

static void cmd_mouse_wheel(ScriptCall* c) {
    InputState* in = &input_state;
    // The whole value is a single number here, so it is not taken from a field.
    in->wheel = atoi(c->value);
    int zone = mouse_zone();
    if (zone >= 0) in->zone_wheel[zone] = in->wheel;
    input_send_to_focus();
}

static void cmd_mouse_wheel_button(ScriptCall* c) {
    InputState* in = &input_state;
    in->wheel_button = (uint8_t)atoi(c->value);
    int zone = mouse_zone();
    if (zone >= 0) in->zone_wheel_button[zone] = in->wheel_button;
    input_send_to_focus();
}

static void cmd_posteffect(ScriptCall* c) {
    int slot = single_slot(c);
    if (slot < 0 || !c->rest) return;
    ModuleCall call{};
    call.slot = (uint8_t)slot;
    // The effect gets the text after the slot word, unsplit, and parses it itself.
    call.line = c->rest;
    posteffect_call(slot, MODULE_MSG_READ_PARAM, &call);
    if (engine.gui_screen) gui_refresh_request();
}

static void cmd_combo(ScriptCall* c) {
    int slot = single_slot(c);
    if (slot < 0 || !c->rest) return;
    ModuleCall call{};
    call.slot = (uint8_t)slot;
    call.line = c->rest;
    combo_command(&call);
    if (engine.gui_screen) gui_refresh_request();
}

static void cmd_state(ScriptCall* c) {
    int slot = single_slot(c);
    if (slot < 0 || !c->rest) return;
    ModuleCall call{};
    call.line = c->rest;
    // The same message as for a posteffect, but sent to the source module in the slot.
    source_call(slot, MODULE_MSG_READ_PARAM, &call);
}

// A script that inserts itself, or two that insert each other, would grow the timeline for ever.
// The inserts that descend from one event of the show form a chain and are counted: past 10000 (a
// single self-insert then still runs to the replay's bound of 10000 events in one pass, far deeper
// than any show nests its scene scripts) the insert is refused. Counting every insert of the chain,
// not only its depth, keeps a script that inserts itself twice to 10000 files, not 2^depth.
constexpr int SCRIPT_INSERT_CHAIN_MAX = 10000;
// Chain numbers start at 1 so that 0 can mean an event outside any chain; chain 1 is counted in
// entry 0.
static std::vector<int> insert_chain_counts;  // inserts made so far, by chain number - 1

static void script_insert_file(const char* name, const ScriptCall* c) {
    uint32_t chain = c->family;
    // An event with no chain, or with a number not handed out here, starts a new one.
    if (chain == 0 || chain > insert_chain_counts.size()) {
        insert_chain_counts.push_back(0);
        chain = (uint32_t)insert_chain_counts.size();
    }
    if (insert_chain_counts[chain - 1] >= SCRIPT_INSERT_CHAIN_MAX) {
        // once for the chain: a runaway script would fill the log as fast as it fills the timeline
        if (insert_chain_counts[chain - 1] == SCRIPT_INSERT_CHAIN_MAX) {
            log_line("script > can't insert %s: more than %d nested inserts", name, SCRIPT_INSERT_CHAIN_MAX);
            // Going one past the limit marks the chain as reported, so later refusals stay silent.
            insert_chain_counts[chain - 1]++;
        }
        return;
    }
    // Counted before the file is loaded, so inserts that fail use up the allowance too.
    insert_chain_counts[chain - 1]++;
    int time = c->time;
    char* buffer = nullptr;
    int size = file_load(name, &buffer);
    if (size < 0) {
        log_line("script > can't insert %s", name);
        return;
    }
    uint32_t family_before = timeline_record_family();
    // Events recorded while this is set carry the chain number, which is how their own inserts
    // find the same count. The former number is put back so that later, unrelated events are not
    // counted here.
    timeline_record_family_set(chain);
    script_insert_text(time, buffer, size, name);
    timeline_record_family_set(family_before);
    free_mem(&buffer);
}

static void cmd_insert(ScriptCall* c) { script_insert_file(c->f0, c); }

static void cmd_insert_rand(ScriptCall* c) {
    std::string pattern = std::string(c->f0) + "\\*.vps";
    int count = file_count(pattern.c_str());
    if (count <= 0) {
        log_line("WARNING (insert_rand) >> no *.vps files here %s", c->f0);
        return;
    }
    const char* file = file_nth(pattern.c_str(), util_rand() % count);
    // The folder may have changed between the count and the look-up.
    if (!file) return;
    std::string path = std::string(c->f0) + "\\" + file;
    // Uses the same path as "insert", so random inserts count towards the chain limit as well.
    script_insert_file(path.c_str(), c);
}

static void cmd_goto(ScriptCall* c) {
    int t = script_jump_time(c, 1);
    if (t < 0) {
        log_line("script > goto %d is before the show's start, held at 0", t);
        t = 0;
    }
    // the step that ran this event: the next step's elapsed time stays the same
    int elapsed = engine.fps_now > 0.0f ? (int)lround(1000.0 / engine.fps_now) : 0;
    // an "end" that the jump passes would never run: the show ends as it would have there
    if (timeline_jump(c->time, t, "end")) {
        char stamp[TIMELINE_TIME_TEXT];
        timeline_format_time(stamp, t);
        log_line("script > goto %s passes the show's end, the show ends", stamp);
        // The same state that "end" sets.
        quit_state = 2;
    }
    // The clock moves last, after the timeline has been given both the old and the new time. At 50
    // frames a second the elapsed time passed is 20 ms; when no rate is known yet it is 0.
    show_clock_jump(t, elapsed);
}

static void cmd_nothing(ScriptCall*) {}

static void cmd_music_stop(ScriptCall*) { sound_stop(0); }

static void cmd_module_position(ScriptCall* c) {
    engine.module_order = atoi(c->f0);
    engine.module_row = atoi(c->f1);
    // Fired after both numbers are stored, so that a check reading them sees the new position.
    trigger_list_fire(TRIGGER_MODULE_POSITION, trigger_check);
}

static void cmd_module_instrument(ScriptCall* c) {
    int n = atoi(c->f0);
    // Numbers 0 to 32 are accepted, so the instrument array needs 33 entries.
    if (n < 0 || n > 32) return;
    InstrumentState* instrument = &engine.instruments[n];
    // Only "on" fires triggers; note and volume are just stored.
    if (!strcmp(c->f1, "on")) {
        instrument->hit = 1;
        instrument->hit_flag = 1;
        trigger_list_fire(TRIGGER_MODULE_INSTRUMENT, trigger_check);
    } else if (!strcmp(c->f1, "note")) {
        instrument->note = atoi(c->f2);
    } else if (!strcmp(c->f1, "volume")) {
        instrument->volume = atoi(c->f2);
    }
}

// The script's text is plain text, never a format.
static void cmd_log(ScriptCall* c) { log_text(c->value); }

static void cmd_time(ScriptCall*) {
    char stamp[16];
    date_time_stamp(stamp);
    log_text(stamp);
}

static void cmd_screen_snap(ScriptCall*) { engine.screen_snap = 1; }
static void cmd_state_snap(ScriptCall*) { engine.state_snap = 1; }

static void cmd_timeline_delete_up(ScriptCall* c) {
    // Without a field the cut is at the event's own time. Otherwise the forms of "goto" apply,
    // except that <realtime> has no special meaning.
    int t = c->f0[0] ? script_jump_time(c, 0) : c->time;
    timeline_delete_after(t);
}

static void cmd_pellox(ScriptCall*) {
    mixer_logo_toggle();
    // Tested after the toggle, so the logo is reset when it has just been switched on and not when
    // it goes off.
    if (mixer.logo_show) {
        ModuleCall call{};
        call.slot = 3;  // the record the mixer frame drives the logo with
        source_logo_call(MODULE_MSG_RESET, &call);
    }
}

static void cmd_end(ScriptCall*) { quit_state = 2; }

static void cmd_cmd(ScriptCall* c) {
    // Counts from the show clock and not from the event's time, on a copy so the clock is not
    // moved. Split is 1, so "cmd,time;end" records two events.
    int t = show_time;
    script_add_text(&t, c->value, 1);
}

static void cmd_record(ScriptCall*) {
    engine.saveavi = 1;
    engine.snap_key = 0;
    // The frame count starts again with each recording; the End key later moves saveavi from 1 to
    // 2.
    engine.saved_frames = 0;
}

static void cmd_screenshot(ScriptCall*) {
    engine.snap_key = 0;
    engine.screen_snap = 1;
    if (engine.gui_screen) gui_snapshot_request();
}

static void cmd_fx_scene_fade(ScriptCall* c) {
    for (int i = 0; scene_fades[i].name; i++) {
        const SceneFadeEffect* fade = &scene_fades[i];
        if (strcmp(fade->name, c->f1)) continue;
        // An effect with its own parser reads the third field as text; for the others it is a
        // plain number. An unknown effect name starts nothing.
        scene_fade_begin(i, script_value(c->f0), fade->param_parser ? fade->param_parser(c->f2) : atoi(c->f2));
        return;
    }
}

static void cmd_fx_overlay(ScriptCall* c) {
    // Two forms share this word: a switch, "on,name", and a start, "a-b-c,x-y,name,arg". The name
    // is therefore field 1 in the first and field 2 in the second.
    if (!strcmp(c->f0, "on") || !strcmp(c->f0, "off") || !strcmp(c->f0, "end")) {
        overlay_switch(c->f1, c->f0);
        return;
    }
    OverlayEffect* fx = overlay_find(c->f2);
    // An overlay that is already running is not started again.
    if (!fx || fx->active) return;
    char part[LINE_FIELD_MAX], arg[LINE_FIELD_MAX];
    int envelope[3], range[2];
    for (int i = 0; i < 3; i++) {
        line_field(c->f0, part, i, '-', 1);
        // "500-2000-500" gives 500, 2000 and 500. As '-' separates the parts, a negative number
        // cannot be written.
        envelope[i] = script_value_clamped(part, 0, 9999999);
    }
    for (int i = 0; i < 2; i++) {
        line_field(c->f1, part, i, '-', 1);
        range[i] = script_value_clamped(part, 0, 100);
    }
    // The fourth field is split here because ScriptCall holds only three.
    line_field(c->value, arg, 3, ',', 1);
    overlay_start(c->f2, envelope, range, arg);
}

static void cmd_define(ScriptCall* c) { script_define(c->f0, atoi(c->f1)); }

struct ScriptCommand {
    const char* word;
    void (*run)(ScriptCall* call);
    // When 0, the handler may be called with a null value and must not read it unchecked.
    uint8_t needs_value;
};

// Every command word, searched by exact name, first row first.
static const ScriptCommand script_commands[] = {
    {"source", cmd_source, 1},
    {"key_down", cmd_key_down, 1},
    {"key_up", cmd_key_up, 1},
    {"mixer", cmd_mixer, 1},
    {"value", cmd_mixer, 1},
    {"fader", cmd_fader, 1},
    {"fader2", cmd_fader, 1},
    {"fader3", cmd_fader, 1},
    {"fader_param", cmd_fader_param, 1},
    {"fader2_param", cmd_fader_param, 1},
    {"fader3_param", cmd_fader_param, 1},
    {"fader_seq", cmd_fader_seq, 1},
    {"fader2_seq", cmd_fader_seq, 1},
    {"fader3_seq", cmd_fader_seq, 1},
    {"fader_param_seq", cmd_fader_param_seq, 1},
    {"fader2_param_seq", cmd_fader_param_seq, 1},
    {"fader3_param_seq", cmd_fader_param_seq, 1},
    {"blur", cmd_blur, 1},
    {"blur_seq", cmd_blur_seq, 1},
    {"mouse_position", cmd_mouse_position, 1},
    {"mouse_buttons", cmd_mouse_buttons, 1},
    {"mouse_wheel", cmd_mouse_wheel, 1},
    {"mouse_wheel_button", cmd_mouse_wheel_button, 1},
    {"posteffect", cmd_posteffect, 1},
    {"combo", cmd_combo, 1},
    {"state", cmd_state, 1},
    {"insert", cmd_insert, 1},
    {"insert_rand", cmd_insert_rand, 1},
    {"goto", cmd_goto, 1},
    {"music", cmd_nothing, 0},
    {"music_play", cmd_nothing, 0},
    {"music_replay", cmd_nothing, 0},
    {"music_stop", cmd_music_stop, 0},
    {"module_position", cmd_module_position, 1},
    {"module_instrument", cmd_module_instrument, 1},
    {"log", cmd_log, 1},
    {"time", cmd_time, 0},
    {"date", cmd_time, 0},
    {"screen_snap", cmd_screen_snap, 0},
    {"state_snap", cmd_state_snap, 0},
    {"timeline_delete_up", cmd_timeline_delete_up, 0},
    {"pellox", cmd_pellox, 0},
    {"nop", cmd_nothing, 0},
    {"end", cmd_end, 0},
    {"cmd", cmd_cmd, 1},
    {"record", cmd_record, 0},
    {"screenshot", cmd_screenshot, 0},
    {"eof", cmd_nothing, 0},
    {"fx_scene_fade", cmd_fx_scene_fade, 1},
    {"fx_overlay", cmd_fx_overlay, 1},
    {"$define", cmd_define, 1},
    {nullptr, nullptr, 0},
};

void script_execute(TimelineEvent* event) {
    if (!event->key) return;
    const ScriptCommand* command = script_commands;
    while (command->word && strcmp(command->word, event->key)) command++;
    // Unknown words are skipped without a message.
    if (!command->word) return;
    // Lets handlers such as cmd_log and cmd_mouse_wheel use the value without a null test.
    if (command->needs_value && !event->value) return;
    ScriptCall call;
    call.event = event;
    call.time = event->time;
    call.family = event->family;
    call.value = event->value;
    call.rest = after_comma(event->value, 1);
    // Emptied first because nothing below fills them when there is no value;
    // cmd_timeline_delete_up relies on finding an empty f0 then.
    call.f0[0] = call.f1[0] = call.f2[0] = 0;
    if (event->value) {
        line_field(event->value, call.f0, 0, ',', 1);
        line_field(event->value, call.f1, 1, ',', 1);
        line_field(event->value, call.f2, 2, ',', 1);
    }
    command->run(&call);
}
