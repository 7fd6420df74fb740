#include "posteffects/fx_bands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace {

using Ranges = std::vector<std::pair<int, int>>;

// The ranges a pass hands out, in order, on a pool of four threads.
template <class Run>
Ranges ranges_of(Run run) {
    std::mutex m;
    Ranges got;
    band_pool_start(4);
    run([&](int a, int b) {
        std::lock_guard<std::mutex> lock(m);
        got.push_back({a, b});
    });
    band_pool_stop();
    std::sort(got.begin(), got.end());
    return got;
}

}  // namespace

TEST(FxBands, FourBandsAThreadButNoneBelowTheLeast) {
    const struct {
        int threads, units, least, bands;
    } cases[] = {
        {4, 720, 1, 16},          // a frame's rows
        {4, 688, 64, 8},          // GAUSIAN 16: bands of at least 4a rows, ten cut to two a thread
        {4, 900, 64, 12},         // fourteen cut to three a thread
        {4, 150, 64, 2},          // as many as there may be when there are fewer than threads
        {4, 51, 40, 1},           // fewer units than the least: one
        {4, 921600, 16384, 16},   // a 1280 x 720 span
        {4, 40000, 16384, 2},
        {4, 10000, 16384, 1},
        {8, 720, 1, 32},
        {1, 720, 1, 4},
        {4, 0, 1, 1},
    };
    for (const auto& c : cases) {
        band_pool_set_bands(c.threads);
        EXPECT_EQ(fx_bands(c.units, c.least), c.bands) << c.threads << " threads, " << c.units << " / " << c.least;
    }
    band_pool_set_bands(0);
}

TEST(FxBands, RowsAreCutIntoBandsThatTileThemOnce) {
    // 720 rows in 16 bands of 45
    Ranges rows = ranges_of([](auto f) { fx_band_rows(720, f); });
    ASSERT_EQ(rows.size(), 16u);
    for (int b = 0; b < 16; b++) EXPECT_EQ(rows[b], std::make_pair(45 * b, 45 * b + 45));
    // never fewer bands than threads, though each reads more rows than it writes
    rows = ranges_of([](auto f) { fx_band_rows(51, f, 40); });
    EXPECT_EQ(rows, (Ranges{{0, 12}, {12, 25}, {25, 38}, {38, 51}}));
}

TEST(FxBands, SpansStartOnTheAlignmentAndEndOnTheCount) {
    const struct {
        int count;
        Ranges expected;
    } cases[] = {
        {1000, {{0, 1000}}},
        {40001, {{0, 20000}, {20000, 40001}}},
        {65536 + 7, {{0, 16384}, {16384, 32768}, {32768, 49152}, {49152, 65543}}},
    };
    for (const auto& c : cases) {
        const int count = c.count;
        EXPECT_EQ(ranges_of([count](auto f) { fx_band_span(count, 16, f); }), c.expected) << c.count;
    }
    EXPECT_TRUE(ranges_of([](auto f) { fx_band_span(0, 16, f); }).empty());
}
