#include "base/frame.h"

#include <cstring>

#include "base/band_pool.h"
#include "base/util.h"
#include "platform/plat.h"

int render_width = 640;
int render_height = 480;

uint32_t* main_screen;
uint32_t* main_screen_home;
uint32_t* output_frame;
uint32_t* temp_frame;
uint32_t* temp_frame2;
uint32_t* scene_frame;
uint32_t* scene_frame2;
uint32_t* preview_frame;
uint32_t* stored_frames[STORED_FRAMES];
PerSlotFrames per_slot_frames;

int show_time;
int prev_frame_time;
int time_offset;
int clock_base = -1;

void frame_set_render_size(int width, int height) {
    render_width = width;
    render_height = height;
}

static void frame_alloc(uint32_t** frame) {
    // one spare row below the picture: row copies and filters may read one row past the end
    const size_t bytes = (size_t)render_width * (size_t)(render_height + 1) * 4;
    // every page is written now: a page first read and later written stalls a frame
    alloc_mem_lines(frame, bytes);
}

void engine_alloc_frames() {
    frame_alloc(&main_screen_home);
    frame_alloc(&output_frame);
    frame_alloc(&scene_frame2);
    frame_alloc(&temp_frame);
    frame_alloc(&temp_frame2);
    for (int i = 0; i < 4; i++) {
        frame_alloc(&work_frames[i]);
        frame_alloc(&work_frames2[i]);
    }
    frame_alloc(&scene_frame);
    frame_alloc(&preview_frame);
    for (int i = 0; i < STORED_FRAMES; i++) frame_alloc(&stored_frames[i]);
}

void frame_alloc_slot_frames() {
    for (int slot = 0; slot < FRAME_SLOTS; slot++)
        for (int j = 0; j < 2; j++) {
            uint32_t*& made = per_slot_frames.front_back_made[slot][j];
            free_mem(&made);
            frame_alloc(&made);
            slot_frames[slot][j] = made;
        }
}

int frame_alloc_kept(SlotKeeper keeper) {
    int all = 1;
    for (uint32_t*& frame : per_slot_frames.kept[keeper]) {
        free_mem(&frame);
        frame_alloc(&frame);
        if (!frame) all = 0;
    }
    return all;
}

void frame_copy(uint32_t* dst, const uint32_t* src) {
    if (!dst || !src || dst == src) return;
    // in bands, as the clear: one thread alone moves a frame at a fraction of the memory's speed
    band_rows(render_height, [&](int y0, int y1) { frame_copy_rows(dst, src, y0, y1); });
}

void frame_copy_rows(uint32_t* dst, const uint32_t* src, int y0, int y1) {
    const size_t row = (size_t)render_width;
    memcpy(dst + y0 * row, src + y0 * row, (size_t)(y1 - y0) * row * 4);
}

void frame_clear(uint32_t* frame) {
    if (!frame) frame = main_screen;
    if (!frame) return;
    // in bands: a frame's stores are what the clear costs, and a cold frame takes several times
    // longer to write than a warm one
    band_rows(render_height, [&](int y0, int y1) { frame_clear_rows(frame, y0, y1); });
}

void frame_clear_rows(uint32_t* frame, int y0, int y1) {
    const size_t row = (size_t)render_width;
    memset(frame + y0 * row, 0, (size_t)(y1 - y0) * row * 4);
}

void show_clock_start(int t) {
    show_time = t;
    time_offset = t;
}

int show_clock_advance(int fixed_step, int* elapsed) {
    if (fixed_step <= 0) {
        int now = plat_ticks_ms();
        if (clock_base == -1) clock_base = now;
        show_time = time_offset + now - clock_base;
    } else {
        show_time += fixed_step;
    }
    if (show_time == prev_frame_time) return 0;
    *elapsed = show_time - prev_frame_time;
    prev_frame_time = show_time;
    return 1;
}

void show_clock_jump(int t, int elapsed) {
    time_offset = t;
    show_time = t;
    clock_base = plat_ticks_ms();
    prev_frame_time = t - elapsed;
}

void show_clock_resume(int step) {
    clock_base = -1;
    time_offset = show_time;
    prev_frame_time = show_time - step;
}

void show_clock_offset(int t) { time_offset = t; }
