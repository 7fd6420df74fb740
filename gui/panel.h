// Panels of widget nodes on the cell screen, the GUI's start-up and per-pass entry points, and the
// routing of input events to the widgets.
#pragma once
#include <cstdint>

enum GuiMode {
    GUI_MODE_DRAW = 0,
    GUI_MODE_REFRESH = 1,
    GUI_MODE_INPUT = 2,
    GUI_MODE_HIDE = 3,
    GUI_MODE_INIT = 4,
    GUI_MODE_FREE = 5,
};

enum {
    GUI_EVENT_MOUSE = 0,
    GUI_EVENT_KEY_DOWN = 1,
    GUI_EVENT_APPCOMMAND = 3,
    GUI_EVENT_CHAR = 4,
};

struct GuiNode {
    int32_t kind;  // GuiWidgetKind
    int32_t x, y;  // cells, relative to the panel
    uint8_t visible;
    void* data;
    GuiNode* next;
};

struct GuiPanel {
    char* name;
    int32_t x, y, w, h;  // cells
    int32_t visible;
    GuiNode* first;
};

struct GuiPageEntry {
    int32_t kind;  // -1 ends a table
    int32_t x, y;
    void* data;
};

struct GuiPanelCell {
    GuiPanel* panel;
    GuiPanelCell* next;
};
extern GuiPanelCell* gui_panel_list;

struct GuiInput {
    int32_t event;
    int32_t mouse_x, mouse_y;  // GUI pixels; during an input call relative to the widget's cell
    int32_t left_down, right_down;
    int32_t left_pressed, right_pressed;
    int32_t wheel;             // steps
    int32_t middle_pressed;
    uint8_t vk, scan;
    int16_t command;
    uint8_t character;
    uint8_t ctrl, alt, shift;  // left Ctrl, left Alt, Shift held
};
extern GuiInput gui_input;

struct GuiCapture {
    uint8_t active;  // set by the widget that takes the input, cleared by it when it lets go
    uint8_t taken;   // the capture has been recorded
    int32_t kind;
    int32_t x, y;    // absolute pixels
    uint8_t visible;
    void* data;
};
extern GuiCapture gui_capture;
extern uint8_t gui_keyboard_claim;
extern int gui_selected_slot;
extern int gui_selected_fx;

void gui_panel_create(GuiPanel* panel, const char* name, int x, int y, int w, int h);
void gui_panel_add(GuiPanel* panel, int x, int y, void* data, int kind);
void gui_panel_init(GuiPanel* panel);
void gui_panel_register(GuiPanel* panel);
// A panel from a static page table: created, one node per row in order, then initialised.
void gui_panel_build(GuiPanel* panel, const char* name, int x, int y, int w, int h, const GuiPageEntry* table);
void gui_panel_show(GuiPanel* panel);
void gui_panel_hide(GuiPanel* panel);
void gui_panel_refresh(GuiPanel* panel);
void gui_refresh_all();
void gui_widget_hide(GuiPanel* panel, void* data);
void gui_widget_show(GuiPanel* panel, void* data);
void gui_widget_dispatch(int mode, GuiNode* node);

void gui_set_mouse(int x, int y);
int gui_mouse_in(int x0, int y0, int x1, int y1);
void gui_handle_input();
void gui_panel_handle_input(GuiPanel* panel);

// The entry points the floors below reach through gui_calls (base/gui_calls.h).
void gui_main_setup(int config_create);
void gui_main_frame(uint32_t* pixels, int pitch);
void gui_main_input_key(int vk, int scan, int ctrl, int alt, int shift);
void gui_main_input_char(int c);
void gui_main_input_mouse(int x, int y, int left, int right, int wheel, int middle);
void gui_main_input_command(int command);
// Forgets every panel, the capture and the input record (tests); panels are not freed.
void gui_panels_reset();
// Fills gui_calls: from here on the floors below reach this GUI.
void gui_install();
