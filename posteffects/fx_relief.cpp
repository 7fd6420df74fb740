// EMBOSS through its relief table, built in work_frames[slot] and exchanged or blended in; nothing
// is allocated per frame. VERTICAL 3D and COUNTOUR have files of their own.
#include "posteffects/fx_relief.h"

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
#include "posteffects/fx_bands.h"
#include "posteffects/fx_geometry.h"
#include "posteffects/posteffects.h"

#include <immintrin.h>

#include "posteffects/fx_bytes512.h"
#include "posteffects/fx_rows.h"

// The AVX2 form is one body compiled per target.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "posteffects/fx_relief.cpp"
#define HWY_TARGETS HWY_AVX2
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

#ifndef FX_RELIEF_GRID_FEW
#define FX_RELIEF_GRID_FEW
namespace {

// A relief grid of few runs as compares: a run start s above 255 is reached by the index
// 255 + p - q of a pixel pair (left and right, or above and below) when (p -sat q) >= s - 255, one
// at or below 255 when (q -sat p) <= 255 - s; each start reached moves the cell on by its step.
struct GridStart {
    uint8_t down, above, at, step;  // down: the pair above and below
};
constexpr int GRID_FEW_STARTS = 8, GRID_FEW_CELLS = 32;  // the cells' values fit two byte shuffles
struct GridFew {
    GridStart start[GRID_FEW_STARTS];
    int n;
    alignas(16) uint8_t value[GRID_FEW_CELLS];
};

}  // namespace
#endif

// Highway also compiles its baseline targets; only the one in the table is built.
#if HWY_TARGET == HWY_AVX2
HWY_BEFORE_NAMESPACE();
namespace fx_relief_lanes {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// A vector of pixels a step of the inner row from x, the table offsets in lanes and the table
// reads plain (they beat gathers here); returns where it stopped. A step whose every channel
// differs by at most 5 across and down (smooth pictures, most of a show's frames) reads the
// 11 x 11 entries around the centre, near, by byte shuffles of its 16-byte blocks: entry k is the
// xor over the blocks j up to k's of block j's difference from block j - 1 at k - 16 j (for the
// blocks past k's that index is negative, which shuffles to 0).
int emboss_row(uint32_t* out, const uint8_t* m, const uint8_t* u, const uint8_t* d, const uint8_t* base,
               const uint8_t* near, int x, int end) {
    const hn::ScalableTag<int32_t> di;
    const hn::Repartition<uint8_t, decltype(di)> d8;
    const hn::Repartition<int8_t, decltype(di)> ds;
    const int n = (int)hn::Lanes(di);
    const auto low = hn::Set(di, 0xFF);
    alignas(64) int32_t idx[3 * hn::MaxLanes(decltype(di)())];
    alignas(16) static constexpr uint8_t down_rows[16] = {0, 11, 22, 33, 44, 55, 66, 77, 88, 99, 110};
    alignas(16) uint8_t steps[128];
    for (int j = 0; j < 128; j++) steps[j] = near[j] ^ (j < 16 ? 0 : near[j - 16]);
    using V8 = hn::Vec<decltype(d8)>;
    V8 block[8];
    for (int j = 0; j < 8; j++) block[j] = hn::LoadDup128(d8, steps + 16 * j);
    const auto rows = hn::LoadDup128(d8, down_rows), reach = hn::Set(d8, 5), zero = hn::Zero(d8);
    const auto colour = hn::BitCast(d8, hn::Set(di, 0x00FFFFFF));
    auto load = [&](const uint8_t* p) { return hn::LoadU(di, reinterpret_cast<const int32_t*>(p)); };
    for (; x + n <= end; x += n) {
        const int i = 4 * x;
        const auto l = load(m + i - 4), r = load(m + i + 4), a = load(u + i), b = load(d + i);
        const auto lb = hn::BitCast(d8, l), rb = hn::BitCast(d8, r), ab = hn::BitCast(d8, a), bb = hn::BitCast(d8, b);
        const auto far = hn::Max(hn::Max(hn::SaturatedSub(lb, rb), hn::SaturatedSub(rb, lb)),
                                 hn::Max(hn::SaturatedSub(ab, bb), hn::SaturatedSub(bb, ab)));
        if (hn::AllTrue(d8, hn::Eq(hn::SaturatedSub(hn::And(far, colour), reach), zero))) {
            const auto ex = hn::Add(hn::Sub(lb, rb), reach), ey = hn::Add(hn::Sub(ab, bb), reach);
            const auto k = hn::BitCast(ds, hn::Add(ex, hn::TableLookupBytes(rows, ey)));
            auto v = hn::TableLookupBytesOr0(block[0], k);
            for (int j = 1; j < 8; j++)
                v = hn::Xor(v, hn::TableLookupBytesOr0(block[j], hn::Sub(k, hn::Set(ds, (int8_t)(16 * j)))));
            hn::StoreU(hn::BitCast(di, hn::And(hn::BitCast(d8, v), colour)), di, reinterpret_cast<int32_t*>(out + x));
            continue;
        }
        for (int c = 0; c < 3; c++) {
            const auto across = hn::Sub(hn::And(hn::ShiftRightSame(l, 8 * c), low), hn::And(hn::ShiftRightSame(r, 8 * c), low));
            const auto down = hn::Sub(hn::And(hn::ShiftRightSame(a, 8 * c), low), hn::And(hn::ShiftRightSame(b, 8 * c), low));
            hn::Store(hn::Add(across, hn::ShiftLeft<9>(down)), di, idx + c * n);
        }
        for (int k = 0; k < n; k++)
            out[x + k] = (uint32_t)base[idx[k]] | (uint32_t)base[idx[n + k]] << 8 | (uint32_t)base[idx[2 * n + k]] << 16;
    }
    return x;
}

// Rows y0..y1-1 of a relief read from its grid of few runs, every channel byte at once (alpha
// cleared after), a vector of pixels a step, the last step of a row moved back onto pixels already
// done: the row is at least a vector and two pixels wide.
void emboss_few(uint32_t* dst, const uint32_t* src, const GridFew& g, int w, int y0, int y1) {
    const hn::ScalableTag<uint8_t> d8;
    const hn::Repartition<uint32_t, decltype(d8)> d32;
    const int n = (int)hn::Lanes(d32);
    const auto v0 = hn::LoadDup128(d8, g.value), v1 = hn::LoadDup128(d8, g.value + 16);
    const auto colour = hn::BitCast(d8, hn::Set(d32, 0x00FFFFFFu));
    const auto fifteen = hn::Set(d8, 15), sixteen = hn::Set(d8, 16);
    auto load = [&](const uint32_t* p) { return hn::BitCast(d8, hn::LoadU(d32, p)); };
    for (int y = y0; y < y1; y++) {
        const uint32_t* m = src + (size_t)y * w;
        uint32_t* out = dst + (size_t)y * w;
        out[0] = out[w - 1] = 0;
        for (int x = 1;;) {
            const auto l = load(m + x - 1), r = load(m + x + 1), a = load(m + x - w), b = load(m + x + w);
            const auto lr = hn::SaturatedSub(l, r), rl = hn::SaturatedSub(r, l);
            const auto ab = hn::SaturatedSub(a, b), ba = hn::SaturatedSub(b, a);
            auto cell = hn::Zero(d8);
            for (int k = 0; k < g.n; k++) {
                const GridStart& s = g.start[k];
                const auto at = hn::Set(d8, s.at);
                const auto up = s.down ? ab : lr, back = s.down ? ba : rl;
                const auto in = s.above ? hn::Eq(hn::Max(up, at), up) : hn::Eq(hn::Min(back, at), back);
                cell = hn::Add(cell, hn::IfThenElseZero(in, hn::Set(d8, s.step)));
            }
            const auto i = hn::And(cell, fifteen);
            const auto v = hn::IfThenElse(hn::TestBit(cell, sixteen), hn::TableLookupBytes(v1, i),
                                          hn::TableLookupBytes(v0, i));
            hn::StoreU(hn::BitCast(d32, hn::And(v, colour)), d32, out + x);
            if (x + n == w - 1) break;
            x = x + 2 * n <= w - 1 ? x + n : w - 1 - n;
        }
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace fx_relief_lanes
HWY_AFTER_NAMESPACE();
#endif

#if HWY_ONCE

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

namespace {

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

// With few runs the run of an index is the count of run starts at or below it: 255 + p - q >= s
// is (p -sat q) >= s - 255 above 255, (q -sat p) <= 255 - s otherwise, one compare a start.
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

// What a form reads the relief with: its grid of runs and the byte permutes (AVX-512 VBMI); a
// grid of few runs, and the entries around the centre, from registers (AVX2); four pixels' table
// offsets a step (SSE2); or one pixel a step. The wide rows leave the rest of a row to the narrower.
struct EmbossLanes {
    bool vbmi, sse2;
    int (*row)(uint32_t* out, const uint8_t* m, const uint8_t* u, const uint8_t* d, const uint8_t* base,
               const uint8_t* near, int x, int end);
    void (*few)(uint32_t* dst, const uint32_t* src, const GridFew& g, int w, int y0, int y1);
    int few_width;  // the narrowest frame few takes
};

namespace {

namespace lanes = fx_relief_lanes;
constexpr EmbossLanes emboss_vbmi = {true, true, nullptr, nullptr, 0},
                      emboss_wide = {false, true, lanes::N_AVX2::emboss_row, lanes::N_AVX2::emboss_few, 10},
                      emboss_sse2 = {false, true, nullptr, nullptr, 0}, emboss_plain = {false, false, nullptr, nullptr, 0};

// The grid's run starts as compares, where it has few runs and cells.
bool grid_few(const ReliefGrid& g, GridFew& f) {
    if (g.cols + g.rows - 2 > GRID_FEW_STARTS || g.cols * g.rows > GRID_FEW_CELLS) return false;
    f = {};
    const int* starts[2] = {g.col_start, g.row_start};
    const int runs[2] = {g.cols, g.rows}, steps[2] = {1, g.cols};
    for (int a = 0; a < 2; a++)
        for (int k = 1; k < runs[a]; k++) {
            const int t = starts[a][k] - 255;
            f.start[f.n++] = {(uint8_t)a, (uint8_t)(t > 0), (uint8_t)(t > 0 ? t : -t), (uint8_t)steps[a]};
        }
    memcpy(f.value, g.value, GRID_FEW_CELLS);
    return true;
}

}  // namespace

const Form<FxEmbossForm> fx_emboss_forms[FX_EMBOSS_FORMS] = {
#if defined(PIXEL_OPS_HAVE_AVX512)
    {SIMD_AVX512, CPU_AVX512VBMI, &emboss_vbmi, "avx512vbmi"},
#endif
    {SIMD_AVX2, 0, &emboss_wide, "avx2"},
    {SIMD_SSE2, 0, &emboss_sse2, "sse2"},
    {SIMD_SCALAR, 0, &emboss_plain, "scalar"},
};
FORM_FAMILY(FxEmbossForm, fx_emboss_form, fx_emboss_forms);

namespace {

// How a relief is read: from its grid of runs where it has one (AVX-512) or one of few runs and
// cells (AVX2), else from the table.
struct EmbossPlan {
    const EmbossLanes* lanes;
    const uint8_t* relief;
    alignas(64) uint8_t near[128];  // entry (dx + 5) + 11 (dy + 5) for dx and dy up to 5 either way
    int way;  // 0 the table, 1 few runs, 2 a grid, 3 one square, 4 few runs and cells
    ReliefGrid g;
    GridOne one;
    GridFew few;
};

void emboss_plan(EmbossPlan& p, const uint8_t* relief, FxEmbossForm lanes = fx_emboss_form) {
    p.lanes = lanes;
    p.relief = relief;
    p.way = 0;
    memset(p.near, 0, sizeof p.near);
    for (int dy = -EMBOSS_NEAR; dy <= EMBOSS_NEAR; dy++)
        for (int dx = -EMBOSS_NEAR; dx <= EMBOSS_NEAR; dx++)
            p.near[(dx + EMBOSS_NEAR) + 11 * (dy + EMBOSS_NEAR)] = relief[(255 + dx) + 512 * (255 + dy)];
#if defined(PIXEL_OPS_HAVE_AVX512)
    if (lanes->vbmi && render_width >= 18 && relief_grid(relief, p.g))
        p.way = grid_one(p.g, p.one) ? 3 : p.g.cols + p.g.rows - 2 <= GRID_FEW_STARTS ? 1 : 2;
#endif
    if (lanes->few && render_width >= lanes->few_width && relief_grid(relief, p.g) && grid_few(p.g, p.few)) p.way = 4;
}

// Rows y0..y1-1 of the inner rows, their outermost columns cleared.
void emboss_rows(const EmbossPlan& p, uint32_t* dst, const uint32_t* src, int y0, int y1) {
    const int w = render_width;
#if defined(PIXEL_OPS_HAVE_AVX512)
    if (p.way == 1) return emboss_few_avx512(dst, src, p.g, y0, y1);
    if (p.way == 2) return emboss_grid_avx512(dst, src, p.g, y0, y1);
    if (p.way == 3) return emboss_one_avx512(dst, src, p.g, p.one, y0, y1);
#endif
    if (p.way == 4) return p.lanes->few(dst, src, p.few, w, y0, y1);
    const uint8_t* base = p.relief + 255 + 512 * 255;
    for (int y = y0; y < y1; y++) {
        const uint8_t* m = reinterpret_cast<const uint8_t*>(src + (size_t)y * w);
        const uint8_t* u = m - 4 * (size_t)w;
        const uint8_t* d = m + 4 * (size_t)w;
        uint32_t* out = dst + (size_t)y * w;
        out[0] = out[w - 1] = 0;
        int x = 1;
#if defined(PIXEL_OPS_HAVE_AVX512)
        if (p.lanes->vbmi) x = emboss_row_avx512(out, m, u, d, base, p.near, x, w - 1);
#endif
        if (p.lanes->row) x = p.lanes->row(out, m, u, d, base, p.near, x, w - 1);
        // four pixels a step: left - right and above - below in 16-bit lanes, paired and weighed
        // (1, 512) by one multiply-add into the table offsets; the table reads stay scalar
        const __m128i zero = _mm_setzero_si128(), weights = _mm_set1_epi32(512 << 16 | 1);
        alignas(16) int32_t idx[16];
        const int sse2_end = p.lanes->sse2 ? w - 1 : 0;
        for (; x + 4 <= sse2_end; x += 4) {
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
void fx_emboss_kernel_in(FxEmbossForm lanes, uint32_t* dst, const uint32_t* src, const uint8_t* relief) {
    const int w = render_width, h = render_height;
    if (w < 3 || h < 3) {
        memset(dst, 0, frame_bytes());
        return;
    }
    // only the outermost rows and columns stay clear: every other pixel is written
    memset(dst, 0, (size_t)w * 4);
    memset(dst + (size_t)(h - 1) * w, 0, (size_t)w * 4);
    EmbossPlan p;
    emboss_plan(p, relief, lanes);
    fx_band_rows(h - 2, [&](int b0, int b1) { emboss_rows(p, dst, src, 1 + b0, 1 + b1); });
}

void fx_emboss_kernel(uint32_t* dst, const uint32_t* src, const uint8_t* relief) {
    fx_emboss_kernel_in(fx_emboss_form, dst, src, relief);
}

// ---- scalar reference ----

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

}  // namespace fx_blur_scalar

// ---- the row ----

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
    // the kernel's shades go into the frame in steps of rows while they are in cache: blended
    // (the normal type), added or subtracted
    const int w = render_width, h = render_height, blend = level * 255 / 127;
    memset(work, 0, (size_t)w * 4);
    memset(work + (size_t)(h - 1) * w, 0, (size_t)w * 4);
    EmbossPlan p;
    emboss_plan(p, relief);
    auto shades = [&](int y0, int y1) { emboss_rows(p, work, frame, y0, y1); };
    // a merged inner row is final: its edge pixels are mirrored at once; the first and last rows
    // copy the rows next to them, after the bands
    auto merged = [&](auto merge) {
        return [&, merge](int y0, int y1) {
            merge(y0, y1);
            const int a = y0 > 1 ? y0 : 1, b = y1 < h - 1 ? y1 : h - 1;
            if (a < b) fx_fill_border_rows(frame, 1, a, b);
        };
    };
    if (s->emboss_type == 1)
        fx_band_rows_merged(h, shades, merged([&](int y0, int y1) { mmx_add_saturate_rows(frame, work, y0, y1); }));
    else if (s->emboss_type == 2)
        fx_band_rows_merged(h, shades, merged([&](int y0, int y1) { mmx_sub_saturate_rows(frame, work, y0, y1); }));
    else
        fx_band_rows_merged(h, shades, merged([&](int y0, int y1) { mmx_blend_const_rows(frame, work, blend, y0, y1); }));
    fx_fill_border_rows(frame, 1, 0, 1);
    fx_fill_border_rows(frame, 1, h - 1, h);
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

void fx_emboss_fade(const PosteffectFade& f) {
    fade_level_and_type(f, &S::emboss_level, &S::emboss, &S::emboss_type, 0);
}

const PosteffectInputKey emboss_input[] = {
    IN_THREE_WAY(CHORD_RCTRL_SHIFT, 'B', emboss, emboss_type, 0),
    IN_THREE_WAY(CHORD_RCTRL_SHIFT, 'N', emboss, emboss_type, 1),
    IN_THREE_WAY(CHORD_RCTRL_SHIFT, 'M', emboss, emboss_type, 2),
    IN_END,
};

}  // namespace

const PosteffectEntry fx_emboss_entry = {"EMBOSS", "emboss", fx_emboss_apply, fx_emboss_active, emboss_keys, 22, fx_emboss_fade, emboss_input};

#endif  // HWY_ONCE
