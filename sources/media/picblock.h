// picblock: a collage of blocks cut out of the current picture, scaled, given a flat, tent-shaped or
// round alpha and pasted where the cut lay in the picture; with keep_bg the blocks accumulate.
#pragma once
#include <cstdint>

#include "base/frame.h"
#include "gfx/picture.h"
#include "sources/media/picture_sources.h"

constexpr int PICBLOCK_PICTURES_MAX = 256;
constexpr int PICBLOCK_WORK_SIZE = 800;   // the work picture: the largest block, both ways
constexpr int PICBLOCK_ROUND_SIZE = 320;  // round blocks and their mask

// The parameter block: one static block, copied per slot.
struct PicblockParams {
    int32_t photo;       // list index of the picture
    int32_t last_block;  // number of the current block period
    int32_t v1, v2;      // minimum block width, height (px)
    int32_t v3, v4;      // random extra block width, height
    int32_t v5, v6;      // cut width, height beyond the block's
    int32_t v7, v8;      // swing of the cut width, height
    int32_t v9;          // block period (ms)
    int32_t v10;         // base level
    int32_t v11;         // level swing period (ms)
    int32_t v12;         // level swing range
    int32_t cut_x, cut_y;  // origin of the last cut in the picture
    uint8_t keep_bg;     // the slot image accumulates
    uint8_t fade_pic;    // fade each block in and out over its period
    uint8_t clear_bg;    // clear before drawing
    uint8_t round;       // 320 x 320 blocks, sine-guided cuts, round mask
    uint8_t overlay;     // draw the outline overlay
    uint8_t shad;        // tent-shaped alpha
    uint8_t shad_dir;    // 0 tent across the width, 1 across the height
    Picture block;       // copy of the last block record
    int32_t cut_w, cut_h;  // size of the last cut
    int32_t level;       // level of the last paste
    uint8_t col_r, col_g, col_b;  // overlay colour
};

// Module-wide: the list (fixed after post-load), one image per slot, the work picture holding the
// current block's pixels, the round mask, and the current block with its cut. Slots showing
// picblock at once share the block: one slot's new block can be pasted by the other.
extern PictureList picblock_pictures;
inline constexpr uint32_t* (&picblock_slot_frames)[FRAME_SLOTS] = per_slot_frames.kept[SLOT_KEEPER_PICBLOCK];
extern Picture picblock_work;
extern Picture picblock_mask;
struct PicblockBlock {
    Picture block;  // points into picblock_work, with the block's width and height
    int32_t cut_x, cut_y, cut_w, cut_h;
};
extern PicblockBlock picblock_current;

// The alpha ramp of a tent over n2 columns or rows: up over the first half, down over the second,
// 0 for a last odd one. ramp holds n2 entries.
void picblock_tent(uint8_t* ramp, int n2);

void picblock_dispatch(uint8_t message, ModuleCall* call);
