#include "gfx/scale.h"
#include "tests/forms/form_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "base/band_pool.h"
#include "core/engine.h"
#include "gfx/picture.h"
#include "tests/support/render_size.h"

namespace {

uint32_t grey(int v, int alpha = 0) { return (uint32_t)alpha << 24 | (uint32_t)v * 0x010101u; }

class Scale : public ::testing::Test {
protected:
    void SetUp() override { gfx_build_bilinear_weights(); }
};

TEST_F(Scale, BilinearWeights) {
    struct Case {
        int fy, fx;
        uint8_t w[4];
    };
    const Case cases[] = {
        {0, 0, {255, 0, 0, 0}},
        {0, 8, {127, 127, 0, 0}},     // 255 x 0.5 = 127.5, floored
        {8, 8, {63, 63, 63, 63}},     // 255 x 0.25
        {4, 0, {191, 0, 63, 0}},
        {15, 15, {0, 14, 14, 224}},   // 255 / 256, 255 x 15 / 256, 255 x 225 / 256
        {3, 10, {77, 129, 17, 29}},   // 255 x 6 x 13 / 256, 255 x 10 x 13 / 256, 255 x 6 x 3 / 256, 255 x 30 / 256
    };
    for (const Case& c : cases)
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(gfx_bilinear_weights[c.fy][c.fx][i], c.w[i]) << c.fy << " " << c.fx << " " << i;
        }
}

TEST_F(Scale, BilinearTwoByTwoToFourByFour) {
    // step 0x4000: columns and rows use the fractions 0, 4, 8, 12 sixteenths of the first pair;
    // the floored weights add up to 255 or less, so white comes out at 254, 253 or 251
    const uint32_t white[4] = {0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF};
    std::vector<uint32_t> dst(16, 0x5A000000u);
    gfx_scale_bilinear(dst.data(), 4, 4, white, 2, 2, 0, 0);
    const int want[16] = {254, 253, 253, 253,  //
                          253, 251, 251, 251,  //
                          253, 251, 251, 251,  //
                          253, 251, 251, 251};
    for (int i = 0; i < 16; i++) EXPECT_EQ(dst[i], grey(want[i], 0x5A)) << i;  // alpha kept

    // one channel each: at (2, 2) the fractions are 8 / 16 both ways, weights 63 each
    const uint32_t src[4] = {0x000000, 0x0000C8, 0x000064, 0x000032};
    gfx_scale_bilinear(dst.data(), 4, 4, src, 2, 2, 0, 0);
    EXPECT_EQ(dst[2 * 4 + 2] & 0xFF, (uint32_t)((0 + 200 + 100 + 50) * 63 >> 8));
    EXPECT_EQ(dst[0] & 0xFF, 0u);
    EXPECT_EQ(dst[1] & 0xFF, (uint32_t)(200 * 63 >> 8));  // fx 4: 191 x 0 + 63 x 200

    std::vector<uint32_t> out(16, 0);
    resample_bilinear(out.data(), 4, 4, white, 2, 2, 0);
    EXPECT_EQ(out[0], 0xFFFEFEFEu);  // alpha always 255
    EXPECT_EQ(out[5], 0xFFFBFBFBu);
}

TEST_F(Scale, BilinearStridesAndEdges) {
    // a 2 x 2 source inside rows of 5 pixels, written into rows of 6
    std::vector<uint32_t> src = {grey(100), grey(100), 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF,
                                 grey(100), grey(100), 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF};
    std::vector<uint32_t> dst(6 * 3, 0x77777777u);
    gfx_scale_bilinear(dst.data(), 4, 3, src.data(), 2, 2, 5, 6);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 6; x++) {
            const uint32_t v = dst[y * 6 + x];
            if (x >= 4)
                EXPECT_EQ(v, 0x77777777u);
            else
                EXPECT_LE(100 - (int)(v & 0xFF), 2);  // never from the padding
        }

    // a source one pixel wide or high: the missing neighbour has weight 0 and is not read
    const uint32_t one[1] = {grey(200)};
    std::vector<uint32_t> wide(8 * 3, 0);
    resample_bilinear(wide.data(), 8, 3, one, 1, 1, 0);
    for (uint32_t v : wide) {
        EXPECT_EQ(v, 0xFF000000u | grey(200 * 255 >> 8));
    }

    std::vector<uint32_t> untouched(4, 0x12345678u);
    resample_bilinear(untouched.data(), 2, 2, one, 0, 1, 0);
    resample_bilinear(untouched.data(), 2, 2, one, 1, 0, 0);
    gfx_scale_bilinear(untouched.data(), 2, 0, one, 1, 1, 0, 0);
    gfx_scale_bilinear(untouched.data(), 0, 2, one, 1, 1, 0, 0);
    for (uint32_t v : untouched) {
        EXPECT_EQ(v, 0x12345678u);
    }
}

TEST_F(Scale, FastPathMatchesTheScalarReference) {
    std::mt19937 rng(7);
    struct Size {
        int dw, dh, sw, sh, src_stride, dst_stride;
    };
    const Size sizes[] = {{640, 360, 1280, 720, 0, 0}, {37, 23, 5, 4, 9, 40}, {3, 7, 2, 2, 0, 0},
                          {128, 96, 17, 300, 0, 0},  {1, 1, 9, 9, 0, 0},   {9, 5, 1, 3, 0, 0},
                          // a source no wider than the output, the eight-pixel form's case, with odd tails
                          {301, 7, 301, 5, 0, 0},    {203, 9, 101, 9, 0, 0}, {257, 5, 250, 6, 263, 260},
                          {1280, 6, 1280, 7, 0, 0},  {17, 3, 9, 2, 0, 0},
                          // the output stretch of the show, into a wider display row
                          {1440, 900, 1280, 720, 0, 1472}};
    for (int level = SIMD_SCALAR; level <= plat_cpu()->level; level++)
    for (const Size& z : sizes) {
        LevelScope scope(level);
        SCOPED_TRACE(std::to_string(z.dw) + "x" + std::to_string(z.dh) + " from " + std::to_string(z.sw) + "x" +
                     std::to_string(z.sh) + " " + simd_level_name(level));
        const int ss = z.src_stride ? z.src_stride : z.sw, ds = z.dst_stride ? z.dst_stride : z.dw;
        std::vector<uint32_t> src((size_t)ss * z.sh);
        for (uint32_t& p : src) p = rng();
        std::vector<uint32_t> fast((size_t)ds * z.dh), slow;
        for (uint32_t& p : fast) p = rng();
        slow = fast;
        gfx_scale_bilinear(fast.data(), z.dw, z.dh, src.data(), z.sw, z.sh, z.src_stride, z.dst_stride);
        scale_scalar::gfx_scale_bilinear(slow.data(), z.dw, z.dh, src.data(), z.sw, z.sh, z.src_stride,
                                         z.dst_stride);
        ASSERT_EQ(fast, slow);
        if (z.dst_stride) continue;
        resample_bilinear(fast.data(), z.dw, z.dh, src.data(), z.sw, z.sh, z.src_stride);
        scale_scalar::resample_bilinear(slow.data(), z.dw, z.dh, src.data(), z.sw, z.sh, z.src_stride);
        ASSERT_EQ(fast, slow);
    }
}

// run() with the pool stopped, then at four threads in 1, 2, 3, 7 and 16 bands: the same result
// every time.
template <class Run>
void expect_bands_match_one_thread(const std::string& what, Run run) {
    band_pool_stop();
    const auto serial = run();
    band_pool_start(4);
    for (int bands : {1, 2, 3, 7, 16}) {
        band_pool_set_bands(bands);
        EXPECT_EQ(run(), serial) << what << " bands " << bands;
    }
    band_pool_set_bands(0);
    band_pool_stop();
}

// The scalers in bands of an odd-sized picture: every band count gives the bytes of one thread.
TEST_F(Scale, BandsGiveTheBytesOfOneThread) {
    const int sw = 211, sh = 97, dw = 333, dh = 151;
    std::vector<uint32_t> src((size_t)sw * sh);
    std::vector<uint8_t> grey((size_t)sw * sh);
    uint32_t seed = 4242;
    for (size_t i = 0; i < src.size(); i++) {
        seed = seed * 1664525u + 1013904223u;
        src[i] = seed;
        grey[i] = (uint8_t)(seed >> 24);
    }
    const struct {
        const char* name;
        void (*run)(uint32_t* dst, const std::vector<uint32_t>& src, const std::vector<uint8_t>& grey);
    } scalers[] = {
        {"bilinear", [](uint32_t* d, const std::vector<uint32_t>& s, const std::vector<uint8_t>&) {
             gfx_scale_bilinear(d, 333, 151, s.data(), 211, 97, 211, 0);
         }},
        {"resample", [](uint32_t* d, const std::vector<uint32_t>& s, const std::vector<uint8_t>&) {
             resample_bilinear(d, 333, 151, s.data(), 211, 97, 0);
         }},
        {"box", [](uint32_t* d, const std::vector<uint32_t>& s, const std::vector<uint8_t>&) {
             gfx_downscale_box(d, 101, 43, s.data(), 211, 97);
         }},
        {"gray8", [](uint32_t* d, const std::vector<uint32_t>&, const std::vector<uint8_t>& g) {
             gfx_downscale_gray8(d, 101, 43, g.data(), 211, 97);
         }},
    };
    for (const auto& sc : scalers)
        expect_bands_match_one_thread(sc.name, [&] {
            std::vector<uint32_t> out((size_t)dw * dh, 0x5A000000u);
            sc.run(out.data(), src, grey);
            return out;
        });
}

// The box reduction's lane forms against the scalar reference: column steps of under one, one to two
// and over two source pixels (lane permutes and gathers), rows with odd tails, a single column.
TEST_F(Scale, BoxLanesMatchTheScalarReference) {
    std::mt19937 rng(11);
    struct Size {
        int dw, dh, sw, sh;
    };
    const Size sizes[] = {{2305, 6, 2560, 9}, {1281, 5, 2560, 7}, {100, 4, 1000, 9}, {37, 3, 40, 3},
                          {17, 2, 16, 2},     {1, 1, 9, 9},       {15, 7, 15, 7},    {333, 3, 665, 4},
                          {64, 2, 127, 2},    {48, 3, 33, 5}};
    for (int level = SIMD_SCALAR; level <= plat_cpu()->level; level++)
        for (const Size& z : sizes) {
            LevelScope scope(level);
            SCOPED_TRACE(std::to_string(z.dw) + "x" + std::to_string(z.dh) + " from " + std::to_string(z.sw) + "x" +
                         std::to_string(z.sh) + " " + simd_level_name(level));
            std::vector<uint32_t> src((size_t)z.sw * z.sh);
            for (uint32_t& p : src) p = rng();
            std::vector<uint32_t> fast((size_t)z.dw * z.dh), slow;
            for (uint32_t& p : fast) p = rng();
            slow = fast;
            gfx_downscale_box(fast.data(), z.dw, z.dh, src.data(), z.sw, z.sh);
            scale_scalar::gfx_downscale_box(slow.data(), z.dw, z.dh, src.data(), z.sw, z.sh);
            ASSERT_EQ(fast, slow);
        }
}

// A rectangle of the box downscale: the whole downscale's pixels inside it, the rest untouched, for
// rectangles starting at odd columns (the lane steps then start off their usual columns), cut by
// the edges, and empty.
TEST_F(Scale, BoxRectanglesAreThoseOfTheWholeDownscale) {
    std::mt19937 rng(5);
    struct Size {
        int dw, dh, sw, sh;
    } sizes[] = {{1301, 9, 2560, 14}, {100, 6, 1000, 9}, {37, 5, 40, 7}, {64, 4, 127, 5}};
    struct Rect {
        int x0, y0, x1, y1;
    } rects[] = {{0, 0, 1 << 20, 1 << 20}, {3, 1, 35, 4}, {17, 2, 18, 3}, {-5, -5, 21, 2}, {9, 1, 1 << 20, 1 << 20}, {5, 2, 5, 4}};
    for (int level = SIMD_SCALAR; level <= plat_cpu()->level; level++)
        for (const Size& z : sizes)
            for (const Rect& r : rects) {
                LevelScope scope(level);
                SCOPED_TRACE(std::to_string(z.dw) + "x" + std::to_string(z.dh) + " rect " + std::to_string(r.x0) +
                             "," + std::to_string(r.y0) + " " + simd_level_name(level));
                std::vector<uint32_t> src((size_t)z.sw * z.sh);
                for (uint32_t& p : src) p = rng();
                std::vector<uint32_t> before((size_t)z.dw * z.dh);
                for (uint32_t& p : before) p = rng();
                std::vector<uint32_t> whole = before, part = before;
                scale_scalar::gfx_downscale_box(whole.data(), z.dw, z.dh, src.data(), z.sw, z.sh);
                gfx_downscale_box_rect(part.data(), z.dw, z.dh, src.data(), z.sw, z.sh, r.x0, r.y0, r.x1, r.y1);
                for (int y = 0; y < z.dh; y++)
                    for (int x = 0; x < z.dw; x++) {
                        const size_t i = (size_t)y * z.dw + x;
                        const bool inside = x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
                        ASSERT_EQ(part[i], inside ? whole[i] : before[i]) << x << "," << y;
                    }
            }
}

TEST_F(Scale, BoxReductions) {
    // 4 x 4 to 2 x 2: half steps 3 x 65536 / 4; column 0 samples columns 0 and 0, column 1
    // columns 1 and 2 (1.5 and 2.25); rows likewise
    std::vector<uint32_t> src(16);
    std::vector<uint8_t> src8(16);
    for (int i = 0; i < 16; i++) {
        src[i] = 0xEE000000u | (uint32_t)(i * 10) << 16 | (uint32_t)(i * 3) << 8 | (uint32_t)(i * 15);
        src8[i] = (uint8_t)(i * 15);
    }
    std::vector<uint32_t> dst(4, 0xAB000000u);
    gfx_downscale_box(dst.data(), 2, 2, src.data(), 4, 4);
    auto avg = [&](int a, int b, int c, int d, int mul) { return (uint32_t)((a + b + c + d) * mul / 4); };
    EXPECT_EQ(dst[0], 0xAB000000u | 0 << 16);
    // (1,1) (2,1) (1,2) (2,2) = pixels 5, 6, 9, 10
    const uint32_t b = (5 * 15 + 6 * 15 + 9 * 15 + 10 * 15) >> 2;
    const uint32_t g = (5 * 3 + 6 * 3 + 9 * 3 + 10 * 3) >> 2;
    const uint32_t r = (5 * 10 + 6 * 10 + 9 * 10 + 10 * 10) >> 2;
    EXPECT_EQ(dst[3], 0xAB000000u | r << 16 | g << 8 | b);
    EXPECT_EQ(dst[1] & 0xFF, avg(1 * 15, 2 * 15, 1 * 15, 2 * 15, 1));  // row 0 twice, columns 1 and 2

    std::vector<uint32_t> grey_out(4, 0xCD000000u);
    gfx_downscale_gray8(grey_out.data(), 2, 2, src8.data(), 4, 4);
    EXPECT_EQ(grey_out[0], 0xCD000000u);
    EXPECT_EQ(grey_out[3], 0xCD000000u | b * 0x010101u);

    gfx_downscale_box(dst.data(), 2, 0, src.data(), 4, 4);  // nothing, no division by zero
}

TEST_F(Scale, Upscale2x) {
    std::vector<uint32_t> src(320 * 240), dst(640 * 480, 0x11000000u);
    // memory row m holds picture row 239 - m; pixel values say where they came from
    for (int m = 0; m < 240; m++)
        for (int c = 0; c < 320; c++) src[m * 320 + c] = 0x80000000u | (uint32_t)(m & 0xFF) << 8 | (uint32_t)(c & 0xFE);
    gfx_upscale2x(dst.data(), src.data());
    auto s = [&](int m, int c) { return src[m * 320 + c]; };
    auto half = [](uint32_t a, uint32_t b) {
        uint32_t out = 0;
        for (int sh = 0; sh < 24; sh += 8) out |= (((a >> sh) & 0xFF) / 2 + ((b >> sh) & 0xFF) / 2) << sh;
        return out;
    };
    EXPECT_EQ(dst[0], s(239, 0));                         // row 0 from memory row 239
    EXPECT_EQ(dst[2 * 640 + 10], s(238, 5));              // row 2 from memory row 238
    EXPECT_EQ(dst[1], 0x11000000u | half(s(239, 0), s(239, 1)));
    EXPECT_EQ(dst[638], s(239, 319));
    EXPECT_EQ(dst[639], s(239, 319));
    EXPECT_EQ(dst[478 * 640 + 4], s(0, 2));
    const uint32_t above = dst[4 * 640 + 7], below = dst[6 * 640 + 7];
    EXPECT_EQ(dst[5 * 640 + 7], 0x11000000u | half(above, below));  // odd rows between, alpha untouched
    for (int x = 0; x < 640; x++) {
        ASSERT_EQ(dst[479 * 640 + x], dst[478 * 640 + x]);
    }
}

TEST(Thumbnails, IndexTables) {
    std::vector<int32_t> t(THUMB_PIXELS);
    thumb_index_build(t.data(), 640, 480, 0);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[35], 639);
    EXPECT_EQ(t[36], 640 * (479 / 26));
    EXPECT_EQ(t[971], 479 * 640 + 639);
    thumb_index_build(t.data(), 640, 480, 1);
    EXPECT_EQ(t[0], 479 * 640);
    EXPECT_EQ(t[971], 639);
    thumb_index_default(t.data());
    EXPECT_EQ(t[1], 2);      // 79 / 35
    EXPECT_EQ(t[36], 160);   // (59 / 26) x 80
    EXPECT_EQ(t[971], 4799);
}

TEST(Thumbnails, MakeAndCopy) {
    RenderSize size(160, 120);
    thumb_tables_init();
    std::vector<uint32_t> frame(160 * 121);
    for (int i = 0; i < 160 * 120; i++) frame[i] = (uint32_t)i;
    Picture thumb = {};
    thumb_make(frame.data(), 160, 120, &thumb, 0);
    ASSERT_EQ(thumb.kind, PICTURE_KIND_BGRA32);
    ASSERT_EQ(thumb.width, 36);
    ASSERT_EQ(thumb.height, 27);
    const uint32_t* p = (const uint32_t*)thumb.pixels;
    EXPECT_EQ(p[0], 0u);
    EXPECT_EQ(p[35], 159u);
    EXPECT_EQ(p[971], 119u * 160 + 159);
    thumb_make(frame.data(), 160, 120, &thumb, 1);  // rows bottom first
    p = (const uint32_t*)thumb.pixels;
    EXPECT_EQ(p[0], 119u * 160);

    // another size rebuilds the scratch table
    thumb_make(frame.data(), 80, 60, &thumb, 0);
    p = (const uint32_t*)thumb.pixels;
    EXPECT_EQ(p[971], 59u * 80 + 79);

    Picture sample = {};
    picture_create32(&sample, 80, 60);
    gfx_sample_80x60((uint32_t*)sample.pixels, frame.data());
    const uint32_t* sp = (const uint32_t*)sample.pixels;
    EXPECT_EQ(sp[0], 0u);
    EXPECT_EQ(sp[1], 2u);                      // column 1 x (160 / 80)
    EXPECT_EQ(sp[80], 2u * 160);               // row 1 x (120 / 60)
    EXPECT_EQ(sp[4799], 118u * 160 + 158);
    thumb_copy(&thumb, &sample);
    p = (const uint32_t*)thumb.pixels;
    EXPECT_EQ(p[971], sp[4799]);
    EXPECT_EQ(p[36], sp[160]);

    std::vector<uint8_t> map(160 * 120), small(32 * 24);
    for (int i = 0; i < 160 * 120; i++) map[i] = (uint8_t)(i / 160 + i % 160);
    fadermap_thumbnail(map.data(), small.data());
    EXPECT_EQ(small[0], 0);
    EXPECT_EQ(small[1], 5);                    // column 1 x (160 / 32)
    EXPECT_EQ(small[32 * 23 + 31], (uint8_t)(23 * 5 + 31 * 5));
    picture_free(&thumb);
    picture_free(&sample);
}

TEST(Curves, BinomialAndBernstein) {
    gfx_init_factorials();
    EXPECT_EQ(gfx_factorials[0], 1.0);
    EXPECT_EQ(gfx_factorials[10], 3628800.0);
    EXPECT_EQ(binomial(5, 2), 10.0);
    EXPECT_EQ(binomial(32, 1), 32.0);
    EXPECT_EQ(binomial(7, 0), 1.0);
    EXPECT_EQ(binomial(40, 20), 0.0);  // 40! is outside the table and counts as 0
    EXPECT_EQ(bernstein(3, 0, 0.0), 1.0);  // 0^0 = 1
    EXPECT_EQ(bernstein(3, 3, 0.0), 0.0);
    EXPECT_DOUBLE_EQ(bernstein(2, 1, 0.5), 0.5);
}

TEST(Curves, Bezier) {
    gfx_init_factorials();
    const CurvePoint control[4] = {{10, 20}, {300, -40}, {-50, 500}, {1279, 719}};
    CurvePoint out[24];
    bezier_curve(4, control, 1, out);
    EXPECT_EQ(out[0].x, 10.0);
    EXPECT_EQ(out[0].y, 20.0);
    bezier_curve(4, control, 24, out);
    EXPECT_EQ(out[0].x, 10.0);
    EXPECT_EQ(out[23].x, 1279.0);  // t snapped to 1 at the end
    EXPECT_EQ(out[23].y, 719.0);

    const CurvePoint arch[3] = {{0, 0}, {1, 2}, {2, 0}};
    CurvePoint mid[3];
    bezier_curve(3, arch, 3, mid);
    EXPECT_DOUBLE_EQ(mid[1].x, 1.0);
    EXPECT_DOUBLE_EQ(mid[1].y, 1.0);

    CurvePoint none = {-1, -1};
    bezier_curve(3, arch, 0, &none);
    EXPECT_EQ(none.x, -1.0);
}

TEST(Histogram, SamplesEveryFourthPixelOnA640x480Frame) {
    RenderSize size(640, 480);
    std::vector<uint32_t> frame(640 * 481, 0);
    auto put = [&](int x, int y, uint32_t v) { frame[y * 640 + x] = v; };
    put(2, 2, 10);                 // first sample
    put(6, 2, 11);                 // next sample of the row
    put(3, 2, 12);                 // between samples
    put(6, 6, 13);                 // the second sample row starts 4 pixels further right
    put(2, 6, 14);                 // not sampled
    put(474, 479, 15);             // the last sample, past row 478's end
    put(10, 2, 0x00FF8000u);       // R 255, G 128, B 0
    std::vector<int32_t> counts(HISTOGRAM_BINS, -1);
    histogram_rgb(counts.data(), frame.data());
    int total = 0;
    for (int i = 0; i < 256; i++) total += counts[i];
    EXPECT_EQ(total, 120 * 160);
    EXPECT_EQ(counts[10], 1);
    EXPECT_EQ(counts[11], 1);
    EXPECT_EQ(counts[12], 0);
    EXPECT_EQ(counts[13], 1);
    EXPECT_EQ(counts[14], 0);
    EXPECT_EQ(counts[15], 1);
    EXPECT_EQ(counts[256 + 128], 1);
    EXPECT_EQ(counts[512 + 255], 1);
    EXPECT_EQ(counts[0], 120 * 160 - 4);
    EXPECT_EQ(counts[512], 120 * 160 - 1);
}

// Sample rows in bands count the same as one walk: odd sizes, where a row's samples stop short of
// the width or walk past the frame's end.
TEST(Histogram, BandsCountAsOneWalk) {
    std::mt19937 rng(5);
    const int sizes[][2] = {{640, 480}, {1283, 721}, {161, 121}, {479, 359}, {1920, 1080}};
    for (const auto& z : sizes) {
        RenderSize size(z[0], z[1]);
        std::vector<uint32_t> frame((size_t)z[0] * (z[1] + 1));
        for (uint32_t& p : frame) p = rng() & 0x00F0F0F0u;  // few distinct values, so bins collide
        expect_bands_match_one_thread(std::to_string(z[0]) + "x" + std::to_string(z[1]), [&] {
            std::vector<int32_t> counts(HISTOGRAM_BINS, -1);
            histogram_rgb(counts.data(), frame.data());
            return counts;
        });
    }
}

TEST(Histogram, SmallFramesHaveNoGrid) {
    RenderSize size(100, 100);
    std::vector<uint32_t> frame(100 * 101, 0x00FFFFFF);
    std::vector<int32_t> counts(HISTOGRAM_BINS, 5);
    histogram_rgb(counts.data(), frame.data());
    for (int32_t c : counts) {
        ASSERT_EQ(c, 0);
    }
}

TEST(Histogram, Normalize) {
    std::vector<int32_t> counts(HISTOGRAM_BINS, 0);
    // blue: empty but for the end bins; the peak is their mean
    counts[0] = 10;
    counts[255] = 30;
    // green: a peak of 40 inside, an end bin above it
    counts[256 + 5] = 40;
    counts[256 + 6] = 20;
    counts[256 + 0] = 100;
    histogram_normalize(counts.data(), 100);
    EXPECT_EQ(counts[0], 50);      // 100 x 10 / 20
    EXPECT_EQ(counts[255], 100);   // cut to 20, then 100 x 20 / 20
    EXPECT_EQ(counts[254], 50);    // (0 + 20) / 2 with bin 255 already cut
    EXPECT_EQ(counts[1], 0);
    EXPECT_EQ(counts[256 + 4], 50);   // 100 x ((0 + 40) / 2) / 40
    EXPECT_EQ(counts[256 + 5], 75);   // 100 x ((40 + 20) / 2) / 40
    EXPECT_EQ(counts[256 + 6], 25);   // 100 x ((20 + 0) / 2) / 40
    EXPECT_EQ(counts[256 + 0], 100);  // cut to 40
    // red: all empty, peak 1
    EXPECT_EQ(counts[512 + 7], 0);
}

}  // namespace
