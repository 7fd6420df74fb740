// The colour rows' kernels: grey, negative, threshold, posterize, dither, hue, the channel tables
// and their scalar references. The rows themselves, their per-instance tables and MODULO's ramps
// are in fx_colour_rows.cpp.
#include "posteffects/fx_colour.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/band_pool.h"
#include "base/forms.h"
#include "base/frame.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/pixel_ops.h"
#include "posteffects/effect_keys.h"
#include "posteffects/fade_rules.h"
#include "posteffects/fx_bands.h"
#include "posteffects/posteffects.h"

#if defined(__SSE2__)
#include <immintrin.h>

#include "posteffects/fx_bytes512.h"
#endif

#ifndef FX_COLOUR_ONCE
#define FX_COLOUR_ONCE

// ---- dither screens ----

// Types 0 and 1 are read with the row index varying fastest: entry (x, y) = table[y + 4 x].
static const uint8_t dither_screen_0[16] = {0, 192, 48, 240, 128, 64, 176, 112, 32, 224, 16, 208, 160, 96, 144, 80};
static const uint8_t dither_screen_1[16] = {16, 80, 144, 32, 128, 192, 208, 96, 64, 240, 224, 160, 0, 176, 112, 48};
// Rows 0..4; rows 5, 6, 7 repeat rows 3, 2, 1.
static const uint8_t dither_screen_2[5][8] = {
    {255, 235, 214, 197, 191, 197, 214, 235}, {235, 203, 171, 146, 137, 146, 171, 203},
    {214, 171, 128, 94, 82, 94, 128, 171},    {197, 146, 94, 52, 33, 52, 94, 146},
    {191, 137, 82, 33, 0, 33, 82, 137},
};
// A round dot: 0 at (8, 8), 255 at the corner.
static const uint8_t dither_screen_3[16][16] = {
    {255, 244, 228, 219, 210, 202, 195, 191, 189, 191, 195, 202, 210, 219, 228, 244},
    {244, 227, 215, 203, 191, 180, 172, 167, 165, 166, 172, 180, 190, 203, 215, 228},
    {229, 215, 200, 185, 170, 157, 146, 139, 137, 140, 147, 157, 170, 184, 200, 216},
    {219, 203, 185, 166, 148, 133, 121, 114, 110, 113, 121, 133, 149, 167, 184, 203},
    {210, 191, 171, 149, 128, 111, 96, 87, 83, 86, 95, 110, 128, 149, 170, 191},
    {201, 179, 157, 133, 110, 89, 73, 61, 57, 61, 72, 90, 111, 132, 157, 180},
    {195, 171, 146, 121, 95, 73, 53, 39, 34, 39, 53, 73, 95, 121, 146, 172},
    {191, 167, 140, 113, 86, 61, 39, 21, 15, 22, 39, 62, 87, 113, 140, 166},
    {189, 165, 137, 111, 84, 57, 34, 14, 0, 14, 34, 57, 84, 110, 138, 165},
    {190, 166, 140, 114, 87, 62, 39, 22, 14, 22, 39, 61, 87, 113, 140, 167},
    {194, 171, 147, 121, 95, 73, 53, 39, 34, 39, 53, 72, 95, 121, 147, 171},
    {202, 180, 157, 133, 110, 89, 72, 62, 58, 61, 72, 90, 111, 133, 157, 180},
    {210, 191, 170, 148, 128, 111, 95, 87, 84, 86, 95, 110, 128, 148, 170, 190},
    {219, 202, 184, 166, 148, 133, 122, 113, 111, 113, 122, 133, 148, 166, 184, 203},
    {228, 215, 200, 184, 171, 157, 146, 140, 138, 140, 146, 157, 171, 184, 200, 215},
    {244, 227, 216, 203, 190, 180, 172, 166, 164, 167, 171, 180, 191, 203, 215, 227},
};

// ---- scalar references ----

namespace fx_colour_scalar {

void fx_nega_kernel(uint32_t* frame) {
    size_t n = frame_pixels();
    for (size_t i = 0; i < n; i++) frame[i] ^= 0x00FFFFFFu;
}

// The pixel's channels B, G, R in the given order (see FxHuePlan).
static inline void hue_order(uint32_t p, int order, int* b, int* g, int* r) {
    int pb = p & 255, pg = (p >> 8) & 255, pr = (p >> 16) & 255;
    if (order == 1) {
        *b = pr, *g = pb, *r = pg;
    } else if (order == 2) {
        *b = pg, *g = pr, *r = pb;
    } else {
        *b = pb, *g = pg, *r = pr;
    }
}

void fx_hue_run(uint32_t* frame, const FxHuePlan* plan, int count) {
    if (!plan->level || !coltab) return;
    const uint8_t* ta = coltab[plan->row_a];
    const uint8_t* tb = coltab[plan->row_b];
    int n = pixel_ops_scalar::pixel_count(count);
    for (int i = 0; i < n; i++) {
        uint32_t p = frame[i];
        int ab, ag, ar, bb, bg, br;
        hue_order(p, plan->order_a, &ab, &ag, &ar);
        hue_order(p, plan->order_b, &bb, &bg, &br);
        uint32_t nb = (uint8_t)(ta[ab] + tb[bb]), ng = (uint8_t)(ta[ag] + tb[bg]), nr = (uint8_t)(ta[ar] + tb[br]);
        frame[i] = (p & 0xFF000000u) | nr << 16 | ng << 8 | nb;
    }
}

void fx_channel_table_apply(uint32_t* frame, const uint8_t* t) {
    size_t n = frame_pixels();
    for (size_t i = 0; i < n; i++) {
        uint32_t p = frame[i];
        frame[i] = (p & 0xFF000000u) | (uint32_t)t[(p >> 16) & 255] << 16 | (uint32_t)t[(p >> 8) & 255] << 8 |
                   t[p & 255];
    }
}

void fx_posterize_kernel(uint32_t* frame, int level) {
    if (level < 1 || level > 255) return;
    uint8_t t[256];
    fx_posterize_table(t, level);
    fx_channel_table_apply(frame, t);
}

}  // namespace fx_colour_scalar

// ---- scalar rows: the forms' last rows and every fast form's remainder ----

namespace {

// The pixel_ops forms write an even count of pixels
inline int even_pixels() { return (int)frame_pixels() & ~1; }

void nega_scalar(uint32_t* p, int n) {
    for (int i = 0; i < n; i++) p[i] ^= 0x00FFFFFFu;
}

void posterize_scalar(uint32_t* p, int n, int level) {
    for (int i = 0; i < n; i++) {
        const uint32_t c = p[i], b = c & 255, g = (c >> 8) & 255, r = (c >> 16) & 255;
        p[i] = (c & 0xFF000000u) | (uint32_t)(level * (r / level)) << 16 | (uint32_t)(level * (g / level)) << 8 |
               (uint32_t)(level * (b / level));
    }
}

void gray_scalar(uint32_t* p, int n) {
    for (int i = 0; i < n; i++) p[i] = (uint32_t)pixel_ops_scalar::luma(p[i]) * 0x01010101u;
}

// t = 255 - level: a byte above t takes high's byte, else low's.
void threshold_scalar(uint32_t* p, int n, int t, uint32_t low, uint32_t high) {
    for (int i = 0; i < n; i++) {
        uint32_t c = p[i], out = 0;
        for (int k = 0; k < 4; k++) out |= (((c >> (8 * k)) & 255) > (uint32_t)t ? high : low) & (0xFFu << (8 * k));
        p[i] = out;
    }
}

void scale_scalar(uint32_t* p, int n, uint32_t colour) {
    for (int i = 0; i < n; i++) {
        uint32_t c = p[i], out = 0;
        for (int k = 0; k < 4; k++) out |= (((c >> (8 * k)) & 255) * ((colour >> (8 * k)) & 255) >> 8) << (8 * k);
        p[i] = out;
    }
}

void hue_scalar(uint32_t* p, int n, const FxHuePlan* plan) { fx_colour_scalar::fx_hue_run(p, plan, n); }

// w pixels of a row starting at column x0: high where the screen entry of the column lies below the
// mean of B, G and R, else low.
void dither_row_scalar(uint32_t* p, const uint8_t* screen_row, int mask, int x0, int w, uint32_t low, uint32_t high) {
    for (int x = 0; x < w; x++) {
        const uint32_t c = p[x];
        const int v = (int)((c & 255) + ((c >> 8) & 255) + ((c >> 16) & 255)) / 3;
        p[x] = screen_row[(x0 + x) & mask] < v ? high : low;
    }
}

// The pair tables: two lookups a pixel, one for each 16-bit half, in tables that stay in the
// second-level cache.
void channel_pairs(uint32_t* p, int n, const FxChannelTable* table) {
    const uint16_t* lo = table->pair_low;
    const uint16_t* hi = table->pair_high;
    for (int i = 0; i < n; i++) p[i] = (uint32_t)hi[p[i] >> 16] << 16 | lo[p[i] & 0xFFFF];
}

void channel_scalar(uint32_t* p, int n, const FxChannelTable* table) {
    for (int i = 0; i < n; i++) {
        const uint32_t c = p[i];
        p[i] = (c & 0xFF000000u) | (uint32_t)table->t[(c >> 16) & 255] << 16 | (uint32_t)table->t[(c >> 8) & 255] << 8 |
               table->t[c & 255];
    }
}

// floor(v / L) = (v x ceil(65536 / L)) >> 16 for v below 256 and L up to 256: the error stays
// under 256 / 65536, less than the 1 / L a quotient needs to change.
inline int posterize_factor(int level) { return (65536 + level - 1) / level; }

// floor(v k / 127) = (2v x ceil(32768 k / 127)) >> 16 for v 0..255, k 0..127.
inline int hue_factor(int k) { return (32768 * k + 126) / 127; }

}  // namespace

#endif  // FX_COLOUR_ONCE

// ---- the width-generic bodies ----

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "posteffects/fx_colour.cpp"
#define HWY_TARGETS (HWY_AVX2)
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

// Only the wide targets are used; the single-lane one Highway always builds has no 16-bit view.
#if HWY_TARGET != HWY_SCALAR
HWY_BEFORE_NAMESPACE();
namespace {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D32 = hn::ScalableTag<uint32_t>;
using D16 = hn::Repartition<uint16_t, D32>;
using D8 = hn::Repartition<uint8_t, D32>;
using V32 = hn::Vec<D32>;
using V16 = hn::Vec<D16>;

// Channels in 16-bit lanes: even = B, R of each pixel, odd = G, A.
HWY_INLINE V16 even_lanes(V32 p) { return hn::BitCast(D16(), hn::And(p, hn::Set(D32(), 0x00FF00FFu))); }
HWY_INLINE V16 odd_lanes(V32 p) { return hn::ShiftRight<8>(hn::BitCast(D16(), p)); }

// Even and odd lanes (each 0..255, the alpha lane 0) back into pixels, alpha taken from p.
HWY_INLINE V32 join_lanes(V16 even, V16 odd, V32 p) {
    const V32 joined = hn::BitCast(D32(), hn::Or(even, hn::ShiftLeft<8>(odd)));
    return hn::Or(joined, hn::And(p, hn::Set(D32(), 0xFF000000u)));
}

// Each whole vector of n pixels through f; returns the pixels done.
template <class F>
HWY_INLINE int each_vector(uint32_t* p, int n, F f) {
    const D32 d;
    const int lanes = (int)hn::Lanes(d);
    int i = 0;
    for (; i + lanes <= n; i += lanes) hn::StoreU(f(hn::LoadU(d, p + i)), d, p + i);
    return i;
}

HWY_MAYBE_UNUSED void nega(uint32_t* p, int n) {
    const V32 m = hn::Set(D32(), 0x00FFFFFFu);
    const int i = each_vector(p, n, [&](V32 c) { return hn::Xor(c, m); });
    nega_scalar(p + i, n - i);
}

HWY_MAYBE_UNUSED void posterize(uint32_t* p, int n, int level) {
    const D16 d16;
    const int m = posterize_factor(level);
    const V16 mul = hn::Set(d16, (uint16_t)m), lev = hn::Set(d16, (uint16_t)level);
    // alpha lanes get factors 0: the join takes alpha from the pixel
    const V16 mul_odd = hn::BitCast(d16, hn::Set(D32(), (uint32_t)(m & 0xFFFF)));
    const V16 lev_odd = hn::BitCast(d16, hn::Set(D32(), (uint32_t)level));
    const int i = each_vector(p, n, [&](V32 c) {
        const V16 e = hn::Mul(hn::MulHigh(even_lanes(c), mul), lev);
        const V16 o = hn::Mul(hn::MulHigh(odd_lanes(c), mul_odd), lev_odd);
        return join_lanes(e, o, c);
    });
    posterize_scalar(p + i, n - i, level);
}

// Y = floor((28 B + 151 G) / 256) + floor(76 R / 256) in all four bytes: the products in 16-bit
// lanes (28 x 255 + 151 x 255 = 45645 fits unsigned), each shifted before the sum.
HWY_MAYBE_UNUSED void gray(uint32_t* p, int n) {
    const D16 d16;
    const V16 ke = hn::BitCast(d16, hn::Set(D32(), 76u << 16 | 28u));
    const V16 ko = hn::BitCast(d16, hn::Set(D32(), 151u));
    // Y, the low byte of each pixel's lane, into all four of its bytes
    alignas(16) static constexpr uint8_t spread_bytes[16] = {0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12};
    const hn::Vec<D8> spread = hn::LoadDup128(D8(), spread_bytes);
    const int i = each_vector(p, n, [&](V32 c) {
        const V16 sum = hn::ShiftRight<8>(hn::Add(hn::Mul(even_lanes(c), ke), hn::Mul(odd_lanes(c), ko)));
        const V32 s = hn::BitCast(D32(), sum);
        const V32 y = hn::Add(hn::And(s, hn::Set(D32(), 0xFFFFu)), hn::ShiftRight<16>(s));
        return hn::BitCast(D32(), hn::TableLookupBytes(hn::BitCast(D8(), y), spread));
    });
    gray_scalar(p + i, n - i);
}

HWY_MAYBE_UNUSED void threshold(uint32_t* p, int n, int t, uint32_t low, uint32_t high) {
    const D8 d8;
    const hn::Vec<D8> tv = hn::Set(d8, (uint8_t)t);
    const hn::Vec<D8> lo = hn::BitCast(d8, hn::Set(D32(), low)), hi = hn::BitCast(d8, hn::Set(D32(), high));
    const int i = each_vector(p, n, [&](V32 c) {
        return hn::BitCast(D32(), hn::IfThenElse(hn::Gt(hn::BitCast(d8, c), tv), hi, lo));
    });
    threshold_scalar(p + i, n - i, t, low, high);
}

// floor(c x k / 256) per byte: even lanes B, R and odd lanes G, A each times their byte of k.
HWY_MAYBE_UNUSED void scale(uint32_t* p, int n, uint32_t colour) {
    const D16 d16;
    const V16 ke = hn::BitCast(d16, hn::Set(D32(), colour & 0x00FF00FFu));
    const V16 ko = hn::BitCast(d16, hn::Set(D32(), colour >> 8 & 0x00FF00FFu));
    const V16 high = hn::BitCast(d16, hn::Set(D32(), 0xFF00FF00u));
    const int i = each_vector(p, n, [&](V32 c) {
        const V16 e = hn::ShiftRight<8>(hn::Mul(even_lanes(c), ke));
        const V16 o = hn::And(hn::Mul(odd_lanes(c), ko), high);
        return hn::BitCast(D32(), hn::Or(e, o));
    });
    scale_scalar(p + i, n - i, colour);
}

// Twice each channel in 16-bit lanes of a channel order (see FxHuePlan): even lanes hold the new
// B and R, odd lanes the new G (and 0 or a channel whose factor is 0 in the alpha lane).
template <int ORDER>
HWY_INLINE void hue_lanes(V16 e2, V16 o2, V16* even, V16* odd) {
    const D32 d32;
    const V32 e = hn::BitCast(d32, e2), o = hn::BitCast(d32, o2);
    if (ORDER == 1) {  // B <- R, R <- G; G <- B
        *even = hn::BitCast(D16(), hn::Or(hn::ShiftRight<16>(e), hn::ShiftLeft<16>(o)));
        *odd = e2;
    } else if (ORDER == 2) {  // B <- G, R <- B; G <- R
        *even = hn::BitCast(D16(), hn::Or(hn::And(o, hn::Set(d32, 0xFFFFu)), hn::ShiftLeft<16>(e)));
        *odd = hn::BitCast(D16(), hn::ShiftRight<16>(e));
    } else {
        *even = e2;
        *odd = o2;
    }
}

// The channel orders are fixed for the whole run: one loop per pair of orders.
template <int OA, int OB>
int hue_orders(uint32_t* p, int n, int fa, int fb) {
    const D16 d16;
    const V16 ma = hn::Set(d16, (uint16_t)fa), mb = hn::Set(d16, (uint16_t)fb);
    const V16 ma_odd = hn::BitCast(d16, hn::Set(D32(), (uint32_t)fa));
    const V16 mb_odd = hn::BitCast(d16, hn::Set(D32(), (uint32_t)fb));
    const V16 twice_odd = hn::BitCast(d16, hn::Set(D32(), 0x01FE01FEu));
    return each_vector(p, n, [&](V32 c) {
        const V16 e = even_lanes(c);
        const V16 e2 = hn::Add(e, e);
        const V16 o2 = hn::And(hn::ShiftRight<7>(hn::BitCast(d16, c)), twice_odd);
        V16 ea, oa, eb, ob;
        hue_lanes<OA>(e2, o2, &ea, &oa);
        hue_lanes<OB>(e2, o2, &eb, &ob);
        const V16 even = hn::Add(hn::MulHigh(ea, ma), hn::MulHigh(eb, mb));
        const V16 odd = hn::Add(hn::MulHigh(oa, ma_odd), hn::MulHigh(ob, mb_odd));
        return join_lanes(even, odd, c);
    });
}

// The arithmetic form where both rows are the formula's, the table's bytes otherwise.
HWY_MAYBE_UNUSED void hue(uint32_t* p, int n, const FxHuePlan* plan) {
    if (!plan->level || !coltab) return;
    if (!plan->formula) return hue_scalar(p, n, plan);
    using Run = int (*)(uint32_t*, int, int, int);
    static const Run runs[3][3] = {{hue_orders<0, 0>, hue_orders<0, 1>, hue_orders<0, 2>},
                                   {hue_orders<1, 0>, hue_orders<1, 1>, hue_orders<1, 2>},
                                   {hue_orders<2, 0>, hue_orders<2, 1>, hue_orders<2, 2>}};
    const int oa = plan->order_a, ob = plan->order_b;
    const int i = oa >= 0 && oa < 3 && ob >= 0 && ob < 3
                      ? runs[oa][ob](p, n, hue_factor(plan->row_a), hue_factor(plan->row_b))
                      : 0;
    if (i < n) hue_scalar(p + i, n - i, plan);
}

// The screen row as words repeated past its period, so that the entries of a vector of columns
// starting at a multiple of the lane count are one load; the mean as (S x 43691) >> 17, which is
// floor(S / 3) for every sum S of three bytes.
HWY_MAYBE_UNUSED void dither_row(uint32_t* p, const uint8_t* screen_row, int mask, int x0, int w, uint32_t low,
                                 uint32_t high) {
    const D32 d;
    const int lanes = (int)hn::Lanes(d);
    HWY_ALIGN uint32_t words[2 * 16 + HWY_MAX_BYTES / 4];
    for (int k = 0; k < 2 * (mask + 1) + lanes; k++) words[k] = screen_row[k & mask];
    const V32 byte = hn::Set(d, 0xFF), third = hn::Set(d, 43691), lo = hn::Set(d, low), hi = hn::Set(d, high);
    int x = 0;
    for (; x + lanes <= w; x += lanes) {
        const V32 c = hn::LoadU(d, p + x);
        const V32 sum = hn::Add(hn::Add(hn::And(c, byte), hn::And(hn::ShiftRight<8>(c), byte)),
                                hn::And(hn::ShiftRight<16>(c), byte));
        const V32 v = hn::ShiftRight<17>(hn::Mul(sum, third));
        const V32 entry = hn::LoadU(d, words + ((x0 + x) & mask));
        hn::StoreU(hn::IfThenElse(hn::Lt(entry, v), hi, lo), d, p + x);
    }
    dither_row_scalar(p + x, screen_row, mask, x0 + x, w - x, low, high);
}

}  // namespace HWY_NAMESPACE
}  // namespace
HWY_AFTER_NAMESPACE();
#endif

#if HWY_ONCE

// ---- the SSE2 forms (the x86-64 baseline) ----

#if defined(__SSE2__)
namespace {

inline __m128i load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// Channels in 16-bit lanes: even = B, R of each pixel, odd = G, A.
inline __m128i even_lanes(__m128i p) { return _mm_and_si128(p, _mm_set1_epi32(0x00FF00FF)); }
inline __m128i odd_lanes(__m128i p) { return _mm_srli_epi16(p, 8); }

// Even and odd lanes (each 0..255, the alpha lane 0) back into pixels, alpha taken from p.
inline __m128i join_lanes(__m128i even, __m128i odd, __m128i p) {
    const __m128i alpha = _mm_set1_epi32((int)0xFF000000u);
    return _mm_or_si128(_mm_or_si128(even, _mm_slli_epi16(odd, 8)), _mm_and_si128(p, alpha));
}

void nega_sse2(uint32_t* p, int n) {
    int i = 0;
    const __m128i m = _mm_set1_epi32(0x00FFFFFF);
    for (; i + 8 <= n; i += 8) {
        store(p + i, _mm_xor_si128(load(p + i), m));
        store(p + i + 4, _mm_xor_si128(load(p + i + 4), m));
    }
    nega_scalar(p + i, n - i);
}

void posterize_sse2(uint32_t* p, int n, int level) {
    const int m = posterize_factor(level);
    const __m128i mul = _mm_set1_epi16((short)m), lev = _mm_set1_epi16((short)level);
    // alpha lanes get factors 0: the join takes alpha from the pixel
    const __m128i mul_odd = _mm_set1_epi32(m & 0xFFFF), lev_odd = _mm_set1_epi32(level);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i c = load(p + i);
        __m128i e = _mm_mullo_epi16(_mm_mulhi_epu16(even_lanes(c), mul), lev);
        __m128i o = _mm_mullo_epi16(_mm_mulhi_epu16(odd_lanes(c), mul_odd), lev_odd);
        store(p + i, join_lanes(e, o, c));
    }
    posterize_scalar(p + i, n - i, level);
}

inline __m128i luma4(__m128i p) {
    const __m128i low = _mm_set1_epi32(0x00FF00FF);
    const __m128i even = _mm_mullo_epi16(_mm_and_si128(p, low), _mm_set1_epi32(76 << 16 | 28));
    const __m128i odd = _mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(p, 8), low), _mm_set1_epi32(151));
    return _mm_madd_epi16(_mm_srli_epi16(_mm_add_epi16(even, odd), 8), _mm_set1_epi32(0x00010001));
}

void gray_sse2(uint32_t* p, int n) {
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i y = luma4(load(p + i));
        store(p + i, _mm_or_si128(_mm_or_si128(y, _mm_slli_epi32(y, 8)), _mm_or_si128(_mm_slli_epi32(y, 16), _mm_slli_epi32(y, 24))));
    }
    gray_scalar(p + i, n - i);
}

void threshold_sse2(uint32_t* p, int n, int t, uint32_t low, uint32_t high) {
    const __m128i bias = _mm_set1_epi8((char)0x80), tv = _mm_set1_epi8((char)(t ^ 0x80));
    const __m128i lo = _mm_set1_epi32((int)low), hi = _mm_set1_epi32((int)high);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i above = _mm_cmpgt_epi8(_mm_xor_si128(load(p + i), bias), tv);
        store(p + i, _mm_or_si128(_mm_and_si128(above, hi), _mm_andnot_si128(above, lo)));
    }
    threshold_scalar(p + i, n - i, t, low, high);
}

void scale_sse2(uint32_t* p, int n, uint32_t colour) {
    const __m128i low = _mm_set1_epi32(0x00FF00FF), high = _mm_set1_epi32((int)0xFF00FF00u);
    const __m128i ke = _mm_set1_epi32((int)(colour & 0x00FF00FFu)), ko = _mm_set1_epi32((int)(colour >> 8 & 0x00FF00FFu));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i c = load(p + i);
        const __m128i e = _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(c, low), ke), 8);
        const __m128i o = _mm_and_si128(_mm_mullo_epi16(_mm_srli_epi16(c, 8), ko), high);
        store(p + i, _mm_or_si128(e, o));
    }
    scale_scalar(p + i, n - i, colour);
}

// Twice each channel in 16-bit lanes of a channel order (see FxHuePlan): even lanes hold the new
// B and R, odd lanes the new G (and 0 or a channel whose factor is 0 in the alpha lane).
inline void hue_lanes(__m128i e2, __m128i o2, int order, __m128i* even, __m128i* odd) {
    if (order == 1) {
        // B <- R, R <- G; G <- B
        *even = _mm_or_si128(_mm_srli_epi32(e2, 16), _mm_slli_epi32(o2, 16));
        *odd = e2;
    } else if (order == 2) {
        // B <- G, R <- B; G <- R
        *even = _mm_or_si128(_mm_and_si128(o2, _mm_set1_epi32(0xFFFF)), _mm_slli_epi32(e2, 16));
        *odd = _mm_srli_epi32(e2, 16);
    } else {
        *even = e2;
        *odd = o2;
    }
}

void hue_sse2(uint32_t* p, int n, const FxHuePlan* plan) {
    if (!plan->level || !coltab) return;
    if (!plan->formula) return hue_scalar(p, n, plan);
    const int fa = hue_factor(plan->row_a), fb = hue_factor(plan->row_b);
    const __m128i ma = _mm_set1_epi16((short)fa), mb = _mm_set1_epi16((short)fb);
    const __m128i ma_odd = _mm_set1_epi32(fa), mb_odd = _mm_set1_epi32(fb);
    const __m128i twice_odd = _mm_set1_epi32(0x01FE01FE);
    const int oa = plan->order_a, ob = plan->order_b;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i c = load(p + i);
        __m128i e = even_lanes(c);
        __m128i e2 = _mm_add_epi16(e, e);
        __m128i o2 = _mm_and_si128(_mm_srli_epi16(c, 7), twice_odd);
        __m128i ea, oa_, eb, ob_;
        hue_lanes(e2, o2, oa, &ea, &oa_);
        hue_lanes(e2, o2, ob, &eb, &ob_);
        __m128i even = _mm_add_epi16(_mm_mulhi_epu16(ea, ma), _mm_mulhi_epu16(eb, mb));
        __m128i odd = _mm_add_epi16(_mm_mulhi_epu16(oa_, ma_odd), _mm_mulhi_epu16(ob_, mb_odd));
        store(p + i, join_lanes(even, odd, c));
    }
    if (i < n) hue_scalar(p + i, n - i, plan);
}

}  // namespace
#endif

// ---- the AVX-512 byte-permute forms: a table read 64 bytes at a time ----

#if defined(PIXEL_OPS_HAVE_AVX512)
namespace {

// The alpha byte of every pixel.
constexpr __mmask64 alpha_bytes = 0x8888888888888888ull;

// t over B, G and R of n pixels, alpha kept; the last part step under a mask.
PIXEL_AVX512 void channel_table_avx512(uint32_t* frame, int n, const FxChannelTable* table) {
    const Table64x4 t = table_load(table->t);
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m512i a = load16(frame + i), b = load16(frame + i + 16);
        store16(frame + i, _mm512_mask_blend_epi8(alpha_bytes, table_bytes(t, a), a));
        store16(frame + i + 16, _mm512_mask_blend_epi8(alpha_bytes, table_bytes(t, b), b));
    }
    for (; i < n; i += 16) {
        const __mmask16 m = n - i >= 16 ? (__mmask16)0xFFFF : (__mmask16)((1u << (n - i)) - 1);
        const __m512i a = _mm512_maskz_loadu_epi32(m, frame + i);
        _mm512_mask_storeu_epi32(frame + i, m, _mm512_mask_blend_epi8(alpha_bytes, table_bytes(t, a), a));
    }
}

// The bytes of each pixel in a hue channel order (see FxHuePlan); the alpha byte is replaced later.
template <int O>
PIXEL_AVX512 inline __m512i hue_order16(__m512i v) {
    if (O == 1) return _mm512_shuffle_epi8(v, _mm512_set4_epi32(0x0F0D0C0E, 0x0B09080A, 0x07050406, 0x03010002));
    if (O == 2) return _mm512_shuffle_epi8(v, _mm512_set4_epi32(0x0F0C0E0D, 0x0B080A09, 0x07040605, 0x03000201));
    return v;
}

template <int OA, int OB>
PIXEL_AVX512 void hue_avx512_orders(uint32_t* frame, int n, const uint8_t* row_a, const uint8_t* row_b) {
    // a table read commutes with a byte order: ta[order(p)] = order(ta[p])
    const Table64x4 ta = table_load(row_a), tb = table_load(row_b);
    auto step = [&](__m512i p) PIXEL_AVX512 {
        const __m512i sum = _mm512_add_epi8(hue_order16<OA>(table_bytes(ta, p)), hue_order16<OB>(table_bytes(tb, p)));
        return _mm512_mask_blend_epi8(alpha_bytes, sum, p);
    };
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m512i a = load16(frame + i), b = load16(frame + i + 16);
        store16(frame + i, step(a));
        store16(frame + i + 16, step(b));
    }
    for (; i < n; i += 16) {
        const __mmask16 m = n - i >= 16 ? (__mmask16)0xFFFF : (__mmask16)((1u << (n - i)) - 1);
        _mm512_mask_storeu_epi32(frame + i, m, step(_mm512_maskz_loadu_epi32(m, frame + i)));
    }
}

// Any plan, by its two coltab rows; a pair of orders the plans never make goes the scalar way.
void hue_avx512(uint32_t* frame, int n, const FxHuePlan* plan) {
    if (!plan->level || !coltab) return;
    const uint8_t* ta = coltab[plan->row_a];
    const uint8_t* tb = coltab[plan->row_b];
    const int oa = plan->order_a, ob = plan->order_b;
    if (oa == 0 && ob == 1) return hue_avx512_orders<0, 1>(frame, n, ta, tb);
    if (oa == 1 && ob == 2) return hue_avx512_orders<1, 2>(frame, n, ta, tb);
    if (oa == 2 && ob == 0) return hue_avx512_orders<2, 0>(frame, n, ta, tb);
    hue_scalar(frame, n, plan);
}

}  // namespace
#endif

// ---- the tables of forms ----

// The streaming colour kernels go together: each is bound by memory, so AVX-512 adds nothing.
#if defined(__SSE2__)
static const FxColourOps fx_colour_ops_wide = {N_AVX2::nega, N_AVX2::posterize, N_AVX2::gray, N_AVX2::threshold,
                                               N_AVX2::scale};
static const FxColourOps fx_colour_ops_sse2 = {nega_sse2, posterize_sse2, gray_sse2, threshold_sse2, scale_sse2};
#endif
static const FxColourOps fx_colour_ops_scalar = {nega_scalar, posterize_scalar, gray_scalar, threshold_scalar,
                                                 scale_scalar};

const Form<const FxColourOps*> fx_colour_forms[] = {
#if defined(__SSE2__)
    {SIMD_AVX2, 0, &fx_colour_ops_wide, "avx2"},
    {SIMD_SSE2, 0, &fx_colour_ops_sse2, "sse2"},
#endif
    {SIMD_SCALAR, 0, &fx_colour_ops_scalar, "scalar"},
};
FORM_FAMILY(const FxColourOps*, fx_colour_ops, fx_colour_forms);

const Form<FxHueFn> fx_hue_forms[] = {
#if defined(PIXEL_OPS_HAVE_AVX512)
    {SIMD_AVX512, CPU_AVX512VBMI, hue_avx512, "avx512vbmi"},
#endif
#if defined(__SSE2__)
    {SIMD_AVX2, 0, N_AVX2::hue, "avx2"},
    {SIMD_SSE2, 0, hue_sse2, "sse2"},
#endif
    {SIMD_SCALAR, 0, hue_scalar, "scalar"},
};
FORM_FAMILY(FxHueFn, fx_hue_form, fx_hue_forms);

// The byte permutes read the 256-byte table itself; elsewhere the pair tables serve.
const Form<FxChannelTableFn> fx_channel_table_forms[] = {
#if defined(PIXEL_OPS_HAVE_AVX512)
    {SIMD_AVX512, CPU_AVX512VBMI, channel_table_avx512, "avx512vbmi"},
#endif
    {SIMD_SCALAR, 0, channel_pairs, "pairs"},
    {SIMD_SCALAR, 0, channel_scalar, "scalar"},
};
FORM_FAMILY(FxChannelTableFn, fx_channel_table_form, fx_channel_table_forms);

const Form<FxDitherRowFn> fx_dither_row_forms[] = {
#if defined(__SSE2__)
    {SIMD_AVX2, 0, N_AVX2::dither_row, "avx2"},
#endif
    {SIMD_SCALAR, 0, dither_row_scalar, "scalar"},
};
FORM_FAMILY(FxDitherRowFn, fx_dither_row_form, fx_dither_row_forms);

// ---- kernels ----

// A pixel of these kernels reads only itself: f(first, count) over n pixels in bands.
template <class F>
static void colour_bands(uint32_t* frame, int n, F&& f) {
    fx_band_span(n, 16, [&](int i0, int i1) { f(frame + i0, i1 - i0); });
}

void fx_nega_kernel(uint32_t* frame) {
    colour_bands(frame, (int)frame_pixels(), [](uint32_t* p, int n) { fx_colour_ops->nega(p, n); });
}

void fx_posterize_kernel(uint32_t* frame, int level) {
    if (level < 1 || level > 255) return;
    if (level == 1) return;  // every value is a multiple of 1
    colour_bands(frame, (int)frame_pixels(), [=](uint32_t* p, int n) { fx_colour_ops->posterize(p, n, level); });
}

void fx_hue_run(uint32_t* frame, const FxHuePlan* plan, int count) {
    fx_hue_form(frame, pixel_ops_scalar::pixel_count(count), plan);
}

void fx_gray_kernel(uint32_t* frame) {
    colour_bands(frame, even_pixels(), [](uint32_t* p, int n) { fx_colour_ops->gray(p, n); });
}

void fx_threshold_channels_kernel(uint32_t* frame, int level, uint32_t colour_low, uint32_t colour_high) {
    const int t = 255 - (level & 0xFF);
    colour_bands(frame, even_pixels(),
                 [=](uint32_t* p, int n) { fx_colour_ops->threshold(p, n, t, colour_low, colour_high); });
}

void fx_scale_kernel(uint32_t* frame, uint32_t colour) {
    colour_bands(frame, even_pixels(), [=](uint32_t* p, int n) { fx_colour_ops->scale(p, n, colour); });
}

FxHuePlan fx_hue_plan(int level) {
    FxHuePlan plan;
    plan.level = clamp_int(level, 0, 383);
    int l = plan.level;
    // each third of the range blends one channel order into the next
    if (l < 128) {
        plan.row_a = 127 - l, plan.order_a = 0, plan.row_b = l, plan.order_b = 1;
    } else if (l < 256) {
        plan.row_a = 127 - (l - 128), plan.order_a = 1, plan.row_b = l - 128, plan.order_b = 2;
    } else {
        plan.row_a = 127 - (l - 256), plan.order_a = 2, plan.row_b = l - 256, plan.order_b = 0;
    }
    if (l == 0) plan.row_a = 127, plan.row_b = 0;
    plan.formula = coltab != nullptr;
    for (int v = 0; v < 256 && plan.formula; v++)
        if (coltab[plan.row_a][v] != v * plan.row_a / 127 || coltab[plan.row_b][v] != v * plan.row_b / 127)
            plan.formula = 0;
    return plan;
}

void fx_hue_kernel(uint32_t* frame, int level, int count) {
    FxHuePlan plan = fx_hue_plan(level);
    fx_hue_run(frame, &plan, count);
}

void fx_channel_table_fill(FxChannelTable* table) {
    for (int hi = 0; hi < 256; hi++)
        for (int lo = 0; lo < 256; lo++) {
            table->pair_low[hi << 8 | lo] = (uint16_t)(table->t[hi] << 8 | table->t[lo]);
            table->pair_high[hi << 8 | lo] = (uint16_t)(hi << 8 | table->t[lo]);  // alpha byte kept
        }
}

void fx_channel_table_apply(uint32_t* frame, const FxChannelTable* table) {
    // a pixel reads only itself: the frame in bands
    fx_band_span((int)frame_pixels(), 16,
              [&](int i0, int i1) { fx_channel_table_form(frame + i0, i1 - i0, table); });
}

void fx_posterize_table(uint8_t* t, int level) {
    level = clamp_int(level, 1, 255);
    for (int v = 0; v < 256; v++) t[v] = (uint8_t)(level * (v / level));
}

void fx_gamma_table(uint8_t* t, int level) {
    level = clamp_int(level, 0, 255);
    double g = 1.0 + (level - 128) / 128.0;
    if (level > 128) g += (level - 128) / 128.0;
    double e = 1.0 / g;  // level 0: infinite, every value below 255 goes to 0
    const double d = 1.0 / 255.0;
    for (int i = 0; i < 256; i++) t[i] = (uint8_t)std::trunc(255.0 * std::pow(i * d, e));
}

int fx_dither_screen(uint8_t* screen, int type, int level) {
    int period;
    if (type == 0 || type == 1) {
        const uint8_t* s = type ? dither_screen_1 : dither_screen_0;
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++) screen[4 * y + x] = s[y + 4 * x];
        period = 4;
    } else if (type == 2) {
        for (int y = 0; y < 8; y++) memcpy(screen + 8 * y, dither_screen_2[y < 5 ? y : 8 - y], 8);
        period = 8;
    } else if (type == 3) {
        memcpy(screen, dither_screen_3, 256);
        period = 16;
    } else if (type == 4) {
        // 1..255 each in a random free cell; the cell left over keeps 0
        memset(screen, 0, 256);
        uint8_t taken[256] = {};
        for (int v = 1; v < 256; v++) {
            int c;
            do c = util_rand() & 255;
            while (taken[c]);
            taken[c] = 1;
            screen[c] = (uint8_t)v;
        }
        period = 16;
    } else {
        return 0;
    }
    int m = 128 - clamp_int(level, 0, 128);
    for (int i = 0; i < period * period; i++) screen[i] = (uint8_t)(128 + (screen[i] - 128) * m / 128);
    return period;
}

void fx_dither_kernel(uint32_t* frame, const uint8_t* screen, int period, uint32_t low, uint32_t high) {
    if (period != 4 && period != 8 && period != 16) return;
    // By value: the band's stores would otherwise alias what a by-reference capture reads, and the
    // row loop would reload it every pixel.
    const int mask = period - 1, w = render_width;
    const FxDitherRowFn row_form = fx_dither_row_form;
    fx_band_rows(render_height, [=](int y0, int y1) {
        for (int y = y0; y < y1; y++) row_form(frame + (size_t)y * w, screen + period * (y & mask), mask, 0, w, low, high);
    });
}

#endif  // HWY_ONCE
