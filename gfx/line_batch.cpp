#include "gfx/line_batch.h"

#include <algorithm>
#include <cstdlib>

#include "base/frame.h"
#include "gfx/line_pair.h"
#include "gfx/raster.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__SSE2__)
namespace {

constexpr int LANE_MIN_STEPS = 6;

// One line whose ends lie inside the frame: the clip would leave it as it is.
inline void segment_inside(uint32_t* frame, int x0, int y0, int x1, int y1, int step, int k, __m128i colour16) {
    const int w = render_width;
    if (abs(y1 - y0) < abs(x1 - x0)) {
        if (x1 < x0) {
            int t = x0;
            x0 = x1, x1 = t;
            t = y0;
            y0 = y1, y1 = t;
        }
        const int64_t slope = (y1 - y0) * 65536 / (x1 - x0);
        int64_t y = (int64_t)y0 * 65536;
        for (int x = x0; x <= x1; x += step, y += slope * step) {
            uint32_t* p = frame + (size_t)(y >> 16) * w + x;
            const __m128i px = _mm_unpacklo_epi32(_mm_cvtsi32_si128((int)p[0]), _mm_cvtsi32_si128((int)p[w]));
            const __m128i out = pair_blend(px, pair_weights((int)(y & 0xFFFF), k), colour16);
            p[0] = (uint32_t)_mm_cvtsi128_si32(out);
            p[w] = (uint32_t)_mm_cvtsi128_si32(_mm_srli_si128(out, 4));
        }
        return;
    }
    if (y1 < y0) {
        int t = x0;
        x0 = x1, x1 = t;
        t = y0;
        y0 = y1, y1 = t;
    }
    const int64_t slope = y1 != y0 ? (x1 - x0) * 65536 / (y1 - y0) : 0;
    int64_t x = (int64_t)x0 * 65536;
    uint32_t* row = frame + (size_t)y0 * w;
    const size_t stride = (size_t)w * step;
    if (slope == 0) {
        // one column, one weight pair the whole way
        const __m128i weights = pair_weights(0, k);
        uint32_t* p = row + x0;
        for (int y = y0; y <= y1; y += step, p += stride)
            _mm_storel_epi64((__m128i*)p, pair_blend(_mm_loadl_epi64((const __m128i*)p), weights, colour16));
        return;
    }
    for (int y = y0; y <= y1; y += step, x += slope * step, row += stride) {
        uint32_t* p = row + (x >> 16);
        _mm_storel_epi64((__m128i*)p,
                         pair_blend(_mm_loadl_epi64((const __m128i*)p), pair_weights((int)(x & 0xFFFF), k), colour16));
    }
}

}  // namespace
#endif

#if defined(__SSE2__)
// Lines inside the frame drawn inline: long ones in the lanes of line_pairs_form where it has them,
// short ones (height fields) one step at a time in SSE2 lanes, where the lanes' set-up would cost
// more than it saves.
static void segments_sse2(uint32_t* frame, const LineAlphaSegment* segments, int count, int step) {
    if (render_width < 2 || render_height < 2) return;  // line_alpha_dotted draws nothing either
    const unsigned x_last = (unsigned)render_width - 2, y_last = (unsigned)render_height - 2;
    const int s = step < 1 ? 1 : step;
    const bool lanes = line_alpha_lanes_usable(s);
    for (int i = 0; i < count; i++) {
        const LineAlphaSegment& g = segments[i];
        if ((unsigned)g.x0 <= x_last && (unsigned)g.x1 <= x_last && (unsigned)g.y0 <= y_last &&
            (unsigned)g.y1 <= y_last) {
            const int k = line_alpha_keep(g.alpha);
            if (lanes && std::max(abs(g.x1 - g.x0), abs(g.y1 - g.y0)) >= LANE_MIN_STEPS * s) {
                line_alpha_inside_lanes(frame, g.x0, g.y0, g.x1, g.y1, s, k, g.rgb, 0, render_height);
                continue;
            }
            const uint8_t* rgb = g.rgb;
            const __m128i colour16 = _mm_set_epi16(0, rgb[0], rgb[1], rgb[2], 0, rgb[0], rgb[1], rgb[2]);
            segment_inside(frame, g.x0, g.y0, g.x1, g.y1, s, k, colour16);
        } else {
            line_alpha_dotted(frame, g.x0, g.y0, g.x1, g.y1, step, g.rgb, g.alpha, 0);
        }
    }
}
#endif

// Each line through line_alpha_dotted.
static void segments_reference(uint32_t* frame, const LineAlphaSegment* segments, int count, int step) {
    for (int i = 0; i < count; i++) {
        const LineAlphaSegment& g = segments[i];
        line_alpha_dotted(frame, g.x0, g.y0, g.x1, g.y1, step, g.rgb, g.alpha, 0);
    }
}

const Form<LineSegmentsFn> line_segments_forms[LINE_SEGMENTS_FORMS] = {
    {SIMD_SSE2, 0, segments_sse2, "sse2"},
    {SIMD_SCALAR, 0, segments_reference, "scalar"},
};
FORM_FAMILY(LineSegmentsFn, line_segments_form, line_segments_forms);

void line_alpha_segments(uint32_t* frame, const LineAlphaSegment* segments, int count, int step) {
    line_segments_form(frame, segments, count, step);
}

bool line_alpha_segments_rows_usable(int step) { return line_alpha_lanes_usable(step < 1 ? 1 : step); }

void line_alpha_segments_rows(uint32_t* frame, const LineAlphaSegment* segments, int count, int step, int y_begin,
                              int y_end) {
    const unsigned x_last = (unsigned)render_width - 2, y_last = (unsigned)render_height - 2;
    const int s = step < 1 ? 1 : step;
    for (int i = 0; i < count; i++) {
        const LineAlphaSegment& g = segments[i];
        // a line's pairs lie on the rows of its ends and the row below, and the clip's hold on the
        // last rows moves an end up by at most one
        const int64_t top = g.y0 < g.y1 ? g.y0 : g.y1, bottom = g.y0 < g.y1 ? g.y1 : g.y0;
        if (bottom + 1 < y_begin || top - 1 >= y_end) continue;
        if ((unsigned)g.x0 <= x_last && (unsigned)g.x1 <= x_last && (unsigned)g.y0 <= y_last && (unsigned)g.y1 <= y_last) {
#if defined(__SSE2__)
            // a short line wholly in the band's rows: one step at a time, as drawn whole
            if (top >= y_begin && bottom + 1 < y_end && std::max(abs(g.x1 - g.x0), abs(g.y1 - g.y0)) < LANE_MIN_STEPS * s) {
                const __m128i colour16 = _mm_set_epi16(0, g.rgb[0], g.rgb[1], g.rgb[2], 0, g.rgb[0], g.rgb[1], g.rgb[2]);
                segment_inside(frame, g.x0, g.y0, g.x1, g.y1, s, line_alpha_keep(g.alpha), colour16);
                continue;
            }
#endif
            line_alpha_inside_lanes(frame, g.x0, g.y0, g.x1, g.y1, s, line_alpha_keep(g.alpha),
                                    g.rgb, y_begin, y_end);
        } else
            line_alpha_dotted_rows(frame, g.x0, g.y0, g.x1, g.y1, s, g.rgb, g.alpha, y_begin, y_end);
    }
}
