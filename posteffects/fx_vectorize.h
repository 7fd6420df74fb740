// VECTORIZE: the frame repainted as the triangles of a sliding Delaunay triangulation, each piece
// in one corner's colour, drawn flat or as outlines.
#pragma once
#include <atomic>
#include <cstdint>

#include "posteffects/posteffects.h"

constexpr int DELAUNAY_POOL = 2048;         // points drawn once at init
constexpr int DELAUNAY_POOL_WINDOW = 1024;  // the first points again behind the pool: any start reads this many in a row

struct DelaunayPoint {
    float x, y;
};

struct DelaunayTriangle {
    int32_t v[3];  // work point indices
    float cx, cy;  // centre of the enclosing ring
    float r2;      // its squared radius, -1 until computed
    int32_t colour;
};

// One instance's work buffers, so that VECTORIZE runs of different slots never share them.
// For N points: 73 N + 3 points, 18 N triangles, flags, open indices and reaches, 3 N edges; for
// the look-ahead, the window's points and 3 of its sizes in triangles.
struct DelaunayWork {
    DelaunayPoint* points;
    int32_t point_capacity;
    int32_t point_count;  // n + 3 after the triangulation, more after the colour split
    DelaunayTriangle* triangles;
    uint8_t* complete;  // one flag a triangle
    int32_t* open;      // indices of the triangles not complete, ascending
    int32_t triangle_capacity;
    uint64_t* edges;  // vertex index pairs, a << 32 | b
    int32_t edge_capacity;
    // per triangle its top and bottom rows (held to -2 .. 32767) as the low and high halves, for
    // the drawing's bands; may be null
    uint32_t* reach;
    // The window the next frame should take (ahead_n points from pool position ahead_start) and
    // its triangulation, made while this frame is drawn when this frame's window was the one
    // foreseen (ahead_wanted): its sorted points with the super corners behind them, and
    // ahead_count triangles, -1 while there is none. The window does not depend on the frame, so
    // the next frame takes these when its window is the one foreseen. A level that moves, or a
    // second instance moving the pool position between two runs, foils the guess, and then none
    // is made.
    DelaunayPoint* ahead_points;
    DelaunayTriangle* ahead_triangles;
    int32_t ahead_capacity;  // triangles; the points hold the window's and the corners
    int32_t ahead_start, ahead_n, ahead_count;
    bool ahead_wanted;
};

// The module-wide triangulation store of delaunay_init. The pool is read-only after init; the
// pool position is shared by all instances.
struct DelaunayStore {
    int32_t n_max;  // N, 0 while there is no store
    DelaunayPoint* pool;  // DELAUNAY_POOL + DELAUNAY_POOL_WINDOW points
    std::atomic<int32_t> pool_position;
    int32_t x0, y0, x1, y1;
    DelaunayPoint super[3];
    DelaunayWork work[POSTEFFECT_INSTANCES];
    std::atomic<uint8_t> logged_full_triangulation;
    std::atomic<uint8_t> logged_full_split;
};
extern DelaunayStore delaunay_store;

// 1 on success, 0 when a buffer could not be allocated (nothing is kept then).
int delaunay_init(int n, int x0, int y0, int x1, int y1);
void delaunay_free();

// Corners around the box: d the larger side, (xm, ym) the centre; (xm - 2d, ym - d), (xm, ym + d),
// (xm + 2d, ym - d).
void delaunay_super_triangle(float xmin, float ymin, float xmax, float ymax, DelaunayPoint corners[3]);
// Centre and squared radius of the ring through three points; collinear points (twice the area
// below 1) give the first point and radius 0.
void delaunay_enclosing_ring(const DelaunayPoint& p0, const DelaunayPoint& p1, const DelaunayPoint& p2, float* cx,
                             float* cy, float* r2);
// By y ascending; equal y by x, so that a point set always sorts the same way.
inline int delaunay_compare_y(const DelaunayPoint* a, const DelaunayPoint* b) {
    if (a->y != b->y) return a->y < b->y ? -1 : 1;
    if (a->x != b->x) return a->x < b->x ? -1 : 1;
    return 0;
}

// Bowyer-Watson over work->points[0..n-1], sorted by y; the super corners go to n..n+2. Returns
// the triangle count, or 0 (logged once) when the work buffers cannot hold the triangulation.
int delaunay_triangulate(DelaunayWork* work, int n, const DelaunayPoint super[3]);
// Splits triangles 0..count-1 whose corners disagree in the frame's colour (whole 32-bit pixels,
// rows of stride pixels), appending points and pieces; every triangle gets a colour. A full work
// buffer stops the split (logged once): the rest keep their first corner's colour. Returns the
// new count.
int vectorize_colour_split(DelaunayWork* work, int count, const uint32_t* frame, int stride);
// One frame's triangles from the next n pool points (n up to N and the window) in the frame's
// colours; the pool position moves on by n / 8. The frame must cover the store's rectangle.
int vectorize_triangles(DelaunayWork* work, const uint32_t* frame, int stride, int n);
// Draws the triangles on the frame at their corners' integer positions: type 1 flat fills on the
// render context, else outlines with line_alpha at alpha 255.
void vectorize_draw(uint32_t* frame, int context, const DelaunayWork* work, int count, int type);
// tri_fill_flat's pixels: a triangle inside the frame is walked on a span per row of its own rows
// only; one reaching past the frame takes edge_scan on the context's buffers.
void vectorize_fill_flat(uint32_t* frame, int context, const int x[3], const int y[3], uint32_t colour);

void fx_vectorize_apply(ModuleCall* call);

// The rows' descriptors (posteffect_entries).
extern const PosteffectEntry fx_vectorize_entry;
