/*
 * Checks the helpers that picture-showing modules share: loading a list file, adopting pictures
 * other modules registered, looking names up, reading parameters, timing motion, reading input
 * events and blending two frames. Loading and adoption both end in a PictureList and work through
 * one global picture library, so the list tests start and finish with that library empty. The
 * blend tests run layer_blend on one pair of frames and the expected kernel on an identical pair,
 * then compare pixels. Render size is global too, and the fixtures that change it put 640 x 480
 * back for whatever test runs next.
 */
#include "sources/media/picture_sources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/input.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/pixel_ops.h"
#include "mixer/faders.h"
#include "mixer/transitions.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tools/tga_write.h"

namespace {

// A w x h TGA under the temp folder, every pixel the given B, G, R, A (8 bits: the grey byte).
void write_tga(const TempDir& dir, const std::string& name, int w, int h, int bits, uint8_t value) {
    // The size_t cast comes first so that the whole product is computed in that type; a 4 x 2
    // picture of 32 bits gives 4 * 2 * 4 = 32 bytes.
    std::vector<uint8_t> pixels((size_t)w * h * (bits / 8), value);
    // A failed ASSERT returns only from this helper; the calling test carries on without the file.
    ASSERT_TRUE(tga_write_file(dir.path() + "/" + name, w, h, bits, pixels));
}

// A list over the test's own array, freeing the module's own pictures afterwards.
struct TestList {
    Picture* array[8] = {};
    // The list points into this object's own array, so a copied TestList would still write to the
    // original's slots.
    PictureList list = {array, 8, 0};
    std::vector<Picture*> own;
    // Must be 8 or less, the size of the array; nothing here checks it.
    explicit TestList(int capacity) { list.capacity = capacity; }
    ~TestList() {
        // The pixels go first, then the Picture itself. This runs when the test body ends, before
        // the fixture's TearDown empties the library.
        for (Picture* p : own) {
            picture_free(p);
            free_mem(&p);
        }
    }
    // Only pictures the loader allocated may be recorded here. Lists filled by hand or by adoption
    // hold fixture or stack pictures, which must not reach free_mem, so those tests skip this
    // call.
    void remember_own(int from) {
        for (int i = from; i < list.count; i++) own.push_back(list.pictures[i]);
    }
};

// Gives a test an empty library and eight pictures of its own to register. They start zeroed
// because creating a picture frees the buffer it already holds.
class PictureLists : public ::testing::Test {
protected:
    void SetUp() override { piclib_reset(); }
    void TearDown() override {
        // The library is emptied before the pictures are freed, so no entry outlives the pixels it
        // refers to.
        piclib_reset();
        // All eight are passed, including those the test did not create; a zeroed picture has
        // nothing to free.
        for (Picture& p : pictures) picture_free(&p);
        render_width = 640;
        render_height = 480;
    }
    Picture pictures[8] = {};
};

// Of the seven lines, the comments and the blank one are skipped and four names are tried: two
// load, one is missing and one is refused by the filter. "  B.TGA  " is trimmed and lowered, which
// is why it is found as test\b.tga.
TEST_F(PictureLists, ListFileLoadsRegistersAndSkipsWhatFails) {
    TempDir dir;
    write_tga(dir, "dat/test/a.tga", 4, 2, 32, 0x40);
    write_tga(dir, "dat/test/b.tga", 2, 2, 24, 0x80);
    write_tga(dir, "dat/test/grey.tga", 2, 2, 8, 0x10);
    dir.write("dat/test/list.txt", "# pictures\r\n\r\na.tga\n; not this\n  B.TGA  \nmissing.tga\ngrey.tga\n");
    // In order: the list's path, the pattern that turns a line into a path, the message for a
    // picture that fails, the message for an unreadable list, the line limit, whether comments and
    // blanks are skipped, and the filter.
    const PictureListFile file = {"test\\list.txt", "test\\%s", "error loading test picture %s", nullptr, 512, 1,
                                  picture_fits_32bit};
    TestList t(8);
    LogCapture log;
    EXPECT_EQ(picture_list_load(&t.list, &file, "tester"), 2);
    // Recorded before the fatal check below, so the pictures are freed even when that check ends
    // the test.
    t.remember_own(0);
    ASSERT_EQ(t.list.count, 2);
    EXPECT_EQ(t.list.pictures[0]->width, 4);
    EXPECT_EQ(t.list.pictures[1]->kind, PICTURE_KIND_BGRA32);  // 24 bits read as 32
    // registered under the path, owned by the module, so others can name and adopt them
    EXPECT_EQ(piclib_find("test\\a.tga"), t.list.pictures[0]);
    EXPECT_EQ(piclib_find("test\\b.tga"), t.list.pictures[1]);
    EXPECT_EQ(piclib_count_foreign("tester"), 0);
    // The refused grey picture must not stay registered, or this would be 3.
    EXPECT_EQ(piclib_count(), 2);
    EXPECT_TRUE(log.has("error loading test picture test\\missing.tga"));
    EXPECT_TRUE(log.has("FILEREAD ERROR: test\\missing.tga"));
    // read, but one byte a pixel: refused like a failed one
    EXPECT_TRUE(log.has("error loading test picture test\\grey.tga"));
    EXPECT_FALSE(log.has("error loading test picture test\\# pictures"));
}

// With the skip flag 0, "#a.tga" is tried as a file name and fails without using up a slot. The
// next two lines fill the capacity of 2, and naming the same file twice gives two separate
// pictures.
TEST_F(PictureLists, WithoutSkippingEveryLineIsAPictureAndTheCapacityStopsReading) {
    TempDir dir;
    write_tga(dir, "dat/test/a.tga", 2, 2, 32, 1);
    dir.write("dat/test/list.txt", "#a.tga\na.tga\na.tga\na.tga\n");
    const PictureListFile file = {"test\\list.txt", "test\\%s", "bad %s", nullptr, 512, 0, nullptr};
    TestList t(2);
    LogCapture log;
    EXPECT_EQ(picture_list_load(&t.list, &file, "tester"), 2);
    t.remember_own(0);
    EXPECT_EQ(t.list.count, 2);
    EXPECT_TRUE(log.has("bad test\\#a.tga"));
    EXPECT_EQ(piclib_count(), 2);  // the fourth line is never read
}

// The first line has 1 + 510 + 5 = 516 characters against a limit of 511. A reader that cut it
// into pieces would take the first 511 as a comment and then load the remaining "a.tga" as a
// picture.
TEST_F(PictureLists, ALineLongerThanTheModulesLimitIsDroppedWhole) {
    TempDir dir;
    write_tga(dir, "dat/test/a.tga", 2, 2, 32, 1);
    write_tga(dir, "dat/test/b.tga", 2, 2, 32, 2);
    // a comment of 511 characters with a picture name behind it on the same line
    dir.write("dat/test/list.txt", "#" + std::string(510, '-') + "a.tga\nb.tga\n");
    const PictureListFile file = {"test\\list.txt", "test\\%s", "bad %s", nullptr, 512, 1, nullptr};
    TestList t(4);
    LogCapture log;
    // Reading resumes at the line after the dropped one, so b.tga still loads.
    EXPECT_EQ(picture_list_load(&t.list, &file, "tester"), 1);
    t.remember_own(0);
    EXPECT_EQ(piclib_find("test\\a.tga"), nullptr);
    EXPECT_NE(piclib_find("test\\b.tga"), nullptr);
    EXPECT_TRUE(log.has("line too long, dropped: test\\list.txt (more than 511 characters)"));
}

// No list file is written, so the load returns -1, which sets it apart from a list that was read
// but gave 0 pictures. The picture already in the list must stay.
TEST_F(PictureLists, AnUnreadableListLeavesTheListAsItWas) {
    TempDir dir;
    const PictureListFile file = {"test\\list.txt", "test\\%s", "bad %s", "no test list", 512, 1, nullptr};
    TestList t(4);
    Picture p = {};
    t.list.pictures[0] = &p;
    t.list.count = 1;
    LogCapture log;
    EXPECT_EQ(picture_list_load(&t.list, &file, "tester"), -1);
    EXPECT_EQ(t.list.count, 1);
    EXPECT_TRUE(log.has("no test list"));
}

TEST_F(PictureLists, AdoptionTakesForeignPicturesInLibraryOrderThroughTheFilter) {
    // At 8 x 4, row 0 just fits the screen, row 3 is too narrow and row 4 is larger than needed,
    // which the screen filter accepts.
    render_width = 8;
    render_height = 4;
    struct Row {
        const char* owner;
        int bits, w, h;
    } rows[] = {
        {"alfapic", 32, 8, 4},   // 0 fits all but 1024
        {"noise", 8, 16, 16},    // 1 grey
        {"me", 32, 8, 4},        // 2 own
        {"alfapic", 32, 4, 4},   // 3 smaller than the render size
        {"twister", 32, 1024, 1024},  // 4
    };
    for (int i = 0; i < 5; i++) {
        if (rows[i].bits == 32)
            picture_create32(&pictures[i], rows[i].w, rows[i].h);
        else
            picture_create8(&pictures[i], rows[i].w, rows[i].h);
        // Registered in row order, so the numbers in the expected lists are both row and library
        // positions.
        ASSERT_EQ(piclib_add(&pictures[i], ("p" + std::to_string(i)).c_str(), rows[i].owner), 1);
    }
    struct Case {
        PictureFilter filter;
        int capacity;
        std::vector<int> expected;
    } cases[] = {
        {picture_fits_32bit, 8, {0, 3, 4}},
        {picture_fits_any, 8, {0, 1, 3, 4}},
        {picture_fits_screen_32bit, 8, {0, 4}},
        {picture_fits_1024_32bit, 8, {4}},
        {picture_fits_any, 2, {0, 1}},  // stops exactly at the capacity
    };
    for (const Case& c : cases) {
        TestList t(c.capacity);
        int adopted = PICTURE_LIST_ADOPT(&t.list, "me", c.filter);
        // Fatal, because the loop below indexes the list by the expected size.
        ASSERT_EQ(adopted, (int)c.expected.size());
        for (size_t i = 0; i < c.expected.size(); i++) {
            EXPECT_EQ(t.list.pictures[i], &pictures[c.expected[i]]);
        }
    }
    // adoption appends after what the list already holds, and stops at the capacity
    TestList full(3);
    full.list.pictures[0] = &pictures[2];
    full.list.count = 1;
    // One of three places is taken, so only pictures 0 and 1 are adopted although four foreign
    // ones would fit the filter.
    EXPECT_EQ(PICTURE_LIST_ADOPT(&full.list, "me", picture_fits_any), 2);
    EXPECT_EQ(full.list.count, 3);
    EXPECT_EQ(full.list.pictures[0], &pictures[2]);
}

// Picture 0 is only in the library, picture 2 only in the list and picture 1 in both. A name is
// found only when both hold it, and the result is the position in the list: 0 here, though the
// picture is second in the library.
TEST_F(PictureLists, NamesFindOnlyPicturesOfThisList) {
    picture_create32(&pictures[0], 2, 2);
    picture_create32(&pictures[1], 2, 2);
    picture_create32(&pictures[2], 2, 2);
    piclib_add(&pictures[0], "x\\zero.tga", "x");
    piclib_add(&pictures[1], "x\\one.tga", "x");
    TestList t(4);
    t.list.pictures[0] = &pictures[1];
    t.list.pictures[1] = &pictures[2];  // not in the library
    t.list.count = 2;
    EXPECT_EQ(picture_list_find_name(&t.list, "x\\one.tga"), 0);
    EXPECT_EQ(picture_list_find_name(&t.list, "x\\zero.tga"), -1);  // in the library, not in the list
    EXPECT_EQ(picture_list_find_name(&t.list, "nosuch"), -1);
    EXPECT_STREQ(picture_list_name(&t.list, 0), "x\\one.tga");
    EXPECT_STREQ(picture_list_name(&t.list, 1), "unknown");
    // Index 2 equals the count, the first one outside the list.
    EXPECT_STREQ(picture_list_name(&t.list, 2), "unknown");
    EXPECT_STREQ(picture_list_name(&t.list, -1), "unknown");
    // an index outside the list falls back to the first entry
    EXPECT_EQ(picture_list_get_or_first(&t.list, 1), &pictures[2]);
    EXPECT_EQ(picture_list_get_or_first(&t.list, 2), &pictures[1]);
    EXPECT_EQ(picture_list_get_or_first(&t.list, -1), &pictures[1]);
}

// Parsing takes an optional sign and the leading digits and stops at the first character that
// doesn't belong; with no digits the result is 0. Integers beyond the int range stick at its ends
// instead of wrapping.
TEST(PictureParams, IntegerAndRealValues) {
    struct {
        const char* text;
        int value;
    } ints[] = {
        {"42", 42}, {"-7", -7}, {"+5", 5}, {"12abc", 12}, {"abc", 0}, {"", 0}, {"-", 0}, {"3.9", 3},
        {"2147483647", INT_MAX}, {"99999999999", INT_MAX}, {"-2147483648", INT_MIN}, {"-99999999999", INT_MIN},
    };
    for (const auto& c : ints) {
        EXPECT_EQ(param_int(c.text), c.value) << c.text;
    }
    EXPECT_EQ(param_int_clamped("300", 0, 255), 255);
    EXPECT_EQ(param_int_clamped("-4", 0, 255), 0);
    // Exponents and words are not understood: "2.5e3" stops at the e and gives 2.5, and "inf"
    // gives 0.
    struct {
        const char* text;
        float value;
    } reals[] = {{"1.5", 1.5f}, {"-0.25", -0.25f}, {"3", 3.0f}, {"x", 0.0f}, {"2.5e3", 2.5f}, {"inf", 0.0f}, {".5", 0.5f}};
    for (const auto& c : reals) {
        EXPECT_FLOAT_EQ(param_real(c.text), c.value) << c.text;
    }
}

// Stepping back from 0 in a list of 3 gives 2, and forward from 2 gives 0. With a count of 0 there
// is nothing to wrap around, so the index comes back unchanged. Blend modes wrap the same way over
// 0 to 9.
TEST(PictureParams, SteppingWrapsAndAnEmptyListKeepsTheIndex) {
    EXPECT_EQ(picture_step_prev(0, 3), 2);
    EXPECT_EQ(picture_step_prev(2, 3), 1);
    EXPECT_EQ(picture_step_next(2, 3), 0);
    EXPECT_EQ(picture_step_next(0, 3), 1);
    EXPECT_EQ(picture_step_prev(0, 0), 0);
    EXPECT_EQ(picture_step_next(5, 0), 5);
    EXPECT_EQ(layer_blend_prev(0), 9);
    EXPECT_EQ(layer_blend_prev(5), 4);
    EXPECT_EQ(layer_blend_next(9), 0);
    EXPECT_EQ(layer_blend_next(3), 4);
}

TEST(PictureParams, PeriodicMotion) {
    // A quarter of the period is the sine's peak, so 250 of 1000 gives the full amplitude; three
    // quarters gives its negative.
    EXPECT_DOUBLE_EQ(periodic_swing(250, 1000, 100.0), 100.0);
    EXPECT_DOUBLE_EQ(periodic_swing(1250, 1000, 100.0), 100.0);  // show time mod the period
    EXPECT_NEAR(periodic_swing(750, 1000, 10.0), -10.0, 1e-9);
    EXPECT_EQ(periodic_swing(250, 0, 100.0), 0.0);
    // Half a period is half a turn. The expected value is this shortened pi: the comparison allows
    // a few units in the last place, so a full-precision pi would fail.
    EXPECT_DOUBLE_EQ(periodic_turn(500, 1000), 3.141592653);
    EXPECT_EQ(periodic_turn(500, 0), 0.0);
    // the sine over a 64-bit position: a period below 1 counts as 1, where the sine is 0
    EXPECT_DOUBLE_EQ(periodic_sine(250, 1000), 1.0);
    // 2^40 is 776 mod 1000, and 776 + 474 = 1250, which leaves 250. Cut to 32 bits the position
    // would be 474 and the sine far from 1.
    EXPECT_DOUBLE_EQ(periodic_sine(((int64_t)1 << 40) + 474, 1000), 1.0);  // 250 mod 1000, past the int range
    EXPECT_EQ(periodic_sine(250, 0), 0.0);
    EXPECT_EQ(periodic_sine(250, -3), 0.0);
}

// Starts from an event that is accepted and then spoils one condition at a time: ctrl held,
// another event kind, no event at all. In those cases the result is 0.
TEST(PictureParams, KeyDownWithoutCtrlOnly) {
    InputState in = {};
    ModuleCall call = {};
    call.event = &in;
    in.kind = 2;
    in.key_char = 'Q';
    EXPECT_EQ(picture_source_key_down(&call), 'Q');
    in.ctrl = 1;
    EXPECT_EQ(picture_source_key_down(&call), 0);
    in.ctrl = 0;
    in.kind = 1;
    EXPECT_EQ(picture_source_key_down(&call), 0);
    call.event = nullptr;
    EXPECT_EQ(picture_source_key_down(&call), 0);
}

TEST(PictureParams, ControllerDeltasOfTheCallsSlot) {
    InputState in = {};
    ModuleCall call = {};
    call.event = &in;
    call.slot = 2;
    in.kind = 4;
    // Deltas lie eight to a slot, so slot 2's controller 1 is at 17. The byte is read as signed:
    // 0xFD is 253 - 256 = -3.
    in.midi_delta[2 * 8 + 1] = 0xFD;  // -3
    in.midi_delta_arrived[2 * 8 + 1] = 1;
    in.midi_delta[1] = 5;  // slot 0's controller 1
    in.midi_delta_arrived[1] = 1;
    int delta = 0;
    EXPECT_EQ(picture_source_controller(&call, 1, &delta), 1);
    EXPECT_EQ(delta, -3);
    EXPECT_EQ(picture_source_controller(&call, 0, &delta), 0);
    // Controllers run from 0 to 7; 8 would index into slot 3's part of the array.
    EXPECT_EQ(picture_source_controller(&call, 8, &delta), 0);
    call.slot = 0;
    EXPECT_EQ(picture_source_controller(&call, 1, &delta), 1);
    EXPECT_EQ(delta, 5);
    // The delta is still marked as arrived, but an event of another kind must not deliver it.
    in.kind = 2;
    EXPECT_EQ(picture_source_controller(&call, 1, &delta), 0);
}

// The ten blend modes on two small frames.
class LayerBlend : public ::testing::Test {
protected:
    static constexpr int W = 16, H = 8, N = W * H;
    // fa and fb go to the code under test, ea and eb start as equal copies for the expected
    // result.
    std::vector<uint32_t> fa, fb, ea, eb;
    // Passed by address to layer_blend, which may exchange them, so after a call they need not
    // point at fa and fb in that order.
    uint32_t* a = nullptr;
    uint32_t* b = nullptr;

    void SetUp() override {
        render_width = W;
        render_height = H;
        // Allocated once and kept for later tests; only the contents are rebuilt.
        if (!coltab) alloc_mem(&coltab, (size_t)COLTAB_ROWS * 256);
        coltab_build_formula();
        // One zeroed row follows the frame, and the random fill below stops before it.
        fa.assign((size_t)W * (H + 1), 0);
        fb.assign((size_t)W * (H + 1), 0);
        // A fixed seed gives the same frames on each SetUp, so tests can call it again to start
        // over.
        uint32_t seed = 5;
        for (int i = 0; i < N; i++) {
            seed = seed * 1664525u + 1013904223u;
            fa[i] = seed;
            seed = seed * 1664525u + 1013904223u;
            fb[i] = seed;
        }
        ea = fa;
        eb = fb;
        a = fa.data();
        b = fb.data();
    }
    void TearDown() override {
        render_width = 640;
        render_height = 480;
    }
};

// Mode 7 is left out because it exchanges the frames and has its own test. The lambdas become
// plain function pointers and so capture nothing: the 100 in them must match L, and mode 9's 155
// is 255 - 100.
TEST_F(LayerBlend, EachModeRunsItsKernelOnAAndB) {
    const int L = 100;
    struct Case {
        int mode;
        void (*expect)(uint32_t* a, uint32_t* b);
    } cases[] = {
        {0, [](uint32_t* a, uint32_t* b) { mmx_blend_const(a, b, 100, -1); }},
        {1, [](uint32_t* a, uint32_t* b) {
             luma_ramp_build(2, 0);
             mmx_blend_luma_ramp(luma_ramp_sets[2].blend, a, b, 100, -1);
         }},
        {2, [](uint32_t* a, uint32_t* b) { lumashade_kernel(2, a, b, 100); }},
        {3, [](uint32_t* a, uint32_t* b) { mmx_multiply_crossfade(a, b, 100); }},
        {4, [](uint32_t* a, uint32_t* b) { mmx_add_fold_crossfade(a, b, 100, -1); }},
        {5, [](uint32_t* a, uint32_t* b) { mmx_add_crossfade(a, b, 100, -1); }},
        {6, [](uint32_t* a, uint32_t* b) { mmx_dif_crossfade(a, b, 100); }},
        {8, [](uint32_t* a, uint32_t* b) { lumacut_copy_above(a, b, 100); }},
        {9, [](uint32_t* a, uint32_t* b) { lumacutinv_copy_below(a, b, 155); }},
    };
    for (const Case& c : cases) {
        // The previous case blended into these frames, so both pairs are made anew.
        SetUp();
        c.expect(ea.data(), eb.data());
        layer_blend(c.mode, 2, &a, &b, L);
        EXPECT_EQ(a, fa.data()) << c.mode;
        EXPECT_TRUE(std::equal(ea.begin(), ea.begin() + N, fa.begin())) << "mode " << c.mode;
        EXPECT_TRUE(std::equal(eb.begin(), eb.begin() + N, fb.begin())) << "mode " << c.mode;
    }
}

TEST_F(LayerBlend, OffsetModeBuildsInBAndExchangesTheFrames) {
    for (int L : {60, 200}) {
        // Also puts a and b back in order after the exchange made for the previous level.
        SetUp();
        if (L <= 126) {
            mmx_offset_warp(eb.data(), ea.data(), eb.data(), L);
        } else {
            // Level 200 warps by 255 - 200 = 55 and then blends at 2 * 200 - 256 = 144; level 60
            // only warps, by 60.
            mmx_offset_warp(eb.data(), ea.data(), eb.data(), 255 - L);
            mmx_blend_const(eb.data(), ea.data(), 2 * L - 256, -1);
        }
        layer_blend(7, 1, &a, &b, L);
        // the slot now shows what was built in B
        EXPECT_EQ(a, fb.data());
        EXPECT_EQ(b, fa.data());
        EXPECT_TRUE(std::equal(eb.begin(), eb.begin() + N, fb.begin())) << L;
    }
}

// Mode 7 is included because even its exchange must not happen at these levels. Nothing changes
// the frames, so one SetUp serves all the rounds.
TEST_F(LayerBlend, EndLevelsAndUnknownModesDoNothing) {
    for (int mode : {0, 7, 9})
        for (int L : {0, 255, -3, 300}) {
            layer_blend(mode, 0, &a, &b, L);
            EXPECT_EQ(a, fa.data());
            EXPECT_EQ(fa, ea);
            EXPECT_EQ(fb, eb);
        }
    for (int mode : {-1, 10, 99}) {
        layer_blend(mode, 0, &a, &b, 128);
        EXPECT_EQ(fa, ea);
    }
}

// The plain, luma ramp, multiply, add-fold, add and dif modes have a row-range form; run on two parts of the frame it gives
// the whole-frame mode's bytes on a frame of an odd pixel count, whose last pixel the plain and add
// modes leave alone.
TEST_F(LayerBlend, RowFormsOfThePixelByPixelModes) {
    // The 5 x 3 frame takes the first 15 words of buffers sized for 16 x 9, leaving 129 words
    // behind it to show any write past the end.
    const int n = 15;  // 5 x 3
    struct Case {
        int mode;
        bool has_rows;
        bool last_kept;
    } cases[] = {
        {0, true, true}, {1, true, false}, {2, false, false}, {3, true, true},   {4, true, false},
        {5, true, true}, {6, true, false}, {7, false, false}, {8, false, false}, {9, false, false},
    };
    for (const Case& c : cases) {
        const LayerBlendRows rows = layer_blend_rows_form(c.mode, 0);
        ASSERT_EQ(rows != nullptr, c.has_rows) << c.mode;
        if (!rows) continue;
        for (int L : {1, 100, 128, 254}) {
            SetUp();
            // Set after SetUp, which puts the size back to 16 x 8.
            render_width = 5;
            render_height = 3;
            const std::vector<uint32_t> before = fa;
            uint32_t* wa = ea.data();
            uint32_t* wb = eb.data();
            layer_blend(c.mode, 0, &wa, &wb, L);
            // The end row is exclusive: rows 0 and 1 are pixels 0 to 9, row 2 is pixels 10 to 14.
            // Only the second part contains the frame's odd last pixel.
            rows(0, fa.data(), fb.data(), L, 0, 2);
            rows(0, fa.data(), fb.data(), L, 2, 3);
            EXPECT_TRUE(std::equal(ea.begin(), ea.begin() + n, fa.begin())) << "mode " << c.mode << " level " << L;
            if (c.last_kept) {
                EXPECT_EQ(fa[n - 1], before[n - 1]) << "mode " << c.mode << " level " << L;
            }
            EXPECT_TRUE(std::equal(before.begin() + n, before.end(), fa.begin() + n)) << "past the frame";
            EXPECT_EQ(fb, eb);
        }
    }
    for (int mode : {-1, 10}) EXPECT_EQ(layer_blend_rows_form(mode, 0), nullptr);
    // the luma ramp reads the slot's ramp set: a slot without one has no row form
    EXPECT_EQ(layer_blend_rows_form(1, LUMA_RAMP_SETS), nullptr);
}

}  // namespace
