#include "gfx/pipeline3d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/engine.h"
#include "base/log.h"
#include "base/util.h"
#include "gfx/model3d.h"
#include "gfx/model3d_write.h"

namespace {

// What the face callback saw, in call order.
struct Seen {
    int context;
    int index;
    float depth;
    int sx[3], sy[3];
    float cz[3];
    const Vertex3d* normal;
    const Picture* texture;
};
std::vector<Seen> seen;

int record_face(uint32_t*, int context, Face3d* f) {
    const Vertex3d* v[3] = {f->v0, f->v1, f->v2};
    Seen s = {context, f->index, f->depth, {}, {}, {}, f->normal, f->texture};
    for (int i = 0; i < 3; i++) {
        s.sx[i] = v[i]->sx;
        s.sy[i] = v[i]->sy;
        s.cz[i] = v[i]->cz;
    }
    seen.push_back(s);
    return 0;
}

class Pipeline : public testing::Test {
protected:
    Matrix4 camera;
    std::vector<Model3dVertex> verts;
    std::vector<Model3dFace> faces;
    Model3d model = {};

    void SetUp() override {
        render_width = 1280;
        render_height = 720;
        sys3d_init();
        mat4_identity(&camera);
        seen.clear();
        for (int c = 0; c < 4; c++) sys3d_set_face_callback(c, nullptr);
    }
    void TearDown() override {
        for (int i = 0; i < model.object_count; i++) {
            Object3d* o = &model.objects[i];
            free_mem(&o->vertices);
            free_mem(&o->faces);
            free_mem(&o->vertex_list);
            free_mem(&o->normal_list);
            free_mem(&o->face_list);
        }
        free_mem(&model.objects);
    }

    uint16_t vertex(float x, float y, float z, float u = 0, float v = 0) {
        verts.push_back({x, y, z, u, v});
        return (uint16_t)(verts.size() - 1);
    }
    void tri(uint16_t a, uint16_t b, uint16_t c) { faces.push_back({a, b, c}); }
    // A triangle with its own three vertices.
    void tri_at(float x0, float y0, float z0, float x1, float y1, float z1, float x2, float y2, float z2) {
        uint16_t a = vertex(x0, y0, z0), b = vertex(x1, y1, z1), c = vertex(x2, y2, z2);
        tri(a, b, c);
    }
    Object3d* build() {
        Model3dMesh mesh = {verts.data(), (uint32_t)verts.size(), faces.data(), (uint32_t)faces.size()};
        std::vector<uint8_t> image = model3d_encode(&mesh, 1);
        EXPECT_EQ(model3d_parse(image.data(), image.size(), &model), 0);
        return model.object_count ? &model.objects[0] : nullptr;
    }
    // The fixed calling order of a source, on context c with near 500 and far 2000.
    void render(Object3d* o, int c = 0, int near = 500, int far = 2000) {
        sys3d_set_near(c, near);
        sys3d_set_far(c, far);
        obj3d_cull(c, o, &camera);
        obj3d_transform(o, &camera);
        obj3d_project(o);
        sys3d_set_face_callback(c, record_face);
        obj3d_render(nullptr, c, o);
    }
};

}  // namespace

TEST_F(Pipeline, ProjectionOfKnownPoints) {
    const struct {
        float cx, cy, cz;
        int sx, sy;
    } cases[] = {
        {0, 0, 500, 640, 360},
        {100, 50, 500, 691, 334},     // 640 + 51.2, 360 - 25.6
        {-100, -50, 500, 588, 385},   // 640 - 51.2 truncates toward zero
        {640, 360, 256, 1280, 0},     // the frame corner at the focal distance
        {10, 10, 0, 640, 360},        // z 0: the frame centre
    };
    for (const auto& c : cases) {
        Vertex3d v = {};
        v.cx = c.cx, v.cy = c.cy, v.cz = c.cz;
        vertex_project(&v);
        EXPECT_EQ(v.sx, c.sx) << c.cx << "," << c.cy << "," << c.cz;
        EXPECT_EQ(v.sy, c.sy) << c.cx << "," << c.cy << "," << c.cz;
    }
}

TEST_F(Pipeline, ObjectTransformAndProjectPlaceTheVertices) {
    tri_at(0, 0, 0, 100, 0, 0, 0, 100, 0);
    Object3d* o = build();
    ASSERT_NE(o, nullptr);
    mat4_translate(&o->matrix, 0, 0, 1000);      // the object stands 1000 ahead
    mat4_translate(&camera, 0, 0, 200);          // the camera moved 200 forward
    render(o);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(o->vertices[1].cz, 800.0f);
    EXPECT_EQ(seen[0].sx[1], 640 + 32);  // 256 x 100 / 800
    EXPECT_EQ(seen[0].sy[2], 360 - 32);
    EXPECT_EQ(seen[0].depth, 800.0f);
    // the normal pseudo-vertex is rotated, not moved
    EXPECT_EQ(o->vertices[3].cz, 1.0f);
    EXPECT_EQ(o->counters[WORK_VERTICES], 3);
    EXPECT_EQ(o->counters[WORK_NORMALS], 1);
    EXPECT_EQ(o->counters[WORK_INSIDE_FACES], 1);
    EXPECT_EQ(o->counters[WORK_CLIP_FACES], 0);
}

TEST_F(Pipeline, CullingSortsFacesIntoTheirStates) {
    tri_at(0, 0, 1000, 50, 0, 1000, 0, 50, 1000);           // inside
    tri_at(0, 0, -100, 50, 0, -100, 0, 50, -100);           // behind the camera
    tri_at(0, 0, 1000, 50, 0, 1000, 0, 50, 3000);           // one corner beyond far
    tri_at(-5000, 0, 1000, 5000, 0, 1000, 0, 50, 1000);     // two corners beside the frame
    // three corners beyond three different planes while covering the frame centre
    tri_at(-4000, -100, 1000, 4000, -100, 1000, 0, 4000, 1000);
    Object3d* o = build();
    sys3d_set_near(0, 500);
    sys3d_set_far(0, 2000);
    ASSERT_EQ(obj3d_cull(0, o, &camera), 0);
    const uint8_t expect_state[] = {FACE_INSIDE, FACE_CULLED, FACE_CLIP, FACE_CLIP, FACE_CULLED};
    for (int k = 0; k < 5; k++) {
        EXPECT_EQ(o->faces[k].state, expect_state[k]) << "face " << k;
    }
    EXPECT_EQ(o->vertices[3].outside, VERTEX_OUTSIDE);
    EXPECT_EQ(o->vertices[0].outside, VERTEX_INSIDE);
    // inside vertices plus, once per clipped face, its outside ones
    EXPECT_EQ(o->counters[WORK_VERTICES], 3 + 2 + 1 + 1 + 2);
    EXPECT_EQ(o->counters[WORK_NORMALS], 3);
    EXPECT_EQ(o->counters[WORK_INSIDE_FACES], 1);
    EXPECT_EQ(o->counters[WORK_CLIP_FACES], 2);
}

TEST_F(Pipeline, CullingWorksInObjectSpace) {
    tri_at(0, 0, 0, 50, 0, 0, 0, 50, 0);
    Object3d* o = build();
    render(o);  // at the camera: in front of nothing
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(o->faces[0].state, FACE_CULLED);
    // turned half round, a camera looking back at an object behind it sees it
    mat4_translate(&o->matrix, 0, 0, -1000);
    mat4_rotate_y(&camera, 3.141592653f);
    render(o);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NEAR(seen[0].depth, 1000.0f, 0.01f);
}

TEST_F(Pipeline, ObjectBehindTheCameraGivesNoCallbacks) {
    tri_at(-100, 0, -600, 100, 0, -600, 0, 100, -900);
    tri_at(-100, 0, -50, 100, 0, -50, 0, 100, -10);
    render(build());
    EXPECT_TRUE(seen.empty());
}

TEST_F(Pipeline, OneCornerBehindTheNearPlaneGivesTwoTrianglesCoveringTheRest) {
    // v0 at z 300 lies behind near 500; v1 and v2 at z 1000
    tri_at(0, 0, 300, -200, 100, 1000, 200, 100, 1000);
    Object3d* o = build();
    render(o);
    ASSERT_EQ(seen.size(), 2u);
    for (const Seen& s : seen) {
        for (int i = 0; i < 3; i++) {
            EXPECT_GE(s.cz[i], 499.99f);
        }
        EXPECT_EQ(s.index, 0);
        EXPECT_EQ(s.normal, o->faces[0].normal);  // the original face's normal
    }
    // in camera space the part in front of z = 500 is the face minus the tip cut off at the crossings
    // (z 500 is 2/7 of the way from v0 to v1 and to v2): area = 1 - (2/7)^2 of the face's
    const double t = 200.0 / 700.0;
    const double full = 0.5 * 400 * std::sqrt(100.0 * 100 + 700.0 * 700);
    const double expect_area = full * (1 - t * t);
    double sum = 0;
    for (int f = 0; f < 2; f++) {
        // reproject to camera space through the plane y / z: screen x, y give x/z and y/z
        double p[3][3];
        for (int i = 0; i < 3; i++) {
            double z = seen[f].cz[i];
            p[i][0] = (seen[f].sx[i] - 640.0) * z / 256;
            p[i][1] = (360.0 - seen[f].sy[i]) * z / 256;
            p[i][2] = z;
        }
        double ux = p[1][0] - p[0][0], uy = p[1][1] - p[0][1], uz = p[1][2] - p[0][2];
        double vx = p[2][0] - p[0][0], vy = p[2][1] - p[0][1], vz = p[2][2] - p[0][2];
        double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
        sum += 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
    }
    // screen positions are whole pixels, so the reprojection is close, not exact
    EXPECT_NEAR(sum, expect_area, expect_area * 0.03);
}

TEST_F(Pipeline, TwoCornersOutsideGiveOneTriangleOnTheCrossings) {
    // v1 and v2 lie beyond the far plane at 2000
    tri_at(0, 0, 1000, -100, 0, 3000, 100, 100, 3000);
    render(build());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].cz[0], 1000.0f);
    EXPECT_NEAR(seen[0].cz[1], 2000.0f, 0.01f);
    EXPECT_NEAR(seen[0].cz[2], 2000.0f, 0.01f);
    EXPECT_EQ(seen[0].sx[0], 640);
    // the crossing on v0-v1 halfway: (-50, 0, 2000) -> 640 - 6.4
    EXPECT_EQ(seen[0].sx[1], 633);
    EXPECT_EQ(seen[0].sy[1], 360);
    EXPECT_NEAR(seen[0].depth, 2000.0f, 0.01f);
}

TEST_F(Pipeline, ClipListPlaneCasesKeepTheWinding) {
    // camera-space faces clipped against z >= 0; corners at z = -1 are outside
    const Plane plane = {0, 0, 1, 0};
    const struct {
        float z[3];
        int triangles;
    } cases[] = {
        {{1, 1, 1}, 1}, {{-1, -1, -1}, 0}, {{-1, 1, 1}, 2}, {{1, -1, 1}, 2},
        {{1, 1, -1}, 2}, {{1, -1, -1}, 1}, {{-1, 1, -1}, 1}, {{-1, -1, 1}, 1},
    };
    const float xs[3] = {0, 10, 0}, ys[3] = {0, 0, 10};
    for (const auto& c : cases) {
        Vertex3d v[3] = {};
        for (int i = 0; i < 3; i++) v[i].cx = xs[i], v[i].cy = ys[i], v[i].cz = c.z[i], v[i].intensity = 255;
        Face3d f = {&v[0], &v[1], &v[2]};
        ClipNode* list = nullptr;
        ClipNode** tail = &list;
        clip_list_push(&tail, &f);
        clip_list_plane(&list, &plane);
        int n = 0;
        for (ClipNode* node = list; node; node = node->next, n++) {
            Vertex3d* t[3] = {node->face->v0, node->face->v1, node->face->v2};
            for (int i = 0; i < 3; i++) {
                EXPECT_GE(t[i]->cz, 0.0f);
            }
            // every piece turns the same way as the face (x, y counter-clockwise)
            double turn = (t[1]->cx - t[0]->cx) * (t[2]->cy - t[0]->cy) - (t[2]->cx - t[0]->cx) * (t[1]->cy - t[0]->cy);
            EXPECT_GT(turn, 0.0) << c.z[0] << c.z[1] << c.z[2];
            for (int i = 0; i < 3; i++) {
                EXPECT_EQ(t[i]->intensity, 255);
            }
        }
        EXPECT_EQ(n, c.triangles) << c.z[0] << "," << c.z[1] << "," << c.z[2];
        clip_list_free(&list);
        EXPECT_EQ(list, nullptr);
    }
}

TEST_F(Pipeline, FacesAreDrawnFarthestFirstAndEqualDepthsKeepTheirOrder) {
    tri_at(0, 0, 700, 50, 0, 700, 0, 50, 700);     // 0
    tri_at(0, 0, 1500, 50, 0, 1500, 0, 50, 1500);  // 1
    tri_at(0, 0, 1000, 50, 0, 1000, 0, 50, 1000);  // 2
    tri_at(10, 0, 1000, 50, 0, 900, 0, 50, 900);   // 3: depth 1000 like face 2
    tri_at(0, 0, 1000, 60, 0, 1000, 0, 60, 950);   // 4: depth 1000 too
    Object3d* o = build();
    for (int frame = 0; frame < 3; frame++) {
        seen.clear();
        render(o);
        std::vector<int> order;
        for (const Seen& s : seen) order.push_back(s.index);
        EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 0})) << "frame " << frame;
    }
}

TEST_F(Pipeline, CallbacksReceiveTheVisibleFacesOfTheirContext) {
    tri_at(0, 0, 1000, 50, 0, 1000, 0, 50, 1000);
    tri_at(0, 0, -1000, 50, 0, -1000, 0, 50, -1000);  // culled
    tri_at(0, 0, 400, 50, 0, 1000, 0, 50, 1000);      // clipped at near
    Object3d* o = build();
    Picture tex = {};
    obj3d_set_texture(o, &tex);
    render(o, 2);
    ASSERT_EQ(seen.size(), 3u);  // one inside, the clipped face in two
    for (const Seen& s : seen) {
        EXPECT_EQ(s.context, 2);
        EXPECT_EQ(s.texture, &tex);
        EXPECT_NE(s.index, 1);
        EXPECT_EQ(s.normal, o->faces[s.index].normal);
    }
    // several passes after one cull, each with its own callback
    seen.clear();
    obj3d_render(nullptr, 2, o);
    EXPECT_EQ(seen.size(), 3u);
    // a context without a callback sorts but draws nothing
    seen.clear();
    sys3d_set_face_callback(2, nullptr);
    obj3d_render(nullptr, 2, o);
    EXPECT_TRUE(seen.empty());
    EXPECT_NE(render_contexts[2].sort_list, nullptr);
    // contexts 4 to 9 never draw faces
    render(o, 5);
    EXPECT_TRUE(seen.empty());
}

TEST_F(Pipeline, ZeroNearAndFarAcceptOnlyTheCameraPlane) {
    tri_at(0, 0, 1000, 50, 0, 1000, 0, 50, 1000);
    render(build(), 1, 0, 0);
    EXPECT_TRUE(seen.empty());
}

TEST_F(Pipeline, SingularMatricesSkipTheObject) {
    tri_at(0, 0, 1000, 50, 0, 1000, 0, 50, 1000);
    Object3d* o = build();
    render(o);
    ASSERT_EQ(seen.size(), 1u);
    // a flattened placement: cull reports it and nothing is drawn
    seen.clear();
    Matrix4 keep = o->matrix;
    o->matrix.m[10] = 0.0f;
    EXPECT_EQ(obj3d_cull(0, o, &camera), -1);
    obj3d_render(nullptr, 0, o);
    EXPECT_TRUE(seen.empty());
    // a flattened camera: the transform reports it and empties the lists
    o->matrix = keep;
    Matrix4 flat = camera;
    flat.m[5] = 0.0f;
    EXPECT_EQ(obj3d_cull(0, o, &flat), 0);
    EXPECT_EQ(obj3d_transform(o, &flat), -1);
    obj3d_render(nullptr, 0, o);
    EXPECT_TRUE(seen.empty());
}

TEST_F(Pipeline, VerticesPastTheWorkListLimitDropTheirFaces) {
    // SLIST_NUM + 2 vertices in view: the last two are not transformed
    for (int i = 0; i < SLIST_NUM + 2; i++) vertex((float)(i % 200), (float)(i / 200), 1000);
    tri(0, 1, 200);
    tri(SLIST_NUM - 1, SLIST_NUM, SLIST_NUM + 1);
    Object3d* o = build();
    render(o);
    EXPECT_EQ(o->counters[WORK_VERTICES], SLIST_NUM);
    EXPECT_EQ(o->vertices[SLIST_NUM].outside, VERTEX_UNLISTED);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].index, 0);
    EXPECT_EQ(o->faces[1].state, FACE_CULLED);
}

TEST_F(Pipeline, MoreThanSlistNumVisibleTrianglesAreCut) {
    // SLIST_NUM - 1 inside faces on a grid of 143 x 142 vertices at depths 1000 + row, and two faces
    // split at the near plane: SLIST_NUM + 3 triangles, of which the last clip-list ones are dropped
    const int cols = 142, rows = 143;
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) vertex((float)c - 100, (float)r - 100, 1000.0f + r);
    int n = 0;
    for (int r = 0; r + 1 < rows; r++)
        for (int c = 0; c + 1 < cols; c++) {
            uint16_t a = (uint16_t)(r * cols + c);
            if (n++ < SLIST_NUM - 1) tri(a, (uint16_t)(a + 1), (uint16_t)(a + cols));
            if (n++ < SLIST_NUM - 1) tri((uint16_t)(a + 1), (uint16_t)(a + cols + 1), (uint16_t)(a + cols));
        }
    tri_at(0, 0, 300, -20, 10, 600, 20, 10, 600);
    tri_at(0, 0, 350, -20, 10, 650, 20, 10, 650);
    Object3d* o = build();
    ASSERT_EQ(o->face_count, SLIST_NUM + 1);
    log_set_echo(1);
    testing::internal::CaptureStderr();
    render(o);
    std::string err = testing::internal::GetCapturedStderr();
    log_set_echo(0);
    EXPECT_NE(err.find("visible > SLIST_NUM"), std::string::npos);
    ASSERT_EQ(seen.size(), (size_t)SLIST_NUM);
    for (size_t i = 1; i < seen.size(); i++) {
        ASSERT_GE(seen[i - 1].depth, seen[i].depth) << i;
    }
    EXPECT_EQ(seen.front().depth, 1000.0f + 142);
    // one clip triangle made it: the first of the four
    int clipped = 0;
    for (const Seen& s : seen) clipped += s.index >= SLIST_NUM - 1;
    EXPECT_EQ(clipped, 1);
}

// The depth sort against a stable sort by the same order: long lists with many equal depths,
// both zeros, infinities and NaNs, where only a stable order gives one answer; and a short case
// written out.
TEST(DepthSort, MatchesAStableSortFarToNear) {
    std::mt19937 rng(2024);
    const float specials[] = {0.0f, -0.0f, INFINITY, -INFINITY, NAN, 1.0f, -1.0f, 1e-40f, -1e-40f, 300.5f};
    for (int n : {0, 1, 2, 63, 64, 65, 200, 1000, 5000}) {
        for (int kind = 0; kind < 3; kind++) {
            std::vector<Face3d> faces((size_t)n);
            for (Face3d& f : faces) {
                const uint32_t r = rng();
                f.depth = kind == 0   ? specials[r % 10]
                          : kind == 1 ? (float)(r % 17) * 0.25f - 2.0f
                                      : std::ldexp((float)(r & 0xFFFF) - 32768.0f, (int)(r >> 28) - 8);
            }
            std::vector<SortEntry> got((size_t)n), want;
            for (int i = 0; i < n; i++) got[(size_t)i] = {nullptr, &faces[(size_t)i]};
            want = got;
            auto key = [](const SortEntry& e) { return std::isnan(e.face->depth) ? -INFINITY : e.face->depth; };
            std::stable_sort(want.begin(), want.end(), [&](const SortEntry& a, const SortEntry& b) { return key(a) > key(b); });
            sort_list_by_depth(got.data(), n);
            for (int i = 0; i < n; i++)
                ASSERT_EQ(got[(size_t)i].face, want[(size_t)i].face) << "n " << n << " kind " << kind << " at " << i;
        }
    }
    // 70 faces: depths 5, -0, NaN, +0, 9 repeating; far to near, ties in list order, NaN last
    std::vector<Face3d> faces(70);
    const float cycle[5] = {5.0f, -0.0f, NAN, 0.0f, 9.0f};
    for (int i = 0; i < 70; i++) faces[(size_t)i].depth = cycle[i % 5];
    std::vector<SortEntry> list(70);
    for (int i = 0; i < 70; i++) list[(size_t)i] = {nullptr, &faces[(size_t)i]};
    sort_list_by_depth(list.data(), 70);
    std::vector<int> order;
    for (const SortEntry& e : list) order.push_back((int)(e.face - faces.data()));
    std::vector<int> expect;
    for (int first : {4, 0}) for (int i = first; i < 70; i += 5) expect.push_back(i);
    for (int i = 0; i < 70; i++) if (i % 5 == 1 || i % 5 == 3) expect.push_back(i);  // both zeros, as listed
    for (int i = 2; i < 70; i += 5) expect.push_back(i);
    EXPECT_EQ(order, expect);
}
