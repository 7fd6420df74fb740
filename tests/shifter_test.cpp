#include "sources/media/shifter.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/frame.h"
#include "tests/support/module_harness.h"

namespace {

// A 4 x 3 render size; pixel (x, y) of the starting frame is 0x10 y + x.
class ShifterFrame : public ModuleTest<ShifterParams> {
protected:
    ShifterFrame() : ModuleTest(shifter_dispatch) {}
    std::vector<uint32_t> slot_frame, work;
    uint32_t* saved_work = nullptr;
    void SetUp() override {
        use_render_size(4, 3);
        slot_frame = frame_buffer(0);
        work = frame_buffer(0);
        saved_work = work_frames[1];
        start();
    }
    // The starting frame in the slot, the work frame behind it, the reset parameters.
    void start() {
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 4; x++) slot_frame[(size_t)y * 4 + x] = 0x10u * y + x;
        frame = slot_frame.data();
        work_frames[1] = work.data();
        reset_params();
    }
    void TearDown() override {
        work_frames[1] = saved_work;
        restore_render_size();
    }
    std::vector<uint32_t> shown() const { return std::vector<uint32_t>(frame, frame + 12); }
};

TEST_F(ShifterFrame, ShiftsWrapAroundByPositionAndOffset) {
    struct Case {
        const char* what;
        float pos_x, pos_y;
        int offset_x, offset_y;
        std::vector<uint32_t> rows;  // top row first
        float pos_x_after;
    };
    // destination (x, y) takes source ((x - t) mod 4, (y + u) mod 3), t = trunc(pos_x + offset_x),
    // u = trunc(pos_y - offset_y)
    const Case cases[] = {
        {"defaults", 0, 0, 0, 0, {0x00, 0x01, 0x02, 0x03, 0x10, 0x11, 0x12, 0x13, 0x20, 0x21, 0x22, 0x23}, 0},
        {"one right", 1, 0, 0, 0, {0x03, 0x00, 0x01, 0x02, 0x13, 0x10, 0x11, 0x12, 0x23, 0x20, 0x21, 0x22}, 1},
        {"one up", 0, 1, 0, 0, {0x10, 0x11, 0x12, 0x13, 0x20, 0x21, 0x22, 0x23, 0x00, 0x01, 0x02, 0x03}, 0},
        {"offset down", 0, 0, 0, 1, {0x20, 0x21, 0x22, 0x23, 0x00, 0x01, 0x02, 0x03, 0x10, 0x11, 0x12, 0x13}, 0},
        {"2.75 + 1", 2.75f, 0, 1, 0, {0x01, 0x02, 0x03, 0x00, 0x11, 0x12, 0x13, 0x10, 0x21, 0x22, 0x23, 0x20}, 2.75f},
        // below 0 the position gains render width - 1 = 3; above 639 it loses 3 (638 mod 4 = 2)
        {"-1 wraps to 2", -1, 0, 0, 0, {0x02, 0x03, 0x00, 0x01, 0x12, 0x13, 0x10, 0x11, 0x22, 0x23, 0x20, 0x21}, 2},
        {"641 wraps to 638", 641, 0, 0, 0, {0x02, 0x03, 0x00, 0x01, 0x12, 0x13, 0x10, 0x11, 0x22, 0x23, 0x20, 0x21}, 638},
    };
    for (const Case& c : cases) {
        start();
        params.pos_x = c.pos_x;
        params.pos_y = c.pos_y;
        params.offset_x = c.offset_x;
        params.offset_y = c.offset_y;
        render();
        EXPECT_EQ(shown(), c.rows) << c.what;
        EXPECT_EQ(params.pos_x, c.pos_x_after) << c.what;
    }
}

TEST_F(ShifterFrame, FireSmearsUpwardFromTheQuarterValues) {
    use_render_size(3, 4);
    slot_frame = frame_buffer(0);
    frame = slot_frame.data();
    // column 1 of row 0 = (below >> 2) + (two below, left >> 2) + (two below, right >> 2) + (three below >> 2)
    const uint32_t start[12] = {0x000000, 0x00FFFF, 0x000000,  //
                                0x000000, 0x404040, 0x000000,  //
                                0x102030, 0x000000, 0x0C0C0C,  //
                                0x000000, 0x808080, 0x000000};
    std::copy(start, start + 12, slot_frame.begin());
    params.fire = 1;
    render();
    // B: 0x40/4 + 0x30/4 + 0x0C/4 + 0x80/4 = 16 + 12 + 3 + 32 = 63; G: 16 + 8 + 3 + 32 = 59;
    // R: 16 + 4 + 3 + 32 = 55; only row 0, column 1 changes
    const std::vector<uint32_t> expected = {0x000000, 0x373B3F, 0x000000, 0x000000, 0x404040, 0x000000,
                                            0x102030, 0x000000, 0x0C0C0C, 0x000000, 0x808080, 0x000000};
    EXPECT_EQ(std::vector<uint32_t>(frame, frame + 12), expected);
}

TEST_F(ShifterFrame, ClearCountClearsTheFirstFrameAndEveryThirdAfter) {
    params.clear_count = 3;
    const bool cleared[] = {true, false, false, true, false, false, true};
    for (int k = 0; k < 7; k++) {
        frame[5] = 0x77u;
        render();
        EXPECT_EQ(frame[5], cleared[k] ? 0u : 0x77u) << k;
    }
}

}  // namespace
