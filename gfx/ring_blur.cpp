// The ring blur's row, written once for every vector width. Where the pixels of a step share one
// radius and the ring stays inside the row (the usual case: flat and black areas) the taps are
// plain loads; near the left and right edges masked loads; otherwise gathers.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "gfx/ring_blur.cpp"
#define HWY_TARGETS (HWY_AVX2 | HWY_AVX3)
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

#include "gfx/ring_blur.h"

HWY_BEFORE_NAMESPACE();
namespace ring_blur {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
using D = hn::ScalableTag<int32_t>;
using V = hn::Vec<D>;

// One tap, each byte divided by 8.
HWY_INLINE V eighth(V p) { return hn::And(hn::ShiftRight<3>(p), hn::Set(D(), 0x1F1F1F1F)); }

// base[index] lane by lane. The AVX2 gather instruction is slower than plain loads on the
// processors we run on (by a third on some, faster on none measured), so AVX2 loads the eight
// entries into place; AVX-512 keeps its gather.
HWY_INLINE V gather(const int32_t* base, V index) {
#if HWY_TARGET == HWY_AVX2
    const __m128i lo = _mm256_castsi256_si128(index.raw), hi = _mm256_extracti128_si256(index.raw, 1);
    const uint64_t i0 = (uint64_t)_mm_cvtsi128_si64(lo), i1 = (uint64_t)_mm_extract_epi64(lo, 1);
    const uint64_t i2 = (uint64_t)_mm_cvtsi128_si64(hi), i3 = (uint64_t)_mm_extract_epi64(hi, 1);
    const auto at = [base](uint64_t pair, int half) { return base[(int32_t)(uint32_t)(pair >> (32 * half))]; };
    __m128i p0 = _mm_cvtsi32_si128(at(i0, 0)), p1 = _mm_cvtsi32_si128(at(i2, 0));
    p0 = _mm_insert_epi32(p0, at(i0, 1), 1), p1 = _mm_insert_epi32(p1, at(i2, 1), 1);
    p0 = _mm_insert_epi32(p0, at(i1, 0), 2), p1 = _mm_insert_epi32(p1, at(i3, 0), 2);
    p0 = _mm_insert_epi32(p0, at(i1, 1), 3), p1 = _mm_insert_epi32(p1, at(i3, 1), 3);
    return V{_mm256_inserti128_si256(_mm256_castsi128_si256(p0), p1, 1)};
#else
    return hn::GatherIndex(D(), base, index);
#endif
}

HWY_INLINE V grey(V p) {
    const V byte = hn::Set(D(), 0xFF);
    return hn::Add(hn::Add(hn::And(p, byte), hn::And(hn::ShiftRight<8>(p), byte)), hn::And(hn::ShiftRight<16>(p), byte));
}

void ring_blur_row(uint32_t* out, const uint32_t* src, int y, const int32_t* radius, int x0, int x1, int w, int h) {
    const D d;
    const int N = (int)hn::Lanes(d);
    const int32_t* base = reinterpret_cast<const int32_t*>(src);
    const int32_t* row = base + (int64_t)y * w;
    int x = x0;
    for (; x + N <= x1; x += N) {
        const V p = hn::LoadU(d, row + x), g = grey(p);
        // one grey is one radius without waiting for a gather
        const int g0 = hn::GetLane(g);
        const int r0 = radius[g0];
        bool one = hn::AllTrue(d, hn::Eq(g, hn::Set(d, g0)));
        V r = hn::Set(d, r0);
        if (!one) {
            r = gather(radius, g);
            one = hn::AllTrue(d, hn::Eq(r, hn::Set(d, r0)));
        }
        int32_t* o = reinterpret_cast<int32_t*>(out) + x;
        if (one) {
            const int32_t* ru = base + (int64_t)(y - r0 < 0 ? y : y - r0) * w + x;
            const int32_t* rd = base + (int64_t)(y + r0 >= h ? y : y + r0) * w + x;
            const int32_t* rm = row + x;
            const V cu = hn::LoadU(d, ru), cd = hn::LoadU(d, rd);
            V sum = hn::Add(eighth(cu), eighth(cd));
            if (x - r0 >= 0 && x + N - 1 + r0 < w) {
                for (const int32_t* rp : {rm, ru, rd})
                    sum = hn::Add(sum, hn::Add(eighth(hn::LoadU(d, rp - r0)), eighth(hn::LoadU(d, rp + r0))));
            } else {
                // near the left or right edge: lanes whose tap would leave the row take their own
                // column; the masked loads never touch what lies outside it
                const V xs = hn::Iota(d, x);
                const auto ml = hn::Gt(hn::Sub(xs, r), hn::Set(d, -1));
                const auto mr = hn::Lt(hn::Add(xs, r), hn::Set(d, w));
                const V own[3] = {p, cu, cd};
                const int32_t* rows[3] = {rm, ru, rd};
                for (int k = 0; k < 3; k++) {
                    const V a = hn::IfThenElse(ml, hn::MaskedLoad(ml, d, rows[k] - r0), own[k]);
                    const V b = hn::IfThenElse(mr, hn::MaskedLoad(mr, d, rows[k] + r0), own[k]);
                    sum = hn::Add(sum, hn::Add(eighth(a), eighth(b)));
                }
            }
            hn::StoreU(sum, d, o);
            continue;
        }
        // the ring's clamps in lanes and eight gathered taps
        const V xs = hn::Iota(d, x), yv = hn::Set(d, y), wv = hn::Set(d, w), zero = hn::Zero(d);
        V xl = hn::Sub(xs, r), xr = hn::Add(xs, r), yu = hn::Sub(yv, r), yd = hn::Add(yv, r);
        xl = hn::IfThenElse(hn::Lt(xl, zero), xs, xl);
        xr = hn::IfThenElse(hn::Gt(xr, hn::Set(d, w - 1)), xs, xr);
        yu = hn::IfThenElse(hn::Lt(yu, zero), yv, yu);
        yd = hn::IfThenElse(hn::Gt(yd, hn::Set(d, h - 1)), yv, yd);
        const V ou = hn::Mul(yu, wv), om = hn::Mul(yv, wv), od = hn::Mul(yd, wv);
        const auto tap = [&](V at) HWY_ATTR { return eighth(gather(base, at)); };
        V sum = hn::Add(tap(hn::Add(om, xl)), tap(hn::Add(om, xr)));
        sum = hn::Add(sum, hn::Add(tap(hn::Add(ou, xs)), tap(hn::Add(od, xs))));
        sum = hn::Add(sum, hn::Add(tap(hn::Add(ou, xl)), tap(hn::Add(ou, xr))));
        sum = hn::Add(sum, hn::Add(tap(hn::Add(od, xl)), tap(hn::Add(od, xr))));
        hn::StoreU(sum, d, o);
    }
    for (; x < x1; x++) {
        const uint32_t v = src[(int64_t)y * w + x];
        out[x] = ring_blur_sum(src, x, y, radius[(v & 255) + ((v >> 8) & 255) + ((v >> 16) & 255)], w, h);
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace ring_blur
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
static void ring_blur_row_scalar(uint32_t* out, const uint32_t* src, int y, const int32_t* radius, int x0, int x1,
                                 int w, int h) {
    const uint32_t* row = src + (int64_t)y * w;
    for (int x = x0; x < x1; x++) {
        const uint32_t v = row[x];
        out[x] = ring_blur_sum(src, x, y, radius[(v & 255) + ((v >> 8) & 255) + ((v >> 16) & 255)], w, h);
    }
}

// The AVX-512 form stays: sixteen-lane gathers and mask registers are where it gains.
constexpr Form<RingBlurRowFn> ring_blur_row_forms[RING_BLUR_ROW_FORMS] = {
    {SIMD_AVX512, 0, ring_blur::N_AVX3::ring_blur_row, "avx512"},
    {SIMD_AVX2, 0, ring_blur::N_AVX2::ring_blur_row, "avx2"},
    {SIMD_SCALAR, 0, ring_blur_row_scalar, "scalar"},
};
FORM_FAMILY(RingBlurRowFn, ring_blur_row_form, ring_blur_row_forms);
#endif
