#include "sources/media/picliner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/band_pool.h"
#include "core/engine.h"
#include "base/options.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "core/source_table.h"
#include "mixer/sources.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/module_harness.h"
#include "tools/tga_write.h"

namespace {

constexpr int W = 16, H = 8, N = W * H;
constexpr uint32_t GARBAGE = 0x12345678u;

// Pixel (c, r) of a test picture: its column and row, readable in a failure; alpha 255.
uint32_t pixel(int c, int r) { return 0xFF000000u | (uint32_t)r << 8 | (uint32_t)c; }

class Picliner : public ModuleTest<PiclinerParams> {
protected:
    Picliner() : ModuleTest(picliner_dispatch) {}
    Picture pictures[3] = {};  // 20 x 12, 16 x 12 (the screen width), 12 x 4 (smaller than the screen)
    std::vector<uint32_t> target, slot_frame;

    void SetUp() override {
        use_render_size(W, H);
        coltab_formula_fresh();
        piclib_reset();
        const int sizes[3][2] = {{20, 12}, {16, 12}, {12, 4}};
        for (int p = 0; p < 3; p++) {
            make_picture32(&pictures[p], sizes[p][0], sizes[p][1], pixel);
            register_picture(&pictures[p], "picliner\\p" + std::to_string(p) + ".tga", "picliner", &picliner_pictures, p);
        }
        picliner_pictures.count = 3;
        target = frame_buffer(GARBAGE);
        slot_frame = frame_buffer(0);
        picliner_slot_frames[1] = slot_frame.data();
        frame = target.data();
        show_time = 0;
        reset_params();
    }
    void TearDown() override {
        picliner_pictures.count = 0;
        piclib_reset();
        for (Picture& p : pictures) picture_free(&p);
        picliner_slot_frames[1] = nullptr;
        restore_render_size();
        show_time = 0;
        option_clear();
    }

    void reset_params() { reset_with(call_for()); }
    // Strands at exact columns: no swing, no pan, full level, not kept.
    void plain_strands(int n, int spacing) {
        params.v1 = n;
        params.v7 = spacing;
        params.v4 = 0;
        params.keep_bg = 0;
    }
    // The columns of the frame's top row that differ from the garbage fill.
    std::vector<int> drawn_columns() {
        std::vector<int> out;
        for (int x = 0; x < W; x++)
            if (target[x] != GARBAGE) out.push_back(x);
        return out;
    }
};

TEST_F(Picliner, ResetDefaultsStartTimeAndTheRow) {
    show_time = 4321;
    slot_frame.assign(slot_frame.size(), 0xAAAAAAAAu);
    reset_params();
    EXPECT_EQ(params.start_time, 4321);
    struct Field {
        int32_t value, want;
    } fields[] = {{params.photo, 0}, {params.v1, 16},   {params.v2, 1000}, {params.v3, 1},    {params.v4, 200},
                  {params.v5, 0},    {params.v6, 0},    {params.v7, 0},    {params.v8, 1},    {params.v9, 0},
                  {params.v9_m, 0},  {params.v9_s, 1},  {params.v9_a, 0},  {params.v10, 255}, {params.v11, 1000},
                  {params.v12, 128}, {params.v13, 0},   {params.keep_bg, 1}, {params.hor, 1}, {params.ver, 0},
                  {params.dirh, 0},  {params.dirv, 0}};
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; i++) {
        EXPECT_EQ(fields[i].value, fields[i].want) << i;
    }
    // the slot's kept image is cleared, the spare row is not part of it
    for (int i = 0; i < N; i++) {
        ASSERT_EQ(slot_frame[i], 0u) << i;
    }
    EXPECT_STREQ(source_modules[17].name, "picliner");
    EXPECT_EQ(source_modules[17].dispatch, picliner_dispatch);
}

TEST_F(Picliner, ParameterLinesAreWrittenInOrderAndReadBackTheSame) {
    int32_t v = 3;
    for (int32_t* field : {&params.v1, &params.v2, &params.v3, &params.v4, &params.v5, &params.v6, &params.v7,
                           &params.v8, &params.v9, &params.v9_m, &params.v9_s, &params.v9_a, &params.v10,
                           &params.v11, &params.v12, &params.v13})
        *field = v++ * 37;
    params.photo = 2;
    params.hor = 0;
    params.ver = 1;
    params.dirh = 1;
    params.dirv = 7;
    params.keep_bg = 0;
    std::vector<std::string> out = write();
    const std::vector<std::string> want = {
        "v1,111",  "v2,148",  "v3,185",  "v4,222",  "v5,259",   "v6,296",   "v7,333",   "v8,370",
        "v9,407",  "v9_m,444", "v9_s,481", "v9_a,518", "v10,555", "v11,592", "v12,629", "v13,666",
        "photo,picliner\\p2.tga", "hor,0", "ver,1", "dirh,1", "dirv,7", "keep_bg,0"};
    EXPECT_EQ(out, want);
    PiclinerParams written = params;
    memset(&params, 0, sizeof params);
    params.start_time = written.start_time;  // stored only, never written
    for (const std::string& line : out) read(line);
    EXPECT_EQ(memcmp(&params, &written, sizeof params), 0);
}

TEST_F(Picliner, ReadingClampsAndTakesPicturesByNameOrIndex) {
    Picture foreign = {};
    picture_create32(&foreign, 2, 2);
    piclib_add(&foreign, "noise\\other.tga", "noise");  // in the library, not in the list
    struct Case {
        const char* line;
        int32_t PiclinerParams::*field;
        int32_t want;
    } ints[] = {
        {"v2,-5", &PiclinerParams::v2, 0},           {"v2,250000", &PiclinerParams::v2, 100000},
        {"V9_S , 77", &PiclinerParams::v9_s, 77},    {"v13,12abc", &PiclinerParams::v13, 12},
        {"photo,picliner\\p1.tga", &PiclinerParams::photo, 1}, {"photo,noise\\other.tga", &PiclinerParams::photo, 1},
        {"photo,2", &PiclinerParams::photo, 2},      {"photo,3", &PiclinerParams::photo, 2},
        {"photo,-1", &PiclinerParams::photo, 2},     {"photo,0", &PiclinerParams::photo, 0},
    };
    for (const Case& c : ints) {
        read(c.line);
        EXPECT_EQ(params.*c.field, c.want) << c.line;
    }
    struct ByteCase {
        const char* line;
        uint8_t PiclinerParams::*field;
        uint8_t want;
    } bytes[] = {
        {"hor,300", &PiclinerParams::hor, 44},  // clamped to 0..100000, then kept as a byte
        {"ver,-3", &PiclinerParams::ver, 0},     {"dirh,2", &PiclinerParams::dirh, 2},
        {"dirv,999999", &PiclinerParams::dirv, (uint8_t)100000}, {"keep_bg,7", &PiclinerParams::keep_bg, 1},
        {"keep_bg,-7", &PiclinerParams::keep_bg, 0},
    };
    for (const ByteCase& c : bytes) {
        read(c.line);
        EXPECT_EQ(params.*c.field, c.want) << c.line;
    }
    PiclinerParams before = params;
    read("nosuch,5");
    EXPECT_EQ(memcmp(&params, &before, sizeof params), 0);
    picture_free(&foreign);
}

// v7 = W / N spreads the strands evenly; the scroll moves them all by (t mod v2) x W / v2.
TEST_F(Picliner, ColumnStrandsScrollMirrorAndShowThePictureUnderThem) {
    struct Case {
        int n, spacing, t, offset, dirh;
        std::vector<int> columns;
    } cases[] = {
        {4, 4, 0, 0, 0, {0, 4, 8, 12}},
        {4, 4, 250, 0, 0, {0, 4, 8, 12}},      // a quarter period: 4 columns on, the last wraps to 0
        {4, 4, 1125, 0, 0, {2, 6, 10, 14}},    // 125 ms into the next period
        {3, 5, 0, 1, 0, {1, 6, 11}},
        {3, 5, 0, 1, 1, {4, 9, 14}},           // mirrored: W - x - 1
        {2, 0, 0, -3, 0, {}},                  // a negative remainder lies off the screen
        {2, 0, 0, -3, 1, {}},
    };
    for (const Case& c : cases) {
        reset_params();
        plain_strands(c.n, c.spacing);
        params.v6 = c.offset;
        params.dirh = (uint8_t)c.dirh;
        show_time = c.t;
        target.assign(target.size(), GARBAGE);
        render();
        EXPECT_EQ(drawn_columns(), c.columns) << c.n << " strands at " << c.t;
        for (int x : c.columns)
            for (int y = 0; y < H; y++)
                // colour bytes from the picture, the frame's alpha kept
                ASSERT_EQ(target[y * W + x], (GARBAGE & 0xFF000000u) | (pixel(x, y) & 0xFFFFFFu)) << x << "," << y;
        EXPECT_EQ(target[N], GARBAGE);
    }
}

TEST_F(Picliner, DefaultsGatherEveryStrandAtOneColumnAtFullLevel) {
    // swing off (v3 = 1): x = (0 + 100) mod 16 for every strand; level 255 + 64 + 64 x swing clamps to 255
    params.keep_bg = 0;
    render();
    EXPECT_EQ(drawn_columns(), std::vector<int>({4}));
    EXPECT_EQ(target[3 * W + 4] & 0xFFFFFFu, pixel(4, 3) & 0xFFFFFFu);
}

TEST_F(Picliner, RowStrandsAreElevenRowsOfTheFullWidth) {
    plain_strands(2, 3);
    params.hor = 0;
    params.ver = 1;
    params.dirv = 1;  // takes no part in the rows
    render();
    // strands at rows 0 and 3, each 11 rows, cut at the frame's bottom: every row drawn
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            ASSERT_EQ(target[y * W + x] & 0xFFFFFFu, pixel(x, y) & 0xFFFFFFu) << x << "," << y;
        }
    EXPECT_EQ(target[N], GARBAGE);
    // no strand kind at all leaves the frame as it was
    params.ver = 0;
    target.assign(target.size(), GARBAGE);
    render();
    for (uint32_t p : target) {
        ASSERT_EQ(p, GARBAGE);
    }
}

// The pan: (excess x v9 / 512) / 2 on each axis, swung on v8; a picture of the render width pans
// only vertically, any other only horizontally.
TEST_F(Picliner, PanFollowsTheExcessOnOneAxis) {
    struct Case {
        int photo, t, dx, dy;
    } cases[] = {
        {0, 250, 4, 0},  // 20 wide: a = 2, s = 1: 2 + 2
        {0, 750, 0, 0},  // s = -1
        {0, 0, 2, 0},    // s = 0
        {1, 250, 0, 4},  // the screen width: 12 high, a = 2
    };
    for (const Case& c : cases) {
        reset_params();
        plain_strands(16, 1);
        params.v2 = 1 << 20;  // the scroll moves nothing at these times
        params.photo = c.photo;
        params.v9 = 512;
        params.v8 = 1000;
        show_time = c.t;
        render();
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                ASSERT_EQ(target[y * W + x] & 0xFFFFFFu, pixel(x + c.dx, y + c.dy) & 0xFFFFFFu)
                    << "photo " << c.photo << " t " << c.t << " at " << x << "," << y;
    }
}

// A picture narrower or lower than the screen panned by v9 > 0 gives source origins before it: that
// part of a strand is not drawn, and nothing outside the picture is read.
TEST_F(Picliner, SourceOriginsBeforeThePictureDrawNothing) {
    // 12 x 4 picture, columns: a = ((12 - 16) x 512 / 512) / 2 = -2, s = 1 at 250 ms: columns show x - 4
    plain_strands(16, 1);
    params.v2 = 1 << 20;
    params.photo = 2;
    params.v9 = 512;
    params.v8 = 1000;
    show_time = 250;
    render();
    for (int x = 0; x < W; x++)
        for (int y = 0; y < H; y++) {
            uint32_t want = x < 4 || y >= 4 ? GARBAGE : (GARBAGE & 0xFF000000u) | (pixel(x - 4, y) & 0xFFFFFFu);
            ASSERT_EQ(target[y * W + x], want) << x << "," << y;
        }
    // rows of a picture lower than the screen, and a far pan of a tiny picture
    Picture low = {};
    picture_create32(&low, W, 4);
    uint32_t* px = (uint32_t*)low.pixels;
    for (int i = 0; i < W * 4; i++) px[i] = pixel(i % W, i / W);
    picliner_pictures.pictures[2] = &low;
    params.hor = 0;
    params.ver = 1;
    params.v1 = 1;
    params.v6 = 0;
    target.assign(target.size(), GARBAGE);
    render();
    // a = ((4 - 8) x 512 / 512) / 2 = -2, py = -4: rows 0..3 have no source, rows 4..7 show 0..3
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            ASSERT_EQ(target[y * W + x], y < 4 ? GARBAGE : (GARBAGE & 0xFF000000u) | (pixel(x, y - 4) & 0xFFFFFFu))
                << x << "," << y;
    params.v9 = 100000;
    params.hor = 1;
    params.v1 = 16;
    render();  // must stay inside the picture (the sanitizers watch)
    picliner_pictures.pictures[2] = &pictures[2];
    picture_free(&low);
}

TEST_F(Picliner, ZeroPeriodsFromLinesActAsOne) {
    plain_strands(4, 3);
    params.v4 = 10;
    params.v9 = 512;
    params.v9_a = 30;
    params.v12 = 20;
    params.v10 = 100;
    show_time = 377;
    for (const char* line : {"v2,1", "v3,1", "v8,1", "v9_s,1", "v11,1"}) read(line);
    render();
    std::vector<uint32_t> with_ones = target;
    target.assign(target.size(), GARBAGE);
    for (const char* line : {"v2,0", "v3,0", "v8,0", "v9_s,0", "v11,0"}) read(line);
    EXPECT_EQ(params.v2, 0);
    render();
    EXPECT_EQ(target, with_ones);
}

TEST_F(Picliner, LevelBlendsThroughTheTableAndSwingsPerStrand) {
    plain_strands(1, 0);
    params.v10 = 100;
    params.v12 = 0;
    target.assign(target.size(), 0xFF808080u);
    render();
    // k = 255 x 100 / 512 = 49: c = c_pic x 49 / 127 + c_old x 78 / 127 per channel
    for (int y = 0; y < H; y++) {
        uint32_t p = pixel(0, y), got = target[y * W];
        for (int s = 0; s < 24; s += 8) {
            int want = (int)(p >> s & 255) * 49 / 127 + 0x80 * 78 / 127;
            ASSERT_EQ((int)(got >> s & 255), want) << y << " channel " << s;
        }
    }
    EXPECT_EQ(target[1], 0xFF808080u);
    // level 0: the strand leaves the frame as it was; the swing of v12 on v11 at a quarter period
    // lifts it back to 0 + 100 / 2 + 100 / 2 = 100
    params.v10 = 0;
    target.assign(target.size(), 0xFF808080u);
    render();
    for (uint32_t p : target) {
        ASSERT_EQ(p, 0xFF808080u);
    }
    params.v12 = 100;
    params.v11 = 1000;
    params.v13 = 0;
    show_time = 250;
    params.v2 = 1 << 20;
    render();
    EXPECT_EQ(target[0] & 255, (uint32_t)(0 * 49 / 127 + 0x80 * 78 / 127));
}

TEST_F(Picliner, KeptBackgroundAccumulatesAndResetClearsIt) {
    plain_strands(1, 0);
    params.keep_bg = 1;
    params.v6 = 2;
    render();
    // T started from the cleared slot image
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            ASSERT_EQ(target[y * W + x], x == 2 ? pixel(2, y) & 0xFFFFFFu : 0u) << x;
        }
    params.v6 = 9;
    target.assign(target.size(), GARBAGE);
    render();
    for (int x = 0; x < W; x++)
        EXPECT_EQ(target[5 * W + x], x == 2 || x == 9 ? pixel(x, 5) & 0xFFFFFFu : 0u) << x;
    EXPECT_EQ(std::vector<uint32_t>(target.begin(), target.begin() + N),
              std::vector<uint32_t>(slot_frame.begin(), slot_frame.begin() + N));
    // nothing drawn: T is just S
    params.hor = 0;
    target.assign(target.size(), GARBAGE);
    render();
    EXPECT_EQ(target[5 * W + 9], pixel(9, 5) & 0xFFFFFFu);
    reset_params();
    for (int i = 0; i < N; i++) {
        ASSERT_EQ(slot_frame[i], 0u);
    }
}

// Each band copies its kept rows in, draws every strand's part of them and keeps them: the bytes of
// one band, with column and row strands that swing, overlap, leave the frame and blend, over
// several frames of a kept background.
TEST_F(Picliner, BandsGiveTheBytesOfOneBand) {
    // a frame large enough for the pool's threads to take bands of it, and a picture over it
    use_render_size(161, 121);
    Picture big = {};
    make_picture32(&big, 170, 121, [](int c, int r) { return 0x80000000u | (uint32_t)(r * 2) << 8 | (uint32_t)c; });
    register_picture(&big, "picliner\\big.tga", "picliner", &picliner_pictures, 3);
    picliner_pictures.count = 4;
    std::vector<uint32_t> kept = frame_buffer(0), out = frame_buffer(GARBAGE);
    picliner_slot_frames[1] = kept.data();
    frame = out.data();
    band_pool_start(4);
    auto run = [&](int bands) {
        band_pool_set_bands(bands);
        reset_params();
        params.photo = 3;
        params.v1 = 40;
        params.v7 = 3;
        params.v4 = 9;
        params.v3 = 700;
        params.v9 = 256;
        params.v12 = 200;
        params.v10 = 20;
        params.v11 = 900;
        params.v13 = 50;
        params.ver = 1;
        params.keep_bg = 1;
        std::vector<uint32_t> frames;
        for (int t : {0, 130, 260, 390}) {
            show_time = t;
            out.assign(out.size(), GARBAGE);
            render();
            frames.insert(frames.end(), out.begin(), out.end());
        }
        frames.insert(frames.end(), kept.begin(), kept.end());
        return frames;
    };
    const std::vector<uint32_t> one = run(1);
    for (int round = 0; round < 3; round++)
        for (int bands : {2, 3, 8, 121}) EXPECT_EQ(run(bands), one) << bands << " bands";
    band_pool_set_bands(0);
    band_pool_stop();
    picliner_pictures.count = 3;
    picture_free(&big);
    picliner_slot_frames[1] = slot_frame.data();
    frame = target.data();
}

TEST_F(Picliner, AnEmptyListClearsTheFrame) {
    picliner_pictures.count = 0;
    render();
    for (int i = 0; i < N; i++) {
        ASSERT_EQ(target[i], 0u);
    }
}

TEST_F(Picliner, LoadReadsItsListAndPostLoadAdoptsForeignPictures) {
    picliner_pictures.count = 0;
    picliner_slot_frames[1] = nullptr;  // load makes its own
    piclib_reset();
    TempDir dir;
    std::vector<uint8_t> px(4 * 4 * 4, 0x55), grey(4 * 4, 0x22);
    ASSERT_TRUE(tga_write_file(dir.path() + "/dat/picliner/a.tga", 4, 4, 32, px));
    ASSERT_TRUE(tga_write_file(dir.path() + "/dat/picliner/grey.tga", 4, 4, 8, grey));
    ASSERT_TRUE(tga_write_file(dir.path() + "/dat/picliner/mine.tga", 4, 4, 32, px));
    dir.write("dat/picliner/list.txt", "# comment\n\na.tga\n;x.tga\nnone.tga\ngrey.tga\n");
    dir.write("dat/picliner/other.txt", "mine.tga\n");
    Picture foreign32 = {}, foreign8 = {};
    picture_create32(&foreign32, 2, 2);
    picture_create8(&foreign8, 2, 2);
    piclib_add(&foreign32, "alfapic\\one.tga", "alfapic");
    piclib_add(&foreign8, "noise\\grey.tga", "noise");
    LogCapture log;
    ModuleCall call = {};
    call.name = "picliner";
    picliner_dispatch(MODULE_MSG_LOAD, &call);
    EXPECT_EQ(call.load_failed, 0);
    ASSERT_EQ(picliner_pictures.count, 1);
    EXPECT_TRUE(log.has("picliner error load picliner\\none.tga"));
    EXPECT_TRUE(log.has("picliner error load picliner\\grey.tga"));  // the strands need 32-bit pictures
    EXPECT_FALSE(log.has("picliner error load picliner\\x.tga"));
    Picture* own = picliner_pictures.pictures[0];
    EXPECT_EQ(piclib_find("picliner\\a.tga"), own);
    EXPECT_STREQ(piclib.entries[2]->owner_tag, "picliner");
    for (uint32_t* f : picliner_slot_frames) {
        EXPECT_NE(f, nullptr);
    }
    picliner_dispatch(MODULE_MSG_POST_LOAD, &call);
    ASSERT_EQ(picliner_pictures.count, 2);
    EXPECT_EQ(picliner_pictures.pictures[1], &foreign32);
    // the list named by the option
    option_add("picliner_list=other.txt");
    picliner_pictures.count = 0;
    picliner_dispatch(MODULE_MSG_LOAD, &call);
    ASSERT_EQ(picliner_pictures.count, 1);
    Picture* mine = picliner_pictures.pictures[0];
    EXPECT_EQ(piclib_find("picliner\\mine.tga"), mine);
    // adoption stops at 64
    std::vector<Picture> many(80);
    for (size_t i = 0; i < many.size(); i++) {
        picture_create32(&many[i], 1, 1);
        piclib_add(&many[i], ("m" + std::to_string(i)).c_str(), "twister");
    }
    picliner_dispatch(MODULE_MSG_POST_LOAD, &call);
    EXPECT_EQ(picliner_pictures.count, 64);
    // a list that cannot be read
    option_clear();
    option_add("picliner_list=gone.txt");
    picliner_pictures.count = 0;
    picliner_dispatch(MODULE_MSG_LOAD, &call);
    EXPECT_TRUE(log.has("picliner error access picliner\\gone.txt"));
    EXPECT_EQ(picliner_pictures.count, 0);

    piclib_reset();
    for (Picture* p : {own, mine}) {
        picture_free(p);
        free_mem(&p);
    }
    for (Picture& p : many) picture_free(&p);
    picture_free(&foreign32);
    picture_free(&foreign8);
    for (uint32_t*& f : picliner_slot_frames) free_mem(&f);
}

}  // namespace
