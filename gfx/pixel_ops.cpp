// Whole-frame pixel operations in three forms, one row of pixel_ops_forms each: the scalar
// reference (pixel_ops_scalar.cpp); the SSE2 form, four pixels per 128-bit step in 16-bit lanes,
// the same lane arithmetic as the two-pixel 64-bit loops the formulas come from; and the wide
// form, written once over Highway's lanes and compiled for AVX2. The wide form keeps each byte in
// its own lane of a 16-bit pair (even bytes masked, odd bytes shifted down), so nothing is
// unpacked or packed. Whatever a loop leaves over goes through a small padded block, so the bytes
// stay those of the scalar form.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "gfx/pixel_ops.cpp"
#define HWY_TARGETS (HWY_AVX2)
#include <hwy/foreach_target.h>
#include <hwy/cache_control.h>
#include <hwy/highway.h>

#include <cstring>
#include <vector>

#include "base/band_pool.h"
#include "base/frame.h"
#include "base/util.h"
#include "gfx/pixel_ops.h"

#ifndef VELL_PIXEL_OPS_COMMON
#define VELL_PIXEL_OPS_COMMON
// What every form decides the same way before its lanes run.
namespace pixel_ops_common {

// Pixels are independent, so runs are cut into bands for the band pool; the cuts fall on whole
// steps, and only the last band meets the padded tail.
constexpr int BAND_PIXELS_MIN = 16384;

// A crossfade scales the source into dst below its split and dst into the source from it, by
// level or 255 - level.
struct Split {
    bool below;
    int k;
};
inline Split crossfade_split(int level, int split) {
    level = clamp_int(level, 0, 255);
    return level < split ? Split{true, level} : Split{false, 255 - level};
}

// T = 3 x (255 - level) - 1, or 0 when that product is 0.
inline int threshold_sum_limit(int level) {
    const int t3 = 3 * (255 - (level & 0xFF));
    return t3 == 0 ? 0 : t3 - 1;
}

// table[sum[j]] for j < n by plain loads and stores, which keep the vector units free for the
// lanes (built as vectors, the look-ups take as long again).
// Two at a time (n is even): one 64-bit read of two sums, one 64-bit write of two entries.
#if defined(__clang__)
#define PIXEL_OPS_PLAIN_LOOP __attribute__((noinline))
#else
#define PIXEL_OPS_PLAIN_LOOP __attribute__((noinline, optimize("no-tree-vectorize")))
#endif
PIXEL_OPS_PLAIN_LOOP inline void look_up_run(const uint32_t* table, const uint32_t* sum, uint32_t* out, int n) {
    for (int j = 0; j < n; j += 2) {
        uint64_t two;
        std::memcpy(&two, sum + j, 8);
        const uint64_t v = table[uint32_t(two)] | uint64_t(table[two >> 32]) << 32;
        std::memcpy(out + j, &v, 8);
    }
}

// A luma ramp row as a formula of the channel sum S, in 16-bit lanes: q = floor(S / 3) as
// S x 21846 >> 16, t = min(max(q - q0, 0), d), level = (t << a) x m >> 16 >> b. With d = 256 - 2s
// and q0 = 256 + s - 2 offset it is floor(255 t / d), the row a ramp of softness s gives.
struct RampFormula {
    int q0, d, a, m, b;
};

inline int ramp_formula_level(int sum, const RampFormula& f) {
    const int q = (sum * 21846) >> 16;
    const int t = clamp_int(q - f.q0, 0, f.d);
    return (((t << f.a) * f.m) >> 16) >> f.b;
}

// The formula of softness s at this offset, if a magic multiplier gives floor(255 t / d) for every
// t up to d (all even d but 254 have one), and it gives the level (low half) of each of the row's
// 766 entries.
inline bool ramp_formula_try(const uint32_t* row, int offset, int s, RampFormula* out) {
    if (s < 0 || s > 127) return false;
    RampFormula f = {256 + s - 2 * offset, 256 - 2 * s, 0, 0, 0};
    bool magic = false;
    for (int a = 8; a >= 7 && !magic; a--) {
        if ((f.d << a) > 65535) continue;  // t << a stays a 16-bit lane
        for (int b = 8; b >= 0 && !magic; b--) {
            const int m = ((255 << (16 + b - a)) + f.d - 1) / f.d;
            if (m > 65535) continue;
            f.a = a, f.m = m, f.b = b;
            magic = true;
            for (int t = 0; t <= f.d && magic; t++) magic = (((t << a) * m) >> 16) >> b == 255 * t / f.d;
        }
    }
    if (!magic) return false;
    for (int sum = 0; sum < 766; sum++)
        if ((uint32_t)ramp_formula_level(sum, f) != (row[sum] & 0xFFFF)) return false;
    *out = f;
    return true;
}

// The softness is read back from where the row meets the ends of the ramp: the first q of level
// 255 (q0 + d), or the last q of level 0 (q0, or q0 + 1 when d is 256). A row that meets neither
// end is all 0 or all 255, which the steepest ramp gives; anything else is no ramp of this kind.
inline bool ramp_formula_search(const uint32_t* row, int offset, RampFormula* out) {
    int first_top = -1, last_zero = -1;
    for (int q = 0; q < 256; q++) {
        const uint32_t l = row[3 * q] & 0xFFFF;
        if (l == 0) last_zero = q;
        if (l == 255 && first_top < 0) first_top = q;
    }
    const int base = 2 * offset - 256;
    return (first_top > 0 && ramp_formula_try(row, offset, 256 - base - first_top, out)) ||
           (last_zero >= 0 && ramp_formula_try(row, offset, last_zero + base, out)) ||
           (last_zero >= 0 && ramp_formula_try(row, offset, last_zero + base - 1, out)) ||
           ramp_formula_try(row, offset, 127, out);
}

// The search costs thousands of divisions, and the passes that blend a few rows at a time ask
// for the same row every few rows: each thread keeps its last answer beside a copy of the row.
inline bool ramp_formula_find(const uint32_t* row, int offset, RampFormula* out) {
    struct Last {
        uint32_t row[766];
        int offset = -1;
        bool found = false;
        RampFormula f;
    };
    static thread_local Last last;
    if (offset != last.offset || std::memcmp(row, last.row, sizeof last.row) != 0) {
        std::memcpy(last.row, row, sizeof last.row);
        last.offset = offset;
        last.found = ramp_formula_search(row, offset, &last.f);
    }
    if (last.found) *out = last.f;
    return last.found;
}

inline bool tables_identity(const uint8_t* tb, const uint8_t* tg, const uint8_t* tr) {
    for (int k = 0; k < 256; k++)
        if (tb[k] != k || tg[k] != k || tr[k] != k) return false;
    return true;
}

// The offset warp's pixels x .. w - 1 of row y, one at a time: the rows' tails of the lane forms.
inline void offset_warp_tail(uint32_t* dst, const uint32_t* src, const uint32_t* map, int x, int y, int w, int h,
                             int level) {
    const size_t row = size_t(y) * w;
    for (; x < w; x++) {
        const uint32_t m = map[row + x];
        const int b = m & 0xFF, g = (m >> 8) & 0xFF, r = (m >> 16) & 0xFF;
        int sx = x + (((b + g) * level) >> 9), sy = y + (((g + r) * level) >> 9);
        if (sx > w - 1) sx = w - 1;
        if (sy > h - 1) sy = h - 1;
        dst[row + x] = src[size_t(sy) * w + sx];
    }
}

// The level the offset warp's lane forms take, or -1 where the frame is too large for their
// 15-bit coordinates and the scalar form has drawn it.
inline int offset_warp_level(uint32_t* dst, const uint32_t* src, const uint32_t* map, int level) {
    // (B + G) x level must stay below 65536 in the 16-bit lanes
    level = clamp_int(level, 0, 128);
    if (render_width > 32767 || render_height > 32767) {
        pixel_ops_scalar::mmx_offset_warp(dst, src, map, level);
        return -1;
    }
    return level;
}

// rows(y0, y1) over the frame for the offset warp. A pixel reads src at or after itself in row
// order: in place (dst is src) every read finds a pixel not yet written only in one pass in that
// order.
template <class Rows>
inline void offset_warp_pass(const uint32_t* dst, const uint32_t* src, int h, Rows&& rows) {
    if (dst == src)
        rows(0, h);
    else
        band_rows(h, [&](int y0, int y1) { rows(y0, y1); });
}

}  // namespace pixel_ops_common
#endif

HWY_BEFORE_NAMESPACE();
namespace pixel_ops_lanes {
namespace HWY_NAMESPACE {
// Only the targets listed above are used; the baseline pass this file also gets is left empty.
#if HWY_TARGET == HWY_AVX2
namespace hn = hwy::HWY_NAMESPACE;

using pixel_ops_common::BAND_PIXELS_MIN;
using pixel_ops_scalar::pixel_count;
using D32 = hn::ScalableTag<uint32_t>;
using D16 = hn::Repartition<uint16_t, D32>;
using D8 = hn::Repartition<uint8_t, D32>;
using DI16 = hn::Repartition<int16_t, D32>;
using DI32 = hn::RebindToSigned<D32>;
using V32 = hn::Vec<D32>;
using V16 = hn::Vec<D16>;

HWY_INLINE V16 as16(V32 v) { return hn::BitCast(D16(), v); }
HWY_INLINE V32 as32(V16 v) { return hn::BitCast(D32(), v); }
// The even bytes of each 16-bit lane (B and R), and the odd ones shifted down (G and A).
HWY_INLINE V16 even(V16 v) { return hn::And(v, hn::Set(D16(), 0x00FF)); }
HWY_INLINE V16 odd(V16 v) { return hn::ShiftRight<8>(v); }
// Bytes back from an even result (0..255) and an odd one (its low byte taken).
HWY_INLINE V32 join(V16 e, V16 o) { return as32(hn::Or(e, hn::ShiftLeft<8>(o))); }
HWY_INLINE V32 add_bytes(V32 a, V32 b) { return hn::BitCast(D32(), hn::Add(hn::BitCast(D8(), a), hn::BitCast(D8(), b))); }

// The pixels from dst up to a whole vector, at most n: frames from the allocator start 16 bytes
// into a page, and a run that goes on from the boundary keeps its loads and stores within cache
// lines.
HWY_INLINE int head_to_vector(const uint32_t* dst, int n) {
    const uintptr_t vector_bytes = hn::Lanes(D32()) * 4;
    const int head = int(((0 - reinterpret_cast<uintptr_t>(dst)) & (vector_bytes - 1)) / 4);
    return head < n ? head : n;
}

// block(a, b) on a padded copy of k pixels of dst and src (at most two vectors), so the lanes
// never read or write past them.
template <class Block>
HWY_INLINE void padded(uint32_t* dst, const uint32_t* src, int k, Block block) {
    HWY_ALIGN uint32_t a[2 * HWY_MAX_BYTES / 4] = {}, b[2 * HWY_MAX_BYTES / 4] = {};
    const size_t bytes = size_t(k) * 4;
    std::memcpy(a, dst, bytes);
    std::memcpy(b, src, bytes);
    block(a, b);
    std::memcpy(dst, a, bytes);
}

// How far ahead of its loads each_run asks for lines, in pixels (4 KB).
constexpr int PREFETCH_AHEAD = 1024;

// f over n pixels of dst and src, a vector at a time; the part vectors before the first vector
// boundary and at the end go through padded copies.
template <class F>
HWY_INLINE void each_run(uint32_t* dst, const uint32_t* src, int n, F f) {
    const D32 d;
    const int lanes = (int)hn::Lanes(d);
    auto one = [f](uint32_t* a, const uint32_t* b) { hn::Store(f(hn::Load(D32(), a), hn::Load(D32(), b)), D32(), a); };
    int i = head_to_vector(dst, n);
    if (i > 0) padded(dst, src, i, one);
    for (; i + 4 * lanes <= n; i += 4 * lanes) {
        // Both runs' lines PREFETCH_AHEAD on are asked for now: a kernel of many steps a vector
        // keeps too few loads in flight to keep the memory busy by itself.
        for (int k = 0; k < 4 * lanes; k += (int)(MEM_LINE / 4)) {
            hwy::Prefetch(dst + i + PREFETCH_AHEAD + k);
            hwy::Prefetch(src + i + PREFETCH_AHEAD + k);
        }
        const auto a0 = hn::LoadU(d, dst + i), a1 = hn::LoadU(d, dst + i + lanes);
        const auto a2 = hn::LoadU(d, dst + i + 2 * lanes), a3 = hn::LoadU(d, dst + i + 3 * lanes);
        const auto b0 = hn::LoadU(d, src + i), b1 = hn::LoadU(d, src + i + lanes);
        const auto b2 = hn::LoadU(d, src + i + 2 * lanes), b3 = hn::LoadU(d, src + i + 3 * lanes);
        hn::StoreU(f(a0, b0), d, dst + i);
        hn::StoreU(f(a1, b1), d, dst + i + lanes);
        hn::StoreU(f(a2, b2), d, dst + i + 2 * lanes);
        hn::StoreU(f(a3, b3), d, dst + i + 3 * lanes);
    }
    for (; i + lanes <= n; i += lanes) hn::StoreU(f(hn::LoadU(d, dst + i), hn::LoadU(d, src + i)), d, dst + i);
    if (i < n) padded(dst + i, src + i, n - i, one);
}

// Band cuts fall on whole groups of the run loop's four 256-bit steps.
constexpr int BAND_ALIGN = 32;

template <class F>
HWY_INLINE void each(uint32_t* dst, const uint32_t* src, int n, F f) {
    band_span(n, BAND_ALIGN, BAND_PIXELS_MIN, [&](int i0, int i1) { each_run(dst + i0, src + i0, i1 - i0, f); });
}

template <class F>
HWY_INLINE void each(uint32_t* frame, int n, F f) {
    each(frame, frame, n, [f](V32 p, V32) { return f(p); });
}

// dst + floor((src - dst) x level / 256) per byte, level in every 16-bit lane: the low 16 bits of
// the signed product, shifted as unsigned, added to dst modulo 256.
HWY_INLINE V32 blend_lanes(V32 d32, V32 s32, V16 level) {
    const V16 d = as16(d32), s = as16(s32);
    const V16 e = hn::Mul(hn::Sub(even(s), even(d)), level);
    const V16 o = hn::Mul(hn::Sub(odd(s), odd(d)), level);
    const D8 d8;
    const auto high = hn::MaskFromVec(hn::BitCast(d8, hn::Set(D16(), 0xFF00)));
    return add_bytes(d32, hn::BitCast(D32(), hn::IfThenElse(high, hn::BitCast(d8, o), hn::BitCast(d8, hn::ShiftRight<8>(e)))));
}

// floor(x x k / 128) of the even and odd bytes as the high half of (x << 8) x 2k, k below 128;
// k2 holds 2k.
HWY_INLINE V16 scaled_even(V16 x, V16 k2) { return hn::MulHigh(hn::ShiftLeft<8>(x), k2); }
HWY_INLINE V16 scaled_odd(V16 x, V16 k2) { return hn::MulHigh(hn::And(x, hn::Set(D16(), 0xFF00)), k2); }
// Both at once: the odd byte's x 2k (below 65536) has floor(x k / 128) for its high byte, which
// a byte select puts beside the even result.
HWY_INLINE V32 scaled_bytes(V32 x, V16 k2) {
    const D8 d8;
    const V16 odd_high = hn::Mul(odd(as16(x)), k2);
    const auto high = hn::MaskFromVec(hn::BitCast(d8, hn::Set(D16(), 0xFF00)));
    return hn::BitCast(D32(), hn::IfThenElse(high, hn::BitCast(d8, odd_high), hn::BitCast(d8, scaled_even(as16(x), k2))));
}

// (28 B + 151 G) >> 8 in the low 16-bit lane of each pixel and 76 R >> 8 in the high one; Y is
// their sum.
HWY_INLINE hn::Vec<DI16> luma_halves(V32 p) {
    const V16 v = as16(p);
    const V16 t = hn::Add(hn::Mul(even(v), as16(hn::Set(D32(), 0x004C001Cu))), hn::Mul(odd(v), as16(hn::Set(D32(), 0x00000097u))));
    return hn::BitCast(DI16(), hn::ShiftRight<8>(t));
}

// Y times f in each pixel's 32-bit lane: both halves are below 256, so the pairwise multiply-add
// sums them.
HWY_INLINE hn::Vec<DI32> luma_times(V32 p, hn::Vec<DI16> f) {
    hn::Vec<DI32> unused;
    return hn::ReorderWidenMulAccumulate(DI32(), luma_halves(p), f, hn::Zero(DI32()), unused);
}

HWY_INLINE V32 luma_lanes(V32 p) { return hn::BitCast(D32(), luma_times(p, hn::Set(DI16(), 1))); }

HWY_INLINE V32 channel_sum(V32 p) {
    const V32 m = hn::Set(D32(), 0xFFu);
    return hn::Add(hn::Add(hn::And(p, m), hn::And(hn::ShiftRight<8>(p), m)), hn::And(hn::ShiftRight<16>(p), m));
}

void mmx_blend_const(uint32_t* dst, const uint32_t* src, int level, int count) {
    const V16 l = hn::Set(D16(), uint16_t(clamp_int(level, 0, 256)));
    each(dst, src, pixel_count(count) & ~1, [=](V32 d, V32 s) { return blend_lanes(d, s, l); });
}

void mmx_blend_const_stride(uint32_t* dst, const uint32_t* src, int level, int src_skip) {
    const V16 l = hn::Set(D16(), uint16_t(clamp_int(level, 0, 256)));
    const uint8_t* s = reinterpret_cast<const uint8_t*>(src);
    const int w = render_width & ~1;
    for (int y = 0; y < render_height; y++) {
        // a skipped source row need not keep 4-byte alignment; the unaligned loads do not mind
        each_run(dst, reinterpret_cast<const uint32_t*>(s), w, [=](V32 d, V32 x) { return blend_lanes(d, x, l); });
        dst += render_width;
        s += size_t(render_width) * 4 + src_skip;
    }
}

// B + G + R of each pixel: B + G beside R by the byte pairs' multiply-add (which Highway lacks),
// then the two by the 16-bit pairs'.
HWY_INLINE hn::Vec<DI32> channel_sum32(V32 p) {
    const __m256i pair = _mm256_maddubs_epi16(p.raw, _mm256_set1_epi32(0x00010101));
    return hn::Vec<DI32>{_mm256_madd_epi16(pair, _mm256_set1_epi16(1))};
}

// The luma ramp blend with the levels by the formula, sixteen pixels a step: the sums of two
// vectors packed into one of 16-bit lanes, the levels of all sixteen at once, and each level
// spread back over its pixel's two lanes (the interleaves undo the pack's order). t = min(max(q -
// q0, 0), d) is floor(max(S - 3 q0, 0) / 3) capped at d: ABOVE when q0 >= 0 and shift = 3 q0, else
// shift = -3 q0 is added.
template <bool ABOVE>
HWY_INLINE void luma_ramp_block(uint32_t* dp, const uint32_t* sp, V16 shift, V16 top, V16 m, int a, int b) {
    const D32 d32;
    const D16 d16;
    const size_t lanes = hn::Lanes(d32);
    const V32 s0 = hn::LoadU(d32, sp), s1 = hn::LoadU(d32, sp + lanes);
    const V16 sum = hn::BitCast(d16, hn::ReorderDemote2To(DI16(), channel_sum32(s0), channel_sum32(s1)));
    const V16 third = hn::Set(d16, 21846);
    const V16 t = hn::Min(hn::MulHigh(ABOVE ? hn::SaturatedSub(sum, shift) : hn::Add(sum, shift), third), top);
    const V16 l = hn::ShiftRightSame(hn::MulHigh(hn::ShiftLeftSame(t, a), m), b);
    hn::StoreU(blend_lanes(hn::LoadU(d32, dp), s0, hn::InterleaveLower(d16, l, l)), d32, dp);
    hn::StoreU(blend_lanes(hn::LoadU(d32, dp + lanes), s1, hn::InterleaveUpper(d16, l, l)), d32, dp + lanes);
}

template <bool ABOVE>
void luma_ramp_formula_run(const pixel_ops_common::RampFormula& f, uint32_t* dst, const uint32_t* src, int n) {
    const D16 d16;
    const int block = 2 * (int)hn::Lanes(D32());
    const V16 shift = hn::Set(d16, uint16_t(ABOVE ? 3 * f.q0 : -3 * f.q0));
    const V16 top = hn::Set(d16, uint16_t(f.d)), m = hn::Set(d16, uint16_t(f.m));
    const int a = f.a, b = f.b;
    auto two = [=](uint32_t* dp, const uint32_t* sp) { luma_ramp_block<ABOVE>(dp, sp, shift, top, m, a, b); };
    int i = head_to_vector(dst, n);
    if (i > 0) padded(dst, src, i, two);
    for (; i + block <= n; i += block) luma_ramp_block<ABOVE>(dst + i, src + i, shift, top, m, a, b);
    if (i < n) padded(dst + i, src + i, n - i, two);
}

void mmx_blend_luma_ramp(const uint32_t* ramp, uint32_t* dst, const uint32_t* src, int ramp_offset, int count) {
    ramp_offset = clamp_int(ramp_offset, 0, 255);
    const uint32_t* row = ramp + 6 * ramp_offset;
    pixel_ops_common::RampFormula f;
    if (pixel_ops_common::ramp_formula_find(row, ramp_offset, &f)) {
        band_span(pixel_count(count), BAND_ALIGN, BAND_PIXELS_MIN, [&](int i0, int i1) {
            (f.q0 >= 0 ? luma_ramp_formula_run<true> : luma_ramp_formula_run<false>)(f, dst + i0, src + i0, i1 - i0);
        });
        return;
    }
    // The 766 levels this offset can reach, in both 16-bit lanes of a pixel; past 256 the 16-bit
    // product would wrap, so the scalar form caps there too.
    HWY_ALIGN uint32_t levels[766];
    for (int k = 0; k < 766; k++) {
        const uint32_t l = row[k] & 0xFFFF;
        levels[k] = (l > 256 ? 256 : l) * 0x00010001u;
    }
    // The levels of a run of pixels first, by plain loads from the sums stored by the lanes, then
    // the blend of the run: the look-ups never wait on the lanes, and the gather instruction and
    // lane extracts are slower on some processors and faster on none measured.
    const uint32_t* table = levels;
    auto level_of = [=](V32 s) {
        const D32 d32;
        HWY_ALIGN uint32_t sum[HWY_MAX_BYTES / 4], level[HWY_MAX_BYTES / 4];
        hn::Store(channel_sum(s), d32, sum);
        for (size_t j = 0; j < hn::Lanes(d32); j++) level[j] = table[sum[j]];
        return as16(hn::Load(d32, level));
    };
    band_span(pixel_count(count), BAND_ALIGN, BAND_PIXELS_MIN, [&](int i0, int i1) {
        const D32 d32;
        const int lanes = (int)hn::Lanes(d32);
        constexpr int RUN = 256;
        HWY_ALIGN uint32_t sum[RUN], level[RUN];
        int i = i0;
        for (; i + lanes <= i1;) {
            const int m = (i1 - i < RUN ? i1 - i : RUN) & ~(lanes - 1);
            for (int j = 0; j < m; j += lanes) hn::Store(channel_sum(hn::LoadU(d32, src + i + j)), d32, sum + j);
            pixel_ops_common::look_up_run(table, sum, level, m);
            for (int j = 0; j < m; j += lanes) {
                const V32 l = hn::Load(d32, level + j);
                hn::StoreU(blend_lanes(hn::LoadU(d32, dst + i + j), hn::LoadU(d32, src + i + j), as16(l)), d32, dst + i + j);
            }
            i += m;
        }
        each_run(dst + i, src + i, i1 - i, [=](V32 d, V32 s) { return blend_lanes(d, s, level_of(s)); });
    });
}

void mmx_add_crossfade(uint32_t* dst, const uint32_t* src, int level, int count) {
    const pixel_ops_common::Split split = pixel_ops_common::crossfade_split(level, 128);
    const V16 k2 = hn::Set(D16(), uint16_t(2 * split.k));
    auto f = [=](V32 base, V32 scaled) {
        return hn::BitCast(D32(), hn::SaturatedAdd(hn::BitCast(D8(), base), hn::BitCast(D8(), scaled_bytes(scaled, k2))));
    };
    const int n = pixel_count(count) & ~1;
    if (split.below)
        each(dst, src, n, [=](V32 d, V32 s) { return f(d, s); });
    else
        each(dst, src, n, [=](V32 d, V32 s) { return f(s, d); });
}

// floor(x x k / 128) per byte for k below 64, by the byte pairs' multiply-add (which Highway
// lacks), no byte moved first: the even bytes' x k shifted down, beside the odd bytes' x 2k, whose
// high byte is the odd result. we and wo hold k and 2k at the even and odd bytes.
HWY_INLINE V32 scaled_bytes_small(V32 x, __m256i we, __m256i wo) {
    const __m256i e = _mm256_srli_epi16(_mm256_maddubs_epi16(x.raw, we), 7);
    return V32{_mm256_blendv_epi8(e, _mm256_maddubs_epi16(x.raw, wo), _mm256_set1_epi16(int16_t(0xFF00)))};
}

// The same for k up to 127 in 16-bit lanes: x x 512k >> 16 is the even result plus the odd
// byte's x 2k, whole, and taking away its low byte, the odd product by 2k mod 256 as a signed
// weight, leaves the odd result in the high byte.
HWY_INLINE V32 scaled_bytes_wide(V32 x, __m256i k512, __m256i wo) {
    const __m256i low = _mm256_and_si256(_mm256_maddubs_epi16(x.raw, wo), _mm256_set1_epi16(0xFF));
    return V32{_mm256_sub_epi16(_mm256_mulhi_epu16(x.raw, k512), low)};
}

void mmx_add_fold_crossfade(uint32_t* dst, const uint32_t* src, int level, int count) {
    const pixel_ops_common::Split split = pixel_ops_common::crossfade_split(level, 127);
    const int n = pixel_count(count);
    auto run = [&](auto f) {
        if (split.below)
            each(dst, src, n, [=](V32 d, V32 s) { return f(d, s); });
        else
            each(dst, src, n, [=](V32 d, V32 s) { return f(s, d); });
    };
    // v = b + t: up to 255 it is the byte sum w, above it 511 - v is ~w
    if (split.k < 64) {
        // t < 128: the sum wrapped where b has its top bit and w has not
        const __m256i we = _mm256_set1_epi16(int16_t(split.k)), wo = _mm256_set1_epi16(int16_t(2 * split.k << 8));
        run([=](V32 base, V32 scaled) {
            const __m256i w = _mm256_add_epi8(base.raw, scaled_bytes_small(scaled, we, wo).raw);
            const __m256i wrapped = _mm256_cmpgt_epi8(_mm256_setzero_si256(), _mm256_andnot_si256(w, base.raw));
            return V32{_mm256_xor_si256(w, wrapped)};
        });
        return;
    }
    // t up to 255: the sum wrapped where it is below t
    auto fold = [](V32 base, V32 scaled) {
        const D8 d8;
        const hn::Vec<D8> t = hn::BitCast(d8, scaled), sum = hn::Add(hn::BitCast(d8, base), t);
        const hn::Vec<D8> kept = hn::VecFromMask(d8, hn::Eq(hn::Max(sum, t), sum));
        return hn::BitCast(D32(), hn::Xor(hn::Not(kept), sum));
    };
    if (split.k == 128) {  // level 127: t is the scaled byte itself
        run(fold);
        return;
    }
    const __m256i k512 = _mm256_set1_epi16(int16_t(512 * split.k)), wo = _mm256_set1_epi16(int16_t((2 * split.k & 0xFF) << 8));
    run([=](V32 base, V32 scaled) { return fold(base, scaled_bytes_wide(scaled, k512, wo)); });
}

void mmx_dif_crossfade_rows(uint32_t* dst, const uint32_t* src, int level, int y0, int y1) {
    const pixel_ops_common::Split split = pixel_ops_common::crossfade_split(level, 127);
    const V16 k2 = hn::Set(D16(), uint16_t(2 * split.k));
    const DI16 di;
    // a negative v becomes -v - 1, its one's complement
    auto fix = [=](hn::Vec<DI16> v) { return hn::BitCast(D16(), hn::Xor(v, hn::ShiftRight<15>(v))); };
    const int n = pixel_ops_scalar::row_pixels(y0, y1, frame_pixels(), &dst, &src);
    if (split.below)
        each(dst, src, n, [=](V32 d32, V32 s32) {
            const V16 d = as16(d32), s = as16(s32);
            return join(fix(hn::Sub(hn::BitCast(di, even(d)), hn::BitCast(di, scaled_even(s, k2)))),
                        fix(hn::Sub(hn::BitCast(di, odd(d)), hn::BitCast(di, scaled_odd(s, k2)))));
        });
    else
        each(dst, src, n, [=](V32 d32, V32 s32) {
            const V16 d = as16(d32), s = as16(s32);
            return join(fix(hn::Sub(hn::BitCast(di, scaled_even(d, k2)), hn::BitCast(di, even(s)))),
                        fix(hn::Sub(hn::BitCast(di, scaled_odd(d, k2)), hn::BitCast(di, odd(s)))));
        });
}

void mmx_multiply_crossfade_rows(uint32_t* dst, const uint32_t* src, int level, int y0, int y1) {
    level = clamp_int(level, 0, 255);
    const bool below = level < 128;
    const V16 l = hn::Set(D16(), uint16_t(below ? 2 * level : 2 * level - 256));
    // m = floor(a b / 256); the step's low 16 bits shifted as unsigned, the sum's low byte kept
    auto towards_m = [=](V16 a, V16 b) {
        const V16 m = hn::ShiftRight<8>(hn::Mul(a, b));
        return hn::Add(a, hn::ShiftRight<8>(hn::Mul(hn::Sub(m, a), l)));
    };
    auto towards_src = [=](V16 a, V16 b) {
        const V16 m = hn::ShiftRight<8>(hn::Mul(a, b));
        return hn::Add(m, hn::ShiftRight<8>(hn::Mul(hn::Sub(b, m), l)));
    };
    const int n = pixel_ops_scalar::row_pixels(y0, y1, frame_pixels() & ~(size_t)1, &dst, &src);
    const V16 low = hn::Set(D16(), 0x00FF);
    if (below)
        each(dst, src, n, [=](V32 d32, V32 s32) {
            const V16 d = as16(d32), s = as16(s32);
            return join(hn::And(towards_m(even(d), even(s)), low), towards_m(odd(d), odd(s)));
        });
    else
        each(dst, src, n, [=](V32 d32, V32 s32) {
            const V16 d = as16(d32), s = as16(s32);
            return join(hn::And(towards_src(even(d), even(s)), low), towards_src(odd(d), odd(s)));
        });
}

void mmx_add_saturate(uint32_t* dst, const uint32_t* src, int count) {
    const D8 d8;
    each(dst, src, pixel_count(count) & ~1,
         [=](V32 d, V32 s) { return hn::BitCast(D32(), hn::SaturatedAdd(hn::BitCast(d8, d), hn::BitCast(d8, s))); });
}

void mmx_sub_saturate(uint32_t* dst, const uint32_t* src, int count) {
    const D8 d8;
    each(dst, src, pixel_count(count) & ~1,
         [=](V32 d, V32 s) { return hn::BitCast(D32(), hn::SaturatedSub(hn::BitCast(d8, d), hn::BitCast(d8, s))); });
}

void mmx_gray(uint32_t* frame) {
    each(frame, (int)frame_pixels() & ~1, [=](V32 p) {
        const V32 y2 = as32(hn::Mul(as16(luma_lanes(p)), hn::Set(D16(), 0x0101)));  // Y in both low bytes
        return hn::Or(y2, hn::ShiftLeft<16>(y2));
    });
}

void mmx_saturation(uint32_t* frame, int level) {
    level = clamp_int(level, 0, 127);
    // sat((c x level + Y x (64 - level)) >> 6): for levels 0..127 the sum fits a signed lane and
    // >> 6 floors
    const DI16 di;
    const V16 l = hn::Set(D16(), uint16_t(level)), rest = hn::Set(D16(), uint16_t(64 - level));
    const hn::Vec<DI16> zero = hn::Zero(di), top = hn::Set(di, 255);
    // the low 16 bits of each pixel's Y x (64 - level) copied into both of its lanes
    alignas(16) static const uint8_t low_twice[16] = {0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13};
    const hn::Vec<D8> spread = hn::LoadDup128(D8(), low_twice);
    each(frame, (int)frame_pixels() & ~1, [=](V32 p) {
        const V16 k2 = hn::BitCast(D16(), hn::TableLookupBytes(hn::BitCast(D8(), luma_times(p, hn::BitCast(di, rest))), spread));
        const V16 v = as16(p);
        auto channel = [=](V16 c) {
            const hn::Vec<DI16> x = hn::ShiftRight<6>(hn::BitCast(di, hn::Add(hn::Mul(c, l), k2)));
            return hn::BitCast(D16(), hn::Min(hn::Max(x, zero), top));
        };
        return join(channel(even(v)), channel(odd(v)));
    });
}

void mmx_threshold_sum_rows(uint32_t* frame, int level, uint32_t colour_low, uint32_t colour_high, int y0, int y1) {
    const int n = pixel_ops_scalar::row_pixels(y0, y1, frame_pixels() & ~(size_t)1, &frame);
    const DI32 di;
    const hn::Vec<DI32> t = hn::Set(di, pixel_ops_common::threshold_sum_limit(level));
    const V32 low = hn::Set(D32(), colour_low), high = hn::Set(D32(), colour_high);
    each(frame, n, [=](V32 p) {
        return hn::IfThenElse(hn::RebindMask(D32(), hn::BitCast(di, channel_sum(p)) > t), high, low);
    });
}

void mmx_multiply_rows(uint32_t* dst, const uint32_t* src, int y0, int y1) {
    const int n = pixel_ops_scalar::row_pixels(y0, y1, frame_pixels() & ~(size_t)1, &dst, &src);
    // the odd products' high bytes are already in place
    const V16 high = hn::Set(D16(), 0xFF00);
    each(dst, src, n, [=](V32 d32, V32 s32) {
        const V16 d = as16(d32), s = as16(s32);
        return as32(hn::Or(hn::ShiftRight<8>(hn::Mul(even(d), even(s))), hn::And(hn::Mul(odd(d), odd(s)), high)));
    });
}

// The identity tables keep dst's alpha and take the colour bytes of src.
void colour_copy(uint32_t* dst, const uint32_t* src, int n) {
    const V32 alpha = hn::Set(D32(), 0xFF000000u);
    each(dst, src, n, [=](V32 d, V32 s) { return hn::Or(hn::And(d, alpha), hn::AndNot(alpha, s)); });
}

// B and G through one 65536-entry table (128 KB, in the second-level cache) and R through a table
// shifted into place: two plain reads a pixel where the SSE2 form makes three. The build is 65536
// stores against the frame's 921600 pixels.
void mmx_colour_tables_rows(uint32_t* dst, const uint32_t* src, const uint8_t* tb, const uint8_t* tg,
                            const uint8_t* tr, int y0, int y1) {
    const int n = pixel_ops_scalar::row_pixels(y0, y1, frame_pixels(), &dst, &src);
    if (pixel_ops_common::tables_identity(tb, tg, tr)) {
        colour_copy(dst, src, n);
        return;
    }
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
    band_span(n, BAND_ALIGN, BAND_PIXELS_MIN, [&](int i0, int i1) {
        for (int i = i0; i < i1; i++) {
            const uint32_t p = src[i];
            dst[i] = (dst[i] & 0xFF000000u) | bg[p & 0xFFFF] | r32[(p >> 16) & 255];
        }
    });
}

// The SSE2 form's lanes eight wide. The gather stays plain loads from the stored offsets: on this
// processor the gather instruction measured slower.
void mmx_offset_warp(uint32_t* dst, const uint32_t* src, const uint32_t* map, int level) {
    level = pixel_ops_common::offset_warp_level(dst, src, map, level);
    if (level < 0) return;
    const int w = render_width, h = render_height;
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i l = _mm256_set1_epi32(level);
    const __m256i last_x = _mm256_set1_epi32(w - 1), last_y = _mm256_set1_epi32(h - 1);
    const __m256i width = _mm256_set1_epi32(w);
    const __m256i eight = _mm256_set1_epi32(8);
    auto rows = [&](int y_begin, int y_end) {
        alignas(32) uint32_t at[8];
        for (int y = y_begin; y < y_end; y++) {
            const size_t row = size_t(y) * w;
            const __m256i yv = _mm256_set1_epi32(y);
            __m256i xv = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
            int x = 0;
            for (; x + 8 <= w; x += 8) {
                const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(map + row + x));
                const __m256i b = _mm256_and_si256(m, byte);
                const __m256i g = _mm256_and_si256(_mm256_srli_epi32(m, 8), byte);
                const __m256i r = _mm256_and_si256(_mm256_srli_epi32(m, 16), byte);
                // products below 65536 with zero high halves: the 16-bit multiply is exact
                const __m256i dx = _mm256_srli_epi32(_mm256_mullo_epi16(_mm256_add_epi32(b, g), l), 9);
                const __m256i dy = _mm256_srli_epi32(_mm256_mullo_epi16(_mm256_add_epi32(g, r), l), 9);
                const __m256i sx = _mm256_min_epi32(_mm256_add_epi32(xv, dx), last_x);
                const __m256i sy = _mm256_min_epi32(_mm256_add_epi32(yv, dy), last_y);
                _mm256_store_si256(reinterpret_cast<__m256i*>(at), _mm256_add_epi32(_mm256_madd_epi16(sy, width), sx));
                // all eight map pixels and sources are read before dst is written, so dst may be the map
                const __m256i v = _mm256_setr_epi32(int(src[at[0]]), int(src[at[1]]), int(src[at[2]]), int(src[at[3]]),
                                                    int(src[at[4]]), int(src[at[5]]), int(src[at[6]]), int(src[at[7]]));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + row + x), v);
                xv = _mm256_add_epi32(xv, eight);
            }
            pixel_ops_common::offset_warp_tail(dst, src, map, x, y, w, h, level);
        }
    };
    pixel_ops_common::offset_warp_pass(dst, src, h, rows);
}

#endif  // HWY_TARGET == HWY_AVX2
}  // namespace HWY_NAMESPACE
}  // namespace pixel_ops_lanes
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#if defined(__SSE2__)
#include <emmintrin.h>

namespace pixel_ops_sse2 {
namespace {

using pixel_ops_common::BAND_PIXELS_MIN;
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

template <class F>
inline void each4(uint32_t* dst, const uint32_t* src, int n, F f) {
    band_span(n, 8, BAND_PIXELS_MIN, [&](int i0, int i1) { each4_run(dst + i0, src + i0, i1 - i0, f); });
}

template <class F>
inline void each4(uint32_t* frame, int n, F f) {
    each4(frame, frame, n, [&](__m128i d, __m128i) { return f(d); });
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
    each4(dst, src, n, [&](__m128i d, __m128i s) { return blend_step(d, s, l, l); });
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
    const pixel_ops_common::Split split = pixel_ops_common::crossfade_split(level, 128);
    __m128i l = _mm_set1_epi16(short(split.k));
    // below the split the source is scaled into dst, from it dst is scaled into the source
    auto f = [&](__m128i scaled, __m128i base) {
        __m128i pl = _mm_srli_epi16(_mm_mullo_epi16(lo16(scaled), l), 7);
        __m128i ph = _mm_srli_epi16(_mm_mullo_epi16(hi16(scaled), l), 7);
        return _mm_adds_epu8(base, _mm_packus_epi16(pl, ph));
    };
    const int n = pixel_count(count) & ~1;
    if (split.below)
        each4(dst, src, n, [&](__m128i d, __m128i s) { return f(s, d); });
    else
        each4(dst, src, n, [&](__m128i d, __m128i s) { return f(d, s); });
}

void mmx_add_fold_crossfade(uint32_t* dst, const uint32_t* src, int level, int count) {
    const pixel_ops_common::Split split = pixel_ops_common::crossfade_split(level, 127);
    __m128i l = _mm_set1_epi16(short(split.k));
    const __m128i fold = _mm_set1_epi16(511);
    auto f = [&](__m128i scaled, __m128i base) {
        __m128i vl = _mm_add_epi16(lo16(base), _mm_srli_epi16(_mm_mullo_epi16(lo16(scaled), l), 7));
        __m128i vh = _mm_add_epi16(hi16(base), _mm_srli_epi16(_mm_mullo_epi16(hi16(scaled), l), 7));
        // v up to 255 stays, above it 511 - v is the smaller of the two
        vl = _mm_min_epi16(vl, _mm_sub_epi16(fold, vl));
        vh = _mm_min_epi16(vh, _mm_sub_epi16(fold, vh));
        return _mm_packus_epi16(vl, vh);
    };
    const int n = pixel_count(count);
    if (split.below)
        each4(dst, src, n, [&](__m128i d, __m128i s) { return f(s, d); });
    else
        each4(dst, src, n, [&](__m128i d, __m128i s) { return f(d, s); });
}

void mmx_dif_crossfade_rows(uint32_t* dst, const uint32_t* src, int level, int y0, int y1) {
    const pixel_ops_common::Split split = pixel_ops_common::crossfade_split(level, 127);
    __m128i l = _mm_set1_epi16(short(split.k));
    // below: dst - scaled src; from 127: scaled dst - src. flip turns the first into the second's order.
    auto f = [&](__m128i scaled, __m128i other, bool flip) {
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
    const int n = row_pixels(y0, y1, frame_pixels(), &dst, &src);
    if (split.below)
        each4(dst, src, n, [&](__m128i d, __m128i s) { return f(s, d, true); });
    else
        each4(dst, src, n, [&](__m128i d, __m128i s) { return f(d, s, false); });
}

void mmx_multiply_crossfade_rows(uint32_t* dst, const uint32_t* src, int level, int y0, int y1) {
    level = clamp_int(level, 0, 255);
    const bool below = level < 128;
    __m128i l = _mm_set1_epi16(short(below ? 2 * level : 2 * level - 256));
    const __m128i low_byte = _mm_set1_epi16(0xFF);
    auto half = [&](__m128i a, __m128i b, bool towards_m) {
        __m128i m = _mm_srli_epi16(_mm_mullo_epi16(a, b), 8);
        __m128i from = towards_m ? a : m, to = towards_m ? m : b;
        __m128i step = _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(to, from), l), 8);
        return _mm_and_si128(_mm_add_epi16(from, step), low_byte);
    };
    const int n = row_pixels(y0, y1, frame_pixels() & ~(size_t)1, &dst, &src);
    each4(dst, src, n, [&](__m128i d, __m128i s) {
        return _mm_packus_epi16(half(lo16(d), lo16(s), below), half(hi16(d), hi16(s), below));
    });
}

void mmx_add_saturate(uint32_t* dst, const uint32_t* src, int count) {
    each4(dst, src, pixel_count(count) & ~1, [](__m128i d, __m128i s) { return _mm_adds_epu8(d, s); });
}

void mmx_sub_saturate(uint32_t* dst, const uint32_t* src, int count) {
    each4(dst, src, pixel_count(count) & ~1, [](__m128i d, __m128i s) { return _mm_subs_epu8(d, s); });
}

void mmx_add_color(uint32_t* frame, uint32_t colour, int count) {
    __m128i c = _mm_set1_epi32(int(colour & 0x00FFFFFFu));  // alpha byte 0 leaves alpha alone
    each4(frame, pixel_count(count) & ~1, [&](__m128i p) { return _mm_adds_epu8(p, c); });
}

void mmx_gray(uint32_t* frame) {
    each4(frame, (int)frame_pixels() & ~1, [](__m128i p) { return spread_bytes(luma4(p)); });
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


}  // namespace

void mmx_saturation(uint32_t* frame, int level) {
    level = clamp_int(level, 0, 127);
    __m128i l = _mm_set1_epi16(short(level)), rest = _mm_set1_epi16(short(64 - level));
    int n = (int)frame_pixels() & ~1;
    const int wide = n & ~7;
    band_span(wide, 8, BAND_PIXELS_MIN, [&](int i0, int i1) {
        for (int i = i0; i < i1; i += 8) {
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

void mmx_threshold_sum_rows(uint32_t* frame, int level, uint32_t colour_low, uint32_t colour_high, int y0, int y1) {
    const int n = row_pixels(y0, y1, frame_pixels() & ~(size_t)1, &frame);
    __m128i t = _mm_set1_epi32(pixel_ops_common::threshold_sum_limit(level));
    __m128i low = _mm_set1_epi32(int(colour_low)), high = _mm_set1_epi32(int(colour_high));
    each4(frame, n, [&](__m128i p) { return select(_mm_cmpgt_epi32(channel_sum4(p), t), high, low); });
}

void mmx_threshold_channels(uint32_t* frame, int level, uint32_t colour_low, uint32_t colour_high) {
    // unsigned byte compare through the signed one: both sides offset by 128
    const __m128i bias = _mm_set1_epi8(char(0x80));
    __m128i t = _mm_set1_epi8(char((255 - (level & 0xFF)) ^ 0x80));
    __m128i low = _mm_set1_epi32(int(colour_low)), high = _mm_set1_epi32(int(colour_high));
    each4(frame, (int)frame_pixels() & ~1,
          [&](__m128i p) { return select(_mm_cmpgt_epi8(_mm_xor_si128(p, bias), t), high, low); });
}

void mmx_scale_rows(uint32_t* frame, uint32_t colour, int y0, int y1) {
    const int n = row_pixels(y0, y1, frame_pixels() & ~(size_t)1, &frame);
    __m128i k = lo16(_mm_set1_epi32(int(colour)));
    each4(frame, n, [&](__m128i p) { return scale_bytes(p, k, k); });
}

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

void mmx_colour_tables_rows(uint32_t* dst, const uint32_t* src, const uint8_t* tb, const uint8_t* tg,
                            const uint8_t* tr, int y0, int y1) {
    const int n = row_pixels(y0, y1, frame_pixels(), &dst, &src);
    if (pixel_ops_common::tables_identity(tb, tg, tr)) {
        const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
        each4(dst, src, n, [&](__m128i d, __m128i s) { return select(alpha, d, s); });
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

void mmx_gather(const uint8_t* src_base, uint32_t* dst, const uint32_t* index, int count) {
    int n = pixel_count(count);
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
    level = pixel_ops_common::offset_warp_level(dst, src, map, level);
    if (level < 0) return;
    const int w = render_width, h = render_height;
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
            pixel_ops_common::offset_warp_tail(dst, src, map, x, y, w, h, level);
        }
    };
    pixel_ops_common::offset_warp_pass(dst, src, h, rows);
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

void mmx_gradient_rows_part(uint32_t* dst, const uint32_t* src_row, int rows, int mode, int j0, int j1) {
    if (rows < 1 || mode < 0 || mode > 2) return;
    int w = render_width;
    int step = 65280 / rows;
    for (int j = j0 < 0 ? 0 : j0; j < j1 && j < rows; j++) {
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

void mmx_gradient_rows(uint32_t* dst, const uint32_t* src_row, int rows, int mode) {
    mmx_gradient_rows_part(dst, src_row, rows, mode, 0, rows);
}

}  // namespace pixel_ops_sse2
#endif

#if defined(__x86_64__)
#include <immintrin.h>

namespace {

// Sixteen pixels: each table in four registers, looked up by the byte permute of two registers for
// the bytes below 128 and of the other two for the rest; the channels then picked by position.
// It changes the algorithm (no table build, no scattered reads), so it keeps its own form.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))) void colour_tables_run_vbmi(
    uint32_t* dst, const uint32_t* src, const uint8_t* tb, const uint8_t* tg, const uint8_t* tr, int i0, int i1) {
    const __m512i b0 = _mm512_loadu_si512(tb), b1 = _mm512_loadu_si512(tb + 64), b2 = _mm512_loadu_si512(tb + 128),
                  b3 = _mm512_loadu_si512(tb + 192);
    const __m512i g0 = _mm512_loadu_si512(tg), g1 = _mm512_loadu_si512(tg + 64), g2 = _mm512_loadu_si512(tg + 128),
                  g3 = _mm512_loadu_si512(tg + 192);
    const __m512i r0 = _mm512_loadu_si512(tr), r1 = _mm512_loadu_si512(tr + 64), r2 = _mm512_loadu_si512(tr + 128),
                  r3 = _mm512_loadu_si512(tr + 192);
    const __mmask64 green = 0x2222222222222222ull, red = green << 1, alpha = green << 2;
    int i = i0;
    for (; i + 16 <= i1; i += 16) {
        const __m512i x = _mm512_loadu_si512(src + i);
        const __mmask64 high = _mm512_movepi8_mask(x);
        const __m512i vb = _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(b0, x, b1), _mm512_permutex2var_epi8(b2, x, b3));
        const __m512i vg = _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(g0, x, g1), _mm512_permutex2var_epi8(g2, x, g3));
        const __m512i vr = _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(r0, x, r1), _mm512_permutex2var_epi8(r2, x, r3));
        const __m512i v = _mm512_mask_blend_epi8(red, _mm512_mask_blend_epi8(green, vb, vg), vr);
        _mm512_storeu_si512(dst + i, _mm512_mask_blend_epi8(alpha, v, _mm512_loadu_si512(dst + i)));
    }
    for (; i < i1; i++) {
        const uint32_t p = src[i];
        dst[i] = (dst[i] & 0xFF000000u) | tb[p & 255] | uint32_t(tg[(p >> 8) & 255]) << 8 | uint32_t(tr[(p >> 16) & 255]) << 16;
    }
}

void colour_tables_vbmi(uint32_t* dst, const uint32_t* src, const uint8_t* tb, const uint8_t* tg, const uint8_t* tr,
                        int y0, int y1) {
    const int n = pixel_ops_scalar::row_pixels(y0, y1, frame_pixels(), &dst, &src);
    if (pixel_ops_common::tables_identity(tb, tg, tr)) {
        pixel_ops_lanes::N_AVX2::colour_copy(dst, src, n);
        return;
    }
    band_span(n, 16, pixel_ops_common::BAND_PIXELS_MIN,
              [&](int i0, int i1) { colour_tables_run_vbmi(dst, src, tb, tg, tr, i0, i1); });
}

}  // namespace
#endif

namespace {

// Every operation of one form's namespace, in PixelOpsRow's order.
#define PIXEL_OPS_ROW_OF(ns)                                                                              \
    {                                                                                                     \
        ns::mmx_blend_const, ns::mmx_blend_const_stride, ns::mmx_blend_indexed, ns::mmx_blend_luma_ramp,  \
            ns::mmx_invert_blend, ns::mmx_add_crossfade, ns::mmx_add_fold_crossfade, ns::mmx_dif_crossfade_rows, \
            ns::mmx_multiply_crossfade_rows, ns::mmx_add_saturate, ns::mmx_sub_saturate, ns::mmx_add_color,   \
            ns::mmx_gray, ns::mmx_luma8, ns::mmx_saturation, ns::mmx_threshold_sum_rows,                 \
            ns::mmx_threshold_channels, ns::mmx_scale_rows, ns::mmx_multiply_rows, ns::mmx_scale_quarter, \
            ns::mmx_colour_tables_rows, ns::mmx_grey_sum_table_rows, ns::mmx_gather, ns::mmx_offset_warp,          \
            ns::mmx_deinterlace_even, ns::mmx_deinterlace_odd, ns::mmx_gradient_fill, ns::mmx_gradient_rows, \
            ns::mmx_gradient_rows_part,                                                                    \
    }

constexpr PixelOpsRow pixel_ops_scalar_row = PIXEL_OPS_ROW_OF(pixel_ops_scalar);

#if defined(__SSE2__)
constexpr PixelOpsRow pixel_ops_sse2_row = PIXEL_OPS_ROW_OF(pixel_ops_sse2);

// The lanes form where it has the operation, the SSE2 form for the rest (those gain nothing from
// wider lanes: table reads, gathers, row copies).
constexpr PixelOpsRow lanes_row() {
    namespace lanes = pixel_ops_lanes::N_AVX2;
    PixelOpsRow r = pixel_ops_sse2_row;
    r.blend_const = lanes::mmx_blend_const;
    r.blend_const_stride = lanes::mmx_blend_const_stride;
    r.blend_luma_ramp = lanes::mmx_blend_luma_ramp;
    r.add_crossfade = lanes::mmx_add_crossfade;
    r.add_fold_crossfade = lanes::mmx_add_fold_crossfade;
    r.dif_crossfade_rows = lanes::mmx_dif_crossfade_rows;
    r.multiply_crossfade_rows = lanes::mmx_multiply_crossfade_rows;
    r.add_saturate = lanes::mmx_add_saturate;
    r.sub_saturate = lanes::mmx_sub_saturate;
    r.gray = lanes::mmx_gray;
    r.saturation = lanes::mmx_saturation;
    r.threshold_sum_rows = lanes::mmx_threshold_sum_rows;
    r.multiply_rows = lanes::mmx_multiply_rows;
    r.colour_tables_rows = lanes::mmx_colour_tables_rows;
    r.offset_warp = lanes::mmx_offset_warp;
    return r;
}
constexpr PixelOpsRow pixel_ops_lanes_row = lanes_row();

constexpr PixelOpsRow vbmi_row() {
    PixelOpsRow r = pixel_ops_lanes_row;
    r.colour_tables_rows = colour_tables_vbmi;
    return r;
}
constexpr PixelOpsRow pixel_ops_vbmi_row = vbmi_row();
#endif

}  // namespace

constexpr Form<const PixelOpsRow*> pixel_ops_forms[PIXEL_OPS_FORMS] = {
#if defined(__SSE2__)
    {SIMD_AVX512, CPU_AVX512VBMI, &pixel_ops_vbmi_row, "avx512vbmi"},
    {SIMD_AVX2, 0, &pixel_ops_lanes_row, "avx2"},
    {SIMD_SSE2, 0, &pixel_ops_sse2_row, "sse2"},
#endif
    {SIMD_SCALAR, 0, &pixel_ops_scalar_row, "scalar"},
};
FORM_FAMILY(const PixelOpsRow*, pixel_ops_row, pixel_ops_forms);

void mmx_blend_const(uint32_t* dst, const uint32_t* src, int level, int count) { pixel_ops_row->blend_const(dst, src, level, count); }
void mmx_blend_const_stride(uint32_t* dst, const uint32_t* src, int level, int src_skip) { pixel_ops_row->blend_const_stride(dst, src, level, src_skip); }
void mmx_blend_indexed(uint32_t* dst, const uint32_t* src, const uint8_t* index, const uint8_t* table) { pixel_ops_row->blend_indexed(dst, src, index, table); }
bool mmx_luma_ramp_computed(const uint32_t* ramp, int ramp_offset) {
    ramp_offset = clamp_int(ramp_offset, 0, 255);
    pixel_ops_common::RampFormula f;
    return pixel_ops_common::ramp_formula_find(ramp + 6 * ramp_offset, ramp_offset, &f);
}
void mmx_blend_luma_ramp(const uint32_t* ramp, uint32_t* dst, const uint32_t* src, int ramp_offset, int count) { pixel_ops_row->blend_luma_ramp(ramp, dst, src, ramp_offset, count); }
void mmx_invert_blend(uint32_t* frame, int level) { pixel_ops_row->invert_blend(frame, level); }
void mmx_add_crossfade(uint32_t* dst, const uint32_t* src, int level, int count) { pixel_ops_row->add_crossfade(dst, src, level, count); }
void mmx_add_fold_crossfade(uint32_t* dst, const uint32_t* src, int level, int count) { pixel_ops_row->add_fold_crossfade(dst, src, level, count); }
void mmx_dif_crossfade(uint32_t* dst, const uint32_t* src, int level) { pixel_ops_row->dif_crossfade_rows(dst, src, level, 0, render_height); }
void mmx_multiply_crossfade(uint32_t* dst, const uint32_t* src, int level) {
    pixel_ops_row->multiply_crossfade_rows(dst, src, level, 0, render_height);
}
void mmx_dif_crossfade_rows(uint32_t* dst, const uint32_t* src, int level, int y0, int y1) {
    pixel_ops_row->dif_crossfade_rows(dst, src, level, y0, y1);
}
void mmx_multiply_crossfade_rows(uint32_t* dst, const uint32_t* src, int level, int y0, int y1) {
    pixel_ops_row->multiply_crossfade_rows(dst, src, level, y0, y1);
}
void mmx_add_saturate(uint32_t* dst, const uint32_t* src, int count) { pixel_ops_row->add_saturate(dst, src, count); }
void mmx_sub_saturate(uint32_t* dst, const uint32_t* src, int count) { pixel_ops_row->sub_saturate(dst, src, count); }
void mmx_add_color(uint32_t* frame, uint32_t colour, int count) { pixel_ops_row->add_color(frame, colour, count); }
void mmx_gray(uint32_t* frame) { pixel_ops_row->gray(frame); }
void mmx_luma8(uint8_t* dst, const uint32_t* src) { pixel_ops_row->luma8(dst, src); }
void mmx_saturation(uint32_t* frame, int level) { pixel_ops_row->saturation(frame, level); }
void mmx_threshold_sum(uint32_t* frame, int level, uint32_t colour_low, uint32_t colour_high) { pixel_ops_row->threshold_sum_rows(frame, level, colour_low, colour_high, 0, render_height); }
void mmx_threshold_sum_rows(uint32_t* frame, int level, uint32_t colour_low, uint32_t colour_high, int y0, int y1) {
    pixel_ops_row->threshold_sum_rows(frame, level, colour_low, colour_high, y0, y1);
}
void mmx_threshold_channels(uint32_t* frame, int level, uint32_t colour_low, uint32_t colour_high) { pixel_ops_row->threshold_channels(frame, level, colour_low, colour_high); }
void mmx_scale(uint32_t* frame, uint32_t colour) { pixel_ops_row->scale_rows(frame, colour, 0, render_height); }
void mmx_multiply(uint32_t* dst, const uint32_t* src) { pixel_ops_row->multiply_rows(dst, src, 0, render_height); }
void mmx_scale_quarter(uint32_t* dst, const uint32_t* src, int level) { pixel_ops_row->scale_quarter(dst, src, level); }
void mmx_colour_tables(uint32_t* dst, const uint32_t* src, const uint8_t* tb, const uint8_t* tg, const uint8_t* tr) {
    pixel_ops_row->colour_tables_rows(dst, src, tb, tg, tr, 0, render_height);
}
void mmx_grey_sum_table(uint32_t* dst, const uint32_t* src, const uint8_t* grey) {
    pixel_ops_row->grey_sum_table_rows(dst, src, grey, 0, render_height);
}
void mmx_scale_rows(uint32_t* frame, uint32_t colour, int y0, int y1) { pixel_ops_row->scale_rows(frame, colour, y0, y1); }
void mmx_multiply_rows(uint32_t* dst, const uint32_t* src, int y0, int y1) {
    pixel_ops_row->multiply_rows(dst, src, y0, y1);
}
void mmx_colour_tables_rows(uint32_t* dst, const uint32_t* src, const uint8_t* tb, const uint8_t* tg,
                            const uint8_t* tr, int y0, int y1) {
    pixel_ops_row->colour_tables_rows(dst, src, tb, tg, tr, y0, y1);
}
void mmx_grey_sum_table_rows(uint32_t* dst, const uint32_t* src, const uint8_t* grey, int y0, int y1) {
    pixel_ops_row->grey_sum_table_rows(dst, src, grey, y0, y1);
}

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

void mmx_add_saturate_rows(uint32_t* dst, const uint32_t* src, int y0, int y1) {
    rows_counted(dst, src, y0, y1, true, [](uint32_t* d, const uint32_t* s, int n) { mmx_add_saturate(d, s, n); });
}

void mmx_sub_saturate_rows(uint32_t* dst, const uint32_t* src, int y0, int y1) {
    rows_counted(dst, src, y0, y1, true, [](uint32_t* d, const uint32_t* s, int n) { mmx_sub_saturate(d, s, n); });
}

void mmx_add_fold_crossfade_rows(uint32_t* dst, const uint32_t* src, int level, int y0, int y1) {
    rows_counted(dst, src, y0, y1, false,
                 [&](uint32_t* d, const uint32_t* s, int n) { mmx_add_fold_crossfade(d, s, level, n); });
}

void mmx_blend_luma_ramp_rows(const uint32_t* ramp, uint32_t* dst, const uint32_t* src, int ramp_offset, int y0,
                              int y1) {
    rows_counted(dst, src, y0, y1, false,
                 [&](uint32_t* d, const uint32_t* s, int n) { mmx_blend_luma_ramp(ramp, d, s, ramp_offset, n); });
}
void mmx_gather(const uint8_t* src_base, uint32_t* dst, const uint32_t* index) { pixel_ops_row->gather(src_base, dst, index, -1); }
void mmx_gather_rows(const uint8_t* src_base, uint32_t* dst, const uint32_t* index, int y0, int y1) {
    const uint32_t* at = index;
    const int n = pixel_ops_scalar::row_pixels(y0, y1, frame_pixels(), &dst, &at);
    pixel_ops_row->gather(src_base, dst, at, n);
}
void mmx_offset_warp(uint32_t* dst, const uint32_t* src, const uint32_t* map, int level) { pixel_ops_row->offset_warp(dst, src, map, level); }
void mmx_deinterlace_even(const uint32_t* src, uint32_t* dst, int width, int height) { pixel_ops_row->deinterlace_even(src, dst, width, height); }
void mmx_deinterlace_odd(const uint32_t* src, uint32_t* dst, int width, int height) { pixel_ops_row->deinterlace_odd(src, dst, width, height); }
void mmx_gradient_fill(uint32_t* dst, uint32_t colour, int n, int mode) { pixel_ops_row->gradient_fill(dst, colour, n, mode); }
void mmx_gradient_rows(uint32_t* dst, const uint32_t* src_row, int rows, int mode) { pixel_ops_row->gradient_rows(dst, src_row, rows, mode); }
void mmx_gradient_rows_part(uint32_t* dst, const uint32_t* src_row, int rows, int mode, int j0, int j1) {
    pixel_ops_row->gradient_rows_part(dst, src_row, rows, mode, j0, j1);
}

#endif  // HWY_ONCE
