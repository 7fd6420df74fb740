#include "base/generator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>

TEST(Generator, ClearZeroesEveryField) {
    Generator g;
    memset(&g, 0x5A, sizeof g);
    generator_clear(&g);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&g);
    for (size_t i = 0; i < sizeof g; i++) {
        EXPECT_EQ(bytes[i], 0) << i;
    }
}

// Jitter is scale x rand - 2 x scale x (rand() mod rand), one draw for each output.
TEST(Generator, JitterFollowsTheSeededSequence) {
    srand(1234);
    int draws[16];
    for (int& d : draws) d = rand();
    srand(1234);
    Generator g{};
    g.rand = 10;
    for (int i = 0; i < 8; i++) {
        generator_step(&g, 20, 1);
        EXPECT_EQ(g.out_sin, 10 - 2 * (draws[2 * i] % 10)) << i;
        EXPECT_EQ(g.out_cos, 10 - 2 * (draws[2 * i + 1] % 10)) << i;
    }
    srand(99);
    int a = rand(), b = rand();
    srand(99);
    Generator h{};
    h.rand = 7;
    h.offset = 3;
    generator_step(&h, 1, 4);
    EXPECT_EQ(h.out_sin, 28 - 8 * (a % 7) + 3);
    EXPECT_EQ(h.out_cos, 28 - 8 * (b % 7) + 3);
}

TEST(Generator, JitterWithRandTenGivesOnlyEvenValuesMinusEightToTen) {
    srand(7);
    Generator g{};
    g.rand = 10;
    std::set<int> seen;
    for (int i = 0; i < 2000; i++) {
        generator_step(&g, 1, 1);
        seen.insert(g.out_sin);
        seen.insert(g.out_cos);
    }
    EXPECT_EQ(seen, (std::set<int>{-8, -6, -4, -2, 0, 2, 4, 6, 8, 10}));
}

// Sine part with freq 0 and 1000 ticks: the phase grows by exactly 1 radian per step.
TEST(Generator, SinePartAndPhaseWrap) {
    Generator g{};
    g.sin = 100;
    struct Row {
        int out_sin, out_cos;
    };
    // sin/cos of 0, 1, 2, 3, 4, 5, 6 rad x 100, truncated; then 7 - 2 pi = 0.7168...
    const Row rows[] = {{0, 100}, {84, 54}, {90, -41}, {14, -98}, {-75, -65}, {-95, 28}, {-27, 96}, {65, 75}};
    for (const Row& r : rows) {
        generator_step(&g, 1000, 1);
        EXPECT_EQ(g.out_sin, r.out_sin);
        EXPECT_EQ(g.out_cos, r.out_cos);
    }
    EXPECT_NEAR(g.phase, 8.0 - 6.283185306, 1e-5);
    // scale multiplies the radius and the phase speed: (2 x 4 + 1) x 0.001 x 100 = 0.9
    Generator s{};
    s.sin = 10;
    s.freq = 4;
    generator_step(&s, 100, 2);
    EXPECT_EQ(s.out_sin, 0);
    EXPECT_EQ(s.out_cos, 20);
    EXPECT_NEAR(s.phase, 0.9, 1e-6);
    generator_step(&s, 100, 2);
    EXPECT_EQ(s.out_sin, 15);  // 20 x sin(0.9) = 15.67
    EXPECT_EQ(s.out_cos, 12);  // 20 x cos(0.9) = 12.43
}

TEST(Generator, HoldChangesTheOutputsOnlyEveryFifthTick) {
    Generator g{};
    g.sin = 100;
    g.hold = 5;
    g.freq = 999;  // one step moves the phase by a full radian
    int changes = 0;
    int last_sin = g.out_sin, last_cos = g.out_cos;
    float last_phase = g.phase;
    for (int tick = 1; tick <= 20; tick++) {
        generator_step(&g, 1, 1);
        bool stepped = g.phase != last_phase;
        EXPECT_EQ(stepped, tick % 5 == 0) << tick;
        if (g.out_sin != last_sin || g.out_cos != last_cos) changes++;
        last_sin = g.out_sin;
        last_cos = g.out_cos;
        last_phase = g.phase;
    }
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(g.hold_count, 0);
    // scale widens the period: hold 2 at scale 3 steps every sixth tick, keeping the remainder
    Generator h{};
    h.hold = 2;
    generator_step(&h, 4, 3);
    EXPECT_EQ(h.hold_count, 4);
    EXPECT_EQ(h.phase, 0.0f);
    generator_step(&h, 4, 3);
    EXPECT_EQ(h.hold_count, 2);
    EXPECT_NE(h.phase, 0.0f);
}

TEST(Generator, ApplyAddsOutputOneAndLimits) {
    Generator g{};
    g.out_sin = 30;
    g.out_cos = -500;
    struct Row {
        int value, lo, hi, expected;
    };
    const Row rows[] = {{100, 0, 255, 130}, {240, 0, 255, 255}, {-40, 0, 255, 0}, {0, -10, 10, 10}};
    for (const Row& r : rows) {
        EXPECT_EQ(generator_apply(r.value, &g, r.lo, r.hi), r.expected);
    }
}
