// The level in force and how a family picks its form from it.
#include "forms/form_check.h"

#include <cstdlib>
#include <string>

#include "tests/support/log_capture.h"

namespace {

// Each probe returns its own number, so the result of a probe_form() call tells which row was
// picked.
int form_scalar() { return 0; }
int form_sse2() { return 1; }
int form_avx2() { return 2; }
int form_vbmi() { return 3; }

using Probe = int (*)();
// Rows run from the most demanding to the plain scalar one, which asks for no extra feature. The
// first row needs CPU_AVX512VBMI on top of its level, so a level alone does not decide the pick.
constexpr Form<Probe> probe_forms[] = {
    {SIMD_AVX512, CPU_AVX512VBMI, form_vbmi, "avx512vbmi"},
    {SIMD_AVX2, 0, form_avx2, "avx2"},
    {SIMD_SSE2, 0, form_sse2, "sse2"},
    {SIMD_SCALAR, 0, form_scalar, "scalar"},
};
FORM_FAMILY(Probe, probe_form, probe_forms);

TEST(FormLevels, ProbeIsCumulativeAndLevelsNeedTheirFeatures) {
    const PlatCpu* cpu = plat_cpu();
    // Starts at SSE2 because each pass also reads level - 1.
    for (int level = SIMD_SSE2; level < SIMD_LEVELS; level++) {
        // The AND equals the lower level's mask only if the higher level keeps every one of its
        // bits.
        EXPECT_EQ(simd_level_features(level) & simd_level_features(level - 1), simd_level_features(level - 1))
            << simd_level_name(level);
        const uint32_t want = simd_level_features(level);
        // Compares two truths, so it fails both when a reached level lacks a feature and when a
        // level above the processor's has them all.
        EXPECT_EQ(level <= cpu->level, (cpu->features & want) == want) << simd_level_name(level);
    }
#if defined(__x86_64__)
    EXPECT_GE(cpu->level, SIMD_SSE2) << "every x86-64 processor has SSE2";
#endif
}

TEST(FormLevels, EachLevelPicksTheBestFormItAllows) {
    const int best = plat_cpu()->level;
    // Kept apart from the level: with AVX-512 but no VBMI, asking for SIMD_AVX512 expects 2, the
    // AVX2 form.
    const bool vbmi = (plat_cpu()->features & CPU_AVX512VBMI) != 0;
    struct Case {
        int level;
        int want;
    } cases[] = {
        {SIMD_SCALAR, 0},
        {SIMD_SSE2, best >= SIMD_SSE2 ? 1 : 0},
        {SIMD_AVX2, best >= SIMD_AVX2 ? 2 : (best >= SIMD_SSE2 ? 1 : 0)},
        {SIMD_AVX512, best >= SIMD_AVX512 && vbmi ? 3 : (best >= SIMD_AVX2 ? 2 : (best >= SIMD_SSE2 ? 1 : 0))},
    };
    for (const Case& c : cases) {
        LevelScope scope(c.level);
        // A request above the machine is cut to its best: SIMD_AVX512 on an AVX2 machine gives
        // SIMD_AVX2.
        EXPECT_EQ(forms_level(), c.level < best ? c.level : best) << simd_level_name(c.level);
        EXPECT_EQ(probe_form(), c.want) << "asked " << simd_level_name(c.level);
        EXPECT_EQ(probe_form_family.chosen, probe_forms[form_pick_index(probe_forms)].name);
    }
}

TEST(FormLevels, EveryFamilyIsRegisteredOnce) {
    int probe_seen = 0, families = 0;
    for (const FormFamily* f = forms_families(); f; f = f->next) {
        families++;
        if (!std::strcmp(f->name, "probe_form")) probe_seen++;
        // Starting after f compares each pair of names once and never a family with itself.
        for (const FormFamily* g = f->next; g; g = g->next) EXPECT_STRNE(f->name, g->name);
    }
    EXPECT_EQ(probe_seen, 1);
    EXPECT_GE(families, 1);
}

}  // namespace

namespace {

// VELL_SIMD names a level; a word it does not know, or a level above the machine's, runs the best
// the machine has, and the start-up log says which.
TEST(FormLevels, VellSimdCapsTheLevelAndTheLogSaysWhy) {
    const int best = plat_cpu()->level;
    struct Case {
        const char* value;
        // The level before the cut to the machine's best, so avx512 stays SIMD_AVX512 even where
        // it cannot run.
        int requested;
        // Null means that no complaint may appear in the log.
        const char* line;
    } cases[] = {
        {"scalar", SIMD_SCALAR, nullptr},
        {"sse2", SIMD_SSE2, nullptr},
        {"avx2", SIMD_AVX2, nullptr},
        {"avx512", SIMD_AVX512, best < SIMD_AVX512 ? "!! VELL_SIMD=avx512: this processor has no avx512" : nullptr},
        {"AVX2; rm -rf /", best, "!! VELL_SIMD=AVX2; rm -rf / is not scalar, sse2, avx2 or avx512"},
        {"", best, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        setenv("VELL_SIMD", c.value, 1);
        EXPECT_EQ(forms_requested_level(), c.requested);
        LevelScope scope(forms_requested_level());
        EXPECT_EQ(forms_level(), c.requested < best ? c.requested : best);
        // Capture must begin before forms_log_start writes its lines, and a fresh one per case
        // keeps earlier complaints out.
        LogCapture log;
        forms_log_start();
        EXPECT_TRUE(log.has(std::string("simd level: ") + simd_level_name(forms_level()))) << log.text();
        if (c.line) EXPECT_NE(log.text().find(c.line), std::string::npos) << log.text();
        else EXPECT_EQ(log.text().find("!! VELL_SIMD"), std::string::npos) << log.text();
    }
    // The environment belongs to the whole process, so the last value would otherwise reach later
    // tests.
    unsetenv("VELL_SIMD");
}

}  // namespace
