/*
 * Turns the processor's CPUID answers into a readable name. cpu_identify reads the vendor text and
 * highest leaf from leaf 0 and the signature from leaf 1, then hands over to cpu_name_pick. That
 * splits the signature into family and model numbers, chooses a name table by vendor and has
 * cpu_name_find walk it. The vendor must be in place before cpu_name_pick runs, since it alone
 * decides the table. Whatever fails on the way, the name ends up filled, with "unknown" as the
 * last resort.
 */
#include "core/cpuid.h"

#include <cstring>

#include "base/log.h"
#include "base/util.h"
#include "platform/plat.h"

// One row of a name table. The family must match exactly, while the other two numbers accept -1 as
// a wildcard. A null name ends the table.
struct CpuName {
    int family;
    int family_ex;  // -1: any
    int model;      // -1: the family's fall-back
    const char* name;
};

// Searched first row first; a row with model -1 closes its family.
static const CpuName intel_names[] = {
    {7, -1, -1, "INTEL Itanium"},
    {15, 0, 0, "INTEL Pentium IV (0.18 um)"},
    {15, 0, 1, "INTEL Pentium IV (0.18 um)"},
    {15, 0, 2, "INTEL Pentium IV (0.13 um)"},
    {15, 0, 3, "INTEL Pentium IV (0.09 um)"},
    {15, 0, 4, "INTEL Pentium IV (0.09 um)"},
    {15, 1, -1, "INTEL Itanium 2 (IA-64)"},
    {15, 0, -1, "INTEL Pentium IV"},
    {6, -1, 0, "INTEL Pentium Pro A-Step"},
    {6, -1, 1, "INTEL Pentium Pro"},
    {6, -1, 3, "INTEL Pentium II Klamath"},
    {6, -1, 5, "INTEL Pentium II Deschutes"},
    {6, -1, 6, "INTEL Celeron Mendocino"},
    {6, -1, 7, "INTEL Pentium III Katmai"},
    {6, -1, 8, "INTEL Pentium III Coppermine"},
    {6, -1, 9, "INTEL Mobile Pentium III"},
    {6, -1, 10, "INTEL Pentium III (0.18um)"},
    {6, -1, 11, "INTEL Pentium III (0.13um)"},
    {6, -1, 15, "INTEL Core 2 Duo"},
    {6, -1, -1, "INTEL unknown fam=6"},
    {5, -1, 0, "INTEL Pentium 60/66 A-step"},
    {5, -1, 1, "INTEL Pentium 60/66"},
    {5, -1, 2, "INTEL Pentium 75-200"},
    {5, -1, 3, "INTEL OverDrive PODP5V83"},
    {5, -1, 4, "INTEL Pentium MMX"},
    {5, -1, 7, "INTEL Mobile Pentium 75-200"},
    {5, -1, 8, "INTEL Mobile Pentium MMX"},
    {5, -1, -1, "INTEL Unknown fam=5"},
    {4, -1, 0, "INTEL 486 DX-25/33"},
    {4, -1, 1, "INTEL 486 DX-50"},
    {4, -1, 2, "INTEL 486 SX"},
    {4, -1, 3, "INTEL 486 DX2"},
    {4, -1, 4, "INTEL 486 SL"},
    {4, -1, 5, "INTEL 486 SX2"},
    {4, -1, 7, "INTEL 486 DX2-WB"},
    {4, -1, 8, "INTEL 486 DX4"},
    {4, -1, 9, "INTEL 486 DX4-WB"},
    {4, -1, -1, "INTEL 486 Unknown"},
    {0, 0, 0, nullptr},
};

// Family 15 names go by the full model (extended model * 16 + model).
static const CpuName amd_names[] = {
    {15, 0, 0x04, "AMD Athlon 64"},
    {15, 0, 0x05, "AMD Athlon 64FX Operon"},
    {15, 0, 0x08, "AMD Turion 64"},
    {15, 0, 0x0C, "AMD Athlon 64"},
    {15, 0, 0x0F, "AMD Athlon 64"},
    {15, 0, 0x24, "AMD Turion 64"},
    {15, 0, 0x23, "AMD Athlon 64x2 dual"},
    {15, 0, 0x2B, "AMD Athlon 64x2 dual"},
    {6, -1, 0, "AMD Athlon (25um)"},
    {6, -1, 1, "AMD Athlon (25um)"},
    {6, -1, 2, "AMD Athlon (18um)"},
    {6, -1, 3, "AMD Duron"},
    {6, -1, 4, "AMD Athlon Thunderbird"},
    {6, -1, 6, "AMD Athlon Palamino"},
    {6, -1, 7, "AMD Duron Morgan"},
    {6, -1, 8, "AMD Athlon Thoroughbred"},
    {6, -1, 10, "AMD Athlon Barton"},
    {5, -1, 0, "AMD K5 SSA5"},
    {5, -1, 1, "AMD K5"},
    {5, -1, 2, "AMD K5"},
    {5, -1, 3, "AMD K5"},
    {5, -1, 6, "AMD K6"},
    {5, -1, 7, "AMD K6"},
    {5, -1, 8, "AMD K6-2"},
    {5, -1, 9, "AMD K6-3"},
    {5, -1, 13, "AMD K6-3+"},
    {4, -1, 3, "AMD 486 DX2"},
    {4, -1, 7, "AMD 486 DX2-WB"},
    {4, -1, 8, "AMD 486 DX4"},
    {4, -1, 9, "AMD 486 DX4-WB"},
    {4, -1, 14, "AMD Am5x86-WT"},
    {4, -1, 15, "AMD Am5x86-WB"},
    {0, 0, 0, nullptr},
};

// The first fitting row wins, so exact models must stand above their family's -1 row. Intel family
// 15, extended family 0, model 6 passes the rows for models 0 to 4, fails the Itanium 2 row on its
// extended family and lands on "INTEL Pentium IV". Returns null when nothing fits, as for any AMD
// model not listed, since that table has no -1 models.
static const char* cpu_name_find(const CpuName* table, int family, int family_ex, int model) {
    for (const CpuName* row = table; row->name; row++) {
        if (row->family != family) continue;
        if (row->family_ex >= 0 && row->family_ex != family_ex) continue;
        if (row->model < 0 || row->model == model) return row->name;
    }
    return nullptr;
}

// Asks for leaf 0 and drops the registers; the result is whether the platform layer could answer.
int cpu_has_cpuid() {
    unsigned regs[4];
    return plat_cpuid(0, regs);
}

void cpu_name_pick(CpuInfo* info, unsigned signature) {
    // Signature 0x6F6 gives family 6 and model 15, which is "INTEL Core 2 Duo" for an Intel
    // vendor.
    info->family = (int)((signature >> 8) & 0xF);
    info->model = (int)((signature >> 4) & 0xF);
    info->family_ex = (int)((signature >> 20) & 0xFF);
    info->model_ex = (int)((signature >> 16) & 0xF);

    const char* name = nullptr;
    if (!strcmp(info->vendor, "GenuineIntel")) {
        name = cpu_name_find(intel_names, info->family, info->family_ex, info->model);
    } else if (!strcmp(info->vendor, "AuthenticAMD")) {
        // Signature 0x20FB1 has family 15, model 11 and extended model 2, so the lookup uses 2 *
        // 16 + 11 = 0x2B, "AMD Athlon 64x2 dual". Other families are looked up by the 4-bit model.
        int model = info->family == 15 ? info->model_ex * 16 + info->model : info->model;
        name = cpu_name_find(amd_names, info->family, info->family_ex, model);
    } else if (!strcmp(info->vendor, "CyrixInstead")) {
        // Cyrix and Centaur are named by vendor alone; the family and model are still stored but
        // don't affect the name.
        name = "Cyrix";
    } else if (!strcmp(info->vendor, "CentaurHauls")) {
        name = "Centaur";
    }
    if (!name) {
        log_line("unknown cpu - vendor: %s family: %d model: %d family_ex: %d model_ex: %d", info->vendor,
                 info->family, info->model, info->family_ex, info->model_ex);
        name = "unknown";
    }
    text_copy(info->name, name, sizeof info->name);
}

void cpu_identify(CpuInfo* info) {
    // Leaves the vendor empty and the numbers zero if the function returns early.
    memset(info, 0, sizeof *info);
    unsigned regs[4];
    if (!plat_cpuid(0, regs)) {
        // No CPUID (or not an x86 host): nothing to name the processor by.
        text_copy(info->name, "unknown", sizeof info->name);
        return;
    }
    info->max_leaf = regs[0];
    // The vendor text is spread over the registers in the order EBX, EDX, ECX, so regs[3] is
    // copied before regs[2]: "Genu", "ineI", "ntel".
    memcpy(info->vendor, &regs[1], 4);
    memcpy(info->vendor + 4, &regs[3], 4);
    memcpy(info->vendor + 8, &regs[2], 4);
    info->vendor[12] = 0;
    unsigned signature = 0;
    // Leaf 1 is read only if the processor reports it. Otherwise the signature stays 0, whose
    // family 0 matches no row in either table.
    if (info->max_leaf >= 1 && plat_cpuid(1, regs)) signature = regs[0];
    cpu_name_pick(info, signature);
}
