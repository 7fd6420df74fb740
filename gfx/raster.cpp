#include "gfx/raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <immintrin.h>

#include "base/frame.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/line_pair.h"
#include "gfx/model3d.h"
#include "gfx/picture.h"
#include "gfx/sys3d.h"

static inline uint32_t pack_rgb(const uint8_t* rgb) {
    return (uint32_t)rgb[0] << 16 | (uint32_t)rgb[1] << 8 | rgb[2];
}


// The lines that address rows through sys3d_row_offsets cannot reach rows past its end.
static inline bool row_table_covers_frame() { return render_height <= SYS3D_ROWS; }

void raster_swap_int(int* a, int* b) {
    int t = *a;
    *a = *b;
    *b = t;
}

int order_by_x(int* x0, int* y0, int* x1, int* y1) {
    if (*x1 >= *x0) return 0;
    raster_swap_int(x0, x1);
    raster_swap_int(y0, y1);
    return 1;
}

double abs_double(double x) { return x < 0.0 ? -x : x; }

int clip_outcode(int x, int y) {
    int code = 0;
    if (x < 0) code |= 8;
    if (x >= render_width) code |= 4;
    if (y < 0) code |= 1;
    if (y >= render_height) code |= 2;
    return code;
}

// Truncated toward zero, then held in 0 .. size - 1; clamping first gives the same value and
// keeps the conversion in range.
static int clip_coord(double v, int size) {
    if (v < 0.0) return 0;
    if (v > size - 1) return size - 1;
    return (int)v;
}

void clip_to_border(int* x, int* y, int dx, int dy, int code) {
    // A zero delta along the divided axis cannot cross that border: the coordinate only gets clamped,
    // so no inf or NaN is ever converted.
    if (code & 4) {
        double ny = dx ? *y + ((double)(render_width - 1) - *x) * dy / dx : *y;
        *x = render_width - 1;
        *y = clip_coord(ny, render_height);
    }
    if (code & 8) {
        double ny = dx ? *y + (-(double)*x) * dy / dx : *y;
        *x = 0;
        *y = clip_coord(ny, render_height);
    }
    if (code & 1) {
        double nx = dy ? *x + (-(double)*y) * dx / dy : *x;
        *y = 0;
        *x = clip_coord(nx, render_width);
    }
    if (code & 2) {
        double nx = dy ? *x + ((double)(render_height - 1) - *y) * dx / dy : *x;
        *y = render_height - 1;
        *x = clip_coord(nx, render_width);
    }
}

int line_clip(int* x0, int* y0, int* x1, int* y1) {
    if (render_width <= 0 || render_height <= 0) return -1;
    int dx = *x1 - *x0, dy = *y1 - *y0;
    for (int round = 0; round < 3; round++) {
        int c0 = clip_outcode(*x0, *y0), c1 = clip_outcode(*x1, *y1);
        if (!(c0 | c1)) return 0;
        if (c0 & c1) return -1;
        clip_to_border(x0, y0, dx, dy, c0);
        c0 = clip_outcode(*x0, *y0);
        if (!(c0 | c1)) return 0;
        if (c0 & c1) return -1;
        clip_to_border(x1, y1, dx, dy, c1);
    }
    return -1;
}

int line_flat(uint32_t* frame, int x0, int y0, int x1, int y1, const uint8_t* rgb) {
    if (!row_table_covers_frame() || line_clip(&x0, &y0, &x1, &y1) < 0) return -1;
    uint32_t colour = pack_rgb(rgb);
    if (abs(y1 - y0) < abs(x1 - x0)) {
        order_by_x(&x0, &y0, &x1, &y1);
        int slope = (y1 - y0) * 65536 / (x1 - x0);
        int y = y0 * 65536;
        for (int x = x0; x <= x1; x++, y += slope) frame[sys3d_row_offsets[y >> 16] + x] = colour;
    } else {
        order_by_y(&x0, &y0, &x1, &y1);
        int slope = (y1 != y0) ? (x1 - x0) * 65536 / (y1 - y0) : 0;
        int x = x0 * 65536;
        for (int y = y0; y <= y1; y++, x += slope) frame[sys3d_row_offsets[y] + (x >> 16)] = colour;
    }
    return 0;
}

// One pixel of the pair: weight w of its old value, 0xFFFF - w of the colour.
static inline void alpha_pixel(uint32_t* p, int w, const uint8_t* rgb) {
    uint8_t* b = (uint8_t*)p;
    for (int ch = 0; ch < 3; ch++) b[ch] = (uint8_t)(((b[ch] * w) >> 16) + ((rgb[2 - ch] * (0xFFFF - w)) >> 16));  // B, G, R
}

// The two-pixel anti-aliasing step: f is the fraction of the minor coordinate, k = 255 - alpha.
// The pixel on the integer row or column gets weight w1 of its old value, the next one w2.
static inline void alpha_pair(uint32_t* p, uint32_t* next, int f, int k, const uint8_t* rgb) {
    alpha_pixel(p, f + (((0xFFFF - f) * k) >> 8), rgb);
    alpha_pixel(next, (0xFFFF - f) + ((f * k) >> 8), rgb);
}

// The steps of a line whose ends are clipped and held to the pair's footprint: pair(p, stride, f)
// draws the pair p, p + stride with f the fraction of the minor coordinate.
template <class Pair>
__attribute__((always_inline)) static inline void line_walk(uint32_t* frame, int x0, int y0, int x1, int y1, int step,
                                                            int skip, Pair pair) {
    const int w = render_width;
    if (abs(y1 - y0) < abs(x1 - x0)) {
        order_by_x(&x0, &y0, &x1, &y1);
        int64_t slope = (y1 - y0) * 65536 / (x1 - x0);
        int64_t y = (int64_t)y0 * 65536 + skip * slope;
        for (int64_t x = x0 + skip; x <= x1; x += step, y += slope * step)
            pair(frame + (size_t)(y >> 16) * w + x, w, (int)(y & 0xFFFF));
    } else {
        order_by_y(&x0, &y0, &x1, &y1);
        int64_t slope = (y1 != y0) ? (x1 - x0) * 65536 / (y1 - y0) : 0;
        int64_t x = (int64_t)x0 * 65536 + skip * slope;
        for (int64_t y = y0 + skip; y <= y1; y += step, x += slope * step)
            pair(frame + (size_t)y * w + (x >> 16), 1, (int)(x & 0xFFFF));
    }
}

// Pixel by pixel: the reference the lane forms are checked against.
static void line_steps_scalar(uint32_t* frame, int x0, int y0, int x1, int y1, int step, int k, int skip,
                              const uint8_t* rgb) {
    line_walk(frame, x0, y0, x1, y1, step, skip,
              [&](uint32_t* p, int stride, int f) { alpha_pair(p, p + stride, f, k, rgb); });
}

int line_alpha_steps_ref(uint32_t* frame, int x0, int y0, int x1, int y1, int step, const uint8_t* rgb,
                            int alpha, int skip_first) {
    if (render_width < 2 || render_height < 2) return -1;
    if (line_clip(&x0, &y0, &x1, &y1) < 0) return -1;
    // the two-pixel footprint must stay in the frame
    if (x0 > render_width - 2) x0 = render_width - 2;
    if (x1 > render_width - 2) x1 = render_width - 2;
    if (y0 > render_height - 2) y0 = render_height - 2;
    if (y1 > render_height - 2) y1 = render_height - 2;
    if (step < 1) step = 1;
    line_steps_scalar(frame, x0, y0, x1, y1, step, line_alpha_keep(alpha), skip_first ? 1 : 0, rgb);
    return 0;
}

// line_steps_scalar one step at a time in SSE2 lanes; inlined where line_alpha calls it.
__attribute__((always_inline)) static inline void line_steps_sse2(uint32_t* frame, int x0, int y0, int x1, int y1,
                                                                  int step, int k, int skip, const uint8_t* rgb) {
    const int w = render_width;
    const __m128i colour16 = _mm_set_epi16(0, rgb[0], rgb[1], rgb[2], 0, rgb[0], rgb[1], rgb[2]);
    if (x1 == x0) {
        // an upright line: one column, one weight pair the whole way
        const __m128i weights = pair_weights(0, k);
        const size_t stride = (size_t)w * step;
        uint32_t* p = frame + (size_t)(std::min(y0, y1) + skip) * w + x0;
        for (int y = std::min(y0, y1) + skip; y <= std::max(y0, y1); y += step, p += stride)
            _mm_storel_epi64((__m128i*)p, pair_blend(_mm_loadl_epi64((const __m128i*)p), weights, colour16));
        return;
    }
    line_walk(frame, x0, y0, x1, y1, step, skip, [&](uint32_t* p, int stride, int f) {
        if (stride == 1) {
            _mm_storel_epi64((__m128i*)p, pair_blend(_mm_loadl_epi64((const __m128i*)p), pair_weights(f, k), colour16));
            return;
        }
        const __m128i px = _mm_unpacklo_epi32(_mm_cvtsi32_si128((int)p[0]), _mm_cvtsi32_si128((int)p[stride]));
        const __m128i out = pair_blend(px, pair_weights(f, k), colour16);
        p[0] = (uint32_t)_mm_cvtsi128_si32(out);
        p[stride] = (uint32_t)_mm_cvtsi128_si32(_mm_srli_si128(out, 4));
    });
}

const Form<LineStepsFn> line_steps_forms[LINE_STEPS_FORMS] = {
    {SIMD_SSE2, 0, line_steps_sse2, "sse2"},
    {SIMD_SCALAR, 0, line_steps_scalar, "scalar"},
};
FORM_FAMILY(LineStepsFn, line_steps_form, line_steps_forms);

#define LINE_AVX512 __attribute__((target("avx2,avx512f,avx512vl,avx512bw")))

// The steps of one line eight at a time: step j's pair is frame[at_j] and frame[at_j + minor_stride],
// with at_j = base + j base_step + (m_j >> 16) minor_stride and f = m_j & 0xFFFF, m_j = m + j m_step.
// Dword lanes 2i and 2i + 1 hold step i's two pixels. The steps of one line never share a pixel (each
// has its own major position), so a gather and a scatter per eight steps give the bytes of drawing them
// in turn. The caller keeps every m_j and at_j within 0 .. 2^31. Only pixels at offsets lo .. lo + span - 1
// are read and written (a band of rows).
LINE_AVX512 static void line_pairs_avx512(uint32_t* frame, int n, int32_t base, int32_t base_step, int32_t m,
                                          int32_t m_step, int32_t minor_stride, int k, const uint8_t* rgb,
                                          uint32_t lo, uint32_t span) {
    const __m512i j2 = _mm512_set_epi32(7, 7, 6, 6, 5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0, 0);
    const __m512i odd = _mm512_set_epi32(1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0);
    const __m512i lane_base = _mm512_mullo_epi32(j2, _mm512_set1_epi32(base_step));
    const __m512i lane_m = _mm512_mullo_epi32(j2, _mm512_set1_epi32(m_step));
    const __m512i stride = _mm512_set1_epi32(minor_stride), kv = _mm512_set1_epi32(k);
    const __m512i low16 = _mm512_set1_epi32(0xFFFF);
    // 16-bit channels of pixels 4i, 4i + 1 (low) and 4i + 2, 4i + 3 (high) in 128-bit lane i; word j
    // takes the low word of its pixel's weight dword, the alpha word left 0
    const __m512i spread_lo = _mm512_set_epi16(26, 26, 26, 26, 24, 24, 24, 24, 18, 18, 18, 18, 16, 16, 16, 16, 10, 10, 10, 10, 8, 8, 8, 8, 2, 2, 2, 2, 0, 0, 0, 0);
    const __m512i spread_hi = _mm512_set_epi16(30, 30, 30, 30, 28, 28, 28, 28, 22, 22, 22, 22, 20, 20, 20, 20, 14, 14, 14, 14, 12, 12, 12, 12, 6, 6, 6, 6, 4, 4, 4, 4);
    const __mmask32 colour_words = 0x77777777u;
    const __m512i colour16 = _mm512_set1_epi64((int64_t)((uint64_t)rgb[2] | (uint64_t)rgb[1] << 16 |
                                                                       (uint64_t)rgb[0] << 32));
    const __m512i keep = _mm512_set1_epi32((int)0xFF000000u);
    // the masked forms: the plain ones leave GCC 12 warning of an undefined operand
    const __mmask16 all = 0xFFFF;
    const __m512i zero = _mm512_setzero_si512();
    const __m512i lo_v = _mm512_set1_epi32((int32_t)lo), span_v = _mm512_set1_epi32((int32_t)span);
    for (int j = 0; j < n; j += 8) {
        const int left = n - j < 8 ? n - j : 8;
        const __mmask16 steps = (__mmask16)((1u << (2 * left)) - 1);
        const __m512i mv = _mm512_add_epi32(_mm512_set1_epi32((int32_t)(m + (int64_t)j * m_step)), lane_m);
        const __m512i f = _mm512_and_si512(mv, low16);
        const __m512i at = _mm512_add_epi32(
            _mm512_add_epi32(_mm512_set1_epi32((int32_t)(base + (int64_t)j * base_step)), lane_base),
            _mm512_mullo_epi32(_mm512_add_epi32(_mm512_maskz_srai_epi32(all, mv, 16), odd), stride));
        const __mmask16 live = _mm512_mask_cmplt_epu32_mask(steps, _mm512_sub_epi32(at, lo_v), span_v);
        const __m512i g = _mm512_sub_epi32(low16, f);
        const __m512i w1 = _mm512_add_epi32(f, _mm512_maskz_srli_epi32(all, _mm512_mullo_epi32(g, kv), 8));
        const __m512i w2 = _mm512_add_epi32(g, _mm512_maskz_srli_epi32(all, _mm512_mullo_epi32(f, kv), 8));
        const __m512i w = _mm512_mask_blend_epi32(0xAAAA, w1, w2);
        const __m512i px = _mm512_mask_i32gather_epi32(zero, live, at, frame, 4);
        const __m512i wlo = _mm512_maskz_permutexvar_epi16(colour_words, spread_lo, w);
        const __m512i whi = _mm512_maskz_permutexvar_epi16(colour_words, spread_hi, w);
        const __m512i lo = _mm512_unpacklo_epi8(px, zero);
        const __m512i hi = _mm512_unpackhi_epi8(px, zero);
        const __m512i cmask = _mm512_maskz_set1_epi16(colour_words, -1);
        const __m512i rlo = _mm512_add_epi16(_mm512_mulhi_epu16(lo, wlo),
                                             _mm512_mulhi_epu16(colour16, _mm512_maskz_andnot_epi32(all, wlo, cmask)));
        const __m512i rhi = _mm512_add_epi16(_mm512_mulhi_epu16(hi, whi),
                                             _mm512_mulhi_epu16(colour16, _mm512_maskz_andnot_epi32(all, whi, cmask)));
        // every channel sum is below 256, so the pack is exact; alpha words came out 0
        const __m512i out = _mm512_packus_epi16(rlo, rhi);
        _mm512_mask_i32scatter_epi32(frame, live, at, _mm512_or_si512(out, _mm512_and_si512(px, keep)), 4);
    }
}

#define LINE_AVX2 __attribute__((target("avx2")))

// line_pairs_avx512 four steps at a time in AVX2 lanes: a load and a store per live pixel.
LINE_AVX2 static void line_pairs_avx2(uint32_t* frame, int n, int32_t base, int32_t base_step, int32_t m,
                                      int32_t m_step, int32_t minor_stride, int k, const uint8_t* rgb, uint32_t lo,
                                      uint32_t span) {
    const __m256i j2 = _mm256_set_epi32(3, 3, 2, 2, 1, 1, 0, 0);
    const __m256i odd = _mm256_set_epi32(1, 0, 1, 0, 1, 0, 1, 0);
    const __m256i lane_base = _mm256_mullo_epi32(j2, _mm256_set1_epi32(base_step));
    const __m256i lane_m = _mm256_mullo_epi32(j2, _mm256_set1_epi32(m_step));
    const __m256i stride = _mm256_set1_epi32(minor_stride), kv = _mm256_set1_epi32(k);
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    // 16-bit channels of pixels 2i (low) and 2i + 1 (high) in 128-bit lane i; words take the low word
    // of their pixel's weight dword, the alpha word 0
    const __m256i spread_lo = _mm256_set_epi8(-1, -1, 5, 4, 5, 4, 5, 4, -1, -1, 1, 0, 1, 0, 1, 0, -1, -1, 5, 4, 5, 4,
                                              5, 4, -1, -1, 1, 0, 1, 0, 1, 0);
    const __m256i spread_hi = _mm256_set_epi8(-1, -1, 13, 12, 13, 12, 13, 12, -1, -1, 9, 8, 9, 8, 9, 8, -1, -1, 13,
                                              12, 13, 12, 13, 12, -1, -1, 9, 8, 9, 8, 9, 8);
    const __m256i cmask = _mm256_set1_epi64x(0x0000FFFFFFFFFFFFll);
    const __m256i colour16 = _mm256_set1_epi64x((int64_t)((uint64_t)rgb[2] | (uint64_t)rgb[1] << 16 |
                                                          (uint64_t)rgb[0] << 32));
    const __m256i keep = _mm256_set1_epi32((int)0xFF000000u);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i sign = _mm256_set1_epi32(INT32_MIN);
    // at - lo < span unsigned, as a signed compare of both moved by 2^31
    const __m256i lo_v = _mm256_set1_epi32((int32_t)lo), span_v = _mm256_xor_si256(_mm256_set1_epi32((int32_t)span), sign);
    const __m256i pixel_no = _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    for (int j = 0; j < n; j += 4) {
        const int left = n - j < 4 ? n - j : 4;
        const __m256i steps = _mm256_cmpgt_epi32(_mm256_set1_epi32(2 * left), pixel_no);
        const __m256i mv = _mm256_add_epi32(_mm256_set1_epi32((int32_t)(m + (int64_t)j * m_step)), lane_m);
        const __m256i f = _mm256_and_si256(mv, low16);
        const __m256i at = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_set1_epi32((int32_t)(base + (int64_t)j * base_step)), lane_base),
            _mm256_mullo_epi32(_mm256_add_epi32(_mm256_srai_epi32(mv, 16), odd), stride));
        const __m256i inside = _mm256_cmpgt_epi32(span_v, _mm256_xor_si256(_mm256_sub_epi32(at, lo_v), sign));
        const __m256i live = _mm256_and_si256(steps, inside);
        const __m256i g = _mm256_sub_epi32(low16, f);
        const __m256i w1 = _mm256_add_epi32(f, _mm256_srli_epi32(_mm256_mullo_epi32(g, kv), 8));
        const __m256i w2 = _mm256_add_epi32(g, _mm256_srli_epi32(_mm256_mullo_epi32(f, kv), 8));
        const __m256i w = _mm256_blend_epi32(w1, w2, 0xAA);
        // plain loads beat the gather here; a pixel not drawn reads the window's first
        alignas(32) int32_t a[8];
        _mm256_store_si256((__m256i*)a, _mm256_blendv_epi8(lo_v, at, live));
        const __m256i px = _mm256_setr_epi32((int)frame[a[0]], (int)frame[a[1]], (int)frame[a[2]], (int)frame[a[3]],
                                             (int)frame[a[4]], (int)frame[a[5]], (int)frame[a[6]], (int)frame[a[7]]);
        const __m256i wlo = _mm256_shuffle_epi8(w, spread_lo);
        const __m256i whi = _mm256_shuffle_epi8(w, spread_hi);
        const __m256i rlo = _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_unpacklo_epi8(px, zero), wlo),
                                             _mm256_mulhi_epu16(colour16, _mm256_andnot_si256(wlo, cmask)));
        const __m256i rhi = _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_unpackhi_epi8(px, zero), whi),
                                             _mm256_mulhi_epu16(colour16, _mm256_andnot_si256(whi, cmask)));
        // every channel sum is below 256, so the pack is exact; alpha words came out 0
        const __m256i out = _mm256_or_si256(_mm256_packus_epi16(rlo, rhi), _mm256_and_si256(px, keep));
        alignas(32) uint32_t o[8];
        _mm256_store_si256((__m256i*)o, out);
        const unsigned lives = (unsigned)_mm256_movemask_ps(_mm256_castsi256_ps(live));
        if (lives == 0xFF) {
            frame[a[0]] = o[0], frame[a[1]] = o[1], frame[a[2]] = o[2], frame[a[3]] = o[3];
            frame[a[4]] = o[4], frame[a[5]] = o[5], frame[a[6]] = o[6], frame[a[7]] = o[7];
        } else {
            for (unsigned b = lives; b; b &= b - 1) {
                const int i = __builtin_ctz(b);
                frame[a[i]] = o[i];
            }
        }
    }
}

// line_pairs_avx512 one step at a time: the reference of the lane forms.
static void line_pairs_scalar(uint32_t* frame, int n, int32_t base, int32_t base_step, int32_t m, int32_t m_step,
                              int32_t minor_stride, int k, const uint8_t* rgb, uint32_t lo, uint32_t span) {
    for (int j = 0; j < n; j++) {
        const int32_t mj = (int32_t)(m + (int64_t)j * m_step);
        const int32_t at = (int32_t)(base + (int64_t)j * base_step) + (mj >> 16) * minor_stride;
        const int f = mj & 0xFFFF;
        if ((uint32_t)at - lo < span) alpha_pixel(frame + (uint32_t)at, f + (((0xFFFF - f) * k) >> 8), rgb);
        if ((uint32_t)(at + minor_stride) - lo < span)
            alpha_pixel(frame + (uint32_t)(at + minor_stride), (0xFFFF - f) + ((f * k) >> 8), rgb);
    }
}

// The sixteen-lane form changes the algorithm: masked gathers and scatters in place of a load
// and a store per pixel.
const Form<LinePairsFn> line_pairs_forms[LINE_PAIRS_FORMS] = {
    {SIMD_AVX512, 0, line_pairs_avx512, "avx512"},
    {SIMD_AVX2, 0, line_pairs_avx2, "avx2"},
    {SIMD_SCALAR, 0, line_pairs_scalar, "scalar"},
};
FORM_FAMILY(LinePairsFn, line_pairs_form, line_pairs_forms);

static inline int64_t floor_div(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return q * b != a && (a < 0) != (b < 0) ? q - 1 : q;
}

// Steps j0 .. j1 - 1 of 0 .. n - 1 hold every step whose row r_j = (r + j r_step) / unit, or that
// row's next, falls in rows y_begin .. y_end - 1: a band draws only its own steps rather than
// walking the whole line. One step more either side only costs masked lanes.
static inline void steps_in_rows(int64_t r, int64_t r_step, int64_t unit, int n, int y_begin, int y_end, int* j0,
                                 int* j1) {
    const int64_t low = (int64_t)(y_begin - 1) * unit, high = (int64_t)y_end * unit - 1;
    int64_t a = 0, b = n - 1;
    if (r_step > 0)
        a = floor_div(low - r, r_step) - 1, b = floor_div(high - r, r_step) + 1;
    else if (r_step < 0)
        a = floor_div(r - high, -r_step) - 1, b = floor_div(r - low, -r_step) + 1;
    else if (r < low || r > high)
        a = 1, b = 0;
    *j0 = (int)std::max<int64_t>(a, 0);
    *j1 = (int)std::min<int64_t>(b + 1, n);
}

// The lane form of a line whose ends are already clipped and held to the pair's footprint; only
// pixels at offsets lo .. lo + span - 1, rows y_begin .. y_end - 1, are drawn.
static void line_alpha_lanes(uint32_t* frame, int x0, int y0, int x1, int y1, int step, int k, int skip,
                             uint32_t lo, uint32_t span, int y_begin, int y_end, const uint8_t* rgb) {
    const int w = render_width;
    const LinePairsFn line_pairs = line_pairs_form;
    // a line whose pairs all lie in the rows is walked whole, with no division for its steps
    const bool whole = std::min(y0, y1) >= y_begin && std::max(y0, y1) + 1 < y_end;
    int j0, j1;
    if (abs(y1 - y0) < abs(x1 - x0)) {
        order_by_x(&x0, &y0, &x1, &y1);
        const int64_t slope = (y1 - y0) * 65536 / (x1 - x0);
        const int first = x0 + skip;
        if (first > x1) return;
        const int32_t m = (int32_t)(y0 * 65536 + skip * slope), m_step = (int32_t)(slope * step);
        j0 = 0, j1 = (x1 - first) / step + 1;
        if (!whole) steps_in_rows(m, m_step, 65536, j1, y_begin, y_end, &j0, &j1);
        if (j0 < j1)
            line_pairs(frame, j1 - j0, first + j0 * step, step, (int32_t)(m + (int64_t)j0 * m_step), m_step, w, k,
                       rgb, lo, span);
    } else {
        order_by_y(&x0, &y0, &x1, &y1);
        const int64_t slope = (y1 != y0) ? (x1 - x0) * 65536 / (y1 - y0) : 0;
        const int first = y0 + skip;
        if (first > y1) return;
        const int32_t m = (int32_t)(x0 * 65536 + skip * slope), m_step = (int32_t)(slope * step);
        // a pair lies on its own row: the next row's test only widens the window
        j0 = 0, j1 = (y1 - first) / step + 1;
        if (!whole) steps_in_rows(first, step, 1, j1, y_begin, y_end, &j0, &j1);
        if (j0 < j1)
            line_pairs(frame, j1 - j0, (first + j0 * step) * w, step * w, (int32_t)(m + (int64_t)j0 * m_step), m_step,
                       1, k, rgb, lo, span);
    }
}

static inline void rows_window(int* y_begin, int* y_end, uint32_t* lo, uint32_t* span) {
    if (*y_begin < 0) *y_begin = 0;
    if (*y_end > render_height) *y_end = render_height;
    *lo = (uint32_t)*y_begin * (uint32_t)render_width;
    *span = *y_end > *y_begin ? (uint32_t)(*y_end - *y_begin) * (uint32_t)render_width : 0;
}

bool line_alpha_lanes_usable(int step) {
    return line_pairs_form != line_pairs_forms[LINE_PAIRS_FORMS - 1].fn && render_width >= 2 && render_height >= 2 &&
           render_width < 32768 && render_height < 32768 && (int64_t)render_width * render_height < (1 << 30) &&
           step >= 1 && step < 32768;
}

void line_alpha_inside_lanes(uint32_t* frame, int x0, int y0, int x1, int y1, int step, int k, const uint8_t* rgb,
                             int y_begin, int y_end) {
    uint32_t lo, span;
    rows_window(&y_begin, &y_end, &lo, &span);
    if (span) line_alpha_lanes(frame, x0, y0, x1, y1, step, k, 0, lo, span, y_begin, y_end, rgb);
}

// The clip and the footprint's hold of a line that may reach past the frame.
static inline int line_alpha_hold(int* x0, int* y0, int* x1, int* y1) {
    const unsigned x_last = (unsigned)render_width - 2, y_last = (unsigned)render_height - 2;
    // a line wholly inside keeps its ends through the clip and the footprint hold
    if ((unsigned)*x0 <= x_last && (unsigned)*x1 <= x_last && (unsigned)*y0 <= y_last && (unsigned)*y1 <= y_last)
        return 0;
    if (line_clip(x0, y0, x1, y1) < 0) return -1;
    // the two-pixel footprint must stay in the frame
    if (*x0 > render_width - 2) *x0 = render_width - 2;
    if (*x1 > render_width - 2) *x1 = render_width - 2;
    if (*y0 > render_height - 2) *y0 = render_height - 2;
    if (*y1 > render_height - 2) *y1 = render_height - 2;
    return 0;
}

void line_alpha_dotted_rows(uint32_t* frame, int x0, int y0, int x1, int y1, int step, const uint8_t* rgb, int alpha,
                            int y_begin, int y_end) {
    if (line_alpha_hold(&x0, &y0, &x1, &y1) < 0) return;
    uint32_t lo, span;
    rows_window(&y_begin, &y_end, &lo, &span);
    if (span)
        line_alpha_lanes(frame, x0, y0, x1, y1, step < 1 ? 1 : step, line_alpha_keep(alpha), 0, lo, span, y_begin,
                         y_end, rgb);
}

void line_alpha_rows(uint32_t* frame, int x0, int y0, int x1, int y1, const uint8_t* rgb, int alpha, int skip_first,
                     int y_begin, int y_end) {
    // a line's pairs lie on the rows of its ends and the row below, and the clip's hold on the
    // last rows moves an end up by at most one: a line that cannot reach the rows costs no clip
    const int64_t top = std::min(y0, y1), bottom = std::max(y0, y1);
    if (bottom + 1 < y_begin || top - 1 >= y_end) return;
    if (line_alpha_hold(&x0, &y0, &x1, &y1) < 0) return;
    // a short line wholly in the rows: one step at a time, as line_alpha draws it; the lanes'
    // set-up would cost more than the line
    if (std::min(y0, y1) >= y_begin && std::max(y0, y1) + 1 < y_end && std::max(abs(x1 - x0), abs(y1 - y0)) < 16) {
        line_steps_form(frame, x0, y0, x1, y1, 1, line_alpha_keep(alpha), skip_first ? 1 : 0, rgb);
        return;
    }
    uint32_t lo, span;
    rows_window(&y_begin, &y_end, &lo, &span);
    if (span)
        line_alpha_lanes(frame, x0, y0, x1, y1, 1, line_alpha_keep(alpha), skip_first ? 1 : 0, lo, span, y_begin,
                         y_end, rgb);
}

// Shared by line_alpha and line_alpha_dotted: step 1 draws every position.
static int line_alpha_steps(uint32_t* frame, int x0, int y0, int x1, int y1, int step, const uint8_t* rgb,
                            int alpha, int skip_first) {
    if (render_width < 2 || render_height < 2) return -1;
    if (line_alpha_hold(&x0, &y0, &x1, &y1) < 0) return -1;
    if (step < 1) step = 1;
    const int k = line_alpha_keep(alpha);
    const int skip = skip_first ? 1 : 0;
    // the AVX2 lanes' set-up costs more than they save on short lines
    const bool short_line = std::max(abs(x1 - x0), abs(y1 - y0)) < (int64_t)16 * step;
    if (line_alpha_lanes_usable(step) && !(line_pairs_form == line_pairs_avx2 && short_line)) {
        line_alpha_lanes(frame, x0, y0, x1, y1, step, k, skip, 0, UINT32_MAX, 0, render_height, rgb);
        return 0;
    }
    // short lines are the common case: the SSE2 form called directly, inlined
    if (line_steps_form == line_steps_sse2)
        line_steps_sse2(frame, x0, y0, x1, y1, step, k, skip, rgb);
    else
        line_steps_form(frame, x0, y0, x1, y1, step, k, skip, rgb);
    return 0;
}

int line_alpha(uint32_t* frame, int x0, int y0, int x1, int y1, const uint8_t* rgb, int alpha, int skip_first) {
    return line_alpha_steps(frame, x0, y0, x1, y1, 1, rgb, alpha, skip_first);
}

int line_alpha_dotted(uint32_t* frame, int x0, int y0, int x1, int y1, int step, const uint8_t* rgb, int alpha,
                      int skip_first) {
    return line_alpha_steps(frame, x0, y0, x1, y1, step, rgb, alpha, skip_first);
}

int line_blend_table(uint32_t* frame, int x0, int y0, int x1, int y1, const uint8_t* rgb, int level) {
    if (!coltab || !row_table_covers_frame() || line_clip(&x0, &y0, &x1, &y1) < 0) return -1;
    level = clamp_int(level, 0, 127);
    const uint8_t* fore = coltab[level];
    const uint8_t* back = coltab[127 - level];
    const uint8_t colour[3] = {rgb[2], rgb[1], rgb[0]};  // in frame byte order B, G, R
    auto blend = [&](uint32_t* p) {
        uint8_t* b = (uint8_t*)p;
        for (int ch = 0; ch < 3; ch++) b[ch] = (uint8_t)(fore[colour[ch]] + back[b[ch]]);
    };
    if (abs(y1 - y0) < abs(x1 - x0)) {
        order_by_x(&x0, &y0, &x1, &y1);
        int slope = (y1 - y0) * 65536 / (x1 - x0);
        int y = y0 * 65536;
        for (int x = x0; x <= x1; x++, y += slope) blend(frame + sys3d_row_offsets[y >> 16] + x);
    } else {
        order_by_y(&x0, &y0, &x1, &y1);
        int slope = (y1 != y0) ? (x1 - x0) * 65536 / (y1 - y0) : 0;
        int x = x0 * 65536;
        for (int y = y0; y <= y1; y++, x += slope) blend(frame + sys3d_row_offsets[y] + (x >> 16));
    }
    return 0;
}

int line_dotted(uint32_t* frame, int x0, int y0, int x1, int y1, int step, const uint8_t* rgb) {
    return line_dotted_rows(frame, x0, y0, x1, y1, step, rgb, 0, render_height);
}

int line_dotted_rows(uint32_t* frame, int x0, int y0, int x1, int y1, int step, const uint8_t* rgb, int y_begin,
                     int y_end) {
    if (line_clip(&x0, &y0, &x1, &y1) < 0) return -1;
    if (step < 1) step = 1;
    if (y_begin < 0) y_begin = 0;
    if (y_end > render_height) y_end = render_height;
    if (std::max(y0, y1) < y_begin || std::min(y0, y1) >= y_end) return 0;
    uint32_t colour = pack_rgb(rgb);
    const int w = render_width;
    if (abs(y1 - y0) < abs(x1 - x0)) {
        order_by_x(&x0, &y0, &x1, &y1);
        int64_t slope = (y1 - y0) * 65536 / (x1 - x0);
        int64_t y = (int64_t)y0 * 65536;
        const uint64_t rows = (uint64_t)(y_end - y_begin);
        for (int64_t x = x0; x <= x1; x += step, y += slope * step)
            if ((uint64_t)((y >> 16) - y_begin) < rows) frame[(size_t)(y >> 16) * w + x] = colour;
    } else {
        order_by_y(&x0, &y0, &x1, &y1);
        int64_t slope = (y1 != y0) ? (x1 - x0) * 65536 / (y1 - y0) : 0;
        int64_t x = (int64_t)x0 * 65536, y = y0;
        // the steps above the rows, in one go: x moves by the same sum
        if (y < y_begin) {
            const int64_t k = (y_begin - y + step - 1) / step;
            y += k * step, x += k * (slope * step);
        }
        for (; y <= y1 && y < y_end; y += step, x += slope * step) frame[(size_t)y * w + (x >> 16)] = colour;
    }
    return 0;
}

void tri_wire(uint32_t* frame, const Face3d* face, const uint8_t* rgb, int alpha) {
    const Vertex3d *a = face->v0, *b = face->v1, *c = face->v2;
    line_alpha(frame, a->sx, a->sy, b->sx, b->sy, rgb, alpha, 0);
    line_alpha(frame, a->sx, a->sy, c->sx, c->sy, rgb, alpha, 0);
    line_alpha(frame, c->sx, c->sy, b->sx, b->sy, rgb, alpha, 0);
}

void tri_wire_screen(const Face3d* face, const uint8_t* rgb) { tri_wire(main_screen, face, rgb, 255); }

void tri_wire_dotted(uint32_t* frame, const Face3d* face, int step, const uint8_t* rgb, int alpha) {
    const Vertex3d *a = face->v0, *b = face->v1, *c = face->v2;
    line_alpha_dotted(frame, a->sx, a->sy, b->sx, b->sy, step, rgb, alpha, 0);
    line_alpha_dotted(frame, a->sx, a->sy, c->sx, c->sy, step, rgb, alpha, 0);
    line_alpha_dotted(frame, c->sx, c->sy, b->sx, b->sy, step, rgb, alpha, 0);
}

constexpr int32_t EDGE_EMPTY_MIN = 777777;
constexpr int32_t EDGE_EMPTY_MAX = -777777;

static inline void edge_widen(int32_t* min_x, int32_t* max_x, int row, int x) {
    if (x < min_x[row]) min_x[row] = x;
    if (x > max_x[row]) max_x[row] = x;
}

// edge_scan's positions i0 .. i1 alone, those that can reach rows y_begin .. y_end - 1 of a band: the
// others would widen only rows the band does not read. The positions' values are the walk's own.
static void edge_scan_rows(int x0, int y0, int x1, int y1, int32_t* min_x, int32_t* max_x, int y_begin, int y_end) {
    const int rows = sys3d_frame_rows();
    int adx = abs(x1 - x0), ady = abs(y1 - y0);
    int i0, i1;
    if (ady < adx) {
        int step = (int)((int64_t)ady * 65536 / adx);
        if (y0 > y1) step = -step;
        steps_in_rows((int64_t)y0 * 65536 + 0x8000, step, 65536, adx + 1, y_begin + 1, y_end, &i0, &i1);
        int y16 = (int)((int64_t)y0 * 65536 + 0x8000 + (int64_t)i0 * step);
        int sx = x1 > x0 ? 1 : -1;
        for (int i = i0, x = x0 + i0 * sx; i < i1; i++, x += sx, y16 += step)
            if (y16 >= 0 && (y16 >> 16) < rows) edge_widen(min_x, max_x, y16 >> 16, x);
    } else {
        // ady = 0 here means a single point: one position, no step
        int step = ady ? (int)((int64_t)adx * 65536 / ady) : 0;
        if (x0 > x1) step = -step;
        int sy = y1 > y0 ? 1 : -1;
        steps_in_rows(y0, sy, 1, ady + 1, y_begin + 1, y_end, &i0, &i1);
        int x16 = (int)((int64_t)x0 * 65536 + 0x8000 + (int64_t)i0 * step);
        for (int i = i0, y = y0 + i0 * sy; i < i1; i++, y += sy, x16 += step)
            if (y >= 0 && y < rows) edge_widen(min_x, max_x, y, x16 >> 16);
    }
}

void edge_scan(int x0, int y0, int x1, int y1, int32_t* min_x, int32_t* max_x) {
    edge_scan_rows(x0, y0, x1, y1, min_x, max_x, INT32_MIN / 2, INT32_MAX / 2);
}

// The span buffers of the calling thread: bands of one fill run on several threads at once.
static thread_local int32_t span_min[SYS3D_ROWS], span_max[SYS3D_ROWS];

// Walks the three edges into the thread's span buffers and calls put(row pointer, min, max) for
// every row in y_begin .. y_end - 1 that has a span inside the frame. An edge touches only rows
// between its end points, so only the face's own rows are cleared and read.
template <class Put>
static void tri_fill_spans(uint32_t* frame, const Face3d* face, int y_begin, int y_end, Put put) {
    if (render_width <= 0) return;
    const int rows = sys3d_frame_rows();
    const Vertex3d* v[3] = {face->v0, face->v1, face->v2};
    // far-off vertices would make the edge walk long and its fixed point overflow
    for (int i = 0; i < 3; i++)
        if (v[i]->sx < -8 * render_width || v[i]->sx >= 8 * render_width || v[i]->sy < -8 * render_height ||
            v[i]->sy >= 8 * render_height)
            return;
    const int top = std::min({v[0]->sy, v[1]->sy, v[2]->sy}), bottom = std::max({v[0]->sy, v[1]->sy, v[2]->sy});
    const int first = std::max({0, y_begin, top}), last = std::min({rows, y_end, bottom + 1});
    if (first >= last) return;
    for (int y = first; y < last; y++) {
        span_min[y] = EDGE_EMPTY_MIN;
        span_max[y] = EDGE_EMPTY_MAX;
    }
    edge_scan_rows(v[0]->sx, v[0]->sy, v[1]->sx, v[1]->sy, span_min, span_max, first, last);
    edge_scan_rows(v[0]->sx, v[0]->sy, v[2]->sx, v[2]->sy, span_min, span_max, first, last);
    edge_scan_rows(v[1]->sx, v[1]->sy, v[2]->sx, v[2]->sy, span_min, span_max, first, last);
    for (int y = first; y < last; y++) {
        int lo = span_min[y], hi = span_max[y];
        if (lo == EDGE_EMPTY_MIN || hi == EDGE_EMPTY_MAX || hi < lo || hi < 0 || lo >= render_width) continue;
        if (lo < 0) lo = 0;
        if (hi > render_width - 1) hi = render_width - 1;
        put(frame + (size_t)y * render_width, lo, hi);
    }
}

void tri_fill_flat_rows(uint32_t* frame, const Face3d* face, const uint8_t* rgb, int y_begin, int y_end) {
    uint32_t colour = pack_rgb(rgb);
    tri_fill_spans(frame, face, y_begin, y_end, [colour](uint32_t* row, int lo, int hi) {
        for (int x = lo; x <= hi; x++) row[x] = colour;
    });
}

void tri_fill_flat(uint32_t* frame, int context, const Face3d* face, const uint8_t* rgb) {
    if (sys3d_context(context)) tri_fill_flat_rows(frame, face, rgb, 0, SYS3D_ROWS);
}

void tri_fill_blend_rows(uint32_t* frame, const Face3d* face, const uint8_t* rgb, int y_begin, int y_end) {
    if (!coltab) return;
    const uint8_t* rb = coltab[rgb[2] / 2];
    const uint8_t* rg = coltab[rgb[1] / 2];
    const uint8_t* rr = coltab[rgb[0] / 2];
    tri_fill_spans(frame, face, y_begin, y_end, [rb, rg, rr](uint32_t* row, int lo, int hi) {
        for (int x = lo; x <= hi; x++) {
            uint32_t p = row[x];
            row[x] = (uint32_t)rr[(p >> 16) & 0xFF] << 16 | (uint32_t)rg[(p >> 8) & 0xFF] << 8 | rb[p & 0xFF];
        }
    });
}

void tri_fill_blend(uint32_t* frame, int context, const Face3d* face, const uint8_t* rgb) {
    if (sys3d_context(context)) tri_fill_blend_rows(frame, face, rgb, 0, SYS3D_ROWS);
}

// One per thread: the logo source uses it on the engine thread, nothing else shares it.
static thread_local Face3d shrink_face;
static thread_local Vertex3d shrink_vertices[3];

Face3d* tri_shrink(const Face3d* face, float factor) {
    const Vertex3d* v[3] = {face->v0, face->v1, face->v2};
    float cx = (float)(v[0]->sx + v[1]->sx + v[2]->sx) * 0.3333333f;
    float cy = (float)(v[0]->sy + v[1]->sy + v[2]->sy) * 0.3333333f;
    shrink_face = *face;
    for (int i = 0; i < 3; i++) {
        Vertex3d* s = &shrink_vertices[i];
        *s = *v[i];
        s->sx = sys3d_trunc(cx + factor * ((float)v[i]->sx - cx));
        s->sy = sys3d_trunc(cy + factor * ((float)v[i]->sy - cy));
    }
    shrink_face.v0 = &shrink_vertices[0];
    shrink_face.v1 = &shrink_vertices[1];
    shrink_face.v2 = &shrink_vertices[2];
    return &shrink_face;
}

// Values interpolated by the textured fill: screen x and, divided by camera z, 1, u and v in texels.
struct TexValues {
    double x, q, u, v;
};

struct TexEdge {
    TexValues at;
    TexValues inc;  // per row
};

static void tex_edge_start(TexEdge* e, const TexValues& from, int from_y, const TexValues& to, int to_y) {
    e->at = from;
    int dy = to_y - from_y;
    if (abs(dy) >= 1) {
        e->inc.x = (to.x - from.x) / dy;
        e->inc.q = (to.q - from.q) / dy;
        e->inc.u = (to.u - from.u) / dy;
        e->inc.v = (to.v - from.v) / dy;
    } else {
        e->inc = {0.0, 0.0, 0.0, 0.0};
    }
}

static inline void tex_edge_step(TexEdge* e) {
    e->at.x += e->inc.x;
    e->at.q += e->inc.q;
    e->at.u += e->inc.u;
    e->at.v += e->inc.v;
}

// Advances an edge over n rows above the frame. Row by row, so that the rows below match an
// unclipped draw; a far-off vertex (up to 2^28 rows away) is passed in one multiply.
static void tex_edge_skip(TexEdge* e, int n) {
    if (n <= TEX_ROW_TABLE) {
        for (int i = 0; i < n; i++) tex_edge_step(e);
        return;
    }
    e->at.x += e->inc.x * n;
    e->at.q += e->inc.q * n;
    e->at.u += e->inc.u * n;
    e->at.v += e->inc.v * n;
}

struct TexSource {
    const uint32_t* const* rows;  // tex_table_rows(height) entries
    int width, height;
};

// Rows of the texture's row table: a texel row clamped to the last of them is the row the full
// table's clamped entries would give, so the table need not be filled past the texture.
static inline int tex_table_rows(int height) { return height < TEX_ROW_TABLE ? height : TEX_ROW_TABLE; }

static void tex_span(uint32_t* row, const TexSource& tex, TexValues left, TexValues right) {
    if (right.x < left.x) {
        TexValues t = left;
        left = right;
        right = t;
    }
    if (right.x - left.x <= 0.0 || right.x <= 0.0 || left.x >= render_width) return;
    double count = right.x - left.x + 1.0;
    double dq = (right.q - left.q) / count;
    double du = (right.u - left.u) / count;
    double dv = (right.v - left.v) / count;
    int start = sys3d_trunc(left.x);
    int end = start + sys3d_trunc(count);
    if (end > render_width) end = render_width;
    double q = left.q, u = left.u, v = left.v;
    if (start < 0) {
        double skip = -left.x;
        q += dq * skip;
        u += du * skip;
        v += dv * skip;
        start = 0;
    }
    const double last_col = tex.width - 1;
    const double last_row = tex_table_rows(tex.height) - 1;
    if (dq == 0.0) {
        // q is the same at every pixel (a face of one depth): the one reciprocal serves them all,
        // with the same bytes as a division per pixel
        const double z = 1.0 / q;
        for (int x = start; x < end; x++) {
            int ty = (int)std::max(0.0, std::min(v * z, last_row));
            int tx = (int)std::max(0.0, std::min(u * z, last_col));
            row[x] = tex.rows[ty][tx];
            u += du;
            v += dv;
        }
        return;
    }
    for (int x = start; x < end; x++) {
        // One division per pixel. Reads are held inside the texture whatever u and v the face
        // carries; clamping before the conversion keeps it in range, and max(0, NaN) gives 0.
        double z = 1.0 / q;
        int ty = (int)std::max(0.0, std::min(v * z, last_row));
        int tx = (int)std::max(0.0, std::min(u * z, last_col));
        row[x] = tex.rows[ty][tx];
        q += dq;
        u += du;
        v += dv;
    }
}

// Checks the face, and gives the context and the texture when it can be drawn.
static RenderContext* tex_face_context(int context, const Face3d* face) {
    RenderContext* ctx = sys3d_context(context);
    const Picture* t = face->texture;
    if (!ctx || !t || t->kind != PICTURE_KIND_BGRA32 || !t->pixels || t->width <= 0 || t->height <= 0) return nullptr;
    const Vertex3d* vs[3] = {face->v0, face->v1, face->v2};
    // q = 1 / z needs every corner in front of the camera
    for (int i = 0; i < 3; i++)
        if (!(vs[i]->cz > 0.0f) || vs[i]->cz == INFINITY) return nullptr;
    return ctx;
}

static void tex_row_table_fill(RenderContext* ctx, const Picture* t) {
    const uint32_t* pixels = (const uint32_t*)t->pixels;
    const int rows = tex_table_rows(t->height);
    for (int j = 0; j < rows; j++) ctx->tex_rows[j] = pixels + (size_t)j * t->width;
    ctx->tex_rows_pixels = pixels;
    ctx->tex_rows_width = t->width;
    ctx->tex_rows_height = t->height;
}

// Walks the face's rows and gives each drawn row's edge values to span(row, left, right), for the
// rows y_begin .. y_end - 1 of the frame. The edges step from the face's top row whatever rows are
// drawn, so a row's values do not depend on where the drawing starts.
template <class Span>
static void tex_triangle(uint32_t* frame, const Face3d* face, Span&& span, int y_begin, int y_end) {
    const Picture* t = face->texture;
    const Vertex3d* vs[3] = {face->v0, face->v1, face->v2};
    int ys[3] = {vs[0]->sy, vs[1]->sy, vs[2]->sy};
    int top = 0, mid = 1, bot = 2;
    if (ys[top] > ys[mid]) raster_swap_int(&top, &mid);
    if (ys[mid] > ys[bot]) raster_swap_int(&mid, &bot);
    if (ys[top] > ys[mid]) raster_swap_int(&top, &mid);
    // the face draws rows ys[top] .. ys[bot] - 1 at most
    if (y_end > render_height) y_end = render_height;
    if (ys[bot] <= y_begin || ys[top] >= y_end) return;
    TexValues val[3];
    for (int i = 0; i < 3; i++) {
        double q = 1.0 / vs[i]->cz;
        val[i] = {(double)vs[i]->sx, q, vs[i]->u * (double)(t->width - 1) * q, vs[i]->v * (double)(t->height - 1) * q};
    }

    TexEdge long_edge, short_edge;
    tex_edge_start(&long_edge, val[top], ys[top], val[bot], ys[bot]);
    tex_edge_start(&short_edge, val[top], ys[top], val[mid], ys[mid]);
    double long_x_at_mid = val[top].x + long_edge.inc.x * (ys[mid] - ys[top]);
    bool mid_right = val[mid].x >= long_x_at_mid;

    for (int half = 0; half < 2; half++) {
        int y_from = half == 0 ? ys[top] : ys[mid];
        int y_to = half == 0 ? ys[mid] : ys[bot];
        if (half == 1) tex_edge_start(&short_edge, val[mid], ys[mid], val[bot], ys[bot]);
        // each row, drawn or skipped above the frame, first advances the edges: row y uses the
        // values of y + 1
        if (y_from < 0) {
            int above = (y_to < 0 ? y_to : 0) - y_from;
            tex_edge_skip(&long_edge, above);
            tex_edge_skip(&short_edge, above);
            y_from += above;
        }
        for (int y = y_from; y < y_to; y++) {
            tex_edge_step(&long_edge);
            tex_edge_step(&short_edge);
            if (y >= y_end) return;
            if (y < y_begin) continue;
            const TexValues& left = mid_right ? long_edge.at : short_edge.at;
            const TexValues& right = mid_right ? short_edge.at : long_edge.at;
            span(frame + (size_t)y * render_width, left, right);
        }
    }
}

void tri_fill_textured_reference(uint32_t* frame, int context, const Face3d* face) {
    RenderContext* ctx = tex_face_context(context, face);
    if (!ctx) return;
    tex_row_table_fill(ctx, face->texture);
    const TexSource tex = {ctx->tex_rows, face->texture->width, face->texture->height};
    tex_triangle(
        frame, face,
        [&tex](uint32_t* row, const TexValues& left, const TexValues& right) { tex_span(row, tex, left, right); }, 0,
        render_height);
}

// A span made ready to draw, as tex_span makes it: count pixels from out on, with the values of
// the first of them (already moved past the frame's left edge) and their steps.
struct TexRun {
    uint32_t* out;
    int count;
    double q, u, v, dq, du, dv;
};

// Inlined: it runs once a row, and small faces have rows of a few pixels.
__attribute__((always_inline)) static inline bool tex_run_setup(uint32_t* row, TexValues left, TexValues right,
                                                                TexRun* r) {
    if (right.x < left.x) {
        TexValues t = left;
        left = right;
        right = t;
    }
    if (right.x - left.x <= 0.0 || right.x <= 0.0 || left.x >= render_width) return false;
    double count = right.x - left.x + 1.0;
    r->dq = (right.q - left.q) / count;
    r->du = (right.u - left.u) / count;
    r->dv = (right.v - left.v) / count;
    int start = sys3d_trunc(left.x);
    int end = start + sys3d_trunc(count);
    if (end > render_width) end = render_width;
    r->q = left.q, r->u = left.u, r->v = left.v;
    if (start < 0) {
        double skip = -left.x;
        r->q += r->dq * skip;
        r->u += r->du * skip;
        r->v += r->dv * skip;
        start = 0;
    }
    r->out = row + start;
    r->count = end - start;
    return r->count > 0;
}

// The texture as the lanes read it: texel (tx, ty) of the row table is pixels[min(ty, height - 1)
// x width + tx], both already held inside the table.
struct TexLookup {
    const uint32_t* const* rows;
    const uint32_t* pixels;
    int width, height;
};

// One pixel at a time, as tex_span draws.
static void tex_run_scalar(const TexLookup& tex, const TexRun& r) {
    const double last_col = tex.width - 1;
    const double last_row = tex_table_rows(tex.height) - 1;
    double q = r.q, u = r.u, v = r.v;
    if (r.dq == 0.0) {
        const double z = 1.0 / q;
        for (int x = 0; x < r.count; x++) {
            int ty = (int)std::max(0.0, std::min(v * z, last_row));
            int tx = (int)std::max(0.0, std::min(u * z, last_col));
            r.out[x] = tex.rows[ty][tx];
            u += r.du;
            v += r.dv;
        }
        return;
    }
    for (int x = 0; x < r.count; x++) {
        double z = 1.0 / q;
        int ty = (int)std::max(0.0, std::min(v * z, last_row));
        int tx = (int)std::max(0.0, std::min(u * z, last_col));
        r.out[x] = tex.rows[ty][tx];
        q += r.dq;
        u += r.du;
        v += r.dv;
    }
}

// The lanes: each lane is one row's span, stepped by the same additions, divisions and clamps as
// the one-pixel loop (min(limit, a) and max(a, 0) in that operand order give std::min and std::max
// their NaN and equal-value results), so a lane's bytes are the row's bytes. The rows of a face are
// distinct, so drawing them side by side changes no byte; the lanes run together for the shortest
// span and each row's rest goes on one pixel at a time from the values its lane reached. A span
// with dq = 0 keeps q, so its division gives the one reciprocal the one-pixel loop takes.
static void tex_runs_sse2(const TexLookup& tex, TexRun* r) {
    const int n = std::min(r[0].count, r[1].count);
    __m128d q = _mm_set_pd(r[1].q, r[0].q), u = _mm_set_pd(r[1].u, r[0].u), v = _mm_set_pd(r[1].v, r[0].v);
    const __m128d dq = _mm_set_pd(r[1].dq, r[0].dq), du = _mm_set_pd(r[1].du, r[0].du);
    const __m128d dv = _mm_set_pd(r[1].dv, r[0].dv);
    const __m128d last_col = _mm_set1_pd(tex.width - 1), last_row = _mm_set1_pd(tex_table_rows(tex.height) - 1);
    const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0);
    uint32_t* o0 = r[0].out;
    uint32_t* o1 = r[1].out;
    for (int k = 0; k < n; k++) {
        const __m128d z = _mm_div_pd(one, q);
        const __m128i ty = _mm_cvttpd_epi32(_mm_max_pd(_mm_min_pd(last_row, _mm_mul_pd(v, z)), zero));
        const __m128i tx = _mm_cvttpd_epi32(_mm_max_pd(_mm_min_pd(last_col, _mm_mul_pd(u, z)), zero));
        const __m128i yx = _mm_unpacklo_epi32(ty, tx);  // ty0 tx0 ty1 tx1
        const int64_t a = _mm_cvtsi128_si64(yx), b = _mm_cvtsi128_si64(_mm_unpackhi_epi64(yx, yx));
        o0[k] = tex.rows[(int32_t)a][(int32_t)(a >> 32)];
        o1[k] = tex.rows[(int32_t)b][(int32_t)(b >> 32)];
        q = _mm_add_pd(q, dq);
        u = _mm_add_pd(u, du);
        v = _mm_add_pd(v, dv);
    }
    alignas(16) double qs[2], us[2], vs[2];
    _mm_store_pd(qs, q);
    _mm_store_pd(us, u);
    _mm_store_pd(vs, v);
    for (int l = 0; l < 2; l++) {
        TexRun rest = r[l];
        rest.out += n;
        rest.count -= n;
        rest.q = qs[l], rest.u = us[l], rest.v = vs[l];
        if (rest.count > 0) tex_run_scalar(tex, rest);
    }
}

// The runs of a face gathered by field, for the lane forms below. Each lane steps one row with the
// one-pixel loop's operations in its order, and a lane whose row ends takes the next run at once,
// so no row finishes one pixel at a time. Eight pixels of one row in a register would need each
// pixel's u, v and q as the sum of all the steps before it, taken one add after another (float
// addition does not reassociate): rows side by side are the only exact way. The rows of a face are
// distinct, so drawing them side by side changes no byte. A lane of one depth (dq = 0) keeps its q
// and its reciprocal, as the one-pixel loop does.
struct TexRunBatch {
    static constexpr int CAP = 256;
    alignas(64) double q[CAP], u[CAP], v[CAP], dq[CAP], du[CAP], dv[CAP];
    alignas(64) int32_t pos[CAP], count[CAP];  // first pixel as an offset into the frame, pixels
    int n = 0;
};

static thread_local TexRunBatch tex_batch;

// Where a lane without a row writes: no run is longer than a frame row.
static uint32_t* tex_sink() {
    thread_local std::vector<uint32_t> scratch;
    if (scratch.size() < (size_t)render_width) scratch.resize((size_t)render_width);
    return scratch.data();
}

static void tex_batch_add(TexRunBatch& b, const uint32_t* frame, const TexRun& r) {
    const int i = b.n++;
    b.q[i] = r.q, b.u[i] = r.u, b.v[i] = r.v, b.dq[i] = r.dq, b.du[i] = r.du, b.dv[i] = r.dv;
    b.pos[i] = (int32_t)(r.out - frame);
    b.count[i] = r.count;
}

#define TEX_AVX2 __attribute__((target("avx2")))

// The four AVX2 lanes' values; varying is all ones in the lanes whose q changes from pixel to pixel.
struct TexLanes4 {
    __m256d q, u, v, z, dq, du, dv, varying;
};

// m steps of the four lanes. A lane without a row reads a texel its values clamp to and writes to
// the sink, so every step is the same four loads and stores.
template <bool VARY>
TEX_AVX2 static inline void tex_steps_avx2(const TexLookup& tex, uint32_t* const* out, int m, TexLanes4& L) {
    const __m256d last_col = _mm256_set1_pd(tex.width - 1), last_row = _mm256_set1_pd(tex_table_rows(tex.height) - 1);
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
    const __m128i top_row = _mm_set1_epi32(tex.height - 1), width = _mm_set1_epi32(tex.width);
    const uint32_t* px = tex.pixels;
    uint32_t *o0 = out[0], *o1 = out[1], *o2 = out[2], *o3 = out[3];
    __m256d q = L.q, u = L.u, v = L.v, z = L.z;
    const __m256d dq = L.dq, du = L.du, dv = L.dv, varying = L.varying;
    for (int k = 0; k < m; k++) {
        // a lane of one depth never moves its q, so 1 / q is the z it holds
        if (VARY) z = _mm256_div_pd(one, q);
        // min(limit, a) and max(a, 0) in that operand order give std::min and std::max their NaN and
        // equal-value results
        const __m128i ty = _mm256_cvttpd_epi32(_mm256_max_pd(_mm256_min_pd(last_row, _mm256_mul_pd(v, z)), zero));
        const __m128i tx = _mm256_cvttpd_epi32(_mm256_max_pd(_mm256_min_pd(last_col, _mm256_mul_pd(u, z)), zero));
        const __m128i at = _mm_add_epi32(_mm_mullo_epi32(_mm_min_epi32(ty, top_row), width), tx);
        if (VARY) q = _mm256_blendv_pd(q, _mm256_add_pd(q, dq), varying);
        u = _mm256_add_pd(u, du);
        v = _mm256_add_pd(v, dv);
        const uint64_t a = (uint64_t)_mm_cvtsi128_si64(at), b = (uint64_t)_mm_extract_epi64(at, 1);
        o0[k] = px[(uint32_t)a], o1[k] = px[a >> 32], o2[k] = px[(uint32_t)b], o3[k] = px[b >> 32];
    }
    L.q = q, L.u = u, L.v = v, L.z = z;
}

// Lane l takes run i of the batch.
TEX_AVX2 static inline void tex_lane_take(TexLanes4& L, const TexRunBatch& b, int i, int l) {
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
    const __m256d sel = _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_set_epi64x(3, 2, 1, 0), _mm256_set1_epi64x(l)));
    L.q = _mm256_blendv_pd(L.q, _mm256_broadcast_sd(b.q + i), sel);
    L.u = _mm256_blendv_pd(L.u, _mm256_broadcast_sd(b.u + i), sel);
    L.v = _mm256_blendv_pd(L.v, _mm256_broadcast_sd(b.v + i), sel);
    L.dq = _mm256_blendv_pd(L.dq, _mm256_broadcast_sd(b.dq + i), sel);
    L.du = _mm256_blendv_pd(L.du, _mm256_broadcast_sd(b.du + i), sel);
    L.dv = _mm256_blendv_pd(L.dv, _mm256_broadcast_sd(b.dv + i), sel);
    L.z = _mm256_blendv_pd(L.z, _mm256_div_pd(one, L.q), sel);
    // dq = 0 compares equal also for -0; NaN goes the dividing way, as in the one-pixel loop
    L.varying = _mm256_blendv_pd(L.varying, _mm256_cmp_pd(L.dq, zero, _CMP_NEQ_UQ), sel);
}

TEX_AVX2 static void tex_batch_avx2(const TexLookup& tex, uint32_t* frame, TexRunBatch& b) {
    const int n = b.n;
    b.n = 0;
    if (n <= 0) return;
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
    uint32_t* sink = tex_sink();
    TexLanes4 L = {one, zero, zero, one, zero, zero, zero, zero};
    uint32_t* out[4];
    int left[4];
    int next = 0, active = 0;
    auto take = [&](int l) {
        const int i = next++;
        tex_lane_take(L, b, i, l);
        out[l] = frame + b.pos[i];
        left[l] = b.count[i];
        active |= 1 << l;
    };
    for (int l = 0; l < 4; l++) {
        out[l] = sink, left[l] = INT32_MAX;
        if (next < n) take(l);
    }
    while (active) {
        // run every lane until the first of them ends
        const int m = std::min(std::min(left[0], left[1]), std::min(left[2], left[3]));
        if (_mm256_movemask_pd(L.varying) & active)
            tex_steps_avx2<true>(tex, out, m, L);
        else
            tex_steps_avx2<false>(tex, out, m, L);
        for (int l = 0; l < 4; l++) {
            if (!(active >> l & 1)) continue;
            out[l] += m;
            if ((left[l] -= m) > 0) continue;
            out[l] = sink, left[l] = INT32_MAX;
            active &= ~(1 << l);
            if (next < n) take(l);
        }
    }
}

#define TEX_AVX512 __attribute__((target("avx2,avx512f,avx512vl,avx512dq,avx512bw,bmi2,popcnt")))

// (int)max(0, min(a, limit)) with std::min and std::max's NaN and equal-value results. The masked
// forms: the plain ones leave GCC 12 warning of an undefined operand where they are inlined.
TEX_AVX512 static inline __m256i tex_clamp_trunc(__m512d a, __m512d limit) {
    const __mmask8 all = 0xFF;
    return _mm512_maskz_cvttpd_epi32(all, _mm512_maskz_max_pd(all, _mm512_maskz_min_pd(all, limit, a), _mm512_setzero_pd()));
}

// The eight lanes' values between refills.
struct TexLanes8 {
    __m512d q, u, v, z, dq, du, dv;
    __mmask8 varying;  // lanes whose q changes from pixel to pixel
};

// m steps of the eight lanes: the texel indices go through memory to plain loads and stores, which
// beat gathers and scatters here. A lane without a row reads texel 0 and writes to a scratch row, so
// every step is the same eight loads and stores.
template <bool VARY>
TEX_AVX512 static inline void tex_steps_avx512(const TexLookup& tex, uint32_t* const* out, __mmask8 active, int m,
                                               TexLanes8& L) {
    const __m512d last_col = _mm512_set1_pd(tex.width - 1), last_row = _mm512_set1_pd(tex_table_rows(tex.height) - 1);
    const __m512d one = _mm512_set1_pd(1.0);
    const __m256i top_row = _mm256_set1_epi32(tex.height - 1), width = _mm256_set1_epi32(tex.width);
    const uint32_t* px = tex.pixels;
    __m512d q = L.q, u = L.u, v = L.v, z = L.z;
    const __m512d dq = L.dq, du = L.du, dv = L.dv;
    const __mmask8 varying = L.varying;
    for (int k = 0; k < m; k++) {
        // every lane divides: a lane of one depth never moves its q, so 1 / q is the z it holds,
        // and the division does not wait on the last step's through a merge
        if (VARY) z = _mm512_div_pd(one, q);
        const __m256i ty = tex_clamp_trunc(_mm512_mul_pd(v, z), last_row);
        const __m256i tx = tex_clamp_trunc(_mm512_mul_pd(u, z), last_col);
        alignas(32) int32_t at[8];
        _mm256_store_si256((__m256i*)at, _mm256_maskz_mov_epi32(
                                             active, _mm256_add_epi32(_mm256_mullo_epi32(_mm256_min_epi32(ty, top_row), width), tx)));
        if (VARY) q = _mm512_mask_add_pd(q, varying, q, dq);
        u = _mm512_add_pd(u, du);
        v = _mm512_add_pd(v, dv);
        out[0][k] = px[at[0]], out[1][k] = px[at[1]], out[2][k] = px[at[2]], out[3][k] = px[at[3]];
        out[4][k] = px[at[4]], out[5][k] = px[at[5]], out[6][k] = px[at[6]], out[7][k] = px[at[7]];
    }
    L.q = q, L.u = u, L.v = v, L.z = z;
}

// The fewest pixels left in an active lane.
TEX_AVX512 static inline int tex_min_left(__mmask8 active, __m256i left) {
    __m256i m = _mm256_mask_blend_epi32(active, _mm256_set1_epi32(INT32_MAX), left);
    m = _mm256_min_epi32(m, _mm256_permute2x128_si256(m, m, 1));
    m = _mm256_min_epi32(m, _mm256_shuffle_epi32(m, 0x4E));
    m = _mm256_min_epi32(m, _mm256_shuffle_epi32(m, 0xB1));
    return _mm256_cvtsi256_si32(m);
}

TEX_AVX512 static void tex_batch_avx512(const TexLookup& tex, uint32_t* frame, TexRunBatch& b) {
    const int n = b.n;
    b.n = 0;
    if (n <= 0) return;
    const __m512d zero = _mm512_setzero_pd(), one = _mm512_set1_pd(1.0);
    int next = std::min(n, 8);
    __mmask8 active = (__mmask8)((1u << next) - 1);
    TexLanes8 L;
    L.q = _mm512_maskz_loadu_pd(active, b.q), L.u = _mm512_maskz_loadu_pd(active, b.u);
    L.v = _mm512_maskz_loadu_pd(active, b.v), L.dq = _mm512_maskz_loadu_pd(active, b.dq);
    L.du = _mm512_maskz_loadu_pd(active, b.du), L.dv = _mm512_maskz_loadu_pd(active, b.dv);
    __m256i pos = _mm256_maskz_loadu_epi32(active, b.pos), left = _mm256_maskz_loadu_epi32(active, b.count);
    // dq = 0 compares equal also for -0; NaN goes the dividing way, as in the one-pixel loop
    L.varying = _mm512_mask_cmp_pd_mask(active, L.dq, zero, _CMP_NEQ_UQ);
    L.z = _mm512_maskz_div_pd(active, one, L.q);
    uint32_t* sink = tex_sink();
    while (active) {
        // run every lane until the first of them ends
        const int m = tex_min_left(active, left);
        alignas(32) int32_t p[8];
        _mm256_store_si256((__m256i*)p, pos);
        uint32_t* out[8];
        for (int l = 0; l < 8; l++) out[l] = active >> l & 1 ? frame + p[l] : sink;
        if (L.varying)
            tex_steps_avx512<true>(tex, out, active, m, L);
        else
            tex_steps_avx512<false>(tex, out, active, m, L);
        const __m256i mv = _mm256_set1_epi32(m);
        pos = _mm256_add_epi32(pos, mv);
        left = _mm256_sub_epi32(left, mv);
        const __mmask8 ended = _mm256_mask_cmpeq_epi32_mask(active, left, _mm256_setzero_si256());
        active &= (__mmask8)~ended;
        const int take = std::min(_mm_popcnt_u32(ended), n - next);
        if (take <= 0) continue;
        // the next runs go to the lowest lanes that ended, in run order
        const __mmask8 fill = (__mmask8)_pdep_u32((1u << take) - 1, ended);
        L.q = _mm512_mask_expandloadu_pd(L.q, fill, b.q + next);
        L.u = _mm512_mask_expandloadu_pd(L.u, fill, b.u + next);
        L.v = _mm512_mask_expandloadu_pd(L.v, fill, b.v + next);
        L.dq = _mm512_mask_expandloadu_pd(L.dq, fill, b.dq + next);
        L.du = _mm512_mask_expandloadu_pd(L.du, fill, b.du + next);
        L.dv = _mm512_mask_expandloadu_pd(L.dv, fill, b.dv + next);
        pos = _mm256_mask_expandloadu_epi32(pos, fill, b.pos + next);
        left = _mm256_mask_expandloadu_epi32(left, fill, b.count + next);
        next += take;
        active |= fill;
        L.varying = (__mmask8)((L.varying & ~ended) | _mm512_mask_cmp_pd_mask(fill, L.dq, zero, _CMP_NEQ_UQ));
        L.z = _mm512_mask_div_pd(L.z, fill, one, L.q);
    }
}

// Edge values of up to eight rows waiting for their setup, by field.
struct TexRowsPending {
    alignas(64) double lx[8], lq[8], lu[8], lv[8], rx[8], rq[8], ru[8], rv[8];
    alignas(32) int32_t row[8];  // the row's first pixel as an offset into the frame
    int n = 0;
};

static thread_local TexRowsPending tex_pending;

// sys3d_trunc of eight values.
TEX_AVX512 static inline __m256i tex_trunc8(__m512d a) {
    const __m512d limit = _mm512_set1_pd(268435456.0);
    const __mmask8 all = 0xFF;
    const __mmask8 number = _mm512_cmp_pd_mask(a, a, _CMP_ORD_Q);
    // the limits are whole numbers: holding before truncating gives the same value
    const __m512d held = _mm512_maskz_min_pd(all, _mm512_maskz_max_pd(all, a, _mm512_sub_pd(_mm512_setzero_pd(), limit)), limit);
    return _mm512_maskz_cvttpd_epi32(number, held);
}

// tex_run_setup of the pending rows, eight side by side with the same operations in the same
// order; the rows that draw go to the batch in their order.
TEX_AVX512 static void tex_setup_avx512(const TexLookup& tex, uint32_t* frame, TexRowsPending& P, TexRunBatch& b) {
    const __mmask8 valid = (__mmask8)((1u << P.n) - 1);
    P.n = 0;
    if (b.n + 8 > TexRunBatch::CAP) tex_batch_avx512(tex, frame, b);
    const __m512d zero = _mm512_setzero_pd();
    __m512d lx = _mm512_load_pd(P.lx), lq = _mm512_load_pd(P.lq), lu = _mm512_load_pd(P.lu), lv = _mm512_load_pd(P.lv);
    __m512d rx = _mm512_load_pd(P.rx), rq = _mm512_load_pd(P.rq), ru = _mm512_load_pd(P.ru), rv = _mm512_load_pd(P.rv);
    const __mmask8 swap = _mm512_cmp_pd_mask(rx, lx, _CMP_LT_OQ);
    const __m512d sx = lx, sq = lq, su = lu, sv = lv;
    lx = _mm512_mask_mov_pd(lx, swap, rx), lq = _mm512_mask_mov_pd(lq, swap, rq);
    lu = _mm512_mask_mov_pd(lu, swap, ru), lv = _mm512_mask_mov_pd(lv, swap, rv);
    rx = _mm512_mask_mov_pd(rx, swap, sx), rq = _mm512_mask_mov_pd(rq, swap, sq);
    ru = _mm512_mask_mov_pd(ru, swap, su), rv = _mm512_mask_mov_pd(rv, swap, sv);
    const __m512d span = _mm512_sub_pd(rx, lx);
    __mmask8 ok = valid & (__mmask8)~_mm512_cmp_pd_mask(span, zero, _CMP_LE_OQ);
    ok &= (__mmask8)~_mm512_cmp_pd_mask(rx, zero, _CMP_LE_OQ);
    ok &= (__mmask8)~_mm512_cmp_pd_mask(lx, _mm512_set1_pd((double)render_width), _CMP_GE_OQ);
    if (!ok) return;
    const __m512d count = _mm512_add_pd(span, _mm512_set1_pd(1.0));
    const __m512d dq = _mm512_div_pd(_mm512_sub_pd(rq, lq), count);
    const __m512d du = _mm512_div_pd(_mm512_sub_pd(ru, lu), count);
    const __m512d dv = _mm512_div_pd(_mm512_sub_pd(rv, lv), count);
    __m256i start = tex_trunc8(lx);
    const __m256i end = _mm256_min_epi32(_mm256_add_epi32(start, tex_trunc8(count)), _mm256_set1_epi32(render_width));
    const __mmask8 before = _mm256_cmplt_epi32_mask(start, _mm256_setzero_si256());
    const __m512d skip = _mm512_sub_pd(zero, lx);
    // as the one-pixel setup: the product rounded, then the sum
    lq = _mm512_mask_add_pd(lq, before, lq, _mm512_mul_pd(dq, skip));
    lu = _mm512_mask_add_pd(lu, before, lu, _mm512_mul_pd(du, skip));
    lv = _mm512_mask_add_pd(lv, before, lv, _mm512_mul_pd(dv, skip));
    start = _mm256_mask_mov_epi32(start, before, _mm256_setzero_si256());
    const __m256i pixels = _mm256_sub_epi32(end, start);
    ok &= _mm256_cmpgt_epi32_mask(pixels, _mm256_setzero_si256());
    const int at = b.n;
    // the rows' lines are asked for now: the batch writes them after the face's last setup
    {
        alignas(32) int32_t first[8], last[8];
        const __m256i begin = _mm256_add_epi32(_mm256_load_si256((const __m256i*)P.row), start);
        _mm256_store_si256((__m256i*)first, begin);
        _mm256_store_si256((__m256i*)last, _mm256_add_epi32(begin, _mm256_sub_epi32(pixels, _mm256_set1_epi32(1))));
        for (unsigned m = ok; m; m &= m - 1) {
            const int l = __builtin_ctz(m);
            __builtin_prefetch(frame + first[l], 1, 3);
            __builtin_prefetch(frame + last[l], 1, 3);
        }
    }
    _mm512_mask_compressstoreu_pd(b.q + at, ok, lq);
    _mm512_mask_compressstoreu_pd(b.u + at, ok, lu);
    _mm512_mask_compressstoreu_pd(b.v + at, ok, lv);
    _mm512_mask_compressstoreu_pd(b.dq + at, ok, dq);
    _mm512_mask_compressstoreu_pd(b.du + at, ok, du);
    _mm512_mask_compressstoreu_pd(b.dv + at, ok, dv);
    _mm256_mask_compressstoreu_epi32(b.pos + at, ok, _mm256_add_epi32(_mm256_load_si256((const __m256i*)P.row), start));
    _mm256_mask_compressstoreu_epi32(b.count + at, ok, pixels);
    b.n += _mm_popcnt_u32(ok);
}

static inline bool tex_row_table_holds(const RenderContext* ctx, const Picture* t) {
    return ctx->tex_rows_pixels == (const uint32_t*)t->pixels && ctx->tex_rows_width == t->width &&
           ctx->tex_rows_height == t->height;
}

bool tri_texture_in_frame(const uint32_t* frame, const Picture* texture) {
    const uintptr_t frame_at = (uintptr_t)frame, tex_at = (uintptr_t)texture->pixels;
    const uintptr_t frame_end = frame_at + 4 * (uintptr_t)std::max(render_width, 0) * std::max(render_height, 0);
    const uintptr_t tex_end = tex_at + 4 * (uintptr_t)std::max(texture->width, 0) * std::max(texture->height, 0);
    return tex_at < frame_end && frame_at < tex_end;
}

bool tri_fill_textured_ready(int context, const Face3d* face) {
    RenderContext* ctx = tex_face_context(context, face);
    if (!ctx) return false;
    if (!tex_row_table_holds(ctx, face->texture)) tex_row_table_fill(ctx, face->texture);
    return true;
}

void tri_fill_textured(uint32_t* frame, int context, const Face3d* face) {
    tri_fill_form(frame, context, face, 0, render_height);
}

void tri_fill_textured_rows(uint32_t* frame, int context, const Face3d* face, int y_begin, int y_end) {
    if (y_begin < 0) y_begin = 0;
    if (y_begin >= y_end) return;
    tri_fill_form(frame, context, face, y_begin, y_end);
}

// The reference's spans, with the row table left as it is when it already holds the texture.
static void tex_fill_rows_reference(uint32_t* frame, int context, const Face3d* face, int y_begin, int y_end) {
    RenderContext* ctx = tex_face_context(context, face);
    if (!ctx) return;
    if (!tex_row_table_holds(ctx, face->texture)) tex_row_table_fill(ctx, face->texture);
    const TexSource tex = {ctx->tex_rows, face->texture->width, face->texture->height};
    tex_triangle(
        frame, face,
        [&tex](uint32_t* row, const TexValues& left, const TexValues& right) { tex_span(row, tex, left, right); },
        y_begin, y_end);
}

// The face's spans in rows side by side, at most `lanes` of them at once.
static void tex_fill_rows(uint32_t* frame, int context, const Face3d* face, int y_begin, int y_end, int lanes) {
    RenderContext* ctx = tex_face_context(context, face);
    if (!ctx) return;
    const Picture* t = face->texture;
    const uint32_t* pixels = (const uint32_t*)t->pixels;
    if (!tex_row_table_holds(ctx, t)) tex_row_table_fill(ctx, t);
    const TexLookup tex = {ctx->tex_rows, pixels, t->width, t->height};
    if (lanes == 4) {
        const int top = std::min({face->v0->sy, face->v1->sy, face->v2->sy});
        const int bot = std::max({face->v0->sy, face->v1->sy, face->v2->sy});
        // a face of few rows: the four lanes' set-up costs more than they save
        if ((int64_t)bot - top < 16) lanes = 2;
    }
    // a texture in the frame itself: row by row, in order. The AVX2 lanes address texels by a
    // 32-bit index.
    if (tri_texture_in_frame(frame, t)) lanes = 1;
    if (lanes >= 4 && (int64_t)t->width * t->height > INT32_MAX) lanes = 2;
    // the four and eight lanes also address the frame by a 32-bit index
    if (lanes >= 4 && (int64_t)render_width * std::max(render_height, 0) > INT32_MAX) lanes = 2;
    TexRun runs[4];
    int pending = 0;
    if (lanes == 8) {
        TexRunBatch& b = tex_batch;
        TexRowsPending& P = tex_pending;
        tex_triangle(frame, face, [&](uint32_t* row, const TexValues& left, const TexValues& right) {
            const int i = P.n;
            P.lx[i] = left.x, P.lq[i] = left.q, P.lu[i] = left.u, P.lv[i] = left.v;
            P.rx[i] = right.x, P.rq[i] = right.q, P.ru[i] = right.u, P.rv[i] = right.v;
            P.row[i] = (int32_t)(row - frame);
            if (++P.n == 8) tex_setup_avx512(tex, frame, P, b);
        }, y_begin, y_end);
        if (P.n) tex_setup_avx512(tex, frame, P, b);
        tex_batch_avx512(tex, frame, b);
        return;
    }
    if (lanes == 4) {
        TexRunBatch& b = tex_batch;
        tex_triangle(frame, face, [&](uint32_t* row, const TexValues& left, const TexValues& right) {
            TexRun r;
            if (!tex_run_setup(row, left, right, &r)) return;
            tex_batch_add(b, frame, r);
            if (b.n == TexRunBatch::CAP) tex_batch_avx2(tex, frame, b);
        }, y_begin, y_end);
        tex_batch_avx2(tex, frame, b);
        return;
    }
    tex_triangle(frame, face, [&](uint32_t* row, const TexValues& left, const TexValues& right) {
        if (!tex_run_setup(row, left, right, &runs[pending])) return;
        if (++pending < lanes) return;
        if (lanes == 2)
            tex_runs_sse2(tex, runs);
        else
            tex_run_scalar(tex, runs[0]);
        pending = 0;
    }, y_begin, y_end);
    int done = 0;
    if (pending >= 2) {
        tex_runs_sse2(tex, runs);
        done = 2;
    }
    for (int i = done; i < pending; i++) tex_run_scalar(tex, runs[i]);
}

static void tex_fill_rows_avx512(uint32_t* frame, int context, const Face3d* face, int y_begin, int y_end) {
    tex_fill_rows(frame, context, face, y_begin, y_end, 8);
}
static void tex_fill_rows_avx2(uint32_t* frame, int context, const Face3d* face, int y_begin, int y_end) {
    tex_fill_rows(frame, context, face, y_begin, y_end, 4);
}
static void tex_fill_rows_sse2(uint32_t* frame, int context, const Face3d* face, int y_begin, int y_end) {
    tex_fill_rows(frame, context, face, y_begin, y_end, 2);
}

// The eight-lane form changes the algorithm: mask registers, the set-up of eight rows at once and
// the refill of ended lanes by expanding loads.
const Form<TriFillFn> tri_fill_forms[TRI_FILL_FORMS] = {
    {SIMD_AVX512, CPU_POPCNT, tex_fill_rows_avx512, "avx512"},
    {SIMD_AVX2, 0, tex_fill_rows_avx2, "avx2"},
    {SIMD_SSE2, 0, tex_fill_rows_sse2, "sse2"},
    {SIMD_SCALAR, 0, tex_fill_rows_reference, "scalar"},
};
FORM_FAMILY(TriFillFn, tri_fill_form, tri_fill_forms);

int line_alpha_run(LineAlphaRun* run, int x0, int y0, int x1, int y1, const uint8_t* rgb, int alpha, int skip_first) {
    if (render_width < 2 || render_height < 2) return 0;
    if (line_clip(&x0, &y0, &x1, &y1) < 0) return 0;
    // the clip and the footprint as line_alpha_steps has them
    if (x0 > render_width - 2) x0 = render_width - 2;
    if (x1 > render_width - 2) x1 = render_width - 2;
    if (y0 > render_height - 2) y0 = render_height - 2;
    if (y1 > render_height - 2) y1 = render_height - 2;
    if (abs(y1 - y0) < abs(x1 - x0)) return -1;
    order_by_y(&x0, &y0, &x1, &y1);
    const int64_t slope = (y1 != y0) ? (x1 - x0) * 65536 / (y1 - y0) : 0;
    run->y_first = y0 + (skip_first ? 1 : 0);
    run->y_last = y1;
    run->x_base = (int64_t)x0 * 65536 - (int64_t)y0 * slope;
    run->slope = slope;
    run->k = line_alpha_keep(alpha);
    run->rgb[0] = rgb[0], run->rgb[1] = rgb[1], run->rgb[2] = rgb[2];
    return 1;
}

void line_alpha_runs_ref(uint32_t* frame, const LineAlphaRun* runs, int count, int row_begin, int row_end) {
    const int w = render_width;
    for (int y = row_begin; y < row_end; y++)
        for (int i = 0; i < count; i++) {
            const LineAlphaRun& r = runs[i];
            if (y < r.y_first || y > r.y_last) continue;
            const int64_t x = r.x_base + (int64_t)y * r.slope;
            uint32_t* p = frame + (size_t)y * w + (int)(x >> 16);
            alpha_pair(p, p + 1, (int)(x & 0xFFFF), r.k, r.rgb);
        }
}

#if defined(__SSE2__)
static void line_alpha_runs_sse2(uint32_t* frame, const LineAlphaRun* runs, int count, int row_begin, int row_end) {
    if (count <= 0) return;
    const int w = render_width;
    int lo = INT32_MAX, hi = INT32_MIN;
    for (int i = 0; i < count; i++) lo = std::min(lo, runs[i].y_first), hi = std::max(hi, runs[i].y_last);
    row_begin = std::max(row_begin, lo);
    row_end = std::min(row_end, hi + 1);
    // Four rows at a time in 16-bit channels: a pixel's steps follow one another through its own
    // stores, so the four rows give four chains that run side by side.
    constexpr int GROUP = 4;
    thread_local uint16_t rows16[GROUP][(RENDER_WIDTH_MAX + 2) * 4];
    const __m128i zero = _mm_setzero_si128();
    const __m128i cmask = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    const __m128i keep = _mm_set1_epi32((int)0xFF000000u);
    for (int y = row_begin; y < row_end; y += GROUP) {
        const int g = std::min(GROUP, row_end - y);
        for (int j = 0; j < g; j++) {
            const uint32_t* line = frame + (size_t)(y + j) * w;
            uint16_t* r16 = rows16[j];
            int x = 0;
            for (; x + 2 <= w; x += 2)
                _mm_storeu_si128((__m128i*)(r16 + 4 * x), _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)(line + x)), zero));
            for (; x < w; x++) _mm_storel_epi64((__m128i*)(r16 + 4 * x), _mm_unpacklo_epi8(_mm_cvtsi32_si128((int)line[x]), zero));
        }
        for (int i = 0; i < count; i++) {
            const LineAlphaRun& r = runs[i];
            if (y + g <= r.y_first || y > r.y_last) continue;
            const __m128i c = _mm_set_epi16(0, r.rgb[0], r.rgb[1], r.rgb[2], 0, r.rgb[0], r.rgb[1], r.rgb[2]);
            const int k = r.k;
            if (r.slope == 0 && y >= r.y_first && y + g - 1 <= r.y_last) {
                // an upright run: one column and one weight pair for the whole group
                const int f = (int)(r.x_base & 0xFFFF);
                const int w1 = f + (((0xFFFF - f) * k) >> 8);
                const int w2 = (0xFFFF - f) + ((f * k) >> 8);
                const __m128i wv = _mm_set_epi16(0, w2, w2, w2, 0, w1, w1, w1);
                const __m128i cw = _mm_mulhi_epu16(c, _mm_andnot_si128(wv, cmask));
                const __m128i wv2 = _mm_srli_si128(wv, 8), cw2 = _mm_srli_si128(cw, 8);
                const int at = 4 * (int)(r.x_base >> 16);
                for (int j = 0; j < g; j++) {
                    uint16_t* p = rows16[j] + at;
                    const __m128i a = _mm_loadl_epi64((const __m128i*)p);
                    _mm_storel_epi64((__m128i*)p, _mm_add_epi16(_mm_mulhi_epu16(a, wv), cw));
                    const __m128i b = _mm_loadl_epi64((const __m128i*)(p + 4));
                    _mm_storel_epi64((__m128i*)(p + 4), _mm_add_epi16(_mm_mulhi_epu16(b, wv2), cw2));
                }
                continue;
            }
            for (int j = 0; j < g; j++) {
                const int yy = y + j;
                if (yy < r.y_first || yy > r.y_last) continue;
                const int64_t xf = r.x_base + (int64_t)yy * r.slope;
                const int f = (int)(xf & 0xFFFF);
                const int w1 = f + (((0xFFFF - f) * k) >> 8);
                const int w2 = (0xFFFF - f) + ((f * k) >> 8);
                const __m128i wv = _mm_set_epi16(0, w2, w2, w2, 0, w1, w1, w1);
                const __m128i cw = _mm_mulhi_epu16(c, _mm_andnot_si128(wv, cmask));
                uint16_t* p = rows16[j] + 4 * (int)(xf >> 16);
                const __m128i a = _mm_loadl_epi64((const __m128i*)p);
                _mm_storel_epi64((__m128i*)p, _mm_add_epi16(_mm_mulhi_epu16(a, wv), cw));
                const __m128i b = _mm_loadl_epi64((const __m128i*)(p + 4));
                _mm_storel_epi64((__m128i*)(p + 4),
                                 _mm_add_epi16(_mm_mulhi_epu16(b, _mm_srli_si128(wv, 8)), _mm_srli_si128(cw, 8)));
            }
        }
        // the alpha lanes came out 0 (weight 0, colour 0): the frame's alpha bytes go back in
        for (int j = 0; j < g; j++) {
            uint32_t* line = frame + (size_t)(y + j) * w;
            const uint16_t* r16 = rows16[j];
            int x = 0;
            for (; x + 4 <= w; x += 4) {
                const __m128i lo16 = _mm_loadu_si128((const __m128i*)(r16 + 4 * x));
                const __m128i hi16 = _mm_loadu_si128((const __m128i*)(r16 + 4 * x + 8));
                const __m128i old = _mm_loadu_si128((const __m128i*)(line + x));
                _mm_storeu_si128((__m128i*)(line + x),
                                 _mm_or_si128(_mm_andnot_si128(keep, _mm_packus_epi16(lo16, hi16)), _mm_and_si128(old, keep)));
            }
            for (; x < w; x++) {
                const __m128i v = _mm_loadl_epi64((const __m128i*)(r16 + 4 * x));
                const uint32_t out = (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(v, v));
                line[x] = (out & 0x00FFFFFFu) | (line[x] & 0xFF000000u);
            }
        }
    }
}
#endif

const Form<LineRunsFn> line_runs_forms[LINE_RUNS_FORMS] = {
    {SIMD_SSE2, 0, line_alpha_runs_sse2, "sse2"},
    {SIMD_SCALAR, 0, line_alpha_runs_ref, "scalar"},
};
FORM_FAMILY(LineRunsFn, line_runs_form, line_runs_forms);

void line_alpha_runs(uint32_t* frame, const LineAlphaRun* runs, int count, int row_begin, int row_end) {
    line_runs_form(frame, runs, count, row_begin, row_end);
}
