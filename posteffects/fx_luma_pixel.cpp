// LUMA PIXEL's brightness-sized cells, built in work_frames[slot] and exchanged in; nothing is
// allocated per frame. PIX. INTERPOL is in fx_pixelate.cpp.
#include "posteffects/fx_pixelate.h"

#include <array>
#include <cstring>
#include <utility>

#include "base/band_pool.h"
#include "base/forms.h"
#include "base/frame.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/pixel_avx2.h"
#include "gfx/pixel_ops.h"
#include "gfx/scale.h"
#include "posteffects/effect_keys.h"
#include "posteffects/fade_rules.h"
#include "posteffects/fx_bands.h"
#include "posteffects/fx_geometry.h"
#include "posteffects/posteffects.h"

#include <immintrin.h>

#include "posteffects/fx_rows.h"

using namespace fx_rows;

// ---- LUMA PIXEL ----

namespace {

// A cell entry: e in the low 9 bits, ceil(2^20 / e) above. floor(v / e) = (v x ceil(2^20 / e)) >> 20
// for v below 4096 and e 1..256: with v = q e + s the excess v (e ceil(2^20 / e) - 2^20) / 2^20 is
// below 4096 x 255 / 2^20 < 1, so s plus it stays below e; the product stays below 2^32.
inline uint32_t luma_cell_entry(int e) { return (uint32_t)(((1 << 20) + e - 1) / e) << 9 | (uint32_t)e; }

// The source offset of (x, y)'s cell corner, e x (floor(y / e) w + floor(x / e)).
__attribute__((target("avx2"), always_inline)) inline __m256i luma_cell_offset(__m256i entry, __m256i xs, __m256i yv,
                                                                               __m256i wv) {
    const __m256i e = _mm256_and_si256(entry, _mm256_set1_epi32(511)), rec = _mm256_srli_epi32(entry, 9);
    const __m256i qy = _mm256_srli_epi32(_mm256_mullo_epi32(yv, rec), 20);
    const __m256i qx = _mm256_srli_epi32(_mm256_mullo_epi32(xs, rec), 20);
    return _mm256_mullo_epi32(_mm256_add_epi32(_mm256_mullo_epi32(qy, wv), qx), e);
}

// Eight pixels a step: the cell entry gathered by the grey sum (types 0, 1) or by each channel
// (types 2, 3), then the corner pixel gathered.
__attribute__((target("avx2"))) int luma_pixel_avx2(uint32_t* dst, const uint32_t* src, const uint32_t* cell,
                                                    int per_channel, int y, int x) {
    const int w = render_width;
    const uint32_t* row = src + (size_t)y * w;
    uint32_t* out = dst + (size_t)y * w;
    const int* base = reinterpret_cast<const int*>(src);
    const int* table = reinterpret_cast<const int*>(cell);
    const __m256i yv = _mm256_set1_epi32(y), wv = _mm256_set1_epi32(w), byte = _mm256_set1_epi32(0xFF);
    __m256i xs = _mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i eight = _mm256_set1_epi32(8);
    for (; x + 8 <= w; x += 8, xs = _mm256_add_epi32(xs, eight)) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
        const __m256i b = _mm256_and_si256(p, byte), g = _mm256_and_si256(_mm256_srli_epi32(p, 8), byte);
        const __m256i r = _mm256_and_si256(_mm256_srli_epi32(p, 16), byte);
        __m256i o;
        if (!per_channel) {
            const __m256i entry = gather8(table, _mm256_add_epi32(_mm256_add_epi32(b, g), r));
            o = gather8(base, luma_cell_offset(entry, xs, yv, wv));
        } else {
            const __m256i ob = gather8(base, luma_cell_offset(gather8(table, b), xs, yv, wv));
            const __m256i og = gather8(base, luma_cell_offset(gather8(table, g), xs, yv, wv));
            const __m256i orr = gather8(base, luma_cell_offset(gather8(table, r), xs, yv, wv));
            o = _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(ob, byte), _mm256_and_si256(og, _mm256_set1_epi32(0xFF00))),
                                _mm256_and_si256(orr, _mm256_set1_epi32(0xFF0000)));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), o);
    }
    return x;
}

#if defined(PIXEL_OPS_HAVE_AVX512)
PIXEL_AVX512 __attribute__((always_inline)) inline __m512i luma_cell_offset16(__m512i entry, __m512i xs, __m512i yv,
                                                                              __m512i wv) {
    const __m512i e = _mm512_and_si512(entry, _mm512_set1_epi32(511)), rec = shr32x16(entry, 9);
    const __m512i qy = shr32x16(_mm512_mullo_epi32(yv, rec), 20);
    const __m512i qx = shr32x16(_mm512_mullo_epi32(xs, rec), 20);
    return _mm512_mullo_epi32(_mm512_add_epi32(_mm512_mullo_epi32(qy, wv), qx), e);
}

// The gathers of a 32-bit lane each.
PIXEL_AVX512 __attribute__((always_inline)) inline __m512i gather16(const int* base, __m512i idx) {
    return _mm512_mask_i32gather_epi32(idx, all16, idx, base, 4);
}

// The grey types sixteen pixels a step without a table: e - 1 = floor(L n / 767) for n = S or
// 767 - S, and floor(x / e), floor(y / e), each as a single-float quotient of whole numbers. The
// quotient is rounded to within 2^-12 (below 4096) or 2^-16 (below 256) while it lies at least
// 1 / 256 or 1 / 767 from the next whole number, so its truncation is the exact floor.
PIXEL_AVX512 int luma_pixel_grey_avx512(uint32_t* dst, const uint32_t* src, int type, int L, int y) {
    const int w = render_width;
    const uint32_t* row = src + (size_t)y * w;
    uint32_t* out = dst + (size_t)y * w;
    const int* base = reinterpret_cast<const int*>(src);
    const __m512 yf = _mm512_set1_ps((float)y), d767 = _mm512_set1_ps(767.0f);
    const __m512i wv = _mm512_set1_epi32(w), Lv = _mm512_set1_epi32(L), one = _mm512_set1_epi32(1);
    const __m512i top = _mm512_set1_epi32(767);
    __m512i xs = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i sixteen = _mm512_set1_epi32(16);
    int x = 0;
    for (; x + 16 <= w; x += 16, xs = _mm512_add_epi32(xs, sixteen)) {
        const __m512i S = channel_sum16(load16(row + x));
        const __m512i n = _mm512_mullo_epi32(Lv, type ? S : _mm512_sub_epi32(top, S));
        const __m512i e = _mm512_add_epi32(_mm512_maskz_cvttps_epi32(all16, _mm512_div_ps(_mm512_maskz_cvtepi32_ps(all16, n), d767)), one);
        const __m512 ef = _mm512_maskz_cvtepi32_ps(all16, e);
        const __m512i qx = _mm512_maskz_cvttps_epi32(all16, _mm512_div_ps(_mm512_maskz_cvtepi32_ps(all16, xs), ef));
        const __m512i qy = _mm512_maskz_cvttps_epi32(all16, _mm512_div_ps(yf, ef));
        const __m512i at = _mm512_mullo_epi32(_mm512_add_epi32(_mm512_mullo_epi32(qy, wv), qx), e);
        store16(out + x, gather16(base, at));
    }
    return x;
}

// luma_pixel_avx2 of the per-channel types sixteen pixels a step from x; returns where it stopped.
PIXEL_AVX512 int luma_pixel_channels_avx512(uint32_t* dst, const uint32_t* src, const uint32_t* cell, int y) {
    const int w = render_width;
    const uint32_t* row = src + (size_t)y * w;
    uint32_t* out = dst + (size_t)y * w;
    const int* base = reinterpret_cast<const int*>(src);
    const int* table = reinterpret_cast<const int*>(cell);
    const __m512i yv = _mm512_set1_epi32(y), wv = _mm512_set1_epi32(w), byte = _mm512_set1_epi32(0xFF);
    __m512i xs = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i sixteen = _mm512_set1_epi32(16);
    int x = 0;
    for (; x + 16 <= w; x += 16, xs = _mm512_add_epi32(xs, sixteen)) {
        const __m512i p = load16(row + x);
        const __m512i b = _mm512_and_si512(p, byte), g = _mm512_and_si512(shr32x16(p, 8), byte);
        const __m512i r = _mm512_and_si512(shr32x16(p, 16), byte);
        const __m512i ob = gather16(base, luma_cell_offset16(gather16(table, b), xs, yv, wv));
        const __m512i og = gather16(base, luma_cell_offset16(gather16(table, g), xs, yv, wv));
        const __m512i orr = gather16(base, luma_cell_offset16(gather16(table, r), xs, yv, wv));
        // B from ob, G from og, R from orr, alpha 0
        const __m512i o = select16(_mm512_set1_epi32(0xFF00), og, ob);
        store16(out + x, _mm512_and_si512(select16(_mm512_set1_epi32(0xFF0000), orr, o), _mm512_set1_epi32(0xFFFFFF)));
    }
    return x;
}
#endif

void luma_pixel_scalar(uint32_t* dst, const uint32_t* src, int type, int level);

// The gathers, sixteen lanes (AVX-512) or eight; frames of 4096 pixels a side and more, whose
// cell offsets leave the reciprocals' range, take the scalar form.
void luma_pixel_lanes(uint32_t* dst, const uint32_t* src, int type, int level, bool wide) {
    const int w = render_width, h = render_height, L = clamp_int(level, 0, 255);
    if (w >= 4096 || h >= 4096) return luma_pixel_scalar(dst, src, type, level);
    const int per_channel = type > 1;
    uint32_t cell[766];
    if (!per_channel)
        for (int s = 0; s <= 765; s++) cell[s] = luma_cell_entry(1 + L * (type ? s : 767 - s) / 767);
    else
        for (int v = 0; v < 256; v++) cell[v] = luma_cell_entry(1 + L * (type == 3 ? v : 255 - v) / 255);
    fx_band_rows(h, [&](int y0, int y1) {
        for (int y = y0; y < y1; y++) {
            int x = 0;
#if defined(PIXEL_OPS_HAVE_AVX512)
            // by the grey sum the two eight-lane gathers measured faster than the sixteen-lane ones
            if (wide) x = per_channel ? luma_pixel_channels_avx512(dst, src, cell, y) : luma_pixel_grey_avx512(dst, src, type, L, y);
#endif
            x = luma_pixel_avx2(dst, src, cell, per_channel, y, x);
            const uint32_t* row = src + (size_t)y * w;
            for (; x < w; x++) {
                const uint32_t p = row[x];
                uint32_t o = 0;
                if (!per_channel) {
                    const int e = (int)(cell[grey(p)] & 511);
                    o = src[(size_t)cell_start(y, e) * w + cell_start(x, e)];
                } else {
                    for (int c = 0; c < 3; c++) {
                        const int e = (int)(cell[chan(p, c)] & 511);
                        o |= src[(size_t)cell_start(y, e) * w + cell_start(x, e)] & (0xFFu << (8 * c));
                    }
                }
                dst[(size_t)y * w + x] = o;
            }
        }
    });
}

// The frame in bands of rows, each row with the first row of every cell size's cell up to emax
// at hand: pixel(p, x, cell_row) is the output for source pixel p at column x.
template <class F>
void luma_pixel_rows(uint32_t* dst, const uint32_t* src, int emax, F&& pixel) {
    const int w = render_width;
    fx_band_rows(render_height, [&](int y0, int y1) {
        const uint32_t* cell_row[257];
        for (int y = y0; y < y1; y++) {
            const uint32_t* row = src + (size_t)y * w;
            uint32_t* out = dst + (size_t)y * w;
            for (int e = 1; e <= emax; e++) cell_row[e] = src + (size_t)cell_start(y, e) * w;
            for (int x = 0; x < w; x++) out[x] = pixel(row[x], x, cell_row);
        }
    });
}

void luma_pixel_scalar(uint32_t* dst, const uint32_t* src, int type, int level) {
    const int L = clamp_int(level, 0, 255);
    if (type <= 1) {
        // per grey sum its cell size e (high half) and e's reciprocal (low half), one load
        uint64_t cell[766];
        for (int s = 0; s <= 765; s++) {
            const int e = 1 + L * (type ? s : 767 - s) / 767;
            cell[s] = (uint64_t)e << 32 | cell_divide.inv[e];
        }
        luma_pixel_rows(dst, src, 1 + L, [&](uint32_t p, int x, const uint32_t* const* cell_row) {
            const uint64_t c = cell[grey(p)];
            const uint32_t e = (uint32_t)(c >> 32);
            // cell_start(x, e)
            return cell_row[e][(uint32_t)((uint64_t)x * (uint32_t)c >> 24) * e];
        });
        return;
    }
    uint64_t cell[256];
    for (int v = 0; v < 256; v++) {
        const int e = 1 + L * (type == 3 ? v : 255 - v) / 255;
        cell[v] = (uint64_t)e << 32 | cell_divide.inv[e];
    }
    // cell_start(x, e) from a packed entry
    auto start = [](int x, uint64_t c) { return (uint32_t)((uint64_t)x * (uint32_t)c >> 24) * (uint32_t)(c >> 32); };
    luma_pixel_rows(dst, src, 1 + L, [&](uint32_t p, int x, const uint32_t* const* cell_row) {
        const uint64_t cb = cell[p & 0xFF], cg = cell[(p >> 8) & 0xFF], cr = cell[(p >> 16) & 0xFF];
        return (cell_row[cb >> 32][start(x, cb)] & 0xFFu) | (cell_row[cg >> 32][start(x, cg)] & 0xFF00u) |
               (cell_row[cr >> 32][start(x, cr)] & 0xFF0000u);
    });
}

void luma_pixel_kernel_avx512(uint32_t* dst, const uint32_t* src, int type, int level) {
    luma_pixel_lanes(dst, src, type, level, true);
}
void luma_pixel_kernel_avx2(uint32_t* dst, const uint32_t* src, int type, int level) {
    luma_pixel_lanes(dst, src, type, level, false);
}

}  // namespace

// AVX-512 computes the grey types' cells without a table and gathers sixteen lanes; AVX2 gathers
// eight by plain loads; below AVX2 the scalar form serves.
const Form<FxLumaPixelKernel> fx_luma_pixel_forms[FX_LUMA_PIXEL_FORMS] = {
    {SIMD_AVX512, CPU_AVX512VBMI, luma_pixel_kernel_avx512, "avx512"},
    {SIMD_AVX2, 0, luma_pixel_kernel_avx2, "avx2"},
    {SIMD_SCALAR, 0, luma_pixel_scalar, "scalar"},
};
FORM_FAMILY(FxLumaPixelKernel, fx_luma_pixel_form, fx_luma_pixel_forms);

void fx_luma_pixel_kernel(uint32_t* dst, const uint32_t* src, int type, int level) {
    fx_luma_pixel_form(dst, src, type, level);
}

// ---- scalar reference ----

namespace fx_blur_scalar {

void fx_luma_pixel_kernel(uint32_t* dst, const uint32_t* src, int type, int level) {
    const int w = render_width, h = render_height, L = clamp_int(level, 0, 255);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const uint32_t p = src[(size_t)y * w + x];
            if (type <= 1) {
                const int S = grey(p), e = 1 + L * (type ? S : 767 - S) / 767;
                dst[(size_t)y * w + x] = src[(size_t)(y - y % e) * w + (x - x % e)];
                continue;
            }
            uint32_t o = 0;
            for (int c = 0; c < 3; c++) {
                const int v = chan(p, c), e = 1 + L * (type == 3 ? v : 255 - v) / 255;
                o |= src[(size_t)(y - y % e) * w + (x - x % e)] & (0xFFu << (8 * c));
            }
            dst[(size_t)y * w + x] = o;
        }
}

}  // namespace fx_blur_scalar

// ---- the row ----

void fx_luma_pixel_apply(ModuleCall* call) {
    if (!slot_ready(call)) return;
    PosteffectState* s = state_of(call);
    const int L = posteffect_level(call, &s->luma_pixel_size, s->luma_pixel_size_gen, 0, 255);
    if (L == 0 || s->luma_pixel_type > 3) return;
    fx_luma_pixel_kernel(work_frames[call->slot], *call->frame, s->luma_pixel_type, L);
    exchange(call);
}

// ---- the row's descriptor ----

namespace {

using S = PosteffectState;

int fx_luma_pixel_active(PosteffectState* s) {
    return posteffect_predicate_rule(s->luma_pixel, s->luma_pixel_size_gen, s->luma_pixel_size, 0);
}
const PosteffectKey luma_pixel_keys[] = {
    KEY_SWITCH_LEVEL("luma_pixel", luma_pixel, luma_pixel_size, 0, 255, .words = luma_words, .type = PK_FIELD(luma_pixel_type)),
    KEY_WORD("luma_pixel_type", luma_pixel_type, luma_words),
    KEY_LEVEL("luma_pixel_size", luma_pixel_size, 0, 255),
    KEY_GEN("luma_pixel_size_gen", luma_pixel_size_gen),
    KEY_END,
};

void fx_luma_pixel_fade(const PosteffectFade& f) {
    fade_level_and_type(f, &S::luma_pixel_size, &S::luma_pixel, &S::luma_pixel_type, 0);
}

const PosteffectInputKey luma_pixel_input[] = {
    IN_DOWN(CHORD_ALT_RCTRL, 'J', luma_pixel_type),
    IN_UP(CHORD_ALT_RCTRL, 'K', luma_pixel_type, 3),
    IN_TOGGLE(CHORD_ALT_RCTRL, 'L', luma_pixel),
    IN_END,
};

}  // namespace

const PosteffectEntry fx_luma_pixel_entry = {"LUMA PIXEL", "luma_pixel", fx_luma_pixel_apply, fx_luma_pixel_active, luma_pixel_keys, 24, fx_luma_pixel_fade, luma_pixel_input};
