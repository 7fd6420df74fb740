/*
 * Tests the option list, a global table of name and value rows that a start-up fills from the
 * environment and then from built-in lines. A lookup takes the first row with a matching name, so
 * the order of adding decides which source wins: "log" first, then option_add_env, then
 * config_load. On top of the plain lookups by name sit declared options, which add fallbacks,
 * ranges and families of names. The tests check both layers, the limits of the table and the
 * report of unknown names, and the last one runs the real program. Rows, log echo, display modes
 * and VELL_OPTIONS are process-wide, so the fixture resets them.
 */
#include "base/options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/engine.h"
#include "base/log.h"
#include "support/temp_dir.h"

namespace {

class Options : public ::testing::Test {
protected:
    void SetUp() override {
        option_clear();
        log_set_echo(0);
    }
    // The mode flags and the environment variable would otherwise reach the next test, where they
    // change which built-in lines are added and what option_add_env reads.
    void TearDown() override {
        option_clear();
        log_set_echo(0);
        unsetenv("VELL_OPTIONS");
        mode_windowed = 0;
        mode_secondary = 1;
    }
};

// The first = splits the line, so a value may hold further ones. Blanks around both parts go, and
// the name alone is lower-cased: "Value" keeps its capital. A line starting with = still takes a
// row, with an empty name.
TEST_F(Options, LinesAreSplitTrimmedAndLowerCased) {
    struct Row {
        const char* line;
        int rows;  // rows the line adds
        const char* name;
        const char* value;
    } rows[] = {
        {"name = Value ", 1, "name", "value"},
        {"a=b=c", 1, "a", "b=c"},
        {"=x", 1, "", "x"},
        {"Flag", 1, "flag", ""},
        {"  KEY=  ", 1, "key", ""},
        {"#x", 0, nullptr, nullptr},
        {";x", 0, nullptr, nullptr},
        {"", 0, nullptr, nullptr},
    };
    for (const Row& r : rows) {
        // Clearing per case keeps the row under test at index 0.
        option_clear();
        option_add(r.line);
        ASSERT_EQ(option_count, r.rows) << r.line;
        if (r.rows) {
            EXPECT_STREQ(option_rows[0].name, r.name) << r.line;
            EXPECT_STREQ(option_rows[0].value, r.value) << r.line;
        }
    }
}

TEST_F(Options, LookupsFindTheFirstRow) {
    option_add("x=1");
    option_add("x=2");
    option_add("flag");
    // The number is read up to the first character that does not fit, so "12abc" counts as 12.
    option_add("num= 12abc");
    EXPECT_EQ(option_count, 4);
    EXPECT_EQ(option_present("x"), 1);
    EXPECT_EQ(option_int("x"), 1);
    EXPECT_STREQ(option_text("x"), "1");
    EXPECT_EQ(option_present("flag"), 1);
    EXPECT_EQ(option_has_value("flag"), 0);
    EXPECT_EQ(option_has_value("x"), 1);
    EXPECT_EQ(option_int("flag"), 0);  // no digits
    EXPECT_EQ(option_int("num"), 12);
    // Stored names are already lower case, so a lookup has to be written in lower case to match.
    EXPECT_EQ(option_present("X"), 0);  // names compare case-sensitively
}

TEST_F(Options, AbsentNamesAnswerEmptyAndMinusOne) {
    EXPECT_EQ(option_present("nope"), 0);
    EXPECT_EQ(option_has_value("nope"), 0);
    const char* text = option_text("nope");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    // -1 tells an absent name from a present one without digits, which gives 0.
    EXPECT_EQ(option_int("nope"), -1);
    EXPECT_EQ(option_int_clamped("nope", 1, 99), -1);  // also when -1 lies outside the range
}

TEST_F(Options, ClampedRanges) {
    option_add("fps_video=5000");
    option_add("fps_max=0");
    option_add("fps_big=500");
    // A word without digits reads as 0 and is then raised to the lower bound, 5 here. Clamping
    // applies once the name is present.
    option_add("word=abc");
    EXPECT_EQ(option_int_clamped("fps_video", 1, 1000), 1000);
    EXPECT_EQ(option_int_clamped("fps_max", 1, 99), 1);
    EXPECT_EQ(option_int_clamped("fps_big", 1, 99), 99);
    EXPECT_EQ(option_int_clamped("word", 5, 9), 5);
}

TEST_F(Options, LongTextsAreCutAndTheRowAfterTheLastIsDropped) {
    // Echo is turned on because the messages about cut texts and the full list are looked for on
    // stderr.
    log_set_echo(1);
    std::string name(70, 'N');
    std::string value(80, 'v');
    testing::internal::CaptureStderr();
    option_add((name + "=" + value).c_str());
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(option_count, 1);
    // 63 characters of each text survive, and the name is also lower-cased.
    EXPECT_EQ(std::string(option_rows[0].name), std::string(63, 'n'));
    EXPECT_EQ(std::string(option_rows[0].value), std::string(63, 'v'));
    EXPECT_NE(err.find("option name cut"), std::string::npos) << err;
    EXPECT_NE(err.find("option value cut"), std::string::npos) << err;

    option_clear();
    // The table holds 260 rows, so row0 to row259 fill it and row260 is the first to be refused.
    // Rows already stored stay as they are.
    for (int i = 0; i < OPTION_ROWS_MAX; i++) option_add(("row" + std::to_string(i)).c_str());
    ASSERT_EQ(option_count, OPTION_ROWS_MAX);
    testing::internal::CaptureStderr();
    option_add("row260");
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(option_count, OPTION_ROWS_MAX);
    EXPECT_EQ(option_present("row260"), 0);
    EXPECT_EQ(option_present("row259"), 1);
    EXPECT_NE(err.find("option list full"), std::string::npos) << err;
}

TEST_F(Options, EnvironmentLinesComeFirst) {
    // Five separators but three rows: the empty piece and the comment take none. Names and values
    // are trimmed as in option_add, so " fps_max = 30" works.
    setenv("VELL_OPTIONS", "res_x=320; fps_max = 30;;#comment;Render_MTH=0", 1);
    option_add_env();
    // Added second, the built-in lines cannot override the environment: res_x stays 320 although a
    // built-in row says 1280.
    config_load("vellantrope.ini");
    EXPECT_EQ(option_int("res_x"), 320);
    EXPECT_EQ(option_int("fps_max"), 30);
    EXPECT_EQ(option_int("render_mth"), 0);
    EXPECT_EQ(option_count, 3 + 26);
}

// The built-in lines, after the "log" that start-up adds first.
const char* const kBuiltinNames[] = {
    "log",           "log",           "fastquit",        "no_shutdown_logo", "master_with_fx", "mmx",
    "replay",        "music",         "source_alfapic",  "source_gridconnect", "source_banner", "source_twister",
    "source_rotozoom", "source_noise", "source_quorvane2", "source_picblur",   "source_qvadist", "source_picliner",
    "source_picblock", "source_picslicer", "source_zt-3d", "res_x",            "res_y",          "render_mth",
    "fps_max",       "log",
};

// The 27 rows are the start-up's "log", 25 built-in lines common to all modes and one last line
// that depends on the mode. With both flags set, the windowed line is the one that appears.
TEST_F(Options, BuiltinLinesPerMode) {
    struct Row {
        int windowed, secondary;
        const char* last_name;
        const char* last_value;
    } rows[] = {
        {1, 1, "gui_windowed", ""},
        {0, 1, "display_secondary", "output"},
        {0, 0, "display_primary", "output"},
    };
    for (const Row& r : rows) {
        option_clear();
        mode_windowed = r.windowed;
        mode_secondary = r.secondary;
        // Stands in for the start-up's own row, which shifts the built-in lines to index 1 and up.
        option_add("log");
        EXPECT_EQ(config_load("vellantrope.ini"), 0);
        ASSERT_EQ(option_count, 27);
        for (int i = 0; i < 26; i++) {
            EXPECT_STREQ(option_rows[i].name, kBuiltinNames[i]) << "row " << i;
        }
        EXPECT_STREQ(option_rows[26].name, r.last_name);
        EXPECT_STREQ(option_rows[26].value, r.last_value);
        EXPECT_STREQ(option_text("replay"), "quorvane2.ctl");
        EXPECT_STREQ(option_text("music"), "quorvane2.mp3");
        EXPECT_EQ(option_int("res_x"), 1280);
        EXPECT_EQ(option_int("res_y"), 720);
        EXPECT_EQ(option_int("render_mth"), 4);
        EXPECT_EQ(option_int("fps_max"), 50);
    }
}

// However many lines VELL_OPTIONS holds, the 26 built-in lines find their rows after the start-up's
// "log": 233 are kept, the rest dropped with one line that counts them; comments take no row.
TEST_F(Options, EnvironmentLinesLeaveTheBuiltinLinesTheirRows) {
    // The number kept follows from the table size: 260 rows less 1 for "log" less 26 built-in
    // lines leaves 233.
    struct Case {
        int lines;
        const char* extra;  // appended to the numbered lines
        int kept;
        const char* err;
    };
    const Case cases[] = {
        {233, "", 233, ""},
        {233, ";#comment;;;x", 233, "!! option list full: 1 VELL_OPTIONS lines dropped, 233 kept (the built-in lines keep their 26 rows)\n"},
        {500, "", 233, "!! option list full: 267 VELL_OPTIONS lines dropped, 233 kept (the built-in lines keep their 26 rows)\n"},
    };
    for (const Case& c : cases) {
        option_clear();
        std::string env = "replay=mine.ctl";  // a kept line still wins over the built-in one
        // Together with the replay line this makes exactly c.lines lines, the last numbered one
        // being c.lines - 1. With 500 lines, 500 - 233 = 267 are dropped.
        for (int i = 1; i < c.lines; i++) env += ";o" + std::to_string(i);
        env += c.extra;
        setenv("VELL_OPTIONS", env.c_str(), 1);
        option_add("log");
        testing::internal::CaptureStderr();
        option_add_env();
        // The whole text is compared, so a full list has to give one summary and not a message per
        // dropped line, and a list that just fits has to stay silent.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.lines;
        ASSERT_EQ(option_count, 1 + c.kept) << c.lines;
        config_load("vellantrope.ini");
        ASSERT_EQ(option_count, OPTION_ROWS_MAX) << c.lines;
        // o232 is the 233rd line and so the last one kept. o233 exists in the 500-line case alone,
        // where it is the first one dropped.
        EXPECT_EQ(option_present("o232"), 1) << c.lines;
        EXPECT_EQ(option_present("o233"), 0) << c.lines;
        EXPECT_EQ(option_present("x"), 0) << c.lines;
        EXPECT_STREQ(option_text("replay"), "mine.ctl") << c.lines;
        EXPECT_STREQ(option_text("music"), "quorvane2.mp3") << c.lines;
        for (const char* name : kBuiltinNames) EXPECT_EQ(option_present(name), 1) << c.lines << " " << name;
        EXPECT_STREQ(option_text("display_secondary"), "output") << c.lines;
        // The last built-in line gets the last row, so nothing was squeezed out. Its name relies
        // on the default modes, which TearDown puts back.
        EXPECT_STREQ(option_rows[OPTION_ROWS_MAX - 1].name, "display_secondary") << c.lines;
    }
}

// Reads through the declared rows: fallbacks when absent, the rows' ranges, family members, and the
// lines that differ only in how an empty value counts.
TEST_F(Options, DeclaredRowsReadTheirLines) {
    struct Case {
        const char* lines;  // ';' between lines
        OptionName option;
        // The part that completes a family's name, such as "noise" in source_noise; null for an
        // option with a single name.
        const char* member;
        int present;
        // An absent option gives its fallback and a present one is held to its range, so fps_max
        // reads 50 when absent and 1 for "0". The text column keeps what was written, "500" even
        // where the number is 99.
        int value;          // option_int
        const char* text;   // option_text
    } cases[] = {
        {"", OPT_FPS_MAX, nullptr, 0, 50, ""},
        {"fps_max=0", OPT_FPS_MAX, nullptr, 1, 1, "0"},
        {"fps_max=500", OPT_FPS_MAX, nullptr, 1, 99, "500"},
        {"fps_max=abc", OPT_FPS_MAX, nullptr, 1, 1, "abc"},
        {"", OPT_FPS_VIDEO, nullptr, 0, 25, ""},
        {"fps_video=5000", OPT_FPS_VIDEO, nullptr, 1, 1000, "5000"},
        {"saveavi_fps=-3", OPT_SAVEAVI_FPS, nullptr, 1, 1, "-3"},
        {"", OPT_RENDER_MTH, nullptr, 0, 0, ""},
        {"render_mth=99", OPT_RENDER_MTH, nullptr, 1, 8, "99"},
        {"", OPT_LOADER_PRIORITY, nullptr, 0, 1, ""},
        {"loader_priority=40", OPT_LOADER_PRIORITY, nullptr, 1, 20, "40"},
        {"", OPT_LAUNCHPAD_OUT, nullptr, 0, -1, ""},
        {"launchpad_out=3", OPT_LAUNCHPAD_OUT, nullptr, 1, 3, "3"},
        {"res_x=-640", OPT_RES_X, nullptr, 1, -640, "-640"},  // not held: the start-up checks it
        {"", OPT_OUTPUT_SCANLINE_BLANK_TOP_HEI, nullptr, 0, 60, ""},
        {"output_scanline_blank_top_hei=7", OPT_OUTPUT_SCANLINE_BLANK_TOP_HEI, nullptr, 1, 7, "7"},
        {"fps25", OPT_FPS25, nullptr, 1, 0, ""},
        {"fps_25", OPT_FPS25, nullptr, 0, -1, ""},
        {"", OPT_NOISE_LIST, nullptr, 0, -1, "list.txt"},
        {"noise_list=", OPT_NOISE_LIST, nullptr, 1, 0, "list.txt"},  // an empty file name is none
        {"noise_list=b.txt", OPT_NOISE_LIST, nullptr, 1, 0, "b.txt"},
        {"", OPT_PICLINER_LIST, nullptr, 0, -1, "list.txt"},
        {"picliner_list=", OPT_PICLINER_LIST, nullptr, 1, 0, ""},  // present and empty stays empty
        {"", OPT_REPLAY, nullptr, 0, -1, ""},
        {"replay=a.ctl", OPT_REPLAY, nullptr, 1, 0, "a.ctl"},
        {"source_noise", OPT_SOURCE, "noise", 1, 0, ""},
        {"source_noise", OPT_SOURCE, "banner", 0, 0, ""},
        {"source_zt-3d_overcontrol", OPT_SOURCE_OVERCONTROL, "zt-3d", 1, 0, ""},
        {"source_zt-3d_overcontrol", OPT_SOURCE, "zt-3d", 0, 0, ""},
        {"f3=cross", OPT_PRESET_F, "3", 1, 0, "cross"},
        {"f3=cross", OPT_PRESET_CF, "3", 0, 0, ""},
        {"cf10=strobo", OPT_PRESET_CF, "10", 1, 0, "strobo"},
        {"midi_mixer_blur=12", OPT_MIDI_CONTROL, "mixer_blur", 1, 12, "12"},
        {"", OPT_MIDI_CONTROL, "mixer_blur", 0, -1, ""},
    };
    for (const Case& c : cases) {
        option_clear();
        // The test splits the lines itself, so option_add_env and its row limit play no part. An
        // empty string adds no row at all.
        std::stringstream lines(c.lines);
        for (std::string line; std::getline(lines, line, ';');) option_add(line.c_str());
        EXPECT_EQ(option_present(c.option, c.member), c.present) << c.lines;
        // The value column is compared for integer options and MIDI controls; in the other rows it
        // has no effect.
        if (option_decls[c.option].kind == OPTION_INT || c.option == OPT_MIDI_CONTROL) {
            EXPECT_EQ(option_int(c.option, c.member), c.value) << c.lines;
        }
        EXPECT_STREQ(option_text(c.option, c.member), c.text) << c.lines;
    }
    // the ranges that follow the render size are the reader's; absent answers the row's fallback
    option_clear();
    // The caller passes the range here because it depends on the render width: 400 is held to 319.
    EXPECT_EQ(option_int_clamped(OPT_OUTPUT_SHIFT_X, 0, 319), 0);
    option_add("output_shift_x=400");
    EXPECT_EQ(option_int_clamped(OPT_OUTPUT_SHIFT_X, 0, 319), 319);
}

TEST_F(Options, FamilyNamesAreBuiltFromTheMember) {
    char name[OPTION_TEXT_MAX];
    EXPECT_STREQ(option_decl_name(OPT_FPS25, nullptr, name, sizeof name), "fps25");
    EXPECT_STREQ(option_decl_name(OPT_SOURCE, "alfapic", name, sizeof name), "source_alfapic");
    EXPECT_STREQ(option_decl_name(OPT_SOURCE_OVERCONTROL, "noise", name, sizeof name), "source_noise_overcontrol");
    EXPECT_STREQ(option_decl_name(OPT_PRESET_CF, "7", name, sizeof name), "cf7");
    // Built in full, the name would have 7 + 70 = 77 characters. The answer is an empty name and
    // not a cut one, since a cut name could match a row whose own name was cut on adding.
    std::string long_member(70, 'm');  // no row holds the name: it is never found
    EXPECT_STREQ(option_decl_name(OPT_SOURCE, long_member.c_str(), name, sizeof name), "");
    EXPECT_EQ(option_present(OPT_SOURCE, long_member.c_str()), 0);
}

// A name no row declares is said once, however often it stands; declared names, family members and
// a name that a MIDI control's value names are not.
TEST_F(Options, UnknownNamesAreLoggedOncePerName) {
    // Five names are unknown: bogus_opt, reported once for its two rows, fx2, f, cf and other. f
    // and cf lack their member and fx2 does not fit the family, while source_anything passes with
    // a made-up member. knob is accepted because the value of midi_mixer_blur names it.
    const char* lines[] = {"fps25", "bogus_opt", "bogus_opt=2", "Fps_Max=3", "source_anything", "source_x_overcontrol",
                           "f2=cross", "fx2", "f", "cf", "midi_mixer_blur=knob", "knob=7", "midi_touchpad_on",
                           "noloader", "log", "mmx", "other"};
    for (const char* line : lines) option_add(line);
    testing::internal::CaptureStderr();
    // Taken after the rows are added, so the difference counts the report's own lines.
    int64_t before = log_count();
    option_report_unknown();
    EXPECT_EQ(log_count() - before, 5);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "> options < unknown option: bogus_opt\n"
              "> options < unknown option: fx2\n"
              "> options < unknown option: f\n"
              "> options < unknown option: cf\n"
              "> options < unknown option: other\n");
}

// The real program: the misspelt line is said once at start-up, and the show runs as without it.
TEST_F(Options, RealProgramSaysAnUnknownOptionOnce) {
    TempDir out(TempDir::stay);
    std::string show = std::string(VELL_BINARY_DIR) + "/show";
    std::string bin = std::string(VELL_BINARY_DIR) + "/vellantrope";
    // The child gets its own lock file, no inherited VELL_LOG, headless video and silent audio,
    // and three frames. The single quotes keep the shell from splitting VELL_OPTIONS at its
    // semicolons.
    std::string command = "cd '" + show + "' && env -u VELL_LOG VELL_VIDEO=headless VELL_AUDIO=silent VELL_FRAMES=3 " +
                          "VELL_OPTIONS='fps25;noloader;bogus_opt;bogus_opt=1' VELL_INSTANCE_LOCK='" + out.file("lock") +
                          "' '" + bin + "' 1 2> '" + out.file("err") + "'";
    int status = system(command.c_str());
    // system returns a wait status, so the exit code is read only after a normal exit is
    // confirmed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::ifstream in(out.file("err"));
    std::stringstream err;
    err << in.rdbuf();
    // The whole of stderr must be this one line, so a repeat for the second bogus_opt, or any
    // other message, fails the test.
    EXPECT_EQ(err.str(), "> options < unknown option: bogus_opt\n");
}

}  // namespace
