// The forms of the line, triangle, blit, scaler, rotozoom, noise and qvadist kernels, each against its
// scalar reference byte for byte on odd sizes, with guard words round what they write.
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "base/frame.h"
#include "gfx/blit_lanes.h"
#include "gfx/gfxlib.h"
#include "gfx/line_batch.h"
#include "gfx/model3d.h"
#include "gfx/picture.h"
#include "gfx/raster.h"
#include "gfx/scale.h"
#include "gfx/sys3d.h"
#include "sources/media/noise.h"
#include "sources/media/qvadist.h"
#include "sources/media/rotozoom.h"
#include "tests/forms/form_check.h"
#include "tests/forms/raster_faces.h"
#include "tests/support/module_harness.h"

namespace {

// The height of the frames in RotozoomMap, which draws rows 0 .. ROWS.
constexpr int ROWS = 7;

// A frame of the render size with guard words round it, filled from rng.
struct Frame {
    // Copying a Frame copies its pixels, and the tests rely on this: they fill one frame, copy it,
    // and give one to the form and the other to the reference.
    Guarded<uint32_t> px;
    // The cast makes the product a size_t multiplication, so it cannot overflow int.
    Frame(int w, int h, std::mt19937& rng) : px((size_t)w * h) {
        for (size_t i = 0; i < px.size(); i++) px.data()[i] = rng();
    }
};

// Holds the global render size for a scope. The destructor also runs when an ASSERT leaves the
// function early, so a failed test does not pass its size on to the next one.
struct RenderSize {
    RenderSize(int w, int h) { use_render_size(w, h); }
    ~RenderSize() { restore_render_size(); }
};

// A line with both ends inside 0 .. w - 2, 0 .. h - 2: long, short, upright and level.
void inside_line(std::mt19937& rng, int w, int h, int* x0, int* y0, int* x1, int* y1) {
    *x0 = (int)(rng() % (unsigned)(w - 1)), *y0 = (int)(rng() % (unsigned)(h - 1));
    *x1 = (int)(rng() % (unsigned)(w - 1)), *y1 = (int)(rng() % (unsigned)(h - 1));
    // Shapes 3 and 4, two in five, keep the free random ends. The caller has to give w and h of at
    // least 2, or the modulo above divides by zero.
    const int shape = (int)(rng() % 5);
    if (shape == 0) *x1 = *x0;
    if (shape == 1) *y1 = *y0;
    // A short line: x moves by at most 3 and y goes down 2, both held inside the range. With w =
    // 10 and x0 = 8, a move of 3 is clamped back to 8; with y0 = h - 2 the line comes out level.
    if (shape == 2) *x1 = std::clamp(*x0 + (int)(rng() % 7) - 3, 0, w - 2), *y1 = std::clamp(*y0 + 2, 0, h - 2);
}

// 40 lines inside the frame on every odd width, each drawn by draw(frame a, frame b, ...) with a
// colour of its own; a and b must come out the same and a's guards intact.
struct LineCase {
    // t is the trial number, which lets a test vary its set-up by turns. The ends come in either
    // order, so x1 may be less than x0.
    int w, h, t, x0, y0, x1, y1;
    uint8_t rgb[3];
};
// draw must do the same work on both frames, the form on a and the reference on b. It also gets
// rng for parameters of its own, and those draws shift the lines that follow. The ASSERTs return
// from this function, so the first mismatch ends the remaining widths for that form.
template <class Draw>
void each_inside_line(uint32_t seed, int extra_rows, Draw&& draw) {
    // Seeded on each call, so every form walks the same sequence of lines.
    std::mt19937 rng(seed);
    for (int w : form_odd_widths) {
        if (w < 2) continue;
        // The 2 keeps h - 1 above zero for inside_line. With extra_rows = 9, width 17 gives 2 + 8
        // = 10 rows.
        const int h = w > 100 ? 6 : 2 + w % extra_rows;
        RenderSize size(w, h);
        for (int t = 0; t < 40; t++) {
            // New random pixels for each line, so a difference belongs to the one line named in
            // the message.
            Frame a(w, h, rng);
            Frame b = a;
            LineCase c = {w, h, t, 0, 0, 0, 0, {(uint8_t)rng(), (uint8_t)rng(), (uint8_t)rng()}};
            inside_line(rng, w, h, &c.x0, &c.y0, &c.x1, &c.y1);
            draw(a.px.data(), b.px.data(), c, rng);
            ASSERT_EQ(a.px.all, b.px.all) << w << "x" << h << " " << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1;
            ASSERT_TRUE(a.px.intact());
        }
    }
}

TEST(RasterForms, LineSteps) {
    forms_walk("line_steps", line_steps_forms, [](LineStepsFn form, LineStepsFn ref) {
        each_inside_line(1, 9, [&](uint32_t* a, uint32_t* b, const LineCase& c, std::mt19937& rng) {
            // Drawn once, before both calls, so that the form and the reference get the same step,
            // k and skip.
            const int step = 1 + (int)(rng() % 4), k = (int)(rng() % 256), skip = (int)(rng() & 1);
            form(a, c.x0, c.y0, c.x1, c.y1, step, k, skip, c.rgb);
            ref(b, c.x0, c.y0, c.x1, c.y1, step, k, skip, c.rgb);
        });
    });
}

// The pairs of a line as line_alpha_lanes hands them over, inside a window of rows.
TEST(RasterForms, LinePairs) {
    forms_walk("line_pairs", line_pairs_forms, [](LinePairsFn form, LinePairsFn ref) {
        each_inside_line(2, 11, [&](uint32_t* a, uint32_t* b, const LineCase& c, std::mt19937& rng) {
            // Copies, because the ordering calls below change the ends and c is const.
            int x0 = c.x0, y0 = c.y0, x1 = c.x1, y1 = c.y1;
            const int w = c.w, h = c.h;
            const int step = 1 + (int)(rng() % 3), k = (int)(rng() % 256);
            // band1 can pass the last row; the std::min below cuts it to h, and since band0 is at
            // most h - 1 at least one row remains.
            const int band0 = (int)(rng() % (unsigned)h), band1 = band0 + 1 + (int)(rng() % (unsigned)h);
            // a band of rows, or the whole frame as line_alpha draws it
            const uint32_t lo = c.t % 3 ? (uint32_t)(band0 * w) : 0;
            // lo is the first pixel index of the band and span its length in pixels. With w = 7, h
            // = 5, band0 = 3 and band1 = 6 they are 21 and 14, that is pixels 21 .. 34, the last
            // two rows. Every third trial leaves the window open with 0 and UINT32_MAX.
            const uint32_t span = c.t % 3 ? (uint32_t)(std::min(band1, h) - band0) * w : UINT32_MAX;
            int n, base, base_step, m, m_step, minor;
            // The line is stepped along its longer axis, and ties go to y. The strict comparison
            // means that x1 and x0 differ in this branch, so the division for the slope is never
            // by zero.
            if (abs(y1 - y0) < abs(x1 - x0)) {
                order_by_x(&x0, &y0, &x1, &y1);
                const int slope = (y1 - y0) * 65536 / (x1 - x0);
                // base counts along the longer axis and m holds the other coordinate in 16.16,
                // turned into a pixel offset by minor. A line from (2, 1) to (10, 5) with step 2
                // has slope 32768, n = 5 and m_step = 65536: columns 2, 4, 6, 8, 10 on rows 1 to
                // 5.
                n = (x1 - x0) / step + 1, base = x0, base_step = step, m = y0 * 65536, m_step = slope * step, minor = w;
            } else {
                order_by_y(&x0, &y0, &x1, &y1);
                // Both ends can be the same point, and then y1 - y0 is zero; slope 0 leaves a
                // single position.
                const int slope = y1 != y0 ? (x1 - x0) * 65536 / (y1 - y0) : 0;
                // The roles swap: base moves by whole rows, hence the factor w, and m carries x,
                // so minor is 1. A step that does not divide the length stops short of the end:
                // rows 1 to 5 with step 3 give n = 2, rows 1 and 4.
                n = (y1 - y0) / step + 1, base = y0 * w, base_step = step * w, m = x0 * 65536, m_step = slope * step;
                minor = 1;
            }
            form(a, n, base, base_step, m, m_step, minor, k, c.rgb, lo, span);
            ref(b, n, base, base_step, m, m_step, minor, k, c.rgb, lo, span);
        });
    });
}

TEST(RasterForms, LineRuns) {
    forms_walk("line_runs", line_runs_forms, [](LineRunsFn form, LineRunsFn ref) {
        std::mt19937 rng(3);
        for (int w : form_odd_widths) {
            if (w < 3) continue;
            const int h = w > 100 ? 9 : 4 + w % 13;
            RenderSize size(w, h);
            // One list for both calls, drawn in one go, so runs that cross have to blend in the
            // same order in the form as in the reference.
            std::vector<LineAlphaRun> runs;
            for (int i = 0; i < 30; i++) {
                int x0, y0, x1, y1;
                inside_line(rng, w, h, &x0, &y0, &x1, &y1);
                const uint8_t rgb[3] = {(uint8_t)rng(), (uint8_t)rng(), (uint8_t)rng()};
                LineAlphaRun r;
                // r is filled by line_alpha_run and kept just when that returns 1; for any other
                // result it is dropped unread.
                if (line_alpha_run(&r, x0, y0, x1, y1, rgb, (int)(rng() % 256), (int)(rng() & 1)) == 1) runs.push_back(r);
            }
            // y_begin is a row of the frame and y_end lies beyond it, so after the std::min the
            // band holds at least one row. With h = 9, y_begin = 7 and y_end = 13 the rows drawn
            // are 7 and 8.
            const int y_begin = (int)(rng() % (unsigned)h), y_end = y_begin + 1 + (int)(rng() % (unsigned)h);
            Frame a(w, h, rng);
            Frame b = a;
            form(a.px.data(), runs.data(), (int)runs.size(), y_begin, std::min(y_end, h));
            ref(b.px.data(), runs.data(), (int)runs.size(), y_begin, std::min(y_end, h));
            ASSERT_EQ(a.px.all, b.px.all) << w << "x" << h << " rows " << y_begin << ".." << y_end;
            ASSERT_TRUE(a.px.intact());
        }
    });
}

TEST(RasterForms, LineSegments) {
    forms_walk("line_segments", line_segments_forms, [](LineSegmentsFn form, LineSegmentsFn ref) {
        std::mt19937 rng(4);
        for (int w : form_odd_widths) {
            // No width is skipped here, and h can be 1: coord keeps its modulus at 1 or more, so a
            // frame of a single pixel works too.
            const int h = w > 100 ? 8 : 1 + w % 12;
            RenderSize size(w, h);
            std::vector<LineAlphaSegment> segments;
            for (int i = 0; i < 60; i++) {
                // mostly inside, some across the edges and beyond
                auto coord = [&](int s) { return rng() % 4 ? (int)(rng() % (unsigned)std::max(s - 1, 1)) : (int)(rng() % (unsigned)(3 * s)) - s; };
                // One coordinate in four ranges over -s .. 2s - 1, so for a width of 5 it is -5 ..
                // 9. The fifth value runs from -20 to 279, past both ends of a byte.
                LineAlphaSegment g = {coord(w), coord(h), coord(w), coord(h), (int)(rng() % 300) - 20,
                                      {(uint8_t)rng(), (uint8_t)rng(), (uint8_t)rng()}};
                // Every third segment has its second end moved to within 2 pixels of the first,
                // which gives dots and very short lines, also beside and beyond the edges.
                if (i % 3 == 0) g.x1 = g.x0 + (int)(rng() % 5) - 2, g.y1 = g.y0 + (int)(rng() % 5) - 2;
                segments.push_back(g);
            }
            // The segments stay the same for the three steps, but each step starts on a new random
            // frame.
            for (int step : {1, 2, 5}) {
                Frame a(w, h, rng);
                Frame b = a;
                form(a.px.data(), segments.data(), (int)segments.size(), step);
                ref(b.px.data(), segments.data(), (int)segments.size(), step);
                ASSERT_EQ(a.px.all, b.px.all) << w << "x" << h << " step " << step;
                ASSERT_TRUE(a.px.intact());
            }
        }
    });
}

// Three faces a trial, each with its own texture: textures of odd sizes, a window sliding down a
// taller picture, and a texture inside the frame being drawn.
TEST(RasterForms, TriFill) {
    sys3d_init();
    forms_walk("tri_fill", tri_fill_forms, [](TriFillFn form, TriFillFn ref) {
        const LaneCase cases[] = {{1, 5}, {7, 3}, {37, 29}, {101, 67}, {333, 211}, {640, 481}};
        std::mt19937 rng(12345);
        // All textures not taken from the frame are cut from this one picture of 300 x 260, and
        // every offset below has to keep its window inside it.
        std::vector<uint32_t> big((size_t)300 * 260);
        for (auto& p : big) p = rng();
        for (const LaneCase& c : cases) {
            RenderSize size(c.width, c.height);
            // Kept const and copied for each trial, so no trial sees what an earlier one drew.
            const Frame start(c.width, c.height, rng);
            for (int trial = 0; trial < 24; trial++) {
                const bool flat = trial % 2 == 0;
                Picture pics[3] = {};
                Vertex3d v[3][3];
                const int sizes[4][2] = {{1, 1}, {3, 2}, {17, 9}, {256, 130}};
                for (int f = 0; f < 3; f++) {
                    // 0 to 3 choose one of the fixed sizes, 4 the sliding window.
                    const int k = (int)(rng() % 5);
                    pics[f].kind = PICTURE_KIND_BGRA32;
                    if (k < 4) {
                        pics[f].width = sizes[k][0];
                        pics[f].height = sizes[k][1];
                        // Starts on one of the first 40 rows. The largest texture needs 256 * 130
                        // = 33280 pixels after at most 39 * 300 = 11700, well within the 78000 of
                        // big.
                        pics[f].pixels = big.data() + (rng() % 40) * 300;
                    } else {
                        pics[f].width = 300;
                        pics[f].height = 128;
                        // Moves down one row per trial and per face, so faces of one trial can use
                        // overlapping windows. The last start is row 23 + 2 = 25, and 25 + 128 =
                        // 153 rows still fit in 260.
                        pics[f].pixels = big.data() + (size_t)(trial + f) * 300;
                    }
                    random_face(rng, v[f], c.width, c.height, flat);
                }
                Frame out[2] = {start, start};
                for (int pass = 0; pass < 2; pass++) {
                    uint32_t* frame = out[pass].px.data();
                    // Made anew in each pass, because the form and the reference must each read
                    // from the frame they are drawing, not from the other's.
                    Picture inside = pics[2];
                    if (trial % 4 == 3) {
                        // the last face reads its texture from the frame it draws into
                        inside.width = c.width;
                        inside.height = c.height;
                        // The texture now holds the first two faces and changes while the third is
                        // drawn, so the order of reads and writes shows in the result. This
                        // happens on trials 3, 7, 11 and so on, which are odd and so not flat.
                        inside.pixels = frame;
                    }
                    for (int f = 0; f < 3; f++) {
                        Face3d face = {};
                        face.v0 = &v[f][0];
                        face.v1 = &v[f][1];
                        face.v2 = &v[f][2];
                        face.texture = f == 2 ? &inside : &pics[f];
                        (pass == 0 ? form : ref)(frame, 3, &face, 0, c.height);
                    }
                }
                ASSERT_TRUE(out[0].px.intact());
                // The comparison covers all three faces at once, so the message can name the trial
                // but not the face.
                ASSERT_EQ(out[0].px.all, out[1].px.all) << c.width << "x" << c.height << " trial " << trial;
            }
        }
    });
}

TEST(RasterForms, BlitLanes) {
    forms_walk("blit_lanes", blit_lanes_forms, [](BlitLanesRow form, BlitLanesRow ref) {
        std::mt19937 rng(5);
        // The levels include 1, 128, 254 and 255. The last two setups are the tinted ones, and the
        // colour bytes 0, 0x80 and 0xFF cover both ends and the middle of a byte.
        const BlitLanesSetup setups[] = {
            {true, false, 255, {0, 0, 0}},       {false, false, 1, {0, 0, 0}},   {false, false, 128, {0, 0, 0}},
            {false, false, 254, {0, 0, 0}},      {true, true, 7, {0x56, 0x34, 0x12}}, {true, true, 255, {0, 0x80, 0xFF}},
        };
        for (int n : form_odd_widths)
            for (const BlitLanesSetup& c : setups) {
                Guarded<uint32_t> src((size_t)n), a((size_t)n);
                for (int i = 0; i < n; i++) {
                    // The two lowest bits choose the alpha: 0x12345678 becomes 0x00345678,
                    // 0x12345679 becomes 0xFF345679, and 0x1234567A keeps its alpha of 0x12. About
                    // half the pixels stay as drawn, so neighbours mix all three kinds.
                    const uint32_t v = rng();
                    // alpha 0, 255 and everything between, as sprites hold them
                    src.data()[i] = (v & 3) == 0 ? v & 0x00FFFFFFu : (v & 3) == 1 ? v | 0xFF000000u : v;
                    a.data()[i] = rng();
                }
                Guarded<uint32_t> b = a;
                form(a.data(), src.data(), n, c);
                ref(b.data(), src.data(), n, c);
                ASSERT_EQ(a.all, b.all) << "width " << n << " level " << c.level << " tinted " << c.tinted;
                ASSERT_TRUE(a.intact());
            }
    });
}

TEST(RasterForms, BilinearRows) {
    gfx_build_bilinear_weights();
    forms_walk("bilinear_rows", bilinear_rows_forms, [](BilinearRowsFn form, BilinearRowsFn ref) {
        std::mt19937 rng(6);
        // The 1 x 1 source has no neighbour to blend with on either axis.
        const int sources[][2] = {{1, 1}, {2, 2}, {3, 5}, {17, 9}, {64, 3}, {130, 7}};
        for (const auto& s : sources)
            for (int dw : form_odd_widths) {
                const int dh = 3 + dw % 5;
                std::vector<uint32_t> src((size_t)s[0] * s[1]);
                for (uint32_t& p : src) p = rng();
                for (int alpha = 0; alpha < 2; alpha++) {
                    // The alpha byte is covered by one mask at a time: by keep in the first run
                    // and by set in the second.
                    const uint32_t keep = alpha ? 0 : 0xFF000000u, set = alpha ? 0xFF000000u : 0;
                    Guarded<uint32_t> a((size_t)dw * dh);
                    for (size_t i = 0; i < a.size(); i++) a.data()[i] = rng();
                    Guarded<uint32_t> b = a;
                    // Source and output rows lie without gaps, so s[0] and dw are passed twice;
                    // the last two arguments ask for all dh rows.
                    form(a.data(), dw, dh, src.data(), s[0], s[1], s[0], dw, keep, set, 0, dh);
                    ref(b.data(), dw, dh, src.data(), s[0], s[1], s[0], dw, keep, set, 0, dh);
                    ASSERT_EQ(a.all, b.all) << s[0] << "x" << s[1] << " to " << dw << "x" << dh;
                    ASSERT_TRUE(a.intact());
                }
            }
    });
}

// 17 x 17 to 256 x 256 steps by 1/16 both ways, so every output row and column goes through all
// sixteen fractions: all 256 weight sets, on bytes at the ends of the range and around its middle
// (where the pair form's signed pixels change sign). Then steps just below one and two pixels,
// and a row wider than the 2048 pixels the AVX2 form prepares at once.
TEST(RasterForms, BilinearRowsEveryWeightSet) {
    gfx_build_bilinear_weights();
    forms_walk("bilinear_rows", bilinear_rows_forms, [](BilinearRowsFn form, BilinearRowsFn ref) {
        std::mt19937 rng(11);
        // The order matters: fill 1 draws from the first three entries, 0, 1 and 127, and so stays
        // below 128, while fill 2 draws from all seven.
        const uint8_t edges[] = {0, 1, 127, 128, 129, 254, 255};
        // The step is (source - 1) / output: 16 / 256 is the 1/16, 1439 / 1441 lies just below one
        // and 256 / 129 just below two. 301 to 200 gives exactly 1.5.
        const int sizes[][4] = {
            {17, 17, 256, 256}, {1440, 3, 1441, 5}, {257, 4, 129, 7}, {301, 9, 200, 13}, {1100, 3, 2101, 4}};
        for (const auto& z : sizes)
            for (int fill = 0; fill < 3; fill++) {
                const int sw = z[0], sh = z[1], dw = z[2], dh = z[3];
                std::vector<uint32_t> src((size_t)sw * sh);
                for (uint32_t& p : src) {
                    uint32_t v = 0;
                    for (int c = 0; c < 4; c++) {
                        // all at one end, all at the other, or any of the edge bytes per channel
                        const uint8_t b = fill == 0 ? 255 : fill == 1 ? edges[rng() % 3] : edges[rng() % 7];
                        v |= (uint32_t)b << (8 * c);
                    }
                    p = v;
                }
                for (int alpha = 0; alpha < 2; alpha++) {
                    const uint32_t keep = alpha ? 0 : 0xFF000000u, set = alpha ? 0xFF000000u : 0;
                    Guarded<uint32_t> a((size_t)dw * dh);
                    for (size_t i = 0; i < a.size(); i++) a.data()[i] = rng();
                    Guarded<uint32_t> b = a;
                    form(a.data(), dw, dh, src.data(), sw, sh, sw, dw, keep, set, 0, dh);
                    ref(b.data(), dw, dh, src.data(), sw, sh, sw, dw, keep, set, 0, dh);
                    ASSERT_EQ(a.all, b.all) << sw << "x" << sh << " to " << dw << "x" << dh << " fill " << fill;
                    ASSERT_TRUE(a.intact());
                }
            }
    });
}

TEST(RasterForms, BoxRow) {
    forms_walk("box_row", box_row_forms, [](BoxRowFn form, BoxRowFn ref) {
        std::mt19937 rng(7);
        for (int dw : form_odd_widths)
            for (int sw : {dw, 2 * dw + 1, 3 * dw, 5 * dw + 7}) {
                // Half the source step in 16.16. For sw = 2 * dw + 1 it is exactly 65536, one
                // pixel, as with 15 to 7: 14 * 65536 / 14. The product is taken in 64 bits because
                // sw - 1 above 32767 would overflow int.
                const int hx = (int)(((int64_t)(sw - 1) * 65536) / (2 * dw));
                std::vector<uint32_t> r0((size_t)sw), r1((size_t)sw);
                for (size_t i = 0; i < r0.size(); i++) r0[i] = rng(), r1[i] = rng();
                Guarded<uint32_t> a((size_t)dw);
                for (int i = 0; i < dw; i++) a.data()[i] = rng();
                Guarded<uint32_t> b = a;
                // Wider rows start up to 4 pixels in, which leaves at least 17 to do. The pixels
                // before j must stay as the reference leaves them.
                const int j = dw > 20 ? (int)(rng() % 5) : 0;
                form(a.data(), r0.data(), r1.data(), hx, j, dw, sw);
                ref(b.data(), r0.data(), r1.data(), hx, j, dw, sw);
                ASSERT_EQ(a.all, b.all) << sw << " to " << dw << " from " << j;
                ASSERT_TRUE(a.intact());
            }
    });
}

TEST(RasterForms, RotozoomMap) {
    forms_walk("rotozoom_map", rotozoom_map_forms, [](RotozoomMapRows form, RotozoomMapRows ref) {
        std::mt19937 rng(8);
        // Sizes that are powers of two and sizes that are not, so a form cannot rely on masking a
        // coordinate to wrap it.
        const int textures[][2] = {{8, 4}, {6, 3}, {64, 64}, {5, 7}, {256, 3}, {3, 1000}};
        // row pitches: the width, the module's longer copies, any longer
        for (int pad : {0, ROTOZOOM_PITCH_PAD, 5})
            for (const auto& t : textures)
                for (int w : form_odd_widths) {
                    RenderSize size(w, ROWS);
                    const int pitch = t[0] + pad;
                    // The padding gets random texels too, so a form that wraps at the pitch
                    // instead of the width would read different values.
                    std::vector<uint32_t> tex((size_t)pitch * t[1]);
                    for (uint32_t& p : tex) p = rng();
                    // The texture size in 16.16: positions run from 0 to just below it.
                    const int32_t ru = t[0] << 16, rv = t[1] << 16;
                    // positions inside the ranges, steps inside (-range, range)
                    auto pos = [&](int32_t r) { return (int32_t)(rng() % (uint32_t)r); };
                    // Gives -(r - 1) .. r - 1. A position in 0 .. r - 1 plus such a step stays
                    // between -r and 2r, so adding or subtracting the range once brings it back.
                    auto step = [&](int32_t r) { return (int32_t)(rng() % (uint32_t)(2 * r - 1)) - (r - 1); };
                    const int32_t u = pos(ru), v = pos(rv), du_x = step(ru), dv_x = step(rv), du_y = step(ru), dv_y = step(rv);
                    Guarded<uint32_t> a((size_t)w * ROWS, 0), b((size_t)w * ROWS, 0);
                    form(a.data(), tex.data(), pitch, u, v, du_x, dv_x, du_y, dv_y, ru, rv, 0, ROWS);
                    ref(b.data(), tex.data(), pitch, u, v, du_x, dv_x, du_y, dv_y, ru, rv, 0, ROWS);
                    ASSERT_EQ(a.all, b.all) << t[0] << "x" << t[1] << " pitch " << pitch << " width " << w;
                    ASSERT_TRUE(a.intact());
                }
    });
}

// Tall frames cross the tiles' row groups as well as their columns, from a band's first row below
// the top; positions and steps at the ends of the ranges, up to the largest 32-bit range (2^30),
// must not overflow or leave the texture.
TEST(RasterForms, RotozoomMapAcrossTilesAndAtTheRangeEnds) {
    forms_walk("rotozoom_map", rotozoom_map_forms, [](RotozoomMapRows form, RotozoomMapRows ref) {
        std::mt19937 rng(10);
        struct Case {
            int tw, th;
            int32_t u, v, du_x, dv_x, du_y, dv_y;  // 0 random; -1 the range less one; -2 minus it
        } cases[] = {
            {256, 256, 0, 0, 0, 0, 0, 0},        {256, 256, -1, -1, -1, -1, -1, -1},
            {256, 256, -1, 0, -2, -2, -2, -2},   {16384, 4, -1, -1, -1, -1, -2, -1},
            {16384, 2, 0, -1, -2, -1, -1, -2},   {16383, 5, -1, -1, -1, -1, -1, -1},
            {16383, 5, -1, -1, -2, -2, -2, -2},  {1, 1, 0, 0, 0, 0, 0, 0},
            {3, 16384, -1, -1, 0, -1, 0, -1},    {300, 200, 0, 0, 0, 0, 0, 0},
        };
        // Each case is run on widths down to a single column and on 128 and 129, one pixel apart.
        for (const Case& c : cases)
            for (int w : {1, 9, 128, 129, 257, 300, 1283}) {
                // The band is rows 3 to 28, so 26 rows are drawn and the 3 above must be left
                // alone.
                const int rows = 29, y0 = 3;
                RenderSize size(w, rows);
                std::vector<uint32_t> tex((size_t)c.tw * c.th);
                for (uint32_t& p : tex) p = rng();
                const int32_t ru = c.tw << 16, rv = c.th << 16;
                // Here only -1 is special; any other code gives a random position.
                auto pos = [&](int32_t k, int32_t r) { return k == -1 ? r - 1 : (int32_t)(rng() % (uint32_t)r); };
                // The random branch computes 2 * r in 32 bits, which overflows at r = 2^30. An
                // axis of 16384 texels therefore needs step code -1 or -2, as the cases above
                // have. At that range position plus step reaches at most 2^31 - 2, which still
                // fits.
                auto step = [&](int32_t k, int32_t r) {
                    if (k == -1) return r - 1;
                    if (k == -2) return -(r - 1);
                    return (int32_t)(rng() % (uint32_t)(2 * r - 1)) - (r - 1);
                };
                const int32_t u = pos(c.u, ru), v = pos(c.v, rv);
                const int32_t du_x = step(c.du_x, ru), dv_x = step(c.dv_x, rv);
                const int32_t du_y = step(c.du_y, ru), dv_y = step(c.dv_y, rv);
                // Both frames start at zero, the value the check on the rows above the band looks
                // for.
                Guarded<uint32_t> a((size_t)w * rows, 0), b((size_t)w * rows, 0);
                form(a.data(), tex.data(), c.tw, u, v, du_x, dv_x, du_y, dv_y, ru, rv, y0, rows);
                ref(b.data(), tex.data(), c.tw, u, v, du_x, dv_x, du_y, dv_y, ru, rv, y0, rows);
                ASSERT_EQ(a.all, b.all) << c.tw << "x" << c.th << " width " << w;
                ASSERT_TRUE(a.intact());
                // the rows above the band's first stay as they were
                for (size_t i = 0; i < (size_t)w * y0; i++) ASSERT_EQ(a.data()[i], 0u);
            }
    });
}

TEST(RasterForms, NoiseMix) {
    coltab_formula_fresh();
    forms_walk("noise_mix", noise_mix_forms, [](NoiseMixRow form, NoiseMixRow ref) {
        std::mt19937 rng(9);
        // Four of the pairs add up to 127; 127 with 127 gives 254 and 32 with 32 gives 64, so a
        // form must not assume a fixed sum.
        const int weights[][2] = {{63, 64}, {0, 127}, {127, 0}, {127, 127}, {32, 32}, {100, 27}};
        for (int w : form_odd_widths)
            for (const auto& k : weights)
                for (bool grey : {false, true}) {
                    std::vector<uint8_t> src((size_t)w * 4);
                    for (uint8_t& v : src) v = (uint8_t)rng();
                    Guarded<uint32_t> a((size_t)w);
                    for (int i = 0; i < w; i++) a.data()[i] = rng();
                    Guarded<uint32_t> b = a;
                    form((uint8_t*)a.data(), src.data(), grey, k[0], k[1], w);
                    ref((uint8_t*)b.data(), src.data(), grey, k[0], k[1], w);
                    ASSERT_EQ(a.all, b.all) << "width " << w << " rows " << k[0] << "," << k[1] << " grey " << grey;
                    ASSERT_TRUE(a.intact());
                }
    });
}

// Windows of every height from 1 row to the whole picture, and windows of one or two rows that
// most columns stay on from row to row, on a picture as wide as the row and on one far narrower,
// the screen's rows drawn in turn as a band draws them, each after the one above it.
TEST(RasterForms, QvadistRow) {
    forms_walk("qvadist_row", qvadist_row_forms, [](QvadistRow form, QvadistRow ref) {
        std::mt19937 rng(43);
        constexpr int H = 23;
        for (int w : form_odd_widths)
            for (int32_t pw : {w, 3})
                for (bool low : {false, true}) {
                    const int32_t ph = 41;
                    std::vector<uint32_t> pic((size_t)pw * ph);
                    for (uint32_t& v : pic) v = rng();
                    // Per column: the picture column it shows, the picture row it starts on and
                    // the advance per screen row, the last two in 16.16.
                    std::vector<int32_t> col(w), y0(w), step(w);
                    for (int x = 0; x < w; x++) {
                        // The window height: 1 or 2 rows when low, otherwise 1 to 40 of the
                        // picture's 41.
                        const int32_t h = low ? 1 + (int32_t)(rng() % 2u) : 1 + (int32_t)(rng() % (uint32_t)(ph - 1));
                        col[x] = (int32_t)(rng() % (uint32_t)pw);
                        // Rounded down, so after the last screen row the position is still inside
                        // the window. For h = 2 the step is 5698, and 22 * 5698 = 125356 stays
                        // below 2 * 65536.
                        step[x] = h * 65536 / H;
                        // Halving before the multiplication puts the start on a whole row, with
                        // the window centred. For h = 2 that is row 19: screen rows 0 to 11 show
                        // row 19 and rows 12 to 22 show row 20.
                        y0[x] = (ph - h) / 2 * 65536;
                    }
                    Guarded<uint32_t> a((size_t)w * H, 0x5A5A5A5Au), b((size_t)w * H, 0x5A5A5A5Au);
                    for (int y = 0; y < H; y++) {
                        uint32_t *got = a.data() + (size_t)y * w, *want = b.data() + (size_t)y * w;
                        // The form gets the row it drew just before, or null for the first, and
                        // may reuse it where a column stays on the same picture row. The rows must
                        // therefore be drawn from the top down. The reference always gets null and
                        // works each row out from the picture.
                        form(got, y ? got - w : nullptr, pic.data(), pw, col.data(), y0.data(), step.data(), y, 0, w);
                        ref(want, nullptr, pic.data(), pw, col.data(), y0.data(), step.data(), y, 0, w);
                    }
                    ASSERT_EQ(a.all, b.all) << "width " << w << " picture width " << pw << " low " << low;
                    ASSERT_TRUE(a.intact());
                    // a run that starts past the first column leaves the columns before it alone
                    if (w < 3) continue;
                    Guarded<uint32_t> c((size_t)w, 0x5A5A5A5Au);
                    // Screen row 5, columns 1 to w - 2, with no row above to copy from. At w = 3
                    // that is a single column.
                    form(c.data(), nullptr, pic.data(), pw, col.data(), y0.data(), step.data(), 5, 1, w - 1);
                    ASSERT_EQ(c.data()[0], 0x5A5A5A5Au);
                    // The end of the run is exclusive, so the last column has to keep its fill
                    // value as well.
                    ASSERT_EQ(c.data()[w - 1], 0x5A5A5A5Au);
                    // Row 5 of the reference's frame holds the expected pixels at the same
                    // columns, since a run's start must not change what a column shows.
                    for (int x = 1; x < w - 1; x++) ASSERT_EQ(c.data()[x], b.data()[(size_t)5 * w + x]) << "column " << x;
                }
    });
}

}  // namespace
