// picliner: the picture drawn as moving strands, one-pixel columns and eleven-pixel rows that
// scroll and swing on sines, each showing the picture part under it at its own swinging level.
#pragma once
#include <cstdint>

#include "base/frame.h"
#include "gfx/picture.h"
#include "sources/media/picture_sources.h"

// The parameter block: one static block, copied per slot.
struct PiclinerParams {
    int32_t photo;       // list index
    int32_t start_time;  // show time at reset, stored only
    int32_t v1;          // number of strands N
    int32_t v2;          // scroll period, ms: strands cross the screen once per period
    int32_t v3;          // period of the position swing, ms
    int32_t v4;          // range of the position swing, px
    int32_t v5;          // phase delay of the position swing per strand, ms
    int32_t v6;          // position offset, px
    int32_t v7;          // spacing between strands, px
    int32_t v8;          // period of the picture-pan swing, ms
    int32_t v9;          // pan range, 1/512 of the picture's excess over the screen
    int32_t v9_m;        // phase delay of the pan swing per strand, ms
    int32_t v9_s;        // period of the modulation of that delay, ms
    int32_t v9_a;        // range of that modulation, ms
    int32_t v10;         // base level
    int32_t v11;         // level swing period, ms
    int32_t v12;         // level swing range
    int32_t v13;         // phase delay of the level swing per strand, ms
    uint8_t keep_bg;     // strands accumulate in the slot's own image
    uint8_t hor;         // draw the column strands
    uint8_t ver;         // draw the row strands
    uint8_t dirh;        // mirror the column positions
    uint8_t dirv;        // stored, written and read only
};

constexpr int PICLINER_PICTURES_MAX = 64;
// Module-wide: the list, fixed after post-load, and each slot's persistent image (render size
// plus the spare row, allocated at load).
extern PictureList picliner_pictures;
inline constexpr uint32_t* (&picliner_slot_frames)[FRAME_SLOTS] = per_slot_frames.kept[SLOT_KEEPER_PICLINER];

void picliner_dispatch(uint8_t message, ModuleCall* call);
