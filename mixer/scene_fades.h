// Scene fades: a timed change from a snapshot of the output to the live output, run by the mixer
// frame on output_frame after fader 3. The command "fx_scene_fade" picks a row of scene_fades.
#pragma once
#include <cstdint>

// A fade's work for one frame, worked out once: rows(work, y0, y1) then draws rows y0 .. y1 - 1
// of out from the same rows of live (and any rows of the snapshot), in any bands.
struct SceneFadeRows {
    void (*rows)(const SceneFadeRows& work, int y0, int y1);
    uint32_t* out;
    const uint32_t* from;   // the snapshot
    const uint32_t* live;
    uint32_t* store;  // motion: the recorded frame shown, or the one recorded into
    int level, param, count, form;
    int64_t m;  // block move: the blocks' distance
};
// Works out a fade's frame into work; false (and nothing changed) where it does not draw by rows.
using SceneFadePrepare = bool (*)(uint32_t* out, const uint32_t* from, const uint32_t* live, int elapsed, int duration,
                                  int param, SceneFadeRows* work);

struct SceneFadeEffect {
    const char* name;
    void (*init)(uint32_t* snapshot);  // once when the fade starts, on scene_frame; or null
    uint8_t needs_snapshot;            // the mixer copies last frame's output into scene_frame
    // Writes the faded picture into out; 0 <= elapsed < duration.
    void (*frame)(uint32_t* out, const uint32_t* from, const uint32_t* live, int elapsed, int duration, int param);
    int (*param_parser)(const char* text);  // null: the argument is read as a number
    SceneFadePrepare prepare;               // its frame by rows
};
extern const SceneFadeEffect scene_fades[];

constexpr int SCENEFADE_MOTION_FRAMES = 60;
constexpr int SCENEFADE_BLOCKS_X = 40;
constexpr int SCENEFADE_BLOCKS_Y = 30;
constexpr int SCENEFADE_BLOCKS = SCENEFADE_BLOCKS_X * SCENEFADE_BLOCKS_Y;

// The effects' own state. The motion store keeps only the frames whose allocation succeeded,
// packed to the front: motion_usable of them.
struct SceneFadeState {
    uint32_t* motion_store[SCENEFADE_MOTION_FRAMES];
    int32_t motion_times[SCENEFADE_MOTION_FRAMES];
    int32_t motion_count;          // frames recorded in this fade
    int32_t motion_usable;         // store frames that exist
    int64_t motion_frame_pixels;   // render size the store was allocated for
    uint8_t block_dirs[SCENEFADE_BLOCKS];  // direction index 0..7 per block
    // The running fade: 0 none, 1 asked (starts at the next mixer frame), 2 running.
    uint8_t scene_fade_state;
    uint8_t scene_fade_index;  // row of scene_fades
    int32_t scene_fade_param;
    int32_t scene_fade_duration;
    int32_t scene_fade_start;  // show time the fade began
};
extern SceneFadeState scene_fade_store;

// Asks for the fade of that row (the command "fx_scene_fade").
void scene_fade_begin(int index, int duration, int param);
// Ends whatever fade runs.
void scene_fade_stop();
// The running fade's frame: starts an asked one, ends one whose time is up; the fade to draw,
// with the time it has run, or null. The mixer frame then draws it into scene_frame2, which
// trades places with output_frame, after fader 3.
const SceneFadeEffect* scene_fade_frame(int* elapsed);
// The snapshot the asked fade needs is due this frame.
int scene_fade_wants_snapshot();

// Called by mixer_init: allocates the motion store (again only when the render size changed).
void scenefade_setup();

void scenefade_cross(uint32_t* out, const uint32_t* from, const uint32_t* live, int elapsed, int duration, int param);
void scenefade_adds(uint32_t* out, const uint32_t* from, const uint32_t* live, int elapsed, int duration, int param);
int scenefade_stripe_shift_param(const char* text);
void scenefade_stripe_shift_init(uint32_t* snapshot);
void scenefade_stripe_shift(uint32_t* out, const uint32_t* from, const uint32_t* live, int elapsed, int duration,
                            int param);
void scenefade_block_move_init(uint32_t* snapshot);
void scenefade_block_move(uint32_t* out, const uint32_t* from, const uint32_t* live, int elapsed, int duration,
                          int param);
void scenefade_motion_init(uint32_t* snapshot);
void scenefade_motion(uint32_t* out, const uint32_t* from, const uint32_t* live, int elapsed, int duration, int param);
