// The frame geometry rows (ROTATE 90, FLIP, MIRROR, MIRROR SMOOTH) and the kernels other families
// share; ZOOM2X, ZOOM, TILE and SHIFT are in fx_zoom.cpp.
#include "posteffects/fx_geometry.h"

#include <algorithm>
#include <cstring>

#include "base/forms.h"
#include "base/frame.h"
#include "base/util.h"
#include "gfx/blit_lanes.h"
#include "gfx/frame_shift.h"
#include "gfx/gfxlib.h"
#include "gfx/pixel_ops.h"
#include "gfx/scale.h"
#include "posteffects/effect_keys.h"
#include "posteffects/fade_rules.h"
#include "posteffects/fx_bands.h"
#include "posteffects/fx_geometry_rows.h"
#include "posteffects/posteffects.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#ifndef FX_GEOMETRY_ONCE
#define FX_GEOMETRY_ONCE

namespace {
void border_columns(uint32_t* row, int n) {
    const int w = render_width;
    for (int j = 0; j < n; j++) {
        row[j] = row[2 * n - 1 - j];
        row[w - 1 - j] = row[w - 2 * n + j];
    }
}
}  // namespace

void fx_fill_border_rows(uint32_t* frame, int n, int y0, int y1) {
    const int w = render_width, h = render_height;
    const size_t span = (size_t)(w - 2 * n) * 4;
    for (int y = y0; y < y1; y++) {
        uint32_t* row = frame + (size_t)y * w;
        if (y < n) memcpy(row + n, frame + (size_t)(2 * n - 1 - y) * w + n, span);
        if (y >= h - n) memcpy(row + n, frame + (size_t)(2 * (h - n) - 1 - y) * w + n, span);
        border_columns(row, n);
    }
}

void fx_fill_border(uint32_t* frame, int n) {
    const int w = render_width, h = render_height;
    if (!frame || n < 1 || 2 * n > w || 2 * n > h) return;
    const size_t span = (size_t)(w - 2 * n) * 4;
    if (h >= 3 * n) {
        // a border row copies from an inner row, inside the columns that only the inner row's own
        // column pass changes: the rows are apart, in bands. Lower frames copy from border rows.
        fx_band_rows(h, [&](int y0, int y1) { fx_fill_border_rows(frame, n, y0, y1); });
        return;
    }
    for (int i = 0; i < n; i++) {
        // the rows first and only inside the columns the column pass then fills
        memmove(frame + (size_t)i * w + n, frame + (size_t)(2 * n - 1 - i) * w + n, span);
        memmove(frame + (size_t)(h - 1 - i) * w + n, frame + (size_t)(h - 2 * n + i) * w + n, span);
    }
    for (int y = 0; y < h; y++) border_columns(frame + (size_t)y * w, n);
}

void row_shift_zero(const uint8_t* src, uint8_t* dst, int d) {
    const int w = render_width;
    if (!src || !dst || w <= 0) return;
    // any amount: reduced fully, where one add or subtract of the width would leave it outside
    d %= w;
    if (d < 0) d += w;
    if (d < w - d) {
        for (int x = 0; x < w - d; x++) dst[4 * x] = src[4 * (x + d)];
        for (int x = w - d; x < w; x++) dst[4 * x] = 0;
    } else {
        const int r = w - d;
        for (int x = 0; x < r; x++) dst[4 * x] = 0;
        for (int x = r; x < w; x++) dst[4 * x] = src[4 * (x - r)];
    }
}

// ---- shared by the rows ----

uint32_t* fx_fade_save(ModuleCall* call, int entry, uint32_t* copy) {
    const PosteffectState* s = fx_call_state(call);
    if (!s || entry < 0 || entry >= POSTEFFECT_FADE_DIRS || !s->fade_dir[entry] || !copy || copy == *call->frame)
        return nullptr;
    frame_copy(copy, *call->frame);
    return copy;
}

// The blend level of entry d: the position when switching off, its complement when switching on.
static int fade_level(const PosteffectState* s, int d) {
    const int position = clamp_int(s->fade_position, 0, 255);
    return d == 1 ? position : 255 - position;
}

void fx_fade_blend(ModuleCall* call, int entry, const uint32_t* copy) {
    const PosteffectState* s = fx_call_state(call);
    if (!s || !copy || entry < 0 || entry >= POSTEFFECT_FADE_DIRS) return;
    const int d = s->fade_dir[entry];
    if (!d) return;
    uint32_t* frame = *call->frame;
    const int level = fade_level(s, d);
    // pixels are independent: in bands, each giving the whole-frame call's bytes on its rows
    fx_band_rows(render_height, [=](int y0, int y1) { mmx_blend_const_rows(frame, copy, level, y0, y1); });
}

// ---- reversing and transposing kernels, scalar ----

namespace fx_geometry_scalar {

void fx_flip_rows(uint32_t* frame) {
    const int w = render_width;
    for (int y = 0; y < render_height; y++) {
        uint32_t* row = frame + (size_t)y * w;
        std::reverse(row, row + w);
    }
}

void fx_mirror_rows(uint32_t* frame) {
    const int w = render_width;
    for (int y = 0; y < render_height; y++) {
        uint32_t* row = frame + (size_t)y * w;
        for (int x = 0; x < w / 2; x++) row[w - 1 - x] = row[x];
    }
}

void fx_rotate_square(uint32_t* dst, const uint32_t* src, int dir) {
    const int w = render_width, h = render_height, b = (w - h) / 2;
    for (int y = 0; y < h; y++) {
        uint32_t* out = dst + (size_t)y * w + b;
        for (int x = 0; x < h; x++)
            out[x] = dir ? src[(size_t)x * w + b + h - 1 - y] : src[(size_t)(h - 1 - x) * w + b + y];
    }
}

}  // namespace fx_geometry_scalar

// ---- the same, SSE2 ----

#if defined(__SSE2__)

static inline __m128i reverse4(__m128i v) { return _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3)); }

// n pixels reversed in place: eight from each end per step, the middle left over pixel by pixel.
static void reverse_run(uint32_t* p, size_t n) {
    size_t l = 0, r = n;  // [l, r) not yet reversed
    for (; l + 16 <= r; l += 8, r -= 8) {
        const __m128i a0 = load4(p + l), a1 = load4(p + l + 4);
        const __m128i b0 = load4(p + r - 8), b1 = load4(p + r - 4);
        store4(p + l, reverse4(b1));
        store4(p + l + 4, reverse4(b0));
        store4(p + r - 8, reverse4(a1));
        store4(p + r - 4, reverse4(a0));
    }
    std::reverse(p + l, p + r);
}

static void flip_row_range(uint32_t* frame, int y0, int y1) {
    const int w = render_width;
    for (int y = y0; y < y1; y++) reverse_run(frame + (size_t)y * w, (size_t)w);
}

// A row of these two reads only itself: in bands.
void fx_flip_rows(uint32_t* frame) {
    fx_band_rows(render_height, [=](int y0, int y1) { flip_row_range(frame, y0, y1); });
}

// Pixel x of a exchanged with pixel n - 1 - x of b, for rows a and b apart.
static void swap_reversed(uint32_t* a, uint32_t* b, int n) {
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m128i a0 = load4(a + x), a1 = load4(a + x + 4);
        const __m128i b0 = load4(b + n - 8 - x), b1 = load4(b + n - 4 - x);
        store4(a + x, reverse4(b1));
        store4(a + x + 4, reverse4(b0));
        store4(b + n - 8 - x, reverse4(a1));
        store4(b + n - 4 - x, reverse4(a0));
    }
    for (; x < n; x++) std::swap(a[x], b[n - 1 - x]);
}

// Rows a and b of n pixels exchanged.
static void swap_rows(uint32_t* a, uint32_t* b, int n) {
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m128i a0 = load4(a + x), a1 = load4(a + x + 4), b0 = load4(b + x), b1 = load4(b + x + 4);
        store4(a + x, b0);
        store4(a + x + 4, b1);
        store4(b + x, a0);
        store4(b + x + 4, a1);
    }
    for (; x < n; x++) std::swap(a[x], b[x]);
}

// Its own function, not the band's body: the stores could change the band's captured sizes, and
// the loop that reloads them ran 1.6 times as long.
static void mirror_row_range(uint32_t* frame, int y0, int y1) {
    const int w = render_width, half = w / 2;
    for (int y = y0; y < y1; y++) {
        uint32_t* row = frame + (size_t)y * w;
        int x = 0;
        for (; x + 4 <= half; x += 4) store4(row + w - 4 - x, reverse4(load4(row + x)));
        for (; x < half; x++) row[w - 1 - x] = row[x];
    }
}

void fx_mirror_rows(uint32_t* frame) {
    fx_band_rows(render_height, [=](int y0, int y1) { mirror_row_range(frame, y0, y1); });
}

// Square columns u0 .. u1 - 1 (u0 a multiple of four), which are output rows u clockwise and
// h - 1 - u counter-clockwise: in 4 x 4 tiles transposed in registers. Four source columns make
// four output rows, written left to right while the source rows they read stay in cache for the
// next four. What a multiple of four leaves over goes pixel by pixel.
static void rotate_square_columns(uint32_t* dst, const uint32_t* src, int dir, int u0, int u1) {
    const int w = render_width, h = render_height, b = (w - h) / 2;
    const int h4 = h & ~3;
    for (int c = u0; c + 4 <= u1 && c < h4; c += 4) {
        for (int t = 0; t < h4; t += 4) {
            // source rows r..r+3, square columns c..c+3; the output x rises with t
            const int r = dir ? t : h4 - 4 - t;
            const uint32_t* s = src + (size_t)r * w + b + c;
            const __m128i a0 = load4(s), a1 = load4(s + w), a2 = load4(s + 2 * w), a3 = load4(s + 3 * w);
            const __m128i t0 = _mm_unpacklo_epi32(a0, a1), t1 = _mm_unpacklo_epi32(a2, a3);
            const __m128i t2 = _mm_unpackhi_epi32(a0, a1), t3 = _mm_unpackhi_epi32(a2, a3);
            // column c+k of the tile, rows r..r+3
            const __m128i col[4] = {_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1),
                                    _mm_unpacklo_epi64(t2, t3), _mm_unpackhi_epi64(t2, t3)};
            for (int k = 0; k < 4; k++) {
                if (dir)  // (b+u, v) to (b+v, h-1-u): out row h-1-u, columns r..r+3
                    store4(dst + (size_t)(h - 1 - (c + k)) * w + b + r, col[k]);
                else  // (b+u, v) to (b+h-1-v, u): out row u, columns h-4-r..h-1-r reversed
                    store4(dst + (size_t)(c + k) * w + b + h - 4 - r, reverse4(col[k]));
            }
        }
    }
    if (h4 == h) return;
    for (int u = u0; u < u1; u++) {
        uint32_t* out = dst + (size_t)(dir ? h - 1 - u : u) * w + b;
        // the pixels the tiles did not write: a tiled column's source rows from h4 on, every row of the others
        for (int v = u < h4 ? h4 : 0; v < h; v++) out[dir ? v : h - 1 - v] = src[(size_t)v * w + b + u];
    }
}

#else

static void reverse_run(uint32_t* p, size_t n) { std::reverse(p, p + n); }
static void swap_rows(uint32_t* a, uint32_t* b, int n) { std::swap_ranges(a, a + n, b); }
static void swap_reversed(uint32_t* a, uint32_t* b, int n) {
    for (int x = 0; x < n; x++) std::swap(a[x], b[n - 1 - x]);
}
static void flip_row_range(uint32_t* frame, int y0, int y1) {
    for (int y = y0; y < y1; y++) reverse_run(frame + (size_t)y * render_width, (size_t)render_width);
}
static void mirror_row_range(uint32_t* frame, int y0, int y1) {
    const int w = render_width;
    for (int y = y0; y < y1; y++)
        for (int x = 0; x < w / 2; x++) frame[(size_t)y * w + w - 1 - x] = frame[(size_t)y * w + x];
}
void fx_flip_rows(uint32_t* frame) { fx_geometry_scalar::fx_flip_rows(frame); }
void fx_mirror_rows(uint32_t* frame) { fx_geometry_scalar::fx_mirror_rows(frame); }
static void rotate_square_columns(uint32_t* dst, const uint32_t* src, int dir, int u0, int u1) {
    const int w = render_width, h = render_height, b = (w - h) / 2;
    for (int u = u0; u < u1; u++) {
        uint32_t* out = dst + (size_t)(dir ? h - 1 - u : u) * w + b;
        for (int v = 0; v < h; v++) out[dir ? v : h - 1 - v] = src[(size_t)v * w + b + u];
    }
}

#endif

// A band writes only the output rows of its square columns: in bands of whole tiles, each also
// blacking the margins of its rows where asked.
static void rotate_square_bands(uint32_t* dst, const uint32_t* src, int dir, bool black_margins) {
    const int w = render_width, h = render_height, b = (w - h) / 2;
    fx_band_rows((h + 3) / 4, [=](int g0, int g1) {
        const int u0 = 4 * g0, u1 = std::min(4 * g1, h);
        for (int u = u0; black_margins && u < u1; u++) {
            uint32_t* row = dst + (size_t)(dir ? h - 1 - u : u) * w;
            memset(row, 0, (size_t)b * 4);
            memset(row + b + h, 0, (size_t)(w - b - h) * 4);
        }
        rotate_square_columns(dst, src, dir, u0, u1);
    });
}

void fx_rotate_square(uint32_t* dst, const uint32_t* src, int dir) { rotate_square_bands(dst, src, dir, false); }

// ---- the rows ----

void fx_rotate_90_apply(ModuleCall* call) {
    PosteffectState* s = fx_call_state(call);
    const int w = render_width, h = render_height;
    uint32_t* work = s ? work_frames[call->slot] : nullptr;
    // the centred square needs a frame at least as wide as it is high
    if (!work || w < h) return;
    const int b = (w - h) / 2;
    rotate_square_bands(work, *call->frame, s->rotate_90_dir, true);
    if (s->rotate_90_fit) {
        // fitted: the turned square stretched over the whole frame, written back into the frame
        gfx_scale_bilinear(*call->frame, w, h, work + b, h, h, w, 0);
        return;
    }
    fx_exchange_work(call);
}

// The vertical steps move pairs of rows i and h - 1 - i, each pair apart from the others: in bands
// of pairs.
static void fx_flip_vertical(uint32_t* frame) {
    const int w = render_width, h = render_height;
    // exchanged in registers, a temporary of its own: rows of several instances move at once
    fx_band_rows(h / 2, [=](int i0, int i1) {
        for (int i = i0; i < i1; i++) swap_rows(frame + (size_t)i * w, frame + (size_t)(h - 1 - i) * w, w);
    });
}

// Rows i0 .. i1 - 1 of the top copied into their mirror rows h - 1 - i (a middle row stays).
static void mirror_rows_down(uint32_t* frame, int i0, int i1) {
    const int w = render_width, h = render_height;
    for (int i = i0; i < i1; i++)
        if (h - 1 - i != i) memcpy(frame + (size_t)(h - 1 - i) * w, frame + (size_t)i * w, (size_t)w * 4);
}

static void fx_mirror_vertical(uint32_t* frame) {
    fx_band_rows(render_height / 2, [=](int i0, int i1) { mirror_rows_down(frame, i0, i1); });
}

// The half turn: the frame reversed as one run, which is row i exchanged with row h - 1 - i, each
// reversed, and a middle row reversed in place.
static void fx_half_turn(uint32_t* frame) {
    const int w = render_width, h = render_height;
    fx_band_rows((h + 1) / 2, [=](int i0, int i1) {
        for (int i = i0; i < i1; i++) {
            uint32_t *a = frame + (size_t)i * w, *b = frame + (size_t)(h - 1 - i) * w;
            if (a == b)
                reverse_run(a, (size_t)w);
            else
                swap_reversed(a, b, w);
        }
    });
}

// fade_dir entries of the flip and mirror switches
enum { FADE_FLIP_HOR = 3, FADE_FLIP_VER, FADE_MIRROR_HOR, FADE_MIRROR_VER, FADE_MIRROR_HOR_CROSS, FADE_MIRROR_VER_CROSS };

// One switch's step with the crossfade blend of its entry around it.
template <class Step>
static void fx_faded_step(ModuleCall* call, int entry, Step step) {
    const uint32_t* copy = fx_fade_save(call, entry, work_frames2[call->slot]);
    step(*call->frame);
    fx_fade_blend(call, entry, copy);
}

// The same for a step whose rows read only themselves, rows(frame, y0, y1): each band saves,
// steps and blends its own rows in one pass, while they are in cache.
template <class Rows>
static void fx_faded_rows(ModuleCall* call, int entry, Rows rows) {
    const PosteffectState* s = fx_call_state(call);
    uint32_t* frame = *call->frame;
    uint32_t* copy = work_frames2[call->slot];
    const int d = s->fade_dir[entry];
    if (!d || !copy || copy == frame) {
        fx_band_rows(render_height, [=](int y0, int y1) { rows(frame, y0, y1); });
        return;
    }
    const int level = fade_level(s, d);
    fx_band_rows(render_height, [=](int y0, int y1) {
        frame_copy_rows(copy, frame, y0, y1);
        rows(frame, y0, y1);
        mmx_blend_const_rows(frame, copy, level, y0, y1);
    });
}

void fx_flip_apply(ModuleCall* call) {
    PosteffectState* s = fx_call_state(call);
    if (!s) return;
    if (s->flip_hor && s->flip_ver && !s->fade_dir[FADE_FLIP_HOR] && !s->fade_dir[FADE_FLIP_VER]) {
        // both without a blend between them: the half turn
        fx_half_turn(*call->frame);
        return;
    }
    if (s->flip_hor) fx_faded_rows(call, FADE_FLIP_HOR, flip_row_range);
    if (s->flip_ver) fx_faded_step(call, FADE_FLIP_VER, fx_flip_vertical);
}

// Both without a blend: the bottom half takes the mirrored top half, so only the top half and a
// middle row are mirrored, and each pair of rows is done in one step.
static void fx_mirror_both(uint32_t* frame) {
    fx_band_rows((render_height + 1) / 2, [=](int i0, int i1) {
        mirror_row_range(frame, i0, i1);
        mirror_rows_down(frame, i0, i1);
    });
}

void fx_mirror_apply(ModuleCall* call) {
    PosteffectState* s = fx_call_state(call);
    if (!s) return;
    if (s->mirror_hor && s->mirror_ver && !s->fade_dir[FADE_MIRROR_HOR] && !s->fade_dir[FADE_MIRROR_VER]) {
        fx_mirror_both(*call->frame);
        return;
    }
    if (s->mirror_hor) fx_faded_rows(call, FADE_MIRROR_HOR, mirror_row_range);
    if (s->mirror_ver) fx_faded_step(call, FADE_MIRROR_VER, fx_mirror_vertical);
}

// B, G and R of a over b at weight k / 127 through the blend table; b's alpha stays.
static inline uint32_t coltab_mix(const uint8_t* fore, const uint8_t* back, uint32_t a, uint32_t b) {
    uint32_t out = b & 0xFF000000u;
    for (int c = 0; c < 24; c += 8)
        out |= (uint32_t)(uint8_t)(fore[(a >> c) & 0xFF] + back[(b >> c) & 0xFF]) << c;
    return out;
}

namespace fx_geometry_scalar {
// A row reads only itself: in bands.
void fx_mirror_smooth_hor(uint32_t* frame) {
    const int w = render_width, m = (w - 256) / 2;
    fx_band_rows(render_height, [=](int y0, int y1) {
        for (int y = y0; y < y1; y++) {
            uint32_t* row = frame + (size_t)y * w;
            for (int k = 0; k < 256; k++)
                row[m + k] = coltab_mix(coltab[k / 2], coltab[127 - k / 2], row[m + 256 - k], row[m + k]);
            for (int j = 0; j < m; j++) row[w - 1 - j] = row[j];
        }
    });
}
}  // namespace fx_geometry_scalar

#if defined(__SSE2__)
// floor(v k / 127) = (2v x ceil(32768 k / 127)) >> 16 for v 0..255, k 0..127 (the HUE row's
// factor): four pixels a step, each with its own pair of weights. Pixels k of the band are
// written in order 0..128 from the originals past the middle, then 129..255 from those written.
struct MirrorWeights {
    alignas(32) uint16_t fore[256][4];
    alignas(32) uint16_t back[256][4];
    MirrorWeights() {
        for (int k = 0; k < 256; k++)
            for (int c = 0; c < 4; c++) {
                // the alpha lane weighs 0: alpha comes from the pixel
                fore[k][c] = c < 3 ? (uint16_t)((32768 * (k / 2) + 126) / 127) : 0;
                back[k][c] = c < 3 ? (uint16_t)((32768 * (127 - k / 2) + 126) / 127) : 0;
            }
    }
};
static const MirrorWeights mirror_weights;

#endif  // __SSE2__

#endif  // FX_GEOMETRY_ONCE

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "posteffects/fx_geometry.cpp"
#define HWY_TARGETS (HWY_AVX2)
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

// Only the wide targets are used; the single-lane one Highway always builds is left out.
#if defined(__SSE2__) && HWY_TARGET != HWY_SCALAR
HWY_BEFORE_NAMESPACE();
namespace {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D16 = hn::ScalableTag<uint16_t>;
using D8 = hn::Rebind<uint8_t, D16>;           // a pixel's bytes in each 16-bit lane
using DP = hn::Repartition<uint32_t, D8>;      // those pixels
using D32 = hn::ScalableTag<uint32_t>;

// Band pixels k .. k + n - 1 over the pixels 256 - k .. 257 - k - n, n the pixels of a step.
HWY_INLINE void mirror_mix(uint32_t* band, int k) {
    const D16 d16;
    const DP dp;
    const int n = (int)hn::Lanes(dp);
    const auto a4 = hn::Reverse(dp, hn::LoadU(dp, band + 257 - k - n));
    const auto b4 = hn::LoadU(dp, band + k);
    const auto a = hn::PromoteTo(d16, hn::BitCast(D8(), a4)), b = hn::PromoteTo(d16, hn::BitCast(D8(), b4));
    const auto fa = hn::LoadU(d16, mirror_weights.fore[k]), fb = hn::LoadU(d16, mirror_weights.back[k]);
    const auto v = hn::Add(hn::MulHigh(hn::Add(a, a), fa), hn::MulHigh(hn::Add(b, b), fb));
    const auto bytes = hn::BitCast(dp, hn::DemoteTo(D8(), hn::BitCast(hn::RebindToSigned<D16>(), v)));
    hn::StoreU(hn::Or(bytes, hn::And(b4, hn::Set(dp, 0xFF000000u))), dp, band + k);
}

// Rows y0 .. y1 - 1, the table being the formula.
HWY_NOINLINE void mirror_smooth_rows(uint32_t* frame, int y0, int y1) {
    const D32 d32;
    const int w = render_width, m = (w - 256) / 2;
    const int step = (int)hn::Lanes(DP()), lanes = (int)hn::Lanes(d32);
    const uint8_t* fore_rows[256];
    const uint8_t* back_rows[256];
    for (int k = 0; k < 256; k++) fore_rows[k] = coltab[k / 2], back_rows[k] = coltab[127 - k / 2];
    for (int y = y0; y < y1; y++) {
        uint32_t* row = frame + (size_t)y * w;
        uint32_t* band = row + m;
        int k = 0;
        for (; k + step <= 128; k += step) mirror_mix(band, k);
        for (; k < 128; k++) band[k] = coltab_mix(fore_rows[k], back_rows[k], band[256 - k], band[k]);
        // pixel 128 reads itself
        band[128] = coltab_mix(fore_rows[128], back_rows[128], band[128], band[128]);
        for (k = 129; k + step <= 256; k += step) mirror_mix(band, k);
        for (; k < 256; k++) band[k] = coltab_mix(fore_rows[k], back_rows[k], band[256 - k], band[k]);
        int j = 0;
        for (; j + lanes <= m; j += lanes) hn::StoreU(hn::Reverse(d32, hn::LoadU(d32, row + j)), d32, row + w - lanes - j);
        for (; j < m; j++) row[w - 1 - j] = row[j];
    }
}

// The table is looked at once a call, not once a band; a row reads only itself: in bands.
HWY_MAYBE_UNUSED void mirror_smooth_hor(uint32_t* frame) {
    // every row k of the blend table v k / 127: then the band's mix is arithmetic
    if (!coltab_holds_formula()) return fx_geometry_scalar::fx_mirror_smooth_hor(frame);
    fx_band_rows(render_height, [=](int y0, int y1) { mirror_smooth_rows(frame, y0, y1); });
}

}  // namespace HWY_NAMESPACE
}  // namespace
HWY_AFTER_NAMESPACE();
#endif

#if HWY_ONCE

const Form<FxMirrorSmoothFn> fx_mirror_smooth_forms[] = {
#if defined(__SSE2__)
    {SIMD_AVX2, 0, N_AVX2::mirror_smooth_hor, "avx2"},
#endif
    {SIMD_SCALAR, 0, fx_geometry_scalar::fx_mirror_smooth_hor, "scalar"},
};
FORM_FAMILY(FxMirrorSmoothFn, fx_mirror_smooth_form, fx_mirror_smooth_forms);

void fx_mirror_smooth_hor(uint32_t* frame) { fx_mirror_smooth_form(frame); }

// Step i of the vertical band: row n + i blended with its partner, which then takes the new row.
static void mirror_smooth_ver_step(uint32_t* frame, int n, int i) {
    const int w = render_width, h = render_height;
    uint32_t* row = frame + (size_t)(n + i) * w;
    uint32_t* partner = frame + (size_t)(h - 1 - n - i) * w;
    const uint8_t* fore = coltab[i / 2];
    const uint8_t* back = coltab[127 - i / 2];
    for (int x = 0; x < w; x++) row[x] = coltab_mix(fore, back, partner[x], row[x]);
    if (partner != row) memcpy(partner, row, (size_t)w * 4);
}

static void fx_mirror_smooth_ver(uint32_t* frame) {
    const int h = render_height, n = (h - 256) / 2;
    // the margin rows copy rows no step touches
    fx_band_rows(n, [=](int i0, int i1) { mirror_rows_down(frame, i0, i1); });
    // Steps i and p - i (p = h - 1 - 2n, 255 or 256) touch the same two rows and no others, the
    // smaller first; pairs are apart, so they run in bands of pairs.
    const int p = h - 1 - 2 * n;
    fx_band_rows(p / 2 + 1, [=](int i0, int i1) {
        for (int i = i0; i < i1; i++) {
            mirror_smooth_ver_step(frame, n, i);
            if (p - i != i && p - i < 256) mirror_smooth_ver_step(frame, n, p - i);
        }
    });
}

void fx_mirror_smooth_apply(ModuleCall* call) {
    PosteffectState* s = fx_call_state(call);
    if (!s || !coltab) return;
    // the 256-pixel crossfade band and the pixel it starts from must lie inside the frame
    if (s->mirror_hor_cross && render_width > 256) fx_faded_step(call, FADE_MIRROR_HOR_CROSS, fx_mirror_smooth_hor);
    if (s->mirror_ver_cross && render_height >= 256)
        fx_faded_step(call, FADE_MIRROR_VER_CROSS, fx_mirror_smooth_ver);
}

// ---- the rows' descriptors ----

namespace {

using S = PosteffectState;

int fx_rotate_90_active(PosteffectState* s) { return s->rotate_90 ? 1 : 0; }

int fx_flip_active(PosteffectState* s) { return s->flip_hor || s->flip_ver; }
const PosteffectKey flip_keys[] = {
    KEY_SWITCH("flip_hor", flip_hor),
    KEY_SWITCH("flip_ver", flip_ver),
    KEY_END,
};

int fx_mirror_active(PosteffectState* s) { return s->mirror_hor || s->mirror_ver; }
const PosteffectKey mirror_keys[] = {
    KEY_SWITCH("mirror_hor", mirror_hor),
    KEY_SWITCH("mirror_ver", mirror_ver),
    KEY_END,
};

int fx_mirror_smooth_active(PosteffectState* s) { return s->mirror_hor_cross || s->mirror_ver_cross; }
const PosteffectKey mirror_smooth_keys[] = {
    KEY_SWITCH("mirror_hor_cross", mirror_hor_cross),
    KEY_SWITCH("mirror_ver_cross", mirror_ver_cross),
    KEY_END,
};

void fx_flip_fade(const PosteffectFade& f) {
    fade_on_off(f, &S::flip_hor, 3);
    fade_on_off(f, &S::flip_ver, 4);
}

void fx_mirror_fade(const PosteffectFade& f) {
    fade_on_off(f, &S::mirror_hor, 5);
    fade_on_off(f, &S::mirror_ver, 6);
}

void fx_mirror_smooth_fade(const PosteffectFade& f) {
    fade_on_off(f, &S::mirror_hor_cross, 7);
    fade_on_off(f, &S::mirror_ver_cross, 8);
}

// Each flip and smooth mirror switches or not, at random.
void flips_at_random(PosteffectState* s) {
    if (util_rand() & 1) s->flip_hor = s->flip_hor ? 0 : 1;
    if (util_rand() & 1) s->flip_ver = s->flip_ver ? 0 : 1;
    if (util_rand() & 1) s->mirror_hor_cross = s->mirror_hor_cross ? 0 : 1;
    if (util_rand() & 1) s->mirror_ver_cross = s->mirror_ver_cross ? 0 : 1;
}
const PosteffectInputKey flip_input[] = {
    IN_TOGGLE(CHORD_RCTRL, 'H', flip_hor),
    IN_TOGGLE(CHORD_RCTRL, 'V', flip_ver),
    IN_CALL(CHORD_RCTRL_SHIFT, 'X', flips_at_random),
    IN_END,
};

const PosteffectInputKey mirror_smooth_input[] = {
    IN_TOGGLE(CHORD_RCTRL, 'K', mirror_hor_cross),
    IN_TOGGLE(CHORD_RCTRL, 'L', mirror_ver_cross),
    IN_END,
};

const PosteffectInputKey mirror_input[] = {
    IN_TOGGLE(CHORD_RCTRL, 'M', mirror_ver),
    IN_TOGGLE(CHORD_RCTRL, 'N', mirror_hor),
    IN_END,
};

const PosteffectInputKey rotate_90_input[] = {
    IN_TOGGLE(CHORD_ALT_RCTRL, 'R', rotate_90),
    IN_TOGGLE(CHORD_ALT_RCTRL, 'T', rotate_90_dir),
    IN_TOGGLE(CHORD_ALT_RCTRL, 'Y', rotate_90_fit),
    IN_END,
};

}  // namespace

const PosteffectEntry fx_rotate_90_entry = {"ROTATE 90", "rotate_90", fx_rotate_90_apply, fx_rotate_90_active, nullptr, 0, nullptr, rotate_90_input};
const PosteffectEntry fx_flip_entry = {"FLIP", "flip", fx_flip_apply, fx_flip_active, flip_keys, 3, fx_flip_fade, flip_input};
const PosteffectEntry fx_mirror_entry = {"MIRROR", "mirror", fx_mirror_apply, fx_mirror_active, mirror_keys, 4, fx_mirror_fade, mirror_input};
const PosteffectEntry fx_mirror_smooth_entry = {"MIRROR SMOOTH", "mirror_smooth", fx_mirror_smooth_apply, fx_mirror_smooth_active, mirror_smooth_keys, 5, fx_mirror_smooth_fade, mirror_smooth_input};

#endif  // HWY_ONCE
