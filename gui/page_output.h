// The output page: the 640 x 480 preview's outline and zone markers, the outline keys, and the
// monitor box with its tabs (histogram, recorded events, log, MIDI). Nothing in the show builds
// it; output_page_build lays it out.
#pragma once
#include <cstdint>

#include "gfx/picture.h"
#include "mixer/module_panel.h"

constexpr int MONITOR_PAGE_ROWS = 4;
constexpr int MONITOR_TABS = 5;
constexpr int MONITOR_WIDTH = 232, MONITOR_HEIGHT = 40;  // pixels of the monitor picture
constexpr int MONITOR_X = 656, MONITOR_Y = 24;           // its place on the GUI surface
constexpr int MONITOR_HISTOGRAM_W = 148, MONITOR_HISTOGRAM_H = 34;
constexpr int MONITOR_LOG_LINES = 5;
constexpr int MONITOR_RECORD_LINES = 5;
constexpr int OUTPUT_PREVIEW_W = 640, OUTPUT_PREVIEW_H = 480;
constexpr int OUTPUT_ZONE_MARKERS = 6;
constexpr int OUTPUT_ZONE_ICON = 11;  // pixels a side
constexpr int OUTPUT_STYLES = 8;

// The output page's own record.
struct OutputPage {
    int32_t monitor_tab;         // 0..4
    int64_t last_log_count;      // what the monitor showed: it redraws when these change
    int32_t last_record_count;
    int32_t last_recording;
    int32_t frame_redraws;       // requests to redraw the preview outline
    uint8_t clear_pending;       // the outline's old lines go before the next one is drawn
    Picture monitor;             // 32-bit MONITOR_WIDTH x MONITOR_HEIGHT
    Picture tab_strip;           // 5 tabs, selected look on top, unselected 7 pixels lower
    Picture zone_icons;          // six 11 x 11 icons side by side, 0 transparent
    Picture background;          // below the preview
};
extern OutputPage output_page;

extern const GuiPageEntry monitor_page[MONITOR_PAGE_ROWS + 1];
extern const GuiPageEntry output_page_table[];
extern GuiPanel output_page_panel;
extern GuiPanel monitor_page_panel;

// Makes the page pictures, builds and registers the preview panel and the monitor panel.
void output_page_build();

void monitor_tab_select(int tab);
void monitor_refresh(int mode);
void monitor_draw(int column, int row, GuiCustomRecord* record);
void monitor_draw_histogram(Picture* picture);
void monitor_draw_records(Picture* picture);
void monitor_draw_log(Picture* picture);
void monitor_draw_midi(Picture* picture);
// The text tab 2 shows: "RECORD DISABLED" or the recorded events around the show time.
void monitor_records_text(char* text, int size);

// The preview selection of outline style 0..7 (view_mode), and the style of a preview selection.
int output_page_style_view(int style);
int output_page_current_style();
void output_page_outline_select(int style);
// A key-down of the GUI's input record (the page's focus hook).
void output_page_key(int mode, GuiFocusRecord* record);
void output_page_frame_draw(int x, int y);
// The zone markers over the preview whose top left is at (x, y).
void output_page_markers_draw(int x, int y);
void output_page_mouse(int px, int py, GuiCustomRecord* record);
