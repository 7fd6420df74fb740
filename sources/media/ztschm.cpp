/*
 * Draws one of seven picture schemes into the frame, chosen by the type in one module-wide
 * parameter record. Load fills the pictures and the shared work picture; each tick turns the show
 * time into scroll positions or a window in that record, and the frame handler reads them back to
 * blit or resample, so a tick has to run before the frame shows new motion. Types 2 and 6 skip
 * that step and work out their picture from the clock while drawing. The operator panel edits the
 * same record.
 */
#include "sources/media/ztschm.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/frame.h"
#include "base/files.h"
#include "base/log.h"
#include "gfx/gfxlib.h"
#include "gfx/picture_files.h"
#include "gfx/pixel_ops.h"
#include "gfx/scale.h"
#include "sources/media/picture_sources.h"
#include "sources/media/picture_panels.h"

static ZtschmParams ztschm_params;

Picture ztschm_stripe, ztschm_rontgen, ztschm_substr[3], ztschm_signs[3], ztschm_substr05;
// The tiles of type 6 are scaled into it; frames of two slots share it.
static Picture ztschm_work;
static std::mutex ztschm_work_lock;

struct ZtschmPictureFile {
    const char* name;
    Picture* picture;
};
// The order inside the substr and signs sets is the order of the cycle: the frame handler indexes
// them with k = 0..2.
static const ZtschmPictureFile ztschm_files[] = {
    {"pictures\\stripe.tga", &ztschm_stripe},     {"pictures\\rontgen.tga", &ztschm_rontgen},
    {"pavlune\\substr02.tga", &ztschm_substr[0]}, {"pictures\\substr3.tga", &ztschm_substr[1]},
    {"pictures\\substr6.tga", &ztschm_substr[2]}, {"pictures\\signs1.tga", &ztschm_signs[0]},
    {"pictures\\signs2.tga", &ztschm_signs[1]},   {"pictures\\signs3.tga", &ztschm_signs[2]},
    {"pictures\\substr05.tga", &ztschm_substr05},
};

// The same bounds serve the type as well, so a type above 6 can arrive from a parameter line; tick
// and frame let it fall to their default case. Start, positions and window are not keys, as they
// are worked out at run time.
#define ZTSCHM_KEY(name) PARAM_KEY(ZtschmParams, name, PARAM_INT, .lo = 0, .hi = 100000)
// In the order they are written.
static const ParamKey ztschm_keys[] = {
    ZTSCHM_KEY(v1), ZTSCHM_KEY(v2), ZTSCHM_KEY(v3),     ZTSCHM_KEY(v4),   ZTSCHM_KEY(v5), ZTSCHM_KEY(v6),
    ZTSCHM_KEY(v7), ZTSCHM_KEY(v8), ZTSCHM_KEY(v9),     ZTSCHM_KEY(scheme), ZTSCHM_KEY(type),
    PARAM_KEY(ZtschmParams, keep_bg, PARAM_BYTE, .lo = 0, .hi = 1), {},
};
#undef ZTSCHM_KEY

// A period of 0 from a parameter line would divide by zero: it counts as 1.
static inline int64_t period(int32_t v) { return v < 1 ? 1 : v; }

// sin(2 pi (x mod p) / p)
static inline double swing(int64_t x, int32_t p) { return periodic_sine(x, (int32_t)period(p)); }

// A window position or size from doubles, kept inside the int range.
static inline int32_t to_int(double v) {
    // The negated test also catches NaN, which fails every comparison; it becomes 0, because
    // casting it to an integer would be undefined.
    if (!(v > -2.0e9)) return v != v ? 0 : -2000000000;
    if (v > 2.0e9) return 2000000000;
    return (int32_t)v;
}

// The % operator keeps the sign of the dividend, so a negative remainder is lifted by one range:
// -5 in a range of 12 gives 7. The range must be above 0.
static inline int64_t wrap(int64_t v, int64_t range) {
    v %= range;
    return v < 0 ? v + range : v;
}

static inline bool usable(const Picture* p) {
    return p->kind == PICTURE_KIND_BGRA32 && p->pixels && p->width > 0 && p->height > 0;
}
// Asked before the cross-fade, which walks whole frame rows straight from the picture's pixels.
static inline bool screen_sized(const Picture* p) {
    return usable(p) && p->width >= render_width && p->height >= render_height;
}

// Handlers, in message order.

static int ztschm_load(ModuleCall*) {
    for (const ZtschmPictureFile& f : ztschm_files) {
        // a missing picture stays an empty record and draws nothing
        if (load_picture(f.name, f.picture)) continue;
        // A non-zero result means the load failed, so only loaded pictures get here. The drawing
        // code reads pixels as 32-bit words, so another kind is dropped and usable() then turns it
        // away.
        if (f.picture->kind != PICTURE_KIND_BGRA32) {
            log_line("zt-schm: %s is not a 32-bit picture", f.name);
            picture_free(f.picture);
        }
    }
    // Square on the frame width, since ztschm_tiles caps both sides of a tile at that width.
    picture_create32(&ztschm_work, render_width, render_width);
    return 0;
}

// Clearing the record selects type 0 and leaves v3 at 0, with which type 6 draws no tiles until a
// row count is set.
static int ztschm_reset(ModuleCall*) {
    memset(&ztschm_params, 0, sizeof ztschm_params);
    ZtschmParams* p = &ztschm_params;
    p->start = show_time;
    p->v1 = 10;
    p->v2 = 10;
    p->v4 = 640;
    p->v5 = 640;
    p->v6 = 1000;
    p->v7 = 2000;
    p->v8 = 1000;
    p->v9 = 2000;
    p->win_w = 1;
    p->win_h = 1;
    p->keep_bg = 1;
    return 0;
}

// Works on the record passed in the call, which lets the panel run a tick by hand with nothing but
// params filled in.
static int ztschm_tick(ModuleCall* call) {
    ZtschmParams* p = (ZtschmParams*)call->params;
    if (!p) return 0;
    const int t = show_time;
    const int64_t e = (int64_t)t - p->start;
    const int W = render_width, H = render_height;
    switch (p->type) {
    case 0: {
        // the whole elapsed-time term is added again each tick: the scroll speeds up
        double v = swing(t, p->v6) * (p->v4 / 2) + swing(t, p->v7) * (p->v5 / 2) +
                   (double)(e * p->v1 / period(p->v2) + p->pos_a - p->v3) + p->v4 / 2 + p->v5 / 2;
        v = std::trunc(v);
        // fmod brings the value under the stripe height before the cast to an integer, and wrap
        // lifts a negative rest, so pos_a ends in 0..height-1. Without a stripe there is nothing
        // to divide by, and to_int alone limits the value.
        if (ztschm_stripe.height > 0)
            v = (double)wrap((int64_t)std::fmod(v, (double)ztschm_stripe.height), ztschm_stripe.height);
        p->pos_a = to_int(v);
        break;
    }
    case 1: {
        // The height swing that matches v4 at the frame's aspect: 640 in a 1280 x 720 frame gives
        // 640 * 720 / 1280 = 360.
        int64_t a = (int64_t)p->v4 * H / (W > 0 ? W : 1);
        int64_t b = (int64_t)H * p->v5 / 900;
        // Two sines of different periods are added to their own amplitudes, so the width stays
        // between W and W + v4 + v5. With W = 1280 and both at 640 it moves between 1280 and 2560,
        // never narrower than the frame.
        p->win_w = to_int(std::trunc((p->v5 / 2) * swing(t, p->v7) + (p->v4 / 2) * swing(t, p->v6) + W + p->v4 / 2 +
                                     p->v5 / 2));
        p->win_h = to_int(std::trunc(swing(t, p->v7) * (double)(b / 2) + (double)(b / 2) + (double)(a / 2) + H +
                                     swing(t, p->v6) * (double)(a / 2)));
        const int32_t v9 = p->v9 == 0 ? 1000 : p->v9;
        // A quarter of the free space beside the window. The factor m below runs from 0 to 4, so
        // the window can reach both edges: a 3000 wide picture and a 2000 wide window give q = 250
        // and x from 0 to 1000.
        const int64_t q = (((int64_t)ztschm_rontgen.width - p->win_w) >> 1) / 2;
        const int64_t r = (((int64_t)ztschm_rontgen.height - p->win_h) >> 1) / 2;
        const double m = 2 + swing(t, p->v8) + swing(t, v9);
        p->win_x = to_int(std::trunc(q * m));
        p->win_y = to_int(std::trunc(r * m));
        break;
    }
    // The pan cuts the same amount from left and right, so the window stays centred while it
    // narrows. A 1600 wide picture has q = 400; pos_a = 400 leaves 800 pixels, and pos_a = 800
    // leaves 0, which ztschm_window raises to 1. The first picture's size serves the whole set;
    // ztschm_window fits the result to the others.
    case 3: {
        const Picture* s = &ztschm_substr[0];
        const int q = (s->width / 2) / 2;
        p->pos_a = to_int(std::trunc(q + q * swing(t, p->v2)));
        p->pos_b = (s->height - H) / 2;
        p->win_w = s->width - 2 * p->pos_a;
        p->win_h = H;
        break;
    }
    // The same breathing as type 3 turned upright, with v4 as its period.
    case 4: {
        const Picture* s = &ztschm_signs[0];
        p->pos_a = (s->width - W) / 2;
        const int q = (s->height / 2) / 2;
        p->pos_b = to_int(std::trunc(q + q * swing(t, p->v4)));
        p->win_h = s->height - 2 * p->pos_b;
        p->win_w = W;
        break;
    }
    // Both axes breathe, each with its own period, so the picture's proportions change unless v2
    // equals v4.
    case 5: {
        const Picture* s = &ztschm_signs[0];
        const int q1 = (s->width / 2) / 2, q2 = (s->height / 2) / 2;
        p->pos_a = to_int(std::trunc(q1 + q1 * swing(t, p->v2)));
        p->pos_b = to_int(std::trunc(q2 + q2 * swing(t, p->v4)));
        p->win_w = s->width - 2 * p->pos_a;
        p->win_h = s->height - 2 * p->pos_b;
        break;
    }
    default:
        break;  // types 2 and 6 keep no motion state
    }
    return 0;
}

// The window (x, y, w, h) of a picture resampled to the whole of T; the window is kept inside the
// picture so that no row is read past its end.
static void ztschm_window(uint32_t* T, const Picture* pic, int64_t x, int64_t y, int64_t w, int64_t h) {
    if (!usable(pic)) return;
    // Size is settled before position, because the limits for x and y depend on the final size. In
    // a 1000 wide picture, w = 400 and x = 800 become x = 600.
    if (w > pic->width) w = pic->width;
    if (h > pic->height) h = pic->height;
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    if (x > pic->width - w) x = pic->width - w;
    if (y > pic->height - h) y = pic->height - h;
    const uint32_t* src = (const uint32_t*)pic->pixels + y * pic->width + x;
    resample_bilinear(T, render_width, render_height, src, (int)w, (int)h, pic->width);
}

// Cuts the picture into v2 columns and v3 rows and draws each piece centred in its frame cell, at
// a size that pulses with time.
static void ztschm_tiles(uint32_t* T, const ZtschmParams* p, int t) {
    const Picture* s = &ztschm_substr05;
    if (p->v2 <= 0 || p->v3 <= 0 || !usable(s) || !ztschm_work.pixels) return;
    const int W = render_width, H = render_height;
    const int cw = W / p->v2, ch = H / p->v3;
    const int bw = s->width / p->v2, bh = s->height / p->v3;
    if (bw < 1 || bh < 1) return;
    const int64_t p6 = period(p->v6);
    // Held over the whole grid, because each tile is scaled into the work picture and blitted from
    // it before the next one overwrites it.
    std::lock_guard<std::mutex> hold(ztschm_work_lock);
    for (int i = 0; i < p->v3; i++)
        for (int j = 0; j < p->v2; j++) {
            // The phase offset grows with row times column, so the first row and first column
            // pulse together and the rest drift apart.
            const int64_t ij = (int64_t)i * p->v7 * j;
            // f swings between 0 and v1, where 256 stands for full cell size. With 320 pixel
            // cells, f = 128 gives a tile 161 wide and f = 256 one of 321; the added 1 keeps a
            // tile from vanishing at f = 0.
            const double f = std::trunc(p->v1 / 2 + (p->v1 / 2) * sin((double)ij + PICTURE_2PI * (double)(wrap(t, p6) + ij) / p6));
            int64_t tw = ((int64_t)cw * (int64_t)f >> 8) + 1;
            int64_t th = ((int64_t)ch * (int64_t)f >> 8) + 1;
            // the work picture is W x W
            if (tw > W) tw = W;
            if (th > W) th = W;
            if (tw < 1 || th < 1) continue;
            const uint32_t* src = (const uint32_t*)s->pixels + (size_t)i * bh * s->width + (size_t)j * bw;
            resample_bilinear((uint32_t*)ztschm_work.pixels, (int)tw, (int)th, src, bw, bh, s->width);
            // A temporary record over the start of the work pixels, with the tile width as its row
            // length. It borrows the pixels and must not free them.
            Picture tile = {PICTURE_KIND_BGRA32, (int32_t)tw, (int32_t)th, ztschm_work.pixels, nullptr, nullptr};
            gfx_blit(T, cw / 2 + cw * j - (int)tw / 2, i * ch + ch / 2 - (int)th / 2, (int)tw, (int)th, &tile, 0, 0);
        }
}

static int ztschm_frame(ModuleCall* call) {
    ZtschmParams* p = (ZtschmParams*)call->params;
    if (!p || !call->frame || !*call->frame) return 0;
    uint32_t* T = *call->frame;
    const int t = show_time;
    const int64_t e = (int64_t)t - p->start;
    const int64_t v1 = period(p->v1);
    // One cycle is 12 * v1 ms, split into three pictures of 4 * v1 each. With v1 = 1000 and 5000
    // ms elapsed, k is 1. Wrapping also keeps k in 0..2 when start lies after the show time.
    const int64_t em = wrap(e, 12 * v1);
    const int k = (int)(em / (4 * v1));
    switch (p->type) {
    case 0:
        // The second copy starts where the first ends: a 1000 high stripe at pos_a = 300 is drawn
        // at -300 and at 700.
        gfx_blit(T, 0, -p->pos_a, -1, -1, &ztschm_stripe, 0, 0);
        gfx_blit(T, 0, ztschm_stripe.height - p->pos_a, -1, -1, &ztschm_stripe, 0, 0);
        break;
    case 1:
        ztschm_window(T, &ztschm_rontgen, p->win_x, p->win_y, p->win_w, p->win_h);
        break;
    case 2: {
        const Picture* a = &ztschm_substr[k];
        const Picture* b = &ztschm_substr[(k + 1) % 3];
        // the pictures of the cycle must cover the frame
        if (!screen_sized(a) || !screen_sized(b)) break;
        gfx_blit(T, 0, 0, render_width, render_height, a, 0, 0);
        // Level runs from 0 to 254 within one picture's share: v1 = 1000 and em = 5000 give 1000 *
        // 255 / 4000 = 63. The next picture then becomes the base at level 0, so the change does
        // not jump.
        const int level = (int)((em - 4 * v1 * k) * 255 / (4 * v1));
        mmx_blend_const_stride(T, (const uint32_t*)b->pixels, level, (b->width - render_width) * 4);
        break;
    }
    case 3:
        ztschm_window(T, &ztschm_substr[k], p->pos_a, p->pos_b, p->win_w, p->win_h);
        break;
    case 4:
    case 5:
        ztschm_window(T, &ztschm_signs[k], p->pos_a, p->pos_b, p->win_w, p->win_h);
        break;
    case 6:
        ztschm_tiles(T, p, t);
        break;
    default:
        break;
    }
    return 0;
}

// The operator panel: the previous and next scheme type (wrapping over 0..6; type 6 comes with its
// tile preset), the type shown, and the scheme toggle. A change runs one tick and restarts the clock.
static GuiCustomRecord ztschm_background = PICTURE_PANEL_BACKGROUND;
constexpr int ZTSCHM_TYPES = 7;
static void ztschm_type_step(int dir) {
    ZtschmParams* p = &ztschm_params;
    p->type = dir < 0 ? (p->type <= 0 || p->type >= ZTSCHM_TYPES ? ZTSCHM_TYPES - 1 : p->type - 1)
                      : (p->type < 0 || p->type >= ZTSCHM_TYPES - 1 ? 0 : p->type + 1);
    // Type 6 needs row and column counts above 0. The three values stay set when the operator
    // steps on, so later types run with them too.
    if (p->type == 6) {
        p->v1 = 256;
        p->v2 = 4;
        p->v3 = 3;
    }
    ModuleCall call = {};
    call.params = p;
    // The tick still uses the old start time; the clock restarts only after it.
    ztschm_tick(&call);
    p->start = show_time;
}
static void ztschm_prev_click(int, GuiButtonRecord*) { ztschm_type_step(-1); }
static void ztschm_next_click(int, GuiButtonRecord*) { ztschm_type_step(1); }
static GuiButtonRecord ztschm_prev_button = {"~17~type", ztschm_prev_click};
static GuiButtonRecord ztschm_next_button = {"type~16~", ztschm_next_click};
// The buffer is static so the returned pointer outlives the call; the next call overwrites it.
static const char* ztschm_type_text(int, int*) {
    static char text[16];
    snprintf(text, sizeof text, "type %d", ztschm_params.type);
    return text;
}
static GuiTextCbRecord ztschm_type_label = {"", ztschm_type_text};
// Any non-zero value maps to 1, which keeps the index inside the two captions.
static int ztschm_scheme_get() { return ztschm_params.scheme ? 1 : 0; }
static void ztschm_scheme_set(int i) { ztschm_params.scheme = i; }
static const GuiCaption ztschm_scheme_captions[] = {{"scheme off", nullptr}, {"scheme on ", nullptr}};
static GuiCycleRecord ztschm_scheme_toggle = {2, 0, ztschm_scheme_get, ztschm_scheme_set, ztschm_scheme_captions};
static const GuiPageEntry ztschm_page[] = {
    {GUI_KIND_CUSTOM, 0, 0, &ztschm_background},
    {GUI_KIND_BUTTON, 0, 1, &ztschm_prev_button},
    {GUI_KIND_TEXT_CB, 7, 1, &ztschm_type_label},
    {GUI_KIND_BUTTON, 15, 1, &ztschm_next_button},
    {GUI_KIND_CYCLE, 0, 3, &ztschm_scheme_toggle},
    {-1, 0, 0, nullptr},
};
static GuiPanel ztschm_panel;

static const ModuleHandlers ztschm_handlers = {
    .load = ztschm_load, .reset = ztschm_reset, .tick = ztschm_tick, .frame = ztschm_frame, .keys = ztschm_keys,
    .panel = {&ztschm_panel, "BLACK", ztschm_page},
};

void ztschm_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(ztschm_handlers, message, call, &ztschm_params, (int32_t)sizeof ztschm_params);
}
