// The blur rows: the box blurs 1..6, GAUSIAN's window, and the brightness-driven ring blurs
// (LUMA BLUR, EMBOSS BLUR). Each row builds its result in work_frames[slot] and exchanges it in;
// nothing is allocated per frame.
#include "posteffects/fx_blur.h"

#include <array>
#include <cstring>
#include <utility>

#include "base/band_pool.h"
#include "base/frame.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/pixel_avx2.h"
#include "gfx/pixel_ops.h"
#include "gfx/scale.h"
#include "posteffects/effect_keys.h"
#include "posteffects/fade_rules.h"
#include "posteffects/fx_forms.h"
#include "posteffects/fx_geometry.h"
#include "posteffects/posteffects.h"

#if defined(__SSE2__)
#include <immintrin.h>

#include "posteffects/fx_bytes512.h"
#endif
#include "posteffects/fx_rows.h"

using namespace fx_rows;

namespace {

// One sample of a box blur and how often the type's list names it.
struct BlurTap {
    int dx, dy, w;
};

// The types' lists with repeated samples counted once, weighted by their count.
constexpr BlurTap blur_taps1[] = {{-1, 0, 1}, {1, 0, 1}, {0, -1, 1}, {0, 1, 1}};
constexpr BlurTap blur_taps2[] = {{-1, -1, 1}, {0, -1, 1}, {1, -1, 1}, {-1, 0, 1},
                                  {1, 0, 1},   {-1, 1, 1}, {0, 1, 1},  {1, 1, 1}};
constexpr BlurTap blur_taps3[] = {{-2, 0, 1}, {2, 0, 1}, {0, 1, 1}, {0, 2, 1}, {-1, 1, 2}, {1, 1, 2}};
constexpr BlurTap blur_taps4[] = {{-1, 0, 1}, {1, 0, 1}, {0, 1, 3},  {-1, 1, 2}, {1, 1, 2},  {-2, 0, 1},
                                  {2, 0, 1},  {0, 2, 1}, {-2, 1, 1}, {2, 1, 1},  {-2, 2, 1}, {2, 2, 1}};
constexpr BlurTap blur_taps5[] = {{-3, 0, 1}, {3, 0, 1},  {-3, 1, 2}, {3, 1, 2},  {-2, 1, 1},
                                  {2, 1, 1},  {-2, 2, 1}, {2, 2, 1},  {-1, 1, 1}, {1, 1, 1},
                                  {-1, 2, 1}, {1, 2, 1},  {0, 1, 1},  {0, 2, 1}};
constexpr BlurTap blur_taps6[] = {{-4, 0, 1}, {4, 0, 1},  {-2, 0, 1}, {2, 0, 1},  {-1, 0, 1}, {1, 0, 1},
                                  {0, 4, 1},  {0, 2, 1},  {0, 1, 4},  {-1, 1, 3}, {1, 1, 3},  {-3, 1, 3},
                                  {3, 1, 3},  {-1, 2, 1}, {1, 2, 1},  {-2, 1, 1}, {2, 1, 1},  {-2, 2, 1},
                                  {2, 2, 1},  {-3, 2, 1}, {3, 2, 1}};

constexpr int blur_margins[7] = {0, 1, 1, 2, 2, 3, 4};
constexpr int blur_shifts[7] = {0, 2, 3, 3, 4, 4, 5};

// The pixel at p blurred by the weighted taps, one byte lane at a time.
template <size_t N>
inline uint32_t blur_pixel(const BlurTap (&taps)[N], const uint32_t* p, int w, int k) {
    uint32_t lane[4] = {0, 0, 0, 0};
    for (const BlurTap& t : taps) {
        uint32_t v = p[t.dy * w + t.dx];
        for (int c = 0; c < 4; c++) lane[c] += t.w * ((v >> (8 * c)) & 0xFF);
    }
    return (lane[0] >> k) | (lane[1] >> k) << 8 | (lane[2] >> k) << 16 | (lane[3] >> k) << 24;
}

#if defined(__SSE2__)

template <int W>
inline __m128i weigh(__m128i v) {
    if constexpr (W == 1) return v;
    if constexpr (W == 2) return _mm_add_epi16(v, v);
    if constexpr (W == 3) return _mm_add_epi16(_mm_add_epi16(v, v), v);
    if constexpr (W == 4) return _mm_slli_epi16(v, 2);
}

// Source rows widened to 16-bit lanes once each, in a ring of eight (the taps span six rows), so
// a sample is a plain load and add; four pixels a step (at most 32 samples of 255: no lane
// overflows).
constexpr int BLUR_RING = 8;
inline void widen_row(uint16_t* out, const uint32_t* row, int w) {
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    for (; x + 4 <= w; x += 4) {
        const __m128i v = load(row + x);
        store(out + 4 * x, _mm_unpacklo_epi8(v, zero));
        store(out + 4 * x + 8, _mm_unpackhi_epi8(v, zero));
    }
    for (; x < w; x++)
        for (int c = 0; c < 4; c++) out[4 * x + c] = (uint16_t)((row[x] >> (8 * c)) & 0xFF);
}

template <const auto& TAPS, int K>
void blur_rows_sse2(uint32_t* dst, const uint32_t* src, int m) {
    const int w = render_width, h = render_height;
    constexpr size_t N = std::size(TAPS);
    constexpr int dy_hi = [] {
        int v = 0;
        for (const BlurTap& t : TAPS) v = t.dy > v ? t.dy : v;
        return v;
    }();
    static thread_local uint16_t ring[BLUR_RING][RENDER_WIDTH_MAX * 4 + 8];
    int ready = m - 1 < 0 ? 0 : m - 1;  // the first row a tap reads
    for (int y = m; y < h - m; y++) {
        for (; ready <= y + dy_hi; ready++) widen_row(ring[ready % BLUR_RING], src + (size_t)ready * w, w);
        // one pointer per row (dy -1..4), the column offsets constant: few enough for registers
        const uint16_t* rows[6];
        for (int k = 0; k < 6; k++) rows[k] = ring[(y + k - 1 + BLUR_RING) % BLUR_RING];
        const uint32_t* s = src + (size_t)y * w;
        uint32_t* d = dst + (size_t)y * w;
        int x = m;
        for (; x + 4 <= w - m; x += 4) {
            __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
            [&]<size_t... I>(std::index_sequence<I...>) {
                (
                    [&] {
                        constexpr BlurTap t = TAPS[I];
                        const uint16_t* p = rows[t.dy + 1] + 4 * (x + t.dx);
                        lo = _mm_add_epi16(lo, weigh<t.w>(load(p)));
                        hi = _mm_add_epi16(hi, weigh<t.w>(load(p + 8)));
                    }(),
                    ...);
            }(std::make_index_sequence<N>{});
            store(d + x, _mm_packus_epi16(_mm_srli_epi16(lo, K), _mm_srli_epi16(hi, K)));
        }
        for (; x < w - m; x++) d[x] = blur_pixel(TAPS, s + x, w, K);
    }
}
#endif

// Taps I and I + 1 of eight pixels at p, straight from the bytes: the two taps' bytes interleaved
// and weighed by one multiply-add (at most 2 x 4 x 255 a lane); bytes 0..7 of each half in lo,
// 8..15 in hi. An odd last tap pairs with itself at weight 0.
template <const auto& TAPS, size_t I>
__attribute__((target("avx2"), always_inline)) inline void blur_pairs8(const uint32_t* p, int w, __m256i& lo,
                                                                       __m256i& hi) {
    constexpr size_t N = std::size(TAPS);
    if constexpr (I < N) {
        constexpr BlurTap ta = TAPS[I];
        constexpr BlurTap tb = I + 1 < N ? TAPS[I + 1] : TAPS[I];
        constexpr int wb = I + 1 < N ? tb.w : 0;
        const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + ta.dy * w + ta.dx));
        const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + tb.dy * w + tb.dx));
        const __m256i weights = _mm256_set1_epi16((short)(wb << 8 | ta.w));
        lo = _mm256_add_epi16(lo, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(va, vb), weights));
        hi = _mm256_add_epi16(hi, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(va, vb), weights));
        blur_pairs8<TAPS, I + 2>(p, w, lo, hi);
    }
}

// Eight pixels a step from the source bytes (no widened rows): the in-lane unpacks and the pack
// leave the pixels in order.
template <const auto& TAPS, int K>
__attribute__((target("avx2"))) void blur_rows_avx2(uint32_t* dst, const uint32_t* src, int m) {
    const int w = render_width, h = render_height;
    for (int y = m; y < h - m; y++) {
        const uint32_t* s = src + (size_t)y * w;
        uint32_t* d = dst + (size_t)y * w;
        int x = m;
        for (; x + 8 <= w - m; x += 8) {
            __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
            blur_pairs8<TAPS, 0>(s + x, w, lo, hi);
            const __m256i q = _mm256_packus_epi16(_mm256_srli_epi16(lo, K), _mm256_srli_epi16(hi, K));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), q);
        }
        for (; x < w - m; x++) d[x] = blur_pixel(TAPS, s + x, w, K);
    }
}

#if defined(PIXEL_OPS_HAVE_AVX512)
// blur_pairs8 sixteen pixels wide.
template <const auto& TAPS, size_t I>
PIXEL_AVX512 __attribute__((always_inline)) inline void blur_pairs16(const uint32_t* p, int w, __m512i& lo, __m512i& hi) {
    constexpr size_t N = std::size(TAPS);
    if constexpr (I < N) {
        constexpr BlurTap ta = TAPS[I];
        constexpr BlurTap tb = I + 1 < N ? TAPS[I + 1] : TAPS[I];
        constexpr int wb = I + 1 < N ? tb.w : 0;
        const __m512i va = load16(p + ta.dy * w + ta.dx);
        const __m512i vb = load16(p + tb.dy * w + tb.dx);
        const __m512i weights = _mm512_set1_epi16((short)(wb << 8 | ta.w));
        lo = _mm512_add_epi16(lo, _mm512_maddubs_epi16(_mm512_unpacklo_epi8(va, vb), weights));
        hi = _mm512_add_epi16(hi, _mm512_maddubs_epi16(_mm512_unpackhi_epi8(va, vb), weights));
        blur_pairs16<TAPS, I + 2>(p, w, lo, hi);
    }
}

// blur_rows_avx2 sixteen pixels a step, then eight, then one.
template <const auto& TAPS, int K>
PIXEL_AVX512 void blur_rows_avx512(uint32_t* dst, const uint32_t* src, int m) {
    const int w = render_width, h = render_height;
    for (int y = m; y < h - m; y++) {
        const uint32_t* s = src + (size_t)y * w;
        uint32_t* d = dst + (size_t)y * w;
        int x = m;
        for (; x + 16 <= w - m; x += 16) {
            __m512i lo = _mm512_setzero_si512(), hi = _mm512_setzero_si512();
            blur_pairs16<TAPS, 0>(s + x, w, lo, hi);
            store16(d + x, _mm512_packus_epi16(_mm512_srli_epi16(lo, K), _mm512_srli_epi16(hi, K)));
        }
        for (; x + 8 <= w - m; x += 8) {
            __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
            blur_pairs8<TAPS, 0>(s + x, w, lo, hi);
            const __m256i q = _mm256_packus_epi16(_mm256_srli_epi16(lo, K), _mm256_srli_epi16(hi, K));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), q);
        }
        for (; x < w - m; x++) d[x] = blur_pixel(TAPS, s + x, w, K);
    }
}
#endif

template <const auto& TAPS, int K>
void blur_rows(uint32_t* dst, const uint32_t* src, int m) {
#if defined(PIXEL_OPS_HAVE_AVX512)
    if (fx_form >= FX_FORM_AVX512) return blur_rows_avx512<TAPS, K>(dst, src, m);
#endif
#if defined(__SSE2__)
    if (fx_form >= FX_FORM_AVX2)
        blur_rows_avx2<TAPS, K>(dst, src, m);
    else
        blur_rows_sse2<TAPS, K>(dst, src, m);
#else
    const int w = render_width, h = render_height;
    for (int y = m; y < h - m; y++)
        for (int x = m; x < w - m; x++) dst[(size_t)y * w + x] = blur_pixel(TAPS, src + (size_t)y * w + x, w, K);
#endif
}

int blur_fits(int m) { return render_width >= 2 * m + 1 && render_height >= 2 * m + 1; }

// The kernel of a type into work_frames[slot], then the exchange.
void blur_type_run(int type, uint32_t** frame, int slot) {
    if (!frame || !*frame || slot < 0 || slot >= FRAME_SLOTS || !work_frames[slot]) return;
    if (!blur_fits(blur_margins[type])) return;
    fx_blur_kernel(type, work_frames[slot], *frame);
    swap_ptr(frame, &work_frames[slot]);
}

}  // namespace

// ---- shared kernels ----

int fx_blur_margin(int type) { return type >= 1 && type <= 6 ? blur_margins[type] : 0; }

void fx_blur_kernel(int type, uint32_t* dst, const uint32_t* src) {
    switch (type) {
        case 1: blur_rows<blur_taps1, 2>(dst, src, 1); break;
        case 2: blur_rows<blur_taps2, 3>(dst, src, 1); break;
        case 3: blur_rows<blur_taps3, 3>(dst, src, 2); break;
        case 4: blur_rows<blur_taps4, 4>(dst, src, 2); break;
        case 5: blur_rows<blur_taps5, 4>(dst, src, 3); break;
        case 6: blur_rows<blur_taps6, 5>(dst, src, 4); break;
        default: break;
    }
}

void fx_blur_type1(uint32_t** frame, int slot) { blur_type_run(1, frame, slot); }
void fx_blur_type2(uint32_t** frame, int slot) { blur_type_run(2, frame, slot); }
void fx_blur_type3(uint32_t** frame, int slot) { blur_type_run(3, frame, slot); }
void fx_blur_type4(uint32_t** frame, int slot) { blur_type_run(4, frame, slot); }
void fx_blur_type5(uint32_t** frame, int slot) { blur_type_run(5, frame, slot); }
void fx_blur_type6(uint32_t** frame, int slot) { blur_type_run(6, frame, slot); }

namespace {

// The ring at distance r around (x, y); a coordinate leaving the frame stays the pixel's own.
struct Ring {
    int xl, xr, yu, yd;
};
inline Ring ring_at(int x, int y, int r, int w = render_width, int h = render_height) {
    return {x - r < 0 ? x : x - r, x + r >= w ? x : x + r, y - r < 0 ? y : y - r, y + r >= h ? y : y + r};
}

// The eight ring pixels, every byte divided by 8, summed per byte (eight sevenths of 255 fit).
inline uint32_t ring_sum(const uint32_t* src, int x, int y, int r, int w = render_width, int h = render_height) {
    Ring g = ring_at(x, y, r, w, h);
    const uint32_t* ru = src + (size_t)g.yu * w;
    const uint32_t* rm = src + (size_t)y * w;
    const uint32_t* rd = src + (size_t)g.yd * w;
    const uint32_t q = 0x1F1F1F1Fu;
    return ((rm[g.xl] >> 3) & q) + ((rm[g.xr] >> 3) & q) + ((ru[x] >> 3) & q) + ((rd[x] >> 3) & q) +
           ((ru[g.xl] >> 3) & q) + ((ru[g.xr] >> 3) & q) + ((rd[g.xl] >> 3) & q) + ((rd[g.xr] >> 3) & q);
}

// One channel's ring sum.
inline uint32_t ring_sum_channel(const uint32_t* src, int x, int y, int r, int c) {
    return (ring_sum(src, x, y, r) >> (8 * c)) & 0xFF;
}

#if defined(__SSE2__)
// One gathered ring sample, each byte divided by 8.
__attribute__((target("avx2"), always_inline)) inline __m256i tap(const int* b, __m256i i, __m256i q) {
    return _mm256_and_si256(_mm256_srli_epi32(gather8(b, i), 3), q);
}

// ring_sum of the eight columns xs of row y, radii r (0 and up): the ring's clamps in lanes and
// eight gathered taps.
__attribute__((target("avx2"), always_inline)) inline __m256i ring_sum8(const uint32_t* src, __m256i xs, int y,
                                                                        __m256i r, int w, int h) {
    const __m256i zero = _mm256_setzero_si256(), yv = _mm256_set1_epi32(y), wv = _mm256_set1_epi32(w);
    __m256i xl = _mm256_sub_epi32(xs, r), xr = _mm256_add_epi32(xs, r);
    xl = _mm256_blendv_epi8(xl, xs, _mm256_cmpgt_epi32(zero, xl));
    xr = _mm256_blendv_epi8(xr, xs, _mm256_cmpgt_epi32(xr, _mm256_set1_epi32(w - 1)));
    __m256i yu = _mm256_sub_epi32(yv, r), yd = _mm256_add_epi32(yv, r);
    yu = _mm256_blendv_epi8(yu, yv, _mm256_cmpgt_epi32(zero, yu));
    yd = _mm256_blendv_epi8(yd, yv, _mm256_cmpgt_epi32(yd, _mm256_set1_epi32(h - 1)));
    const __m256i ru = _mm256_mullo_epi32(yu, wv), rm = _mm256_mullo_epi32(yv, wv), rd = _mm256_mullo_epi32(yd, wv);
    const int* base = reinterpret_cast<const int*>(src);
    const __m256i q = _mm256_set1_epi32(0x1F1F1F1F);
    __m256i sum = tap(base, _mm256_add_epi32(rm, xl), q);
    sum = _mm256_add_epi32(sum, tap(base, _mm256_add_epi32(rm, xr), q));
    sum = _mm256_add_epi32(sum, tap(base, _mm256_add_epi32(ru, xs), q));
    sum = _mm256_add_epi32(sum, tap(base, _mm256_add_epi32(rd, xs), q));
    sum = _mm256_add_epi32(sum, tap(base, _mm256_add_epi32(ru, xl), q));
    sum = _mm256_add_epi32(sum, tap(base, _mm256_add_epi32(ru, xr), q));
    sum = _mm256_add_epi32(sum, tap(base, _mm256_add_epi32(rd, xl), q));
    sum = _mm256_add_epi32(sum, tap(base, _mm256_add_epi32(rd, xr), q));
    return sum;
}

// ring_sum of the eight columns x .. x + 7 of row y at one radius r whose ring stays inside the row
// (x - r >= 0, x + 7 + r < w): eight plain loads.
__attribute__((target("avx2"), always_inline)) inline __m256i ring_sum8_inside(const uint32_t* src, int x, int y,
                                                                               int r, int w, int h) {
    const __m256i q = _mm256_set1_epi32(0x1F1F1F1F);
    auto part = [&](const uint32_t* p) __attribute__((target("avx2"))) {
        return _mm256_and_si256(_mm256_srli_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), 3), q);
    };
    const uint32_t* row = src + (size_t)y * w + x;
    const uint32_t* ru = src + (size_t)(y - r < 0 ? y : y - r) * w + x;
    const uint32_t* rd = src + (size_t)(y + r >= h ? y : y + r) * w + x;
    __m256i sum = _mm256_add_epi32(part(row - r), part(row + r));
    sum = _mm256_add_epi32(sum, _mm256_add_epi32(part(ru), part(rd)));
    sum = _mm256_add_epi32(sum, _mm256_add_epi32(part(ru - r), part(ru + r)));
    return _mm256_add_epi32(sum, _mm256_add_epi32(part(rd - r), part(rd + r)));
}

}  // namespace

// Where the eight pixels of a step share one radius and the ring stays inside the row (the usual
// case: flat and black areas), the taps are eight plain loads; otherwise gathers.
__attribute__((target("avx2"))) void fx_luma_blur_ring_row_avx2(uint32_t* out, const uint32_t* src, int y,
                                                                 const int32_t* radius, int x0, int x1, int w,
                                                                 int h) {
    const __m256i steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), q = _mm256_set1_epi32(0x1F1F1F1F);
    const uint32_t* row = src + (size_t)y * w;
    int x = x0;
    for (; x + 8 <= x1; x += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x)), g = grey8(p);
        // one grey is one radius without waiting for a gather
        const int g0 = _mm256_cvtsi256_si32(g);
        bool one = _mm256_movemask_epi8(_mm256_cmpeq_epi32(g, _mm256_set1_epi32(g0))) == -1;
        int r0 = radius[g0];
        __m256i r = _mm256_set1_epi32(r0);
        if (!one) {
            r = gather8(radius, g);
            one = _mm256_movemask_epi8(_mm256_cmpeq_epi32(r, _mm256_set1_epi32(r0))) == -1;
        }
        if (one && x - r0 >= 0 && x + 7 + r0 < w) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), ring_sum8_inside(src, x, y, r0, w, h));
            continue;
        }
        const __m256i xs = _mm256_add_epi32(_mm256_set1_epi32(x), steps);
        if (one) {
            // near the left or right edge: lanes whose tap would leave the row take their own
            // column; the masked loads never touch what lies outside it
            const __m256i ml = _mm256_cmpgt_epi32(_mm256_sub_epi32(xs, r), _mm256_set1_epi32(-1));
            const __m256i mr = _mm256_cmpgt_epi32(_mm256_set1_epi32(w), _mm256_add_epi32(xs, r));
            auto side = [&](const uint32_t* rp, __m256i own) __attribute__((target("avx2"))) {
                const __m256i a = _mm256_maskload_epi32(reinterpret_cast<const int*>(rp + x) - r0, ml);
                const __m256i b = _mm256_maskload_epi32(reinterpret_cast<const int*>(rp + x) + r0, mr);
                const __m256i sum = _mm256_add_epi32(_mm256_and_si256(_mm256_srli_epi32(_mm256_blendv_epi8(own, a, ml), 3), q),
                                                     _mm256_and_si256(_mm256_srli_epi32(_mm256_blendv_epi8(own, b, mr), 3), q));
                return sum;
            };
            const uint32_t* ru = src + (size_t)(y - r0 < 0 ? y : y - r0) * w;
            const uint32_t* rd = src + (size_t)(y + r0 >= h ? y : y + r0) * w;
            const __m256i cu = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ru + x));
            const __m256i cd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rd + x));
            __m256i sum = _mm256_add_epi32(side(row, p), _mm256_add_epi32(side(ru, cu), side(rd, cd)));
            sum = _mm256_add_epi32(sum, _mm256_add_epi32(_mm256_and_si256(_mm256_srli_epi32(cu, 3), q),
                                                         _mm256_and_si256(_mm256_srli_epi32(cd, 3), q)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), sum);
            continue;
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), ring_sum8(src, xs, y, r, w, h));
    }
    for (; x < x1; x++) out[x] = ring_sum(src, x, y, radius[grey(row[x])], w, h);
}

namespace {

__attribute__((target("avx2"))) void luma_blur_a_avx2(uint32_t* dst, const uint32_t* src, const int32_t* radius,
                                                       int y0, int y1) {
    const int w = render_width, h = render_height;
    for (int y = y0; y < y1; y++) fx_luma_blur_ring_row_avx2(dst + (size_t)y * w, src, y, radius, 0, w, w, h);
}
#endif

}  // namespace

namespace fx_blur_scalar {
void fx_luma_blur_ring(uint32_t* dst, const uint32_t* src, int kind, int size) {
    const int w = render_width, h = render_height, L = clamp_int(size, 0, 255);
    uint8_t radius[766];
    for (int s = 0; s <= 765; s++) radius[s] = (uint8_t)(L * (kind ? s : 767 - s) / 767);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const size_t i = (size_t)y * w + x;
            dst[i] = ring_sum(src, x, y, radius[grey(src[i])]);
        }
}
}  // namespace fx_blur_scalar

void fx_luma_blur_ring(uint32_t* dst, const uint32_t* src, int kind, int size) {
#if defined(__SSE2__)
    if (fx_form >= FX_FORM_AVX2) {
        const int L = clamp_int(size, 0, 255);
        int32_t radius[766];
        for (int s = 0; s <= 765; s++) radius[s] = L * (kind ? s : 767 - s) / 767;
        // rows are independent (dst is not src): bands on the pool give the same bytes
        band_rows(render_height, [&](int y0, int y1) { luma_blur_a_avx2(dst, src, radius, y0, y1); });
        return;
    }
#endif
    fx_blur_scalar::fx_luma_blur_ring(dst, src, kind, size);
}

void fx_luma_blur_kernel_a(uint32_t** frame, int slot, int kind, int size) {
    if (!frame || !*frame || slot < 0 || slot >= FRAME_SLOTS || !work_frames[slot]) return;
    fx_luma_blur_ring(work_frames[slot], *frame, kind, size);
    swap_ptr(frame, &work_frames[slot]);
}

void fx_luma_blur_kernel_b(uint32_t** frame, int slot, int kind, int size) {
    if (!frame || !*frame || slot < 0 || slot >= FRAME_SLOTS || !work_frames[slot]) return;
    const int w = render_width, h = render_height, L = clamp_int(size, 0, 255);
    const uint32_t* src = *frame;
    uint32_t* dst = work_frames[slot];
    uint8_t radius[256];
    for (int v = 0; v < 256; v++) radius[v] = (uint8_t)(L * (kind ? v : 255 - v) / 255);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const size_t i = (size_t)y * w + x;
            uint32_t out = 0;
            for (int c = 0; c < 3; c++) out |= ring_sum_channel(src, x, y, radius[chan(src[i], c)], c) << (8 * c);
            dst[i] = out;
        }
    swap_ptr(frame, &work_frames[slot]);
}

// ---- GAUSIAN ----

#if defined(__SSE2__)
namespace {

__attribute__((target("avx2"), always_inline)) inline __m256i bytes(const uint32_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// trunc((v + 1/2) / 4a^2) in single floats, as the SSE2 form.
__attribute__((target("avx2"), always_inline)) inline __m256i gausian_mean8(__m256i v, __m256 half, __m256 vinv) {
    return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(_mm256_cvtepi32_ps(v), half), vinv));
}

// The change of both rows' window sums from x to x + 1.
__attribute__((target("avx2"), always_inline)) inline __m256i gausian_step8(const uint16_t* pair, int x, int a) {
    return _mm256_cvtepi16_epi32(_mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pair + 8 * (x + a))),
                                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(pair + 8 * (x - a)))));
}

// Two rows at once: the column sums of rows y and y + 1 side by side (8 lanes a column), so one
// sliding window sum carries both rows and each step is one 8-lane vector. cols holds the sums for
// row y and is left holding those for y + 2; returns the first row not done.
__attribute__((target("avx2"))) int gausian_pairs_avx2(uint32_t* dst, const uint32_t* src, int a, uint16_t* cols, int y) {
    const int w = render_width, h = render_height;
    static thread_local uint16_t pair[RENDER_WIDTH_MAX * 8 + 16];
    const __m128i zero = _mm_setzero_si128();
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
    const __m256 vinv = _mm256_set1_ps(1.0f / (float)(4 * a * a)), half = _mm256_set1_ps(0.5f);
    for (; y + 1 < h - a; y += 2) {
        const uint32_t* in0 = src + (size_t)(y + a) * w;
        const uint32_t* out0 = src + (size_t)(y - a) * w;
        const uint32_t* in1 = in0 + w;
        const uint32_t* out1 = out0 + w;
        int u = 0;
        for (; u + 4 <= w; u += 4) {
            __m256i* c = reinterpret_cast<__m256i*>(cols + 4 * u);
            const __m256i c0 = _mm256_loadu_si256(c);
            const __m256i c1 = _mm256_add_epi16(c0, _mm256_sub_epi16(bytes(in0 + u), bytes(out0 + u)));
            _mm256_storeu_si256(c, _mm256_add_epi16(c1, _mm256_sub_epi16(bytes(in1 + u), bytes(out1 + u))));
            // columns u and u + 2 in the low halves, u + 1 and u + 3 in the high halves
            const __m256i lo = _mm256_unpacklo_epi64(c0, c1), hi = _mm256_unpackhi_epi64(c0, c1);
            __m256i* q = reinterpret_cast<__m256i*>(pair + 8 * u);
            _mm256_storeu_si256(q, _mm256_permute2x128_si256(lo, hi, 0x20));
            _mm256_storeu_si256(q + 1, _mm256_permute2x128_si256(lo, hi, 0x31));
        }
        for (; u + 2 <= w; u += 2) {
            __m128i* c = reinterpret_cast<__m128i*>(cols + 4 * u);
            const __m128i c0 = _mm_loadu_si128(c);
            const __m128i i0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in0 + u));
            const __m128i o0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(out0 + u));
            const __m128i i1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in1 + u));
            const __m128i o1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(out1 + u));
            const __m128i d0 = _mm_sub_epi16(_mm_unpacklo_epi8(i0, zero), _mm_unpacklo_epi8(o0, zero));
            const __m128i d1 = _mm_sub_epi16(_mm_unpacklo_epi8(i1, zero), _mm_unpacklo_epi8(o1, zero));
            const __m128i c1 = _mm_add_epi16(c0, d0);
            _mm_storeu_si128(c, _mm_add_epi16(c1, d1));
            __m128i* q = reinterpret_cast<__m128i*>(pair + 8 * u);
            _mm_storeu_si128(q, _mm_unpacklo_epi64(c0, c1));
            _mm_storeu_si128(q + 1, _mm_unpackhi_epi64(c0, c1));
        }
        for (; u < w; u++)
            for (int k = 0; k < 4; k++) {
                const uint16_t c0 = cols[4 * u + k];
                const uint16_t c1 = (uint16_t)(c0 + chan(in0[u], k) - chan(out0[u], k));
                pair[8 * u + k] = c0;
                pair[8 * u + 4 + k] = c1;
                cols[4 * u + k] = (uint16_t)(c1 + chan(in1[u], k) - chan(out1[u], k));
            }
        __m256i sum = _mm256_setzero_si256();
        for (int x = 0; x < 2 * a; x++) {
            const __m128i column = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pair + 8 * x));
            sum = _mm256_add_epi32(sum, _mm256_cvtepi16_epi32(column));
        }
        uint32_t* r0 = dst + (size_t)y * w;
        uint32_t* r1 = r0 + w;
        int x = a;
        for (; x + 4 <= w - a; x += 4) {
            const __m256i q0 = gausian_mean8(sum, half, vinv);
            sum = _mm256_add_epi32(sum, gausian_step8(pair, x, a));
            const __m256i q1 = gausian_mean8(sum, half, vinv);
            sum = _mm256_add_epi32(sum, gausian_step8(pair, x + 1, a));
            const __m256i q2 = gausian_mean8(sum, half, vinv);
            sum = _mm256_add_epi32(sum, gausian_step8(pair, x + 2, a));
            const __m256i q3 = gausian_mean8(sum, half, vinv);
            sum = _mm256_add_epi32(sum, gausian_step8(pair, x + 3, a));
            // in-lane packs: row y's four pixels in the low half, row y + 1's in the high half
            const __m256i p = _mm256_and_si256(
                _mm256_packus_epi16(_mm256_packs_epi32(q0, q1), _mm256_packs_epi32(q2, q3)), colour);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(r0 + x), _mm256_castsi256_si128(p));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(r1 + x), _mm256_extracti128_si256(p, 1));
        }
        for (; x < w - a; x++) {
            const __m256i q = gausian_mean8(sum, half, vinv);
            const __m256i p = _mm256_and_si256(_mm256_packus_epi16(_mm256_packs_epi32(q, q), q), colour);
            r0[x] = (uint32_t)_mm_cvtsi128_si32(_mm256_castsi256_si128(p));
            r1[x] = (uint32_t)_mm_cvtsi128_si32(_mm256_extracti128_si256(p, 1));
            sum = _mm256_add_epi32(sum, gausian_step8(pair, x, a));
        }
    }
    return y;
}

#if defined(PIXEL_OPS_HAVE_AVX512)
// gausian_mean8 and gausian_step8 for four rows' sums.
PIXEL_AVX512 __attribute__((always_inline)) inline __m512i gausian_mean16(__m512i v, __m512 half, __m512 vinv) {
    return _mm512_maskz_cvttps_epi32(all16, _mm512_mul_ps(_mm512_add_ps(_mm512_maskz_cvtepi32_ps(all16, v), half), vinv));
}

PIXEL_AVX512 __attribute__((always_inline)) inline __m512i gausian_step16(const uint16_t* quad, int x, int a) {
    return _mm512_maskz_cvtepi16_epi32(all16, _mm256_sub_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(quad + 16 * (x + a))),
                                                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(quad + 16 * (x - a)))));
}

PIXEL_AVX512 __attribute__((always_inline)) inline __m256i column_change4(const uint32_t* in, const uint32_t* out) {
    return _mm256_sub_epi16(bytes(in), bytes(out));
}

// gausian_pairs_avx2 four rows at once: the column sums of rows y .. y + 3 side by side (16 lanes a
// column), one sliding window sum of 16 lanes for all four. Returns the first row not done.
PIXEL_AVX512 int gausian_quads_avx512(uint32_t* dst, const uint32_t* src, int a, uint16_t* cols) {
    const int w = render_width, h = render_height;
    static thread_local uint16_t quad[RENDER_WIDTH_MAX * 16 + 32];
    const __m512i colour = _mm512_set1_epi32(0x00FFFFFF);
    const __m512 vinv = _mm512_set1_ps(1.0f / (float)(4 * a * a)), half = _mm512_set1_ps(0.5f);
    // column j of four 64-bit columns of rows 0, 1 (first source) and 2, 3 (second) side by side
    const __m512i first = _mm512_setr_epi64(0, 4, 8, 12, 1, 5, 9, 13), second = _mm512_setr_epi64(2, 6, 10, 14, 3, 7, 11, 15);
    int y = a;
    for (; y + 3 < h - a; y += 4) {
        const uint32_t* in0 = src + (size_t)(y + a) * w;
        const uint32_t* out0 = src + (size_t)(y - a) * w;
        int u = 0;
        for (; u + 4 <= w; u += 4) {
            __m256i* c = reinterpret_cast<__m256i*>(cols + 4 * u);
            const __m256i c0 = _mm256_loadu_si256(c);
            const __m256i c1 = _mm256_add_epi16(c0, column_change4(in0 + u, out0 + u));
            const __m256i c2 = _mm256_add_epi16(c1, column_change4(in0 + w + u, out0 + w + u));
            const __m256i c3 = _mm256_add_epi16(c2, column_change4(in0 + 2 * w + u, out0 + 2 * w + u));
            _mm256_storeu_si256(c, _mm256_add_epi16(c3, column_change4(in0 + 3 * w + u, out0 + 3 * w + u)));
            const __m512i lo = _mm512_maskz_inserti64x4(0xFF, _mm512_castsi256_si512(c0), c1, 1);
            const __m512i hi = _mm512_maskz_inserti64x4(0xFF, _mm512_castsi256_si512(c2), c3, 1);
            store16(quad + 16 * u, _mm512_permutex2var_epi64(lo, first, hi));
            store16(quad + 16 * u + 32, _mm512_permutex2var_epi64(lo, second, hi));
        }
        for (; u < w; u++)
            for (int k = 0; k < 4; k++) {
                uint16_t c = cols[4 * u + k];
                for (int r = 0; r < 4; r++) {
                    quad[16 * u + 4 * r + k] = c;
                    c = (uint16_t)(c + chan(in0[(size_t)r * w + u], k) - chan(out0[(size_t)r * w + u], k));
                }
                cols[4 * u + k] = c;
            }
        __m512i sum = _mm512_setzero_si512();
        for (int x = 0; x < 2 * a; x++)
            sum = _mm512_add_epi32(sum, _mm512_maskz_cvtepi16_epi32(all16, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(quad + 16 * x))));
        uint32_t* r0 = dst + (size_t)y * w;
        int x = a;
        for (; x + 4 <= w - a; x += 4) {
            const __m512i q0 = gausian_mean16(sum, half, vinv);
            sum = _mm512_add_epi32(sum, gausian_step16(quad, x, a));
            const __m512i q1 = gausian_mean16(sum, half, vinv);
            sum = _mm512_add_epi32(sum, gausian_step16(quad, x + 1, a));
            const __m512i q2 = gausian_mean16(sum, half, vinv);
            sum = _mm512_add_epi32(sum, gausian_step16(quad, x + 2, a));
            const __m512i q3 = gausian_mean16(sum, half, vinv);
            sum = _mm512_add_epi32(sum, gausian_step16(quad, x + 3, a));
            // in-lane packs: quarter r holds row y + r's four pixels
            const __m512i p = _mm512_and_si512(
                _mm512_packus_epi16(_mm512_packs_epi32(q0, q1), _mm512_packs_epi32(q2, q3)), colour);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(r0 + x), _mm512_maskz_extracti32x4_epi32(0xF, p, 0));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(r0 + w + x), _mm512_maskz_extracti32x4_epi32(0xF, p, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(r0 + 2 * w + x), _mm512_maskz_extracti32x4_epi32(0xF, p, 2));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(r0 + 3 * w + x), _mm512_maskz_extracti32x4_epi32(0xF, p, 3));
        }
        for (; x < w - a; x++) {
            const __m512i q = gausian_mean16(sum, half, vinv);
            const __m512i p = _mm512_and_si512(_mm512_packus_epi16(_mm512_packs_epi32(q, q), q), colour);
            r0[x] = (uint32_t)_mm_cvtsi128_si32(_mm512_maskz_extracti32x4_epi32(0xF, p, 0));
            r0[w + x] = (uint32_t)_mm_cvtsi128_si32(_mm512_maskz_extracti32x4_epi32(0xF, p, 1));
            r0[2 * w + x] = (uint32_t)_mm_cvtsi128_si32(_mm512_maskz_extracti32x4_epi32(0xF, p, 2));
            r0[3 * w + x] = (uint32_t)_mm_cvtsi128_si32(_mm512_maskz_extracti32x4_epi32(0xF, p, 3));
            sum = _mm512_add_epi32(sum, gausian_step16(quad, x, a));
        }
    }
    return y;
}
#endif

}  // namespace
#endif

// Column sums over the 2a rows of the window, carried down the frame (at most 64 x 255: 16-bit
// lanes); within a row the window sum slides by one column. The mean is trunc((sum + 1/2) / 4a^2)
// in single floats: the sum is below 2^21, so the product's error (under 2^-15) never reaches the
// half step of 1/8a^2 that separates it from a whole number, and it equals the integer floor.
void fx_gausian_kernel(uint32_t* dst, const uint32_t* src, int a) {
    const int w = render_width, h = render_height;
    if (a < 1 || 2 * a >= w || 2 * a >= h) return;
    static thread_local uint16_t cols[RENDER_WIDTH_MAX * 4 + 16];
    memset(cols, 0, sizeof(uint16_t) * (4 * (size_t)w + 16));
    // cols += row_in - row_out, per byte lane
    auto column_step = [w](const uint32_t* in, const uint32_t* out) {
        int x = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        for (; x + 4 <= w; x += 4) {
            const __m128i vi = load(in + x);
            const __m128i vo = out ? load(out + x) : zero;
            __m128i* c = reinterpret_cast<__m128i*>(cols + 4 * x);
            _mm_storeu_si128(c, _mm_add_epi16(_mm_loadu_si128(c), _mm_sub_epi16(_mm_unpacklo_epi8(vi, zero),
                                                                                _mm_unpacklo_epi8(vo, zero))));
            _mm_storeu_si128(c + 1, _mm_add_epi16(_mm_loadu_si128(c + 1), _mm_sub_epi16(_mm_unpackhi_epi8(vi, zero),
                                                                                        _mm_unpackhi_epi8(vo, zero))));
        }
#endif
        for (; x < w; x++)
            for (int c = 0; c < 4; c++)
                cols[4 * x + c] = (uint16_t)(cols[4 * x + c] + chan(in[x], c) - (out ? chan(out[x], c) : 0));
    };
    for (int r = 0; r < 2 * a; r++) column_step(src + (size_t)r * w, nullptr);
    const float inv = 1.0f / (float)(4 * a * a);
    int y0 = a;
#if defined(__SSE2__)
#if defined(PIXEL_OPS_HAVE_AVX512)
    if (fx_form >= FX_FORM_AVX512) y0 = gausian_quads_avx512(dst, src, a, cols);
#endif
    if (fx_form >= FX_FORM_AVX2) y0 = gausian_pairs_avx2(dst, src, a, cols, y0);
#endif
    for (int y = y0; y < h - a; y++) {
        uint32_t* row = dst + (size_t)y * w;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        const __m128 vinv = _mm_set1_ps(inv), half = _mm_set1_ps(0.5f);
        const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
        __m128i sum = zero;
        for (int x = 0; x < 2 * a; x++)
            sum = _mm_add_epi32(sum, _mm_unpacklo_epi16(_mm_loadl_epi64((const __m128i*)(cols + 4 * x)), zero));
        auto mean = [&](__m128i v) { return _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(v), half), vinv)); };
        // the signed change of the window sum from x to x + 1 and from x + 1 to x + 2
        auto steps = [&](int x, __m128i* d0, __m128i* d1) {
            const __m128i d = _mm_sub_epi16(_mm_loadu_si128((const __m128i*)(cols + 4 * (x + a))),
                                            _mm_loadu_si128((const __m128i*)(cols + 4 * (x - a))));
            *d0 = _mm_srai_epi32(_mm_unpacklo_epi16(d, d), 16);
            *d1 = _mm_srai_epi32(_mm_unpackhi_epi16(d, d), 16);
        };
        int x = a;
        for (; x + 4 <= w - a; x += 4) {
            __m128i d0, d1, d2, d3;
            steps(x, &d0, &d1);
            steps(x + 2, &d2, &d3);
            const __m128i q0 = mean(sum);
            sum = _mm_add_epi32(sum, d0);
            const __m128i q1 = mean(sum);
            sum = _mm_add_epi32(sum, d1);
            const __m128i q2 = mean(sum);
            sum = _mm_add_epi32(sum, d2);
            const __m128i q3 = mean(sum);
            sum = _mm_add_epi32(sum, d3);
            store(row + x, _mm_and_si128(_mm_packus_epi16(_mm_packs_epi32(q0, q1), _mm_packs_epi32(q2, q3)), colour));
        }
        for (; x < w - a; x++) {
            const __m128i q = mean(sum);
            row[x] = (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(q, q), zero)) & 0x00FFFFFFu;
            __m128i d0, d1;
            steps(x, &d0, &d1);
            sum = _mm_add_epi32(sum, d0);
        }
#else
        uint32_t sum[3] = {0, 0, 0};
        for (int x = 0; x < 2 * a; x++)
            for (int c = 0; c < 3; c++) sum[c] += cols[4 * x + c];
        for (int x = a; x < w - a; x++) {
            uint32_t v = 0;
            for (int c = 0; c < 3; c++) {
                v |= (uint32_t)(((float)sum[c] + 0.5f) * inv) << (8 * c);
                sum[c] += cols[4 * (x + a) + c] - cols[4 * (x - a) + c];
            }
            row[x] = v;
        }
#endif
        if (y + 1 < h - a) column_step(src + (size_t)(y + a) * w, src + (size_t)(y - a) * w);
    }
}

// ---- EMBOSS BLUR ----

namespace {

#if defined(__SSE2__)
// Half the table entry of a difference d: L d / 255 for d >= 0, L (-d - 1) / 255 below, the
// quotient as (n x 0x8081) >> 23, exact for every n below 2^16.
__attribute__((target("avx2"), always_inline)) inline __m256i emboss_half8(__m256i d, __m256i L) {
    const __m256i m = _mm256_xor_si256(d, _mm256_srai_epi32(d, 31));
    const __m256i n = _mm256_mullo_epi32(L, m);
    return _mm256_srli_epi32(_mm256_srli_epi32(_mm256_mullo_epi32(n, _mm256_set1_epi32(0x8081)), 23), 1);
}

// Rows y_begin .. y_end - 1, inside the frame's one-pixel border.
__attribute__((target("avx2"))) void emboss_blur_avx2(uint32_t* dst, const uint32_t* src, int L, const int16_t* T,
                                                      int y_begin, int y_end) {
    const int w = render_width, h = render_height;
    const __m256i steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), Lv = _mm256_set1_epi32(L);
    const __m256i byte = _mm256_set1_epi32(0xFF);
    for (int y = y_begin; y < y_end; y++) {
        int x = 1;
        for (; x + 8 <= w - 1; x += 8) {
            const uint32_t* p = src + (size_t)y * w + x;
            const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 1));
            const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
            const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - w));
            const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + w));
            const __m256i xs = _mm256_add_epi32(_mm256_set1_epi32(x), steps);
            __m256i out = _mm256_setzero_si256();
            for (int c = 0; c < 3; c++) {
                const __m128i sh = _mm_cvtsi32_si128(8 * c);
                const __m256i lc = _mm256_and_si256(_mm256_srl_epi32(l, sh), byte);
                const __m256i rc = _mm256_and_si256(_mm256_srl_epi32(r, sh), byte);
                const __m256i uc = _mm256_and_si256(_mm256_srl_epi32(u, sh), byte);
                const __m256i dc = _mm256_and_si256(_mm256_srl_epi32(d, sh), byte);
                const __m256i rad = _mm256_add_epi32(emboss_half8(_mm256_sub_epi32(lc, rc), Lv),
                                                     emboss_half8(_mm256_sub_epi32(uc, dc), Lv));
                // one radius over the eight with the ring inside the row (smooth areas): plain loads
                const int r0 = _mm256_cvtsi256_si32(rad);
                const bool one = _mm256_movemask_epi8(_mm256_cmpeq_epi32(rad, _mm256_set1_epi32(r0))) == -1;
                const __m256i sum = one && x - r0 >= 0 && x + 7 + r0 < w ? ring_sum8_inside(src, x, y, r0, w, h)
                                                                         : ring_sum8(src, xs, y, rad, w, h);
                out = _mm256_or_si256(out, _mm256_and_si256(sum, _mm256_sll_epi32(byte, sh)));
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + (size_t)y * w + x), out);
        }
        for (; x < w - 1; x++) {
            const size_t i = (size_t)y * w + x;
            uint32_t out = 0;
            for (int c = 0; c < 3; c++) {
                const int rad = (T[chan(src[i - 1], c) - chan(src[i + 1], c)] >> 1) +
                                (T[chan(src[i - w], c) - chan(src[i + w], c)] >> 1);
                out |= ring_sum_channel(src, x, y, rad, c) << (8 * c);
            }
            dst[i] = out;
        }
    }
}
#endif

}  // namespace

namespace fx_blur_scalar {

// The ring radius of a channel from its horizontal and vertical differences.
void fx_emboss_blur_kernel(uint32_t* dst, const uint32_t* src, int L) {
    const int w = render_width, h = render_height;
    int16_t table[511];
    int16_t* T = table + 255;
    for (int d = -255; d <= 255; d++) T[d] = (int16_t)(d >= 0 ? L * d / 255 : L * (-d - 1) / 255);
    // the outermost rows and columns show the picture as it came
    memcpy(dst, src, (size_t)w * 4);
    if (h > 1) memcpy(dst + (size_t)(h - 1) * w, src + (size_t)(h - 1) * w, (size_t)w * 4);
    for (int y = 1; y < h - 1; y++) {
        dst[(size_t)y * w] = src[(size_t)y * w];
        dst[(size_t)y * w + w - 1] = src[(size_t)y * w + w - 1];
        for (int x = 1; x < w - 1; x++) {
            const size_t i = (size_t)y * w + x;
            uint32_t out = 0;
            for (int c = 0; c < 3; c++) {
                const int r = (T[chan(src[i - 1], c) - chan(src[i + 1], c)] >> 1) +
                              (T[chan(src[i - w], c) - chan(src[i + w], c)] >> 1);
                out |= ring_sum_channel(src, x, y, r, c) << (8 * c);
            }
            dst[i] = out;
        }
    }
}

}  // namespace fx_blur_scalar

void fx_emboss_blur_kernel(uint32_t* dst, const uint32_t* src, int L) {
#if defined(__SSE2__)
    const int w = render_width, h = render_height;
    if (fx_form >= FX_FORM_AVX2 && w >= 3 && h >= 3) {
        int16_t table[511];
        int16_t* T = table + 255;
        for (int d = -255; d <= 255; d++) T[d] = (int16_t)(d >= 0 ? L * d / 255 : L * (-d - 1) / 255);
        memcpy(dst, src, (size_t)w * 4);
        memcpy(dst + (size_t)(h - 1) * w, src + (size_t)(h - 1) * w, (size_t)w * 4);
        for (int y = 1; y < h - 1; y++) {
            dst[(size_t)y * w] = src[(size_t)y * w];
            dst[(size_t)y * w + w - 1] = src[(size_t)y * w + w - 1];
        }
        // rows apart: in bands
        band_rows(h - 2, [&](int y0, int y1) { emboss_blur_avx2(dst, src, L, T, y0 + 1, y1 + 1); });
        return;
    }
#endif
    fx_blur_scalar::fx_emboss_blur_kernel(dst, src, L);
}

// ---- scalar references ----

namespace fx_blur_scalar {

namespace {
struct Offset {
    int dx, dy;
};
// The types' sample lists as they stand, repeats included.
const Offset list1[] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
const Offset list2[] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
const Offset list3[] = {{-2, 0}, {2, 0}, {0, 1}, {0, 2}, {-1, 1}, {1, 1}, {-1, 1}, {1, 1}};
const Offset list4[] = {{-1, 0}, {1, 0},  {0, 1},  {0, 1}, {-1, 1}, {1, 1},  {-1, 1}, {1, 1},
                        {-2, 0}, {2, 0},  {0, 1},  {0, 2}, {-2, 1}, {2, 1},  {-2, 2}, {2, 2}};
const Offset list5[] = {{-3, 0}, {3, 0},  {-3, 1}, {-3, 1}, {3, 1},  {3, 1},  {-2, 1}, {2, 1},
                        {-2, 2}, {2, 2},  {-1, 1}, {1, 1},  {-1, 2}, {1, 2},  {0, 1},  {0, 2}};
const Offset list6[] = {{-4, 0}, {4, 0},  {-2, 0}, {2, 0},  {-1, 0}, {1, 0},  {0, 4},  {0, 2},
                        {0, 1},  {0, 1},  {0, 1},  {0, 1},  {-1, 1}, {-1, 1}, {-1, 1}, {1, 1},
                        {1, 1},  {1, 1},  {-3, 1}, {-3, 1}, {-3, 1}, {3, 1},  {3, 1},  {3, 1},
                        {-1, 2}, {1, 2},  {-2, 1}, {2, 1},  {-2, 2}, {2, 2},  {-3, 2}, {3, 2}};
struct List {
    const Offset* at;
    int n;
};
const List lists[7] = {{nullptr, 0}, {list1, 4}, {list2, 8}, {list3, 8}, {list4, 16}, {list5, 16}, {list6, 32}};
}  // namespace

void fx_blur_kernel(int type, uint32_t* dst, const uint32_t* src) {
    if (type < 1 || type > 6) return;
    const int w = render_width, h = render_height, m = blur_margins[type], k = blur_shifts[type];
    for (int y = m; y < h - m; y++)
        for (int x = m; x < w - m; x++) {
            uint32_t out = 0;
            for (int c = 0; c < 4; c++) {
                uint32_t sum = 0;
                for (int j = 0; j < lists[type].n; j++) {
                    const Offset o = lists[type].at[j];
                    sum += chan(src[(size_t)(y + o.dy) * w + x + o.dx], c);
                }
                out |= (sum >> k) << (8 * c);
            }
            dst[(size_t)y * w + x] = out;
        }
}

void fx_gausian_kernel(uint32_t* dst, const uint32_t* src, int a) {
    const int w = render_width, h = render_height;
    if (a < 1 || 2 * a >= w || 2 * a >= h) return;
    for (int y0 = 0; y0 + a < h - a; y0++)
        for (int x0 = 0; x0 + a < w - a; x0++) {
            uint32_t out = 0;
            for (int c = 0; c < 3; c++) {
                uint32_t sum = 0;
                for (int v = 0; v < 2 * a; v++)
                    for (int u = 0; u < 2 * a; u++) sum += chan(src[(size_t)(y0 + v) * w + x0 + u], c);
                out |= (sum / (4u * a * a)) << (8 * c);
            }
            dst[(size_t)(y0 + a) * w + x0 + a] = out;
        }
}

}  // namespace fx_blur_scalar

// ---- the rows ----

void fx_blur_apply(ModuleCall* call) {
    if (!slot_ready(call)) return;
    // a stored size outside 1..6 (controllers, crossfades) takes the nearest type
    const int type = clamp_int(state_of(call)->blur_size, 1, 6), m = blur_margins[type];
    if (!blur_fits(m)) return;
    blur_type_run(type, call->frame, call->slot);
    fx_fill_border(*call->frame, m);
}

void fx_gausian_apply(ModuleCall* call) {
    if (!slot_ready(call)) return;
    // the window must fit inside the frame with a pixel to spare
    const int a = clamp_int(state_of(call)->gausian_size, 0, 32);
    if (a == 0 || 2 * a >= render_width || 2 * a >= render_height) return;
    fx_gausian_kernel(work_frames[call->slot], *call->frame, a);
    exchange(call);
    fx_fill_border(*call->frame, a);
}

void fx_luma_blur_apply(ModuleCall* call) {
    if (!slot_ready(call)) return;
    PosteffectState* s = state_of(call);
    const int L = posteffect_level(call, &s->luma_blur_size, s->luma_blur_size_gen, 0, 255);
    if (L == 0 || s->luma_blur_type > 3) return;
    if (s->luma_blur_type <= 1)
        fx_luma_blur_kernel_a(call->frame, call->slot, s->luma_blur_type, L);
    else
        fx_luma_blur_kernel_b(call->frame, call->slot, s->luma_blur_type - 2, L);
}

void fx_emboss_blur_apply(ModuleCall* call) {
    if (!slot_ready(call)) return;
    PosteffectState* s = state_of(call);
    const int L = posteffect_level(call, &s->emboss_blur_size, s->emboss_blur_size_gen, 0, 255);
    if (L == 0) return;
    fx_emboss_blur_kernel(work_frames[call->slot], *call->frame, L);
    exchange(call);
}

// ---- the rows' descriptors ----

namespace {

using S = PosteffectState;

int fx_blur_active(PosteffectState* s) { return s->blur ? 1 : 0; }
const PosteffectKey blur_keys[] = {
    KEY_SWITCH_LEVEL("blur", blur, blur_size, 1, 6),
    KEY_LEVEL("blur_size", blur_size, 1, 6),
    KEY_END,
};

int fx_gausian_active(PosteffectState* s) {
    return posteffect_predicate_rule(s->gausian, s->gausian_size_gen, s->gausian_size, 0);
}
const PosteffectKey gausian_keys[] = {
    KEY_SWITCH_LEVEL("gausian", gausian, gausian_size, 0, 32),
    KEY_LEVEL("gausian_size", gausian_size, 0, 32),
    KEY_GEN("gausian_size_gen", gausian_size_gen),
    KEY_END,
};

int fx_luma_blur_active(PosteffectState* s) {
    return posteffect_predicate_rule(s->luma_blur, s->luma_blur_size_gen, s->luma_blur_size, 0);
}
const PosteffectKey luma_blur_keys[] = {
    KEY_SWITCH_LEVEL("luma_blur", luma_blur, luma_blur_size, 0, 255, .words = luma_words, .type = PK_FIELD(luma_blur_type)),
    KEY_WORD("luma_blur_type", luma_blur_type, luma_words),
    KEY_LEVEL("luma_blur_size", luma_blur_size, 0, 255),
    KEY_GEN("luma_blur_size_gen", luma_blur_size_gen),
    KEY_END,
};

int fx_emboss_blur_active(PosteffectState* s) {
    return posteffect_predicate_rule(s->emboss_blur, s->emboss_blur_size_gen, s->emboss_blur_size, 0);
}
const PosteffectKey emboss_blur_keys[] = {
    KEY_SWITCH_LEVEL("emboss_blur", emboss_blur, emboss_blur_size, 0, 255),
    KEY_LEVEL("emboss_blur_size", emboss_blur_size, 0, 255),
    KEY_GEN("emboss_blur_size_gen", emboss_blur_size_gen),
    KEY_END,
};

void fx_emboss_blur_fade(const PosteffectFade& f) {
    fade_neutral(f, &S::emboss_blur_size, &S::emboss_blur, 0);
}

void fx_gausian_fade(const PosteffectFade& f) {
    fade_neutral(f, &S::gausian_size, &S::gausian, 4);
}

void fx_luma_blur_fade(const PosteffectFade& f) {
    fade_level_and_type(f, &S::luma_blur_size, &S::luma_blur, &S::luma_blur_type, 0);
}

void fx_blur_fade(const PosteffectFade& f) {
    fade_half(f, &S::blur_size);
    fade_half(f, &S::blur);
}

const PosteffectInputKey blur_input[] = {
    IN_SET(CHORD_RCTRL, '6', blur_size, 1),
    IN_SET(CHORD_RCTRL, '7', blur_size, 3),
    IN_SET(CHORD_RCTRL, '8', blur_size, 5),
    IN_TOGGLE(CHORD_RCTRL, 'B', blur),
    IN_SET(CHORD_RCTRL_SHIFT, '6', blur_size, 2),
    IN_SET(CHORD_RCTRL_SHIFT, '7', blur_size, 4),
    IN_SET(CHORD_RCTRL_SHIFT, '8', blur_size, 6),
    IN_END,
};

const PosteffectInputKey luma_blur_input[] = {
    IN_UP(CHORD_RCTRL_SHIFT, 'E', luma_blur_type, 3),
    IN_DOWN(CHORD_RCTRL_SHIFT, 'W', luma_blur_type),
    IN_TOGGLE(CHORD_RCTRL_SHIFT, 'Q', luma_blur),
    IN_END,
};

const PosteffectInputKey gausian_input[] = {
    IN_TOGGLE(CHORD_RCTRL_SHIFT, 'G', gausian),
    IN_END,
};

const PosteffectInputKey emboss_blur_input[] = {
    IN_TOGGLE(CHORD_RCTRL_SHIFT, 'V', emboss_blur),
    IN_END,
};

}  // namespace

const PosteffectEntry fx_blur_entry = {"BLUR", "blur", fx_blur_apply, fx_blur_active, blur_keys, 10, fx_blur_fade, blur_input};
const PosteffectEntry fx_gausian_entry = {"GAUSIAN", "gausian", fx_gausian_apply, fx_gausian_active, gausian_keys, 29, fx_gausian_fade, gausian_input};
const PosteffectEntry fx_luma_blur_entry = {"LUMA BLUR", "luma_blur", fx_luma_blur_apply, fx_luma_blur_active, luma_blur_keys, 25, fx_luma_blur_fade, luma_blur_input};
const PosteffectEntry fx_emboss_blur_entry = {"EMBOSS BLUR", "emboss_blur", fx_emboss_blur_apply, fx_emboss_blur_active, emboss_blur_keys, 26, fx_emboss_blur_fade, emboss_blur_input};
