/*
 * Builds and runs a panel that shows one page of an instance's combo slots as a grid, with widgets
 * to apply, mark, delete and save combos and to change its fade and autochange settings. The
 * records hold no copy of those settings: their callbacks fetch the values of gui_selected_fx at
 * the moment of the call, so one panel serves whichever instance is selected. Clicks change slots
 * or settings first and then raise combo_page_redraw, which the refresh hook lowers again as it
 * asks the grid to repaint. Code elsewhere that changes what the grid shows has to raise the same
 * flag through combo_page_redraw_request.
 */
#include "gui/page_combo.h"

#include "base/util.h"
#include "gui/cells.h"
#include "gui/draw.h"
#include "gui/page_fx.h"
#include "gui/panel.h"
#include "mixer/input_state.h"
#include "posteffects/posteffects.h"

GuiPanel combo_panel;
char combo_name_text[COMBO_NAME_MAX + 1];
char combo_desc_text[COMBO_DESC_MAX + 1];
// Holds a slot number, not a cell, so the highlight stays with its combo when another page is
// shown.
int combo_grid_selected = -1;
// Starts at 1 so that the first refresh paints the grid without a request.
static uint8_t combo_page_redraw = 1;

// A page is 5 x 10 = 50 slots, so page 2, cell 7 is slot 2 * 50 + 7 = 107. The result is not
// checked here; the callbacks below compare it with COMBO_SLOTS before they index the table.
int combo_grid_slot(int cell) { return combo_page_get(gui_selected_fx) * (COMBO_GRID_COLUMNS * COMBO_GRID_ROWS) + cell; }

void combo_page_redraw_request() { combo_page_redraw = 1; }

namespace combo_grid_callbacks {

int used(int cell) {
    int slot = combo_grid_slot(cell);
    return slot >= 0 && slot < COMBO_SLOTS && combo_slots[slot].used;
}

// The icon above the name label; lit when it is the slot last applied or under the pointer, a
// red edge when it is marked for deletion.
void draw(int cell, int is_used, int x, int y, int hover) {
    static const uint8_t plain[3] = {0x10, 0x10, 0x10}, pointed[3] = {0x48, 0x48, 0x48}, mark[3] = {0xFF, 0x20, 0x20};
    int slot = combo_grid_slot(cell);
    uint8_t chosen[3];
    gui_fx_colour_rgb(gui_selected_fx, chosen);
    // The applied slot wins over the pointer, and an empty slot does not take the instance's
    // colour even if its number is still stored.
    const uint8_t* bg = slot == combo_grid_selected && is_used ? chosen : hover ? pointed : plain;
    // The fill is one pixel short of the cell each way, 71 x 35, which leaves a gap to the
    // neighbours. The label starts at row 28 and is 7 high, so it ends exactly on the last filled
    // row.
    gui_fill(x, y, COMBO_GRID_CELL_W - 1, COMBO_GRID_CELL_H - 1, bg);
    if (!is_used || slot < 0 || slot >= COMBO_SLOTS) return;
    const ComboSlot* c = &combo_slots[slot];
    if (c->icon.pixels) gui_blit(x + 4, y + 2, 64, 24, &c->icon, 0, 0);
    if (c->label.pixels) gui_blit_gray8_key(x + 4, y + 28, c->label.width < 64 ? c->label.width : 64, 7, &c->label, 0, 0, 0);
    // Drawn last because the label reaches the bottom row of the fill, where it would otherwise
    // cut into the red edge.
    if (combo_marked(gui_selected_fx, slot)) gui_rect(x, y, COMBO_GRID_CELL_W - 1, COMBO_GRID_CELL_H - 1, mark);
}

// Left: the combo goes to the selected instance (at once or as a crossfade); right: marked for
// the delete button, or unmarked again.
void click(int cell, int hit, int button) {
    (void)hit;
    int slot = combo_grid_slot(cell);
    if (slot < 0 || slot >= COMBO_SLOTS || !combo_slots[slot].used) return;
    if (button == 0) {
        combo_apply(gui_selected_fx, slot);
        combo_grid_selected = slot;
        // Applying a combo can move the effect titles as well, so the chain page is asked to
        // repaint along with this one.
        gui_fx_pages_redraw();
    } else {
        combo_mark_set(gui_selected_fx, slot, !combo_marked(gui_selected_fx, slot));
    }
    combo_page_redraw_request();
}

int hit(int cell, int x, int y) {
    (void)cell;
    return x >= 0 && x < COMBO_GRID_CELL_W && y >= 0 && y < COMBO_GRID_CELL_H;
}

}  // namespace combo_grid_callbacks

// The settings of the selected instance's runtime.
template <int Setting>
static int setting_get() {
    // The setting is a template argument because the records take plain function pointers, which
    // have no room for an index. The instance is read at each call and so follows the selection.
    return combo_setting_get(gui_selected_fx, Setting);
}
template <int Setting>
static void setting_set(int v) {
    combo_setting_set(gui_selected_fx, Setting, v);
}

static int page_get() { return combo_page_get(gui_selected_fx); }
static void page_set(int page) {
    combo_page_set(gui_selected_fx, page);
    combo_page_redraw_request();
}

static GuiInputFieldRecord combo_name_field = {"#0b#name", combo_name_text, COMBO_NAME_MAX, COMBO_NAME_MAX, nullptr, 0, 0, nullptr, 0};
static GuiInputFieldRecord combo_desc_field = {"#0b#desc", combo_desc_text, 20, COMBO_DESC_MAX, nullptr, 0, 0, nullptr, 0};

// The icon is cut where the pointer is over the output; the fields empty once the combo is saved.
static void combo_save_click(int mode, GuiButtonRecord* button) {
    (void)mode;
    (void)button;
    if (!combo_name_text[0]) return;
    // A failed save leaves both texts as typed, so the user can try again.
    if (combo_save(combo_name_text, combo_desc_text, input_state.mouse_x, input_state.mouse_y, gui_selected_fx) < 0) return;
    combo_name_text[0] = combo_desc_text[0] = 0;
    // The buffers were emptied from outside the fields, so both records are flagged as changed.
    combo_name_field.changed = combo_desc_field.changed = 1;
    combo_page_redraw_request();
}

static void combo_delete_click(int mode, GuiButtonRecord* button) {
    (void)mode;
    (void)button;
    combo_delete_marked(gui_selected_fx);
    // Must come after the deletion, which is what clears used. A stale number would light the slot
    // as applied once another combo is saved into it.
    if (combo_grid_selected >= 0 && !combo_slots[combo_grid_selected].used) combo_grid_selected = -1;
    combo_page_redraw_request();
}

// Declared ahead because the records below need their addresses, while combo_refresh itself needs
// combo_grid.
static void combo_refresh(int mode);
static void combo_frame_draw(int column, int row, GuiCustomRecord* record);

static GuiHookRecord combo_hook = {1 << GUI_MODE_REFRESH, combo_refresh};
static GuiCustomRecord combo_frame = {0, nullptr, combo_frame_draw, nullptr, 0};
static GuiGridRecord combo_grid = {COMBO_GRID_COLUMNS, COMBO_GRID_ROWS, COMBO_GRID_X, COMBO_GRID_Y, combo_grid_callbacks::used,
                                   COMBO_GRID_CELL_W, COMBO_GRID_CELL_H, combo_grid_callbacks::draw,
                                   combo_grid_callbacks::click, combo_grid_callbacks::hit, -1, -1, 1};
static GuiButtonRecord combo_save_button = {"#09#~175~SAVE~134~", combo_save_click};
static GuiButtonRecord combo_delete_button = {"#09#~175~delete~134~", combo_delete_click};
static const GuiCaption autochange_captions[2] = {{"#0e#autochange#05#~160~~161~", nullptr}, {"#0e#autochange#01#~162~~163~", nullptr}};
static GuiCycleRecord combo_autochange = {2, 0, setting_get<COMBO_SETTING_AUTOCHANGE>, setting_set<COMBO_SETTING_AUTOCHANGE>, autochange_captions};
static GuiNumberCbRecord combo_autochange_time = {"", 1, 255, setting_get<COMBO_SETTING_AUTOCHANGE_TIME>,
                                                  setting_set<COMBO_SETTING_AUTOCHANGE_TIME>, 0};
static const GuiCaption direction_captions[2] = {{"~24~", nullptr}, {"~25~", nullptr}};
static GuiSelectorCbRecord combo_direction = {2, setting_get<COMBO_SETTING_AUTOCHANGE_MODE>, setting_set<COMBO_SETTING_AUTOCHANGE_MODE>,
                                              -1, direction_captions};
static const GuiCaption xfade_captions[2] = {{"#0e#xfade#05#~160~~161~", nullptr}, {"#0e#xfade#01#~162~~163~", nullptr}};
static GuiCycleRecord combo_xfade = {2, 0, setting_get<COMBO_SETTING_FADE>, setting_set<COMBO_SETTING_FADE>, xfade_captions};
static GuiNumberCbRecord combo_xfade_time = {"", 1, 255, setting_get<COMBO_SETTING_FADE_TIME>, setting_set<COMBO_SETTING_FADE_TIME>, 0};
// Shows the fade position over 0..255 and has no setter, hence the read-only flag.
static GuiBarCbRecord combo_xfade_bar = {GUI_BAR_HORIZONTAL | GUI_BAR_READ_ONLY, "", 8, 1, 0, 255,
                                         setting_get<COMBO_SETTING_FADE_POSITION>, nullptr, 0, 0, nullptr, {}};
static const GuiCaption man_captions[2] = {{"#03#man#05#~160~~161~", nullptr}, {"#03#man#01#~162~~163~", nullptr}};
static GuiCycleRecord combo_man = {2, 0, setting_get<COMBO_SETTING_FADE_BY_POSITION>, setting_set<COMBO_SETTING_FADE_BY_POSITION>, man_captions};
static const GuiCaption delux_captions[2] = {{"#03#delux#05#~160~~161~", nullptr}, {"#03#delux#01#~162~~163~", nullptr}};
static GuiCycleRecord combo_delux = {2, 0, setting_get<COMBO_SETTING_FADE_DELUX>, setting_set<COMBO_SETTING_FADE_DELUX>, delux_captions};
static const GuiCaption page_captions[9] = {{"PAGE ~1~", nullptr}, {"PAGE ~2~", nullptr}, {"PAGE ~3~", nullptr},
                                            {"PAGE ~4~", nullptr}, {"PAGE ~5~", nullptr}, {"PAGE ~6~", nullptr},
                                            {"PAGE ~7~", nullptr}, {"PAGE ~8~", nullptr}, {"PAGE ~9~", nullptr}};
// Nine pages of 50 cells reach slots 0 to 449.
static GuiSelectorCbRecord combo_page_selector = {9, page_get, page_set, -1, page_captions};
static GuiButtonRecord combo_rst = {"#09#~175~RST~134~", master_fx_page_rst};

// The frame comes before the grid and the fields because its fill covers the whole page and would
// wipe whatever was painted earlier. No length is passed to gui_panel_build, so the row of kind -1
// has to stay last.
const GuiPageEntry combo_page_table[] = {
    {GUI_KIND_HOOK, 0, 0, &combo_hook},
    {GUI_KIND_CUSTOM, 0, 0, &combo_frame},
    {GUI_KIND_GRID, 0, 0, &combo_grid},
    {GUI_KIND_INPUT, 1, 49, &combo_name_field},
    {GUI_KIND_INPUT, 1, 50, &combo_desc_field},
    {GUI_KIND_BUTTON, 22, 49, &combo_save_button},
    {GUI_KIND_BUTTON, 29, 49, &combo_delete_button},
    {GUI_KIND_CYCLE, 1, 48, &combo_autochange},
    {GUI_KIND_NUMBER_CB, 14, 48, &combo_autochange_time},
    {GUI_KIND_SELECTOR_CB, 18, 48, &combo_direction},
    {GUI_KIND_CYCLE, 1, 51, &combo_xfade},
    {GUI_KIND_NUMBER_CB, 9, 51, &combo_xfade_time},
    {GUI_KIND_BAR_CB, 17, 51, &combo_xfade_bar},
    {GUI_KIND_CYCLE, 26, 51, &combo_man},
    {GUI_KIND_CYCLE, 32, 51, &combo_delux},
    {GUI_KIND_SELECTOR_CB, 30, 48, &combo_page_selector},
    {GUI_KIND_BUTTON, 38, 49, &combo_rst},
    {-1, 0, 0, nullptr},
};

// A requested redraw paints the whole grid again at the next pass.
static void combo_refresh(int mode) {
    (void)mode;
    // Several requests between two passes collapse into one repaint.
    if (!combo_page_redraw) return;
    combo_page_redraw = 0;
    combo_grid.redraw = 1;
}

static void combo_frame_draw(int column, int row, GuiCustomRecord* record) {
    (void)record;
    static const uint8_t background[3] = {0x18, 0x18, 0x18};
    uint8_t rgb[3];
    gui_fx_colour_rgb(gui_selected_fx, rgb);
    int x = column * 8, y = row * 8;
    // The frame is 376 x 424 pixels, or 47 x 53 cells of 8; the fill stays one pixel inside it on
    // each side.
    gui_fill(x + 1, y + 1, 374, 422, background);
    gui_rect(x, y, 376, 424, rgb);
    gui_printf(1, 1, "#0e#COMBOS");
}

void combo_page_build() { gui_panel_build(&combo_panel, "posteffect combos", 0, 0, 46, 52, combo_page_table); }
