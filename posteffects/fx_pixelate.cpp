// PIX. INTERPOL's quad tree of tiles, in place on the frame; nothing is allocated per frame. LUMA
// PIXEL is in fx_luma_pixel.cpp.
#include "posteffects/fx_pixelate.h"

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
#include "posteffects/fx_geometry.h"
#include "posteffects/posteffects.h"

#include <immintrin.h>

#include "posteffects/fx_rows.h"

// The wide tile walks are one body compiled per target (AVX2).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "posteffects/fx_pixelate.cpp"
#define HWY_TARGETS HWY_AVX2
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

// Highway also compiles its baseline targets; only the ones in the tables are built.
#if HWY_TARGET == HWY_AVX2
HWY_BEFORE_NAMESPACE();
namespace fx_pixelate_lanes {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Sum, minimum and maximum of B, G and R over a tile of a frame w pixels wide, a vector of pixels
// a step and the rest of each row under a mask (nothing past the tile is read): bytes for the
// extremes; for the sums the even and odd bytes of each 16-bit lane apart, carried out to 32 bits
// every 256 steps (each adds at most 255 to a lane).
void tile_stats(const uint32_t* tile, int wt, int ht, int w, uint32_t* sum, int* lo, int* hi) {
    const hn::ScalableTag<uint32_t> d32;
    const hn::Repartition<uint16_t, decltype(d32)> d16;
    const hn::Repartition<uint8_t, decltype(d32)> d8;
    const int n = (int)hn::Lanes(d32);
    const auto tail = hn::FirstN(d32, (size_t)(wt % n));
    const auto low = hn::Set(d16, 0xFF);
    const auto half = hn::Set(d32, 0xFFFF), ones = hn::Set(d32, 0xFFFFFFFFu);
    auto mn = hn::BitCast(d8, ones), mx = hn::Zero(d8);
    auto even = hn::Zero(d16), odd = hn::Zero(d16);
    auto tb = hn::Zero(d32), tg = hn::Zero(d32), tr = hn::Zero(d32);
    int steps = 0;
    auto carry = [&] {
        // lane x of even holds B in its low half and R in its high half, of odd G and alpha
        tb = hn::Add(tb, hn::And(hn::BitCast(d32, even), half));
        tr = hn::Add(tr, hn::ShiftRight<16>(hn::BitCast(d32, even)));
        tg = hn::Add(tg, hn::And(hn::BitCast(d32, odd), half));
        even = hn::Zero(d16), odd = hn::Zero(d16);
        steps = 0;
    };
    auto add = [&](decltype(ones) v) {
        const auto b = hn::BitCast(d8, v);
        mx = hn::Max(mx, b);
        const auto v16 = hn::BitCast(d16, v);
        even = hn::Add(even, hn::And(v16, low));
        odd = hn::Add(odd, hn::ShiftRight<8>(v16));
        if (++steps == 256) carry();
    };
    for (int y = 0; y < ht; y++) {
        const uint32_t* row = tile + (size_t)y * w;
        int x = 0;
        for (; x + n <= wt; x += n) {
            const auto v = hn::LoadU(d32, row + x);
            mn = hn::Min(mn, hn::BitCast(d8, v));
            add(v);
        }
        if (x < wt) {
            // the lanes past the tile read as 0 for the sum and the largest, 255 for the smallest
            const auto v = hn::MaskedLoad(tail, d32, row + x);
            mn = hn::Min(mn, hn::BitCast(d8, hn::IfThenElse(tail, v, ones)));
            add(v);
        }
    }
    carry();
    // across the lanes in registers: most tiles of a deep split are a few pixels, and a loop over
    // stored lanes cost more than their walk
    const auto byte = hn::Set(d32, 0xFF);
    const auto mn32 = hn::BitCast(d32, mn), mx32 = hn::BitCast(d32, mx);
    const decltype(tb) totals[3] = {tb, tg, tr};
    for (int c = 0; c < 3; c++) {
        const int shift = 8 * c;
        const auto cmin = hn::And(hn::ShiftRightSame(mn32, shift), byte);
        const auto cmax = hn::And(hn::ShiftRightSame(mx32, shift), byte);
        const int l = (int)hn::GetLane(hn::MinOfLanes(d32, cmin)), h = (int)hn::GetLane(hn::MaxOfLanes(d32, cmax));
        sum[c] += hn::GetLane(hn::SumOfLanes(d32, totals[c]));
        lo[c] = l < lo[c] ? l : lo[c];
        hi[c] = h > hi[c] ? h : hi[c];
    }
}

// A filled tile's rows: (p & keep) | v, the mean and from four rows on the outline, the rest of
// each row under a mask (nothing past the tile is read or written).
void fill_tile(uint32_t* tile, int wt, int ht, int w, uint32_t keep, uint32_t mean, uint32_t edge) {
    const hn::ScalableTag<uint32_t> d32;
    const int n = (int)hn::Lanes(d32);
    const auto tail = hn::FirstN(d32, (size_t)(wt % n));
    const auto k = hn::Set(d32, keep);
    for (int y = 0; y < ht; y++) {
        uint32_t* row = tile + (size_t)y * w;
        const uint32_t v = ht >= 4 && (y == 0 || y == ht - 1) ? edge : mean;
        const auto m = hn::Set(d32, v);
        int x = 0;
        for (; x + n <= wt; x += n) hn::StoreU(hn::Or(hn::And(hn::LoadU(d32, row + x), k), m), d32, row + x);
        if (x < wt) hn::BlendedStore(hn::Or(hn::And(hn::MaskedLoad(tail, d32, row + x), k), m), tail, d32, row + x);
        if (ht >= 4) {
            row[0] = (row[0] & keep) | edge;
            row[wt - 1] = (row[wt - 1] & keep) | edge;
        }
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace fx_pixelate_lanes
HWY_AFTER_NAMESPACE();
#endif

#if HWY_ONCE

using namespace fx_rows;

// ---- PIX. INTERPOL ----

// How a form walks the tiles: the wide walks and the upper levels' stats in one pass (stats and
// fill set), four pixels a step (SSE2), or one.
struct PixelateLanes {
    void (*stats)(const uint32_t* tile, int wt, int ht, int w, uint32_t* sum, int* lo, int* hi);
    void (*fill)(uint32_t* tile, int wt, int ht, int w, uint32_t keep, uint32_t mean, uint32_t edge);
    bool sse2;
};

namespace {

// Sum, minimum and maximum of B, G and R over a tile.

void tile_stats(const PixelateLanes& k, const uint32_t* tile, int wt, int ht, uint32_t* sum, int* lo, int* hi) {
    const int w = render_width;
    int x0 = 0;
    if (k.stats && wt >= 4) return k.stats(tile, wt, ht, w, sum, lo, hi);
    // four pixels a step: bytes for the extremes, 16-bit lanes for the sums, carried out to 32
    // bits every 512 pixels
    if (k.sse2 && wt - x0 >= 4) {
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
void tile_cache_build(const PixelateLanes& lanes, TileNode* cache, int depth, int k, int n, const uint32_t* tile,
                      int wt, int ht) {
    const int w = render_width;
    TileNode& t = cache[tile_node(k, n)];
    t = {{0, 0, 0}, {255, 255, 255}, {0, 0, 0}};
    const int hw = wt / 2, hh = ht / 2;
    if (k == depth || hw < 1 || hh < 1) {
        tile_stats(lanes, tile, wt, ht, t.sum, t.lo, t.hi);
        return;
    }
    const uint32_t* child[4] = {tile, tile + hw, tile + (size_t)hh * w, tile + (size_t)hh * w + hw};
    for (int c = 0; c < 4; c++) {
        tile_cache_build(lanes, cache, depth, k + 1, 4 * n + c, child[c], hw, hh);
        const TileNode& d = cache[tile_node(k + 1, 4 * n + c)];
        for (int ch = 0; ch < 3; ch++) {
            t.sum[ch] += d.sum[ch];
            t.lo[ch] = d.lo[ch] < t.lo[ch] ? d.lo[ch] : t.lo[ch];
            t.hi[ch] = d.hi[ch] > t.hi[ch] ? d.hi[ch] : t.hi[ch];
        }
    }
    if (wt > 2 * hw) tile_stats(lanes, tile + 2 * hw, wt - 2 * hw, ht, t.sum, t.lo, t.hi);
    if (ht > 2 * hh) tile_stats(lanes, tile + (size_t)2 * hh * w, 2 * hw, ht - 2 * hh, t.sum, t.lo, t.hi);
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

void pixelate_interpol_split(const PixelateLanes& lanes, uint32_t* tile, int wt, int ht, int level, int mask,
                             const TileNode* cache = nullptr, int depth = -1, int k = 0, int node = 0) {
    const int w = render_width;
    if (wt < 1 || ht < 1 || !mask) return;
    if (wt == 2) return pixelate_interpol_pair(tile, ht, mask);
    uint32_t sum[3] = {0, 0, 0};
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    if (cache && k <= depth) {
        const TileNode& t = cache[tile_node(k, node)];
        for (int c = 0; c < 3; c++) sum[c] = t.sum[c], lo[c] = t.lo[c], hi[c] = t.hi[c];
    } else {
        tile_stats(lanes, tile, wt, ht, sum, lo, hi);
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
        pixelate_interpol_split(lanes, tile, hw, hh, level, split, cache, depth, k + 1, 4 * node);
        pixelate_interpol_split(lanes, tile + hw, hw, hh, level, split, cache, depth, k + 1, 4 * node + 1);
        pixelate_interpol_split(lanes, tile + (size_t)hh * w, hw, hh, level, split, cache, depth, k + 1, 4 * node + 2);
        pixelate_interpol_split(lanes, tile + (size_t)hh * w + hw, hw, hh, level, split, cache, depth, k + 1, 4 * node + 3);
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
    if (lanes.fill) return lanes.fill(tile, wt, ht, w, keep, mean, edge);
    for (int y = 0; y < ht; y++) {
        uint32_t* row = tile + (size_t)y * w;
        const uint32_t v = ht >= 4 && (y == 0 || y == ht - 1) ? edge : mean;
        int x = 0;
        const __m128i k4 = _mm_set1_epi32((int)keep), v4 = _mm_set1_epi32((int)v);
        if (lanes.sse2)
            for (; x + 4 <= wt; x += 4) store(row + x, _mm_or_si128(_mm_and_si128(load(row + x), k4), v4));
        for (; x < wt; x++) row[x] = (row[x] & keep) | v;
        if (ht >= 4) {
            row[0] = (row[0] & keep) | edge;
            row[wt - 1] = (row[wt - 1] & keep) | edge;
        }
    }
}

void pixelate_interpol_run(const PixelateLanes& lanes, uint32_t* frame, int level) {
    const int w = render_width, wt = render_width / 4, ht = render_height / 4;
    if (wt < 1 || ht < 1) return;
    // the upper levels' stats in one pass while their tiles stay 32 pixels wide or more
    int depth = 0;
    while (lanes.stats && depth < TILE_CACHE_DEPTH && (wt >> (depth + 1)) >= 32) depth++;
    // the sixteen tiles hold apart pixels: one band each
    band_rows(16, [&](int t0, int t1) {
        for (int t = t0; t < t1; t++) {
            uint32_t* tile = frame + (size_t)(t / 4) * ht * w + (t % 4) * wt;
            if (lanes.stats) {
                TileNode cache[TILE_CACHE_NODES];
                tile_cache_build(lanes, cache, depth, 0, 0, tile, wt, ht);
                pixelate_interpol_split(lanes, tile, wt, ht, level, 7, cache, depth);
                continue;
            }
            pixelate_interpol_split(lanes, tile, wt, ht, level, 7);
        }
    }, 16);
}

namespace lanes = fx_pixelate_lanes;
constexpr PixelateLanes pixelate_wide = {lanes::N_AVX2::tile_stats, lanes::N_AVX2::fill_tile, true};
constexpr PixelateLanes pixelate_sse2 = {nullptr, nullptr, true}, pixelate_plain = {nullptr, nullptr, false};

template <const PixelateLanes& K>
void pixelate_interpol(uint32_t* frame, int level) { pixelate_interpol_run(K, frame, level); }

}  // namespace

const Form<FxPixelateInterpolKernel> fx_pixelate_interpol_forms[FX_PIXELATE_INTERPOL_FORMS] = {
    {SIMD_AVX2, 0, pixelate_interpol<pixelate_wide>, "avx2"},
    {SIMD_SSE2, 0, pixelate_interpol<pixelate_sse2>, "sse2"},
    {SIMD_SCALAR, 0, pixelate_interpol<pixelate_plain>, "scalar"},
};
FORM_FAMILY(FxPixelateInterpolKernel, fx_pixelate_interpol_form, fx_pixelate_interpol_forms);

void fx_pixelate_interpol_kernel(uint32_t* frame, int level) { fx_pixelate_interpol_form(frame, level); }

// ---- scalar reference ----

namespace fx_blur_scalar {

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

}  // namespace fx_blur_scalar

// ---- the row ----

void fx_pixelate_interpol_apply(ModuleCall* call) {
    if (!slot_ready(call)) return;
    PosteffectState* s = state_of(call);
    const int L = posteffect_level(call, &s->pixelate_interpol_size, s->pixelate_interpol_size_gen, 0, 255);
    if (L == 0) return;
    fx_pixelate_interpol_kernel(*call->frame, L);
}

// ---- the row's descriptor ----

namespace {

using S = PosteffectState;

int fx_pixelate_interpol_active(PosteffectState* s) {
    return posteffect_predicate_rule(s->pixelate_interpol, s->pixelate_interpol_size_gen, s->pixelate_interpol_size, 0);
}
const PosteffectKey pixelate_interpol_keys[] = {
    KEY_SWITCH_LEVEL("pixelate_interpol", pixelate_interpol, pixelate_interpol_size, 0, 255),
    KEY_LEVEL("pixelate_interpol_size", pixelate_interpol_size, 0, 255),
    KEY_GEN("pixelate_interpol_size_gen", pixelate_interpol_size_gen),
    KEY_END,
};

void fx_pixelate_interpol_fade(const PosteffectFade& f) {
    fade_neutral(f, &S::pixelate_interpol_size, &S::pixelate_interpol, 0);
}

const PosteffectInputKey pixelate_interpol_input[] = {
    IN_TOGGLE(CHORD_RCTRL_SHIFT, 'R', pixelate_interpol),
    IN_END,
};

}  // namespace

const PosteffectEntry fx_pixelate_interpol_entry = {"PIX. INTERPOL", "pixelate_interpol", fx_pixelate_interpol_apply, fx_pixelate_interpol_active, pixelate_interpol_keys, 27, fx_pixelate_interpol_fade, pixelate_interpol_input};

#endif  // HWY_ONCE
