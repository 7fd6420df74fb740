/*
 * Tests the noise module, which shows a moving window of a long picture strip and mixes it into an
 * image kept between frames. The fixture puts three strips of known pixels into the module's
 * picture list, and the tests drive the module through parameter lines, ticks, keys and rendered
 * frames. A tick moves each picture's offset, and a render picks a picture, blends it into the
 * slot image by rows of coltab and copies that image to the target. The picture list, the picture
 * library, the slot image and coltab are global, so each test has to start from the state that
 * SetUp builds and leave nothing dangling behind.
 */
#include "sources/media/noise.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/band_pool.h"
#include "core/engine.h"
#include "core/input.h"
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

// The frame is kept tiny so that pixel indices can be worked out by hand: a row is 16 pixels and a
// frame is 64.
constexpr int W = 16, H = 4, N = W * H;

// Pixel i of a test picture: distinct B and G bytes, R from which picture, alpha 0xEE.
uint32_t strip_pixel(int picture, int i) {
    // Example: picture 1, pixel 300 gives 0xEE29012C, with red 41 and 0x012C = 300 in green and
    // blue. The alpha 0xEE must not show up in the image, which keeps its own.
    return 0xEE000000u | (uint32_t)(picture * 40 + 1) << 16 | (uint32_t)(i / 256) << 8 | (uint32_t)(i % 256);
}

// Channel 0 is blue, 1 green and 2 red, counted from the low byte.
uint8_t channel(uint32_t v, int c) { return (uint8_t)(v >> (8 * c)); }

// The expected entry v of blend row k: v scaled by k / 127, rounded down and held at 255. Row 127
// leaves v as it is, row 63 turns 200 into 99, and rows above 127 brighten, so row 159 takes 255
// to 319 and then to 255.
int coltab_formula(int k, int v) { return v * k / 127 > 255 ? 255 : v * k / 127; }

// Fixture with a loaded module, three strips in its list, default parameters and a black slot
// image. The tests may swap list entries for pictures of their own, because SetUp fills the
// entries again.
class Noise : public ModuleTest<NoiseParams> {
protected:
    Noise() : ModuleTest(noise_dispatch) {}
    Picture pictures[3] = {};
    // Holds the frame plus a spare row starting at index N, which lets tests notice writes past
    // the last row.
    std::vector<uint32_t> target;

    void SetUp() override {
        use_render_size(W, H);
        coltab_formula_once();
        piclib_reset();
        noise_pictures.count = 0;
        {
            // Loading with no list file succeeds and adds no picture, so the entries registered
            // below start at index 0.
            TempDir dir;  // no list: only the slot images are made
            ASSERT_EQ(module_load(noise_dispatch, "noise"), 0);
        }
        // strips of W-wide rows: 20 rows, 30 rows, and a wider picture of 12 rows
        const int sizes[3][2] = {{W, 20}, {W, 30}, {2 * W, 12}};
        for (int t = 0; t < 3; t++) {
            const int w = sizes[t][0];
            // The index counts along the picture's own rows, so in the 32-wide picture 2 row 1
            // starts at pixel 32, although a screen row takes 16 pixels.
            make_picture32(&pictures[t], w, sizes[t][1], [t, w](int c, int r) { return strip_pixel(t, r * w + c); });
            register_picture(&pictures[t], "noise\\s" + std::to_string(t) + ".tga", "noise", &noise_pictures, t);
        }
        noise_pictures.count = 3;
        target = frame_buffer(0x12345678u);
        frame = target.data();
        // The count must be set before this call, because the defaults go to listed pictures and
        // the records beyond the list stay zero.
        reset_params();
        // Zero also clears the alpha bytes, which blending leaves alone. That is why many tests
        // expect pixels with alpha 0.
        for (uint32_t* q : noise_slot_frames) memset(q, 0, (size_t)N * 4);
    }
    void TearDown() override {
        // The list and the library are emptied before the pixels are released, so that neither
        // still refers to a freed picture.
        noise_pictures.count = 0;
        piclib_reset();
        for (Picture& p : pictures) picture_free(&p);
        restore_render_size();
        option_clear();
    }

    // The first picture alone, replacing the image (weight 127, crossfade), shear h, offset pos.
    void solo(int pic, int hadd, double pos) {
        params.pic = pic;
        // In crossfade the previous image gets weight 127 - 127 = 0, so nothing of it remains and
        // the result is the strip's own colours.
        params.attr[pic].attr_blur = 127;
        params.attr[pic].attr_hadd = hadd;
        params.attr[pic].attr_pos = pos;
    }
    // The slot image, which the frame copies into the target.
    const uint32_t* image() const { return noise_slot_frames[1]; }
};

TEST_F(Noise, ResetGivesEveryListedPictureItsDefaults) {
    for (int i = 0; i < 3; i++) {
        const NoiseAttr& a = params.attr[i];
        EXPECT_EQ(a.attr_pos, 0.0);
        // With 4 rows this is -6, so the default scroll runs backwards here.
        EXPECT_EQ(a.attr_add, H - 10);
        EXPECT_EQ(a.attr_addw, W);
        EXPECT_EQ(a.attr_hadd, 0);
        EXPECT_EQ(a.attr_hadd_rand, 0);
        EXPECT_EQ(a.attr_blur, 63);
        EXPECT_EQ(a.blur_rand, 0);
        EXPECT_EQ(a.attr_blur_type, 0);
    }
    EXPECT_EQ(params.attr[3].attr_blur, 0);  // beyond the list
    EXPECT_EQ(params.pic, 0);
    EXPECT_EQ(params.pic_rand + params.pic_seq + params.seq_pos, 0);
    ModuleCall call = {};
    noise_dispatch(MODULE_MSG_UNLOAD, &call);  // unhandled, still answered
    EXPECT_EQ(call.params_size, (int32_t)sizeof(NoiseParams));
    EXPECT_NE(call.static_params, nullptr);
    EXPECT_STREQ(source_modules[24].name, "noise");
    EXPECT_EQ(source_modules[24].dispatch, noise_dispatch);
}

TEST_F(Noise, ParameterLinesAreWrittenInOrderAndReadBackTheSame) {
    params.pic = 2;
    params.pic_rand = 1;
    params.pic_seq = 1;
    const uint8_t seq[8] = {2, 0, 1, 1, 0, 2, 2, 1};
    memcpy(params.seq, seq, 8);
    NoiseAttr& a = params.attr[2];
    // In field order these are pos, add, addw, hadd, hadd_rand, blur, blur_rand and type.
    // blur_rand stays 0 because no line is written for it, and a 1 would be lost on the way back.
    a = {1234.5, -7, 33, -3, 1, 100, 0, 1};
    std::vector<std::string> out = write();
    // The attr lines cover the current picture alone, here picture 2, without naming it.
    const std::vector<std::string> expected = {
        "pic,noise\\s2.tga", "pic_rand,1",     "pic_seq,1",          "seq,0,2",       "seq,1,0",
        "seq,2,1",           "seq,3,1",        "seq,4,0",            "seq,5,2",       "seq,6,2",
        "seq,7,1",           "attr_pos,1234.500000", "attr_add,-7",  "attr_addw,33",  "attr_hadd,-3",
        "attr_hadd_rand,1",  "attr_blur,100",  "attr_blur_type,1",
    };
    EXPECT_EQ(out, expected);
    NoiseParams written = params;
    reset_params();
    // The order matters: the pic line comes first and selects the record that the attr lines after
    // it fill. Read before it, they would land in picture 0.
    for (const std::string& line : out) read(line);
    EXPECT_EQ(memcmp(&params, &written, sizeof params), 0);
    EXPECT_EQ(write(), expected);
}

TEST_F(Noise, ReadingClampsAndRefusesWhatPlaybackCannotUse) {
    Picture foreign = {};
    picture_create32(&foreign, 2, 2);
    piclib_add(&foreign, "twister\\t.tga", "twister");  // in the library, not in the list
    struct Case {
        const char* line;
        int pic;
    } pics[] = {
        {"pic,noise\\s1.tga", 1}, {"PIC , NOISE\\S2.TGA", 2}, {"pic,twister\\t.tga", 2},
        {"pic,0", 0},             {"pic,3", 0},               {"pic,-1", 0},
        {"pic,2", 2},
    };
    // The cases build on each other, since a refused line leaves the previous choice standing. The
    // foreign picture keeps 2, while index 3 and index -1 keep 0. The last case selects picture 2
    // for the attr lines further down.
    for (const Case& c : pics) {
        read(c.line);
        EXPECT_EQ(params.pic, c.pic) << c.line;
    }
    // A number loses its fraction first and is then cut to a byte: 257.5 becomes 257 and then 1.
    read("pic_rand,2.9");
    EXPECT_EQ(params.pic_rand, 2);
    read("pic_rand,257.5");
    EXPECT_EQ(params.pic_rand, 1);  // truncated to a byte
    read("pic_rand,-1");
    EXPECT_EQ(params.pic_rand, 255);
    read("seq,9,1");  // slot clamped to 7
    EXPECT_EQ(params.seq[7], 1);
    read("seq,-4,2");
    EXPECT_EQ(params.seq[0], 2);
    // The slot of a seq line is clamped, but its picture index is refused when it is out of range,
    // so slot 3 keeps its 0 through all three lines.
    read("seq,3,3");  // no fourth picture
    read("seq,3,300");
    read("seq,3,-1");
    EXPECT_EQ(params.seq[3], 0);
    // attr keys write the current picture's record
    read("attr_blur,200");
    EXPECT_EQ(params.attr[2].attr_blur, 127);
    read("attr_blur,-5");
    EXPECT_EQ(params.attr[2].attr_blur, 0);
    read("attr_pos,-12.25");
    EXPECT_EQ(params.attr[2].attr_pos, -12.25);
    // 250 nines are close to 1e250, which a double can hold, so the line must be taken although it
    // is far longer than a usual number.
    read("attr_pos," + std::string(250, '9'));  // a finite real
    EXPECT_GT(params.attr[2].attr_pos, 1e200);
    read("attr_pos,12x");
    EXPECT_EQ(params.attr[2].attr_pos, 12.0);
    read("attr_hadd_rand,258");
    EXPECT_EQ(params.attr[2].attr_hadd_rand, 2);
    EXPECT_EQ(params.attr[1].attr_blur, 63);  // other records untouched
    // The snapshot covers the whole struct, so a line that changed any field at all would show.
    NoiseParams before = params;
    read("nosuch,3");
    read("blur_rand,1");  // only the key H sets it
    EXPECT_EQ(memcmp(&params, &before, sizeof params), 0);
    picture_free(&foreign);
}

// An offset lives in a range of (rows - 2 x H) x W pixels, and a tick moves it by ms x attr_add x
// attr_addw / 19, with attr_addw at its default of 16. Offsets wrap at both ends: -16 in picture 1
// becomes 336, and 160 in picture 2 loses two ranges of 64 and becomes 32.
TEST_F(Noise, TicksScrollEveryPictureAndWrapIntoTheStrip) {
    // picture 0: 20 rows, range (20 - 8) x 16 = 192; picture 1: 30 rows, 352; picture 2: 12 rows, 64
    params.attr[0].attr_add = 2;  // 19 ms: 19 x 2 x 16 / 19 = 32 pixels
    params.attr[1].attr_add = -1;  // -16 pixels
    params.attr[2].attr_add = 10;  // 160 pixels
    tick(19);
    EXPECT_EQ(params.attr[0].attr_pos, 32.0);
    EXPECT_EQ(params.attr[1].attr_pos, 352.0 - 16.0);
    EXPECT_EQ(params.attr[2].attr_pos, 160.0 - 128.0);
    for (int i = 0; i < 5; i++) tick(19);
    EXPECT_EQ(params.attr[0].attr_pos, 0.0);  // 6 x 32 = 192 wraps to 0
    // Offsets keep their fraction, about 1.68 here. Dropping it would make slow scrolling depend
    // on the tick length.
    tick(1);
    EXPECT_DOUBLE_EQ(params.attr[0].attr_pos, 32.0 / 19.0);
    // speeds no tick could wrap by steps still end inside the range
    params.attr[1].attr_add = 2000000000;
    params.attr[1].attr_addw = -2000000000;
    tick(255);
    EXPECT_GE(params.attr[1].attr_pos, 0.0);
    EXPECT_LT(params.attr[1].attr_pos, 352.0);
    // Records beyond the three listed pictures are not scrolled.
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(params.attr[i + 3].attr_pos, 0.0);
    }
}

// A strip needs more than 2 x H = 8 screen-wide rows to have any range. At 8 or fewer the range is
// empty, so the offset must stay put and the picture must not be drawn.
TEST_F(Noise, TooSmallPicturesDoNotScroll) {
    Picture flat = {}, narrow = {};
    picture_create32(&flat, W, 8);      // 8 rows: no range
    // 8 x 17 = 136 pixels make 8 full rows of 16 with 8 pixels left over, so this one is too small
    // as well despite its 17 rows.
    picture_create8(&narrow, W / 2, 17);  // 8 screen-wide rows in its pixels
    noise_pictures.pictures[0] = &flat;
    noise_pictures.pictures[1] = &narrow;
    EXPECT_EQ(noise_strip_rows(&flat), 0);
    EXPECT_EQ(noise_strip_rows(&narrow), 0);
    EXPECT_EQ(noise_strip_rows(&pictures[2]), 12);  // a wider picture counts its own rows
    params.attr[0].attr_pos = 5;
    tick(100);
    EXPECT_EQ(params.attr[0].attr_pos, 5.0);
    EXPECT_EQ(params.attr[1].attr_pos, 0.0);
    // the image stays as it was, and the target shows it
    for (int i = 0; i < N; i++) noise_slot_frames[1][i] = 0x01020304u;
    solo(0, 0, 0);
    render();
    solo(1, 0, 0);
    render();
    for (int i = 0; i < N; i++) {
        ASSERT_EQ(target[i], 0x01020304u);
    }
    picture_free(&flat);
    picture_free(&narrow);
}

// With weight 127 the picture replaces the image: row y shows strip pixels from 4 rows in plus the
// offset, each row h further on, restarting at row 4 past the strip's end.
TEST_F(Noise, TheStripIsReadRowByRowWithShearAndRestart) {
    // Row 0 starts at 64 plus the whole part of the offset, wrapped into the range, and each
    // further row starts 16 + hadd later. A start at or past the end goes back to exactly 64, not
    // to the remainder: in "shear past the end" 244 + 21 = 265 becomes 64. A step below zero
    // counts as 0, as with 16 - 40. The wider picture still steps by 16, the screen's width.
    struct Case {
        const char* what;
        int pic, hadd;
        double pos;
        int first[H];  // pixel index of each row's first pixel
    } cases[] = {
        {"start", 0, 0, 0, {64, 80, 96, 112}},
        {"offset", 0, 0, 37.9, {101, 117, 133, 149}},
        {"shear", 0, 3, 5, {69, 88, 107, 126}},
        {"restart past the end", 0, 0, 160, {224, 240, 64, 80}},  // end: 64 + 192 = 256
        {"shear past the end", 0, 5, 180, {244, 64, 85, 106}},
        {"back shear", 1, -2, 10, {74, 88, 102, 116}},
        {"shear beyond a row stands still", 1, -40, 10, {74, 74, 74, 74}},
        {"offset from a line outside the range", 0, -5, 192 * 7 + 3.5, {67, 78, 89, 100}},
        {"negative offset from a line", 0, 0, -10, {246, 64, 80, 96}},
        {"wider picture", 2, 0, 20, {84, 100, 116, 64}},  // 12 rows: end 64 + 64 = 128
    };
    // serially, and with the rows cut into bands on the pool
    for (int threads : {1, 4}) {
        band_pool_start(threads);
        band_pool_set_bands(threads == 1 ? 0 : 3);
        for (const Case& c : cases) {
            reset_params();
            // Each case starts from a black image with alpha 0, so a row that was skipped cannot
            // pass on the pixels of the case before.
            for (uint32_t* q : noise_slot_frames) memset(q, 0, (size_t)N * 4);
            solo(c.pic, c.hadd, c.pos);
            render();
            for (int y = 0; y < H; y++)
                for (int x = 0; x < W; x++) {
                    uint32_t want = strip_pixel(c.pic, c.first[y] + x) & 0x00FFFFFFu;  // the image's alpha stays
                    ASSERT_EQ(image()[y * W + x], want) << c.what << " at " << x << "," << y << ", " << threads;
                    ASSERT_EQ(target[y * W + x], want) << c.what;
                }
            EXPECT_EQ(target[N], 0x12345678u);  // the spare row stays
        }
    }
    band_pool_set_bands(0);
    band_pool_stop();
}

TEST_F(Noise, WeightsMixThePictureIntoThePreviousImage) {
    struct Case {
        int blur, type;
    } cases[] = {{63, 0}, {127, 0}, {0, 0}, {30, 1}, {127, 1}, {100, 1}};
    const uint32_t previous = 0x11C8F040u;
    for (const Case& c : cases) {
        // The image must be set again for each case, because render writes its result into it.
        for (int i = 0; i < N; i++) noise_slot_frames[1][i] = previous;
        params.pic = 0;
        params.attr[0].attr_blur = (uint8_t)c.blur;
        params.attr[0].attr_blur_type = (uint8_t)c.type;
        render();
        // a weighs the picture and b the previous image. Crossfade shares out 127 between them, so
        // 63 goes with 64, while the additive type gives both the same weight.
        const int a = c.blur, b = c.type ? c.blur : 127 - c.blur;
        for (int i = 0; i < N; i++) {
            uint32_t want = previous & 0xFF000000u;
            const uint32_t pic = strip_pixel(0, 64 + i);
            for (int ch = 0; ch < 3; ch++) {
                // Each product is rounded down before the sum. With additive weight 30, blue 64 in
                // both gives 15 + 15 = 30, where rounding the sum of 128 once would also give 30
                // but other values can differ by one.
                int v = coltab_formula(a, channel(pic, ch)) + coltab_formula(b, channel(previous, ch));
                want |= (uint32_t)(v > 255 ? 255 : v) << (8 * ch);  // additive sums stop at white
            }
            ASSERT_EQ(image()[i], want) << c.blur << " type " << c.type << " at " << i;
        }
    }
}

// Random additive weights reach rows 32 .. 159 of the table: every frame is the mix by one of them,
// and some frames take one above 127.
TEST_F(Noise, RandomWeightsPastRow127MixByTheTableFormula) {
    const uint32_t previous = 0x11FFF0C8u;
    params.pic = 0;
    params.attr[0].blur_rand = 1;
    params.attr[0].attr_blur_type = 1;
    int past_127 = 0;
    for (unsigned seed = 1; seed <= 40; seed++) {
        for (int i = 0; i < N; i++) noise_slot_frames[1][i] = previous;
        // Seeding per frame makes the random weights repeatable, so a failure can be traced to the
        // seed in its message.
        util_rand_seed(seed);
        render();
        int found = -1;
        // The weight in use cannot be read out, so the search looks for the first row that
        // explains the whole image. Above 127 only green tells rows apart: 240 becomes 241 with
        // row 128 and reaches 255 from row 135 on. A higher row is thus found as 135, which still
        // counts as past 127.
        for (int k = 32; k < 160 && found < 0; k++) {
            bool all = true;
            for (int i = 0; i < N && all; i++) {
                uint32_t want = previous & 0xFF000000u;
                for (int ch = 0; ch < 3; ch++) {
                    const int v = coltab_formula(k, channel(strip_pixel(0, 64 + i), ch)) + coltab_formula(k, channel(previous, ch));
                    want |= (uint32_t)(v > 255 ? 255 : v) << (8 * ch);
                }
                all = image()[i] == want;
            }
            if (all) found = k;
        }
        ASSERT_GE(found, 0) << "seed " << seed;
        past_127 += found > 127;
    }
    EXPECT_GT(past_127, 0);
}

// A blend table that is not the formula mixes by its own bytes.
TEST_F(Noise, AnyBlendTableMixesByItsOwnBytes) {
    const uint32_t previous = 0x11C8F040u;
    uint8_t saved[2][256];
    // The two rows lie next to each other in coltab, so one copy of 512 bytes starting at row 63
    // takes both.
    memcpy(saved, coltab[63], sizeof saved);
    // The rows differ from the formula and from each other, so swapped or computed weights would
    // show. Blue of the first pixel is 64 in both images: 255 - 64 = 191 plus 64 / 3 = 21 gives
    // 212.
    for (int x = 0; x < 256; x++) coltab[63][x] = (uint8_t)(255 - x), coltab[64][x] = (uint8_t)(x / 3);
    for (int i = 0; i < N; i++) noise_slot_frames[1][i] = previous;
    params.pic = 0;
    params.attr[0].attr_blur = 63;  // crossfade: rows 63 and 64
    render();
    for (int i = 0; i < N; i++) {
        uint32_t want = previous & 0xFF000000u;
        for (int ch = 0; ch < 3; ch++) {
            const int v = coltab[63][channel(strip_pixel(0, 64 + i), ch)] + coltab[64][channel(previous, ch)];
            want |= (uint32_t)(v > 255 ? 255 : v) << (8 * ch);
        }
        // EXPECT rather than ASSERT, since leaving the test here would skip the restore below and
        // hand the altered table to later tests.
        EXPECT_EQ(image()[i], want) << i;
    }
    memcpy(coltab[63], saved, sizeof saved);
}

TEST_F(Noise, AGreyPictureGivesItsValueToAllThreeChannels) {
    Picture grey = {};
    picture_create8(&grey, W, 10);
    uint8_t* px = (uint8_t*)grey.pixels;
    // The values wrap at 256, so pixel 90 holds 270 - 256 = 14. Neighbouring pixels differ, which
    // makes a start that is off by one visible.
    for (int i = 0; i < W * 10; i++) px[i] = (uint8_t)(i * 3);
    noise_pictures.pictures[0] = &grey;
    solo(0, 1, 2);
    render();
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            // range 2 x 16 = 32, end 96: rows start at 66, 83, then 100 restarts at 64, then 81
            const int first[H] = {66, 83, 64, 81};
            const uint32_t v = px[first[y] + x];
            // The multiplication repeats the byte in blue, green and red and leaves alpha 0: pixel
            // 66 holds 198, which gives 0x00C6C6C6.
            ASSERT_EQ(image()[y * W + x], v * 0x010101u) << x << "," << y;
        }
    picture_free(&grey);
}

TEST_F(Noise, PictureChoiceBySequenceAndAtRandom) {
    // At full weight a frame shows one picture alone, so the red byte of its first pixel names it:
    // 1, 41 or 81.
    for (int p = 0; p < 3; p++) params.attr[p].attr_blur = 127;
    // the sequence of nothing recorded shows picture 0, whatever pic says
    params.pic = 2;
    // The sequence outranks both the random choice and pic, which are set here to show that they
    // are ignored. After a reset its eight entries are all 0.
    params.pic_seq = 1;
    params.pic_rand = 1;
    for (int f = 0; f < 20; f++) {
        render();
        ASSERT_EQ(channel(target[0], 2), 1) << f;
    }
    // a recorded sequence shows only its pictures
    memset(params.seq, 1, 8);
    for (int f = 0; f < 20; f++) {
        render();
        ASSERT_EQ(channel(target[0], 2), 41) << f;
    }
    // at random: every picture turns up
    params.pic_seq = 0;
    int seen[3] = {};
    for (int f = 0; f < 200; f++) {
        render();
        int r = channel(target[0], 2);
        ASSERT_TRUE(r == 1 || r == 41 || r == 81);
        // Maps red 1, 41 and 81 to index 0, 1 and 2.
        seen[r / 40]++;
    }
    for (int p = 0; p < 3; p++) {
        EXPECT_GT(seen[p], 0) << p;
    }
}

TEST_F(Noise, KeysPickRecordAndChangeTheCurrentRecord) {
    // A digit key selects the picture one below its number, records it at seq_pos and moves
    // seq_pos on. A digit with no picture behind it does none of this.
    key('2');
    key('3');
    EXPECT_EQ(params.pic, 2);
    EXPECT_EQ(params.seq[0], 1);
    EXPECT_EQ(params.seq[1], 2);
    EXPECT_EQ(params.seq_pos, 2);
    key('4');  // no fourth picture
    key('0');  // the tenth
    EXPECT_EQ(params.pic, 2);
    EXPECT_EQ(params.seq_pos, 2);
    // Six presses fill slots 2 to 7 and the seventh goes back to slot 0, replacing the 1 recorded
    // there.
    for (int i = 0; i < 7; i++) key('1');
    EXPECT_EQ(params.seq_pos, 1);  // wraps after eight
    EXPECT_EQ(params.seq[0], 0);
    EXPECT_EQ(params.pic, 0);
    // Q steps back and W steps forward, and both wrap around the three listed pictures.
    key('Q');
    EXPECT_EQ(params.pic, 2);
    key('W');
    EXPECT_EQ(params.pic, 0);
    key('W', 1);  // with Ctrl: nothing
    EXPECT_EQ(params.pic, 0);

    NoiseAttr& a = params.attr[0];
    // The rows are one running session: each lists the whole record after its key, starting from
    // the defaults with attr_add at -6. A takes it to -4, for example. Adding a key in the middle
    // shifts what the rows after it must expect.
    struct Case {
        uint8_t key;
        int add, addw, hadd, hadd_rand, blur, blur_rand, type;
    } cases[] = {
        {'A', -4, 16, 0, 0, 63, 0, 0}, {'D', 2, 16, 0, 0, 63, 0, 0},  {'S', 2, 16, 0, 0, 63, 0, 0},
        {'A', 4, 16, 0, 0, 63, 0, 0},  {'S', 2, 16, 0, 0, 63, 0, 0},  {'B', 2, 15, 0, 0, 63, 0, 0},
        {'N', 2, 16, 0, 0, 63, 0, 0},  {'N', 2, 17, 0, 0, 63, 0, 0},  {'M', 2, 16, 0, 0, 63, 0, 0},
        {'X', 2, 16, 1, 0, 63, 0, 0},  {'Z', 2, 16, 0, 0, 63, 0, 0},  {'Z', 2, 16, -1, 0, 63, 0, 0},
        {'C', 2, 16, 0, 0, 63, 0, 0},  {'V', 2, 16, 0, 1, 63, 0, 0},  {'L', 2, 16, 0, 1, 64, 0, 0},
        {'K', 2, 16, 0, 1, 63, 0, 0},  {'G', 2, 16, 0, 1, 63, 0, 1},  {'H', 2, 16, 0, 1, 63, 1, 1},
        {'J', 2, 16, 0, 1, 63, 1, 1},
    };
    for (const Case& c : cases) {
        key(c.key);
        EXPECT_EQ(a.attr_add, c.add) << c.key;
        EXPECT_EQ(a.attr_addw, c.addw) << c.key;
        EXPECT_EQ(a.attr_hadd, c.hadd) << c.key;
        EXPECT_EQ(a.attr_hadd_rand, c.hadd_rand) << c.key;
        EXPECT_EQ(a.attr_blur, c.blur) << c.key;
        EXPECT_EQ(a.blur_rand, c.blur_rand) << c.key;
        EXPECT_EQ(a.attr_blur_type, c.type) << c.key;
    }
    // the weight wraps inside the blend table's rows
    a.attr_blur = 0;
    key('K');
    EXPECT_EQ(a.attr_blur, 127);
    key('L');
    EXPECT_EQ(a.attr_blur, 0);
    // F is pressed repeatedly because its speed is random; it has to stay within 0..3.
    for (int i = 0; i < 20; i++) {
        key('F');
        ASSERT_GE(a.attr_add, 0);
        ASSERT_LT(a.attr_add, H);
    }
    key('O');
    key('P');
    EXPECT_EQ(params.pic_seq, 1);
    EXPECT_EQ(params.pic_rand, 1);
    EXPECT_EQ(params.attr[1].attr_add, H - 10);  // other records untouched
}

TEST_F(Noise, RandomShearAndWeightsStayInsideThePictureAndTable) {
    params.pic = 1;
    params.attr[1].attr_hadd_rand = 1;
    params.attr[1].blur_rand = 1;
    // The last offset of picture 1's range: row 0 starts at 64 + 351 = 415, just before the end at
    // 416. The strip has 480 pixels, so the row itself still fits.
    params.attr[1].attr_pos = 351;
    for (int type = 0; type < 2; type++) {
        params.attr[1].attr_blur_type = (uint8_t)type;
        for (int f = 0; f < 50; f++) render();  // ASan watches the reads
    }
    // The target must equal the slot image in all four bytes of each pixel, alpha included.
    EXPECT_EQ(memcmp(target.data(), image(), (size_t)N * 4), 0);
}

TEST_F(Noise, AnEmptyListClearsTheTarget) {
    // With no picture to choose from, the frame is cleared to 0 instead of showing the old image,
    // and the spare row is left alone.
    noise_pictures.count = 0;
    render();
    for (int i = 0; i < N; i++) {
        ASSERT_EQ(target[i], 0u);
    }
    EXPECT_EQ(target[N], 0x12345678u);
}

TEST_F(Noise, LoadReadsItsListAndPostLoadAdoptsPicturesOfAnyKind) {
    noise_pictures.count = 0;
    piclib_reset();
    TempDir dir;
    std::vector<uint8_t> px(W * 12 * 4, 0x55), grey(W * 12, 0x22);
    ASSERT_TRUE(tga_write_file(dir.path() + "/dat/noise/a.tga", W, 12, 32, px));
    ASSERT_TRUE(tga_write_file(dir.path() + "/dat/noise/g.tga", W, 12, 8, grey));
    // Of these lines the # line, the blank one and the ; line are skipped. none.tga is reported
    // but does not fail the load, and G.TGA finds g.tga, so two pictures remain.
    dir.write("dat/noise/list.txt", "# strips\na.tga\n\n;none.tga\nnone.tga\nG.TGA\n");
    Picture before = {}, after = {};
    picture_create8(&before, 2, 2);
    picture_create32(&after, 2, 2);
    // One foreign picture enters the library before the load and one after it. Post-load has to
    // pick up both, in library order, and must not list the module's own two a second time.
    piclib_add(&before, "rotozoom\\one.tga", "rotozoom");
    LogCapture log;
    ModuleCall call = {};
    call.name = "noise";
    noise_dispatch(MODULE_MSG_LOAD, &call);
    EXPECT_EQ(call.load_failed, 0);
    piclib_add(&after, "twister\\two.tga", "twister");
    ASSERT_EQ(noise_pictures.count, 2);
    EXPECT_TRUE(log.has("noise error load noise\\none.tga"));
    EXPECT_FALSE(log.has("noise error load noise\\;none.tga"));
    // The pointers are kept because the list is emptied and refilled below, and the test has to
    // free these pictures at the end.
    Picture* own[2] = {noise_pictures.pictures[0], noise_pictures.pictures[1]};
    EXPECT_EQ(piclib_find("noise\\a.tga"), own[0]);
    EXPECT_EQ(piclib_find("noise\\g.tga"), own[1]);
    EXPECT_EQ(own[1]->kind, PICTURE_KIND_GRAY8);
    noise_dispatch(MODULE_MSG_POST_LOAD, &call);
    ASSERT_EQ(noise_pictures.count, 4);
    EXPECT_EQ(noise_pictures.pictures[2], &before);  // any kind
    EXPECT_EQ(noise_pictures.pictures[3], &after);

    // another list by option; an unreadable one is named in the log
    noise_pictures.count = 0;
    option_add("noise_list=other.txt");
    noise_dispatch(MODULE_MSG_LOAD, &call);
    EXPECT_TRUE(log.has("noise error access noise\\other.txt"));
    dir.write("dat/noise/other.txt", "a.tga\n");
    noise_dispatch(MODULE_MSG_LOAD, &call);
    EXPECT_EQ(noise_pictures.count, 1);
    Picture* third = noise_pictures.pictures[0];

    // adoption stops at 256 pictures
    std::vector<Picture> many(300);
    for (size_t i = 0; i < many.size() && piclib_count() < PICLIB_MAX; i++) {
        picture_create8(&many[i], 1, 1);
        piclib_add(&many[i], ("m" + std::to_string(i)).c_str(), "banner");
    }
    // Leaves six free places, fewer than the library has pictures to offer.
    noise_pictures.count = 250;
    noise_dispatch(MODULE_MSG_POST_LOAD, &call);
    EXPECT_EQ(noise_pictures.count, 256);

    // The list and the library let go of the pictures before they are freed.
    noise_pictures.count = 0;
    piclib_reset();
    for (Picture* p : {own[0], own[1], third}) {
        picture_free(p);
        // Loaded pictures need two steps, first their pixels and then the Picture itself. The
        // local ones below own just their pixels.
        free_mem(&p);
    }
    for (Picture& p : many) picture_free(&p);
    picture_free(&before);
    picture_free(&after);
}

}  // namespace
