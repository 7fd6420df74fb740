// GAUSIAN: the mean over a 2a x 2a window, built in work_frames[slot] and exchanged in; nothing
// is allocated per frame.
#include "posteffects/fx_blur.h"

#include <array>
#include <cstring>
#include <utility>

#include "base/band_pool.h"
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

#include "posteffects/fx_rows.h"

using namespace fx_rows;

// ---- GAUSIAN ----

namespace {

__attribute__((target("avx2"), always_inline)) inline __m256i bytes(const uint32_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// trunc((v + 1/2) / 4a^2) in single floats, as the SSE2 form.
__attribute__((target("avx2"), always_inline)) inline __m256i gausian_mean8(__m256i v, __m256 half, __m256 vinv) {
    return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(_mm256_cvtepi32_ps(v), half), vinv));
}

// The change of both rows' window sums from x to x + 1.
__attribute__((target("avx2"), always_inline)) inline __m256i gausian_step8(const uint16_t* pair, int x, int a) {
    return _mm256_cvtepi16_epi32(_mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pair + 8 * (x + a))),
                                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(pair + 8 * (x - a)))));
}

// Two rows at once: the column sums of rows y and y + 1 side by side (8 lanes a column), so one
// sliding window sum carries both rows and each step is one 8-lane vector. cols holds the sums for
// row y and is left holding those for y + 2; returns the first row not done (rows below y1).
__attribute__((target("avx2"))) int gausian_pairs_avx2(uint32_t* dst, const uint32_t* src, int a, uint16_t* cols, int y,
                                                       int y1) {
    const int w = render_width;
    static thread_local uint16_t pair[RENDER_WIDTH_MAX * 8 + 16];
    const __m128i zero = _mm_setzero_si128();
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
    const __m256 vinv = _mm256_set1_ps(1.0f / (float)(4 * a * a)), half = _mm256_set1_ps(0.5f);
    for (; y + 1 < y1; y += 2) {
        const uint32_t* in0 = src + (size_t)(y + a) * w;
        const uint32_t* out0 = src + (size_t)(y - a) * w;
        const uint32_t* in1 = in0 + w;
        const uint32_t* out1 = out0 + w;
        int u = 0;
        for (; u + 4 <= w; u += 4) {
            __m256i* c = reinterpret_cast<__m256i*>(cols + 4 * u);
            const __m256i c0 = _mm256_loadu_si256(c);
            const __m256i c1 = _mm256_add_epi16(c0, _mm256_sub_epi16(bytes(in0 + u), bytes(out0 + u)));
            _mm256_storeu_si256(c, _mm256_add_epi16(c1, _mm256_sub_epi16(bytes(in1 + u), bytes(out1 + u))));
            // columns u and u + 2 in the low halves, u + 1 and u + 3 in the high halves
            const __m256i lo = _mm256_unpacklo_epi64(c0, c1), hi = _mm256_unpackhi_epi64(c0, c1);
            __m256i* q = reinterpret_cast<__m256i*>(pair + 8 * u);
            _mm256_storeu_si256(q, _mm256_permute2x128_si256(lo, hi, 0x20));
            _mm256_storeu_si256(q + 1, _mm256_permute2x128_si256(lo, hi, 0x31));
        }
        for (; u + 2 <= w; u += 2) {
            __m128i* c = reinterpret_cast<__m128i*>(cols + 4 * u);
            const __m128i c0 = _mm_loadu_si128(c);
            const __m128i i0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in0 + u));
            const __m128i o0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(out0 + u));
            const __m128i i1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in1 + u));
            const __m128i o1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(out1 + u));
            const __m128i d0 = _mm_sub_epi16(_mm_unpacklo_epi8(i0, zero), _mm_unpacklo_epi8(o0, zero));
            const __m128i d1 = _mm_sub_epi16(_mm_unpacklo_epi8(i1, zero), _mm_unpacklo_epi8(o1, zero));
            const __m128i c1 = _mm_add_epi16(c0, d0);
            _mm_storeu_si128(c, _mm_add_epi16(c1, d1));
            __m128i* q = reinterpret_cast<__m128i*>(pair + 8 * u);
            _mm_storeu_si128(q, _mm_unpacklo_epi64(c0, c1));
            _mm_storeu_si128(q + 1, _mm_unpackhi_epi64(c0, c1));
        }
        for (; u < w; u++)
            for (int k = 0; k < 4; k++) {
                const uint16_t c0 = cols[4 * u + k];
                const uint16_t c1 = (uint16_t)(c0 + chan(in0[u], k) - chan(out0[u], k));
                pair[8 * u + k] = c0;
                pair[8 * u + 4 + k] = c1;
                cols[4 * u + k] = (uint16_t)(c1 + chan(in1[u], k) - chan(out1[u], k));
            }
        __m256i sum = _mm256_setzero_si256();
        for (int x = 0; x < 2 * a; x++) {
            const __m128i column = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pair + 8 * x));
            sum = _mm256_add_epi32(sum, _mm256_cvtepi16_epi32(column));
        }
        uint32_t* r0 = dst + (size_t)y * w;
        uint32_t* r1 = r0 + w;
        int x = a;
        for (; x + 4 <= w - a; x += 4) {
            const __m256i q0 = gausian_mean8(sum, half, vinv);
            sum = _mm256_add_epi32(sum, gausian_step8(pair, x, a));
            const __m256i q1 = gausian_mean8(sum, half, vinv);
            sum = _mm256_add_epi32(sum, gausian_step8(pair, x + 1, a));
            const __m256i q2 = gausian_mean8(sum, half, vinv);
            sum = _mm256_add_epi32(sum, gausian_step8(pair, x + 2, a));
            const __m256i q3 = gausian_mean8(sum, half, vinv);
            sum = _mm256_add_epi32(sum, gausian_step8(pair, x + 3, a));
            // in-lane packs: row y's four pixels in the low half, row y + 1's in the high half
            const __m256i p = _mm256_and_si256(
                _mm256_packus_epi16(_mm256_packs_epi32(q0, q1), _mm256_packs_epi32(q2, q3)), colour);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(r0 + x), _mm256_castsi256_si128(p));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(r1 + x), _mm256_extracti128_si256(p, 1));
        }
        for (; x < w - a; x++) {
            const __m256i q = gausian_mean8(sum, half, vinv);
            const __m256i p = _mm256_and_si256(_mm256_packus_epi16(_mm256_packs_epi32(q, q), q), colour);
            r0[x] = (uint32_t)_mm_cvtsi128_si32(_mm256_castsi256_si128(p));
            r1[x] = (uint32_t)_mm_cvtsi128_si32(_mm256_extracti128_si256(p, 1));
            sum = _mm256_add_epi32(sum, gausian_step8(pair, x, a));
        }
    }
    return y;
}

}  // namespace

namespace {

// How a form runs the rows: two rows a step in AVX2, one in SSE2, or one in plain C.
enum GausianRows { GAUSIAN_SCALAR, GAUSIAN_SSE2, GAUSIAN_AVX2 };

// cols += row_in - row_out, per byte lane (out null: nothing leaves)
void gausian_column_step(uint16_t* cols, const uint32_t* in, const uint32_t* out, int w, int rows) {
    int x = 0;
    if (rows != GAUSIAN_SCALAR) {
        const __m128i zero = _mm_setzero_si128();
        for (; x + 4 <= w; x += 4) {
            const __m128i vi = load(in + x);
            const __m128i vo = out ? load(out + x) : zero;
            __m128i* c = reinterpret_cast<__m128i*>(cols + 4 * x);
            _mm_storeu_si128(c, _mm_add_epi16(_mm_loadu_si128(c), _mm_sub_epi16(_mm_unpacklo_epi8(vi, zero),
                                                                                _mm_unpacklo_epi8(vo, zero))));
            _mm_storeu_si128(c + 1, _mm_add_epi16(_mm_loadu_si128(c + 1), _mm_sub_epi16(_mm_unpackhi_epi8(vi, zero),
                                                                                        _mm_unpackhi_epi8(vo, zero))));
        }
    }
    for (; x < w; x++)
        for (int c = 0; c < 4; c++)
            cols[4 * x + c] = (uint16_t)(cols[4 * x + c] + chan(in[x], c) - (out ? chan(out[x], c) : 0));
}

// Column sums over the 2a rows of the window, carried down the frame (at most 64 x 255: 16-bit
// lanes); within a row the window sum slides by one column. The mean is trunc((sum + 1/2) / 4a^2)
// in single floats: the sum is below 2^21, so the product's error (under 2^-15) never reaches the
// half step of 1/8a^2 that separates it from a whole number, and it equals the integer floor.
// Rows y0 .. y1 - 1, the column sums started from the band's own first window.
void gausian_band(uint32_t* dst, const uint32_t* src, int a, int rows, int y0, int y1) {
    const int w = render_width;
    static thread_local uint16_t cols[RENDER_WIDTH_MAX * 4 + 16];
    memset(cols, 0, sizeof(uint16_t) * (4 * (size_t)w + 16));
    for (int r = y0 - a; r < y0 + a; r++) gausian_column_step(cols, src + (size_t)r * w, nullptr, w, rows);
    const float inv = 1.0f / (float)(4 * a * a);
    int y_rest = y0;
    if (rows == GAUSIAN_AVX2) y_rest = gausian_pairs_avx2(dst, src, a, cols, y_rest, y1);
    for (int y = y_rest; y < y1; y++) {
        uint32_t* row = dst + (size_t)y * w;
        if (rows != GAUSIAN_SCALAR) {
            const __m128i zero = _mm_setzero_si128();
            const __m128 vinv = _mm_set1_ps(inv), half = _mm_set1_ps(0.5f);
            const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
            __m128i sum = zero;
            for (int x = 0; x < 2 * a; x++)
                sum = _mm_add_epi32(sum, _mm_unpacklo_epi16(_mm_loadl_epi64((const __m128i*)(cols + 4 * x)), zero));
            auto mean = [&](__m128i v) { return _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(v), half), vinv)); };
            // the signed change of the window sum from x to x + 1 and from x + 1 to x + 2
            auto steps = [&](int x, __m128i* d0, __m128i* d1) {
                const __m128i d = _mm_sub_epi16(_mm_loadu_si128((const __m128i*)(cols + 4 * (x + a))),
                                                _mm_loadu_si128((const __m128i*)(cols + 4 * (x - a))));
                *d0 = _mm_srai_epi32(_mm_unpacklo_epi16(d, d), 16);
                *d1 = _mm_srai_epi32(_mm_unpackhi_epi16(d, d), 16);
            };
            int x = a;
            for (; x + 4 <= w - a; x += 4) {
                __m128i d0, d1, d2, d3;
                steps(x, &d0, &d1);
                steps(x + 2, &d2, &d3);
                const __m128i q0 = mean(sum);
                sum = _mm_add_epi32(sum, d0);
                const __m128i q1 = mean(sum);
                sum = _mm_add_epi32(sum, d1);
                const __m128i q2 = mean(sum);
                sum = _mm_add_epi32(sum, d2);
                const __m128i q3 = mean(sum);
                sum = _mm_add_epi32(sum, d3);
                store(row + x, _mm_and_si128(_mm_packus_epi16(_mm_packs_epi32(q0, q1), _mm_packs_epi32(q2, q3)), colour));
            }
            for (; x < w - a; x++) {
                const __m128i q = mean(sum);
                row[x] = (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(q, q), zero)) & 0x00FFFFFFu;
                __m128i d0, d1;
                steps(x, &d0, &d1);
                sum = _mm_add_epi32(sum, d0);
            }
        } else {
            uint32_t sum[3] = {0, 0, 0};
            for (int x = 0; x < 2 * a; x++)
                for (int c = 0; c < 3; c++) sum[c] += cols[4 * x + c];
            for (int x = a; x < w - a; x++) {
                uint32_t v = 0;
                for (int c = 0; c < 3; c++) {
                    v |= (uint32_t)(((float)sum[c] + 0.5f) * inv) << (8 * c);
                    sum[c] += cols[4 * (x + a) + c] - cols[4 * (x - a) + c];
                }
                row[x] = v;
            }
        }
        if (y + 1 < y1) gausian_column_step(cols, src + (size_t)(y + a) * w, src + (size_t)(y - a) * w, w, rows);
    }
}

// Output rows are independent once their window's column sums are known: rows a .. h - a - 1 in
// bands, each summing its first window itself. Bands of at least 4a rows keep those 2a column
// steps a band (without the window's slide and means) a small share of its work.
void gausian_run(uint32_t* dst, const uint32_t* src, int a, int rows) {
    const int w = render_width, h = render_height;
    if (a < 1 || 2 * a >= w || 2 * a >= h) return;
    fx_band_rows(h - 2 * a, [&](int b0, int b1) { gausian_band(dst, src, a, rows, a + b0, a + b1); }, 4 * a);
}

void gausian_kernel_scalar(uint32_t* dst, const uint32_t* src, int a) { gausian_run(dst, src, a, GAUSIAN_SCALAR); }
void gausian_kernel_sse2(uint32_t* dst, const uint32_t* src, int a) { gausian_run(dst, src, a, GAUSIAN_SSE2); }
void gausian_kernel_avx2(uint32_t* dst, const uint32_t* src, int a) { gausian_run(dst, src, a, GAUSIAN_AVX2); }

}  // namespace

const Form<FxGausianKernel> fx_gausian_forms[FX_GAUSIAN_FORMS] = {
    {SIMD_AVX2, 0, gausian_kernel_avx2, "avx2"},
    {SIMD_SSE2, 0, gausian_kernel_sse2, "sse2"},
    {SIMD_SCALAR, 0, gausian_kernel_scalar, "scalar"},
};
FORM_FAMILY(FxGausianKernel, fx_gausian_form, fx_gausian_forms);

void fx_gausian_kernel(uint32_t* dst, const uint32_t* src, int a) { fx_gausian_form(dst, src, a); }

// ---- scalar reference ----

namespace fx_blur_scalar {

void fx_gausian_kernel(uint32_t* dst, const uint32_t* src, int a) {
    const int w = render_width, h = render_height;
    if (a < 1 || 2 * a >= w || 2 * a >= h) return;
    for (int y0 = 0; y0 + a < h - a; y0++)
        for (int x0 = 0; x0 + a < w - a; x0++) {
            uint32_t out = 0;
            for (int c = 0; c < 3; c++) {
                uint32_t sum = 0;
                for (int v = 0; v < 2 * a; v++)
                    for (int u = 0; u < 2 * a; u++) sum += chan(src[(size_t)(y0 + v) * w + x0 + u], c);
                out |= (sum / (4u * a * a)) << (8 * c);
            }
            dst[(size_t)(y0 + a) * w + x0 + a] = out;
        }
}

}  // namespace fx_blur_scalar

// ---- the row ----

void fx_gausian_apply(ModuleCall* call) {
    if (!slot_ready(call)) return;
    // the window must fit inside the frame with a pixel to spare
    const int a = clamp_int(state_of(call)->gausian_size, 0, 32);
    if (a == 0 || 2 * a >= render_width || 2 * a >= render_height) return;
    fx_gausian_kernel(work_frames[call->slot], *call->frame, a);
    exchange(call);
    fx_fill_border(*call->frame, a);
}

// ---- the rows' descriptors ----

namespace {

using S = PosteffectState;

int fx_gausian_active(PosteffectState* s) {
    return posteffect_predicate_rule(s->gausian, s->gausian_size_gen, s->gausian_size, 0);
}
const PosteffectKey gausian_keys[] = {
    KEY_SWITCH_LEVEL("gausian", gausian, gausian_size, 0, 32),
    KEY_LEVEL("gausian_size", gausian_size, 0, 32),
    KEY_GEN("gausian_size_gen", gausian_size_gen),
    KEY_END,
};

void fx_gausian_fade(const PosteffectFade& f) {
    fade_neutral(f, &S::gausian_size, &S::gausian, 4);
}

const PosteffectInputKey gausian_input[] = {
    IN_TOGGLE(CHORD_RCTRL_SHIFT, 'G', gausian),
    IN_END,
};

}  // namespace

const PosteffectEntry fx_gausian_entry = {"GAUSIAN", "gausian", fx_gausian_apply, fx_gausian_active, gausian_keys, 29, fx_gausian_fade, gausian_input};
