/*
 * Checks in which order panels pass mouse, key, show, hide and refresh events to their nodes, and
 * how a capture changes that. The hooks append a letter and the mode number to calls, and the
 * tests compare that list after each step. Panels, capture and input state are global, so the
 * fixture resets the panels before and after each test.
 */
#include "gui/panel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/cells.h"
#include "gui/widgets.h"

namespace {

// The numbers seen in the tests are 0 when a panel is shown, 1 on refresh, 2 for input and 3 when
// a widget is hidden.
std::vector<std::string> calls;
uint8_t take_capture;

// Takes the capture on a press and gives it up on the first input with the button up. A key event
// leaves left_down as the last mouse event set it, so typing during a drag keeps the capture.
void hook_a(int mode) {
    calls.push_back("a" + std::to_string(mode));
    if (mode == GUI_MODE_INPUT && take_capture && gui_input.left_down) gui_capture.active = 1;
    if (mode == GUI_MODE_INPUT && !gui_input.left_down) gui_capture.active = 0;
}
void hook_b(int mode) { calls.push_back("b" + std::to_string(mode)); }
void focus_cb(int mode, GuiFocusRecord*) { calls.push_back("focus"); }

class PanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        gui_font_load();
        gui_panels_reset();
        calls.clear();
        take_capture = 0;
    }
    void TearDown() override { gui_panels_reset(); }
};

TEST_F(PanelTest, RoutingOrderWithCaptureAndFocus) {
    static GuiHookRecord a = {0x0F, hook_a}, b = {0x0F, hook_b};
    static GuiFocusRecord focus = {focus_cb, 0};
    static GuiPanel p1, p2, hidden;
    gui_panel_create(&p1, "one", 0, 0, 10, 10);
    gui_panel_add(&p1, 0, 0, &a, GUI_KIND_HOOK);
    gui_panel_add(&p1, 1, 1, &focus, GUI_KIND_FOCUS);
    gui_panel_add(&p1, 2, 2, nullptr, 32);  // does nothing
    gui_panel_create(&p2, "two", 5, 5, 10, 10);  // overlaps the first
    gui_panel_add(&p2, 0, 0, &b, GUI_KIND_HOOK);
    // Covers the others but is not shown, so its hook must add no call to the lists below.
    gui_panel_create(&hidden, "hidden", 0, 0, 128, 96);
    gui_panel_add(&hidden, 0, 0, &b, GUI_KIND_HOOK);
    gui_panel_register(&p1);
    gui_panel_register(&p2);
    gui_panel_register(&hidden);
    gui_panel_show(&p1);
    gui_panel_show(&p2);
    EXPECT_EQ(calls, (std::vector<std::string>{"a0", "b0"}));
    calls.clear();

    gui_main_input_mouse(60, 60, 0, 0, 0, 0);  // under both: every node of both, in order
    EXPECT_EQ(calls, (std::vector<std::string>{"a2", "focus", "b2"}));
    calls.clear();
    gui_main_input_key('X', 0x2D, 0, 0, 0);  // keys: focus nodes only
    EXPECT_EQ(calls, (std::vector<std::string>{"focus"}));
    calls.clear();

    take_capture = 1;
    gui_main_input_mouse(60, 60, 1, 0, 0, 0);  // the first panel's hook captures: routing stops
    EXPECT_EQ(calls, (std::vector<std::string>{"a2"}));
    EXPECT_EQ(gui_capture.taken, 1);
    EXPECT_EQ(gui_capture.x, 0);
    calls.clear();
    gui_main_input_key('X', 0x2D, 0, 0, 0);  // a capture sees the keys too
    gui_main_input_mouse(900, 700, 1, 0, 0, 0);  // and the mouse away from its panel
    EXPECT_EQ(calls, (std::vector<std::string>{"a2", "a2"}));
    EXPECT_EQ(gui_input.mouse_x, 900);
    calls.clear();
    gui_main_input_mouse(900, 700, 0, 0, 0, 0);  // release
    EXPECT_EQ(gui_capture.active, 0);
    calls.clear();
    gui_refresh_all();
    EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b1"}));
    calls.clear();
    // Hiding gives b one last call, ahead of a's refresh, and then b is left out of the refresh.
    gui_widget_hide(&p2, &b);
    gui_widget_show(&p1, &a);  // already visible: nothing
    gui_refresh_all();
    EXPECT_EQ(calls, (std::vector<std::string>{"b3", "a1"}));
}

TEST_F(PanelTest, PageTablesAndMouseClamp) {
    static const char* text = "HELLO";
    // Kind -1 ends the table. Positions are relative to the panel: 10 + 2 gives column 12 and 10 +
    // 1 gives row 11, so the H lands at 11 * 128 + 12 = 1420.
    static GuiPageEntry table[] = {{GUI_KIND_LABEL, 2, 1, &text}, {-1, 0, 0, nullptr}};
    static GuiPanel page;
    gui_panel_build(&page, "page", 10, 10, 20, 5, table);
    gui_panel_register(&page);
    gui_panel_show(&page);
    EXPECT_EQ(gui_cells.glyph[11 * 128 + 12], 'H');
    EXPECT_STREQ(page.name, "page");
    gui_set_mouse(-5, 9999);
    EXPECT_EQ(gui_input.mouse_x, 0);
    EXPECT_EQ(gui_input.mouse_y, 767);
}

}  // namespace
