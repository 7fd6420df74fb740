#include "gui/setup.h"

#include "base/util.h"
#include "core/engine.h"
#include "core/startup.h"
#include "gui/panel.h"

// Labels start at column 1: what shows stays within columns 1..65 of the 66-cell window.
const char* const setup_launcher_lines[SETUP_LAUNCHER_LINE_COUNT + 1] = {
    " ",
    " ",
    " ",
    "#02#  a Pellox Collective production, 2026",
    "#37#                                                                ",
    "#37#  QQQQ   UU  UU   OOOO   RRRRR   VV  VV    AA    NN  NN  EEEEEE ",
    "#37# QQ  QQ  UU  UU  OO  OO  RR  RR  VV  VV   AAAA   NNN NN  EE     ",
    "#37# QQ  QQ  UU  UU  OO  OO  RRRRR   VV  VV  AA  AA  NNNNNN  EEEE   ",
    "#37# QQ QQ   UU  UU  OO  OO  RR RR    VVVV   AAAAAA  NN NNN  EE     ",
    "#37#  QQQ Q   UUUU    OOOO   RR  RR    VV    AA  AA  NN  NN  EEEEEE ",
    "#37#                                                                ",
    " ",
    "   0 - windowed replay     1 - fullscreen replay",
    " ",
    "                                Pellox open studio night 2026",
    " ",
    " ",
    " ",
    "",
};

GuiPanel setup_main_panel;
static GuiFocusRecord setup_focus = {setup_launch_key, 1};

// Top-row digit keys; the keypad's have other codes and do not restart.
constexpr uint8_t VK_TOP_0 = 0x30, VK_TOP_2 = 0x32;

void setup_launch_key(int mode, GuiFocusRecord* record) {
    (void)record;
    if (mode != GUI_MODE_INPUT || gui_input.event != GUI_EVENT_KEY_DOWN || gui_capture.active) return;
    // with Caps Lock on the keys drive the triggers, not the launcher
    if (engine.caps_lock) return;
    if (gui_input.vk < VK_TOP_0 || gui_input.vk > VK_TOP_2) return;
    // the new process is started at teardown, once the lock it would meet is given back
    startup_restart_request((char)gui_input.vk);
    quit_state = 2;
}

// A second build (the GUI set up again) first lets go of the nodes of the first.
void setup_main_build() {
    gui_panel_free(&setup_main_panel);
    gui_panel_create(&setup_main_panel, "SETUP MAIN", 0, 0, 32, 32);
    gui_panel_register(&setup_main_panel);
    gui_panel_add(&setup_main_panel, 0, 0, &setup_focus, GUI_KIND_FOCUS);
    for (int k = 0; setup_launcher_lines[k][0]; k++)
        gui_panel_add(&setup_main_panel, 1, k + 1, (void*)&setup_launcher_lines[k], GUI_KIND_LABEL);
    gui_panel_init(&setup_main_panel);
    gui_panel_show(&setup_main_panel);
}
