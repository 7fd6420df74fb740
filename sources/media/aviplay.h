// aviplay: plays clips of the clip list in a source slot, by show time at an adjustable speed and
// direction, looping, ping-ponging or chaining clips at the ends of an in/out range, deinterlaced
// on request and fitted to the render size; clips are switched by key, bank digit, MIDI note or at
// random within a group, and two slots on one frame of one clip share its decode.
#pragma once
#include <cstdint>

#include "mixer/module.h"
#include "mixer/module_panel.h"
#include "sources/media/aviclips.h"

// The parameter block: one static block, copied per slot.
struct AviplayParams {
    int32_t bank;
    int32_t clip;  // -1 none
    int32_t range_start, range_length;
    int32_t frame_base, time_base;
    int32_t current_frame;  // display frames: twice the stream frames when deinterlaced
    int32_t paused_frame;
    int32_t direction;  // 0 forward, 1 backward
    int32_t in_point, out_point;
    int32_t speed_now, speed, speed_pending;
    const uint32_t* pixels;
    int32_t rewind_forward, rewind_backward;
    uint8_t rand_frame, mouse_position, paused, keep_position;
    int32_t step, offset;
    int32_t group_countdown, group_interval;
    char group_name[32];
    uint8_t direct_stream;
};

// The GUI screen flag of the engine, told before the modules load: thumbnails are made only with it.
void aviplay_set_gui_screen(int on);

// Fills map (render size, byte offsets into a w x h bottom-up frame) as a letterbox or squeeze.
void aviplay_build_stretch_map(int32_t* map, int w, int h);

void aviplay_dispatch(uint8_t message, ModuleCall* call);

// The operator panel, made at BUILD_GUI; its widgets work on the static block, which the GUI
// swaps in for its selected slot.
struct AviplayPanel {
    uint8_t built;
    GuiPanel panel;
    Picture previews[4];  // 80 x 60 per slot, filled by the frame handler
    uint8_t preview_ready[4];
    Picture text;         // 80 x 8 8-bit: the time readout
    Picture work_thumb;   // 36 x 27: the selected cell's live thumbnail
    Picture buttons, icons, banks, info, corrupt;
    int32_t grid_map[30];  // cell -> clip index, -1 none
    int32_t selected_cell;
    int32_t selected_time;  // show time of the selection: the letter blinks from it
    int32_t grid_bank;      // the bank the grid was built for, -1 none
    int32_t blink[4];       // step back, step forward, in point, out point
    int32_t fade_shown[2];  // the fade readouts per side, -1 to be redrawn
};
extern AviplayPanel aviplay_panel;
// The static block the panel edits.
AviplayParams* aviplay_static_params();
// Crossfader 1 as the percent of the slot's side.
int aviplay_fade_percent(int slot);
// The panel's callbacks by name; the slot is the GUI's selected slot.
int aviplay_transport_state(int zone);
void aviplay_transport_click(int zone);
int aviplay_marker_in(int width);
int aviplay_marker_out(int width);
int aviplay_marker_position(int width);
void aviplay_marker_in_set(int x, int width);
void aviplay_marker_out_set(int x, int width);
void aviplay_marker_position_set(int x, int width);
void aviplay_pad_update(int* x, int* y);
void aviplay_pad_set(int x, int y);
const char* aviplay_gui_title(int arg, int* force);
const char* aviplay_gui_time_text();
void aviplay_gui_build_key_grid(int mode);
void aviplay_grid_click(int cell, int hit, int button);
void aviplay_gui_timeline_hover(GuiPictureRecord* record);
// Frees the panel's pictures and forgets it (tests).
void aviplay_panel_free();
