#include "gfx/raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/frame.h"
#include "gfx/gfxlib.h"
#include "gfx/model3d.h"
#include "gfx/picture.h"
#include "gfx/sys3d.h"

static inline uint32_t pack_rgb(const uint8_t* rgb) {
    return (uint32_t)rgb[0] << 16 | (uint32_t)rgb[1] << 8 | rgb[2];
}

static inline int clamp_level(int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); }

// The lines that address rows through sys3d_row_offsets cannot reach rows past its end.
static inline bool row_table_covers_frame() { return render_height <= SYS3D_ROWS; }

void raster_swap_int(int* a, int* b) {
    int t = *a;
    *a = *b;
    *b = t;
}

int order_by_x(int* x0, int* y0, int* x1, int* y1) {
    if (*x1 >= *x0) return 0;
    raster_swap_int(x0, x1);
    raster_swap_int(y0, y1);
    return 1;
}

double abs_double(double x) { return x < 0.0 ? -x : x; }

int clip_outcode(int x, int y) {
    int code = 0;
    if (x < 0) code |= 8;
    if (x >= render_width) code |= 4;
    if (y < 0) code |= 1;
    if (y >= render_height) code |= 2;
    return code;
}

// Truncated toward zero, then held in 0 .. size - 1; clamping first gives the same value and
// keeps the conversion in range.
static int clip_coord(double v, int size) {
    if (v < 0.0) return 0;
    if (v > size - 1) return size - 1;
    return (int)v;
}

void clip_to_border(int* x, int* y, int dx, int dy, int code) {
    // A zero delta along the divided axis cannot cross that border: the coordinate only gets clamped,
    // so no inf or NaN is ever converted.
    if (code & 4) {
        double ny = dx ? *y + ((double)(render_width - 1) - *x) * dy / dx : *y;
        *x = render_width - 1;
        *y = clip_coord(ny, render_height);
    }
    if (code & 8) {
        double ny = dx ? *y + (-(double)*x) * dy / dx : *y;
        *x = 0;
        *y = clip_coord(ny, render_height);
    }
    if (code & 1) {
        double nx = dy ? *x + (-(double)*y) * dx / dy : *x;
        *y = 0;
        *x = clip_coord(nx, render_width);
    }
    if (code & 2) {
        double nx = dy ? *x + ((double)(render_height - 1) - *y) * dx / dy : *x;
        *y = render_height - 1;
        *x = clip_coord(nx, render_width);
    }
}

int line_clip(int* x0, int* y0, int* x1, int* y1) {
    if (render_width <= 0 || render_height <= 0) return -1;
    int dx = *x1 - *x0, dy = *y1 - *y0;
    for (int round = 0; round < 3; round++) {
        int c0 = clip_outcode(*x0, *y0), c1 = clip_outcode(*x1, *y1);
        if (!(c0 | c1)) return 0;
        if (c0 & c1) return -1;
        clip_to_border(x0, y0, dx, dy, c0);
        c0 = clip_outcode(*x0, *y0);
        if (!(c0 | c1)) return 0;
        if (c0 & c1) return -1;
        clip_to_border(x1, y1, dx, dy, c1);
    }
    return -1;
}

int line_flat(uint32_t* frame, int x0, int y0, int x1, int y1, const uint8_t* rgb) {
    if (!row_table_covers_frame() || line_clip(&x0, &y0, &x1, &y1) < 0) return -1;
    uint32_t colour = pack_rgb(rgb);
    if (abs(y1 - y0) < abs(x1 - x0)) {
        order_by_x(&x0, &y0, &x1, &y1);
        int slope = (y1 - y0) * 65536 / (x1 - x0);
        int y = y0 * 65536;
        for (int x = x0; x <= x1; x++, y += slope) frame[sys3d_row_offsets[y >> 16] + x] = colour;
    } else {
        order_by_y(&x0, &y0, &x1, &y1);
        int slope = (y1 != y0) ? (x1 - x0) * 65536 / (y1 - y0) : 0;
        int x = x0 * 65536;
        for (int y = y0; y <= y1; y++, x += slope) frame[sys3d_row_offsets[y] + (x >> 16)] = colour;
    }
    return 0;
}

// The two-pixel anti-aliasing step: f is the fraction of the minor coordinate, k = 255 - alpha.
// The pixel on the integer row or column gets weight w1 of its old value, the next one w2.
static inline void alpha_pair(uint32_t* p, uint32_t* next, int f, int k, const uint8_t* rgb) {
    int w1 = f + (((0xFFFF - f) * k) >> 8);
    int w2 = (0xFFFF - f) + ((f * k) >> 8);
    uint8_t* a = (uint8_t*)p;
    uint8_t* b = (uint8_t*)next;
    for (int ch = 0; ch < 3; ch++) {
        int colour = rgb[2 - ch];  // frame bytes are B, G, R
        a[ch] = (uint8_t)(((a[ch] * w1) >> 16) + ((colour * (0xFFFF - w1)) >> 16));
        b[ch] = (uint8_t)(((colour * (0xFFFF - w2)) >> 16) + ((b[ch] * w2) >> 16));
    }
}

// Shared by line_alpha and line_alpha_dotted: step 1 draws every position.
static int line_alpha_steps(uint32_t* frame, int x0, int y0, int x1, int y1, int step, const uint8_t* rgb,
                            int alpha, int skip_first) {
    if (render_width < 2 || render_height < 2) return -1;
    if (line_clip(&x0, &y0, &x1, &y1) < 0) return -1;
    // the two-pixel footprint must stay in the frame
    if (x0 > render_width - 2) x0 = render_width - 2;
    if (x1 > render_width - 2) x1 = render_width - 2;
    if (y0 > render_height - 2) y0 = render_height - 2;
    if (y1 > render_height - 2) y1 = render_height - 2;
    if (step < 1) step = 1;
    int k = 255 - clamp_level(alpha, 255);
    int skip = skip_first ? 1 : 0;
    const int w = render_width;
    if (abs(y1 - y0) < abs(x1 - x0)) {
        order_by_x(&x0, &y0, &x1, &y1);
        int64_t slope = (y1 - y0) * 65536 / (x1 - x0);
        int64_t y = (int64_t)y0 * 65536 + skip * slope;
        for (int64_t x = x0 + skip; x <= x1; x += step, y += slope * step) {
            int row = (int)(y >> 16);
            uint32_t* p = frame + (size_t)row * w + x;
            alpha_pair(p, p + w, (int)(y & 0xFFFF), k, rgb);
        }
    } else {
        order_by_y(&x0, &y0, &x1, &y1);
        int64_t slope = (y1 != y0) ? (x1 - x0) * 65536 / (y1 - y0) : 0;
        int64_t x = (int64_t)x0 * 65536 + skip * slope;
        for (int64_t y = y0 + skip; y <= y1; y += step, x += slope * step) {
            int col = (int)(x >> 16);
            uint32_t* p = frame + (size_t)y * w + col;
            alpha_pair(p, p + 1, (int)(x & 0xFFFF), k, rgb);
        }
    }
    return 0;
}

int line_alpha(uint32_t* frame, int x0, int y0, int x1, int y1, const uint8_t* rgb, int alpha, int skip_first) {
    return line_alpha_steps(frame, x0, y0, x1, y1, 1, rgb, alpha, skip_first);
}

int line_alpha_dotted(uint32_t* frame, int x0, int y0, int x1, int y1, int step, const uint8_t* rgb, int alpha,
                      int skip_first) {
    return line_alpha_steps(frame, x0, y0, x1, y1, step, rgb, alpha, skip_first);
}

int line_blend_table(uint32_t* frame, int x0, int y0, int x1, int y1, const uint8_t* rgb, int level) {
    if (!coltab || !row_table_covers_frame() || line_clip(&x0, &y0, &x1, &y1) < 0) return -1;
    level = clamp_level(level, 127);
    const uint8_t* fore = coltab[level];
    const uint8_t* back = coltab[127 - level];
    const uint8_t colour[3] = {rgb[2], rgb[1], rgb[0]};  // in frame byte order B, G, R
    auto blend = [&](uint32_t* p) {
        uint8_t* b = (uint8_t*)p;
        for (int ch = 0; ch < 3; ch++) b[ch] = (uint8_t)(fore[colour[ch]] + back[b[ch]]);
    };
    if (abs(y1 - y0) < abs(x1 - x0)) {
        order_by_x(&x0, &y0, &x1, &y1);
        int slope = (y1 - y0) * 65536 / (x1 - x0);
        int y = y0 * 65536;
        for (int x = x0; x <= x1; x++, y += slope) blend(frame + sys3d_row_offsets[y >> 16] + x);
    } else {
        order_by_y(&x0, &y0, &x1, &y1);
        int slope = (y1 != y0) ? (x1 - x0) * 65536 / (y1 - y0) : 0;
        int x = x0 * 65536;
        for (int y = y0; y <= y1; y++, x += slope) blend(frame + sys3d_row_offsets[y] + (x >> 16));
    }
    return 0;
}

int line_dotted(uint32_t* frame, int x0, int y0, int x1, int y1, int step, const uint8_t* rgb) {
    if (line_clip(&x0, &y0, &x1, &y1) < 0) return -1;
    if (step < 1) step = 1;
    uint32_t colour = pack_rgb(rgb);
    const int w = render_width;
    if (abs(y1 - y0) < abs(x1 - x0)) {
        order_by_x(&x0, &y0, &x1, &y1);
        int64_t slope = (y1 - y0) * 65536 / (x1 - x0);
        int64_t y = (int64_t)y0 * 65536;
        for (int64_t x = x0; x <= x1; x += step, y += slope * step) frame[(size_t)(y >> 16) * w + x] = colour;
    } else {
        order_by_y(&x0, &y0, &x1, &y1);
        int64_t slope = (y1 != y0) ? (x1 - x0) * 65536 / (y1 - y0) : 0;
        int64_t x = (int64_t)x0 * 65536;
        for (int64_t y = y0; y <= y1; y += step, x += slope * step) frame[(size_t)y * w + (x >> 16)] = colour;
    }
    return 0;
}

void tri_wire(uint32_t* frame, const Face3d* face, const uint8_t* rgb, int alpha) {
    const Vertex3d *a = face->v0, *b = face->v1, *c = face->v2;
    line_alpha(frame, a->sx, a->sy, b->sx, b->sy, rgb, alpha, 0);
    line_alpha(frame, a->sx, a->sy, c->sx, c->sy, rgb, alpha, 0);
    line_alpha(frame, c->sx, c->sy, b->sx, b->sy, rgb, alpha, 0);
}

void tri_wire_screen(const Face3d* face, const uint8_t* rgb) { tri_wire(main_screen, face, rgb, 255); }

void tri_wire_dotted(uint32_t* frame, const Face3d* face, int step, const uint8_t* rgb, int alpha) {
    const Vertex3d *a = face->v0, *b = face->v1, *c = face->v2;
    line_alpha_dotted(frame, a->sx, a->sy, b->sx, b->sy, step, rgb, alpha, 0);
    line_alpha_dotted(frame, a->sx, a->sy, c->sx, c->sy, step, rgb, alpha, 0);
    line_alpha_dotted(frame, c->sx, c->sy, b->sx, b->sy, step, rgb, alpha, 0);
}

constexpr int32_t EDGE_EMPTY_MIN = 777777;
constexpr int32_t EDGE_EMPTY_MAX = -777777;

static inline void edge_widen(int32_t* min_x, int32_t* max_x, int row, int x) {
    if (x < min_x[row]) min_x[row] = x;
    if (x > max_x[row]) max_x[row] = x;
}

void edge_scan(int x0, int y0, int x1, int y1, int32_t* min_x, int32_t* max_x) {
    const int rows = sys3d_frame_rows();
    int adx = abs(x1 - x0), ady = abs(y1 - y0);
    if (ady < adx) {
        int step = (int)((int64_t)ady * 65536 / adx);
        if (y0 > y1) step = -step;
        int y16 = y0 * 65536 + 0x8000;
        int sx = x1 > x0 ? 1 : -1;
        for (int i = 0, x = x0; i <= adx; i++, x += sx, y16 += step)
            if (y16 >= 0 && (y16 >> 16) < rows) edge_widen(min_x, max_x, y16 >> 16, x);
    } else {
        // ady = 0 here means a single point: one position, no step
        int step = ady ? (int)((int64_t)adx * 65536 / ady) : 0;
        if (x0 > x1) step = -step;
        int x16 = x0 * 65536 + 0x8000;
        int sy = y1 > y0 ? 1 : -1;
        for (int i = 0, y = y0; i <= ady; i++, y += sy, x16 += step)
            if (y >= 0 && y < rows) edge_widen(min_x, max_x, y, x16 >> 16);
    }
}

// Walks the three edges into the context's buffers and calls put(row pointer, min, max) for every
// row that has a span inside the frame.
template <class Put>
static void tri_fill_spans(uint32_t* frame, int context, const Face3d* face, Put put) {
    RenderContext* ctx = sys3d_context(context);
    if (!ctx || render_width <= 0) return;
    const int rows = sys3d_frame_rows();
    for (int y = 0; y < rows; y++) {
        ctx->edge_min[y] = EDGE_EMPTY_MIN;
        ctx->edge_max[y] = EDGE_EMPTY_MAX;
    }
    const Vertex3d* v[3] = {face->v0, face->v1, face->v2};
    // far-off vertices would make the edge walk long and its fixed point overflow
    for (int i = 0; i < 3; i++)
        if (v[i]->sx < -8 * render_width || v[i]->sx >= 8 * render_width || v[i]->sy < -8 * render_height ||
            v[i]->sy >= 8 * render_height)
            return;
    edge_scan(v[0]->sx, v[0]->sy, v[1]->sx, v[1]->sy, ctx->edge_min, ctx->edge_max);
    edge_scan(v[0]->sx, v[0]->sy, v[2]->sx, v[2]->sy, ctx->edge_min, ctx->edge_max);
    edge_scan(v[1]->sx, v[1]->sy, v[2]->sx, v[2]->sy, ctx->edge_min, ctx->edge_max);
    for (int y = 0; y < rows; y++) {
        int lo = ctx->edge_min[y], hi = ctx->edge_max[y];
        if (lo == EDGE_EMPTY_MIN || hi == EDGE_EMPTY_MAX || hi < lo || hi < 0 || lo >= render_width) continue;
        if (lo < 0) lo = 0;
        if (hi > render_width - 1) hi = render_width - 1;
        put(frame + (size_t)y * render_width, lo, hi);
    }
}

void tri_fill_flat(uint32_t* frame, int context, const Face3d* face, const uint8_t* rgb) {
    uint32_t colour = pack_rgb(rgb);
    tri_fill_spans(frame, context, face, [colour](uint32_t* row, int lo, int hi) {
        for (int x = lo; x <= hi; x++) row[x] = colour;
    });
}

void tri_fill_blend(uint32_t* frame, int context, const Face3d* face, const uint8_t* rgb) {
    if (!coltab) return;
    const uint8_t* rb = coltab[rgb[2] / 2];
    const uint8_t* rg = coltab[rgb[1] / 2];
    const uint8_t* rr = coltab[rgb[0] / 2];
    tri_fill_spans(frame, context, face, [rb, rg, rr](uint32_t* row, int lo, int hi) {
        for (int x = lo; x <= hi; x++) {
            uint32_t p = row[x];
            row[x] = (uint32_t)rr[(p >> 16) & 0xFF] << 16 | (uint32_t)rg[(p >> 8) & 0xFF] << 8 | rb[p & 0xFF];
        }
    });
}

// One per thread: the logo source uses it on the engine thread, nothing else shares it.
static thread_local Face3d shrink_face;
static thread_local Vertex3d shrink_vertices[3];

Face3d* tri_shrink(const Face3d* face, float factor) {
    const Vertex3d* v[3] = {face->v0, face->v1, face->v2};
    float cx = (float)(v[0]->sx + v[1]->sx + v[2]->sx) * 0.3333333f;
    float cy = (float)(v[0]->sy + v[1]->sy + v[2]->sy) * 0.3333333f;
    shrink_face = *face;
    for (int i = 0; i < 3; i++) {
        Vertex3d* s = &shrink_vertices[i];
        *s = *v[i];
        s->sx = sys3d_trunc(cx + factor * ((float)v[i]->sx - cx));
        s->sy = sys3d_trunc(cy + factor * ((float)v[i]->sy - cy));
    }
    shrink_face.v0 = &shrink_vertices[0];
    shrink_face.v1 = &shrink_vertices[1];
    shrink_face.v2 = &shrink_vertices[2];
    return &shrink_face;
}

// Values interpolated by the textured fill: screen x and, divided by camera z, 1, u and v in texels.
struct TexValues {
    double x, q, u, v;
};

struct TexEdge {
    TexValues at;
    TexValues inc;  // per row
};

static void tex_edge_start(TexEdge* e, const TexValues& from, int from_y, const TexValues& to, int to_y) {
    e->at = from;
    int dy = to_y - from_y;
    if (abs(dy) >= 1) {
        e->inc.x = (to.x - from.x) / dy;
        e->inc.q = (to.q - from.q) / dy;
        e->inc.u = (to.u - from.u) / dy;
        e->inc.v = (to.v - from.v) / dy;
    } else {
        e->inc = {0.0, 0.0, 0.0, 0.0};
    }
}

static inline void tex_edge_step(TexEdge* e) {
    e->at.x += e->inc.x;
    e->at.q += e->inc.q;
    e->at.u += e->inc.u;
    e->at.v += e->inc.v;
}

// Advances an edge over n rows above the frame. Row by row, so that the rows below match an
// unclipped draw; a far-off vertex (up to 2^28 rows away) is passed in one multiply.
static void tex_edge_skip(TexEdge* e, int n) {
    if (n <= TEX_ROW_TABLE) {
        for (int i = 0; i < n; i++) tex_edge_step(e);
        return;
    }
    e->at.x += e->inc.x * n;
    e->at.q += e->inc.q * n;
    e->at.u += e->inc.u * n;
    e->at.v += e->inc.v * n;
}

struct TexSource {
    const uint32_t* const* rows;  // TEX_ROW_TABLE entries
    int width;
};

static void tex_span(uint32_t* row, const TexSource& tex, TexValues left, TexValues right) {
    if (right.x < left.x) {
        TexValues t = left;
        left = right;
        right = t;
    }
    if (right.x - left.x <= 0.0 || right.x <= 0.0 || left.x >= render_width) return;
    double count = right.x - left.x + 1.0;
    double dq = (right.q - left.q) / count;
    double du = (right.u - left.u) / count;
    double dv = (right.v - left.v) / count;
    int start = sys3d_trunc(left.x);
    int end = start + sys3d_trunc(count);
    if (end > render_width) end = render_width;
    double q = left.q, u = left.u, v = left.v;
    if (start < 0) {
        double skip = -left.x;
        q += dq * skip;
        u += du * skip;
        v += dv * skip;
        start = 0;
    }
    const double last_col = tex.width - 1;
    const double last_row = TEX_ROW_TABLE - 1;
    if (dq == 0.0) {
        // q is the same at every pixel (a face of one depth): the one reciprocal serves them all,
        // with the same bytes as a division per pixel
        const double z = 1.0 / q;
        for (int x = start; x < end; x++) {
            int ty = (int)std::max(0.0, std::min(v * z, last_row));
            int tx = (int)std::max(0.0, std::min(u * z, last_col));
            row[x] = tex.rows[ty][tx];
            u += du;
            v += dv;
        }
        return;
    }
    for (int x = start; x < end; x++) {
        // One division per pixel. Reads are held inside the texture whatever u and v the face
        // carries; clamping before the conversion keeps it in range, and max(0, NaN) gives 0.
        double z = 1.0 / q;
        int ty = (int)std::max(0.0, std::min(v * z, last_row));
        int tx = (int)std::max(0.0, std::min(u * z, last_col));
        row[x] = tex.rows[ty][tx];
        q += dq;
        u += du;
        v += dv;
    }
}

void tri_fill_textured(uint32_t* frame, int context, const Face3d* face) {
    RenderContext* ctx = sys3d_context(context);
    const Picture* t = face->texture;
    if (!ctx || !t || t->kind != PICTURE_KIND_BGRA32 || !t->pixels || t->width <= 0 || t->height <= 0) return;
    const Vertex3d* vs[3] = {face->v0, face->v1, face->v2};
    // q = 1 / z needs every corner in front of the camera
    for (int i = 0; i < 3; i++)
        if (!(vs[i]->cz > 0.0f) || vs[i]->cz == INFINITY) return;

    const uint32_t* pixels = (const uint32_t*)t->pixels;
    for (int j = 0; j < TEX_ROW_TABLE; j++)
        ctx->tex_rows[j] = pixels + (size_t)(j < t->height ? j : t->height - 1) * t->width;
    const TexSource tex = {ctx->tex_rows, t->width};

    TexValues val[3];
    int ys[3];
    for (int i = 0; i < 3; i++) {
        double q = 1.0 / vs[i]->cz;
        val[i] = {(double)vs[i]->sx, q, vs[i]->u * (double)(t->width - 1) * q, vs[i]->v * (double)(t->height - 1) * q};
        ys[i] = vs[i]->sy;
    }
    int top = 0, mid = 1, bot = 2;
    if (ys[top] > ys[mid]) raster_swap_int(&top, &mid);
    if (ys[mid] > ys[bot]) raster_swap_int(&mid, &bot);
    if (ys[top] > ys[mid]) raster_swap_int(&top, &mid);

    TexEdge long_edge, short_edge;
    tex_edge_start(&long_edge, val[top], ys[top], val[bot], ys[bot]);
    tex_edge_start(&short_edge, val[top], ys[top], val[mid], ys[mid]);
    double long_x_at_mid = val[top].x + long_edge.inc.x * (ys[mid] - ys[top]);
    bool mid_right = val[mid].x >= long_x_at_mid;

    for (int half = 0; half < 2; half++) {
        int y_from = half == 0 ? ys[top] : ys[mid];
        int y_to = half == 0 ? ys[mid] : ys[bot];
        if (half == 1) tex_edge_start(&short_edge, val[mid], ys[mid], val[bot], ys[bot]);
        // each row, drawn or skipped above the frame, first advances the edges: row y uses the
        // values of y + 1
        if (y_from < 0) {
            int above = (y_to < 0 ? y_to : 0) - y_from;
            tex_edge_skip(&long_edge, above);
            tex_edge_skip(&short_edge, above);
            y_from += above;
        }
        for (int y = y_from; y < y_to; y++) {
            tex_edge_step(&long_edge);
            tex_edge_step(&short_edge);
            if (y >= render_height) return;
            const TexValues& left = mid_right ? long_edge.at : short_edge.at;
            const TexValues& right = mid_right ? short_edge.at : long_edge.at;
            tex_span(frame + (size_t)y * render_width, tex, left, right);
        }
    }
}
