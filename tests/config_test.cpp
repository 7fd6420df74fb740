// The configuration file as written from the starting tables against a file written by hand, the
// edited rows' lines, the .bak copy and a failed write, and the error report with its roll-out.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/frame.h"
#include "gui/cells.h"
#include "gui/config.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps every "\r\n" as written. A missing file gives an empty string, not an error,
// so callers that need the file must check for that.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_all(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// Takes the place of config_write_call and fails the way write() does on a full disk: -1 with
// errno set to ENOSPC, and no byte written.
long failing_write(int, const void*, size_t) {
    errno = ENOSPC;
    return -1;
}

// Gives each test its own directory and freshly reset tables. The tables, the configuration name
// and config_write_call are global, so whatever a test changes in them has to be undone in
// TearDown or it would reach the next test.
class Config : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("vell_config_" + std::to_string(getpid()));
        // A run that crashed may have left a directory under the same process id; its files would
        // upset the file counts.
        fs::remove_all(dir);
        fs::create_directories(dir);
        name = (dir / "vellantrope.ini").string();
        config_name_set(name.c_str());
        config_tables_reset();
    }
    void TearDown() override {
        // Needed after a test that put in failing_write, as otherwise the saves of later tests
        // would fail too.
        config_write_call = saved_write;
        config_tables_reset();
        config_name_set(nullptr);
        fs::remove_all(dir);
    }
    std::string table_text(const ConfigKey* table) {
        std::string out;
        config_write_table(table, &out);
        return out;
    }
    int files_in_dir() {
        int n = 0;
        // Counts directly contained entries of any kind, so a leftover temporary shows up whatever
        // its name is. The cast silences the unused variable warning.
        for (auto& e : fs::directory_iterator(dir)) (void)e, n++;
        return n;
    }
    fs::path dir;
    std::string name;
    // Initialised when the fixture is constructed, before a test body can replace the pointer, so
    // it holds the real write call.
    long (*saved_write)(int, const void*, size_t) = config_write_call;
};

TEST_F(Config, TablesHoldTheirRowCounts) {
    struct Case {
        const ConfigKey* table;
        int rows;
    } cases[] = {{config_keys_main, 61}, {config_keys_sources, 36}, {config_keys_midi_mixer, 66}, {config_keys_midi_other, 27}};
    for (const Case& c : cases) {
        // A table ends with a row whose name is null. Rows that are switched off count as well.
        int n = 0;
        while (c.table[n].name) n++;
        EXPECT_EQ(n, c.rows);
    }
}

TEST_F(Config, StartingTablesWriteTheHandWrittenFile) {
    ASSERT_EQ(config_save(), 0);
    std::string want = read_all(fs::path(VELL_SOURCE_DIR) / "tests/data/vellantrope_ini_initial.txt");
    // Tells a missing or unreadable reference file apart from a difference in the output.
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(read_all(name), want);
    struct stat st;
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(fs::exists(name + ".bak"));  // no old file, no copy
    EXPECT_EQ(files_in_dir(), 1);             // and no temporary left behind
}

TEST_F(Config, EditedRowsWriteTheirLines) {
    ConfigKey* fps = config_key_find_in(config_keys_main, "fps_max");
    ASSERT_NE(fps, nullptr);
    // A row that is off keeps its value and is written with a leading semicolon, here
    // ";fps_max=60".
    config_key_set_on(fps, 0);
    config_key_set_value(fps, 60);
    // These rows store a number but write a word: 1 becomes "gui" and 2 becomes "output".
    config_key_set_value(config_key_find_in(config_keys_main, "display_primary"), 1);
    config_key_set_value(config_key_find_in(config_keys_main, "display_secondary"), 2);
    EXPECT_EQ(config_key_set_text(config_key_find_in(config_keys_main, "snap_dir"), "shots"), 1);
    std::string main = table_text(config_keys_main);
    // The line breaks on both sides of the searched text pin it to a whole line, so a longer line
    // that merely contains it does not match.
    EXPECT_NE(main.find("\r\n;fps_max=60\r\n"), std::string::npos);
    EXPECT_NE(main.find("\r\ndisplay_primary=gui\r\ndisplay_secondary=output\r\n"), std::string::npos);
    EXPECT_NE(main.find("\r\nsnap_dir=shots\r\n"), std::string::npos);

    // A nonzero value adds a second line below the source's name: 3 gives "f3=black" and 13 gives
    // "cf3=render".
    config_key_set_value(config_key_find_in(config_keys_sources, "source_black"), 3);
    config_key_set_value(config_key_find_in(config_keys_sources, "source_render"), 13);
    std::string sources = table_text(config_keys_sources);
    EXPECT_NE(sources.find("\r\nsource_black\r\nf3=black\r\n;source_noise\r\n"), std::string::npos);
    EXPECT_NE(sources.find("\r\nsource_render\r\ncf3=render\r\n;source_swfplay\r\n"), std::string::npos);
    EXPECT_NE(sources.find("\r\nsource_shifter\r\nsource_black\r\n"), std::string::npos);  // on, value 0: the name alone
}

TEST_F(Config, TextsWithControlCharactersAreRefused) {
    ConfigKey* avi = config_key_find_in(config_keys_main, "avi_dir");
    // Written out, this text would end its line early and put "fastquit" on a line of its own,
    // which would read as another setting. The setter returns 0 and keeps the text the row had.
    EXPECT_EQ(config_key_set_text(avi, "clips\r\nfastquit"), 0);
    EXPECT_EQ(config_key_set_text(avi, "a\tb"), 0);
    EXPECT_STREQ(config_key_text(avi), "avi");
    // a text put in place behind the setter's back is written as the default
    static char bad[] = "x\ny";
    avi->value_text = bad;
    std::string main = table_text(config_keys_main);
    // The array is static storage that the table does not own, so it is taken out again before
    // TearDown resets the tables.
    avi->value_text = nullptr;
    EXPECT_NE(main.find("\r\navi_dir=avi\r\n"), std::string::npos);
    EXPECT_EQ(main.find("x\ny"), std::string::npos);
}

TEST_F(Config, LookupsSkipRowsAndAskForSetOnes) {
    EXPECT_NE(config_key_find("avi_dir"), nullptr);
    EXPECT_EQ(config_key_find("fastquit"), nullptr);          // not set
    EXPECT_NE(config_key_find("source_black"), nullptr);      // from the sources table
    EXPECT_EQ(config_key_find("midi_mixer_xfade"), nullptr);  // only main and sources are asked
    // Unlike config_key_find, the search in a named table also returns rows that are off.
    EXPECT_NE(config_key_find_in(config_keys_main, "fastquit"), nullptr);
    ConfigKey* k = config_key_find_in(config_keys_main, "fastquit");
    // A row of this type vanishes from the lookup and from the written table alike.
    k->type = CONFIG_TYPE_SKIP;
    EXPECT_EQ(config_key_find_in(config_keys_main, "fastquit"), nullptr);
    EXPECT_EQ(table_text(config_keys_main).find("fastquit"), std::string::npos);
    // Restored through the saved pointer, since a lookup by name no longer finds the row.
    k->type = CONFIG_TYPE_FLAG;
}

TEST_F(Config, OldFileBecomesTheBackup) {
    write_all(name, "old contents\r\n");
    write_all(name + ".bak", "older\r\n");
    chmod((name + ".bak").c_str(), 0400);  // a read-only copy is made writable and replaced
    ASSERT_EQ(config_save(), 0);
    EXPECT_EQ(read_all(name + ".bak"), "old contents\r\n");
    // The 29 characters are 27 number signs and the line break, enough to show that the new file
    // has replaced the old one.
    EXPECT_EQ(read_all(name).substr(0, 29), "###########################\r\n");
    EXPECT_EQ(files_in_dir(), 2);
}

TEST_F(Config, FailedWriteKeepsTheOldFile) {
    write_all(name, "old contents\r\n");
    // config_save writes through this pointer, so the failure strikes while the new contents are
    // being written. The old file must still be in place then, with no copy made and no temporary
    // left.
    config_write_call = failing_write;
    EXPECT_EQ(config_save(), -1);
    EXPECT_EQ(read_all(name), "old contents\r\n");
    EXPECT_FALSE(fs::exists(name + ".bak"));
    EXPECT_EQ(files_in_dir(), 1);
}

TEST_F(Config, ReportCutsLinesAt109Characters) {
    // The report's heading shows the name in capitals, so a fixed name without a directory keeps
    // the expected text the same on every run.
    config_name_set("vellantrope.ini");
    // Both directories exist, which leaves state_dir as the single error.
    config_key_set_text(config_key_find_in(config_keys_main, "avi_dir"), dir.c_str());
    config_key_set_text(config_key_find_in(config_keys_main, "snap_dir"), dir.c_str());
    config_key_set_text(config_key_find_in(config_keys_main, "state_dir"), (std::string(200, 'q')).c_str());
    config_error_report();
    const std::string text = config_report_text();
    std::string want_line = "* " +
        std::string("INVALID OUTPUT DIRECTORY for saving VPS files (vellantrope's presents): ") + std::string(37, 'q') +
        "\n";
    // The label takes 72 characters, so 37 of the 200 letters fit into the limit of 109. The
    // leading "* " and the newline are not counted in it.
    ASSERT_EQ(want_line.size(), 2u + 109u + 1u);
    EXPECT_EQ(text, "*** CONFIG #F1#VELLANTROPE.INI#F7# ERROR REPORT ***\n \n" + want_line + "\n#FD#[! ^O1^O ERROR FOUND !]\n");
}

TEST_F(Config, ReportSummaries) {
    config_name_set("vellantrope.ini");
    const std::string header = "*** CONFIG #F1#VELLANTROPE.INI#F7# ERROR REPORT ***\n \n";
    std::string d = dir.string();
    struct Case {
        std::string avi, snap, state;
        int replay;
        std::string want;
        int errors;
    } cases[] = {
        {d, d, d, 0, header + "\n#F3#NO ERRORS FOUND", 0},
        {d, d + "/nope", d, 0,
         header + "* INVALID OUTPUT DIRECTORY for saving TGA image snapshots: " + d + "/nope\n\n#FD#[! ^O1^O ERROR FOUND !]\n", 1},
        {d + "/a", d, d, 1,
         header + "* INVALID OUTPUT DIRECTORY for saving AVI video files: " + d +
             "/a\n* MISSING REPLAY FILE for CTL timeline script recordings: dat\\no_such_replay.ctl\n\n"
             "#FD#[! ^O2^O ERRORS FOUND !]\n", 2},
    };
    for (const Case& c : cases) {
        config_tables_reset();
        config_key_set_text(config_key_find_in(config_keys_main, "avi_dir"), c.avi.c_str());
        config_key_set_text(config_key_find_in(config_keys_main, "snap_dir"), c.snap.c_str());
        config_key_set_text(config_key_find_in(config_keys_main, "state_dir"), c.state.c_str());
        ConfigKey* replay = config_key_find_in(config_keys_main, "replay");
        // The replay file is missing in all three cases, but it is reported only when its row is
        // on, as in the last case.
        config_key_set_on(replay, c.replay);
        config_key_set_text(replay, "no_such_replay.ctl");
        config_error_report();
        // Comparing the whole text also shows that a new report replaces the one before it instead
        // of adding to it.
        EXPECT_EQ(std::string(config_report_text()), c.want);
        EXPECT_EQ(config_report_errors(), c.errors);
    }
}

TEST_F(Config, RollOutRows) {
    // One more row appears every 40 units of time, elapsed / 40 + 1, held between 1 and 71. So 39
    // gives 1, 40 gives 2, 2799 gives 69 + 1 = 70, and a negative time still gives 1.
    struct Case {
        int elapsed, rows;
    } cases[] = {{-5, 1}, {0, 1}, {39, 1}, {40, 2}, {400, 11}, {2799, 70}, {2800, 71}, {60000, 71}};
    for (const Case& c : cases) EXPECT_EQ(config_report_rows(c.elapsed), c.rows) << c.elapsed;
}

TEST_F(Config, ViewerDrawsTheRolledOutFrameAndBottomAlignedLines) {
    gui_font_load();
    ASSERT_NE(gui_cells.glyph, nullptr);
    gui_cells_clear(0, 0, GUI_COLUMNS, GUI_ROWS);
    config_name_set("vellantrope.ini");
    config_key_set_text(config_key_find_in(config_keys_main, "avi_dir"), dir.c_str());
    config_key_set_text(config_key_find_in(config_keys_main, "snap_dir"), dir.c_str());
    config_key_set_text(config_key_find_in(config_keys_main, "state_dir"), dir.c_str());
    // Set before the report is made, because the roll-out is timed from that moment.
    show_time = 5000;
    config_error_report();
    // 80 / 40 + 1 = 3 rows. The frame has rows 0 to 70 and grows upwards from the bottom.
    show_time = 5000 + 80;  // three frame rows: 68 to 70
    GuiCustomRecord record = {};
    // Draws with its corner at column 2, row 10, hence the offsets in the checks below.
    config_report_view(2, 10, &record);
    auto glyph = [](int column, int row) { return (int)gui_cells.glyph[row * GUI_COLUMNS + column]; };
    for (int r = 68; r <= 70; r++) {
        EXPECT_EQ(glyph(2 + 2, 10 + r), 147) << r;
        EXPECT_EQ(glyph(2 + 3, 10 + r), '|') << r;
        EXPECT_EQ(glyph(2 + 116, 10 + r), '|') << r;
        EXPECT_EQ(glyph(2 + 117, 10 + r), 147) << r;
    }
    // The row just above the rolled-out part has no border yet.
    EXPECT_EQ(glyph(2 + 2, 10 + 67), 0xFF);
    // "...REPORT ***", " ", "", "NO ERRORS FOUND": the newest on row 68
    EXPECT_EQ(glyph(2 + 5, 10 + 68), 'N');
    // The four lines end on row 68, so the heading is on row 65. It is drawn although the frame
    // has not reached that row.
    EXPECT_EQ(glyph(2 + 5, 10 + 65), '*');
    EXPECT_EQ(glyph(2 + 7, 10 + 65), '*');
    gui_cells_free();
}

}  // namespace
