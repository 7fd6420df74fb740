#include "base/band_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every row of an odd-sized frame counted once per pass, and the band edges each pass saw.
struct RowCount {
    std::vector<std::atomic<int>> hits;
    std::atomic<int> calls{0};
    explicit RowCount(int rows) : hits(rows) {}
};

void count_rows(void* c, int y0, int y1) {
    RowCount* r = static_cast<RowCount*>(c);
    r->calls++;
    for (int y = y0; y < y1; y++) r->hits[y]++;
}

class BandPool : public ::testing::Test {
protected:
    void TearDown() override {
        band_pool_set_bands(0);
        band_pool_stop();
    }
};

TEST_F(BandPool, EveryRowOnceForEveryBandCount) {
    struct Case {
        int threads, rows, bands, calls;  // calls: bands the pass is cut into
    };
    const Case cases[] = {
        {4, 37, 1, 1},  {4, 37, 2, 2},   {4, 37, 3, 3},  {4, 37, 7, 7}, {4, 37, 16, 16},
        {4, 5, 16, 5},  {4, 1, 7, 1},    {1, 37, 7, 1},  {3, 719, 0, 3}, {16, 481, 0, 16},
        {2, 300, 255, 255}, {2, 300, 400, 255}, {4, 37, 32, 32}, {4, 40, 33, 33}, {5, 64, 31, 31},
    };
    for (const Case& c : cases) {
        band_pool_start(c.threads);
        RowCount r(c.rows);
        band_pool_run(c.rows, c.bands, count_rows, &r);
        EXPECT_EQ(r.calls.load(), c.calls) << c.threads << " threads, " << c.rows << " rows, " << c.bands;
        for (int y = 0; y < c.rows; y++) {
            ASSERT_EQ(r.hits[y].load(), 1) << "row " << y;
        }
    }
}

TEST_F(BandPool, BandEdgesAreRowsTimesBandOverBands) {
    band_pool_start(3);
    std::vector<std::atomic<int>> end_of(23);  // by first row; -1 where no band starts
    for (auto& e : end_of) e = -1;
    band_rows(23, [&](int y0, int y1) { end_of[y0] = y1; }, 7);
    const int want[23] = {3, -1, -1, 6, -1, -1, 9, -1, -1, 13, -1, -1, -1, 16, -1, -1, 19, -1, -1, 23, -1, -1, -1};
    for (int y = 0; y < 23; y++) {
        EXPECT_EQ(end_of[y].load(), want[y]) << y;
    }
}

TEST_F(BandPool, PartsCutTheBusyRowsFinerAndCoverTheRest) {
    struct Case {
        int threads, rows;
        int64_t top, end;
        bool rest;
        int busy_parts, parts;  // parts inside top .. end, parts in all
    };
    const Case cases[] = {
        {4, 720, 300, 420, true, 8, 16},          // the busy rows in 2 a thread, above and below in 1 a thread
        {4, 720, 300, 420, false, 8, 8},          // the busy rows only
        {4, 720, 0, 720, true, 8, 8},             // busy everywhere
        {4, 720, -50, 100, true, 8, 12},          // clamped to the frame
        {4, 720, 700, 5000, true, 8, 12},
        {4, 720, 900, 1000, true, 0, 4},          // busy rows off the frame: the whole frame in 1 a thread
        {4, 720, INT64_MAX, INT64_MIN, true, 0, 4},  // nothing busy
        {4, 720, INT64_MAX, INT64_MIN, false, 0, 0},
        {4, 5, 1, 3, true, 2, 5},                 // fewer rows than parts
        {1, 720, 300, 420, true, 2, 4},
        {64, 720, 0, 720, true, 64, 64},          // at most 64 in a split
        {64, 720, 100, 600, true, 64, 192},
    };
    for (const Case& c : cases) {
        band_pool_start(c.threads);
        BandPart part[BAND_PARTS_MAX];
        const int n = band_parts(c.rows, c.top, c.end, c.rest, part);
        const std::string where = std::to_string(c.threads) + " threads, rows " + std::to_string(c.top) + " .. " +
                                  std::to_string(c.end) + (c.rest ? " and the rest" : "");
        EXPECT_EQ(n, c.parts) << where;
        std::vector<int> hits((size_t)c.rows, 0);
        int busy = 0;
        for (int i = 0; i < n; i++) {
            ASSERT_LT(part[i].y0, part[i].y1) << where;
            ASSERT_GE(part[i].y0, 0) << where;
            ASSERT_LE(part[i].y1, c.rows) << where;
            for (int y = part[i].y0; y < part[i].y1; y++) hits[(size_t)y]++;
            busy += part[i].y0 >= c.top && part[i].y1 <= c.end;
        }
        EXPECT_EQ(busy, c.busy_parts) << where;
        for (int y = 0; y < c.rows; y++) {
            const bool wanted = c.rest || (y >= c.top && y < c.end);
            ASSERT_EQ(hits[(size_t)y], wanted ? 1 : 0) << where << ": row " << y;
        }
    }
}

TEST_F(BandPool, SpansKeepTheirAlignment) {
    band_pool_start(4);
    band_pool_set_bands(7);
    std::vector<std::atomic<int>> hits(1001);
    std::atomic<int> misaligned{0};
    band_span(1001, 16, 1, [&](int i0, int i1) {
        if (i0 % 16) misaligned++;
        for (int i = i0; i < i1; i++) hits[i]++;
    });
    EXPECT_EQ(misaligned.load(), 0);
    for (int i = 0; i < 1001; i++) {
        ASSERT_EQ(hits[i].load(), 1) << i;
    }
}

// Many passes back to back, from six threads at once: more callers than lanes, so some find every
// lane taken and run serially, and no pass is lost, doubled or left waiting.
TEST_F(BandPool, ManyPassesFromSixThreadsWithoutDeadlock) {
    band_pool_start(4);
    std::atomic<int> bad{0};
    auto passes = [&](int rows, int bands) {
        for (int i = 0; i < 3000; i++) {
            RowCount r(rows);
            band_pool_run(rows, bands, count_rows, &r);
            for (int y = 0; y < rows; y++)
                if (r.hits[y].load() != 1) bad++;
        }
    };
    const int shapes[5][2] = {{13, 3}, {7, 7}, {64, 16}, {3, 2}, {101, 5}};
    std::vector<std::thread> others;
    for (const auto& shape : shapes) others.emplace_back(passes, shape[0], shape[1]);
    passes(29, 7);
    for (std::thread& t : others) t.join();
    EXPECT_EQ(bad.load(), 0);
}

// Waits, two seconds at most, for the flag: a pool that leaves a band untaken fails the test
// rather than hang it.
bool wait_for(const std::atomic<bool>& flag) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

// A caller whose own last band runs elsewhere takes the bands of another pass meanwhile. The
// pool's one thread is held in the first pass's other band, and the second pass's caller in one
// of its own bands, until the second pass's other band has run: only the first caller, waiting
// for its pass, is left to run it.
TEST_F(BandPool, ACallerWaitingForItsPassRunsBandsOfAnother) {
    band_pool_start(2);
    std::atomic<bool> a_elsewhere{false}, b_begun{false}, b_elsewhere{false};
    const std::thread::id a_caller = std::this_thread::get_id();
    std::thread::id b_caller, b_helper;
    std::thread second([&] {
        b_caller = std::this_thread::get_id();
        wait_for(a_elsewhere);
        band_rows(
            2,
            [&](int, int) {
                if (std::this_thread::get_id() == b_caller) {
                    b_begun = true;
                    wait_for(b_elsewhere);
                    return;
                }
                b_helper = std::this_thread::get_id();
                b_elsewhere = true;
            },
            2);
    });
    band_rows(
        2,
        [&](int, int) {
            if (std::this_thread::get_id() == a_caller) {
                wait_for(b_begun);  // the second pass is out before this caller waits for its own
                return;
            }
            a_elsewhere = true;
            wait_for(b_elsewhere);
        },
        2);
    second.join();
    EXPECT_TRUE(b_begun.load());
    EXPECT_EQ(b_helper, a_caller);
}

// Each thread takes again the band it had in the pass before, so the rows it wrote are still in
// its caches. Every band here waits until all four have begun, so each thread holds one band and
// none is free to take another's: band k is the k-th thread's in every pass, band 0 the caller's.
TEST_F(BandPool, EveryPassGivesEachThreadTheSameBand) {
    band_pool_start(4);
    constexpr int PASSES = 20;
    std::thread::id ran_on[PASSES][4];
    for (int pass = 0; pass < PASSES; pass++) {
        std::atomic<int> begun{0};
        std::atomic<bool> all{false};
        band_rows(
            4,
            [&](int y0, int) {
                ran_on[pass][y0] = std::this_thread::get_id();
                if (++begun == 4) all = true;
                wait_for(all);
            },
            4);
        ASSERT_TRUE(all.load()) << "pass " << pass;
    }
    for (int pass = 0; pass < PASSES; pass++) {
        EXPECT_EQ(ran_on[pass][0], std::this_thread::get_id()) << "pass " << pass;
        for (int band = 1; band < 4; band++) {
            EXPECT_EQ(ran_on[pass][band], ran_on[0][band]) << "pass " << pass << " band " << band;
            EXPECT_NE(ran_on[pass][band], ran_on[pass][band - 1]);
        }
    }
}

TEST_F(BandPool, APassInsideABandRunsSerially) {
    band_pool_start(4);
    std::atomic<int> inner_rows{0};
    band_rows(
        8,
        [&](int y0, int y1) {
            for (int y = y0; y < y1; y++) band_rows(5, [&](int a, int b) { inner_rows += b - a; }, 5);
        },
        4);
    EXPECT_EQ(inner_rows.load(), 40);
}

TEST_F(BandPool, StartsStopsAndRestarts) {
    EXPECT_GE(band_pool_processors(), 1);
    band_pool_stop();
    EXPECT_EQ(band_pool_threads(), 1);
    for (int round = 0; round < 5; round++) {
        band_pool_start(round + 2);
        EXPECT_EQ(band_pool_threads(), round + 2);
        EXPECT_EQ(band_pool_bands(), round + 2);
        RowCount r(50);
        band_pool_run(50, 0, count_rows, &r);
        EXPECT_EQ(r.calls.load(), round + 2);
        band_pool_stop();
    }
    band_pool_start(0);
    EXPECT_EQ(band_pool_threads(), band_pool_processors() > 64 ? 64 : band_pool_processors());
}

}  // namespace
