/*
 * Tests the processor from the widest form down; the first match becomes fx_form.
 */
#include "posteffects/fx_forms.h"

int fx_form_best() {
#if defined(__x86_64__) || defined(__i386__)
    // A processor lacking only VBMI falls through to FX_FORM_AVX2.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi"))
        return FX_FORM_AVX512;
    if (__builtin_cpu_supports("avx2")) return FX_FORM_AVX2;
#endif
#if defined(__SSE2__)
    // Settled at compile time, not probed.
    return FX_FORM_SSE2;
#else
    return FX_FORM_SCALAR;
#endif
}

int fx_form = fx_form_best();
