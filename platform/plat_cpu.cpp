/*
 * Turns the processor's CPUID bits, together with the register state the operating system saves,
 * into a feature mask and the highest SIMD level that mask fully covers. The probe runs once, on
 * the first plat_cpu call, and later calls return the same stored result. On processors other than
 * x86 the mask stays 0 and the level stays scalar.
 */
#include "platform/plat.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

int plat_cpuid(unsigned leaf, unsigned regs[4]) {
    regs[0] = regs[1] = regs[2] = regs[3] = 0;
#if defined(__i386__) || defined(__x86_64__)
    // __get_cpuid checks the maximum leaf first, so a leaf the processor lacks reads as absent.
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(leaf, &a, &b, &c, &d)) return 0;
    regs[0] = a;
    regs[1] = b;
    regs[2] = c;
    regs[3] = d;
    return 1;
#else
    (void)leaf;
    return 0;
#endif
}

namespace {

#if defined(__i386__) || defined(__x86_64__)
// Leaf 7 takes a sub-leaf in ECX, which plat_cpuid does not set. On false regs is left untouched,
// so the caller must zero it first.
bool cpuid_sub(unsigned leaf, unsigned sub, unsigned regs[4]) {
    unsigned top[4];
    if (!plat_cpuid(0, top) || top[0] < leaf) return false;
    __cpuid_count(leaf, sub, regs[0], regs[1], regs[2], regs[3]);
    return true;
}

// The register state the operating system saves on a switch; wide registers it does not save
// cannot be used, whatever CPUID says.
uint64_t os_saved_state() {
    unsigned lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return ((uint64_t)hi << 32) | lo;
}
#endif

uint32_t features_read() {
    uint32_t f = 0;
#if defined(__i386__) || defined(__x86_64__)
    unsigned r1[4], r7[4] = {0, 0, 0, 0}, rx[4] = {0, 0, 0, 0};
    if (!plat_cpuid(1, r1)) return 0;
    plat_cpuid(0x80000001u, rx);
    cpuid_sub(7, 0, r7);
    const unsigned ecx1 = r1[2], edx1 = r1[3], ebx7 = r7[1], ecx7 = r7[2];
    if (edx1 & (1u << 26)) f |= CPU_SSE2;
    if (ecx1 & (1u << 9)) f |= CPU_SSSE3;
    if (ecx1 & (1u << 19)) f |= CPU_SSE41;
    if (ecx1 & (1u << 20)) f |= CPU_SSE42;
    if (ecx1 & (1u << 23)) f |= CPU_POPCNT;
    if (rx[2] & (1u << 5)) f |= CPU_LZCNT;
    // Bit 27 says the system has enabled XGETBV; running that instruction without it raises an
    // illegal-instruction fault, so the state then counts as 0.
    const bool xsave = (ecx1 & (1u << 27)) != 0;
    const uint64_t state = xsave ? os_saved_state() : 0;
    // Bits 1 and 2 are the XMM and YMM state, bits 5 to 7 the AVX-512 mask and ZMM state. A state
    // of 0x07 gives ymm without zmm; 0xE7 gives both.
    const bool ymm = (state & 0x6) == 0x6;
    const bool zmm = ymm && (state & 0xE0) == 0xE0;
    if (ymm) {
        if (ecx1 & (1u << 28)) f |= CPU_AVX;
        if (ecx1 & (1u << 12)) f |= CPU_FMA;
        if (ecx1 & (1u << 29)) f |= CPU_F16C;
        if (ebx7 & (1u << 5)) f |= CPU_AVX2;
    }
    // BMI works on general registers, so it needs no saved wide state.
    if (ebx7 & (1u << 3)) f |= CPU_BMI1;
    if (ebx7 & (1u << 8)) f |= CPU_BMI2;
    if (zmm) {
        if (ebx7 & (1u << 16)) f |= CPU_AVX512F;
        if (ebx7 & (1u << 17)) f |= CPU_AVX512DQ;
        if (ebx7 & (1u << 21)) f |= CPU_AVX512IFMA;
        if (ebx7 & (1u << 30)) f |= CPU_AVX512BW;
        if (ebx7 & (1u << 31)) f |= CPU_AVX512VL;
        if (ecx7 & (1u << 1)) f |= CPU_AVX512VBMI;
    }
#endif
    return f;
}

PlatCpu cpu_probe() {
    PlatCpu cpu{};
    cpu.features = features_read();
    cpu.level = SIMD_SCALAR;
    // The masks nest, so the last match is the highest level. A processor with AVX2 but no FMA
    // fails the AVX2 mask and stays at SSE2.
    for (int level = SIMD_SSE2; level < SIMD_LEVELS; level++)
        if ((cpu.features & simd_level_features(level)) == simd_level_features(level)) cpu.level = level;
    return cpu;
}

}  // namespace

uint32_t simd_level_features(int level) {
    // Each level holds the ones below it; AVX2 also takes what compilers assume with it (FMA,
    // BMI, F16C, LZCNT), so code built for it may use any of them.
    static constexpr uint32_t sse2 = CPU_SSE2;
    static constexpr uint32_t avx2 =
        sse2 | CPU_SSSE3 | CPU_SSE41 | CPU_SSE42 | CPU_POPCNT | CPU_AVX | CPU_AVX2 | CPU_FMA | CPU_F16C |
        CPU_BMI1 | CPU_BMI2 | CPU_LZCNT;
    static constexpr uint32_t avx512 = avx2 | CPU_AVX512F | CPU_AVX512BW | CPU_AVX512VL | CPU_AVX512DQ;
    switch (level) {
        case SIMD_SSE2: return sse2;
        case SIMD_AVX2: return avx2;
        case SIMD_AVX512: return avx512;
        default: return 0;
    }
}

const char* simd_level_name(int level) {
    static const char* const names[SIMD_LEVELS] = {"scalar", "sse2", "avx2", "avx512"};
    return level >= 0 && level < SIMD_LEVELS ? names[level] : "?";
}

// The static is initialised once even when threads race here, and the pointer stays valid until
// the program exits.
const PlatCpu* plat_cpu() {
    static const PlatCpu cpu = cpu_probe();
    return &cpu;
}
