// Kernel forms: each kernel family keeps one table of the forms it has, best first and its
// scalar reference last, and runs the first whose needs this processor meets at the level in
// force. The level is the processor's best, capped by VELL_SIMD; forms_set_level changes it and
// picks every family again (start-up and tests use the same call).
#pragma once
#include <cstdint>

#include "platform/plat.h"

// A form needs a SimdLevel and any feature bits beyond that level's (VBMI, say).
template <class Fn>
struct Form {
    int level;
    uint32_t needs;
    Fn fn;
    const char* name;
};

// The level in force, and the one VELL_SIMD asked for (the machine's best when unset).
int forms_level();
// Caps level to what the machine has, then picks every family's form again.
void forms_set_level(int level);
// VELL_SIMD's level ("scalar", "sse2", "avx2", "avx512"); the machine's best when unset or unknown.
int forms_requested_level();
// Whether a form runs at the level in force, and whether the machine could run it at all.
bool form_runs(int level, uint32_t needs);
bool form_machine_has(int level, uint32_t needs);
// One start-up line: processor features, the level in force and why, when VELL_SIMD asked for another.
void forms_log_start();

// The first row that runs; the last row (the scalar reference) always does.
template <class Fn, int N>
int form_pick_index(const Form<Fn> (&rows)[N]) {
    for (int i = 0; i < N - 1; i++)
        if (form_runs(rows[i].level, rows[i].needs)) return i;
    return N - 1;
}

// Families register their picker so forms_set_level reaches them all; registration happens at
// static initialisation and only links a node, so it needs nothing else to be set up.
struct FormFamily {
    const char* name;
    void (*pick)();
    const char* chosen;
    FormFamily* next;
};
int forms_register(FormFamily* family);
const FormFamily* forms_families();

// Defines `Fn var`, the function in force for the table `rows`, and registers it.
#define FORM_FAMILY(Fn, var, rows)                                            \
    Fn var = rows[form_pick_index(rows)].fn;                                  \
    static void var##_pick();                                                 \
    static FormFamily var##_family = {#var, var##_pick, rows[form_pick_index(rows)].name, nullptr}; \
    static void var##_pick() {                                                \
        const int i = form_pick_index(rows);                                  \
        var = rows[i].fn;                                                     \
        var##_family.chosen = rows[i].name;                                   \
    }                                                                         \
    static const int var##_registered = forms_register(&var##_family)
