#include "core/startup.h"

#include "core/engine.h"
#include "core/log.h"
#include "core/options.h"

AppState app_state;
char app_path[APP_PATH_MAX];
int mode_windowed = 0;
int mode_secondary = 1;
int render_width = 640;
int render_height = 480;
const char* const TITLE_BANNER = "Quorvane - Pellox Collective 2026";
std::atomic<uint8_t> quit_state{0};

int vell_main(int argc, char** argv) {
    option_add("log");
    config_load("vellantrope.ini");
    return 0;
}

void show_run() {}
void setup_run() {}
