/*
 * Drives the global trigger list through its whole life: insert by type name and data string, fire
 * one type at a time with trigger_check, remove by data, unlink by node. What a trigger waits for
 * is plain global state (show_time, engine, input_state), so a test sets those fields first and
 * then fires. A trigger that matches writes an entry stamped with show_time into the global
 * timeline. The tests compare text snapshots of both lists, which checks order, content and done
 * marks together.
 */
#include "core/trigger.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/input.h"
#include "base/log.h"
#include "core/timeline.h"

namespace {

// Formats each timeline entry as "time:key,value", leaving out the comma when the value is null.
std::vector<std::string> recorded() {
    std::vector<std::string> out;
    // The tail is the empty node after the last entry, so it is not read, and an empty list has
    // first equal to tail.
    for (TimelineEvent* e = &timeline_first; e != timeline_tail; e = e->next)
        out.push_back(std::to_string(e->time) + ":" + e->key + (e->value ? "," + std::string(e->value) : ""));
    return out;
}

std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (Trigger* t = &trigger_first; t != trigger_tail; t = t->next)
        out.push_back(std::string(t->text) + (t->done ? " done" : ""));
    return out;
}

class Triggers : public ::testing::Test {
protected:
    // Both lists and the input state are globals that outlive a test, so each test starts from
    // cleared lists, recording switched on and time 0.
    void SetUp() override {
        trigger_list_clear();
        timeline_clear();
        recording_on = 1;
        engine.norecord = 0;
        memset(&input_state, 0, sizeof input_state);
        memset(engine.instruments, 0, sizeof engine.instruments);
        engine.module_order = engine.module_row = 0;
        show_time = 0;
    }
    void TearDown() override {
        trigger_list_clear();
        timeline_clear();
        // logged() leaves the echo on, so it is switched off here.
        log_set_echo(0);
    }
    // Takes a plain function pointer, so only lambdas without captures fit; they reach the
    // triggers through the globals.
    std::string logged(void (*f)()) {
        log_set_echo(1);
        testing::internal::CaptureStderr();
        f();
        return testing::internal::GetCapturedStderr();
    }
};

}  // namespace

TEST_F(Triggers, InsertTakesKnownTypesOnly) {
    const char* words[] = {"time", "module_instrument", "module_position", "key_down",
                           "key_up", "joy_button_down", "joy_button_up", "joy_analog"};
    // The position in words is the type number: "key_down" is at 3. BadDataRetiresTheTrigger
    // counts on this when it fires types 0 to 3.
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(trigger_type_find(words[i]), i);
    }
    trigger_list_insert(10, "key_down", "a,end");
    EXPECT_EQ(trigger_count(), 1);
    EXPECT_EQ(trigger_first.time, 10);
    EXPECT_EQ(trigger_first.type, TRIGGER_KEY_DOWN);
    // An unknown type, a null type and null data are each refused, so the count stays at 1.
    std::string err = logged([] {
        trigger_list_insert(0, "sometimes", "x");
        trigger_list_insert(0, nullptr, "x");
        trigger_list_insert(0, "time", nullptr);
    });
    EXPECT_NE(err.find("trigger: unknown type 'sometimes'"), std::string::npos);
    EXPECT_NE(err.find("!! error insert trigger"), std::string::npos);
    EXPECT_EQ(trigger_count(), 1);
}

TEST_F(Triggers, TimeTriggerRecordsAtTheFirstFrameAtOrAfterItsTime) {
    // The time can be a clock string or plain milliseconds: 00:01:00.000 is 60000. The later
    // trigger is inserted first, so list order does not decide which fires first.
    trigger_list_insert(0, "time", "00:01:00.000,log,x");
    trigger_list_insert(0, "time", "1500,cmd,nop;nop");
    show_time = 1499;
    trigger_list_fire(TRIGGER_TIME, trigger_check);
    EXPECT_TRUE(recorded().empty());
    show_time = 1500;
    trigger_list_fire(TRIGGER_TIME, trigger_check);
    EXPECT_EQ(recorded(), (std::vector<std::string>{"1500:cmd,nop;nop"}));
    show_time = 60000;
    trigger_list_fire(TRIGGER_TIME, trigger_check);
    trigger_list_fire(TRIGGER_TIME, trigger_check);  // done triggers are skipped
    EXPECT_EQ(recorded(), (std::vector<std::string>{"1500:cmd,nop;nop", "60000:log,x"}));
    EXPECT_EQ(texts(), (std::vector<std::string>{"00:01:00.000,log,x done", "1500,cmd,nop;nop done"}));
}

// Each trigger lacks a needed part: the time, all data, the row and action, or the key. One per
// type gives four log lines, and done is set although nothing was recorded.
TEST_F(Triggers, BadDataRetiresTheTrigger) {
    trigger_list_insert(0, "time", ",log,x");
    trigger_list_insert(0, "module_instrument", "");
    trigger_list_insert(0, "module_position", "3");
    trigger_list_insert(0, "key_down", ",end");
    std::string err = logged([] {
        for (int type = 0; type <= 3; type++) trigger_list_fire(type, trigger_check);
    });
    size_t n = 0;
    // Searching again from at + 1 counts each message once.
    for (size_t at = err.find("bad trigger data"); at != std::string::npos; at = err.find("bad trigger data", at + 1))
        n++;
    EXPECT_EQ(n, 4u);
    for (Trigger* t = &trigger_first; t != trigger_tail; t = t->next) {
        EXPECT_EQ(t->done, 1);
    }
    EXPECT_TRUE(recorded().empty());
}

TEST_F(Triggers, ModuleTriggersStayArmed) {
    trigger_list_insert(0, "module_position", "3,0,goto,+500");
    trigger_list_insert(0, "module_instrument", "5,log,hit");
    trigger_list_insert(0, "module_instrument", "40,log,never");
    show_time = 100;
    engine.module_order = 3;
    trigger_list_fire(TRIGGER_MODULE_POSITION, trigger_check);
    // Order 3 with row 1 does not match "3,0", so only the fires at 100 and 200 record the goto.
    engine.module_row = 1;
    trigger_list_fire(TRIGGER_MODULE_POSITION, trigger_check);
    engine.module_row = 0;
    show_time = 200;
    trigger_list_fire(TRIGGER_MODULE_POSITION, trigger_check);
    engine.instruments[5].hit_flag = 1;
    trigger_list_fire(TRIGGER_MODULE_INSTRUMENT, trigger_check);
    // The check clears the hit flag it acts on, so the second fire records nothing although the
    // trigger is still armed.
    EXPECT_EQ(engine.instruments[5].hit_flag, 0);
    trigger_list_fire(TRIGGER_MODULE_INSTRUMENT, trigger_check);
    EXPECT_EQ(recorded(), (std::vector<std::string>{"100:goto,+500", "200:goto,+500", "200:log,hit"}));
    for (Trigger* t = &trigger_first; t != trigger_tail; t = t->next) {
        EXPECT_EQ(t->done, 0);
    }
}

TEST_F(Triggers, KeyAndJoystickTriggers) {
    trigger_list_insert(0, "key_down", "a,end");
    trigger_list_insert(0, "key_up", "a,log,up");
    // A key with no action after it: the trigger is marked done once its key arrives, and nothing
    // is recorded.
    trigger_list_insert(0, "key_down", "b,");
    trigger_list_insert(0, "joy_button_down", "3,log,pressed");
    trigger_list_insert(0, "joy_button_up", "99,log,released");
    trigger_list_insert(0, "joy_analog", "1,log,never");
    // Upper case 'A' matches the triggers written with "a".
    input_state.key_char = 'A';
    trigger_list_fire(TRIGGER_KEY_DOWN, trigger_check);
    trigger_list_fire(TRIGGER_KEY_UP, trigger_check);
    input_state.key_char = 'B';
    trigger_list_fire(TRIGGER_KEY_DOWN, trigger_check);
    // Buttons count from 1 in the data, so button 3 reads index 2. State 1 satisfies a down
    // trigger and state 2 an up trigger.
    input_state.joy_button_states[2] = 1;
    input_state.joy_button_states[31] = 2;  // button 99 is limited to 32
    trigger_list_fire(TRIGGER_JOY_BUTTON_DOWN, trigger_check);
    trigger_list_fire(TRIGGER_JOY_BUTTON_UP, trigger_check);
    trigger_list_fire(TRIGGER_JOY_ANALOG, trigger_check);
    // With state 2 the down trigger for button 3 no longer matches, so "pressed" appears once.
    input_state.joy_button_states[2] = 2;
    trigger_list_fire(TRIGGER_JOY_BUTTON_DOWN, trigger_check);
    EXPECT_EQ(recorded(), (std::vector<std::string>{"0:end", "0:log,up", "0:log,pressed", "0:log,released"}));
    EXPECT_EQ(texts(), (std::vector<std::string>{"a,end", "a,log,up", "b, done", "3,log,pressed",
                                                 "99,log,released", "1,log,never"}));
}

// Removal depends on the type: module triggers stay in the list marked done, while key triggers
// are unlinked.
TEST_F(Triggers, RemoveMarksOrUnlinks) {
    trigger_list_insert(0, "key_down", "a,end");
    trigger_list_insert(0, "module_instrument", "5,log,x");
    trigger_list_insert(0, "module_position", "3,0,log,y");
    trigger_list_insert(0, "module_position", "3,1,log,z");
    trigger_list_insert(0, "key_down", "a,log,second");
    trigger_list_insert(0, "key_up", "a,log,up");
    trigger_list_remove(0, "module_instrument", "5");
    // Order and row must both match, so "3,0" stays armed.
    trigger_list_remove(0, "module_position", "3,1");
    // Ignores case and takes only the first match: "a,end" goes and "a,log,second" stays until the
    // next call.
    trigger_list_remove(0, "key_down", "A");
    trigger_list_remove(0, "time", "whatever");
    EXPECT_EQ(texts(), (std::vector<std::string>{"5,log,x done", "3,0,log,y", "3,1,log,z done", "a,log,second",
                                                 "a,log,up"}));
    trigger_list_remove(0, "key_down", "a");
    trigger_list_remove(0, "key_up", "a");
    EXPECT_EQ(texts(), (std::vector<std::string>{"5,log,x done", "3,0,log,y", "3,1,log,z done"}));
}

TEST_F(Triggers, UnlinkKeepsTheListWhole) {
    trigger_list_insert(1, "time", "1,a");
    trigger_list_insert(2, "time", "2,b");
    trigger_list_insert(3, "time", "3,c");
    trigger_list_insert(4, "time", "4,d");
    trigger_list_unlink(trigger_first.next);           // middle
    // The tail is the empty node, so its prev is the last real trigger, "4,d".
    trigger_list_unlink(trigger_tail->prev);           // the last one
    EXPECT_EQ(texts(), (std::vector<std::string>{"1,a", "3,c"}));
    trigger_list_unlink(&trigger_first);               // the static node takes the second's content
    EXPECT_EQ(texts(), (std::vector<std::string>{"3,c"}));
    EXPECT_EQ(trigger_first.time, 3);
    // Checked in both directions, since insertion and the walks rely on the tail and its links.
    EXPECT_EQ(trigger_first.next, trigger_tail);
    EXPECT_EQ(trigger_tail->prev, &trigger_first);
    trigger_list_unlink(&trigger_first);               // the only one
    EXPECT_EQ(trigger_count(), 0);
    EXPECT_EQ(trigger_tail, &trigger_first);
    // Inserting after the list was emptied shows that the static node can be filled again.
    trigger_list_insert(5, "time", "5,e");
    EXPECT_EQ(texts(), (std::vector<std::string>{"5,e"}));
}
