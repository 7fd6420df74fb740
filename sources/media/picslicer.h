// picslicer: the slot cut into column and/or row slices of sine-varying width, each showing the
// picture at its own place shifted along the slice by two summed sine waves; optional shaded
// edges, skipped slices, levels, accumulation, and a wire-mesh overlay displaced by brightness.
#pragma once
#include <cstdint>

#include "base/frame.h"
#include "gfx/picture.h"
#include "sources/media/picture_sources.h"

// The parameter block: one static block, copied per slot.
struct PicslicerParams {
    int32_t photo_alfa;  // slice level, 255 a plain copy
    int32_t photo;       // list index
    uint8_t dir_h;       // row slices
    uint8_t dir_v;       // column slices
    uint8_t overlay;     // draw the mesh overlay
    int32_t levels;      // brightness scale of the result, 255 none
    int32_t v1;          // base slice width
    int32_t v2;          // period of the slice-width swing, ms
    int32_t v3;          // range of the slice-width swing
    int32_t v4;          // phase delay of the width swing per pixel of slice position, ms
    int32_t v5;          // period of the first shift wave, ms
    int32_t v6;          // its phase delay per pixel of position, ms
    int32_t v7;          // period of the second shift wave, ms
    int32_t v8;          // its phase delay per pixel of position, ms
    int32_t v9;          // width of the shaded edges
    int32_t skip;        // draw only every skip-th slice, 0 all
    int32_t skip_add;    // offset of that pattern
    int32_t pos_x, pos_y;            // origin of mesh grid A
    int32_t pos2_x, pos2_y;          // origin of mesh grid B
    int32_t level_x, level_y;        // displacement gains of grid A, 1/256 px per brightness step
    int32_t level2_x, level2_y;      // displacement gains of grid B
    uint8_t col_r, col_g, col_b;     // mesh colour
    int32_t overlay_alfa;            // mesh level
    uint8_t keep_bg;                 // persistent slot image
    uint8_t shade;                   // shaded slice edges
};

constexpr int PICSLICER_PICTURES_MAX = 128;
// Module-wide: the adopted pictures, fixed after post-load, and each slot's persistent image
// (render size plus the spare row, allocated at load).
extern PictureList picslicer_pictures;
inline constexpr uint32_t* (&picslicer_slot_frames)[FRAME_SLOTS] = per_slot_frames.kept[SLOT_KEEPER_PICSLICER];

// The wire mesh of two interleaved grids, displaced by the brightness of main_screen sampled as a
// 640 x 480 frame, drawn on main_screen. colour: three bytes R, G, B.
void mesh_grid_from_brightness(int clear, int pos_x, int pos_y, int level_x, int level_y, int pos2_x, int pos2_y,
                               int level2_x, int level2_y, const uint8_t* colour, int level);

// The slices of one frame onto T from P at show time t: gathered and drawn band by band, or the
// reference, blit after blit as the slices are walked. Both leave the same bytes.
void picslicer_draw(uint32_t* T, const Picture* P, const PicslicerParams* p, int t);
void picslicer_draw_reference(uint32_t* T, const Picture* P, const PicslicerParams* p, int t);
// The whole frame: the kept image copied in (kept null: none), the slices, the levels, and the
// frame copied back to the kept image; in one banded pass, or the reference, step after step.
void picslicer_frame_draw(uint32_t* T, const Picture* P, const PicslicerParams* p, int t, uint32_t* kept);
void picslicer_frame_draw_reference(uint32_t* T, const Picture* P, const PicslicerParams* p, int t, uint32_t* kept);

void picslicer_dispatch(uint8_t message, ModuleCall* call);
