// Triggers: conditional commands armed by the timeline ('trigger,<type>,<condition>,<command>,<args>')
// that record their command on the timeline when the condition becomes true.
#pragma once
#include <cstdint>

enum TriggerType : int32_t {
    TRIGGER_TIME = 0,
    TRIGGER_MODULE_INSTRUMENT = 1,
    TRIGGER_MODULE_POSITION = 2,
    TRIGGER_KEY_DOWN = 3,
    TRIGGER_KEY_UP = 4,
    TRIGGER_JOY_BUTTON_DOWN = 5,
    TRIGGER_JOY_BUTTON_UP = 6,
    TRIGGER_JOY_ANALOG = 7,  // accepted, never fires
};

struct Trigger {
    int32_t time;   // time of the event that armed it
    int32_t type;   // TriggerType
    char* text;     // heap copy of '<condition>,<command>,<args>'; null in the empty tail node
    uint8_t done;
    Trigger* prev;
    Trigger* next;
};

// The list starts with this static node and ends with an empty tail node.
extern Trigger trigger_first;
extern Trigger* trigger_tail;

void trigger_list_insert(int time, const char* word, const char* text);
void trigger_list_remove(int time, const char* word, const char* text);
void trigger_list_unlink(Trigger* trigger);
void trigger_list_fire(int type, int (*callback)(Trigger*));
// The firing callback: records the trigger's command when its condition holds; returns the new done byte.
int trigger_check(Trigger* trigger);
// TriggerType of a type word, -1 when unknown.
int trigger_type_find(const char* word);
// Number of triggers in the list (not counting the empty tail).
int trigger_count();
// Frees every trigger (tests only; in a run the list is never emptied).
void trigger_list_clear();
