// The mixer page: every mixer value as bars, numbers, switches and transition lists, with the
// callbacks that switch transitions and blur types and record them on the timeline. Nothing in the
// show builds it; mixer_page_build lays it out.
#pragma once
#include <cstdint>

#include "mixer/module_panel.h"

constexpr int MIXER_PAGE_ROWS = 125;
constexpr int MIXER_PAGE_TRANSITIONS = 16;  // the first rows of the transition table
constexpr int MIXER_PAGE_COLUMN = 0, MIXER_PAGE_ROW = 62;  // below the output page and its background strip
constexpr int MIXER_PAGE_WIDTH = 128, MIXER_PAGE_HEIGHT = 32;

extern const GuiPageEntry mixer_page[MIXER_PAGE_ROWS + 1];
extern GuiPanel mixer_page_panel;
// Master posteffect page link of the posteffect pages, shown by fx_page_caption.

// Builds and registers the page's panel (its pictures made here); show it with gui_panel_show.
void mixer_page_build();

const char* mixer_page_fader1_transition_caption(int arg, int* force);
const char* mixer_page_fader2_transition_caption(int arg, int* force);
const char* mixer_page_fader3_transition_caption(int arg, int* force);
int mixer_page_fader1_transition_get();
void mixer_page_fader1_transition_set(int i);
int mixer_page_fader2_transition_get();
void mixer_page_fader2_transition_set(int i);
int mixer_page_blur_get();
void mixer_page_blur_set(int i);
const char* focus_caption(int arg, int* force);
const char* fx_page_caption(int arg, int* force);

// The fader map picture's wheel (fader 1 or 2): steps the map with wrap, except while the fader
// generator runs and the fader is between its ends.
void mixer_page_map_wheel(int fader, int steps);
