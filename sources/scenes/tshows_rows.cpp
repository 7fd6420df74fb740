// The plasma shows' row: the background's alpha from the two map rows, then the background over
// black. Written once for every width; compiled for AVX2 alone, as a row that streams its bytes
// gains nothing worth a form from AVX-512.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "sources/scenes/tshows_rows.cpp"
#define HWY_TARGETS (HWY_AVX2)
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

#include "sources/scenes/tshows.h"

#if HWY_TARGET == HWY_AVX2
HWY_BEFORE_NAMESPACE();
namespace tshows_rows {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
using D32 = hn::ScalableTag<uint32_t>;
using DI = hn::ScalableTag<int32_t>;
using D16 = hn::ScalableTag<uint16_t>;
using V32 = hn::Vec<D32>;
using V16 = hn::Vec<D16>;

// channel c (A / 2) / 127 for B, G and R, alpha 0; trunc(v / 127) = mulhi(v, 33027) >> 6 for
// every v below 32640.
HWY_INLINE V32 dim(V32 p) {
    const D16 d16;
    const V32 k = hn::ShiftRight<25>(p);
    const V16 kk = hn::BitCast(d16, hn::Or(k, hn::ShiftLeft<16>(k)));
    const V16 magic = hn::Set(d16, 33027);
    const V16 e = hn::And(hn::BitCast(d16, p), hn::Set(d16, 0x00FF)), o = hn::ShiftRight<8>(hn::BitCast(d16, p));
    const V16 qe = hn::ShiftRight<6>(hn::MulHigh(hn::Mul(e, kk), magic));
    const V16 qo = hn::ShiftRight<6>(hn::MulHigh(hn::Mul(o, kk), magic));
    return hn::And(hn::BitCast(D32(), hn::Or(qe, hn::ShiftLeft<8>(qo))), hn::Set(D32(), 0x00FFFFFFu));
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

}  // namespace HWY_NAMESPACE
}  // namespace tshows_rows
HWY_AFTER_NAMESPACE();
#endif

#if HWY_ONCE
constexpr Form<ShowPlasmaRowFn> show_plasma_row_forms[SHOW_PLASMA_ROW_FORMS] = {
    {SIMD_AVX2, 0, tshows_rows::N_AVX2::plasma_row, "avx2"},
    {SIMD_SCALAR, 0, show_plasma_row_scalar, "scalar"},
};
FORM_FAMILY(ShowPlasmaRowFn, show_plasma_row_form, show_plasma_row_forms);
#endif
