#include "posteffects/fx_colour.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/frame.h"
#include "gfx/gfxlib.h"
#include "gfx/pixel_ops.h"
#include "posteffects/posteffects.h"
#include "support/module_harness.h"

namespace {

// B, G, R, A in one word: 0xAARRGGBB.
const uint32_t PIXELS[8] = {0x00000000, 0xFFFFFFFF, 0x80FF0000, 0x40102030,
                            0x00C86432, 0xFF00FF00, 0x127F8081, 0x000000FF};
constexpr uint32_t LOW = 0x00010203;   // low colour r 1, g 2, b 3
constexpr uint32_t HIGH = 0x00FAFBFC;  // high colour r 250, g 251, b 252

PosteffectState defaults() {
    ModuleCall call;
    memset(&call, 0, sizeof call);
    call.slot = POSTEFFECT_INSTANCES;
    posteffects_reset(&call);
    PosteffectState s = posteffect_working_state;
    s.low_color_r = 1, s.low_color_g = 2, s.low_color_b = 3;
    s.high_color_r = 250, s.high_color_g = 251, s.high_color_b = 252;
    return s;
}

std::string hex(uint32_t p) {
    char b[16];
    snprintf(b, sizeof b, "0x%08X", p);
    return b;
}

// A 4 x 2 frame of PIXELS run through one row of the effect table, on instance 0.
class FxColour : public ::testing::Test {
protected:
    void SetUp() override {
        use_render_size(4, 2);
        coltab_formula_once();
        frame_buf.assign(PIXELS, PIXELS + 8);
        frame_buf.resize(12, 0x5A5A5A5A);  // the spare row
        frame = frame_buf.data();
        work.assign(12, 0);
        saved_work = work_frames[0];
        work_frames[0] = work.data();
        state = defaults();
    }
    void TearDown() override {
        work_frames[0] = saved_work;
        restore_render_size();
    }
    // Runs the row when its predicate says so; returns whether it ran.
    int run(const char* key) {
        int row = posteffect_row_of_key(key);
        EXPECT_GE(row, 0) << key;
        if (!posteffect_row_active(row, &state)) return 0;
        ModuleCall call;
        memset(&call, 0, sizeof call);
        call.slot = 0;
        call.params = &state;
        call.frame = &frame;
        call.chain = -1;
        posteffect_entries[row].apply(&call);
        return 1;
    }
    void expect_frame(const std::vector<uint32_t>& want, const std::string& what) {
        for (size_t i = 0; i < want.size(); i++) {
            EXPECT_EQ(hex(frame[i]), hex(want[i])) << what << " pixel " << i;
        }
        for (size_t i = 8; i < 12; i++) {
            EXPECT_EQ(frame[i], 0x5A5A5A5Au) << what << " spare row";
        }
    }

    std::vector<uint32_t> frame_buf, work;
    uint32_t* frame = nullptr;
    uint32_t* saved_work = nullptr;
    PosteffectState state;
};

TEST_F(FxColour, EveryRowsPixels) {
    using Edit = std::function<void(PosteffectState&)>;
    const struct {
        const char* name;
        const char* key;
        Edit edit;
        std::vector<uint32_t> want;
    } cases[] = {
        {"gray", "gray", [](auto& s) { s.gray = 1; },
         {0x00000000, 0xFDFDFDFD, 0x4B4B4B4B, 0x1C1C1C1C, 0x7B7B7B7B, 0x96969696, 0x7E7E7E7E, 0x1B1B1B1B}},
        {"nega", "nega", [](auto& s) { s.nega = 1; },
         {0x00FFFFFF, 0xFF000000, 0x8000FFFF, 0x40EFDFCF, 0x00379BCD, 0xFFFF00FF, 0x12807F7E, 0x00FFFF00}},
        // the inversion is a blend at 255: black becomes 254, white 0, alpha too
        {"strobo first frame", "strobo", [](auto& s) { s.strobo = 1, s.strobo_delay = 0; },
         {0xFEFEFEFE, 0x00000000, 0x7F00FEFE, 0xBEEEDECE, 0xFE379ACC, 0x00FE00FE, 0xEC7F7F7E, 0xFEFEFE00}},
        {"threshold luma 200", "threshold", [](auto& s) { s.trashhold = 1, s.trashhold_level = 200; },
         {LOW, HIGH, HIGH, LOW, HIGH, HIGH, HIGH, HIGH}},
        {"threshold rgb 200", "threshold", [](auto& s) { s.trashhold = 1, s.trashhold_mix = 1, s.trashhold_level = 200; },
         {0x00010203, 0x00FAFBFC, 0x00FA0203, 0x00010203, 0x00FAFB03, 0x0001FB03, 0x00FAFBFC, 0x000102FC}},
        {"threshold luma 255: every non-black pixel high", "threshold",
         [](auto& s) { s.trashhold = 1, s.trashhold_level = 255; }, {LOW, HIGH, HIGH, HIGH, HIGH, HIGH, HIGH, HIGH}},
        {"posterize 64", "posterize", [](auto& s) { s.posterize = 1, s.posterize_level = 64; },
         {0x00000000, 0xFFC0C0C0, 0x80C00000, 0x40000000, 0x00C04000, 0xFF00C000, 0x12408080, 0x000000C0}},
        {"posterize 255: only 255 survives", "posterize", [](auto& s) { s.posterize = 1, s.posterize_level = 255; },
         {0x00000000, 0xFFFFFFFF, 0x80FF0000, 0x40000000, 0x00000000, 0xFF00FF00, 0x12000000, 0x000000FF}},
        {"posterize 1 leaves the frame", "posterize", [](auto& s) { s.posterize = 1, s.posterize_level = 1; },
         {PIXELS, PIXELS + 8}},
        {"dither type 0 level 0", "dither", [](auto& s) { s.dither = 1, s.dither_type = 0, s.dither_level = 0; },
         {LOW, HIGH, HIGH, LOW, LOW, HIGH, LOW, LOW}},
        // level 128: a plain threshold of the grey value at 128
        {"dither level 128", "dither", [](auto& s) { s.dither = 1, s.dither_type = 3, s.dither_level = 128; },
         {LOW, HIGH, LOW, LOW, LOW, LOW, LOW, LOW}},
        {"dither type 5 leaves the frame", "dither", [](auto& s) { s.dither = 1, s.dither_type = 5; }, {PIXELS, PIXELS + 8}},
        {"levels r 128 g 255 b 0", "levels", [](auto& s) { s.red_level = 128, s.blue_level = 0; },
         {0x00000000, 0x007FFE00, 0x007F0000, 0x00081F00, 0x00646300, 0x0000FE00, 0x003F7F00, 0x00000000}},
        {"hue 40", "hue", [](auto& s) { s.hue = 1, s.hue_level = 40; },
         {0x00000000, 0xFFFEFEFE, 0x80AE0050, 0x40142425, 0x00A85360, 0xFF50AE00, 0x127F7F80, 0x000050AE}},
        // one place on: pure red lands in the blue channel
        {"hue 127", "hue", [](auto& s) { s.hue = 1, s.hue_level = 127; },
         {0x00000000, 0xFFFFFFFF, 0x800000FF, 0x40203010, 0x006432C8, 0xFFFF0000, 0x1280817F, 0x0000FF00}},
        {"hue 200", "hue", [](auto& s) { s.hue = 1, s.hue_level = 200; },
         {0x00000000, 0xFFFEFEFE, 0x8000906E, 0x40281D18, 0x0047868E, 0xFF6E0090, 0x12807F7F, 0x00906E00}},
        {"hue 300", "hue", [](auto& s) { s.hue = 1, s.hue_level = 300; },
         {0x00000000, 0xFFFEFEFE, 0x8058A600, 0x40241524, 0x0065A452, 0xFF0058A6, 0x12807F7F, 0x00A60058}},
        {"hue 383: back in place", "hue", [](auto& s) { s.hue = 1, s.hue_level = 383; }, {PIXELS, PIXELS + 8}},
        {"saturation 100", "saturation", [](auto& s) { s.saturation = 1, s.saturation_level = 100; },
         {0x00000000, 0xFFFFFFFF, 0x9DFF0000, 0x5409223B, 0x00F35708, 0xFF00FF00, 0x007F8182, 0x000000FF}},
        {"saturation 0: grey, alpha too", "saturation", [](auto& s) { s.saturation = 1, s.saturation_level = 0; },
         {0x00000000, 0xFDFDFDFD, 0x4B4B4B4B, 0x1C1C1C1C, 0x7B7B7B7B, 0x96969696, 0x7E7E7E7E, 0x1B1B1B1B}},
        {"gamma 200", "gamma", [](auto& s) { s.gamma = 1, s.gamma_level = 200; },
         {0x00000000, 0xFFFFFFFF, 0x80FF0000, 0x40456074, 0x00E3A476, 0xFF00FF00, 0x12B7B8B9, 0x000000FF}},
        {"gamma 40", "gamma", [](auto& s) { s.gamma = 1, s.gamma_level = 40; },
         {0x00000000, 0xFFFFFFFF, 0x80FF0000, 0x40000001, 0x00750C01, 0xFF00FF00, 0x121B1C1C, 0x000000FF}},
    };
    for (const auto& c : cases) {
        SetUp();
        c.edit(state);
        EXPECT_EQ(run(c.key), 1) << c.name;
        expect_frame(c.want, c.name);
    }
}

// The chain runs the colour rows in its order: GRAY (row 16) before NEGA (row 18).
TEST_F(FxColour, ChainRunsColourRows) {
    state.allfx_on = 1;
    state.gray = 1, state.nega = 1;
    for (int i = 0; i < POSTEFFECT_COUNT; i++) state.order[i] = i, state.pipeline[i][1] = i;
    ModuleCall call;
    memset(&call, 0, sizeof call);
    call.slot = 0;
    call.params = &state;
    call.frame = &frame;
    call.chain = -1;
    posteffects_run_chain(&call);
    expect_frame({0x00FFFFFF, 0xFD020202, 0x4BB4B4B4, 0x1CE3E3E3, 0x7B848484, 0x96696969, 0x7E818181, 0x1BE4E4E4},
                 "gray then nega");
}

// Rows whose predicate holds but whose working level leaves the frame as it is, and levels stored
// outside their ranges: nothing divides by a zero level or reads past a table.
TEST_F(FxColour, NeutralAndOutOfRangeLevels) {
    using Edit = std::function<void(PosteffectState&)>;
    const struct {
        const char* name;
        const char* key;
        Edit edit;
    } idle[] = {
        {"posterize generator at 0", "posterize", [](auto& s) { s.posterize = 1, s.posterize_level = 0, s.posterize_level_gen = 1; }},
        {"posterize stored -5", "posterize",
         [](auto& s) { s.posterize = 1, s.posterize_level = -5, s.posterize_level_gen = 2; }},
        {"hue generator at 0", "hue", [](auto& s) { s.hue = 1, s.hue_level = 0, s.hue_level_gen = 3; }},
        {"saturation generator at 64", "saturation", [](auto& s) { s.saturation = 1, s.saturation_level_gen = 1; }},
        {"levels generators at 255", "levels", [](auto& s) { s.red_level_gen = 4; }},
        {"levels stored 300", "levels", [](auto& s) { s.red_level = 300, s.green_level_gen = 1; }},
    };
    for (const auto& c : idle) {
        SetUp();
        c.edit(state);
        EXPECT_EQ(run(c.key), 1) << c.name;
        expect_frame({PIXELS, PIXELS + 8}, c.name);
    }
    // held to the range ends: posterize 1000 acts as 255, gamma -7 as 0, hue 999 as 383
    SetUp();
    state.posterize = 1, state.posterize_level = 1000;
    run("posterize");
    expect_frame({0x00000000, 0xFFFFFFFF, 0x80FF0000, 0x40000000, 0x00000000, 0xFF00FF00, 0x12000000, 0x000000FF},
                 "posterize 1000");
    SetUp();
    state.gamma = 1, state.gamma_level = -7;
    run("gamma");
    expect_frame({0x00000000, 0xFFFFFFFF, 0x80FF0000, 0x40000000, 0x00000000, 0xFF00FF00, 0x12000000, 0x000000FF},
                 "gamma -7");
    SetUp();
    state.hue = 1, state.hue_level = 999;
    run("hue");
    expect_frame({PIXELS, PIXELS + 8}, "hue 999");
    // the idle rules: levels all 255 and gamma 128 do not run
    SetUp();
    EXPECT_EQ(run("levels"), 0);
    state.gamma = 1;
    EXPECT_EQ(run("gamma"), 0);
}

// Each table row is built for its level when the level changes and read back on the next run.
TEST_F(FxColour, TablesFollowTheirLevel) {
    const int levels[] = {200, 40, 200};
    const uint32_t want3[] = {0x40456074, 0x40000001, 0x40456074};
    for (int i = 0; i < 3; i++) {
        SetUp();
        state.gamma = 1, state.gamma_level = levels[i];
        run("gamma");
        EXPECT_EQ(hex(frame[3]), hex(want3[i])) << levels[i];
    }
    const int hues[] = {127, 383, 127};
    const uint32_t want2[] = {0x800000FF, 0x80FF0000, 0x800000FF};
    for (int i = 0; i < 3; i++) {
        SetUp();
        state.hue = 1, state.hue_level = hues[i];
        run("hue");
        EXPECT_EQ(hex(frame[2]), hex(want2[i])) << hues[i];
    }
}

TEST_F(FxColour, StroboCountsAndRamps) {
    // delay 1: two plain frames alternate with two inverted ones (count 1, 2, 3, 0, ...)
    state.strobo = 1, state.strobo_delay = 1;
    const int inverted[] = {0, 1, 1, 0, 0, 1, 1, 0};
    const int counts[] = {1, 2, 3, 0, 1, 2, 3, 0};
    for (int f = 0; f < 8; f++) {
        frame[0] = 0;
        run("strobo");
        EXPECT_EQ(state.strobo_count, counts[f]) << f;
        EXPECT_EQ(frame[0], inverted[f] ? 0xFEFEFEFEu : 0u) << f;
    }
    // the ramp, delay 0 (b = 2): up to the inverse and back, the level floor(a x 255 / b)
    state = defaults();
    state.strobo = 1, state.strobo_xfd = 1, state.strobo_delay = 0, state.strobo_ramp_dir = 1;
    const struct {
        int ramp, dir;
        uint32_t black;
    } steps[] = {{1, 1, 0x7E7E7E7E}, {2, 0, 0xFEFEFEFE}, {1, 0, 0x7E7E7E7E}, {0, 1, 0}, {1, 1, 0x7E7E7E7E}};
    for (const auto& st : steps) {
        frame[0] = 0;
        run("strobo");
        EXPECT_EQ(state.strobo_ramp, st.ramp);
        EXPECT_EQ(state.strobo_ramp_dir, st.dir);
        EXPECT_EQ(hex(frame[0]), hex(st.black));
    }
    // switched off, the row runs on until the ramp is back at 0
    state.strobo = 0;
    EXPECT_EQ(run("strobo"), 1);  // 2
    EXPECT_EQ(run("strobo"), 1);  // 1
    EXPECT_EQ(run("strobo"), 1);  // 0
    EXPECT_EQ(state.strobo_ramp, 0);
    EXPECT_EQ(run("strobo"), 0);
    // a long delay: the ramp climbs past 255 without wrapping (b = 402)
    state = defaults();
    state.strobo = 1, state.strobo_xfd = 1, state.strobo_delay = 200, state.strobo_ramp_dir = 1;
    for (int f = 0; f < 300; f++) run("strobo");
    EXPECT_EQ(state.strobo_ramp, 300);
    EXPECT_EQ(state.strobo_ramp_dir, 1);
    // a ramp above the top is held there and turns
    state.strobo_ramp = 999;
    run("strobo");
    EXPECT_EQ(state.strobo_ramp, 401);
    EXPECT_EQ(state.strobo_ramp_dir, 0);
}

// The combo crossfade of THRESHOLD and DITHER: the incoming frame kept in the slot's work frame,
// blended back at the fade position (switching off) or 255 less it (switching on).
TEST_F(FxColour, CrossfadeOnAndOff) {
    const struct {
        const char* key;
        int dir;
        int position;
        std::vector<uint32_t> want;
    } cases[] = {
        {"threshold", 0, 64, {LOW, HIGH, HIGH, LOW, HIGH, HIGH, HIGH, HIGH}},
        {"threshold", 1, 64, {0x00000102, 0x3FFBFCFC, 0x20FBBCBD, 0x1004090E, 0x00EDD5C9, 0x3FBBFCBD, 0x04DBDCDD, 0x00BBBCFC}},
        {"threshold", 2, 64, {0x00000000, 0xBEFDFDFE, 0x5FFD3F3F, 0x2F0C1824, 0x00D48A65, 0xBE3FFD3F, 0x0D9E9FA0, 0x003F3FFE}},
        {"threshold", 1, 255, {0x00000000, 0xFEFEFEFE, 0x7FFE0000, 0x3F0F1F2F, 0x00C86432, 0xFE00FE00, 0x117F8081, 0x000000FE}},
        {"dither", 0, 64, {LOW, HIGH, HIGH, LOW, LOW, HIGH, LOW, LOW}},
        {"dither", 1, 64, {0x00000102, 0x3FFBFCFC, 0x20FBBCBD, 0x1004090E, 0x00321A0E, 0x3FBBFCBD, 0x04202122, 0x00000142}},
        {"dither", 2, 64, {0x00000000, 0xBEFDFDFE, 0x5FFD3F3F, 0x2F0C1824, 0x00954B26, 0xBE3FFD3F, 0x0D5F6061, 0x000000BF}},
        {"dither", 2, 255, {LOW, HIGH, HIGH, LOW, LOW, HIGH, LOW, LOW}},
    };
    for (const auto& c : cases) {
        SetUp();
        state.trashhold = 1, state.trashhold_level = 200;
        state.dither = 1, state.dither_type = 0, state.dither_level = 0;
        state.fade_dir[0] = state.fade_dir[1] = (uint8_t)c.dir;
        state.fade_position = c.position;
        run(c.key);
        std::string what = std::string(c.key) + " dir " + std::to_string(c.dir) + " at " + std::to_string(c.position);
        expect_frame(c.want, what);
        // the kept frame is the incoming one, in the work frame; no fade leaves the work frame alone
        for (int i = 0; i < 8; i++) {
            EXPECT_EQ(work[i], c.dir ? PIXELS[i] : 0u) << what;
        }
    }
    // no work frame for the slot: the plain effect, nothing written elsewhere
    SetUp();
    work_frames[0] = nullptr;
    state.trashhold = 1, state.trashhold_level = 200, state.fade_dir[0] = 1, state.fade_position = 64;
    run("threshold");
    expect_frame({LOW, HIGH, HIGH, LOW, HIGH, HIGH, HIGH, HIGH}, "threshold without a work frame");
}

TEST_F(FxColour, ModuloPattern) {
    use_render_size(6, 4);
    // ramps: columns 0 127 255 255 127 0, rows 0 255 255 0
    const uint32_t in[6] = {0x00FFFFFF, 0x80070503, 0x00000000, 0x12C86432, 0x00010101, 0xFF0A0B0C};
    std::vector<uint32_t> f(30, 0x5A5A5A5A);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 6; x++) f[y * 6 + x] = in[(x + y) % 6];
    frame = f.data();
    state.modulo = 1;
    run("modulo");
    const uint32_t want[24] = {0x00000000, 0x80000200, 0x00000000, 0x12003700, 0x00000000, 0xFF000000,
                               0x80000000, 0x00000000, 0x12193705, 0x00000000, 0xFF050603, 0x00000000,
                               0x00000000, 0x12B91B05, 0x00000000, 0xFF050203, 0x00007F00, 0x80000000,
                               0x12000000, 0x00000000, 0xFF000200, 0x00000000, 0x80000200, 0x00000000};
    for (int i = 0; i < 24; i++) {
        EXPECT_EQ(hex(f[i]), hex(want[i])) << i;
    }
    for (int i = 24; i < 30; i++) {
        EXPECT_EQ(f[i], 0x5A5A5A5Au);
    }
    // a frame of half-width 1 would divide by zero in its ramp: left as it is
    for (auto wh : {std::pair{3, 8}, std::pair{8, 2}, std::pair{1, 1}}) {
        use_render_size(wh.first, wh.second);
        std::vector<uint32_t> g(64, 0x00123456);
        frame = g.data();
        run("modulo");
        fx_modulo_kernel(g.data());
        for (uint32_t p : g) {
            EXPECT_EQ(p, 0x00123456u) << wh.first << "x" << wh.second;
        }
    }
}

TEST(FxColourTables, DitherScreens) {
    uint8_t s[256];
    // types 0 and 1 are read with the row index fastest, so entry (x, y) is table[y + 4 x]
    EXPECT_EQ(fx_dither_screen(s, 0, 0), 4);
    const uint8_t rows0[16] = {0, 128, 32, 160, 192, 64, 224, 96, 48, 176, 16, 144, 240, 112, 208, 80};
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(s[i], rows0[i]) << i;
    }
    EXPECT_EQ(fx_dither_screen(s, 1, 0), 4);
    const uint8_t rows1[16] = {16, 128, 64, 0, 80, 192, 240, 176, 144, 208, 224, 112, 32, 96, 160, 48};
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(s[i], rows1[i]) << i;
    }
    EXPECT_EQ(fx_dither_screen(s, 2, 0), 8);
    const uint8_t row3[8] = {197, 146, 94, 52, 33, 52, 94, 146};
    const uint8_t row1[8] = {235, 203, 171, 146, 137, 146, 171, 203};
    for (int x = 0; x < 8; x++) {
        EXPECT_EQ(s[8 * 5 + x], row3[x]) << x;  // rows 5..7 repeat rows 3..1
        EXPECT_EQ(s[8 * 7 + x], row1[x]) << x;
    }
    EXPECT_EQ(s[8 * 4 + 4], 0);
    EXPECT_EQ(fx_dither_screen(s, 3, 0), 16);
    EXPECT_EQ(s[16 * 8 + 8], 0);
    EXPECT_EQ(s[0], 255);
    EXPECT_EQ(s[16 * 15 + 15], 227);
    EXPECT_EQ(s[16 * 4 + 5], 111);
    // level moves every entry towards 128, truncating: 64 halves the distance, 127 keeps 1/128 of it
    const struct {
        int type, level, index, value;
    } moved[] = {
        {0, 64, 0, 64},    {0, 64, 12, 184}, {0, 64, 4, 160}, {0, 64, 8, 88}, {3, 127, 0, 128},
        {3, 127, 16 * 8 + 8, 127}, {3, 127, 16 * 4 + 5, 128}, {2, 127, 0, 128}, {1, 100, 3, 100},
    };
    for (const auto& m : moved) {
        fx_dither_screen(s, m.type, m.level);
        EXPECT_EQ(s[m.index], m.value) << m.type << " " << m.level << " " << m.index;
    }
    for (int type = 0; type < 5; type++) {
        int period = fx_dither_screen(s, type, 128);
        for (int i = 0; i < period * period; i++) {
            EXPECT_EQ(s[i], 128) << type;
        }
    }
    // the random screen: every value 0..255 once, drawn anew each time
    srand(7);
    uint8_t a[256], b[256];
    EXPECT_EQ(fx_dither_screen(a, 4, 0), 16);
    EXPECT_EQ(fx_dither_screen(b, 4, 0), 16);
    EXPECT_EQ(std::set<int>(a, a + 256).size(), 256u);
    EXPECT_EQ(std::set<int>(b, b + 256).size(), 256u);
    EXPECT_NE(memcmp(a, b, 256), 0);
    EXPECT_EQ(fx_dither_screen(s, 5, 0), 0);
}

TEST(FxColourTables, GammaAndPosterize) {
    const int at[9] = {0, 1, 2, 10, 64, 128, 200, 254, 255};
    const struct {
        int level;
        uint8_t want[9];
    } gammas[] = {
        {255, {0, 39, 50, 86, 160, 202, 235, 254, 255}},  // g = 2.984375: dark values rise steeply
        {200, {0, 18, 26, 55, 133, 184, 227, 254, 255}},
        {64, {0, 0, 0, 0, 16, 64, 156, 253, 255}},        // g = 0.5, the square
        {0, {0, 0, 0, 0, 0, 0, 0, 0, 255}},               // e infinite
    };
    for (const auto& g : gammas) {
        uint8_t t[256];
        fx_gamma_table(t, g.level);
        for (int i = 0; i < 9; i++) {
            EXPECT_EQ(t[at[i]], g.want[i]) << g.level << " at " << at[i];
        }
    }
    uint8_t t[256];
    fx_posterize_table(t, 64);
    EXPECT_EQ(t[63], 0);
    EXPECT_EQ(t[64], 64);
    EXPECT_EQ(t[191], 128);
    EXPECT_EQ(t[255], 192);
    fx_posterize_table(t, 0);  // held to 1: no division by zero
    for (int v = 0; v < 256; v++) {
        EXPECT_EQ(t[v], v);
    }
    // the pair tables carry the byte table to both halves and keep alpha
    static FxChannelTable table;
    for (int v = 0; v < 256; v++) table.t[v] = (uint8_t)(255 - v);
    fx_channel_table_fill(&table);
    EXPECT_EQ(table.pair_low[0x1234], (255 - 0x12) << 8 | (255 - 0x34));
    EXPECT_EQ(table.pair_high[0x1234], 0x12 << 8 | (255 - 0x34));
}

// The hue factor: floor(v x k / 127) in 16-bit lanes for every v and k the rows use.
TEST(FxColourTables, HuePlans) {
    coltab_formula_once();
    const struct {
        int level, row_a, order_a, row_b, order_b;
    } plans[] = {
        {1, 126, 0, 1, 1}, {127, 0, 0, 127, 1}, {128, 127, 1, 0, 2}, {255, 0, 1, 127, 2},
        {256, 127, 2, 0, 0}, {383, 0, 2, 127, 0}, {500, 0, 2, 127, 0},
    };
    for (const auto& p : plans) {
        FxHuePlan plan = fx_hue_plan(p.level);
        EXPECT_EQ(plan.row_a, p.row_a) << p.level;
        EXPECT_EQ(plan.order_a, p.order_a) << p.level;
        EXPECT_EQ(plan.row_b, p.row_b) << p.level;
        EXPECT_EQ(plan.order_b, p.order_b) << p.level;
        EXPECT_EQ(plan.formula, 1) << p.level;
    }
    // a blend table that is not the formula's: the plan says so and the table's bytes are used
    uint8_t keep = coltab[10][200];
    coltab[10][200] = 3;
    EXPECT_EQ(fx_hue_plan(10).formula, 0);
    EXPECT_EQ(fx_hue_plan(117).formula, 0);
    EXPECT_EQ(fx_hue_plan(11).formula, 1);
    use_render_size(2, 1);
    uint32_t px[3] = {0x000000C8, 0x00C80000, 0x77777777};  // B 200; R 200
    fx_hue_kernel(px, 10, -1);
    // B 200: G' = coltab[117][G] + coltab[10][B] = 0 + 3, B' = coltab[10][R] + coltab[117][B] = 184
    EXPECT_EQ(hex(px[0]), hex(0x000003B8));
    // R 200: R' = coltab[117][R] = 184, B' = coltab[10][R] = 3
    EXPECT_EQ(hex(px[1]), hex(0x00B80003));
    EXPECT_EQ(px[2], 0x77777777u);
    coltab[10][200] = keep;
    restore_render_size();
}

}  // namespace
