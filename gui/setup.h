// The setup launcher: the one panel "SETUP MAIN" that lists the run modes, and the key that starts
// the program again in the chosen mode.
#pragma once

#include "mixer/module_panel.h"

constexpr int SETUP_LAUNCHER_LINE_COUNT = 18;
// The launcher's texts, ended by an empty text.
extern const char* const setup_launcher_lines[SETUP_LAUNCHER_LINE_COUNT + 1];
extern GuiPanel setup_main_panel;

// Creates "SETUP MAIN", registers it, adds its focus node and one label per text, and shows it.
void setup_main_build();
// The focus callback: a key-down of the top-row 0, 1 or 2 quits the launcher and asks for a restart
// in that mode.
void setup_launch_key(int mode, GuiFocusRecord* record);
