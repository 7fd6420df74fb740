// Many line_alpha lines at once, for sources that draw thousands of short ones a frame (height
// fields, star links): the bytes of line_alpha_dotted line after line, with the clip and the set-up
// of a line inside the frame done inline, the lines in their order.
#pragma once
#include <cstdint>

#include "base/forms.h"

struct LineAlphaSegment {
    int32_t x0, y0, x1, y1;
    int32_t alpha;
    uint8_t rgb[3];  // R, G, B
};

// How line_alpha_segments draws: lines that lie inside the frame (both ends within
// 0 .. render_width - 2, 0 .. render_height - 2) inline, in the lanes of line_pairs_form where it
// has them, else one step at a time in SSE2 lanes; or each line through line_alpha_dotted, the
// reference (the table's last row).
using LineSegmentsFn = void (*)(uint32_t* frame, const LineAlphaSegment* segments, int count, int step);
constexpr int LINE_SEGMENTS_FORMS = 2;
extern const Form<LineSegmentsFn> line_segments_forms[LINE_SEGMENTS_FORMS];
extern LineSegmentsFn line_segments_form;

// line_alpha_dotted(frame, x0, y0, x1, y1, step, rgb, alpha, 0) for segments 0 .. count - 1 in turn.
void line_alpha_segments(uint32_t* frame, const LineAlphaSegment* segments, int count, int step);

// Rows y_begin .. y_end - 1 of line_alpha_segments' drawing, in the lane form: segments drawn band
// by band give the frame they give drawn whole. Only where line_alpha_segments_rows_usable(step).
bool line_alpha_segments_rows_usable(int step);
void line_alpha_segments_rows(uint32_t* frame, const LineAlphaSegment* segments, int count, int step, int y_begin,
                              int y_end);

// Lines gathered into a fixed list and drawn by line_alpha_segments whenever it fills and at
// flush, in the order they were added; nothing is allocated.
struct LineAlphaBatch {
    uint32_t* frame;
    int step;
    int count = 0;
    LineAlphaSegment list[1024];
    LineAlphaBatch(uint32_t* target, int line_step) : frame(target), step(line_step) {}
    void add(int x0, int y0, int x1, int y1, const uint8_t* rgb, int alpha) {
        if (count == (int)(sizeof list / sizeof list[0])) flush();
        list[count++] = {x0, y0, x1, y1, alpha, {rgb[0], rgb[1], rgb[2]}};
    }
    void flush() {
        line_alpha_segments(frame, list, count, step);
        count = 0;
    }
};
