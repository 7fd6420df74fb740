// The picture sources' operator panels: each module answers BUILD_GUI with its panel, titled and
// holding the widgets it lists, behind the background painter; a few panels shown on the GUI
// screen, rendered headless and driven by the mouse read and write their modules' fields.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/frame.h"
#include "base/pack.h"
#include "core/source_table.h"
#include "gui/cells.h"
#include "gui/draw.h"
#include "gui/panel.h"
#include "gui/widgets.h"
#include "mixer/sources.h"
#include "sources/media/alfapic.h"
#include "sources/media/black.h"
#include "sources/media/picblock.h"
#include "sources/media/picblur.h"
#include "sources/media/picliner.h"
#include "sources/media/picslicer.h"
#include "sources/media/picture_panels.h"
#include "sources/media/qvadist.h"
#include "sources/media/render.h"
#include "sources/media/rotozoom.h"
#include "sources/media/screw.h"
#include "sources/media/shifter.h"
#include "sources/media/twister.h"
#include "sources/media/ztschm.h"
#include "support/module_harness.h"

namespace {

// BUILD_GUI through the dispatcher: the panel it answers.
GuiPanel* build_panel(ModuleDispatch dispatch, void** block = nullptr) {
    ModuleCall call = {};
    dispatch(MODULE_MSG_BUILD_GUI, &call);
    if (block) *block = call.static_params;
    return call.panel;
}

std::vector<GuiNode*> nodes_of(GuiPanel* panel) {
    std::vector<GuiNode*> out;
    for (GuiNode* n = panel ? panel->first : nullptr; n; n = n->next) out.push_back(n);
    return out;
}

struct PanelRow {
    const char* module;
    ModuleDispatch dispatch;
    const char* title;
    int widgets;  // besides the background painter
};

class MediaPanelTable : public ::testing::TestWithParam<PanelRow> {};

TEST_P(MediaPanelTable, TitleWidgetsAndBackground) {
    const PanelRow& row = GetParam();
    GuiPanel* panel = build_panel(row.dispatch);
    ASSERT_NE(panel, nullptr) << row.module;
    ASSERT_NE(panel->name, nullptr);
    EXPECT_STREQ(panel->name, row.title);
    std::vector<GuiNode*> nodes = nodes_of(panel);
    ASSERT_EQ((int)nodes.size(), row.widgets + 1) << row.module;
    // the painter comes first so the widgets lie over its box
    EXPECT_EQ(nodes[0]->kind, GUI_KIND_CUSTOM);
    EXPECT_EQ(((GuiCustomRecord*)nodes[0]->data)->draw, panel_background_draw);
    for (size_t i = 1; i < nodes.size(); i++) {
        EXPECT_NE(nodes[i]->kind, GUI_KIND_CUSTOM) << row.module << " widget " << i;
        // every widget lies inside the 45 x 22 cells of the panel
        EXPECT_GE(nodes[i]->x, 0);
        EXPECT_LT(nodes[i]->x, 45) << row.module << " widget " << i;
        EXPECT_GE(nodes[i]->y, 0);
        EXPECT_LT(nodes[i]->y, 22) << row.module << " widget " << i;
    }
    EXPECT_EQ(panel->w, 45);
    EXPECT_EQ(panel->h, 22);
    // a second message answers the same panel, not a second build
    EXPECT_EQ(build_panel(row.dispatch), panel);
    EXPECT_EQ((int)nodes_of(panel).size(), row.widgets + 1);
}

INSTANTIATE_TEST_SUITE_P(Sources, MediaPanelTable,
                         ::testing::Values(PanelRow{"alfapic", alfapic_dispatch, "BLACK", 32},
                                           PanelRow{"black", black_dispatch, "BLACK", 3},
                                           PanelRow{"picblock", picblock_dispatch, "BLACK", 22},
                                           PanelRow{"picblur", picblur_dispatch, "PICBLUR", 24},
                                           PanelRow{"picliner", picliner_dispatch, "BLACK", 23},
                                           PanelRow{"picslicer", picslicer_dispatch, "BLACK", 30},
                                           PanelRow{"qvadist", qvadist_dispatch, "BLACK", 13},
                                           PanelRow{"render", render_dispatch, "RENDER", 1},
                                           PanelRow{"rotozoom", rotozoom_dispatch, "BLACK", 22},
                                           PanelRow{"screw", screw_dispatch, "BLACK", 10},
                                           PanelRow{"shifter", shifter_dispatch, "SHIFTER", 10},
                                           PanelRow{"twister", twister_dispatch, "BLACK", 2},
                                           PanelRow{"pavlune", pavlune_dispatch, "BLACK", 0},
                                           PanelRow{"ztschm", ztschm_dispatch, "BLACK", 4}),
                         [](const ::testing::TestParamInfo<PanelRow>& info) { return std::string(info.param.module); });

// The fields a widget record points at (the pointer kinds only).
std::vector<const void*> bound_fields(const GuiNode* n) {
    switch (n->kind) {
    case GUI_KIND_NUMBER_FMT: return {((GuiNumberFmtRecord*)n->data)->value};
    case GUI_KIND_TOGGLE: return {((GuiToggleRecord*)n->data)->flag};
    case GUI_KIND_BAR: return {((GuiBarRecord*)n->data)->value};
    case GUI_KIND_XYPAD: return {((GuiXyPadRecord*)n->data)->x, ((GuiXyPadRecord*)n->data)->y};
    case GUI_KIND_RGB: {
        const GuiRgbRecord* r = (const GuiRgbRecord*)n->data;
        return {r->red, r->green, r->blue};
    }
    case GUI_KIND_BUTTON: {
        // the picture buttons hold the index they step
        const PicturePanelStep* s = (const PicturePanelStep*)n->data;
        if (s->button.on_click == picture_panel_step_click) return {s->index};
        return {};
    }
    default: return {};
    }
}

std::set<const void*> all_bound(GuiPanel* panel) {
    std::set<const void*> out;
    for (GuiNode* n : nodes_of(panel))
        for (const void* f : bound_fields(n)) out.insert(f);
    return out;
}

TEST(MediaPanelBinding, RotozoomWidgetsPointIntoItsBlock) {
    void* block = nullptr;
    GuiPanel* panel = build_panel(rotozoom_dispatch, &block);
    ASSERT_NE(panel, nullptr);
    RotozoomParams* p = (RotozoomParams*)block;
    const std::set<const void*> want = {
        &p->alfa, &p->alfa_t, &p->alfa_a, &p->blend, &p->x1,   &p->y1,   &p->x2,   &p->y2,   &p->adir1, &p->adir2,
        &p->ans1, &p->ans2,   &p->anp1,   &p->anp2,  &p->ant1, &p->ant2, &p->ana1, &p->ana2, &p->zms1,  &p->zms2,
        &p->zmt1, &p->zmt2,   &p->zma1,   &p->zma2,
    };
    EXPECT_EQ(all_bound(panel), want);
    // the pads draw over the cross-hair
    int pads = 0;
    for (GuiNode* n : nodes_of(panel))
        if (n->kind == GUI_KIND_XYPAD) {
            EXPECT_EQ(((GuiXyPadRecord*)n->data)->background, gui_crosshair_icon);
            pads++;
        }
    EXPECT_EQ(pads, 2);
}

TEST(MediaPanelBinding, PicslicerAndAlfapicCoverTheirFields) {
    void* block = nullptr;
    GuiPanel* panel = build_panel(picslicer_dispatch, &block);
    PicslicerParams* s = (PicslicerParams*)block;
    const std::set<const void*> slicer = {
        &s->v1,      &s->v2,       &s->v3,      &s->v4,      &s->v5,       &s->v6,           &s->v7,
        &s->v8,      &s->v9,       &s->photo_alfa, &s->dir_h, &s->dir_v,   &s->skip,         &s->skip_add,
        &s->levels,  &s->keep_bg,  &s->shade,   &s->overlay, &s->overlay_alfa, &s->pos_x,    &s->pos_y,
        &s->level_x, &s->level_y,  &s->pos2_x,  &s->pos2_y,  &s->level2_x, &s->level2_y,     &s->photo,
        &s->col_r,   &s->col_g,    &s->col_b,
    };
    EXPECT_EQ(all_bound(panel), slicer);

    panel = build_panel(alfapic_dispatch, &block);
    AlfapicParams* a = (AlfapicParams*)block;
    const std::set<const void*> alfa = {
        &a->clear_bg, &a->level,  &a->blend,  &a->blend_mode, &a->alfa1,  &a->alfa2,  &a->roto1,  &a->roto2,
        &a->x1,       &a->y1,     &a->x2,     &a->y2,         &a->xx1,    &a->yy1,    &a->xx2,    &a->yy2,
        &a->x1add,    &a->y1add,  &a->x2add,  &a->y2add,      &a->x1addt, &a->y1addt, &a->x2addt, &a->y2addt,
        &a->roto1_time, &a->roto2_time, &a->roto1_angle, &a->roto2_angle, &a->roto1_angle_add, &a->roto2_angle_add,
        &a->roto1_time_angle, &a->roto2_time_angle, &a->roto1_scale, &a->roto2_scale,
    };
    EXPECT_EQ(all_bound(panel), alfa);
}

// A panel shown on the GUI screen, rendered headless into a 1024 x 768 buffer and driven by the
// mouse; the widgets work on the module's static block (no slot holds the module here).
class MediaPanelDrive : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pack = std::string(VELL_BINARY_DIR) + "/show/vellantrope.dat";
        if (std::filesystem::exists(pack) && pack_open(pack.c_str()) == 0) {
            gui_font_load();
            pack_close();
        }
        gui_panels_reset();
        gui_origin_full();
        gui_redraw_count = 2;
        gui_windowed_on = 0;
        surface.assign((size_t)GUI_WIDTH * GUI_HEIGHT, 0x123456);
    }
    void TearDown() override {
        gui_panels_reset();
        gui_surface_set(nullptr, 0);
    }
    void show(GuiPanel* panel) {
        frame();  // the surface is set before the painter runs
        panel->x = 2;  // where the source page's container puts a module panel
        panel->y = 70;
        gui_panel_register(panel);
        gui_panel_show(panel);
        frame();
        frame();
    }
    void frame() { gui_main_frame(surface.data(), GUI_WIDTH * 4); }
    uint32_t pixel(int x, int y) const { return surface[(size_t)y * GUI_WIDTH + x]; }
    // The pixel of a widget's cell plus (dx, dy).
    static int at_x(const GuiPanel* p, const GuiNode* n, int dx) { return (p->x + n->x) * 8 + dx; }
    static int at_y(const GuiPanel* p, const GuiNode* n, int dy) { return (p->y + n->y) * 8 + dy; }
    void click(int x, int y) {
        gui_main_input_mouse(x, y, 1, 0, 0, 0);
        gui_main_input_mouse(x, y, 0, 0, 0, 0);
    }
    std::vector<uint32_t> surface;
};

TEST_F(MediaPanelDrive, RotozoomPadNumberAndToggle) {
    void* block = nullptr;
    GuiPanel* panel = build_panel(rotozoom_dispatch, &block);
    RotozoomParams* p = (RotozoomParams*)block;
    p->x1 = 0, p->y1 = 0, p->alfa = 100, p->adir1 = 0;
    show(panel);
    std::vector<GuiNode*> n = nodes_of(panel);
    GuiNode* pad = n[1];
    ASSERT_EQ(pad->kind, GUI_KIND_XYPAD);
    // the marker at the pad's top left, the unlit field, the cross-hair through the middle
    EXPECT_EQ(pixel(at_x(panel, pad, 0), at_y(panel, pad, 0)), 0xFFFFFFu);
    EXPECT_EQ(pixel(at_x(panel, pad, 10), at_y(panel, pad, 10)), 0x404040u);
    EXPECT_EQ(pixel(at_x(panel, pad, 32), at_y(panel, pad, 50)), 0x808080u);
    // the background box in the panel colour beside the widgets
    const uint32_t box = ((uint32_t)panel_colour[0] << 16) | ((uint32_t)panel_colour[1] << 8) |
                         panel_colour[2];
    EXPECT_EQ(pixel(panel->x * 8 + 1, panel->y * 8 - 4), box);
    EXPECT_EQ(pixel(panel->x * 8 + 374, panel->y * 8 + 182), box);
    EXPECT_NE(pixel(panel->x * 8 + 375, panel->y * 8 + 182), box);

    // a drag on the pad: the right edge and the middle row
    gui_main_input_mouse(at_x(panel, pad, 64), at_y(panel, pad, 32), 1, 0, 0, 0);
    gui_main_input_mouse(at_x(panel, pad, 64), at_y(panel, pad, 32), 0, 0, 0, 0);
    EXPECT_EQ(p->x1, 1024);
    EXPECT_EQ(p->y1, 512);
    frame();
    frame();
    EXPECT_EQ(pixel(at_x(panel, pad, 64), at_y(panel, pad, 32)), 0xFFFFFFu);
    EXPECT_EQ(pixel(at_x(panel, pad, 0), at_y(panel, pad, 0)), 0x404040u);

    // the level's number under the wheel, three steps up, then past its top
    GuiNode* alfa = n[3];
    ASSERT_EQ(alfa->kind, GUI_KIND_NUMBER_FMT);
    ASSERT_EQ(((GuiNumberFmtRecord*)alfa->data)->value, &p->alfa);
    gui_main_input_mouse(at_x(panel, alfa, 2), at_y(panel, alfa, 2), 0, 0, 3, 0);
    EXPECT_EQ(p->alfa, 103);
    gui_main_input_mouse(at_x(panel, alfa, 2), at_y(panel, alfa, 2), 0, 0, 500, 0);
    EXPECT_EQ(p->alfa, 255);

    // the first layer's direction flips with a click and back with another
    GuiNode* dir = n[7];
    ASSERT_EQ(dir->kind, GUI_KIND_TOGGLE);
    ASSERT_EQ(((GuiToggleRecord*)dir->data)->flag, &p->adir1);
    click(at_x(panel, dir, 2), at_y(panel, dir, 2));
    EXPECT_EQ(p->adir1, 1);
    frame();
    click(at_x(panel, dir, 2), at_y(panel, dir, 2));
    EXPECT_EQ(p->adir1, 0);
}

TEST_F(MediaPanelDrive, PicblockPictureButtonsAndColour) {
    Picture pictures[3] = {};
    for (int i = 0; i < 3; i++) {
        make_picture32(&pictures[i], 8, 8, [](int, int) { return 0u; });
        register_picture(&pictures[i], "panel" + std::to_string(i) + ".tga", "tests", &picblock_pictures, i);
    }
    picblock_pictures.count = 3;
    void* block = nullptr;
    GuiPanel* panel = build_panel(picblock_dispatch, &block);
    PicblockParams* p = (PicblockParams*)block;
    p->photo = 0, p->col_r = p->col_g = p->col_b = 255;
    show(panel);
    GuiNode *prev = nullptr, *next = nullptr, *colour = nullptr;
    for (GuiNode* n : nodes_of(panel)) {
        if (n->kind == GUI_KIND_BUTTON) (prev ? next : prev) = n;
        if (n->kind == GUI_KIND_RGB) colour = n;
    }
    ASSERT_TRUE(prev && next && colour);
    // previous wraps below the first picture, next wraps past the last
    click(at_x(panel, prev, 1), at_y(panel, prev, 1));
    EXPECT_EQ(p->photo, 2);
    click(at_x(panel, next, 1), at_y(panel, next, 1));
    EXPECT_EQ(p->photo, 0);
    click(at_x(panel, next, 1), at_y(panel, next, 1));
    EXPECT_EQ(p->photo, 1);
    // the picker's bottom right corner of the field is black
    click(at_x(panel, colour, 31), at_y(panel, colour, 31));
    EXPECT_EQ(p->col_r, 0);
    EXPECT_EQ(p->col_g, 0);
    EXPECT_EQ(p->col_b, 0);
    // the top left is white
    click(at_x(panel, colour, 0), at_y(panel, colour, 0));
    EXPECT_EQ(p->col_r, 255);
    EXPECT_EQ(p->col_g, 255);
    EXPECT_EQ(p->col_b, 255);
    picblock_pictures.count = 0;
    for (Picture& pic : pictures) picture_free(&pic);
}

TEST_F(MediaPanelDrive, ScrewResetForgetsTheRecordedPoints) {
    void* block = nullptr;
    GuiPanel* panel = build_panel(screw_dispatch, &block);
    ScrewParams* p = (ScrewParams*)block;
    p->record_start = 1000, p->points_count = 5;
    show(panel);
    GuiNode* reset = nodes_of(panel).back();
    ASSERT_EQ(reset->kind, GUI_KIND_BUTTON);
    // a click beside the caption does nothing
    click(at_x(panel, reset, 8 * 12 + 4), at_y(panel, reset, 2));
    EXPECT_EQ(p->points_count, 5);
    click(at_x(panel, reset, 2), at_y(panel, reset, 2));
    EXPECT_EQ(p->record_start, -1);
    EXPECT_EQ(p->points_count, 0);
}

TEST_F(MediaPanelDrive, ZtschmTypeButtonsWrapAndPresetTheTiles) {
    void* block = nullptr;
    ModuleCall call = {};
    ztschm_dispatch(MODULE_MSG_RESET, &call);
    GuiPanel* panel = build_panel(ztschm_dispatch, &block);
    ZtschmParams* p = (ZtschmParams*)block;
    show(panel);
    std::vector<GuiNode*> n = nodes_of(panel);
    GuiNode *prev = n[1], *next = n[3];
    ASSERT_EQ(prev->kind, GUI_KIND_BUTTON);
    ASSERT_EQ(next->kind, GUI_KIND_BUTTON);
    const int saved_time = show_time;

    // below 0 wraps to 6, with the tile preset and the clock restarted
    p->type = 0, p->v1 = 10, p->v2 = 10, p->v3 = 0;
    show_time = 5000;
    click(at_x(panel, prev, 1), at_y(panel, prev, 1));
    EXPECT_EQ(p->type, 6);
    EXPECT_EQ(p->v1, 256);
    EXPECT_EQ(p->v2, 4);
    EXPECT_EQ(p->v3, 3);
    EXPECT_EQ(p->start, 5000);
    // past 6 wraps to 0
    show_time = 6000;
    click(at_x(panel, next, 1), at_y(panel, next, 1));
    EXPECT_EQ(p->type, 0);
    EXPECT_EQ(p->start, 6000);
    // into the zoom: its tick has run and sized the window from the render width
    p->v4 = p->v5 = 640, p->win_w = 1;
    click(at_x(panel, next, 1), at_y(panel, next, 1));
    EXPECT_EQ(p->type, 1);
    EXPECT_GE(p->win_w, render_width);
    // from 5 the next is 6, preset again
    p->type = 5, p->v1 = p->v2 = p->v3 = 1;
    click(at_x(panel, next, 1), at_y(panel, next, 1));
    EXPECT_EQ(p->type, 6);
    EXPECT_EQ(p->v1, 256);
    EXPECT_EQ(p->v2, 4);
    EXPECT_EQ(p->v3, 3);
    // previous from 6 is 5 and leaves the settings
    click(at_x(panel, prev, 1), at_y(panel, prev, 1));
    EXPECT_EQ(p->type, 5);
    EXPECT_EQ(p->v1, 256);

    // the scheme toggle
    GuiNode* scheme = n[4];
    ASSERT_EQ(scheme->kind, GUI_KIND_CYCLE);
    p->scheme = 0;
    frame();
    click(at_x(panel, scheme, 1), at_y(panel, scheme, 1));
    EXPECT_EQ(p->scheme, 1);
    frame();
    click(at_x(panel, scheme, 1), at_y(panel, scheme, 1));
    EXPECT_EQ(p->scheme, 0);
    show_time = saved_time;
}

TEST_F(MediaPanelDrive, ShifterResetButtons) {
    void* block = nullptr;
    GuiPanel* panel = build_panel(shifter_dispatch, &block);
    ShifterParams* p = (ShifterParams*)block;
    show(panel);
    std::vector<GuiNode*> buttons;
    for (GuiNode* n : nodes_of(panel))
        if (n->kind == GUI_KIND_BUTTON) buttons.push_back(n);
    ASSERT_EQ(buttons.size(), 3u);
    struct Case {
        int button;
        int32_t x, y;
    } cases[] = {{0, 0, 0}, {1, 0, 7}, {2, 5, 0}};
    for (const Case& c : cases) {
        p->offset_x = 5, p->offset_y = 7;
        click(at_x(panel, buttons[c.button], 1), at_y(panel, buttons[c.button], 1));
        EXPECT_EQ(p->offset_x, c.x) << "button " << c.button;
        EXPECT_EQ(p->offset_y, c.y) << "button " << c.button;
    }
}

TEST_F(MediaPanelDrive, RenderPreviewGrabsTheFocusedSlot) {
    GuiPanel* panel = build_panel(render_dispatch);
    GuiNode* node = nodes_of(panel)[1];
    ASSERT_EQ(node->kind, GUI_KIND_PICTURE);
    std::vector<uint32_t> front = frame_buffer(0x00336699);
    uint32_t* saved = slot_frames[2][0];
    const int saved_focus = input_focus;
    slot_frames[2][0] = front.data();
    input_focus = 2;
    show(panel);
    // the slot's colour across the 80 x 60 preview
    EXPECT_EQ(pixel(at_x(panel, node, 0), at_y(panel, node, 0)) & 0xFFFFFF, 0x336699u);
    EXPECT_EQ(pixel(at_x(panel, node, 79), at_y(panel, node, 59)) & 0xFFFFFF, 0x336699u);
    EXPECT_NE(pixel(at_x(panel, node, 80), at_y(panel, node, 59)) & 0xFFFFFF, 0x336699u);
    slot_frames[2][0] = saved;
    input_focus = saved_focus;
}

TEST_F(MediaPanelDrive, PicblurWheelStepsThroughTheBank) {
    void* block = nullptr;
    GuiPanel* panel = build_panel(picblur_dispatch, &block);
    PicblurParams* p = (PicblurParams*)block;
    // entries 0, 2 and 3 in bank 0, entry 1 in bank 1
    const uint8_t banks[] = {0, 1, 0, 0};
    for (int i = 0; i < 4; i++) picblur_entries[i].bank = banks[i];
    picblur_count = 4;
    p->bank = 0, p->pic = 0;
    show(panel);
    std::vector<GuiNode*> previews;
    for (GuiNode* n : nodes_of(panel))
        if (n->kind == GUI_KIND_PICTURE) previews.push_back(n);
    ASSERT_EQ(previews.size(), 4u);
    GuiNode* v = previews[3];
    struct Case {
        int wheel, dx, pic;
    } cases[] = {
        {1, 10, 2},   // over the preview: the next entry of the bank, past the other bank's
        {1, 79, 3},   // its right edge is still over it
        {1, 40, 3},   // the end of the catalogue stops it
        {1, 80, 3},   // beside the preview nothing
        {-2, 40, 0},  // two steps back
        {-1, 40, 0},  // and the start stops it
    };
    for (const Case& c : cases) {
        gui_main_input_mouse(at_x(panel, v, c.dx), at_y(panel, v, 30), 0, 0, c.wheel, 0);
        EXPECT_EQ(p->pic, c.pic) << "wheel " << c.wheel << " at " << c.dx;
    }
    picblur_count = 0;
    for (int i = 0; i < 4; i++) picblur_entries[i].bank = 0;
}

}  // namespace
