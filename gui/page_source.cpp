/*
 * Shows the selected source slot's module and settings and switches between the slots. Four slot
 * panels are built from one table, so they share the widget records and the state behind them; the
 * callbacks find their slot through gui_selected_slot when they run. Choosing a module changes the
 * slot's row, and the container's text callback notices the new row and swaps the nested panel.
 * Selecting a tab stores the old slot's parameters, loads the new slot's and shows its panel.
 * source_page_build has to run first: it fills the module list and registers the panels the swap
 * looks up.
 */
#include "gui/page_source.h"

#include <cstdio>
#include <cstring>

#include "base/frame.h"
#include "base/log.h"
#include "core/timeline.h"
#include "gui/cells.h"
#include "gui/draw.h"
#include "gui/panel.h"

GuiPanel gui_slot_panels[SOURCE_SLOTS];
GuiPanel gui_slot_tabs_panel;
GuiPanel source_page_default_panel;
// Maps a list item to its row in source_modules; entries from gui_module_count on are stale or
// zero.
int gui_module_rows[SOURCE_PAGE_MODULES_MAX];
int gui_module_count;
uint8_t source_page_with_fx;
void (*gui_slot_link_fx_tab)(int tab);
int gui_slot_tab_key_last = -1;

const uint32_t gui_slot_colours[SOURCE_SLOTS] = {0xC00000, 0x008000, 0x0000C0, 0xFFFFFF};

// The page table holds the address of this pointer, so the container widget follows a change of
// panel without the page being rebuilt. The same address is the key by which the widget is hidden
// and shown.
static GuiPanel* source_page_container;
static int source_page_shown_row = -2;  // the slot row whose panel the container holds; -2 none yet
static GuiChoiceItem module_items[SOURCE_PAGE_MODULES_MAX];

// A selection out of range falls back to slot 0, so the callbacks can index the slot arrays
// without a check of their own.
static int page_slot() { return gui_selected_slot >= 0 && gui_selected_slot < SOURCE_SLOTS ? gui_selected_slot : 0; }
static SourceSlot* page_source_slot() { return &source_slots[page_slot()]; }

static void slot_rgb(int slot, uint8_t* rgb) {
    // Colours are packed as 0xRRGGBB: slot 1, 0x008000, gives 0, 128, 0.
    uint32_t c = gui_slot_colours[slot & 3];
    rgb[0] = (uint8_t)(c >> 16);
    rgb[1] = (uint8_t)(c >> 8);
    rgb[2] = (uint8_t)c;
}

// Row 0: the box, the slot's pattern bands inside it, and the cells of the page emptied.
static void page_frame_draw(int column, int row, GuiCustomRecord*) {
    int slot = page_slot();
    uint8_t rgb[3];
    slot_rgb(slot, rgb);
    int x = column * 8, y = row * 8;
    // 376 x 264 pixels are 47 x 33 cells of 8. The pattern lies one pixel inside the box, with a
    // pattern number of 6 to 9 by slot.
    gui_rect(x, y, 376, 264, rgb);
    gui_pattern_frame(x + 1, y + 1, 374, 262, 6 + slot);
    gui_cells_clear(column + 1, row, 45, 31);
}

const char* source_page_caption(int slot, int*) {
    static const char* const empty[3] = {"~152~source 1  ", "~152~source 2  ", "~152~source 3  "};
    static const char* const loaded[3] = {"~152~source 1~165~~165~", "~152~source 2~165~~165~",
                                          "~152~source 3~165~~165~"};
    slot = page_slot();
    // The two caption arrays have three entries, so the master slot must return before they are
    // indexed.
    if (slot == 3) return "~152~source mst";
    return source_slots[slot].row < 0 ? empty[slot] : loaded[slot];
}

static const char* page_caption_get(int, int* force) { return source_page_caption(page_slot(), force); }

// Finds the list item by short name, not by row, so of two listed modules with the same short name
// the first is reported. The result is -1 for an empty slot, a row out of range, or a module that
// has no short name or is not in the list.
int source_page_module_get() {
    const SourceSlot* s = page_source_slot();
    if (s->row < 0 || s->row >= SOURCE_ROWS) return -1;
    const char* short_name = source_modules[s->row].short_name;
    for (int i = 0; i < gui_module_count; i++) {
        const char* n = source_modules[gui_module_rows[i]].short_name;
        if (n && short_name && !strcmp(n, short_name)) return i;
    }
    return -1;
}

// The unload runs while the slot still has its old row, and the reset after it has the new one.
// The row comes by value, so a reload can pass the slot's own row and still have it after the
// unload.
static void slot_switch(int slot, int row) {
    source_unload_slot(slot);
    source_slot_point(slot, row);
    source_reset_slot(slot);
}

void source_page_module_set(int item) {
    if (item < 0 || item >= gui_module_count) return;
    int slot = page_slot(), row = gui_module_rows[item];
    // The longest value is 15 + 1 + 127 characters and the terminator, 144 bytes, so it fits.
    char value[160];
    snprintf(value, sizeof value, "%.15s,%.127s", source_slots[slot].key, source_modules[row].name);
    // The choice goes on the timeline at the current show time, as the slot's key and the module's
    // full name, before the slot is switched.
    timeline_record(show_time, "source", value, 1);
    slot_switch(slot, row);
}

// Unlike choosing a module, these links add no timeline record here. Reloading an empty slot does
// nothing, as there is no row to go back to.
void source_page_link(int item) {
    int slot = page_slot(), row = source_slots[slot].row;
    if (item == 0) {
        source_unload_slot(slot);
    } else if (item == 1 && row >= 0) {
        slot_switch(slot, row);
    }
}

GuiPanel* source_page_shown_panel() { return source_page_container; }

// Called for a text, but it also keeps the nested panel in step with the slot's row. The row is
// compared, not the slot, so going to another slot with the same module leaves the container as it
// is.
const char* source_page_callbacks(int, int*) {
    int slot = page_slot(), row = source_slots[slot].row;
    GuiPanel* page = &gui_slot_panels[slot];
    if (row != source_page_shown_row) {
        // The hide must come while the container still points at the old panel, because the
        // widget's hide handler gets that pointer's address. It also clears the node's visible
        // flag, without which gui_widget_show below would return without drawing.
        gui_widget_hide(page, &source_page_container);
        if (source_page_container) gui_panel_hide(source_page_container);
        source_page_shown_row = row;
        source_page_container = nullptr;
        // An empty slot leaves the container null; a module without a panel of its own gets the
        // default one.
        if (row >= 0) {
            GuiPanel* p = source_module_panel(row);
            source_page_container = p ? p : &source_page_default_panel;
        }
        gui_widget_show(page, &source_page_container);
    }
    return row >= 0 && row < SOURCE_ROWS && source_modules[row].name ? source_modules[row].name : "";
}

static int tick_units_get() { return page_source_slot()->tick_units; }
static void tick_units_set(int v) { source_slot_tick_units_set(page_slot(), v); }
// Reduced to 0 or 1 because the switch has two captions.
static int drs_get() { return page_source_slot()->drs ? 1 : 0; }
static void drs_set(int i) { source_slot_drs_set(page_slot(), i); }
static int with_fx_get() { return source_page_with_fx ? 1 : 0; }
static void with_fx_set(int i) { source_page_with_fx = (uint8_t)(i != 0); }
static void reload_button(int, GuiButtonRecord*) {}  // reloading is the link list's second item

static GuiCustomRecord page_frame = {0, nullptr, page_frame_draw, nullptr, 0};
// One record serves the four slot panels; module_list_fill sets its count once the loaded modules
// are known.
static GuiChoiceRecord page_modules = {1, 0, -1, source_page_module_get, source_page_module_set, 0x70, 0x05, module_items};
static GuiTextCbRecord page_caption = {"", page_caption_get, 0, nullptr, 0};
// A label's data is the address of the text pointer, not the text, so the pointer itself has to be
// a static object.
static const char* page_mark = "~155~";
static GuiTextCbRecord page_container_text = {"", source_page_callbacks, 0, nullptr, 0};
static const GuiChoiceItem link_items[] = {
    {0, 0, "~132~none~175~", "empty the slot"},
    {0, 1, "#09#~175~RELOAD~134~", "reload the slot's module"},
};
static GuiLinkListRecord page_links = {2, source_page_link, link_items};
static GuiNumberCbRecord page_ticks = {"#02#~169~ts", 1, 255, tick_units_get, tick_units_set, 0};
static const GuiCaption drs_items[] = {
    {"#02#drs~166~#05#~160~~161~", "the slot goes through the mix"},
    {"#02#drs~166~#01#~162~~163~", "the slot is shown alone on the output"},
};
static GuiCycleRecord page_drs = {2, 0, drs_get, drs_set, drs_items};
static GuiButtonRecord page_reload = {"#09#~175~RELOAD~134~", reload_button};
static const char* page_copy = "copy~148~   ~149~   ~149~   ~149~";
static const char* page_swap = "swap~148~   ~149~";
static const char* page_roll = "roll~148~       ~149~";
// Copy has three boxes, swap two and roll three; column 8 of the swap row is the +efx switch's.
static const GuiChoiceItem target_items[] = {
    {0, 0, "~129~~26~~130~", "copy"}, {4, 0, "~129~~26~~130~", "copy"}, {8, 0, "~129~~26~~130~", "copy"},
    {0, 1, "~129~~26~~130~", "swap"}, {4, 1, "~129~~26~~130~", "swap"},
    {0, 2, "~129~~26~~130~", "roll"}, {4, 2, "~129~~26~~130~", "roll"}, {8, 2, "~129~~26~~130~", "roll"},
};
static GuiLinkListRecord page_targets = {8, nullptr, target_items};
static const GuiCaption with_fx_items[] = {
    {"+efx~166~~160~~161~", "without the posteffects"},
    {"+efx~166~~162~~163~", "with the posteffects"},
};
static GuiCycleRecord page_with_fx = {2, 0, with_fx_get, with_fx_set, with_fx_items};

// Nodes are visited in table order. The frame comes first because it empties the cells the later
// widgets write to, and the container's text comes before the container, so a swapped panel is in
// place when the pass reaches it. The entry of kind -1 ends the table.
const GuiPageEntry source_page_table[SOURCE_PAGE_ROWS + 1] = {
    {GUI_KIND_CUSTOM, 0, 0, &page_frame},
    {GUI_KIND_CHOICE, 2, 1, &page_modules},
    {GUI_KIND_TEXT_CB, 1, 6, &page_caption},
    {GUI_KIND_LABEL, 1, 7, (void*)&page_mark},
    {GUI_KIND_TEXT_CB, 1, 8, &page_container_text},
    {GUI_KIND_LINK_LIST, 12, 6, &page_links},
    {GUI_KIND_NUMBER_CB, 19, 6, &page_ticks},
    {GUI_KIND_CYCLE, 19, 8, &page_drs},
    {GUI_KIND_BUTTON, 12, 7, &page_reload},
    {GUI_KIND_LABEL, 26, 6, (void*)&page_copy},
    {GUI_KIND_LABEL, 26, 7, (void*)&page_swap},
    {GUI_KIND_LABEL, 26, 8, (void*)&page_roll},
    {GUI_KIND_LINK_LIST, 31, 6, &page_targets},
    {GUI_KIND_CYCLE, 39, 7, &page_with_fx},
    {GUI_KIND_SUBPANEL, 0, 10, &source_page_container},
    {-1, 0, 0, nullptr},
};

// The default panel of a module without its own: the panel area emptied.
static void default_panel_draw(int column, int row, GuiCustomRecord*) {
    static const uint8_t black[3] = {0, 0, 0};
    panel_background(column, row, black);
    panel_clear_cells(column, row);
}
static GuiCustomRecord default_panel_bg = {0, nullptr, default_panel_draw, nullptr, 0};
static const GuiPageEntry default_panel_table[] = {
    {GUI_KIND_CUSTOM, 0, 0, &default_panel_bg},
    {-1, 0, 0, nullptr},
};

// Slot tab bar: Alt + F1..F4 and one caption per slot.
static GuiFocusRecord tab_keys = {gui_slot_tab_keys, 0};
static void tab_click(int i) { gui_slot_tab_select(i); }
static const GuiChoiceItem tab_items[] = {
    {0, 0, "#80#src1", "slot 1"}, {5, 0, "#90#src2", "slot 2"}, {10, 0, "#A0#src3", "slot 3"}, {15, 0, "#F7#mstr", "master"},
};
static GuiLinkListRecord tab_captions = {4, tab_click, tab_items};
static const GuiPageEntry tab_table[] = {
    {GUI_KIND_FOCUS, 0, 0, &tab_keys},
    {GUI_KIND_LINK_LIST, 0, 0, &tab_captions},
    {-1, 0, 0, nullptr},
};

static void module_list_fill() {
    gui_module_count = 0;
    int skipped = 0;
    // The first row without a dispatch function ends the table; rows that are not in state loaded
    // are passed over.
    for (int i = 0; i < SOURCE_ROWS && source_modules[i].dispatch; i++) {
        if (source_modules[i].state != SOURCE_LOADED) continue;
        if (gui_module_count == SOURCE_PAGE_MODULES_MAX) {
            // Modules beyond the list's size are still counted, so that one log line can report
            // them together.
            skipped++;
            continue;
        }
        int n = gui_module_count++;
        gui_module_rows[n] = i;
        const char* c = source_modules[i].short_name;
        // Items run down columns of five, 8 cells apart: item 7 lands at column 8, row 2, and item
        // 24 at column 32, row 4.
        module_items[n] = {8 * (n / 5), n % 5, c ? c : source_modules[i].name, source_modules[i].name};
    }
    if (skipped) log_line("source page: %d more modules than the list shows", skipped);
    page_modules.count = gui_module_count;
}

void source_page_build() {
    // The list has to be ready before the panels are built, since gui_panel_build sends the init
    // mode to the widgets with these records.
    module_list_fill();
    source_page_container = nullptr;
    source_page_shown_row = -2;
    gui_panel_build(&source_page_default_panel, "SOURCE DEFAULT", 0, 0, 0, 0, default_panel_table);
    static const char* const names[SOURCE_SLOTS] = {"SOURCE 1", "SOURCE 2", "SOURCE 3", "SOURCE MST"};
    for (int i = 0; i < SOURCE_SLOTS; i++) {
        // Each panel gets nodes of its own, so visibility is kept per slot, while the records the
        // nodes point to are shared.
        gui_panel_build(&gui_slot_panels[i], names[i], SOURCE_PAGE_COLUMN, SOURCE_PAGE_ROW, 47, 34, source_page_table);
        gui_panel_register(&gui_slot_panels[i]);
    }
    gui_panel_build(&gui_slot_tabs_panel, "SLOT TABS", SOURCE_PAGE_COLUMN + 1, SOURCE_PAGE_ROW - 1, 20, 1, tab_table);
    gui_panel_register(&gui_slot_tabs_panel);
    gui_slot_tab_key_last = -1;
}

void gui_slot_tab_show(int slot) {
    slot &= 3;
    for (int i = 0; i < SOURCE_SLOTS; i++)
        if (i != slot) gui_panel_hide(&gui_slot_panels[i]);
    // The background colour is set before the panel is shown, because gui_panel_show draws at
    // once.
    gui_set_bg_color(7, gui_slot_colours[slot]);
    gui_panel_show(&gui_slot_panels[slot]);
    gui_panel_show(&gui_slot_tabs_panel);  // the tab bar goes with the slot panels
}

void gui_slot_tab_select(int tab) {
    if (tab < 0 || tab > 7) return;
    int slot = tab & 3;
    // The order matters: the live parameters belong to the old slot until the selection changes,
    // so they are stored first and the new slot's are loaded after. gui_handle_input stores to the
    // selected slot when it ends, and by then the live values are the new slot's.
    slot_store_params(gui_selected_slot);
    gui_selected_slot = slot;
    slot_load_params(slot);
    gui_slot_tab_show(slot);
    // Tabs 4 to 7 skip the relay, which stops the two tab bars from calling each other without
    // end: tab 6 selects slot 2 and goes no further.
    if (tab < 4 && gui_slot_link_fx_tab) gui_slot_link_fx_tab(slot);
}

void gui_slot_tab_keys(int, GuiFocusRecord*) {
    if (gui_input.event != GUI_EVENT_KEY_DOWN || !gui_input.alt) return;
    // F3 has scan code 0x3D, which gives tab 2; keys outside the four fall out of range and are
    // ignored.
    int tab = gui_input.scan - 0x3B;  // F1..F4
    if (tab < 0 || tab > 3 || tab == gui_slot_tab_key_last) return;
    gui_slot_tab_key_last = tab;
    gui_slot_tab_select(tab);
}
