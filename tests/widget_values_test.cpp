// The widget kinds' values at the ends and the middle of their ranges, with the results worked
// out by hand from each kind's formula.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfx/picture.h"
#include "gui/cells.h"
#include "gui/draw.h"
#include "gui/panel.h"
#include "gui/widgets.h"

namespace {

class WidgetValuesTest : public ::testing::Test {
protected:
    void SetUp() override {
        gui_font_load();
        gui_panels_reset();
        gui_origin = {0, 0, 128, 96};
        gui_redraw_count = 2;
        gui_input = {};
        gui_capture = {};
        surface.assign((size_t)GUI_WIDTH * GUI_HEIGHT, 0);
        gui_surface_set(surface.data(), GUI_WIDTH * 4);
        gui_clip = {0, 0, GUI_WIDTH - 1, GUI_HEIGHT - 1};
    }
    void TearDown() override {
        gui_input = {};
        gui_capture = {};
        gui_modsrc_touch_pad = gui_modsrc_generators = 0;
        gui_surface_set(nullptr, 0);
        gui_panels_reset();
    }
    static void run(GuiWidgetKind kind, int mode, void* rec) { gui_widget_handlers[kind](mode, rec); }
    // A left press (or drag) at x, y relative to the widget.
    void press(GuiWidgetKind kind, void* rec, int x, int y, int pressed = 1) {
        gui_input.mouse_x = x, gui_input.mouse_y = y;
        gui_input.left_down = 1, gui_input.left_pressed = pressed;
        gui_capture.data = rec;
        run(kind, GUI_MODE_INPUT, rec);
        gui_input.left_pressed = 0;
    }
    void release(GuiWidgetKind kind, void* rec) {
        gui_input.left_down = 0, gui_input.left_pressed = 0;
        gui_capture.data = rec;
        run(kind, GUI_MODE_INPUT, rec);
    }
    void wheel(GuiWidgetKind kind, void* rec, int x, int y, int steps, int ctrl = 0, int alt = 0) {
        gui_input.mouse_x = x, gui_input.mouse_y = y;
        gui_input.left_down = 0, gui_input.left_pressed = 0;
        gui_input.wheel = steps, gui_input.ctrl = (uint8_t)ctrl, gui_input.alt = (uint8_t)alt;
        run(kind, GUI_MODE_INPUT, rec);
        gui_input.wheel = 0, gui_input.ctrl = 0, gui_input.alt = 0;
    }
    uint8_t glyph(int c, int r) { return gui_cells.glyph[r * 128 + c]; }
    uint8_t colour(int c, int r) { return gui_cells.colour[r * 128 + c]; }
    uint32_t pixel(int x, int y) { return surface[(size_t)y * GUI_WIDTH + x]; }
    std::vector<uint32_t> surface;
};

// Pads: x = x min + (x max - x min) x mx / (W - 1), y likewise; the middle button centres.
TEST_F(WidgetValuesTest, PadDragEndsMiddleAndCentre) {
    int32_t x = 0, y = 0;
    GuiXyPadRecord pad = {33, 17, 0, 100, -50, 50, &x, &y};
    run(GUI_KIND_XYPAD, GUI_MODE_INIT, &pad);
    const struct { int mx, my, want_x, want_y; } cases[] = {
        {0, 0, 0, -50}, {32, 16, 100, 50}, {16, 8, 50, 0}, {10, 5, 31, -19},
        {-5, -5, 0, -50},  // held and outside: the edge
        {40, 30, 100, 50},
    };
    for (auto c : cases) {
        press(GUI_KIND_XYPAD, &pad, c.mx, c.my, 0);
        EXPECT_EQ(x, c.want_x) << c.mx;
        EXPECT_EQ(y, c.want_y) << c.my;
    }
    EXPECT_EQ(gui_capture.active, 1);
    release(GUI_KIND_XYPAD, &pad);
    EXPECT_EQ(gui_capture.active, 0);
    gui_input.mouse_x = 3, gui_input.mouse_y = 3, gui_input.middle_pressed = 1;
    run(GUI_KIND_XYPAD, GUI_MODE_INPUT, &pad);
    gui_input.middle_pressed = 0;
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 0);
    run(GUI_KIND_XYPAD, GUI_MODE_FREE, &pad);
}

// The mark: px = (x - x min) x (W - 1) / (x max - x min) rounded half up, a cross of 2 each way.
TEST_F(WidgetValuesTest, PadMarkRoundsHalfUp) {
    int32_t x = 33, y = -50;  // px = 10.56 -> 11, py = 0
    GuiXyPadRecord pad = {33, 17, 0, 100, -50, 50, &x, &y};
    run(GUI_KIND_XYPAD, GUI_MODE_INIT, &pad);
    run(GUI_KIND_XYPAD, GUI_MODE_DRAW, &pad);
    run(GUI_KIND_XYPAD, GUI_MODE_REFRESH, &pad);
    const uint8_t* p = (const uint8_t*)pad.picture.pixels;
    ASSERT_NE(p, nullptr);
    const struct { int px, py, want; } cells[] = {
        {11, 0, 255}, {9, 0, 255}, {13, 0, 255}, {8, 0, 64}, {14, 0, 64},
        {11, 2, 255}, {11, 3, 64}, {10, 1, 64}, {0, 16, 64},
    };
    for (auto c : cells) EXPECT_EQ(p[c.py * 33 + c.px], c.want) << c.px << "," << c.py;
    // x 3 on 0..100 over 32 steps is 0.96: rounds to 1; y 25 on -50..50 over 16 is 12 exactly
    x = 3, y = 25;
    run(GUI_KIND_XYPAD, GUI_MODE_REFRESH, &pad);
    EXPECT_EQ(p[12 * 33 + 1], 255);
    EXPECT_EQ(p[12 * 33 + 3], 255);
    EXPECT_EQ(p[12 * 33 + 4], 64);
    EXPECT_EQ(p[14 * 33 + 1], 255);
    EXPECT_EQ(p[0 * 33 + 11], 64);  // the old mark is gone
    // the picture lands at the widget's cell as grey
    EXPECT_EQ(pixel(1, 12), 0xFFFFFFu);
    EXPECT_EQ(pixel(0, 0), 0x404040u);
    run(GUI_KIND_XYPAD, GUI_MODE_FREE, &pad);
}

// Numbers: "%03d%s"; the wheel over 0..24 x 0..7 adds steps (x 4 with left Ctrl), clamped.
TEST_F(WidgetValuesTest, NumberWheelClampsAndPrints) {
    int32_t v = 7;
    GuiNumberRecord n = {"ms", 0, 20, &v};
    run(GUI_KIND_NUMBER, GUI_MODE_DRAW, &n);
    const char* shown = "007ms";
    for (int i = 0; i < 5; i++) EXPECT_EQ(glyph(i, 0), (uint8_t)shown[i]) << i;
    const struct { int start, x, steps, ctrl, want; } cases[] = {
        {7, 3, 1, 0, 8},   {7, 24, -1, 0, 6},  {7, 3, 2, 1, 15}, {18, 3, 1, 1, 20},
        {2, 3, -1, 1, 0},  {7, 25, 1, 0, 7},   {0, 3, -1, 0, 0},  {20, 3, 1, 0, 20},
    };
    for (auto c : cases) {
        v = c.start;
        wheel(GUI_KIND_NUMBER, &n, c.x, 3, c.steps, c.ctrl);
        EXPECT_EQ(v, c.want) << c.start << " " << c.x << " " << c.steps;
    }
    v = 15;
    run(GUI_KIND_NUMBER, GUI_MODE_REFRESH, &n);
    EXPECT_EQ(glyph(0, 0), '0');
    EXPECT_EQ(glyph(1, 0), '1');
    EXPECT_EQ(glyph(2, 0), '5');
    EXPECT_EQ(glyph(3, 0), 'm');  // refresh prints the number only
    // the formatted member's wheel zone is width x 8 pixels
    GuiNumberFmtRecord f = {nullptr, -5, 5, 2, &v};
    // without a format of its own it prints the value once
    v = 7;
    run(GUI_KIND_NUMBER_FMT, GUI_MODE_DRAW, &f);
    EXPECT_EQ(glyph(0, 0), '7');
    EXPECT_NE(glyph(1, 0), '7');
    v = 5;
    wheel(GUI_KIND_NUMBER_FMT, &f, 15, 3, -3);
    EXPECT_EQ(v, 2);
    wheel(GUI_KIND_NUMBER_FMT, &f, 16, 3, -3);
    EXPECT_EQ(v, 2);
    wheel(GUI_KIND_NUMBER_FMT, &f, 0, 0, -20);
    EXPECT_EQ(v, -5);
}

int choice_now = 1;
int choice_set_to = -1;
int choice_get() { return choice_now; }
void choice_set(int i) { choice_set_to = i; }

// Choice: the current item "#%02x#%s#00#%c" with glyph 251 after it; a click on caption cells sets.
TEST_F(WidgetValuesTest, ChoiceHighlightAndClickZones) {
    static const GuiChoiceItem items[] = {{0, 0, "AB", ""}, {5, 0, "CDE", ""}, {0, 2, "F", ""}};
    GuiChoiceRecord c = {0, 3, 0, choice_get, choice_set, 0x03, 0x05, items};
    choice_now = 1;
    run(GUI_KIND_CHOICE, GUI_MODE_DRAW, &c);
    EXPECT_EQ(glyph(5, 0), 'C');
    EXPECT_EQ(glyph(7, 0), 'E');
    EXPECT_EQ(glyph(8, 0), 251);
    EXPECT_EQ(colour(5, 0), 0x03);
    EXPECT_EQ(colour(8, 0), 0x00);
    EXPECT_EQ(glyph(0, 0), 'A');
    EXPECT_EQ(colour(0, 0), 0x05);  // an item colour below 0x10 still colours its caption
    EXPECT_EQ(glyph(2, 0), 0xFF);
    const struct { int x, y, want; } clicks[] = {
        {0, 0, 0}, {15, 7, 0}, {16, 0, -1}, {40, 3, 1}, {63, 3, 1}, {64, 3, -1},
        {0, 16, 2}, {7, 23, 2}, {8, 16, -1}, {0, 8, -1},
    };
    for (auto k : clicks) {
        choice_set_to = -1;
        press(GUI_KIND_CHOICE, &c, k.x, k.y);
        EXPECT_EQ(choice_set_to, k.want) << k.x << "," << k.y;
    }
    choice_now = 0;
    run(GUI_KIND_CHOICE, GUI_MODE_REFRESH, &c);
    EXPECT_EQ(glyph(8, 0), ' ');  // the old mark is covered
    EXPECT_EQ(colour(5, 0), 0x05);
    EXPECT_EQ(glyph(2, 0), 251);
}

int cycle_now = 0;
int cycle_set_to = -1;
int cycle_get() { return cycle_now; }
void cycle_set(int i) { cycle_set_to = i; }

// Cycle: a click over the shown caption calls set((current + 1) mod count).
TEST_F(WidgetValuesTest, CycleStepsModuloCount) {
    static const GuiCaption items[] = {{"LONG", ""}, {"B", ""}, {"CC", ""}};
    GuiCycleRecord c = {3, 0, cycle_get, cycle_set, items};
    const struct { int current, x, want; } cases[] = {
        {0, 0, 1}, {0, 31, 1}, {0, 32, -1}, {1, 7, 2}, {1, 8, -1}, {2, 15, 0},
    };
    for (auto k : cases) {
        cycle_now = k.current;
        run(GUI_KIND_CYCLE, GUI_MODE_DRAW, &c);
        cycle_set_to = -1;
        press(GUI_KIND_CYCLE, &c, k.x, 3);
        EXPECT_EQ(cycle_set_to, k.want) << k.current << " " << k.x;
    }
    cycle_now = 0;
    run(GUI_KIND_CYCLE, GUI_MODE_DRAW, &c);
    cycle_now = 1;
    run(GUI_KIND_CYCLE, GUI_MODE_REFRESH, &c);
    EXPECT_EQ(glyph(0, 0), 'B');
    EXPECT_EQ(glyph(1, 0), ' ');  // the longer caption leaves nothing behind
    EXPECT_EQ(glyph(3, 0), ' ');
}

// Toggle: the caption of the flag's state; a click over it flips the flag.
TEST_F(WidgetValuesTest, ToggleFlipsOverItsCaption) {
    uint8_t flag = 0;
    GuiToggleRecord t = {&flag, 0, "OFF", "", "ON", ""};
    run(GUI_KIND_TOGGLE, GUI_MODE_DRAW, &t);
    EXPECT_EQ(glyph(1, 0), 'F');
    press(GUI_KIND_TOGGLE, &t, 23, 0);  // the last pixel of "OFF"
    EXPECT_EQ(flag, 1);
    run(GUI_KIND_TOGGLE, GUI_MODE_REFRESH, &t);
    EXPECT_EQ(glyph(0, 0), 'O');
    EXPECT_EQ(glyph(1, 0), 'N');
    EXPECT_EQ(glyph(2, 0), ' ');
    press(GUI_KIND_TOGGLE, &t, 16, 0);  // beyond "ON"
    EXPECT_EQ(flag, 1);
    press(GUI_KIND_TOGGLE, &t, 15, 7);
    EXPECT_EQ(flag, 0);
    run(GUI_KIND_TOGGLE, GUI_MODE_REFRESH, &t);
    press(GUI_KIND_TOGGLE, &t, 0, 8);  // below the caption
    EXPECT_EQ(flag, 0);
}

// Modulation sources: the target gets the chosen controller, 76 tpx, 77 tpy, 1..4 gn1..gn4, or 0.
TEST_F(WidgetValuesTest, ModSrcTargetPerSource) {
    uint8_t target = 99;
    GuiModSrcRecord m = {{10, 20}, &target, 0, 0};
    run(GUI_KIND_MODSRC, GUI_MODE_DRAW, &m);
    const char* shown = "010";
    for (int i = 0; i < 3; i++) EXPECT_EQ(glyph(i, 0), (uint8_t)shown[i]);
    EXPECT_EQ(glyph(3, 0), 166);
    EXPECT_EQ(glyph(4, 0), 160);
    EXPECT_EQ(glyph(5, 0), 161);
    press(GUI_KIND_MODSRC, &m, 32, 0);  // the switch: len 3 x 8 + 8
    EXPECT_EQ(m.on, 1);
    EXPECT_EQ(target, 10);
    press(GUI_KIND_MODSRC, &m, 0, 0);  // the name steps on
    EXPECT_EQ(target, 20);
    press(GUI_KIND_MODSRC, &m, 23, 7);
    EXPECT_EQ(target, 10);  // 2 sources wrap
    press(GUI_KIND_MODSRC, &m, 47, 0);  // the switch's far end: off
    EXPECT_EQ(target, 0);
    press(GUI_KIND_MODSRC, &m, 48, 0);  // past the switch
    EXPECT_EQ(m.on, 0);
    press(GUI_KIND_MODSRC, &m, 24, 0);  // the separator glyph is neither zone
    EXPECT_EQ(m.source, 0);
    EXPECT_EQ(m.on, 0);

    gui_modsrc_touch_pad = 1;
    gui_modsrc_generators = 1;
    m.on = 1;
    const uint8_t plain[] = {20, 76, 77, 10};
    for (uint8_t want : plain) {
        press(GUI_KIND_MODSRC, &m, 0, 0);
        EXPECT_EQ(target, want);
    }
    const uint8_t gen[] = {20, 76, 77, 1, 2, 3, 4, 10};
    for (uint8_t want : gen) {
        press(GUI_KIND_MODSRC_GEN, &m, 0, 0);
        EXPECT_EQ(target, want);
    }
}

// Scope: v < 0 lights c .. c + (-v) / scale (at most H - 1), v >= 0 c - v / scale (at least 0) .. c.
TEST_F(WidgetValuesTest, ScopeColumnAndDrag) {
    int32_t value = 0, drag = 5;
    GuiScopeRecord s = {1, 2, &value, &drag, 2};  // 8 x 16, c = 8
    run(GUI_KIND_SCOPE, GUI_MODE_INIT, &s);
    const struct { int v, lo, hi; } cases[] = {
        {0, 8, 8}, {6, 5, 8}, {7, 5, 8}, {-4, 8, 10}, {-5, 8, 10}, {100, 0, 8}, {-100, 8, 15},
    };
    const uint8_t* p = (const uint8_t*)s.picture.pixels;
    ASSERT_NE(p, nullptr);
    for (auto c : cases) {
        value = c.v;
        run(GUI_KIND_SCOPE, GUI_MODE_REFRESH, &s);
        for (int y = 0; y < 16; y++)
            EXPECT_EQ(p[y * 8 + 7], (y >= c.lo && y <= c.hi) ? 255 : 64) << c.v << " row " << y;
    }
    // the previous column scrolled one pixel to the left
    for (int y = 0; y < 16; y++) EXPECT_EQ(p[y * 8 + 6], (y >= 0 && y <= 8) ? 255 : 64) << y;
    const struct { int y, want; } drags[] = {{0, 16}, {8, 0}, {15, -14}, {3, 10}};
    for (auto d : drags) {
        press(GUI_KIND_SCOPE, &s, 4, d.y, 0);
        EXPECT_EQ(drag, d.want) << d.y;
    }
    press(GUI_KIND_SCOPE, &s, 4, 20, 0);  // held: outside still writes
    EXPECT_EQ(drag, -24);
    release(GUI_KIND_SCOPE, &s);
    EXPECT_EQ(drag, 0);
    EXPECT_EQ(gui_capture.active, 0);
    run(GUI_KIND_SCOPE, GUI_MODE_FREE, &s);
}

// Picker: a press in the strip sets hue = x x 255 / 39; the wheel turns by 4 (16 with left Ctrl,
// 1 with left Alt) and wraps within 0..255 by 255; the field gives its pixel's colour.
TEST_F(WidgetValuesTest, PickerHueAndField) {
    uint8_t r = 0, g = 0, b = 0;
    GuiRgbRecord k = {&r, &g, &b};
    run(GUI_KIND_RGB, GUI_MODE_INIT, &k);
    const struct { int x, hue; } strip[] = {{0, 0}, {39, 255}, {20, 130}, {1, 6}};
    for (auto c : strip) {
        press(GUI_KIND_RGB, &k, c.x, 35);
        release(GUI_KIND_RGB, &k);
        EXPECT_EQ(k.hue, c.hue) << c.x;
    }
    const struct { int start, steps, ctrl, alt, hue; } wheels[] = {
        {0, 1, 0, 0, 4},     {250, 2, 0, 0, 3},  {2, -1, 0, 0, 253}, {10, 1, 1, 0, 26},
        {10, -3, 0, 1, 7},   {0, -1, 0, 1, 254}, {254, 1, 0, 1, 0},
    };
    for (auto w : wheels) {
        k.hue = w.start;
        wheel(GUI_KIND_RGB, &k, 10, 10, w.steps, w.ctrl, w.alt);
        EXPECT_EQ(k.hue, w.hue) << w.start << " " << w.steps;
    }
    k.hue = 0;  // pure red
    run(GUI_KIND_RGB, GUI_MODE_DRAW, &k);
    const struct { int x, y; uint8_t r, g, b; } field[] = {
        {0, 0, 255, 255, 255}, {31, 0, 255, 0, 0}, {0, 31, 0, 0, 0}, {31, 31, 0, 0, 0}, {15, 15, 131, 67, 67},
    };
    for (auto f : field) {
        press(GUI_KIND_RGB, &k, f.x, f.y);
        EXPECT_EQ(r, f.r) << f.x << "," << f.y;
        EXPECT_EQ(g, f.g) << f.x << "," << f.y;
        EXPECT_EQ(b, f.b) << f.x << "," << f.y;
    }
    release(GUI_KIND_RGB, &k);
    EXPECT_EQ(gui_capture.active, 0);
    run(GUI_KIND_RGB, GUI_MODE_FREE, &k);
}

struct GridLog {
    int draws[6];
    int last_x[6], last_y[6];
    int click_i, click_hit, click_button;
} grid_log;
int grid_used(int i) { return i != 1; }
void grid_draw(int i, int, int x, int y, int) {
    grid_log.draws[i]++;
    grid_log.last_x[i] = x, grid_log.last_y[i] = y;
}
void grid_click(int i, int hit, int button) {
    grid_log.click_i = i, grid_log.click_hit = hit, grid_log.click_button = button;
}
int grid_hit(int, int x, int y) { return (x >= 0 && x <= 7 && y >= 0 && y <= 5) ? 1 + x : 0; }

// Grid: cell i = row x columns + column at (x0 + column x dx, y0 + row x dy).
TEST_F(WidgetValuesTest, GridCellsAndHover) {
    grid_log = {};
    GuiGridRecord g = {3, 2, 4, 2, grid_used, 10, 8, grid_draw, grid_click, grid_hit, -1, -1};
    gui_origin = {2, 1, 128, 96};
    run(GUI_KIND_GRID, GUI_MODE_DRAW, &g);
    run(GUI_KIND_GRID, GUI_MODE_REFRESH, &g);
    const struct { int i, x, y; } at[] = {{0, 20, 10}, {2, 40, 10}, {3, 20, 18}, {5, 40, 18}};
    for (auto a : at) {
        EXPECT_EQ(grid_log.draws[a.i], 1) << a.i;
        EXPECT_EQ(grid_log.last_x[a.i], a.x) << a.i;
        EXPECT_EQ(grid_log.last_y[a.i], a.y) << a.i;
    }
    const struct { int mx, my, hover; } hovers[] = {
        {4, 2, 0}, {11, 7, 0}, {12, 7, -1}, {24, 10, 5}, {31, 15, 5}, {14, 2, -1},  // cell 1 unused
        {4, 10, 3}, {3, 2, -1},
    };
    for (auto h : hovers) {
        gui_input.mouse_x = h.mx, gui_input.mouse_y = h.my;
        run(GUI_KIND_GRID, GUI_MODE_INPUT, &g);
        EXPECT_EQ(g.hover, h.hover) << h.mx << "," << h.my;
    }
    grid_log.click_i = -1;
    gui_input.mouse_x = 26, gui_input.mouse_y = 12, gui_input.right_pressed = 1;
    run(GUI_KIND_GRID, GUI_MODE_INPUT, &g);
    gui_input.right_pressed = 0;
    EXPECT_EQ(grid_log.click_i, 5);
    EXPECT_EQ(grid_log.click_hit, 3);
    EXPECT_EQ(grid_log.click_button, 1);
    // only the old and the new hover cell are redrawn
    int before[6];
    memcpy(before, grid_log.draws, sizeof before);
    run(GUI_KIND_GRID, GUI_MODE_REFRESH, &g);
    EXPECT_EQ(grid_log.draws[5], before[5] + 1);
    EXPECT_EQ(grid_log.draws[0], before[0]);
    EXPECT_EQ(grid_log.draws[3], before[3]);
}

int zone_states[2] = {0, 1};
int zone_clicked = -1;
int zone_state_of(int i) { return zone_states[i]; }
void zone_click(int i) { zone_clicked = i; }

// Zones: state = state_of(i) + 2 when hovered, blitted from source row y0 + state x row height.
TEST_F(WidgetValuesTest, ZonesStateRowsAndClick) {
    Picture strip = {};
    picture_create32(&strip, 8, 8);
    uint32_t* sp = (uint32_t*)strip.pixels;
    ASSERT_NE(sp, nullptr);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) sp[y * 8 + x] = 0x010000u * (uint32_t)(y + 1) + (uint32_t)x + 1;
    GuiZone zones[2] = {{0, 0, 3, 1, ""}, {4, 0, 7, 1, ""}};
    GuiZonesRecord z = {2, 16, 8, &strip, 2, -1, zone_state_of, zone_click, zones};
    zone_states[0] = 0, zone_states[1] = 1;
    run(GUI_KIND_ZONES, GUI_MODE_DRAW, &z);
    run(GUI_KIND_ZONES, GUI_MODE_REFRESH, &z);
    // zone 0 state 0 from rows 0-1, zone 1 state 1 from rows 2-3
    EXPECT_EQ(pixel(16, 8), 0x010001u);
    EXPECT_EQ(pixel(19, 9), 0x020004u);
    EXPECT_EQ(pixel(20, 8), 0x030005u);
    EXPECT_EQ(pixel(23, 9), 0x040008u);
    const struct { int mx, my, hover; } hovers[] = {
        {16, 8, 0}, {19, 9, 0}, {20, 8, 1}, {23, 9, 1}, {24, 8, -1}, {16, 10, -1}, {15, 8, -1},
    };
    for (auto h : hovers) {
        zone_clicked = -2;
        press(GUI_KIND_ZONES, &z, h.mx, h.my);
        EXPECT_EQ(z.hover, h.hover) << h.mx << "," << h.my;
        EXPECT_EQ(zone_clicked, h.hover >= 0 ? h.hover : -2);
    }
    gui_input.mouse_x = 21, gui_input.mouse_y = 8;
    run(GUI_KIND_ZONES, GUI_MODE_INPUT, &z);
    run(GUI_KIND_ZONES, GUI_MODE_REFRESH, &z);
    EXPECT_EQ(pixel(20, 8), 0x070005u);  // hovered state 3: rows 6-7
    EXPECT_EQ(pixel(16, 8), 0x010001u);
    picture_free(&strip);
}

int marker_pos = 25;
int marker_sets = 0;
int marker_drawn_x = -1, marker_drawn_y = -1;
int marker_position(int) { return marker_pos; }
void marker_set(int p, int) { marker_pos = p, marker_sets++; }
void marker_draw(int x, int y) { marker_drawn_x = x, marker_drawn_y = y; }
int marker_grab(int, int) { return 1; }

// Marker: the grab keeps the pointer's offset from the marker, so refreshes during the drag (which
// move the shown position) do not make the marker run ahead of the pointer.
TEST_F(WidgetValuesTest, MarkerDragFollowsThePointer) {
    marker_pos = 25, marker_sets = 0;
    GuiMarkerRecord m = {marker_position, 100, marker_set, marker_draw, marker_grab};
    gui_origin = {3, 2, 128, 96};
    run(GUI_KIND_MARKER, GUI_MODE_REFRESH, &m);
    EXPECT_EQ(marker_drawn_x, 24 + 25);
    EXPECT_EQ(marker_drawn_y, 16);
    press(GUI_KIND_MARKER, &m, 30, 3);
    ASSERT_EQ(m.dragging, 1);
    const struct { int x, want; } drags[] = {
        {50, 45}, {52, 47}, {5, 0}, {150, 99}, {100, 99}, {-3, 0}, {104, 99}, {34, 29},
    };
    for (auto d : drags) {
        press(GUI_KIND_MARKER, &m, d.x, 3, 0);
        EXPECT_EQ(marker_pos, d.want) << d.x;
        run(GUI_KIND_MARKER, GUI_MODE_REFRESH, &m);
    }
    // inside the track with the marker's place outside 0..width - 1: ignored
    marker_sets = 0;
    press(GUI_KIND_MARKER, &m, 2, 3, 0);
    EXPECT_EQ(marker_sets, 0);
    EXPECT_EQ(marker_pos, 29);
    release(GUI_KIND_MARKER, &m);
    EXPECT_EQ(m.dragging, 0);
    EXPECT_EQ(gui_capture.active, 0);
    marker_pos = -1;
    marker_drawn_x = -1;
    run(GUI_KIND_MARKER, GUI_MODE_REFRESH, &m);
    EXPECT_EQ(marker_drawn_x, -1);  // no marker
    press(GUI_KIND_MARKER, &m, 0, 0);
    EXPECT_EQ(m.dragging, 0);
}

}  // namespace
