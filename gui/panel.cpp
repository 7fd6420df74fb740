/*
 * Holds the registered panels, passes draw, refresh and input modes to their widgets, and installs
 * the GUI's functions in the call tables the rest of the program uses. An input call fills
 * gui_input and goes on to gui_handle_input, which picks the widgets that get it; a frame call
 * renders the text cells and then refreshes the visible panels. Widget handlers receive just a
 * mode and their data, so position and mouse reach them through gui_origin and gui_input, which
 * are set around a dispatch and restored after it. gui_main_setup empties the panel list, so pages
 * have to be registered after it.
 */
#include "gui/panel.h"

#include <cstring>

#include "base/gui_calls.h"
#include "base/log.h"
#include "base/util.h"
#include "core/engine.h"
#include "core/windows.h"
#include "gui/cells.h"
#include "gui/draw.h"
#include "gui/page_fx.h"
#include "gui/page_source.h"
#include "gui/setup.h"
#include "gui/status_bar.h"
#include "gui/widgets.h"
#include "mixer/sources.h"

// Kept in registration order, which is also the order of refresh and of input.
GuiPanelCell* gui_panel_list;
GuiInput gui_input;
// While it is active, input goes to the one recorded widget wherever the mouse is. The taken flag
// says that a widget has been recorded during the current pass.
GuiCapture gui_capture;
uint8_t gui_keyboard_claim;
int gui_selected_slot;
int gui_selected_fx;
static int gui_started;       // gui_setup has run
static int gui_frame_counter;  // GUI passes so far
static int gui_frame_counter_copied;

// The panel gets its own copy of the name, with a null name copied as an empty one, and starts
// hidden and without nodes. Whatever the struct held is overwritten, not freed, so a panel built
// before has to go through gui_panel_free first.
void gui_panel_create(GuiPanel* panel, const char* name, int x, int y, int w, int h) {
    size_t n = strlen(name ? name : "") + 1;
    char* copy = nullptr;
    alloc_mem(&copy, n);
    if (copy) memcpy(copy, name ? name : "", n);
    *panel = {copy, x, y, w, h, 0, nullptr};
}

// Appends at the tail, so table order becomes drawing and input order. The data pointer is stored
// as it is and must outlive the panel. If the allocation fails, the widget is left out.
void gui_panel_add(GuiPanel* panel, int x, int y, void* data, int kind) {
    GuiNode* node = nullptr;
    alloc_mem(&node, sizeof(GuiNode));
    if (!node) return;
    *node = {kind, x, y, 1, data, nullptr};
    GuiNode** at = &panel->first;
    while (*at) at = &(*at)->next;
    *at = node;
}

// Init reaches hidden nodes too and sets no origin, so a handler cannot rely on its position at
// this point.
void gui_panel_init(GuiPanel* panel) {
    for (GuiNode* n = panel->first; n; n = n->next) gui_widget_dispatch(GUI_MODE_INIT, n);
}

// Frees the nodes and the name but not the widgets' data, which belongs to the pages. A registered
// panel stays in the list; the cleared struct counts as hidden and is skipped, so the struct
// itself must stay in place.
void gui_panel_free(GuiPanel* panel) {
    if (!panel) return;
    for (GuiNode* n = panel->first; n;) {
        GuiNode* next = n->next;
        free_mem(&n);
        n = next;
    }
    free_mem(&panel->name);
    *panel = {};
}

// Nothing checks for a panel already in the list, and one registered twice would be refreshed
// twice per frame, so register a panel once.
void gui_panel_register(GuiPanel* panel) {
    GuiPanelCell* cell = nullptr;
    alloc_mem(&cell, sizeof(GuiPanelCell));
    if (!cell) return;
    *cell = {panel, nullptr};
    GuiPanelCell** at = &gui_panel_list;
    while (*at) at = &(*at)->next;
    *at = cell;
}

// The panel stays hidden until gui_panel_show. A null table gives a panel without widgets.
void gui_panel_build(GuiPanel* panel, const char* name, int x, int y, int w, int h, const GuiPageEntry* table) {
    gui_panel_create(panel, name, x, y, w, h);
    for (const GuiPageEntry* e = table; e && e->kind != -1; e++) gui_panel_add(panel, e->x, e->y, e->data, e->kind);
    gui_panel_init(panel);
}

void gui_widget_dispatch(int mode, GuiNode* node) {
    if (!node || node->kind < 0 || node->kind >= GUI_KIND_COUNT) return;
    GuiWidgetHandler h = gui_widget_handlers[node->kind];
    if (h) h(mode, node->data);
}

// Each node of a visible panel in list order, with its origin set; the origin is kept around it.
static void panel_send(GuiPanel* panel, int mode, int origin_column, int origin_row) {
    GuiOrigin saved = gui_origin;
    for (GuiNode* n = panel->first; n; n = n->next) {
        if (!n->visible) continue;
        // The origin is in cells: a node at (12, 6) of a panel at (81, 2) gets (93, 8), which is
        // pixel (744, 64). The size passed along is the panel's, not the widget's.
        gui_origin = {origin_column + n->x, origin_row + n->y, panel->w, panel->h};
        gui_widget_dispatch(mode, n);
    }
    gui_origin = saved;
}

// Draws at once, also when the panel is already visible. Later refreshes come from the list, so a
// top-level panel must be registered as well.
void gui_panel_show(GuiPanel* panel) {
    panel->visible = 1;
    panel_send(panel, GUI_MODE_DRAW, panel->x, panel->y);
}

// Clears the flag and no more: the widgets get no hide mode, and what they drew stays until
// something is drawn over it.
void gui_panel_hide(GuiPanel* panel) { panel->visible = 0; }

void gui_panel_refresh(GuiPanel* panel) {
    // a nested panel: placed at the widget's cell that holds it
    panel_send(panel, GUI_MODE_REFRESH, gui_origin.column, gui_origin.row);
}

void gui_refresh_all() {
    for (GuiPanelCell* c = gui_panel_list; c; c = c->next)
        if (c->panel->visible) panel_send(c->panel, GUI_MODE_REFRESH, c->panel->x, c->panel->y);
}

static int registered(GuiPanel* panel) {
    for (GuiPanelCell* c = gui_panel_list; c; c = c->next)
        if (c->panel == panel) return 1;
    return 0;
}

// A widget is identified by the address of its data, so callers pass the same pointer the page
// table holds. For a panel that is not registered the result is null, and hiding or showing then
// does nothing.
static GuiNode* node_of(GuiPanel* panel, void* data) {
    if (!panel || !registered(panel)) return nullptr;
    for (GuiNode* n = panel->first; n; n = n->next)
        if (n->data == data) return n;
    return nullptr;
}

void gui_widget_hide(GuiPanel* panel, void* data) {
    GuiNode* n = node_of(panel, data);
    if (!n || !n->visible) return;
    GuiOrigin saved = gui_origin;
    gui_origin = {panel->x + n->x, panel->y + n->y, panel->w, panel->h};
    // The handler runs before the flag is cleared; showing does the reverse and sets the flag
    // before the draw.
    gui_widget_dispatch(GUI_MODE_HIDE, n);
    gui_origin = saved;
    n->visible = 0;
}

void gui_widget_show(GuiPanel* panel, void* data) {
    GuiNode* n = node_of(panel, data);
    if (!n || n->visible) return;
    n->visible = 1;
    GuiOrigin saved = gui_origin;
    gui_origin = {panel->x + n->x, panel->y + n->y, panel->w, panel->h};
    gui_widget_dispatch(GUI_MODE_DRAW, n);
    gui_origin = saved;
}

void gui_set_mouse(int x, int y) {
    gui_input.mouse_x = clamp_int(x, 0, GUI_WIDTH - 1);
    gui_input.mouse_y = clamp_int(y, 0, GUI_HEIGHT - 1);
}

// Both ends are inclusive, so a widget 8 pixels wide tests 0 to 7. During input the mouse is
// relative to the widget's cell, and the bounds are too.
int gui_mouse_in(int x0, int y0, int x1, int y1) {
    return gui_input.mouse_x >= x0 && gui_input.mouse_x <= x1 && gui_input.mouse_y >= y0 && gui_input.mouse_y <= y1;
}

// The selected slot's parameters and posteffect state are the widgets' values while they run.
static void params_load() {
    slot_load_params(gui_selected_slot);
    posteffect_state_load(gui_selected_fx);
}

static void params_store() {
    slot_store_params(gui_selected_slot);
    posteffect_state_store(gui_selected_fx);
}

// Keeps the kind, data and pixel origin, enough to rebuild the node for later events without going
// through its panel.
static void capture_take(GuiNode* n, int x, int y) {
    gui_capture.taken = 1;
    gui_capture.kind = n->kind;
    gui_capture.x = x;
    gui_capture.y = y;
    gui_capture.visible = n->visible;
    gui_capture.data = n->data;
}

// Input takes one of three ways: keys and app commands go to focus widgets, an active capture gets
// whatever arrives, and the rest goes to the panels under the mouse. The live parameters are
// loaded before and stored after, so that a handler's edits reach the selected slot and
// posteffect.
void gui_handle_input() {
    GuiOrigin saved = gui_origin;
    int mx = gui_input.mouse_x, my = gui_input.mouse_y;
    params_load();
    // Character events are not counted here: without a capture they go to the panel under the
    // mouse, as mouse events do.
    int keyish = gui_input.event == GUI_EVENT_KEY_DOWN || gui_input.event == GUI_EVENT_APPCOMMAND;
    if (keyish && !gui_capture.active) {
        // The walk does not stop at the first focus widget; visible ones in later panels see the
        // key too.
        for (GuiPanelCell* c = gui_panel_list; c; c = c->next) {
            GuiPanel* p = c->panel;
            if (!p->visible) continue;
            for (GuiNode* n = p->first; n; n = n->next) {
                if (!n->visible || n->kind != GUI_KIND_FOCUS) continue;
                gui_origin = {p->x + n->x, p->y + n->y, p->w, p->h};
                gui_widget_dispatch(GUI_MODE_INPUT, n);
            }
        }
    } else if (gui_capture.active) {
        GuiNode n = {gui_capture.kind, 0, 0, gui_capture.visible, gui_capture.data, nullptr};
        gui_origin.column = gui_capture.x / 8;
        gui_origin.row = gui_capture.y / 8;
        // The mouse may lie outside the captured widget: with the capture at x 744 and the mouse
        // at 740, the handler sees -4. That lets a drag go on beyond the widget's edge.
        gui_input.mouse_x = mx - gui_capture.x;
        gui_input.mouse_y = my - gui_capture.y;
        gui_widget_dispatch(GUI_MODE_INPUT, &n);
    } else {
        gui_capture.taken = 0;
        for (GuiPanelCell* c = gui_panel_list; c && !gui_capture.taken; c = c->next) {
            GuiPanel* p = c->panel;
            if (!p->visible) continue;
            // The far edges are exclusive: a panel at column 81 and 47 cells wide takes x from 648
            // to 1023.
            if (mx < p->x * 8 || mx >= (p->x + p->w) * 8 || my < p->y * 8 || my >= (p->y + p->h) * 8) continue;
            // The widgets of the panel get the event in turn, each with the mouse relative to its
            // own cell, and a handler has to test for itself whether it was hit. The walk ends
            // when one starts a capture.
            for (GuiNode* n = p->first; n; n = n->next) {
                if (!n->visible) continue;
                int cx = p->x + n->x, cy = p->y + n->y;
                gui_origin = {cx, cy, p->w, p->h};
                gui_input.mouse_x = mx - cx * 8;
                gui_input.mouse_y = my - cy * 8;
                gui_widget_dispatch(GUI_MODE_INPUT, n);
                if (gui_capture.active) {
                    // a nested panel may have recorded its own node already
                    if (!gui_capture.taken) capture_take(n, cx * 8, cy * 8);
                    break;
                }
            }
        }
    }
    params_store();
    gui_origin = saved;
    // Handlers saw relative positions, so the surface position is put back for the next event.
    gui_input.mouse_x = mx;
    gui_input.mouse_y = my;
}

// Input for a panel nested in a widget. On entry the origin and the mouse are already those of the
// holding widget, so just the node's offset is applied.
void gui_panel_handle_input(GuiPanel* panel) {
    if (!panel) return;
    GuiOrigin saved = gui_origin;
    int mx = gui_input.mouse_x, my = gui_input.mouse_y;
    for (GuiNode* n = panel->first; n; n = n->next) {
        if (!n->visible) continue;
        gui_origin = {saved.column + n->x, saved.row + n->y, panel->w, panel->h};
        gui_input.mouse_x = mx - n->x * 8;
        gui_input.mouse_y = my - n->y * 8;
        gui_widget_dispatch(GUI_MODE_INPUT, n);
        // Recording the inner widget here sets taken, which keeps gui_handle_input from recording
        // the holder in its place; later events then go straight to the inner widget.
        if (gui_capture.active && !gui_capture.taken) {
            capture_take(n, gui_origin.column * 8, gui_origin.row * 8);
            break;
        }
    }
    gui_origin = saved;
    gui_input.mouse_x = mx;
    gui_input.mouse_y = my;
}

// Frees the list cells, not the panels they point to, which have to be registered again to be
// seen. The next pointer is read before its cell is freed.
void gui_panels_reset() {
    while (gui_panel_list) {
        GuiPanelCell* next = gui_panel_list->next;
        free_mem(&gui_panel_list);
        gui_panel_list = next;
    }
    gui_input = {};
    gui_capture = {};
    gui_keyboard_claim = 0;
    gui_selected_slot = gui_selected_fx = 0;
    gui_origin_full();
}

void gui_main_setup(int config_create) {
    log_line("> gui setup < init");
    gui_font_load();
    // The reset clears gui_input and the list, so the mouse position and the pages have to come
    // after it.
    gui_panels_reset();
    gui_windowed_on = 1;
    gui_set_mouse(512, 384);
    gui_clip = {0, 0, GUI_WIDTH - 1, GUI_HEIGHT - 1};
    gui_redraw_count = 2;
    gui_frame_counter = 0;
    gui_started = 1;
    // only the launcher shows the run modes; the windowed show's GUI has pages of its own
    if (app_state.setup_mode) setup_main_build();
}

// The cells are rendered before the panels refresh, so what widgets draw straight to the surface
// ends up on top of the text. Without pixels the frame is skipped and not counted.
void gui_main_frame(uint32_t* pixels, int pitch) {
    if (!pixels) return;
    gui_surface_set(pixels, pitch);
    gui_cells_render(pixels, pitch);
    gui_refresh_all();
    gui_frame_counter++;
}

static void input_modifiers(int ctrl, int alt, int shift) {
    gui_input.ctrl = (uint8_t)(ctrl != 0);
    gui_input.alt = (uint8_t)(alt != 0);
    gui_input.shift = (uint8_t)(shift != 0);
}

void gui_main_input_key(int vk, int scan, int ctrl, int alt, int shift) {
    gui_input.event = GUI_EVENT_KEY_DOWN;
    gui_input.vk = (uint8_t)vk;
    gui_input.scan = (uint8_t)scan;
    input_modifiers(ctrl, alt, shift);
    gui_handle_input();
}

void gui_main_input_char(int c) {
    gui_input.event = GUI_EVENT_CHAR;
    gui_input.character = (uint8_t)c;
    gui_handle_input();
}

void gui_main_input_command(int command) {
    gui_input.event = GUI_EVENT_APPCOMMAND;
    gui_input.command = (int16_t)command;
    gui_handle_input();
}

void gui_main_input_mouse(int x, int y, int left, int right, int wheel, int middle) {
    gui_input.event = GUI_EVENT_MOUSE;
    gui_set_mouse(x, y);
    // A press is the change from up to down, so it must be worked out before the down state is
    // updated: left values of 1, 1, 0 give pressed 1, 0, 0.
    gui_input.left_pressed = left && !gui_input.left_down;
    gui_input.right_pressed = right && !gui_input.right_down;
    gui_input.left_down = left != 0;
    gui_input.right_down = right != 0;
    gui_input.wheel = wheel;
    gui_input.middle_pressed = middle != 0;
    gui_handle_input();
    // Presses and wheel steps count for one event; left set, they would be seen again by a key or
    // character event that follows.
    gui_input.left_pressed = gui_input.right_pressed = 0;
    gui_input.wheel = 0;
    gui_input.middle_pressed = 0;
}

static int claim_query() { return gui_keyboard_claim; }
// The windowed show keeps showing the output until the GUI has a panel to show in its place.
static int running_query() { return gui_started && gui_panel_list != nullptr; }
static void windowed_set(int on) { gui_windowed_on = (uint8_t)(on != 0); }
static void counter_copy() { gui_frame_counter_copied = gui_frame_counter; }
static void full_redraw() { gui_cells_mark(0, 0, GUI_COLUMNS, GUI_ROWS); }
static int selected_slot_query() { return gui_selected_slot; }
static void glyph_outlined(int x, int y, int glyph, const uint8_t* rgb) {
    gui_blit_indexed(x, y, 10, 10, &gui_cells.outlined[glyph & 255], 0, 0, 0, 255, rgb);
}

// The slot tabs and the fx tabs follow each other while the link is on; a choice relayed from the
// other bar comes as tab 4..7 and is not sent back.
static void slot_tab_chose(int slot) {
    // Slot 2 is relayed as tab 6.
    if (gui_fx_link) gui_fx_tab_select(slot + 4);
}

void gui_install() {
    gui_fx_link_slot_tab = gui_slot_tab_select;
    gui_slot_link_fx_tab = slot_tab_chose;
    gui_calls.setup = gui_main_setup;
    gui_calls.frame = gui_main_frame;
    gui_calls.set_windowed = windowed_set;
    gui_calls.frame_counter_copy = counter_copy;
    gui_calls.input_key = gui_main_input_key;
    gui_calls.input_char = gui_main_input_char;
    gui_calls.input_mouse = gui_main_input_mouse;
    gui_calls.input_command = gui_main_input_command;
    gui_calls.keyboard_claimed = claim_query;
    gui_calls.full_redraw_request = full_redraw;
    gui_calls.running = running_query;
    gui_calls.refresh_request = gui_fx_pages_redraw;
    panel_calls.build = gui_panel_build;
    panel_calls.show = gui_panel_show;
    panel_calls.hide = gui_panel_hide;
    panel_calls.refresh = gui_panel_refresh;
    panel_calls.fill = gui_fill;
    panel_calls.rect = gui_rect;
    panel_calls.line = gui_line;
    panel_calls.blit = gui_blit;
    panel_calls.blit_gray8 = gui_blit_gray8;
    panel_calls.text = gui_cells_write;
    panel_calls.cells_clear = gui_cells_clear;
    panel_calls.mouse_in = gui_mouse_in;
    // These point to the live structs, so a module panel reading them during a dispatch sees the
    // mouse relative to its own widget.
    panel_calls.input = &gui_input;
    panel_calls.capture = &gui_capture;
    panel_calls.selected_slot = selected_slot_query;
    panel_calls.pattern_fill = gui_pattern_fill;
    panel_calls.glyph_outlined = glyph_outlined;
    gui_calls.snapshot_request = status_bar_snapshot_animate;
    gui_calls.state_button_animate = status_bar_state_animate;
}
