#include "sources/scenes/zt3d.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/band_pool.h"
#include "base/frame.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/line_batch.h"
#include "gfx/pipeline3d.h"
#include "gfx/pixel_ops.h"
#include "gfx/raster.h"
#include "gfx/sys3d.h"
#include "mixer/mixer.h"
#include "mixer/module_panel.h"

static Zt3dParams zt3d_params;

Zt3dSlot zt3d_slots[ZT3D_SLOTS];

constexpr double ZT3D_2PI = 6.283185306;

// sin(2 pi (t mod period) / period); no wobble for a period of 0.
static double zt3d_wave(int64_t t, int period) {
    if (period == 0) return 0.0;
    return sin(ZT3D_2PI * (double)(t % period) / period);
}

static Zt3dPass* zt3d_pass(int context) {
    return context >= 0 && context < ZT3D_SLOTS ? &zt3d_slots[context].pass : nullptr;
}

// A model's faces are gathered once, in draw order, and each pass walks them: the passes see the
// faces a render of their own would give (the object does not move between them) without the cull,
// clip and depth sort again. A face of the model is kept by pointer (it stays put until the next
// cull); a clipped face lives only through the render, so it is copied.
struct Zt3dFaceEntry {
    Face3d* face;
    int32_t top, bottom;  // rows: the least and the greatest corner row
    int32_t copy;         // index into the copies, -1 for the model's own face
    int32_t sx[3], sy[3];  // the corners v0, v1, v2 on screen, read by every band of the wire
};
struct Zt3dClippedFace {
    Face3d face;
    Vertex3d v[3];
};
struct Zt3dVertexNumber {
    int32_t number, j;
};
struct Zt3dRgb {
    uint8_t c[3];
};
struct Zt3dGathered {
    std::vector<Zt3dFaceEntry> faces;
    std::vector<Zt3dClippedFace> copies;
    std::vector<Zt3dRgb> flat_rgb;  // each face's shaded colour, for the flat fill in bands
    std::vector<LineAlphaSegment> merge;  // the merge lines, for drawing them in bands
    std::vector<Zt3dVertexNumber> by_number;  // the second model's vertices for the merge
    size_t face_count, copy_count;
    int64_t top, bottom;  // least corner row, greatest corner row
    const Picture* texture;  // the faces' texture, when they all have the same
    bool one_texture;
};
static Zt3dGathered zt3d_gathered[ZT3D_SLOTS];

static int zt3d_gather_face(uint32_t*, int context, Face3d* face) {
    if (context < 0 || context >= ZT3D_SLOTS) return 0;
    Zt3dGathered& g = zt3d_gathered[context];
    if (g.face_count == g.faces.size()) g.faces.resize(g.faces.size() * 2 + 256);
    Zt3dFaceEntry& e = g.faces[g.face_count++];
    const int y0 = face->v0->sy, y1 = face->v1->sy, y2 = face->v2->sy;
    e.top = std::min({y0, y1, y2});
    e.bottom = std::max({y0, y1, y2});
    e.sx[0] = face->v0->sx, e.sx[1] = face->v1->sx, e.sx[2] = face->v2->sx;
    e.sy[0] = y0, e.sy[1] = y1, e.sy[2] = y2;
    if (e.top < g.top) g.top = e.top;
    if (e.bottom > g.bottom) g.bottom = e.bottom;
    if (g.face_count == 1) g.texture = face->texture;
    g.one_texture = g.one_texture && face->texture == g.texture;
    e.face = face;
    e.copy = -1;
    if (face->state == FACE_INSIDE) return 0;
    if (g.copy_count == g.copies.size()) g.copies.resize(g.copies.size() * 2 + 64);
    Zt3dClippedFace& c = g.copies[g.copy_count];
    c.face = *face;
    c.v[0] = *face->v0, c.v[1] = *face->v1, c.v[2] = *face->v2;
    e.copy = (int32_t)g.copy_count++;
    return 0;
}

// The object's faces in draw order, into the slot's list.
static void zt3d_gather(uint32_t* T, int s, Object3d* o) {
    Zt3dGathered& g = zt3d_gathered[s];
    g.face_count = g.copy_count = 0;
    g.top = INT64_MAX, g.bottom = INT64_MIN;
    g.texture = nullptr;
    g.one_texture = true;
    sys3d_set_face_callback(s, zt3d_gather_face);
    obj3d_render(T, s, o);
    // the copies stay put from here on
    for (size_t i = 0; i < g.face_count; i++) {
        Zt3dFaceEntry& e = g.faces[i];
        if (e.copy < 0) continue;
        Zt3dClippedFace& c = g.copies[(size_t)e.copy];
        c.face.v0 = &c.v[0], c.face.v1 = &c.v[1], c.face.v2 = &c.v[2];
        e.face = &c.face;
    }
}

static void zt3d_each_face(uint32_t* T, int s, int (*draw)(uint32_t*, int, Face3d*)) {
    const Zt3dGathered& g = zt3d_gathered[s];
    for (size_t i = 0; i < g.face_count; i++) draw(T, s, g.faces[i].face);
}

// The passes of a model that run in bands of rows, in draw order: the frame's first fill (its clear,
// or the kept frame's copy), the textured faces, the flat faces (filled or blended), the wire, after
// the second model the merge lines, and last the frame's levels and the kept frame's copy.
// Each band draws every pass on its own rows, which gives the bytes of the passes drawn one after
// another over the whole frame, face after face: a pass touches only the rows it draws, and in each
// row the passes come in their order. One pass over the pool for them all, and a band's rows are
// still in its cache when the next pass draws over them.
struct Zt3dBandPasses {
    bool clear, textured, flat, wire, merge;
    bool flat_blend;
    int step, alpha;
    const uint8_t* rgb;
    int merge_step;
    const uint32_t* from;  // the fill copies these rows, else it clears
    bool finish;           // the levels (when below 255), then the copy into kept (when set)
    int levels;
    uint32_t* kept;
};

// Only for faces of one texture: the context's row table holds one, filled before the bands and
// only read by them.
static void zt3d_textured_rows(uint32_t* T, int s, int y0, int y1) {
    const Zt3dGathered& g = zt3d_gathered[s];
    const Zt3dFaceEntry* faces = g.faces.data();
    for (size_t i = 0; i < g.face_count; i++)
        if (faces[i].bottom > y0 && faces[i].top < y1) tri_fill_textured_rows(T, s, faces[i].face, y0, y1);
}

// The flat faces in their order, each in its shaded colour.
static void zt3d_flat_rows(uint32_t* T, int s, bool blend, int y0, int y1) {
    const Zt3dGathered& g = zt3d_gathered[s];
    const Zt3dFaceEntry* faces = g.faces.data();
    const Zt3dRgb* rgb = g.flat_rgb.data();
    for (size_t i = 0; i < g.face_count; i++) {
        if (faces[i].bottom < y0 || faces[i].top >= y1) continue;
        if (blend)
            tri_fill_blend_rows(T, faces[i].face, rgb[i].c, y0, y1);
        else
            tri_fill_flat_rows(T, faces[i].face, rgb[i].c, y0, y1);
    }
}

// The wire edges v0-v1, v0-v2, v2-v1 of every face, as the wire draws them. An edge's pairs lie on
// the rows of its ends and the row below; the clip's hold moves an end up by one.
static void zt3d_wire_rows(uint32_t* T, int s, const Zt3dBandPasses& w, int y0, int y1) {
    const Zt3dGathered& g = zt3d_gathered[s];
    const Zt3dFaceEntry* faces = g.faces.data();
    const LineAlphaSegment base = {0, 0, 0, 0, w.alpha, {w.rgb[0], w.rgb[1], w.rgb[2]}};
    for (size_t i = 0; i < g.face_count; i++) {
        const Zt3dFaceEntry& f = faces[i];
        if ((int64_t)f.bottom + 1 < y0 || (int64_t)f.top - 1 >= y1) continue;
        LineAlphaSegment e[3] = {base, base, base};
        e[0].x0 = f.sx[0], e[0].y0 = f.sy[0], e[0].x1 = f.sx[1], e[0].y1 = f.sy[1];
        e[1].x0 = f.sx[0], e[1].y0 = f.sy[0], e[1].x1 = f.sx[2], e[1].y1 = f.sy[2];
        e[2].x0 = f.sx[2], e[2].y0 = f.sy[2], e[2].x1 = f.sx[1], e[2].y1 = f.sy[1];
        line_alpha_segments_rows(T, e, 3, w.step, y0, y1);
    }
}

// The passes asked for, then none, in parts cut around the model's rows (the clear's other rows
// in parts of their own).
static void zt3d_band_passes(uint32_t* T, int s, Zt3dBandPasses& w) {
    const bool faces = w.textured || w.flat || w.wire;
    if (!w.clear && !faces && !w.merge && !w.finish) return;
    const int H = render_height;
    const Zt3dGathered& g = zt3d_gathered[s];
    // the wire's rows hold the other faces' rows; a line's pairs reach the row below its lower end,
    // and the hold moves an end up by one
    int64_t top = INT64_MAX, bottom = INT64_MIN;
    if (faces) top = g.top - 1, bottom = g.bottom + 2;
    if (w.merge)
        for (const LineAlphaSegment& e : g.merge) {
            top = std::min<int64_t>(top, (int64_t)std::min(e.y0, e.y1) - 1);
            bottom = std::max<int64_t>(bottom, (int64_t)std::max(e.y0, e.y1) + 2);
        }
    if (top > bottom) top = bottom = 0;
    const size_t row = (size_t)render_width;
    const uint32_t level = (uint32_t)w.levels * 0x010101u;
    band_rows_around(H, top, bottom, w.clear || w.finish, [&](int y0, int y1) {
        if (w.clear && w.from)
            frame_copy_rows(T, w.from, y0, y1);
        else if (w.clear)
            memset(T + (size_t)y0 * row, 0, (size_t)(y1 - y0) * row * 4);
        if (w.textured) zt3d_textured_rows(T, s, y0, y1);
        if (w.flat) zt3d_flat_rows(T, s, w.flat_blend, y0, y1);
        if (w.wire) zt3d_wire_rows(T, s, w, y0, y1);
        if (w.merge) line_alpha_segments_rows(T, g.merge.data(), (int)g.merge.size(), w.merge_step, y0, y1);
        if (w.finish && w.levels < 255) mmx_scale_rows(T, level, y0, y1);
        if (w.finish && w.kept) frame_copy_rows(w.kept, T, y0, y1);
    });
    w.clear = w.textured = w.flat = w.wire = w.merge = w.finish = false;
}

// Face callbacks.

int zt3d_fill_textured(uint32_t* frame, int context, Face3d* face) {
    tri_fill_textured(frame, context, face);
    return 0;
}

// The pass colour shaded by how far the face's normal points sideways.
static void zt3d_flat_colour(const Zt3dPass* pass, const Face3d* face, uint8_t* out) {
    const int k = pass->flat_level;
    // a morphed normal is not renormalised: held to one so the factor stays a byte
    const int s = clamp_int(std::abs(sys3d_trunc(face->normal->cx * 255.0)), 0, 255);
    const int f = ((((s ^ 255) * k) >> 8) - k + 255);
    for (int i = 0; i < 3; i++) out[i] = (uint8_t)((pass->colour[i] * f) >> 8);
}

int zt3d_fill_flat(uint32_t* frame, int context, Face3d* face) {
    const Zt3dPass* pass = zt3d_pass(context);
    if (!pass || !pass->colour) return 0;
    uint8_t rgb[3];
    zt3d_flat_colour(pass, face, rgb);
    tri_fill_flat(frame, context, face, rgb);
    return 0;
}

int zt3d_fill_flat_blend(uint32_t* frame, int context, Face3d* face) {
    const Zt3dPass* pass = zt3d_pass(context);
    if (!pass || !pass->colour) return 0;
    uint8_t rgb[3];
    zt3d_flat_colour(pass, face, rgb);
    tri_fill_blend(frame, context, face, rgb);
    return 0;
}

int zt3d_fill_wire(uint32_t* frame, int context, Face3d* face) {
    const Zt3dPass* pass = zt3d_pass(context);
    if (!pass || !pass->colour) return 0;
    if (pass->line_type == 1)
        tri_wire(frame, face, pass->colour, pass->alpha);
    else  // a step below 1 would never advance
        tri_wire_dotted(frame, face, pass->line_type > 1 ? pass->line_type : 1, pass->colour, pass->alpha);
    return 0;
}

int zt3d_dot_colour(const DotStyle* d, int t, int i) {
    const int half = d->amp / 2;
    const double w = zt3d_wave((int64_t)t - (int64_t)d->mul * i, d->sin);
    const int c = sys3d_trunc(w * half + d->col + half);
    return ((c % ZT_DOT_COLOURS) + ZT_DOT_COLOURS) % ZT_DOT_COLOURS;
}

int zt3d_dot_size(const DotStyle* d, int t, int i, float cz) {
    const int half = d->size_amp / 2;
    const double w = zt3d_wave((int64_t)t - (int64_t)d->size_mul * i, d->size_sin);
    const int z = sys3d_trunc(d->size + half - (double)d->zsub * cz / 1024.0 + w * half);
    if (d->size_wrap) return ((z % ZT_DOT_SIZES) + ZT_DOT_SIZES) % ZT_DOT_SIZES;
    return clamp_int(z, 0, ZT_DOT_SIZES - 1);
}

int zt3d_dot_add(Zt3dSlot* s, int x, int y, int colour, int alpha, int size) {
    for (int i = 0; i < s->dot_count; i++) {
        const DotListEntry& e = s->dots[i];
        if (e.kind == 2 && e.x == x && e.y == y && e.colour == colour && e.size == size) return 1;
    }
    if (s->dot_count >= ZT3D_MAX_DOTS) return 0;
    DotListEntry& e = s->dots[s->dot_count++];
    memset(&e, 0, sizeof e);
    e.x = x;
    e.y = y;
    e.kind = 2;
    e.colour = (uint8_t)colour;
    e.alpha = (uint8_t)alpha;
    e.size = (uint8_t)size;
    return 1;
}

int zt3d_collect_dots(uint32_t*, int context, Face3d* face) {
    if (context < 0 || context >= ZT3D_SLOTS) return 0;
    Zt3dSlot* s = &zt3d_slots[context];
    const Zt3dPass& pass = s->pass;
    const int c = zt3d_dot_colour(&pass.dot, pass.time, face->index);
    const int z = zt3d_dot_size(&pass.dot, pass.time, face->index, face->v0->cz);
    const Vertex3d* v[3] = {face->v0, face->v1, face->v2};
    for (const Vertex3d* p : v) zt3d_dot_add(s, p->sx, p->sy, c, pass.alpha, z);
    return 0;
}

static void zt3d_sprite(uint32_t* frame, int x, int y, int c, int z, int alpha) {
    const Picture* pic = dot_sprite(c, z);
    gfx_blit_alpha(frame, x - pic->width / 2, y - pic->height / 2, -1, -1, pic, 0, 0, 1, 0, alpha);
}

// Edge fade of the discs: 4 x the distance to a border within 64 pixels of it, else 255.
static int zt3d_edge_fade(int v, int size) {
    if (v < 64) return 4 * v;
    if (v > size - 64) return 4 * (size - v);
    return 255;
}

void zt3d_draw_dots(uint32_t* frame, int slot, const Zt3dParams* p) {
    if (slot < 0 || slot >= ZT3D_SLOTS || !frame) return;
    const Zt3dSlot* s = &zt3d_slots[slot];
    for (int i = 0; i < s->dot_count; i++) {
        const DotListEntry& e = s->dots[i];
        switch (e.kind) {
        case 0: line_alpha(frame, e.x, e.y, e.x2, e.y2, e.rgb, e.alpha, 0); break;
        case 1: line_alpha_dotted(frame, e.x, e.y, e.x2, e.y2, e.colour > 0 ? e.colour : 1, e.rgb, e.alpha, 0); break;
        case 2: zt3d_sprite(frame, e.x, e.y, e.colour, e.size, e.alpha); break;
        case 3: {
            int fx = zt3d_edge_fade(e.x, render_width), fy = zt3d_edge_fade(e.y, render_height);
            const int f = fx < fy ? fx : fy;
            gfx_disc_alpha(frame, e.x, e.y, e.size, p->col[3], (e.alpha * f) >> 8);
            break;
        }
        default: break;
        }
    }
}

// Texture x of a model: a list entry, or the live picture of slot -x - 1.
static Picture* zt3d_texture(int slot, int x, const uint32_t* target, int which) {
    if (x >= 0) return x < zt3d_store.texture_count ? zt3d_store.textures[x] : nullptr;
    if (x < -4) return nullptr;
    const int k = -x - 1;
    uint32_t* pixels;
    if (k == slot) {
        // the slot's own picture as it stands now, copied so the model can draw over it
        pixels = work_frames[slot];
        frame_copy(pixels, target);
    } else {
        pixels = slot_frames[k][1];
        mixer_slot_use_set(slot, k);
    }
    if (!pixels) return nullptr;
    Picture* pic = &zt3d_slots[slot].live[which];
    memset(pic, 0, sizeof *pic);
    pic->kind = PICTURE_KIND_BGRA32;
    pic->width = render_width;
    pic->height = render_height;
    pic->pixels = pixels;
    return pic;
}

static void zt3d_place(Object3d* o, const Zt3dModelParams* m, const int32_t* drift, const int32_t* drift_start,
                       int t) {
    double pos[3];
    for (int a = 0; a < 3; a++) {
        pos[a] = m->pos[a].pos + m->pos[a].amp * zt3d_wave(t, m->pos[a].period);
        if (drift && drift[a] != 0) pos[a] += (double)(((int64_t)t - drift_start[a]) / drift[a]);
    }
    double wobble = 0.0;
    if (m->scale_time != 0) wobble = m->scale_amp * zt3d_wave(t, m->scale_time) / 2048.0;
    double angle[3];
    for (int a = 0; a < 3; a++) {
        const Zt3dAxisRot& r = m->rot[a];
        angle[a] = (r.amp * zt3d_wave(t, r.period) + ZT3D_2PI * r.angle) / 1024.0;
        if (r.spin != 0) angle[a] += ZT3D_2PI * (double)(t % r.spin) / r.spin;
    }
    Matrix4* mat = &o->matrix;
    mat4_identity(mat);
    mat4_translate(mat, (float)pos[0], (float)pos[1], (float)pos[2]);
    mat4_scale_w(mat, (float)(m->scale / 2048.0 + wobble));
    mat4_rotate_x(mat, (float)angle[0]);
    mat4_rotate_y(mat, (float)angle[1]);
    mat4_rotate_z(mat, (float)angle[2]);
}

// One model's placement, projection and passes; flat, wire and dots colours by model.
struct Zt3dLook {
    const Zt3dModelParams* m;
    const uint8_t* wire_colour;
    const uint8_t* flat_colour;
    const DotStyle* dot;
};

// The frame's first fill, while it is still to come: a clear, or the kept frame's copy.
struct Zt3dFill {
    bool pending;
    const uint32_t* from;
};

static void zt3d_fill_now(uint32_t* T, Zt3dFill* fill) {
    if (!fill->pending) return;
    if (fill->from)
        frame_copy(T, fill->from);
    else
        frame_clear(T);
    fill->pending = false;
}

// fill: the frame's first fill goes with the model's first passes in bands, or before the first
// pass that does not run in them. later, when given: the model's last passes in bands are left in
// it for the passes after the model to join, where nothing of the model is drawn after them.
static bool zt3d_draw_model(uint32_t* T, int s, Object3d* o, const Zt3dLook& look, Picture* texture, int t,
                            const Zt3dParams* p, Zt3dFill* fill, Zt3dBandPasses* later = nullptr) {
    const Zt3dModelParams* m = look.m;
    Matrix4 camera;
    mat4_identity(&camera);
    sys3d_set_near(s, m->hor_s);
    sys3d_set_far(s, m->hor_e);
    if (obj3d_cull(s, o, &camera) != 0 || obj3d_transform(o, &camera) != 0) return false;
    obj3d_project(o);
    Zt3dSlot* slot = &zt3d_slots[s];
    Zt3dPass& pass = slot->pass;
    pass.time = t;
    const bool textured = m->tmap && zt3d_store.texture_count > 0 && texture;
    if (!textured && !m->flat && !m->on && !m->dots) return true;
    zt3d_gather(T, s, o);
    const bool pool = band_pool_threads() > 1;
    Zt3dBandPasses bands = {fill->pending, false, false, false, false, false, 0, 0, nullptr, 0, fill->from, false, 255,
                            nullptr};
    fill->pending = false;
    auto each_face = [&](int (*draw)(uint32_t*, int, Face3d*)) {
        zt3d_band_passes(T, s, bands);
        zt3d_each_face(T, s, draw);
    };
    if (textured) {
        const Zt3dGathered& g = zt3d_gathered[s];
        if (pool && g.one_texture && !tri_texture_in_frame(T, texture)) {
            for (size_t i = 0; i < g.face_count && !tri_fill_textured_ready(s, g.faces[i].face); i++) {
            }
            bands.textured = true;
        } else {
            each_face(zt3d_fill_textured);
        }
    }
    if (m->flat) {
        pass.flat_level = m->flat_level;
        pass.colour = look.flat_colour;
        if (pool && pass.colour && sys3d_context(s)) {
            Zt3dGathered& g = zt3d_gathered[s];
            if (g.flat_rgb.size() < g.face_count) g.flat_rgb.resize(g.faces.size());
            for (size_t i = 0; i < g.face_count; i++) zt3d_flat_colour(&pass, g.faces[i].face, g.flat_rgb[i].c);
            bands.flat = true;
            bands.flat_blend = textured;
        } else {
            each_face(textured ? zt3d_fill_flat_blend : zt3d_fill_flat);
        }
    }
    if (m->on) {
        pass.alpha = m->alfa;
        pass.colour = look.wire_colour;
        pass.line_type = m->line;
        // a step below 1 would never advance
        const int step = m->line > 1 ? m->line : 1;
        if (pool && pass.colour && line_alpha_segments_rows_usable(step)) {
            bands.wire = true;
            bands.step = step, bands.alpha = pass.alpha, bands.rgb = pass.colour;
        } else {
            each_face(zt3d_fill_wire);
        }
    }
    if (later && !m->dots) {
        *later = bands;
        return true;
    }
    zt3d_band_passes(T, s, bands);
    if (m->dots) {
        pass.alpha = m->dots_alfa;
        pass.dot = *look.dot;
        zt3d_each_face(T, s, zt3d_collect_dots);
        zt3d_draw_dots(T, s, p);
        slot->dot_count = 0;
    }
    return true;
}

// Lines and dots between the vertices of the two models that share a vertex number. Each of the
// first model's vertices takes the first vertex of the second's walk with its number: the walk's
// vertices sorted by number (walk order kept among equals) find it without a search of the list.
// later: the passes still to run in bands; the merge lines join them, or are drawn after them.
static void zt3d_merge(uint32_t* T, int s, const Object3d* a, const Object3d* b, const Zt3dParams* p, int t,
                       Zt3dBandPasses* later) {
    const int n1 = a->counters[WORK_VERTICES], n2 = b->counters[WORK_VERTICES];
    // a negative skip would walk backwards for ever
    const int skip = p->merge_skip > 0 ? p->merge_skip : 0;
    const int step_i = p->merge_dir ? 1 : skip + 1, step_j = p->merge_dir ? skip + 1 : 1;
    const int dotted = p->merge_line > 1 ? p->merge_line : 1;
    Zt3dGathered& g = zt3d_gathered[s];
    std::vector<Zt3dVertexNumber>& by_number = g.by_number;
    by_number.clear();
    for (int j = 0; j < n2; j += step_j) by_number.push_back({b->vertex_list[j]->index, j});
    std::stable_sort(by_number.begin(), by_number.end(),
                     [](const Zt3dVertexNumber& x, const Zt3dVertexNumber& y) { return x.number < y.number; });
    // lines alone are drawn in bands; sprites between them keep the order of the walk
    const bool bands = p->merge_on && !p->merge_dots && band_pool_threads() > 1 && line_alpha_segments_rows_usable(dotted);
    if (!bands) zt3d_band_passes(T, s, *later);
    g.merge.clear();
    for (int i = 0; i < n1; i += step_i) {
        const Vertex3d* u = a->vertex_list[i];
        const auto at = std::lower_bound(by_number.begin(), by_number.end(), u->index,
                                         [](const Zt3dVertexNumber& x, int32_t n) { return x.number < n; });
        if (at == by_number.end() || at->number != u->index) continue;
        const int j = at->j;
        const Vertex3d* v = b->vertex_list[j];
        if (bands) {
            g.merge.push_back({u->sx, u->sy, v->sx, v->sy, p->merge_alfa, {p->col[2][0], p->col[2][1], p->col[2][2]}});
            continue;
        }
        if (p->merge_on) {
            if (p->merge_line == -1)
                line_alpha(T, u->sx, u->sy, v->sx, v->sy, p->col[2], p->merge_alfa, 0);
            else
                line_alpha_dotted(T, u->sx, u->sy, v->sx, v->sy, dotted, p->col[2], p->merge_alfa, 0);
        }
        if (p->merge_dots) {
            const int c = zt3d_dot_colour(&dot3, t, i), z = zt3d_dot_size(&dot3, t, j, u->cz);
            zt3d_sprite(T, u->sx, u->sy, c, z, p->merge_dots_alfa);
            zt3d_sprite(T, v->sx, v->sy, c, z, p->merge_dots_alfa);
        }
    }
    if (bands && !g.merge.empty()) {
        later->merge = true;
        later->merge_step = dotted;
    }
}

int zt3d_frame(ModuleCall* call) {
    const Zt3dParams* p = (const Zt3dParams*)call->params;
    if (!p || !call->frame || !*call->frame) return 0;
    const int s = call->slot;
    if (s >= ZT3D_SLOTS) return 0;
    uint32_t* T = *call->frame;
    const int t = show_time;
    // the clear, or the kept frame's copy, waits for the first model's passes, to run in their
    // bands while the rows are in cache; the frame is wholly written before anything reads it
    Zt3dFill fill = {p->clear_bg != 0, nullptr};
    if (p->keep_bg && !fill.pending && zt3d_slot_frames[s] && zt3d_slot_frames[s] != T)
        fill = {true, zt3d_slot_frames[s]};

    Object3d* first = nullptr;
    Picture* texture1 = nullptr;
    bool texture1_chosen = false;
    const int m1 = p->m1.model;
    if (zt3d_object(m1, ZT3D_SOURCE, s)) {
        int ran = zt3d_sequence_run(s, m1, t);
        if (p->fft_distort) {
            zt3d_fft_distort(p, m1, s, ran, t);
            ran = 1;
        }
        if (p->obj_morph && (p->obj_morph_type == 0 || p->obj_morph_type == 1)) {
            if (p->obj_morph_type == 1)
                zt3d_morph_pulse(p, m1, s, ran, t);
            else
                zt3d_morph_twist(p, m1, s, ran, t);
            ran = 1;
        }
        first = zt3d_object(m1, ran ? ZT3D_WORK1 : ZT3D_SOURCE, s);
        if (p->m1.tmap && zt3d_store.texture_count > 0) {
            // the slot's own picture is copied from the frame
            if (p->m1.txt == -s - 1) zt3d_fill_now(T, &fill);
            texture1 = zt3d_texture(s, p->m1.txt, T, 0);
            texture1_chosen = true;
            obj3d_set_texture(first, texture1);
        }
        zt3d_place(first, &p->m1, p->pos_add, p->pos_add_start, t);
        const Zt3dLook look = {&p->m1, p->col[0], p->col[3], &dot1};
        if (!zt3d_draw_model(T, s, first, look, texture1, t, p, &fill)) first = nullptr;
    }
    zt3d_fill_now(T, &fill);

    Zt3dBandPasses later = {false, false, false, false, false, false, 0, 0, nullptr, 0, nullptr, false, 255, nullptr};
    const bool second_on = p->merge_on || p->merge_dots || p->m2.tmap || p->m2.flat || p->m2.on || p->m2.dots;
    Object3d* second = second_on ? zt3d_object(p->m2.model, ZT3D_WORK2, s) : nullptr;
    if (second) {
        Picture* texture2 = nullptr;
        if (p->m2.tmap && zt3d_store.texture_count > 0) {
            texture2 = p->m2.txt == p->m1.txt && texture1_chosen ? texture1 : zt3d_texture(s, p->m2.txt, T, 1);
            obj3d_set_texture(second, texture2);
        }
        zt3d_place(second, &p->m2, nullptr, nullptr, t);
        const Zt3dLook look = {&p->m2, p->col[1], p->col[4], &dot2};
        Zt3dFill filled = {false, nullptr};  // the frame was filled for the first model
        if (zt3d_draw_model(T, s, second, look, texture2, t, p, &filled, &later) && first &&
            (p->merge_on || p->merge_dots))
            zt3d_merge(T, s, first, second, p, t, &later);
    }

    // the second model's passes, the merge lines and this in one pass: each band's rows are
    // drawn, scaled and kept while in cache
    uint32_t* kept = p->keep_bg && zt3d_slot_frames[s] != T ? zt3d_slot_frames[s] : nullptr;
    later.finish = p->levels < 255 || kept;
    later.levels = p->levels;
    later.kept = kept;
    zt3d_band_passes(T, s, later);
    return 0;
}

// Handlers, in message order.

static int zt3d_reset(ModuleCall* call) {
    zt3d_defaults(&zt3d_params);
    // a null frame would clear main_screen
    if (call->slot < ZT3D_SLOTS && zt3d_slot_frames[call->slot]) frame_clear(zt3d_slot_frames[call->slot]);
    return 0;
}

static int zt3d_unload(ModuleCall* call) {
    mixer_slot_uses_clear(call->slot);
    return 0;
}

// The panel: each model's switches, its reset button and 32 bars in three columns (first model
// left, second right), then the frame and merge settings and the five colour widgets. The bars'
// ranges are the useful part of each key's range; the model bars follow the model count.
#define ZT3D_BAR(caption, lo, hi, field) {GUI_BAR_HORIZONTAL, caption, 4, 1, lo, hi, &zt3d_params.field}
#define ZT3D_AXIS_BARS(m, a, n)                                                                              \
    ZT3D_BAR("p" n, -1000, 1000, m.pos[a].pos), ZT3D_BAR("p" n "s", 1, 20000, m.pos[a].period),               \
        ZT3D_BAR("p" n "a", 0, 1000, m.pos[a].amp)
#define ZT3D_ROT_BARS(m, a, n)                                                                               \
    ZT3D_BAR("r" n, 0, 1024, m.rot[a].angle), ZT3D_BAR("r" n "s", 1, 20000, m.rot[a].period),                 \
        ZT3D_BAR("r" n "a", 0, 1024, m.rot[a].amp), ZT3D_BAR("r" n "+", 0, 20000, m.rot[a].spin)
#define ZT3D_MODEL_BARS(m)                                                                                   \
    ZT3D_BAR("mdl", 0, 0, m.model), ZT3D_BAR("txt", -4, 255, m.txt), ZT3D_BAR("lin", 1, 32, m.line),          \
        ZT3D_BAR("alf", 0, 255, m.alfa), ZT3D_BAR("flv", 0, 255, m.flat_level),                               \
        ZT3D_BAR("dal", 0, 255, m.dots_alfa), ZT3D_BAR("scl", 0, 8192, m.scale),                              \
        ZT3D_BAR("sct", 0, 20000, m.scale_time), ZT3D_BAR("sca", 0, 4096, m.scale_amp),                       \
        ZT3D_BAR("hs", 0, 1000, m.hor_s), ZT3D_BAR("he", 0, 5000, m.hor_e), ZT3D_AXIS_BARS(m, 0, "x"),         \
        ZT3D_AXIS_BARS(m, 1, "y"), ZT3D_AXIS_BARS(m, 2, "z"), ZT3D_ROT_BARS(m, 0, "x"), ZT3D_ROT_BARS(m, 1, "y"), \
        ZT3D_ROT_BARS(m, 2, "z")
constexpr int ZT3D_MODEL_BAR_COUNT = 32;
static GuiBarRecord zt3d_model_bars[2][ZT3D_MODEL_BAR_COUNT] = {{ZT3D_MODEL_BARS(m1)}, {ZT3D_MODEL_BARS(m2)}};
static GuiBarRecord zt3d_levels_bar = {GUI_BAR_HORIZONTAL, "lvl", 8, 1, 0, 255, &zt3d_params.levels};
static GuiBarRecord zt3d_merge_alfa_bar = {GUI_BAR_HORIZONTAL, "malf", 8, 1, 0, 255, &zt3d_params.merge_alfa};
#undef ZT3D_MODEL_BARS
#undef ZT3D_ROT_BARS
#undef ZT3D_AXIS_BARS
#undef ZT3D_BAR

#define ZT3D_TOGGLE(name, field) \
    {&zt3d_params.field, 0, name "~166~#05#~160~~161~", nullptr, name "~166~#01#~162~~163~", nullptr}
static GuiToggleRecord zt3d_model_toggles[2][4] = {
    {ZT3D_TOGGLE("on", m1.on), ZT3D_TOGGLE("flt", m1.flat), ZT3D_TOGGLE("tmp", m1.tmap), ZT3D_TOGGLE("dot", m1.dots)},
    {ZT3D_TOGGLE("on", m2.on), ZT3D_TOGGLE("flt", m2.flat), ZT3D_TOGGLE("tmp", m2.tmap), ZT3D_TOGGLE("dot", m2.dots)},
};
static GuiToggleRecord zt3d_frame_toggles[4] = {
    ZT3D_TOGGLE("keep bg", keep_bg), ZT3D_TOGGLE("clear bg", clear_bg), ZT3D_TOGGLE("merge", merge_on),
    ZT3D_TOGGLE("mdot", merge_dots),
};
#undef ZT3D_TOGGLE

void zt3d_reset_rot1(int, GuiButtonRecord*) {
    for (Zt3dAxisRot& r : zt3d_params.m1.rot) r.spin = 0;
}
void zt3d_reset_rot2(int, GuiButtonRecord*) {
    for (Zt3dAxisRot& r : zt3d_params.m2.rot) r.spin = 0;
}
static GuiButtonRecord zt3d_reset_buttons[2] = {{"#09#rot 0", zt3d_reset_rot1}, {"#09#rot 0", zt3d_reset_rot2}};

void zt3d_apply_colour_widgets(GuiRgbRecord*) { memcpy(zt3d_params.col, zt_colour_widgets, sizeof zt3d_params.col); }
#define ZT3D_COLOUR(i)                                                                         \
    {&zt_colour_widgets[i][0], &zt_colour_widgets[i][1], &zt_colour_widgets[i][2], 0, 0, {}, 0, 0, \
     zt3d_apply_colour_widgets}
static GuiRgbRecord zt3d_colour_records[ZT_COLOUR_WIDGETS] = {ZT3D_COLOUR(0), ZT3D_COLOUR(1), ZT3D_COLOUR(2),
                                                              ZT3D_COLOUR(3), ZT3D_COLOUR(4)};
#undef ZT3D_COLOUR

void zt3d_set_model_ranges() {
    // an empty list still leaves the bars a range: 0..0
    const int top = zt3d_store.count > 0 ? zt3d_store.count - 1 : 0;
    zt3d_model_bars[0][0].max = top;
    zt3d_model_bars[1][0].max = top;
}

static void zt3d_panel_bg(int column, int row, GuiCustomRecord*) {
    panel_background(column, row, panel_colour);
    panel_clear_cells(column, row);
}
static GuiCustomRecord zt3d_background = {0, nullptr, zt3d_panel_bg, nullptr, 0};

// Model m's block from column ox: switches on rows 0 and 1, bar i at column i mod 3, row 2 + i / 3.
#define ZT3D_MODEL_BAR(m, ox, i) {GUI_KIND_BAR, ox + 7 * ((i) % 3) + 3, 2 + (i) / 3, &zt3d_model_bars[m][i]}
#define ZT3D_MODEL_BARS4(m, ox, i) \
    ZT3D_MODEL_BAR(m, ox, i), ZT3D_MODEL_BAR(m, ox, i + 1), ZT3D_MODEL_BAR(m, ox, i + 2), ZT3D_MODEL_BAR(m, ox, i + 3)
#define ZT3D_MODEL(m, ox)                                                                                      \
    {GUI_KIND_TOGGLE, ox, 0, &zt3d_model_toggles[m][0]}, {GUI_KIND_TOGGLE, ox + 7, 0, &zt3d_model_toggles[m][1]}, \
        {GUI_KIND_TOGGLE, ox + 14, 0, &zt3d_model_toggles[m][2]}, {GUI_KIND_TOGGLE, ox, 1, &zt3d_model_toggles[m][3]}, \
        {GUI_KIND_BUTTON, ox + 7, 1, &zt3d_reset_buttons[m]}, ZT3D_MODEL_BARS4(m, ox, 0), ZT3D_MODEL_BARS4(m, ox, 4), \
        ZT3D_MODEL_BARS4(m, ox, 8), ZT3D_MODEL_BARS4(m, ox, 12), ZT3D_MODEL_BARS4(m, ox, 16),                    \
        ZT3D_MODEL_BARS4(m, ox, 20), ZT3D_MODEL_BARS4(m, ox, 24), ZT3D_MODEL_BARS4(m, ox, 28)
static const GuiPageEntry zt3d_page[] = {
    {GUI_KIND_CUSTOM, 0, 0, &zt3d_background},
    ZT3D_MODEL(0, 0),
    ZT3D_MODEL(1, 23),
    {GUI_KIND_TOGGLE, 0, 14, &zt3d_frame_toggles[0]},
    {GUI_KIND_TOGGLE, 12, 14, &zt3d_frame_toggles[1]},
    {GUI_KIND_TOGGLE, 26, 14, &zt3d_frame_toggles[2]},
    {GUI_KIND_TOGGLE, 36, 14, &zt3d_frame_toggles[3]},
    {GUI_KIND_BAR, 4, 15, &zt3d_levels_bar},
    {GUI_KIND_BAR, 27, 15, &zt3d_merge_alfa_bar},
    {GUI_KIND_RGB, 0, 17, &zt3d_colour_records[0]},
    {GUI_KIND_RGB, 6, 17, &zt3d_colour_records[1]},
    {GUI_KIND_RGB, 12, 17, &zt3d_colour_records[2]},
    {GUI_KIND_RGB, 18, 17, &zt3d_colour_records[3]},
    {GUI_KIND_RGB, 24, 17, &zt3d_colour_records[4]},
    {-1, 0, 0, nullptr},
};
#undef ZT3D_MODEL
#undef ZT3D_MODEL_BARS4
#undef ZT3D_MODEL_BAR
static GuiPanel zt3d_panel;

static int zt3d_build_gui(ModuleCall* call) {
    zt3d_set_model_ranges();
    call->panel = panel_build_once(&zt3d_panel, "ZT-3D", zt3d_page);
    return 0;
}

static const ModuleHandlers zt3d_handlers = {
    .load = zt3d_load, .reset = zt3d_reset, .key = zt3d_key, .frame = zt3d_frame,
    .write_params = zt3d_write_params, .read_param = zt3d_read_param, .unload = zt3d_unload,
    .build_gui = zt3d_build_gui, .post_load = zt3d_post_load,
};

void zt3d_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(zt3d_handlers, message, call, &zt3d_params, (int32_t)sizeof zt3d_params);
}
