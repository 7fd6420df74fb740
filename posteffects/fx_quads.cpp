#include "posteffects/fx_quads.h"

#include <cmath>
#include <cstring>

#include "base/frame.h"
#include "base/pending.h"
#include "base/midi.h"
#include "base/util.h"
#include "gfx/raster.h"
#include "gfx/sys3d.h"
#include "posteffects/posteffects.h"

// Every record here (quads, cells, faces, matrix) lives on the caller's stack: the four instances
// draw on their own threads at the same time.

// The frame goes into the slot's work frame and the work frame's old buffer comes back as the
// frame; the texture is the incoming picture, over the work frame.
static int take_texture(ModuleCall* call, Picture* texture) {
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

static void vertex_at(Vertex3d* v, int x, int y, float u, float tv) {
    memset(v, 0, sizeof *v);
    v->sx = x;
    v->sy = y;
    v->cz = 1.0f;
    v->u = u;
    v->v = tv;
}

static void draw_face(uint32_t* frame, int slot, Picture* texture, Vertex3d* a, Vertex3d* b, Vertex3d* c) {
    Face3d face;
    memset(&face, 0, sizeof face);
    face.v0 = a;
    face.v1 = b;
    face.v2 = c;
    face.texture = texture;
    tri_fill_textured(frame, slot, &face);
}

// ---- STRETCH ----

void fx_stretch_apply(ModuleCall* call) {
    PosteffectState* s = static_cast<PosteffectState*>(call->params);
    int a = posteffect_level(call, &s->stretch_level, s->stretch_level_gen, 0, 255) - 128;
    Picture texture;
    if (!take_texture(call, &texture)) return;
    uint32_t* frame = *call->frame;
    frame_clear(frame);
    const int w1 = render_width - 1, h1 = render_height - 1;
    Vertex3d tl, tr, bl, br;
    vertex_at(&tl, 0, 0, 0.0f, 0.0f);
    vertex_at(&tr, w1, 0, 1.0f, 0.0f);
    vertex_at(&bl, 0, h1, 0.0f, 1.0f);
    vertex_at(&br, w1, h1, 1.0f, 1.0f);
    switch (s->stretch_type) {
    case 0:  // hor
        tl.sx -= a, bl.sx -= a, tr.sx += a, br.sx += a;
        break;
    case 1:  // ver
        tl.sy -= a, tr.sy -= a, bl.sy += a, br.sy += a;
        break;
    case 2:  // skew_hor
        tl.sx -= a, tr.sx -= a, bl.sx += a, br.sx += a;
        break;
    case 3:  // skew_ver
        tl.sy += a, bl.sy += a, tr.sy -= a, br.sy -= a;
        break;
    default:
        break;
    }
    draw_face(frame, call->slot, &texture, &tl, &tr, &bl);
    draw_face(frame, call->slot, &texture, &tr, &br, &bl);
}

// ---- 3D PLANE ----

void fx_3dplane_kernel(uint32_t* frame, int slot, Picture* texture, float angle_x, float angle_y, float angle_z,
                       float scale, int shift_x, int shift_y) {
    Matrix4 m;
    mat4_identity(&m);
    mat4_rotate_x(&m, angle_x);
    mat4_rotate_y(&m, angle_y);
    mat4_rotate_z(&m, angle_z);
    const int w = render_width, h = render_height;
    const int y0 = (int)(-32.0 * h / w), y1 = (int)(32.0 * h / w);
    const float model[4][2] = {{-32.0f, (float)y0}, {32.0f, (float)y0}, {32.0f, (float)y1}, {-32.0f, (float)y1}};
    const float uv[4][2] = {{0.0025f, 0.0025f}, {0.9975f, 0.0025f}, {0.9975f, 0.9975f}, {0.0025f, 0.9975f}};
    Vertex3d v[4];
    for (int i = 0; i < 4; i++) {
        memset(&v[i], 0, sizeof v[i]);
        float x = model[i][0], y = model[i][1];
        v[i].x = x;
        v[i].y = y;
        // the rotation part only; the plane sits 64 units in front of the camera
        v[i].cx = x * m.m[0] + y * m.m[4];
        v[i].cy = x * m.m[1] + y * m.m[5];
        v[i].cz = x * m.m[2] + y * m.m[6] + 64.0f;
        v[i].sx = sys3d_trunc(w / 2 + (double)w * scale * v[i].cx / v[i].cz) - shift_x;
        v[i].sy = sys3d_trunc(h / 2 + (double)w * scale * v[i].cy / v[i].cz) - shift_y;
        v[i].u = uv[i][0];
        v[i].v = uv[i][1];
    }
    draw_face(frame, slot, texture, &v[0], &v[1], &v[2]);
    draw_face(frame, slot, texture, &v[2], &v[3], &v[0]);
}

// The angle a generator drives, on a copy: a touch-pad axis sets it for this run only.
static int plane_angle(ModuleCall* call, int32_t angle, uint8_t gen) {
    int32_t copy = angle;
    if (gen == 76 || gen == 77) {
        midi_touchpad_param(call->slot, &copy, gen, 0, 511);
        return clamp_int(copy, 0, 511);
    }
    return posteffect_level(call, &copy, gen, 0, 511);
}

void fx_3dplane_apply(ModuleCall* call) {
    PosteffectState* s = static_cast<PosteffectState*>(call->params);
    int angles[3] = {clamp_int(s->plane3d_angle_x, 0, 511), clamp_int(s->plane3d_angle_y, 0, 511),
                     clamp_int(s->plane3d_angle_z, 0, 511)};
    if (s->plane3d_angle_gen && s->plane3d_angle_control < 3) {
        const int32_t stored[3] = {s->plane3d_angle_x, s->plane3d_angle_y, s->plane3d_angle_z};
        int c = s->plane3d_angle_control;
        angles[c] = plane_angle(call, stored[c], s->plane3d_angle_gen);
    }
    Picture texture;
    if (!take_texture(call, &texture)) return;
    uint32_t* frame = *call->frame;
    frame_clear(frame);
    // 0..511 spans about -90 to +90 degrees: pi / 512 a step
    const float step = 0.006135923150390625f;
    fx_3dplane_kernel(frame, call->slot, &texture, (float)(angles[0] - 256) * step, (float)(angles[1] - 256) * step,
                      (float)(angles[2] - 256) * step, (float)s->plane3d_scale * 0.015625f,
                      5 * s->plane3d_pos_x, 5 * s->plane3d_pos_y);
}

// ---- KALEIDO ----

void fx_kaleido_cell(int kind, int size_r, KaleidoCell* cell) {
    const double r = size_r;
    memset(cell, 0, sizeof *cell);
    const double W = render_width, H = render_height;
    if (kind == 0) {
        const double hy = 0.866 * r;
        const double cw = r / W, ch = 0.866 * r / H;
        const double pos[9][2] = {{-r, -hy}, {0, -hy}, {r, -hy}, {-r, 0}, {0, 0}, {r, 0}, {-r, hy}, {0, hy}, {r, hy}};
        const double tex[9][2] = {{0.5, 0.5},      {0.5, 0.5 - ch}, {0.5, 0.5}, {0.5 - cw, 0.5}, {0.5, 0.5},
                                  {0.5 + cw, 0.5}, {0.5, 0.5},      {0.5, 0.5 - ch}, {0.5, 0.5}};
        const int faces[8][3] = {{0, 1, 3}, {1, 4, 3}, {1, 5, 4}, {1, 2, 5}, {3, 7, 6}, {3, 4, 7}, {4, 5, 7}, {5, 8, 7}};
        cell->vertex_count = 9;
        cell->face_count = 8;
        for (int i = 0; i < 9; i++) {
            cell->vertices[i].x = (float)pos[i][0];
            cell->vertices[i].y = (float)pos[i][1];
            cell->vertices[i].u = (float)tex[i][0];
            cell->vertices[i].v = (float)tex[i][1];
        }
        memcpy(cell->faces, faces, sizeof faces);
        return;
    }
    const double cw = r / W, ch = r / H;
    const double pos[7][2] = {{-r, 0}, {0, -r}, {r, 0}, {0, r}, {-r, 1.5 * r}, {0, 2.5 * r}, {r, 1.5 * r}};
    const double tex_a[7][2] = {{0.5 - cw, 0.5}, {0.5, 0.5 - ch}, {0.5 + cw, 0.5}, {0.5, 0.5 + ch},
                                {0.5 + cw, 0.5}, {0.5, 0.5 - ch}, {0.5 - cw, 0.5}};
    const double tex_b[7][2] = {{0.5, 0.5 - ch}, {0.5 + cw, 0.5}, {0.5, 0.5 + ch}, {0.5 - cw, 0.5},
                                {0.5, 0.5 + ch}, {0.5 + cw, 0.5}, {0.5, 0.5 - ch}};
    const int faces_a[6][3] = {{0, 1, 3}, {1, 2, 3}, {0, 5, 4}, {0, 3, 5}, {2, 3, 5}, {2, 6, 5}};
    const int faces_b[6][3] = {{0, 1, 2}, {2, 3, 0}, {0, 3, 4}, {3, 5, 4}, {3, 2, 6}, {3, 6, 5}};
    const double(*tex)[2] = kind == 1 ? tex_a : tex_b;
    cell->vertex_count = 7;
    cell->face_count = 6;
    for (int i = 0; i < 7; i++) {
        cell->vertices[i].x = (float)pos[i][0];
        cell->vertices[i].y = (float)pos[i][1];
        cell->vertices[i].u = (float)tex[i][0];
        cell->vertices[i].v = (float)tex[i][1];
    }
    memcpy(cell->faces, kind == 1 ? faces_a : faces_b, sizeof faces_a);
}

struct KaleidoTurn {
    double cx, cy, cs, sn;
};

static KaleidoTurn kaleido_turn(int rot) {
    const double angle = rot * 3.141592653 / 64;
    return {(double)(render_width / 2), (double)(render_height / 2), std::cos(angle), std::sin(angle)};
}

// One cell at its origin, x mirrored by sign, everything turned about the frame's centre.
static void kaleido_draw_cell(uint32_t* frame, int slot, Picture* texture, const KaleidoCell& cell, double ox,
                              double oy, int sign, const KaleidoTurn& t) {
    Vertex3d v[KALEIDO_CELL_VERTICES];
    for (int i = 0; i < cell.vertex_count; i++) {
        double X = ox + sign * (double)cell.vertices[i].x, Y = oy + (double)cell.vertices[i].y;
        double dx = X - t.cx, dy = Y - t.cy;
        vertex_at(&v[i], sys3d_trunc(t.cx + dx * t.cs - dy * t.sn), sys3d_trunc(t.cy + dx * t.sn + dy * t.cs),
                  cell.vertices[i].u, cell.vertices[i].v);
    }
    for (int f = 0; f < cell.face_count; f++)
        draw_face(frame, slot, texture, &v[cell.faces[f][0]], &v[cell.faces[f][1]], &v[cell.faces[f][2]]);
}

void fx_kaleido_kernel_a(uint32_t* frame, int slot, Picture* texture, int size, int pos_x, int pos_y, int rot) {
    const int L = size, r = L >> 1;
    if (r < 1) return;
    const double W2 = render_width / 2, H2 = render_height / 2;
    const int hr = (int)(0.866 * r);
    if (hr < 1) return;
    KaleidoCell cell;
    fx_kaleido_cell(0, r, &cell);
    const KaleidoTurn turn = kaleido_turn(rot);
    const int first_col = (int)(W2 - 2 * r - L * (1 + (W2 - r) / L));
    const int first_row = (int)(H2 - 2 * hr - 2 * hr * (1 + (H2 - hr) / (2 * hr)));
    const int first_parity = (int)(1 + (W2 - r) / L);
    const int shift_x = (int)(-r * pos_x / 64.0), shift_y = (int)(-r * pos_y * 0.866 / 64);
    for (int y = first_row; y < render_height + 2 * hr; y += 2 * hr) {
        int parity = first_parity;
        for (int x = first_col; x < render_width + 2 * r; x += 2 * r, parity++)
            kaleido_draw_cell(frame, slot, texture, cell, x + shift_x, y + shift_y, parity & 1 ? 1 : -1, turn);
    }
}

void fx_kaleido_kernel_b(uint32_t* frame, int slot, Picture* texture, int size, int pos_x, int pos_y, int rot) {
    const int L = size, r = L >> 1;
    if (r < 1) return;
    const double W2 = render_width / 2, H2 = render_height / 2;
    const int q = (L >> 2) + 2 * r;
    KaleidoCell cell_a, cell_b;
    fx_kaleido_cell(1, r, &cell_a);
    fx_kaleido_cell(2, r, &cell_b);
    const KaleidoTurn turn = kaleido_turn(rot);
    const int c0 = (int)(W2 - 2 * L - 2 * r * W2 * (1.0 / (2 * r)));
    const int r0 = (int)(H2 - 2 * q - q * H2 * (1.0 / q));
    const int shift_x = (int)(-r * pos_x / 64.0), shift_y = (int)(-r * pos_y / 64.0);
    int row_parity = (int)((H2 - r0) / q);
    for (int y = r0; y < render_height + 2 * q; y += q, row_parity++) {
        int parity = (int)(1 + (W2 - c0) / (2 * r));
        int odd_row = row_parity & 1;
        const KaleidoCell& cell = odd_row ? cell_b : cell_a;
        for (int x = c0; x < render_width + 2 * r; x += 2 * r, parity++)
            kaleido_draw_cell(frame, slot, texture, cell, x + (odd_row ? r : 0) + shift_x, y + shift_y,
                              parity & 1 ? 1 : -1, turn);
    }
}

void fx_kaleido_apply(ModuleCall* call) {
    PosteffectState* s = static_cast<PosteffectState*>(call->params);
    int size = posteffect_level(call, &s->kaleido_size, s->kaleido_size_gen, 32, render_height);
    // only "v1" and "v2" draw: another type keeps the frame rather than showing the work frame
    if (s->kaleido_type > 1) return;
    Picture texture;
    if (!take_texture(call, &texture)) return;
    int px = clamp_int(s->kaleido_pos_x, -64, 64), py = clamp_int(s->kaleido_pos_y, -64, 64);
    if (s->kaleido_type == 0)
        fx_kaleido_kernel_a(*call->frame, call->slot, &texture, size, px, py, s->kaleido_rot);
    else
        fx_kaleido_kernel_b(*call->frame, call->slot, &texture, size, px, py, s->kaleido_rot);
}
