/*
 * Draws the outline and zone markers around the output preview, and a tabbed monitor showing a
 * histogram, timeline events, log lines or the last MIDI message. Two page tables tie these
 * callbacks to panels, and output_page_build must run first because it makes the pictures, fills
 * in the custom records and registers both panels. Refresh hooks and input handlers mostly just
 * change output_page or the mixer's view mode and set a record's draw_request; the draw callbacks
 * then read that state. Monitor tabs are painted into one shared off-screen picture before being
 * copied to the screen.
 */
#include "gui/page_output.h"

#include <cstdio>
#include <cstring>

#include "base/frame.h"
#include "base/gui_calls.h"
#include "base/log.h"
#include "base/midi.h"
#include "base/util.h"
#include "core/engine.h"
#include "core/timeline.h"
#include "gfx/font.h"
#include "gfx/scale.h"
#include "gui/cells.h"
#include "gui/draw.h"
#include "gui/panel.h"
#include "mixer/input_state.h"
#include "mixer/mixer.h"

OutputPage output_page;
GuiPanel output_page_panel;
GuiPanel monitor_page_panel;

// Styles are the order of the F-keys; preview selections the mixer's view_mode.
static const uint8_t style_views[OUTPUT_STYLES] = {0, 7, 5, 6, 1, 2, 3, 4};
// Outline colour of each preview selection (R, G, B).
static const uint8_t view_colours[8][3] = {
    {255, 255, 255}, {255, 128, 128}, {128, 255, 128}, {128, 128, 255},
    {200, 200, 200}, {255, 64, 255},  {64, 255, 255},  {255, 255, 64},
};
// One colour for each of the four dotted lines of style 7; they repeat rows 1 to 4 of
// view_colours.
static const uint8_t four_colours[4][3] = {{255, 128, 128}, {128, 255, 128}, {128, 128, 255}, {200, 200, 200}};
// Same grey as the 0x202020 background strip made in output_page_build, so erased outline lines
// blend into it.
static const uint8_t background_rgb[3] = {0x20, 0x20, 0x20};
static const uint8_t monitor_rgb[3] = {0x10, 0x10, 0x10};
static const uint8_t monitor_frame_rgb[3] = {0x80, 0x80, 0x80};

// Both tests are needed: ending a hold clears only active, so data can still name the record
// afterwards.
static int held_by(const void* record) { return gui_capture.active && gui_capture.data == record; }

// Monitor.

static GuiCustomRecord monitor_custom;

// Out-of-range tabs leave the current one in place. The tab bodies are drawn later by
// monitor_draw, which reads monitor_tab.
void monitor_tab_select(int tab) {
    if (tab < 0 || tab >= MONITOR_TABS) return;
    output_page.monitor_tab = tab;
    monitor_custom.draw_request = gui_redraw_count;
}

// Yields exactly 0 or 1, so it can never equal the -1 that output_page_build stores in
// last_recording.
static int recording_enabled() { return recording_on && !engine.norecord; }

// Polls three cheap values and requests a redraw only when one differs from the last look. The -1
// values set by output_page_build make the first call always redraw.
void monitor_refresh(int) {
    int64_t logs = log_count();
    int records = timeline_count(), recording = recording_enabled();
    if (logs == output_page.last_log_count && records == output_page.last_record_count &&
        recording == output_page.last_recording)
        return;
    output_page.last_log_count = logs;
    output_page.last_record_count = records;
    output_page.last_recording = recording;
    monitor_custom.draw_request = gui_redraw_count;
}

// Assumes 4 bytes per pixel, as in the pictures from picture_create32. Widening to size_t first
// keeps the byte count from overflowing int.
static void picture_clear(Picture* p) {
    if (p->pixels) memset(p->pixels, 0, (size_t)p->width * p->height * 4);
}

// Bars are ORed into the picture, so it must be cleared beforehand, as monitor_draw does;
// overlapping channels then mix, and all three give white. Needs a picture at least as large as
// the histogram and a current output_frame, otherwise it draws nothing.
void monitor_draw_histogram(Picture* picture) {
    uint32_t* p = (uint32_t*)picture->pixels;
    if (!p || picture->width < MONITOR_HISTOGRAM_W || picture->height < MONITOR_HISTOGRAM_H || !output_frame) return;
    static int32_t counts[HISTOGRAM_BINS];
    histogram_rgb(counts, output_frame);
    histogram_normalize(counts, MONITOR_HISTOGRAM_H);
    static const uint32_t channel_bits[3] = {0x0000FF, 0x00FF00, 0xFF0000};  // B, G, R
    for (int x = 0; x < MONITOR_HISTOGRAM_W; x++) {
        // Spreads the 256 levels over the width; the halfway column reads bin 128. The counts lie
        // in three runs of 256, one per channel, in the order of channel_bits.
        int bin = x * 256 / MONITOR_HISTOGRAM_W;
        for (int c = 0; c < 3; c++) {
            int h = clamp_int(counts[c * 256 + bin], 0, MONITOR_HISTOGRAM_H);
            // Bars grow upward from the bottom edge: h = 3 lights the three lowest rows, h = 0
            // none.
            for (int y = MONITOR_HISTOGRAM_H - h; y < MONITOR_HISTOGRAM_H; y++) p[y * picture->width + x] |= channel_bits[c];
        }
    }
}

// Writes a window of at most MONITOR_RECORD_LINES events, one per line, always terminated when
// size is positive. Two passes over the list are made: the first finds the total and the index of
// the first event at or after show_time, the second prints.
void monitor_records_text(char* text, int size) {
    if (size <= 0) return;
    text[0] = 0;
    if (!recording_enabled()) {
        snprintf(text, (size_t)size, "RECORD DISABLED");
        return;
    }
    // the events around the show time: two before the first one due, the rest after it
    int count = 0, due = -1;
    for (TimelineEvent* e = &timeline_first; e && e->key; e = e->next, count++)
        if (due < 0 && e->time >= show_time) due = count;
    // With every event already past, the window is anchored at the end of the list.
    if (due < 0) due = count;
    int start = due - 2;
    // The upper limit is applied before the lower one, so a list shorter than the window ends at
    // start 0. With due = 0, start goes from -2 to 0.
    if (start > count - MONITOR_RECORD_LINES) start = count - MONITOR_RECORD_LINES;
    if (start < 0) start = 0;
    int i = 0, used = 0;
    for (TimelineEvent* e = &timeline_first; e && e->key && used < size - 1; e = e->next, i++) {
        if (i < start) continue;
        if (i >= start + MONITOR_RECORD_LINES) break;
        char time[TIMELINE_TIME_TEXT];
        timeline_format_time(time, e->time);
        int n = e->value ? snprintf(text + used, (size_t)(size - used), "%s,%s,%s\r\n", time, e->key, e->value)
                         : snprintf(text + used, (size_t)(size - used), "%s,%s\r\n", time, e->key);
        if (n < 0) break;
        // snprintf returns the length it wanted, so after a truncated line used passes size - 1
        // and the loop condition stops before the remaining size could turn negative.
        used += n;
    }
}

void monitor_draw_records(Picture* picture) {
    char text[FONT_TEXT_MAX];
    monitor_records_text(text, sizeof text);
    // The text goes through "%s" because event keys and values may contain percent signs.
    font_printf(picture, 0xC0C0C0, 1, 1, FONT_6X6, "%s", text);
}

void monitor_draw_log(Picture* picture) {
    char lines[MONITOR_LOG_LINES][LOG_LINE_MAX];
    int n = log_copy_last(MONITOR_LOG_LINES, lines);
    // Lines are 7 pixels apart, one more than the 6-pixel font height.
    for (int i = 0; i < n; i++) font_printf(picture, 0xC0C0C0, 1, 1 + 7 * i, FONT_6X6, "%s", lines[i]);
}

void monitor_draw_midi(Picture* picture) {
    if (!midi_in_is_open()) {
        font_printf(picture, 0xC0C0C0, 1, 1, FONT_6X6, "NO MIDI PRESENT");
        return;
    }
    // the message last applied, with the mapping it drives
    const char* name = midi_control_name(input_state.midi_last_controller);
    font_printf(picture, 0xC0C0C0, 1, 1, FONT_6X6, "%02X   %02X  %s", input_state.midi_last_controller,
                input_state.midi_last_value, name ? name : "");
}

// Takes a position in 8-pixel cells. The plain fill comes first so the area is still painted when
// the picture could not be made. Tab 1 has no drawing and shows a cleared picture.
void monitor_draw(int column, int row, GuiCustomRecord*) {
    int x = column * 8, y = row * 8;
    gui_fill(x, y, MONITOR_WIDTH, MONITOR_HEIGHT, monitor_rgb);
    Picture* p = &output_page.monitor;
    if (!p->pixels) return;
    picture_clear(p);
    switch (output_page.monitor_tab) {
    case 0: monitor_draw_histogram(p); break;
    case 2: monitor_draw_records(p); break;
    case 3: monitor_draw_log(p); break;
    case 4: monitor_draw_midi(p); break;
    default: break;
    }
    gui_blit(x, y, MONITOR_WIDTH, MONITOR_HEIGHT, p, 0, 0);
}

// The rectangle lies one pixel outside the monitor area, so redrawing the contents does not
// overwrite it.
static void monitor_frame_paint(int px, int py, GuiCustomRecord*) {
    gui_rect(px - 1, py - 1, MONITOR_WIDTH + 2, MONITOR_HEIGHT + 2, monitor_frame_rgb);
}

static GuiHookRecord monitor_hook = {1 << GUI_MODE_REFRESH, monitor_refresh};
static GuiCustomRecord monitor_frame = {0, monitor_frame_paint, nullptr, nullptr, 0};
// Template copied into monitor_custom by output_page_build. The live record is declared earlier
// because monitor_tab_select needs it before monitor_draw is defined.
static GuiCustomRecord monitor_custom_init = {0, nullptr, monitor_draw, nullptr, 0};
// Inclusive pixel bounds, 30 by 7 at a pitch of 32. make_tab_strip paints from the same table, so
// picture and click areas stay aligned.
static const GuiRegion monitor_tab_regions[MONITOR_TABS] = {
    {0, 0, 29, 6, "histogram"}, {32, 0, 61, 6, nullptr}, {64, 0, 93, 6, "recorded events"},
    {96, 0, 125, 6, "log"},     {128, 0, 157, 6, "midi monitor"},
};
static GuiImageRadioRecord monitor_tabs = {MONITOR_TABS, 0, 0, &output_page.tab_strip, 7, 0, monitor_tab_select, 0,
                                           monitor_tab_regions};

// Frame and contents sit one cell row down, leaving row 0 to the tabs. The -1 entry ends the
// table.
const GuiPageEntry monitor_page[MONITOR_PAGE_ROWS + 1] = {
    {GUI_KIND_HOOK, 0, 1, &monitor_hook},
    {GUI_KIND_CUSTOM, 0, 1, &monitor_frame},
    {GUI_KIND_CUSTOM, 0, 1, &monitor_custom},
    {GUI_KIND_IMAGE_RADIO, 0, 0, &monitor_tabs},
    {-1, 0, 0, nullptr},
};

// Preview outline and markers.

int output_page_style_view(int style) { return (style >= 0 && style < OUTPUT_STYLES) ? style_views[style] : 0; }

// Reverse lookup of style_views, which holds each of 0 to 7 once: view mode 7 gives style 1. A
// mode outside that range counts as style 0.
int output_page_current_style() {
    for (int s = 0; s < OUTPUT_STYLES; s++)
        if (style_views[s] == mixer.view_mode) return s;
    return 0;
}

static GuiCustomRecord preview_custom;

// Besides switching the mixer, this sets clear_pending so the next outline draw erases the old
// lines first.
void output_page_outline_select(int style) {
    if (style < 0 || style >= OUTPUT_STYLES) return;
    mixer_set_view_mode(style_views[style]);
    output_page.clear_pending = 1;
    output_page.frame_redraws++;
    preview_custom.draw_request = gui_redraw_count;
}

// Acts only on key presses with shift held. Shift+F2 is scan 0x3C, so style 1 and view mode 7.
// Choosing the current style again does nothing, which avoids a needless redraw.
void output_page_key(int, GuiFocusRecord*) {
    if (gui_input.event != GUI_EVENT_KEY_DOWN || !gui_input.shift) return;
    int scan = gui_input.scan;
    if (scan >= 0x3B && scan <= 0x42) {  // F1..F8
        int style = scan - 0x3B;
        if (style != output_page_current_style()) output_page_outline_select(style);
    } else if (scan == 0x58) {  // F12
        // Only switching the flag off requests a full redraw.
        engine.output_page_flag = !engine.output_page_flag;
        if (!engine.output_page_flag) gui_full_redraw_request();
    }
}

// Draws two-pixel lines along the right and bottom sides only. It uses up clear_pending, so the
// erase happens once per request.
void output_page_frame_draw(int x, int y) {
    if (output_page.clear_pending) {
        // a dotted outline leaves gaps over a solid one: the old lines go first
        gui_fill(x + 641, y, 2, OUTPUT_PREVIEW_H + 3, background_rgb);
        gui_fill(x, y + 481, OUTPUT_PREVIEW_W + 3, 2, background_rgb);
        if (output_page.background.pixels) gui_blit(0, y + 488, -1, -1, &output_page.background, 0, 0);
        output_page.clear_pending = 0;
    }
    int style = output_page_current_style();
    if (style == 7) {
        // Each side is a pair of dotted lines whose starts differ by one pixel, so the dots of the
        // two colours are staggered.
        gui_line_dotted(x + 641, y, x + 641, y + 482, 2, four_colours[0]);
        gui_line_dotted(x + 642, y + 1, x + 642, y + 482, 2, four_colours[1]);
        gui_line_dotted(x, y + 481, x + 642, y + 481, 2, four_colours[2]);
        gui_line_dotted(x + 1, y + 482, x + 642, y + 482, 2, four_colours[3]);
    } else {
        // The mask keeps the index within the eight rows of view_colours.
        const uint8_t* c = view_colours[mixer.view_mode & 7];
        gui_line(x + 641, y, x + 641, y + 482, c);
        gui_line(x + 642, y, x + 642, y + 482, c);
        gui_line(x, y + 481, x + 642, y + 481, c);
        gui_line(x, y + 482, x + 642, y + 482, c);
    }
}

// Draws nothing unless the view maps to zone 0, 1 or 2. While the mouse is over the preview only
// that zone's marker is shown, otherwise all of them.
void output_page_markers_draw(int x, int y) {
    int zone = input_view_zone(mixer.view_mode);
    if (zone < 0 || zone > 2 || render_width <= 0 || render_height <= 0 || !output_page.zone_icons.pixels) return;
    int over = gui_input.mouse_x >= x && gui_input.mouse_x < x + OUTPUT_PREVIEW_W && gui_input.mouse_y >= y &&
               gui_input.mouse_y < y + OUTPUT_PREVIEW_H;
    // Markers near an edge would spill over the outline, so drawing is clipped to the preview and
    // the caller's clip is put back at the end.
    GuiClip saved = gui_clip;
    gui_clip = {x, y, x + OUTPUT_PREVIEW_W - 1, y + OUTPUT_PREVIEW_H - 1};
    for (int i = 0; i < OUTPUT_ZONE_MARKERS; i++) {
        if (over && i != zone) continue;
        // Scales render coordinates to the preview and centres the icon. With a render width twice
        // the preview's, zone x 200 lands at 100, less half an icon. Multiplying before dividing
        // keeps the integer precision.
        int px = x + input_state.zone_x[i] * OUTPUT_PREVIEW_W / render_width - OUTPUT_ZONE_ICON / 2;
        int py = y + input_state.zone_y[i] * OUTPUT_PREVIEW_H / render_height - OUTPUT_ZONE_ICON / 2;
        gui_blit_key(px, py, OUTPUT_ZONE_ICON, OUTPUT_ZONE_ICON, &output_page.zone_icons, i * OUTPUT_ZONE_ICON, 0, 0);
    }
    gui_clip = saved;
}

void output_page_mouse(int, int, GuiCustomRecord* record) {
    int inside = gui_mouse_in(0, 0, OUTPUT_PREVIEW_W - 1, OUTPUT_PREVIEW_H - 1);
    if (held_by(record)) {
        if (!gui_input.left_down && !gui_input.right_down && !inside) gui_capture.active = 0;
    } else if (gui_input.left_pressed && inside) {
        gui_capture.active = 1;
    }
}

static void preview_draw(int column, int row, GuiCustomRecord*) { output_page_frame_draw(column * 8, row * 8); }
static void markers_hook(int) { output_page_markers_draw(gui_origin.column * 8, gui_origin.row * 8); }
static GuiCustomRecord preview_custom_init = {0, nullptr, preview_draw, output_page_mouse, 0};
static GuiHookRecord markers = {1 << GUI_MODE_REFRESH, markers_hook};
static GuiFocusRecord output_keys = {output_page_key, 0};

const GuiPageEntry output_page_table[] = {
    {GUI_KIND_CUSTOM, 0, 0, &preview_custom},
    {GUI_KIND_HOOK, 0, 0, &markers},
    {GUI_KIND_FOCUS, 0, 0, &output_keys},
    {-1, 0, 0, nullptr},
};

// Page pictures: nothing loads them, so they are made here.

static void make_tab_strip(Picture* p) {
    static const char* const labels[MONITOR_TABS] = {"HIST", "----", "REC", "LOG", "MIDI"};
    picture_create32(p, 160, 14);
    if (!p->pixels) return;
    picture_clear(p);
    uint32_t* px = (uint32_t*)p->pixels;
    for (int i = 0; i < MONITOR_TABS; i++) {
        const GuiRegion& g = monitor_tab_regions[i];
        for (int look = 0; look < 2; look++)
            for (int y = 0; y < 7; y++)
                for (int x = g.x0; x <= g.x1; x++) px[(y + 7 * look) * p->width + x] = look ? 0x404040 : 0xB0B0B0;
        font_printf(p, 0x101010, g.x0 + 2, 0, FONT_6X6, "%s", labels[i]);
        font_printf(p, 0x909090, g.x0 + 2, 7, FONT_6X6, "%s", labels[i]);
    }
}

// Icons lie side by side in marker order, matching the source offset used in
// output_page_markers_draw. Each is a square border with a cross; the remaining pixels stay 0.
static void make_zone_icons(Picture* p) {
    static const uint32_t colours[OUTPUT_ZONE_MARKERS] = {0xFFFFFF, 0xFF8080, 0x80FF80, 0x8080FF, 0xFFFF40, 0x40FFFF};
    picture_create32(p, OUTPUT_ZONE_ICON * OUTPUT_ZONE_MARKERS, OUTPUT_ZONE_ICON);
    if (!p->pixels) return;
    picture_clear(p);
    uint32_t* px = (uint32_t*)p->pixels;
    const int c = OUTPUT_ZONE_ICON / 2;
    for (int i = 0; i < OUTPUT_ZONE_MARKERS; i++)
        for (int y = 0; y < OUTPUT_ZONE_ICON; y++)
            for (int x = 0; x < OUTPUT_ZONE_ICON; x++) {
                int edge = x == 0 || y == 0 || x == OUTPUT_ZONE_ICON - 1 || y == OUTPUT_ZONE_ICON - 1;
                if (edge || x == c || y == c) px[y * p->width + i * OUTPUT_ZONE_ICON + x] = colours[i];
            }
}

// Can be called again: existing pictures are kept, while the page state is reset.
void output_page_build() {
    OutputPage& o = output_page;
    if (!o.monitor.pixels) picture_create32(&o.monitor, MONITOR_WIDTH, MONITOR_HEIGHT);
    if (!o.tab_strip.pixels) make_tab_strip(&o.tab_strip);
    if (!o.zone_icons.pixels) make_zone_icons(&o.zone_icons);
    if (!o.background.pixels) {
        picture_create32(&o.background, OUTPUT_PREVIEW_W + 16, 8);
        if (o.background.pixels)
            for (int i = 0; i < o.background.width * o.background.height; i++)
                ((uint32_t*)o.background.pixels)[i] = 0x202020;
    }
    o.monitor_tab = 0;
    o.last_log_count = o.last_record_count = o.last_recording = -1;
    o.frame_redraws = 0;
    o.clear_pending = 1;
    preview_custom = preview_custom_init;
    monitor_custom = monitor_custom_init;
    // Must agree with monitor_tab, or the highlighted tab would differ from the contents shown.
    monitor_tabs.current = 0;
    gui_panel_build(&output_page_panel, "output", 0, 0, 80, 61, output_page_table);
    gui_panel_register(&output_page_panel);
    // Starts one cell row above MONITOR_Y to make room for the tabs, which puts the contents at
    // MONITOR_Y itself.
    gui_panel_build(&monitor_page_panel, "monitor", MONITOR_X / 8, MONITOR_Y / 8 - 1, 30, 7, monitor_page);
    gui_panel_register(&monitor_page_panel);
}
