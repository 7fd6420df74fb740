// The pixel operations' forms against their scalar reference, operation by operation, on frames of
// odd sizes with guard words around every buffer.
#include <random>
#include <string>
#include <vector>

#include "base/frame.h"
#include "forms/form_check.h"
#include "gfx/pixel_ops.h"
#include "tests/support/render_size.h"

namespace {

// Takes one rng value per element and keeps its low bits through T(), so a byte buffer uses as
// many draws as a pixel buffer of the same length. The fill covers the n elements and leaves the
// guard words as Guarded set them.
template <class T>
Guarded<T> random_buffer(std::mt19937& rng, size_t n) {
    Guarded<T> g(n);
    for (size_t i = 0; i < n; i++) g.data()[i] = T(rng());
    return g;
}

// The arguments of one run, shared by the form and the reference. The pointers are borrowed from
// buffers the test holds for a whole width, and they point to const so that both runs read the
// same input.
struct Inputs {
    // level can lie outside 0 .. 255; count is -1 at level 0 and otherwise 0 .. w * h.
    int w, h, level, count;
    uint32_t colour, colour2;
    const uint32_t *src, *map, *ramp, *index32, *pic;
    const uint8_t *index, *table, *tb, *tg, *tr, *ident, *grey;
};

// One operation run by both forms on copies of the same frames; dst (32-bit) and dst8 (bytes) are
// compared whole, guards included.
struct Case {
    const char* name;
    // A plain function pointer, so the lambdas below cannot capture: everything an operation needs
    // has to come through Inputs.
    void (*run)(const PixelOpsRow* form, uint32_t* dst, uint8_t* dst8, const Inputs& in);
};

// The entries run in parts cut the rows into bands, and the reference runs the same bands, so they
// compare bands with bands. Several draw the lower band first, so a form must not count on the
// rows above being done. Two offset_warp entries pass dst again as source or as map, where a form
// that loads many pixels before it stores must still give what the scalar order gives.
const Case cases[] = {
    {"blend_const", [](const PixelOpsRow* f, uint32_t* d, uint8_t*, const Inputs& in) { f->blend_const(d, in.src, in.level, in.count); }},
    {"blend_const_stride", [](const PixelOpsRow* f, uint32_t* d, uint8_t*, const Inputs& in) { f->blend_const_stride(d, in.pic, in.level, 3); }},
    {"blend_indexed", [](const PixelOpsRow* f, uint32_t* d, uint8_t*, const Inputs& in) { f->blend_indexed(d, in.src, in.index, in.table); }},
    {"blend_luma_ramp", [](const PixelOpsRow* f, uint32_t* d, uint8_t*, const Inputs& in) { f->blend_luma_ramp(in.ramp, d, in.src, in.level, in.count); }},
    {"invert_blend", [](const PixelOpsRow* f, uint32_t* d, uint8_t*, const Inputs& in) { f->invert_blend(d, in.level); }},
    {"add_crossfade", [](const PixelOpsRow* f, uint32_t* d, uint8_t*, const Inputs& in) { f->add_crossfade(d, in.src, in.level, in.count); }},
    {"add_fold_crossfade", [](const PixelOpsRow* f, uint32_t* d, uint8_t*, const Inputs& in) { f->add_fold_crossfade(d, in.src, in.level, in.count); }},
    {"dif_crossfade", [](const PixelOpsRow* f, uint32_t* d, uint8_t*, const Inputs& in) { f->dif_crossfade_rows(d, in.src, in.level, 0, render_height); }},
    {"dif_crossfade in two parts", [](const PixelOpsRow* f, uint32_t* d, uint8_t*, const Inputs& in) { f->dif_crossfade_rows(d, in.src, in.level, render_height / 2, render_height); f->dif_crossfade_rows(d, in.src, in.level, 0, render_height / 2); }},
    {"multiply_crossfade", [](const PixelOpsRow* f, uint32_t* d, uint8_t*, const Inputs& in) { f->multiply_crossfade_rows(d, in.src, in.level, 0, render_height); }},
    {"multiply_crossfade in two parts", [](const PixelOpsRow* f, uint32_t* d, uint8_t*, const Inputs& in) { f->multiply_crossfade_rows(d, in.src, in.level, render_height / 2, render_height); f->multiply_crossfade_rows(d, in.src, in.level, 0, render_height / 2); }},
    {"add_saturate", [](const PixelOpsRow* f, uint32_t* d, uint8_t*, const Inputs& in) { f->add_saturate(d, in.src, in.count); }},
    {"sub_saturate", [](const PixelOpsRow* f, uint32_t* d, uint8_t*, const Inputs& in) { f->sub_saturate(d, in.src, in.count); }},
    {"add_color", [](const PixelOpsRow* f, uint32_t* d, uint8_t*, const Inputs& in) { f->add_color(d, in.colour, in.count); }},
    {"gray", [](const PixelOpsRow* f, uint32_t* d, uint8_t*, const Inputs&) { f->gray(d); }},
    {"luma8", [](const PixelOpsRow* f, uint32_t*, uint8_t* d8, const Inputs& in) { f->luma8(d8, in.src); }},
    {"saturation", [](const PixelOpsRow* f, uint32_t* d, uint8_t*, const Inputs& in) { f->saturation(d, in.level); }},
    {"threshold_sum", [](const PixelOpsRow* f, uint32_t* d, uint8_t*, const Inputs& in) { f->threshold_sum_rows(d, in.level, in.colour, in.colour2, 0, render_height); }},
    {"threshold_sum in three parts", [](const PixelOpsRow* f, uint32_t* d, uint8_t*, const Inputs& in) {
         // The heights used are 3 and 5, which give a = 1 and b = 2 or 4, so no band is empty. The
         // last row goes first and the middle band last.
         const int a = render_height / 3, b = render_height - 1;
         f->threshold_sum_rows(d, in.level, in.colour, in.colour2, b, render_height);
         f->threshold_sum_rows(d, in.level, in.colour, in.colour2, 0, a);
         f->threshold_sum_rows(d, in.level, in.colour, in.colour2, a, b);
     }},
    {"threshold_channels", [](const PixelOpsRow* f, uint32_t* d, uint8_t*, const Inputs& in) { f->threshold_channels(d, in.level, in.colour, in.colour2); }},
    {"scale", [](const PixelOpsRow* f, uint32_t* d, uint8_t*, const Inputs& in) { f->scale_rows(d, in.colour, 0, render_height); }},
    {"scale in two parts", [](const PixelOpsRow* f, uint32_t* d, uint8_t*, const Inputs& in) { f->scale_rows(d, in.colour, 0, render_height / 2); f->scale_rows(d, in.colour, render_height / 2, render_height); }},
    {"multiply", [](const PixelOpsRow* f, uint32_t* d, uint8_t*, const Inputs& in) { f->multiply_rows(d, in.src, 0, render_height); }},
    {"multiply in two parts", [](const PixelOpsRow* f, uint32_t* d, uint8_t*, const Inputs& in) { f->multiply_rows(d, in.src, 0, render_height / 2); f->multiply_rows(d, in.src, render_height / 2, render_height); }},
    {"scale_quarter", [](const PixelOpsRow* f, uint32_t* d, uint8_t*, const Inputs& in) { f->scale_quarter(d, in.src, in.level * 3); }},
    {"colour_tables", [](const PixelOpsRow* f, uint32_t* d, uint8_t*, const Inputs& in) { f->colour_tables_rows(d, in.src, in.tb, in.tg, in.tr, 0, render_height); }},
    {"colour_tables in two parts", [](const PixelOpsRow* f, uint32_t* d, uint8_t*, const Inputs& in) { f->colour_tables_rows(d, in.src, in.tb, in.tg, in.tr, 0, render_height / 2); f->colour_tables_rows(d, in.src, in.tb, in.tg, in.tr, render_height / 2, render_height); }},
    {"colour_tables identity", [](const PixelOpsRow* f, uint32_t* d, uint8_t*, const Inputs& in) { f->colour_tables_rows(d, in.src, in.ident, in.ident, in.ident, 0, render_height); }},
    {"grey_sum_table", [](const PixelOpsRow* f, uint32_t* d, uint8_t*, const Inputs& in) { f->grey_sum_table_rows(d, in.src, in.grey, 0, render_height); }},
    {"grey_sum_table in two parts", [](const PixelOpsRow* f, uint32_t* d, uint8_t*, const Inputs& in) { f->grey_sum_table_rows(d, in.src, in.grey, 0, render_height / 2); f->grey_sum_table_rows(d, in.src, in.grey, render_height / 2, render_height); }},
    {"gather", [](const PixelOpsRow* f, uint32_t* d, uint8_t*, const Inputs& in) { f->gather(reinterpret_cast<const uint8_t*>(in.src), d, in.index32, in.count); }},
    {"offset_warp", [](const PixelOpsRow* f, uint32_t* d, uint8_t*, const Inputs& in) { f->offset_warp(d, in.src, in.map, in.level / 2); }},
    {"offset_warp in place", [](const PixelOpsRow* f, uint32_t* d, uint8_t*, const Inputs& in) { f->offset_warp(d, d, in.map, in.level / 2); }},
    {"offset_warp onto its map", [](const PixelOpsRow* f, uint32_t* d, uint8_t*, const Inputs& in) { f->offset_warp(d, in.src, d, in.level / 2); }},
    {"deinterlace_even", [](const PixelOpsRow* f, uint32_t* d, uint8_t*, const Inputs& in) { f->deinterlace_even(in.src, d, in.w, in.h); }},
    {"deinterlace_odd", [](const PixelOpsRow* f, uint32_t* d, uint8_t*, const Inputs& in) { f->deinterlace_odd(in.src, d, in.w, in.h); }},
    {"gradient_fill", [](const PixelOpsRow* f, uint32_t* d, uint8_t*, const Inputs& in) {
         // Each mode starts one pixel later and asks for one pixel less, so the fills share their
         // end: a count of 10 asks for 10, 9, 8 and 7 pixels from four different alignments.
         // Counts of -1 and 0 become 1.
         for (int mode = 0; mode < 4; mode++) f->gradient_fill(d + mode, in.colour, in.count < 1 ? 1 : in.count - mode, mode);
     }},
    {"gradient_rows", [](const PixelOpsRow* f, uint32_t* d, uint8_t*, const Inputs& in) {
         // Moving the source on by one pixel per mode gives the four modes four different source
         // alignments.
         for (int mode = 0; mode < 4; mode++) f->gradient_rows(d, in.src + mode, in.h, mode);
     }},
    {"gradient_rows in parts", [](const PixelOpsRow* f, uint32_t* d, uint8_t*, const Inputs& in) {
         for (int mode = 0; mode < 4; mode++) {
             // The bounds reach outside the frame on purpose: with h = 5 the parts are 2 .. 8 and
             // -2 .. 2. A form has to treat the rows outside 0 .. h as the reference does.
             f->gradient_rows_part(d, in.src + mode, in.h, mode, in.h / 2, in.h + 3);
             f->gradient_rows_part(d, in.src + mode, in.h, mode, -2, in.h / 2);
         }
     }},
};

// Levels on both sides of every split and clamp the operations make.
constexpr int levels[] = {-5, 0, 1, 63, 64, 126, 127, 128, 129, 200, 254, 255, 256, 300};

TEST(PixelOpsForms, EveryFormGivesTheReferenceBytes) {
    // The generator lives outside the walk and runs on from form to form, so each form meets
    // different data. The data of a case depends on every draw before it: adding or reordering
    // draws changes all that follows.
    std::mt19937 rng(20240611);
    forms_walk("pixel_ops", pixel_ops_forms, [&](const PixelOpsRow* form, const PixelOpsRow* ref) {
        for (int w : form_odd_widths) {
            // Odd heights make the two-part cases split unevenly, 3 rows into 1 and 2, 5 rows into
            // 2 and 3.
            const int h = w > 100 ? 3 : 5;
            // Has to come before the runs: gray and luma8 are given no size, and the row cases
            // read render_height.
            RenderSize size(w, h);
            const int n = w * h;
            Guarded<uint32_t> src = random_buffer<uint32_t>(rng, n), map = random_buffer<uint32_t>(rng, n);
            // The extra pixel per row covers the 3 bytes with room to spare: at 7 x 5 the rows
            // take 5 * 31 = 155 bytes of the 160 allocated.
            Guarded<uint32_t> pic = random_buffer<uint32_t>(rng, n + h);  // a window 3 bytes wider a row
            Guarded<uint8_t> index = random_buffer<uint8_t>(rng, n);
            std::vector<uint32_t> ramp(2304), index32(n);
            // The multiplier puts the same value in both 16-bit halves, with no carry between
            // them: 299 gives 0x012B012B. Values above 255 are included.
            for (uint32_t& e : ramp) e = uint32_t(rng() % 300) * 0x00010001u;
            // These are byte offsets from 0 to 4n - 4, so a 4-byte read at the largest one ends
            // exactly at the end of src. Most are not multiples of 4, which makes gather read
            // across pixel boundaries.
            for (int i = 0; i < n; i++) index32[i] = uint32_t(rng() % uint32_t(n * 4 - 3));
            uint8_t table[256], tb[256], tg[256], tr[256], ident[256], grey[768];
            for (int k = 0; k < 256; k++)
                table[k] = uint8_t(rng()), tb[k] = uint8_t(rng()), tg[k] = uint8_t(rng()), tr[k] = uint8_t(rng()), ident[k] = uint8_t(k);
            for (uint8_t& g : grey) g = uint8_t(rng());
            unsigned turn = 0;
            for (const Case& c : cases)
                for (int level : levels) {
                    // Level 0 takes no draw and passes -1; the n + 1 lets the other levels reach
                    // both 0 and the full n.
                    const int count = level == 0 ? -1 : int(rng() % uint32_t(n + 1));
                    // Braced initialisers are evaluated left to right, so the two colours come
                    // from rng in a fixed order.
                    const Inputs in = {w, h, level, count, uint32_t(rng()), uint32_t(rng()), src.data(), map.data(), ramp.data(),
                                       index32.data(), pic.data(), index.data(), table, tb, tg, tr, ident, grey};
                    // dst starts 0..7 pixels past a 32-byte boundary in turn: the wide forms align
                    // their stores first; the pixels either side of dst stay as they were
                    Guarded<uint32_t> a = random_buffer<uint32_t>(rng, n + 8), b = a;
                    // Picks k so that the address of dst in pixels is turn modulo 8. If a.data()
                    // lies 3 pixels past a boundary, turn 5 gives k = 2 and turn 1 gives k = 6.
                    // The subtraction may wrap, which does no harm because 8 divides the unsigned
                    // range. With k at most 7, the n + 8 pixels always hold the frame.
                    const int k = int((turn++ - reinterpret_cast<uintptr_t>(a.data()) / 4) % 8);
                    // Exactly n bytes with no slack, so a luma8 store past the last pixel lands in
                    // the guard words.
                    Guarded<uint8_t> a8 = random_buffer<uint8_t>(rng, n), b8 = a8;
                    c.run(form, a.data() + k, a8.data(), in);
                    c.run(ref, b.data() + k, b8.data(), in);
                    const std::string what = std::string(c.name) + " " + std::to_string(w) + "x" + std::to_string(h) +
                                             " level " + std::to_string(level) + " count " + std::to_string(count) +
                                             " dst at " + std::to_string(k);
                    // ASSERT returns from the lambda, so a failure ends the walk's call for this
                    // form, not just this case.
                    ASSERT_TRUE(a.intact() && a8.intact()) << what << ": wrote outside the frame";
                    // Comparing the whole buffers also finds a stray write into the spare pixels
                    // around dst, which the guard words cannot see.
                    ASSERT_TRUE(a.all == b.all && a8.all == b8.all) << what;
                }
        }
    });
}

// The add fold at every level, over every pair of a base byte and a scaled byte in every byte of
// the pixel: 65536 pixels, each byte walking the pairs in its own order so that neighbours differ;
// 3 more pixels leave a tail.
TEST(PixelOpsForms, AddFoldEveryLevelAndEveryBytePair) {
    constexpr int N = 65536 + 3;
    // One row of N pixels, so the -1 passed as count below stands for all of them.
    RenderSize size(N, 1);
    Guarded<uint32_t> base(N), scaled(N);
    for (int i = 0; i < N; i++) {
        uint32_t b = 0, x = 0;
        for (int k = 0; k < 4; k++) {
            // Adding a constant modulo 65536 only shifts the sequence, so each byte still meets
            // every pair once in 65536 pixels. At i = 0 the four pairs are 0x0000, 0x401B, 0x8036
            // and 0xC051, giving base 0x51361B00 and scaled 0xC0804000.
            const uint32_t pair = uint32_t(i + 16411 * k) & 0xFFFF;
            b |= (pair & 0xFF) << (8 * k);
            x |= (pair >> 8) << (8 * k);
        }
        base.data()[i] = b, scaled.data()[i] = x;
    }
    forms_walk("pixel_ops", pixel_ops_forms, [&](const PixelOpsRow* form, const PixelOpsRow* ref) {
        for (int level = 0; level <= 255; level++) {
            // below the split dst is the base and src is scaled; from it, the other way round
            const bool below = level < 127;
            // The operation overwrites dst, so each level starts from copies and leaves base and
            // scaled intact for the next.
            Guarded<uint32_t> got = below ? base : scaled, want = got;
            const uint32_t* src = below ? scaled.data() : base.data();
            form->add_fold_crossfade(got.data(), src, level, -1);
            ref->add_fold_crossfade(want.data(), src, level, -1);
            ASSERT_TRUE(got.intact()) << "level " << level;
            ASSERT_TRUE(got.all == want.all) << "level " << level;
        }
    });
}

}  // namespace
