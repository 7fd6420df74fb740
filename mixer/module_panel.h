// What a source module needs to lay out its operator panel: the panel and widget records of the
// GUI and a table of the GUI's calls (filled by the GUI at start-up; until then the calls do
// nothing), so that modules on the floors below the GUI can build and paint their panels.
#pragma once
#include <cstdint>

#include "gfx/picture.h"

enum GuiMode {
    GUI_MODE_DRAW = 0,
    GUI_MODE_REFRESH = 1,
    GUI_MODE_INPUT = 2,
    GUI_MODE_HIDE = 3,
    GUI_MODE_INIT = 4,
    GUI_MODE_FREE = 5,
};

enum {
    GUI_EVENT_MOUSE = 0,
    GUI_EVENT_KEY_DOWN = 1,
    GUI_EVENT_APPCOMMAND = 3,
    GUI_EVENT_CHAR = 4,
};

struct GuiNode {
    int32_t kind;  // GuiWidgetKind
    int32_t x, y;  // cells, relative to the panel
    uint8_t visible;
    void* data;
    GuiNode* next;
};

struct GuiPanel {
    char* name;
    int32_t x, y, w, h;  // cells
    int32_t visible;
    GuiNode* first;
};

struct GuiPageEntry {
    int32_t kind;  // -1 ends a table
    int32_t x, y;
    void* data;
};

struct GuiInput {
    int32_t event;
    int32_t mouse_x, mouse_y;  // GUI pixels; during an input call relative to the widget's cell
    int32_t left_down, right_down;
    int32_t left_pressed, right_pressed;
    int32_t wheel;             // steps
    int32_t middle_pressed;
    uint8_t vk, scan;
    int16_t command;
    uint8_t character;
    uint8_t ctrl, alt, shift;  // left Ctrl, left Alt, Shift held
};
struct GuiCapture {
    uint8_t active;  // set by the widget that takes the input, cleared by it when it lets go
    uint8_t taken;   // the capture has been recorded
    int32_t kind;
    int32_t x, y;    // absolute pixels
    uint8_t visible;
    void* data;
};
enum GuiWidgetKind {
    GUI_KIND_BAR = 0,
    GUI_KIND_NUMBER = 1,
    GUI_KIND_CHOICE = 2,
    GUI_KIND_BUTTON = 3,
    GUI_KIND_CYCLE = 4,
    GUI_KIND_LABEL = 5,
    GUI_KIND_TEXT_CB = 6,
    GUI_KIND_CUSTOM = 7,
    GUI_KIND_IMAGE_RADIO = 8,
    GUI_KIND_LINK_LIST = 9,
    GUI_KIND_SUBPANEL = 10,
    GUI_KIND_PICTURE = 11,
    GUI_KIND_HOOK = 12,
    GUI_KIND_RGB = 13,
    GUI_KIND_SCOPE = 14,
    GUI_KIND_KNOB = 15,
    GUI_KIND_TOGGLE = 16,
    GUI_KIND_XYPAD = 17,
    GUI_KIND_MODSRC = 18,
    GUI_KIND_SELECTOR = 19,
    GUI_KIND_FOCUS = 20,
    GUI_KIND_INPUT = 21,
    GUI_KIND_GRID = 22,
    GUI_KIND_NUMBER_CB = 23,
    GUI_KIND_SELECTOR_CB = 24,
    GUI_KIND_ZONES = 25,
    GUI_KIND_MARKER = 26,
    GUI_KIND_XYPAD_CB = 27,
    GUI_KIND_SELECTOR_TEXT = 28,
    GUI_KIND_KNOB_CB = 29,
    GUI_KIND_MODSRC_GEN = 30,
    GUI_KIND_BAR_CB = 31,
    GUI_KIND_NUMBER_FMT = 33,
    GUI_KIND_SELECTOR_LIST = 34,
    GUI_KIND_COUNT = 35,
};

struct GuiCaption {
    const char* caption;
    const char* help;
};

// Bars: style bits 0-1 0 vertical, 1 horizontal, 2 painted by the callback, 3 caption only;
// bit 7 read-only.
constexpr uint8_t GUI_BAR_VERTICAL = 0, GUI_BAR_HORIZONTAL = 1, GUI_BAR_PAINTED = 2, GUI_BAR_CAPTION = 3;
constexpr uint8_t GUI_BAR_READ_ONLY = 0x80;
struct GuiBarRecord {
    uint8_t style;
    const char* caption;
    uint8_t width, height;  // cells
    int32_t min, max;
    int32_t* value;
    int32_t last;
    int32_t redraw;
    void (*draw)(GuiBarRecord* bar);
    Picture picture;
};
struct GuiBarCbRecord {
    uint8_t style;
    const char* caption;
    uint8_t width, height;
    int32_t min, max;
    int (*get)();
    void (*set)(int v);
    int32_t last;
    int32_t redraw;
    void (*draw)(GuiBarCbRecord* bar);
    Picture picture;
};

struct GuiNumberRecord {
    const char* suffix;
    int32_t min, max;
    int32_t* value;
    int32_t last;
};
struct GuiNumberCbRecord {
    const char* suffix;
    int32_t min, max;
    int (*get)();
    void (*set)(int v);
    int32_t last;
};
struct GuiNumberFmtRecord {
    const char* format;  // takes the value twice
    int32_t min, max;
    int32_t width;       // cells of the wheel zone
    int32_t* value;
    int32_t last;
};

struct GuiChoiceItem {
    int32_t x, y;  // cells
    const char* caption;
    const char* help;
};
struct GuiChoiceRecord {
    uint8_t plain;
    int32_t count;
    int32_t current;
    int (*get)();
    void (*set)(int i);
    uint8_t selected_colour;
    uint8_t colour;
    const GuiChoiceItem* items;
};

struct GuiButtonRecord {
    const char* caption;
    void (*on_click)(int mode, GuiButtonRecord* button);
};

struct GuiCycleRecord {
    int32_t count;
    int32_t current;
    int (*get)();
    void (*set)(int i);
    const GuiCaption* items;
};

struct GuiTextCbRecord {
    char text[512];
    const char* (*get)(int arg, int* force);
    int32_t arg;
    void (*on_input)(int arg);
    int32_t shown;  // visible length of the text on screen
};

struct GuiCustomRecord {
    int32_t refresh_count;
    void (*refresh)(int px, int py, GuiCustomRecord* record);
    void (*draw)(int column, int row, GuiCustomRecord* record);
    void (*input)(int px, int py, GuiCustomRecord* record);
    int32_t draw_request;
};

struct GuiRegion {
    int32_t x0, y0, x1, y1;
    const char* help;
};
struct GuiImageRadioRecord {
    int32_t count;
    int32_t x, y;  // pixel offset
    const Picture* strip;
    int32_t unselected_offset;
    int32_t current;
    void (*select)(int i);
    int32_t redraw;
    const GuiRegion* regions;
};

struct GuiLinkListRecord {
    int32_t count;
    void (*on_click)(int i);
    const GuiChoiceItem* items;
};

struct GuiPictureRecord {
    Picture* picture;
    void (*input)(GuiPictureRecord* record);
    void (*update)(GuiPictureRecord* record);
    int32_t redraw;
};

struct GuiHookRecord {
    uint8_t mask;  // bit 0 draw, 1 refresh, 2 input, 3 hide
    void (*callback)(int mode);
};

struct GuiRgbRecord {
    uint8_t *red, *green, *blue;
    int32_t last_colour;
    int32_t redraw;
    Picture picture;  // 40 x 40: the 32 x 32 field, the swatch right of it, the hue strip below
    int32_t hue;      // 0..255
    uint8_t drag;
    void (*picked)(GuiRgbRecord* record);  // after a press or drag in the field set the colour
};

struct GuiScopeRecord {
    int32_t width, height;  // cells
    int32_t* value;
    int32_t* drag_output;
    int32_t scale;
    Picture picture;
};

struct GuiKnobRecord {
    int32_t min, max;
    int32_t* value;
    int32_t last;
    int32_t redraw;
    Picture picture;
};
struct GuiKnobCbRecord {
    int32_t min, max;
    int (*get)();
    void (*set)(int v);
    int32_t last;
    int32_t redraw;
    Picture picture;
};

struct GuiToggleRecord {
    uint8_t* flag;
    uint8_t last;
    const char* caption_off;
    const char* help_off;
    const char* caption_on;
    const char* help_on;
};

struct GuiXyPadRecord {
    int32_t width, height;  // pixels
    int32_t x_min, x_max, y_min, y_max;
    int32_t *x, *y;
    int32_t last_x, last_y;
    void (*background)(Picture* picture);
    int32_t redraw;
    Picture picture;
};
struct GuiXyPadCbRecord {
    int32_t width, height;
    int32_t x_min, x_max, y_min, y_max;
    void (*update)(int* x, int* y);
    void (*set)(int x, int y);
    void (*background)(Picture* picture);
    int32_t redraw;
    Picture picture;
    int32_t x, y;
    int32_t last_x, last_y;
};

struct GuiModSrcRecord {
    uint8_t controllers[2];  // the two sources' controller numbers
    uint8_t* target;
    int32_t source;          // index of the chosen source
    uint8_t on;
    int32_t last_source;     // as last shown; -1 forces a print
    int32_t last_on;
};

struct GuiSelectorRecord {
    int32_t count;
    uint8_t* value;
    int32_t last;
    const GuiCaption* items;
};
struct GuiSelectorCbRecord {
    int32_t count;
    int (*get)();
    void (*set)(int i);
    int32_t last;
    const GuiCaption* items;
};
struct GuiSelectorTextRecord {
    int32_t count;
    uint8_t* value;
    int32_t last;
    const char* (*caption_of)(int i);
};
struct GuiSelectorListRecord {
    int32_t count;
    uint8_t* value;
    int32_t last;
    const char* const* const* captions;  // count pointers to a caption
};

struct GuiFocusRecord {
    void (*callback)(int mode, GuiFocusRecord* record);
    uint8_t claim;
};

struct GuiInputFieldRecord {
    const char* caption;
    char* text;          // maximum + 1 bytes
    int32_t visible;     // characters shown
    int32_t maximum;
    char* undo;          // maximum + 1 bytes, made at the first draw
    int32_t caption_length;
    uint8_t changed;
    void (*on_done)(GuiInputFieldRecord* field);
    uint8_t done;
};

struct GuiGridRecord {
    int32_t columns, rows;
    int32_t x0, y0;  // pixel offset
    int (*used)(int i);
    int32_t dx, dy;  // cell pitch in pixels
    void (*draw)(int i, int used, int x, int y, int hover);
    void (*click)(int i, int hit, int button);
    int (*hit)(int i, int x, int y);
    int32_t hover, previous_hover;
    int32_t redraw;
};

struct GuiZone {
    int32_t x0, y0, x1, y1;
    const char* help;
    int32_t last_state;
    int32_t redraw;
};
struct GuiZonesRecord {
    int32_t count;
    int32_t x, y;
    const Picture* strip;
    int32_t row_height;
    int32_t hover;
    int (*state_of)(int i);
    void (*on_click)(int zone);
    GuiZone* zones;
};

struct GuiMarkerRecord {
    int (*position)(int width);  // -1: no marker
    int32_t width;
    void (*set)(int position, int width);
    void (*draw)(int x, int y);
    int (*can_grab)(int position, int zero);
    int32_t last_position;
    int32_t grab_offset;
    uint8_t dragging;
};

struct PanelCalls {
    void (*build)(GuiPanel* panel, const char* name, int x, int y, int w, int h, const GuiPageEntry* table);
    void (*show)(GuiPanel* panel);
    void (*hide)(GuiPanel* panel);
    void (*refresh)(GuiPanel* panel);
    void (*fill)(int x, int y, int w, int h, const uint8_t* rgb);
    void (*rect)(int x, int y, int w, int h, const uint8_t* rgb);
    void (*line)(int x0, int y0, int x1, int y1, const uint8_t* rgb);
    void (*blit)(int x, int y, int w, int h, const Picture* picture, int sx, int sy);
    void (*blit_gray8)(int x, int y, int w, int h, const Picture* picture, int sx, int sy);
    void (*text)(int column, int row, const char* text);
    void (*cells_clear)(int column, int row, int width, int height);
    int (*mouse_in)(int x0, int y0, int x1, int y1);
    const GuiInput* input;
    GuiCapture* capture;
    int (*selected_slot)();  // the slot whose parameters the GUI edits
    void (*pattern_fill)(int x, int y, int w, int h, int tile);
    void (*glyph_outlined)(int x, int y, int glyph, const uint8_t* rgb);  // 10 x 10, outline dark
};
extern PanelCalls panel_calls;

// Through the table: a module's panel from its static page table, shown or hidden.
void panel_build(GuiPanel* panel, const char* name, int x, int y, int w, int h, const GuiPageEntry* table);
void panel_show(GuiPanel* panel);
void panel_hide(GuiPanel* panel);
void panel_refresh(GuiPanel* panel);
// GUI pixels and cells for a custom widget's painter.
void panel_fill(int x, int y, int w, int h, const uint8_t* rgb);
void panel_rect(int x, int y, int w, int h, const uint8_t* rgb);
void panel_line(int x0, int y0, int x1, int y1, const uint8_t* rgb);
void panel_blit(int x, int y, int w, int h, const Picture* picture, int sx, int sy);
void panel_blit_gray8(int x, int y, int w, int h, const Picture* picture, int sx, int sy);
void panel_text(int column, int row, const char* text);  // escape-coded, already formatted
int panel_printf(int column, int row, const char* format, ...) __attribute__((format(printf, 3, 4)));
void panel_cells_clear(int column, int row, int width, int height);
int panel_mouse_in(int x0, int y0, int x1, int y1);
// The input record of the current event and the capture; an idle record before the GUI runs.
const GuiInput* panel_input();
GuiCapture* panel_capture();
// The GUI's selected slot, -1 before the GUI runs.
int panel_selected_slot();
void panel_pattern_fill(int x, int y, int w, int h, int tile);
void panel_glyph_outlined(int x, int y, int glyph, const uint8_t* rgb);

// The picture sources' shared painters: the background box (374 x 187 pixels in the panel colour
// at the widget's cell, one pixel right and four up) and the cell clearer (45 x 22 cells).
void panel_background(int column, int row, const uint8_t* rgb);
void panel_clear_cells(int column, int row);
// The XY pads' cross-hair background is gui_crosshair_icon (mixer/module.h).

// A module's panel fills the source page's container: 45 x 22 cells at the container's cell.
constexpr int PANEL_COLUMNS = 45, PANEL_ROWS = 22;
// The panel colour and the plain background every module panel without a painter of its own puts
// first in its table: its draw paints the box and clears the panel's cells, so the widgets drawn
// after it print over the box. One record serves every panel (one module panel shows at a time).
extern const uint8_t panel_colour[3];
extern GuiCustomRecord panel_background_widget;
// Its draw, for a panel that keeps a background record of its own.
void panel_background_draw(int column, int row, GuiCustomRecord* record);
// BUILD_GUI's panel: built from the table the first time the GUI can build it, the same panel after.
GuiPanel* panel_build_once(GuiPanel* panel, const char* name, const GuiPageEntry* table);
