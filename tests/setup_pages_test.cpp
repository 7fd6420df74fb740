// The setup pages: tabs show one page, the save and exit prompt's text, time-out and answers, the
// MIDI reconnect counter (on the fake clock, so its sleeps only move the clock), the monitor's
// names and learning, and a page's key list switching a row under a click.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "base/frame.h"
#include "base/midi.h"
#include "base/options.h"
#include "core/engine.h"
#include "gui/cells.h"
#include "gui/config.h"
#include "gui/draw.h"
#include "gui/panel.h"
#include "gui/setup_pages.h"
#include "platform/plat.h"
#include "core/startup.h"
#include "gfx/font.h"
#include "support/fake_clock.h"

namespace fs = std::filesystem;

namespace {

class SetupPages : public ::testing::Test {
protected:
    void SetUp() override {
        gui_font_load();
        gui_panels_reset();
        gui_origin_full();
        gui_redraw_count = 2;
        gui_windowed_on = 0;
        surface.assign((size_t)GUI_WIDTH * GUI_HEIGHT, 0);
        gui_surface_set(surface.data(), GUI_WIDTH * 4);
        setup_pages_build();
        quit_state = 0;
        show_time = 0;
        config_tables_reset();
    }
    void TearDown() override {
        quit_state = 0;
        gui_panels_reset();
        gui_surface_set(nullptr, 0);
        gui_cells_free();
        config_tables_reset();
        config_name_set(nullptr);
    }
    static std::string text_at(int t) {
        show_time = t;
        return setup_main_page(0, nullptr);
    }
    // The glyph codes of the prompt's five animation cells.
    static std::vector<int> glyphs(const std::string& text) {
        std::vector<int> out;
        static const std::regex g("~([0-9]+)~");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), g); it != std::sregex_iterator(); ++it)
            out.push_back(std::stoi((*it)[1]));
        return out;
    }
    std::vector<uint32_t> surface;
};

TEST_F(SetupPages, TabShowsOnePageAndHidesFour) {
    for (int page : {2, 0, 4, 1, 3}) {
        setup_tab_select(page);
        EXPECT_EQ(setup_state.page, page);
        for (int i = 0; i < SETUP_PAGES; i++) EXPECT_EQ(setup_page_panels[i].visible, i == page ? 1 : 0) << page << " " << i;
    }
    EXPECT_STREQ(setup_page_panels[4].name, "SETUP PAGE REPORT");
}

TEST_F(SetupPages, ReportPageBuildsTheReportOnlyWhenChosen) {
    config_name_set("vellantrope.ini");
    setup_tab_select(4);
    std::string first = config_report_text();
    EXPECT_EQ(first.rfind("*** CONFIG #F1#VELLANTROPE.INI#F7# ERROR REPORT ***\n \n", 0), 0u);
    config_name_set("other.ini");
    setup_tab_select(4);  // already current: nothing is built again
    EXPECT_EQ(std::string(config_report_text()), first);
    setup_tab_select(0);
    setup_tab_select(4);
    EXPECT_EQ(std::string(config_report_text()).rfind("*** CONFIG #F1#OTHER.INI#F7#", 0), 0u);
}

TEST_F(SetupPages, PromptTextColoursAndFrame) {
    show_time = 1000;
    setup_choice(0);
    EXPECT_EQ(text_at(1000),
              "#08# #0a# #0c# #0f# #01#S#07#A#04#V#0f#E#08# #0a#C#0c#O#0f#N#01#F#07#I#04#G#0f# #08#&#0a# #0c#E#0f#X"
              "#01#I#07#T#04#?#0f# #08#~40~#0a#~32~#0c#~32~#0f#~32~#01#~41~");
    // one step on the clock moves the colours one place
    EXPECT_EQ(text_at(1001).substr(0, 10), "#0a# #0c# ");
    setup_choice(1);  // a pending prompt stays
    EXPECT_NE(text_at(1002).find("#01#E#07#X#04#I#0f#T"), std::string::npos);
}

TEST_F(SetupPages, PromptAnimationFrames) {
    setup_choice(2);
    struct Case {
        int t;
        std::vector<int> cells;
    } cases[] = {
        {0, {'(', ' ', ' ', 'Y', ')'}},    {199, {'(', ' ', ' ', 'Y', ')'}}, {200, {'(', ' ', 'Y', '/', ')'}},
        {400, {'(', 'Y', '/', 'N', ')'}},  {1400, {'(', ' ', '/', ' ', ')'}}, {2600, {'(', ' ', ' ', ' ', ')'}},
        {2800, {'(', ' ', ' ', 'Y', ')'}}, {9000, {'(', '/', 'N', ' ', ')'}},
    };
    for (const Case& c : cases) EXPECT_EQ(glyphs(text_at(c.t)), c.cells) << c.t;
}

TEST_F(SetupPages, PromptTimesOutAfterTenSeconds) {
    show_time = 500;
    setup_choice(0);
    EXPECT_EQ(glyphs(text_at(10500)).size(), 5u);
    EXPECT_EQ(text_at(10501), std::string(29, ' '));
    setup_choice(1);  // a new prompt can open again
    EXPECT_EQ(glyphs(text_at(10502)).size(), 5u);
}

TEST_F(SetupPages, CloseRequestAsksToForgetChanges) {
    quit_state = 1;
    std::string t = text_at(100);
    EXPECT_EQ(setup_state.prompt, 2);
    EXPECT_EQ(quit_state, 0);
    EXPECT_NE(t.find("#04#O#0f#R#08#G#0a#E#0c#T"), std::string::npos);
    setup_answer(2);  // no
    EXPECT_EQ(text_at(200), std::string(29, ' '));
    EXPECT_EQ(quit_state, 0);
    quit_state = 1;
    text_at(300);
    setup_answer(1);
    text_at(400);
    EXPECT_EQ(quit_state, 2);
}

TEST_F(SetupPages, SaveAnswersWriteTheFileBeforeQuitting) {
    fs::path dir = fs::temp_directory_path() / ("vell_setup_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string name = (dir / "vellantrope.ini").string();
    config_name_set(name.c_str());
    for (int action : {0, 1}) {
        quit_state = 0;
        fs::remove(name);
        setup_choice(action);
        setup_answer(1);
        EXPECT_EQ(text_at(50), std::string(29, ' '));
        EXPECT_EQ(quit_state, 2) << action;
        EXPECT_TRUE(fs::exists(name)) << action;
        // save and run starts the program again at teardown, with the configuration's name
        EXPECT_EQ(std::string(app_state.restart_param), action == 1 ? name : "") << action;
    }
    static std::vector<std::string> spawned;
    spawned.clear();
    plat_set_fake_spawner([](const char*, const char* const* argv, const char*) {
        for (int i = 0; argv[i]; i++) spawned.push_back(argv[i]);
        return 0;
    });
    EXPECT_EQ(startup_teardown(), 0);
    plat_set_fake_spawner(nullptr);
    ASSERT_EQ(spawned.size(), 2u);
    EXPECT_EQ(spawned[1], name);
    EXPECT_EQ(app_state.restart_param[0], 0);
    // a name that cannot be passed to the new program: saved, but the setup stays open
    quit_state = 0;
    std::string odd = (dir / "tab\tname.ini").string();
    config_name_set(odd.c_str());
    setup_choice(1);
    setup_answer(1);
    text_at(55);
    EXPECT_TRUE(fs::exists(odd));
    EXPECT_EQ(quit_state, 0);
    EXPECT_EQ(app_state.restart_param[0], 0);
    // a save that fails keeps the setup running
    quit_state = 0;
    config_name_set((dir / "no_such_dir" / "vellantrope.ini").string().c_str());
    setup_choice(0);
    setup_answer(1);
    text_at(60);
    EXPECT_EQ(quit_state, 0);
    fs::remove_all(dir);
}

TEST_F(SetupPages, ReconnectCounterSleepsOnTheClock) {
    FakeClock::install(1000, 0);
    setup_midi_reconnect();
    std::vector<int> clock_at;
    std::vector<std::string> texts;
    for (int i = 0; i < 20; i++) {
        setup_idle();
        clock_at.push_back(FakeClock::now());
        texts.push_back(setup_main_page(0, nullptr));
    }
    FakeClock::remove();
    // counter 2..20: 1000 ms at 5, 2000 ms more at 15, back to 0 at 20
    EXPECT_EQ(clock_at[2], 1000);
    EXPECT_EQ(clock_at[3], 2000);
    EXPECT_EQ(clock_at[12], 2000);
    EXPECT_EQ(clock_at[13], 4000);
    EXPECT_EQ(setup_state.reconnect, 0);
    EXPECT_EQ(texts[0], "#08#>RECONNECTING MIDI DEVICE(S)<");
    EXPECT_EQ(texts[7], "#08#>RECONNECTING MIDI DEVICE(S)<");  // counter 9
    std::string found = midi_in_is_open() ? "     #01#1 MIDI DEVICE FOUND     " : "#04# !! NO MIDI DEVICE FOUND !!  ";
    EXPECT_EQ(texts[8], found);   // counter 10
    EXPECT_EQ(texts[17], found);  // counter 19
    EXPECT_EQ(texts[18], std::string(29, ' '));
    midi_in_close_all();
}

TEST_F(SetupPages, MonitorNamesAndLearning) {
    option_clear();
    option_add("midi_mixer_blur=21");
    midi_controls_bind();
    show_time = 777;
    setup_midi_monitor_add(0x21, 5, 0);
    setup_midi_monitor_add(21, 100, 3);
    setup_midi_names();
    EXPECT_EQ(setup_state.monitor[0].translation, nullptr);
    ASSERT_NE(setup_state.monitor[1].translation, nullptr);
    EXPECT_STREQ(setup_state.monitor[1].translation, "midi_mixer_blur");
    int row = 0;
    while (strcmp(midi_controls[row].name, "midi_mixer_blur")) row++;
    EXPECT_EQ(setup_state.seen_time[row], 777);

    setup_midi_learn_arm();
    for (int i = 0; i < 5; i++) setup_midi_monitor_add(0x30, i, 0);
    setup_midi_page(SETUP_MIDI_X, SETUP_MIDI_Y);
    EXPECT_EQ(setup_state.learned, -1);  // five of six
    setup_midi_monitor_add(0x30, 9, 0);
    setup_midi_page(100, 100);  // only at its own place
    EXPECT_EQ(setup_state.learned, -1);
    setup_midi_page(SETUP_MIDI_X, SETUP_MIDI_Y);
    EXPECT_EQ(setup_state.learned, 0x30);
    option_clear();
    midi_controls_bind();
}

TEST_F(SetupPages, KeyListClickSwitchesTheRow) {
    setup_tab_select(0);
    ConfigKey* fastquit = config_key_find_in(config_keys_main, "fastquit");  // row 4: cell row 11 + 4
    ASSERT_EQ(fastquit->set, 0);
    gui_main_input_mouse(2 * 8 + 3, (11 + 4) * 8 + 2, 1, 0, 0, 0);
    gui_main_input_mouse(2 * 8 + 3, (11 + 4) * 8 + 2, 0, 0, 0, 0);
    EXPECT_EQ(fastquit->set, 1);
    gui_main_frame(surface.data(), GUI_WIDTH * 4);
    EXPECT_EQ(gui_cells.glyph[(11 + 4) * GUI_COLUMNS + 2], '+');
    EXPECT_EQ(gui_cells.glyph[(11 + 3) * GUI_COLUMNS + 2], '+');  // interactive, set
    EXPECT_EQ(gui_cells.glyph[(11 + 6) * GUI_COLUMNS + 2], '-');  // noloader
}

TEST_F(SetupPages, FrameClearsOnceThenDraws) {
    setup_tab_select(1);
    setup_state.full_clear = 1;
    surface.assign(surface.size(), 0x00FF00);
    setup_frame_draw(SETUP_FRAME_X, SETUP_FRAME_Y);
    EXPECT_EQ(setup_state.full_clear, 0);
    EXPECT_EQ(surface[(size_t)(SETUP_FRAME_Y + 4) * GUI_WIDTH + 4], 0u);
    EXPECT_EQ(surface[(size_t)(SETUP_FRAME_Y + 571) * GUI_WIDTH + 955], 0u);
    EXPECT_EQ(surface[(size_t)(SETUP_FRAME_Y + 3) * GUI_WIDTH + 3], 0x00FF00u);   // the band is not cleared
    EXPECT_EQ(surface[(size_t)(SETUP_FRAME_Y + 572) * GUI_WIDTH + 956], 0x00FF00u);
    // the next draw puts the boxes in the page colour: the first heading's dotted top edge
    setup_frame_draw(SETUP_FRAME_X, SETUP_FRAME_Y);
    EXPECT_EQ(surface[(size_t)(SETUP_FRAME_Y + 16) * GUI_WIDTH + 12], 0x60FFA0u);
}

TEST_F(SetupPages, FrameBandsAndDividersByPage) {
    // nothing supplies the tile picture in this build: the test's own, tile t solid in 0x010100 x t
    picture_create32(&gui_pattern_picture, 256, 16);
    ASSERT_NE(gui_pattern_picture.pixels, nullptr);
    uint32_t* t = (uint32_t*)gui_pattern_picture.pixels;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 256; x++) t[y * 256 + x] = 0x010100u * (uint32_t)(x / 16);
    // one divider at 478 on pages 0 and 1, two at 358 and 718 on pages 2 and 3, none on the report
    struct Case {
        int page;
        uint32_t tile;  // 11 + page
        bool at358, at478, at718;
    } cases[] = {{0, 0x0B0B00, false, true, false}, {1, 0x0C0C00, false, true, false},
                 {2, 0x0D0D00, true, false, true},  {3, 0x0E0E00, true, false, true},
                 {4, 0x0F0F00, false, false, false}};
    const int y = SETUP_FRAME_Y + 300;  // clear of every heading's lines
    auto at = [&](int x, int yy) { return surface[(size_t)yy * GUI_WIDTH + SETUP_FRAME_X + x]; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        setup_state.page = c.page;
        setup_state.full_clear = 0;
        surface.assign(surface.size(), 0x00FF00);
        setup_frame_draw(SETUP_FRAME_X, SETUP_FRAME_Y);
        // bands 4 pixels wide round 958 x 574
        EXPECT_EQ(at(0, y), c.tile);
        EXPECT_EQ(at(3, y), c.tile);
        EXPECT_EQ(at(4, y), 0x00FF00u);
        EXPECT_EQ(at(957, y), c.tile);
        EXPECT_EQ(at(953, y), 0x00FF00u);
        EXPECT_EQ(at(958, y), 0x00FF00u);
        EXPECT_EQ(at(300, SETUP_FRAME_Y), c.tile);
        EXPECT_EQ(at(300, SETUP_FRAME_Y + 573), c.tile);
        EXPECT_EQ(at(300, SETUP_FRAME_Y + 574), 0x00FF00u);
        for (int x : {358, 361}) EXPECT_EQ(at(x, y), c.at358 ? c.tile : 0x00FF00u) << x;
        for (int x : {478, 481}) EXPECT_EQ(at(x, y), c.at478 ? c.tile : 0x00FF00u) << x;
        for (int x : {718, 721}) EXPECT_EQ(at(x, y), c.at718 ? c.tile : 0x00FF00u) << x;
        EXPECT_EQ(at(482, y), 0x00FF00u);
    }
    picture_free(&gui_pattern_picture);
}

TEST_F(SetupPages, MidiPageWithoutDeviceShowsTheHint) {
    if (midi_in_is_open()) GTEST_SKIP() << "a MIDI input is open";
    Picture want = {};
    const int w = 160, h = SETUP_FRAME_Y + SETUP_FRAME_H - 4 - SETUP_MIDI_Y;  // to the bottom band
    picture_create8(&want, w, h);
    ASSERT_NE(want.pixels, nullptr);
    memset(want.pixels, 0, (size_t)w * h);
    font_printf(&want, 1, 0, 0, FONT_6X6, "%s", "NO MIDI DEVICE FOUND - PLUG YOUR");
    font_printf(&want, 1, 0, 7, FONT_6X6, "%s", "MIDI CONTROLLER & PRESS KEY 'M'");
    font_printf(&want, 1, 0, 14, FONT_6X6, "%s", "TO RECONNENT MIDI DEVICE(S).");
    surface.assign(surface.size(), 0x00FF00);
    setup_midi_page(SETUP_MIDI_X, SETUP_MIDI_Y);
    int ink = 0, wrong = 0;
    const uint8_t* p = (const uint8_t*)want.pixels;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint32_t got = surface[(size_t)(SETUP_MIDI_Y + y) * GUI_WIDTH + SETUP_MIDI_X + x];
            uint32_t expected = p[y * w + x] == 1 ? 0xE0E0E0u : 0u;  // the whole page is painted
            ink += expected != 0;
            wrong += got != expected;
        }
    EXPECT_GT(ink, 300);
    EXPECT_EQ(wrong, 0);
    // the page stops above the frame's bottom band
    EXPECT_EQ(surface[(size_t)(SETUP_MIDI_Y + h) * GUI_WIDTH + SETUP_MIDI_X], 0x00FF00u);
    picture_free(&want);
}

TEST_F(SetupPages, KeyListsAndReportStayInsideTheFrame) {
    // a long value: the main page's line ends at column 57, inside the first box (pixels 12..469)
    config_key_set_text(config_key_find_in(config_keys_main, "snap_dir"), std::string(40, 'x').c_str());
    setup_tab_select(0);
    gui_main_frame(surface.data(), GUI_WIDTH * 4);
    const int snap_row = 11 + 16;  // snap_dir is row 16 of the main table
    EXPECT_EQ(gui_cells.glyph[snap_row * GUI_COLUMNS + 57], 'x');
    EXPECT_EQ(gui_cells.glyph[snap_row * GUI_COLUMNS + 58], 0xFF);
    // the MIDI mixer table's two columns: 2..43 and 46..87, clear of the divider at pixel 358
    setup_tab_select(2);
    gui_main_frame(surface.data(), GUI_WIDTH * 4);
    const int row0 = 11;  // midi_mixer_xfade: "- midi_mixer_xfade ..." then its value
    EXPECT_EQ(gui_cells.glyph[row0 * GUI_COLUMNS + 2], '-');
    EXPECT_EQ(gui_cells.glyph[row0 * GUI_COLUMNS + 44], 0xFF);
    EXPECT_EQ(gui_cells.glyph[row0 * GUI_COLUMNS + 46], '-');  // row 64 of the table
    EXPECT_EQ(gui_cells.glyph[row0 * GUI_COLUMNS + 88], 0xFF);
    // the report's viewer sits on the frame: its border pieces at columns 2 and 117 from cell row 8
    show_time = 100000;
    setup_tab_select(4);
    show_time = 100000 + 3000;  // rolled out
    for (int i = 0; i < 3; i++) gui_main_frame(surface.data(), GUI_WIDTH * 4);
    for (int r : {8, 40, 78}) {
        EXPECT_EQ(gui_cells.glyph[r * GUI_COLUMNS + 2], 147) << r;
        EXPECT_EQ(gui_cells.glyph[r * GUI_COLUMNS + 117], 147) << r;
    }
    EXPECT_NE(gui_cells.glyph[79 * GUI_COLUMNS + 2], 147);
}

}  // namespace
