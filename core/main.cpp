/*
 * Passes the command line to vell_main and exits with its result.
 */
#include "core/startup.h"

int main(int argc, char** argv) { return vell_main(argc, argv); }
