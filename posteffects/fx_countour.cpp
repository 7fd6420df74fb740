// COUNTOUR's threshold lines, built in work_frames[slot] and exchanged in; nothing is allocated
// per frame.
#include "posteffects/fx_relief.h"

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
    // the run leaves out the first row and the pixel (0, 1), and the last two pixels of row H - 2
    memset(dst, 0, ((size_t)w + 1) * 4);
    memset(dst + (size_t)(h - 1) * w - 1, 0, ((size_t)w + 1) * 4);
    // rows 1 .. h - 2 in bands, each taking the greys of the rows about its first itself
    band_rows(h - 2, [&](int b0, int b1) {
        const int y0 = 1 + b0, y1 = 1 + b1;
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
        greys(up, src + (size_t)(y0 - 1) * w, w);
        greys(mid, src + (size_t)y0 * w, w);
        for (int y = y0; y < y1; y++) {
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
    });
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
    // each pixel reads only the source: the run in bands
    band_span((int)count, 16, POSTEFFECT_BAND_PIXELS, [&](int k0, int k1) {
        size_t i = start + (size_t)k0;
        const size_t end = start + (size_t)k1;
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
    });
}

// ---- scalar references ----

namespace fx_blur_scalar {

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

}  // namespace fx_blur_scalar

// ---- the row ----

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

// ---- the rows' descriptors ----

namespace {

using S = PosteffectState;

int fx_countour_active(PosteffectState* s) {
    return posteffect_predicate_rule(s->countour, s->countour_step_gen, s->countour_step, 0);
}
const PosteffectKey countour_keys[] = {
    KEY_SWITCH_LEVEL("countour", countour, countour_step, 16, 255, .words = countour_words, .type = PK_FIELD(countour_type)),
    KEY_WORD("countour_type", countour_type, countour_words),
    KEY_LEVEL("countour_step", countour_step, 16, 255),
    KEY_GEN("countour_step_gen", countour_step_gen),
    KEY_END,
};

// COUNTOUR fades over the second half only: its fields keep the start values until then, and
// a row switching on or off changes its switch at three quarters.
void fx_countour_fade(const PosteffectFade& f) {
    using namespace posteffect_fade;
    PosteffectState* w = f.w;
    const PosteffectState &s = f.s, &g = f.g;
    const FadeClock& c = f.c;
    if (c.t >= c.H) {
        FadeClock second = clock_of(c.t - c.H, c.H);
        level_and_type(w, s, g, &S::countour_step, &S::countour, &S::countour_type, 16, second);
        int three_quarters = c.t * 4 >= c.T * 3;
        if (!s.countour && g.countour) w->countour = three_quarters ? 1 : 0;
        if (s.countour && !g.countour) w->countour = three_quarters ? 0 : 1;
    } else {
        w->countour_step = s.countour_step;
        w->countour = s.countour;
        w->countour_type = s.countour_type;
    }
    w->countour_step = clamp_int(w->countour_step, 16, 255);
}

const PosteffectInputKey countour_input[] = {
    IN_TOGGLE(CHORD_ALT_RCTRL, 'O', countour),
    IN_NEXT(CHORD_ALT_RCTRL, 'P', countour_type, 6),
    IN_END,
};

}  // namespace

const PosteffectEntry fx_countour_entry = {"COUNTOUR", "countour", fx_countour_apply, fx_countour_active, countour_keys, 31, fx_countour_fade, countour_input};
