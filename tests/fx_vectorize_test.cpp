/*
 * Exercises a point triangulation, the split of its triangles by corner colour and the drawing of
 * the resulting pieces. Data runs from a window of pool points to a triangle list, on to a longer
 * list of coloured pieces, and then to pixels. The stages are held against hand-worked results or
 * slow plain versions defined here, which have to agree index for index. Some tests use their own
 * guarded buffers, others the global store, whose pool position and once-only log line carry over
 * between calls, so a new store is set up wherever a result depends on them.
 */
#include "posteffects/fx_vectorize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/band_pool.h"
#include "base/frame.h"
#include "gfx/model3d.h"
#include "gfx/raster.h"
#include "tests/support/log_capture.h"
#include "tests/support/module_harness.h"

namespace {

// Work buffers of chosen capacities with a guard band behind each, to catch writes past the end.
constexpr int GUARD = 16;
// The capacities handed on leave out the guard entries, so an index that reaches the capacity
// lands on a known pattern and not outside the vector. w holds raw pointers into the vectors
// beside it, so a copied OwnWork would still point at the original's buffers; the tests build it
// in place.
struct OwnWork {
    std::vector<DelaunayPoint> points;
    std::vector<DelaunayTriangle> triangles;
    std::vector<uint8_t> complete;
    std::vector<int32_t> open;
    std::vector<uint64_t> edges;
    // One entry a triangle and no guard band, unlike the buffers above; a test may set w.reach to
    // null to draw without it.
    std::vector<uint32_t> reach;
    DelaunayWork w = {};
    OwnWork(int point_cap, int triangle_cap, int edge_cap)
        : points(point_cap + GUARD, DelaunayPoint{-7.0f, -7.0f}),
          triangles(triangle_cap + GUARD, DelaunayTriangle{{-7, -7, -7}, -7.0f, -7.0f, -7.0f, -7}),
          complete(triangle_cap + GUARD, 0xEE),
          open(triangle_cap + GUARD, -7),
          edges(edge_cap + GUARD, 0xEEEEEEEEEEEEEEEEull),
          reach(triangle_cap, 0xEEEEEEEEu) {
        // Just the pointers and capacities are filled in. Tests that call the split without a
        // triangulation before it have to set point_count themselves.
        w.points = points.data();
        w.point_capacity = point_cap;
        w.triangles = triangles.data();
        w.complete = complete.data();
        w.open = open.data();
        w.triangle_capacity = triangle_cap;
        w.edges = edges.data();
        w.edge_capacity = edge_cap;
        w.reach = reach.data();
    }
    // Looks at the 16 entries from each capacity on: with a point capacity of 15 these are
    // points[15] to points[30]. A triangle is judged by its first corner and its colour, which
    // hold -7 until something writes there.
    bool guards_intact() const {
        for (int i = 0; i < GUARD; i++) {
            const DelaunayPoint& p = points[w.point_capacity + i];
            const DelaunayTriangle& t = triangles[w.triangle_capacity + i];
            if (p.x != -7.0f || p.y != -7.0f || t.v[0] != -7 || t.colour != -7) return false;
            if (complete[w.triangle_capacity + i] != 0xEE || open[w.triangle_capacity + i] != -7) return false;
            if (edges[w.edge_capacity + i] != 0xEEEEEEEEEEEEEEEEull) return false;
        }
        return true;
    }
};

// Twelve points in general position, sorted by y: a pentagon hull (0, 1, 9, 11, 6) and seven inside.
const DelaunayPoint fixed_points[12] = {{10, 0},  {40, 5},  {20, 10}, {30, 15}, {38, 18}, {22, 20},
                                        {0, 25},  {15, 25}, {36, 29}, {50, 30}, {25, 31}, {25, 45}};

// The box is widened by one on each side, so no point lies on its border: the twelve fixed points
// give (-1, -1) to (51, 46). The first point seeds both ends of each range, so n must be at least
// 1.
void super_for_box(const DelaunayPoint* p, int n, DelaunayPoint super[3]) {
    float x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (int i = 1; i < n; i++) {
        x0 = std::min(x0, p[i].x), x1 = std::max(x1, p[i].x);
        y0 = std::min(y0, p[i].y), y1 = std::max(y1, p[i].y);
    }
    delaunay_super_triangle(x0 - 1, y0 - 1, x1 + 1, y1 + 1, super);
}

// Sorting drops the starting corner and the direction: {9, 4, 1} and {1, 9, 4} both become {1, 4,
// 9}, so a set can compare triangles by their corners alone.
std::array<int, 3> sorted_corners(const DelaunayTriangle& t) {
    std::array<int, 3> c = {t.v[0], t.v[1], t.v[2]};
    std::sort(c.begin(), c.end());
    return c;
}

// Twice the signed area, taken from the two edges at a; it is 0 for three points on a line and
// also when two corners coincide. With whole coordinates the size of a frame nothing is rounded,
// so comparing with exactly 0 is meaningful.
bool collinear(const DelaunayPoint* p, const DelaunayTriangle& t) {
    const DelaunayPoint &a = p[t.v[0]], &b = p[t.v[1]], &c = p[t.v[2]];
    return (double)(b.x - a.x) * (c.y - a.y) - (double)(b.y - a.y) * (c.x - a.x) == 0;
}

// No point strictly inside the ring through the triangle's corners (in double precision, with a
// margin for the single-precision search).
bool ring_is_empty(const DelaunayPoint* p, int n, const DelaunayTriangle& t) {
    // The ring's centre comes from the closed formula for three points. For (0, 0), (4, 0), (0,
    // 4): d = 32, both centre coordinates are 64 / 32 = 2, and r2 = 8.
    const double ax = p[t.v[0]].x, ay = p[t.v[0]].y, bx = p[t.v[1]].x, by = p[t.v[1]].y;
    const double cx = p[t.v[2]].x, cy = p[t.v[2]].y;
    const double d = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
    // d is the divisor below and is 0 for corners on one line, which have no ring. Such a triangle
    // is reported as not empty, so a caller that allows flat triangles has to sort them out first.
    if (d == 0) return false;
    const double ux = ((ax * ax + ay * ay) * (by - cy) + (bx * bx + by * by) * (cy - ay) + (cx * cx + cy * cy) * (ay - by)) / d;
    const double uy = ((ax * ax + ay * ay) * (cx - bx) + (bx * bx + by * by) * (ax - cx) + (cx * cx + cy * cy) * (bx - ax)) / d;
    const double r2 = (ax - ux) * (ax - ux) + (ay - uy) * (ay - uy);
    for (int i = 0; i < n; i++) {
        // The corners lie on the ring itself, and rounding could put them a hair inside.
        if (i == t.v[0] || i == t.v[1] || i == t.v[2]) continue;
        const double dd = (p[i].x - ux) * (p[i].x - ux) + (p[i].y - uy) * (p[i].y - uy);
        // With r2 = 8 a point counts as inside below 7.9992, so a fourth point on the same ring
        // still passes.
        if (dd < r2 * (1 - 1e-4)) return false;
    }
    return true;
}

// The sweep word for word: every triangle's flag read in turn, edge pairs searched all against all.
int reference_triangulate(std::vector<DelaunayPoint>& p, int n, const DelaunayPoint super[3],
                          std::vector<DelaunayTriangle>& tri) {
    // The caller passes n points already sorted by y. The outer corners go behind them as n, n + 1
    // and n + 2, so an index of n or more marks a corner that is not one of the points.
    p.resize(n + 3);
    p[n] = super[0], p[n + 1] = super[1], p[n + 2] = super[2];
    // The sweep starts from the one outer triangle. r2 = -1 marks a ring not yet worked out; it is
    // filled in at the triangle's first visit and kept from then on.
    tri.assign(1, DelaunayTriangle{{n, n + 1, n + 2}, 0, 0, -1, 0});
    std::vector<uint8_t> done(1, 0);
    for (int i = 0; i < n; i++) {
        std::vector<std::array<int, 2>> edges;
        for (size_t j = 0; j < tri.size(); j++) {
            if (done[j]) continue;
            DelaunayTriangle& t = tri[j];
            if (t.r2 < 0) delaunay_enclosing_ring(p[t.v[0]], p[t.v[1]], p[t.v[2]], &t.cx, &t.cy, &t.r2);
            float dy = t.cy - p[i].y;
            // The ring ends before this point's y, and later points have a y at least as large, so
            // none of them can fall inside and the triangle is settled. A flat one with r2 = 0 is
            // settled by the first point at another y than its centre.
            if (t.r2 < dy * dy) done[j] = 1;
            float dx = p[i].x - t.cx;
            // A point exactly on the ring is not inside. With r2 = 0 the test can hold for no
            // point, which is why flat triangles stay in the list.
            if (dx * dx + dy * dy < t.r2) {
                // The edges keep the triangle's own direction, so an edge shared by two removed
                // triangles of the same winding turns up once each way.
                edges.push_back({t.v[0], t.v[1]});
                edges.push_back({t.v[1], t.v[2]});
                edges.push_back({t.v[2], t.v[0]});
                // The last triangle moves into the hole, and its flag moves along to stay in step.
                // j steps back so that the moved one is visited too; at j = 0 the unsigned value
                // wraps and the loop's j++ brings it back to 0. The order this leaves is part of
                // the result, which is compared index by index.
                tri[j] = tri.back();
                done[j] = done.back();
                tri.pop_back();
                done.pop_back();
                j--;
            }
        }
        // An edge present in both directions lies inside the cleared area, and both copies go: (3,
        // 5) and (5, 3) become (-1, -1). What is left is the area's outline. Blanked entries may
        // match one another again, which changes nothing.
        for (size_t a = 0; a < edges.size(); a++)
            for (size_t b = a + 1; b < edges.size(); b++)
                if (edges[a][0] == edges[b][1] && edges[a][1] == edges[b][0]) edges[a] = edges[b] = {-1, -1};
        for (const auto& e : edges)
            if (e[0] >= 0) {
                // Every outline edge is joined to the new point, which fills the cleared area
                // again. The pieces are appended in edge order, with their rings still to be
                // worked out.
                tri.push_back({{e[0], e[1], i}, 0, 0, -1, 0});
                done.push_back(0);
            }
    }
    // Triangles that touch an outer corner are dropped by the same move from the back. The flags
    // are not carried along here because the sweep is over, and p keeps its n + 3 entries.
    for (size_t j = 0; j < tri.size(); j++)
        if (tri[j].v[0] >= n || tri[j].v[1] >= n || tri[j].v[2] >= n) {
            tri[j] = tri.back();
            tri.pop_back();
            j--;
        }
    return (int)tri.size();
}

TEST(Delaunay, SuperTriangleRingAndOrder) {
    DelaunayPoint s[3];
    delaunay_super_triangle(-1, -1, 64, 48, s);  // d = 65, centre (31.5, 23.5)
    // Two corners lie 2d to either side of the centre at y = centre - d, the third at y = centre +
    // d: 31.5 - 130 = -98.5, 31.5 + 130 = 161.5, 23.5 - 65 = -41.5 and 23.5 + 65 = 88.5.
    const float corners[3][2] = {{-98.5f, -41.5f}, {31.5f, 88.5f}, {161.5f, -41.5f}};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(s[i].x, corners[i][0]) << i;
        EXPECT_EQ(s[i].y, corners[i][1]) << i;
    }
    // The values are exact in single precision, so they are compared without a tolerance. In the
    // second row (1, 1) lies 2 away from the centre (3, 1), which gives r2 = 4. The last two rows
    // pin the degenerate answer that the sweep relies on to leave flat triangles alone.
    const struct {
        DelaunayPoint p0, p1, p2;
        float cx, cy, r2;
    } rings[] = {
        {{0, 0}, {4, 0}, {0, 4}, 2, 2, 8},
        {{1, 1}, {5, 1}, {3, 3}, 3, 1, 4},
        {{2, 2}, {4, 4}, {6, 6}, 2, 2, 0},                  // collinear: the first corner, radius 0
        {{0, 0}, {0.5f, 0}, {0, 0.5f}, 0, 0, 0},             // twice the area 0.5 truncates to 0
    };
    for (const auto& r : rings) {
        float cx, cy, r2;
        delaunay_enclosing_ring(r.p0, r.p1, r.p2, &cx, &cy, &r2);
        EXPECT_EQ(cx, r.cx);
        EXPECT_EQ(cy, r.cy);
        EXPECT_EQ(r2, r.r2);
    }
    // y decides and x breaks a tie, so 0 comes back just for equal points. The order of a sorted
    // window is therefore fixed, whichever sort produces it.
    const struct {
        DelaunayPoint a, b;
        int order;
    } orders[] = {{{5, 1}, {0, 2}, -1}, {{0, 3}, {9, 2}, 1}, {{1, 4}, {2, 4}, -1}, {{3, 4}, {3, 4}, 0}};
    for (const auto& o : orders) {
        EXPECT_EQ(delaunay_compare_y(&o.a, &o.b), o.order);
    }
}

TEST(Delaunay, FixedPointSetGivesItsTriangulation) {
    // The 15 leaves the triangulation three places for the outer corners behind the 12 points. 216
    // and 36 are 18 and 3 a point, the ratio the store has at 1000 points.
    OwnWork own(12 + 3, 216, 36);
    // The points are already in the y order the sweep needs, so corner indices in the result are
    // indices into fixed_points.
    std::copy(fixed_points, fixed_points + 12, own.w.points);
    DelaunayPoint super[3];
    super_for_box(fixed_points, 12, super);
    const int count = delaunay_triangulate(&own.w, 12, super);
    // 2n - 2 - h with a hull of 5: the empty-ring triangles of these points
    ASSERT_EQ(count, 17);
    const std::set<std::array<int, 3>> expected = {
        {0, 1, 2}, {0, 2, 6}, {1, 2, 3},  {1, 3, 4},  {1, 4, 9},  {2, 3, 5},  {2, 5, 7},   {2, 6, 7},  {3, 4, 8},
        {3, 5, 8}, {4, 8, 9}, {5, 7, 10}, {5, 8, 10}, {6, 7, 11}, {7, 10, 11}, {8, 9, 11}, {8, 10, 11}};
    // A set hides repeats, but equality with 17 expected entries, together with the count of 17,
    // shows that each triangle comes exactly once.
    std::set<std::array<int, 3>> got;
    double area = 0;
    for (int t = 0; t < count; t++) {
        const DelaunayTriangle& tr = own.w.triangles[t];
        got.insert(sorted_corners(tr));
        EXPECT_TRUE(ring_is_empty(fixed_points, 12, tr)) << t;
        const DelaunayPoint &a = fixed_points[tr.v[0]], &b = fixed_points[tr.v[1]], &c = fixed_points[tr.v[2]];
        // The sign is dropped because the direction of the corners does not matter here. The
        // doubled areas are whole numbers, so the halves add up without rounding and the total can
        // be compared exactly.
        area += std::abs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2.0;
    }
    EXPECT_EQ(got, expected);
    // Going round the hull 0, 1, 9, 11, 6 the cross products are 50 + 950 + 1500 + 625 - 250 =
    // 2875, and half of that is the area.
    EXPECT_EQ(area, 1437.5);  // the hull's area: no gap, no overlap
    // The 12 points and the 3 outer corners. The corners stay counted after their triangles are
    // gone, and the split puts its new points behind them.
    EXPECT_EQ(own.w.point_count, 15);
    EXPECT_TRUE(own.guards_intact());
}

// For tests that fill the global store or change the render size. Both outlive a single test, so
// the teardown resets them, also when an ASSERT has left the body early.
class VectorizeStore : public ::testing::Test {
protected:
    void TearDown() override {
        delaunay_free();
        restore_render_size();
    }
};

TEST_F(VectorizeStore, PoolIsDrawnOnceDistinctAndInsideTheRectangle) {
    // The right and bottom edges are inclusive: 1279 and 719 are the last column and row of a 1280
    // x 720 frame.
    ASSERT_EQ(delaunay_init(1000, 0, 0, 1279, 719), 1);
    const DelaunayStore& s = delaunay_store;
    EXPECT_EQ(s.n_max, 1000);
    EXPECT_EQ(s.pool_position.load(), 0);
    // 73 x 1000 + 3, 18 x 1000 and 3 x 1000. The first equals 1000 points, 3 outer corners and 4
    // more points for each of 18000 triangles.
    EXPECT_EQ(s.work[3].point_capacity, 73003);
    EXPECT_EQ(s.work[3].triangle_capacity, 18000);
    EXPECT_EQ(s.work[3].edge_capacity, 3000);
    std::set<std::pair<float, float>> seen;
    int on_border[4] = {0, 0, 0, 0};
    for (int i = 0; i < DELAUNAY_POOL; i++) {
        const DelaunayPoint& p = s.pool[i];
        ASSERT_TRUE(p.x >= 0 && p.x <= 1279 && p.y >= 0 && p.y <= 719) << i;
        EXPECT_EQ(p.x, (float)(int)p.x);
        seen.insert({p.x, p.y});
        on_border[0] += p.x == 0, on_border[1] += p.x == 1279, on_border[2] += p.y == 0, on_border[3] += p.y == 719;
    }
    // distinct after the clamp, though the margin puts many on the border lines
    EXPECT_EQ(seen.size(), (size_t)DELAUNAY_POOL);
    // An even spread over the rectangle would put about 2048 / 1280 = 1.6 points on a side column
    // and 2048 / 720 = 2.8 on a top or bottom row, so more than 20 shows the clamp at work.
    for (int b : on_border) {
        EXPECT_GT(b, 20);
    }
    // The head of the pool is repeated behind its end, so a window that starts shortly before 2048
    // can be read as one straight run, without wrapping the index.
    for (int i = 0; i < DELAUNAY_POOL_WINDOW; i++) {
        EXPECT_EQ(s.pool[DELAUNAY_POOL + i].x, s.pool[i].x);
        EXPECT_EQ(s.pool[DELAUNAY_POOL + i].y, s.pool[i].y);
    }
    delaunay_free();
    EXPECT_EQ(delaunay_store.n_max, 0);
    EXPECT_EQ(delaunay_store.pool, nullptr);
    EXPECT_EQ(delaunay_store.work[0].points, nullptr);
}

TEST_F(VectorizeStore, TinyRectangleStillGivesAPool) {
    // 16 integer points for 2048 pool points: repeats are kept, the runs stay sound
    use_render_size(4, 4);
    ASSERT_EQ(delaunay_init(200, 0, 0, 3, 3), 1);
    std::vector<uint32_t> frame(4 * 5, 0x00ABCDEF);
    for (int k = 0; k < 3; k++) {
        // A window of 200 over 16 positions must hold repeated points, which the sweep has to
        // survive. No exact result is expected, just a count within the buffer.
        int count = vectorize_triangles(&delaunay_store.work[0], frame.data(), 4, 200);
        EXPECT_LE(count, delaunay_store.work[0].triangle_capacity);
    }
    // Refused with 0: first a store for no points, then a left edge of 5 beyond the right edge of
    // 3.
    EXPECT_EQ(delaunay_init(0, 0, 0, 3, 3), 0);
    EXPECT_EQ(delaunay_init(10, 5, 0, 3, 3), 0);
}

TEST_F(VectorizeStore, PoolPositionAdvancesByAnEighthAndWraps) {
    ASSERT_EQ(delaunay_init(1000, 0, 0, 1279, 719), 1);
    std::vector<uint32_t> frame(1280 * 721, 0x00102030);
    DelaunayWork* w = &delaunay_store.work[0];
    // A run moves the position by n / 8 in whole numbers, after n is held to the store's 1000: 50
    // adds 6, 999 adds 124, and 5000 adds 125 just as 1000 does. The position carries over, so the
    // expected values are running sums.
    const struct {
        int n, position_after;
    } runs[] = {{200, 25}, {200, 50}, {50, 56}, {1000, 181}, {1000, 306}, {5000, 431}, {999, 555}};
    for (const auto& r : runs) {
        vectorize_triangles(w, frame.data(), 1280, r.n);
        EXPECT_EQ(delaunay_store.pool_position.load(), r.position_after) << r.n;
    }
    for (int k = 0; k < 12; k++) vectorize_triangles(w, frame.data(), 1280, 1000);
    EXPECT_EQ(delaunay_store.pool_position.load(), 7);  // 555 + 12 x 125 wraps past 2048
}

TEST_F(VectorizeStore, PoolWindowsTriangulateAsTheSweepSaysWithEmptyRings) {
    ASSERT_EQ(delaunay_init(1000, 0, 0, 1279, 719), 1);
    std::vector<uint32_t> frame(1280 * 721, 0xFF405060);
    DelaunayWork* w = &delaunay_store.work[2];
    LogCapture log;
    for (int k = 0; k < 20; k++) {
        // Taken before the run, because the run itself moves the position on.
        const int start = delaunay_store.pool_position.load();
        // Every third run fills the store; the others change size from run to run, from 237 points
        // at k = 1 to 903 at k = 19.
        const int n = k % 3 == 0 ? 1000 : 200 + 37 * k;
        const int count = vectorize_triangles(w, frame.data(), 1280, n);
        int flat = 0;
        // a flat frame: nothing is split, every triangle in the frame's colour
        ASSERT_GT(count, n);
        ASSERT_LE(count, 3 * n);
        EXPECT_EQ(w->point_count, n + 3);
        // The window is copied straight from the pool, and near the end it runs on into the
        // repeated head.
        std::vector<DelaunayPoint> ref(delaunay_store.pool + start, delaunay_store.pool + start + n);
        std::sort(ref.begin(), ref.end(),
                  [](const DelaunayPoint& a, const DelaunayPoint& b) { return delaunay_compare_y(&a, &b) < 0; });
        std::vector<DelaunayTriangle> ref_tri;
        // The reference gets the store's own outer triangle, since other corners could change the
        // rings near the hull and with them the list.
        ASSERT_EQ(reference_triangulate(ref, n, delaunay_store.super, ref_tri), count) << k;
        for (int t = 0; t < count; t++) {
            const DelaunayTriangle& tr = w->triangles[t];
            ASSERT_EQ(tr.colour, (int32_t)0xFF405060);
            for (int c = 0; c < 3; c++) {
                // Compared corner by corner at the same list position and not as sets, because
                // pieces are painted in list order and a different order could change the picture.
                ASSERT_EQ(tr.v[c], ref_tri[t].v[c]) << k << " " << t;
                ASSERT_LT(tr.v[c], n);
            }
            // The single-precision ring test can join three points of a border line; such a
            // flat triangle has radius 0 and stays. Every other one has an empty ring.
            if (collinear(w->points, tr)) {
                flat++;
                const DelaunayPoint &a = w->points[tr.v[0]], &b = w->points[tr.v[1]], &c = w->points[tr.v[2]];
                EXPECT_TRUE((a.x == b.x && b.x == c.x && (a.x == 0 || a.x == 1279)) ||
                            (a.y == b.y && b.y == c.y && (a.y == 0 || a.y == 719)));
            } else if (k < 4) {
                // This looks at all n points for each triangle, so just runs 0 to 3 take it; two
                // of them have the full 1000 points.
                EXPECT_TRUE(ring_is_empty(w->points, n, tr)) << k << " " << t;
            }
        }
        EXPECT_LE(flat, 10) << k;
    }
    // A buffer that ran full would have logged a line with this tag.
    EXPECT_EQ(log.text().find("VECTORIZE"), std::string::npos);
}

TEST(VectorizeSplit, EachCornerPatternGivesItsPieces) {
    // Colours are compared as whole 32-bit values, so A and C count as different although their
    // red, green and blue agree.
    const uint32_t A = 0xFF112233, B = 0x00445566, C = 0x01112233;  // C differs from A in alpha only
    const struct {
        const char* name;
        uint32_t c0, c1, c2;
        int points;
        std::vector<DelaunayPoint> added;
        // In these lists 0 to 2 are the old corners, and 3 and up are the added points in the
        // order given just before.
        std::vector<std::array<int, 4>> triangles;  // corners and colour index 0..2 into c0, c1, c2
    } cases[] = {
        {"all equal", A, A, A, 3, {}, {{0, 1, 2, 0}}},
        {"c0 = c1", A, A, B, 5, {{0, 4}, {4, 4}}, {{0, 1, 3, 0}, {4, 1, 3, 0}, {4, 2, 3, 2}}},
        {"c0 = c2", A, B, A, 5, {{4, 0}, {4, 4}}, {{0, 2, 3, 0}, {4, 2, 3, 0}, {4, 1, 3, 1}}},
        {"c1 = c2", B, A, A, 5, {{4, 0}, {0, 4}}, {{1, 2, 3, 1}, {4, 2, 3, 1}, {4, 0, 3, 0}}},
        {"all differ",
         A,
         B,
         C,
         7,
         {{4, 0}, {0, 4}, {4, 4}, {8.0f / 3.0f, 8.0f / 3.0f}},
         {{0, 3, 4, 0}, {6, 3, 4, 0}, {1, 5, 3, 1}, {6, 5, 3, 1}, {2, 4, 5, 2}, {6, 4, 5, 2}}},
    };
    for (const auto& c : cases) {
        // Room for exactly the largest case, 4 new points and 6 pieces, so one entry too many
        // would land in a guard band.
        OwnWork own(3 + 4, 6, 3);
        own.w.points[0] = {0, 0};
        own.w.points[1] = {8, 0};
        own.w.points[2] = {0, 8};
        own.w.point_count = 3;
        own.w.triangles[0] = {{0, 1, 2}, 0, 0, -1, 0};
        std::vector<uint32_t> frame(10 * 9, 0);
        // The corners (0, 0), (8, 0) and (0, 8) read these three pixels; a row is 10 pixels wide,
        // so row 8 starts at 80.
        frame[0] = c.c0, frame[8] = c.c1, frame[8 * 10] = c.c2;
        const int count = vectorize_colour_split(&own.w, 1, frame.data(), 10);
        ASSERT_EQ(count, (int)c.triangles.size()) << c.name;
        EXPECT_EQ(own.w.point_count, c.points) << c.name;
        for (size_t i = 0; i < c.added.size(); i++) {
            EXPECT_EQ(own.w.points[3 + i].x, c.added[i].x) << c.name << " " << i;
            EXPECT_EQ(own.w.points[3 + i].y, c.added[i].y) << c.name << " " << i;
        }
        const uint32_t colours[3] = {c.c0, c.c1, c.c2};
        // The first piece takes the old triangle's place and the others follow at the end of the
        // list. With c0 = c1 the pieces {0, 1, 3} and {4, 1, 3} make up the four-sided part at the
        // equal corners, and {4, 2, 3} is the tip at the odd one.
        for (int t = 0; t < count; t++) {
            const DelaunayTriangle& tr = own.w.triangles[t];
            for (int k = 0; k < 3; k++) {
                EXPECT_EQ(tr.v[k], c.triangles[t][k]) << c.name << " " << t;
            }
            EXPECT_EQ((uint32_t)tr.colour, colours[c.triangles[t][3]]) << c.name << " " << t;
        }
        EXPECT_TRUE(own.guards_intact()) << c.name;
    }
}

TEST(VectorizeSplit, CornersReadTheirIntegerPixelAndPiecesUseExactCoordinates) {
    OwnWork own(7, 6, 3);
    own.w.points[0] = {1, 1};
    own.w.points[1] = {8.75f, 2.5f};  // reads pixel (8, 2)
    own.w.points[2] = {3, 7.5f};      // reads pixel (3, 7)
    own.w.point_count = 3;
    own.w.triangles[0] = {{0, 1, 2}, 0, 0, -1, 0};
    std::vector<uint32_t> frame(10 * 9, 0);
    // The pixels around these hold 0, so a corner rounded to the nearest pixel instead of cut off,
    // (9, 3) for (8.75, 2.5) say, would show up as colour 0.
    frame[1 * 10 + 1] = 1, frame[2 * 10 + 8] = 2, frame[7 * 10 + 3] = 3;
    ASSERT_EQ(vectorize_colour_split(&own.w, 1, frame.data(), 10), 6);
    // the three midpoints, then the centroid: sums times the single-precision third
    const DelaunayPoint expected[4] = {{4.875f, 1.75f}, {2, 4.25f}, {5.875f, 5}, {4.25f, 3.6666667f}};
    // The first point is (1 + 8.75) / 2 = 4.875 and (1 + 2.5) / 2 = 1.75. Midpoints of the cut-off
    // pixel positions would give 4.5 and 1.5 instead.
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(own.w.points[3 + i].x, expected[i].x) << i;
        EXPECT_EQ(own.w.points[3 + i].y, expected[i].y) << i;
    }
    // Two pieces a corner, in corner order: the first in the old triangle's place, the other five
    // appended.
    const int32_t colours[6] = {1, 1, 2, 2, 3, 3};
    for (int t = 0; t < 6; t++) {
        EXPECT_EQ(own.w.triangles[t].colour, colours[t]) << t;
    }
}

// The split word for word, one triangle after another, for the lists of many triangles below.
int reference_split(std::vector<DelaunayPoint>& p, int& points, std::vector<DelaunayTriangle>& tri, int count,
                    const uint32_t* frame, int stride, int point_cap, int triangle_cap) {
    // New pieces go in from total on, while the loop ends at the old count, so a piece is not
    // split again. The caller must have sized p and tri to the two capacities beforehand.
    int total = count;
    // Stays set after the first split that does not fit. Later triangles are then left whole too,
    // even where a split with just 2 new points would still have room.
    bool full = false;
    auto pixel = [&](const DelaunayPoint& k) { return (int32_t)frame[(int)k.y * stride + (int)k.x]; };
    auto mid = [](const DelaunayPoint& a, const DelaunayPoint& b) {
        return DelaunayPoint{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f};
    };
    for (int t = 0; t < count; t++) {
        // Copied because the first piece overwrites tri[t] while the later pieces still need the
        // old corners.
        const int k[3] = {tri[t].v[0], tri[t].v[1], tri[t].v[2]};
        const DelaunayPoint K[3] = {p[k[0]], p[k[1]], p[k[2]]};
        const int32_t c[3] = {pixel(K[0]), pixel(K[1]), pixel(K[2])};
        const bool same = c[0] == c[1] && c[1] == c[2], differ = c[0] != c[1] && c[0] != c[2] && c[1] != c[2];
        // Points and pieces are checked together before anything is written, so a triangle is
        // split whole or not at all. One piece reuses the old entry, so six pieces need 5 new
        // entries and three pieces need 2.
        if (!same && (points + (differ ? 4 : 2) > point_cap || total + (differ ? 5 : 2) > triangle_cap)) full = true;
        if (same || full) {
            // A triangle left whole keeps its corners and takes the first corner's colour,
            // whatever the other two are.
            tri[t].colour = c[0];
            continue;
        }
        auto piece = [](int a, int b, int d, int32_t colour) { return DelaunayTriangle{{a, b, d}, 0, 0, -1, colour}; };
        if (differ) {
            const int m01 = points, m02 = points + 1, m12 = points + 2, g = points + 3;
            p[m01] = mid(K[0], K[1]), p[m02] = mid(K[0], K[2]), p[m12] = mid(K[1], K[2]);
            // The order of the additions and the multiplication by a third matter: results are
            // compared for exact equality, and single-precision sums can round differently in
            // another order.
            p[g] = {((K[0].x + K[1].x) + K[2].x) * (1.0f / 3.0f), ((K[0].y + K[1].y) + K[2].y) * (1.0f / 3.0f)};
            points += 4;
            // Each corner gets two pieces in its colour: the tip between the corner and its two
            // midpoints, and the part between the same midpoints and the centroid.
            tri[t] = piece(k[0], m01, m02, c[0]);
            tri[total++] = piece(g, m01, m02, c[0]);
            tri[total++] = piece(k[1], m12, m01, c[1]);
            tri[total++] = piece(g, m12, m01, c[1]);
            tri[total++] = piece(k[2], m02, m12, c[2]);
            tri[total++] = piece(g, m02, m12, c[2]);
            continue;
        }
        // the odd corner o, and the pair a, b in the order the pieces name them; new points on the
        // edges from a and b to o
        const int o = c[0] == c[1] ? 2 : c[0] == c[2] ? 1 : 0;
        // With c0 = c2 the odd corner is 1, so a = 0 and b = 2. The new points are the midpoints
        // of 0-1 and 2-1, and the pieces are {0, 2, pp}, {qq, 2, pp} and {qq, 1, pp}.
        const int a = o == 0 ? 1 : 0, b = o == 2 ? 1 : 2;
        const int pp = points, qq = points + 1;
        p[pp] = mid(K[a], K[o]);
        p[qq] = mid(K[b], K[o]);
        points += 2;
        tri[t] = piece(k[a], k[b], pp, c[a]);
        tri[total++] = piece(qq, k[b], pp, c[a]);
        tri[total++] = piece(qq, k[o], pp, c[o]);
    }
    return total;
}

// Thousands of triangles over a frame of few colours, split in bands (several a thread, so chunks
// meet in the middle of the list) against the list split one triangle at a time: with room enough,
// with the points running out part way, and with too few triangles for the corners' buffer.
TEST(VectorizeSplit, SplitInBandsGivesTheListOfOneTriangleAtATime) {
    const int W = 97, H = 61, n = 700, count = 3001;
    std::mt19937 rng(41);
    std::vector<uint32_t> frame(W * H);
    // With three random colours about 1 triangle in 9 is plain, 6 in 9 have one odd corner and 2
    // in 9 differ throughout. That is on average 20/9 new points and 22/9 new list entries a
    // triangle.
    for (uint32_t& px : frame) px = rng() % 3;
    std::vector<DelaunayPoint> points(n);
    // Quarter-pixel positions up to 96.75 and 60.75, so the cut-off pixel stays inside the frame
    // without an extra row.
    for (auto& q : points) q = {(float)(rng() % (W * 4)) / 4, (float)(rng() % (H * 4)) / 4};
    std::vector<DelaunayTriangle> list(count);
    for (auto& t : list) t = {{(int)(rng() % n), (int)(rng() % n), (int)(rng() % n)}, 0, 0, -1, 0};
    // The first case has the worst-case room, 4 points and 6 pieces a triangle. Room for 2 points
    // a triangle is less than the average of about 2.2, and fewer than 3 entries a triangle less
    // than the average of about 3.4, so the other two run full before the list ends.
    const struct {
        const char* name;
        int point_cap, triangle_cap;
        bool full;
    } cases[] = {
        {"room", n + 4 * count, 6 * count, false},
        {"points run out", n + 2 * count, 6 * count, true},
        {"pieces run out, no corners' buffer", n + 4 * count, 3 * count - 1, true},
    };
    for (const auto& c : cases) {
        std::vector<DelaunayPoint> ref_points = points;
        ref_points.resize(c.point_cap);
        std::vector<DelaunayTriangle> ref_list = list;
        ref_list.resize(c.triangle_cap);
        int ref_point_count = n;
        const int ref_count =
            reference_split(ref_points, ref_point_count, ref_list, count, frame.data(), W, c.point_cap, c.triangle_cap);
        // the case reaches its buffers' end, or stays clear of it
        EXPECT_EQ(ref_point_count + 4 > c.point_cap || ref_count + 5 > c.triangle_cap, c.full) << c.name;
        for (int bands : {1, 2, 3, 7}) {
            SCOPED_TRACE(std::string(c.name) + ", bands " + std::to_string(bands));
            ASSERT_EQ(delaunay_init(1, 0, 0, 3, 3), 1);  // a fresh store: the full log line again
            LogCapture log;
            OwnWork own(c.point_cap, c.triangle_cap, 3);
            std::copy(points.begin(), points.end(), own.w.points);
            std::copy(list.begin(), list.end(), own.w.triangles);
            own.w.point_count = n;
            if (bands > 1) band_pool_start(4), band_pool_set_bands(bands);
            const int got = vectorize_colour_split(&own.w, count, frame.data(), W);
            // The band count goes back to 0 and the pool stops before the results are checked, so
            // a failed ASSERT does not leave the threads to the next test.
            band_pool_set_bands(0);
            band_pool_stop();
            ASSERT_EQ(got, ref_count);
            ASSERT_EQ(own.w.point_count, ref_point_count);
            // The comparison starts at n, since the points before it are the input.
            for (int i = n; i < ref_point_count; i++) {
                ASSERT_EQ(own.w.points[i].x, ref_points[i].x) << i;
                ASSERT_EQ(own.w.points[i].y, ref_points[i].y) << i;
            }
            // The pieces' positions must match too: however the bands share out the work, a piece
            // lands where the one-at-a-time loop would have appended it.
            for (int t = 0; t < got; t++) {
                const DelaunayTriangle &a = own.w.triangles[t], &b = ref_list[t];
                ASSERT_TRUE(a.v[0] == b.v[0] && a.v[1] == b.v[1] && a.v[2] == b.v[2] && a.colour == b.colour) << t;
            }
            EXPECT_TRUE(own.guards_intact());
            EXPECT_EQ(log.text().find("VECTORIZE: the work points are full") != std::string::npos, c.full);
            delaunay_free();
        }
    }
}

TEST(VectorizeCapacity, TriangulationStopsAtItsBuffersAndSaysSoOnce) {
    DelaunayPoint super[3];
    super_for_box(fixed_points, 12, super);
    // Each case makes one buffer too small and leaves the other two with enough room, so the stop
    // can be traced to that buffer.
    const struct {
        const char* name;
        int points, triangles, edges;
    } cases[] = {
        {"triangles", 15, 24, 36},  // 12 points and 3 corners need 2 x 15 - 5 = 25 before the corners go
        {"edges", 15, 216, 4},
        {"points", 14, 216, 36},
    };
    for (const auto& c : cases) {
        // a fresh store resets the once-only log line
        ASSERT_EQ(delaunay_init(1, 0, 0, 3, 3), 1);
        LogCapture log;
        OwnWork own(c.points, c.triangles, c.edges);
        std::copy(fixed_points, fixed_points + std::min(12, c.points), own.w.points);
        // Running out gives 0 and not a partial list. The second call fails the same way and is
        // there for the log, which may still hold just one line.
        EXPECT_EQ(delaunay_triangulate(&own.w, 12, super), 0) << c.name;
        EXPECT_EQ(delaunay_triangulate(&own.w, 12, super), 0) << c.name;
        EXPECT_TRUE(own.guards_intact()) << c.name;
        const std::string text = log.text();
        const size_t first = text.find("VECTORIZE: 12 points outgrow the triangulation store");
        EXPECT_NE(first, std::string::npos) << c.name;
        // Searching from one past the first hit finds a second line of any kind with this tag.
        EXPECT_EQ(text.find("VECTORIZE", first + 1), std::string::npos) << c.name;
    }
    delaunay_free();
    // the same buffers with room enough
    OwnWork own(15, 25, 36);
    std::copy(fixed_points, fixed_points + 12, own.w.points);
    // 25 entries are exactly enough: 15 points with a hull of 3 give 2 x 15 - 2 - 3 = 25
    // triangles, of which 17 are left without the outer corners. The store is already freed, so
    // the sweep works on the buffers in w alone.
    EXPECT_EQ(delaunay_triangulate(&own.w, 12, super), 17);
    EXPECT_TRUE(own.guards_intact());
}

TEST(VectorizeCapacity, FullWorkPointsStopTheSplitWithOneLogLine) {
    // The store's own buffers are not used here; setting it up makes the log line available again.
    ASSERT_EQ(delaunay_init(1, 0, 0, 3, 3), 1);
    LogCapture log;
    // room for one six-piece split: the second triangle keeps its first corner's colour
    OwnWork own(3 + 4, 7, 3);
    own.w.points[0] = {0, 0};
    own.w.points[1] = {8, 0};
    own.w.points[2] = {0, 8};
    own.w.point_count = 3;
    own.w.triangles[0] = {{0, 1, 2}, 0, 0, -1, 0};
    own.w.triangles[1] = {{1, 2, 0}, 0, 0, -1, 0};
    std::vector<uint32_t> frame(10 * 9, 0);
    frame[0] = 0x0A, frame[8] = 0x0B, frame[8 * 10] = 0x0C;
    // The first triangle takes 3 + 4 = 7 points and 2 + 5 = 7 list entries, which fills both
    // buffers exactly. The second would need 4 more points and stays whole.
    EXPECT_EQ(vectorize_colour_split(&own.w, 2, frame.data(), 10), 7);
    EXPECT_EQ(own.w.point_count, 7);
    EXPECT_EQ(own.w.triangles[1].v[0], 1);
    // Its first corner is point 1 at (8, 0), so the colour is that pixel's and not that of point
    // 0.
    EXPECT_EQ(own.w.triangles[1].colour, 0x0B);
    EXPECT_TRUE(own.guards_intact());
    // again on a fresh list: still stopped, no second line
    own.w.point_count = 5;
    own.w.triangles[0] = {{0, 1, 2}, 0, 0, -1, 0};
    // Starting from 5 points, a split into six pieces would need 9 of the 7 places, so the list
    // comes back at its old length.
    EXPECT_EQ(vectorize_colour_split(&own.w, 1, frame.data(), 10), 1);
    EXPECT_EQ(own.w.triangles[0].colour, 0x0A);
    EXPECT_TRUE(own.guards_intact());
    const std::string text = log.text();
    // The triangle in the message is counted from 0: index 1 is the second of the two.
    const size_t first = text.find("VECTORIZE: the work points are full at triangle 1 of 2");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("VECTORIZE", first + 1), std::string::npos);
    delaunay_free();
}

TEST_F(VectorizeStore, ThousandPointsOnBusyFramesStayWithinTheStore) {
    ASSERT_EQ(delaunay_init(1000, 0, 0, 1279, 719), 1);
    std::mt19937 rng(7);
    std::vector<uint32_t> frame(1280 * 721);
    LogCapture log;
    DelaunayWork* w = &delaunay_store.work[1];
    int most_points = 0, most_triangles = 0;
    for (int k = 0; k < 24; k++) {
        for (uint32_t& p : frame) p = rng() & 0x03030303;  // few values: all split patterns occur
        const int count = vectorize_triangles(w, frame.data(), 1280, 1000);
        ASSERT_GT(count, 1000);
        most_triangles = std::max(most_triangles, count);
        most_points = std::max(most_points, w->point_count);
        for (int t = 0; t < count; t++)
            for (int c = 0; c < 3; c++) {
                // The drawing looks corners up in the work points without further help, so after
                // the split every index has to lie below the current point_count.
                ASSERT_TRUE(w->triangles[t].v[c] >= 0 && w->triangles[t].v[c] < w->point_count);
            }
    }
    // The capacities the store has at 1000 points; together with the silent log this shows that no
    // split was cut short.
    EXPECT_LE(most_triangles, 18000);
    EXPECT_LE(most_points, 73003);
    EXPECT_EQ(log.text().find("VECTORIZE"), std::string::npos);
}

// ---- drawing ----

// One character a pixel: '.' 0, then the letters of the legend.
std::string frame_map(const uint32_t* frame, int w, int h, const std::vector<std::pair<char, uint32_t>>& legend) {
    std::string out;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            uint32_t p = frame[y * w + x];
            // Colours missing from the legend show as '?', so an unexpected value makes the map
            // comparison fail instead of passing as background.
            char c = p == 0 ? '.' : '?';
            for (const auto& l : legend)
                if (l.second == p) c = l.first;
            out += c;
        }
        out += '\n';
    }
    return out;
}

TEST_F(VectorizeStore, FlatPiecesArePaintedInListOrder) {
    use_render_size(8, 6);
    OwnWork own(8, 4, 3);
    // Fractions are cut off for drawing: (5.7, 0.2) is pixel (5, 0) and (7, 5.99) is pixel (7, 5),
    // as the map below shows.
    const DelaunayPoint pts[5] = {{0, 0}, {5.7f, 0.2f}, {0.1f, 5.9f}, {7.9f, 0.5f}, {7, 5.99f}};
    std::copy(pts, pts + 5, own.w.points);
    own.w.point_count = 5;
    own.w.triangles[0] = {{0, 1, 2}, 0, 0, -1, (int32_t)0xAA112233};
    own.w.triangles[1] = {{1, 3, 4}, 0, 0, -1, 0x00445566};
    std::vector<uint32_t> frame(8 * 7, 0);
    vectorize_draw(frame.data(), 0, &own.w, 2, 1);
    // the flat style writes alpha 0; the second triangle covers the shared corner (5, 0)
    EXPECT_EQ(frame_map(frame.data(), 8, 6, {{'a', 0x00112233}, {'b', 0x00445566}}),
              "aaaaabbb\n"
              "aaaaabbb\n"
              "aaaa..bb\n"
              "aaa...bb\n"
              "aa.....b\n"
              "a......b\n");
    // The buffer has one row more than the render height, and that row must stay untouched.
    for (int x = 0; x < 8; x++) {
        EXPECT_EQ(frame[6 * 8 + x], 0u);
    }
}

TEST_F(VectorizeStore, OutlinesAreAntialiasedLinesAtFullAlpha) {
    use_render_size(8, 8);
    OwnWork own(3, 1, 3);
    own.w.points[0] = {0, 0};
    own.w.points[1] = {5, 0};
    own.w.points[2] = {0, 5};
    own.w.point_count = 3;
    own.w.triangles[0] = {{0, 1, 2}, 0, 0, -1, (int32_t)0xFF112233};
    std::vector<uint32_t> frame(8 * 9, 0);
    // Type 0 draws outlines and type 1 fills. For the byte 0x33, 51 x 65535 >> 16 = 50, or 0x32;
    // passed over once more it becomes 0x31, as in 'd'.
    vectorize_draw(frame.data(), 0, &own.w, 1, 0);
    // a colour byte c lands as c x 65535 >> 16 (one less); the pixel beside an exact position keeps
    // old x 65535 >> 16, which takes one off (1, 0), drawn before the vertical edge passed it
    EXPECT_EQ(frame_map(frame.data(), 8, 8, {{'c', 0x00102132}, {'d', 0x000F2031}}),
              "cdcccc..\n"
              "c...c...\n"
              "c..c....\n"
              "c.c.....\n"
              "cc......\n"
              "c.......\n"
              "........\n"
              "........\n");
}

TEST_F(VectorizeStore, FastFillMatchesTheTriangleFillOnOddFrames) {
    // a small frame, and one with long shallow and steep edges
    for (const auto& size : {std::array<int, 2>{37, 23}, std::array<int, 2>{301, 199}}) {
        const int W = size[0], H = size[1];
        use_render_size(W, H);
        std::mt19937 rng(11);
        const int pad = 2 * W;  // guard band before and after the frame
        // Both frames start equal and keep what was painted, so each new triangle is drawn over
        // the earlier ones in both.
        std::vector<uint32_t> a(W * H + 2 * pad), b(W * H + 2 * pad);
        for (int k = 0; k < 3000; k++) {
            Vertex3d v[3] = {};
            int x[3], y[3];
            for (int i = 0; i < 3; i++) {
                // mostly inside, some across the border, some far off
                const int spread = k % 5 == 0 ? 12 * W : (k % 5 == 1 ? 3 * W : W);
                // The random value is turned into an int before the spread is taken off, because
                // an unsigned difference would wrap instead of going negative. With W = 37 and
                // spread 3W, x runs from -93 to 128.
                x[i] = (int)(rng() % (2 * spread)) - spread + W / 2;
                y[i] = (int)(rng() % (2 * spread * H / W + 2)) - spread * H / W + H / 2;
                // Three triangles in five are moved wholly inside the frame.
                if (k % 5 >= 2) x[i] = (int)(rng() % W), y[i] = (int)(rng() % H);
                v[i].sx = x[i], v[i].sy = y[i];
            }
            Face3d face = {};
            face.v0 = &v[0], face.v1 = &v[1], face.v2 = &v[2];
            const uint32_t colour = rng() & 0x00FFFFFF;
            const uint8_t rgb[3] = {(uint8_t)(colour >> 16), (uint8_t)(colour >> 8), (uint8_t)colour};
            tri_fill_flat(a.data() + pad, 1, &face, rgb);
            vectorize_fill_flat(b.data() + pad, 2, x, y, colour);
            // Compares the guard bands as well as the frame, after every triangle, so a failure
            // names the first one that differs.
            ASSERT_EQ(a, b) << W << "x" << H << " " << k;
        }
        // Checking a alone is enough: b was found equal to it in the last round.
        for (int i = 0; i < pad; i++) {
            EXPECT_EQ(a[i] | a[pad + W * H + i], 0u);
        }
    }
}

// Flat pieces and outlines are painted in bands of rows, every band walking the whole list, with
// the pieces' rows kept beside it or without: overlapping pieces, pieces across the border and far
// off give the bytes of one band in 2, 3 and 7 bands on the pool, on sizes no band count divides,
// and nothing is written outside the frame.
TEST_F(VectorizeStore, PiecesInBandsGiveOneBandsBytes) {
    for (const auto& size : {std::array<int, 2>{37, 23}, std::array<int, 2>{301, 199}}) {
        const int W = size[0], H = size[1];
        use_render_size(W, H);
        std::mt19937 rng(23);
        const int points = 600, pieces = 400;
        OwnWork own(points, pieces, 3);
        for (int i = 0; i < points; i++) {
            // Two points in seven are drawn from a range wider than the frame, the rest lie inside
            // it at sixteenths of a pixel.
            const int spread = i % 7 == 0 ? 12 * W : (i % 7 == 1 ? 2 * W : 0);
            const float x = spread ? (float)((int)(rng() % (2 * spread)) - spread + W / 2) : (float)(rng() % (W * 16)) / 16;
            const float y = spread ? (float)((int)(rng() % (2 * spread * H / W + 2)) - spread * H / W + H / 2)
                                   : (float)(rng() % (H * 16)) / 16;
            own.w.points[i] = {x, y};
        }
        own.w.point_count = points;
        for (int t = 0; t < pieces; t++) {
            // small pieces mostly, some spanning the frame, so bands share many of them
            const int a = (int)(rng() % points);
            // std::min keeps the index in the list. For a = 599 both other corners become 599 as
            // well, so pieces that shrink to one point occur too.
            const int b = t % 4 ? std::min(points - 1, a + 1 + (int)(rng() % 9)) : (int)(rng() % points);
            const int c = t % 4 ? std::min(points - 1, a + 1 + (int)(rng() % 9)) : (int)(rng() % points);
            own.w.triangles[t] = {{a, b, c}, 0, 0, -1, (int32_t)rng()};
        }
        const int pad = 2 * W;
        for (int type : {1, 0}) {
            std::vector<uint32_t> one;
            for (bool kept : {false, true})
                for (int bands : {1, 2, 3, 7}) {
                    // Without the reach buffer the drawing has to do without the kept rows of the
                    // pieces; both ways must give the same bytes.
                    own.w.reach = kept ? own.reach.data() : nullptr;
                    if (bands > 1) band_pool_start(4), band_pool_set_bands(bands);
                    // The guard value differs from the cleared frame's 0, so even a stray write of
                    // 0 outside the frame is noticed.
                    std::vector<uint32_t> frame(W * H + 2 * pad, 0xA5A5A5A5u);
                    std::fill(frame.begin() + pad, frame.end() - pad, 0u);
                    vectorize_draw(frame.data() + pad, 0, &own.w, pieces, type);
                    band_pool_set_bands(0);
                    band_pool_stop();
                    for (int i = 0; i < pad; i++) {
                        ASSERT_EQ(frame[i], 0xA5A5A5A5u);
                        ASSERT_EQ(frame[pad + W * H + i], 0xA5A5A5A5u);
                    }
                    // The first pass, one band without kept rows, becomes the reference for the
                    // other seven of this type.
                    if (one.empty()) {
                        one = frame;
                        // many pieces show
                        EXPECT_GT(std::set<uint32_t>(one.begin() + pad, one.end() - pad).size(), 20u) << W;
                    } else {
                        EXPECT_EQ(frame, one) << W << "x" << H << " type " << type << (kept ? " kept" : "") << ", "
                                              << bands << " bands";
                    }
                }
        }
        own.w.reach = own.reach.data();
    }
}

// ---- the row ----

PosteffectState vectorize_state(int level, int type) {
    ModuleCall call;
    memset(&call, 0, sizeof call);
    // The slot after the last instance addresses the working state, so the reset values are read
    // back from posteffect_working_state. The caller gets a copy with the three vectorize fields
    // set.
    call.slot = POSTEFFECT_INSTANCES;
    posteffects_reset(&call);
    PosteffectState s = posteffect_working_state;
    s.vectorize = 1;
    s.vectorize_level = level;
    s.vectorize_type = (uint8_t)type;
    return s;
}

// Calls the row the way a module call does, with the parameters and a pointer to the frame
// pointer. The fields not set here are zero.
void run_apply(PosteffectState* s, int slot, uint32_t** frame) {
    ModuleCall call;
    memset(&call, 0, sizeof call);
    call.slot = (uint8_t)slot;
    call.params = s;
    call.frame = frame;
    fx_vectorize_apply(&call);
}

TEST_F(VectorizeStore, RowRepaintsAFlatFrameInItsColour) {
    const int W = 160, H = 90;
    use_render_size(W, H);
    ASSERT_EQ(delaunay_init(1000, 0, 0, W - 1, H - 1), 1);
    for (int type : {1, 0}) {
        std::vector<uint32_t> pixels(W * (H + 1), 0xFF336699);
        uint32_t* frame = pixels.data();
        PosteffectState s = vectorize_state(50, type);  // below the range: 200 points
        // The position is not reset between the two types, so the expected one is worked out from
        // where this run starts.
        const int before = delaunay_store.pool_position.load();
        run_apply(&s, 1, &frame);
        EXPECT_EQ(frame, pixels.data());
        EXPECT_EQ(delaunay_store.pool_position.load(), (before + 25) % 2048);
        // The level is raised to 200 for the run alone; the caller's parameter keeps its 50.
        EXPECT_EQ(s.vectorize_level, 50);
        int coloured = 0, other = 0;
        // Painting drops the alpha of 0xFF, and an exact line position has each colour byte one
        // lower: 0x33, 0x66, 0x99 become 0x32, 0x65, 0x98.
        const uint32_t full = 0x00336699, line = 0x00326598;  // fill, and a line's exact position
        for (int i = 0; i < W * H; i++) {
            coloured += pixels[i] == full || pixels[i] == line;
            other += pixels[i] != full && pixels[i] != line && pixels[i] != 0;
        }
        if (type == 1) {
            // Fills write the plain colour, so nothing but that colour and cleared pixels may be
            // left. The tenth allowed for is the space between the outer points and the frame's
            // border.
            EXPECT_EQ(other, 0);
            EXPECT_GT(coloured, W * H * 9 / 10);
        } else {
            EXPECT_GT(coloured, 0);
            EXPECT_GT(coloured + other, W * H / 10);
            EXPECT_LT(coloured + other, W * H * 9 / 10);  // outlines leave the insides cleared
            // blends of the colour over black: no channel above the colour's, alpha untouched
            for (int i = 0; i < W * H; i++)
                ASSERT_TRUE((pixels[i] & 0xFF) <= 0x99 && (pixels[i] >> 8 & 0xFF) <= 0x66 &&
                            (pixels[i] >> 16 & 0xFF) <= 0x33 && (pixels[i] >> 24) == 0)
                    << i;
        }
    }
}

TEST_F(VectorizeStore, RowDrawsNothingWithoutAFittingStore) {
    const int W = 40, H = 30;
    use_render_size(W, H);
    std::vector<uint32_t> pixels(W * (H + 1), 0x12345678);
    uint32_t* frame = pixels.data();
    PosteffectState s = vectorize_state(300, 1);
    run_apply(&s, 0, &frame);  // no store
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint32_t p) { return p == 0x12345678; }));
    // The last column of the frame is 39 and this rectangle reaches 40, so its points could read a
    // pixel beyond the row.
    ASSERT_EQ(delaunay_init(1000, 0, 0, W, H - 1), 1);  // one column wider than the frame
    run_apply(&s, 0, &frame);
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint32_t p) { return p == 0x12345678; }));
    // The run is turned down before it takes a window, so the position stays where the store
    // started.
    EXPECT_EQ(delaunay_store.pool_position.load(), 0);
}

TEST_F(VectorizeStore, FourInstancesRunAtOnceOnTheirOwnBuffers) {
    const int W = 320, H = 180;
    use_render_size(W, H);
    ASSERT_EQ(delaunay_init(1000, 0, 0, W - 1, H - 1), 1);
    std::vector<std::vector<uint32_t>> pixels(4, std::vector<uint32_t>(W * (H + 1)));
    // Alpha is 0 in all four, because fills drop it and the test looks for the exact value.
    const uint32_t colours[4] = {0x00010203, 0x00A0B0C0, 0x00FF0000, 0x000000FF};
    std::vector<PosteffectState> states(4, vectorize_state(1000, 1));
    std::vector<std::thread> threads;
    for (int slot = 0; slot < 4; slot++)
        threads.emplace_back([&, slot] {
            for (int k = 0; k < 10; k++) {
                std::fill(pixels[slot].begin(), pixels[slot].end(), colours[slot]);
                uint32_t* frame = pixels[slot].data();
                run_apply(&states[slot], slot, &frame);
            }
        });
    for (auto& t : threads) t.join();
    // Each run adds 1000 / 8 = 125 whatever the order of the threads, so a lost update would show:
    // 40 x 125 = 5000, and 5000 - 2 x 2048 = 904.
    EXPECT_EQ(delaunay_store.pool_position.load(), 40 * 125 % 2048);
    for (int slot = 0; slot < 4; slot++)
        for (int i = 0; i < W * H; i++) {
            // Another slot's colour in this frame would mean that two runs had shared work
            // buffers.
            ASSERT_TRUE(pixels[slot][i] == colours[slot] || pixels[slot][i] == 0) << slot;
        }
}

// A W x H picture and the row below it: few colours mostly, so all split patterns occur, and
// some pixels of any value.
std::vector<uint32_t> busy_picture(int W, int H, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> picture(W * (H + 1));
    // Three pixels in four are opaque with 2 random bits a channel, which makes 64 colours; the
    // fourth may have any value, alpha included.
    for (uint32_t& p : picture) p = rng() % 4 ? 0xFF000000u | (rng() & 0x030303u) : rng();
    return picture;
}

// The row clears the frame in the drawing's bands: on a random picture of a size no band count
// divides, both styles give the frame one band gives, from the same pool position.
TEST_F(VectorizeStore, RowInBandsGivesOneBandsFrame) {
    const int W = 161, H = 91;
    use_render_size(W, H);
    const std::vector<uint32_t> picture = busy_picture(W, H, 31);
    for (int type : {1, 0}) {
        std::vector<uint32_t> one;
        for (int bands : {1, 2, 3, 7}) {
            // A new store for each band count puts the pool position back to 0, so all passes
            // triangulate the same window.
            ASSERT_EQ(delaunay_init(1000, 0, 0, W - 1, H - 1), 1);
            if (bands > 1) band_pool_start(4), band_pool_set_bands(bands);
            std::vector<uint32_t> pixels = picture;
            uint32_t* frame = pixels.data();
            PosteffectState s = vectorize_state(700, type);
            run_apply(&s, 0, &frame);
            band_pool_set_bands(0);
            band_pool_stop();
            // the row below the frame is the picture's
            EXPECT_TRUE(std::equal(pixels.begin() + W * H, pixels.end(), picture.begin() + W * H));
            if (one.empty()) {
                one = pixels;
                // cleared insides, drawn pieces, and no pixel of the picture left
                EXPECT_GT(std::count(one.begin(), one.begin() + W * H, 0u), type ? 0 : W * H / 10) << type;
                EXPECT_GT(std::set<uint32_t>(one.begin(), one.begin() + W * H).size(), 30u) << type;
                // About three quarters of the picture have alpha 0xFF, so a top byte of 0
                // everywhere shows that the clearing reached every row, including those where
                // bands meet.
                for (int i = 0; i < W * H; i++) ASSERT_EQ(one[i] >> 24, 0u) << type << " " << i;
            } else {
                EXPECT_EQ(pixels, one) << "type " << type << ", " << bands << " bands";
            }
        }
    }
}

// The row triangulates the next frame's window while it draws, from the second frame of a steady
// level on. Frames that take that (the third at a level), frames whose window is not the one
// foreseen (a new level, a second instance moving the position between two runs) and outlines
// all give the frame a fresh sweep of their window gives.
TEST_F(VectorizeStore, RowOnFollowingFramesGivesTheFramesOfAFreshSweep) {
    const int W = 161, H = 91;
    use_render_size(W, H);
    const std::vector<uint32_t> picture = busy_picture(W, H, 5);
    // Run 7 is the first on slot 1 and moves the shared position by 400 / 8 = 50. Run 8 on slot 0
    // then finds another window than the one it had prepared, so it sweeps afresh and holds
    // nothing ahead; run 9 is steady again.
    const struct {
        int slot, level, type;
        bool ahead;  // a look-ahead is held after the run
    } runs[] = {{0, 700, 1, false}, {0, 700, 1, true},  {0, 700, 1, true},   {0, 400, 1, false}, {0, 400, 1, true},
                {0, 400, 1, true},  {1, 400, 1, false}, {0, 400, 1, false},  {0, 400, 0, true},  {0, 400, 0, true},
                {1, 1000, 0, false}, {1, 1000, 0, true}, {1, 1000, 0, true}};
    for (int bands : {1, 3}) {
        // One store serves all 13 runs, because the look-ahead and the position have to carry over
        // from run to run.
        ASSERT_EQ(delaunay_init(1000, 0, 0, W - 1, H - 1), 1);
        if (bands > 1) band_pool_start(4), band_pool_set_bands(bands);
        for (size_t k = 0; k < std::size(runs); k++) {
            SCOPED_TRACE("bands " + std::to_string(bands) + ", run " + std::to_string(k));
            const int start = delaunay_store.pool_position.load(), n = runs[k].level;
            std::vector<uint32_t> pixels = picture;
            uint32_t* frame = pixels.data();
            PosteffectState s = vectorize_state(n, runs[k].type);
            run_apply(&s, runs[k].slot, &frame);
            // A count of 0 or more means a prepared triangulation is held; a negative one means
            // there is none.
            EXPECT_EQ(delaunay_store.work[runs[k].slot].ahead_count >= 0, runs[k].ahead);

            // Built from the pool alone, without the store's work buffers, so a stale look-ahead
            // cannot slip into the expected frame.
            std::vector<DelaunayPoint> ref(delaunay_store.pool + start, delaunay_store.pool + start + n);
            std::sort(ref.begin(), ref.end(),
                      [](const DelaunayPoint& a, const DelaunayPoint& b) { return delaunay_compare_y(&a, &b) < 0; });
            std::vector<DelaunayTriangle> ref_tri;
            const int swept = reference_triangulate(ref, n, delaunay_store.super, ref_tri);
            // The same sizes a point as the store's, so the split here meets the same limits.
            OwnWork own(73 * n + 3, 18 * n, 3 * n);
            std::copy(ref.begin(), ref.end(), own.w.points);
            std::copy(ref_tri.begin(), ref_tri.end(), own.w.triangles);
            // Counts the outer corners at n to n + 2, which reference_triangulate appended, so the
            // split's new points follow them as they do in the row.
            own.w.point_count = n + 3;
            // The colours are read from the untouched picture. Clearing comes after the split,
            // since corners read from a cleared frame would all be 0.
            const int count = vectorize_colour_split(&own.w, swept, picture.data(), W);
            std::vector<uint32_t> want = picture;
            std::fill(want.begin(), want.begin() + W * H, 0u);
            vectorize_draw(want.data(), runs[k].slot, &own.w, count, runs[k].type);
            // Takes in the row below the frame, which both sides must have left as it was in the
            // picture.
            ASSERT_EQ(pixels, want);
        }
        band_pool_set_bands(0);
        band_pool_stop();
    }
}

}  // namespace
