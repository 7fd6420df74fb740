#include "mixer/transitions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/band_pool.h"
#include "core/engine.h"
#include "core/input.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/sys3d.h"
#include "mixer/fader_kernels.h"
#include "mixer/faders.h"
#include "mixer/mixer_state.h"
#include "tests/support/module_harness.h"

namespace {

constexpr int W = 64, H = 48, N = W * H;
constexpr size_t FRAME = (size_t)W * (H + 1);

// The test's fader inputs: A is the frame its holder names (the working frame, or the output for
// fader 3); B is its own frame, delivered into the result frame at level 255 as the mixer's getters do.
struct TestInputs {
    std::string asked;
    uint32_t** a_holder = &main_screen;
    uint32_t* b = nullptr;
    bool b_into_result = false;
    uint32_t* b_saw_working = nullptr;  // main_screen while B was asked
};
TestInputs inputs;

uint32_t* get_a() {
    inputs.asked += 'A';
    return *inputs.a_holder;
}
uint32_t* get_b() {
    inputs.asked += 'B';
    inputs.b_saw_working = main_screen;
    if (inputs.b_into_result) {
        memcpy(main_screen, inputs.b, (size_t)N * 4);
        return main_screen;
    }
    return inputs.b;
}

uint32_t bytes4(int v) { return (uint32_t)v * 0x01010101u; }
uint32_t bgra(int b, int g, int r, int a) { return (uint32_t)a << 24 | (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b; }

// Fixed pseudo-random frame content.
void fill_noise(uint32_t* frame, uint32_t seed) {
    for (int i = 0; i < N; i++) {
        seed = seed * 1664525u + 1013904223u;
        frame[i] = seed;
    }
}

class Transition : public ::testing::Test {
protected:
    std::vector<uint32_t> work, output, temp, b, slots[4][2];
    std::vector<uint32_t> a0, b0;  // what A and B held before the call
    std::vector<uint8_t> keyset, map3rd;

    void SetUp() override {
        render_width = W;
        render_height = H;
        sys3d_init();
        coltab_formula_fresh();
        memset(&mixer, 0, sizeof mixer);
        memset(&transitions, 0, sizeof transitions);
        memset(&input_state, 0, sizeof input_state);
        work.assign(FRAME, 0);
        output.assign(FRAME, 0);
        temp.assign(FRAME, 0);
        b.assign(FRAME, 0);
        for (auto& s : slots)
            for (auto& f : s) f.assign(FRAME, 0);
        main_screen = work.data();
        output_frame = output.data();
        temp_frame = temp.data();
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 2; j++) slot_frames[i][j] = slots[i][j].data();
        keyset.assign(COLORKEY_COLOURS, 0);
        faders.colorkey_set = keyset.data();
        map3rd.assign(N, 0);
        faders.map_3rd = map3rd.data();
        inputs = TestInputs();
        inputs.b = b.data();
        fader_input_a = get_a;
        fader_input_b = get_b;
        transitions.colorkey_picking = 0;
        srand(7);
    }
    void TearDown() override {
        for (int i = 0; i < faders.map_count; i++) {
            picture_free(&faders.maps[i].map);
            picture_free(&faders.maps[i].thumbnail);
        }
        faders.map_count = 0;
        faders.colorkey_set = nullptr;
        faders.map_3rd = nullptr;
        main_screen = output_frame = temp_frame = nullptr;
        for (auto& s : slot_frames) s[0] = s[1] = nullptr;
        fader_input_a = fader_input_b = fader_get_none;
        render_width = 640;
        render_height = 480;
    }

    uint32_t* A() { return *inputs.a_holder; }
    void fill_a(uint32_t v) { std::fill(A(), A() + N, v); }
    void fill_b(uint32_t v) { std::fill(b.begin(), b.begin() + N, v); }

    void run(const char* name, int level, const char* argument = "", uint8_t which = 1,
             const FaderFields* fader = nullptr) {
        const int row = fader_transition_find(name);
        ASSERT_GE(row, 0) << name;
        FaderCall call = {};
        call.level = level;
        text_copy(call.argument, argument, sizeof call.argument);
        call.which = which;
        call.fader = fader;
        inputs.asked.clear();
        inputs.b_into_result = level >= 255;
        a0.assign(A(), A() + N);
        b0.assign(b.begin(), b.begin() + N);
        fader_transitions[row].run(FADER_CMD_MIX, &call);
    }
    // A command other than mix; returns the argument it left.
    std::string command(const char* name, uint8_t cmd, const char* argument, InputState* event = nullptr,
                        int32_t* key_level = nullptr) {
        FaderCall call = {};
        text_copy(call.argument, argument, sizeof call.argument);
        call.which = 1;
        call.event = event;
        call.key_level = key_level;
        fader_transitions[fader_transition_find(name)].run(cmd, &call);
        return call.argument;
    }
    bool pixel_is_a(int i) { return A()[i] == a0[i]; }
    bool pixel_is_b(int i) { return A()[i] == b0[i]; }
    bool result_is_a() { return memcmp(A(), a0.data(), (size_t)N * 4) == 0; }
    bool result_is_b() { return memcmp(A(), b0.data(), (size_t)N * 4) == 0; }

    // A map of the render size with value 255 - 4x in column x.
    void add_column_map() {
        Picture p = {};
        picture_create8(&p, W, H);
        uint8_t* m = (uint8_t*)p.pixels;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) m[y * W + x] = (uint8_t)(255 - 4 * x);
        ASSERT_EQ(fader_map_add('C', &p, "columns"), 1);
    }

    static InputState key(int vk, int lctrl = 1) {
        InputState e = {};
        e.kind = 2;
        e.key_char = (uint8_t)vk;
        e.lctrl = e.ctrl = (uint8_t)lctrl;
        return e;
    }
};

TEST_F(Transition, TableHoldsTheTwentySixRowsWithTheirKeys) {
    const struct {
        const char* name;
        char key;
    } rows[FADER_TRANSITIONS] = {
        {"cross", '1'},      {"strobo", '2'},  {"stripe", '3'},     {"fatstripe", '4'},  {"shift1", '5'},
        {"shift2", '6'},     {"map", '7'},     {"lumakey", '8'},    {"lumashade", '9'},  {"1hstripe", 'Q'},
        {"1vstripe", 'W'},   {"mapalfa", 'E'}, {"mapalfarot", 'R'}, {"movebox", 'T'},    {"hstripes", 'Y'},
        {"vstripes", 'U'},   {"flash", 'S'},   {"lumacut", 'G'},    {"lumacutinv", 'H'}, {"add", 'I'},
        {"addsatur", 'O'},   {"dif", 'P'},     {"offset", 'F'},     {"colorkey", 'K'},   {"colorize", 'L'},
        {"alfa", 'A'},
    };
    for (int i = 0; i < FADER_TRANSITIONS; i++) {
        ASSERT_NE(fader_transitions[i].run, nullptr) << i;
        EXPECT_STREQ(fader_transitions[i].name, rows[i].name);
        EXPECT_EQ(fader_transitions[i].key, rows[i].key) << rows[i].name;
        EXPECT_EQ(fader_transition_find(rows[i].name), i);
    }
    EXPECT_EQ(fader_transitions[FADER_TRANSITIONS].run, nullptr);
    EXPECT_EQ(fader_transition_find("Cross"), -1);
    EXPECT_EQ(fader_transition_find("cros"), -1);
    EXPECT_EQ(fader_transition_find(""), -1);
}

// Level 0 asks only A and leaves it, 255 only B, which is the result; colorkey, shift1 and shift2
// ask both at every level (colorkey with an empty key set shows B at any level).
TEST_F(Transition, EndLevelsAskOneInput) {
    add_column_map();
    for (int i = 0; fader_transitions[i].run; i++) {
        const char* name = fader_transitions[i].name;
        const bool both = !strcmp(name, "colorkey") || !strcmp(name, "shift1") || !strcmp(name, "shift2");
        for (int level : {0, 255}) {
            fill_noise(A(), 11 + i);
            fill_noise(b.data(), 911 + i);
            run(name, level);
            EXPECT_EQ(inputs.asked, both ? "AB" : (level ? "B" : "A")) << name << " " << level;
            const bool want_b = level == 255 || !strcmp(name, "colorkey");
            EXPECT_TRUE(want_b ? result_is_b() : result_is_a()) << name << " " << level;
        }
        fill_noise(A(), 3);
        run(name, 128);
        EXPECT_EQ(inputs.asked, "AB") << name;
    }
}

// What a mix will ask for, told ahead of it (the slots are drawn before the mix), agrees with
// what the mix then asks, for every transition and level; the map transitions read a map.
TEST_F(Transition, InputsToldAheadAreTheInputsAsked) {
    add_column_map();
    for (int i = 0; fader_transitions[i].run; i++) {
        const char* name = fader_transitions[i].name;
        const bool map = !strcmp(name, "map") || !strcmp(name, "mapalfa") || !strcmp(name, "mapalfarot");
        for (int level : {0, 1, 128, 254, 255}) {
            run(name, level);
            std::string told;
            const int in = fader_transition_inputs(name, level);
            if (in & FADER_ASKS_A) told += 'A';
            if (in & FADER_ASKS_B) told += 'B';
            EXPECT_EQ(told, inputs.asked) << name << " " << level;
            EXPECT_EQ((in & FADER_READS_MAP) != 0, map && level > 0 && level < 255) << name << " " << level;
        }
    }
    EXPECT_EQ(fader_transition_inputs("nosuch", 128), 0);
    EXPECT_EQ(fader_transition_inputs(nullptr, 128), 0);
}

TEST_F(Transition, CrossfadeKernelsGiveExactBytes) {
    const struct {
        const char* name;
        int level, a, b, want;
    } cases[] = {
        {"cross", 128, 10, 200, 105},     {"cross", 128, 200, 10, 105},    {"cross", 128, 0, 255, 127},
        {"cross", 128, 255, 0, 127},      {"cross", 64, 0, 255, 63},       {"cross", 192, 255, 0, 63},
        {"add", 128, 200, 100, 213},      {"add", 128, 10, 20, 29},        {"add", 64, 200, 150, 236},
        {"add", 127, 200, 100, 211},      {"addsatur", 128, 200, 100, 255}, {"addsatur", 128, 10, 20, 29},
        {"addsatur", 64, 10, 20, 20},     {"addsatur", 64, 250, 100, 255}, {"dif", 128, 200, 100, 98},
        {"dif", 128, 10, 20, 10},         {"dif", 64, 10, 40, 9},          {"dif", 64, 100, 40, 80},
        {"colorize", 128, 200, 100, 78},  {"colorize", 64, 200, 100, 139}, {"colorize", 192, 200, 100, 89},
    };
    for (const auto& c : cases) {
        fill_a(bytes4(c.a));
        fill_b(bytes4(c.b));
        run(c.name, c.level);
        EXPECT_EQ(A()[0], bytes4(c.want)) << c.name << " " << c.level << " " << c.a << " " << c.b;
        EXPECT_EQ(A()[N - 1], bytes4(c.want)) << c.name;
    }
}

TEST_F(Transition, AlfaBlendsByTheAlphaOfBAndKeepsAlphaOfA) {
    // k = alpha x L / 512; channel = coltab[k][B] + coltab[127 - k][A], coltab[k][v] = v k / 127
    fill_a(bgra(10, 10, 10, 77));
    fill_b(bgra(200, 200, 200, 255));
    run("alfa", 128);  // k = 63: 99 + 5
    EXPECT_EQ(A()[5], bgra(104, 104, 104, 77));
    fill_a(bgra(10, 10, 10, 77));
    fill_b(bgra(200, 200, 200, 100));
    run("alfa", 200);  // k = 39: 61 + 6
    EXPECT_EQ(A()[5], bgra(67, 67, 67, 77));
}

// The alfa kernel against the table form over every pair of B's alpha and channel value, with A's
// channel running through all 256 values for each: every v k / 127 the lanes compute is met.
TEST_F(Transition, AlfaLanesMatchTheTableOverEveryInputPair) {
    render_width = 256;
    render_height = 256;
    const size_t n = 256 * 256;
    std::vector<uint32_t> bb(n + 8), base(n + 8);
    for (int alpha = 0; alpha < 256; alpha++)
        for (int v = 0; v < 256; v++)
            bb[(size_t)alpha * 256 + v] = (uint32_t)alpha << 24 | (uint32_t)v << 16 | (uint32_t)(255 - v) << 8 | (uint32_t)(v * 7 & 255);
    for (int level : {255, 128, 1}) {
        for (int offset = 0; offset < 256; offset += level == 255 ? 1 : 37) {
            for (size_t i = 0; i < n; i++) {
                const uint32_t c = (uint32_t)((i + offset) & 255);
                base[i] = (uint32_t)(i * 31 & 255) << 24 | c << 16 | (255 - c) << 8 | ((c * 3) & 255);
            }
            std::vector<uint32_t> table = base;
            fader_kernels_scalar::alfa_kernel(table.data(), bb.data(), level);
            std::vector<uint32_t> lanes = base;
            alfa_kernel(lanes.data(), bb.data(), level);
            ASSERT_EQ(lanes, table) << "level " << level << " offset " << offset;
        }
    }
    // a table that is not the formula is looked up, not computed
    coltab[77][200] ^= 1;
    std::vector<uint32_t> lanes = base, table = base;
    alfa_kernel(lanes.data(), bb.data(), 255);
    fader_kernels_scalar::alfa_kernel(table.data(), bb.data(), 255);
    coltab[77][200] ^= 1;
    EXPECT_EQ(lanes, table);
    render_width = W;
    render_height = H;
}

// The lumashade kernel against the table form: every channel sum of B with every channel value of A,
// over ramps of several softnesses and levels.
TEST_F(Transition, LumashadeLanesMatchTheTable) {
    render_width = 766;
    render_height = 256;
    const size_t n = 766 * 256;
    std::vector<uint32_t> bb(n + 8), base(n + 8);
    for (int c = 0; c < 256; c++)
        for (int sum = 0; sum < 766; sum++) {
            const int r = sum > 510 ? sum - 510 : 0, g = sum - r > 255 ? 255 : sum - r, bl = sum - r - g;
            bb[(size_t)c * 766 + sum] = (uint32_t)(c ^ 0x5A) << 24 | (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)bl;
            base[(size_t)c * 766 + sum] = (uint32_t)(sum & 255) << 24 | (uint32_t)c << 16 | (uint32_t)(255 - c) << 8 | (uint32_t)((c * 5) & 255);
        }
    for (int softness : {0, 40, 127}) {
        luma_ramp_build(4, softness);
        for (int level : {0, 1, 64, 128, 200, 255}) {
            std::vector<uint32_t> table = base;
            fader_kernels_scalar::lumashade_kernel(4, table.data(), bb.data(), level);
            std::vector<uint32_t> lanes = base;
            lumashade_kernel(4, lanes.data(), bb.data(), level);
            ASSERT_EQ(lanes, table) << "softness " << softness << " level " << level;
        }
    }
    render_width = W;
    render_height = H;
}

TEST_F(Transition, LumaCutLanesMatchTheTable) {
    render_width = 61;
    render_height = 7;
    const size_t n = 61 * 7;
    std::vector<uint32_t> bb(n + 8), base(n + 8);
    uint32_t seed = 99;
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1664525u + 1013904223u;
        bb[i] = seed;
        base[i] = seed * 2654435761u;
    }
    bb[0] = 0x00FFFFFFu;  // sum 765
    bb[1] = 0;            // sum 0
    for (int level : {-3, 0, 1, 100, 128, 254, 255, 400}) {
        std::vector<uint32_t> lanes = base, table = base;
        lumacut_copy_above(lanes.data(), bb.data(), level);
        fader_kernels_scalar::lumacut_copy_above(table.data(), bb.data(), level);
        ASSERT_EQ(lanes, table) << "lumacut " << level;
        lanes = table = base;
        lumacutinv_copy_below(lanes.data(), bb.data(), level);
        fader_kernels_scalar::lumacutinv_copy_below(table.data(), bb.data(), level);
        ASSERT_EQ(lanes, table) << "lumacutinv " << level;
    }
    render_width = W;
    render_height = H;
}

// The outlines of the luma cuts against the one-by-one form: random frames of odd sizes whose
// widths leave every remainder of eight, guard bands before and after, and the frame outlined in
// place, where each pixel reads neighbours already written.
TEST_F(Transition, LumaCutOutlineLanesMatchTheTable) {
    const int sizes[][2] = {{61, 7}, {9, 5}, {10, 3}, {3, 3}, {37, 11}, {130, 4}};
    uint32_t seed = 5;
    for (const auto& sz : sizes) {
        render_width = sz[0];
        render_height = sz[1];
        const size_t n = (size_t)sz[0] * sz[1], guard = 24;
        std::vector<uint32_t> bb(n + 2 * guard), base(n + 2 * guard);
        for (size_t i = 0; i < bb.size(); i++) {
            seed = seed * 1664525u + 1013904223u;
            // a third dark, a third bright, a third anything: both tests pass and fail nearby
            const uint32_t v = seed >> 8, k = seed % 3;
            bb[i] = k == 0 ? (v & 0xFF030303u) : k == 1 ? (v | 0x00F8F8F8u) : v;
            base[i] = seed * 2654435761u;
        }
        uint32_t* b = bb.data() + guard;
        for (int level : {-3, 0, 1, 100, 250, 255, 400}) {
                std::vector<uint32_t> lanes = base, table = base;
                lumacut_outline(lanes.data() + guard, b, level, 0x00C08040u);
                fader_kernels_scalar::lumacut_outline(table.data() + guard, b, level, 0x00C08040u);
                ASSERT_EQ(lanes, table) << "lumacut " << sz[0] << "x" << sz[1] << " level " << level;
                lanes = table = base;
                lumacutinv_outline(lanes.data() + guard, b, level, 0xFF00FF00u);
                fader_kernels_scalar::lumacutinv_outline(table.data() + guard, b, level, 0xFF00FF00u);
                ASSERT_EQ(lanes, table) << "lumacutinv " << sz[0] << "x" << sz[1] << " level " << level;
                lanes = table = bb;
                lumacut_outline(lanes.data() + guard, lanes.data() + guard, level, 0);
                fader_kernels_scalar::lumacut_outline(table.data() + guard, table.data() + guard, level, 0);
                ASSERT_EQ(lanes, table) << "in place " << sz[0] << "x" << sz[1] << " level " << level;
            }
    }
    // a known case: one bright pixel in the middle of a dark 5 x 5 frame outlines its four neighbours
    render_width = 5;
    render_height = 5;
    std::vector<uint32_t> dark(25, 0), out(25, 0x11111111u);
    dark[12] = 0x00FFFFFFu;
    lumacut_outline(out.data(), dark.data(), 250, 0x00ABCDEFu);
    for (int i = 0; i < 25; i++)
        EXPECT_EQ(out[i], i == 7 || i == 11 || i == 13 || i == 17 ? 0x00ABCDEFu : 0x11111111u) << i;
    render_width = W;
    render_height = H;
}

// The colour key against the byte-set form: a random set with runs, on an odd frame with a guard
// band after it.
TEST_F(Transition, ColorkeyMatchesTheByteSet) {
    render_width = 61;
    render_height = 7;
    const size_t n = 61 * 7;
    std::vector<uint32_t> bb(n + 16), base(n + 16);
    std::vector<uint8_t> set(COLORKEY_COLOURS);
    uint32_t seed = 7;
    for (size_t i = 0; i < set.size(); i++) {
        seed = seed * 1664525u + 1013904223u;
        set[i] = (seed >> 28) < 6 ? (uint8_t)(1 + (seed >> 20 & 7)) : 0;  // keyed bytes 1..8
    }
    for (size_t i = 0; i < bb.size(); i++) {
        seed = seed * 1664525u + 1013904223u;
        bb[i] = seed;
        base[i] = seed * 2654435761u;
    }
    bb[0] = 0xFF000000u;  // index 0
    bb[1] = 0x00FFFFFFu;  // the last index
    set[0] = 1;
    set[COLORKEY_COLOURS - 1] = 0;
    std::vector<uint32_t> table = base;
    fader_kernels_scalar::colorkey_kernel(table.data(), bb.data(), set.data());
    EXPECT_EQ(table[0], base[0]);
    EXPECT_EQ(table[1], 0x00FFFFFFu);
    std::vector<uint32_t> lanes = base;
    colorkey_kernel(lanes.data(), bb.data(), set.data());
    ASSERT_EQ(lanes, table);
    render_width = W;
    render_height = H;
}

// Alfa and lumashade on random odd frames with a guard band after them: the steps and the tail of
// the form in force against the table forms.
TEST_F(Transition, AlfaAndLumashadeOnOddFrames) {
    const struct {
        int w, h;
    } sizes[] = {{61, 7}, {47, 3}, {5, 3}};
    uint32_t seed = 11;
    for (const auto& z : sizes) {
        render_width = z.w;
        render_height = z.h;
        const size_t n = (size_t)z.w * z.h;
        std::vector<uint32_t> bb(n + 16), base(n + 16);
        for (size_t i = 0; i < bb.size(); i++) {
            seed = seed * 1664525u + 1013904223u;
            bb[i] = seed;
            base[i] = seed * 2654435761u;
        }
        for (int softness : {0, 40}) {
            luma_ramp_build(4, softness);
            for (int level : {0, 1, 77, 128, 254, 255}) {
                std::vector<uint32_t> alfa = base, shade = base;
                fader_kernels_scalar::alfa_kernel(alfa.data(), bb.data(), level);
                fader_kernels_scalar::lumashade_kernel(4, shade.data(), bb.data(), level);
                for (size_t i = n; i < base.size(); i++) ASSERT_EQ(alfa[i], base[i]) << "the guard band is kept";
                std::vector<uint32_t> lanes = base;
                alfa_kernel(lanes.data(), bb.data(), level);
                ASSERT_EQ(lanes, alfa) << "alfa " << z.w << "x" << z.h << " level " << level;
                lanes = base;
                lumashade_kernel(4, lanes.data(), bb.data(), level);
                ASSERT_EQ(lanes, shade) << "lumashade " << z.w << "x" << z.h << " softness " << softness << " level "
                                        << level;
            }
        }
    }
    render_width = W;
    render_height = H;
}

TEST_F(Transition, LumacutThresholds) {
    const struct {
        const char* name;
        const char* mode;
        int level;
        uint32_t a, b, want;
    } cases[] = {
        // luma: B + G + R above 765 - 3L takes the whole B pixel
        {"lumacut", "luma", 128, bytes4(1), bgra(127, 127, 127, 9), bytes4(1)},  // 381
        {"lumacut", "luma", 128, bytes4(1), bgra(128, 127, 127, 9), bgra(128, 127, 127, 9)},
        {"lumacut", "", 1, bytes4(1), bgra(255, 255, 252, 9), bytes4(1)},  // 762: not above
        {"lumacut", "lumacut", 1, bytes4(1), bgra(255, 255, 253, 9), bgra(255, 255, 253, 9)},
        {"lumacut", "luma", 254, bytes4(1), bgra(1, 1, 1, 9), bytes4(1)},  // 3
        {"lumacut", "luma", 254, bytes4(1), bgra(2, 1, 1, 9), bgra(2, 1, 1, 9)},
        // rgb: each channel above 255 - L; alpha of A stays
        {"lumacut", "rgb", 128, bgra(1, 2, 3, 0x66), bgra(128, 127, 200, 0x55), bgra(128, 2, 200, 0x66)},
        // an argument it does not know draws nothing
        {"lumacut", "xyz", 128, bytes4(1), bytes4(255), bytes4(1)},
        // inverted: the sum below 3L, a channel below L
        {"lumacutinv", "luma", 128, bytes4(1), bgra(128, 128, 127, 9), bgra(128, 128, 127, 9)},  // 383
        {"lumacutinv", "", 128, bytes4(1), bgra(128, 128, 128, 9), bytes4(1)},                    // 384
        {"lumacutinv", "rgb", 128, bgra(1, 2, 3, 0x66), bgra(127, 128, 0, 0x55), bgra(127, 2, 0, 0x66)},
        {"lumacutinv", "lumacut", 128, bytes4(1), bytes4(0), bytes4(1)},
    };
    for (const auto& c : cases) {
        fill_a(c.a);
        fill_b(c.b);
        run(c.name, c.level, c.mode);
        EXPECT_EQ(A()[100], c.want) << c.name << " " << c.mode << " " << c.level;
    }
}

TEST_F(Transition, LumacutOutlineMarksTheInnerNeighbours) {
    mixer.fader.outline = 1;
    mixer.outline_colour[0] = 255;  // R, G, B
    fill_a(bytes4(1));
    fill_b(0);
    b[10 * W + 10] = 0x00FFFFFF;
    b[5 * W + 0] = 0x00FFFFFF;  // on the border
    run("lumacut", 128, "luma");
    EXPECT_EQ(A()[10 * W + 10], 0x00FFFFFFu);
    for (int p : {10 * W + 9, 10 * W + 11, 9 * W + 10, 11 * W + 10}) {
        EXPECT_EQ(A()[p], 0x00FF0000u) << p;
    }
    EXPECT_EQ(A()[9 * W + 9], bytes4(1));
    EXPECT_EQ(A()[5 * W + 1], 0x00FF0000u);
    EXPECT_EQ(A()[4 * W + 0], bytes4(1));  // border pixels are not outlined
}

TEST_F(Transition, LumaKeyAndShadeFollowTheRamp) {
    // softness 0 at L = 128: index 256 + sum / 3 of B; blend 255 k / 256, shade 127 k / 256
    fill_a(0);
    fill_b(bytes4(128));
    run("lumakey", 128, "luma");
    EXPECT_EQ(A()[3], bytes4(63));  // blend 127 over every byte

    // softness 127: A up to luma 127, B from 129, level 127 at 128
    mixer.fader_key_level = 127;
    const struct {
        int v, want;
    } steps[] = {{127, 0}, {128, 63}, {129, 128}};
    for (const auto& s : steps) {
        fill_a(0);
        fill_b(bytes4(s.v));
        run("lumakey", 128, "luma");
        EXPECT_EQ(A()[3], bytes4(s.want)) << s.v;
    }
    mixer.fader_key_level = 0;

    // rgb: v = plain level at 256 + channel; coltab[v][B] + coltab[127 - v][A]
    fill_a(bgra(10, 10, 10, 44));
    fill_b(bgra(128, 0, 128, 0));
    run("lumakey", 128, "rgb");
    EXPECT_EQ(A()[3], bgra(68, 10, 68, 44));

    // shade: A darkened by v = 63 where B has luma 128, left where B is black
    fill_a(bgra(200, 200, 200, 44));
    fill_b(bytes4(128));
    b[7] = 0;
    run("lumashade", 128, "luma");
    EXPECT_EQ(A()[3], bgra(100, 100, 100, 44));
    EXPECT_EQ(A()[7], bgra(200, 200, 200, 44));
    fill_a(bgra(200, 200, 200, 44));
    fill_b(bgra(128, 0, 128, 0));
    run("lumashade", 128, "rgb");
    EXPECT_EQ(A()[3], bgra(100, 200, 100, 44));
}

// The rgb key and shade on random frames, eight pixels a step against one at a time: every
// softness and level, a width that leaves a short last step, and a blend table that is not the
// formula.
TEST(LumaKeyRgb, LanesGiveTheBytesOfOnePixelAtATime) {
    use_render_size(67, 13);
    coltab_formula_once();
    const size_t n = frame_pixels();
    std::mt19937 rng(21);
    std::vector<uint32_t> a0(n), b0(n);
    for (size_t i = 0; i < n; i++) a0[i] = rng(), b0[i] = rng();
    for (bool key : {true, false}) {
        auto run = [&](int softness, int level) {
            luma_ramp_build(4, softness);
            std::vector<uint32_t> a = a0;
            (key ? lumakey_kernel_rgb : lumashade_kernel_rgb)(4, a.data(), b0.data(), level);
            return a;
        };
        // the table's bytes one pixel at a time
        auto reference = [&](int softness, int level) {
            luma_ramp_build(4, softness);
            std::vector<uint32_t> a = a0;
            (key ? lumakey_rgb_scalar : lumashade_rgb_scalar)(luma_ramp_sets[4].level + 2 * level, a.data(), b0.data(), 0,
                                                              (int)n);
            return a;
        };
        for (int softness : {0, 40, 127})
            for (int level : {0, 1, 77, 128, 200, 255}) {
                const std::vector<uint32_t> want = reference(softness, level);
                EXPECT_EQ(run(softness, level), want) << key << " " << softness << " " << level;
                // written out for one pixel: v from the ramp, the formula rows
                const int32_t* lv = luma_ramp_sets[4].level + 2 * level;
                uint32_t one = a0[5] & 0xFF000000u;
                for (int sh = 0; sh < 24; sh += 8) {
                    const int bc = (int)(b0[5] >> sh & 255), ac = (int)(a0[5] >> sh & 255), v = lv[bc] >> 8;
                    one |= (uint32_t)((key ? bc * v / 127 : 0) + ac * (127 - v) / 127) << sh;
                }
                EXPECT_EQ(want[5], one) << key << " " << softness << " " << level;
            }
        // a table whose rows are not the formula is read as it stands
        uint8_t saved[2][256];
        memcpy(saved[0], coltab[0], 256);
        memcpy(saved[1], coltab[127], 256);
        memset(coltab[0], 1, 256);
        memset(coltab[127], 2, 256);
        EXPECT_EQ(run(64, 128), reference(64, 128)) << key;
        memcpy(coltab[0], saved[0], 256);
        memcpy(coltab[127], saved[1], 256);
    }
    restore_render_size();
}

TEST_F(Transition, ShiftDistances) {
    // each row of A and B names itself
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            A()[y * W + x] = 0xA000 + y;
            b[y * W + x] = 0xB000 + y;
        }
    auto row_of = [&](int y) { return A()[y * W + 3]; };
    const struct {
        const char* name;
        int level;
        int split;            // first row of the lower part
        uint32_t top0, low0;  // what row 0 and row `split` show
    } cases[] = {
        {"shift1", 64, 24, 0xA000 + 24, 0xB000},  // d = 48 x 64 / 127 = 24: A up, B's top below
        {"shift1", 127, 0, 0, 0xB000},            // d = 48: all B
        {"shift1", 128, 48, 0xA000, 0},           // d = 48 x 127 / 127: all A
        {"shift1", 192, 25, 0xB000 + 23, 0xA000}, // d = 48 x 63 / 127 = 23
        {"shift2", 128, 24, 0xB000 + 24, 0xA000}, // d = 48 x 128 / 255 = 24: B's bottom on top
        {"shift2", 51, 9, 0xB000 + 39, 0xA000},   // d = 9
    };
    // the rows are copied in bands: any number of them gives the same rows
    band_pool_start(4);
    for (int bands : {1, 3, 7})
    for (const auto& c : cases) {
        band_pool_set_bands(bands);
        std::vector<uint32_t> a_rows(A(), A() + N), b_rows(b.begin(), b.begin() + N);
        uint32_t* old_a = A();
        uint32_t* old_temp = temp_frame;
        run(c.name, c.level);
        EXPECT_EQ(main_screen, old_temp) << "the result trades places with A";
        EXPECT_EQ(temp_frame, old_a);
        if (c.split > 0) {
            EXPECT_EQ(row_of(0), c.top0) << c.name << " " << c.level;
        }
        if (c.split < H) {
            EXPECT_EQ(row_of(c.split), c.low0) << c.name << " " << c.level;
        }
        // rows run on one by one inside each part
        for (int y = 1; y < H; y++) {
            if (y != c.split) {
                EXPECT_EQ(row_of(y), row_of(y - 1) + 1) << c.name << " " << c.level << " " << y;
            }
        }
        // back to the row-named A for the next case
        memcpy(A(), a_rows.data(), (size_t)N * 4);
    }
    band_pool_set_bands(0);
    band_pool_stop();
}

TEST_F(Transition, OffsetWarpsAByBAndTradesPlacesWithTemp) {
    fill_a(bgra(200, 10, 100, 40));
    fill_b(0);  // no displacement
    uint32_t* old_a = main_screen;
    run("offset", 64);
    EXPECT_EQ(temp_frame, old_a);
    EXPECT_EQ(main_screen[9], bgra(200, 10, 100, 40));
    // from 128 the warped A is add-crossfaded with B at 2L - 256: floor(A x 127 / 128) + 0
    fill_a(bgra(200, 10, 100, 40));
    run("offset", 192);
    EXPECT_EQ(main_screen[9], bgra(198, 9, 99, 39));
    // fader 3 works on the output frame
    inputs.a_holder = &output_frame;
    fill_a(bgra(200, 10, 100, 40));
    uint32_t* old_out = output_frame;
    run("offset", 64, "", 2);
    EXPECT_EQ(temp_frame, old_out);
    EXPECT_EQ(output_frame[9], bgra(200, 10, 100, 40));
}

TEST_F(Transition, StripesCopyWholeBandsOfRows) {
    const struct {
        const char* arg;
        int rows;
    } cases[] = {{"4", 4}, {"abc", 1}, {"", 1}, {"-5", 1}, {"0", 1}, {"1000", H}, {"7", 7}};
    for (const auto& c : cases) {
        int copied = 0, kept = 0;
        for (int round = 0; round < 8; round++) {
            fill_a(0x11111111);
            fill_b(0x22222222);
            run("stripe", 128, c.arg);
            for (int y0 = 0; y0 < H; y0 += c.rows) {
                const uint32_t first = A()[y0 * W];
                for (int y = y0; y < y0 + c.rows && y < H; y++)
                    for (int x = 0; x < W; x++) {
                        ASSERT_EQ(A()[y * W + x], first) << c.arg << " " << y;
                    }
                (first == 0x22222222u ? copied : kept)++;
            }
        }
        if (c.rows < H) {
            EXPECT_GT(copied, 0) << c.arg;
            EXPECT_GT(kept, 0) << c.arg;
        }
    }
    // blocks of eight rows
    for (int round = 0; round < 4; round++) {
        fill_a(0x11111111);
        fill_b(0x22222222);
        run("fatstripe", 100);
        for (int y = 0; y < H; y++) {
            ASSERT_EQ(A()[y * W + W - 1], A()[(y / 8 * 8) * W]) << y;
        }
    }
}

TEST_F(Transition, StripeOutlineDrawsLinesAroundCopiedBands) {
    mixer.fader.outline = 1;
    mixer.outline_colour[1] = 255;
    fill_a(0x11111111);
    fill_b(0x22222222);
    int lines = 0, joins = 0;
    run("stripe", 128, "8");
    // every band of 8 rows: copied bands are B, and a kept band's first row carries the line below
    // the copied band above it; between two copied bands there is no line, the lower band's copy
    // having covered it
    for (int y0 = 8; y0 < H; y0 += 8) {
        const bool above = A()[(y0 - 2) * W] == 0x22222222u;
        const bool copied = A()[(y0 + 3) * W] == 0x22222222u;
        const uint32_t first = A()[y0 * W + 5];
        if (!copied && above) {
            EXPECT_EQ(first, 0x0000FF00u) << y0;
            lines++;
        }
        if (copied && above) {
            EXPECT_EQ(first, 0x22222222u) << y0;
            joins++;
        }
    }
    EXPECT_GT(lines, 0);
    EXPECT_GT(joins, 0);
    // stripe of one row draws no outline
    fill_a(0x11111111);
    run("stripe", 128, "1");
    for (int i = 0; i < N; i++) {
        ASSERT_NE(A()[i], 0x0000FF00u);
    }
}

TEST_F(Transition, SingleBandsAndBudgetsOfBands) {
    // 1hstripe: one band of (H - 1) L / 255 rows; 1vstripe the same in columns
    for (int round = 0; round < 6; round++) {
        fill_a(0x11111111);
        fill_b(0x22222222);
        run("1hstripe", 128);
        int rows = 0, first = -1;
        for (int y = 0; y < H; y++)
            if (A()[y * W] == 0x22222222u) {
                if (first < 0) first = y;
                EXPECT_EQ(y, first + rows) << "one contiguous band";
                rows++;
            }
        EXPECT_EQ(rows, 47 * 128 / 255);
        fill_a(0x11111111);
        run("1vstripe", 128);
        int columns = 0;
        for (int x = 0; x < W; x++) columns += A()[5 * W + x] == 0x22222222u;
        EXPECT_EQ(columns, 63 * 128 / 255);
    }
    // the budgets: at most (H - 1) L / 255 rows, whole rows only
    for (int round = 0; round < 6; round++) {
        fill_a(0x11111111);
        fill_b(0x22222222);
        run("hstripes", 200);
        int rows = 0;
        for (int y = 0; y < H; y++) {
            const uint32_t first = A()[y * W];
            for (int x = 0; x < W; x++) {
                ASSERT_EQ(A()[y * W + x], first);
            }
            rows += first == 0x22222222u;
        }
        EXPECT_GT(rows, 0);
        EXPECT_LE(rows, 47 * 200 / 255);
        fill_a(0x11111111);
        run("vstripes", 200);
        int columns = 0;
        for (int x = 0; x < W; x++) columns += A()[7 * W + x] == 0x22222222u;
        EXPECT_GT(columns, 0);
        EXPECT_LE(columns, 63 * 200 / 255);
    }
}

TEST_F(Transition, BandsFitFramesOfAnySize) {
    // a frame of two rows: the bands' random row ranges shrink to nothing, never divide by zero
    render_width = 8;
    render_height = 2;
    sys3d_init();
    mixer.fader.outline = 1;
    for (const char* name : {"1hstripe", "1vstripe", "hstripes", "vstripes", "stripe", "fatstripe", "strobo"})
        for (int level : {1, 128, 254}) {
            std::fill(work.begin(), work.end(), 0);
            std::fill(b.begin(), b.end(), 0);
            FaderCall call = {};
            call.level = level;
            call.which = 1;
            inputs.b_into_result = false;
            fader_transitions[fader_transition_find(name)].run(FADER_CMD_MIX, &call);
            // nothing beyond the two rows (and the spare row) was touched
            for (size_t i = 8 * 3; i < work.size(); i++) {
                ASSERT_EQ(work[i], 0u) << name << " " << level;
            }
        }
}

// The cuts are laid out, then drawn in bands: every band count gives the bytes of one band, the
// outlines that later copies cover included, on a frame of odd sides.
TEST_F(Transition, CutsInBandsGiveTheBytesOfOneBand) {
    render_width = 61;
    render_height = 47;
    sys3d_init();
    mixer.fader.outline = 1;
    mixer.outline_colour[0] = 255;
    input_state.mouse_x = 20;
    input_state.mouse_y = 40;
    const struct {
        const char* name;
        const char* arg;
    } cases[] = {{"stripe", "1"},   {"stripe", "3"},   {"stripe", "8"},   {"fatstripe", ""}, {"1hstripe", ""},
                 {"1vstripe", ""},  {"hstripes", ""},  {"vstripes", ""},  {"movebox", ""}};
    auto draw = [&](const char* name, const char* arg, int level, unsigned seed) {
        fill_noise(A(), 11);
        fill_noise(b.data(), 23);
        srand(seed);
        run(name, level, arg);
        return std::vector<uint32_t>(A(), A() + N);
    };
    for (const auto& c : cases)
        for (int level : {90, 128, 230})
            for (unsigned seed : {1u, 2u}) {
                band_pool_stop();
                const std::vector<uint32_t> one = draw(c.name, c.arg, level, seed);
                EXPECT_NE(one, std::vector<uint32_t>(a0.begin(), a0.end())) << c.name << c.arg << " " << level << " " << seed << " drew nothing";
                band_pool_start(4);
                for (int bands : {2, 3, 7}) {
                    band_pool_set_bands(bands);
                    EXPECT_EQ(draw(c.name, c.arg, level, seed), one) << c.name << c.arg << " " << level << " " << bands;
                }
                band_pool_set_bands(0);
            }
    band_pool_stop();
}

TEST_F(Transition, StroboAndFlash) {
    int shown_b = 0;
    for (int round = 0; round < 20; round++) {
        fill_a(0x11111111);
        fill_b(0x22222222);
        run("strobo", 128);
        ASSERT_TRUE(result_is_a() || result_is_b());
        shown_b += result_is_b();
    }
    EXPECT_GT(shown_b, 0);
    EXPECT_LT(shown_b, 20);

    // flash: 0 clears the flag, 255 sets it; in between A and B take turns
    fill_b(0x22222222);
    const struct {
        int level;
        bool b;
    } steps[] = {{0, false}, {128, false}, {128, true}, {128, false}, {255, true}, {100, true}, {100, false}};
    for (const auto& s : steps) {
        fill_a(0x11111111);
        run("flash", s.level);
        EXPECT_EQ(result_is_b(), s.b) << s.level;
        if (!s.b) {
            EXPECT_TRUE(result_is_a());
        }
    }
}

TEST_F(Transition, MoveboxCopiesABoxAroundTheClampedMouse) {
    const struct {
        int mx, my, level;
        int x0, y0, x1, y1;
    } cases[] = {
        {10, 10, 128, 0, 0, 41, 33},    // hw = 63 x 128 / 255 = 31, hh = 47 x 128 / 255 = 23
        {40, 30, 64, 25, 19, 55, 41},   // hw = 15, hh = 11
        {1000, -50, 128, 32, 0, 63, 23}, // the mouse is held to the last column and row 0
    };
    for (const auto& c : cases) {
        input_state.mouse_x = c.mx;
        input_state.mouse_y = c.my;
        fill_a(0x11111111);
        fill_b(0x22222222);
        run("movebox", c.level);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                const bool inside = x >= c.x0 && x <= c.x1 && y >= c.y0 && y <= c.y1;
                ASSERT_EQ(A()[y * W + x], inside ? 0x22222222u : 0x11111111u) << c.mx << " " << x << "," << y;
            }
    }
    // the outline runs one pixel outside the box
    mixer.fader.outline = 1;
    mixer.outline_colour[2] = 255;
    input_state.mouse_x = 40;
    input_state.mouse_y = 30;
    fill_a(0x11111111);
    run("movebox", 64);
    EXPECT_EQ(A()[18 * W + 30], 0x000000FFu);
    EXPECT_EQ(A()[30 * W + 56], 0x000000FFu);
    EXPECT_EQ(A()[30 * W + 30], 0x22222222u);
}

TEST_F(Transition, MapSelectsValuesFromTheTopDown) {
    add_column_map();  // column x holds 255 - 4x
    fill_a(0x11111111);
    fill_b(0x22222222);
    run("map", 1);  // 255 and 254
    EXPECT_EQ(transitions.select[1][255], 1);
    EXPECT_EQ(transitions.select[1][254], 1);
    EXPECT_EQ(transitions.select[1][253], 0);
    for (int x = 0; x < W; x++) {
        EXPECT_EQ(A()[9 * W + x], x == 0 ? 0x22222222u : 0x11111111u) << x;
    }

    mixer.fader.rotate_angle_byte = 16;  // 15 and 14: column 60
    fill_a(0x11111111);
    run("map", 1);
    for (int x = 0; x < W; x++) {
        EXPECT_EQ(A()[9 * W + x], x == 60 ? 0x22222222u : 0x11111111u) << x;
    }

    mixer.fader.rotate_angle_byte = 0;
    mixer.fader_map = 200;  // more than loaded: the last map
    fill_a(0x11111111);
    run("map", 128);  // 127 .. 255: columns 0 .. 32
    for (int x = 0; x < W; x++) {
        EXPECT_EQ(A()[9 * W + x], x <= 32 ? 0x22222222u : 0x11111111u) << x;
    }

    // the outline: inner pixels next to a selected value
    mixer.fader.outline = 1;
    mixer.outline_colour[0] = 255;
    fill_a(0x11111111);
    run("map", 128);
    EXPECT_EQ(A()[9 * W + 33], 0x00FF0000u);
    EXPECT_EQ(A()[0 * W + 33], 0x11111111u);  // border row
    EXPECT_EQ(A()[9 * W + 34], 0x11111111u);
}

// Faders 2 and 3 read their own map, rotation byte, outline and key level; fader 1's stay as they are.
TEST_F(Transition, EachFaderReadsItsOwnFields) {
    add_column_map();  // column x holds 255 - 4x
    mixer.fader.rotate_angle_byte = 16;  // 15 and 14: column 60
    mixer.fader3.rotate_angle_byte = 8;  // 7 and 6: column 62
    mixer.fader_map_3rd = 1;             // fader 1's only
    mixer.rendered[2] = 1;               // slot right is black: fader 1's third map selects nothing
    mixer.fader2.outline = 1;
    mixer.outline_colour2[2] = 255;
    mixer.fader3.outline = 1;
    mixer.outline_colour3[1] = 255;
    const struct {
        int fader;
        int column;        // the one column that shows B at level 1, -1 for none
        int outlined;      // the inner column next to it in the outline colour, -1 for none
        uint32_t outline;
    } cases[] = {
        {1, -1, -1, 0},
        {2, 0, 1, 0x000000FFu},
        {3, 62, 61, 0x0000FF00u},  // column 63 is on the border
    };
    for (const auto& c : cases) {
        const FaderFields* f = fader_fields(c.fader);
        fill_a(0x11111111);
        fill_b(0x22222222);
        run("map", 1, "", f->which, f);
        for (int x = 0; x < W; x++) {
            const uint32_t want = x == c.column ? 0x22222222u : x == c.outlined ? c.outline : 0x11111111u;
            EXPECT_EQ(A()[9 * W + x], want) << c.fader << " " << x;
        }
    }
    EXPECT_EQ(mixer.fader.outline, 0);
    EXPECT_EQ(mixer.outline_colour[2], 0);

    // the key level: fader 2 at softness 127 keeps A up to luma 127, fader 1 at 0 blends at 128
    mixer.fader2_key_level = 127;
    fill_a(0);
    fill_b(bytes4(127));
    run("lumakey", 128, "luma", 1, fader_fields(2));
    EXPECT_EQ(A()[3], 0u);
    fill_b(bytes4(128));
    run("lumakey", 128, "luma", 1, fader_fields(1));
    EXPECT_EQ(A()[3], bytes4(63));
    EXPECT_EQ(mixer.fader_key_level, 0);
}

TEST_F(Transition, MapAlfaLevelTables) {
    add_column_map();
    const struct {
        const char* name;
        int level;
        int column, want;  // A = 0, B = 255: floor(255 x t / 256)
    } cases[] = {
        {"mapalfa", 128, 0, 254},   {"mapalfa", 128, 10, 214},    {"mapalfa", 64, 0, 127},
        {"mapalfa", 64, 32, 0},     {"mapalfarot", 128, 0, 0},    {"mapalfarot", 128, 10, 79},
        {"mapalfarot", 128, 32, 253}, {"mapalfa", 200, 60, 158},
    };
    for (const auto& c : cases) {
        fill_a(0);
        fill_b(bytes4(255));
        run(c.name, c.level);
        EXPECT_EQ(A()[20 * W + c.column], bytes4(c.want)) << c.name << " " << c.level << " " << c.column;
    }
    // the tent: t(v) = t(255 - v) = 2v for v below 128
    run("mapalfarot", 128);
    EXPECT_EQ(transitions.level[1][0], 0);
    EXPECT_EQ(transitions.level[1][127], 254);
    EXPECT_EQ(transitions.level[1][128], 254);
    EXPECT_EQ(transitions.level[1][255], 0);
}

TEST_F(Transition, MapsWithoutALoadedMapLeaveA) {
    for (const char* name : {"map", "mapalfa", "mapalfarot"}) {
        fill_a(0x11111111);
        fill_b(0x22222222);
        run(name, 128);
        EXPECT_TRUE(result_is_a()) << name;
    }
}

TEST_F(Transition, ThirdMapIsTheLumaOfSlotRight) {
    mixer.fader_map_3rd = 1;
    mixer.rendered[2] = 1;  // already rendered this frame: taken as it is
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) slot_frames[2][0][y * W + x] = x < 32 ? 0x00FFFFFFu : 0;  // luma 253 and 0
    fill_a(0x11111111);
    fill_b(0x22222222);
    run("map", 128);
    for (int x = 0; x < W; x++) {
        EXPECT_EQ(A()[4 * W + x], x < 32 ? 0x22222222u : 0x11111111u) << x;
    }
}

TEST_F(Transition, ColorkeyMakesKeyedColoursOfBTransparent) {
    fill_a(0x11111111);
    for (int i = 0; i < N; i++) b[i] = (i % 2) ? 0x00808080u : 0x00102030u;
    keyset[colorkey_index(0x00102030u)] = 1;
    // B is fetched while the working pointer names slot up's front frame
    uint32_t* working = main_screen;
    run("colorkey", 0);
    EXPECT_EQ(inputs.asked, "AB");
    EXPECT_EQ(inputs.b_saw_working, slots[1][0].data());
    EXPECT_EQ(main_screen, working);
    EXPECT_EQ(A()[0], 0x11111111u);
    EXPECT_EQ(A()[1], 0x00808080u);
    // colours within the same 6-bit cell are keyed too
    b[2] = 0x00132133u;
    fill_a(0x11111111);
    run("colorkey", 200);
    EXPECT_EQ(A()[2], 0x11111111u);
}

TEST_F(Transition, ColorkeyPicksTheColourUnderTheMouse) {
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) b[y * W + x] = (uint32_t)(x * 4) << 16 | (uint32_t)(y * 4);
    InputState start = key('X');
    command("colorkey", FADER_CMD_INPUT, "", &start);
    EXPECT_EQ(transitions.colorkey_picking, 1);
    InputState click = {};
    click.kind = 3;
    click.mouse_left = 1;
    click.mouse_x = 5;
    click.mouse_y = 7;
    command("colorkey", FADER_CMD_INPUT, "", &click);
    fill_a(0x11111111);
    run("colorkey", 128);
    EXPECT_EQ(keyset[colorkey_index(b[7 * W + 5])], 1);
    EXPECT_EQ(A()[7 * W + 5], 0x11111111u);
    EXPECT_EQ(A()[7 * W + 6], b[7 * W + 6]);
    // a pick outside the frame takes the nearest pixel
    click.mouse_x = -40;
    click.mouse_y = 9999;
    command("colorkey", FADER_CMD_INPUT, "", &click);
    run("colorkey", 128);
    EXPECT_EQ(keyset[colorkey_index(b[(H - 1) * W + 0])], 1);
    // Ctrl+C clears the set, Ctrl+Z and deselect stop picking
    InputState clear = key('C');
    command("colorkey", FADER_CMD_INPUT, "", &clear);
    for (uint8_t v : keyset) {
        ASSERT_EQ(v, 0);
    }
    InputState stop = key('Z');
    command("colorkey", FADER_CMD_INPUT, "", &stop);
    EXPECT_EQ(transitions.colorkey_picking, 0);
    transitions.colorkey_picking = 1;
    command("colorkey", FADER_CMD_DESELECT, "");
    EXPECT_EQ(transitions.colorkey_picking, 0);
    // without picking a click does nothing
    command("colorkey", FADER_CMD_INPUT, "", &click);
    EXPECT_EQ(transitions.pick_pending, 0);
}

TEST_F(Transition, SelectSetsTheDefaultArgument) {
    for (int i = 0; fader_transitions[i].run; i++) {
        const char* name = fader_transitions[i].name;
        const bool luma = !strcmp(name, "lumakey") || !strcmp(name, "lumashade") || !strcmp(name, "lumacut") ||
                          !strcmp(name, "lumacutinv");
        EXPECT_EQ(command(name, FADER_CMD_SELECT, "old"), luma ? "luma" : "") << name;
        EXPECT_EQ(command(name, FADER_CMD_DESELECT, "old"), "old") << name;
    }
}

TEST_F(Transition, InputKeys) {
    const struct {
        const char* name;
        int key;
        int lctrl;
        const char* want;
    } cases[] = {
        {"stripe", 'Z', 1, "1"},    {"stripe", 'V', 1, "8"},     {"stripe", 'M', 1, "48"},
        {"stripe", 'V', 0, "old"},  {"stripe", 'A', 1, "old"},   {"lumacut", 'X', 1, "rgb"},
        {"lumacut", 'Z', 1, "luma"}, {"lumacutinv", 'X', 1, "rgb"}, {"lumakey", 'X', 1, "rgb"},
        {"lumashade", 'Z', 1, "luma"}, {"cross", 'Z', 1, "old"},
    };
    for (const auto& c : cases) {
        InputState e = key(c.key, c.lctrl);
        EXPECT_EQ(command(c.name, FADER_CMD_INPUT, "old", &e), c.want) << c.name << " " << (char)c.key;
    }
    // the key-level keys write the key level the call names
    const struct {
        int key, level;
    } levels[] = {{'A', 0}, {'S', 16}, {'G', 64}, {'K', 112}, {'L', 127}};
    for (const auto& l : levels) {
        int32_t target = -1;
        mixer.fader_key_level = 55;
        InputState e = key(l.key);
        command("lumakey", FADER_CMD_INPUT, "luma", &e, &target);
        EXPECT_EQ(target, l.level);
        EXPECT_EQ(mixer.fader_key_level, 55);
        target = -1;
        command("lumashade", FADER_CMD_INPUT, "luma", &e, &target);
        EXPECT_EQ(target, l.level);
    }
    // a key up is no key press
    InputState up = key('X');
    up.kind = 1;
    EXPECT_EQ(command("lumacut", FADER_CMD_INPUT, "luma", &up), "luma");
}

}  // namespace
