/*
 * Drives the zt-schm module through its dispatch function and compares its parameters, window
 * fields and frame pixels with values worked out by hand or by the shared resampler. A test sets
 * show_time, sends a tick to move the state, then renders into a vector filled with 0x55555555, so
 * an untouched pixel can be told from a drawn one. The first fixture uses tiny synthetic pictures
 * whose pixels encode their own coordinates; the second loads the built data pack at 1280 by 720.
 * The pictures, the frame pointer and the clock are globals shared between tests, so each fixture
 * sets them up and tears them down.
 */
#include "sources/media/ztschm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/pack.h"
#include "core/engine.h"
#include "gfx/scale.h"
#include "core/source_table.h"
#include "mixer/sources.h"
#include "tests/support/module_harness.h"

namespace {

// With 4 columns and 3 rows of tiles this frame divides evenly into 4 by 4 cells, which the tile
// test relies on.
constexpr int W = 16, H = 12, N = W * H;

// The pictures outlive a single test, so both fixtures call this on the way out;
// MissingPicturesDrawNothing depends on finding none left over.
void free_ztschm_pictures() {
    for (Picture* p : {&ztschm_stripe, &ztschm_rontgen, &ztschm_substr05}) picture_free(p);
    for (Picture& p : ztschm_substr) picture_free(&p);
    for (Picture& p : ztschm_signs) picture_free(&p);
}

class ZtSchm : public ModuleTest<ZtschmParams> {
protected:
    // Tests that compare whole frames take only the first N entries, so anything the buffer holds
    // past the frame is left out.
    std::vector<uint32_t> target;
    ZtSchm() : ModuleTest(ztschm_dispatch) {}
    void SetUp() override {
        use_render_size(W, H);
        // The clock must be zeroed before reset_params, which copies it into params.start; after
        // that, at(t) means t since the start.
        show_time = 0;
        target = frame_buffer(0x55555555u);
        frame = target.data();
        reset_params();
    }
    void TearDown() override {
        free_ztschm_pictures();
        restore_render_size();
        show_time = 0;
    }
    // Tick comes first because it moves the positions that render draws from. For type 0 each tick
    // adds to pos_a, so calling this twice with the same t does not give the same picture.
    void at(int t) {
        show_time = t;
        tick(0);
        render();
    }
};

TEST_F(ZtSchm, ResetDefaultsAndClockStart) {
    // A non-zero clock proves that start is taken from show_time and not merely cleared.
    show_time = 1234;
    reset_params();
    EXPECT_EQ(params.start, 1234);
    EXPECT_EQ(params.type, 0);
    EXPECT_EQ(params.v1, 10);
    EXPECT_EQ(params.v2, 10);
    EXPECT_EQ(params.v3, 0);
    EXPECT_EQ(params.v4, 640);
    EXPECT_EQ(params.v5, 640);
    EXPECT_EQ(params.v6, 1000);
    EXPECT_EQ(params.v7, 2000);
    EXPECT_EQ(params.v8, 1000);
    EXPECT_EQ(params.v9, 2000);
    EXPECT_EQ(params.win_w, 1);
    EXPECT_EQ(params.win_h, 1);
    EXPECT_EQ(params.keep_bg, 1);
    // Checks the slot as well as the name, so moving the module within the table fails here.
    EXPECT_STREQ(source_modules[20].name, "zt-schm");
    EXPECT_EQ(source_modules[20].dispatch, ztschm_dispatch);
}

TEST_F(ZtSchm, ParameterLinesRoundTripInOrderAndClamp) {
    int v = 3;
    // Each field gets a different multiple of 11, from 33 to 143, so two fields swapped in the
    // writer or the reader cannot cancel out.
    for (int32_t* f : {&params.v1, &params.v2, &params.v3, &params.v4, &params.v5, &params.v6, &params.v7, &params.v8,
                       &params.v9, &params.scheme, &params.type})
        *f = v++ * 11;
    // The default is 1, so 0 shows that the value really travels through the text.
    params.keep_bg = 0;
    std::vector<std::string> out = write();
    const std::vector<std::string> expected = {"v1,33", "v2,44",  "v3,55",     "v4,66",     "v5,77",    "v6,88",
                                               "v7,99", "v8,110", "v9,121",    "scheme,132", "type,143", "keep_bg,0"};
    EXPECT_EQ(out, expected);
    ZtschmParams written = params;
    reset_params();
    // The start time is not among the written lines, so it is carried over by hand. The memcmp
    // below spans the whole struct, run-time fields included, and those must match their reset
    // values.
    params.start = written.start;
    for (const std::string& line : out) read(line);
    EXPECT_EQ(memcmp(&params, &written, sizeof params), 0);
    struct Case {
        const char* line;
        int32_t* field;
        int32_t value;
    } cases[] = {{"v1,-5", &params.v1, 0}, {"type,200000", &params.type, 100000}, {"scheme,-1", &params.scheme, 0},
                 {"V9 , 100000", &params.v9, 100000}};
    // Values are held to 0..100000. The last case also shows that the key ignores case and that
    // spaces around the comma are accepted.
    for (const Case& c : cases) {
        read(c.line);
        EXPECT_EQ(*c.field, c.value) << c.line;
    }
    read("keep_bg,7");
    EXPECT_EQ(params.keep_bg, 1);
}

TEST_F(ZtSchm, StripeScrollsFasterWithTimeAndWraps) {
    // Green holds the source row and blue the source column, so a wrong pixel tells where it was
    // read from.
    make_picture32(&ztschm_stripe, W, 10, [](int c, int r) { return 0xFF000000u | (uint32_t)r << 8 | (uint32_t)c; });
    params.v1 = params.v2 = 1;
    params.v4 = params.v5 = 0;
    params.v6 = params.v7 = 1000;  // both swings at 0 on whole seconds
    // The clock stands still at 1000, so every tick adds the same elapsed time, 1000 - 997 = 3.
    params.start = 997;
    show_time = 1000;
    tick(0);
    EXPECT_EQ(params.pos_a, 3);
    tick(0);
    EXPECT_EQ(params.pos_a, 6);
    tick(0);
    EXPECT_EQ(params.pos_a, 9);
    tick(0);
    EXPECT_EQ(params.pos_a, 2);  // 12 brought into 0..9
    params.v3 = 25;
    tick(0);
    EXPECT_EQ(params.pos_a, 0);  // 2 + 3 - 25 = -20
    params.v3 = 28;
    tick(0);
    // The % operator alone would give -25 % 10 = -5, an offset before the first row; the position
    // has to land in 0..9, here on 5.
    EXPECT_EQ(params.pos_a, 5);  // -25, far below the height
    // With pos_a at 5, screen rows 0 to 4 show stripe rows 5 to 9, and rows 5 to 11 show stripe
    // rows 0 to 6.
    render();
    // rows from pos_a on, then the stripe again from its top
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            EXPECT_EQ(target[y * W + x], 0xFF000000u | (uint32_t)((y + 5) % 10) << 8 | (uint32_t)x) << x << "," << y;
}

// Blends each byte as d + (s - d) * level / 256, rounding the step down even when it is negative.
// At t 100 blue goes from 128 towards 48 at level 127: -80 * 127 = -10160, which becomes -40 and
// gives 88, where plain division would give 89.
uint32_t blend_expected(uint32_t d, uint32_t s, int level) {
    uint32_t out = 0;
    for (int b = 0; b < 32; b += 8) {
        int dv = (int)(d >> b & 255), sv = (int)(s >> b & 255);
        int diff = (sv - dv) * level;
        int step = diff >= 0 ? diff / 256 : -((-diff + 255) / 256);
        out |= (uint32_t)(dv + step) << b;
    }
    return out;
}

TEST_F(ZtSchm, CrossFadeShowsEachPictureForFourPeriods) {
    const uint32_t colours[3] = {0xFF102030u, 0xFFF0E0D0u, 0xFF808080u};
    for (int i = 0; i < 3; i++) {
        // Columns from W on are 0, so stepping through rows by the frame width would bring in a
        // zero at the first pixel of row 1.
        uint32_t c = colours[i];
        // wider than the frame: the fade reads rows of the picture's own width
        make_picture32(&ztschm_substr[i], W + 3, H + 1, [c](int x, int) { return x < W ? c : 0u; });
    }
    params.type = 2;
    params.start = 0;
    // The numbers follow a cycle of 120 with 40 per picture and a level of (t % 40) * 255 / 40. At
    // t 39 that is 248, and t 125 is 5 into the second round, giving 31.
    struct Case {
        int t, from, to, level;
    } cases[] = {{0, 0, 1, 0}, {20, 0, 1, 127}, {39, 0, 1, 248}, {40, 1, 2, 0}, {100, 2, 0, 127}, {125, 0, 1, 31}};
    for (const Case& c : cases) {
        at(c.t);
        for (int i = 0; i < N; i++)
            ASSERT_EQ(target[i], blend_expected(colours[c.from], colours[c.to], c.level)) << c.t << " px " << i;
    }
}

// The colour of block (j, i) of the tile picture, and that colour once scaled (the scaler's
// weights drop a little of a flat colour).
uint32_t block_colour(int x, int y) { return 0xFF000000u | (uint32_t)(x / 4 * 40) << 8 | (uint32_t)(y / 4 * 90); }
// Enlarges a flat 4 by 4 block to 5 by 5 and takes the centre pixel, row 2 column 2.
uint32_t scaled(uint32_t c) {
    std::vector<uint32_t> in(16, c), out(25);
    resample_bilinear(out.data(), 5, 5, in.data(), 4, 4, 4);
    return out[12];
}

TEST_F(ZtSchm, TilesOfThePanelPresetFillTheirCellsAtThePeak) {
    // The load goes first so that it cannot replace the test picture put into ztschm_substr05
    // afterwards.
    ModuleCall load = call_for();
    ztschm_dispatch(MODULE_MSG_LOAD, &load);  // the work picture
    make_picture32(&ztschm_substr05, W, H, block_colour);
    params.type = 6;
    params.v1 = 256;
    params.v2 = 4;
    params.v3 = 3;
    params.v6 = 1000;
    params.v7 = 0;
    // The pulse has a period of 1000, so t 250 is its highest point and t 750 its lowest.
    at(250);  // the pulse at its top: each 4 x 4 cell covered by its own block
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            ASSERT_EQ(target[y * W + x], scaled(block_colour(x, y))) << x << "," << y;
        }
    // at the bottom each tile is one pixel at its cell's centre
    std::fill(target.begin(), target.end(), 0x55555555u);
    at(750);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            // Twelve pixels are expected, at columns 2, 6, 10 and 14 of rows 2, 6 and 10. The rest
            // must keep the fill, which also shows that the tiles do not clear the frame.
            bool centre = x % 4 == 2 && y % 4 == 2;
            ASSERT_EQ(target[y * W + x], centre ? scaled(block_colour(x, y)) : 0x55555555u);
        }
    // no columns or rows: nothing drawn
    std::fill(target.begin(), target.end(), 0x55555555u);
    // Each count is zeroed while the other stays valid. One check after both calls is enough,
    // since neither may draw.
    params.v2 = 0;
    at(250);
    params.v2 = 4;
    params.v3 = 0;
    at(250);
    for (uint32_t v : std::vector<uint32_t>(target.begin(), target.begin() + N)) {
        ASSERT_EQ(v, 0x55555555u);
    }
    // a range far beyond the cell is held to the work picture
    params.v3 = 3;
    // No pixels are compared for this range; the call only has to complete.
    params.v1 = 100000;
    at(250);
}

TEST_F(ZtSchm, PanWindowsStayInsideTheirPictures) {
    for (int i = 0; i < 3; i++) {
        make_picture32(&ztschm_substr[i], 2 * W, H, [i](int x, int y) { return 0xFF000000u | (uint32_t)(i << 16 | y << 8 | x); });
        make_picture32(&ztschm_signs[i], 2 * W, 2 * H, [i](int x, int y) { return 0xFF000000u | (uint32_t)(i << 16 | y << 8 | x); });
    }
    make_picture32(&ztschm_rontgen, 3 * W, 3 * H, [](int x, int y) { return 0xFF000000u | (uint32_t)(y << 8 | x); });
    // type 3 at a zero swing: the middle W columns of the first picture, one to one
    params.type = 3;
    at(0);
    // The picture is 32 wide and the window 16, so the centred window starts at (32 - 16) / 2 = 8.
    // Both are 12 high, which leaves pos_b at 0.
    EXPECT_EQ(params.pos_a, W / 2);
    EXPECT_EQ(params.pos_b, 0);
    EXPECT_EQ(params.win_w, W);
    EXPECT_EQ(params.win_h, H);
    std::vector<uint32_t> expected(N);
    // Even a one to one copy goes through the resampler here, because its weights slightly change
    // the colours and the raw pixels would not match.
    resample_bilinear(expected.data(), W, H, (const uint32_t*)ztschm_substr[0].pixels + W / 2, W, H, 2 * W);
    EXPECT_EQ(std::vector<uint32_t>(target.begin(), target.begin() + N), expected);
    // type 5: both pans; type 1 with swing ranges far beyond the picture; zero periods count as 1
    for (int type : {1, 4, 5})
        for (int32_t range : {640, 100000}) {
            // This loop compares nothing; it pushes the windows to extreme ranges, zero periods
            // and late times, and the exact positions are checked after it.
            params.type = type;
            params.v4 = params.v5 = range;
            params.v2 = params.v6 = params.v7 = params.v8 = params.v9 = 0;
            params.v1 = 0;
            for (int t : {0, 13, 777, 123456}) at(t);
            params.v2 = 700;
            params.v4 = 300;
            for (int t : {0, 175, 350}) at(t);
        }
    params.type = 5;
    params.v2 = params.v4 = 1000;
    at(0);
    // At t 0 the window is half the 32 by 24 picture each way and centred, so it starts at 8 and
    // 6.
    EXPECT_EQ(params.pos_a, W / 2);
    EXPECT_EQ(params.pos_b, H / 2);
    EXPECT_EQ(params.win_w, W);
    EXPECT_EQ(params.win_h, H);
}

TEST_F(ZtSchm, MissingPicturesDrawNothing) {
    // All eight types draw over the same buffer, so the single check below covers them together.
    // Type 7 lies beyond the types the other tests draw.
    for (int type = 0; type <= 7; type++) {
        params.type = type;
        at(500);
    }
    for (int i = 0; i < N; i++) {
        ASSERT_EQ(target[i], 0x55555555u);
    }
}

// The pictures the build makes, from the show's own pack, at the render size the show uses.
class ZtSchmBuiltData : public ModuleTest<ZtschmParams> {
protected:
    static constexpr int FW = 1280, FH = 720;
    std::vector<uint32_t> target;
    ZtSchmBuiltData() : ModuleTest(ztschm_dispatch) {}
    void SetUp() override {
        std::string pack = std::string(VELL_BINARY_DIR) + "/show/vellantrope.dat";
        // GoogleTest still runs TearDown after a skip, so the calls there must cope with no pack
        // opened and no render size set.
        if (!std::filesystem::exists(pack)) GTEST_SKIP() << "no data pack built";
        ASSERT_EQ(pack_open(pack.c_str()), 0);
        // The pack is open and the render size set before the load message goes out, since the
        // load takes its pictures from that pack.
        use_render_size(FW, FH);
        show_time = 0;
        ModuleCall load = call_for();
        ztschm_dispatch(MODULE_MSG_LOAD, &load);
        target = frame_buffer(0x55555555u);
        frame = target.data();
        reset_params();
    }
    void TearDown() override {
        free_ztschm_pictures();
        pack_close();
        restore_render_size();
        show_time = 0;
    }
    void at(int t) {
        show_time = t;
        tick(0);
        render();
    }
    // pixels the scheme left alone: the generated pictures are opaque, the fill is not
    int stale() {
        int n = 0;
        // A drawn pixel has FF in its top byte, while the fill has 55.
        for (int i = 0; i < FW * FH; i++) n += (target[i] >> 24) != 0xFFu;
        return n;
    }
};

TEST_F(ZtSchmBuiltData, PicturesAreMadeForTheRenderSize) {
    struct Case {
        const Picture* picture;
        const char* name;
        int width, height;
    } cases[] = {
        {&ztschm_stripe, "stripe", 1280, 960},      {&ztschm_rontgen, "rontgen", 2560, 1600},
        {&ztschm_substr[0], "substr02", 1280, 720}, {&ztschm_substr[1], "substr3", 1280, 720},
        {&ztschm_substr[2], "substr6", 1280, 720},  {&ztschm_signs[0], "signs1", 1280, 720},
        {&ztschm_signs[1], "signs2", 1280, 720},    {&ztschm_signs[2], "signs3", 1280, 720},
        {&ztschm_substr05, "substr05", 640, 480},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.picture->kind, PICTURE_KIND_BGRA32) << c.name;
        EXPECT_EQ(c.picture->width, c.width) << c.name;
        EXPECT_EQ(c.picture->height, c.height) << c.name;
    }
}

TEST_F(ZtSchmBuiltData, EverySchemeCoversTheWholeFrame) {
    for (int type = 0; type <= 5; type++)
        for (int t : {0, 160, 333, 1234, 5000}) {
            // Refilled before each draw, otherwise pixels from the previous scheme would hide a
            // gap. At t 160 type 4 has a window height of 0 and must still fill the frame.
            std::fill(target.begin(), target.end(), 0x55555555u);
            params.type = type;
            at(t);
            ASSERT_EQ(stale(), 0) << "type " << type << " at " << t;
        }
    // the tiles at the top of their pulse
    std::fill(target.begin(), target.end(), 0x55555555u);
    // Tiles cover their cells only at the peak, so this type gets its own time instead of the list
    // above.
    params.type = 6;
    params.v1 = 256;
    params.v2 = 4;
    params.v3 = 3;
    params.v7 = 0;
    at(250);
    EXPECT_EQ(stale(), 0);
}

TEST_F(ZtSchmBuiltData, ZoomAndPansMoveTheirWindowsInsideThePictures) {
    // type 1 at zero swings: 1280 + 320 + 320 wide, 720 + 512 / 2 + 360 / 2 high, in the middle
    params.type = 1;
    at(0);
    // The window is centred in the 2560 by 1600 picture: (2560 - 1920) / 2 = 320 and (1600 - 1156)
    // / 2 = 222.
    EXPECT_EQ(params.win_x, 320);
    EXPECT_EQ(params.win_y, 222);
    EXPECT_EQ(params.win_w, 1920);
    EXPECT_EQ(params.win_h, 1156);
    std::vector<uint32_t> expected((size_t)FW * FH);
    // The source starts at row 222, column 320. The stride stays at the picture's 2560 although
    // only 1920 pixels of each row are used.
    resample_bilinear(expected.data(), FW, FH, (const uint32_t*)ztschm_rontgen.pixels + 222 * 2560 + 320, 1920, 1156,
                      2560);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), target.begin()));
    int narrowest = 1 << 30, widest = 0;
    // A step of 37 does not divide 1000 or 2000, so the samples fall on many different phases of
    // the swings.
    for (int t = 0; t < 4000; t += 37) {
        at(t);
        ASSERT_GE(params.win_x, 0) << t;
        ASSERT_GE(params.win_y, 0) << t;
        ASSERT_LE(params.win_x + params.win_w, 2560) << t;
        ASSERT_LE(params.win_y + params.win_h, 1600) << t;
        narrowest = std::min(narrowest, params.win_w);
        widest = std::max(widest, params.win_w);
    }
    // Two swings of 320 around 1920 can take the width from 1280 to 2560; these limits ask the
    // samples to come near both ends.
    EXPECT_LT(narrowest, 1400);
    EXPECT_GT(widest, 2400);

    // type 4: the full width, a band that narrows to one row and widens to the whole height
    struct Case {
        // The band stays centred, so pos_b is (720 - win_h) / 2: 180 for 360 rows, 360 for none, 0
        // for all 720. Times 160 and 480 are the quarter and three-quarter points of a 640 cycle.
        int type, t, pos_a, pos_b, win_w, win_h;
    } cases[] = {
        {4, 0, 0, 180, 1280, 360}, {4, 160, 0, 360, 1280, 0}, {4, 480, 0, 0, 1280, 720},
        {5, 0, 320, 180, 640, 360}, {5, 480, 320, 0, 640, 720},
    };
    for (const Case& c : cases) {
        params.type = c.type;
        at(c.t);
        EXPECT_EQ(params.pos_a, c.pos_a) << c.type << " at " << c.t;
        EXPECT_EQ(params.pos_b, c.pos_b) << c.type << " at " << c.t;
        EXPECT_EQ(params.win_w, c.win_w) << c.type << " at " << c.t;
        EXPECT_EQ(params.win_h, c.win_h) << c.type << " at " << c.t;
    }
    // type 5 at t 0 shows the middle quarter of the first signs picture, twice enlarged
    params.type = 5;
    // Drawn again because the last case left the frame at t 480.
    at(0);
    resample_bilinear(expected.data(), FW, FH, (const uint32_t*)ztschm_signs[0].pixels + 180 * 1280 + 320, 640, 360,
                      1280);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), target.begin()));
}

}  // namespace
