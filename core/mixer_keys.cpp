// The mixer keys: focus, transitions, blur types, fader maps, sequencers, rotation, outline, slot
// requests, slot restart, copy and swap, and the mixer command line.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/engine.h"
#include "core/mixer_keys.h"
#include "base/files.h"
#include "core/input.h"
#include "base/log.h"
#include "base/options.h"
#include "base/gui_calls.h"
#include "base/midi.h"
#include "core/script.h"
#include "core/timeline.h"
#include "base/util.h"
#include "core/windows.h"
#include "mixer/blur.h"
#include "mixer/mixer.h"
#include "mixer/faders.h"
#include "mixer/transitions.h"
#include "mixer/module.h"
#include "mixer/sources.h"
#include "platform/plat.h"

// This state outlives a single key press: whether Enter may open the command line, and whether a
// Right Ctrl + Right waits for its second press.
MixerKeys mixer_keys;

// Virtual keys the mixer reads; letters and digits are their own characters.
constexpr uint8_t KEY_TAB = 0x09, KEY_PAUSE = 0x13, KEY_END = 0x23, KEY_HOME = 0x24;
constexpr uint8_t KEY_LEFT = 0x25, KEY_UP = 0x26, KEY_RIGHT = 0x27, KEY_DOWN = 0x28;
// F1 to F10 are consecutive codes, 0x70 to 0x79, and preset_keys depends on that when it subtracts
// KEY_F1 to get an index from 0 to 9.
constexpr uint8_t KEY_INSERT = 0x2D, KEY_DELETE = 0x2E, KEY_F1 = 0x70, KEY_F10 = 0x79;

void mixer_keys_clear() { memset(&mixer_keys, 0, sizeof mixer_keys); }

// Focus 5, 6 and 7 stand for fader 1, 2 and 3. Focus 0 to 3 are single slots, and preset_keys
// treats 4 as slots 0 and 1 together.
static int mix_zone() { return input_focus >= 5 && input_focus <= 7; }

// ---------------------------------------------------------------------------------------------
// Command line

void mixer_cmdline_char(int c) {
    size_t n = strlen(engine.cmdline_text);
    if (c == 8) {
        // Backspace on an empty line does nothing.
        if (n > 0) engine.cmdline_text[n - 1] = 0;
        return;
    }
    // Carriage return is not text: cmdline_key deals with Enter. A 0 would end the string early,
    // and values above 255 do not fit a character.
    if (c == 13 || c <= 0 || c > 255) return;
    // With 63 characters stored, the next goes to index 63 and the zero to index 64, so the buffer
    // needs MIXER_CMDLINE_MAX + 1 bytes. At 64 further characters are dropped.
    if (n >= MIXER_CMDLINE_MAX) return;
    engine.cmdline_text[n] = (char)c;
    engine.cmdline_text[n + 1] = 0;
}

// 1 while the command line is open: the other keys then belong to it.
static int cmdline_key() {
    // The first Enter opens the line, the second submits it. With the switch off, Enter does
    // neither.
    if (input_state.enter && mixer_keys.cmdline_enabled) {
        if (!engine.cmdline_open) {
            engine.cmdline_open = 1;
            engine.cmdline_text[0] = 0;
            engine.char_callback = mixer_cmdline_char;
        } else {
            // script_add_text moves the time it is given when the text starts with '+', so it
            // works on a copy and the show clock stays as it is. Split is 0, so a ';' inside the
            // text does not separate commands.
            int t = show_time;
            script_add_text(&t, engine.cmdline_text, 0);
            engine.cmdline_open = 0;
            engine.cmdline_text[0] = 0;
            engine.char_callback = nullptr;
        }
    }
    // The opening Enter returns 1 and goes no further. The submitting Enter returns 0, because the
    // line is closed by then, and runs on through the other handlers.
    return engine.cmdline_open;
}

// ---------------------------------------------------------------------------------------------
// Right Ctrl in a mix zone

static void toggle_i32(int32_t* v) { *v = *v ? 0 : 1; }
// Non-zero counts as on and becomes 0. The second version exists because some flags are bytes and
// others 32-bit integers.
static void toggle_u8(uint8_t* v) { *v = *v ? 0 : 1; }

// T, U, Y: one time-distort type on, or off again when it is the one on.
static void time_distort_type_key(int type) { mixer.time_distort_type = mixer.time_distort_type == type ? 0 : type; }

static void browse_states(int step) {
    const char* folder = option_present(OPT_BROWSE_STATES_DIR) ? option_text(OPT_BROWSE_STATES_DIR) : "";
    // A missing or empty folder option turns browsing off.
    if (!folder[0]) return;
    std::string pattern = std::string(folder) + "\\*.vps";
    int count = file_count(pattern.c_str());
    if (count <= 0) return;
    // The second modulo brings a negative step back into range: with 5 files, index 0 and step -1
    // give (-1 + 5) % 5 = 4, the last file. The index also stays valid when the folder has shrunk
    // since the last press.
    int index = ((engine.state_browse_index + step) % count + count) % count;
    const char* file = file_nth(pattern.c_str(), index);
    if (!file) return;
    // Stored only once a file name was found, so a failed lookup keeps the old position.
    engine.state_browse_index = index;
    std::string path = std::string(folder) + "\\" + file;
    log_text(path.c_str());
    // not fired: the replay runs the insert, which plays the state file
    timeline_record(show_time, "insert", path.c_str(), 0);
}

static void rctrl_key(int key) {
    switch (key) {
    case '1': displays_recreate(); break;
    case '4':
        toggle_u8(&engine.output_page_flag);
        if (!engine.output_page_flag) gui_full_redraw_request();
        break;
    case 'B': mixer_monoscope_toggle(); break;
    case 'C': toggle_i32(&mixer.key_level_clear); break;
    case 'F': engine.windows_active = 1; break;
    case 'G': toggle_i32(&mixer.gray); break;
    case 'I': toggle_u8(&mixer_keys.cmdline_enabled); break;
    case 'L': mixer_corner_picture_toggle(); break;
    case 'Q': browse_states(-1); break;
    case 'W': browse_states(1); break;
    case 'R':
        // The lines after mixer_reset clear values kept outside the mixer record. With the browse
        // index at 0, the next W takes file 1 and the next Q the last one.
        mixer_reset();
        mixer_keys.cmdline_enabled = 0;
        engine.state_browse_index = 0;
        mixer_monoscope_set(0);
        break;
    case 'S':
        engine.state_snap = 1;
        if (engine.gui_screen) gui_state_button_animate();
        break;
    case 'T': time_distort_type_key(1); break;
    case 'U': time_distort_type_key(3); break;
    case 'Y': time_distort_type_key(2); break;
    case 'Z': toggle_i32(&mixer.output_scanline_blank); break;
    default: break;
    }
}

// ---------------------------------------------------------------------------------------------
// Fader maps, focus, slots

// The first fader map with that key character, -1 when none.
static int fader_map_by_key(int key) {
    int n = fader_map_count();
    for (int i = 0; i < n; i++)
        if (fader_map_key(i) == key) return i;
    return -1;
}

// Shift sets the map of the focused fader, Alt the time-distort map; with both held, one key sets
// both. A key that belongs to no map changes nothing.
static void fader_map_keys(int key) {
    const InputState* in = &input_state;
    if (in->shift) {
        int map = fader_map_by_key(key);
        if (map >= 0) {
            if (input_focus == 5) mixer.fader_map = map;
            if (input_focus == 6) mixer.fader2_map = map;
            if (input_focus == 7) mixer.fader3_map = map;
        }
    }
    if (in->alt) {
        int map = fader_map_by_key(key);
        if (map >= 0) mixer.time_distort_map = map;
    }
    if (in->lctrl && key == '3' && input_focus == 5) toggle_i32(&mixer.fader_map_3rd);
}

// Left Ctrl with an arrow leaves the focus alone, because slot_keys uses that combination to
// restart a slot.
static void focus_keys(int key) {
    const InputState* in = &input_state;
    if (!in->lctrl && !in->rctrl) {
        if (key == KEY_DOWN) input_focus = 0;
        if (key == KEY_UP) input_focus = 1;
        if (key == KEY_LEFT) input_focus = 5;
        if (key == KEY_RIGHT) input_focus = 2;
    } else if (in->rctrl) {
        if (key == KEY_LEFT) input_focus = 6;
        if (key == KEY_RIGHT) {
            int now = plat_ticks_ms();
            // Presses at 1000 and 1150 ms are 150 ms apart, so the first focuses 3 and the second
            // 7. A gap of exactly 200 ms still counts; at 201 the press is a new first one.
            if (mixer_keys.rctrl_right_armed && now - mixer_keys.rctrl_right_time <= MIXER_DOUBLE_PRESS_MS) {
                input_focus = 7;
                // Disarmed, so a third quick press starts over at focus 3.
                mixer_keys.rctrl_right_armed = 0;
            } else {
                input_focus = 3;
                mixer_keys.rctrl_right_armed = 1;
                mixer_keys.rctrl_right_time = now;
            }
        }
    }
}

// UNLOAD and RESET again; the module stays in the slot.
static void slot_restart(int slot) {
    ModuleCall call;
    // Zeroed so the module sees no stray values in the fields that are not set here.
    memset(&call, 0, sizeof call);
    call.event = &input_state;
    source_call(slot, MODULE_MSG_UNLOAD, &call);
    source_reset_slot(slot);
}

static void slot_keys(int key) {
    const InputState* in = &input_state;
    if (in->lctrl) {
        if (key == KEY_DOWN) slot_restart(0);
        if (key == KEY_UP) slot_restart(1);
        if (key == KEY_RIGHT) slot_restart(2);
    }
    if (in->rctrl) {
        // A copy is made only when the slot it reads from holds a module; a negative row means an
        // empty slot.
        if (key == KEY_DOWN && source_slots[1].row >= 0) mixer_copy_src2_to_src1();
        if (key == KEY_UP && source_slots[0].row >= 0) mixer_copy_src1_to_src2();
    }
}

// F1..F10 with a slot focused: the preset becomes the slot's request, taken at once.
static void preset_keys(int key) {
    const InputState* in = &input_state;
    // Focus 4 is let through because it fills two slots below. Ctrl is not refused here: it
    // selects the second bank, cf.
    if (key < KEY_F1 || key > KEY_F10 || input_focus < 0 || input_focus > 4 || in->alt || in->shift) return;
    int n = key - KEY_F1;
    const char* preset = in->ctrl ? mixer_presets.cf[n] : mixer_presets.f[n];
    // Leaves before enter is set, so an unassigned key does not trigger pending requests.
    if (!preset[0]) return;
    if (input_focus == 4) {
        text_copy(source_slots[0].request, preset, sizeof source_slots[0].request);
        text_copy(source_slots[1].request, preset, sizeof source_slots[1].request);
    } else {
        text_copy(source_slots[input_focus].request, preset, sizeof source_slots[input_focus].request);
    }
    // mixer_handle_keys tests enter after the key handlers, so slot_requests picks the preset up
    // in this same pass, along with requests waiting in other slots.
    input_state.enter = 1;
}

// ---------------------------------------------------------------------------------------------
// Transitions, sequencers, fader keys, blur types

static void transition_key(int key) {
    const InputState* in = &input_state;
    // Modifiers are refused because the same characters with Shift, Alt or Right Ctrl have other
    // meanings in a mix zone.
    if (!mix_zone() || in->ctrl || in->lctrl || in->rctrl || in->alt || in->shift) return;
    const FaderTransition* t = fader_transitions;
    while (t->name && t->key != key) t++;
    if (!t->name) return;
    const char* word;
    const char* arg;
    if (input_focus == 5) {
        fader1_select(t->name);
        word = "fader";
        // Points at the live text and is read after the select call, so the recorded argument is
        // the one in force once the transition is chosen.
        arg = mixer.fader_arg;
    } else if (input_focus == 6) {
        fader2_select(t->name);
        word = "fader2";
        arg = mixer.fader2_arg;
    } else {
        fader3_select(t->name);
        word = "fader3";
        arg = mixer.fader3_arg;
    }
    char text[LINE_FIELD_MAX];
    if (arg[0])
        snprintf(text, sizeof text, "%s,%s", t->name, arg);
    else
        text_copy(text, t->name, sizeof text);
    // Fired is 1 because the transition is already selected; browse_states passes 0 since its
    // event still has to run.
    timeline_record(show_time, word, text, 1);
}

static void sequencer_key(int key) {
    const InputState* in = &input_state;
    // Shift and Alt with this key are left to fader_map_keys, which looks it up as a map key.
    if (key != '0' || in->shift || in->alt) return;
    if (input_focus == 5) toggle_i32(&mixer.fader.seq_play);
    if (input_focus == 6) toggle_i32(&mixer.fader2.seq_play);
    if (input_focus == 7) toggle_i32(&mixer.fader3.seq_play);
}

static void fader_keys(int key) {
    const InputState* in = &input_state;
    // End only moves a recording that is under way to state 2; with saveavi at 0 it does nothing.
    if (key == KEY_END && engine.saveavi) engine.saveavi = 2;
    FaderGroup* g = input_focus == 6 ? &mixer.fader2 : &mixer.fader;
    switch (key) {
    case KEY_HOME:
        g->invert = 1;  // the mixer frame inverts the map and clears the request
        // A direction of 0 or below becomes 1, so the key leaves either 1 or -1.
        if (!in->shift) g->rotate_dir = g->rotate_dir > 0 ? -1 : 1;
        break;
    case KEY_INSERT:
        if (in->shift)
            g->rotate_add = g->rotate_add > 0 ? g->rotate_add - 1 : 0;
        else
            toggle_i32(&g->rotate);
        break;
    case KEY_DELETE:
        if (in->shift) {
            // Shift + Delete raises the step and Shift + Insert lowers it, held within 0 to 255
            // rather than wrapping.
            g->rotate_add = g->rotate_add < 255 ? g->rotate_add + 1 : 255;
        } else {
            // The angle is kept both as a float and as a byte, so the two are zeroed together.
            g->rotate_angle = 0.0f;
            g->rotate = 0;
            g->rotate_angle_byte = 0;
            g->rotate_add = 1;
            g->rotate_dir = 1;
        }
        break;
    case KEY_PAUSE:
        // Shift and Alt are tested separately, so holding both toggles the fade and turns its
        // direction in one press.
        if (!in->shift && !in->alt) toggle_i32(&g->outline);
        if (in->shift) toggle_i32(&g->outline_fade);
        if (in->alt) g->outline_fade_dir = -g->outline_fade_dir;
        break;
    default:
        break;
    }
}

static void blur_keys(int key) {
    const InputState* in = &input_state;
    if (!mix_zone()) return;
    if (key == 'M') toggle_i32(&mixer.blur_seq_play);
    if (!in->shift && !in->ctrl && !in->lctrl && !in->rctrl && !in->alt) {
        const BlurType* b = blur_types;
        while (b->blur && b->key != key) b++;
        if (b->blur) {
            text_copy(mixer.blur_name, b->name, MIXER_NAME_MAX);
            // Brings the write index into the ring even when it is negative: -1 becomes 7 and 9
            // becomes 1 with 8 entries.
            int w = ((mixer.blur_seq_write % MIXER_SEQ_LEN) + MIXER_SEQ_LEN) % MIXER_SEQ_LEN;
            text_copy(mixer.blur_seq_names[w], b->name, MIXER_NAME_MAX);
            mixer.blur_seq_write = (w + 1) % MIXER_SEQ_LEN;
            timeline_record(show_time, "blur", b->name, 1);
        }
    }
    if (key == KEY_TAB) mixer_swap_src1_src2();
}

// Every slot with a request gets the loaded module of that exact name; requests are used up.
static void slot_requests() {
    for (int slot = 0; slot < SOURCE_SLOTS; slot++) {
        SourceSlot* s = &source_slots[slot];
        if (!s->request[0]) continue;
        char request[sizeof s->request];
        text_copy(request, s->request, sizeof request);
        // Cleared before the lookup, so a name that matches nothing is dropped too and not tried
        // again at the next Enter. The copy keeps the name for the search and the timeline line.
        s->request[0] = 0;
        int row = -1;
        for (int i = 0; source_modules[i].dispatch; i++)
            if (source_modules[i].state == SOURCE_LOADED && !strcmp(source_modules[i].name, request)) {
                row = i;
                break;
            }
        // An unknown name leaves the slot's present module in place.
        if (row < 0) continue;
        char text[512];
        snprintf(text, sizeof text, "%s,%s", s->key, request);
        timeline_record(show_time, "source", text, 1);
        // The unload call gets only the slot number, so it has to run while the row is still the
        // old module's. The reset then needs the new row.
        source_unload_slot(slot);
        s->row = row;
        source_reset_slot(slot);
    }
}

// The order matters: the command line comes first and can swallow the key, and slot_requests comes
// last because preset_keys may set enter. The mix zone is tested afresh after focus_keys, which
// may just have moved the focus.
void mixer_handle_keys() {
    InputState* in = &input_state;
    int key = in->key_char;
    if (mix_zone() && cmdline_key()) return;
    if (mix_zone() && in->win && key == 'M') midi_in_close_all();
    if (mix_zone() && in->rctrl) rctrl_key(key);
    if (in->lctrl && mix_zone()) faders_zone_input(input_focus == 5 ? 1 : input_focus == 6 ? 2 : 0);
    preset_keys(key);
    if (mix_zone()) fader_map_keys(key);
    focus_keys(key);
    slot_keys(key);
    transition_key(key);
    if (mix_zone()) sequencer_key(key);
    fader_keys(key);
    blur_keys(key);
    if (in->enter) slot_requests();
}
