/*
 * Redraws the incoming picture as two textured triangles on a cleared frame: STRETCH shifts the
 * four screen corners directly, 3D PLANE rotates a flat rectangle and projects it. Both apply
 * functions first settle their levels, then call take_texture, which exchanges the frame with the
 * slot's work frame. From there the picture is the texture and the former work buffer is the
 * target, which draw_faces_cleared wipes and fills. The descriptors at the end join each effect to
 * its activity test, keys, fade and input.
 */
#include "posteffects/fx_quads.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/frame.h"
#include "base/midi.h"
#include "base/util.h"
#include "gfx/raster.h"
#include "gfx/sys3d.h"
#include "posteffects/effect_keys.h"
#include "posteffects/fade_rules.h"
#include "posteffects/fx_bands.h"
#include "posteffects/fx_quad_faces.h"
#include "posteffects/posteffects.h"

// Every record here (quads, faces, matrix) lives on the caller's stack: the four instances draw
// on their own threads at the same time. KALEIDO is in fx_kaleido.cpp.

static void face_of(Face3d* face, Picture* texture, Vertex3d* a, Vertex3d* b, Vertex3d* c) {
    // Zeroed first, so the face's other fields do not carry stack garbage into the rasteriser.
    memset(face, 0, sizeof *face);
    face->v0 = a;
    face->v1 = b;
    face->v2 = c;
    face->texture = texture;
}

// The frame cleared and the faces drawn in their order, in bands of rows: each band clears its
// rows and draws the faces' parts of them while they are in cache. A texture inside the frame is
// read while rows are written, so it goes whole, one face after another.
static void draw_faces_cleared(uint32_t* frame, int slot, const Face3d* faces, int count) {
    bool banded = true;
    // One texture inside the frame is enough to send all the faces down the unbanded path.
    for (int i = 0; i < count && banded; i++) banded = !tri_texture_in_frame(frame, faces[i].texture);
    if (!banded) {
        frame_clear(frame);
        for (int i = 0; i < count; i++) tri_fill_textured(frame, slot, &faces[i]);
        return;
    }
    // the slot's row table filled here, only read by the bands
    for (int i = 0; i < count; i++) tri_fill_textured_ready(slot, &faces[i]);
    // Each band takes the faces in the same order, so where they overlap the later one wins as it
    // does without bands. The lambda refers to locals and to the caller's stack faces, which are
    // valid only until this function returns.
    fx_band_rows(render_height, [&](int y0, int y1) {
        frame_clear_rows(frame, y0, y1);
        for (int i = 0; i < count; i++) tri_fill_textured_rows(frame, slot, &faces[i], y0, y1);
    });
}

// ---- STRETCH ----

void fx_stretch_apply(ModuleCall* call) {
    PosteffectState* s = static_cast<PosteffectState*>(call->params);
    // The level is centred on 128, giving a = -128..127 pixels. In the horizontal type, level 255
    // puts the side edges 127 pixels outside the frame and level 0 puts them 128 pixels inside it,
    // with cleared margins; 128 moves nothing.
    int a = posteffect_level(call, &s->stretch_level, s->stretch_level_gen, 0, 255) - 128;
    Picture texture;
    if (!take_texture(call, &texture)) return;
    // Read after take_texture, which changes *call->frame; a pointer fetched earlier would be the
    // texture's own buffer.
    uint32_t* frame = *call->frame;
    const int w1 = render_width - 1, h1 = render_height - 1;
    Vertex3d tl, tr, bl, br;
    vertex_at(&tl, 0, 0, 0.0f, 0.0f);
    vertex_at(&tr, w1, 0, 1.0f, 0.0f);
    vertex_at(&bl, 0, h1, 0.0f, 1.0f);
    vertex_at(&br, w1, h1, 1.0f, 1.0f);
    // Types 0 and 1 move opposite edges apart by a on each side, or together when a is negative.
    // Types 2 and 3 slide opposite edges along themselves in contrary directions, making a
    // parallelogram. Another type leaves the corners in place.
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
    // The two triangles share the diagonal from top right to bottom left, so both must use the
    // same moved corners or a gap opens.
    Face3d faces[2];
    face_of(&faces[0], &texture, &tl, &tr, &bl);
    face_of(&faces[1], &texture, &tr, &br, &bl);
    draw_faces_cleared(frame, call->slot, faces, 2);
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
    // The plane is 64 units wide and has the frame's proportions, cut to whole units: 640 x 480
    // gives y from -24 to 24.
    const int y0 = (int)(-32.0 * h / w), y1 = (int)(32.0 * h / w);
    const float model[4][2] = {{-32.0f, (float)y0}, {32.0f, (float)y0}, {32.0f, (float)y1}, {-32.0f, (float)y1}};
    // The texture corners are inset by a quarter of a percent, 1.6 pixels on a 640 pixel wide
    // picture, so the outermost edge is not sampled.
    const float uv[4][2] = {{0.0025f, 0.0025f}, {0.9975f, 0.0025f}, {0.9975f, 0.9975f}, {0.0025f, 0.9975f}};
    Vertex3d v[4];
    for (int i = 0; i < 4; i++) {
        memset(&v[i], 0, sizeof v[i]);
        float x = model[i][0], y = model[i][1];
        v[i].x = x;
        v[i].y = y;
        // the rotation part only; the plane sits 64 units in front of the camera
        v[i].cx = x * m.m[0] + y * m.m[4];
        // The model's z is 0, so the matrix's third row drops out. In a frame no taller than wide,
        // a corner lies at most about 45.3 units from the centre, so cz stays above 18 and the
        // divisions below are sound.
        v[i].cy = x * m.m[1] + y * m.m[5];
        v[i].cz = x * m.m[2] + y * m.m[6] + 64.0f;
        // Both axes scale by the width, which keeps the proportions. Unrotated at scale 1.0 in 640
        // x 480, the right edge lands at 320 + 640 * 32 / 64 = 640 and the bottom at 240 + 640 *
        // 24 / 64 = 480.
        v[i].sx = sys3d_trunc(w / 2 + (double)w * scale * v[i].cx / v[i].cz) - shift_x;
        v[i].sy = sys3d_trunc(h / 2 + (double)w * scale * v[i].cy / v[i].cz) - shift_y;
        v[i].u = uv[i][0];
        v[i].v = uv[i][1];
    }
    Face3d faces[2];
    face_of(&faces[0], texture, &v[0], &v[1], &v[2]);
    face_of(&faces[1], texture, &v[2], &v[3], &v[0]);
    draw_faces_cleared(frame, slot, faces, 2);
}

// The angle a generator drives, on a copy: a touch-pad axis sets it for this run only.
static int plane_angle(ModuleCall* call, int32_t angle, uint8_t gen) {
    int32_t copy = angle;
    if (gen == 76 || gen == 77) {
        midi_touchpad_param(call->slot, &copy, gen, 0, 511);
        // The copy starts from the stored angle, which the caller passes unclamped, so the range
        // is enforced here.
        return clamp_int(copy, 0, 511);
    }
    return posteffect_level(call, &copy, gen, 0, 511);
}

void fx_3dplane_apply(ModuleCall* call) {
    PosteffectState* s = static_cast<PosteffectState*>(call->params);
    int angles[3] = {clamp_int(s->plane3d_angle_x, 0, 511), clamp_int(s->plane3d_angle_y, 0, 511),
                     clamp_int(s->plane3d_angle_z, 0, 511)};
    // The control is the index of the one driven axis: 0 x, 1 y, 2 z. At 3 or above the generator
    // is ignored and the clamped stored angles are used.
    if (s->plane3d_angle_gen && s->plane3d_angle_control < 3) {
        const int32_t stored[3] = {s->plane3d_angle_x, s->plane3d_angle_y, s->plane3d_angle_z};
        int c = s->plane3d_angle_control;
        angles[c] = plane_angle(call, stored[c], s->plane3d_angle_gen);
    }
    Picture texture;
    if (!take_texture(call, &texture)) return;
    uint32_t* frame = *call->frame;
    // 0..511 spans about -90 to +90 degrees: pi / 512 a step
    const float step = 0.006135923150390625f;
    // Angle 256 is no rotation. A stored scale of 64 becomes 1.0 and 255 about 3.98. Each position
    // step is 5 pixels, and since the kernel subtracts the shifts, positive positions move the
    // plane left and up.
    fx_3dplane_kernel(frame, call->slot, &texture, (float)(angles[0] - 256) * step, (float)(angles[1] - 256) * step,
                      (float)(angles[2] - 256) * step, (float)s->plane3d_scale * 0.015625f,
                      5 * s->plane3d_pos_x, 5 * s->plane3d_pos_y);
}

// ---- the rows' descriptors ----

namespace {

using S = PosteffectState;

int fx_3dplane_active(PosteffectState* s) { return s->plane3d ? 1 : 0; }
// The angle ranges repeat the clamps in fx_3dplane_apply; scale and position have no clamp there
// and are used as stored.
const PosteffectKey plane3d_keys[] = {
    KEY_SWITCH_PLUS("3dplane", plane3d),
    KEY_LEVEL("3dplane_angle_x", plane3d_angle_x, 0, 511),
    KEY_LEVEL("3dplane_angle_y", plane3d_angle_y, 0, 511),
    KEY_LEVEL("3dplane_angle_z", plane3d_angle_z, 0, 511),
    KEY_GEN("3dplane_angle_gen", plane3d_angle_gen),
    KEY_WORD("3dplane_angle_control", plane3d_angle_control, axis_words, .after = 1),
    KEY_LEVEL("3dplane_scale", plane3d_scale, 0, 255),
    KEY_LEVEL("3dplane_pos_x", plane3d_pos_x, -64, 64),
    KEY_LEVEL("3dplane_pos_y", plane3d_pos_y, -64, 64),
    KEY_END,
};

// The 128 is the level at which fx_stretch_apply moves no corner; it must agree with the offset
// there and with the one in fx_stretch_fade.
int fx_stretch_active(PosteffectState* s) {
    return posteffect_predicate_rule(s->stretch, s->stretch_level_gen, s->stretch_level, 128);
}
const PosteffectKey stretch_keys[] = {
    KEY_SWITCH_LEVEL("stretch", stretch, stretch_level, 0, 255, .words = stretch_words, .type = PK_FIELD(stretch_type)),
    KEY_WORD("stretch_type", stretch_type, stretch_words),
    KEY_LEVEL("stretch_level", stretch_level, 0, 255),
    KEY_GEN("stretch_level_gen", stretch_level_gen),
    KEY_END,
};

void fx_3dplane_fade(const PosteffectFade& f) {
    fade_lerp(f, &S::plane3d_angle_x);
    fade_lerp(f, &S::plane3d_angle_y);
    fade_lerp(f, &S::plane3d_angle_z);
    fade_lerp(f, &S::plane3d_scale);
    fade_lerp(f, &S::plane3d_pos_x);
    fade_lerp(f, &S::plane3d_pos_y);
    // An axis number cannot be interpolated: halfway between x (0) and z (2) would select y (1).
    fade_half(f, &S::plane3d_angle_control);
    // On if either side has it on, so the plane keeps being drawn while its values move. The angle
    // generator is not written here.
    f.w->plane3d = (f.s.plane3d || f.g.plane3d) ? 1 : 0;
}

void fx_stretch_fade(const PosteffectFade& f) {
    fade_level_and_type(f, &S::stretch_level, &S::stretch, &S::stretch_type, 128);
}

const PosteffectInputKey in_3dplane_input[] = {
    IN_TOGGLE(CHORD_ALT_RCTRL, '3', plane3d),
    IN_END,
};

// The 4 matches the types 0..3 handled in fx_stretch_apply; a new type needs both changed.
const PosteffectInputKey stretch_input[] = {
    IN_TOGGLE(CHORD_ALT_RCTRL, 'Q', stretch),
    IN_NEXT(CHORD_ALT_RCTRL, 'W', stretch_type, 4),
    IN_END,
};

}  // namespace

const PosteffectEntry fx_3dplane_entry = {"3D PLANE", "3dplane", fx_3dplane_apply, fx_3dplane_active, plane3d_keys, 38, fx_3dplane_fade, in_3dplane_input};
const PosteffectEntry fx_stretch_entry = {"STRETCH", "stretch", fx_stretch_apply, fx_stretch_active, stretch_keys, 40, fx_stretch_fade, stretch_input};
