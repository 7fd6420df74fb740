/*
 * Drives the mixer's key handler with made-up key presses and checks what it leaves in the focus,
 * the mix values, the source slots and the timeline. A test fills the global input state through
 * one helper, which calls the handler at once, so results can be read on return. The fixture
 * rebuilds the shared globals before each test and sets the show time to 500, which is why
 * expected timeline entries begin with "500:". Focus 0 to 3 are source slots and 5 to 7 are mix
 * zones. Some tests also replay the timeline to prove that a recorded line really runs.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/input.h"
#include "base/options.h"
#include "core/script.h"
#include "core/timeline.h"
#include "base/util.h"
#include "gfx/picture.h"
#include "mixer/blur.h"
#include "mixer/faders.h"
#include "core/mixer_keys.h"
#include "mixer/mixer.h"
#include "mixer/sources.h"
#include "mixer/transitions.h"
#include "platform/plat.h"
#include "tests/support/fake_clock.h"
#include "tests/support/recording_module.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int KEY_TAB = 0x09, KEY_PAUSE = 0x13, KEY_END = 0x23, KEY_HOME = 0x24;
constexpr int KEY_LEFT = 0x25, KEY_UP = 0x26, KEY_RIGHT = 0x27, KEY_DOWN = 0x28;
// Other function keys are written as offsets from F1: KEY_F1 + 2 is 0x72, the F3 key, and selects
// preset index 2.
constexpr int KEY_INSERT = 0x2D, KEY_DELETE = 0x2E, KEY_F1 = 0x70;

// One bit each, so a test can combine them. The two Ctrl keys are separate because the handler
// gives them different jobs, and ENTER is a flag because the input state keeps it apart from the
// key code.
enum Mod { NONE = 0, LCTRL = 1, RCTRL = 2, ALT = 4, SHIFT = 8, WIN = 16, ENTER = 32 };

// A key down with these modifiers, with the focus on `focus`.
void press(int focus, int key, int mods = NONE) {
    InputState* in = &input_state;
    // The focus is overwritten on each press, so a test that follows a moving focus has to pass
    // input_focus back in.
    input_focus = focus;
    in->kind = 2;
    in->key_char = (uint8_t)key;
    in->lctrl = (mods & LCTRL) ? 1 : 0;
    in->rctrl = (mods & RCTRL) ? 1 : 0;
    // Derived from both sides, so ctrl cannot contradict lctrl and rctrl. Each modifier field is
    // assigned on each press, so none stays held from the press before.
    in->ctrl = (in->lctrl || in->rctrl) ? 1 : 0;
    in->alt = in->lalt = (mods & ALT) ? 1 : 0;
    in->ralt = 0;
    in->shift = (mods & SHIFT) ? 1 : 0;
    in->win = (mods & WIN) ? 1 : 0;
    in->enter = (mods & ENTER) ? 1 : 0;
    mixer_handle_keys();
}

// Turns the timeline into "time:key,value" strings, with " fired" added for events already marked
// as done. An event with a null value gets no comma part.
std::vector<std::string> recorded() {
    std::vector<std::string> out;
    // The tail node is the stop mark and is not read as an event, so a list whose tail is the
    // first node gives an empty result.
    for (TimelineEvent* e = &timeline_first; e != timeline_tail; e = e->next)
        out.push_back(std::to_string(e->time) + ":" + e->key + (e->value ? "," + std::string(e->value) : "") +
                      (e->fired ? " fired" : ""));
    return out;
}

std::vector<std::pair<int, int>> fx_calls;  // (message, instance)
uint8_t fx_block[8];
// Answers a message by logging it and handing out the static block. The block's sizeof is also
// used for the state size and the instance allocations in SetUp, so the three sizes stay equal.
void fake_posteffects(uint8_t message, ModuleCall* call) {
    fx_calls.push_back({message, call->slot});
    call->static_params = fx_block;
    call->params_size = sizeof fx_block;
}

// Gives each test a cleared engine, input state, timeline and mix, plus two recording source
// modules: row 0 is rotozoom and row 1 is picblur.
class MixerKeysTest : public ::testing::Test {
protected:
    // The frame size is a global shared with other tests in the process, so it is kept here and
    // put back in TearDown.
    int saved_w = 0, saved_h = 0;
    // Owned by the fixture: created in SetUp, deleted in TearDown.
    RecordingRows* rows = nullptr;
    void SetUp() override {
        saved_w = render_width;
        saved_h = render_height;
        render_width = 64;
        render_height = 48;
        option_clear();
        memset(&engine, 0, sizeof engine);
        memset(&input_state, 0, sizeof input_state);
        timeline_clear();
        recording_on = 1;
        show_time = 500;
        mixer_reset();
        mixer_keys_clear();
        // The rows and their options are in place before sources_load runs, and the fake
        // posteffects goes in after it, so the load cannot replace the fake.
        rows = new RecordingRows({"rotozoom", "picblur"});
        option_add("source_rotozoom");
        option_add("source_picblur");
        sources_load();
        sources.posteffects = fake_posteffects;
        sources.posteffect_state_size = sizeof fx_block;
        for (int i = 0; i < 4; i++) {
            alloc_mem(&posteffect_instance_states[i], sizeof fx_block);
            // Each instance gets its own fill byte, 1 to 4, so that their contents can be told
            // apart.
            memset(posteffect_instance_states[i], i + 1, sizeof fx_block);
        }
        // Cleared last, so messages sent during the set-up do not count in a test.
        fx_calls.clear();
        recording_log.clear();
    }
    void TearDown() override {
        delete rows;
        option_clear();
        timeline_clear();
        engine.char_callback = nullptr;
        memset(&engine, 0, sizeof engine);
        memset(&input_state, 0, sizeof input_state);
        render_width = saved_w;
        render_height = saved_h;
        // The focus lives outside input_state, so the memset above does not reset it.
        input_focus = 0;
    }
    // Places module k in a slot and resets the slot. The module logs a RESET for this, so a test
    // either clears the log afterwards or counts that message in.
    void put(int slot, int k) {
        source_slots[slot].row = rows->row(k);
        source_reset_slot(slot);
    }
};

}  // namespace

TEST_F(MixerKeysTest, ArrowsMoveTheFocus) {
    struct Case {
        int focus, key, mods, want;
    };
    const Case cases[] = {
        {5, KEY_DOWN, NONE, 0}, {5, KEY_UP, NONE, 1},   {0, KEY_LEFT, NONE, 5},  {0, KEY_RIGHT, NONE, 2},
        {3, KEY_UP, SHIFT, 1},  {1, KEY_LEFT, RCTRL, 6}, {6, KEY_RIGHT, RCTRL, 3},
        {2, KEY_LEFT, LCTRL, 2},  // Left Ctrl does not move it
        {7, KEY_DOWN, RCTRL, 7},  // Right Ctrl + Down copies instead
    };
    for (const Case& c : cases) {
        // Forgets what the handler remembers between presses, such as the time of the last Right
        // Ctrl + Right, so each case stands alone.
        mixer_keys_clear();
        press(c.focus, c.key, c.mods);
        EXPECT_EQ(input_focus, c.want) << c.focus << " " << c.key << " " << c.mods;
    }
}

TEST_F(MixerKeysTest, RightCtrlRightTwiceWithin200msReachesFader3) {
    FakeClock::install(10000, 0);
    press(5, KEY_RIGHT, RCTRL);
    EXPECT_EQ(input_focus, 3);
    FakeClock::set(10150);
    // 150 ms after the first press, so it counts as the second of a pair and moves on to zone 7.
    press(input_focus, KEY_RIGHT, RCTRL);
    EXPECT_EQ(input_focus, 7);
    FakeClock::set(10200);  // the time was forgotten: this is a first press again
    press(input_focus, KEY_RIGHT, RCTRL);
    EXPECT_EQ(input_focus, 3);
    // 300 ms after the press at 10200, over the 200 ms limit, so it is a first press again and
    // leads to 3.
    FakeClock::set(10500);  // too late for a second press
    press(input_focus, KEY_RIGHT, RCTRL);
    EXPECT_EQ(input_focus, 3);
    // The checks above are EXPECT, which do not leave the function on failure, so the real clock
    // comes back in either case.
    FakeClock::remove();
}

TEST_F(MixerKeysTest, RightCtrlSwitchesInMixZonesOnly) {
    struct Case {
        int key;
        const char* what;
        // A function rather than a value, so that the field is read anew after each press.
        int (*get)();
    };
    const Case cases[] = {
        {'B', "monoscope", [] { return (int)mixer.monoscope_on; }},
        {'C', "key_level_clear", [] { return (int)mixer.key_level_clear; }},
        {'G', "gray", [] { return (int)mixer.gray; }},
        {'L', "corner_picture_on", [] { return (int)mixer.corner_picture_on; }},
        {'Z', "output_scanline_blank", [] { return (int)mixer.output_scanline_blank; }},
        {'4', "output_page_flag", [] { return (int)engine.output_page_flag; }},
        {'I', "cmdline_enabled", [] { return (int)mixer_keys.cmdline_enabled; }},
    };
    // Each switch is pressed three times: from slot 0 it stays 0, from zone 6 it goes to 1, from
    // zone 7 back to 0. That shows a toggle shared by the zones, not one kept for each.
    for (const Case& c : cases) {
        press(0, c.key, RCTRL);  // a slot has the focus: nothing
        EXPECT_EQ(c.get(), 0) << c.what;
        press(6, c.key, RCTRL);
        EXPECT_EQ(c.get(), 1) << c.what;
        press(7, c.key, RCTRL);
        EXPECT_EQ(c.get(), 0) << c.what;
    }
    press(5, 'S', RCTRL);
    EXPECT_EQ(engine.state_snap, 1);
    press(5, 'F', RCTRL);
    EXPECT_EQ(engine.windows_active, 1);
}

TEST_F(MixerKeysTest, TimeDistortTypeKeys) {
    // T, Y and U stand for types 1, 2 and 3. The key of the current type turns it off, another key
    // switches straight over: U gives 3, then Y gives 2. The steps build on each other, so their
    // order matters.
    const int sequence[][2] = {{'T', 1}, {'T', 0}, {'U', 3}, {'Y', 2}, {'T', 1}, {'U', 3}, {'U', 0}};
    for (const auto& s : sequence) {
        press(5, s[0], RCTRL);
        EXPECT_EQ(mixer.time_distort_type, s[1]) << (char)s[0];
    }
}

TEST_F(MixerKeysTest, RightCtrlRResetsTheMixAndClearsCommandLineStateIndexAndMonoscope) {
    // Each field gets a value unlike its reset value first; otherwise the checks would pass
    // without a reset.
    mixer.brightness = 3;
    mixer.cross_fade = 200;
    mixer.fader.rotate_add = 99;
    mixer_keys.cmdline_enabled = 1;
    engine.state_browse_index = 4;
    mixer.monoscope_on = 1;
    press(7, 'R', RCTRL);
    EXPECT_EQ(mixer.brightness, 64);
    EXPECT_EQ(mixer.cross_fade, 0);
    EXPECT_EQ(mixer.fader.rotate_add, 10);
    EXPECT_EQ(mixer_keys.cmdline_enabled, 0);
    EXPECT_EQ(engine.state_browse_index, 0);
    EXPECT_EQ(mixer.monoscope_on, 0);
}

TEST_F(MixerKeysTest, QAndWBrowseSavedStatesAndRecordAnInsertThatRuns) {
    TempDir dir;
    // Only the two .vps files count as states, so the index runs 0, 1, 0; with c.txt included it
    // would reach 2.
    dir.write("dat/states/a.vps", "mixer,blur,11\n");
    dir.write("dat/states/b.vps", "mixer,blur,22\n");
    dir.write("dat/states/c.txt", "not a state\n");
    press(5, 'W', RCTRL);
    EXPECT_TRUE(recorded().empty());  // no folder option: nothing to browse
    option_add("browse_states_dir=states");
    // The index moves before the state is recorded, so the first press takes b.vps at index 1, not
    // a.vps at 0.
    press(5, 'W', RCTRL);
    EXPECT_EQ(engine.state_browse_index, 1);
    press(5, 'W', RCTRL);
    EXPECT_EQ(engine.state_browse_index, 0);  // wraps
    press(5, 'Q', RCTRL);
    EXPECT_EQ(engine.state_browse_index, 1);
    // None of these is marked fired: browsing only writes the insert down, and the state takes
    // effect on replay.
    EXPECT_EQ(recorded(), (std::vector<std::string>{"500:insert,states\\b.vps", "500:insert,states\\a.vps",
                                                    "500:insert,states\\b.vps"}));
    // the recorded insert runs the state file when the replay reaches it
    timeline_replay(500, script_pre_event, script_execute);
    timeline_replay(500, script_pre_event, script_execute);
    // The last recorded insert names b.vps, so its 22 stands and not the 11 of a.vps.
    EXPECT_EQ(mixer.blur, 22);
}

TEST_F(MixerKeysTest, StateBrowsingWithoutFilesKeepsTheIndex) {
    TempDir dir;
    dir.write("dat/empty/readme.txt", "x");
    option_add("browse_states_dir=empty");
    // With no state files there is no count to wrap by, so even an index of 3 has to stay as it
    // is.
    engine.state_browse_index = 3;
    press(5, 'Q', RCTRL);
    EXPECT_EQ(engine.state_browse_index, 3);
    EXPECT_TRUE(recorded().empty());
}

TEST_F(MixerKeysTest, FaderKeysActOnFader2InZone6AndOnFader1Otherwise) {
    // Home in zone 7 acts on fader 1
    press(7, KEY_HOME);
    // Plain Home flips both the inversion and the rotation direction, so the direction goes from 1
    // to -1 here and back to 1 on the next press.
    EXPECT_EQ(mixer.fader.invert, 1);
    EXPECT_EQ(mixer.fader.rotate_dir, -1);
    EXPECT_EQ(mixer.fader3.invert, 0);
    press(0, KEY_HOME);
    EXPECT_EQ(mixer.fader.rotate_dir, 1);
    press(6, KEY_HOME, SHIFT);  // the inversion alone
    EXPECT_EQ(mixer.fader2.invert, 1);
    EXPECT_EQ(mixer.fader2.rotate_dir, 1);

    press(6, KEY_INSERT);
    EXPECT_EQ(mixer.fader2.rotate, 1);
    EXPECT_EQ(mixer.fader.rotate, 0);
    press(6, KEY_INSERT, SHIFT);
    // Shift + Insert takes one off the default step of 10 and does not touch the rotate switch.
    // The step stops at 0 going down and at 255 going up.
    EXPECT_EQ(mixer.fader2.rotate_add, 9);
    EXPECT_EQ(mixer.fader2.rotate, 1);
    mixer.fader2.rotate_add = 0;
    press(6, KEY_INSERT, SHIFT);
    EXPECT_EQ(mixer.fader2.rotate_add, 0);
    mixer.fader2.rotate_add = 254;
    press(6, KEY_DELETE, SHIFT);
    press(6, KEY_DELETE, SHIFT);
    EXPECT_EQ(mixer.fader2.rotate_add, 255);

    // The angle is held twice, as a float and as a byte, and plain Delete has to clear both. It
    // also leaves the step at 1, not at the 10 that mixer_reset gives.
    mixer.fader.rotate_angle = 77.5f;
    mixer.fader.rotate_angle_byte = 77;
    mixer.fader.rotate = 1;
    mixer.fader.rotate_dir = -1;
    press(5, KEY_DELETE);
    EXPECT_EQ(mixer.fader.rotate_angle, 0.0f);
    EXPECT_EQ(mixer.fader.rotate_angle_byte, 0);
    EXPECT_EQ(mixer.fader.rotate, 0);
    EXPECT_EQ(mixer.fader.rotate_add, 1);
    EXPECT_EQ(mixer.fader.rotate_dir, 1);

    // Pause alone switches the outline, Shift + Pause its fade and Alt + Pause the fade's
    // direction. From slot 3 they act on fader 1.
    press(3, KEY_PAUSE);
    EXPECT_EQ(mixer.fader.outline, 1);
    press(3, KEY_PAUSE, SHIFT);
    EXPECT_EQ(mixer.fader.outline_fade, 1);
    EXPECT_EQ(mixer.fader.outline, 1);
    press(3, KEY_PAUSE, ALT);
    EXPECT_EQ(mixer.fader.outline_fade_dir, -1);
    press(6, KEY_PAUSE, ALT);
    EXPECT_EQ(mixer.fader2.outline_fade_dir, -1);
}

TEST_F(MixerKeysTest, EndStopsARunningRecordingOnly) {
    // End moves saveavi from 1 to 2 and leaves 0 alone, so it cannot start a recording.
    press(5, KEY_END);
    EXPECT_EQ(engine.saveavi, 0);
    engine.saveavi = 1;
    press(0, KEY_END);
    EXPECT_EQ(engine.saveavi, 2);
}

TEST_F(MixerKeysTest, ZeroTogglesTheZonesSequencer) {
    press(5, '0');
    press(6, '0');
    press(6, '0');
    // Right Ctrl does not block this key. Zone 7 here means fader 3, whereas Home in zone 7 acts
    // on fader 1.
    press(7, '0', RCTRL);
    EXPECT_EQ(mixer.fader.seq_play, 1);
    EXPECT_EQ(mixer.fader2.seq_play, 0);
    EXPECT_EQ(mixer.fader3.seq_play, 1);
    press(5, '0', SHIFT);
    press(5, '0', ALT);
    EXPECT_EQ(mixer.fader.seq_play, 1);
}

TEST_F(MixerKeysTest, TransitionKeysSelectAndRecord) {
    press(5, '7');
    EXPECT_STREQ(mixer.fader_name, "map");
    press(6, 'G');
    EXPECT_STREQ(mixer.fader2_name, "lumacut");
    press(7, 'I');
    EXPECT_STREQ(mixer.fader3_name, "add");
    press(5, 'J');            // no transition has J
    press(5, 'P', SHIFT);     // with Shift it is a map key
    press(5, 'P', RCTRL);
    press(0, 'P');            // not a mix zone
    EXPECT_STREQ(mixer.fader_name, "map");
    // The event key tells which fader was set, and lumacut also records its argument. All three
    // are fired because the selection took effect at the press, so the four ignored presses left
    // nothing behind.
    EXPECT_EQ(recorded(), (std::vector<std::string>{"500:fader,map fired", "500:fader2,lumacut,luma fired",
                                                    "500:fader3,add fired"}));
    EXPECT_STREQ(mixer.fader.seq_names[0], "map");  // select also writes the sequence
}

TEST_F(MixerKeysTest, LeftCtrlSendsInputToTheZonesFaderWithItsOwnKeyLevel) {
    // All three faders run the same transition, so a level landing in the wrong fader would show
    // up in the checks below.
    fader1_select("lumakey");
    fader2_select("lumakey");
    fader3_select("lumakey");
    press(6, 'S', LCTRL);
    EXPECT_EQ(mixer.fader2_key_level, 16);
    EXPECT_EQ(mixer.fader_key_level, 0);
    press(7, 'L', LCTRL);
    EXPECT_EQ(mixer.fader3_key_level, 127);
    EXPECT_EQ(mixer.fader_key_level, 0);
    press(5, 'K', LCTRL);
    EXPECT_EQ(mixer.fader_key_level, 112);
    EXPECT_EQ(mixer.fader2_key_level, 16);
    // zone 6's X sets fader 2's argument, recorded as fader2_param
    timeline_clear();
    press(6, 'X', LCTRL);
    EXPECT_STREQ(mixer.fader2_arg, "rgb");
    EXPECT_EQ(recorded(), (std::vector<std::string>{"500:fader2_param,rgb fired"}));
}

TEST_F(MixerKeysTest, ShiftAndAltPickFaderMapsByKey) {
    // Maps added by earlier tests may still be in the list, so indexes are counted from here: D is
    // first, E is first + 1.
    int first = fader_map_count();
    for (uint8_t key : {'D', 'E'}) {
        Picture p = {};
        picture_create8(&p, render_width, render_height);
        ASSERT_EQ(fader_map_add(key, &p, "test"), 1);
    }
    press(6, 'E', SHIFT);
    EXPECT_EQ(mixer.fader2_map, first + 1);
    press(7, 'D', SHIFT);
    EXPECT_EQ(mixer.fader3_map, first);
    press(5, 'E', SHIFT);
    EXPECT_EQ(mixer.fader_map, first + 1);
    press(5, '@', SHIFT);  // no map has it: the old map stays
    EXPECT_EQ(mixer.fader_map, first + 1);
    press(7, 'E', ALT);
    EXPECT_EQ(mixer.time_distort_map, first + 1);
    press(0, 'D', SHIFT);  // not in a mix zone
    EXPECT_EQ(mixer.fader3_map, first);
    // The third-map switch belongs to fader 1: zone 5 toggles it to 1 and zone 6 leaves it there.
    press(5, '3', LCTRL);
    EXPECT_EQ(mixer.fader_map_3rd, 1);
    press(6, '3', LCTRL);
    EXPECT_EQ(mixer.fader_map_3rd, 1);
}

TEST_F(MixerKeysTest, BlurKeysSetTheTypeAndFillTheSequence) {
    press(5, 'M');
    EXPECT_EQ(mixer.blur_seq_play, 1);
    press(0, 'M');
    EXPECT_EQ(mixer.blur_seq_play, 1);
    if (!blur_types[0].blur) GTEST_SKIP() << "no blur types in this build";
    // The table ends with a row whose blur is null. The assertion after the search stops the test
    // before a key is read from that end row.
    const BlurType* luma = blur_types;
    while (luma->blur && strcmp(luma->name, "luma")) luma++;
    ASSERT_NE(luma->blur, nullptr);
    // Eight presses fill entries 0 to 7 and bring the write position back to 0, so the next one
    // lands in entry 0 and leaves the position at 1.
    for (int i = 0; i < 8; i++) press(5, 'Z');
    press(6, luma->key);  // the ninth entry overwrites entry 0
    EXPECT_STREQ(mixer.blur_name, "luma");
    EXPECT_STREQ(mixer.blur_seq_names[0], "luma");
    EXPECT_STREQ(mixer.blur_seq_names[1], "motion");
    EXPECT_EQ(mixer.blur_seq_write, 1);
    EXPECT_EQ(recorded().back(), "500:blur,luma fired");
}

TEST_F(MixerKeysTest, FKeyPresetsBecomeRequestsTakenAtOnce) {
    // Plain function keys read the f presets and Left Ctrl ones the cf presets, indexed by
    // distance from F1.
    text_copy(mixer_presets.f[0], "picblur", MIXER_PRESET_MAX);
    text_copy(mixer_presets.cf[2], "rotozoom", MIXER_PRESET_MAX);
    text_copy(mixer_presets.f[4], "noise", MIXER_PRESET_MAX);  // not loaded
    press(2, KEY_F1);
    EXPECT_EQ(source_slots[2].row, rows->row(1));
    EXPECT_EQ(recording_count(1, MODULE_MSG_RESET), 1);
    // Focus 4 stands for slots 0 and 1 together, so one press loads both and records two events,
    // "down" before "up".
    press(4, KEY_F1 + 2, LCTRL);
    EXPECT_EQ(source_slots[0].row, rows->row(0));
    EXPECT_EQ(source_slots[1].row, rows->row(0));
    EXPECT_EQ(recorded(), (std::vector<std::string>{"500:source,right,picblur fired", "500:source,down,rotozoom fired",
                                                    "500:source,up,rotozoom fired"}));
    // The unknown name is dropped from the request field, so it is not tried again, and the slot
    // stays empty at row -1.
    press(3, KEY_F1 + 4);  // names no loaded module
    EXPECT_EQ(source_slots[3].row, -1);
    EXPECT_STREQ(source_slots[3].request, "");
    press(3, KEY_F1, ALT);
    press(3, KEY_F1, SHIFT);
    press(5, KEY_F1);  // a mix zone has no preset
    EXPECT_EQ(source_slots[3].row, -1);
    for (int i = 0; i < 4; i++) {
        EXPECT_STREQ(source_slots[i].request, "") << i;
    }
}

TEST_F(MixerKeysTest, EnterTakesPendingRequests) {
    put(0, 0);
    text_copy(source_slots[0].request, "picblur", sizeof source_slots[0].request);
    text_copy(source_slots[3].request, "unknown", sizeof source_slots[3].request);
    recording_log.clear();
    press(5, 'J');
    EXPECT_EQ(source_slots[0].row, rows->row(0));  // no Enter: waiting
    // Enter takes the requests of the slots whatever the focus is. In slot 0 the old module gets
    // UNLOAD and the new one RESET; the unknown name in slot 3 is just cleared.
    press(5, 13, ENTER);
    EXPECT_EQ(source_slots[0].row, rows->row(1));
    EXPECT_EQ(recording_count(0, MODULE_MSG_UNLOAD), 1);
    EXPECT_EQ(recording_count(1, MODULE_MSG_RESET), 1);
    EXPECT_STREQ(source_slots[0].request, "");
    EXPECT_STREQ(source_slots[3].request, "");
    EXPECT_EQ(source_slots[3].row, -1);
}

TEST_F(MixerKeysTest, LeftCtrlArrowsRestartSlots) {
    put(0, 0);
    put(2, 1);
    recording_log.clear();
    press(5, KEY_DOWN, LCTRL);
    press(5, KEY_RIGHT, LCTRL);
    press(5, KEY_UP, LCTRL);  // slot 1 is empty: nothing reaches a module
    std::vector<std::pair<int, int>> got;
    // Packs module and slot into one number: module 1 in slot 2 becomes 12. The expected list also
    // fixes the order, UNLOAD before RESET.
    for (auto& m : recording_log) got.push_back({m.module * 10 + m.slot, m.message});
    EXPECT_EQ(got, (std::vector<std::pair<int, int>>{
                       {0, MODULE_MSG_UNLOAD}, {0, MODULE_MSG_RESET}, {12, MODULE_MSG_UNLOAD}, {12, MODULE_MSG_RESET}}));
    EXPECT_EQ(source_slots[0].row, rows->row(0));
    EXPECT_EQ(source_slots[2].row, rows->row(1));
    EXPECT_EQ(input_focus, 5);
}

TEST_F(MixerKeysTest, RightCtrlUpAndDownCopyWhenTheSourceSlotHoldsAModule) {
    put(1, 1);
    press(5, KEY_UP, RCTRL);  // slot 0 is empty: nothing is copied
    EXPECT_EQ(source_slots[1].row, rows->row(1));
    // Down copies slot 1 into slot 0, Up the other way round.
    press(5, KEY_DOWN, RCTRL);
    EXPECT_EQ(source_slots[0].row, rows->row(1));
    EXPECT_EQ(recording_count(1, MODULE_MSG_COPIED), 1);
    EXPECT_EQ(recording_count(1, MODULE_MSG_RESET), 1);  // only the first one's
}

TEST_F(MixerKeysTest, TabSwapsSlotsInMixZones) {
    put(0, 0);
    press(0, KEY_TAB);  // a slot has the focus
    EXPECT_EQ(source_slots[0].row, rows->row(0));
    press(6, KEY_TAB);
    EXPECT_EQ(source_slots[1].row, rows->row(0));
    // The slot keeps its own name; only the module moved.
    EXPECT_STREQ(source_slots[1].key, "down");
    EXPECT_EQ(recording_count(0, MODULE_MSG_SWAP), 1);
}

TEST_F(MixerKeysTest, CommandLineOpensTakesCharactersAndRunsItsLine) {
    press(5, 13, ENTER);
    EXPECT_EQ(engine.cmdline_open, 0);  // not enabled
    press(5, 'I', RCTRL);
    press(5, 13, ENTER);
    ASSERT_EQ(engine.cmdline_open, 1);
    EXPECT_EQ(engine.char_callback, mixer_cmdline_char);
    // While the line is open, characters reach it through the engine's callback and not through
    // the key handler. Backspace removes the x, and character 13 adds nothing to the text.
    for (const char* p = "mixer,blur,41x"; *p; p++) engine.char_callback(*p);
    engine.char_callback(8);  // backspace
    engine.char_callback(13);
    EXPECT_STREQ(engine.cmdline_text, "mixer,blur,41");
    press(5, KEY_HOME);  // keys belong to the open line
    press(6, '0');
    EXPECT_EQ(mixer.fader.invert, 0);
    EXPECT_EQ(mixer.fader2.seq_play, 0);
    press(5, 13, ENTER);
    EXPECT_EQ(engine.cmdline_open, 0);
    EXPECT_EQ(engine.char_callback, nullptr);
    // Closing the line records it without running it, hence no " fired"; the blur value changes
    // only on the replay below.
    EXPECT_EQ(recorded(), (std::vector<std::string>{"500:mixer,blur,41"}));
    timeline_replay(500, script_pre_event, script_execute);
    EXPECT_EQ(mixer.blur, 41);
}

TEST_F(MixerKeysTest, CommandLineHoldsAtMost64Characters) {
    engine.cmdline_text[0] = 0;
    // The last six of the 70 characters are dropped, and a backspace at the limit then leaves 63.
    for (int i = 0; i < 70; i++) mixer_cmdline_char('a' + i % 26);
    EXPECT_EQ(strlen(engine.cmdline_text), 64u);
    mixer_cmdline_char(8);
    EXPECT_EQ(strlen(engine.cmdline_text), 63u);
    engine.cmdline_text[0] = 0;
    mixer_cmdline_char(8);  // nothing to delete
    EXPECT_STREQ(engine.cmdline_text, "");
}

TEST_F(MixerKeysTest, MouseOverPreviewZonesGoesToTheirFaders) {
    fader1_select("stripe");
    fader2_select("stripe");
    fader3_select("stripe");
    timeline_clear();
    // stripe's Left Ctrl keys set its argument: zone 0 is fader 3, 1 fader 1, 2 fader 2
    input_state.lctrl = input_state.ctrl = 1;
    input_state.key_char = 'C';
    input_state.kind = 2;
    faders_zone_input(0);
    EXPECT_STREQ(mixer.fader3_arg, "4");
    input_state.key_char = 'V';
    faders_zone_input(1);
    EXPECT_STREQ(mixer.fader_arg, "8");
    input_state.key_char = 'B';
    faders_zone_input(2);
    EXPECT_STREQ(mixer.fader2_arg, "16");
    faders_zone_input(3);  // no fader
    // Three zones gave three events; the fourth call added none.
    EXPECT_EQ(recorded().size(), 3u);
}
