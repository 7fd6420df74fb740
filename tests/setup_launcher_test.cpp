// The setup launcher: its texts, its panel, the keys that restart the program (with a fake spawner
// in place of the real one) and the cells it renders.
#include "gui/setup.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/pack.h"
#include "base/util.h"
#include "core/engine.h"
#include "core/startup.h"
#include "core/windows.h"
#include "gui/cells.h"
#include "gui/draw.h"
#include "gui/panel.h"
#include "platform/plat.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

// What the fake spawner was handed, and whether the instance lock could be had at that moment.
struct SpawnRecord {
    // Stays 0 until the spawner runs, which is how the tests tell that a restart has only been
    // requested.
    int calls = 0;
    std::string path;
    std::vector<std::string> argv;
    std::string cwd;
    // -1 means the spawner has not run yet; after a call it is 1 when the lock could be taken and
    // 0 when it was still held.
    int lock_free = -1;
    // What the fake returns to its caller: 0 for a started program, otherwise an errno value. Set
    // it after SetUp, which clears the whole record.
    int result = 0;
};
// Global because the spawner is a plain function without a context argument, so it has nowhere
// else to leave its findings.
SpawnRecord spawned;

// Copies its arguments into strings, so the record stays readable after the caller's buffers are
// gone. Null pointers become empty values.
int fake_spawn(const char* path, const char* const* argv, const char* cwd) {
    spawned.calls++;
    spawned.path = path ? path : "";
    spawned.argv.clear();
    for (int i = 0; argv && argv[i]; i++) spawned.argv.push_back(argv[i]);
    spawned.cwd = cwd ? cwd : "";
    // Trying to take the lock is the only way to see whether the caller has let go of it. The
    // probe is closed again at once, or the next attempt to take the lock would find it held.
    int probe = plat_instance_create(INSTANCE_EVENT_NAME);
    spawned.lock_free = probe >= 0;
    plat_instance_close(probe);
    return spawned.result;
}

// Puts the globals shared by these tests into a known state before and after each one, so a test
// that stops halfway leaves no pending quit, restart or Caps Lock to the next.
class SetupLauncher : public ::testing::Test {
protected:
    void SetUp() override {
        gui_panels_reset();
        gui_font_load();
        app_state_reset();
        quit_state = 0;
        engine.caps_lock = 0;
        spawned = SpawnRecord();
        plat_set_fake_spawner(fake_spawn);
        // Points the instance lock at this test's own folder, so a copy of the program running
        // elsewhere on the machine does not decide the outcome.
        setenv("VELL_INSTANCE_LOCK", scratch.file("instance.lock").c_str(), 1);
    }
    void TearDown() override {
        plat_set_fake_spawner(nullptr);
        // Has to come before the reset, while app_state still holds the handle of a lock that a
        // failed test left open.
        plat_instance_close(app_state.instance_event);
        app_state_reset();
        quit_state = 0;
        engine.caps_lock = 0;
        gui_panels_reset();
        unsetenv("VELL_INSTANCE_LOCK");
    }
    // As a member it exists before SetUp names the lock file in it and outlasts TearDown, which
    // closes that file.
    TempDir scratch{TempDir::stay};
};

// The visible text after the leading colour escape.
std::string visible(const char* text) {
    std::string t = text;
    // An escape is four characters, two between a pair of '#': "#02#  ab" becomes "  ab". Only the
    // one at the start is removed; a text without one comes back whole.
    if (t.size() >= 4 && t[0] == '#' && t[3] == '#') t = t.substr(4);
    return t;
}

TEST_F(SetupLauncher, TextsHaveTheirShapes) {
    // The entry behind the last text is an empty string that ends the list, and the count leaves
    // it out.
    ASSERT_STREQ(setup_launcher_lines[SETUP_LAUNCHER_LINE_COUNT], "");
    for (int k = 0; k < SETUP_LAUNCHER_LINE_COUNT; k++) {
        ASSERT_NE(setup_launcher_lines[k][0], 0) << "text " << k << " ends the list early";
        // labels start at column 1; the window is 66 cells wide
        EXPECT_LE(gui_text_visible_len(setup_launcher_lines[k]), 65) << "text " << k;
    }
    // A blank line has to hold one space, because an empty string would end the list there.
    for (int k : {0, 1, 2, 11, 13, 15, 16, 17}) EXPECT_STREQ(setup_launcher_lines[k], " ") << "text " << k;
    EXPECT_EQ(std::string(setup_launcher_lines[3]).substr(0, 4), "#02#");
    EXPECT_GT(visible(setup_launcher_lines[3]).find_first_not_of(' '), 0u) << "an empty maker line";
    // 64 spaces are eight letters of eight columns, so the bands above and below the title are
    // exactly as wide as its rows.
    const std::string band = "#37#" + std::string(64, ' ');
    EXPECT_EQ(setup_launcher_lines[4], band);
    EXPECT_EQ(setup_launcher_lines[10], band);
    EXPECT_STREQ(setup_launcher_lines[12], "   0 - windowed replay     1 - fullscreen replay");
    EXPECT_EQ(strlen(setup_launcher_lines[14]), 61u);
    EXPECT_EQ(setup_launcher_lines[14][0], ' ');

    // five rows of 68 characters; each 8-column group is drawn with its own letter only
    const char* title = "QUORVANE";
    for (int k = 5; k <= 9; k++) {
        std::string row = setup_launcher_lines[k];
        ASSERT_EQ(row.size(), 68u) << "row " << k;
        EXPECT_EQ(row.substr(0, 4), "#37#");
        std::string cells = row.substr(4);
        for (int letter = 0; letter < 8; letter++) {
            // Letter 5, the 'A', takes characters 40 to 47 of the row once the escape is cut off.
            std::string group = cells.substr(letter * 8, 8);
            // This check rejects foreign characters but would accept an empty group; the next one
            // demands at least one cell of the letter in every row.
            EXPECT_EQ(group.find_first_not_of(std::string(" ") + title[letter]), std::string::npos)
                << "row " << k << " letter " << title[letter] << ": \"" << group << "\"";
            EXPECT_NE(group.find(title[letter]), std::string::npos) << "row " << k << " letter " << title[letter];
        }
    }
}

TEST_F(SetupLauncher, PanelHoldsTheFocusAndOneLabelPerText) {
    setup_main_build();
    ASSERT_NE(gui_panel_list, nullptr);
    EXPECT_EQ(gui_panel_list->panel, &setup_main_panel);
    EXPECT_EQ(gui_panel_list->next, nullptr);
    const GuiPanel& p = setup_main_panel;
    EXPECT_STREQ(p.name, "SETUP MAIN");
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(p.w, 32);
    EXPECT_EQ(p.h, 32);
    EXPECT_EQ(p.visible, 1);

    const GuiNode* n = p.first;
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->kind, GUI_KIND_FOCUS);
    EXPECT_EQ(n->x, 0);
    EXPECT_EQ(n->y, 0);
    // The node's data is untyped; its kind, checked above, tells which record it points to.
    const GuiFocusRecord* focus = (const GuiFocusRecord*)n->data;
    EXPECT_EQ(focus->callback, &setup_launch_key);
    EXPECT_EQ(focus->claim, 1);
    EXPECT_EQ(gui_keyboard_claim, 1);  // shown, the focus claims the keyboard
    int labels = 0;
    for (n = n->next; n; n = n->next, labels++) {
        EXPECT_EQ(n->kind, GUI_KIND_LABEL) << "node " << labels;
        EXPECT_EQ(n->x, 1) << "node " << labels;
        EXPECT_EQ(n->y, labels + 1) << "node " << labels;
        // A label points at the slot in the text array, not at the characters, so the comparison
        // is between addresses of slots.
        EXPECT_EQ(n->data, (const void*)&setup_launcher_lines[labels]) << "node " << labels;
    }
    EXPECT_EQ(labels, 18);

    // a second build replaces the first
    gui_panels_reset();
    setup_main_build();
    int nodes = 0;
    for (n = setup_main_panel.first; n; n = n->next) nodes++;
    // One focus and 18 labels. The panel is a global that outlives the list reset, so a build that
    // appended to the old nodes would give 38.
    EXPECT_EQ(nodes, 19);
}

// The same setup call runs in both modes, so setup_mode alone decides whether the launcher's panel
// appears.
TEST_F(SetupLauncher, OnlyTheLauncherBuildsItsPanel) {
    app_state.setup_mode = 0;
    gui_main_setup(0);
    for (GuiPanelCell* c = gui_panel_list; c; c = c->next) EXPECT_NE(c->panel, &setup_main_panel);
    app_state.setup_mode = 1;
    gui_main_setup(0);
    ASSERT_NE(gui_panel_list, nullptr);
    EXPECT_EQ(gui_panel_list->panel, &setup_main_panel);
}

// A key only records the mode and sets quit_state; startup_teardown later gives the lock back and
// then spawns. In the other order the new process could find the lock still held by the launcher.
TEST_F(SetupLauncher, TopRowDigitsRestartInTheirModeAfterTheLockIsGivenBack) {
    const struct {
        int vk;
        const char* param;
    } cases[] = {{0x30, "0"}, {0x31, "1"}, {0x32, "2"}};
    const std::string exe = plat_exe_path();
    const std::string cwd = plat_current_dir();
    for (auto c : cases) {
        SCOPED_TRACE(c.param);
        gui_panels_reset();
        quit_state = 0;
        spawned = SpawnRecord();
        // Takes the lock as a running launcher would. Without it the probe in the spawner would
        // succeed whatever the teardown did.
        app_state.instance_event = plat_instance_create(INSTANCE_EVENT_NAME);
        ASSERT_GE(app_state.instance_event, 0);
        setup_main_build();

        gui_main_input_key(c.vk, 0, 0, 0, 0);
        EXPECT_EQ(quit_state, 2);
        EXPECT_EQ(spawned.calls, 0) << "started before the launcher ended";

        EXPECT_EQ(startup_teardown(), 0);
        ASSERT_EQ(spawned.calls, 1);
        EXPECT_EQ(spawned.path, exe);
        ASSERT_EQ(spawned.argv.size(), 2u);
        EXPECT_EQ(spawned.argv[0], exe);
        // The mode travels as a one-character text behind the program's own path.
        EXPECT_EQ(spawned.argv[1], c.param);
        EXPECT_EQ(spawned.cwd, cwd);
        EXPECT_EQ(spawned.lock_free, 1) << "the lock was still held when the new process started";
        EXPECT_EQ(app_state.instance_event, -1);

        // the request is spent: a second teardown starts nothing
        EXPECT_EQ(startup_teardown(), 0);
        EXPECT_EQ(spawned.calls, 1);
    }
}

TEST_F(SetupLauncher, OtherKeysAndStatesDoNothing) {
    setup_main_build();
    // 3, the keypad's 0..2, letters
    for (int vk : {0x33, 0x2F, 0x60, 0x61, 0x62, 0x51}) {
        // 0x2F and 0x33 lie directly on either side of the accepted codes 0x30 to 0x32, so a range
        // that is off by one shows up here.
        gui_main_input_key(vk, 0, 0, 0, 0);
        EXPECT_EQ(quit_state, 0) << vk;
    }
    // with Caps Lock on the keys belong to the triggers
    engine.caps_lock = 1;
    gui_main_input_key(0x31, 0, 0, 0, 0);
    EXPECT_EQ(quit_state, 0);
    engine.caps_lock = 0;
    // only a key-down: a character event carrying the same code does nothing
    gui_input.event = GUI_EVENT_CHAR;
    gui_input.vk = 0x31;
    // Called directly with gui_input filled by hand, which lets the test choose the kind of event.
    setup_launch_key(GUI_MODE_INPUT, nullptr);
    EXPECT_EQ(quit_state, 0);
    // a capture held by some widget
    gui_input.event = GUI_EVENT_KEY_DOWN;
    // The event is now a key-down and vk is still 0x31, a combination that would restart, so only
    // the capture can hold it back.
    gui_capture.active = 1;
    setup_launch_key(GUI_MODE_INPUT, nullptr);
    EXPECT_EQ(quit_state, 0);
    gui_capture = {};
    EXPECT_EQ(startup_teardown(), 0);
    EXPECT_EQ(spawned.calls, 0);
}

// Goes through the real mouse and key input, where the test before sets the capture flag by hand.
TEST_F(SetupLauncher, KeyWhileATextFieldHoldsTheCaptureDoesNothing) {
    setup_main_build();
    static char text[9] = "";
    static GuiInputFieldRecord field = {"NAME ", text, 8, 8};
    static const GuiPageEntry page[] = {{GUI_KIND_INPUT, 0, 0, &field}, {-1, 0, 0, nullptr}};
    // Static because the panel list keeps its address until TearDown resets it, which is after the
    // test's locals are gone.
    static GuiPanel panel;
    gui_panel_build(&panel, "field", 0, 40, 20, 1, page);
    gui_panel_register(&panel);
    gui_panel_show(&panel);
    // Mouse positions are in pixels and panels in cells of 8: x 8 is column 1 and y 322 is row 40,
    // where the panel begins.
    gui_main_input_mouse(8, 40 * 8 + 2, 1, 0, 0, 0);  // a click into the field takes the capture
    gui_main_input_mouse(8, 40 * 8 + 2, 0, 0, 0, 0);
    // Without the capture the key below would be an ordinary restart key, so there is no point in
    // going on.
    ASSERT_EQ(gui_capture.active, 1);
    gui_main_input_key(0x31, 0x02, 0, 0, 0);
    EXPECT_EQ(quit_state, 0);
    EXPECT_EQ(startup_teardown(), 0);
    EXPECT_EQ(spawned.calls, 0);
    free_mem(&field.undo);
}

TEST_F(SetupLauncher, FailedRestartIsLoggedAndEndsNonZero) {
    setup_main_build();
    // The same value the real spawner gives for a program that does not exist.
    spawned.result = ENOENT;
    gui_main_input_key(0x31, 0, 0, 0, 0);
    // The key is accepted as usual; the failure only becomes known in the teardown, so the exit
    // code and the log have to carry it.
    ASSERT_EQ(quit_state, 2);
    LogCapture log;
    EXPECT_EQ(startup_teardown(), EXIT_RESTART_FAILED);
    EXPECT_EQ(spawned.calls, 1);
    EXPECT_NE(log.text().find("!! restart in mode 1 failed"), std::string::npos) << log.text();
}

TEST_F(SetupLauncher, RestartModeOtherThanTheThreeIsRefused) {
    // The request takes a character, not a number: '3' is just past the last mode, and 0 is the
    // null character rather than the mode '0'.
    startup_restart_request('3');
    startup_restart_request(0);
    // An empty parameter means that no restart is pending.
    EXPECT_EQ(app_state.restart_param[0], 0);
    EXPECT_EQ(startup_teardown(), 0);
    EXPECT_EQ(spawned.calls, 0);
}

// The launcher has no prompt that would answer a close: closing its window quits at once, where a
// show without "fastquit" only asks.
TEST_F(SetupLauncher, ClosingTheLauncherWindowQuits) {
    wndproc_setup(1, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(quit_state, 2);
    quit_state = 0;
    app_state.app_running = 1;
    // With the show running, the main window's close only sets 1, a request still to be answered;
    // 2 ends the program without asking.
    wndproc_main(1, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(quit_state, 1);
}

// A file that cannot be opened gives an empty string.
std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The real spawner: the program runs in the folder it was given, in a session of its own, with
// our environment; a program that is not there is an error, not a silent success.
TEST_F(SetupLauncher, RealSpawnerStartsInTheFolderInItsOwnSession) {
    plat_set_fake_spawner(nullptr);
    TempDir folder(TempDir::stay);
    // Set only around the spawn: the child gets its own copy of the environment when it starts, so
    // removing the variable afterwards does not affect it.
    setenv("VELL_SPAWN_PROBE", "seen", 1);
    // The sixth field of /proc/PID/stat is the session id, and $$ is the shell's own process id.
    // The report is written under another name and then renamed, so the waiting loop never finds a
    // half-written one.
    const char* argv[] = {"/bin/sh", "-c",
                          "read pid comm state ppid pgrp sid rest < /proc/$$/stat; "
                          "echo \"$(pwd) $sid $$ $VELL_SPAWN_PROBE\" > report.tmp && mv report.tmp report",
                          nullptr};
    ASSERT_EQ(plat_process_spawn("/bin/sh", argv, folder.path().c_str()), 0);
    unsetenv("VELL_SPAWN_PROBE");
    // a guard against a hang, not a speed measurement
    for (int i = 0; i < 1000 && !folder.exists("report"); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::istringstream report(file_text(folder.file("report")));
    std::string where, sid, pid, probe;
    report >> where >> sid >> pid >> probe;
    // Both sides are resolved first, because the temporary folder may be reached through a
    // symbolic link and pwd may print either form.
    EXPECT_EQ(std::filesystem::canonical(where), std::filesystem::canonical(folder.path()));
    // A session has the process id of its leader, so equal numbers prove that the child opened one
    // of its own.
    EXPECT_EQ(sid, pid) << "not a session leader";
    EXPECT_EQ(probe, "seen");

    const char* missing[] = {"/nonexistent/vellantrope", "1", nullptr};
    EXPECT_EQ(plat_process_spawn(missing[0], missing, nullptr), ENOENT);
    // The program exists, so only the folder can make this start fail.
    const char* bad_folder[] = {"/bin/true", nullptr};
    EXPECT_NE(plat_process_spawn("/bin/true", bad_folder, "/nonexistent/folder"), 0);
}

// Eight rows of eight pixels, '#' ink and '.' background.
using GlyphRows = const char* [8];
const GlyphRows glyph_A = {"..###...", ".#...#..", ".#...#..", ".#####..", ".#...#..", ".#...#..", ".#...#..", "........"};
const GlyphRows glyph_0 = {"..###...", ".#...#..", ".#..##..", ".#.#.#..", ".##..#..", ".#...#..", "..###...", "........"};
// A space inside a text is still drawn, as a cell full of background colour; that differs from a
// cell no text reaches.
const GlyphRows glyph_blank = {"........", "........", "........", "........",
                               "........", "........", "........", "........"};

class SetupLauncherRender : public SetupLauncher {
protected:
    void SetUp() override {
        // Must come first: it resets app_state and would undo the setup_mode set below.
        SetupLauncher::SetUp();
        std::string pack = std::string(VELL_BINARY_DIR) + "/show/vellantrope.dat";
        if (!std::filesystem::exists(pack)) GTEST_SKIP() << "no data pack built";
        ASSERT_EQ(pack_open(pack.c_str()), 0);
        app_state.setup_mode = 1;
        gui_main_setup(0);  // loads the font from the pack and builds the launcher
        pack_close();
        // A colour none of the texts use, so pixels that were never drawn can be recognised.
        surface.assign((size_t)GUI_WIDTH * GUI_HEIGHT, 0x123456);
    }
    void TearDown() override {
        // Takes the surface away from the drawing code while the vector still exists; its memory
        // goes when the fixture is destroyed.
        gui_surface_set(nullptr, 0);
        SetupLauncher::TearDown();
    }
    void expect_cell(int column, int row, const GlyphRows& g, uint32_t fg, uint32_t bg, const char* what) {
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                uint32_t want = g[y][x] == '#' ? fg : bg;
                // Cell 3,4 covers pixels 24 to 31 across and 32 to 39 down. The index counts
                // pixels, whereas the pitch given to gui_main_frame counts bytes.
                EXPECT_EQ(surface[(size_t)(row * 8 + y) * GUI_WIDTH + column * 8 + x], want)
                    << what << " pixel " << x << "," << y;
            }
    }
    std::vector<uint32_t> surface;
};

TEST_F(SetupLauncherRender, CellsShowTheTextsInTheirColours) {
    gui_main_frame(surface.data(), GUI_WIDTH * 4);
    const uint32_t black = 0x000000, white = 0xFFFFFF, orange = 0xFFA000, light_blue = 0xA0E0FF;
    // text k is at row k + 1 from column 1
    expect_cell(1, 1, glyph_blank, white, black, "first blank line");
    // Row 4 is text 3, and column 3 is its third visible character, as the escape takes no cell.
    // The font draws a small 'a' like the capital.
    expect_cell(3, 4, glyph_A, light_blue, black, "maker line 'a' in #02#");
    expect_cell(1, 5, glyph_blank, black, orange, "band start in #37#");
    expect_cell(64, 5, glyph_blank, black, orange, "band end in #37#");
    // The letter's group starts at character 40, which is column 41, so this is the second cell of
    // the 'A' in text 7.
    expect_cell(42, 8, glyph_A, black, orange, "block letter A in #37#");
    // Text 12 begins with three spaces, which puts its '0' at column 4. A text without an escape
    // is white on black.
    expect_cell(4, 13, glyph_0, white, black, "mode line '0'");
    // cells that no text reaches are never drawn: column 0, past the band, below the last text
    EXPECT_EQ(surface[(size_t)(5 * 8 + 3) * GUI_WIDTH + 0 * 8 + 3], 0x123456u);
    // The band's 64 cells fill columns 1 to 64, so 65 is the first one left alone. Likewise the
    // last text, 17, is on row 18, and row 19 stays untouched.
    EXPECT_EQ(surface[(size_t)(5 * 8 + 3) * GUI_WIDTH + 65 * 8 + 3], 0x123456u);
    EXPECT_EQ(surface[(size_t)(19 * 8 + 3) * GUI_WIDTH + 1 * 8 + 3], 0x123456u);
}

}  // namespace
