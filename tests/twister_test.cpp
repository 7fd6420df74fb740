#include "sources/media/twister.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/band_pool.h"
#include "core/engine.h"
#include "base/fft.h"
#include "core/input.h"
#include "base/util.h"
#include "core/source_table.h"
#include "mixer/sources.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/module_harness.h"
#include "tools/tga_write.h"

namespace {

constexpr int W = 1280, H = 720;
constexpr int D = 1536;

// Texel (col, row) of a test texture: the texture, its column and row, so a pixel names its texel.
uint32_t texel(int texture, int col, int row) { return (uint32_t)texture << 20 | (uint32_t)row << 10 | (uint32_t)col; }
int texel_col(uint32_t v) { return (int)(v & 1023); }

std::vector<uint8_t> texture_bytes(int texture) {
    std::vector<uint8_t> px((size_t)1024 * 1024 * 4);
    for (int r = 0; r < 1024; r++)
        for (int c = 0; c < 1024; c++) {
            uint32_t v = texel(texture, c, r);
            memcpy(&px[((size_t)r * 1024 + c) * 4], &v, 4);
        }
    return px;
}

// The detail picture: a grey 1536 x 1536 pattern, every byte a depth bump.
uint8_t detail_byte(int x, int y) { return (uint8_t)((x * 7 + y * 13) % 61); }
std::vector<uint8_t> detail_bytes() {
    std::vector<uint8_t> px((size_t)D * D);
    for (int y = 0; y < D; y++)
        for (int x = 0; x < D; x++) px[(size_t)y * D + x] = detail_byte(x, y);
    return px;
}

// The frame walked from the formulas themselves, without the module's tables: the texture
// column and row of every pixel, for texture column shift s.
std::vector<uint32_t> reference_frame(int texture, int phase, int s) {
    std::vector<uint32_t> out((size_t)W * H);
    int q = 0;
    for (int r = 0; r < H; r++)
        for (int c = 0; c < W; c++) {
            int i = phase + q;
            int cx = 640 + (int)(128 * sin(6.283185306 * i / 1024)), cy = 360 + (int)(128 * cos(6.283185306 * i / 1024));
            int dx = c - cx, dy = r - cy;
            int m = detail_byte(abs(dx), abs(dy)) + (int)sqrt((double)(dx * dx + dy * dy)) / 2;
            int a = angle_1024(0, 0, dx, dy);
            int col = 1023 - (int)sqrt((double)((m / 4) * 1023));
            out[(size_t)r * W + c] = texel(texture, (col + s) % 1024, a);
            q = (int)(128 * sin(6.283185306 * m / 2048)) + m / 2;
        }
    return out;
}

TempDir* data_dir = nullptr;

class Twister : public ModuleTest<TwisterParams> {
protected:
    Twister() : ModuleTest(twister_dispatch) {}
    std::vector<uint32_t> target;
    std::vector<float> spectrum = std::vector<float>(FFT_BINS, 0.0f);
    int32_t spectrum_time = 0;

    // Loaded once for the suite: the tables take a moment to build.
    static void SetUpTestSuite() {
        use_render_size(W, H);
        piclib_reset();
        twister_pictures.count = 0;
        data_dir = new TempDir;
        tga_write_file(data_dir->path() + "/dat/twister/a.tga", 1024, 1024, 32, texture_bytes(0));
        tga_write_file(data_dir->path() + "/dat/twister/b.tga", 1024, 1024, 32, texture_bytes(1));
        tga_write_file(data_dir->path() + "/dat/twister/small.tga", 512, 512, 32,
                       std::vector<uint8_t>((size_t)512 * 512 * 4, 9));
        tga_write_file(data_dir->path() + "/dat/twister/grey.tga", 1024, 1024, 8,
                       std::vector<uint8_t>((size_t)1024 * 1024, 9));
        tga_write_file(data_dir->path() + "/dat/twister/d.tga", D, D, 8, detail_bytes());
        data_dir->write("dat/twister/list.txt", "a.tga\nsmall.tga\n\nnone.tga\ngrey.tga\nB.tga\n");
        LogCapture log;
        load_failed = module_load(twister_dispatch, "twister");
        load_log = log.text();
    }
    static void TearDownTestSuite() {
        for (int i = 0; i < twister_pictures.count; i++) {
            Picture* own = twister_pictures.pictures[i];
            picture_free(own);
            free_mem(&own);
        }
        twister_pictures.count = 0;
        piclib_reset();
        delete data_dir;
        data_dir = nullptr;
        restore_render_size();
    }
    static uint8_t load_failed;
    static std::string load_log;

    void SetUp() override {
        ASSERT_EQ(load_failed, 0) << load_log;
        ASSERT_EQ(twister_pictures.count, 2) << load_log;
        use_render_size(W, H);
        target = frame_buffer(0x12345678u);
        frame = target.data();
        use_one_spectrum(&spectrum_time, spectrum.data());
        twister_phase_f = 0.0;
        twister_phase = 0;
        params = {};
        reset_params();
    }
    void TearDown() override {
        fft_data = FftData{};
        use_render_size(W, H);
    }

    bool frame_is(const std::vector<uint32_t>& want) { return std::equal(want.begin(), want.end(), target.begin()); }
};
uint8_t Twister::load_failed = 0;
std::string Twister::load_log;

TEST_F(Twister, LoadKeepsOnly1024x1024TexturesFromTheList) {
    EXPECT_NE(load_log.find("twister: picture twister\\small.tga skipped"), std::string::npos) << load_log;
    EXPECT_NE(load_log.find("twister: picture twister\\grey.tga skipped"), std::string::npos) << load_log;
    EXPECT_NE(load_log.find("FILEREAD ERROR: twister\\none.tga"), std::string::npos) << load_log;
    // the empty line is not skipped: it names the folder itself, which does not load
    EXPECT_NE(load_log.find("twister: picture twister\\ skipped"), std::string::npos) << load_log;
    EXPECT_EQ(piclib_find("twister\\a.tga"), twister_pictures.pictures[0]);
    EXPECT_EQ(piclib_find("twister\\b.tga"), twister_pictures.pictures[1]);
    EXPECT_STREQ(source_modules[22].name, "twister");
    EXPECT_EQ(source_modules[22].dispatch, twister_dispatch);
}

TEST_F(Twister, TablesHoldTheRingPathDepthsAndAngles) {
    struct Case {
        const char* what;
        const int32_t* table;
        int index;
        int32_t want;
    } cases[] = {
        {"cx 0", twister_cx, 0, 640},          {"cy 0", twister_cy, 0, 488},
        {"cx 256", twister_cx, 256, 768},      {"cy 256", twister_cy, 256, 360},
        {"cx 512", twister_cx, 512, 640},      {"cy 512", twister_cy, 512, 232},
        {"cx 1280", twister_cx, 1280, 768},    {"cy 1024", twister_cy, 1024, 488},
        {"col 0", twister_col, 0, 1023},       {"col 3", twister_col, 3, 1023},
        {"col 4", twister_col, 4, 992},        {"col 2047", twister_col, 2047, 300},
        {"twist 0", twister_twist, 0, 0},      {"twist 512", twister_twist, 512, 384},
        {"twist 1024", twister_twist, 1024, 512}, {"twist 1536", twister_twist, 1536, 640},
        {"twist 2047", twister_twist, 2047, 1023},
        // angles about (768, 768): right 1023, down 257, left 512, up 767, the centre 0
        {"angle right", twister_angle, 768 * D + 1535, 1023}, {"angle down", twister_angle, 1535 * D + 768, 257},
        {"angle left", twister_angle, 768 * D + 0, 512},      {"angle up", twister_angle, 0 * D + 768, 767},
        {"angle centre", twister_angle, 768 * D + 768, 0},
        {"dist 3,4", twister_dist, 4 * D + 3, 5},             {"dist far", twister_dist, 1535 * D + 1535, 2170},
        {"depth 0,0", twister_depth, 0, 0},                   {"depth 3,4", twister_depth, 4 * D + 3, 73 % 61 + 2},
        {"depth far", twister_depth, 1535 * D + 1535, (1535 * 20) % 61 + 1085},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.table[c.index], c.want) << c.what;
    }
}

TEST_F(Twister, FrameFollowsTheTwistingCentreAtEveryPixel) {
    struct Case {
        int phase, pic;
    } cases[] = {{0, 0}, {300, 1}, {1023, 0}};
    for (const Case& c : cases) {
        twister_phase = c.phase;
        params.pic = c.pic;
        render();
        ASSERT_TRUE(frame_is(reference_frame(c.pic, c.phase, 0))) << c.phase;
        EXPECT_EQ(target[(size_t)W * H], 0x12345678u);  // spare row untouched
        EXPECT_EQ(twister_texture.load(), twister_pictures.pictures[c.pic]);
    }
    // the carry starts at 0 for each frame: a second frame is the same
    std::vector<uint32_t> first = target;
    render();
    EXPECT_EQ(target, first);
}

TEST_F(Twister, TheSpectrumShiftsEveryTextureColumn) {
    twister_phase = 77;
    render();
    std::vector<uint32_t> plain = target;
    struct Case {
        float bin0, bin1;
        int shift;
    } cases[] = {
        {12.0f, 0.0f, 44},    // 25 x 12 = 300
        {-1.0f, 0.0f, 231},   // -25 raised by 256
        {-20.5f, 8.0f, 200},  // -312.5 truncates to -312, raised by 256 twice
        {0.0f, 0.0f, 0},
    };
    params.fft = 1;
    for (const Case& c : cases) {
        std::fill(spectrum.begin(), spectrum.end(), 0.0f);
        spectrum[0] = c.bin0;
        spectrum[1] = c.bin1;
        render();
        for (size_t i = 0; i < (size_t)W * H; i++)
            ASSERT_EQ(target[i], (plain[i] & ~1023u) | (uint32_t)((texel_col(plain[i]) + c.shift) % 1024))
                << c.bin0 << " at " << i;
    }
    // without the flag the spectrum changes nothing
    params.fft = 0;
    render();
    EXPECT_EQ(target, plain);
    // numbers beyond any shift still give one inside the texture
    params.fft = 1;
    for (float v : {1e30f, -1e30f, INFINITY, NAN}) {
        spectrum[0] = v;
        render();
        for (size_t i = 0; i < (size_t)W * H; i += 997) {
            ASSERT_EQ(target[i] >> 20, 0u) << v;
        }
    }
}

// Each centre comes from the depth of the pixel before it, across the row ends too.
TEST_F(Twister, OneTwistEntryMovesTheNextPixelsCentre) {
    twister_phase = 10;
    render();
    std::vector<uint32_t> before = target;
    // pixel (0, 0): centre (cx[10], cy[10]); its twist entry feeds pixel (1, 0)
    int dx = 0 - twister_cx[10], dy = 0 - twister_cy[10];
    int m = twister_depth[abs(dy) * D + abs(dx)];
    int32_t saved = twister_twist[m];
    twister_twist[m] = saved + 200;
    render();
    twister_twist[m] = saved;
    EXPECT_EQ(target[0], before[0]);
    // pixel (1, 0) now takes its centre from the changed carry
    int i = 10 + saved + 200;
    dx = 1 - twister_cx[i];
    dy = 0 - twister_cy[i];
    int m1 = twister_depth[abs(dy) * D + abs(dx)];
    EXPECT_EQ(target[1], texel(0, twister_col[m1], angle_1024(0, 0, dx, dy)));
    EXPECT_NE(target[1], before[1]);
}

TEST_F(Twister, TicksAdvanceTheSharedPhaseAndWrapOnce) {
    struct Case {
        int elapsed;
        double phase_f;
        int phase;
    } cases[] = {{10, 3.0, 3}, {5, 4.5, 4}, {255, 81.0, 81}, {0, 81.0, 81}};
    for (const Case& c : cases) {
        tick(c.elapsed);
        EXPECT_DOUBLE_EQ(twister_phase_f, c.phase_f) << c.elapsed;
        EXPECT_EQ(twister_phase, c.phase) << c.elapsed;
    }
    twister_phase_f = 1020.0;
    tick(10);  // 1023.0 does not exceed 1023
    EXPECT_EQ(twister_phase, 1023);
    tick(1);  // 1023.3 is brought back by 1023
    EXPECT_NEAR(twister_phase_f, 0.3, 1e-9);
    EXPECT_EQ(twister_phase, 0);
    // the phase lives in the module, not in the slot: reset leaves it
    twister_phase_f = 500.0;
    reset_params();
    tick(0);
    EXPECT_EQ(twister_phase, 500);
}

TEST_F(Twister, ParameterLinesKeysAndReset) {
    params.pic = 1;
    params.fft = 1;
    std::vector<std::string> out = write();
    EXPECT_EQ(out, (std::vector<std::string>{"pic,twister\\b.tga", "fft"}));
    TwisterParams written = params;
    params = {};
    for (const std::string& line : out) read(line);
    EXPECT_EQ(params.pic, written.pic);
    EXPECT_EQ(params.fft, written.fft);
    params.fft = 0;
    EXPECT_EQ(write(), (std::vector<std::string>{"pic,twister\\b.tga"}));
    struct Case {
        const char* line;
        int32_t pic;
        uint8_t fft;
    } cases[] = {
        {"pic,0", 0, 0},          {"PIC , TWISTER\\B.TGA", 1, 0}, {"pic,2", 1, 0}, {"pic,-1", 1, 0},
        {"pic,nosuch", 0, 0},     {"fft,0", 0, 1},                {"pic,1", 1, 1}, {"other,1", 1, 1},
    };
    for (const Case& c : cases) {
        read(c.line);
        EXPECT_EQ(params.pic, c.pic) << c.line;
        EXPECT_EQ(params.fft, c.fft) << c.line;
    }
    // reset clears the flag and leaves the picture of the static block
    ModuleCall call = {};
    twister_dispatch(MODULE_MSG_RESET, &call);
    TwisterParams* block = (TwisterParams*)call.static_params;
    block->pic = 1;
    block->fft = 1;
    twister_dispatch(MODULE_MSG_RESET, &call);
    EXPECT_EQ(block->pic, 1);
    EXPECT_EQ(block->fft, 0);
    block->pic = 0;
    // Q and W step the picture, wrapping; not with Ctrl
    params.pic = 0;
    for (auto [k, ctrl, want] : std::vector<std::tuple<uint8_t, int, int>>{{'Q', 0, 1}, {'Q', 0, 0}, {'W', 0, 1},
                                                                         {'W', 0, 0}, {'W', 1, 0}}) {
        key(k, ctrl);
        EXPECT_EQ(params.pic, want) << k;
    }
}

TEST_F(Twister, FramesThatCannotBeDrawnClearTheTarget) {
    struct Case {
        const char* what;
        int width, height, count, pic;
    } cases[] = {
        {"empty list", W, H, 0, 0},
        {"other render size", 640, 480, 2, 0},
    };
    for (const Case& c : cases) {
        target.assign((size_t)W * (H + 1), 0x12345678u);
        render_width = c.width;
        render_height = c.height;
        int count = twister_pictures.count;
        twister_pictures.count = c.count;
        params.pic = c.pic;
        render();
        twister_pictures.count = count;
        for (int i = 0; i < c.width * c.height; i++) {
            ASSERT_EQ(target[i], 0u) << c.what;
        }
        EXPECT_EQ(target[(size_t)W * H], 0x12345678u) << c.what;
    }
    // a stale index shows the first texture
    render_width = W;
    render_height = H;
    params.pic = 7;
    render();
    EXPECT_TRUE(frame_is(reference_frame(0, 0, 0)));
}

TEST_F(Twister, TwoSlotsRenderAtOnce) {
    std::vector<uint32_t> other_target((size_t)W * (H + 1));
    uint32_t* other_frame = other_target.data();
    TwisterParams other_params = params;
    other_params.pic = 1;
    twister_phase = 400;
    for (int round = 0; round < 3; round++) {
        std::thread other([&] { render_as(2, &other_params, &other_frame); });
        render_as(1, &params, &frame);
        other.join();
    }
    EXPECT_TRUE(frame_is(reference_frame(0, 400, 0)));
    EXPECT_TRUE(std::equal(other_target.begin(), other_target.begin() + (size_t)W * H,
                           reference_frame(1, 400, 0).begin()));
}

TEST_F(Twister, PostLoadAdoptsForeign1024x1024PicturesUpTo64) {
    // records that share one buffer: adoption looks at kind and size only
    std::vector<uint32_t> pixels((size_t)1024 * 1024);
    std::vector<Picture> many(70, Picture{PICTURE_KIND_BGRA32, 1024, 1024, pixels.data(), nullptr, nullptr});
    Picture wide = {PICTURE_KIND_BGRA32, 1024, 1023, pixels.data(), nullptr, nullptr};
    Picture grey = {PICTURE_KIND_GRAY8, 1024, 1024, pixels.data(), nullptr, nullptr};
    piclib_add(&wide, "rotozoom\\wide.tga", "rotozoom");
    piclib_add(&grey, "noise\\grey.tga", "noise");
    for (size_t i = 0; i < many.size(); i++) piclib_add(&many[i], ("pics\\m" + std::to_string(i)).c_str(), "alfapic");
    ModuleCall call = {};
    call.name = "twister";
    twister_dispatch(MODULE_MSG_POST_LOAD, &call);
    EXPECT_EQ(twister_pictures.count, 64);
    EXPECT_EQ(twister_pictures.pictures[2], &many[0]);
    EXPECT_EQ(twister_pictures.pictures[63], &many[61]);
    read("pic,pics\\m5");
    EXPECT_EQ(params.pic, 7);
    EXPECT_EQ(write()[0], "pic,pics\\m5");
    // the own textures stay first; drop the adopted ones again
    twister_pictures.count = 2;
    Picture* own[2] = {twister_pictures.pictures[0], twister_pictures.pictures[1]};
    piclib_reset();
    piclib_add(own[0], "twister\\a.tga", "twister");
    piclib_add(own[1], "twister\\b.tga", "twister");
}

// The module's tables rebuilt from another detail picture; the textures stay.
uint8_t load_with_detail(const std::vector<uint8_t>& detail) {
    Picture* saved[2] = {twister_pictures.pictures[0], twister_pictures.pictures[1]};
    uint8_t failed;
    {
        TempDir dir;
        dir.write("dat/twister/list.txt", "none.tga\n");
        EXPECT_TRUE(tga_write_file(dir.path() + "/dat/twister/d.tga", D, D, 8, detail));
        LogCapture log;
        failed = module_load(twister_dispatch, "twister");
    }
    twister_pictures.count = 2;
    twister_pictures.pictures[0] = saved[0];
    twister_pictures.pictures[1] = saved[1];
    return failed;
}

// The frame as drawn (row chains from guessed depths, walked on until they meet), in one band
// and in several on the band pool, against the pixel-by-pixel reference, on details whose bytes span 0..255: noise, where neighbouring
// depths jump and the chains take longest to meet, and flat 255 with a noisy band.
TEST_F(Twister, DrawnFramesMatchTheReferenceOnFullRangeDetails) {
    struct Detail {
        const char* what;
        uint8_t (*byte)(int x, int y);
    } details[] = {
        {"noise", [](int x, int y) { return (uint8_t)(((uint32_t)x * 2654435761u ^ (uint32_t)y * 40503u) >> 13); }},
        {"flat with a band", [](int x, int y) { return (uint8_t)(y >= 200 && y < 260 ? (x * 37 + y * 101) % 256 : 255); }},
    };
    struct Case {
        int phase, shift;
    } cases[] = {{0, 0}, {1, 255}, {255, 17}, {511, 1023}, {700, 512}, {1023, 3}};
    std::vector<uint32_t> drawn((size_t)W * H), want((size_t)W * H);
    band_pool_start(4);
    for (const Detail& d : details) {
        std::vector<uint8_t> px((size_t)D * D);
        int top = 0;
        for (int y = 0; y < D; y++)
            for (int x = 0; x < D; x++) {
                px[(size_t)y * D + x] = d.byte(x, y);
                top = std::max(top, (int)d.byte(x, y));
            }
        ASSERT_EQ(top, 255) << d.what;
        ASSERT_EQ(load_with_detail(px), 0) << d.what;
        for (const Case& c : cases) {
            const uint32_t* tex = (const uint32_t*)twister_pictures.pictures[c.phase % 2]->pixels;
            twister_draw_reference(want.data(), tex, c.phase, c.shift);
            // one band, then bands whose first rows start from a guessed carry and are mended
            // from the true one; 0 takes the pool's own count, several bands a thread
            for (int bands : {1, 2, 7, 255, 0}) {
                std::fill(drawn.begin(), drawn.end(), 0x5A5A5A5Au);
                twister_draw(drawn.data(), tex, c.phase, c.shift, bands);
                ASSERT_EQ(drawn, want) << d.what << " phase " << c.phase << " shift " << c.shift << " bands " << bands;
            }
        }
    }
    band_pool_stop();
    // the module's own detail back; its frames follow the formulas again
    ASSERT_EQ(load_with_detail(detail_bytes()), 0);
    render();
    EXPECT_TRUE(frame_is(reference_frame(0, 0, 0)));
}

// Loads that cannot give a working module fail it; each case loads into a scratch list.
TEST_F(Twister, LoadFailsWithoutTheRenderSizeOrAFullDetailPicture) {
    Picture* saved[2] = {twister_pictures.pictures[0], twister_pictures.pictures[1]};
    struct Case {
        const char* what;
        int width, height;
        int detail_w, detail_h, detail_bits;  // 0: no detail picture
        uint8_t failed;
        const char* message;
    } cases[] = {
        {"render size", 640, 480, D, D, 8, 1, "twister: works at 1280x720 only, not at 640x480"},
        {"no detail", W, H, 0, 0, 0, 1, "FILEREAD ERROR: twister\\d.tga"},
        {"short detail", W, H, 1536, 1535, 8, 1, "twister: twister\\d.tga holds 2357760 bytes, 2359296 are needed"},
        {"32-bit detail", W, H, 768, 768, 32, 0, nullptr},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("dat/twister/list.txt", "a.tga\n");
        if (c.detail_bits) {
            std::vector<uint8_t> px((size_t)c.detail_w * c.detail_h * (c.detail_bits / 8));
            // the 32-bit picture's bytes, in order, are the same stream as the grey one's
            if (c.detail_bits == 32) px = detail_bytes();
            ASSERT_TRUE(tga_write_file(dir.path() + "/dat/twister/d.tga", c.detail_w, c.detail_h, c.detail_bits, px));
        }
        render_width = c.width;
        render_height = c.height;
        twister_pictures.count = 0;
        LogCapture log;
        ModuleCall call = {};
        call.name = "twister";
        twister_dispatch(MODULE_MSG_LOAD, &call);
        EXPECT_EQ(call.load_failed, c.failed) << c.what;
        if (c.message) {
            EXPECT_TRUE(log.has(c.message)) << c.what << "\n" << log.text();
        }
        EXPECT_EQ(twister_pictures.count, 0) << c.what;  // the list names a picture that is not there
    }
    twister_pictures.count = 2;
    twister_pictures.pictures[0] = saved[0];
    twister_pictures.pictures[1] = saved[1];
    // the 32-bit detail built the same tables: the frame is unchanged
    render_width = W;
    render_height = H;
    render();
    EXPECT_TRUE(frame_is(reference_frame(0, 0, 0)));
}

}  // namespace
