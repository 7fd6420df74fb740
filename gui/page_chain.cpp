#include "gui/page_chain.h"

#include <algorithm>
#include <cstring>

#include "base/util.h"
#include "gfx/font.h"
#include "gui/cells.h"
#include "gui/draw.h"
#include "gui/page_fx.h"
#include "gui/panel.h"

FxChainEditor fx_chain_editor = {-1, 0, 0, {}, 1};
GuiPanel fx_chain_panel;

static Picture fx_chain_labels[POSTEFFECT_COUNT];  // the titles in bitmap font 0, 8-bit
static int32_t fx_chain_widths[POSTEFFECT_COUNT];

static GuiHookRecord fx_chain_hook = {1 << GUI_MODE_REFRESH, fx_chain_editor_callbacks::refresh};
static GuiCustomRecord fx_chain_frame = {0, nullptr, fx_chain_editor_callbacks::frame_draw, nullptr, 0};
static GuiCustomRecord fx_chain_titles = {0, nullptr, fx_chain_editor_callbacks::titles_draw, fx_chain_drag, 0};
static GuiButtonRecord fx_chain_rst = {"#09#~175~RST~134~", master_fx_page_rst};

const GuiPageEntry fx_chain_page_table[] = {
    {GUI_KIND_HOOK, 0, 0, &fx_chain_hook},
    {GUI_KIND_CUSTOM, 0, 0, &fx_chain_frame},
    {GUI_KIND_CUSTOM, 0, 0, &fx_chain_titles},
    {GUI_KIND_BUTTON, 38, 1, &fx_chain_rst},
    {-1, 0, 0, nullptr},
};

int fx_chain_title_width(int row) {
    if (row < 0 || row >= POSTEFFECT_COUNT) return 0;
    if (!fx_chain_widths[row]) {
        int w = 0, h = 0;
        font_measure(&w, &h, FONT_6X6_PROP, "%s", posteffect_entries[row].title);
        fx_chain_widths[row] = w + 3;
    }
    return fx_chain_widths[row];
}

void fx_chain_sort_by_position() {
    const PosteffectState* s = &posteffect_working_state;
    for (int i = 0; i < POSTEFFECT_COUNT; i++) fx_chain_editor.order[i] = i;
    std::stable_sort(fx_chain_editor.order, fx_chain_editor.order + POSTEFFECT_COUNT,
                     [s](int32_t a, int32_t b) { return s->pipeline[a][1] < s->pipeline[b][1]; });
}

void fx_chain_redraw_request() { fx_chain_editor.redraw = 1; }

// Rectangles as [x, x + w) x [y, y + h).
static int overlaps(int ax, int ay, int aw, int ah, int bx, int by, int bw, int bh) {
    return ax < bx + bw && bx < ax + aw && ay < by + bh && by < ay + ah;
}

// A place is refused when the title would touch another title's box grown by a pixel on each
// side, or share its y (the run order needs distinct y values).
static int place_free(const PosteffectState* s, int row, int x, int y, int w) {
    for (int j = 0; j < POSTEFFECT_COUNT; j++) {
        if (j == row) continue;
        int jx = s->pipeline[j][0], jy = s->pipeline[j][1];
        if (jy == y) return 0;
        if (overlaps(x, y, w, FX_CHAIN_TITLE_H, jx - 1, jy - 1, fx_chain_title_width(j) + 2, FX_CHAIN_TITLE_H + 2))
            return 0;
    }
    return 1;
}

void fx_chain_drag(int px, int py, GuiCustomRecord* record) {
    (void)px;
    (void)py;
    (void)record;
    PosteffectState* s = &posteffect_working_state;
    int mx = gui_input.mouse_x - FX_CHAIN_VIEW_X, my = gui_input.mouse_y - FX_CHAIN_VIEW_Y;
    FxChainEditor& e = fx_chain_editor;
    if (e.dragged < 0) {
        if (!gui_input.left_pressed || mx < 0 || mx >= FX_CHAIN_VIEW_W || my < 0 || my >= FX_CHAIN_VIEW_H) return;
        // the last painted title lies on top
        for (int i = POSTEFFECT_COUNT - 1; i >= 0; i--) {
            int x = s->pipeline[i][0], y = s->pipeline[i][1];
            if (mx < x || mx > x + fx_chain_title_width(i) - 1 || my < y || my > y + 8) continue;
            e.dragged = i;
            e.grab_x = mx - x;
            e.grab_y = my - y;
            gui_capture.active = 1;
            return;
        }
        return;
    }
    if (!gui_input.left_down) {
        e.dragged = -1;
        gui_capture.active = 0;
        return;
    }
    int row = e.dragged, w = fx_chain_title_width(row);
    int x = clamp_int(mx - e.grab_x, 0, FX_CHAIN_VIEW_W - w);
    int y = clamp_int(my - e.grab_y, 0, FX_CHAIN_Y_MAX);
    if (x == s->pipeline[row][0] && y == s->pipeline[row][1]) return;
    if (!place_free(s, row, x, y, w)) return;
    s->pipeline[row][0] = x;
    s->pipeline[row][1] = y;
    fx_chain_sort_by_position();
    fx_chain_redraw_request();
}

namespace fx_chain_editor_callbacks {

static const uint8_t background[3] = {0x18, 0x18, 0x18};
static const uint8_t guide[3] = {0x40, 0x40, 0x40};

void frame_draw(int column, int row, GuiCustomRecord* record) {
    (void)record;
    int x = column * 8, y = row * 8;
    uint8_t rgb[3];
    gui_fx_colour_rgb(gui_selected_fx, rgb);
    gui_fill(x + 1, y + 1, 374, 422, background);
    // the five columns the layout puts the titles in
    static const int columns[5] = {0, 104, 178, 252, 360};
    for (int c : columns) {
        int gx = x + FX_CHAIN_VIEW_X + (c < FX_CHAIN_VIEW_W ? c : FX_CHAIN_VIEW_W - 1);
        gui_line_dotted(gx, y + FX_CHAIN_VIEW_Y, gx, y + FX_CHAIN_VIEW_Y + FX_CHAIN_VIEW_H - 1, 3, guide);
    }
    gui_rect(x, y, 376, 424, rgb);
    gui_printf(1, 1, "#0e#CHAIN");
}

// The view: guide lines from each title to the next one in run order, then the title boxes; rows
// that run on the instance's state are lit in its colour.
void titles_draw(int column, int row, GuiCustomRecord* record) {
    (void)record;
    static PosteffectState probe;  // predicates may write (GAPPER's counter): never on the real state
    const PosteffectState* s = &posteffect_working_state;
    memcpy(&probe, s, sizeof probe);
    int vx = column * 8 + FX_CHAIN_VIEW_X, vy = row * 8 + FX_CHAIN_VIEW_Y;
    gui_fill(vx, vy, FX_CHAIN_VIEW_W, FX_CHAIN_VIEW_H, background);
    uint8_t lit[3], line[3] = {0x90, 0x90, 0x90}, unlit[3] = {0x50, 0x50, 0x50};
    gui_fx_colour_rgb(gui_selected_fx, lit);
    for (int k = 0; k + 1 < POSTEFFECT_COUNT; k++) {
        int a = fx_chain_editor.order[k], b = fx_chain_editor.order[k + 1];
        int ax = clamp_int(s->pipeline[a][0], 0, FX_CHAIN_VIEW_W), ay = clamp_int(s->pipeline[a][1], 0, FX_CHAIN_Y_MAX);
        int bx = clamp_int(s->pipeline[b][0], 0, FX_CHAIN_VIEW_W), by = clamp_int(s->pipeline[b][1], 0, FX_CHAIN_Y_MAX);
        int aw = fx_chain_title_width(a), bw = fx_chain_title_width(b);
        gui_line(vx + std::min(ax + aw / 2, FX_CHAIN_VIEW_W - 1), vy + ay + FX_CHAIN_TITLE_H - 1,
                 vx + std::min(bx + bw / 2, FX_CHAIN_VIEW_W - 1), vy + by, line);
    }
    for (int i = 0; i < POSTEFFECT_COUNT; i++) {
        int w = fx_chain_title_width(i);
        // positions from parameter lines or combos may lie outside the view: drawn at its edge
        int x = clamp_int(s->pipeline[i][0], 0, FX_CHAIN_VIEW_W - w), y = clamp_int(s->pipeline[i][1], 0, FX_CHAIN_Y_MAX);
        gui_fill(vx + x, vy + y, w, FX_CHAIN_TITLE_H, posteffect_row_active(i, &probe) ? lit : unlit);
        if (fx_chain_labels[i].pixels) gui_blit_gray8_key(vx + x + 2, vy + y + 1, -1, -1, &fx_chain_labels[i], 0, 0, 0);
    }
}

// The refresh hook: a requested redraw paints the view on the next passes (one per surface buffer).
void refresh(int mode) {
    (void)mode;
    if (!fx_chain_editor.redraw) return;
    fx_chain_editor.redraw = 0;
    fx_chain_sort_by_position();
    fx_chain_titles.draw_request = gui_redraw_count;
}

}  // namespace fx_chain_editor_callbacks

void fx_chain_page_build() {
    for (int i = 0; i < POSTEFFECT_COUNT; i++) {
        int w = fx_chain_title_width(i) - 3;
        picture_free(&fx_chain_labels[i]);
        if (w < 1) continue;
        picture_create8(&fx_chain_labels[i], w, 7);
        if (fx_chain_labels[i].pixels) font_printf(&fx_chain_labels[i], 255, 0, 0, FONT_6X6_PROP, "%s", posteffect_entries[i].title);
    }
    fx_chain_sort_by_position();
    gui_panel_build(&fx_chain_panel, "posteffect chain", 0, 0, 46, 52, fx_chain_page_table);
}
