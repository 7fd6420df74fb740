#include "gfx/scale.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

#include "base/band_pool.h"
#include "base/frame.h"
#include "base/log.h"
#include "base/util.h"
#include "gfx/pixel_avx2.h"
#include "gfx/pixel_avx512.h"

uint8_t gfx_bilinear_weights[16][16][4];
// The weights as 16-bit lanes: {w0 x 4, w1 x 4} for the upper pixel pair, {w2 x 4, w3 x 4} for the
// lower one. Every channel's sum stays below 65536, so 16-bit lanes give the scalar result exactly.
alignas(16) static uint16_t bilinear_lanes[16][16][2][8];
// The weights of row fraction fy as byte tables for the pair form: [fy][0][a - 1] is the upper
// pixel's weight for a horizontal share of a sixteenths (a = 16 - fx left, fx right), [fy][1][a - 1]
// the lower one's. floor(255 a b / 256) depends on the product a b alone, so w1 at fx is w0 at
// 16 - fx and one table of sixteen serves both pixels of a pair.
alignas(16) static uint8_t bilinear_pair_weights[16][2][16];
int32_t* thumb_index_frame = nullptr;
int32_t* thumb_index_frame_flipped = nullptr;
int32_t* thumb_index_scratch = nullptr;
int32_t* thumb_index_80x60 = nullptr;
double gfx_factorials[GFX_FACTORIALS];

void gfx_build_bilinear_weights() {
    // 255 (1 - x)(1 - y) with x = fx / 16 is 255 (16 - fx)(16 - fy) / 256 exactly, so integers floor it
    for (int fy = 0; fy < 16; fy++)
        for (int fx = 0; fx < 16; fx++) {
            uint8_t* w = gfx_bilinear_weights[fy][fx];
            w[0] = (uint8_t)(255 * (16 - fx) * (16 - fy) / 256);
            w[1] = (uint8_t)(255 * fx * (16 - fy) / 256);
            w[2] = (uint8_t)(255 * (16 - fx) * fy / 256);
            w[3] = (uint8_t)(255 * fx * fy / 256);
            bilinear_pair_weights[fy][0][15 - fx] = w[0];
            bilinear_pair_weights[fy][1][15 - fx] = w[2];
            for (int lane = 0; lane < 4; lane++) {
                bilinear_lanes[fy][fx][0][lane] = w[0];
                bilinear_lanes[fy][fx][0][4 + lane] = w[1];
                bilinear_lanes[fy][fx][1][lane] = w[2];
                bilinear_lanes[fy][fx][1][4 + lane] = w[3];
            }
        }
}

// B and R travel together in the 0x00FF00FF lanes, G alone: the weights add up to at most 255, so no
// lane can carry into the next.
static inline uint32_t bilinear_mix(uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11, const uint8_t* w) {
    uint32_t rb = (p00 & 0x00FF00FF) * w[0] + (p10 & 0x00FF00FF) * w[1] + (p01 & 0x00FF00FF) * w[2] +
                  (p11 & 0x00FF00FF) * w[3];
    uint32_t g = (p00 & 0x0000FF00) * w[0] + (p10 & 0x0000FF00) * w[1] + (p01 & 0x0000FF00) * w[2] +
                 (p11 & 0x0000FF00) * w[3];
    return ((rb >> 8) & 0x00FF00FF) | ((g >> 8) & 0x0000FF00);
}

// The steps end one pixel short of the right and bottom edges, so the neighbours stay inside the
// source; a source one pixel wide or high has weight 0 on its missing neighbour, which is then read
// from the pixel itself instead of past the row or the buffer.
// Output rows y0 .. y1 - 1 of the dh the whole picture has: a band gives the bytes of the whole.
static void bilinear_rows_scalar(uint32_t* dst, int dw, int dh, const uint32_t* src, int sw, int sh,
                                 int src_stride, int dst_stride, uint32_t alpha_keep, uint32_t alpha_set, int y0,
                                 int y1) {
    if (dh <= 0 || dw <= 0 || sw <= 0 || sh <= 0) return;
    if (!src_stride) src_stride = sw;
    if (!dst_stride) dst_stride = dw;
    const int step_y = (int)(((int64_t)(sh - 1) * 65536) / dh);
    const int step_x = (int)(((int64_t)(sw - 1) * 65536) / dw);
    const int last_x = sw - 1;
    int v = y0 * step_y;
    for (int i = y0; i < y1; i++, v += step_y) {
        const int row = v >> 16;
        const uint32_t* r0 = src + (int64_t)row * src_stride;
        const uint32_t* r1 = row + 1 < sh ? r0 + src_stride : r0;
        const uint8_t(*wrow)[4] = gfx_bilinear_weights[(v >> 12) & 15];
        uint32_t* out = dst + (int64_t)i * dst_stride;
        int u = 0;
        for (int j = 0; j < dw; j++, u += step_x) {
            const int c0 = u >> 16;
            const int c1 = c0 < last_x ? c0 + 1 : c0;
            const uint32_t mixed = bilinear_mix(r0[c0], r0[c1], r1[c0], r1[c1], wrow[(u >> 12) & 15]);
            out[j] = mixed | (out[j] & alpha_keep) | alpha_set;
        }
    }
}

// The four weighted neighbours of one output pixel, summed per channel in lanes 0..3 (not yet
// shifted down).
static inline __m128i bilinear_pixel_sse2(const uint32_t* r0, const uint32_t* r1, const uint16_t (*lanes)[2][8],
                                          int u, __m128i zero) {
    const int c0 = u >> 16;
    const uint16_t(*w)[8] = lanes[(u >> 12) & 15];
    const __m128i top = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)(r0 + c0)), zero);
    const __m128i bottom = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)(r1 + c0)), zero);
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(top, _mm_load_si128((const __m128i*)w[0])),
                                      _mm_mullo_epi16(bottom, _mm_load_si128((const __m128i*)w[1])));
    return _mm_add_epi16(sum, _mm_srli_si128(sum, 8));
}

// Output pixels ja .. jb - 1 of one row, two a step in SSE2 lanes; u is ja x step_x.
static void bilinear_pairs_sse2(uint32_t* out, const uint32_t* r0, const uint32_t* r1, const uint16_t (*lanes)[2][8],
                                int u, int ja, int jb, int step_x, uint32_t alpha_keep, uint32_t alpha_set) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i colour_mask = _mm_set1_epi32(0x00FFFFFF);
    const __m128i keep = _mm_set1_epi32((int)alpha_keep);
    const __m128i set = _mm_set1_epi32((int)alpha_set);
    int j = ja;
    // two output pixels per step share the narrowing and the store
    for (; j + 1 < jb; j += 2, u += 2 * step_x) {
        const __m128i a = bilinear_pixel_sse2(r0, r1, lanes, u, zero);
        const __m128i b = bilinear_pixel_sse2(r0, r1, lanes, u + step_x, zero);
        const __m128i pair = _mm_packus_epi16(_mm_srli_epi16(_mm_unpacklo_epi64(a, b), 8), zero);
        const __m128i old = _mm_loadl_epi64((const __m128i*)(out + j));
        const __m128i merged =
            _mm_or_si128(_mm_and_si128(pair, colour_mask), _mm_or_si128(_mm_and_si128(old, keep), set));
        _mm_storel_epi64((__m128i*)(out + j), merged);
    }
    for (; j < jb; j++, u += step_x) {
        const __m128i sum = _mm_srli_epi16(bilinear_pixel_sse2(r0, r1, lanes, u, zero), 8);
        const uint32_t mixed = (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(sum, zero)) & 0x00FFFFFFu;
        out[j] = mixed | (out[j] & alpha_keep) | alpha_set;
    }
}

// The strides resolved from 0 and the 16.16 steps of the lane forms; false when they have nothing
// left to do: an empty picture, or a source too narrow or low for the pair loads (a right
// neighbour and a row below), which the scalar form has then drawn.
struct BilinearSteps {
    int src_stride, dst_stride, step_x, step_y;
};
static bool bilinear_lanes_steps(BilinearSteps* z, uint32_t* dst, int dw, int dh, const uint32_t* src, int sw, int sh,
                                 int src_stride, int dst_stride, uint32_t alpha_keep, uint32_t alpha_set, int y0,
                                 int y1) {
    if (sw < 2 || sh < 2) {
        bilinear_rows_scalar(dst, dw, dh, src, sw, sh, src_stride, dst_stride, alpha_keep, alpha_set, y0, y1);
        return false;
    }
    if (dh <= 0 || dw <= 0) return false;
    z->src_stride = src_stride ? src_stride : sw;
    z->dst_stride = dst_stride ? dst_stride : dw;
    z->step_y = (int)(((int64_t)(sh - 1) * 65536) / dh);
    z->step_x = (int)(((int64_t)(sw - 1) * 65536) / dw);
    return true;
}

static void bilinear_rows_sse2(uint32_t* dst, int dw, int dh, const uint32_t* src, int sw, int sh, int src_stride,
                               int dst_stride, uint32_t alpha_keep, uint32_t alpha_set, int y0, int y1) {
    BilinearSteps z;
    if (!bilinear_lanes_steps(&z, dst, dw, dh, src, sw, sh, src_stride, dst_stride, alpha_keep, alpha_set, y0, y1))
        return;
    src_stride = z.src_stride, dst_stride = z.dst_stride;
    const int step_x = z.step_x, step_y = z.step_y;
    int v = y0 * step_y;
    for (int i = y0; i < y1; i++, v += step_y) {
        const uint32_t* r0 = src + (int64_t)(v >> 16) * src_stride;
        bilinear_pairs_sse2(dst + (int64_t)i * dst_stride, r0, r0 + src_stride, bilinear_lanes[(v >> 12) & 15], 0, 0,
                            dw, step_x, alpha_keep, alpha_set);
    }
}

// Eight output pixels of a row as four pairs, the same for every row of the picture. A pair's two
// pixels read the source pixels base .. base + 3 of both rows; a 16-byte load of each and a byte
// shuffle within the 128-bit half lay out (left, right) byte pairs per channel for pmaddubsw.
// Pairs 0 and 2 are the halves of register A, pairs 1 and 3 those of C, so that one pack of A
// and C gives the eight pixels in order.
struct alignas(32) BilinearBlock {
    int32_t base[4];     // A low, A high, C low, C high
    uint8_t pick[2][32];  // the source bytes of each channel's (left, right) pair, for A and C
    uint8_t share[2][32];  // the weight-table index of each byte of the pair: 15 - fx, fx - 1 (0xFF: none)
};
// 2048 output pixels, 40 KB: wider rows take their columns in pieces of this many
constexpr int BILINEAR_BLOCKS = 256;

// The blocks of output pixels j0, j0 + 8 ... while all eight lie below dw, the step is below two
// source pixels (so a pair spans no more than four) and every load stays inside the row; returns
// how many it made, at most max.
static int bilinear_blocks_build(BilinearBlock* blocks, int max, int j0, int dw, int sw, int step_x) {
    if (step_x >= 2 * 65536) return 0;
    int n = 0;
    for (; n < max && j0 + 8 * n + 8 <= dw; n++) {
        BilinearBlock& k = blocks[n];
        for (int p = 0; p < 4; p++) {
            const int j = j0 + 8 * n + 2 * p;
            const int u0 = (int)((int64_t)j * step_x), u1 = u0 + step_x;
            const int base = u0 >> 16, d = (u1 >> 16) - base;
            if (base + 4 > sw) return n;
            const int reg = p & 1, half = p >> 1;
            k.base[2 * reg + half] = base;
            uint8_t* pick = k.pick[reg] + 16 * half;
            uint8_t* share = k.share[reg] + 16 * half;
            const int fx[2] = {(u0 >> 12) & 15, (u1 >> 12) & 15};
            for (int c = 0; c < 4; c++) {
                pick[2 * c] = (uint8_t)c;
                pick[2 * c + 1] = (uint8_t)(4 + c);
                pick[8 + 2 * c] = (uint8_t)(4 * d + c);
                pick[8 + 2 * c + 1] = (uint8_t)(4 * d + 4 + c);
                for (int e = 0; e < 2; e++) {
                    share[8 * e + 2 * c] = (uint8_t)(15 - fx[e]);
                    share[8 * e + 2 * c + 1] = (uint8_t)(fx[e] - 1);
                }
            }
        }
    }
    return n;
}

PIXEL_AVX2 static inline __m256i load_halves(const uint32_t* lo, const uint32_t* hi) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i*)lo)),
                                   _mm_loadu_si128((const __m128i*)hi), 1);
}

// Four output pixels (the pairs of one register) from the upper and lower rows' loads t and b,
// summed, restored and shifted down to one byte per 16-bit lane.
PIXEL_AVX2 static inline __m256i bilinear_pairs_sum(__m256i t, __m256i b, __m256i pick, __m256i share, __m256i top,
                                                     __m256i bottom, __m256i bias, __m256i extra) {
    const __m256i flip = _mm256_set1_epi8((char)0x80);
    const __m256i pt = _mm256_xor_si256(_mm256_shuffle_epi8(t, pick), flip);
    const __m256i pb = _mm256_xor_si256(_mm256_shuffle_epi8(b, pick), flip);
    const __m256i s = _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(top, share), pt),
                                       _mm256_maddubs_epi16(_mm256_shuffle_epi8(bottom, share), pb));
    // the index byte fx - 1 is 0xFF where fx is 0: the lane's sign
    const __m256i restore = _mm256_add_epi16(bias, _mm256_and_si256(_mm256_srai_epi16(share, 15), extra));
    return _mm256_srli_epi16(_mm256_add_epi16(s, restore), 8);
}

// pmaddubsw takes the weights unsigned and the pixels signed, so the pixels go in as p - 128 and
// the sum comes back short by 128 x the sum of the weights. The weights of one pixel add up to
// 256 less the number of products a b above 0: 4 (fx > 0) or 2 where fy > 0, 2 or 1 where fy is
// 0. No pair sum passes 255 x 128, so pmaddubsw never saturates, and the restored total is the
// scalar form's sum exactly.
PIXEL_AVX2 static void bilinear_blocks_row(uint32_t* out, const BilinearBlock* blocks, int n, const uint32_t* r0,
                                           const uint32_t* r1, int fy, uint32_t alpha_keep, uint32_t alpha_set) {
    const __m256i top = _mm256_broadcastsi128_si256(_mm_load_si128((const __m128i*)bilinear_pair_weights[fy][0]));
    const __m256i bottom = _mm256_broadcastsi128_si256(_mm_load_si128((const __m128i*)bilinear_pair_weights[fy][1]));
    // 128 x (256 - 4) and the 256 more of a pixel with fx 0, or 128 x (256 - 2) and 128 more
    const __m256i bias = _mm256_set1_epi16((short)(fy ? 32256 : 32512));
    const __m256i extra = _mm256_set1_epi16((short)(fy ? 256 : 128));
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF), keep = _mm256_set1_epi32((int)alpha_keep);
    const __m256i set = _mm256_set1_epi32((int)alpha_set);
    for (int b = 0; b < n; b++, out += 8) {
        const BilinearBlock& k = blocks[b];
        const __m256i a = bilinear_pairs_sum(load_halves(r0 + k.base[0], r0 + k.base[1]),
                                             load_halves(r1 + k.base[0], r1 + k.base[1]), load8(k.pick[0]),
                                             load8(k.share[0]), top, bottom, bias, extra);
        const __m256i c = bilinear_pairs_sum(load_halves(r0 + k.base[2], r0 + k.base[3]),
                                             load_halves(r1 + k.base[2], r1 + k.base[3]), load8(k.pick[1]),
                                             load8(k.share[1]), top, bottom, bias, extra);
        const __m256i mixed = _mm256_packus_epi16(a, c);
        // the old alpha is read from a picture too large for the caches: ask for it half a KB early
        _mm_prefetch((const char*)(out + 128), _MM_HINT_T0);
        const __m256i old = load8(out);
        store8(out, _mm256_or_si256(_mm256_and_si256(mixed, colour),
                                    _mm256_or_si256(_mm256_and_si256(old, keep), set)));
    }
}

// Blocks of eight where a pair's source pixels fit one 16-byte load, SSE2 pairs for the rest.
PIXEL_AVX2 static void bilinear_rows_avx2(uint32_t* dst, int dw, int dh, const uint32_t* src, int sw, int sh,
                                          int src_stride, int dst_stride, uint32_t alpha_keep, uint32_t alpha_set,
                                          int y0, int y1) {
    BilinearSteps z;
    if (!bilinear_lanes_steps(&z, dst, dw, dh, src, sw, sh, src_stride, dst_stride, alpha_keep, alpha_set, y0, y1))
        return;
    src_stride = z.src_stride, dst_stride = z.dst_stride;
    const int step_x = z.step_x, step_y = z.step_y;
    BilinearBlock blocks[BILINEAR_BLOCKS];
    for (int j0 = 0; j0 < dw;) {
        const int n = bilinear_blocks_build(blocks, BILINEAR_BLOCKS, j0, dw, sw, step_x);
        const int j1 = j0 + 8 * n;
        // blocks stop short of a piece's end only at the row's end
        const int jb = n < BILINEAR_BLOCKS ? dw : j1;
        int v = y0 * step_y;
        for (int i = y0; i < y1; i++, v += step_y) {
            const uint32_t* r0 = src + (int64_t)(v >> 16) * src_stride;
            uint32_t* out = dst + (int64_t)i * dst_stride;
            bilinear_blocks_row(out + j0, blocks, n, r0, r0 + src_stride, (v >> 12) & 15, alpha_keep, alpha_set);
            if (j1 < jb)
                bilinear_pairs_sse2(out, r0, r0 + src_stride, bilinear_lanes[(v >> 12) & 15],
                                    (int)((int64_t)j1 * step_x), j1, jb, step_x, alpha_keep, alpha_set);
        }
        j0 = jb;
    }
}

// The AVX2 form reads the pairs' pixels with 16-byte loads and in-lane shuffles, two pmaddubsw a
// register in place of the SSE2 form's four multiplies a pixel; it has no wider form, since the
// loads are per 128-bit half.
const Form<BilinearRowsFn> bilinear_rows_forms[BILINEAR_ROWS_FORMS] = {
    {SIMD_AVX2, 0, bilinear_rows_avx2, "avx2"},
    {SIMD_SSE2, 0, bilinear_rows_sse2, "sse2"},
    {SIMD_SCALAR, 0, bilinear_rows_scalar, "scalar"},
};
FORM_FAMILY(BilinearRowsFn, bilinear_rows_form, bilinear_rows_forms);

// Output rows are independent: the picture is drawn in bands on the band pool.
static void bilinear_rows(uint32_t* dst, int dw, int dh, const uint32_t* src, int sw, int sh, int src_stride,
                          int dst_stride, uint32_t alpha_keep, uint32_t alpha_set) {
    if (dh <= 0 || dw <= 0) return;
    const BilinearRowsFn rows = bilinear_rows_form;
    band_rows(dh, [&](int y0, int y1) { rows(dst, dw, dh, src, sw, sh, src_stride, dst_stride, alpha_keep, alpha_set, y0, y1); });
}

void gfx_scale_bilinear(uint32_t* dst, int dw, int dh, const uint32_t* src, int sw, int sh, int src_stride,
                        int dst_stride) {
    bilinear_rows(dst, dw, dh, src, sw, sh, src_stride, dst_stride, 0xFF000000u, 0);
}

void resample_bilinear(uint32_t* dst, int dw, int dh, const uint32_t* src, int sw, int sh, int src_stride) {
    bilinear_rows(dst, dw, dh, src, sw, sh, src_stride, 0, 0, 0xFF000000u);
}

namespace scale_scalar {
void gfx_scale_bilinear(uint32_t* dst, int dw, int dh, const uint32_t* src, int sw, int sh, int src_stride,
                        int dst_stride) {
    bilinear_rows_scalar(dst, dw, dh, src, sw, sh, src_stride, dst_stride, 0xFF000000u, 0, 0, dh);
}
void resample_bilinear(uint32_t* dst, int dw, int dh, const uint32_t* src, int sw, int sh, int src_stride) {
    bilinear_rows_scalar(dst, dw, dh, src, sw, sh, src_stride, 0, 0, 0xFF000000u, 0, dh);
}
}  // namespace scale_scalar

// One output pixel of the box reduction: the mean of four source pixels per channel, floored, with
// the destination's alpha kept. Four 8-bit values fit a 16-bit lane, so B and R are summed together.
static inline uint32_t box_pixel(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t old) {
    const uint32_t rb = (a & 0x00FF00FF) + (b & 0x00FF00FF) + (c & 0x00FF00FF) + (d & 0x00FF00FF);
    const uint32_t g = (a & 0x0000FF00) + (b & 0x0000FF00) + (c & 0x0000FF00) + (d & 0x0000FF00);
    return ((rb >> 2) & 0x00FF00FF) | ((g >> 2) & 0x0000FF00) | (old & 0xFF000000u);
}

static void box_row_scalar(uint32_t* out, const uint32_t* r0, const uint32_t* r1, int hx, int j, int dw) {
    for (; j < dw; j++) {
        const int u = 2 * j * hx;
        const int c0 = u >> 16, c1 = (u + hx) >> 16;
        out[j] = box_pixel(r0[c0], r0[c1], r1[c0], r1[c1], out[j]);
    }
}

// The box pixel's sums in 32-bit lanes, as box_pixel.
PIXEL_AVX2 static inline __m256i box_mix8(__m256i a, __m256i b, __m256i c, __m256i d, __m256i old) {
    const __m256i rbm = _mm256_set1_epi32(0x00FF00FF), gm = _mm256_set1_epi32(0x0000FF00);
    const __m256i rb = _mm256_add_epi32(_mm256_add_epi32(_mm256_and_si256(a, rbm), _mm256_and_si256(b, rbm)),
                                        _mm256_add_epi32(_mm256_and_si256(c, rbm), _mm256_and_si256(d, rbm)));
    const __m256i g = _mm256_add_epi32(_mm256_add_epi32(_mm256_and_si256(a, gm), _mm256_and_si256(b, gm)),
                                       _mm256_add_epi32(_mm256_and_si256(c, gm), _mm256_and_si256(d, gm)));
    return _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(rb, 2), rbm),
                                           _mm256_and_si256(_mm256_srli_epi32(g, 2), gm)),
                           _mm256_and_si256(old, _mm256_set1_epi32((int)0xFF000000u)));
}

// Eight output pixels a step from column j on, the four source pixels of each gathered; returns
// the column it stopped at.
PIXEL_AVX2 static int box_row_avx2(uint32_t* out, const uint32_t* r0, const uint32_t* r1, int hx, int j, int dw, int) {
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i u = _mm256_mullo_epi32(_mm256_add_epi32(lanes, _mm256_set1_epi32(j)), _mm256_set1_epi32(2 * hx));
    const __m256i advance = _mm256_set1_epi32(16 * hx), half = _mm256_set1_epi32(hx);
    for (; j + 8 <= dw; j += 8, u = _mm256_add_epi32(u, advance)) {
        const __m256i c0 = _mm256_srli_epi32(u, 16), c1 = _mm256_srli_epi32(_mm256_add_epi32(u, half), 16);
        const __m256i a = gather8(r0, c0), b = gather8(r0, c1), c = gather8(r1, c0), d = gather8(r1, c1);
        const __m256i old = _mm256_loadu_si256((const __m256i*)(out + j));
        _mm256_storeu_si256((__m256i*)(out + j), box_mix8(a, b, c, d, old));
    }
    return j;
}

// Sixteen output pixels a step: while the step's source columns lie within 32 of its first, two
// loads of each row hold them all and lane permutes pick them; else they are gathered.
PIXEL_AVX512 static int box_row_avx512(uint32_t* out, const uint32_t* r0, const uint32_t* r1, int hx, int j, int dw,
                                       int sw) {
    const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m512i u = _mm512_mullo_epi32(_mm512_add_epi32(lanes, _mm512_set1_epi32(j)), _mm512_set1_epi32(2 * hx));
    const __m512i advance = _mm512_set1_epi32(32 * hx), half = _mm512_set1_epi32(hx);
    const __m512i rbm = _mm512_set1_epi32(0x00FF00FF), gm = _mm512_set1_epi32(0x0000FF00);
    const __m512i alpha = _mm512_set1_epi32((int)0xFF000000u);
    for (; j + 16 <= dw; j += 16, u = _mm512_add_epi32(u, advance)) {
        const __m512i c0 = shr32x16(u, 16), c1 = shr32x16(_mm512_add_epi32(u, half), 16);
        const int base = (2 * j * hx) >> 16;
        const int last = ((2 * (j + 15) + 1) * hx) >> 16;
        __m512i a, b, c, d;
        if (last - base < 32 && base + 32 <= sw) {
            const __m512i i0 = _mm512_sub_epi32(c0, _mm512_set1_epi32(base));
            const __m512i i1 = _mm512_sub_epi32(c1, _mm512_set1_epi32(base));
            const __m512i t0 = load16(r0 + base), t1 = load16(r0 + base + 16);
            const __m512i b0 = load16(r1 + base), b1 = load16(r1 + base + 16);
            a = _mm512_permutex2var_epi32(t0, i0, t1);
            b = _mm512_permutex2var_epi32(t0, i1, t1);
            c = _mm512_permutex2var_epi32(b0, i0, b1);
            d = _mm512_permutex2var_epi32(b0, i1, b1);
        } else {
            const __m512i zero = _mm512_setzero_si512();
            a = _mm512_mask_i32gather_epi32(zero, (__mmask16)0xFFFF, c0, r0, 4);
            b = _mm512_mask_i32gather_epi32(zero, (__mmask16)0xFFFF, c1, r0, 4);
            c = _mm512_mask_i32gather_epi32(zero, (__mmask16)0xFFFF, c0, r1, 4);
            d = _mm512_mask_i32gather_epi32(zero, (__mmask16)0xFFFF, c1, r1, 4);
        }
        const __m512i rb = _mm512_add_epi32(_mm512_add_epi32(_mm512_and_si512(a, rbm), _mm512_and_si512(b, rbm)),
                                            _mm512_add_epi32(_mm512_and_si512(c, rbm), _mm512_and_si512(d, rbm)));
        const __m512i g = _mm512_add_epi32(_mm512_add_epi32(_mm512_and_si512(a, gm), _mm512_and_si512(b, gm)),
                                           _mm512_add_epi32(_mm512_and_si512(c, gm), _mm512_and_si512(d, gm)));
        // B and R from rb, G from g, the alpha from the destination
        const __m512i colour = select16(rbm, shr32x16(rb, 2), shr32x16(g, 2));
        store16(out + j, select16(alpha, load16(out + j), colour));
    }
    return j;
}

// The lane forms of a row from column j on, up to the column they stop at; box_row_scalar ends it.
template <int (*lane_row)(uint32_t*, const uint32_t*, const uint32_t*, int, int, int, int)>
static void box_row_lanes(uint32_t* out, const uint32_t* r0, const uint32_t* r1, int hx, int j, int dw, int sw) {
    box_row_scalar(out, r0, r1, hx, lane_row(out, r0, r1, hx, j, dw, sw), dw);
}

static void box_row_reference(uint32_t* out, const uint32_t* r0, const uint32_t* r1, int hx, int j, int dw, int) {
    box_row_scalar(out, r0, r1, hx, j, dw);
}

// The sixteen-lane form changes the algorithm: two loads of each row and two-register permutes
// in place of four gathers a step.
const Form<BoxRowFn> box_row_forms[BOX_ROW_FORMS] = {
    {SIMD_AVX512, 0, box_row_lanes<box_row_avx512>, "avx512"},
    {SIMD_AVX2, 0, box_row_lanes<box_row_avx2>, "avx2"},
    {SIMD_SCALAR, 0, box_row_reference, "scalar"},
};
FORM_FAMILY(BoxRowFn, box_row_form, box_row_forms);

// Rows y0 .. y1 - 1, columns x0 .. x1 - 1 of the dw-wide output.
static void downscale_box_rows(uint32_t* dst, int dw, const uint32_t* src, int sw, int hx, int hy, int y0, int y1,
                               int x0, int x1, bool wide) {
    const BoxRowFn row = wide ? box_row_form : box_row_reference;
    for (int i = y0; i < y1; i++) {
        const int v = 2 * i * hy;
        const uint32_t* r0 = src + (int64_t)(v >> 16) * sw;
        const uint32_t* r1 = src + (int64_t)((v + hy) >> 16) * sw;
        row(dst + (int64_t)i * dw, r0, r1, hx, x0, x1, sw);
    }
}

void gfx_downscale_box(uint32_t* dst, int dw, int dh, const uint32_t* src, int sw, int sh) {
    if (dh <= 0 || dw <= 0 || sw <= 0 || sh <= 0) return;
    const int hx = (int)(((int64_t)(sw - 1) * 65536) / (2 * dw));
    const int hy = (int)(((int64_t)(sh - 1) * 65536) / (2 * dh));
    // the lane forms step u by 32 hx in 32-bit lanes: their columns must stay in int range as the scalar's do
    const bool wide = (int64_t)2 * dw * hx + 32 * (int64_t)hx < ((int64_t)1 << 31);
    // every output row from two source rows of its own: bands on the band pool
    band_rows(dh, [&](int y0, int y1) { downscale_box_rows(dst, dw, src, sw, hx, hy, y0, y1, 0, dw, wide); });
}

void gfx_downscale_box_rect_rows(uint32_t* dst, int dw, int dh, const uint32_t* src, int sw, int sh, int x0, int y0,
                                 int x1, int y1) {
    if (dh <= 0 || dw <= 0 || sw <= 0 || sh <= 0) return;
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > dw) x1 = dw;
    if (y1 > dh) y1 = dh;
    if (x0 >= x1 || y0 >= y1) return;
    const int hx = (int)(((int64_t)(sw - 1) * 65536) / (2 * dw));
    const int hy = (int)(((int64_t)(sh - 1) * 65536) / (2 * dh));
    const bool wide = (int64_t)2 * dw * hx + 32 * (int64_t)hx < ((int64_t)1 << 31);
    downscale_box_rows(dst, dw, src, sw, hx, hy, y0, y1, x0, x1, wide);
}

void gfx_downscale_box_rect(uint32_t* dst, int dw, int dh, const uint32_t* src, int sw, int sh, int x0, int y0, int x1,
                            int y1) {
    if (y0 < 0) y0 = 0;
    if (y1 > dh) y1 = dh;
    if (y0 >= y1) return;
    band_rows(y1 - y0, [&](int a, int b) {
        gfx_downscale_box_rect_rows(dst, dw, dh, src, sw, sh, x0, y0 + a, x1, y0 + b);
    });
}

namespace scale_scalar {
void gfx_downscale_box(uint32_t* dst, int dw, int dh, const uint32_t* src, int sw, int sh) {
    if (dh <= 0 || dw <= 0 || sw <= 0 || sh <= 0) return;
    const int hx = (int)(((int64_t)(sw - 1) * 65536) / (2 * dw));
    const int hy = (int)(((int64_t)(sh - 1) * 65536) / (2 * dh));
    downscale_box_rows(dst, dw, src, sw, hx, hy, 0, dh, 0, dw, false);
}
}  // namespace scale_scalar

void gfx_downscale_gray8(uint32_t* dst, int dw, int dh, const uint8_t* src, int sw, int sh) {
    if (dh <= 0 || dw <= 0 || sw <= 0 || sh <= 0) return;
    const int hx = (int)(((int64_t)(sw - 1) * 65536) / (2 * dw));
    const int hy = (int)(((int64_t)(sh - 1) * 65536) / (2 * dh));
    band_rows(dh, [&](int y0, int y1) {
        for (int i = y0; i < y1; i++) {
            const int v = 2 * i * hy;
            const uint8_t* r0 = src + (int64_t)(v >> 16) * sw;
            const uint8_t* r1 = src + (int64_t)((v + hy) >> 16) * sw;
            uint32_t* out = dst + (int64_t)i * dw;
            for (int j = 0; j < dw; j++) {
                const int u = 2 * j * hx;
                const int c0 = u >> 16, c1 = (u + hx) >> 16;
                const uint32_t grey = (uint32_t)(r0[c0] + r0[c1] + r1[c0] + r1[c1]) >> 2;
                out[j] = grey * 0x010101u | (out[j] & 0xFF000000u);
            }
        }
    });
}

// floor(a / 2) + floor(b / 2) for B, G and R at once
static inline uint32_t half_sum(uint32_t a, uint32_t b) {
    return ((a >> 1) & 0x007F7F7Fu) + ((b >> 1) & 0x007F7F7Fu);
}

void gfx_upscale2x(uint32_t* dst, const uint32_t* src) {
    constexpr int SW = 320, SH = 240, DW = 640, DH = 480;
    for (int k = 0; k < SH; k++) {
        const uint32_t* s = src + (SH - 1 - k) * SW;
        uint32_t* d = dst + 2 * k * DW;
        for (int c = 0; c < SW - 1; c++) {
            d[2 * c] = s[c];
            d[2 * c + 1] = half_sum(s[c], s[c + 1]) | (d[2 * c + 1] & 0xFF000000u);
        }
        d[DW - 2] = s[SW - 1];
        d[DW - 1] = s[SW - 1];
    }
    for (int y = 1; y < DH - 1; y += 2) {
        const uint32_t* above = dst + (y - 1) * DW;
        const uint32_t* below = dst + (y + 1) * DW;
        uint32_t* d = dst + y * DW;
        for (int x = 0; x < DW; x++) d[x] = half_sum(above[x], below[x]) | (d[x] & 0xFF000000u);
    }
    memcpy(dst + (DH - 1) * DW, dst + (DH - 2) * DW, DW * sizeof(uint32_t));
}

void thumb_index_build(int32_t* table, int w, int h, int flip) {
    for (int r = 0; r < THUMB_H; r++) {
        const int row = r * (h - 1) / 26;
        const int base = w * (flip ? h - 1 - row : row);
        for (int c = 0; c < THUMB_W; c++) table[r * THUMB_W + c] = base + c * (w - 1) / 35;
    }
}

void thumb_index_default(int32_t* table) {
    for (int r = 0; r < THUMB_H; r++)
        for (int c = 0; c < THUMB_W; c++) table[r * THUMB_W + c] = (r * 59 / 26) * 80 + c * 79 / 35;
}

void thumb_tables_init() {
    // kept for the whole run; also built without a GUI display, so thumb_make never meets a missing table
    int32_t** tables[4] = {&thumb_index_frame, &thumb_index_frame_flipped, &thumb_index_scratch,
                           &thumb_index_80x60};
    for (int32_t** t : tables)
        if (!*t) alloc_mem(t, THUMB_PIXELS * sizeof(int32_t));
    if (thumb_index_frame) thumb_index_build(thumb_index_frame, render_width, render_height, 0);
    if (thumb_index_frame_flipped) thumb_index_build(thumb_index_frame_flipped, render_width, render_height, 1);
    if (thumb_index_80x60) thumb_index_default(thumb_index_80x60);
}

void thumb_make(const uint32_t* src, int w, int h, Picture* dst, int flip) {
    if (!src || !dst || w <= 0 || h <= 0) return;
    picture_create32(dst, THUMB_W, THUMB_H);
    uint32_t* out = (uint32_t*)dst->pixels;
    if (!out) return;
    const int32_t* table;
    if (w == render_width && h == render_height)
        table = flip ? thumb_index_frame_flipped : thumb_index_frame;
    else {
        table = thumb_index_scratch;
        if (table) thumb_index_build(thumb_index_scratch, w, h, flip);
    }
    if (!table) return;
    for (int i = 0; i < THUMB_PIXELS; i++) out[i] = src[table[i]];
}

void thumb_copy(Picture* dst, const Picture* src) {
    if (!dst || !src || !dst->pixels || !src->pixels || !thumb_index_80x60) return;
    if (dst->kind != PICTURE_KIND_BGRA32 || src->kind != PICTURE_KIND_BGRA32) return;
    if (dst->width * dst->height < THUMB_PIXELS || src->width * src->height < 80 * 60) return;
    uint32_t* out = (uint32_t*)dst->pixels;
    const uint32_t* in = (const uint32_t*)src->pixels;
    for (int i = 0; i < THUMB_PIXELS; i++) out[i] = in[thumb_index_80x60[i]];
}

void gfx_sample_80x60(uint32_t* dst, const uint32_t* frame) {
    const int sx = render_width / 80, sy = render_height / 60;
    for (int r = 0; r < 60; r++) {
        const uint32_t* row = frame + (int64_t)r * sy * render_width;
        for (int c = 0; c < 80; c++) dst[r * 80 + c] = row[c * sx];
    }
}

void fadermap_thumbnail(const uint8_t* src, uint8_t* dst) {
    const int sx = render_width / 32, sy = render_height / 24;
    for (int i = 0; i < 24; i++) {
        const uint8_t* row = src + (int64_t)i * sy * render_width;
        for (int j = 0; j < 32; j++) dst[i * 32 + j] = row[j * sx];
    }
}

void gfx_init_factorials() {
    double f = 1.0;
    gfx_factorials[0] = 1.0;
    for (int n = 1; n < GFX_FACTORIALS; n++) {
        f *= n;
        gfx_factorials[n] = f;
    }
}

static double factorial(int n) {
    if (n < 0 || n >= GFX_FACTORIALS) {
        log_line("under fac!");
        return 0.0;
    }
    return gfx_factorials[n];
}

double binomial(int n, int k) {
    const double fn = factorial(n), fk = factorial(k), fnk = factorial(n - k);
    return fn / (fk * fnk);
}

double bernstein(int n, int i, double t) {
    // pow(0, 0) is 1, which the curve's end points need
    return binomial(n, i) * pow(t, i) * pow(1.0 - t, n - i);
}

void bezier_curve(int n, const CurvePoint* control, int m, CurvePoint* out) {
    if (m <= 0) return;
    // one output point is the curve's start; 1 / 0 would never let t move anyway
    const double step = m > 1 ? 1.0 / (m - 1) : 0.0;
    double t = 0.0;
    for (int j = 0; j < m; j++) {
        // rounding leaves t a hair short of 1 at the last point; snap it so the curve ends on the last control
        if (1.0 - t < 0.000005) t = 1.0;
        out[j].x = 0.0;
        out[j].y = 0.0;
        for (int i = 0; i < n; i++) {
            const double b = bernstein(n - 1, i, t);
            out[j].x += b * control[i].x;
            out[j].y += b * control[i].y;
        }
        t += step;
    }
}

// The sample rows in bands: their reads are a cache line each, thousands a frame, and the serial
// walk set the time of the whole HISTO DIST pass at four threads. Counts add in any order.
void histogram_rgb(int32_t* counts, const uint32_t* frame) {
    memset(counts, 0, HISTOGRAM_BINS * sizeof(int32_t));
    const int W = render_width, H = render_height;
    const int step = W / 160, row_step = H / 120;
    // frames narrower than 160 or lower than 120 give no sampling grid
    if (step <= 0 || row_step <= 0) return;
    int samples = 0;
    while (2 + samples * step < W) samples++;
    // sample row k (frame rows 2, 2 + row_step, ...) starts at 2 W + 2 + k x stride: each row walks
    // its samples and then on to the next sample row, 4 pixels further right, so small frames would
    // walk off the end
    const int64_t stride = (int64_t)samples * step + (int64_t)(row_step - 1) * W + 4;
    const int rows = (H - 2 + row_step - 1) / row_step;
    const int64_t end = (int64_t)W * H;
    band_rows(rows, [&](int k0, int k1) {
        int32_t own[HISTOGRAM_BINS] = {};
        for (int k = k0; k < k1; k++) {
            int64_t pos = 2 * (int64_t)W + 2 + (int64_t)k * stride;
            for (int j = 0; j < samples && pos < end; j++, pos += step) {
                const uint32_t p = frame[pos];
                own[p & 0xFF]++;
                own[256 + ((p >> 8) & 0xFF)]++;
                own[512 + ((p >> 16) & 0xFF)]++;
            }
        }
        for (int i = 0; i < HISTOGRAM_BINS; i++)
            if (own[i]) std::atomic_ref<int32_t>(counts[i]).fetch_add(own[i], std::memory_order_relaxed);
    }, band_count(rows, 16));
}

void histogram_normalize(int32_t* counts, int height) {
    for (int ch = 0; ch < 3; ch++) {
        int32_t* bin = counts + ch * 256;
        int32_t peak = 0;
        for (int q = 1; q < 255; q++)
            if (bin[q] > peak) peak = bin[q];
        if (!peak) peak = (bin[0] + bin[255]) / 2;
        if (!peak) peak = 1;
        if (bin[0] > peak) bin[0] = peak;
        if (bin[255] > peak) bin[255] = peak;
        // bin q + 1 is still unscaled when bin q takes the mean of the two
        for (int q = 1; q < 255; q++) bin[q] = (int32_t)((int64_t)height * ((bin[q] + bin[q + 1]) / 2) / peak);
        bin[0] = (int32_t)((int64_t)height * bin[0] / peak);
        bin[255] = (int32_t)((int64_t)height * bin[255] / peak);
    }
}

