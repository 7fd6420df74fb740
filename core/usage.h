// What the program tells its user on the command line: --help, --version, and why the launcher
// cannot run without a display.
#pragma once

constexpr const char* VELL_VERSION_TEXT = "Vellantrope 0.77.0.0 beta";

// "-h" or "--help" as the first parameter prints the usage text on stdout, "--version" the name
// and version; either returns 0, the exit code. Any other first parameter (or none) returns -1:
// it is a mode, or means the launcher.
int usage_answer(int argc, char** argv);
// The launcher's line on stderr when no window can be opened; reason: why (may be empty).
void usage_no_display(const char* reason);
