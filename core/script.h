// The command language: command lines become timeline events; when due, the pre-handler and then the
// executor run them against the engine core, the mixer, the source slots and the posteffects.
#pragma once
#include <cstdint>

#include "base/script_values.h"

struct TimelineEvent;
struct MixerValue;

// Slot words: "down"/"s1" 0, "up"/"s2" 1, "right"/"s3" 2, "master"/"mst" 3, "downup"/"updown"/"s1s2" 4; else -1.
int slot_word_index(const char* word);
// Index 0..3 of the slot whose key or label equals the word, else -1.
int slot_find(const char* word);

// Returns 0 when an "EOF" line stopped it (the caller ends its loop), else 1.
int script_add_text(int* time, const char* text, int split);
// One line into one recorded event, updating the caller's time; 0 for "EOF", else 1.
int script_line_to_event(int* time, const char* line);
// 1 when the event was handled here ("set", "trigger", "trigger_remove"); the executor is then skipped.
int script_pre_event(TimelineEvent* event);
void script_execute(TimelineEvent* event);
// The command "mixer" on one row of the mixer value table: on/off words, down/up, the time-distort
// words or a number limited to the row's range; the row's last-recorded value follows.
void script_mixer_set(MixerValue* row, const char* text);
// Feeds the lines of an inserted script (size bytes in memory) to script_add_text from time on.
void script_insert_text(int time, const char* text, int size, const char* name = "inserted script");

int script_is_timestamp(const char* text);  // 'hh:mm:ss.mmm'
int script_timestamp_ms(const char* text);
// script_timestamp_ms of a time in a script line, logged when its minutes or seconds are over 59.
int script_timestamp_read(const char* text);
// time + delta held to the int range of show times; a sum past it is logged.
int script_time_add(int time, int64_t delta);
