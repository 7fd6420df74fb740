#include "gfx/gfxlib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "core/engine.h"
#include "gfx/picture.h"
#include "gfx/scale.h"
#include "gfx/sys3d.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int W = 64;
constexpr int H = 48;

// A render size of W x H with a frame of one spare row; gfxlib_init runs in an empty data folder,
// so the blend table is the built-in formula.
class Gfx : public ::testing::Test {
protected:
    int saved_w = 0, saved_h = 0;
    uint32_t* saved_main = nullptr;
    std::vector<uint32_t> frame;
    std::deque<Picture> pictures;  // stable addresses as pictures are added

    void SetUp() override {
        saved_w = render_width;
        saved_h = render_height;
        saved_main = main_screen;
        render_width = W;
        render_height = H;
        sys3d_init();
        frame.assign(W * (H + 1), 0);
        main_screen = frame.data();
        if (!coltab) gfxlib_init();
    }
    void TearDown() override {
        for (Picture& p : pictures) picture_free(&p);
        render_width = saved_w;
        render_height = saved_h;
        main_screen = saved_main;
        sys3d_init();
    }
    uint32_t& at(int x, int y) { return frame[y * W + x]; }
    // A 32-bit picture whose pixel (x, y) is 0xFF00yyxx.
    Picture* coords(int w, int h) {
        pictures.emplace_back();
        Picture* p = &pictures.back();
        *p = {};
        picture_create32(p, w, h);
        uint32_t* px = (uint32_t*)p->pixels;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) px[y * w + x] = 0xFF000000u | (uint32_t)y << 8 | (uint32_t)x;
        return p;
    }
    Picture* solid(int w, int h, uint32_t value) {
        pictures.emplace_back();
        Picture* p = &pictures.back();
        *p = {};
        picture_create32(p, w, h);
        uint32_t* px = (uint32_t*)p->pixels;
        for (int i = 0; i < w * h; i++) px[i] = value;
        return p;
    }
    Picture* gray(int w, int h, const std::vector<uint8_t>& bytes) {
        pictures.emplace_back();
        Picture* p = &pictures.back();
        *p = {};
        picture_create8(p, w, h);
        for (int i = 0; i < w * h; i++) ((uint8_t*)p->pixels)[i] = bytes[i];
        return p;
    }
    // The frame as text rows of '#' (pixel equal to `on`) and '.', for x0..x1 and y0..y1.
    // With any_nonzero, '#' marks every pixel that is not 0.
    std::vector<std::string> art(int x0, int y0, int x1, int y1, uint32_t on, bool any_nonzero = false) {
        std::vector<std::string> rows;
        for (int y = y0; y <= y1; y++) {
            std::string row;
            for (int x = x0; x <= x1; x++) row += (any_nonzero ? at(x, y) != 0 : at(x, y) == on) ? '#' : '.';
            rows.push_back(row);
        }
        return rows;
    }
    int count_nonzero() {
        int n = 0;
        for (int i = 0; i < W * H; i++) n += frame[i] != 0;
        return n;
    }
};

TEST_F(Gfx, BlendTableFromFileAndMirroredRows) {
    TempDir data;
    std::vector<uint8_t> table(65536);
    for (int k = 0; k < 256; k++)
        for (int a = 0; a < 256; a++) table[k * 256 + a] = (uint8_t)(k * 7 + a * 3);
    data.write("dat/vellantrope/coltab.dat", table);
    gfxlib_init();
    ASSERT_TRUE(coltab);
    EXPECT_EQ(coltab[0][0], 0);
    EXPECT_EQ(coltab[200][10], (uint8_t)(200 * 7 + 30));
    EXPECT_EQ(coltab[255][255], (uint8_t)(255 * 7 + 255 * 3));
    for (int m = 0; m < 128; m++)
        for (int a = 0; a < 256; a += 51) {
            ASSERT_EQ(coltab[256 + m][a], coltab[127 - m][a]) << m << " " << a;
        }
}

TEST_F(Gfx, ShortOrMissingBlendTableFallsBackToTheFormula) {
    for (int variant = 0; variant < 2; variant++) {
        TempDir data;
        if (variant == 0) data.write("dat/vellantrope/coltab.dat", std::vector<uint8_t>(1000, 9));
        gfxlib_init();
        ASSERT_TRUE(coltab);
        // row k scales by k / 127, capped at 255
        EXPECT_EQ(coltab[64][200], 100);  // 12800 / 127
        EXPECT_EQ(coltab[127][77], 77);
        EXPECT_EQ(coltab[0][255], 0);
        EXPECT_EQ(coltab[200][255], 255);
        EXPECT_EQ(coltab[159][100], 125);  // 15900 / 127
        EXPECT_EQ(coltab[256][90], 90);    // row 127
        EXPECT_EQ(coltab[383][90], 0);     // row 0
        // any weight pair blends without overflow
        for (int k = 0; k <= 127; k++) {
            ASSERT_LE(coltab[k][255] + coltab[127 - k][255], 255);
        }
    }
}

TEST_F(Gfx, InitBuildsTheScalerTables) {
    gfxlib_init();
    EXPECT_EQ(gfx_bilinear_weights[0][0][0], 255);
    EXPECT_EQ(gfx_factorials[5], 120.0);
    ASSERT_TRUE(thumb_index_frame);
    EXPECT_EQ(thumb_index_frame[THUMB_PIXELS - 1], (H - 1) * W + W - 1);
    EXPECT_EQ(thumb_index_frame_flipped[0], (H - 1) * W);
}

struct BlitCase {
    const char* name;
    int x, y, w, h, pw, ph, sx, sy;
    int drawn_x0, drawn_y0, drawn_w, drawn_h;  // frame region written; drawn_w 0 = nothing
    int first_sx, first_sy;                    // source pixel at the region's top left
};

TEST_F(Gfx, BlitClipping) {
    const BlitCase cases[] = {
        {"inside", 5, 6, -1, -1, 4, 3, 0, 0, 5, 6, 4, 3, 0, 0},
        {"left edge", -10, 0, -1, -1, 20, 2, 0, 0, 0, 0, 10, 2, 10, 0},
        {"top edge", 0, -2, -1, -1, 3, 5, 0, 0, 0, 0, 3, 3, 0, 2},
        {"right edge", W - 5, 0, -1, -1, 10, 1, 0, 0, W - 5, 0, 5, 1, 0, 0},
        {"ends at the last column", W - 10, 0, -1, -1, 10, 1, 0, 0, W - 10, 0, 10, 1, 0, 0},
        {"bottom edge", 0, H - 2, -1, -1, 1, 6, 0, 0, 0, H - 2, 1, 2, 0, 0},
        {"source region", 1, 1, 3, 2, 10, 10, 4, 5, 1, 1, 3, 2, 4, 5},
        {"cut to the picture", 0, 0, 8, 8, 5, 5, 3, 2, 0, 0, 2, 3, 3, 2},
        {"source beyond", 0, 0, -1, -1, 5, 5, 5, 0, 0, 0, 0, 0, 0, 0},
        {"negative source", 0, 0, 2, 2, 5, 5, -1, 0, 0, 0, 0, 0, 0, 0},
        {"left of the frame", -20, 0, -1, -1, 20, 2, 0, 0, 0, 0, 0, 0, 0, 0},
        {"below the frame", 0, H, -1, -1, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0},
        {"zero width", 0, 0, 0, 3, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const BlitCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(frame.begin(), frame.end(), 0u);
        gfx_blit(frame.data(), c.x, c.y, c.w, c.h, coords(c.pw, c.ph), c.sx, c.sy);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                const bool inside = x >= c.drawn_x0 && x < c.drawn_x0 + c.drawn_w && y >= c.drawn_y0 &&
                                    y < c.drawn_y0 + c.drawn_h;
                const uint32_t want = inside ? 0xFF000000u | (uint32_t)(c.first_sy + y - c.drawn_y0) << 8 |
                                                   (uint32_t)(c.first_sx + x - c.drawn_x0)
                                             : 0u;
                ASSERT_EQ(at(x, y), want) << x << "," << y;
            }
        EXPECT_EQ(frame[W * H], 0u) << "spare row";
    }
}

TEST_F(Gfx, BlitsOfEmptyOrWrongPicturesDrawNothing) {
    Picture empty = {};
    Picture failed = {};
    failed.kind = PICTURE_KIND_BGRA32;
    failed.width = 8;
    failed.height = 8;  // a failed load: size without pixels
    Picture* eight = gray(4, 4, std::vector<uint8_t>(16, 200));
    Picture* rgba = solid(4, 4, 0xFF404040);
    for (Picture* p : {&empty, &failed, eight}) {
        gfx_blit(frame.data(), 0, 0, -1, -1, p, 0, 0);
        gfx_blit_add(frame.data(), 0, 0, -1, -1, p, 0, 0);
        gfx_blit_add_level(frame.data(), 0, 0, -1, -1, p, 0, 0, 100);
        gfx_blit_key(frame.data(), 0, 0, -1, -1, p, 0, 0, 0);
        gfx_blit_alpha(frame.data(), 0, 0, -1, -1, p, 0, 0, 1, 0, 255);
        gfx_blit_alpha2(frame.data(), 0, 0, -1, -1, p, 0, 0, 1, 0, 255);
    }
    for (Picture* p : {&empty, &failed, rgba}) {
        gfx_blit_gray8(frame.data(), 0, 0, -1, -1, p, 0, 0, 255);
        gfx_blit_gray8_key(0, 0, -1, -1, p, 0, 0, 1);
    }
    gfx_blit(frame.data(), 0, 0, -1, -1, nullptr, 0, 0);
    EXPECT_EQ(count_nonzero(), 0);
}

TEST_F(Gfx, AddingBlits) {
    Picture* src = solid(1, 1, 0x0020C8F0u);
    at(0, 0) = 0x80F0F00Au;  // A 0x80, R 0xF0, G 0xF0, B 0x0A
    gfx_blit_add(frame.data(), 0, 0, -1, -1, src, 0, 0);
    EXPECT_EQ(at(0, 0), 0x80FFFFFAu);  // R 0xF0+0x20, G 0xF0+0xC8 saturate, B 0x0A+0xF0; alpha kept
    at(1, 0) = 0x110A0A0Au;
    gfx_blit_add_level(frame.data(), 1, 0, -1, -1, src, 0, 0, 128);
    // 10 + src x 128 / 256
    EXPECT_EQ(at(1, 0), 0x11000000u | (10 + 0x20 / 2) << 16 | (10 + 0xC8 / 2) << 8 | (10 + 0xF0 / 2));
}

TEST_F(Gfx, GreyBlitsAndKeys) {
    Picture* g = gray(3, 1, {200, 0, 255});
    at(0, 0) = at(1, 0) = at(2, 0) = 0x7F646464u;  // 100 in each channel, alpha 0x7F
    gfx_blit_gray8(frame.data(), 0, 0, -1, -1, g, 0, 0, 255);
    EXPECT_EQ(at(0, 0), 0x00C8C8C8u);
    EXPECT_EQ(at(1, 0), 0u);
    EXPECT_EQ(at(2, 0), 0x00FFFFFFu);
    at(0, 0) = 0x7F646464u;
    gfx_blit_gray8(frame.data(), 0, 0, 1, 1, g, 0, 0, 100);
    // weight 50: 200 x 50 / 127 = 78, 100 x 77 / 127 = 60; alpha kept
    EXPECT_EQ(at(0, 0), 0x7F000000u | 138u * 0x010101u);

    std::fill(frame.begin(), frame.end(), 0x01010101u);
    gfx_blit_gray8_key(0, 0, -1, -1, g, 0, 0, 0);
    EXPECT_EQ(at(0, 0), 0x00C8C8C8u);
    EXPECT_EQ(at(1, 0), 0x01010101u);  // the key byte is left out

    Picture* p = coords(3, 1);
    uint32_t* px = (uint32_t*)p->pixels;
    px[0] = 0xFFFFFFFFu;  // white with alpha: the key (255, 255, 255) matches on the colour bytes
    px[1] = 0x00102030u;  // copied with alpha 255
    px[2] = 0x80FFFFFEu;
    std::fill(frame.begin(), frame.end(), 0u);
    gfx_blit_key(frame.data(), 0, 0, -1, -1, p, 0, 0, 0x00FFFFFFu);
    EXPECT_EQ(at(0, 0), 0u);
    EXPECT_EQ(at(1, 0), 0xFF102030u);
    EXPECT_EQ(at(2, 0), 0xFFFFFFFEu);
}

TEST_F(Gfx, AlphaBlits) {
    struct Case {
        const char* name;
        uint32_t src, dst, tint;
        int level;
        uint32_t want, want2;  // gfx_blit_alpha, gfx_blit_alpha2
    };
    const Case cases[] = {
        // k = 127: the source replaces the colour, the alpha stays (or rises by 255 x 255 / 256)
        {"opaque", 0xFFC86432u, 0x10646464u, 0, 255, 0x10C86432u, 0xFFC86432u},
        // k = 255 x 128 / 512 = 63: 200 x 63 / 127 + 100 x 64 / 127 = 99 + 50
        {"level", 0xFFC8C8C8u, 0x10646464u, 0, 128, 0x10959595u, 0x8F959595u},
        // k = 200 / 2 = 100: 200 x 100 / 127 + 100 x 27 / 127 = 157 + 21
        {"source alpha", 0xC8C8C8C8u, 0x20646464u, 0, 255, 0x20B2B2B2u, 0xE7B2B2B2u},
        // tint scales each channel by the tint's / 256 (R 255, G 128, B 0) at k = A / 2
        {"tint", 0xFFC8C8C8u, 0x00000000u, 0x00FF8000u, 10, 0x00C76400u, 0x09C76400u},
        {"transparent", 0x00FFFFFFu, 0x05646464u, 0, 255, 0x05646464u, 0x05646464u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture* p = solid(1, 1, c.src);
        at(0, 0) = c.dst;
        gfx_blit_alpha(frame.data(), 0, 0, -1, -1, p, 0, 0, 1, c.tint, c.level);
        EXPECT_EQ(at(0, 0), c.want);
        at(0, 0) = c.dst;
        gfx_blit_alpha2(frame.data(), 0, 0, -1, -1, p, 0, 0, 1, c.tint, c.level);
        EXPECT_EQ(at(0, 0), c.want2);
    }
    Picture* p = solid(2, 1, 0x12345678u);
    gfx_blit_alpha(frame.data(), 3, 3, -1, -1, p, 0, 0, 0, 0, 0);
    EXPECT_EQ(at(3, 3), 0x12345678u);  // use_alpha 0 copies
}

// The lane forms (four pixels, rows of one or two pixels taken several rows a step, row tails of one
// to three) against the per-pixel blend through the table, on every narrow width, clipped or not.
TEST_F(Gfx, AlphaBlitLanesMatchThePerPixelBlend) {
    uint32_t seed = 12345;
    auto rng = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8 ^ seed << 13; };
    auto reference = [](uint32_t* d, uint32_t src, uint32_t tint, int level, bool raise) {
        const int A = (int)(src >> 24);
        const int k = tint || level == 255 ? A / 2 : A * level / 512;
        uint8_t* p = (uint8_t*)d;
        for (int c = 0; c < 3; c++) {
            int ch = (uint8_t)(src >> (8 * c));
            if (tint) ch = ch * (int)((tint >> (8 * c)) & 0xFF) / 256;
            p[c] = (uint8_t)(coltab[k][ch] + coltab[127 - k][p[c]]);
        }
        if (raise) p[3] = (uint8_t)std::min(255, p[3] + A * level / 256);
    };
    struct Variant {
        uint32_t tint;
        int level;
    };
    const Variant variants[] = {{0, 255}, {0, 128}, {0, 37}, {0, 0}, {0x00FF8040u, 200}, {0x00102030u, 0}};
    const int xs[] = {0, 5, -2, W - 3};
    for (int pw = 1; pw <= 9; pw++)
        for (int ph = 1; ph <= 7; ph++) {
            Picture* pic = solid(pw, ph, 0);
            uint32_t* px = (uint32_t*)pic->pixels;
            for (int i = 0; i < pw * ph; i++) {
                const uint32_t a = rng() % 4 == 0 ? 0 : rng() % 4 == 0 ? 255 : rng() & 0xFF;
                px[i] = (rng() & 0x00FFFFFFu) | a << 24;
            }
            for (const Variant& v : variants)
                for (int x : xs)
                    for (int raise = 0; raise < 2; raise++) {
                        for (uint32_t& f : frame) f = rng();
                        std::vector<uint32_t> want = frame;
                        const int y = 3;
                        for (int j = 0; j < ph; j++)
                            for (int i = 0; i < pw; i++) {
                                if (x + i < 0 || x + i >= W) continue;
                                reference(&want[(y + j) * W + x + i], px[j * pw + i], v.tint, v.level, raise);
                            }
                        if (raise)
                            gfx_blit_alpha2(frame.data(), x, y, -1, -1, pic, 0, 0, 1, v.tint, v.level);
                        else
                            gfx_blit_alpha(frame.data(), x, y, -1, -1, pic, 0, 0, 1, v.tint, v.level);
                        ASSERT_EQ(frame, want) << pw << "x" << ph << " at " << x << " tint " << v.tint << " level "
                                               << v.level << " raise " << raise;
                    }
        }
}

// The band forms draw only their destination rows, and bands cut anywhere add up to the whole
// blit's bytes: regions that start above, end below or lie inside a band, the two-column lane path,
// half-transparent pixels, the table's two forms and the grey blit's two levels.
TEST_F(Gfx, BandFormsAddUpToTheWholeBlit) {
    uint32_t seed = 777;
    auto rng = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8 ^ seed << 13; };
    Picture* pic = solid(23, 31, 0);
    for (int i = 0; i < 23 * 31; i++) ((uint32_t*)pic->pixels)[i] = rng() | (i % 5 == 0 ? 0xFF000000u : 0);
    std::vector<uint8_t> grey_bytes(9 * 40);
    for (uint8_t& b : grey_bytes) b = (uint8_t)rng();
    Picture* grey = gray(9, 40, grey_bytes);
    struct Region {
        int x, y, w, h, sx, sy;
    };
    const Region regions[] = {{-5, -7, -1, -1, 0, 0}, {40, 30, -1, -1, 0, 0}, {3, 9, 2, 17, 4, 2},
                              {10, -20, 13, -1, 1, 0}, {0, 0, 64, 48, 0, 0}};
    const int cuts[][5] = {{0, 48}, {0, 1, 48}, {0, 17, 18, 40, 48}, {0, 9, 10, 29, 48}};
    const int ncuts[] = {2, 3, 5, 5};
    for (int table = 0; table < 2; table++) {
        const int form = table ? gfx_coltab_form() : 0;  // 0: every pixel through the table
        for (const Region& r : regions)
            for (int level : {255, 140})
                for (int c = 0; c < 4; c++) {
                    std::vector<uint32_t> base(frame.size());
                    for (uint32_t& f : base) f = rng();
                    frame = base;
                    gfx_blit_alpha_form(frame.data(), r.x, r.y, r.w, r.h, pic, r.sx, r.sy, 1, 0, level, form);
                    const std::vector<uint32_t> want = frame;
                    frame = base;
                    gfx_blit_gray8(frame.data(), r.x, r.y, r.w, r.h, grey, 0, 0, level);
                    const std::vector<uint32_t> want_grey = frame;
                    std::vector<uint32_t> got = base, got_grey = base;
                    for (int b = 0; b + 1 < ncuts[c]; b++) {
                        gfx_blit_alpha_band(got.data(), r.x, r.y, r.w, r.h, pic, r.sx, r.sy, 1, 0, level, form,
                                            cuts[c][b], cuts[c][b + 1]);
                        gfx_blit_gray8_band(got_grey.data(), r.x, r.y, r.w, r.h, grey, 0, 0, level, cuts[c][b],
                                            cuts[c][b + 1]);
                    }
                    ASSERT_EQ(got, want) << "region " << (&r - regions) << " cut " << c << " level " << level;
                    ASSERT_EQ(got_grey, want_grey) << "region " << (&r - regions) << " cut " << c;
                    // one band alone leaves every other row and the spare row as they were
                    got = base;
                    gfx_blit_alpha_band(got.data(), r.x, r.y, r.w, r.h, pic, r.sx, r.sy, 1, 0, level, form, 17, 18);
                    for (int i = 0; i < (int)got.size(); i++) {
                        const int y = i / W;
                        ASSERT_EQ(got[i], y == 17 ? want[i] : base[i]) << "pixel " << i;
                    }
                }
    }
    // the bytes themselves, through the table: k = 128 / 2 = 64, B 255 x 64 / 127 + 0x30 x 63 / 127 =
    // 128 + 23, G 128 + 15, R 128 + 7, the alpha kept
    frame.assign(frame.size(), 0x00102030u);
    gfx_blit_alpha_band(frame.data(), 0, 0, 1, 1, solid(1, 1, 0x80FFFFFFu), 0, 0, 1, 0, 255, 0, 0, 1);
    EXPECT_EQ(at(0, 0), 0x00878F97u);
}

TEST_F(Gfx, PixelsClipAndBlend) {
    gfx_pixel(frame.data(), W, 0, 0xFFFFFF);
    gfx_pixel(frame.data(), -1, 0, 0xFFFFFF);
    gfx_pixel(frame.data(), 0, H, 0xFFFFFF);
    gfx_pixel(frame.data(), 0, -1, 0xFFFFFF);
    EXPECT_EQ(count_nonzero(), 0);
    EXPECT_EQ(frame[W * H], 0u);
    gfx_pixel(frame.data(), W - 1, H - 1, 0x123456);
    EXPECT_EQ(at(W - 1, H - 1), 0x123456u);

    at(2, 2) = 0xAA646464u;
    gfx_pixel_blend(frame.data(), 2, 2, 0x00C8C8C8u, 64);
    // 100 x 191 / 256 + 200 x 64 / 256 = 74 + 50; the alpha stays
    EXPECT_EQ(at(2, 2), 0xAA7C7C7Cu);
    gfx_pixel_blend(frame.data(), W, 2, 0x00C8C8C8u, 64);
}

TEST_F(Gfx, FillAndClear) {
    const uint8_t rgb[3] = {0x12, 0x34, 0x56};
    gfx_fill(frame.data(), rgb);
    EXPECT_EQ(at(0, 0), 0x00123456u);
    EXPECT_EQ(at(W - 1, H - 1), 0x00123456u);
    EXPECT_EQ(frame[W * H], 0u);  // the spare row is not part of the frame
    frame[W * H] = 7;
    frame_clear(nullptr);  // main_screen
    EXPECT_EQ(count_nonzero(), 0);
    EXPECT_EQ(frame[W * H], 7u);
}

TEST_F(Gfx, FillCoversEveryPixelAndNoMore) {
    const uint8_t rgb[3] = {0xF1, 0x02, 0x9C};
    for (uint32_t& p : frame) p = 0x5A5A5A5Au;
    gfx_fill(frame.data(), rgb);
    for (int i = 0; i < W * H; i++) ASSERT_EQ(frame[i], 0x00F1029Cu) << i;
    for (size_t i = (size_t)W * H; i < frame.size(); i++) EXPECT_EQ(frame[i], 0x5A5A5A5Au);  // the spare row
    gfx_fill(nullptr, rgb);
}

TEST_F(Gfx, RingsByTheMidpointScheme) {
    const uint8_t white[3] = {255, 255, 255};
    gfx_ring(frame.data(), 10, 10, 0, white);
    EXPECT_EQ(count_nonzero(), 1);
    EXPECT_EQ(at(10, 10), 0x00FFFFFFu);

    std::fill(frame.begin(), frame.end(), 0u);
    gfx_ring(frame.data(), 10, 10, 3, white);
    const std::vector<std::string> ring3 = {
        "..###..",
        ".#...#.",
        "#.....#",
        "#.....#",
        "#.....#",
        ".#...#.",
        "..###..",
    };
    EXPECT_EQ(art(7, 7, 13, 13, 0x00FFFFFFu), ring3);
    EXPECT_EQ(count_nonzero(), 16);

    // clipped at the frame's corner
    std::fill(frame.begin(), frame.end(), 0u);
    gfx_ring(frame.data(), 0, 0, 3, white);
    EXPECT_EQ(art(0, 0, 3, 3, 0x00FFFFFFu), (std::vector<std::string>{"...#", "...#", "..#.", "##.."}));

    std::fill(frame.begin(), frame.end(), 0x00646464u);
    gfx_ring_blend(frame.data(), 20, 20, 3, white, 128);
    // 100 x 127 / 256 + 255 x 128 / 256 = 49 + 127; (21, 17) is plotted once, (20, 17) twice
    EXPECT_EQ(at(21, 17), 0x00B0B0B0u);
    EXPECT_EQ(at(20, 17), 0x00D6D6D6u);
    EXPECT_EQ(at(20, 20), 0x00646464u);
}

TEST_F(Gfx, DiscSpans) {
    const uint8_t white[3] = {255, 255, 255};
    gfx_disc_alpha(frame.data(), 10, 10, 2, white, 255);
    // rows cy +- i at full width r, the caps cy +- r only where r changed
    const std::vector<std::string> disc2 = {
        "..#..",
        "#####",
        "#####",
        "#####",
        "..#..",
    };
    // line_alpha at 255 on an exact row writes 255 x 65535 >> 16, and darkens the row below it by
    // old x 65535 >> 16, so the shape is what was drawn at all
    EXPECT_EQ(art(8, 8, 12, 12, 0, true), disc2);
    EXPECT_EQ(at(10, 8), 0x00FEFEFEu);
    EXPECT_EQ(at(10, 13), 0u);

    std::fill(frame.begin(), frame.end(), 0u);
    gfx_disc_alpha(frame.data(), 20, 20, 5, white, 255);
    const std::vector<std::string> disc5 = {
        ".....#.....",
        "..#######..",
        ".#########.",
        "###########",
        "###########",
        "###########",
        "###########",
        "###########",
        ".#########.",
        "..#######..",
        ".....#.....",
    };
    EXPECT_EQ(art(15, 15, 25, 25, 0, true), disc5);
}

TEST_F(Gfx, RectangleEdges) {
    const uint8_t rgb[3] = {1, 2, 3};
    gfx_rect(frame.data(), 2, 2, 6, 5, rgb);
    const std::vector<std::string> rect = {
        "#####",
        "#...#",
        "#...#",
        "#####",
    };
    EXPECT_EQ(art(2, 2, 6, 5, 0x00010203u), rect);
    EXPECT_EQ(count_nonzero(), 14);
}

// Font picture: space (2 columns), '!' (1 column), '"' (3 columns), glyphs 3 rows high.
TEST_F(Gfx, TextFromAFontPicture) {
    const uint8_t M = 127, I = 255;
    Picture* font = gray(8, 4, {
                                   0, 0, M, I, M, I, 0, I,  //
                                   0, 0, 0, I, 0, 0, I, 0,  //
                                   0, 0, 0, I, 0, I, 0, I,  //
                                   M, 0, 0, 0, 0, 0, 0, 0,  //
                               });
    const uint8_t rgb[3] = {0, 0, 255};
    gfx_text_bitmap(frame.data(), font, 1, 1, " !z\"\n!~", rgb);
    const std::vector<std::string> text = {
        "...#.#.#",  // row 1
        "...#..#.",
        "...#.#.#",
        "#.......",  // the second line, one glyph height lower at the starting x
        "#.......",
        "#.......",
    };
    EXPECT_EQ(art(1, 1, 8, 6, 0x000000FFu), text);
    EXPECT_EQ(count_nonzero(), 11);
}

TEST_F(Gfx, TextSearchesStayInsideTheFontPicture) {
    // no height marker and no separators: one segment, the space, as high as the picture
    Picture* font = gray(3, 2, {255, 255, 255, 255, 255, 255});
    const uint8_t rgb[3] = {9, 9, 9};
    gfx_text_bitmap(frame.data(), font, 0, 0, " AB\x7f\xff", rgb);
    EXPECT_EQ(count_nonzero(), 6);  // the space segment is all ink here
    gfx_text_bitmap(frame.data(), font, W - 1, H - 1, "  ", rgb);
}

TEST_F(Gfx, DotSprites) {
    Picture saved = dotcol;
    dotcol = {};
    picture_create32(&dotcol, 32, 1);
    for (int c = 0; c < 32; c++) ((uint32_t*)dotcol.pixels)[c] = 0xFF000000u | (uint32_t)c * 0x010203u;
    dot_sprites_build();
    const Picture& small = dot_sprites[3][0];
    ASSERT_EQ(small.width, 8);
    ASSERT_EQ(small.height, 8);
    const uint32_t* s = (const uint32_t*)small.pixels;
    // n 8, W 10, h -6: the centre has t 0 and alpha 128 - 128 x 6 / 10; the colour bytes without alpha
    EXPECT_EQ(s[4 * 8 + 4], 52u << 24 | 3u * 0x010203u);
    EXPECT_EQ(s[0], 3u * 0x010203u);  // outside the circle
    // (5, 4): t = 1 + the checkerboard bit 1 = 2: 128 - 128 x 8 / 10
    EXPECT_EQ(s[4 * 8 + 5] >> 24, 26u);
    const Picture& big = dot_sprites[31][39];
    ASSERT_EQ(big.width, 125);
    const uint32_t* b = (const uint32_t*)big.pixels;
    // n 125, W 39, h 23: flat 128 inside, then falling
    EXPECT_EQ(b[62 * 125 + 62] >> 24, 128u);
    EXPECT_EQ(b[62 * 125 + 72] >> 24, 128u);
    EXPECT_EQ(b[62 * 125 + 92] >> 24, 106u);  // t 30: 128 - 128 x 7 / 39
    EXPECT_EQ(b[62 * 125 + 124] >> 24, 0u);   // t 62 + 0: 128 - 128 x 39 / 39
    picture_free(&dotcol);
    dotcol = saved;
}

TEST_F(Gfx, RotatedSprite) {
    // four quadrant colours; at angle pi the top-left quadrant shows the bottom-right colour
    Picture* p = solid(16, 16, 0);
    uint32_t* px = (uint32_t*)p->pixels;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) px[y * 16 + x] = 0xFF000000u | (y < 8 ? 0x10 : 0x20) | (x < 8 ? 0x100 : 0x200);
    gfx_sprite_rotated(frame.data(), 0, 32, 24, 1.0f, 0.0f, p);
    EXPECT_EQ(at(28, 20), 0xFF000110u);
    EXPECT_EQ(at(36, 20), 0xFF000210u);
    EXPECT_EQ(at(28, 28), 0xFF000120u);
    EXPECT_EQ(at(36, 28), 0xFF000220u);
    EXPECT_EQ(at(20, 24), 0u);  // outside the 16 x 16 square
    std::fill(frame.begin(), frame.end(), 0u);
    gfx_sprite_rotated(frame.data(), 0, 32, 24, 1.0f, 3.141592653f, p);
    EXPECT_EQ(at(28, 20), 0xFF000220u);
    EXPECT_EQ(at(36, 28), 0xFF000110u);
    std::fill(frame.begin(), frame.end(), 0u);
    gfx_sprite_rotated(frame.data(), 0, 32, 24, 2.0f, 0.0f, p);
    EXPECT_EQ(at(18, 10), 0xFF000110u);  // twice the size: corners 16 pixels from the centre
    EXPECT_EQ(at(45, 37), 0xFF000220u);
}

TEST(GfxOrder, OrderByY) {
    int x0 = 1, y0 = 9, x1 = 5, y1 = 3;
    EXPECT_EQ(order_by_y(&x0, &y0, &x1, &y1), 1);
    EXPECT_EQ(x0, 5);
    EXPECT_EQ(y0, 3);
    EXPECT_EQ(x1, 1);
    EXPECT_EQ(y1, 9);
    EXPECT_EQ(order_by_y(&x0, &y0, &x1, &y1), 0);
    EXPECT_EQ(y0, 3);
}

}  // namespace
