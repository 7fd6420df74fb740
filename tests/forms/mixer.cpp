// The mixer's kernel families and the blend table's column blit: every form against the scalar
// reference, byte for byte, on odd sizes with guard words around what they write.
#include <random>
#include <string>
#include <vector>

#include "base/frame.h"
#include "forms/form_check.h"
#include "gfx/gfxlib.h"
#include "gfx/pixel_ops.h"
#include "mixer/blur.h"
#include "mixer/fader_kernels.h"
#include "mixer/faders.h"
#include "mixer/mixer_state.h"
#include "support/module_harness.h"

namespace {

std::vector<uint32_t> noise(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> v(n);
    for (uint32_t& p : v) p = rng();
    return v;
}

// Two guarded copies of the same pixels: one for the form, one for the reference.
struct Pair {
    Guarded<uint32_t> got, want;
    Pair(const std::vector<uint32_t>& v) : got(v.size()), want(v.size()) {
        std::copy(v.begin(), v.end(), got.data());
        std::copy(v.begin(), v.end(), want.data());
    }
    void expect_same(const char* what) const {
        EXPECT_TRUE(got.intact()) << what << ": wrote outside its pixels";
        EXPECT_EQ(std::vector<uint32_t>(got.data(), got.data() + got.size()),
                  std::vector<uint32_t>(want.data(), want.data() + want.size()))
            << what;
    }
};

// The render size for the kernels that read it, restored afterwards.
struct RenderSize {
    int w = render_width, h = render_height;
    RenderSize(int width, int height) { render_width = width, render_height = height; }
    ~RenderSize() { render_width = w, render_height = h; }
};

class MixerForms : public ::testing::Test {
protected:
    void SetUp() override { coltab_formula_fresh(); }
};

TEST_F(MixerForms, CopyWhereSum) {
    const int bounds[][2] = {{-1, 0}, {-1, 3}, {-1, 384}, {381, 768}, {765 - 3 * 128, 768}, {-1, 766}, {0, 765}};
    forms_walk("copy_where_sum", copy_where_sum_forms,
               [&](CopyWhereSumFn form, CopyWhereSumFn ref) {
                   for (int w : form_odd_widths)
                       for (const auto& b : bounds) {
                           std::vector<uint32_t> src = noise(w, w);
                           src[0] = 0x00FFFFFFu;  // sum 765
                           if (w > 1) src[1] = 0xFF000000u;  // sum 0
                           Pair p(noise(w, 7 * w));
                           form(p.got.data(), src.data(), b[0], b[1], 0, w);
                           ref(p.want.data(), src.data(), b[0], b[1], 0, w);
                           p.expect_same("copy_where_sum");
                       }
               });
}

TEST_F(MixerForms, OutlineSum) {
    const int sizes[][2] = {{3, 3}, {9, 5}, {10, 3}, {17, 4}, {61, 7}, {130, 4}};
    forms_walk("outline_sum", outline_sum_forms,
               [&](OutlineSumFn form, OutlineSumFn ref) {
                   for (const auto& sz : sizes) {
                       RenderSize size(sz[0], sz[1]);
                       const size_t n = (size_t)sz[0] * sz[1];
                       std::vector<uint32_t> src = noise(n, sz[0]);
                       // a third dark, a third bright: both tests pass and fail nearby
                       for (size_t i = 0; i < n; i++) src[i] = i % 3 == 0 ? src[i] & 0xFF030303u : i % 3 == 1 ? src[i] | 0x00F8F8F8u : src[i];
                       for (int lo : {-1, 380, 700}) {
                           Pair p(noise(n, 3));
                           // one band of inner rows and then the rest, as the band pool cuts them
                           const int cut = sz[1] / 2 > 1 ? sz[1] / 2 : 1;
                           form(p.got.data(), src.data(), lo, lo == -1 ? 300 : 768, 0x00C08040u, 1, cut);
                           form(p.got.data(), src.data(), lo, lo == -1 ? 300 : 768, 0x00C08040u, cut, sz[1] - 1);
                           ref(p.want.data(), src.data(), lo, lo == -1 ? 300 : 768, 0x00C08040u, 1, sz[1] - 1);
                           p.expect_same("outline_sum");
                       }
                   }
               });
}

// Pixels of B with every channel sum 0..765, repeated to n.
std::vector<uint32_t> every_sum(size_t n) {
    std::vector<uint32_t> v(n);
    for (size_t i = 0; i < n; i++) {
        const int sum = (int)(i % 766), r = sum > 510 ? sum - 510 : 0, g = sum - r > 255 ? 255 : sum - r;
        v[i] = (uint32_t)(i * 37 & 255) << 24 | (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)(sum - r - g);
    }
    return v;
}

TEST_F(MixerForms, LumashadeByFormulaAndByTable) {
    const std::vector<uint32_t> src = every_sum(766 * 3 + 5);
    const int n = (int)src.size();
    int formulas = 0;
    for (int softness : {0, 40, 127}) {
        luma_ramp_build(4, softness);
        for (int level : {0, 1, 64, 128, 200, 255}) {
            const int32_t* shade = luma_ramp_sets[4].shade + 6 * level;
            SCOPED_TRACE("softness " + std::to_string(softness) + " level " + std::to_string(level));
            forms_walk("lumashade_table",
                       lumashade_table_forms,
                       [&](LumashadeTableFn form, LumashadeTableFn ref) {
                           for (int w : {1, 3, 7, 17, n}) {
                               Pair p(noise(w, w));
                               form(shade, p.got.data(), src.data(), 0, w);
                               ref(shade, p.want.data(), src.data(), 0, w);
                               p.expect_same("lumashade_table");
                           }
                       });
            ShadeFormula f;
            if (!shade_formula_find(shade, level, &f)) continue;
            formulas++;
            forms_walk("lumashade_formula",
                       lumashade_formula_forms,
                       [&](LumashadeFormulaFn form, LumashadeFormulaFn ref) {
                           for (int w : {1, 3, 7, 17, 33, n}) {
                               Pair p(noise(w, w + 1));
                               form(f, p.got.data(), src.data(), 0, w);
                               ref(f, p.want.data(), src.data(), 0, w);
                               p.expect_same("lumashade_formula");
                           }
                       });
            // the formula's reference is the table's bytes
            Pair p(noise(n, 5));
            lumashade_formula_scalar(f, p.got.data(), src.data(), 0, n);
            lumashade_table_scalar(shade, p.want.data(), src.data(), 0, n);
            p.expect_same("formula against table");
        }
    }
    EXPECT_GT(formulas, 10) << "the transitions' ramps are met by the formula";
}

// Every softness, every offset and every channel sum: the levels the wide forms compute are the
// ramp's own, and they compute them for every ramp but softness 1's, whose divisor 254 has no
// 16-bit magic number; its rows that stay below the top (offsets up to 127) are softness 0's.
TEST_F(MixerForms, LumaRampComputedLevelsAreTheRampsLevels) {
    const std::vector<uint32_t> src = every_sum(766 + 13);
    const int n = (int)src.size();
    const std::vector<uint32_t> dst = noise(n, 11);
    for (int softness = 0; softness < 128; softness++) {
        luma_ramp_build(0, softness);
        for (int offset = 0; offset < 256; offset++) {
            if (softness == 1 && offset >= 128) continue;
            ASSERT_TRUE(mmx_luma_ramp_computed(luma_ramp_sets[0].blend, offset)) << "softness " << softness << " offset " << offset;
        }
    }
    forms_walk("pixel_ops", pixel_ops_forms, [&](const PixelOpsRow* form, const PixelOpsRow* ref) {
        for (int softness = 0; softness < 128; softness++) {
            luma_ramp_build(0, softness);
            const uint32_t* ramp = luma_ramp_sets[0].blend;
            for (int offset = 0; offset < 256; offset++) {
                // dst 0..7 pixels past a 32-byte boundary, offset by offset
                Pair p(dst);
                const int k = int((offset - reinterpret_cast<uintptr_t>(p.got.data()) / 4) % 8);
                form->blend_luma_ramp(ramp, p.got.data() + k, src.data(), offset, n - 8);
                ref->blend_luma_ramp(ramp, p.want.data() + k, src.data(), offset, n - 8);
                ASSERT_TRUE(p.got.intact() && p.got.all == p.want.all) << "softness " << softness << " offset " << offset;
            }
        }
    });
}

TEST_F(MixerForms, LumaKeyAndShadeByChannel) {
    const std::vector<uint32_t> src = noise(1283, 9);
    for (int softness : {0, 64, 127}) {
        luma_ramp_build(4, softness);
        for (int level : {0, 1, 128, 255}) {
            const int32_t* lv = luma_ramp_sets[4].level + 2 * level;
            bool lanes = true;
            for (int c = 0; c < 256; c++) lanes = lanes && lv[c] >= 0 && lv[c] < 128 * 256;
            if (!lanes) continue;
            auto check = [&](LumaRgbFn form, LumaRgbFn ref) {
                for (int w : form_odd_widths) {
                    Pair p(noise(w, w));
                    form(lv, p.got.data(), src.data(), 0, w);
                    ref(lv, p.want.data(), src.data(), 0, w);
                    p.expect_same("luma by channel");
                }
            };
            forms_walk("lumakey_rgb", lumakey_rgb_forms, check);
            forms_walk("lumashade_rgb", lumashade_rgb_forms, check);
        }
    }
}

// Every pair of B's alpha and channel value, with A's channels running through all values.
TEST_F(MixerForms, Alfa) {
    std::vector<uint32_t> src(256 * 256 + 3), dst(src.size());
    for (size_t i = 0; i < src.size(); i++) {
        const uint32_t alpha = (uint32_t)(i >> 8) & 255, v = (uint32_t)i & 255, c = (uint32_t)(i * 7 + 3) & 255;
        src[i] = alpha << 24 | v << 16 | (255 - v) << 8 | (v * 7 & 255);
        dst[i] = (uint32_t)(i * 31 & 255) << 24 | c << 16 | (255 - c) << 8 | (c * 3 & 255);
    }
    forms_walk("alfa", alfa_forms, [&](AlfaFn form, AlfaFn ref) {
        for (int l : {0, 1, 128, 200, 255}) {
            Pair p(dst);
            form(p.got.data(), src.data(), l, 0, (int)src.size());
            ref(p.want.data(), src.data(), l, 0, (int)src.size());
            p.expect_same("alfa");
        }
        for (int w : form_odd_widths) {
            Pair p(noise(w, w));
            form(p.got.data(), src.data() + 300, 77, 0, w);
            ref(p.want.data(), src.data() + 300, 77, 0, w);
            p.expect_same("alfa");
        }
    });
}

TEST_F(MixerForms, Colorkey) {
    std::mt19937 rng(4);
    std::vector<uint32_t> bits(COLORKEY_COLOURS / 32);
    for (uint32_t& b : bits) b = rng() & rng();  // runs of keyed colours
    bits[0] |= 1;
    bits.back() &= 0x7FFFFFFFu;
    forms_walk("colorkey", colorkey_forms,
               [&](ColorkeyFn form, ColorkeyFn ref) {
                   for (int w : form_odd_widths) {
                       std::vector<uint32_t> src = noise(w, w);
                       src[0] = 0xFF000000u;  // index 0
                       if (w > 1) src[1] = 0x00FFFFFFu;  // the last index
                       Pair p(noise(w, w + 2));
                       form(p.got.data(), src.data(), bits.data(), 0, w);
                       ref(p.want.data(), src.data(), bits.data(), 0, w);
                       p.expect_same("colorkey");
                   }
               });
}

// Frames of odd sizes and every window the lanes take that fits the side it runs along (the width
// for rows, the height for columns): f(width, height, n, source, what).
template <class F>
void each_box(bool columns, F f) {
    const int sizes[][2] = {{1, 1}, {5, 3}, {17, 9}, {63, 5}, {129, 131}, {200, 40}};
    for (const auto& sz : sizes)
        for (int n : {1, 2, 3, 8, 17, 64, 127}) {
            if (n > sz[columns ? 1 : 0] || !divide16_exact(n)) continue;
            RenderSize size(sz[0], sz[1]);
            const std::string what = std::to_string(sz[0]) + "x" + std::to_string(sz[1]) + " n " + std::to_string(n);
            f(sz[0], sz[1], n, noise((size_t)sz[0] * sz[1], n), what.c_str());
        }
}

TEST_F(MixerForms, BoxRows) {
    forms_walk("box_rows", box_rows_forms, [&](BoxRowsFn form, BoxRowsFn ref) {
        each_box(false, [&](int w, int h, int n, const std::vector<uint32_t>& src, const char* what) {
            Pair p(noise((size_t)w * h, 1));
            form(p.got.data(), src.data(), n, 0, h);
            ref(p.want.data(), src.data(), n, 0, h);
            p.expect_same(what);
        });
    });
}

// Stored plainly and around the caches (rows on and off the vectors' grid at these widths).
TEST_F(MixerForms, BoxColumns) {
    forms_walk("box_columns", box_columns_forms, [&](BoxColumnsFn form, BoxColumnsFn ref) {
        each_box(true, [&](int w, int h, int n, const std::vector<uint32_t>& src, const char* what) {
            for (bool stream : {false, true}) {
                Pair p(noise((size_t)w * h, 2));
                std::vector<uint32_t> r32((size_t)w * 3, 0);
                // two bands of columns, the first a whole number of steps wide, times two bands of
                // window tops, each band from zeroed sums
                const int cut = w >= 16 ? 16 : w, tops = h - n + 1, mid = tops / 2;
                const int bands[][4] = {{0, cut, 0, mid}, {cut, w, 0, mid}, {0, cut, mid, tops}, {cut, w, mid, tops}};
                for (const auto& b : bands) {
                    if (b[0] >= b[1] || b[2] >= b[3]) continue;
                    std::vector<uint16_t> s16((size_t)w * 4 + 16, 0);
                    std::vector<uint32_t> s32((size_t)w * 3, 0);
                    form(p.got.data(), src.data(), n, s16.data(), s32.data(), b[0], b[1], b[2], b[3], stream);
                }
                ref(p.want.data(), src.data(), n, nullptr, r32.data(), 0, w, 0, tops, false);
                p.expect_same((std::string(what) + (stream ? " streamed" : "")).c_str());
            }
        });
    });
}

// Every channel sum of the previous frame at every level, live pixels of every kind.
TEST_F(MixerForms, FeedbackBlurs) {
    const std::vector<uint32_t> prev = every_sum(766 * 2 + 7), live = noise(prev.size(), 8);
    const struct {
        const char* name;
        const Form<FeedbackBlurFn> (&forms)[FEEDBACK_BLUR_FORMS];
    } families[] = {{"blur_luma", blur_luma_forms}, {"blur_lumasatur", blur_lumasatur_forms}};
    for (const auto& f : families)
        forms_walk(f.name, f.forms, [&](FeedbackBlurFn form, FeedbackBlurFn ref) {
            for (int level = 1; level <= 127; level++)
                for (int w : form_odd_widths) {
                    // a window that starts off the vectors' grid, as bands do
                    const int at = level % 5;
                    Pair p(std::vector<uint32_t>(prev.begin(), prev.begin() + at + w));
                    form(p.got.data(), live.data(), level, at, at + w);
                    ref(p.want.data(), live.data(), level, at, at + w);
                    p.expect_same((std::string(f.name) + " level " + std::to_string(level)).c_str());
                }
        });
}

// Seventeen frames of ages and a map that is smooth in runs (steps sharing their ages) and random
// between them (steps with several).
TEST_F(MixerForms, TdistortMix) {
    std::vector<std::vector<uint32_t>> frames;
    const uint32_t* age[TIME_DISTORT_HISTORY];
    for (int k = 0; k < TIME_DISTORT_HISTORY; k++) {
        frames.push_back(noise(4096, 100 + k));
        age[k] = frames.back().data();
    }
    std::mt19937 rng(6);
    std::vector<uint8_t> map(4096);
    for (size_t i = 0; i < map.size(); i++) map[i] = (i / 64) % 2 ? (uint8_t)(rng() % 256) : (uint8_t)(i / 16);
    forms_walk("tdistort_mix", tdistort_mix_forms,
               [&](TdistortMixFn form, TdistortMixFn ref) {
                   for (int w : {1, 3, 7, 8, 15, 17, 31, 33, 129, 1283, 4096}) {
                       Pair p(noise(w, w));
                       form(p.got.data(), age, map.data(), 0, w);
                       ref(p.want.data(), age, map.data(), 0, w);
                       p.expect_same("tdistort_mix");
                   }
               });
}

TEST_F(MixerForms, BlitColumns) {
    forms_walk("blit_columns", blit_columns_forms,
               [&](BlitColumnsFn form, BlitColumnsFn ref) {
                   for (int w : form_odd_widths)
                       for (int raise = 0; raise < 2; raise++) {
                           std::vector<uint32_t> src = noise(w, w);
                           std::vector<uint8_t> levels(w);
                           for (int i = 0; i < w; i++) {
                               levels[i] = (uint8_t)(i % 5 == 0 ? 255 : i % 7 == 0 ? 0 : src[i] >> 3);
                               // runs of clear source pixels, which the lanes skip whole
                               if ((i / 8) % 3 == 1) src[i] &= 0x00FFFFFFu;
                           }
                           Pair p(noise(w, w + 9));
                           form(p.got.data(), src.data(), levels.data(), w, raise);
                           ref(p.want.data(), src.data(), levels.data(), w, raise);
                           p.expect_same("blit_columns");
                       }
               });
}

}  // namespace
