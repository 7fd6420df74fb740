// What the blur, relief, pixelate, anaglyph and histogram rows share: the call's checks and its
// exchange with the work frame, the bytes of a pixel, the cell division and the SIMD load forms.
#pragma once
#include <cstdint>

#include "base/frame.h"
#include "base/util.h"
#include "gfx/pixel_avx512.h"
#include "mixer/module.h"
#include "posteffects/posteffects.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace fx_rows {

#if defined(PIXEL_OPS_HAVE_AVX512)
// Every lane; the masked forms keep GCC 12 from warning of undefined operands where they inline.
constexpr __mmask16 all16 = 0xFFFF;

// v << n in each 32-bit lane.
PIXEL_AVX512 inline __m512i shl32x16(__m512i v, unsigned n) { return _mm512_maskz_slli_epi32(all16, v, n); }
#endif

#if defined(__SSE2__)
inline __m128i load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }


// B + G + R of eight pixels.
__attribute__((target("avx2"), always_inline)) inline __m256i grey8(__m256i p) {
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i b = _mm256_and_si256(p, byte), g = _mm256_and_si256(_mm256_srli_epi32(p, 8), byte);
    return _mm256_add_epi32(_mm256_add_epi32(b, g), _mm256_and_si256(_mm256_srli_epi32(p, 16), byte));
}
#endif

inline int slot_ready(ModuleCall* call) {
    return call && call->params && call->frame && *call->frame && call->slot < FRAME_SLOTS &&
           work_frames[call->slot];
}

inline void exchange(ModuleCall* call) { swap_ptr(call->frame, &work_frames[call->slot]); }

inline PosteffectState* state_of(ModuleCall* call) { return static_cast<PosteffectState*>(call->params); }

inline int grey(uint32_t p) { return (int)(p & 0xFF) + (int)((p >> 8) & 0xFF) + (int)((p >> 16) & 0xFF); }
inline int chan(uint32_t p, int c) { return (int)((p >> (8 * c)) & 0xFF); }

// floor(v / e) for v below 4096 and e in 1..256: (v x ceil(2^24 / e)) >> 24 (error under 2^-12).
struct CellDivide {
    uint32_t inv[257];
    CellDivide() {
        inv[0] = 0;
        for (int e = 1; e <= 256; e++) inv[e] = ((1u << 24) + e - 1) / e;
    }
};
inline const CellDivide cell_divide;
inline int cell_start(int v, int e) { return (int)((uint64_t)v * cell_divide.inv[e] >> 24) * e; }

}  // namespace fx_rows
