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
