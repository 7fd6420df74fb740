// The relief and edge rows: EMBOSS through its relief table, VERTICAL 3D's extrusion and
// COUNTOUR's threshold lines. Each row builds its result in work_frames[slot] and exchanges or
// blends it in; nothing is allocated per frame.
#include "posteffects/fx_relief.h"

#include <array>
#include <cstring>
#include <utility>

#include "base/band_pool.h"
#include "base/frame.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/pixel_avx2.h"
#include "gfx/pixel_ops.h"
#include "gfx/scale.h"
#include "posteffects/effect_keys.h"
#include "posteffects/fade_rules.h"
#include "posteffects/fx_forms.h"
#include "posteffects/fx_geometry.h"
#include "posteffects/posteffects.h"

#if defined(__SSE2__)
#include <immintrin.h>

#include "posteffects/fx_bytes512.h"
#endif
#include "posteffects/fx_rows.h"

using namespace fx_rows;

// ---- EMBOSS ----

namespace {

// Piecewise straight through the curve's fixed points.
struct Knot {
    int x, y;
};
template <size_t N>
constexpr std::array<uint8_t, 256> curve_through(const Knot (&k)[N], int before, int flat_below) {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; i++) {
        if (i < flat_below) {
            t[i] = (uint8_t)before;
            continue;
        }
        int v = k[N - 1].y;
        for (size_t j = 0; j + 1 < N; j++)
            if (i >= k[j].x && i < k[j + 1].x) {
                v = k[j].y + (k[j + 1].y - k[j].y) * (i - k[j].x) / (k[j + 1].x - k[j].x);
                break;
            }
        if (i < k[0].x) v = k[0].y;
        t[i] = (uint8_t)v;
    }
    return t;
}

constexpr Knot bright_knots[] = {{8, 0}, {20, 30}, {64, 85}, {128, 195}, {192, 247}, {249, 255}};
constexpr Knot dark_knots[] = {{8, 0}, {60, 0}, {128, 37}, {192, 136}, {255, 246}};
constexpr auto bright_curve = curve_through(bright_knots, 0, 0);
constexpr auto dark_curve = curve_through(dark_knots, 255, 8);

}  // namespace

void fx_emboss_build_relief(uint8_t* relief, const uint8_t* light, int level, int x, int y) {
    if (!relief) return;
    const int c = clamp_int(level, 0, 127);
    x = clamp_int(x, -32, 32);
    y = clamp_int(y, -32, 32);
    uint8_t t[256];
    for (int i = 0; i < 256; i++) {
        // trunc, as the integer division does
        int v = c >= 64 ? i + (c - 64) * (bright_curve[i] - i) / 63 : i + (63 - c) * (dark_curve[i] - i) / 63;
        t[i] = (uint8_t)clamp_int(v, 0, 255);
    }
    for (int r = 0; r < 256; r++) {
        uint8_t* row = relief + (size_t)(128 + y + r) * 512 + 128 + x;
        for (int k = 0; k < 256; k++) row[k] = t[light ? light[r * 256 + k] : 128];
    }
}

namespace {
constexpr int EMBOSS_NEAR = 5;  // its 11 x 11 entries fit one two-register byte permute
static_assert((2 * EMBOSS_NEAR + 1) * (2 * EMBOSS_NEAR + 1) <= 128);
}  // namespace

#if defined(PIXEL_OPS_HAVE_AVX512)
namespace {

// Sixteen pixels a step of the inner row from x, the three table reads of each pixel gathered (a
// 32-bit read at each entry, its low byte kept: the last entry is 261630, so the read stays inside
// the 512 x 512 table); returns where it stopped. A step whose every channel differs by at most
// EMBOSS_NEAR across and down (smooth pictures, most of a show's frames) reads the entries around
// the centre from registers instead: a gather costs about as much as its sixteen plain reads.
PIXEL_AVX512 int emboss_row_avx512(uint32_t* out, const uint8_t* m, const uint8_t* u, const uint8_t* d,
                                   const uint8_t* base, const uint8_t* near, int x, int end) {
    alignas(64) static constexpr uint8_t down_rows[64] = {0, 11, 22, 33, 44, 55, 66, 77, 88, 99, 110};
    const __m512i low = _mm512_set1_epi32(0xFF);
    const __m512i n0 = load16(near), n1 = load16(near + 64), rows = load16(down_rows);
    const __m512i reach = _mm512_set1_epi8(EMBOSS_NEAR);
    constexpr __mmask64 colour = 0x7777777777777777ull;
    for (; x + 16 <= end; x += 16) {
        const int i = 4 * x;
        const __m512i l = load16(m + i - 4), r = load16(m + i + 4), a = load16(u + i), b = load16(d + i);
        const __m512i across = _mm512_max_epu8(_mm512_subs_epu8(l, r), _mm512_subs_epu8(r, l));
        const __m512i down = _mm512_max_epu8(_mm512_subs_epu8(a, b), _mm512_subs_epu8(b, a));
        if (_mm512_mask_cmpgt_epu8_mask(colour, _mm512_max_epu8(across, down), reach) == 0) {
            const __m512i ex = _mm512_add_epi8(_mm512_sub_epi8(l, r), reach);
            const __m512i ey = _mm512_add_epi8(_mm512_sub_epi8(a, b), reach);
            const __m512i k = _mm512_add_epi8(ex, _mm512_maskz_permutexvar_epi8(~0ull, ey, rows));
            store16(out + x, _mm512_maskz_permutex2var_epi8(colour, n0, k, n1));
            continue;
        }
        __m512i px = _mm512_setzero_si512();
        for (int c = 0; c < 3; c++) {
            const __m512i lc = _mm512_and_si512(shr32x16(l, 8 * c), low), rc = _mm512_and_si512(shr32x16(r, 8 * c), low);
            const __m512i ac = _mm512_and_si512(shr32x16(a, 8 * c), low), bc = _mm512_and_si512(shr32x16(b, 8 * c), low);
            const __m512i idx = _mm512_add_epi32(_mm512_sub_epi32(lc, rc), shl32x16(_mm512_sub_epi32(ac, bc), 9));
            const __m512i v = _mm512_mask_i32gather_epi32(px, all16, idx, base, 1);
            px = _mm512_or_si512(px, shl32x16(_mm512_and_si512(v, low), 8 * c));
        }
        store16(out + x, px);
    }
    return x;
}

// A relief that is a small grid of values: its rows fall into runs of equal rows and its columns
// into runs of equal columns, the shade at (X, Y) the value of X's column run in Y's row run. A
// relief built without a light picture is one square of one value on zero (a few squares once the
// light has moved), so it reads from registers in place of 256 KB.
struct ReliefGrid {
    alignas(64) uint8_t col[512];  // X's column run
    alignas(64) uint8_t row[512];  // Y's row run times the column runs
    alignas(64) uint8_t value[128];
    int cols, rows;
    int col_start[128], row_start[128];  // the first X of each column run, the first Y of each row run
};

// Runs of equal neighbours over indices 0..510 (the ones the kernel reads); false when more than
// 128 cells.
bool relief_grid(const uint8_t* relief, ReliefGrid& g) {
    constexpr int n = 511;
    int rep[128], rows = 0;
    for (int y = 0; y < n; y++) {
        if (y == 0 || memcmp(relief + (size_t)y * 512, relief + (size_t)(y - 1) * 512, n) != 0) {
            if (rows == 128) return false;
            rep[rows++] = y;
        }
        g.row[y] = (uint8_t)(rows - 1);
    }
    const int max_cols = 128 / rows;
    int cols = 1;
    int* col_rep = g.col_start;
    col_rep[0] = 0;
    g.col[0] = 0;
    for (int x = 1; x < n; x++) {
        bool same = true;
        for (int r = 0; r < rows && same; r++) same = relief[(size_t)rep[r] * 512 + x] == relief[(size_t)rep[r] * 512 + x - 1];
        if (!same) {
            if (cols == max_cols) return false;
            col_rep[cols++] = x;
        }
        g.col[x] = (uint8_t)(cols - 1);
    }
    g.col[511] = g.col[510];
    g.row[511] = g.row[510];
    for (int y = 0; y < 512; y++) g.row[y] = (uint8_t)(g.row[y] * cols);
    memset(g.value, 0, sizeof g.value);
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) g.value[r * cols + c] = relief[(size_t)rep[r] * 512 + col_rep[c]];
    g.cols = cols;
    g.rows = rows;
    memcpy(g.row_start, rep, sizeof(int) * rows);
    return true;
}

// With few runs the run of an index is the count of run starts at or below it: 255 + p - q >= s
// is (p -sat q) >= s - 255 above 255, (q -sat p) <= 255 - s otherwise, one compare a start.
constexpr int GRID_FEW_STARTS = 8;
struct GridStarts {
    __m512i at[GRID_FEW_STARTS];
    bool above[GRID_FEW_STARTS];
    int n;
};

PIXEL_AVX512 inline GridStarts grid_starts(const int* start, int runs) {
    GridStarts s{};
    s.n = runs - 1;
    for (int k = 0; k < s.n; k++) {
        const int t = start[k + 1] - 255;
        s.above[k] = t > 0;
        s.at[k] = _mm512_set1_epi8((char)(t > 0 ? t : -t));
    }
    return s;
}

PIXEL_AVX512 inline __m512i grid_count(__m512i cell, const GridStarts& s, __m512i step, __m512i p, __m512i q) {
    const __m512i up = _mm512_subs_epu8(p, q), down = _mm512_subs_epu8(q, p);
    for (int k = 0; k < s.n; k++) {
        const __mmask64 in = s.above[k] ? _mm512_cmpge_epu8_mask(up, s.at[k]) : _mm512_cmple_epu8_mask(down, s.at[k]);
        cell = _mm512_mask_add_epi8(cell, in, cell, step);
    }
    return cell;
}

// Rows y0..y1-1 of a relief read from its grid: cell(left, right, above, below) gives sixteen
// pixels' grid cells, whose values are stored, sixteen pixels a step, the last step of a row moved
// back onto pixels already done; every channel byte at once (alpha cleared after).
template <class Cell>
PIXEL_AVX512 inline void emboss_walk_avx512(uint32_t* dst, const uint32_t* src, const ReliefGrid& g, int y0, int y1,
                                            Cell cell) {
    const int w = render_width;
    const __m512i v0 = load16(g.value), v1 = load16(g.value + 64);
    const __mmask64 colour = 0x7777777777777777ull;
    for (int y = y0; y < y1; y++) {
        const uint32_t* m = src + (size_t)y * w;
        uint32_t* out = dst + (size_t)y * w;
        out[0] = out[w - 1] = 0;
        for (int x = 1; x < w - 1;) {
            const __m512i c = cell(load16(m + x - 1), load16(m + x + 1), load16(m + x - w), load16(m + x + w));
            _mm512_storeu_si512(out + x, _mm512_maskz_permutex2var_epi8(colour, v0, c, v1));
            if (x + 16 == w - 1) break;
            x = x + 32 <= w - 1 ? x + 16 : w - 17;
        }
    }
}

PIXEL_AVX512 void emboss_few_avx512(uint32_t* dst, const uint32_t* src, const ReliefGrid& g, int y0, int y1) {
    const GridStarts cs = grid_starts(g.col_start, g.cols), rs = grid_starts(g.row_start, g.rows);
    const __m512i one = _mm512_set1_epi8(1), across = _mm512_set1_epi8((char)g.cols);
    emboss_walk_avx512(dst, src, g, y0, y1, [&](__m512i l, __m512i r, __m512i a, __m512i b) PIXEL_AVX512 {
        return grid_count(grid_count(_mm512_setzero_si512(), cs, one, l, r), rs, across, a, b);
    });
}

// g[255 + p - q] for 64 bytes: the low byte of the index is p + ~q and its ninth bit p > q.
PIXEL_AVX512 inline __m512i grid_run(const Table64x4& below, const Table64x4& above, __m512i p, __m512i q) {
    const __m512i low = _mm512_add_epi8(p, _mm512_xor_si512(q, _mm512_set1_epi8(-1)));
    return _mm512_mask_blend_epi8(_mm512_cmpgt_epu8_mask(p, q), table_bytes(below, low), table_bytes(above, low));
}

// At most one run start above 255 and one at or below it on each axis (one square on zero): the
// four compares in registers, a start that is not there adding 0.
struct GridOne {
    int at[4], step[4];  // column above, column below, row above, row below
};

bool grid_one(const ReliefGrid& g, GridOne& o) {
    o = {{0, 0, 0, 0}, {0, 0, 0, 0}};
    const int* starts[2] = {g.col_start, g.row_start};
    const int runs[2] = {g.cols, g.rows}, steps[2] = {1, g.cols};
    for (int a = 0; a < 2; a++)
        for (int k = 1; k < runs[a]; k++) {
            const int t = starts[a][k] - 255, slot = 2 * a + (t > 0 ? 0 : 1);
            if (o.step[slot]) return false;
            o.at[slot] = t > 0 ? t : -t;
            o.step[slot] = steps[a];
        }
    return true;
}

PIXEL_AVX512 void emboss_one_avx512(uint32_t* dst, const uint32_t* src, const ReliefGrid& g, const GridOne& o, int y0,
                                    int y1) {
    const __m512i cu = _mm512_set1_epi8((char)o.at[0]), cd = _mm512_set1_epi8((char)o.at[1]);
    const __m512i ru = _mm512_set1_epi8((char)o.at[2]), rd = _mm512_set1_epi8((char)o.at[3]);
    const __m512i scu = _mm512_set1_epi8((char)o.step[0]), scd = _mm512_set1_epi8((char)o.step[1]);
    const __m512i sru = _mm512_set1_epi8((char)o.step[2]), srd = _mm512_set1_epi8((char)o.step[3]);
    emboss_walk_avx512(dst, src, g, y0, y1, [&](__m512i l, __m512i r, __m512i a, __m512i b) PIXEL_AVX512 {
        __m512i cell = _mm512_maskz_mov_epi8(_mm512_cmpge_epu8_mask(_mm512_subs_epu8(l, r), cu), scu);
        cell = _mm512_mask_add_epi8(cell, _mm512_cmple_epu8_mask(_mm512_subs_epu8(r, l), cd), cell, scd);
        cell = _mm512_mask_add_epi8(cell, _mm512_cmpge_epu8_mask(_mm512_subs_epu8(a, b), ru), cell, sru);
        return _mm512_mask_add_epi8(cell, _mm512_cmple_epu8_mask(_mm512_subs_epu8(b, a), rd), cell, srd);
    });
}

PIXEL_AVX512 void emboss_grid_avx512(uint32_t* dst, const uint32_t* src, const ReliefGrid& g, int y0, int y1) {
    const Table64x4 c0 = table_load(g.col), c1 = table_load(g.col + 256);
    const Table64x4 r0 = table_load(g.row), r1 = table_load(g.row + 256);
    emboss_walk_avx512(dst, src, g, y0, y1, [&](__m512i l, __m512i r, __m512i a, __m512i b) PIXEL_AVX512 {
        return _mm512_add_epi8(grid_run(c0, c1, l, r), grid_run(r0, r1, a, b));
    });
}

}  // namespace
#endif

namespace {

// How a relief is read: from its grid of runs where it has one (AVX-512), else from the table.
struct EmbossPlan {
    const uint8_t* relief;
    alignas(64) uint8_t near[128];  // entry (dx + 5) + 11 (dy + 5) for dx and dy up to 5 either way
    int way;  // 0 the table, 1 few runs, 2 a grid, 3 one square
#if defined(PIXEL_OPS_HAVE_AVX512)
    ReliefGrid g;
    GridOne one;
#endif
};

void emboss_plan(EmbossPlan& p, const uint8_t* relief) {
    p.relief = relief;
    p.way = 0;
    memset(p.near, 0, sizeof p.near);
    for (int dy = -EMBOSS_NEAR; dy <= EMBOSS_NEAR; dy++)
        for (int dx = -EMBOSS_NEAR; dx <= EMBOSS_NEAR; dx++)
            p.near[(dx + EMBOSS_NEAR) + 11 * (dy + EMBOSS_NEAR)] = relief[(255 + dx) + 512 * (255 + dy)];
#if defined(PIXEL_OPS_HAVE_AVX512)
    if (fx_form >= FX_FORM_AVX512 && render_width >= 18 && relief_grid(relief, p.g))
        p.way = grid_one(p.g, p.one) ? 3 : p.g.cols + p.g.rows - 2 <= GRID_FEW_STARTS ? 1 : 2;
#endif
}

// Rows y0..y1-1 of the inner rows, their outermost columns cleared.
void emboss_rows(const EmbossPlan& p, uint32_t* dst, const uint32_t* src, int y0, int y1) {
    const int w = render_width;
#if defined(PIXEL_OPS_HAVE_AVX512)
    if (p.way == 1) return emboss_few_avx512(dst, src, p.g, y0, y1);
    if (p.way == 2) return emboss_grid_avx512(dst, src, p.g, y0, y1);
    if (p.way == 3) return emboss_one_avx512(dst, src, p.g, p.one, y0, y1);
#endif
    const uint8_t* base = p.relief + 255 + 512 * 255;
    for (int y = y0; y < y1; y++) {
        const uint8_t* m = reinterpret_cast<const uint8_t*>(src + (size_t)y * w);
        const uint8_t* u = m - 4 * (size_t)w;
        const uint8_t* d = m + 4 * (size_t)w;
        uint32_t* out = dst + (size_t)y * w;
        out[0] = out[w - 1] = 0;
        int x = 1;
#if defined(PIXEL_OPS_HAVE_AVX512)
        if (fx_form >= FX_FORM_AVX512) x = emboss_row_avx512(out, m, u, d, base, p.near, x, w - 1);
#endif
#if defined(__SSE2__)
        // four pixels a step: left - right and above - below in 16-bit lanes, paired and weighed
        // (1, 512) by one multiply-add into the table offsets; the table reads stay scalar
        const __m128i zero = _mm_setzero_si128(), weights = _mm_set1_epi32(512 << 16 | 1);
        alignas(16) int32_t idx[16];
        for (; x + 4 <= w - 1; x += 4) {
            const int i = 4 * x;
            const __m128i l = load(m + i - 4), r = load(m + i + 4), a = load(u + i), b = load(d + i);
            const __m128i hl = _mm_sub_epi16(_mm_unpacklo_epi8(l, zero), _mm_unpacklo_epi8(r, zero));
            const __m128i hh = _mm_sub_epi16(_mm_unpackhi_epi8(l, zero), _mm_unpackhi_epi8(r, zero));
            const __m128i vl = _mm_sub_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
            const __m128i vh = _mm_sub_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
            _mm_store_si128((__m128i*)idx, _mm_madd_epi16(_mm_unpacklo_epi16(hl, vl), weights));
            _mm_store_si128((__m128i*)(idx + 4), _mm_madd_epi16(_mm_unpackhi_epi16(hl, vl), weights));
            _mm_store_si128((__m128i*)(idx + 8), _mm_madd_epi16(_mm_unpacklo_epi16(hh, vh), weights));
            _mm_store_si128((__m128i*)(idx + 12), _mm_madd_epi16(_mm_unpackhi_epi16(hh, vh), weights));
            for (int k = 0; k < 4; k++)
                out[x + k] = (uint32_t)base[idx[4 * k]] | (uint32_t)base[idx[4 * k + 1]] << 8 |
                             (uint32_t)base[idx[4 * k + 2]] << 16;
        }
#endif
        for (; x < w - 1; x++) {
            const int i = 4 * x;
            uint32_t b = base[(m[i - 4] - m[i + 4]) + 512 * (u[i] - d[i])];
            uint32_t g = base[(m[i - 3] - m[i + 5]) + 512 * (u[i + 1] - d[i + 1])];
            uint32_t r = base[(m[i - 2] - m[i + 6]) + 512 * (u[i + 2] - d[i + 2])];
            out[x] = b | g << 8 | r << 16;
        }
    }
}

}  // namespace

// The shade of a channel: the relief at (255 + left - right, 255 + above - below).
void fx_emboss_kernel(uint32_t* dst, const uint32_t* src, const uint8_t* relief) {
    const int w = render_width, h = render_height;
    if (w < 3 || h < 3) {
        memset(dst, 0, frame_bytes());
        return;
    }
    // only the outermost rows and columns stay clear: every other pixel is written
    memset(dst, 0, (size_t)w * 4);
    memset(dst + (size_t)(h - 1) * w, 0, (size_t)w * 4);
    EmbossPlan p;
    emboss_plan(p, relief);
    emboss_rows(p, dst, src, 1, h - 1);
}

// ---- COUNTOUR ----

namespace {

// next[v]: the smallest threshold at or above v, or 1024 when none. A pixel whose neighbours are
// not all on one side of some threshold has min <= c < max for it, i.e. next[min] < max.
void countour_next_table(uint16_t* next, int count, int step, int limit) {
    int c = step;
    for (int v = 0; v < count; v++) {
        while (c < v) c += step;
        next[v] = (uint16_t)(c < limit ? c : 1024);
    }
}

// The run the kernels mark: from pixel (1, 1) on in memory order, W (H - 2) - 2 pixels.
inline size_t countour_run_start() { return (size_t)render_width + 1; }
inline long long countour_run_count() { return (long long)render_width * (render_height - 2) - 2; }

}  // namespace

// The grey sums of a row, with entry W the first of the next row (the run's right neighbour of
// the last column).
void grey_row(uint16_t* g, const uint32_t* row, int w) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i byte = _mm_set1_epi32(0xFF);
    auto sums = [&](__m128i v) {
        return _mm_add_epi32(_mm_add_epi32(_mm_and_si128(v, byte), _mm_and_si128(_mm_srli_epi32(v, 8), byte)),
                             _mm_and_si128(_mm_srli_epi32(v, 16), byte));
    };
    for (; x + 8 <= w; x += 8) store(g + x, _mm_packs_epi32(sums(load(row + x)), sums(load(row + x + 4))));
#endif
    for (; x < w; x++) g[x] = (uint16_t)grey(row[x]);
}

#if defined(__SSE2__)
// Whether a threshold k step lies in lo <= k step < hi, for every 16-bit lane: with q(v) =
// floor(v / step), exactly when q(hi - 1) > q(lo - 1) (saturating at 0: lo = 0 and 1 both need
// q(hi - 1) >= 1). q is a high multiply by ceil(2^(16 + shift) / step) and a shift: exact while
// the multiplier fits 16 bits and the largest v over 2^(16 + shift) stays under 1 / step.
inline __m128i threshold_between(__m128i lo, __m128i hi, __m128i mul, int shift) {
    const __m128i one = _mm_set1_epi16(1);
    const __m128i qa = _mm_srl_epi16(_mm_mulhi_epu16(_mm_subs_epu16(hi, one), mul), _mm_cvtsi32_si128(shift));
    const __m128i qb = _mm_srl_epi16(_mm_mulhi_epu16(_mm_subs_epu16(lo, one), mul), _mm_cvtsi32_si128(shift));
    return _mm_cmpgt_epi16(qa, qb);
}
#endif

#if defined(__SSE2__)
namespace {

// The SSE2 forms sixteen grey sums or eight pixels a step.
__attribute__((target("avx2"), always_inline)) inline __m256i threshold_between16(__m256i lo, __m256i hi,
                                                                                   __m256i mul, int shift) {
    const __m256i one = _mm256_set1_epi16(1);
    const __m128i sh = _mm_cvtsi32_si128(shift);
    const __m256i qa = _mm256_srl_epi16(_mm256_mulhi_epu16(_mm256_subs_epu16(hi, one), mul), sh);
    const __m256i qb = _mm256_srl_epi16(_mm256_mulhi_epu16(_mm256_subs_epu16(lo, one), mul), sh);
    return _mm256_cmpgt_epi16(qa, qb);
}

__attribute__((target("avx2"))) void grey_row_avx2(uint16_t* g, const uint32_t* row, int w) {
    int x = 0;
    for (; x + 16 <= w; x += 16) {
        const __m256i a = grey8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x)));
        const __m256i b = grey8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x + 8)));
        // the in-lane pack leaves the quarters in the order 0 2 1 3
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(g + x),
                            _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8));
    }
    for (; x < w; x++) g[x] = (uint16_t)grey(row[x]);
}

__attribute__((target("avx2"))) int countour_a_avx2(uint32_t* d, const uint32_t* s, const uint16_t* up,
                                                    const uint16_t* mid, const uint16_t* down, int x, int x1,
                                                    int step) {
    const __m256i mul = _mm256_set1_epi16((short)(((1 << 21) + 3 * step - 1) / (3 * step)));
    for (; x + 16 <= x1; x += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mid + x + 1));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(up + x));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(down + x));
        const __m256i lo = _mm256_min_epi16(_mm256_min_epi16(a, b), c);
        const __m256i hi = _mm256_max_epi16(_mm256_max_epi16(a, b), c);
        const __m256i mark = threshold_between16(lo, hi, mul, 5);
        const __m256i m0 = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(mark));
        const __m256i m1 = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(mark, 1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x),
                            _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x)), m0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x + 8),
                            _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x + 8)), m1));
    }
    return x;
}

__attribute__((target("avx2"))) size_t countour_b_avx2(uint32_t* dst, const uint32_t* src, size_t i, size_t end,
                                                       int w, int step) {
    const __m256i zero = _mm256_setzero_si256(), colour = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i mul = _mm256_set1_epi16((short)((65536 + step - 1) / step));
    auto at = [](const uint32_t* p) { return reinterpret_cast<const __m256i*>(p); };
    for (; i + 8 <= end; i += 8) {
        const __m256i l = _mm256_loadu_si256(at(src + i - 1)), r = _mm256_loadu_si256(at(src + i + 1));
        const __m256i u = _mm256_loadu_si256(at(src + i - w)), d = _mm256_loadu_si256(at(src + i + w));
        const __m256i lo = _mm256_min_epu8(_mm256_min_epu8(l, r), _mm256_min_epu8(u, d));
        const __m256i hi = _mm256_max_epu8(_mm256_max_epu8(l, r), _mm256_max_epu8(u, d));
        const __m256i m0 =
            threshold_between16(_mm256_unpacklo_epi8(lo, zero), _mm256_unpacklo_epi8(hi, zero), mul, 0);
        const __m256i m1 =
            threshold_between16(_mm256_unpackhi_epi8(lo, zero), _mm256_unpackhi_epi8(hi, zero), mul, 0);
        const __m256i v = _mm256_and_si256(_mm256_loadu_si256(at(src + i)), _mm256_packs_epi16(m0, m1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_and_si256(v, colour));
    }
    return i;
}

}  // namespace
#endif

#if defined(PIXEL_OPS_HAVE_AVX512)
namespace {

PIXEL_AVX512 void grey_row_avx512(uint16_t* g, const uint32_t* row, int w) {
    int x = 0;
    for (; x + 16 <= w; x += 16)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(g + x), _mm512_maskz_cvtepi32_epi16(all16, channel_sum16(load16(row + x))));
    for (; x < w; x++) g[x] = (uint16_t)grey(row[x]);
}

// countour_a_avx2 thirty-two grey sums a step.
PIXEL_AVX512 int countour_a_avx512(uint32_t* d, const uint32_t* s, const uint16_t* up, const uint16_t* mid,
                                   const uint16_t* down, int x, int x1, int step) {
    const __m512i mul = _mm512_set1_epi16((short)(((1 << 21) + 3 * step - 1) / (3 * step)));
    const __m512i one = _mm512_set1_epi16(1);
    for (; x + 32 <= x1; x += 32) {
        const __m512i a = _mm512_loadu_si512(mid + x + 1), b = _mm512_loadu_si512(up + x);
        const __m512i c = _mm512_loadu_si512(down + x);
        const __m512i lo = _mm512_min_epi16(_mm512_min_epi16(a, b), c);
        const __m512i hi = _mm512_max_epi16(_mm512_max_epi16(a, b), c);
        // threshold_between with the shift of 5
        const __m512i qa = _mm512_srli_epi16(_mm512_mulhi_epu16(_mm512_subs_epu16(hi, one), mul), 5);
        const __m512i qb = _mm512_srli_epi16(_mm512_mulhi_epu16(_mm512_subs_epu16(lo, one), mul), 5);
        const __mmask32 mark = _mm512_cmpgt_epi16_mask(qa, qb);
        store16(d + x, _mm512_maskz_mov_epi32((__mmask16)mark, load16(s + x)));
        store16(d + x + 16, _mm512_maskz_mov_epi32((__mmask16)(mark >> 16), load16(s + x + 16)));
    }
    return x;
}

}  // namespace
#endif

void fx_countour_kernel_a(uint32_t* dst, const uint32_t* src, int step) {
    const int w = render_width, h = render_height;
    const long long count = countour_run_count();
    if (step < 1 || count <= 0 || h < 3) {
        memset(dst, 0, frame_bytes());
        return;
    }
    uint16_t next[766];
    countour_next_table(next, 766, 3 * step, 768);
    static thread_local uint16_t rows[3][RENDER_WIDTH_MAX + 1];
    uint16_t *up = rows[0], *mid = rows[1], *down = rows[2];
#if defined(__SSE2__)
    const int avx2 = fx_form >= FX_FORM_AVX2;
    const int avx512 = fx_form >= FX_FORM_AVX512;
    auto greys = [avx2, avx512](uint16_t* g, const uint32_t* row, int n) {
#if defined(PIXEL_OPS_HAVE_AVX512)
        if (avx512) return grey_row_avx512(g, row, n);
#endif
        avx2 ? grey_row_avx2(g, row, n) : grey_row(g, row, n);
    };
#else
    auto greys = grey_row;
#endif
    greys(up, src, w);
    greys(mid, src + w, w);
    // the run leaves out the first row and the pixel (0, 1), and the last two pixels of row H - 2
    memset(dst, 0, ((size_t)w + 1) * 4);
    memset(dst + (size_t)(h - 1) * w - 1, 0, ((size_t)w + 1) * 4);
    for (int y = 1; y < h - 1; y++) {
        greys(down, src + (size_t)(y + 1) * w, w);
        mid[w] = down[0];
        const uint32_t* s = src + (size_t)y * w;
        uint32_t* d = dst + (size_t)y * w;
        const int x0 = y == 1 ? 1 : 0, x1 = y == h - 2 ? w - 1 : w;
        int x = x0;
#if defined(__SSE2__)
        // grey sums up to 764 less one, steps 3 x 11 and more: 2^21 / (3 step) fits 16 bits
        if (step >= 11 && step <= 255) {
#if defined(PIXEL_OPS_HAVE_AVX512)
            if (avx512) x = countour_a_avx512(d, s, up, mid, down, x, x1, step);
#endif
            if (avx2) x = countour_a_avx2(d, s, up, mid, down, x, x1, step);
            const __m128i mul = _mm_set1_epi16((short)(((1 << 21) + 3 * step - 1) / (3 * step)));
            for (; x + 8 <= x1; x += 8) {
                const __m128i a = _mm_loadu_si128((const __m128i*)(mid + x + 1));
                const __m128i b = _mm_loadu_si128((const __m128i*)(up + x));
                const __m128i c = _mm_loadu_si128((const __m128i*)(down + x));
                const __m128i lo = _mm_min_epi16(_mm_min_epi16(a, b), c), hi = _mm_max_epi16(_mm_max_epi16(a, b), c);
                const __m128i mark = threshold_between(lo, hi, mul, 5);
                store(d + x, _mm_and_si128(load(s + x), _mm_unpacklo_epi16(mark, mark)));
                store(d + x + 4, _mm_and_si128(load(s + x + 4), _mm_unpackhi_epi16(mark, mark)));
            }
        }
#endif
        for (; x < x1; x++) {
            const int a = mid[x + 1], b = up[x], c = down[x];
            int lo = a < b ? a : b, hi = a < b ? b : a;
            lo = c < lo ? c : lo;
            hi = c > hi ? c : hi;
            // without a branch: on a busy picture the choice is a coin toss
            d[x] = s[x] & (0u - (uint32_t)(next[lo] < hi));
        }
        uint16_t* t = up;
        up = mid;
        mid = down;
        down = t;
    }
}

#if defined(PIXEL_OPS_HAVE_AVX512)
namespace {

// Sixteen pixels a step: with q(v) = floor((v - 1) / step) held at 0 for v = 0 in a byte table,
// a channel is marked when q(hi) > q(lo), as threshold_between says.
PIXEL_AVX512 size_t countour_b_avx512(uint32_t* dst, const uint32_t* src, size_t i, size_t end, int w, int step) {
    alignas(64) uint8_t q[256];
    for (int v = 0; v < 256; v++) q[v] = (uint8_t)(v ? (v - 1) / step : 0);
    const Table64x4 t = table_load(q);
    constexpr __mmask64 colour = 0x7777777777777777ull;
    for (; i + 16 <= end; i += 16) {
        const __m512i l = load16(src + i - 1), r = load16(src + i + 1), u = load16(src + i - w), d = load16(src + i + w);
        const __m512i lo = _mm512_min_epu8(_mm512_min_epu8(l, r), _mm512_min_epu8(u, d));
        const __m512i hi = _mm512_max_epu8(_mm512_max_epu8(l, r), _mm512_max_epu8(u, d));
        const __mmask64 mark = _mm512_cmpgt_epu8_mask(table_bytes(t, hi), table_bytes(t, lo));
        store16(dst + i, _mm512_maskz_mov_epi8(mark & colour, load16(src + i)));
    }
    return i;
}

}  // namespace
#endif

void fx_countour_kernel_b(uint32_t* dst, const uint32_t* src, int step) {
    const int w = render_width;
    const long long count = countour_run_count();
    if (step < 1 || count <= 0 || render_height < 3) {
        memset(dst, 0, frame_bytes());
        return;
    }
    uint16_t next[256];
    countour_next_table(next, 256, step, 256);
    const size_t start = countour_run_start(), end = start + (size_t)count;
    // every pixel of the run is written below; only those before and after it are cleared
    memset(dst, 0, start * 4);
    memset(dst + end, 0, (frame_pixels() - end) * 4);
    size_t i = start;
#if defined(__SSE2__)
    // channel values up to 254 less one: ceil(2^16 / step) and no shift are exact for steps 2..255
    if (step >= 2 && step <= 255) {
#if defined(PIXEL_OPS_HAVE_AVX512)
        if (fx_form >= FX_FORM_AVX512) i = countour_b_avx512(dst, src, i, end, w, step);
#endif
        if (fx_form >= FX_FORM_AVX2) i = countour_b_avx2(dst, src, i, end, w, step);
        const __m128i zero = _mm_setzero_si128(), colour = _mm_set1_epi32(0x00FFFFFF);
        const __m128i mul = _mm_set1_epi16((short)((65536 + step - 1) / step));
        for (; i + 4 <= end; i += 4) {
            const __m128i l = load(src + i - 1), r = load(src + i + 1), u = load(src + i - w), d = load(src + i + w);
            const __m128i lo = _mm_min_epu8(_mm_min_epu8(l, r), _mm_min_epu8(u, d));
            const __m128i hi = _mm_max_epu8(_mm_max_epu8(l, r), _mm_max_epu8(u, d));
            const __m128i m0 = threshold_between(_mm_unpacklo_epi8(lo, zero), _mm_unpacklo_epi8(hi, zero), mul, 0);
            const __m128i m1 = threshold_between(_mm_unpackhi_epi8(lo, zero), _mm_unpackhi_epi8(hi, zero), mul, 0);
            store(dst + i, _mm_and_si128(_mm_and_si128(load(src + i), _mm_packs_epi16(m0, m1)), colour));
        }
    }
#endif
    for (; i < end; i++) {
        uint32_t l = src[i - 1], r = src[i + 1], u = src[i - w], d = src[i + w], out = 0;
        for (int c = 0; c < 3; c++) {
            int v0 = chan(l, c), v1 = chan(r, c), v2 = chan(u, c), v3 = chan(d, c);
            int lo = v0, hi = v0;
            lo = v1 < lo ? v1 : lo, hi = v1 > hi ? v1 : hi;
            lo = v2 < lo ? v2 : lo, hi = v2 > hi ? v2 : hi;
            lo = v3 < lo ? v3 : lo, hi = v3 > hi ? v3 : hi;
            out |= src[i] & (0xFFu << (8 * c)) & (0u - (uint32_t)(next[lo] < hi));
        }
        dst[i] = out;
    }
}

// ---- VERTICAL 3D ----

namespace {

// Heights of grey sums (0..765) and of channel values.
struct Heights {
    uint8_t luma[766];
    uint8_t rgb[256];
    explicit Heights(int L) {
        for (int s = 0; s <= 765; s++) luma[s] = (uint8_t)(L * (s / 3) / 255);
        for (int v = 0; v < 256; v++) rgb[v] = (uint8_t)(L * v / 255);
    }
};

// Per column a cursor climbs from the bottom row: each source row, from the bottom up, is drawn
// from the cursor up to its height; rows the cursor has passed are hidden. lanes: the byte masks
// drawn with one cursor each (one whole pixel, or B, G and R). Columns x0 .. x1 - 1: every column
// is drawn from its own pixels only, so the frame runs in bands of columns.
void vertical3d_lines(uint32_t* dst, const uint32_t* src, const Heights& hts, int per_channel, int x0, int x1) {
    const int w = render_width, h = render_height;
    static thread_local int32_t cursor[3][RENDER_WIDTH_MAX];
    const int lanes = per_channel ? 3 : 1;
    for (int k = 0; k < lanes; k++)
        for (int x = x0; x < x1; x++) cursor[k][x] = h - 1;
    for (int y = h - 1; y >= 0; y--) {
        const uint32_t* row = src + (size_t)y * w;
        for (int x = x0; x < x1; x++) {
            const uint32_t p = row[x];
            for (int k = 0; k < lanes; k++) {
                const int target = y - (per_channel ? hts.rgb[chan(p, k)] : hts.luma[grey(p)]);
                int c = cursor[k][x];
                if (!per_channel) {
                    for (; c >= target && c >= 0; c--) dst[(size_t)c * w + x] = p;
                } else {
                    // one byte of the pixel: a store, not a read and a write
                    uint8_t* o = reinterpret_cast<uint8_t*>(dst + x) + k;
                    const uint8_t v = (uint8_t)(p >> (8 * k));
                    for (; c >= target && c >= 0; c--) o[4 * (size_t)c * w] = v;
                }
                cursor[k][x] = c;
            }
        }
    }
}

void vertical3d_wire(uint32_t* dst, const uint32_t* src, const Heights& hts, int per_channel, int x0, int x1) {
    const int w = render_width, h = render_height;
    for (int y = 0; y < h; y += 4) {
        const uint32_t* row = src + (size_t)y * w;
        for (int x = x0; x < x1; x++) {
            const uint32_t p = row[x];
            if (!per_channel) {
                const int t = y - 1 - hts.luma[grey(p)];
                if (t >= 0) dst[(size_t)t * w + x] = p;
                continue;
            }
            for (int c = 0; c < 3; c++) {
                const int t = y - 1 - hts.rgb[chan(p, c)];
                if (t < 0) continue;
                const uint32_t mask = 0xFFu << (8 * c);
                uint32_t& o = dst[(size_t)t * w + x];
                o = (o & ~mask) | (p & mask);
            }
        }
    }
}

// Each extrusion fades out upward over what is already drawn.
void vertical3d_alfa(uint32_t* dst, const uint32_t* src, const Heights& hts, int x0, int x1) {
    const int w = render_width, h = render_height;
    if (!coltab) return;
    for (int y = h - 1; y >= 0; y--) {
        const uint32_t* row = src + (size_t)y * w;
        for (int x = x0; x < x1; x++) {
            const uint32_t p = row[x];
            const int n = hts.luma[grey(p)] + 1, q = 127 / n;
            for (int j = 0; j < n && y - j >= 0; j++) {
                uint32_t& o = dst[(size_t)(y - j) * w + x];
                const uint8_t* a = coltab[127 - j * q];
                const uint8_t* b = coltab[j * q];
                uint32_t v = 0;
                for (int c = 0; c < 3; c++) v |= (uint32_t)(uint8_t)(a[chan(p, c)] + b[chan(o, c)]) << (8 * c);
                o = v;
            }
        }
    }
}

}  // namespace

// ---- scalar references ----

namespace fx_blur_scalar {

void fx_emboss_kernel(uint32_t* dst, const uint32_t* src, const uint8_t* relief) {
    const int w = render_width, h = render_height;
    memset(dst, 0, frame_bytes());
    for (int y = 1; y < h - 1; y++)
        for (int x = 1; x < w - 1; x++) {
            const size_t i = (size_t)y * w + x;
            uint32_t out = 0;
            for (int c = 0; c < 3; c++) {
                int l = chan(src[i - 1], c), r = chan(src[i + 1], c), a = chan(src[i - w], c), b = chan(src[i + w], c);
                out |= (uint32_t)relief[(255 + l - r) + 512 * (255 + a - b)] << (8 * c);
            }
            dst[i] = out;
        }
}

// Every threshold in turn over the run, as the rows describe it.
void fx_countour_kernel_a(uint32_t* dst, const uint32_t* src, int step) {
    const int w = render_width;
    memset(dst, 0, frame_bytes());
    const long long count = (long long)w * (render_height - 2) - 2;
    if (step < 1 || count <= 0 || render_height < 3) return;
    for (int c = 3 * step; c < 768; c += 3 * step)
        for (long long n = 0; n < count; n++) {
            const size_t i = (size_t)w + 1 + (size_t)n;
            const int below = (grey(src[i + 1]) <= c) + (grey(src[i - w]) <= c) + (grey(src[i + w]) <= c);
            if (below != 0 && below != 3) dst[i] = src[i];
        }
}

void fx_countour_kernel_b(uint32_t* dst, const uint32_t* src, int step) {
    const int w = render_width;
    memset(dst, 0, frame_bytes());
    const long long count = (long long)w * (render_height - 2) - 2;
    if (step < 1 || count <= 0 || render_height < 3) return;
    for (int c = 0; c < 3; c++)
        for (int d = step; d < 256; d += step)
            for (long long n = 0; n < count; n++) {
                const size_t i = (size_t)w + 1 + (size_t)n;
                const int below = (chan(src[i - 1], c) <= d) + (chan(src[i + 1], c) <= d) +
                                  (chan(src[i - w], c) <= d) + (chan(src[i + w], c) <= d);
                if (below != 0 && below != 4) dst[i] = (dst[i] & ~(0xFFu << (8 * c))) | (src[i] & (0xFFu << (8 * c)));
            }
}

}  // namespace fx_blur_scalar

// ---- the rows ----

void fx_emboss_apply(ModuleCall* call) {
    if (!slot_ready(call) || call->slot >= POSTEFFECT_INSTANCES) return;
    PosteffectState* s = state_of(call);
    uint8_t* relief = posteffect_stores[call->slot].emboss_relief;
    if (!relief || render_width < 3 || render_height < 3) return;
    const int level = clamp_int(s->emboss_level, 0, 127);
    const int x = clamp_int(s->emboss_x, -32, 32), y = clamp_int(s->emboss_y, -32, 32);
    if (x != s->emboss_built_x || y != s->emboss_built_y || level != s->emboss_built_level) {
        // without its picture the light is flat
        const uint8_t* light = emboss_light.kind ? static_cast<const uint8_t*>(emboss_light.pixels) : nullptr;
        fx_emboss_build_relief(relief, light, level, x, y);
        s->emboss_built_x = x;
        s->emboss_built_y = y;
        s->emboss_built_level = level;
    }
    uint32_t* frame = *call->frame;
    uint32_t* work = work_frames[call->slot];
    if (s->emboss_type == 1 || s->emboss_type == 2) {
        fx_emboss_kernel(work, frame, relief);
        if (s->emboss_type == 1)
            mmx_add_saturate(frame, work);
        else
            mmx_sub_saturate(frame, work);
    } else {
        // the blend follows the kernel in bands while their rows are in cache: a frame row is
        // blended once the shades below it are taken. The blend goes in even counts of pixels,
        // as over the whole frame, so each band ends on an even pixel.
        const int w = render_width, h = render_height, blend = level * 255 / 127;
        memset(work, 0, (size_t)w * 4);
        memset(work + (size_t)(h - 1) * w, 0, (size_t)w * 4);
        EmbossPlan p;
        emboss_plan(p, relief);
        constexpr int BAND = 16;
        size_t done = 0;
        for (int y = 1; y < h - 1; y += BAND) {
            const int y1 = y + BAND < h - 1 ? y + BAND : h - 1;
            emboss_rows(p, work, frame, y, y1);
            const size_t upto = y1 == h - 1 ? frame_pixels() & ~(size_t)1 : ((size_t)(y1 - 1) * w) & ~(size_t)1;
            mmx_blend_const(frame + done, work + done, blend, (int)(upto - done));
            done = upto;
        }
    }
    fx_fill_border(frame, 1);
}

void fx_vertical3d_apply(ModuleCall* call) {
    if (!slot_ready(call)) return;
    PosteffectState* s = state_of(call);
    const int L = posteffect_level(call, &s->vertical3d_size, s->vertical3d_size_gen, 0, 255);
    if (L == 0 || s->vertical3d_type > 4) return;
    const Heights hts(L);
    uint32_t* work = work_frames[call->slot];
    const uint32_t* frame = *call->frame;
    const int type = s->vertical3d_type;
    // every type but whole-pixel lines leaves rows it does not reach black
    if (type != 0) memset(work, 0, frame_bytes());
    // bands of whole cache lines of columns, so that no two threads write one line
    band_span(render_width, 16, 64, [&](int x0, int x1) {
        switch (type) {
            case 0: vertical3d_lines(work, frame, hts, 0, x0, x1); break;
            case 1: vertical3d_lines(work, frame, hts, 1, x0, x1); break;
            case 2: vertical3d_wire(work, frame, hts, 0, x0, x1); break;
            case 3: vertical3d_wire(work, frame, hts, 1, x0, x1); break;
            default: vertical3d_alfa(work, frame, hts, x0, x1); break;
        }
    });
    exchange(call);
}

void fx_countour_apply(ModuleCall* call) {
    if (!slot_ready(call)) return;
    PosteffectState* s = state_of(call);
    const int step = posteffect_level(call, &s->countour_step, s->countour_step_gen, 16, 255);
    const int type = s->countour_type % 6;
    uint32_t* work = work_frames[call->slot];
    if (type < 3)
        fx_countour_kernel_a(work, *call->frame, step);
    else
        fx_countour_kernel_b(work, *call->frame, step);
    if (type % 3 == 0)
        exchange(call);
    else if (type % 3 == 1)
        mmx_add_saturate(*call->frame, work);
    else
        mmx_sub_saturate(*call->frame, work);
}

// ---- the rows' descriptors ----

namespace {

using S = PosteffectState;

int fx_emboss_active(PosteffectState* s) { return s->emboss ? 1 : 0; }
const PosteffectKey emboss_keys[] = {
    KEY_SWITCH_PLUS("emboss", emboss, .words = relief_words, .type = PK_FIELD(emboss_type)),
    KEY_WORD("emboss_type", emboss_type, relief_words),
    KEY_LEVEL("emboss_level", emboss_level, 0, 127),
    KEY_LEVEL("emboss_x", emboss_x, -32, 32),
    KEY_LEVEL("emboss_y", emboss_y, -32, 32),
    KEY_END,
};

const PosteffectWord vertical_words[] = {{"line_luma", 0}, {"line_rgb", 1}, {"wire_luma", 2},
                                         {"wire_rgb", 3},  {"alfa_luma", 4}, {nullptr, 0}};

int fx_vertical3d_active(PosteffectState* s) {
    return posteffect_predicate_rule(s->vertical3d, s->vertical3d_size_gen, s->vertical3d_size, 0);
}
const PosteffectKey vertical3d_keys[] = {
    KEY_SWITCH_LEVEL("vertical3d", vertical3d, vertical3d_size, 0, 255, .words = vertical_words, .type = PK_FIELD(vertical3d_type)),
    KEY_WORD("vertical3d_type", vertical3d_type, vertical_words),
    KEY_LEVEL("vertical3d_size", vertical3d_size, 0, 255),
    KEY_GEN("vertical3d_size_gen", vertical3d_size_gen),
    KEY_END,
};

const PosteffectWord countour_words[] = {{"cntr_luma", 0}, {"light_luma", 1}, {"dark_luma", 2}, {"cntr_rgb", 3},
                                         {"light_rgb", 4}, {"dark_rgb", 5},   {nullptr, 0}};

int fx_countour_active(PosteffectState* s) {
    return posteffect_predicate_rule(s->countour, s->countour_step_gen, s->countour_step, 0);
}
const PosteffectKey countour_keys[] = {
    KEY_SWITCH_LEVEL("countour", countour, countour_step, 16, 255, .words = countour_words, .type = PK_FIELD(countour_type)),
    KEY_WORD("countour_type", countour_type, countour_words),
    KEY_LEVEL("countour_step", countour_step, 16, 255),
    KEY_GEN("countour_step_gen", countour_step_gen),
    KEY_END,
};

void fx_emboss_fade(const PosteffectFade& f) {
    fade_level_and_type(f, &S::emboss_level, &S::emboss, &S::emboss_type, 0);
}

void fx_vertical3d_fade(const PosteffectFade& f) {
    fade_level_and_type(f, &S::vertical3d_size, &S::vertical3d, &S::vertical3d_type, 0);
}

// COUNTOUR fades over the second half only: its fields keep the start values until then, and
// a row switching on or off changes its switch at three quarters.
void fx_countour_fade(const PosteffectFade& f) {
    using namespace posteffect_fade;
    PosteffectState* w = f.w;
    const PosteffectState &s = f.s, &g = f.g;
    const FadeClock& c = f.c;
    if (c.t >= c.H) {
        FadeClock second = clock_of(c.t - c.H, c.H);
        level_and_type(w, s, g, &S::countour_step, &S::countour, &S::countour_type, 16, second);
        int three_quarters = c.t * 4 >= c.T * 3;
        if (!s.countour && g.countour) w->countour = three_quarters ? 1 : 0;
        if (s.countour && !g.countour) w->countour = three_quarters ? 0 : 1;
    } else {
        w->countour_step = s.countour_step;
        w->countour = s.countour;
        w->countour_type = s.countour_type;
    }
    w->countour_step = clamp_int(w->countour_step, 16, 255);
}

const PosteffectInputKey vertical3d_input[] = {
    IN_PREVIOUS(CHORD_RCTRL_SHIFT, '1', vertical3d_type, 5),
    IN_NEXT(CHORD_RCTRL_SHIFT, '2', vertical3d_type, 5),
    IN_TOGGLE(CHORD_RCTRL_SHIFT, '3', vertical3d),
    IN_END,
};

const PosteffectInputKey emboss_input[] = {
    IN_THREE_WAY(CHORD_RCTRL_SHIFT, 'B', emboss, emboss_type, 0),
    IN_THREE_WAY(CHORD_RCTRL_SHIFT, 'N', emboss, emboss_type, 1),
    IN_THREE_WAY(CHORD_RCTRL_SHIFT, 'M', emboss, emboss_type, 2),
    IN_END,
};

const PosteffectInputKey countour_input[] = {
    IN_TOGGLE(CHORD_ALT_RCTRL, 'O', countour),
    IN_NEXT(CHORD_ALT_RCTRL, 'P', countour_type, 6),
    IN_END,
};

}  // namespace

const PosteffectEntry fx_emboss_entry = {"EMBOSS", "emboss", fx_emboss_apply, fx_emboss_active, emboss_keys, 22, fx_emboss_fade, emboss_input};
const PosteffectEntry fx_vertical3d_entry = {"VERTICAL 3D", "vertical3d", fx_vertical3d_apply, fx_vertical3d_active, vertical3d_keys, 20, fx_vertical3d_fade, vertical3d_input};
const PosteffectEntry fx_countour_entry = {"COUNTOUR", "countour", fx_countour_apply, fx_countour_active, countour_keys, 31, fx_countour_fade, countour_input};
