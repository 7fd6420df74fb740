// The frame floor: the render size, the engine frames, show time and its clock.
// Frames are render_width x render_height pixels of 32 bits (B, G, R, A), rows top first, each
// allocated zero-filled with one spare row below the picture.
#pragma once
#include <cstddef>
#include <cstdint>

extern int render_width;   // 640 x 480 until the options are read
extern int render_height;
constexpr int RENDER_WIDTH_MAX = 2560;
constexpr int RENDER_HEIGHT_MAX = 1920;
void frame_set_render_size(int width, int height);

// Engine frames.
extern uint32_t* main_screen;  // the working frame; the mixer exchanges it with other frames
extern uint32_t* main_screen_home;
extern uint32_t* output_frame;
extern uint32_t* temp_frame;
extern uint32_t* temp_frame2;
extern uint32_t* work_frames[4];
extern uint32_t* work_frames2[4];
extern uint32_t* scene_frame;
extern uint32_t* scene_frame2;
extern uint32_t* preview_frame;
constexpr int STORED_FRAMES = 8;
extern uint32_t* stored_frames[STORED_FRAMES];

// Allocates every engine frame at the render size (alloc_mem: failures set alloc_failed).
void engine_alloc_frames();

// One frame at the render size.
inline size_t frame_pixels() { return (size_t)render_width * (size_t)render_height; }
inline size_t frame_bytes() { return frame_pixels() * 4; }
// Copies a whole frame; nothing when either is missing or both are the same frame.
void frame_copy(uint32_t* dst, const uint32_t* src);
void frame_clear(uint32_t* frame);  // null: main_screen

// Show time, all int milliseconds.
extern int show_time;
extern int prev_frame_time;
extern int time_offset;
extern int clock_base;  // -1 = take the clock at the next step

// Starts show time at t (a replay's "start" event, the setup loop's clock).
void show_clock_start(int t);
// Moves show time forward: fixed_step ms when fixed_step > 0, else to where the millisecond clock
// stands. Returns 0 when show time did not change; else sets *elapsed to the change since the
// previous step and returns 1.
int show_clock_advance(int fixed_step, int* elapsed);
// Jumps to t; the next step's elapsed time is elapsed (the script's "goto").
void show_clock_jump(int t, int elapsed);
// Back on the real clock from where fixed-step time stands.
void show_clock_resume(int step);
// The time a restart begins at.
void show_clock_offset(int t);
