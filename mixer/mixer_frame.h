// The mixer frame: the per-frame ticks, the pictures that replace the mix (monoscope, maker logo,
// a slot shown alone), faders 1 and 2, row shift, master blur, colour stage, time distortion,
// fader 3, scene fade, overlays and the output stage; the render ring; the fader input getters.
#pragma once
#include <cstdint>

#include "base/frame.h"

constexpr int RENDER_STORE_FRAMES = STORED_FRAMES;

// The render ring: the mixer stores its picture in stored_frames while a render source runs.
struct RenderRing {
    uint8_t render_source_count;  // slots holding the render source
    uint8_t stored_frame_pos;     // the ring's next frame
    uint8_t render_store_point;   // 0 stores the mix, 1 the output
};
extern RenderRing render_ring;
// A render source's RESET (+1) and UNLOAD (-1); the count never wraps.
void render_ring_count_change(int delta);
void render_ring_count_set(int count);
void render_ring_store_point(int output);

// The mixer frame's own record: what lives from frame to frame.
struct MixerFrameState {
    int32_t tick_rest;                 // remainder of the global 20-ms ticks, ms
    int32_t slot_tick_rest[4];         // per slot, of the speed-scaled time
    int32_t prev_render_source_count;  // render_source_count of the last frame
    // This frame's fader levels with their generators: the steps and the getters use the same.
    int32_t level[3];
    uint8_t blur_active;     // the master blur ran last frame
    uint8_t tdistort_used;   // first-use flag of the time distortion
    const char* fader_name[2];  // this frame's transition names and arguments of faders 1 and 2
    const char* fader_arg[2];
    const char* blur_name;
    uint8_t grey_table[768];    // colour stage, indexed by B + G + R
};
extern MixerFrameState mixer_frame_state;

// Colour stage constants: 256 R, G, B hue colours and the two brightness curves.
extern const uint8_t (&mixer_hue_wheel)[256][3];
extern const uint8_t (&mixer_brightening)[256];
extern const uint8_t (&mixer_darkening)[256];

// Once per engine step, engine thread: elapsed ms since the previous step.
void mixer_frame(int elapsed);
// The slots this frame's mix renders, from this frame's levels, transitions, view mode and
// needed flags: what the getters without render workers render, and so what the render workers'
// hand-off renders ahead of the mix. Valid once the frame's levels are known.
void mixer_slots_wanted(uint8_t wanted[4]);
// Colour stage: the working frame through the colour tables into output_frame.
void mixer_apply_colour();
// Output shift, shader, master level and blanking on output_frame.
void mixer_output_stage();

// Fader input getters. With render workers the slots are in their front frames already; without
// them the getters render their slots here, on the engine thread.
uint32_t* fader_get_src1();           // fader 1 A: slot down
uint32_t* fader_get_src2();           // fader 1 B: slot up
uint32_t* fader_get_s1s2mix();        // fader 2 A: fader 1's result
uint32_t* fader_get_src3();           // fader 2 B: slot right
uint32_t* fader_get_output();         // fader 3 A: the coloured output
uint32_t* fader_get_master_source();  // fader 3 B: slot master

// Clears the frame-to-frame state (tick remainders, blur and time-distortion flags).
void mixer_frame_reset_state();
