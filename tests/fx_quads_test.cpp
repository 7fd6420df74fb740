#include "posteffects/fx_quads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/band_pool.h"
#include "base/frame.h"
#include "gfx/raster.h"
#include "posteffects/posteffects.h"
#include "tests/forms/form_check.h"
#include "tests/support/module_harness.h"

namespace {

// Pixels that name their place; the alpha byte tells them from black.
uint32_t xy(int x, int y) { return (uint32_t)(x | (y << 12)) | 0xFF000000u; }
int px(uint32_t p) { return (int)(p & 0xFFF); }
int py(uint32_t p) { return (int)((p >> 12) & 0xFFF); }
constexpr uint32_t MARK = 0x00ABCDEF;  // the work frame's old content

class FxQuads : public ::testing::Test {
protected:
    std::vector<uint32_t> picture, work;
    uint32_t* frame = nullptr;
    PosteffectState state;
    void TearDown() override {
        work_frames[2] = nullptr;
        restore_render_size();
    }
    void start(int w, int h) {
        use_render_size(w, h);
        ModuleCall call;
        memset(&call, 0, sizeof call);
        call.slot = POSTEFFECT_INSTANCES;
        posteffects_reset(&call);
        state = posteffect_working_state;
        picture = frame_buffer(0);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) picture[(size_t)y * w + x] = xy(x, y);
        work = frame_buffer(MARK);
        work_frames[2] = work.data();
        frame = picture.data();
    }
    void run(PosteffectApply apply) {
        ModuleCall call;
        memset(&call, 0, sizeof call);
        call.slot = 2;  // the slot's own render context
        call.params = &state;
        call.frame = &frame;
        call.chain = -1;
        apply(&call);
    }
    // KALEIDO of those parameters at one level (the scalar one draws its faces through the fill).
    void kaleido(int level, int type, int size, int rot, int pos_x, int pos_y) {
        state.kaleido = 1;
        state.kaleido_type = (uint8_t)type;
        state.kaleido_size = size;
        state.kaleido_rot = rot;
        state.kaleido_pos_x = pos_x;
        state.kaleido_pos_y = pos_y;
        LevelScope scope(level);
        run(fx_kaleido_apply);
    }
public:
    uint32_t at(int x, int y) const { return frame[(size_t)y * render_width + x]; }
};

TEST_F(FxQuads, KaleidoCellsHoldTheirPositionsTextureCoordinatesAndFaces) {
    use_render_size(400, 200);
    const struct {
        int kind;
        int vertex;
        float x, y, u, v;
    } cases[] = {
        // "v1", r = 100: cw = 100 / 400, ch = 86.6 / 200
        {0, 0, -100, -86.6f, 0.5f, 0.5f},   {0, 1, 0, -86.6f, 0.5f, 0.067f},  {0, 2, 100, -86.6f, 0.5f, 0.5f},
        {0, 3, -100, 0, 0.25f, 0.5f},       {0, 4, 0, 0, 0.5f, 0.5f},         {0, 5, 100, 0, 0.75f, 0.5f},
        {0, 6, -100, 86.6f, 0.5f, 0.5f},    {0, 7, 0, 86.6f, 0.5f, 0.067f},   {0, 8, 100, 86.6f, 0.5f, 0.5f},
        // "v2" cell A: cw = 0.25, ch = 0.5
        {1, 0, -100, 0, 0.25f, 0.5f},       {1, 1, 0, -100, 0.5f, 0.0f},      {1, 2, 100, 0, 0.75f, 0.5f},
        {1, 3, 0, 100, 0.5f, 1.0f},         {1, 4, -100, 150, 0.75f, 0.5f},   {1, 5, 0, 250, 0.5f, 0.0f},
        {1, 6, 100, 150, 0.25f, 0.5f},
        // "v2" cell B
        {2, 0, -100, 0, 0.5f, 0.0f},        {2, 1, 0, -100, 0.75f, 0.5f},     {2, 2, 100, 0, 0.5f, 1.0f},
        {2, 3, 0, 100, 0.25f, 0.5f},        {2, 4, -100, 150, 0.5f, 1.0f},    {2, 5, 0, 250, 0.75f, 0.5f},
        {2, 6, 100, 150, 0.5f, 0.0f},
    };
    for (const auto& c : cases) {
        KaleidoCell cell;
        fx_kaleido_cell(c.kind, 100, &cell);
        const Vertex3d& v = cell.vertices[c.vertex];
        EXPECT_NEAR(v.x, c.x, 1e-4) << c.kind << "/" << c.vertex;
        EXPECT_NEAR(v.y, c.y, 1e-4) << c.kind << "/" << c.vertex;
        EXPECT_NEAR(v.u, c.u, 1e-6) << c.kind << "/" << c.vertex;
        EXPECT_NEAR(v.v, c.v, 1e-6) << c.kind << "/" << c.vertex;
    }
    const struct {
        int kind, count;
        int faces[8][3];
    } faces[] = {
        {0, 8, {{0, 1, 3}, {1, 4, 3}, {1, 5, 4}, {1, 2, 5}, {3, 7, 6}, {3, 4, 7}, {4, 5, 7}, {5, 8, 7}}},
        {1, 6, {{0, 1, 3}, {1, 2, 3}, {0, 5, 4}, {0, 3, 5}, {2, 3, 5}, {2, 6, 5}}},
        {2, 6, {{0, 1, 2}, {2, 3, 0}, {0, 3, 4}, {3, 5, 4}, {3, 2, 6}, {3, 6, 5}}},
    };
    for (const auto& f : faces) {
        KaleidoCell cell;
        fx_kaleido_cell(f.kind, 100, &cell);
        ASSERT_EQ(cell.face_count, f.count);
        EXPECT_EQ(cell.vertex_count, f.kind == 0 ? 9 : 7);
        for (int i = 0; i < f.count; i++)
            for (int k = 0; k < 3; k++) {
                EXPECT_EQ(cell.faces[i][k], f.faces[i][k]) << f.kind << " face " << i;
            }
    }
    restore_render_size();
}

TEST_F(FxQuads, StretchAtLevelZeroVerticalShrinksThePictureBetweenBlackBands) {
    start(16, 300);
    state.stretch = 1;
    state.stretch_level = 0;
    state.stretch_type = 1;
    run(fx_stretch_apply);
    EXPECT_EQ(frame, work.data());  // the picture became the texture
    for (int y = 0; y < 300; y++) {
        bool drawn = y >= 128 && y <= 170;  // the quad's rows 128 .. 171, its bottom row not drawn
        // a span's last pixel is left out when its left end has a fraction: column 15 may stay black
        for (int x = 0; x < 15; x++) {
            EXPECT_EQ(at(x, y) != 0, drawn) << x << "," << y;
        }
        if (!drawn) {
            EXPECT_EQ(at(15, y), 0u) << y;
        }
    }
    // row y takes the left edge's values of row y + 1: v = 23 x 299 / 43 = 159.9 at row 150
    EXPECT_EQ(at(0, 150), xy(0, 159));
    EXPECT_EQ(at(0, 128), xy(0, 6));  // 299 / 43 = 6.95
}

TEST_F(FxQuads, StretchHorizontalWidensThePicture) {
    start(32, 24);
    state.stretch = 1;
    state.stretch_level = 129;
    run(fx_stretch_apply);
    // the quad reaches from -1 to 32: column x shows about (x + 1) x 31 / 33, no black in its rows
    for (int y = 0; y < 23; y++)
        for (int x = 0; x < 32; x++) {
            uint32_t p = at(x, y);
            ASSERT_NE(p, 0u) << x << "," << y;
            EXPECT_LE(std::abs(px(p) - (x + 1) * 31 / 33), 1) << x << "," << y;
            EXPECT_LE(std::abs(py(p) - y), 1) << x << "," << y;
        }
    EXPECT_EQ(at(0, 5), xy(0, 6));
}

// STRETCH of every type and 3D PLANE on sizes no band count divides, the picture random: 2, 3, 7
// and one-row bands on the pool give the bytes of one band on the calling thread, black rows and
// columns included, and nothing outside the frames is written. Quads that reach past the frame on
// every side and ones that leave black bands.
TEST_F(FxQuads, StretchAndPlaneGiveTheSameBytesInAnyNumberOfBands) {
    using Set = std::function<void(PosteffectState&)>;
    const struct {
        const char* what;
        PosteffectApply apply;
        Set set;
    } rows[] = {
        {"stretch hor wide", fx_stretch_apply, [](PosteffectState& s) { s.stretch = 1, s.stretch_level = 200; }},
        {"stretch hor narrow", fx_stretch_apply, [](PosteffectState& s) { s.stretch = 1, s.stretch_level = 3; }},
        {"stretch ver", fx_stretch_apply, [](PosteffectState& s) { s.stretch = 1, s.stretch_type = 1, s.stretch_level = 255; }},
        {"stretch ver shrunk", fx_stretch_apply, [](PosteffectState& s) { s.stretch = 1, s.stretch_type = 1, s.stretch_level = 40; }},
        {"stretch skew hor", fx_stretch_apply, [](PosteffectState& s) { s.stretch = 1, s.stretch_type = 2, s.stretch_level = 90; }},
        {"stretch skew ver", fx_stretch_apply, [](PosteffectState& s) { s.stretch = 1, s.stretch_type = 3, s.stretch_level = 230; }},
        {"plane", fx_3dplane_apply,
         [](PosteffectState& s) {
             s.plane3d = 1, s.plane3d_angle_x = 300, s.plane3d_angle_y = 230, s.plane3d_angle_z = 270;
         }},
        {"plane shifted", fx_3dplane_apply,
         [](PosteffectState& s) {
             s.plane3d = 1, s.plane3d_angle_x = 180, s.plane3d_angle_z = 400, s.plane3d_scale = 200,
             s.plane3d_pos_x = -3, s.plane3d_pos_y = 2;
         }},
    };
    const int sizes[][2] = {{97, 71}, {331, 203}, {45, 37}};
    constexpr uint32_t GUARD = 0xA5A5A5A5u;
    constexpr size_t PAD = 64;
    std::mt19937 rng(3);
    for (const auto& sz : sizes) {
        start(sz[0], sz[1]);
        const PosteffectState base = state;
        const size_t pixels = frame_pixels();
        std::vector<uint32_t> random(pixels);
        for (uint32_t& p : random) p = rng() | 0x01000000u;
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.what) + " " + std::to_string(sz[0]) + "x" + std::to_string(sz[1]));
            std::vector<uint32_t> one;
            for (int bands : {1, 2, 3, 7, sz[1]}) {
                if (bands > 1) {
                    band_pool_start(4);
                    band_pool_set_bands(bands);
                }
                std::vector<uint32_t> a(pixels + 2 * PAD, GUARD), b(pixels + 2 * PAD, GUARD);
                std::copy(random.begin(), random.end(), a.begin() + PAD);
                std::fill(b.begin() + PAD, b.end() - PAD, MARK);
                frame = a.data() + PAD;
                work_frames[2] = b.data() + PAD;
                state = base;
                row.set(state);
                run(row.apply);
                band_pool_set_bands(0);
                band_pool_stop();
                for (const auto* v : {&a, &b})
                    for (size_t i = 0; i < PAD; i++) {
                        ASSERT_EQ((*v)[i], GUARD) << bands << " bands";
                        ASSERT_EQ((*v)[pixels + PAD + i], GUARD) << bands << " bands";
                    }
                ASSERT_EQ(frame, b.data() + PAD);
                std::vector<uint32_t> out(frame, frame + (size_t)sz[0] * sz[1]);
                if (bands == 1) {
                    one = out;
                    // something of the picture was drawn, and the old work frame is gone
                    EXPECT_NE(std::count(out.begin(), out.end(), 0u), (long)out.size());
                    EXPECT_EQ(std::count(out.begin(), out.end(), MARK), 0);
                } else {
                    EXPECT_EQ(out, one) << bands << " bands";
                }
            }
        }
    }
}

TEST_F(FxQuads, PlaneFlatAtFullScaleShowsThePictureAndHalfScaleAQuarterOfIt) {
    start(64, 48);
    state.plane3d = 1;
    run(fx_3dplane_apply);
    for (int y = 0; y < 47; y++)
        for (int x = 0; x < 64; x++) {
            uint32_t p = at(x, y);
            ASSERT_NE(p, 0u) << x << "," << y;
            // the quad spans 0 .. 64, the texture is inset by 0.0025 of its size and a span steps
            // its texture by 1 / (width + 1): the right end falls up to 3 columns behind
            EXPECT_LE(std::abs(px(p) - x), 3) << x << "," << y;
            EXPECT_LE(std::abs(py(p) - y), 2) << x << "," << y;
        }

    start(64, 48);
    state.plane3d = 1;
    state.plane3d_scale = 32;
    run(fx_3dplane_apply);
    EXPECT_EQ(at(5, 5), 0u);
    EXPECT_EQ(at(60, 40), 0u);
    EXPECT_EQ(at(15, 11), 0u);
    uint32_t centre = at(32, 24);
    // two texels a pixel: the span's stepping puts it up to two pixels off
    EXPECT_NEAR(px(centre), 32, 4);
    EXPECT_NEAR(py(centre), 24, 4);
    uint32_t corner = at(17, 13);  // the picture's top left quarter point, at half size
    EXPECT_NEAR(px(corner), 2, 2);
    EXPECT_NEAR(py(corner), 2, 2);
}

TEST_F(FxQuads, PlaneShiftAndTouchlessGeneratorLeaveTheStoredAngles) {
    start(64, 48);
    state.plane3d = 1;
    state.plane3d_pos_x = 2;  // 10 pixels to the left
    run(fx_3dplane_apply);
    EXPECT_EQ(at(60, 20), 0u);
    EXPECT_NEAR(px(at(20, 20)), 30, 1);
    EXPECT_EQ(state.plane3d_angle_x, 256);
}

// Every pixel of a kaleido frame is drawn and comes from the region around the picture's centre.
void expect_kaleido_cover(const FxQuads* t, int w, int h, int r, const char* what) {
    int stale = 0, far = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint32_t p = t->at(x, y);
            if (p == MARK || p == 0) {
                stale++;
                continue;
            }
            if (std::abs(px(p) - w / 2) > r + 1 || std::abs(py(p) - h / 2) > r + 1) far++;
        }
    EXPECT_EQ(stale, 0) << what;
    EXPECT_EQ(far, 0) << what;
}

TEST_F(FxQuads, KaleidoCellsCoverTheFrameFromTheCentre) {
    const struct {
        int type, size, rot, pos_x;
    } cases[] = {{0, 64, 0, 0}, {0, 40, 5, 10}, {0, 64, 64, -30}, {1, 64, 0, 0}, {1, 48, 9, 20}, {1, 96, 64, 0}};
    for (const auto& c : cases) {
        start(160, 120);
        state.kaleido = 1;
        state.kaleido_type = (uint8_t)c.type;
        state.kaleido_size = c.size;
        state.kaleido_rot = c.rot;
        state.kaleido_pos_x = c.pos_x;
        run(fx_kaleido_apply);
        EXPECT_EQ(frame, work.data());  // drawn over the work frame, not cleared
        expect_kaleido_cover(this, 160, 120, c.size >> 1, "kaleido");
    }
}

TEST_F(FxQuads, KaleidoHalfTurnMirrorsThePatternThroughTheCentre) {
    start(160, 120);
    state.kaleido = 1;
    state.kaleido_size = 64;
    run(fx_kaleido_apply);
    std::vector<uint32_t> upright(frame, frame + frame_pixels());
    start(160, 120);
    state.kaleido = 1;
    state.kaleido_size = 64;
    state.kaleido_rot = 64;
    run(fx_kaleido_apply);
    // pixel (x, y) of the turned pattern shows what (160 - x, 120 - y) showed, give or take the
    // truncation of the turned vertices and the rows' one-row lead: a pixel or two on the screen,
    // two texels a pixel at this size
    int same = 0, total = 0;
    for (int y = 10; y < 110; y += 7)
        for (int x = 10; x < 150; x += 7) {
            total++;
            uint32_t a = at(x, y), b = upright[(size_t)(120 - y) * 160 + (160 - x)];
            if (std::abs(px(a) - px(b)) <= 4 && std::abs(py(a) - py(b)) <= 4) same++;
        }
    EXPECT_GE(same * 10, total * 9);
}

// The row forms against the textured fill's one-pixel reference, face by face: every byte of the
// frame, over sizes that clip cells on every side, turns, shifts and render sizes.
TEST_F(FxQuads, KaleidoRowFormsDrawTheBytesOfTheTexturedFill) {
    const struct {
        int w, h, type, size, rot, pos_x, pos_y;
    } cases[] = {
        {160, 120, 0, 64, 0, 0, 0},     {160, 120, 0, 40, 5, 10, -7},  {161, 97, 0, 97, -23, -64, 64},
        {320, 180, 0, 32, 64, 33, 0},   {200, 150, 0, 150, 17, 0, 41}, {160, 120, 1, 64, 0, 0, 0},
        {161, 97, 1, 48, 9, 20, -3},    {320, 180, 1, 96, -64, -50, 64}, {200, 150, 1, 33, 31, 64, -64},
        {96, 400, 1, 400, 3, 0, 0},     {400, 96, 0, 33, -5, 7, 7},    {1280, 720, 0, 256, 5, 0, 0},
        {1280, 720, 1, 256, 5, 0, 0},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> want;
        for (int form = SIMD_SCALAR; form <= plat_cpu()->level; form++) {
            start(c.w, c.h);
            // pixels that differ in every byte from their neighbours
            for (size_t i = 0; i < picture.size(); i++) picture[i] = (uint32_t)(i * 2654435761u) ^ 0x5A000000u;
            kaleido(form, c.type, c.size, c.rot, c.pos_x, c.pos_y);
            std::vector<uint32_t> got(frame, frame + frame_pixels());
            if (form == SIMD_SCALAR) {
                want = got;
                continue;
            }
            size_t differ = 0, first = 0;
            for (size_t i = 0; i < got.size(); i++)
                if (got[i] != want[i] && differ++ == 0) first = i;
            EXPECT_EQ(differ, 0u) << "form " << form << ", " << c.w << "x" << c.h << " type " << c.type << " size "
                                  << c.size << " rot " << c.rot << ": first at " << first % c.w << "," << first / c.w;
        }
    }
}

// The row forms keep a slot's runs while the parameters stay: each change of one of them, and of
// the render size, must draw what the reference draws, and so must a repeat (the second run of
// the same parameters keeps the runs, the third draws the kept ones).
TEST_F(FxQuads, KaleidoRowFormsRedrawWhenAnyParameterChanges) {
    const struct {
        int w, h, type, size, rot, pos_x, pos_y;
    } steps[] = {
        {160, 120, 0, 64, 3, 0, 0},  {160, 120, 0, 64, 3, 0, 0},  {160, 120, 0, 64, 4, 0, 0},
        {160, 120, 0, 64, 4, 9, 0},  {160, 120, 0, 64, 4, 9, -9}, {160, 120, 0, 66, 4, 9, -9},
        {160, 120, 1, 66, 4, 9, -9}, {161, 120, 1, 66, 4, 9, -9}, {161, 121, 1, 66, 4, 9, -9},
        {161, 121, 1, 66, 4, 9, -9}, {161, 121, 1, 66, 4, 9, -9}, {160, 120, 0, 64, 3, 0, 0},
    };
    for (int form = SIMD_SSE2; form <= plat_cpu()->level; form++) {
        int i = 0;
        for (const auto& c : steps) {
            std::vector<uint32_t> want;
            for (int reference = 1; reference >= 0; reference--) {
                start(c.w, c.h);
                for (size_t k = 0; k < picture.size(); k++) picture[k] = (uint32_t)(k * 2246822519u) | 0x01000000u;
                kaleido(reference ? SIMD_SCALAR : form, c.type, c.size, c.rot, c.pos_x, c.pos_y);
                if (reference)
                    want.assign(frame, frame + frame_pixels());
                else
                    EXPECT_TRUE(std::equal(want.begin(), want.end(), frame)) << "form " << form << ", step " << i;
            }
            i++;
        }
    }
}

TEST_F(FxQuads, KaleidoOfAnUnknownTypeKeepsTheFrame) {
    start(160, 120);
    state.kaleido = 1;
    state.kaleido_type = 2;
    run(fx_kaleido_apply);
    EXPECT_EQ(frame, picture.data());
    EXPECT_EQ(at(7, 9), xy(7, 9));
}

}  // namespace
