/*
 * Keeps numbers under "$" names in a fixed table and resolves script text against it. Definitions
 * are appended in order and symbol_find scans from the front, so the first definition of a name
 * wins.
 */
#include "base/script_values.h"

#include <cstdlib>
#include <cstring>

#include "base/util.h"

ScriptSymbol script_symbols[SCRIPT_SYMBOLS_MAX];
int script_symbol_count = 0;

void script_symbols_clear() {
    memset(script_symbols, 0, sizeof script_symbols);
    script_symbol_count = 0;
}

void script_define(const char* name, int value) {
    if (script_symbol_count >= SCRIPT_SYMBOLS_MAX) return;
    ScriptSymbol* s = &script_symbols[script_symbol_count++];
    s->name[0] = '$';
    text_copy(s->name + 1, name, sizeof s->name - 1);
    s->value = value;
}

void script_define_line(const char* line) {
    char name[LINE_FIELD_MAX], value[LINE_FIELD_MAX];
    line_field(line, name, 0, ',', 1);
    line_field(line, value, 1, ',', 1);
    script_define(name, atoi(value));
}

static const ScriptSymbol* symbol_find(const char* name) {
    for (int i = 0; i < script_symbol_count; i++)
        if (!strcmp(script_symbols[i].name, name)) return &script_symbols[i];
    return nullptr;
}

int script_is_defined(const char* name) { return symbol_find(name) ? 1 : 0; }

// A sign may stand before a name: with "$speed" at 5, "-$speed" gives -5. Text that names no
// symbol goes whole to atoi, sign included.
int script_value(const char* text) {
    const char* rest = text;
    int64_t sign = 1;
    if (*rest == '+') {
        rest++;
    } else if (*rest == '-') {
        sign = -1;
        rest++;
    }
    const ScriptSymbol* s = symbol_find(rest);
    // The product is 64-bit, so negating the smallest int32 does not overflow; the casts wrap it
    // back into 32 bits.
    if (s) return (int)(int32_t)(uint32_t)(uint64_t)(sign * s->value);
    return atoi(text);
}

int script_value_clamped(const char* text, int lo, int hi) { return clamp_int(script_value(text), lo, hi); }
