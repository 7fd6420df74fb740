/*
 * Settles the SIMD level that kernels may use and makes the registered families pick again when it
 * changes. The environment's request is parsed, capped to the processor's best and held in one
 * function-local static, which form_runs compares against. forms_set_level replaces that value and
 * then walks the list of families.
 */
#include "base/forms.h"

#include <cstring>

#include "base/log.h"

namespace {

// Initialised with a constant, so it is ready before families in other source files register,
// whatever order their initialisers run in.
FormFamily* family_list = nullptr;

int level_parse(const char* text) {
    if (!text) return -1;
    for (int level = 0; level < SIMD_LEVELS; level++)
        if (!strcmp(text, simd_level_name(level))) return level;
    return -1;
}

// A negative level stands for the best one; asking for 3 where the best is 2 gives 2.
int level_cap(int level) {
    const int best = plat_cpu()->level;
    if (level < 0) return best;
    return level < best ? level : best;
}

// Read at first use, which is static initialisation: the families pick before main runs.
int& level_in_force() {
    static int level = level_cap(forms_requested_level());
    return level;
}

}  // namespace

int forms_requested_level() {
    const int level = level_parse(plat_env("VELL_SIMD"));
    return level < 0 ? plat_cpu()->level : level;
}

int forms_level() { return level_in_force(); }

void forms_set_level(int level) {
    // The level must be stored first, since the pickers read it back through form_runs.
    level_in_force() = level_cap(level);
    for (FormFamily* f = family_list; f; f = f->next) f->pick();
}

bool form_machine_has(int level, uint32_t needs) {
    const uint32_t want = simd_level_features(level) | needs;
    return level <= plat_cpu()->level && (plat_cpu()->features & want) == want;
}

bool form_runs(int level, uint32_t needs) { return level <= forms_level() && form_machine_has(level, needs); }

// Links the caller's own node, so it must stay alive and be registered once: a second time would
// close the list into a loop.
int forms_register(FormFamily* family) {
    family->next = family_list;
    family_list = family;
    return 1;
}

const FormFamily* forms_families() { return family_list; }

void forms_log_start() {
    static const struct {
        uint32_t bit;
        const char* name;
    } names[] = {{CPU_SSE2, "sse2"},         {CPU_SSSE3, "ssse3"},       {CPU_SSE41, "sse4.1"},
                 {CPU_SSE42, "sse4.2"},       {CPU_POPCNT, "popcnt"},     {CPU_LZCNT, "lzcnt"},
                 {CPU_AVX, "avx"},            {CPU_AVX2, "avx2"},         {CPU_FMA, "fma"},
                 {CPU_F16C, "f16c"},          {CPU_BMI1, "bmi1"},         {CPU_BMI2, "bmi2"},
                 {CPU_AVX512F, "avx512f"},    {CPU_AVX512BW, "avx512bw"}, {CPU_AVX512VL, "avx512vl"},
                 {CPU_AVX512DQ, "avx512dq"},  {CPU_AVX512VBMI, "avx512vbmi"}, {CPU_AVX512IFMA, "avx512ifma"}};
    char text[256] = "";
    size_t used = 0;
    for (const auto& n : names) {
        if (!(plat_cpu()->features & n.bit)) continue;
        const size_t len = strlen(n.name);
        // Leaves room for a blank and the final zero, so the text ends at a whole name.
        if (used + len + 2 >= sizeof text) break;
        if (used) text[used++] = ' ';
        memcpy(text + used, n.name, len + 1);
        used += len;
    }
    log_line("cpu features: %s", used ? text : "none");
    const char* asked = plat_env("VELL_SIMD");
    if (asked && level_parse(asked) < 0)
        log_line("!! VELL_SIMD=%s is not scalar, sse2, avx2 or avx512: the best level runs", asked);
    else if (asked && level_parse(asked) > plat_cpu()->level)
        log_line("!! VELL_SIMD=%s: this processor has no %s, %s runs", asked, asked,
                 simd_level_name(plat_cpu()->level));
    log_line("simd level: %s", simd_level_name(forms_level()));
}
