// The 3D system's foundations: 4x4 matrices, planes, the projection constants, the per-slot
// render contexts and the row-offset table.
#pragma once
#include <cstdint>

struct Face3d;
struct Object3d;

// Row-major, element (r, c) at 4r + c; points are row vectors: p' = (x, y, z, 1) x M.
struct Matrix4 {
    float m[16];
};

// Signed distance a x + b y + c z + d; a point is inside when it is 0 or more.
struct Plane {
    float a, b, c, d;
};

enum PlaneIndex : int { PLANE_LEFT = 0, PLANE_RIGHT, PLANE_TOP, PLANE_BOTTOM, PLANE_NEAR, PLANE_FAR, PLANE_COUNT };

constexpr int RENDER_CONTEXTS = 10;
constexpr int SYS3D_FOCAL = 256;        // pixels, at every render size
constexpr int SLIST_NUM = 40000;        // work-list and sort-list capacity
constexpr int SYS3D_ROWS = 2048;        // rows of the row-offset table and the edge buffers
constexpr int TEX_ROW_TABLE = 4096;     // rows of the texture row table
constexpr int FACE_CALLBACK_CONTEXTS = 4;

struct SortEntry {
    Object3d* object;
    Face3d* face;
};

// Draws one visible face; the result is ignored.
using FaceCallback = int (*)(uint32_t* frame, int context, Face3d* face);

// Scratch and settings of one render context. Each source slot renders on its own context,
// so slots on different threads never share any of this.
struct RenderContext {
    int32_t near;
    int32_t far;
    Plane planes[PLANE_COUNT];
    SortEntry* sort_list;         // SLIST_NUM entries, allocated on the first render
    FaceCallback face_callback;   // contexts 0 to 3 only
    int32_t edge_min[SYS3D_ROWS];
    int32_t edge_max[SYS3D_ROWS];
    const uint32_t* tex_rows[TEX_ROW_TABLE];
    // the texture the row table was filled for; a face of the same texture keeps it
    const uint32_t* tex_rows_pixels;
    int32_t tex_rows_width;
    int32_t tex_rows_height;
};

extern RenderContext render_contexts[RENDER_CONTEXTS];
extern int32_t sys3d_row_offsets[SYS3D_ROWS];

void mat4_identity(Matrix4* m);
// out = b x a (b on the left); out may be a or b.
void mat4_multiply(const Matrix4* a, const Matrix4* b, Matrix4* out);
void mat4_rotate_x(Matrix4* m, float angle);
void mat4_rotate_y(Matrix4* m, float angle);
void mat4_rotate_z(Matrix4* m, float angle);
void mat4_translate(Matrix4* m, float x, float y, float z);
void mat4_scale_w(Matrix4* m, float w);
// Inverse of an affine matrix. Returns 1, or 0 for a singular block (out is then the identity;
// the first such call is logged).
int invert_matrix(const Matrix4* m, Matrix4* out);
// Moves a plane into another space by m (rotations and translations).
void plane_transform(const Plane* plane, Plane* out, const Matrix4* m);

void sys3d_init();
void sys3d_free();
void sys3d_set_near(int context, int distance);
void sys3d_set_far(int context, int distance);
void sys3d_set_face_callback(int context, FaceCallback callback);
// The context record, or null for a number outside 0 .. RENDER_CONTEXTS - 1.
RenderContext* sys3d_context(int context);

// Rows of the render frame the 3D system can address (the edge buffers hold SYS3D_ROWS).
int sys3d_frame_rows();

// Truncation toward zero of a real that may be huge, infinite or NaN: NaN gives 0, the rest is
// held within +-2^28 so that later integer arithmetic on screen positions cannot overflow. Inline:
// the fillers take it for every row.
inline int32_t sys3d_trunc(double v) {
    constexpr double limit = 268435456.0;  // 2^28
    if (!(v == v)) return 0;
    if (v > limit) return (int32_t)limit;
    if (v < -limit) return -(int32_t)limit;
    return (int32_t)v;
}
