#include "base/options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/engine.h"
#include "base/log.h"

namespace {

class Options : public ::testing::Test {
protected:
    void SetUp() override {
        option_clear();
        log_set_echo(0);
    }
    void TearDown() override {
        option_clear();
        log_set_echo(0);
        unsetenv("VELL_OPTIONS");
        mode_windowed = 0;
        mode_secondary = 1;
    }
};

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
    EXPECT_EQ(option_present("X"), 0);  // names compare case-sensitively
}

TEST_F(Options, AbsentNamesAnswerEmptyAndMinusOne) {
    EXPECT_EQ(option_present("nope"), 0);
    EXPECT_EQ(option_has_value("nope"), 0);
    const char* text = option_text("nope");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(option_int("nope"), -1);
    EXPECT_EQ(option_int_clamped("nope", 1, 99), -1);  // also when -1 lies outside the range
}

TEST_F(Options, ClampedRanges) {
    option_add("fps_video=5000");
    option_add("fps_max=0");
    option_add("fps_big=500");
    option_add("word=abc");
    EXPECT_EQ(option_int_clamped("fps_video", 1, 1000), 1000);
    EXPECT_EQ(option_int_clamped("fps_max", 1, 99), 1);
    EXPECT_EQ(option_int_clamped("fps_big", 1, 99), 99);
    EXPECT_EQ(option_int_clamped("word", 5, 9), 5);
}

TEST_F(Options, LongTextsAreCutAndTheRowAfterTheLastIsDropped) {
    log_set_echo(1);
    std::string name(70, 'N');
    std::string value(80, 'v');
    testing::internal::CaptureStderr();
    option_add((name + "=" + value).c_str());
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(option_count, 1);
    EXPECT_EQ(std::string(option_rows[0].name), std::string(63, 'n'));
    EXPECT_EQ(std::string(option_rows[0].value), std::string(63, 'v'));
    EXPECT_NE(err.find("option name cut"), std::string::npos) << err;
    EXPECT_NE(err.find("option value cut"), std::string::npos) << err;

    option_clear();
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
    setenv("VELL_OPTIONS", "res_x=320; fps_max = 30;;#comment;Render_MTH=0", 1);
    option_add_env();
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
        for (int i = 1; i < c.lines; i++) env += ";o" + std::to_string(i);
        env += c.extra;
        setenv("VELL_OPTIONS", env.c_str(), 1);
        option_add("log");
        testing::internal::CaptureStderr();
        option_add_env();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.lines;
        ASSERT_EQ(option_count, 1 + c.kept) << c.lines;
        config_load("vellantrope.ini");
        ASSERT_EQ(option_count, OPTION_ROWS_MAX) << c.lines;
        EXPECT_EQ(option_present("o232"), 1) << c.lines;
        EXPECT_EQ(option_present("o233"), 0) << c.lines;
        EXPECT_EQ(option_present("x"), 0) << c.lines;
        EXPECT_STREQ(option_text("replay"), "mine.ctl") << c.lines;
        EXPECT_STREQ(option_text("music"), "quorvane2.mp3") << c.lines;
        for (const char* name : kBuiltinNames) EXPECT_EQ(option_present(name), 1) << c.lines << " " << name;
        EXPECT_STREQ(option_text("display_secondary"), "output") << c.lines;
        EXPECT_STREQ(option_rows[OPTION_ROWS_MAX - 1].name, "display_secondary") << c.lines;
    }
}

}  // namespace
