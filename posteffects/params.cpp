// Posteffect parameter lines: one line read into an instance state, a whole state written as lines.
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/frame.h"
#include "base/util.h"
#include "posteffects/effect_keys.h"
#include "posteffects/posteffects.h"

namespace {

// On an unknown word, or with no list, *value is left untouched and 0 returned, so callers can
// keep the field's old value.
int word_value(const PosteffectWord* words, const char* text, int* value) {
    for (int i = 0; words && words[i].word; i++)
        if (!strcmp(words[i].word, text)) {
            *value = words[i].value;
            return 1;
        }
    return 0;
}

// The reverse of word_value, but the list must not be null. If two words share a value, the first
// one is returned.
const char* word_name(const PosteffectWord* words, int value) {
    for (int i = 0; words[i].word; i++)
        if (words[i].value == value) return words[i].word;
    return nullptr;
}

int field_get(const PosteffectState* s, PosteffectField f) { return posteffect_field_get(s, f); }
void field_set(PosteffectState* s, PosteffectField f, int value) { posteffect_field_set(s, f, value); }

// Turns a table's LIMIT_ code into a real upper bound at the time of the call, so it follows the
// current frame size and counts: a render_width of 640 gives 639. Other numbers pass through.
int limit(int v) {
    switch (v) {
    case LIMIT_WIDTH_1: return render_width - 1;
    case LIMIT_HEIGHT_1: return render_height - 1;
    case LIMIT_HEIGHT: return render_height;
    case LIMIT_FONTS_1: return posteffect_font_count - 1;
    case LIMIT_OFFSETS_1: return offset_map_count - 1;
    default: return v;
    }
}

// The chain's own keys, written before the rows'.
const PosteffectKey chain_keys[] = {
    KEY_CONSTANT("allfx_on", allfx_on, 1, .write = WRITE_NONE),
    KEY_CONSTANT("allfx_off", allfx_on, 0, .write = WRITE_BARE_OFF),
    KEY_CONSTANT("plusfx_on", plusfx_on, 1, .write = WRITE_BARE),
    KEY_LEVEL("plusfx_pos", plusfx_pos, 0, 3, .after = 1),
    KEY_CONSTANT("plusfx_off", plusfx_on, 0, .write = WRITE_NONE),
    KEY_END,
};

// atoi_clamped over a range that may be empty (no fonts, no offset maps): the low end then.
int clamped(const char* text, int lo, int hi) { return atoi_clamped(text, lo, hi < lo ? lo : hi); }

// A key with a wide pointer stores through that pointer and leaves the fields of s alone.
// Otherwise the level field is used if the key has one, else the main field.
void set_level(PosteffectState* s, const PosteffectKey& k, const char* text) {
    int v = clamped(text, k.lo, limit(k.hi));
    if (k.wide) {
        *k.wide = v;
        return;
    }
    field_set(s, k.level.size ? k.level : k.field, v);
}

// The twin follows the switch both ways, but on_set receives k.value only when turning on. Keys
// can thus share one switch and differ in the kind they select; turning off keeps the last kind.
void set_switch(PosteffectState* s, const PosteffectKey& k, int on) {
    field_set(s, k.field, on);
    if (k.twin.size) field_set(s, k.twin, on);
    if (on && k.on_set.size) field_set(s, k.on_set, k.value);
}

void read_switch_level(PosteffectState* s, const PosteffectKey& k, const char* v1, const char* v2) {
    int strict = parse_bool_strict(v1);
    // A first value accepted as a plain on or off sets only the switch: level and type stay as
    // they were, and v2 is not looked at.
    if (strict >= 0) {
        set_switch(s, k, strict);
        return;
    }
    set_switch(s, k, 1);
    // An empty first value turns the effect on with its old level, except in the BARE form, where
    // the empty text is converted and stored as well.
    if (v1[0] || k.form == KEY_FORM_SWITCH_LEVEL_BARE) {
        int v = clamped(v1, k.lo, limit(k.hi));
        if (k.wide)
            *k.wide = v;
        else
            field_set(s, k.level, v);
    }
    // With a word list, an unknown second value keeps the type. Without one, a number is taken
    // only if the key has a type_hi and the value is present.
    if (k.words) {
        int t;
        if (word_value(k.words, v2, &t)) field_set(s, k.type, t);
    } else if (k.type_hi && v2[0]) {
        field_set(s, k.type, atoi_clamped(v2, 0, k.type_hi));
    }
}

void read_key(PosteffectState* s, const PosteffectKey& k, const char* v1, const char* v2, const char* v3) {
    switch (k.form) {
    case KEY_FORM_SWITCH:
    case KEY_FORM_SWITCH_KEEP_EMPTY: {
        if (!v1[0] && k.form == KEY_FORM_SWITCH_KEEP_EMPTY) return;
        // The bare key means on. A value that is neither on nor off gives a negative result and
        // leaves the switch alone.
        int on = v1[0] ? parse_bool_strict(v1) : 1;
        if (on >= 0) set_switch(s, k, on);
        return;
    }
    case KEY_FORM_SWITCH_PLUS: {
        // Only the exact texts "off" and "0" switch off; anything else, even empty, switches on.
        // The same value may also name the type.
        set_switch(s, k, strcmp(v1, "off") && strcmp(v1, "0") ? 1 : 0);
        int t;
        if (k.words && word_value(k.words, v1, &t)) field_set(s, k.type, t);
        return;
    }
    case KEY_FORM_SWITCH_LEVEL:
    case KEY_FORM_SWITCH_LEVEL_BARE:
        read_switch_level(s, k, v1, v2);
        return;
    case KEY_FORM_LEVEL:
        set_level(s, k, v1);
        // The twin is copied from the field as it now stands, not parsed again from the text.
        if (k.twin.size) field_set(s, k.twin, field_get(s, k.field));
        return;
    case KEY_FORM_GEN:
        field_set(s, k.field, parse_level_1_4(v1));
        return;
    case KEY_FORM_WORD: {
        int t;
        if (word_value(k.words, v1, &t)) field_set(s, k.field, t);
        return;
    }
    case KEY_FORM_FLAG:
        field_set(s, k.field, parse_on_flag(v1));
        return;
    case KEY_FORM_CONSTANT:
        field_set(s, k.field, k.value);
        return;
    case KEY_FORM_GAPPER: {
        // Off clears only the switch and keeps the length. On, or no value, restarts the count
        // from the stored gapper_frames. A number sets both, held to 2 to 64, so 100 gives 64.
        int strict = parse_bool_strict(v1);
        if (strict == 0) {
            s->gapper = 0;
        } else if (strict == 1 || !v1[0]) {
            s->gapper = 1;
            s->gapper_count = s->gapper_frames;
        } else {
            s->gapper = 1;
            s->gapper_frames = s->gapper_count = atoi_clamped(v1, 2, 64);
        }
        return;
    }
    // The three values go to field, twin and level in that order, and WRITE_TRIPLE writes them
    // back in the same order.
    case KEY_FORM_TRIPLE:
        field_set(s, k.field, atoi_clamped(v1, k.lo, k.hi));
        field_set(s, k.twin, atoi_clamped(v2, k.lo, k.hi));
        field_set(s, k.level, atoi_clamped(v3, k.lo, k.hi));
        return;
    case KEY_FORM_ALL3: {
        int v = atoi_clamped(v1, k.lo, k.hi);
        field_set(s, k.field, v);
        field_set(s, k.twin, v);
        field_set(s, k.level, v);
        return;
    }
    }
}

// The key's row in the chain's table or a row's, or null.
const PosteffectKey* key_row(const char* key) {
    // The chain's table is searched first, so its keys win over a row's key of the same name. Each
    // table ends at a null key.
    for (int i = 0; chain_keys[i].key; i++)
        if (!strcmp(chain_keys[i].key, key)) return &chain_keys[i];
    for (int r = 0; posteffect_entries[r].key; r++)
        for (const PosteffectKey* k = posteffect_entries[r].keys; k && k->key; k++)
            if (!strcmp(k->key, key)) return k;
    return nullptr;
}

// The keys with several values or a rule of their own; 1 when the key was one of them.
int read_multi(ModuleCall* call, PosteffectState* s, const char* key, const char* v1, const char* v2,
               const char* v3) {
    if (!strcmp(key, "init") || !strcmp(key, "reset")) {
        posteffects_reset(call);
        memcpy(s, &posteffect_working_state, sizeof *s);
    } else if (!strcmp(key, "gen")) {
        int n = atoi(v1);
        // A generator number outside 1 to 4 still returns 1: the key was recognised, so it must
        // not go on to the tables.
        if (n < 1 || n > 4) return 1;
        Generator* g = &s->generators[n - 1];
        int v = atoi_clamped(v3, 0, 127);
        if (!strcmp(v2, "rand"))
            g->rand = v;
        else if (!strcmp(v2, "sin"))
            g->sin = v;
        else if (!strcmp(v2, "freq"))
            g->freq = v;
        else if (!strcmp(v2, "hold") || !strcmp(v2, "delay"))
            g->hold = v;
    } else if (!strcmp(key, "pipeline")) {
        // v1 names an effect row by its key. An unknown name changes nothing, but the line still
        // counts as handled.
        for (int r = 0; posteffect_entries[r].key; r++)
            if (!strcmp(posteffect_entries[r].key, v1)) {
                s->pipeline[r][0] = atoi_clamped(v2, 0, 360);
                s->pipeline[r][1] = atoi_clamped(v3, 0, 360);
            }
    } else {
        return 0;
    }
    return 1;
}

// Keys hold at most 31 characters; a longer one names no key.
constexpr size_t POSTEFFECT_KEY_MAX = 31;

}  // namespace

// Reads one line into the state. Keys handled by read_multi come first and never reach the tables;
// an unknown key is ignored without a report.
void posteffects_read_params(ModuleCall* call) {
    PosteffectState* s = static_cast<PosteffectState*>(call->params);
    if (!s || !call->line) return;
    char key[LINE_FIELD_MAX], v1[LINE_FIELD_MAX], v2[LINE_FIELD_MAX], v3[LINE_FIELD_MAX];
    line_key(call->line, key);
    if (strlen(key) > POSTEFFECT_KEY_MAX) return;
    line_value(call->line, v1);
    line_value2(call->line, v2);
    line_value3(call->line, v3);
    if (read_multi(call, s, key, v1, v2, v3)) return;
    if (const PosteffectKey* k = key_row(key)) read_key(s, *k, v1, v2, v3);
}

// ---- writer ----

namespace {

void write_line(ModuleCall* call, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Does nothing if the call has no receiver. Text too long for the buffer is cut, and the buffer
// lives only until this returns, so a receiver that keeps the line must copy it.
void write_line(ModuleCall* call, const char* format, ...) {
    if (!call->write_line) return;
    char text[PARAM_LINE_MAX];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    call->write_line(text);
}

// A row's own write setting wins over the one implied by its form. The switch forms fall to the
// default and are written as a bare key.
KeyWrite write_form(const PosteffectKey& k) {
    if (k.write != WRITE_DEFAULT) return k.write;
    switch (k.form) {
    case KEY_FORM_LEVEL: return WRITE_INT;
    case KEY_FORM_GEN: return WRITE_GEN;
    case KEY_FORM_WORD: return WRITE_WORD;
    case KEY_FORM_FLAG: return WRITE_ON_OFF;
    case KEY_FORM_TRIPLE: return WRITE_TRIPLE;
    case KEY_FORM_CONSTANT:
    case KEY_FORM_ALL3: return WRITE_NONE;
    default: return WRITE_BARE;
    }
}

// A colour level at a quarter step is written as its word line ("red_75%").
const char* colour_word(int level) {
    static const struct {
        int level;
        const char* suffix;
    } named[] = {{0, "off"}, {63, "25%"}, {127, "50%"}, {191, "75%"}, {255, "on"}};
    // Only exact matches count: 127 gives "50%", while 128 gives null and is written as a number.
    for (const auto& n : named)
        if (n.level == level) return n.suffix;
    return nullptr;
}

// The key's line for the state; 1 when it wrote one.
int write_key(ModuleCall* call, const PosteffectState* s, const PosteffectKey& k) {
    const char* key = k.key;
    // Looks at wide first, as set_level does, so a value stored through the pointer is read back
    // from there.
    const int v = k.wide ? *k.wide : k.field.size ? field_get(s, k.field) : 0;
    switch (write_form(k)) {
    case WRITE_DEFAULT:
    case WRITE_NONE: return 0;
    case WRITE_BARE:
        if (!v) return 0;
        write_line(call, "%s", key);
        return 1;
    case WRITE_BARE_OFF:
        if (v) return 0;
        write_line(call, "%s", key);
        return 1;
    case WRITE_INT: write_line(call, "%s,%d", key, v); return 1;
    case WRITE_BIT: write_line(call, "%s,%d", key, v ? 1 : 0); return 1;
    case WRITE_GEN:
        if (!v) return 0;
        write_line(call, "%s,%d", key, v);
        return 1;
    case WRITE_WORD: {
        const char* w = word_name(k.words, v);
        if (!w) return 0;  // a value outside the list has no line
        write_line(call, "%s,%s", key, w);
        return 1;
    }
    // The words are picked by position, not by their value, so the list needs its zero word first
    // and its nonzero word second.
    case WRITE_WORD_BIT: write_line(call, "%s,%s", key, k.words[v ? 1 : 0].word); return 1;
    case WRITE_ON_OFF: write_line(call, "%s,%s", key, v ? "on" : "off"); return 1;
    case WRITE_TRIPLE:
        write_line(call, "%s,%d,%d,%d", key, v, field_get(s, k.twin), field_get(s, k.level));
        return 1;
    case WRITE_COLOUR: {
        // The precision cuts "_level" off the key, which therefore has to end in it. For
        // "blue_level", 255 gives "blue_on" and 100 gives "blue_level,100".
        const char* w = colour_word(v);
        // "red_level" gives "red_75%"
        if (w)
            write_line(call, "%.*s_%s", (int)(strlen(key) - strlen("_level")), key, w);
        else
            write_line(call, "%s,%d", key, v);
        return 1;
    }
    case WRITE_KIND:
        // Needs the switch on and a kind that agrees with k.value on being zero or not; the exact
        // number is not compared, so kind 2 matches a k.value of 1.
        if (!field_get(s, k.field) || (field_get(s, k.on_set) == 0) != (k.value == 0)) return 0;
        write_line(call, "%s", key);
        return 1;
    }
    return 0;
}

void write_keys(ModuleCall* call, const PosteffectState* s, const PosteffectKey* keys) {
    int wrote = 0;
    // A key marked after is written only if the key just before it wrote a line. With plusfx_on at
    // 0 that key writes nothing, so plusfx_pos is left out too. A skipped key counts as not
    // written for the next one.
    for (const PosteffectKey* k = keys; k && k->key; k++) wrote = k->after && !wrote ? 0 : write_key(call, s, *k);
}

}  // namespace

void posteffects_write_params(ModuleCall* call) {
    const PosteffectState* s = static_cast<const PosteffectState*>(call->params);
    if (!s) return;
    // Has to be the first line: reading it back overwrites the whole state and would wipe anything
    // read before it.
    write_line(call, "init");
    write_keys(call, s, chain_keys);
    // Rows come out by write_order, ties in table order. A row whose write_order lies outside 1 to
    // POSTEFFECT_COUNT writes none of its keys.
    for (int order = 1; order <= POSTEFFECT_COUNT; order++)
        for (int r = 0; r < POSTEFFECT_COUNT; r++)
            if (posteffect_entries[r].write_order == order) write_keys(call, s, posteffect_entries[r].keys);
    // Generators are numbered from 1 in the lines, matching the n - 1 in read_multi.
    for (int g = 0; g < 4; g++) {
        const Generator& gen = s->generators[g];
        write_line(call, "gen,%d,rand,%d", g + 1, gen.rand);
        write_line(call, "gen,%d,sin,%d", g + 1, gen.sin);
        write_line(call, "gen,%d,freq,%d", g + 1, gen.freq);
        write_line(call, "gen,%d,hold,%d", g + 1, gen.hold);
    }
    // Every row gets a pipeline line, in table order, even one whose keys were not written.
    for (int r = 0; r < POSTEFFECT_COUNT; r++)
        write_line(call, "pipeline,%s,%d,%d", posteffect_entries[r].key, s->pipeline[r][0], s->pipeline[r][1]);
}
