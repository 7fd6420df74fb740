// The bytes of 32-bit pixels in 16-bit lanes, for the width-generic kernels: a pixel's B and R
// (the even bytes) or G and A (the odd ones), each in its lane's low byte, and back; and the
// division by 127 of the blend table's formula. Included once per vector target, inside no
// namespace, by a file that compiles its kernels with Highway's foreach_target.
#if defined(VELL_GFX_BYTE_LANES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef VELL_GFX_BYTE_LANES_INL_H_
#undef VELL_GFX_BYTE_LANES_INL_H_
#else
#define VELL_GFX_BYTE_LANES_INL_H_
#endif

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace byte_lanes {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

template <class V32>
HWY_INLINE auto even_bytes(V32 v) {
    const hn::Repartition<uint16_t, hn::DFromV<V32>> d;
    return hn::And(hn::BitCast(d, v), hn::Set(d, 0x00FF));
}
template <class V32>
HWY_INLINE auto odd_bytes(V32 v) {
    const hn::Repartition<uint16_t, hn::DFromV<V32>> d;
    return hn::ShiftRight<8>(hn::BitCast(d, v));
}
// Lanes of at most 255 back into pixels.
template <class V16>
HWY_INLINE auto join_bytes(V16 e, V16 o) {
    const hn::Repartition<uint32_t, hn::DFromV<V16>> d;
    return hn::BitCast(d, hn::Or(e, hn::ShiftLeft<8>(o)));
}
// trunc(x / 127) for x below 32640 (a byte times at most 127).
template <class V16>
HWY_INLINE V16 div127(V16 x) {
    return hn::ShiftRight<6>(hn::MulHigh(x, hn::Set(hn::DFromV<V16>(), 33027)));
}

}  // namespace HWY_NAMESPACE
}  // namespace byte_lanes
HWY_AFTER_NAMESPACE();

#endif
