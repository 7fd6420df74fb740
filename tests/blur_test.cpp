#include "mixer/blur.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/band_pool.h"
#include "core/engine.h"
#include "base/log.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/picture.h"
#include "mixer/faders.h"
#include "mixer/mixer.h"
#include "mixer/mixer_state.h"
#include "tests/forms/form_check.h"
#include "tests/support/module_harness.h"

namespace {

constexpr int W = 16, H = 8, N = W * H;
constexpr size_t FRAME = (size_t)W * (H + 1);

uint32_t px(int b, int g, int r, int a = 0) { return (uint32_t)a << 24 | (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b; }
int chan(uint32_t p, int k) { return (int)(p >> (8 * k)) & 255; }

class BlurTest : public ::testing::Test {
protected:
    std::vector<uint32_t> work, prev, temp;
    uint32_t* const w0 = nullptr;

    static void SetUpTestSuite() {
        log_set_echo(0);
        render_width = W;
        render_height = H;
        coltab_formula_once();
        mixer_init();  // the history, the remapped map and the clamp and divide tables
        free_mem(&mixer.blur_prev_frame);  // the tests give the blur their own frames
    }
    void SetUp() override {
        render_width = W;
        render_height = H;
        work.assign(FRAME, 0);
        prev.assign(FRAME, 0);
        temp.assign(FRAME, 0);
        main_screen = work.data();
        mixer.blur_prev_frame = prev.data();
        temp_frame = temp.data();
        mixer.time_distort_type = 1;
        mixer.time_distort = 0;
        mixer.time_distort_gen = 0;
        mixer.time_distort_map = 0;
        tdistort.position = 0;
        tdistort_cache_clear();
    }
    void TearDown() override {
        main_screen = nullptr;
        mixer.blur_prev_frame = nullptr;
        temp_frame = nullptr;
    }
    void fill(uint32_t* f, uint32_t v) {
        for (int i = 0; i < N; i++) f[i] = v;
    }
};

TEST_F(BlurTest, TableRowsInOrder) {
    const char* names[] = {"motion", "lumasatur", "luma", "horizontal", "vertical", "gausian"};
    const char keys[] = {'Z', 'X', 'C', 'V', 'B', 'N'};
    for (int i = 0; i < BLUR_TYPES; i++) {
        EXPECT_STREQ(blur_types[i].name, names[i]);
        EXPECT_EQ(blur_types[i].key, keys[i]);
        EXPECT_EQ(blur_types[i].index, i);
        EXPECT_EQ(blur_type_find(names[i]), &blur_types[i]);
    }
    EXPECT_EQ(blur_types[BLUR_TYPES].blur, nullptr);
    EXPECT_EQ(blur_type_find("gaussian"), nullptr);
}

// The feedback blurs on one pixel pair: working W, previous P; the result is the working frame and
// the buffer holds the former working frame.
TEST_F(BlurTest, FeedbackBlursExactBytes) {
    struct Case {
        void (*blur)(int);
        int level;
        uint32_t w, p, want;
    };
    const Case cases[] = {
        {blur_motion, 1, px(200, 200, 200), px(0, 0, 0), px(197, 197, 197)},  // 253 / 256 towards W
        {blur_motion, 64, px(200, 200, 200), px(0, 0, 0), px(99, 99, 99)},
        {blur_motion, 127, px(200, 200, 200), px(10, 20, 30, 40), px(10, 20, 30, 40)},  // frozen
        // k = 127 x 100 / 255 = 49; min(W + 100 x 49 / 127, 255)
        {blur_lumasatur, 127, px(200, 240, 0), px(100, 100, 100, 9), px(238, 255, 38, 9)},
        {blur_lumasatur, 1, px(200, 240, 0), px(100, 100, 100), px(200, 240, 0)},
        // coltab[49][P] + coltab[78][W]
        {blur_luma, 127, px(200, 0, 127), px(100, 100, 100), px(160, 38, 116)},
        {blur_luma, 1, px(200, 0, 127), px(100, 100, 100), px(200, 0, 127)},
    };
    for (const Case& c : cases) {
        fill(work.data(), c.w);
        fill(prev.data(), c.p);
        main_screen = work.data();
        mixer.blur_prev_frame = prev.data();
        c.blur(c.level);
        EXPECT_EQ(main_screen, prev.data());
        EXPECT_EQ(mixer.blur_prev_frame, work.data());
        EXPECT_EQ(main_screen[0], c.want) << c.level;
        EXPECT_EQ(main_screen[N - 1], c.want) << c.level;
    }
}

// The feedback blurs' formula, which the lane forms compute where the blend table is the formula,
// gives the table's bytes at every level: previous pixels of every channel sum, live pixels of
// every kind.
TEST_F(BlurTest, FeedbackFormulaIsTheTablesBytes) {
    const int n = 766 * 3;
    std::vector<uint32_t> p0(n), live(n);
    uint32_t seed = 77;
    for (int i = 0; i < n; i++) {
        const int sum = i % 766, r = sum > 510 ? sum - 510 : 0, g = sum - r > 255 ? 255 : sum - r;
        // the sum over the three channels, in three orders
        p0[i] = i < 766    ? px(sum - r - g, g, r, i & 255)
                : i < 1532 ? px(g, sum - r - g, r, 255)
                           : px(r, g, sum - r - g, 3);
        seed = seed * 1103515245u + 12345u;
        live[i] = seed;
    }
    uint8_t levels[256];
    const struct {
        const char* name;
        FeedbackBlurFn formula;
        FeedbackTableFn table;
    } kinds[] = {{"luma", blur_luma_formula, blur_luma_table},
                 {"lumasatur", blur_lumasatur_formula, blur_lumasatur_table}};
    for (const auto& k : kinds)
        for (int level = 1; level <= 127; level++) {
            for (int v = 0; v < 256; v++) levels[v] = (uint8_t)(level * v / 255);
            std::vector<uint32_t> got = p0, want = p0;
            k.formula(got.data(), live.data(), level, 0, n);
            k.table(want.data(), live.data(), levels, 0, n);
            ASSERT_EQ(got, want) << k.name << " level " << level;
        }
}

// A blend table whose rows are not the formula's is looked up, at every level of the lanes.
TEST_F(BlurTest, FeedbackBlursLookUpATableThatIsNotTheFormula) {
    std::vector<uint8_t> saved(&coltab[0][0], &coltab[0][0] + 128 * 256);
    memset(coltab, 7, 128 * 256);
    const struct {
        void (*blur)(int);
        uint32_t want;
    } cases[] = {
        {blur_luma, px(14, 14, 14, 9)},        // 7 + 7
        {blur_lumasatur, px(207, 247, 7, 9)},  // W + 7
    };
    for (int simd : {SIMD_SCALAR, SIMD_AVX2})
        for (const auto& c : cases) {
            LevelScope at(simd);
            fill(work.data(), px(200, 240, 0));
            fill(prev.data(), px(100, 100, 100, 9));
            main_screen = work.data();
            mixer.blur_prev_frame = prev.data();
            c.blur(64);
            for (int i = 0; i < N; i++) ASSERT_EQ(main_screen[i], c.want) << simd << " pixel " << i;
        }
    memcpy(coltab, saved.data(), saved.size());
}

// One row with a spike in B and a ramp in G: the box averages, then the mirrored edges.
TEST_F(BlurTest, HorizontalBoxAveragesAndMirrorsTheEdges) {
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) work[y * W + x] = px(x == 5 ? 90 : 0, 10 * x, 0, 0xFF);
    blur_horizontal(3);
    const int want_b[W] = {0, 0, 0, 0, 30, 30, 30, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const int want_g[W] = {20, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 120};
    for (int y = 0; y < H; y += 7)
        for (int x = 0; x < W; x++) {
            EXPECT_EQ(chan(main_screen[y * W + x], 0), want_b[x]) << x;
            EXPECT_EQ(chan(main_screen[y * W + x], 1), want_g[x]) << x;
            EXPECT_EQ(chan(main_screen[y * W + x], 3), 0) << x;
        }

    // an even window truncates: (10x + 10x + 10) / 2
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) prev[y * W + x] = px(x == 5 ? 91 : 0, 10 * x, 0);
    main_screen = prev.data();
    mixer.blur_prev_frame = work.data();
    blur_horizontal(2);
    EXPECT_EQ(chan(main_screen[5], 0), 45);
    EXPECT_EQ(chan(main_screen[6], 0), 45);
    EXPECT_EQ(chan(main_screen[5], 1), 45);
    EXPECT_EQ(chan(main_screen[0], 1), 5);    // column 1 mirrored
    EXPECT_EQ(chan(main_screen[15], 1), 125); // column 13
}

TEST_F(BlurTest, VerticalBoxAveragesAndMirrorsTheEdges) {
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) work[y * W + x] = px(y == 3 ? 60 : 0, 10 * y, 0);
    blur_vertical(3);
    const int want_b[H] = {20, 0, 20, 20, 20, 0, 0, 20};
    const int want_g[H] = {20, 10, 20, 30, 40, 50, 60, 40};  // row 0 from row 2, row 7 from row 4
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x += 5) {
            EXPECT_EQ(chan(main_screen[y * W + x], 0), want_b[y]) << y;
            EXPECT_EQ(chan(main_screen[y * W + x], 1), want_g[y]) << y;
        }
}

// A window too large for the frame is narrowed so that the mirrored edges come from inside the
// averaged band; levels beyond that give the narrowed window's picture.
TEST_F(BlurTest, BoxWindowIsClampedToTheFrame) {
    EXPECT_EQ(blur_window_clamp(127, 720), 127);
    EXPECT_EQ(blur_window_clamp(127, 16), 10);
    EXPECT_EQ(blur_window_clamp(127, 8), 5);
    EXPECT_EQ(blur_window_clamp(5, 8), 5);
    EXPECT_EQ(blur_window_clamp(127, 1), 1);
    EXPECT_EQ(blur_window_clamp(0, 8), 1);

    struct Case {
        void (*blur)(int);
        int narrowed;
    };
    for (const Case& c : {Case{blur_horizontal, 10}, Case{blur_vertical, 5}, Case{blur_gausian, 0}}) {
        std::vector<uint32_t> source(FRAME);
        for (int i = 0; i < N; i++) source[i] = px((i * 37) & 255, (i * 11) & 255, (i * 5) & 255);
        std::copy(source.begin(), source.end(), work.begin());
        main_screen = work.data();
        mixer.blur_prev_frame = prev.data();
        c.blur(127);
        std::vector<uint32_t> big(main_screen, main_screen + N);
        if (c.narrowed) {
            std::copy(source.begin(), source.end(), work.begin());
            std::copy(source.begin(), source.end(), prev.begin());
            main_screen = work.data();
            mixer.blur_prev_frame = prev.data();
            c.blur(c.narrowed);
            EXPECT_EQ(std::vector<uint32_t>(main_screen, main_screen + N), big);
        }
    }
}

TEST_F(BlurTest, GausianIsHorizontalThenVertical) {
    for (int i = 0; i < N; i++) work[i] = px((i * 37) & 255, (i * 11) & 255, (i * 5) & 255);
    std::vector<uint32_t> a(work), b(FRAME, 0);
    blur_gausian(3);
    std::vector<uint32_t> got(main_screen, main_screen + N);
    main_screen = a.data();
    mixer.blur_prev_frame = b.data();
    blur_horizontal(3);
    blur_vertical(3);
    EXPECT_EQ(got, std::vector<uint32_t>(main_screen, main_screen + N));
}

// ---------------------------------------------------------------------------------------------
// Time distortion

// Every blur in bands of an odd-sized frame large enough to be cut gives the bytes of one thread.
TEST_F(BlurTest, BandsGiveTheBytesOfOneThread) {
    const int FW = 301, FH = 123;
    const size_t frame = (size_t)FW * (FH + 1);
    render_width = FW;
    render_height = FH;
    std::vector<uint32_t> w0(frame), p0(frame);
    uint32_t seed = 12345;
    for (size_t i = 0; i < frame; i++) {
        seed = seed * 1103515245u + 12345u;
        w0[i] = seed;
        p0[i] = seed * 2654435761u;
    }
    const BlurType* kinds[] = {blur_type_find("horizontal"), blur_type_find("vertical"), blur_type_find("gausian"),
                               blur_type_find("luma"), blur_type_find("lumasatur"), blur_type_find("motion")};
    for (const BlurType* b : kinds) {
        ASSERT_NE(b, nullptr);
        for (int level : {1, 6, 64, 127}) {
            auto run = [&](std::vector<uint32_t>& w, std::vector<uint32_t>& p) {
                w = w0;
                p = p0;
                main_screen = w.data();
                mixer.blur_prev_frame = p.data();
                b->blur(level);
                // the frames exchange: compare by content, not by which buffer holds what
                std::vector<uint32_t> both(main_screen, main_screen + frame);
                both.insert(both.end(), mixer.blur_prev_frame, mixer.blur_prev_frame + frame);
                return both;
            };
            std::vector<uint32_t> w, p;
            band_pool_stop();
            const std::vector<uint32_t> serial = run(w, p);
            band_pool_start(4);
            for (int bands : {1, 2, 3, 7, 16}) {
                band_pool_set_bands(bands);
                std::vector<uint32_t> w2, p2;
                ASSERT_EQ(run(w2, p2), serial) << b->name << " level " << level << " bands " << bands;
            }
            band_pool_set_bands(0);
            band_pool_stop();
        }
    }
    main_screen = work.data();
    mixer.blur_prev_frame = prev.data();
}

// The vertical blur's bands mirror the edge rows from the rows they wrote themselves where they
// can: short frames, in which the first or the last band only just holds those rows or does not,
// each give the bytes of one thread; so does a pass run again on the same threads, and one asked
// for from inside a band (which the pool runs whole on that thread).
TEST_F(BlurTest, VerticalBandsGiveTheBytesOfOneThreadAtEveryEdge) {
    const int FW = 37;
    auto run = [&](int fh, int level, std::vector<uint32_t> w, std::vector<uint32_t> p) {
        render_height = fh;
        main_screen = w.data();
        mixer.blur_prev_frame = p.data();
        blur_vertical(level);
        return std::vector<uint32_t>(main_screen, main_screen + (size_t)FW * (fh + 1));
    };
    render_width = FW;
    for (int fh = 4; fh <= 40; fh++)
        for (int level : {2, 3, 5, 8, 13, 20}) {
            std::vector<uint32_t> w0((size_t)FW * (fh + 1)), p0(w0.size(), 0x5A5A5A5Au);
            uint32_t seed = 777u + (uint32_t)fh;
            for (uint32_t& v : w0) v = seed = seed * 1103515245u + 12345u;
            band_pool_stop();
            const std::vector<uint32_t> serial = run(fh, level, w0, p0);
            band_pool_start(4);
            for (int bands : {2, 3, 4, 5, 7}) {
                band_pool_set_bands(bands);
                for (int again = 0; again < 2; again++)
                    ASSERT_EQ(run(fh, level, w0, p0), serial) << "height " << fh << " level " << level << " bands " << bands;
                std::vector<uint32_t> inside;
                band_rows(2, [&](int b0, int) {
                    if (b0 == 0) inside = run(fh, level, w0, p0);
                }, 2);
                ASSERT_EQ(inside, serial) << "height " << fh << " level " << level << " bands " << bands << " inside a band";
            }
            band_pool_set_bands(0);
            band_pool_stop();
        }
    render_width = W;
    render_height = H;
    main_screen = work.data();
    mixer.blur_prev_frame = prev.data();
}

// The box blurs at the level in force against the scalar level on odd frames, every window from 1
// to 127, with a guard band after each frame.
TEST_F(BlurTest, BoxBlursMatchTheScalarLevel) {
    const struct {
        int w, h;
    } sizes[] = {{301, 133}, {257, 131}};
    constexpr size_t GUARD = 64;
    for (const auto& sz : sizes) {
        render_width = sz.w;
        render_height = sz.h;
        const size_t frame = (size_t)sz.w * (sz.h + 1) + GUARD;
        std::vector<uint32_t> w0(frame), p0(frame);
        uint32_t seed = 99;
        for (size_t i = 0; i < frame; i++) {
            seed = seed * 1103515245u + 12345u;
            w0[i] = seed;
            p0[i] = seed * 2654435761u;
        }
        for (const char* name : {"horizontal", "vertical"}) {
            const BlurType* b = blur_type_find(name);
            for (int level = 1; level <= 127; level += level < 8 ? 1 : 11) {
                auto run = [&] {
                    std::vector<uint32_t> w = w0, p = p0;
                    main_screen = w.data();
                    mixer.blur_prev_frame = p.data();
                    b->blur(level);
                    std::vector<uint32_t> both(main_screen, main_screen + frame);
                    both.insert(both.end(), mixer.blur_prev_frame, mixer.blur_prev_frame + frame);
                    return both;
                };
                std::vector<uint32_t> want;
                {
                    LevelScope scalar(SIMD_SCALAR);
                    want = run();
                }
                ASSERT_EQ(run(), want) << name << " level " << level;
            }
        }
    }
    render_width = W;
    render_height = H;
    main_screen = work.data();
    mixer.blur_prev_frame = prev.data();
}

TEST_F(BlurTest, RemapSaturatesTwiceTheLevel) {
    std::vector<uint8_t> map(N, 0);
    const uint8_t values[] = {0, 1, 100, 128, 200, 255};
    for (int i = 0; i < N; i++) map[i] = values[i % 6];
    tdistort_remap(255, map.data());
    const uint8_t want255[] = {0, 1, 199, 255, 255, 255};
    for (int i = 0; i < N; i++) {
        ASSERT_EQ(mixer.time_distort_map_bytes[i], want255[i % 6]) << i;
    }
    tdistort_remap(64, map.data());
    const uint8_t want64[] = {0, 0, 50, 64, 100, 127};
    for (int i = 0; i < N; i++) {
        ASSERT_EQ(mixer.time_distort_map_bytes[i], want64[i % 6]) << i;
    }

    // a frame whose size is not a multiple of eight: the last bytes too
    render_width = 5;
    render_height = 3;
    memset(mixer.time_distort_map_bytes, 7, 15);
    tdistort_remap(255, map.data());
    for (int i = 0; i < 15; i++) {
        EXPECT_EQ(mixer.time_distort_map_bytes[i], want255[i % 6]) << i;
    }
}

// Frames 1, 2, 3 ... with every byte 10 x k; the map picks each pixel's age.
class TimeDistortTest : public BlurTest {
protected:
    std::vector<uint32_t> out;
    void SetUp() override {
        BlurTest::SetUp();
        out.assign(FRAME, 0);
        if (fader_map_count() == 0) {
            Picture map = {};
            picture_create8(&map, W, H);
            ASSERT_EQ(fader_map_add('T', &map, "test"), 1);
        }
        map_bytes = static_cast<uint8_t*>(fader_map_get(0)->map.pixels);
        memset(map_bytes, 0, N);
    }
    // Runs frames first .. last through the time distortion; returns the last output.
    void run(int first, int last, uint8_t* first_use) {
        for (int k = first; k <= last; k++) {
            const uint32_t v = (uint32_t)(10 * k) * 0x01010101u;
            for (int i = 0; i < N; i++) out[i] = v;
            tdistort_frame(out.data(), first_use);
        }
    }
    uint8_t* map_bytes = nullptr;
};

TEST_F(TimeDistortTest, ZeroMapShowsTheFrameBeforeTheCurrentOne) {
    mixer.time_distort = 10;
    uint8_t used = 0;
    run(1, 1, &used);
    EXPECT_EQ(used, 1);
    EXPECT_EQ(out[0], 10u * 0x01010101u);  // the history was filled with the first frame
    run(2, 2, &used);
    EXPECT_EQ(out[0], 10u * 0x01010101u);
    run(3, 20, &used);
    EXPECT_EQ(out[N - 1], 190u * 0x01010101u);
    EXPECT_EQ(tdistort.position, 20 % TIME_DISTORT_HISTORY);
}

// The first frame fills every frame of the history, every row of it, also in bands on the pool.
TEST_F(TimeDistortTest, FirstFrameFillsTheWholeHistoryInBands) {
    mixer.time_distort = 0;
    for (int threads : {1, 4}) {
        band_pool_start(threads);
        for (int k = 0; k < TIME_DISTORT_HISTORY; k++) memset(mixer.time_distort_history[k], 0x77, (size_t)N * 4);
        uint8_t used = 0;
        run(3, 3, &used);
        band_pool_stop();
        for (int k = 0; k < TIME_DISTORT_HISTORY; k++)
            for (int i = 0; i < N; i++)
                ASSERT_EQ(mixer.time_distort_history[k][i], 30u * 0x01010101u) << threads << " " << k << " " << i;
    }
}

TEST_F(TimeDistortTest, MapValuesPickAgesAndBlendNeighbours) {
    mixer.time_distort = 128;  // remapped value = map value
    for (int x = 0; x < W; x++) map_bytes[x] = (uint8_t)(16 * x);  // row 0: x + 1 frames back
    map_bytes[W] = 255;                                             // oldest blended 15/16 to current
    map_bytes[W + 1] = 8;                                           // half way from 1 to 2 frames back
    uint8_t used = 0;
    run(1, 20, &used);
    for (int x = 0; x < W; x++) {
        EXPECT_EQ(out[x], (uint32_t)(190 - 10 * x) * 0x01010101u) << x;
    }
    EXPECT_EQ(out[W], 190u * 0x01010101u);      // 40 + (200 - 40) x 15 / 16
    EXPECT_EQ(out[W + 1], 185u * 0x01010101u);  // 190 + (180 - 190) x 8 / 16

    mixer.time_distort_type = TDISTORT_FAST;  // the older frame alone
    run(21, 21, &used);
    EXPECT_EQ(out[W], 50u * 0x01010101u);  // 16 frames back
    EXPECT_EQ(out[W + 1], 200u * 0x01010101u);
    EXPECT_EQ(out[3], 170u * 0x01010101u);
}

TEST_F(TimeDistortTest, FrameMapTakesTheCurrentFramesLuma) {
    mixer.time_distort = 128;
    mixer.time_distort_type = TDISTORT_FRAMEMAP;
    uint8_t used = 0;
    run(1, 20, &used);
    // luma of 200 is 198: 12 and 13 frames back blended 6/16: 70 + (60 - 70) x 6 / 16
    EXPECT_EQ(out[0], 67u * 0x01010101u);
    EXPECT_EQ(tdistort.cache_level, -1);
}

TEST_F(TimeDistortTest, FaderMapIsRemappedOnlyWhenLevelOrMapChange) {
    mixer.time_distort = 128;
    uint8_t used = 0;
    run(1, 1, &used);
    EXPECT_EQ(tdistort.cache_level, 128);
    EXPECT_EQ(tdistort.cache_map, 0);
    map_bytes[0] = 200;
    run(2, 2, &used);
    EXPECT_EQ(mixer.time_distort_map_bytes[0], 0);  // cached
    mixer.time_distort = 64;
    run(3, 3, &used);
    EXPECT_EQ(mixer.time_distort_map_bytes[0], 100);
}

TEST_F(TimeDistortTest, GeneratorLevelIsClampedAndZeroOnlyRecords) {
    mixer.time_distort = 3;
    mixer.time_distort_gen = 1;
    mixer.gen.out_sin = -10;  // level 0: the frame is stored, not changed
    uint8_t used = 0;
    run(1, 5, &used);
    EXPECT_EQ(out[0], 50u * 0x01010101u);
    EXPECT_EQ(mixer.time_distort_history[4][0], 50u * 0x01010101u);
    mixer.gen.out_sin = 0;
}

}  // namespace

namespace {

// The interpolating time distortion at the level in force against the scalar one: random ages and
// map bytes (neighbours sharing their ages in runs, and not), odd pixel counts, a guard band after.
TEST(TimeDistortMix, MatchesTheScalarForm) {
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int n : {1, 7, 8, 9, 15, 17, 31, 333, 1283, 4099}) {
        constexpr int GUARD = 16;
        std::vector<std::vector<uint32_t>> frames(TIME_DISTORT_HISTORY, std::vector<uint32_t>(n + GUARD));
        const uint32_t* age[TIME_DISTORT_HISTORY];
        for (int k = 0; k < TIME_DISTORT_HISTORY; k++) {
            for (uint32_t& p : frames[k]) p = next();
            age[k] = frames[k].data();
        }
        std::vector<uint8_t> map(n + GUARD);
        for (int i = 0; i < n + GUARD; i++) map[i] = (i / 24) % 2 ? (uint8_t)next() : (uint8_t)(0x50 | (next() & 15));
        std::vector<uint32_t> base(n + GUARD);
        for (uint32_t& p : base) p = next();
        std::vector<uint32_t> want = base;
        blur_scalar::tdistort_mix(want.data(), age, map.data(), n);
        // written out: f = 8 halves the difference, and a negative step truncates towards zero
        if (n == 1) {
            const uint32_t a = frames[map[0] >> 4][0], b = frames[(map[0] >> 4) + 1][0];
            const int f = map[0] & 15;
            for (int k = 0; k < 4; k++) {
                const int ca = (a >> (8 * k)) & 255, cb = (b >> (8 * k)) & 255;
                const int d = (cb - ca) * f;
                EXPECT_EQ((int)((want[0] >> (8 * k)) & 255), ca + (d < 0 ? -(-d / 16) : d / 16));
            }
        }
        std::vector<uint32_t> got = base;
        tdistort_mix(got.data(), age, map.data(), n);
        ASSERT_EQ(got, want) << "n " << n;
    }
    // the truncation on a written-out pixel: a = 100, b = 0, f = 1 gives 100 - 6 = 94 (not 93)
    std::vector<uint32_t> a(8, 100), b(8, 0), out(8, 0);
    const uint32_t* age[TIME_DISTORT_HISTORY];
    for (int k = 0; k < TIME_DISTORT_HISTORY; k++) age[k] = k == 1 ? b.data() : a.data();
    std::vector<uint8_t> map(8, 0x01);
    tdistort_mix(out.data(), age, map.data(), 8);
    EXPECT_EQ(out[7], 94u);
}

}  // namespace
