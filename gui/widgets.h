// The widget kinds: each a record of static page data and one handler answering the modes
// draw, refresh, input, hide, init and free. Positions are relative to the widget's cell.
#pragma once
#include <cstdint>

#include "gfx/picture.h"
#include "mixer/module_panel.h"

using GuiWidgetHandler = void (*)(int mode, void* data);
extern const GuiWidgetHandler gui_widget_handlers[GUI_KIND_COUNT];

// The MIDI touch pad and the generators widen the modulation sources.
extern uint8_t gui_modsrc_touch_pad;
extern uint8_t gui_modsrc_generators;

// Knob angle codes: 0..223 round the knob, 224 and above the gap at the bottom.
extern uint8_t gui_knob_angle_map[24 * 24];
void gui_knob_angle_map_build();
void gui_knob_render(Picture* picture, int value, int min, int max);
// The picker's 40 x 40 source: shading of the field and the hue strip.
void gui_hue_colour(int hue, uint8_t* rgb);
