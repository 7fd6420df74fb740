#include "sources/scenes/pellox.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <emmintrin.h>

#include "base/frame.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/picture_files.h"
#include "gfx/pipeline3d.h"
#include "gfx/pixel_ops.h"
#include "gfx/raster.h"
#include "mixer/transitions.h"
#include "posteffects/fx_blur.h"
#include "posteffects/fx_geometry.h"

PelloxState pellox_state;
PelloxData pellox_data;

const char* const LOGO_TEXT_LINES[] = {
    "_vellantrope 0.77.0.0 beta",
    "!realtime video mixing engine",
    "_pellox collective",
    nullptr,
};

constexpr double PELLOX_2PI = 6.283185306;
// The lightning's scaling centre and the wobble's sample column: the middle of a 640 x 480 frame.
constexpr int PELLOX_CX = 320, PELLOX_CY = 240;
constexpr int PELLOX_TEXTURE_ROWS = 128;

int pellox_lightning_step(int counter32) { return 2 + (counter32 < 16 ? counter32 : 31 - counter32); }

// Face callbacks.

int pellox_texture_poly(uint32_t* frame, int context, Face3d* face) {
    PelloxData& d = pellox_data;
    if (!d.texture_ok) return 0;
    // the window moves down one 256-pixel row per counter step
    d.texture.pixels = (uint8_t*)d.texture_pixels + (size_t)pellox_state.counter128 * 1024;
    face->texture = &d.texture;
    tri_fill_textured(frame, context, face);
    return 0;
}

int pellox_shrink_wire_poly(uint32_t*, int, Face3d* face) {
    static const uint8_t red[3] = {200, 0, 0};
    tri_wire_screen(tri_shrink(face, (float)(0.5 + 0.5 * sin(pellox_state.pulse))), red);
    return 0;
}

int pellox_draw_lightning(uint32_t*, int, Face3d* face) {
    const double w = sin(pellox_state.pulse) / 6 + 1.2;
    Vertex3d* v[3] = {face->v0, face->v1, face->v2};
    // in place: a vertex shared with a later face of the pass moves again there
    for (Vertex3d* p : v) {
        p->sx = sys3d_trunc(PELLOX_CX + w * (p->sx - PELLOX_CX));
        p->sy = sys3d_trunc(PELLOX_CY + w * (p->sy - PELLOX_CY));
    }
    const int step = pellox_lightning_step(pellox_state.counter32);
    uint8_t rgb[3];
    rgb[0] = (uint8_t)(util_rand() % 32);
    rgb[1] = (uint8_t)(util_rand() % 128);
    rgb[2] = (uint8_t)(util_rand() % 192);
    line_dotted(main_screen, v[0]->sx, v[0]->sy, v[1]->sx, v[1]->sy, step, rgb);
    line_dotted(main_screen, v[0]->sx, v[0]->sy, v[2]->sx, v[2]->sy, step, rgb);
    line_dotted(main_screen, v[2]->sx, v[2]->sy, v[1]->sx, v[1]->sy, step, rgb);
    return 0;
}

void pellox_blur(uint32_t* w) {
    const int W = render_width, H = render_height;
    if (!w || W < 3 || H < 3) return;
    // rows below are read before they are rewritten: the picture drifts upward like smoke
    for (int y = 0; y <= H - 3; y++) {
        uint8_t* out = (uint8_t*)(w + (size_t)y * W);
        const uint8_t* r1 = (const uint8_t*)(w + (size_t)(y + 1) * W);
        const uint8_t* r2 = (const uint8_t*)(w + (size_t)(y + 2) * W);
        int x = 1;
        // four pixels a step in 16-bit lanes: a sum is at most 8 x 255, so s / 8 never saturates
        const __m128i zero = _mm_setzero_si128();
        for (; x + 3 <= W - 2; x += 4) {
            const int i = 4 * x;
            const __m128i a = _mm_loadu_si128((const __m128i*)(r1 + i - 4));
            const __m128i b = _mm_loadu_si128((const __m128i*)(r1 + i + 4));
            const __m128i c = _mm_loadu_si128((const __m128i*)(r2 + i - 4));
            const __m128i d = _mm_loadu_si128((const __m128i*)(r2 + i));
            const __m128i e = _mm_loadu_si128((const __m128i*)(r2 + i + 4));
            auto half = [&](__m128i (*unpack)(__m128i, __m128i)) {
                const __m128i two = _mm_add_epi16(_mm_add_epi16(unpack(c, zero), unpack(d, zero)), unpack(e, zero));
                const __m128i sum = _mm_add_epi16(_mm_add_epi16(unpack(a, zero), unpack(b, zero)), _mm_add_epi16(two, two));
                return _mm_srli_epi16(sum, 3);
            };
            _mm_storeu_si128((__m128i*)(out + i), _mm_packus_epi16(half(_mm_unpacklo_epi8), half(_mm_unpackhi_epi8)));
        }
        for (; x <= W - 2; x++)
            for (int b = 0; b < 4; b++) {
                const int i = 4 * x + b;
                const int s = r1[i - 4] + r1[i + 4] + 2 * r2[i - 4] + 2 * r2[i] + 2 * r2[i + 4];
                out[i] = (uint8_t)(s / 8 > 255 ? 255 : s / 8);
            }
    }
    memset(w, 0, (size_t)W * 4);
    memset(w + (size_t)(H - 1) * W, 0, (size_t)W * 4);
    for (int y = 0; y < H; y++) {
        w[(size_t)y * W] = 0;
        w[(size_t)y * W + W - 1] = 0;
    }
}

// Handlers, in message order.

static void pellox_free() {
    PelloxData& d = pellox_data;
    if (d.texture_pixels) d.texture.pixels = d.texture_pixels;
    picture_free(&d.texture);
    d.texture_pixels = nullptr;
    d.texture_ok = 0;
    for (int i = 0; i < d.model.object_count; i++) {
        Object3d* o = &d.model.objects[i];
        free_mem(&o->vertices);
        free_mem(&o->faces);
        free_mem(&o->vertex_list);
        free_mem(&o->normal_list);
        free_mem(&o->face_list);
    }
    free_mem(&d.model.objects);
    d.model.object_count = 0;
    free_mem(&d.work);
    picture_free(&d.font);
    picture_free(&d.logo);
}

static int pellox_load(ModuleCall* call) {
    pellox_free();
    PelloxData& d = pellox_data;
    load_picture("pellox\\txt3.tga", &d.texture);
    // the window reads counter128 (up to 127) plus 128 rows of 256 pixels
    d.texture_ok = d.texture.kind == PICTURE_KIND_BGRA32 && d.texture.pixels && d.texture.width == 256 &&
                   d.texture.height >= 255;
    d.texture_pixels = d.texture.pixels;
    if (d.texture_ok) d.texture.height = PELLOX_TEXTURE_ROWS;
    model3d_load("pellox\\pellox.3d", &d.model);
    alloc_mem(&d.work, frame_bytes() + (size_t)render_width * 4);
    load_picture("pellox\\fontterminal12.tga", &d.font);
    load_picture("pellox\\vell_logo.tga", &d.logo);
    if (d.model.object_count < 1 || !d.work) call->load_failed = 1;
    return 0;
}

static int pellox_reset(ModuleCall*) {
    memset(&pellox_state, 0, sizeof pellox_state);
    if (pellox_data.work) frame_clear(pellox_data.work);
    mat4_identity(&pellox_state.camera);
    mat4_translate(&pellox_state.camera, 0.0f, 0.0f, -200.0f);
    return 0;
}

static int pellox_tick(ModuleCall* call) {
    PelloxState& s = pellox_state;
    const int e = call->elapsed;
    s.angle_z += 0.005f * e;
    s.angle_x += 0.0115f * e;
    s.phase -= 0.0075f * e;
    s.counter128 = (s.counter128 + e) % 128;
    s.pulse += (float)(e * PELLOX_2PI / 256);
    s.counter32 = (uint8_t)((s.counter32 + 1) % 32);
    return 0;
}

// a = a (+) b: b + a x 127 / 128, saturating.
static void pellox_blend(uint32_t* a, const uint32_t* b) { mmx_add_crossfade(a, b, 128, (int)frame_pixels()); }

// Row wobble: every row of temp_frame into temp_frame2, shifted by a running sum of the
// luminance down column 320 of main_screen.
static void pellox_wobble() {
    const int W = render_width, H = render_height;
    const int a = (int)(256 * sin(pellox_state.phase));
    const int k = 256 - std::abs(a);
    const int column = PELLOX_CX < W ? PELLOX_CX : W - 1;
    int d = 0;
    for (int y = 0; y < H; y++) {
        const uint32_t v = main_screen[(size_t)y * W + column];
        const int l = (int)(((v >> 16) + ((v >> 8) & 255) + (v & 255)) >> 4);
        d = (d - l + 24) / 2;
        const int shift = (d * k) >> 8;
        const uint8_t* src = (const uint8_t*)(temp_frame + (size_t)y * W);
        uint8_t* dst = (uint8_t*)(temp_frame2 + (size_t)y * W);
        for (int c = 0; c < 3; c++) row_shift_zero(src + c, dst + c, shift);
    }
}

static int pellox_frame(ModuleCall* call) {
    PelloxData& d = pellox_data;
    PelloxState& s = pellox_state;
    uint32_t** F = call->frame;
    if (!F || !*F || !main_screen || !temp_frame || !temp_frame2 || !d.work || d.model.object_count < 1) return 0;
    const int c = call->slot;
    const int W = render_width, H = render_height;
    const int n = (int)frame_pixels();
    Object3d* o = &d.model.objects[0];

    frame_clear(main_screen);
    Matrix4* m = &o->matrix;
    mat4_identity(m);
    mat4_rotate_z(m, s.angle_z);
    mat4_scale_w(m, 0.1f);
    mat4_translate(m, 0.0f, 0.0f, 100.0f);
    mat4_rotate_x(m, s.angle_x);
    sys3d_set_near(c, 100);
    sys3d_set_far(c, 1000);
    const bool visible = obj3d_cull(c, o, &s.camera) == 0 && obj3d_transform(o, &s.camera) == 0;
    if (visible) {
        obj3d_project(o);
        sys3d_set_face_callback(c, pellox_texture_poly);
        obj3d_render(*F, c, o);
        sys3d_set_face_callback(c, pellox_shrink_wire_poly);
        obj3d_render(*F, c, o);
    }
    // the light streak: the middle row spread up and down on two ramps
    const int h = H / 2;
    if (h > 0) {
        const uint32_t* row = main_screen + (size_t)(h - 1) * W;
        mmx_gradient_rows(temp_frame, row, h, 1);
        mmx_gradient_rows(temp_frame + (size_t)h * W, row, h, 2);
    }
    swap_ptr(&main_screen, &temp_frame);
    swap_ptr(&main_screen, &temp_frame2);
    frame_clear(main_screen);
    if (visible) {
        sys3d_set_face_callback(c, pellox_draw_lightning);
        obj3d_render(*F, c, o);
    }
    // the trail: outlines over the fading work frame, smeared upward
    mmx_add_crossfade(d.work, main_screen, 130, n);
    pellox_blur(d.work);
    frame_copy(main_screen, d.work);
    // the object's work lists stay: the next frame culls into them again
    pellox_blend(main_screen, temp_frame2);
    pellox_blend(main_screen, temp_frame2);
    swap_ptr(&main_screen, &temp_frame2);
    swap_ptr(&temp_frame, &main_screen);
    fx_luma_blur_kernel_a(F, c, 0, (int)((0.5 * sin(s.phase) + 0.5) * 64 + 32));
    swap_ptr(&main_screen, &temp_frame2);
    pellox_blend(main_screen, temp_frame2);
    pellox_blend(main_screen, temp_frame);
    pellox_wobble();
    swap_ptr(&main_screen, &temp_frame2);
    static const uint8_t white[3] = {255, 255, 255}, red[3] = {255, 0, 0};
    for (int i = 0; LOGO_TEXT_LINES[i]; i++) {
        const char* line = LOGO_TEXT_LINES[i];
        if (line[0] != '_' && line[0] != '!') continue;
        gfx_text_bitmap(*F, &d.font, 10, 10 + 15 * i, line + 1, line[0] == '_' ? white : red);
    }
    swap_ptr(&main_screen, &temp_frame2);
    lumacut_outline(main_screen, temp_frame2, 250, 0);
    lumacut_copy_above(main_screen, temp_frame2, 250);
    gfx_blit_add(*F, 58, 7, -1, -1, &d.logo, 0, 0);
    return 0;
}

static const ModuleHandlers pellox_handlers = {
    .load = pellox_load, .reset = pellox_reset, .tick = pellox_tick, .key = empty_handler, .frame = pellox_frame,
};

void pellox_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(pellox_handlers, message, call, &pellox_state, (int32_t)sizeof pellox_state);
}
