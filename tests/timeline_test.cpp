/*
 * Exercises the timeline, a doubly linked list of timed commands that runs from the static node
 * timeline_first to an empty tail node, through loading, recording, saving, macro expansion,
 * replay and jumps. events() and flags() turn the list into values that can be compared, and the
 * replay callbacks write what they run into the shared vector ran, which has to be cleared before
 * a pass is checked. The list and its switches are global, so the fixture resets them around each
 * test. The later tests let commands jump, record and delete while a pass is running. The last one
 * compares the timeline with WalkModel, a plain list walked from end to end, over generated
 * scripts.
 */
#include "core/timeline.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <sstream>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/input.h"
#include "base/log.h"
#include "core/script.h"
#include "core/trigger.h"
#include "mixer/sources.h"
#include "tests/support/temp_dir.h"

namespace {

// A copy of one event with strings of its own, so it stays valid after timeline_clear or a change
// to the list.
struct Ev {
    int time;
    std::string key;
    std::string value;  // "(null)" for no value
    int fired;
    bool operator==(const Ev& o) const {
        return time == o.time && key == o.key && value == o.value && fired == o.fired;
    }
};

// Lets the test library print events in a failed comparison. It has to stand in the same namespace
// as Ev to be found.
std::ostream& operator<<(std::ostream& os, const Ev& e) {
    return os << "{" << e.time << ", " << e.key << ", " << e.value << ", " << e.fired << "}";
}

// The tail node is a placeholder without a key, so the walk stops in front of it. In an empty list
// the tail is timeline_first itself and the result is empty.
std::vector<Ev> events() {
    std::vector<Ev> out;
    for (TimelineEvent* e = &timeline_first; e != timeline_tail; e = e->next)
        out.push_back({e->time, e->key, e->value ? e->value : "(null)", e->fired});
    return out;
}

void load(const std::string& text) { timeline_load_text(text.data(), (int)text.size()); }

class Timeline : public ::testing::Test {
protected:
    // The list, the string table, the script symbols and the switches outlive a test. Recording
    // must be on and norecord off, because timeline_record adds nothing otherwise and most
    // expectations here would fail.
    void SetUp() override {
        timeline_clear();
        trigger_list_clear();
        timeline_strings_clear();
        script_symbols_clear();
        recording_on = 1;
        engine.norecord = 0;
        show_time = 0;
    }
    // Turns the echo off here and not in the tests that turn it on, so it also happens when an
    // ASSERT leaves a test early.
    void TearDown() override {
        timeline_clear();
        log_set_echo(0);
    }
};

// Replay callbacks that write down what ran.
std::vector<std::string> ran;
// The result 0 means that the event was not handled, so the pass hands it on to the executor.
int pre_none(TimelineEvent*) { return 0; }
void exec_note(TimelineEvent* e) { ran.push_back(std::string(e->key) + (e->value ? "," + std::string(e->value) : "")); }

}  // namespace

TEST_F(Timeline, LoadTimeFormsInFileOrder) {
    // A full stamp sets the current time, +n adds to it, and a line without a time uses it as it
    // is. So 5000 and +1000 give 6000 for the next three events, and 1250 and +250 give 1500. The
    // list keeps the order of the file even where the time goes back. Upper case, blanks around a
    // command and both line endings are accepted.
    load("00:00:05.000,log,a\r\n"
         "+1000,log,b\r\n"
         "log,c\r\n"
         "  NOP  \n"
         "00:00:01.250,Mixer,Cross_Fade,128\r\n"
         "+250,log,d,e,f\r\n"
         "01:02:03.456,start\r\n");
    std::vector<Ev> want = {
        {5000, "log", "a", 0},           {6000, "log", "b", 0},
        {6000, "log", "c", 0},           {6000, "nop", "(null)", 0},
        {1250, "mixer", "cross_fade,128", 0}, {1500, "log", "d,e,f", 0},
        {3723456, "start", "(null)", 0},
    };
    EXPECT_EQ(events(), want);
    // 1 h, 2 min and 3.456 s are 3600000 + 120000 + 3456 ms. For a key that occurs several times
    // the first one in the list counts, hence 5000 for log.
    EXPECT_EQ(timeline_find_key("start"), 3723456);
    EXPECT_EQ(timeline_find_key("log"), 5000);
    EXPECT_EQ(timeline_find_key("nosuch"), -1);
}

TEST_F(Timeline, LoadSymbolsCommentsEofAndBadLines) {
    // A $define takes effect while the text is being loaded, so +$speed on the next line already
    // adds 5. A name without the $ adds 0, which leaves y at 5 as well.
    load("# a comment\n"
         "; another\n"
         "\n"
         "$define,speed,5\n"
         "+$speed,log,x\n"
         "+speed,log,y\n"
         "+500\n"  // a delta with no command: ignored, the time stays
         ",stray\n"
         "+-$speed,log,z\n"  // "-$speed" is no symbol and atoi("+-...") is 0
         "EOF\n"
         "log,after\n");
    // The $define is in the list as already fired, since loading has carried it out. EOF becomes
    // an ordinary event and does not end the load: log,after still follows it.
    std::vector<Ev> want = {
        {0, "$define", "speed,5", 1}, {5, "log", "x", 0},   {5, "log", "y", 0},
        {5, "log", "z", 0},           {5, "eof", "(null)", 0}, {5, "log", "after", 0},
    };
    EXPECT_EQ(events(), want);
    EXPECT_EQ(script_is_defined("$speed"), 1);
}

TEST_F(Timeline, LoadLongLinesAreDroppedWhole) {
    // 128 characters are one line; longer lines are dropped whole, never read as two
    std::string line128 = "log," + std::string(124, 'x');
    // The comment is 127 characters long before the text that is joined to it. A reader that cut
    // long lines into pieces of about 128 would take the tail for a line of its own and add the
    // INJECTED event.
    std::string comment = "#" + std::string(126, 'c');
    log_set_echo(1);
    testing::internal::CaptureStderr();
    load(line128 + "\r\n" + "log," + std::string(200, 'x') + "\n" + comment + "00:00:00.100,log,INJECTED\r\nlog,after\n");
    std::string err = testing::internal::GetCapturedStderr();
    // The line with 4 + 124 = 128 characters is still accepted, with its whole value.
    EXPECT_EQ(events(), (std::vector<Ev>{{0, "log", std::string(124, 'x'), 0}, {0, "log", "after", 0}}));
    std::string want = "line too long, dropped: replay script (more than 128 characters)";
    // Two lines are too long, the log line and the comment, so the message must be found a second
    // time behind the first match.
    size_t first = err.find(want);
    ASSERT_NE(first, std::string::npos) << err;
    EXPECT_NE(err.find(want, first + 1), std::string::npos) << err;
}

TEST_F(Timeline, LoadRelativeTimesAreHeldToTheIntRange) {
    // 2000000000 + 2000000000 does not fit an int and is held at 2147483647. Adding -2147483647
    // then gives 0, next -2147483647, and the third time the sum is held at the lowest int.
    load("+2000000000,log,a\n+2000000000,log,b\n$define,back,-2147483647\n+$back,log,c\n+$back,log,d\n"
         "+$back,log,e\n");
    EXPECT_EQ(events(), (std::vector<Ev>{{2000000000, "log", "a", 0},
                                         {2147483647, "log", "b", 0},
                                         {2147483647, "$define", "back,-2147483647", 1},
                                         {0, "log", "c", 0},
                                         {-2147483647, "log", "d", 0},
                                         {-2147483647 - 1, "log", "e", 0}}));
}

TEST_F(Timeline, LoadFromTheDataFolder) {
    TempDir dir;
    // The last line has no line end and must still become an event.
    dir.write("dat/show.ctl", "00:00:02.000,log,a\r\nend");
    // The name is given with a capital letter and finds dat/show.ctl in lower case.
    EXPECT_NE(timeline_load("Show.ctl"), 0);
    EXPECT_EQ(events(), (std::vector<Ev>{{2000, "log", "a", 0}, {2000, "end", "(null)", 0}}));
    // A failed load returns 0 and also leaves the list empty: the two events of the first script
    // are gone.
    EXPECT_EQ(timeline_load("missing.ctl"), 0);
    EXPECT_EQ(timeline_count(), 0);
}

TEST_F(Timeline, RecordInsertsInTimeOrderAfterEqualTimes) {
    timeline_record(100, "b", "1", 0);
    // The walk starts at the address of the static node, so an event that belongs in front must
    // end up in that node, and the one that was there moves behind it.
    timeline_record(50, "a", nullptr, 1);  // before the static first node
    timeline_record(100, "c", "2", 0);     // after the equal time
    timeline_record(75, "d", "3", 0);      // in the middle
    timeline_record(500, "e", "4", 0);     // at the tail
    std::vector<Ev> want = {
        {50, "a", "(null)", 1}, {75, "d", "3", 0}, {100, "b", "1", 0}, {100, "c", "2", 0}, {500, "e", "4", 0},
    };
    EXPECT_EQ(events(), want);
    // Checks the backward links too, up to the link from the tail node to the last event.
    for (TimelineEvent* e = &timeline_first; e != timeline_tail; e = e->next) {
        EXPECT_EQ(e->next->prev, e);
    }
    EXPECT_EQ(timeline_tail->key, nullptr);
    EXPECT_EQ(timeline_tail->next, nullptr);

    // Either switch alone suppresses recording, so the count stays at 5.
    recording_on = 0;
    timeline_record(1, "x", nullptr, 0);
    recording_on = 1;
    engine.norecord = 1;
    timeline_record(1, "x", nullptr, 0);
    engine.norecord = 0;
    EXPECT_EQ(timeline_count(), 5);
}

TEST_F(Timeline, RecordFollowsTheLastEqualOrEarlierEventAlsoInAScriptOutOfOrder) {
    // a script out of time order: recording places each event after the last event (from the end)
    // whose time is not later than its own, as a walk back from the tail would
    load("00:00:05.000,log,a\r\n00:00:01.000,log,b\r\n00:00:03.000,log,c\r\n00:00:03.000,log,d\r\n");
    // Traced from the end of the list: 4000 goes behind d. 3000 passes r1 and also stops behind d.
    // 2000 passes the events at 3000 and stops behind b at 1000. 500 finds nothing that is not
    // later and becomes the first event, although a at 5000 follows it.
    timeline_record(4000, "r", "1", 0);
    timeline_record(3000, "r", "2", 0);
    timeline_record(2000, "r", "3", 0);
    timeline_record(500, "r", "4", 0);
    timeline_record(6000, "r", "5", 0);
    timeline_record(3000, "r", "6", 0);
    timeline_record(0, "r", "7", 0);
    std::vector<Ev> want = {
        {0, "r", "7", 0},    {500, "r", "4", 0},  {5000, "log", "a", 0}, {1000, "log", "b", 0},
        {2000, "r", "3", 0}, {3000, "log", "c", 0}, {3000, "log", "d", 0}, {3000, "r", "2", 0},
        {3000, "r", "6", 0}, {4000, "r", "1", 0},  {6000, "r", "5", 0},
    };
    EXPECT_EQ(events(), want);
    // a deletion from the first event later than 3000 (a at 5000) on; the index follows the rest
    timeline_delete_after(3000);
    // The deletion cuts at a, the third event, and takes the events behind it as well, even b at
    // 1000. Only 0 and 500 are left, so the new 3000 goes to the end and 100 between those two.
    timeline_record(3000, "r", "8", 0);
    timeline_record(100, "r", "9", 0);
    want = {{0, "r", "7", 0}, {100, "r", "9", 0}, {500, "r", "4", 0}, {3000, "r", "8", 0}};
    EXPECT_EQ(events(), want);
    for (TimelineEvent* e = &timeline_first; e != timeline_tail; e = e->next) {
        EXPECT_EQ(e->next->prev, e);
    }
}

TEST_F(Timeline, RecordPlacesEveryEventAfterTheLastNotLaterOneThroughLoadsAndDeletions) {
    // a fixed walk of records, loads out of order, deletions and clears: each new event must follow
    // the last event of the list whose time is not later than its own, and precede only later ones
    unsigned state = 12345;
    // A small generator with a fixed start value, so a failure comes back at the same step.
    // Unsigned overflow wraps by definition, and the low eight bits are dropped because they
    // repeat after few steps in a generator of this kind.
    auto next = [&state](unsigned n) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % n;
    };
    int checked = 0;
    for (int step = 0; step < 3000; step++) {
        unsigned what = next(100);
        // Out of 100 draws about two delete, one starts again from a script that is out of order,
        // and the rest record. That makes roughly 2910 records in 3000 steps.
        if (what < 2) {
            timeline_delete_after((int)next(200));
        } else if (what < 3) {
            timeline_clear();
            load("00:00:00.150,log,a\n00:00:00.050,log,b\n00:00:00.100,log,c\n");
        } else {
            int time = (int)next(200);
            timeline_record(time, "r", std::to_string(step).c_str(), 0);
            // The step number is the value of the new event and occurs once, and the loaded events
            // have letters as values, so the search finds exactly this record.
            std::string value = std::to_string(step);
            TimelineEvent* e = &timeline_first;
            while (e != timeline_tail && !(e->value && value == e->value)) e = e->next;
            ASSERT_NE(e, timeline_tail);
            // The two checks together fix the place: the event in front is not later, and those
            // behind are strictly later. An equal time behind the new event would mean that it was
            // inserted too early.
            if (e->prev) {
                ASSERT_LE(e->prev->time, time) << step;
            }
            for (TimelineEvent* later = e->next; later != timeline_tail; later = later->next)
                ASSERT_GT(later->time, time) << step;
            checked++;
        }
    }
    // Guards against a walk that hardly records and so would pass without having checked much.
    EXPECT_GT(checked, 2800);
    for (TimelineEvent* e = &timeline_first; e != timeline_tail; e = e->next) {
        EXPECT_EQ(e->next->prev, e);
    }
}

TEST_F(Timeline, SaveTextBytesAndLoadingThemBack) {
    // Recorded out of order, 5000, 3723456, 61001, to show that the text follows the list, which
    // recording keeps in order of time.
    timeline_record(5000, "log", "a,b", 1);
    timeline_record(3723456, "nop", nullptr, 0);
    timeline_record(61001, "mixer", "cross_fade,128", 0);
    std::string text = timeline_save_text();
    EXPECT_EQ(text,
              "00:00:05.000,log,a,b\r\n"
              "00:01:01.001,mixer,cross_fade,128\r\n"
              "01:02:03.456,nop\r\n"
              "EOF");
    timeline_clear();
    // The fired flag is not part of the text: the first event was recorded as fired and comes back
    // as not fired. The closing EOF, written without a line end, returns as an event at the time
    // of the line before it.
    load(text);
    std::vector<Ev> want = {
        {5000, "log", "a,b", 0}, {61001, "mixer", "cross_fade,128", 0}, {3723456, "nop", "(null)", 0},
        {3723456, "eof", "(null)", 0},
    };
    EXPECT_EQ(events(), want);
    timeline_clear();
    EXPECT_EQ(timeline_save_text(), "EOF");
}

TEST_F(Timeline, SaveCreatesNumberedFilesAndSetsTheirMode) {
    namespace fs = std::filesystem;
    TempDir dir;
    timeline_record(10, "log", "x", 1);
    timeline_save("rec.ctl");
    // The name is taken by now, so the second save goes to rec001.ctl and leaves the first file
    // alone.
    timeline_save("rec.ctl");
    // Reads in binary mode, so that the \r\n line ends are compared as they were written.
    auto slurp = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };
    EXPECT_EQ(slurp("dat/rec.ctl"), "00:00:00.010,log,x\r\nEOF");
    EXPECT_EQ(slurp("dat/rec001.ctl"), "00:00:00.010,log,x\r\nEOF");
    struct stat st;
    ASSERT_EQ(stat("dat/rec001.ctl", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    log_set_echo(1);
    testing::internal::CaptureStderr();
    // The path leads out of the data folder. timeline_save is not asked for a result here, so the
    // failure is looked for in the log.
    timeline_save("nodir/../../x.ctl");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("error saving records to nodir/../../x.ctl"), std::string::npos) << err;
}

TEST_F(Timeline, ReplayFiresExactlyTheDueEventsOnce) {
    // The latest event stands first in the list, so a pass that stopped at the first event not yet
    // due would miss the two behind it.
    load("00:00:03.000,log,late\n"
         "00:00:01.000,log,early\n"
         "00:00:02.000,log,mid\n");
    ran.clear();
    timeline_replay(999, pre_none, exec_note);
    EXPECT_TRUE(ran.empty());
    timeline_replay(2000, pre_none, exec_note);
    EXPECT_EQ(ran, (std::vector<std::string>{"log,early", "log,mid"}));
    // Both events up to 2000 carry the fired flag by now, so a later pass before 3000 runs
    // nothing.
    timeline_replay(2500, pre_none, exec_note);
    EXPECT_EQ(ran.size(), 2u);
    timeline_replay(3000, pre_none, exec_note);
    EXPECT_EQ(ran.back(), "log,late");
    EXPECT_EQ(ran.size(), 3u);
    for (const Ev& e : events()) {
        EXPECT_EQ(e.fired, 1);
    }
}

// A nonzero result means that the event is done: it does not reach the executor, which is why set
// is missing from the list of what ran.
static int pre_handles_set(TimelineEvent* e) { return !strcmp(e->key, "set"); }

TEST_F(Timeline, ReplayRunsThePreHandlerFirstAndExpandsMacrosBeforeTheExecutor) {
    // {rnd,7,7} can only give 7. {for,0,2,1,0} spans 0 ms: the running event itself becomes log,0,
    // and log,1 and log,2 are recorded at the same time behind it, where the pass still comes by.
    load("set,a\nlog,{rnd,7,7}\nlog,{for,0,2,1,0}\n");
    ran.clear();
    timeline_replay(0, pre_handles_set, exec_note);
    // the {for} events are recorded behind the current one at the same time and run in the same pass
    EXPECT_EQ(ran, (std::vector<std::string>{"log,7", "log,0", "log,1", "log,2"}));
}

// Each run records a successor at the same time behind itself, so the pass would not end without a
// bound on the number of events it fires.
static void exec_chain(TimelineEvent* e) {
    ran.push_back(e->key);
    timeline_record(e->time, "again", nullptr, 0);
}

TEST_F(Timeline, ReplayPassIsBoundedWhenEventsKeepAddingEvents) {
    timeline_record(0, "again", nullptr, 0);
    ran.clear();
    log_set_echo(1);
    testing::internal::CaptureStderr();
    timeline_replay(0, pre_none, exec_chain);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ((int)ran.size(), TIMELINE_PASS_FIRE_MAX);
    EXPECT_NE(err.find("events in one pass"), std::string::npos);
    // the rest waits: the next pass goes on from there
    ran.clear();
    testing::internal::CaptureStderr();
    // The last event fired in the first pass has left one more behind that is due, and this alone
    // is enough to fill a second pass up to the bound.
    timeline_replay(0, pre_none, exec_chain);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ((int)ran.size(), TIMELINE_PASS_FIRE_MAX);
}

// Deletes from one millisecond before its own time, so the event that is running is among those
// deleted while the pass still stands on it.
static void exec_delete_self(TimelineEvent* e) {
    ran.push_back(e->key);
    if (!strcmp(e->key, "cut")) timeline_delete_after(e->time - 1);
}

TEST_F(Timeline, DeletingTheRunningEventWaitsForTheEndOfThePass) {
    load("00:00:01.000,log,a\n00:00:02.000,cut\n00:00:02.000,log,b\n00:00:03.000,log,c\n");
    ran.clear();
    // a runs at 1000, then cut at 2000 deletes what is later than 1999: itself, b and c. Although
    // 5000 is past their times, b and c must not run any more.
    timeline_replay(5000, pre_none, exec_delete_self);
    EXPECT_EQ(ran, (std::vector<std::string>{"log", "cut"}));
    EXPECT_EQ(events(), (std::vector<Ev>{{1000, "log", "a", 1}}));
    // the static first node itself
    timeline_clear();
    load("00:00:02.000,cut\n00:00:02.000,log,b\n");
    ran.clear();
    // Here the running event lives in the static node, which cannot be freed like a separate one.
    // After the pass the list must be back in its empty state, with the tail at timeline_first.
    timeline_replay(5000, pre_none, exec_delete_self);
    EXPECT_EQ(ran, (std::vector<std::string>{"cut"}));
    EXPECT_EQ(timeline_count(), 0);
    EXPECT_EQ(timeline_tail, &timeline_first);
}

TEST_F(Timeline, DeleteAfterMarkAndUnmark) {
    load("00:00:01.000,a\n00:00:02.000,b\n00:00:03.000,c\n00:00:04.000,d\n");
    // Marking includes the given time, so b at 2000 is marked and c is not.
    timeline_mark_until(2000);
    EXPECT_EQ(events()[1].fired, 1);
    EXPECT_EQ(events()[2].fired, 0);
    // Unmarking also works by time: b at 2000 is not before 1500 and loses its flag, a at 1000
    // keeps it.
    timeline_unmark_from(1500);
    EXPECT_EQ(events()[0].fired, 1);
    EXPECT_EQ(events()[1].fired, 0);
    // The given time itself is kept, so a and b stay and c and d go.
    timeline_delete_after(2000);
    EXPECT_EQ(timeline_count(), 2);
    EXPECT_EQ(timeline_tail->prev->key, std::string("b"));
    // Recording after a deletion shows that the new end of the list can be used as a place to
    // insert.
    timeline_record(9000, "z", nullptr, 0);
    EXPECT_EQ(events().back(), (Ev{9000, "z", "(null)", 0}));
    timeline_delete_after(0);
    EXPECT_EQ(timeline_count(), 0);
    // Deleting from a list that is already empty changes nothing.
    timeline_delete_after(-5);
    EXPECT_EQ(timeline_count(), 0);
}

TEST_F(Timeline, ForMacroGivesExactTimesAndValues) {
    // The fields are start, end, step and duration in ms. From 0 to 100 by 10 makes ten steps in
    // 1000 ms, one each 100 ms, so the value 30 comes at 2000 + 300.
    timeline_record(2000, "mixer", "cross_fade,{for,0,100,10,1000}", 0);
    timeline_expand_macro(&timeline_first);
    // The expanded event itself takes the start value and keeps its time. The others are new
    // records behind it.
    std::vector<Ev> want = {{2000, "mixer", "cross_fade,0", 0}};
    for (int v = 10; v < 100; v += 10) want.push_back({2000 + v * 10, "mixer", "cross_fade," + std::to_string(v), 0});
    // The end value comes exactly after the full duration, at 2000 + 1000.
    want.push_back({3000, "mixer", "cross_fade,100", 0});
    EXPECT_EQ(events(), want);
}

TEST_F(Timeline, ForMacroCountingDownStepZeroEqualEndsAndLimits) {
    struct Case {
        const char* value;
        std::vector<Ev> want;
    };
    // The direction follows from the two ends, not from the sign of the step: 100 to 0 by 25 takes
    // four steps of 100 ms. In the case with the limits, 0 to 1024 by 512 makes two steps, each
    // 65536 / 2 = 32768 ms long. Text around the braces is repeated in each event.
    const Case cases[] = {
        {"x{for,100,0,25,400}y",
         {{0, "k", "x100y", 0}, {100, "k", "x75y", 0}, {200, "k", "x50y", 0}, {300, "k", "x25y", 0},
          {400, "k", "x0y", 0}}},
        // a step of 0 counts as 1
        {"{for,0,3,0,30}", {{0, "k", "0", 0}, {10, "k", "1", 0}, {20, "k", "2", 0}, {30, "k", "3", 0}}},
        // equal ends: only the last event, the event keeps its text
        {"{for,5,5,1,100}", {{0, "k", "{for,5,5,1,100}", 0}, {100, "k", "5", 0}}},
        // ends limited to 0..1024, step to 512, ms to 65536
        {"{for,-7,2000,600,99999}", {{0, "k", "0", 0}, {32768, "k", "512", 0}, {65536, "k", "1024", 0}}},
        // a ';' or an unclosed brace leaves the value alone
        {"{for,0,3,1,30};x", {{0, "k", "{for,0,3,1,30};x", 0}}},
        {"}{for,0,3,1,30", {{0, "k", "}{for,0,3,1,30", 0}}},
    };
    for (const Case& c : cases) {
        timeline_clear();
        timeline_record(0, "k", c.value, 0);
        timeline_expand_macro(&timeline_first);
        EXPECT_EQ(events(), c.want) << c.value;
    }
}

TEST_F(Timeline, RndStrAndBoundedTexts) {
    // Runs one value through the expansion in a list that holds nothing else. The result is copied
    // out because the next call clears the list.
    auto expand = [](const char* value) {
        timeline_clear();
        timeline_record(0, "k", value, 0);
        timeline_expand_macro(&timeline_first);
        return std::string(timeline_first.value);
    };
    EXPECT_EQ(expand("a{rnd,5,5}b"), "a5b");
    // Bounds in the wrong order leave the macro as it is, while a bound above 512 is lowered to
    // 512.
    EXPECT_EQ(expand("{rnd,6,5}"), "{rnd,6,5}");
    EXPECT_EQ(expand("{rnd,600,600}"), "512");
    // Draws the two numbers beforehand and then sets the same seed again, so the expansions must
    // use one rand() each, in this order. The value is low + r % (high - low + 1): -3 to 3 has 7
    // values, 10 to 20 has 11. An extra draw anywhere in the expansion would break the second
    // check.
    srand(42);
    int r1 = rand(), r2 = rand();
    srand(42);
    EXPECT_EQ(expand("{rnd,-3,3}"), std::to_string(-3 + r1 % 7));
    EXPECT_EQ(expand("{rnd,10,20}"), std::to_string(10 + r2 % 11));

    timeline_set_string("name", "world");
    EXPECT_EQ(expand("hello {str,name}!"), "hello world!");
    // An unknown string name gives an empty text, but an unknown macro name stays in the value
    // untouched.
    EXPECT_EQ(expand("hello {str,nobody}!"), "hello !");
    EXPECT_EQ(expand("{nosuch,1}"), "{nosuch,1}");
    // the expanded text holds at most 95 characters
    std::string big(120, 'p');
    // The 120 characters in front already exceed the limit, so the result is cut inside them and
    // nothing of the macro appears.
    EXPECT_EQ(expand((big + "{rnd,1,1}").c_str()), std::string(95, 'p'));
    timeline_set_string("long", std::string(300, 's').c_str());
    EXPECT_EQ(expand("{str,long}").size(), 95u);
    // a macro field holds at most 31 characters
    timeline_set_string(std::string(31, 'n').c_str(), "cut");
    // The name of 40 characters is cut to 31 and so matches the entry stored under 31 characters.
    EXPECT_EQ(expand(("{str," + std::string(40, 'n') + "}").c_str()), "cut");
}

TEST_F(Timeline, StringTableReplacesAndStopsAt512) {
    timeline_set_string("a", "1");
    timeline_set_string("a", "2");
    EXPECT_STREQ(timeline_get_string("a"), "2");
    // Starts at 1 because "a" already takes one place, and setting it twice did not take a second.
    // After the loop the table is exactly full.
    for (int i = 1; i < TIMELINE_STRINGS_MAX; i++) timeline_set_string(("s" + std::to_string(i)).c_str(), "v");
    timeline_set_string("extra", "v");
    EXPECT_EQ(timeline_get_string("extra"), nullptr);
    // Even an existing name is not updated once the table is full, so "a" keeps the 2.
    timeline_set_string("a", "3");  // a full table changes nothing
    EXPECT_STREQ(timeline_get_string("a"), "2");
}

TEST_F(Timeline, FormatTime) {
    struct Row {
        int ms;
        const char* text;
    };
    // Hours are not wrapped at a day or at 99: 360000000 ms is 100 hours and gives 13 characters,
    // which with the terminator needs a buffer of 14.
    const Row rows[] = {{0, "00:00:00.000"}, {1, "00:00:00.001"}, {61001, "00:01:01.001"},
                        {3723456, "01:02:03.456"}, {360000000, "100:00:00.000"}};
    char text[TIMELINE_TIME_TEXT];
    for (const Row& r : rows) {
        timeline_format_time(text, r.ms);
        EXPECT_STREQ(text, r.text);
    }
}

TEST_F(Timeline, KeyEventsRecordSlotModifiersAndKey) {
    struct Case {
        int focus;
        uint8_t key_char;
        int key_code;
        uint8_t lctrl, ralt, shift;
        const char* text;  // null: not recorded
    };
    // The recorded text is the name of the focused slot, a comma, the modifiers joined without a
    // gap, a dash and the key. So focus 4 with right alt and shift on 7 gives downup,raltshift-7.
    // Without modifiers the dash is left out, and in right,- the dash is the key itself.
    const Case cases[] = {
        {1, 'A', 0x1E, 1, 0, 0, "up,lctrl-A"},
        {4, '7', 0x08, 0, 1, 1, "downup,raltshift-7"},
        {0, 13, 0x1C, 0, 0, 0, "down,enter"},
        {3, ' ', 0x39, 0, 0, 1, "master,shift-space"},
        {2, 0xBD, 0x0C, 0, 0, 0, "right,-"},
        {2, 0xBB, 0x0D, 0, 0, 0, "right,+"},
        {0, 0x70, 0x3B, 0, 0, 0, nullptr},  // F1 goes to the mixer keys
        {5, 'J', 0x24, 0, 0, 0, nullptr},   // a mix zone (J is no mixer key)
    };
    show_time = 777;
    int saved_focus = input_focus;
    for (const Case& c : cases) {
        timeline_clear();
        // Clears the keys and modifiers of the previous case, which would otherwise show up in the
        // next text.
        memset(&input_state, 0, sizeof input_state);
        input_focus = c.focus;
        input_state.key_char = c.key_char;
        input_state.key_code = c.key_code;
        input_state.lctrl = c.lctrl;
        input_state.ralt = c.ralt;
        input_state.shift = c.shift;
        key_down_event();
        if (!c.text) {
            EXPECT_EQ(timeline_count(), 0) << c.focus;
            continue;
        }
        // The event carries show_time and is recorded as fired, so a replay pass over the list
        // does not run it again.
        EXPECT_EQ(events(), (std::vector<Ev>{{777, "key_down", c.text, 1}}));
        timeline_clear();
        // The release uses the same input state as the press, so both texts must be equal and only
        // the key differs.
        key_up_event();
        EXPECT_EQ(events(), (std::vector<Ev>{{777, "key_up", c.text, 1}}));
    }
    // Focus and input state are global and not reset by the fixture, so the test puts them back
    // itself.
    input_focus = saved_focus;
    memset(&input_state, 0, sizeof input_state);
}

// ---------------------------------------------------------------------------------------------
// Jumps and passes: which events each pass runs, and the fired flags afterwards

namespace {

// The value of "rec,T,KEY[,VALUE]".
struct RecArgs {
    int time;
    std::string key, value;
    bool has_value;
};
// Splits at the first two commas and leaves later ones in the value: "90,goto,80" gives time 90,
// key goto, value 80, and "50,e" gives key e without a value. atoi stops at the first comma by
// itself. Returns false if there is no comma and so no key.
bool rec_args(const std::string& value, RecArgs* r) {
    size_t a = value.find(',');
    if (a == std::string::npos) return false;
    size_t b = value.find(',', a + 1);
    r->time = atoi(value.c_str());
    r->key = value.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    r->has_value = b != std::string::npos;
    r->value = r->has_value ? value.substr(b + 1) : "";
    return true;
}

// The commands of these tests: "goto,T" jumps from the event to T; "rec,T,KEY[,VALUE]" records an
// event at T; "cut,T" deletes every event after T. Every event run is written down as key[:value].
void exec_jumps(TimelineEvent* e) {
    // Copies the value before a command changes the list, so the parsing below works on text of
    // its own.
    std::string value = e->value ? e->value : "";
    ran.push_back(std::string(e->key) + (e->value ? ":" + value : ""));
    if (!strcmp(e->key, "goto")) {
        timeline_jump(e->time, atoi(value.c_str()), "end");
    } else if (!strcmp(e->key, "rec")) {
        RecArgs r;
        if (rec_args(value, &r)) timeline_record(r.time, r.key.c_str(), r.has_value ? r.value.c_str() : nullptr, 0);
    } else if (!strcmp(e->key, "cut")) {
        timeline_delete_after(atoi(value.c_str()));
    }
}

// The list as "time key[:value] fired" entries joined by blanks.
std::string flags() {
    // The flag follows the value without a gap, so the last digit belongs to it: 200goto:500 is a
    // goto at 200 with the value 50 that has not fired, and 100goto:2501 is one with the value 250
    // that has.
    std::string out;
    for (TimelineEvent* e = &timeline_first; e != timeline_tail; e = e->next) {
        if (!out.empty()) out += ' ';
        out += std::to_string(e->time) + e->key + (e->value ? ":" + std::string(e->value) : "") + (e->fired ? "1" : "0");
    }
    return out;
}

std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& s : v) out += (out.empty() ? "" : " ") + s;
    return out;
}

}  // namespace

TEST_F(Timeline, PassesRunWhatIsDueAroundJumpsAndInserts) {
    struct Step {
        int now;
        const char* ran;    // what the pass ran, in order
        const char* flags;  // the list afterwards
    };
    struct Case {
        const char* name;
        const char* script;
        std::vector<Step> steps;
    };
    // In the first case the goto at 200 jumps to 50 and so unmarks b, c and itself. The pass does
    // not turn round: it goes on to c, and b waits for the next pass. The second case jumps ahead
    // to 250: b and c are marked without having run, while d at 250 stays open.
    const Case cases[] = {
        {"back",
         "00:00:00.000,a\n00:00:00.100,b\n00:00:00.200,goto,50\n00:00:00.200,c\n00:00:00.300,d\n",
         {{100, "a b", "0a1 100b1 200goto:500 200c0 300d0"},
          {200, "goto:50 c", "0a1 100b0 200goto:500 200c1 300d0"},
          {100, "b", "0a1 100b1 200goto:500 200c1 300d0"},
          {200, "goto:50 c", "0a1 100b0 200goto:500 200c1 300d0"},
          {300, "b goto:50 c d", "0a1 100b0 200goto:500 200c1 300d1"}}},
        {"forward",
         "00:00:00.000,a\n00:00:00.100,goto,250\n00:00:00.100,b\n00:00:00.200,c\n00:00:00.250,d\n"
         "00:00:00.300,e\n",
         {{100, "a goto:250", "0a1 100goto:2501 100b1 200c1 250d0 300e0"},
          {250, "d", "0a1 100goto:2501 100b1 200c1 250d1 300e0"},
          {400, "e", "0a1 100goto:2501 100b1 200c1 250d1 300e1"}}},
        {"plus zero",
         "00:00:00.000,a\n00:00:00.100,b\n00:00:00.100,goto,100\n00:00:00.100,c\n00:00:00.150,d\n",
         {{100, "a b goto:100 c", "0a1 100b1 100goto:1001 100c1 150d0"}, {150, "d", "0a1 100b1 100goto:1001 100c1 150d1"}}},
        // back into events of one time, and forward to a time that has events: those stay to run
        {"middle of one time",
         "00:00:00.100,x\n00:00:00.100,y\n00:00:00.100,goto,100\n00:00:00.200,z\n00:00:00.200,goto,100\n"
         "00:00:00.200,w\n00:00:00.300,goto,400\n00:00:00.400,p\n00:00:00.400,q\n",
         {{200, "x y goto:100 z goto:100 w", "100x0 100y0 100goto:1000 200z0 200goto:1000 200w1 300goto:4000 400p0 400q0"},
          {150, "x y goto:100", "100x1 100y1 100goto:1001 200z0 200goto:1000 200w1 300goto:4000 400p0 400q0"},
          {300, "z goto:100 w goto:400", "100x1 100y1 100goto:1001 200z1 200goto:1001 200w1 300goto:4001 400p0 400q0"},
          {400, "p q", "100x1 100y1 100goto:1001 200z1 200goto:1001 200w1 300goto:4001 400p1 400q1"}}},
        // events recorded by a pass: before the running one they wait, behind it they run now
        {"inserts",
         "00:00:00.100,rec,50,e\n00:00:00.100,rec,100,s\n00:00:00.100,rec,500,l\n00:00:00.200,goto,80\n"
         "00:00:00.200,rec,90,m\n",
         {{100, "rec:50,e rec:100,s rec:500,l s", "50e0 100rec:50,e1 100rec:100,s1 100rec:500,l1 100s1 200goto:800 200rec:90,m0 500l0"},
          {100, "e", "50e1 100rec:50,e1 100rec:100,s1 100rec:500,l1 100s1 200goto:800 200rec:90,m0 500l0"},
          {200, "goto:80 rec:90,m",
           "50e1 90m0 100rec:50,e0 100rec:100,s0 100rec:500,l0 100s0 200goto:800 200rec:90,m1 500l0"},
          {100, "m rec:50,e rec:100,s rec:500,l s s",
           "50e1 50e0 90m1 100rec:50,e1 100rec:100,s1 100rec:500,l1 100s1 100s1 200goto:800 200rec:90,m1 500l0 500l0"}}},
        // a script out of order: the part before the ordered run is walked as it stands
        {"out of order",
         "00:00:00.500,a\n00:00:00.100,b\n00:00:00.300,goto,50\n00:00:00.200,c\n00:00:00.600,d\n",
         {{300, "b goto:50 c", "500a0 100b0 300goto:500 200c1 600d0"},
          {600, "a b goto:50 c d", "500a0 100b0 300goto:500 200c1 600d1"},
          {200, "b", "500a0 100b1 300goto:500 200c1 600d1"}}},
        // a jump forward past an end marks it as it marks the rest; a cut stops the pass there
        {"end and cut",
         "00:00:00.100,goto,900\n00:00:00.500,end\n00:00:01.000,cut,1500\n00:00:01.000,f\n00:00:02.000,g\n",
         {{100, "goto:900", "100goto:9001 500end1 1000cut:15000 1000f0 2000g0"},
          {1000, "cut:1500 f", "100goto:9001 500end1 1000cut:15001 1000f1"}}},
    };
    // The steps of a case build on one another, with the flags of one pass as the start of the
    // next. Only a new case begins with an empty list.
    for (const Case& c : cases) {
        timeline_clear();
        load(c.script);
        int n = 0;
        for (const Step& s : c.steps) {
            ran.clear();
            // The time may be lower than in the step before. A pass runs what is unmarked and due
            // by the given time, without regard to earlier passes.
            timeline_replay(s.now, pre_none, exec_jumps);
            EXPECT_EQ(joined(ran), s.ran) << c.name << " step " << n;
            EXPECT_EQ(flags(), s.flags) << c.name << " step " << n;
            n++;
        }
    }
}

TEST_F(Timeline, JumpsReportTheWatchedEventsTheyPassAndAreBoundedPerPass) {
    load("00:00:00.100,end\n00:00:00.200,end\n00:00:00.300,log,x\n");
    // The result counts the watched events that this jump newly marks. The first jump passes the
    // end at 100, the second the one at 200 and also the log event, which is not watched.
    EXPECT_EQ(timeline_jump(0, 150, "end"), 1);
    EXPECT_EQ(timeline_jump(150, 400, "end"), 1);  // the first is marked already
    EXPECT_EQ(timeline_jump(400, 0, "end"), 0);    // back: everything unmarked
    EXPECT_EQ(flags(), "100end0 200end0 300log:x0");
    EXPECT_EQ(timeline_jump(0, 201, "end"), 2);
    // Without a key to watch the count is 0, yet the log event at 300 is marked, as the flags
    // show.
    EXPECT_EQ(timeline_jump(0, 301, nullptr), 0);
    EXPECT_EQ(flags(), "100end1 200end1 300log:x1");

    // gotos that run one another: each jump back unmarks itself; the pass stops after its bound
    timeline_clear();
    load("00:00:00.000,a\n00:00:00.040,goto,0\n");
    // The records go behind the goto from the script, at the same time. Each one jumps to 0 and
    // the pass then meets the next, which is still due, so 3000 of them would run without the
    // bound on jumps.
    for (int i = 0; i < 3000; i++) timeline_record(40, "goto", "0", 0);
    ran.clear();
    log_set_echo(1);
    testing::internal::CaptureStderr();
    timeline_replay(40, pre_none, exec_jumps);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ((int)ran.size(), 1 + TIMELINE_PASS_JUMP_MAX);  // "a", then the gotos
    EXPECT_EQ(ran[0], "a");
    EXPECT_NE(err.find("timeline > more than 100 gotos in one pass, the rest waits for the next frame"),
              std::string::npos)
        << err;
    // Counts the message to make sure that it comes once for the pass and not for each goto left
    // over.
    size_t lines = 0;
    for (size_t at = err.find("gotos in one pass"); at != std::string::npos; at = err.find("gotos in one pass", at + 1))
        lines++;
    EXPECT_EQ(lines, 1u);
}

namespace {

// The timeline as the plain walks over the list keep it, to hold the indexed one against: every
// pass, mark and unmark walks the whole list; a record walks back from the end.
struct WalkModel {
    // A deleted event is at first only marked dead, because a pass may be standing on it. replay
    // removes such nodes when it is done.
    struct Node {
        int time;
        std::string key;
        std::string value;
        bool has_value;
        int fired;
        bool dead;
    };
    // Inserting into a std::list leaves iterators and references valid, which replay and exec rely
    // on when a command records an event.
    std::list<Node> list;
    std::vector<std::string> ran;
    int recorded = 0;
    bool in_pass = false;

    // During a pass the number of records is limited, and what goes beyond is dropped silently.
    // Outside a pass the counter is not touched. The walk back steps over dead nodes and later
    // times, so an equal time ends it and the new event goes behind that one.
    void record(int time, const std::string& key, const char* value, int fired) {
        if (in_pass && recorded++ >= TIMELINE_PASS_RECORD_MAX) return;
        auto at = list.end();
        while (at != list.begin() && (std::prev(at)->dead || time < std::prev(at)->time)) --at;
        list.insert(at, Node{time, key, value ? value : "", value != nullptr, fired, false});
    }
    void mark_until(int t) {
        for (Node& n : list)
            if (!n.dead && !n.fired && n.time <= t) n.fired = 1;
    }
    void unmark_from(int t) {
        for (Node& n : list)
            if (!n.dead && n.fired && n.time >= t) n.fired = 0;
    }
    // Looks for the first live event later than t in list order and drops it with everything
    // behind it, even events there that are earlier than t.
    void delete_after(int t) {
        auto it = list.begin();
        while (it != list.end() && (it->dead || it->time <= t)) ++it;
        for (; it != list.end(); ++it) it->dead = true;
    }
    void exec(Node& e, int* jumps) {
        ran.push_back(e.key + (e.has_value ? ":" + e.value : ""));
        const std::string& value = e.value;
        if (e.key == "goto") {
            (*jumps)++;
            // A jump back reopens what lies at or after the target, and this includes the running
            // event. A jump to its own time or ahead marks up to to - 1, so events at the target
            // time remain to be run.
            int to = atoi(value.c_str());
            if (to < e.time)
                unmark_from(to);
            else
                mark_until(to - 1);
        } else if (e.key == "rec") {
            RecArgs r;
            if (rec_args(value, &r)) record(r.time, r.key, r.has_value ? r.value.c_str() : nullptr, 0);
        } else if (e.key == "cut") {
            delete_after(atoi(value.c_str()));
        }
    }
    void replay(int now) {
        in_pass = true;
        recorded = 0;
        int fired = 0, jumps = 0;
        // Moves forward only. An event recorded in front of the running one therefore waits for
        // the next pass, while one behind it is met in this pass if it is due.
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->dead) {
                if (it->fired) continue;  // a dropped node: the walk on it reaches the end
                break;
            }
            if (it->fired || it->time > now) continue;
            // The bounds are tested only when there is another event to run, so reaching one of
            // them with the last event makes no difference.
            if (fired >= TIMELINE_PASS_FIRE_MAX || jumps >= TIMELINE_PASS_JUMP_MAX) break;
            fired++;
            // The flag is set before the command runs, because a goto back has to be able to clear
            // it again. In the other order the goto would end up marked.
            it->fired = 1;
            exec(*it, &jumps);
            if (it->dead) break;
        }
        in_pass = false;
        // Only now is no iterator standing in the list, so the dead nodes can be removed.
        list.remove_if([](const Node& n) { return n.dead; });
    }
    // Must write the same format as the free function flags(), since the two strings are compared
    // directly.
    std::string flags() const {
        std::string out;
        for (const Node& n : list) {
            if (!out.empty()) out += ' ';
            out += std::to_string(n.time) + n.key + (n.has_value ? ":" + n.value : "") + (n.fired ? "1" : "0");
        }
        return out;
    }
};

}  // namespace

TEST_F(Timeline, IndexedPassesAndJumpsMatchWalksOfTheWholeList) {
    // fixed walks of scripts in and out of order with gotos back and forward, records before and
    // behind the running event, cuts, and marks between passes: after every step the same events
    // must have run and the same flags be set as the walks of the whole list give
    unsigned state = 777;
    // The result is cast to int so that times and ranges are computed with signed numbers.
    auto next = [&state](unsigned n) {
        state = state * 1103515245u + 12345u;
        return (int)((state >> 8) % n);
    };
    auto stamp = [](int ms) {
        char text[TIMELINE_TIME_TEXT];
        timeline_format_time(text, ms);
        return std::string(text);
    };
    // Draws a command: three in ten are gotos and two in ten are records. A recorded event is
    // either a plain n, a goto, or another rec that records once more when it runs. A cut comes up
    // about once in 40 draws, since it empties much of the list and would leave little to compare.
    auto command = [&](int range) {
        int what = next(10);
        int t = next(range);
        if (what < 3) return "goto," + std::to_string(t);
        if (what < 5) {
            int k = next(3);
            return "rec," + std::to_string(t) + (k == 0 ? ",n" : k == 1 ? ",goto," + std::to_string(next(range)) : ",rec," + std::to_string(next(range)) + ",n");
        }
        if (what < 6 && next(4) == 0) return "cut," + std::to_string(t);
        return std::string("n,") + std::to_string(t);
    };
    for (int round = 0; round < 300; round++) {
        timeline_clear();
        WalkModel model;
        const int range = 100 + next(400);
        std::string script;
        const int lines = 1 + next(25);
        // In an ordered script the time grows by 0 to 39 ms per line, so equal times occur. In the
        // others the lines are scattered over the whole range.
        const bool ordered = next(2);
        int t = 0;
        for (int i = 0; i < lines; i++) {
            t = ordered ? t + next(40) : next(range);
            std::string line = stamp(t) + "," + command(range);
            script += line + "\n";
            // Skips the stamp of 12 characters and its comma. The length is fixed because the
            // times here stay far below 100 hours.
            std::string rest = line.substr(13);
            size_t comma = rest.find(',');
            std::string value = comma == std::string::npos ? "" : rest.substr(comma + 1);
            // The model is filled in the order of the file and not through record, which would
            // sort the lines by time, while loading keeps them as they stand.
            model.list.push_back({t, rest.substr(0, comma), value, comma != std::string::npos, 0, false});
        }
        load(script);
        // Compares the lists before the first step, so a difference in loading is not taken for
        // one in a pass.
        ASSERT_EQ(flags(), model.flags()) << script;
        int now = 0;
        for (int step = 0; step < 30; step++) {
            int what = next(10);
            if (what < 7) {
                // One time in three the clock jumps to any point of the range, possibly back.
                // Otherwise it moves on by 0 to 59 ms.
                now = next(3) == 0 ? next(range) : now + next(60);
                ran.clear();
                model.ran.clear();
                timeline_replay(now, pre_none, exec_jumps);
                model.replay(now);
                ASSERT_EQ(joined(ran), joined(model.ran)) << script << "round " << round << " step " << step;
            } else if (what < 8) {
                // Marks, unmarks and records between passes change flags and places without
                // running a command, so the next pass has to work from the changed list.
                int m = next(range);
                timeline_mark_until(m);
                model.mark_until(m);
            } else if (what < 9) {
                int m = next(range);
                timeline_unmark_from(m);
                model.unmark_from(m);
            } else {
                int m = next(range);
                // Half of these records arrive already fired. A pass must leave them alone until a
                // jump back or an unmark reopens them.
                int fired = next(2);
                std::string v = "r" + std::to_string(step);
                timeline_record(m, "n", v.c_str(), fired);
                model.record(m, "n", v.c_str(), fired);
            }
            // Checked after each step, so a failure names the step at which the two lists part and
            // prints the script that leads there.
            ASSERT_EQ(flags(), model.flags()) << script << "round " << round << " step " << step;
        }
    }
}
