/*
 * Follows MIDI controller messages from the option lines that bind them to their effects on the
 * mixer, the timeline, the touch pad and the launch pad. Messages enter by hand, either through
 * the ring and midi_poll or straight through midi_apply. Options have to be added before
 * midi_mapper_init, which reads them. Bindings, input state and timeline are global, so the
 * fixture clears them around each test. Launch pad tests also record the output messages and
 * compare the LED bytes in the order they were sent.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/midi.h"
#include "base/options.h"
#include "core/launchpad.h"
#include "core/midi_mapper.h"
#include "core/timeline.h"
#include "mixer/input_state.h"
#include "mixer/mixer_state.h"
#include "platform/plat_midi.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

class Midi : public ::testing::Test {
protected:
    void SetUp() override {
        option_clear();
        timeline_clear();
        memset(&input_state, 0, sizeof input_state);
    }
    void TearDown() override {
        launchpad_stop();
        plat_midi_out_record(0);
        plat_midi_out_recorded_clear();
        option_clear();
        // Binding again after option_clear drops this test's controllers, which would otherwise
        // stay bound for the next test.
        midi_controls_bind();
        timeline_clear();
    }
    static void options(const std::vector<std::string>& lines) {
        for (const std::string& l : lines) option_add(l.c_str());
    }
    // Values of the timeline events with this key, in list order; an event without a value gives
    // an empty string.
    static std::vector<std::string> recorded(const char* key) {
        std::vector<std::string> out;
        for (TimelineEvent* e = timeline_first.next; e; e = e->next)
            if (e->key && !strcmp(e->key, key)) out.push_back(e->value ? e->value : "");
        // The list head is itself an event, not just a pointer to one. The loop starts behind it,
        // so its value is put in front here.
        if (timeline_first.key && !strcmp(timeline_first.key, key))
            out.insert(out.begin(), timeline_first.value ? timeline_first.value : "");
        return out;
    }
};

TEST_F(Midi, OptionsBindControlsDirectlyOrThroughAnotherOption) {
    // The value of midi_mixer_blur is not a number but the name of another option, which holds
    // controller 21.
    options({"midi_mixer_blur=mykey", "mykey=21", "midi_mixer_xfade=7", "midi_posteffects_outline=9"});
    LogCapture log;
    midi_mapper_init();
    EXPECT_TRUE(log.has("> midi_mapper < init"));
    EXPECT_TRUE(log.has("> midi < no sequencer, running without MIDI input"));
    EXPECT_EQ(midi_controller("midi_mixer_blur"), 21);
    EXPECT_EQ(midi_controller("midi_mixer_xfade"), 7);
    EXPECT_EQ(midi_controller("midi_mixer_xfade3"), -1);  // the mixer asks; no row
    EXPECT_EQ(midi_controller("midi_mixer_contrast"), -1);
    EXPECT_EQ(midi_mapped("midi_mixer_blur"), 1);
    EXPECT_EQ(midi_mapped("midi_mixer_contrast"), 0);
    // Between begin and end only the control bound to this controller reads as changed; others
    // give 0 and the value -1.
    midi_message_begin(21, 50);
    EXPECT_EQ(midi_changed("midi_mixer_blur"), 1);
    EXPECT_EQ(midi_value("midi_mixer_blur"), 50);
    EXPECT_EQ(midi_changed("midi_mixer_contrast"), 0);
    EXPECT_EQ(midi_value("midi_mixer_contrast"), -1);
    int32_t scaled = 0, ranged = 0, toggled = 1;
    midi_message_end();
    // 127 is the top of the controller range, so it scales to 255 and to the upper bound 20, and
    // it flips the toggle from 1 to 0.
    midi_message_begin(7, 127);
    midi_scale255("midi_mixer_xfade", &scaled);
    midi_scale_range("midi_mixer_xfade", &ranged, 10, 20);
    midi_toggle_int("midi_mixer_xfade", &toggled);
    midi_message_end();
    EXPECT_EQ(scaled, 255);
    EXPECT_EQ(ranged, 20);
    EXPECT_EQ(toggled, 0);
    EXPECT_EQ(midi_value("midi_mixer_xfade"), -1);  // between messages nothing changed

    mixer.blur = 0;
    mixer.cross_fade = 0;
    midi_apply(21, 50);
    midi_apply(7, 64);
    EXPECT_EQ(mixer.blur, 50);
    // The fader is scaled from 0..127 to 0..255, so 64 becomes 128, while blur takes its 50 as it
    // is.
    EXPECT_EQ(mixer.cross_fade, 128);
    EXPECT_EQ(input_state.kind, 4);
    EXPECT_EQ(input_state.midi_value[7], 64);
    // The value stays readable after the message, but its changed flag is already down.
    EXPECT_EQ(input_state.midi_changed[7], 0);
    EXPECT_EQ(input_state.midi_last_controller, 7);
}

TEST_F(Midi, RelativeEncodersGiveSignedDeltas) {
    options({"midi_relative_source1=40", "midi_relative_master=mst", "mst=100"});
    midi_mapper_init();
    // The entry is the controller's offset in its group of eight: 43 - 40 = 3, while the master
    // group starts at entry 24, so 107 gives 24 + 7 = 31. Values above 64 keep their low six bits:
    // 66 gives 0x02. Values up to 64 get the two top bits set: 3 gives 0xC3, and 64 gives 0xC0,
    // which is -64 as a signed byte and not 0.
    const struct {
        int controller, value, entry, delta;
    } cases[] = {{43, 3, 3, 0xC3}, {43, 66, 3, 0x02}, {40, 64, 0, 0xC0}, {47, 65, 7, 0x01}, {107, 127, 31, 0x3F}};
    for (const auto& c : cases) {
        midi_apply(c.controller, c.value);
        EXPECT_EQ(input_state.midi_delta[c.entry], c.delta) << c.controller << " " << c.value;
        EXPECT_EQ(input_state.midi_delta_arrived[c.entry], 1);
        int arrived = 0;
        for (uint8_t a : input_state.midi_delta_arrived) arrived += a;
        // A sum of 1 means that the arrival flag of the previous message was cleared.
        EXPECT_EQ(arrived, 1);
    }
    // The group covers 40 to 47. This message sets no flag, yet it still clears the one left by
    // the loop.
    midi_apply(48, 1);  // past the group
    for (uint8_t a : input_state.midi_delta_arrived) {
        EXPECT_EQ(a, 0);
    }
}

TEST_F(Midi, PollRecordsEachMessageWithItsModifiers) {
    options({"midi_mixer_blur=21"});
    midi_mapper_init();
    midi_ring_push(21, 50);
    midi_ring_push(99, 5);
    // Set after the pushes: the record takes the modifiers held when the ring is polled, not when
    // the message arrived.
    input_state.lctrl = input_state.shift = 1;
    midi_poll();
    // A bound controller is recorded by its option name, an unbound one by its number.
    std::vector<std::string> expected = {"midi_mixer_blur,lctrlshift-50", "99,lctrlshift-5"};
    EXPECT_EQ(recorded("midi"), expected);
    int c, v;
    EXPECT_EQ(midi_ring_pop(&c, &v), 0);
    // a full ring drops the newest
    for (int i = 0; i < MIDI_RING_SIZE + 10; i++) midi_ring_push(1, i & 0x7F);
    int n = 0;
    while (midi_ring_pop(&c, &v)) n++;
    // One slot stays free, so the ring holds one message less than its size.
    EXPECT_EQ(n, MIDI_RING_SIZE - 1);
    midi_ring_push(1, 1);
    midi_ring_discard();
    EXPECT_EQ(midi_ring_pop(&c, &v), 0);
}

TEST_F(Midi, TouchPadModesAndTargetsFromMessages) {
    options({"midi_touchpad_on", "midi_touchpad_x=10", "midi_touchpad_y=11", "midi_touchpad_onoff=12",
             "midi_touchpad_but1=20", "midi_touchpad_but5=24", "midi_touchpad_but9=28", "midi_touchpad_but10=29"});
    LogCapture log;
    midi_mapper_init();
    EXPECT_TRUE(log.has("> midi_mapper < touchpad on (10+11 @ 12)"));
    // Polls after each push, so that every message is handled alone. The order matters because a
    // button press takes effect only with the message after it.
    auto send = [](int c, int v) {
        midi_ring_push(c, v);
        midi_poll();
    };
    mixer.cross_fade = mixer.cross_fade2 = 0;
    send(20, 127);  // button 1 pending
    send(10, 127);  // applies mode 1, but the pad is off
    EXPECT_EQ(midi_touchpad().mode, 1);
    EXPECT_EQ(mixer.cross_fade2, 0);
    send(12, 1);
    EXPECT_EQ(midi_touchpad().active, 1);
    // In mode 1 the x axis moves cross_fade2 and the y axis cross_fade.
    send(10, 127);
    send(11, 64);
    EXPECT_EQ(mixer.cross_fade2, 255);
    EXPECT_EQ(mixer.cross_fade, 128);
    send(24, 127);
    send(24, 0);  // the press is applied by the next message
    EXPECT_EQ(midi_touchpad().mode, 5);
    // Pressing the same button again moves on from mode 5 to mode 6.
    send(24, 127);
    send(24, 0);
    EXPECT_EQ(midi_touchpad().mode, 6);
    // button 9: slot 0 then, pressed again, instance 0
    send(28, 127);
    send(28, 0);
    EXPECT_EQ(midi_touchpad().mode, 10);
    EXPECT_EQ(midi_touchpad_on_slot(0), 1);
    EXPECT_EQ(midi_touchpad_on_slot(1), 0);
    send(28, 127);
    send(28, 0);
    EXPECT_EQ(midi_touchpad_on_slot(0), 0);
    EXPECT_EQ(midi_touchpad().instance_target, 0);
    send(10, 127);
    send(11, 0);
    int32_t v = -1, w = -1;
    // With instance 0 as target, 76 reads the x axis and 77 the y axis: x at 127 gives the upper
    // bound 200, y at 0 the lower bound 10.
    EXPECT_EQ(midi_touchpad_param(0, &v, 76, 0, 200), 1);
    EXPECT_EQ(midi_touchpad_param(0, &w, 77, 10, 20), 1);
    EXPECT_EQ(v, 200);
    EXPECT_EQ(w, 10);
    int32_t other = -1;
    // Instance 1 is not the target: the call still returns 1 for a pad axis but leaves the value
    // alone. The 75 below is no axis and returns 0.
    EXPECT_EQ(midi_touchpad_param(1, &other, 76, 0, 200), 1);
    EXPECT_EQ(other, -1);
    EXPECT_EQ(midi_touchpad_param(0, &other, 75, 0, 200), 0);
    // button 1 clears the targets
    send(20, 127);
    // This one message does two things: it lets the pending button 1 clear the targets, and its
    // value 0 switches the pad off.
    send(12, 0);
    EXPECT_EQ(midi_touchpad().instance_target, -1);
    EXPECT_EQ(midi_touchpad().active, 0);
}

class Launchpad : public Midi {
protected:
    TempDir dir;
    // Writes the list, names an output device and starts recording before the init, so that the
    // LED messages sent during the init are in the result. An empty list writes no file, which the
    // missing list test relies on.
    std::vector<PlatMidiSent> start(const std::string& list) {
        if (!list.empty()) dir.write("dat/vellantrope/launcher/list.txt", list);
        option_add("launchpad_out=20");
        plat_midi_out_record(1);
        plat_midi_out_recorded_clear();
        midi_mapper_init();
        return plat_midi_out_recorded();
    }
};

TEST_F(Launchpad, ListAssignsTargetsAndReportsBadOnes) {
    dir.write("dat/vellantrope/launcher/sources/one.txt", "mixer,blur,$slot\n");
    dir.write("dat/vellantrope/launcher/records/rec.txt", "mixer,blur,3\n");
    // Each entry goes to the scene and line set above it. The second $line,1 returns to the pad
    // that _a took, which causes the "already taken" report, and the 300 underscores make the line
    // that is too long.
    std::string list =
        "# the pad's targets\n"
        "$scene,sources\n"
        "$line,1\n"
        "_a one.txt\n"
        "_b missing.txt\n"
        "_c ..\\one.txt\n" +
        std::string(300, '_') + "\n" +
        "$line,1\n"
        "_d one.txt\n"
        "$line,99\n"
        "_e one.txt\n"
        "$scene,records2\n"
        "_f rec.txt\n"
        "_g nothing.txt\n"
        "$scene,samples\n"
        "_h ../up.wav\n";
    LogCapture log;
    start(list);
    EXPECT_TRUE(log.has("> midi < launch pad init"));
    EXPECT_TRUE(log.has("launcher source: error loading target missing.txt"));
    EXPECT_TRUE(log.has("launcher source: error loading target ..\\one.txt"));
    EXPECT_TRUE(log.has("launcher source: assigning one.txt on already taken target"));
    EXPECT_TRUE(log.has("launcher records: error loading target nothing.txt"));
    EXPECT_TRUE(log.has("launcher samples: error initializing sample ../up.wav"));
    EXPECT_NE(log.text().find("line too long, dropped"), std::string::npos);
    ASSERT_NE(launchpad.sources[0][1][0], nullptr);
    // The text is kept with $slot unreplaced, since the slot depends on the line chosen when the
    // pad is pressed.
    EXPECT_STREQ(launchpad.sources[0][1][0], "mixer,blur,$slot\n");
    EXPECT_EQ(launchpad.sources[0][1][1], nullptr);
    // line 99 is line 15, the second bank's last
    ASSERT_NE(launchpad.sources[1][7][0], nullptr);
    EXPECT_EQ(launchpad.record_count, 1);
    // records holds an index into record_name, so 0 here means the first name, rec.txt. The 2 in
    // records2 selects the second bank.
    EXPECT_EQ(launchpad.records[1][0][0], 0);
    EXPECT_STREQ(launchpad.record_name[0], "rec.txt");
    EXPECT_EQ(launchpad.sample_count, 0);
}

TEST_F(Launchpad, MissingListIsReported) {
    LogCapture log;
    start("");
    EXPECT_TRUE(log.has("launcher list access error"));
}

TEST_F(Launchpad, LedsFollowTheSceneAndTheLine) {
    dir.write("dat/vellantrope/launcher/sources/one.txt", "mixer,blur,$slot\n");
    std::vector<PlatMidiSent> sent = start("$scene,sources\n_a one.txt\n");
    // 64 pads off, the top row, then the grid and side column of scene 0
    ASSERT_EQ(sent.size(), 64u + 8u + 72u);
    for (int i = 0; i < 64; i++) {
        EXPECT_EQ(sent[i].status, 0x90);
        // Rows are 16 notes apart: message 10 is column 2 of row 1, note 18.
        EXPECT_EQ(sent[i].data1, (i % 8) + 16 * (i / 8));
        EXPECT_EQ(sent[i].data2, 0x0C);
    }
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(sent[64 + i].status, 0xB0);
        EXPECT_EQ(sent[64 + i].data1, 104 + i);
        EXPECT_EQ(sent[64 + i].data2, i == 0 ? 0x3C : 0x0C);
    }
    // pad (0, 0) holds a source: low green; side button of line 0 lit
    EXPECT_EQ(sent[72].data1, 0);
    EXPECT_EQ(sent[72].data2, 0x1C);
    EXPECT_EQ(sent[73].data2, 0x0C);
    EXPECT_EQ(sent[80].data1, 8);
    EXPECT_EQ(sent[80].data2, 0x3C);

    // top button 2 (controller 105): scene 1, refreshed by the UI thread's reset
    plat_midi_out_recorded_clear();
    // Only stores the message. midi_poll then changes the scene and asks for a refresh, and the
    // LEDs are sent by launchpad_reset.
    launchpad_message_pending(0xB0, 105, 127);
    midi_poll();
    EXPECT_EQ(launchpad.scene, 1);
    ASSERT_EQ(launchpad_refresh_requested(), 1);
    launchpad_reset();
    EXPECT_EQ(launchpad_refresh_requested(), 0);
    sent = plat_midi_out_recorded();
    ASSERT_GE(sent.size(), 8u);
    EXPECT_EQ(sent[0].data2, 0x0C);
    EXPECT_EQ(sent[1].data1, 105);
    EXPECT_EQ(sent[1].data2, 0x3F);

    // back to scene 0, line 2 by its side button, then the pad fires the source for slot 2
    launchpad_input(0xB0, 104, 127);
    plat_midi_out_recorded_clear();
    launchpad_input(0x90, 8 + 16 * 2, 127);
    EXPECT_EQ(launchpad.line[0], 2);
    sent = plat_midi_out_recorded();
    ASSERT_EQ(sent.size(), 72u);
    EXPECT_EQ(sent[2 * 9 + 8].data1, 8 + 32);
    EXPECT_EQ(sent[2 * 9 + 8].data2, 0x3C);
    launchpad_input(0x90, 0, 64);  // not a full press
    EXPECT_TRUE(recorded("mixer").empty());
    plat_midi_out_recorded_clear();
    launchpad_input(0x90, 0, 127);
    std::vector<std::string> expected = {"blur,right"};
    EXPECT_EQ(recorded("mixer"), expected);
    sent = plat_midi_out_recorded();
    // The grid's 72 messages come first and the fired pad's own last, so that the redraw does not
    // cover it.
    ASSERT_EQ(sent.size(), 73u);
    EXPECT_EQ(sent.back().data1, 0);
    EXPECT_EQ(sent.back().data2, 0x3C);  // the fired pad lit
}

// Without the launchpad_out option the init sends nothing, and a top button message that would
// switch the scene leaves no refresh request behind.
TEST_F(Launchpad, NothingStartsWithoutAnOutputDevice) {
    plat_midi_out_record(1);
    plat_midi_out_recorded_clear();
    midi_mapper_init();
    EXPECT_EQ(launchpad.started, 0);
    EXPECT_TRUE(plat_midi_out_recorded().empty());
    launchpad_message_pending(0xB0, 105, 127);
    midi_poll();
    EXPECT_EQ(launchpad_refresh_requested(), 0);
}

}  // namespace
