// t_packf's spark pass and frame fill in vector lanes, written once for every width. The spark
// pass gathers its records' fields, so AVX-512's sixteen-lane gathers keep a form of their own;
// the fill streams stores, where AVX-512 gains nothing worth one.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "sources/scenes/t_packf_lanes.cpp"
#define HWY_TARGETS (HWY_AVX2 | HWY_AVX3)
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

#include <cstddef>

#include "base/frame.h"
#include "gfx/gfxlib.h"
#include "sources/scenes/t_packf.h"

#if HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_AVX3
HWY_BEFORE_NAMESPACE();
namespace packf_lanes {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
using DI = hn::ScalableTag<int32_t>;
using DF = hn::ScalableTag<float>;
using VI = hn::Vec<DI>;

// N records a step, their fields gathered; a step without a live record is passed over. The
// live pixels are written in record order, so the last record on a pixel wins.
void draw_sparks(uint32_t* T) {
    static_assert(sizeof(PackfSpark) % 4 == 0 && offsetof(PackfSpark, alive) == 0, "records of whole words");
    constexpr int WORDS = (int)(sizeof(PackfSpark) / 4);
    const DI d;
    const DF df;
    const int N = (int)hn::Lanes(d);
    const int W = render_width, H = render_height;
    const VI rec = hn::Mul(hn::Iota(d, 0), hn::Set(d, WORDS));
    const VI at_colour = hn::Add(rec, hn::Set(d, (int)(offsetof(PackfSpark, colour) / 4)));
    const VI at_x = hn::Add(rec, hn::Set(d, (int)(offsetof(PackfSpark, x) / 4)));
    const VI at_y = hn::Add(rec, hn::Set(d, (int)(offsetof(PackfSpark, y) / 4)));
    const VI width = hn::Set(d, W), height = hn::Set(d, H), zero = hn::Zero(d), alive_byte = hn::Set(d, 0xFF);
    alignas(64) int32_t at[hn::MaxLanes(DI())], colours[hn::MaxLanes(DI())];
    const int32_t* words = reinterpret_cast<const int32_t*>(static_cast<const void*>(packf.sparks));
    const float* floats = reinterpret_cast<const float*>(static_cast<const void*>(packf.sparks));
    int i = 0;
    for (; i + N <= PACKF_SPARKS; i += N) {
        const int64_t o = (int64_t)WORDS * i;
        auto m = hn::Ne(hn::And(hn::GatherIndex(d, words + o, rec), alive_byte), zero);
        if (hn::AllFalse(d, m)) continue;
        const VI x = hn::ConvertTo(d, hn::GatherIndex(df, floats + o, at_x));
        const VI y = hn::ConvertTo(d, hn::GatherIndex(df, floats + o, at_y));
        m = hn::And(m, hn::And(hn::Gt(x, hn::Set(d, -1)), hn::Gt(y, hn::Set(d, -1))));
        m = hn::And(m, hn::And(hn::Lt(x, width), hn::Lt(y, height)));
        if (hn::AllFalse(d, m)) continue;
        const size_t n = hn::CompressStore(hn::Add(hn::Mul(y, width), x), m, d, at);
        hn::CompressStore(hn::GatherIndex(d, words + o, at_colour), m, d, colours);
        for (size_t k = 0; k < n; k++) T[at[k]] = (uint32_t)colours[k];
    }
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
    {SIMD_AVX512, 0, packf_lanes::N_AVX3::draw_sparks, "avx512"},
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
