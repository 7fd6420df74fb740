// Pixels in Highway lanes and the blend table's formula in them, trunc(c k / 127) per byte, for
// the kernels that compute coltab's rows instead of looking them up. No include guard: a kernel file includes it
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

// The 16-bit lanes of a vector of pixels (whole or half vectors alike).
template <class V>
using D16Of = hn::Repartition<uint16_t, hn::DFromV<V>>;

// x / 127 for x up to 127 x 255, as x 33027 >> 22.
template <class V16>
HWY_INLINE V16 div127(V16 x) {
    return hn::ShiftRight<6>(hn::MulHigh(x, hn::Set(hn::DFromV<V16>(), 33027)));
}

// k of each pixel (below 128) in both of its 16-bit halves.
template <class V>
HWY_INLINE hn::Vec<D16Of<V>> both_halves(V k) {
    return hn::BitCast(D16Of<V>(), hn::Or(k, hn::ShiftLeft<16>(k)));
}

// Every byte of p times k / 127 (k as both_halves gives it): the even and the odd bytes in 16-bit
// lanes of their own, so no unpacking and no lane order to keep.
template <class V, class VK>
HWY_INLINE V scale127(V p, VK k) {
    const D16Of<V> d16;
    const VK p16 = hn::BitCast(d16, p);
    const VK even = div127(hn::Mul(hn::And(p16, hn::Set(d16, 0xFF)), k));
    const VK odd = div127(hn::Mul(hn::ShiftRight<8>(p16), k));
    return hn::BitCast(hn::DFromV<V>(), hn::Or(even, hn::ShiftLeft<8>(odd)));
}

// q k / 127 + p (127 - k) / 127 per byte: coltab[k][q] + coltab[127 - k][p].
template <class V, class VK>
HWY_INLINE V mix127(V q, V p, VK k) {
    const D16Of<V> d16;
    const VK rest = hn::Sub(hn::Set(d16, 127), k);
    const VK q16 = hn::BitCast(d16, q), p16 = hn::BitCast(d16, p), low = hn::Set(d16, 0xFF);
    const VK even = hn::Add(div127(hn::Mul(hn::And(q16, low), k)), div127(hn::Mul(hn::And(p16, low), rest)));
    const VK odd = hn::Add(div127(hn::Mul(hn::ShiftRight<8>(q16), k)), div127(hn::Mul(hn::ShiftRight<8>(p16), rest)));
    return hn::BitCast(hn::DFromV<V>(), hn::Or(even, hn::ShiftLeft<8>(odd)));
}

// The colour bytes of c, the alpha byte of p: one byte select.
template <class V>
HWY_INLINE V keep_alpha(V p, V c) {
    const hn::DFromV<V> d;
    const hn::Repartition<uint8_t, decltype(d)> d8;
    const auto alpha = hn::MaskFromVec(hn::BitCast(d8, hn::Set(d, 0xFF000000u)));
    return hn::BitCast(d, hn::IfThenElse(alpha, hn::BitCast(d8, p), hn::BitCast(d8, c)));
}

// base[index] of every lane (entries widened to 32 bits) by plain loads: on some processors the
// gather instruction is far slower than the loads one by one.
template <class T>
HWY_INLINE V32 gather_loads(const T* base, V32 index) {
#if HWY_TARGET == HWY_AVX2
    const __m128i lo = _mm256_castsi256_si128(index.raw), hi = _mm256_extracti128_si256(index.raw, 1);
    const uint64_t i0 = (uint64_t)_mm_cvtsi128_si64(lo), i1 = (uint64_t)_mm_extract_epi64(lo, 1);
    const uint64_t i2 = (uint64_t)_mm_cvtsi128_si64(hi), i3 = (uint64_t)_mm_extract_epi64(hi, 1);
    auto at = [base](uint64_t pair, int half) { return (int)base[(uint32_t)(pair >> (32 * half))]; };
    __m128i p0 = _mm_cvtsi32_si128(at(i0, 0)), p1 = _mm_cvtsi32_si128(at(i2, 0));
    p0 = _mm_insert_epi32(p0, at(i0, 1), 1), p1 = _mm_insert_epi32(p1, at(i2, 1), 1);
    p0 = _mm_insert_epi32(p0, at(i1, 0), 2), p1 = _mm_insert_epi32(p1, at(i3, 0), 2);
    p0 = _mm_insert_epi32(p0, at(i1, 1), 3), p1 = _mm_insert_epi32(p1, at(i3, 1), 3);
    return V32{_mm256_inserti128_si256(_mm256_castsi128_si256(p0), p1, 1)};
#else
    const D32 d;
    alignas(64) uint32_t at[64 / sizeof(uint32_t)];
    hn::Store(index, d, at);
    for (size_t k = 0; k < hn::Lanes(d); k++) at[k] = (uint32_t)base[at[k]];
    return hn::Load(d, at);
#endif
}

}  // namespace HWY_NAMESPACE
}  // namespace coltab_lanes
HWY_AFTER_NAMESPACE();
