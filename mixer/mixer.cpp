/*
 * Holds the mixer's state and the ways its numbers change: by name through a value table, by MIDI
 * control, by reset and by small setters. The rows of the value table and of the MIDI table point
 * straight at fields of mixer, so a write through either takes effect for the next reader with no
 * further step. The value table also remembers the last recorded value of each row, which MIDI
 * writes and the reset leave alone. mixer_init sizes its buffers from the render size, which must
 * be set before it runs. The remaining code swaps or copies source slots together with their
 * posteffect state, and draws a test picture with a clock. Actions that belong to the engine go
 * out through function pointers that are tested before each call here.
 */
#include "mixer/mixer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/frame.h"
#include "base/files.h"
#include "mixer/input_state.h"
#include "base/log.h"
#include "base/options.h"
#include "base/gui_calls.h"
#include "base/midi.h"
#include "base/upward.h"
#include "base/util.h"
#include "gfx/picture.h"
#include "gfx/picture_files.h"
#include "mixer/faders.h"
#include "mixer/mixer_frame.h"
#include "mixer/module.h"
#include "mixer/overlays.h"
#include "mixer/scene_fades.h"
#include "mixer/sources.h"

MixerState mixer;
MixerEngineRequests mixer_engine_requests;

// A function pointer turns into a bool at the call, so this one check serves entries of every
// signature.
bool mixer_engine_request_set(bool set) { return upward_entry_set(set, "mixer_engine_requests"); }
MixerPresets mixer_presets;

// ---------------------------------------------------------------------------------------------
// The value table

#define MV(name, field, lo, hi) {name, &mixer.field, -1, lo, hi}

// Each row ties a name to the address of one field and to the range that setters clamp to. The
// extra place beyond MIXER_VALUES holds the row with a null name, where the loops over the table
// stop; new rows go above it, and MIXER_VALUES has to leave room for them.
MixerValue mixer_values[MIXER_VALUES + 1] = {
    MV("cross_fade", cross_fade, 0, 255),
    MV("cross_fade2", cross_fade2, 0, 255),
    MV("cross_fade3", cross_fade3, 0, 255),
    MV("fader_map", fader_map, 0, 255),
    MV("fader_map_3rd", fader_map_3rd, 0, 1),
    MV("fader2_map", fader2_map, 0, 255),
    MV("fader3_map", fader3_map, 0, 255),
    MV("blur", blur, 0, 127),
    MV("contrast", contrast, 0, 127),
    MV("brightness", brightness, 0, 127),
    MV("colorize", colorize, 0, 127),
    MV("colorize_color", colorize_color, 0, 255),
    MV("key_down", key_down, 0, 255),
    MV("key_up", key_up, 0, 255),
    MV("key_color", key_color, 0, 255),
    MV("cross_fade_gen", cross_fade_gen.on, 0, 1),
    MV("cross_fade_gen_rand", cross_fade_gen.rand, 0, 127),
    MV("cross_fade_gen_sin", cross_fade_gen.sin, 0, 127),
    MV("cross_fade_gen_freq", cross_fade_gen.freq, 0, 127),
    MV("cross_fade_gen_hold", cross_fade_gen.hold, 0, 127),
    MV("cross_fade2_gen", cross_fade2_gen.on, 0, 1),
    MV("cross_fade2_gen_rand", cross_fade2_gen.rand, 0, 127),
    MV("cross_fade2_gen_sin", cross_fade2_gen.sin, 0, 127),
    MV("cross_fade2_gen_freq", cross_fade2_gen.freq, 0, 127),
    MV("cross_fade2_gen_hold", cross_fade2_gen.hold, 0, 127),
    MV("cross_fade3_gen", cross_fade3_gen.on, 0, 1),
    MV("cross_fade3_gen_rand", cross_fade3_gen.rand, 0, 127),
    MV("cross_fade3_gen_sin", cross_fade3_gen.sin, 0, 127),
    MV("cross_fade3_gen_freq", cross_fade3_gen.freq, 0, 127),
    MV("cross_fade3_gen_hold", cross_fade3_gen.hold, 0, 127),
    MV("mouse_gen", mouse_gen.on, 0, 1),
    MV("mouse_gen_rand", mouse_gen.rand, 0, 127),
    MV("mouse_gen_sin", mouse_gen.sin, 0, 127),
    MV("mouse_gen_freq", mouse_gen.freq, 0, 127),
    MV("mouse_gen_hold", mouse_gen.hold, 0, 127),
    MV("gen_on", gen.on, 0, 1),
    MV("gen_rand", gen.rand, 0, 127),
    MV("gen_sin", gen.sin, 0, 127),
    MV("gen_freq", gen.freq, 0, 127),
    MV("gen_hold", gen.hold, 0, 127),
    MV("time_distort", time_distort, 0, 255),
    MV("time_distort_map", time_distort_map, 0, 255),
    MV("fader_invert", fader.invert, 0, 1),
    MV("fader_outline", fader.outline, 0, 1),
    MV("fader_outline_fade", fader.outline_fade, 0, 1),
    MV("fader_outline_fade_dir", fader.outline_fade_dir, 0, 1),
    MV("fader_rotate", fader.rotate, 0, 1),
    MV("fader_rotate_add", fader.rotate_add, 0, 127),
    MV("fader_rotate_dir", fader.rotate_dir, -1, 1),
    MV("fader_seq_play", fader.seq_play, 0, 1),
    MV("fader_seq_delay", fader.seq_delay, 0, 127),
    MV("fader2_invert", fader2.invert, 0, 1),
    MV("fader2_outline", fader2.outline, 0, 1),
    MV("fader2_outline_fade", fader2.outline_fade, 0, 1),
    MV("fader2_outline_fade_dir", fader2.outline_fade_dir, -1, 1),
    MV("fader2_rotate", fader2.rotate, 0, 1),
    MV("fader2_rotate_add", fader2.rotate_add, 0, 127),
    MV("fader2_rotate_dir", fader2.rotate_dir, -1, 1),
    MV("fader2_seq_play", fader2.seq_play, 0, 1),
    MV("fader2_seq_delay", fader2.seq_delay, 0, 127),
    MV("fader3_invert", fader3.invert, 0, 1),
    MV("fader3_outline", fader3.outline, 0, 1),
    MV("fader3_outline_fade", fader3.outline_fade, 0, 1),
    MV("fader3_outline_fade_dir", fader3.outline_fade_dir, -1, 1),
    MV("fader3_rotate", fader3.rotate, 0, 1),
    MV("fader3_rotate_add", fader3.rotate_add, 0, 127),
    MV("fader3_rotate_dir", fader3.rotate_dir, -1, 1),
    MV("fader3_seq_play", fader3.seq_play, 0, 1),
    MV("fader3_seq_delay", fader3.seq_delay, 0, 127),
    MV("fader_key_level", fader_key_level, 0, 127),
    MV("fader2_key_level", fader2_key_level, 0, 127),
    MV("fader3_key_level", fader3_key_level, 0, 127),
    MV("blur_seq_play", blur_seq_play, 0, 1),
    MV("fader_outline_r", fader_outline_r, 0, 255),
    MV("fader_outline_g", fader_outline_g, 0, 255),
    MV("fader_outline_b", fader_outline_b, 0, 255),
    MV("fader2_outline_r", fader2_outline_r, 0, 255),
    MV("fader2_outline_g", fader2_outline_g, 0, 255),
    MV("fader2_outline_b", fader2_outline_b, 0, 255),
    MV("fader3_outline_r", fader3_outline_r, 0, 255),
    MV("fader3_outline_g", fader3_outline_g, 0, 255),
    MV("fader3_outline_b", fader3_outline_b, 0, 255),
    MV("time_distort_type", time_distort_type, 0, 3),
    MV("gray", gray, 0, 1),
    MV("key_level_clear", key_level_clear, 0, 1),
    MV("effect_row_start", effect_row_start, 0, 255),
    MV("effect_row_start_add", effect_row_start_add, 0, 255),
    MV("effect_row_start_add_rand", effect_row_start_add_rand, 0, 255),
    MV("effect_row_pos", effect_row_pos, 0, 255),
    MV("effect_row_pos_add", effect_row_pos_add, 0, 255),
    MV("effect_row_pos_add_rand", effect_row_pos_add_rand, 0, 255),
    MV("effect_row_size", effect_row_size, 0, 255),
    MV("effect_row_size_rand", effect_row_size_rand, 0, 255),
    MV("master_levels", master_levels, 0, 255),
    {nullptr, nullptr, 0, 0, 0},
};

#undef MV

MixerValue* mixer_value_find(const char* name) {
    // strcmp must not be given a null pointer, so a missing name is answered here as not found.
    if (!name) return nullptr;
    for (MixerValue* row = mixer_values; row->name; row++)
        if (!strcmp(row->name, name)) return row;
    return nullptr;
}

// Leaves last_recorded alone, unlike mixer_value_store, so a changed value still differs from the
// last recorded one afterwards.
int mixer_value_set(const char* name, int value) {
    MixerValue* row = mixer_value_find(name);
    if (!row) return -1;
    *row->value = clamp_int(value, row->min, row->max);
    return 0;
}

void mixer_value_store(MixerValue* row, int value) {
    // The limited number goes into both fields. Storing 300 in cross_fade gives 255 twice; keeping
    // 300 as last recorded would make the row look changed at once.
    const int v = clamp_int(value, row->min, row->max);
    *row->value = v;
    row->last_recorded = v;
}

// For code that has already written the field itself: it changes only the remembered number, never
// the value. The row must not be null.
void mixer_value_recorded(MixerValue* row) { row->last_recorded = *row->value; }

void mixer_values_recorded() {
    for (MixerValue* row = mixer_values; row->name; row++) row->last_recorded = *row->value;
}

// ---------------------------------------------------------------------------------------------
// Start-up and reset

void mixer_init() {
    log_line("> mixer < init");
    // a second start-up (tests) must not leak the first one's buffers
    picture_free(&mixer.motionblur_mask);
    free_mem(&mixer.blur_prev_frame);
    // Entry 0 is the start of the single block that holds the whole history; the other entries
    // point into it and must not be freed on their own.
    free_mem(&mixer.time_distort_history[0]);
    free_mem(&mixer.time_distort_map_bytes);

    mixer.view_mode = 0;
    mixer.monoscope_on = 0;
    mixer.logo_show = 0;
    mixer.corner_picture_on = 0;
    mixer.master_with_fx = 0;
    mixer.output_shift_x = 0;
    mixer.output_shift_y = 0;
    picture_free(&mixer.output_shader);

    load_picture("vellantrope\\motionblur\\mask.tga", &mixer.motionblur_mask);
    // The casts come before the product, so the multiplication is done in size_t and not in int.
    size_t pixels = (size_t)render_width * (size_t)render_height;
    // the blur buffer trades places with main_screen, so it is as large as every engine frame
    alloc_mem(&mixer.blur_prev_frame, (size_t)render_width * (size_t)(render_height + 1) * 4);
    uint32_t* history = nullptr;
    // One block for all history frames at 4 bytes a pixel; at 640 x 480 each frame takes 1228800
    // bytes.
    const size_t history_bytes = TIME_DISTORT_HISTORY * pixels * 4;
    alloc_mem(&history, history_bytes);
    // its pages are touched now: the first frame of a time distortion fills all of them, and
    // faulting 17 frames' pages in there stalls that frame for tens of milliseconds
    mem_commit(history, history_bytes);
    // The step counts pixels, not bytes, because history points to 32-bit values: at 640 x 480
    // frame 2 starts at element 614400. If the allocation gave nothing, every entry becomes null
    // instead of an offset from null.
    for (int i = 0; i < TIME_DISTORT_HISTORY; i++) mixer.time_distort_history[i] = history ? history + i * pixels : nullptr;
    // One byte for each pixel, unlike the frame buffers with four.
    alloc_mem(&mixer.time_distort_map_bytes, pixels);
    // Covers any sum of two bytes, which is at most 510, and limits it to 255: entry 200 holds
    // 200, entry 300 holds 255.
    for (int k = 0; k < 512; k++) mixer.clamp_table[k] = (uint8_t)(k < 255 ? k : 255);
    // Covers any sum of three bytes: the largest, 765, gives 255, so each entry fits a byte.
    for (int k = 0; k < 768; k++) mixer.div3_table[k] = (uint8_t)(k / 3);

    // Cleared first, so a second start-up does not keep a preset whose option is gone.
    memset(&mixer_presets, 0, sizeof mixer_presets);
    // Options count from 1 and the arrays from 0, so option number 10 fills entry 9.
    for (int n = 1; n <= MIXER_PRESETS; n++) {
        char number[8];
        snprintf(number, sizeof number, "%d", n);
        if (option_present(OPT_PRESET_F, number))
            text_copy(mixer_presets.f[n - 1], option_text(OPT_PRESET_F, number), MIXER_PRESET_MAX);
        if (option_present(OPT_PRESET_CF, number))
            text_copy(mixer_presets.cf[n - 1], option_text(OPT_PRESET_CF, number), MIXER_PRESET_MAX);
    }
    scenefade_setup();
    overlayfx_alloc_buffers();
}

// Writes only the settings that start at something other than zero, so it relies on the value
// block having been cleared just before.
static void group_reset(FaderGroup* g, int sequence_of_cross) {
    g->rotate_add = 10;
    g->rotate_dir = 1;
    g->outline_fade_dir = 1;
    if (sequence_of_cross)
        for (int i = 0; i < MIXER_SEQ_LEN; i++) text_copy(g->seq_names[i], "cross", MIXER_NAME_MAX);
}

// Limits a blanked band to between one row and half the frame: 1..240 at a render height of 480.
// The lower bound on most keeps the range valid even for a frame one row high, where half would be
// 0.
static int blank_height(OptionName option) {
    int most = render_height / 2 > 1 ? render_height / 2 : 1;
    return clamp_int(option_int(option), 1, most);
}

void mixer_reset() {
    // Clears a byte range inside mixer, so it has to come before all the assignments below. A
    // field that owns memory must not be placed inside this range, as its pointer would be lost
    // without being freed. The table's last_recorded numbers lie outside mixer and keep their old
    // values; mixer_values_recorded brings them level.
    memset(reinterpret_cast<uint8_t*>(&mixer) + MIXER_VALUE_BLOCK_BEGIN, 0, MIXER_VALUE_BLOCK_SIZE);
    // The middle of the 0..127 range, so the control can move both ways from here.
    mixer.brightness = 64;
    mixer.cross_fade = 0;
    mixer.cross_fade2 = 0;
    group_reset(&mixer.fader, 1);
    group_reset(&mixer.fader2, 1);  // fader 3 keeps its zeroes and an empty sequence
    mixer.cross_fade_gen.on = 1;
    mixer.cross_fade2_gen.on = 1;
    text_copy(mixer.fader_name, "cross", MIXER_NAME_MAX);
    text_copy(mixer.fader2_name, "cross", MIXER_NAME_MAX);
    text_copy(mixer.fader3_name, "cross", MIXER_NAME_MAX);
    text_copy(mixer.blur_name, "motion", MIXER_NAME_MAX);
    for (int i = 0; i < MIXER_SEQ_LEN; i++) text_copy(mixer.blur_seq_names[i], "motion", MIXER_NAME_MAX);
    // Only the presence of the option counts, not its text. The two heights below are set even
    // when the blanking is off.
    mixer.output_scanline_blank = option_present(OPT_OUTPUT_SCANLINE_BLANK) ? 1 : 0;
    mixer.output_scanline_blank_top = blank_height(OPT_OUTPUT_SCANLINE_BLANK_TOP_HEI);
    mixer.output_scanline_blank_bottom = blank_height(OPT_OUTPUT_SCANLINE_BLANK_BOTTOM_HEI);
    mixer.master_levels = 255;
}

// ---------------------------------------------------------------------------------------------
// MIDI

enum MixerMidiKind : uint8_t {
    MIDI_SCALE255,   // 127 gives 255, else twice the value
    MIDI_PLAIN,      // 0..127 as it comes
    MIDI_MAP_INDEX,  // linearly onto the fader maps that loaded
    MIDI_TOGGLE,
    MIDI_NEGATE,
    MIDI_MONOSCOPE,  // toggles the engine's monoscope flag
    MIDI_SNAP_SCREEN,
    MIDI_SNAP_STATE,
    MIDI_SAVE_AVI,
    MIDI_ROW,        // the value, or with Ctrl held the value into the second field
    MIDI_VOLUME,
};

// One MIDI name and what it acts on. The kind decides which pointers are used: the kinds that call
// a function leave both null, MIDI_ROW needs both, and the others need value.
struct MixerMidiControl {
    const char* name;
    uint8_t kind;
    int32_t* value;
    int32_t* value_ctrl;  // MIDI_ROW with Ctrl held
};

// Names the mapper does not know (the fader 3 ones) simply never change.
static const MixerMidiControl mixer_midi_controls[] = {
    {"midi_mixer_xfade", MIDI_SCALE255, &mixer.cross_fade, nullptr},
    {"midi_mixer_xfade2", MIDI_SCALE255, &mixer.cross_fade2, nullptr},
    {"midi_mixer_xfade3", MIDI_SCALE255, &mixer.cross_fade3, nullptr},
    {"midi_mixer_colorize_color", MIDI_SCALE255, &mixer.colorize_color, nullptr},
    {"midi_mixer_key_down", MIDI_SCALE255, &mixer.key_down, nullptr},
    {"midi_mixer_key_up", MIDI_SCALE255, &mixer.key_up, nullptr},
    {"midi_mixer_key_color", MIDI_SCALE255, &mixer.key_color, nullptr},
    {"midi_mixer_fader_outline_r", MIDI_SCALE255, &mixer.fader_outline_r, nullptr},
    {"midi_mixer_fader_outline_g", MIDI_SCALE255, &mixer.fader_outline_g, nullptr},
    {"midi_mixer_fader_outline_b", MIDI_SCALE255, &mixer.fader_outline_b, nullptr},
    {"midi_mixer_fader2_outline_r", MIDI_SCALE255, &mixer.fader2_outline_r, nullptr},
    {"midi_mixer_fader2_outline_g", MIDI_SCALE255, &mixer.fader2_outline_g, nullptr},
    {"midi_mixer_fader2_outline_b", MIDI_SCALE255, &mixer.fader2_outline_b, nullptr},
    {"midi_mixer_fader3_outline_r", MIDI_SCALE255, &mixer.fader3_outline_r, nullptr},
    {"midi_mixer_fader3_outline_g", MIDI_SCALE255, &mixer.fader3_outline_g, nullptr},
    {"midi_mixer_fader3_outline_b", MIDI_SCALE255, &mixer.fader3_outline_b, nullptr},

    {"midi_mixer_blur", MIDI_PLAIN, &mixer.blur, nullptr},
    {"midi_mixer_tdistort", MIDI_PLAIN, &mixer.time_distort, nullptr},
    {"midi_mixer_contrast", MIDI_PLAIN, &mixer.contrast, nullptr},
    {"midi_mixer_brightness", MIDI_PLAIN, &mixer.brightness, nullptr},
    {"midi_mixer_colorize", MIDI_PLAIN, &mixer.colorize, nullptr},
    {"midi_mixer_fader_key_level", MIDI_PLAIN, &mixer.fader_key_level, nullptr},
    {"midi_mixer_fader2_key_level", MIDI_PLAIN, &mixer.fader2_key_level, nullptr},
    {"midi_mixer_fader3_key_level", MIDI_PLAIN, &mixer.fader3_key_level, nullptr},
    {"midi_mixer_fader_rotate_add", MIDI_PLAIN, &mixer.fader.rotate_add, nullptr},
    {"midi_mixer_fader2_rotate_add", MIDI_PLAIN, &mixer.fader2.rotate_add, nullptr},
    {"midi_mixer_fader3_rotate_add", MIDI_PLAIN, &mixer.fader3.rotate_add, nullptr},
    {"midi_mixer_fader_seq_delay", MIDI_PLAIN, &mixer.fader.seq_delay, nullptr},
    {"midi_mixer_fader2_seq_delay", MIDI_PLAIN, &mixer.fader2.seq_delay, nullptr},
    {"midi_mixer_fader3_seq_delay", MIDI_PLAIN, &mixer.fader3.seq_delay, nullptr},
    {"midi_mixer_fader_gen_rnd", MIDI_PLAIN, &mixer.cross_fade_gen.rand, nullptr},
    {"midi_mixer_fader_gen_sin", MIDI_PLAIN, &mixer.cross_fade_gen.sin, nullptr},
    {"midi_mixer_fader_gen_frq", MIDI_PLAIN, &mixer.cross_fade_gen.freq, nullptr},
    {"midi_mixer_fader_gen_dly", MIDI_PLAIN, &mixer.cross_fade_gen.hold, nullptr},
    {"midi_mixer_fader2_gen_rnd", MIDI_PLAIN, &mixer.cross_fade2_gen.rand, nullptr},
    {"midi_mixer_fader2_gen_sin", MIDI_PLAIN, &mixer.cross_fade2_gen.sin, nullptr},
    {"midi_mixer_fader2_gen_frq", MIDI_PLAIN, &mixer.cross_fade2_gen.freq, nullptr},
    {"midi_mixer_fader2_gen_dly", MIDI_PLAIN, &mixer.cross_fade2_gen.hold, nullptr},
    {"midi_mixer_fader3_gen_rnd", MIDI_PLAIN, &mixer.cross_fade3_gen.rand, nullptr},
    {"midi_mixer_fader3_gen_sin", MIDI_PLAIN, &mixer.cross_fade3_gen.sin, nullptr},
    {"midi_mixer_fader3_gen_frq", MIDI_PLAIN, &mixer.cross_fade3_gen.freq, nullptr},
    {"midi_mixer_fader3_gen_dly", MIDI_PLAIN, &mixer.cross_fade3_gen.hold, nullptr},
    {"midi_mixer_mouse_gen_rnd", MIDI_PLAIN, &mixer.mouse_gen.rand, nullptr},
    {"midi_mixer_mouse_gen_sin", MIDI_PLAIN, &mixer.mouse_gen.sin, nullptr},
    {"midi_mixer_mouse_gen_frq", MIDI_PLAIN, &mixer.mouse_gen.freq, nullptr},
    {"midi_mixer_mouse_gen_dly", MIDI_PLAIN, &mixer.mouse_gen.hold, nullptr},

    {"midi_mixer_tdistort_map", MIDI_MAP_INDEX, &mixer.time_distort_map, nullptr},
    {"midi_mixer_fader_fmap", MIDI_MAP_INDEX, &mixer.fader_map, nullptr},
    {"midi_mixer_fader2_fmap", MIDI_MAP_INDEX, &mixer.fader2_map, nullptr},
    {"midi_mixer_fader3_fmap", MIDI_MAP_INDEX, &mixer.fader3_map, nullptr},

    {"midi_mixer_fader_fmap_3rd", MIDI_TOGGLE, &mixer.fader_map_3rd, nullptr},
    {"midi_mixer_fader_outline", MIDI_TOGGLE, &mixer.fader.outline, nullptr},
    {"midi_mixer_fader2_outline", MIDI_TOGGLE, &mixer.fader2.outline, nullptr},
    {"midi_mixer_fader3_outline", MIDI_TOGGLE, &mixer.fader3.outline, nullptr},
    {"midi_mixer_fader_rotate", MIDI_TOGGLE, &mixer.fader.rotate, nullptr},
    {"midi_mixer_fader2_rotate", MIDI_TOGGLE, &mixer.fader2.rotate, nullptr},
    {"midi_mixer_fader3_rotate", MIDI_TOGGLE, &mixer.fader3.rotate, nullptr},
    {"midi_mixer_fader_seq", MIDI_TOGGLE, &mixer.fader.seq_play, nullptr},
    {"midi_mixer_fader2_seq", MIDI_TOGGLE, &mixer.fader2.seq_play, nullptr},
    {"midi_mixer_fader3_seq", MIDI_TOGGLE, &mixer.fader3.seq_play, nullptr},
    {"midi_monoscope", MIDI_MONOSCOPE, nullptr, nullptr},

    {"midi_mixer_fader_rotate_dir", MIDI_NEGATE, &mixer.fader.rotate_dir, nullptr},
    {"midi_mixer_fader2_rotate_dir", MIDI_NEGATE, &mixer.fader2.rotate_dir, nullptr},
    {"midi_mixer_fader3_rotate_dir", MIDI_NEGATE, &mixer.fader3.rotate_dir, nullptr},

    {"midi_snap_screen", MIDI_SNAP_SCREEN, nullptr, nullptr},
    {"midi_snap_state", MIDI_SNAP_STATE, nullptr, nullptr},
    {"midi_save_avi", MIDI_SAVE_AVI, nullptr, nullptr},

    {"midi_mixer_row_start", MIDI_ROW, &mixer.effect_row_start_add, &mixer.effect_row_start_add_rand},
    {"midi_mixer_row_pos", MIDI_ROW, &mixer.effect_row_pos_add, &mixer.effect_row_pos_add_rand},
    {"midi_mixer_row_size", MIDI_ROW, &mixer.effect_row_size, &mixer.effect_row_size_rand},

    {"midi_mixer_master_volume", MIDI_VOLUME, nullptr, nullptr},
    {nullptr, 0, nullptr, nullptr},
};

// Turns one controller value into a change of the mix, for both mixer_midi_map and
// mixer_midi_control. It writes the field directly and not through mixer_values, so the row's
// last_recorded does not follow. Each kind must therefore keep its result within the row's range
// by itself.
static void midi_control_apply(const MixerMidiControl* c, int value) {
    value = clamp_int(value, 0, 127);
    switch (c->kind) {
    // Doubling alone would end at 254, so the top position is handled apart: 126 gives 252 and 127
    // gives 255.
    case MIDI_SCALE255:
        *c->value = value == 127 ? 255 : value * 2;
        break;
    case MIDI_PLAIN:
        *c->value = value;
        break;
    // The product is formed before the division, since value / 127 alone would be 0 for everything
    // below 127. With ten maps the last index is 9: value 64 gives 576 / 127 = 4, and 127 gives 9.
    case MIDI_MAP_INDEX: {
        // with no map loaded the index stays 0, never -1
        int last = fader_map_count() - 1;
        *c->value = last > 0 ? last * value / 127 : 0;
        break;
    }
    // The value is not looked at, so 0 flips the switch just as 127 does.
    case MIDI_TOGGLE:
        *c->value = *c->value ? 0 : 1;
        break;
    // Turns 1 into -1 and back, whatever value came in; a direction of 0 stays 0.
    case MIDI_NEGATE:
        *c->value = -*c->value;
        break;
    case MIDI_MONOSCOPE:
        mixer_monoscope_toggle();
        break;
    case MIDI_SNAP_SCREEN:
        // The test also reports an entry that was not filled in, and the call is then skipped, so
        // the null pointer is not followed.
        if (mixer_engine_request_set(mixer_engine_requests.snap_screen)) mixer_engine_requests.snap_screen();
        break;
    case MIDI_SNAP_STATE:
        if (mixer_engine_request_set(mixer_engine_requests.snap_state)) mixer_engine_requests.snap_state();
        break;
    case MIDI_SAVE_AVI:
        if (mixer_engine_request_set(mixer_engine_requests.save_frames)) mixer_engine_requests.save_frames();
        break;
    // Ctrl is read at the moment the value is applied. Only the chosen field changes; the other
    // keeps what it had.
    case MIDI_ROW:
        *(input_state.ctrl ? c->value_ctrl : c->value) = value;
        break;
    case MIDI_VOLUME:
        // Scales 0..127 to percent in whole numbers: 64 gives 50 and 127 gives 100.
        if (mixer_engine_request_set(mixer_engine_requests.music_volume)) mixer_engine_requests.music_volume(value * 100 / 127);
        break;
    }
}

void mixer_midi_map() {
    for (const MixerMidiControl* c = mixer_midi_controls; c->name; c++) {
        // A negative answer means there is nothing to apply, and the control keeps its value. 0 is
        // a real position and has to pass the test.
        int value = midi_value(c->name);
        if (value >= 0) midi_control_apply(c, value);
    }
}

// Looks the name up in the same table as the MIDI reading and applies it in the same way, so
// values outside 0..127 are limited there. The result tells only that the name is known: it is 1
// even when the engine request behind it is not filled in.
int mixer_midi_control(const char* name, int value) {
    if (!name) return 0;
    for (const MixerMidiControl* c = mixer_midi_controls; c->name; c++) {
        if (strcmp(c->name, name)) continue;
        midi_control_apply(c, value);
        return 1;
    }
    return 0;
}

void mixer_read_output_options() {
    // Without the option the shader picture is not touched at all.
    if (option_present(OPT_OUTPUT_SHADER)) {
        Picture* shader = &mixer.output_shader;
        load_picture(option_text(OPT_OUTPUT_SHADER), shader);
        // The picture is taken only when it matches the render size exactly and has 32-bit pixels;
        // it is not scaled or converted.
        if (shader->width != render_width || shader->height != render_height || shader->kind != PICTURE_KIND_BGRA32) {
            log_line("! output_shader in wrong format, needed in render resolution!");
            // Only the pixels are released. Width, height and kind keep what the loading left
            // there, so they do not tell whether a shader is in use.
            free_mem(&shader->pixels);
        }
    }
    // The largest shift is one less than the frame size, 639 for a width of 640, so a shift always
    // stays inside the frame. The render size must be known by now.
    mixer.output_shift_x = option_int_clamped(OPT_OUTPUT_SHIFT_X, 0, render_width - 1);
    mixer.output_shift_y = option_int_clamped(OPT_OUTPUT_SHIFT_Y, 0, render_height - 1);
}

void mixer_set_master_with_fx(int on) { mixer.master_with_fx = on ? 1 : 0; }
// Stored in one byte, so only modes 0..255 keep their number.
void mixer_set_view_mode(int mode) { mixer.view_mode = (uint8_t)mode; }
void mixer_monoscope_set(int on) { mixer.monoscope_on = on ? 1 : 0; }
void mixer_monoscope_toggle() { mixer.monoscope_on = mixer.monoscope_on ? 0 : 1; }
void mixer_logo_toggle() { mixer.logo_show = mixer.logo_show ? 0 : 1; }

// Both numbers index a 4 x 4 table, so a pair outside 0..3 is ignored and nothing is written.
void mixer_slot_use_set(int user, int used) {
    if (user >= 0 && user < 4 && used >= 0 && used < 4) mixer.slot_uses[user][used] = 1;
}

void mixer_slot_uses_clear(int user) {
    // Clears one user's row and leaves the marks of the other three as they are.
    if (user >= 0 && user < 4) memset(mixer.slot_uses[user], 0, sizeof mixer.slot_uses[user]);
}
void mixer_corner_picture_toggle() { mixer.corner_picture_on = mixer.corner_picture_on ? 0 : 1; }

// ---------------------------------------------------------------------------------------------
// Slot swap and copy

void mixer_swap_src1_src2() {
    ModuleCall call;
    memset(&call, 0, sizeof call);
    call.event = &input_state;
    // Sent before anything moves, so the handler still finds both slots in their old places.
    source_call(0, MODULE_MSG_SWAP, &call);
    // The whole slot record changes place, so each module's row, tick units and params pointer
    // stay together and no parameter bytes are copied.
    SourceSlot t = source_slots[0];
    source_slots[0] = source_slots[1];
    source_slots[1] = t;
    // The record was handed to a handler that may have written to it, so it is set up afresh for
    // the second message.
    memset(&call, 0, sizeof call);
    call.event = &input_state;
    posteffect_call(0, MODULE_MSG_SWAP, &call);
    gui_refresh_request();
    // Exchanged only after the posteffect message, which therefore arrives with the states still
    // in their old order. Only the pointers trade places.
    swap_ptr(&posteffect_instance_states[0], &posteffect_instance_states[1]);
}

// The render source counts its slots on RESET and UNLOAD; a copy brings no RESET, so the count is
// taken anew from the slots (it could otherwise run below 0 and wrap).
static void render_source_recount() {
    // Finds the render module by name, as its place in the module table is not fixed here. The
    // walk ends at the entry without a dispatch function.
    int row = -1;
    for (int i = 0; source_modules[i].dispatch; i++)
        if (!strcmp(source_modules[i].name, "render")) row = i;
    // With no such module in the table there is nothing to count, and the ring count is left
    // alone.
    if (row < 0) return;
    int n = 0;
    for (int i = 0; i < SOURCE_SLOTS; i++)
        if (source_slots[i].row == row) n++;
    // Sets the total instead of adding to it, so repeated calls do no harm: if slots 0 and 1 both
    // hold the module after a copy and no other slot does, the count is 2.
    render_ring_count_set(n);
}

// Makes slot b a second copy of slot a: module row, tick units, parameters and posteffect state.
// The order matters: unload the target, take over the row, copy the bytes, send the message,
// recount.
static void slot_copy(int a, int b) {
    SourceSlot* from = &source_slots[a];
    SourceSlot* to = &source_slots[b];
    // An empty or invalid source slot ends the copy before the target is unloaded, so the target
    // keeps its module. The check also guards the index into source_modules below.
    if (from->row < 0 || from->row >= SOURCE_ROWS) return;
    // Done while the target's row still names its old module; after the next assignment the slot
    // no longer tells which module to unload.
    source_unload_slot(b);
    to->row = from->row;
    // the copy gets no RESET, so it keeps the answer the module gave the first slot
    to->tick_units = from->tick_units;
    int size = source_modules[from->row].params_size;
    // The copy is capped at params_size_max whatever the module declares: with a cap of 400, a
    // module that declares 500 gets 400 bytes copied.
    if (size > sources.params_size_max) size = sources.params_size_max;
    // If either parameter block is missing the bytes are skipped, but the target has still changed
    // to the new module.
    if (size > 0 && from->params && to->params) memcpy(to->params, from->params, (size_t)size);
    // A plain byte copy, so a pointer kept inside the state would afterwards be shared by both
    // slots.
    if (sources.posteffect_state_size > 0 && posteffect_instance_states[a] && posteffect_instance_states[b])
        memcpy(posteffect_instance_states[b], posteffect_instance_states[a], (size_t)sources.posteffect_state_size);
    ModuleCall call;
    memset(&call, 0, sizeof call);
    call.event = &input_state;
    // Goes to the slot copied from, not to the new one, and only once the target holds its row and
    // bytes.
    source_call(a, MODULE_MSG_COPIED, &call);
    gui_refresh_request();
    // Has to come last, because it counts the rows as they stand after the copy.
    render_source_recount();
}

// Source 1 is slot 0 and source 2 is slot 1; the first argument is the slot copied from.
void mixer_copy_src2_to_src1() { slot_copy(1, 0); }
void mixer_copy_src1_to_src2() { slot_copy(0, 1); }

// ---------------------------------------------------------------------------------------------
// Fader input

// Each fader's input hands its transition that fader's own key level (FaderCall), so the
// key-level keys of fader 2 and 3 never change fader 1's.
void faders_zone_input(int zone) {
    switch (zone) {
    case 0: fader3_input(); break;
    case 1: fader1_input(); break;
    case 2: fader2_input(); break;
    default: break;
    }
}

// ---------------------------------------------------------------------------------------------
// Monoscope

// The test picture is laid out for a 640 x 480 frame; at other sizes it is clipped to the frame.
void mixer_draw_monoscope(uint32_t* frame) {
    const Picture* mono = &mixer.monoscope;
    const Picture* digits = &mixer.monoscope_digits;
    // nothing loads the two pictures: without both there is nothing to draw
    if (!mono->pixels || mono->kind != PICTURE_KIND_BGRA32 || !digits->pixels || digits->kind != PICTURE_KIND_GRAY8)
        return;
    // The caller's frame must hold render_width x render_height pixels, as all the clipping below
    // goes by that size.
    if (!frame) frame = main_screen;
    if (!frame) return;
    int w = render_width, h = render_height;

    // The copied area is the smallest of the picture, 640 x 480 and the frame. A 640 x 480 picture
    // on a 320 x 240 frame gives its top left quarter; on a larger frame it fills only the top
    // left 640 x 480.
    int cw = mono->width < 640 ? mono->width : 640;
    int ch = mono->height < 480 ? mono->height : 480;
    if (cw > w) cw = w;
    if (ch > h) ch = h;
    const uint32_t* src = static_cast<const uint32_t*>(mono->pixels);
    // Copied row by row because picture and frame can differ in width: the source steps by the
    // picture's width, the target by the frame's.
    for (int y = 0; y < ch; y++) memcpy(frame + (size_t)y * w, src + (size_t)y * mono->width, (size_t)cw * 4);

    // Noise for the top right corner of the 640-wide layout, columns 480..639 and rows 0..119. A
    // frame 480 pixels wide or narrower gets none.
    for (int y = 0; y < 120 && y < h; y++)
        for (int x = 480; x < 640 && x < w; x++) {
            // One random byte goes into all three colour bytes, which makes a grey; the top byte
            // stays 0.
            uint32_t g = (uint32_t)(util_rand() & 255);
            frame[(size_t)y * w + x] = g | g << 8 | g << 16;
        }

    char stamp[16];
    date_time_stamp(stamp);  // DDMMYY-HHMMSS
    // At most five glyphs: two hour digits, the colon and two minute digits. In the stamp the
    // hours are at 7 and 8, the minutes at 9 and 10, and the last digit of the seconds at 12.
    int glyphs[5], count = 0;
    glyphs[count++] = stamp[7] - '0';
    glyphs[count++] = stamp[8] - '0';
    if ((stamp[12] - '0') & 1) glyphs[count++] = 10;  // the colon, every other second
    glyphs[count++] = stamp[9] - '0';
    glyphs[count++] = stamp[10] - '0';

    // The strip has one byte a pixel and its glyphs stand below one another, 50 rows apart, of
    // which 40 are drawn. The clock lies inside the noise block, so it has to be drawn after it.
    const uint8_t* strip = static_cast<const uint8_t*>(digits->pixels);
    // Glyphs are up to 24 columns wide but placed 20 apart, so neighbours overlap by 4 columns;
    // the key byte lets the earlier glyph show through there.
    int gw = digits->width < 24 ? digits->width : 24;
    for (int k = 0; k < count; k++) {
        int g = glyphs[k];
        // Skips anything that is not a digit or the colon, so the row offset into the strip cannot
        // become negative.
        if (g < 0 || g > 10) continue;
        int top = g * 50;  // the colon sits at row 500
        // Glyph number 1 with digit 2 reads the strip from row 100 and is drawn from column 530.
        int x0 = 510 + 20 * k, y0 = 40;
        // Stops at the end of the strip as well as at the bottom of the frame, so a strip that is
        // too short gives a cut glyph and no read past its pixels.
        for (int y = 0; y < 40 && top + y < digits->height && y0 + y < h; y++) {
            const uint8_t* row = strip + (size_t)(top + y) * digits->width;
            for (int x = 0; x < gw && x0 + x < w; x++) {
                uint32_t v = row[x];
                if (v == 127) continue;  // the strip's key byte
                frame[(size_t)(y0 + y) * w + x0 + x] = v | v << 8 | v << 16;
            }
        }
    }
}
