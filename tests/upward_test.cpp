#include "base/upward.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/gui_calls.h"
#include "base/log.h"
#include "mixer/mixer.h"
#include "mixer/module_panel.h"
#include "mixer/sources.h"

namespace {

class Upward : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The tests' main makes the call fatal: each table, emptied in the child alone, fails the run at its
// first call.
TEST_F(Upward, ACallThroughAnEmptyTableAbortsTheTests) {
    ASSERT_EQ(upward_unset_fatal, 1);
    static const uint8_t rgb[3] = {1, 2, 3};
    EXPECT_DEATH(
        {
            gui_calls = {};
            gui_setup(0);
        },
        "!! gui_calls called before its install");
    EXPECT_DEATH(
        {
            panel_calls = {};
            panel_fill(0, 0, 1, 1, rgb);
        },
        "!! panel_calls called before its install");
    EXPECT_DEATH(
        {
            mixer_engine_requests = {};
            mixer_midi_control("midi_snap_screen", 1);
        },
        "!! mixer_engine_requests called before its install");
    EXPECT_DEATH(
        {
            sources_install(nullptr, nullptr);
            sources_load();
        },
        "!! sources called before its install");
}

// The program goes on without the call and says so once per table.
TEST_F(Upward, TheProgramSaysItOncePerTable) {
    EXPECT_EXIT(
        {
            upward_unset_fatal = 0;
            gui_calls = {};
            panel_calls = {};
            int64_t before = log_count();
            gui_setup(0);
            gui_frame(nullptr, 0);
            panel_text(0, 0, "x");
            panel_text(0, 0, "y");
            exit(log_count() - before == 2 && gui_running() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "^!! gui_calls called before its install\n!! panel_calls called before its install\n$");
}

}  // namespace
