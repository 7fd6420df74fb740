// Processor identification: the CPU's name from CPUID, for the log.
#pragma once

struct CpuInfo {
    char vendor[13];     // leaf 0: EBX, EDX, ECX
    unsigned max_leaf;
    int family;
    int model;
    int family_ex;
    int model_ex;
    char name[48];
};

int cpu_has_cpuid();
// Vendor and maximum leaf, then family, model and name from leaf 1.
void cpu_identify(CpuInfo* info);
// The naming routine: family and model from the leaf-1 signature, then the name ("unknown" when no row fits).
void cpu_name_pick(CpuInfo* info, unsigned signature);
