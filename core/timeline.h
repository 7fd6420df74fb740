// The show's timeline: time-stamped command events, loaded from the replay script, grown by inserted
// scripts, macros, triggers and recorded operator actions, fired by the engine step when due.
#pragma once
#include <cstdint>
#include <string>

struct TimelineEvent {
    int32_t time;         // ms of show time
    char* key;            // the command word (heap); null in the empty tail node
    char* value;          // the rest of the line (heap) or null
    uint8_t fired;
    TimelineEvent* prev;  // the earlier node
    TimelineEvent* next;  // the later node
    uint32_t family;      // inserted scripts: the chain of inserts this event descends from, 0 for none
    uint8_t in_run;       // in the ordered run at the end of the list, which the time index covers
    uint64_t order;       // the index's order of the events of one time (list order)
};

// The list starts with this static node and always ends with an empty tail node; an empty
// timeline is the static node alone, serving as the tail.
extern TimelineEvent timeline_first;
extern TimelineEvent* timeline_tail;

// 1 at start; while set and `norecord` is off, timeline_record inserts events.
extern uint8_t recording_on;

constexpr int TIMELINE_LINE_MAX = 129;   // line buffer of the script readers: 128 characters a line
constexpr int TIMELINE_MACRO_MAX = 96;   // expanded macro text: 95 characters
constexpr int TIMELINE_FIELD_MAX = 32;   // one field of a macro: 31 characters
constexpr int TIMELINE_STRINGS_MAX = 512;
constexpr int TIMELINE_TIME_TEXT = 24;   // "hh:mm:ss.mmm" and room for hours above 99
// Bounds of one replay pass: events that add events behind the current one (an "insert" of itself,
// "cmd" chains, nested macros) would otherwise keep the walk going for ever.
constexpr int TIMELINE_PASS_FIRE_MAX = 10000;
constexpr int TIMELINE_PASS_RECORD_MAX = 20000;
// Jumps of show time ("goto") in one pass: each may mark or unmark most of the timeline, and a
// script whose gotos run each other would spend the frame on them.
constexpr int TIMELINE_PASS_JUMP_MAX = 100;

// One entry of the string table of 'set,str,NAME,VALUE', read by the '{str,NAME}' macro.
struct StringSubst {
    char* name;
    char* value;
};

// Returns 0 when the file cannot be loaded (the timeline is then empty), else non-zero.
int timeline_load(const char* name);
// The loader's work on a script already in memory (size bytes; a zero byte also ends it); name is
// the file's, for the log.
void timeline_load_text(const char* text, int size, const char* name = "replay script");
void timeline_save(const char* name);
// The bytes timeline_save writes: every event as 'hh:mm:ss.mmm,key[,value]' CR LF, then "EOF".
std::string timeline_save_text();
void timeline_clear();
void timeline_record(int time, const char* key, const char* value, int fired);
void timeline_replay(int now, int (*pre)(TimelineEvent*), void (*exec)(TimelineEvent*));
void timeline_expand_macro(TimelineEvent* event);
void timeline_delete_after(int time);
int timeline_find_key(const char* key);
void timeline_mark_until(int time);
void timeline_unmark_from(int time);
// The timeline's side of a jump of show time from an event at `from` to `to`: a jump back marks
// every event from `to` on not fired, a jump forward every event up to `to` - 1 fired. Returns how
// many events with the key `watch` the jump forward marked fired without their having run.
int timeline_jump(int from, int to, const char* watch);
void timeline_set_string(const char* name, const char* value);
// The value of a string of the table, null when there is none.
const char* timeline_get_string(const char* name);
// "%02d:%02d:%02d.%03d"; text holds TIMELINE_TIME_TEXT bytes.
void timeline_format_time(char* text, int ms);
// The insert chain given to events recorded from now on; the replay sets it to the chain of the
// event it runs, so everything a command records descends from that event.
uint32_t timeline_record_family();
void timeline_record_family_set(uint32_t family);
// Number of events in the list (not counting the empty tail).
int timeline_count();

// Recording of operator actions, all at the current show time and already fired.
void mixer_record_changes();
void key_down_event();
void key_up_event();

// Empties the string table (tests only; in a run it lives for the whole run).
void timeline_strings_clear();
