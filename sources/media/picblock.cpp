#include "sources/media/picblock.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/band_pool.h"
#include "base/frame.h"
#include "base/files.h"
#include "base/log.h"
#include "base/util.h"
#include "gfx/blit_lanes.h"
#include "gfx/gfxlib.h"
#include "gfx/picture_files.h"
#include "gfx/scale.h"
#include "mixer/sources.h"
#include "sources/media/picture_panels.h"

static PicblockParams picblock_params;

static Picture* picblock_picture_array[PICBLOCK_PICTURES_MAX];
PictureList picblock_pictures = {picblock_picture_array, PICBLOCK_PICTURES_MAX, 0};

// The render size the slot images were made for: a frame of another size does not use them.
static int picblock_frames_width, picblock_frames_height;
Picture picblock_work;
Picture picblock_mask;
PicblockBlock picblock_current;
// Two slots' frames share the current block and the work picture: one makes and pastes it while
// the other waits, so no block is pasted half made.
static std::mutex picblock_block_lock;

constexpr int PICBLOCK_V_MAX = 100000;

// Parameter keys in the order they are written.
#define PICBLOCK_V(name) PARAM_KEY(PicblockParams, name, PARAM_INT, .lo = 0, .hi = PICBLOCK_V_MAX)
#define PICBLOCK_FLAG(name) PARAM_KEY(PicblockParams, name, PARAM_BYTE, .lo = 0, .hi = 1)
#define PICBLOCK_COLOUR(name) PARAM_KEY(PicblockParams, name, PARAM_BYTE, .lo = 0, .hi = 255)
static const ParamKey picblock_keys[] = {
    PICBLOCK_V(v1),          PICBLOCK_V(v2),        PICBLOCK_V(v3),        PICBLOCK_V(v4),
    PICBLOCK_V(v5),          PICBLOCK_V(v6),        PICBLOCK_V(v7),        PICBLOCK_V(v8),
    PICBLOCK_V(v9),          PICBLOCK_V(v10),       PICBLOCK_V(v11),       PICBLOCK_V(v12),
    PARAM_KEY(PicblockParams, photo, PARAM_PICTURE, .pictures = &picblock_pictures),
    PICBLOCK_FLAG(overlay),  PICBLOCK_FLAG(keep_bg), PICBLOCK_FLAG(clear_bg), PICBLOCK_FLAG(shad),
    PICBLOCK_FLAG(shad_dir), PICBLOCK_FLAG(round),   PICBLOCK_FLAG(fade_pic), PICBLOCK_COLOUR(col_r),
    PICBLOCK_COLOUR(col_g),  PICBLOCK_COLOUR(col_b), {},
};
#undef PICBLOCK_V
#undef PICBLOCK_FLAG
#undef PICBLOCK_COLOUR

void picblock_tent(uint8_t* ramp, int n2) {
    const int n = n2 / 2;
    for (int i = 0; i < n; i++) ramp[i] = ramp[2 * n - 1 - i] = (uint8_t)(i * 255 / n);
    if (n2 & 1) ramp[n2 - 1] = 0;
}

// Periods and random ranges divide: a 0 from a parameter line counts as 1.
static inline int at_least_1(int v) { return v < 1 ? 1 : v; }

// The picture of the slot's photo index, the first of the list for an index outside it.
static const Picture* picblock_photo(const PicblockParams* p) {
    const Picture* picture = picture_list_get(&picblock_pictures, p->photo);
    return picture ? picture : picture_list_get(&picblock_pictures, 0);
}

// Where a block lands: the cut's place in the picture scaled to the frame, less the offset.
static int picblock_place(int cut, int render, int picture_size, int cut_size, int offset) {
    // a block cut by another slot from a larger picture must not divide by zero here
    const int64_t range = picture_size - cut_size < 1 ? 1 : (int64_t)picture_size - cut_size;
    int64_t v = (int64_t)cut * render / range - offset;
    if (v > 1 << 30) v = 1 << 30;
    if (v < -(1 << 30)) v = -(1 << 30);
    return (int)v;
}

// The level of a paste at show time t.
static int picblock_level(const PicblockParams* p, int t) {
    double swing = periodic_swing(t, at_least_1(p->v11), p->v12 / 2);
    int a = clamp_int((int)std::trunc(swing + p->v12 / 2 + p->v10), 0, 255);
    if (p->fade_pic) {
        const int v9 = at_least_1(p->v9);
        const int half = at_least_1(v9 / 2);
        const int ph = t % v9;
        if (ph < half)
            a = a * ph / half;
        else
            a = a - (a * ph - a * half) / half;
    }
    return a;
}

// Cuts a new block out of the picture into the work picture (under the block lock).
static void picblock_make_block(const PicblockParams* p, const Picture* picture, int t) {
    int bw, bh;
    if (p->round) {
        bw = bh = PICBLOCK_ROUND_SIZE;
    } else {
        bw = util_rand() % at_least_1(p->v3) + p->v1;
        bh = util_rand() % at_least_1(p->v4) + p->v2;
    }
    if (bw > PICBLOCK_WORK_SIZE) bw = PICBLOCK_WORK_SIZE;
    if (bh > PICBLOCK_WORK_SIZE) bh = PICBLOCK_WORK_SIZE;
    const double s = periodic_swing(t, 7000, 1.0);
    int cw = (int)std::trunc(p->v7 / 2 * s + bw + p->v5 + p->v7 / 2);
    int ch = (int)std::trunc(bh + p->v6 + p->v8 / 2 + p->v8 / 2 * s);
    // the cut stays inside the picture, with one spare column and row
    if (cw > picture->width - 1) cw = picture->width - 1;
    if (ch > picture->height - 1) ch = picture->height - 1;
    if (cw < 0) cw = 0;
    if (ch < 0) ch = 0;
    int cx, cy;
    if (!p->round) {
        cx = util_rand() % (picture->width - cw);
        cy = util_rand() % (picture->height - ch);
    } else {
        const int hw = (picture->width - cw) / 2, hh = (picture->height - ch) / 2;
        cx = (int)std::trunc(hw + periodic_swing(t, 10 * at_least_1(p->v1), hw));
        cy = (int)std::trunc(hh + periodic_swing(t, 10 * at_least_1(p->v2), hh));
    }
    Picture* block = &picblock_current.block;
    *block = {};
    block->kind = PICTURE_KIND_BGRA32;
    block->width = bw;
    block->height = bh;
    block->pixels = picblock_work.pixels;
    uint32_t* px = (uint32_t*)block->pixels;
    resample_bilinear(px, bw, bh, (const uint32_t*)picture->pixels + (int64_t)cy * picture->width + cx, cw, ch,
                      picture->width);
    // the round mask shapes the block; the tent, when asked for, shades it further
    const int masked = p->round && picblock_mask.kind == PICTURE_KIND_GRAY8 && picblock_mask.pixels;
    if (masked) picture_alpha_from8(block, &picblock_mask, 1);
    uint8_t* bytes = (uint8_t*)px;
    const size_t count = (size_t)bw * (size_t)bh;
    if (!p->shad) {
        if (!masked)
            for (size_t i = 0; i < count; i++) bytes[i * 4 + 3] = 255;
    } else {
        uint8_t ramp[PICBLOCK_WORK_SIZE];
        const int across = p->shad_dir ? bh : bw;
        picblock_tent(ramp, across);
        for (int y = 0; y < bh; y++)
            for (int x = 0; x < bw; x++) {
                uint8_t* a = &bytes[((size_t)y * bw + x) * 4 + 3];
                const int r = ramp[p->shad_dir ? y : x];
                *a = (uint8_t)(masked ? *a * r / 255 : r);
            }
    }
    picblock_current.cut_x = cx;
    picblock_current.cut_y = cy;
    picblock_current.cut_w = cw;
    picblock_current.cut_h = ch;
}

// Steps 3 to 10 of a frame: make a new block when the period has moved on, and say where it is
// pasted. The block lock is taken into hold when there is a paste: the block stays the current one
// until the paste is done.
static bool picblock_prepare(PicblockParams* p, std::unique_lock<std::mutex>* hold, int* x, int* y) {
    const Picture* picture = picblock_photo(p);
    // a picture without room for a cut and a place to put it
    if (!picture || !picture->pixels || picture->kind != PICTURE_KIND_BGRA32 || picture->width < 2 ||
        picture->height < 2)
        return false;
    const int t = show_time;
    const int k = t / at_least_1(p->v9);
    if (!p->fade_pic && k == p->last_block) return false;
    const int level = picblock_level(p, t);
    hold->lock();
    if (!picblock_work.pixels) {
        hold->unlock();
        return false;
    }
    if (k != p->last_block) picblock_make_block(p, picture, t);
    p->last_block = k;
    p->block = picblock_current.block;
    p->cut_x = picblock_current.cut_x;
    p->cut_y = picblock_current.cut_y;
    p->cut_w = picblock_current.cut_w;
    p->cut_h = picblock_current.cut_h;
    p->level = level;
    const int bw = p->block.width, bh = p->block.height;
    *x = picblock_place(p->cut_x, render_width, picture->width, p->cut_w, p->round ? bw / 2 : bw / 4);
    *y = picblock_place(p->cut_y, render_height, picture->height, p->cut_h, p->round ? bh / 2 : bh / 4);
    return true;
}

// Bands of the frame pass: several a thread, so a preempted thread holds up only a small one.
constexpr int PICBLOCK_BANDS_PER_THREAD = 4;
constexpr int PICBLOCK_BAND_ROWS_MIN = 8;

// The frame in one banded pass. With a kept image the block goes onto the image, which then is
// the target's picture too: the bytes of copying the image in, pasting and keeping the result, with
// one frame copy in place of two. block null: no paste.
static void picblock_compose(uint32_t* target, uint32_t* image, bool clear, const Picture* block, int x, int y,
                             int level) {
    uint32_t* canvas = image ? image : target;
    const int table_form = block ? gfx_coltab_form() : 0;
    const size_t row = (size_t)render_width;
    band_rows(render_height, [&](int y0, int y1) {
        if (clear) memset(canvas + y0 * row, 0, (size_t)(y1 - y0) * row * 4);
        if (block) gfx_blit_alpha_lanes_band(canvas, x, y, -1, -1, block, 0, 0, 0, level, (table_form & 2) != 0, y0, y1);
        if (image) frame_copy_rows(target, image, y0, y1);
    }, band_count(render_height, PICBLOCK_BAND_ROWS_MIN, PICBLOCK_BANDS_PER_THREAD));
}

// Handlers, in message order.

static int picblock_load(ModuleCall* call) {
    picture_free(&picblock_mask);
    if (load_picture("picblock\\round2.tga", &picblock_mask) == 0 && picblock_mask.kind != PICTURE_KIND_GRAY8) {
        log_line("picblock: picblock\\round2.tga is not an 8-bit picture, round blocks stay square");
        picture_free(&picblock_mask);
    }
    if (!frame_alloc_kept(SLOT_KEEPER_PICBLOCK)) call->load_failed = 1;
    picblock_frames_width = render_width;
    picblock_frames_height = render_height;
    picture_create32(&picblock_work, PICBLOCK_WORK_SIZE, PICBLOCK_WORK_SIZE);
    if (!picblock_work.pixels) call->load_failed = 1;
    picblock_current = {};
    return 0;
}

static int picblock_reset(ModuleCall* call) {
    PicblockParams* p = &picblock_params;
    memset(p, 0, sizeof *p);
    p->last_block = -1;
    p->v1 = 20;
    p->v2 = 60;
    p->v3 = 20;
    p->v4 = 60;
    p->v5 = 160;
    p->v6 = 120;
    p->v9 = 1;
    p->v10 = 255;
    p->v11 = 200;
    p->v12 = 32;
    p->keep_bg = 1;
    p->col_r = p->col_g = p->col_b = 255;
    if (call->slot < 4 && picblock_slot_frames[call->slot])
        memset(picblock_slot_frames[call->slot], 0,
               (size_t)picblock_frames_width * (size_t)(picblock_frames_height + 1) * 4);
    return 0;
}

static int picblock_frame(ModuleCall* call) {
    PicblockParams* p = (PicblockParams*)call->params;
    if (!p || !call->frame || !*call->frame) return 0;
    uint32_t* target = *call->frame;
    const int slot = call->slot;
    uint32_t* image = nullptr;
    if (slot < 4 && picblock_frames_width == render_width && picblock_frames_height == render_height)
        image = picblock_slot_frames[slot];
    if (picblock_pictures.count == 0) {
        frame_clear(target);
        return 0;
    }
    std::unique_lock<std::mutex> hold(picblock_block_lock, std::defer_lock);
    int x = 0, y = 0;
    const bool paste = picblock_prepare(p, &hold, &x, &y);
    picblock_compose(target, p->keep_bg ? image : nullptr, p->clear_bg, paste ? &p->block : nullptr, x, y, p->level);
    return 0;
}

// The outline stack around the static block's last block, pulsing with show time.
static int picblock_overlay(ModuleCall* call) {
    const PicblockParams* p = &picblock_params;
    if (!p->overlay || !call->frame || !*call->frame) return 0;
    const Picture* picture = picblock_photo(p);
    if (!picture) return 0;
    const int t = show_time;
    const int bw = p->block.width, bh = p->block.height;
    const int x = picblock_place(p->cut_x, render_width, picture->width, p->cut_w, bw / 4);
    const int y = picblock_place(p->cut_y, render_height, picture->height, p->cut_h, bh / 4);
    const uint8_t rgb[3] = {p->col_r, p->col_g, p->col_b};
    const double boxes = periodic_swing(t, 3000, 8.0) + 9;
    for (int i = 0; i < boxes; i++) {
        const int level = (int)std::trunc(periodic_swing(t - 32 * i, 4444, p->level)) & 255;
        gfx_rect_alpha(*call->frame, x - 1 - 8 * i, y - 1 - 8 * i, x + bw + 1 + 8 * i, y + bh + 1 + 8 * i, rgb, level);
    }
    return 0;
}

static int picblock_post_load(ModuleCall* call) {
    PICTURE_LIST_ADOPT(&picblock_pictures, call->name, picture_fits_32bit);
    return 0;
}

// The operator panel: the block settings, the flags, the picture buttons and the overlay colour.
static GuiCustomRecord picblock_background = PICTURE_PANEL_BACKGROUND;
static GuiNumberFmtRecord picblock_v1_number = PICTURE_PANEL_NUMBER("v1", 0, 100000, picblock_params.v1);
static GuiNumberFmtRecord picblock_v2_number = PICTURE_PANEL_NUMBER("v2", 0, 100000, picblock_params.v2);
static GuiNumberFmtRecord picblock_v3_number = PICTURE_PANEL_NUMBER("v3", 0, 100000, picblock_params.v3);
static GuiNumberFmtRecord picblock_v4_number = PICTURE_PANEL_NUMBER("v4", 0, 100000, picblock_params.v4);
static GuiNumberFmtRecord picblock_v5_number = PICTURE_PANEL_NUMBER("v5", 0, 100000, picblock_params.v5);
static GuiNumberFmtRecord picblock_v6_number = PICTURE_PANEL_NUMBER("v6", 0, 100000, picblock_params.v6);
static GuiNumberFmtRecord picblock_v7_number = PICTURE_PANEL_NUMBER("v7", 0, 100000, picblock_params.v7);
static GuiNumberFmtRecord picblock_v8_number = PICTURE_PANEL_NUMBER("v8", 0, 100000, picblock_params.v8);
static GuiNumberFmtRecord picblock_v9_number = PICTURE_PANEL_NUMBER("v9", 0, 100000, picblock_params.v9);
static GuiNumberFmtRecord picblock_v10_number = PICTURE_PANEL_NUMBER("v10", 0, 100000, picblock_params.v10);
static GuiNumberFmtRecord picblock_v11_number = PICTURE_PANEL_NUMBER("v11", 0, 100000, picblock_params.v11);
static GuiNumberFmtRecord picblock_v12_number = PICTURE_PANEL_NUMBER("v12", 0, 100000, picblock_params.v12);
static GuiToggleRecord picblock_keep_bg_toggle = PICTURE_PANEL_TOGGLE("keep", picblock_params.keep_bg);
static GuiToggleRecord picblock_fade_pic_toggle = PICTURE_PANEL_TOGGLE("fade", picblock_params.fade_pic);
static GuiToggleRecord picblock_clear_bg_toggle = PICTURE_PANEL_TOGGLE("clr", picblock_params.clear_bg);
static GuiToggleRecord picblock_round_toggle = PICTURE_PANEL_TOGGLE("rnd", picblock_params.round);
static GuiToggleRecord picblock_overlay_toggle = PICTURE_PANEL_TOGGLE("ovl", picblock_params.overlay);
static GuiToggleRecord picblock_shad_toggle = PICTURE_PANEL_TOGGLE("shad", picblock_params.shad);
static GuiToggleRecord picblock_shad_dir_toggle = PICTURE_PANEL_TOGGLE("sdir", picblock_params.shad_dir);
static PicturePanelStep picblock_prev = PICTURE_PANEL_PREV(picblock_params.photo, picblock_pictures);
static PicturePanelStep picblock_next = PICTURE_PANEL_NEXT(picblock_params.photo, picblock_pictures);
static GuiRgbRecord picblock_colour =
    PICTURE_PANEL_RGB(picblock_params.col_r, picblock_params.col_g, picblock_params.col_b);
static const GuiPageEntry picblock_page[] = {
    {GUI_KIND_CUSTOM, 0, 0, &picblock_background},
    {GUI_KIND_NUMBER_FMT, 0, 1, &picblock_v1_number},
    {GUI_KIND_NUMBER_FMT, 11, 1, &picblock_v2_number},
    {GUI_KIND_NUMBER_FMT, 22, 1, &picblock_v3_number},
    {GUI_KIND_NUMBER_FMT, 33, 1, &picblock_v4_number},
    {GUI_KIND_NUMBER_FMT, 0, 2, &picblock_v5_number},
    {GUI_KIND_NUMBER_FMT, 11, 2, &picblock_v6_number},
    {GUI_KIND_NUMBER_FMT, 22, 2, &picblock_v7_number},
    {GUI_KIND_NUMBER_FMT, 33, 2, &picblock_v8_number},
    {GUI_KIND_NUMBER_FMT, 0, 3, &picblock_v9_number},
    {GUI_KIND_NUMBER_FMT, 11, 3, &picblock_v10_number},
    {GUI_KIND_NUMBER_FMT, 22, 3, &picblock_v11_number},
    {GUI_KIND_NUMBER_FMT, 33, 3, &picblock_v12_number},
    {GUI_KIND_TOGGLE, 0, 4, &picblock_keep_bg_toggle},
    {GUI_KIND_TOGGLE, 11, 4, &picblock_fade_pic_toggle},
    {GUI_KIND_TOGGLE, 22, 4, &picblock_clear_bg_toggle},
    {GUI_KIND_TOGGLE, 33, 4, &picblock_round_toggle},
    {GUI_KIND_TOGGLE, 0, 5, &picblock_overlay_toggle},
    {GUI_KIND_TOGGLE, 11, 5, &picblock_shad_toggle},
    {GUI_KIND_TOGGLE, 22, 5, &picblock_shad_dir_toggle},
    {GUI_KIND_BUTTON, 0, 21, &picblock_prev},
    {GUI_KIND_BUTTON, 6, 21, &picblock_next},
    {GUI_KIND_RGB, 39, 16, &picblock_colour},
    {-1, 0, 0, nullptr},
};
static GuiPanel picblock_panel;

static const ModuleHandlers picblock_handlers = {
    .load = picblock_load, .reset = picblock_reset, .frame = picblock_frame, .overlay = picblock_overlay,
    .post_load = picblock_post_load, .keys = picblock_keys, .panel = {&picblock_panel, "BLACK", picblock_page},
};

void picblock_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(picblock_handlers, message, call, &picblock_params,
                    (int32_t)sizeof picblock_params);
}
