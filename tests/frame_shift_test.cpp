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
        frame_shift_wrap_rows(rows.data(), src.data(), c.sx, c.sy, 2, 3, false);
        for (uint32_t p : {rows[0], rows[5]}) EXPECT_EQ(p, 0xFFFFFFFFu);
        frame_shift_wrap_rows(rows.data(), src.data(), c.sx, c.sy, -3, 2, false);
        frame_shift_wrap_rows(rows.data(), src.data(), c.sx, c.sy, 1, 1, false);
        frame_shift_wrap_rows(rows.data(), src.data(), c.sx, c.sy, 3, 9, false);
        EXPECT_EQ(rows, c.expected) << c.sx << "," << c.sy;
    }
    restore_render_size();
}

// Streamed rows on a frame wide enough for whole vectors, at shifts whose runs start on and off
// the 16-byte grid, against the definition.
TEST(FrameShift, StreamedRowsGiveTheShiftsBytes) {
    const int w = 37, h = 5;
    use_render_size(w, h);
    std::vector<uint32_t> src((size_t)w * h);
    for (size_t i = 0; i < src.size(); i++) src[i] = (uint32_t)(i * 2654435761u);
    for (int sx : {0, 1, 3, 4, 17, 36, -5})
        for (int sy : {0, 2, -1}) {
            std::vector<uint32_t> got((size_t)w * h, 0xFFFFFFFFu);
            frame_shift_wrap_rows(got.data(), src.data(), sx, sy, 0, 2, true);
            frame_shift_wrap_rows(got.data(), src.data(), sx, sy, 2, h, true);
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) {
                    const int from_x = ((x - sx) % w + w) % w, from_y = ((y + sy) % h + h) % h;
                    ASSERT_EQ(got[(size_t)y * w + x], src[(size_t)from_y * w + from_x])
                        << "shift " << sx << "," << sy << " at " << x << "," << y;
                }
        }
    restore_render_size();
}

}  // namespace
