/*
 * Checks the matrix, plane and render context functions against values worked out by hand.
 * Matrices are sixteen floats stored row by row and points are row vectors multiplied from the
 * left, so the translation sits in elements 12 to 14 and the leftmost factor of a product acts
 * first. The Sys3d tests work on global state, the render size and render_contexts, so what one
 * test sets is still there for the next.
 */
#include "gfx/sys3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/engine.h"
#include "base/log.h"

namespace {

// Element 4 * r + c receives row r, column c. Pass exactly sixteen values: with fewer, the
// remaining elements stay unset.
Matrix4 from_rows(std::initializer_list<float> values) {
    Matrix4 m;
    int i = 0;
    for (float v : values) m.m[i++] = v;
    return m;
}

// A tolerance of 0 demands equal values, though 0 and -0 still match. EXPECT_NEAR does not stop
// the test, so one run reports each element that differs.
void expect_matrix_near(const Matrix4& a, const Matrix4& b, float tolerance) {
    for (int i = 0; i < 16; i++) {
        EXPECT_NEAR(a.m[i], b.m[i], tolerance) << "element " << i;
    }
}

// (x, y, z, 1) x m
void apply(const Matrix4& m, float x, float y, float z, float out[3]) {
    // w is neither computed nor divided out, so this suits matrices whose last column is 0, 0, 0,
    // 1.
    for (int c = 0; c < 3; c++) out[c] = x * m.m[c] + y * m.m[4 + c] + z * m.m[8 + c] + m.m[12 + c];
}

// Two shears that do not commute, so a swapped argument order shows: the second row of B x A is 3
// * (1, 2) + (0, 1) = (3, 7), while that of A x B is (3, 1).
const Matrix4 SHEAR_A = from_rows({1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
const Matrix4 SHEAR_B = from_rows({1, 0, 0, 0, 3, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});

}  // namespace

TEST(Matrix4, MultiplyPutsTheSecondArgumentOnTheLeft) {
    Matrix4 out;
    mat4_multiply(&SHEAR_A, &SHEAR_B, &out);  // B x A
    expect_matrix_near(out, from_rows({1, 2, 0, 0, 3, 7, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), 0.0f);
    mat4_multiply(&SHEAR_B, &SHEAR_A, &out);  // A x B
    expect_matrix_near(out, from_rows({7, 2, 0, 0, 3, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), 0.0f);
}

TEST(Matrix4, MultiplyInPlaceSquares) {
    Matrix4 m = from_rows({1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 2, 0, 5, 6, 7, 1});
    // Output and both inputs are one matrix, so the product must not overwrite elements it still
    // has to read. The last row shows it: 5 * 1 + 6 * 3 + 1 * 5 = 28.
    mat4_multiply(&m, &m, &m);
    expect_matrix_near(m, from_rows({7, 10, 0, 0, 15, 22, 0, 0, 0, 0, 4, 0, 28, 40, 21, 1}), 0.0f);
}

TEST(Matrix4, RotationsAndTranslationSetTheirElements) {
    const float a = 0.5f, c = cosf(a), s = sinf(a);
    Matrix4 m;
    // Starting again from identity leaves the matrix holding just the one operation under test.
    mat4_identity(&m);
    mat4_rotate_x(&m, a);
    expect_matrix_near(m, from_rows({1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1}), 0.0f);
    mat4_identity(&m);
    mat4_rotate_y(&m, a);
    expect_matrix_near(m, from_rows({c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1}), 0.0f);
    mat4_identity(&m);
    mat4_rotate_z(&m, a);
    expect_matrix_near(m, from_rows({c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), 0.0f);
    mat4_identity(&m);
    mat4_translate(&m, 4, 5, 6);
    expect_matrix_near(m, from_rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1}), 0.0f);
}

TEST(Matrix4, ScaleWMultipliesTheTranslationRow) {
    Matrix4 m = from_rows({1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 20, 30, 1});
    // The whole fourth row is scaled, w included: (10, 20, 30, 1) becomes (5, 10, 15, 0.5).
    mat4_scale_w(&m, 0.5f);
    expect_matrix_near(m, from_rows({1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 5, 10, 15, 0.5f}), 0.0f);
}

TEST(Matrix4, TheLastCallReachesThePointFirst) {
    // translate, then rotate: the point is rotated first and translated after
    Matrix4 m;
    mat4_identity(&m);
    mat4_translate(&m, 10, 0, 0);
    mat4_rotate_z(&m, 1.570796327f);
    float p[3];
    // The quarter turn takes (1, 0, 0) to (0, 1, 0), and the translation then gives (10, 1, 0).
    // The other order would give (0, 11, 0).
    apply(m, 1, 0, 0, p);
    EXPECT_NEAR(p[0], 10.0f, 1e-5f);
    EXPECT_NEAR(p[1], 1.0f, 1e-5f);
    EXPECT_NEAR(p[2], 0.0f, 1e-5f);
}

TEST(Matrix4, InvertOfRotationsAndTranslationIsExact) {
    Matrix4 m;
    mat4_identity(&m);
    mat4_rotate_x(&m, 0.3f);
    mat4_rotate_y(&m, -1.1f);
    mat4_rotate_z(&m, 2.0f);
    mat4_translate(&m, 100, -50, 700);
    Matrix4 inv, product, identity;
    ASSERT_EQ(invert_matrix(&m, &inv), 1);
    // Multiplied in both orders, since the inverse has to cancel m from either side.
    mat4_multiply(&inv, &m, &product);
    mat4_identity(&identity);
    expect_matrix_near(product, identity, 1e-4f);
    mat4_multiply(&m, &inv, &product);
    expect_matrix_near(product, identity, 1e-4f);
}

TEST(Matrix4, InvertUndoesAScaledBlock) {
    Matrix4 m = from_rows({2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0.5f, 0, 6, 8, 1, 1});
    Matrix4 inv;
    ASSERT_EQ(invert_matrix(&m, &inv), 1);
    // The diagonal holds reciprocals, and the translation is negated and scaled by them: -6 * 0.5
    // = -3, -8 * 0.25 = -2, -1 * 2 = -2.
    expect_matrix_near(inv, from_rows({0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 2, 0, -3, -2, -2, 1}), 1e-6f);
}

TEST(Matrix4, SingularMatrixReportsFailureAndTheProcessGoesOn) {
    // the third row repeats the first: the block determinant is exactly 0
    Matrix4 m = from_rows({1, 2, 3, 0, 0, 1, 4, 0, 1, 2, 3, 0, 9, 9, 9, 1});
    Matrix4 inv;
    // The echo sends log lines to stderr, where the capture can pick up the message; it is
    // switched off again afterwards.
    log_set_echo(1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(invert_matrix(&m, &inv), 0);
    std::string err = testing::internal::GetCapturedStderr();
    log_set_echo(0);
    EXPECT_NE(err.find("invert_matrix: det = 0 !"), std::string::npos);
    Matrix4 identity;
    mat4_identity(&identity);
    // On failure the output is still written, as the identity.
    expect_matrix_near(inv, identity, 0.0f);
}

TEST(Plane, TransformMovesAndTurnsThePlane) {
    struct Case {
        Plane in;
        float angle_z;
        float tx, ty, tz;
        Plane expected;
    };
    // A plane is a*x + b*y + c*z + d = 0. The first case is z = 500, which moves up 100 to z =
    // 600, so d = -600. The last is 2z = 10, or z = 5; moved to z = 8 with its normal kept at
    // length 2, d = -2 * 8 = -16.
    const Case cases[] = {
        {{0, 0, 1, -500}, 0.0f, 0, 0, 100, {0, 0, 1, -600}},
        {{1, 0, 0, -5}, 1.570796327f, 0, 0, 0, {0, 1, 0, -5}},
        {{0, 1, 0, 0}, 0.0f, 0, 7, 0, {0, 1, 0, -7}},      // d = 0: the origin is the point
        {{0, 0, 2, -10}, 0.0f, 0, 0, 3, {0, 0, 2, -16}},  // normal not renormalised
    };
    for (const Case& c : cases) {
        Matrix4 m;
        mat4_identity(&m);
        mat4_translate(&m, c.tx, c.ty, c.tz);
        if (c.angle_z != 0.0f) mat4_rotate_z(&m, c.angle_z);
        Plane out;
        plane_transform(&c.in, &out, &m);
        EXPECT_NEAR(out.a, c.expected.a, 1e-5f);
        EXPECT_NEAR(out.b, c.expected.b, 1e-5f);
        EXPECT_NEAR(out.c, c.expected.c, 1e-5f);
        EXPECT_NEAR(out.d, c.expected.d, 1e-4f);
    }
}

// Reads the start-up values, so it has to run before the setter test below, which changes contexts
// 2 and 3.
TEST(Sys3d, ContextsStartWithTheFirstViewersPlanes) {
    EXPECT_EQ(render_contexts[0].near, 500);
    EXPECT_EQ(render_contexts[0].far, 2000);
    for (int i = 1; i < RENDER_CONTEXTS; i++) {
        EXPECT_EQ(render_contexts[i].near, 0);
        EXPECT_EQ(render_contexts[i].far, 0);
        EXPECT_EQ(render_contexts[i].sort_list, nullptr);
        EXPECT_EQ(render_contexts[i].face_callback, nullptr);
    }
}

TEST(Sys3d, InitFillsRowOffsetsForTheRenderWidth) {
    // Set before sys3d_init, which takes the row length from render_width.
    render_width = 1280;
    render_height = 720;
    sys3d_init();
    EXPECT_EQ(sys3d_row_offsets[0], 0);
    EXPECT_EQ(sys3d_row_offsets[1], 1280);
    EXPECT_EQ(sys3d_row_offsets[719], 719 * 1280);
    // The table reaches well past the 720 rows of this frame, so its length does not follow
    // render_height.
    EXPECT_EQ(sys3d_row_offsets[2047], 2047 * 1280);
}

// Serves only as an address to compare; these tests never call it.
static int callback_a(uint32_t*, int, Face3d*) { return 0; }

TEST(Sys3d, SettersStorePerContextAndCallbacksOnlyForSlots) {
    sys3d_set_near(2, 10);
    sys3d_set_far(2, 2000);
    EXPECT_EQ(render_contexts[2].near, 10);
    EXPECT_EQ(render_contexts[2].far, 2000);
    sys3d_set_near(RENDER_CONTEXTS, 5);  // out of range: ignored
    sys3d_set_near(-1, 5);
    sys3d_set_face_callback(3, callback_a);
    EXPECT_EQ(render_contexts[3].face_callback, callback_a);
    // 4 is a valid context but not a slot, so the callback is dropped and the pointer stays null.
    sys3d_set_face_callback(4, callback_a);
    EXPECT_EQ(render_contexts[4].face_callback, nullptr);
}

TEST(Sys3d, TruncHoldsHugeAndNaNValues) {
    EXPECT_EQ(sys3d_trunc(2.9), 2);
    EXPECT_EQ(sys3d_trunc(-2.9), -2);
    EXPECT_EQ(sys3d_trunc(NAN), 0);
    // Results are held within 2^28 = 268435456 on either side of zero, which an int can store; NaN
    // becomes 0.
    EXPECT_EQ(sys3d_trunc(INFINITY), 1 << 28);
    EXPECT_EQ(sys3d_trunc(-1e300), -(1 << 28));
}
