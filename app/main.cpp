/*
 * Installs the upward calls, then hands the arguments to vell_main.
 */
#include "core/startup.h"
#include "gui/install.h"

int main(int argc, char** argv) {
    upward_calls_install();
    return vell_main(argc, argv);
}
