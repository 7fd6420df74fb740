#include "sources/scenes/tshows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/frame.h"
#include "base/script_values.h"
#include "core/source_table.h"
#include "gfx/gfxlib.h"
#include "gfx/pixel_ops.h"
#include "mixer/sources.h"
#include "tests/support/log_capture.h"
#include "tests/support/module_harness.h"
#include "tests/support/temp_dir.h"

namespace {

// The durations as the module starts with them; a test that changes them puts these back.
void restore_default_durations() {
    backgrshow_fade_in = 5000, backgrshow_still = 3000, backgrshow_fade_out = 3000;
    claimshow_fade_in = 5000, claimshow_fade_text_in = 5000, claimshow_still = 3000, claimshow_fade_out = 3000;
    claimshow_fade_text_out = 3000, claimshow_fade_text_start = 0;
    prodshow_fade_in = 4000, prodshow_fade_text_in = 3000, prodshow_fade_text_start = 4000, prodshow_still = 4500;
    themeshow_fade_in = 3000, themeshow_fade_text_in = 3000, themeshow_fade_text_start = 3000, themeshow_still = 4500;
    backgrshow_length = 11000, claimshow_length = 11000, prodshow_length = 8500, themeshow_length = 7500;
}

class Shows : public ::testing::Test {
protected:
    std::vector<uint32_t> work;
    void SetUp() override {
        coltab_formula_once();
        script_symbols_clear();
        restore_default_durations();
        show_time = 0;
    }
    void TearDown() override {
        script_symbols_clear();
        restore_default_durations();
        for (uint32_t*& w : work_frames) w = nullptr;
        restore_render_size();
        show_time = 0;
    }
    void use_work_frame(int slot) {
        work = frame_buffer(0x77777777u);
        work_frames[slot] = work.data();
    }
    template <typename Params>
    Params reset(ModuleDispatch dispatch) {
        Params p = {};
        module_reset(dispatch, ModuleCall{}, &p, sizeof p);
        return p;
    }
    template <typename Params>
    void tick(ModuleDispatch dispatch, Params* p) {
        ModuleCall call = module_call(1, p, nullptr);
        dispatch(MODULE_MSG_TICK, &call);
    }
    template <typename Params>
    uint32_t* render(ModuleDispatch dispatch, Params* p, std::vector<uint32_t>& frame) {
        uint32_t* f = frame.data();
        ModuleCall call = module_call(1, p, &f);
        dispatch(MODULE_MSG_FRAME, &call);
        return f;
    }
};

TEST_F(Shows, FadeRampAndWipeTablesRunAsTheirFiveRuns) {
    uint8_t ramp[SHOW_RAMP];
    show_fade_ramp(ramp);
    const int ramp_at[][2] = {{0, 0},      {255, 0},     {256, 0},    {257, 1},  {511, 255},
                              {512, 255},  {767, 255},   {768, 255},  {769, 254}, {1023, 0},
                              {1024, 0},   {1279, 0}};
    for (auto& c : ramp_at) {
        EXPECT_EQ(ramp[c[0]], c[1]) << c[0];
    }
    uint8_t wipe[SHOW_WIPE_CLAIM];
    memset(wipe, 0xAA, sizeof wipe);
    show_wipe_table(wipe, SHOW_WIPE);
    const int wipe_at[][2] = {{0, 0}, {1279, 0}, {1280, 0}, {1281, 0}, {1286, 1}, {2559, 254}, {2560, 255}, {3839, 255}};
    for (auto& c : wipe_at) {
        EXPECT_EQ(wipe[c[0]], c[1]) << c[0];
    }
    EXPECT_EQ(wipe[3840], 0xAA);  // the short table stops at 3840
    show_wipe_table(wipe, SHOW_WIPE_CLAIM);
    const int claim_at[][2] = {{3839, 255}, {3840, 255}, {3845, 255}, {3846, 254}, {5119, 1}, {5120, 0}, {6399, 0}};
    for (auto& c : claim_at) {
        EXPECT_EQ(wipe[c[0]], c[1]) << c[0];
    }
}

TEST_F(Shows, WaveTablesStartAndEndOnTheirAngles) {
    int32_t wave[SHOW_WAVE_TABLE];
    show_wave_build(wave, 0);
    EXPECT_EQ(wave[0], 195);
    EXPECT_EQ(wave[1], 193);
    EXPECT_EQ(wave[2047], 112);
    EXPECT_EQ(wave[SHOW_WAVE + 0], 180);
    EXPECT_EQ(wave[SHOW_WAVE + 2047], 167);
    // the jittered tables take two rand() values an entry, A's first
    struct Jittered {
        int which, a0, a2047, b0, b2047, b2048, b2303;
    };
    for (const Jittered& c : {Jittered{1, 129, 194, 157, 223, 218, 94}, Jittered{2, 100, 215, 130, 88, 82, 217}}) {
        srand(1);
        show_wave_build(wave, c.which);
        const int next = rand();
        EXPECT_EQ(wave[0], c.a0) << c.which;
        EXPECT_EQ(wave[2047], c.a2047) << c.which;
        EXPECT_EQ(wave[SHOW_WAVE], c.b0) << c.which;
        EXPECT_EQ(wave[SHOW_WAVE + 2047], c.b2047) << c.which;
        // wave B runs on to the last entry a lookup reaches, on its formula without the jitter
        EXPECT_EQ(wave[SHOW_WAVE + 2048], c.b2048) << c.which;
        EXPECT_EQ(wave[SHOW_WAVE + 2303], c.b2303) << c.which;
        // and the load leaves the generator 4096 draws on, where the modules after it start
        srand(1);
        for (int i = 0; i < 2 * SHOW_WAVE; i++) rand();
        EXPECT_EQ(rand(), next) << c.which;
    }
}

TEST_F(Shows, PlasmaMapsHoldTheirSineSums) {
    ShowPlasmaMaps maps = {};
    show_plasma_build(&maps);
    ASSERT_EQ(maps.first.width, 1920);
    ASSERT_EQ(maps.second.height, 1920);
    struct At {
        int row, column, first, second;
    };
    const At cases[] = {{0, 0, 75, 97},       {0, 1919, 66, 100},   {1919, 0, 91, 97},
                        {1919, 1919, 82, 100}, {100, 700, 68, 54},   {1000, 333, 102, 85}};
    const uint8_t* f = (const uint8_t*)maps.first.pixels;
    const uint8_t* s = (const uint8_t*)maps.second.pixels;
    for (const At& c : cases) {
        EXPECT_EQ(f[c.row * 1920 + c.column], c.first) << c.row << "," << c.column;
        EXPECT_EQ(s[c.row * 1920 + c.column], c.second) << c.row << "," << c.column;
    }
    picture_free(&maps.first);
    picture_free(&maps.second);
}

TEST_F(Shows, FadeBaseFollowsThePhases) {
    const int cases[][2] = {{0, 0}, {2500, 256}, {4999, 511}, {5000, 512}, {8000, 512}, {8001, 512}, {9500, 768}, {11000, 1024}};
    for (auto& c : cases) {
        EXPECT_EQ(show_fade_base(c[0], 5000, 3000, 3000), c[1]) << c[0];
    }
}

// One row of eight pixels, the same value in all four channels.
std::vector<uint32_t> box_blur_row(int n) {
    use_render_size(8, 2);
    const uint8_t v[8] = {0, 30, 60, 255, 0, 9, 90, 3};
    std::vector<uint32_t> frame = frame_buffer(0);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 8; x++) frame[y * 8 + x] = v[x] * 0x01010101u;
    std::vector<uint32_t> work = frame_buffer(0xEEEEEEEEu);
    work_frames[1] = work.data();
    uint32_t* f = frame.data();
    ModuleCall call = module_call(1, nullptr, &f);
    show_box_blur(&call, n);
    EXPECT_EQ(f, work.data());  // the caller's frame is the blurred one
    EXPECT_EQ(work_frames[1], frame.data());
    std::vector<uint32_t> row(f + 8, f + 16);  // the second row, as every row
    for (uint32_t& p : row) {
        EXPECT_EQ(p, (p & 0xFF) * 0x01010101u);
        p &= 0xFF;
    }
    work_frames[1] = nullptr;
    return row;
}

TEST_F(Shows, BoxBlurTakesRunningMeansAndMirrorsTheEdges) {
    struct Case {
        int n;
        std::vector<uint32_t> row;
    };
    const Case cases[] = {
        // n 1 keeps all but the last pixel, which takes its left neighbour
        {1, {0, 30, 60, 255, 0, 9, 90, 90}},
        {3, {30, 30, 115, 105, 88, 33, 33, 88}},
        // an even n: the right mirror also rewrites the last blurred pixel
        {4, {86, 86, 86, 86, 81, 81, 86, 86}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(box_blur_row(c.n), c.row) << c.n;
    }
}

// The SSE2 form against the scalar reference, every radius, rows of random bytes of odd widths.
TEST_F(Shows, BoxBlurRowMatchesTheScalarReference) {
    uint32_t seed = 77;
    for (int W : {259, 300, 1281}) {
        std::vector<uint32_t> src(W);
        for (uint32_t& p : src) p = seed = seed * 1664525u + 1013904223u;
        src[3] = 0xFFFFFFFFu, src[4] = 0xFFFFFFFFu, src[5] = 0;  // extremes of the sums
        for (int n = 1; n <= 255 && n < W - 1; n++) {
            std::vector<uint32_t> a(W + 2, 0xABABABABu), b(W + 2, 0xABABABABu);
            show_box_blur_row_scalar(src.data(), a.data(), W, n);
            show_box_blur_row(src.data(), b.data(), W, n);
            ASSERT_EQ(a, b) << "W " << W << " n " << n;
        }
    }
    // every mean of n pixels of one value is that value
    std::vector<uint32_t> flat(300, 0xFFFEFD00u), out(300);
    for (int n = 1; n <= 255; n++) {
        show_box_blur_row(flat.data(), out.data(), 300, n);
        ASSERT_EQ(out[150], 0xFFFEFD00u) << n;
    }
}

TEST_F(Shows, ScriptValuesReplaceDurationsClampedAtReset) {
    show_time = 1000;
    script_define("backgrshow_fade_in", 2000);
    script_define("backgrshow_fade_out", -50);
    script_define("prodshow_still", 0);
    script_define("themeshow_still", 999999999);
    LogCapture log;
    TBackgrshowParams b = reset<TBackgrshowParams>(t_backgrshow_dispatch);
    EXPECT_EQ(b.start_time, 1000);
    EXPECT_EQ(backgrshow_fade_in, 2000);
    EXPECT_EQ(backgrshow_still, 3000);
    EXPECT_EQ(backgrshow_fade_out, 0);
    EXPECT_EQ(backgrshow_length, 5000);
    EXPECT_TRUE(log.has("> shows < $backgrshow_fade_out -50 out of range, taken as 0"));
    reset<TProdshowParams>(t_prodshow_dispatch);
    EXPECT_EQ(prodshow_length, 4000);  // the fade-in alone
    TThemeshowParams t = reset<TThemeshowParams>(t_themeshow_dispatch);
    EXPECT_EQ(themeshow_still, SHOW_DURATION_MAX);
    EXPECT_EQ(themeshow_length, 3000 + SHOW_DURATION_MAX);
    EXPECT_EQ(t.theme, 0);
    EXPECT_EQ(t.no_shake, 1);
    // the values stay for the rest of the run, also when a later reset finds no script value
    script_symbols_clear();
    reset<TBackgrshowParams>(t_backgrshow_dispatch);
    EXPECT_EQ(backgrshow_fade_in, 2000);
}

TEST_F(Shows, TickMovesTheStartByWholeCycles) {
    struct Case {
        int now, start;
    };
    // cycle 11000 from 1000: at exactly one cycle the start holds (the test is strictly greater)
    const Case cases[] = {{1000, 1000}, {12000, 1000}, {12001, 12000}, {23000, 12000}, {1000 + 11000 * 50 + 7, 1000 + 11000 * 50}};
    for (const Case& c : cases) {
        show_time = 1000;
        TBackgrshowParams p = reset<TBackgrshowParams>(t_backgrshow_dispatch);
        show_time = c.now;
        tick(t_backgrshow_dispatch, &p);
        EXPECT_EQ(p.start_time, c.start) << c.now;
    }
    // a zero cycle never advances, and never hangs
    script_define("backgrshow_fade_in", 0);
    script_define("backgrshow_still", 0);
    script_define("backgrshow_fade_out", 0);
    show_time = 0;
    TBackgrshowParams p = reset<TBackgrshowParams>(t_backgrshow_dispatch);
    show_time = 5000;
    tick(t_backgrshow_dispatch, &p);
    EXPECT_EQ(p.start_time, 0);
}

// The dissolve at the cycle's phase edges: transparent at the start, opaque from the end of the
// fade-in through the still phase, transparent again at the cycle's end.
TEST_F(Shows, BackgroundShowsThroughItsPhases) {
    use_render_size(64, 36);
    ModuleCall load = {};
    {
        TempDir dir;  // no pictures: the load logs them and goes on
        t_backgrshow_dispatch(MODULE_MSG_LOAD, &load);
    }
    for (int i = 0; i < SHOW_BACKGROUNDS; i++)
        make_picture32(&backgrshow_pictures[i], 64, 36, [i](int, int) { return 0xFF102030u + (uint32_t)i; });
    struct Case {
        int e;
        int backgr;
        uint32_t pixel;  // every pixel
    };
    const Case cases[] = {{0, 0, 0}, {5000, 0, 0x00102030}, {6500, 2, 0x00102032}, {11000, 1, 0}, {11001, 3, 0}};
    for (const Case& c : cases) {
        show_time = 100;
        TBackgrshowParams p = reset<TBackgrshowParams>(t_backgrshow_dispatch);
        p.backgr = c.backgr;
        show_time = 100 + c.e;
        tick(t_backgrshow_dispatch, &p);
        std::vector<uint32_t> frame = frame_buffer(0x55555555u);
        render(t_backgrshow_dispatch, &p, frame);
        int wrong = 0;
        for (int i = 0; i < 64 * 36; i++) wrong += frame[i] != c.pixel;
        EXPECT_EQ(wrong, 0) << c.e;
    }
    // past the loaded pictures: black
    TBackgrshowParams p = reset<TBackgrshowParams>(t_backgrshow_dispatch);
    p.backgr = 4;
    std::vector<uint32_t> frame = frame_buffer(0x55555555u);
    render(t_backgrshow_dispatch, &p, frame);
    EXPECT_EQ(frame[0], 0u);
    // a picture smaller than the frame gets only its own pixels' alpha
    make_picture32(&backgrshow_pictures[0], 8, 4, [](int, int) { return 0xFF405060u; });
    p.backgr = 0;
    show_time = p.start_time + 6000;
    render(t_backgrshow_dispatch, &p, frame);
    EXPECT_EQ(frame[0], 0x00405060u);
    EXPECT_EQ(frame[8], 0u);
    for (Picture& pic : backgrshow_pictures) picture_free(&pic);
}

// The plasma frame a row at a time against the reference steps: the frame and the picture's
// alpha, pictures wider, narrower and shorter than the frame, through every phase.
TEST_F(Shows, PlasmaDissolveRowsMatchTheReference) {
    static ShowPlasmaMaps maps;
    if (!maps.first.pixels) show_plasma_build(&maps);
    uint32_t seed = 5;
    for (const int size : {0, 1, 2}) {
        const int W = size == 2 ? 1283 : 203, H = size == 2 ? 19 : 37;
        use_render_size(W, H);
        const int pw[] = {W + 9, W - 13, 7}, ph[] = {H + 3, H - 5, H};
        Picture pic = {};
        make_picture32(&pic, pw[size], ph[size], [&](int, int) { return seed = seed * 1664525u + 1013904223u; });
        const std::vector<uint32_t> start((uint32_t*)pic.pixels, (uint32_t*)pic.pixels + (size_t)pic.width * pic.height);
        for (const int e : {0, 1234, 4999, 6000, 8500, 9999, 11000}) {
            show_time = 7 * e + 333;
            std::vector<uint32_t> want, want_pic;
            for (const bool rows : {false, true}) {
                memcpy(pic.pixels, start.data(), start.size() * 4);
                std::vector<uint32_t> frame = frame_buffer(0x55555555u);
                show_plasma_dissolve(frame.data(), &pic, &maps, e, 5000, 3000, 3000, rows);
                std::vector<uint32_t> now((uint32_t*)pic.pixels, (uint32_t*)pic.pixels + start.size());
                if (!rows) {
                    want = frame, want_pic = now;
                    continue;
                }
                ASSERT_EQ(frame, want) << "size " << size << " e " << e;
                ASSERT_EQ(now, want_pic) << "size " << size << " e " << e;
            }
        }
        picture_free(&pic);
    }
}

TEST_F(Shows, MissingPicturesDrawBlackWithALogLine) {
    use_render_size(64, 36);
    TempDir dir;
    LogCapture log;
    struct Case {
        ModuleDispatch dispatch;
        const char* line;
    };
    const Case cases[] = {
        {t_backgrshow_dispatch, "> t_backgrshow < 4 of 4 pictures missing: they show black"},
        {t_claimshow_dispatch, "> t_claimshow < 6 of 6 pictures missing: they show black"},
        {t_prodshow_dispatch, "> t_prodshow < 2 of 2 pictures missing: they show black"},
        {t_slideshow_dispatch, "> t_slideshow < 26 of 26 pictures missing: they show black"},
        {t_themeshow_dispatch, "> t_themeshow < 48 of 48 pictures missing: they show black"},
    };
    for (const Case& c : cases) {
        ModuleCall load = {};
        c.dispatch(MODULE_MSG_LOAD, &load);
        EXPECT_EQ(load.load_failed, 0);
        EXPECT_TRUE(log.has(c.line)) << c.line;
        uint8_t block[16] = {};
        ModuleCall reset_call = {};
        c.dispatch(MODULE_MSG_RESET, &reset_call);
        memcpy(block, reset_call.static_params, (size_t)reset_call.params_size);
        std::vector<uint32_t> frame = frame_buffer(0x55555555u);
        uint32_t* f = frame.data();
        ModuleCall call = module_call(1, block, &f);
        c.dispatch(MODULE_MSG_FRAME, &call);
        int lit = 0;
        for (int i = 0; i < 64 * 36; i++) lit += frame[i] != 0;
        EXPECT_EQ(lit, 0) << c.line;
    }
    EXPECT_TRUE(log.has("FILEREAD ERROR: tirn\\backgrshow\\bg1.tga"));
}

// The shine with the defaults: windows 4250-5000, 5125-5875 and 7250-8000 ms of the cycle, the
// picture sweeping from -1280 to 2560 across each. Black background, so only the shine shows:
// level 150 of an opaque white gives 148 a channel and raises the alpha by 149.
TEST_F(Shows, ClaimShineComesInItsThreeWindows) {
    use_render_size(1280, 4);
    make_picture32(&claimshow_background, 1280, 4, [](int, int) { return 0xFF000000u; });
    make_picture32(&claimshow_shine, 1280, 4, [](int, int) { return 0xFFFFFFFFu; });
    for (Picture& c : claimshow_claims) picture_free(&c);
    if (!claimshow_maps.first.pixels) show_plasma_build(&claimshow_maps);
    struct Case {
        int e;
        int x;  // the shine's left edge, 1280 none on the frame
    };
    const Case cases[] = {{4250, 1280}, {4500, 0}, {4999, 1280}, {5000, 1280}, {5125, 1280},
                          {5500, 640},  {5874, 1280}, {7000, 1280}, {7600, 512}, {8000, 1280}};
    for (const Case& c : cases) {
        show_time = 0;
        TClaimshowParams p = reset<TClaimshowParams>(t_claimshow_dispatch);
        show_time = c.e;
        std::vector<uint32_t> frame = frame_buffer(0x55555555u);
        render(t_claimshow_dispatch, &p, frame);
        for (int x : {0, 511, 512, 639, 640, 1279}) {
            const uint32_t expected = x >= c.x ? 0x95949494u : 0u;
            EXPECT_EQ(frame[1280 + x], expected) << "e " << c.e << " x " << x;
        }
    }
    // the background alone
    TClaimshowParams p = reset<TClaimshowParams>(t_claimshow_dispatch);
    p.bg = 1;
    show_time = 4500;
    std::vector<uint32_t> frame = frame_buffer(0x55555555u);
    render(t_claimshow_dispatch, &p, frame);
    EXPECT_EQ(frame[1280 + 640], 0u);
    picture_free(&claimshow_background);
    picture_free(&claimshow_shine);
}

// The slide by elapsed time: image k + 1 from row 205, opaque in the still phase, drawn
// column by column at its own x.
TEST_F(Shows, SlideshowShowsTheSlideOfItsTime) {
    use_render_size(1280, 720);
    for (int k = 0; k < SHOW_SLIDES; k++) {
        make_picture32(&slideshow_images[k], 1280, 515, [k](int, int) { return 0xFF000000u | (uint32_t)(k + 1) << 16; });
        picture_free(&slideshow_texts[k]);
    }
    struct Case {
        int e;
        int slide;
    };
    const Case cases[] = {{5000, 0}, {18000 + 5000, 1}, {18000 * 12 + 16499, 12}, {18000 * 13 + 5000, 0}};
    for (const Case& c : cases) {
        show_time = 50;
        TSlideshowParams p = reset<TSlideshowParams>(t_slideshow_dispatch);
        show_time = 50 + c.e;
        tick(t_slideshow_dispatch, &p);
        std::vector<uint32_t> frame = frame_buffer(0x55555555u);
        render(t_slideshow_dispatch, &p, frame);
        EXPECT_EQ(frame[204 * 1280 + 600] & 0xFFFFFF, 0xE6E6E6u) << c.e;  // the grey above the slide
        EXPECT_EQ(frame[205 * 1280 + 600] & 0xFFFFFF, (uint32_t)(c.slide + 1) << 16) << c.e;
        EXPECT_EQ(frame[719 * 1280 + 1279] & 0xFFFFFF, (uint32_t)(c.slide + 1) << 16) << c.e;
    }
    for (Picture& pic : slideshow_images) picture_free(&pic);
}

// t_prodshow in its still phase: the product row by row from row 103 at full level, and the text
// revealed once its fade is over.
TEST_F(Shows, ProductAndTextInTheStillPhase) {
    use_render_size(1280, 720);
    make_picture32(&prodshow_product, 1280, 514, [](int c, int r) { return c < 100 ? 0u : 0xFF000000u | (uint32_t)r; });
    make_picture32(&prodshow_text, 1280, 10, [](int c, int) { return c >= 1000 ? 0xFF00FF00u : 0u; });
    show_time = 0;
    TProdshowParams p = reset<TProdshowParams>(t_prodshow_dispatch);
    // the text starts at 4000 and takes 3000 to be revealed
    for (int e : {4000, 7000, 8499}) {
        show_time = e;
        std::vector<uint32_t> frame = frame_buffer(0x55555555u);
        uint32_t* f = render(t_prodshow_dispatch, &p, frame);
        EXPECT_EQ(f, frame.data()) << e;  // no blur after the fade-in
        EXPECT_EQ(f[102 * 1280 + 500] & 0xFFFFFF, 0xE6E6E6u) << e;
        EXPECT_EQ(f[(103 + 300) * 1280 + 500] & 0xFFFFFF, 300u) << e;
        EXPECT_EQ(f[(103 + 300) * 1280 + 50] & 0xFFFFFF, 0xE6E6E6u) << e;
        if (e >= 7000) {
            EXPECT_EQ(f[103 * 1280 + 1100] & 0xFFFFFF, 0x00FF00u) << e;
        }
    }
    // at 4200 the wipe stands at 170: no column of the text shows yet
    show_time = 4200;
    std::vector<uint32_t> frame = frame_buffer(0x55555555u);
    uint32_t* f = render(t_prodshow_dispatch, &p, frame);
    EXPECT_EQ(f[103 * 1280 + 1100] & 0xFFFFFF, 0u);  // product row 0 is 0 from column 100
    picture_free(&prodshow_product);
    picture_free(&prodshow_text);
}

// t_themeshow after reset: no_shake 1, so the fade-in blurs smoothly from radius 192 down, with
// no jitter; the blur goes through the slot's work frame.
TEST_F(Shows, ThemeFadeInBlursSmoothlyAfterReset) {
    use_render_size(320, 8);
    use_work_frame(1);
    for (int k = 0; k < SHOW_THEMES; k++) {
        make_picture32(&themeshow_pictures[k], 320, 8, [](int, int) { return 0xFF204060u; });
        picture_free(&themeshow_texts[k]);
    }
    show_time = 0;
    TThemeshowParams p = reset<TThemeshowParams>(t_themeshow_dispatch);
    EXPECT_EQ(p.no_shake, 1);
    std::vector<uint32_t> frame = frame_buffer(0x55555555u);
    uint32_t* before = work_frames[1];
    uint32_t* f = render(t_themeshow_dispatch, &p, frame);
    EXPECT_EQ(f, before);  // exchanged with the work frame
    show_time = 3000;       // after the fade-in: no blur, the picture at full level
    std::vector<uint32_t> still = frame_buffer(0x55555555u);
    uint32_t* g = render(t_themeshow_dispatch, &p, still);
    EXPECT_EQ(g, still.data());
    EXPECT_EQ(g[4 * 320 + 100] & 0xFFFFFF, 0x204060u);
    for (Picture& pic : themeshow_pictures) picture_free(&pic);
}

TEST_F(Shows, ParameterLinesAndBlocks) {
    struct Size {
        ModuleDispatch dispatch;
        int size;
    };
    for (const Size& s : {Size{t_backgrshow_dispatch, 8}, Size{t_claimshow_dispatch, 12}, Size{t_prodshow_dispatch, 8},
                          Size{t_slideshow_dispatch, 4}, Size{t_themeshow_dispatch, 12}}) {
        ModuleCall call = {};
        s.dispatch(MODULE_MSG_BUILD_GUI, &call);
        EXPECT_EQ(call.params_size, s.size);
    }
    TClaimshowParams c = {};
    module_read(t_claimshow_dispatch, module_call(0, &c, nullptr), " Claim , 300");
    module_read(t_claimshow_dispatch, module_call(0, &c, nullptr), "bg,7");
    EXPECT_EQ(c.claim, 255);
    EXPECT_EQ(c.bg, 7);
    EXPECT_EQ(module_write(t_claimshow_dispatch, module_call(0, &c, nullptr)),
              (std::vector<std::string>{"claim,255", "bg,7"}));
    TThemeshowParams t = {};
    module_read(t_themeshow_dispatch, module_call(0, &t, nullptr), "theme,12");
    module_read(t_themeshow_dispatch, module_call(0, &t, nullptr), "no_shake,-4");
    EXPECT_EQ(module_write(t_themeshow_dispatch, module_call(0, &t, nullptr)),
              (std::vector<std::string>{"theme,12", "no_shake,0"}));
    TBackgrshowParams b = {};
    module_read(t_backgrshow_dispatch, module_call(0, &b, nullptr), "backgr,3");
    EXPECT_EQ(module_write(t_backgrshow_dispatch, module_call(0, &b, nullptr)), (std::vector<std::string>{"backgr,3"}));
    TSlideshowParams s = {123};
    module_read(t_slideshow_dispatch, module_call(0, &s, nullptr), "start_time,5");
    EXPECT_EQ(s.start_time, 123);
    EXPECT_TRUE(module_write(t_slideshow_dispatch, module_call(0, &s, nullptr)).empty());
    // the rows of the source table
    const char* names[] = {"t_claimshow", "t_slideshow", "t_backgrshow", "t_themeshow", "t_prodshow"};
    const ModuleDispatch dispatches[] = {t_claimshow_dispatch, t_slideshow_dispatch, t_backgrshow_dispatch,
                                         t_themeshow_dispatch, t_prodshow_dispatch};
    source_table_install();
    for (int k = 0; k < 5; k++) {
        int row = -1;
        for (int i = 0; source_modules[i].dispatch; i++)
            if (!strcmp(source_modules[i].name, names[k])) row = i;
        ASSERT_GE(row, 0) << names[k];
        EXPECT_EQ(source_modules[row].dispatch, dispatches[k]) << names[k];
    }
}

}  // namespace
