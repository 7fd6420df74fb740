#include "gfx/blit_lanes.h"

#include <cstring>

#include "base/frame.h"
#include "gfx/gfxlib.h"
#include "gfx/pixel_avx512.h"
#include "gfx/pixel_ops.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

bool coltab_holds_formula() { return (gfx_coltab_form() & 2) != 0; }

int blit_lanes_form_best() {
#if defined(PIXEL_OPS_HAVE_AVX512)
    if (pixel_ops_form_best() == PIXEL_OPS_AVX512) return BLIT_LANES_AVX512;
#endif
#if defined(PIXEL_OPS_HAVE_AVX2)
    if (pixel_ops_form_best() >= PIXEL_OPS_AVX2) return BLIT_LANES_AVX2;
#endif
#if defined(__SSE2__)
    return BLIT_LANES_SSE2;
#else
    return BLIT_LANES_REFERENCE;
#endif
}

int blit_lanes_form = blit_lanes_form_best();

namespace {

// What every pixel of one blit shares: k = A / 2 with a tint or at level 255, else A x level / 512;
// a tint scales the source channels by tint / 256.
struct LanesSetup {
    bool half;
    bool tinted;
    int level;
    uint8_t tint_ch[3];
};

// One pixel as the reference blends it through the formula's table.
inline void lanes_pixel(uint32_t* d, uint32_t src, const LanesSetup& c) {
    const int A = (int)(src >> 24);
    const int k = c.half ? A / 2 : A * c.level / 512;
    if (k == 0) return;  // row 0 adds nothing and row 127 keeps the destination
    uint8_t* p = (uint8_t*)d;
    for (int ch = 0; ch < 3; ch++) {
        int s = (uint8_t)(src >> (8 * ch));
        if (c.tinted) s = s * c.tint_ch[ch] / 256;
        p[ch] = (uint8_t)(s * k / 127 + p[ch] * (127 - k) / 127);
    }
}

#if defined(__SSE2__)
void lanes_row_sse2(uint32_t* d, const uint32_t* s, int n, const LanesSetup& c) {
    const __m128i zero = _mm_setzero_si128(), c127 = _mm_set1_epi16(127);
    const __m128i level = _mm_set1_epi32(c.level);
    const __m128i tint = _mm_set_epi16(0, c.tint_ch[2], c.tint_ch[1], c.tint_ch[0], 0, c.tint_ch[2], c.tint_ch[1],
                                       c.tint_ch[0]);
    const __m128i colour_mask = _mm_set1_epi32(0x00FFFFFF);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i src = _mm_loadu_si128((const __m128i*)(s + i));
        const __m128i A = _mm_srli_epi32(src, 24);
        // A x level stays below 65536: the 16-bit product is exact
        const __m128i k = c.half ? _mm_srli_epi32(A, 1) : _mm_srli_epi32(_mm_mullo_epi16(A, level), 9);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(k, zero)) == 0xFFFF) continue;
        const __m128i dst = _mm_loadu_si128((const __m128i*)(d + i));
        const __m128i k2 = _mm_or_si128(k, _mm_slli_epi32(k, 16));
        const __m128i k_lo = _mm_unpacklo_epi32(k2, k2), k_hi = _mm_unpackhi_epi32(k2, k2);
        __m128i s_lo = _mm_unpacklo_epi8(src, zero), s_hi = _mm_unpackhi_epi8(src, zero);
        if (c.tinted) {
            s_lo = _mm_srli_epi16(_mm_mullo_epi16(s_lo, tint), 8);
            s_hi = _mm_srli_epi16(_mm_mullo_epi16(s_hi, tint), 8);
        }
        const __m128i d_lo = _mm_unpacklo_epi8(dst, zero), d_hi = _mm_unpackhi_epi8(dst, zero);
        const __m128i r_lo = _mm_add_epi16(div127_epu16(_mm_mullo_epi16(s_lo, k_lo)),
                                           div127_epu16(_mm_mullo_epi16(d_lo, _mm_sub_epi16(c127, k_lo))));
        const __m128i r_hi = _mm_add_epi16(div127_epu16(_mm_mullo_epi16(s_hi, k_hi)),
                                           div127_epu16(_mm_mullo_epi16(d_hi, _mm_sub_epi16(c127, k_hi))));
        const __m128i colour = _mm_and_si128(_mm_packus_epi16(r_lo, r_hi), colour_mask);
        _mm_storeu_si128((__m128i*)(d + i), _mm_or_si128(colour, _mm_andnot_si128(colour_mask, dst)));
    }
    for (; i < n; i++) lanes_pixel(d + i, s[i], c);
}
#endif

#if defined(PIXEL_OPS_HAVE_AVX2)
// The four-pixel step on both 128-bit halves; the row's last pixels go through a lane mask.
PIXEL_AVX2 void lanes_row_avx2(uint32_t* d, const uint32_t* s, int n, const LanesSetup& c) {
    const __m256i zero = _mm256_setzero_si256(), c127 = _mm256_set1_epi16(127);
    const __m256i level = _mm256_set1_epi32(c.level);
    const __m256i tint = _mm256_set1_epi64x((int64_t)c.tint_ch[0] | (int64_t)c.tint_ch[1] << 16 |
                                            (int64_t)c.tint_ch[2] << 32);
    const __m256i colour_mask = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (int i = 0; i < n; i += 8) {
        const bool whole = n - i >= 8;
        const __m256i live = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - i), lane);
        const __m256i src = whole ? _mm256_loadu_si256((const __m256i*)(s + i))
                                  : _mm256_maskload_epi32((const int*)(s + i), live);
        const __m256i A = _mm256_srli_epi32(src, 24);
        const __m256i k = c.half ? _mm256_srli_epi32(A, 1) : _mm256_srli_epi32(_mm256_mullo_epi16(A, level), 9);
        if (_mm256_testz_si256(k, k)) continue;
        const __m256i dst = whole ? _mm256_loadu_si256((const __m256i*)(d + i))
                                  : _mm256_maskload_epi32((const int*)(d + i), live);
        const __m256i k2 = _mm256_or_si256(k, _mm256_slli_epi32(k, 16));
        const __m256i k_lo = _mm256_unpacklo_epi32(k2, k2), k_hi = _mm256_unpackhi_epi32(k2, k2);
        __m256i s_lo = _mm256_unpacklo_epi8(src, zero), s_hi = _mm256_unpackhi_epi8(src, zero);
        if (c.tinted) {
            s_lo = _mm256_srli_epi16(_mm256_mullo_epi16(s_lo, tint), 8);
            s_hi = _mm256_srli_epi16(_mm256_mullo_epi16(s_hi, tint), 8);
        }
        const __m256i d_lo = _mm256_unpacklo_epi8(dst, zero), d_hi = _mm256_unpackhi_epi8(dst, zero);
        const __m256i r_lo = _mm256_add_epi16(div127_epu16(_mm256_mullo_epi16(s_lo, k_lo)),
                                              div127_epu16(_mm256_mullo_epi16(d_lo, _mm256_sub_epi16(c127, k_lo))));
        const __m256i r_hi = _mm256_add_epi16(div127_epu16(_mm256_mullo_epi16(s_hi, k_hi)),
                                              div127_epu16(_mm256_mullo_epi16(d_hi, _mm256_sub_epi16(c127, k_hi))));
        const __m256i colour = _mm256_and_si256(_mm256_packus_epi16(r_lo, r_hi), colour_mask);
        const __m256i out = _mm256_or_si256(colour, _mm256_andnot_si256(colour_mask, dst));
        if (whole)
            _mm256_storeu_si256((__m256i*)(d + i), out);
        else
            _mm256_maskstore_epi32((int*)(d + i), live, out);
    }
}
#endif

#if defined(PIXEL_OPS_HAVE_AVX512)
// Sixteen pixels a step; only the pixels whose weight is not 0 are stored, the others keep the
// destination as the table's rows 0 and 127 would.
PIXEL_AVX512 void lanes_row_avx512(uint32_t* d, const uint32_t* s, int n, const LanesSetup& c) {
    const __m512i zero = _mm512_setzero_si512(), c127 = _mm512_set1_epi16(127);
    const __m512i level = _mm512_set1_epi32(c.level);
    const __m512i tint = _mm512_set1_epi64((int64_t)c.tint_ch[0] | (int64_t)c.tint_ch[1] << 16 |
                                           (int64_t)c.tint_ch[2] << 32);
    const __m512i colour_mask = _mm512_set1_epi32(0x00FFFFFF);
    for (int i = 0; i < n; i += 16) {
        const __mmask16 live = n - i >= 16 ? (__mmask16)0xFFFF : (__mmask16)((1u << (n - i)) - 1);
        const __m512i src = _mm512_maskz_loadu_epi32(live, s + i);
        const __m512i A = shr32x16(src, 24);
        const __m512i k = c.half ? shr32x16(A, 1) : shr32x16(_mm512_mullo_epi16(A, level), 9);
        const __mmask16 draw = _mm512_test_epi32_mask(k, k);
        if (!draw) continue;
        const __m512i dst = _mm512_maskz_loadu_epi32(draw, d + i);
        const __m512i k2 = _mm512_or_si512(k, _mm512_maskz_slli_epi32((__mmask16)0xFFFF, k, 16));
        const __m512i k_lo = unpacklo32x16(k2, k2), k_hi = unpackhi32x16(k2, k2);
        __m512i s_lo = _mm512_unpacklo_epi8(src, zero), s_hi = _mm512_unpackhi_epi8(src, zero);
        if (c.tinted) {
            s_lo = _mm512_srli_epi16(_mm512_mullo_epi16(s_lo, tint), 8);
            s_hi = _mm512_srli_epi16(_mm512_mullo_epi16(s_hi, tint), 8);
        }
        const __m512i d_lo = _mm512_unpacklo_epi8(dst, zero), d_hi = _mm512_unpackhi_epi8(dst, zero);
        const __m512i r_lo = _mm512_add_epi16(div127_epu16(_mm512_mullo_epi16(s_lo, k_lo)),
                                              div127_epu16(_mm512_mullo_epi16(d_lo, _mm512_sub_epi16(c127, k_lo))));
        const __m512i r_hi = _mm512_add_epi16(div127_epu16(_mm512_mullo_epi16(s_hi, k_hi)),
                                              div127_epu16(_mm512_mullo_epi16(d_hi, _mm512_sub_epi16(c127, k_hi))));
        // colour bytes from the blend, the alpha byte from the destination
        const __m512i out = _mm512_ternarylogic_epi32(colour_mask, _mm512_packus_epi16(r_lo, r_hi), dst, 0xCA);
        _mm512_mask_storeu_epi32(d + i, draw, out);
    }
}
#endif

}  // namespace

void gfx_blit_alpha_lanes(uint32_t* dst, int x, int y, int w, int h, const Picture* pic, int sx, int sy,
                          uint32_t tint, int level, bool formula) {
    const int form = formula && coltab ? blit_lanes_form : BLIT_LANES_REFERENCE;
    if (form == BLIT_LANES_REFERENCE) {
        gfx_blit_alpha(dst, x, y, w, h, pic, sx, sy, 1, tint, level);
        return;
    }
    BlitRegion r;
    if (!gfx_blit_clip(dst, x, y, w, h, pic, sx, sy, PICTURE_KIND_BGRA32, &r)) return;

    LanesSetup c;
    c.level = level < 0 ? 0 : level > 255 ? 255 : level;
    c.tinted = tint != 0;
    c.half = tint != 0 || c.level == 255;
    c.tint_ch[0] = (uint8_t)tint, c.tint_ch[1] = (uint8_t)(tint >> 8), c.tint_ch[2] = (uint8_t)(tint >> 16);
    if (!c.half && c.level == 0) return;  // every weight 0
    const uint32_t* src = (const uint32_t*)pic->pixels + (int64_t)r.sy * pic->width + r.sx;
    uint32_t* out = dst + (int64_t)r.y * render_width + r.x;
    for (int row = 0; row < r.h; row++, src += pic->width, out += render_width) {
        switch (form) {
#if defined(PIXEL_OPS_HAVE_AVX512)
        case BLIT_LANES_AVX512: lanes_row_avx512(out, src, r.w, c); break;
#endif
#if defined(PIXEL_OPS_HAVE_AVX2)
        case BLIT_LANES_AVX2: lanes_row_avx2(out, src, r.w, c); break;
#endif
#if defined(__SSE2__)
        default: lanes_row_sse2(out, src, r.w, c); break;
#else
        default:
            for (int i = 0; i < r.w; i++) lanes_pixel(out + i, src[i], c);
            break;
#endif
        }
    }
}
