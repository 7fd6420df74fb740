// The posteffect pages driven headless: the tables' sizes, the master pages' widgets on the
// working state, the chain editor's drag rules, the combo grid and the fx tabs.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/util.h"
#include "gui/cells.h"
#include "gui/draw.h"
#include "gui/page_chain.h"
#include "gui/page_combo.h"
#include "gui/page_fx.h"
#include "gui/page_source.h"
#include "gui/panel.h"
#include "mixer/sources.h"
#include "posteffects/posteffects.h"
#include "tests/support/module_harness.h"

namespace {

// The instance panels sit at cell (80, 4); their sub-pages one row lower.
constexpr int PAGE_COLUMN = 80, PAGE_ROW = 5;

// Holds the tabs passed to hook_record, in call order. TearDown empties it, so a test can compare
// the whole list.
std::vector<int> hook_calls;
void hook_record(int tab) { hook_calls.push_back(tab); }

// Runs the GUI without a window on a pixel buffer the test owns. Instance states are redirected to
// local storage, so a test can inject mouse or key input and then read the fields directly.
class GuiFxPages : public ::testing::Test {
protected:
    // Backing store of the instances: posteffect_instance_states[i] points at states[i] for the
    // length of a test. Many tests alter states[0] and leave states[1] alone as a copy of the
    // defaults.
    PosteffectState states[POSTEFFECT_INSTANCES];
    void* saved_states[POSTEFFECT_INSTANCES];
    void* saved_working;
    int32_t saved_size;
    std::vector<uint32_t> surface;

    // The order matters: the defaults are made in the working state first, then copied to the
    // instances, and the pages are built only once the states, font and surface are in place.
    void SetUp() override {
        use_render_size(64, 48);
        saved_working = sources.posteffect_working_state;
        saved_size = sources.posteffect_state_size;
        for (int i = 0; i < POSTEFFECT_INSTANCES; i++) saved_states[i] = posteffect_instance_states[i];
        ModuleCall call{};
        call.slot = POSTEFFECT_INSTANCES;  // the defaults only
        posteffects_reset(&call);
        // Must come before the copy loop, because the title positions live in the state and each
        // instance gets them through that copy.
        posteffect_chain_layout(&posteffect_working_state);
        for (int i = 0; i < POSTEFFECT_INSTANCES; i++) {
            states[i] = posteffect_working_state;
            posteffect_instance_states[i] = &states[i];
            posteffect_runtimes[i] = {};
            // The settings test counts on this 1: it is the lowest time the combo page accepts.
            posteffect_runtimes[i].autochange_time = 1;
            posteffect_runtimes[i].fade_time = 5;
        }
        sources.posteffect_working_state = &posteffect_working_state;
        sources.posteffect_state_size = sizeof(PosteffectState);
        gui_font_load();
        gui_panels_reset();
        gui_redraw_count = 2;
        gui_windowed_on = 0;
        gui_clip = {0, 0, GUI_WIDTH - 1, GUI_HEIGHT - 1};
        surface.assign((size_t)GUI_WIDTH * GUI_HEIGHT, 0x123456);
        // The second argument is the length of a line in bytes, four for each uint32_t pixel.
        gui_surface_set(surface.data(), GUI_WIDTH * 4);
        gui_fx_pages_build();
        // The sub-page choice is kept per instance, so a choice from an earlier test would
        // otherwise carry over into this one.
        for (int i = 0; i < 4; i++) gui_fx_subpage_select(i, 0);
        // Forgets the tab last chosen by key. A repeat of the same key is ignored, so a leftover
        // value could swallow the first key press of a test.
        gui_fx_key_tab = -1;
        gui_fx_tab_select(0);
        frame();
    }
    // The surface and the states are members of the fixture and die with it, so the globals that
    // point at them must be detached or put back here.
    void TearDown() override {
        gui_fx_link = 0;
        gui_fx_link_slot_tab = nullptr;
        hook_calls.clear();
        gui_panels_reset();
        gui_surface_set(nullptr, 0);
        // Empties the slots that put_combo filled, so that a combo from one test doesn't turn up
        // in the grid of the next.
        combo_slots_clear();
        combo_grid_selected = -1;
        sources.posteffect_working_state = saved_working;
        sources.posteffect_state_size = saved_size;
        for (int i = 0; i < POSTEFFECT_INSTANCES; i++) posteffect_instance_states[i] = saved_states[i];
        restore_render_size();
    }
    // Two passes in a row, so that whatever the first pass changes still has a second one to be
    // drawn in.
    void frame() {
        gui_main_frame(surface.data(), GUI_WIDTH * 4);
        gui_main_frame(surface.data(), GUI_WIDTH * 4);
    }
    // A press and a release at the same pixel. With right set, !right turns the left button off,
    // so exactly one button is down; the second call lets both go.
    void click(int x, int y, int right = 0) {
        gui_main_input_mouse(x, y, !right, right, 0, 0);
        gui_main_input_mouse(x, y, 0, 0, 0, 0);
    }
    // Steps are signed and the buttons stay up: positive raises a value, negative lowers it.
    void wheel(int x, int y, int steps) { gui_main_input_mouse(x, y, 0, 0, steps, 0); }
    // The cell grid is stored row by row, GUI_COLUMNS cells to a row, so the arguments are in
    // cells and not in pixels.
    uint8_t glyph(int c, int r) { return gui_cells.glyph[r * GUI_COLUMNS + c]; }
    uint32_t pixel(int x, int y) { return surface[(size_t)y * GUI_WIDTH + x]; }
};

// Tables end with a row of kind -1, which is not counted. A table without that row would be read
// past its end.
int rows_of(const GuiPageEntry* table) {
    int n = 0;
    while (table[n].kind != -1) n++;
    return n;
}

// Pins the length of each table, so adding or removing a row means changing the number here too.
TEST_F(GuiFxPages, TablesHoldTheirRows) {
    for (int i = 0; i < 4; i++) EXPECT_EQ(rows_of(gui_fx_instance_tables[i]), 4) << i;
    EXPECT_EQ(rows_of(master_fx_page1_table), 129);
    EXPECT_EQ(rows_of(master_fx_page2_table), 144);
    EXPECT_EQ(rows_of(fx_chain_page_table), 4);
    EXPECT_EQ(rows_of(combo_page_table), 17);
}

// The field a row's record is bound to, for the kinds bound by pointer.
const void* bound_field(const GuiPageEntry& e) {
    // The kind decides which record type data points to, so each cast must match its kind. Kinds
    // left to the default, such as those that work through callbacks, give null and can't be found
    // by field.
    switch (e.kind) {
    case GUI_KIND_TOGGLE: return ((GuiToggleRecord*)e.data)->flag;
    case GUI_KIND_BAR: return ((GuiBarRecord*)e.data)->value;
    case GUI_KIND_NUMBER: return ((GuiNumberRecord*)e.data)->value;
    case GUI_KIND_KNOB: return ((GuiKnobRecord*)e.data)->value;
    case GUI_KIND_SELECTOR: return ((GuiSelectorRecord*)e.data)->value;
    case GUI_KIND_MODSRC_GEN: return ((GuiModSrcRecord*)e.data)->target;
    // A colour widget is identified by its red field alone, so a binding for it has to name the
    // red field.
    case GUI_KIND_RGB: return ((GuiRgbRecord*)e.data)->red;
    default: return nullptr;
    }
}
// The kind is compared as well as the field, since a bar and another widget may share one field.
// The first match wins, and null means the table has no such widget.
const GuiPageEntry* row_bound_to(const GuiPageEntry* table, int kind, const void* field) {
    for (const GuiPageEntry* e = table; e->kind != -1; e++)
        if (e->kind == kind && bound_field(*e) == field) return e;
    return nullptr;
}

// CLICK and CLICK_AT are carried out alike, at px, py. CLICK_RIGHT_ARROW ignores px, py and works
// out the arrow's place from the caption.
enum Action { CLICK, WHEEL_UP, CLICK_RIGHT_ARROW, CLICK_AT };
// One round of the widget test: shown is written, the page drawn, the glyph checked, the action
// done and after compared. Before must equal shown, because the field is checked between the
// drawing and the input.
struct Binding {
    int page;  // 0 or 1
    int kind;
    size_t offset;      // of the field in PosteffectState
    int size;           // 1 or 4
    int shown;          // value set before the render
    int glyph_column;   // cell (from the widget) whose glyph shows it, -1 none
    uint8_t glyph;
    Action action;
    int px, py;         // pixel of the click, relative to the widget
    int before, after;  // the field before and after the input
};

// Expands to two initialisers, offset and size, so one FIELD_AT fills two members of Binding. Only
// fields of 1 or 4 bytes suit field_read and field_write.
#define FIELD_AT(name) offsetof(PosteffectState, name), (int)sizeof(PosteffectState::name)
// The numbers pin the widgets' arithmetic. The zoom bar fits px * 320 / 39 rounded down: 39 gives
// 320 and 13 gives 106. A wheel step moves a knob by 4, blur_size stops at 6, and the right arrow
// on difference_type wraps from 2 to 0.
const Binding bindings[] = {
    {0, GUI_KIND_TOGGLE, FIELD_AT(blur), 1, 0, 162, CLICK, 2, 3, 1, 0},
    {0, GUI_KIND_TOGGLE, FIELD_AT(flip_ver), 0, 0, 160, CLICK, 2, 3, 0, 1},
    {0, GUI_KIND_NUMBER, FIELD_AT(blur_size), 5, 2, '5', WHEEL_UP, 2, 3, 5, 6},
    {0, GUI_KIND_NUMBER, FIELD_AT(blur_size), 6, 2, '6', WHEEL_UP, 2, 3, 6, 6},
    {0, GUI_KIND_SELECTOR, FIELD_AT(raster_type), 3, 2, '3', CLICK_RIGHT_ARROW, 0, 0, 3, 4},
    {0, GUI_KIND_SELECTOR, FIELD_AT(difference_type), 2, 2, 's', CLICK_RIGHT_ARROW, 0, 0, 2, 0},
    {0, GUI_KIND_BAR, FIELD_AT(zoom_size), 0, -1, 0, CLICK_AT, 39, 4, 0, 320},
    {0, GUI_KIND_BAR, FIELD_AT(zoom_size), 0, -1, 0, CLICK_AT, 13, 4, 0, 106},
    {0, GUI_KIND_KNOB, FIELD_AT(shift_delay), 0, -1, 0, WHEEL_UP, 12, 12, 0, 4},
    {0, GUI_KIND_MODSRC_GEN, FIELD_AT(zoom_size_gen), 0, 2, '1', CLICK_AT, 36, 3, 0, 1},
    {0, GUI_KIND_RGB, FIELD_AT(low_color_r), 0, -1, 0, CLICK_AT, 0, 0, 0, 255},
    {1, GUI_KIND_TOGGLE, FIELD_AT(gamma), 0, 0, 160, CLICK, 2, 3, 0, 1},
    {1, GUI_KIND_BAR, FIELD_AT(gamma_level), 128, -1, 0, CLICK_AT, 0, 4, 128, 0},
    {1, GUI_KIND_SELECTOR, FIELD_AT(copper_type), 0, 2, 'l', CLICK_RIGHT_ARROW, 0, 0, 0, 1},
    {1, GUI_KIND_MODSRC_GEN, FIELD_AT(merge_level_gen), 0, 2, '1', CLICK_AT, 36, 3, 0, 1},
    {1, GUI_KIND_KNOB, FIELD_AT(plane3d_angle_z), 256, -1, 0, WHEEL_UP, 12, 12, 256, 260},
};

// A size other than 1 is read as four bytes. The memcpy avoids reading an int through a byte
// pointer, which alignment and aliasing rules could forbid.
int field_read(const PosteffectState* s, size_t offset, int size) {
    const uint8_t* p = (const uint8_t*)s + offset;
    if (size == 1) return *p;
    int32_t v;
    memcpy(&v, p, 4);
    return v;
}
// For a one-byte field only the low eight bits of v are kept.
void field_write(PosteffectState* s, size_t offset, int size, int v) {
    uint8_t* p = (uint8_t*)s + offset;
    if (size == 1)
        *p = (uint8_t)v;
    else
        memcpy(p, &v, 4);
}

// Each binding is tried on instance 0, and the result is looked for in two places: the instance's
// own state and the working state the widgets are bound to.
TEST_F(GuiFxPages, MasterPageWidgetsShowAndSetTheirFields) {
    for (const Binding& b : bindings) {
        const GuiPageEntry* table = b.page ? master_fx_page2_table : master_fx_page1_table;
        const void* field = (const uint8_t*)&posteffect_working_state + b.offset;
        const GuiPageEntry* row = row_bound_to(table, b.kind, field);
        // An ASSERT and not an EXPECT, because row is dereferenced below.
        ASSERT_NE(row, nullptr) << "no widget of kind " << b.kind << " at offset " << b.offset;
        gui_fx_subpage_select(0, b.page);
        frame();
        int column = PAGE_COLUMN + row->x, line = PAGE_ROW + row->y;
        // the instance's state as the engine holds it, loaded for the pass
        field_write(&states[0], b.offset, b.size, b.shown);
        // The widgets read the working state, so a value written to states[0] shows only after
        // this load.
        posteffect_state_load(0);
        frame();
        if (b.glyph_column >= 0) {
            EXPECT_EQ(glyph(column + b.glyph_column, line), b.glyph) << "offset " << b.offset;
        }
        // Checks that drawing alone has left the field as it was, so that a later change can only
        // come from the input.
        ASSERT_EQ(field_read(&states[0], b.offset, b.size), b.before);
        int x = column * 8, y = line * 8;
        switch (b.action) {
        case CLICK:
        case CLICK_AT: click(x + b.px, y + b.py); break;
        case WHEEL_UP: wheel(x + b.px, y + b.py, 1); break;
        case CLICK_RIGHT_ARROW: {
            const GuiSelectorRecord* r = (const GuiSelectorRecord*)row->data;
            // The arrow sits behind the caption, so its place depends on the current choice: a
            // caption of 6 characters puts the click at 6 * 8 + 20 = 68 pixels. Shown is used as
            // an index here and must be a valid item.
            int len = gui_text_visible_len(r->items[b.shown].caption);
            click(x + len * 8 + 20, y + 3);
            break;
        }
        }
        EXPECT_EQ(field_read(&states[0], b.offset, b.size), b.after) << "offset " << b.offset;
        EXPECT_EQ(field_read(&posteffect_working_state, b.offset, b.size), b.after) << "offset " << b.offset;
        // Puts the old value back in both copies, since later bindings use the same page and in
        // some cases the same field.
        field_write(&states[0], b.offset, b.size, b.before);
        posteffect_state_load(0);
    }
}

TEST_F(GuiFxPages, ABarShowsItsLevel) {
    const GuiPageEntry* row = row_bound_to(master_fx_page1_table, GUI_KIND_BAR, &posteffect_working_state.zoom_size);
    ASSERT_NE(row, nullptr);
    states[0].zoom_size = 160;  // 160 x 40 / 320: the left 20 of 40 pixels lit
    posteffect_state_load(0);
    frame();
    int x = (PAGE_COLUMN + row->x) * 8, y = (PAGE_ROW + row->y) * 8;
    // Offsets 19 and 20 lie on either side of the edge, so a bar that is one pixel too long or too
    // short fails.
    EXPECT_EQ(pixel(x + 19, y + 4), 0xFFFFFFu);
    EXPECT_EQ(pixel(x + 20, y + 4), 0x404040u);
}

TEST_F(GuiFxPages, CallbackWidgetsSetTheFieldsThatGoTogether) {
    // every switch of page 1 clicked once from the defaults: the strobo and zoom 2x switches
    // set their partner bytes with them
    int strobo_seen = 0, zoom2x_seen = 0;
    for (const GuiPageEntry* e = master_fx_page1_table; e->kind != -1; e++) {
        if (e->kind != GUI_KIND_CYCLE) continue;
        // Instance 1 still holds the defaults, so this undoes the previous click and each switch
        // is tried alone.
        states[0] = states[1];
        posteffect_state_load(0);
        frame();
        click((PAGE_COLUMN + e->x) * 8 + 2, (PAGE_ROW + e->y) * 8 + 3);
        if (states[0].strobo) {
            strobo_seen++;
            EXPECT_EQ(states[0].strobo_ramp_dir, 1);
        }
        if (states[0].zoom2x) {
            zoom2x_seen++;
            EXPECT_EQ(states[0].zoom2x_target, 1);
        }
        if (states[0].screenshot_request) {
            EXPECT_EQ(states[0].screenshot_shown, 0);
        }
    }
    // Exactly one switch may turn each effect on. The count also proves that the partner checks
    // inside the loop were reached.
    EXPECT_EQ(strobo_seen, 1);
    EXPECT_EQ(zoom2x_seen, 1);
    // GAPPER's frame count reloads the counter
    gui_fx_subpage_select(0, 1);
    frame();
    // Callback numbers have no field to search by, so each row of that kind gets one wheel step
    // and only the GAPPER fields are compared.
    for (const GuiPageEntry* e = master_fx_page2_table; e->kind != -1; e++) {
        if (e->kind != GUI_KIND_NUMBER_CB) continue;
        wheel((PAGE_COLUMN + e->x) * 8 + 2, (PAGE_ROW + e->y) * 8 + 3, 1);
    }
    EXPECT_EQ(states[0].gapper_frames, 9);
    EXPECT_EQ(states[0].gapper_count, 9);
}

TEST_F(GuiFxPages, ResetButtonBringsBackTheDefaults) {
    states[0].nega = 1;
    states[0].zoom_size = 77;
    posteffect_state_load(0);
    const GuiPageEntry* rst = nullptr;
    // There is no break, so the last button of the table is taken. The reset button must stay the
    // last one on this page.
    for (const GuiPageEntry* e = master_fx_page1_table; e->kind != -1; e++)
        if (e->kind == GUI_KIND_BUTTON) rst = e;
    ASSERT_NE(rst, nullptr);
    click((PAGE_COLUMN + rst->x) * 8 + 10, (PAGE_ROW + rst->y) * 8 + 3);
    EXPECT_EQ(states[0].nega, 0);
    EXPECT_EQ(states[0].zoom_size, 0);
    // These two defaults are not zero, so a reset that merely cleared the state would fail here.
    EXPECT_EQ(states[0].allfx_on, 1);
    EXPECT_EQ(states[0].gamma_level, 128);
    EXPECT_EQ(states[1].nega, 0);
}

// ---- the chain editor ----

class GuiFxChain : public GuiFxPages {
protected:
    // The base SetUp has to run first, as it builds the pages; sub-page 2 is the chain editor.
    void SetUp() override {
        GuiFxPages::SetUp();
        gui_fx_subpage_select(0, 2);
        frame();
    }
    // Pixel of a point of the view.
    static int vx(int x) { return PAGE_COLUMN * 8 + FX_CHAIN_VIEW_X + x; }
    static int vy(int y) { return PAGE_ROW * 8 + FX_CHAIN_VIEW_Y + y; }
    // Press on the title's corner + (1, 1), move the corner to (x, y), release.
    void drag(int row, int x, int y) {
        // The start is read from the state at the time of the call, so drags can follow one
        // another. The press and the target both carry the same + 1, which cancels out and leaves
        // the corner exactly at (x, y).
        int gx = states[0].pipeline[row][0], gy = states[0].pipeline[row][1];
        gui_main_input_mouse(vx(gx + 1), vy(gy + 1), 1, 0, 0, 0);
        gui_main_input_mouse(vx(x + 1), vy(y + 1), 1, 0, 0, 0);
        gui_main_input_mouse(vx(x + 1), vy(y + 1), 0, 0, 0, 0);
    }
    // The reverse of the order array: gives the place at which a row runs, or -1 if it isn't
    // listed.
    int position_in(const int32_t* order, int row) {
        for (int i = 0; i < POSTEFFECT_COUNT; i++)
            if (order[i] == row) return i;
        return -1;
    }
};

// Pins the three alignments in a view 360 wide: row 3 at the left edge, row 2 ending at the right
// edge, row 0 centred on 74 * 2 + 30 = 178.
TEST_F(GuiFxChain, DefaultLayoutPlacesTheTitles) {
    EXPECT_EQ(states[0].pipeline[3][0], 0);
    EXPECT_EQ(states[0].pipeline[2][0], 360 - fx_chain_title_width(2));
    EXPECT_EQ(states[0].pipeline[0][0], 74 * 2 + 30 - fx_chain_title_width(0) / 2);
    EXPECT_EQ(states[0].pipeline[50][1], 353);
    EXPECT_EQ(states[0].pipeline[49][1], 345);
    EXPECT_EQ(states[0].pipeline[21][1], 148);
    EXPECT_EQ(states[0].pipeline[22][1], 155);
}

TEST_F(GuiFxChain, DragRefusesAnEqualYAndOverlapsAndReordersBetweenTitles) {
    // onto the y of row 21 (148) at the left edge, clear of every box: refused for the equal y
    drag(10, 0, 148);
    // A refused drag leaves the title at its default place, centred on 178 at y 70.
    EXPECT_EQ(states[0].pipeline[10][0], 178 - fx_chain_title_width(10) / 2);
    EXPECT_EQ(states[0].pipeline[10][1], 70);
    // onto row 20's box (same column, three pixels lower): refused
    drag(10, states[0].pipeline[20][0], 144);
    EXPECT_EQ(states[0].pipeline[10][1], 70);
    // between rows 21 (148) and 22 (155): taken, and the run order follows
    drag(10, 0, 150);
    EXPECT_EQ(states[0].pipeline[10][0], 0);
    EXPECT_EQ(states[0].pipeline[10][1], 150);
    // Row 10 leaves place 10, so rows 11 to 21 each move up one: row 21 is now at 20, row 10 comes
    // in at 21, and row 22 keeps place 22.
    EXPECT_EQ(position_in(fx_chain_editor.order, 10), 21);
    EXPECT_EQ(fx_chain_editor.order[20], 21);
    EXPECT_EQ(fx_chain_editor.order[22], 22);
    // Sorting the state by the new positions must give the same order as the editor's own list.
    posteffect_order_sort(&states[0]);
    EXPECT_EQ(states[0].order[20], 21);
    EXPECT_EQ(states[0].order[21], 10);
    EXPECT_EQ(states[0].order[22], 22);
    EXPECT_EQ(states[0].order[10], 11);
    EXPECT_FALSE(gui_capture.active);
}

TEST_F(GuiFxChain, DragClampsToTheView) {
    // right of the view: x stops at 360 - width (the gap between rows 17 and 22 is free)
    int w = fx_chain_title_width(10);
    gui_main_input_mouse(vx(states[0].pipeline[10][0] + 1), vy(71), 1, 0, 0, 0);
    // The mouse is far right of the view, but only x is clamped. The y still follows the mouse:
    // 136 less the grab offset of 1 gives 135.
    gui_main_input_mouse(1023, vy(136), 1, 0, 0, 0);
    gui_main_input_mouse(1023, vy(136), 0, 0, 0, 0);
    EXPECT_EQ(states[0].pipeline[10][0], 360 - w);
    EXPECT_EQ(states[0].pipeline[10][1], 135);
    // row 50 a little up, then far below the view: y stops at 353
    drag(50, states[0].pipeline[50][0], 349);
    EXPECT_EQ(states[0].pipeline[50][1], 349);
    int x50 = states[0].pipeline[50][0];
    // The title was first moved to 349, so ending at 353 proves a clamped move and not a drag that
    // was refused. The press at 350 is its corner plus 1.
    gui_main_input_mouse(vx(x50 + 1), vy(350), 1, 0, 0, 0);
    gui_main_input_mouse(vx(x50 + 1), 767, 1, 0, 0, 0);
    gui_main_input_mouse(vx(x50 + 1), 767, 0, 0, 0, 0);
    EXPECT_EQ(states[0].pipeline[50][1], 353);
    // row 49 onto 353 too: the same y as row 50, refused
    drag(49, states[0].pipeline[49][0], 353);
    EXPECT_EQ(states[0].pipeline[49][1], 345);
    // a press outside every title takes nothing
    gui_main_input_mouse(vx(359), vy(391), 1, 0, 0, 0);
    EXPECT_FALSE(gui_capture.active);
    gui_main_input_mouse(vx(359), vy(391), 0, 0, 0, 0);
}

// ---- the combo grid ----

class GuiFxCombos : public GuiFxPages {
protected:
    void SetUp() override {
        GuiFxPages::SetUp();
        gui_fx_subpage_select(0, 3);
        frame();
    }
    // Fills a slot with the defaults from states[1], changing only mosaic_size. Callers pass the
    // slot number as that size, so the value found in an instance tells which combo was applied.
    void put_combo(int slot, int mosaic_size) {
        ComboSlot* c = &combo_slots[slot];
        c->used = 1;
        snprintf(c->name, sizeof c->name, "C%d", slot);
        alloc_mem(&c->snapshot, sizeof(PosteffectState));
        *c->snapshot = states[1];
        c->snapshot->mosaic_size = mosaic_size;
    }
    // Pixel inside grid cell i.
    static int cell_x(int i) { return PAGE_COLUMN * 8 + COMBO_GRID_X + (i % 5) * COMBO_GRID_CELL_W + 10; }
    // Five cells to a row: cell 7 is in column 2 of row 1. The 10 pixels move the point inside the
    // cell.
    static int cell_y(int i) { return PAGE_ROW * 8 + COMBO_GRID_Y + (i / 5) * COMBO_GRID_CELL_H + 10; }
};

// A page holds 50 cells, so the slot is page * 50 + cell: page 8, cell 49 gives 449.
TEST_F(GuiFxCombos, CellsMapToTheSlotsOfThePage) {
    struct Case {
        int page, cell, slot;
    } cases[] = {{0, 0, 0}, {0, 49, 49}, {1, 7, 57}, {8, 49, 449}, {4, 23, 223}};
    for (const Case& c : cases) {
        combo_page_set(0, c.page);
        EXPECT_EQ(combo_grid_slot(c.cell), c.slot);
    }
}

TEST_F(GuiFxCombos, LeftClickAppliesRightClickMarks) {
    put_combo(7, 7);
    put_combo(57, 57);
    frame();
    click(cell_x(7), cell_y(7));
    EXPECT_EQ(states[0].mosaic_size, 7);
    EXPECT_EQ(combo_grid_selected, 7);
    // Applying a combo changes the selected instance only.
    EXPECT_EQ(states[1].mosaic_size, 0);
    // page 2 through the selector's right arrow
    const GuiPageEntry* selector = nullptr;
    // The page selector is recognised by its nine items, one for each of the pages 0 to 8.
    for (const GuiPageEntry* e = combo_page_table; e->kind != -1; e++)
        if (e->kind == GUI_KIND_SELECTOR_CB && ((GuiSelectorCbRecord*)e->data)->count == 9) selector = e;
    ASSERT_NE(selector, nullptr);
    click((PAGE_COLUMN + selector->x) * 8 + 6 * 8 + 20, (PAGE_ROW + selector->y) * 8 + 3);
    EXPECT_EQ(posteffect_runtimes[0].combo_page, 1);
    frame();
    // The same cell as before, but on page index 1 it stands for slot 50 + 7 = 57.
    click(cell_x(7), cell_y(7));
    EXPECT_EQ(states[0].mosaic_size, 57);
    click(cell_x(7), cell_y(7), 1);
    // Marks are kept by slot and not by cell, so slot 7 stays unmarked although it shares the
    // cell. A second right click takes the mark off.
    EXPECT_EQ(posteffect_runtimes[0].marked[57], 1);
    EXPECT_EQ(posteffect_runtimes[0].marked[7], 0);
    click(cell_x(7), cell_y(7), 1);
    EXPECT_EQ(posteffect_runtimes[0].marked[57], 0);
    // a free cell does nothing
    states[0].mosaic_size = 3;
    posteffect_state_load(0);
    click(cell_x(8), cell_y(8));
    click(cell_x(8), cell_y(8), 1);
    EXPECT_EQ(states[0].mosaic_size, 3);
    EXPECT_EQ(posteffect_runtimes[0].marked[58], 0);
}

TEST_F(GuiFxCombos, SettingsReachTheSelectedInstancesRuntime) {
    // Finds the n-th row of a kind, counting from 0. The && lowers n only on rows of that kind, so
    // n = 3 skips three matches and returns the fourth.
    auto row_of = [](int kind, int n) -> const GuiPageEntry* {
        for (const GuiPageEntry* e = combo_page_table; e->kind != -1; e++)
            if (e->kind == kind && n-- == 0) return e;
        return nullptr;
    };
    // The sub-page is set for instance 2 before its tab is chosen; the clicks below need both its
    // panel and its combo page showing.
    gui_fx_subpage_select(2, 3);
    gui_fx_tab_select(2);
    frame();
    // cycles in table order: autochange, xfade, man, delux
    const GuiPageEntry* autochange = row_of(GUI_KIND_CYCLE, 0);
    const GuiPageEntry* delux = row_of(GUI_KIND_CYCLE, 3);
    click((PAGE_COLUMN + autochange->x) * 8 + 2, (PAGE_ROW + autochange->y) * 8 + 3);
    click((PAGE_COLUMN + delux->x) * 8 + 2, (PAGE_ROW + delux->y) * 8 + 3);
    EXPECT_EQ(posteffect_runtimes[2].autochange, 1);
    EXPECT_EQ(posteffect_runtimes[2].autochange_fade_delux, 1);
    EXPECT_EQ(posteffect_runtimes[0].autochange, 0);
    // the autochange time keeps to 1..255
    const GuiPageEntry* time = row_of(GUI_KIND_NUMBER_CB, 0);
    // Starts from the 1 set in SetUp. Three steps down stay at 1, then four up give 5; without the
    // lower limit the sum would end at 2.
    wheel((PAGE_COLUMN + time->x) * 8 + 2, (PAGE_ROW + time->y) * 8 + 3, -3);
    EXPECT_EQ(posteffect_runtimes[2].autochange_time, 1);
    wheel((PAGE_COLUMN + time->x) * 8 + 2, (PAGE_ROW + time->y) * 8 + 3, 4);
    EXPECT_EQ(posteffect_runtimes[2].autochange_time, 5);
}

// ---- the fx tabs ----

TEST_F(GuiFxPages, TabSelectStoresLoadsAndColours) {
    const uint32_t colours[4] = {0xFFD8D8, 0xD8FFD8, 0xD8D8FF, 0xC8C8C8};
    // Counting down makes the first choice a real change from tab 0 and leaves tab 0 selected,
    // which the store and load checks below rely on.
    for (int t = 3; t >= 0; t--) {
        gui_fx_tab_select(t);
        EXPECT_EQ(gui_selected_fx, t);
        EXPECT_EQ(gui_palette_fg[14], colours[t]) << t;
        for (int i = 0; i < 4; i++) EXPECT_EQ(gui_fx_panels[i].visible, i == t ? 1 : 0) << t << " " << i;
    }
    // the working state goes back to the instance it came from; the next one's is loaded
    posteffect_working_state.nega = 1;
    gui_fx_tab_select(1);
    EXPECT_EQ(states[0].nega, 1);
    EXPECT_EQ(posteffect_working_state.nega, 0);
    // Writing the state directly works because instance 2 isn't selected; its tab loads the value
    // into the working state.
    states[2].gray = 1;
    // Tabs 4 to 6 stand for instances 0 to 2, so 6 gives 6 - 4 = 2.
    gui_fx_tab_select(6);  // instance 2 from the slot tabs
    EXPECT_EQ(gui_selected_fx, 2);
    EXPECT_EQ(posteffect_working_state.gray, 1);
}

TEST_F(GuiFxPages, LinkedTabsFollowWithoutEcho) {
    gui_fx_link_slot_tab = hook_record;
    gui_fx_tab_select(1);
    EXPECT_TRUE(hook_calls.empty());  // not linked yet
    gui_fx_link = 1;
    gui_fx_tab_select(2);
    gui_fx_tab_select(3);  // no slot tab for the fourth
    gui_fx_tab_select(4);  // chosen from the slot tabs: no echo
    gui_fx_tab_select(0);
    // An fx tab is passed on as its number plus 4: tab 2 gives 6 and tab 0 gives 4. The last call
    // is passed on even though tab 4 had already selected instance 0.
    EXPECT_EQ(hook_calls, (std::vector<int>{6, 4}));
    EXPECT_EQ(gui_selected_fx, 0);
}

// As installed, the two bars follow each other while the link is on, each choice once.
TEST_F(GuiFxPages, InstalledLinkMovesTheSlotTabsAndBack) {
    gui_install();
    source_page_build();
    gui_slot_tab_select(0);
    gui_fx_tab_select(0);
    gui_fx_tab_select(2);
    EXPECT_EQ(gui_selected_slot, 0);  // not linked
    gui_fx_link = 1;
    gui_fx_tab_select(1);
    EXPECT_EQ(gui_selected_slot, 1);
    gui_slot_tab_select(2);
    EXPECT_EQ(gui_selected_fx, 2);
    gui_fx_tab_select(3);  // the fourth instance has no slot of its own to follow
    EXPECT_EQ(gui_selected_slot, 2);
    // TearDown clears only the hook from the fx tabs to the slot tabs, so the one in the other
    // direction has to be removed here.
    gui_slot_link_fx_tab = nullptr;
}

TEST_F(GuiFxPages, AltF5ToF8ChooseTheTabs) {
    gui_fx_link = 1;
    gui_fx_link_slot_tab = hook_record;
    // The tab is the scan code less 0x3F, so 0x40 gives 1 and 0x42 gives 3. 0x41 without Alt and
    // the neighbours 0x3E and 0x43 must leave the selection alone.
    struct Case {
        int scan, alt, selected;
    } cases[] = {{0x40, 1, 1}, {0x42, 1, 3}, {0x3F, 1, 0}, {0x41, 0, 0}, {0x3E, 1, 0}, {0x43, 1, 0}, {0x41, 1, 2}};
    for (const Case& c : cases) {
        gui_main_input_key(0, c.scan, 0, c.alt, 0);
        EXPECT_EQ(gui_selected_fx, c.selected) << std::hex << c.scan;
    }
    // Only three of the seven keys reach the hook: the fourth tab has no slot tab, and the three
    // refused keys choose nothing.
    EXPECT_EQ(hook_calls, (std::vector<int>{5, 4, 6}));
    // the repeat of the key just used does nothing
    gui_main_input_key(0, 0x41, 0, 1, 0);
    EXPECT_EQ(hook_calls.size(), 3u);
    // after the mouse chose another tab the same key works again
    gui_fx_tab_select(0);
    gui_main_input_key(0, 0x41, 0, 1, 0);
    EXPECT_EQ(gui_selected_fx, 2);
}

TEST_F(GuiFxPages, SubPageTabsAreKeptPerInstance) {
    gui_fx_subpage_select(0, 2);
    gui_fx_subpage_select(1, 3);
    gui_fx_tab_select(1);
    EXPECT_EQ(gui_fx_subpage(0), 2);
    EXPECT_EQ(gui_fx_subpage(1), 3);
    // Instance 1 is selected and its sub-page is 3, so the combo panel is the one showing.
    EXPECT_EQ(combo_panel.visible, 1);
    EXPECT_EQ(gui_fx_subpage(2), 0);
}

TEST_F(GuiFxPages, FocusPageBackground) {
    // Starts from black, so a pixel that still reads 0 was not painted; the last check depends on
    // it.
    std::fill(surface.begin(), surface.end(), 0u);
    focus_page_draw(100, 200);
    EXPECT_EQ(pixel(100, 300), 0x808080u);        // the box's edge
    EXPECT_EQ(pixel(105, 205), 0x202020u);        // inside, no pattern picture
    EXPECT_EQ(pixel(140, 201), 0xC0C0C0u);        // a dotted grid line at x + 40
    EXPECT_EQ(pixel(260, 200), 0xC0C0C0u);        // the dotted rectangle's corner
    // The box is 640 wide from x = 100, so 739 is its last column and 740 the first one outside.
    EXPECT_EQ(pixel(100 + 640, 200), 0u);         // nothing right of the box
}

}  // namespace
