/*
 * Drives the picblock module through its dispatch messages and checks the picture it leaves in a
 * small frame. The fixture loads the module, registers two generated photos and resets one
 * parameter block. Each test then sets parameters and show_time, sends a frame message and
 * compares the target, the slot's kept image or the block's recorded cut, size and level. The
 * photo list, the mask, the slot images and show_time are globals shared with the module, so
 * set-up and tear-down put them back around every test. Expected pixels come from arithmetic on a
 * frame of 32 x 16 and photos of 64 x 48.
 */
#include "sources/media/picblock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/engine.h"
#include "base/band_pool.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/scale.h"
#include "core/source_table.h"
#include "mixer/sources.h"
#include "tests/support/log_capture.h"
#include "tests/support/module_harness.h"
#include "tests/support/temp_dir.h"
#include "tools/tga_write.h"

namespace {

constexpr int W = 32, H = 16, N = W * H;
// The photos are 2 times the frame's width and 3 times its height, so swapping the axes in a
// placement changes the result.
constexpr int PW = 64, PH = 48;

// The colour encodes where a pixel came from: red the picture, green the row, blue the column.
// Pixel (2, 3) of picture 1 is 0xFF460F06 (70, 15, 6). Within 64 x 48 the largest values are 63 x
// 3 = 189 and 47 x 5 = 235, so no channel spills into the next; larger pictures would need other
// factors.
uint32_t photo_pixel(int picture, int x, int y) {
    return 0xFF000000u | (uint32_t)(picture * 60 + 10) << 16 | (uint32_t)(y * 5) << 8 | (uint32_t)(x * 3);
}

// Fixture with a loaded module, two photos in its list and a parameter block reset on slot 1. The
// module receives the address of the frame pointer, which is why frame is kept as a variable of
// its own beside the target that owns the pixels. A test that points frame at another buffer must
// point it back before that buffer goes away.
class Picblock : public ::testing::Test {
protected:
    Picture pictures[2] = {};
    std::vector<uint32_t> target;
    uint32_t* frame = nullptr;
    PicblockParams params = {};

    void SetUp() override {
        use_render_size(W, H);
        show_time = 0;
        coltab_formula_once();
        gfx_build_bilinear_weights();
        piclib_reset();
        picblock_pictures.count = 0;
        {
            TempDir dir;  // no mask: round blocks are checked with the test's own
            ASSERT_EQ(module_load(picblock_dispatch, "picblock"), 0);
        }
        // Each photo is registered at the list index that is also its picture number, so
        // params.photo = 1 selects the photo whose red is 70. The count is set by hand afterwards.
        for (int t = 0; t < 2; t++) {
            make_picture32(&pictures[t], PW, PH, [t](int x, int y) { return photo_pixel(t, x, y); });
            register_picture(&pictures[t], "pictures\\p" + std::to_string(t) + ".tga", "picblur", &picblock_pictures, t);
        }
        picblock_pictures.count = 2;
        target = frame_buffer(0x12345678u);
        frame = target.data();
        reset_params(1);
    }
    void TearDown() override {
        // The list and the library refer to the fixture's pictures, so both are emptied before the
        // pictures are freed. The mask is a global that some tests fill themselves, so it is
        // released here too.
        picblock_pictures.count = 0;
        piclib_reset();
        for (Picture& p : pictures) picture_free(&p);
        picture_free(&picblock_mask);
        restore_render_size();
        show_time = 0;
    }

    // The slot matters as well as the block: a reset writes the defaults into params and blackens
    // that slot's kept image. Anything a test puts into the kept image must therefore come after
    // this call.
    void reset_params(uint8_t slot) {
        module_reset(picblock_dispatch, module_call(slot, nullptr, nullptr), &params, sizeof params);
    }
    // Returns the module's own parameter block, which a tick hands out in static_params. The
    // overlay message is drawn from this block and not from the fixture's params.
    PicblockParams* static_block() {
        ModuleCall call = {};
        picblock_dispatch(MODULE_MSG_TICK, &call);
        return (PicblockParams*)call.static_params;
    }
    // Sends one frame message. Null arguments stand for the fixture's own block and frame; the
    // two-slot test passes its own so that two calls can run at once. What gets drawn depends on
    // show_time, which the caller sets first.
    void render(PicblockParams* p = nullptr, uint8_t slot = 1, uint32_t** f = nullptr) {
        ModuleCall call = module_call(slot, p ? p : &params, f ? f : &frame);
        picblock_dispatch(MODULE_MSG_FRAME, &call);
    }
    // Parameter lines go through a call with the block alone: no slot, no frame.
    void read(const std::string& line) { module_read(picblock_dispatch, module_call(0, &params, nullptr), line); }
    std::vector<std::string> write() { return module_write(picblock_dispatch, module_call(0, &params, nullptr)); }
    // A block of bw x bh cut from the picture's top left: the cut is one column and row short of
    // the picture, which leaves its origin no choice but 0, 0.
    void fixed_block(int bw, int bh) {
        params.v1 = bw;
        params.v2 = bh;
        params.v3 = params.v4 = 1;
        params.v5 = PW - 1 - bw;
        params.v6 = PH - 1 - bh;
    }
};

TEST_F(Picblock, ResetWritesTheDefaultsAndClearsTheSlotImage) {
    EXPECT_EQ(params.photo, 0);
    EXPECT_EQ(params.last_block, -1);
    const int32_t v[12] = {20, 60, 20, 60, 160, 120, 0, 0, 1, 255, 200, 32};
    const int32_t* got[12] = {&params.v1, &params.v2, &params.v3, &params.v4,  &params.v5,  &params.v6,
                              &params.v7, &params.v8, &params.v9, &params.v10, &params.v11, &params.v12};
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(*got[i], v[i]) << "v" << i + 1;
    }
    EXPECT_EQ(params.keep_bg, 1);
    // The flags are unsigned bytes added as ints, so a sum of 0 means that each of them is 0.
    EXPECT_EQ(params.fade_pic + params.clear_bg + params.round + params.overlay + params.shad + params.shad_dir, 0);
    EXPECT_EQ(params.col_r, 255);
    EXPECT_EQ(params.col_g, 255);
    EXPECT_EQ(params.col_b, 255);
    // Both slots are dirtied first, so the zeros in slot 2 can come only from the reset, and the
    // value left in slot 3 shows that the reset stayed within its slot.
    for (int i = 0; i < N; i++) picblock_slot_frames[2][i] = 0x77u;
    picblock_slot_frames[3][0] = 0x77u;
    reset_params(2);
    for (int i = 0; i < N; i++) {
        ASSERT_EQ(picblock_slot_frames[2][i], 0u);
    }
    EXPECT_EQ(picblock_slot_frames[3][0], 0x77u);  // only the slot's own
    EXPECT_STREQ(source_modules[18].name, "picblock");
    EXPECT_STREQ(source_modules[18].short_name, "picblck");
    EXPECT_EQ(source_modules[18].dispatch, picblock_dispatch);
}

TEST_F(Picblock, ParameterLinesAreWrittenInOrderAndReadBackTheSame) {
    int32_t* v[12] = {&params.v1, &params.v2, &params.v3, &params.v4,  &params.v5,  &params.v6,
                      &params.v7, &params.v8, &params.v9, &params.v10, &params.v11, &params.v12};
    // Twelve different values (7, 1007, ... 11007), so two keys swapped in writing or reading
    // would show. All lie below the limit of 100000 and survive the clamp on the way back.
    for (int i = 0; i < 12; i++) *v[i] = 1000 * i + 7;
    params.photo = 1;
    params.overlay = 1;
    params.keep_bg = 0;
    params.clear_bg = 1;
    params.shad = 1;
    params.shad_dir = 0;
    params.round = 1;
    params.fade_pic = 1;
    params.col_r = 1;
    params.col_g = 128;
    params.col_b = 0;
    const std::vector<std::string> expected = {
        "v1,7",        "v2,1007",    "v3,2007",    "v4,3007",     "v5,4007",    "v6,5007",
        "v7,6007",     "v8,7007",    "v9,8007",    "v10,9007",    "v11,10007",  "v12,11007",
        "photo,pictures\\p1.tga",    "overlay,1",  "keep_bg,0",   "clear_bg,1", "shad,1",
        "shad_dir,0",  "round,1",    "fade_pic,1", "col_r,1",     "col_g,128",  "col_b,0",
    };
    std::vector<std::string> out = write();
    EXPECT_EQ(out, expected);
    // The whole block is compared, including fields that have no line of their own, such as
    // last_block. That works because nothing is rendered in between: those fields still hold their
    // reset values on both sides.
    PicblockParams written = params;
    reset_params(1);
    for (const std::string& line : out) read(line);
    EXPECT_EQ(memcmp(&params, &written, sizeof params), 0);
}

TEST_F(Picblock, ReadingClampsEveryKey) {
    Picture other = {};
    picture_create8(&other, 2, 2);
    piclib_add(&other, "noise\\grey.tga", "noise");  // in the library, not in this list
    struct Case {
        const char* line;
        const void* field;
        int size;
        // The rows run in order on one block, and the photo rows depend on it. A name outside this
        // list, or an index outside 0..1, is ignored and not clamped, so the expected value is
        // what the row before left: "photo,2" keeps the 0 and "photo,-1" keeps the 1.
        int32_t want;
    } cases[] = {
        {"v1,-5", &params.v1, 4, 0},           {"V3 , 200000", &params.v3, 4, 100000},
        {"v12,77x", &params.v12, 4, 77},       {"v9,0", &params.v9, 4, 0},
        {"round,5", &params.round, 1, 1},      {"keep_bg,-1", &params.keep_bg, 1, 0},
        {"col_r,300", &params.col_r, 1, 255},  {"col_b,-3", &params.col_b, 1, 0},
        {"photo,pictures\\p1.tga", &params.photo, 4, 1},
        {"photo,noise\\grey.tga", &params.photo, 4, 1},
        {"photo,0", &params.photo, 4, 0},      {"photo,2", &params.photo, 4, 0},
        {"photo,1", &params.photo, 4, 1},      {"photo,-1", &params.photo, 4, 1},
    };
    for (const Case& c : cases) {
        read(c.line);
        int32_t got = 0;
        // Flags and colours are single bytes, and reading four bytes there would take in the
        // neighbouring fields.
        if (c.size == 1)
            got = *(const uint8_t*)c.field;
        else
            memcpy(&got, c.field, 4);
        EXPECT_EQ(got, c.want) << c.line;
    }
    PicblockParams before = params;
    read("nosuch,1");
    read("last_block,5");  // not a key
    EXPECT_EQ(memcmp(&params, &before, sizeof params), 0);
    picture_free(&other);
}

TEST_F(Picblock, TheTentRisesAndFallsSymmetrically) {
    uint8_t ramp[PICBLOCK_WORK_SIZE];
    picblock_tent(ramp, 40);
    // Each half climbs by 255 / 20 per entry, rounded down: entry 3 is 3 x 255 / 20 = 38. The peak
    // stays at 242 because entry 20 already belongs to the falling half.
    const uint8_t rising[20] = {0, 12, 25, 38, 51, 63, 76, 89, 102, 114, 127, 140, 153, 165, 178, 191, 204, 216, 229, 242};
    for (int i = 0; i < 20; i++) {
        EXPECT_EQ(ramp[i], rising[i]) << i;
        EXPECT_EQ(ramp[39 - i], rising[i]) << i;
    }
    memset(ramp, 9, sizeof ramp);
    picblock_tent(ramp, 5);
    // Half of 5 is 2, so entry 1 is 255 / 2 = 127, and the two rising entries are mirrored onto
    // entries 3 and 2. The odd entry left over must be written as 0, which the fill with 9 makes
    // visible.
    const uint8_t odd[5] = {0, 127, 127, 0, 0};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(ramp[i], odd[i]) << i;
    }
    // Half of 1 is 0, so there is no slope to divide by; the single entry still has to come out as
    // 0.
    picblock_tent(ramp, 1);
    EXPECT_EQ(ramp[0], 0);
}

TEST_F(Picblock, TheLevelSwingsAndFadesOverTheBlockPeriod) {
    fixed_block(4, 4);
    struct Case {
        // With fade on, the level climbs to v10 at the middle of the v9 period and falls again: at
        // 3250 it is 200 x 250 / 500 = 100, at 3999 it is 200 - 200 x 499 / 500 = 1. Without fade,
        // v12 swings on top of v10 over v11: all of it a quarter of the way in (100 + 40 = 140),
        // half of it at the start (100 + 20 = 120), nothing at three quarters. The sum stops at
        // 255, and a v10 of 0 stays at 0.
        int v9, v10, v11, v12, fade, t, level;
    } cases[] = {
        {1000, 200, 200, 0, 1, 3000, 0},    {1000, 200, 200, 0, 1, 3250, 100},  {1000, 200, 200, 0, 1, 3500, 200},
        {1000, 200, 200, 0, 1, 3999, 1},    {1000, 200, 200, 0, 1, 3750, 100},  {1, 100, 1000, 40, 0, 250, 140},
        {1, 100, 1000, 40, 0, 751, 100},    {1, 300, 200, 0, 0, 5, 255},        {1, 0, 1000, 40, 0, 750, 0},
        {1, 100, 0, 40, 0, 77, 120},        {0, 100, 1000, 0, 1, 5, 0},  // zero periods count as 1
    };
    for (const Case& c : cases) {
        params.v9 = c.v9;
        params.v10 = c.v10;
        params.v11 = c.v11;
        params.v12 = c.v12;
        params.fade_pic = (uint8_t)c.fade;
        // No period has the number -1, so each row counts as a new block. Otherwise the first five
        // rows, which all lie in period 3, would share one.
        params.last_block = -1;
        show_time = c.t;
        render();
        EXPECT_EQ(params.level, c.level) << c.v9 << " " << c.t;
        EXPECT_EQ(params.last_block, c.t / (c.v9 ? c.v9 : 1)) << c.t;
    }
}

// A block cut from the top left corner: it is the cut resampled, and pasted a quarter of its size
// up and to the left of the place the cut has in the picture.
TEST_F(Picblock, ABlockIsTheCutResampledAndPastedWhereTheCutLies) {
    fixed_block(16, 8);
    params.keep_bg = 0;
    // The default v9 is 1, so every step of show_time is a period of its own and last_block equals
    // the time.
    show_time = 5;
    render();
    EXPECT_EQ(params.last_block, 5);
    EXPECT_EQ(params.cut_x, 0);
    EXPECT_EQ(params.cut_y, 0);
    EXPECT_EQ(params.cut_w, PW - 1);
    EXPECT_EQ(params.cut_h, PH - 1);
    EXPECT_EQ(params.block.width, 16);
    EXPECT_EQ(params.block.height, 8);
    EXPECT_EQ(params.level, 255);
    std::vector<uint32_t> block(16 * 8);
    // The expected block is resampled here from the photo itself. The cut is 63 x 47, yet its rows
    // lie 64 pixels apart, hence the separate PW at the end.
    resample_bilinear(block.data(), 16, 8, (const uint32_t*)pictures[0].pixels, PW - 1, PH - 1, PW);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            // placed at (-4, -2): frame pixels 0..11 x 0..5 hold block pixels 4..15 x 2..7
            uint32_t want = x < 12 && y < 6 ? block[(y + 2) * 16 + x + 4] : 0x12345678u;
            uint32_t got = target[y * W + x];
            // Inside the block only the colour is compared; outside it the top byte must be
            // untouched as well.
            if (x < 12 && y < 6) got &= 0x00FFFFFFu, want &= 0x00FFFFFFu;
            ASSERT_EQ(got, want) << x << "," << y;
        }
    // the same period draws nothing more; the next one draws again
    std::fill(target.begin(), target.end(), 0x12345678u);
    render();
    EXPECT_EQ(target[0], 0x12345678u);
    show_time = 6;
    render();
    EXPECT_NE(target[0], 0x12345678u);
    EXPECT_EQ(params.last_block, 6);
}

TEST_F(Picblock, KeepBgAccumulatesAndClearBgStartsAfresh) {
    fixed_block(16, 8);
    show_time = 1;
    render();  // keep_bg: the slot image starts black, the block lands on it
    EXPECT_EQ(memcmp(picblock_slot_frames[1], target.data(), (size_t)N * 4), 0);
    // The block covers frame pixels 0..11 x 0..5, so the last pixel shows the background: black
    // from the slot image, and not what the target held before.
    EXPECT_EQ(target[W * H - 1], 0u);
    // the same period: the target shows the kept image, whatever it held before
    std::fill(target.begin(), target.end(), 0xABCDEFu);
    render();
    EXPECT_EQ(memcmp(picblock_slot_frames[1], target.data(), (size_t)N * 4), 0);
    EXPECT_EQ(target[W * H - 1], 0u);
    // clear_bg alone clears the target before the block
    params.keep_bg = 0;
    params.clear_bg = 1;
    std::fill(target.begin(), target.end(), 0xABCDEFu);
    show_time = 2;
    render();
    EXPECT_EQ(target[W * H - 1], 0u);
    // The clear has to come before the paste; the other way round the block in the corner would be
    // gone too.
    EXPECT_NE(target[0], 0u);
}

// The frame is one banded pass (the kept image in, the clear, the block's rows, the image kept):
// in any number of bands, taken by the pool's threads too, the target and the kept image hold the
// bytes of one band, over frames that cut new blocks, fade them and keep or clear the background.
TEST_F(Picblock, BandsGiveTheBytesOfOneBand) {
    constexpr int BW = 161, BH = 121;
    use_render_size(BW, BH);
    {
        TempDir dir;
        // Loaded again at the new size, because the runs below fill and read 161 x 121 pixels of
        // slot 1's image.
        ASSERT_EQ(module_load(picblock_dispatch, "picblock"), 0);
    }
    Picture big = {};
    make_picture32(&big, 200, 150, [](int c, int r) { return 0xFF000000u | (uint32_t)(r << 9 ^ c * 77); });
    register_picture(&big, "pictures\big.tga", "picblur", &picblock_pictures, 2);
    picblock_pictures.count = 3;
    std::vector<uint32_t> out = frame_buffer(0);
    band_pool_start(4);
    struct Case {
        uint8_t keep_bg, clear_bg, shad;
    };
    const Case cases[] = {{1, 0, 1}, {1, 1, 0}, {0, 1, 1}, {0, 0, 0}};
    // Renders one sequence from a fixed start and returns all its frames followed by the kept
    // image. The seed makes each run draw the same random cuts, so the band count is the only
    // difference between two runs. The reset must come before the fill with 0x5A, since it would
    // wipe it.
    auto run = [&](const Case& c, int bands) {
        band_pool_set_bands(bands);
        util_rand_seed(5);
        reset_params(1);
        memset(picblock_slot_frames[1], 0x5A, (size_t)BW * BH * 4);
        params.photo = 2;
        params.v1 = 70;
        params.v2 = 50;
        params.v3 = 40;
        params.v4 = 45;
        params.v9 = 100;
        params.v12 = 120;
        params.v10 = 90;
        params.fade_pic = 1;
        params.keep_bg = c.keep_bg;
        params.clear_bg = c.clear_bg;
        params.shad = c.shad;
        std::vector<uint32_t> frames;
        // With v9 at 100 these times fall in periods 0, 0, 1, 2, 3 and 3, so the sequence has both
        // new blocks and repeats of the last one at another fade level.
        for (int t : {0, 70, 130, 260, 390, 395}) {
            show_time = t;
            // Each pixel starts with a value derived from its index, so a row that a band skips or
            // takes from the wrong place shows up even where nothing is cleared.
            for (size_t i = 0; i < out.size(); i++) out[i] = (uint32_t)(i * 2654435761u);
            frame = out.data();
            render();
            frames.insert(frames.end(), out.begin(), out.end());
        }
        frames.insert(frames.end(), picblock_slot_frames[1], picblock_slot_frames[1] + BW * BH);
        return frames;
    };
    for (const Case& c : cases) {
        const std::vector<uint32_t> one = run(c, 1);
        // Repeated because the way threads share out the bands can differ from run to run. 121
        // bands means one row each, and 161 x 121 does not split evenly into 2, 3 or 8.
        for (int round = 0; round < 3; round++)
            for (int bands : {2, 3, 8, 121})
                ASSERT_EQ(run(c, bands), one) << bands << " bands, keep " << (int)c.keep_bg << " clear "
                                              << (int)c.clear_bg;
    }
    band_pool_set_bands(0);
    band_pool_stop();
    // The big picture leaves the list before it is freed, and frame goes back to the fixture's
    // target because out ends with this test.
    picblock_pictures.count = 2;
    picture_free(&big);
    frame = target.data();
}

TEST_F(Picblock, ShadingAndTheRoundMaskMakeTheBlocksAlpha) {
    fixed_block(10, 6);
    params.shad = 1;
    show_time = 1;
    render();
    // This pointer is read again after every later render, also when the block has grown to 320 x
    // 320, so the test relies on the block's pixels staying in the same buffer. Rows are packed at
    // the block's width, and alpha is the fourth byte.
    const uint8_t* px = (const uint8_t*)picblock_current.block.pixels;
    // The level is 255 here, so alpha is the tent alone: steps of 255 / 5 = 51 across ten columns,
    // and of 255 / 3 = 85 down six rows below.
    const uint8_t across[10] = {0, 51, 102, 153, 204, 204, 153, 102, 51, 0};
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 10; x++) {
            ASSERT_EQ(px[(y * 10 + x) * 4 + 3], across[x]) << x << "," << y;
        }
    params.shad_dir = 1;
    show_time = 2;
    render();
    const uint8_t down[6] = {0, 85, 170, 170, 85, 0};
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 10; x++) {
            ASSERT_EQ(px[(y * 10 + x) * 4 + 3], down[y]) << x << "," << y;
        }

    // round: 320 x 320 blocks take the mask's values, shaded further by the tent
    Picture big = {};
    picture_create32(&big, 400, 360);
    // A 320 x 320 block with v5 and v6 added asks for a cut of 480 x 440, more than even this
    // picture has. It is bounded to one less than the picture each way, 399 x 359.
    picblock_pictures.pictures[1] = &big;
    picture_create8(&picblock_mask, PICBLOCK_ROUND_SIZE, PICBLOCK_ROUND_SIZE);
    uint8_t* mask = (uint8_t*)picblock_mask.pixels;
    for (int i = 0; i < PICBLOCK_ROUND_SIZE * PICBLOCK_ROUND_SIZE; i++) mask[i] = (uint8_t)(i * 7);
    params.photo = 1;
    params.round = 1;
    params.shad = 0;
    params.v1 = params.v2 = 0;  // the cut's swing periods count as 1
    params.v5 = 160;
    params.v6 = 120;
    show_time = 3;
    render();
    EXPECT_EQ(picblock_current.block.width, 320);
    EXPECT_EQ(picblock_current.block.height, 320);
    EXPECT_EQ(picblock_current.cut_w, 399);
    EXPECT_EQ(picblock_current.cut_h, 359);
    // A step of 97 has no factor in common with 320, so the sample reaches every column of the
    // mask without testing all 102400 pixels.
    for (int i = 0; i < 320 * 320; i += 97) {
        ASSERT_EQ(px[i * 4 + 3], mask[i]) << i;
    }
    params.shad = 1;
    params.shad_dir = 0;
    show_time = 4;
    render();
    uint8_t ramp[PICBLOCK_WORK_SIZE];
    picblock_tent(ramp, 320);
    for (int i = 0; i < 320 * 320; i += 97) {
        ASSERT_EQ(px[i * 4 + 3], mask[i] * ramp[i % 320] / 255) << i;
    }
    picture_free(&big);
}

TEST_F(Picblock, ZeroPeriodsAndRangesFromLinesDoNotDivideByZero) {
    for (int round = 0; round < 2; round++) {
        reset_params(1);
        // Nothing is asserted in this loop: an integer division by zero would stop the test
        // program, so getting through the renders is the check.
        for (const char* line : {"v1,0", "v2,0", "v3,0", "v4,0", "v9,0", "v11,0", "v5,0", "v6,0"}) read(line);
        params.round = (uint8_t)round;
        params.fade_pic = 1;
        for (int t = 0; t < 5; t++) {
            show_time = t * 1234;
            render();
        }
    }
    // cuts larger than the picture are bounded by it, blocks by the work picture
    reset_params(1);
    for (const char* line : {"v1,100000", "v2,100000", "v5,100000", "v6,100000", "v7,100000", "v8,100000"}) read(line);
    show_time = 1;
    render();
    EXPECT_EQ(params.block.width, PICBLOCK_WORK_SIZE);
    EXPECT_EQ(params.block.height, PICBLOCK_WORK_SIZE);
    EXPECT_EQ(params.cut_w, PW - 1);
    EXPECT_EQ(params.cut_h, PH - 1);
    // a picture too small for a cut draws nothing
    Picture tiny = {};
    picture_create32(&tiny, 1, 1);
    picblock_pictures.pictures[0] = &tiny;
    // With keep_bg on, the kept image would be copied over the target and hide whether anything
    // was drawn. The 1 x 1 picture leaves a cut of 0 x 0, so the target must keep its fill.
    params.keep_bg = 0;
    std::fill(target.begin(), target.end(), 0x12345678u);
    show_time = 2;
    render();
    EXPECT_EQ(target[0], 0x12345678u);
    picture_free(&tiny);
}

TEST_F(Picblock, FadePicPastesTheBlockEveryFrame) {
    fixed_block(16, 8);
    params.fade_pic = 1;
    params.keep_bg = 0;
    params.v9 = 1000;
    // Time 500 is the middle of period 0, where the fade peaks. At 600 the period is the same and
    // the level is 255 - 51 = 204. The target is blanked in between, so a lit corner proves that
    // the block was pasted again, which without fade_pic happens once a period.
    show_time = 500;
    render();
    const uint32_t first = target[0];
    std::fill(target.begin(), target.end(), 0u);
    show_time = 600;
    render();
    EXPECT_EQ(params.last_block, 0);
    EXPECT_EQ(params.level, 255 - 255 * 100 / 500);
    EXPECT_NE(target[0], 0u);
    EXPECT_NE(first, 0u);
}

TEST_F(Picblock, AnEmptyListClearsTheTarget) {
    picblock_pictures.count = 0;
    render();
    for (int i = 0; i < N; i++) {
        ASSERT_EQ(target[i], 0u);
    }
}

TEST_F(Picblock, TheOverlayOutlinesTheStaticBlocksLastBlock) {
    PicblockParams* s = static_block();
    // The overlay needs only the block's size and the recorded cut, so the block is given no
    // pixels and no frame is rendered first.
    s->block = {};
    s->block.width = 8;
    s->block.height = 4;
    s->cut_x = 10;
    s->cut_w = 32;  // x = 10 x 32 / (64 - 32) - 2 = 8
    s->cut_y = 4;
    s->cut_h = 32;  // y = 4 x 16 / (48 - 32) - 1 = 3
    s->level = 255;
    std::fill(target.begin(), target.end(), 0u);
    ModuleCall call = {};
    call.frame = &frame;
    show_time = 1111;
    picblock_dispatch(MODULE_MSG_OVERLAY, &call);
    for (int i = 0; i < N; i++) ASSERT_EQ(target[i], 0u);  // overlay off
    s->overlay = 1;
    s->col_g = 0;
    picblock_dispatch(MODULE_MSG_OVERLAY, &call);
    // box 0 from (7, 2) to (17, 8), box 1 from (-1, -6) to (25, 16), in magenta
    for (int p : {2 * W + 7, 2 * W + 17, 8 * W + 12, 5 * W + 7, 5 * W + 25}) {
        EXPECT_NE(target[p] & 0x00FF00FFu, 0u) << p;
        EXPECT_EQ(target[p] & 0x0000FF00u, 0u) << p;
    }
    // One point inside box 0 and two between the boxes: these are outlines, so the space between
    // the lines stays black.
    for (int p : {5 * W + 12, 5 * W + 21, 1 * W + 12}) {
        EXPECT_EQ(target[p], 0u) << p;
    }
}

TEST_F(Picblock, TwoSlotsShareTheBlockSafely) {
    std::vector<uint32_t> target0((size_t)W * (H + 1));
    uint32_t* frame0 = target0.data();
    PicblockParams params0 = params;
    params0.shad = 1;
    // Each call has its own parameter block, slot and target; what they share is the block being
    // cut. With v9 at 1 every round starts a new period, so both threads cut and paste in all 50
    // rounds, one of them with shading.
    for (int round = 0; round < 50; round++) {
        show_time = round;
        std::thread other([&] { render(&params0, 0, &frame0); });
        render();
        other.join();
    }
    EXPECT_EQ(params0.last_block, 49);
    EXPECT_EQ(params.last_block, 49);
}

TEST_F(Picblock, LoadTakesTheMaskAndPostLoadAdopts32BitPictures) {
    // The fixture's photos are dropped first, so the count after the post-load message comes from
    // the two pictures added below.
    picblock_pictures.count = 0;
    piclib_reset();
    TempDir dir;
    std::vector<uint8_t> mask(320 * 320, 0x80), colour(4 * 4 * 4, 0x40);
    ASSERT_TRUE(tga_write_file(dir.path() + "/dat/picblock/round2.tga", 320, 320, 8, mask));
    Picture grey = {}, colour32 = {};
    picture_create8(&grey, 4, 4);
    picture_create32(&colour32, 4, 4);
    piclib_add(&grey, "noise\\g.tga", "noise");
    piclib_add(&colour32, "alfapic\\c.tga", "alfapic");
    ModuleCall call = {};
    call.name = "picblock";
    picblock_dispatch(MODULE_MSG_LOAD, &call);
    EXPECT_EQ(call.load_failed, 0);
    EXPECT_EQ(picblock_mask.kind, PICTURE_KIND_GRAY8);
    EXPECT_EQ(picblock_mask.width, 320);
    EXPECT_EQ(((uint8_t*)picblock_mask.pixels)[1000], 0x80);
    EXPECT_EQ(picblock_work.width, PICBLOCK_WORK_SIZE);
    picblock_dispatch(MODULE_MSG_POST_LOAD, &call);
    ASSERT_EQ(picblock_pictures.count, 1);
    // The list holds the library's pointer and not a copy, and the grey picture is passed over.
    // That is why the list and the library are emptied before the two local pictures are freed at
    // the end.
    EXPECT_EQ(picblock_pictures.pictures[0], &colour32);
    // a mask of colour is not taken
    LogCapture log;
    // Overwrites the 8-bit mask under the same name. The second load must drop the mask it had and
    // log the reason, yet it still counts as a successful load.
    ASSERT_TRUE(tga_write_file(dir.path() + "/dat/picblock/round2.tga", 4, 4, 32, colour));
    picblock_dispatch(MODULE_MSG_LOAD, &call);
    EXPECT_EQ(call.load_failed, 0);
    EXPECT_EQ(picblock_mask.pixels, nullptr);
    EXPECT_TRUE(log.has("picblock: picblock\\round2.tga is not an 8-bit picture, round blocks stay square"));
    picblock_pictures.count = 0;
    piclib_reset();
    picture_free(&grey);
    picture_free(&colour32);
}

}  // namespace
