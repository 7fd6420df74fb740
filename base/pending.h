// Calls into subsystems that are not built yet, on the ground floor so that every floor that
// asks them links. Each subsystem that lands
// moves its declarations into its own header and deletes the empty definitions in pending.cpp.
#pragma once
#include <cstdint>

#include "base/gui_calls.h"

struct Picture;

// windows, splash, displays, input, sound: core/windows.h, display.h, splash.h, input.h, sound.h

// operator GUI: base/gui_calls.h

// ---- used by the command executor, triggers and the timeline recorder ----
struct ModuleCall;


