#include "sources/scenes/gridconnect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/band_pool.h"
#include "base/forms.h"
#include "core/engine.h"
#include "gfx/gfxlib.h"
#include "gfx/line_batch.h"
#include "gfx/model3d_write.h"
#include "gfx/raster.h"
#include "gfx/sys3d.h"
#include "core/source_table.h"
#include "mixer/sources.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/module_harness.h"

namespace {

constexpr int W = 640, H = 480;

struct Pt {
    int x, y;
};

class Gridconnect : public ::testing::Test {
protected:
    TempDir dir;
    GridconnectParams params = {};

    void SetUp() override {
        use_render_size(W, H);
        sys3d_init();
        show_time = 0;
        reset_params();
    }
    void TearDown() override {
        restore_render_size();
        show_time = 0;
    }

    void write_model(const std::vector<Model3dVertex>& vertices, const std::vector<Model3dFace>& faces = {}) {
        const Model3dMesh mesh = {vertices.data(), (uint32_t)vertices.size(), faces.data(), (uint32_t)faces.size()};
        dir.write("dat/gridconnect/grid.3d", model3d_encode(&mesh, 1));
    }
    void load() {
        EXPECT_EQ(module_load(gridconnect_dispatch, "gridconnect"), 0);
    }
    void reset_params() { module_reset(gridconnect_dispatch, ModuleCall{}, &params, sizeof params); }
    std::vector<uint32_t> render(int slot, GridconnectParams* p) {
        std::vector<uint32_t> frame((size_t)W * (H + 1), 0x55555555u);
        uint32_t* f = frame.data();
        ModuleCall call = module_call((uint8_t)slot, p, &f);
        gridconnect_dispatch(MODULE_MSG_FRAME, &call);
        return frame;
    }
    // Parameter lines go through a call with the block alone: no slot, no frame.
    void read(GridconnectParams* p, const std::string& line) {
        module_read(gridconnect_dispatch, module_call(0, p, nullptr), line);
    }
    std::vector<std::string> write(GridconnectParams* p) {
        return module_write(gridconnect_dispatch, module_call(0, p, nullptr));
    }
    static Pt point(int slot, int set, int i) {
        const GridconnectPoint& p = gridconnect_slots[slot].sets[set][i];
        return {(int)p.x, (int)p.y};
    }
    // The expected picture: the background, then lines drawn as the module must draw them.
    static std::vector<uint32_t> background(const uint8_t* rgb) {
        std::vector<uint32_t> frame((size_t)W * (H + 1), 0x55555555u);
        gfx_fill(frame.data(), rgb);
        return frame;
    }
};

// The screen positions of a vertex at the grid's origin at show time 0 (no tumble), per camera
// distance: the six faces of a 200-unit cube about the world origin, seen from (0, 100, distance),
// projected with focal 256 about (320, 240). A face out of view keeps the previous face's position.
struct OriginCase {
    int distance;
    Pt sets[GRIDCONNECT_SETS];
};
const OriginCase origin_cases[] = {
    // faces 1 (at (0,-100,0)) and 2 (at (0,0,-100)) are below the view: they keep face 0's position
    {-150, {{320, 240}, {320, 240}, {320, 240}, {320, 342}, {490, 410}, {149, 410}}},
    {-300, {{320, 240}, {320, 410}, {320, 368}, {320, 304}, {405, 325}, {234, 325}}},
};

TEST_F(Gridconnect, ResetDefaultsAndTheDispatcherAnswer) {
    const GridconnectParams expected = {0, 0, 0, 0, 192, 192, 192, -150};
    EXPECT_EQ(memcmp(&params, &expected, sizeof params), 0);
    EXPECT_EQ(sizeof(GridconnectParams), 32u);
    ModuleCall reset = {};
    gridconnect_dispatch(MODULE_MSG_RESET, &reset);
    for (int message : {(int)MODULE_MSG_TICK, (int)MODULE_MSG_KEY, (int)MODULE_MSG_UNLOAD, (int)MODULE_MSG_BUILD_GUI, 40}) {
        ModuleCall call = {};
        call.params = &params;
        gridconnect_dispatch((uint8_t)message, &call);
        EXPECT_EQ(call.static_params, reset.static_params) << (int)message;
        EXPECT_EQ(call.params_size, 32) << (int)message;
    }
    EXPECT_EQ(memcmp(&params, &expected, sizeof params), 0);
    int row = -1;
    for (int i = 0; source_modules[i].dispatch; i++)
        if (!strcmp(source_modules[i].name, "gridconnect")) row = i;
    ASSERT_GE(row, 0);
    EXPECT_EQ(source_modules[row].dispatch, gridconnect_dispatch);
}

TEST_F(Gridconnect, ParameterLinesAreWrittenInOrderAndReadBackTheSame) {
    const std::vector<std::string> defaults = {"type,0",        "col_bg_r,0",    "col_bg_g,0",    "col_bg_b,0",
                                               "col_pen_r,192", "col_pen_g,192", "col_pen_b,192", "distance,-150"};
    EXPECT_EQ(write(&params), defaults);

    GridconnectParams set = {1, 11, 22, 33, 44, 55, 66, -777};
    std::vector<std::string> out = write(&set);
    EXPECT_EQ(out, (std::vector<std::string>{"type,1", "col_bg_r,33", "col_bg_g,22", "col_bg_b,11", "col_pen_r,66",
                                             "col_pen_g,55", "col_pen_b,44", "distance,-777"}));
    GridconnectParams back = params;
    for (const std::string& line : out) read(&back, line);
    EXPECT_EQ(memcmp(&back, &set, sizeof set), 0);
}

TEST_F(Gridconnect, ReadParamClampsToEachKeysRangeAndIgnoresUnknownKeys) {
    struct Case {
        const char* line;
        int32_t GridconnectParams::*field;
        int32_t expected;
    };
    const Case cases[] = {
        {"type,1", &GridconnectParams::type, 1},
        {"type,2", &GridconnectParams::type, 1},
        {"type,-4", &GridconnectParams::type, 0},
        {"distance,2000", &GridconnectParams::distance, 1000},
        {"distance,-2000", &GridconnectParams::distance, -1000},
        {" Distance , 250 ", &GridconnectParams::distance, 250},
        {"col_pen_r,300", &GridconnectParams::col_pen_r, 255},
        {"col_bg_g,-3", &GridconnectParams::col_bg_g, 0},
        {"col_bg_b,17", &GridconnectParams::col_bg_b, 17},
    };
    for (const Case& c : cases) {
        GridconnectParams p = params;
        read(&p, c.line);
        EXPECT_EQ(p.*c.field, c.expected) << c.line;
        p.*c.field = params.*c.field;
        EXPECT_EQ(memcmp(&p, &params, sizeof p), 0) << c.line << ": another field changed";
    }
    GridconnectParams p = params;
    read(&p, "colour,5");
    read(&p, "type");
    EXPECT_EQ(p.type, 0);
    EXPECT_EQ(memcmp(&p, &params, sizeof p), 0);
}

// A value beyond the int range is its nearest end, then clamped: it never wraps to the other end.
TEST_F(Gridconnect, ValuesBeyondTheIntRangeClampToTheirOwnEnd) {
    struct Case {
        const char* line;
        int32_t expected;
    };
    const Case cases[] = {
        {"distance,99999999999", 1000},
        {"distance,4294967296", 1000},
        {"distance,-99999999999", -1000},
    };
    for (const Case& c : cases) {
        GridconnectParams p = params;
        read(&p, c.line);
        EXPECT_EQ(p.distance, c.expected) << c.line;
    }
}

TEST_F(Gridconnect, SixFacesPlacedAndProjectedIntoTheSlotsSets) {
    write_model({{0, 0, 0, 0, 0}});
    load();
    ASSERT_EQ(gridconnect_slots[2].count, 1);
    for (const OriginCase& c : origin_cases) {
        GridconnectParams p = params;
        p.distance = c.distance;
        render(2, &p);
        for (int k = 0; k < GRIDCONNECT_SETS; k++) {
            EXPECT_EQ(point(2, k, 0).x, c.sets[k].x) << "distance " << c.distance << " set " << k;
            EXPECT_EQ(point(2, k, 0).y, c.sets[k].y) << "distance " << c.distance << " set " << k;
        }
        EXPECT_EQ(render_contexts[2].near, 10);
        EXPECT_EQ(render_contexts[2].far, 2000);
        EXPECT_EQ(render_contexts[2].face_callback, gridconnect_draw_edge);
    }
}

TEST_F(Gridconnect, TheSixGridsCloseACubeAtAnyTime) {
    // the shipped grid: 11 x 11 vertices over 200 x 200 units; at this distance the whole cube is in
    // view, so every corner of every face lands on one of the cube's eight corners, shared by three faces
    std::vector<Model3dVertex> grid;
    for (int r = 0; r < 11; r++)
        for (int c = 0; c < 11; c++) grid.push_back({-100.0f + 20 * c, 0.0f, -100.0f + 20 * r, 0, 0});
    write_model(grid);
    load();
    GridconnectParams p = params;
    p.distance = -1000;
    for (int t : {0, 1234, 17771, 43210}) {
        show_time = t;
        render(0, &p);
        std::vector<Pt> corners;
        for (int k = 0; k < GRIDCONNECT_SETS; k++)
            for (int i : {0, 10, 110, 120}) corners.push_back(point(0, k, i));
        std::vector<int> shared(corners.size(), 0);
        for (size_t a = 0; a < corners.size(); a++)
            for (size_t b = 0; b < corners.size(); b++)
                if (abs(corners[a].x - corners[b].x) <= 1 && abs(corners[a].y - corners[b].y) <= 1) shared[a]++;
        for (size_t a = 0; a < corners.size(); a++) {
            EXPECT_EQ(shared[a], 3) << "t " << t << " corner " << a;
        }
    }
}

TEST_F(Gridconnect, TypeOneClosesALoopThroughTheFacesInOrder) {
    write_model({{0, 0, 0, 0, 0}});
    load();
    GridconnectParams p = {1, 3, 2, 1, 90, 200, 10, -300};
    std::vector<uint32_t> got = render(1, &p);
    const uint8_t bg[3] = {1, 2, 3}, pen[3] = {10, 200, 90};
    std::vector<uint32_t> expected = background(bg);
    // 0, 2, 4, 1, 3, 5 and back to 0, at the positions of the -300 case
    const Pt loop[] = {{320, 240}, {320, 368}, {405, 325}, {320, 410}, {320, 304}, {234, 325}, {320, 240}};
    for (int k = 0; k < 6; k++) line_alpha(expected.data(), loop[k].x, loop[k].y, loop[k + 1].x, loop[k + 1].y, pen, 64, 0);
    EXPECT_TRUE(got == expected);
    EXPECT_EQ(got[10], 0x00010203u);
    EXPECT_NE(got[(size_t)300 * W + 320], 0x00010203u);
}

TEST_F(Gridconnect, TypeZeroLinesSwingWithEachPointTenMillisecondsBehind) {
    const uint8_t pen[3] = {192, 192, 192}, black[3] = {0, 0, 0};
    // the faces' positions of the -300 case, as pairs 0-1, 2-3, 4-5
    const Pt sets[6] = {{320, 240}, {320, 410}, {320, 368}, {320, 304}, {405, 325}, {234, 325}};
    GridconnectParams p = params;
    p.distance = -300;

    // one point at time 0: the lines join opposite faces exactly
    write_model({{0, 0, 0, 0, 0}});
    load();
    std::vector<uint32_t> one = render(0, &p);
    std::vector<uint32_t> expected = background(black);
    for (int k = 0; k < 6; k += 2) line_alpha(expected.data(), sets[k].x, sets[k].y, sets[k + 1].x, sets[k + 1].y, pen, 64, 0);
    EXPECT_TRUE(one == expected);
    EXPECT_EQ(one[(size_t)470 * W + 320], 0u);

    // 76 points in one place: point 75 is 750 ms behind, a quarter swing of x and 3/16 of y, so its
    // line from face 0 to face 1 reaches out past both ends
    write_model(std::vector<Model3dVertex>(76, Model3dVertex{0, 0, 0, 0, 0}));
    load();
    std::vector<uint32_t> many = render(0, &p);
    expected = background(black);
    for (int k = 0; k < 6; k += 2)
        for (int i = 0; i < 76; i++) {
            Pt a = sets[k], b = sets[k + 1];
            double dx = a.x - b.x, dy = a.y - b.y;
            double sx = sin(6.283185306 * ((-10 * i) % 3000) / 3000);
            double sy = sin(6.283185306 * ((-10 * i) % 4000) / 4000);
            line_alpha(expected.data(), (int)(a.x - sx * dx), (int)(a.y - sy * dy), (int)(b.x + sx * dx),
                       (int)(b.y + sy * dy), pen, 64, 0);
        }
    EXPECT_TRUE(many == expected);
    EXPECT_NE(many[(size_t)470 * W + 320], 0u);
    EXPECT_NE(many[(size_t)100 * W + 320], 0u);
}

TEST_F(Gridconnect, FacesInTheFileAreNotUsedSoHiddenVerticesAreNeverProjected) {
    // vertex 0 is in view; 1 and 2 sit behind the camera for face 0, where projecting them (as a
    // clipped face would) gives (64, 240) and (576, 240) instead of leaving them unplaced
    write_model({{0, 0, 0, 0, 0}, {50, 0, -200, 0, 0}, {-50, 0, -200, 0, 0}}, {{0, 1, 2}});
    load();
    ASSERT_EQ(gridconnect_slots[0].count, 3);
    EXPECT_EQ(gridconnect_slots[0].object.face_count, 0);
    render(0, &params);
    EXPECT_EQ(point(0, 0, 0).x, 320);
    EXPECT_EQ(point(0, 0, 0).y, 240);
    for (int i : {1, 2}) {
        EXPECT_EQ(point(0, 0, i).x, 0) << i;
        EXPECT_EQ(point(0, 0, i).y, 0) << i;
    }
}

TEST_F(Gridconnect, WithoutAModelOnlyTheBackgroundIsDrawn) {
    LogCapture log;
    load();
    EXPECT_EQ(gridconnect_model.object_count, 0);
    GridconnectParams p = params;
    p.col_bg_r = 7;
    p.type = 1;
    const uint8_t bg[3] = {7, 0, 0};
    for (int slot : {0, 3}) {
        EXPECT_TRUE(render(slot, &p) == background(bg)) << slot;
    }
    EXPECT_TRUE(log.has("FILEREAD ERROR: gridconnect\\grid.3d")) << log.text();
}

TEST_F(Gridconnect, TwoSlotsRenderAtOnceAsEachDoesAlone) {
    std::vector<Model3dVertex> grid;
    for (int r = 0; r < 11; r++)
        for (int c = 0; c < 11; c++) grid.push_back({-100.0f + 20 * c, 0.0f, -100.0f + 20 * r, 0, 0});
    write_model(grid);
    load();
    show_time = 12345;
    GridconnectParams a = params, b = params;
    b.type = 1;
    b.distance = -400;
    // a face out of view keeps positions from the frame before, so the second frame at one time is
    // the one every later frame repeats
    render(1, &a);
    render(2, &b);
    const std::vector<uint32_t> alone_a = render(1, &a), alone_b = render(2, &b);
    for (int round = 0; round < 5; round++) {
        std::vector<uint32_t> got_a, got_b;
        std::thread ta([&] {
            for (int n = 0; n < 4; n++) got_a = render(1, &a);
        });
        std::thread tb([&] {
            for (int n = 0; n < 4; n++) got_b = render(2, &b);
        });
        ta.join();
        tb.join();
        EXPECT_TRUE(got_a == alone_a) << round;
        EXPECT_TRUE(got_b == alone_b) << round;
    }
    EXPECT_FALSE(alone_a == alone_b);
}

// Each band fills its rows and draws every line's part of them: the bytes of the fill and the lines
// drawn whole one after another (the scalar level, which has no row form of the lines), in any
// number of bands, for lines crossing many bands and leaving the frame.
TEST_F(Gridconnect, BandsGiveTheBytesOfTheFillAndTheLinesDrawnWhole) {
    std::vector<Model3dVertex> grid;
    for (int r = 0; r < 11; r++)
        for (int c = 0; c < 11; c++) grid.push_back({-100.0f + 20 * c, 0.0f, -100.0f + 20 * r, 0, 0});
    write_model(grid);
    load();
    band_pool_start(4);
    const int best = forms_level();
    for (int type : {0, 1})
        for (int time : {0, 12345, 31000}) {
            GridconnectParams p = params;
            p.type = type;
            p.distance = type ? -90 : -400;
            show_time = time;
            forms_set_level(SIMD_SCALAR);
            ASSERT_FALSE(line_alpha_segments_rows_usable(1));
            band_pool_set_bands(1);
            render(0, &p);  // a set out of view keeps the positions of the frame before
            const std::vector<uint32_t> whole = render(0, &p);
            forms_set_level(best);
            if (!line_alpha_segments_rows_usable(1)) GTEST_SKIP() << "no row form of the lines at this level";
            for (int bands : {1, 2, 3, 7, 480}) {
                band_pool_set_bands(bands);
                EXPECT_TRUE(render(0, &p) == whole) << "type " << type << " time " << time << " bands " << bands;
            }
        }
    forms_set_level(best);
    band_pool_set_bands(0);
    band_pool_stop();
}

}  // namespace
