// Lines and triangle rasterisers of the 3D system, also drawn directly by 2D sources and effects.
// Frames are render_width x render_height 32-bit B, G, R, A pixels; rgb arguments are three bytes
// R, G, B. Minor coordinates step in 16.16 fixed point.
#pragma once
#include <cstdint>

#include "base/forms.h"

struct Face3d;
struct Picture;

// Lines return -1 when the segment lies outside the frame (nothing drawn), else 0.
int line_flat(uint32_t* frame, int x0, int y0, int x1, int y1, const uint8_t* rgb);
// Anti-aliased, blended at alpha 0..255; skip_first leaves out the first position of the ordered
// segment.
int line_alpha(uint32_t* frame, int x0, int y0, int x1, int y1, const uint8_t* rgb, int alpha, int skip_first);
// The per-pixel form of line_alpha_dotted (line_alpha at step 1), for checking the fast one against.
int line_alpha_steps_ref(uint32_t* frame, int x0, int y0, int x1, int y1, int step, const uint8_t* rgb, int alpha,
                         int skip_first);
int line_alpha_dotted(uint32_t* frame, int x0, int y0, int x1, int y1, int step, const uint8_t* rgb, int alpha,
                      int skip_first);
// The steps of a line whose ends are clipped and held to the pair's footprint (skip 0 or 1 leaves
// out the first), one step at a time; the table ends with the per-pixel reference.
using LineStepsFn = void (*)(uint32_t* frame, int x0, int y0, int x1, int y1, int step, int k, int skip,
                             const uint8_t* rgb);
constexpr int LINE_STEPS_FORMS = 2;
extern const Form<LineStepsFn> line_steps_forms[LINE_STEPS_FORMS];
extern LineStepsFn line_steps_form;
// n steps of one line in lanes: step j's pair is frame[at_j] and frame[at_j + minor_stride], with
// at_j = base + j base_step + (m_j >> 16) minor_stride and f = m_j & 0xFFFF, m_j = m + j m_step, all
// within 0 .. 2^31; only pixels at offsets lo .. lo + span - 1 are read and written (a band of
// rows). The table ends with the one-step-at-a-time reference, which is no lane form.
using LinePairsFn = void (*)(uint32_t* frame, int n, int32_t base, int32_t base_step, int32_t m, int32_t m_step,
                             int32_t minor_stride, int k, const uint8_t* rgb, uint32_t lo, uint32_t span);
constexpr int LINE_PAIRS_FORMS = 3;
extern const Form<LinePairsFn> line_pairs_forms[LINE_PAIRS_FORMS];
extern LinePairsFn line_pairs_form;
// Whether line_alpha_inside_lanes may draw at this step: a lane form is in use and the frame's
// offsets fit its 32-bit lanes.
bool line_alpha_lanes_usable(int step);
// Rows y_begin .. y_end - 1 of line_alpha_dotted(frame, x0, y0, x1, y1, step, rgb, 255 - k, 0) for a
// line whose ends lie within 0 .. render_width - 2, 0 .. render_height - 2, in the lane form; only
// where line_alpha_lanes_usable(step). A pair across two bands writes each pixel in its own band, so
// lines drawn band by band give the frame they give drawn whole.
void line_alpha_inside_lanes(uint32_t* frame, int x0, int y0, int x1, int y1, int step, int k, const uint8_t* rgb,
                             int y_begin, int y_end);
// Rows y_begin .. y_end - 1 of line_alpha_dotted(frame, x0, y0, x1, y1, step, rgb, alpha, 0), any
// line; only where line_alpha_lanes_usable(step).
void line_alpha_dotted_rows(uint32_t* frame, int x0, int y0, int x1, int y1, int step, const uint8_t* rgb, int alpha,
                            int y_begin, int y_end);
// Rows y_begin .. y_end - 1 of line_alpha(frame, x0, y0, x1, y1, rgb, alpha, skip_first), any line;
// only where line_alpha_lanes_usable(1).
void line_alpha_rows(uint32_t* frame, int x0, int y0, int x1, int y1, const uint8_t* rgb, int alpha, int skip_first,
                     int y_begin, int y_end);
// channel = coltab[level][colour] + coltab[127 - level][old], level 0..127.
int line_blend_table(uint32_t* frame, int x0, int y0, int x1, int y1, const uint8_t* rgb, int level);
int line_dotted(uint32_t* frame, int x0, int y0, int x1, int y1, int step, const uint8_t* rgb);
// Rows y_begin .. y_end - 1 of line_dotted: lines drawn band by band give the frame they give drawn
// whole.
int line_dotted_rows(uint32_t* frame, int x0, int y0, int x1, int y1, int step, const uint8_t* rgb, int y_begin,
                     int y_end);

// Outcode bits: 8 left, 4 right, 1 above, 2 below the frame.
int clip_outcode(int x, int y);
void clip_to_border(int* x, int* y, int dx, int dy, int code);
// Cohen-Sutherland: 0 accepted (end points moved into the frame), -1 rejected.
int line_clip(int* x0, int* y0, int* x1, int* y1);
int order_by_x(int* x0, int* y0, int* x1, int* y1);
void raster_swap_int(int* a, int* b);

// Edges v0-v1, v0-v2, v2-v1 of the face's screen positions.
void tri_wire(uint32_t* frame, const Face3d* face, const uint8_t* rgb, int alpha);
void tri_wire_screen(const Face3d* face, const uint8_t* rgb);  // on main_screen, alpha 255
void tri_wire_dotted(uint32_t* frame, const Face3d* face, int step, const uint8_t* rgb, int alpha);

// Widens the span of every frame row the edge touches.
void edge_scan(int x0, int y0, int x1, int y1, int32_t* min_x, int32_t* max_x);
void tri_fill_flat(uint32_t* frame, int context, const Face3d* face, const uint8_t* rgb);
// Multiplies the frame by the colour through the blend table.
void tri_fill_blend(uint32_t* frame, int context, const Face3d* face, const uint8_t* rgb);
// Rows y_begin .. y_end - 1 of tri_fill_flat's and tri_fill_blend's drawing of the face: faces drawn
// in bands of rows, in their order within each band, give the frame they give drawn whole. Bands
// may run on several threads at once.
void tri_fill_flat_rows(uint32_t* frame, const Face3d* face, const uint8_t* rgb, int y_begin, int y_end);
void tri_fill_blend_rows(uint32_t* frame, const Face3d* face, const uint8_t* rgb, int y_begin, int y_end);
// The face with its screen positions pulled toward the centroid, in a scratch record of the
// calling thread (valid until its next call).
Face3d* tri_shrink(const Face3d* face, float factor);
// Perspective-correct mapping of the face's 32-bit texture; needs camera z > 0 at each vertex.
void tri_fill_textured(uint32_t* frame, int context, const Face3d* face);
// Rows y_begin .. y_end - 1 of tri_fill_textured's drawing of the face, with the bytes the whole
// face gives them: the face drawn in bands of rows gives the frame tri_fill_textured gives it.
// Bands on several threads at once need tri_fill_textured_ready called for the face first, and a
// texture outside the frame.
void tri_fill_textured_rows(uint32_t* frame, int context, const Face3d* face, int y_begin, int y_end);
// Whether a 32-bit texture's pixels overlap the frame's: the fill then reads texels while it writes
// rows, so its faces must be drawn one after another, each row in order.
bool tri_texture_in_frame(const uint32_t* frame, const Picture* texture);
// Makes the context's row table hold the face's texture (nothing for a face that would not draw);
// true when it holds it.
bool tri_fill_textured_ready(int context, const Face3d* face);
// The same bytes, one pixel at a time with a division each and the row table filled for every
// face: the reference the lane forms are checked against.
void tri_fill_textured_reference(uint32_t* frame, int context, const Face3d* face);
// How tri_fill_textured_rows draws: eight, four or two rows' spans side by side, or the
// reference's spans (the table's last row), all with the same bytes.
using TriFillFn = void (*)(uint32_t* frame, int context, const Face3d* face, int y_begin, int y_end);
constexpr int TRI_FILL_FORMS = 4;
extern const Form<TriFillFn> tri_fill_forms[TRI_FILL_FORMS];
extern TriFillFn tri_fill_form;
double abs_double(double x);

// A steep line_alpha line (one pixel pair per row) kept as its rows, so that many such lines can be
// drawn row by row: a row holds the same bytes whichever rows are drawn first, as long as the
// lines are drawn in their order within it.
struct LineAlphaRun {
    int y_first, y_last;  // rows drawn
    int64_t x_base;       // minor coordinate in 16.16 at row 0 of the line's own stepping
    int64_t slope;
    int k;                // 255 - alpha
    uint8_t rgb[3];
};
// 1: the line is a run; 0: it draws nothing (outside the frame); -1: a flat line, which has no run
// and must be drawn by line_alpha.
int line_alpha_run(LineAlphaRun* run, int x0, int y0, int x1, int y1, const uint8_t* rgb, int alpha, int skip_first);
// Rows row_begin .. row_end - 1 of the runs, each row in run order; the reference works pixel by
// pixel on the frame.
void line_alpha_runs(uint32_t* frame, const LineAlphaRun* runs, int count, int row_begin, int row_end);
void line_alpha_runs_ref(uint32_t* frame, const LineAlphaRun* runs, int count, int row_begin, int row_end);
using LineRunsFn = void (*)(uint32_t* frame, const LineAlphaRun* runs, int count, int row_begin, int row_end);
constexpr int LINE_RUNS_FORMS = 2;
extern const Form<LineRunsFn> line_runs_forms[LINE_RUNS_FORMS];
extern LineRunsFn line_runs_form;
