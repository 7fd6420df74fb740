/*
 * Implements the widget kinds that panel tables refer to, with a table at the end that maps a kind
 * number to its handler. A handler gets a mode and its record: init and free manage the picture
 * buffer, draw prints or arms a redraw count, refresh compares the live value with the one last
 * shown, and input turns mouse, wheel or keys into writes. Input mostly changes just the value,
 * and the next refresh notices the difference and repaints. Drags and text entry continue through
 * the shared gui_capture, which ties them to one record. Kinds that differ only in how they reach
 * their value share a handler through small view structs.
 */
#include "gui/widgets.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/util.h"
#include "gui/cells.h"
#include "gui/draw.h"
#include "gui/panel.h"

uint8_t gui_modsrc_touch_pad;
uint8_t gui_modsrc_generators;
// One code per knob pixel, used both for painting and for reading the mouse: 0 to 223 run
// clockwise along the sweep and 224 marks the gap at the bottom.
uint8_t gui_knob_angle_map[24 * 24];
static uint8_t knob_map_built;

// Common pieces.

static int held_by(const void* record) { return gui_capture.active && gui_capture.data == record; }
// Only raises the flag. No code here assigns gui_capture.data, so held_by relies on it already
// naming the record whose handler is running.
static void capture_set() { gui_capture.active = 1; }
static void capture_release() { gui_capture.active = 0; }
// True for a fresh press, not for a held button. The corners are inclusive pixels relative to the
// widget's origin.
static int clicked(int x0, int y0, int x1, int y1) { return gui_input.left_pressed && gui_mouse_in(x0, y0, x1, y1); }
static int origin_x() { return gui_origin.column * 8; }
static int origin_y() { return gui_origin.row * 8; }

// Wheel steps scaled by unit, x 4 with left Ctrl; left Alt forces single steps.
static int wheel_steps(int unit) {
    // Alt is tested first, so it wins over Ctrl. With unit 4 and one notch down the result is -4,
    // with Ctrl -16, with Alt -1.
    if (gui_input.alt) return gui_input.wheel;
    return gui_input.wheel * unit * (gui_input.ctrl ? 4 : 1);
}

// A caption printed over a longer one leaves no old cells behind.
static void print_padded(int column, int row, const char* text, int old_length) {
    // Lengths are counted in visible cells, since colour escapes take none. A caption of 4 cells
    // over one of 7 is followed by three spaces; a longer new caption gets no padding.
    int n = gui_text_visible_len(text);
    gui_printf(column, row, "%s%*s", text, old_length > n ? old_length - n : 0, "");
}

static const char* caption_or_empty(const char* c) { return c ? c : ""; }

// A value through a pointer or a get/set pair, so that both members of a kind share one handler.
struct ValueRef {
    int32_t* value;
    int (*get)();
    void (*set)(int v);
    // The pointer wins over the functions. With neither present a read gives 0 and a write is
    // dropped, so an unbound widget still draws.
    int read() const { return value ? *value : get ? get() : 0; }
    void write(int v) const {
        if (value)
            *value = v;
        else if (set)
            set(v);
    }
};

// Bars.

struct BarView {
    // Built anew for each call. The value last shown, the redraw count and the picture are
    // pointers into the record, because they have to survive between calls.
    uint8_t style;
    const char* caption;
    int w, h;  // pixels
    int min, max;
    ValueRef ref;
    int32_t* last;
    int32_t* redraw;
    Picture* picture;
    void (*paint)(void* record);
    void* record;
};

static void bar_handle(int mode, BarView& b) {
    // The low two bits select the kind; the read-only flag is tested separately on the whole
    // style.
    int kind = b.style & 3;
    switch (mode) {
    case GUI_MODE_INIT:
        // A painted bar gets 32-bit pixels for its own callback, the plain bars one byte per
        // pixel, and a caption bar has no picture at all.
        if (kind == GUI_BAR_PAINTED)
            picture_create32(b.picture, b.w, b.h);
        else if (kind != GUI_BAR_CAPTION)
            picture_create8(b.picture, b.w, b.h);
        break;
    case GUI_MODE_FREE: picture_free(b.picture); break;
    case GUI_MODE_DRAW:
        // A horizontal bar's caption ends just left of the bar, hence the negative column; other
        // kinds have it in the row below.
        if (kind == GUI_BAR_HORIZONTAL)
            gui_printf(-gui_text_visible_len(caption_or_empty(b.caption)), 0, "%s", caption_or_empty(b.caption));
        else
            gui_printf(0, b.h / 8, "%s", caption_or_empty(b.caption));
        *b.redraw = gui_redraw_count;
        break;
    case GUI_MODE_REFRESH: {
        if (kind == GUI_BAR_CAPTION) break;
        int v = b.ref.read();
        // An unchanged value is still drawn while the redraw count runs, so that a draw request
        // lasts for several refreshes.
        if (v == *b.last && *b.redraw <= 0) break;
        if (kind == GUI_BAR_PAINTED) {
            if (b.paint) b.paint(b.record);
        } else if (b.picture->pixels) {
            int range = b.max - b.min;
            uint8_t* p = (uint8_t*)b.picture->pixels;
            if (kind == GUI_BAR_HORIZONTAL) {
                // The clamp keeps both memset lengths non-negative when the value lies outside the
                // range. With 0 to 100 over 80 pixels, 50 lights 40 columns; an empty range lights
                // none.
                int lit = range ? clamp_int((v - b.min) * b.w / range, 0, b.w) : 0;
                for (int y = 0; y < b.h; y++) {
                    memset(p + y * b.w, 255, lit);
                    memset(p + y * b.w + lit, 64, b.w - lit);
                }
            } else {
                // Rows are stored from the top, so the dark part is filled first and the lit part
                // grows from the bottom.
                int lit = range ? clamp_int((v - b.min) * b.h / range, 0, b.h) : 0;
                memset(p, 64, (size_t)(b.h - lit) * b.w);
                memset(p + (size_t)(b.h - lit) * b.w, 255, (size_t)lit * b.w);
            }
        }
        gui_draw_picture_at(0, 0, b.picture);
        *b.last = v;
        if (*b.redraw > 0) (*b.redraw)--;
        break;
    }
    case GUI_MODE_INPUT: {
        if ((b.style & GUI_BAR_READ_ONLY) || kind == GUI_BAR_CAPTION) break;
        int x = gui_input.mouse_x, y = gui_input.mouse_y;
        int inside = gui_mouse_in(0, 0, b.w - 1, b.h - 1);
        int range = b.max - b.min;
        int horizontal = kind == GUI_BAR_HORIZONTAL;
        // A drag that began on the bar goes on after the pointer leaves it, as long as the record
        // holds the capture.
        if (gui_input.left_down && (inside || held_by(b.record))) {
            int v;
            // Beyond either end the exact limit is written. Inside, the divisor is the size minus
            // one, so that the last pixel reaches the maximum: over 80 pixels and 0 to 100, x = 79
            // gives 100 and x = 40 gives 50. Vertical bars count upwards.
            if (horizontal) {
                if (x < 0)
                    v = b.min;
                else if (x >= b.w)
                    v = b.max;
                else
                    v = b.w > 1 ? b.min + x * range / (b.w - 1) : b.min;
            } else {
                if (y < 0)
                    v = b.max;
                else if (y >= b.h)
                    v = b.min;
                else
                    v = b.h > 1 ? b.min + range * (b.h - 1 - y) / (b.h - 1) : b.min;
            }
            b.ref.write(v);
            capture_set();
        } else if (held_by(b.record)) {
            capture_release();
        }
        if (gui_input.wheel && inside) {
            int v = b.ref.read();
            int size = horizontal ? b.w : b.h;
            // A vertical bar of 256 values over 64 pixels moves 4 per notch, or 16 with Ctrl. Alt,
            // or a vertical bar with fewer values than pixels, moves by one.
            if (gui_input.alt || (!horizontal && range + 1 < b.h))
                v += gui_input.wheel;
            else
                v += gui_input.wheel * ((range + 1) / size) * (gui_input.ctrl ? 4 : 1);
            b.ref.write(clamp_int(v, b.min, b.max));
        }
        break;
    }
    }
}

// Adapts the record's typed callback to the untyped pointer in BarView; without a callback the
// picture is left as it is.
static void bar_paint(void* record) {
    GuiBarRecord* r = (GuiBarRecord*)record;
    if (r->draw) r->draw(r);
}
static void bar_cb_paint(void* record) {
    GuiBarCbRecord* r = (GuiBarCbRecord*)record;
    if (r->draw) r->draw(r);
}

static void kind_bar(int mode, void* data) {
    GuiBarRecord* r = (GuiBarRecord*)data;
    // Width and height are in cells in the record and in pixels in the view.
    BarView b = {r->style, r->caption, r->width * 8, r->height * 8, r->min, r->max, {r->value, nullptr, nullptr},
                 &r->last, &r->redraw, &r->picture, bar_paint, r};
    bar_handle(mode, b);
}

static void kind_bar_cb(int mode, void* data) {
    GuiBarCbRecord* r = (GuiBarCbRecord*)data;
    BarView b = {r->style, r->caption, r->width * 8, r->height * 8, r->min, r->max, {nullptr, r->get, r->set},
                 &r->last, &r->redraw, &r->picture, bar_cb_paint, r};
    bar_handle(mode, b);
}

// Numbers.

static void number_handle(int mode, const char* format, const char* suffix, int min, int max, ValueRef ref,
                          int32_t* last, int zone_width) {
    // A format receives the value twice, so it may show it in two notations; one that uses it once
    // ignores the extra argument.
    int v = ref.read();
    switch (mode) {
    case GUI_MODE_DRAW:
        if (format)
            gui_printf(0, 0, format, v, v);
        else
            gui_printf(0, 0, "%03d%s", v, caption_or_empty(suffix));
        *last = v;
        break;
    case GUI_MODE_REFRESH:
        if (v == *last) break;
        // Without a format just the three digits are printed again, and the suffix stays on screen
        // from the draw.
        if (format)
            gui_printf(0, 0, format, v, v);
        else
            gui_printf(0, 0, "%03d", v);
        *last = v;
        break;
    case GUI_MODE_INPUT:
        // zone_width is the last pixel included, not a count. The clamp applies after the wheel
        // step, so Ctrl's step of 4 stops at the limit.
        if (gui_input.wheel && gui_mouse_in(0, 0, zone_width, 7)) ref.write(clamp_int(v + wheel_steps(1), min, max));
        break;
    }
}

static void kind_number(int mode, void* data) {
    GuiNumberRecord* r = (GuiNumberRecord*)data;
    number_handle(mode, nullptr, r->suffix, r->min, r->max, {r->value, nullptr, nullptr}, &r->last, 24);
}

static void kind_number_cb(int mode, void* data) {
    GuiNumberCbRecord* r = (GuiNumberCbRecord*)data;
    number_handle(mode, nullptr, r->suffix, r->min, r->max, {nullptr, r->get, r->set}, &r->last, 24);
}

static void kind_number_fmt(int mode, void* data) {
    GuiNumberFmtRecord* r = (GuiNumberFmtRecord*)data;
    // width x 8 pixels wide: the zone's last pixel is one short of that
    number_handle(mode, r->format ? r->format : "%d", nullptr, r->min, r->max, {r->value, nullptr, nullptr},
                  &r->last, r->width * 8 - 1);
}

// Choice.

static void choice_print(const GuiChoiceRecord* r, int i, int selected, int after_old) {
    // An index outside the list prints nothing, so a getter may return -1 for no selection.
    if (i < 0 || i >= r->count) return;
    const GuiChoiceItem& it = r->items[i];
    // The caption is copied because gui_text_convert works on the buffer it is given, and the
    // item's own text must stay as it was.
    char caption[256];
    snprintf(caption, sizeof caption, "%s", caption_or_empty(it.caption));
    if (selected) {
        gui_text_convert(caption);
        if (r->plain)
            gui_printf(it.x, it.y, "#%02x#%s", r->selected_colour, caption);
        else
            gui_printf(it.x, it.y, "#%02x#%s#00#%c", r->selected_colour, caption, 251);
    } else if (after_old && !r->plain) {
        gui_printf(it.x, it.y, "#%02x#%s ", r->colour, caption);  // the space covers the mark
    } else {
        gui_printf(it.x, it.y, "#%02x#%s", r->colour, caption);
    }
}

static void kind_choice(int mode, void* data) {
    GuiChoiceRecord* r = (GuiChoiceRecord*)data;
    if (!r->items) return;
    switch (mode) {
    case GUI_MODE_DRAW:
        r->current = r->get ? r->get() : r->current;
        for (int i = 0; i < r->count; i++) choice_print(r, i, i == r->current, 0);
        break;
    case GUI_MODE_REFRESH: {
        int now = r->get ? r->get() : r->current;
        if (now == r->current) break;
        // The old item is repainted before current is overwritten, since current is the only
        // record of which item carries the mark.
        choice_print(r, r->current, 0, 1);
        r->current = now;
        choice_print(r, now, 1, 0);
        break;
    }
    case GUI_MODE_INPUT:
        for (int i = 0; i < r->count; i++) {
            const GuiChoiceItem& it = r->items[i];
            int n = gui_text_visible_len(caption_or_empty(it.caption));
            // A caption of 5 cells at column 2 reacts on pixels 16 to 55. Empty captions are
            // skipped, as they have no area to click.
            if (n && clicked(it.x * 8, it.y * 8, (it.x + n) * 8 - 1, it.y * 8 + 7)) {
                // Only the setter is called and current stays, so the next refresh sees the getter
                // differ and moves the mark.
                if (r->set) r->set(i);
                break;
            }
        }
        break;
    }
}

static void kind_button(int mode, void* data) {
    GuiButtonRecord* r = (GuiButtonRecord*)data;
    const char* c = caption_or_empty(r->caption);
    if (mode == GUI_MODE_DRAW) gui_printf(0, 0, "%s", c);
    if (mode == GUI_MODE_INPUT) {
        int n = gui_text_visible_len(c);
        // The handler passes its mode along with the record, and an empty caption cannot be
        // clicked.
        if (n && clicked(0, 0, n * 8 - 1, 7) && r->on_click) r->on_click(mode, r);
    }
}

// An index outside the list gives an empty caption, so a getter's odd value prints nothing and
// measures zero cells.
static const char* cycle_caption(const GuiCycleRecord* r, int i) {
    return (r->items && i >= 0 && i < r->count) ? caption_or_empty(r->items[i].caption) : "";
}

static void kind_cycle(int mode, void* data) {
    GuiCycleRecord* r = (GuiCycleRecord*)data;
    switch (mode) {
    case GUI_MODE_DRAW:
        r->current = r->get ? r->get() : 0;
        gui_printf(0, 0, "%s", cycle_caption(r, r->current));
        break;
    case GUI_MODE_REFRESH: {
        int now = r->get ? r->get() : r->current;
        if (now == r->current) break;
        // Measured before current changes, because the old caption's length decides how many cells
        // have to be blanked.
        int old = gui_text_visible_len(cycle_caption(r, r->current));
        r->current = now;
        print_padded(0, 0, cycle_caption(r, now), old);
        break;
    }
    case GUI_MODE_INPUT: {
        int n = gui_text_visible_len(cycle_caption(r, r->current));
        // Advances from the item on screen and wraps: with three items, 2 is followed by 0. The
        // caption changes at the next refresh, once the getter reports the new value.
        if (r->count > 0 && n && clicked(0, 0, n * 8 - 1, 7) && r->set) r->set((r->current + 1) % r->count);
        break;
    }
    }
}

static void kind_label(int mode, void* data) {
    // The data is the address of a text pointer, so the text can be exchanged and shows at the
    // next draw.
    const char* const* text = (const char* const*)data;
    if (mode == GUI_MODE_DRAW && text && *text) gui_printf(0, 0, "%s", *text);
}

static void kind_text_cb(int mode, void* data) {
    GuiTextCbRecord* r = (GuiTextCbRecord*)data;
    if (!r->get) return;
    int force = 0;
    switch (mode) {
    case GUI_MODE_DRAW: {
        // The text is copied into the record because a getter may hand back a static buffer that
        // its next call overwrites; the copy is what refresh compares with.
        snprintf(r->text, sizeof r->text, "%s", caption_or_empty(r->get(r->arg, &force)));
        gui_printf(0, 0, "%s", r->text);
        r->shown = gui_text_visible_len(r->text);
        break;
    }
    case GUI_MODE_REFRESH: {
        const char* t = caption_or_empty(r->get(r->arg, &force));
        // The getter can set force to have an equal text printed again.
        if (!force && !strcmp(t, r->text)) break;
        snprintf(r->text, sizeof r->text, "%s", t);
        // shown still holds the old length here and is updated afterwards; the other order would
        // leave the tail of a longer text standing.
        print_padded(0, 0, r->text, r->shown);
        r->shown = gui_text_visible_len(r->text);
        break;
    }
    case GUI_MODE_INPUT:
        // Called whenever the pointer is over the text, with no button test, so the callback has
        // to look at the buttons itself.
        if (gui_mouse_in(0, 0, r->shown * 8, 7) && r->on_input) r->on_input(r->arg);
        break;
    }
}

static void kind_custom(int mode, void* data) {
    GuiCustomRecord* r = (GuiCustomRecord*)data;
    switch (mode) {
    case GUI_MODE_DRAW:
        // Pending requests are dropped, as this draw already satisfies them.
        r->draw_request = 0;
        if (r->draw) r->draw(gui_origin.column, gui_origin.row, r);
        r->refresh_count = gui_redraw_count;
        break;
    case GUI_MODE_REFRESH:
        // The whole count is used up within one refresh, unlike the picture kinds, which spend one
        // per refresh.
        while (r->refresh_count > 0) {
            if (r->refresh) r->refresh(origin_x(), origin_y(), r);
            r->refresh_count--;
        }
        // Other code raises draw_request to have the draw callback run again. Note the units: draw
        // gets cells, while refresh and input get pixels.
        while (r->draw_request > 0) {
            if (r->draw) r->draw(gui_origin.column, gui_origin.row, r);
            r->draw_request--;
        }
        break;
    case GUI_MODE_INPUT:
        if (r->input) r->input(origin_x(), origin_y(), r);
        break;
    }
}

static void kind_image_radio(int mode, void* data) {
    GuiImageRadioRecord* r = (GuiImageRadioRecord*)data;
    if (!r->regions) return;
    switch (mode) {
    case GUI_MODE_DRAW: r->redraw = gui_redraw_count; break;
    case GUI_MODE_REFRESH:
        if (r->redraw <= 0) break;
        for (int i = 0; i < r->count; i++) {
            const GuiRegion& g = r->regions[i];
            // The strip holds the selected look at the region's own height and the unselected look
            // unselected_offset rows away from it.
            int sy = g.y0 + (i == r->current ? 0 : r->unselected_offset);
            // The blit gets screen pixels, so the origin is added; the click test below is
            // relative and does without it.
            gui_blit_key(origin_x() + r->x + g.x0, origin_y() + r->y + g.y0, g.x1 - g.x0 + 1, g.y1 - g.y0 + 1, r->strip,
                         g.x0, sy, 0);
        }
        r->redraw--;
        break;
    case GUI_MODE_INPUT:
        for (int i = 0; i < r->count; i++) {
            const GuiRegion& g = r->regions[i];
            // A click on the current region is ignored, so select runs only on a real change.
            if (i != r->current && clicked(r->x + g.x0, r->y + g.y0, r->x + g.x1, r->y + g.y1)) {
                r->current = i;
                r->redraw = gui_redraw_count;
                if (r->select) r->select(i);
                break;
            }
        }
        break;
    }
}

static void kind_link_list(int mode, void* data) {
    GuiLinkListRecord* r = (GuiLinkListRecord*)data;
    if (!r->items) return;
    for (int i = 0; i < r->count; i++) {
        const GuiChoiceItem& it = r->items[i];
        const char* c = caption_or_empty(it.caption);
        int n = gui_text_visible_len(c);
        if (mode == GUI_MODE_DRAW) gui_printf(it.x, it.y, "%s", c);
        // gui_cells_fill is given screen cells, so the origin is added, whereas gui_printf above
        // takes positions relative to the widget.
        if (mode == GUI_MODE_HIDE) gui_cells_fill(gui_origin.column + it.x, gui_origin.row + it.y, n, 1, 255, 0);
        if (mode == GUI_MODE_INPUT && n && clicked(it.x * 8, it.y * 8, (it.x + n) * 8 - 1, it.y * 8 + 7)) {
            if (r->on_click) r->on_click(i);
            break;
        }
    }
}

static void kind_subpanel(int mode, void* data) {
    // The data is the address of a panel pointer, so the nested panel can be exchanged or left
    // null, in which case nothing is done.
    GuiPanel* p = data ? *(GuiPanel**)data : nullptr;
    if (!p) return;
    switch (mode) {
    case GUI_MODE_DRAW:
        // The panel takes over this entry's cell rectangle before it is shown, since its own
        // entries are placed from it.
        p->x = gui_origin.column;
        p->y = gui_origin.row;
        p->w = gui_origin.columns;
        p->h = gui_origin.rows;
        gui_panel_show(p);
        break;
    case GUI_MODE_REFRESH:
        if (p->visible) gui_panel_refresh(p);
        break;
    case GUI_MODE_INPUT:
        if (p->visible) gui_panel_handle_input(p);
        break;
    case GUI_MODE_HIDE: gui_panel_hide(p); break;
    }
}

static void kind_picture(int mode, void* data) {
    GuiPictureRecord* r = (GuiPictureRecord*)data;
    switch (mode) {
    case GUI_MODE_DRAW: r->redraw = gui_redraw_count; break;
    case GUI_MODE_REFRESH:
        // The update runs before the count is tested, so a change it makes is drawn in this same
        // refresh.
        if (r->update) r->update(r);
        if (r->redraw > 0) {
            gui_draw_picture_at(0, 0, r->picture);
            r->redraw--;
        }
        break;
    case GUI_MODE_INPUT:
        if (r->input) r->input(r);
        break;
    }
}

static void kind_hook(int mode, void* data) {
    GuiHookRecord* r = (GuiHookRecord*)data;
    // The mask has one bit per mode, and the shift binds tighter than the AND. Modes above hide
    // are refused before the shift.
    if (mode <= GUI_MODE_HIDE && (r->mask >> mode & 1) && r->callback) r->callback(mode);
}

// Colour picker.

void gui_hue_colour(int hue, uint8_t* rgb) {
    hue = clamp_int(hue, 0, 255);
    // Six sectors of 256 steps each. Hue 64 gives 384, which is sector 1 with f = 128: red falls
    // to 127, green is full, blue is none.
    int sector = hue * 6 / 256;            // 0..5
    int f = (hue * 6 - sector * 256) * 255 / 255;  // 0..255 within the sector
    if (f > 255) f = 255;
    int up = f, down = 255 - f;
    // One row per sector and one column for red, green and blue, each entry naming the course that
    // channel follows.
    static const int8_t order[6][3] = {{0, 1, 2}, {3, 0, 2}, {2, 0, 1}, {2, 3, 0}, {1, 2, 0}, {0, 2, 3}};
    // 0 full, 1 rising, 2 none, 3 falling
    for (int c = 0; c < 3; c++) {
        int k = order[sector][c];
        rgb[c] = (uint8_t)(k == 0 ? 255 : k == 1 ? up : k == 2 ? 0 : down);
    }
}

static void rgb_paint_field(GuiRgbRecord* r) {
    // The picture is 40 pixels square: a 32 by 32 shade field at the top left, the swatch in the
    // eight columns beside it and the hue strip in the bottom eight rows.
    uint32_t* p = (uint32_t*)r->picture.pixels;
    if (!p) return;
    uint8_t h[3];
    gui_hue_colour(r->hue, h);
    // white to the hue across, bright to dark down
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            uint32_t v = 0;
            for (int c = 0; c < 3; c++) {
                // Both blends share one division to lose less to rounding. At the top left every
                // channel is 255, at the top right it equals the hue's own channel, and the bottom
                // row is 0.
                int level = (255 * 31 + (h[c] - 255) * x) * (31 - y) / (31 * 31);
                v |= (uint32_t)level << (16 - 8 * c);
            }
            p[y * 40 + x] = v;
        }
    for (int y = 32; y < 40; y++)
        for (int x = 0; x < 40; x++) {
            uint8_t s[3];
            // The last column gives hue 255; the input handler uses the same formula, so a click
            // picks the hue seen under the pointer.
            gui_hue_colour(x * 255 / 39, s);
            p[y * 40 + x] = ((uint32_t)s[0] << 16) | ((uint32_t)s[1] << 8) | s[2];
        }
}

static int rgb_colour(const GuiRgbRecord* r) {
    // With a channel missing the colour counts as black and never changes, so refresh does not
    // repaint the swatch.
    if (!r->red || !r->green || !r->blue) return 0;
    return (*r->red << 16) | (*r->green << 8) | *r->blue;
}

static void rgb_paint_swatch(GuiRgbRecord* r) {
    uint32_t* p = (uint32_t*)r->picture.pixels;
    if (!p) return;
    uint32_t v = (uint32_t)rgb_colour(r);
    for (int y = 0; y < 32; y++)
        for (int x = 32; x < 40; x++) p[y * 40 + x] = v;
}

static void kind_rgb(int mode, void* data) {
    GuiRgbRecord* r = (GuiRgbRecord*)data;
    switch (mode) {
    case GUI_MODE_INIT: picture_create32(&r->picture, 40, 40); break;
    case GUI_MODE_FREE: picture_free(&r->picture); break;
    case GUI_MODE_DRAW:
        rgb_paint_field(r);
        rgb_paint_swatch(r);
        r->last_colour = rgb_colour(r);
        r->redraw = gui_redraw_count;
        break;
    case GUI_MODE_REFRESH:
        // Catches changes made outside the picker too. Only the swatch follows, because the field
        // depends on the hue alone.
        if (rgb_colour(r) != r->last_colour) {
            r->last_colour = rgb_colour(r);
            rgb_paint_swatch(r);
            r->redraw = gui_redraw_count;
        }
        if (r->redraw > 0) {
            gui_draw_picture_at(0, 0, &r->picture);
            r->redraw--;
        }
        break;
    case GUI_MODE_INPUT: {
        int x = gui_input.mouse_x, y = gui_input.mouse_y;
        const uint32_t* p = (const uint32_t*)r->picture.pixels;
        // The drag flag and the capture together keep a pick going after the pointer leaves the
        // field; the flag alone could outlive a capture taken by another widget.
        if (gui_input.left_down && p && r->red && r->green && r->blue &&
            (gui_mouse_in(0, 0, 31, 31) || (r->drag && held_by(r)))) {
            // The colour is read back from the painted pixels, so what is seen is what is picked.
            // Clamping keeps a drag out of the swatch and the hue strip.
            uint32_t v = p[clamp_int(y, 0, 31) * 40 + clamp_int(x, 0, 31)];
            *r->red = (uint8_t)(v >> 16);
            *r->green = (uint8_t)(v >> 8);
            *r->blue = (uint8_t)v;
            r->drag = 1;
            capture_set();
            // Runs on each input pass while the button is held, not once per pick.
            if (r->picked) r->picked(r);
        } else if (r->drag) {
            r->drag = 0;
            if (held_by(r)) capture_release();
        }
        if (gui_input.left_pressed && gui_mouse_in(0, 32, 39, 39)) {
            r->hue = x * 255 / 39;
            rgb_paint_field(r);
            r->redraw = gui_redraw_count;
        }
        if (gui_input.wheel && gui_mouse_in(0, 0, 39, 39)) {
            int hue = r->hue + wheel_steps(4);
            // The remainder keeps its sign, so a hue of 2 turned down by 4 becomes -2 and then
            // 253. Turning the wheel keeps the hue within 0 to 254.
            hue %= 255;
            if (hue < 0) hue += 255;
            r->hue = hue;
            rgb_paint_field(r);
            r->redraw = gui_redraw_count;
        }
        break;
    }
    }
}

// Scope.

static void kind_scope(int mode, void* data) {
    GuiScopeRecord* r = (GuiScopeRecord*)data;
    int w = r->width * 8, h = r->height * 8, c = h / 2;
    // A scale of zero would divide by zero below, so it counts as 1.
    int scale = r->scale ? r->scale : 1;
    switch (mode) {
    case GUI_MODE_INIT:
        picture_create8(&r->picture, w, h);
        if (r->picture.pixels) memset(r->picture.pixels, 64, (size_t)w * h);
        break;
    case GUI_MODE_FREE: picture_free(&r->picture); break;
    case GUI_MODE_REFRESH: {
        uint8_t* p = (uint8_t*)r->picture.pixels;
        if (!p || w <= 0 || h <= 0) break;
        // The newest column is lit from the centre row to the value, upwards for positive ones: 20
        // at scale 2 with the centre at 16 lights rows 6 to 16. Larger values stop at the border.
        int v = r->value ? *r->value : 0;
        int lo, hi;
        if (v < 0)
            lo = c, hi = c + (-v) / scale > h - 1 ? h - 1 : c + (-v) / scale;
        else
            lo = c - v / scale < 0 ? 0 : c - v / scale, hi = c;
        for (int y = 0; y < h; y++) {
            // Source and target overlap by all but one pixel, which memcpy does not allow. The
            // picture scrolls on each refresh, whether or not the value changed.
            memmove(p + y * w, p + y * w + 1, w - 1);
            p[y * w + w - 1] = (y >= lo && y <= hi) ? 255 : 64;
        }
        gui_draw_picture_at(0, 0, &r->picture);
        break;
    }
    case GUI_MODE_INPUT:
        if (gui_input.left_down && (gui_mouse_in(0, 0, w - 1, h - 1) || held_by(r))) {
            // The reverse of the drawing: distance above the centre times scale. It is not
            // clamped, so dragging beyond the scope gives larger values.
            if (r->drag_output) *r->drag_output = (c - gui_input.mouse_y) * scale;
            capture_set();
        } else if (held_by(r)) {
            // Letting go returns the output to zero, as with a spring.
            if (r->drag_output) *r->drag_output = 0;
            capture_release();
        }
        break;
    }
}

// Knobs.

void gui_knob_angle_map_build() {
    for (int y = 0; y < 24; y++)
        for (int x = 0; x < 24; x++) {
            // clockwise from straight down: left is 90, up 180, right 270 degrees
            double a = atan2(-(double)(x - 11), (double)(y - 11)) * 180.0 / M_PI;
            if (a < 0) a += 360.0;
            int code;
            if (a < 30.0 || a > 330.0)
                code = 224;  // the gap at the bottom
            else
                code = clamp_int((int)((a - 30.0) * 224.0 / 300.0), 0, 223);
            gui_knob_angle_map[y * 24 + x] = (uint8_t)code;
        }
    knob_map_built = 1;
}

void gui_knob_render(Picture* picture, int value, int min, int max) {
    if (!knob_map_built) gui_knob_angle_map_build();
    uint8_t* p = (uint8_t*)picture->pixels;
    // The loops assume a picture of 24 by 24 bytes; another size is left untouched.
    if (!p || picture->width != 24 || picture->height != 24) return;
    // The value is scaled to the same codes as the map: 64 out of 0 to 127 gives 112, straight up.
    // Equal limits give 0 and so an unlit knob.
    int k = max != min ? (value - min) * 223 / (max - min) : 0;
    for (int y = 0; y < 24; y++)
        for (int x = 0; x < 24; x++) {
            int dx = x - 11, dy = y - 11;
            int code = gui_knob_angle_map[y * 24 + x];
            uint8_t v;
            // Pixels in the gap or 12 and more pixels from the centre get 0; of the rest, those
            // with codes below k are lit.
            if (code >= 224 || dx * dx + dy * dy >= 144)
                v = 0;
            else
                v = code >= k ? 64 : 255;
            p[y * 24 + x] = v;
        }
}

static void knob_handle(int mode, int min, int max, ValueRef ref, int32_t* last, int32_t* redraw, Picture* pic,
                        const void* record) {
    switch (mode) {
    case GUI_MODE_INIT: picture_create8(pic, 24, 24); break;
    case GUI_MODE_FREE: picture_free(pic); break;
    case GUI_MODE_DRAW: *redraw = gui_redraw_count; break;
    case GUI_MODE_REFRESH: {
        int v = ref.read();
        // The count is armed before it is tested, so a changed value is rendered at once and then
        // drawn for the remaining refreshes.
        if (v != *last) *redraw = gui_redraw_count;
        if (*redraw <= 0) break;
        gui_knob_render(pic, v, min, max);
        gui_draw_picture_at(0, 0, pic);
        *last = v;
        (*redraw)--;
        break;
    }
    case GUI_MODE_INPUT: {
        if (!knob_map_built) gui_knob_angle_map_build();
        int v = ref.read();
        int range = max - min;
        int inside = gui_mouse_in(0, 0, 23, 23);
        if (gui_input.left_down && (inside || held_by(record))) {
            int x = clamp_int(gui_input.mouse_x, 0, 23), y = clamp_int(gui_input.mouse_y, 0, 23);
            int code = gui_knob_angle_map[y * 24 + x];
            if (code < 224) {
                // Code 223 gives exactly the maximum and code 0 the minimum, matching the scaling
                // used for painting.
                int nv = min + code * range / 223;
                // With 0 to 127 a drag may move by at most 31 per pass, so going from 120 to 5 by
                // crossing the gap is ignored, while a fresh press may jump anywhere.
                int jump = nv > v ? nv - v : v - nv;
                // a drag may not leap across the gap
                if (gui_input.left_pressed || jump <= range / 4) ref.write(nv);
            } else if (gui_input.left_pressed) {
                if (v < min + 16)
                    ref.write(min);
                else if (v > max - 16)
                    ref.write(max);
            }
            capture_set();
        } else if (held_by(record)) {
            capture_release();
        }
        if (gui_input.wheel && inside) {
            // Ranges above 64 move by 4 per notch and by 16 with Ctrl; smaller ranges, or Alt,
            // move by one.
            int step = (range > 64 && !gui_input.alt) ? 4 * (gui_input.ctrl ? 4 : 1) : 1;
            // The value is read again because the drag above may have written it in this same
            // pass.
            ref.write(clamp_int(ref.read() + gui_input.wheel * step, min, max));
        }
        break;
    }
    }
}

static void kind_knob(int mode, void* data) {
    GuiKnobRecord* r = (GuiKnobRecord*)data;
    knob_handle(mode, r->min, r->max, {r->value, nullptr, nullptr}, &r->last, &r->redraw, &r->picture, r);
}

static void kind_knob_cb(int mode, void* data) {
    GuiKnobCbRecord* r = (GuiKnobCbRecord*)data;
    knob_handle(mode, r->min, r->max, {nullptr, r->get, r->set}, &r->last, &r->redraw, &r->picture, r);
}

static void kind_toggle(int mode, void* data) {
    GuiToggleRecord* r = (GuiToggleRecord*)data;
    if (!r->flag) return;
    auto caption = [r](int on) { return caption_or_empty(on ? r->caption_on : r->caption_off); };
    // Any non-zero flag counts as 1, so different true values do not cause a reprint.
    int on = *r->flag ? 1 : 0;
    switch (mode) {
    case GUI_MODE_DRAW:
        gui_printf(0, 0, "%s", caption(on));
        r->last = (uint8_t)on;
        break;
    case GUI_MODE_REFRESH:
        if (on == r->last) break;
        print_padded(0, 0, caption(on), gui_text_visible_len(caption(r->last)));
        r->last = (uint8_t)on;
        break;
    case GUI_MODE_INPUT: {
        // The click zone follows the caption on screen, which is the one for last, even if the
        // flag has changed since.
        int n = gui_text_visible_len(caption(r->last));
        if (n && clicked(0, 0, n * 8 - 1, 7)) *r->flag = (uint8_t)!*r->flag;
        break;
    }
    }
}

// Pads.

static int scaled_round(int num, int den) {
    // num / den rounded half up, den > 0
    if (den <= 0) return 0;
    // Division truncates towards zero, so negative results with a remainder are lowered by one to
    // round down. 5 / 2 gives 12 / 4 = 3, and -3 / 4 gives -2 / 8 = 0, which becomes -1.
    int q = (2 * num + den) / (2 * den);
    if (2 * num + den < 0 && (2 * num + den) % (2 * den)) q--;
    return q;
}

static void pad_paint(Picture* pic, int w, int h, int x, int y, int x_min, int x_max, int y_min, int y_max,
                      void (*background)(Picture*)) {
    uint8_t* p = (uint8_t*)pic->pixels;
    if (!p || w <= 0 || h <= 0) return;
    memset(p, 64, (size_t)w * h);
    // Called after the fill and before the cross, so the cross stays on top of whatever it paints.
    if (background) background(pic);
    int px = x_max != x_min ? scaled_round((x - x_min) * (w - 1), x_max - x_min) : 0;
    int py = y_max != y_min ? scaled_round((y - y_min) * (h - 1), y_max - y_min) : 0;
    // A point outside the pad draws no cross at all instead of one pinned to the border.
    if (px < 0 || py < 0 || px >= w || py >= h) return;
    p[py * w + px] = 255;
    // Each arm pixel is checked on its own, so a cross near an edge is cut off and does not wrap
    // into the next row.
    for (int d = 1; d <= 2; d++) {
        if (px - d >= 0) p[py * w + px - d] = 255;
        if (px + d < w) p[py * w + px + d] = 255;
        if (py - d >= 0) p[(py - d) * w + px] = 255;
        if (py + d < h) p[(py + d) * w + px] = 255;
    }
}

// The pad's drag: 1 when x, y changed.
static int pad_input(int w, int h, int x_min, int x_max, int y_min, int y_max, int* x, int* y, const void* record) {
    int changed = 0;
    if (gui_input.left_down && (gui_mouse_in(0, 0, w - 1, h - 1) || held_by(record))) {
        // Clamping lets a drag outside the pad slide along its edge, and dividing by the size
        // minus one makes the last pixel reach the upper limit.
        int mx = clamp_int(gui_input.mouse_x, 0, w - 1), my = clamp_int(gui_input.mouse_y, 0, h - 1);
        *x = w > 1 ? x_min + (x_max - x_min) * mx / (w - 1) : x_min;
        *y = h > 1 ? y_min + (y_max - y_min) * my / (h - 1) : y_min;
        capture_set();
        // Set on each pass of a drag without comparing the old values, so a caller's callback may
        // run repeatedly with the same point.
        changed = 1;
    } else if (held_by(record)) {
        capture_release();
    }
    // The middle button centres the point; with 0 to 127 that is 63, as the division drops the
    // half.
    if (gui_input.middle_pressed && gui_mouse_in(0, 0, w - 1, h - 1)) {
        *x = (x_min + x_max) / 2;
        *y = (y_min + y_max) / 2;
        changed = 1;
    }
    return changed;
}

static void kind_xypad(int mode, void* data) {
    GuiXyPadRecord* r = (GuiXyPadRecord*)data;
    // Both pointers have to be set before init, because without them not even the picture is
    // created.
    if (!r->x || !r->y) return;
    switch (mode) {
    // Width and height are in pixels here, not in cells as for the bars and the scope.
    case GUI_MODE_INIT: picture_create8(&r->picture, r->width, r->height); break;
    case GUI_MODE_FREE: picture_free(&r->picture); break;
    case GUI_MODE_DRAW: r->redraw = gui_redraw_count; break;
    case GUI_MODE_REFRESH:
        if (*r->x != r->last_x || *r->y != r->last_y) r->redraw = gui_redraw_count;
        if (r->redraw <= 0) break;
        pad_paint(&r->picture, r->width, r->height, *r->x, *r->y, r->x_min, r->x_max, r->y_min, r->y_max,
                  r->background);
        gui_draw_picture_at(0, 0, &r->picture);
        r->last_x = *r->x, r->last_y = *r->y;
        r->redraw--;
        break;
    case GUI_MODE_INPUT:
        pad_input(r->width, r->height, r->x_min, r->x_max, r->y_min, r->y_max, r->x, r->y, r);
        break;
    }
}

static void kind_xypad_cb(int mode, void* data) {
    GuiXyPadCbRecord* r = (GuiXyPadCbRecord*)data;
    switch (mode) {
    case GUI_MODE_INIT: picture_create8(&r->picture, r->width, r->height); break;
    case GUI_MODE_FREE: picture_free(&r->picture); break;
    case GUI_MODE_DRAW: r->redraw = gui_redraw_count; break;
    case GUI_MODE_REFRESH:
        // The callback may overwrite the record's point first, so a position changed elsewhere is
        // compared and drawn in this refresh.
        if (r->update) r->update(&r->x, &r->y);
        if (r->x != r->last_x || r->y != r->last_y) r->redraw = gui_redraw_count;
        if (r->redraw <= 0) break;
        pad_paint(&r->picture, r->width, r->height, r->x, r->y, r->x_min, r->x_max, r->y_min, r->y_max, r->background);
        gui_draw_picture_at(0, 0, &r->picture);
        r->last_x = r->x, r->last_y = r->y;
        r->redraw--;
        break;
    case GUI_MODE_INPUT:
        if (pad_input(r->width, r->height, r->x_min, r->x_max, r->y_min, r->y_max, &r->x, &r->y, r) && r->set)
            r->set(r->x, r->y);
        break;
    }
}

// Modulation sources.

static int modsrc_count(int generators) {
    // Gives 2 to 8 sources: two controllers, two for the touch pad and four generators when both
    // the kind and the global switch allow them.
    return 2 + (gui_modsrc_touch_pad ? 2 : 0) + (generators && gui_modsrc_generators ? 4 : 0);
}

// The source's shown name and the byte its target gets.
static int modsrc_source(const GuiModSrcRecord* r, int i, char* name, size_t size) {
    // Sources are numbered controllers first, then the touch pad, then generators, and absent
    // groups leave no hole. With the touch pad on, index 5 becomes 1 after both subtractions and
    // names "gn2" with code 2; with it off, the same index is "gn4".
    if (i < 2) {
        snprintf(name, size, "%03d", r->controllers[i]);
        return r->controllers[i];
    }
    i -= 2;
    if (gui_modsrc_touch_pad) {
        if (i < 2) {
            snprintf(name, size, "%s", i ? "tpy" : "tpx");
            return i ? 77 : 76;
        }
        i -= 2;
    }
    snprintf(name, size, "gn%d", i + 1);
    return i + 1;
}

static void modsrc_handle(int mode, GuiModSrcRecord* r, int generators) {
    int count = modsrc_count(generators);
    // The count can shrink when a global switch is turned off, so a stored index is checked on
    // each call and falls back to the first source.
    if (r->source < 0 || r->source >= count) r->source = 0;
    char name[16];
    int code = modsrc_source(r, r->source, name, sizeof name);
    int len = gui_text_visible_len(name);
    switch (mode) {
    // No source is -1, so falling through to refresh always prints.
    case GUI_MODE_DRAW: r->last_source = -1; [[fallthrough]];
    case GUI_MODE_REFRESH:
        if (r->last_source == r->source && r->last_on == r->on) break;
        gui_printf(0, 0, "#03#%s~166~%s", name, r->on ? "#01#~162~~163~" : "#05#~160~~161~");
        r->last_source = r->source;
        r->last_on = r->on;
        break;
    case GUI_MODE_INPUT: {
        int changed = 0;
        if (clicked(0, 0, len * 8 - 1, 7)) {
            r->source = (r->source + 1) % count;
            code = modsrc_source(r, r->source, name, sizeof name);
            changed = 1;
        } else if (clicked(len * 8 + 8, 0, len * 8 + 23, 7)) {
            r->on = !r->on;
            changed = 1;
        }
        // The target is written only on a click, with the source's code when on and 0 when off.
        if (changed && r->target) *r->target = r->on ? (uint8_t)code : 0;
        break;
    }
    }
}

static void kind_modsrc(int mode, void* data) { modsrc_handle(mode, (GuiModSrcRecord*)data, 0); }
static void kind_modsrc_gen(int mode, void* data) { modsrc_handle(mode, (GuiModSrcRecord*)data, 1); }

// Selectors: one handler over the four ways of reaching the value and the captions.

struct SelectorView {
    int count;
    // The record is passed back to each function, so that they need no state of their own.
    int (*read)(void* record);
    void (*write)(void* record, int v);
    const char* (*caption)(void* record, int i);
    int32_t* last;
    void* record;
};

static void selector_handle(int mode, const SelectorView& s) {
    if (s.count <= 0) return;
    int v = s.read(s.record);
    auto caption = [&s](int i) {
        return (i >= 0 && i < s.count) ? caption_or_empty(s.caption(s.record, i)) : "";
    };
    int len = gui_text_visible_len(caption(v));
    switch (mode) {
    // Prints nothing itself; last becomes -1 and the following refresh prints the selector.
    case GUI_MODE_DRAW: *s.last = -1; break;
    case GUI_MODE_REFRESH: {
        if (v == *s.last) break;
        int old = *s.last >= 0 ? gui_text_visible_len(caption(*s.last)) : 0;
        // Two arrow cells, the caption, two arrow cells, then spaces. The padding comes after the
        // right arrows because they move left along with a shorter caption and would otherwise
        // leave their old cells behind.
        gui_printf(0, 0, "#0a#~17~~181~#00#%s#0a#~181~~16~%*s", caption(v), old > len ? old - len : 0, "");
        *s.last = v;
        break;
    }
    case GUI_MODE_INPUT:
        // The left arrows step back and the right ones forward, both wrapping: with four items 0
        // goes to 3 and 3 to 0.
        if (clicked(0, 0, 13, 7))
            s.write(s.record, v == 0 ? s.count - 1 : v - 1);
        else if (clicked(len * 8 + 16, 0, len * 8 + 29, 7))
            s.write(s.record, (v + 1) % s.count);
        else if (gui_input.wheel && gui_mouse_in(16, 0, len * 8 + 16, 7)) {
            // The remainder can be negative, so -1 with four items is brought back to 3.
            int n = (v + gui_input.wheel) % s.count;
            s.write(s.record, n < 0 ? n + s.count : n);
        }
        break;
    }
}

// Without a value the selector reads 0 and ignores writes, so it keeps showing its first caption.
static int sel_read(void* rec) {
    GuiSelectorRecord* r = (GuiSelectorRecord*)rec;
    return r->value ? *r->value : 0;
}
static void sel_write(void* rec, int v) {
    GuiSelectorRecord* r = (GuiSelectorRecord*)rec;
    // Stored in one byte, so the item count must not exceed 256.
    if (r->value) *r->value = (uint8_t)v;
}
static const char* sel_caption(void* rec, int i) {
    GuiSelectorRecord* r = (GuiSelectorRecord*)rec;
    return r->items ? r->items[i].caption : nullptr;
}
static void kind_selector(int mode, void* data) {
    GuiSelectorRecord* r = (GuiSelectorRecord*)data;
    selector_handle(mode, {r->count, sel_read, sel_write, sel_caption, &r->last, r});
}

static int selcb_read(void* rec) {
    GuiSelectorCbRecord* r = (GuiSelectorCbRecord*)rec;
    return r->get ? r->get() : 0;
}
static void selcb_write(void* rec, int v) {
    GuiSelectorCbRecord* r = (GuiSelectorCbRecord*)rec;
    // Nothing is stored in the record: the change shows once the getter returns the new index.
    if (r->set) r->set(v);
}
static const char* selcb_caption(void* rec, int i) {
    GuiSelectorCbRecord* r = (GuiSelectorCbRecord*)rec;
    return r->items ? r->items[i].caption : nullptr;
}
static void kind_selector_cb(int mode, void* data) {
    GuiSelectorCbRecord* r = (GuiSelectorCbRecord*)data;
    selector_handle(mode, {r->count, selcb_read, selcb_write, selcb_caption, &r->last, r});
}

static int seltext_read(void* rec) {
    GuiSelectorTextRecord* r = (GuiSelectorTextRecord*)rec;
    return r->value ? *r->value : 0;
}
static void seltext_write(void* rec, int v) {
    GuiSelectorTextRecord* r = (GuiSelectorTextRecord*)rec;
    if (r->value) *r->value = (uint8_t)v;
}
static const char* seltext_caption(void* rec, int i) {
    GuiSelectorTextRecord* r = (GuiSelectorTextRecord*)rec;
    // The callback is asked only for indexes within the count, since selector_handle checks the
    // range first.
    return r->caption_of ? r->caption_of(i) : nullptr;
}
static void kind_selector_text(int mode, void* data) {
    GuiSelectorTextRecord* r = (GuiSelectorTextRecord*)data;
    selector_handle(mode, {r->count, seltext_read, seltext_write, seltext_caption, &r->last, r});
}

static int sellist_read(void* rec) {
    GuiSelectorListRecord* r = (GuiSelectorListRecord*)rec;
    return r->value ? *r->value : 0;
}
static void sellist_write(void* rec, int v) {
    GuiSelectorListRecord* r = (GuiSelectorListRecord*)rec;
    if (r->value) *r->value = (uint8_t)v;
}
static const char* sellist_caption(void* rec, int i) {
    GuiSelectorListRecord* r = (GuiSelectorListRecord*)rec;
    // Each entry is the address of a caption pointer, so a text exchanged at run time is picked up
    // the next time the selector prints.
    return (r->captions && r->captions[i]) ? *r->captions[i] : nullptr;
}
static void kind_selector_list(int mode, void* data) {
    GuiSelectorListRecord* r = (GuiSelectorListRecord*)data;
    selector_handle(mode, {r->count, sellist_read, sellist_write, sellist_caption, &r->last, r});
}

static void kind_focus(int mode, void* data) {
    GuiFocusRecord* r = (GuiFocusRecord*)data;
    // The claim is a single shared flag set at draw and dropped at hide, so such a panel holds the
    // keyboard for as long as it is shown.
    if (mode == GUI_MODE_DRAW && r->claim) gui_keyboard_claim = 1;
    if (mode == GUI_MODE_HIDE && r->claim) gui_keyboard_claim = 0;
    if (mode == GUI_MODE_INPUT && r->callback) r->callback(mode, r);
}

// Text input.

// Typed "#", "~" and "^" are shown as themselves, never read as escapes.
static void escape_typed(const char* text, char* out, size_t size) {
    size_t o = 0;
    // Keeps room for a doubled character and the terminator, so "a#b" becomes "a##b" and a long
    // text is cut between characters, never inside a pair.
    for (const char* p = text; *p && o + 2 < size; p++) {
        if (*p == '#' || *p == '~' || *p == '^') out[o++] = *p;
        out[o++] = *p;
    }
    out[o] = 0;
}

static void kind_input(int mode, void* data) {
    GuiInputFieldRecord* r = (GuiInputFieldRecord*)data;
    if (!r->text || r->maximum < 0) return;
    switch (mode) {
    case GUI_MODE_DRAW:
        r->caption_length = gui_text_visible_len(caption_or_empty(r->caption));
        gui_printf(0, 0, "%s", caption_or_empty(r->caption));
        // The undo buffer is allocated at the first draw and reused by later ones. If that fails
        // it stays null, and editing works without a way back.
        if (!r->undo) {
            alloc_mem(&r->undo, (size_t)r->maximum + 1);
            if (r->undo) r->undo[0] = 0;
        }
        r->changed = 1;
        break;
    case GUI_MODE_REFRESH: {
        // The end of editing is handled one refresh after the key, so on_done does not run inside
        // the key handling.
        if (r->done) {
            r->done = 0;
            gui_keyboard_claim = 0;
            if (r->on_done) r->on_done(r);
        }
        if (!r->changed) break;
        r->changed = 0;
        int len = (int)strlen(r->text);
        // A text shorter than the field is shown whole. A longer one shows its tail, where typing
        // happens: 30 characters in a field of 20 start at character 10.
        int fits = len < r->visible;
        const char* part = fits ? r->text : r->text + (len - r->visible > 0 ? len - r->visible : 0);
        char shown[2048], typed[1536];
        escape_typed(part, typed, sizeof typed);
        int o = snprintf(shown, sizeof shown, "%s%s", typed, fits ? "#0c#" : "");
        // Fills the unused cells of the field. The reserve of 6 bytes covers one five-character
        // escape and its terminator.
        for (int i = fits ? len : r->visible; i < r->visible && o < (int)sizeof shown - 6; i++)
            o += snprintf(shown + o, sizeof shown - o, "~207~");
        // The left mark differs once the start of the text is out of view.
        gui_printf(r->caption_length, 0, "#0c#%s#00#%s#0c#~209~", fits ? "~208~" : "~203~", shown);
        // The extra cell accounts for the left mark, so the cursor stands behind the last
        // character shown.
        if (held_by(r)) gui_cursor_move(r->caption_length + 1 + (fits ? len : r->visible), 0);
        break;
    }
    case GUI_MODE_INPUT:
        if (!held_by(r)) {
            if (clicked(0, 0, r->caption_length * 8 + r->visible * 8 + 31, 7)) {
                // The text is saved when editing starts, which is what Escape later restores.
                if (r->undo) snprintf(r->undo, (size_t)r->maximum + 1, "%s", r->text);
                int len = (int)strlen(r->text);
                gui_cursor_move(r->caption_length + 1 + (len < r->visible ? len : r->visible), 0);
                gui_cursor_show();
                capture_set();
                gui_keyboard_claim = 1;
            }
            break;
        }
        // While the field holds the capture only typed characters matter; a click elsewhere does
        // not end editing here, Enter or Escape does.
        if (gui_input.event != GUI_EVENT_CHAR) break;
        {
            int c = gui_input.character;
            int len = (int)strlen(r->text);
            if (c >= 32 && c <= 127) {
                // The text buffer has to hold maximum + 1 bytes, as the terminator is written
                // after the last allowed character. Capitals are stored in lower case.
                if (len < r->maximum) {
                    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
                    r->text[len] = (char)c;
                    r->text[len + 1] = 0;
                }
            } else if (c == 8) {
                if (len > 0) r->text[len - 1] = 0;
            } else if (c == 13 || c == 27) {
                // Enter (13) keeps the text and Escape (27) puts the saved one back; both end the
                // capture and leave the rest to refresh.
                if (c == 27 && r->undo) snprintf(r->text, (size_t)r->maximum + 1, "%s", r->undo);
                capture_release();
                gui_cursor_hide();
                r->done = 1;
            }
            r->changed = 1;
        }
        break;
    }
}

// Grid.

static void grid_cell_draw(GuiGridRecord* r, int i) {
    // Indexes outside the grid are accepted and ignored, which lets refresh pass a hover of -1
    // unchecked.
    if (i < 0 || i >= r->columns * r->rows || !r->draw) return;
    // Cells are numbered row by row: with four columns, cell 6 is in column 2 of row 1.
    int x = origin_x() + r->x0 + (i % r->columns) * r->dx;
    int y = origin_y() + r->y0 + (i / r->columns) * r->dy;
    r->draw(i, r->used ? r->used(i) : 1, x, y, i == r->hover);
}

static void kind_grid(int mode, void* data) {
    GuiGridRecord* r = (GuiGridRecord*)data;
    int cells = r->columns * r->rows;
    if (r->columns <= 0 || r->rows <= 0) return;
    switch (mode) {
    case GUI_MODE_DRAW: r->redraw = 1; break;
    case GUI_MODE_REFRESH:
        // A hover of -2 is a second way to ask for a full redraw, besides the redraw flag.
        if (r->redraw || r->hover == -2) {
            if (r->hover == -2) r->hover = -1;
            for (int i = 0; i < cells; i++) grid_cell_draw(r, i);
            r->redraw = 0;
        } else if (r->hover != r->previous_hover) {
            // When only the hover moved, the cell that lost it and the one that gained it are the
            // only two painted.
            grid_cell_draw(r, r->previous_hover);
            grid_cell_draw(r, r->hover);
        }
        r->previous_hover = r->hover;
        break;
    case GUI_MODE_INPUT: {
        int found = -1, answer = 0;
        for (int i = 0; i < cells && found < 0; i++) {
            // Unused cells are still drawn but can be neither hovered nor clicked.
            if (r->used && !r->used(i)) continue;
            int cx = r->x0 + (i % r->columns) * r->dx, cy = r->y0 + (i / r->columns) * r->dy;
            // The hit test gets the pointer relative to the cell's corner. Its non-zero answer
            // goes on to click, so a cell can tell its parts apart; without a hit function no cell
            // reacts.
            int h = r->hit ? r->hit(i, gui_input.mouse_x - cx, gui_input.mouse_y - cy) : 0;
            if (h) found = i, answer = h;
        }
        r->hover = found;
        if (found >= 0 && r->click) {
            // The last argument tells the buttons apart: 0 for left, 1 for right.
            if (gui_input.left_pressed) r->click(found, answer, 0);
            if (gui_input.right_pressed) r->click(found, answer, 1);
        }
        break;
    }
    }
}

// Zones.

static void kind_zones(int mode, void* data) {
    GuiZonesRecord* r = (GuiZonesRecord*)data;
    if (!r->zones) return;
    switch (mode) {
    case GUI_MODE_DRAW:
        // A state of -1 matches none that refresh computes from non-negative states, so each zone
        // is repainted.
        for (int i = 0; i < r->count; i++) r->zones[i].last_state = -1;
        break;
    case GUI_MODE_REFRESH:
        for (int i = 0; i < r->count; i++) {
            GuiZone& z = r->zones[i];
            // Hovering adds 2, so a state_of that answers 0 or 1 yields four looks, and state 3 is
            // taken from three row heights further down the strip.
            int state = (r->state_of ? r->state_of(i) : 0) + (i == r->hover ? 2 : 0);
            if (state != z.last_state) {
                z.last_state = state;
                z.redraw = gui_redraw_count;
            }
            if (z.redraw <= 0) continue;
            gui_blit_key(origin_x() + r->x + z.x0, origin_y() + r->y + z.y0, z.x1 - z.x0 + 1, z.y1 - z.y0 + 1,
                         r->strip, z.x0, z.y0 + state * r->row_height, 0);
            z.redraw--;
        }
        break;
    case GUI_MODE_INPUT:
        // Cleared on each pass, so leaving the zones removes the highlight. Where zones overlap,
        // the first one wins.
        r->hover = -1;
        for (int i = 0; i < r->count; i++) {
            const GuiZone& z = r->zones[i];
            if (gui_mouse_in(r->x + z.x0, r->y + z.y0, r->x + z.x1, r->y + z.y1)) {
                r->hover = i;
                break;
            }
        }
        if (gui_input.left_pressed && r->hover >= 0 && r->on_click) r->on_click(r->hover);
        break;
    }
}

// Marker.

static void kind_marker(int mode, void* data) {
    GuiMarkerRecord* r = (GuiMarkerRecord*)data;
    if (!r->position) return;
    switch (mode) {
    case GUI_MODE_REFRESH: {
        // Drawn on each refresh with no comparison; a negative position hides the marker and also
        // keeps it from being grabbed.
        int p = r->position(r->width);
        if (p >= 0 && r->draw) r->draw(origin_x() + p, origin_y());
        r->last_position = p;
        break;
    }
    case GUI_MODE_INPUT: {
        int x = gui_input.mouse_x;
        if (!r->dragging) {
            // Uses the position stored by the last refresh, so what can be grabbed is the marker
            // as it was last drawn.
            if (gui_input.left_pressed && r->last_position >= 0 && r->can_grab && r->can_grab(r->last_position, 0)) {
                r->dragging = 1;
                // kept as the offset from the grabbed position: later refreshes move last_position
                r->grab_offset = x - r->last_position;
                capture_set();
            }
            break;
        }
        // Letting go is tested before any move, so the release pass itself no longer changes the
        // position.
        if (!gui_input.left_down) {
            r->dragging = 0;
            capture_release();
            break;
        }
        if (!r->set) break;
        // Past either end the limit is set directly, without the grab offset, so both ends can be
        // reached wherever the marker was grabbed.
        if (x >= r->width)
            r->set(r->width - 1, r->width);
        else if (x < 0)
            r->set(0, r->width);
        else {
            // A marker at 40 grabbed at 43 keeps an offset of 3, so the pointer at 60 sets 57 and
            // the marker does not jump. Results outside the width are ignored.
            int p = x - r->grab_offset;
            if (p >= 0 && p < r->width) r->set(p, r->width);
        }
        break;
    }
    }
}

// The position in this table is the kind number, so the order has to follow the kind constants and
// a new kind needs its handler at the matching place. Entry 32 is null: that kind has no handler.
const GuiWidgetHandler gui_widget_handlers[GUI_KIND_COUNT] = {
    kind_bar,          kind_number,        kind_choice,      kind_button,     kind_cycle,
    kind_label,        kind_text_cb,       kind_custom,      kind_image_radio, kind_link_list,
    kind_subpanel,     kind_picture,       kind_hook,        kind_rgb,        kind_scope,
    kind_knob,         kind_toggle,        kind_xypad,       kind_modsrc,     kind_selector,
    kind_focus,        kind_input,         kind_grid,        kind_number_cb,  kind_selector_cb,
    kind_zones,        kind_marker,        kind_xypad_cb,    kind_selector_text, kind_knob_cb,
    kind_modsrc_gen,   kind_bar_cb,        nullptr,          kind_number_fmt, kind_selector_list,
};
