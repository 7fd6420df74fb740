#include "sources/media/rotozoom.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/band_pool.h"
#include "core/engine.h"
#include "core/input.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/pixel_ops.h"
#include "core/source_table.h"
#include "mixer/sources.h"
#include "tests/support/log_capture.h"
#include "tests/support/module_harness.h"
#include "tests/support/temp_dir.h"
#include "tools/tga_write.h"

namespace {

constexpr int W = 16, H = 8, N = W * H;
constexpr int TW = 8, TH = 4;

// Texel (c, r) of a test texture: its column and row, and which texture, readable in a failure.
uint32_t texel(int texture, int c, int r) { return 0xFF000000u | (uint32_t)texture << 16 | (uint32_t)r << 8 | (uint32_t)c; }

int mod(int v, int m) { return ((v % m) + m) % m; }

class Rotozoom : public ModuleTest<RotozoomParams> {
protected:
    Picture textures[3] = {};
    std::vector<uint32_t> target, work;

    Rotozoom() : ModuleTest(rotozoom_dispatch) {}
    void SetUp() override {
        use_render_size(W, H);
        piclib_reset();
        for (int t = 0; t < 3; t++) {
            make_picture32(&textures[t], TW, TH, [t](int c, int r) { return texel(t, c, r); });
            register_picture(&textures[t], "rotozoom\\t" + std::to_string(t) + ".tga", "rotozoom", &rotozoom_pictures, t);
        }
        rotozoom_pictures.count = 3;
        target = frame_buffer(0x12345678u);
        work = frame_buffer(0x9ABCDEF0u);
        frame = target.data();
        work_frames[1] = work.data();
        reset_params();
        show_time = 0;
    }
    void TearDown() override {
        rotozoom_pictures.count = 0;
        piclib_reset();
        for (Picture& p : textures) picture_free(&p);
        work_frames[1] = nullptr;
        restore_render_size();
        show_time = 0;
    }
};

TEST_F(Rotozoom, ResetDefaultsInTheStaticBlockOnly) {
    RotozoomParams expected = {};
    expected.alfa = 128;
    expected.zms1 = expected.zms2 = 128;
    EXPECT_EQ(memcmp(&params, &expected, sizeof params), 0);
    // an unhandled message still answers the block and its size
    ModuleCall call = {};
    rotozoom_dispatch(MODULE_MSG_TICK, &call);
    ModuleCall reset = {};
    rotozoom_dispatch(MODULE_MSG_RESET, &reset);
    EXPECT_NE(call.static_params, nullptr);
    EXPECT_EQ(call.static_params, reset.static_params);
    EXPECT_EQ(call.params_size, (int32_t)sizeof(RotozoomParams));
    EXPECT_STREQ(source_modules[2].name, "rotozoom");
    EXPECT_EQ(source_modules[2].dispatch, rotozoom_dispatch);
}

TEST_F(Rotozoom, ParameterLinesAreWrittenInOrderAndReadBackTheSame) {
    int32_t v = 1;
    for (int32_t* field : {&params.blend, &params.alfa, &params.alfa_t, &params.alfa_a, &params.x1, &params.y1,
                           &params.x2, &params.y2, &params.ans1, &params.ans2, &params.anp1, &params.anp2,
                           &params.ant1, &params.ant2, &params.ana1, &params.ana2, &params.zms1, &params.zms2,
                           &params.zmt1, &params.zmt2, &params.zma1, &params.zma2}) {
        *field = v * (v % 2 ? -37 : 41);
        v++;
    }
    params.p1 = 2;
    params.p2 = 1;
    params.adir1 = 1;
    params.adir2 = 0;
    std::vector<std::string> out = write();
    std::vector<std::string> expected_keys = {"blend", "alfa", "alfa_t", "alfa_a", "p1",   "p2",   "ans1",
                                              "adir1", "anp1", "ant1",   "ana1",   "ans2", "adir2", "anp2",
                                              "ant2",  "ana2", "zms1",   "zmt1",   "zma1", "zms2", "zmt2",
                                              "zma2",  "x1",   "y1",     "x2",     "y2"};
    ASSERT_EQ(out.size(), expected_keys.size());
    for (size_t i = 0; i < out.size(); i++) {
        EXPECT_EQ(out[i].substr(0, out[i].find(',')), expected_keys[i]);
    }
    EXPECT_EQ(out[0], "blend," + std::to_string(params.blend));
    EXPECT_EQ(out[4], "p1,rotozoom\\t2.tga");
    EXPECT_EQ(out[5], "p2,rotozoom\\t1.tga");
    EXPECT_EQ(out[7], "adir1,1");
    EXPECT_EQ(out[12], "adir2,0");
    RotozoomParams written = params;
    memset(&params, 0, sizeof params);
    for (const std::string& line : out) read(line);
    EXPECT_EQ(memcmp(&params, &written, sizeof params), 0);
}

TEST_F(Rotozoom, ReadingPicturesByNameOrIndexAndOtherKeys) {
    Picture foreign = {};
    picture_create32(&foreign, 2, 2);
    piclib_add(&foreign, "alfapic\\big.tga", "alfapic");  // in the library, not in rotozoom's list
    struct Case {
        const char* line;
        int32_t p1;
    } cases[] = {
        {"p1,rotozoom\\t2.tga", 2},
        {"P1 , ROTOZOOM\\T1.TGA ,x", 1},  // key and value trimmed and lower-cased
        {"p1,alfapic\\big.tga", 1},       // a library picture outside the list changes nothing
        {"p1,0", 0},                      // no such name: a list index
        {"p1,3", 0},                      // outside the list
        {"p1,-1", 0},
        {"p1,2", 2},
        {"p1,nosuch", 0},                 // no digits read as index 0
    };
    for (const Case& c : cases) {
        read(c.line);
        EXPECT_EQ(params.p1, c.p1) << c.line;
    }
    read("adir2,257");
    EXPECT_EQ(params.adir2, 1);  // stored as a byte
    read("zms2,64abc");
    EXPECT_EQ(params.zms2, 64);
    read("blend,12");
    EXPECT_EQ(params.blend, 12);  // plain integers, no range
    RotozoomParams before = params;
    read("nosuch,5");
    read("blend");
    EXPECT_EQ(params.blend, 0);  // a bare key reads no digits
    params.blend = before.blend;
    EXPECT_EQ(memcmp(&params, &before, sizeof params), 0);
    picture_free(&foreign);
}

TEST_F(Rotozoom, KeysStepPicturesAndTheBlendMode) {
    struct Case {
        uint8_t key;
        int ctrl;
        int32_t p1, p2, blend;
    } cases[] = {
        {'Q', 0, 2, 0, 0}, {'Q', 0, 1, 0, 0}, {'W', 0, 2, 0, 0}, {'W', 0, 0, 0, 0}, {'A', 0, 0, 2, 0},
        {'S', 0, 0, 0, 0}, {'Z', 0, 0, 0, 9}, {'X', 0, 0, 0, 0}, {'X', 0, 0, 0, 1}, {'Q', 1, 0, 0, 1},
    };
    for (const Case& c : cases) {
        key(c.key, c.ctrl);
        EXPECT_EQ(params.p1, c.p1) << c.key;
        EXPECT_EQ(params.p2, c.p2) << c.key;
        EXPECT_EQ(params.blend, c.blend) << c.key;
    }
    rotozoom_pictures.count = 0;
    key('W');
    EXPECT_EQ(params.p1, 0);
}

// Layer 2 alone (alfa 0) at one texel per pixel: the texture is shown transposed, moving right
// walks down its rows and moving down walks along its columns, anchored at its centre.
TEST_F(Rotozoom, LayerMappingAtKnownAnglesAndZooms) {
    struct Case {
        const char* what;
        int ans, adir, zms, x2, y2;
        // expected texel column and row of screen pixel (x, y)
        int (*col)(int x, int y, int a, int b);
        int (*row)(int x, int y, int a, int b);
    } cases[] = {
        {"angle 0", 0, 0, 128, 0, 0, [](int, int y, int a, int) { return TW / 2 - a + y; },
         [](int x, int, int, int b) { return TH / 2 - b + x; }},
        {"anchors", 0, 0, 128, 3, 5, [](int, int y, int a, int) { return TW / 2 - a + y; },
         [](int x, int, int, int b) { return TH / 2 - b + x; }},
        {"negative anchors", 0, 0, 128, -7, -13, [](int, int y, int a, int) { return TW / 2 - a + y; },
         [](int x, int, int, int b) { return TH / 2 - b + x; }},
        {"quarter turn", 64, 0, 128, 2, 1, [](int x, int, int a, int) { return TW / 2 - a + x; },
         [](int, int y, int, int b) { return TH / 2 + b - y; }},
        {"quarter turn reversed", 64, 1, 128, 2, 1, [](int x, int, int a, int) { return TW / 2 + a - x; },
         [](int, int y, int, int b) { return TH / 2 - b + y; }},
        {"zoom 2", 0, 0, 256, 1, 1, [](int, int y, int a, int) { return TW / 2 - 2 * a + 2 * y; },
         [](int x, int, int, int b) { return TH / 2 - 2 * b + 2 * x; }},
    };
    for (const Case& c : cases) {
        reset_params();
        params.alfa = 0;
        params.p2 = 1;
        params.ans2 = c.ans;
        params.adir2 = (uint8_t)c.adir;
        params.zms2 = c.zms;
        params.x2 = c.x2;
        params.y2 = c.y2;
        std::vector<uint32_t> work_before = work;
        render();
        ASSERT_EQ(frame, target.data()) << c.what;
        // layer mapping: a = y2, b = x2
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                uint32_t want = texel(1, mod(c.col(x, y, c.y2, c.x2), TW), mod(c.row(x, y, c.y2, c.x2), TH));
                ASSERT_EQ(target[y * W + x], want) << c.what << " at " << x << "," << y;
            }
        EXPECT_EQ(work, work_before) << c.what;  // layer 1 not drawn at level 0
        EXPECT_EQ(target[N], 0x12345678u);       // the spare row stays untouched
    }
}

// Power-of-two sizes, other sizes and textures too wide for 32-bit positions map alike.
TEST_F(Rotozoom, TexturesOfEverySizeMapTheSameWay) {
    struct Case {
        int tw, th, ans, a, b;
    } cases[] = {
        {8, 4, 0, -3, 2}, {6, 3, 0, -3, 2}, {6, 3, 64, 5, -4}, {20000, 3, 0, -3, 2}, {20000, 3, 64, 7, 1},
    };
    for (const Case& c : cases) {
        Picture t = {};
        picture_create32(&t, c.tw, c.th);
        uint32_t* px = (uint32_t*)t.pixels;
        for (int i = 0; i < c.tw * c.th; i++) px[i] = (uint32_t)i;
        std::vector<uint32_t> out((size_t)W * (H + 1), 0);
        rotozoom_map_layer(out.data(), &t, c.a, c.b, c.ans * 6.283185306 / 256.0, 1.0);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                // angle 0: columns down the screen, rows across; a quarter turn: columns across, rows up
                int col = c.ans ? c.tw / 2 - c.a + x : c.tw / 2 - c.a + y;
                int row = c.ans ? c.th / 2 + c.b - y : c.th / 2 - c.b + x;
                ASSERT_EQ(out[y * W + x], (uint32_t)(mod(row, c.th) * c.tw + mod(col, c.tw)))
                    << c.tw << "x" << c.th << " angle " << c.ans << " at " << x << "," << y;
            }
        picture_free(&t);
    }
}

// Each band starts its rows from the first row's position moved on by whole row steps: every band
// count gives the bytes of one pass, on textures of both wrap kinds and the wide positions.
TEST_F(Rotozoom, BandsMapTheSameAsOnePass) {
    const int FW = 101, FH = 37;
    use_render_size(FW, FH);
    struct Case {
        int tw, th;
        double angle, zoom;
        int a, b;
    } cases[] = {
        {8, 4, 0.3, 1.7, -3, 2}, {6, 3, 2.9, 0.37, 50, -11}, {64, 64, -1.1, 3.3, 7, 400}, {20000, 3, 0.8, 0.9, 5, 1},
    };
    for (const Case& c : cases) {
        Picture t = {};
        picture_create32(&t, c.tw, c.th);
        uint32_t* px = (uint32_t*)t.pixels;
        for (int i = 0; i < c.tw * c.th; i++) px[i] = (uint32_t)i * 2654435761u;
        band_pool_stop();
        std::vector<uint32_t> serial((size_t)FW * (FH + 1), 0);
        rotozoom_map_layer(serial.data(), &t, c.a, c.b, c.angle, c.zoom);
        band_pool_start(4);
        for (int bands : {1, 2, 3, 7, 16}) {
            band_pool_set_bands(bands);
            std::vector<uint32_t> banded((size_t)FW * (FH + 1), 0);
            rotozoom_map_layer(banded.data(), &t, c.a, c.b, c.angle, c.zoom);
            ASSERT_EQ(banded, serial) << c.tw << "x" << c.th << " bands " << bands;
        }
        band_pool_set_bands(0);
        band_pool_stop();
        picture_free(&t);
    }
}

// Between the end levels a blend mode that works pixel by pixel draws both layers and blends them
// a few rows at a time: the frame gets the bytes of the separate passes in any number of bands,
// and the work frame keeps layer 1. The other modes keep the separate passes.
TEST_F(Rotozoom, BlendedLayersGiveTheBytesOfSeparatePassesInAnyBands) {
    const int FW = 37, FH = 29;  // an odd pixel count: the plain blend leaves the last pixel alone
    const size_t n = (size_t)FW * FH;
    use_render_size(FW, FH);
    params.p1 = 0;
    params.p2 = 2;
    params.ans1 = 13;
    params.zms1 = 200;
    params.x1 = 3;
    params.y1 = -5;
    struct Case {
        int blend, alfa;
    } cases[] = {{0, 1}, {0, 128}, {0, 254}, {4, 77}, {4, 200}, {5, 3}, {5, 128}, {3, 128}, {1, 90}};
    band_pool_start(4);
    for (const Case& c : cases) {
        params.blend = c.blend;
        params.alfa = c.alfa;
        std::vector<uint32_t> want = frame_buffer(0), want_work = frame_buffer(0);
        rotozoom_map_layer(want_work.data(), &textures[0], -5, 3, 13 * PICTURE_2PI / 256.0, 200 / 128.0);
        rotozoom_map_layer(want.data(), &textures[2], 0, 0, 0.0, 1.0);
        uint32_t* a = want.data();
        uint32_t* b = want_work.data();
        layer_blend(c.blend, 1, &a, &b, c.alfa);
        for (int bands : {1, 2, 3, 7}) {
            band_pool_set_bands(bands);
            std::vector<uint32_t> got = frame_buffer(0x12345678u), got_work = frame_buffer(0x9ABCDEF0u);
            frame = got.data();
            work_frames[1] = got_work.data();
            render();
            ASSERT_EQ(frame, got.data());
            ASSERT_TRUE(std::equal(want.begin(), want.begin() + n, got.begin()))
                << "mode " << c.blend << " level " << c.alfa << " bands " << bands;
            ASSERT_TRUE(std::equal(want_work.begin(), want_work.begin() + n, got_work.begin()))
                << "mode " << c.blend << " level " << c.alfa << " bands " << bands;
            EXPECT_EQ(got[n], 0x12345678u);
            EXPECT_EQ(got_work[n], 0x9ABCDEF0u);
            // layer 2 at angle 0, one texel a pixel: the last pixel (36, 28) shows texel (0, 2)
            if (c.blend == 0) {
                EXPECT_EQ(got[n - 1], texel(2, 0, 2));
            }
        }
    }
    band_pool_set_bands(0);
    band_pool_stop();
}

TEST_F(Rotozoom, LevelAbove255ShowsLayer1ThroughTheFrameExchange) {
    params.alfa = 300;
    params.p1 = 2;
    params.x1 = 1;
    params.y1 = 2;
    render();
    // the slot's target is now the work frame, and the old target became the work frame
    ASSERT_EQ(frame, work.data());
    EXPECT_EQ(work_frames[1], target.data());
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            ASSERT_EQ(work[y * W + x], texel(2, mod(TW / 2 - 2 + y, TW), mod(TH / 2 - 1 + x, TH))) << x << "," << y;
}

// Power-of-two textures of 16 texels or more are drawn from copies with longer rows: every layer
// path shows the texels the texture holds now, also after its pixels changed in place.
TEST_F(Rotozoom, LongerPitchCopiesShowTheTexturesPixelsAsTheyAreNow) {
    constexpr int BW = 32, BH = 16;
    for (int t : {0, 2}) make_picture32(&textures[t], BW, BH, [t](int c, int r) { return texel(t, c, r); });
    struct Case {
        const char* what;
        int alfa, ans;
        int texture;  // the texture the frame shows, -1 the blend of both
        // expected texel column and row of screen pixel (x, y), anchors 3 and 2
        int col_x, col_y, col_0, row_x, row_y, row_0;
    } cases[] = {
        {"layer 2, angle 0", 0, 0, 2, 0, 1, BW / 2 - 3, 1, 0, BH / 2 - 2},
        {"layer 2, quarter turn", 0, 64, 2, 1, 0, BW / 2 - 3, 0, -1, BH / 2 + 2},
        {"layer 1, angle 0", 300, 0, 0, 0, 1, BW / 2 - 3, 1, 0, BH / 2 - 2},
        {"layer 1, quarter turn", 300, 64, 0, 1, 0, BW / 2 - 3, 0, -1, BH / 2 + 2},
        {"both, angle 0", 128, 0, -1, 0, 1, BW / 2 - 3, 1, 0, BH / 2 - 2},
    };
    // the copy is checked and written in bands of texture rows
    band_pool_start(4);
    band_pool_set_bands(5);
    for (int pass = 0; pass < 2; pass++) {
        for (const Case& c : cases) {
            reset_params();
            params.alfa = c.alfa;
            params.blend = 0;
            params.p1 = 0;
            params.p2 = 2;
            params.ans1 = params.ans2 = c.ans;
            params.y1 = params.y2 = 3;
            params.x1 = params.x2 = 2;
            std::vector<uint32_t> keep_target = target, keep_work = work;
            uint32_t* shown = frame;
            render();
            for (int y = 0; y < H; y++)
                for (int x = 0; x < W; x++) {
                    const int col = mod(c.col_x * x + c.col_y * y + c.col_0, BW);
                    const int row = mod(c.row_x * x + c.row_y * y + c.row_0, BH);
                    // the second pass adds 0x40 to every texel's red, which the blend of two halves keeps
                    const uint32_t bump = pass ? 0x400000u : 0;
                    const uint32_t want = c.texture >= 0 ? texel(c.texture, col, row) + bump
                                                         : 0xFF010000u + (uint32_t)row * 0x100u + (uint32_t)col + bump;
                    ASSERT_EQ(frame[y * W + x], want) << c.what << " pass " << pass << " at " << x << "," << y;
                }
            // the frame exchange of level 255 and up is undone for the next case
            if (frame != shown) {
                frame = target.data();
                work_frames[1] = work.data();
            }
            target = keep_target;
            work = keep_work;
        }
        // the pixels change where they are: no copy of the last frame's may show
        for (int t : {0, 2})
            for (int i = 0; i < BW * BH; i++) ((uint32_t*)textures[t].pixels)[i] += 0x400000u;
    }
    band_pool_set_bands(0);
    band_pool_stop();
}

TEST_F(Rotozoom, MiddleLevelsBlendLayer2TowardsLayer1) {
    params.alfa = 128;
    params.blend = 0;
    params.p1 = 0;
    params.p2 = 2;
    render();
    ASSERT_EQ(frame, target.data());
    // angle 0, anchors 0: both layers show texel (4 + y, 2 + x)
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            uint32_t l1 = texel(0, mod(4 + y, TW), mod(2 + x, TH)), l2 = texel(2, mod(4 + y, TW), mod(2 + x, TH));
            uint32_t want = 0;
            for (int s = 0; s < 32; s += 8) {
                int a = (int)(l2 >> s & 255), b = (int)(l1 >> s & 255);
                int d = b - a;
                int v = a + (d >= 0 ? d * 128 / 256 : -((-d * 128 + 255) / 256));
                want |= (uint32_t)v << s;
            }
            ASSERT_EQ(target[y * W + x], want) << x << "," << y;
        }
    // the level swing: alfa 128 - 128 x sin(pi / 2) at a quarter period leaves layer 2 alone
    params.alfa_t = 1000;
    params.alfa_a = -128;
    show_time = 250;
    std::vector<uint32_t> work_before = work;
    render();
    EXPECT_EQ(work, work_before);
    EXPECT_EQ(target[0], texel(2, 4, 2));
}

TEST_F(Rotozoom, SpinAndSwingsFollowShowTime) {
    params.alfa = 0;
    params.p2 = 0;
    auto expect_layer = [&](double angle, double zoom, const char* what) {
        std::vector<uint32_t> want((size_t)W * (H + 1), 0);
        rotozoom_map_layer(want.data(), &textures[0], params.y2, params.x2, angle, zoom);
        render();
        EXPECT_TRUE(std::equal(want.begin(), want.begin() + N, target.begin())) << what;
    };
    show_time = 1250;
    params.anp2 = 1000;
    expect_layer(6.283185306 * 250 / 1000.0, 1.0, "a quarter of the spin period");
    params.adir2 = 1;
    expect_layer(-(6.283185306 * 250 / 1000.0), 1.0, "reversed spin");
    // adir reverses the start angle and the spin, not the swing
    params.anp2 = 0;
    params.ans2 = 32;
    params.ant2 = 1000;
    params.ana2 = 100;
    expect_layer(-(32 * 6.283185306 / 256.0) + 100 / 128.0, 1.0, "reversed start angle, swing kept");
    params.adir2 = 0;
    params.ans2 = 0;
    params.ant2 = 0;
    params.zmt2 = 1000;
    params.zma2 = 64;
    expect_layer(0.0, 1.25, "zoom swing");
}

TEST_F(Rotozoom, AnEmptyListClearsTheFrame) {
    rotozoom_pictures.count = 0;
    render();
    for (int i = 0; i < N; i++) {
        ASSERT_EQ(target[i], 0u);
    }
}

TEST_F(Rotozoom, ZoomsAsLargeAsTheTextureStayInsideIt) {
    // beyond the supported range, but every texel read lies inside the texture
    for (int zms : {128 * TW, 128 * TW * 3 + 5, -128 * 100, 1 << 30}) {
        params.alfa = 0;
        params.p2 = 1;
        params.zms2 = zms;
        params.ans2 = 13;
        params.x2 = 1 << 30;
        params.y2 = -(1 << 30);
        render();
        for (int i = 0; i < N; i++) {
            ASSERT_EQ(target[i] >> 16, 0xFF01u) << zms;
        }
    }
}

TEST_F(Rotozoom, TwoSlotsRenderAtOnceWithTheirOwnParameters) {
    std::vector<uint32_t> target0((size_t)W * (H + 1)), work0((size_t)W * (H + 1));
    uint32_t* frame0 = target0.data();
    work_frames[0] = work0.data();
    RotozoomParams params0 = params;
    params0.blend = 1;  // the slot's own luma ramp set
    params0.anp1 = 700;
    params.blend = 1;
    params.p2 = 2;
    params.zms1 = 200;
    show_time = 333;
    render_as(0, &params0, &frame0);
    render_as(1, &params, &frame);
    std::vector<uint32_t> alone0 = target0, alone1 = target;
    for (int round = 0; round < 20; round++) {
        std::thread other([&] { render_as(0, &params0, &frame0); });
        render_as(1, &params, &frame);
        other.join();
        ASSERT_EQ(target0, alone0);
        ASSERT_EQ(target, alone1);
    }
    work_frames[0] = nullptr;
}

TEST_F(Rotozoom, LoadReadsItsListAndPostLoadAdoptsForeignPictures) {
    rotozoom_pictures.count = 0;
    piclib_reset();
    TempDir dir;
    std::vector<uint8_t> px(4 * 4 * 4, 0x55), grey(4 * 4, 0x22);
    ASSERT_TRUE(tga_write_file(dir.path() + "/dat/rotozoom/a.tga", 4, 4, 32, px));
    ASSERT_TRUE(tga_write_file(dir.path() + "/dat/rotozoom/b.tga", 4, 4, 32, px));
    ASSERT_TRUE(tga_write_file(dir.path() + "/dat/rotozoom/grey.tga", 4, 4, 8, grey));
    dir.write("dat/rotozoom/list.txt", "a.tga\nnone.tga\ngrey.tga\nB.tga\n");
    // another module's pictures, registered before rotozoom loads and after it
    Picture before32 = {}, before8 = {}, after32 = {};
    picture_create32(&before32, 2, 2);
    picture_create8(&before8, 2, 2);
    picture_create32(&after32, 2, 2);
    piclib_add(&before32, "alfapic\\one.tga", "alfapic");
    piclib_add(&before8, "noise\\grey.tga", "noise");
    LogCapture log;
    ModuleCall call = {};
    call.name = "rotozoom";
    rotozoom_dispatch(MODULE_MSG_LOAD, &call);
    EXPECT_EQ(call.load_failed, 0);
    piclib_add(&after32, "picblock\\two.tga", "picblock");
    ASSERT_EQ(rotozoom_pictures.count, 2);
    EXPECT_TRUE(log.has("error loading rotozoom picture rotozoom\\none.tga"));
    EXPECT_TRUE(log.has("error loading rotozoom picture rotozoom\\grey.tga"));
    Picture* own_a = rotozoom_pictures.pictures[0];
    Picture* own_b = rotozoom_pictures.pictures[1];
    EXPECT_EQ(piclib_find("rotozoom\\a.tga"), own_a);
    EXPECT_EQ(piclib_find("rotozoom\\b.tga"), own_b);
    rotozoom_dispatch(MODULE_MSG_POST_LOAD, &call);
    ASSERT_EQ(rotozoom_pictures.count, 4);
    EXPECT_EQ(rotozoom_pictures.pictures[2], &before32);
    EXPECT_EQ(rotozoom_pictures.pictures[3], &after32);
    // an adopted picture is named by its own library name
    read("p2,picblock\\two.tga");
    EXPECT_EQ(params.p2, 3);
    EXPECT_EQ(write()[5], "p2,picblock\\two.tga");

    // adoption stops at 128 pictures in all
    rotozoom_pictures.count = 2;
    std::vector<Picture> many(150);
    for (size_t i = 0; i < many.size(); i++) {
        picture_create32(&many[i], 1, 1);
        piclib_add(&many[i], ("m" + std::to_string(i)).c_str(), "twister");
    }
    rotozoom_dispatch(MODULE_MSG_POST_LOAD, &call);
    EXPECT_EQ(rotozoom_pictures.count, 128);
    EXPECT_EQ(rotozoom_pictures.pictures[127], &many[123]);

    rotozoom_pictures.count = 0;
    piclib_reset();
    for (Picture* own : {own_a, own_b}) {
        picture_free(own);
        free_mem(&own);
    }
    for (Picture& p : many) picture_free(&p);
    picture_free(&before32);
    picture_free(&before8);
    picture_free(&after32);
}

TEST_F(Rotozoom, AMissingListLoadsNothingAndFailsNothing) {
    rotozoom_pictures.count = 0;
    TempDir dir;
    EXPECT_EQ(module_load(rotozoom_dispatch, "rotozoom"), 0);
    EXPECT_EQ(rotozoom_pictures.count, 0);
}

}  // namespace
