// The status bar: the frame rate, the 25-fps, second and AVI switches with the saved-frame count,
// the show time, the snapshot and state buttons, the logo and quit buttons.
#pragma once
#include <cstdint>

#include "mixer/module_panel.h"

constexpr int STATUS_BAR_ROWS = 14;
extern const GuiPageEntry status_bar_table[STATUS_BAR_ROWS + 1];
extern GuiPanel status_bar_panel;
constexpr int STATUS_BAR_COLUMN = 0, STATUS_BAR_ROW = 88;
constexpr int STATUS_BAR_PRESS_STEPS = 14;

// Cells of the buttons in row 0 of the bar, left to right.
enum StatusBarButton {
    STATUS_BUTTON_FRAME = 0,   // column 0: the bar's left end
    STATUS_BUTTON_FPS25 = 1,   // 11
    STATUS_BUTTON_SECOND = 2,  // 14
    STATUS_BUTTON_AVI = 3,     // 21
    STATUS_BUTTON_TIME = 4,    // 25: the show time's box
    STATUS_BUTTON_SNAP = 5,    // 29
    STATUS_BUTTON_STATE = 6,   // 34
    STATUS_BUTTON_LOGO = 7,    // 37
    STATUS_BUTTON_QUIT = 8,    // 41
    STATUS_BUTTON_END = 9,     // 44: the bar's right end
    STATUS_BUTTONS = 10,
};
extern const int status_bar_button_columns[STATUS_BUTTONS];

struct StatusBarState {
    uint8_t second_switch;  // the byte the second switch flips
    int32_t snap_press;     // press animation steps still to show
    int32_t state_press;
};
extern StatusBarState status_bar;

// Builds and registers the bar (hidden); the button pictures are made here.
void status_bar_build();
// Readouts and clicks (status_bar_callbacks).
const char* status_bar_fps_text(int arg, int* force);
const char* status_bar_avi_text(int arg, int* force);
const char* status_bar_time_text(int arg, int* force);
// The quit prompt while the close request is pending ("" otherwise), by the millisecond time.
const char* status_bar_quit_prompt(int ms);
void status_bar_click(int button);
// Press animations, also started by the engine's snapshot and state requests.
void status_bar_snapshot_animate();
void status_bar_state_animate();
