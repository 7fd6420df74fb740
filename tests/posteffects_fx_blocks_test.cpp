#include "posteffects/fx_blocks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/band_pool.h"
#include "base/frame.h"
#include "posteffects/posteffects.h"
#include "tests/support/module_harness.h"
#include "tests/support/posteffect_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

// The module initialised at a small render size (its weights, stores and fonts), a frame and
// the slot's work frame of that size.
class FxBlocks : public PosteffectFixture<1, 0xAB000000u> {
protected:
    uint32_t& at(int x, int y) { return frame[(size_t)y * render_width + x]; }
    void fill(uint32_t (*texel)(int x, int y)) {
        for (int y = 0; y < render_height; y++)
            for (int x = 0; x < render_width; x++) at(x, y) = texel(x, y);
    }
    std::vector<uint32_t> picture() const { return std::vector<uint32_t>(frame, frame + frame_pixels()); }
};

uint32_t label(int x, int y) { return (uint32_t)(x + 10 * y); }

TEST_F(FxBlocks, MosaicTakesEachBlocksTopLeftPixel) {
    start(5, 3);
    const struct {
        int size;
        std::vector<uint32_t> expected;
    } cases[] = {
        {2, {0, 0, 2, 2, 4, 0, 0, 2, 2, 4, 20, 20, 22, 22, 24}},
        {3, {0, 0, 0, 3, 3, 0, 0, 0, 3, 3, 0, 0, 0, 3, 3}},
        {1, {0, 1, 2, 3, 4, 10, 11, 12, 13, 14, 20, 21, 22, 23, 24}},
        {0, {0, 1, 2, 3, 4, 10, 11, 12, 13, 14, 20, 21, 22, 23, 24}},
        {900, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // held to 255
    };
    for (const auto& c : cases) {
        fill(label);
        s.mosaic = 1;
        s.mosaic_size = c.size;
        apply(fx_mosaic_apply);
        EXPECT_EQ(picture(), c.expected) << c.size;
        EXPECT_EQ(s.mosaic_size, c.size);
    }
}

TEST_F(FxBlocks, MosaicRunsInTheChain) {
    start(5, 3);
    fill(label);
    s.mosaic_size = 2;
    ModuleCall call = call_for(&s);
    posteffects_entry(MODULE_MSG_FRAME, &call);
    EXPECT_EQ(picture(), (std::vector<uint32_t>{0, 0, 2, 2, 4, 0, 0, 2, 2, 4, 20, 20, 22, 22, 24}));
}

TEST_F(FxBlocks, Mosaic816FillsOnlyWholeBlocks) {
    start(17, 17);
    const struct {
        int type;
        int x, y;
        uint32_t expected;
    } cases[] = {
        {0, 7, 7, label(0, 0)},   {0, 8, 7, label(8, 0)},  {0, 15, 15, label(8, 8)},
        {0, 16, 3, label(16, 3)}, {0, 3, 16, label(3, 16)},
        {3, 15, 15, label(0, 0)}, {3, 16, 15, label(16, 15)}, {3, 15, 16, label(15, 16)},
    };
    for (const auto& c : cases) {
        fill(label);
        s.mosaic_8_16 = 1;
        s.mosaic_8_16_type = (uint8_t)c.type;
        uint32_t* before = frame;
        apply(fx_mosaic_8_16_apply);
        EXPECT_EQ(frame, before) << "in place";
        EXPECT_EQ(at(c.x, c.y), c.expected) << c.type << " " << c.x << "," << c.y;
    }
}

TEST_F(FxBlocks, Mosaic816TypeZeroMakes160By90Blocks) {
    start(1280, 720);
    fill([](int x, int y) { return (uint32_t)(x + 2000 * y); });
    s.mosaic_8_16_type = 0;
    apply(fx_mosaic_8_16_apply);
    int blocks = 0;
    for (int y = 0; y < 720; y++)
        for (int x = 0; x < 1280; x++) {
            ASSERT_EQ(at(x, y), (uint32_t)(x / 8 * 8 + 2000 * (y / 8 * 8)));
            if (x % 8 == 0 && y % 8 == 0) blocks++;
        }
    EXPECT_EQ(blocks, 160 * 90);
}

// Corners of 8 x 8 blocks on a 16 x 9 frame: B carries the corners, G is 255 everywhere (so it
// shows the weight sums), R is 0. Row 8 lies below the last whole block and is copied.
TEST_F(FxBlocks, Mosaic816SmoothBetweenBlockCorners) {
    start(16, 9);
    fill([](int x, int y) { return y == 8 ? 0x7700FF32u : 0x0000FF32u; });
    at(0, 0) = 0x0000FFC8;  // B 200
    at(8, 0) = 0x0000FF64;  // B 100
    at(0, 8) = 0x7700FF28;  // B 40
    at(8, 8) = 0x7700FF00;  // B 0
    uint32_t* old_frame = frame;
    s.mosaic_8_16_type = 1;
    apply(fx_mosaic_8_16_apply);
    EXPECT_EQ(frame, work_buf.data());
    EXPECT_EQ(work_frames[SLOT], old_frame);
    const struct {
        int x, y;
        uint32_t expected;
    } cases[] = {
        {0, 0, 0xAB00FEC7},  // 200 x 255 >> 8; alpha stays the work frame's
        {1, 0, 0xAB00FDBA},  // (200 x 223 + 100 x 31) >> 8
        {1, 1, 0xAB00FBA7},  // (200 x 195 + 100 x 27 + 40 x 27) >> 8
        {7, 7, 0xAB00FB11},  // (200 x 3 + 100 x 27 + 40 x 27) >> 8
        {8, 0, 0xAB00FE63},
        {9, 0, 0xAB00FD5D},  // the last block leans towards column 15 (B 50)
        {0, 8, 0x7700FF28},  // copied
        {5, 8, 0x7700FF32},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(at(c.x, c.y), c.expected) << c.x << "," << c.y;
    }
}

TEST_F(FxBlocks, Mosaic816SmoothBetweenQuadrantMeans) {
    start(8, 8);
    fill([](int x, int y) -> uint32_t {
        if (y < 4) return x < 4 ? 16 : 32;
        if (x < 4) return 48;
        return x == 7 && y == 7 ? 255 : 0;  // mean 255 / 16 = 15
    });
    s.mosaic_8_16_type = 2;
    apply(fx_mosaic_8_16_apply);
    EXPECT_EQ(at(0, 0), 0xAB00000Fu);  // 16 x 255 >> 8
    EXPECT_EQ(at(7, 7), 0xAB000014u);  // (16 x 3 + 32 x 27 + 48 x 27 + 15 x 195) >> 8
}

TEST_F(FxBlocks, Mosaic816SixteenPixelKinds) {
    start(16, 16);
    fill([](int, int) { return 100u; });
    s.mosaic_8_16_type = 5;
    apply(fx_mosaic_8_16_apply);
    EXPECT_EQ(at(0, 0), 0xAB000063u);  // 100 x 255 >> 8
    EXPECT_EQ(at(1, 1), 0xAB000062u);  // 100 x (224 + 14 + 14 + 0) >> 8
    frame = frame_buf.data();
    work_frames[SLOT] = work_buf.data();
    fill([](int x, int y) { return x == 0 && y == 0 ? 200u : 0u; });
    s.mosaic_8_16_type = 4;
    apply(fx_mosaic_8_16_apply);
    EXPECT_EQ(at(1, 1), 0xAB0000AFu);  // 200 x 224 >> 8
    EXPECT_EQ(at(15, 15), 0xAB000000u);
    // other kinds leave the frame alone
    fill(label);
    s.mosaic_8_16_type = 6;
    uint32_t* before = frame;
    apply(fx_mosaic_8_16_apply);
    EXPECT_EQ(frame, before);
    EXPECT_EQ(at(3, 2), label(3, 2));
}

// The kernels in force against the scalar ones on random frames of odd sizes, with guard pixels around
// the destination.
TEST_F(FxBlocks, SmoothKernelsMatchTheScalarForm) {
    using Kernel = void (*)(uint32_t*, const uint32_t*);
    const struct {
        Kernel fast, scalar;
        const char* name;
    } kernels[] = {
        {fx_mosaic_8_16_smooth1, fx_blocks_scalar::fx_mosaic_8_16_smooth1, "smooth1"},
        {fx_mosaic_8_16_smooth2, fx_blocks_scalar::fx_mosaic_8_16_smooth2, "smooth2"},
        {fx_mosaic_8_16_smooth4, fx_blocks_scalar::fx_mosaic_8_16_smooth4, "smooth4"},
        {fx_mosaic_8_16_smooth5, fx_blocks_scalar::fx_mosaic_8_16_smooth5, "smooth5"},
    };
    const int sizes[][2] = {{37, 29}, {53, 41}, {16, 16}, {7, 5}};
    std::mt19937 rng(7);
    constexpr int GUARD = 8;
    for (const auto& size : sizes) {
        start(size[0], size[1]);
        const size_t n = frame_pixels();
        std::vector<uint32_t> src(n);
        for (uint32_t& p : src) p = rng();
        for (const auto& k : kernels) {
            std::vector<uint32_t> a(n + 2 * GUARD), b;
            for (uint32_t& p : a) p = rng();
            b = a;
            k.fast(a.data() + GUARD, src.data());
            k.scalar(b.data() + GUARD, src.data());
            EXPECT_EQ(a, b) << k.name << " " << size[0] << "x" << size[1];
        }
    }
}

// The mosaics run in bands of rows (the square fills) or of block rows (the smooth kernels): on
// sizes with part blocks at the right and bottom, every kernel gives one band's bytes in 2, 3, 7
// and 29 bands on the pool, bands of one or a few rows starting inside blocks, and writes nothing
// outside the frame.
TEST_F(FxBlocks, MosaicBandsGiveOneBandsBytes) {
    using Smooth = void (*)(uint32_t*, const uint32_t*);
    struct Kernel {
        const char* name;
        int size;       // fx_mosaic_blocks' size, or 0
        void (*fill)(uint32_t*);
        Smooth smooth;
    };
    const Kernel kernels[] = {
        {"blocks 2", 2, nullptr, nullptr},
        {"blocks 3", 3, nullptr, nullptr},
        {"blocks 5", 5, nullptr, nullptr},
        {"blocks 16", 16, nullptr, nullptr},
        {"blocks 40", 40, nullptr, nullptr},
        {"fill8", 0, fx_mosaic_8_16_fill8, nullptr},
        {"fill16", 0, fx_mosaic_8_16_fill16, nullptr},
        {"smooth1", 0, nullptr, fx_mosaic_8_16_smooth1},
        {"smooth2", 0, nullptr, fx_mosaic_8_16_smooth2},
        {"smooth4", 0, nullptr, fx_mosaic_8_16_smooth4},
        {"smooth5", 0, nullptr, fx_mosaic_8_16_smooth5},
        {"scalar smooth1", 0, nullptr, fx_blocks_scalar::fx_mosaic_8_16_smooth1},
        {"scalar smooth2", 0, nullptr, fx_blocks_scalar::fx_mosaic_8_16_smooth2},
        {"scalar smooth4", 0, nullptr, fx_blocks_scalar::fx_mosaic_8_16_smooth4},
        {"scalar smooth5", 0, nullptr, fx_blocks_scalar::fx_mosaic_8_16_smooth5},
    };
    const int sizes[][2] = {{37, 29}, {83, 53}, {19, 45}};
    constexpr int GUARD = 16;
    std::mt19937 rng(11);
    for (const auto& size : sizes) {
        start(size[0], size[1]);
        const size_t n = frame_pixels();
        std::vector<uint32_t> src(n), original(n + 2 * GUARD);
        for (uint32_t& p : src) p = rng();
        for (uint32_t& p : original) p = rng();
        for (const Kernel& k : kernels) {
            std::vector<uint32_t> one;
            for (int bands : {1, 2, 3, 7, 29}) {
                if (bands > 1) band_pool_start(4), band_pool_set_bands(bands);
                std::vector<uint32_t> out = original;
                uint32_t* f = out.data() + GUARD;
                if (k.size) fx_mosaic_blocks(f, k.size);
                if (k.fill) k.fill(f);
                if (k.smooth) k.smooth(f, src.data());
                band_pool_set_bands(0);
                band_pool_stop();
                const std::string what = std::string(k.name) + " " + std::to_string(size[0]) + "x" +
                                         std::to_string(size[1]) + ", " + std::to_string(bands) + " bands";
                EXPECT_TRUE(std::equal(out.begin(), out.begin() + GUARD, original.begin())) << what;
                EXPECT_TRUE(std::equal(out.end() - GUARD, out.end(), original.end() - GUARD)) << what;
                if (bands == 1)
                    one = out;
                else
                    EXPECT_EQ(out, one) << what;
            }
            EXPECT_NE(one, original) << k.name;
        }
    }
}

// A 4 x 4 mosaic of 3 x 3 blocks over 7 x 10 rows cut into bands of one row, of two rows starting
// inside blocks and of three: every pixel the top-left pixel of its block.
TEST_F(FxBlocks, MosaicBandsStartingInsideBlocksTakeTheBlocksTopRow) {
    start(7, 10);
    for (int bands : {10, 5, 3}) {
        band_pool_start(4);
        band_pool_set_bands(bands);
        fill(label);
        s.mosaic = 1;
        s.mosaic_size = 3;
        apply(fx_mosaic_apply);
        band_pool_set_bands(0);
        band_pool_stop();
        EXPECT_EQ(picture(), (std::vector<uint32_t>{
                                 0,  0,  0,  3,  3,  3,  6,  0,  0,  0,  3,  3,  3,  6,  0,  0,  0,  3,
                                 3,  3,  6,  30, 30, 30, 33, 33, 33, 36, 30, 30, 30, 33, 33, 33, 36, 30,
                                 30, 30, 33, 33, 33, 36, 60, 60, 60, 63, 63, 63, 66, 60, 60, 60, 63, 63,
                                 63, 66, 60, 60, 60, 63, 63, 63, 66, 90, 90, 90, 93, 93, 93, 96}))
            << bands << " bands";
    }
}

std::vector<uint8_t> glyph_rows(std::initializer_list<std::vector<uint8_t>> glyphs) {
    std::vector<uint8_t> out;
    for (const auto& g : glyphs) out.insert(out.end(), g.begin(), g.end());
    return out;
}

// Fonts made here: an 8 x 8 font of three glyphs (blank; left half; full), a 16 x 16 font whose
// second glyph sets the first and last pixel of every row, and an 8 x 16 font setting pixel 7.
class FxFont : public FxBlocks {
protected:
    void write_fonts() {
        dir.write("dat/vellantrope/posteffects/font/a.fnt",
                  glyph_rows({std::vector<uint8_t>(8, 0x00), std::vector<uint8_t>(8, 0xF0),
                              std::vector<uint8_t>(8, 0xFF)}));
        std::vector<uint8_t> edge;
        for (int r = 0; r < 16; r++) edge.insert(edge.end(), {0x80, 0x01});
        dir.write("dat/vellantrope/posteffects/font/b.fnt", glyph_rows({std::vector<uint8_t>(32, 0), edge}));
        dir.write("dat/vellantrope/posteffects/font/c.fnt",
                  glyph_rows({std::vector<uint8_t>(16, 0), std::vector<uint8_t>(16, 0x01)}));
        dir.write("dat/vellantrope/posteffects/font/list.txt", "a.fnt 8x8\nb.fnt 16x16\nc.fnt 8x16\n");
    }
};

TEST_F(FxFont, CellsTakeGlyphsOfTheirBrightness) {
    write_fonts();
    start(16, 16);
    ASSERT_EQ(posteffect_font_count, 3);
    // 8 x 8: brightness 0..254 picks the left-half glyph, 255 the full one
    EXPECT_EQ(posteffect_fonts[0].luma_map[0], 1);
    EXPECT_EQ(posteffect_fonts[0].luma_map[254], 1);
    EXPECT_EQ(posteffect_fonts[0].luma_map[255], 2);
    const struct {
        int mix;
        uint32_t cell0_left, cell0_right, cell1_left, cell1_right, cell2;
    } cases[] = {
        // luma: the mean colour with alpha 0 where the glyph is set, else black
        {0, 0x005A3C1E, 0, 0x00FEFFFF, 0, 0x00000000},
        // rgb: a glyph per channel, alpha kept
        {1, 0x115A3C1E, 0x11000000, 0x22FEFFFF, 0x2200FFFF, 0x33000000},
    };
    for (const auto& c : cases) {
        // cell 0 (x 0..7, rows 0..7) B 30 G 60 R 90; cell 1 (x 8..15) B 255 G 255 R 254; below: black
        fill([](int x, int y) -> uint32_t {
            if (y >= 8) return 0x33000000;
            return x < 8 ? 0x115A3C1E : 0x22FEFFFF;
        });
        s.font = 1;
        s.font_face = 0;
        s.font_mix = (uint8_t)c.mix;
        apply(fx_font_apply);
        for (int y = 0; y < 8; y++) {
            EXPECT_EQ(at(3, y), c.cell0_left) << c.mix;
            EXPECT_EQ(at(4, y), c.cell0_right) << c.mix;
            EXPECT_EQ(at(8, y), c.cell1_left) << c.mix;
            EXPECT_EQ(at(12, y), c.cell1_right) << c.mix;
            EXPECT_EQ(at(5, 8 + y), c.cell2) << c.mix;  // a black cell stays black
        }
    }
}

// Cells run in bands of cell rows: on a size with part cells at the right and bottom, every face
// and mix gives one band's bytes in 2, 3 and 7 bands on the pool, the part cells left alone.
TEST_F(FxFont, BandsOfCellRowsGiveOneBandsBytes) {
    write_fonts();
    start(77, 53);
    ASSERT_EQ(posteffect_font_count, 3);
    std::mt19937 rng(5);
    std::vector<uint32_t> original(frame_pixels());
    for (uint32_t& p : original) p = rng();
    for (int face = 0; face < 3; face++)
        for (int mix = 0; mix < 2; mix++) {
            std::vector<uint32_t> one;
            for (int bands : {1, 2, 3, 7}) {
                if (bands > 1) band_pool_start(4), band_pool_set_bands(bands);
                std::copy(original.begin(), original.end(), frame);
                s.font = 1;
                s.font_face = (uint8_t)face;
                s.font_mix = (uint8_t)mix;
                apply(fx_font_apply);
                band_pool_set_bands(0);
                band_pool_stop();
                if (bands == 1) {
                    one = picture();
                    EXPECT_NE(one, original) << face << " " << mix;
                    EXPECT_EQ(at(76, 52), original.back()) << face << " " << mix;
                } else {
                    EXPECT_EQ(picture(), one) << "face " << face << " mix " << mix << ", " << bands << " bands";
                }
            }
        }
}

TEST_F(FxFont, WideAndTallCells) {
    write_fonts();
    start(16, 16);
    fill([](int, int) { return 0x00646464u; });
    s.font_face = 1;  // 16 x 16: row bytes left first
    apply(fx_font_apply);
    for (int y = 0; y < 16; y++) {
        EXPECT_EQ(at(0, y), 0x00646464u);
        EXPECT_EQ(at(1, y), 0u);
        EXPECT_EQ(at(14, y), 0u);
        EXPECT_EQ(at(15, y), 0x00646464u);
    }
    fill([](int, int) { return 0x00646464u; });
    s.font_face = 2;  // 8 x 16
    apply(fx_font_apply);
    for (int y = 0; y < 16; y++) {
        EXPECT_EQ(at(0, y), 0u);
        EXPECT_EQ(at(7, y), 0x00646464u);
        EXPECT_EQ(at(15, y), 0x00646464u);
    }
    // a face past the fonts that loaded does nothing
    fill(label);
    s.font_face = 3;
    apply(fx_font_apply);
    EXPECT_EQ(at(3, 3), label(3, 3));
}

TEST_F(FxBlocks, FontWithoutFontsDoesNothing) {
    start(16, 16);
    ASSERT_EQ(posteffect_font_count, 0);
    fill(label);
    s.font = 1;
    apply(fx_font_apply);
    EXPECT_EQ(at(9, 9), label(9, 9));
}

struct P {
    int i, j;
};

TEST_F(FxBlocks, RasterPermutesEveryBlock) {
    // out(i, j) as the table gives it, row by row
    const struct {
        int type;
        std::vector<P> out;
    } cases[] = {
        {0, {{1, 1}, {1, 0}, {0, 1}, {0, 0}}},
        {1, {{0, 1}, {1, 1}, {0, 0}, {1, 0}}},
        {2, {{1, 0}, {0, 0}, {1, 1}, {0, 1}}},
        {3, {{1, 1}, {0, 1}, {3, 1}, {2, 1}, {1, 0}, {0, 0}, {3, 0}, {2, 0},
             {1, 3}, {0, 3}, {3, 3}, {2, 3}, {1, 2}, {0, 2}, {3, 2}, {2, 2}}},
        {4, {{2, 2}, {3, 2}, {0, 2}, {1, 2}, {2, 3}, {3, 3}, {0, 3}, {1, 3},
             {2, 0}, {3, 0}, {0, 0}, {1, 0}, {2, 1}, {3, 1}, {0, 1}, {1, 1}}},
        {5, {{2, 0}, {2, 3}, {0, 0}, {3, 2}, {0, 3}, {2, 2}, {1, 2}, {0, 2},
             {3, 1}, {2, 1}, {1, 1}, {3, 0}, {0, 1}, {3, 3}, {1, 0}, {1, 3}}},
    };
    start(9, 5);
    for (const auto& c : cases) {
        const int n = c.type < 3 ? 2 : 4;
        fill(label);
        s.raster = 1;
        s.raster_type = (uint8_t)c.type;
        apply(fx_raster_apply);
        ASSERT_EQ(frame, work_buf.data());
        for (int by = 0; by + n <= 5; by += n)
            for (int bx = 0; bx + n <= 9; bx += n)
                for (int k = 0; k < n * n; k++) {
                    const int x = bx + k % n, y = by + k / n;
                    EXPECT_EQ(at(x, y), label(bx + c.out[k].i, by + c.out[k].j)) << c.type << " " << x << "," << y;
                }
        // the pixels outside whole blocks come along unchanged
        EXPECT_EQ(at(8, 0), label(8, 0)) << c.type;
        EXPECT_EQ(at(3, 4), label(3, 4)) << c.type;
        frame = frame_buf.data();
        work_frames[SLOT] = work_buf.data();
    }
}

TEST_F(FxBlocks, RasterFixedTypesUndoThemselves) {
    start(12, 8);
    for (int type = 0; type <= 4; type++) {
        fill(label);
        const std::vector<uint32_t> before = picture();
        s.raster_type = (uint8_t)type;
        apply(fx_raster_apply);
        EXPECT_NE(picture(), before) << type;
        apply(fx_raster_apply);
        EXPECT_EQ(picture(), before) << type;
    }
}

TEST_F(FxBlocks, RasterRandomTypesShareOnePermutation) {
    start(16, 16);
    srand(5);
    for (int type : {6, 7}) {
        const int n = type == 6 ? 4 : 8;
        // a pixel's position in its block, plus 1000 per block column and 100000 per block row
        static int block;
        block = n;
        fill([](int x, int y) {
            return (uint32_t)(x % block + block * (y % block) + 1000 * (x / block) + 100000 * (y / block));
        });
        s.raster_type = (uint8_t)type;
        apply(fx_raster_apply);
        std::vector<int> seen(n * n, 0);
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++) {
                const uint32_t v = at(x, y);
                ASSERT_LT(v, (uint32_t)(n * n)) << type;
                seen[v]++;
                for (int by = 0; by < 16 / n; by++)
                    for (int bx = 0; bx < 16 / n; bx++)
                        EXPECT_EQ(at(bx * n + x, by * n + y), v + 1000 * bx + 100000 * by) << type;
            }
        for (int k = 0; k < n * n; k++) {
            EXPECT_EQ(seen[k], 1) << type << " " << k;
        }
        frame = frame_buf.data();
        work_frames[SLOT] = work_buf.data();
    }
}

uint32_t copper_label(int x, int y) { return (uint32_t)(x * 10 | y << 8); }

TEST_F(FxBlocks, CopperBands) {
    start(8, 6);
    auto p = copper_label;
    const struct {
        int type, level, shade;
        std::vector<uint32_t> row0;  // row 0 after the band
        int y;                       // another row to check
        std::vector<uint32_t> row;
    } cases[] = {
        // left at 255: e = 7, every row the colour of its last column
        {0, 255, 0, {70, 70, 70, 70, 70, 70, 70, 70}, 5, {p(7, 5), p(7, 5), p(7, 5), p(7, 5), p(7, 5), p(7, 5), p(7, 5), p(7, 5)}},
        // left at 128: e = 3
        {0, 128, 0, {30, 30, 30, 30, 40, 50, 60, 70}, 2, {p(3, 2), p(3, 2), p(3, 2), p(3, 2), p(4, 2), p(5, 2), p(6, 2), p(7, 2)}},
        // shaded: rising from black, 8.8 factors 0, 85, 170 of 30
        {0, 128, 1, {0, 9, 19, 30, 40, 50, 60, 70}, 0, {0, 9, 19, 30, 40, 50, 60, 70}},
        // right at 128, shaded: factors 255, 170, 85 of column 4 (40)
        {1, 128, 1, {0, 10, 20, 30, 40, 39, 26, 13}, 0, {0, 10, 20, 30, 40, 39, 26, 13}},
        {1, 128, 0, {0, 10, 20, 30, 40, 40, 40, 40}, 1, {p(0, 1), p(1, 1), p(2, 1), p(3, 1), p(4, 1), p(4, 1), p(4, 1), p(4, 1)}},
        // top at 255: e = 5, every row a copy of row 5
        {2, 255, 0, {p(0, 5), p(1, 5), p(2, 5), p(3, 5), p(4, 5), p(5, 5), p(6, 5), p(7, 5)}, 4, {p(0, 5), p(1, 5), p(2, 5), p(3, 5), p(4, 5), p(5, 5), p(6, 5), p(7, 5)}},
        // bottom at 128: e = 2, rows 4 and 5 copies of row 3
        {3, 128, 0, {0, 10, 20, 30, 40, 50, 60, 70}, 5, {p(0, 3), p(1, 3), p(2, 3), p(3, 3), p(4, 3), p(5, 3), p(6, 3), p(7, 3)}},
        // left_right at 255: f = 3 on both sides
        {5, 255, 0, {30, 30, 30, 30, 40, 40, 40, 40}, 3, {p(3, 3), p(3, 3), p(3, 3), p(3, 3), p(4, 3), p(4, 3), p(4, 3), p(4, 3)}},
        // top_bottom at 255: e = 2
        {6, 255, 0, {p(0, 2), p(1, 2), p(2, 2), p(3, 2), p(4, 2), p(5, 2), p(6, 2), p(7, 2)}, 5, {p(0, 3), p(1, 3), p(2, 3), p(3, 3), p(4, 3), p(5, 3), p(6, 3), p(7, 3)}},
        // bands of width 0 and the "all" kind draw nothing
        {6, 1, 0, {0, 10, 20, 30, 40, 50, 60, 70}, 4, {p(0, 4), p(1, 4), p(2, 4), p(3, 4), p(4, 4), p(5, 4), p(6, 4), p(7, 4)}},
        {0, 30, 0, {0, 10, 20, 30, 40, 50, 60, 70}, 1, {p(0, 1), p(1, 1), p(2, 1), p(3, 1), p(4, 1), p(5, 1), p(6, 1), p(7, 1)}},
        {4, 255, 1, {0, 10, 20, 30, 40, 50, 60, 70}, 1, {p(0, 1), p(1, 1), p(2, 1), p(3, 1), p(4, 1), p(5, 1), p(6, 1), p(7, 1)}},
        {0, 0, 0, {0, 10, 20, 30, 40, 50, 60, 70}, 1, {p(0, 1), p(1, 1), p(2, 1), p(3, 1), p(4, 1), p(5, 1), p(6, 1), p(7, 1)}},
    };
    for (const auto& c : cases) {
        fill(copper_label);
        s.copper = 1;
        s.copper_type = (uint8_t)c.type;
        s.copper_level = c.level;
        s.copper_shade = (uint8_t)c.shade;
        apply(fx_copper_apply);
        std::vector<uint32_t> row0(frame, frame + 8), row(frame + 8 * c.y, frame + 8 * c.y + 8);
        EXPECT_EQ(row0, c.row0) << c.type << " " << c.level << " " << c.shade;
        EXPECT_EQ(row, c.row) << c.type << " " << c.level << " " << c.shade;
    }
}

TEST_F(FxBlocks, CopperTopBottomAtLevelOneOnHeight480DoesNothing) {
    start(8, 480);
    fill(copper_label);
    const std::vector<uint32_t> before = picture();
    s.copper_type = 6;
    s.copper_level = 1;
    apply(fx_copper_apply);
    EXPECT_EQ(picture(), before);
}

}  // namespace
