// The posteffect pages: one panel per posteffect instance with its sub-page tabs, the fx tab bar
// that picks the instance, the focus page background and the two master posteffect pages. The
// show never puts them on screen; gui_fx_pages_build makes them for whoever does.
#pragma once
#include <cstdint>

#include "mixer/module_panel.h"

constexpr int GUI_FX_SUBPAGES = 4;  // master page 1, master page 2, chain editor, combo grid

// The instances' colours as 0x00RRGGBB: down, up, right, master.
extern const uint32_t gui_fx_colours[4];
void gui_fx_colour_rgb(int instance, uint8_t* rgb);

// Tab state: the link flag makes a slot tab and the fx tab of the same number follow each other.
extern uint8_t gui_fx_link;
extern int gui_fx_key_tab;   // last tab chosen by key, -1 none
extern int gui_fx_key_time;  // when, ms of the day
// Filled by the source page: chooses slot tab t (4..7: chosen from the fx tabs, no echo back).
extern void (*gui_fx_link_slot_tab)(int tab);

extern GuiPanel gui_fx_panels[4];
extern GuiPanel master_fx_panel1, master_fx_panel2;
extern const GuiPageEntry gui_fx_instance_tables[4][5];
extern const GuiPageEntry master_fx_page1_table[];
extern const GuiPageEntry master_fx_page2_table[];

// Tab 0..3 from the fx tabs, 4..7 the same instances chosen from the slot tabs.
void gui_fx_tab_select(int tab);
// Shows the instance's panel, hides the other three and gives palette entry 14 its colour.
void gui_fx_tab_show(int instance);
// The panels' focus hook: Alt + F5..F8 choose fx tab 0..3.
void gui_fx_tab_keys(int mode, GuiFocusRecord* record);
// Puts sub-page tab (0..3) into the instance's nested panel.
void gui_fx_subpage_select(int instance, int tab);
int gui_fx_subpage(int instance);

void focus_page_draw(int x, int y);
// The RST buttons: message reset to the selected instance.
void master_fx_page_rst(int mode, GuiButtonRecord* button);

// Builds (once) and registers the four instance panels with all sub-pages; hidden until a tab is chosen.
void gui_fx_pages_build();
// The posteffect pages show changed parameters: the chain view and the combo grid paint again.
void gui_fx_pages_redraw();
