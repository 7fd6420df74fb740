// AVX-512 pieces of the widest kernels: sixteen pixels per 512-bit step. Compiled for AVX-512 F,
// BW, VL and VBMI; may only run in a form that needs SIMD_AVX512 and VBMI. As in AVX2, unpacks and
// packs work within each 128-bit quarter, so the four-pixel loops keep their pixel order.
#pragma once
#include "gfx/pixel_avx2.h"
#if defined(PIXEL_OPS_HAVE_AVX2)
#define PIXEL_OPS_HAVE_AVX512 1

#define PIXEL_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi")))

PIXEL_AVX512 inline __m512i load16(const void* p) { return _mm512_loadu_si512(p); }
PIXEL_AVX512 inline void store16(void* p, __m512i v) { _mm512_storeu_si512(p, v); }
PIXEL_AVX512 inline __m512i lo16x16(__m512i v) { return _mm512_unpacklo_epi8(v, _mm512_setzero_si512()); }
PIXEL_AVX512 inline __m512i hi16x16(__m512i v) { return _mm512_unpackhi_epi8(v, _mm512_setzero_si512()); }
// v >> n in each 32-bit lane. The masked form: the plain one leaves GCC 12 warning of an undefined
// operand where it is inlined.
PIXEL_AVX512 inline __m512i shr32x16(__m512i v, unsigned n) { return _mm512_maskz_srli_epi32((__mmask16)0xFFFF, v, n); }
// div127_epu16 of thirty-two 16-bit lanes, the shift masked for the same reason.
PIXEL_AVX512 inline __m512i div127_epu16(__m512i x) {
    return _mm512_maskz_srli_epi16((__mmask32)0xFFFFFFFFu, _mm512_mulhi_epu16(x, _mm512_set1_epi16((short)33027)), 6);
}
// The 32-bit unpacks, masked for the same reason.
PIXEL_AVX512 inline __m512i unpacklo32x16(__m512i a, __m512i b) { return _mm512_maskz_unpacklo_epi32((__mmask16)0xFFFF, a, b); }
PIXEL_AVX512 inline __m512i unpackhi32x16(__m512i a, __m512i b) { return _mm512_maskz_unpackhi_epi32((__mmask16)0xFFFF, a, b); }
PIXEL_AVX512 inline __m512i unpackhi64x16(__m512i a, __m512i b) { return _mm512_maskz_unpackhi_epi64((__mmask8)0xFF, a, b); }
// The bits of yes where mask has them, of no elsewhere.
PIXEL_AVX512 inline __m512i select16(__m512i mask, __m512i yes, __m512i no) {
    return _mm512_ternarylogic_epi32(mask, yes, no, 0xCA);
}

// B + G + R of sixteen pixels, one per 32-bit lane.
PIXEL_AVX512 inline __m512i channel_sum16(__m512i p) {
    const __m512i m = _mm512_set1_epi32(0xFF);
    return _mm512_add_epi32(_mm512_add_epi32(_mm512_and_si512(p, m), _mm512_and_si512(shr32x16(p, 8), m)),
                            _mm512_and_si512(shr32x16(p, 16), m));
}

// n pixels of dst (and src) through f, sixteen at a time; returns how many it did.
template <class F>
PIXEL_AVX512 inline int each16_body(uint32_t* dst, const uint32_t* src, int n, F f) {
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        store16(dst + i, f(load16(dst + i), load16(src + i)));
        store16(dst + i + 16, f(load16(dst + i + 16), load16(src + i + 16)));
    }
    for (; i + 16 <= n; i += 16) store16(dst + i, f(load16(dst + i), load16(src + i)));
    return i;
}
#endif
