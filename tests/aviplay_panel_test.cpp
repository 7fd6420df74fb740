// The aviplay panel built through BUILD_GUI and driven headless: its widgets read and write the
// module's static block, the markers and the speed bar follow the pointer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/frame.h"
#include "gui/cells.h"
#include "gui/draw.h"
#include "gui/panel.h"
#include "mixer/mixer_state.h"
#include "sources/media/aviplay.h"
#include "tests/support/module_harness.h"

namespace {

constexpr int PX = 10, PY = 10;  // the panel's cell in these tests

class AviplayPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        use_render_size(64, 48);
        aviplay_clips_clear();
        aviplay_clip_count = 2;
        for (int i = 0; i < 2; i++) {
            AviClip& c = aviplay_clips[i];
            snprintf(c.path, sizeof c.path, "dat\\aviplay\\%c.avi", 'a' + i);
            c.frame_count = 100;
            c.effective_rate = 25.0;
            c.start_frame = c.end_frame = -1;
            c.open = c.preload = 1;
            c.bank = 0;
            c.key = i == 0 ? 'W' : 'A';
            c.loop = 1;
        }
        strcpy(aviplay_clips[0].name, "first");
        gui_font_load();
        gui_panels_reset();
        gui_windowed_on = 0;
        surface.assign((size_t)GUI_WIDTH * GUI_HEIGHT, 0);
        gui_surface_set(surface.data(), GUI_WIDTH * 4);
        ModuleCall call;
        memset(&call, 0, sizeof call);
        aviplay_dispatch(MODULE_MSG_RESET, &call);
        aviplay_dispatch(MODULE_MSG_BUILD_GUI, &call);
        panel = call.panel;
        ASSERT_NE(panel, nullptr);
        // placed as the source page's container would place it
        panel->x = PX;
        panel->y = PY;
        panel->w = 47;
        panel->h = 24;
        gui_panel_register(panel);
        gui_panel_show(panel);
        p = aviplay_static_params();
        show_time = 1000;
    }
    void TearDown() override {
        gui_panels_reset();
        gui_surface_set(nullptr, 0);
        aviplay_panel_free();
        for (int i = 0; i < 2; i++) aviplay_clips[i].open = aviplay_clips[i].preload = 0;
        aviplay_clips_clear();
        restore_render_size();
        show_time = 0;
    }
    // The first clip in the block as a select would leave it, at frame 50 of 0..99.
    void with_clip() {
        p->clip = 0;
        p->range_start = 0;
        p->range_length = 100;
        p->in_point = 0;
        p->out_point = 99;
        p->current_frame = p->frame_base = 50;
        p->time_base = show_time;
        aviplay_clips[0].use_count = 1;
    }
    void frame() { gui_main_frame(surface.data(), GUI_WIDTH * 4); }
    void press(int x, int y) { gui_main_input_mouse(x, y, 1, 0, 0, 0); }
    void release(int x, int y) { gui_main_input_mouse(x, y, 0, 0, 0, 0); }
    void click(int x, int y) {
        press(x, y);
        release(x, y);
    }
    // Pixel of a widget cell plus an offset.
    static int cx(int column, int dx = 0) { return (PX + column) * 8 + dx; }
    static int cy(int row, int dy = 0) { return (PY + row) * 8 + dy; }
    uint32_t pixel(int x, int y) const { return surface[(size_t)y * GUI_WIDTH + x]; }
    GuiPanel* panel = nullptr;
    AviplayParams* p = nullptr;
    std::vector<uint32_t> surface;
};

TEST_F(AviplayPanelTest, BuildGuiAnswersTheShownPanel) {
    EXPECT_STREQ(panel->name, "AVIPLAY");
    EXPECT_EQ(panel, &aviplay_panel.panel);
    EXPECT_EQ(panel->visible, 1);
    int nodes = 0;
    for (GuiNode* n = panel->first; n; n = n->next) nodes++;
    EXPECT_EQ(nodes, 23);
    EXPECT_EQ(aviplay_panel.selected_cell, -1);
    for (int i = 0; i < 30; i++) EXPECT_EQ(aviplay_panel.grid_map[i], -1);
    EXPECT_EQ(aviplay_panel.previews[3].width, 80);
    EXPECT_EQ(aviplay_panel.text.width, 80);
    EXPECT_EQ(aviplay_panel.text.height, 8);
}

TEST_F(AviplayPanelTest, TransportZonesWriteTheBlock) {
    with_clip();
    auto zone = [&](int i) { click(cx(14, i * 12 + 5), cy(3, 5)); };
    zone(0);
    EXPECT_EQ(p->rewind_backward, 500);
    EXPECT_EQ(p->rewind_forward, 0);
    zone(1);
    EXPECT_EQ(p->rewind_forward, 250);
    EXPECT_EQ(p->rewind_backward, 0);
    zone(1);
    EXPECT_EQ(p->rewind_forward, 0);
    show_time = 3000;
    zone(2);
    EXPECT_EQ(p->direction, 1);
    EXPECT_EQ(p->time_base, 3000);
    EXPECT_EQ(aviplay_transport_state(2), 1);
    EXPECT_EQ(aviplay_transport_state(3), 0);
    zone(4);
    EXPECT_EQ(p->paused, 1);
    EXPECT_EQ(aviplay_transport_state(4), 1);
    zone(6);  // step forward while paused, and its zone blinks 4 queries
    EXPECT_EQ(p->step, 1);
    int lit = 0;
    for (int i = 0; i < 6; i++) lit += aviplay_transport_state(6);
    EXPECT_EQ(lit, 4);
    p->current_frame = 20;
    zone(8);
    EXPECT_EQ(p->in_point, 20);
    p->current_frame = 21;
    zone(9);  // not more than 1 after the in point
    EXPECT_EQ(p->out_point, 99);
    // stop releases the clip and touches nothing else
    zone(7);
    EXPECT_EQ(p->clip, -1);
    EXPECT_EQ(p->in_point, 20);
    EXPECT_EQ(p->paused, 0);
    EXPECT_EQ(aviplay_transport_state(7), 1);
}

TEST_F(AviplayPanelTest, MarkersFollowTheRange) {
    EXPECT_EQ(aviplay_marker_in(160), -1);  // no clip, no markers
    EXPECT_EQ(aviplay_marker_position(160), -1);
    with_clip();
    p->in_point = 10;
    p->out_point = 90;
    // value x 159 / 99
    EXPECT_EQ(aviplay_marker_in(160), 16);
    EXPECT_EQ(aviplay_marker_out(160), 144);
    EXPECT_EQ(aviplay_marker_position(160), 80);
    aviplay_clips[0].deinterlace = 1;
    p->current_frame = 100;  // display frames: halved
    EXPECT_EQ(aviplay_marker_position(160), 80);
    aviplay_clips[0].deinterlace = 0;
    p->current_frame = 50;
    // the in marker cannot pass the current frame, the out marker cannot go below it
    aviplay_marker_in_set(120, 160);
    EXPECT_EQ(p->in_point, 10);
    aviplay_marker_in_set(40, 160);  // 40 x 99 / 159
    EXPECT_EQ(p->in_point, 24);
    aviplay_marker_out_set(40, 160);
    EXPECT_EQ(p->out_point, 90);
    aviplay_marker_out_set(150, 160);
    EXPECT_EQ(p->out_point, 93);
    // a range of one frame keeps everything at 0
    p->range_length = 1;
    EXPECT_EQ(aviplay_marker_out(160), 0);
}

TEST_F(AviplayPanelTest, DraggingThePositionMarker) {
    with_clip();
    frame();
    // grab at the marker (track pixel 80, rows 3..15), drag to pixel 40
    press(cx(12, 80), cy(0, 8));
    gui_main_input_mouse(cx(12, 40), cy(0, 8), 1, 0, 0, 0);
    release(cx(12, 40), cy(0, 8));
    EXPECT_EQ(p->current_frame, 24);
    EXPECT_EQ(p->frame_base, 24);
    EXPECT_EQ(p->time_base, 1000);
    // paused: the drag asks for the step to the frame
    p->paused = 1;
    p->paused_frame = 24;
    frame();
    press(cx(12, 38), cy(0, 8));
    gui_main_input_mouse(cx(12, 118), cy(0, 8), 1, 0, 0, 0);
    release(cx(12, 118), cy(0, 8));
    EXPECT_EQ(p->step, 73 - 24);  // pixel 118 -> frame 73
}

TEST_F(AviplayPanelTest, SpeedBarFollowsThePointer) {
    struct Case {
        int y, speed;
    };
    // 4 cells high: -128 + 256 x (31 - y) / 31
    const Case cases[] = {{0, 128}, {31, -128}, {15, 4}};
    for (const Case& c : cases) {
        press(cx(33, 10), cy(1, c.y));
        release(cx(33, 10), cy(1, c.y));
        EXPECT_EQ(p->speed, c.speed) << c.y;
    }
}

// The preview widget's input: the wheel over the preview (0..79 x 0..59) or the track
// (88..247 x 0..22, from the preview's cell) sets the step while paused, nowhere else.
TEST_F(AviplayPanelTest, WheelOverPreviewOrTrackStepsWhilePaused) {
    with_clip();
    frame();
    struct Case {
        int dx, dy;  // pixel from the preview's cell (1, 0)
        int paused, wheel;
        int step;
    };
    const Case cases[] = {
        {10, 10, 1, 3, 3},    // over the preview
        {79, 59, 1, -2, -2},  // its last pixel
        {88, 0, 1, 1, 1},     // the track's first pixel
        {247, 22, 1, -1, -1}, // the track's last pixel
        {83, 10, 1, 4, 0},    // between them
        {100, 30, 1, 4, 0},   // below the track
        {10, 10, 0, 3, 0},    // playing: the wheel does not step
    };
    for (const Case& c : cases) {
        p->paused = (uint8_t)c.paused;
        p->step = 0;
        gui_main_input_mouse(cx(1, c.dx), cy(0, c.dy), 0, 0, c.wheel, 0);
        EXPECT_EQ(p->step, c.step) << c.dx << "," << c.dy;
    }
}

TEST_F(AviplayPanelTest, ScratchPadRoundTrip) {
    struct Case {
        int x, y;
        int backward, forward, offset;
        int shown_x, shown_y;
    };
    const Case cases[] = {
        {20, 100, 80, 0, 20, 24, 100}, {64, 64, 0, 0, 0, 64, 64}, {100, 10, 0, 66, -38, 97, 10}, {60, 48, 0, 0, 0, 64, 64},
    };
    for (const Case& c : cases) {
        aviplay_pad_set(c.x, c.y);
        EXPECT_EQ(p->rewind_backward, c.backward) << c.x;
        EXPECT_EQ(p->rewind_forward, c.forward) << c.x;
        EXPECT_EQ(p->offset, c.offset) << c.y;
        int x = 0, y = 0;
        aviplay_pad_update(&x, &y);
        EXPECT_EQ(x, c.shown_x) << c.x;
        EXPECT_EQ(y, c.shown_y) << c.y;
    }
}

TEST_F(AviplayPanelTest, TitleAndTimeReadout) {
    EXPECT_STREQ(aviplay_gui_title(0, nullptr), "** * no video ** *");
    EXPECT_STREQ(aviplay_gui_time_text(), "-- : -- : -- . ---");
    with_clip();
    EXPECT_STREQ(aviplay_gui_title(0, nullptr), "> first <");
    p->current_frame = 93123;  // at 25 fps: 3725 s
    EXPECT_STREQ(aviplay_gui_time_text(), "01 : 02 : 04 . 920");
    p->clip = 1;  // no name: the path
    EXPECT_STREQ(aviplay_gui_title(0, nullptr), "> dat\\aviplay\\b.avi <");
}

TEST_F(AviplayPanelTest, TrackShowsTheRangeInTheSlotColour) {
    with_clip();
    p->in_point = 10;
    p->out_point = 90;
    frame();
    const int x = cx(12), y = cy(0, 8) + 4;
    EXPECT_EQ(pixel(x + 5, y), 0x505058u);    // before in (pixel 16)
    EXPECT_EQ(pixel(x + 60, y), 0xFF4040u);   // slot 0's colour inside the range
    EXPECT_EQ(pixel(x + 155, y), 0x505058u);  // after out (pixel 144)
}

TEST_F(AviplayPanelTest, BanksAndKeyGrid) {
    // units digit zones, tens selector, step arrows wrapping
    click(cx(9, 7 * 12 + 5), cy(10, 5));
    EXPECT_EQ(p->bank, 7);
    frame();
    click(cx(1, 45), cy(10, 3));  // the tens selector's right arrow: "#01#00+" is 3 cells
    EXPECT_EQ(p->bank, 17);
    frame();
    p->bank = 0;
    frame();
    click(cx(24, 3), cy(10, 3));  // the step's left arrow
    EXPECT_EQ(p->bank, 99);
    frame();
    p->bank = 0;
    frame();
    // the grid holds the bank's clips by key letter: W is cell 1, A cell 10
    EXPECT_EQ(aviplay_panel.grid_map[1], 0);
    EXPECT_EQ(aviplay_panel.grid_map[10], 1);
    EXPECT_EQ(aviplay_panel.grid_map[0], -1);
    // a click on cell 10 (row 1 shifted 7 pixels) selects its clip
    click(cx(1, 7 + 10), cy(12, 27 + 10));
    EXPECT_EQ(p->clip, 1);
    EXPECT_EQ(aviplay_panel.selected_cell, 10);
    EXPECT_EQ(p->out_point, 99);
}

TEST_F(AviplayPanelTest, FadePercentPerSide) {
    const int saved = mixer.cross_fade;
    mixer.cross_fade = 51;
    EXPECT_EQ(aviplay_fade_percent(1), 20);
    EXPECT_EQ(aviplay_fade_percent(0), 80);
    mixer.cross_fade = saved;
}

}  // namespace
