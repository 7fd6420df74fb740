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

using namespace fx_rows;

// ---- PIX. INTERPOL ----

// How a form walks the tiles: sixteen pixels a step with the tails under masks and the upper
// levels' stats in one pass (AVX-512), four pixels a step (SSE2), or one.
struct PixelateLanes {
    bool wide, sse2;
};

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

void tile_stats(const PixelateLanes& k, const uint32_t* tile, int wt, int ht, uint32_t* sum, int* lo, int* hi) {
    const int w = render_width;
    int x0 = 0;
#if defined(PIXEL_OPS_HAVE_AVX512)
    if (k.wide && wt >= 4) return tile_stats_avx512(tile, wt, ht, sum, lo, hi);
#endif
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
#if defined(PIXEL_OPS_HAVE_AVX512)
    if (lanes.wide) return fill_tile_avx512(tile, wt, ht, keep, mean, edge);
#endif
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
    while (lanes.wide && depth < TILE_CACHE_DEPTH && (wt >> (depth + 1)) >= 32) depth++;
    // the sixteen tiles hold apart pixels: one band each
    band_rows(16, [&](int t0, int t1) {
        for (int t = t0; t < t1; t++) {
            uint32_t* tile = frame + (size_t)(t / 4) * ht * w + (t % 4) * wt;
            if (lanes.wide) {
                TileNode cache[TILE_CACHE_NODES];
                tile_cache_build(lanes, cache, depth, 0, 0, tile, wt, ht);
                pixelate_interpol_split(lanes, tile, wt, ht, level, 7, cache, depth);
                continue;
            }
            pixelate_interpol_split(lanes, tile, wt, ht, level, 7);
        }
    }, 16);
}

constexpr PixelateLanes pixelate_wide = {true, true}, pixelate_sse2 = {false, true}, pixelate_plain = {false, false};

template <const PixelateLanes& K>
void pixelate_interpol(uint32_t* frame, int level) { pixelate_interpol_run(K, frame, level); }

}  // namespace

const Form<FxPixelateInterpolKernel> fx_pixelate_interpol_forms[FX_PIXELATE_INTERPOL_FORMS] = {
#if defined(PIXEL_OPS_HAVE_AVX512)
    {SIMD_AVX512, CPU_AVX512VBMI, pixelate_interpol<pixelate_wide>, "avx512"},
#endif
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
