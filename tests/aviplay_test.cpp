#include "sources/media/aviplay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/frame.h"
#include "tests/support/module_harness.h"

namespace {

// A clip record as the list would leave it after an open: 100 frames at 25 fps.
class AviplayPlayer : public ModuleTest<AviplayParams> {
protected:
    AviplayPlayer() : ModuleTest(aviplay_dispatch) {}
    void SetUp() override {
        aviplay_clips_clear();
        aviplay_clip_count = 1;
        AviClip& c = aviplay_clips[0];
        strcpy(c.path, "dat\\aviplay\\a.avi");
        c.loop = 1;
        c.frame_count = 100;
        c.effective_rate = 25.0;
        reset_params();
        params.clip = 0;
        params.in_point = 0;
        params.out_point = 99;
        params.range_length = 100;
        show_time = 0;
    }
    void TearDown() override {
        aviplay_clips[0].loop = 1;
        aviplay_clip_count = 0;
        show_time = 0;
    }
    // The position the tick gives with the clock at time_base + ms.
    int at(int frame_base, int direction, int ms) {
        params.frame_base = frame_base;
        params.direction = direction;
        params.time_base = 0;
        show_time = ms;
        tick(20);
        return params.current_frame;
    }
};

TEST_F(AviplayPlayer, ClockGivesFramesAtTheSpeed) {
    struct Case {
        int speed, ms, frame;
    };
    // 25 fps: 40 ms a frame at speed 0, 1.5 times as fast at 64, twice at 128, still at -128
    // 10.5 frames round half up to 11
    const Case cases[] = {{0, 400, 15}, {0, 420, 16}, {64, 400, 20}, {128, 400, 25}, {-128, 4000, 5}};
    for (const Case& c : cases) {
        params.speed = params.speed_now = c.speed;
        EXPECT_EQ(at(5, 0, c.ms), c.frame) << c.speed << " " << c.ms;
    }
}

TEST_F(AviplayPlayer, RangeEndsLoopPingpongAndEnd) {
    // forward past out 99 at frame 101 continues at 1
    EXPECT_EQ(at(101, 0, 0), 1);
    EXPECT_EQ(params.direction, 0);
    // backward before in at -2 continues at 98
    EXPECT_EQ(at(-2, 1, 0), 98);
    EXPECT_EQ(params.direction, 1);
    aviplay_clips[0].pingpong = 1;
    EXPECT_EQ(at(100, 0, 0), 99);
    EXPECT_EQ(params.direction, 1);
    EXPECT_EQ(at(-1, 1, 0), 1);
    EXPECT_EQ(params.direction, 0);
    aviplay_clips[0].pingpong = 0;
    aviplay_clips[0].loop = 0;
    aviplay_clips[0].use_count = 1;
    at(100, 0, 0);
    EXPECT_EQ(params.clip, -1);
    EXPECT_EQ(params.paused, 1);
    EXPECT_EQ(aviplay_clips[0].use_count, 0);
}

TEST_F(AviplayPlayer, SpeedChangeAppliesOneTickLater) {
    params.frame_base = 0;
    params.time_base = 0;
    show_time = 400;
    params.speed = 64;
    tick(20);
    EXPECT_EQ(params.current_frame, 10);  // still the old speed
    EXPECT_EQ(params.speed_pending, 64);
    show_time = 800;
    tick(20);  // re-based at frame 10, time 800
    EXPECT_EQ(params.speed_now, 64);
    show_time = 1200;
    tick(20);
    EXPECT_EQ(params.current_frame, 25);
}

TEST_F(AviplayPlayer, ParameterLinesAreWrittenInOrder) {
    params.current_frame = 12;
    params.rewind_forward = 250;
    params.rand_frame = 1;
    params.bank = 3;
    EXPECT_EQ(write(), (std::vector<std::string>{"file,dat\\aviplay\\a.avi", "frame,12", "dir_forward", "loop",
                                                 "rewind_forward,250", "rand_frame", "bank,3"}));
    params.clip = -1;
    params.rewind_forward = 0;
    params.rand_frame = 0;
    EXPECT_EQ(write(), (std::vector<std::string>{"nofile", "bank,3"}));
}

TEST_F(AviplayPlayer, StretchMapLetterboxesAndSqueezes) {
    use_render_size(16, 8);
    std::vector<int32_t> map(16 * 8, -1);
    // 8 x 2: band of 2 x 16 / 8 = 4 rows from row 2; row steps (2 << 16) - 65536 over 4
    aviplay_build_stretch_map(map.data(), 8, 2);
    EXPECT_EQ(map[0], 0);
    EXPECT_EQ(map[2 * 16 + 0], 1 * 8 * 4);        // band row 0 reads the top stored row
    EXPECT_EQ(map[2 * 16 + 3], 1 * 8 * 4 + 4);    // column 3 x 0.5
    EXPECT_EQ(map[5 * 16 + 15], 0 * 8 * 4 + 28);  // band row 3: y = 65536 - 3 x 16384 -> row 0
    EXPECT_EQ(map[6 * 16], 0);
    restore_render_size();
}

}  // namespace
