/*
 * Checks the mixer's state and the ways to change it: the table of named values, script commands,
 * reset and start-up, MIDI controls, the monoscope picture, and swapping or copying source slots.
 * The tests work on the global mixer and compare its fields directly. A base fixture clears the
 * engine, the options, the input and the timeline; two derived ones add a frame with test
 * pictures, and recording modules with posteffect states. The mix itself is not reset by the base
 * fixture, so a test that needs its defaults calls mixer_reset first.
 */
#include "mixer/mixer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/input.h"
#include "base/log.h"
#include "base/options.h"
#include "core/script.h"
#include "core/timeline.h"
#include "base/util.h"
#include "gfx/picture.h"
#include "mixer/faders.h"
#include "mixer/mixer_frame.h"
#include "mixer/sources.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_module.h"
#include "tests/support/temp_dir.h"

namespace {

// Saves the frame size and clears the globals around each test. Mix values set by an earlier test
// in the process remain, since nothing here resets them.
class MixerTest : public ::testing::Test {
protected:
    int saved_w = 0, saved_h = 0;
    void SetUp() override {
        saved_w = render_width;
        saved_h = render_height;
        option_clear();
        memset(&engine, 0, sizeof engine);
        memset(&input_state, 0, sizeof input_state);
        timeline_clear();
        show_time = 0;
    }
    void TearDown() override {
        option_clear();
        render_width = saved_w;
        render_height = saved_h;
        timeline_clear();
        memset(&engine, 0, sizeof engine);
    }
};

// Expected contents of one value table row. The field is a pointer into the live mixer, so a row
// can be checked for the address it refers to, not just for a value that happens to match.
struct Row {
    const char* name;
    const int32_t* field;
    int min, max;
};

// The table as the mix is addressed by name: every row, its field and its range, in order.
const Row want_rows[] = {
    {"cross_fade", &mixer.cross_fade, 0, 255},
    {"cross_fade2", &mixer.cross_fade2, 0, 255},
    {"cross_fade3", &mixer.cross_fade3, 0, 255},
    {"fader_map", &mixer.fader_map, 0, 255},
    {"fader_map_3rd", &mixer.fader_map_3rd, 0, 1},
    {"fader2_map", &mixer.fader2_map, 0, 255},
    {"fader3_map", &mixer.fader3_map, 0, 255},
    {"blur", &mixer.blur, 0, 127},
    {"contrast", &mixer.contrast, 0, 127},
    {"brightness", &mixer.brightness, 0, 127},
    {"colorize", &mixer.colorize, 0, 127},
    {"colorize_color", &mixer.colorize_color, 0, 255},
    {"key_down", &mixer.key_down, 0, 255},
    {"key_up", &mixer.key_up, 0, 255},
    {"key_color", &mixer.key_color, 0, 255},
    {"cross_fade_gen", &mixer.cross_fade_gen.on, 0, 1},
    {"cross_fade_gen_rand", &mixer.cross_fade_gen.rand, 0, 127},
    {"cross_fade_gen_sin", &mixer.cross_fade_gen.sin, 0, 127},
    {"cross_fade_gen_freq", &mixer.cross_fade_gen.freq, 0, 127},
    {"cross_fade_gen_hold", &mixer.cross_fade_gen.hold, 0, 127},
    {"cross_fade2_gen", &mixer.cross_fade2_gen.on, 0, 1},
    {"cross_fade2_gen_rand", &mixer.cross_fade2_gen.rand, 0, 127},
    {"cross_fade2_gen_sin", &mixer.cross_fade2_gen.sin, 0, 127},
    {"cross_fade2_gen_freq", &mixer.cross_fade2_gen.freq, 0, 127},
    {"cross_fade2_gen_hold", &mixer.cross_fade2_gen.hold, 0, 127},
    {"cross_fade3_gen", &mixer.cross_fade3_gen.on, 0, 1},
    {"cross_fade3_gen_rand", &mixer.cross_fade3_gen.rand, 0, 127},
    {"cross_fade3_gen_sin", &mixer.cross_fade3_gen.sin, 0, 127},
    {"cross_fade3_gen_freq", &mixer.cross_fade3_gen.freq, 0, 127},
    {"cross_fade3_gen_hold", &mixer.cross_fade3_gen.hold, 0, 127},
    {"mouse_gen", &mixer.mouse_gen.on, 0, 1},
    {"mouse_gen_rand", &mixer.mouse_gen.rand, 0, 127},
    {"mouse_gen_sin", &mixer.mouse_gen.sin, 0, 127},
    {"mouse_gen_freq", &mixer.mouse_gen.freq, 0, 127},
    {"mouse_gen_hold", &mixer.mouse_gen.hold, 0, 127},
    {"gen_on", &mixer.gen.on, 0, 1},
    {"gen_rand", &mixer.gen.rand, 0, 127},
    {"gen_sin", &mixer.gen.sin, 0, 127},
    {"gen_freq", &mixer.gen.freq, 0, 127},
    {"gen_hold", &mixer.gen.hold, 0, 127},
    {"time_distort", &mixer.time_distort, 0, 255},
    {"time_distort_map", &mixer.time_distort_map, 0, 255},
    {"fader_invert", &mixer.fader.invert, 0, 1},
    {"fader_outline", &mixer.fader.outline, 0, 1},
    {"fader_outline_fade", &mixer.fader.outline_fade, 0, 1},
    {"fader_outline_fade_dir", &mixer.fader.outline_fade_dir, 0, 1},
    {"fader_rotate", &mixer.fader.rotate, 0, 1},
    {"fader_rotate_add", &mixer.fader.rotate_add, 0, 127},
    {"fader_rotate_dir", &mixer.fader.rotate_dir, -1, 1},
    {"fader_seq_play", &mixer.fader.seq_play, 0, 1},
    {"fader_seq_delay", &mixer.fader.seq_delay, 0, 127},
    {"fader2_invert", &mixer.fader2.invert, 0, 1},
    {"fader2_outline", &mixer.fader2.outline, 0, 1},
    {"fader2_outline_fade", &mixer.fader2.outline_fade, 0, 1},
    {"fader2_outline_fade_dir", &mixer.fader2.outline_fade_dir, -1, 1},
    {"fader2_rotate", &mixer.fader2.rotate, 0, 1},
    {"fader2_rotate_add", &mixer.fader2.rotate_add, 0, 127},
    {"fader2_rotate_dir", &mixer.fader2.rotate_dir, -1, 1},
    {"fader2_seq_play", &mixer.fader2.seq_play, 0, 1},
    {"fader2_seq_delay", &mixer.fader2.seq_delay, 0, 127},
    {"fader3_invert", &mixer.fader3.invert, 0, 1},
    {"fader3_outline", &mixer.fader3.outline, 0, 1},
    {"fader3_outline_fade", &mixer.fader3.outline_fade, 0, 1},
    {"fader3_outline_fade_dir", &mixer.fader3.outline_fade_dir, -1, 1},
    {"fader3_rotate", &mixer.fader3.rotate, 0, 1},
    {"fader3_rotate_add", &mixer.fader3.rotate_add, 0, 127},
    {"fader3_rotate_dir", &mixer.fader3.rotate_dir, -1, 1},
    {"fader3_seq_play", &mixer.fader3.seq_play, 0, 1},
    {"fader3_seq_delay", &mixer.fader3.seq_delay, 0, 127},
    {"fader_key_level", &mixer.fader_key_level, 0, 127},
    {"fader2_key_level", &mixer.fader2_key_level, 0, 127},
    {"fader3_key_level", &mixer.fader3_key_level, 0, 127},
    {"blur_seq_play", &mixer.blur_seq_play, 0, 1},
    {"fader_outline_r", &mixer.fader_outline_r, 0, 255},
    {"fader_outline_g", &mixer.fader_outline_g, 0, 255},
    {"fader_outline_b", &mixer.fader_outline_b, 0, 255},
    {"fader2_outline_r", &mixer.fader2_outline_r, 0, 255},
    {"fader2_outline_g", &mixer.fader2_outline_g, 0, 255},
    {"fader2_outline_b", &mixer.fader2_outline_b, 0, 255},
    {"fader3_outline_r", &mixer.fader3_outline_r, 0, 255},
    {"fader3_outline_g", &mixer.fader3_outline_g, 0, 255},
    {"fader3_outline_b", &mixer.fader3_outline_b, 0, 255},
    {"time_distort_type", &mixer.time_distort_type, 0, 3},
    {"gray", &mixer.gray, 0, 1},
    {"key_level_clear", &mixer.key_level_clear, 0, 1},
    {"effect_row_start", &mixer.effect_row_start, 0, 255},
    {"effect_row_start_add", &mixer.effect_row_start_add, 0, 255},
    {"effect_row_start_add_rand", &mixer.effect_row_start_add_rand, 0, 255},
    {"effect_row_pos", &mixer.effect_row_pos, 0, 255},
    {"effect_row_pos_add", &mixer.effect_row_pos_add, 0, 255},
    {"effect_row_pos_add_rand", &mixer.effect_row_pos_add_rand, 0, 255},
    {"effect_row_size", &mixer.effect_row_size, 0, 255},
    {"effect_row_size_rand", &mixer.effect_row_size_rand, 0, 255},
    {"master_levels", &mixer.master_levels, 0, 255},
};

}  // namespace

TEST_F(MixerTest, ValueTableNamesFieldsAndRangesInOrder) {
    // An assertion, because the loop below indexes want_rows up to 93.
    ASSERT_EQ(sizeof want_rows / sizeof want_rows[0], 94u);
    // Taken as a byte pointer so that the offset and the bounds below count in bytes.
    const uint8_t* block = reinterpret_cast<const uint8_t*>(&mixer) + MIXER_VALUE_BLOCK_BEGIN;
    for (int i = 0; i < 94; i++) {
        const MixerValue& r = mixer_values[i];
        ASSERT_NE(r.name, nullptr) << i;
        EXPECT_STREQ(r.name, want_rows[i].name) << i;
        EXPECT_EQ(r.value, want_rows[i].field) << r.name;
        EXPECT_EQ(r.min, want_rows[i].min) << r.name;
        EXPECT_EQ(r.max, want_rows[i].max) << r.name;
        // This holds only until something records values, so tests that call mixer_values_recorded
        // have to run after this one in the same process.
        EXPECT_EQ(r.last_recorded, -1) << r.name;  // nothing recorded yet in this process
        const uint8_t* p = reinterpret_cast<const uint8_t*>(r.value);
        // All four bytes of a field have to lie inside the value block, because mixer_reset clears
        // the values through that block.
        EXPECT_TRUE(p >= block && p + 4 <= block + MIXER_VALUE_BLOCK_SIZE) << r.name;
    }
    // A row with a null name ends the table; the loops over mixer_values in the tests below stop
    // on it.
    EXPECT_EQ(mixer_values[94].name, nullptr);
    EXPECT_EQ(mixer_values[94].value, nullptr);
}

TEST_F(MixerTest, LookupAndSetClampToTheRowsRange) {
    // Index 39 is gen_hold's place in want_rows, so the lookup has to return the table's own row
    // and not a copy.
    EXPECT_EQ(mixer_value_find("gen_hold"), &mixer_values[39]);
    EXPECT_EQ(mixer_value_find("no_such_row"), nullptr);
    EXPECT_EQ(mixer_value_find(nullptr), nullptr);
    struct Case {
        const char* name;
        int value;
        int want;
    };
    // A value out of range is limited and still reported as success: 300 becomes 255 and -7
    // becomes -1, both with result 0. Only an unknown name gives -1.
    const Case cases[] = {
        {"cross_fade", 300, 255},   {"cross_fade", -1, 0},        {"blur", 128, 127},
        {"fader2_rotate_dir", -7, -1}, {"fader_rotate", 2, 1},    {"time_distort_type", 4, 3},
        {"master_levels", 200, 200}, {"effect_row_pos", 1279, 255},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mixer_value_set(c.name, c.value), 0) << c.name;
        EXPECT_EQ(*mixer_value_find(c.name)->value, c.want) << c.name << " " << c.value;
    }
    EXPECT_EQ(mixer_value_set("no_such_row", 1), -1);
}

// The command "mixer" reads its texts by the row's range; a recorded value beyond the range
// (effect_row_start runs up to the frame height) is limited when it is replayed.
TEST_F(MixerTest, CommandMixerStoresWithinTheRangeAndMarksTheValueRecorded) {
    struct Case {
        const char* line;
        const int32_t* field;
        int before, want;
    };
    // Words work as well as numbers: "down" stores -1, "up" 1, "on" 1 and "framemap" 3. A word
    // that fits nothing leaves the value alone, so "maybe" keeps the 1. The command "value" writes
    // the same table.
    const Case cases[] = {
        {"mixer,blur,500", &mixer.blur, 3, 127},
        {"mixer,cross_fade2,-20", &mixer.cross_fade2, 9, 0},
        {"mixer,effect_row_start,700", &mixer.effect_row_start, 0, 255},
        {"mixer,fader_rotate_dir,down", &mixer.fader.rotate_dir, 1, -1},
        {"mixer,fader3_outline_fade_dir,up", &mixer.fader3.outline_fade_dir, -1, 1},
        {"mixer,gray,on", &mixer.gray, 0, 1},
        {"mixer,key_level_clear,maybe", &mixer.key_level_clear, 1, 1},
        {"mixer,time_distort_type,framemap", &mixer.time_distort_type, 0, 3},
        {"value,master_levels,128", &mixer.master_levels, 255, 128},
    };
    for (const Case& c : cases) {
        // The starting value is planted through a cast, since Row holds its field as const. In all
        // but the "maybe" case it differs from the wanted one, so the command has to do the work.
        timeline_clear();
        *const_cast<int32_t*>(c.field) = c.before;
        int t = 0;
        script_add_text(&t, c.line, 0);
        // The line is added at time 0 and the replay time is far beyond it, so the event is due in
        // this one call.
        timeline_replay(1 << 20, script_pre_event, script_execute);
        EXPECT_EQ(*c.field, c.want) << c.line;
    }
    // set by a command: the recorder does not record it again
    timeline_clear();
    // Brings last_recorded level with the current values first. The command then has to move both
    // the value and last_recorded to 77, so that no difference is left to record.
    mixer_values_recorded();
    int t = 0;
    script_add_text(&t, "mixer,contrast,77", 0);
    timeline_replay(1 << 20, script_pre_event, script_execute);
    EXPECT_EQ(mixer.contrast, 77);
    EXPECT_EQ(mixer_value_find("contrast")->last_recorded, 77);
}

TEST_F(MixerTest, ValuesRecordedTakesEveryCurrentValue) {
    mixer_reset();
    // Differs from the reset value 0, so the check at the end cannot pass on a default.
    mixer.key_up = 33;
    mixer_values_recorded();
    for (const MixerValue* r = mixer_values; r->name; r++) {
        EXPECT_EQ(r->last_recorded, *r->value) << r->name;
    }
    EXPECT_EQ(mixer_value_find("key_up")->last_recorded, 33);
}

TEST_F(MixerTest, ResetZeroesTheValueBlockAndSetsTheDefaults) {
    // Half of 720 is 360, the limit that the blank height of 1000 is cut to below.
    render_height = 720;
    option_add("output_scanline_blank");
    option_add("output_scanline_blank_top_hei=1000");
    uint8_t* block = reinterpret_cast<uint8_t*>(&mixer) + MIXER_VALUE_BLOCK_BEGIN;
    // Leaves no field in the block at zero, so a value that the reset skips shows up at once.
    memset(block, 0x5A, MIXER_VALUE_BLOCK_SIZE);
    uint32_t marker = 0;
    // The real buffer pointer is kept while the address of a local takes its place. It has to be
    // put back before the test ends, because a later mixer_init frees the old buffer and would be
    // given a stack address.
    uint32_t* saved_buffer = mixer.blur_prev_frame;
    mixer.blur_prev_frame = &marker;  // just after the block: untouched
    mixer_reset();
    EXPECT_EQ(mixer.blur_prev_frame, &marker);
    mixer.blur_prev_frame = saved_buffer;

    struct Default {
        const char* row;
        int want;
    };
    // The rows that are not zero after a reset. The loop below expects 0 for each row not listed,
    // which also covers fader 3: its direction, step and generator start at 0, unlike those of
    // faders 1 and 2.
    const Default defaults[] = {
        {"brightness", 64},         {"fader_rotate_add", 10},        {"fader2_rotate_add", 10},
        {"fader_rotate_dir", 1},    {"fader2_rotate_dir", 1},        {"fader_outline_fade_dir", 1},
        {"fader2_outline_fade_dir", 1}, {"cross_fade_gen", 1},       {"cross_fade2_gen", 1},
        {"master_levels", 255},
    };
    for (const MixerValue* r = mixer_values; r->name; r++) {
        int want = 0;
        for (const Default& d : defaults)
            if (!strcmp(d.row, r->name)) want = d.want;
        EXPECT_EQ(*r->value, want) << r->name;
    }
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(mixer.rendered[i], 0);
        EXPECT_EQ(mixer.needed[i], 0);
        for (int j = 0; j < 4; j++) {
            EXPECT_EQ(mixer.slot_uses[i][j], 0);
        }
    }
    EXPECT_STREQ(mixer.fader_name, "cross");
    EXPECT_STREQ(mixer.fader2_name, "cross");
    EXPECT_STREQ(mixer.fader3_name, "cross");
    EXPECT_STREQ(mixer.fader_arg, "");
    EXPECT_STREQ(mixer.fader2_arg, "");
    EXPECT_STREQ(mixer.fader3_arg, "");
    for (int i = 0; i < MIXER_SEQ_LEN; i++) {
        EXPECT_STREQ(mixer.fader.seq_names[i], "cross");
        EXPECT_STREQ(mixer.fader2.seq_names[i], "cross");
        // Fader 3's sequence starts with empty names, while faders 1 and 2 get "cross" in each
        // entry.
        EXPECT_STREQ(mixer.fader3.seq_names[i], "");
        EXPECT_STREQ(mixer.fader.seq_args[i], "");
        EXPECT_STREQ(mixer.blur_seq_names[i], "motion");
    }
    EXPECT_STREQ(mixer.blur_name, "motion");
    EXPECT_EQ(mixer.fader.seq_write, 0);
    EXPECT_EQ(mixer.fader3.rotate_dir, 0);
    EXPECT_EQ(mixer.output_scanline_blank, 1);
    EXPECT_EQ(mixer.output_scanline_blank_top, 360);     // limited to half the height
    EXPECT_EQ(mixer.output_scanline_blank_bottom, 60);   // absent
    EXPECT_EQ(mixer.outline_colour[0], 0);
    EXPECT_EQ(mixer.gen.hold_count, 0);
}

TEST_F(MixerTest, ResetBlankHeightsAtLeastOneAndBlankOffWithoutItsOption) {
    // Half the height is 50 here, so 30 passes unchanged and 0 is raised to 1. The two heights are
    // set even though blanking itself stays off without its option.
    render_height = 100;
    option_add("output_scanline_blank_top_hei=0");
    option_add("output_scanline_blank_bottom_hei=30");
    mixer_reset();
    EXPECT_EQ(mixer.output_scanline_blank, 0);
    EXPECT_EQ(mixer.output_scanline_blank_top, 1);
    EXPECT_EQ(mixer.output_scanline_blank_bottom, 30);
    option_clear();
    // Half of 48 is 24, below the default of 60, so the limit applies to the default as well as to
    // a given option.
    render_height = 48;
    mixer_reset();
    EXPECT_EQ(mixer.output_scanline_blank_top, 24);  // the 60 of an absent option fits the frame too
}

TEST_F(MixerTest, InitBuffersTablesAndPresets) {
    // An empty folder makes the mask load fail. Start-up has to log that and carry on, with a null
    // pixel pointer for the mask.
    TempDir dir;  // no mask picture here
    render_width = 16;
    render_height = 8;
    option_add("f1=rotozoom");
    option_add("cf1=picblur");
    option_add("f10=noise");
    // Longer than a preset can hold, to check the cut at the end of this test.
    option_add("f3=a-module-name-far-longer-than-any-request-holds");
    LogCapture log;
    log_set_echo(1);
    mixer_init();
    mixer_init();  // a second start-up takes new buffers and frees the old ones
    log_set_echo(0);
    EXPECT_TRUE(log.has("FILEREAD ERROR: vellantrope\\motionblur\\mask.tga"));
    EXPECT_EQ(mixer.motionblur_mask.pixels, nullptr);

    ASSERT_NE(mixer.blur_prev_frame, nullptr);
    // Index 143 is the last pixel of a ninth row in a 16 by 8 frame.
    mixer.blur_prev_frame[16 * 9 - 1] = 1;  // the spare row is there, as in every engine frame
    for (int i = 0; i < TIME_DISTORT_HISTORY; i++) {
        ASSERT_NE(mixer.time_distort_history[i], nullptr) << i;
        if (i) {
            // The history frames lie one after another in memory, 128 pixels apart, so a fixed
            // step leads from one to the next.
            EXPECT_EQ(mixer.time_distort_history[i] - mixer.time_distort_history[i - 1], 16 * 8);
        }
    }
    mixer.time_distort_history[16][16 * 8 - 1] = 1;
    ASSERT_NE(mixer.time_distort_map_bytes, nullptr);
    mixer.time_distort_map_bytes[16 * 8 - 1] = 1;

    // The table limits a sum of two bytes without a branch: up to 255 the entry equals its index,
    // and from 256 to 511 it is 255.
    const int clamp_at[][2] = {{0, 0}, {1, 1}, {254, 254}, {255, 255}, {256, 255}, {511, 255}};
    for (const auto& c : clamp_at) {
        EXPECT_EQ(mixer.clamp_table[c[0]], c[1]) << c[0];
    }
    // Divides a sum of three bytes by 3, rounding down: 382 gives 127. The largest real sum is
    // 765, which gives 255, and the entry for 767 still fits a byte.
    const int third_of[][2] = {{0, 0}, {2, 0}, {3, 1}, {382, 127}, {765, 255}, {767, 255}};
    for (const auto& c : third_of) {
        EXPECT_EQ(mixer.div3_table[c[0]], c[1]) << c[0];
    }

    // Options count from 1 and the arrays from 0, so f10 lands in f[9] and cf1 in cf[0]. Presets
    // without an option stay empty strings.
    EXPECT_STREQ(mixer_presets.f[0], "rotozoom");
    EXPECT_STREQ(mixer_presets.cf[0], "picblur");
    EXPECT_STREQ(mixer_presets.f[9], "noise");
    EXPECT_STREQ(mixer_presets.f[1], "");
    EXPECT_STREQ(mixer_presets.cf[9], "");
    // One place is left for the terminating zero.
    EXPECT_EQ(strlen(mixer_presets.f[2]), (size_t)MIXER_PRESET_MAX - 1);  // cut, never overrun
}

TEST_F(MixerTest, MidiControlsScaleStoreToggleAndNegate) {
    mixer_reset();
    struct Case {
        const char* name;
        int value;
        const int32_t* field;
        int want;
    };
    // Values with a range of 255 are doubled, so 126 gives 252, but 127 gives 255 and not 254, so
    // that the top of the range can be reached. Values with a range of 127 are stored as they
    // come. Switches toggle whatever the number is: fmap_3rd goes to 1 on 0 and back to 0 on 99.
    // Directions change sign. The cases share one mix, so the order of the repeated ones matters.
    const Case cases[] = {
        {"midi_mixer_xfade", 127, &mixer.cross_fade, 255},
        {"midi_mixer_xfade", 126, &mixer.cross_fade, 252},
        {"midi_mixer_xfade2", 1, &mixer.cross_fade2, 2},
        {"midi_mixer_xfade3", 64, &mixer.cross_fade3, 128},
        {"midi_mixer_colorize_color", 100, &mixer.colorize_color, 200},
        {"midi_mixer_key_color", 127, &mixer.key_color, 255},
        {"midi_mixer_fader_outline_r", 10, &mixer.fader_outline_r, 20},
        {"midi_mixer_fader2_outline_g", 11, &mixer.fader2_outline_g, 22},
        {"midi_mixer_fader3_outline_b", 127, &mixer.fader3_outline_b, 255},
        {"midi_mixer_blur", 127, &mixer.blur, 127},
        {"midi_mixer_tdistort", 90, &mixer.time_distort, 90},
        {"midi_mixer_brightness", 3, &mixer.brightness, 3},
        {"midi_mixer_fader2_key_level", 44, &mixer.fader2_key_level, 44},
        {"midi_mixer_fader3_rotate_add", 5, &mixer.fader3.rotate_add, 5},
        {"midi_mixer_fader_seq_delay", 6, &mixer.fader.seq_delay, 6},
        {"midi_mixer_fader_gen_rnd", 7, &mixer.cross_fade_gen.rand, 7},
        {"midi_mixer_fader2_gen_sin", 8, &mixer.cross_fade2_gen.sin, 8},
        {"midi_mixer_fader3_gen_frq", 9, &mixer.cross_fade3_gen.freq, 9},
        {"midi_mixer_mouse_gen_dly", 12, &mixer.mouse_gen.hold, 12},
        {"midi_mixer_fader_fmap_3rd", 0, &mixer.fader_map_3rd, 1},
        {"midi_mixer_fader_fmap_3rd", 99, &mixer.fader_map_3rd, 0},
        {"midi_mixer_fader2_outline", 1, &mixer.fader2.outline, 1},
        {"midi_mixer_fader3_rotate", 1, &mixer.fader3.rotate, 1},
        {"midi_mixer_fader_seq", 1, &mixer.fader.seq_play, 1},
        {"midi_mixer_fader_rotate_dir", 50, &mixer.fader.rotate_dir, -1},
        {"midi_mixer_fader_rotate_dir", 50, &mixer.fader.rotate_dir, 1},
        {"midi_mixer_fader2_rotate_dir", 0, &mixer.fader2.rotate_dir, -1},
        {"midi_mixer_row_start", 30, &mixer.effect_row_start_add, 30},
        {"midi_mixer_row_pos", 31, &mixer.effect_row_pos_add, 31},
        {"midi_mixer_row_size", 32, &mixer.effect_row_size, 32},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mixer_midi_control(c.name, c.value), 1) << c.name;
        EXPECT_EQ(*c.field, c.want) << c.name << " " << c.value;
    }
    // The result 0 tells the caller that the name does not belong to the mixer; a null name gets
    // the same answer.
    EXPECT_EQ(mixer_midi_control("midi_posteffects_outline", 5), 0);  // not the mixer's
    EXPECT_EQ(mixer_midi_control(nullptr, 5), 0);
}

TEST_F(MixerTest, MidiRowControlsWithCtrlTakeTheRandomPart) {
    mixer_reset();
    // With Ctrl held, the same three controls write the random parts, and the plain parts have to
    // keep their 0.
    input_state.ctrl = 1;
    mixer_midi_control("midi_mixer_row_start", 40);
    mixer_midi_control("midi_mixer_row_pos", 41);
    mixer_midi_control("midi_mixer_row_size", 42);
    EXPECT_EQ(mixer.effect_row_start_add_rand, 40);
    EXPECT_EQ(mixer.effect_row_pos_add_rand, 41);
    EXPECT_EQ(mixer.effect_row_size_rand, 42);
    EXPECT_EQ(mixer.effect_row_start_add, 0);
    EXPECT_EQ(mixer.effect_row_pos_add, 0);
    EXPECT_EQ(mixer.effect_row_size, 0);
}

// Depends on an empty map list, so it has to run before the test below, which adds maps that stay
// for the rest of the process.
TEST_F(MixerTest, MidiMapIndexNeverBelowZeroWithoutMaps) {
    mixer_reset();
    // no map has loaded in this process: the index stays on 0, never -1
    for (int v : {0, 64, 127}) {
        mixer_midi_control("midi_mixer_fader_fmap", v);
        mixer_midi_control("midi_mixer_tdistort_map", v);
        EXPECT_EQ(mixer.fader_map, 0) << v;
        EXPECT_EQ(mixer.time_distort_map, 0) << v;
    }
}

TEST_F(MixerTest, MidiMapIndexSpreadsOverTheLoadedMaps) {
    render_width = 16;
    render_height = 8;
    mixer_reset();
    // Only tops the list up to three, since maps from earlier tests remain. The checks use the
    // real count for the same reason.
    while (fader_map_count() < 3) {
        Picture p = {};
        picture_create8(&p, 16, 8);
        ASSERT_EQ(fader_map_add('A', &p, "test"), 1);
    }
    int last = fader_map_count() - 1;
    mixer_midi_control("midi_mixer_fader2_fmap", 127);
    EXPECT_EQ(mixer.fader2_map, last);
    mixer_midi_control("midi_mixer_fader3_fmap", 64);
    // Integer division spreads 0 to 127 over the indexes. With three maps the last index is 2, so
    // 64 gives 128 / 127 = 1, 127 gives 2 and 0 gives 0.
    EXPECT_EQ(mixer.fader3_map, last * 64 / 127);
    mixer_midi_control("midi_mixer_tdistort_map", 0);
    EXPECT_EQ(mixer.time_distort_map, 0);
}

TEST_F(MixerTest, MidiEngineControls) {
    // The value 3 is not stored: each message toggles the switch, so the second one turns it off.
    mixer_midi_control("midi_monoscope", 3);
    EXPECT_EQ(mixer.monoscope_on, 1);
    mixer_midi_control("midi_monoscope", 3);
    EXPECT_EQ(mixer.monoscope_on, 0);
    // Comes before the screen, state and recording controls, whose effects are checked in the
    // engine's own fields.
    engine_register_mixer_requests();
    mixer_midi_control("midi_snap_screen", 1);
    EXPECT_EQ(engine.screen_snap, 1);
    mixer_midi_control("midi_snap_state", 1);
    EXPECT_EQ(engine.state_snap, 1);
    // A leftover count, to show that starting a recording sets it back to 0. The second message
    // then moves saveavi from 1 to 2, as the End key does.
    engine.saved_frames = 99;
    mixer_midi_control("midi_save_avi", 1);
    EXPECT_EQ(engine.saveavi, 1);
    EXPECT_EQ(engine.saved_frames, 0);
    mixer_midi_control("midi_save_avi", 1);
    EXPECT_EQ(engine.saveavi, 2);
    mixer_midi_control("midi_mixer_master_volume", 127);
    EXPECT_EQ(engine.music_volume, 100);
    // The volume runs from 0 to 100: 64 * 100 / 127 is 50.4, cut to 50.
    mixer_midi_control("midi_mixer_master_volume", 64);
    EXPECT_EQ(engine.music_volume, 50);
}

// ---------------------------------------------------------------------------------------------
// Monoscope

namespace {

// Supplies a 640 by 480 frame, a test picture and a digit strip with known pixels, so each point
// of the drawn frame can be traced to its source.
class Monoscope : public MixerTest {
protected:
    std::vector<uint32_t> frame;
    void SetUp() override {
        MixerTest::SetUp();
        render_width = 640;
        render_height = 480;
        // One row more than the frame height. Its fill value shows whether the drawing runs past
        // the last visible row.
        frame.assign(640 * 481, 0xDEADBEEF);
        // Points into the vector's storage, so a test that resizes the frame has to set it again.
        main_screen = frame.data();
        picture_create32(&mixer.monoscope, 640, 480);
        uint32_t* p = static_cast<uint32_t*>(mixer.monoscope.pixels);
        // The colour depends on the column alone: the expected pixel is 0x00010203 plus x in any
        // row.
        for (int i = 0; i < 640 * 480; i++) p[i] = 0x00010203u + (uint32_t)(i % 640);
        // the digit strip: glyph g filled with 10 + g, its first column the key byte
        picture_create8(&mixer.monoscope_digits, 24, 550);
        // Eleven glyphs of 50 rows each: rows 150 to 199 belong to glyph 3 and hold 13, and glyph
        // 10 holds 20.
        uint8_t* d = static_cast<uint8_t*>(mixer.monoscope_digits.pixels);
        for (int y = 0; y < 550; y++)
            for (int x = 0; x < 24; x++) d[y * 24 + x] = x == 0 ? 127 : (uint8_t)(10 + y / 50);
    }
    void TearDown() override {
        picture_free(&mixer.monoscope);
        picture_free(&mixer.monoscope_digits);
        // The frame vector goes away with the fixture, so the global must not keep its address.
        main_screen = nullptr;
        MixerTest::TearDown();
    }
    // Uses the current render_width as the row length, so it stays right after a test has changed
    // the frame size.
    uint32_t at(int x, int y) const { return frame[(size_t)y * render_width + x]; }
    // The same value in all three colour bytes, with the top byte zero: 13 becomes 0x000D0D0D.
    static uint32_t grey(int v) { return (uint32_t)(v | v << 8 | v << 16); }
};

}  // namespace

TEST_F(Monoscope, PictureNoiseBlockAndClock) {
    char before[16], after[16];
    do {
        // The clock shows the current time, so the stamp is taken on both sides of the drawing. If
        // they differ, the second changed in between and the drawing is repeated on a freshly
        // filled frame.
        date_time_stamp(before);
        std::fill(frame.begin(), frame.end(), 0xDEADBEEF);
        mixer_draw_monoscope();
        date_time_stamp(after);
    } while (strcmp(before, after));  // drawn within one second

    EXPECT_EQ(at(0, 0), 0x00010203u);
    // The last picture pixel beside the noise block, which covers columns 480 to 639 of rows 0 to
    // 119.
    EXPECT_EQ(at(479, 119), 0x00010203u + 479);
    EXPECT_EQ(at(639, 479), 0x00010203u + 639);
    EXPECT_EQ(at(100, 300), 0x00010203u + 100);
    EXPECT_EQ(frame[640 * 480], 0xDEADBEEFu);  // the spare row stays
    // Samples the block in steps. Noise cannot be compared with fixed values, so only its greyness
    // is checked: three equal colour bytes and a zero top byte.
    for (int y = 0; y < 120; y += 7)
        for (int x = 480; x < 640; x += 5) {
            uint32_t p = at(x, y);
            // Five glyphs at a step of 20, the last one 24 wide, end at column 613, so this range
            // covers the longest clock.
            if (x >= 510 && x < 620 && y >= 40 && y < 80) continue;  // the clock
            EXPECT_EQ(p & 0xFF, (p >> 8) & 0xFF) << x << "," << y;
            EXPECT_EQ(p & 0xFF, (p >> 16) & 0xFF) << x << "," << y;
            EXPECT_EQ(p >> 24, 0u);
        }
    // Characters 7 to 10 of the stamp are the four clock digits. Glyph 10 stands in the middle
    // only when the last second digit is odd, so the clock has five glyphs at a stamp ending in 7
    // and four at one ending in 4.
    std::vector<int> glyphs = {before[7] - '0', before[8] - '0'};
    if ((before[12] - '0') & 1) glyphs.push_back(10);
    glyphs.push_back(before[9] - '0');
    glyphs.push_back(before[10] - '0');
    for (size_t k = 0; k < glyphs.size(); k++) {
        // The step of 20 is smaller than the strip's width of 24, so each later glyph covers the
        // last four columns of the one before.
        int x = 510 + 20 * (int)k;
        EXPECT_EQ(at(x + 10, 40), grey(10 + glyphs[k])) << k;
        EXPECT_EQ(at(x + 19, 79), grey(10 + glyphs[k])) << k;
    }
    // below the glyphs the noise goes on
    EXPECT_EQ(at(515, 80) & 0xFF, (at(515, 80) >> 8) & 0xFF);
}

TEST_F(Monoscope, KeyByteLeavesWhatIsBelow) {
    char before[16], after[16];
    do {
        date_time_stamp(before);
        mixer_draw_monoscope();
        date_time_stamp(after);
    } while (strcmp(before, after));
    std::vector<int> glyphs = {before[7] - '0', before[8] - '0'};
    if ((before[12] - '0') & 1) glyphs.push_back(10);
    glyphs.push_back(before[9] - '0');
    glyphs.push_back(before[10] - '0');
    // each glyph's first column is the key byte: what lies below shows through, the noise under
    // the first glyph and the previous glyph's last columns under the others
    uint32_t p = at(510, 50);
    EXPECT_EQ(p & 0xFF, (p >> 16) & 0xFF);
    for (size_t k = 1; k < glyphs.size(); k++) {
        // Glyph 1 starts at column 530, which is column 20 of glyph 0. Its key column is not
        // drawn, so the grey of glyph 0 has to remain there.
        EXPECT_EQ(at(510 + 20 * (int)k, 50), grey(10 + glyphs[k - 1])) << k;
    }
}

TEST_F(Monoscope, EmptyPicturesDrawNothing) {
    // Without the digits the whole drawing is left out, the picture and the noise included, not
    // just the clock.
    picture_free(&mixer.monoscope_digits);
    mixer_draw_monoscope();
    for (uint32_t p : frame) {
        ASSERT_EQ(p, 0xDEADBEEFu);
    }
    // The digits are put back, so the second half tests the empty main picture alone.
    picture_create8(&mixer.monoscope_digits, 24, 550);
    picture_free(&mixer.monoscope);
    mixer_draw_monoscope();
    for (uint32_t p : frame) {
        ASSERT_EQ(p, 0xDEADBEEFu);
    }
}

TEST_F(Monoscope, SmallFrameIsClipped) {
    render_width = 320;
    render_height = 60;
    // The new size may move the vector's storage, which is why main_screen is set again. The frame
    // now ends left of column 480, so the noise block and the clock fall outside it and even the
    // right edge shows the picture.
    frame.assign(320 * 61, 0xDEADBEEF);
    main_screen = frame.data();
    mixer_draw_monoscope();
    EXPECT_EQ(at(0, 0), 0x00010203u);
    EXPECT_EQ(at(319, 59), 0x00010203u + 319);
    EXPECT_EQ(frame[320 * 60], 0xDEADBEEFu);
}

// ---------------------------------------------------------------------------------------------
// Slot swap and copy

namespace {

// A posteffects module that keeps a 16-byte state and writes down its messages.
std::vector<std::pair<int, int>> fx_calls;  // (message, instance)
uint8_t fx_block[16];
// Logs each message with its instance and hands out the static block, so that a test can see
// whether posteffects was told of a swap.
void fake_posteffects(uint8_t message, ModuleCall* call) {
    fx_calls.push_back({message, call->slot});
    call->static_params = fx_block;
    call->params_size = sizeof fx_block;
}

// Adds three recording modules, rows 0 to 2 being rotozoom, picblur and render, and four
// posteffect instances to the base fixture.
class MixerSlots : public MixerTest {
protected:
    RecordingRows* rows = nullptr;
    void SetUp() override {
        MixerTest::SetUp();
        rows = new RecordingRows({"rotozoom", "picblur", "render"});
        for (const char* o : {"source_rotozoom", "source_picblur", "source_render"}) option_add(o);
        sources_load();
        // Set after sources_load, so that the load cannot put another function in its place.
        sources.posteffects = fake_posteffects;
        sources.posteffect_state_size = sizeof fx_block;
        for (int i = 0; i < 4; i++) {
            alloc_mem(&posteffect_instance_states[i], sizeof fx_block);
            // Instance 0 is filled with 0x10, instance 1 with 0x20 and so on, so a copied state
            // shows where it came from.
            memset(posteffect_instance_states[i], 0x10 * (i + 1), sizeof fx_block);
        }
        fx_calls.clear();
    }
    void TearDown() override {
        delete rows;
        MixerTest::TearDown();
    }
    // Fills a slot and resets it, which logs a RESET. The tests clear the log after this, before
    // the action under test.
    void put(int slot, int k) {
        source_slots[slot].row = rows->row(k);
        source_reset_slot(slot);
    }
    // The cast is right only for a slot that holds one of the recording modules, so put() has to
    // come first.
    RecordingParams* params(int slot) { return (RecordingParams*)source_slots[slot].params; }
};

}  // namespace

TEST_F(MixerSlots, SwapExchangesSlotsAndPosteffectStates) {
    // Set before the slots are filled, so that slot 0 takes the 1 on its reset and the swap can be
    // seen carrying it to slot 1.
    recording_modules[0].config.tick_units = 1;
    put(0, 0);
    put(1, 1);
    // The addresses are kept because the swap exchanges the state pointers and does not copy their
    // contents.
    void* state0 = posteffect_instance_states[0];
    void* state1 = posteffect_instance_states[1];
    recording_log.clear();
    mixer_swap_src1_src2();
    ASSERT_EQ(recording_log.size(), 1u);
    EXPECT_EQ(recording_log[0].module, 0);  // slot 0's module hears of it first
    EXPECT_EQ(recording_log[0].message, MODULE_MSG_SWAP);
    EXPECT_EQ(source_slots[0].row, rows->row(1));
    EXPECT_EQ(source_slots[1].row, rows->row(0));
    EXPECT_STREQ(source_slots[0].key, "up");  // key and label travel with the slot
    EXPECT_STREQ(source_slots[1].label, "s1");
    EXPECT_EQ(source_slots[1].tick_units, 1);
    EXPECT_EQ(posteffect_instance_states[0], state1);
    EXPECT_EQ(posteffect_instance_states[1], state0);
    ASSERT_FALSE(fx_calls.empty());
    // Searches the log instead of comparing all of it, since other posteffects messages may stand
    // beside the swap.
    bool swap_sent = false;
    for (auto& c : fx_calls)
        if (c.first == MODULE_MSG_SWAP && c.second == 0) swap_sent = true;
    EXPECT_TRUE(swap_sent);
}

TEST_F(MixerSlots, CopyTakesModuleParametersTickUnitsAndPosteffectStateWithoutReset) {
    recording_modules[1].config.tick_units = 1;
    put(0, 0);
    put(1, 1);
    // Values that slot 0 does not hold yet, so finding them there proves that the parameters were
    // copied.
    params(1)->level = 77;
    params(1)->colour = 0x123456;
    recording_log.clear();
    mixer_copy_src2_to_src1();
    EXPECT_EQ(source_slots[0].row, rows->row(1));
    EXPECT_EQ(params(0)->level, 77);
    EXPECT_EQ(params(0)->colour, 0x123456u);
    EXPECT_EQ(source_slots[0].tick_units, 1);
    // Here the contents are compared, since a copy leaves each slot with its own state.
    EXPECT_EQ(memcmp(posteffect_instance_states[0], posteffect_instance_states[1], sizeof fx_block), 0);
    // Equal contents alone would also fit a copy in the wrong direction; 0x20 is the fill of
    // instance 1, the source.
    EXPECT_EQ(((uint8_t*)posteffect_instance_states[0])[0], 0x20);
    // the old module of slot 0 is unloaded, slot 1's module is told; nobody gets RESET
    std::vector<std::pair<int, int>> got;
    for (auto& m : recording_log) got.push_back({m.module, m.message});
    EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{0, MODULE_MSG_UNLOAD}, {1, MODULE_MSG_COPIED}}));
    EXPECT_EQ(recording_log[1].slot, 1);
}

TEST_F(MixerSlots, CopyFromAnEmptySlotDoesNothing) {
    put(1, 1);
    recording_log.clear();
    // Slot 0 is empty. Slot 1 has to keep its module, and the empty log shows that it was not even
    // unloaded.
    mixer_copy_src1_to_src2();
    EXPECT_EQ(source_slots[1].row, rows->row(1));
    EXPECT_TRUE(recording_log.empty());
}

// The render source counts slots on RESET and UNLOAD; a copy sends no RESET, so the count is
// taken from the slots and cannot run below zero afterwards.
TEST_F(MixerSlots, CopyKeepsTheRenderSourceCountInStep) {
    put(0, 2);
    // Set by hand, because the recording module that stands in for render does no counting.
    render_ring.render_source_count = 1;  // what render's RESET did
    mixer_copy_src1_to_src2();
    EXPECT_EQ(render_ring.render_source_count, 2);
    // Slot 0 changes without touching the count, which stays at 2. The next copy removes render
    // from slot 1 too; taking one off would leave 1, while counting the slots gives 0.
    put(0, 0);  // render leaves slot 0 again
    mixer_copy_src1_to_src2();
    EXPECT_EQ(render_ring.render_source_count, 0);
}
