// The scene kernels' forms against their scalar references: the ring blur's row (gfx/, taken by
// the luma blur and pellox), pellox's row kernels, the shows' box blur and plasma rows, t_packf's
// spark pass and fill, t_qr's banded frame.
#include <cstring>
#include <vector>

#include "base/frame.h"
#include "forms/form_check.h"
#include "gfx/ring_blur.h"
#include "sources/scenes/pellox_rows.h"
#include "sources/scenes/t_packf.h"
#include "sources/scenes/t_qr.h"
#include "sources/scenes/tshows.h"
#include "support/module_harness.h"

namespace {

struct Rng {
    uint32_t s;
    uint32_t next() { return s = s * 1664525u + 1013904223u; }
    // dark, bright and anything: fades saturate, smears reach 255, the cut's test falls both ways
    uint32_t pixel() {
        const uint32_t r = next();
        return r % 3 == 0 ? (r >> 4) & 0x0F0F0F0Fu : r % 3 == 1 ? (r | 0xE0E0E0E0u) : r * 2654435761u;
    }
    std::vector<uint32_t> pixels(size_t n) {
        std::vector<uint32_t> v(n);
        for (auto& p : v) p = pixel();
        return v;
    }
};

TEST(SceneForms, RingBlurRow) {
    Rng rng{41};
    // a frame with flat stretches (one radius over a step) between random pixels, and radius
    // tables from none to past the frame's size
    const int sizes[][2] = {{1, 1}, {5, 3}, {17, 9}, {33, 7}, {65, 5}, {129, 4}, {1283, 3}};
    std::vector<std::vector<int32_t>> radii;
    for (int L : {0, 3, 37, 255}) {
        std::vector<int32_t> r(766);
        for (int s = 0; s <= 765; s++) r[s] = L * (767 - s) / 767;
        radii.push_back(r);
    }
    std::vector<int32_t> wild(766);
    for (auto& r : wild) r = (int32_t)(rng.next() % 40);
    radii.push_back(wild);
    forms_walk("ring_blur_row", ring_blur_row_forms, [&](RingBlurRowFn form, RingBlurRowFn ref) {
        for (const auto& sz : sizes) {
            const int w = sz[0], h = sz[1];
            std::vector<uint32_t> src((size_t)w * h);
            for (size_t i = 0; i < src.size(); i++) src[i] = (i / 23) % 2 ? 0x00101010u : rng.pixel();
            for (const auto& radius : radii)
                for (int y = 0; y < h; y++)
                    for (const int x0 : {0, 1, w / 3}) {
                        Guarded<uint32_t> got((size_t)w, 0x77777777u), want((size_t)w, 0x77777777u);
                        form(got.data(), src.data(), y, radius.data(), x0, w, w, h);
                        ref(want.data(), src.data(), y, radius.data(), x0, w, w, h);
                        ASSERT_EQ(got.all, want.all) << w << "x" << h << " row " << y << " from " << x0;
                        ASSERT_TRUE(got.intact());
                    }
        }
    });
}

// Each kernel of the table on rows of every odd width, the spans inside their rows' borders.
TEST(SceneForms, PelloxRows) {
    Rng rng{3};
    forms_walk("pellox_rows", pellox_rows_forms, [&](const PelloxRows* form, const PelloxRows* ref) {
        for (const int w : form_odd_widths) {
            if (w < 3) continue;
            const std::vector<uint32_t> a = rng.pixels((size_t)w + 2), b = rng.pixels((size_t)w + 2),
                                        c = rng.pixels((size_t)w + 2), d = rng.pixels((size_t)w + 2);
            std::vector<uint32_t> masks[3];
            for (auto& m : masks) {
                m.resize((size_t)w);
                for (auto& v : m) v = rng.next() % 3 ? 0u : ~0u;
            }
            const uint32_t* in = a.data() + 1;
            const int spans[][2] = {{1, w - 1}, {2, w - 1}, {1, w / 2 + 1}, {w / 3 + 1, w - 1}};
            for (const auto& s : spans) {
                const int x0 = s[0], x1 = s[1];
                auto outputs = [&](auto&& run) {
                    Guarded<uint32_t> g1((size_t)w, 0x11111111u), g2((size_t)w, 0x22222222u);
                    Guarded<uint32_t> r1((size_t)w, 0x11111111u), r2((size_t)w, 0x22222222u);
                    memcpy(g2.data(), c.data(), (size_t)w * 4), memcpy(r2.data(), c.data(), (size_t)w * 4);
                    run(form, g1.data(), g2.data());
                    run(ref, r1.data(), r2.data());
                    EXPECT_TRUE(g1.intact() && g2.intact()) << "w " << w << " span " << x0 << ".." << x1;
                    return g1.all == r1.all && g2.all == r2.all;
                };
                const std::string at = "w " + std::to_string(w) + " span " + std::to_string(x0) + ".." + std::to_string(x1);
                for (const int keep : {125, 127, 0, 255})
                    EXPECT_TRUE(outputs([&](const PelloxRows* k, uint32_t* o, uint32_t*) {
                        k->fade(o, in, b.data(), keep, x0, x1);
                    })) << "fade " << keep << " " << at;
                EXPECT_TRUE(outputs([&](const PelloxRows* k, uint32_t*, uint32_t* m) {
                    k->blend_twice(m, in, b.data(), x0, x1);
                })) << "blend_twice " << at;
                EXPECT_TRUE(outputs([&](const PelloxRows* k, uint32_t* wk, uint32_t* m) {
                    k->smear(wk, m, d.data(), in, b.data() + 1, x0, x1);
                })) << "smear " << at;
                int lit[2][2];
                int which = 0;
                EXPECT_TRUE(outputs([&](const PelloxRows* k, uint32_t* wk, uint32_t* m) {
                    k->trail(wk, m, d.data(), b.data(), in, c.data() + 1, x0, x1, &lit[which][0], &lit[which][1]);
                    // the lit columns hold every pixel of the smear that is not zero
                    for (int x = x0; x < x1; x++) {
                        if (wk[x]) {
                            EXPECT_TRUE(x >= lit[which][0] && x < lit[which][1]) << at << " column " << x;
                        }
                    }
                    which++;
                })) << "trail " << at;
                EXPECT_TRUE(outputs([&](const PelloxRows* k, uint32_t* o, uint32_t*) { k->cut_mask(o, in, x0, x1); }))
                    << "cut_mask " << at;
                EXPECT_TRUE(outputs([&](const PelloxRows* k, uint32_t*, uint32_t* o) {
                    k->cut(o, in, masks[0].data(), masks[1].data(), masks[2].data(), x0, x1);
                })) << "cut " << at;
                EXPECT_TRUE(outputs([&](const PelloxRows* k, uint32_t*, uint32_t* o) {
                    k->copy_passing(o, in, masks[1].data(), x0, x1);
                })) << "copy_passing " << at;
                for (const int off : {-1, 0, 1})
                    EXPECT_TRUE(outputs([&](const PelloxRows* k, uint32_t*, uint32_t* o) {
                        k->shift(in, o, off, x0, x1);
                    })) << "shift " << off << " " << at;
                for (const int f : {0, 1, 128, 254, 255})
                    EXPECT_TRUE(outputs([&](const PelloxRows* k, uint32_t* o, uint32_t*) {
                        k->gradient(o, in, f, x0, x1);
                    })) << "gradient " << f << " " << at;
            }
        }
    });
}

// Every radius on rows of random bytes of odd widths, and the short rows' steps and tails with
// sums at their largest.
TEST(SceneForms, ShowBoxBlurRow) {
    Rng rng{77};
    forms_walk("show_box_blur_row", show_box_blur_row_forms, [&](ShowBoxBlurRowFn form, ShowBoxBlurRowFn ref) {
        for (int W : {259, 300, 1281}) {
            std::vector<uint32_t> src((size_t)W);
            for (uint32_t& p : src) p = rng.next();
            src[3] = 0xFFFFFFFFu, src[4] = 0xFFFFFFFFu, src[5] = 0;  // extremes of the sums
            for (int n = 1; n <= 255 && n < W - 1; n++) {
                Guarded<uint32_t> got((size_t)W, 0xABABABABu), want((size_t)W, 0xABABABABu);
                form(src.data(), got.data(), W, n);
                ref(src.data(), want.data(), W, n);
                ASSERT_EQ(got.all, want.all) << "W " << W << " n " << n;
            }
        }
        for (int W = 3; W < 40; W++) {
            std::vector<uint32_t> src((size_t)W, 0xFFFFFFFFu);
            for (int i = 0; i < W; i += 3) src[(size_t)i] = rng.next();
            for (int n = 1; n < W - 1; n++) {
                Guarded<uint32_t> got((size_t)W, 0xABABABABu), want((size_t)W, 0xABABABABu);
                form(src.data(), got.data(), W, n);
                ref(src.data(), want.data(), W, n);
                ASSERT_EQ(got.all, want.all) << "W " << W << " n " << n;
            }
        }
    });
}

// The alpha of the first wa pixels from the map rows at every base, then pw pixels dimmed.
TEST(SceneForms, ShowPlasmaRow) {
    Rng rng{5};
    forms_walk("show_plasma_row", show_plasma_row_forms, [&](ShowPlasmaRowFn form, ShowPlasmaRowFn ref) {
        for (const int pw : form_odd_widths) {
            std::vector<uint8_t> fr((size_t)pw), sr((size_t)pw);
            for (auto& v : fr) v = (uint8_t)(rng.next() >> 24);
            for (auto& v : sr) v = (uint8_t)(rng.next() >> 24);
            const std::vector<uint32_t> px0 = rng.pixels((size_t)pw);
            for (const int wa : {0, pw / 2, pw})
                for (const int b : {0, 300, 512, 700, 1024}) {
                    Guarded<uint32_t> got_px((size_t)pw), want_px((size_t)pw), got((size_t)pw, 0x5555u),
                        want((size_t)pw, 0x5555u);
                    memcpy(got_px.data(), px0.data(), (size_t)pw * 4), memcpy(want_px.data(), px0.data(), (size_t)pw * 4);
                    form(got.data(), got_px.data(), fr.data(), sr.data(), b, wa, pw);
                    ref(want.data(), want_px.data(), fr.data(), sr.data(), b, wa, pw);
                    ASSERT_EQ(got.all, want.all) << "pw " << pw << " wa " << wa << " b " << b;
                    ASSERT_EQ(got_px.all, want_px.all) << "pw " << pw << " wa " << wa << " b " << b;
                }
        }
    });
}

// Live and dead records, sparks just left of and above the frame (which truncate to column or row
// 0), past its edges, far outside, and crowds on a few pixels whose last record must win; at two
// frame sizes.
TEST(SceneForms, PackfSparks) {
    Rng rng{7};
    forms_walk("packf_sparks", packf_sparks_forms, [&](PackfSparksFn form, PackfSparksFn ref) {
        for (const int size : {0, 1}) {
            const int W = size ? 1280 : 333, H = size ? 720 : 201;
            use_render_size(W, H);
            for (int i = 0; i < PACKF_SPARKS; i++) {
                PackfSpark& s = packf.sparks[i];
                const uint32_t r = rng.next();
                s.alive = (uint8_t)(r % 3 != 0);
                s.colour = rng.next();
                switch (r >> 29) {
                    case 0:  // a crowd on a 4 x 4 patch
                        s.x = (float)(10 + (rng.next() % 4)) + 0.5f, s.y = (float)(7 + (rng.next() % 4)) + 0.25f;
                        break;
                    case 1:  // just outside the left and top edges: truncate to 0
                        s.x = -0.75f * (float)(rng.next() % 2), s.y = -0.5f * (float)(rng.next() % 2) + (float)(rng.next() % H);
                        break;
                    case 2:  // at and past the right and bottom edges
                        s.x = (float)(W - 1 + (int)(rng.next() % 3)) + 0.5f, s.y = (float)(H - 2 + (int)(rng.next() % 3));
                        break;
                    case 3:
                        s.x = -1e9f, s.y = 3e9f;
                        break;
                    default:
                        s.x = (float)(rng.next() % (W * 16)) / 16.0f, s.y = (float)(rng.next() % (H * 16)) / 16.0f;
                }
            }
            // a run of dead records the lanes pass over
            for (int i = 1000; i < 5000; i++) packf.sparks[i].alive = 0;
            Guarded<uint32_t> got(frame_pixels() + (size_t)W, 0x55555555u), want(frame_pixels() + (size_t)W, 0x55555555u);
            form(got.data());
            ref(want.data());
            int drawn = 0;
            for (size_t i = 0; i < want.size(); i++) drawn += want.data()[i] != 0x55555555u;
            EXPECT_EQ(got.all, want.all) << W << " x " << H;
            EXPECT_GT(drawn, W * H / 16) << W << " x " << H;
        }
        memset(packf.sparks, 0, sizeof packf.sparks);
    });
    restore_render_size();
}

TEST(SceneForms, PackfFill) {
    forms_walk("packf_fill", packf_fill_forms, [&](PackfFillFn form, PackfFillFn ref) {
        const uint8_t rgb[3] = {10, 200, 255};
        for (const int w : form_odd_widths) {
            use_render_size(w, 3);
            Guarded<uint32_t> got((size_t)w * 3, 0x99999999u), want((size_t)w * 3, 0x99999999u);
            form(got.data(), rgb);
            ref(want.data(), rgb);
            ASSERT_EQ(got.all, want.all) << w;
            EXPECT_EQ(got.data()[0], 0x000AC8FFu);
        }
    });
    restore_render_size();
}

// Whole frames of t_qr: random data bytes (both colours of scan lines at every alpha), pictures
// of clear, opaque and half-clear pixels, widths that leave the column steps short and heights
// that end inside a 64-row band, the code and its frames on and alone.
TEST(SceneForms, QrDraw) {
    Rng rng{99};
    coltab_formula_once();
    auto texel = [&](int, int) {
        const uint32_t v = rng.next(), a = v >> 24;
        const uint32_t alpha = a < 96 ? 0u : a < 160 ? 255u : (v >> 16) & 0xFF;
        return (rng.next() & 0x00FFFFFFu) | alpha << 24;
    };
    for (uint8_t& b : qrdata.line_bytes) b = (uint8_t)(rng.next() >> 24);
    make_picture32(&qrdata.code_col, 61, 1500, texel);
    make_picture32(&qrdata.code, 120, 900, texel);
    make_picture32(&qrdata.stripe, 64, 500, texel);
    make_picture32(&qrdata.qr, 50, 40, texel);
    forms_walk("qr_draw", qr_draw_forms, [&](QrDrawFn form, QrDrawFn ref) {
        const struct {
            int w, h, time, qr, qr_only;
        } cases[] = {{643, 361, 12345, 1, 0}, {333, 250, 5000, 1, 0}, {129, 65, 161803, 1, 0}, {65, 127, 999, 1, 1}};
        for (const auto& c : cases) {
            use_render_size(c.w, c.h);
            TQrParams p = {17, 200, 96, 0, 2000.0f, (uint8_t)c.qr, (uint8_t)c.qr_only};
            show_time = c.time;
            Guarded<uint32_t> got(frame_pixels() + (size_t)c.w, 0x55555555u), want(frame_pixels() + (size_t)c.w, 0x55555555u);
            form(got.data(), &p);
            ref(want.data(), &p);
            EXPECT_EQ(got.all, want.all) << c.w << " x " << c.h << " at " << c.time;
        }
    });
    for (Picture* pic : {&qrdata.code_col, &qrdata.code, &qrdata.stripe, &qrdata.qr}) picture_free(pic);
    memset(qrdata.line_bytes, 0, sizeof qrdata.line_bytes);
    show_time = 0;
    restore_render_size();
}

}  // namespace
