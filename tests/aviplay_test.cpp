#include "sources/media/aviplay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/frame.h"
#include "tests/support/module_harness.h"
#include "tests/support/temp_dir.h"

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

// The generated 320 x 240 uncompressed clip played into frames of several render sizes: the
// picture comes out upright (the reader's rows are bottom first) and placed as each size asks.
class AviplayOutput : public ModuleTest<AviplayParams> {
protected:
    AviplayOutput() : ModuleTest(aviplay_dispatch) {}
    TempDir dir;
    void SetUp() override {
        aviplay_clips_clear();
        std::filesystem::create_directories(dir.file("dat/aviplay"));
        std::filesystem::copy_file(std::string(VELL_BINARY_DIR) + "/show/dat/aviplay/count_raw.avi",
                                   dir.file("dat/aviplay/r.avi"));
        aviplay_parse_list_line("0 a r.avi name=r");
        show_time = 0;
    }
    void TearDown() override {
        aviplay_clips_clear();
        restore_render_size();
        show_time = 0;
    }
    // Frame n of the clip drawn at the render size w x h (slot 2: no share hand-off).
    std::vector<uint32_t> draw(int w, int h, int n) {
        use_render_size(w, h);
        reset_params();
        read("file,r");
        EXPECT_EQ(params.clip, 0);
        params.current_frame = n;
        std::vector<uint32_t> out = frame_buffer(0x12345678u);
        frame = out.data();
        render_as(2, &params, &frame);
        read("nofile");
        for (uint32_t& p : out) p &= 0xFFFFFFu;
        return out;
    }
};

// Picture row r, column c of frame n of the generated clip, as the generator draws it: the top
// quarter (60 rows) eight cells, white where bit c x 8 / 320 of n is set; below it B = (c + 4 n)
// & 255, G = r x 255 / 240, R = 96.
uint32_t count_pixel(int n, int r, int c) {
    if (r < 60) return (n >> (c * 8 / 320)) & 1 ? 0xFFFFFFu : 0u;
    return 96u << 16 | (uint32_t)(r * 255 / 240) << 8 | (uint32_t)((c + 4 * n) & 255);
}

TEST_F(AviplayOutput, RenderWidthClipIsUprightAndCentred) {
    // 320 x 300: (300 - 240) / 2 = 30 cleared rows above and below
    std::vector<uint32_t> t = draw(320, 300, 5);
    EXPECT_EQ(t[0 * 320 + 0], 0u);
    EXPECT_EQ(t[29 * 320 + 319], 0u);
    EXPECT_EQ(t[30 * 320 + 0], 0xFFFFFFu);     // frame 5 = bits 0 and 2: cell 0 white
    EXPECT_EQ(t[30 * 320 + 50], 0u);           // cell 1 black
    EXPECT_EQ(t[30 * 320 + 90], 0xFFFFFFu);    // cell 2 white
    EXPECT_EQ(t[(30 + 60) * 320 + 0], 0x603F14u);     // picture row 60: G 60 x 255 / 240 = 63, B 20
    EXPECT_EQ(t[(30 + 239) * 320 + 10], 0x60FD1Eu);   // bottom row: G 239 x 255 / 240 = 253, B 30
    EXPECT_EQ(t[270 * 320 + 0], 0u);
    EXPECT_EQ(t[299 * 320 + 319], 0u);
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++) {
            ASSERT_EQ(t[(size_t)(30 + y) * 320 + x], count_pixel(5, y, x)) << y << " " << x;
        }
}

TEST_F(AviplayOutput, HalfRenderWidthClipIsDoubledInTwoByTwoBlocks) {
    // 640 x 560: 280 - 240 = 40 black rows above and below the 480 doubled rows
    std::vector<uint32_t> t = draw(640, 560, 7);
    for (int y : {0, 39, 520, 559})
        for (int x : {0, 639}) {
            EXPECT_EQ(t[(size_t)y * 640 + x], 0u) << y;
        }
    EXPECT_EQ(t[40 * 640 + 0], 0xFFFFFFu);   // frame 7: cells 0, 1, 2 white, 3 black
    EXPECT_EQ(t[41 * 640 + 230], 0xFFFFFFu);  // column 115: cell 2
    EXPECT_EQ(t[40 * 640 + 250], 0u);         // column 125: cell 3
    EXPECT_EQ(t[(40 + 2 * 239 + 1) * 640 + 639], 0x60FD5Bu);  // bottom row, column 319: G 253, B (319 + 28) & 255
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            ASSERT_EQ(t[(size_t)(40 + y) * 640 + x], count_pixel(7, y / 2, x / 2)) << y << " " << x;
}

TEST_F(AviplayOutput, HalfSizeClipAtThe640By480RenderIsUpscaledUpright) {
    std::vector<uint32_t> t = draw(640, 480, 9);
    // frame 9: bits 0 and 3; the middle of each cell is far from any interpolated edge
    for (int k = 0; k < 8; k++)
        EXPECT_EQ(t[(size_t)60 * 640 + (2 * k + 1) * 640 / 16], (9 >> k) & 1 ? 0xFFFFFFu : 0u) << k;
    EXPECT_EQ((t[(size_t)470 * 640 + 320] >> 16) & 255, 96u);  // the gradient at the bottom
}

TEST_F(AviplayOutput, SlotOneNeverTakesAHandOffOfAnEarlierFrame) {
    ASSERT_TRUE(dir.write("dat/aviplay/list.txt", std::string("0 a r.avi name=r\n")));
    use_render_size(320, 240);
    module_load(aviplay_dispatch, "aviplay");
    AviplayParams p0 = {}, p1 = {};
    std::vector<uint32_t> f0 = frame_buffer(0), f1 = frame_buffer(0);
    uint32_t *t0 = f0.data(), *t1 = f1.data();
    for (AviplayParams* p : {&p0, &p1}) {
        module_reset(aviplay_dispatch, ModuleCall{}, p, sizeof *p);
        module_read(aviplay_dispatch, module_call(p == &p0 ? 0 : 1, p, p == &p0 ? &t0 : &t1), "file,r");
    }
    auto tick_both = [&](int ms) {
        show_time = ms;
        for (uint8_t slot : {0, 1}) {
            ModuleCall call = module_call(slot, slot ? &p1 : &p0, slot ? &t1 : &t0);
            call.elapsed = 40;
            aviplay_dispatch(MODULE_MSG_TICK, &call);
        }
    };
    // frame 3: slot 1 renders before slot 0 and decodes itself; slot 0 then fills the buffer
    tick_both(120);
    ASSERT_EQ(p1.current_frame, 3);
    render_as(1, &p1, &t1);
    render_as(0, &p0, &t0);
    EXPECT_EQ(f1[0] & 0xFFFFFFu, 0xFFFFFFu);  // frame 3: cell 0 white
    // frame 4: slot 1 first again; the buffer of frame 3 must not be shown
    tick_both(160);
    ASSERT_EQ(p1.current_frame, 4);
    render_as(1, &p1, &t1);
    EXPECT_EQ(f1[0] & 0xFFFFFFu, 0u);                 // frame 4: cell 0 black
    EXPECT_EQ(f1[0 * 320 + 90] & 0xFFFFFFu, 0xFFFFFFu);  // cell 2 white
    // slot 0 first: slot 1 takes the hand-off of its own frame
    render_as(0, &p0, &t0);
    tick_both(200);
    render_as(0, &p0, &t0);
    render_as(1, &p1, &t1);
    EXPECT_EQ(f1, f0);
    EXPECT_EQ(f1[0] & 0xFFFFFFu, 0xFFFFFFu);  // frame 5
    for (AviplayParams* p : {&p0, &p1}) module_read(aviplay_dispatch, module_call(p == &p0 ? 0 : 1, p, nullptr), "nofile");
    ModuleCall call = {};
    aviplay_dispatch(MODULE_MSG_SHUTDOWN, &call);
}

}  // namespace
