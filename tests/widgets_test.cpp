/*
 * Calls the bar, knob, selector and text input handlers straight from the table
 * gui_widget_handlers, with mouse and key state written by hand into the global gui_input. A test
 * then compares the variable bound to the record, the cell grid or the capture state with the
 * expected result. No router runs here, so the tests set gui_capture.data themselves, and input
 * values set for one call stay in force for the next unless a test resets them.
 */
#include "gui/widgets.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/util.h"
#include "gui/cells.h"
#include "gui/panel.h"

namespace {

class WidgetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        gui_font_load();
        gui_panels_reset();
        gui_origin = {0, 0, 128, 96};
    }
    void TearDown() override { gui_panels_reset(); }
    // The press flag is dropped after the call but left_down stays 1, so a later direct call sees
    // a held button, not a new click.
    void press(GuiWidgetKind kind, void* rec, int x, int y, int pressed = 1) {
        gui_input.mouse_x = x, gui_input.mouse_y = y;
        gui_input.left_down = 1, gui_input.left_pressed = pressed;
        gui_capture.data = rec;  // as the router records the holder
        gui_widget_handlers[kind](GUI_MODE_INPUT, rec);
        gui_input.left_pressed = 0;
    }
};

TEST_F(WidgetsTest, BarValueAtEndsAndMiddle) {
    int32_t v = 0;
    GuiBarRecord vbar = {GUI_BAR_VERTICAL, "", 1, 4, 0, 255, &v};
    // Four cells span pixels 0 to 31 with the maximum at the top: y 15 is 16 steps up, and 16 x
    // 255 / 31 truncates to 131. Positions beyond either end are clamped.
    const struct { int y, want; } vrows[] = {{31, 0}, {0, 255}, {15, 131}, {-3, 255}, {40, 0}};
    for (auto r : vrows) {
        press(GUI_KIND_BAR, &vbar, 3, r.y);
        EXPECT_EQ(v, r.want) << r.y;
    }
    GuiBarRecord hbar = {GUI_BAR_HORIZONTAL, "", 4, 1, 10, 20, &v};
    // Here the minimum is not 0: x 15 gives 10 + 15 x 10 / 31, truncated to 14.
    const struct { int x, want; } hrows[] = {{0, 10}, {31, 20}, {15, 14}, {-1, 10}, {32, 20}};
    for (auto r : hrows) {
        press(GUI_KIND_BAR, &hbar, r.x, 3);
        EXPECT_EQ(v, r.want) << r.x;
    }
}

TEST_F(WidgetsTest, KnobGapSnapsAndWheel) {
    int32_t v = 0;
    GuiKnobRecord k = {0, 223, &v};
    press(GUI_KIND_KNOB, &k, 11, 23);  // the gap at the bottom, value below min + 16: min
    EXPECT_EQ(v, 0);
    v = 100;
    press(GUI_KIND_KNOB, &k, 11, 23);  // neither near min nor max: stays
    EXPECT_EQ(v, 100);
    // 210 lies within 16 of the maximum 223, so the gap snaps it up.
    v = 210;
    press(GUI_KIND_KNOB, &k, 11, 23);
    EXPECT_EQ(v, 223);
    gui_knob_angle_map_build();
    int code = gui_knob_angle_map[0 * 24 + 11];  // top centre: half way round
    EXPECT_GT(code, 100);
    EXPECT_LT(code, 124);
    v = 0;
    press(GUI_KIND_KNOB, &k, 11, 0);
    EXPECT_EQ(v, code);  // range 223: the code itself
    // Released first, because press left the button down and this step tests the wheel alone.
    gui_input.left_down = 0;
    gui_input.wheel = 1;
    gui_input.ctrl = 1;
    v = 10;
    gui_widget_handlers[GUI_KIND_KNOB](GUI_MODE_INPUT, &k);
    EXPECT_EQ(v, 26);  // 4 x 4 with left Ctrl
    gui_input.wheel = 0, gui_input.ctrl = 0;
}

TEST_F(WidgetsTest, SelectorStepsAndWraps) {
    static const GuiCaption items[] = {{"ONE", ""}, {"TWO", ""}, {"SIX", ""}};
    uint8_t v = 0;
    GuiSelectorRecord s = {3, &v, 0, items};
    press(GUI_KIND_SELECTOR, &s, 5, 3);  // the left arrow at item 0: the last item
    EXPECT_EQ(v, 2);
    press(GUI_KIND_SELECTOR, &s, 3 * 8 + 20, 3);  // the right arrow wraps to 0
    EXPECT_EQ(v, 0);
    gui_widget_handlers[GUI_KIND_SELECTOR](GUI_MODE_DRAW, &s);
    gui_widget_handlers[GUI_KIND_SELECTOR](GUI_MODE_REFRESH, &s);
    EXPECT_EQ(gui_cells.glyph[0], 17);
    EXPECT_EQ(gui_cells.glyph[2], 'O');
    EXPECT_EQ(gui_cells.glyph[6], 16);
}

TEST_F(WidgetsTest, TextInputEditingKeys) {
    char text[9] = "xy";
    GuiInputFieldRecord f = {"NAME:", text, 6, 8};
    gui_widget_handlers[GUI_KIND_INPUT](GUI_MODE_DRAW, &f);
    gui_widget_handlers[GUI_KIND_INPUT](GUI_MODE_REFRESH, &f);
    // Starts without a holder, so the click itself has to open the field.
    gui_capture.data = nullptr;
    gui_input.event = GUI_EVENT_MOUSE;
    gui_input.mouse_x = 2, gui_input.mouse_y = 2, gui_input.left_pressed = 1;
    gui_widget_handlers[GUI_KIND_INPUT](GUI_MODE_INPUT, &f);
    gui_input.left_pressed = 0;
    ASSERT_EQ(gui_capture.active, 1);
    EXPECT_EQ(gui_keyboard_claim, 1);
    gui_capture.data = &f;
    auto type = [&f](int c) {
        gui_input.event = GUI_EVENT_CHAR;
        gui_input.character = (uint8_t)c;
        gui_widget_handlers[GUI_KIND_INPUT](GUI_MODE_INPUT, &f);
    };
    type('A');
    type('B');
    EXPECT_STREQ(text, "xyab");
    type(8);
    EXPECT_STREQ(text, "xya");
    // Three characters are present, so only five of the ten fit; the ninth byte of the array is
    // left for the terminator.
    for (int i = 0; i < 10; i++) type('z');
    EXPECT_STREQ(text, "xyazzzzz");  // kept to the maximum of 8
    type(27);
    EXPECT_STREQ(text, "xy");
    EXPECT_EQ(gui_capture.active, 0);
    gui_widget_handlers[GUI_KIND_INPUT](GUI_MODE_REFRESH, &f);
    EXPECT_EQ(gui_keyboard_claim, 0);
    free_mem(&f.undo);  // the field's undo copy lives as long as its page
}

}  // namespace
