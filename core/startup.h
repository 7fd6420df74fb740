// Process entry: mode parameter, single instance, data pack, options, then the show or the launcher.
#pragma once

int vell_main(int argc, char** argv);
void show_run();
void setup_run();
