// The source page, the slot tabs and the status bar driven headless: panels built and shown, input
// through the GUI's entry points, the slot's bytes and the timeline read back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/frame.h"
#include "base/options.h"
#include "core/engine.h"
#include "core/timeline.h"
#include "gui/cells.h"
#include "gui/draw.h"
#include "gui/page_source.h"
#include "gui/panel.h"
#include "gui/status_bar.h"
#include "mixer/sources.h"
#include "tests/support/recording_module.h"

namespace {

// A module whose BUILD_GUI answers a panel of one label; everything else is recording module 1's.
int panel_builds;
// The module hands out this one static panel at each build, so the tests can compare its address
// and still read its visible, x and y once the page has hidden it.
GuiPanel module_panel;
const char* module_panel_text = "MODPANEL";
// The label's record is the address of the text pointer, not of the text itself. The entry of kind
// -1 ends the table.
const GuiPageEntry module_panel_table[] = {{GUI_KIND_LABEL, 1, 1, (void*)&module_panel_text}, {-1, 0, 0, nullptr}};
// Answers BUILD_GUI through call->panel and counts how often it was asked. Every message,
// BUILD_GUI included, then goes on to recording module 1.
void panel_module(uint8_t message, ModuleCall* call) {
    if (message == MODULE_MSG_BUILD_GUI) {
        panel_builds++;
        gui_panel_build(&module_panel, "TEST PANEL", 0, 0, 0, 0, module_panel_table);
        call->panel = &module_panel;
    }
    recording_dispatchers[1](message, call);
}

// The text of n cells from (column, row) of the glyph plane.
std::string cells_text(int column, int row, int n) {
    std::string s;
    // Cells are stored row by row, so a run that passes the last column would go on into the next
    // row; callers keep column + n within one row.
    for (int i = 0; i < n; i++) s += (char)gui_cells.glyph[row * GUI_COLUMNS + column + i];
    return s;
}
int glyph_at(int column, int row) { return gui_cells.glyph[row * GUI_COLUMNS + column]; }

class SourcePage : public ::testing::Test {
protected:
    // The order matters: the rows and their dispatch are in place before sources_load, and the two
    // options name both modules before it as well. The surface is sized before any test calls
    // frame().
    void SetUp() override {
        sources_test_restore();
        recording_reset();
        option_clear();
        timeline_clear();
        recording_on = 1;
        engine.norecord = 0;
        rows = new RecordingRows({"black", "rotozoom"});
        source_modules[rows->row(1)].dispatch = panel_module;
        // The two modules reset to different levels, 7 and 11, so a level read back tells whose
        // reset filled the block.
        recording_modules[0].config.reset_level = 7;
        recording_modules[1].config.reset_level = 11;
        recording_modules[1].config.tick_units = 1;
        option_add("source_black");
        option_add("source_rotozoom");
        sources_load();
        // The page keeps a module's panel once it has asked for it. Without dropping that here,
        // the count of builds would depend on the tests run before.
        source_module_panels_forget();
        panel_builds = 0;
        gui_font_load();
        gui_panels_reset();
        gui_windowed_on = 0;
        gui_redraw_count = 2;
        surface.assign((size_t)GUI_WIDTH * GUI_HEIGHT, 0);
        source_page_build();
        gui_slot_tab_select(0);
        show_time = 5000;
    }
    // The GUI still holds the pixel memory that frame() gave it, so the surface is detached before
    // the fixture and its vector go. The fx hook is a global too and is cleared for the next test.
    void TearDown() override {
        gui_slot_link_fx_tab = nullptr;
        gui_panels_reset();
        gui_surface_set(nullptr, 0);
        delete rows;
        source_module_panels_forget();
        sources_test_restore();
        option_clear();
        timeline_clear();
        show_time = 0;
    }
    // The second argument is the length of a picture row in bytes: four for each uint32_t pixel.
    void frame() { gui_main_frame(surface.data(), GUI_WIDTH * 4); }
    // A left click at a cell of the slot panel (pixel 2, 2 inside it).
    void click_cell(int column, int row) {
        // Cells are 8 pixels wide and high. Both events are sent at the same point, press then
        // release, and one frame follows so that the glyph plane shows the result.
        int x = (SOURCE_PAGE_COLUMN + column) * 8 + 2, y = (SOURCE_PAGE_ROW + row) * 8 + 2;
        gui_main_input_mouse(x, y, 1, 0, 0, 0);
        gui_main_input_mouse(x, y, 0, 0, 0, 0);
        frame();
    }
    // The module list's item for a row of the table.
    int item_of(int row) {
        // The list holds only some rows of the module table, so an item number and a row number
        // are different things; -1 means that the row is not listed.
        for (int i = 0; i < gui_module_count; i++)
            if (gui_module_rows[i] == row) return i;
        return -1;
    }
    // The list runs down five items and then starts a new column 8 cells to the right: item 6
    // would be at column 2 + 8 = 10, row 1 + 1 = 2. A failed ASSERT leaves only this helper, so
    // the click is skipped but the calling test goes on.
    void choose(int row) {
        int i = item_of(row);
        ASSERT_GE(i, 0);
        click_cell(2 + 8 * (i / 5), 1 + i % 5);
    }
    // The slot's own parameter buffer, as distinct from recording_modules[n].block, the one static
    // block that slots with the same module share.
    RecordingParams* slot_block(int slot) { return (RecordingParams*)source_slots[slot].params; }
    RecordingRows* rows = nullptr;
    std::vector<uint32_t> surface;
};

TEST_F(SourcePage, TableHasFifteenRowsOfTheirKinds) {
    const int kinds[SOURCE_PAGE_ROWS] = {GUI_KIND_CUSTOM, GUI_KIND_CHOICE,    GUI_KIND_TEXT_CB, GUI_KIND_LABEL,
                                         GUI_KIND_TEXT_CB, GUI_KIND_LINK_LIST, GUI_KIND_NUMBER_CB, GUI_KIND_CYCLE,
                                         GUI_KIND_BUTTON, GUI_KIND_LABEL,     GUI_KIND_LABEL,   GUI_KIND_LABEL,
                                         GUI_KIND_LINK_LIST, GUI_KIND_CYCLE,  GUI_KIND_SUBPANEL};
    int n = 0;
    while (source_page_table[n].kind != -1) n++;
    // An ASSERT, because the loop below indexes kinds with n and a longer table would run past its
    // end.
    ASSERT_EQ(n, 15);
    for (int i = 0; i < n; i++) EXPECT_EQ(source_page_table[i].kind, kinds[i]) << i;
    // Slot 0's built panel must have one node for each table row, with none dropped or added by
    // the build.
    int nodes = 0;
    for (GuiNode* node = gui_slot_panels[0].first; node; node = node->next) nodes++;
    EXPECT_EQ(nodes, 15);
    // the loaded rows are listed, the forced logo row is not
    EXPECT_EQ(gui_module_count, 2);
}

TEST_F(SourcePage, CaptionsForEmptyLoadedAndMasterSlots) {
    struct Case {
        int slot, loaded;
        const char* caption;
    };
    // A number between tildes stands for one glyph: "~152~" is drawn as glyph 152. Loading a
    // source replaces the two trailing spaces by two glyphs 165, so the width stays the same,
    // while slot 3 has one caption for both states.
    const Case cases[] = {
        {0, 0, "~152~source 1  "}, {1, 0, "~152~source 2  "}, {2, 0, "~152~source 3  "}, {3, 0, "~152~source mst"},
        {0, 1, "~152~source 1~165~~165~"}, {1, 1, "~152~source 2~165~~165~"}, {2, 1, "~152~source 3~165~~165~"},
        {3, 1, "~152~source mst"},
    };
    for (const Case& c : cases) {
        // Unloading first makes each case start from an empty slot, whatever the case before left
        // in it.
        source_unload_slot(c.slot);
        if (c.loaded) source_slot_point(c.slot, rows->row(0));
        gui_selected_slot = c.slot;
        int force = 0;
        EXPECT_STREQ(source_page_caption(c.slot, &force), c.caption) << c.slot << " " << c.loaded;
    }
    gui_selected_slot = 0;
}

// The copy, swap and roll labels with the eight target boxes in and beside their gaps; none of
// them lies under the +efx switch of the swap row (cells 39.. of row 7).
TEST_F(SourcePage, TargetBoxesBesideTheLabelsAndClearOfTheEfxSwitch) {
    // The glyph plane is filled by drawing, so a frame has to run before any cell is read.
    frame();
    const int B0 = 129, B1 = 26, B2 = 130;  // "~129~~26~~130~"
    // Copy has three boxes, swap two and roll three, 8 in all. The swap text is 12 cells long from
    // column 26, so it ends at column 37, before the switch at 39.
    const std::vector<int> rows_expected[3] = {
        {'c', 'o', 'p', 'y', 148, B0, B1, B2, 149, B0, B1, B2, 149, B0, B1, B2, 149},
        {'s', 'w', 'a', 'p', 148, B0, B1, B2, 149, B0, B1, B2},
        {'r', 'o', 'l', 'l', 148, B0, B1, B2, ' ', B0, B1, B2, 149, B0, B1, B2},
    };
    int boxes = 0;
    for (int r = 0; r < 3; r++) {
        const std::vector<int>& want = rows_expected[r];
        for (size_t i = 0; i < want.size(); i++)
            EXPECT_EQ(glyph_at(SOURCE_PAGE_COLUMN + 26 + (int)i, SOURCE_PAGE_ROW + 6 + r), want[i]) << r << " " << i;
        // Counts the boxes over the whole stretch from column 26 to 46, which also finds a stray
        // box beyond the expected text that the comparison above would not look at.
        for (int c = 26; c + 2 < 47; c++)
            if (glyph_at(SOURCE_PAGE_COLUMN + c, SOURCE_PAGE_ROW + 6 + r) == B0 &&
                glyph_at(SOURCE_PAGE_COLUMN + c + 1, SOURCE_PAGE_ROW + 6 + r) == B1 &&
                glyph_at(SOURCE_PAGE_COLUMN + c + 2, SOURCE_PAGE_ROW + 6 + r) == B2)
                boxes++;
    }
    EXPECT_EQ(boxes, 8);
    EXPECT_EQ(cells_text(SOURCE_PAGE_COLUMN + 39, SOURCE_PAGE_ROW + 7, 4), "+efx");
    EXPECT_EQ(glyph_at(SOURCE_PAGE_COLUMN + 43, SOURCE_PAGE_ROW + 7), 166);
}

TEST_F(SourcePage, ChoosingAModuleRecordsItAndResetsTheSlot) {
    frame();
    choose(rows->row(0));
    EXPECT_EQ(source_slots[0].row, rows->row(0));
    EXPECT_EQ(slot_block(0)->level, 7);
    // SetUp put show_time at 5000, which the timeline writes as 00:00:05.000.
    EXPECT_NE(timeline_save_text().find("00:00:05.000,source,down,black"), std::string::npos);
    // The getter answers with the item's place in the list, not with the table row that the slot
    // stores.
    EXPECT_EQ(source_page_module_get(), item_of(rows->row(0)));
    // the same module again: unloaded and reset, its parameters back to their defaults
    slot_block(0)->level = 99;
    // Cleared so that the log holds only what the second choice sends.
    recording_log.clear();
    choose(rows->row(0));
    EXPECT_EQ(slot_block(0)->level, 7);
    EXPECT_EQ(recording_messages(0), (std::vector<int>{MODULE_MSG_UNLOAD, MODULE_MSG_RESET}));
    // Choosing the module that is already loaded is recorded as well, so two clicks give two
    // entries.
    EXPECT_EQ(timeline_count(), 2);
}

// Both commands unload the module, but reload keeps the row and resets the parameters, while none
// leaves row -1 and sends no RESET.
TEST_F(SourcePage, NoneEmptiesAndReloadResets) {
    frame();
    choose(rows->row(0));
    slot_block(0)->level = 50;
    recording_log.clear();
    click_cell(12, 7);  // reload: the link list's second item
    EXPECT_EQ(source_slots[0].row, rows->row(0));
    EXPECT_EQ(slot_block(0)->level, 7);
    EXPECT_EQ(recording_messages(0), (std::vector<int>{MODULE_MSG_UNLOAD, MODULE_MSG_RESET}));
    recording_log.clear();
    click_cell(12, 6);  // none
    EXPECT_EQ(source_slots[0].row, -1);
    EXPECT_EQ(recording_messages(0), (std::vector<int>{MODULE_MSG_UNLOAD}));
    EXPECT_EQ(source_page_module_get(), -1);
    // The caption is back in its form for an empty slot: glyph 152 in cell 1 and the text from
    // cell 2 on.
    EXPECT_EQ(cells_text(SOURCE_PAGE_COLUMN + 2, SOURCE_PAGE_ROW + 6, 8), "source 1");
    EXPECT_EQ(glyph_at(SOURCE_PAGE_COLUMN + 1, SOURCE_PAGE_ROW + 6), 152);
}

TEST_F(SourcePage, TickUnitsAndDrsReadAndWriteTheSlot) {
    frame();
    choose(rows->row(1));
    // SetUp configures this module with tick_units 1, the value from which the wheel steps below
    // are counted.
    ASSERT_EQ(source_slots[0].tick_units, 1);
    frame();
    EXPECT_EQ(cells_text(SOURCE_PAGE_COLUMN + 19, SOURCE_PAGE_ROW + 6, 3), "001");
    // the wheel over the number: 1 + 3
    int x = (SOURCE_PAGE_COLUMN + 19) * 8 + 4, y = (SOURCE_PAGE_ROW + 6) * 8 + 3;
    // The fifth argument is the wheel. No button is held: being over the number is enough.
    gui_main_input_mouse(x, y, 0, 0, 3, 0);
    EXPECT_EQ(source_slots[0].tick_units, 4);
    // 4 - 10 would give -6, so the value stops at the lower limit.
    gui_main_input_mouse(x, y, 0, 0, -10, 0);
    EXPECT_EQ(source_slots[0].tick_units, 1);  // no lower than 1
    // A value set from outside the page shows up at the next frame, since the number is read from
    // the slot when it is drawn. It fills three digits, so 1 appears as "001".
    source_slot_tick_units_set(0, 200);
    frame();
    EXPECT_EQ(cells_text(SOURCE_PAGE_COLUMN + 19, SOURCE_PAGE_ROW + 6, 3), "200");

    // drs: the switch's off pieces, a click, the on pieces
    EXPECT_EQ(glyph_at(SOURCE_PAGE_COLUMN + 23, SOURCE_PAGE_ROW + 8), 160);
    click_cell(19, 8);
    EXPECT_EQ(source_slots[0].drs, 1);
    frame();
    EXPECT_EQ(glyph_at(SOURCE_PAGE_COLUMN + 23, SOURCE_PAGE_ROW + 8), 162);
    // Switched off behind the page's back, to show that the glyph follows the slot's value and not
    // the last click.
    source_slot_drs_set(0, 0);
    frame();
    EXPECT_EQ(glyph_at(SOURCE_PAGE_COLUMN + 23, SOURCE_PAGE_ROW + 8), 160);
}

TEST_F(SourcePage, ContainerShowsTheModulePanelOrTheDefault) {
    frame();
    EXPECT_EQ(source_page_shown_panel(), nullptr);  // an empty slot has no module panel
    choose(rows->row(1));
    frame();
    ASSERT_EQ(source_page_shown_panel(), &module_panel);
    EXPECT_EQ(module_panel.visible, 1);
    // The module built its panel at 0, 0; the container moves it to its own place below the slot's
    // controls. The label at 1, 1 inside it therefore lands on row 10 + 1 = 11.
    EXPECT_EQ(module_panel.x, SOURCE_PAGE_COLUMN);
    EXPECT_EQ(module_panel.y, SOURCE_PAGE_ROW + 10);
    EXPECT_EQ(cells_text(SOURCE_PAGE_COLUMN + 1, SOURCE_PAGE_ROW + 11, 8), "MODPANEL");
    EXPECT_EQ(cells_text(SOURCE_PAGE_COLUMN + 1, SOURCE_PAGE_ROW + 8, 8), "rotozoom");
    frame();
    frame();
    EXPECT_EQ(panel_builds, 1);  // asked once, kept while the module stays
    // a module without a panel: the old one hidden, the default one shown
    choose(rows->row(0));
    frame();
    EXPECT_EQ(module_panel.visible, 0);
    EXPECT_EQ(source_page_shown_panel(), &source_page_default_panel);
    EXPECT_EQ(source_page_default_panel.visible, 1);
    // The shorter name is padded to eight cells, otherwise the end of "rotozoom" would stay behind
    // it.
    EXPECT_EQ(cells_text(SOURCE_PAGE_COLUMN + 1, SOURCE_PAGE_ROW + 8, 8), "black   ");
    choose(rows->row(1));
    frame();
    EXPECT_EQ(source_page_shown_panel(), &module_panel);
    // Leaving the module and coming back does not ask for the panel again.
    EXPECT_EQ(panel_builds, 1);
}

TEST_F(SourcePage, SlotTabsColoursAndKeys) {
    const uint32_t colours[4] = {0xC00000, 0x008000, 0x0000C0, 0xFFFFFF};
    for (int t = 0; t < 8; t++) {
        gui_slot_tab_select(t);
        // Tabs 4 to 7 stand for the same four slots as 0 to 3: tab 6 gives 6 & 3 = 2. The slot's
        // colour goes into background palette entry 7, and just one of the four slot panels is
        // visible.
        EXPECT_EQ(gui_selected_slot, t & 3);
        EXPECT_EQ(gui_palette_bg[7], colours[t & 3]) << t;
        for (int i = 0; i < 4; i++) EXPECT_EQ(gui_slot_panels[i].visible, i == (t & 3) ? 1 : 0) << t << " " << i;
    }
    // Alt + F1..F4
    for (int k = 3; k >= 0; k--) {
        // The virtual key and the scan code rise together, so k = 3 sends 0x73 with 0x3E. Counting
        // down makes F1 the last key used, which the next step needs.
        gui_main_input_key(0x70 + k, 0x3B + k, 0, 1, 0);
        EXPECT_EQ(gui_selected_slot, k);
    }
    // Selecting by call does not change the tab remembered from the keyboard. That is still 0, so
    // Alt + F1 counts as no change and slot 2 stays selected.
    gui_slot_tab_select(2);
    gui_main_input_key(0x70, 0x3B, 0, 1, 0);  // F1 again: the last tab chosen by key
    EXPECT_EQ(gui_selected_slot, 2);
    gui_main_input_key(0x71, 0x3C, 0, 0, 0);  // no Alt
    EXPECT_EQ(gui_selected_slot, 2);
    gui_main_input_key(0x74, 0x3F, 0, 1, 0);  // F5 is the fx tabs'
    EXPECT_EQ(gui_selected_slot, 2);
    // the fx page follows only a tab chosen here
    static std::vector<int> followed;
    // A static can be used in the lambda without a capture. It outlives the test, so it is emptied
    // before use.
    followed.clear();
    gui_slot_link_fx_tab = [](int tab) { followed.push_back(tab); };
    gui_slot_tab_select(1);
    gui_slot_tab_select(6);
    // Tab 1 reaches the hook; tab 6 selects its slot without calling it.
    EXPECT_EQ(followed, (std::vector<int>{1}));
}

TEST_F(SourcePage, SlotTabCarriesTheParameters) {
    // Both slots hold the same module and so share its one static block; only the copying on a tab
    // change keeps their parameters apart.
    source_slot_point(0, rows->row(0));
    source_reset_slot(0);
    source_slot_point(1, rows->row(0));
    source_reset_slot(1);
    gui_slot_tab_select(0);
    recording_modules[0].block.level = 33;  // the GUI's working copy of slot 0
    // Leaving slot 0 stores the edited 33 in its buffer, then slot 1's reset value 7 is copied
    // into the block.
    gui_slot_tab_select(1);
    EXPECT_EQ(slot_block(0)->level, 33);
    EXPECT_EQ(recording_modules[0].block.level, 7);  // slot 1's
}

// The GUI edits a slot through its module's static block, copied in before and back after every
// input event. The engine's ticks land in the slot's own buffer between events (on the same
// thread), so the copy-in of the next event carries them: an edit never writes back a stale block.
GuiNumberRecord level_number = {"", 0, 255, &recording_modules[1].block.level, 0};
const GuiPageEntry level_table[] = {{GUI_KIND_NUMBER, 0, 0, &level_number}, {-1, 0, 0, nullptr}};

TEST_F(SourcePage, EngineTicksBetweenEventsSurviveTheCopyBack) {
    source_slot_point(0, rows->row(1));
    source_reset_slot(0);
    gui_slot_tab_select(0);
    // The GUI keeps the address of a registered panel until TearDown resets the panels, which is
    // after an ordinary local would be gone.
    static GuiPanel level_panel;
    gui_panel_build(&level_panel, "LEVEL", 2, 80, 4, 1, level_table);
    gui_panel_register(&level_panel);
    gui_panel_show(&level_panel);
    frame();
    struct Step {
        int elapsed;  // the engine's tick before the event
        int wheel;
        int elapsed_sum, level;  // in the slot's buffer after the event
    };
    // The reset level is 11, so the wheel gives 11 + 1 = 12, + 2 = 14, + 0 = 14 and - 4 = 10,
    // while the ticks add up to 40, 50, 55 and 55.
    const Step steps[] = {{40, 1, 40, 12}, {10, 2, 50, 14}, {5, 0, 55, 14}, {0, -4, 55, 10}};
    for (const Step& st : steps) {
        ModuleCall call;
        memset(&call, 0, sizeof call);
        call.elapsed = st.elapsed;
        source_call(0, MODULE_MSG_TICK, &call);
        gui_main_input_mouse(2 * 8 + 2, 80 * 8 + 2, 0, 0, st.wheel, 0);
        // Without the copy-in, the second event would write back the old sum 40 over the 50 that
        // the tick had just made.
        EXPECT_EQ(slot_block(0)->elapsed_sum, st.elapsed_sum) << st.elapsed;
        EXPECT_EQ(slot_block(0)->level, st.level) << st.elapsed;
        frame();
    }
    gui_panel_hide(&level_panel);
}

// The status bar.
class StatusBar : public ::testing::Test {
protected:
    void SetUp() override {
        gui_font_load();
        gui_panels_reset();
        gui_windowed_on = 0;
        surface.assign((size_t)GUI_WIDTH * GUI_HEIGHT, 0);
        // The values are matched to the members of saved by position, so the two orders must stay
        // the same.
        saved = {engine.fps25, engine.saveavi, engine.saved_frames, engine.fps_now, engine.fps_video};
        engine.fps25 = 0;
        engine.saveavi = 0;
        engine.fps_video = 25;
        option_clear();
        status_bar_build();
        gui_panel_show(&status_bar_panel);
    }
    // The engine settings and the quit state are globals. The snapshot requests are cleared too,
    // as these tests leave them set.
    void TearDown() override {
        quit_state.store(0);
        engine.fps25 = saved.fps25;
        engine.saveavi = saved.saveavi;
        engine.saved_frames = saved.saved_frames;
        engine.fps_now = saved.fps_now;
        engine.fps_video = saved.fps_video;
        engine.screen_snap = engine.state_snap = 0;
        option_clear();
        gui_panels_reset();
        gui_surface_set(nullptr, 0);
    }
    void frame() { gui_main_frame(surface.data(), GUI_WIDTH * 4); }
    // Sends the press and the release without drawing a frame; the tests read the switches
    // straight afterwards, so the events alone must change them.
    void click_button(int i) {
        int x = (STATUS_BAR_COLUMN + status_bar_button_columns[i]) * 8 + 3, y = STATUS_BAR_ROW * 8 + 3;
        gui_main_input_mouse(x, y, 1, 0, 0, 0);
        gui_main_input_mouse(x, y, 0, 0, 0, 0);
    }
    struct {
        uint8_t fps25, saveavi;
        int32_t saved_frames;
        float fps_now;
        uint16_t fps_video;
    } saved;
    std::vector<uint32_t> surface;
};

TEST_F(StatusBar, FpsTextRightAlignedInFiveCells) {
    struct Case {
        float fps;
        const char* text;
    };
    // 9.96 rounds up to 10.0 and takes one more digit, and 5000 is held at 999.9 so that the text
    // never outgrows its five cells.
    const Case cases[] = {{25.0f, " 25.0"}, {9.96f, " 10.0"}, {100.0f, "100.0"}, {1.0f, "  1.0"}, {5000.0f, "999.9"}};
    for (const Case& c : cases) {
        engine.fps_now = c.fps;
        EXPECT_STREQ(status_bar_fps_text(0, nullptr), c.text) << c.fps;
    }
    engine.fps_now = 25.0f;
    frame();
    frame();
    EXPECT_EQ(cells_text(STATUS_BAR_COLUMN + 1, STATUS_BAR_ROW + 2, 5), " 25.0");
}

TEST_F(StatusBar, TwentyFiveFpsSwitch) {
    // A start value well away from 25 shows that switching on sets fps_now at once, with no frame
    // run.
    engine.fps_now = 61.0f;
    click_button(STATUS_BUTTON_FPS25);
    EXPECT_EQ(engine.fps25, 1);
    EXPECT_FLOAT_EQ(engine.fps_now, 25.0f);
    click_button(STATUS_BUTTON_FPS25);
    EXPECT_EQ(engine.fps25, 0);
    click_button(STATUS_BUTTON_SECOND);
    EXPECT_EQ(status_bar.second_switch, 1);
    click_button(STATUS_BUTTON_SECOND);
    EXPECT_EQ(status_bar.second_switch, 0);
}

TEST_F(StatusBar, AviSwitchAndCounter) {
    EXPECT_STREQ(status_bar_avi_text(0, nullptr), "    ");
    // A count left from before, to show that starting a recording sets it back to 0.
    engine.saved_frames = 77;
    click_button(STATUS_BUTTON_AVI);
    EXPECT_EQ(engine.saveavi, 1);
    EXPECT_EQ(engine.saved_frames, 0);
    engine.saved_frames = 42;
    EXPECT_STREQ(status_bar_avi_text(0, nullptr), "0042");
    frame();
    frame();
    EXPECT_EQ(cells_text(STATUS_BAR_COLUMN + 12, STATUS_BAR_ROW + 4, 4), "0042");
    click_button(STATUS_BUTTON_AVI);
    // The second click goes on to state 2, not back to 0, and the counter is blank in that state
    // although saved_frames still holds 42.
    EXPECT_EQ(engine.saveavi, 2);
    EXPECT_STREQ(status_bar_avi_text(0, nullptr), "    ");
}

TEST_F(StatusBar, QuitWithAndWithoutFastquit) {
    click_button(STATUS_BUTTON_QUIT);
    EXPECT_EQ(quit_state.load(), 1);
    const char* prompts[5] = {"Y  ", "Y/ ", "Y/N", "   ", "Y  "};
    // The samples are 700 apart, at 10, 710, 1410, 2110 and 2810; the fifth shows the first text
    // again, so the prompt repeats after four steps.
    for (int i = 0; i < 5; i++) EXPECT_STREQ(status_bar_quit_prompt(i * 700 + 10), prompts[i]) << i;
    quit_state.store(0);
    // The same time 10 gave "Y  " above: the prompt is blank when no question is open.
    EXPECT_STREQ(status_bar_quit_prompt(10), "   ");
    option_add("fastquit");
    // With the option the state goes from 0 straight to 2 and skips the question.
    click_button(STATUS_BUTTON_QUIT);
    EXPECT_EQ(quit_state.load(), 2);
}

TEST_F(StatusBar, SnapshotPressAnimation) {
    click_button(STATUS_BUTTON_SNAP);
    EXPECT_EQ(engine.screen_snap, 1);
    EXPECT_EQ(status_bar.snap_press, STATUS_BAR_PRESS_STEPS);
    // Three frames more than the animation has steps, to show that the counter stops at 0 and does
    // not run below it.
    for (int i = 0; i < STATUS_BAR_PRESS_STEPS + 3; i++) frame();
    EXPECT_EQ(status_bar.snap_press, 0);
    // The state button has its own request flag and its own press counter, which starts at the
    // same number of steps.
    click_button(STATUS_BUTTON_STATE);
    EXPECT_EQ(engine.state_snap, 1);
    EXPECT_EQ(status_bar.state_press, STATUS_BAR_PRESS_STEPS);
}

}  // namespace
