// t_packf's spark pass and frame fill in vector lanes, written once for every width and compiled
// for AVX2: both stream their bytes, where AVX-512 gains nothing worth a form.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "sources/scenes/t_packf_lanes.cpp"
#define HWY_TARGETS (HWY_AVX2)
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

#include <cstddef>

#include "base/frame.h"
#include "gfx/gfxlib.h"
#include "sources/scenes/t_packf.h"

#if HWY_TARGET == HWY_AVX2
HWY_BEFORE_NAMESPACE();
namespace packf_lanes {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
using D32 = hn::ScalableTag<uint32_t>;
using DI = hn::ScalableTag<int32_t>;
using V32 = hn::Vec<D32>;
using VI = hn::Vec<DI>;

// The pool is mostly dead records: a step of a vector's worth of records (six vectors of their
// bytes) tests every alive byte at once and is passed over when none is set; a step with a live
// record draws its records in order, so the last record on a pixel wins.
void draw_sparks(uint32_t* T) {
    static_assert(sizeof(PackfSpark) == 24 && offsetof(PackfSpark, alive) == 0, "records of 24 bytes");
    const hn::ScalableTag<uint8_t> d;
    const int NB = (int)hn::Lanes(d), step = NB / 4;  // six vectors hold NB / 4 records
    const int W = render_width, H = render_height;
    alignas(64) uint8_t alive_at[6][hn::MaxLanes(hn::ScalableTag<uint8_t>())];
    for (int v = 0; v < 6; v++)
        for (int i = 0; i < NB; i++) alive_at[v][i] = (NB * v + i) % 24 == 0 ? 0xFF : 0;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(static_cast<const void*>(packf.sparks));
    int i = 0;
    for (; i + step <= PACKF_SPARKS; i += step) {
        const uint8_t* b = bytes + (int64_t)24 * i;
        auto any = hn::And(hn::LoadU(d, b), hn::Load(d, alive_at[0]));
        for (int v = 1; v < 6; v++) any = hn::Or(any, hn::And(hn::LoadU(d, b + NB * v), hn::Load(d, alive_at[v])));
        if (hn::AllTrue(d, hn::Eq(any, hn::Zero(d)))) continue;
        for (int k = i; k < i + step; k++) packf_spark_draw(T, packf.sparks[k], W, H);
    }
    for (; i < PACKF_SPARKS; i++) packf_spark_draw(T, packf.sparks[i], W, H);
}

// gfx_fill's bytes (R << 16 | G << 8 | B, alpha 0).
void fill(uint32_t* T, const uint8_t* rgb) {
    const hn::ScalableTag<uint32_t> d;
    const uint32_t colour = (uint32_t)rgb[0] << 16 | (uint32_t)rgb[1] << 8 | rgb[2];
    const int64_t count = (int64_t)render_width * render_height, N = (int64_t)hn::Lanes(d);
    const auto v = hn::Set(d, colour);
    int64_t i = 0;
    for (; i + N <= count; i += N) hn::StoreU(v, d, T + i);
    for (; i < count; i++) T[i] = colour;
}

}  // namespace HWY_NAMESPACE
}  // namespace packf_lanes
HWY_AFTER_NAMESPACE();
#endif

#if HWY_ONCE
constexpr Form<PackfSparksFn> packf_sparks_forms[PACKF_SPARKS_FORMS] = {
    {SIMD_AVX2, 0, packf_lanes::N_AVX2::draw_sparks, "avx2"},
    {SIMD_SCALAR, 0, packf_draw_sparks_ref, "scalar"},
};
FORM_FAMILY(PackfSparksFn, packf_sparks_form, packf_sparks_forms);

constexpr Form<PackfFillFn> packf_fill_forms[PACKF_FILL_FORMS] = {
    {SIMD_AVX2, 0, packf_lanes::N_AVX2::fill, "avx2"},
    {SIMD_SCALAR, 0, gfx_fill, "scalar"},
};
FORM_FAMILY(PackfFillFn, packf_fill_form, packf_fill_forms);
#endif
