/*
 * Five editor pages share one setup_state and one frame, and each is a panel built from a static
 * table. setup_pages_build must run first: it resets the state, draws the caption pictures and
 * registers the panels, and setup_tab_select then shows one page and hides the others. While a
 * page is up, page_hook draws the frame and feeds the MIDI monitor or the report. On the main page
 * the text getter setup_main_page also runs the save and exit prompt, so answers and time-outs
 * take effect only when it is called. setup_idle advances the MIDI reconnect counter, whose value
 * picks the text that the getter returns.
 */
#include "gui/setup_pages.h"

#include <cstdio>
#include <cstring>

#include "base/frame.h"
#include "base/log.h"
#include "base/midi.h"
#include "core/engine.h"
#include "core/startup.h"
#include "gfx/font.h"
#include "gui/cells.h"
#include "gui/config.h"
#include "gui/draw.h"
#include "gui/panel.h"
#include "platform/plat.h"

SetupState setup_state;
GuiPanel setup_page_panels[SETUP_PAGES];

static const char* const prompt_texts[3] = {
    "    SAVE CONFIG & EXIT? ",
    "SAVE CONFIG & RUN VELL? ",
    " FORGET CHANGES & EXIT? ",
};
static const uint8_t prompt_colours[8] = {8, 10, 12, 15, 1, 7, 4, 15};
// Each frame is five characters and stays for 200 ms of show time, so the whole cycle takes 14 *
// 200 = 2800 ms.
static const char* const prompt_frames[14] = {
    "(  Y)", "( Y/)", "(Y/N)", "(/N )", "(N  )", "(   )", "(Y  )",
    "( / )", "(  N)", "(   )", "(Y/N)", "(   )", "(Y/N)", "(   )",
};
static const uint8_t page_colours[SETUP_PAGES][3] = {
    {0x60, 0xA0, 0xFF}, {0x60, 0xFF, 0xA0}, {0xFF, 0xC0, 0x40}, {0xFF, 0x80, 0x60}, {0xC0, 0x80, 0xFF},
};
static const uint8_t clear_rgb[3] = {0, 0, 0};

// Caption pictures, drawn with the 6 x 6 font when the pages are built.
enum {
    CAPTION_STARTUP, CAPTION_SAVING, CAPTION_DISPLAY, CAPTION_SOURCES, CAPTION_OPTIONS, CAPTION_MIDI_MIXER,
    CAPTION_MIDI_OTHER, CAPTION_COUNT,
};
static const char* const caption_texts[CAPTION_COUNT] = {
    "STARTUP & ENGINE", "SAVING, NETWORK & AUDIO", "DISPLAY & GUI", "SOURCES", "SOURCE OPTIONS",
    "MIDI MIXER CONTROLS", "MIDI SAVINGS, PAD & DEVICES",
};
// The heading tables below hold addresses of these pictures, so the tables can be constant
// although the pixels come later, in setup_pages_build.
static Picture caption_pictures[CAPTION_COUNT];

// Boxes keep clear of the frame's bands: the left one ends at 12 + 458 = 470, before the divider
// at 478, and the right one at 490 + 456 = 946, before the edge band at 954. A null caption ends
// the list.
static const SetupHeading headings_main[] = {
    {12, 16, 458, 540, &caption_pictures[CAPTION_STARTUP], 1, {96}},
    {490, 16, 456, 540, &caption_pictures[CAPTION_SAVING], 2, {176, 320}},
    {0, 0, 0, 0, nullptr, 0, {}},
};
static const SetupHeading headings_sources[] = {
    {12, 16, 458, 540, &caption_pictures[CAPTION_SOURCES], 0, {}},
    {490, 16, 456, 540, &caption_pictures[CAPTION_OPTIONS], 0, {}},
    {0, 0, 0, 0, nullptr, 0, {}},
};
// The right-hand column of the MIDI pages belongs to the MIDI monitor (its own titles at 728, 72):
// no heading box there to draw over.
static const SetupHeading headings_midi_mixer[] = {
    {12, 16, 700, 540, &caption_pictures[CAPTION_MIDI_MIXER], 3, {24, 128, 256}},
    {0, 0, 0, 0, nullptr, 0, {}},
};
static const SetupHeading headings_midi_other[] = {
    {12, 16, 700, 540, &caption_pictures[CAPTION_MIDI_OTHER], 3, {32, 160, 192}},
    {0, 0, 0, 0, nullptr, 0, {}},
};
// The report's 120 x 72-cell viewer covers the frame and draws its own border.
static const SetupHeading headings_report[] = {
    {0, 0, 0, 0, nullptr, 0, {}},
};
static const SetupHeading* const page_headings[SETUP_PAGES] = {
    headings_main, headings_sources, headings_midi_mixer, headings_midi_other, headings_report,
};

void setup_pages_reset() {
    SetupState& s = setup_state;
    s = {};
    // Zero is a real page, action, controller and show time, so "none" has to be -1. With page at
    // -1 the first setup_tab_select(0) is not taken for a repeat and does show the main page.
    s.page = -1;
    s.prompt = -1;
    s.learned = -1;
    for (int32_t& t : s.seen_time) t = -1;
}

int setup_restart_with(const char* parameter) { return startup_restart_with(parameter); }

// The frame.

void setup_frame_draw(int x, int y) {
    SetupState& s = setup_state;
    int page = s.page < 0 ? 0 : s.page;
    // A pending clear uses up the whole call, so the caller must call again to get the frame. The
    // filled area reaches 2 pixels into the right and bottom bands, which that second call paints
    // over.
    if (s.full_clear) {
        gui_fill(x + 4, y + 4, 952, 568, clear_rgb);
        s.full_clear = 0;
        return;
    }
    int tile = 11 + page;
    gui_pattern_fill(x, y, SETUP_FRAME_W, 4, tile);
    gui_pattern_fill(x, y + SETUP_FRAME_H - 4, SETUP_FRAME_W, 4, tile);
    gui_pattern_fill(x, y, 4, SETUP_FRAME_H, tile);
    gui_pattern_fill(x + SETUP_FRAME_W - 4, y, 4, SETUP_FRAME_H, tile);
    // The MIDI pages have two key columns and the monitor, hence two dividers. The second covers
    // 718 to 721 and leaves the monitor free from 728 on.
    if (page == 2 || page == 3) {
        gui_pattern_fill(x + 358, y, 4, SETUP_FRAME_H, tile);
        gui_pattern_fill(x + 718, y, 4, SETUP_FRAME_H, tile);
    } else if (page != SETUP_PAGE_REPORT) {
        gui_pattern_fill(x + 478, y, 4, SETUP_FRAME_H, tile);
    }
    const uint8_t* rgb = page_colours[page];
    for (const SetupHeading* h = page_headings[page]; h->caption; h++) {
        int bx = x + h->x, by = y + h->y;
        const Picture* c = h->caption;
        gui_blit_palette(bx, by - 6, c->width, c->height, c, 0, 0, rgb);
        gui_rect_dotted(bx, by, h->w, h->h, 2, rgb);
        // The limit of 7 is the size of the offsets array, whatever a table's lines field says.
        for (int i = 0; i < h->lines && i < 7; i++)
            gui_line_dotted(bx, by + h->offsets[i], bx + h->w - 1, by + h->offsets[i], 2, rgb);
    }
}

// The MIDI monitor.

void setup_midi_page_clear(int column, int row) { gui_cells_fill(column, row, 20, 74, 32, 0); }

void setup_midi_monitor_add(int controller, int data, int channel) {
    SetupState& s = setup_state;
    // A full list moves down by one entry, which drops the oldest and keeps the order oldest
    // first. The learn check and the monitor page both rely on the newest message being last.
    if (s.monitor_count == SETUP_MONITOR_SIZE) {
        memmove(s.monitor, s.monitor + 1, sizeof s.monitor - sizeof s.monitor[0]);
        s.monitor_count--;
    }
    // The null translation marks the message as not looked up yet, and monitor_changed makes the
    // next setup_midi_names pass do it.
    s.monitor[s.monitor_count++] = {(uint8_t)(controller & 0xFF), (uint8_t)(data & 0xFF), (uint8_t)(channel & 0x0F),
                                    nullptr};
    s.monitor_changed = 1;
}

// Arming leaves the monitor list as it is, so messages already in it count towards the run.
void setup_midi_learn_arm() {
    setup_state.learn_armed = 1;
    setup_state.learned = -1;
}

void setup_midi_names() {
    SetupState& s = setup_state;
    if (!s.monitor_changed) return;
    s.monitor_changed = 0;
    for (int i = 0; i < s.monitor_count; i++) {
        SetupMidiMessage& m = s.monitor[i];
        // A named message is skipped, so it stamps seen_time just once. One without a match stays
        // null and is tried again after the next message arrives, when a mapping may have been
        // enabled.
        if (m.translation) continue;
        for (int r = 0; r < MIDI_CONTROL_COUNT && midi_controls[r].name; r++) {
            // The first enabled row with this controller wins; later rows with the same number get
            // neither the name nor the time.
            if (!midi_controls[r].enabled || midi_controls[r].controller != m.controller) continue;
            m.translation = midi_controls[r].name;
            // The controls table may be longer than seen_time, which has 128 entries; rows past
            // that still give a name but no time.
            if (r < 128) s.seen_time[r] = show_time;
            break;
        }
    }
}

static Picture midi_picture;
// The page is blitted whole (no see-through value): each pass covers the last one's text.
constexpr uint8_t MIDI_NO_KEY = 0xFF;

// A learn takes the controller that the last messages all carry.
static void midi_learn_check() {
    SetupState& s = setup_state;
    if (!s.learn_armed || s.monitor_count < SETUP_LEARN_RUN) return;
    int c = s.monitor[s.monitor_count - 1].controller;
    // With 10 messages in the list this compares entries 4 to 9 with the last one. A single
    // different controller leaves the learn armed for a later pass.
    for (int i = s.monitor_count - SETUP_LEARN_RUN; i < s.monitor_count; i++)
        if (s.monitor[i].controller != c) return;
    s.learned = c;
    s.learn_armed = 0;
}

void setup_midi_page(int x, int y) {
    if (x != SETUP_MIDI_X || y != SETUP_MIDI_Y) return;
    SetupState& s = setup_state;
    midi_learn_check();
    // 20 cells wide, down to the frame's bottom band
    constexpr int W = 160, H = SETUP_FRAME_Y + SETUP_FRAME_H - 4 - SETUP_MIDI_Y;
    // The picture is made on the first pass and kept. If that fails nothing is drawn, and the next
    // pass tries again.
    if (!midi_picture.pixels) picture_create8(&midi_picture, W, H);
    if (!midi_picture.pixels) return;
    memset(midi_picture.pixels, 0, (size_t)W * H);
    static const uint8_t ink[3] = {0xE0, 0xE0, 0xE0};
    if (!midi_in_is_open()) {
        font_printf(&midi_picture, 1, 0, 0, FONT_6X6, "%s", "NO MIDI DEVICE FOUND - PLUG YOUR");
        font_printf(&midi_picture, 1, 0, 7, FONT_6X6, "%s", "MIDI CONTROLLER & PRESS KEY 'M'");
        font_printf(&midi_picture, 1, 0, 14, FONT_6X6, "%s", "TO RECONNENT MIDI DEVICE(S).");
        gui_blit_indexed(x, y, W, H, &midi_picture, 0, 0, MIDI_NO_KEY, 1, ink);
        return;
    }
    font_printf(&midi_picture, 1, 2, 0, FONT_6X6, "%s", "cc");
    font_printf(&midi_picture, 1, 30, 0, FONT_6X6, "%s", "data");
    font_printf(&midi_picture, 1, 60, 0, FONT_6X6, "%s", "dv");
    font_printf(&midi_picture, 1, 74, 0, FONT_6X6, "%s", "translation");
    // H is 64 + 574 - 4 - 72 = 562, which gives 554 / 7 = 79 rows. That is more than the 64
    // messages the list holds, so first stays 0 unless the list grows or the page shrinks.
    int rows = (H - 8) / 7;
    int first = s.monitor_count > rows ? s.monitor_count - rows : 0;
    for (int i = first, r = 0; i < s.monitor_count; i++, r++) {
        const SetupMidiMessage& m = s.monitor[i];
        font_printf(&midi_picture, 1, 2, 8 + r * 7, FONT_6X6, "%02X   %02X  %01X", m.controller, m.data, m.channel);
        // Fourteen characters of 6 pixels from 74 end at 158, just inside the 160-pixel picture.
        if (m.translation) font_printf(&midi_picture, 1, 74, 8 + r * 7, FONT_6X6, "%.14s", m.translation);
    }
    gui_blit_indexed(x, y, W, H, &midi_picture, 0, 0, MIDI_NO_KEY, 1, ink);
    // The column lines go on after the blit, which covers the whole area and would wipe them.
    gui_line(x + 28, y, x + 28, y + H - 1, ink);
    gui_line(x + 58, y, x + 58, y + H - 1, ink);
    gui_line(x + 70, y, x + 70, y + H - 1, ink);
}

// The main page's text and the save and exit prompt.

void setup_choice(int action) {
    SetupState& s = setup_state;
    // A prompt that is already up keeps its action and its start time; a second choice is ignored
    // until it is answered or times out.
    if (s.prompt >= 0 || action < 0 || action > 2) return;
    s.prompt = action;
    s.answer = 0;
    s.prompt_start = show_time;
}

// Only stores the answer; setup_main_page acts on it at its next call. An answer with no prompt up
// has no effect, as each new prompt sets it back to 0.
void setup_answer(int answer) { setup_state.answer = answer; }

// Quitting waits for a good save: an exit after a failed one would lose the edits.
static void prompt_carry_out(int action) {
    if (action == 2) {
        quit_state = 2;
        return;
    }
    if (config_save() != 0) return;
    // a run that cannot be started keeps the setup open rather than ending without a word
    if (action == 1 && setup_restart_with(config_name()) != 0) {
        log_user("!! SAVE CONFIG & RUN: %s saved, the program cannot be started with it", config_name());
        return;
    }
    quit_state = 2;
}

const char* setup_main_page(int arg, int* force) {
    (void)arg;
    SetupState& s = setup_state;
    // Static because the caller gets a pointer to it; the next call overwrites it. The prompt
    // needs 24 * 5 bytes for its text and 5 * 8 for the frame, well within 512.
    static char text[512];
    if (force && s.main_force) *force = 1;
    s.main_force = 0;
    // The reconnect texts return before the prompt code, so during a reconnect a prompt neither
    // times out nor takes an answer, and a close request waits.
    if (s.reconnect > 0 && s.reconnect < 10) return "#08#>RECONNECTING MIDI DEVICE(S)<";
    if (s.reconnect >= 10) {
        int n = midi_in_is_open() ? 1 : 0;
        if (!n) return "#04# !! NO MIDI DEVICE FOUND !!  ";
        snprintf(text, sizeof text, "     #01#%d MIDI DEVICE%s FOUND     ", n, n == 1 ? "" : "S");
        return text;
    }
    // The time-out is tested before the answer, so an answer that is first seen after more than
    // 10000 ms is not carried out.
    if (s.prompt >= 0 && show_time - s.prompt_start > SETUP_PROMPT_MS) s.prompt = -1;
    if (quit_state == 1) {
        // the close request is taken once, so that the prompt can time out and be asked again
        quit_state = 0;
        // Unlike setup_choice, a close request replaces a prompt that is already up and restarts
        // its time.
        s.prompt = 2;
        s.answer = 0;
        s.prompt_start = show_time;
    }
    if (s.prompt >= 0 && s.answer != 0) {
        int action = s.prompt;
        int yes = s.answer == 1;
        // The prompt is taken down before the action runs, so after a failed save it is gone and
        // can be chosen again.
        s.prompt = -1;
        s.answer = 0;
        if (yes) prompt_carry_out(action);
    }
    if (s.prompt < 0) return "                             ";
    const char* p = prompt_texts[s.prompt];
    // Show time shifts the colours along the text. At 1003 ms step starts at 1003 % 8 = 3, so the
    // first character gets colour 15 and the next 1, while the frame is number 1003 / 200 = 5, "(
    // )".
    int step = (int)((unsigned)show_time % 8u);
    int n = 0;
    for (int i = 0; p[i]; i++, step++)
        n += snprintf(text + n, sizeof text - (size_t)n, "#%02x#%c", prompt_colours[step % 8], p[i]);
    const char* frame = prompt_frames[(unsigned)show_time / 200u % 14u];
    for (int i = 0; i < 5; i++, step++)
        n += snprintf(text + n, sizeof text - (size_t)n, "#%02x#~%d~", prompt_colours[step % 8], (unsigned char)frame[i]);
    return text;
}

void setup_midi_reconnect() {
    // A count that is already running is not restarted.
    if (setup_state.reconnect == 0) setup_state.reconnect = 1;
}

void setup_idle() {
    SetupState& s = setup_state;
    if (s.reconnect == 0) return;
    s.reconnect++;
    // The ports are reopened at count 5, not at once, because the call blocks: the earlier counts
    // give the "reconnecting" text a chance to appear. The old ports are closed before opening
    // again.
    if (s.reconnect == 5) {
        midi_in_close_all();
        midi_in_open();
        s.main_force = 1;
        plat_sleep_ms(1000);
    } else if (s.reconnect == 15) {
        // From count 10 on the getter returns the result, and this pause keeps it readable before
        // count 20 ends the reconnect.
        plat_sleep_ms(2000);
    } else if (s.reconnect >= 20) {
        s.reconnect = 0;
        s.main_force = 1;
    }
}

// The pages.

template <ConfigKey* Table>
static int table_rows() {
    int n = 0;
    while (Table[n].name) n++;
    return n;
}

constexpr int KEY_ROWS = 64;  // rows of one key column
constexpr int KEY_TOP = 11;   // first cell row of the key lists

static void key_row_print(int column, int row, const ConfigKey* k, int width) {
    char value[48] = "";
    switch (k->type) {
    case CONFIG_TYPE_INT:
    case CONFIG_TYPE_MIDI_CTRL:
    case CONFIG_TYPE_MIDI_BUTTON:
    case CONFIG_TYPE_SOURCE:
        snprintf(value, sizeof value, "%d", k->value);
        break;
    case CONFIG_TYPE_TEXT:
        snprintf(value, sizeof value, "%.40s", config_key_text(k));
        break;
    case CONFIG_TYPE_DISPLAY:
    case CONFIG_TYPE_DISPLAY2:
        snprintf(value, sizeof value, "%s", k->value == 1 ? "gui" : k->value == 2 ? "output" : "<none>");
        break;
    }
    char line[160];
    snprintf(line, sizeof line, "%c %-30.30s %s", k->set ? '+' : '-', k->name, value);
    // Mark, name and spaces take 33 characters, so a 42-cell MIDI row has 9 left for the value and
    // a 56-cell row 23. Longer values are cut here, as they would run into the next column.
    line[width < (int)sizeof line ? width : (int)sizeof line - 1] = 0;
    // The row is blanked first, so a shorter value leaves nothing of a longer one behind.
    gui_cells_fill(column, row, width, 1, 32, 0);
    gui_cells_printf(column, row, "#0%c#%s", k->set ? '1' : '8', line);
}

// A key table listed in columns of KEY_ROWS rows, Width cells apart, each line two cells short of
// the next column so that it stays inside its heading box; a click switches the row under the mouse.
template <ConfigKey* Table, int Width>
static void key_list_draw(int column, int row, GuiCustomRecord* record) {
    (void)record;
    int n = table_rows<Table>();
    for (int i = 0; i < n; i++) {
        // Skipped entries still use up their row. The gap keeps screen position and table index in
        // step, which key_list_input needs to find the entry again.
        if (Table[i].type == CONFIG_TYPE_SKIP || Table[i].type == CONFIG_TYPE_COMMENT) continue;
        key_row_print(column + i / KEY_ROWS * Width, row + i % KEY_ROWS, &Table[i], Width - 2);
    }
}

template <ConfigKey* Table, int Width>
static void key_list_input(int px, int py, GuiCustomRecord* record) {
    (void)px;
    (void)py;
    // Negative positions must go here: division rounds towards zero, so -5 / 8 would be 0 and hit
    // the first row.
    if (!gui_input.left_pressed || gui_input.mouse_x < 0 || gui_input.mouse_y < 0) return;
    // The inverse of key_list_draw's layout. With a width of 58, a click at 480, 50 is cell 60, 6:
    // column 60 / 58 = 1, so entry 64 + 6 = 70.
    int i = gui_input.mouse_x / 8 / Width * KEY_ROWS + gui_input.mouse_y / 8;
    // Without the row limit a click below row 63 would count on into the entries of the next
    // column.
    if (gui_input.mouse_y / 8 >= KEY_ROWS || i >= table_rows<Table>()) return;
    ConfigKey* k = &Table[i];
    if (k->type == CONFIG_TYPE_SKIP || k->type == CONFIG_TYPE_COMMENT) return;
    config_key_set_on(k, !k->set);
    record->draw_request = 1;
}

static GuiCustomRecord keys_main = {0, nullptr, key_list_draw<config_keys_main, 58>,
                                    key_list_input<config_keys_main, 58>, 0};
static GuiCustomRecord keys_sources = {0, nullptr, key_list_draw<config_keys_sources, 58>,
                                       key_list_input<config_keys_sources, 58>, 0};
static GuiCustomRecord keys_midi_mixer = {0, nullptr, key_list_draw<config_keys_midi_mixer, 44>,
                                          key_list_input<config_keys_midi_mixer, 44>, 0};
static GuiCustomRecord keys_midi_other = {0, nullptr, key_list_draw<config_keys_midi_other, 44>,
                                          key_list_input<config_keys_midi_other, 44>, 0};
// Takes no input; page_hook requests its drawing on every refresh pass while the report page is
// chosen.
static GuiCustomRecord report_view = {0, nullptr, config_report_view, nullptr, 0};

// Every pass of the shown page: the frame, the monitor and the report's roll-out.
static void page_hook(int mode) {
    SetupState& s = setup_state;
    if (mode == GUI_MODE_DRAW) {
        // This first call only clears and resets full_clear; the one after it draws the frame.
        if (s.full_clear) setup_frame_draw(SETUP_FRAME_X, SETUP_FRAME_Y);
        setup_frame_draw(SETUP_FRAME_X, SETUP_FRAME_Y);
        return;
    }
    if (mode != GUI_MODE_REFRESH) return;
    if (s.page == 2 || s.page == 3) {
        // Names are looked up before the page is drawn, so a new message appears with its
        // translation in the same pass.
        setup_midi_names();
        setup_midi_page(SETUP_MIDI_X, SETUP_MIDI_Y);
    }
    if (s.page == SETUP_PAGE_REPORT)
        report_view.draw_request = 1;
    else
        config_report_hidden();
}
static GuiHookRecord hook = {0x03, page_hook};

// The order is the page number, which also indexes page_tables, page_names, page_headings and
// page_colours; a page that moves must move in all of them.
static const GuiChoiceItem tab_items[SETUP_PAGES] = {
    {2, 2, "#0f#[MAIN]", "startup, saving, display, gui and audio"},
    {12, 2, "#0f#[SOURCES]", "source modules and their options"},
    {25, 2, "#0f#[MIDI MIXER]", "controllers of the mixer"},
    {41, 2, "#0f#[MIDI OTHER]", "savings, touch pad and devices"},
    {57, 2, "#0f#[REPORT]", "the configuration's error report"},
};
static GuiLinkListRecord tabs = {SETUP_PAGES, setup_tab_select, tab_items};
static const char* const title_text = "#0b#VELLANTROPE SETUP";
static const char* const keys_help = "#08#F1-F5 PAGES   M RECONNECT MIDI   ESC FORGET & EXIT";
static GuiTextCbRecord main_status = {{}, setup_main_page, 0, nullptr, 0};

// All five panels point to the same hook, tab and label records, so a change to one of these
// records reaches every page.
#define SETUP_PAGE_TOP                                    \
    {GUI_KIND_HOOK, 0, 0, &hook},                         \
    {GUI_KIND_LABEL, 2, 0, (void*)&title_text},           \
    {GUI_KIND_LINK_LIST, 0, 0, &tabs},                    \
    {GUI_KIND_LABEL, 2, 4, (void*)&keys_help}

static const GuiPageEntry page_main[] = {
    SETUP_PAGE_TOP,
    {GUI_KIND_TEXT_CB, 70, 2, &main_status},
    {GUI_KIND_CUSTOM, 2, KEY_TOP, &keys_main},
    {-1, 0, 0, nullptr},
};
static const GuiPageEntry page_sources[] = {
    SETUP_PAGE_TOP,
    {GUI_KIND_CUSTOM, 2, KEY_TOP, &keys_sources},
    {-1, 0, 0, nullptr},
};
static const GuiPageEntry page_midi_mixer[] = {
    SETUP_PAGE_TOP,
    {GUI_KIND_CUSTOM, 2, KEY_TOP, &keys_midi_mixer},
    {-1, 0, 0, nullptr},
};
static const GuiPageEntry page_midi_other[] = {
    SETUP_PAGE_TOP,
    {GUI_KIND_CUSTOM, 2, KEY_TOP, &keys_midi_other},
    {-1, 0, 0, nullptr},
};
static const GuiPageEntry page_report[] = {
    SETUP_PAGE_TOP,
    {GUI_KIND_CUSTOM, SETUP_FRAME_X / 8, SETUP_FRAME_Y / 8, &report_view},
    {-1, 0, 0, nullptr},
};
// Each table ends with a row of kind -1.
static const GuiPageEntry* const page_tables[SETUP_PAGES] = {
    page_main, page_sources, page_midi_mixer, page_midi_other, page_report,
};
static const char* const page_names[SETUP_PAGES] = {
    "SETUP PAGE MAIN", "SETUP PAGE SOURCES", "SETUP PAGE MIDI MIXER", "SETUP PAGE MIDI OTHER", "SETUP PAGE REPORT",
};

void setup_pages_build() {
    setup_pages_reset();
    for (int i = 0; i < CAPTION_COUNT; i++) {
        Picture* p = &caption_pictures[i];
        // Pictures survive a second build and are not drawn again. One that could not be created
        // is tried again then.
        if (!p->pixels) {
            picture_create8(p, (int)strlen(caption_texts[i]) * 6, 6);
            if (p->pixels) font_printf(p, 255, 0, 0, FONT_6X6, "%s", caption_texts[i]);
        }
    }
    for (int i = 0; i < SETUP_PAGES; i++) {
        gui_panel_build(&setup_page_panels[i], page_names[i], 0, 0, GUI_COLUMNS, GUI_ROWS, page_tables[i]);
        gui_panel_register(&setup_page_panels[i]);
    }
}

void setup_tab_select(int page) {
    SetupState& s = setup_state;
    // Choosing the current page again does nothing, so the error report is made anew only on
    // coming from another page.
    if (page < 0 || page >= SETUP_PAGES || page == s.page) return;
    if (page == SETUP_PAGE_REPORT) config_error_report();
    s.page = page;
    s.full_clear = 1;
    // The others are hidden and the cells cleared before the new panel is shown; clearing
    // afterwards would wipe what it had just printed.
    for (int i = 0; i < SETUP_PAGES; i++)
        if (i != page) gui_panel_hide(&setup_page_panels[i]);
    gui_cells_clear(0, 0, GUI_COLUMNS, GUI_ROWS);
    gui_panel_show(&setup_page_panels[page]);
}
