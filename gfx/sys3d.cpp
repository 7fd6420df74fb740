/*
 * Builds transforms for row vectors, inverts them, moves planes through them and holds the
 * settings of the render contexts. A matrix starts from mat4_identity and then takes rotations and
 * translations, each made as a small matrix and folded in by mat4_multiply. The row-offset table
 * depends on render_width, so sys3d_init has to run after that width is set, and again if it
 * changes.
 */
#include "gfx/sys3d.h"

#include <atomic>
#include <cmath>

#include "base/frame.h"
#include "base/log.h"

// Context 0 starts with the planes of the first viewer; the others are set by their users.
RenderContext render_contexts[RENDER_CONTEXTS] = {{500, 2000}};
int32_t sys3d_row_offsets[SYS3D_ROWS];

void mat4_identity(Matrix4* m) {
    for (int i = 0; i < 16; i++) m->m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void mat4_multiply(const Matrix4* a, const Matrix4* b, Matrix4* out) {
    // Summed into a local because mat4_premultiply passes one matrix as both a and out; writing in
    // place would spoil elements that later sums still read.
    Matrix4 t;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            float s = 0.0f;
            for (int k = 0; k < 4; k++) s += b->m[4 * r + k] * a->m[4 * k + c];
            t.m[4 * r + c] = s;
        }
    *out = t;
}

// Every operation multiplies on the left, so the last call's transform reaches a point first.
static void mat4_premultiply(Matrix4* m, const Matrix4* left) { mat4_multiply(m, left, m); }

// The angle is in radians. Row 1 becomes (0, c, s), so a positive angle turns y towards z: at 90
// degrees (0, 1, 0) goes to (0, 0, 1).
void mat4_rotate_x(Matrix4* m, float angle) {
    Matrix4 r;
    mat4_identity(&r);
    float c = cosf(angle), s = sinf(angle);
    r.m[5] = c;
    r.m[6] = s;
    r.m[9] = -s;
    r.m[10] = c;
    mat4_premultiply(m, &r);
}

void mat4_rotate_y(Matrix4* m, float angle) {
    Matrix4 r;
    mat4_identity(&r);
    float c = cosf(angle), s = sinf(angle);
    r.m[0] = c;
    r.m[2] = -s;
    r.m[8] = s;
    r.m[10] = c;
    mat4_premultiply(m, &r);
}

void mat4_rotate_z(Matrix4* m, float angle) {
    Matrix4 r;
    mat4_identity(&r);
    float c = cosf(angle), s = sinf(angle);
    r.m[0] = c;
    r.m[1] = s;
    r.m[4] = -s;
    r.m[5] = c;
    mat4_premultiply(m, &r);
}

// The offset acts before whatever m already holds: after a 90 degree mat4_rotate_z, translating by
// (1, 0, 0) takes the origin to (0, 1, 0).
void mat4_translate(Matrix4* m, float x, float y, float z) {
    Matrix4 t;
    mat4_identity(&t);
    t.m[12] = x;
    t.m[13] = y;
    t.m[14] = z;
    mat4_premultiply(m, &t);
}

void mat4_scale_w(Matrix4* m, float w) {
    Matrix4 s;
    mat4_identity(&s);
    s.m[15] = w;
    mat4_premultiply(m, &s);
}

// Column 3 is not read but taken as (0, 0, 0, 1). The result is built apart from m, so out may be
// m itself.
int invert_matrix(const Matrix4* m, Matrix4* out) {
    const float* a = m->m;
    // cofactors of the upper 3 x 3 block, c[3i + j] for element (i, j)
    float c[9];
    c[0] = a[5] * a[10] - a[6] * a[9];
    c[1] = -(a[4] * a[10] - a[6] * a[8]);
    c[2] = a[4] * a[9] - a[5] * a[8];
    c[3] = -(a[1] * a[10] - a[2] * a[9]);
    c[4] = a[0] * a[10] - a[2] * a[8];
    c[5] = -(a[0] * a[9] - a[1] * a[8]);
    c[6] = a[1] * a[6] - a[2] * a[5];
    c[7] = -(a[0] * a[6] - a[2] * a[4]);
    c[8] = a[0] * a[5] - a[1] * a[4];
    float det = a[0] * c[0] + a[4] * c[3] + a[8] * c[6];
    if (det == 0.0f) {
        // A degenerate placement is skipped by the caller and the show goes on; it may recur every
        // frame, so only the first one is logged.
        static std::atomic<int> logged{0};
        // exchange returns the old value, so just one caller sees 0 and logs, even with several
        // threads here at once.
        if (!logged.exchange(1)) log_line("invert_matrix: det = 0 !");
        mat4_identity(out);
        return 0;
    }
    float inv = 1.0f / det;
    Matrix4 r;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) r.m[4 * i + j] = c[3 * j + i] * inv;  // adjugate = transposed cofactors
        r.m[4 * i + 3] = 0.0f;
    }
    // The inverse offset is the old one, negated and sent through the inverted block: scale 2 with
    // offset 4 gives 0.5 and -2, so 1 goes to 6 and back to 1.
    for (int j = 0; j < 3; j++)
        r.m[12 + j] = -(a[12] * r.m[j] + a[13] * r.m[4 + j] + a[14] * r.m[8 + j]);
    r.m[15] = 1.0f;
    *out = r;
    return 1;
}

// Finds a point on the plane along the first axis with a nonzero normal component, moves it by the
// whole matrix, turns the normal by the 3 x 3 block alone, then derives d again. For z - 5 = 0 the
// point is (0, 0, 5); a shift of 3 along z makes d = -8.
void plane_transform(const Plane* plane, Plane* out, const Matrix4* m) {
    float px = 0.0f, py = 0.0f, pz = 0.0f;
    if (plane->d != 0.0f) {
        if (plane->a != 0.0f)
            px = -plane->d / plane->a;
        else if (plane->b != 0.0f)
            py = -plane->d / plane->b;
        else if (plane->c != 0.0f)
            pz = -plane->d / plane->c;
    }
    const float* e = m->m;
    float qx = px * e[0] + py * e[4] + pz * e[8] + e[12];
    float qy = px * e[1] + py * e[5] + pz * e[9] + e[13];
    float qz = px * e[2] + py * e[6] + pz * e[10] + e[14];
    float na = plane->a * e[0] + plane->b * e[4] + plane->c * e[8];
    float nb = plane->a * e[1] + plane->b * e[5] + plane->c * e[9];
    float nc = plane->a * e[2] + plane->b * e[6] + plane->c * e[10];
    out->a = na;
    out->b = nb;
    out->c = nc;
    out->d = -(qx * na + qy * nb + qz * nc);
}

void sys3d_init() {
    for (int y = 0; y < SYS3D_ROWS; y++) sys3d_row_offsets[y] = y * render_width;
}

// Sort lists and models live until the process ends, so there is nothing to release.
void sys3d_free() {}

RenderContext* sys3d_context(int context) {
    if (context < 0 || context >= RENDER_CONTEXTS) return nullptr;
    return &render_contexts[context];
}

void sys3d_set_near(int context, int distance) {
    if (RenderContext* c = sys3d_context(context)) c->near = distance;
}

void sys3d_set_far(int context, int distance) {
    if (RenderContext* c = sys3d_context(context)) c->far = distance;
}

void sys3d_set_face_callback(int context, FaceCallback callback) {
    if (context < 0 || context >= FACE_CALLBACK_CONTEXTS) return;
    render_contexts[context].face_callback = callback;
}

int sys3d_frame_rows() {
    if (render_height < 0) return 0;
    return render_height < SYS3D_ROWS ? render_height : SYS3D_ROWS;
}
