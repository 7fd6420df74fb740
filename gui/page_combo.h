// The combo page: a grid of the 50 combo slots of the chosen page, the save and delete buttons
// with the name and description fields, and the selected instance's autochange and crossfade
// settings.
#pragma once
#include <cstdint>

#include "mixer/module_panel.h"

constexpr int COMBO_GRID_COLUMNS = 5, COMBO_GRID_ROWS = 10;
constexpr int COMBO_GRID_CELL_W = 72, COMBO_GRID_CELL_H = 36;
constexpr int COMBO_GRID_X = 8, COMBO_GRID_Y = 24;  // the grid's corner in its widget
constexpr int COMBO_NAME_MAX = 13;
constexpr int COMBO_DESC_MAX = 66;

extern GuiPanel combo_panel;
extern const GuiPageEntry combo_page_table[];
extern char combo_name_text[COMBO_NAME_MAX + 1];
extern char combo_desc_text[COMBO_DESC_MAX + 1];
extern int combo_grid_selected;  // slot last applied from the grid, -1 none

// The slot grid cell i shows on the selected instance's page.
int combo_grid_slot(int cell);
void combo_page_redraw_request();
void combo_page_build();

namespace combo_grid_callbacks {
int used(int cell);
void draw(int cell, int used, int x, int y, int hover);
void click(int cell, int hit, int button);
int hit(int cell, int x, int y);
}  // namespace combo_grid_callbacks
