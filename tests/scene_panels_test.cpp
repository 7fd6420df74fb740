// The operator panels of the scene sources and zt-cols: BUILD_GUI through each dispatcher, the
// titles and widget counts, the bound fields and helpers, and two panels driven headless.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "base/gui_calls.h"
#include "gui/cells.h"
#include "gui/draw.h"
#include "gui/panel.h"
#include "gui/widgets.h"
#include "mixer/module_panel.h"
#include "sources/media/ztcols.h"
#include "sources/scenes/copper.h"
#include "sources/scenes/earth.h"
#include "sources/scenes/gridconnect.h"
#include "sources/scenes/mervix.h"
#include "sources/scenes/solar.h"
#include "sources/scenes/stellar.h"
#include "sources/scenes/t_bmove.h"
#include "sources/scenes/t_netsp.h"
#include "sources/scenes/t_packf.h"
#include "sources/scenes/t_qr.h"
#include "sources/scenes/tshows.h"
#include "sources/scenes/vecwrl.h"
#include "sources/scenes/zt3d.h"
#include "tests/support/log_capture.h"

namespace {

// A build's answer in two halves: the panel whose records point at parameter fields, and the block
// those fields live in. Tests subtract one from the other to prove which field a widget edits.
struct Built {
    GuiPanel* panel;
    void* block;  // the module's static block, as the dispatcher reports it
};

// The call is zeroed before the message goes out, so a dispatcher that fills in nothing yields a
// null panel and a null block instead of stack garbage. EveryModuleAnswersItsPanel relies on this
// when it asserts that the panel is not null.
Built build_gui(ModuleDispatch dispatch) {
    ModuleCall call = {};
    dispatch(MODULE_MSG_BUILD_GUI, &call);
    return {call.panel, call.static_params};
}

// Follows the next links from the panel's first node, so index i is the i-th node in list order. A
// null panel gives an empty vector. The pointers still belong to the panel and go stale if it is
// rebuilt or freed.
std::vector<GuiNode*> nodes(GuiPanel* panel) {
    std::vector<GuiNode*> out;
    for (GuiNode* n = panel ? panel->first : nullptr; n; n = n->next) out.push_back(n);
    return out;
}

// Keeps list order while filtering, so found[0] is the first widget of that kind in the panel.
// Callers cast data to the record type that matches the kind they asked for, and the filter is
// what makes that cast valid.
std::vector<GuiNode*> nodes_of(GuiPanel* panel, int kind) {
    std::vector<GuiNode*> out;
    for (GuiNode* n : nodes(panel))
        if (n->kind == kind) out.push_back(n);
    return out;
}

// The bar whose value is `field`, or null.
GuiBarRecord* bar_on(GuiPanel* panel, const void* field) {
    for (GuiNode* n : nodes_of(panel, GUI_KIND_BAR)) {
        GuiBarRecord* b = (GuiBarRecord*)n->data;
        // Matches by address, not by value or caption. Captions repeat within a panel (earth has
        // two "sam" bars), while a field address identifies the binding exactly.
        if (b->value == field) return b;
    }
    return nullptr;
}

// Byte distance from the block to a field, to be compared with offsetof. Both pointers must lie in
// the same block, as subtracting unrelated pointers is undefined in C++.
ptrdiff_t offset_in(const void* block, const void* field) { return (const char*)field - (const char*)block; }

// The GUI keeps its panels, clip, input and capture in globals, so the fixture resets panels and
// drawing state before each test and detaches its own memory afterwards. Tests that only inspect
// records use build_gui alone; tests that need pixels or mouse hits first call show_in_container.
class ScenePanels : public ::testing::Test {
protected:
    void SetUp() override {
        gui_font_load();  // without the data pack the glyphs are blank; the widgets still run
        gui_panels_reset();
        gui_redraw_count = 2;
        gui_windowed_on = 0;
        gui_clip = {0, 0, GUI_WIDTH - 1, GUI_HEIGHT - 1};
        // 0x123456 marks pixels nobody has painted. MervixLevelRoundTrip reads it back just above
        // the background box to show that the box stops where it should.
        surface.assign((size_t)GUI_WIDTH * GUI_HEIGHT, 0x123456);
    }
    void TearDown() override {
        // The registered holder is a member of this fixture, so the panel registry is reset before
        // the holder is freed. The surface is detached last because its vector dies with the
        // fixture, and the GUI would otherwise keep a dangling pointer.
        gui_panels_reset();
        gui_panel_free(&holder);
        gui_surface_set(nullptr, 0);
    }
    // The module panel in a container node at cell (1, 2), as the source page holds it, shown and
    // rendered once.
    void show_in_container(GuiPanel* panel) {
        // The page table below is static and initialised once, so it stores the address of this
        // variable and not the panel itself. Assigning here before the build is what lets the same
        // table hold a different module panel in each test.
        container_panel = panel;
        // The table is passed without a length; the entry of kind -1 ends it.
        static const GuiPageEntry page[] = {
            {GUI_KIND_SUBPANEL, 1, 2, &container_panel},
            {-1, 0, 0, nullptr},
        };
        // The holder is 46 x 24 cells at cell (0, 10). With the module panel placed at (1, 2)
        // inside it, a panel of 45 x 22 fits exactly up to the right and bottom edges.
        gui_panel_build(&holder, "source page", 0, 10, 46, 24, page);
        gui_panel_register(&holder);
        gui_surface_set(surface.data(), GUI_WIDTH * 4);  // the background paints as the panel shows
        gui_panel_show(&holder);
        frame();
    }
    // The second argument is the row pitch in bytes: four for each 32-bit pixel.
    void frame() { gui_frame(surface.data(), GUI_WIDTH * 4); }
    uint32_t pixel(int x, int y) const { return surface[(size_t)y * GUI_WIDTH + x]; }
    // A press and release at a pixel of the container's module panel.
    void click(int x, int y) {
        // Coordinates are relative to the module panel, so the origin is added here. The release
        // lands on the same pixel as the press, which ends a drag without moving the value again.
        gui_input_mouse(x + ox, y + oy, 1, 0, 0, 0);
        gui_input_mouse(x + ox, y + oy, 0, 0, 0, 0);
    }

    // Column 0 + 1 and row 10 + 2 of 8-pixel cells give (8, 96). These must change together with
    // the holder position and the page entry in show_in_container.
    static constexpr int ox = 8, oy = 12 * 8;  // the module panel's pixel origin
    static GuiPanel* container_panel;
    GuiPanel holder = {};
    std::vector<uint32_t> surface;
};
GuiPanel* ScenePanels::container_panel;

TEST_F(ScenePanels, EveryModuleAnswersItsPanel) {
    const struct {
        const char* module;
        ModuleDispatch dispatch;
        const char* title;
        // Counts nodes of every kind, the background included. Copper's 43 is 35 bars, 7 toggles
        // and the background; solar's 1 is the background alone.
        int widgets;
    } cases[] = {
        {"zt-3d", zt3d_dispatch, "ZT-3D", 86},
        {"zt-cols", ztcols_dispatch, "ZT-COLORS", 39},
        {"gridconnect", gridconnect_dispatch, "GRIDCONNECT", 5},
        {"vecwrl", vecwrl_dispatch, "VECWRL", 19},
        {"copper", copper_dispatch, "RV-COPPER", 43},
        {"earth", earth_dispatch, "BLACK", 11},
        {"solar", solar_dispatch, "BLACK", 1},
        {"stellar", stellar_dispatch, "BLACK", 13},
        {"t_backgrshow", t_backgrshow_dispatch, "BLACK", 2},
        {"t_claimshow", t_claimshow_dispatch, "BLACK", 2},
        {"t_prodshow", t_prodshow_dispatch, "BLACK", 1},
        {"t_slideshow", t_slideshow_dispatch, "BLACK", 1},
        {"t_themeshow", t_themeshow_dispatch, "BLACK", 1},
        {"t_bmove", t_bmove_dispatch, "BLOCKMOVE", 2},
        {"t_netsp", t_netsp_dispatch, "BLACK", 1},
        {"t_packf", t_packf_dispatch, "BLACK", 3},
        {"t_qr", t_qr_dispatch, "BLACK", 4},
        {"mervix", mervix_dispatch, "BLACK", 2},
    };
    for (const auto& c : cases) {
        Built b = build_gui(c.dispatch);
        // A failed ASSERT leaves the whole test, which is needed as the lines below dereference
        // the panel. The EXPECT checks let the loop go on, so each carries the module name: many
        // panels share the title "BLACK".
        ASSERT_NE(b.panel, nullptr) << c.module;
        ASSERT_NE(b.panel->name, nullptr) << c.module;
        EXPECT_STREQ(b.panel->name, c.title) << c.module;
        EXPECT_EQ((int)nodes(b.panel).size(), c.widgets) << c.module;
        EXPECT_EQ(b.panel->w, 45) << c.module;
        EXPECT_EQ(b.panel->h, 22) << c.module;
        // every widget within the 45 x 22 cells; the background comes first
        for (GuiNode* n : nodes(b.panel)) {
            // The limits apply to a node's origin cell, counted from 0, so column 44 and row 21
            // are the last ones accepted.
            EXPECT_GE(n->x, 0) << c.module;
            EXPECT_LT(n->x, 45) << c.module;
            EXPECT_GE(n->y, 0) << c.module;
            EXPECT_LT(n->y, 22) << c.module;
        }
        EXPECT_EQ(b.panel->first->kind, GUI_KIND_CUSTOM) << c.module;
        // built once: a second message answers the same panel with the same nodes
        GuiNode* first = b.panel->first;
        Built again = build_gui(c.dispatch);
        EXPECT_EQ(again.panel, b.panel) << c.module;
        // An equal panel pointer alone would not prove much, because a panel struct can be
        // refilled in place. The unchanged first node shows that the list was not built anew.
        EXPECT_EQ(again.panel->first, first) << c.module;
    }
}

// The exact captions of the toggles and the number the Parts give.
TEST_F(ScenePanels, SwitchCaptionsAsGiven) {
    // Each row is compared with the first toggle of its panel. The t_qr panel has a second one,
    // which is checked separately after the loop.
    const struct {
        ModuleDispatch dispatch;
        const char* off;
        const char* on;
    } toggles[] = {
        {t_bmove_dispatch, "only hex~166~#05#~160~~161~", "only hex~166~#01#~162~~163~"},
        {t_claimshow_dispatch, "bg~166~#05#~160~~161~", "bg~166~#01#~162~~163~"},
        {t_qr_dispatch, "qr~166~#05#~160~~161~", "qr~166~#01#~162~~163~"},
        {stellar_dispatch, "keep bg~166~#05#~160~~161~", "keep bg~166~#01#~162~~163~"},
    };
    for (const auto& t : toggles) {
        auto found = nodes_of(build_gui(t.dispatch).panel, GUI_KIND_TOGGLE);
        ASSERT_FALSE(found.empty()) << t.off;
        const GuiToggleRecord* r = (const GuiToggleRecord*)found[0]->data;
        EXPECT_STREQ(r->caption_off, t.off);
        EXPECT_STREQ(r->caption_on, t.on);
    }
    Built qr = build_gui(t_qr_dispatch);
    auto qr_toggles = nodes_of(qr.panel, GUI_KIND_TOGGLE);
    ASSERT_EQ(qr_toggles.size(), 2u);
    const GuiToggleRecord* only = (const GuiToggleRecord*)qr_toggles[1]->data;
    EXPECT_STREQ(only->caption_off, "qr-only~166~#05#~160~~161~");
    EXPECT_STREQ(only->caption_on, "qr-only~166~#01#~162~~163~");
    // Captions can be right while the toggle drives the wrong flag, so the binding is checked as
    // well.
    EXPECT_EQ(offset_in(qr.block, only->flag), (ptrdiff_t)offsetof(TQrParams, qr_only));

    Built bg = build_gui(t_backgrshow_dispatch);
    auto numbers = nodes_of(bg.panel, GUI_KIND_NUMBER);
    ASSERT_EQ(numbers.size(), 1u);
    const GuiNumberRecord* n = (const GuiNumberRecord*)numbers[0]->data;
    EXPECT_STREQ(n->suffix, "#0e#~169~~170~BG");
    EXPECT_EQ(n->min, 0);
    EXPECT_EQ(n->max, 3);
    EXPECT_EQ(offset_in(bg.block, n->value), (ptrdiff_t)offsetof(TBackgrshowParams, backgr));

    Built mx = build_gui(mervix_dispatch);
    // The block is a void pointer, so the field address is formed from its offset. Finding the bar
    // through that address already proves the binding; a null result means that no bar edits
    // level.
    GuiBarRecord* l = bar_on(mx.panel, (char*)mx.block + offsetof(MervixParams, level));
    ASSERT_NE(l, nullptr);
    EXPECT_STREQ(l->caption, "l");
    EXPECT_EQ(l->min, 0);
    EXPECT_EQ(l->max, 255);
}

// The colour pickers of t_packf and t_qr write the low byte of their 0..255 fields.
TEST_F(ScenePanels, PickersOnTheColourFields) {
    // Each channel pointer must equal the start of its field. On a little-endian machine that is
    // the lowest byte, so a byte write sets the value and leaves the upper bytes alone, which
    // therefore have to be zero for the field to stay within 0..255.
    Built pf = build_gui(t_packf_dispatch);
    auto rgb = nodes_of(pf.panel, GUI_KIND_RGB);
    ASSERT_EQ(rgb.size(), 2u);
    const GuiRgbRecord* bgc = (const GuiRgbRecord*)rgb[0]->data;
    const GuiRgbRecord* pen = (const GuiRgbRecord*)rgb[1]->data;
    EXPECT_EQ(offset_in(pf.block, bgc->red), (ptrdiff_t)offsetof(TPackfParams, col_bg_r));
    EXPECT_EQ(offset_in(pf.block, bgc->blue), (ptrdiff_t)offsetof(TPackfParams, col_bg_b));
    EXPECT_EQ(offset_in(pf.block, pen->green), (ptrdiff_t)offsetof(TPackfParams, col_pen_g));
    Built qr = build_gui(t_qr_dispatch);
    auto qrgb = nodes_of(qr.panel, GUI_KIND_RGB);
    ASSERT_EQ(qrgb.size(), 1u);
    EXPECT_EQ(offset_in(qr.block, ((const GuiRgbRecord*)qrgb[0]->data)->red), (ptrdiff_t)offsetof(TQrParams, colour_r));
}

// The tables follow list order and are matched by index. "t", "a" and "m" occur once for each of
// R, G and B, so only the field offset tells those bars apart.
TEST_F(ScenePanels, CopperBarsAndSwitches) {
    Built b = build_gui(copper_dispatch);
    const struct {
        const char* caption;
        int min, max;
        size_t field;
    } bars[] = {
        {"cnt", 1, 32, offsetof(CopperParams, bar_cnt)},       {"size", 1, 128, offsetof(CopperParams, bar_size)},
        {"stim", 1, 20000, offsetof(CopperParams, time2)},     {"samp", 1, 64, offsetof(CopperParams, amp2)},
        {"tpos", 1, 20000, offsetof(CopperParams, time1)},     {"tadd", 1, 2048, offsetof(CopperParams, mul1)},
        {"alfa", 0, 128, offsetof(CopperParams, alfa)},        {"at", 1, 20000, offsetof(CopperParams, alfa_time)},
        {"aa", 0, 128, offsetof(CopperParams, alfa_amp)},      {"lvl", 0, 255, offsetof(CopperParams, levels)},
        {"x", 0, 1280, offsetof(CopperParams, x)},             {"y", 0, 720, offsetof(CopperParams, y)},
        {"w", 0, 1280, offsetof(CopperParams, w)},             {"h", 0, 720, offsetof(CopperParams, h)},
        {"sx", 1, 20000, offsetof(CopperParams, sx)},          {"ax", 0, 640, offsetof(CopperParams, ax)},
        {"sy", 1, 20000, offsetof(CopperParams, sy)},          {"ay", 0, 480, offsetof(CopperParams, ay)},
        {"sw", 1, 20000, offsetof(CopperParams, sw)},          {"aw", 0, 640, offsetof(CopperParams, aw)},
        {"sh", 1, 20000, offsetof(CopperParams, sh)},          {"ah", 0, 480, offsetof(CopperParams, ah)},
        {"R", 0, 255, offsetof(CopperParams, col_r)},          {"t", 1, 20000, offsetof(CopperParams, col_rs)},
        {"a", 0, 255, offsetof(CopperParams, col_ra)},         {"m", 0, 3000, offsetof(CopperParams, col_rm)},
        {"G", 0, 255, offsetof(CopperParams, col_g)},          {"t", 1, 20000, offsetof(CopperParams, col_gs)},
        {"a", 0, 255, offsetof(CopperParams, col_ga)},         {"m", 0, 3000, offsetof(CopperParams, col_gm)},
        {"B", 0, 255, offsetof(CopperParams, col_b)},          {"t", 1, 20000, offsetof(CopperParams, col_bs)},
        {"a", 0, 255, offsetof(CopperParams, col_ba)},         {"m", 0, 3000, offsetof(CopperParams, col_bm)},
        {"ss", 32, 256, offsetof(CopperParams, shade_size)},
    };
    auto found = nodes_of(b.panel, GUI_KIND_BAR);
    // An ASSERT, because the loop indexes the table with the same i: a longer panel would read
    // past its 35 rows.
    ASSERT_EQ(found.size(), 35u);
    for (size_t i = 0; i < found.size(); i++) {
        const GuiBarRecord* r = (const GuiBarRecord*)found[i]->data;
        EXPECT_STREQ(r->caption, bars[i].caption) << i;
        EXPECT_EQ(r->min, bars[i].min) << bars[i].caption;
        EXPECT_EQ(r->max, bars[i].max) << bars[i].caption;
        // offsetof is unsigned and the pointer difference is signed; the cast keeps the comparison
        // between equal types.
        EXPECT_EQ(offset_in(b.block, r->value), (ptrdiff_t)bars[i].field) << bars[i].caption;
    }
    const struct {
        const char* caption;
        size_t field;
    } toggles[] = {
        {"keep bg~166~#05#~160~~161~", offsetof(CopperParams, keep_bg)},
        {"clear bg~166~#05#~160~~161~", offsetof(CopperParams, clear_bg)},
        {"erase~166~#05#~160~~161~", offsetof(CopperParams, erase)},
        {"time ds~166~#05#~160~~161~", offsetof(CopperParams, time_ds)},
        {"hor~166~#05#~160~~161~", offsetof(CopperParams, dir_h)},
        {"ver~166~#05#~160~~161~", offsetof(CopperParams, dir_v)},
        {"shade~166~#05#~160~~161~", offsetof(CopperParams, shade)},
    };
    auto switches = nodes_of(b.panel, GUI_KIND_TOGGLE);
    ASSERT_EQ(switches.size(), 7u);
    for (size_t i = 0; i < switches.size(); i++) {
        const GuiToggleRecord* r = (const GuiToggleRecord*)switches[i]->data;
        EXPECT_STREQ(r->caption_off, toggles[i].caption);
        EXPECT_EQ(offset_in(b.block, r->flag), (ptrdiff_t)toggles[i].field) << toggles[i].caption;
    }
}

TEST_F(ScenePanels, EarthBarsAndPad) {
    Built b = build_gui(earth_dispatch);
    const char* captions[9] = {"radi", "sphe", "phas", "Emul", "step", "slo", "sam", "szm", "sam"};
    auto found = nodes_of(b.panel, GUI_KIND_BAR);
    ASSERT_EQ(found.size(), 9u);
    for (size_t i = 0; i < 9; i++) EXPECT_STREQ(((const GuiBarRecord*)found[i]->data)->caption, captions[i]);
    auto pads = nodes_of(b.panel, GUI_KIND_XYPAD);
    ASSERT_EQ(pads.size(), 1u);
    const GuiXyPadRecord* pad = (const GuiXyPadRecord*)pads[0]->data;
    // An odd size gives the pad a true middle pixel, number 32 of 0..64, on both axes.
    EXPECT_EQ(pad->width, 65);
    EXPECT_EQ(pad->height, 65);
    EXPECT_EQ(pad->x_min, -1280);
    EXPECT_EQ(pad->y_max, 720);
    EXPECT_EQ(pad->background, gui_crosshair_icon);
    EXPECT_EQ(offset_in(b.block, pad->x), (ptrdiff_t)offsetof(EarthParams, offset_x));
    EXPECT_EQ(offset_in(b.block, pad->y), (ptrdiff_t)offsetof(EarthParams, offset_y));
}

// The helpers work on global state that outlives the test: the model count, the colour widget
// bytes and the static parameter block. The count is therefore saved and restored, and the other
// stages write their own starting values before they check.
TEST_F(ScenePanels, Zt3dHelpers) {
    Built b = build_gui(zt3d_dispatch);
    Zt3dParams* p = (Zt3dParams*)b.block;
    GuiBarRecord* model1 = bar_on(b.panel, &p->m1.model);
    GuiBarRecord* model2 = bar_on(b.panel, &p->m2.model);
    ASSERT_NE(model1, nullptr);
    ASSERT_NE(model2, nullptr);

    // the model bars reach the last model; an empty list leaves 0..0
    const int saved_count = zt3d_store.count;
    zt3d_store.count = 3;
    zt3d_set_model_ranges();
    // The bar holds a model index, so three models give the range 0..2. With none, count - 1 would
    // be -1, and the helper has to stop at 0.
    EXPECT_EQ(model1->max, 2);
    EXPECT_EQ(model2->max, 2);
    zt3d_store.count = 0;
    zt3d_set_model_ranges();
    EXPECT_EQ(model1->max, 0);
    EXPECT_EQ(model1->min, 0);
    zt3d_store.count = saved_count;

    // a pick in any of the five colour widgets copies all five into col1..col5
    auto pickers = nodes_of(b.panel, GUI_KIND_RGB);
    ASSERT_EQ(pickers.size(), 5u);
    for (int i = 0; i < 5; i++) {
        const GuiRgbRecord* r = (const GuiRgbRecord*)pickers[i]->data;
        EXPECT_EQ(r->red, &zt_colour_widgets[i][0]);
        EXPECT_EQ(r->blue, &zt_colour_widgets[i][2]);
        EXPECT_EQ(r->picked, zt3d_apply_colour_widgets);
        // Every byte is different: picker 2 gets 21, 22, 23. A swapped picker or a swapped channel
        // therefore shows up in the comparison below.
        zt_colour_widgets[i][0] = (uint8_t)(10 * i + 1);
        zt_colour_widgets[i][1] = (uint8_t)(10 * i + 2);
        zt_colour_widgets[i][2] = (uint8_t)(10 * i + 3);
    }
    // Cleared so that colours left from earlier cannot satisfy the comparison; only the callback
    // can fill them.
    memset(p->col, 0, sizeof p->col);
    GuiRgbRecord* third = (GuiRgbRecord*)pickers[2]->data;
    // Only the third picker's callback runs, yet all five colours are expected, which proves that
    // it copies the whole set and not just its own record.
    third->picked(third);
    const uint8_t want[5][3] = {{1, 2, 3}, {11, 12, 13}, {21, 22, 23}, {31, 32, 33}, {41, 42, 43}};
    // Compares 15 bytes, so col has to start with five packed triples in red, green, blue order.
    EXPECT_EQ(memcmp(p->col, want, sizeof want), 0);
    // The widget bytes are global, so they are left at 255 rather than at this test's numbers.
    memset(zt_colour_widgets, 255, sizeof zt_colour_widgets);

    // the two reset buttons zero their model's spin periods only
    auto buttons = nodes_of(b.panel, GUI_KIND_BUTTON);
    ASSERT_EQ(buttons.size(), 2u);
    // The two models get different non-zero periods, 100..102 and 200..202, so that a reset
    // reaching the wrong model or axis is visible.
    for (int a = 0; a < 3; a++) p->m1.rot[a].spin = 100 + a, p->m2.rot[a].spin = 200 + a;
    GuiButtonRecord* reset1 = (GuiButtonRecord*)buttons[0]->data;
    reset1->on_click(GUI_MODE_INPUT, reset1);
    for (int a = 0; a < 3; a++) {
        EXPECT_EQ(p->m1.rot[a].spin, 0);
        EXPECT_EQ(p->m2.rot[a].spin, 200 + a);
    }
    GuiButtonRecord* reset2 = (GuiButtonRecord*)buttons[1]->data;
    reset2->on_click(GUI_MODE_INPUT, reset2);
    for (int a = 0; a < 3; a++) EXPECT_EQ(p->m2.rot[a].spin, 0);
}

TEST_F(ScenePanels, ZtColsEditsTheDotStyles) {
    Built b = build_gui(ztcols_dispatch);
    EXPECT_EQ(nodes_of(b.panel, GUI_KIND_RGB).size(), 5u);
    // The dot styles are globals outside the module's parameter block, so their widgets are looked
    // up by address and not by offset.
    const DotStyle* styles[3] = {&dot1, &dot2, &dot3};
    for (const DotStyle* d : styles) {
        EXPECT_NE(bar_on(b.panel, &d->col), nullptr);
        EXPECT_NE(bar_on(b.panel, &d->size_mul), nullptr);
        bool wrap = false;
        // The result is or-ed over all toggles, so a later toggle that does not match cannot undo
        // a hit.
        for (GuiNode* n : nodes_of(b.panel, GUI_KIND_TOGGLE)) wrap |= ((GuiToggleRecord*)n->data)->flag == &d->size_wrap;
        EXPECT_TRUE(wrap);
    }
}

TEST_F(ScenePanels, VecwrlLogsTheCameraAndCopiesTheColour) {
    Built b = build_gui(vecwrl_dispatch);
    VecwrlParams* p = (VecwrlParams*)b.block;
    // Six distinct values, one of them negative, so the logged line proves both the order of the
    // fields and the sign.
    p->v1 = 220, p->v2 = 214, p->v3 = 91, p->tilt_x = 5, p->tilt_y = -6, p->height = 320;
    auto buttons = nodes_of(b.panel, GUI_KIND_BUTTON);
    ASSERT_EQ(buttons.size(), 1u);
    GuiButtonRecord* log = (GuiButtonRecord*)buttons[0]->data;
    EXPECT_EQ(log->on_click, vecwrl_log_camera);
    {
        // The inner scope ends the capture before the picker part begins.
        LogCapture capture;
        log->on_click(GUI_MODE_INPUT, log);
        EXPECT_TRUE(capture.has("220,214,91,5,-6,320")) << capture.text();
    }
    auto pickers = nodes_of(b.panel, GUI_KIND_RGB);
    ASSERT_EQ(pickers.size(), 1u);
    GuiRgbRecord* rgb = (GuiRgbRecord*)pickers[0]->data;
    EXPECT_EQ(rgb->picked, vecwrl_copy_colour);
    *rgb->red = 12, *rgb->green = 34, *rgb->blue = 56;
    // The picker writes to its own three bytes, and the parameters change only when the callback
    // copies them. Here the bytes are set by hand and the callback is called directly.
    rgb->picked(rgb);
    EXPECT_EQ(p->col_r, 12);
    EXPECT_EQ(p->col_g, 34);
    EXPECT_EQ(p->col_b, 56);
    // a press in the picker's field calls it with the pixel's colour
    gui_widget_handlers[GUI_KIND_RGB](GUI_MODE_DRAW, rgb);
    gui_input = {};
    // The press needs both flags: the button is held, and it went down in this very frame. The
    // handler is called directly, so no container offset is added.
    gui_input.mouse_x = 31, gui_input.mouse_y = 0, gui_input.left_down = 1, gui_input.left_pressed = 1;
    gui_widget_handlers[GUI_KIND_RGB](GUI_MODE_INPUT, rgb);
    // No release is ever delivered, so the input, the capture and the record's drag flag are
    // cleared by hand. The record belongs to a panel that is built once, and a drag left on would
    // carry into later tests.
    gui_input = {};
    gui_capture = {};
    rgb->drag = 0;
    EXPECT_EQ(p->col_r, *rgb->red);
    EXPECT_EQ(p->col_g, *rgb->green);
    EXPECT_EQ(p->col_b, *rgb->blue);
    // The three equalities above would also hold if the press had done nothing, since the earlier
    // call already made both sides equal. Requiring a colour other than 12, 34, 56 shows that the
    // press really picked one.
    EXPECT_FALSE(p->col_r == 12 && p->col_g == 34 && p->col_b == 56);
    for (const char* key : {"v1", "v5", "v9"}) {
        bool found = false;
        for (GuiNode* n : nodes_of(b.panel, GUI_KIND_BAR)) found |= !strcmp(((GuiBarRecord*)n->data)->caption, key);
        EXPECT_TRUE(found) << key;
    }
}

// mervix's panel shown headless: the background box in the panel colour, the bar painted, and a
// press on the bar sets the level.
TEST_F(ScenePanels, MervixLevelRoundTrip) {
    Built b = build_gui(mervix_dispatch);
    MervixParams* p = (MervixParams*)b.block;
    // The parameter block is static and keeps what an earlier test wrote, so the level starts from
    // a known value.
    p->level = 0;
    show_in_container(b.panel);
    // Packs the three colour bytes as 0xRRGGBB, the layout of the surface pixels.
    const uint32_t box = (uint32_t)panel_colour[0] << 16 | panel_colour[1] << 8 | panel_colour[2];
    EXPECT_EQ(pixel(ox + 300, oy + 150), box);  // inside the 374 x 187 box
    // The box begins four rows above the panel's origin, which makes this the nearest row that
    // must keep the fill.
    EXPECT_EQ(pixel(ox, oy - 5), 0x123456u);     // one row above it
    // the bar at cell (2, 2), 128 pixels: 64 of 127 steps over 0..255 is 128
    click(16 + 64, 16 + 3);
    // 64 x 255 / 127 is 128.5, and the fraction is dropped.
    EXPECT_EQ(p->level, 128);
    // The click changes only the value; the bar's new length reaches the surface with the next
    // frame.
    frame();
    EXPECT_EQ(pixel(ox + 16 + 10, oy + 16 + 3), 0xFFFFFFu);  // lit part: 128 x 128 / 255 = 64 pixels
    EXPECT_EQ(pixel(ox + 16 + 63, oy + 16 + 3), 0xFFFFFFu);
    // Column 63 is lit and column 64 is not, which pins the lit length to exactly 64 pixels.
    EXPECT_EQ(pixel(ox + 16 + 64, oy + 16 + 3), 0x404040u);
    // The release inside click must have let go of the bar, or it would go on taking the mouse.
    EXPECT_EQ(gui_capture.active, 0);
}

// copper's panel: a bar and a switch driven by the mouse.
TEST_F(ScenePanels, CopperBarAndSwitchRoundTrip) {
    Built b = build_gui(copper_dispatch);
    CopperParams* p = (CopperParams*)b.block;
    // Start values are written because the block is static. The count differs from the result
    // expected below, so the click has to change it.
    p->bar_cnt = 5, p->keep_bg = 0, p->levels = 255;
    show_in_container(b.panel);
    // "cnt" at cell (4, 0), 64 pixels over 1..32: x 21 gives 1 + 21 x 31 / 63 = 11
    click(4 * 8 + 21, 3);
    // 651 / 63 is 10.33, cut to 10, and the minimum of 1 is added after the scaling. The left edge
    // would therefore give 1 and not 0.
    EXPECT_EQ(p->bar_cnt, 11);
    // "lvl" at cell (4, 9): the right end gives the maximum
    click(4 * 8 + 63, 9 * 8 + 4);
    // The level was already 255, so this shows that pixel 63 maps to the full maximum and not just
    // short of it. The next click, at pixel 0, shows that the bar does respond.
    EXPECT_EQ(p->levels, 255);
    click(4 * 8, 9 * 8 + 4);
    EXPECT_EQ(p->levels, 0);
    // "keep bg" at cell (1, 13): a click on its caption flips the flag, a second back
    click(1 * 8 + 4, 13 * 8 + 4);
    EXPECT_EQ(p->keep_bg, 1);
    frame();
    click(1 * 8 + 4, 13 * 8 + 4);
    EXPECT_EQ(p->keep_bg, 0);
    // The count still has its value from the first click, so the later clicks reached only their
    // own widgets.
    EXPECT_EQ(p->bar_cnt, 11);
}

}  // namespace
