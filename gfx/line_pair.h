// The two-pixel step of line_alpha, shared by the line kernels and the line batches.
#pragma once

#include <cstdint>

// The weight of the line's colour kept against the frame: 255 - alpha, alpha held to 0..255.
inline int line_alpha_keep(int alpha) { return 255 - (alpha < 0 ? 0 : alpha > 255 ? 255 : alpha); }

#if defined(__SSE2__)
#include <emmintrin.h>

// The pair as two pixels of 16-bit lanes: channel = mulhi(old, w) + mulhi(colour, 0xFFFF - w), with w1 on
// the first pixel and w2 on the second; w stays within 0 .. 0xFFFF and the sum below 256, so mulhi is the
// scalar's (v x w) >> 16 and the pack is exact. Alpha lanes weigh 0 and keep their old byte.
inline __m128i pair_weights(int f, int k) {
    const int w1 = f + (((0xFFFF - f) * k) >> 8);
    const int w2 = (0xFFFF - f) + ((f * k) >> 8);
    const __m128i v = _mm_cvtsi32_si128(w1 | w2 << 16);
    const __m128i vv = _mm_unpacklo_epi16(v, v);
    return _mm_and_si128(_mm_unpacklo_epi32(vv, vv), _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1));
}

inline __m128i pair_blend(__m128i px, __m128i weights, __m128i colour16) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i cmask = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    const __m128i old16 = _mm_unpacklo_epi8(px, zero);
    const __m128i r = _mm_add_epi16(_mm_mulhi_epu16(old16, weights),
                                    _mm_mulhi_epu16(colour16, _mm_andnot_si128(weights, cmask)));
    const __m128i keep = _mm_set1_epi32((int)0xFF000000u);
    return _mm_or_si128(_mm_andnot_si128(keep, _mm_packus_epi16(r, r)), _mm_and_si128(px, keep));
}
#endif
