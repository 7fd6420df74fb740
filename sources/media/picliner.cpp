#include "sources/media/picliner.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/engine.h"
#include "base/options.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "mixer/sources.h"

static PiclinerParams picliner_params;

static Picture* picliner_picture_array[PICLINER_PICTURES_MAX];
PictureList picliner_pictures = {picliner_picture_array, PICLINER_PICTURES_MAX, 0};

// Parameter keys in the order they are written; reading compares them in the same order.
enum PiclinerKeyKind : uint8_t { KEY_INT, KEY_BYTE, KEY_ONOFF, KEY_PICTURE };
struct PiclinerKey {
    const char* key;
    size_t offset;
    uint8_t kind;
};
#define PICLINER_KEY(name, kind) {#name, offsetof(PiclinerParams, name), kind}
static const PiclinerKey picliner_keys[] = {
    PICLINER_KEY(v1, KEY_INT),      PICLINER_KEY(v2, KEY_INT),     PICLINER_KEY(v3, KEY_INT),
    PICLINER_KEY(v4, KEY_INT),      PICLINER_KEY(v5, KEY_INT),     PICLINER_KEY(v6, KEY_INT),
    PICLINER_KEY(v7, KEY_INT),      PICLINER_KEY(v8, KEY_INT),     PICLINER_KEY(v9, KEY_INT),
    PICLINER_KEY(v9_m, KEY_INT),    PICLINER_KEY(v9_s, KEY_INT),   PICLINER_KEY(v9_a, KEY_INT),
    PICLINER_KEY(v10, KEY_INT),     PICLINER_KEY(v11, KEY_INT),    PICLINER_KEY(v12, KEY_INT),
    PICLINER_KEY(v13, KEY_INT),     PICLINER_KEY(photo, KEY_PICTURE), PICLINER_KEY(hor, KEY_BYTE),
    PICLINER_KEY(ver, KEY_BYTE),    PICLINER_KEY(dirh, KEY_BYTE),  PICLINER_KEY(dirv, KEY_BYTE),
    PICLINER_KEY(keep_bg, KEY_ONOFF), {nullptr, 0, KEY_INT},
};
#undef PICLINER_KEY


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
    uint32_t* T = *call->frame;
    if (picliner_pictures.count == 0) {
        frame_clear(T);
        return 0;
    }
    uint32_t* S = call->slot < 4 ? picliner_slot_frames[call->slot] : nullptr;
    if (p->keep_bg && S) memcpy(T, S, frame_bytes());
    const Picture* P = picture_list_get_or_first(&picliner_pictures, p->photo);
    if (p->hor) picliner_strands(T, P, p, show_time, 0);
    if (p->ver) picliner_strands(T, P, p, show_time, 1);
    if (p->keep_bg && S) memcpy(S, T, frame_bytes());
    return 0;
}

static int picliner_write_params(ModuleCall* call) {
    const uint8_t* block = (const uint8_t*)call->params;
    if (!block) return 0;
    for (const PiclinerKey* k = picliner_keys; k->key; k++) {
        const uint8_t* field = block + k->offset;
        if (k->kind == KEY_BYTE || k->kind == KEY_ONOFF) {
            param_write_int(call, k->key, *field);
            continue;
        }
        int32_t value;
        memcpy(&value, field, sizeof value);
        if (k->kind == KEY_PICTURE)
            param_write_text(call, k->key, picture_list_name(&picliner_pictures, value));
        else
            param_write_int(call, k->key, value);
    }
    return 0;
}

static int picliner_read_param(ModuleCall* call) {
    uint8_t* block = (uint8_t*)call->params;
    if (!block || !call->line) return 0;
    ParamLine line;
    param_line_split(call->line, &line);
    for (const PiclinerKey* k = picliner_keys; k->key; k++) {
        if (strcmp(line.key, k->key)) continue;
        uint8_t* field = block + k->offset;
        int32_t value;
        switch (k->kind) {
        case KEY_BYTE: *field = (uint8_t)param_int_clamped(line.value, 0, 100000); return 0;
        case KEY_ONOFF: *field = (uint8_t)param_int_clamped(line.value, 0, 1); return 0;
        case KEY_PICTURE: {
            // a name first; only a value that names no library picture is taken as an index
            const Picture* picture = piclib_find(line.value);
            if (picture) {
                value = picture_list_index(&picliner_pictures, picture);
            } else {
                value = param_int(line.value);
                if (value >= picliner_pictures.count) value = -1;
            }
            if (value < 0) return 0;
            break;
        }
        default: value = param_int_clamped(line.value, 0, 100000); break;
        }
        memcpy(field, &value, sizeof value);
        return 0;
    }
    return 0;
}

static int picliner_post_load(ModuleCall*) {
    PICTURE_LIST_ADOPT(&picliner_pictures, "picliner", picture_fits_32bit);
    return 0;
}

// No BUILD_GUI handler: the operator panel kinds are not in this build, and nothing sends it.
static const ModuleHandler picliner_handlers[MODULE_MSG_COUNT] = {
    picliner_load,         // MODULE_MSG_LOAD
    picliner_reset,        // MODULE_MSG_RESET
    nullptr,               // MODULE_MSG_TICK
    nullptr,               // MODULE_MSG_KEY
    picliner_frame,        // MODULE_MSG_FRAME
    picliner_write_params, // MODULE_MSG_WRITE_PARAMS
    picliner_read_param,   // MODULE_MSG_READ_PARAM
    nullptr,               // MODULE_MSG_UNLOAD
    nullptr,               // MODULE_MSG_COPIED
    nullptr,               // MODULE_MSG_SHUTDOWN
    nullptr,               // MODULE_MSG_SWAP
    nullptr,               // MODULE_MSG_BUILD_GUI
    nullptr,               // MODULE_MSG_OVERLAY
    picliner_post_load,    // MODULE_MSG_POST_LOAD
};

void picliner_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(picliner_handlers, MODULE_MSG_COUNT, message, call, &picliner_params,
                    (int32_t)sizeof picliner_params);
}
