// Dispatchers of the source modules not built yet. Each fails its LOAD, so the loader skips its row
// with the usual error line and no slot ever holds it. A module that lands deletes its line here
// and brings its real dispatcher in sources/media/ or sources/scenes/.
#include "core/source_table.h"
#include "mixer/sources.h"

static void module_unbuilt(uint8_t message, ModuleCall* call) {
    if (message == MODULE_MSG_LOAD) call->load_failed = 1;
    module_report(call, nullptr, 0);
}

void pellox_dispatch(uint8_t message, ModuleCall* call) { module_unbuilt(message, call); }
void vecwrl_dispatch(uint8_t message, ModuleCall* call) { module_unbuilt(message, call); }
void stellar_dispatch(uint8_t message, ModuleCall* call) { module_unbuilt(message, call); }
void earth_dispatch(uint8_t message, ModuleCall* call) { module_unbuilt(message, call); }
void solar_dispatch(uint8_t message, ModuleCall* call) { module_unbuilt(message, call); }
void zt3d_dispatch(uint8_t message, ModuleCall* call) { module_unbuilt(message, call); }
void shifter_dispatch(uint8_t message, ModuleCall* call) { module_unbuilt(message, call); }
void aviplay_dispatch(uint8_t message, ModuleCall* call) { module_unbuilt(message, call); }
void copper_dispatch(uint8_t message, ModuleCall* call) { module_unbuilt(message, call); }
void screw_dispatch(uint8_t message, ModuleCall* call) { module_unbuilt(message, call); }
