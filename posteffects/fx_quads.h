// The textured-quad rows: STRETCH, 3D PLANE and KALEIDO redraw the frame as textured triangles
// whose texture is the incoming picture, in the slot's own render context.
#pragma once
#include <cstdint>

#include "gfx/model3d.h"
#include "gfx/picture.h"
#include "mixer/module.h"
#include "posteffects/posteffects.h"

void fx_stretch_apply(ModuleCall* call);
void fx_3dplane_apply(ModuleCall* call);
void fx_kaleido_apply(ModuleCall* call);

// The frame cleared and the plane drawn on it. Angles in radians, scale 1.0 = the frame's size,
// shifts in pixels (subtracted).
void fx_3dplane_kernel(uint32_t* frame, int slot, Picture* texture, float angle_x, float angle_y, float angle_z,
                       float scale, int shift_x, int shift_y);
// "v1" (triangular cells) and "v2" (diamond cells); size 32..render_height, pos -64..64, rot in
// steps of pi / 64.
void fx_kaleido_kernel_a(uint32_t* frame, int slot, Picture* texture, int size, int pos_x, int pos_y, int rot);
void fx_kaleido_kernel_b(uint32_t* frame, int slot, Picture* texture, int size, int pos_x, int pos_y, int rot);

// One kaleido cell around its origin: positions x, y (model fields) and texture u, v, and its
// faces as vertex numbers. Kinds: 0 the "v1" cell, 1 the "v2" cell A, 2 the "v2" cell B.
constexpr int KALEIDO_CELL_VERTICES = 9;
constexpr int KALEIDO_CELL_FACES = 8;
struct KaleidoCell {
    int vertex_count;
    int face_count;
    Vertex3d vertices[KALEIDO_CELL_VERTICES];
    int faces[KALEIDO_CELL_FACES][3];
};
void fx_kaleido_cell(int kind, int r, KaleidoCell* cell);

// The rows' descriptors (posteffect_entries).
extern const PosteffectEntry fx_3dplane_entry;
extern const PosteffectEntry fx_stretch_entry;
extern const PosteffectEntry fx_kaleido_entry;
