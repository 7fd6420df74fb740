// The master blurs and the time distortion. The wide forms of the box sums and the time
// distortion's mix are written once over Highway's lanes below and compiled per target; the rest
// of the file is compiled once (HWY_ONCE).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "mixer/blur.cpp"
#define HWY_TARGETS (HWY_AVX2 | HWY_AVX3)
#include <hwy/foreach_target.h>
#include <hwy/cache_control.h>
#include <hwy/highway.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/frame.h"
#include "mixer/blur.h"

// Only the targets the tables name are compiled; the static pass of the baseline has no row.
#if HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_AVX3
#include "gfx/coltab_lanes.h"

HWY_BEFORE_NAMESPACE();
namespace blur_lanes {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
using coltab_lanes::HWY_NAMESPACE::D16;
using coltab_lanes::HWY_NAMESPACE::D32;
using coltab_lanes::HWY_NAMESPACE::V16;
namespace cl = coltab_lanes::HWY_NAMESPACE;

using DI16 = hn::ScalableTag<int16_t>;
using D64 = hn::ScalableTag<uint64_t>;
// The bytes of a whole number of pixels, one per 16-bit lane of D16, and those pixels as words.
using D8 = hn::Rebind<uint8_t, D16>;
using DPix = hn::Repartition<uint32_t, D8>;

// Four bytes a pixel of p, widened to 16-bit lanes.
HWY_INLINE V16 widen(const uint32_t* p) { return hn::PromoteTo(D16(), hn::LoadU(D8(), reinterpret_cast<const uint8_t*>(p))); }

// floor(sum / n) in every lane (Divide16), narrowed to bytes, the alpha bytes cleared.
HWY_INLINE hn::Vec<DPix> average(V16 sum, const Divide16& dv) {
    const D16 d16;
    const V16 q = dv.m ? hn::ShiftRightSame(hn::MulHigh(sum, hn::Set(d16, (uint16_t)dv.m)), dv.s) : sum;
    const auto bytes = hn::DemoteTo(D8(), hn::BitCast(DI16(), q));
    const DPix dp;
    return hn::And(hn::BitCast(dp, bytes), hn::Set(dp, 0x00FFFFFFu));
}
HWY_INLINE void store_average(uint32_t* out, V16 sum, const Divide16& dv) { hn::StoreU(average(sum, dv), DPix(), out); }

// Rows by prefix sums: P[x] = the sum of columns 0 .. x - 1 per channel in 16-bit lanes, wrapping;
// a window's sum P[x + n] - P[x] is below 32768, so the wrap cancels. A step's own prefix: the two
// pixels of each 128-bit block by one shift, then each block adds the total of the blocks before
// it, one, two, ... blocks back (64-bit lanes, a pixel each).
void box_rows(uint32_t* dst, const uint32_t* src, int n, int y0, int y1) {
    const D16 d16;
    const D64 d64;
    constexpr int px = (int)hn::MaxLanes(D64()), MAX_PIXELS = 8, rounds = px >= 8 ? 2 : px >= 4 ? 1 : 0;
    static_assert(px <= MAX_PIXELS, "eight pixels a step at most");
    const int w = render_width, half = n / 2;
    const Divide16 dv = divide16_for(n);
    int64_t back[2][MAX_PIXELS], last[MAX_PIXELS];
    for (int i = 0; i < px; i++) last[i] = px - 1;
    const auto to_last = hn::SetTableIndices(d64, last);
    decltype(hn::SetTableIndices(d64, last)) moves[2] = {to_last, to_last};
    decltype(hn::FirstN(d64, 1)) cleared[2] = {hn::FirstN(d64, 0), hn::FirstN(d64, 0)};
    for (int k = 0, s = 2; k < rounds; k++, s *= 2) {
        // the last pixel of the block s / 2 blocks back; none for the first s pixels
        for (int i = 0; i < px; i++) back[k][i] = i >= s ? ((i - s) | 1) : 0;
        moves[k] = hn::SetTableIndices(d64, back[k]);
        cleared[k] = hn::FirstN(d64, s);
    }
    static thread_local std::vector<uint16_t> prefix;
    prefix.resize((size_t)(w + 1) * 4 + 4 * MAX_PIXELS);
    uint16_t* P = prefix.data();
    const int outputs = w - n + 1;  // output columns half .. half + outputs - 1
    for (int y = y0; y < y1; y++) {
        const uint32_t* s = src + (size_t)y * w;
        uint32_t* out = dst + (size_t)y * w + half;
        V16 carry = hn::Zero(d16);
        memset(P, 0, 8);
        int x = 0;
        for (; x + px <= w; x += px) {
            V16 v = widen(s + x);
            v = hn::Add(v, hn::BitCast(d16, hn::ShiftLeftLanes<1>(d64, hn::BitCast(d64, v))));
            for (int k = 0; k < rounds; k++) {
                const auto moved = hn::TableLookupLanes(hn::BitCast(d64, v), moves[k]);
                v = hn::Add(v, hn::BitCast(d16, hn::IfThenZeroElse(cleared[k], moved)));
            }
            // the running total moves by the step's own total: one add on the chain a step
            hn::StoreU(hn::Add(v, carry), d16, P + 4 * (x + 1));
            carry = hn::Add(carry, hn::BitCast(d16, hn::TableLookupLanes(hn::BitCast(d64, v), to_last)));
        }
        for (; x < w; x++)
            for (int c = 0; c < 4; c++) P[4 * (x + 1) + c] = (uint16_t)(P[4 * x + c] + ((s[x] >> (8 * c)) & 255));
        int j = 0;
        for (; j + px <= outputs; j += px)
            store_average(out + j, hn::Sub(hn::LoadU(d16, P + 4 * (j + n)), hn::LoadU(d16, P + 4 * j)), dv);
        for (; j < outputs; j++) {
            uint32_t v = 0;
            for (int c = 0; c < 3; c++) {
                const uint32_t sum = (uint16_t)(P[4 * (j + n) + c] - P[4 * j + c]);
                v |= (dv.m ? (sum * (uint32_t)dv.m) >> (16 + dv.s) : sum) << (8 * c);
            }
            out[j] = v;
        }
    }
}

// One output row of the column sums, columns x0 .. xe - 1, and the sums moved a row down unless
// it is the band's last; around the caches with Stream.
template <bool Stream>
HWY_INLINE void box_columns_row(uint32_t* out, const uint32_t* in, const uint32_t* old, uint16_t* sums, int x0, int xe,
                                const Divide16& dv, bool last) {
    const D16 d16;
    constexpr int px = (int)hn::MaxLanes(D16()) / 4;
    for (int x = x0; x < xe; x += px) {
        const V16 sum = hn::LoadU(d16, sums + 4 * x);
        if (Stream)
            hn::Stream(average(sum, dv), DPix(), out + x);
        else
            store_average(out + x, sum, dv);
        if (!last) hn::StoreU(hn::Add(sum, hn::Sub(widen(in + x), widen(old + x))), d16, sums + 4 * x);
    }
}

// Columns x0 .. x1 - 1, whole pixels a step, window tops y0 .. y1 - 1: the sums of B, G, R and A
// of each column in 16-bit lanes (a window of 127 rows sums to at most 32385). The columns past
// the last whole step go the scalar way. The first window is summed a row at a time: down the
// columns, rows 5120 bytes apart fall in four sets of the first-level cache, so a window of more
// than 32 rows reloaded every line for each step.
void box_columns(uint32_t* dst, const uint32_t* src, int n, uint16_t* sums, uint32_t* sums32, int x0, int x1, int y0,
                 int y1, bool stream) {
    const D16 d16;
    constexpr int px = (int)hn::MaxLanes(D16()) / 4;
    const int w = render_width, half = n / 2;
    const Divide16 dv = divide16_for(n);
    const int xe = x0 + (x1 - x0) / px * px;
    for (int x = x0; x < xe; x += px) hn::StoreU(hn::Zero(d16), d16, sums + 4 * x);
    for (int r = y0; r < y0 + n; r++) {
        const uint32_t* row = src + (size_t)r * w;
        for (int x = x0; x < xe; x += px)
            hn::StoreU(hn::Add(hn::LoadU(d16, sums + 4 * x), widen(row + x)), d16, sums + 4 * x);
    }
    for (int y = y0;; y++) {
        uint32_t* out = dst + (size_t)(y + half) * w;
        const uint32_t* in = src + (size_t)(y + n) * w;
        const uint32_t* old = src + (size_t)y * w;
        const bool last = y + 1 >= y1;
        // a row off the vectors' grid takes plain stores
        if (stream && (uintptr_t)(out + x0) % (hn::Lanes(DPix()) * 4) == 0)
            box_columns_row<true>(out, in, old, sums, x0, xe, dv, last);
        else
            box_columns_row<false>(out, in, old, sums, x0, xe, dv, last);
        if (last) break;
    }
    if (stream) hwy::FlushStream();
    if (xe < x1) box_columns_scalar(dst, src, n, sums, sums32, xe, x1, y0, y1, stream);
}

// The feedback blurs' weight of each previous pixel in the low half of its 32-bit lane: k = level x
// ((B + G + R) / 3) / 255, with s / 3 as s x 21846 >> 16 (s up to 765) and x / 255 as x x 32897
// >> 23 (x up to 127 x 255), all in 16-bit lanes; the high halves stay zero.
HWY_INLINE hn::Vec<D32> feedback_weight(hn::Vec<D32> p, V16 level) {
    const D32 d;
    const D16 d16;
    const auto byte = hn::Set(d, 0xFF);
    const auto sum =
        hn::Add(hn::Add(hn::And(p, byte), hn::And(hn::ShiftRight<8>(p), byte)), hn::And(hn::ShiftRight<16>(p), byte));
    const V16 third = hn::MulHigh(hn::BitCast(d16, sum), hn::Set(d16, 21846));
    const V16 k = hn::ShiftRight<7>(hn::MulHigh(hn::Mul(third, level), hn::Set(d16, 32897)));
    return hn::BitCast(d, k);
}

// prev = coltab[k][prev] + coltab[127 - k][live] per colour byte, by the table's formula; the
// two shares never pass 255, so the clamp of the table's form never bites.
void blur_luma_rows(uint32_t* prev, const uint32_t* live, int level, int i0, int i1) {
    const D32 d;
    constexpr int n = (int)hn::MaxLanes(D32());
    const V16 lv = hn::Set(D16(), (uint16_t)level);
    int i = i0;
    for (; i + n <= i1; i += n) {
        const auto p = hn::LoadU(d, prev + i);
        const auto k = cl::both_halves(feedback_weight(p, lv));
        hn::StoreU(cl::keep_alpha(p, cl::mix127(p, hn::LoadU(d, live + i), k)), d, prev + i);
    }
    blur_luma_formula(prev, live, level, i, i1);
}

// prev = min(live + coltab[k][prev], 255) per colour byte, by the table's formula.
void blur_lumasatur_rows(uint32_t* prev, const uint32_t* live, int level, int i0, int i1) {
    const D32 d;
    const hn::Repartition<uint8_t, D32> d8;
    constexpr int n = (int)hn::MaxLanes(D32());
    const V16 lv = hn::Set(D16(), (uint16_t)level);
    int i = i0;
    for (; i + n <= i1; i += n) {
        const auto p = hn::LoadU(d, prev + i);
        const auto share = cl::scale127(p, cl::both_halves(feedback_weight(p, lv)));
        const auto sum = hn::SaturatedAdd(hn::BitCast(d8, hn::LoadU(d, live + i)), hn::BitCast(d8, share));
        hn::StoreU(cl::keep_alpha(p, hn::BitCast(d, sum)), d, prev + i);
    }
    blur_lumasatur_formula(prev, live, level, i, i1);
}

// Pixels ahead whose two age lines are fetched before they are needed. Neighbours read their ages
// from up to 17 frames in short pieces a row, which the hardware's stream prefetch does not follow.
constexpr int TDISTORT_AHEAD = 1024;

// a + (b - a) f / 16 in signed 16-bit lanes: the product stays within +-3825, and C's division
// truncates towards zero, so a negative product is raised by 15 before the arithmetic shift. The
// result lies between a and b, so the clamp never bites.
HWY_INLINE hn::Vec<DI16> lerp16(hn::Vec<DI16> a, hn::Vec<DI16> b, hn::Vec<DI16> f) {
    const DI16 di;
    const auto p = hn::Mul(hn::Sub(b, a), f);
    return hn::Add(a, hn::ShiftRight<4>(hn::Add(p, hn::And(hn::ShiftRight<15>(p), hn::Set(di, 15)))));
}

// Fader maps are smooth, so the neighbours of a step mostly share their two ages: then the two
// frames are read with whole loads, else pixel by pixel. Each byte is mixed in a 16-bit lane of
// its own (even and odd bytes apart), so no unpacking.
void tdistort_mix(uint32_t* frame, const uint32_t* const* age, const uint8_t* map, int i0, int i1) {
    const D32 d;
    const DI16 di;
    const hn::Rebind<uint8_t, D32> d8;
    constexpr int MAX_PIXELS = 16, n = (int)hn::MaxLanes(D32());
    const auto low = hn::Set(di, 0xFF);
    int i = i0;
    for (; i + n <= i1; i += n) {
        if ((i & 15) == 0 && i + TDISTORT_AHEAD < i1) {
            const int k = map[i + TDISTORT_AHEAD] >> 4;
            hwy::Prefetch(age[k] + i + TDISTORT_AHEAD);
            hwy::Prefetch(age[k + 1] + i + TDISTORT_AHEAD);
        }
        const auto m = hn::PromoteTo(d, hn::LoadU(d8, map + i));
        const int m0 = map[i] >> 4;
        hn::Vec<D32> a, b;
        if (hn::AllTrue(d, hn::Eq(hn::ShiftRight<4>(m), hn::Set(d, (uint32_t)m0)))) {
            a = hn::LoadU(d, age[m0] + i);
            b = hn::LoadU(d, age[m0 + 1] + i);
        } else {
            alignas(64) uint32_t pa[MAX_PIXELS], pb[MAX_PIXELS];
            for (int k = 0; k < n; k++) {
                const int mk = map[i + k] >> 4;
                pa[k] = age[mk][i + k];
                pb[k] = age[mk + 1][i + k];
            }
            a = hn::Load(d, pa);
            b = hn::Load(d, pb);
        }
        const auto f32 = hn::And(m, hn::Set(d, 15));
        const auto f = hn::BitCast(di, hn::Or(f32, hn::ShiftLeft<16>(f32)));
        const auto a16 = hn::BitCast(di, a), b16 = hn::BitCast(di, b);
        const auto even = lerp16(hn::And(a16, low), hn::And(b16, low), f);
        const auto odd = lerp16(hn::BitCast(di, hn::ShiftRight<8>(hn::BitCast(D16(), a16))),
                                hn::BitCast(di, hn::ShiftRight<8>(hn::BitCast(D16(), b16))), f);
        hn::StoreU(hn::BitCast(d, hn::Or(even, hn::ShiftLeft<8>(odd))), d, frame + i);
    }
    tdistort_mix_scalar(frame, age, map, i, i1);
}

}  // namespace HWY_NAMESPACE
}  // namespace blur_lanes
HWY_AFTER_NAMESPACE();
#endif

#if HWY_ONCE
#include <atomic>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/band_pool.h"
#include "base/generator.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/pixel_ops.h"
#include "mixer/faders.h"
#include "mixer/mixer_state.h"

const BlurType blur_types[BLUR_TYPES + 1] = {
    {blur_motion,     "motion",     'Z', 0},
    {blur_lumasatur,  "lumasatur",  'X', 1},
    {blur_luma,       "luma",       'C', 2},
    {blur_horizontal, "horizontal", 'V', 3},
    {blur_vertical,   "vertical",   'B', 4},
    {blur_gausian,    "gausian",    'N', 5},
    {nullptr,         nullptr,      0,   0},
};

TimeDistortState tdistort = {0, -1, -1};

const BlurType* blur_type_find(const char* name) {
    if (!name) return nullptr;
    for (const BlurType* b = blur_types; b->blur; b++)
        if (!strcmp(b->name, name)) return b;
    return nullptr;
}

namespace {

bool blur_frames() { return main_screen && mixer.blur_prev_frame && render_width > 0 && render_height > 0; }
void blur_exchange() { swap_ptr(&main_screen, &mixer.blur_prev_frame); }

inline int byte_at(uint32_t p, int k) { return (int)(p >> (8 * k)) & 255; }

// floor(x / n) as (x * m) >> 32 with m = floor(2^32 / n) + 1: exact for every x below 2^32 / n,
// and a window sum stays below 255 x 127.
inline uint64_t divisor_for(int n) { return ((uint64_t)1 << 32) / (uint64_t)n + 1; }
inline uint32_t divide(uint32_t x, uint64_t m) { return (uint32_t)((x * m) >> 32); }

inline uint32_t average(uint32_t sb, uint32_t sg, uint32_t sr, uint64_t m) {
    return divide(sb, m) | divide(sg, m) << 8 | divide(sr, m) << 16;
}

}  // namespace

// Running sums along every row: dst column x + n / 2 = average of src columns x .. x + n - 1.
void box_rows_scalar(uint32_t* dst, const uint32_t* src, int n, int y0, int y1) {
    const int w = render_width, half = n / 2;
    const uint64_t m = divisor_for(n);
    for (int y = y0; y < y1; y++) {
        const uint32_t* s = src + (size_t)y * w;
        uint32_t* d = dst + (size_t)y * w;
        uint32_t sb = 0, sg = 0, sr = 0;
        for (int i = 0; i < n; i++) {
            sb += s[i] & 255;
            sg += (s[i] >> 8) & 255;
            sr += (s[i] >> 16) & 255;
        }
        for (int x = 0;; x++) {
            d[x + half] = average(sb, sg, sr, m);
            if (x + n >= w) break;
            const uint32_t in = s[x + n], out = s[x];
            // unsigned: the sums are never negative, so the wrap of the difference cancels
            sb += (in & 255) - (out & 255);
            sg += ((in >> 8) & 255) - ((out >> 8) & 255);
            sr += ((in >> 16) & 255) - ((out >> 16) & 255);
        }
    }
}

// Column sums of B, G, R of columns x0 .. x1 - 1 (zero on entry), kept while the window moves
// down from top row y0 to top row y1 - 1: rows are read in order.
void box_columns_scalar(uint32_t* dst, const uint32_t* src, int n, uint16_t*, uint32_t* sums, int x0, int x1, int y0,
                        int y1, bool stream) {
    const int w = render_width, half = n / 2;
    const uint64_t m = divisor_for(n);
    for (int r = y0; r < y0 + n; r++) {
        const uint32_t* s = src + (size_t)r * w;
        for (int x = x0; x < x1; x++) {
            sums[3 * x] += s[x] & 255;
            sums[3 * x + 1] += (s[x] >> 8) & 255;
            sums[3 * x + 2] += (s[x] >> 16) & 255;
        }
    }
    for (int y = y0;; y++) {
        uint32_t* d = dst + (size_t)(y + half) * w;
#ifdef __SSE2__
        if (stream)
            for (int x = x0; x < x1; x++)
                _mm_stream_si32((int*)&d[x], (int)average(sums[3 * x], sums[3 * x + 1], sums[3 * x + 2], m));
        else
#endif
            for (int x = x0; x < x1; x++) d[x] = average(sums[3 * x], sums[3 * x + 1], sums[3 * x + 2], m);
        if (y + 1 >= y1) break;
        const uint32_t* in = src + (size_t)(y + n) * w;
        const uint32_t* out = src + (size_t)y * w;
        for (int x = x0; x < x1; x++) {
            sums[3 * x] += (in[x] & 255) - (out[x] & 255);
            sums[3 * x + 1] += ((in[x] >> 8) & 255) - ((out[x] >> 8) & 255);
            sums[3 * x + 2] += ((in[x] >> 16) & 255) - ((out[x] >> 16) & 255);
        }
    }
#ifdef __SSE2__
    if (stream) _mm_sfence();
#endif
}

// 2^s >= n / 2 keeps the error x (m n - 2^(16+s)) / (n 2^(16+s)) below 1 / n while
// 255 n^2 < 2^(16+s), which holds for every n up to 128. Checked once per n.
Divide16 divide16_for(int n) {
    if (n <= 1) return {0, 0};
    int s = 0;
    while ((2 << s) < n) s++;
    return {(int)((((int64_t)1 << (16 + s)) + n - 1) / n), s};
}

bool divide16_exact(int n) {
    static std::atomic<int8_t> known[129];  // 0 unknown, 1 exact, -1 not
    if (n < 1 || n > 128) return false;
    int8_t k = known[n].load(std::memory_order_relaxed);
    if (!k) {
        const Divide16 d = divide16_for(n);
        k = 1;
        for (int x = 0; x <= 255 * n && k == 1; x++)
            if ((d.m ? (int)(((uint32_t)x * (uint32_t)d.m) >> (16 + d.s)) : x) != x / n) k = -1;
        known[n].store(k, std::memory_order_relaxed);
    }
    return k == 1;
}

// The row sums' AVX-512 form takes eight pixels a step where AVX2 takes four: the step's prefix
// is a chain of shifted adds, so the wider step halves the chain's length per pixel.
const Form<BoxRowsFn> box_rows_forms[BOX_ROWS_FORMS] = {
    {SIMD_AVX512, 0, blur_lanes::N_AVX3::box_rows, "avx512"},
    {SIMD_AVX2, 0, blur_lanes::N_AVX2::box_rows, "avx2"},
    {SIMD_SCALAR, 0, box_rows_scalar, "scalar"},
};
FORM_FAMILY(BoxRowsFn, box_rows_form, box_rows_forms);

const Form<BoxColumnsFn> box_columns_forms[BOX_COLUMNS_FORMS] = {
    {SIMD_AVX2, 0, blur_lanes::N_AVX2::box_columns, "avx2"},
    {SIMD_SCALAR, 0, box_columns_scalar, "scalar"},
};
FORM_FAMILY(BoxColumnsFn, box_columns_form, box_columns_forms);

namespace {

// The n / 2 edge columns of rows y0 .. y1 - 1, mirrored from inside.
void mirror_columns(uint32_t* frame, int n, int y0, int y1) {
    const int w = render_width, half = n / 2;
    for (int y = y0; y < y1; y++) {
        uint32_t* row = frame + (size_t)y * w;
        for (int i = 0; i < half; i++) {
            row[i] = row[n - 1 - i];
            row[w - 1 - i] = row[w - 1 + i - n];
        }
    }
}

// Edge rows k0 .. k1 - 1 of the n / 2 at the top (k below n / 2) and the n / 2 at the bottom
// (the rest), mirrored from inside: each copies a row the others do not write (the window fits
// the frame with a row to spare).
void mirror_rows(uint32_t* frame, int n, int k0, int k1) {
    const int w = render_width, h = render_height, half = n / 2;
    const size_t bytes = (size_t)w * 4;
    for (int k = k0; k < k1; k++) {
        const int i = k < half ? k : k - half;
        if (k < half)
            memcpy(frame + (size_t)i * w, frame + (size_t)(n - 1 - i) * w, bytes);
        else
            memcpy(frame + (size_t)(h - 1 - i) * w, frame + (size_t)(h - 1 + i - n) * w, bytes);
    }
}

// Bands of rows, each with sums of its own over whole rows: a band of columns walks every row
// in short pieces a page apart, which the processor fetches far worse than whole rows (four
// column bands ran two to three times slower than one). A band's sums start from its own first
// window of n rows, so one band a thread: more bands measured slower at every window. The pool
// gives each thread the band it had the frame before (in passes of up to 32 bands): the pass is
// little arithmetic on many bytes, and a band that met its rows in another core's cache ran
// slower than the whole pass on one thread.
// The first and the last band mirror the edge rows from the rows they wrote, where they wrote all
// of them; else the edges follow in a pass of their own.
// On several threads, windows of more than 16 rows store around the caches: the frame before, the
// bands beside a band read n - 1 of the rows it now writes, and a plain store first takes each of
// those lines back from their caches. On a host whose cores sit far apart, four bands of window 127
// ran four times slower that way, the pass that reads the result included; streamed, the next
// pass reads the rows from memory, which cost more than it saved up to window 16.
void box_columns(uint32_t* dst, const uint32_t* src, int n) {
    const int w = render_width, tops = render_height - n + 1, half = n / 2;
    const BoxColumnsFn form = divide16_exact(n) ? box_columns_form : box_columns_scalar;
    const bool stream = n > 16 && band_pool_parallel();
    std::atomic<bool> top{false}, bottom{false};
    band_rows(tops, [&](int y0, int y1) {
        static thread_local std::vector<uint32_t> sums;
        static thread_local std::vector<uint16_t> sums16;
        sums.assign((size_t)w * 3, 0);
        // on a 64-byte line, so that no vector load or store of the sums is split over two
        sums16.assign((size_t)w * 4 + 16 + 32, 0);
        uint16_t* at = (uint16_t*)(((uintptr_t)sums16.data() + 63) & ~(uintptr_t)63);
        form(dst, src, n, at, sums.data(), 0, w, y0, y1, stream);
        // the band wrote rows y0 + half .. y1 - 1 + half; the top edge copies rows n - half ..
        // n - 1, the bottom one rows tops - 2 .. tops + half - 3
        if (y0 == 0 && y1 + half >= n) {
            mirror_rows(dst, n, 0, half);
            top.store(true, std::memory_order_relaxed);
        }
        if (y1 == tops && y0 + half <= tops - 2) {
            mirror_rows(dst, n, half, 2 * half);
            bottom.store(true, std::memory_order_relaxed);
        }
    });
    const int k0 = top.load() ? half : 0, k1 = bottom.load() ? half : 2 * half;
    if (k0 < k1) band_rows(k1 - k0, [&](int a, int b) { mirror_rows(dst, n, k0 + a, k0 + b); });
}

void lumasatur_table_build(int level) {
    for (int v = 0; v < 256; v++) mixer.lumasatur_table[v] = (uint8_t)(level * v / 255);
}

}  // namespace

// The row of coltab for a previous-frame pixel: levels[(B + G + R) / 3].
static inline int luma_weight(uint32_t p, const uint8_t* levels) {
    return levels[mixer.div3_table[byte_at(p, 0) + byte_at(p, 1) + byte_at(p, 2)]];
}

void blur_luma_table(uint32_t* prev, const uint32_t* live, const uint8_t* levels, int i0, int i1) {
    const uint8_t* clamp = mixer.clamp_table;
    for (int i = i0; i < i1; i++) {
        const uint32_t pp = prev[i], wp = live[i];
        const int k = luma_weight(pp, levels);
        const uint8_t* keep = coltab[k];
        const uint8_t* take = coltab[127 - k];
        prev[i] = (pp & 0xFF000000u) | clamp[keep[byte_at(pp, 0)] + take[byte_at(wp, 0)]] |
                  (uint32_t)clamp[keep[byte_at(pp, 1)] + take[byte_at(wp, 1)]] << 8 |
                  (uint32_t)clamp[keep[byte_at(pp, 2)] + take[byte_at(wp, 2)]] << 16;
    }
}

void blur_lumasatur_table(uint32_t* prev, const uint32_t* live, const uint8_t* levels, int i0, int i1) {
    const uint8_t* clamp = mixer.clamp_table;
    for (int i = i0; i < i1; i++) {
        const uint32_t pp = prev[i], wp = live[i];
        const uint8_t* row = coltab[luma_weight(pp, levels)];
        prev[i] = (pp & 0xFF000000u) | clamp[byte_at(wp, 0) + row[byte_at(pp, 0)]] |
                  (uint32_t)clamp[byte_at(wp, 1) + row[byte_at(pp, 1)]] << 8 |
                  (uint32_t)clamp[byte_at(wp, 2) + row[byte_at(pp, 2)]] << 16;
    }
}

static inline int formula_weight(uint32_t p, int level) {
    return level * ((byte_at(p, 0) + byte_at(p, 1) + byte_at(p, 2)) / 3) / 255;
}

void blur_luma_formula(uint32_t* prev, const uint32_t* live, int level, int i0, int i1) {
    for (int i = i0; i < i1; i++) {
        const uint32_t pp = prev[i], wp = live[i];
        const int k = formula_weight(pp, level);
        uint32_t out = pp & 0xFF000000u;
        for (int c = 0; c < 3; c++)
            out |= (uint32_t)(byte_at(pp, c) * k / 127 + byte_at(wp, c) * (127 - k) / 127) << (8 * c);
        prev[i] = out;
    }
}

void blur_lumasatur_formula(uint32_t* prev, const uint32_t* live, int level, int i0, int i1) {
    for (int i = i0; i < i1; i++) {
        const uint32_t pp = prev[i], wp = live[i];
        const int k = formula_weight(pp, level);
        uint32_t out = pp & 0xFF000000u;
        for (int c = 0; c < 3; c++) {
            const int v = byte_at(wp, c) + byte_at(pp, c) * k / 127;
            out |= (uint32_t)(v < 255 ? v : 255) << (8 * c);
        }
        prev[i] = out;
    }
}

// A blend streams its rows: sixteen lanes gain little over eight, so there is no wider form.
const Form<FeedbackBlurFn> blur_luma_forms[FEEDBACK_BLUR_FORMS] = {
    {SIMD_AVX2, 0, blur_lanes::N_AVX2::blur_luma_rows, "avx2"},
    {SIMD_SCALAR, 0, blur_luma_formula, "scalar"},
};
FORM_FAMILY(FeedbackBlurFn, blur_luma_form, blur_luma_forms);

const Form<FeedbackBlurFn> blur_lumasatur_forms[FEEDBACK_BLUR_FORMS] = {
    {SIMD_AVX2, 0, blur_lanes::N_AVX2::blur_lumasatur_rows, "avx2"},
    {SIMD_SCALAR, 0, blur_lumasatur_formula, "scalar"},
};
FORM_FAMILY(FeedbackBlurFn, blur_lumasatur_form, blur_lumasatur_forms);

int blur_window_clamp(int n, int size) {
    if (n < 1) n = 1;
    while (n > 1 && n + n / 2 + 1 > size) n--;
    return n;
}

// The blurs whose rows come from the same rows of both frames: their row steps over the whole
// frame, in bands.
static void blur_frame_rows(int type, int level) {
    const BlurType* b = &blur_types[type];
    const int arg = blur_rows_arg(b, level);
    if (arg < 0) return;
    uint32_t* prev = mixer.blur_prev_frame;
    const uint32_t* live = main_screen;
    band_rows(render_height, [&](int y0, int y1) { blur_rows(b, arg, prev, live, y0, y1); });
    blur_exchange();
}

void blur_motion(int level) { blur_frame_rows(0, level); }
void blur_lumasatur(int level) { blur_frame_rows(1, level); }
void blur_luma(int level) { blur_frame_rows(2, level); }
void blur_horizontal(int level) { blur_frame_rows(3, level); }

void blur_vertical(int level) {
    if (!blur_frames()) return;
    const int n = blur_window_clamp(clamp_int(level, 1, 127), render_height);
    box_columns(mixer.blur_prev_frame, main_screen, n);
    blur_exchange();
}

void blur_gausian(int level) {
    blur_horizontal(level);
    blur_vertical(level);
}

// The blurs whose every row comes from the same row of the two frames. The feedback blurs' argument
// is the level, with ROWS_TABLE where coltab's rows are not the formula (the level's table built).
constexpr int ROWS_TABLE = 256;

int blur_rows_arg(const BlurType* b, int level) {
    if (!b || !blur_frames()) return -1;
    level = clamp_int(level, 1, 127);
    if (b->blur == blur_motion) return level == 127 ? 0 : 255 - 2 * level;
    if (b->blur == blur_lumasatur || b->blur == blur_luma) {
        if (!coltab) return -1;
        if (gfx_coltab_form() & 2) return level;
        lumasatur_table_build(level);
        return level | ROWS_TABLE;
    }
    if (b->blur == blur_horizontal || b->blur == blur_gausian) return blur_window_clamp(level, render_width);
    return -1;
}

void blur_rows(const BlurType* b, int arg, uint32_t* buffer, const uint32_t* frame, int y0, int y1) {
    const int w = render_width;
    if (b->blur == blur_motion) {
        mmx_blend_const_rows(buffer, frame, arg, y0, y1);
    } else if (b->blur == blur_lumasatur || b->blur == blur_luma) {
        const bool luma = b->blur == blur_luma;
        if (arg & ROWS_TABLE)
            (luma ? blur_luma_table : blur_lumasatur_table)(buffer, frame, mixer.lumasatur_table, y0 * w, y1 * w);
        else
            (luma ? blur_luma_form : blur_lumasatur_form)(buffer, frame, arg, y0 * w, y1 * w);
    } else {
        (divide16_exact(arg) ? box_rows_form : box_rows_scalar)(buffer, frame, arg, y0, y1);
        mirror_columns(buffer, arg, y0, y1);
    }
}

// ---------------------------------------------------------------------------------------------
// Time distortion

void tdistort_cache_clear() {
    tdistort.cache_level = -1;
    tdistort.cache_map = -1;
}

void tdistort_remap(int level, const uint8_t* map) {
    uint8_t* out = mixer.time_distort_map_bytes;
    if (!out || !map) return;
    // twice a level of up to 255 reaches 510: the kernel's lanes take it and saturate at 255
    const int k = clamp_int(2 * level, 0, 510);
    const size_t n = frame_pixels();
    mmx_scale_quarter(reinterpret_cast<uint32_t*>(out), reinterpret_cast<const uint32_t*>(map), k);
    // the kernel takes pairs of four-byte groups; the bytes beyond them one by one
    const size_t done = ((n / 4) & ~(size_t)1) * 4;
    for (size_t i = done; i < n; i++) {
        const int v = (map[i] * k) >> 8;
        out[i] = (uint8_t)(v > 255 ? 255 : v);
    }
}

// The map that the time distortion takes from the fader maps; null when none fits the frame.
static const uint8_t* tdistort_fader_map(int index) {
    const FaderMap* m = fader_map_get(index);
    if (!m || !m->map.pixels || m->map.kind != PICTURE_KIND_GRAY8) return nullptr;
    if (m->map.width != render_width || m->map.height != render_height) return nullptr;
    return static_cast<const uint8_t*>(m->map.pixels);
}

namespace {

// The fader map remapped for `level`, made again only when the level or the map changed; null when
// no fader map fits the frame.
const uint8_t* tdistort_fader_remap(int level) {
    if (level != tdistort.cache_level || mixer.time_distort_map != tdistort.cache_map) {
        const uint8_t* map = tdistort_fader_map(mixer.time_distort_map);
        if (!map) return nullptr;
        tdistort_remap(level, map);
        tdistort.cache_level = level;
        tdistort.cache_map = mixer.time_distort_map;
    }
    return mixer.time_distort_map_bytes;
}

// age[0] is the frame before the current one, age[15] the oldest, age[16] the current frame (at
// history entry pos).
void tdistort_ages(int pos, const uint32_t** age) {
    uint32_t* const* history = mixer.time_distort_history;
    for (int i = 0; i < TIME_DISTORT_HISTORY; i++) age[16 - i] = history[(pos + i) % TIME_DISTORT_HISTORY];
}

void tdistort_fast(uint32_t* frame, const uint32_t* const* age, const uint8_t* map, int i0, int i1) {
    for (int i = i0; i < i1; i++) frame[i] = age[map[i] >> 4][i];
}

int tdistort_level() {
    int level = mixer.time_distort;
    if (mixer.time_distort_gen) level = generator_apply(level, &mixer.gen, 0, 127);
    return level;
}

}  // namespace

void tdistort_apply(int level, uint32_t* frame) {
    uint32_t* const* history = mixer.time_distort_history;
    if (!frame || !history[0] || !mixer.time_distort_map_bytes) return;
    const int pos = clamp_int(tdistort.position, 0, TIME_DISTORT_HISTORY - 1);
    const uint8_t* map = mixer.time_distort_map_bytes;
    if (mixer.time_distort_type == TDISTORT_FRAMEMAP) {
        if (!temp_frame) return;
        uint8_t* luma = reinterpret_cast<uint8_t*>(temp_frame);
        mmx_luma8(luma, history[pos]);
        tdistort_remap(level, luma);
        tdistort_cache_clear();
    } else if (!tdistort_fader_remap(level)) {
        // without a map there are no ages: the frame stays as it is
        return;
    }
    const uint32_t* age[TIME_DISTORT_HISTORY];
    tdistort_ages(pos, age);
    const size_t n = frame_pixels();
    if (mixer.time_distort_type == TDISTORT_FAST) {
        band_span((int)n, 8, 16384, [&](int i0, int i1) { tdistort_fast(frame, age, map, i0, i1); });
        return;
    }
    tdistort_mix(frame, age, map, (int)n);
}

void tdistort_mix_scalar(uint32_t* frame, const uint32_t* const* age, const uint8_t* map, int i0, int i1) {
    for (int i = i0; i < i1; i++) {
        const int m = map[i];
        const uint32_t a = age[m >> 4][i], b = age[(m >> 4) + 1][i];
        const int f = m & 15;
        uint32_t out = 0;
        for (int k = 0; k < 4; k++) {
            const int ca = byte_at(a, k);
            const int v = ca + (byte_at(b, k) - ca) * f / 16;
            out |= (uint32_t)clamp_int(v, 0, 255) << (8 * k);
        }
        frame[i] = out;
    }
}

#ifdef __SSE2__
namespace {

// (b - a) x f / 16 in 16-bit lanes as the wide forms do it.
inline __m128i tdistort_lanes(__m128i a16, __m128i b16, __m128i f16) {
    const __m128i p = _mm_mullo_epi16(_mm_sub_epi16(b16, a16), f16);
    return _mm_add_epi16(a16, _mm_srai_epi16(_mm_add_epi16(p, _mm_and_si128(_mm_srai_epi16(p, 15), _mm_set1_epi16(15))), 4));
}

void tdistort_mix_sse2(uint32_t* frame, const uint32_t* const* age, const uint8_t* map, int i0, int i1) {
    const __m128i zero = _mm_setzero_si128();
    int i = i0;
    for (; i + 4 <= i1; i += 4) {
        const int m0 = map[i], m1 = map[i + 1], m2 = map[i + 2], m3 = map[i + 3];
        const __m128i a = _mm_setr_epi32((int)age[m0 >> 4][i], (int)age[m1 >> 4][i + 1], (int)age[m2 >> 4][i + 2],
                                         (int)age[m3 >> 4][i + 3]);
        const __m128i b = _mm_setr_epi32((int)age[(m0 >> 4) + 1][i], (int)age[(m1 >> 4) + 1][i + 1],
                                         (int)age[(m2 >> 4) + 1][i + 2], (int)age[(m3 >> 4) + 1][i + 3]);
        const __m128i f_lo = _mm_setr_epi16(m0 & 15, m0 & 15, m0 & 15, m0 & 15, m1 & 15, m1 & 15, m1 & 15, m1 & 15);
        const __m128i f_hi = _mm_setr_epi16(m2 & 15, m2 & 15, m2 & 15, m2 & 15, m3 & 15, m3 & 15, m3 & 15, m3 & 15);
        const __m128i lo = tdistort_lanes(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), f_lo);
        const __m128i hi = tdistort_lanes(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), f_hi);
        _mm_storeu_si128((__m128i*)(frame + i), _mm_packus_epi16(lo, hi));
    }
    tdistort_mix_scalar(frame, age, map, i, i1);
}

}  // namespace
#endif

const Form<TdistortMixFn> tdistort_mix_forms[TDISTORT_MIX_FORMS] = {
    {SIMD_AVX2, 0, blur_lanes::N_AVX2::tdistort_mix, "avx2"},
    {SIMD_SSE2, 0, tdistort_mix_sse2, "sse2"},
    {SIMD_SCALAR, 0, tdistort_mix_scalar, "scalar"},
};
FORM_FAMILY(TdistortMixFn, tdistort_mix_form, tdistort_mix_forms);

void tdistort_mix(uint32_t* frame, const uint32_t* const* age, const uint8_t* map, int n) {
    band_span(n, 8, 16384, [&](int i0, int i1) { tdistort_mix_form(frame, age, map, i0, i1); });
}

void blur_scalar::tdistort_mix(uint32_t* frame, const uint32_t* const* age, const uint8_t* map, int n) {
    tdistort_mix_scalar(frame, age, map, 0, n);
}

bool tdistort_rows_begin(uint8_t* first_use, TdistortRows* r) {
    uint32_t* const* history = mixer.time_distort_history;
    if (!first_use || !*first_use || !history[0]) return false;
    const int level = tdistort_level();
    // the frame map is the current frame's luma: it needs the whole frame
    if (level != 0 && mixer.time_distort_type == TDISTORT_FRAMEMAP) return false;
    const int pos = clamp_int(tdistort.position, 0, TIME_DISTORT_HISTORY - 1);
    r->store = history[pos];
    r->map = level != 0 && mixer.time_distort_map_bytes ? tdistort_fader_remap(level) : nullptr;
    if (r->map) tdistort_ages(pos, r->age);
    r->fast = mixer.time_distort_type == TDISTORT_FAST;
    tdistort.position = (pos + 1) % TIME_DISTORT_HISTORY;
    return true;
}

void tdistort_rows(const TdistortRows& r, uint32_t* frame, int y0, int y1) {
    frame_copy_rows(r.store, frame, y0, y1);
    if (!r.map) return;
    const int w = render_width;
    (r.fast ? tdistort_fast : tdistort_mix_form)(frame, r.age, r.map, y0 * w, y1 * w);
}

void tdistort_frame(uint32_t* frame, uint8_t* first_use) {
    uint32_t* const* history = mixer.time_distort_history;
    if (!frame || !first_use || !history[0]) return;
    TdistortRows r;
    if (tdistort_rows_begin(first_use, &r)) {
        band_rows(render_height, [&](int y0, int y1) { tdistort_rows(r, frame, y0, y1); });
        return;
    }
    const int level = tdistort_level();
    if (!*first_use) {
        // 17 frames written in one frame: in bands
        band_rows(render_height, [&](int y0, int y1) {
            for (int k = 0; k < TIME_DISTORT_HISTORY; k++) frame_copy_rows(history[k], frame, y0, y1);
        });
        *first_use = 1;
    }
    tdistort.position = clamp_int(tdistort.position, 0, TIME_DISTORT_HISTORY - 1);
    frame_copy(history[tdistort.position], frame);
    if (level != 0) tdistort_apply(level, frame);
    tdistort.position = (tdistort.position + 1) % TIME_DISTORT_HISTORY;
}

#endif  // HWY_ONCE
