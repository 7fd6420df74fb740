// Panels of widget nodes on the cell screen, the GUI's start-up and per-pass entry points, and the
// routing of input events to the widgets.
#pragma once
#include <cstdint>

#include "mixer/module_panel.h"

struct GuiPanelCell {
    GuiPanel* panel;
    GuiPanelCell* next;
};
extern GuiPanelCell* gui_panel_list;

extern GuiInput gui_input;

extern GuiCapture gui_capture;
extern uint8_t gui_keyboard_claim;
extern int gui_selected_slot;
extern int gui_selected_fx;

void gui_panel_create(GuiPanel* panel, const char* name, int x, int y, int w, int h);
void gui_panel_add(GuiPanel* panel, int x, int y, void* data, int kind);
void gui_panel_init(GuiPanel* panel);
// Frees a panel's nodes and name and clears it (not its widgets' records, which belong to their pages).
void gui_panel_free(GuiPanel* panel);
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
