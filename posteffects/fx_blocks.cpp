// The block rows: square mosaics, the 8/16 mosaics with bilinear smoothing, font cells, pixel
// permutations inside small blocks and the copper bands. Every row works on the call's frame at
// the render size; the smooth mosaics and RASTER build the result in the slot's work frame and
// exchange it with the frame.
#include "posteffects/fx_blocks.h"

#include <cstdlib>
#include <cstring>

#include "base/frame.h"
#include "base/util.h"
#include "gfx/pixel_ops.h"
#include "posteffects/effect_keys.h"
#include "posteffects/fade_rules.h"
#include "posteffects/fx_bands.h"
#include "posteffects/posteffects.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

inline uint32_t* row_at(uint32_t* frame, int y) { return frame + (size_t)y * render_width; }
inline const uint32_t* row_at(const uint32_t* frame, int y) { return frame + (size_t)y * render_width; }

// The slot's work frame, null for a call without one.
uint32_t* work_frame_of(const ModuleCall* call) {
    return call->slot < FRAME_SLOTS ? work_frames[call->slot] : nullptr;
}

uint32_t* call_frame(const ModuleCall* call) { return call->frame ? *call->frame : nullptr; }

// Row dst of a block row whose top row is top: every run of n pixels below xe takes the run's
// first pixel of top. Drawn into top itself, the first pixels are left as they are, so the other
// rows of the block may read them on other threads meanwhile.
void mosaic_row(uint32_t* dst, const uint32_t* top, int n, int xe) {
    const int skip = dst == top ? 1 : 0;
    for (int x0 = 0; x0 < xe; x0 += n) {
        const uint32_t c = top[x0];
        const int x1 = x0 + n < xe ? x0 + n : xe;
        for (int x = x0 + skip; x < x1; x++) dst[x] = c;
    }
}

// Whole n x n blocks anchored at the top-left pixel, each set to that pixel; `whole` leaves the
// part blocks at the right and bottom edges alone. Bands of rows: a band draws the first of its
// rows in each block from the block's top row, which changes only where no row reads it, and
// copies that row into the block's rows below.
void mosaic_fill(uint32_t* frame, int n, int whole) {
    const int w = render_width, h = render_height;
    const int xe = whole ? w / n * n : w;
    const int ye = whole ? h / n * n : h;
    fx_band_rows(ye, [&](int y0, int y1) {
        for (int y = y0; y < y1; y++) {
            if (y == y0 || y % n == 0)
                mosaic_row(row_at(frame, y), row_at(frame, y - y % n), n, xe);
            else
                memcpy(row_at(frame, y), row_at(frame, y - 1), (size_t)xe * 4);
        }
    });
}

// What the smooth kernels do not write, over rows y0 .. y1 - 1: the columns right of the last
// whole block and the rows below it come from src, so no stale work-frame pixels show there.
void copy_margins_rows(uint32_t* dst, const uint32_t* src, int n, int y0, int y1) {
    const int w = render_width, h = render_height;
    const int xe = w / n * n, ye = h / n * n;
    for (int y = y0; y < y1; y++) {
        const int x0 = y < ye ? xe : 0;
        if (x0 < w) memcpy(row_at(dst, y) + x0, row_at(src, y) + x0, (size_t)(w - x0) * 4);
    }
}

// The smooth kernels and RASTER in bands of block rows: blocks(by0, by1) draws block rows
// by0 .. by1 - 1 into dst, reading src alone; a unit past the last block row stands for the rows
// below it. Each band copies its rows' margins.
template <class Blocks>
void block_row_bands(uint32_t* dst, const uint32_t* src, int n, Blocks&& blocks) {
    const int h = render_height, bh = h / n;
    const int units = bh + (bh * n < h ? 1 : 0);
    if (units < 1) return;
    fx_band_rows(units, [&](int b0, int b1) {
        const int e = b1 < bh ? b1 : bh;
        if (b0 < e) blocks(b0, e);
        copy_margins_rows(dst, src, n, b0 * n, b1 > bh ? h : b1 * n);
    });
}

struct Corners {
    uint32_t p[4];  // top-left, top-right, bottom-left, bottom-right: the order of the weight tables
};

// The top-left pixels of the block and of its right, lower and lower-right neighbours; past the
// last block the frame's last column and row stand in for the neighbours.
Corners neighbour_corners(const uint32_t* src, int x0, int y0, int n) {
    const int x1 = x0 + n < render_width ? x0 + n : render_width - 1;
    const int y1 = y0 + n < render_height ? y0 + n : render_height - 1;
    const uint32_t* r0 = row_at(src, y0);
    const uint32_t* r1 = row_at(src, y1);
    return Corners{{r0[x0], r0[x1], r1[x0], r1[x1]}};
}

// Per channel the integer mean of a q x q square (q x q is 16 or 64, so the shift divides).
uint32_t square_mean(const uint32_t* src, int x0, int y0, int q, int shift) {
    uint32_t b = 0, g = 0, r = 0;
    for (int y = 0; y < q; y++) {
        const uint32_t* row = row_at(src, y0 + y) + x0;
        for (int x = 0; x < q; x++) {
            b += row[x] & 255;
            g += row[x] >> 8 & 255;
            r += row[x] >> 16 & 255;
        }
    }
    return (b >> shift) | (g >> shift) << 8 | (r >> shift) << 16;
}

Corners quadrant_means(const uint32_t* src, int x0, int y0, int n) {
    const int q = n / 2, shift = q == 4 ? 4 : 6;
    return Corners{{square_mean(src, x0, y0, q, shift), square_mean(src, x0 + q, y0, q, shift),
                    square_mean(src, x0, y0 + q, q, shift), square_mean(src, x0 + q, y0 + q, q, shift)}};
}

// One n x n block of dst between four corner colours; weight index t x i in sixteenths (t = 2 for
// 8 pixels, 1 for 16). Alpha stays what dst held.
void bilinear_block(uint32_t* dst, int n, const Corners& c) {
    const int t = 16 / n;
    for (int j = 0; j < n; j++) {
        uint32_t* row = row_at(dst, j);
        for (int i = 0; i < n; i++) {
            uint32_t out = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                uint32_t v = 0;
                for (int k = 0; k < 4; k++) v += (c.p[k] >> shift & 255) * bilinear_corner_weights[k][t * j][t * i];
                out |= (v >> 8) << shift;
            }
            row[i] = (row[i] & 0xFF000000u) | out;
        }
    }
}

void smooth_scalar(uint32_t* dst, const uint32_t* src, int n, int means) {
    const auto corners = means ? quadrant_means : neighbour_corners;
    const int bw = render_width / n;
    block_row_bands(dst, src, n, [&](int by0, int by1) {
        for (int by = by0; by < by1; by++)
            for (int bx = 0; bx < bw; bx++)
                bilinear_block(row_at(dst, by * n) + bx * n, n, corners(src, bx * n, by * n, n));
    });
}

#if defined(__SSE2__)

inline __m128i load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// The weights of pixels i and i + 1 of block row j for corner k, each in four 16-bit lanes.
struct PairWeights {
    __m128i w[16][8][4];
};

void pair_weights_build(PairWeights* pw, int n) {
    const int t = 16 / n;
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i += 2)
            for (int k = 0; k < 4; k++) {
                const short a = bilinear_corner_weights[k][t * j][t * i];
                const short b = bilinear_corner_weights[k][t * j][t * (i + 1)];
                pw->w[j][i / 2][k] = _mm_setr_epi16(a, a, a, a, b, b, b, b);
            }
}

// Sixteen-bit lanes suffice: the four weights of a pixel add up to 255 at most, so the weighted
// sum of bytes stays within 255 x 255.
inline __m128i weigh_pair(const __m128i* cv, const __m128i* w) {
    __m128i acc = _mm_mullo_epi16(cv[0], w[0]);
    acc = _mm_add_epi16(acc, _mm_mullo_epi16(cv[1], w[1]));
    acc = _mm_add_epi16(acc, _mm_mullo_epi16(cv[2], w[2]));
    acc = _mm_add_epi16(acc, _mm_mullo_epi16(cv[3], w[3]));
    return _mm_srli_epi16(acc, 8);
}

// A block's four corner colours, each channel in a 16-bit lane.
struct CornerLanes {
    __m128i k[4];
};

// The smooth kernels draw a block row by row across all its blocks: block by block, the walk
// down 8 or 16 rows 5120 bytes apart at 1280 pixels takes a few lines of each, which the
// prefetchers follow badly and which fall into a few first-level cache sets.
constexpr int SMOOTH_BLOCKS_MAX = RENDER_WIDTH_MAX / 8;

void neighbour_lanes(CornerLanes* out, const uint32_t* src, int by, int n, int bw) {
    const __m128i zero = _mm_setzero_si128();
    for (int bx = 0; bx < bw; bx++) {
        const Corners c = neighbour_corners(src, bx * n, by * n, n);
        for (int k = 0; k < 4; k++) out[bx].k[k] = _mm_unpacklo_epi8(_mm_set1_epi32((int)c.p[k]), zero);
    }
}

// A quadrant's mean from its channel sums, two pixels' side by side, in the lanes of both pixels.
inline __m128i quadrant_mean(__m128i sums, __m128i count) {
    __m128i m = _mm_add_epi16(sums, _mm_srli_si128(sums, 8));
    m = _mm_srl_epi16(m, count);
    // the mean's alpha lane is cleared, as the block's alpha is not written
    m = _mm_and_si128(m, _mm_setr_epi16(-1, -1, -1, 0, 0, 0, 0, 0));
    return _mm_unpacklo_epi64(m, m);
}

// The means of the blocks' quadrants, summed along the rows: per quadrant the channel sums of its
// q x q pixels in 16-bit lanes (two pixels' channels side by side, 32 bytes of 255 at most a lane),
// the two halves added and shifted to means.
void quadrant_lanes(CornerLanes* out, const uint32_t* src, int by, int n, int bw) {
    static thread_local __m128i acc[2 * SMOOTH_BLOCKS_MAX];
    const int q = n / 2, quads = 2 * bw;
    const __m128i zero = _mm_setzero_si128(), count = _mm_cvtsi32_si128(q == 4 ? 4 : 6);
    for (int half = 0; half < 2; half++) {
        for (int c = 0; c < quads; c++) acc[c] = zero;
        for (int y = 0; y < q; y++) {
            const uint32_t* row = row_at(src, by * n + half * q + y);
            for (int c = 0; c < quads; c++)
                for (int x = c * q; x < c * q + q; x += 4) {
                    const __m128i p = load(row + x);
                    acc[c] = _mm_add_epi16(acc[c], _mm_add_epi16(_mm_unpacklo_epi8(p, zero), _mm_unpackhi_epi8(p, zero)));
                }
        }
        for (int c = 0; c < quads; c++) out[c / 2].k[half * 2 + c % 2] = quadrant_mean(acc[c], count);
    }
}

// Rows of one block row of dst between the corners of its blocks.
void bilinear_rows_sse2(uint32_t* dst, const CornerLanes* cl, int bw, int n, const PairWeights* pw) {
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    const __m128i alpha = _mm_set1_epi32((int)0xFF000000u);
    for (int j = 0; j < n; j++) {
        uint32_t* row = row_at(dst, j);
        const __m128i(*w)[4] = pw->w[j];
        for (int bx = 0; bx < bw; bx++, row += n) {
            const __m128i* cv = cl[bx].k;
            for (int i = 0; i < n; i += 4) {
                const __m128i lo = weigh_pair(cv, w[i / 2]);
                const __m128i hi = weigh_pair(cv, w[i / 2 + 1]);
                const __m128i out = _mm_packus_epi16(lo, hi);
                store(row + i, _mm_or_si128(_mm_and_si128(out, colour), _mm_and_si128(load(row + i), alpha)));
            }
        }
    }
}

// The lane forms: the corners of a block row in lanes, then its rows from them; Weights holds the
// weights of every pixel of a block for Rows, built once a call.
using CornerLanesFn = void (*)(CornerLanes* out, const uint32_t* src, int by, int n, int bw);
template <class Weights, void (*Build)(Weights*, int), void (*Rows)(uint32_t*, const CornerLanes*, int, int, const Weights*),
          CornerLanesFn Means>
void smooth_lanes(uint32_t* dst, const uint32_t* src, int n, int means) {
    const CornerLanesFn corners = means ? Means : neighbour_lanes;
    Weights weights;
    Build(&weights, n);
    const int bw = render_width / n;
    block_row_bands(dst, src, n, [&](int by0, int by1) {
        static thread_local CornerLanes lanes[SMOOTH_BLOCKS_MAX];
        for (int by = by0; by < by1; by++) {
            corners(lanes, src, by, n, bw);
            Rows(row_at(dst, by * n), lanes, bw, n, &weights);
        }
    });
}

// The AVX2 form weighs four pixels a register: for eight pixels x .. x + 7 of a block row, the
// pairs (x, x + 1 | x + 4, x + 5) and (x + 2, x + 3 | x + 6, x + 7), so that packing the two gives
// the eight in order.
struct QuadWeights {
    __m256i w[16][2][2][4];  // [j][group of eight][register][corner]
};

__attribute__((target("avx2"))) void quad_weights_build(QuadWeights* qw, int n) {
    const int t = 16 / n;
    auto wt = [&](int k, int j, int i) { return (short)bilinear_corner_weights[k][t * j][t * i]; };
    for (int j = 0; j < n; j++)
        for (int g = 0; g < n / 8; g++)
            for (int r = 0; r < 2; r++)
                for (int k = 0; k < 4; k++) {
                    const int x = 8 * g + 2 * r;
                    const short a = wt(k, j, x), b = wt(k, j, x + 1), c = wt(k, j, x + 4), d = wt(k, j, x + 5);
                    qw->w[j][g][r][k] = _mm256_setr_epi16(a, a, a, a, b, b, b, b, c, c, c, c, d, d, d, d);
                }
}

__attribute__((target("avx2"), always_inline)) inline __m256i weigh_quad(const __m256i* cv, const __m256i* w) {
    __m256i acc = _mm256_mullo_epi16(cv[0], w[0]);
    acc = _mm256_add_epi16(acc, _mm256_mullo_epi16(cv[1], w[1]));
    acc = _mm256_add_epi16(acc, _mm256_mullo_epi16(cv[2], w[2]));
    acc = _mm256_add_epi16(acc, _mm256_mullo_epi16(cv[3], w[3]));
    return _mm256_srli_epi16(acc, 8);
}

__attribute__((target("avx2"))) void bilinear_rows_avx2(uint32_t* dst, const CornerLanes* cl, int bw, int n,
                                                        const QuadWeights* qw) {
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i alpha = _mm256_set1_epi32((int)0xFF000000u);
    const int groups = n / 8;
    for (int j = 0; j < n; j++) {
        uint32_t* row = row_at(dst, j);
        for (int bx = 0; bx < bw; bx++, row += n) {
            __m256i cv[4];
            for (int k = 0; k < 4; k++) cv[k] = _mm256_broadcastsi128_si256(cl[bx].k[k]);
            for (int g = 0; g < groups; g++) {
                const __m256i(*w)[4] = qw->w[j][g];
                const __m256i out = _mm256_packus_epi16(weigh_quad(cv, w[0]), weigh_quad(cv, w[1]));
                __m256i* p = reinterpret_cast<__m256i*>(row + 8 * g);
                _mm256_storeu_si256(p, _mm256_or_si256(_mm256_and_si256(out, colour),
                                                       _mm256_and_si256(_mm256_loadu_si256(p), alpha)));
            }
        }
    }
}

// The quadrant sums eight pixels a load: accumulator a takes pixels 8a .. 8a + 7 of every row, four
// in each half (both quadrants of a block at n = 8, one quadrant at 16); 16 bytes at most a lane.
__attribute__((target("avx2"))) void quadrant_lanes_avx2(CornerLanes* out, const uint32_t* src, int by, int n,
                                                         int bw) {
    static thread_local __m256i acc[SMOOTH_BLOCKS_MAX];
    const int q = n / 2, accs = bw * n / 8;
    const __m256i zero = _mm256_setzero_si256();
    const __m128i count = _mm_cvtsi32_si128(q == 4 ? 4 : 6);
    for (int half = 0; half < 2; half++) {
        for (int a = 0; a < accs; a++) acc[a] = zero;
        for (int y = 0; y < q; y++) {
            const uint32_t* row = row_at(src, by * n + half * q + y);
            for (int a = 0; a < accs; a++) {
                const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 8 * a));
                acc[a] = _mm256_add_epi16(acc[a], _mm256_add_epi16(_mm256_unpacklo_epi8(p, zero), _mm256_unpackhi_epi8(p, zero)));
            }
        }
        for (int a = 0; a < accs; a++) {
            const __m128i lo = _mm256_castsi256_si128(acc[a]), hi = _mm256_extracti128_si256(acc[a], 1);
            if (q == 4) {
                out[a].k[half * 2] = quadrant_mean(lo, count);
                out[a].k[half * 2 + 1] = quadrant_mean(hi, count);
            } else {
                out[a / 2].k[half * 2 + a % 2] = quadrant_mean(_mm_add_epi16(lo, hi), count);
            }
        }
    }
}

#endif

// RASTER's fixed permutations: output position k (row-major) takes input position i + n j.
struct RasterType {
    int n;
    uint8_t perm[16];
};
const RasterType raster_types[6] = {
    {2, {3, 1, 2, 0}},
    {2, {2, 3, 0, 1}},
    {2, {1, 0, 3, 2}},
    {4, {5, 4, 7, 6, 1, 0, 3, 2, 13, 12, 15, 14, 9, 8, 11, 10}},
    {4, {10, 11, 8, 9, 14, 15, 12, 13, 2, 3, 0, 1, 6, 7, 4, 5}},
    {4, {2, 14, 0, 11, 12, 10, 9, 8, 7, 6, 5, 3, 4, 15, 1, 13}},
};

// A random permutation of 0..count-1 (count 16 or 64): a value already drawn is drawn again.
void random_permutation(uint8_t* perm, int count) {
    uint8_t used[64] = {};
    for (int k = 0; k < count; k++) {
        int r;
        do r = util_rand() & (count - 1);
        while (used[r]);
        used[r] = 1;
        perm[k] = (uint8_t)r;
    }
}

// FONT: cells of cw x ch, the channel sums shifted right by `shift` to means.
void font_cells(uint32_t* frame, const PosteffectFont* f, int cw, int ch, int shift, int rgb) {
    if (!f || !f->glyphs || f->glyph_count < 1) return;
    const int row_bytes = cw / 8, glyph_bytes = row_bytes * ch;
    const int cols = render_width / cw, rows = render_height / ch;
    auto glyph = [&](int index) {
        // the table holds glyphs of the font only; a stray index draws the first
        if (index >= f->glyph_count) index = 0;
        return f->glyphs + (size_t)index * glyph_bytes;
    };
    auto bits_of = [&](const uint8_t* g, int y) {
        const uint8_t* p = g + y * row_bytes;
        return row_bytes == 2 ? (uint32_t)p[0] << 8 | p[1] : (uint32_t)p[0];
    };
    // every cell reads and writes its own pixels only: bands of cell rows
    fx_band_rows(rows, [&](int cy0, int cy1) {
        for (int cy = cy0; cy < cy1; cy++)
            for (int cx = 0; cx < cols; cx++) {
                uint32_t* cell = row_at(frame, cy * ch) + cx * cw;
                uint32_t sb = 0, sg = 0, sr = 0;
                for (int y = 0; y < ch; y++) {
                    const uint32_t* row = cell + (size_t)y * render_width;
                    for (int x = 0; x < cw; x++) {
                        sb += row[x] & 255;
                        sg += row[x] >> 8 & 255;
                        sr += row[x] >> 16 & 255;
                    }
                }
                const uint32_t mb = sb >> shift, mg = sg >> shift, mr = sr >> shift;
                const uint32_t top = 1u << (cw - 1);  // the leftmost pixel's bit
                if (!rgb) {
                    const uint8_t* g = glyph(f->luma_map[(mb + mg + mr) / 3]);
                    const uint32_t colour = mb | mg << 8 | mr << 16;
                    for (int y = 0; y < ch; y++) {
                        uint32_t* row = cell + (size_t)y * render_width;
                        const uint32_t bits = bits_of(g, y);
                        for (int x = 0; x < cw; x++) row[x] = bits & (top >> x) ? colour : 0;
                    }
                } else {
                    const uint8_t* gb = glyph(f->luma_map[mb]);
                    const uint8_t* gg = glyph(f->luma_map[mg]);
                    const uint8_t* gr = glyph(f->luma_map[mr]);
                    for (int y = 0; y < ch; y++) {
                        uint32_t* row = cell + (size_t)y * render_width;
                        const uint32_t bb = bits_of(gb, y), bg = bits_of(gg, y), br = bits_of(gr, y);
                        for (int x = 0; x < cw; x++) {
                            const uint32_t m = top >> x;
                            row[x] = (row[x] & 0xFF000000u) | (bb & m ? mb : 0) | (bg & m ? mg << 8 : 0) |
                                     (br & m ? mr << 16 : 0);
                        }
                    }
                }
            }
    });
}

}  // namespace

// ---- kernels ----

void fx_mosaic_blocks(uint32_t* frame, int size) {
    if (frame && size > 1) mosaic_fill(frame, size, 0);
}

void fx_mosaic_8_16_fill8(uint32_t* frame) { mosaic_fill(frame, 8, 1); }
void fx_mosaic_8_16_fill16(uint32_t* frame) { mosaic_fill(frame, 16, 1); }

// The AVX2 form beside the SSE2 one: at 1280 x 720 it takes a tenth (8-pixel blocks) to two fifths
// (16-pixel blocks) less time.
const Form<FxSmoothFn> fx_smooth_forms[FX_SMOOTH_FORMS] = {
#if defined(__SSE2__)
    {SIMD_AVX2, 0, smooth_lanes<QuadWeights, quad_weights_build, bilinear_rows_avx2, quadrant_lanes_avx2>, "avx2"},
    {SIMD_SSE2, 0, smooth_lanes<PairWeights, pair_weights_build, bilinear_rows_sse2, quadrant_lanes>, "sse2"},
#endif
    {SIMD_SCALAR, 0, smooth_scalar, "scalar"},
};
FORM_FAMILY(FxSmoothFn, fx_smooth_form, fx_smooth_forms);

namespace fx_blocks_scalar {
void fx_mosaic_8_16_smooth1(uint32_t* dst, const uint32_t* src) { smooth_scalar(dst, src, 8, 0); }
void fx_mosaic_8_16_smooth2(uint32_t* dst, const uint32_t* src) { smooth_scalar(dst, src, 8, 1); }
void fx_mosaic_8_16_smooth4(uint32_t* dst, const uint32_t* src) { smooth_scalar(dst, src, 16, 0); }
void fx_mosaic_8_16_smooth5(uint32_t* dst, const uint32_t* src) { smooth_scalar(dst, src, 16, 1); }
}  // namespace fx_blocks_scalar

void fx_mosaic_8_16_smooth1(uint32_t* dst, const uint32_t* src) { fx_smooth_form(dst, src, 8, 0); }
void fx_mosaic_8_16_smooth2(uint32_t* dst, const uint32_t* src) { fx_smooth_form(dst, src, 8, 1); }
void fx_mosaic_8_16_smooth4(uint32_t* dst, const uint32_t* src) { fx_smooth_form(dst, src, 16, 0); }
void fx_mosaic_8_16_smooth5(uint32_t* dst, const uint32_t* src) { fx_smooth_form(dst, src, 16, 1); }

void fx_font_cells16_b(uint32_t* frame, const PosteffectFont* font) { font_cells(frame, font, 16, 16, 8, 0); }
void fx_font_cells16_a(uint32_t* frame, const PosteffectFont* font) { font_cells(frame, font, 16, 16, 8, 1); }
void fx_font_cells8_b(uint32_t* frame, const PosteffectFont* font) { font_cells(frame, font, 8, 8, 6, 0); }
void fx_font_cells8_a(uint32_t* frame, const PosteffectFont* font) { font_cells(frame, font, 8, 8, 6, 1); }
void fx_font_cells8x16_b(uint32_t* frame, const PosteffectFont* font) { font_cells(frame, font, 8, 16, 7, 0); }
void fx_font_cells8x16_a(uint32_t* frame, const PosteffectFont* font) { font_cells(frame, font, 8, 16, 7, 1); }

namespace {

// RASTER's blocks whose top rows are y_begin, y_begin + n, ... below y_end; N: n known when
// compiled (0: not), so that a block row is one unrolled run of loads and stores.
template <int N>
void raster_blocks(uint32_t* dst, const uint32_t* src, int n, const ptrdiff_t* from, int y_begin, int y_end) {
    if (N) n = N;
    const int xe = render_width / n * n;
    for (int y0 = y_begin; y0 < y_end; y0 += n)
        for (int j = 0; j < n; j++) {
            uint32_t* __restrict out = row_at(dst, y0 + j);
            const uint32_t* __restrict base = row_at(src, y0);
            ptrdiff_t f[N ? N : 8];
            for (int i = 0; i < n; i++) f[i] = from[j * n + i];
            for (int x0 = 0; x0 < xe; x0 += n)
                for (int i = 0; i < n; i++) out[x0 + i] = base[x0 + f[i]];
        }
}

void raster_rows_scalar(uint32_t* dst, const uint32_t* src, int n, const uint8_t* perm, int y_begin, int y_end) {
    // the source offset of every output position, relative to the block's top-left pixel
    ptrdiff_t from[64];
    for (int k = 0; k < n * n; k++) from[k] = (ptrdiff_t)(perm[k] / n) * render_width + perm[k] % n;
    void (*blocks)(uint32_t*, const uint32_t*, int, const ptrdiff_t*, int, int) =
        n == 2 ? raster_blocks<2> : n == 4 ? raster_blocks<4> : n == 8 ? raster_blocks<8> : raster_blocks<0>;
    blocks(dst, src, n, from, y_begin, y_end);
}

#if defined(__SSE2__)
// A row of a block row takes each pixel from one of the block's rows: eight pixels a step, one
// load for each source row the output row reads, permuted inside each block and blended in where
// that row is the source. The blocks of the row's last part of eight, one at a time.
__attribute__((target("avx2"))) void raster_rows_avx2(uint32_t* dst, const uint32_t* src, int n, const uint8_t* perm,
                                                      int y_begin, int y_end) {
    if (n != 2 && n != 4 && n != 8) return raster_rows_scalar(dst, src, n, perm, y_begin, y_end);
    const int xe = render_width / n * n, xv = xe & ~7;
    alignas(32) int32_t column[8][8], lanes_of[8][8][8];
    int rows_of[8][8], row_count[8];
    for (int j = 0; j < n; j++) {
        row_count[j] = 0;
        for (int l = 0; l < 8; l++) column[j][l] = l - l % n + perm[j * n + l % n] % n;
        for (int r = 0; r < n; r++) {
            bool reads = false;
            for (int l = 0; l < 8; l++) {
                const bool from_r = perm[j * n + l % n] / n == r;
                lanes_of[j][r][l] = from_r ? -1 : 0;
                reads |= from_r;
            }
            if (reads) rows_of[j][row_count[j]++] = r;
        }
    }
    for (int y0 = y_begin; y0 < y_end; y0 += n)
        for (int j = 0; j < n; j++) {
            uint32_t* out = row_at(dst, y0 + j);
            const __m256i col = _mm256_load_si256(reinterpret_cast<const __m256i*>(column[j]));
            const uint32_t* first = row_at(src, y0 + rows_of[j][0]);
            for (int x = 0; x < xv; x += 8) {
                __m256i v = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + x)), col);
                for (int q = 1; q < row_count[j]; q++) {
                    const int r = rows_of[j][q];
                    const __m256i w8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row_at(src, y0 + r) + x));
                    v = _mm256_blendv_epi8(v, _mm256_permutevar8x32_epi32(w8, col),
                                           _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes_of[j][r])));
                }
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), v);
            }
            for (int x0 = xv; x0 < xe; x0 += n)
                for (int i = 0; i < n; i++) {
                    const int k = perm[j * n + i];
                    out[x0 + i] = row_at(src, y0 + k / n)[x0 + k % n];
                }
        }
}
#endif

}  // namespace

// The wide form gains where an output row reads few of the block's rows, as the show's types do.
const Form<FxRasterFn> fx_raster_forms[FX_RASTER_FORMS] = {
#if defined(__SSE2__)
    {SIMD_AVX2, 0, raster_rows_avx2, "avx2"},
#endif
    {SIMD_SCALAR, 0, raster_rows_scalar, "scalar"},
};
FORM_FAMILY(FxRasterFn, fx_raster_form, fx_raster_forms);

void fx_raster_permute(uint32_t* dst, const uint32_t* src, int n, const uint8_t* perm) {
    const FxRasterFn rows = fx_raster_form;
    // a block reads only its own rows
    block_row_bands(dst, src, n, [&](int by0, int by1) { rows(dst, src, n, perm, by0 * n, by1 * n); });
}

// ---- the rows ----

void fx_mosaic_apply(ModuleCall* call) {
    PosteffectState* s = static_cast<PosteffectState*>(call->params);
    uint32_t* frame = call_frame(call);
    if (!s || !frame) return;
    const int size = posteffect_level(call, &s->mosaic_size, s->mosaic_size_gen, 0, 255);
    fx_mosaic_blocks(frame, size);
}

void fx_mosaic_8_16_apply(ModuleCall* call) {
    PosteffectState* s = static_cast<PosteffectState*>(call->params);
    uint32_t* frame = call_frame(call);
    if (!s || !frame) return;
    using Smooth = void (*)(uint32_t* dst, const uint32_t* src);
    static const Smooth smooth[6] = {nullptr, fx_mosaic_8_16_smooth1, fx_mosaic_8_16_smooth2,
                                     nullptr, fx_mosaic_8_16_smooth4, fx_mosaic_8_16_smooth5};
    const int type = s->mosaic_8_16_type;
    if (type == 0) {
        fx_mosaic_8_16_fill8(frame);
    } else if (type == 3) {
        fx_mosaic_8_16_fill16(frame);
    } else if (type < 6) {
        uint32_t* work = work_frame_of(call);
        if (!work) return;
        smooth[type](work, frame);
        swap_ptr(call->frame, &work_frames[call->slot]);
    }
}

void fx_font_apply(ModuleCall* call) {
    PosteffectState* s = static_cast<PosteffectState*>(call->params);
    uint32_t* frame = call_frame(call);
    // the face may stand outside the fonts that loaded (none, or a combo from another set)
    if (!s || !frame || s->font_face >= posteffect_font_count) return;
    const PosteffectFont* f = &posteffect_fonts[s->font_face];
    using Cells = void (*)(uint32_t* frame, const PosteffectFont* font);
    Cells cells;
    if (f->cell_width == 16 && f->cell_height == 16)
        cells = s->font_mix ? fx_font_cells16_a : fx_font_cells16_b;
    else if (f->cell_width == 8 && f->cell_height == 8)
        cells = s->font_mix ? fx_font_cells8_a : fx_font_cells8_b;
    else
        cells = s->font_mix ? fx_font_cells8x16_a : fx_font_cells8x16_b;
    cells(frame, f);
}

void fx_raster_apply(ModuleCall* call) {
    PosteffectState* s = static_cast<PosteffectState*>(call->params);
    uint32_t* frame = call_frame(call);
    uint32_t* work = work_frame_of(call);
    if (!s || !frame || !work) return;
    const int type = s->raster_type;
    uint8_t perm[64];
    int n;
    if (type < 6) {
        n = raster_types[type].n;
        memcpy(perm, raster_types[type].perm, sizeof raster_types[type].perm);
    } else if (type == 6 || type == 7) {
        // drawn anew every frame, one permutation for all blocks
        n = type == 6 ? 4 : 8;
        random_permutation(perm, n * n);
    } else {
        return;
    }
    fx_raster_permute(work, frame, n, perm);
    swap_ptr(call->frame, &work_frames[call->slot]);
}

void fx_copper_apply(ModuleCall* call) {
    PosteffectState* s = static_cast<PosteffectState*>(call->params);
    uint32_t* frame = call_frame(call);
    if (!s || !frame) return;
    const int level = posteffect_level(call, &s->copper_level, s->copper_level_gen, 0, 255);
    if (level == 0) return;
    const int w = render_width, h = render_height;
    const int m1 = s->copper_shade ? 1 : 0, m2 = s->copper_shade ? 2 : 0;
    // Bands (a band of width 0 draws nothing: the ramps divide by their count). Every band reads only
    // pixels no band writes: the column or row just inside each band of colour.
    int left = 0, right = 0, top = 0, bottom = 0;
    switch (s->copper_type) {
    case 0: left = level * (w - 1) / 255; break;
    case 1: right = level * (w - 1) / 255; break;
    case 2: top = level * (h - 1) / 255; break;
    case 3: bottom = level * (h - 1) / 255; break;
    case 5: left = right = level * (w / 2 - 1) / 255; break;
    case 6: top = bottom = level * (h / 2 - 1) / 255; break;
    default: return;  // 4 (all) is written by the parameter lines and draws nothing
    }
    if (left < 1 && right < 1 && top < 1 && bottom < 1) return;
    fx_band_rows(h, [&](int y0, int y1) {
        for (int y = y0; y < y1; y++) {
            uint32_t* row = row_at(frame, y);
            if (left >= 1) mmx_gradient_fill(row, row[left], left, m1);
            if (right >= 1) mmx_gradient_fill(row + w - right, row[w - right - 1], right, m2);
        }
        if (top >= 1) mmx_gradient_rows_part(frame, row_at(frame, top), top, m1, y0, y1);
        if (bottom >= 1)
            mmx_gradient_rows_part(row_at(frame, h - bottom), row_at(frame, h - bottom - 1), bottom, m2,
                                   y0 - (h - bottom), y1 - (h - bottom));
    });
}

// ---- the rows' descriptors ----

namespace {

using S = PosteffectState;

int fx_raster_active(PosteffectState* s) { return s->raster ? 1 : 0; }
const PosteffectKey raster_keys[] = {
    KEY_SWITCH_LEVEL("raster", raster, raster_type, 0, 7),
    KEY_LEVEL("raster_type", raster_type, 0, 7),
    KEY_END,
};

int fx_mosaic_active(PosteffectState* s) {
    return posteffect_predicate_rule(s->mosaic, s->mosaic_size_gen, s->mosaic_size, 0);
}
const PosteffectKey mosaic_keys[] = {
    KEY_SWITCH_LEVEL("mosaic", mosaic, mosaic_size, 0, 255, .write = WRITE_BIT),
    KEY_LEVEL("mosaic_size", mosaic_size, 0, 255),
    KEY_GEN("mosaic_size_gen", mosaic_size_gen),
    KEY_END,
};

int fx_mosaic_8_16_active(PosteffectState* s) { return s->mosaic_8_16 ? 1 : 0; }

int fx_font_active(PosteffectState* s) { return s->font ? 1 : 0; }
const PosteffectKey font_keys[] = {
    KEY_BARE_LEVEL("font", font, font_face, 0, LIMIT_FONTS_1, .words = mix_words, .type = PK_FIELD(font_mix)),
    KEY_LEVEL("font_face", font_face, 0, LIMIT_FONTS_1),
    KEY_WORD("font_mix", font_mix, mix_words, .write = WRITE_WORD_BIT),
    KEY_END,
};

int fx_copper_active(PosteffectState* s) {
    return posteffect_predicate_rule(s->copper, s->copper_level_gen, s->copper_level, 0);
}
const PosteffectKey copper_keys[] = {
    KEY_SWITCH_LEVEL("copper", copper, copper_level, 0, 255, .words = copper_words, .type = PK_FIELD(copper_type)),
    KEY_WORD("copper_type", copper_type, copper_words),
    KEY_LEVEL("copper_level", copper_level, 0, 255),
    KEY_GEN("copper_level_gen", copper_level_gen),
    KEY_SWITCH_KEEP("copper_shade", copper_shade, .write = WRITE_ON_OFF),
    KEY_END,
};

void fx_mosaic_fade(const PosteffectFade& f) {
    fade_neutral(f, &S::mosaic_size, &S::mosaic, 0);
}

void fx_copper_fade(const PosteffectFade& f) {
    fade_level_and_type(f, &S::copper_level, &S::copper, &S::copper_type, 0);
    fade_half(f, &S::copper_shade);
}

void fx_mosaic_8_16_fade(const PosteffectFade& f) {
    fade_half(f, &S::mosaic_8_16_type);
    fade_half(f, &S::mosaic_8_16);
}

void fx_font_fade(const PosteffectFade& f) {
    fade_half(f, &S::font_face);
    fade_half(f, &S::font);
    fade_half(f, &S::font_mix);
}

void fx_raster_fade(const PosteffectFade& f) {
    fade_half(f, &S::raster_type);
    fade_half(f, &S::raster);
}

void font_next(PosteffectState* s) {
    if (posteffect_font_count > 0) s->font_face = (uint8_t)((s->font_face + 1) % posteffect_font_count);
}
const PosteffectInputKey font_input[] = {
    IN_CALL(CHORD_RCTRL, '9', font_next),
    IN_TOGGLE(CHORD_RCTRL, 'F', font),
    IN_END,
};

const PosteffectInputKey mosaic_input[] = {
    IN_TOGGLE(CHORD_RCTRL, 'P', mosaic),
    IN_END,
};

const PosteffectInputKey copper_input[] = {
    IN_TOGGLE(CHORD_ALT_RCTRL, 'B', copper_shade),
    IN_TOGGLE(CHORD_ALT_RCTRL, 'C', copper),
    IN_NEXT(CHORD_ALT_RCTRL, 'V', copper_type, 7),
    IN_END,
};

}  // namespace

const PosteffectEntry fx_raster_entry = {"RASTER", "raster", fx_raster_apply, fx_raster_active, raster_keys, 39, fx_raster_fade};
const PosteffectEntry fx_mosaic_entry = {"MOSAIC", "mosaic", fx_mosaic_apply, fx_mosaic_active, mosaic_keys, 8, fx_mosaic_fade, mosaic_input};
const PosteffectEntry fx_mosaic_8_16_entry = {"MOSAIC 8/16", "mosaic_8/16", fx_mosaic_8_16_apply, fx_mosaic_8_16_active, nullptr, 0, fx_mosaic_8_16_fade};
const PosteffectEntry fx_font_entry = {"FONT", "font", fx_font_apply, fx_font_active, font_keys, 17, fx_font_fade, font_input};
const PosteffectEntry fx_copper_entry = {"COPPER", "copper", fx_copper_apply, fx_copper_active, copper_keys, 42, fx_copper_fade, copper_input};
