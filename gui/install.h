// The one start-up call that fills every table the floors below call upward through.
#pragma once

// gui_calls and panel_calls (the GUI), mixer_engine_requests (the engine core) and the sources'
// table with the posteffects module (the source table); the program's main and the tests' main
// call it before anything else runs.
void upward_calls_install();
