// t_qr's banded kernels, written once for every width: AVX2 and AVX-512 (its mask registers
// carry the touches' rows and the blits' eight-pixel units two to a vector).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "sources/scenes/t_qr_lanes.cpp"
#define HWY_TARGETS (HWY_AVX2 | HWY_AVX3)
#include <hwy/foreach_target.h>
#include <hwy/cache_control.h>
#include <hwy/highway.h>

#include "gfx/byte_lanes-inl.h"

#include <algorithm>
#include <cstring>

#include "base/frame.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "sources/scenes/t_qr_lanes.h"

#if HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_AVX3
HWY_BEFORE_NAMESPACE();
namespace qr_lanes {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
using D16 = hn::ScalableTag<uint16_t>;
using DS16 = hn::ScalableTag<int16_t>;
using D32 = hn::ScalableTag<uint32_t>;
using V16 = hn::Vec<D16>;
using V32 = hn::Vec<D32>;
using M16 = hn::Mask<D16>;
using M32 = hn::Mask<D32>;

constexpr int NL = (int)hn::MaxLanes(D16());  // rows of a column in one vector
constexpr int NV = QR_BAND / NL;              // vectors of a channel of a column
constexpr int NP = (int)hn::MaxLanes(D32());  // pixels in one vector
constexpr int UNITS = NP / 8;                 // eight-pixel units in one vector

// The lanes' rows of a band: absolute frame rows in each lane.
struct BandRows {
    V16 yv[NV];
    int y0, y_end;
};

// One touch's step on the band's rows of a column: the left pixel of the run's pair or the right
// one. An upright run has one weight for every row; a slanted one takes them from the fraction of
// each row (the low 16 bits of x_base + y slope). Rows outside the touch keep their lanes.
HWY_INLINE void touch(V16* v, const QrTouch& t, const QrRun* runs, const BandRows& L) {
    const D16 d;
    const DS16 ds;
    const int ra = std::max(t.y0, L.y0), rb = std::min(t.y1, L.y_end);
    M16 m[NV];
    for (int h = 0; h < NV; h++) {
        const auto y = hn::BitCast(ds, L.yv[h]);
        m[h] = hn::RebindMask(d, hn::And(hn::Gt(y, hn::Set(ds, (int16_t)(ra - 1))), hn::Lt(y, hn::Set(ds, (int16_t)(rb + 1)))));
    }
    const QrRun& r = runs[t.run_side >> 2];
    const int form = (int)(t.run_side & 3), right = form & 1;
    if (form == QR_UPRIGHT_RIGHT) {
        // (v 0xFFFF) >> 16 is v - 1 for v of 1 .. 65535, 0 for 0
        const V16 one = hn::Set(d, 1);
        for (int j = 0; j < 3 * NV; j++) v[j] = hn::IfThenElse(m[j % NV], hn::SaturatedSub(v[j], one), v[j]);
        return;
    }
    if (form == QR_UPRIGHT_LEFT) {
        const V16 w = hn::Set(d, r.w[right]);
        for (int ch = 0; ch < 3; ch++) {
            const V16 c = hn::Set(d, r.c[right][ch]);
            for (int h = 0; h < NV; h++) {
                V16& x = v[NV * ch + h];
                x = hn::IfThenElse(m[h], hn::Add(hn::MulHigh(x, w), c), x);
            }
        }
        return;
    }
    const V16 k = hn::Set(d, r.k256), xb = hn::Set(d, r.xb_lo), sl = hn::Set(d, r.sl_lo);
    V16 w[NV], nw[NV];
    for (int h = 0; h < NV; h++) {
        const V16 f = hn::Add(xb, hn::Mul(L.yv[h], sl));
        const V16 nf = hn::Not(f);
        w[h] = right ? hn::Add(nf, hn::MulHigh(f, k)) : hn::Add(f, hn::MulHigh(nf, k));
        nw[h] = hn::Not(w[h]);
    }
    for (int ch = 0; ch < 3; ch++) {
        const V16 colour = hn::Set(d, r.colour[ch]);
        for (int h = 0; h < NV; h++) {
            V16& x = v[NV * ch + h];
            x = hn::IfThenElse(m[h], hn::Add(hn::MulHigh(x, w[h]), hn::MulHigh(colour, nw[h])), x);
        }
    }
}

// The band's scan lines into frame rows y0 .. y0 + rows - 1: each column's steps in registers in
// run order (from the background colour), its pixels (B | G << 8 | R << 16) into a column of a
// block of sixteen, then the block's rows into the frame.
void band_lines(uint32_t* T, int W, int y0, int rows, const QrRun* runs, const QrTouch* touches,
                const int32_t* start, const uint8_t* fill) {
    const D16 d;
    const D32 d32;
    const hn::Half<D16> dh;
    constexpr int COLS = 16;
    alignas(64) uint32_t block[COLS * QR_BAND];
    BandRows L;
    for (int h = 0; h < NV; h++) L.yv[h] = hn::Iota(d, (uint16_t)(y0 + NL * h));
    L.y0 = y0, L.y_end = y0 + QR_BAND - 1;
    for (int x = 0; x < W; x += COLS) {
        const int n = std::min(COLS, W - x);
        for (int i = 0; i < n; i++) {
            V16 v[3 * NV];
            for (int j = 0; j < 3 * NV; j++) v[j] = hn::Set(d, fill[j / NV]);
            for (const QrTouch *t = touches + start[x + i], *e = touches + start[x + i + 1]; t < e; t++)
                if (t->y0 <= L.y_end && t->y1 >= L.y0) touch(v, *t, runs, L);
            uint32_t* col = block + QR_BAND * i;
            for (int h = 0; h < NV; h++) {
                const V16 bg = hn::Or(v[h], hn::ShiftLeft<8>(v[NV + h])), r = v[2 * NV + h];
                const V32 lo = hn::Or(hn::PromoteTo(d32, hn::LowerHalf(dh, bg)),
                                      hn::ShiftLeft<16>(hn::PromoteTo(d32, hn::LowerHalf(dh, r))));
                const V32 hi = hn::Or(hn::PromoteTo(d32, hn::UpperHalf(dh, bg)),
                                      hn::ShiftLeft<16>(hn::PromoteTo(d32, hn::UpperHalf(dh, r))));
                hn::Store(lo, d32, col + NL * h);
                hn::Store(hi, d32, col + NL * h + NL / 2);
            }
        }
        for (int row = 0; row < rows; row++) {
            uint32_t* out = T + (int64_t)(y0 + row) * W + x;
            for (int i = 0; i < n; i++) out[i] = block[QR_BAND * i + row];
        }
    }
}

using byte_lanes::HWY_NAMESPACE::div127;
HWY_INLINE V16 even(V32 v) { return byte_lanes::HWY_NAMESPACE::even_bytes(v); }
HWY_INLINE V16 odd(V32 v) { return byte_lanes::HWY_NAMESPACE::odd_bytes(v); }
HWY_INLINE V32 join(V16 e, V16 o) { return byte_lanes::HWY_NAMESPACE::join_bytes(e, o); }

// Pixels of a picture blit: channel = trunc(s k / 127) + trunc(d (127 - k) / 127) with k = A / 2
// at level 255 and A level / 512 below; the alpha stays, or with raise goes up by A level / 256 to
// at most 255. Clear pixels keep the frame.
HWY_INLINE V32 blend(V32 s, V32 dst, V32 lev, bool full, bool raise = false) {
    const D16 d;
    const D32 d32;
    const V32 A = hn::ShiftRight<24>(s);
    const V32 prod = hn::Mul(A, lev);  // below 65536
    const V32 k = full ? hn::ShiftRight<1>(A) : hn::ShiftRight<9>(prod);
    const V16 kk = hn::BitCast(d, hn::Or(k, hn::ShiftLeft<16>(k))), ck = hn::Sub(hn::Set(d, 127), kk);
    const V16 e = hn::Add(div127(hn::Mul(even(s), kk)), div127(hn::Mul(even(dst), ck)));
    const V16 o = hn::Add(div127(hn::Mul(odd(s), kk)), div127(hn::Mul(odd(dst), ck)));
    V32 a = hn::ShiftRight<24>(dst);
    if (raise) a = hn::Min(hn::Add(a, hn::ShiftRight<8>(prod)), hn::Set(d32, 255));
    return hn::Or(hn::And(join(e, o), hn::Set(d32, 0x00FFFFFFu)), hn::ShiftLeft<24>(a));
}

// Blit units of up to eight pixels gathered into one vector, UNITS at a time: unit j rides in
// lanes 8j .. 8j + 7, loaded and stored through the address 8j pixels before it (the masked loads
// and stores touch only its own pixels). A blit's units are distinct pixels of the frame, so any
// of them may share a step.
struct UnitBatch {
    uint32_t* out[UNITS];
    const uint32_t* src[UNITS];
    int count[UNITS];
    int n = 0;
};

HWY_INLINE M32 unit_mask(int j, int count) {
    const D32 d;
    return hn::AndNot(hn::FirstN(d, (size_t)(8 * j)), hn::FirstN(d, (size_t)(8 * j + count)));
}

HWY_INLINE void batch_flush(UnitBatch& b, V32 lev, bool full) {
    const D32 d;
    if (b.n == 0) return;
    V32 s = hn::Zero(d), t = hn::Zero(d);
    M32 m[UNITS];
    for (int j = 0; j < b.n; j++) {
        m[j] = unit_mask(j, b.count[j]);
        const uint32_t* sp = (const uint32_t*)((uintptr_t)b.src[j] - 32 * (uintptr_t)j);
        const uint32_t* op = (const uint32_t*)((uintptr_t)b.out[j] - 32 * (uintptr_t)j);
        s = hn::Or(s, hn::MaskedLoad(m[j], d, sp));
        t = hn::Or(t, hn::MaskedLoad(m[j], d, op));
    }
    const V32 r = blend(s, t, lev, full);
    for (int j = 0; j < b.n; j++)
        hn::BlendedStore(r, m[j], d, (uint32_t*)((uintptr_t)b.out[j] - 32 * (uintptr_t)j));
    b.n = 0;
}

HWY_INLINE void batch_add(UnitBatch& b, uint32_t* out, const uint32_t* src, int count, V32 lev, bool full) {
    b.out[b.n] = out, b.src[b.n] = src, b.count[b.n] = count;
    if (++b.n == UNITS) batch_flush(b, lev, full);
}

// A blit's rows of the band, blended a vector of eight-pixel units a step, where a unit holds a
// pixel that is not clear (the clear ones would leave the frame as it is).
void band_pictures(uint32_t* T, int W, int y0, int y1, const QrBlitJob* jobs, int count, const int32_t* lit,
                   const QrUnitRows* unit_rows, int32_t* lit_next) {
    const D32 d;
    thread_local std::vector<uint32_t> units;
    const V32 amask = hn::Set(d, 0xFF000000u);
    for (int i = 0; i < count; i++) {
        const QrBlitJob& b = jobs[i];
        const int ya = std::max(b.ya, y0), yb = std::min(b.yb, y1);
        if (ya >= yb) continue;
        const int per_row = (b.n + 7) / 8, last = b.n % 8 ? b.n % 8 : 8;
        const V32 lev = hn::Set(d, (uint32_t)b.level);
        const bool full = b.level == 255;
        UnitBatch batch;
        if (b.unit_at >= 0) {
            // each unit's rows are listed: those of the band from the first at or past its top, found
            // for the first of the caller's bands the blit reaches, then where the band before
            // stopped (lit_next, the caller's own)
            const int sa = b.sy + (ya - b.ya), sb = b.sy + (yb - b.ya);
            const int64_t shift = b.ya - b.sy;  // frame row of picture row 0
            for (int u = 0; u < per_row; u++) {
                const QrUnitRows& ur = unit_rows[b.unit_at + u];
                int32_t& next = lit_next[b.unit_at + u];
                const int32_t* end = lit + ur.first + ur.count;
                const int32_t* r = next >= 0 ? lit + next : std::lower_bound(lit + ur.first, end, sa);
                const int32_t* e = r;
                while (e < end && *e < sb) e++;
                next = (int32_t)(e - lit);
                const int c = u == per_row - 1 ? last : 8;
                uint32_t* const out = T + b.x + 8 * u;
                const uint32_t* const src = b.src + 8 * u;
                for (; r < e; r++)
                    batch_add(batch, out + (shift + *r) * W, src + (int64_t)(*r - b.sy) * b.stride, c, lev, full);
            }
        } else {
            // a row's units that are not clear listed without a branch, then blended while the row
            // is in the cache
            const int vecs = (b.n + NP - 1) / NP;
            if (units.size() < (size_t)(UNITS * vecs)) units.resize((size_t)(UNITS * vecs));
            uint32_t* list = units.data();
            for (int y = ya; y < yb; y++) {
                const uint32_t* src = b.src + (int64_t)(y - b.ya) * b.stride;
                uint32_t* out = T + (int64_t)y * W + b.x;
                int listed = 0;
                for (int v = 0; v < vecs; v++) {
                    const int left = b.n - NP * v;
                    const M32 m = hn::FirstN(d, (size_t)std::min(left, NP));
                    // a wide picture's rows come from memory: ask for them a few rows ahead
                    hwy::Prefetch(src + NP * v + 4 * (int64_t)b.stride);
                    const M32 lit_px = hn::And(m, hn::Ne(hn::And(hn::MaskedLoad(m, d, src + NP * v), amask), hn::Zero(d)));
                    uint8_t bits[8] = {};
                    hn::StoreMaskBits(d, lit_px, bits);
                    for (int j = 0; j < UNITS; j++) {
                        list[listed] = (uint32_t)(UNITS * v + j);
                        listed += bits[j] != 0;
                    }
                }
                for (int j = 0; j < listed; j++) {
                    const int u = (int)list[j];
                    batch_add(batch, out + 8 * u, src + 8 * u, u == per_row - 1 ? last : 8, lev, full);
                }
            }
        }
        batch_flush(batch, lev, full);
    }
}

// A picture's map of clear blocks: per row, bit i set when pixels 8i .. 8i + 7 hold one that is
// not clear. For a narrow picture drawn many times over, the map is read in place of its rows.
void clear_map(const Picture* pic, std::vector<uint64_t>& rows) {
    const D32 d;
    const int w = pic->width, h = pic->height;
    rows.assign((size_t)h, 0);
    const V32 amask = hn::Set(d, 0xFF000000u);
    for (int y = 0; y < h; y++) {
        const uint32_t* px = (const uint32_t*)pic->pixels + (int64_t)y * w;
        uint64_t bits = 0;
        for (int x = 0; x < w; x += NP) {
            const M32 m = hn::FirstN(d, (size_t)std::min(w - x, NP));
            const M32 lit_px = hn::And(m, hn::Ne(hn::And(hn::MaskedLoad(m, d, px + x), amask), hn::Zero(d)));
            uint8_t b[8] = {};
            hn::StoreMaskBits(d, lit_px, b);
            for (int j = 0; j < UNITS; j++) bits |= (uint64_t)(b[j] != 0) << (x / 8 + j);
        }
        rows[(size_t)y] = bits;
    }
}

// One row of a flat line_alpha line, pixels x0 .. x1: channel = (v w) >> 16 + (colour (0xFFFF - w)) >> 16;
// the alpha stays.
void flat_row(uint32_t* row, int x0, int x1, const uint8_t* rgb, uint32_t w) {
    const D16 d;
    const D32 d32;
    const uint32_t c[3] = {rgb[2], rgb[1], rgb[0]}, nw = 0xFFFF - w;
    const V16 wv = hn::Set(d, (uint16_t)w);
    // the colour's shares: B and R in the even bytes' lanes, G (and none for the alpha) in the odd
    const V16 ce = hn::BitCast(d, hn::Set(d32, (c[0] * nw >> 16) | (c[2] * nw >> 16) << 16));
    const V16 co = hn::BitCast(d, hn::Set(d32, c[1] * nw >> 16));
    const V32 amask = hn::Set(d32, 0xFF000000u);
    for (int x = x0; x <= x1; x += NP) {
        const M32 m = hn::FirstN(d32, (size_t)std::min(x1 - x + 1, NP));
        const V32 px = hn::MaskedLoad(m, d32, row + x);
        const V32 out = join(hn::Add(hn::MulHigh(even(px), wv), ce), hn::Add(hn::MulHigh(odd(px), wv), co));
        hn::BlendedStore(hn::Or(hn::AndNot(amask, out), hn::And(amask, px)), m, d32, row + x);
    }
}

// gfx_blit_alpha2 of whole rows with the formula's table: the picture's rows blended, the alpha
// raised by A level / 256 to at most 255. Clear pixels keep the frame.
void rows_raise(uint32_t* T, int x, int y, int h, const Picture* pic, int sy, int level) {
    const D32 d;
    BlitRegion r;
    if (!gfx_blit_clip(T, x, y, -1, h, pic, 0, sy, PICTURE_KIND_BGRA32, &r)) return;
    level = clamp_int(level, 0, 255);
    const bool full = level == 255;
    const V32 lev = hn::Set(d, (uint32_t)level);
    for (int row = 0; row < r.h; row++) {
        const uint32_t* src = (const uint32_t*)pic->pixels + (int64_t)(r.sy + row) * pic->width + r.sx;
        uint32_t* out = T + (int64_t)(r.y + row) * render_width + r.x;
        for (int i = 0; i < r.w; i += NP) {
            const M32 m = hn::FirstN(d, (size_t)std::min(r.w - i, NP));
            const V32 s = hn::MaskedLoad(m, d, src + i), t = hn::MaskedLoad(m, d, out + i);
            hn::BlendedStore(blend(s, t, lev, full, true), m, d, out + i);
        }
    }
}

const QrLanes lanes = {band_lines, band_pictures, clear_map, flat_row, rows_raise};

void draw(uint32_t* T, const TQrParams* p) { qr_draw_lanes(T, p, lanes); }

}  // namespace HWY_NAMESPACE
}  // namespace qr_lanes
HWY_AFTER_NAMESPACE();
#endif

#if HWY_ONCE
constexpr Form<QrDrawFn> qr_draw_forms[QR_DRAW_FORMS] = {
    {SIMD_AVX512, 0, qr_lanes::N_AVX3::draw, "avx512"},
    {SIMD_AVX2, 0, qr_lanes::N_AVX2::draw, "avx2"},
    {SIMD_SCALAR, 0, qr_draw_ref, "scalar"},
};
FORM_FAMILY(QrDrawFn, qr_draw_form, qr_draw_forms);
#endif
