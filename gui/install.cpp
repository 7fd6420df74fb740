#include "gui/install.h"

#include "core/engine.h"
#include "core/source_table.h"
#include "gui/panel.h"

// The top floor sees every floor below, so the tables are filled from here, each by its owner.
void upward_calls_install() {
    source_table_install();
    engine_register_mixer_requests();
    gui_install();
}
