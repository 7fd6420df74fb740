// The shows' rows, each written once for every width. The plasma row (the background's alpha from
// the two map rows, then the background over black) streams its bytes: AVX2 alone, as AVX-512
// gains nothing worth a form there. The box blur's running sums are prefix sums across the vector,
// which AVX-512 takes eight pixels a step.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "sources/scenes/tshows_rows.cpp"
#define HWY_TARGETS (HWY_AVX2 | HWY_AVX3)
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

#include "gfx/byte_lanes-inl.h"

#include "sources/scenes/tshows.h"

#if HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_AVX3
HWY_BEFORE_NAMESPACE();
namespace tshows_rows {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
using D32 = hn::ScalableTag<uint32_t>;
using DI = hn::ScalableTag<int32_t>;
using D16 = hn::ScalableTag<uint16_t>;
using V32 = hn::Vec<D32>;
using V16 = hn::Vec<D16>;

// channel c (A / 2) / 127 for B, G and R, alpha 0.
HWY_INLINE V32 dim(V32 p) {
    const D16 d16;
    const V32 k = hn::ShiftRight<25>(p);
    const V16 kk = hn::BitCast(d16, hn::Or(k, hn::ShiftLeft<16>(k)));
    namespace bl = byte_lanes::HWY_NAMESPACE;
    const V16 qe = bl::div127(hn::Mul(bl::even_bytes(p), kk)), qo = bl::div127(hn::Mul(bl::odd_bytes(p), kk));
    return hn::And(bl::join_bytes(qe, qo), hn::Set(D32(), 0x00FFFFFFu));
}

void plasma_row(uint32_t* out, uint32_t* px, const uint8_t* fr, const uint8_t* sr, int b, int wa, int pw) {
    const D32 d;
    const DI di;
    const hn::Rebind<uint8_t, DI> d8;
    const int N = (int)hn::Lanes(d);
    const auto base = hn::Set(di, b - 256), top = hn::Set(di, 1023 - b), zero = hn::Zero(di), c255 = hn::Set(di, 255);
    const V32 rgb = hn::Set(d, 0x00FFFFFFu);
    int x = 0;
    for (; x + N <= wa; x += N) {
        const auto f = hn::Add(hn::PromoteTo(di, hn::LoadU(d8, fr + x)), hn::PromoteTo(di, hn::LoadU(d8, sr + x)));
        const auto up = hn::Min(hn::Max(hn::Add(base, f), zero), c255);
        const auto down = hn::Min(hn::Max(hn::Sub(top, f), zero), c255);
        const V32 a = hn::ShiftLeft<24>(hn::BitCast(d, hn::Min(up, down)));
        const V32 p = hn::Or(hn::And(hn::LoadU(d, px + x), rgb), a);
        hn::StoreU(p, d, px + x);
        hn::StoreU(dim(p), d, out + x);
    }
    // the reference's steps for the last pixels with an alpha (wa <= pw), then the dim past them
    show_plasma_row_scalar(out + x, px + x, fr ? fr + x : fr, sr ? sr + x : sr, b, wa - x, wa - x);
    int i = wa;
    for (; i + N <= pw; i += N) hn::StoreU(dim(hn::LoadU(d, px + i)), d, out + i);
    show_plasma_row_scalar(out + i, px + i, nullptr, nullptr, b, 0, pw - i);
}

// One row of the horizontal box blur of radius n (below W - 1): the running sum as a prefix sum
// of its steps, enter minus leave, over a vector of pixels at once (a pixel's four channels in
// 16-bit lanes), carried on from the last sum. A sum of n pixels is below 256 n <= 65280, so the
// prefix sums wrap and come back exact, and floor(s / n) for any 16-bit s is the round-up
// multiply of Granlund and Montgomery, t = mulhi(s, M), q = (t + ((s - t) >> 1)) >> (l - 1) with
// l = ceil(log2 n), M = floor(2^16 (2^l - n) / n) + 1 (both shifts 0 for n = 1).
void box_blur_row(const uint32_t* src, uint32_t* d, int W, int n) {
    const D16 d16;
    const hn::Repartition<uint64_t, D16> d64;
    const hn::Rebind<uint8_t, D16> d8;
    const hn::RebindToSigned<D16> ds16;
    const int P = (int)hn::Lanes(d64);  // pixels a step
    const int m = n / 2, count = W - n;  // sums at x = 0 .. count - 1, written at x + m
    int l = 0;
    while ((1 << l) < n) l++;
    const V16 M = hn::Set(d16, (uint16_t)(((1u << 16) * ((1u << l) - (unsigned)n)) / (unsigned)n + 1));
    const int sh1 = l > 0 ? 1 : 0, sh2 = l > 0 ? l - 1 : 0;
    // the lanes k pixels before each pixel (none before the first k), and the last pixel's
    alignas(64) int64_t before[3][hn::MaxLanes(hn::ScalableTag<int64_t>())], last[hn::MaxLanes(hn::ScalableTag<int64_t>())];
    int steps = 0;
    for (int k = 1; k < P; k *= 2, steps++)
        for (int i = 0; i < P; i++) before[steps][i] = i >= k ? i - k : 0;
    for (int i = 0; i < P; i++) last[i] = P - 1;
    const uint8_t* s8 = reinterpret_cast<const uint8_t*>(src);
    uint32_t sum[4] = {0, 0, 0, 0};
    for (int i = 0; i < n; i++)
        for (int c = 0; c < 4; c++) sum[c] += s8[4 * i + c];
    const uint64_t first = (uint64_t)sum[0] | (uint64_t)sum[1] << 16 | (uint64_t)sum[2] << 32 | (uint64_t)sum[3] << 48;
    V16 carry = hn::BitCast(d16, hn::Set(d64, first));
    const auto mean = [&](V16 s) HWY_ATTR {
        const V16 q = hn::MulHigh(s, M);
        return hn::ShiftRightSame(hn::Add(q, hn::ShiftRightSame(hn::Sub(s, q), sh1)), sh2);
    };
    const auto put = [&](V16 q, int x) HWY_ATTR {
        hn::StoreU(hn::DemoteTo(d8, hn::BitCast(ds16, q)), d8, reinterpret_cast<uint8_t*>(d + x + m));
    };
    d[m] = show_box_mean(sum, n);
    int x = 1;
    for (; x + P <= count; x += P) {
        V16 a = hn::Sub(hn::PromoteTo(d16, hn::LoadU(d8, s8 + 4 * (x + n - 1))),
                        hn::PromoteTo(d16, hn::LoadU(d8, s8 + 4 * (x - 1))));
        for (int k = 1, j = 0; j < steps; k *= 2, j++) {
            const auto moved = hn::TableLookupLanes(hn::BitCast(d64, a), hn::SetTableIndices(d64, before[j]));
            a = hn::Add(a, hn::BitCast(d16, hn::IfThenElseZero(hn::Not(hn::FirstN(d64, (size_t)k)), moved)));
        }
        const V16 s = hn::Add(a, carry);
        carry = hn::Add(carry, hn::BitCast(d16, hn::TableLookupLanes(hn::BitCast(d64, a), hn::SetTableIndices(d64, last))));
        put(mean(s), x);
    }
    const uint64_t c = hn::GetLane(hn::BitCast(d64, carry));
    for (int k = 0; k < 4; k++) sum[k] = (uint32_t)(c >> (16 * k)) & 0xFFFF;
    show_box_blur_row_finish(src, d, W, n, x, sum);
}

}  // namespace HWY_NAMESPACE
}  // namespace tshows_rows
HWY_AFTER_NAMESPACE();
#endif

#if HWY_ONCE
constexpr Form<ShowBoxBlurRowFn> show_box_blur_row_forms[SHOW_BOX_BLUR_ROW_FORMS] = {
    {SIMD_AVX512, 0, tshows_rows::N_AVX3::box_blur_row, "avx512"},
    {SIMD_AVX2, 0, tshows_rows::N_AVX2::box_blur_row, "avx2"},
    {SIMD_SSE2, 0, show_box_blur_row, "sse2"},
    {SIMD_SCALAR, 0, show_box_blur_row_scalar, "scalar"},
};
FORM_FAMILY(ShowBoxBlurRowFn, show_box_blur_row_form, show_box_blur_row_forms);

constexpr Form<ShowPlasmaRowFn> show_plasma_row_forms[SHOW_PLASMA_ROW_FORMS] = {
    {SIMD_AVX2, 0, tshows_rows::N_AVX2::plasma_row, "avx2"},
    {SIMD_SCALAR, 0, show_plasma_row_scalar, "scalar"},
};
FORM_FAMILY(ShowPlasmaRowFn, show_plasma_row_form, show_plasma_row_forms);
#endif
