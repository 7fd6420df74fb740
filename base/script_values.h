// The script's values: "define" lines store a number under a name, which later lines and the
// source modules read back. They live below every module, so sources can look a value up.
#pragma once
#include <cstdint>

// '$define,speed,5' stores "$speed" with 5. Only added, never replaced; the first of a name wins.
struct ScriptSymbol {
    char name[64];
    int32_t value;
};
constexpr int SCRIPT_SYMBOLS_MAX = 128;
extern ScriptSymbol script_symbols[SCRIPT_SYMBOLS_MAX];
extern int script_symbol_count;

void script_define(const char* name, int value);
void script_define_line(const char* line);  // 'name,value'
int script_is_defined(const char* name);    // name as scripts write it, with its "$"
int script_value(const char* text);
int script_value_clamped(const char* text, int lo, int hi);
// Empties the symbol table (tests only; in a run it lives for the whole run).
void script_symbols_clear();
