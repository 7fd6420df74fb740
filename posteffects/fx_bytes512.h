// AVX-512 byte tables of the posteffect kernels: a 256-entry byte table held in four registers and
// read 64 bytes at a time by byte permutes. Only for forms that need the AVX-512 level with VBMI.
#pragma once
#include "gfx/pixel_avx512.h"
#if defined(PIXEL_OPS_HAVE_AVX512)

struct Table64x4 {
    __m512i q[4];
};

PIXEL_AVX512 inline Table64x4 table_load(const uint8_t* t) {
    return {{load16(t), load16(t + 64), load16(t + 128), load16(t + 192)}};
}

// t[x] for each of 64 bytes: the low seven bits pick within a register pair, the top bit the pair.
PIXEL_AVX512 inline __m512i table_bytes(const Table64x4& t, __m512i x) {
    const __m512i lo = _mm512_permutex2var_epi8(t.q[0], x, t.q[1]);
    const __m512i hi = _mm512_permutex2var_epi8(t.q[2], x, t.q[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), lo, hi);
}

#endif
