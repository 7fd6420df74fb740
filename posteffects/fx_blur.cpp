// The blur, relief and edge rows: box and window blurs, brightness-driven blurs and pixelations,
// relief, contour lines, the vertical extrusion, the quad-tree pixelation, the anaglyph spread and
// the histogram row shift. Each row reads the call's frame and, where it says so, builds its
// result in work_frames[slot] and exchanges it in; nothing is allocated per frame.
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
#include "posteffects/fx_forms.h"
#include "posteffects/fx_geometry.h"
#include "posteffects/posteffects.h"

#if defined(__SSE2__)
#include <immintrin.h>

#include "posteffects/fx_bytes512.h"
#endif

#if defined(PIXEL_OPS_HAVE_AVX512)
namespace {

// Every lane; the masked forms keep GCC 12 from warning of undefined operands where they inline.
constexpr __mmask16 all16 = 0xFFFF;

// v << n in each 32-bit lane.
PIXEL_AVX512 inline __m512i shl32x16(__m512i v, unsigned n) { return _mm512_maskz_slli_epi32(all16, v, n); }

}  // namespace
#endif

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
inline __m128i load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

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

int slot_ready(ModuleCall* call) {
    return call && call->params && call->frame && *call->frame && call->slot < FRAME_SLOTS &&
           work_frames[call->slot];
}

void exchange(ModuleCall* call) { swap_ptr(call->frame, &work_frames[call->slot]); }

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
const CellDivide cell_divide;
inline int cell_start(int v, int e) { return (int)((uint64_t)v * cell_divide.inv[e] >> 24) * e; }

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

__attribute__((target("avx2"), always_inline)) inline __m256i grey8(__m256i p) {
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i b = _mm256_and_si256(p, byte), g = _mm256_and_si256(_mm256_srli_epi32(p, 8), byte);
    return _mm256_add_epi32(_mm256_add_epi32(b, g), _mm256_and_si256(_mm256_srli_epi32(p, 16), byte));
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

void row_shift_wrap(const uint8_t* src, uint8_t* dst, int d) {
    const int w = render_width;
    if (!src || !dst || w <= 0) return;
    // any amount, so the reads stay inside the row
    d %= w;
    if (d < 0) d += w;
    for (int x = 0; x < w - d; x++) dst[4 * x] = src[4 * (x + d)];
    for (int x = w - d; x < w; x++) dst[4 * x] = src[4 * (x + d - w)];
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

// ---- EMBOSS ----

namespace {

// Piecewise straight through the curve's fixed points.
struct Knot {
    int x, y;
};
template <size_t N>
constexpr std::array<uint8_t, 256> curve_through(const Knot (&k)[N], int before, int flat_below) {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; i++) {
        if (i < flat_below) {
            t[i] = (uint8_t)before;
            continue;
        }
        int v = k[N - 1].y;
        for (size_t j = 0; j + 1 < N; j++)
            if (i >= k[j].x && i < k[j + 1].x) {
                v = k[j].y + (k[j + 1].y - k[j].y) * (i - k[j].x) / (k[j + 1].x - k[j].x);
                break;
            }
        if (i < k[0].x) v = k[0].y;
        t[i] = (uint8_t)v;
    }
    return t;
}

constexpr Knot bright_knots[] = {{8, 0}, {20, 30}, {64, 85}, {128, 195}, {192, 247}, {249, 255}};
constexpr Knot dark_knots[] = {{8, 0}, {60, 0}, {128, 37}, {192, 136}, {255, 246}};
constexpr auto bright_curve = curve_through(bright_knots, 0, 0);
constexpr auto dark_curve = curve_through(dark_knots, 255, 8);

}  // namespace

void fx_emboss_build_relief(uint8_t* relief, const uint8_t* light, int level, int x, int y) {
    if (!relief) return;
    const int c = clamp_int(level, 0, 127);
    x = clamp_int(x, -32, 32);
    y = clamp_int(y, -32, 32);
    uint8_t t[256];
    for (int i = 0; i < 256; i++) {
        // trunc, as the integer division does
        int v = c >= 64 ? i + (c - 64) * (bright_curve[i] - i) / 63 : i + (63 - c) * (dark_curve[i] - i) / 63;
        t[i] = (uint8_t)clamp_int(v, 0, 255);
    }
    for (int r = 0; r < 256; r++) {
        uint8_t* row = relief + (size_t)(128 + y + r) * 512 + 128 + x;
        for (int k = 0; k < 256; k++) row[k] = t[light ? light[r * 256 + k] : 128];
    }
}

namespace {
constexpr int EMBOSS_NEAR = 5;  // its 11 x 11 entries fit one two-register byte permute
static_assert((2 * EMBOSS_NEAR + 1) * (2 * EMBOSS_NEAR + 1) <= 128);
}  // namespace

#if defined(PIXEL_OPS_HAVE_AVX512)
namespace {

// Sixteen pixels a step of the inner row from x, the three table reads of each pixel gathered (a
// 32-bit read at each entry, its low byte kept: the last entry is 261630, so the read stays inside
// the 512 x 512 table); returns where it stopped. A step whose every channel differs by at most
// EMBOSS_NEAR across and down (smooth pictures, most of a show's frames) reads the entries around
// the centre from registers instead: a gather costs about as much as its sixteen plain reads.
PIXEL_AVX512 int emboss_row_avx512(uint32_t* out, const uint8_t* m, const uint8_t* u, const uint8_t* d,
                                   const uint8_t* base, const uint8_t* near, int x, int end) {
    alignas(64) static constexpr uint8_t down_rows[64] = {0, 11, 22, 33, 44, 55, 66, 77, 88, 99, 110};
    const __m512i low = _mm512_set1_epi32(0xFF);
    const __m512i n0 = load16(near), n1 = load16(near + 64), rows = load16(down_rows);
    const __m512i reach = _mm512_set1_epi8(EMBOSS_NEAR);
    constexpr __mmask64 colour = 0x7777777777777777ull;
    for (; x + 16 <= end; x += 16) {
        const int i = 4 * x;
        const __m512i l = load16(m + i - 4), r = load16(m + i + 4), a = load16(u + i), b = load16(d + i);
        const __m512i across = _mm512_max_epu8(_mm512_subs_epu8(l, r), _mm512_subs_epu8(r, l));
        const __m512i down = _mm512_max_epu8(_mm512_subs_epu8(a, b), _mm512_subs_epu8(b, a));
        if (_mm512_mask_cmpgt_epu8_mask(colour, _mm512_max_epu8(across, down), reach) == 0) {
            const __m512i ex = _mm512_add_epi8(_mm512_sub_epi8(l, r), reach);
            const __m512i ey = _mm512_add_epi8(_mm512_sub_epi8(a, b), reach);
            const __m512i k = _mm512_add_epi8(ex, _mm512_maskz_permutexvar_epi8(~0ull, ey, rows));
            store16(out + x, _mm512_maskz_permutex2var_epi8(colour, n0, k, n1));
            continue;
        }
        __m512i px = _mm512_setzero_si512();
        for (int c = 0; c < 3; c++) {
            const __m512i lc = _mm512_and_si512(shr32x16(l, 8 * c), low), rc = _mm512_and_si512(shr32x16(r, 8 * c), low);
            const __m512i ac = _mm512_and_si512(shr32x16(a, 8 * c), low), bc = _mm512_and_si512(shr32x16(b, 8 * c), low);
            const __m512i idx = _mm512_add_epi32(_mm512_sub_epi32(lc, rc), shl32x16(_mm512_sub_epi32(ac, bc), 9));
            const __m512i v = _mm512_mask_i32gather_epi32(px, all16, idx, base, 1);
            px = _mm512_or_si512(px, shl32x16(_mm512_and_si512(v, low), 8 * c));
        }
        store16(out + x, px);
    }
    return x;
}

// A relief that is a small grid of values: its rows fall into runs of equal rows and its columns
// into runs of equal columns, the shade at (X, Y) the value of X's column run in Y's row run. A
// relief built without a light picture is one square of one value on zero (a few squares once the
// light has moved), so it reads from registers in place of 256 KB.
struct ReliefGrid {
    alignas(64) uint8_t col[512];  // X's column run
    alignas(64) uint8_t row[512];  // Y's row run times the column runs
    alignas(64) uint8_t value[128];
    int cols, rows;
    int col_start[128], row_start[128];  // the first X of each column run, the first Y of each row run
};

// Runs of equal neighbours over indices 0..510 (the ones the kernel reads); false when more than
// 128 cells.
bool relief_grid(const uint8_t* relief, ReliefGrid& g) {
    constexpr int n = 511;
    int rep[128], rows = 0;
    for (int y = 0; y < n; y++) {
        if (y == 0 || memcmp(relief + (size_t)y * 512, relief + (size_t)(y - 1) * 512, n) != 0) {
            if (rows == 128) return false;
            rep[rows++] = y;
        }
        g.row[y] = (uint8_t)(rows - 1);
    }
    const int max_cols = 128 / rows;
    int cols = 1;
    int* col_rep = g.col_start;
    col_rep[0] = 0;
    g.col[0] = 0;
    for (int x = 1; x < n; x++) {
        bool same = true;
        for (int r = 0; r < rows && same; r++) same = relief[(size_t)rep[r] * 512 + x] == relief[(size_t)rep[r] * 512 + x - 1];
        if (!same) {
            if (cols == max_cols) return false;
            col_rep[cols++] = x;
        }
        g.col[x] = (uint8_t)(cols - 1);
    }
    g.col[511] = g.col[510];
    g.row[511] = g.row[510];
    for (int y = 0; y < 512; y++) g.row[y] = (uint8_t)(g.row[y] * cols);
    memset(g.value, 0, sizeof g.value);
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) g.value[r * cols + c] = relief[(size_t)rep[r] * 512 + col_rep[c]];
    g.cols = cols;
    g.rows = rows;
    memcpy(g.row_start, rep, sizeof(int) * rows);
    return true;
}

// With few runs the run of an index is the count of run starts at or below it: 255 + p - q >= s
// is (p -sat q) >= s - 255 above 255, (q -sat p) <= 255 - s otherwise, one compare a start.
constexpr int GRID_FEW_STARTS = 8;
struct GridStarts {
    __m512i at[GRID_FEW_STARTS];
    bool above[GRID_FEW_STARTS];
    int n;
};

PIXEL_AVX512 inline GridStarts grid_starts(const int* start, int runs) {
    GridStarts s{};
    s.n = runs - 1;
    for (int k = 0; k < s.n; k++) {
        const int t = start[k + 1] - 255;
        s.above[k] = t > 0;
        s.at[k] = _mm512_set1_epi8((char)(t > 0 ? t : -t));
    }
    return s;
}

PIXEL_AVX512 inline __m512i grid_count(__m512i cell, const GridStarts& s, __m512i step, __m512i p, __m512i q) {
    const __m512i up = _mm512_subs_epu8(p, q), down = _mm512_subs_epu8(q, p);
    for (int k = 0; k < s.n; k++) {
        const __mmask64 in = s.above[k] ? _mm512_cmpge_epu8_mask(up, s.at[k]) : _mm512_cmple_epu8_mask(down, s.at[k]);
        cell = _mm512_mask_add_epi8(cell, in, cell, step);
    }
    return cell;
}

// Rows y0..y1-1 of a relief read from its grid: cell(left, right, above, below) gives sixteen
// pixels' grid cells, whose values are stored, sixteen pixels a step, the last step of a row moved
// back onto pixels already done; every channel byte at once (alpha cleared after).
template <class Cell>
PIXEL_AVX512 inline void emboss_walk_avx512(uint32_t* dst, const uint32_t* src, const ReliefGrid& g, int y0, int y1,
                                            Cell cell) {
    const int w = render_width;
    const __m512i v0 = load16(g.value), v1 = load16(g.value + 64);
    const __mmask64 colour = 0x7777777777777777ull;
    for (int y = y0; y < y1; y++) {
        const uint32_t* m = src + (size_t)y * w;
        uint32_t* out = dst + (size_t)y * w;
        out[0] = out[w - 1] = 0;
        for (int x = 1; x < w - 1;) {
            const __m512i c = cell(load16(m + x - 1), load16(m + x + 1), load16(m + x - w), load16(m + x + w));
            _mm512_storeu_si512(out + x, _mm512_maskz_permutex2var_epi8(colour, v0, c, v1));
            if (x + 16 == w - 1) break;
            x = x + 32 <= w - 1 ? x + 16 : w - 17;
        }
    }
}

PIXEL_AVX512 void emboss_few_avx512(uint32_t* dst, const uint32_t* src, const ReliefGrid& g, int y0, int y1) {
    const GridStarts cs = grid_starts(g.col_start, g.cols), rs = grid_starts(g.row_start, g.rows);
    const __m512i one = _mm512_set1_epi8(1), across = _mm512_set1_epi8((char)g.cols);
    emboss_walk_avx512(dst, src, g, y0, y1, [&](__m512i l, __m512i r, __m512i a, __m512i b) PIXEL_AVX512 {
        return grid_count(grid_count(_mm512_setzero_si512(), cs, one, l, r), rs, across, a, b);
    });
}

// g[255 + p - q] for 64 bytes: the low byte of the index is p + ~q and its ninth bit p > q.
PIXEL_AVX512 inline __m512i grid_run(const Table64x4& below, const Table64x4& above, __m512i p, __m512i q) {
    const __m512i low = _mm512_add_epi8(p, _mm512_xor_si512(q, _mm512_set1_epi8(-1)));
    return _mm512_mask_blend_epi8(_mm512_cmpgt_epu8_mask(p, q), table_bytes(below, low), table_bytes(above, low));
}

// At most one run start above 255 and one at or below it on each axis (one square on zero): the
// four compares in registers, a start that is not there adding 0.
struct GridOne {
    int at[4], step[4];  // column above, column below, row above, row below
};

bool grid_one(const ReliefGrid& g, GridOne& o) {
    o = {{0, 0, 0, 0}, {0, 0, 0, 0}};
    const int* starts[2] = {g.col_start, g.row_start};
    const int runs[2] = {g.cols, g.rows}, steps[2] = {1, g.cols};
    for (int a = 0; a < 2; a++)
        for (int k = 1; k < runs[a]; k++) {
            const int t = starts[a][k] - 255, slot = 2 * a + (t > 0 ? 0 : 1);
            if (o.step[slot]) return false;
            o.at[slot] = t > 0 ? t : -t;
            o.step[slot] = steps[a];
        }
    return true;
}

PIXEL_AVX512 void emboss_one_avx512(uint32_t* dst, const uint32_t* src, const ReliefGrid& g, const GridOne& o, int y0,
                                    int y1) {
    const __m512i cu = _mm512_set1_epi8((char)o.at[0]), cd = _mm512_set1_epi8((char)o.at[1]);
    const __m512i ru = _mm512_set1_epi8((char)o.at[2]), rd = _mm512_set1_epi8((char)o.at[3]);
    const __m512i scu = _mm512_set1_epi8((char)o.step[0]), scd = _mm512_set1_epi8((char)o.step[1]);
    const __m512i sru = _mm512_set1_epi8((char)o.step[2]), srd = _mm512_set1_epi8((char)o.step[3]);
    emboss_walk_avx512(dst, src, g, y0, y1, [&](__m512i l, __m512i r, __m512i a, __m512i b) PIXEL_AVX512 {
        __m512i cell = _mm512_maskz_mov_epi8(_mm512_cmpge_epu8_mask(_mm512_subs_epu8(l, r), cu), scu);
        cell = _mm512_mask_add_epi8(cell, _mm512_cmple_epu8_mask(_mm512_subs_epu8(r, l), cd), cell, scd);
        cell = _mm512_mask_add_epi8(cell, _mm512_cmpge_epu8_mask(_mm512_subs_epu8(a, b), ru), cell, sru);
        return _mm512_mask_add_epi8(cell, _mm512_cmple_epu8_mask(_mm512_subs_epu8(b, a), rd), cell, srd);
    });
}

PIXEL_AVX512 void emboss_grid_avx512(uint32_t* dst, const uint32_t* src, const ReliefGrid& g, int y0, int y1) {
    const Table64x4 c0 = table_load(g.col), c1 = table_load(g.col + 256);
    const Table64x4 r0 = table_load(g.row), r1 = table_load(g.row + 256);
    emboss_walk_avx512(dst, src, g, y0, y1, [&](__m512i l, __m512i r, __m512i a, __m512i b) PIXEL_AVX512 {
        return _mm512_add_epi8(grid_run(c0, c1, l, r), grid_run(r0, r1, a, b));
    });
}

}  // namespace
#endif

namespace {

// How a relief is read: from its grid of runs where it has one (AVX-512), else from the table.
struct EmbossPlan {
    const uint8_t* relief;
    alignas(64) uint8_t near[128];  // entry (dx + 5) + 11 (dy + 5) for dx and dy up to 5 either way
    int way;  // 0 the table, 1 few runs, 2 a grid, 3 one square
#if defined(PIXEL_OPS_HAVE_AVX512)
    ReliefGrid g;
    GridOne one;
#endif
};

void emboss_plan(EmbossPlan& p, const uint8_t* relief) {
    p.relief = relief;
    p.way = 0;
    memset(p.near, 0, sizeof p.near);
    for (int dy = -EMBOSS_NEAR; dy <= EMBOSS_NEAR; dy++)
        for (int dx = -EMBOSS_NEAR; dx <= EMBOSS_NEAR; dx++)
            p.near[(dx + EMBOSS_NEAR) + 11 * (dy + EMBOSS_NEAR)] = relief[(255 + dx) + 512 * (255 + dy)];
#if defined(PIXEL_OPS_HAVE_AVX512)
    if (fx_form >= FX_FORM_AVX512 && render_width >= 18 && relief_grid(relief, p.g))
        p.way = grid_one(p.g, p.one) ? 3 : p.g.cols + p.g.rows - 2 <= GRID_FEW_STARTS ? 1 : 2;
#endif
}

// Rows y0..y1-1 of the inner rows, their outermost columns cleared.
void emboss_rows(const EmbossPlan& p, uint32_t* dst, const uint32_t* src, int y0, int y1) {
    const int w = render_width;
#if defined(PIXEL_OPS_HAVE_AVX512)
    if (p.way == 1) return emboss_few_avx512(dst, src, p.g, y0, y1);
    if (p.way == 2) return emboss_grid_avx512(dst, src, p.g, y0, y1);
    if (p.way == 3) return emboss_one_avx512(dst, src, p.g, p.one, y0, y1);
#endif
    const uint8_t* base = p.relief + 255 + 512 * 255;
    for (int y = y0; y < y1; y++) {
        const uint8_t* m = reinterpret_cast<const uint8_t*>(src + (size_t)y * w);
        const uint8_t* u = m - 4 * (size_t)w;
        const uint8_t* d = m + 4 * (size_t)w;
        uint32_t* out = dst + (size_t)y * w;
        out[0] = out[w - 1] = 0;
        int x = 1;
#if defined(PIXEL_OPS_HAVE_AVX512)
        if (fx_form >= FX_FORM_AVX512) x = emboss_row_avx512(out, m, u, d, base, p.near, x, w - 1);
#endif
#if defined(__SSE2__)
        // four pixels a step: left - right and above - below in 16-bit lanes, paired and weighed
        // (1, 512) by one multiply-add into the table offsets; the table reads stay scalar
        const __m128i zero = _mm_setzero_si128(), weights = _mm_set1_epi32(512 << 16 | 1);
        alignas(16) int32_t idx[16];
        for (; x + 4 <= w - 1; x += 4) {
            const int i = 4 * x;
            const __m128i l = load(m + i - 4), r = load(m + i + 4), a = load(u + i), b = load(d + i);
            const __m128i hl = _mm_sub_epi16(_mm_unpacklo_epi8(l, zero), _mm_unpacklo_epi8(r, zero));
            const __m128i hh = _mm_sub_epi16(_mm_unpackhi_epi8(l, zero), _mm_unpackhi_epi8(r, zero));
            const __m128i vl = _mm_sub_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
            const __m128i vh = _mm_sub_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
            _mm_store_si128((__m128i*)idx, _mm_madd_epi16(_mm_unpacklo_epi16(hl, vl), weights));
            _mm_store_si128((__m128i*)(idx + 4), _mm_madd_epi16(_mm_unpackhi_epi16(hl, vl), weights));
            _mm_store_si128((__m128i*)(idx + 8), _mm_madd_epi16(_mm_unpacklo_epi16(hh, vh), weights));
            _mm_store_si128((__m128i*)(idx + 12), _mm_madd_epi16(_mm_unpackhi_epi16(hh, vh), weights));
            for (int k = 0; k < 4; k++)
                out[x + k] = (uint32_t)base[idx[4 * k]] | (uint32_t)base[idx[4 * k + 1]] << 8 |
                             (uint32_t)base[idx[4 * k + 2]] << 16;
        }
#endif
        for (; x < w - 1; x++) {
            const int i = 4 * x;
            uint32_t b = base[(m[i - 4] - m[i + 4]) + 512 * (u[i] - d[i])];
            uint32_t g = base[(m[i - 3] - m[i + 5]) + 512 * (u[i + 1] - d[i + 1])];
            uint32_t r = base[(m[i - 2] - m[i + 6]) + 512 * (u[i + 2] - d[i + 2])];
            out[x] = b | g << 8 | r << 16;
        }
    }
}

}  // namespace

// The shade of a channel: the relief at (255 + left - right, 255 + above - below).
void fx_emboss_kernel(uint32_t* dst, const uint32_t* src, const uint8_t* relief) {
    const int w = render_width, h = render_height;
    if (w < 3 || h < 3) {
        memset(dst, 0, frame_bytes());
        return;
    }
    // only the outermost rows and columns stay clear: every other pixel is written
    memset(dst, 0, (size_t)w * 4);
    memset(dst + (size_t)(h - 1) * w, 0, (size_t)w * 4);
    EmbossPlan p;
    emboss_plan(p, relief);
    emboss_rows(p, dst, src, 1, h - 1);
}

// ---- COUNTOUR ----

namespace {

// next[v]: the smallest threshold at or above v, or 1024 when none. A pixel whose neighbours are
// not all on one side of some threshold has min <= c < max for it, i.e. next[min] < max.
void countour_next_table(uint16_t* next, int count, int step, int limit) {
    int c = step;
    for (int v = 0; v < count; v++) {
        while (c < v) c += step;
        next[v] = (uint16_t)(c < limit ? c : 1024);
    }
}

// The run the kernels mark: from pixel (1, 1) on in memory order, W (H - 2) - 2 pixels.
inline size_t countour_run_start() { return (size_t)render_width + 1; }
inline long long countour_run_count() { return (long long)render_width * (render_height - 2) - 2; }

}  // namespace

// The grey sums of a row, with entry W the first of the next row (the run's right neighbour of
// the last column).
void grey_row(uint16_t* g, const uint32_t* row, int w) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i byte = _mm_set1_epi32(0xFF);
    auto sums = [&](__m128i v) {
        return _mm_add_epi32(_mm_add_epi32(_mm_and_si128(v, byte), _mm_and_si128(_mm_srli_epi32(v, 8), byte)),
                             _mm_and_si128(_mm_srli_epi32(v, 16), byte));
    };
    for (; x + 8 <= w; x += 8) store(g + x, _mm_packs_epi32(sums(load(row + x)), sums(load(row + x + 4))));
#endif
    for (; x < w; x++) g[x] = (uint16_t)grey(row[x]);
}

#if defined(__SSE2__)
// Whether a threshold k step lies in lo <= k step < hi, for every 16-bit lane: with q(v) =
// floor(v / step), exactly when q(hi - 1) > q(lo - 1) (saturating at 0: lo = 0 and 1 both need
// q(hi - 1) >= 1). q is a high multiply by ceil(2^(16 + shift) / step) and a shift: exact while
// the multiplier fits 16 bits and the largest v over 2^(16 + shift) stays under 1 / step.
inline __m128i threshold_between(__m128i lo, __m128i hi, __m128i mul, int shift) {
    const __m128i one = _mm_set1_epi16(1);
    const __m128i qa = _mm_srl_epi16(_mm_mulhi_epu16(_mm_subs_epu16(hi, one), mul), _mm_cvtsi32_si128(shift));
    const __m128i qb = _mm_srl_epi16(_mm_mulhi_epu16(_mm_subs_epu16(lo, one), mul), _mm_cvtsi32_si128(shift));
    return _mm_cmpgt_epi16(qa, qb);
}
#endif

#if defined(__SSE2__)
namespace {

// The SSE2 forms sixteen grey sums or eight pixels a step.
__attribute__((target("avx2"), always_inline)) inline __m256i threshold_between16(__m256i lo, __m256i hi,
                                                                                   __m256i mul, int shift) {
    const __m256i one = _mm256_set1_epi16(1);
    const __m128i sh = _mm_cvtsi32_si128(shift);
    const __m256i qa = _mm256_srl_epi16(_mm256_mulhi_epu16(_mm256_subs_epu16(hi, one), mul), sh);
    const __m256i qb = _mm256_srl_epi16(_mm256_mulhi_epu16(_mm256_subs_epu16(lo, one), mul), sh);
    return _mm256_cmpgt_epi16(qa, qb);
}

__attribute__((target("avx2"))) void grey_row_avx2(uint16_t* g, const uint32_t* row, int w) {
    int x = 0;
    for (; x + 16 <= w; x += 16) {
        const __m256i a = grey8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x)));
        const __m256i b = grey8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x + 8)));
        // the in-lane pack leaves the quarters in the order 0 2 1 3
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(g + x),
                            _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8));
    }
    for (; x < w; x++) g[x] = (uint16_t)grey(row[x]);
}

__attribute__((target("avx2"))) int countour_a_avx2(uint32_t* d, const uint32_t* s, const uint16_t* up,
                                                    const uint16_t* mid, const uint16_t* down, int x, int x1,
                                                    int step) {
    const __m256i mul = _mm256_set1_epi16((short)(((1 << 21) + 3 * step - 1) / (3 * step)));
    for (; x + 16 <= x1; x += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mid + x + 1));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(up + x));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(down + x));
        const __m256i lo = _mm256_min_epi16(_mm256_min_epi16(a, b), c);
        const __m256i hi = _mm256_max_epi16(_mm256_max_epi16(a, b), c);
        const __m256i mark = threshold_between16(lo, hi, mul, 5);
        const __m256i m0 = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(mark));
        const __m256i m1 = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(mark, 1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x),
                            _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x)), m0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x + 8),
                            _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x + 8)), m1));
    }
    return x;
}

__attribute__((target("avx2"))) size_t countour_b_avx2(uint32_t* dst, const uint32_t* src, size_t i, size_t end,
                                                       int w, int step) {
    const __m256i zero = _mm256_setzero_si256(), colour = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i mul = _mm256_set1_epi16((short)((65536 + step - 1) / step));
    auto at = [](const uint32_t* p) { return reinterpret_cast<const __m256i*>(p); };
    for (; i + 8 <= end; i += 8) {
        const __m256i l = _mm256_loadu_si256(at(src + i - 1)), r = _mm256_loadu_si256(at(src + i + 1));
        const __m256i u = _mm256_loadu_si256(at(src + i - w)), d = _mm256_loadu_si256(at(src + i + w));
        const __m256i lo = _mm256_min_epu8(_mm256_min_epu8(l, r), _mm256_min_epu8(u, d));
        const __m256i hi = _mm256_max_epu8(_mm256_max_epu8(l, r), _mm256_max_epu8(u, d));
        const __m256i m0 =
            threshold_between16(_mm256_unpacklo_epi8(lo, zero), _mm256_unpacklo_epi8(hi, zero), mul, 0);
        const __m256i m1 =
            threshold_between16(_mm256_unpackhi_epi8(lo, zero), _mm256_unpackhi_epi8(hi, zero), mul, 0);
        const __m256i v = _mm256_and_si256(_mm256_loadu_si256(at(src + i)), _mm256_packs_epi16(m0, m1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_and_si256(v, colour));
    }
    return i;
}

}  // namespace
#endif

#if defined(PIXEL_OPS_HAVE_AVX512)
namespace {

PIXEL_AVX512 void grey_row_avx512(uint16_t* g, const uint32_t* row, int w) {
    int x = 0;
    for (; x + 16 <= w; x += 16)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(g + x), _mm512_maskz_cvtepi32_epi16(all16, channel_sum16(load16(row + x))));
    for (; x < w; x++) g[x] = (uint16_t)grey(row[x]);
}

// countour_a_avx2 thirty-two grey sums a step.
PIXEL_AVX512 int countour_a_avx512(uint32_t* d, const uint32_t* s, const uint16_t* up, const uint16_t* mid,
                                   const uint16_t* down, int x, int x1, int step) {
    const __m512i mul = _mm512_set1_epi16((short)(((1 << 21) + 3 * step - 1) / (3 * step)));
    const __m512i one = _mm512_set1_epi16(1);
    for (; x + 32 <= x1; x += 32) {
        const __m512i a = _mm512_loadu_si512(mid + x + 1), b = _mm512_loadu_si512(up + x);
        const __m512i c = _mm512_loadu_si512(down + x);
        const __m512i lo = _mm512_min_epi16(_mm512_min_epi16(a, b), c);
        const __m512i hi = _mm512_max_epi16(_mm512_max_epi16(a, b), c);
        // threshold_between with the shift of 5
        const __m512i qa = _mm512_srli_epi16(_mm512_mulhi_epu16(_mm512_subs_epu16(hi, one), mul), 5);
        const __m512i qb = _mm512_srli_epi16(_mm512_mulhi_epu16(_mm512_subs_epu16(lo, one), mul), 5);
        const __mmask32 mark = _mm512_cmpgt_epi16_mask(qa, qb);
        store16(d + x, _mm512_maskz_mov_epi32((__mmask16)mark, load16(s + x)));
        store16(d + x + 16, _mm512_maskz_mov_epi32((__mmask16)(mark >> 16), load16(s + x + 16)));
    }
    return x;
}

}  // namespace
#endif

void fx_countour_kernel_a(uint32_t* dst, const uint32_t* src, int step) {
    const int w = render_width, h = render_height;
    const long long count = countour_run_count();
    if (step < 1 || count <= 0 || h < 3) {
        memset(dst, 0, frame_bytes());
        return;
    }
    uint16_t next[766];
    countour_next_table(next, 766, 3 * step, 768);
    static thread_local uint16_t rows[3][RENDER_WIDTH_MAX + 1];
    uint16_t *up = rows[0], *mid = rows[1], *down = rows[2];
#if defined(__SSE2__)
    const int avx2 = fx_form >= FX_FORM_AVX2;
    const int avx512 = fx_form >= FX_FORM_AVX512;
    auto greys = [avx2, avx512](uint16_t* g, const uint32_t* row, int n) {
#if defined(PIXEL_OPS_HAVE_AVX512)
        if (avx512) return grey_row_avx512(g, row, n);
#endif
        avx2 ? grey_row_avx2(g, row, n) : grey_row(g, row, n);
    };
#else
    auto greys = grey_row;
#endif
    greys(up, src, w);
    greys(mid, src + w, w);
    // the run leaves out the first row and the pixel (0, 1), and the last two pixels of row H - 2
    memset(dst, 0, ((size_t)w + 1) * 4);
    memset(dst + (size_t)(h - 1) * w - 1, 0, ((size_t)w + 1) * 4);
    for (int y = 1; y < h - 1; y++) {
        greys(down, src + (size_t)(y + 1) * w, w);
        mid[w] = down[0];
        const uint32_t* s = src + (size_t)y * w;
        uint32_t* d = dst + (size_t)y * w;
        const int x0 = y == 1 ? 1 : 0, x1 = y == h - 2 ? w - 1 : w;
        int x = x0;
#if defined(__SSE2__)
        // grey sums up to 764 less one, steps 3 x 11 and more: 2^21 / (3 step) fits 16 bits
        if (step >= 11 && step <= 255) {
#if defined(PIXEL_OPS_HAVE_AVX512)
            if (avx512) x = countour_a_avx512(d, s, up, mid, down, x, x1, step);
#endif
            if (avx2) x = countour_a_avx2(d, s, up, mid, down, x, x1, step);
            const __m128i mul = _mm_set1_epi16((short)(((1 << 21) + 3 * step - 1) / (3 * step)));
            for (; x + 8 <= x1; x += 8) {
                const __m128i a = _mm_loadu_si128((const __m128i*)(mid + x + 1));
                const __m128i b = _mm_loadu_si128((const __m128i*)(up + x));
                const __m128i c = _mm_loadu_si128((const __m128i*)(down + x));
                const __m128i lo = _mm_min_epi16(_mm_min_epi16(a, b), c), hi = _mm_max_epi16(_mm_max_epi16(a, b), c);
                const __m128i mark = threshold_between(lo, hi, mul, 5);
                store(d + x, _mm_and_si128(load(s + x), _mm_unpacklo_epi16(mark, mark)));
                store(d + x + 4, _mm_and_si128(load(s + x + 4), _mm_unpackhi_epi16(mark, mark)));
            }
        }
#endif
        for (; x < x1; x++) {
            const int a = mid[x + 1], b = up[x], c = down[x];
            int lo = a < b ? a : b, hi = a < b ? b : a;
            lo = c < lo ? c : lo;
            hi = c > hi ? c : hi;
            // without a branch: on a busy picture the choice is a coin toss
            d[x] = s[x] & (0u - (uint32_t)(next[lo] < hi));
        }
        uint16_t* t = up;
        up = mid;
        mid = down;
        down = t;
    }
}

#if defined(PIXEL_OPS_HAVE_AVX512)
namespace {

// Sixteen pixels a step: with q(v) = floor((v - 1) / step) held at 0 for v = 0 in a byte table,
// a channel is marked when q(hi) > q(lo), as threshold_between says.
PIXEL_AVX512 size_t countour_b_avx512(uint32_t* dst, const uint32_t* src, size_t i, size_t end, int w, int step) {
    alignas(64) uint8_t q[256];
    for (int v = 0; v < 256; v++) q[v] = (uint8_t)(v ? (v - 1) / step : 0);
    const Table64x4 t = table_load(q);
    constexpr __mmask64 colour = 0x7777777777777777ull;
    for (; i + 16 <= end; i += 16) {
        const __m512i l = load16(src + i - 1), r = load16(src + i + 1), u = load16(src + i - w), d = load16(src + i + w);
        const __m512i lo = _mm512_min_epu8(_mm512_min_epu8(l, r), _mm512_min_epu8(u, d));
        const __m512i hi = _mm512_max_epu8(_mm512_max_epu8(l, r), _mm512_max_epu8(u, d));
        const __mmask64 mark = _mm512_cmpgt_epu8_mask(table_bytes(t, hi), table_bytes(t, lo));
        store16(dst + i, _mm512_maskz_mov_epi8(mark & colour, load16(src + i)));
    }
    return i;
}

}  // namespace
#endif

void fx_countour_kernel_b(uint32_t* dst, const uint32_t* src, int step) {
    const int w = render_width;
    const long long count = countour_run_count();
    if (step < 1 || count <= 0 || render_height < 3) {
        memset(dst, 0, frame_bytes());
        return;
    }
    uint16_t next[256];
    countour_next_table(next, 256, step, 256);
    const size_t start = countour_run_start(), end = start + (size_t)count;
    // every pixel of the run is written below; only those before and after it are cleared
    memset(dst, 0, start * 4);
    memset(dst + end, 0, (frame_pixels() - end) * 4);
    size_t i = start;
#if defined(__SSE2__)
    // channel values up to 254 less one: ceil(2^16 / step) and no shift are exact for steps 2..255
    if (step >= 2 && step <= 255) {
#if defined(PIXEL_OPS_HAVE_AVX512)
        if (fx_form >= FX_FORM_AVX512) i = countour_b_avx512(dst, src, i, end, w, step);
#endif
        if (fx_form >= FX_FORM_AVX2) i = countour_b_avx2(dst, src, i, end, w, step);
        const __m128i zero = _mm_setzero_si128(), colour = _mm_set1_epi32(0x00FFFFFF);
        const __m128i mul = _mm_set1_epi16((short)((65536 + step - 1) / step));
        for (; i + 4 <= end; i += 4) {
            const __m128i l = load(src + i - 1), r = load(src + i + 1), u = load(src + i - w), d = load(src + i + w);
            const __m128i lo = _mm_min_epu8(_mm_min_epu8(l, r), _mm_min_epu8(u, d));
            const __m128i hi = _mm_max_epu8(_mm_max_epu8(l, r), _mm_max_epu8(u, d));
            const __m128i m0 = threshold_between(_mm_unpacklo_epi8(lo, zero), _mm_unpacklo_epi8(hi, zero), mul, 0);
            const __m128i m1 = threshold_between(_mm_unpackhi_epi8(lo, zero), _mm_unpackhi_epi8(hi, zero), mul, 0);
            store(dst + i, _mm_and_si128(_mm_and_si128(load(src + i), _mm_packs_epi16(m0, m1)), colour));
        }
    }
#endif
    for (; i < end; i++) {
        uint32_t l = src[i - 1], r = src[i + 1], u = src[i - w], d = src[i + w], out = 0;
        for (int c = 0; c < 3; c++) {
            int v0 = chan(l, c), v1 = chan(r, c), v2 = chan(u, c), v3 = chan(d, c);
            int lo = v0, hi = v0;
            lo = v1 < lo ? v1 : lo, hi = v1 > hi ? v1 : hi;
            lo = v2 < lo ? v2 : lo, hi = v2 > hi ? v2 : hi;
            lo = v3 < lo ? v3 : lo, hi = v3 > hi ? v3 : hi;
            out |= src[i] & (0xFFu << (8 * c)) & (0u - (uint32_t)(next[lo] < hi));
        }
        dst[i] = out;
    }
}

// ---- LUMA PIXEL ----

#if defined(__SSE2__)
namespace {

// A cell entry: e in the low 9 bits, ceil(2^20 / e) above. floor(v / e) = (v x ceil(2^20 / e)) >> 20
// for v below 4096 and e 1..256: with v = q e + s the excess v (e ceil(2^20 / e) - 2^20) / 2^20 is
// below 4096 x 255 / 2^20 < 1, so s plus it stays below e; the product stays below 2^32.
inline uint32_t luma_cell_entry(int e) { return (uint32_t)(((1 << 20) + e - 1) / e) << 9 | (uint32_t)e; }

// The source offset of (x, y)'s cell corner, e x (floor(y / e) w + floor(x / e)).
__attribute__((target("avx2"), always_inline)) inline __m256i luma_cell_offset(__m256i entry, __m256i xs, __m256i yv,
                                                                               __m256i wv) {
    const __m256i e = _mm256_and_si256(entry, _mm256_set1_epi32(511)), rec = _mm256_srli_epi32(entry, 9);
    const __m256i qy = _mm256_srli_epi32(_mm256_mullo_epi32(yv, rec), 20);
    const __m256i qx = _mm256_srli_epi32(_mm256_mullo_epi32(xs, rec), 20);
    return _mm256_mullo_epi32(_mm256_add_epi32(_mm256_mullo_epi32(qy, wv), qx), e);
}

// Eight pixels a step: the cell entry gathered by the grey sum (types 0, 1) or by each channel
// (types 2, 3), then the corner pixel gathered.
__attribute__((target("avx2"))) int luma_pixel_avx2(uint32_t* dst, const uint32_t* src, const uint32_t* cell,
                                                    int per_channel, int y, int x) {
    const int w = render_width;
    const uint32_t* row = src + (size_t)y * w;
    uint32_t* out = dst + (size_t)y * w;
    const int* base = reinterpret_cast<const int*>(src);
    const int* table = reinterpret_cast<const int*>(cell);
    const __m256i yv = _mm256_set1_epi32(y), wv = _mm256_set1_epi32(w), byte = _mm256_set1_epi32(0xFF);
    __m256i xs = _mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i eight = _mm256_set1_epi32(8);
    for (; x + 8 <= w; x += 8, xs = _mm256_add_epi32(xs, eight)) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
        const __m256i b = _mm256_and_si256(p, byte), g = _mm256_and_si256(_mm256_srli_epi32(p, 8), byte);
        const __m256i r = _mm256_and_si256(_mm256_srli_epi32(p, 16), byte);
        __m256i o;
        if (!per_channel) {
            const __m256i entry = gather8(table, _mm256_add_epi32(_mm256_add_epi32(b, g), r));
            o = gather8(base, luma_cell_offset(entry, xs, yv, wv));
        } else {
            const __m256i ob = gather8(base, luma_cell_offset(gather8(table, b), xs, yv, wv));
            const __m256i og = gather8(base, luma_cell_offset(gather8(table, g), xs, yv, wv));
            const __m256i orr = gather8(base, luma_cell_offset(gather8(table, r), xs, yv, wv));
            o = _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(ob, byte), _mm256_and_si256(og, _mm256_set1_epi32(0xFF00))),
                                _mm256_and_si256(orr, _mm256_set1_epi32(0xFF0000)));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), o);
    }
    return x;
}

#if defined(PIXEL_OPS_HAVE_AVX512)
PIXEL_AVX512 __attribute__((always_inline)) inline __m512i luma_cell_offset16(__m512i entry, __m512i xs, __m512i yv,
                                                                              __m512i wv) {
    const __m512i e = _mm512_and_si512(entry, _mm512_set1_epi32(511)), rec = shr32x16(entry, 9);
    const __m512i qy = shr32x16(_mm512_mullo_epi32(yv, rec), 20);
    const __m512i qx = shr32x16(_mm512_mullo_epi32(xs, rec), 20);
    return _mm512_mullo_epi32(_mm512_add_epi32(_mm512_mullo_epi32(qy, wv), qx), e);
}

// The gathers of a 32-bit lane each.
PIXEL_AVX512 __attribute__((always_inline)) inline __m512i gather16(const int* base, __m512i idx) {
    return _mm512_mask_i32gather_epi32(idx, all16, idx, base, 4);
}

// The grey types sixteen pixels a step without a table: e - 1 = floor(L n / 767) for n = S or
// 767 - S, and floor(x / e), floor(y / e), each as a single-float quotient of whole numbers. The
// quotient is rounded to within 2^-12 (below 4096) or 2^-16 (below 256) while it lies at least
// 1 / 256 or 1 / 767 from the next whole number, so its truncation is the exact floor.
PIXEL_AVX512 int luma_pixel_grey_avx512(uint32_t* dst, const uint32_t* src, int type, int L, int y) {
    const int w = render_width;
    const uint32_t* row = src + (size_t)y * w;
    uint32_t* out = dst + (size_t)y * w;
    const int* base = reinterpret_cast<const int*>(src);
    const __m512 yf = _mm512_set1_ps((float)y), d767 = _mm512_set1_ps(767.0f);
    const __m512i wv = _mm512_set1_epi32(w), Lv = _mm512_set1_epi32(L), one = _mm512_set1_epi32(1);
    const __m512i top = _mm512_set1_epi32(767);
    __m512i xs = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i sixteen = _mm512_set1_epi32(16);
    int x = 0;
    for (; x + 16 <= w; x += 16, xs = _mm512_add_epi32(xs, sixteen)) {
        const __m512i S = channel_sum16(load16(row + x));
        const __m512i n = _mm512_mullo_epi32(Lv, type ? S : _mm512_sub_epi32(top, S));
        const __m512i e = _mm512_add_epi32(_mm512_maskz_cvttps_epi32(all16, _mm512_div_ps(_mm512_maskz_cvtepi32_ps(all16, n), d767)), one);
        const __m512 ef = _mm512_maskz_cvtepi32_ps(all16, e);
        const __m512i qx = _mm512_maskz_cvttps_epi32(all16, _mm512_div_ps(_mm512_maskz_cvtepi32_ps(all16, xs), ef));
        const __m512i qy = _mm512_maskz_cvttps_epi32(all16, _mm512_div_ps(yf, ef));
        const __m512i at = _mm512_mullo_epi32(_mm512_add_epi32(_mm512_mullo_epi32(qy, wv), qx), e);
        store16(out + x, gather16(base, at));
    }
    return x;
}

// luma_pixel_avx2 of the per-channel types sixteen pixels a step from x; returns where it stopped.
PIXEL_AVX512 int luma_pixel_channels_avx512(uint32_t* dst, const uint32_t* src, const uint32_t* cell, int y) {
    const int w = render_width;
    const uint32_t* row = src + (size_t)y * w;
    uint32_t* out = dst + (size_t)y * w;
    const int* base = reinterpret_cast<const int*>(src);
    const int* table = reinterpret_cast<const int*>(cell);
    const __m512i yv = _mm512_set1_epi32(y), wv = _mm512_set1_epi32(w), byte = _mm512_set1_epi32(0xFF);
    __m512i xs = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i sixteen = _mm512_set1_epi32(16);
    int x = 0;
    for (; x + 16 <= w; x += 16, xs = _mm512_add_epi32(xs, sixteen)) {
        const __m512i p = load16(row + x);
        const __m512i b = _mm512_and_si512(p, byte), g = _mm512_and_si512(shr32x16(p, 8), byte);
        const __m512i r = _mm512_and_si512(shr32x16(p, 16), byte);
        const __m512i ob = gather16(base, luma_cell_offset16(gather16(table, b), xs, yv, wv));
        const __m512i og = gather16(base, luma_cell_offset16(gather16(table, g), xs, yv, wv));
        const __m512i orr = gather16(base, luma_cell_offset16(gather16(table, r), xs, yv, wv));
        // B from ob, G from og, R from orr, alpha 0
        const __m512i o = select16(_mm512_set1_epi32(0xFF00), og, ob);
        store16(out + x, _mm512_and_si512(select16(_mm512_set1_epi32(0xFF0000), orr, o), _mm512_set1_epi32(0xFFFFFF)));
    }
    return x;
}
#endif

}  // namespace
#endif

void fx_luma_pixel_kernel(uint32_t* dst, const uint32_t* src, int type, int level) {
    const int w = render_width, h = render_height, L = clamp_int(level, 0, 255);
#if defined(__SSE2__)
    if (fx_form >= FX_FORM_AVX2 && w < 4096 && h < 4096) {
        const int per_channel = type > 1;
        uint32_t cell[766];
        if (!per_channel)
            for (int s = 0; s <= 765; s++) cell[s] = luma_cell_entry(1 + L * (type ? s : 767 - s) / 767);
        else
            for (int v = 0; v < 256; v++) cell[v] = luma_cell_entry(1 + L * (type == 3 ? v : 255 - v) / 255);
        for (int y = 0; y < h; y++) {
            int x = 0;
#if defined(PIXEL_OPS_HAVE_AVX512)
            // by the grey sum the two eight-lane gathers measured faster than the sixteen-lane ones
            if (fx_form >= FX_FORM_AVX512) x = per_channel ? luma_pixel_channels_avx512(dst, src, cell, y) : luma_pixel_grey_avx512(dst, src, type, L, y);
#endif
            x = luma_pixel_avx2(dst, src, cell, per_channel, y, x);
            const uint32_t* row = src + (size_t)y * w;
            for (; x < w; x++) {
                const uint32_t p = row[x];
                uint32_t o = 0;
                if (!per_channel) {
                    const int e = (int)(cell[grey(p)] & 511);
                    o = src[(size_t)cell_start(y, e) * w + cell_start(x, e)];
                } else {
                    for (int c = 0; c < 3; c++) {
                        const int e = (int)(cell[chan(p, c)] & 511);
                        o |= src[(size_t)cell_start(y, e) * w + cell_start(x, e)] & (0xFFu << (8 * c));
                    }
                }
                dst[(size_t)y * w + x] = o;
            }
        }
        return;
    }
#endif
    if (type <= 1) {
        // per grey sum its cell size e (high half) and e's reciprocal (low half), one load
        uint64_t cell[766];
        for (int s = 0; s <= 765; s++) {
            const int e = 1 + L * (type ? s : 767 - s) / 767;
            cell[s] = (uint64_t)e << 32 | cell_divide.inv[e];
        }
        // the first row of each cell size's cell, once a row
        static thread_local const uint32_t* cell_row[257];
        const int emax = 1 + L;
        for (int y = 0; y < h; y++) {
            const uint32_t* row = src + (size_t)y * w;
            uint32_t* out = dst + (size_t)y * w;
            for (int e = 1; e <= emax; e++) cell_row[e] = src + (size_t)cell_start(y, e) * w;
            for (int x = 0; x < w; x++) {
                const uint64_t c = cell[grey(row[x])];
                const uint32_t e = (uint32_t)(c >> 32);
                // cell_start(x, e)
                out[x] = cell_row[e][(uint32_t)((uint64_t)x * (uint32_t)c >> 24) * e];
            }
        }
        return;
    }
    uint64_t cell[256];
    for (int v = 0; v < 256; v++) {
        const int e = 1 + L * (type == 3 ? v : 255 - v) / 255;
        cell[v] = (uint64_t)e << 32 | cell_divide.inv[e];
    }
    // cell_start(x, e) from a packed entry
    auto start = [](int x, uint64_t c) { return (uint32_t)((uint64_t)x * (uint32_t)c >> 24) * (uint32_t)(c >> 32); };
    static thread_local const uint32_t* cell_row[257];
    const int emax = 1 + L;
    for (int y = 0; y < h; y++) {
        const uint32_t* row = src + (size_t)y * w;
        uint32_t* out = dst + (size_t)y * w;
        for (int e = 1; e <= emax; e++) cell_row[e] = src + (size_t)cell_start(y, e) * w;
        for (int x = 0; x < w; x++) {
            const uint32_t p = row[x];
            const uint64_t cb = cell[p & 0xFF], cg = cell[(p >> 8) & 0xFF], cr = cell[(p >> 16) & 0xFF];
            out[x] = (cell_row[cb >> 32][start(x, cb)] & 0xFFu) | (cell_row[cg >> 32][start(x, cg)] & 0xFF00u) |
                     (cell_row[cr >> 32][start(x, cr)] & 0xFF0000u);
        }
    }
}

// ---- PIX. INTERPOL ----

namespace {

// Sum, minimum and maximum of B, G and R over a tile.
#if defined(PIXEL_OPS_HAVE_AVX512)
// The stats of the whole tile, sixteen pixels a step and the rest of each row under a mask: bytes
// for the extremes, 16-bit lanes for the sums carried out to 32 bits every 128 steps (each adds at
// most 510 to a lane); the lanes are folded in registers at the end.
PIXEL_AVX512 void tile_stats_avx512(const uint32_t* tile, int wt, int ht, uint32_t* sum, int* lo, int* hi) {
    const int w = render_width;
    const __m512i zero = _mm512_setzero_si512(), ones = _mm512_set1_epi8((char)0xFF);
    const __mmask16 tail = (__mmask16)((1u << (wt & 15)) - 1);
    __m512i mn = ones, mx = zero, total = zero, acc = zero;
    int steps = 0;
    auto add = [&](__m512i v) PIXEL_AVX512 {
        mn = _mm512_min_epu8(mn, v);
        mx = _mm512_max_epu8(mx, v);
        acc = _mm512_add_epi16(acc, _mm512_add_epi16(lo16x16(v), hi16x16(v)));
        if (++steps == 128) {
            total = _mm512_add_epi32(total, _mm512_add_epi32(_mm512_unpacklo_epi16(acc, zero), _mm512_unpackhi_epi16(acc, zero)));
            acc = zero;
            steps = 0;
        }
    };
    for (int y = 0; y < ht; y++) {
        const uint32_t* row = tile + (size_t)y * w;
        int x = 0;
        for (; x + 16 <= wt; x += 16) add(load16(row + x));
        if (tail) {
            // the lanes past the tile read as 0 for the sum and the largest, 255 for the smallest
            const __m512i v = _mm512_maskz_loadu_epi32(tail, row + x);
            mn = _mm512_min_epu8(mn, _mm512_mask_mov_epi32(ones, tail, v));
            mx = _mm512_max_epu8(mx, v);
            acc = _mm512_add_epi16(acc, _mm512_add_epi16(lo16x16(v), hi16x16(v)));
            if (++steps == 128) {
                total = _mm512_add_epi32(total, _mm512_add_epi32(_mm512_unpacklo_epi16(acc, zero), _mm512_unpackhi_epi16(acc, zero)));
                acc = zero;
                steps = 0;
            }
        }
    }
    total = _mm512_add_epi32(total, _mm512_add_epi32(_mm512_unpacklo_epi16(acc, zero), _mm512_unpackhi_epi16(acc, zero)));
    // fold sixteen pixels to one: halves, quarters, then pixels within a quarter; a tile of 8
    // pixels or fewer has nothing in its upper half (its lanes read as 0, 255 for the smallest),
    // of 4 or fewer nothing past its first quarter
    __m512i m0 = mn, m1 = mx, t = total;
    if (wt > 8) {
        m0 = _mm512_min_epu8(m0, _mm512_maskz_shuffle_i64x2(0xFF, m0, m0, 0x4E));
        m1 = _mm512_max_epu8(m1, _mm512_maskz_shuffle_i64x2(0xFF, m1, m1, 0x4E));
        t = _mm512_add_epi32(t, _mm512_maskz_shuffle_i64x2(0xFF, t, t, 0x4E));
    }
    if (wt > 4) {
        m0 = _mm512_min_epu8(m0, _mm512_maskz_shuffle_i64x2(0xFF, m0, m0, 0xB1));
        m1 = _mm512_max_epu8(m1, _mm512_maskz_shuffle_i64x2(0xFF, m1, m1, 0xB1));
        t = _mm512_add_epi32(t, _mm512_maskz_shuffle_i64x2(0xFF, t, t, 0xB1));
    }
    m0 = _mm512_min_epu8(m0, _mm512_maskz_shuffle_epi32(all16, m0, _MM_PERM_BADC));
    m1 = _mm512_max_epu8(m1, _mm512_maskz_shuffle_epi32(all16, m1, _MM_PERM_BADC));
    m0 = _mm512_min_epu8(m0, _mm512_maskz_shuffle_epi32(all16, m0, _MM_PERM_CDAB));
    m1 = _mm512_max_epu8(m1, _mm512_maskz_shuffle_epi32(all16, m1, _MM_PERM_CDAB));
    const uint32_t l = (uint32_t)_mm_cvtsi128_si32(_mm512_maskz_extracti32x4_epi32(0xF, m0, 0));
    const uint32_t h = (uint32_t)_mm_cvtsi128_si32(_mm512_maskz_extracti32x4_epi32(0xF, m1, 0));
    alignas(16) uint32_t s4[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(s4), _mm512_maskz_extracti32x4_epi32(0xF, t, 0));
    for (int c = 0; c < 3; c++) {
        // the 32-bit lanes c of each quarter hold channel c
        sum[c] += s4[c];
        const int vl = (int)(l >> (8 * c) & 0xFF), vh = (int)(h >> (8 * c) & 0xFF);
        lo[c] = vl < lo[c] ? vl : lo[c];
        hi[c] = vh > hi[c] ? vh : hi[c];
    }
}
#endif

void tile_stats(const uint32_t* tile, int wt, int ht, uint32_t* sum, int* lo, int* hi) {
    const int w = render_width;
    int x0 = 0;
#if defined(PIXEL_OPS_HAVE_AVX512)
    if (fx_form >= FX_FORM_AVX512 && wt >= 4) return tile_stats_avx512(tile, wt, ht, sum, lo, hi);
#endif
#if defined(__SSE2__)
    // four pixels a step: bytes for the extremes, 16-bit lanes for the sums, carried out to 32
    // bits every 512 pixels
    if (wt - x0 >= 4) {
        const __m128i zero = _mm_setzero_si128();
        __m128i mn = _mm_set1_epi8((char)0xFF), mx = zero, total = zero;
        const int n4 = x0 + ((wt - x0) & ~3);
        for (int y = 0; y < ht; y++) {
            const uint32_t* row = tile + (size_t)y * w;
            for (int x = x0; x < n4;) {
                __m128i acc = zero;
                // 128 steps add at most 128 x 510 to a lane
                for (const int end = x + 512 < n4 ? x + 512 : n4; x < end; x += 4) {
                    const __m128i v = load(row + x);
                    mn = _mm_min_epu8(mn, v);
                    mx = _mm_max_epu8(mx, v);
                    acc = _mm_add_epi16(acc, _mm_add_epi16(_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero)));
                }
                // lanes 0..3 and 4..7 hold the same channels of two pixels
                total = _mm_add_epi32(total, _mm_add_epi32(_mm_unpacklo_epi16(acc, zero), _mm_unpackhi_epi16(acc, zero)));
            }
        }
        alignas(16) uint8_t m0[16], m1[16];
        alignas(16) uint32_t t[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(m0), mn);
        _mm_store_si128(reinterpret_cast<__m128i*>(m1), mx);
        _mm_store_si128(reinterpret_cast<__m128i*>(t), total);
        for (int c = 0; c < 3; c++) {
            sum[c] += t[c];
            for (int k = 0; k < 4; k++) {
                lo[c] = m0[4 * k + c] < lo[c] ? m0[4 * k + c] : lo[c];
                hi[c] = m1[4 * k + c] > hi[c] ? m1[4 * k + c] : hi[c];
            }
        }
        x0 = n4;
    }
#endif
    for (int y = 0; y < ht; y++) {
        const uint32_t* row = tile + (size_t)y * w;
        for (int x = x0; x < wt; x++) {
            uint32_t p = row[x];
            for (int c = 0; c < 3; c++) {
                int v = chan(p, c);
                sum[c] += v;
                lo[c] = v < lo[c] ? v : lo[c];
                hi[c] = v > hi[c] ? v : hi[c];
            }
        }
    }
}

#if defined(PIXEL_OPS_HAVE_AVX512)
// A row of a filled tile: (p & keep) | v, with ends in place of v for its first and last pixel,
// sixteen pixels a step and the rest under a mask (nothing past the tile is read or written). The
// ends go in with the rest: a scalar store over the masked one would wait for it.
PIXEL_AVX512 void fill_row_avx512(uint32_t* row, int wt, uint32_t keep, uint32_t v, uint32_t ends) {
    const __m512i k = _mm512_set1_epi32((int)keep), m = _mm512_set1_epi32((int)v), e = _mm512_set1_epi32((int)ends);
    int x = 0;
    if (wt > 16) {
        // the first step with the end at lane 0, whole steps between, the last step below
        store16(row, _mm512_ternarylogic_epi32(load16(row), k, _mm512_mask_mov_epi32(m, 1, e), 0xEA));
        for (x = 16; x + 16 < wt; x += 16) store16(row + x, _mm512_ternarylogic_epi32(load16(row + x), k, m, 0xEA));
    }
    const int n = wt - x;
    const __mmask16 part = (__mmask16)((1u << n) - 1);
    // the lane of pixel wt - 1, and lane 0 when this step is the first
    const __mmask16 end_lanes = (__mmask16)((x == 0 ? 1u : 0u) | 1u << (n - 1));
    const __m512i fill = _mm512_mask_mov_epi32(m, end_lanes, e);
    _mm512_mask_storeu_epi32(row + x, part, _mm512_ternarylogic_epi32(_mm512_maskz_loadu_epi32(part, row + x), k, fill, 0xEA));
}

// A filled tile's rows in one call (the smallest tiles are most of the calls): the mean, and
// from four rows on the outline.
PIXEL_AVX512 void fill_tile_avx512(uint32_t* tile, int wt, int ht, uint32_t keep, uint32_t mean, uint32_t edge) {
    const int w = render_width;
    if (ht < 4) {
        for (int y = 0; y < ht; y++) fill_row_avx512(tile + (size_t)y * w, wt, keep, mean, mean);
        return;
    }
    for (int y = 0; y < ht; y++) {
        const uint32_t v = y == 0 || y == ht - 1 ? edge : mean;
        fill_row_avx512(tile + (size_t)y * w, wt, keep, v, edge);
    }
}
#endif

// One tile for the channels in mask (bit c for channel c), all at once: the channels share the
// tile's walk while their splits agree.
// The stats of the upper levels of a top tile's quad tree, taken in one pass over the frame: the
// nodes of level k at offset (4^k - 1) / 3, child c of node n at 4n + c. A channel's bytes in a
// tile change only once its stats are taken (a tile fills only channels its children leave
// alone), so stats of the picture as it came stay the tile's own.
struct TileNode {
    uint32_t sum[3];
    int lo[3], hi[3];
};
constexpr int TILE_CACHE_DEPTH = 3;
constexpr int TILE_CACHE_NODES = 1 + 4 + 16 + 64;
inline int tile_node(int k, int n) { return ((1 << 2 * k) - 1) / 3 + n; }

// Node n of level k and the levels below it down to depth: the deepest (or a tile too small to
// split into four) from the pixels, each other from its four children and the strips they leave
// (the last column of an odd width, the last row of an odd height).
void tile_cache_build(TileNode* cache, int depth, int k, int n, const uint32_t* tile, int wt, int ht) {
    const int w = render_width;
    TileNode& t = cache[tile_node(k, n)];
    t = {{0, 0, 0}, {255, 255, 255}, {0, 0, 0}};
    const int hw = wt / 2, hh = ht / 2;
    if (k == depth || hw < 1 || hh < 1) {
        tile_stats(tile, wt, ht, t.sum, t.lo, t.hi);
        return;
    }
    const uint32_t* child[4] = {tile, tile + hw, tile + (size_t)hh * w, tile + (size_t)hh * w + hw};
    for (int c = 0; c < 4; c++) {
        tile_cache_build(cache, depth, k + 1, 4 * n + c, child[c], hw, hh);
        const TileNode& d = cache[tile_node(k + 1, 4 * n + c)];
        for (int ch = 0; ch < 3; ch++) {
            t.sum[ch] += d.sum[ch];
            t.lo[ch] = d.lo[ch] < t.lo[ch] ? d.lo[ch] : t.lo[ch];
            t.hi[ch] = d.hi[ch] > t.hi[ch] ? d.hi[ch] : t.hi[ch];
        }
    }
    if (wt > 2 * hw) tile_stats(tile + 2 * hw, wt - 2 * hw, ht, t.sum, t.lo, t.hi);
    if (ht > 2 * hh) tile_stats(tile + (size_t)2 * hh * w, 2 * hw, ht - 2 * hh, t.sum, t.lo, t.hi);
}

// A tile two pixels wide never splits: each channel of mask whose range is 64 or less takes the
// mean, or twice it held at 255 from four rows on, where every pixel is on the outline.
void pixelate_interpol_pair(uint32_t* tile, int ht, int mask) {
    const int w = render_width;
    uint32_t keep = 0xFFFFFFFFu, v = 0;
    for (int c = 0; c < 3; c++) {
        if (!(mask >> c & 1)) continue;
        uint32_t sum = 0;
        int lo = 255, hi = 0;
        for (int y = 0; y < ht; y++)
            for (int x = 0; x < 2; x++) {
                const int p = chan(tile[(size_t)y * w + x], c);
                sum += p;
                lo = p < lo ? p : lo;
                hi = p > hi ? p : hi;
            }
        if (hi - lo > 64) continue;
        const uint32_t m = sum / (2u * ht);
        keep &= ~(0xFFu << (8 * c));
        v |= (ht >= 4 ? (m * 2 > 255 ? 255 : m * 2) : m) << (8 * c);
    }
    if (keep == 0xFFFFFFFFu) return;
    for (int y = 0; y < ht; y++) {
        uint32_t* row = tile + (size_t)y * w;
        row[0] = (row[0] & keep) | v;
        row[1] = (row[1] & keep) | v;
    }
}

void pixelate_interpol_split(uint32_t* tile, int wt, int ht, int level, int mask, const TileNode* cache = nullptr,
                             int depth = -1, int k = 0, int node = 0) {
    const int w = render_width;
    if (wt < 1 || ht < 1 || !mask) return;
    if (wt == 2) return pixelate_interpol_pair(tile, ht, mask);
    uint32_t sum[3] = {0, 0, 0};
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    if (cache && k <= depth) {
        const TileNode& t = cache[tile_node(k, node)];
        for (int c = 0; c < 3; c++) sum[c] = t.sum[c], lo[c] = t.lo[c], hi[c] = t.hi[c];
    } else {
        tile_stats(tile, wt, ht, sum, lo, hi);
    }
    const uint32_t n = (uint32_t)wt * ht;
    int split = 0, fill = 0;
    for (int c = 0; c < 3; c++) {
        if (!(mask >> c & 1)) continue;
        int range = hi[c] - lo[c];
        if (level < range && wt > 2)
            split |= 1 << c;
        else if (!(wt == 2 && range > 64))
            fill |= 1 << c;
    }
    if (split) {
        const int hw = wt / 2, hh = ht / 2;
        pixelate_interpol_split(tile, hw, hh, level, split, cache, depth, k + 1, 4 * node);
        pixelate_interpol_split(tile + hw, hw, hh, level, split, cache, depth, k + 1, 4 * node + 1);
        pixelate_interpol_split(tile + (size_t)hh * w, hw, hh, level, split, cache, depth, k + 1, 4 * node + 2);
        pixelate_interpol_split(tile + (size_t)hh * w + hw, hw, hh, level, split, cache, depth, k + 1, 4 * node + 3);
    }
    if (!fill) return;
    uint32_t keep = 0xFFFFFFFFu, mean = 0, edge = 0;
    for (int c = 0; c < 3; c++) {
        if (!(fill >> c & 1)) continue;
        uint32_t m = sum[c] / n;
        keep &= ~(0xFFu << (8 * c));
        mean |= m << (8 * c);
        edge |= (m * 2 > 255 ? 255 : m * 2) << (8 * c);
    }
#if defined(PIXEL_OPS_HAVE_AVX512)
    if (fx_form >= FX_FORM_AVX512) return fill_tile_avx512(tile, wt, ht, keep, mean, edge);
#endif
    for (int y = 0; y < ht; y++) {
        uint32_t* row = tile + (size_t)y * w;
        const uint32_t v = ht >= 4 && (y == 0 || y == ht - 1) ? edge : mean;
        int x = 0;
#if defined(__SSE2__)
        const __m128i k4 = _mm_set1_epi32((int)keep), v4 = _mm_set1_epi32((int)v);
        for (; x + 4 <= wt; x += 4) store(row + x, _mm_or_si128(_mm_and_si128(load(row + x), k4), v4));
#endif
        for (; x < wt; x++) row[x] = (row[x] & keep) | v;
        if (ht >= 4) {
            row[0] = (row[0] & keep) | edge;
            row[wt - 1] = (row[wt - 1] & keep) | edge;
        }
    }
}

}  // namespace

void fx_pixelate_interpol_kernel(uint32_t* frame, int level) {
    const int w = render_width, wt = render_width / 4, ht = render_height / 4;
    if (wt < 1 || ht < 1) return;
#if defined(PIXEL_OPS_HAVE_AVX512)
    // the upper levels' stats in one pass while their tiles stay 32 pixels wide or more
    int depth = 0;
    while (depth < TILE_CACHE_DEPTH && (wt >> (depth + 1)) >= 32) depth++;
#endif
    // the sixteen tiles hold apart pixels: one band each
    band_rows(16, [&](int t0, int t1) {
        for (int t = t0; t < t1; t++) {
            uint32_t* tile = frame + (size_t)(t / 4) * ht * w + (t % 4) * wt;
#if defined(PIXEL_OPS_HAVE_AVX512)
            if (fx_form >= FX_FORM_AVX512) {
                TileNode cache[TILE_CACHE_NODES];
                tile_cache_build(cache, depth, 0, 0, tile, wt, ht);
                pixelate_interpol_split(tile, wt, ht, level, 7, cache, depth);
                continue;
            }
#endif
            pixelate_interpol_split(tile, wt, ht, level, 7);
        }
    }, 16);
}

// ---- ANAGLYPH ----

// Later pixels overwrite earlier ones, so output i shows in R the nearest pixel x < i whose spread
// reaches past i, and in B the nearest x >= i whose spread starts at or before i: two sweeps with
// a stack of the pixels not yet outreached.
namespace {

#if defined(__SSE2__)
// R as a search, eight outputs at a time: the nearest x < i with x + r > i, up to the row's longest
// spread. reach and value hold ANAGLYPH_PAD zeros either side of the row, so a search past its ends
// finds nothing. blue holds each column's B already.
constexpr int ANAGLYPH_PAD = 328;

__attribute__((target("avx2"))) void anaglyph_row_avx2(uint32_t* out, const int32_t* reach, const int32_t* value,
                                                       const int32_t* blue, int w, int dmax) {
    const __m256i zero = _mm256_setzero_si256(), all = _mm256_set1_epi32(-1);
    // R for i in 1..W-2 (column 0 finds only the pad), B for i in 0..W-2; the last column stays 0
    int i = 0;
    for (; i + 8 <= w - 1; i += 8) {
        __m256i red = zero, found = zero;
        for (int d = 1; d <= dmax; d++) {
            const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(reach + i - d));
            const __m256i hit = _mm256_andnot_si256(found, _mm256_cmpgt_epi32(r, _mm256_set1_epi32(d)));
            red = _mm256_blendv_epi8(red, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(value + i - d)), hit);
            found = _mm256_or_si256(found, hit);
            if (_mm256_testc_si256(found, all)) break;
        }
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blue + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_or_si256(b, _mm256_slli_epi32(red, 16)));
    }
    for (; i < w; i++) {
        uint32_t red = 0;
        if (i <= w - 2)
            for (int d = 1; d <= dmax; d++)
                if (reach[i - d] > d) {
                    red = (uint32_t)value[i - d];
                    break;
                }
        out[i] = (i <= w - 2 ? (uint32_t)blue[i] : 0) | red << 16;
    }
}

// Each pixel's value floor(S / 3) (as (S x 43691) >> 17, exact for S up to 765) and its spread
// from the table; returns the row's longest spread.
__attribute__((target("avx2"))) int anaglyph_values_avx2(const uint32_t* row, int32_t* v, int32_t* r,
                                                         const int32_t* spread, int w) {
    __m256i most = _mm256_setzero_si256();
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        const __m256i s = grey8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x)));
        const __m256i value = _mm256_srli_epi32(_mm256_mullo_epi32(s, _mm256_set1_epi32(43691)), 17);
        const __m256i reach = gather8(spread, value);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + x), value);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(r + x), reach);
        most = _mm256_max_epi32(most, reach);
    }
    alignas(32) int32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), most);
    int dmax = 0;
    for (int k = 0; k < 8; k++) dmax = lanes[k] > dmax ? lanes[k] : dmax;
    for (; x < w; x++) {
        v[x] = grey(row[x]) / 3;
        r[x] = spread[v[x]];
        dmax = r[x] > dmax ? r[x] : dmax;
    }
    return dmax;
}

void anaglyph_avx2(uint32_t* dst, const uint32_t* src, int a) {
    const int w = render_width, h = render_height;
    static thread_local int32_t reach[RENDER_WIDTH_MAX + 2 * ANAGLYPH_PAD], value[RENDER_WIDTH_MAX + 2 * ANAGLYPH_PAD];
    static thread_local int32_t last[RENDER_WIDTH_MAX + 1], blue[RENDER_WIDTH_MAX];
    int32_t* r = reach + ANAGLYPH_PAD;
    int32_t* v = value + ANAGLYPH_PAD;
    int32_t* at = last;
    int32_t* b = blue;
    memset(reach, 0, sizeof(int32_t) * ANAGLYPH_PAD);
    memset(value, 0, sizeof(int32_t) * ANAGLYPH_PAD);
    memset(r + w, 0, sizeof(int32_t) * ANAGLYPH_PAD);
    memset(v + w, 0, sizeof(int32_t) * ANAGLYPH_PAD);
    int32_t spread[256];
    for (int k = 0; k < 256; k++) spread[k] = a * k / 255;
    for (int y = 0; y < h; y++) {
        const uint32_t* row = src + (size_t)y * w;
        const int dmax = anaglyph_values_avx2(row, v, r, spread, w);
        for (int x = 0; x < w; x++) at[x] = -1;
        for (int x = 0; x < w; x++) {
            // B at i is the largest x >= i whose spread (r >= 1) starts at or before i: the last x
            // to start at each column, then a running maximum; entry W takes the spreads of 0
            const int start = x - r[x] > 0 ? x - r[x] : 0;
            at[r[x] >= 1 ? start : w] = x;
        }
        // v[-1] is the pad's 0: no spread reaching i reads it, without a branch on busy rows
        int m = -1;
        for (int i = 0; i + 1 < w; i++) {
            m = at[i] > m ? at[i] : m;
            const int x = m >= i ? m : -1;
            b[i] = v[x];
        }
        anaglyph_row_avx2(dst + (size_t)y * w, r, v, b, w, dmax);
    }
}
#endif

}  // namespace

void fx_anaglyph_kernel(uint32_t* dst, const uint32_t* src, int level) {
    const int w = render_width, h = render_height, a = clamp_int(level, 0, 320);
#if defined(__SSE2__)
    if (fx_form >= FX_FORM_AVX2) {
        anaglyph_avx2(dst, src, a);
        return;
    }
#endif
    static thread_local int32_t reach[RENDER_WIDTH_MAX], stack[RENDER_WIDTH_MAX];
    static thread_local uint8_t value[RENDER_WIDTH_MAX];
    memset(dst, 0, frame_bytes());
    for (int y = 0; y < h; y++) {
        const uint32_t* row = src + (size_t)y * w;
        uint8_t* out = reinterpret_cast<uint8_t*>(dst + (size_t)y * w);
        for (int x = 0; x < w; x++) {
            value[x] = (uint8_t)(grey(row[x]) / 3);
            reach[x] = a * value[x] / 255;
        }
        // R: x < i < min(x + r, W - 1); on the stack x rises and x + r falls
        int top = 0;
        for (int i = 1; i < w - 1; i++) {
            const int x = i - 1, end = x + reach[x];
            while (top && stack[top - 1] + reach[stack[top - 1]] <= end) top--;
            stack[top++] = x;
            while (top && stack[top - 1] + reach[stack[top - 1]] <= i) top--;
            if (top) out[4 * i + 2] = value[stack[top - 1]];
        }
        // B: max(x - r, 0) <= i <= x, i < min(x + r, W - 1), r >= 1; the front is the largest x
        int head = 0, tail = 0;
        for (int i = w - 2; i >= 0; i--) {
            // the last pixel spreads left too, though nothing is written at its own column
            for (int x = i == w - 2 ? w - 1 : i; x >= i; x--) {
                if (reach[x] < 1) continue;
                const int start = x - reach[x];
                if (tail == head || start < stack[tail - 1] - reach[stack[tail - 1]]) stack[tail++] = x;
            }
            while (head < tail && stack[head] - reach[stack[head]] > i) head++;
            if (head < tail) out[4 * i] = value[stack[head]];
        }
    }
}

// ---- VERTICAL 3D ----

namespace {

// Heights of grey sums (0..765) and of channel values.
struct Heights {
    uint8_t luma[766];
    uint8_t rgb[256];
    explicit Heights(int L) {
        for (int s = 0; s <= 765; s++) luma[s] = (uint8_t)(L * (s / 3) / 255);
        for (int v = 0; v < 256; v++) rgb[v] = (uint8_t)(L * v / 255);
    }
};

// Per column a cursor climbs from the bottom row: each source row, from the bottom up, is drawn
// from the cursor up to its height; rows the cursor has passed are hidden. lanes: the byte masks
// drawn with one cursor each (one whole pixel, or B, G and R). Columns x0 .. x1 - 1: every column
// is drawn from its own pixels only, so the frame runs in bands of columns.
void vertical3d_lines(uint32_t* dst, const uint32_t* src, const Heights& hts, int per_channel, int x0, int x1) {
    const int w = render_width, h = render_height;
    static thread_local int32_t cursor[3][RENDER_WIDTH_MAX];
    const int lanes = per_channel ? 3 : 1;
    for (int k = 0; k < lanes; k++)
        for (int x = x0; x < x1; x++) cursor[k][x] = h - 1;
    for (int y = h - 1; y >= 0; y--) {
        const uint32_t* row = src + (size_t)y * w;
        for (int x = x0; x < x1; x++) {
            const uint32_t p = row[x];
            for (int k = 0; k < lanes; k++) {
                const int target = y - (per_channel ? hts.rgb[chan(p, k)] : hts.luma[grey(p)]);
                int c = cursor[k][x];
                if (!per_channel) {
                    for (; c >= target && c >= 0; c--) dst[(size_t)c * w + x] = p;
                } else {
                    // one byte of the pixel: a store, not a read and a write
                    uint8_t* o = reinterpret_cast<uint8_t*>(dst + x) + k;
                    const uint8_t v = (uint8_t)(p >> (8 * k));
                    for (; c >= target && c >= 0; c--) o[4 * (size_t)c * w] = v;
                }
                cursor[k][x] = c;
            }
        }
    }
}

void vertical3d_wire(uint32_t* dst, const uint32_t* src, const Heights& hts, int per_channel, int x0, int x1) {
    const int w = render_width, h = render_height;
    for (int y = 0; y < h; y += 4) {
        const uint32_t* row = src + (size_t)y * w;
        for (int x = x0; x < x1; x++) {
            const uint32_t p = row[x];
            if (!per_channel) {
                const int t = y - 1 - hts.luma[grey(p)];
                if (t >= 0) dst[(size_t)t * w + x] = p;
                continue;
            }
            for (int c = 0; c < 3; c++) {
                const int t = y - 1 - hts.rgb[chan(p, c)];
                if (t < 0) continue;
                const uint32_t mask = 0xFFu << (8 * c);
                uint32_t& o = dst[(size_t)t * w + x];
                o = (o & ~mask) | (p & mask);
            }
        }
    }
}

// Each extrusion fades out upward over what is already drawn.
void vertical3d_alfa(uint32_t* dst, const uint32_t* src, const Heights& hts, int x0, int x1) {
    const int w = render_width, h = render_height;
    if (!coltab) return;
    for (int y = h - 1; y >= 0; y--) {
        const uint32_t* row = src + (size_t)y * w;
        for (int x = x0; x < x1; x++) {
            const uint32_t p = row[x];
            const int n = hts.luma[grey(p)] + 1, q = 127 / n;
            for (int j = 0; j < n && y - j >= 0; j++) {
                uint32_t& o = dst[(size_t)(y - j) * w + x];
                const uint8_t* a = coltab[127 - j * q];
                const uint8_t* b = coltab[j * q];
                uint32_t v = 0;
                for (int c = 0; c < 3; c++) v |= (uint32_t)(uint8_t)(a[chan(p, c)] + b[chan(o, c)]) << (8 * c);
                o = v;
            }
        }
    }
}

}  // namespace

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

void fx_emboss_kernel(uint32_t* dst, const uint32_t* src, const uint8_t* relief) {
    const int w = render_width, h = render_height;
    memset(dst, 0, frame_bytes());
    for (int y = 1; y < h - 1; y++)
        for (int x = 1; x < w - 1; x++) {
            const size_t i = (size_t)y * w + x;
            uint32_t out = 0;
            for (int c = 0; c < 3; c++) {
                int l = chan(src[i - 1], c), r = chan(src[i + 1], c), a = chan(src[i - w], c), b = chan(src[i + w], c);
                out |= (uint32_t)relief[(255 + l - r) + 512 * (255 + a - b)] << (8 * c);
            }
            dst[i] = out;
        }
}

// Every threshold in turn over the run, as the rows describe it.
void fx_countour_kernel_a(uint32_t* dst, const uint32_t* src, int step) {
    const int w = render_width;
    memset(dst, 0, frame_bytes());
    const long long count = (long long)w * (render_height - 2) - 2;
    if (step < 1 || count <= 0 || render_height < 3) return;
    for (int c = 3 * step; c < 768; c += 3 * step)
        for (long long n = 0; n < count; n++) {
            const size_t i = (size_t)w + 1 + (size_t)n;
            const int below = (grey(src[i + 1]) <= c) + (grey(src[i - w]) <= c) + (grey(src[i + w]) <= c);
            if (below != 0 && below != 3) dst[i] = src[i];
        }
}

void fx_countour_kernel_b(uint32_t* dst, const uint32_t* src, int step) {
    const int w = render_width;
    memset(dst, 0, frame_bytes());
    const long long count = (long long)w * (render_height - 2) - 2;
    if (step < 1 || count <= 0 || render_height < 3) return;
    for (int c = 0; c < 3; c++)
        for (int d = step; d < 256; d += step)
            for (long long n = 0; n < count; n++) {
                const size_t i = (size_t)w + 1 + (size_t)n;
                const int below = (chan(src[i - 1], c) <= d) + (chan(src[i + 1], c) <= d) +
                                  (chan(src[i - w], c) <= d) + (chan(src[i + w], c) <= d);
                if (below != 0 && below != 4) dst[i] = (dst[i] & ~(0xFFu << (8 * c))) | (src[i] & (0xFFu << (8 * c)));
            }
}

void fx_luma_pixel_kernel(uint32_t* dst, const uint32_t* src, int type, int level) {
    const int w = render_width, h = render_height, L = clamp_int(level, 0, 255);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const uint32_t p = src[(size_t)y * w + x];
            if (type <= 1) {
                const int S = grey(p), e = 1 + L * (type ? S : 767 - S) / 767;
                dst[(size_t)y * w + x] = src[(size_t)(y - y % e) * w + (x - x % e)];
                continue;
            }
            uint32_t o = 0;
            for (int c = 0; c < 3; c++) {
                const int v = chan(p, c), e = 1 + L * (type == 3 ? v : 255 - v) / 255;
                o |= src[(size_t)(y - y % e) * w + (x - x % e)] & (0xFFu << (8 * c));
            }
            dst[(size_t)y * w + x] = o;
        }
}

namespace {
void split_channel(uint32_t* tile, int wt, int ht, int level, int c) {
    const int w = render_width;
    if (wt < 1 || ht < 1) return;
    uint32_t sum = 0;
    int lo = 255, hi = 0;
    for (int y = 0; y < ht; y++)
        for (int x = 0; x < wt; x++) {
            const int v = chan(tile[(size_t)y * w + x], c);
            sum += v;
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
    if (level < hi - lo && wt > 2) {
        split_channel(tile, wt / 2, ht / 2, level, c);
        split_channel(tile + wt / 2, wt / 2, ht / 2, level, c);
        split_channel(tile + (size_t)(ht / 2) * w, wt / 2, ht / 2, level, c);
        split_channel(tile + (size_t)(ht / 2) * w + wt / 2, wt / 2, ht / 2, level, c);
        return;
    }
    if (wt == 2 && hi - lo > 64) return;
    const uint32_t mean = sum / ((uint32_t)wt * ht), edge = mean * 2 > 255 ? 255 : mean * 2;
    const uint32_t mask = 0xFFu << (8 * c);
    for (int y = 0; y < ht; y++)
        for (int x = 0; x < wt; x++) {
            uint32_t& p = tile[(size_t)y * w + x];
            p = (p & ~mask) | mean << (8 * c);
        }
    if (ht < 4) return;
    for (int y = 0; y < ht; y++)
        for (int x = 0; x < wt; x++) {
            if (y != 0 && y != ht - 1 && x != 0 && x != wt - 1) continue;
            uint32_t& p = tile[(size_t)y * w + x];
            p = (p & ~mask) | edge << (8 * c);
        }
}
}  // namespace

void fx_pixelate_interpol_kernel(uint32_t* frame, int level) {
    const int w = render_width, wt = render_width / 4, ht = render_height / 4;
    for (int c = 0; c < 3; c++)
        for (int j = 0; j < 4; j++)
            for (int i = 0; i < 4; i++) split_channel(frame + (size_t)j * ht * w + i * wt, wt, ht, level, c);
}

void fx_anaglyph_kernel(uint32_t* dst, const uint32_t* src, int level) {
    const int w = render_width, h = render_height, a = clamp_int(level, 0, 320);
    memset(dst, 0, frame_bytes());
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const int v = grey(src[(size_t)y * w + x]) / 3, r = a * v / 255;
            uint8_t* out = reinterpret_cast<uint8_t*>(dst + (size_t)y * w);
            const int from = x - r > 0 ? x - r : 0, to = x + r < w - 1 ? x + r : w - 1;
            for (int i = from; i < to; i++) out[4 * i + (i > x ? 2 : 0)] = (uint8_t)v;
        }
}

}  // namespace fx_blur_scalar

// ---- the rows ----

namespace {

// Per instance: B, G and R counts of the last HISTO DIST run.
int32_t histogram_counts[POSTEFFECT_INSTANCES][HISTOGRAM_BINS];

PosteffectState* state_of(ModuleCall* call) { return static_cast<PosteffectState*>(call->params); }

}  // namespace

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

void fx_emboss_apply(ModuleCall* call) {
    if (!slot_ready(call) || call->slot >= POSTEFFECT_INSTANCES) return;
    PosteffectState* s = state_of(call);
    uint8_t* relief = posteffect_stores[call->slot].emboss_relief;
    if (!relief || render_width < 3 || render_height < 3) return;
    const int level = clamp_int(s->emboss_level, 0, 127);
    const int x = clamp_int(s->emboss_x, -32, 32), y = clamp_int(s->emboss_y, -32, 32);
    if (x != s->emboss_built_x || y != s->emboss_built_y || level != s->emboss_built_level) {
        // without its picture the light is flat
        const uint8_t* light = emboss_light.kind ? static_cast<const uint8_t*>(emboss_light.pixels) : nullptr;
        fx_emboss_build_relief(relief, light, level, x, y);
        s->emboss_built_x = x;
        s->emboss_built_y = y;
        s->emboss_built_level = level;
    }
    uint32_t* frame = *call->frame;
    uint32_t* work = work_frames[call->slot];
    if (s->emboss_type == 1 || s->emboss_type == 2) {
        fx_emboss_kernel(work, frame, relief);
        if (s->emboss_type == 1)
            mmx_add_saturate(frame, work);
        else
            mmx_sub_saturate(frame, work);
    } else {
        // the blend follows the kernel in bands while their rows are in cache: a frame row is
        // blended once the shades below it are taken. The blend goes in even counts of pixels,
        // as over the whole frame, so each band ends on an even pixel.
        const int w = render_width, h = render_height, blend = level * 255 / 127;
        memset(work, 0, (size_t)w * 4);
        memset(work + (size_t)(h - 1) * w, 0, (size_t)w * 4);
        EmbossPlan p;
        emboss_plan(p, relief);
        constexpr int BAND = 16;
        size_t done = 0;
        for (int y = 1; y < h - 1; y += BAND) {
            const int y1 = y + BAND < h - 1 ? y + BAND : h - 1;
            emboss_rows(p, work, frame, y, y1);
            const size_t upto = y1 == h - 1 ? frame_pixels() & ~(size_t)1 : ((size_t)(y1 - 1) * w) & ~(size_t)1;
            mmx_blend_const(frame + done, work + done, blend, (int)(upto - done));
            done = upto;
        }
    }
    fx_fill_border(frame, 1);
}

void fx_vertical3d_apply(ModuleCall* call) {
    if (!slot_ready(call)) return;
    PosteffectState* s = state_of(call);
    const int L = posteffect_level(call, &s->vertical3d_size, s->vertical3d_size_gen, 0, 255);
    if (L == 0 || s->vertical3d_type > 4) return;
    const Heights hts(L);
    uint32_t* work = work_frames[call->slot];
    const uint32_t* frame = *call->frame;
    const int type = s->vertical3d_type;
    // every type but whole-pixel lines leaves rows it does not reach black
    if (type != 0) memset(work, 0, frame_bytes());
    // bands of whole cache lines of columns, so that no two threads write one line
    band_span(render_width, 16, 64, [&](int x0, int x1) {
        switch (type) {
            case 0: vertical3d_lines(work, frame, hts, 0, x0, x1); break;
            case 1: vertical3d_lines(work, frame, hts, 1, x0, x1); break;
            case 2: vertical3d_wire(work, frame, hts, 0, x0, x1); break;
            case 3: vertical3d_wire(work, frame, hts, 1, x0, x1); break;
            default: vertical3d_alfa(work, frame, hts, x0, x1); break;
        }
    });
    exchange(call);
}

void fx_luma_pixel_apply(ModuleCall* call) {
    if (!slot_ready(call)) return;
    PosteffectState* s = state_of(call);
    const int L = posteffect_level(call, &s->luma_pixel_size, s->luma_pixel_size_gen, 0, 255);
    if (L == 0 || s->luma_pixel_type > 3) return;
    fx_luma_pixel_kernel(work_frames[call->slot], *call->frame, s->luma_pixel_type, L);
    exchange(call);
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

void fx_pixelate_interpol_apply(ModuleCall* call) {
    if (!slot_ready(call)) return;
    PosteffectState* s = state_of(call);
    const int L = posteffect_level(call, &s->pixelate_interpol_size, s->pixelate_interpol_size_gen, 0, 255);
    if (L == 0) return;
    fx_pixelate_interpol_kernel(*call->frame, L);
}

void fx_countour_apply(ModuleCall* call) {
    if (!slot_ready(call)) return;
    PosteffectState* s = state_of(call);
    const int step = posteffect_level(call, &s->countour_step, s->countour_step_gen, 16, 255);
    const int type = s->countour_type % 6;
    uint32_t* work = work_frames[call->slot];
    if (type < 3)
        fx_countour_kernel_a(work, *call->frame, step);
    else
        fx_countour_kernel_b(work, *call->frame, step);
    if (type % 3 == 0)
        exchange(call);
    else if (type % 3 == 1)
        mmx_add_saturate(*call->frame, work);
    else
        mmx_sub_saturate(*call->frame, work);
}

void fx_histo_dist_apply(ModuleCall* call) {
    if (!slot_ready(call) || call->slot >= POSTEFFECT_INSTANCES) return;
    PosteffectState* s = state_of(call);
    const int L = posteffect_level(call, &s->histodistort_level, s->histodistort_level_gen, 0, 320);
    const int w = render_width, h = render_height;
    if (L == 0 || w < 1 || h < 1) return;
    int32_t* counts = histogram_counts[call->slot];
    const uint32_t* frame = *call->frame;
    uint32_t* work = work_frames[call->slot];
    histogram_rgb(counts, frame);
    histogram_normalize(counts, L);
    for (int c = 0; c < 3; c++) {
        int d = 0;
        for (int y = 0; y < h; y++) {
            // a one-row frame reads the first bin
            const int bin = h > 1 ? 255 * y / (h - 1) : 0;
            d = (d + counts[c * 256 + bin]) / 2;
            row_shift_wrap(reinterpret_cast<const uint8_t*>(frame + (size_t)y * w) + c,
                           reinterpret_cast<uint8_t*>(work + (size_t)y * w) + c, d);
        }
    }
    for (size_t i = 0; i < frame_pixels(); i++) work[i] &= 0x00FFFFFFu;
    exchange(call);
}

void fx_anaglyph_apply(ModuleCall* call) {
    if (!slot_ready(call)) return;
    fx_anaglyph_kernel(work_frames[call->slot], *call->frame, state_of(call)->anaglyph_level);
    exchange(call);
}
