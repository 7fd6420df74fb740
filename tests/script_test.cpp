#include "core/script.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/input.h"
#include "base/log.h"
#include "core/timeline.h"
#include "core/trigger.h"
#include "mixer/mixer.h"
#include "mixer/mixer_state.h"
#include "mixer/sources.h"
#include "tests/support/temp_dir.h"

namespace {

// Walks the list from `timeline_first` and stops at `timeline_tail`, which is an end node and
// holds no event. An event at 1500 with key "log" and value "b,c" becomes "1500:log,b,c", with "
// fired" appended once the replay or a jump has marked it.
std::vector<std::string> recorded() {
    std::vector<std::string> out;
    for (TimelineEvent* e = &timeline_first; e != timeline_tail; e = e->next)
        out.push_back(std::to_string(e->time) + ":" + e->key + (e->value ? "," + std::string(e->value) : "") +
                      (e->fired ? " fired" : ""));
    return out;
}

// A source module that writes down what it receives.
std::vector<std::string> module_log;
// Entries read message@slot, so message 1 sent to slot 1 is "1@1". The line's text is added only
// for `MODULE_MSG_READ_PARAM`, as in "6@2:zoom,12".
void recorder_dispatch(uint8_t message, ModuleCall* call) {
    std::string entry = std::to_string(message) + "@" + std::to_string(call->slot);
    if (message == MODULE_MSG_READ_PARAM && call->line) entry += ":" + std::string(call->line);
    module_log.push_back(entry);
    module_report(call, nullptr, 0);
}

// Runs one command line at time `at` as the replay would: recorded, then fired.
void run(const char* line, int at = 0) {
    // A relative time in the line moves this copy only, so one `run` never shifts the time of the
    // next.
    int t = at;
    // The last argument 0 keeps semicolons as part of the line; the `cmd` test depends on its text
    // staying one event.
    script_add_text(&t, line, 0);
    // The replay time 1 << 30 lies after the usual event times, so whatever is still unfired on
    // the timeline runs too, including events that the line itself adds.
    timeline_replay(1 << 30, script_pre_event, script_execute);
}

// Keeps the script tests apart. `SetUp` copies the source and posteffect tables before it changes
// them, then empties the timeline, triggers, strings and symbols; `TearDown` clears the lists
// again and puts the tables back, so no recorder function stays behind in a module row.
class Script : public ::testing::Test {
protected:
    // One row more than `SOURCE_ROWS`. The copies in both directions take their length from this
    // array, so its size must match what is to be saved of `source_modules`.
    SourceModule saved_rows[SOURCE_ROWS + 1];
    SourceSlot saved_slots[SOURCE_SLOTS];
    ModuleDispatch saved_posteffects;
    uint8_t saved_logo_ready;
    void* saved_states[SOURCE_SLOTS];
    int saved_focus;
    // Gives the posteffect instances a non-null state to point at; the recorder never reads it.
    uint8_t pe_state[64];

    void SetUp() override {
        memcpy(saved_rows, source_modules, sizeof saved_rows);
        memcpy(saved_slots, source_slots, sizeof saved_slots);
        memcpy(saved_states, posteffect_instance_states, sizeof saved_states);
        saved_posteffects = sources.posteffects;
        saved_logo_ready = sources.logo_ready;
        saved_focus = input_focus;
        timeline_clear();
        trigger_list_clear();
        timeline_strings_clear();
        script_symbols_clear();
        recording_on = 1;
        memset(&engine, 0, sizeof engine);
        memset(&input_state, 0, sizeof input_state);
        show_time = time_offset = prev_frame_time = 0;
        // -1 is the value from which the goto test sees that a jump has set the clock base.
        clock_base = -1;
        quit_state = 0;
        module_log.clear();
        // Row -1 means the slot is empty, so a test starts without modules and fills the slots it
        // needs.
        for (int i = 0; i < SOURCE_SLOTS; i++) source_slots[i].row = -1;
    }
    void TearDown() override {
        timeline_clear();
        trigger_list_clear();
        memcpy(source_modules, saved_rows, sizeof saved_rows);
        memcpy(source_slots, saved_slots, sizeof saved_slots);
        memcpy(posteffect_instance_states, saved_states, sizeof saved_states);
        sources.posteffects = saved_posteffects;
        sources.logo_ready = saved_logo_ready;
        input_focus = saved_focus;
        quit_state = 0;
        // Tests and `logged` switch the echo on and mostly leave it on; it is switched off here
        // for whatever runs next.
        log_set_echo(0);
    }
    // Puts the recorder into a row as a loaded module.
    void load_row(int row) {
        // Both fields are needed: the dispatch receives the messages, and a row whose state is not
        // `SOURCE_LOADED` is refused by the `source` command.
        source_modules[row].dispatch = recorder_dispatch;
        source_modules[row].state = SOURCE_LOADED;
    }
    // Returns what the line wrote to stderr. The echo must be on and the capture started before
    // the line runs. Captures can't be nested, so a caller must have ended its own first.
    std::string logged(const char* line, int at = 0) {
        log_set_echo(1);
        testing::internal::CaptureStderr();
        run(line, at);
        return testing::internal::GetCapturedStderr();
    }
};

}  // namespace

// A `$` looks the name up, and a sign in front applies to the result, so "-$speed" is -5. Without
// the `$` a defined name still reads as 0, and digits are read up to the first other character, so
// "3abc" is 3.
TEST_F(Script, ValuesTimestampsAndSymbols) {
    script_define("speed", 5);
    script_define("speed", 9);  // only added: the first of a name wins
    struct Row {
        const char* text;
        int value;
    };
    const Row rows[] = {{"12", 12}, {"+12", 12}, {"-12", -12}, {"$speed", 5}, {"+$speed", 5},
                        {"-$speed", -5}, {"speed", 0}, {"+speed", 0}, {"", 0}, {"3abc", 3}};
    for (const Row& r : rows) {
        EXPECT_EQ(script_value(r.text), r.value) << r.text;
    }
    EXPECT_EQ(script_value_clamped("$speed", 0, 3), 3);
    EXPECT_EQ(script_is_defined("$speed"), 1);
    EXPECT_EQ(script_is_defined("speed"), 0);

    // The test covers the first 12 characters: text after them is allowed, 11 characters are too
    // few, and "1:02:03.4567" has the length but its colons stand in the wrong places.
    EXPECT_TRUE(script_is_timestamp("01:02:03.456"));
    EXPECT_TRUE(script_is_timestamp("01:02:03.456,log"));
    EXPECT_FALSE(script_is_timestamp("01:02:03.45"));
    EXPECT_FALSE(script_is_timestamp("1:02:03.4567"));
    // 1 x 3600000 + 2 x 60000 + 3 x 1000 + 456 = 3723456.
    EXPECT_EQ(script_timestamp_ms("01:02:03.456"), 3723456);
    EXPECT_EQ(script_timestamp_ms("99:59:59.999"), 359999999);

    // Both "speed" entries take a place, so s0 to s125 fill the table at 2 + 126 = 128, and s126
    // onwards is dropped without disturbing what is there.
    for (int i = 0; i < 200; i++) script_define(("s" + std::to_string(i)).c_str(), i);
    EXPECT_EQ(script_symbol_count, SCRIPT_SYMBOLS_MAX);
    EXPECT_EQ(script_is_defined("$s125"), 1);
    EXPECT_EQ(script_is_defined("$s126"), 0);
    script_symbols_clear();
    // A name of 100 characters is cut to 63 and the terminator, while the value after the comma is
    // still found.
    std::string longname(100, 'n');
    script_define_line((longname + ",7").c_str());
    EXPECT_EQ(strlen(script_symbols[0].name), 63u);
    EXPECT_EQ(script_symbols[0].value, 7);
}

// A relative time is the running time plus the step. 2000000000 + 2000000000 doesn't fit an int
// and is held at 2147483647, with a log line; 1000 - 2000000000 = -1999999000 fits and is kept
// without one.
TEST_F(Script, RelativeTimesAreHeldToTheIntRange) {
    // With "+$neg" a relative line moves backwards, which lets the rows reach the lower limit as
    // well.
    script_define("neg", -2000000000);
    const struct {
        int start;
        const char* line;
        int want;
    } rows[] = {
        {2000000000, "+2000000000,log,a", 2147483647},
        {2147483647, "+1,log,b", 2147483647},
        {-2000000000, "+$neg,log,c", -2147483647 - 1},
        {1000, "+$neg,log,d", -1999999000},
        {5, "+2000000000,log,e", 2000000005},
    };
    for (const auto& r : rows) {
        timeline_clear();
        int t = r.start;
        log_set_echo(1);
        testing::internal::CaptureStderr();
        script_add_text(&t, r.line, 0);
        std::string err = testing::internal::GetCapturedStderr();
        log_set_echo(0);
        EXPECT_EQ(t, r.want) << r.line;
        ASSERT_EQ(timeline_count(), 1) << r.line;
        EXPECT_EQ(timeline_first.time, r.want) << r.line;
        // No row lands on a limit by an exact sum, so a wanted value equal to a limit means that
        // the time was held and must have been logged.
        bool held = r.want == 2147483647 || r.want == -2147483647 - 1;
        EXPECT_EQ(err.find("out of range, held at") != std::string::npos, held) << r.line << err;
    }
    // macro times and jumps from an event at the end of the range
    timeline_clear();
    // The macro spreads the values 0, 1 and 2 over 1000 ms, 500 ms apart. The third would fall at
    // 2147484000 and is held at 2147483647.
    timeline_record(2147483000, "log", "{for,0,2,1,1000}", 0);
    // The empty executor keeps the log events from doing anything; only the expansion and the
    // fired marks matter here.
    timeline_replay(2147483000, script_pre_event, [](TimelineEvent*) {});
    EXPECT_EQ(recorded(), (std::vector<std::string>{"2147483000:log,0 fired", "2147483500:log,1",
                                                    "2147483647:log,2"}));
    // The event lives on the stack and is never linked into the timeline; `script_execute` needs
    // just its time, key and value. 2147483000 + 2000000000 is held at the top of the range.
    TimelineEvent g{2147483000, (char*)"goto", (char*)"+2000000000", 0, nullptr, nullptr};
    script_execute(&g);
    EXPECT_EQ(show_time, 2147483647);
}

// `slot_word_index` also knows the word for the pair of slots 0 and 1 and gives it the index 4.
// `slot_find` accepts single slots only, so "s1s2" is -1 there, as an unknown word is.
TEST_F(Script, SlotWords) {
    struct Row {
        const char* word;
        int slot;
    };
    const Row rows[] = {{"down", 0}, {"s1", 0}, {"up", 1},     {"s2", 1},     {"right", 2}, {"s3", 2},   {"master", 3},
                        {"mst", 3},  {"downup", 4}, {"updown", 4}, {"s1s2", 4}, {"left", -1}, {"", -1}};
    for (const Row& r : rows) {
        EXPECT_EQ(slot_word_index(r.word), r.slot) << r.word;
    }
    EXPECT_EQ(slot_find("right"), 2);
    EXPECT_EQ(slot_find("mst"), 3);
    EXPECT_EQ(slot_find("s1s2"), -1);
}

// The running time `t` is carried from call to call: a timestamp sets it, a "+" adds to it, and a
// line without a time takes it as it stands. The result is 0 when an eof was met, in either case
// of letters, and 1 otherwise, also for comments and empty lines.
TEST_F(Script, AddTextTimesSplitCommentsAndEof) {
    int t = 1000;
    EXPECT_EQ(script_add_text(&t, "  # Comment", 0), 1);
    EXPECT_EQ(script_add_text(&t, "", 0), 1);
    // The key is trimmed and lowered. The value is lowered and loses its trailing blank but keeps
    // the leading one, hence "log, hello".
    EXPECT_EQ(script_add_text(&t, " LOG , Hello ", 0), 1);
    EXPECT_EQ(script_add_text(&t, "+500,log,b,c", 0), 1);
    EXPECT_EQ(t, 1500);
    EXPECT_EQ(script_add_text(&t, "00:00:10.000,nop", 0), 1);
    EXPECT_EQ(t, 10000);
    script_define("gap", 250);
    EXPECT_EQ(script_add_text(&t, "+$gap,log,d", 0), 1);
    // With 1 as the last argument the text is split at semicolons and each part may carry its own
    // time: 10250 for the first, 10350 after "+100". The empty part between ";;" ends the line, so
    // what follows is not recorded, though the result stays 1.
    EXPECT_EQ(script_add_text(&t, "log,a; +100 ,log,e;;log,never", 1), 1);
    EXPECT_EQ(script_add_text(&t, "EOF", 0), 0);
    // The parts before the eof are kept, the ones after it are dropped.
    EXPECT_EQ(script_add_text(&t, "log,f;eof;log,never", 1), 0);
    EXPECT_EQ(recorded(), (std::vector<std::string>{"1000:log, hello", "1500:log,b,c", "10000:nop", "10250:log,d",
                                                    "10250:log,a", "10350:log,e", "10350:log,f"}));
}

// The pre handler returns 1 for an event it takes and 0 for one that is left to the executor. A
// `set` without any value still counts as taken.
TEST_F(Script, PreHandlerTakesSetAndTriggers) {
    // Only the commas up to the name split the line; the rest, with its own comma, is the string.
    run("set,str,greeting,hello, world");
    EXPECT_STREQ(timeline_get_string("greeting"), "hello, world");
    // The trigger keeps the event's time, 40, and the text after its kind. Removing it needs just
    // the kind and the key, not the command.
    run("trigger,key_down,a,end", 40);
    ASSERT_EQ(trigger_count(), 1);
    EXPECT_STREQ(trigger_first.text, "a,end");
    EXPECT_EQ(trigger_first.time, 40);
    run("trigger_remove,key_down,a");
    EXPECT_EQ(trigger_count(), 0);
    TimelineEvent e{0, (char*)"log", (char*)"x", 0, nullptr, nullptr};
    EXPECT_EQ(script_pre_event(&e), 0);
    TimelineEvent bare{0, (char*)"set", nullptr, 0, nullptr, nullptr};
    EXPECT_EQ(script_pre_event(&bare), 1);
    // the triggers then fire through the executor
    run("trigger,key_down,q,end");
    // The trigger was written with a small q and `key_char` holds the capital; the two must still
    // match. `quit_state` 2 is what the `end` command leaves.
    input_state.key_char = 'Q';
    trigger_list_fire(TRIGGER_KEY_DOWN, trigger_check);
    timeline_replay(1 << 30, script_pre_event, script_execute);
    EXPECT_EQ(quit_state, 2);
}

// The log shows the order of messages: a reset (1) when a module enters a slot, and an unload (7)
// of the old one before the reset of its replacement, even when both are the same row.
TEST_F(Script, SourcePutsLoadedRowsIntoSlotsAndEmptiesThem) {
    load_row(2);  // "rotozoom"
    run("source,up,rotozoom");
    EXPECT_EQ(source_slots[1].row, 2);
    EXPECT_EQ(module_log, (std::vector<std::string>{"1@1"}));  // RESET
    run("source,up,rotozoom");                                  // replaced: unloaded first
    EXPECT_EQ(module_log, (std::vector<std::string>{"1@1", "7@1", "1@1"}));
    run("source,up,<none>");
    EXPECT_EQ(source_slots[1].row, -1);
    // Slot 0 is filled first, so that the -1 after the next line proves an unknown name empties
    // the slot instead of leaving the old module in it.
    run("source,down,rotozoom");
    run("source,down,nosuch");
    EXPECT_EQ(source_slots[0].row, -1);
    // Set here because the row's state outside the test is not known; the slot must stay empty
    // although the row exists.
    source_modules[3].state = SOURCE_OFF;
    run("source,right,alfapic");  // a row that is not loaded
    EXPECT_EQ(source_slots[2].row, -1);
    run("source,sideways,rotozoom");
    run("source,downup,rotozoom");  // no single slot
    for (int i = 0; i < SOURCE_SLOTS; i++) {
        EXPECT_EQ(source_slots[i].row, -1);
    }
}

// The text after the slot word goes to the module in one piece, commas included.
TEST_F(Script, StatePosteffectAndComboSendTheRestOfTheLine) {
    load_row(2);
    // Written directly rather than by a `source` command, which would put a reset into the log.
    source_slots[2].row = 2;
    run("state,right,zoom,12");
    EXPECT_EQ(module_log, (std::vector<std::string>{"6@2:zoom,12"}));
    module_log.clear();
    sources.posteffects = recorder_dispatch;
    // Each slot gets a state, so a missing one can't be why nothing is sent. Only the first of the
    // three lines gets through: "downup" names no single slot, and the last has no text to pass
    // on.
    for (int i = 0; i < SOURCE_SLOTS; i++) posteffect_instance_states[i] = pe_state;
    run("posteffect,mst,blur,on");
    run("posteffect,downup,blur,on");
    run("posteffect,master");
    EXPECT_EQ(module_log, (std::vector<std::string>{"6@3:blur,on"}));
}

// A replayed key brings its own focus and modifiers, and neither may outlast it: shift and right
// alt were down before and are down afterwards, and the left ctrl named in the line is up again.
// The character and the kind (2 for down, 1 for up) do stay in the record.
TEST_F(Script, KeyReplayLeavesFocusAndModifiersAsTheyWere) {
    input_focus = 6;
    input_state.shift = 1;
    input_state.ralt = input_state.alt = 1;
    run("key_down,up,lctrl-q");
    EXPECT_EQ(input_state.key_char, 'Q');
    EXPECT_EQ(input_state.key_code, -1);
    EXPECT_EQ(input_state.kind, 2);
    EXPECT_EQ(input_focus, 6);
    EXPECT_EQ(input_state.shift, 1);
    EXPECT_EQ(input_state.ralt, 1);
    EXPECT_EQ(input_state.lctrl, 0);
    // Modifier names may be run together before the dash; enter arrives as character 13.
    run("key_up,master,lctrlshift-enter");
    EXPECT_EQ(input_state.key_char, 13);
    EXPECT_EQ(input_state.kind, 1);
    run("key_down,down,space");
    EXPECT_EQ(input_state.key_char, ' ');
    run("key_down,down,7");
    EXPECT_EQ(input_state.key_char, '7');
    // Values no replayed key would leave, so any write by the two lines without a key would show.
    input_state.kind = -1;
    input_state.key_char = 0;
    run("key_down,up,");  // no key: nothing happens
    run("key_down,up");
    EXPECT_EQ(input_state.kind, -1);
    EXPECT_EQ(input_state.key_char, 0);
}

// 7 stands for "not changed": no accepted text here yields it, so only "maybe" may leave it.
// Numbers are held to the row's limits (300 becomes 255, -4 becomes 0), and words are turned into
// numbers by the name of the row.
TEST_F(Script, MixerRowsTakeWordsAndLimits) {
    int32_t value = 7;
    struct Case {
        const char* name;
        int lo, hi;
        const char* text;
        int expected;
    };
    const Case cases[] = {
        {"fader_rotate_dir", -1, 1, "down", -1},     {"fader_rotate_dir", -1, 1, "sideways", 1},
        {"fader_invert", 0, 1, "on", 1},             {"fader_invert", 0, 1, "0", 0},
        {"fader_invert", 0, 1, "maybe", 7},          {"time_distort_type", 0, 3, "fast", 2},
        {"time_distort_type", 0, 3, "framemap", 3},  {"time_distort_type", 0, 3, "9", 3},
        {"cross_fade", 0, 255, "300", 255},          {"blur", 0, 127, "-4", 0},
        {"cross_fade", 0, 255, "128", 128},
    };
    for (const Case& c : cases) {
        value = 7;
        MixerValue row{c.name, &value, -1, c.lo, c.hi};
        script_mixer_set(&row, c.text);
        EXPECT_EQ(value, c.expected) << c.name << " " << c.text;
        // An accepted value is also noted as recorded, so that `mixer_record_changes` doesn't
        // write it to the timeline a second time. A refused text leaves the note at -1.
        EXPECT_EQ(row.last_recorded, c.expected == 7 ? -1 : c.expected) << c.name;
    }
}

// The command words through the mixer's own table and faders; what they set is not recorded again.
TEST_F(Script, MixerAndFaderCommandsReachTheMix) {
    // Takes the present mixer values as already recorded; otherwise differences left by earlier
    // tests would turn up as new events below.
    mixer_values_recorded();
    run("mixer,cross_fade,300");
    run("value,fader_rotate_dir,down");
    run("mixer,nosuch_row,5");
    EXPECT_EQ(mixer.cross_fade, 255);
    EXPECT_EQ(mixer.fader.rotate_dir, -1);
    // Removes the command events themselves, so the list shows only what `mixer_record_changes`
    // adds.
    timeline_clear();
    show_time = 300;
    mixer_record_changes();
    EXPECT_TRUE(recorded().empty());
    // Changed behind the script's back, so it counts as a new change. It is recorded once at show
    // time 300, already marked fired so that the replay doesn't run it again; the second call
    // finds nothing new.
    mixer.cross_fade2 = 17;
    mixer_record_changes();
    mixer_record_changes();
    EXPECT_EQ(recorded(), (std::vector<std::string>{"300:mixer,cross_fade2,17 fired"}));
    run("fader2,strobo");
    EXPECT_STREQ(mixer.fader2_name, "strobo");
}

TEST_F(Script, FaderAndBlurTexts) {
    // The argument also goes into the sequence entry just before `seq_write`, in a ring of 8:
    // position 0 wraps to entry 7, and position 3 below gives entry 2.
    mixer.fader2.seq_write = 0;
    run("fader2_param,stripe-arg");
    EXPECT_STREQ(mixer.fader2_arg, "stripe-arg");
    EXPECT_STREQ(mixer.fader2.seq_args[7], "stripe-arg");
    mixer.fader.seq_write = 3;
    // 36 characters are cut to 29, in the argument and in the sequence alike.
    run("fader_param,abcdefghijklmnopqrstuvwxyz0123456789");
    EXPECT_STREQ(mixer.fader_arg, "abcdefghijklmnopqrstuvwxyz012");  // 29 characters
    EXPECT_STREQ(mixer.fader.seq_args[2], "abcdefghijklmnopqrstuvwxyz012");
    // An index outside the sequence is held to its ends: 12 goes to entry 7, and -3 below goes to
    // entry 0.
    run("fader3_seq,12,lumakey");
    EXPECT_STREQ(mixer.fader3.seq_names[7], "lumakey");
    run("fader_param_seq,-3,rgb");
    EXPECT_STREQ(mixer.fader.seq_args[0], "rgb");
    run("blur_seq,4,luma");
    EXPECT_STREQ(mixer.blur_seq_names[4], "luma");
}

// The commands write into the same input record as the key replay; a mouse position sets the kind
// to 3.
TEST_F(Script, MouseCommandsSetTheInputRecord) {
    run("mouse_position,320,200");
    EXPECT_EQ(input_state.mouse_x, 320);
    EXPECT_EQ(input_state.mouse_y, 200);
    EXPECT_EQ(input_state.kind, 3);
    run("mouse_buttons,1,0");
    EXPECT_EQ(input_state.mouse_left, 1);
    EXPECT_EQ(input_state.mouse_right, 0);
    run("mouse_wheel,-3");
    EXPECT_EQ(input_state.wheel, -3);
    run("mouse_wheel_button,1");
    EXPECT_EQ(input_state.wheel_button, 1);
}

// The lines take their times from the insert event, 5000 and then 5100, and fire in the same
// replay. A backslash in the path finds the file, the CR of each line end is dropped, and reading
// stops at EOF.
TEST_F(Script, InsertPlacesTheFileAfterTheEvent) {
    TempDir dat;
    dat.write("dat/states/a.vps", "log,first\r\n+100,log,second\r\n# skip\r\nEOF\r\nlog,never\r\n");
    run("insert,states\\a.vps", 5000);
    EXPECT_EQ(recorded(), (std::vector<std::string>{"5000:insert,states\\a.vps fired", "5000:log,first fired",
                                                    "5100:log,second fired"}));
    std::string err = logged("insert,nothing.vps");
    EXPECT_NE(err.find("script > can't insert nothing.vps"), std::string::npos) << err;
}

TEST_F(Script, InsertRandPicksOneVpsFile) {
    TempDir dat;
    dat.write("dat/st/x.vps", "log,x");
    dat.write("dat/st/y.vps", "log,y");
    dat.write("dat/st/z.txt", "log,z");
    // Draws the number the command will draw, then seeds again so that the command gets the same
    // one. This holds as long as the command draws once and picks among the two .vps files; z.txt
    // must not count.
    srand(5);
    int pick = rand() % 2;
    srand(5);
    run("insert_rand,st");
    std::vector<std::string> got = recorded();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], pick ? "0:log,y fired" : "0:log,x fired");
    std::string err = logged("insert_rand,empty");
    EXPECT_NE(err.find("WARNING (insert_rand) >> no *.vps files here empty"), std::string::npos) << err;
}

// Each insert that fires adds another at the same time, so one pass would never end without a
// limit. The first event plus one for each of the `TIMELINE_PASS_FIRE_MAX` fired makes the count,
// and the last one added is left unfired.
TEST_F(Script, InsertOfItselfIsBoundedPerPass) {
    TempDir dat;
    dat.write("dat/self.vps", "insert,self.vps\r\n");
    log_set_echo(1);
    testing::internal::CaptureStderr();
    run("insert,self.vps");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("events in one pass"), std::string::npos);
    EXPECT_EQ(timeline_count(), TIMELINE_PASS_FIRE_MAX + 1);
}

TEST_F(Script, ScriptsThatInsertThemselvesTwiceEndWithinFrames) {
    TempDir dat;
    dat.write("dat/selfins.ctl", "00:00:00.100,insert,selfins.ctl\r\n00:00:00.100,insert,selfins.ctl\r\n"
                             "+10,insert,selfins.ctl\r\n");
    ASSERT_NE(timeline_load("selfins.ctl"), 0);
    log_set_echo(1);
    testing::internal::CaptureStderr();
    int passes = 0;
    auto unfired = [] {
        int n = 0;
        for (TimelineEvent* e = &timeline_first; e != timeline_tail; e = e->next) n += !e->fired;
        return n;
    };
    // the three lines of the show start three chains of 10000 inserts each; every pass fires 10000
    while (unfired() && passes < 40) {
        // 200 is later than both event times, 100 and 110, so the limit per pass is all that can
        // leave events unfired. With 10000 files of three lines for each chain there are 3 + 3 x
        // 30000 = 90003 events, which takes ten passes.
        timeline_replay(200, script_pre_event, script_execute);
        passes++;
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(unfired(), 0);
    EXPECT_LE(passes, 12);
    std::string refused = "script > can't insert selfins.ctl: more than 10000 nested inserts";
    size_t count = 0;
    for (size_t at = err.find(refused); at != std::string::npos; at = err.find(refused, at + 1)) count++;
    EXPECT_EQ(count, 3u);  // once for each chain
    // The absolute times start again at 100 in each inserted copy, so "+10" gives 110 however deep
    // the insert is; the times must not creep upwards.
    for (TimelineEvent* e = &timeline_first; e != timeline_tail; e = e->next) {
        EXPECT_TRUE(e->time == 100 || e->time == 110) << e->time;
        // Stops at the first wrong time, as `EXPECT_TRUE` goes on and could report tens of
        // thousands of events.
        if (e->time != 100 && e->time != 110) break;
    }
}

TEST_F(Script, ScriptsThatInsertEachOtherAreCutToo) {
    TempDir dat;
    dat.write("dat/a.vps", "insert,b.vps\r\n");
    dat.write("dat/b.vps", "insert,a.vps\r\ninsert,a.vps\r\n");
    log_set_echo(1);
    testing::internal::CaptureStderr();
    run("insert,a.vps");
    // `run` makes one pass, and a pass fires a limited number of events, fewer than the 14096
    // expected here; the further passes finish the rest.
    for (int i = 0; i < 10; i++) timeline_replay(1 << 30, script_pre_event, script_execute);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("more than 10000 nested inserts"), std::string::npos);
    int inserts = 0, unfired = 0;
    for (TimelineEvent* e = &timeline_first; e != timeline_tail; e = e->next) {
        inserts += !strcmp(e->key, "insert");
        unfired += !e->fired;
    }
    EXPECT_EQ(unfired, 0);
    // the first event and the lines of the 10000 files inserted, level by level: a.vps 1, 2, 4, .. 2048
    // times and 1810 of the 4096 of the next level (5905), b.vps 1, 2, .. 2048 times (4095)
    EXPECT_EQ(inserts, 1 + 5905 + 2 * 4095);
}

// A jump marks the events before its target as fired and those at or after it as unfired, in both
// directions: at 12000 the event of that time is still to run, and back at 5000 all three are.
TEST_F(Script, GotoSetsShowTimeAndMarks) {
    int t = 0;
    script_add_text(&t, "00:00:05.000,log,a", 0);
    script_add_text(&t, "00:00:11.000,log,b", 0);
    script_add_text(&t, "00:00:12.000,log,c", 0);
    engine.fps_now = 50.0f;  // the step before the jump took 20 ms
    TimelineEvent e{10000, (char*)"goto", (char*)"+2000", 0, nullptr, nullptr};
    script_execute(&e);
    EXPECT_EQ(show_time, 12000);
    EXPECT_EQ(time_offset, 12000);
    // 50 frames a second make a step of 20 ms, so the previous frame is put at 12000 - 20 and the
    // first frame after the jump sees a normal step.
    EXPECT_EQ(prev_frame_time, 11980);
    EXPECT_NE(clock_base, -1);
    EXPECT_EQ(recorded(), (std::vector<std::string>{"5000:log,a fired", "11000:log,b fired", "12000:log,c"}));
    TimelineEvent back{12000, (char*)"goto", (char*)"-7000", 0, nullptr, nullptr};
    script_execute(&back);
    EXPECT_EQ(show_time, 5000);
    EXPECT_EQ(recorded(), (std::vector<std::string>{"5000:log,a", "11000:log,b", "12000:log,c"}));
    struct Row {
        const char* value;
        int at, expected;
    };
    // A value with a sign counts from the event's time (100 + 250 = 350, 300 - 250 = 50); one
    // without is the show time itself, whether a timestamp or plain milliseconds.
    const Row rows[] = {{"00:01:00.000", 0, 60000}, {"777", 50, 777}, {"+$jump", 100, 350}, {"-$jump", 300, 50}};
    script_define("jump", 250);
    for (const Row& r : rows) {
        TimelineEvent g{r.at, (char*)"goto", (char*)r.value, 0, nullptr, nullptr};
        script_execute(&g);
        EXPECT_EQ(show_time, r.expected) << r.value;
    }
    TimelineEvent rt{0, (char*)"goto", (char*)"<realtime>", 0, nullptr, nullptr};
    // Read before the jump, so the time of day that the jump takes can only be the same or a
    // little later.
    int before = time_of_day_ms();
    script_execute(&rt);
    EXPECT_GE(show_time, before);
    EXPECT_LE(show_time, before + 2000);
}

// The target is the event's time plus the step: 40 - 99999 = -99959 is logged and held at 0. In
// "00:00:0/.000" the slash is the character just below '0' and counts as -1 second, hence -1000. A
// target of exactly 0 is a proper one and is not logged.
TEST_F(Script, GotoBeforeTheStartIsHeldAtZero) {
    const struct {
        int at;
        const char* value;
        const char* logged;  // null: nothing logged
        int want;
    } rows[] = {
        {40, "-99999", "script > goto -99959 is before the show's start, held at 0", 0},
        {3, "-5", "script > goto -2 is before the show's start, held at 0", 0},
        {100, "00:00:0/.000", "script > goto -1000 is before the show's start, held at 0", 0},
        {100, "-100", nullptr, 0},
        {100, "-99", nullptr, 1},
    };
    for (const auto& r : rows) {
        timeline_clear();
        int t = 0;
        script_add_text(&t, "00:00:00.000,log,a", 0);
        script_add_text(&t, "00:00:00.050,log,b", 0);
        // Marks both events as fired first, so that an unfired one afterwards shows that the jump
        // has reset it.
        timeline_mark_until(1000);
        log_set_echo(1);
        testing::internal::CaptureStderr();
        TimelineEvent g{r.at, (char*)"goto", (char*)r.value, 0, nullptr, nullptr};
        script_execute(&g);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(show_time, r.want) << r.value;
        EXPECT_EQ(time_offset, r.want) << r.value;
        if (r.logged) {
            EXPECT_NE(err.find(r.logged), std::string::npos) << err;
        } else {
            EXPECT_EQ(err.find("held at 0"), std::string::npos) << err;
        }
        // a jump back to 0 or 1 runs the show again from there
        const std::vector<std::string> from0 = {"0:log,a", "50:log,b"}, from1 = {"0:log,a fired", "50:log,b"};
        EXPECT_EQ(recorded(), r.want == 0 ? from0 : from1) << r.value;
    }
}

// The fields are added up without carrying or cutting: 99 minutes are 5940000 ms. Only minutes and
// seconds over 59 are logged; 99 hours are accepted as they are.
TEST_F(Script, TimesWithMinutesOrSecondsOver59AreLoggedAndReadAsTheyStand) {
    const struct {
        const char* line;
        int time;
        bool logged;
    } rows[] = {
        {"00:99:00.000,log,a", 5940000, true},
        {"00:00:75.000,log,b", 75000, true},
        {"99:99:99.999,log,c", 362439999, true},
        {"00:59:59.999,log,d", 3599999, false},
        {"99:00:00.000,log,e", 356400000, false},
    };
    for (const auto& r : rows) {
        log_set_echo(1);
        testing::internal::CaptureStderr();
        int t = 0;
        timeline_clear();
        script_add_text(&t, r.line, 0);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(t, r.time) << r.line;
        std::string want = "script > time " + std::string(r.line, 12) +
                           " out of range (minutes or seconds over 59), read as " + std::to_string(r.time);
        EXPECT_EQ(err.find(want) != std::string::npos, r.logged) << err;
        // the loader and a goto read them the same way
        testing::internal::CaptureStderr();
        timeline_clear();
        timeline_load_text(r.line, (int)strlen(r.line));
        TimelineEvent g{0, (char*)"goto", (char*)"", 0, nullptr, nullptr};
        // The event only points at this string, so it must live until `script_execute` has
        // returned.
        std::string stamp(r.line, 12);
        g.value = (char*)stamp.c_str();
        script_execute(&g);
        err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(timeline_count(), 1);
        EXPECT_EQ(timeline_first.time, r.time) << r.line;
        EXPECT_EQ(show_time, r.time) << r.line;
        size_t count = 0;
        for (size_t at = err.find(want); at != std::string::npos; at = err.find(want, at + 1)) count++;
        // The loader and the goto each log the time once.
        EXPECT_EQ(count, r.logged ? 2u : 0u) << err;
    }
}

// The replay walks on after the jump: what the jump passes is marked fired and never runs; an
// "end" it passes ends the show as it would have.
TEST_F(Script, ReplayWithGoto) {
    std::string text =
        "00:00:00.000,log,a\n00:00:01.000,goto,00:00:05.000\n00:00:03.000,log,skipped\n00:00:03.000,end\n"
        "00:00:05.000,set,str,s,reached\n";
    // Five events are loaded. The replay to 1000 runs the first two and jumps; the log and the end
    // at 3000 lie before the target and are only marked.
    timeline_load_text(text.data(), (int)text.size());
    log_set_echo(1);
    testing::internal::CaptureStderr();
    timeline_replay(1000, script_pre_event, script_execute);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(show_time, 5000);
    EXPECT_EQ(recorded()[2], "3000:log,skipped fired");
    EXPECT_EQ(recorded()[3], "3000:end fired");
    EXPECT_EQ(err.find("skipped"), std::string::npos) << err;
    EXPECT_NE(err.find("script > goto 00:00:05.000 passes the show's end, the show ends"), std::string::npos) << err;
    EXPECT_EQ(quit_state, 2);
    // The event at the target's own time, 5000, was left unfired and runs in this pass.
    timeline_replay(show_time, script_pre_event, script_execute);
    EXPECT_STREQ(timeline_get_string("s"), "reached");

    // the issue's form: a goto far past the end, and one to the end's own time, which lets it run
    struct Row {
        const char* script;
        int quit_after_jump;
    };
    // The `end` is at 1000. Only the first jump goes beyond it and ends the show; a jump to
    // exactly 1000 or to 900 leaves it to run later.
    const Row rows[] = {
        {"00:00:00.400,goto,99:99:99.999\n00:00:01.000,end\n", 2},
        {"00:00:00.400,goto,00:00:01.000\n00:00:01.000,end\n", 0},
        {"00:00:00.400,goto,00:00:00.900\n00:00:01.000,end\n", 0},
    };
    for (const Row& r : rows) {
        timeline_clear();
        quit_state = 0;
        timeline_load_text(r.script, (int)strlen(r.script));
        // The echo is still on from above, so the capture keeps the messages out of the test
        // output.
        testing::internal::CaptureStderr();
        timeline_replay(400, script_pre_event, script_execute);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(quit_state, r.quit_after_jump) << r.script;
    }
    // the jump to the end's time: the end runs when show time gets there
    timeline_clear();
    quit_state = 0;
    timeline_load_text(rows[1].script, (int)strlen(rows[1].script));
    timeline_replay(400, script_pre_event, script_execute);
    timeline_replay(show_time, script_pre_event, script_execute);
    EXPECT_EQ(quit_state, 2);
}

// The position trigger waits for order 3, row 0, and the instrument trigger for a hit on 7.
// Setting a note or a volume is no hit, so two log events are expected, one from each trigger.
TEST_F(Script, ModuleCommandsFireTheirTriggers) {
    run("trigger,module_position,3,0,log,pos");
    run("trigger,module_instrument,7,log,hit");
    run("module_position,3,0", 100);
    EXPECT_EQ(engine.module_order, 3);
    EXPECT_EQ(engine.module_row, 0);
    run("module_instrument,7,note,60");
    run("module_instrument,7,volume,90");
    run("module_instrument,33,on");
    run("module_instrument,7,on", 200);
    EXPECT_EQ(engine.instruments[7].note, 60);
    EXPECT_EQ(engine.instruments[7].volume, 90);
    EXPECT_EQ(engine.instruments[7].hit, 1);
    EXPECT_EQ(engine.instruments[7].hit_flag, 0);  // taken by the trigger
    // Looks for ":log," because the colon follows the event's time: the trigger lines hold ",log,"
    // inside their own text and are not counted.
    int logs = 0;
    for (const std::string& r : recorded())
        if (r.rfind(":log,", std::string::npos) != std::string::npos) logs++;
    EXPECT_EQ(logs, 2);
}

// The text must be printed as data. Used as a format, %s would read an argument that isn't there
// and %n would write through one.
TEST_F(Script, LogTextIsNeverAFormat) {
    std::string err = logged("log,100%s %n %d done");
    EXPECT_NE(err.find("100%s %n %d done"), std::string::npos) << err;
    err = logged("time");
    EXPECT_NE(err.find("-"), std::string::npos);
}

// Each command is checked by the flags it leaves. `snap_key` is set again before `screenshot`
// because `record` has just cleared it, and both commands must do so.
TEST_F(Script, FlagsEndCmdAndDefine) {
    engine.snap_key = 1;
    run("screen_snap");
    run("state_snap");
    EXPECT_EQ(engine.screen_snap, 1);
    EXPECT_EQ(engine.state_snap, 1);
    engine.screen_snap = 0;
    engine.saved_frames = 9;
    run("record");
    EXPECT_EQ(engine.saveavi, 1);
    EXPECT_EQ(engine.saved_frames, 0);
    EXPECT_EQ(engine.snap_key, 0);
    engine.snap_key = 1;
    run("screenshot");
    EXPECT_EQ(engine.screen_snap, 1);
    EXPECT_EQ(engine.snap_key, 0);
    run("nop");
    run("music");
    run("music_stop");
    // As a command, eof ends nothing: `quit_state` is still 0 below, until `end` sets it to 2.
    run("eof");
    run("whatever,1");
    run("$define,tempo,120");
    EXPECT_EQ(script_value("$tempo"), 120);
    timeline_clear();
    // The lines of a `cmd` are placed from show time, not from the event's own time 10: 4000 for
    // the first and 4100 for the "+100".
    show_time = 4000;
    run("cmd,log,a;+100,log,b", 10);
    EXPECT_EQ(recorded(),
              (std::vector<std::string>{"10:cmd,log,a;+100,log,b fired", "4000:log,a fired", "4100:log,b fired"}));
    EXPECT_EQ(quit_state, 0);
    run("end");
    EXPECT_EQ(quit_state, 2);
}

// Deletes what comes later than the command's time plus its optional offset. Without an offset, b
// at the same time 2000 stays and c goes. With -1500 the border is 500, so a, c and the running
// command's own event all go, and the replay must cope with that.
TEST_F(Script, TimelineDeleteUp) {
    int t = 0;
    for (const char* line : {"00:00:01.000,a", "00:00:02.000,timeline_delete_up", "00:00:02.000,b",
                             "00:00:03.000,c"})
        script_add_text(&t, line, 0);
    timeline_replay(2000, script_pre_event, script_execute);
    EXPECT_EQ(recorded(), (std::vector<std::string>{"1000:a fired", "2000:timeline_delete_up fired", "2000:b fired"}));
    timeline_clear();
    t = 0;
    for (const char* line : {"00:00:01.000,a", "00:00:02.000,timeline_delete_up,-1500", "00:00:03.000,c"})
        script_add_text(&t, line, 0);
    timeline_replay(2000, script_pre_event, script_execute);
    EXPECT_EQ(recorded(), std::vector<std::string>{});
}

static std::vector<uint8_t> logo_messages;
// A dispatch is a plain function and can't capture anything, so the messages go to a file-level
// list, which the test empties before use.
static void logo_dispatch(uint8_t message, ModuleCall* call) {
    logo_messages.push_back(message);
    module_report(call, nullptr, 0);
}

// Two runs switch the logo on and off again, and together they send a single reset.
TEST_F(Script, PelloxTogglesTheLogoAndResetsIt) {
    source_modules[SOURCE_ROW_LOGO].dispatch = logo_dispatch;
    sources.logo_ready = 1;
    logo_messages.clear();
    run("pellox");
    EXPECT_EQ(mixer.logo_show, 1);
    run("pellox");
    EXPECT_EQ(mixer.logo_show, 0);
    EXPECT_EQ(logo_messages, (std::vector<uint8_t>{MODULE_MSG_RESET}));
}
