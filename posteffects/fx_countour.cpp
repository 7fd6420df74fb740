// COUNTOUR's threshold lines, built in work_frames[slot] and exchanged in; nothing is allocated
// per frame.
#include "posteffects/fx_relief.h"

#include <array>
#include <cstring>
#include <utility>

#include "base/band_pool.h"
#include "base/forms.h"
#include "base/frame.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/pixel_ops.h"
#include "gfx/scale.h"
#include "posteffects/effect_keys.h"
#include "posteffects/fade_rules.h"
#include "posteffects/fx_bands.h"
#include "posteffects/fx_geometry.h"
#include "posteffects/posteffects.h"

#include <immintrin.h>

#include "posteffects/fx_bytes512.h"
#include "posteffects/fx_rows.h"

// The wide forms are one body compiled per target (AVX2).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "posteffects/fx_countour.cpp"
#define HWY_TARGETS HWY_AVX2
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

// Highway also compiles its baseline targets; only the ones in the tables are built.
#if HWY_TARGET == HWY_AVX2
HWY_BEFORE_NAMESPACE();
namespace fx_countour_lanes {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The grey sums of a row, two vectors of pixels a step; returns where it stopped.
int grey_row(uint16_t* g, const uint32_t* row, int w) {
    const hn::ScalableTag<uint32_t> d32;
    const hn::Repartition<uint16_t, decltype(d32)> d16;
    const int n = (int)hn::Lanes(d32);
    const auto byte = hn::Set(d32, 0xFF);
    auto sums = [&](const uint32_t* p) {
        const auto v = hn::LoadU(d32, p);
        return hn::Add(hn::Add(hn::And(v, byte), hn::And(hn::ShiftRight<8>(v), byte)),
                       hn::And(hn::ShiftRight<16>(v), byte));
    };
    int x = 0;
    // a sum is below 2^16: the low halves of the 32-bit lanes are the sums, in order
    for (; x + 2 * n <= w; x += 2 * n)
        hn::StoreU(hn::ConcatEven(d16, hn::BitCast(d16, sums(row + x + n)), hn::BitCast(d16, sums(row + x))), d16, g + x);
    return x;
}

// Whether a threshold lies in lo <= k step < hi for every 16-bit lane, as threshold_between.
template <int SHIFT, class D, class V>
HWY_INLINE auto threshold_between(D d, V lo, V hi, V mul) {
    const hn::RebindToSigned<D> di;
    const auto one = hn::Set(d, 1);
    const auto qa = hn::ShiftRight<SHIFT>(hn::MulHigh(hn::SaturatedSub(hi, one), mul));
    const auto qb = hn::ShiftRight<SHIFT>(hn::MulHigh(hn::SaturatedSub(lo, one), mul));
    return hn::VecFromMask(di, hn::Gt(hn::BitCast(di, qa), hn::BitCast(di, qb)));
}

// Kernel a from x to x1 on one row, one 16-bit grey sum a lane; returns where it stopped.
int countour_a_marks(uint32_t* d, const uint32_t* s, const uint16_t* up, const uint16_t* mid, const uint16_t* down,
                     int x, int x1, int step) {
    const hn::ScalableTag<uint16_t> d16;
    const hn::ScalableTag<int32_t> d32;
    const hn::Half<hn::RebindToSigned<decltype(d16)>> dh;
    const int n = (int)hn::Lanes(d16), half = n / 2;
    const auto mul = hn::Set(d16, (uint16_t)(((1 << 21) + 3 * step - 1) / (3 * step)));
    for (; x + n <= x1; x += n) {
        const auto a = hn::LoadU(d16, mid + x + 1), b = hn::LoadU(d16, up + x), c = hn::LoadU(d16, down + x);
        // grey sums stay below 2^15: the unsigned extremes are the signed ones
        const auto lo = hn::Min(hn::Min(a, b), c), hi = hn::Max(hn::Max(a, b), c);
        const auto mark = threshold_between<5>(d16, lo, hi, mul);
        const auto m0 = hn::PromoteTo(d32, hn::LowerHalf(dh, mark)), m1 = hn::PromoteTo(d32, hn::UpperHalf(dh, mark));
        const auto p0 = hn::LoadU(d32, reinterpret_cast<const int32_t*>(s + x));
        const auto p1 = hn::LoadU(d32, reinterpret_cast<const int32_t*>(s + x + half));
        hn::StoreU(hn::And(p0, m0), d32, reinterpret_cast<int32_t*>(d + x));
        hn::StoreU(hn::And(p1, m1), d32, reinterpret_cast<int32_t*>(d + x + half));
    }
    return x;
}

// Kernel b over the run from i to end, each channel byte by its four neighbours: the even and odd
// bytes of each 16-bit lane apart, so no lane crosses a block; returns where it stopped.
size_t countour_b_marks(uint32_t* dst, const uint32_t* src, size_t i, size_t end, int w, int step) {
    const hn::ScalableTag<uint8_t> d8;
    const hn::RepartitionToWide<decltype(d8)> d16;
    const size_t n = hn::Lanes(d8) / 4;
    const auto mul = hn::Set(d16, (uint16_t)((65536 + step - 1) / step));
    const auto low = hn::Set(d16, 0x00FF);
    const auto colour = hn::BitCast(d8, hn::Set(hn::RepartitionToWide<decltype(d16)>(), 0x00FFFFFFu));
    auto at = [](const uint32_t* p) { return reinterpret_cast<const uint8_t*>(p); };
    for (; i + n <= end; i += n) {
        const auto l = hn::LoadU(d8, at(src + i - 1)), r = hn::LoadU(d8, at(src + i + 1));
        const auto u = hn::LoadU(d8, at(src + i - w)), dn = hn::LoadU(d8, at(src + i + w));
        const auto lo = hn::BitCast(d16, hn::Min(hn::Min(l, r), hn::Min(u, dn)));
        const auto hi = hn::BitCast(d16, hn::Max(hn::Max(l, r), hn::Max(u, dn)));
        const auto even = threshold_between<0>(d16, hn::And(lo, low), hn::And(hi, low), mul);
        const auto odd = threshold_between<0>(d16, hn::ShiftRight<8>(lo), hn::ShiftRight<8>(hi), mul);
        const auto mark = hn::Or(hn::And(hn::BitCast(d16, even), low), hn::AndNot(low, hn::BitCast(d16, odd)));
        const auto v = hn::And(hn::LoadU(d8, at(src + i)), hn::And(hn::BitCast(d8, mark), colour));
        hn::StoreU(v, d8, reinterpret_cast<uint8_t*>(dst + i));
    }
    return i;
}

}  // namespace HWY_NAMESPACE
}  // namespace fx_countour_lanes
HWY_AFTER_NAMESPACE();
#endif

#if HWY_ONCE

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

// How a form runs the rows: SSE2 (or plain C) behind the wide lanes where it has them.
struct CountourLanes {
    bool sse2;
    int (*grey)(uint16_t* g, const uint32_t* row, int w);
    int (*marks_a)(uint32_t* d, const uint32_t* s, const uint16_t* up, const uint16_t* mid, const uint16_t* down,
                   int x, int x1, int step);
    size_t (*marks_b)(uint32_t* dst, const uint32_t* src, size_t i, size_t end, int w, int step);
};

// The grey sums of a row, with entry W the first of the next row (the run's right neighbour of
// the last column).
void grey_row(const CountourLanes& k, uint16_t* g, const uint32_t* row, int w) {
    int x = k.grey ? k.grey(g, row, w) : 0;
    if (k.sse2) {
        const __m128i byte = _mm_set1_epi32(0xFF);
        auto sums = [&](__m128i v) {
            return _mm_add_epi32(_mm_add_epi32(_mm_and_si128(v, byte), _mm_and_si128(_mm_srli_epi32(v, 8), byte)),
                                 _mm_and_si128(_mm_srli_epi32(v, 16), byte));
        };
        for (; x + 8 <= w; x += 8) store(g + x, _mm_packs_epi32(sums(load(row + x)), sums(load(row + x + 4))));
    }
    for (; x < w; x++) g[x] = (uint16_t)grey(row[x]);
}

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

// Rows y0 .. y1 - 1 of the run's rows 1 .. h - 2, the greys of the rows about them taken here.
void countour_a_rows(const CountourLanes& k, const uint16_t* next, uint32_t* dst, const uint32_t* src, int step, int y0,
                     int y1) {
    const int w = render_width, h = render_height;
    static thread_local uint16_t rows[3][RENDER_WIDTH_MAX + 1];
    uint16_t *up = rows[0], *mid = rows[1], *down = rows[2];
    grey_row(k, up, src + (size_t)(y0 - 1) * w, w);
    grey_row(k, mid, src + (size_t)y0 * w, w);
    for (int y = y0; y < y1; y++) {
        grey_row(k, down, src + (size_t)(y + 1) * w, w);
        mid[w] = down[0];
        const uint32_t* s = src + (size_t)y * w;
        uint32_t* d = dst + (size_t)y * w;
        const int x0 = y == 1 ? 1 : 0, x1 = y == h - 2 ? w - 1 : w;
        int x = x0;
        // grey sums up to 764 less one, steps 3 x 11 and more: 2^21 / (3 step) fits 16 bits
        if (k.sse2 && step >= 11 && step <= 255) {
            if (k.marks_a) x = k.marks_a(d, s, up, mid, down, x, x1, step);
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

// A frame too small for the run is all clear, and merges as such.
void countour_clear(uint32_t* dst, const FxMerge* merge) {
    memset(dst, 0, frame_bytes());
    if (merge) fx_band_rows(render_height, [&](int y0, int y1) { merge->rows(merge->frame, dst, y0, y1); });
}

void countour_a_run(const CountourLanes& k, uint32_t* dst, const uint32_t* src, int step, const FxMerge* merge) {
    const int w = render_width, h = render_height;
    const long long count = countour_run_count();
    if (step < 1 || count <= 0 || h < 3) {
        countour_clear(dst, merge);
        return;
    }
    uint16_t next[766];
    countour_next_table(next, 766, 3 * step, 768);
    // the run leaves out the first row and the pixel (0, 1), and the last two pixels of row H - 2
    memset(dst, 0, ((size_t)w + 1) * 4);
    memset(dst + (size_t)(h - 1) * w - 1, 0, ((size_t)w + 1) * 4);
    auto rows = [&](int y0, int y1) { countour_a_rows(k, next, dst, src, step, y0, y1); };
    // a row's marks read the rows about it only: bands of rows, each taking the greys of the rows
    // about its first itself
    if (merge)
        fx_band_rows_merged(h, rows, [&](int y0, int y1) { merge->rows(merge->frame, dst, y0, y1); });
    else
        fx_band_rows(h - 2, [&](int b0, int b1) { rows(1 + b0, 1 + b1); });
}

#if defined(PIXEL_OPS_HAVE_AVX512)
// Sixteen pixels a step: with q(v) = floor((v - 1) / step) held at 0 for v = 0 in a byte table,
// a channel is marked when q(hi) > q(lo), as threshold_between says. The table's byte permutes
// take the place of the multiplies.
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
#endif

void countour_b_run(const CountourLanes& k, uint32_t* dst, const uint32_t* src, int step, const FxMerge* merge) {
    const int w = render_width;
    const long long count = countour_run_count();
    if (step < 1 || count <= 0 || render_height < 3) {
        countour_clear(dst, merge);
        return;
    }
    uint16_t next[256];
    countour_next_table(next, 256, step, 256);
    const size_t start = countour_run_start(), end = start + (size_t)count;
    // every pixel of the run is written below; only those before and after it are cleared
    memset(dst, 0, start * 4);
    memset(dst + end, 0, (frame_pixels() - end) * 4);
    // each pixel reads only the source: the run in bands
    fx_band_span((int)count, 16, [&](int k0, int k1) {
        size_t i = start + (size_t)k0;
        const size_t end = start + (size_t)k1;
        // channel values up to 254 less one: ceil(2^16 / step) and no shift are exact for steps 2..255
        if (k.sse2 && step >= 2 && step <= 255) {
            if (k.marks_b) i = k.marks_b(dst, src, i, end, w, step);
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
    // a pixel's marks read the pixels beside, above and below it: the merge follows in a pass
    // of its own
    if (merge) fx_band_rows(render_height, [&](int y0, int y1) { merge->rows(merge->frame, dst, y0, y1); });
}

namespace lanes = fx_countour_lanes;
constexpr CountourLanes countour_plain = {false, nullptr, nullptr, nullptr};
constexpr CountourLanes countour_sse2 = {true, nullptr, nullptr, nullptr};
constexpr CountourLanes countour_wide = {true, lanes::N_AVX2::grey_row, lanes::N_AVX2::countour_a_marks,
                                         lanes::N_AVX2::countour_b_marks};
#if defined(PIXEL_OPS_HAVE_AVX512)
constexpr CountourLanes countour_vbmi = {true, lanes::N_AVX2::grey_row, lanes::N_AVX2::countour_a_marks,
                                         countour_b_avx512};
#endif

template <const CountourLanes& K>
void countour_a(uint32_t* dst, const uint32_t* src, int step, const FxMerge* merge) {
    countour_a_run(K, dst, src, step, merge);
}
template <const CountourLanes& K>
void countour_b(uint32_t* dst, const uint32_t* src, int step, const FxMerge* merge) {
    countour_b_run(K, dst, src, step, merge);
}

}  // namespace

const Form<FxCountourKernel> fx_countour_a_forms[FX_COUNTOUR_A_FORMS] = {
    {SIMD_AVX2, 0, countour_a<countour_wide>, "avx2"},
    {SIMD_SSE2, 0, countour_a<countour_sse2>, "sse2"},
    {SIMD_SCALAR, 0, countour_a<countour_plain>, "scalar"},
};
FORM_FAMILY(FxCountourKernel, fx_countour_a_form, fx_countour_a_forms);

const Form<FxCountourKernel> fx_countour_b_forms[FX_COUNTOUR_B_FORMS] = {
#if defined(PIXEL_OPS_HAVE_AVX512)
    {SIMD_AVX512, CPU_AVX512VBMI, countour_b<countour_vbmi>, "avx512vbmi"},
#endif
    {SIMD_AVX2, 0, countour_b<countour_wide>, "avx2"},
    {SIMD_SSE2, 0, countour_b<countour_sse2>, "sse2"},
    {SIMD_SCALAR, 0, countour_b<countour_plain>, "scalar"},
};
FORM_FAMILY(FxCountourKernel, fx_countour_b_form, fx_countour_b_forms);

void fx_countour_kernel_a(uint32_t* dst, const uint32_t* src, int step) { fx_countour_a_form(dst, src, step, nullptr); }
void fx_countour_kernel_b(uint32_t* dst, const uint32_t* src, int step) { fx_countour_b_form(dst, src, step, nullptr); }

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
    // the add and subtract types merge the marks into the frame as the bands go
    const FxMerge merge = {type % 3 == 1 ? mmx_add_saturate_rows : mmx_sub_saturate_rows, *call->frame};
    const FxMerge* m = type % 3 == 0 ? nullptr : &merge;
    if (type < 3)
        fx_countour_a_form(work, *call->frame, step, m);
    else
        fx_countour_b_form(work, *call->frame, step, m);
    if (!m) exchange(call);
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

#endif  // HWY_ONCE
