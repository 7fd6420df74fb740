// The configuration editor's pages: main, sources, MIDI mixer, MIDI other and the error report,
// each a panel from a static page table behind one page frame; the MIDI monitor page, the save and
// exit prompt of the main page and the MIDI reconnect counter of the setup's idle handler.
#pragma once
#include <cstdint>

#include "mixer/module_panel.h"

constexpr int SETUP_PAGES = 5;
constexpr int SETUP_PAGE_REPORT = 4;
constexpr int SETUP_FRAME_X = 0, SETUP_FRAME_Y = 64;  // pixels
constexpr int SETUP_FRAME_W = 958, SETUP_FRAME_H = 574;
constexpr int SETUP_MIDI_X = 728, SETUP_MIDI_Y = 72;
constexpr int SETUP_PROMPT_MS = 10000;
constexpr int SETUP_MONITOR_SIZE = 64;
constexpr int SETUP_LEARN_RUN = 6;  // equal controller numbers in a row that a learn takes

// One heading of a page's layout: a captioned dotted box with dotted separator lines.
struct SetupHeading {
    int32_t x, y, w, h;  // pixels, relative to the frame
    const Picture* caption;
    int32_t lines;
    int32_t offsets[7];  // of the separator lines, pixels below the box's top
};
static_assert(sizeof(SetupHeading) == 56, "a layout table entry is 56 bytes");

struct SetupMidiMessage {
    uint8_t controller, data, channel;
    const char* translation;  // the mapping's name, null until known
};

struct SetupState {
    int32_t page;               // -1 until a page was chosen
    uint8_t full_clear;         // the frame's inside is cleared at the next draw
    int32_t reconnect;          // MIDI reconnect counter, 0 idle
    uint8_t main_force;         // the main page's text is printed again
    int32_t prompt;             // -1 none, else the action 0..2
    int32_t answer;             // 0 none, 1 yes, other no
    int32_t prompt_start;       // show time
    SetupMidiMessage monitor[SETUP_MONITOR_SIZE];  // oldest first
    int32_t monitor_count;
    uint8_t monitor_changed;
    uint8_t learn_armed;
    int32_t learned;            // -1 none
    int32_t seen_time[128];     // per midi_controls row: show time it was last seen, -1 never
};
extern SetupState setup_state;
extern GuiPanel setup_page_panels[SETUP_PAGES];

// Builds and registers the five page panels (all hidden) and puts the state to its start.
void setup_pages_build();
void setup_pages_reset();
void setup_tab_select(int page);
void setup_frame_draw(int x, int y);
void setup_midi_page_clear(int column, int row);
void setup_midi_page(int x, int y);
void setup_midi_names();
// The main page's status text (a text widget's getter, asked every pass).
const char* setup_main_page(int arg, int* force);
void setup_choice(int action);
void setup_answer(int answer);
void setup_idle();
// Starts the MIDI reconnect count (key 'M' of the setup).
void setup_midi_reconnect();
// A message into the monitor list (from the setup's MIDI input); the oldest drops when it is full.
void setup_midi_monitor_add(int controller, int data, int channel);
void setup_midi_learn_arm();
// Asks for the program to start again with the parameter once the setup has ended; -1 (logged)
// when the parameter cannot be passed.
int setup_restart_with(const char* parameter);
