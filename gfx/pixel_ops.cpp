// Whole-frame pixel operations, SSE2 path: four pixels per 128-bit step in 16-bit lanes, the
// same lane arithmetic as the two-pixel 64-bit loops the formulas come from. Anything the wide
// loop leaves over goes through a small padded block, so the bytes stay those of the scalar form.
#include "gfx/pixel_ops.h"

#include <cstring>
#include <vector>

#include "base/band_pool.h"
#include "base/frame.h"
#include "base/util.h"
#include "gfx/pixel_avx2.h"
#include "gfx/pixel_avx512.h"

int pixel_ops_form_best() {
#if defined(PIXEL_OPS_HAVE_AVX2)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi"))
        return PIXEL_OPS_AVX512;
    if (__builtin_cpu_supports("avx2")) return PIXEL_OPS_AVX2;
#endif
    return PIXEL_OPS_SSE2;
}

int pixel_ops_form = pixel_ops_form_best();

#if defined(__SSE2__)
#include <emmintrin.h>

namespace {

using pixel_ops_scalar::pixel_count;
using pixel_ops_scalar::row_pixels;

inline __m128i load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
inline __m128i lo16(__m128i v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
inline __m128i hi16(__m128i v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }

// Runs f over n pixels of dst (and src), four at a time; the last 1..3 pixels go through a
// padded copy so the wide code never reads or writes past n.
template <class F>
inline void each4_run(uint32_t* dst, const uint32_t* src, int n, F f) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        store(dst + i, f(load(dst + i), load(src + i)));
        store(dst + i + 4, f(load(dst + i + 4), load(src + i + 4)));
    }
    for (; i + 4 <= n; i += 4) store(dst + i, f(load(dst + i), load(src + i)));
    if (i < n) {
        uint32_t a[4] = {0, 0, 0, 0}, b[4] = {0, 0, 0, 0};
        size_t bytes = size_t(n - i) * 4;
        std::memcpy(a, dst + i, bytes);
        std::memcpy(b, src + i, bytes);
        store(a, f(load(a), load(b)));
        std::memcpy(dst + i, a, bytes);
    }
}

// Pixels are independent, so the run is cut into bands for the band pool; the cuts fall on whole
// eight-pixel steps, and only the last band meets the padded tail.
constexpr int BAND_PIXELS_MIN = 16384;

template <class F>
inline void each4(uint32_t* dst, const uint32_t* src, int n, F f) {
    band_span(n, 8, BAND_PIXELS_MIN, [&](int i0, int i1) { each4_run(dst + i0, src + i0, i1 - i0, f); });
}

template <class F>
inline void each4(uint32_t* frame, int n, F f) {
    each4(frame, frame, n, [&](__m128i d, __m128i) { return f(d); });
}

inline bool wide8() { return pixel_ops_form >= PIXEL_OPS_AVX2; }

// each4 with an eight-pixel form f8 beside the four-pixel f4: f8 takes each band's whole steps of
// eight, f4 the rest of the last band.
template <class F4, class F8>
inline void each48(uint32_t* dst, const uint32_t* src, int n, F4 f4, F8 f8) {
    if (!wide8()) {
        each4(dst, src, n, f4);
        return;
    }
    band_span(n, 8, BAND_PIXELS_MIN, [&](int i0, int i1) {
        const int done = each8_body(dst + i0, src + i0, i1 - i0, f8);
        each4_run(dst + i0 + done, src + i0 + done, i1 - i0 - done, f4);
    });
}

template <class F4, class F8>
inline void each48(uint32_t* frame, int n, F4 f4, F8 f8) {
    each48(frame, frame, n, [=](__m128i d, __m128i) { return f4(d); }, [=](__m256i d, __m256i) PIXEL_AVX2 { return f8(d); });
}

inline bool wide16() { return pixel_ops_form >= PIXEL_OPS_AVX512; }

// each48 with a sixteen-pixel form f16 before the others where the processor has it.
template <class F4, class F8, class F16>
inline void each4816(uint32_t* dst, const uint32_t* src, int n, F4 f4, F8 f8, F16 f16) {
    if (!wide16()) {
        each48(dst, src, n, f4, f8);
        return;
    }
    band_span(n, 16, BAND_PIXELS_MIN, [&](int i0, int i1) {
        int done = each16_body(dst + i0, src + i0, i1 - i0, f16);
        done += each8_body(dst + i0 + done, src + i0 + done, i1 - i0 - done, f8);
        each4_run(dst + i0 + done, src + i0 + done, i1 - i0 - done, f4);
    });
}

template <class F4, class F8, class F16>
inline void each4816(uint32_t* frame, int n, F4 f4, F8 f8, F16 f16) {
    each4816(frame, frame, n, [=](__m128i d, __m128i) { return f4(d); }, [=](__m256i d, __m256i) PIXEL_AVX2 { return f8(d); },
             [=](__m512i d, __m512i) PIXEL_AVX512 { return f16(d); });
}

// The eight-pixel forms of the lane steps below.
// The same step for one level without unpacking: even bytes in the low halves of the 16-bit lanes,
// odd bytes shifted down, the odd products' high bytes already in place.
PIXEL_AVX2 inline __m256i blend_const8(__m256i d, __m256i s, __m256i l) {
    const __m256i low = _mm256_set1_epi16(0x00FF), high = _mm256_set1_epi16((short)0xFF00);
    const __m256i even = _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_and_si256(s, low), _mm256_and_si256(d, low)), l);
    const __m256i odd = _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_srli_epi16(s, 8), _mm256_srli_epi16(d, 8)), l);
    return _mm256_add_epi8(d, _mm256_or_si256(_mm256_srli_epi16(even, 8), _mm256_and_si256(odd, high)));
}

PIXEL_AVX512 inline __m512i blend_const16(__m512i d, __m512i s, __m512i l) {
    const __m512i pl = _mm512_srli_epi16(_mm512_mullo_epi16(_mm512_sub_epi16(lo16x16(s), lo16x16(d)), l), 8);
    const __m512i ph = _mm512_srli_epi16(_mm512_mullo_epi16(_mm512_sub_epi16(hi16x16(s), hi16x16(d)), l), 8);
    return _mm512_add_epi8(d, _mm512_packus_epi16(pl, ph));
}

PIXEL_AVX512 inline __m512i luma16x(__m512i p) {
    const __m512i coef = _mm512_set1_epi64(0x0000004C0097001Cll);  // 28, 151, 76, 0
    __m512i a = shr32x16(_mm512_madd_epi16(lo16x16(p), coef), 8);
    __m512i b = shr32x16(_mm512_madd_epi16(hi16x16(p), coef), 8);
    return _mm512_madd_epi16(_mm512_packs_epi32(a, b), _mm512_set1_epi16(1));
}

PIXEL_AVX2 inline __m256i luma8x(__m256i p) {
    const __m256i coef = _mm256_setr_epi16(28, 151, 76, 0, 28, 151, 76, 0, 28, 151, 76, 0, 28, 151, 76, 0);
    __m256i a = _mm256_srli_epi32(_mm256_madd_epi16(lo16x8(p), coef), 8);
    __m256i b = _mm256_srli_epi32(_mm256_madd_epi16(hi16x8(p), coef), 8);
    return _mm256_madd_epi16(_mm256_packs_epi32(a, b), _mm256_set1_epi16(1));
}

PIXEL_AVX2 inline __m256i spread_bytes8(__m256i y) {
    __m256i t = _mm256_mullo_epi16(y, _mm256_set1_epi16(0x0101));
    return _mm256_or_si256(t, _mm256_slli_epi32(t, 16));
}

// dst + floor((src - dst) x level / 256): the signed 16-bit difference times the level, low
// 16 bits shifted right as unsigned, added to dst modulo 256.
inline __m128i blend_step(__m128i d, __m128i s, __m128i level_lo, __m128i level_hi) {
    __m128i pl = _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(lo16(s), lo16(d)), level_lo), 8);
    __m128i ph = _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(hi16(s), hi16(d)), level_hi), 8);
    return _mm_add_epi8(d, _mm_packus_epi16(pl, ph));
}

// Four per-pixel levels as 16-bit values in the low half of l, spread to the lanes of
// pixels 0,1 (lo) and 2,3 (hi).
inline void spread_levels(__m128i l, __m128i* lo, __m128i* hi) {
    l = _mm_unpacklo_epi16(l, l);  // l0 l0 l1 l1 l2 l2 l3 l3
    *lo = _mm_unpacklo_epi32(l, l);
    *hi = _mm_unpackhi_epi32(l, l);
}

// Luma of four pixels, one per 32-bit lane: (28 B + 151 G) >> 8 and 76 R >> 8 summed.
inline __m128i luma4(__m128i p) {
    const __m128i coef = _mm_setr_epi16(28, 151, 76, 0, 28, 151, 76, 0);
    __m128i a = _mm_srli_epi32(_mm_madd_epi16(lo16(p), coef), 8);
    __m128i b = _mm_srli_epi32(_mm_madd_epi16(hi16(p), coef), 8);
    return _mm_madd_epi16(_mm_packs_epi32(a, b), _mm_set1_epi16(1));
}

// Y in each 32-bit lane repeated into all four bytes.
inline __m128i spread_bytes(__m128i y) {
    __m128i t = _mm_mullo_epi16(y, _mm_set1_epi16(0x0101));
    return _mm_or_si128(t, _mm_slli_epi32(t, 16));
}

inline __m128i channel_sum4(__m128i p) {
    const __m128i m = _mm_set1_epi32(0xFF);
    return _mm_add_epi32(_mm_add_epi32(_mm_and_si128(p, m), _mm_and_si128(_mm_srli_epi32(p, 8), m)),
                         _mm_and_si128(_mm_srli_epi32(p, 16), m));
}

inline __m128i select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// floor(c x k / 256) per byte; products stay below 65536, so the low 16 bits are exact.
inline __m128i scale_bytes(__m128i c, __m128i k_lo, __m128i k_hi) {
    return _mm_packus_epi16(_mm_srli_epi16(_mm_mullo_epi16(lo16(c), k_lo), 8),
                            _mm_srli_epi16(_mm_mullo_epi16(hi16(c), k_hi), 8));
}

inline __m128i half_sum(__m128i a, __m128i b) {
    const __m128i m = _mm_set1_epi8(0x7F);
    return _mm_add_epi8(_mm_and_si128(_mm_srli_epi16(a, 1), m), _mm_and_si128(_mm_srli_epi16(b, 1), m));
}

void blend_const_run(uint32_t* dst, const uint32_t* src, int level, int n) {
    __m128i l = _mm_set1_epi16(short(level));
    each4816(dst, src, n, [&](__m128i d, __m128i s) { return blend_step(d, s, l, l); },
             [=](__m256i d, __m256i s) PIXEL_AVX2 { return blend_const8(d, s, _mm256_set1_epi16(short(level))); },
             [=](__m512i d, __m512i s) PIXEL_AVX512 { return blend_const16(d, s, _mm512_set1_epi16(short(level))); });
}

}  // namespace

void mmx_blend_const(uint32_t* dst, const uint32_t* src, int level, int count) {
    blend_const_run(dst, src, clamp_int(level, 0, 256), pixel_count(count) & ~1);
}

void mmx_blend_const_stride(uint32_t* dst, const uint32_t* src, int level, int src_skip) {
    level = clamp_int(level, 0, 256);
    const uint8_t* s = reinterpret_cast<const uint8_t*>(src);
    int w = render_width & ~1;
    for (int y = 0; y < render_height; y++) {
        // a skipped source row need not keep 4-byte alignment; the wide loads do not mind
        blend_const_run(dst, reinterpret_cast<const uint32_t*>(s), level, w);
        dst += render_width;
        s += size_t(render_width) * 4 + src_skip;
    }
}

namespace {

// Two pixels' lanes from two rows of a spread-level table: the low pixel from a, the high from b.
inline __m128i level_pair(const uint64_t* a, const uint64_t* b) {
    __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a));
    return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(lo), reinterpret_cast<const double*>(b)));
}

// A level 0..256 in each of a pixel's four 16-bit lanes.
inline uint64_t spread_level(uint32_t l) { return uint64_t(l) * 0x0001000100010001ull; }

}  // namespace

void mmx_blend_indexed(uint32_t* dst, const uint32_t* src, const uint8_t* index, const uint8_t* table) {
    int n = (int)frame_pixels() & ~1;
    // the level table folded into lane-spread levels: one index load and one table load a pixel
    alignas(16) uint64_t spread[256];
    for (int k = 0; k < 256; k++) spread[k] = spread_level(table[k]);
    // every band but the last ends on a whole step of four
    const int wide = n & ~3;
    band_span(wide, 8, BAND_PIXELS_MIN, [&](int i0, int i1) {
        for (int i = i0; i < i1; i += 4) {
            __m128i lo = level_pair(&spread[index[i]], &spread[index[i + 1]]);
            __m128i hi = level_pair(&spread[index[i + 2]], &spread[index[i + 3]]);
            store(dst + i, blend_step(load(dst + i), load(src + i), lo, hi));
        }
    });
    const int i = wide;
    if (i < n) {
        // one pixel pair is left: run it through a padded block
        uint32_t a[4] = {dst[i], dst[i + 1], 0, 0}, b[4] = {src[i], src[i + 1], 0, 0};
        __m128i lo = level_pair(&spread[index[i]], &spread[index[i + 1]]);
        store(a, blend_step(load(a), load(b), lo, lo));
        dst[i] = a[0];
        dst[i + 1] = a[1];
    }
}

void mmx_blend_luma_ramp(const uint32_t* ramp, uint32_t* dst, const uint32_t* src, int ramp_offset, int count) {
    const uint32_t* row = ramp + 6 * clamp_int(ramp_offset, 0, 255);
    int n = pixel_count(count);
    if (n < 4) {
        pixel_ops_scalar::mmx_blend_luma_ramp(ramp, dst, src, ramp_offset, n);
        return;
    }
    // The 766 levels this offset can reach, spread over the lanes; past 256 the 16-bit product
    // would wrap, so the scalar form caps there too.
    alignas(16) uint64_t spread[766];
    for (int k = 0; k < 766; k++) {
        uint32_t l = row[k] & 0xFFFF;
        spread[k] = spread_level(l > 256 ? 256 : l);
    }
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    const int wide = n & ~3;
    band_span(wide, 8, BAND_PIXELS_MIN, [&](int i0, int i1) {
        for (int i = i0; i < i1; i += 4) {
            __m128i s = load(src + i);
            // one pixel's B, G, R per 8-byte half: the byte-sum instruction gives its channel sum
            __m128i c = _mm_and_si128(s, colour), z = _mm_setzero_si128();
            __m128i s01 = _mm_sad_epu8(_mm_unpacklo_epi32(c, z), z);
            __m128i s23 = _mm_sad_epu8(_mm_unpackhi_epi32(c, z), z);
            __m128i lo = level_pair(&spread[_mm_cvtsi128_si32(s01)], &spread[_mm_extract_epi16(s01, 4)]);
            __m128i hi = level_pair(&spread[_mm_cvtsi128_si32(s23)], &spread[_mm_extract_epi16(s23, 4)]);
            store(dst + i, blend_step(load(dst + i), s, lo, hi));
        }
    });
    const int i = wide;
    if (i < n) pixel_ops_scalar::mmx_blend_luma_ramp(ramp, dst + i, src + i, ramp_offset, n - i);
}

void mmx_invert_blend(uint32_t* frame, int level) {
    __m128i l = _mm_set1_epi16(short(clamp_int(level, 0, 256)));
    const __m128i full = _mm_set1_epi16(255);
    each4(frame, (int)frame_pixels() & ~1, [&](__m128i p) {
        __m128i a = lo16(p), b = hi16(p);
        // ((255 - p) - p) x level, the same blend step towards the inverse
        __m128i pl = _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(_mm_sub_epi16(full, a), a), l), 8);
        __m128i ph = _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(_mm_sub_epi16(full, b), b), l), 8);
        return _mm_add_epi8(p, _mm_packus_epi16(pl, ph));
    });
}

void mmx_add_crossfade(uint32_t* dst, const uint32_t* src, int level, int count) {
    level = clamp_int(level, 0, 255);
    int n = pixel_count(count) & ~1;
    // below 128 the source is scaled into dst, from 128 dst is scaled into the source
    int below = level < 128;
    const int k = below ? level : 255 - level;
    __m128i l = _mm_set1_epi16(short(k));
    auto f4 = [&](__m128i scaled, __m128i base) {
        __m128i pl = _mm_srli_epi16(_mm_mullo_epi16(lo16(scaled), l), 7);
        __m128i ph = _mm_srli_epi16(_mm_mullo_epi16(hi16(scaled), l), 7);
        return _mm_adds_epu8(base, _mm_packus_epi16(pl, ph));
    };
    auto f8 = [=](__m256i scaled, __m256i base) PIXEL_AVX2 {
        const __m256i l8 = _mm256_set1_epi16(short(k));
        __m256i pl = _mm256_srli_epi16(_mm256_mullo_epi16(lo16x8(scaled), l8), 7);
        __m256i ph = _mm256_srli_epi16(_mm256_mullo_epi16(hi16x8(scaled), l8), 7);
        return _mm256_adds_epu8(base, _mm256_packus_epi16(pl, ph));
    };
    auto f16 = [=](__m512i scaled, __m512i base) PIXEL_AVX512 {
        const __m512i l16 = _mm512_set1_epi16(short(k));
        __m512i pl = _mm512_srli_epi16(_mm512_mullo_epi16(lo16x16(scaled), l16), 7);
        __m512i ph = _mm512_srli_epi16(_mm512_mullo_epi16(hi16x16(scaled), l16), 7);
        return _mm512_adds_epu8(base, _mm512_packus_epi16(pl, ph));
    };
    if (below)
        each4816(dst, src, n, [=](__m128i d, __m128i s) { return f4(s, d); }, [=](__m256i d, __m256i s) PIXEL_AVX2 { return f8(s, d); },
                 [=](__m512i d, __m512i s) PIXEL_AVX512 { return f16(s, d); });
    else
        each4816(dst, src, n, [=](__m128i d, __m128i s) { return f4(d, s); }, [=](__m256i d, __m256i s) PIXEL_AVX2 { return f8(d, s); },
                 [=](__m512i d, __m512i s) PIXEL_AVX512 { return f16(d, s); });
}

void mmx_add_fold_crossfade(uint32_t* dst, const uint32_t* src, int level, int count) {
    level = clamp_int(level, 0, 255);
    int n = pixel_count(count);
    int below = level < 127;
    const int k = below ? level : 255 - level;
    __m128i l = _mm_set1_epi16(short(k));
    const __m128i fold = _mm_set1_epi16(511);
    auto f4 = [&](__m128i scaled, __m128i base) {
        __m128i vl = _mm_add_epi16(lo16(base), _mm_srli_epi16(_mm_mullo_epi16(lo16(scaled), l), 7));
        __m128i vh = _mm_add_epi16(hi16(base), _mm_srli_epi16(_mm_mullo_epi16(hi16(scaled), l), 7));
        // v up to 255 stays, above it 511 - v is the smaller of the two
        vl = _mm_min_epi16(vl, _mm_sub_epi16(fold, vl));
        vh = _mm_min_epi16(vh, _mm_sub_epi16(fold, vh));
        return _mm_packus_epi16(vl, vh);
    };
    auto f8 = [=](__m256i scaled, __m256i base) PIXEL_AVX2 {
        const __m256i l8 = _mm256_set1_epi16(short(k)), fold8 = _mm256_set1_epi16(511);
        __m256i vl = _mm256_add_epi16(lo16x8(base), _mm256_srli_epi16(_mm256_mullo_epi16(lo16x8(scaled), l8), 7));
        __m256i vh = _mm256_add_epi16(hi16x8(base), _mm256_srli_epi16(_mm256_mullo_epi16(hi16x8(scaled), l8), 7));
        vl = _mm256_min_epi16(vl, _mm256_sub_epi16(fold8, vl));
        vh = _mm256_min_epi16(vh, _mm256_sub_epi16(fold8, vh));
        return _mm256_packus_epi16(vl, vh);
    };
    auto f16 = [=](__m512i scaled, __m512i base) PIXEL_AVX512 {
        const __m512i l16 = _mm512_set1_epi16(short(k)), fold16 = _mm512_set1_epi16(511);
        __m512i vl = _mm512_add_epi16(lo16x16(base), _mm512_srli_epi16(_mm512_mullo_epi16(lo16x16(scaled), l16), 7));
        __m512i vh = _mm512_add_epi16(hi16x16(base), _mm512_srli_epi16(_mm512_mullo_epi16(hi16x16(scaled), l16), 7));
        vl = _mm512_min_epi16(vl, _mm512_sub_epi16(fold16, vl));
        vh = _mm512_min_epi16(vh, _mm512_sub_epi16(fold16, vh));
        return _mm512_packus_epi16(vl, vh);
    };
    if (below)
        each4816(dst, src, n, [=](__m128i d, __m128i s) { return f4(s, d); }, [=](__m256i d, __m256i s) PIXEL_AVX2 { return f8(s, d); },
                 [=](__m512i d, __m512i s) PIXEL_AVX512 { return f16(s, d); });
    else
        each4816(dst, src, n, [=](__m128i d, __m128i s) { return f4(d, s); }, [=](__m256i d, __m256i s) PIXEL_AVX2 { return f8(d, s); },
                 [=](__m512i d, __m512i s) PIXEL_AVX512 { return f16(d, s); });
}

void mmx_dif_crossfade(uint32_t* dst, const uint32_t* src, int level) {
    level = clamp_int(level, 0, 255);
    int below = level < 127;
    const int k = below ? level : 255 - level;
    __m128i l = _mm_set1_epi16(short(k));
    const int n = (int)frame_pixels();
    // below: dst - scaled src; from 127: scaled dst - src. sign < 0 flips the difference.
    auto f4 = [&](__m128i scaled, __m128i other, bool flip) {
        __m128i vl = _mm_sub_epi16(_mm_srli_epi16(_mm_mullo_epi16(lo16(scaled), l), 7), lo16(other));
        __m128i vh = _mm_sub_epi16(_mm_srli_epi16(_mm_mullo_epi16(hi16(scaled), l), 7), hi16(other));
        if (flip) {
            vl = _mm_sub_epi16(_mm_setzero_si128(), vl);
            vh = _mm_sub_epi16(_mm_setzero_si128(), vh);
        }
        // a negative v becomes -v - 1, its one's complement
        vl = _mm_xor_si128(vl, _mm_srai_epi16(vl, 15));
        vh = _mm_xor_si128(vh, _mm_srai_epi16(vh, 15));
        return _mm_packus_epi16(vl, vh);
    };
    auto f8 = [=](__m256i scaled, __m256i other, bool flip) PIXEL_AVX2 {
        const __m256i l8 = _mm256_set1_epi16(short(k));
        __m256i vl = _mm256_sub_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(lo16x8(scaled), l8), 7), lo16x8(other));
        __m256i vh = _mm256_sub_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(hi16x8(scaled), l8), 7), hi16x8(other));
        if (flip) {
            vl = _mm256_sub_epi16(_mm256_setzero_si256(), vl);
            vh = _mm256_sub_epi16(_mm256_setzero_si256(), vh);
        }
        vl = _mm256_xor_si256(vl, _mm256_srai_epi16(vl, 15));
        vh = _mm256_xor_si256(vh, _mm256_srai_epi16(vh, 15));
        return _mm256_packus_epi16(vl, vh);
    };
    auto f16 = [=](__m512i scaled, __m512i other, bool flip) PIXEL_AVX512 {
        const __m512i l16 = _mm512_set1_epi16(short(k));
        __m512i vl = _mm512_sub_epi16(_mm512_srli_epi16(_mm512_mullo_epi16(lo16x16(scaled), l16), 7), lo16x16(other));
        __m512i vh = _mm512_sub_epi16(_mm512_srli_epi16(_mm512_mullo_epi16(hi16x16(scaled), l16), 7), hi16x16(other));
        if (flip) {
            vl = _mm512_sub_epi16(_mm512_setzero_si512(), vl);
            vh = _mm512_sub_epi16(_mm512_setzero_si512(), vh);
        }
        vl = _mm512_xor_si512(vl, _mm512_srai_epi16(vl, 15));
        vh = _mm512_xor_si512(vh, _mm512_srai_epi16(vh, 15));
        return _mm512_packus_epi16(vl, vh);
    };
    if (below)
        each4816(dst, src, n, [&](__m128i d, __m128i s) { return f4(s, d, true); },
                 [=](__m256i d, __m256i s) PIXEL_AVX2 { return f8(s, d, true); },
                 [=](__m512i d, __m512i s) PIXEL_AVX512 { return f16(s, d, true); });
    else
        each4816(dst, src, n, [&](__m128i d, __m128i s) { return f4(d, s, false); },
                 [=](__m256i d, __m256i s) PIXEL_AVX2 { return f8(d, s, false); },
                 [=](__m512i d, __m512i s) PIXEL_AVX512 { return f16(d, s, false); });
}

void mmx_multiply_crossfade(uint32_t* dst, const uint32_t* src, int level) {
    level = clamp_int(level, 0, 255);
    int below = level < 128;
    const int k = below ? 2 * level : 2 * level - 256;
    __m128i l = _mm_set1_epi16(short(k));
    const __m128i low_byte = _mm_set1_epi16(0xFF);
    const int n = (int)frame_pixels() & ~1;
    auto half4 = [&](__m128i a, __m128i b, bool towards_m) {
        __m128i m = _mm_srli_epi16(_mm_mullo_epi16(a, b), 8);
        __m128i from = towards_m ? a : m, to = towards_m ? m : b;
        __m128i step = _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(to, from), l), 8);
        return _mm_and_si128(_mm_add_epi16(from, step), low_byte);
    };
    auto half8 = [=](__m256i a, __m256i b, bool towards_m) PIXEL_AVX2 {
        const __m256i l8 = _mm256_set1_epi16(short(k));
        __m256i m = _mm256_srli_epi16(_mm256_mullo_epi16(a, b), 8);
        __m256i from = towards_m ? a : m, to = towards_m ? m : b;
        __m256i step = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(to, from), l8), 8);
        return _mm256_and_si256(_mm256_add_epi16(from, step), _mm256_set1_epi16(0xFF));
    };
    // Sixteen pixels: m = floor(d x s / 256) as the high half of (d << 8) x s, and the step added
    // to the packed bytes of its start, which keeps the low byte as the lanes' mask does.
    auto mix16 = [=](__m512i d, __m512i s, bool towards_m) PIXEL_AVX512 {
        const __m512i l16 = _mm512_set1_epi16(short(k)), zero = _mm512_setzero_si512();
        const __m512i s_lo = lo16x16(s), s_hi = hi16x16(s);
        const __m512i m_lo = _mm512_mulhi_epu16(_mm512_unpacklo_epi8(zero, d), s_lo);
        const __m512i m_hi = _mm512_mulhi_epu16(_mm512_unpackhi_epi8(zero, d), s_hi);
        if (towards_m) {
            const __m512i step_lo = _mm512_srli_epi16(_mm512_mullo_epi16(_mm512_sub_epi16(m_lo, lo16x16(d)), l16), 8);
            const __m512i step_hi = _mm512_srli_epi16(_mm512_mullo_epi16(_mm512_sub_epi16(m_hi, hi16x16(d)), l16), 8);
            return _mm512_add_epi8(d, _mm512_packus_epi16(step_lo, step_hi));
        }
        const __m512i step_lo = _mm512_srli_epi16(_mm512_mullo_epi16(_mm512_sub_epi16(s_lo, m_lo), l16), 8);
        const __m512i step_hi = _mm512_srli_epi16(_mm512_mullo_epi16(_mm512_sub_epi16(s_hi, m_hi), l16), 8);
        return _mm512_add_epi8(_mm512_packus_epi16(m_lo, m_hi), _mm512_packus_epi16(step_lo, step_hi));
    };
    auto run = [&](bool towards_m) {
        each4816(dst, src, n,
                 [&](__m128i d, __m128i s) { return _mm_packus_epi16(half4(lo16(d), lo16(s), towards_m), half4(hi16(d), hi16(s), towards_m)); },
                 [=](__m256i d, __m256i s) PIXEL_AVX2 {
                     return _mm256_packus_epi16(half8(lo16x8(d), lo16x8(s), towards_m), half8(hi16x8(d), hi16x8(s), towards_m));
                 },
                 [=](__m512i d, __m512i s) PIXEL_AVX512 { return mix16(d, s, towards_m); });
    };
    if (below)
        run(true);
    else
        run(false);
}

void mmx_add_saturate(uint32_t* dst, const uint32_t* src) {
    each48(dst, src, (int)frame_pixels() & ~1, [](__m128i d, __m128i s) { return _mm_adds_epu8(d, s); },
           [=](__m256i d, __m256i s) PIXEL_AVX2 { return _mm256_adds_epu8(d, s); });
}

void mmx_sub_saturate(uint32_t* dst, const uint32_t* src) {
    each48(dst, src, (int)frame_pixels() & ~1, [](__m128i d, __m128i s) { return _mm_subs_epu8(d, s); },
           [=](__m256i d, __m256i s) PIXEL_AVX2 { return _mm256_subs_epu8(d, s); });
}

void mmx_add_color(uint32_t* frame, uint32_t colour, int count) {
    __m128i c = _mm_set1_epi32(int(colour & 0x00FFFFFFu));  // alpha byte 0 leaves alpha alone
    each4(frame, pixel_count(count) & ~1, [&](__m128i p) { return _mm_adds_epu8(p, c); });
}

void mmx_gray(uint32_t* frame) {
    each4816(frame, (int)frame_pixels() & ~1, [](__m128i p) { return spread_bytes(luma4(p)); },
             [=](__m256i p) PIXEL_AVX2 { return spread_bytes8(luma8x(p)); },
             [=](__m512i p) PIXEL_AVX512 { return _mm512_mullo_epi32(luma16x(p), _mm512_set1_epi32(0x01010101)); });
}

void mmx_luma8(uint8_t* dst, const uint32_t* src) {
    int w = render_width & ~7;
    for (int y = 0; y < render_height; y++) {
        const uint32_t* s = src + size_t(y) * render_width;
        uint8_t* d = dst + size_t(y) * render_width;
        int x = 0;
        for (; x + 16 <= w; x += 16) {
            __m128i a = _mm_packs_epi32(luma4(load(s + x)), luma4(load(s + x + 4)));
            __m128i b = _mm_packs_epi32(luma4(load(s + x + 8)), luma4(load(s + x + 12)));
            store(d + x, _mm_packus_epi16(a, b));
        }
        if (x < w) {
            __m128i a = _mm_packs_epi32(luma4(load(s + x)), luma4(load(s + x + 4)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(a, a));
        }
    }
}

namespace {

// sat(Y + floor((c - Y) x level / 64)) = sat((c x level + Y x (64 - level)) >> 6), two pixels,
// k16 holding each pixel's Y x (64 - level) in its four lanes. For levels 0..127 both the
// product and the sum fit a signed lane, and >> 6 floors.
inline __m128i saturate_pair(__m128i c16, __m128i k16, __m128i l) {
    return _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(c16, l), k16), 6);
}

// Y x (64 - level) of four pixels in k's four 16-bit values, spread to pixels 0,1 and 2,3.
inline __m128i saturation_apply(__m128i p, __m128i k, __m128i l) {
    __m128i lo, hi;
    spread_levels(k, &lo, &hi);
    return _mm_packus_epi16(saturate_pair(lo16(p), lo, l), saturate_pair(hi16(p), hi, l));
}

// Sixteen pixels a step while i + 16 <= i1, as the eight-pixel step below; returns where it stopped.
PIXEL_AVX2 int saturation_run16(uint32_t* frame, int i, int i1, int level) {
    const __m256i l = _mm256_set1_epi16(short(level)), rest = _mm256_set1_epi16(short(64 - level));
    auto apply = [=](__m256i p, __m256i k) PIXEL_AVX2 {
        k = _mm256_unpacklo_epi16(k, k);
        const __m256i lo = _mm256_unpacklo_epi32(k, k), hi = _mm256_unpackhi_epi32(k, k);
        const __m256i a = _mm256_srai_epi16(_mm256_add_epi16(_mm256_mullo_epi16(lo16x8(p), l), lo), 6);
        const __m256i b = _mm256_srai_epi16(_mm256_add_epi16(_mm256_mullo_epi16(hi16x8(p), l), hi), 6);
        return _mm256_packus_epi16(a, b);
    };
    for (; i + 16 <= i1; i += 16) {
        const __m256i p = load8(frame + i), q = load8(frame + i + 8);
        const __m256i k = _mm256_mullo_epi16(_mm256_packs_epi32(luma8x(p), luma8x(q)), rest);
        store8(frame + i, apply(p, k));
        store8(frame + i + 8, apply(q, _mm256_unpackhi_epi64(k, k)));
    }
    return i;
}

PIXEL_AVX512 int saturation_run32(uint32_t* frame, int i, int i1, int level) {
    const __m512i l = _mm512_set1_epi16(short(level)), rest = _mm512_set1_epi16(short(64 - level));
    auto apply = [=](__m512i p, __m512i k) PIXEL_AVX512 {
        k = _mm512_unpacklo_epi16(k, k);
        const __m512i lo = unpacklo32x16(k, k), hi = unpackhi32x16(k, k);
        const __m512i a = _mm512_srai_epi16(_mm512_add_epi16(_mm512_mullo_epi16(lo16x16(p), l), lo), 6);
        const __m512i b = _mm512_srai_epi16(_mm512_add_epi16(_mm512_mullo_epi16(hi16x16(p), l), hi), 6);
        return _mm512_packus_epi16(a, b);
    };
    for (; i + 32 <= i1; i += 32) {
        const __m512i p = load16(frame + i), q = load16(frame + i + 16);
        const __m512i k = _mm512_mullo_epi16(_mm512_packs_epi32(luma16x(p), luma16x(q)), rest);
        store16(frame + i, apply(p, k));
        store16(frame + i + 16, apply(q, unpackhi64x16(k, k)));
    }
    return i;
}

}  // namespace

void mmx_saturation(uint32_t* frame, int level) {
    level = clamp_int(level, 0, 127);
    __m128i l = _mm_set1_epi16(short(level)), rest = _mm_set1_epi16(short(64 - level));
    int n = (int)frame_pixels() & ~1;
    const int wide = n & ~7;
    const bool avx2 = wide8();
    band_span(wide, 8, BAND_PIXELS_MIN, [&](int i0, int i1) {
        int i = wide16() ? saturation_run32(frame, i0, i1, level) : i0;
        for (i = avx2 ? saturation_run16(frame, i, i1, level) : i; i < i1; i += 8) {
            __m128i p = load(frame + i), q = load(frame + i + 4);
            // Y of eight pixels packed once, times 64 - level, then spread pixel by pixel
            __m128i k = _mm_mullo_epi16(_mm_packs_epi32(luma4(p), luma4(q)), rest);
            store(frame + i, saturation_apply(p, k, l));
            store(frame + i + 4, saturation_apply(q, _mm_unpackhi_epi64(k, k), l));
        }
    });
    const int i = wide;
    each4(frame + i, n - i, [&](__m128i p) {
        __m128i y = luma4(p);
        return saturation_apply(p, _mm_mullo_epi16(_mm_packs_epi32(y, y), rest), l);
    });
}

void mmx_threshold_sum(uint32_t* frame, int level, uint32_t colour_low, uint32_t colour_high) {
    int t3 = 3 * (255 - (level & 0xFF));
    __m128i t = _mm_set1_epi32(t3 == 0 ? 0 : t3 - 1);
    __m128i low = _mm_set1_epi32(int(colour_low)), high = _mm_set1_epi32(int(colour_high));
    const int t32 = t3 == 0 ? 0 : t3 - 1;
    each48(frame, (int)frame_pixels() & ~1, [&](__m128i p) { return select(_mm_cmpgt_epi32(channel_sum4(p), t), high, low); },
           [=](__m256i p) PIXEL_AVX2 {
               return select8(_mm256_cmpgt_epi32(channel_sum8(p), _mm256_set1_epi32(t32)), _mm256_set1_epi32(int(colour_high)),
                              _mm256_set1_epi32(int(colour_low)));
           });
}

void mmx_threshold_channels(uint32_t* frame, int level, uint32_t colour_low, uint32_t colour_high) {
    // unsigned byte compare through the signed one: both sides offset by 128
    const __m128i bias = _mm_set1_epi8(char(0x80));
    __m128i t = _mm_set1_epi8(char((255 - (level & 0xFF)) ^ 0x80));
    __m128i low = _mm_set1_epi32(int(colour_low)), high = _mm_set1_epi32(int(colour_high));
    each4(frame, (int)frame_pixels() & ~1,
          [&](__m128i p) { return select(_mm_cmpgt_epi8(_mm_xor_si128(p, bias), t), high, low); });
}

void mmx_scale(uint32_t* frame, uint32_t colour) { mmx_scale_rows(frame, colour, 0, render_height); }

void mmx_scale_rows(uint32_t* frame, uint32_t colour, int y0, int y1) {
    const int n = row_pixels(y0, y1, frame_pixels() & ~(size_t)1, &frame);
    __m128i k = lo16(_mm_set1_epi32(int(colour)));
    each4(frame, n, [&](__m128i p) { return scale_bytes(p, k, k); });
}

void mmx_multiply(uint32_t* dst, const uint32_t* src) { mmx_multiply_rows(dst, src, 0, render_height); }

void mmx_multiply_rows(uint32_t* dst, const uint32_t* src, int y0, int y1) {
    const int n = row_pixels(y0, y1, frame_pixels() & ~(size_t)1, &dst, &src);
    each4(dst, src, n, [](__m128i d, __m128i s) { return scale_bytes(d, lo16(s), hi16(s)); });
}

void mmx_scale_quarter(uint32_t* dst, const uint32_t* src, int level) {
    __m128i l = _mm_set1_epi16(short(clamp_int(level, 0, 65535)));
    const __m128i top = _mm_set1_epi16(255);
    each4(dst, src, ((int)frame_pixels() / 4) & ~1, [&](__m128i, __m128i s) {
        // (c << 8) x level >> 16 is floor(c x level / 256) for any 16-bit level
        __m128i vl = _mm_mulhi_epu16(_mm_slli_epi16(lo16(s), 8), l);
        __m128i vh = _mm_mulhi_epu16(_mm_slli_epi16(hi16(s), 8), l);
        // unsigned min with 255 before the signed pack
        vl = _mm_sub_epi16(vl, _mm_subs_epu16(vl, top));
        vh = _mm_sub_epi16(vh, _mm_subs_epu16(vh, top));
        return _mm_packus_epi16(vl, vh);
    });
}

namespace {

bool tables_identity(const uint8_t* tb, const uint8_t* tg, const uint8_t* tr) {
    for (int k = 0; k < 256; k++)
        if (tb[k] != k || tg[k] != k || tr[k] != k) return false;
    return true;
}

PIXEL_AVX2 void colour_tables_run8(uint32_t* dst, const uint32_t* src, const uint16_t* bg, const uint32_t* r32, int i0,
                                   int i1) {
    const __m256i byte = _mm256_set1_epi32(0xFF), low16 = _mm256_set1_epi32(0xFFFF);
    const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
    int i = i0;
    for (; i + 8 <= i1; i += 8) {
        const __m256i p = load8(src + i);
        const __m256i x = gather8_u16(bg, _mm256_and_si256(p, low16));
        const __m256i z = gather8(r32, _mm256_and_si256(_mm256_srli_epi32(p, 16), byte));
        const __m256i d = _mm256_and_si256(load8(dst + i), alpha);
        store8(dst + i, _mm256_or_si256(x, _mm256_or_si256(z, d)));
    }
    for (; i < i1; i++) {
        const uint32_t p = src[i];
        dst[i] = (dst[i] & 0xFF000000u) | bg[p & 0xFFFF] | r32[(p >> 16) & 255];
    }
}

// The colour bytes stored over dst's by a byte-masked store: dst is never loaded, its alpha stays.
PIXEL_AVX512 void colour_copy_run16(uint32_t* dst, const uint32_t* src, int i0, int i1) {
    const __mmask64 colour = 0x7777777777777777ull;
    int i = i0;
    for (; i + 16 <= i1; i += 16) _mm512_mask_storeu_epi8(dst + i, colour, load16(src + i));
    if (i < i1) {
        const __mmask64 tail = colour & ((1ull << (4 * (i1 - i))) - 1);
        _mm512_mask_storeu_epi8(dst + i, tail, _mm512_maskz_loadu_epi8(tail, src + i));
    }
}

// Sixteen pixels: each table in four registers, looked up by the byte-permute of two registers for
// the bytes below 128 and of the other two for the rest; the channels then picked by position.
PIXEL_AVX512 void colour_tables_run16(uint32_t* dst, const uint32_t* src, const uint8_t* tb, const uint8_t* tg,
                                      const uint8_t* tr, int i0, int i1) {
    const __m512i b0 = load16(tb), b1 = load16(tb + 64), b2 = load16(tb + 128), b3 = load16(tb + 192);
    const __m512i g0 = load16(tg), g1 = load16(tg + 64), g2 = load16(tg + 128), g3 = load16(tg + 192);
    const __m512i r0 = load16(tr), r1 = load16(tr + 64), r2 = load16(tr + 128), r3 = load16(tr + 192);
    const __mmask64 green = 0x2222222222222222ull, red = green << 1, alpha = green << 2;
    int i = i0;
    for (; i + 16 <= i1; i += 16) {
        const __m512i x = load16(src + i);
        const __mmask64 high = _mm512_movepi8_mask(x);
        const __m512i vb = _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(b0, x, b1), _mm512_permutex2var_epi8(b2, x, b3));
        const __m512i vg = _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(g0, x, g1), _mm512_permutex2var_epi8(g2, x, g3));
        const __m512i vr = _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(r0, x, r1), _mm512_permutex2var_epi8(r2, x, r3));
        const __m512i v = _mm512_mask_blend_epi8(red, _mm512_mask_blend_epi8(green, vb, vg), vr);
        store16(dst + i, _mm512_mask_blend_epi8(alpha, v, load16(dst + i)));
    }
    for (; i < i1; i++) {
        const uint32_t p = src[i];
        dst[i] = (dst[i] & 0xFF000000u) | tb[p & 255] | uint32_t(tg[(p >> 8) & 255]) << 8 | uint32_t(tr[(p >> 16) & 255]) << 16;
    }
}

// B and G through one 65536-entry table (128 KB, in the second-level cache) and R through a table
// shifted into place: sixteen plain reads for eight pixels. The build is 65536 stores against the
// frame's 921600 pixels.
void colour_tables_avx2(uint32_t* dst, const uint32_t* src, const uint8_t* tb, const uint8_t* tg, const uint8_t* tr,
                        int n) {
    // Per thread, since the operations may run on several threads at once; allocated only where
    // one runs.
    static thread_local std::vector<uint16_t> table_bg;
    table_bg.resize(65536);
    uint16_t* bg = table_bg.data();
    uint32_t r32[256];
    for (int k = 0; k < 256; k++) r32[k] = uint32_t(tr[k]) << 16;
    for (int g = 0; g < 256; g++) {
        const uint16_t high = uint16_t(tg[g] << 8);
        uint16_t* row = bg + g * 256;
        for (int b = 0; b < 256; b++) row[b] = uint16_t(high | tb[b]);
    }
    const uint16_t* table = bg;
    band_span(n, 8, BAND_PIXELS_MIN, [&](int i0, int i1) { colour_tables_run8(dst, src, table, r32, i0, i1); });
}

}  // namespace

void mmx_colour_tables(uint32_t* dst, const uint32_t* src, const uint8_t* tb, const uint8_t* tg, const uint8_t* tr) {
    mmx_colour_tables_rows(dst, src, tb, tg, tr, 0, render_height);
}

void mmx_colour_tables_rows(uint32_t* dst, const uint32_t* src, const uint8_t* tb, const uint8_t* tg,
                            const uint8_t* tr, int y0, int y1) {
    const int n = row_pixels(y0, y1, frame_pixels(), &dst, &src);
    const bool identity = tables_identity(tb, tg, tr);
    if (identity && wide16()) {
        band_span(n, 16, BAND_PIXELS_MIN, [&](int i0, int i1) { colour_copy_run16(dst, src, i0, i1); });
        return;
    }
    if (identity) {
        const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
        each4816(dst, src, n, [&](__m128i d, __m128i s) { return select(alpha, d, s); },
                 [=](__m256i d, __m256i s) PIXEL_AVX2 { return _mm256_blendv_epi8(s, d, _mm256_set1_epi32(int(0xFF000000u))); },
                 [=](__m512i d, __m512i s) PIXEL_AVX512 { return select16(_mm512_set1_epi32(int(0xFF000000u)), d, s); });
        return;
    }
    if (wide16()) {
        band_span(n, 16, BAND_PIXELS_MIN, [&](int i0, int i1) { colour_tables_run16(dst, src, tb, tg, tr, i0, i1); });
        return;
    }
    if (wide8()) {
        colour_tables_avx2(dst, src, tb, tg, tr, n);
        return;
    }
    // the three look-ups already shifted into place: one OR a channel
    uint32_t b32[256], g32[256], r32[256];
    for (int k = 0; k < 256; k++) {
        b32[k] = tb[k];
        g32[k] = uint32_t(tg[k]) << 8;
        r32[k] = uint32_t(tr[k]) << 16;
    }
    band_span(n, 8, BAND_PIXELS_MIN, [&](int i0, int i1) {
        for (int i = i0; i < i1; i++) {
            const uint32_t p = src[i];
            dst[i] = (dst[i] & 0xFF000000u) | b32[p & 255] | g32[(p >> 8) & 255] | r32[(p >> 16) & 255];
        }
    });
}

void mmx_grey_sum_table(uint32_t* dst, const uint32_t* src, const uint8_t* grey) {
    mmx_grey_sum_table_rows(dst, src, grey, 0, render_height);
}

void mmx_grey_sum_table_rows(uint32_t* dst, const uint32_t* src, const uint8_t* grey, int y0, int y1) {
    const int n = row_pixels(y0, y1, frame_pixels(), &dst, &src);
    // g repeated into B, G and R
    uint32_t grey32[766];
    for (int k = 0; k < 766; k++) grey32[k] = grey[k] * 0x010101u;
    band_span(n, 8, BAND_PIXELS_MIN, [&](int i0, int i1) {
        for (int i = i0; i < i1; i++) {
            const uint32_t p = src[i];
            dst[i] = grey32[(p & 255) + ((p >> 8) & 255) + ((p >> 16) & 255)];
        }
    });
}

void mmx_gather(const uint8_t* src_base, uint32_t* dst, const uint32_t* index) {
    int n = (int)frame_pixels();
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        uint32_t p0, p1, p2, p3;
        std::memcpy(&p0, src_base + index[i], 4);
        std::memcpy(&p1, src_base + index[i + 1], 4);
        std::memcpy(&p2, src_base + index[i + 2], 4);
        std::memcpy(&p3, src_base + index[i + 3], 4);
        store(dst + i, _mm_setr_epi32(int(p0), int(p1), int(p2), int(p3)));
    }
    for (; i < n; i++) std::memcpy(&dst[i], src_base + index[i], 4);
}

void mmx_offset_warp(uint32_t* dst, const uint32_t* src, const uint32_t* map, int level) {
    // (B + G) x level must stay below 65536 in the 16-bit lanes
    level = clamp_int(level, 0, 128);
    const int w = render_width, h = render_height;
    // the lane tricks below need coordinates and the width in 15 bits
    if (w > 32767 || h > 32767) {
        pixel_ops_scalar::mmx_offset_warp(dst, src, map, level);
        return;
    }
    const __m128i byte = _mm_set1_epi32(0xFF);
    const __m128i l = _mm_set1_epi32(level);  // level in the low 16 bits of each lane
    const __m128i last_x = _mm_set1_epi32(w - 1), last_y = _mm_set1_epi32(h - 1);
    const __m128i width = _mm_set1_epi32(w);
    auto rows = [&](int y_begin, int y_end) {
        alignas(16) uint32_t at[4];
        for (int y = y_begin; y < y_end; y++) {
            size_t row = size_t(y) * w;
            __m128i yv = _mm_set1_epi32(y);
            int x = 0;
            for (; x + 4 <= w; x += 4) {
                __m128i m = load(map + row + x);
                __m128i b = _mm_and_si128(m, byte);
                __m128i g = _mm_and_si128(_mm_srli_epi32(m, 8), byte);
                __m128i r = _mm_and_si128(_mm_srli_epi32(m, 16), byte);
                // products below 65536 with zero high halves: the 16-bit multiply is exact
                __m128i dx = _mm_srli_epi32(_mm_mullo_epi16(_mm_add_epi32(b, g), l), 9);
                __m128i dy = _mm_srli_epi32(_mm_mullo_epi16(_mm_add_epi32(g, r), l), 9);
                __m128i sx = _mm_min_epi16(_mm_add_epi32(_mm_setr_epi32(x, x + 1, x + 2, x + 3), dx), last_x);
                __m128i sy = _mm_min_epi16(_mm_add_epi32(yv, dy), last_y);
                _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_add_epi32(_mm_madd_epi16(sy, width), sx));
                // the map pixels are read before dst is written, so dst may be the map
                store(dst + row + x, _mm_setr_epi32(int(src[at[0]]), int(src[at[1]]), int(src[at[2]]), int(src[at[3]])));
            }
            for (; x < w; x++) {
                uint32_t m = map[row + x];
                int b = m & 0xFF, g = (m >> 8) & 0xFF, r = (m >> 16) & 0xFF;
                int sx = x + (((b + g) * level) >> 9), sy = y + (((g + r) * level) >> 9);
                if (sx > w - 1) sx = w - 1;
                if (sy > h - 1) sy = h - 1;
                dst[row + x] = src[size_t(sy) * w + sx];
            }
        }
    };
    // a pixel reads src at or after itself in row order: in place (dst is src) every read finds a
    // pixel not yet written only in one pass in that order
    if (dst == src)
        rows(0, h);
    else
        band_rows(h, [&](int y0, int y1) { rows(y0, y1); });
}

namespace {

void deinterlace(const uint32_t* src, uint32_t* dst, int width, int height, int first) {
    if (width <= 0) return;
    size_t row = size_t(width);
    for (int k = 0; k <= height / 2 - 2; k++) {
        int r0 = first + 2 * k, r2 = r0 + 2;
        std::memmove(dst + r0 * row, src + r0 * row, row * 4);
        std::memmove(dst + r2 * row, src + r2 * row, row * 4);
        const uint32_t* a = src + r0 * row;
        const uint32_t* b = src + r2 * row;
        uint32_t* d = dst + (r0 + 1) * row;
        int x = 0;
        for (; x + 4 <= width; x += 4) store(d + x, half_sum(load(a + x), load(b + x)));
        for (; x < width; x++) d[x] = ((a[x] >> 1) & 0x7F7F7F7Fu) + ((b[x] >> 1) & 0x7F7F7F7Fu);
    }
}

}  // namespace

void mmx_deinterlace_even(const uint32_t* src, uint32_t* dst, int width, int height) { deinterlace(src, dst, width, height, 0); }
void mmx_deinterlace_odd(const uint32_t* src, uint32_t* dst, int width, int height) { deinterlace(src, dst, width, height, 1); }

void mmx_gradient_fill(uint32_t* dst, uint32_t colour, int n, int mode) {
    if (n < 1) return;  // the step divides by n
    if (mode == 0) {
        __m128i c = _mm_set1_epi32(int(colour));
        int i = 0;
        for (; i + 4 <= n; i += 4) store(dst + i, c);
        for (; i < n; i++) dst[i] = colour;
        return;
    }
    if (mode != 1 && mode != 2) return;
    int step = 65280 / n;
    // 8.8 factors of pixels i, i + 1 (and i + 2, i + 3) in 16-bit lanes; within the n pixels
    // they stay in 0..65280, so the lanes never wrap where a pixel is written
    int dir = mode == 1 ? 1 : -1;
    int start = mode == 1 ? 0 : 65280;
    auto lanes = [&](int a, int b) {
        return _mm_set_epi64x(int64_t(spread_level(uint32_t(start + dir * b * step) & 0xFFFF)),
                              int64_t(spread_level(uint32_t(start + dir * a * step) & 0xFFFF)));
    };
    __m128i acc_lo = lanes(0, 1), acc_hi = lanes(2, 3);
    const __m128i advance = _mm_set1_epi16(short(dir * 4 * step));
    __m128i c = lo16(_mm_set1_epi32(int(colour)));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(c, _mm_srli_epi16(acc_lo, 8)), 8);
        __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(c, _mm_srli_epi16(acc_hi, 8)), 8);
        store(dst + i, _mm_packus_epi16(lo, hi));
        acc_lo = _mm_add_epi16(acc_lo, advance);
        acc_hi = _mm_add_epi16(acc_hi, advance);
    }
    for (; i < n; i++) {
        int f = (start + dir * i * step) >> 8;
        uint32_t out = 0;
        for (int k = 0; k < 4; k++) out |= uint32_t((((colour >> (8 * k)) & 0xFF) * f) >> 8) << (8 * k);
        dst[i] = out;
    }
}

void mmx_gradient_rows(uint32_t* dst, const uint32_t* src_row, int rows, int mode) {
    if (rows < 1 || mode < 0 || mode > 2) return;
    int w = render_width;
    int step = 65280 / rows;
    for (int j = 0; j < rows; j++) {
        uint32_t* d = dst + size_t(j) * w;
        if (mode == 0) {
            std::memcpy(d, src_row, size_t(w) * 4);
            continue;
        }
        int f = mode == 1 ? (j * step) >> 8 : (65280 - j * step) >> 8;
        __m128i k = _mm_set1_epi16(short(f));
        each4(d, src_row, w, [&](__m128i, __m128i s) { return scale_bytes(s, k, k); });
    }
}

#else  // no SSE2: the scalar forms are the operations

void mmx_blend_const(uint32_t* dst, const uint32_t* src, int level, int count) { pixel_ops_scalar::mmx_blend_const(dst, src, level, count); }
void mmx_blend_const_stride(uint32_t* dst, const uint32_t* src, int level, int src_skip) { pixel_ops_scalar::mmx_blend_const_stride(dst, src, level, src_skip); }
void mmx_blend_indexed(uint32_t* dst, const uint32_t* src, const uint8_t* index, const uint8_t* table) { pixel_ops_scalar::mmx_blend_indexed(dst, src, index, table); }
void mmx_blend_luma_ramp(const uint32_t* ramp, uint32_t* dst, const uint32_t* src, int ramp_offset, int count) { pixel_ops_scalar::mmx_blend_luma_ramp(ramp, dst, src, ramp_offset, count); }
void mmx_invert_blend(uint32_t* frame, int level) { pixel_ops_scalar::mmx_invert_blend(frame, level); }
void mmx_add_crossfade(uint32_t* dst, const uint32_t* src, int level, int count) { pixel_ops_scalar::mmx_add_crossfade(dst, src, level, count); }
void mmx_add_fold_crossfade(uint32_t* dst, const uint32_t* src, int level, int count) { pixel_ops_scalar::mmx_add_fold_crossfade(dst, src, level, count); }
void mmx_dif_crossfade(uint32_t* dst, const uint32_t* src, int level) { pixel_ops_scalar::mmx_dif_crossfade(dst, src, level); }
void mmx_multiply_crossfade(uint32_t* dst, const uint32_t* src, int level) { pixel_ops_scalar::mmx_multiply_crossfade(dst, src, level); }
void mmx_add_saturate(uint32_t* dst, const uint32_t* src) { pixel_ops_scalar::mmx_add_saturate(dst, src); }
void mmx_sub_saturate(uint32_t* dst, const uint32_t* src) { pixel_ops_scalar::mmx_sub_saturate(dst, src); }
void mmx_add_color(uint32_t* frame, uint32_t colour, int count) { pixel_ops_scalar::mmx_add_color(frame, colour, count); }
void mmx_gray(uint32_t* frame) { pixel_ops_scalar::mmx_gray(frame); }
void mmx_luma8(uint8_t* dst, const uint32_t* src) { pixel_ops_scalar::mmx_luma8(dst, src); }
void mmx_saturation(uint32_t* frame, int level) { pixel_ops_scalar::mmx_saturation(frame, level); }
void mmx_threshold_sum(uint32_t* frame, int level, uint32_t colour_low, uint32_t colour_high) { pixel_ops_scalar::mmx_threshold_sum(frame, level, colour_low, colour_high); }
void mmx_threshold_channels(uint32_t* frame, int level, uint32_t colour_low, uint32_t colour_high) { pixel_ops_scalar::mmx_threshold_channels(frame, level, colour_low, colour_high); }
void mmx_scale(uint32_t* frame, uint32_t colour) { pixel_ops_scalar::mmx_scale(frame, colour); }
void mmx_multiply(uint32_t* dst, const uint32_t* src) { pixel_ops_scalar::mmx_multiply(dst, src); }
void mmx_scale_quarter(uint32_t* dst, const uint32_t* src, int level) { pixel_ops_scalar::mmx_scale_quarter(dst, src, level); }
void mmx_colour_tables(uint32_t* dst, const uint32_t* src, const uint8_t* tb, const uint8_t* tg, const uint8_t* tr) { pixel_ops_scalar::mmx_colour_tables(dst, src, tb, tg, tr); }
void mmx_grey_sum_table(uint32_t* dst, const uint32_t* src, const uint8_t* grey) { pixel_ops_scalar::mmx_grey_sum_table(dst, src, grey); }
void mmx_gather(const uint8_t* src_base, uint32_t* dst, const uint32_t* index) { pixel_ops_scalar::mmx_gather(src_base, dst, index); }
void mmx_offset_warp(uint32_t* dst, const uint32_t* src, const uint32_t* map, int level) { pixel_ops_scalar::mmx_offset_warp(dst, src, map, level); }
void mmx_deinterlace_even(const uint32_t* src, uint32_t* dst, int width, int height) { pixel_ops_scalar::mmx_deinterlace_even(src, dst, width, height); }
void mmx_deinterlace_odd(const uint32_t* src, uint32_t* dst, int width, int height) { pixel_ops_scalar::mmx_deinterlace_odd(src, dst, width, height); }
void mmx_gradient_fill(uint32_t* dst, uint32_t colour, int n, int mode) { pixel_ops_scalar::mmx_gradient_fill(dst, colour, n, mode); }
void mmx_gradient_rows(uint32_t* dst, const uint32_t* src_row, int rows, int mode) { pixel_ops_scalar::mmx_gradient_rows(dst, src_row, rows, mode); }
void mmx_scale_rows(uint32_t* frame, uint32_t colour, int y0, int y1) { pixel_ops_scalar::mmx_scale_rows(frame, colour, y0, y1); }
void mmx_multiply_rows(uint32_t* dst, const uint32_t* src, int y0, int y1) { pixel_ops_scalar::mmx_multiply_rows(dst, src, y0, y1); }
void mmx_colour_tables_rows(uint32_t* dst, const uint32_t* src, const uint8_t* tb, const uint8_t* tg, const uint8_t* tr, int y0, int y1) { pixel_ops_scalar::mmx_colour_tables_rows(dst, src, tb, tg, tr, y0, y1); }
void mmx_grey_sum_table_rows(uint32_t* dst, const uint32_t* src, const uint8_t* grey, int y0, int y1) { pixel_ops_scalar::mmx_grey_sum_table_rows(dst, src, grey, y0, y1); }

#endif

// Row-range forms of the operations that take a pixel count. Where the whole-frame call stops at
// an even count, a band's odd last pixel goes through a padded pair: pixels are independent, and
// no pixel of the next band is touched.
namespace {

template <class F>
void rows_counted(uint32_t* dst, const uint32_t* src, int y0, int y1, bool even, F f) {
    const size_t whole = even ? frame_pixels() & ~(size_t)1 : frame_pixels();
    const int n = pixel_ops_scalar::row_pixels(y0, y1, whole, &dst, &src);
    if (!even) {
        f(dst, src, n);
        return;
    }
    f(dst, src, n & ~1);
    if (n & 1) {
        uint32_t d[2] = {dst[n - 1], 0}, s[2] = {src[n - 1], 0};
        f(d, s, 2);
        dst[n - 1] = d[0];
    }
}

}  // namespace

void mmx_blend_const_rows(uint32_t* dst, const uint32_t* src, int level, int y0, int y1) {
    rows_counted(dst, src, y0, y1, true, [&](uint32_t* d, const uint32_t* s, int n) { mmx_blend_const(d, s, level, n); });
}

void mmx_add_crossfade_rows(uint32_t* dst, const uint32_t* src, int level, int y0, int y1) {
    rows_counted(dst, src, y0, y1, true, [&](uint32_t* d, const uint32_t* s, int n) { mmx_add_crossfade(d, s, level, n); });
}

void mmx_add_fold_crossfade_rows(uint32_t* dst, const uint32_t* src, int level, int y0, int y1) {
    rows_counted(dst, src, y0, y1, false,
                 [&](uint32_t* d, const uint32_t* s, int n) { mmx_add_fold_crossfade(d, s, level, n); });
}
