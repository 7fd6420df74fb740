/*
 * Checks that a vendor string and a packed CPUID signature lead to the expected display name, and
 * that identifying the host fills in a usable record. The table test packs family and model
 * numbers with the helper, runs the picker on a fresh record and compares both the unpacked fields
 * and the name. The host test can't know which processor it runs on, so it checks just the
 * properties that hold for any x86 machine, or the fixed name elsewhere.
 */
#include "core/cpuid.h"

#include <gtest/gtest.h>

#include <cstring>

static unsigned signature(int family, int model, int family_ex, int model_ex) {
    // Nothing is masked, so family and model must stay within 0..15 or they spill into the
    // neighbouring field. Family 15, model 11, model_ex 2 gives 0xF00 | 0xB0 | 0x20000 = 0x20FB0.
    return (unsigned)family << 8 | (unsigned)model << 4 | (unsigned)family_ex << 20 | (unsigned)model_ex << 16;
}

TEST(CpuNamePick, NamesByVendorFamilyAndModel) {
    struct Case {
        const char* vendor;
        int family, model, family_ex, model_ex;
        const char* name;
    } cases[] = {
        {"GenuineIntel", 15, 2, 0, 0, "INTEL Pentium IV (0.13 um)"},
        {"GenuineIntel", 15, 3, 0, 0, "INTEL Pentium IV (0.09 um)"},
        {"GenuineIntel", 15, 6, 0, 0, "INTEL Pentium IV"},
        {"GenuineIntel", 15, 0, 1, 0, "INTEL Itanium 2 (IA-64)"},
        {"GenuineIntel", 7, 0, 0, 0, "INTEL Itanium"},
        {"GenuineIntel", 6, 15, 0, 0, "INTEL Core 2 Duo"},
        {"GenuineIntel", 6, 8, 0, 0, "INTEL Pentium III Coppermine"},
        {"GenuineIntel", 6, 12, 0, 0, "INTEL unknown fam=6"},
        {"GenuineIntel", 5, 6, 0, 0, "INTEL Unknown fam=5"},
        {"GenuineIntel", 4, 3, 0, 0, "INTEL 486 DX2"},
        {"GenuineIntel", 4, 6, 0, 0, "INTEL 486 Unknown"},
        {"AuthenticAMD", 15, 15, 0, 0, "AMD Athlon 64"},
        {"AuthenticAMD", 15, 11, 0, 2, "AMD Athlon 64x2 dual"},
        {"AuthenticAMD", 5, 8, 0, 0, "AMD K6-2"},
        {"AuthenticAMD", 6, 10, 0, 0, "AMD Athlon Barton"},
        {"AuthenticAMD", 4, 15, 0, 0, "AMD Am5x86-WB"},
        {"CyrixInstead", 5, 2, 0, 0, "Cyrix"},
        {"CentaurHauls", 6, 9, 0, 0, "Centaur"},
        // no row: the log line and "unknown"
        {"AuthenticAMD", 15, 1, 8, 0, "unknown"},
        {"GenuineIntel", 6, 7, 0, 0, "INTEL Pentium III Katmai"},
        {"GenuineIntel", 15, 2, 2, 0, "unknown"},
        {"OtherVendor!", 6, 1, 0, 0, "unknown"},
    };
    for (const Case& c : cases) {
        CpuInfo info = {};
        strcpy(info.vendor, c.vendor);
        cpu_name_pick(&info, signature(c.family, c.model, c.family_ex, c.model_ex));
        // The four fields come back raw, not summed: family 15 with family_ex 1 stays 15 and 1,
        // not 16.
        EXPECT_EQ(info.family, c.family);
        EXPECT_EQ(info.model, c.model);
        EXPECT_EQ(info.family_ex, c.family_ex);
        EXPECT_EQ(info.model_ex, c.model_ex);
        EXPECT_STREQ(info.name, c.name) << c.vendor << " " << c.family << "/" << c.model;
    }
}

TEST(CpuIdentify, HostGivesAVendorOrUnknown) {
    CpuInfo info;
    cpu_identify(&info);
    EXPECT_GT(strlen(info.name), 0u);
#if defined(__i386__) || defined(__x86_64__)
    EXPECT_EQ(cpu_has_cpuid(), 1);
    // The CPUID vendor string is twelve characters, so this also proves that a terminator follows
    // them.
    EXPECT_EQ(strlen(info.vendor), 12u);
    EXPECT_GE(info.max_leaf, 1u);
#else
    EXPECT_STREQ(info.name, "unknown");
#endif
}
