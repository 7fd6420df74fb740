// picblur: one still picture of its own catalogue (banks of letters, browsable JPEG folders),
// seen through a render-size window that moves by position, jitter and an orbit, mixed into a
// persistent per-slot image (blur), with fire smear, flash inversion and a colour cut.
#pragma once
#include <cstdint>

#include "base/frame.h"
#include "gfx/picture.h"
#include "mixer/module.h"

constexpr int PICBLUR_MAX_ENTRIES = 1024;
constexpr int PICBLUR_LINE_MAX = 256;  // list lines of up to 255 characters

struct PicblurEntry {
    uint8_t browse;        // the entry shows the *.jpg files of a folder, one at a time
    Picture picture;       // at least render size (smaller pictures sit on a canvas)
    uint8_t letter;        // bank letter, upper case
    char file[128];        // as written in the list
    char name[32];         // display name of a "load" line
    uint8_t bank;          // 0 for the top list
    char folder[128];      // browse entries: the folder
    int32_t browse_index;  // browse entries: the file shown
};

// The parameter block: one static block, copied per slot.
struct PicblurParams {
    int32_t pic;
    uint8_t bank;
    float pos_x, pos_y;
    int32_t shift_size;
    int32_t rand_size;
    int32_t rot_size;
    float rot_pos;  // radians
    uint8_t blur;   // persistence 0..127
    uint8_t blur_flash;
    uint8_t fire;
    uint8_t flash;
    uint8_t color_cut;       // 0..7
    uint8_t color_cut_type;  // 0..2
    uint8_t color_cut_rand;
    uint8_t red_on, green_on, blue_on;
    uint8_t gray_rescale;
    int32_t scale;  // 0 fits the height to the screen, 255 the picture's own size
    int32_t scale_cached;
    int32_t pic_cached;
    uint8_t cache_slot;
    uint8_t scale_anim;
    int32_t scale_anim_min;
    int32_t scale_now;
    uint8_t anim_running;
    int32_t scale_anim_time;  // ms
    int32_t anim_start;       // show time
};

// Module-wide state, shared by every slot that shows picblur.
extern PicblurEntry picblur_entries[PICBLUR_MAX_ENTRIES];
extern int32_t picblur_count;
inline constexpr uint32_t* (&picblur_slot_frames)[FRAME_SLOTS] = per_slot_frames.kept[SLOT_KEEPER_PICBLUR];  // each slot's persistent image
extern Picture picblur_work_pictures[4];  // each slot's scaled copy of its picture
extern int32_t picblur_slot_width[4];
extern int32_t picblur_slot_height[4];
// Side of the square work pictures allocated at load; a scaled size never exceeds it.
extern int32_t picblur_work_side;
constexpr int PICBLUR_WORK_SIDE = 4096;

extern const uint8_t picblur_cut_table[8];

// The upward fire smear in place: rows 0..H-4, columns 1..W-2, each of B, G, R the sum of the
// quarters of the pixel below, the two pixels two rows below left and right, and the pixel three
// rows below. The shifter source smears the same way.
void picblur_fire(uint32_t* q, int W, int H);

void picblur_dispatch(uint8_t message, ModuleCall* call);
