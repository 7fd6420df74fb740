/*
 * Checks the helpers for text, numbers, angles, clock stamps, memory and random numbers, mostly by
 * running small tables of inputs against results worked out by hand. Text helpers write into a
 * buffer the caller owns, so the string tests reuse one array and look at it after each call. The
 * allocator and random tests work on process-wide state: loaded_bytes, alloc_failed and the rand()
 * seed. They therefore take a baseline or set a known state before they compare.
 */
#include "base/util.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// text_trim_lower edits its argument in place, so the literal is first copied into a writable
// buffer. The result is returned as a std::string because the buffer ends with the call.
std::string trimmed(const char* text) {
    char buf[LINE_FIELD_MAX];
    text_copy(buf, text, sizeof buf);
    text_trim_lower(buf);
    return buf;
}

TEST(TextTrimLower, TrimsSpacesOnlyAndLowerCases) {
    EXPECT_EQ(trimmed("  Hello World  "), "hello world");
    EXPECT_EQ(trimmed("     "), "");
    EXPECT_EQ(trimmed(""), "");
    EXPECT_EQ(trimmed("\tTab "), "\ttab");  // only the space character is trimmed
    EXPECT_EQ(trimmed("MiXeD-123_Z"), "mixed-123_z");
}

// Each reader picks one field by position, trimmed and lower-cased. The line has three fields, so
// value 3 and value 4 come back as empty strings, replacing what the previous call left in out.
TEST(LineFields, KeyAndValuesOfACommandLine) {
    const char* line = "source, down ,PicBlur";
    char out[LINE_FIELD_MAX];
    line_key(line, out);
    EXPECT_STREQ(out, "source");
    line_value(line, out);
    EXPECT_STREQ(out, "down");
    line_value2(line, out);
    EXPECT_STREQ(out, "picblur");
    line_value3(line, out);
    EXPECT_STREQ(out, "");
    line_value4(line, out);
    EXPECT_STREQ(out, "");
    line_key(" Solo ", out);  // no ',' at all: the whole line
    EXPECT_STREQ(out, "solo");
}

TEST(LineFields, FieldBySeparatorWithAndWithoutTrim) {
    char out[LINE_FIELD_MAX];
    // Fields count from 0, so index 1 is " B ". The last argument decides the clean-up: 0 keeps
    // spaces and case, 1 turns the same field into "b".
    line_field("a; B ;c", out, 1, ';', 0);
    EXPECT_STREQ(out, " B ");
    line_field("a; B ;c", out, 1, ';', 1);
    EXPECT_STREQ(out, "b");
    // Two separators in a row enclose an empty field and are not merged; otherwise index 1 would
    // give "c".
    line_field("a;;c", out, 1, ';', 1);
    EXPECT_STREQ(out, "");
    line_field("a;b", out, 5, ';', 1);
    EXPECT_STREQ(out, "");
    // a field longer than the out buffer is cut, never overrun
    std::string longer(LINE_FIELD_MAX * 2, 'x');
    line_field(longer.c_str(), out, 0, ',', 0);
    EXPECT_EQ(strlen(out), (size_t)LINE_FIELD_MAX - 1);
}

TEST(LineFields, QuotedFieldHoldsSeparators) {
    const char* text = "word \"A b\" c";
    char out[LINE_FIELD_MAX];
    struct Row {
        int n;
        const char* want;
    } rows[] = {{0, "word"}, {1, "a b"}, {2, "c"}, {3, ""}};
    // The quotes are dropped and the space between them does not split, so "A b" stays one field
    // and c is field 2. Case is still lowered.
    for (const Row& r : rows) {
        line_field_quoted(text, out, r.n, ' ', '"');
        EXPECT_STREQ(out, r.want) << "field " << r.n;
    }
    // A quote that is never closed runs to the end of the text.
    line_field_quoted("\"open ended", out, 0, ' ', '"');
    EXPECT_STREQ(out, "open ended");
    line_field_quoted("\"\"", out, 0, ' ', '"');
    EXPECT_STREQ(out, "");
}

TEST(Numbers, CharLowerClampAndAtoiClamped) {
    EXPECT_EQ(char_lower('A'), 'a');
    EXPECT_EQ(char_lower('Z'), 'z');
    // '[' directly follows 'Z' in ASCII, so this pins the upper end of the letter range. The next
    // check shows that a byte beyond ASCII passes through unchanged.
    EXPECT_EQ(char_lower('['), '[');
    EXPECT_EQ(char_lower((char)0xC4), (char)0xC4);
    EXPECT_EQ(clamp_int(-5, 0, 10), 0);
    EXPECT_EQ(clamp_int(15, 0, 10), 10);
    EXPECT_EQ(clamp_int(7, 0, 10), 7);
    // Reading stops at the first non-digit, giving -12, which is then raised to the lower bound 0.
    // Text without a number reads as 0, so "abc" ends at the minimum 1.
    EXPECT_EQ(atoi_clamped("  -12x", 0, 10), 0);
    EXPECT_EQ(atoi_clamped("500", 1, 99), 99);
    EXPECT_EQ(atoi_clamped("abc", 1, 99), 1);
    EXPECT_EQ(atoi_clamped("+42", 1, 99), 42);
}

TEST(Numbers, RoundHalfUp) {
    // Ties go towards positive infinity, not away from zero: -2.5 + 0.5 has floor -2, while -2.6 +
    // 0.5 = -2.1 has floor -3.
    struct Row {
        double x;
        int want;
    } rows[] = {{2.5, 3}, {-2.5, -2}, {2.4999, 2}, {-2.6, -3}, {0.5, 1}, {-0.5, 0}, {0.0, 0}, {7.0, 7}};
    for (const Row& r : rows) {
        EXPECT_EQ(round_half_up(r.x), r.want) << r.x;
    }
}

// The three parsers treat the same text differently. The flag is 1 for "on" or a non-zero number,
// the strict form gives -1 for anything but off, on, 0 and 1, and the level is 0 only for "off",
// with numbers held to 1..4. "ON" is not recognised by any of them, so text must be lower-cased
// beforehand.
TEST(Parsers, OnFlagStrictBoolAndLevel) {
    struct Row {
        const char* text;
        int on_flag, strict, level;
    } rows[] = {
        {"off", 0, 0, 0}, {"on", 1, 1, 1}, {"1", 1, 1, 1}, {"0", 0, 0, 1},   {"7", 1, -1, 4},
        {"-3", 1, -1, 1}, {"ON", 0, -1, 1}, {"10", 1, -1, 4}, {"yes", 0, -1, 1}, {"", 0, -1, 1},
        {"2", 1, -1, 2},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(parse_on_flag(r.text), r.on_flag) << r.text;
        EXPECT_EQ(parse_bool_strict(r.text), r.strict) << r.text;
        EXPECT_EQ(parse_level_1_4(r.text), r.level) << r.text;
    }
}

TEST(Numbers, SwapInt) {
    int a = 3, b = -9;
    swap_int(&a, &b);
    EXPECT_EQ(a, -9);
    EXPECT_EQ(b, 3);
}

// Angles grow clockwise on a screen whose y points down, and straight right gives the top value
// rather than 0. For the zero vector the two functions differ: 256 against 0.
TEST(Angles, Angle512And1024) {
    struct Row {
        int x2, y2, a512, a1024;
    } rows[] = {
        {10, 10, 63, 127},     // quarter angle of 45 degrees
        {-10, -10, 319, 639},  // 256 + a, 512 + a
        {10, 0, 511, 1023},    // straight right
        {0, 10, 129, 257},     // straight down: 256 - 127, 512 - 255
        {0, -10, 383, 767},    // straight up: 256 + 127, 512 + 255
        {-10, 0, 256, 512},    // straight left
        {10, -10, 448, 896},   // 511 - 63, 1023 - 127
        {-10, 10, 193, 385},   // 256 - 63, 512 - 127
        {0, 0, 256, 0},        // the zero vector
    };
    for (const Row& r : rows) {
        EXPECT_EQ(angle_512(0, 0, r.x2, r.y2), r.a512) << r.x2 << "," << r.y2;
        EXPECT_EQ(angle_1024(0, 0, r.x2, r.y2), r.a1024) << r.x2 << "," << r.y2;
    }
    EXPECT_EQ(angle_512(5, 5, 15, 15), 63);  // only the difference counts
}

TEST(Stamps, DateTimeStampAndTimeOfDay) {
    char out[32];
    // Filling with a non-zero byte makes the length check prove that the terminator was written.
    memset(out, 'z', sizeof out);
    date_time_stamp(out);
    ASSERT_EQ(strlen(out), 13u);
    for (int i = 0; i < 13; i++) {
        if (i == 6)
            EXPECT_EQ(out[i], '-');
        else
            EXPECT_TRUE(isdigit((unsigned char)out[i])) << out;
    }
    // The day comes first in the stamp, then the month.
    int day = (out[0] - '0') * 10 + (out[1] - '0');
    int month = (out[2] - '0') * 10 + (out[3] - '0');
    EXPECT_GE(day, 1);
    EXPECT_LE(day, 31);
    EXPECT_GE(month, 1);
    EXPECT_LE(month, 12);
    int ms = time_of_day_ms();
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, 24 * 3600000);
    // The time is in milliseconds but moves in whole seconds.
    EXPECT_EQ(ms % 1000, 0);
}

// Both allocators: plain, and starting on a cache line.
struct Allocator {
    const char* name;
    void (*alloc)(void**, size_t);
    // Divisor for the address check; 1 accepts any address.
    size_t align;
};
const Allocator kAllocators[] = {{"alloc_mem", alloc_mem_raw, 1}, {"alloc_mem_lines", alloc_mem_lines_raw, MEM_LINE}};

TEST(AllocMem, ZeroFilledCountedBlocks) {
    for (const Allocator& a : kAllocators) {
        SCOPED_TRACE(a.name);
        int before = loaded_bytes;
        // A request for zero bytes still yields a real block that has to be freed.
        void* empty = nullptr;
        a.alloc(&empty, 0);
        EXPECT_NE(empty, nullptr);
        EXPECT_EQ(loaded_bytes, before);  // a zero-byte block counts nothing
        free_mem(&empty);
        EXPECT_EQ(empty, nullptr);

        // a block that malloc would hand out 16 bytes into a page
        for (size_t size : {(size_t)100, (size_t)5120 * 721}) {
            void* raw = nullptr;
            a.alloc(&raw, size);
            ASSERT_NE(raw, nullptr);
            const unsigned char* block = static_cast<const unsigned char*>(raw);
            EXPECT_EQ(loaded_bytes, before + (int)size);
            EXPECT_EQ((uintptr_t)block % a.align, 0u);
            size_t nonzero = 0;
            for (size_t i = 0; i < size; i++) nonzero += block[i] != 0;
            EXPECT_EQ(nonzero, 0u);
            free_mem(&raw);
            // The baseline is read again after the free, so the next size is measured from the
            // counter's current value.
            before = loaded_bytes;
        }
    }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST(AllocMem, FailureSetsTheFlagAndStoresNull) {
    if (kSanitized) GTEST_SKIP() << "the address sanitizer stops on oversized allocations";
    for (const Allocator& a : kAllocators) {
        SCOPED_TRACE(a.name);
        alloc_failed = 0;
        int before = loaded_bytes;
        // A non-null start value, so that finding null afterwards proves the allocator stored it.
        void* block = reinterpret_cast<void*>(1);
        // 2^62 bytes is more than any machine can supply, so the request must fail.
        a.alloc(&block, (size_t)1 << 62);
        EXPECT_EQ(block, nullptr);
        EXPECT_EQ(alloc_failed, 1);
        EXPECT_EQ(loaded_bytes, before);
        // The flag is global; clearing it keeps this deliberate failure from reaching later tests.
        alloc_failed = 0;
    }
}

TEST(TextCopy, BoundedAndTerminated) {
    char out[4];
    // Four bytes hold three characters and the terminator.
    text_copy(out, "abcdef", sizeof out);
    EXPECT_STREQ(out, "abc");
    text_copy(out, nullptr, sizeof out);
    EXPECT_STREQ(out, "");
    text_copy(out, "ab", sizeof out);
    EXPECT_STREQ(out, "ab");
}

// Outside any render, util_rand is the process-wide rand(); inside a slot's render it draws that
// slot's own stream, the same numbers whichever threads draw other streams meanwhile.
TEST(UtilRand, SlotStreamsAreTheirOwnOnEveryThread) {
    util_rand_seed(1);
    // Two reference numbers from rand(); seeding again with 1 rewinds it so that util_rand can be
    // compared with them.
    const int plain0 = rand(), plain1 = rand();
    util_rand_seed(1);
    EXPECT_EQ(util_rand(), plain0);
    auto draw = [](int slot, int n) {
        std::vector<int> out;
        // Entering returns the stream that was active before, and leaving needs that value to
        // restore it.
        const int previous = util_rand_stream_enter(slot);
        for (int i = 0; i < n; i++) out.push_back(util_rand());
        util_rand_stream_leave(previous);
        return out;
    };
    std::vector<int> serial[4];
    for (int k = 0; k < 4; k++) serial[k] = draw(k, 1000);
    EXPECT_EQ(util_rand(), plain1);  // the streams took nothing from rand()
    for (int v : serial[1]) {
        ASSERT_TRUE(v >= 0 && v <= RAND_MAX);
    }
    EXPECT_NE(serial[0], serial[1]);
    util_rand_seed(1);
    std::vector<int> threaded[4];
    std::vector<std::thread> threads;
    // k is captured by value because the loop changes it while threads run. Each thread writes
    // only its own vector, so no lock is needed, and the joins come before the comparison.
    for (int k = 0; k < 4; k++) threads.emplace_back([&, k] { threaded[k] = draw(k, 1000); });
    for (auto& t : threads) t.join();
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(threaded[k], serial[k]) << k;
    }
    // a render inside a render stays on the outer stream
    util_rand_seed(1);
    const int outer = util_rand_stream_enter(2);
    // Slot 3 is requested while slot 2 is active and has no effect. The second draw continues at
    // serial[2][1], so leaving the inner render neither ends nor restarts the outer stream.
    const int inner = util_rand_stream_enter(3);
    const int first = util_rand();
    util_rand_stream_leave(inner);
    const int second = util_rand();
    util_rand_stream_leave(outer);
    EXPECT_EQ(first, serial[2][0]);
    EXPECT_EQ(second, serial[2][1]);
    // A different seed must change the slot streams too, not just rand().
    util_rand_seed(2);
    EXPECT_NE(draw(0, 4), std::vector<int>(serial[0].begin(), serial[0].begin() + 4));
}

}  // namespace
