// VECTORIZE and its Delaunay triangulation (Bowyer-Watson, points swept in y).
#include "posteffects/fx_vectorize.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/band_pool.h"
#include "base/frame.h"
#include "base/log.h"
#include "base/util.h"
#include "gfx/raster.h"
#include "gfx/sys3d.h"
#include "posteffects/effect_keys.h"
#include "posteffects/fade_rules.h"
#include "posteffects/fx_bands.h"

DelaunayStore delaunay_store;

// ---- the pool's generator ----

// The pool has a generator of its own: drawing 4096 values from the process-wide one at init
// would move every later random choice of the show.
static uint32_t pool_random_state;

static int pool_random() {
    uint32_t x = pool_random_state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    pool_random_state = x;
    return (int)(x >> 1);
}

// ---- the store ----

static void work_free(DelaunayWork* w) {
    free_mem(&w->points);
    free_mem(&w->triangles);
    free_mem(&w->complete);
    free_mem(&w->edges);
    free_mem(&w->open);
    free_mem(&w->reach);
    free_mem(&w->ahead_points);
    free_mem(&w->ahead_triangles);
    w->point_capacity = w->triangle_capacity = w->edge_capacity = w->point_count = w->ahead_capacity = 0;
    w->ahead_start = w->ahead_n = w->ahead_count = -1;
    w->ahead_wanted = false;
}

static int work_alloc(DelaunayWork* w, int n) {
    w->point_capacity = 73 * n + 3;
    w->triangle_capacity = 18 * n;
    w->edge_capacity = 3 * n;
    w->point_count = 0;
    alloc_mem(&w->points, (size_t)w->point_capacity * sizeof(DelaunayPoint));
    alloc_mem(&w->triangles, (size_t)w->triangle_capacity * sizeof(DelaunayTriangle));
    alloc_mem(&w->complete, (size_t)w->triangle_capacity);
    alloc_mem(&w->open, (size_t)w->triangle_capacity * sizeof(int32_t));
    alloc_mem(&w->edges, (size_t)w->edge_capacity * sizeof(uint64_t));
    alloc_mem(&w->reach, (size_t)w->triangle_capacity * sizeof(uint32_t));
    // a window triangulates into 2 n + 1 triangles at most on the way, degenerate sets aside
    const int window = std::min(n, DELAUNAY_POOL_WINDOW);
    w->ahead_capacity = std::min(3 * window + 16, w->triangle_capacity);
    alloc_mem(&w->ahead_points, (size_t)(window + 3) * sizeof(DelaunayPoint));
    alloc_mem(&w->ahead_triangles, (size_t)w->ahead_capacity * sizeof(DelaunayTriangle));
    return w->points && w->triangles && w->complete && w->edges && w->open && w->reach && w->ahead_points &&
           w->ahead_triangles;
}

void delaunay_free() {
    DelaunayStore* s = &delaunay_store;
    free_mem(&s->pool);
    for (DelaunayWork& w : s->work) work_free(&w);
    s->n_max = 0;
    s->pool_position.store(0);
}

// A rectangle with fewer integer points than the pool cannot give distinct points; after this
// many draws a repeat is kept.
static const int POOL_DRAWS_MAX = 256;

int delaunay_init(int n, int x0, int y0, int x1, int y1) {
    delaunay_free();
    DelaunayStore* s = &delaunay_store;
    if (n < 1 || n > 100000 || x1 < x0 || y1 < y0) return 0;
    delaunay_super_triangle((float)(x0 - 1), (float)(y0 - 1), (float)(x1 + 1), (float)(y1 + 1), s->super);
    alloc_mem(&s->pool, (size_t)(DELAUNAY_POOL + DELAUNAY_POOL_WINDOW) * sizeof(DelaunayPoint));
    int ok = s->pool != nullptr;
    for (DelaunayWork& w : s->work) ok = ok && work_alloc(&w, n);
    if (!ok) {
        delaunay_free();
        return 0;
    }
    s->x0 = x0, s->y0 = y0, s->x1 = x1, s->y1 = y1;
    pool_random_state = 0x2545F491u;
    const int w = x1 - x0 + 1;
    std::vector<uint8_t> taken((size_t)w * (y1 - y0 + 1));
    for (int i = 0; i < DELAUNAY_POOL; i++) {
        int x = x0, y = y0;
        // Distinct after the clamp: the margin sends many draws onto the border lines, and a
        // point twice in a window would give zero-area triangles that no later point removes.
        for (int draw = 0; draw < POOL_DRAWS_MAX; draw++) {
            x = clamp_int(x0 + pool_random() % (x1 - x0 + 80) - 40, x0, x1);
            y = clamp_int(y0 + pool_random() % (y1 - y0 + 80) - 40, y0, y1);
            if (!taken[(size_t)(y - y0) * w + (x - x0)]) break;
        }
        taken[(size_t)(y - y0) * w + (x - x0)] = 1;
        s->pool[i] = {(float)x, (float)y};
    }
    memcpy(s->pool + DELAUNAY_POOL, s->pool, DELAUNAY_POOL_WINDOW * sizeof(DelaunayPoint));
    s->pool_position.store(0);
    s->logged_full_triangulation.store(0);
    s->logged_full_split.store(0);
    s->n_max = n;
    return 1;
}

// ---- geometry ----

void delaunay_super_triangle(float xmin, float ymin, float xmax, float ymax, DelaunayPoint corners[3]) {
    float w = xmax - xmin, h = ymax - ymin;
    float d = w > h ? w : h;
    float xm = xmin + w * 0.5f, ym = ymin + h * 0.5f;
    corners[0] = {xm - 2 * d, ym - d};
    corners[1] = {xm, ym + d};
    corners[2] = {xm + 2 * d, ym - d};
}

void delaunay_enclosing_ring(const DelaunayPoint& p0, const DelaunayPoint& p1, const DelaunayPoint& p2, float* cx,
                             float* cy, float* r2) {
    const float x0 = p0.x, y0 = p0.y, x1 = p1.x, y1 = p1.y, x2 = p2.x, y2 = p2.y;
    float d = 2.0f * ((x1 - x0) * (y2 - y1) - (y1 - y0) * (x2 - x1));
    // D truncated to an integer is 0; comparing the magnitude never converts a huge float
    if (std::fabs(d) < 1.0f) {
        *cx = x0;
        *cy = y0;
        *r2 = 0.0f;
        return;
    }
    float a = (x1 - x0) * (x0 + x1) + (y1 - y0) * (y0 + y1);
    float b = (x2 - x0) * (x0 + x2) + (y2 - y0) * (y0 + y2);
    float mx = ((y2 - y0) * a - (y1 - y0) * b) / d;
    float my = ((x1 - x0) * b - (x2 - x0) * a) / d;
    *cx = mx;
    *cy = my;
    *r2 = (x0 - mx) * (x0 - mx) + (y0 - my) * (y0 - my);
}

// ---- the triangulation ----

static int triangulation_overflow(const DelaunayWork* w, int n) {
    if (!delaunay_store.logged_full_triangulation.exchange(1))
        log_line("VECTORIZE: %d points outgrow the triangulation store (%d triangles, %d edges), frame left empty", n,
                 w->triangle_capacity, w->edge_capacity);
    return 0;
}

static inline uint64_t edge_key(int32_t a, int32_t b) { return (uint64_t)(uint32_t)a << 32 | (uint32_t)b; }
static const uint64_t EDGE_GONE = ~0ull;  // (-1, -1)

// The sweep; -1 when the buffers cannot hold it.
static int sweep(DelaunayWork* w, int n, const DelaunayPoint super[3]) {
    if (n < 0 || !w->points || !w->triangles || !w->complete || !w->edges || !w->open || w->point_capacity < n + 3 ||
        w->triangle_capacity < 1)
        return -1;
    DelaunayPoint* p = w->points;
    DelaunayTriangle* tri = w->triangles;
    uint8_t* done = w->complete;
    uint64_t* edges = w->edges;
    int32_t* open = w->open;
    const int tri_cap = w->triangle_capacity, edge_cap = w->edge_capacity;
    p[n] = super[0];
    p[n + 1] = super[1];
    p[n + 2] = super[2];
    w->point_count = n + 3;
    tri[0] = {{n, n + 1, n + 2}, 0.0f, 0.0f, -1.0f, 0};
    done[0] = 0;
    int count = 1;
    // The triangles not complete, in ascending index: the sweep visits them in list order as a
    // walk over the flags would, without reading the complete ones.
    open[0] = 0;
    int open_count = 1;
    for (int i = 0; i < n; i++) {
        const float px = p[i].x, py = p[i].y;
        int ne = 0;
        int kept = 0, r = 0;
        while (r < open_count) {
            const int j = open[r];
            DelaunayTriangle* t = &tri[j];
            if (t->r2 < 0.0f) delaunay_enclosing_ring(p[t->v[0]], p[t->v[1]], p[t->v[2]], &t->cx, &t->cy, &t->r2);
            const float dy = t->cy - py;
            // the sweep has passed the ring: no later point, having a larger y, can enter it
            if (t->r2 < dy * dy) {
                done[j] = 1;
                r++;
                continue;
            }
            const float dx = px - t->cx;
            if (dx * dx + dy * dy < t->r2) {
                if (ne + 3 > edge_cap) return -1;
                edges[ne++] = edge_key(t->v[0], t->v[1]);
                edges[ne++] = edge_key(t->v[1], t->v[2]);
                edges[ne++] = edge_key(t->v[2], t->v[0]);
                // the last triangle takes its place, with its flag, and is examined at this index
                const int last = --count;
                if (j == last) {
                    r++;
                    continue;
                }
                tri[j] = tri[last];
                done[j] = done[last];
                if (done[last]) {
                    r++;  // j now holds a complete triangle
                } else {
                    open_count--;  // last, the highest open index, is the list's final entry
                }
                continue;
            }
            open[kept++] = j;
            r++;
        }
        open_count = kept;
        // an edge shared by two removed triangles runs both ways: both go (an edge already gone
        // matches nothing but another gone one, so the first match ends the search)
        for (int a = 0; a < ne; a++) {
            const uint64_t e = edges[a];
            if (e == EDGE_GONE) continue;
            const uint64_t reversed = e << 32 | e >> 32;
            for (int b = a + 1; b < ne; b++)
                if (edges[b] == reversed) {
                    edges[a] = edges[b] = EDGE_GONE;
                    break;
                }
        }
        for (int e = 0; e < ne; e++) {
            if (edges[e] == EDGE_GONE) continue;
            if (count >= tri_cap) return -1;
            tri[count] = {{(int32_t)(edges[e] >> 32), (int32_t)(uint32_t)edges[e], i}, 0.0f, 0.0f, -1.0f, 0};
            done[count] = 0;
            open[open_count++] = count;
            count++;
        }
    }
    for (int j = 0; j < count;) {
        const DelaunayTriangle& t = tri[j];
        if (t.v[0] >= n || t.v[1] >= n || t.v[2] >= n) {
            count--;
            tri[j] = tri[count];
            done[j] = done[count];
        } else {
            j++;
        }
    }
    return count;
}

int delaunay_triangulate(DelaunayWork* w, int n, const DelaunayPoint super[3]) {
    const int count = sweep(w, n, super);
    return count < 0 ? triangulation_overflow(w, n) : count;
}

// ---- the colour split ----

// f(first, end) over pieces 0 .. count - 1 in bands starting at multiples of align, none of fewer
// than 256: fewer cost more in the claim than they save.
template <class F>
static void band_pieces(int count, F&& f, int align = 1) {
    band_span(count, align, 256, f, FX_BANDS_PER_THREAD);
}

static inline DelaunayPoint midpoint(const DelaunayPoint& a, const DelaunayPoint& b) {
    return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f};
}

static inline int32_t corner_pixel(const uint32_t* frame, int stride, const DelaunayPoint& K) {
    return (int32_t)frame[(size_t)(int)K.y * stride + (int)K.x];
}

// The kinds of corner colours: all one, two of them alike, all three apart; what a split of each
// kind adds.
static inline int split_kind(int32_t c0, int32_t c1, int32_t c2) {
    if (c0 == c1 && c1 == c2) return 0;
    return c0 != c1 && c0 != c2 && c1 != c2 ? 2 : 1;
}
static const int SPLIT_POINTS[3] = {0, 2, 4}, SPLIT_PIECES[3] = {0, 2, 5};
// The split goes in chunks of at least this many triangles, at most SPLIT_CHUNKS_MAX of them.
static const int SPLIT_CHUNK = 64, SPLIT_CHUNKS_MAX = 256;

// Two passes in bands of whole chunks with a count between them: the first reads the corners'
// pixels (into the sweep's open list, done with by now, where it is large enough) and counts what
// each chunk adds; from the sums each chunk knows where its points and pieces go, and the second
// splits. The serial split waited on every line of the lists it appends to, last read by the
// drawing's threads.
int vectorize_colour_split(DelaunayWork* w, int count, const uint32_t* frame, int stride) {
    if (count <= 0) return count;
    DelaunayPoint* p = w->points;
    DelaunayTriangle* tri = w->triangles;
    int32_t* corners = w->open && 3LL * count <= w->triangle_capacity ? w->open : nullptr;
    const int size = std::max(SPLIT_CHUNK, (count + SPLIT_CHUNKS_MAX - 1) / SPLIT_CHUNKS_MAX);
    const int chunks = (count + size - 1) / size;
    int32_t chunk_points[SPLIT_CHUNKS_MAX], chunk_pieces[SPLIT_CHUNKS_MAX];
    auto pixel = [=](int t, int k) {
        return corners ? corners[3 * t + k] : corner_pixel(frame, stride, p[tri[t].v[k]]);
    };
    band_pieces(count, [&](int first, int end) {
        for (int c = first / size; c * size < end; c++) {
            int added_points = 0, added_pieces = 0;
            for (int t = c * size; t < std::min(end, (c + 1) * size); t++) {
                int32_t k[3];
                for (int v = 0; v < 3; v++) k[v] = corner_pixel(frame, stride, p[tri[t].v[v]]);
                if (corners) memcpy(corners + 3 * t, k, sizeof k);
                const int kind = split_kind(k[0], k[1], k[2]);
                added_points += SPLIT_POINTS[kind];
                added_pieces += SPLIT_PIECES[kind];
            }
            chunk_points[c] = added_points;
            chunk_pieces[c] = added_pieces;
        }
    }, size);
    // each chunk's first new point and piece, and the first triangle the buffers cannot split
    int points = w->point_count, total = count, full = count;
    for (int c = 0; c < chunks && full == count; c++) {
        const int p0 = points, t0 = total;
        if (points + chunk_points[c] > w->point_capacity || total + chunk_pieces[c] > w->triangle_capacity) {
            for (int t = c * size; t < std::min(count, (c + 1) * size); t++) {
                const int kind = split_kind(pixel(t, 0), pixel(t, 1), pixel(t, 2));
                if (kind && (points + SPLIT_POINTS[kind] > w->point_capacity ||
                             total + SPLIT_PIECES[kind] > w->triangle_capacity)) {
                    full = t;
                    if (!delaunay_store.logged_full_split.exchange(1))
                        log_line("VECTORIZE: the work points are full at triangle %d of %d, the rest keep one colour",
                                 t, count);
                    break;
                }
                points += SPLIT_POINTS[kind];
                total += SPLIT_PIECES[kind];
            }
        } else {
            points += chunk_points[c];
            total += chunk_pieces[c];
        }
        chunk_points[c] = p0;
        chunk_pieces[c] = t0;
    }
    band_pieces(count, [&](int first, int end) {
        for (int c = first / size; c * size < end; c++) {
            // chunks from the full one on add nothing
            int next_point = chunk_points[c], next_piece = chunk_pieces[c];
            for (int t = c * size; t < std::min(end, (c + 1) * size); t++) {
                const int k0 = tri[t].v[0], k1 = tri[t].v[1], k2 = tri[t].v[2];
                const DelaunayPoint K0 = p[k0], K1 = p[k1], K2 = p[k2];
                const int32_t c0 = pixel(t, 0), c1 = pixel(t, 1), c2 = pixel(t, 2);
                const int kind = split_kind(c0, c1, c2);
                if (!kind || t >= full) {
                    tri[t].colour = c0;
                    continue;
                }
                auto add = [&](int a, int b, int c, int32_t colour) {
                    tri[next_piece++] = {{a, b, c}, 0.0f, 0.0f, -1.0f, colour};
                };
                auto set = [&](int a, int b, int c, int32_t colour) {
                    tri[t] = {{a, b, c}, 0.0f, 0.0f, -1.0f, colour};
                };
                if (kind == 2) {
                    const int p01 = next_point, p02 = next_point + 1, p12 = next_point + 2, g = next_point + 3;
                    p[p01] = midpoint(K0, K1);
                    p[p02] = midpoint(K0, K2);
                    p[p12] = midpoint(K1, K2);
                    const float third = 1.0f / 3.0f;
                    p[g] = {((K0.x + K1.x) + K2.x) * third, ((K0.y + K1.y) + K2.y) * third};
                    next_point += 4;
                    set(k0, p01, p02, c0);
                    add(g, p01, p02, c0);
                    add(k1, p12, p01, c1);
                    add(g, p12, p01, c1);
                    add(k2, p02, p12, c2);
                    add(g, p02, p12, c2);
                    continue;
                }
                const int pp = next_point, qq = next_point + 1;
                next_point += 2;
                if (c0 == c1) {
                    p[pp] = midpoint(K0, K2);
                    p[qq] = midpoint(K1, K2);
                    set(k0, k1, pp, c0);
                    add(qq, k1, pp, c0);
                    add(qq, k2, pp, c2);
                } else if (c0 == c2) {
                    p[pp] = midpoint(K0, K1);
                    p[qq] = midpoint(K1, K2);
                    set(k0, k2, pp, c0);
                    add(qq, k2, pp, c0);
                    add(qq, k1, pp, c1);
                } else {
                    p[pp] = midpoint(K0, K1);
                    p[qq] = midpoint(K0, K2);
                    set(k1, k2, pp, c1);
                    add(qq, k2, pp, c1);
                    add(qq, k0, pp, c0);
                }
            }
        }
    }, size);
    w->point_count = points;
    return total;
}

// ---- one frame ----

// The n pool points from start, sorted for the sweep.
static void sorted_window(DelaunayPoint* points, int start, int n) {
    memcpy(points, delaunay_store.pool + start, (size_t)n * sizeof(DelaunayPoint));
    std::sort(points, points + n,
              [](const DelaunayPoint& a, const DelaunayPoint& b) { return delaunay_compare_y(&a, &b) < 0; });
}

int vectorize_triangles(DelaunayWork* w, const uint32_t* frame, int stride, int n) {
    DelaunayStore* s = &delaunay_store;
    if (!s->n_max || !s->pool || !w->points) return 0;
    n = clamp_int(n, 0, std::min((int)s->n_max, DELAUNAY_POOL_WINDOW));
    if (n + 3 > w->point_capacity) return triangulation_overflow(w, n);
    // instances share the position: each run takes its window and moves it on in one step
    const int advance = n >> 3;
    int32_t position = s->pool_position.load();
    while (!s->pool_position.compare_exchange_weak(position, (position + advance) % DELAUNAY_POOL)) {
    }
    const int start = ((position % DELAUNAY_POOL) + DELAUNAY_POOL) % DELAUNAY_POOL;
    int count;
    const bool foreseen = w->ahead_start == start && w->ahead_n == n;
    if (foreseen && w->ahead_count >= 0) {
        memcpy(w->points, w->ahead_points, (size_t)(n + 3) * sizeof(DelaunayPoint));
        memcpy(w->triangles, w->ahead_triangles, (size_t)w->ahead_count * sizeof(DelaunayTriangle));
        w->point_count = n + 3;
        count = w->ahead_count;
    } else {
        sorted_window(w->points, start, n);
        count = delaunay_triangulate(w, n, s->super);
    }
    // the window of the next frame, unless another instance moves the position first
    w->ahead_count = -1;
    w->ahead_start = (start + advance) % DELAUNAY_POOL;
    w->ahead_n = n;
    w->ahead_wanted = foreseen;
    return vectorize_colour_split(w, count, frame, stride);
}

// The next frame's triangulation into the look-ahead buffers when it is wanted, with the work's
// flags, open list and edges (the drawing does not read them) for the sweep. Nothing is kept when
// the buffers cannot hold it: the frame then triangulates as it would have.
static void triangulate_ahead(DelaunayWork* w) {
    const DelaunayStore* s = &delaunay_store;
    const int n = w->ahead_n;
    if (!w->ahead_wanted || !s->pool || !w->ahead_points || !w->ahead_triangles || n < 0 ||
        n > std::min((int)s->n_max, DELAUNAY_POOL_WINDOW))
        return;
    DelaunayWork side = *w;
    side.points = w->ahead_points;
    side.point_capacity = n + 3;
    side.triangles = w->ahead_triangles;
    side.triangle_capacity = w->ahead_capacity;
    sorted_window(side.points, w->ahead_start, n);
    w->ahead_count = sweep(&side, n, s->super);
}

// ---- drawing ----

// A row's span during a fill; empty as edge_scan's buffers mark it. Low and high bound side by
// side: two buffers 8 KB apart alias in the load-store unit.
struct RowSpan {
    int32_t lo, hi;
};
static const RowSpan SPAN_EMPTY = {777777, -777777};

// edge_scan's positions for an edge inside the frame: its rows are all frame rows, so the walk
// needs no row test.
static inline void edge_walk_inside(int x0, int y0, int x1, int y1, RowSpan* spans) {
    const int adx = abs(x1 - x0), ady = abs(y1 - y0);
    if (ady < adx) {
        // inside the frame both deltas stay below 32768: the quotients fit a 32-bit division
        int step = (int)((uint32_t)ady * 65536u / (uint32_t)adx);
        if (y0 > y1) step = -step;
        int y16 = y0 * 65536 + 0x8000;
        const int sx = x1 > x0 ? 1 : -1;
        for (int i = 0, x = x0; i <= adx; i++, x += sx, y16 += step) {
            RowSpan& s = spans[y16 >> 16];
            s.lo = std::min(s.lo, x);
            s.hi = std::max(s.hi, x);
        }
    } else {
        const int step0 = ady ? (int)((uint32_t)adx * 65536u / (uint32_t)ady) : 0;
        const int step = x0 > x1 ? -step0 : step0;
        int x16 = x0 * 65536 + 0x8000;
        const int sy = y1 > y0 ? 1 : -1;
        for (int i = 0, y = y0; i <= ady; i++, y += sy, x16 += step) {
            const int x = x16 >> 16;
            RowSpan& s = spans[y];
            s.lo = std::min(s.lo, x);
            s.hi = std::max(s.hi, x);
        }
    }
}

// Pixels lo..hi of a row with the colour.
static inline void span_fill_scalar(uint32_t* row, int lo, int hi, uint32_t colour) {
    for (int x = lo; x <= hi; x++) row[x] = colour;
}

#ifdef __SSE2__
// Spans are short (a few pixels), so a store loop mostly mispredicts its own end. Short spans take
// a fixed set of overlapping stores instead, and no pixel is read back.
static inline void span_fill(uint32_t* row, int width, int lo, int hi, uint32_t colour) {
    uint32_t* p = row + lo;
    const int n = hi - lo + 1;
    if (n < 4) {
        // 0, n - 1 and n / 2 cover one to three pixels
        p[0] = colour;
        p[n - 1] = colour;
        p[n >> 1] = colour;
        return;
    }
    const __m128i c = _mm_set1_epi32((int)colour);
    if (n > 8)
        for (int i = 4; i + 4 < n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), c);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), c);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + n - 4), c);
}
#else
static inline void span_fill(uint32_t* row, int width, int lo, int hi, uint32_t colour) {
    span_fill_scalar(row, lo, hi, colour);
}
#endif

// A band's rows first .. end - 1 of the frame's rows, with its own buffers: spans (one per row)
// are empty on entry and are left empty; min_x and max_x walk a triangle reaching past the frame
// rows.
struct FillBand {
    int rows, first, end;
    RowSpan* spans;
    int32_t* min_x;
    int32_t* max_x;
};

// tri_fill_flat's pixels of the band's rows. A triangle is walked whole, so a band fills the rows
// it shares with its neighbour exactly as one band would.
static inline void fill_flat(uint32_t* frame, const FillBand& band, const int x[3], const int y[3], uint32_t colour) {
    for (int i = 0; i < 3; i++)
        if (x[i] < -8 * render_width || x[i] >= 8 * render_width || y[i] < -8 * render_height ||
            y[i] >= 8 * render_height)
            return;
    const int width = render_width, last_col = width - 1, rows = band.rows;
    const int top = std::min({y[0], y[1], y[2]}), bottom = std::max({y[0], y[1], y[2]});
    if (bottom < band.first || top >= band.end) return;
    const int left = std::min({x[0], x[1], x[2]}), right = std::max({x[0], x[1], x[2]});
    if (top >= 0 && bottom < rows && left >= 0 && right <= last_col && width <= 32768) {
        RowSpan* spans = band.spans;
        edge_walk_inside(x[0], y[0], x[1], y[1], spans);
        edge_walk_inside(x[0], y[0], x[2], y[2], spans);
        edge_walk_inside(x[1], y[1], x[2], y[2], spans);
        for (int r = top; r <= bottom; r++) {
            int lo = spans[r].lo, hi = spans[r].hi;
            spans[r] = SPAN_EMPTY;
            if (r < band.first || r >= band.end || hi < lo || hi < 0 || lo > last_col) continue;
            if (lo < 0) lo = 0;
            if (hi > last_col) hi = last_col;
            span_fill(frame + (size_t)r * width, width, lo, hi, colour);
        }
        return;
    }
    // the edge walk touches only rows between its end points
    const int lo_row = std::max(0, top), hi_row = std::min(rows - 1, bottom);
    if (lo_row > hi_row) return;
    int32_t* min_x = band.min_x;
    int32_t* max_x = band.max_x;
    for (int r = lo_row; r <= hi_row; r++) {
        min_x[r] = SPAN_EMPTY.lo;
        max_x[r] = SPAN_EMPTY.hi;
    }
    edge_scan(x[0], y[0], x[1], y[1], min_x, max_x);
    edge_scan(x[0], y[0], x[2], y[2], min_x, max_x);
    edge_scan(x[1], y[1], x[2], y[2], min_x, max_x);
    for (int r = std::max(lo_row, band.first); r <= hi_row && r < band.end; r++) {
        int lo = min_x[r], hi = max_x[r];
        if (lo == SPAN_EMPTY.lo || hi == SPAN_EMPTY.hi || hi < lo || hi < 0 || lo > last_col) continue;
        if (lo < 0) lo = 0;
        if (hi > last_col) hi = last_col;
        span_fill(frame + (size_t)r * width, width, lo, hi, colour);
    }
}

void vectorize_fill_flat(uint32_t* frame, int context, const int x[3], const int y[3], uint32_t colour) {
    RenderContext* ctx = sys3d_context(context);
    if (!ctx || render_width <= 0) return;
    RowSpan spans[SYS3D_ROWS];
    std::fill(spans, spans + SYS3D_ROWS, SPAN_EMPTY);
    const int rows = sys3d_frame_rows();
    fill_flat(frame, {rows, 0, rows, spans, ctx->edge_min, ctx->edge_max}, x, y, colour);
}

// f(first, end) over rows in the posteffects' many bands, or with few set in one band a thread
// (for bands that each read the whole list piece by piece). With ahead set, one more band ahead
// of the rows' makes ahead's next frame's triangulation: claimed first, it is never the one the
// pass waits for. A thread given several bands at once (one thread alone gets them all) still
// draws them one by one: a band's rows stay in cache from its clear to its last piece.
template <class F>
static void band_rows_in(int rows, bool few, DelaunayWork* ahead, F&& f) {
    int bands = few ? band_pool_bands() : std::max(fx_bands(rows, 8), band_pool_bands());
    bands = std::max(1, std::min(bands, rows));
    const int first = ahead ? 1 : 0;
    band_rows(
        bands + first,
        [&](int u0, int u1) {
            for (int u = u0; u < u1; u++)
                if (u < first)
                    triangulate_ahead(ahead);
                else
                    f((int)((int64_t)rows * (u - first) / bands), (int)((int64_t)rows * (u + 1 - first) / bands));
        },
        bands + first);
}

// vectorize_draw, with the frame first cleared where clear is set: each band clears its own rows
// and draws on them while they are in cache. ahead, when set, gets its next frame's triangulation
// meanwhile.
static void draw_pieces(uint32_t* frame, int context, const DelaunayWork* w, int count, int type, bool clear,
                        DelaunayWork* ahead = nullptr) {
    RenderContext* ctx = sys3d_context(context);
    if (type == 1 && (!ctx || render_width <= 0)) {
        if (clear) frame_clear(frame);
        return;
    }
    const DelaunayPoint* p = w->points;
    auto corners = [p](const DelaunayTriangle& tri, int x[3], int y[3]) {
        for (int k = 0; k < 3; k++) {
            x[k] = (int)p[tri.v[k]].x;
            y[k] = (int)p[tri.v[k]].y;
        }
    };
    auto outlines = [&](const DelaunayTriangle& tri, auto&& line) {
        int x[3], y[3];
        corners(tri, x, y);
        const uint32_t c = (uint32_t)tri.colour;
        const uint8_t rgb[3] = {(uint8_t)(c >> 16), (uint8_t)(c >> 8), (uint8_t)c};
        line(x[0], y[0], x[1], y[1], rgb);
        line(x[0], y[0], x[2], y[2], rgb);
        line(x[2], y[2], x[1], y[1], rgb);
    };
    // outlines without the lanes' row-range form: line after line on the whole frame
    if (type != 1 && !line_alpha_lanes_usable(1)) {
        if (clear) frame_clear(frame);
        for (int t = 0; t < count; t++)
            outlines(w->triangles[t], [&](int x0, int y0, int x1, int y1, const uint8_t* rgb) {
                line_alpha(frame, x0, y0, x1, y1, rgb, 255, 0);
            });
        return;
    }
    // Every band walks the whole list for the pieces on its rows: with each piece's rows in four
    // bytes, read in order, the walk is short beside the drawing, and the bands can be many.
    uint32_t* reach = count <= w->triangle_capacity ? w->reach : nullptr;
    if (reach)
        band_pieces(count, [=](int t0, int t1) {
            for (int t = t0; t < t1; t++) {
                const int32_t* v = w->triangles[t].v;
                const int y0 = (int)p[v[0]].y, y1 = (int)p[v[1]].y, y2 = (int)p[v[2]].y;
                const int top = clamp_int(std::min({y0, y1, y2}), -2, 32767);
                const int bottom = clamp_int(std::max({y0, y1, y2}), -2, 32767);
                reach[t] = (uint32_t)(top & 0xFFFF) | (uint32_t)bottom << 16;
            }
        });
    // whether piece t may touch rows first .. end - 1, its rows widened by margin each side
    auto within = [reach](int t, int first, int end, int margin) {
        if (!reach) return true;
        const int top = (int16_t)(reach[t] & 0xFFFF), bottom = (int16_t)(reach[t] >> 16);
        return bottom + margin >= first && top - margin < end;
    };
    if (type == 1) {
        // Flat pieces in bands of rows: each band paints every piece over its rows in list order,
        // so a later piece still covers an earlier one.
        const int rows = sys3d_frame_rows();
        if (clear && rows < render_height) frame_clear_rows(frame, rows, render_height);
        band_rows_in(rows, !reach, ahead, [&](int first, int end) {
            if (clear) frame_clear_rows(frame, first, end);
            RowSpan spans[SYS3D_ROWS];
            int32_t min_x[SYS3D_ROWS], max_x[SYS3D_ROWS];
            std::fill(spans, spans + rows, SPAN_EMPTY);
            const FillBand band = {rows, first, end, spans, min_x, max_x};
            for (int t = 0; t < count; t++) {
                if (!within(t, first, end, 0)) continue;
                const DelaunayTriangle& tri = w->triangles[t];
                int x[3], y[3];
                corners(tri, x, y);
                // the flat styles write 0x00RRGGBB
                fill_flat(frame, band, x, y, (uint32_t)tri.colour & 0x00FFFFFFu);
            }
        });
        return;
    }
    // Outlines in bands of rows, each band drawing every line's part on its rows in list order:
    // a pixel sees the lines that cross it in the order drawn whole. A line's pairs reach the row
    // below its lower end, and the clip's hold moves an end up by one. A line across a band's edge
    // is stepped whole by both bands; the pieces are short, so that costs less than one band a
    // thread waiting on the slowest.
    band_rows_in(render_height, !reach, ahead, [&](int first, int end) {
        if (clear) frame_clear_rows(frame, first, end);
        for (int t = 0; t < count; t++)
            if (within(t, first, end, 1)) outlines(w->triangles[t], [&](int x0, int y0, int x1, int y1, const uint8_t* rgb) {
                line_alpha_rows(frame, x0, y0, x1, y1, rgb, 255, 0, first, end);
            });
    });
}

void vectorize_draw(uint32_t* frame, int context, const DelaunayWork* w, int count, int type) {
    draw_pieces(frame, context, w, count, type, false);
}

void fx_vectorize_apply(ModuleCall* call) {
    PosteffectState* s = static_cast<PosteffectState*>(call->params);
    const DelaunayStore* store = &delaunay_store;
    const int slot = call->slot;
    if (!s || !call->frame || !*call->frame || slot >= POSTEFFECT_INSTANCES) return;
    // no store, or one drawn for a larger frame than this one: nothing is drawn
    if (!store->n_max || store->x0 < 0 || store->y0 < 0 || store->x1 >= render_width || store->y1 >= render_height)
        return;
    int n = posteffect_level(call, &s->vectorize_level, s->vectorize_level_gen, 200, 1000);
    uint32_t* frame = *call->frame;
    DelaunayWork* w = &delaunay_store.work[slot];
    int count = vectorize_triangles(w, frame, render_width, n);
    draw_pieces(frame, slot, w, count, s->vectorize_type, true, w);
}

// ---- the rows' descriptors ----

namespace {

using S = PosteffectState;

int fx_vectorize_active(PosteffectState* s) { return s->vectorize ? 1 : 0; }
const PosteffectKey vectorize_keys[] = {
    KEY_SWITCH_LEVEL("vectorize", vectorize, vectorize_level, 200, 1000),
    KEY_LEVEL("vectorize_level", vectorize_level, 200, 1000),
    KEY_GEN("vectorize_level_gen", vectorize_level_gen),
    KEY_WORD("vectorize_type", vectorize_type, vectorize_words),
    KEY_END,
};

void fx_vectorize_fade(const PosteffectFade& f) {
    fade_level_and_type(f, &S::vectorize_level, &S::vectorize, &S::vectorize_type, 200);
}

const PosteffectInputKey vectorize_input[] = {
    IN_TOGGLE(CHORD_RCTRL, 'C', vectorize),
    IN_END,
};

}  // namespace

const PosteffectEntry fx_vectorize_entry = {"VECTORIZE", "vectorize", fx_vectorize_apply, fx_vectorize_active, vectorize_keys, 9, fx_vectorize_fade, vectorize_input};
