/*
 * Draws up to two pictures from one shared list into a frame, layer 2 first and layer 1 over it.
 * Messages enter through alfapic_dispatch, which passes the handler table and the static parameter
 * block to module_dispatch; the frame handler then reads the parameters from the call. It splits
 * them into two layer records. A plain layer becomes a paste record drawn in bands of rows, while
 * a rotated layer goes to the sprite drawer as a whole. The list has to be loaded before a frame
 * can show anything, as an empty list gives a cleared frame.
 */
#include "sources/media/alfapic.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "base/band_pool.h"
#include "base/frame.h"
#include "base/util.h"
#include "gfx/blit_lanes.h"
#include "gfx/gfxlib.h"
#include "mixer/sources.h"
#include "sources/media/picture_panels.h"

// The reset handler fills this block and the panel controls point straight into it. The key and
// frame handlers work on call->params instead, so they must not read this block directly.
static AlfapicParams alfapic_params;

// Bands of the paste pass: several a thread, so a thread preempted on a busy machine holds up only
// a small one, but none so thin that its claim costs more than its rows.
constexpr int ALFAPIC_BANDS_PER_THREAD = 4;
constexpr int ALFAPIC_BAND_ROWS_MIN = 8;

// Storage behind the list below. The list carries the capacity with it and starts with a count of
// 0, the state in which alfapic_frame only clears.
static Picture* alfapic_picture_array[ALFAPIC_MAX_PICTURES];
PictureList alfapic_pictures = {alfapic_picture_array, ALFAPIC_MAX_PICTURES, 0};

// No lines are skipped; 8-bit pictures of its own are pasted as grey.
static const PictureListFile alfapic_list_file = {
    "alfapic\\list.txt", "alfapic\\%s", "error loading alfapic picture %s", nullptr, 512, 0, nullptr,
};

// Parameter keys in the order they are written; "pic" is read as "pic1".
#define ALFAPIC_KEY(name, kind) PARAM_KEY(AlfapicParams, name, kind)
// __VA_OPT__ puts in the comma only when extra designators follow: pic1 passes an alias, while
// pic2 passes nothing and must not leave a stray comma.
#define ALFAPIC_PICTURE(name, ...) \
    PARAM_KEY(AlfapicParams, name, PARAM_PICTURE_NAME, .pictures = &alfapic_pictures __VA_OPT__(, ) __VA_ARGS__)
// Only overlay and clear_bg give limits here, so the code that uses the other numbers has to cope
// with extreme values, as to_int and pan_origin do. The empty entry closes the table.
static const ParamKey alfapic_keys[] = {
    PARAM_KEY(AlfapicParams, overlay, PARAM_BYTE, .lo = 0, .hi = 255),
    PARAM_KEY(AlfapicParams, clear_bg, PARAM_BYTE, .lo = 0, .hi = 1),
    ALFAPIC_KEY(level, PARAM_INT),               ALFAPIC_KEY(blend, PARAM_INT),
    ALFAPIC_KEY(blend_mode, PARAM_BYTE),         ALFAPIC_KEY(roto1, PARAM_BYTE),
    ALFAPIC_KEY(roto2, PARAM_BYTE),              ALFAPIC_PICTURE(pic1, .alias = "pic"),
    ALFAPIC_KEY(x1, PARAM_INT),                  ALFAPIC_KEY(y1, PARAM_INT),
    ALFAPIC_KEY(xx1, PARAM_INT),                 ALFAPIC_KEY(yy1, PARAM_INT),
    ALFAPIC_KEY(x1add, PARAM_INT),               ALFAPIC_KEY(x1addt, PARAM_INT),
    ALFAPIC_KEY(y1add, PARAM_INT),               ALFAPIC_KEY(y1addt, PARAM_INT),
    ALFAPIC_PICTURE(pic2),                       ALFAPIC_KEY(x2, PARAM_INT),
    ALFAPIC_KEY(y2, PARAM_INT),                  ALFAPIC_KEY(xx2, PARAM_INT),
    ALFAPIC_KEY(yy2, PARAM_INT),                 ALFAPIC_KEY(x2add, PARAM_INT),
    ALFAPIC_KEY(x2addt, PARAM_INT),              ALFAPIC_KEY(y2add, PARAM_INT),
    ALFAPIC_KEY(y2addt, PARAM_INT),              ALFAPIC_KEY(alfa1, PARAM_INT),
    ALFAPIC_KEY(alfa2, PARAM_INT),               ALFAPIC_KEY(roto1_time, PARAM_TIMED),
    ALFAPIC_KEY(roto1_angle, PARAM_TIMED),       ALFAPIC_KEY(roto1_angle_add, PARAM_TIMED),
    ALFAPIC_KEY(roto1_time_angle, PARAM_TIMED),  ALFAPIC_KEY(roto1_scale, PARAM_TIMED),
    ALFAPIC_KEY(roto2_time, PARAM_TIMED),        ALFAPIC_KEY(roto2_angle, PARAM_TIMED),
    ALFAPIC_KEY(roto2_angle_add, PARAM_TIMED),   ALFAPIC_KEY(roto2_time_angle, PARAM_TIMED),
    ALFAPIC_KEY(roto2_scale, PARAM_TIMED),       {},
};
#undef ALFAPIC_KEY
#undef ALFAPIC_PICTURE

// A position from a parameter and a swing, held inside the int range so no cast overflows.
static int to_int(double v) {
    // NaN compares false with both limits below and would reach the cast, where its conversion to
    // int is undefined.
    if (std::isnan(v)) return 0;
    // A double holds both int limits exactly, so the comparison is exact: 3e9 becomes INT_MAX and
    // -3e9 becomes INT_MIN.
    if (v >= (double)INT_MAX) return INT_MAX;
    if (v <= (double)INT_MIN) return INT_MIN;
    return (int)v;
}

// The window of a picture larger than the screen: the pan value in 1/1024 of the excess; a
// picture not larger is not panned, and a negative result starts at the origin.
static int pan_origin(int pan, int picture_size, int screen_size) {
    // Worked in 64 bits, since the product of pan and excess can pass the int range. A picture
    // 2944 wide on a screen 1920 wide has an excess of 1024, so pan 512 starts at column 512 and
    // pan 1024 starts at 1024, with the right edges level.
    int64_t excess = (int64_t)picture_size - screen_size;
    if (excess <= 0) return 0;
    int64_t o = ((int64_t)pan * excess) >> 10;
    if (o < 0) return 0;
    return o > INT_MAX ? INT_MAX : (int)o;
}

// The fields of one layer.
struct AlfapicLayer {
    // alfapic_layer fills these by position, not by name, so a field moved or added here must be
    // moved or added in both of its lists. Note that the two amplitudes come before the two
    // periods.
    int32_t pic, x, y, xx, yy, xadd, yadd, xaddt, yaddt, alfa;
    uint8_t roto;
    int32_t roto_time, roto_angle, roto_angle_add, roto_time_angle, roto_scale;
};

// Copies the fields of one layer out of the paired parameters, so the drawing code needs no case
// for each layer. Any n other than 1 gives layer 2.
static AlfapicLayer alfapic_layer(const AlfapicParams* p, int n) {
    if (n == 1)
        return {p->pic1,  p->x1,         p->y1,          p->xx1,           p->yy1,
                p->x1add, p->y1add,      p->x1addt,      p->y1addt,        p->alfa1,
                p->roto1, p->roto1_time, p->roto1_angle, p->roto1_angle_add, p->roto1_time_angle,
                p->roto1_scale};
    return {p->pic2,  p->x2,         p->y2,          p->xx2,           p->yy2,
            p->x2add, p->y2add,      p->x2addt,      p->y2addt,        p->alfa2,
            p->roto2, p->roto2_time, p->roto2_angle, p->roto2_angle_add, p->roto2_time_angle,
            p->roto2_scale};
}

// The angle of a rotated layer at show time t, in radians.
static double alfapic_angle(const AlfapicLayer& l, int t) {
    // The start angle counts 1024 to a turn, so 256 is a quarter turn. The spin is added to it and
    // depends only on t, so no angle is carried from frame to frame.
    double angle = l.roto_angle * PICTURE_2PI / 1024.0 + periodic_turn(t, l.roto_angle_add);
    // The swing is taken with amplitude 1 and then scaled to the same 1024 units: an amplitude of
    // 128 swings an eighth of a turn to either side. A period of 0 leaves the swing out.
    if (l.roto_time) angle += periodic_swing(t, l.roto_time, 1.0) * l.roto_time_angle * PICTURE_2PI / 1024.0;
    return angle;
}

// Where and how a layer that is not rotated is pasted; picture null when it draws nothing.
struct AlfapicPaste {
    // x and y are the place on the target, sx and sy the first column and row shown of the
    // picture. An empty record has a null picture, which alfapic_paste_rows skips.
    const Picture* picture;
    int x, y, sx, sy, level;
};

// The layer's draw position at show time t: its base plus the sine swings.
static void alfapic_layer_place(const AlfapicLayer& l, int t, int* ix, int* iy) {
    // Summed as doubles so that a large base plus a large swing cannot overflow before to_int
    // limits it. The fraction is dropped toward zero: a base of 100 and a swing of -150.5 give
    // -50. An axis whose period is 0 stays at its base.
    double dx = l.xx, dy = l.yy;
    if (l.xaddt) dx = dx + periodic_swing(t, l.xaddt, l.xadd);
    if (l.yaddt) dy = dy + periodic_swing(t, l.yaddt, l.yadd);
    *ix = to_int(std::trunc(dx));
    *iy = to_int(std::trunc(dy));
}

// Settles everything about a plain layer before any band starts, so the bands only read the
// result. No picture at that index, a picture without pixels or an alfa of 0 gives the empty
// record.
static AlfapicPaste alfapic_paste(const AlfapicLayer& l, int t) {
    const Picture* p = picture_list_get(&alfapic_pictures, l.pic);
    if (!p || !p->pixels || !l.alfa) return {};
    int ix, iy;
    alfapic_layer_place(l, t, &ix, &iy);
    // A grey picture is pasted from its own origin, so the layer's x and y do not move it, and its
    // alfa is handed on whole. A 32-bit picture gets the pan window and only the low byte of alfa.
    if (p->kind == PICTURE_KIND_GRAY8) return {p, ix, iy, 0, 0, l.alfa};
    return {p, ix, iy, pan_origin(l.x, p->width, render_width), pan_origin(l.y, p->height, render_height),
            l.alfa & 255};
}

// Rows y0 .. y1 - 1 of a paste, with the blend table's form looked at once for the frame.
static void alfapic_paste_rows(uint32_t* target, const AlfapicPaste& a, int table_form, int y0, int y1) {
    if (!a.picture) return;
    if (a.picture->kind == PICTURE_KIND_GRAY8)
        gfx_blit_gray8_band(target, a.x, a.y, -1, -1, a.picture, 0, 0, a.level, y0, y1);
    else
        gfx_blit_alpha_lanes_band(target, a.x, a.y, -1, -1, a.picture, a.sx, a.sy, 0, a.level, (table_form & 2) != 0,
                                  y0, y1);
}

// One banded pass: each band clears its rows when asked and pastes its rows of the layers in
// order, so the second paste finds the first one's rows still in cache.
static void alfapic_paste_bands(uint32_t* target, bool clear, const AlfapicPaste* layers, int count) {
    // Read before the bands start, so that every band of this pass uses the same form; only the
    // 32-bit paste looks at it.
    const int table_form = gfx_coltab_form();
    band_rows(render_height, [&](int y0, int y1) {
        // The offset counts pixels and the length bytes. At a width of 1920, the band of rows 8 to
        // 15 starts at pixel 15360 and clears 61440 bytes. The clear has to come before this
        // band's pastes.
        if (clear) memset(target + (size_t)y0 * render_width, 0, (size_t)(y1 - y0) * render_width * 4);
        for (int i = 0; i < count; i++) alfapic_paste_rows(target, layers[i], table_form, y0, y1);
    }, band_count(render_height, ALFAPIC_BAND_ROWS_MIN, ALFAPIC_BANDS_PER_THREAD));
}

// Draws one layer over what the target already holds, without clearing. It serves frames where a
// layer is rotated or the layers are drawn separately.
static void alfapic_draw_layer(uint32_t* target, int slot, const AlfapicLayer& l, int t) {
    if (!l.roto) {
        const AlfapicPaste a = alfapic_paste(l, t);
        alfapic_paste_bands(target, false, &a, 1);
        return;
    }
    // This branch does not look at alfa, so alfa has no effect on a rotated layer.
    Picture* p = picture_list_get(&alfapic_pictures, l.pic);
    // the rotated layer takes 32-bit pictures only
    if (!p || !p->pixels || p->kind != PICTURE_KIND_BGRA32) return;
    int ix, iy;
    alfapic_layer_place(l, t, &ix, &iy);
    // An x of 512 puts the centre at mid-screen: at a width of 1920 that is 960, and an x of 612
    // moves it to 1060. The cast makes the whole sum a double, so extreme parameters reach to_int
    // without overflowing.
    const int cx = to_int((double)(render_width / 2) + l.x - 512 + ix);
    const int cy = to_int((double)(render_height / 2) + l.y - 512 + iy);
    gfx_sprite_rotated(target, slot, cx, cy, (float)(l.roto_scale * 10.0 / 1024.0), (float)alfapic_angle(l, t), p);
}

// Handlers, in message order.

static int alfapic_load(ModuleCall* call) {
    picture_list_load(&alfapic_pictures, &alfapic_list_file, call->name);
    return 0;
}

// Everything not set below becomes 0: both layers show list entry 0, unrotated, without swing, and
// drawn into one frame without a clear.
static int alfapic_reset(ModuleCall*) {
    memset(&alfapic_params, 0, sizeof alfapic_params);
    alfapic_params.alfa1 = 255;
    alfapic_params.alfa2 = 255;
    // Scale is value x 10 / 1024, so 102 gives about 0.996, the whole number closest to natural
    // size.
    alfapic_params.roto1_scale = 102;
    alfapic_params.roto2_scale = 102;
    return 0;
}

// layer_keys gets pointers into the call's own parameters, so what it changes there is what later
// code reads from that block.
static int alfapic_key(ModuleCall* call) {
    AlfapicParams* p = (AlfapicParams*)call->params;
    if (!p) return 0;
    layer_keys(call, alfapic_pictures.count, &p->pic1, &p->pic2, &p->blend);
    return 0;
}

static int alfapic_frame(ModuleCall* call) {
    const AlfapicParams* p = (const AlfapicParams*)call->params;
    if (!p || !call->frame || !*call->frame) return 0;
    const int slot = call->slot;
    // With no pictures the frame is cleared even when clear_bg is off, so old content does not
    // stay on show.
    if (alfapic_pictures.count == 0) {
        frame_clear(*call->frame);
        return 0;
    }
    // Read once, so that both layers and all their swings belong to the same moment.
    const int t = show_time;
    const AlfapicLayer second = alfapic_layer(p, 2), first = alfapic_layer(p, 1);
    // without a work frame both layers go into the target, unblended
    const bool separate = p->blend_mode && slot < 4 && work_frames[slot];
    // The single pass works only when both layers are plain and share the target, because the
    // sprite drawer is not split into bands and separate layers need a frame change between them.
    if (!separate && !first.roto && !second.roto) {
        // the clear and both pastes in one pass
        const AlfapicPaste layers[2] = {alfapic_paste(second, t), alfapic_paste(first, t)};
        alfapic_paste_bands(*call->frame, p->clear_bg, layers, 2);
        return 0;
    }
    // Must precede both layers on this path, as alfapic_draw_layer never clears.
    if (p->clear_bg) frame_clear(*call->frame);
    alfapic_draw_layer(*call->frame, slot, second, t);
    // The swap has to sit between the two draws, and *call->frame is read afresh after it, so that
    // layer 1 does not go through a pointer taken earlier.
    if (separate) picture_source_swap_work(call);
    alfapic_draw_layer(*call->frame, slot, first, t);
    // Only levels 1 to 254 blend. At 0 or below, or at 255 or above, the call's frame stays as the
    // draw of layer 1 left it.
    if (separate && p->level > 0 && p->level < 255) layer_blend(p->blend, slot, call->frame, &work_frames[slot], p->level);
    return 0;
}

static int alfapic_post_load(ModuleCall* call) {
    PICTURE_LIST_ADOPT(&alfapic_pictures, call->name, picture_fits_screen_32bit);
    return 0;
}

// The operator panel: the pans of both layers on pads, every other field of the block as a number or a toggle.
static GuiCustomRecord alfapic_background = PICTURE_PANEL_BACKGROUND;
// The pad range matches the pan unit: 0 shows the start of a larger picture and 1024 its far end.
// For a rotated layer the middle, 512, is the centre of the screen.
static GuiXyPadRecord alfapic_pan1_pad = PICTURE_PANEL_PAD(0, 1024, 0, 1024, alfapic_params.x1, alfapic_params.y1);
static GuiXyPadRecord alfapic_pan2_pad = PICTURE_PANEL_PAD(0, 1024, 0, 1024, alfapic_params.x2, alfapic_params.y2);
static GuiToggleRecord alfapic_clear_bg_toggle = PICTURE_PANEL_TOGGLE("clr", alfapic_params.clear_bg);
static GuiNumberFmtRecord alfapic_level_number = PICTURE_PANEL_NUMBER("lev", 0, 255, alfapic_params.level);
static GuiNumberFmtRecord alfapic_blend_number = PICTURE_PANEL_NUMBER("bld", 0, 9, alfapic_params.blend);
static GuiToggleRecord alfapic_blend_mode_toggle = PICTURE_PANEL_TOGGLE("sep", alfapic_params.blend_mode);
// The range 0 to 255 keeps alfa inside the low byte that the 32-bit paste uses.
static GuiNumberFmtRecord alfapic_alfa1_number = PICTURE_PANEL_NUMBER("a1", 0, 255, alfapic_params.alfa1);
static GuiNumberFmtRecord alfapic_alfa2_number = PICTURE_PANEL_NUMBER("a2", 0, 255, alfapic_params.alfa2);
static GuiToggleRecord alfapic_roto1_toggle = PICTURE_PANEL_TOGGLE("rot1", alfapic_params.roto1);
static GuiToggleRecord alfapic_roto2_toggle = PICTURE_PANEL_TOGGLE("rot2", alfapic_params.roto2);
static GuiNumberFmtRecord alfapic_xx1_number = PICTURE_PANEL_NUMBER("xx1", -4096, 4096, alfapic_params.xx1);
static GuiNumberFmtRecord alfapic_yy1_number = PICTURE_PANEL_NUMBER("yy1", -4096, 4096, alfapic_params.yy1);
static GuiNumberFmtRecord alfapic_x1add_number = PICTURE_PANEL_NUMBER("x1a", -4096, 4096, alfapic_params.x1add);
static GuiNumberFmtRecord alfapic_y1add_number = PICTURE_PANEL_NUMBER("y1a", -4096, 4096, alfapic_params.y1add);
// The lower limit of 0 switches the swing off, as alfapic_layer_place skips a period of 0.
static GuiNumberFmtRecord alfapic_x1addt_number = PICTURE_PANEL_NUMBER("x1t", 0, 100000, alfapic_params.x1addt);
static GuiNumberFmtRecord alfapic_y1addt_number = PICTURE_PANEL_NUMBER("y1t", 0, 100000, alfapic_params.y1addt);
static GuiNumberFmtRecord alfapic_xx2_number = PICTURE_PANEL_NUMBER("xx2", -4096, 4096, alfapic_params.xx2);
static GuiNumberFmtRecord alfapic_yy2_number = PICTURE_PANEL_NUMBER("yy2", -4096, 4096, alfapic_params.yy2);
static GuiNumberFmtRecord alfapic_x2add_number = PICTURE_PANEL_NUMBER("x2a", -4096, 4096, alfapic_params.x2add);
static GuiNumberFmtRecord alfapic_y2add_number = PICTURE_PANEL_NUMBER("y2a", -4096, 4096, alfapic_params.y2add);
static GuiNumberFmtRecord alfapic_x2addt_number = PICTURE_PANEL_NUMBER("x2t", 0, 100000, alfapic_params.x2addt);
static GuiNumberFmtRecord alfapic_y2addt_number = PICTURE_PANEL_NUMBER("y2t", 0, 100000, alfapic_params.y2addt);
static GuiNumberFmtRecord alfapic_roto1_time_number = PICTURE_PANEL_NUMBER("r1t", 0, 100000, alfapic_params.roto1_time);
static GuiNumberFmtRecord alfapic_roto1_angle_number =
    PICTURE_PANEL_NUMBER("r1an", -100000, 100000, alfapic_params.roto1_angle);
static GuiNumberFmtRecord alfapic_roto1_angle_add_number =
    PICTURE_PANEL_NUMBER("r1sp", 0, 100000, alfapic_params.roto1_angle_add);
static GuiNumberFmtRecord alfapic_roto1_time_angle_number =
    PICTURE_PANEL_NUMBER("r1sw", -100000, 100000, alfapic_params.roto1_time_angle);
static GuiNumberFmtRecord alfapic_roto1_scale_number =
    PICTURE_PANEL_NUMBER("r1sc", 0, 100000, alfapic_params.roto1_scale);
static GuiNumberFmtRecord alfapic_roto2_time_number = PICTURE_PANEL_NUMBER("r2t", 0, 100000, alfapic_params.roto2_time);
static GuiNumberFmtRecord alfapic_roto2_angle_number =
    PICTURE_PANEL_NUMBER("r2an", -100000, 100000, alfapic_params.roto2_angle);
static GuiNumberFmtRecord alfapic_roto2_angle_add_number =
    PICTURE_PANEL_NUMBER("r2sp", 0, 100000, alfapic_params.roto2_angle_add);
static GuiNumberFmtRecord alfapic_roto2_time_angle_number =
    PICTURE_PANEL_NUMBER("r2sw", -100000, 100000, alfapic_params.roto2_time_angle);
static GuiNumberFmtRecord alfapic_roto2_scale_number =
    PICTURE_PANEL_NUMBER("r2sc", 0, 100000, alfapic_params.roto2_scale);
// A control needs both a record above and an entry here. The two pads take the left half, so the
// rows beside them use only positions 22 and 33, and positions 0 and 11 come back into use from
// row 11. The entry with kind -1 must stay last. pic1, pic2 and overlay have no record of their
// own.
static const GuiPageEntry alfapic_page[] = {
    {GUI_KIND_CUSTOM, 0, 0, &alfapic_background},
    {GUI_KIND_XYPAD, 0, 1, &alfapic_pan1_pad},
    {GUI_KIND_XYPAD, 11, 1, &alfapic_pan2_pad},
    {GUI_KIND_TOGGLE, 22, 1, &alfapic_clear_bg_toggle},
    {GUI_KIND_NUMBER_FMT, 33, 1, &alfapic_level_number},
    {GUI_KIND_NUMBER_FMT, 22, 2, &alfapic_blend_number},
    {GUI_KIND_TOGGLE, 33, 2, &alfapic_blend_mode_toggle},
    {GUI_KIND_NUMBER_FMT, 22, 3, &alfapic_alfa1_number},
    {GUI_KIND_NUMBER_FMT, 33, 3, &alfapic_alfa2_number},
    {GUI_KIND_TOGGLE, 22, 4, &alfapic_roto1_toggle},
    {GUI_KIND_TOGGLE, 33, 4, &alfapic_roto2_toggle},
    {GUI_KIND_NUMBER_FMT, 22, 5, &alfapic_xx1_number},
    {GUI_KIND_NUMBER_FMT, 33, 5, &alfapic_yy1_number},
    {GUI_KIND_NUMBER_FMT, 22, 6, &alfapic_x1add_number},
    {GUI_KIND_NUMBER_FMT, 33, 6, &alfapic_y1add_number},
    {GUI_KIND_NUMBER_FMT, 22, 7, &alfapic_x1addt_number},
    {GUI_KIND_NUMBER_FMT, 33, 7, &alfapic_y1addt_number},
    {GUI_KIND_NUMBER_FMT, 22, 8, &alfapic_xx2_number},
    {GUI_KIND_NUMBER_FMT, 33, 8, &alfapic_yy2_number},
    {GUI_KIND_NUMBER_FMT, 22, 9, &alfapic_x2add_number},
    {GUI_KIND_NUMBER_FMT, 33, 9, &alfapic_y2add_number},
    {GUI_KIND_NUMBER_FMT, 22, 10, &alfapic_x2addt_number},
    {GUI_KIND_NUMBER_FMT, 33, 10, &alfapic_y2addt_number},
    {GUI_KIND_NUMBER_FMT, 0, 11, &alfapic_roto1_time_number},
    {GUI_KIND_NUMBER_FMT, 11, 11, &alfapic_roto1_angle_number},
    {GUI_KIND_NUMBER_FMT, 22, 11, &alfapic_roto1_angle_add_number},
    {GUI_KIND_NUMBER_FMT, 33, 11, &alfapic_roto1_time_angle_number},
    {GUI_KIND_NUMBER_FMT, 0, 12, &alfapic_roto1_scale_number},
    {GUI_KIND_NUMBER_FMT, 11, 12, &alfapic_roto2_time_number},
    {GUI_KIND_NUMBER_FMT, 22, 12, &alfapic_roto2_angle_number},
    {GUI_KIND_NUMBER_FMT, 33, 12, &alfapic_roto2_angle_add_number},
    {GUI_KIND_NUMBER_FMT, 0, 13, &alfapic_roto2_time_angle_number},
    {GUI_KIND_NUMBER_FMT, 11, 13, &alfapic_roto2_scale_number},
    {-1, 0, 0, nullptr},
};
static GuiPanel alfapic_panel;

static const ModuleHandlers alfapic_handlers = {
    .load = alfapic_load, .reset = alfapic_reset, .key = alfapic_key, .frame = alfapic_frame,
    .post_load = alfapic_post_load, .keys = alfapic_keys, .panel = {&alfapic_panel, "BLACK", alfapic_page},
};

// The size goes along with the block, so a field added to AlfapicParams is covered without a
// change here.
void alfapic_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(alfapic_handlers, message, call, &alfapic_params, (int32_t)sizeof alfapic_params);
}
