// Many line_alpha lines at once, for sources that draw thousands of short ones a frame (height
// fields, star links): the bytes of line_alpha_dotted line after line, with the clip and the set-up
// of a line inside the frame done inline, the lines in their order.
#pragma once
#include <cstdint>

struct LineAlphaSegment {
    int32_t x0, y0, x1, y1;
    int32_t alpha;
    uint8_t rgb[3];  // R, G, B
};

// How line_alpha_segments draws: each line through line_alpha_dotted, or lines that lie inside the
// frame (both ends within 0 .. render_width - 2, 0 .. render_height - 2) inline in SSE2 lanes. Set by
// tests; starts at the fast form where there is one.
enum LineSegmentsForm { LINE_SEGMENTS_REFERENCE = 0, LINE_SEGMENTS_INLINE = 1 };
extern int line_segments_form;

// line_alpha_dotted(frame, x0, y0, x1, y1, step, rgb, alpha, 0) for segments 0 .. count - 1 in turn.
void line_alpha_segments(uint32_t* frame, const LineAlphaSegment* segments, int count, int step);
