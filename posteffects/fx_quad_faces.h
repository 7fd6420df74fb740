// What the textured-quad rows (STRETCH, 3D PLANE in fx_quads.cpp, KALEIDO in fx_kaleido.cpp) share:
// the texture taken from the frame, a screen vertex and one textured face.
#pragma once
#include <cstring>

#include "base/frame.h"
#include "base/util.h"
#include "gfx/raster.h"
#include "gfx/sys3d.h"
#include "mixer/module.h"
#include "posteffects/posteffects.h"

// The frame goes into the slot's work frame and the work frame's old buffer comes back as the
// frame; the texture is the incoming picture, over the work frame.
inline int take_texture(ModuleCall* call, Picture* texture) {
    int slot = call->slot;
    if (slot >= POSTEFFECT_INSTANCES || !call->frame || !*call->frame || !work_frames[slot]) return 0;
    swap_ptr(call->frame, &work_frames[slot]);
    memset(texture, 0, sizeof *texture);
    texture->kind = PICTURE_KIND_BGRA32;
    texture->width = render_width;
    texture->height = render_height;
    texture->pixels = work_frames[slot];
    return 1;
}

inline void vertex_at(Vertex3d* v, int x, int y, float u, float tv) {
    memset(v, 0, sizeof *v);
    v->sx = x;
    v->sy = y;
    v->cz = 1.0f;
    v->u = u;
    v->v = tv;
}

inline void draw_face(uint32_t* frame, int slot, Picture* texture, Vertex3d* a, Vertex3d* b, Vertex3d* c) {
    Face3d face;
    memset(&face, 0, sizeof face);
    face.v0 = a;
    face.v1 = b;
    face.v2 = c;
    face.texture = texture;
    tri_fill_textured(frame, slot, &face);
}
