// The SSE2 line_alpha and alpha blits against their per-pixel forms, bit for bit, on random lines and
// pictures over odd-sized frames with a guard band on either side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "base/frame.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/picture.h"
#include "gfx/raster.h"
#include "tests/forms/form_check.h"
#include "tests/support/module_harness.h"

namespace {

// Each test draws the same random input twice, once through the library's line or blit call and
// once through a plain reference form, and requires equal bytes. Both draws start from copies of
// one random frame padded with guard words, so a stray write shows up as well as a wrong pixel.
// The generators have fixed seeds, so a failing case comes back on the next run. The render size
// has to be set before a frame is drawn, because the drawing code takes its row length and
// clipping from it.
constexpr int GUARD = 64;
constexpr uint32_t GUARD_WORD = 0xA5C3E10Fu;

// Copying one of these gives a second frame with the same start pixels and its own storage, since
// frame() works out its pointer from the vector on each call. The argument of frame() is ignored.
struct Guarded {
    std::vector<uint32_t> all;
    uint32_t* frame(int) { return all.data() + GUARD; }
    Guarded(int n, std::mt19937& rng) : all((size_t)n + 2 * GUARD, GUARD_WORD) {
        for (int i = 0; i < n; i++) all[GUARD + i] = rng();
    }
    // n must be the pixel count given to the constructor, as it locates the trailing band.
    // Comparing two buffers would miss a stray write that both forms make alike; this check
    // catches it.
    bool guards_intact(int n) const {
        for (int i = 0; i < GUARD; i++)
            if (all[i] != GUARD_WORD || all[GUARD + n + i] != GUARD_WORD) return false;
        return true;
    }
};

// Each level's forms on random lines (crossing the borders or not), and on short lines of 1 .. 40 steps
// wholly inside, which the lane forms take eight steps at a time with a partial last group.
TEST(RasterFast, LineAlphaMatchesPerPixelForm) {
    const int sizes[][2] = {{37, 23}, {64, 48}, {5, 97}, {2, 2}, {333, 211}};
    for (int level = SIMD_SCALAR; level <= plat_cpu()->level; level++) {
        LevelScope scope(level);
        // Seeded inside the level loop, so each level gets the same sequence of lines.
        std::mt19937 rng(7);
        for (const auto& sz : sizes) {
            use_render_size(sz[0], sz[1]);
            const int n = sz[0] * sz[1];
            for (int t = 0; t < 600; t++) {
                Guarded a(n, rng);
                Guarded b = a;
                const int span = sz[0] + sz[1];
                // For a 37x23 frame span is 60, so coordinates run from -30 to 89 and ends fall on
                // both sides of the borders.
                int x0 = (int)(rng() % (2 * span)) - span / 2, y0 = (int)(rng() % (2 * span)) - span / 2;
                int x1 = (int)(rng() % (2 * span)) - span / 2, y1 = (int)(rng() % (2 * span)) - span / 2;
                if (t % 2 == 1) {
                    // inside the frame, up to 40 positions along the longer axis
                    const int len = 1 + (int)(rng() % 40);
                    x0 = (int)(rng() % (unsigned)(sz[0] - 1)), y0 = (int)(rng() % (unsigned)(sz[1] - 1));
                    const bool steep = rng() & 1;
                    // major is -1 or 1 and minor lies within -len .. len, so before the clamp the
                    // chosen axis is never the shorter one.
                    const int major = (int)(rng() & 2) - 1, minor = (int)(rng() % (unsigned)(2 * len + 1)) - len;
                    x1 = x0 + (steep ? minor : major * len), y1 = y0 + (steep ? major * len : minor);
                    // Ends stop at the last column but one and last row but one, because an alpha
                    // line also writes the pixel next to each position.
                    x1 = std::clamp(x1, 0, sz[0] - 2), y1 = std::clamp(y1, 0, sz[1] - 2);
                }
                // These two overrides also apply to the inside lines, and when t is a multiple of
                // 35 they leave a single point.
                if (t % 5 == 0) x1 = x0;  // upright lines
                if (t % 7 == 0) y1 = y0;  // level lines
                const uint8_t rgb[3] = {(uint8_t)rng(), (uint8_t)rng(), (uint8_t)rng()};
                // Runs from -20 to 279, so values beyond both ends of 0 .. 255 are covered.
                const int alpha = (int)(rng() % 300) - 20;
                const int skip = (int)(rng() & 1);
                const int step = t % 3 == 0 ? 1 + (int)(rng() % 11) : 1;
                int got, want;
                if (step == 1)
                    got = line_alpha(a.frame(n), x0, y0, x1, y1, rgb, alpha, skip);
                else
                    got = line_alpha_dotted(a.frame(n), x0, y0, x1, y1, step, rgb, alpha, skip);
                want = line_alpha_steps_ref(b.frame(n), x0, y0, x1, y1, step, rgb, alpha, skip);
                // The return value has to agree too, including for lines that miss the frame.
                ASSERT_EQ(got, want);
                ASSERT_TRUE(a.guards_intact(n));
                ASSERT_EQ(a.all, b.all) << simd_level_name(level) << " line " << x0 << "," << y0 << " - " << x1 << ","
                                        << y1 << " step " << step;
            }
        }
    }
}

// Steep lines kept as runs and drawn row by row, in bands of any size, give the bytes of the lines
// drawn one after another; level lines have no run.
TEST(RasterFast, LineRunsMatchTheLinesDrawnInTurn) {
    // Frame a gets the runs in two bands, b the lines one by one, and c the reference form of the
    // runs in one pass.
    const int sizes[][2] = {{37, 23}, {101, 67}, {5, 97}, {3, 2}};
    std::mt19937 rng(11);
    for (const auto& sz : sizes) {
        use_render_size(sz[0], sz[1]);
        const int n = sz[0] * sz[1];
        for (int t = 0; t < 60; t++) {
            Guarded a(n, rng);
            Guarded b = a, c = a;
            std::vector<LineAlphaRun> runs;
            const int lines = 1 + (int)(rng() % 40);
            for (int l = 0; l < lines; l++) {
                const int span = sz[0] + sz[1];
                int x0 = (int)(rng() % (2 * span)) - span / 2, y0 = (int)(rng() % (2 * span)) - span / 2;
                int x1 = x0 + (int)(rng() % 7) - 3, y1 = (int)(rng() % (2 * span)) - span / 2;
                if (l % 4 == 0) x1 = x0;  // upright lines
                // y0 and y1 differ by at most 2 * span - 1, so x is always the longer axis here.
                // This overrides the upright choice where both apply, as at l = 0.
                if (l % 9 == 0) x1 = x0 + 2 * span;  // mostly level
                const uint8_t rgb[3] = {(uint8_t)rng(), (uint8_t)rng(), (uint8_t)rng()};
                const int alpha = (int)(rng() % 300) - 20, skip = (int)(rng() & 1);
                LineAlphaRun r;
                const int got = line_alpha_run(&r, x0, y0, x1, y1, rgb, alpha, skip);
                // A negative result means the line has no run, which an upright line must never
                // give. It is left out of b as well, so that all three frames hold the same lines.
                if (got < 0) {
                    ASSERT_GT(std::abs(x1 - x0), 0);
                    continue;
                }
                const int drawn = line_alpha_steps_ref(b.frame(n), x0, y0, x1, y1, 1, rgb, alpha, skip);
                // Zero means the line draws nothing, matching the reference's -1; only a nonzero
                // result leaves a run to keep.
                ASSERT_EQ(drawn, got ? 0 : -1);
                if (got) runs.push_back(r);
            }
            // The cut may be 0 or the full height, which makes one band empty. The lower band is
            // drawn first, so the result can't depend on band order.
            const int cut = (int)(rng() % (sz[1] + 1));
            line_alpha_runs(a.frame(n), runs.data(), (int)runs.size(), cut, sz[1]);
            line_alpha_runs(a.frame(n), runs.data(), (int)runs.size(), 0, cut);
            line_alpha_runs_ref(c.frame(n), runs.data(), (int)runs.size(), 0, sz[1]);
            ASSERT_TRUE(a.guards_intact(n));
            ASSERT_EQ(a.all, b.all) << sz[0] << "x" << sz[1] << " case " << t;
            ASSERT_EQ(c.all, b.all) << sz[0] << "x" << sz[1] << " case " << t;
        }
    }
}

// The alpha blits' loop before it had a four-pixel form, written out per pixel.
void blit_alpha_reference(uint32_t* dst, int x, int y, const Picture* pic, uint32_t tint, int level, bool raise) {
    if (level < 0) level = 0;
    if (level > 255) level = 255;
    const int tint_ch[3] = {(int)(tint & 0xFF), (int)((tint >> 8) & 0xFF), (int)((tint >> 16) & 0xFF)};
    const uint32_t* px = (const uint32_t*)pic->pixels;
    for (int j = 0; j < pic->height; j++)
        for (int i = 0; i < pic->width; i++) {
            if (x + i < 0 || x + i >= render_width || y + j < 0 || y + j >= render_height) continue;
            const uint32_t src = px[j * pic->width + i];
            const int A = (int)(src >> 24);
            int k;
            uint8_t ch[3] = {(uint8_t)src, (uint8_t)(src >> 8), (uint8_t)(src >> 16)};
            // k picks the table row for the source and 127 - k the one for the old pixel, so it
            // must stay within 0 .. 127. A tint leaves level out of the colour weight.
            if (tint) {
                k = A / 2;
                for (int c = 0; c < 3; c++) ch[c] = (uint8_t)(ch[c] * tint_ch[c] / 256);
            } else if (level == 255) {
                // Not the same as the general formula at 255: for A = 2 this gives 1, while 2 *
                // 255 / 512 gives 0.
                k = A / 2;
            } else {
                k = A * level / 512;
            }
            uint8_t* p = (uint8_t*)&dst[(y + j) * render_width + x + i];
            for (int c = 0; c < 3; c++) p[c] = (uint8_t)(coltab[k][ch[c]] + coltab[127 - k][p[c]]);
            if (raise) {
                // Level counts here even with a tint. A = 255 at level 255 adds 254, and the sum
                // is capped so that it can't wrap.
                const int a = p[3] + A * level / 256;
                p[3] = (uint8_t)(a > 255 ? 255 : a);
            }
        }
}

TEST(RasterFast, AlphaBlitsMatchPerPixelForm) {
    use_render_size(41, 29);
    // The reference reads coltab directly, so the table must be ready before the first blit.
    coltab_formula_fresh();
    const int n = 41 * 29;
    std::mt19937 rng(11);
    for (int t = 0; t < 600; t++) {
        Picture pic{};
        // Widths from 1 to 23 include ones that are not a multiple of four, leaving pixels over
        // after the groups.
        const int pw = 1 + (int)(rng() % 23), ph = 1 + (int)(rng() % 17);
        picture_create32(&pic, pw, ph);
        uint32_t* px = (uint32_t*)pic.pixels;
        for (int i = 0; i < pw * ph; i++) {
            px[i] = rng();
            if (rng() % 3 == 0) px[i] &= 0x00FFFFFFu;  // clear runs
            if (rng() % 5 == 0) px[i] |= 0xFF000000u;
        }
        // x runs from -15 to 44 and y from -12 to 32, so pictures hang over every edge and some
        // miss the frame entirely.
        const int x = (int)(rng() % 60) - 15, y = (int)(rng() % 45) - 12;
        const uint32_t tint = rng() % 3 == 0 ? (uint32_t)rng() & 0x00FFFFFFu : 0;
        // 300 and -5 exercise the clamp to 0 .. 255.
        const int levels[] = {255, 0, 128, 300, -5, (int)(rng() % 256)};
        const int level = levels[t % 6];
        const bool raise = t & 1;
        Guarded a(n, rng);
        Guarded b = a;
        if (raise)
            gfx_blit_alpha2(a.frame(n), x, y, -1, -1, &pic, 0, 0, 1, tint, level);
        else
            gfx_blit_alpha(a.frame(n), x, y, -1, -1, &pic, 0, 0, 1, tint, level);
        blit_alpha_reference(b.frame(n), x, y, &pic, tint, level, raise);
        picture_free(&pic);
        ASSERT_TRUE(a.guards_intact(n));
        ASSERT_EQ(a.all, b.all) << "blit " << pw << "x" << ph << " at " << x << "," << y << " tint " << tint << " level "
                                << level;
    }
}

}  // namespace
