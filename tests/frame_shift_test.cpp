#include "gfx/frame_shift.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/frame.h"
#include "tests/support/module_harness.h"

namespace {

// Pixel (x, y) of a 5 x 3 frame: 10 y + x.
std::vector<uint32_t> numbered() {
    std::vector<uint32_t> f(15);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++) f[(size_t)y * 5 + x] = (uint32_t)(10 * y + x);
    return f;
}

// The wrap, whole and in row ranges (out of the frame's rows included), on a 5 x 3 frame; the
// expected frames written out: dst(x, y) = src((x - shift_x) mod 5, (y + shift_y) mod 3).
TEST(FrameShift, RowRangesGiveTheWholeShiftsRows) {
    use_render_size(5, 3);
    const struct {
        int sx, sy;
        std::vector<uint32_t> expected;
    } cases[] = {
        {2, 1, {13, 14, 10, 11, 12, 23, 24, 20, 21, 22, 3, 4, 0, 1, 2}},
        {-1, -4, {21, 22, 23, 24, 20, 1, 2, 3, 4, 0, 11, 12, 13, 14, 10}},
        {0, 0, {0, 1, 2, 3, 4, 10, 11, 12, 13, 14, 20, 21, 22, 23, 24}},
        {7, 3, {3, 4, 0, 1, 2, 13, 14, 10, 11, 12, 23, 24, 20, 21, 22}},
    };
    const std::vector<uint32_t> src = numbered();
    for (const auto& c : cases) {
        std::vector<uint32_t> whole(15, 0xFFFFFFFFu), rows(15, 0xFFFFFFFFu);
        frame_shift_wrap(whole.data(), src.data(), c.sx, c.sy);
        EXPECT_EQ(whole, c.expected) << c.sx << "," << c.sy;
        // rows 2, then -3 .. 1 (held to 0 .. 1), then an empty range and rows beyond the frame
        frame_shift_wrap_rows(rows.data(), src.data(), c.sx, c.sy, 2, 3);
        for (uint32_t p : {rows[0], rows[5]}) EXPECT_EQ(p, 0xFFFFFFFFu);
        frame_shift_wrap_rows(rows.data(), src.data(), c.sx, c.sy, -3, 2);
        frame_shift_wrap_rows(rows.data(), src.data(), c.sx, c.sy, 1, 1);
        frame_shift_wrap_rows(rows.data(), src.data(), c.sx, c.sy, 3, 9);
        EXPECT_EQ(rows, c.expected) << c.sx << "," << c.sy;
    }
    restore_render_size();
}

}  // namespace
