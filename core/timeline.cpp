#include "core/timeline.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "core/engine.h"
#include "base/files.h"
#include "core/input.h"
#include "base/log.h"
#include "core/script.h"
#include "base/util.h"
#include "core/mixer_keys.h"
#include "mixer/mixer.h"
#include "mixer/sources.h"

TimelineEvent timeline_first = {0, nullptr, nullptr, 0, nullptr, nullptr, 0};
TimelineEvent* timeline_tail = &timeline_first;
uint8_t recording_on = 1;

static StringSubst timeline_strings[TIMELINE_STRINGS_MAX];
static int timeline_string_count = 0;

// A replay pass is walking the list: nodes and texts it may still reach are freed only at its end.
struct ReplayPass {
    int active;
    int recorded;
    int record_limit_logged;
    int jumps;
    std::vector<TimelineEvent*> dead_nodes;
    std::vector<char*> dead_texts;
};
static ReplayPass replay_pass;

static uint32_t record_family = 0;

// The list ends in a run of events in time order (all of it when the script was in order and
// everything since was recorded); the index keeps, for that run, the last event of each time, so a
// recorded event, a goto and a replay pass find their place without walking the list: thousands
// of macro events at one time each walked back over every later event, and every goto and every
// frame walked the whole timeline. In the run, list order is time order and, among events of one
// time, `order`. A replay pass starts at the run's cursor (every event before it is fired) and
// stops at the first event not due; a jump back unmarks up to the end of the fired events only.
// Events before the run (a script out of order) are walked as they stand; every one of them
// before `early_cursor` is fired. Rebuilt after loads, clears and cuts before the run.
struct TimelineIndex {
    int valid;
    TimelineEvent* sorted_from;    // first event of the run (the tail when the list is empty)
    TimelineEvent* early_cursor;   // before the run: the first event that may be unfired
    TimelineEvent* cursor;         // the run's first event that may be unfired, or the tail
    TimelineEvent* fired_end;      // every event of the run from this one on is unfired (or the tail)
    std::map<int32_t, TimelineEvent*> last_at;  // time -> last event of that time in the run
    uint64_t next_order;
};
static TimelineIndex timeline_index;

// List order of two events of the run, the tail after all.
static int run_before(const TimelineEvent* a, const TimelineEvent* b) {
    if (a == timeline_tail) return 0;
    if (b == timeline_tail) return 1;
    return a->time != b->time ? a->time < b->time : a->order < b->order;
}

static void index_drop() {
    timeline_index.valid = 0;
    timeline_index.sorted_from = nullptr;
    timeline_index.early_cursor = nullptr;
    timeline_index.cursor = nullptr;
    timeline_index.fired_end = nullptr;
    timeline_index.last_at.clear();
}

// The event joins the run as the last of its time there.
static void run_join(TimelineEvent* e) {
    e->in_run = 1;
    e->order = ++timeline_index.next_order;
    timeline_index.last_at[e->time] = e;
}

static void index_build() {
    index_drop();
    TimelineEvent* from = timeline_tail;
    if (from->prev) {
        from = from->prev;
        while (from->prev && from->prev->time <= from->time) from = from->prev;
    }
    for (TimelineEvent* e = &timeline_first; e != from; e = e->next) e->in_run = 0;
    timeline_index.cursor = timeline_tail;
    timeline_index.fired_end = from;
    for (TimelineEvent* e = from; e != timeline_tail; e = e->next) {
        run_join(e);
        if (!e->fired && timeline_index.cursor == timeline_tail) timeline_index.cursor = e;
        if (e->fired) timeline_index.fired_end = e->next;
    }
    timeline_tail->in_run = 0;
    timeline_index.sorted_from = from;
    timeline_index.early_cursor = &timeline_first;
    timeline_index.valid = 1;
}

static void index_ready() {
    if (!timeline_index.valid) index_build();
}

// What the index knows of a run event that was just marked fired or not, or just joined the run.
static void run_fired_changed(TimelineEvent* e) {
    if (e->fired) {
        if (!run_before(e, timeline_index.fired_end)) timeline_index.fired_end = e->next;
    } else if (run_before(e, timeline_index.cursor)) {
        timeline_index.cursor = e;
    }
}

// The run's cursor moved past the fired events at it.
static TimelineEvent* run_cursor() {
    TimelineEvent* e = timeline_index.cursor;
    while (e != timeline_tail && e->fired) e = e->next;
    timeline_index.cursor = e;
    return e;
}

// The last event of the run whose time is not later than `time`, else null.
static TimelineEvent* run_last_until(int time) {
    auto last = timeline_index.last_at.upper_bound(time);
    return last == timeline_index.last_at.begin() ? nullptr : std::prev(last)->second;
}

// The first event of the run later than `time` (the tail when there is none).
static TimelineEvent* run_first_after(int time) {
    TimelineEvent* last = run_last_until(time);
    return last ? last->next : timeline_index.sorted_from;
}

uint32_t timeline_record_family() { return record_family; }

void timeline_record_family_set(uint32_t family) { record_family = family; }

static char* text_dup(const char* text) {
    size_t len = strlen(text);
    char* copy = (char*)malloc(len + 1);
    if (copy) memcpy(copy, text, len + 1);
    return copy;
}

static void drop_text(char* text) {
    if (!text) return;
    if (replay_pass.active)
        replay_pass.dead_texts.push_back(text);
    else
        free(text);
}

static void drop_node(TimelineEvent* node) {
    node->in_run = 0;
    if (replay_pass.active) {
        node->fired = 1;  // a walk standing on a dropped node must not run what follows it there
        replay_pass.dead_nodes.push_back(node);
    } else {
        free(node);
    }
}

// ---------------------------------------------------------------------------------------------
// The list

int timeline_count() {
    int n = 0;
    for (TimelineEvent* e = &timeline_first; e != timeline_tail; e = e->next) n++;
    return n;
}

// Frees the nodes from `from` (not the static node) to the end, the tail included.
static void drop_chain(TimelineEvent* from) {
    for (TimelineEvent* e = from; e;) {
        TimelineEvent* next = e->next;
        drop_text(e->key);
        drop_text(e->value);
        e->key = nullptr;
        e->value = nullptr;
        drop_node(e);
        e = next;
    }
}

static void first_node_empty() {
    drop_text(timeline_first.key);
    drop_text(timeline_first.value);
    timeline_first = TimelineEvent{0, nullptr, nullptr, 0, nullptr, nullptr, 0};
    timeline_tail = &timeline_first;
}

void timeline_clear() {
    index_drop();
    TimelineEvent* rest = timeline_first.next;
    if (rest) rest->prev = nullptr;
    first_node_empty();
    drop_chain(rest);
}

// The empty tail takes the event and a new empty tail follows it. 0 when memory ran out.
static int tail_take(int time, const char* key, const char* value, int fired, uint32_t family) {
    char* k = text_dup(key);
    char* v = value ? text_dup(value) : nullptr;
    TimelineEvent* tail = (TimelineEvent*)calloc(1, sizeof(TimelineEvent));
    if (!k || (value && !v) || !tail) {
        free(k);
        free(v);
        free(tail);
        return 0;
    }
    TimelineEvent* e = timeline_tail;
    e->time = time;
    e->key = k;
    e->value = v;
    e->fired = (uint8_t)(fired ? 1 : 0);
    e->family = family;
    e->in_run = 0;
    e->next = tail;
    tail->prev = e;
    timeline_tail = tail;
    return 1;
}

static void record_stop() {
    recording_on = 0;
    log_line("Record ALLOC ERROR - stopping event recording");
}

void timeline_record(int time, const char* key, const char* value, int fired) {
    if (!recording_on || engine.norecord || !key) return;
    if (replay_pass.active) {
        if (replay_pass.recorded >= TIMELINE_PASS_RECORD_MAX) {
            if (!replay_pass.record_limit_logged)
                log_line("timeline > more than %d new events in one pass, the rest is dropped",
                         TIMELINE_PASS_RECORD_MAX);
            replay_pass.record_limit_logged = 1;
            return;
        }
        replay_pass.recorded++;
    }
    // the new event follows every event whose time is less than or equal to its own: the last such
    // event of the ordered run when there is one, else a walk back from the run's start
    index_ready();
    TimelineIndex* index = &timeline_index;
    TimelineEvent* at;
    int in_run = 1;
    if (TimelineEvent* last = run_last_until(time)) {
        at = last->next;
    } else {
        at = index->sorted_from;
        while (at->prev && time < at->prev->time) at = at->prev;
        in_run = at == index->sorted_from;
    }
    // an unfired event before the run may come before the cursor
    if (!in_run) index->early_cursor = &timeline_first;
    if (at == timeline_tail) {
        // the tail node itself takes the event (and so is the run's start when the run was empty)
        TimelineEvent* taken = timeline_tail;
        if (!tail_take(time, key, value, fired, record_family)) {
            record_stop();
            return;
        }
        if (in_run) {
            run_join(taken);
            run_fired_changed(taken);
        }
        return;
    }
    char* k = text_dup(key);
    char* v = value ? text_dup(value) : nullptr;
    TimelineEvent* node = (TimelineEvent*)calloc(1, sizeof(TimelineEvent));
    if (!k || (value && !v) || !node) {
        free(k);
        free(v);
        free(node);
        record_stop();
        return;
    }
    if (at == &timeline_first) {
        // the static node cannot move: its content goes into the new node after it
        *node = timeline_first;
        node->prev = &timeline_first;
        node->next->prev = node;
        timeline_first.next = node;
        if (node->in_run) {
            auto moved = index->last_at.find(node->time);
            if (moved != index->last_at.end() && moved->second == &timeline_first) moved->second = node;
            if (index->cursor == &timeline_first) index->cursor = node;
            if (index->fired_end == &timeline_first) index->fired_end = node;
        }
        timeline_first.time = time;
        timeline_first.key = k;
        timeline_first.value = v;
        timeline_first.fired = (uint8_t)(fired ? 1 : 0);
        timeline_first.family = record_family;
        timeline_first.in_run = 0;
        if (in_run) {
            run_join(&timeline_first);
            run_fired_changed(&timeline_first);
        }
        return;
    }
    node->time = time;
    node->key = k;
    node->value = v;
    node->fired = (uint8_t)(fired ? 1 : 0);
    node->family = record_family;
    node->prev = at->prev;
    node->next = at;
    at->prev->next = node;
    at->prev = node;
    if (in_run) {
        if (index->sorted_from == at) index->sorted_from = node;
        run_join(node);
        run_fired_changed(node);
    }
}

void timeline_delete_after(int time) {
    index_ready();
    // the first event later than the time: before the run by a walk, in the run by the index
    TimelineEvent* e = &timeline_first;
    while (e != timeline_tail && !e->in_run && e->time <= time) e = e->next;
    if (e != timeline_tail && e->in_run) e = run_first_after(time);
    if (e == timeline_tail) return;
    if (e == &timeline_first) {
        timeline_clear();
        return;
    }
    // a cut inside the run keeps the run's start and its index; else what is left is indexed anew
    const int in_run = e->in_run && e != timeline_index.sorted_from;
    if (in_run) {
        TimelineIndex* index = &timeline_index;
        index->last_at.erase(index->last_at.lower_bound(e->time), index->last_at.end());
        // what is left before the cut: every event before a cursor past it is fired
        if (!run_before(index->cursor, e)) index->cursor = timeline_tail;
        if (!run_before(index->fired_end, e)) index->fired_end = timeline_tail;
        index->early_cursor = &timeline_first;
    }
    TimelineEvent* keep = e->prev;
    TimelineEvent* old_tail = timeline_tail;
    // the old tail stays the tail; the nodes before it go
    old_tail->prev->next = nullptr;
    keep->next = old_tail;
    old_tail->prev = keep;
    e->prev = nullptr;
    // a walk standing inside the dropped chain still reaches the tail
    for (TimelineEvent* d = e; d;) {
        TimelineEvent* next = d->next;
        drop_text(d->key);
        drop_text(d->value);
        d->key = nullptr;
        d->value = nullptr;
        if (!next) d->next = old_tail;
        drop_node(d);
        d = next;
    }
    if (!in_run) index_build();
}

int timeline_find_key(const char* key) {
    for (TimelineEvent* e = &timeline_first; e != timeline_tail; e = e->next)
        if (e->key && !strcmp(e->key, key)) return e->time;
    return -1;
}

// Marks every unfired event up to the time fired; returns how many of them had the key `watch`.
static int mark_until(int time, const char* watch) {
    index_ready();
    int watched = 0;
    auto mark = [&](TimelineEvent* e) {
        if (e->fired || e->time > time) return;
        if (watch && e->key && !strcmp(e->key, watch)) watched++;
        e->fired = 1;
    };
    TimelineEvent* e = timeline_index.early_cursor;
    for (; e != timeline_tail && !e->in_run; e = e->next) mark(e);
    // in the run: from the cursor to the first event later than the time, all fired now
    TimelineEvent* last = nullptr;
    for (e = run_cursor(); e != timeline_tail && e->time <= time; e = e->next) {
        mark(e);
        last = e;
    }
    if (last) {
        timeline_index.cursor = e;
        run_fired_changed(last);
    }
    return watched;
}

void timeline_mark_until(int time) { mark_until(time, nullptr); }

void timeline_unmark_from(int time) {
    index_ready();
    TimelineIndex* index = &timeline_index;
    int before_cursor = 1;
    for (TimelineEvent* e = &timeline_first; e != timeline_tail && !e->in_run; e = e->next) {
        if (e == index->early_cursor) before_cursor = 0;
        if (!e->fired || e->time < time) continue;
        e->fired = 0;
        if (before_cursor) {
            index->early_cursor = e;
            before_cursor = 0;
        }
    }
    // in the run: from the first event of the time on, up to the end of the fired events
    TimelineEvent* from = time == INT32_MIN ? index->sorted_from : run_first_after(time - 1);
    if (!run_before(from, index->fired_end)) return;
    for (TimelineEvent* e = from; e != index->fired_end; e = e->next) e->fired = 0;
    index->fired_end = from;
    if (run_before(from, index->cursor)) index->cursor = from;
}

int timeline_jump(int from, int to, const char* watch) {
    if (replay_pass.active) replay_pass.jumps++;
    if (to < from) {
        timeline_unmark_from(to);
        return 0;
    }
    return mark_until(to - 1, watch);
}

// ---------------------------------------------------------------------------------------------
// Replay

struct ReplayStep {
    int fired;
    int (*pre)(TimelineEvent*);
    void (*exec)(TimelineEvent*);
};

// Runs one due event; 0 when the pass has reached one of its bounds (the rest waits).
static int replay_fire(ReplayStep* step, TimelineEvent* e) {
    if (step->fired >= TIMELINE_PASS_FIRE_MAX) {
        log_line("timeline > more than %d events in one pass, the rest waits for the next frame",
                 TIMELINE_PASS_FIRE_MAX);
        return 0;
    }
    if (replay_pass.jumps >= TIMELINE_PASS_JUMP_MAX) {
        log_line("timeline > more than %d gotos in one pass, the rest waits for the next frame",
                 TIMELINE_PASS_JUMP_MAX);
        return 0;
    }
    step->fired++;
    e->fired = 1;
    if (e->in_run) run_fired_changed(e);
    record_family = e->family;
    if (!step->pre(e)) {
        timeline_expand_macro(e);
        step->exec(e);
    }
    return 1;
}

void timeline_replay(int now, int (*pre)(TimelineEvent*), void (*exec)(TimelineEvent*)) {
    if (replay_pass.active) return;  // a command never starts a second walk
    index_ready();
    replay_pass.active = 1;
    replay_pass.recorded = 0;
    replay_pass.record_limit_logged = 0;
    replay_pass.jumps = 0;
    uint32_t family_before = record_family;
    ReplayStep step{0, pre, exec};
    // from the first event that may be unfired, every node, the tail read anew after every call, so
    // that events inserted behind the current one run now; the run is in time order, so the walk
    // ends at its first event not due
    TimelineEvent* e = timeline_index.early_cursor;
    // a cursor that the run grew over before its start: every event before the run is fired
    if (e->in_run) e = timeline_index.sorted_from;
    while (e != timeline_tail && !e->in_run && e->fired) e = e->next;
    timeline_index.early_cursor = e;
    if (e != timeline_tail && e->in_run) e = run_cursor();
    for (; e && e != timeline_tail; e = e->next) {
        if (e->in_run) {
            // every event of the run before its cursor is fired
            if (run_before(e, timeline_index.cursor) && (e = run_cursor()) == timeline_tail) break;
            if (e->time > now) break;
        }
        if (!e->key || e->fired || e->time > now) continue;
        if (!replay_fire(&step, e)) break;
    }
    record_family = family_before;
    replay_pass.active = 0;
    for (char* t : replay_pass.dead_texts) free(t);
    for (TimelineEvent* n : replay_pass.dead_nodes) free(n);
    replay_pass.dead_texts.clear();
    replay_pass.dead_nodes.clear();
}

// ---------------------------------------------------------------------------------------------
// Macros and strings

void timeline_strings_clear() {
    for (int i = 0; i < timeline_string_count; i++) {
        free(timeline_strings[i].name);
        free(timeline_strings[i].value);
        timeline_strings[i] = StringSubst{nullptr, nullptr};
    }
    timeline_string_count = 0;
}

const char* timeline_get_string(const char* name) {
    for (int i = 0; i < timeline_string_count; i++)
        if (!strcmp(timeline_strings[i].name, name)) return timeline_strings[i].value;
    return nullptr;
}

void timeline_set_string(const char* name, const char* value) {
    if (timeline_string_count >= TIMELINE_STRINGS_MAX || !name) return;
    if (!value) value = "";
    for (int i = 0; i < timeline_string_count; i++) {
        if (strcmp(timeline_strings[i].name, name)) continue;
        char* copy = text_dup(value);
        if (!copy) return;
        free(timeline_strings[i].value);
        timeline_strings[i].value = copy;
        log_line("replac");
        return;
    }
    char* n = text_dup(name);
    char* v = text_dup(value);
    if (!n || !v) {
        free(n);
        free(v);
        return;
    }
    timeline_strings[timeline_string_count++] = StringSubst{n, v};
}

static void event_value_set(TimelineEvent* event, const char* text) {
    char* copy = text_dup(text);
    if (!copy) return;
    drop_text(event->value);
    event->value = copy;
}

void timeline_expand_macro(TimelineEvent* event) {
    if (!event->value || strchr(event->value, ';')) return;
    // a copy: the event's value is replaced below, and recording may move the event's content
    std::string value = event->value;
    size_t open = value.find('{');
    size_t close = value.find('}');
    if (open == std::string::npos || close == std::string::npos || close < open) return;

    // fields of the inner text, each at most 31 characters
    std::string inner = value.substr(open + 1, close - open - 1);
    char field[5][TIMELINE_FIELD_MAX];
    for (int i = 0; i < 5; i++) {
        char f[LINE_FIELD_MAX];
        line_field(inner.c_str(), f, i, ',', 1);
        text_copy(field[i], f, TIMELINE_FIELD_MAX);
    }
    std::string prefix = value.substr(0, open);
    std::string suffix = value.substr(close + 1);
    char text[TIMELINE_MACRO_MAX];
    auto compose = [&](const char* middle) {
        snprintf(text, sizeof text, "%s%s%s", prefix.c_str(), middle, suffix.c_str());
    };
    auto compose_int = [&](int v) {
        char number[16];
        snprintf(number, sizeof number, "%d", v);
        compose(number);
    };

    if (!strcmp(field[0], "for")) {
        int a = clamp_int(atoi(field[1]), 0, 1024);
        int b = clamp_int(atoi(field[2]), 0, 1024);
        int step = clamp_int(atoi(field[3]), 0, 512);
        int ms = clamp_int(atoi(field[4]), 0, 65536);
        if (step == 0) step = 1;  // a step of 0 would never reach the end
        int time = event->time;
        std::string key = event->key;
        if (a != b) {
            compose_int(a);
            event_value_set(event, text);
        }
        // once the pass records no more, the rest of the count would only be composed and dropped
        auto full = [] { return replay_pass.active && replay_pass.recorded >= TIMELINE_PASS_RECORD_MAX; };
        if (a < b) {
            for (int v = a + step; v < b && !full(); v += step) {
                compose_int(v);
                timeline_record(script_time_add(time, (v - a) * ms / (b - a)), key.c_str(), text, 0);
            }
        } else if (a > b) {
            for (int v = a - step; v > b && !full(); v -= step) {
                compose_int(v);
                timeline_record(script_time_add(time, (v - a) * ms / (b - a)), key.c_str(), text, 0);
            }
        }
        compose_int(b);
        timeline_record(script_time_add(time, ms), key.c_str(), text, 0);
        return;
    }
    if (!strcmp(field[0], "rnd")) {
        int a = clamp_int(atoi(field[1]), -512, 512);
        int b = clamp_int(atoi(field[2]), -512, 512);
        if (a <= b) {
            compose_int(a + util_rand() % (b - a + 1));
            event_value_set(event, text);
        }
        return;
    }
    if (!strcmp(field[0], "str")) {
        const char* s = timeline_get_string(field[1]);
        compose(s ? s : "");
        event_value_set(event, text);
    }
}

// ---------------------------------------------------------------------------------------------
// Loading and saving

void timeline_format_time(char* text, int ms) {
    snprintf(text, TIMELINE_TIME_TEXT, "%02d:%02d:%02d.%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
             ms % 1000);
}

// Absolute line: 'hh:mm:ss.mmm,' at the start.
static int line_is_absolute(const char* line) {
    return strlen(line) >= 13 && line[2] == ':' && line[5] == ':' && line[8] == '.' && line[12] == ',';
}

void timeline_load_text(const char* text, int size, const char* name) {
    int position = 0;
    int running = 0;
    char line[TIMELINE_LINE_MAX];
    while (buf_read_whole_line(text, size, &position, line, TIMELINE_LINE_MAX, 1, name)) {
        if (!line[0] || line[0] == '#' || line[0] == ';') continue;
        const char* rest = line;
        if (line_is_absolute(line)) {
            running = script_timestamp_read(line);
            rest = line + 13;
        } else if (line[0] == '+') {
            const char* comma = strchr(line, ',');
            if (!comma) continue;  // a delta with no command
            char delta[TIMELINE_LINE_MAX];
            text_copy(delta, line, (size_t)(comma - line) + 1);
            running = script_time_add(running, script_value(delta));
            rest = comma + 1;
        }
        const char* comma = strchr(rest, ',');
        const char* value = comma ? comma + 1 : nullptr;
        char key[LINE_FIELD_MAX];
        line_field(rest, key, 0, ',', 1);
        if (!key[0]) continue;  // nothing to run
        int fired = 0;
        if (!strcmp(key, "$define")) {
            script_define_line(value ? value : "");
            fired = 1;
        }
        if (!tail_take(running, key, value, fired, 0)) {
            log_line("Record ALLOC ERROR - stopping event recording");
            break;
        }
    }
    index_drop();
}

int timeline_load(const char* name) {
    timeline_clear();
    char* buffer = nullptr;
    int size = file_load(name, &buffer);
    if (size < 0) return 0;
    timeline_load_text(buffer, size, name);
    free_mem(&buffer);
    return 1;
}

std::string timeline_save_text() {
    std::string out;
    char stamp[TIMELINE_TIME_TEXT];
    for (TimelineEvent* e = &timeline_first; e != timeline_tail; e = e->next) {
        if (!e->key) continue;
        timeline_format_time(stamp, e->time);
        out += stamp;
        out += ',';
        out += e->key;
        if (e->value) {
            out += ',';
            out += e->value;
        }
        out += "\r\n";
    }
    out += "EOF";
    return out;
}

void timeline_save(const char* name) {
    int fd = file_create(name, 0);
    if (fd < 0) {
        log_line("error saving records to %s", name);
        return;
    }
    std::string text = timeline_save_text();
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            log_line("error saving records to %s", name);
            break;
        }
        done += (size_t)n;
    }
    // the file created may carry a number in its name: set the mode through the descriptor
    fchmod(fd, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
    close(fd);
}

// ---------------------------------------------------------------------------------------------
// Recording of operator actions

void mixer_record_changes() {
    char text[LINE_FIELD_MAX];
    for (MixerValue* row = mixer_values; row->name; row++) {
        int v = *row->value;
        if (v == row->last_recorded) continue;
        snprintf(text, sizeof text, "%s,%d", row->name, v);
        timeline_record(show_time, "mixer", text, 1);
        mixer_value_recorded(row);
    }
}

static const char* const focus_words[5] = {"down", "up", "right", "master", "downup"};

// Keys that go to the focused slot and are recorded: A-Z, 0-9, blank, backspace, Enter, '-', '+'
// and the key with scan code 0x34; 0 for the rest.
static int key_event_char() {
    InputState* in = &input_state;
    if (in->key_code == 0x0C) in->key_char = '-';
    if (in->key_code == 0x0D) in->key_char = '+';
    int c = in->key_char;
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == 8 || c == 13 || c == '-' || c == '+' ||
        in->key_code == 0x34)
        return c ? c : 1;
    return 0;
}

static void key_event_record(const char* word) {
    const InputState* in = &input_state;
    const char* key;
    char single[2] = {(char)in->key_char, 0};
    if (in->key_char == 13)
        key = "enter";
    else if (in->key_char == ' ')
        key = "space";
    else
        key = single;
    int any = in->lctrl || in->rctrl || in->lalt || in->ralt || in->shift;
    char text[LINE_FIELD_MAX];
    snprintf(text, sizeof text, "%s,%s%s%s%s%s%s%s", focus_words[input_focus], in->lctrl ? "lctrl" : "",
             in->rctrl ? "rctrl" : "", in->lalt ? "lalt" : "", in->ralt ? "ralt" : "", in->shift ? "shift" : "",
             any ? "-" : "", key);
    timeline_record(show_time, word, text, 1);
}

void key_down_event() {
    if (input_focus >= 0 && input_focus <= 4 && key_event_char()) {
        key_event_record("key_down");
        input_send_to_focus();
        return;
    }
    mixer_handle_keys();
}

void key_up_event() {
    if (input_focus >= 0 && input_focus <= 4 && key_event_char()) {
        key_event_record("key_up");
        input_send_to_focus();
    }
}
