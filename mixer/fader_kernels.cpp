// The pixel loops of the transitions. Whole frames of render_width x render_height pixels.
// The wide forms are written once over Highway's lanes below and compiled per target; the rest
// of the file is compiled once (HWY_ONCE).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "mixer/fader_kernels.cpp"
#define HWY_TARGETS (HWY_AVX2)
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

#include <cstring>
#include <vector>

#include "base/frame.h"
#include "mixer/fader_kernels.h"

// Only the targets the tables name are compiled; the static pass of the baseline has no row.
#if HWY_TARGET == HWY_AVX2
#include "gfx/coltab_lanes.h"

HWY_BEFORE_NAMESPACE();
namespace fader_lanes {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
using namespace coltab_lanes::HWY_NAMESPACE;

using DI32 = hn::ScalableTag<int32_t>;

// B + G + R of each pixel.
HWY_INLINE V32 channel_sum(V32 p) {
    const D32 d;
    const V32 byte = hn::Set(d, 0xFF);
    return hn::Add(hn::Add(hn::And(p, byte), hn::And(hn::ShiftRight<8>(p), byte)), hn::And(hn::ShiftRight<16>(p), byte));
}

// The pixels where lo < B + G + R < hi.
HWY_INLINE hn::Mask<D32> sum_passes(V32 q, int lo, int hi) {
    const DI32 di;
    const auto sum = hn::BitCast(di, channel_sum(q));
    return hn::RebindMask(D32(), hn::And(sum > hn::Set(di, lo), sum < hn::Set(di, hi)));
}

void copy_where_sum(uint32_t* a, const uint32_t* b, int lo, int hi, int i0, int i1) {
    const D32 d;
    constexpr int n = (int)hn::MaxLanes(D32());
    int i = i0;
    for (; i + n <= i1; i += n) {
        const V32 q = hn::LoadU(d, b + i);
        hn::StoreU(hn::IfThenElse(sum_passes(q, lo, hi), q, hn::LoadU(d, a + i)), d, a + i);
    }
    copy_where_sum_scalar(a, b, lo, hi, i, i1);
}

// Each row of B is tested once, into a ring of three mask rows, and a pixel ORs its four
// neighbours' masks.
void outline_sum(uint32_t* a, const uint32_t* b, int lo, int hi, uint32_t colour, int y0, int y1) {
    const D32 d;
    constexpr int n = (int)hn::MaxLanes(D32());
    const int w = render_width;
    thread_local std::vector<uint32_t> ring;  // per band thread, grown with the width
    if (ring.size() < (size_t)w * 3) ring.resize((size_t)w * 3);
    auto mask_row = [&](int k) { return ring.data() + (size_t)(k % 3) * w; };
    auto test_row = [&](int y) {
        uint32_t* m = mask_row(y);
        const uint32_t* row = b + (size_t)y * w;
        int x = 0;
        for (; x + n <= w; x += n) hn::StoreU(hn::VecFromMask(d, sum_passes(hn::LoadU(d, row + x), lo, hi)), d, m + x);
        for (; x < w; x++) {
            const int sum = (int)(row[x] & 255) + (int)((row[x] >> 8) & 255) + (int)((row[x] >> 16) & 255);
            m[x] = 0u - (uint32_t)(sum > lo && sum < hi);
        }
    };
    test_row(y0 - 1);
    test_row(y0);
    const V32 c = hn::Set(d, colour);
    for (int y = y0; y < y1; y++) {
        test_row(y + 1);
        const uint32_t *up = mask_row(y - 1), *mid = mask_row(y), *down = mask_row(y + 1);
        uint32_t* out = a + (size_t)y * w;
        int x = 1;
        for (; x + n <= w - 1; x += n) {
            const V32 m = hn::Or(hn::Or(hn::LoadU(d, up + x), hn::LoadU(d, down + x)),
                                 hn::Or(hn::LoadU(d, mid + x - 1), hn::LoadU(d, mid + x + 1)));
            // the mask rows hold whole-pixel masks, so the lanes' selection is the bits'
            hn::StoreU(hn::IfThenElse(hn::MaskFromVec(m), c, hn::LoadU(d, out + x)), d, out + x);
        }
        for (; x < w - 1; x++) {
            const uint32_t m = up[x] | down[x] | mid[x - 1] | mid[x + 1];
            out[x] = (out[x] & ~m) | (colour & m);
        }
    }
}

// The shade of each pixel from its channel sum in lanes: t = min(max(sum / 3 - q0, 0), d) with
// sum / 3 as sum x 21846 >> 16, v = 127 t m >> (16 + shift), and every channel of A times 127 - v.
void lumashade_formula(const ShadeFormula& f, uint32_t* a, const uint32_t* b, int i0, int i1) {
    const D32 d;
    const DI32 di;
    constexpr int n = (int)hn::MaxLanes(D32());
    const auto q0 = hn::Set(di, f.q0), dd = hn::Set(di, f.d), zero = hn::Zero(di);
    const V32 third = hn::Set(d, 21846), m = hn::Set(d, (uint32_t)f.m), top = hn::Set(d, 127);
    int i = i0;
    for (; i + n <= i1; i += n) {
        const V32 q3 = hn::ShiftRight<16>(hn::Mul(channel_sum(hn::LoadU(d, b + i)), third));
        const auto t = hn::Min(hn::Max(hn::Sub(hn::BitCast(di, q3), q0), zero), dd);
        const V32 v = hn::ShiftRightSame(hn::Mul(hn::Mul(hn::BitCast(d, t), top), m), 16 + f.shift);
        const V32 p = hn::LoadU(d, a + i);
        hn::StoreU(keep_alpha(p, scale127(p, both_halves(hn::Sub(top, v)))), d, a + i);
    }
    lumashade_formula_scalar(f, a, b, i, i1);
}

// Per channel of B its v from the 256 levels by loads.
template <bool KEY>
void luma_rgb(const int32_t* lv, uint32_t* a, const uint32_t* b, int i0, int i1) {
    alignas(64) int32_t v[256];
    for (int c = 0; c < 256; c++) v[c] = lv[c] >> 8;
    const D32 d;
    constexpr int n = (int)hn::MaxLanes(D32());
    const V32 byte = hn::Set(d, 0xFF), top = hn::Set(d, 127), m = hn::Set(d, 33027);
    // x / 127 for x up to 127 x 255 by x 33027 >> 22
    auto div = [&](V32 x) { return hn::ShiftRight<22>(hn::Mul(x, m)); };
    int i = i0;
    for (; i + n <= i1; i += n) {
        const V32 p = hn::LoadU(d, a + i), q = hn::LoadU(d, b + i);
        auto channel = [&](V32 bc, V32 ac) {
            const V32 k = gather_loads(v, bc);
            const V32 r = div(hn::Mul(ac, hn::Sub(top, k)));
            return KEY ? hn::Add(r, div(hn::Mul(bc, k))) : r;
        };
        const V32 c0 = channel(hn::And(q, byte), hn::And(p, byte));
        const V32 c1 = channel(hn::And(hn::ShiftRight<8>(q), byte), hn::And(hn::ShiftRight<8>(p), byte));
        const V32 c2 = channel(hn::And(hn::ShiftRight<16>(q), byte), hn::And(hn::ShiftRight<16>(p), byte));
        const V32 colour = hn::Or(hn::Or(c0, hn::ShiftLeft<8>(c1)), hn::ShiftLeft<16>(c2));
        hn::StoreU(hn::Or(hn::And(p, hn::Set(d, 0xFF000000u)), colour), d, a + i);
    }
    if (KEY)
        lumakey_rgb_scalar(lv, a, b, i, i1);
    else
        lumashade_rgb_scalar(lv, a, b, i, i1);
}

void lumakey_rgb(const int32_t* lv, uint32_t* a, const uint32_t* b, int i0, int i1) { luma_rgb<true>(lv, a, b, i0, i1); }
void lumashade_rgb(const int32_t* lv, uint32_t* a, const uint32_t* b, int i0, int i1) { luma_rgb<false>(lv, a, b, i0, i1); }

void alfa(uint32_t* a, const uint32_t* b, int l, int i0, int i1) {
    const D32 d;
    constexpr int n = (int)hn::MaxLanes(D32());
    const V32 level = hn::Set(d, (uint32_t)l);
    int i = i0;
    for (; i + n <= i1; i += n) {
        const V32 p = hn::LoadU(d, a + i), q = hn::LoadU(d, b + i);
        const V32 k = hn::ShiftRight<9>(hn::Mul(hn::ShiftRight<24>(q), level));
        hn::StoreU(keep_alpha(p, mix127(q, p, both_halves(k))), d, a + i);
    }
    alfa_scalar(a, b, l, i, i1);
}

// The set index in lanes, its word by loads, the bit by a shift of each lane by its own count.
void colorkey(uint32_t* a, const uint32_t* b, const uint32_t* bits, int i0, int i1) {
    const D32 d;
    constexpr int n = (int)hn::MaxLanes(D32());
    const V32 m0 = hn::Set(d, 63), m1 = hn::Set(d, 63 << 6), m2 = hn::Set(d, 63 << 12);
    const V32 low5 = hn::Set(d, 31), one = hn::Set(d, 1);
    int i = i0;
    for (; i + n <= i1; i += n) {
        const V32 q = hn::LoadU(d, b + i);
        const V32 k = hn::Or(hn::Or(hn::And(hn::ShiftRight<2>(q), m0), hn::And(hn::ShiftRight<4>(q), m1)),
                             hn::And(hn::ShiftRight<6>(q), m2));
        const V32 word = gather_loads(bits, hn::ShiftRight<5>(k));
        const V32 bit = hn::And(hn::Shr(word, hn::And(k, low5)), one);
        hn::StoreU(hn::IfThenElse(hn::Eq(bit, hn::Zero(d)), q, hn::LoadU(d, a + i)), d, a + i);
    }
    colorkey_scalar(a, b, bits, i, i1);
}

}  // namespace HWY_NAMESPACE
}  // namespace fader_lanes
HWY_AFTER_NAMESPACE();
#endif

#if HWY_ONCE

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/band_pool.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/pixel_avx512.h"
#include "gfx/pixel_ops.h"
#include "mixer/transitions.h"

namespace {

inline int pixel_sum(uint32_t p) { return (int)(p & 255) + (int)((p >> 8) & 255) + (int)((p >> 16) & 255); }
inline int clamp_set(int set) { return set < 0 ? 0 : (set >= LUMA_RAMP_SETS ? LUMA_RAMP_SETS - 1 : set); }

// Masks instead of branches: the pixels that pass are as good as random on moving pictures.
inline uint32_t select_mask(bool pass) { return 0u - (uint32_t)pass; }
inline uint32_t blend_mask(uint32_t a, uint32_t b, uint32_t m) { return (a & ~m) | (b & m); }

// A 768-entry table of "this sum passes" as a whole-pixel mask.
struct SumTest {
    uint32_t mask[768];
    int lo, hi;
    SumTest(int l, int h) : lo(l), hi(h) {  // lo < sum < hi
        for (int s = 0; s < 768; s++) mask[s] = select_mask(s > lo && s < hi);
    }
    uint32_t operator()(uint32_t p) const { return mask[pixel_sum(p)]; }
};

// Per channel: a mask of the B, G and R bytes that pass lo < c < hi.
struct ChannelTest {
    uint32_t mask[256];
    ChannelTest(int lo, int hi) {
        for (int c = 0; c < 256; c++) mask[c] = select_mask(c > lo && c < hi) & 0xFF;
    }
    uint32_t operator()(uint32_t p) const {
        return mask[p & 255] | mask[(p >> 8) & 255] << 8 | mask[(p >> 16) & 255] << 16;
    }
};

// Every pixel of A from the same pixel of A and B alone: the frame runs in bands on the band pool.
template <class F>
void each_pixel(F f) {
    band_span((int)frame_pixels(), 8, 16384, [&](int i0, int i1) {
        for (int i = i0; i < i1; i++) f(i);
    });
}

// Pixels 0 .. frame_pixels() - 1 in bands, each band by one call of the form.
template <class F>
void each_band(F f) {
    band_span((int)frame_pixels(), 8, 16384, f);
}

// Rows 1 .. h - 2 of an outline in bands. The outline reads the neighbours of B while it writes A,
// so when they are one frame the rows must go in order, on one thread.
template <class F>
void each_inner_row(const void* a, const void* b, F f) {
    const int h = render_height;
    if (h < 3) return;
    if (a == b) {
        f(1, h - 1);
        return;
    }
    band_rows(h - 2, [&](int y0, int y1) { f(y0 + 1, y1 + 1); });
}

#ifdef __SSE2__
// The sum test on four pixels at once: B + G + R in each 32-bit lane, compared with both bounds.
void copy_where_sum_sse2(uint32_t* a, const uint32_t* b, int lo, int hi, int i0, int i1) {
    const __m128i byte = _mm_set1_epi32(0xFF), low = _mm_set1_epi32(lo), high = _mm_set1_epi32(hi);
    int i = i0;
    for (; i + 4 <= i1; i += 4) {
        const __m128i q = _mm_loadu_si128((const __m128i*)(b + i)), p = _mm_loadu_si128((const __m128i*)(a + i));
        const __m128i sum = _mm_add_epi32(_mm_add_epi32(_mm_and_si128(q, byte), _mm_and_si128(_mm_srli_epi32(q, 8), byte)),
                                          _mm_and_si128(_mm_srli_epi32(q, 16), byte));
        const __m128i m = _mm_and_si128(_mm_cmpgt_epi32(sum, low), _mm_cmpgt_epi32(high, sum));
        _mm_storeu_si128((__m128i*)(a + i), _mm_or_si128(_mm_and_si128(m, q), _mm_andnot_si128(m, p)));
    }
    copy_where_sum_scalar(a, b, lo, hi, i, i1);
}
#endif

}  // namespace

const Form<CopyWhereSumFn> copy_where_sum_forms[COPY_WHERE_SUM_FORMS] = {
    {SIMD_AVX2, 0, fader_lanes::N_AVX2::copy_where_sum, "avx2"},
    {SIMD_SSE2, 0, copy_where_sum_sse2, "sse2"},
    {SIMD_SCALAR, 0, copy_where_sum_scalar, "scalar"},
};
FORM_FAMILY(CopyWhereSumFn, copy_where_sum_form, copy_where_sum_forms);

void copy_where_sum_scalar(uint32_t* a, const uint32_t* b, int lo, int hi, int i0, int i1) {
    for (int i = i0; i < i1; i++) {
        const int sum = pixel_sum(b[i]);
        a[i] = blend_mask(a[i], b[i], select_mask(sum > lo && sum < hi));
    }
}

namespace {

// Inner pixels x0 .. w - 2 of row y of A with a neighbour in B that passes become colour.
template <class Test>
void outline_row(uint32_t* a, const uint32_t* b, const Test& test, uint32_t colour, int y, int x0) {
    const int w = render_width, row = y * w;
    for (int x = x0; x < w - 1; x++) {
        const int p = row + x;
        const uint32_t m = test(b[p - 1]) | test(b[p + 1]) | test(b[p - w]) | test(b[p + w]);
        a[p] = blend_mask(a[p], colour, m);
    }
}

// Inner pixels of A with a neighbour in B that passes become colour.
template <class Test>
void outline_where(uint32_t* a, const uint32_t* b, const Test& test, uint32_t colour) {
    each_inner_row(a, b, [&](int y0, int y1) {
        for (int y = y0; y < y1; y++) outline_row(a, b, test, colour, y, 1);
    });
}

}  // namespace

const Form<OutlineSumFn> outline_sum_forms[OUTLINE_SUM_FORMS] = {
    {SIMD_AVX2, 0, fader_lanes::N_AVX2::outline_sum, "avx2"},
    {SIMD_SCALAR, 0, outline_sum_scalar, "scalar"},
};
FORM_FAMILY(OutlineSumFn, outline_sum_form, outline_sum_forms);

void outline_sum_scalar(uint32_t* a, const uint32_t* b, int lo, int hi, uint32_t colour, int y0, int y1) {
    const SumTest test(lo, hi);
    for (int y = y0; y < y1; y++) outline_row(a, b, test, colour, y, 1);
}

namespace {

void outline_where(uint32_t* a, const uint32_t* b, const SumTest& test, uint32_t colour) {
    // in place the row reads pixels it has already written: only the one-by-one form keeps that
    if (a == b) {
        outline_where<SumTest>(a, b, test, colour);
        return;
    }
    each_inner_row(a, b, [&](int y0, int y1) { outline_sum_form(a, b, test.lo, test.hi, colour, y0, y1); });
}

// The three colour bytes of p through the byte tables, alpha kept.
inline uint32_t channels_through(uint32_t p, const uint8_t* tb, const uint8_t* tg, const uint8_t* tr) {
    return (p & 0xFF000000u) | (uint32_t)tr[(p >> 16) & 255] << 16 | (uint32_t)tg[(p >> 8) & 255] << 8 | tb[p & 255];
}

// Rows 0..127 of coltab as the formula makes them (coltab.dat may hold other bytes): then the
// blends compute v k / 127 in lanes instead of looking it up. Checked on every pass; it is 32 KB.
bool coltab_rows_are_formula() { return (gfx_coltab_form() & 2) != 0; }

// c k / 127 for each colour byte of p, alpha kept.
inline uint32_t scale127(uint32_t p, int k) {
    uint32_t out = p & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) out |= (((p >> shift) & 255) * (uint32_t)k / 127) << shift;
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Luma cuts

LumaPixels lumacut_pixels(int level) {
    LumaPixels p{};
    p.kind = LUMA_PIXELS_COPY_SUM;
    p.lo = 765 - 3 * clamp_int(level, 0, 255);
    p.hi = 768;
    return p;
}

LumaPixels lumacut_rgb_pixels(int level) {
    LumaPixels p{};
    p.kind = LUMA_PIXELS_COPY_CHANNEL;
    p.lo = 255 - clamp_int(level, 0, 255);
    p.hi = 256;
    return p;
}

LumaPixels lumacutinv_pixels(int level) {
    LumaPixels p{};
    p.kind = LUMA_PIXELS_COPY_SUM;
    p.lo = -1;
    p.hi = 3 * clamp_int(level, 0, 255);
    return p;
}

LumaPixels lumacutinv_rgb_pixels(int level) {
    LumaPixels p{};
    p.kind = LUMA_PIXELS_COPY_CHANNEL;
    p.lo = -1;
    p.hi = clamp_int(level, 0, 255);
    return p;
}

void lumacut_copy_above(uint32_t* a, const uint32_t* b, int level) { luma_pixels_frame(lumacut_pixels(level), a, b); }

void lumacut_outline(uint32_t* a, const uint32_t* b, int level, uint32_t colour) {
    outline_where(a, b, SumTest(765 - 3 * clamp_int(level, 0, 255), 768), colour);
}

void lumacut_copy_above_rgb(uint32_t* a, const uint32_t* b, int level) {
    luma_pixels_frame(lumacut_rgb_pixels(level), a, b);
}

void lumacut_outline_rgb(uint32_t* a, const uint32_t* b, int level, uint32_t colour) {
    outline_where(a, b, ChannelTest(255 - clamp_int(level, 0, 255), 256), colour);
}

void lumacutinv_copy_below(uint32_t* a, const uint32_t* b, int level) {
    luma_pixels_frame(lumacutinv_pixels(level), a, b);
}

void lumacutinv_outline(uint32_t* a, const uint32_t* b, int level, uint32_t colour) {
    outline_where(a, b, SumTest(-1, 3 * clamp_int(level, 0, 255)), colour);
}

void lumacutinv_copy_below_rgb(uint32_t* a, const uint32_t* b, int level) {
    luma_pixels_frame(lumacutinv_rgb_pixels(level), a, b);
}

void lumacutinv_outline_rgb(uint32_t* a, const uint32_t* b, int level, uint32_t colour) {
    outline_where(a, b, ChannelTest(-1, clamp_int(level, 0, 255)), colour);
}

// ---------------------------------------------------------------------------------------------
// Luma keys, shades and alpha

void lumashade_table_scalar(const int32_t* shade, uint32_t* a, const uint32_t* b, int i0, int i1) {
    const uint8_t(*tab)[256] = coltab;
    for (int i = i0; i < i1; i++) {
        const uint8_t* row = tab[127 - (shade[pixel_sum(b[i])] >> 8)];
        a[i] = channels_through(a[i], row, row, row);
    }
}

#ifdef __SSE2__
namespace {

// Four pixels: B + G + R of B by the byte-sum instruction, one shade look-up each, then every
// channel of A times 127 - v, over 127, in lanes.
void lumashade_table_sse2(const int32_t* shade, uint32_t* a, const uint32_t* b, int i0, int i1) {
    const __m128i zero = _mm_setzero_si128(), colour = _mm_set1_epi32(0x00FFFFFF);
    const __m128i alpha = _mm_set1_epi32((int)0xFF000000u);
    int i = i0;
    for (; i + 4 <= i1; i += 4) {
        const __m128i q = _mm_and_si128(_mm_loadu_si128((const __m128i*)(b + i)), colour);
        const __m128i s01 = _mm_sad_epu8(_mm_unpacklo_epi32(q, zero), zero);
        const __m128i s23 = _mm_sad_epu8(_mm_unpackhi_epi32(q, zero), zero);
        const short k0 = (short)(127 - (shade[_mm_cvtsi128_si32(s01)] >> 8));
        const short k1 = (short)(127 - (shade[_mm_extract_epi16(s01, 4)] >> 8));
        const short k2 = (short)(127 - (shade[_mm_cvtsi128_si32(s23)] >> 8));
        const short k3 = (short)(127 - (shade[_mm_extract_epi16(s23, 4)] >> 8));
        const __m128i p = _mm_loadu_si128((const __m128i*)(a + i));
        const __m128i lo = div127_epu16(_mm_mullo_epi16(_mm_unpacklo_epi8(p, zero), _mm_setr_epi16(k0, k0, k0, k0, k1, k1, k1, k1)));
        const __m128i hi = div127_epu16(_mm_mullo_epi16(_mm_unpackhi_epi8(p, zero), _mm_setr_epi16(k2, k2, k2, k2, k3, k3, k3, k3)));
        _mm_storeu_si128((__m128i*)(a + i),
                         _mm_or_si128(_mm_and_si128(p, alpha), _mm_andnot_si128(alpha, _mm_packus_epi16(lo, hi))));
    }
    lumashade_table_scalar(shade, a, b, i, i1);
}

}  // namespace
#endif

const Form<LumashadeTableFn> lumashade_table_forms[LUMASHADE_TABLE_FORMS] = {
    {SIMD_SSE2, 0, lumashade_table_sse2, "sse2"},
    {SIMD_SCALAR, 0, lumashade_table_scalar, "scalar"},
};
FORM_FAMILY(LumashadeTableFn, lumashade_table_form, lumashade_table_forms);

ShadeFormula shade_formula(int q0, int d) {
    int shift = 0;
    while ((2 << shift) < d) shift++;
    return {q0, d, (int)((((int64_t)1 << (16 + shift)) + d - 1) / d), shift};
}

// The lanes' arithmetic, step for step.
int shade_formula_v(int sum, const ShadeFormula& f) {
    int t = ((sum * 21846) >> 16) - f.q0;
    t = t < 0 ? 0 : (t > f.d ? f.d : t);
    return (int)(((uint32_t)(127 * t) * (uint32_t)f.m) >> (16 + f.shift));
}

namespace {

bool shade_formula_holds(const int32_t* shade, const ShadeFormula& f) {
    for (int sum = 765; sum >= 0; sum--)
        if (shade_formula_v(sum, f) != shade[sum] >> 8) return false;
    return true;
}

}  // namespace

// A constant table is met by a q0 past either end; a ramp with full entries gives its softness by
// the first of them (i = 2 level + q reaches 512 - s there); else every softness is tried, from
// the top sums down, where the candidates part soonest.
bool shade_formula_find(const int32_t* shade, int level, ShadeFormula* out) {
    for (int sum = 0; sum < 766; sum++)
        if (shade[sum] < 0 || shade[sum] >= 128 * 256) return false;
    const int first = shade[0] >> 8, last = shade[765] >> 8;
    if (first == last) {
        if (first != 0 && first != 127) return false;
        *out = shade_formula(first ? -300 : 300, 2);
        return shade_formula_holds(shade, *out);
    }
    if (last == 127) {
        int sum = 0;
        while ((shade[sum] >> 8) != 127) sum++;
        const int s = 512 - (2 * level + sum / 3);
        if (s < 0 || s > 127) return false;
        *out = shade_formula(256 + s - 2 * level, 256 - 2 * s);
        return shade_formula_holds(shade, *out);
    }
    for (int s = 0; s <= 127; s++) {
        *out = shade_formula(256 + s - 2 * level, 256 - 2 * s);
        if (shade_formula_holds(shade, *out)) return true;
    }
    return false;
}

void lumashade_formula_scalar(const ShadeFormula& f, uint32_t* a, const uint32_t* b, int i0, int i1) {
    for (int i = i0; i < i1; i++) a[i] = scale127(a[i], 127 - shade_formula_v(pixel_sum(b[i]), f));
}

#ifdef PIXEL_OPS_HAVE_AVX512
namespace {

// Sixteen pixels: B + G + R by two multiply-adds (alpha weighted 0), and 127 - v of its third q
// from a 256-byte table of the same lane arithmetic (v of the sum 3 q is v of q's sums), looked up
// by byte permutes. Each channel times k by the byte multiply-add against k in the even or the odd
// bytes: no unpacking, and k <= 127 fits its signed bytes.
PIXEL_AVX512 void lumashade_formula_avx512(const ShadeFormula& f, uint32_t* a, const uint32_t* b, int i0, int i1) {
    alignas(64) uint8_t table[256];
    for (int q = 0; q < 256; q++) table[q] = (uint8_t)(127 - shade_formula_v(3 * q, f));
    const __m512i t0 = load16(table), t1 = load16(table + 64), t2 = load16(table + 128), t3 = load16(table + 192);
    const __m512i alpha = _mm512_set1_epi32((int)0xFF000000u), weights = _mm512_set1_epi32(0x00010101);
    const __m512i third = _mm512_set1_epi16(21846), ones = _mm512_set1_epi16(1);
    const char z = (char)0x80;
    const __m512i spread = _mm512_maskz_broadcast_i32x4((__mmask16)0xFFFF, _mm_setr_epi8(0, z, 0, z, 4, z, 4, z, 8, z, 8, z, 12, z, 12, z));
    int i = i0;
    for (; i + 16 <= i1; i += 16) {
        const __m512i sum = _mm512_madd_epi16(_mm512_maddubs_epi16(load16(b + i), weights), ones);
        const __m512i q = _mm512_mulhi_epu16(sum, third);  // 0..255 in the low byte of each pixel
        const __m512i kk = _mm512_mask_blend_epi8(_mm512_movepi8_mask(q), _mm512_permutex2var_epi8(t0, q, t1),
                                                  _mm512_permutex2var_epi8(t2, q, t3));
        const __m512i k = _mm512_shuffle_epi8(kk, spread);  // k in both 16-bit halves of its pixel
        const __m512i p = load16(a + i);
        const __m512i even = div127_epu16(_mm512_maddubs_epi16(p, k));
        const __m512i odd = div127_epu16(_mm512_maddubs_epi16(p, _mm512_slli_epi16(k, 8)));
        store16(a + i, select16(alpha, p, _mm512_or_si512(even, _mm512_slli_epi16(odd, 8))));
    }
    lumashade_formula_scalar(f, a, b, i, i1);
}

}  // namespace
#endif

// The byte permutes of the AVX-512 form look the shade up where the AVX2 form computes it.
const Form<LumashadeFormulaFn> lumashade_formula_forms[LUMASHADE_FORMULA_FORMS] = {
    {SIMD_AVX512, CPU_AVX512VBMI, lumashade_formula_avx512, "avx512"},
    {SIMD_AVX2, 0, fader_lanes::N_AVX2::lumashade_formula, "avx2"},
    {SIMD_SCALAR, 0, lumashade_formula_scalar, "scalar"},
};
FORM_FAMILY(LumashadeFormulaFn, lumashade_formula_form, lumashade_formula_forms);

LumaPixels lumashade_pixels(int set, int level) {
    LumaPixels p{};
    p.kind = LUMA_PIXELS_TABLE;
    p.table = luma_ramp_sets[clamp_set(set)].shade + 6 * clamp_int(level, 0, 255);
    p.table_form = lumashade_table_scalar;
    // the lanes compute coltab's formula, for shade levels that stay on its rows 0..127
    bool lanes = coltab_rows_are_formula();
    for (int s = 0; lanes && s < 766; s++) lanes = p.table[s] >= 0 && p.table[s] < 128 * 256;
    if (!lanes) return p;
    // the formula's scalar form gains nothing over the table's lanes: then they run
    if (lumashade_formula_form != lumashade_formula_scalar &&
        shade_formula_find(p.table, clamp_int(level, 0, 255), &p.formula)) {
        p.kind = LUMA_PIXELS_FORMULA;
        return p;
    }
    p.table_form = lumashade_table_form;
    return p;
}

void lumashade_kernel(int set, uint32_t* a, const uint32_t* b, int level) {
    luma_pixels_frame(lumashade_pixels(set, level), a, b);
}

// Pixels i0 .. i1 - 1 with v = lv[B] >> 8 per channel: the key coltab[v][B] + coltab[127 - v][A],
// the shade coltab[127 - v][A].
template <bool KEY>
static void luma_rgb_pixels(const int32_t* lv, uint32_t* a, const uint32_t* b, int i0, int i1) {
    const uint8_t(*tab)[256] = coltab;
    for (int i = i0; i < i1; i++) {
        const uint32_t p = a[i], q = b[i];
        uint32_t out = p & 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
            const int bc = (int)((q >> shift) & 255), ac = (int)((p >> shift) & 255);
            const int v = lv[bc] >> 8;
            out |= (uint32_t)(uint8_t)((KEY ? tab[v][bc] : 0) + tab[127 - v][ac]) << shift;
        }
        a[i] = out;
    }
}

void lumakey_rgb_scalar(const int32_t* lv, uint32_t* a, const uint32_t* b, int i0, int i1) {
    luma_rgb_pixels<true>(lv, a, b, i0, i1);
}
void lumashade_rgb_scalar(const int32_t* lv, uint32_t* a, const uint32_t* b, int i0, int i1) {
    luma_rgb_pixels<false>(lv, a, b, i0, i1);
}

const Form<LumaRgbFn> lumakey_rgb_forms[LUMA_RGB_FORMS] = {
    {SIMD_AVX2, 0, fader_lanes::N_AVX2::lumakey_rgb, "avx2"},
    {SIMD_SCALAR, 0, lumakey_rgb_scalar, "scalar"},
};
FORM_FAMILY(LumaRgbFn, lumakey_rgb_form, lumakey_rgb_forms);

const Form<LumaRgbFn> lumashade_rgb_forms[LUMA_RGB_FORMS] = {
    {SIMD_AVX2, 0, fader_lanes::N_AVX2::lumashade_rgb, "avx2"},
    {SIMD_SCALAR, 0, lumashade_rgb_scalar, "scalar"},
};
FORM_FAMILY(LumaRgbFn, lumashade_rgb_form, lumashade_rgb_forms);

// The lanes compute coltab's formula where its rows 0..127 hold it and every v is one of them.
static LumaPixels luma_rgb_pixels(int set, int level, LumaRgbFn lanes_form, LumaRgbFn scalar) {
    LumaPixels p{};
    p.kind = LUMA_PIXELS_TABLE;
    p.table = luma_ramp_sets[clamp_set(set)].level + 2 * clamp_int(level, 0, 255);
    bool lanes = coltab_rows_are_formula();
    for (int c = 0; lanes && c < 256; c++) lanes = p.table[c] >= 0 && p.table[c] < 128 * 256;
    p.table_form = lanes ? lanes_form : scalar;
    return p;
}

LumaPixels lumakey_rgb_pixels(int set, int level) {
    return luma_rgb_pixels(set, level, lumakey_rgb_form, lumakey_rgb_scalar);
}
LumaPixels lumashade_rgb_pixels(int set, int level) {
    return luma_rgb_pixels(set, level, lumashade_rgb_form, lumashade_rgb_scalar);
}

LumaPixels lumakey_pixels(int set, int level) {
    LumaPixels p{};
    p.kind = LUMA_PIXELS_BLEND_RAMP;
    p.ramp = luma_ramp_sets[clamp_set(set)].blend;
    p.lo = clamp_int(level, 0, 255);
    return p;
}

void lumakey_kernel_rgb(int set, uint32_t* a, const uint32_t* b, int level) {
    luma_pixels_frame(lumakey_rgb_pixels(set, level), a, b);
}
void lumashade_kernel_rgb(int set, uint32_t* a, const uint32_t* b, int level) {
    luma_pixels_frame(lumashade_rgb_pixels(set, level), a, b);
}

// Pixels i0 .. i1 - 1 of the prepared work; the ramp blend goes by its own rows form.
static void luma_pixels_run(const LumaPixels& p, uint32_t* a, const uint32_t* b, int i0, int i1) {
    switch (p.kind) {
    case LUMA_PIXELS_NONE:
    case LUMA_PIXELS_BLEND_RAMP: break;
    case LUMA_PIXELS_COPY_SUM: copy_where_sum_form(a, b, p.lo, p.hi, i0, i1); break;
    case LUMA_PIXELS_COPY_CHANNEL: {
        const ChannelTest test(p.lo, p.hi);
        for (int i = i0; i < i1; i++) a[i] = blend_mask(a[i], b[i], test(b[i]));
        break;
    }
    case LUMA_PIXELS_TABLE: p.table_form(p.table, a, b, i0, i1); break;
    case LUMA_PIXELS_FORMULA: lumashade_formula_form(p.formula, a, b, i0, i1); break;
    }
}

void luma_pixels_rows(const LumaPixels& p, uint32_t* a, const uint32_t* b, int y0, int y1) {
    y0 = clamp_int(y0, 0, render_height);
    y1 = clamp_int(y1, y0, render_height);
    if (p.kind == LUMA_PIXELS_BLEND_RAMP) {
        mmx_blend_luma_ramp_rows(p.ramp, a, b, p.lo, y0, y1);
        return;
    }
    luma_pixels_run(p, a, b, y0 * render_width, y1 * render_width);
}

void luma_pixels_frame(const LumaPixels& p, uint32_t* a, const uint32_t* b) {
    if (p.kind == LUMA_PIXELS_BLEND_RAMP) {
        mmx_blend_luma_ramp(p.ramp, a, b, p.lo, -1);
        return;
    }
    if (p.kind != LUMA_PIXELS_NONE) each_band([&](int i0, int i1) { luma_pixels_run(p, a, b, i0, i1); });
}

void alfa_scalar(uint32_t* a, const uint32_t* b, int l, int i0, int i1) {
    const uint8_t(*tab)[256] = coltab;
    for (int i = i0; i < i1; i++) {
        const uint32_t p = a[i], q = b[i];
        const int k = (int)(q >> 24) * l / 512;  // 0..127
        const uint8_t* over = tab[k];
        const uint8_t* under = tab[127 - k];
        const uint32_t c0 = (uint8_t)(over[q & 255] + under[p & 255]);
        const uint32_t c1 = (uint8_t)(over[(q >> 8) & 255] + under[(p >> 8) & 255]);
        const uint32_t c2 = (uint8_t)(over[(q >> 16) & 255] + under[(p >> 16) & 255]);
        a[i] = (p & 0xFF000000u) | c2 << 16 | c1 << 8 | c0;
    }
}

#ifdef __SSE2__
namespace {

// Two pixels in 16-bit lanes: k of each spread over its four lanes, alpha of A kept.
inline __m128i alfa_pair(__m128i p16, __m128i q16, __m128i k16) {
    const __m128i rest = _mm_sub_epi16(_mm_set1_epi16(127), k16);
    return _mm_add_epi16(div127_epu16(_mm_mullo_epi16(q16, k16)), div127_epu16(_mm_mullo_epi16(p16, rest)));
}

void alfa_sse2(uint32_t* a, const uint32_t* b, int l, int i0, int i1) {
    const __m128i zero = _mm_setzero_si128(), level = _mm_set1_epi16((short)l);
    const __m128i alpha = _mm_set1_epi32((int)0xFF000000u);
    int i = i0;
    for (; i + 4 <= i1; i += 4) {
        const __m128i p = _mm_loadu_si128((const __m128i*)(a + i)), q = _mm_loadu_si128((const __m128i*)(b + i));
        // alpha x level / 512 in the low 16 bits of each pixel, then spread to its lanes
        __m128i k = _mm_srli_epi16(_mm_mullo_epi16(_mm_srli_epi32(q, 24), level), 9);
        k = _mm_shufflelo_epi16(_mm_shufflehi_epi16(k, 0xA0), 0xA0);  // k0 k0 k1 k1 | k2 k2 k3 k3 (32-bit halves)
        const __m128i k_lo = _mm_unpacklo_epi32(k, k), k_hi = _mm_unpackhi_epi32(k, k);
        const __m128i lo = alfa_pair(_mm_unpacklo_epi8(p, zero), _mm_unpacklo_epi8(q, zero), k_lo);
        const __m128i hi = alfa_pair(_mm_unpackhi_epi8(p, zero), _mm_unpackhi_epi8(q, zero), k_hi);
        const __m128i mixed = _mm_packus_epi16(lo, hi);
        _mm_storeu_si128((__m128i*)(a + i), _mm_or_si128(_mm_and_si128(p, alpha), _mm_andnot_si128(alpha, mixed)));
    }
    alfa_scalar(a, b, l, i, i1);
}

}  // namespace
#endif

const Form<AlfaFn> alfa_forms[ALFA_FORMS] = {
    {SIMD_AVX2, 0, fader_lanes::N_AVX2::alfa, "avx2"},
    {SIMD_SSE2, 0, alfa_sse2, "sse2"},
    {SIMD_SCALAR, 0, alfa_scalar, "scalar"},
};
FORM_FAMILY(AlfaFn, alfa_form, alfa_forms);

void alfa_kernel(uint32_t* a, const uint32_t* b, int level) {
    const int l = clamp_int(level, 0, 255);
    // the lanes compute coltab's formula; another table is looked up
    const AlfaFn form = coltab_rows_are_formula() ? alfa_form : alfa_scalar;
    each_band([&](int i0, int i1) { form(a, b, l, i0, i1); });
}

namespace fader_kernels_scalar {

void alfa_kernel(uint32_t* a, const uint32_t* b, int level) {
    alfa_scalar(a, b, clamp_int(level, 0, 255), 0, (int)frame_pixels());
}

void lumashade_kernel(int set, uint32_t* a, const uint32_t* b, int level) {
    lumashade_table_scalar(luma_ramp_sets[clamp_set(set)].shade + 6 * clamp_int(level, 0, 255), a, b, 0,
                           (int)frame_pixels());
}

void lumacut_copy_above(uint32_t* a, const uint32_t* b, int level) {
    copy_where_sum_scalar(a, b, 765 - 3 * clamp_int(level, 0, 255), 768, 0, (int)frame_pixels());
}

void lumacutinv_copy_below(uint32_t* a, const uint32_t* b, int level) {
    copy_where_sum_scalar(a, b, -1, 3 * clamp_int(level, 0, 255), 0, (int)frame_pixels());
}

void lumacut_outline(uint32_t* a, const uint32_t* b, int level, uint32_t colour) {
    outline_sum_scalar(a, b, 765 - 3 * clamp_int(level, 0, 255), 768, colour, 1, render_height - 1);
}

void lumacutinv_outline(uint32_t* a, const uint32_t* b, int level, uint32_t colour) {
    outline_sum_scalar(a, b, -1, 3 * clamp_int(level, 0, 255), colour, 1, render_height - 1);
}

}  // namespace fader_kernels_scalar

// ---------------------------------------------------------------------------------------------
// Maps and colour keys

void map_select_kernel(uint32_t* a, const uint32_t* b, const uint8_t* map, const uint8_t* select) {
    each_pixel([&](int i) { a[i] = blend_mask(a[i], b[i], select_mask(select[map[i]] != 0)); });
}

void map_select_outline(uint32_t* a, const uint8_t* map, const uint8_t* select, uint32_t colour) {
    const int w = render_width;
    each_inner_row(a, map, [&](int y0, int y1) {
        for (int y = y0; y < y1; y++) {
            const int row = y * w;
            for (int x = 1; x < w - 1; x++) {
                const int p = row + x;
                const bool next = select[map[p - 1]] | select[map[p + 1]] | select[map[p - w]] | select[map[p + w]];
                a[p] = blend_mask(a[p], colour, select_mask(next));
            }
        }
    });
}

namespace {

// The key set as bits, 32 KB: it stays in the first-level cache where the 256 KB byte set does
// not, and the colours of a moving picture hit it at random.
constexpr int COLORKEY_WORDS = COLORKEY_COLOURS / 32;

void colorkey_bits_build(const uint8_t* set, uint32_t* bits) {
    for (int w = 0; w < COLORKEY_WORDS; w++) {
        const uint8_t* s = set + w * 32;
#ifdef __SSE2__
        const __m128i zero = _mm_setzero_si128();
        const uint32_t lo = (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)s), zero));
        const uint32_t hi = (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)(s + 16)), zero));
        bits[w] = ~(lo | hi << 16);
#else
        uint32_t v = 0;
        for (int j = 0; j < 32; j++) v |= (uint32_t)(s[j] != 0) << j;
        bits[w] = v;
#endif
    }
}

}  // namespace

void colorkey_scalar(uint32_t* a, const uint32_t* b, const uint32_t* bits, int i0, int i1) {
    for (int i = i0; i < i1; i++) {
        const int k = colorkey_index(b[i]);
        a[i] = blend_mask(a[i], b[i], select_mask(((bits[k >> 5] >> (k & 31)) & 1) == 0));
    }
}

const Form<ColorkeyFn> colorkey_forms[COLORKEY_FORMS] = {
    {SIMD_AVX2, 0, fader_lanes::N_AVX2::colorkey, "avx2"},
    {SIMD_SCALAR, 0, colorkey_scalar, "scalar"},
};
FORM_FAMILY(ColorkeyFn, colorkey_form, colorkey_forms);

void colorkey_kernel(uint32_t* a, const uint32_t* b, const uint8_t* set) {
    static thread_local std::vector<uint32_t> bits;
    bits.resize(COLORKEY_WORDS);
    colorkey_bits_build(set, bits.data());
    const uint32_t* key = bits.data();
    each_band([&](int i0, int i1) { colorkey_form(a, b, key, i0, i1); });
}

void fader_kernels_scalar::colorkey_kernel(uint32_t* a, const uint32_t* b, const uint8_t* set) {
    const int n = (int)frame_pixels();
    for (int i = 0; i < n; i++) a[i] = blend_mask(a[i], b[i], select_mask(set[colorkey_index(b[i])] == 0));
}

void colorkey_outline(uint32_t* a, const uint32_t* b, const uint8_t* set, uint32_t colour) {
    const int w = render_width;
    each_inner_row(a, b, [&](int y0, int y1) {
        for (int y = y0; y < y1; y++) {
            const int row = y * w;
            for (int x = 1; x < w - 1; x++) {
                const int p = row + x;
                const bool open = !set[colorkey_index(b[p - 1])] || !set[colorkey_index(b[p + 1])] ||
                                  !set[colorkey_index(b[p - w])] || !set[colorkey_index(b[p + w])];
                a[p] = blend_mask(a[p], colour, select_mask(open));
            }
        }
    });
}

#endif  // HWY_ONCE
