// The posteffect kernels' forms: colour, hue, channel tables, modulo, difference and the mirror
// band, each form against its table's scalar reference on odd sizes inside guard words.
#include <random>

#include "base/frame.h"
#include "forms/form_check.h"
#include "gfx/gfxlib.h"
#include "gfx/pixel_ops.h"
#include "posteffects/fx_colour.h"
#include "posteffects/fx_geometry.h"
#include "posteffects/fx_stores.h"
#include "support/module_harness.h"

namespace {

// Random pixels, the first 256 of them holding every value in every channel.
std::vector<uint32_t> colour_pixels(int n, std::mt19937& rng) {
    std::vector<uint32_t> p(n);
    for (int i = 0; i < n; i++) p[i] = rng();
    // 7 and 13 are odd, so multiplying by them modulo 256 only reorders the 256 values and no
    // channel skips or repeats one. A width below 256 gets just the start of the ramp: n 5 has 0
    // to 4 in the low byte. The top byte stays random.
    for (int i = 0; i < n && i < 256; i++)
        p[i] = (uint32_t)i | (uint32_t)((i * 7) & 255) << 8 | (uint32_t)((i * 13) & 255) << 16 | (p[i] & 0xFF000000u);
    return p;
}

// run(fn, pixels, n) on the same input through both forms: the same bytes, nothing outside.
template <class Fn, class Run>
void same_pixels(Fn form, Fn reference, Run&& run, const char* what) {
    // The seed is fixed here, so each call sees the same pictures and a failure repeats. The
    // generator runs on across the widths, so they do not share pixels.
    std::mt19937 rng(0x5EED);
    for (int n : form_odd_widths) {
        const std::vector<uint32_t> src = colour_pixels(n, rng);
        // The kernels work in place, so each form needs its own copy of the source.
        Guarded<uint32_t> a(n), b(n);
        std::copy(src.begin(), src.end(), a.data());
        std::copy(src.begin(), src.end(), b.data());
        run(form, a.data(), n);
        run(reference, b.data(), n);
        // A failed ASSERT returns from this helper only: the remaining widths are dropped, but the
        // caller still goes on to its next level or colour.
        ASSERT_TRUE(a.intact()) << what << " n " << n;
        ASSERT_TRUE(std::equal(b.data(), b.data() + n, a.data())) << what << " n " << n;
    }
}

TEST(FxColourForms, StreamingKernelsGiveTheReferenceBytes) {
    forms_walk("fx_colour_ops", fx_colour_forms, [](const FxColourOps* form, const FxColourOps* reference) {
        same_pixels(form->nega, reference->nega, [](auto fn, uint32_t* p, int n) { fn(p, n); }, "nega");
        for (int level : {2, 3, 7, 64, 127, 128, 200, 254, 255})
            same_pixels(form->posterize, reference->posterize,
                        [&](auto fn, uint32_t* p, int n) { fn(p, n, level); }, "posterize");
        same_pixels(form->gray, reference->gray, [](auto fn, uint32_t* p, int n) { fn(p, n); }, "gray");
        std::mt19937 rng(77);
        // 127 and 128 lie either side of a byte's sign bit, where a signed compare would order
        // values differently from an unsigned one.
        for (int t : {0, 1, 55, 127, 128, 177, 254, 255}) {
            // Drawn once per t and captured by reference, so the form and the reference write the
            // same two colours.
            const uint32_t low = rng(), high = rng();
            same_pixels(form->threshold, reference->threshold,
                        [&](auto fn, uint32_t* p, int n) { fn(p, n, t, low, high); }, "threshold");
        }
        for (uint32_t colour : {0x00000000u, 0x00FFFFFFu, 0x00C8B4DCu, 0xFF010203u, 0x7F80FE01u})
            same_pixels(form->scale, reference->scale,
                        [&](auto fn, uint32_t* p, int n) { fn(p, n, colour); }, "scale");
    });
}

// The scalar rows give the bytes of the pixel ops they stand for, written out on a few pixels.
TEST(FxColourForms, ScalarRowsKeepThePixelOpsBytes) {
    // The last entry of the table is the scalar form. Its results are held against literal values
    // here, since comparing forms with one another cannot show an error they share.
    const FxColourOps* ops = fx_colour_forms[FX_COLOUR_FORMS - 1].fn;
    struct Case {
        uint32_t in, gray, threshold, scale;
    } cases[] = {
        // gray: floor((28 B + 151 G) / 256) + floor(76 R / 256); threshold at t 127 between
        // 0x11223344 and 0xAABBCCDD; scale by 0x80FF4020
        {0x00000000u, 0x00000000u, 0x11223344u, 0x00000000u},
        {0xFFFFFFFFu, 0xFDFDFDFDu, 0xAABBCCDDu, 0x7FFE3F1Fu},
        {0x80808080u, 0x7F7F7F7Fu, 0xAABBCCDDu, 0x407F2010u},
        {0x7F7F7F7Fu, 0x7D7D7D7Du, 0x11223344u, 0x3F7E1F0Fu},
        {0x12345678u, 0x4E4E4E4Eu, 0x11223344u, 0x0933150Fu},
    };
    // Gray of 0x12345678: B 120 and G 86 give floor(16346 / 256) = 63, R 52 gives floor(3952 /
    // 256) = 15, and the sum 78 is 0x4E in all four bytes. The two floors are taken apart. At t
    // 127, 0x80808080 with gray 127 takes the high colour and 0x7F7F7F7F with gray 125 the low
    // one.
    for (const Case& c : cases) {
        uint32_t p = c.in;
        ops->gray(&p, 1);
        EXPECT_EQ(p, c.gray) << std::hex << c.in;
        p = c.in;
        ops->threshold(&p, 1, 127, 0x11223344u, 0xAABBCCDDu);
        EXPECT_EQ(p, c.threshold) << std::hex << c.in;
        p = c.in;
        // Each byte, the top one included, becomes floor(byte * colour byte / 256), so a colour
        // byte of 255 is not quite the identity: 255 becomes 254, and 0x34 becomes 0x33.
        ops->scale(&p, 1, 0x80FF4020u);
        EXPECT_EQ(p, c.scale) << std::hex << c.in;
    }
}

TEST(FxColourForms, HueGivesTheReferenceBytesForTheFormulaAndAnyTable) {
    coltab_formula_once();
    // coltab is shared by the whole program and the second pass overwrites it, so all its rows are
    // saved here and put back at the end.
    std::vector<uint8_t> keep(&coltab[0][0], &coltab[0][0] + (size_t)COLTAB_ROWS * 256);
    for (int table = 0; table < 2; table++) {
        if (table == 1) {  // each row random bytes: the arithmetic forms must read the table
            std::mt19937 rng(383);
            for (int r = 0; r < COLTAB_ROWS; r++)
                for (int v = 0; v < 256; v++) coltab[r][v] = (uint8_t)rng();
        }
        forms_walk("fx_hue_form", fx_hue_forms, [&](FxHueFn form, FxHueFn reference) {
            for (int level : {0, 1, 64, 127, 128, 200, 255, 256, 300, 383}) {
                // The plan has to be made after the table is filled, since its formula flag tells
                // whether the table still holds the formula: 1 in the first pass, 0 over random
                // rows.
                const FxHuePlan plan = fx_hue_plan(level);
                ASSERT_EQ(plan.formula, table == 0 ? 1 : 0) << level;
                same_pixels(form, reference, [&](auto fn, uint32_t* p, int n) { fn(p, n, &plan); }, "hue");
            }
            // a pair of orders the plans never make
            FxHuePlan odd = fx_hue_plan(77);
            // Only the two orders change. The rest of the plan stays as made for level 77 from the
            // current table, so the pair is tried in both passes.
            odd.order_a = 2, odd.order_b = 2;
            same_pixels(form, reference, [&](auto fn, uint32_t* p, int n) { fn(p, n, &odd); }, "hue 2/2");
        });
    }
    std::copy(keep.begin(), keep.end(), &coltab[0][0]);
}

TEST(FxColourForms, ChannelTablesGiveTheReferenceBytes) {
    // Static, so that the lambdas below can name it without capturing it.
    static FxChannelTable table;
    forms_walk("fx_channel_table_form", fx_channel_table_forms, [](FxChannelTableFn form, FxChannelTableFn reference) {
        for (int level : {0, 17, 64, 127, 200, 255}) {
            fx_gamma_table(table.t, level);
            // The fill comes after every change to table.t and before the kernels run. Both forms
            // read this one table, so the test shows that they agree, not that the curve is right.
            fx_channel_table_fill(&table);
            same_pixels(form, reference, [](auto fn, uint32_t* p, int n) { fn(p, n, &table); }, "gamma");
        }
        fx_posterize_table(table.t, 37);
        fx_channel_table_fill(&table);
        same_pixels(form, reference, [](auto fn, uint32_t* p, int n) { fn(p, n, &table); }, "posterize 37");
    });
}

TEST(FxColourForms, ModuloRowsGiveTheReferenceBytes) {
    forms_walk("fx_modulo_row_form", fx_modulo_row_forms, [](FxModuloRowFn form, FxModuloRowFn reference) {
        std::mt19937 rng(9);
        // One column value per pixel, so this must be at least as long as the widest run in
        // form_odd_widths.
        std::vector<uint8_t> columns(2048);
        for (uint8_t& c : columns) c = (uint8_t)rng();
        for (uint32_t ry : {0u, 1u, 77u, 128u, 254u, 255u})
            same_pixels(form, reference, [&](auto fn, uint32_t* p, int n) { fn(p, columns.data(), ry, n); },
                        "modulo");
    });
}

// Every period of screen, from columns that are and are not a multiple of the lane count, with
// screen entries at the means' ends and between.
TEST(FxColourForms, DitherRowsGiveTheReferenceBytes) {
    forms_walk("fx_dither_row_form", fx_dither_row_forms, [](FxDitherRowFn form, FxDitherRowFn reference) {
        std::mt19937 rng(21);
        for (int period : {4, 8, 16}) {
            // Sized for the longest period. A shorter one fills only its first entries, those that
            // the mask period - 1 can reach.
            uint8_t screen[16];
            for (int k = 0; k < period; k++) screen[k] = (uint8_t)(k == 0 ? 0 : k == 1 ? 255 : rng());
            const uint32_t low = 0x01020304u, high = 0xF0E0D0C0u;
            // The start column sets the phase within the screen: 13 is phase 1 at period 4, 5 at
            // period 8 and 13 at period 16.
            for (int x0 : {0, 3, 8, 13})
                same_pixels(form, reference,
                            [&](auto fn, uint32_t* p, int n) { fn(p, screen, period - 1, x0, n, low, high); },
                            "dither");
        }
    });
}

// Every row value, column value and divisor the pattern can meet: each pixel's three channels
// hold the divisor, the columns run 0..255.
TEST(FxColourForms, ModuloRowsGiveTheReferenceForEveryDivisor) {
    // The column value equals the pixel index, so one call of 256 pixels meets every column value
    // for a given row and divisor.
    std::vector<uint8_t> columns(256);
    for (int x = 0; x < 256; x++) columns[x] = (uint8_t)x;
    forms_walk("fx_modulo_row_form", fx_modulo_row_forms, [&](FxModuloRowFn form, FxModuloRowFn reference) {
        int wrong = 0;
        for (uint32_t ry = 0; ry < 256; ry++)
            for (uint32_t d = 0; d < 256; d++) {
                uint32_t a[256], b[256];
                // The product repeats d in the three low bytes without a carry: 0x2A gives
                // 0x002A2A2A. The top byte holds x, so a form that treats it differently from the
                // reference shows up too.
                for (int x = 0; x < 256; x++) a[x] = b[x] = d * 0x010101u | (uint32_t)x << 24;
                form(a, columns.data(), ry, 256);
                reference(b, columns.data(), ry, 256);
                // The count rises on every mismatch but only the first three are printed, which
                // keeps a broken form from flooding the log. The check after the loops reports the
                // total.
                if (memcmp(a, b, sizeof a) && wrong++ < 3) ADD_FAILURE() << "row " << ry << " divisor " << d;
            }
        EXPECT_EQ(wrong, 0);
    });
}

TEST(FxColourForms, DifferenceGivesTheReferenceBytesInFrameAndStore) {
    forms_walk("fx_difference_form", fx_difference_forms, [](FxDifferenceFn form, FxDifferenceFn reference) {
        std::mt19937 rng(3);
        for (int n : form_odd_widths)
            for (int type = 0; type < 3; type++) {
                std::vector<uint8_t> cur(n), prev(n);
                for (uint8_t& c : cur) c = (uint8_t)rng();
                // Every third byte of prev equals cur or differs in the lowest bit alone, as 0x40
                // against 0x40 or 0x41. Random bytes would seldom give such small differences.
                for (int i = 0; i < n; i++) prev[i] = i % 3 ? (uint8_t)rng() : (uint8_t)(cur[i] ^ (rng() & 1));
                Guarded<uint8_t> c1(n), p1(n), c2(n), p2(n);
                std::copy(cur.begin(), cur.end(), c1.data());
                std::copy(cur.begin(), cur.end(), c2.data());
                std::copy(prev.begin(), prev.end(), p1.data());
                std::copy(prev.begin(), prev.end(), p2.data());
                form(c1.data(), p1.data(), n, type);
                reference(c2.data(), p2.data(), n, type);
                ASSERT_TRUE(c1.intact() && p1.intact()) << "n " << n << " type " << type;
                ASSERT_TRUE(std::equal(c2.data(), c2.data() + n, c1.data())) << "n " << n << " type " << type;
                // The second buffer is compared as well as the first, because a form must leave
                // both as the reference does.
                ASSERT_TRUE(std::equal(p2.data(), p2.data() + n, p1.data())) << "n " << n << " type " << type;
            }
    });
}

TEST(FxColourForms, MirrorSmoothBandGivesTheReferenceBytes) {
    coltab_formula_fresh();
    forms_walk("fx_mirror_smooth_form", fx_mirror_smooth_forms, [](FxMirrorSmoothFn form, FxMirrorSmoothFn reference) {
        std::mt19937 rng(11);
        const int sizes[][2] = {{257, 3}, {258, 1}, {260, 2}, {263, 5}, {301, 4}, {1283, 2}};
        for (const auto& size : sizes) {
            // The kernels receive only a pointer and take the dimensions from the render size, so
            // it must be set before frame_pixels() is read and the buffers are made.
            use_render_size(size[0], size[1]);
            const int n = (int)frame_pixels();
            Guarded<uint32_t> a(n), b(n);
            for (int i = 0; i < n; i++) a.data()[i] = b.data()[i] = rng();
            form(a.data());
            reference(b.data());
            // EXPECT rather than ASSERT, so a mismatch still lets the other sizes run and the
            // render size be restored.
            EXPECT_TRUE(a.intact()) << size[0] << "x" << size[1];
            EXPECT_TRUE(std::equal(b.data(), b.data() + n, a.data())) << size[0] << "x" << size[1];
        }
        restore_render_size();
    });
}

}  // namespace
