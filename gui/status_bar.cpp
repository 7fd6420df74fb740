/*
 * Shows a strip of ten picture buttons and three text readouts and turns clicks on it into engine
 * actions. status_bar_build has to run first, since it makes the pixel buffers the painting writes
 * into. After that each refresh reaches button_update, which folds a button's switch state and
 * press countdown into one number and repaints when that number differs from the last. Clicks
 * travel from button_input to status_bar_click, which flips a switch, raises quit_state or calls a
 * mixer request. Painting and clicking do not call each other directly: they meet in the shared
 * engine, status_bar and quit_state values.
 */
#include "gui/status_bar.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/frame.h"
#include "base/options.h"
#include "core/engine.h"
#include "core/timeline.h"
#include "gui/cells.h"
#include "gui/draw.h"
#include "gui/panel.h"
#include "mixer/mixer.h"
#include "mixer/sources.h"

GuiPanel status_bar_panel;
StatusBarState status_bar;

// The same columns stand as literals in status_bar_table, so a button that moves has to be changed
// in both places.
const int status_bar_button_columns[STATUS_BUTTONS] = {0, 11, 14, 21, 25, 29, 34, 37, 41, 44};

// The button pictures are made here, there is nothing to load them from: a box in the button's
// colour, bright while its switch is on, sunk while a press runs.
struct ButtonLook {
    // Pixel size of the face. A width of 88 is 11 cells of 8 pixels, which is why the second
    // button starts at column 11.
    int w, h;
    uint8_t r, g, b;
};
static const ButtonLook button_looks[STATUS_BUTTONS] = {
    {88, 16, 0x40, 0x40, 0x48}, {24, 16, 0x30, 0xA0, 0x30}, {24, 16, 0x30, 0x80, 0xC0}, {32, 16, 0xC0, 0x30, 0x30},
    {32, 16, 0x40, 0x40, 0x48}, {16, 15, 0xC0, 0xC0, 0x40}, {16, 15, 0x40, 0xC0, 0xC0}, {24, 16, 0xA0, 0x60, 0xC0},
    {24, 16, 0xE0, 0x20, 0x20}, {32, 16, 0x40, 0x40, 0x48},
};
static Picture button_pictures[STATUS_BUTTONS];
// Real looks are zero or more, so -1 can match none of them and forces a paint.
static int button_shown[STATUS_BUTTONS];  // the look last painted, -1 none

static void button_paint(int i, int lit, int press) {
    const ButtonLook& l = button_looks[i];
    Picture* p = &button_pictures[i];
    if (!p->pixels) return;
    // brightness: lit 255, unlit 128; a press darkens and sinks the face by one pixel
    int level = lit ? 255 : 128;
    // The press value counts down from 14, so the face starts dark and recovers: for a lit button,
    // press 14 gives 255 * 2 / 16 = 31 and press 1 gives 255 * 15 / 16 = 239.
    if (press > 0) level = level * (STATUS_BAR_PRESS_STEPS - press + 2) / (STATUS_BAR_PRESS_STEPS + 2);
    int sink = press > 0 ? 1 : 0;
    uint32_t face = (uint32_t)(l.r * level / 255) << 16 | (uint32_t)(l.g * level / 255) << 8 | (uint32_t)(l.b * level / 255);
    uint32_t* px = (uint32_t*)p->pixels;
    for (int y = 0; y < l.h; y++)
        for (int x = 0; x < l.w; x++) {
            int edge = x == 0 || y == 0 || x == l.w - 1 || y == l.h - 1;
            // The highlight runs along the top and left just inside the edge, and moves from pixel
            // 1 to pixel 2 while the button is sunk.
            int light = (x == sink + 1 || y == sink + 1) && !edge;
            // The highlight is OR-ed in rather than added, so a bright channel cannot carry into
            // its neighbour.
            px[y * l.w + x] = edge ? 0x202020u : light ? (face | 0x404040u) : face;
        }
}

static int button_index(const GuiPictureRecord* r);

// The result must stay 0 or 1 because button_update keeps it in the lowest bit of the look.
// Buttons without a switch fall to 0 and show at half brightness.
static int button_lit(int i) {
    switch (i) {
    case STATUS_BUTTON_FPS25: return engine.fps25 != 0;
    case STATUS_BUTTON_SECOND: return status_bar.second_switch != 0;
    case STATUS_BUTTON_AVI: return engine.saveavi == 1;
    case STATUS_BUTTON_QUIT: return quit_state.load() == 1;
    default: return 0;
    }
}

// Returns the address of the countdown, so that button_update can both read and lower it; null
// means the button has no press animation.
static int* button_press(int i) {
    if (i == STATUS_BUTTON_SNAP) return &status_bar.snap_press;
    if (i == STATUS_BUTTON_STATE) return &status_bar.state_press;
    return nullptr;
}

// Each phase lasts 700 ms: 1500 falls in phase 2 and gives "Y/N". Every result is three cells
// wide, so a shorter phase or the idle blanks overwrite what was printed before.
const char* status_bar_quit_prompt(int ms) {
    static const char* const phases[4] = {"Y  ", "Y/ ", "Y/N", "   "};
    if (quit_state.load() != 1) return "   ";
    int t = ms % 2800;
    if (t < 0) t += 2800;
    return phases[t / 700];
}

static void button_update(GuiPictureRecord* r) {
    int i = button_index(r);
    if (i < 0) return;
    int* press = button_press(i);
    // The step is taken before the decrement, so the full 14 gets painted, and the refresh after
    // step 1 sees 0 and restores the normal face.
    int step = press ? *press : 0;
    if (press && *press > 0) (*press)--;
    // Bit 0 is the lit state and the step sits above it: lit at step 14 gives 1 | 28 = 29.
    int look = button_lit(i) | step << 1;
    if (look != button_shown[i]) {
        button_shown[i] = look;
        button_paint(i, button_lit(i), step);
        // The picture handler tests this count right after calling the update, so the new face
        // appears in the same refresh.
        r->redraw = gui_redraw_count;
    }
    // Printed on each refresh, outside the look test, because the text changes with show_time
    // while the button's look stays the same.
    if (i == STATUS_BUTTON_QUIT) gui_printf(0, 2, "#04#%s", status_bar_quit_prompt(show_time));
}

void status_bar_snapshot_animate() { status_bar.snap_press = STATUS_BAR_PRESS_STEPS; }
void status_bar_state_animate() { status_bar.state_press = STATUS_BAR_PRESS_STEPS; }

void status_bar_click(int button) {
    switch (button) {
    case STATUS_BUTTON_FPS25: engine_fps25_switch(!engine.fps25); break;
    case STATUS_BUTTON_SECOND: status_bar.second_switch = !status_bar.second_switch; break;
    case STATUS_BUTTON_AVI:
        if (mixer_engine_request_set(mixer_engine_requests.save_frames)) mixer_engine_requests.save_frames();
        break;
    case STATUS_BUTTON_SNAP:
        if (mixer_engine_request_set(mixer_engine_requests.snap_screen)) mixer_engine_requests.snap_screen();
        // The animation starts whether or not a snapshot request is installed.
        status_bar_snapshot_animate();
        break;
    case STATUS_BUTTON_STATE:
        if (mixer_engine_request_set(mixer_engine_requests.snap_state)) mixer_engine_requests.snap_state();
        status_bar_state_animate();
        break;
    case STATUS_BUTTON_LOGO: {
        ModuleCall call;
        // Cleared so that the logo source gets zeros, not stack contents, in the fields the
        // message does not use.
        memset(&call, 0, sizeof call);
        source_logo_call(MODULE_MSG_RESET, &call);
        break;
    }
    // State 1 lights the button and shows the prompt; with the fast quit option the state goes
    // straight to 2 and neither happens.
    case STATUS_BUTTON_QUIT: quit_state.store(option_present(OPT_FASTQUIT) ? 2 : 1); break;
    default: break;
    }
}

static void button_input(GuiPictureRecord* r) {
    int i = button_index(r);
    if (i < 0 || !gui_input.left_pressed) return;
    // Coordinates are relative to the button's own corner and both ends are inclusive, hence the
    // minus one.
    if (gui_mouse_in(0, 0, button_looks[i].w - 1, button_looks[i].h - 1)) status_bar_click(i);
}

static GuiPictureRecord button_records[STATUS_BUTTONS] = {
    {&button_pictures[0], button_input, button_update, 0}, {&button_pictures[1], button_input, button_update, 0},
    {&button_pictures[2], button_input, button_update, 0}, {&button_pictures[3], button_input, button_update, 0},
    {&button_pictures[4], button_input, button_update, 0}, {&button_pictures[5], button_input, button_update, 0},
    {&button_pictures[6], button_input, button_update, 0}, {&button_pictures[7], button_input, button_update, 0},
    {&button_pictures[8], button_input, button_update, 0}, {&button_pictures[9], button_input, button_update, 0},
};

// The index is the record's position in button_records, so the callbacks work only for records
// that live in that array.
static int button_index(const GuiPictureRecord* r) {
    long i = r - button_records;
    return i >= 0 && i < STATUS_BUTTONS ? (int)i : -1;
}

const char* status_bar_fps_text(int, int*) {
    static char text[16];
    float v = engine.fps_now;
    // Infinity, NaN and negative rates print as zero, which also keeps the comparison below
    // meaningful.
    if (!std::isfinite(v) || v < 0) v = 0;
    if (v > 999.9f) v = 999.9f;  // five cells
    snprintf(text, sizeof text, "%5.1f", v);
    return text;
}

// Both branches give four cells, so the blanks wipe the frame count once saving stops. The static
// buffer holds its text until the next call.
const char* status_bar_avi_text(int, int*) {
    static char text[16];
    if (engine.saveavi == 1)
        snprintf(text, sizeof text, "%04d", engine.saved_frames);
    else
        snprintf(text, sizeof text, "    ");
    return text;
}

const char* status_bar_time_text(int, int*) {
    static char text[TIMELINE_TIME_TEXT];
    timeline_format_time(text, show_time);
    return text;
}

static void fps_box_draw(int column, int row, GuiCustomRecord*) {
    static const uint8_t rgb[3] = {0x80, 0x80, 0x80};
    // The box leaves a margin of two pixels around five text cells: 5 * 8 + 4 = 44 wide and 8 + 4
    // = 12 high.
    gui_rect(column * 8 - 2, row * 8 - 2, 5 * 8 + 4, 12, rgb);
}

static GuiCustomRecord fps_box = {0, nullptr, fps_box_draw, nullptr, 0};
static GuiTextCbRecord fps_text = {"", status_bar_fps_text, 0, nullptr, 0};
static GuiTextCbRecord avi_text = {"", status_bar_avi_text, 0, nullptr, 0};
static GuiTextCbRecord time_text = {"", status_bar_time_text, 0, nullptr, 0};

// STATUS_BAR_ROWS counts the real entries; the extra one with kind -1 closes the table.
const GuiPageEntry status_bar_table[STATUS_BAR_ROWS + 1] = {
    {GUI_KIND_CUSTOM, 1, 2, &fps_box},
    {GUI_KIND_TEXT_CB, 1, 2, &fps_text},
    {GUI_KIND_PICTURE, 0, 0, &button_records[0]},
    {GUI_KIND_PICTURE, 11, 0, &button_records[1]},
    {GUI_KIND_PICTURE, 14, 0, &button_records[2]},
    {GUI_KIND_PICTURE, 21, 0, &button_records[3]},
    {GUI_KIND_PICTURE, 25, 0, &button_records[4]},
    {GUI_KIND_PICTURE, 29, 0, &button_records[5]},
    {GUI_KIND_PICTURE, 34, 0, &button_records[6]},
    {GUI_KIND_PICTURE, 37, 0, &button_records[7]},
    {GUI_KIND_PICTURE, 41, 0, &button_records[8]},
    {GUI_KIND_PICTURE, 44, 0, &button_records[9]},
    {GUI_KIND_TEXT_CB, 12, 4, &avi_text},
    {GUI_KIND_TEXT_CB, 20, 2, &time_text},
    {-1, 0, 0, nullptr},
};

void status_bar_build() {
    for (int i = 0; i < STATUS_BUTTONS; i++) {
        // The pictures are created before the panel is registered, because button_paint returns
        // without drawing while a picture has no pixels.
        picture_create32(&button_pictures[i], button_looks[i].w, button_looks[i].h);
        button_shown[i] = -1;
    }
    status_bar.snap_press = status_bar.state_press = 0;
    // The bar is 48 cells wide: the last button starts at column 44 and covers four more.
    gui_panel_build(&status_bar_panel, "STATUS", STATUS_BAR_COLUMN, STATUS_BAR_ROW, 48, 6, status_bar_table);
    gui_panel_register(&status_bar_panel);
}
