// The tests' main: the source table and the mixer's requests of the engine and the GUI's calls are handed
// over as the start-up hands them over, then every test runs.
#include <gtest/gtest.h>

#include "core/engine.h"
#include "core/source_table.h"
#include "gui/panel.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    source_table_install();
    engine_register_mixer_requests();
    gui_install();
    return RUN_ALL_TESTS();
}
