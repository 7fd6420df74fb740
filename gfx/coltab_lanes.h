// The blend table's formula in Highway lanes, trunc(c k / 127) per byte, for the kernels that
// compute coltab's rows instead of looking them up. No include guard: a kernel file includes it
// once inside each target pass of its own (between its HWY_TARGET checks), before its bodies.
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace coltab_lanes {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D32 = hn::ScalableTag<uint32_t>;
using D16 = hn::ScalableTag<uint16_t>;
using V32 = hn::Vec<D32>;
using V16 = hn::Vec<D16>;

// x / 127 for x up to 127 x 255, as x 33027 >> 22.
HWY_INLINE V16 div127(V16 x) { return hn::ShiftRight<6>(hn::MulHigh(x, hn::Set(D16(), 33027))); }

// k of each pixel (below 128) in both of its 16-bit halves.
HWY_INLINE V16 both_halves(V32 k) { return hn::BitCast(D16(), hn::Or(k, hn::ShiftLeft<16>(k))); }

// Every byte of p times k / 127 (k as both_halves gives it): the even and the odd bytes in 16-bit
// lanes of their own, so no unpacking and no lane order to keep.
HWY_INLINE V32 scale127(V32 p, V16 k) {
    const D16 d16;
    const V16 p16 = hn::BitCast(d16, p);
    const V16 even = div127(hn::Mul(hn::And(p16, hn::Set(d16, 0xFF)), k));
    const V16 odd = div127(hn::Mul(hn::ShiftRight<8>(p16), k));
    return hn::BitCast(D32(), hn::Or(even, hn::ShiftLeft<8>(odd)));
}

// q k / 127 + p (127 - k) / 127 per byte: coltab[k][q] + coltab[127 - k][p].
HWY_INLINE V32 mix127(V32 q, V32 p, V16 k) {
    const D16 d16;
    const V16 rest = hn::Sub(hn::Set(d16, 127), k);
    const V16 q16 = hn::BitCast(d16, q), p16 = hn::BitCast(d16, p), low = hn::Set(d16, 0xFF);
    const V16 even = hn::Add(div127(hn::Mul(hn::And(q16, low), k)), div127(hn::Mul(hn::And(p16, low), rest)));
    const V16 odd = hn::Add(div127(hn::Mul(hn::ShiftRight<8>(q16), k)), div127(hn::Mul(hn::ShiftRight<8>(p16), rest)));
    return hn::BitCast(D32(), hn::Or(even, hn::ShiftLeft<8>(odd)));
}

// The colour bytes of c, the alpha byte of p.
HWY_INLINE V32 keep_alpha(V32 p, V32 c) {
    const D32 d;
    return hn::Or(hn::And(p, hn::Set(d, 0xFF000000u)), hn::And(c, hn::Set(d, 0x00FFFFFFu)));
}

}  // namespace HWY_NAMESPACE
}  // namespace coltab_lanes
HWY_AFTER_NAMESPACE();
