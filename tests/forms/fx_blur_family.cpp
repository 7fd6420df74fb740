// The blur, relief, edge and pixelation kernels: every form of each table against the table's
// scalar form on odd frame sizes with guard words, and the scalar form against the literal
// reference in fx_blur_scalar.
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/frame.h"
#include "forms/form_check.h"
#include "gfx/pixel_ops.h"
#include "posteffects/fx_anaglyph.h"
#include "posteffects/fx_blur.h"
#include "posteffects/fx_pixelate.h"
#include "posteffects/fx_relief.h"
#include "tests/support/module_harness.h"

namespace {

// Random bytes, a smooth picture whose small differences reach the thresholds and splits, and
// black and flat grey areas with scattered bright blocks.
uint32_t picture_at(int kind, int x, int y, int w, std::mt19937& rng) {
    if (kind == 0) return (uint32_t)rng();
    if (kind == 1)
        return (uint32_t)((x * 7 + y * 3) & 255) | (uint32_t)((x * y) & 255) << 8 | (uint32_t)((x + 2 * y) * 5 & 255) << 16 |
               (uint32_t)(x & 255) << 24;
    if ((x / 5 + y / 3) % 7 == 0) return (uint32_t)rng();
    return x > w / 2 && y % 4 == 0 ? 0x80404040u : 0u;
}

// run(fn, dst, src) writes a frame of the render size into dst from src. Every size pairs the
// odd widths with a few heights, and one frame is large enough for the blurs' widest margins.
template <class Fn, class Run>
void frames_agree(Fn form, Fn reference, Run run) {
    std::mt19937 rng(77);
    for (const int h : {1, 3, 9, 23}) {
        for (const int w : form_odd_widths) {
            use_render_size(w, h);
            const size_t n = (size_t)w * (h + 1);
            for (int kind = 0; kind < 3; kind++) {
                Guarded<uint32_t> src(n);
                for (int y = 0; y <= h; y++)
                    for (int x = 0; x < w; x++) src.data()[(size_t)y * w + x] = picture_at(kind, x, y, w, rng);
                const uint32_t fill = (uint32_t)rng();
                Guarded<uint32_t> want(n, fill), got(n, fill);
                run(reference, want.data(), src.data());
                run(form, got.data(), src.data());
                ASSERT_EQ(got.all, want.all) << w << "x" << h << " picture " << kind;
                ASSERT_TRUE(got.intact()) << w << "x" << h;
            }
        }
    }
    restore_render_size();
}

std::vector<uint8_t> noise_relief() {
    std::vector<uint8_t> t(512 * 512);
    for (size_t i = 0; i < t.size(); i++) t[i] = (uint8_t)(i * 2654435761u >> 13);
    return t;
}

const std::vector<uint8_t>& relief_of(int k) {
    static const std::vector<uint8_t> noise = noise_relief();
    static const std::vector<uint8_t> flat = [] {
        std::vector<uint8_t> t(512 * 512, 0);
        fx_emboss_build_relief(t.data(), nullptr, 100, 5, -3);
        return t;
    }();
    return k ? flat : noise;
}

uint32_t rgb(int r, int g, int b, int a = 0) { return (uint32_t)b | (uint32_t)g << 8 | (uint32_t)r << 16 | (uint32_t)a << 24; }

// A frame of the render size and its spare row, with guard words either side.
struct Frame : Guarded<uint32_t> {
    explicit Frame(uint32_t fill = 0) : Guarded<uint32_t>(frame_pixels() + render_width, fill) {}
    uint32_t& at(int x, int y) { return data()[(size_t)y * render_width + x]; }
};

TEST(FxBlurFamily, BoxBlursOfEveryTypeAgree) {
    forms_walk("fx_blur", fx_blur_forms, [](FxBlurKernel form, FxBlurKernel ref) {
        for (int type = 1; type <= 6; type++) {
            SCOPED_TRACE("type " + std::to_string(type));
            frames_agree(form, ref, [type](FxBlurKernel f, uint32_t* d, const uint32_t* s) { f(type, d, s); });
        }
    });
}

TEST(FxBlurFamily, GausianWindowsAgree) {
    forms_walk("fx_gausian", fx_gausian_forms, [](FxGausianKernel form, FxGausianKernel ref) {
        for (int a : {1, 2, 3, 10, 32}) {
            SCOPED_TRACE("a " + std::to_string(a));
            frames_agree(form, ref, [a](FxGausianKernel f, uint32_t* d, const uint32_t* s) { f(d, s, a); });
        }
    });
}

TEST(FxBlurFamily, EmbossBlurRingsAgree) {
    forms_walk("fx_emboss_blur", fx_emboss_blur_forms, [](FxEmbossBlurKernel form, FxEmbossBlurKernel ref) {
        for (int level : {8, 100, 255}) {
            SCOPED_TRACE("level " + std::to_string(level));
            frames_agree(form, ref, [level](FxEmbossBlurKernel f, uint32_t* d, const uint32_t* s) { f(d, s, level); });
        }
    });
}

TEST(FxBlurFamily, CountourThresholdsAgree) {
    // steps either side of where the multiplies stop being exact (11 and 2)
    forms_walk("fx_countour_a", fx_countour_a_forms, [](FxCountourKernel form, FxCountourKernel ref) {
        for (int step : {1, 10, 11, 16, 77, 255, 300}) {
            SCOPED_TRACE("step " + std::to_string(step));
            frames_agree(form, ref, [step](FxCountourKernel f, uint32_t* d, const uint32_t* s) { f(d, s, step, nullptr); });
        }
    });
    forms_walk("fx_countour_b", fx_countour_b_forms, [](FxCountourKernel form, FxCountourKernel ref) {
        for (int step : {1, 2, 16, 100, 255, 300}) {
            SCOPED_TRACE("step " + std::to_string(step));
            frames_agree(form, ref, [step](FxCountourKernel f, uint32_t* d, const uint32_t* s) { f(d, s, step, nullptr); });
        }
    });
}

// The add and subtract types merge the marks into the frame band by band: every form gives the
// frame that the literal reference's marks added or subtracted over the whole frame give.
TEST(FxBlurFamily, CountourMergesAgreeWithTheWholeFrameMerge) {
    struct Merge {
        const char* name;
        void (*rows)(uint32_t* frame, const uint32_t* work, int y0, int y1);
        void (*whole)(uint32_t* dst, const uint32_t* src, int count);
    };
    const Merge merges[] = {{"add", mmx_add_saturate_rows, pixel_ops_scalar::mmx_add_saturate},
                            {"sub", mmx_sub_saturate_rows, pixel_ops_scalar::mmx_sub_saturate}};
    using Reference = void (*)(uint32_t* dst, const uint32_t* src, int step);
    const std::pair<const Form<FxCountourKernel>*, Reference> kernels[] = {
        {fx_countour_a_forms, fx_blur_scalar::fx_countour_kernel_a}, {fx_countour_b_forms, fx_blur_scalar::fx_countour_kernel_b}};
    for (const Merge& m : merges)
        for (int step : {16, 77}) {
            SCOPED_TRACE(std::string(m.name) + " step " + std::to_string(step));
            auto merged = [&](FxCountourKernel f, uint32_t* d, const uint32_t* s) {
                const size_t n = frame_pixels() + (size_t)render_width;
                std::vector<uint32_t> work(n, 0x5A5A5A5Au);
                std::memcpy(d, s, n * 4);
                const FxMerge merge = {m.rows, d};
                f(work.data(), d, step, &merge);
            };
            forms_walk("fx_countour_a", fx_countour_a_forms, [&](FxCountourKernel form, FxCountourKernel ref) {
                frames_agree(form, ref, merged);
            });
            forms_walk("fx_countour_b", fx_countour_b_forms, [&](FxCountourKernel form, FxCountourKernel ref) {
                frames_agree(form, ref, merged);
            });
            for (const auto& [forms, reference] : kernels) {
                const Reference ref = reference;
                const FxCountourKernel scalar = forms == fx_countour_a_forms ? forms[FX_COUNTOUR_A_FORMS - 1].fn
                                                                             : forms[FX_COUNTOUR_B_FORMS - 1].fn;
                frames_agree(scalar, scalar, [&](FxCountourKernel f, uint32_t* d, const uint32_t* s) {
                    merged(f, d, s);
                    const size_t n = frame_pixels() + (size_t)render_width;
                    std::vector<uint32_t> frame(s, s + n), work(n);
                    ref(work.data(), frame.data(), step);
                    m.whole(frame.data(), work.data(), -1);
                    EXPECT_EQ(std::vector<uint32_t>(d, d + n), frame) << render_width << "x" << render_height;
                });
            }
        }
}

TEST(FxBlurFamily, EmbossReliefReadsAgree) {
    forms_walk("fx_emboss", fx_emboss_forms, [](FxEmbossForm form, FxEmbossForm ref) {
        for (int k = 0; k < 2; k++) {
            SCOPED_TRACE(k ? "flat light" : "random relief");
            frames_agree(form, ref, [k](FxEmbossForm f, uint32_t* d, const uint32_t* s) {
                fx_emboss_kernel_in(f, d, s, relief_of(k).data());
            });
        }
        // rows about as wide as a step of the widest walk and its two outer pixels, where its
        // last step moves back or it leaves the row to the table
        std::mt19937 rng(9);
        for (const int w : {9, 10, 11, 12, 19}) {
            use_render_size(w, 5);
            Guarded<uint32_t> src(frame_pixels());
            // the first rows differ little (read from registers), the last ones anyhow
            for (size_t i = 0; i < frame_pixels(); i++) src.data()[i] = (uint32_t)rng() & (i < 3u * w ? 0x03030303u : ~0u);
            for (int k = 0; k < 2; k++) {
                Guarded<uint32_t> want(frame_pixels(), 7), got(frame_pixels(), 7);
                fx_emboss_kernel_in(ref, want.data(), src.data(), relief_of(k).data());
                fx_emboss_kernel_in(form, got.data(), src.data(), relief_of(k).data());
                EXPECT_EQ(got.all, want.all) << "width " << w << (k ? " flat light" : " random relief");
                EXPECT_TRUE(got.intact()) << "width " << w;
            }
        }
        restore_render_size();
    });
}

TEST(FxBlurFamily, LumaPixelCellsAgree) {
    forms_walk("fx_luma_pixel", fx_luma_pixel_forms, [](FxLumaPixelKernel form, FxLumaPixelKernel ref) {
        const int cases[][2] = {{0, 40}, {1, 255}, {2, 17}, {3, 200}, {0, 0}};
        for (const auto& c : cases) {
            SCOPED_TRACE("type " + std::to_string(c[0]) + " level " + std::to_string(c[1]));
            frames_agree(form, ref, [&c](FxLumaPixelKernel f, uint32_t* d, const uint32_t* s) { f(d, s, c[0], c[1]); });
        }
    });
}

TEST(FxBlurFamily, PixelateInterpolTilesAgree) {
    forms_walk("fx_pixelate_interpol", fx_pixelate_interpol_forms,
               [](FxPixelateInterpolKernel form, FxPixelateInterpolKernel ref) {
                   for (int level : {0, 20, 64, 200}) {
                       SCOPED_TRACE("level " + std::to_string(level));
                       frames_agree(form, ref, [level](FxPixelateInterpolKernel f, uint32_t* d, const uint32_t* s) {
                           memcpy(d, s, frame_bytes());
                           f(d, level);
                       });
                   }
               });
}

TEST(FxBlurFamily, AnaglyphSpreadsAgree) {
    forms_walk("fx_anaglyph", fx_anaglyph_forms, [](FxAnaglyphKernel form, FxAnaglyphKernel ref) {
        for (int level : {0, 40, 320}) {
            SCOPED_TRACE("level " + std::to_string(level));
            frames_agree(form, ref, [level](FxAnaglyphKernel f, uint32_t* d, const uint32_t* s) { f(d, s, level); });
        }
    });
}

// VERTICAL 3D's lines at levels from the lowest to the highest, on the small frames and on frames
// taller than the highest extrusion whose pictures hold every channel value (so every height 0..255
// at level 255), and on a band of columns inside a wider frame: the form writes those columns only,
// and on bands of rows: the form writes those rows only, as the whole frame has them.
TEST(FxBlurFamily, Vertical3dLinesAgree) {
    forms_walk("fx_vertical3d_lines", fx_vertical3d_lines_forms, [](FxVertical3dLines form, FxVertical3dLines ref) {
        for (int per_channel : {0, 1})
            for (int level : {1, 2, 3, 64, 127, 254, 255}) {
                SCOPED_TRACE("per channel " + std::to_string(per_channel) + " level " + std::to_string(level));
                frames_agree(form, ref, [&](FxVertical3dLines f, uint32_t* d, const uint32_t* s) {
                    f(d, s, level, per_channel, 0, render_width, 0, render_height);
                });
            }
        std::mt19937 rng(43);
        const struct {
            int w, h, x0, x1;
        } sizes[] = {{37, 300, 0, 37}, {1283, 290, 0, 1283}, {640, 263, 16, 53}, {640, 263, 320, 640}};
        for (const auto& z : sizes) {
            use_render_size(z.w, z.h);
            for (int kind = 0; kind < 3; kind++) {
                Frame src;
                for (int y = 0; y < z.h; y++)
                    for (int x = 0; x < z.w; x++) {
                        // ramps of every value, steep and flat, and random pixels
                        const int v = kind == 0 ? (x + 7 * y) & 255 : (y * 255 / (z.h - 1) + (x & 8) * 12) & 255;
                        src.at(x, y) = kind == 2 ? (uint32_t)rng() : rgb(v, 255 - v, (v * 5) & 255, x & 255);
                    }
                for (int per_channel : {0, 1})
                    for (int level : {1, 100, 255}) {
                        const uint32_t fill = (uint32_t)rng();
                        Frame want(fill), got(fill);
                        ref(want.data(), src.data(), level, per_channel, z.x0, z.x1, 0, z.h);
                        form(got.data(), src.data(), level, per_channel, z.x0, z.x1, 0, z.h);
                        ASSERT_EQ(got.all, want.all) << z.w << "x" << z.h << " columns " << z.x0 << ".." << z.x1
                                                     << " picture " << kind << " per channel " << per_channel
                                                     << " level " << level;
                        // a band of rows, shorter or taller than the extrusions, is those rows of
                        // the whole frame, and the rows round it are left as they were
                        const int bands[][2] = {{0, 1}, {z.h - 1, z.h}, {z.h - 7, z.h}, {40, 41}, {41, 140}, {1, z.h - 1}};
                        for (const auto& b : bands) {
                            Frame part(fill), expect(fill);
                            for (int y = b[0]; y < b[1]; y++)
                                for (int x = 0; x < z.w; x++) expect.at(x, y) = want.at(x, y);
                            form(part.data(), src.data(), level, per_channel, z.x0, z.x1, b[0], b[1]);
                            ASSERT_EQ(part.all, expect.all) << z.w << "x" << z.h << " rows " << b[0] << ".." << b[1]
                                                            << " picture " << kind << " per channel " << per_channel
                                                            << " level " << level;
                        }
                    }
            }
        }
        restore_render_size();
    });
}

// Reliefs of every shape the kernel may read them by: one square (no light picture) and other
// grids of at most one run start either side of the middle on each axis, squares left
// by a moved light, grids of runs up to the largest it holds in registers and past it, runs that
// start at the first and last indices, and the random table. Each centre of a 3 x 3 cell of the
// frame reads the relief at one (X, Y) per channel, so together they read every entry.
TEST(FxBlurFamily, EmbossReadsEveryEntryOfEveryReliefAsTheTableDoes) {
    using Relief = std::vector<uint8_t>;
    // a grid with runs from the given starts, each cell its own value; row 511 and column 511,
    // which the kernel never reads, hold something else
    auto grid = [](std::vector<int> rows, std::vector<int> cols) {
        Relief t(512 * 512);
        for (int y = 0; y < 512; y++)
            for (int x = 0; x < 512; x++) {
                int r = 0, c = 0;
                while (r + 1 < (int)rows.size() && rows[r + 1] <= y) r++;
                while (c + 1 < (int)cols.size() && cols[c + 1] <= x) c++;
                t[y * 512 + x] = y == 511 || x == 511 ? 0xEE : (uint8_t)(17 + 37 * r + 101 * c);
            }
        return t;
    };
    std::vector<std::pair<const char*, Relief>> reliefs;
    Relief flat(512 * 512, 0);
    fx_emboss_build_relief(flat.data(), nullptr, 100, 0, 0);
    reliefs.push_back({"one square", flat});
    fx_emboss_build_relief(flat.data(), nullptr, 10, -32, 20);
    fx_emboss_build_relief(flat.data(), nullptr, 127, 17, -5);
    reliefs.push_back({"moved squares", flat});
    reliefs.push_back({"runs at the ends", grid({0, 1, 255, 256, 510}, {0, 1, 256, 510})});
    reliefs.push_back({"one value", grid({0}, {0})});
    reliefs.push_back({"one start a side", grid({0, 256}, {0, 200})});
    reliefs.push_back({"starts either side of the middle", grid({0, 255, 256}, {0, 255, 256})});
    reliefs.push_back({"a start at the middle", grid({0, 255}, {0, 255})});
    reliefs.push_back({"starts at the outer ends", grid({0, 1, 510}, {0, 1, 510})});
    reliefs.push_back({"eight starts", grid({0, 100, 255, 300, 509}, {0, 2, 254, 255, 510})});
    reliefs.push_back({"128 cells", grid({0, 3, 60, 128, 255, 256, 300, 509},
                                         {0, 1, 2, 100, 200, 254, 255, 256, 257, 300, 400, 450, 500, 508, 509, 510})});
    reliefs.push_back({"135 cells", grid({0, 3, 60, 128, 255, 256, 300, 509, 510},
                                         {0, 1, 2, 100, 200, 254, 255, 256, 257, 300, 400, 450, 500, 508, 510})});
    Relief noise(512 * 512);
    for (size_t i = 0; i < noise.size(); i++) noise[i] = (uint8_t)(i * 2654435761u >> 13);
    reliefs.push_back({"random", noise});

    const int cells = 296;  // 3 x 296 x 296 centre reads cover the 511 x 511 entries
    use_render_size(3 * cells + 1, 3 * cells + 1);
    Frame src(0);
    for (int n = 0; n < cells * cells * 3; n++) {
        const int cell = n / 3, c = n % 3, e = n % (511 * 511);
        const int dx = e % 511 - 255, dy = e / 511 - 255;
        const int x = 3 * (cell % cells) + 1, y = 3 * (cell / cells) + 1;
        auto put = [&](int px_, int py, int v) { src.at(px_, py) |= (uint32_t)v << (8 * c); };
        put(x - 1, y, dx > 0 ? dx : 0);
        put(x + 1, y, dx < 0 ? -dx : 0);
        put(x, y - 1, dy > 0 ? dy : 0);
        put(x, y + 1, dy < 0 ? -dy : 0);
    }
    std::vector<Frame> wants;
    for (const auto& r : reliefs) {
        wants.emplace_back(0x12345678u);
        fx_blur_scalar::fx_emboss_kernel(wants.back().data(), src.data(), r.second.data());
    }
    // every form the processor has: the grids of runs are the widest form's own
    forms_walk("fx_emboss", fx_emboss_forms, [&](FxEmbossForm form, FxEmbossForm) {
        for (size_t i = 0; i < reliefs.size(); i++) {
            SCOPED_TRACE(reliefs[i].first);
            Frame got(0x12345678u);
            fx_emboss_kernel_in(form, got.data(), src.data(), reliefs[i].second.data());
            EXPECT_EQ(got.all, wants[i].all);
        }
    });
    restore_render_size();
}

// Smooth frames read the entries around the centre, where every channel's neighbours differ by
// at most 5, from registers: all 11 x 11 of them, and runs with one channel a step further out.
TEST(FxBlurFamily, EmbossReadsTheCentreOfTheReliefAsTheTableDoes) {
    std::vector<uint8_t> noise(512 * 512), light(256 * 256);
    for (size_t i = 0; i < noise.size(); i++) noise[i] = (uint8_t)(i * 2654435761u >> 11);
    for (int v = 0; v < 256; v++)
        for (int u = 0; u < 256; u++) light[v * 256 + u] = (uint8_t)(u * 3 + v * 5 + (u * v >> 6));
    std::vector<uint8_t> lit(512 * 512, 0);
    fx_emboss_build_relief(lit.data(), light.data(), 90, 3, -2);
    // channel c at (x, y): 100 + f(x) + g(y), each of f and g 0..5 (6 at the far-out pixels), so
    // left - right and above - below take every value from -5 to 5
    auto steps = [](int n, int c) { return (n * 7 + c * 3 + n * n / 5) % 6; };
    for (const int far : {0, 1}) {
        SCOPED_TRACE(far ? "some channels a step further" : "all near");
        use_render_size(203, 41);
        Frame src(0);
        for (int y = 0; y < 41; y++)
            for (int x = 0; x < 203; x++) {
                uint32_t p = 0xA5000000u;
                for (int c = 0; c < 3; c++) {
                    int v = 100 + steps(x, c) + steps(y, c + 1);
                    if (far && (x * 13 + y * 7 + c) % 97 == 0) v += 6;
                    p |= (uint32_t)v << (8 * c);
                }
                src.at(x, y) = p;
            }
        for (const auto* relief : {noise.data(), lit.data()}) {
            Frame want(0x12345678u);
            fx_blur_scalar::fx_emboss_kernel(want.data(), src.data(), relief);
            forms_walk("fx_emboss", fx_emboss_forms, [&](FxEmbossForm form, FxEmbossForm) {
                Frame got(0x12345678u);
                fx_emboss_kernel_in(form, got.data(), src.data(), relief);
                EXPECT_EQ(got.all, want.all);
            });
        }
    }
    restore_render_size();
}

// Tiles two pixels wide, short and tall (every pixel of a tall one is on its outline), reached
// at the top or after splits, with ranges either side of 64: every form as the reference.
TEST(FxBlurFamily, PixelateInterpolTwoPixelWideTiles) {
    forms_walk("fx_pixelate_interpol", fx_pixelate_interpol_forms, [](FxPixelateInterpolKernel form,
                                                                       FxPixelateInterpolKernel) {
        const int sizes[][2] = {{8, 4}, {8, 16}, {17, 33}, {8, 40}, {11, 23}, {16, 80}, {20, 97}, {36, 7}, {64, 300}};
        std::mt19937 rng(5);
        for (const auto& sz : sizes)
            for (int picture = 0; picture < 4; picture++)
                for (int level : {0, 20, 64, 200}) {
                    SCOPED_TRACE(std::to_string(sz[0]) + "x" + std::to_string(sz[1]) + " picture " +
                                 std::to_string(picture) + " level " + std::to_string(level));
                    use_render_size(sz[0], sz[1]);
                    Frame f;
                    for (int y = 0; y < sz[1]; y++)
                        for (int x = 0; x < sz[0]; x++)
                            f.at(x, y) = picture == 0   ? (uint32_t)rng()
                                         : picture == 1 ? rgb((x * 40 + y) & 255, (y * 13) & 255, x & 1 ? 200 : 150, 9)
                                         : picture == 2 ? rgb(rng() & 63, 255 - (rng() & 127), (x + y) & 1 ? 255 : 0, rng() & 255)
                                                        // ranges of 64 and 65 in a pair
                                                        : rgb(x & 1 ? 30 : 94, y & 1 ? 7 : 72, (x + y) & 1 ? 190 : 254);
                    Frame want = f;
                    fx_blur_scalar::fx_pixelate_interpol_kernel(want.data(), level);
                    Frame a = f;
                    form(a.data(), level);
                    EXPECT_EQ(a.all, want.all);
                }
    });
    restore_render_size();
}

// The large tiles' sums run far past what a 16-bit lane holds.
TEST(FxBlurFamily, PixelateInterpolLargeTilesAgree) {
    use_render_size(524, 412);  // tiles of 131 x 103, odd at the first two levels
    std::mt19937 rng(128);
    Frame f;
    for (int y = 0; y < 412; y++)
        for (int x = 0; x < 524; x++) f.at(x, y) = rgb((x + y) & 255, (2 * x) & 255, y & 255) ^ (rng() & 0x0F0F0F0F);
    Frame want = f;
    fx_blur_scalar::fx_pixelate_interpol_kernel(want.data(), 40);
    forms_walk("fx_pixelate_interpol", fx_pixelate_interpol_forms,
               [&](FxPixelateInterpolKernel form, FxPixelateInterpolKernel) {
                   Frame a = f;
                   form(a.data(), 40);
                   EXPECT_EQ(a.all, want.all);
               });
    restore_render_size();
}

// The scalar forms are the plain loops of the literal lists and formulas.
TEST(FxBlurFamily, ScalarFormsGiveTheReferences) {
    using Kernel = void (*)(uint32_t*, const uint32_t*);
    const struct {
        const char* name;
        Kernel form, reference;
    } cases[] = {
        {"blur 1", [](uint32_t* d, const uint32_t* s) { fx_blur_forms[FX_BLUR_FORMS - 1].fn(1, d, s); },
         [](uint32_t* d, const uint32_t* s) { fx_blur_scalar::fx_blur_kernel(1, d, s); }},
        {"blur 6", [](uint32_t* d, const uint32_t* s) { fx_blur_forms[FX_BLUR_FORMS - 1].fn(6, d, s); },
         [](uint32_t* d, const uint32_t* s) { fx_blur_scalar::fx_blur_kernel(6, d, s); }},
        {"gausian 3", [](uint32_t* d, const uint32_t* s) { fx_gausian_forms[FX_GAUSIAN_FORMS - 1].fn(d, s, 3); },
         [](uint32_t* d, const uint32_t* s) { fx_blur_scalar::fx_gausian_kernel(d, s, 3); }},
        {"countour a 16", [](uint32_t* d, const uint32_t* s) { fx_countour_a_forms[FX_COUNTOUR_A_FORMS - 1].fn(d, s, 16, nullptr); },
         [](uint32_t* d, const uint32_t* s) { fx_blur_scalar::fx_countour_kernel_a(d, s, 16); }},
        {"countour b 16", [](uint32_t* d, const uint32_t* s) { fx_countour_b_forms[FX_COUNTOUR_B_FORMS - 1].fn(d, s, 16, nullptr); },
         [](uint32_t* d, const uint32_t* s) { fx_blur_scalar::fx_countour_kernel_b(d, s, 16); }},
        {"emboss", [](uint32_t* d, const uint32_t* s) { fx_emboss_kernel_in(fx_emboss_forms[FX_EMBOSS_FORMS - 1].fn, d, s, relief_of(0).data()); },
         [](uint32_t* d, const uint32_t* s) { fx_blur_scalar::fx_emboss_kernel(d, s, relief_of(0).data()); }},
        {"luma pixel 2", [](uint32_t* d, const uint32_t* s) { fx_luma_pixel_forms[FX_LUMA_PIXEL_FORMS - 1].fn(d, s, 2, 17); },
         [](uint32_t* d, const uint32_t* s) { fx_blur_scalar::fx_luma_pixel_kernel(d, s, 2, 17); }},
        {"pix. interpol 20",
         [](uint32_t* d, const uint32_t* s) {
             memcpy(d, s, frame_bytes());
             fx_pixelate_interpol_forms[FX_PIXELATE_INTERPOL_FORMS - 1].fn(d, 20);
         },
         [](uint32_t* d, const uint32_t* s) {
             memcpy(d, s, frame_bytes());
             fx_blur_scalar::fx_pixelate_interpol_kernel(d, 20);
         }},
        {"anaglyph 40", [](uint32_t* d, const uint32_t* s) { fx_anaglyph_forms[FX_ANAGLYPH_FORMS - 1].fn(d, s, 40); },
         [](uint32_t* d, const uint32_t* s) { fx_blur_scalar::fx_anaglyph_kernel(d, s, 40); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frames_agree(c.form, c.reference, [](Kernel f, uint32_t* d, const uint32_t* s) { f(d, s); });
    }
}

}  // namespace
