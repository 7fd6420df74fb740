#include "gfx/raster.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "core/engine.h"
#include "gfx/gfxlib.h"
#include "gfx/model3d.h"
#include "gfx/picture.h"
#include "gfx/sys3d.h"
#include "tests/forms/form_check.h"
#include "tests/forms/raster_faces.h"

namespace {

constexpr int W = 64;
constexpr int H = 48;
const uint8_t WHITE[3] = {255, 255, 255};
const uint8_t RED[3] = {255, 0, 0};

class Raster : public testing::Test {
protected:
    std::vector<uint32_t> frame;
    std::vector<uint8_t> table;
    Vertex3d v[3] = {};
    Face3d face = {};

    void SetUp() override {
        render_width = W;
        render_height = H;
        sys3d_init();
        frame.assign((size_t)W * (H + 1), 0);
        table.assign((size_t)COLTAB_ROWS * 256, 0);
        coltab = (uint8_t(*)[256])table.data();
        coltab_build_formula();
        face.v0 = &v[0];
        face.v1 = &v[1];
        face.v2 = &v[2];
    }
    void TearDown() override { coltab = nullptr; }

    uint32_t& at(int x, int y) { return frame[(size_t)y * W + x]; }
    int count(uint32_t value) {
        int n = 0;
        for (int i = 0; i < W * H; i++) n += frame[i] == value;
        return n;
    }
    int count_nonzero() { return W * H - count(0); }
    void corners(int x0, int y0, int x1, int y1, int x2, int y2) {
        v[0].sx = x0, v[0].sy = y0;
        v[1].sx = x1, v[1].sy = y1;
        v[2].sx = x2, v[2].sy = y2;
    }
    // the row's set pixels as a list of x
    std::vector<int> row_pixels(int y) {
        std::vector<int> xs;
        for (int x = 0; x < W; x++)
            if (at(x, y)) xs.push_back(x);
        return xs;
    }
};

}  // namespace

TEST_F(Raster, OutcodesNameTheBorders) {
    const struct {
        int x, y, code;
    } cases[] = {
        {0, 0, 0}, {W - 1, H - 1, 0}, {-1, 5, 8}, {W, 5, 4}, {5, -1, 1}, {5, H, 2}, {-3, -3, 9}, {W, H, 6},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clip_outcode(c.x, c.y), c.code) << c.x << "," << c.y;
    }
}

TEST_F(Raster, LineClipMovesEndsOntoTheFrame) {
    const struct {
        int x0, y0, x1, y1;
        int result;
        int ex0, ey0, ex1, ey1;
    } cases[] = {
        {5, 5, 10, 20, 0, 5, 5, 10, 20},                  // inside: unchanged
        {-10, -10, -1, -5, -1, 0, 0, 0, 0},                // common bit: rejected
        {0, 0, W + 100, 0, 0, 0, 0, W - 1, 0},             // along the top row
        {-10, 10, 70, 10, 0, 0, 10, W - 1, 10},            // both ends clipped
        {10, -20, 10, 100, 0, 10, 0, 10, H - 1},           // vertical through the frame
        {-32, 0, 32, 32, 0, 0, 16, 32, 32},                // y = 16 + x / 2 at x = 0
        {W - 1, 0, W + 63, 32, 0, W - 1, 0, W - 1, 0},     // leaves through the right border
    };
    for (const auto& c : cases) {
        int x0 = c.x0, y0 = c.y0, x1 = c.x1, y1 = c.y1;
        int r = line_clip(&x0, &y0, &x1, &y1);
        EXPECT_EQ(r, c.result) << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
        if (r == 0) {
            EXPECT_EQ(x0, c.ex0);
            EXPECT_EQ(y0, c.ey0);
            EXPECT_EQ(x1, c.ex1);
            EXPECT_EQ(y1, c.ey1);
        }
    }
}

TEST_F(Raster, ClipToBorderWithZeroDeltaOnlyClamps) {
    // dx = 0 against a side border and dy = 0 against the top: no division, no inf or NaN
    int x = W + 5, y = 7;
    clip_to_border(&x, &y, 0, 10, 4);
    EXPECT_EQ(x, W - 1);
    EXPECT_EQ(y, 7);
    x = 9, y = -4;
    clip_to_border(&x, &y, 10, 0, 1);
    EXPECT_EQ(x, 9);
    EXPECT_EQ(y, 0);
    x = -100000, y = 1000000;
    clip_to_border(&x, &y, 1, 1000000, 8 | 2);
    EXPECT_GE(x, 0);
    EXPECT_LT(x, W);
    EXPECT_EQ(y, H - 1);
}

TEST_F(Raster, FlatLineDrawsBothEnds) {
    const uint32_t red = 0x00FF0000;
    EXPECT_EQ(line_flat(frame.data(), 3, 4, 20, 4, RED), 0);
    EXPECT_EQ(at(3, 4), red);
    EXPECT_EQ(at(20, 4), red);
    EXPECT_EQ(count(red), 18);
    // diagonal, given right to left: ordered by y, |dx| = |dy| is y-major
    frame.assign(frame.size(), 0);
    line_flat(frame.data(), 30, 10, 20, 20, RED);
    EXPECT_EQ(count(red), 11);
    for (int i = 0; i <= 10; i++) {
        EXPECT_EQ(at(30 - i, 10 + i), red) << i;
    }
    // a steep line ends where the 16.16 steps take it: slope 3 x 65536 / 7 truncated
    frame.assign(frame.size(), 0);
    line_flat(frame.data(), 0, 0, 3, 7, RED);
    EXPECT_EQ(row_pixels(0), std::vector<int>{0});
    EXPECT_EQ(row_pixels(3), std::vector<int>{1});
    EXPECT_EQ(row_pixels(7), std::vector<int>{2});
    EXPECT_EQ(count(red), 8);
}

TEST_F(Raster, LinesOutsideTheFrameDrawNothing) {
    EXPECT_EQ(line_flat(frame.data(), -10, -10, -1, -5, WHITE), -1);
    EXPECT_EQ(line_alpha(frame.data(), -10, -10, -1, -5, WHITE, 255, 0), -1);
    EXPECT_EQ(line_dotted(frame.data(), W, 0, W + 10, 40, 2, WHITE), -1);
    EXPECT_EQ(line_blend_table(frame.data(), 0, H, W, H + 3, WHITE, 127), -1);
    EXPECT_EQ(count_nonzero(), 0);
}

TEST_F(Raster, LinesAlongTheTopRowStopAtTheirLastColumn) {
    line_flat(frame.data(), 0, 0, W + 100, 0, WHITE);
    EXPECT_EQ(row_pixels(0).size(), (size_t)W);
    frame.assign(frame.size(), 0);
    line_alpha(frame.data(), 0, 0, W + 100, 0, WHITE, 255, 0);
    std::vector<int> row = row_pixels(0);
    ASSERT_FALSE(row.empty());
    EXPECT_EQ(row.back(), W - 2);
    EXPECT_EQ(row.size(), (size_t)(W - 1));
}

TEST_F(Raster, AlphaLineOnAnExactRowSharesItsWeights) {
    for (int x = 0; x < W; x++) at(x, 11) = 0xFFC86432;  // the row below: B 50, G 100, R 200, A 255
    line_alpha(frame.data(), 4, 10, 12, 10, WHITE, 255, 0);
    for (int x = 4; x <= 12; x++) {
        EXPECT_EQ(at(x, 10), 0x00FEFEFEu) << x;  // 255 x 65535 >> 16 = 254, alpha kept
        EXPECT_EQ(at(x, 11), 0xFFC76331u) << x;  // old x 65535 >> 16
    }
    EXPECT_EQ(at(3, 10), 0u);
    EXPECT_EQ(at(13, 10), 0u);
    // alpha 0 leaves the frame as it was: the old value keeps nearly all its weight
    frame.assign(frame.size(), 0);
    line_alpha(frame.data(), 4, 10, 12, 10, WHITE, 0, 0);
    EXPECT_EQ(at(8, 10), 0x00000000u);
}

TEST_F(Raster, AlphaLineHalfwayBetweenRowsSplitsTheColour) {
    // from (0, 10) to (20, 11): at x = 10 the fraction is 0x8000
    line_alpha(frame.data(), 0, 10, 20, 11, WHITE, 255, 0);
    // w1 = 0x8000: the colour gets (0xFFFF - 0x8000) = 0x7FFF; w2 = 0x7FFF: the colour gets 0x8000
    EXPECT_EQ(at(10, 10) & 0xFF, (255u * 0x7FFF) >> 16);
    EXPECT_EQ(at(10, 11) & 0xFF, (255u * 0x8000) >> 16);
}

TEST_F(Raster, SkipFirstLeavesOutTheFirstPosition) {
    line_alpha(frame.data(), 5, 20, 15, 20, WHITE, 255, 1);
    EXPECT_EQ(at(5, 20), 0u);
    EXPECT_NE(at(6, 20), 0u);
    EXPECT_NE(at(15, 20), 0u);
}

TEST_F(Raster, DottedLinesDrawEveryStepthPosition) {
    line_dotted(frame.data(), 2, 5, 12, 5, 3, RED);
    EXPECT_EQ(row_pixels(5), (std::vector<int>{2, 5, 8, 11}));
    frame.assign(frame.size(), 0);
    line_alpha_dotted(frame.data(), 2, 5, 12, 5, 4, WHITE, 255, 1);
    EXPECT_EQ(row_pixels(5), (std::vector<int>{3, 7, 11}));
    frame.assign(frame.size(), 0);
    line_dotted(frame.data(), 7, 1, 7, 9, 4, RED);  // vertical
    for (int y = 0; y < H; y++) {
        EXPECT_EQ(at(7, y) != 0, y == 1 || y == 5 || y == 9) << y;
    }
}

// Dotted lines drawn band by band, each band every line on its rows in order, give the frame the
// lines give drawn whole one after another: lines of both slopes, reaching past every edge, later
// lines over earlier ones, steps 1 to 9, bands of one row up to the whole frame.
TEST_F(Raster, DottedLinesInBandsOfRowsGiveTheWholeLines) {
    std::mt19937 rng(3);
    auto coord = [&](int n) { return (int)(rng() % (unsigned)(n + 40)) - 20; };
    struct Line {
        int x0, y0, x1, y1, step;
        uint8_t rgb[3];
    };
    std::vector<Line> lines(300);
    for (Line& l : lines) {
        l = {coord(W), coord(H), coord(W), coord(H), 1 + (int)(rng() % 9), {(uint8_t)rng(), (uint8_t)rng(), 77}};
    }
    lines.push_back({5, 40, 5, 3, 4, {1, 2, 3}});   // upright, drawn upward
    lines.push_back({60, 9, 2, 9, 3, {4, 5, 6}});   // flat, drawn leftward
    for (const Line& l : lines) line_dotted(frame.data(), l.x0, l.y0, l.x1, l.y1, l.step, l.rgb);
    const std::vector<uint32_t> whole = frame;
    EXPECT_GT(count_nonzero(), 400);
    for (int band : {1, 5, 7, 16, H}) {
        frame.assign(frame.size(), 0);
        for (int y0 = 0; y0 < H; y0 += band)
            for (const Line& l : lines) line_dotted_rows(frame.data(), l.x0, l.y0, l.x1, l.y1, l.step, l.rgb, y0, y0 + band);
        EXPECT_EQ(frame, whole) << band;
    }
}

TEST_F(Raster, BlendTableLineMixesThroughTheTable) {
    for (int x = 0; x < W; x++) at(x, 3) = 0xAA643264;  // A 0xAA, R 100, G 50, B 100
    const uint8_t colour[3] = {200, 0, 127};
    line_blend_table(frame.data(), 0, 3, 9, 3, colour, 64);
    // channel = colour x 64 / 127 + old x 63 / 127 (the formula table), alpha kept
    const uint32_t r = 200 * 64 / 127 + 100 * 63 / 127, g = 0 + 50 * 63 / 127, b = 127 * 64 / 127 + 100 * 63 / 127;
    EXPECT_EQ(at(5, 3), 0xAA000000u | r << 16 | g << 8 | b);
    EXPECT_EQ(at(10, 3), 0xAA643264u);
}

TEST_F(Raster, EdgeScanWidensTheRowsItCrosses) {
    std::vector<int32_t> lo(SYS3D_ROWS, 777777), hi(SYS3D_ROWS, -777777);
    edge_scan(10, 2, 2, 6, lo.data(), hi.data());  // x-major, going left and down
    // rows from y + 0.5 in half-row steps: 2, 3, 3, 4, 4, 5, 5, 6, 6 for x = 10 down to 2
    const int expect_lo[] = {10, 8, 6, 4, 2}, expect_hi[] = {10, 9, 7, 5, 3};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(lo[2 + i], expect_lo[i]) << "row " << 2 + i;
        EXPECT_EQ(hi[2 + i], expect_hi[i]) << "row " << 2 + i;
    }
    EXPECT_EQ(lo[1], 777777);
    EXPECT_EQ(lo[7], 777777);
    // rows outside the frame are left alone
    edge_scan(0, -5, 0, H + 5, lo.data(), hi.data());
    EXPECT_EQ(lo[0], 0);
    EXPECT_EQ(lo[H - 1], 0);
    EXPECT_EQ(lo[H], 777777);
}

TEST_F(Raster, FlatTriangleFillsItsExactPixelCount) {
    const uint32_t red = 0x00FF0000;
    const struct {
        int x0, y0, x1, y1, x2, y2;
        int pixels;
    } cases[] = {
        {0, 0, 10, 0, 0, 10, 66},              // rows of 11, 10, ... 1
        {20, 20, 20, 20, 20, 20, 1},           // three equal points
        {5, 5, 5, 5, 9, 5, 5},                 // a flat sliver is one row
        {-10, 0, 10, 0, -10, 20, 66},          // the part right of x = 0: rows of 11 down to 1
        {0, 0, 9 * W, 0, 0, 10, 0},            // a vertex far outside: not filled at all
    };
    for (const auto& c : cases) {
        frame.assign(frame.size(), 0);
        corners(c.x0, c.y0, c.x1, c.y1, c.x2, c.y2);
        tri_fill_flat(frame.data(), 1, &face, RED);
        EXPECT_EQ(count(red), c.pixels) << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1 << " " << c.x2 << ","
                                        << c.y2;
        EXPECT_EQ(count_nonzero(), c.pixels);
    }
}

TEST_F(Raster, FlatFillCoversTheWholeFrameWhenItIsInside) {
    corners(-2 * W, -H, 3 * W, -H, W / 2, 4 * H);
    tri_fill_flat(frame.data(), 0, &face, RED);
    EXPECT_EQ(count(0x00FF0000), W * H);
    EXPECT_EQ(frame[(size_t)W * H], 0u);  // the spare row stays untouched
}

TEST_F(Raster, BlendFillMultipliesByTheColour) {
    frame.assign(frame.size(), 0xFFC8C8C8);
    const uint8_t colour[3] = {255, 128, 0};
    corners(0, 0, 10, 0, 0, 10);
    tri_fill_blend(frame.data(), 2, &face, colour);
    // coltab[c / 2][200]: R row 127 -> 200, G row 64 -> 100, B row 0 -> 0; alpha 0
    EXPECT_EQ(at(1, 1), 0x00C86400u);
    EXPECT_EQ(at(20, 20), 0xFFC8C8C8u);
}

// Faces drawn band by band (the bands taken last to first), each band drawing every face on its own
// rows in order, give the frame the faces give drawn whole: faces inside, past every edge, across
// many bands, slivers and points, and one with a vertex too far off to be drawn. An odd frame size,
// bands of one row up to the whole frame.
TEST_F(Raster, FlatAndBlendFillsInBandsGiveTheWholeFaces) {
    constexpr int w = 37, h = 29;
    render_width = w, render_height = h;
    sys3d_init();
    std::mt19937 rng(5);
    auto coord = [&](int size) {
        const int pick = (int)(rng() % 6);
        return pick < 4 ? (int)(rng() % size) : (int)(rng() % (3 * size)) - size;
    };
    struct Corners {
        int x[3], y[3];
    };
    std::vector<Corners> faces = {
        {{3, 30, 9}, {1, 4, 27}},       {{-20, 50, 10}, {-5, 14, 40}}, {{5, 5, 20}, {12, 12, 12}},
        {{8, 8, 8}, {8, 8, 8}},         {{0, 36, 0}, {0, 28, 28}},      {{2, 9 * w, 4}, {2, 3, 20}},
        {{10, 12, 11}, {-40, 60, 10}},
    };
    for (int i = 0; i < 60; i++) faces.push_back({{coord(w), coord(w), coord(w)}, {coord(h), coord(h), coord(h)}});
    std::vector<Vertex3d> corner(faces.size() * 3);
    std::vector<Face3d> list(faces.size());
    std::vector<std::array<uint8_t, 3>> colour(faces.size());
    for (size_t i = 0; i < faces.size(); i++) {
        for (int k = 0; k < 3; k++) corner[i * 3 + k].sx = faces[i].x[k], corner[i * 3 + k].sy = faces[i].y[k];
        list[i].v0 = &corner[i * 3], list[i].v1 = &corner[i * 3 + 1], list[i].v2 = &corner[i * 3 + 2];
        colour[i] = {(uint8_t)rng(), (uint8_t)rng(), (uint8_t)rng()};
    }
    std::vector<uint32_t> start((size_t)w * h);
    for (uint32_t& px : start) px = rng();
    for (bool blend : {false, true}) {
        std::vector<uint32_t> whole = start;
        for (size_t i = 0; i < list.size(); i++)
            blend ? tri_fill_blend(whole.data(), 0, &list[i], colour[i].data())
                  : tri_fill_flat(whole.data(), 0, &list[i], colour[i].data());
        ASSERT_NE(whole, start);
        for (int bands : {1, 2, 3, 7, h}) {
            std::vector<uint32_t> banded = start;
            for (int b = bands - 1; b >= 0; b--)
                for (size_t i = 0; i < list.size(); i++) {
                    const int y0 = h * b / bands, y1 = h * (b + 1) / bands;
                    blend ? tri_fill_blend_rows(banded.data(), &list[i], colour[i].data(), y0, y1)
                          : tri_fill_flat_rows(banded.data(), &list[i], colour[i].data(), y0, y1);
                }
            ASSERT_EQ(banded, whole) << (blend ? "blend" : "flat") << " in " << bands << " bands";
        }
    }
}

TEST_F(Raster, ShrinkPullsTowardTheCentroid) {
    corners(0, 0, 30, 0, 0, 30);
    v[1].u = 0.75f;
    Face3d* s = tri_shrink(&face, 0.5f);
    ASSERT_NE(s, &face);
    // centroid 30 x 0.3333333f = 9.999999, single precision throughout
    EXPECT_EQ(s->v0->sx, 4);
    EXPECT_EQ(s->v0->sy, 4);
    EXPECT_EQ(s->v1->sx, 20);
    EXPECT_EQ(s->v1->sy, 4);
    EXPECT_EQ(s->v2->sx, 4);
    EXPECT_EQ(s->v2->sy, 20);
    EXPECT_EQ(s->v1->u, 0.75f);
    EXPECT_EQ(v[1].sx, 30);  // the face itself is untouched
}

TEST_F(Raster, WireframeDrawsTheThreeEdges) {
    corners(5, 5, 25, 5, 5, 25);
    tri_wire(frame.data(), &face, WHITE, 255);
    EXPECT_EQ(at(15, 5) & 0xFFFFFF, 0xFEFEFEu);  // top edge
    EXPECT_EQ(at(5, 15) & 0xFFFFFF, 0xFEFEFEu);  // left edge
    EXPECT_NE(at(15, 15), 0u);                   // the diagonal
    EXPECT_EQ(at(12, 12), 0u);                   // inside stays empty
    std::vector<uint32_t> screen((size_t)W * (H + 1), 0);
    main_screen = screen.data();
    tri_wire_screen(&face, WHITE);
    EXPECT_EQ(screen[(size_t)5 * W + 15] & 0xFFFFFF, 0xFEFEFEu);
    main_screen = nullptr;
    frame.assign(frame.size(), 0);
    tri_wire_dotted(frame.data(), &face, 5, WHITE, 255);
    EXPECT_NE(at(10, 5), 0u);
    EXPECT_EQ(at(11, 5), 0u);
}

namespace {

// A texture whose texel (x, y) holds 0xFF000000 | y << 8 | x.
struct Texture {
    std::vector<uint32_t> pixels;
    Picture pic = {};
    Texture(int w, int h) : pixels((size_t)w * h) {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) pixels[(size_t)y * w + x] = 0xFF000000u | (uint32_t)y << 8 | (uint32_t)x;
        pic.kind = PICTURE_KIND_BGRA32;
        pic.width = w;
        pic.height = h;
        pic.pixels = pixels.data();
    }
};

uint32_t texel(int x, int y) { return 0xFF000000u | (uint32_t)y << 8 | (uint32_t)x; }

}  // namespace

TEST_F(Raster, TexturedTriangleSamplesItsTexture) {
    Texture tex(4, 4);
    face.texture = &tex.pic;
    corners(0, 0, 40, 0, 0, 40);
    for (auto& c : v) c.cz = 100.0f;
    v[0].u = 0, v[0].v = 0;
    v[1].u = 1, v[1].v = 0;
    v[2].u = 0, v[2].v = 1;
    tri_fill_textured(frame.data(), 0, &face);
    // equal depths: texel = trunc(3 u), trunc(3 v), with row y using the edges of row y + 1
    EXPECT_EQ(at(1, 1), texel(0, 0));
    EXPECT_EQ(at(20, 2), texel(1, 0));
    EXPECT_EQ(at(30, 2), texel(2, 0));
    EXPECT_EQ(at(2, 30), texel(0, 2));
    EXPECT_EQ(at(14, 14), texel(1, 1));
    EXPECT_EQ(at(25, 25), 0u);  // beyond the long edge
    EXPECT_EQ(at(0, 40), 0u);   // the bottom row is not drawn
}

TEST_F(Raster, TexturedTriangleIsPerspectiveCorrect) {
    Texture tex(33, 2);
    face.texture = &tex.pic;
    // a wall receding to the right: z 100 at x = 0, z 300 at x = 60
    corners(0, 0, 60, 0, 0, 40);
    v[0].cz = 100, v[0].u = 0, v[0].v = 0;
    v[1].cz = 300, v[1].u = 1, v[1].v = 0;
    v[2].cz = 100, v[2].u = 0, v[2].v = 1;
    tri_fill_textured(frame.data(), 0, &face);
    // along row 0 (edge values of row 1), u at screen x is perspective-correct: the screen middle
    // shows u well below one half
    uint32_t mid = at(29, 0);
    int u_texel = (int)(mid & 0xFF);
    EXPECT_GE(u_texel, 6);
    EXPECT_LE(u_texel, 10);
    EXPECT_EQ(at(1, 0), texel(0, 0));
}

TEST_F(Raster, TexturedRowsAboveTheFrameMatchAnUnclippedDraw) {
    Texture tex(16, 16);
    face.texture = &tex.pic;
    for (auto& c : v) c.cz = 50.0f;
    v[0].u = 0, v[0].v = 0;
    v[1].u = 1, v[1].v = 0.2f;
    v[2].u = 0.3f, v[2].v = 1;
    corners(3, 2, 50, 8, 20, 40);
    tri_fill_textured(frame.data(), 0, &face);
    std::vector<uint32_t> whole = frame;
    frame.assign(frame.size(), 0);
    corners(3, 2 - 12, 50, 8 - 12, 20, 40 - 12);
    tri_fill_textured(frame.data(), 0, &face);
    for (int y = 0; y + 12 < H; y++)
        for (int x = 0; x < W; x++) {
            ASSERT_EQ(at(x, y), whole[(size_t)(y + 12) * W + x]) << x << "," << y;
        }
}

TEST_F(Raster, TexturedReadsStayInsideTheTexture) {
    Texture tex(3, 2);
    face.texture = &tex.pic;
    corners(-5, -5, 70, 0, 0, 60);
    for (auto& c : v) c.cz = 10.0f;
    v[0].u = 0, v[0].v = 0;
    v[1].u = 9, v[1].v = 0;  // far past the last column
    v[2].u = 0, v[2].v = 9;
    tri_fill_textured(frame.data(), 0, &face);
    EXPECT_EQ(at(W - 2, 1), texel(2, 0));  // clamped to the last column
    EXPECT_EQ(at(1, H - 5), texel(0, 1));  // the row table clamps to the last row
    for (int i = 0; i < W * H; i++) {
        uint32_t p = frame[i];
        if (!p) continue;
        EXPECT_LE(p & 0xFF, 2u);
        EXPECT_LE((p >> 8) & 0xFF, 1u);
    }
}

TEST_F(Raster, TexturedFaceBehindTheCameraOrWithoutPixelsDrawsNothing) {
    Texture tex(4, 4);
    corners(0, 0, 40, 0, 0, 40);
    for (auto& c : v) c.cz = 10.0f;
    v[2].cz = 0.0f;
    face.texture = &tex.pic;
    tri_fill_textured(frame.data(), 0, &face);
    EXPECT_EQ(count_nonzero(), 0);
    v[2].cz = 10.0f;
    Picture empty = {};
    face.texture = &empty;
    tri_fill_textured(frame.data(), 0, &face);
    face.texture = nullptr;
    tri_fill_textured(frame.data(), 0, &face);
    EXPECT_EQ(count_nonzero(), 0);
}

// Faces drawn band by band, each band every face in order over its own rows (the bands taken
// last to first), give the frame the whole faces give: overlapping faces, faces across the
// frame's edges, small and large, textures of odd sizes, at every level.
TEST(RasterLanes, TexturedRowBandsMatchTheWholeFaces) {
    sys3d_init();
    const LaneCase cases[] = {{7, 3}, {37, 29}, {101, 67}, {333, 211}};
    const int band_counts[] = {1, 2, 3, 7, 16};
    const int sizes[][2] = {{1, 1}, {3, 2}, {17, 9}, {255, 131}};
    std::mt19937 rng(4242);
    std::vector<uint32_t> big((size_t)260 * 140);
    for (auto& p : big) p = rng();
    for (int level = SIMD_SCALAR; level <= plat_cpu()->level; level++) {
        LevelScope scope(level);
        for (const LaneCase& c : cases) {
            render_width = c.width;
            render_height = c.height;
            const size_t n = (size_t)c.width * c.height;
            for (int trial = 0; trial < 6; trial++) {
                constexpr int FACES = 40;
                Picture pics[FACES] = {};
                Vertex3d v[FACES][3];
                Face3d faces[FACES] = {};
                for (int f = 0; f < FACES; f++) {
                    const int k = (int)(rng() % 4);
                    pics[f].kind = PICTURE_KIND_BGRA32;
                    pics[f].width = sizes[k][0];
                    pics[f].height = sizes[k][1];
                    pics[f].pixels = big.data() + (rng() % 8) * 260;
                    random_face(rng, v[f], c.width, c.height, trial % 2 == 0);
                    faces[f].v0 = &v[f][0], faces[f].v1 = &v[f][1], faces[f].v2 = &v[f][2];
                    faces[f].texture = &pics[f];
                }
                std::vector<uint32_t> start(n);
                for (auto& p : start) p = rng();
                std::vector<uint32_t> whole = start;
                for (const Face3d& face : faces) tri_fill_textured(whole.data(), 3, &face);
                for (int bands : band_counts) {
                    std::vector<uint32_t> banded = start;
                    for (int b = bands - 1; b >= 0; b--) {
                        const int y0 = c.height * b / bands, y1 = c.height * (b + 1) / bands;
                        for (const Face3d& face : faces) tri_fill_textured_rows(banded.data(), 3, &face, y0, y1);
                    }
                    ASSERT_EQ(banded, whole) << simd_level_name(level) << " frame " << c.width << "x" << c.height
                                             << " trial " << trial << " bands " << bands;
                }
            }
        }
    }
    render_width = W;
    render_height = H;
}
