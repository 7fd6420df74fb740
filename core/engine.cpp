#include "core/engine.h"

EngineSettings engine;
uint32_t* main_screen;
uint32_t* main_screen_home;
uint32_t* output_frame;
uint32_t* temp_frame;
uint32_t* temp_frame2;
uint32_t* work_frames[4];
uint32_t* work_frames2[4];
uint32_t* scene_frame;
uint32_t* scene_frame2;
uint32_t* preview_frame;
uint32_t* stored_frames[STORED_FRAMES];
int show_time;
int prev_frame_time;
int time_offset;
int clock_base = -1;
int pacing_mark;
