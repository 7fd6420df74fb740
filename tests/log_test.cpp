#include "base/log.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

class Log : public ::testing::Test {
protected:
    void SetUp() override {
        log_reset();
        log_set_echo(0);
    }
    void TearDown() override {
        log_set_echo(0);
        log_reset();
    }
    static std::string last_stored() {
        char last[1][LOG_LINE_MAX];
        if (log_copy_last(1, last) != 1) return "<none>";
        return last[0];
    }
};

TEST_F(Log, CannedLinesAreNineteenDistinctLinesOf51Or52) {
    std::set<std::string> seen;
    for (int i = 0; i < LOG_CANNED_COUNT; i++) {
        std::string line = log_canned_lines[i];
        EXPECT_TRUE(line.size() == 51 || line.size() == 52) << i << ": " << line;
        seen.insert(line);
    }
    EXPECT_EQ(seen.size(), (size_t)LOG_CANNED_COUNT);
}

TEST_F(Log, EachCallStoresTheNextCannedLineAndTheTwentiethWraps) {
    for (int i = 0; i < LOG_CANNED_COUNT; i++) {
        log_line("message %d", i);
        EXPECT_EQ(last_stored(), log_canned_lines[i]) << "call " << i + 1;
    }
    log_line("the twentieth");
    EXPECT_EQ(last_stored(), log_canned_lines[0]);
    EXPECT_EQ(log_count(), 20);
    EXPECT_EQ(log_canned_index, 1);
    EXPECT_EQ(log_dropped(), 0);
}

TEST_F(Log, CopyLastGivesTheNewestLinesOldestFirst) {
    for (int i = 0; i < 3; i++) log_text("x");
    char out[7][LOG_LINE_MAX];
    ASSERT_EQ(log_copy_last(7, out), 3);
    EXPECT_STREQ(out[0], log_canned_lines[0]);
    EXPECT_STREQ(out[2], log_canned_lines[2]);
    EXPECT_EQ(log_copy_last(0, out), 0);
}

// The ring keeps the newest 64 lines, oldest first, and counts the ones it let go; a reader asking
// for more than it holds gets what it holds.
TEST_F(Log, RingKeepsTheNewestLinesAndCountsTheDropped) {
    struct Case {
        int logged;
        int ask;
        int copied;
        int64_t dropped;
        int first_canned;  // canned index of the first line copied
    };
    const Case cases[] = {
        {63, 7, 7, 0, 18},        // not yet full: lines 56..62, nothing dropped
        {64, 100, 64, 0, 0},      // just full: every line from the first
        {65, 100, 64, 1, 1},      // one over: the first line is gone
        {200, 64, 64, 136, 3},    // wrapped three times: lines 136..199
        {200, 5, 5, 136, 5},      // the monitor's five, lines 195..199
    };
    for (const Case& c : cases) {
        log_reset();
        for (int i = 0; i < c.logged; i++) log_line("line %d", i);
        EXPECT_EQ(log_count(), c.logged) << c.logged;
        EXPECT_EQ(log_dropped(), c.dropped) << c.logged;
        static char out[LOG_RING_LINES + 40][LOG_LINE_MAX];
        ASSERT_EQ(log_copy_last(c.ask, out), c.copied) << c.logged << " ask " << c.ask;
        for (int i = 0; i < c.copied; i++)
            ASSERT_STREQ(out[i], log_canned_lines[(c.first_canned + i) % LOG_CANNED_COUNT])
                << c.logged << " ask " << c.ask << " row " << i;
    }
}

TEST_F(Log, ResetEmptiesTheRingAndRestartsTheCycle) {
    for (int i = 0; i < 150; i++) log_text("x");
    ASSERT_GT(log_dropped(), 0);
    log_reset();
    EXPECT_EQ(log_count(), 0);
    EXPECT_EQ(log_dropped(), 0);
    EXPECT_EQ(log_canned_index, 0);
    char out[LOG_RING_LINES][LOG_LINE_MAX];
    EXPECT_EQ(log_copy_last(LOG_RING_LINES, out), 0);
    log_text("again");
    ASSERT_EQ(log_copy_last(LOG_RING_LINES, out), 1);
    EXPECT_STREQ(out[0], log_canned_lines[0]);
}

TEST_F(Log, EchoWritesTheRealMessage) {
    log_set_echo(1);
    testing::internal::CaptureStderr();
    log_line("> engine < init %dx%d", 1280, 720);
    log_text("100% %s plain");
    std::string big(300, 'p');
    log_printf("%s", big.c_str());
    std::vector<std::string> got = lines_of(testing::internal::GetCapturedStderr());
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "> engine < init 1280x720");
    EXPECT_EQ(got[1], "100% %s plain");
    EXPECT_EQ(got[2], std::string(127, 'p'));  // log_printf formats into 128 bytes
    EXPECT_EQ(log_count(), 3);                 // and every one stored a canned line
}

// The ring bounds only what is stored: with the echo on, every line still reaches stderr.
TEST_F(Log, EchoWritesEveryLinePastTheRing) {
    log_set_echo(1);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 100; i++) log_line("echoed %d", i);
    std::vector<std::string> got = lines_of(testing::internal::GetCapturedStderr());
    ASSERT_EQ(got.size(), 100u);
    EXPECT_EQ(got[0], "echoed 0");
    EXPECT_EQ(got[99], "echoed 99");
    EXPECT_EQ(log_dropped(), 36);
}

TEST_F(Log, StoppedLogKeepsNothing) {
    log_stopped = 1;
    log_line("lost");
    EXPECT_EQ(log_count(), 0);
    log_stopped = 0;
}

TEST_F(Log, BannerIsSevenRowsFiftyColumnsWide) {
    log_set_echo(1);
    testing::internal::CaptureStderr();
    log_banner();
    std::vector<std::string> got = lines_of(testing::internal::GetCapturedStderr());
    ASSERT_EQ(got.size(), 7u);
    for (const std::string& row : got) {
        EXPECT_EQ(row.size(), 50u) << "[" << row << "]";
        EXPECT_EQ(row.front(), '*');
        EXPECT_EQ(row.back(), '*');
    }
    EXPECT_EQ(got[0], std::string(50, '*'));
    EXPECT_EQ(got[6], std::string(50, '*'));
    EXPECT_EQ(got[3].rfind("*     build: 0.77.0.0 beta ", 0), 0u) << got[3];
    EXPECT_EQ(got[4].rfind("*    config: vellantrope.ini ", 0), 0u) << got[4];
    EXPECT_EQ(got[5].rfind("* execution: ", 0), 0u) << got[5];
    EXPECT_EQ(got[5].substr(23, 3), " * ") << got[5];
    EXPECT_EQ(log_count(), 7);
}

// A user line reaches stderr once, echo or not, and is stored like any line; a stopped log
// stores nothing but still tells the user.
TEST_F(Log, UserLineReachesStderrOnceWhateverTheEcho) {
    struct Case {
        int echo;
        int stopped;
        int stored;
    };
    const Case cases[] = {{0, 0, 1}, {1, 0, 1}, {0, 1, 0}};
    for (const Case& c : cases) {
        log_reset();
        log_set_echo(c.echo);
        log_stopped = c.stopped;
        testing::internal::CaptureStderr();
        log_user("> sound < error replay sound file: %s", "gone.mp3");
        std::string got = testing::internal::GetCapturedStderr();
        log_stopped = 0;
        EXPECT_EQ(got, "> sound < error replay sound file: gone.mp3\n") << c.echo << c.stopped;
        EXPECT_EQ(log_count(), c.stored) << c.echo << c.stopped;
        if (c.stored) {
            EXPECT_EQ(last_stored(), log_canned_lines[0]);
        }
    }
    // an ordinary line stays quiet without the echo
    log_set_echo(0);
    testing::internal::CaptureStderr();
    log_line("datafile open: %s", "prog");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
