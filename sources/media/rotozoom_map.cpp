// rotozoom's layer mapping: a turned and zoomed texture tiled endlessly over the frame, row by row
// in 16.16 positions that wrap modulo the texture. The lane body is written once and compiled for
// each level that has a form; the scalar rows are the reference.
#include <cmath>
#include <cstddef>

#include "base/band_pool.h"
#include "base/frame.h"
#include "sources/media/rotozoom.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "sources/media/rotozoom_map.cpp"
#define HWY_TARGETS HWY_AVX2
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

// the static pass is Highway's scalar target, which no form uses
#if HWY_TARGET != HWY_SCALAR
HWY_BEFORE_NAMESPACE();
namespace rotozoom_lanes {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// One wrap back into 0 .. range - 1 of a position moved by a step inside (-range, range).
inline int32_t wrap_one(int32_t v, int32_t range) {
    v += range & (v >> 31);
    return v >= range ? v - range : v;
}

// A whole register of pixels a step, lane l holding pixel x + l: every lane moves by L du_x
// reduced modulo the range, one wrap a step, and modular steps land on the positions one-pixel
// steps reach. The pixels past the last whole step go one by one from lane 0. Positions stay
// below 2^30, so the index arithmetic fits 32-bit lanes.
void map_rows(uint32_t* frame, const uint32_t* tex, int tw, int32_t u_row, int32_t v_row, int32_t du_x,
              int32_t dv_x, int32_t du_y, int32_t dv_y, int32_t ru, int32_t rv, int y0, int y1) {
    const hn::ScalableTag<int32_t> d;
    const int lanes = (int)hn::Lanes(d);
    const int w = render_width;
    const auto range_u = hn::Set(d, ru), range_v = hn::Set(d, rv);
    const auto top_u = hn::Set(d, ru - 1), top_v = hn::Set(d, rv - 1);
    const auto step_u = hn::Set(d, (int32_t)((int64_t)lanes * du_x % ru));
    const auto step_v = hn::Set(d, (int32_t)((int64_t)lanes * dv_x % rv));
    const auto width = hn::Set(d, tw);
    using V = hn::Vec<decltype(d)>;
    const auto wrap = [](V v, V range, V top) {
        v = hn::Add(v, hn::And(range, hn::ShiftRight<31>(v)));
        return hn::Sub(v, hn::IfThenElseZero(hn::Gt(v, top), range));
    };
    const int32_t* texels = reinterpret_cast<const int32_t*>(tex);
    HWY_ALIGN int32_t lane_u[hn::MaxLanes(d)], lane_v[hn::MaxLanes(d)];
    for (int y = y0; y < y1; y++) {
        uint32_t* out = frame + (size_t)y * (size_t)w;
        int32_t u = u_row, v = v_row;
        for (int l = 0; l < lanes; l++) {
            lane_u[l] = u;
            lane_v[l] = v;
            u = wrap_one(u + du_x, ru);
            v = wrap_one(v + dv_x, rv);
        }
        auto U = hn::Load(d, lane_u), V = hn::Load(d, lane_v);
        int x = 0;
        for (; x + lanes <= w; x += lanes) {
            const auto index = hn::Add(hn::ShiftRight<16>(U), hn::Mul(hn::ShiftRight<16>(V), width));
            hn::StoreU(hn::GatherIndex(d, texels, index), d, reinterpret_cast<int32_t*>(out + x));
            U = wrap(hn::Add(U, step_u), range_u, top_u);
            V = wrap(hn::Add(V, step_v), range_v, top_v);
        }
        u = hn::GetLane(U);
        v = hn::GetLane(V);
        for (; x < w; x++) {
            out[x] = tex[(u >> 16) + (size_t)(v >> 16) * (size_t)tw];
            u = wrap_one(u + du_x, ru);
            v = wrap_one(v + dv_x, rv);
        }
        u_row = wrap_one(u_row + du_y, ru);
        v_row = wrap_one(v_row + dv_y, rv);
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace rotozoom_lanes
HWY_AFTER_NAMESPACE();
#endif

#if HWY_ONCE

// v brought into 0 .. range - 1, as repeated adding or subtracting of the range would.
static int64_t wrap_range(__int128 v, int64_t range) {
    __int128 r = v % range;
    return (int64_t)(r < 0 ? r + range : r);
}

// One 16.16 step, truncated, then reduced modulo the range: the texels walked are the same, and
// one addition or subtraction keeps the position inside the texture even at zooms as large as it.
static int64_t step_16_16(double value, int64_t range) {
    double t = std::trunc(value);
    if (!std::isfinite(t)) return 0;
    return (int64_t)std::fmod(t, (double)range);
}

static inline int64_t wrap_once(int64_t v, int64_t range) {
    if (v < 0) return v + range;
    if (v >= range) return v - range;
    return v;
}

// Wrapping one step back into 0 .. range - 1, for positions and steps inside (-range, range).
struct WrapAny {
    int32_t range;
    int32_t operator()(int32_t v) const {
        v += range & (v >> 31);
        return v >= range ? v - range : v;
    }
};
// A power-of-two range wraps by its mask, with the same result.
struct WrapPow2 {
    int32_t mask;
    int32_t operator()(int32_t v) const { return v & mask; }
};

template <class Wrap>
static void map_rows_wrapped(uint32_t* frame, const uint32_t* tex, int tw, int32_t u_row, int32_t v_row,
                             int32_t du_x, int32_t dv_x, int32_t du_y, int32_t dv_y, Wrap wrap_u, Wrap wrap_v,
                             int y0, int y1) {
    const int w = render_width;
    for (int y = y0; y < y1; y++) {
        uint32_t* out = frame + (size_t)y * (size_t)w;
        int32_t u = u_row, v = v_row;
        for (int x = 0; x < w; x++) {
            out[x] = tex[(u >> 16) + (size_t)(v >> 16) * (size_t)tw];
            u = wrap_u(u + du_x);
            v = wrap_v(v + dv_x);
        }
        u_row = wrap_u(u_row + du_y);
        v_row = wrap_v(v_row + dv_y);
    }
}

static void map_rows_scalar(uint32_t* frame, const uint32_t* tex, int tw, int32_t u_row, int32_t v_row,
                            int32_t du_x, int32_t dv_x, int32_t du_y, int32_t dv_y, int32_t ru, int32_t rv, int y0,
                            int y1) {
    if ((ru & (ru - 1)) == 0 && (rv & (rv - 1)) == 0)
        map_rows_wrapped(frame, tex, tw, u_row, v_row, du_x, dv_x, du_y, dv_y, WrapPow2{ru - 1}, WrapPow2{rv - 1},
                         y0, y1);
    else
        map_rows_wrapped(frame, tex, tw, u_row, v_row, du_x, dv_x, du_y, dv_y, WrapAny{ru}, WrapAny{rv}, y0, y1);
}

// A gather of eight texels a step beats the scalar walk; the sixteen-lane form would gain little
// on a kernel bound by its texel loads, so there is none.
const Form<RotozoomMapRows> rotozoom_map_forms[ROTOZOOM_MAP_FORMS] = {
    {SIMD_AVX2, 0, rotozoom_lanes::N_AVX2::map_rows, "avx2"},
    {SIMD_SCALAR, 0, map_rows_scalar, "scalar"},
};
FORM_FAMILY(RotozoomMapRows, rotozoom_map_form, rotozoom_map_forms);

// Textures too large for 32-bit positions.
static void map_rows_wide(uint32_t* frame, const uint32_t* tex, int64_t tw, int64_t range_u, int64_t range_v,
                          int64_t u_row, int64_t v_row, int64_t du_x, int64_t dv_x, int64_t du_y, int64_t dv_y,
                          int y0, int y1) {
    const int w = render_width;
    for (int y = y0; y < y1; y++) {
        uint32_t* out = frame + (size_t)y * (size_t)w;
        int64_t u = u_row, v = v_row;
        for (int x = 0; x < w; x++) {
            out[x] = tex[(u >> 16) + (v >> 16) * tw];
            u = wrap_once(u + du_x, range_u);
            v = wrap_once(v + dv_x, range_v);
        }
        u_row = wrap_once(u_row + du_y, range_u);
        v_row = wrap_once(v_row + dv_y, range_v);
    }
}

void rotozoom_map_layer(uint32_t* frame, const Picture* texture, int a, int b, double angle, double zoom) {
    if (!frame || !texture || !texture->pixels || texture->width <= 0 || texture->height <= 0) return;
    const uint32_t* tex = (const uint32_t*)texture->pixels;
    const int64_t tw = texture->width;
    const int64_t range_u = tw << 16;
    const int64_t range_v = (int64_t)texture->height << 16;
    const double k = zoom * 65536.0;
    const int64_t du_x = step_16_16(sin(angle) * k, range_u);
    const int64_t dv_x = step_16_16(cos(angle) * k, range_v);
    const int64_t du_y = step_16_16(sin(angle + 1.5707963265) * k, range_u);
    const int64_t dv_y = step_16_16(cos(angle + 1.5707963265) * k, range_v);
    const int64_t u_row = wrap_range((__int128)(tw >> 1) * 65536 - (__int128)a * du_x - (__int128)a * du_y, range_u);
    const int64_t v_row = wrap_range((__int128)(texture->height >> 1) * 65536 - (__int128)b * dv_x - (__int128)b * dv_y,
                               range_v);
    // Every step wraps exactly modulo the range, so row y starts at the first row's position plus
    // y steps, reduced once: the rows are drawn in bands with the bytes of one pass.
    band_rows(render_height, [&](int y0, int y1) {
        const int64_t u0 = wrap_range((__int128)u_row + (__int128)y0 * du_y, range_u);
        const int64_t v0 = wrap_range((__int128)v_row + (__int128)y0 * dv_y, range_v);
        if (range_u > (1 << 30) || range_v > (1 << 30)) {
            map_rows_wide(frame, tex, tw, range_u, range_v, u0, v0, du_x, dv_x, du_y, dv_y, y0, y1);
            return;
        }
        rotozoom_map_form(frame, tex, (int)tw, (int32_t)u0, (int32_t)v0, (int32_t)du_x, (int32_t)dv_x, (int32_t)du_y,
                          (int32_t)dv_y, (int32_t)range_u, (int32_t)range_v, y0, y1);
    });
}

#endif  // HWY_ONCE
