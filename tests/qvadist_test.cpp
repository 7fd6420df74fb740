#include "sources/media/qvadist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/band_pool.h"
#include "core/engine.h"
#include "base/fft.h"
#include "core/input.h"
#include "core/source_table.h"
#include "mixer/sources.h"
#include "tests/support/module_harness.h"

namespace {

constexpr int W = 16, H = 8;

// Pixel (c, r) of a test picture: which picture, its column and row, readable in a failure.
uint32_t texel(int picture, int c, int r) { return (uint32_t)picture << 24 | (uint32_t)r << 12 | (uint32_t)c; }

// The row of the picture that screen row y shows through a centred window of h rows.
int window_row(int ph, int h, int y) {
    return (ph - h) / 2 + (int)(((long long)y * ((h * 65536LL) / render_height)) >> 16);
}

class Qvadist : public ModuleTest<QvadistParams> {
protected:
    Qvadist() : ModuleTest(qvadist_dispatch) {}
    std::vector<Picture> pictures;
    std::vector<uint32_t> target;
    std::vector<float> spectrum = std::vector<float>(FFT_BINS, 0.0f);
    int32_t spectrum_time = 0;

    // Three pictures of the sizes given, registered as another module's and in the list.
    void make_pictures(std::vector<std::pair<int, int>> sizes) {
        for (Picture& p : pictures) picture_free(&p);
        pictures.assign(sizes.size(), Picture{});
        qvadist_pictures.count = 0;
        piclib_reset();
        for (size_t t = 0; t < sizes.size(); t++) {
            auto [w, h] = sizes[t];
            make_picture32(&pictures[t], w, h, [t](int c, int r) { return texel((int)t, c, r); });
            register_picture(&pictures[t], "alfapic\\q" + std::to_string(t) + ".tga", "alfapic", &qvadist_pictures, (int)t);
        }
        qvadist_pictures.count = (int)sizes.size();
    }
    void set_size(int w, int h) {
        render_width = w;
        render_height = h;
        target.assign((size_t)w * (h + 1), 0x12345678u);
        frame = target.data();
    }
    void SetUp() override {
        set_size(W, H);
        make_pictures({{40, 48}, {20, 10}, {16, 8}});
        // a one-spectrum track the test fills
        use_one_spectrum(&spectrum_time, spectrum.data());
        reset_params();
        show_time = 0;
    }
    void TearDown() override {
        fft_data = FftData{};
        qvadist_pictures.count = 0;
        piclib_reset();
        for (Picture& p : pictures) picture_free(&p);
        restore_render_size();
        show_time = 0;
    }

    // Plain waves: no amplitude, no spectrum term.
    void still_params() {
        params.time1_amp = 0;
        params.time2_amp = 0;
        params.hor_fft_mul = 0;
        params.pic = 0;
    }
    // Every screen column x shows picture column col[x] through a window of h[x] rows.
    void expect_columns(int picture, const std::vector<int>& col, const std::vector<int>& h, const char* what) {
        int ph = pictures[picture].height;
        for (int x = 0; x < render_width; x++)
            for (int y = 0; y < render_height; y++)
                ASSERT_EQ(target[(size_t)y * render_width + x], texel(picture, col[x], window_row(ph, h[x], y)))
                    << what << " at " << x << "," << y;
        EXPECT_EQ(target[(size_t)render_width * render_height], 0x12345678u) << what;  // spare row untouched
    }
};

TEST_F(Qvadist, ResetDefaultsAndTheTableRow) {
    const QvadistParams expected = {10, 256, 0, 256, 4000, 3, 360, 6000, 360, 5, 25, 5, 1};
    EXPECT_EQ(memcmp(&params, &expected, sizeof params), 0);
    ModuleCall call = {};
    qvadist_dispatch(MODULE_MSG_LOAD, &call);  // no load handler: nothing fails
    EXPECT_EQ(call.load_failed, 0);
    EXPECT_EQ(call.params_size, (int32_t)sizeof(QvadistParams));
    EXPECT_STREQ(source_modules[36].name, "qvadist");
    EXPECT_EQ(source_modules[36].dispatch, qvadist_dispatch);
}

TEST_F(Qvadist, ParameterLinesAreWrittenInOrderAndReadBackTheSame) {
    params = {3, 4000, 7, 1000, 59000, 64, 2048, 1, 1, 30000, 128, 60000, 2};
    std::vector<std::string> out = write();
    const std::vector<std::string> expected = {
        "pic,alfapic\\q2.tga", "div1_add,3",   "div1_mul,4000",      "div2_add,7",
        "div2_mul,1000",       "time1,59000",  "time1_mul,64",       "time1_amp,2048",
        "time2,1",             "time2_amp,1",  "time2_fft_mul,30000", "hor_shift_speed,128",
        "hor_fft_mul,60000",
    };
    EXPECT_EQ(out, expected);
    QvadistParams written = params;
    memset(&params, 0, sizeof params);
    for (const std::string& line : out) read(line);
    EXPECT_EQ(memcmp(&params, &written, sizeof params), 0);
}

TEST_F(Qvadist, ReadingClampsToTheRangesAndTakesPicturesByNameOrIndex) {
    Picture foreign = {};
    picture_create32(&foreign, 2, 2);
    piclib_add(&foreign, "noise\\small.tga", "noise");  // in the library, not in the list
    struct Case {
        const char* line;
        const int32_t QvadistParams::*field;
        int32_t want;
    } cases[] = {
        {"div1_add,100", &QvadistParams::div1_add, 64},
        {"div1_add,-3", &QvadistParams::div1_add, 0},
        {"DIV1_MUL , 12abc", &QvadistParams::div1_mul, 12},
        {"div2_add,65", &QvadistParams::div2_add, 64},
        {"div2_mul,5000", &QvadistParams::div2_mul, 4096},
        {"time1,0", &QvadistParams::time1, 1},
        {"time1,70000", &QvadistParams::time1, 60000},
        {"time1_mul,65", &QvadistParams::time1_mul, 64},
        {"time1_amp,3000", &QvadistParams::time1_amp, 2048},
        {"time2,x", &QvadistParams::time2, 1},
        {"time2_amp,-1", &QvadistParams::time2_amp, 0},
        {"time2_fft_mul,-5", &QvadistParams::time2_fft_mul, 1},
        {"hor_shift_speed,0", &QvadistParams::hor_shift_speed, 1},
        {"hor_shift_speed,500", &QvadistParams::hor_shift_speed, 128},
        {"hor_fft_mul,70000", &QvadistParams::hor_fft_mul, 60000},
        {"pic,alfapic\\q2.tga", &QvadistParams::pic, 2},
        {"pic,0", &QvadistParams::pic, 0},
        {"pic,3", &QvadistParams::pic, 0},  // outside the list: unchanged
        {"pic,ALFAPIC\\Q1.TGA", &QvadistParams::pic, 1},
        {"pic,-1", &QvadistParams::pic, 1},
        {"pic,noise\\small.tga", &QvadistParams::pic, 1},  // a library picture outside the list
        {"pic,nosuch", &QvadistParams::pic, 0},            // no such name: index 0
    };
    for (const Case& c : cases) {
        read(c.line);
        EXPECT_EQ(params.*c.field, c.want) << c.line;
    }
    QvadistParams before = params;
    read("nosuch,5");
    read("div1_addx,5");
    EXPECT_EQ(memcmp(&params, &before, sizeof params), 0);
    picture_free(&foreign);
}

TEST_F(Qvadist, KeysStepThePictureAndWrap) {
    params.pic = 0;
    struct Case {
        uint8_t key;
        int ctrl;
        int32_t pic;
    } cases[] = {{'Q', 0, 2}, {'Q', 0, 1}, {'W', 0, 2}, {'W', 0, 0}, {'W', 1, 0}, {'A', 0, 0}};
    for (const Case& c : cases) {
        key(c.key, c.ctrl);
        EXPECT_EQ(params.pic, c.pic) << c.key;
    }
}

// Silent spectrum, no amplitudes: a 40-row window (ph - H) of picture columns sliding one column
// every hor_shift_speed ms.
TEST_F(Qvadist, SilentSpectrumShowsTheCentredWindowSlidingWithTime) {
    still_params();
    show_time = 250;  // 10 columns at 25 ms a column
    render();
    std::vector<int> col(W), h(W, 40);
    for (int x = 0; x < W; x++) col[x] = 10 + x;
    expect_columns(0, col, h, "slide 10");
    // every screen row y shows picture row 4 + 5 y
    EXPECT_EQ(target[3 * W + 2], texel(0, 12, 19));
    // div2_add is stored only
    std::vector<uint32_t> before = target;
    params.div2_add = 64;
    render();
    EXPECT_EQ(target, before);
    // one more column after another 25 ms, none after 24
    show_time = 274;
    render();
    EXPECT_EQ(target, before);
    show_time = 275;
    render();
    for (int x = 0; x < W; x++) col[x] = 11 + x;
    expect_columns(0, col, h, "slide 11");
}

// Columns past the right edge read the picture mirrored back from it; sums far outside the
// picture are mirrored once and then wrapped.
TEST_F(Qvadist, ColumnsPastTheEdgesAreMirroredAndWrapped) {
    struct Case {
        const char* what;
        int show_time;
        float spectrum;
        int hor_fft_mul;
        int (*col)(int x);
    } cases[] = {
        {"right edge", 35 * 25, 0.0f, 0, [](int x) { return x < 5 ? 35 + x : 79 - (35 + x); }},
        {"beyond twice the width", 0, 1.0f, 100, [](int x) { return 19 - x; }},  // 79 - (100 + x), wrapped
        {"negative", 0, -1.0f, 100, [](int x) { return x + 19; }},  // 100 - x mirrored to x - 21, wrapped
        {"slide wraps", (40 + 3) * 25, 0.0f, 0, [](int x) { return 3 + x; }},
    };
    for (const Case& c : cases) {
        still_params();
        show_time = c.show_time;
        std::fill(spectrum.begin(), spectrum.end(), c.spectrum);
        params.hor_fft_mul = c.hor_fft_mul;
        render();
        std::vector<int> col(W), h(W, 40);
        for (int x = 0; x < W; x++) col[x] = c.col(x);
        expect_columns(0, col, h, c.what);
    }
}

// The spectrum drives the second height wave through bins x / d1 and the slide through bins
// x / d2; d1 = div1_add + div1_mul x sum / 256, d2 = div1_add + div2_mul x sum / 256.
TEST_F(Qvadist, SpectrumBinsDriveTheHeightAndTheSlide) {
    still_params();
    spectrum[0] = 0.0f;
    spectrum[1] = 1.0f;
    spectrum[2] = 0.5f;
    spectrum[3] = 0.25f;  // sum 1.75
    params.div1_add = 4;
    params.div1_mul = 0;    // d1 = 4
    params.div2_mul = 256;  // d2 = trunc(4 + 1.75) = 5
    params.time2 = 4000;
    params.time2_amp = 8;
    params.time2_fft_mul = 1000;  // phase delays 0, 1000, 500 and 250 ms
    params.hor_fft_mul = 4;       // slides 0, 4, 2 and 1 columns
    render();
    const std::vector<int> h = {40, 40, 40, 40, 32, 32, 32, 32, 34, 34, 34, 34, 36, 36, 36, 36};
    const std::vector<int> col = {0, 1, 2, 3, 4, 9, 10, 11, 12, 13, 12, 13, 14, 15, 16, 16};
    expect_columns(0, col, h, "spectrum");
}

TEST_F(Qvadist, TheFirstWaveIsDelayedPerColumn) {
    still_params();
    params.time1 = 4000;
    params.time1_mul = 64;
    params.time1_amp = 6;
    show_time = 500;
    render();
    // 40 + 6 sin(2 pi ((500 - 64 x) mod 4000) / 4000), truncated
    const std::vector<int> h = {44, 43, 43, 42, 42, 41, 41, 40, 39, 39, 38, 38, 37, 37, 36, 36};
    std::vector<int> col(W);
    for (int x = 0; x < W; x++) col[x] = 20 + x;  // 500 / 25
    expect_columns(0, col, h, "first wave");
    // an amplitude too large for the picture stays inside it
    params.time1_amp = 2048;
    params.time1_mul = 0;
    show_time = 1000;
    render();
    for (int x = 0; x < W; x++) col[x] = x;  // 1000 / 25 = 40, one whole picture width
    expect_columns(0, col, std::vector<int>(W, 47), "clamped to ph - 1");
}

// A picture exactly the render size with no amplitude: the window is raised to 32 rows.
TEST_F(Qvadist, ARenderSizedPictureShowsA32RowWindow) {
    set_size(4, 40);
    make_pictures({{4, 40}});
    still_params();
    render();
    const int want_rows[][2] = {{0, 4}, {1, 4}, {2, 5}, {5, 7}, {10, 11}, {39, 35}};
    for (const auto& wr : want_rows)
        for (int x = 0; x < 4; x++) {
            EXPECT_EQ(target[wr[0] * 4 + x], texel(0, x, wr[1])) << wr[0];
        }
}

// Divisors below W / 1024 (div1_add 0 on a quiet spectrum) read the last bin, never past it.
TEST_F(Qvadist, SpectrumIndexStaysInsideTheFrameAtWideRenderSizes) {
    set_size(2048, 1);
    make_pictures({{2048, 33}});
    still_params();
    params.div1_add = 0;
    params.div1_mul = params.div2_mul = 0;  // d1 = d2 = max(1, 0)
    params.hor_fft_mul = 1;
    spectrum[1023] = 7.0f;
    render();
    std::vector<int> col(2048), h(2048, 32);
    for (int x = 0; x < 2048; x++) {
        int c = x < 1023 ? x : x + 7;
        col[x] = c >= 2048 ? 4095 - c : c;
    }
    expect_columns(0, col, h, "wide");
}

// Spectrum values far beyond any column or phase still give pixels of the picture.
TEST_F(Qvadist, ExtremeSpectrumValuesStayInsideThePicture) {
    params.pic = 0;
    params.div1_add = 1;
    for (float v : {1e30f, -1e30f, INFINITY, -INFINITY, NAN}) {
        std::fill(spectrum.begin(), spectrum.end(), v);
        spectrum[3] = 2.0f;
        render();
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                uint32_t p = target[y * W + x];
                ASSERT_EQ(p >> 24, 0u) << v;
                ASSERT_LT((int)(p & 4095), 40) << v;
                ASSERT_LT((int)(p >> 12 & 4095), 48) << v;
            }
    }
}

TEST_F(Qvadist, APicIndexOutsideTheListShowsTheNearestPicture) {
    make_pictures({{40, 48}});
    still_params();
    std::vector<int> col(W), h(W, 40);
    for (int x = 0; x < W; x++) col[x] = x;
    for (int pic : {1, 5, -3}) {  // 1 is the default: it needs two pictures
        params.pic = pic;
        render();
        expect_columns(0, col, h, "one picture");
    }
}

// With both waves, the spectrum and the slide, the frame drawn in bands of rows on the pool is
// the frame drawn in one pass.
TEST_F(Qvadist, TheFrameInBandsIsTheFrameInOnePass) {
    set_size(150, 97);
    make_pictures({{300, 240}});
    for (int i = 0; i < 8; i++) spectrum[i] = 0.1f * (float)(i + 1);
    params.pic = 0;
    params.time2_amp = 40;
    params.hor_fft_mul = 30;
    show_time = 2345;
    band_pool_start(1);
    render();
    const std::vector<uint32_t> whole = target;
    band_pool_start(4);
    target.assign(target.size(), 0x12345678u);
    render();
    band_pool_stop();
    EXPECT_EQ(target, whole);
    EXPECT_NE(whole[(size_t)50 * 150 + 70], whole[(size_t)50 * 150 + 71]);
}

TEST_F(Qvadist, AnEmptyListClearsTheFrame) {
    qvadist_pictures.count = 0;
    render();
    for (int i = 0; i < W * H; i++) {
        ASSERT_EQ(target[i], 0u);
    }
}

TEST_F(Qvadist, PostLoadAdoptsScreenSized32BitPicturesUpTo128) {
    qvadist_pictures.count = 0;
    piclib_reset();
    Picture big = {}, exact = {}, narrow = {}, grey = {}, own = {};
    picture_create32(&big, 40, 48);
    picture_create32(&exact, W, H);
    picture_create32(&narrow, W - 1, 100);
    picture_create8(&grey, 100, 100);
    picture_create32(&own, 100, 100);
    piclib_add(&big, "alfapic\\big.tga", "alfapic");
    piclib_add(&narrow, "rotozoom\\narrow.tga", "rotozoom");
    piclib_add(&grey, "noise\\grey.tga", "noise");
    piclib_add(&own, "qvadist\\own.tga", "qvadist");
    piclib_add(&exact, "picliner\\exact.tga", "picliner");
    ModuleCall call = {};
    call.name = "qvadist";
    qvadist_dispatch(MODULE_MSG_POST_LOAD, &call);
    ASSERT_EQ(qvadist_pictures.count, 2);
    EXPECT_EQ(qvadist_pictures.pictures[0], &big);
    EXPECT_EQ(qvadist_pictures.pictures[1], &exact);
    read("pic,picliner\\exact.tga");
    EXPECT_EQ(params.pic, 1);

    qvadist_pictures.count = 0;
    std::vector<Picture> many(140);
    for (size_t i = 0; i < many.size(); i++) {
        picture_create32(&many[i], W, H);
        piclib_add(&many[i], ("m" + std::to_string(i)).c_str(), "picblur");
    }
    qvadist_dispatch(MODULE_MSG_POST_LOAD, &call);
    EXPECT_EQ(qvadist_pictures.count, 128);
    EXPECT_EQ(qvadist_pictures.pictures[127], &many[125]);
    qvadist_pictures.count = 0;
    piclib_reset();
    for (Picture& p : many) picture_free(&p);
    for (Picture* p : {&big, &exact, &narrow, &grey, &own}) picture_free(p);
}

}  // namespace
