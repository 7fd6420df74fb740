#include "sources/media/picslicer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/engine.h"
#include "base/util.h"
#include "base/band_pool.h"
#include "gfx/blit_lanes.h"
#include "gfx/gfxlib.h"
#include "core/source_table.h"
#include "mixer/sources.h"
#include "tests/forms/form_check.h"
#include "tests/support/module_harness.h"

namespace {

constexpr int W = 16, H = 8, N = W * H;
constexpr uint32_t GARBAGE = 0x12345678u;

// Pixel (c, r) of a test picture: its column and row, readable in a failure; alpha 255.
uint32_t pixel(int c, int r) { return 0xFF000000u | (uint32_t)r << 8 | (uint32_t)c; }
// The picture's colour bytes over the frame's alpha, as the alpha blit at full level leaves them.

class Picslicer : public ModuleTest<PicslicerParams> {
protected:
    Picslicer() : ModuleTest(picslicer_dispatch) {}
    // 16 x 8 (the render size), 16 x 16 (8 rows to shift), 24 x 16 (both axes), 8 x 4 (smaller)
    Picture pictures[4] = {};
    std::vector<uint32_t> target, slot_frame;

    void SetUp() override {
        use_render_size(W, H);
        coltab_formula_fresh();
        piclib_reset();
        const int sizes[4][2] = {{16, 8}, {16, 16}, {24, 16}, {8, 4}};
        for (int p = 0; p < 4; p++) {
            make_picture32(&pictures[p], sizes[p][0], sizes[p][1], pixel);
            register_picture(&pictures[p], "alfapic\\p" + std::to_string(p) + ".tga", "alfapic", nullptr, 0);
        }
        ModuleCall post = {};
        picslicer_pictures.count = 0;
        picslicer_dispatch(MODULE_MSG_POST_LOAD, &post);
        target = frame_buffer(GARBAGE);
        slot_frame = frame_buffer(0);
        picslicer_slot_frames[1] = slot_frame.data();
        frame = target.data();
        show_time = 0;
        reset_params();
    }
    void TearDown() override {
        picslicer_pictures.count = 0;
        piclib_reset();
        for (Picture& p : pictures) picture_free(&p);
        picslicer_slot_frames[1] = nullptr;
        restore_render_size();
        show_time = 0;
        main_screen = nullptr;
    }

    void reset_params() { reset_with(call_for()); }
    // Both shift waves without a phase delay along the slices: at 250 ms they are at their top.
    void uniform_shift() {
        params.v5 = params.v7 = 1000;
        params.v6 = params.v8 = 0;
        params.v4 = 0;
    }
};

TEST_F(Picslicer, ResetDefaultsAndTheRow) {
    PicslicerParams want = {};
    want.photo_alfa = 255;
    want.dir_v = 1;
    want.levels = 255;
    want.v1 = 16;
    want.v2 = 1000;
    want.v4 = 200;
    want.v5 = 10000;
    want.v6 = 1;
    want.v7 = 6000;
    want.v8 = 2;
    want.v9 = 16;
    want.pos2_x = want.pos2_y = 5;
    want.level_x = want.level_y = want.level2_x = want.level2_y = 128;
    want.col_r = want.col_g = want.col_b = 255;
    want.overlay_alfa = 255;
    EXPECT_EQ(memcmp(&params, &want, sizeof params), 0);
    EXPECT_EQ(picslicer_pictures.count, 4);  // adopted, it has none of its own
    EXPECT_STREQ(source_modules[19].name, "picslicer");
    EXPECT_EQ(source_modules[19].dispatch, picslicer_dispatch);
}

TEST_F(Picslicer, ParameterLinesAreWrittenInOrderAndReadBackTheSame) {
    int32_t v = 1;
    for (int32_t* field : {&params.v1, &params.v2, &params.v3, &params.v4, &params.v5, &params.v6, &params.v7,
                           &params.v8, &params.v9})
        *field = 100 * v++;
    params.photo = 3;
    params.photo_alfa = 300;
    params.dir_h = 1;
    params.dir_v = 0;
    params.skip = 3;
    params.skip_add = 2;
    params.levels = 77;
    params.keep_bg = 1;
    params.shade = 1;
    params.overlay = 1;
    params.overlay_alfa = 99;
    params.pos_x = -20000;
    params.pos_y = 11;
    params.level_x = -12;
    params.level_y = 13;
    params.pos2_x = 14;
    params.pos2_y = -15;
    params.level2_x = 20000;
    params.level2_y = 17;
    params.col_r = 1;
    params.col_g = 2;
    params.col_b = 250;
    std::vector<std::string> out = write();
    const std::vector<std::string> want = {
        "v1,100",      "v2,200",        "v3,300",        "v4,400",          "v5,500",        "v6,600",
        "v7,700",      "v8,800",        "v9,900",        "photo,3",         "photo_alfa,300", "dir_h,1",
        "dir_v,0",     "skip,3",        "skip_add,2",    "levels,77",       "keep_bg,1",     "shade,1",
        "overlay,1",   "overlay_alfa,99", "pos_x,-20000", "pos_y,11",       "level_x,-12",   "level_y,13",
        "pos2_x,14",   "pos2_y,-15",    "level2_x,20000", "level2_y,17",    "col_r,1",       "col_g,2",
        "col_b,250"};
    EXPECT_EQ(out, want);
    PicslicerParams written = params;
    memset(&params, 0, sizeof params);
    for (const std::string& line : out) read(line);
    EXPECT_EQ(memcmp(&params, &written, sizeof params), 0);
}

TEST_F(Picslicer, ReadingClampsEachKeyToItsRange) {
    struct Case {
        const char* line;
        int32_t PicslicerParams::*field;
        int32_t want;
    } ints[] = {
        {"v1,-4", &PicslicerParams::v1, 0},          {"v5,123456", &PicslicerParams::v5, 100000},
        {"photo_alfa,100001", &PicslicerParams::photo_alfa, 100000}, {"levels,300", &PicslicerParams::levels, 255},
        {"overlay_alfa,-1", &PicslicerParams::overlay_alfa, 0},      {"pos_x,-30000", &PicslicerParams::pos_x, -20000},
        {"level2_y,99999", &PicslicerParams::level2_y, 20000},       {"photo,2", &PicslicerParams::photo, 2},
        {"photo,4", &PicslicerParams::photo, 2},     // only indices below the count
        {"photo,-3", &PicslicerParams::photo, 0},    // clamped to 0, a picture of the list
        {"photo,picture.tga", &PicslicerParams::photo, 0},  // integer only
    };
    for (const Case& c : ints) {
        read(c.line);
        EXPECT_EQ(params.*c.field, c.want) << c.line;
    }
    struct ByteCase {
        const char* line;
        uint8_t PicslicerParams::*field;
        uint8_t want;
    } bytes[] = {
        {"dir_h,258", &PicslicerParams::dir_h, 2},  // clamped to 0..100000, kept as a byte
        {"shade,5", &PicslicerParams::shade, 1},    {"overlay,-5", &PicslicerParams::overlay, 0},
        {"keep_bg,1", &PicslicerParams::keep_bg, 1}, {"col_g,300", &PicslicerParams::col_g, 255},
        {"col_b,-2", &PicslicerParams::col_b, 0},
    };
    for (const ByteCase& c : bytes) {
        read(c.line);
        EXPECT_EQ(params.*c.field, c.want) << c.line;
    }
    // "dir": 0 turns the column slices on, any other value the row slices; neither turns one off
    params.dir_h = params.dir_v = 0;
    read("dir,0");
    EXPECT_EQ(params.dir_v, 1);
    EXPECT_EQ(params.dir_h, 0);
    read("dir,7");
    EXPECT_EQ(params.dir_v, 1);
    EXPECT_EQ(params.dir_h, 1);
}

TEST_F(Picslicer, DefaultsOnARenderSizedPictureCopyItUnshifted) {
    show_time = 3777;  // a = 0: no shift at any time
    render();
    for (int i = 0; i < N; i++) {
        ASSERT_EQ(target[i], pixel(i % W, i / W)) << i;
    }
    EXPECT_EQ(target[N], GARBAGE);
}

// a = ((ph - H) >> 1) / 2; the column slices show row y + sy, sy = trunc(trunc(a s1 + a) + a s2 + a).
TEST_F(Picslicer, ColumnSlicesShiftAlongTheirLength) {
    struct Case {
        int photo, t, dy;
    } cases[] = {
        {1, 250, 8},  // a = 2, both waves at 1
        {1, 0, 4},
        {1, 750, 0},
        {2, 250, 8},
    };
    for (const Case& c : cases) {
        reset_params();
        uniform_shift();
        params.photo = c.photo;
        show_time = c.t;
        render();
        for (int i = 0; i < N; i++) {
            ASSERT_EQ(target[i], pixel(i % W, i / W + c.dy)) << c.photo << " " << c.t << " " << i;
        }
    }
}

TEST_F(Picslicer, SlicesWidthsAndTheSkipPattern) {
    struct Case {
        int v1, v3, t, skip, skip_add;
        const char* columns;  // '#' drawn, '.' left as it was
    } cases[] = {
        {3, 0, 0, 2, 1, "...###...###...#"},  // slices 1, 3, 5 of width 3
        {3, 0, 0, 2, 0, "###...###...###."},
        {0, 0, 0, 2, 0, "#.#.#.#.#.#.#.#."},  // width at least 1
        {0, 8, 250, 2, 0, "########........"},  // the width swing at its top: 0 + 4 + 4
        {0, 8, 750, 3, 0, "#..#..#..#..#..#"},  // at its bottom: 0 - 4 + 4, so 1
        {5, 0, 0, 0, 7, "################"},  // skip 0 draws all
    };
    for (const Case& c : cases) {
        reset_params();
        params.photo = 1;
        uniform_shift();
        params.v1 = c.v1;
        params.v3 = c.v3;
        params.v2 = 1000;
        params.skip = c.skip;
        params.skip_add = c.skip_add;
        show_time = c.t;
        target.assign(target.size(), GARBAGE);
        render();
        std::string got;
        for (int x = 0; x < W; x++) got += target[x] == GARBAGE ? '.' : '#';
        EXPECT_EQ(got, c.columns) << c.v1 << " " << c.v3 << " " << c.skip << " " << c.skip_add;
    }
}

TEST_F(Picslicer, RowSlicesShiftAcrossAndCountOnFromTheColumns) {
    params.photo = 2;  // 24 x 16: a = 2 on both axes
    uniform_shift();
    params.dir_v = 0;
    params.dir_h = 1;
    show_time = 250;
    render();
    for (int i = 0; i < N; i++) {
        ASSERT_EQ(target[i], pixel(i % W + 8, i / W)) << i;
    }
    // two column slices (0 and 1), then one row slice (2): skip 3 with offset 1 draws only the row
    params.dir_v = 1;
    params.v1 = 8;
    params.skip = 3;
    params.skip_add = 1;
    show_time = 0;
    target.assign(target.size(), GARBAGE);
    render();
    for (int i = 0; i < N; i++) {
        ASSERT_EQ(target[i], pixel(i % W + 4, i / W)) << i;
    }
    params.skip_add = 0;  // now only column slice 0
    target.assign(target.size(), GARBAGE);
    render();
    for (int i = 0; i < N; i++) {
        ASSERT_EQ(target[i], i % W < 8 ? pixel(i % W, i / W + 4) : GARBAGE) << i;
    }
}

TEST_F(Picslicer, SliceLevelShadedEdgesAndLevels) {
    // photo_alfa below 255 blends with level photo_alfa mod 256: k = 255 x 100 / 512 = 49
    for (int alfa : {100, 356}) {
        reset_params();
        params.photo_alfa = alfa;
        target.assign(target.size(), 0xFF808080u);
        render();
        uint32_t want = 0xFF000000u | (uint32_t)(0x80 * 78 / 127) << 16 | (uint32_t)(3 * 49 / 127 + 0x80 * 78 / 127) << 8 |
                        (uint32_t)(5 * 49 / 127 + 0x80 * 78 / 127);
        EXPECT_EQ(target[3 * W + 5], want) << alfa;
    }
    // slice 1 of four 4-column slices, shaded edges of 2: columns 4 and 8 at 255, 3 and 9 at
    // 255 - 255 / 2 = 128 (k = 63)
    reset_params();
    params.v1 = 4;
    params.skip = 4;
    params.skip_add = 3;
    params.shade = 1;
    params.v9 = 2;
    target.assign(target.size(), 0xFF000000u);
    render();
    for (int x = 0; x < W; x++) {
        uint32_t want = 0xFF000000u;
        if (x >= 4 && x <= 8) want = pixel(x, 2);
        if (x == 3 || x == 9) want = 0xFF000000u | (uint32_t)(2 * 63 / 127) << 8 | (uint32_t)(x * 63 / 127);
        EXPECT_EQ(target[2 * W + x], want) << x;
    }
    // an edge width of 0 draws no edges and divides by nothing
    params.v9 = 0;
    target.assign(target.size(), 0xFF000000u);
    render();
    EXPECT_EQ(target[2 * W + 3], 0xFF000000u);
    EXPECT_EQ(target[2 * W + 8], 0xFF000000u);
    // levels 128 halves every channel and clears alpha
    reset_params();
    params.levels = 128;
    render();
    for (int i = 0; i < N; i++) {
        ASSERT_EQ(target[i], (uint32_t)((i / W) / 2) << 8 | (uint32_t)((i % W) / 2)) << i;
    }
}

TEST_F(Picslicer, NoSlicesLeaveTheFrameOrTheKeptImage) {
    params.dir_v = 0;
    render();
    for (uint32_t p : target) {
        ASSERT_EQ(p, GARBAGE);
    }
    // keep_bg: the frame becomes the slot's image, which then keeps what was drawn
    params.keep_bg = 1;
    for (int i = 0; i < N; i++) slot_frame[i] = 0xAB000000u | (uint32_t)i;
    render();
    for (int i = 0; i < N; i++) {
        ASSERT_EQ(target[i], 0xAB000000u | (uint32_t)i) << i;
    }
    params.dir_v = 1;
    params.v1 = 4;
    params.skip = 2;
    render();
    target.assign(target.size(), GARBAGE);
    params.dir_v = 0;
    render();
    EXPECT_EQ(target[1], pixel(1, 0));
    EXPECT_EQ(target[5], 0xAB000005u);
}

// A picture smaller than the screen gives a negative shift range: the part of a slice whose source
// would lie before the picture is not drawn, and nothing outside the picture is read.
TEST_F(Picslicer, SourceOriginsBeforeThePictureDrawNothing) {
    params.photo = 3;  // 8 x 4: a = (-4 >> 1) / 2 = -1; at 250 ms sy = trunc(-2 - 1 - 1) = -4
    uniform_shift();
    show_time = 250;
    render();
    for (int i = 0; i < N; i++) {
        int x = i % W, y = i / W;
        ASSERT_EQ(target[i], x < 8 && y >= 4 ? pixel(x, y - 4) : GARBAGE) << x << "," << y;
    }
    params.dir_v = 0;
    params.dir_h = 1;
    params.shade = 1;
    params.photo_alfa = 200;
    render();  // rows: a = (-8 >> 1) / 2 = -2, every source origin before the picture
    params.v5 = params.v7 = 0;  // zero periods from lines act as 1
    params.dir_v = 1;
    render();
}

TEST_F(Picslicer, AnEmptyListClearsTheFrame) {
    picslicer_pictures.count = 0;
    render();
    for (int i = 0; i < N; i++) {
        ASSERT_EQ(target[i], 0u);
    }
}

TEST_F(Picslicer, OverlayDrawsTheMeshOnlyWhenSet) {
    std::vector<uint32_t> screen((size_t)W * (H + 1), 0);
    main_screen = screen.data();
    ModuleCall call = call_for();
    picslicer_dispatch(MODULE_MSG_OVERLAY, &call);
    for (uint32_t p : screen) {
        ASSERT_EQ(p, 0u);
    }
    params.overlay = 1;
    params.col_r = 255;
    params.col_g = 0;
    params.col_b = 0;
    picslicer_dispatch(MODULE_MSG_OVERLAY, &call);
    // the first grid point beside the origin, A[0][1] = (10, 0) moved by -19 x 128 / 256 = -9 on
    // each axis, is off the frame; the lines from B[0][0] = (5 - 9, 5 - 9) reach into it
    int red = 0;
    for (int i = 0; i < N; i++) {
        EXPECT_EQ(screen[i] & 0xFFFFu, 0u) << i;  // red only
        red += (screen[i] >> 16 & 255) != 0;
    }
    EXPECT_GT(red, 0);
    EXPECT_EQ(screen[N], 0u);
}

TEST_F(Picslicer, MeshSamplesA640By480FrameAndClearsAfterSampling) {
    render_width = 640;
    render_height = 480;
    std::vector<uint32_t> screen((size_t)640 * 481, 0xFFFFFFFFu);
    main_screen = screen.data();
    const uint8_t white[3] = {255, 255, 255};
    // bright samples: b = 765 / 20 - 19 = 19, with gains of 256 every point moves by 19
    mesh_grid_from_brightness(1, 0, 0, 256, 256, 0, 0, 256, 256, white, 255);
    EXPECT_EQ(screen[0], 0u);                              // cleared, left of every moved line
    // A[0][1] at (29, 19), anti-aliased
    uint32_t at = screen[(size_t)19 * 640 + 29];
    for (int s = 0; s < 24; s += 8) {
        EXPECT_GE((int)(at >> s & 255), 0xF0) << s;
    }
    mesh_grid_from_brightness(0, -20000, 20000, -20000, 20000, 20000, -20000, 20000, -20000, white, 255);
    EXPECT_EQ(screen[640 * 480], 0xFFFFFFFFu);
}

}  // namespace

// The gathered, banded drawing against the blits one after another: whole frames, both axes,
// shaded edges of many widths, levels at 255 and below (and past 255), skips, pictures smaller
// than the screen (negative shifts) and larger, alpha of every value, serial and in bands, every
// lane form.
TEST(PicslicerBands, DrawTheSameBytesAsTheBlitsOneAfterAnother) {
    struct Size {
        int w, h;
    } screens[] = {{96, 40}, {301, 67}};
    struct PictureSize {
        int w, h;
    } pictures[] = {{96, 40}, {180, 100}, {60, 24}, {120, 30}, {50, 90}, {500, 200}};
    struct Case {
        uint8_t dir_v, dir_h, shade;
        int v9, photo_alfa, skip, skip_add, v1, v3, t;
    } cases[] = {
        {1, 0, 1, 16, 255, 0, 0, 16, 24, 1000},  // the show's columns
        {0, 1, 1, 16, 255, 0, 0, 16, 24, 1700},  // its rows
        {1, 1, 1, 8, 255, 2, 0, 24, 16, 2300},
        {1, 0, 1, 3, 200, 0, 0, 5, 6, 400},
        {1, 1, 1, 1, 100, 3, 1, 2, 3, 900},
        {1, 1, 1, 40, 300, 0, 0, 3, 0, 60},  // edges wider than the slices, levels past 255
        {1, 1, 1, 100000, 255, 2, 1, 0, 8, 250},
        {1, 1, 0, 16, 255, 0, 0, 16, 24, 1000},
        {1, 1, 0, 16, 77, 0, 0, 7, 9, 3333},
        {1, 0, 1, 16, 0, 0, 0, 16, 24, 500},  // level 0
        {0, 1, 1, 5, 511, 4, 3, 1, 1, 12345},
    };
    use_render_size(screens[0].w, screens[0].h);
    coltab_formula_fresh();
    for (int threads : {1, 3}) {
        band_pool_start(threads);
        for (int level = SIMD_SSE2; level <= plat_cpu()->level; level++) {
            LevelScope scope(level);
            for (const Size& screen : screens) {
                use_render_size(screen.w, screen.h);
                for (const PictureSize& ps : pictures) {
                    Picture P = {};
                    uint32_t seed = 99;
                    make_picture32(&P, ps.w, ps.h, [&](int, int) {
                        seed = seed * 1664525u + 1013904223u;
                        // a third of the pixels opaque, some clear, the rest anything
                        const uint32_t a = seed >> 30 == 0 ? 0u : seed >> 30 == 1 ? 255u : seed >> 24;
                        return a << 24 | (seed >> 4 & 0xFFFFFFu);
                    });
                    for (const Case& c : cases) {
                        PicslicerParams p = {};
                        p.dir_v = c.dir_v, p.dir_h = c.dir_h, p.shade = c.shade;
                        p.v9 = c.v9, p.photo_alfa = c.photo_alfa, p.skip = c.skip, p.skip_add = c.skip_add;
                        p.v1 = c.v1, p.v3 = c.v3, p.v2 = 1000, p.v4 = 20;
                        p.v5 = 900, p.v6 = 3, p.v7 = 700, p.v8 = 5;
                        std::vector<uint32_t> want = frame_buffer(0), got;
                        for (size_t i = 0; i < want.size(); i++) want[i] = (uint32_t)(i * 2654435761u);
                        got = want;
                        picslicer_draw_reference(want.data(), &P, &p, c.t);
                        picslicer_draw(got.data(), &P, &p, c.t);
                        size_t first = 0;
                        while (first < want.size() && want[first] == got[first]) first++;
                        ASSERT_EQ(first, want.size())
                            << "threads " << threads << " " << simd_level_name(level) << " screen " << screen.w << "x" << screen.h
                            << " picture " << ps.w << "x" << ps.h << " case " << (&c - cases) << " pixel " << first;
                    }
                    picture_free(&P);
                }
            }
        }
        band_pool_stop();
    }
    restore_render_size();
}

// The frame in one banded pass (kept image in, slices, levels, kept image out) against the steps
// one after another: kept and not, levels at 255, below and at 0, no slices at all, on sizes whose
// rows do not split evenly, serial and in bands.
TEST(PicslicerBands, TheFrameInOnePassGivesTheStepsBytes) {
    struct Size {
        int w, h;
    } screens[] = {{97, 41}, {301, 67}, {5, 3}};
    struct Case {
        uint8_t dir_v, dir_h, keep;
        int levels, skip, v1, v3, v9, t;
    } cases[] = {
        {1, 0, 0, 220, 0, 16, 24, 16, 1000},  // the show's columns
        {1, 0, 1, 200, 2, 24, 16, 8, 2300},   // the show's kept columns, every second slice
        {0, 1, 1, 255, 3, 5, 6, 3, 400},
        {1, 1, 1, 0, 2, 2, 3, 1, 900},
        {0, 0, 1, 128, 0, 16, 24, 16, 60},    // no slices: the kept image, scaled
        {0, 0, 0, 77, 0, 16, 24, 16, 60},
        {0, 0, 1, 255, 0, 16, 24, 16, 60},
    };
    use_render_size(screens[0].w, screens[0].h);
    coltab_formula_fresh();
    for (int threads : {1, 3}) {
        band_pool_start(threads);
        for (const Size& screen : screens) {
            use_render_size(screen.w, screen.h);
            Picture P = {};
            uint32_t seed = 7;
            make_picture32(&P, screen.w + 40, screen.h + 30, [&](int, int) {
                seed = seed * 1664525u + 1013904223u;
                return (seed >> 30 ? 0xFF000000u : seed & 0xFF000000u) | (seed >> 4 & 0xFFFFFFu);
            });
            for (const Case& c : cases) {
                PicslicerParams p = {};
                p.dir_v = c.dir_v, p.dir_h = c.dir_h, p.keep_bg = c.keep, p.shade = 1, p.photo_alfa = 255;
                p.levels = c.levels, p.skip = c.skip, p.v1 = c.v1, p.v3 = c.v3, p.v9 = c.v9;
                p.v2 = 1000, p.v4 = 20, p.v5 = 900, p.v6 = 3, p.v7 = 700, p.v8 = 5;
                // frames with the spare row, which neither form touches
                const size_t n = frame_pixels() + (size_t)screen.w;
                std::vector<uint32_t> want(n), want_kept(n);
                for (size_t i = 0; i < n; i++) want[i] = (uint32_t)(i * 2654435761u), want_kept[i] = (uint32_t)(i * 40503u + 9);
                std::vector<uint32_t> got = want, got_kept = want_kept;
                picslicer_frame_draw_reference(want.data(), &P, &p, c.t, c.keep ? want_kept.data() : nullptr);
                picslicer_frame_draw(got.data(), &P, &p, c.t, c.keep ? got_kept.data() : nullptr);
                const std::string where = "threads " + std::to_string(threads) + " screen " + std::to_string(screen.w) +
                                          "x" + std::to_string(screen.h) + " case " + std::to_string(&c - cases);
                ASSERT_EQ(got, want) << where;
                ASSERT_EQ(got_kept, want_kept) << where;
                if (c.keep) {
                    // the kept image holds the frame's rows, its spare row left alone
                    ASSERT_TRUE(std::equal(got.begin(), got.begin() + (ptrdiff_t)frame_pixels(), got_kept.begin())) << where;
                    ASSERT_EQ(got_kept[n - 1], (uint32_t)((n - 1) * 40503u + 9)) << where;
                }
            }
            picture_free(&P);
        }
        band_pool_stop();
    }
    restore_render_size();
}
