// The 3D model records and the .3d loader.
//
// .3d file, little-endian, no magic: u32 object count, then per object u32 vertex count V,
// u32 face count F, V records {f32 p0, p1, p2, u, v} and F records {u16 a, b, c, reserved}.
// The model position is (p0, p2, p1): the file's second and third coordinates are exchanged.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gfx/sys3d.h"

struct Picture;

struct Vertex3d {
    float x, y, z;     // model position
    float cx, cy, cz;  // camera position (transform)
    int32_t sx, sy;    // screen position (projection)
    float u, v;
    uint8_t is_normal;  // 1 for a face-normal pseudo-vertex
    uint8_t outside;    // set by culling: VERTEX_INSIDE, VERTEX_OUTSIDE or VERTEX_UNLISTED
    uint8_t intensity;  // 255 at load, interpolated by clipping
    int32_t index;      // number in its object
};

// Culling's vertex flags. An inside vertex that found its work list full is not transformed,
// so the faces that use it are culled rather than drawn with stale positions.
constexpr uint8_t VERTEX_INSIDE = 0;
constexpr uint8_t VERTEX_OUTSIDE = 1;
constexpr uint8_t VERTEX_UNLISTED = 2;

constexpr uint8_t FACE_CULLED = 0;
constexpr uint8_t FACE_INSIDE = 1;
constexpr uint8_t FACE_CLIP = 2;

struct Face3d {
    Vertex3d* v0;
    Vertex3d* v1;
    Vertex3d* v2;
    Vertex3d* normal;  // the face's normal pseudo-vertex
    float depth;       // set by sorting
    Picture* texture;
    uint8_t state;     // FACE_CULLED, FACE_INSIDE or FACE_CLIP (culling)
    int32_t index;     // number in its object
};

// Counters of the work lists, filled by every cull.
enum WorkCounter : int { WORK_VERTICES = 0, WORK_NORMALS, WORK_INSIDE_FACES, WORK_CLIP_FACES, WORK_COUNTERS };

struct Object3d {
    Matrix4 matrix;        // object to world, identity at load
    int32_t vertex_count;  // V + F after loading (one normal pseudo-vertex per face)
    int32_t face_count;
    Vertex3d* vertices;
    Face3d* faces;
    int32_t counters[WORK_COUNTERS];
    Vertex3d** vertex_list;  // vertices to transform and project
    Vertex3d** normal_list;  // normals to rotate
    Face3d** face_list;      // faces wholly inside the frustum
};

struct Model3d {
    int32_t object_count;
    Object3d* objects;
    char name[128];
};

// Loads a .3d file through file_load. A file that cannot be read or whose counts do not fit
// its length gives a model without objects; faces with an index beyond their object are dropped.
void model3d_load(const char* name, Model3d* model);
// The loader's parser on a memory image. Returns 0, or -1 when the image was rejected (the model
// then has no objects). The name is set by the caller.
int model3d_parse(const uint8_t* data, size_t size, Model3d* model);

void obj3d_face_normals(Object3d* object);
void obj3d_set_texture(Object3d* object, Picture* texture);
// Releases the work lists whose counter is not 0; the object cannot be culled or rendered after.
void obj3d_free_lists(Object3d* object);
