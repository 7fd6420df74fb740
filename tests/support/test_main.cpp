// The tests' main: every upward table is filled as the start-up fills it, and a call through one
// that was not filled aborts the run, then every test runs.
#include <gtest/gtest.h>

#include "base/upward.h"
#include "gui/install.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    upward_unset_fatal = 1;
    upward_calls_install();
    return RUN_ALL_TESTS();
}
