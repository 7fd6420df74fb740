/*
 * Keeps a doubly linked list of armed conditions and turns those that hold into timeline events.
 * trigger_list_insert fills the empty tail node and hangs a new one behind it; trigger_list_fire
 * offers the pending triggers of one type to a callback, and trigger_check, which fits that
 * callback, tests the condition against show time, engine or input state. A trigger retires
 * through its done byte, which leaves the node in place, or through trigger_list_unlink, which
 * frees it.
 */
#include "core/trigger.h"

#include <cstdlib>
#include <cstring>

#include "core/engine.h"
#include "core/input.h"
#include "base/log.h"
#include "core/script.h"
#include "core/timeline.h"
#include "base/util.h"

Trigger trigger_first = {0, 0, nullptr, 0, nullptr, nullptr};
Trigger* trigger_tail = &trigger_first;

// Type words by TriggerType, in type order.
static const char* const trigger_type_words[] = {
    "time", "module_instrument", "module_position", "key_down", "key_up", "joy_button_down", "joy_button_up",
    "joy_analog", nullptr,
};

// The index in the word table is the type, so the words must follow the enum's order: "key_down"
// is entry 3, TRIGGER_KEY_DOWN.
int trigger_type_find(const char* word) {
    for (int i = 0; trigger_type_words[i]; i++)
        if (!strcmp(trigger_type_words[i], word)) return i;
    return -1;
}

static char* text_dup(const char* text) {
    size_t len = strlen(text);
    char* copy = (char*)malloc(len + 1);
    if (copy) memcpy(copy, text, len + 1);
    return copy;
}

void trigger_list_insert(int time, const char* word, const char* text) {
    if (!word || !word[0] || !text) {
        log_line("!! error insert trigger");
        return;
    }
    int type = trigger_type_find(word);
    if (type < 0) {
        log_line("trigger: unknown type '%s'", word);
        return;
    }
    // Both allocations come before the list is touched, so a failure leaves it as it was. The
    // zeroed node already serves as an empty tail.
    char* copy = text_dup(text);
    Trigger* tail = (Trigger*)calloc(1, sizeof(Trigger));
    if (!copy || !tail) {
        free(copy);
        free(tail);
        log_line("!! error insert trigger");
        return;
    }
    trigger_tail->time = time;
    trigger_tail->type = type;
    trigger_tail->text = copy;
    trigger_tail->done = 0;
    trigger_tail->next = tail;
    tail->prev = trigger_tail;
    trigger_tail = tail;
}

void trigger_list_unlink(Trigger* trigger) {
    if (!trigger || trigger == trigger_tail) return;
    free(trigger->text);
    trigger->text = nullptr;
    if (trigger == &trigger_first) {
        Trigger* second = trigger_first.next;
        if (second == trigger_tail) {
            // the only trigger: the static node becomes the empty tail again
            free(second);
            trigger_first = Trigger{0, 0, nullptr, 0, nullptr, nullptr};
            trigger_tail = &trigger_first;
            return;
        }
        // The static node can't be freed, so the second node's contents move into it and the
        // second is freed; pointers held to that one become invalid.
        trigger_first.time = second->time;
        trigger_first.type = second->type;
        trigger_first.text = second->text;
        trigger_first.done = second->done;
        trigger_first.next = second->next;
        second->next->prev = &trigger_first;
        free(second);
        return;
    }
    // Neither neighbour can be null here: the static node was handled above and the tail was
    // refused at the top.
    trigger->prev->next = trigger->next;
    trigger->next->prev = trigger->prev;
    free(trigger);
}

void trigger_list_clear() {
    while (trigger_first.text) trigger_list_unlink(&trigger_first);
}

int trigger_count() {
    int n = 0;
    for (Trigger* t = &trigger_first; t != trigger_tail; t = t->next) n++;
    return n;
}

// The callback's result becomes the done byte: 0 keeps the trigger armed, 1 makes later passes
// skip it. The callback must not free its trigger, because done and next are accessed after it
// returns.
void trigger_list_fire(int type, int (*callback)(Trigger*)) {
    for (Trigger* t = &trigger_first; t && t != trigger_tail; t = t->next)
        if (t->text && t->type == type && !t->done) t->done = (uint8_t)callback(t);
}

static int bad_trigger() {
    log_line("bad trigger data");
    return 1;
}

int trigger_check(Trigger* trigger) {
    const char* text = trigger->text;
    if (!text) return 1;
    char f0[LINE_FIELD_MAX], f1[LINE_FIELD_MAX], f2[LINE_FIELD_MAX];
    line_field(text, f0, 0, ',', 1);
    line_field(text, f1, 1, ',', 1);
    line_field(text, f2, 2, ',', 1);
    switch (trigger->type) {
    case TRIGGER_TIME: {
        if (!f0[0]) return bad_trigger();
        int at = script_is_timestamp(f0) ? script_timestamp_ms(f0) : atoi(f0);
        // A time passed between two checks still counts: with at 5000 and show_time 5016 the
        // command is recorded at 5016 and the trigger retires.
        if (f1[0] && at <= show_time) {
            timeline_record(show_time, f1, after_comma(text, 2), 0);
            return 1;
        }
        return 0;
    }
    case TRIGGER_MODULE_INSTRUMENT: {
        if (!f0[0]) return bad_trigger();
        int n = atoi(f0);
        // an instrument outside the module's 33 can never be hit
        if (n < 0 || n > 32) return 0;
        InstrumentState* instrument = &engine.instruments[n];
        // Clearing the flag uses up the hit, so it records one command, while returning 0 keeps
        // the trigger armed for another.
        if (instrument->hit_flag) {
            instrument->hit_flag = 0;
            timeline_record(show_time, f1, after_comma(text, 2), 0);
        }
        return 0;
    }
    case TRIGGER_MODULE_POSITION:
        if (!f0[0] || !f1[0]) return bad_trigger();
        // This condition takes two fields, order and row, so the command is field 2 and its
        // arguments follow the third comma.
        if (atoi(f0) == engine.module_order && atoi(f1) == engine.module_row)
            timeline_record(show_time, f2, after_comma(text, 3), 0);
        return 0;
    case TRIGGER_KEY_DOWN:
    case TRIGGER_KEY_UP:
        // an empty condition would match the "no key" character
        if (!f0[0]) return bad_trigger();
        if (f0[0] == char_lower((char)input_state.key_char)) {
            if (!f1[0]) return 1;
            timeline_record(show_time, f1, after_comma(text, 2), 0);
        }
        return 0;
    case TRIGGER_JOY_BUTTON_DOWN:
    case TRIGGER_JOY_BUTTON_UP: {
        // Buttons count from 1 in the script; the clamp keeps the index within 0 to 31, so 40 is
        // read as button 32.
        int button = clamp_int(atoi(f0), 1, 32);
        int wanted = trigger->type == TRIGGER_JOY_BUTTON_DOWN ? 1 : 2;
        if (input_state.joy_button_states[button - 1] == wanted)
            timeline_record(show_time, f1, after_comma(text, 2), 0);
        return 0;
    }
    default:
        return 0;
    }
}

void trigger_list_remove(int time, const char* word, const char* text) {
    if (!word || !text) return;
    char want0[LINE_FIELD_MAX], want1[LINE_FIELD_MAX];
    line_field(text, want0, 0, ',', 1);
    line_field(text, want1, 1, ',', 1);
    char f0[LINE_FIELD_MAX], f1[LINE_FIELD_MAX];
    if (!strcmp(word, "module_instrument") || !strcmp(word, "module_position")) {
        int position = word[7] == 'p';
        int type = position ? TRIGGER_MODULE_POSITION : TRIGGER_MODULE_INSTRUMENT;
        // Every pending match is marked done, not freed, so the walk can go on through next.
        for (Trigger* t = &trigger_first; t != trigger_tail; t = t->next) {
            if (!t->text || t->type != type || t->done) continue;
            line_field(t->text, f0, 0, ',', 1);
            if (strcmp(f0, want0)) continue;
            if (position) {
                line_field(t->text, f1, 1, ',', 1);
                if (strcmp(f1, want1)) continue;
            }
            t->done = 1;
        }
        return;
    }
    if (!strcmp(word, "key_down") || !strcmp(word, "key_up")) {
        int type = word[4] == 'd' ? TRIGGER_KEY_DOWN : TRIGGER_KEY_UP;
        char first = char_lower(text[0]);
        // Only the first match goes. The return must follow the unlink at once, since t may have
        // been freed and its next can't be read.
        for (Trigger* t = &trigger_first; t != trigger_tail; t = t->next)
            if (t->text && t->type == type && t->text[0] == first) {
                trigger_list_unlink(t);
                return;
            }
    }
}
