/*
 * Checks the zt-3d module from model list to pixels. The fixture writes small model files and a
 * list into a temporary directory, loads them through the module's own dispatch, then either calls
 * the morph, distortion and dot functions directly or renders a slot into a prefilled frame. Tests
 * share the global store, show_time, slot frames and dot styles, so whatever one changes outside
 * params must be put back. Model files have to be written before the list is loaded. Later tests
 * compare whole frames: against frames built with raster calls, between two threads, and between
 * one and four band threads.
 */
#include "sources/scenes/zt3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/band_pool.h"
#include "base/fft.h"
#include "base/frame.h"
#include "core/source_table.h"
#include "gfx/gfxlib.h"
#include "gfx/model3d_write.h"
#include "gfx/raster.h"
#include "gfx/sys3d.h"
#include "mixer/input_state.h"
#include "mixer/mixer.h"
#include "mixer/mixer_state.h"
#include "mixer/sources.h"
#include "tests/support/log_capture.h"
#include "tests/support/module_harness.h"
#include "tests/support/temp_dir.h"

namespace {

// A small frame keeps expected pixels easy to work out: its middle is (32, 24), and at a depth of
// 256 one model unit covers one pixel, so the corner (-10, -10) lands on (22, 34) with y turned
// over.
constexpr int W = 64, H = 48;

// One triangle about the origin in the plane z = 0, shifted by dx in x.
std::vector<Model3dVertex> triangle(float dx = 0.0f) {
    return {{-10 + dx, -10, 0, 0, 0}, {10 + dx, -10, 0, 1, 0}, {0 + dx, 10, 0, 0.5f, 1}};
}

// GoogleTest makes a new fixture object for each test, so the directory is new each time, while
// the store and show_time are globals that SetUp and TearDown have to reset by hand.
class Zt3d : public ModuleTest<Zt3dParams> {
protected:
    Zt3d() : ModuleTest(zt3d_dispatch) {}
    TempDir dir;

    void SetUp() override {
        use_render_size(W, H);
        sys3d_init();
        // Starting a morph or reading a pos add key stamps the current show_time into the
        // parameters, so the clock must be at a known value before a test begins.
        show_time = 0;
        reset_params();
    }
    void TearDown() override {
        zt3d_store_free();
        restore_render_size();
        show_time = 0;
    }
    // The mesh only points into v and f, which live until this call returns, so encoding has to
    // finish here. Without a face list the model is a single triangle of its first three vertices.
    void model(const std::string& name, const std::vector<Model3dVertex>& v, std::vector<Model3dFace> f = {{0, 1, 2}}) {
        const Model3dMesh mesh = {v.data(), (uint32_t)v.size(), f.data(), (uint32_t)f.size()};
        dir.write("dat/3dview/" + name, model3d_encode(&mesh, 1));
    }
    // Call this after model(): a listed file that does not exist still takes a place in the store,
    // but its object is null, so a late model file would leave the test with nothing to draw.
    void load_list(const std::string& list) {
        dir.write("dat/3dview/list.txt", list);
        EXPECT_EQ(module_load(zt3d_dispatch, "zt-3d"), 0);
    }
    // The filler 0x55555555 is neither black nor a colour used by these tests, so a pixel the
    // module never wrote can be told from one it cleared to 0.
    std::vector<uint32_t> draw(uint8_t slot, Zt3dParams* p) {
        std::vector<uint32_t> f = frame_buffer(0x55555555u);
        uint32_t* ptr = f.data();
        render_as(slot, p, &ptr);
        return f;
    }
};

TEST_F(Zt3d, ListWithSequencesCommentsAndRefusedMembers) {
    model("a.3d", triangle(0));
    model("b.3d", triangle(100));
    model("c.3d", triangle(200));
    model("quad.3d", {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {1, 1, 0, 0, 0}, {0, 1, 0, 0, 0}}, {{0, 1, 2}, {0, 2, 3}});
    LogCapture log;
    // Seven entries come from eight lines, as the comment line takes no index. The first asks to
    // join a sequence when none is open and stays plain; the unknown word xx also gives a plain
    // model. Case and the spaces around "is" are ignored, so the second line opens sequence 0.
    load_list("p.3d,if,300\n; a comment\nA.3d, IS ,500\nb.3d,if,700\nc.3d,if\nquad.3d,if,200\nb.3d,xx\nc.3d,is,-5\n");
    const Zt3dStore& s = zt3d_store;
    ASSERT_EQ(s.count, 7);
    EXPECT_STREQ(s.models[1][ZT3D_SOURCE][0].name, "3dview\\a.3d");
    EXPECT_STREQ(s.models[1][ZT3D_WORK2][3].name, "3dview\\a.3d");
    // quad.3d has more vertex records than c.3d before it: it joins the sequence all the same
    const int want_map[7] = {-1, 0, 0, 0, 0, -1, 1};
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(s.sequence_of[i], want_map[i]) << i;
    }
    ASSERT_EQ(s.sequence_count, 2);
    // A start time of -1 marks a sequence that has not run yet; the first run replaces it with the
    // time it is given.
    EXPECT_EQ(s.sequences[0].start_time, -1);
    EXPECT_EQ(s.sequences[0].step_count, 4);
    EXPECT_EQ(s.sequences[0].duration[0], 500);
    EXPECT_EQ(s.sequences[0].duration[1], 700);
    // c.3d gives no duration and takes the default of 1000 ms.
    EXPECT_EQ(s.sequences[0].duration[2], 1000);
    EXPECT_EQ(s.sequences[0].duration[3], 200);
    // Steps hold store indices, not positions in the sequence: step 2 is c.3d, the fourth entry of
    // the list, because p.3d before the sequence has index 0.
    EXPECT_EQ(s.sequences[0].model[2], 3);
    EXPECT_EQ(s.sequences[0].model[3], 4);
    EXPECT_EQ(s.sequences[1].duration[0], 1000);  // a negative duration takes the default
    EXPECT_FALSE(log.has("fewer than"));
}

TEST_F(Zt3d, MorphsBetweenModelsOfOtherSizes) {
    // a triangle holds 4 vertex records (3 corners, 1 face normal), the quad 6 (4 corners, 2 normals)
    model("a.3d", triangle(0));
    model("quad.3d", {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {1, 1, 0, 0, 0}, {0, 1, 0, 0, 0}}, {{0, 1, 2}, {0, 2, 3}});
    LogCapture log;
    load_list("a.3d,is,1000\nquad.3d,if,1000\na.3d,if\n");
    ASSERT_EQ(zt3d_store.sequences[0].step_count, 3);
    EXPECT_EQ(zt3d_store.sequence_of[1], 0);
    EXPECT_EQ(zt3d_store.sequence_of[2], 0);
    // The message belongs to the third entry, where a.3d with 4 records follows the quad with 6.
    // The quad after the triangle is the growing case; both still join the sequence.
    EXPECT_TRUE(log.has("zt-3d: 3dview\\a.3d: 4 vertex records, fewer than the 6 of the model it morphs from"));
    // Four corners and one normal for each of the two faces make 6 records, which is why the morph
    // can pair a corner of one model with a normal of the other.
    ASSERT_EQ(zt3d_object(1, ZT3D_SOURCE, 0)->vertex_count, 6);
    struct Case {
        int shown, t, j;
        float x, y;
    };
    // started at 0: a to quad over the first second, quad to a over the next
    const Case cases[] = {
        {0, 500, 0, -5, -5},     // the triangle's corners half way to the quad's
        {0, 500, 1, 5.5f, -5},
        {0, 1500, 2, 0.5f, 5.5f},  // and back, from the quad's first four records
        {1, 1500, 0, -5, -5},     // the quad shown: its records past the triangle's stay
        {1, 1500, 3, 0, 0.5f},    // its fourth corner towards the triangle's normal record
    };
    // The first run fixes the start at 0. Without it the first case would start the sequence at
    // 500, and its morph would still be at the beginning instead of half way.
    ASSERT_EQ(zt3d_sequence_run(1, 0, 0), 1);
    for (const Case& c : cases) {
        // With 1000 ms for each of the first two steps, t = 500 is half way from triangle to quad:
        // corner 1 goes from (10, -10) to (1, 0) and stands at (5.5, -5). At 1500 the way back is
        // half done.
        ASSERT_EQ(zt3d_sequence_run(1, c.shown, c.t), 1);
        const Vertex3d& v = zt3d_object(c.shown, ZT3D_WORK1, 1)->vertices[c.j];
        EXPECT_FLOAT_EQ(v.x, c.x) << c.shown << "/" << c.t << "/" << c.j;
        EXPECT_FLOAT_EQ(v.y, c.y) << c.shown << "/" << c.t << "/" << c.j;
    }
    const Object3d* quad = zt3d_object(1, ZT3D_SOURCE, 1);
    // Records 4 and 5 have no partner in the 4-record triangle, so they must equal the source;
    // reading on past the triangle's end would give other values here.
    for (int j = 4; j < 6; j++) {
        const Vertex3d& v = zt3d_object(1, ZT3D_WORK1, 1)->vertices[j];
        EXPECT_EQ(v.x, quad->vertices[j].x) << j;
        EXPECT_EQ(v.y, quad->vertices[j].y) << j;
        EXPECT_EQ(v.z, quad->vertices[j].z) << j;
    }
    // either model shown draws its morphed wireframe
    params.m1.pos[2].pos = 256;
    show_time = 1500;
    for (int shown = 0; shown < 2; shown++) {
        params.m1.model = shown;
        const std::vector<uint32_t> f = draw(1, &params);
        int lit = 0;
        // The top byte is masked off so that only colour counts as lit.
        for (int i = 0; i < W * H; i++) lit += (f[i] & 0xffffff) != 0;
        EXPECT_GT(lit, 0) << shown;
    }
}

TEST_F(Zt3d, ListsAreCutAtTheirLimits) {
    model("a.3d", triangle());
    std::string list;
    for (int i = 0; i < 101; i++) list += "a.3d\n";
    std::string seq = "a.3d,is\n";
    // One "is" and 21 "if" lines ask for 22 steps. Entries 0 to 19 fill the sequence, so entry 20
    // is the first one turned into a plain model. With the 101 lines that follow, 123 models are
    // asked for and the store stops at 100.
    for (int i = 0; i < 21; i++) seq += "a.3d,if\n";
    LogCapture log;
    load_list(seq + list);
    EXPECT_EQ(zt3d_store.count, 100);
    EXPECT_TRUE(log.has("zt-3d: list holds more than 100 models, the rest is not loaded"));
    EXPECT_EQ(zt3d_store.sequences[0].step_count, 20);
    EXPECT_EQ(zt3d_store.sequence_of[20], -1);
    EXPECT_TRUE(log.has("zt-3d: 3dview\\a.3d: sequence 0 already holds 20 models, loaded as a plain model"));
    zt3d_store_free();
    load_list("missing.3d\n");
    // A missing file keeps its entry, so later list indices do not shift; code that uses an object
    // must therefore expect null.
    EXPECT_EQ(zt3d_store.count, 1);
    EXPECT_EQ(zt3d_object(0, ZT3D_SOURCE, 0), nullptr);
}

TEST_F(Zt3d, MorphStepsAtKnownTimes) {
    model("a.3d", triangle(0));
    model("b.3d", triangle(100));
    model("c.3d", triangle(200));
    load_list("a.3d,is,500\nb.3d,if,700\nc.3d,if\n");
    struct Case {
        int t;
        float x0;
    };
    // started at 1000: a to b over 500 ms, b to c over 700 ms, a cycle of 1200
    const Case cases[] = {{1000, -10}, {1250, 40}, {1500, 90}, {1850, 140}, {2199, 189.857f}, {2200, -10}, {2450, 40}};
    for (const Case& c : cases) {
        ASSERT_EQ(zt3d_sequence_run(2, 0, c.t), 1);
        EXPECT_NEAR(zt3d_object(0, ZT3D_WORK1, 2)->vertices[0].x, c.x0, 0.01f) << c.t;
        EXPECT_EQ(zt3d_object(0, ZT3D_WORK1, 1)->vertices[0].x, -10.0f);  // other slots untouched
    }
    EXPECT_EQ(zt3d_store.sequences[0].start_time, 1000);
    // The morph writes only the working copy of the slot it is run for; the source must stay as
    // loaded, since later steps are computed from it.
    EXPECT_EQ(zt3d_object(0, ZT3D_SOURCE, 2)->vertices[0].x, -10.0f);
}

TEST_F(Zt3d, SpectrumDistortionOfAKnownVertex) {
    // The heights 0, 100 and 50 spread the vertices over the spectrum, which puts vertex 1, the
    // highest, on the last bin.
    model("a.3d", {{10, 0, 0, 0, 0}, {10, 100, 0, 0, 0}, {10, 50, 0, 0, 0}});
    load_list("a.3d\n");
    // Static because the global spectrum data is pointed at this array; the count set to 0 at the
    // end of the test takes it out of use again.
    static float spectrum[FFT_BINS];
    static int32_t stamp = 0;
    use_one_spectrum(&stamp, spectrum);
    struct Case {
        int style, type, dir, component, bin;
        float x1, y1;  // the top vertex (bin 1023 in style 0)
    };
    // With x = 10, s = 1 and L = 2, type 0 gives 10 + 10 x 1 x 2 = 30, or -10 when the direction
    // bit is clear. In the component and direction masks, 4 stands for x and 2 for y, so component
    // 6 moves both while direction 4 turns only y negative.
    const Case cases[] = {
        {0, 0, 4, 4, 1023, 30, 100},   // x + x s L
        {0, 0, 0, 4, 1023, -10, 100},  // negative direction
        {1, 0, 4, 4, 1, 30, 100},      // mirrored: 1024 - 1023
        {0, 1, 4, 4, 1023, 14, 100},   // x + s L L
        {0, 2, 4, 4, 1023, 20, 100},   // s L x
        {0, 3, 4, 6, 1023, 4, -4},     // -s L L on y (dir bit clear), s L L on x
        {2, 0, 4, 4, (1023 + 1500) % 1024, 30, 100},
    };
    show_time = 1500;
    for (const Case& c : cases) {
        memset(spectrum, 0, sizeof spectrum);
        // A single lit bin shows which bin the vertex reads: were the index off by one, s would be
        // 0 and the result would not match. Style 2 shifts the index by the time, so 1023 + 1500
        // wraps to bin 475.
        spectrum[c.bin] = 1.0f;
        Zt3dParams p = params;
        p.distort_style = c.style;
        p.distort_type = c.type;
        p.distort_dir = (uint8_t)c.dir;
        p.distort_component = (uint8_t)c.component;
        p.distort_level = 2;
        zt3d_fft_distort(&p, 0, 0, 0, show_time);
        const Vertex3d& v = zt3d_object(0, ZT3D_WORK1, 0)->vertices[1];
        EXPECT_FLOAT_EQ(v.x, c.x1) << c.style << "/" << c.type;
        EXPECT_FLOAT_EQ(v.y, c.y1) << c.style << "/" << c.type;
        EXPECT_FLOAT_EQ(v.z, 0.0f);
    }
    // a flat spectrum moves nothing
    memset(spectrum, 0, sizeof spectrum);
    zt3d_fft_distort(&params, 0, 0, 0, 0);
    EXPECT_FLOAT_EQ(zt3d_object(0, ZT3D_WORK1, 0)->vertices[1].x, 10.0f);
    fft_data.count = 0;
}

TEST_F(Zt3d, PulseScaleAroundTheHalfPeriod) {
    model("a.3d", {{10, 0, 0, 0, 0}, {0, 20, 0, 0, 0}, {0, 0, 40, 0, 0}});
    load_list("a.3d\n");
    struct Case {
        int t;
        float x;
    };
    // The scale is a sawtooth over the default period of 2000 ms. It climbs from 1 towards 1.5 in
    // the first half, as in 1 + 500 / 2000 = 1.25 at 500, drops back to 1 at the half, then falls
    // towards 0.5: at 1500 it is 1 - 500 / 2000 = 0.75. The cases at 999 and 1001 sit on either
    // side of the jump.
    const Case cases[] = {{0, 10}, {500, 12.5f}, {999, 14.995f}, {1001, 9.995f}, {1500, 7.5f}, {2000, 10}};
    for (const Case& c : cases) {
        zt3d_morph_pulse(&params, 0, 3, 0, c.t);
        EXPECT_NEAR(zt3d_object(0, ZT3D_WORK1, 3)->vertices[0].x, c.x, 0.001f) << c.t;
    }
}

TEST_F(Zt3d, DotListDedupesAndStopsAtItsCap) {
    Zt3dSlot* s = &zt3d_slots[1];
    // The slots are global and outlive the fixture, so the dot list is emptied both before and
    // after the test.
    s->dot_count = 0;
    EXPECT_EQ(zt3d_dot_add(s, 5, 6, 3, 16, 8), 1);
    // A repeat counts as success and returns 1, yet the first dot's alpha of 16 stays and the 99
    // is dropped. A return of 0 is kept for a full list.
    EXPECT_EQ(zt3d_dot_add(s, 5, 6, 3, 99, 8), 1);  // same place, colour and size: one dot
    EXPECT_EQ(zt3d_dot_add(s, 5, 6, 4, 16, 8), 1);
    EXPECT_EQ(zt3d_dot_add(s, 5, 6, 3, 16, 9), 1);
    EXPECT_EQ(s->dot_count, 3);
    EXPECT_EQ(s->dots[0].kind, 2);
    EXPECT_EQ(s->dots[0].alpha, 16);
    // A different x for each dot prevents the duplicate check from swallowing them, so the count
    // really reaches the cap.
    for (int i = 3; i < ZT3D_MAX_DOTS; i++) zt3d_dot_add(s, i, 0, 0, 0, 0);
    EXPECT_EQ(s->dot_count, ZT3D_MAX_DOTS);
    EXPECT_EQ(zt3d_dot_add(s, -1, -1, 0, 0, 0), 0);
    EXPECT_EQ(s->dot_count, ZT3D_MAX_DOTS);
    s->dot_count = 0;
    // colour and size indices wrap or clamp as the style says; zero periods do not divide
    DotStyle d = {30, 38, 0, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(zt3d_dot_colour(&d, 1234, 5), 30);
    // The depth of -3072 adds 3 steps, one for each 1024, so 38 becomes 41 and is held at 39, the
    // largest of the 40 sizes.
    EXPECT_EQ(zt3d_dot_size(&d, 1234, 5, -3072.0f), 39);  // 38 + 3, clamped
    d.size_wrap = 1;
    EXPECT_EQ(zt3d_dot_size(&d, 1234, 5, -3072.0f), 1);   // 41 mod 40
    d.col = 33;
    // Colours wrap over 32 entries in both directions: 33 becomes 1 and -1 becomes 31, so the
    // result can index the sprite set even for a negative colour.
    EXPECT_EQ(zt3d_dot_colour(&d, 0, 0), 1);
    d.col = -1;
    EXPECT_EQ(zt3d_dot_colour(&d, 0, 0), 31);
}

TEST_F(Zt3d, CtrlKeysEditTheDistortion) {
    params.distort_level = 128;
    key('3');
    EXPECT_EQ(params.distort_level, 128);  // no Ctrl: nothing
    key('3', 1);
    EXPECT_EQ(params.distort_level, 4);
    key('9', 1);
    EXPECT_EQ(params.distort_level, 255);
    key('R', 1);
    EXPECT_EQ(params.distort_type, 3);
    key('V', 1);
    EXPECT_EQ(params.distort_style, 3);
    key('M', 1);
    EXPECT_EQ(params.distort_component, 6);
    key('J', 1);
    EXPECT_EQ(params.distort_dir, 4);
    key('I', 1);
    EXPECT_EQ(params.distort_component, 7);
    EXPECT_EQ(params.distort_dir, 0);
    EXPECT_EQ(params.distort_type, 0);
    EXPECT_EQ(params.distort_style, 0);
    key('D', 1);
    EXPECT_EQ(params.fft_distort, 1);
    show_time = 4321;
    // Switching the morph on also stamps its start, so the motion counts from the key press and
    // not from time 0.
    key('T', 1);
    EXPECT_EQ(params.obj_morph, 1);
    EXPECT_EQ(params.morph_start, 4321);
    key('T', 1);
    EXPECT_EQ(params.obj_morph, 0);
}

TEST_F(Zt3d, WriteAfterResetAndReadBack) {
    model("a.3d", triangle());
    model("b.3d", triangle());
    model("c.3d", triangle());
    load_list("a.3d\nb.3d\nc.3d\n");
    std::vector<std::string> out = write();
    // The count and the fixed positions pin the order of the written keys; adding or moving a key
    // in the module means updating these indices.
    ASSERT_EQ(out.size(), 138u);
    const std::vector<std::string> head = {"keep_bg,0", "clear_bg,1", "levels,255", "overlay,0", "model,3dview\\a.3d"};
    EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + 5), head);
    EXPECT_EQ(out[10], "model_txt,0");
    EXPECT_EQ(out[40], "model2,3dview\\a.3d");
    EXPECT_EQ(out[76], "merge_on,0");
    EXPECT_EQ(out[83], "col1_r,255");
    EXPECT_EQ(out[98], "dot1_col,0");
    EXPECT_EQ(out[128], "fft_distort,0");
    EXPECT_EQ(out[137], "obj_morph_speed,2000");

    Zt3dParams set = params;
    // The three models have different names because a model is written by name. With equal names,
    // reading back would find the first match and index 2 would return as 0.
    set.m1.model = 2;
    set.m1.txt = -3;
    set.m2.model = 1;
    set.m2.rot[2].spin = 777;
    set.m2.on = 200;
    set.merge_skip = -12;
    set.col[4][2] = 9;
    set.distort_dir = 5;
    set.obj_morph_level = -400;
    params = set;
    out = write();
    EXPECT_EQ(out[4], "model,3dview\\c.3d");
    EXPECT_EQ(out[10], "model_txt,-3");
    params = {};
    // Reading starts from defaults rather than from the edited values, so a key missing from the
    // output shows up as a difference.
    zt3d_defaults(&params);
    for (const std::string& line : out) read(line);
    // The morph start is not among the written keys, so it is copied over before the structs are
    // compared byte by byte. Stamps set while reading are 0, as show_time is 0 here.
    set.morph_start = params.morph_start;
    EXPECT_EQ(memcmp(&params, &set, sizeof set), 0);
}

TEST_F(Zt3d, ReadRulesOfTheKeys) {
    model("a.3d", triangle());
    load_list("a.3d\na.3d\na.3d\n");
    read("model_on,5");
    EXPECT_EQ(params.m1.on, 5);
    read("levels,300");
    EXPECT_EQ(params.levels, 255);
    read("obj_morph_speed,0");
    EXPECT_EQ(params.obj_morph_speed, 1);
    // A model can be given by index or by name. An index past the three entries or an unknown name
    // leaves the old value alone, and a name matches in any case and picks the first entry that
    // has it.
    read("model,2");
    EXPECT_EQ(params.m1.model, 2);
    read("model,9");
    read("model,abc");
    EXPECT_EQ(params.m1.model, 2);
    read("model2,3DVIEW\\A.3D");
    EXPECT_EQ(params.m2.model, 0);
    read("model_txt,-2");
    EXPECT_EQ(params.m1.txt, -2);
    // Index 4 is refused because no texture is loaded, while negative values need no list: they
    // name live pictures.
    read("model_txt,4");  // the texture list is empty
    EXPECT_EQ(params.m1.txt, -2);
    show_time = 7000;
    read("pos_y_add,1000");
    EXPECT_EQ(params.pos_add[1], 1000);
    EXPECT_EQ(params.pos_add_start[1], 7000);
    read("dot2_size_sin,20000");
    EXPECT_EQ(dot2.size_sin, 10000);
    // dot2 is a global outside params, so reset_params is not relied on to restore it and the test
    // writes 5000 back itself.
    dot2.size_sin = 5000;
    read("model2_line,-950000");
    EXPECT_EQ(params.m2.line, -900000);
    read("model_flat_level,-4");
    EXPECT_EQ(params.m1.flat_level, 0);
}

// The frame of a one-triangle model 256 units ahead: screen (22, 34), (42, 34), (32, 14).
TEST_F(Zt3d, OneTriangleWireAndFlatPixels) {
    model("a.3d", triangle());
    load_list("a.3d\n");
    // The face is filled with screen corners worked out by hand, so the expected frame depends
    // only on the raster functions and not on the module's own projection.
    Face3d face = {};
    Vertex3d v[3] = {};
    const int sx[3] = {22, 42, 32}, sy[3] = {34, 34, 14};
    for (int i = 0; i < 3; i++) {
        v[i].sx = sx[i];
        v[i].sy = sy[i];
        v[i].cz = 256;
    }
    face.v0 = &v[0];
    face.v1 = &v[1];
    face.v2 = &v[2];
    params.m1.pos[2].pos = 256;

    std::vector<uint32_t> wire = draw(0, &params);
    std::vector<uint32_t> want = frame_buffer(0x55555555u);
    frame_clear(want.data());
    // The expected wire uses white at full alpha, matching the parameters after a reset, which the
    // test leaves as they are except for depth.
    static const uint8_t white[3] = {255, 255, 255};
    tri_wire(want.data(), &face, white, 255);
    EXPECT_EQ(wire, want);
    EXPECT_EQ(wire[14 * W + 32] & 0xffffff, 0xfefefeu);  // the blend at alpha 255 keeps 255 / 256
    EXPECT_EQ(wire[34 * W + 30] & 0xffffff, 0xfefefeu);
    // Inside the triangle, away from its edges, a wire must leave the cleared background.
    EXPECT_EQ(wire[28 * W + 32], 0u);

    params.m1.on = 0;
    params.m1.flat = 1;
    params.m1.flat_level = 255;
    params.col[3][0] = 10;
    params.col[3][1] = 20;
    params.col[3][2] = 30;
    std::vector<uint32_t> flat = draw(0, &params);
    // Clears the wire out of the expected frame before the flat face is drawn into it.
    frame_clear(want.data());
    // The light factor of 254 falls just short of full, and the fraction is cut off, so 10, 20 and
    // 30 come out as 9, 19 and 29.
    static const uint8_t shaded[3] = {9, 19, 29};  // normal along z: f = 254
    tri_fill_flat(want.data(), 0, &face, shaded);
    EXPECT_EQ(flat, want);
    EXPECT_EQ(flat[28 * W + 32] & 0xffffff, 0x09131du);
    EXPECT_EQ(flat[10 * W + 10], 0u);
}

TEST_F(Zt3d, LiveTextureOfAnotherSlotMarksSlotUses) {
    model("a.3d", triangle());
    load_list("a.3d\n");
    Picture tex = {};
    make_picture32(&tex, 4, 4, [](int, int) { return 0x00102030u; });
    // The store is handed a local picture, so the count must go back to 0 before that picture is
    // freed, or the store would still list it.
    zt3d_store.textures[0] = &tex;
    zt3d_store.texture_count = 1;
    std::vector<uint32_t> other = frame_buffer(0x00405060u);
    uint32_t* saved = slot_frames[1][1];
    slot_frames[1][1] = other.data();
    mixer_slot_uses_clear(0);
    params.m1.pos[2].pos = 256;
    params.m1.on = 0;
    params.m1.tmap = 1;
    // Negative texture numbers count slots from -1, so -2 means the picture of slot 1. The pixel
    // check then expects 0x405060 from that slot's frame and not 0x102030 from the loaded texture.
    params.m1.txt = -2;
    std::vector<uint32_t> f = draw(0, &params);
    EXPECT_EQ(mixer.slot_uses[0][1], 1);
    EXPECT_EQ(f[28 * W + 32] & 0xffffff, 0x405060u);
    EXPECT_EQ(f[5 * W + 5], 0u);
    // The uses row of slot 0 says whose frames it reads. Unloading must clear it, or slot 1 would
    // go on being marked as needed.
    ModuleCall unload = call_for(0);
    zt3d_dispatch(MODULE_MSG_UNLOAD, &unload);
    EXPECT_EQ(mixer.slot_uses[0][1], 0);
    params.m1.txt = -7;  // no texture: the textured pass draws nothing
    f = draw(0, &params);
    EXPECT_EQ(f[28 * W + 32], 0u);
    slot_frames[1][1] = saved;
    zt3d_store.texture_count = 0;
    picture_free(&tex);
}

// Two slots render at once on two threads, each into its own frame with its own copies, also with
// their passes in bands on the pool at the same time.
TEST_F(Zt3d, TwoSlotsRenderAtOnce) {
    model("a.3d", {{-10, -10, 0, 0, 0}, {10, -10, 0, 0, 0}, {0, 10, 0, 0, 0}, {0, 0, 10, 0, 0}},
          {{0, 1, 2}, {0, 1, 3}, {1, 2, 3}});
    load_list("a.3d\n");
    Picture tex = {};
    // The lowest byte carries the texel position and reaches at most 0x60 + 0x77 = 0xD7, so it
    // never spills over and the upper two colour bytes stay 0x2040 for a textured pixel.
    make_picture32(&tex, 8, 8, [](int c, int r) { return 0x00204060u + (uint32_t)(c * 16 + r); });
    zt3d_store.textures[0] = &tex;
    zt3d_store.texture_count = 1;
    Zt3dParams a = params, b = params;
    a.m1.pos[2].pos = 256;
    a.fft_distort = 1;
    a.obj_morph = 1;
    a.m1.rot[1].spin = 3000;
    // b takes over a's depth, distortion, morph and spin before the two part ways, so both slots
    // rework the same model at once but need different working copies of it.
    b = a;
    a.m1.tmap = 1;
    b.m1.flat = 1;
    b.obj_morph_type = 1;
    b.m1.dots = 1;
    show_time = 1234;
    // The reference frames are drawn one after the other on this thread. show_time stays fixed
    // from here on, so the threaded rounds must give the same pixels.
    const std::vector<uint32_t> want_a = draw(0, &a), want_b = draw(2, &b);
    size_t textured = 0;
    for (uint32_t px : want_a) textured += (px >> 8 & 0xffff) == 0x2040;
    EXPECT_GT(textured, 50u);
    for (int threads : {1, 4}) {
        band_pool_start(threads);
        for (int round = 0; round < 20; round++) {
            std::vector<uint32_t> fa = frame_buffer(0x55555555u), fb = frame_buffer(0x55555555u);
            uint32_t* pa = fa.data();
            uint32_t* pb = fb.data();
            std::thread t1([&] { render_as(0, &a, &pa); });
            std::thread t2([&] { render_as(2, &b, &pb); });
            t1.join();
            t2.join();
            ASSERT_EQ(fa, want_a) << threads << " " << round;
            ASSERT_EQ(fb, want_b) << threads << " " << round;
        }
    }
    band_pool_stop();
    // If the two frames were equal, a mix-up of the slots would pass unseen.
    EXPECT_NE(want_a, want_b);
    zt3d_store.texture_count = 0;
    picture_free(&tex);
}

// A ring of 24 x 12 quads, 576 faces, with texture coordinates across it.
std::vector<Model3dVertex> ring_vertices() {
    std::vector<Model3dVertex> v;
    // Both loops include their end value, which gives 25 x 13 = 325 vertices. The seam is stored
    // twice so that texture coordinates run from 0 to 1 without jumping back inside a face.
    for (int i = 0; i <= 24; i++)
        for (int j = 0; j <= 12; j++) {
            const double a = 6.283185306 * i / 24, b = 6.283185306 * j / 12, r = 60 + 25 * cos(b);
            v.push_back({(float)(r * cos(a)), (float)(25 * sin(b)), (float)(r * sin(a)), (float)i / 24, (float)j / 12});
        }
    return v;
}
std::vector<Model3dFace> ring_faces() {
    std::vector<Model3dFace> f;
    for (int i = 0; i < 24; i++)
        for (int j = 0; j < 12; j++) {
            // One step around the ring is 13 vertices. The last quad has p = 23 x 13 + 11 = 310
            // and q + 1 = 324, exactly the last vertex.
            const uint16_t p = (uint16_t)(i * 13 + j), q = (uint16_t)(p + 13);
            f.push_back({p, q, (uint16_t)(q + 1)});
            f.push_back({p, (uint16_t)(q + 1), (uint16_t)(p + 1)});
        }
    return f;
}

// The passes drawn in bands of rows on the pool give the frame they give drawn face after face:
// the textured faces (clipped ones among them, the model reaching past the frame's edges), the
// flat blend over them, the flat fill, the wire solid and dotted, the dots, and the second model
// with the merge lines to the first, the levels and the kept frame. The frame's clear runs in the
// same bands, but a texture copied from the frame itself is copied after the clear.
TEST_F(Zt3d, PassesInBandsGiveTheFramesDrawnFaceByFace) {
    // The render size has to change before frame buffers are made here, as they are compared as
    // whole frames; TearDown restores it.
    use_render_size(320, 200);
    model("ring.3d", ring_vertices(), ring_faces());
    load_list("ring.3d\n");
    Picture tex = {};
    make_picture32(&tex, 64, 32, [](int c, int r) { return (uint32_t)(c * 4) << 16 | (uint32_t)(r * 8) << 8 | 0x40u; });
    zt3d_store.textures[0] = &tex;
    zt3d_store.texture_count = 1;
    struct Case {
        const char* name;
        int tmap, flat, on, line, dots, x, txt;
        int merge_line, levels;  // merge_line 0: no second model
    };
    // Rows that stop early leave merge_line and levels at 0, and levels is then not used. Where it
    // is used, a value below 255 also switches from a cleared to a kept background.
    const Case cases[] = {
        {"textured and wire", 1, 0, 1, 1, 0, 0, 0},
        {"textured past the left edge, dotted wire", 1, 0, 1, 3, 0, -140, 0},
        {"textured, flat blend, wire, dots", 1, 1, 1, 1, 1, 90, 0},
        {"wire alone", 0, 0, 1, 1, 0, 30, 0},
        {"the slot's own picture as the texture, and wire", 1, 0, 1, 1, 0, 0, -1},
        {"flat alone past the right edge", 0, 1, 0, 1, 0, 150, 0},
        {"flat and wire, merge lines, levels, kept", 0, 1, 1, 1, 0, -60, 0, 1, 180},
        {"textured, flat blend, dotted merge lines", 1, 1, 0, 1, 0, 40, 0, 4, 255},
        {"merge lines and dots", 0, 0, 1, 1, 0, 0, 0, -1, 255},
        {"the slot's own picture over the kept frame as the texture, merge lines", 1, 0, 1, 1, 0, 20, -1, 1, 200},
    };
    // the slot's kept frame that the load made, given back at the end
    uint32_t* const loaded_kept = zt3d_slot_frames[0];
    std::vector<uint32_t> kept = frame_buffer(0), kept_start = frame_buffer(0);
    // The odd multiplier gives a different 32-bit value at each index, so a kept row that is
    // copied to the wrong place or blended twice changes the result.
    for (size_t i = 0; i < kept_start.size(); i++) kept_start[i] = (uint32_t)(i * 2654435761u);
    std::vector<uint32_t> own = frame_buffer(0);
    work_frames[0] = own.data();
    for (const Case& c : cases) {
        Zt3dParams p = params;
        p.m1.pos[2].pos = 160;
        p.m1.pos[0].pos = c.x;
        p.m1.rot[0].spin = 7000;
        p.m1.rot[1].spin = 5000;
        p.m1.tmap = c.tmap;
        p.m1.flat = c.flat;
        p.m1.flat_level = 128;
        p.m1.on = c.on;
        p.m1.line = c.line;
        p.m1.alfa = 150;
        p.m1.dots = c.dots;
        p.m1.txt = c.txt;
        if (c.merge_line) {
            p.m2 = p.m1;
            p.m2.model = 0;
            p.m2.flat = p.m2.tmap = 0;
            p.m2.pos[0].pos = -c.x;
            p.m2.pos[2].pos = 260;
            p.m2.rot[2].spin = 3000;
            p.merge_on = 1;
            p.merge_line = c.merge_line;
            p.merge_alfa = 90;
            p.merge_skip = 1;
            p.merge_dots = c.merge_line < 0;
            p.levels = c.levels;
            p.keep_bg = c.levels < 255;
            p.clear_bg = !p.keep_bg;
            zt3d_slot_frames[0] = kept.data();
        }
        for (int t : {0, 700, 2900}) {
            show_time = t;
            // Drawing may change the kept frame, so both runs must begin with the same one.
            // Assigning a vector of equal size reuses its storage, which keeps the pointer in
            // zt3d_slot_frames valid.
            kept = kept_start;
            band_pool_start(1);
            // serial_kept is initialised after draw has returned, so it holds the kept frame as
            // the one-thread run left it.
            const std::vector<uint32_t> serial = draw(0, &p), serial_kept = kept;
            kept = kept_start;
            band_pool_start(4);
            const std::vector<uint32_t> bands = draw(0, &p);
            band_pool_stop();
            ASSERT_EQ(bands, serial) << c.name << " at " << t;
            ASSERT_EQ(kept, serial_kept) << c.name << " at " << t;
            // Two blank frames would also be equal, so the serial frame must show enough lit
            // pixels and none of the filler.
            size_t lit = 0, uncleared = 0;
            for (size_t i = 0; i < (size_t)render_width * render_height; i++)
                lit += (serial[i] & 0xffffff) != 0, uncleared += serial[i] == 0x55555555u;
            EXPECT_GT(lit, 2000u) << c.name << " at " << t;
            EXPECT_EQ(uncleared, 0u) << c.name << " at " << t;
        }
    }
    // These globals point into vectors local to the test and must be turned back before those go
    // out of scope.
    work_frames[0] = nullptr;
    zt3d_slot_frames[0] = loaded_kept;
    zt3d_store.texture_count = 0;
    picture_free(&tex);
}

TEST_F(Zt3d, TheSourceTableRowAndAnEmptyStore) {
    int row = -1;
    // The table ends at a row without a dispatch function, so the search needs no count.
    for (int i = 0; source_modules[i].dispatch; i++)
        if (!strcmp(source_modules[i].name, "zt-3d")) row = i;
    ASSERT_GE(row, 0);
    EXPECT_EQ(source_modules[row].dispatch, zt3d_dispatch);
    load_list("");
    params.merge_on = 1;
    params.keep_bg = 1;
    params.levels = 128;
    std::vector<uint32_t> f = draw(1, &params);  // nothing to draw, nothing breaks
    // Black instead of the filler shows that the frame was still written with no model in the
    // store.
    EXPECT_EQ(f[0], 0u);
}

}  // namespace
