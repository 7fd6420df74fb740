/*
 * Drives the overlay effects through their function table, their parameter parsers, the
 * frame-by-frame stepper and the script command, and compares exact pixels of a small in-memory
 * frame. The state under test is global: overlay_effects, overlay_count, show_time, output_frame
 * and fft_data are set up by the fixture or by a test and put back afterwards. An envelope turns
 * show time into a level from 0 to 2047, or -1 once it has run out, and the effects take that
 * level with an integer parameter. Several effects are also run with different band counts and
 * must give identical bytes each time.
 */
#include "mixer/overlays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/band_pool.h"
#include "base/forms.h"
#include "core/engine.h"
#include "base/fft.h"
#include "base/log.h"
#include "core/script.h"
#include "core/timeline.h"
#include "core/trigger.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/line_batch.h"
#include "gfx/picture.h"
#include "gfx/sys3d.h"

namespace {

// Packs blue into the lowest byte, then green, red and alpha, the order in which chan() counts k
// from 0 to 3. Nothing is masked, so a part above 255 is ORed into the channel above it.
uint32_t px(int b, int g, int r, int a = 0) {
    return (uint32_t)a << 24 | (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b;
}
int chan(uint32_t p, int k) { return (int)(p >> (8 * k)) & 255; }

// A one-spectrum track whose values the test sets.
struct FakeSpectrum {
    // Initialised before the constructor body runs, so it holds the global spectrum as it was, and
    // the destructor can put it back.
    FftData saved = fft_data;
    std::vector<float> values = std::vector<float>(FFT_BINS, 0.0f);
    int32_t time = 0;
    FakeSpectrum() {
        fft_data.count = 1;
        // The global now points into this object and into the vector's storage. Tests may
        // therefore change the elements of values but must not resize it, and the object has to
        // outlive every effect call that reads the spectrum.
        fft_data.times = &time;
        fft_data.values = values.data();
        fft_data.spectrum_index = 0;
    }
    ~FakeSpectrum() { fft_data = saved; }
};

// Gives each test a blank 8 x 2 frame, a freshly built colour table and a private copy of the
// effect table to restore, so a test may rewrite table rows freely.
class Overlays : public ::testing::Test {
protected:
    int W = 8, H = 2;
    std::vector<uint32_t> frame;
    std::vector<uint8_t> table;
    // One more than the number of effects, because the table ends in a row whose name is null, and
    // that row is saved and restored as well.
    OverlayEffect saved[OVERLAY_EFFECTS + 1];

    // Changes the frame size in the middle of a test. W and H must match the render size because
    // at() computes its index from W, and output_frame has to be set again after the assign, which
    // may move the storage. Clearing later with frame.assign(frame.size(), 0) keeps the size, so
    // the pointer stays good.
    void size(int w, int h) {
        W = w;
        H = h;
        render_width = w;
        render_height = h;
        sys3d_init();
        frame.assign((size_t)w * (h + 1), 0);
        output_frame = frame.data();
    }
    void SetUp() override {
        log_set_echo(0);
        // Taken before a test can touch a row. TearDown copies it back, which also undoes any
        // active, started, param or needs_snapshot value that a test left behind.
        memcpy(saved, overlay_effects, sizeof saved);
        table.assign((size_t)COLTAB_ROWS * 256, 0);
        // Views the flat byte vector as rows of 256 entries. The pointer is set before
        // coltab_build_formula() runs, so that the table has storage behind it.
        coltab = (uint8_t(*)[256])table.data();
        coltab_build_formula();
        size(8, 2);
        memset(&engine, 0, sizeof engine);
        show_time = 0;
        overlay_picture = nullptr;
    }
    void TearDown() override {
        memcpy(overlay_effects, saved, sizeof saved);
        coltab = nullptr;
        output_frame = nullptr;
        overlay_picture = nullptr;
        overlay_count = 0;
    }
    uint32_t& at(int x, int y) { return frame[(size_t)y * W + x]; }
    // Counts non-zero pixels, so it means "drawn" only on a frame cleared to 0 beforehand. The
    // extra row that size() allocates below the picture is not counted.
    int changed() {
        int n = 0;
        for (int i = 0; i < W * H; i++) n += frame[i] != 0;
        return n;
    }
    // The rectangle must lie inside the frame, since at() does no bounds check: an x past the
    // right edge would read the next row instead.
    bool region_drawn(int x0, int y0, int w, int h) {
        for (int y = y0; y < y0 + h; y++)
            for (int x = x0; x < x0 + w; x++)
                if (at(x, y)) return true;
        return false;
    }
};

// Sets the envelope fields of a row (or a local record), leaving name and functions.
OverlayEffect& envelope(OverlayEffect& fx, int attack, int hold, int release, int low, int high, int start) {
    fx.attack = attack;
    fx.hold = hold;
    fx.release = release;
    // Kept equal to the sum of the three phases, as it marks the end of the envelope: with 1000,
    // 500 and 1000 the total is 2500, and t = 2500 is the first time that gives -1.
    fx.total = attack + hold + release;
    fx.low = low;
    fx.high = high;
    fx.start_ms = start;
    return fx;
}

}  // namespace

// Other tests reach rows by number, 0 for fade, 1 for rgb_split, 2 for fft_osci and 5 for flash,
// so a changed order would make them test the wrong effect.
TEST_F(Overlays, TableRowsInOrder) {
    struct Row {
        const char* name;
        int (*parser)(const char*);
    } rows[] = {
        {"fade", nullptr},
        {"rgb_split", overlayfx_rgb_split_param},
        {"fft_osci", overlayfx_fft_osci_param},
        {"fft_hex", overlayfx_xy_param},
        {"fft_lines", overlayfx_xy_param},
        {"flash", nullptr},
        {"pic", overlayfx_pic_param},
    };
    for (int i = 0; i < OVERLAY_EFFECTS; i++) {
        EXPECT_STREQ(overlay_effects[i].name, rows[i].name);
        EXPECT_EQ(overlay_effects[i].param_parser, rows[i].parser) << rows[i].name;
        EXPECT_EQ(overlay_effects[i].needs_snapshot, 0);
    }
    EXPECT_EQ(overlay_effects[OVERLAY_EFFECTS].name, nullptr);
}

TEST_F(Overlays, EnvelopeAttackHoldRelease) {
    // Low and high are percentages of 2047, rounded down: 20 gives 409 and 60 gives 1228. Halfway
    // through the attack from 0 to 100 the level is 2047 x 500 / 1000 = 1023. The release
    // subtracts a rounded-down share, so t = 2499 gives 2047 - 2044 = 3. In the long envelopes
    // 2047 x 9999998 is about 20 billion, more than 32 bits hold.
    struct Case {
        int attack, hold, release, low, high, t, level;
    } cases[] = {
        {1000, 500, 1000, 0, 100, 0, 0},          {1000, 500, 1000, 0, 100, 500, 1023},
        {1000, 500, 1000, 0, 100, 999, 2044},     {1000, 500, 1000, 0, 100, 1000, 2047},
        {1000, 500, 1000, 0, 100, 1499, 2047},    {1000, 500, 1000, 0, 100, 1500, 2047},
        {1000, 500, 1000, 0, 100, 2000, 1024},    {1000, 500, 1000, 0, 100, 2499, 3},
        {1000, 500, 1000, 0, 100, 2500, -1},      {1000, 500, 1000, 100, 0, 500, 1023},  // low and high swap
        {1000, 500, 1000, 100, 0, 2000, 1024},    {100, 0, 100, 20, 60, 0, 409},
        {100, 0, 100, 20, 60, 50, 818},           {100, 0, 100, 20, 60, 100, 1228},
        {0, 100, 0, 20, 60, 0, 1228},             {0, 100, 0, 20, 60, 100, -1},
        {0, 0, 0, 0, 100, 0, -1},                 {9999999, 0, 9999999, 0, 100, 9999998, 2046},  // 64-bit products
        {9999999, 0, 9999999, 0, 100, 19999997, 1},
    };
    for (const Case& c : cases) {
        OverlayEffect fx = {};
        envelope(fx, c.attack, c.hold, c.release, c.low, c.high, 0);
        EXPECT_EQ(overlay_level(&fx, c.t), c.level) << c.attack << "/" << c.hold << "/" << c.release << " t " << c.t;
    }
    // a jump back in show time holds the envelope at its start
    OverlayEffect fx = {};
    envelope(fx, 1000, 0, 0, 20, 60, 5000);
    EXPECT_EQ(overlay_level(&fx, 4000), 409);
}

TEST_F(Overlays, StepStartsDrawsAndEnds) {
    OverlayEffect& fade = overlay_effects[0];
    // A start of -1 marks an envelope that has not begun. The first overlay_step() replaces it
    // with the current show time, so the phases count from the first frame shown rather than from
    // the command.
    envelope(fade, 1000, 500, 1000, 0, 100, -1);
    fade.active = 1;
    overlay_count = 1;
    show_time = 3000;
    for (int i = 0; i < W * H; i++) frame[i] = px(200, 100, 50, 77);
    overlay_step();  // first frame: level 0 fades to black, alpha becomes 0
    EXPECT_EQ(fade.start_ms, 3000);
    EXPECT_EQ(fade.started, 1);
    EXPECT_EQ(at(3, 1), 0u);

    for (int i = 0; i < W * H; i++) frame[i] = px(200, 100, 50, 77);
    // 4200 - 3000 = 1200 lies between the end of the attack at 1000 and the end of the hold at
    // 1500. Even at v 255 the fade loses a little, as 200 x 255 / 256 = 199.
    show_time = 4200;  // hold: level 2047, v 255
    overlay_step();
    EXPECT_EQ(at(0, 0), px(199, 99, 49, 0));

    fade.started = 0;  // "off": the envelope runs, nothing is drawn
    for (int i = 0; i < W * H; i++) frame[i] = px(200, 100, 50, 77);
    overlay_step();
    EXPECT_EQ(at(0, 0), px(200, 100, 50, 77));

    fade.started = 1;
    // 5500 - 3000 = 2500 equals the total, so the step clears active and lowers the count itself,
    // leaving the frame as the previous step left it.
    show_time = 5500;  // the envelope has run out: nothing drawn, the count falls
    overlay_step();
    EXPECT_EQ(fade.active, 0);
    EXPECT_EQ(overlay_count, 0);
    EXPECT_EQ(at(0, 0), px(200, 100, 50, 77));

    // a zero envelope ends in its first frame without drawing
    OverlayEffect& flash = overlay_effects[5];
    // With a total of 0 the very first time, t = 0, is already past the end, so the level is -1
    // and flash never adds anything.
    envelope(flash, 0, 0, 0, 0, 100, -1);
    flash.active = 1;
    overlay_count = 1;
    overlay_step();
    EXPECT_EQ(flash.active, 0);
    EXPECT_EQ(overlay_count, 0);
    EXPECT_EQ(at(0, 0), px(200, 100, 50, 77));
}

TEST_F(Overlays, FadeAndFlashBytes) {
    // Fade multiplies and clears alpha, while flash adds v to each colour, stops at 255 and keeps
    // alpha. At level 1023 v is 1023 x 255 / 2047 = 127, so fade makes 200 x 127 / 256 = 99, and
    // flash turns 200, 100, 50 into 255, 227, 177.
    struct Case {
        void (*effect)(uint32_t*, uint32_t*, int, int);
        int level;
        uint32_t in, out;
    } cases[] = {
        {overlayfx_fade, 2047, px(200, 100, 50, 77), px(199, 99, 49, 0)},
        {overlayfx_fade, 1023, px(200, 100, 50, 77), px(99, 49, 24, 0)},  // v 127
        {overlayfx_fade, 0, px(200, 100, 50, 77), px(0, 0, 0, 0)},
        {overlayfx_flash, 1023, px(200, 100, 50, 7), px(255, 227, 177, 7)},
        {overlayfx_flash, 2047, px(0, 1, 2, 9), px(255, 255, 255, 9)},
        {overlayfx_flash, 0, px(0, 1, 2, 9), px(0, 1, 2, 9)},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < W * H; i++) frame[i] = c.in;
        c.effect(frame.data(), nullptr, c.level, 0);
        for (int i = 0; i < W * H; i++) {
            ASSERT_EQ(frame[i], c.out) << c.level;
        }
    }
}

TEST_F(Overlays, RgbSplitMovesChannels) {
    EXPECT_EQ(overlayfx_rgb_split_param("rnd"), 32);
    EXPECT_EQ(overlayfx_rgb_split_param("2"), 2);
    EXPECT_EQ(overlayfx_rgb_split_param("x"), 0);

    // B = x, G = 20 + x, R = 10 + x in each row; n = 17 x 255 / 2047 = 2
    auto fill = [&] {
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) at(x, y) = px(x, 20 + x, 10 + x, 5);
    };
    const std::vector<int> plain_b = {0, 1, 2, 3, 4, 5, 6, 7}, plain_g = {20, 21, 22, 23, 24, 25, 26, 27},
                           plain_r = {10, 11, 12, 13, 14, 15, 16, 17};
    // A channel moved left by 2 on an 8-pixel row: pixel 0 takes pixel 2 and so on up to pixel 5,
    // which takes 7. Pixel 6 wants 8, which mirrors to 15 - 8 = 7. Pixel 7 wants 9, which mirrors
    // to 6, but that one has already been overwritten with 7, hence three equal values at the end.
    auto left = [](int base) {
        return std::vector<int>{base + 2, base + 3, base + 4, base + 5, base + 6, base + 7, base + 7, base + 7};
    };
    // The same move to the right, worked from the far end of the row: pixel 2 takes pixel 0, pixel
    // 1 mirrors to 0, and pixel 0 mirrors to pixel 1, which by then holds the first value too.
    auto right = [](int base) {
        return std::vector<int>{base, base, base, base + 1, base + 2, base + 3, base + 4, base + 5};
    };
    // The mode picks which pair of channels moves apart, the first to the left and the second to
    // the right: 0 is blue and red, 1 blue and green, 2 green and red. Mode 3 moves none.
    struct Case {
        int mode;
        std::vector<int> b, g, r;
    } cases[] = {
        {0, left(0), plain_g, right(10)},
        {1, left(0), right(20), plain_r},
        {2, plain_b, left(20), right(10)},
        {3, plain_b, plain_g, plain_r},
    };
    for (const Case& c : cases) {
        fill();
        overlayfx_rgb_split(frame.data(), nullptr, 17, c.mode);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                EXPECT_EQ(chan(at(x, y), 0), c.b[x]) << c.mode << " x " << x;
                EXPECT_EQ(chan(at(x, y), 1), c.g[x]) << c.mode << " x " << x;
                EXPECT_EQ(chan(at(x, y), 2), c.r[x]) << c.mode << " x " << x;
                EXPECT_EQ(chan(at(x, y), 3), 5);
            }
    }

    // v 255 on an 8-pixel row: the shift is held at 7, the in-place mirror stays inside the row
    fill();
    overlayfx_rgb_split(frame.data(), nullptr, 2047, 0);
    // With a shift of 7, blue pixel 2 wants 9 and mirrors to 15 - 9 = 6. Pixel 5 wants 12 and
    // mirrors to 3, which already holds 5 from its own move, so the values rise again from there.
    // Red does the same from the right end.
    const int wide_b[] = {7, 7, 6, 5, 4, 5, 6, 7}, wide_r[] = {10, 11, 12, 13, 12, 11, 10, 10};
    for (int x = 0; x < W; x++) {
        EXPECT_EQ(chan(at(x, 1), 0), wide_b[x]) << x;
        EXPECT_EQ(chan(at(x, 1), 2), wide_r[x]) << x;
    }

    // "rnd": n from the generator, (r mod level) x 255 / 2047, held below the width; mode 0
    for (int seed = 1; seed < 6; seed++) {
        // The generator is seeded twice with the same value, so the number drawn here is the one
        // the effect draws. This holds as long as the effect takes its shift from its first rand()
        // call.
        srand(seed);
        int n = (rand() % 300) * 255 / 2047;
        if (n > W - 1) n = W - 1;
        srand(seed);
        fill();
        overlayfx_rgb_split(frame.data(), nullptr, 300, 32);
        EXPECT_LE(n, 300 * 255 / 2047);
        EXPECT_EQ(chan(at(0, 0), 0), n) << seed;  // B of pixel 0 comes from pixel n
        EXPECT_EQ(chan(at(W - 1, 0), 2), 10 + W - 1 - n) << seed;
        EXPECT_EQ(chan(at(0, 0), 1), 20);
    }
}

// Each row moves within itself: rows of their own values give the bytes of one band in any number.
TEST_F(Overlays, RgbSplitGivesTheSameBytesInAnyNumberOfBands) {
    size(37, 23);
    band_pool_start(4);
    for (int mode : {0, 1, 2})
        for (int level : {17, 700, 2047}) {
            // Repaints the frame before each run because the effect works in place, and returns a
            // copy. The fill differs from row to row, so a band that started on the wrong row
            // would show up in the comparison.
            auto run = [&](int bands) {
                for (int y = 0; y < H; y++)
                    for (int x = 0; x < W; x++) at(x, y) = px(x + 3 * y, 7 * y + x, 200 - x - y, y);
                band_pool_set_bands(bands);
                overlayfx_rgb_split(frame.data(), nullptr, level, mode);
                return frame;
            };
            const std::vector<uint32_t> one = run(1);
            for (int bands : {2, 3, 7, 23}) EXPECT_EQ(run(bands), one) << mode << " " << level << " " << bands;
        }
    // TearDown does not touch the band pool, so a test that starts it also resets the band count
    // and stops it.
    band_pool_set_bands(0);
    band_pool_stop();
}

TEST_F(Overlays, FftOsciParserAndDrawings) {
    // The position is packed as y x 1024 + x, which needs x below 1024. Bit 24 asks for the line
    // and bit 25 for the rings. Spaces and letter case do not matter, and an unknown word sets
    // neither bit.
    EXPECT_EQ(overlayfx_fft_osci_param("100-200-vell-line"), (200 * 1024 + 100) | 1 << 24 | 1 << 25);
    EXPECT_EQ(overlayfx_fft_osci_param(" 5 - 6 - LINE"), (6 * 1024 + 5) | 1 << 24);
    EXPECT_EQ(overlayfx_fft_osci_param("5-6-vell"), (6 * 1024 + 5) | 1 << 25);
    EXPECT_EQ(overlayfx_fft_osci_param("5-6-other"), 6 * 1024 + 5);
    EXPECT_EQ(overlayfx_xy_param("3-4"), 3 + 4 * 1024);

    size(320, 240);
    FakeSpectrum spectrum;
    // silence at param 0: the zig-zag flattens onto rows cy and cy + 1 around the centre
    overlayfx_fft_osci(frame.data(), nullptr, 2047, 0);
    EXPECT_NE(at(170, 120), 0u);
    for (int y = 0; y < H; y++) {
        // Rows cy and cy + 1 are allowed for the flattened line, and every other row has to stay
        // black.
        if (y == 120 || y == 121) continue;
        ASSERT_FALSE(region_drawn(0, y, W, 1)) << y;
    }

    // level 0 draws nothing
    frame.assign(frame.size(), 0);
    overlayfx_fft_osci(frame.data(), nullptr, 0, 0);
    EXPECT_EQ(changed(), 0);

    // rings only, about (100, 200): h = F x 1000 at the full level; a ring of radius 3, alpha
    // 3 x 255 / 256 = 2, blends white into black as 255 x 2 / 256 = 1; one of radius 20, alpha 19,
    // as 18
    spectrum.values[0] = 0.003f;
    spectrum.values[1] = 0.015625f;
    const int rings = overlayfx_fft_osci_param("100-200-vell");
    overlayfx_fft_osci(frame.data(), nullptr, 2047, rings);
    EXPECT_EQ(at(103, 200), px(1, 1, 1));
    EXPECT_EQ(at(100, 197), px(1, 1, 1));
    EXPECT_EQ(at(100, 215), px(25, 25, 25));
    EXPECT_EQ(at(85, 200), px(25, 25, 25));
    EXPECT_EQ(at(100, 200), 0u);
    EXPECT_FALSE(region_drawn(116, 200, 50, 1));  // no zig-zag

    // both drawings
    frame.assign(frame.size(), 0);
    overlayfx_fft_osci(frame.data(), nullptr, 2047, overlayfx_fft_osci_param("100-200-vell-line"));
    EXPECT_TRUE(region_drawn(116, 200, 100, 1));
    EXPECT_EQ(at(100, 215), px(25, 25, 25));

    // a loud track at a low level: huge heights and radii, still bounded and finished at once
    for (float& v : spectrum.values) v = 0.25f;
    spectrum.values[7] = NAN;
    spectrum.values[8] = 1e30f;
    overlayfx_fft_osci(frame.data(), nullptr, 1, overlayfx_fft_osci_param("100-200-vell-line"));
    overlayfx_fft_osci(frame.data(), nullptr, 9, overlayfx_fft_osci_param("100-200-vell-line"));
}

// The zig-zag's lines drawn band by band, then the rings: the bytes of every line drawn whole in
// turn (the scalar level, which has no row form of the lines), for short and frame-crossing lines.
TEST_F(Overlays, FftOsciLinesInBandsGiveTheBytesOfTheLinesDrawnWhole) {
    size(203, 151);
    FakeSpectrum spectrum;
    // 37 and 61 share no factor, so each run of 61 bins passes through all the values from 0 to
    // 0.006 in a scattered order, and neighbouring points of the zig-zag differ in height.
    for (int i = 0; i < FFT_BINS; i++) spectrum.values[i] = 0.0001f * (float)((i * 37) % 61);
    band_pool_start(4);
    const int best = forms_level();
    for (int level : {2047, 300, 40})
        for (const char* where : {"100-75-vell-line", "5-140-line"}) {
            const int param = overlayfx_fft_osci_param(where);
            // The reference must come from the scalar level, where the row form is not usable, as
            // the next assertion confirms. The best level is set again before the banded runs,
            // otherwise they would compare the whole-line path with itself.
            forms_set_level(SIMD_SCALAR);
            ASSERT_FALSE(line_alpha_segments_rows_usable(1));
            // A background that is not black, with its own alpha, makes blending errors visible
            // that would vanish on zero.
            frame.assign(frame.size(), 0x10203040u);
            overlayfx_fft_osci(frame.data(), nullptr, level, param);
            const std::vector<uint32_t> whole = frame;
            forms_set_level(best);
            if (!line_alpha_segments_rows_usable(1)) GTEST_SKIP() << "no row form of the lines at this level";
            for (int bands : {1, 2, 3, 7, 151}) {
                band_pool_set_bands(bands);
                frame.assign(frame.size(), 0x10203040u);
                overlayfx_fft_osci(frame.data(), nullptr, level, param);
                EXPECT_EQ(frame, whole) << level << " " << where << " " << bands;
            }
        }
    forms_set_level(best);
    band_pool_set_bands(0);
    band_pool_stop();
}

TEST_F(Overlays, WholeFrameOverlaysInBandsGiveTheBytesOfOneBand) {
    FakeSpectrum spectrum;
    // Values run from -0.03 to 0.09, so the line paths get steps of both signs.
    for (int i = 0; i < FFT_BINS; i++) spectrum.values[i] = 0.002f * (float)((i * 37) % 61) - 0.03f;
    piclib_reset();
    Picture pic = {};
    picture_create32(&pic, 31, 19);  // narrower and shorter than the frame: the clip cuts the bands
    uint32_t* p = (uint32_t*)pic.pixels;
    for (int i = 0; i < 31 * 19; i++) p[i] = px(i * 7, i * 3, 255 - i, (i * 29) % 256);
    piclib_add(&pic, "halo.tga", "test");
    band_pool_start(4);
    const int best = forms_level();
    struct Case {
        void (*fn)(uint32_t*, uint32_t*, int, int);
        int param;
    };
    const Case cases[] = {
        {overlayfx_fade, 0},
        {overlayfx_flash, 0},
        {overlayfx_pic, 0},
        {overlayfx_pic, 0x3080c0},
        {overlayfx_fft_lines, overlayfx_xy_param("18-11")},
        {overlayfx_fft_lines, overlayfx_xy_param("900-2")},  // paths that leave the frame
        {overlayfx_fft_hex, overlayfx_xy_param("2-1")},
    };
    for (int w : {37, 36})
        for (const Case& c : cases)
            for (int level : {2047, 600, 3}) {
                // Gives a cleared frame of the new width for each combination. The widths 37 and
                // 36 cover an odd and an even row length.
                size(w, 61);
                overlayfx_pic_param("halo.tga");
                auto paint = [&]() {
                    for (int y = 0; y < H; y++)
                        for (int x = 0; x < W; x++) at(x, y) = px(x + 3 * y, 7 * y + x, 200 - x - y, y);
                    return frame;
                };
                auto run = [&](int bands) {
                    paint();
                    band_pool_set_bands(bands);
                    c.fn(frame.data(), nullptr, level, c.param);
                    return frame;
                };
                // the reference: one band, with the lines drawn whole where they have a row form
                forms_set_level(SIMD_SCALAR);
                const std::vector<uint32_t> one = run(1);
                // Guards against a comparison of frames in which nothing was drawn. It is limited
                // to the middle level because a tiny one may rightly change nothing: at level 3
                // flash adds 3 x 255 / 2047 = 0. The call to paint() overwrites the frame, but the
                // reference is a copy.
                if (level == 600) {
                    EXPECT_NE(one, paint()) << w << " " << c.param << " " << level;
                }
                forms_set_level(best);
                for (int bands : {1, 2, 3, 7, 23})
                    EXPECT_EQ(run(bands), one) << w << " " << c.param << " " << level << " " << bands;
            }
    forms_set_level(best);
    band_pool_set_bands(0);
    band_pool_stop();
    // The library and overlay_picture hold the address of the local picture, so both let go of it
    // before its pixels are freed.
    overlay_picture = nullptr;
    piclib_reset();
    picture_free(&pic);
}

TEST_F(Overlays, FftHexColumns) {
    size(1536, 400);
    FakeSpectrum spectrum;
    // full level: 512 values, 48 lines a column, the eleventh column holds 32
    overlayfx_fft_hex(frame.data(), nullptr, 2047, 0);
    EXPECT_TRUE(region_drawn(0, 0, 128, 8));
    EXPECT_TRUE(region_drawn(9 * 128, 47 * 8, 128, 8));
    EXPECT_TRUE(region_drawn(10 * 128, 31 * 8, 128, 8));
    EXPECT_FALSE(region_drawn(10 * 128, 32 * 8, 128, 8));
    EXPECT_FALSE(region_drawn(11 * 128, 0, 128, 8));

    // level 1023: 255 values from the origin (10, 4)
    frame.assign(frame.size(), 0);
    // 1023 x 512 / 2047 rounds down to 255 values. Five columns take 240, so the sixth ends with
    // its fifteenth line, at offset 14 x 8.
    overlayfx_fft_hex(frame.data(), nullptr, 1023, overlayfx_xy_param("10-4"));
    EXPECT_FALSE(region_drawn(0, 0, 10, 400));
    EXPECT_FALSE(region_drawn(0, 0, 1536, 4));
    EXPECT_TRUE(region_drawn(10 + 5 * 128, 4 + 14 * 8, 128, 8));
    EXPECT_FALSE(region_drawn(10 + 5 * 128, 4 + 15 * 8, 128, 8));
}

TEST_F(Overlays, FftLinesPaths) {
    size(320, 240);
    FakeSpectrum spectrum;
    const int start = overlayfx_xy_param("160-120");
    overlayfx_fft_lines(frame.data(), nullptr, 2047, start);
    EXPECT_EQ(changed(), 0);  // silence: every step stays on its point

    // p = 2, q = 0: the path at angle 0 walks down two pixels a step; its first step only moves
    for (int i = 0; i < FFT_BINS; i += 2) spectrum.values[i] = 0.05f;
    overlayfx_fft_lines(frame.data(), nullptr, 0, start);
    EXPECT_EQ(changed(), 0);
    overlayfx_fft_lines(frame.data(), nullptr, 2047, start);
    EXPECT_EQ(at(160, 121), 0u);
    EXPECT_NE(at(160, 124), 0u);
    EXPECT_NE(at(160, 180), 0u);

    // param 0 starts at (640, 360); a huge spread at level 1 stays defined
    size(700, 400);
    overlayfx_fft_lines(frame.data(), nullptr, 2047, 0);
    EXPECT_NE(at(640, 380), 0u);
    EXPECT_EQ(at(640, 361), 0u);
    overlayfx_fft_lines(frame.data(), nullptr, 1, 0);
}

TEST_F(Overlays, PicParserAndTint) {
    piclib_reset();
    Picture pic = {};
    picture_create32(&pic, 2, 2);
    uint32_t* p = (uint32_t*)pic.pixels;
    for (int i = 0; i < 4; i++) p[i] = px(100, 150, 200, 255);
    // The bottom right pixel has alpha 0, so at(1, 1) must stay black below.
    p[3] = px(100, 150, 200, 0);  // transparent
    piclib_add(&pic, "logo.tga", "test");

    EXPECT_EQ(overlayfx_pic_param("logo.tga+col:ff0000"), 0xff0000);
    EXPECT_EQ(overlay_picture, &pic);
    EXPECT_EQ(overlayfx_pic_param("logo.tga"), 0);
    EXPECT_EQ(overlay_picture, &pic);
    // The whole string is then taken as a picture name. No such picture exists, so the tint is 0
    // and the picture found earlier is dropped rather than kept.
    EXPECT_EQ(overlayfx_pic_param("+col:ff"), 0);  // a cut at the very start is not a cut
    EXPECT_EQ(overlay_picture, nullptr);
    EXPECT_EQ(overlayfx_pic_param(std::string(300, 'a').c_str()), 0);
    EXPECT_EQ(overlay_picture, nullptr);

    // pure red tint: only the red channel, whatever the level
    for (int level : {0, 1023, 2047}) {
        size(4, 3);
        overlayfx_pic_param("logo.tga+col:ff0000");
        overlayfx_pic(frame.data(), nullptr, level, 0xff0000);
        EXPECT_EQ(at(0, 0), px(0, 0, 199)) << level;
        EXPECT_EQ(at(1, 1), 0u);
        EXPECT_EQ(at(2, 0), 0u);
    }
    overlayfx_pic_param("logo.tga");
    overlayfx_pic(frame.data(), nullptr, 2047, 0);
    EXPECT_EQ(at(1, 0), px(100, 150, 200));
    frame.assign(frame.size(), 0);
    // Without a tint the level does scale the picture. The expected bytes match c x 63 / 127, as
    // in 200 x 63 / 127 = 99, and at the full level k is 127, which leaves the colours exact.
    overlayfx_pic(frame.data(), nullptr, 1023, 0);  // k = 255 x 127 / 512 = 63
    EXPECT_EQ(at(1, 0), px(49, 74, 99));

    overlay_picture = nullptr;  // an unknown name: nothing drawn
    frame.assign(frame.size(), 0);
    overlayfx_pic(frame.data(), nullptr, 2047, 0);
    EXPECT_EQ(changed(), 0);
    piclib_reset();
    picture_free(&pic);
}

TEST_F(Overlays, BuffersOnlyForSnapshotRows) {
    overlayfx_alloc_buffers();
    for (int i = 0; i < OVERLAY_EFFECTS; i++) {
        EXPECT_EQ(overlay_effects[i].buffer, nullptr);
    }
    overlay_effects[2].needs_snapshot = 1;
    overlayfx_alloc_buffers();
    EXPECT_NE(overlay_effects[2].buffer, nullptr);
    // Freed before TearDown, which copies the saved row over this one and would lose the pointer.
    free_mem(&overlay_effects[2].buffer);
}

namespace {
// Queues one script line with its time at 0 and replays the timeline up to a bound far beyond it,
// so the command has taken effect by the time this returns.
void run(const char* line) {
    int t = 0;
    script_add_text(&t, line, 0);
    timeline_replay(1 << 30, script_pre_event, script_execute);
}
}  // namespace

TEST_F(Overlays, CommandStartsSwitchesAndEnds) {
    timeline_clear();
    trigger_list_clear();
    timeline_strings_clear();
    OverlayEffect& fade = overlay_effects[0];
    run("fx_overlay,100-200-300,0-100,fade");
    EXPECT_EQ(fade.active, 1);
    EXPECT_EQ(overlay_count, 1);
    EXPECT_EQ(fade.start_ms, -1);
    EXPECT_EQ(fade.attack, 100);
    EXPECT_EQ(fade.hold, 200);
    EXPECT_EQ(fade.release, 300);
    EXPECT_EQ(fade.total, 600);
    EXPECT_EQ(fade.high, 100);
    run("fx_overlay,100-200-300,0-100,fade");  // a repeated start changes nothing
    EXPECT_EQ(overlay_count, 1);

    run("fx_overlay,0-1000-0,0-100,rgb_split,rnd");
    EXPECT_EQ(overlay_effects[1].param, 32);
    run("fx_overlay,0-1000-0,0-100,fft_osci,100-200-vell-line");
    EXPECT_EQ(overlay_effects[2].param, (200 * 1024 + 100) | 3 << 24);
    // An unknown effect name starts nothing, so the count stays at the three overlays begun above.
    run("fx_overlay,0-1000-0,0-100,nothing");
    EXPECT_EQ(overlay_count, 3);

    show_time = 1000;
    for (int i = 0; i < W * H; i++) frame[i] = px(200, 100, 50);
    overlay_step();
    EXPECT_EQ(fade.start_ms, 1000);
    EXPECT_EQ(fade.started, 1);
    // Off and on switch started, which decides whether the effect draws. The overlay stays active
    // and counted, and its envelope keeps running, unlike end, which clears active and lowers the
    // count.
    run("fx_overlay,off,fade");
    EXPECT_EQ(fade.started, 0);
    EXPECT_EQ(fade.active, 1);
    run("fx_overlay,on,fade");
    EXPECT_EQ(fade.started, 1);
    run("fx_overlay,end,rgb_split");
    EXPECT_EQ(overlay_effects[1].active, 0);
    EXPECT_EQ(overlay_count, 2);

    // Both envelopes began at the step at 1000. Fade has a total of 600 and so ends at 1600, and
    // fft_osci has a hold of 1000 and ends at 2000.
    show_time = 1600;  // fade's envelope runs out; fft_osci holds until 2000
    overlay_step();
    EXPECT_EQ(fade.active, 0);
    EXPECT_EQ(overlay_count, 1);
    show_time = 2000;
    overlay_step();
    EXPECT_EQ(overlay_count, 0);
    for (int i = 0; i < W * H; i++) frame[i] = px(200, 100, 50);
    overlay_step();  // nothing runs
    EXPECT_EQ(at(0, 0), px(200, 100, 50));
    timeline_clear();
    timeline_strings_clear();
}
