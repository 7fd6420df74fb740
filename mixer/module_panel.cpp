/*
 * Routes panel building, painting and input queries through the function pointers in panel_calls,
 * so a caller needs only these wrappers and not the code behind the table. A wrapper hands its
 * entry's null test to panel_entry and uses the entry only when that returns true; otherwise it
 * does nothing or returns a neutral result. The background helpers and panel_build_once are built
 * on these wrappers, so they follow the same rule.
 */
#include "mixer/module_panel.h"

#include <cstdarg>
#include <cstdio>

#include "base/upward.h"

PanelCalls panel_calls;

// Entries are tested one at a time, so a partly filled table still serves the calls it has.
static bool panel_entry(bool set) { return upward_entry_set(set, "panel_calls"); }

static const GuiInput idle_input = {};
// Writable, unlike idle_input: what a caller stores here stays for later callers and is not
// carried over to the table's capture.
static GuiCapture idle_capture;

void panel_build(GuiPanel* panel, const char* name, int x, int y, int w, int h, const GuiPageEntry* table) {
    if (panel_entry(panel_calls.build)) panel_calls.build(panel, name, x, y, w, h, table);
}
void panel_show(GuiPanel* panel) {
    if (panel_entry(panel_calls.show)) panel_calls.show(panel);
}
void panel_hide(GuiPanel* panel) {
    if (panel_entry(panel_calls.hide)) panel_calls.hide(panel);
}
void panel_refresh(GuiPanel* panel) {
    if (panel_entry(panel_calls.refresh)) panel_calls.refresh(panel);
}
void panel_fill(int x, int y, int w, int h, const uint8_t* rgb) {
    if (panel_entry(panel_calls.fill)) panel_calls.fill(x, y, w, h, rgb);
}
void panel_rect(int x, int y, int w, int h, const uint8_t* rgb) {
    if (panel_entry(panel_calls.rect)) panel_calls.rect(x, y, w, h, rgb);
}
void panel_line(int x0, int y0, int x1, int y1, const uint8_t* rgb) {
    if (panel_entry(panel_calls.line)) panel_calls.line(x0, y0, x1, y1, rgb);
}
void panel_blit(int x, int y, int w, int h, const Picture* picture, int sx, int sy) {
    if (panel_entry(panel_calls.blit)) panel_calls.blit(x, y, w, h, picture, sx, sy);
}
void panel_blit_gray8(int x, int y, int w, int h, const Picture* picture, int sx, int sy) {
    if (panel_entry(panel_calls.blit_gray8)) panel_calls.blit_gray8(x, y, w, h, picture, sx, sy);
}
void panel_text(int column, int row, const char* text) {
    if (panel_entry(panel_calls.text)) panel_calls.text(column, row, text);
}
int panel_printf(int column, int row, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // Output is cut to 1023 characters plus the terminator, while n is the full untruncated
    // length, or negative on a format error.
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    panel_text(column, row, text);
    return n;
}
void panel_cells_clear(int column, int row, int width, int height) {
    if (panel_entry(panel_calls.cells_clear)) panel_calls.cells_clear(column, row, width, height);
}
int panel_mouse_in(int x0, int y0, int x1, int y1) {
    return panel_entry(panel_calls.mouse_in) ? panel_calls.mouse_in(x0, y0, x1, y1) : 0;
}
// A pointer kept from before the table is filled stays on the idle record, so fetch it again for
// each use.
const GuiInput* panel_input() { return panel_entry(panel_calls.input) ? panel_calls.input : &idle_input; }
GuiCapture* panel_capture() { return panel_entry(panel_calls.capture) ? panel_calls.capture : &idle_capture; }
int panel_selected_slot() { return panel_entry(panel_calls.selected_slot) ? panel_calls.selected_slot() : -1; }
void panel_pattern_fill(int x, int y, int w, int h, int tile) {
    if (panel_entry(panel_calls.pattern_fill)) panel_calls.pattern_fill(x, y, w, h, tile);
}
void panel_glyph_outlined(int x, int y, int glyph, const uint8_t* rgb) {
    if (panel_entry(panel_calls.glyph_outlined)) panel_calls.glyph_outlined(x, y, glyph, rgb);
}

// Cells are 8 pixels: column 2, row 3 puts the box at x 17, y 20. It is larger than the 360 x 176
// pixels of the 45 x 22 cells.
void panel_background(int column, int row, const uint8_t* rgb) { panel_fill(column * 8 + 1, row * 8 - 4, 374, 187, rgb); }
void panel_clear_cells(int column, int row) { panel_cells_clear(column, row, 45, 22); }

const uint8_t panel_colour[3] = {0x30, 0x30, 0x38};

void panel_background_draw(int column, int row, GuiCustomRecord*) {
    panel_background(column, row, panel_colour);
    panel_clear_cells(column, row);
}
GuiCustomRecord panel_background_widget = {0, nullptr, panel_background_draw, nullptr, 0};

// A non-null name marks the panel as built, so it must start out null; later calls ignore their
// name and table.
GuiPanel* panel_build_once(GuiPanel* panel, const char* name, const GuiPageEntry* table) {
    // without the GUI nothing is built and the name stays unset: the next message builds it
    if (!panel->name) panel_build(panel, name, 0, 0, PANEL_COLUMNS, PANEL_ROWS, table);
    return panel;
}
