// The smooth 8/16 mosaics' forms against the scalar reference: both block sizes and both corner
// kinds, on frames whose sides leave part blocks (and frames smaller than one block), inside guard
// words, in one band and in several on the band pool.
#include <algorithm>
#include <numeric>
#include <random>
#include <string>

#include "base/band_pool.h"
#include "forms/form_check.h"
#include "posteffects/fx_blocks.h"
#include "tests/support/posteffect_fixture.h"
#include "tests/support/render_size.h"

namespace {

// the module's LOAD builds the corner weights the kernels read
using FxBlocksForms = PosteffectFixture<0, 0>;

const int smooth_sizes[][2] = {{37, 21}, {61, 35}, {1, 1}, {17, 9}, {7, 30}, {16, 16}, {8, 17}, {129, 40}, {203, 49}};
const int smooth_bands[] = {1, 3, 7};
const struct {
    int n, means;
} smooth_kinds[] = {{8, 0}, {8, 1}, {16, 0}, {16, 1}};

TEST_F(FxBlocksForms, SmoothMosaicsGiveTheReferenceBytes) {
    forms_walk("fx_smooth_form", fx_smooth_forms, [&](FxSmoothFn form, FxSmoothFn reference) {
        std::mt19937 rng(0x8016);
        for (const auto& sz : smooth_sizes) {
            const int w = sz[0], h = sz[1];
            start(w, h);
            const size_t pixels = (size_t)w * h;
            std::vector<uint32_t> src(pixels);
            for (uint32_t& p : src) p = rng();
            for (int bands : smooth_bands) {
                band_pool_start(4);
                band_pool_set_bands(bands);
                for (const auto& k : smooth_kinds) {
                    const std::string what = std::to_string(w) + "x" + std::to_string(h) + " n " + std::to_string(k.n) +
                                             (k.means ? " means" : " corners") + ", " + std::to_string(bands) + " bands";
                    // the destination starts as a stale frame whose alpha the kernels keep
                    Guarded<uint32_t> a(pixels), b(pixels);
                    for (size_t i = 0; i < pixels; i++) a.data()[i] = b.data()[i] = rng();
                    form(a.data(), src.data(), k.n, k.means);
                    reference(b.data(), src.data(), k.n, k.means);
                    EXPECT_TRUE(a.intact()) << what;
                    EXPECT_TRUE(std::equal(b.data(), b.data() + pixels, a.data())) << what;
                }
                band_pool_set_bands(0);
                band_pool_stop();
            }
        }
    });
}

// RASTER's forms on every block size: the identity, the show's kind of permutation (each output
// row from one block row) and random ones (each output row from several), on frames whose sides
// leave part blocks and part runs of eight, into a stale destination inside guard words.
TEST(FxRasterForms, EveryPermutationGivesTheReferenceBytes) {
    forms_walk("fx_raster_form", fx_raster_forms, [](FxRasterFn form, FxRasterFn reference) {
        std::mt19937 rng(0x4A57);
        const int sizes[][2] = {{37, 21}, {61, 35}, {8, 8}, {17, 9}, {203, 49}, {3, 5}, {1283, 19}};
        for (const auto& sz : sizes) {
            RenderSize size(sz[0], sz[1]);
            const size_t pixels = (size_t)sz[0] * sz[1];
            std::vector<uint32_t> src(pixels);
            for (uint32_t& p : src) p = rng();
            for (int n : {2, 4, 8}) {
                std::vector<std::vector<uint8_t>> perms(4, std::vector<uint8_t>(n * n));
                std::iota(perms[0].begin(), perms[0].end(), 0);
                // rows exchanged in pairs, columns too
                for (int k = 0; k < n * n; k++) perms[1][k] = (uint8_t)(((k / n) ^ 1) * n + ((k % n) ^ 1));
                for (int r = 2; r < 4; r++) {
                    std::iota(perms[r].begin(), perms[r].end(), 0);
                    std::shuffle(perms[r].begin(), perms[r].end(), rng);
                }
                const int ye = sz[1] / n * n;
                for (const auto& perm : perms)
                    for (const auto& part : {std::pair<int, int>{0, ye}, {n, ye > n ? ye - n : n}}) {
                        if (part.second <= part.first) continue;
                        Guarded<uint32_t> a(pixels), b(pixels);
                        for (size_t i = 0; i < pixels; i++) a.data()[i] = b.data()[i] = rng();
                        form(a.data(), src.data(), n, perm.data(), part.first, part.second);
                        reference(b.data(), src.data(), n, perm.data(), part.first, part.second);
                        const std::string what = std::to_string(sz[0]) + "x" + std::to_string(sz[1]) + " n " +
                                                 std::to_string(n) + " rows " + std::to_string(part.first) + ".." +
                                                 std::to_string(part.second);
                        EXPECT_TRUE(a.intact()) << what;
                        EXPECT_TRUE(std::equal(b.data(), b.data() + pixels, a.data())) << what;
                    }
            }
        }
    });
}

}  // namespace
