#include "core/startup.h"
#include "gui/panel.h"

int main(int argc, char** argv) {
    gui_install();
    return vell_main(argc, argv);
}
