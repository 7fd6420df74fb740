/*
 * Checks the .3d model parser, the matching writer, the loader and two helpers that work on a
 * parsed object. Most tests build an image in memory with Bytes, pass it to parse() and compare
 * the resulting vertices, faces and pointers. parse() hands each model to keep(), and a global
 * test environment frees the kept models after the last test. The later tests start from
 * model3d_encode or model3d_write_file instead, so that writer and reader are checked against each
 * other.
 */
#include "gfx/model3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/util.h"
#include "gfx/model3d_write.h"
#include "gfx/picture.h"
#include "tests/support/temp_dir.h"

namespace {

// Raw .3d bytes, written field by field so that the file's own layout is what is tested.
struct Bytes {
    std::vector<uint8_t> b;
    // Least significant byte first, whatever the host's own order: 0x20000000 goes out as 00 00 00
    // 20. Returning *this lets a whole record be chained.
    Bytes& u32(uint32_t v) {
        for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
        return *this;
    }
    Bytes& u16(uint16_t v) {
        b.push_back((uint8_t)v);
        b.push_back((uint8_t)(v >> 8));
        return *this;
    }
    Bytes& f32(float f) {
        uint32_t bits;
        // Copying the bits avoids reading a float through an integer pointer, which the language
        // leaves undefined.
        memcpy(&bits, &f, 4);
        return u32(bits);
    }
    // Twenty bytes in file order: model x, z and y, then the texture pair.
    Bytes& vertex(float p0, float p1, float p2, float u, float v) { return f32(p0).f32(p1).f32(p2).f32(u).f32(v); }
    // Eight bytes: three vertex indices and a fourth 16-bit word, left at zero here.
    Bytes& face(uint16_t a, uint16_t b, uint16_t c) { return u16(a).u16(b).u16(c).u16(0); }
};

// Models of a run live as long as it; a test's models are freed when its program ends, so that
// the leak check sees only what the code under test loses.
std::vector<Model3d> kept_models;
// Copies the struct but not the arrays behind it, so a test's model and the kept one share memory.
// Keep a model only once, or its arrays would be freed twice.
void keep(const Model3d& m) { kept_models.push_back(m); }

struct FreeKeptModels : testing::Environment {
    void TearDown() override {
        for (Model3d& m : kept_models) {
            for (int i = 0; i < m.object_count; i++) {
                // The lists hang off the object array, so they go before it. A list that
                // obj3d_free_lists has released is already null in this shared array.
                Object3d* o = &m.objects[i];
                free_mem(&o->vertices);
                free_mem(&o->faces);
                free_mem(&o->vertex_list);
                free_mem(&o->normal_list);
                free_mem(&o->face_list);
            }
            free_mem(&m.objects);
        }
        kept_models.clear();
    }
};
// Initialising this variable registers the environment before the tests run. GoogleTest takes
// ownership and deletes it, so it must come from new and must not be deleted here.
const testing::Environment* free_kept_models = testing::AddGlobalTestEnvironment(new FreeKeptModels);

// The returned model is already registered with keep(), even when parsing fails, so callers must
// neither free nor keep it again.
Model3d parse(const std::vector<uint8_t>& data, int* result = nullptr) {
    Model3d m{};
    int r = model3d_parse(data.data(), data.size(), &m);
    if (result) *result = r;
    keep(m);
    return m;
}

}  // namespace

TEST(Model3d, VertexRecordSwapsTheSecondAndThirdCoordinates) {
    Bytes f;
    // Object count, then the object's vertex count and face count.
    f.u32(1).u32(3).u32(1);
    f.vertex(1, 2, 3, -0.5f, 0.25f).vertex(4, 5, 6, 0, 0).vertex(7, 8, 10, 1, -1);
    f.face(0, 1, 2);
    int r;
    Model3d m = parse(f.b, &r);
    ASSERT_EQ(r, 0);
    ASSERT_EQ(m.object_count, 1);
    const Object3d& o = m.objects[0];
    // Three vertices from the file plus one normal for the single face.
    ASSERT_EQ(o.vertex_count, 4);
    ASSERT_EQ(o.face_count, 1);
    const Vertex3d& v = o.vertices[0];
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 3.0f);
    EXPECT_EQ(v.z, 2.0f);
    // Negative texture coordinates come out positive: u -0.5 becomes 0.5 here and v -1 becomes 1
    // in the third vertex, while v 0.25 stays as it is.
    EXPECT_EQ(v.u, 0.5f);
    EXPECT_EQ(v.v, 0.25f);
    EXPECT_EQ(v.intensity, 255);
    EXPECT_EQ(v.is_normal, 0);
    EXPECT_EQ(o.vertices[2].index, 2);
    EXPECT_EQ(o.vertices[2].v, 1.0f);
    // An identity matrix: the diagonal of a 4x4 array lies at 0, 5, 10 and 15, the multiples of 5.
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(o.matrix.m[i], i % 5 == 0 ? 1.0f : 0.0f);
    }
    EXPECT_NE(o.vertex_list, nullptr);
    EXPECT_NE(o.normal_list, nullptr);
    EXPECT_NE(o.face_list, nullptr);
}

TEST(Model3d, EachFaceGetsAUnitNormalPseudoVertex) {
    // model positions (0,0,0), (1,0,0), (0,1,0): in the file y and z change places
    Bytes f;
    f.u32(1).u32(3).u32(1);
    // These load as (0,0,0), (2,0,0) and (0,2,0). The cross product of the edges is (0,0,4), so a
    // z of exactly 1 shows that the normal is scaled to unit length.
    f.vertex(0, 0, 0, 0, 0).vertex(2, 0, 0, 0, 0).vertex(0, 0, 2, 0, 0);
    f.face(0, 1, 2);
    Model3d m = parse(f.b);
    ASSERT_EQ(m.object_count, 1);
    const Object3d& o = m.objects[0];
    const Face3d& face = o.faces[0];
    EXPECT_EQ(face.v0, &o.vertices[0]);
    EXPECT_EQ(face.v1, &o.vertices[1]);
    EXPECT_EQ(face.v2, &o.vertices[2]);
    // Normals sit behind the file's vertices in the same array: with three vertices, face k has
    // its normal at index 3 + k.
    EXPECT_EQ(face.normal, &o.vertices[3]);
    EXPECT_EQ(face.index, 0);
    EXPECT_EQ(face.normal->is_normal, 1);
    EXPECT_EQ(face.normal->x, 0.0f);
    EXPECT_EQ(face.normal->y, 0.0f);
    EXPECT_EQ(face.normal->z, 1.0f);
}

TEST(Model3d, CollinearFaceGetsAZeroNormal) {
    Bytes f;
    f.u32(1).u32(3).u32(2);
    f.vertex(0, 0, 0, 0, 0).vertex(1, 1, 1, 0, 0).vertex(2, 2, 2, 0, 0);
    // The first face has its corners on one line and the second uses a single vertex three times.
    // Both cross products have length zero, and dividing by that length would give NaN.
    f.face(0, 1, 2).face(1, 1, 1);
    Model3d m = parse(f.b);
    ASSERT_EQ(m.object_count, 1);
    for (int k = 0; k < 2; k++) {
        const Vertex3d* n = m.objects[0].faces[k].normal;
        EXPECT_EQ(n->x, 0.0f);
        EXPECT_EQ(n->y, 0.0f);
        EXPECT_EQ(n->z, 0.0f);
    }
}

TEST(Model3d, ObjectsFollowEachOther) {
    Bytes f;
    f.u32(2);
    f.u32(3).u32(1).vertex(0, 0, 0, 0, 0).vertex(1, 0, 0, 0, 0).vertex(0, 1, 0, 0, 0).face(2, 1, 0);
    // An object without vertices or faces is legal and takes up only its header.
    f.u32(0).u32(0);
    Model3d m = parse(f.b);
    ASSERT_EQ(m.object_count, 2);
    EXPECT_EQ(m.objects[0].faces[0].v0, &m.objects[0].vertices[2]);
    EXPECT_EQ(m.objects[1].vertex_count, 0);
    EXPECT_EQ(m.objects[1].face_count, 0);
}

// Zero objects is a valid image with result 0, unlike the broken images below, which end up just
// as empty but return -1.
TEST(Model3d, NoObjectsGivesAnEmptyModel) {
    int r;
    Model3d m = parse(Bytes().u32(0).b, &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(m.object_count, 0);
    EXPECT_EQ(m.objects, nullptr);
}

TEST(Model3d, HostileImagesLoadEmpty) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Two counts are picked for 32-bit overflow: 0x0CCCCCCD vertices of 20 bytes make 0x100000004,
    // which truncates to 4, and 0x20000000 faces of 8 bytes truncate to 0.
    const Case cases[] = {
        {"empty", {}},
        {"short count", {1, 0}},
        {"object header missing", Bytes().u32(1).b},
        {"object header cut", Bytes().u32(1).u32(3).b},
        {"vertices cut", Bytes().u32(1).u32(3).u32(0).vertex(0, 0, 0, 0, 0).b},
        {"faces cut", Bytes().u32(1).u32(1).u32(2).vertex(0, 0, 0, 0, 0).face(0, 0, 0).b},
        {"huge vertex count", Bytes().u32(1).u32(0xFFFFFFFFu).u32(0).b},
        {"huge face count", Bytes().u32(1).u32(0).u32(0x20000000u).b},
        {"counts that wrap in 32 bits", Bytes().u32(1).u32(0x0CCCCCCDu).u32(0).b},
        {"huge object count", Bytes().u32(0xFFFFFFFFu).u32(0).u32(0).b},
        {"second object missing", Bytes().u32(2).u32(0).u32(0).b},
    };
    for (const Case& c : cases) {
        int r;
        Model3d m = parse(c.bytes, &r);
        EXPECT_EQ(r, -1) << c.what;
        // In the last case a complete object precedes the end of the data. It must go too: a
        // failure leaves no partial model.
        EXPECT_EQ(m.object_count, 0) << c.what;
        EXPECT_EQ(m.objects, nullptr) << c.what;
    }
}

TEST(Model3d, FacesWithBadIndicesAreDropped) {
    Bytes f;
    f.u32(1).u32(3).u32(4);
    f.vertex(0, 0, 0, 0, 0).vertex(1, 0, 0, 0, 0).vertex(0, 0, 1, 0, 0);
    // With three vertices, indices 3 and 65535 are out of range. Index 3 matters because that slot
    // of the finished array holds a normal. The second and fourth faces move up to 0 and 1.
    f.face(0, 1, 3).face(0, 1, 2).face(65535, 0, 0).face(2, 1, 0);
    int r;
    Model3d m = parse(f.b, &r);
    EXPECT_EQ(r, 0);
    ASSERT_EQ(m.object_count, 1);
    const Object3d& o = m.objects[0];
    ASSERT_EQ(o.face_count, 2);
    // Three vertices plus one normal for each of the two faces that remain.
    EXPECT_EQ(o.vertex_count, 5);
    EXPECT_EQ(o.faces[0].v2, &o.vertices[2]);
    EXPECT_EQ(o.faces[1].v0, &o.vertices[2]);
    EXPECT_EQ(o.faces[1].index, 1);
    EXPECT_EQ(o.faces[1].normal, &o.vertices[4]);
    // The same triangle walked backwards, so its normal points along -z.
    EXPECT_EQ(o.faces[1].normal->z, -1.0f);
}

TEST(Model3d, WriterRoundTripsModelCoordinates) {
    const Model3dVertex verts[] = {{1, 2, 3, 0.5f, 0.25f}, {4, 5, 6, 1, 0}, {-7, 8, 9, 0, 1}};
    const Model3dFace faces[] = {{0, 1, 2}};
    const Model3dMesh mesh = {verts, 3, faces, 1};
    std::vector<uint8_t> image = model3d_encode(&mesh, 1);
    // Object count, object header, three vertices of 20 bytes and one face of 8.
    ASSERT_EQ(image.size(), 4u + 8u + 60u + 8u);
    float p1;
    // Skips the 12 header bytes and the first float of vertex 0.
    memcpy(&p1, image.data() + 12 + 4, 4);
    EXPECT_EQ(p1, 3.0f);  // the file's second coordinate is the model z
    Model3d m = parse(image);
    ASSERT_EQ(m.object_count, 1);
    const Vertex3d& v = m.objects[0].vertices[2];
    EXPECT_EQ(v.x, -7.0f);
    EXPECT_EQ(v.y, 8.0f);
    EXPECT_EQ(v.z, 9.0f);
    EXPECT_EQ(v.v, 1.0f);
}

TEST(Model3d, SetTextureAndFreeLists) {
    const Model3dVertex verts[] = {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}};
    const Model3dFace faces[] = {{0, 1, 2}, {2, 1, 0}};
    const Model3dMesh mesh = {verts, 3, faces, 2};
    Model3d m = parse(model3d_encode(&mesh, 1));
    ASSERT_EQ(m.object_count, 1);
    Object3d* o = &m.objects[0];
    Picture tex{};
    obj3d_set_texture(o, &tex);
    EXPECT_EQ(o->faces[0].texture, &tex);
    EXPECT_EQ(o->faces[1].texture, &tex);
    // only the lists in use are released
    o->counters[WORK_VERTICES] = 3;
    o->counters[WORK_INSIDE_FACES] = 2;
    obj3d_free_lists(o);
    EXPECT_EQ(o->vertex_list, nullptr);
    // Its counter was not set, so it stays allocated until FreeKeptModels releases it.
    EXPECT_NE(o->normal_list, nullptr);
    EXPECT_EQ(o->face_list, nullptr);
}

TEST(Model3d, LoadReadsTheDataFolderAndKeepsTheName) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("dat/models"));
    const Model3dVertex verts[] = {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}};
    const Model3dFace faces[] = {{0, 1, 2}};
    const Model3dMesh mesh = {verts, 3, faces, 1};
    ASSERT_EQ(model3d_write_file(dir.file("dat/models/tri.3d").c_str(), &mesh, 1), 0);

    Model3d m{};
    // The backslash and capitals differ from the path on disk, so the loader must map them to find
    // the file, yet store the name as it was passed.
    model3d_load("Models\\Tri.3d", &m);
    keep(m);
    EXPECT_STREQ(m.name, "Models\\Tri.3d");
    ASSERT_EQ(m.object_count, 1);
    EXPECT_EQ(m.objects[0].vertex_count, 4);

    // A file that is not there still leaves its name in the model, with no objects.
    Model3d missing{};
    model3d_load("models\\none.3d", &missing);
    keep(missing);
    EXPECT_STREQ(missing.name, "models\\none.3d");
    EXPECT_EQ(missing.object_count, 0);

    std::string long_name(200, 'a');
    Model3d cut{};
    model3d_load(long_name.c_str(), &cut);
    keep(cut);
    // Of the 200 characters, 127 are kept and the string is still terminated.
    EXPECT_EQ(strlen(cut.name), 127u);
}
