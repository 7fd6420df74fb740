// The frame floor: the render size, the engine frames and the per-slot frames, show time and its clock.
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
extern uint32_t* scene_frame;
extern uint32_t* scene_frame2;
extern uint32_t* preview_frame;
constexpr int STORED_FRAMES = 8;
extern uint32_t* stored_frames[STORED_FRAMES];

// Per-slot frames, all kept here: each slot's two work frames, its front and back frame, and the
// picture each source module that keeps one per slot keeps there (one module may fill several slots).
constexpr int FRAME_SLOTS = 4;
enum SlotKeeper {
    SLOT_KEEPER_NOISE,
    SLOT_KEEPER_PICBLOCK,
    SLOT_KEEPER_PICBLUR,
    SLOT_KEEPER_PICLINER,
    SLOT_KEEPER_PICSLICER,
    SLOT_KEEPER_ZT3D,
    SLOT_KEEPERS,
};
struct PerSlotFrames {
    uint32_t* work[FRAME_SLOTS];         // work_frames
    uint32_t* work2[FRAME_SLOTS];        // work_frames2
    uint32_t* front_back[FRAME_SLOTS][2];  // slot_frames: [0] front, [1] back
    // The front and back frames that frame_alloc_slot_frames made: a test may point slot_frames at
    // frames of its own, which a second start must not free.
    uint32_t* front_back_made[FRAME_SLOTS][2];
    uint32_t* kept[SLOT_KEEPERS][FRAME_SLOTS];
};
extern PerSlotFrames per_slot_frames;
// The names the engine, the mixer and the modules use for them.
inline constexpr uint32_t* (&work_frames)[FRAME_SLOTS] = per_slot_frames.work;
inline constexpr uint32_t* (&work_frames2)[FRAME_SLOTS] = per_slot_frames.work2;
inline constexpr uint32_t* (&slot_frames)[FRAME_SLOTS][2] = per_slot_frames.front_back;

// Allocates every engine frame at the render size (alloc_mem: failures set alloc_failed).
void engine_alloc_frames();
// Each slot's front and back frame at the render size, in place of those a previous call made.
void frame_alloc_slot_frames();
// Each slot's kept picture of one module, at the render size, in place of what it held. 0 when one
// of them could not be allocated (it is then null).
int frame_alloc_kept(SlotKeeper keeper);

// One frame at the render size.
inline size_t frame_pixels() { return (size_t)render_width * (size_t)render_height; }
inline size_t frame_bytes() { return frame_pixels() * 4; }
// Copies a whole frame; nothing when either is missing or both are the same frame.
void frame_copy(uint32_t* dst, const uint32_t* src);
// Rows y0 .. y1 - 1 of one render-size frame into another: a band of a whole-frame copy.
void frame_copy_rows(uint32_t* dst, const uint32_t* src, int y0, int y1);
void frame_clear_rows(uint32_t* frame, int y0, int y1);  // rows y0 .. y1 - 1 to 0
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
