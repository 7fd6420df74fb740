// AVX2 pieces shared by the wide kernels: eight pixels per 256-bit step. Every function here is
// compiled for AVX2 alone and may only run in a form whose level is SIMD_AVX2 or above. The 256-bit
// unpacks and packs work within each 128-bit half, so a loop written for four pixels keeps its
// pixel order when it runs on eight.
#pragma once
#if defined(__x86_64__) || defined(__i386__)
#define PIXEL_OPS_HAVE_AVX2 1
#include <immintrin.h>

#include <cstdint>

#define PIXEL_AVX2 __attribute__((target("avx2")))

// floor(x / 127) per 16-bit lane for x up to 32767: x x 33027 / 2^22 overshoots x / 127 by less than
// 1/127, too little to reach the next whole number. SSE2 here and AVX2 and AVX-512 beside it.
inline __m128i div127_epu16(__m128i x) { return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16((short)33027)), 6); }
PIXEL_AVX2 inline __m256i div127_epu16(__m256i x) {
    return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16((short)33027)), 6);
}
PIXEL_AVX2 inline __m256i load8(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
// Four pixels' bytes into 16-bit lanes.
PIXEL_AVX2 inline __m256i widen4(const uint32_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
PIXEL_AVX2 inline void store8(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
PIXEL_AVX2 inline __m256i lo16x8(__m256i v) { return _mm256_unpacklo_epi8(v, _mm256_setzero_si256()); }
PIXEL_AVX2 inline __m256i hi16x8(__m256i v) { return _mm256_unpackhi_epi8(v, _mm256_setzero_si256()); }
PIXEL_AVX2 inline __m256i select8(__m256i mask, __m256i yes, __m256i no) { return _mm256_blendv_epi8(no, yes, mask); }

// base[index] of eight signed 32-bit indices, each entry widened to its lane, by eight plain loads.
template <class T>
PIXEL_AVX2 inline __m256i gather8_of(const T* base, __m256i index) {
    const __m128i lo = _mm256_castsi256_si128(index), hi = _mm256_extracti128_si256(index, 1);
    const uint64_t i0 = (uint64_t)_mm_cvtsi128_si64(lo), i1 = (uint64_t)_mm_extract_epi64(lo, 1);
    const uint64_t i2 = (uint64_t)_mm_cvtsi128_si64(hi), i3 = (uint64_t)_mm_extract_epi64(hi, 1);
    auto at = [base](uint64_t pair, int half) { return (int)base[(int32_t)(uint32_t)(pair >> (32 * half))]; };
    __m128i p0 = _mm_cvtsi32_si128(at(i0, 0)), p1 = _mm_cvtsi32_si128(at(i2, 0));
    p0 = _mm_insert_epi32(p0, at(i0, 1), 1), p1 = _mm_insert_epi32(p1, at(i2, 1), 1);
    p0 = _mm_insert_epi32(p0, at(i1, 0), 2), p1 = _mm_insert_epi32(p1, at(i3, 0), 2);
    p0 = _mm_insert_epi32(p0, at(i1, 1), 3), p1 = _mm_insert_epi32(p1, at(i3, 1), 3);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(p0), p1, 1);
}
// _mm256_i32gather_epi32(base, index, 4) by plain loads: the same values, and on some processors a
// third faster than the gather instruction, slower on none measured.
PIXEL_AVX2 inline __m256i gather8(const void* base, __m256i index) {
    return gather8_of(static_cast<const int32_t*>(base), index);
}
// The same for a table of 16-bit entries, each zero-extended into its lane.
PIXEL_AVX2 inline __m256i gather8_u16(const uint16_t* base, __m256i index) { return gather8_of(base, index); }

// B + G + R of eight pixels, one per 32-bit lane.
PIXEL_AVX2 inline __m256i channel_sum8(__m256i p) {
    const __m256i m = _mm256_set1_epi32(0xFF);
    return _mm256_add_epi32(_mm256_add_epi32(_mm256_and_si256(p, m), _mm256_and_si256(_mm256_srli_epi32(p, 8), m)),
                            _mm256_and_si256(_mm256_srli_epi32(p, 16), m));
}

// n pixels of dst (and src) through f, eight at a time; returns how many it did (a multiple of 8).
template <class F>
PIXEL_AVX2 inline int each8_body(uint32_t* dst, const uint32_t* src, int n, F f) {
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        store8(dst + i, f(load8(dst + i), load8(src + i)));
        store8(dst + i + 8, f(load8(dst + i + 8), load8(src + i + 8)));
    }
    for (; i + 8 <= n; i += 8) store8(dst + i, f(load8(dst + i), load8(src + i)));
    return i;
}
#endif
