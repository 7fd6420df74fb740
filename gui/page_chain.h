// The chain editor: the 51 effect titles of the selected instance in a 360 x 392 view, dragged up
// and down to set the order the chain runs them in.
#pragma once
#include <cstdint>

#include "mixer/module_panel.h"
#include "posteffects/posteffects.h"

constexpr int FX_CHAIN_VIEW_X = 8, FX_CHAIN_VIEW_Y = 31;  // the view's corner in the titles widget
constexpr int FX_CHAIN_VIEW_W = 360, FX_CHAIN_VIEW_H = 392;
constexpr int FX_CHAIN_TITLE_H = 9;
constexpr int FX_CHAIN_Y_MAX = 353;

struct FxChainEditor {
    int32_t dragged;         // title being dragged, -1 none
    int32_t grab_x, grab_y;  // pointer minus the title's corner at the press
    int32_t order[POSTEFFECT_COUNT];  // rows sorted by their y, for the guide lines
    uint8_t redraw;          // the view paints again at the next pass
};
extern FxChainEditor fx_chain_editor;

extern GuiPanel fx_chain_panel;
extern const GuiPageEntry fx_chain_page_table[];

// Title width as the layout measures it: the title in bitmap font 0, plus 3.
int fx_chain_title_width(int row);
// The editor's order: every row sorted by the working state's y, ties in their present order.
void fx_chain_sort_by_position();
// The titles' input: press on a title, drag, release.
void fx_chain_drag(int px, int py, GuiCustomRecord* record);
void fx_chain_redraw_request();
void fx_chain_page_build();

namespace fx_chain_editor_callbacks {
void frame_draw(int column, int row, GuiCustomRecord* record);
void titles_draw(int column, int row, GuiCustomRecord* record);
void refresh(int mode);
}  // namespace fx_chain_editor_callbacks
