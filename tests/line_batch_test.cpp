// line_alpha_segments against the per-pixel line form, line by line: segments inside the frame,
// across every edge and far outside it, flat, steep and upright, at steps 1 to 3 and alphas at and
// beyond their ends, each with its own colour; overlapping lines keep their order.
#include "gfx/line_batch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "base/frame.h"
#include "gfx/raster.h"
#include "tests/forms/form_check.h"
#include "tests/support/module_harness.h"

namespace {

constexpr int W = 61, H = 37;

class LineBatch : public ::testing::Test {
protected:
    void SetUp() override { use_render_size(W, H); }
    void TearDown() override {
        restore_render_size();
    }
};

TEST_F(LineBatch, EveryLevelDrawsThePerPixelLines) {
    std::mt19937 rng(17);
    auto coord = [&](int size) {
        const int pick = (int)(rng() % 8);
        // mostly inside, the rest on the last columns and rows and beyond them
        return pick < 5 ? (int)(rng() % (size - 1)) : pick == 5 ? size - 2 + (int)(rng() % 3) : (int)(rng() % (3 * size)) - size;
    };
    const int alphas[] = {-3, 0, 1, 64, 128, 254, 255, 400};
    std::vector<LineAlphaSegment> segments;
    for (int i = 0; i < 600; i++) {
        LineAlphaSegment g = {coord(W), coord(H), 0, 0, alphas[rng() % 8], {(uint8_t)rng(), (uint8_t)rng(), (uint8_t)rng()}};
        const int shape = (int)(rng() % 4);
        // short ones as height fields make them, long ones, upright and level ones
        g.x1 = shape == 0 ? g.x0 : shape == 1 ? g.x0 + (int)(rng() % 9) - 4 : coord(W);
        g.y1 = shape == 3 ? g.y0 : shape == 1 ? g.y0 + (int)(rng() % 9) - 4 : coord(H);
        segments.push_back(g);
    }
    for (int level = SIMD_SCALAR; level <= plat_cpu()->level; level++) {
        LevelScope scope(level);
        for (int step : {0, 1, 2, 3, 5, 9}) {
                std::vector<uint32_t> expected((size_t)W * (H + 1));
                for (uint32_t& px : expected) px = rng();
                std::vector<uint32_t> got = expected;
                for (const LineAlphaSegment& g : segments)
                    line_alpha_steps_ref(expected.data(), g.x0, g.y0, g.x1, g.y1, step, g.rgb, g.alpha, 0);
                line_alpha_segments(got.data(), segments.data(), (int)segments.size(), step);
                ASSERT_EQ(got, expected) << simd_level_name(level) << " step " << step;
            }
    }
}

// Drawn band by band (the bands taken last to first), the lines give the frame they give drawn
// whole: pairs across two bands, lines past the frame's edges, steps 1 to 3, bands down to one row
// (a band walks only its own steps of a line).
TEST_F(LineBatch, BandsOfRowsDrawTheWholeLines) {
    if (plat_cpu()->level < SIMD_AVX2) GTEST_SKIP() << "no lane form on this processor";
    std::mt19937 rng(31);
    auto coord = [&](int size) {
        const int pick = (int)(rng() % 8);
        return pick < 5 ? (int)(rng() % (size - 1)) : pick == 5 ? size - 2 + (int)(rng() % 3) : (int)(rng() % (3 * size)) - size;
    };
    std::vector<LineAlphaSegment> segments;
    for (int i = 0; i < 800; i++) {
        LineAlphaSegment g = {coord(W), coord(H), coord(W), coord(H), (int)(rng() % 300) - 20,
                              {(uint8_t)rng(), (uint8_t)rng(), (uint8_t)rng()}};
        if (i % 3 == 0) g.x1 = g.x0 + (int)(rng() % 9) - 4, g.y1 = g.y0 + (int)(rng() % 9) - 4;
        if (i % 7 == 0) g.y1 = g.y0;
        segments.push_back(g);
    }
    // each level with a lane form
    for (int level = SIMD_AVX2; level <= plat_cpu()->level; level++)
        for (int step : {1, 2, 3}) {
            LevelScope scope(level);
            ASSERT_TRUE(line_alpha_segments_rows_usable(step));
            std::vector<uint32_t> whole((size_t)W * H);
            for (uint32_t& px : whole) px = rng();
            const std::vector<uint32_t> start = whole;
            line_alpha_segments(whole.data(), segments.data(), (int)segments.size(), step);
            for (int bands : {1, 2, 3, 7, 16, H}) {
                std::vector<uint32_t> banded = start;
                for (int b = bands - 1; b >= 0; b--)
                    line_alpha_segments_rows(banded.data(), segments.data(), (int)segments.size(), step,
                                             H * b / bands, H * (b + 1) / bands);
                ASSERT_EQ(banded, whole) << simd_level_name(level) << " step " << step << " bands " << bands;
            }
        }
}

TEST_F(LineBatch, KnownPixels) {
    // on white: a level line at alpha 255 (f 0, k 0: weights 0 and 0xFFFF) gives its row
    // colour x 0xFFFF >> 16 and the row below white x 0xFFFF >> 16; an upright one at alpha 0
    // (k 255: weights 0xFEFF and 0xFFFF) still takes one off white
    const LineAlphaSegment segments[] = {{2, 5, 6, 5, 255, {10, 20, 30}}, {20, 3, 20, 9, 0, {255, 255, 255}}};
    struct Pixel {
        int x, y;
        uint32_t value;
    };
    const Pixel pixels[] = {{1, 5, 0x80FFFFFFu},  {2, 5, 0x8009131Du},  {6, 5, 0x8009131Du}, {2, 6, 0x80FEFEFEu},
                            {7, 5, 0x80FFFFFFu},  {4, 4, 0x80FFFFFFu},  {20, 3, 0x80FEFEFEu}, {21, 9, 0x80FEFEFEu},
                            {20, 10, 0x80FFFFFFu}, {22, 6, 0x80FFFFFFu}};
    for (int level = SIMD_SCALAR; level <= plat_cpu()->level; level++) {
            LevelScope scope(level);
            std::vector<uint32_t> frame((size_t)W * (H + 1), 0x80FFFFFFu);
            line_alpha_segments(frame.data(), segments, 2, 1);
            for (const Pixel& p : pixels)
                EXPECT_EQ(frame[(size_t)p.y * W + p.x], p.value) << p.x << "," << p.y << " " << simd_level_name(level);
        }
}

TEST_F(LineBatch, ABatchDrawsItsLinesInOrderAcrossItsFills) {
    // more lines than the list holds, crossing each other in a small frame: order shows
    for (int level = SIMD_SCALAR; level <= plat_cpu()->level; level++)
        for (int step : {1, 2}) {
            LevelScope scope(level);
            std::mt19937 rng(23);
            std::vector<uint32_t> expected((size_t)W * (H + 1), 0x10203040u), got = expected;
            LineAlphaBatch batch(got.data(), step);
            for (int i = 0; i < 2500; i++) {
                const int x0 = (int)(rng() % W), y0 = (int)(rng() % H), x1 = (int)(rng() % W), y1 = (int)(rng() % H);
                const uint8_t rgb[3] = {(uint8_t)rng(), (uint8_t)rng(), (uint8_t)rng()};
                const int alpha = (int)(rng() % 256);
                line_alpha_steps_ref(expected.data(), x0, y0, x1, y1, step, rgb, alpha, 0);
                batch.add(x0, y0, x1, y1, rgb, alpha);
            }
            batch.flush();
            EXPECT_EQ(got, expected) << simd_level_name(level) << " step " << step;
        }
}

}  // namespace
