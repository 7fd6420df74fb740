#include "sources/media/picliner.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "base/frame.h"
#include "base/options.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "mixer/sources.h"

static PiclinerParams picliner_params;

static Picture* picliner_picture_array[PICLINER_PICTURES_MAX];
PictureList picliner_pictures = {picliner_picture_array, PICLINER_PICTURES_MAX, 0};

// Parameter keys in the order they are written.
#define PICLINER_INT(name) PARAM_KEY(PiclinerParams, name, PARAM_INT, .lo = 0, .hi = 100000)
#define PICLINER_BYTE(name) PARAM_KEY(PiclinerParams, name, PARAM_BYTE, .lo = 0, .hi = 100000)
static const ParamKey picliner_keys[] = {
    PICLINER_INT(v1),   PICLINER_INT(v2),   PICLINER_INT(v3),   PICLINER_INT(v4),   PICLINER_INT(v5),
    PICLINER_INT(v6),   PICLINER_INT(v7),   PICLINER_INT(v8),   PICLINER_INT(v9),   PICLINER_INT(v9_m),
    PICLINER_INT(v9_s), PICLINER_INT(v9_a), PICLINER_INT(v10),  PICLINER_INT(v11),  PICLINER_INT(v12),
    PICLINER_INT(v13),  PARAM_KEY(PiclinerParams, photo, PARAM_PICTURE, .pictures = &picliner_pictures),
    PICLINER_BYTE(hor), PICLINER_BYTE(ver), PICLINER_BYTE(dirh), PICLINER_BYTE(dirv),
    PARAM_KEY(PiclinerParams, keep_bg, PARAM_BYTE, .lo = 0, .hi = 1), {},
};
#undef PICLINER_INT
#undef PICLINER_BYTE


// A source origin before the picture (a narrower or lower picture panned by v9) is cut the way a
// destination origin before the frame is, so no pixel outside the picture is read.
static void picliner_blit(uint32_t* T, int x, int y, int w, int h, const Picture* P, int sx, int sy, int level) {
    if (sx < 0) {
        x -= sx;
        w += sx;
        sx = 0;
    }
    if (sy < 0) {
        y -= sy;
        h += sy;
        sy = 0;
    }
    if (w <= 0 || h <= 0) return;
    gfx_blit_alpha(T, x, y, w, h, P, sx, sy, 1, 0, level);
}

// Position of strand i across `size` pixels: a scroll once per v2, swung by v4 on v3. The remainder
// keeps C's sign, so a negative position lies off the screen.
static int picliner_position(const PiclinerParams* p, int t, int i, int size) {
    int64_t v2 = p->v2 < 1 ? 1 : p->v2;
    int64_t I = (int64_t)p->v7 * i + (int64_t)(t % v2) * size / v2 + p->v6;
    int half = p->v4 / 2;
    double pos = std::trunc((double)I + half + half * periodic_sine((int64_t)t - (int64_t)p->v5 * i, p->v3));
    return (int)((int64_t)pos % size);
}

// One pass of N strands: columns (rows == 0) or rows.
static void picliner_strands(uint32_t* T, const Picture* P, const PiclinerParams* p, int t, int rows) {
    const int W = render_width, H = render_height;
    const int half_a = p->v9_a / 2;
    const int64_t m = (int64_t)std::trunc(half_a + half_a * periodic_sine(t, p->v9_s));
    const int64_t ax = ((int64_t)(P->width - W) * p->v9 / 512) / 2;
    const int64_t ay = ((int64_t)(P->height - H) * p->v9 / 512) / 2;
    for (int i = 0; i < p->v1; i++) {
        double s = periodic_sine((int64_t)t - ((int64_t)p->v9_m * i + m * i), p->v8);
        int px = (int)std::trunc((double)ax + s * (double)ax);
        int py = (int)std::trunc((double)ay + s * (double)ay);
        // a picture of the screen width pans only vertically, any other only horizontally
        if (P->width == W)
            px = 0;
        else
            py = 0;
        double level = std::trunc(periodic_sine((int64_t)t - (int64_t)p->v13 * i, p->v11) * p->v12 / 2.0 +
                                  p->v12 / 2 + p->v10);
        int L = level < 0.0 ? 0 : level > 255.0 ? 255 : (int)level;
        if (!rows) {
            int x = picliner_position(p, t, i, W);
            if (p->dirh) x = W - x - 1;
            picliner_blit(T, x, 0, 1, H, P, px + x, py, L);
        } else {
            int y = picliner_position(p, t, i, H);
            picliner_blit(T, 0, y, W, 11, P, px, py + y, L);
        }
    }
}

// Handlers, in message order.

static int picliner_load(ModuleCall*) {
    frame_alloc_kept(SLOT_KEEPER_PICLINER);
    // option values are at most 63 characters, so the name is never cut
    char list_name[128];
    snprintf(list_name, sizeof list_name, "picliner\\%s",
             option_present("picliner_list") ? option_text("picliner_list") : "list.txt");
    char missing[160];
    snprintf(missing, sizeof missing, "picliner error access %s", list_name);
    const PictureListFile file = {list_name, "picliner\\%s", "picliner error load %s", missing, 512, 1,
                                  picture_fits_32bit};  // the strands read four bytes a pixel
    picture_list_load(&picliner_pictures, &file, "picliner");
    return 0;
}

static int picliner_reset(ModuleCall* call) {
    PiclinerParams& p = picliner_params;
    memset(&p, 0, sizeof p);
    p.start_time = show_time;
    p.v1 = 16;
    p.v2 = 1000;
    p.v3 = 1;
    p.v4 = 200;
    p.v8 = 1;
    p.v9_s = 1;
    p.v10 = 255;
    p.v11 = 1000;
    p.v12 = 128;
    p.keep_bg = 1;
    p.hor = 1;
    if (call->slot < 4 && picliner_slot_frames[call->slot])
        memset(picliner_slot_frames[call->slot], 0, frame_bytes());
    return 0;
}

static int picliner_frame(ModuleCall* call) {
    PiclinerParams* p = (PiclinerParams*)call->params;
    if (!p || !call->frame || !*call->frame) return 0;
    uint32_t* kept;
    const Picture* P =
        picture_source_frame_begin(call, &picliner_pictures, picliner_slot_frames, p->keep_bg, p->photo, &kept);
    if (!P) return 0;
    uint32_t* T = *call->frame;
    if (p->hor) picliner_strands(T, P, p, show_time, 0);
    if (p->ver) picliner_strands(T, P, p, show_time, 1);
    picture_source_frame_end(T, kept);
    return 0;
}

static int picliner_write_params(ModuleCall* call) {
    param_keys_write(call, picliner_keys, call->params);
    return 0;
}

static int picliner_read_param(ModuleCall* call) {
    param_keys_read_call(picliner_keys, call);
    return 0;
}

static int picliner_post_load(ModuleCall*) {
    PICTURE_LIST_ADOPT(&picliner_pictures, "picliner", picture_fits_32bit);
    return 0;
}

// No BUILD_GUI handler: the operator panel kinds are not in this build, and nothing sends it.
static const ModuleHandlers picliner_handlers = {
    .load = picliner_load, .reset = picliner_reset, .frame = picliner_frame,
    .write_params = picliner_write_params, .read_param = picliner_read_param, .post_load = picliner_post_load,
};

void picliner_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(picliner_handlers, message, call, &picliner_params,
                    (int32_t)sizeof picliner_params);
}
