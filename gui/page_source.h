// The source page: each slot's module, its reload and empty links, tick units and direct-render
// switch, and the module's own panel beneath; and the slot tabs that pick the edited slot.
#pragma once
#include <cstdint>

#include "mixer/module_panel.h"
#include "mixer/sources.h"

constexpr int SOURCE_PAGE_ROWS = 15;
extern const GuiPageEntry source_page_table[SOURCE_PAGE_ROWS + 1];

// One slot panel per slot, all from the one table: only the selected slot's panel shows.
extern GuiPanel gui_slot_panels[SOURCE_SLOTS];
extern GuiPanel gui_slot_tabs_panel;  // the tab keys and the four tab captions
constexpr int SOURCE_PAGE_COLUMN = 81, SOURCE_PAGE_ROW = 2;

// The GUI's list of loaded modules: rows of the source table in state loaded, in table order.
constexpr int SOURCE_PAGE_MODULES_MAX = 25;  // 5 columns of 5 on the page
extern int gui_module_rows[SOURCE_PAGE_MODULES_MAX];
extern int gui_module_count;

// Fills the module list and builds and registers the slot panels and the tab panel (hidden).
void source_page_build();

// What the page's widgets call; the slot is gui_selected_slot.
const char* source_page_caption(int slot, int* force);
int source_page_module_get();
void source_page_module_set(int item);
void source_page_link(int item);  // 0 empties the slot, 1 reloads its module
// The container's text: keeps the module panel shown while the slot's module stays, else swaps it.
const char* source_page_callbacks(int arg, int* force);
// The panel the container holds now (null: none), and the fallback for a module without a panel.
GuiPanel* source_page_shown_panel();
extern GuiPanel source_page_default_panel;
extern uint8_t source_page_with_fx;

// Slot tabs: 0..3 chosen directly, 4..7 the same slots chosen from the fx tabs (no echo back).
void gui_slot_tab_select(int tab);
void gui_slot_tab_show(int slot);
void gui_slot_tab_keys(int mode, GuiFocusRecord* record);
extern const uint32_t gui_slot_colours[SOURCE_SLOTS];
// Filled by the fx page: told of a slot tab chosen directly, it follows with its own tab when linked.
extern void (*gui_slot_link_fx_tab)(int tab);
// The last slot tab chosen by key, -1 none.
extern int gui_slot_tab_key_last;
