// aviplay: plays clips of the clip list in a source slot, by show time at an adjustable speed and
// direction, looping, ping-ponging or chaining clips at the ends of an in/out range, deinterlaced
// on request and fitted to the render size; clips are switched by key, bank digit, MIDI note or at
// random within a group, and two slots on one frame of one clip share its decode.
#pragma once
#include <cstdint>

#include "mixer/module.h"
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
