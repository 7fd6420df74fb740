// The ANAGLYPH row: every pixel spread left in R and right in B by its brightness.
#include "posteffects/fx_anaglyph.h"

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
#include "posteffects/fx_bands.h"
#include "posteffects/fx_geometry.h"
#include "posteffects/posteffects.h"

#include <immintrin.h>

#include "gfx/pixel_avx2.h"
#include "posteffects/fx_rows.h"

// The row's R search is one body compiled per target (AVX2).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "posteffects/fx_anaglyph.cpp"
#define HWY_TARGETS HWY_AVX2
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

// Highway also compiles its baseline targets; only the ones in the tables are built.
#if HWY_TARGET == HWY_AVX2
HWY_BEFORE_NAMESPACE();
namespace fx_anaglyph_lanes {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// R as a search, a vector of outputs at a time: the nearest x < i with x + r > i, up to the row's
// longest spread. reach and value hold zeros either side of the row (at least dmax), so a search
// past its ends finds nothing. blue holds each column's B already.
void anaglyph_row(uint32_t* out, const int32_t* reach, const int32_t* value, const int32_t* blue, int w, int dmax) {
    const hn::ScalableTag<int32_t> d;
    const int n = (int)hn::Lanes(d);
    // R for i in 1..W-2 (column 0 finds only the pad), B for i in 0..W-2; the last column stays 0
    int i = 0;
    for (; i + n <= w - 1; i += n) {
        auto red = hn::Zero(d);
        auto found = hn::FirstN(d, 0);
        for (int k = 1; k <= dmax; k++) {
            const auto hit = hn::AndNot(found, hn::Gt(hn::LoadU(d, reach + i - k), hn::Set(d, k)));
            red = hn::IfThenElse(hit, hn::LoadU(d, value + i - k), red);
            found = hn::Or(found, hit);
            if (hn::AllTrue(d, found)) break;
        }
        hn::StoreU(hn::Or(hn::LoadU(d, blue + i), hn::ShiftLeft<16>(red)), d, reinterpret_cast<int32_t*>(out + i));
    }
    for (; i < w; i++) {
        uint32_t red = 0;
        if (i <= w - 2)
            for (int k = 1; k <= dmax; k++)
                if (reach[i - k] > k) {
                    red = (uint32_t)value[i - k];
                    break;
                }
        out[i] = (i <= w - 2 ? (uint32_t)blue[i] : 0) | red << 16;
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace fx_anaglyph_lanes
HWY_AFTER_NAMESPACE();
#endif

#if HWY_ONCE

using namespace fx_rows;

// ---- ANAGLYPH ----

// Later pixels overwrite earlier ones, so output i shows in R the nearest pixel x < i whose spread
// reaches past i, and in B the nearest x >= i whose spread starts at or before i: two sweeps with
// a stack of the pixels not yet outreached.
namespace {

// The row's pad either side: more than the longest spread (320).
constexpr int ANAGLYPH_PAD = 328;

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
    int32_t spread[256];
    for (int k = 0; k < 256; k++) spread[k] = a * k / 255;
    // rows are independent: bands, each with its own thread's rows of reaches and values
    fx_band_rows(h, [&](int y0, int y1) {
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
        for (int y = y0; y < y1; y++) {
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
            fx_anaglyph_lanes::N_AVX2::anaglyph_row(dst + (size_t)y * w, r, v, b, w, dmax);
        }
    });
}

void anaglyph_kernel_avx2(uint32_t* dst, const uint32_t* src, int level) {
    anaglyph_avx2(dst, src, clamp_int(level, 0, 320));
}

void anaglyph_kernel_scalar(uint32_t* dst, const uint32_t* src, int level) {
    const int w = render_width, h = render_height, a = clamp_int(level, 0, 320);
    fx_band_rows(h, [&](int y0, int y1) {
        static thread_local int32_t reach[RENDER_WIDTH_MAX], stack[RENDER_WIDTH_MAX];
        static thread_local uint8_t value[RENDER_WIDTH_MAX];
        // a band clears its own rows: a whole-frame clear first would be a serial pass
        memset(dst + (size_t)y0 * w, 0, (size_t)(y1 - y0) * w * 4);
        for (int y = y0; y < y1; y++) {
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
    });
}

}  // namespace

// AVX2 searches eight outputs' R at once; the scalar form keeps a stack of the pixels not yet
// outreached.
const Form<FxAnaglyphKernel> fx_anaglyph_forms[FX_ANAGLYPH_FORMS] = {
    {SIMD_AVX2, 0, anaglyph_kernel_avx2, "avx2"},
    {SIMD_SCALAR, 0, anaglyph_kernel_scalar, "scalar"},
};
FORM_FAMILY(FxAnaglyphKernel, fx_anaglyph_form, fx_anaglyph_forms);

void fx_anaglyph_kernel(uint32_t* dst, const uint32_t* src, int level) { fx_anaglyph_form(dst, src, level); }

// ---- scalar references ----

namespace fx_blur_scalar {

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

void fx_anaglyph_apply(ModuleCall* call) {
    if (!slot_ready(call)) return;
    fx_anaglyph_kernel(work_frames[call->slot], *call->frame, state_of(call)->anaglyph_level);
    exchange(call);
}

// ---- the rows' descriptors ----

namespace {

int fx_anaglyph_active(PosteffectState* s) { return s->anaglyph ? 1 : 0; }
const PosteffectKey anaglyph_keys[] = {
    KEY_SWITCH_LEVEL("anaglyph", anaglyph, anaglyph_level, 0, 320, .words = anaglyph_words, .type = PK_FIELD(anaglyph_type)),
    KEY_LEVEL("anaglyph_level", anaglyph_level, 0, 320),
    KEY_GEN("anaglyph_level_gen", anaglyph_level_gen),
    KEY_WORD("anaglyph_type", anaglyph_type, anaglyph_words),
    KEY_END,
};

const PosteffectInputKey anaglyph_input[] = {
    IN_TOGGLE(CHORD_ALT_RCTRL, '0', anaglyph),
    IN_END,
};

}  // namespace

const PosteffectEntry fx_anaglyph_entry = {"ANAGLYPH", "anaglyph", fx_anaglyph_apply, fx_anaglyph_active, anaglyph_keys, 45, nullptr, anaglyph_input};

#endif  // HWY_ONCE
