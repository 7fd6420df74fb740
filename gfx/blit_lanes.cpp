#include <climits>
#include <cstring>

#include "base/frame.h"
#include "gfx/blit_lanes.h"
#include "gfx/gfxlib.h"

#include "gfx/pixel_avx2.h"  // div127_epu16 of the SSE2 row

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "gfx/blit_lanes.cpp"
#define HWY_TARGETS HWY_AVX2
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

// the static pass is Highway's scalar target, which no form uses
#if HWY_TARGET != HWY_SCALAR
HWY_BEFORE_NAMESPACE();
namespace blit_lanes {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// A register of pixels a step, the row's last ones through a lane mask. The channels go in 16-bit
// lanes: B and R from the low bytes of the pixel's two halves, G and A from the high ones, each
// weight in both halves of its pixel; v x k / 127 for v x k below 65536 is a multiply-high and a
// shift. Steps whose weights are all 0 keep the destination, as the table's rows 0 and 127 would.
void lanes_row(uint32_t* d, const uint32_t* s, int n, const BlitLanesSetup& c) {
    const hn::ScalableTag<uint32_t> d32;
    const hn::Repartition<uint16_t, decltype(d32)> d16;
    using V16 = hn::Vec<decltype(d16)>;
    const int lanes = (int)hn::Lanes(d32);
    const auto level = hn::Set(d32, (uint32_t)c.level);
    const auto low_byte = hn::Set(d16, 0x00FF), c127 = hn::Set(d16, 127), magic = hn::Set(d16, 33027);
    // B with R, and G with A (whose result the destination's alpha replaces)
    const auto tint_br = hn::BitCast(d16, hn::Set(d32, (uint32_t)c.tint_ch[0] | (uint32_t)c.tint_ch[2] << 16));
    const auto tint_ga = hn::BitCast(d16, hn::Set(d32, (uint32_t)c.tint_ch[1]));
    const auto colour_mask = hn::Set(d32, 0x00FFFFFFu);
    const auto div127 = [&](V16 x) { return hn::ShiftRight<6>(hn::MulHigh(x, magic)); };
    for (int i = 0; i < n; i += lanes) {
        const bool whole = n - i >= lanes;
        const auto live = hn::FirstN(d32, (size_t)(n - i));
        const auto src = whole ? hn::LoadU(d32, s + i) : hn::MaskedLoad(live, d32, s + i);
        const auto A = hn::ShiftRight<24>(src);
        const auto k = c.half ? hn::ShiftRight<1>(A) : hn::ShiftRight<9>(hn::Mul(A, level));
        if (hn::AllTrue(d32, hn::Eq(k, hn::Zero(d32)))) continue;
        const auto dst = whole ? hn::LoadU(d32, d + i) : hn::MaskedLoad(live, d32, d + i);
        const V16 k16 = hn::BitCast(d16, hn::Or(k, hn::ShiftLeft<16>(k)));
        const V16 keep16 = hn::Sub(c127, k16);
        const V16 s16 = hn::BitCast(d16, src), d16v = hn::BitCast(d16, dst);
        V16 s_br = hn::And(s16, low_byte), s_ga = hn::ShiftRight<8>(s16);
        if (c.tinted) {
            s_br = hn::ShiftRight<8>(hn::Mul(s_br, tint_br));
            s_ga = hn::ShiftRight<8>(hn::Mul(s_ga, tint_ga));
        }
        const V16 d_br = hn::And(d16v, low_byte), d_ga = hn::ShiftRight<8>(d16v);
        const V16 r_br = hn::Add(div127(hn::Mul(s_br, k16)), div127(hn::Mul(d_br, keep16)));
        const V16 r_ga = hn::Add(div127(hn::Mul(s_ga, k16)), div127(hn::Mul(d_ga, keep16)));
        const auto mixed = hn::BitCast(d32, hn::Or(r_br, hn::ShiftLeft<8>(r_ga)));
        const auto out = hn::Or(hn::And(mixed, colour_mask), hn::AndNot(colour_mask, dst));
        if (whole)
            hn::StoreU(out, d32, d + i);
        else
            hn::BlendedStore(out, live, d32, d + i);
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace blit_lanes
HWY_AFTER_NAMESPACE();
#endif

#if HWY_ONCE

bool coltab_holds_formula() { return (gfx_coltab_form() & 2) != 0; }

// One pixel as the reference blends it through the formula's table.
static inline void lanes_pixel(uint32_t* d, uint32_t src, const BlitLanesSetup& c) {
    const int A = (int)(src >> 24);
    const int k = c.half ? A / 2 : A * c.level / 512;
    if (k == 0) return;  // row 0 adds nothing and row 127 keeps the destination
    uint8_t* p = (uint8_t*)d;
    for (int ch = 0; ch < 3; ch++) {
        int s = (uint8_t)(src >> (8 * ch));
        if (c.tinted) s = s * c.tint_ch[ch] / 256;
        p[ch] = (uint8_t)(s * k / 127 + p[ch] * (127 - k) / 127);
    }
}

static void lanes_row_scalar(uint32_t* d, const uint32_t* s, int n, const BlitLanesSetup& c) {
    for (int i = 0; i < n; i++) lanes_pixel(d + i, s[i], c);
}

#if defined(__SSE2__)
static void lanes_row_sse2(uint32_t* d, const uint32_t* s, int n, const BlitLanesSetup& c) {
    const __m128i zero = _mm_setzero_si128(), c127 = _mm_set1_epi16(127);
    const __m128i level = _mm_set1_epi32(c.level);
    const __m128i tint = _mm_set_epi16(0, c.tint_ch[2], c.tint_ch[1], c.tint_ch[0], 0, c.tint_ch[2], c.tint_ch[1],
                                       c.tint_ch[0]);
    const __m128i colour_mask = _mm_set1_epi32(0x00FFFFFF);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i src = _mm_loadu_si128((const __m128i*)(s + i));
        const __m128i A = _mm_srli_epi32(src, 24);
        // A x level stays below 65536: the 16-bit product is exact
        const __m128i k = c.half ? _mm_srli_epi32(A, 1) : _mm_srli_epi32(_mm_mullo_epi16(A, level), 9);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(k, zero)) == 0xFFFF) continue;
        const __m128i dst = _mm_loadu_si128((const __m128i*)(d + i));
        const __m128i k2 = _mm_or_si128(k, _mm_slli_epi32(k, 16));
        const __m128i k_lo = _mm_unpacklo_epi32(k2, k2), k_hi = _mm_unpackhi_epi32(k2, k2);
        __m128i s_lo = _mm_unpacklo_epi8(src, zero), s_hi = _mm_unpackhi_epi8(src, zero);
        if (c.tinted) {
            s_lo = _mm_srli_epi16(_mm_mullo_epi16(s_lo, tint), 8);
            s_hi = _mm_srli_epi16(_mm_mullo_epi16(s_hi, tint), 8);
        }
        const __m128i d_lo = _mm_unpacklo_epi8(dst, zero), d_hi = _mm_unpackhi_epi8(dst, zero);
        const __m128i r_lo = _mm_add_epi16(div127_epu16(_mm_mullo_epi16(s_lo, k_lo)),
                                           div127_epu16(_mm_mullo_epi16(d_lo, _mm_sub_epi16(c127, k_lo))));
        const __m128i r_hi = _mm_add_epi16(div127_epu16(_mm_mullo_epi16(s_hi, k_hi)),
                                           div127_epu16(_mm_mullo_epi16(d_hi, _mm_sub_epi16(c127, k_hi))));
        const __m128i colour = _mm_and_si128(_mm_packus_epi16(r_lo, r_hi), colour_mask);
        _mm_storeu_si128((__m128i*)(d + i), _mm_or_si128(colour, _mm_andnot_si128(colour_mask, dst)));
    }
    for (; i < n; i++) lanes_pixel(d + i, s[i], c);
}
#endif

// A blend streams its rows: sixteen lanes gain little over eight, so there is no wider form.
const Form<BlitLanesRow> blit_lanes_forms[BLIT_LANES_FORMS] = {
    {SIMD_AVX2, 0, blit_lanes::N_AVX2::lanes_row, "avx2"},
    {SIMD_SSE2, 0, lanes_row_sse2, "sse2"},
    {SIMD_SCALAR, 0, lanes_row_scalar, "scalar"},
};
FORM_FAMILY(BlitLanesRow, blit_lanes_form, blit_lanes_forms);

void gfx_blit_alpha_lanes_region(uint32_t* dst, const BlitRegion& r, const Picture* pic, uint32_t tint, int level) {
    BlitLanesSetup c;
    c.level = level < 0 ? 0 : level > 255 ? 255 : level;
    c.tinted = tint != 0;
    c.half = tint != 0 || c.level == 255;
    c.tint_ch[0] = (uint8_t)tint, c.tint_ch[1] = (uint8_t)(tint >> 8), c.tint_ch[2] = (uint8_t)(tint >> 16);
    if (!c.half && c.level == 0) return;  // every weight 0
    const uint32_t* src = (const uint32_t*)pic->pixels + (int64_t)r.sy * pic->width + r.sx;
    uint32_t* out = dst + (int64_t)r.y * render_width + r.x;
    const BlitLanesRow row = blit_lanes_form;
    for (int i = 0; i < r.h; i++, src += pic->width, out += render_width) row(out, src, r.w, c);
}

// Rows y0 .. y1 - 1 of the blit, the whole blit for 0 .. INT_MAX.
static void blit_alpha_lanes_rows(uint32_t* dst, int x, int y, int w, int h, const Picture* pic, int sx, int sy,
                                  uint32_t tint, int level, int y0, int y1) {
    BlitRegion r;
    if (gfx_blit_clip(dst, x, y, w, h, pic, sx, sy, PICTURE_KIND_BGRA32, &r) && gfx_blit_clip_rows(&r, y0, y1))
        gfx_blit_alpha_lanes_region(dst, r, pic, tint, level);
}

void gfx_blit_alpha_lanes(uint32_t* dst, int x, int y, int w, int h, const Picture* pic, int sx, int sy,
                          uint32_t tint, int level, bool formula) {
    if (!formula || !coltab) {
        gfx_blit_alpha(dst, x, y, w, h, pic, sx, sy, 1, tint, level);
        return;
    }
    blit_alpha_lanes_rows(dst, x, y, w, h, pic, sx, sy, tint, level, 0, INT_MAX);
}

void gfx_blit_alpha_lanes_band(uint32_t* dst, int x, int y, int w, int h, const Picture* pic, int sx, int sy,
                               uint32_t tint, int level, bool formula, int y0, int y1) {
    if (!formula || !coltab) {
        gfx_blit_alpha_band(dst, x, y, w, h, pic, sx, sy, 1, tint, level, 0, y0, y1);
        return;
    }
    blit_alpha_lanes_rows(dst, x, y, w, h, pic, sx, sy, tint, level, y0, y1);
}

#endif  // HWY_ONCE
