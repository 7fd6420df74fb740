#include "sources/media/rotozoom.h"

#include <cstring>

#include "base/frame.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "mixer/sources.h"
#include "sources/media/picture_panels.h"

static RotozoomParams rotozoom_params;

static Picture* rotozoom_picture_array[ROTOZOOM_PICTURES_MAX];
PictureList rotozoom_pictures = {rotozoom_picture_array, ROTOZOOM_PICTURES_MAX, 0};

static const PictureListFile rotozoom_list_file = {
    "rotozoom\\list.txt", "rotozoom\\%s", "error loading rotozoom picture %s", nullptr, 512, 0,
    picture_fits_32bit,  // the layer mapping reads four bytes a texel
};

// Parameter keys in the order they are written.
#define ROTOZOOM_INT(name) PARAM_KEY(RotozoomParams, name, PARAM_INT)
#define ROTOZOOM_BYTE(name) PARAM_KEY(RotozoomParams, name, PARAM_BYTE)
#define ROTOZOOM_PICTURE(name) PARAM_KEY(RotozoomParams, name, PARAM_PICTURE, .pictures = &rotozoom_pictures)
static const ParamKey rotozoom_keys[] = {
    ROTOZOOM_INT(blend),  ROTOZOOM_INT(alfa),      ROTOZOOM_INT(alfa_t), ROTOZOOM_INT(alfa_a), ROTOZOOM_PICTURE(p1),
    ROTOZOOM_PICTURE(p2), ROTOZOOM_INT(ans1),      ROTOZOOM_BYTE(adir1), ROTOZOOM_INT(anp1),   ROTOZOOM_INT(ant1),
    ROTOZOOM_INT(ana1),   ROTOZOOM_INT(ans2),      ROTOZOOM_BYTE(adir2), ROTOZOOM_INT(anp2),   ROTOZOOM_INT(ant2),
    ROTOZOOM_INT(ana2),   ROTOZOOM_INT(zms1),      ROTOZOOM_INT(zmt1),   ROTOZOOM_INT(zma1),   ROTOZOOM_INT(zms2),
    ROTOZOOM_INT(zmt2),   ROTOZOOM_INT(zma2),      ROTOZOOM_INT(x1),     ROTOZOOM_INT(y1),     ROTOZOOM_INT(x2),
    ROTOZOOM_INT(y2),     {},
};
#undef ROTOZOOM_INT
#undef ROTOZOOM_BYTE
#undef ROTOZOOM_PICTURE

// Handlers, in message order.

static int rotozoom_load(ModuleCall* call) {
    picture_list_load(&rotozoom_pictures, &rotozoom_list_file, call->name);
    return 0;
}

static int rotozoom_reset(ModuleCall*) {
    memset(&rotozoom_params, 0, sizeof rotozoom_params);
    rotozoom_params.alfa = 128;
    rotozoom_params.zms1 = 128;
    rotozoom_params.zms2 = 128;
    return 0;
}

static int rotozoom_key(ModuleCall* call) {
    RotozoomParams* p = (RotozoomParams*)call->params;
    if (!p) return 0;
    layer_keys(call, rotozoom_pictures.count, &p->p1, &p->p2, &p->blend);
    return 0;
}

// Angle and zoom of one layer at show time t.
static void rotozoom_layer_motion(int t, int ans, uint8_t adir, int anp, int ant, int ana, int zms, int zmt, int zma,
                                  double* angle, double* zoom) {
    double a = ans * PICTURE_2PI / 256.0 + periodic_turn(t, anp);
    if (adir) a = -a;
    // the swing keeps its direction
    if (ant) a += periodic_swing(t, ant, 1.0) * ana / 128.0;
    *angle = a;
    *zoom = zms / 128.0 + (zmt ? periodic_swing(t, zmt, 1.0) * zma / 256.0 : 0.0);
}

static int rotozoom_frame(ModuleCall* call) {
    RotozoomParams* p = (RotozoomParams*)call->params;
    if (!p || !call->frame || !*call->frame) return 0;
    int slot = call->slot;
    if (rotozoom_pictures.count == 0 || slot >= 4 || !work_frames[slot]) {
        frame_clear(*call->frame);
        return 0;
    }
    int t = show_time;
    double level = p->alfa;
    if (p->alfa_t) level = level + periodic_swing(t, p->alfa_t, p->alfa_a);
    // clamped before truncating, so no level leaves the int range
    if (level < 0.0) level = 0.0;
    if (level > 255.0) level = 255.0;
    int L = (int)level;
    double angle, zoom;
    if (L != 0) {
        rotozoom_layer_motion(t, p->ans1, p->adir1, p->anp1, p->ant1, p->ana1, p->zms1, p->zmt1, p->zma1, &angle, &zoom);
        rotozoom_map_layer(work_frames[slot], picture_list_get_or_first(&rotozoom_pictures, p->p1), p->y1, p->x1,
                           angle, zoom);
        if (L == 255) {
            picture_source_swap_work(call);
            return 0;
        }
    }
    rotozoom_layer_motion(t, p->ans2, p->adir2, p->anp2, p->ant2, p->ana2, p->zms2, p->zmt2, p->zma2, &angle, &zoom);
    rotozoom_map_layer(*call->frame, picture_list_get_or_first(&rotozoom_pictures, p->p2), p->y2, p->x2, angle,
                       zoom);
    if (L > 0) layer_blend(p->blend, slot, call->frame, &work_frames[slot], L);
    return 0;
}

static int rotozoom_post_load(ModuleCall* call) {
    PICTURE_LIST_ADOPT(&rotozoom_pictures, call->name, picture_fits_32bit);
    return 0;
}

// The operator panel: the texture anchors of both layers on pads, the level, blend and motions as numbers.
static GuiCustomRecord rotozoom_background = PICTURE_PANEL_BACKGROUND;
static GuiXyPadRecord rotozoom_anchor1_pad =
    PICTURE_PANEL_PAD(0, 1024, 0, 1024, rotozoom_params.x1, rotozoom_params.y1);
static GuiXyPadRecord rotozoom_anchor2_pad =
    PICTURE_PANEL_PAD(0, 1024, 0, 1024, rotozoom_params.x2, rotozoom_params.y2);
static GuiNumberFmtRecord rotozoom_alfa_number = PICTURE_PANEL_NUMBER("alfa", 0, 255, rotozoom_params.alfa);
static GuiNumberFmtRecord rotozoom_alfa_t_number = PICTURE_PANEL_NUMBER("alft", 0, 100000, rotozoom_params.alfa_t);
static GuiNumberFmtRecord rotozoom_alfa_a_number = PICTURE_PANEL_NUMBER("ala", 0, 255, rotozoom_params.alfa_a);
static GuiNumberFmtRecord rotozoom_blend_number = PICTURE_PANEL_NUMBER("bld", 0, 9, rotozoom_params.blend);
static GuiToggleRecord rotozoom_adir1_toggle = PICTURE_PANEL_TOGGLE("dir1", rotozoom_params.adir1);
static GuiToggleRecord rotozoom_adir2_toggle = PICTURE_PANEL_TOGGLE("dir2", rotozoom_params.adir2);
static GuiNumberFmtRecord rotozoom_ans1_number = PICTURE_PANEL_NUMBER("an1", -100000, 100000, rotozoom_params.ans1);
static GuiNumberFmtRecord rotozoom_anp1_number = PICTURE_PANEL_NUMBER("ap1", -100000, 100000, rotozoom_params.anp1);
static GuiNumberFmtRecord rotozoom_ant1_number = PICTURE_PANEL_NUMBER("at1", 0, 100000, rotozoom_params.ant1);
static GuiNumberFmtRecord rotozoom_ana1_number = PICTURE_PANEL_NUMBER("aa1", -100000, 100000, rotozoom_params.ana1);
static GuiNumberFmtRecord rotozoom_zms1_number = PICTURE_PANEL_NUMBER("zm1", 0, 100000, rotozoom_params.zms1);
static GuiNumberFmtRecord rotozoom_zmt1_number = PICTURE_PANEL_NUMBER("zt1", 0, 100000, rotozoom_params.zmt1);
static GuiNumberFmtRecord rotozoom_zma1_number = PICTURE_PANEL_NUMBER("za1", -100000, 100000, rotozoom_params.zma1);
static GuiNumberFmtRecord rotozoom_ans2_number = PICTURE_PANEL_NUMBER("an2", -100000, 100000, rotozoom_params.ans2);
static GuiNumberFmtRecord rotozoom_anp2_number = PICTURE_PANEL_NUMBER("ap2", -100000, 100000, rotozoom_params.anp2);
static GuiNumberFmtRecord rotozoom_ant2_number = PICTURE_PANEL_NUMBER("at2", 0, 100000, rotozoom_params.ant2);
static GuiNumberFmtRecord rotozoom_ana2_number = PICTURE_PANEL_NUMBER("aa2", -100000, 100000, rotozoom_params.ana2);
static GuiNumberFmtRecord rotozoom_zms2_number = PICTURE_PANEL_NUMBER("zm2", 0, 100000, rotozoom_params.zms2);
static GuiNumberFmtRecord rotozoom_zmt2_number = PICTURE_PANEL_NUMBER("zt2", 0, 100000, rotozoom_params.zmt2);
static GuiNumberFmtRecord rotozoom_zma2_number = PICTURE_PANEL_NUMBER("za2", -100000, 100000, rotozoom_params.zma2);
static const GuiPageEntry rotozoom_page[] = {
    {GUI_KIND_CUSTOM, 0, 0, &rotozoom_background},
    {GUI_KIND_XYPAD, 0, 1, &rotozoom_anchor1_pad},
    {GUI_KIND_XYPAD, 11, 1, &rotozoom_anchor2_pad},
    {GUI_KIND_NUMBER_FMT, 22, 1, &rotozoom_alfa_number},
    {GUI_KIND_NUMBER_FMT, 33, 1, &rotozoom_alfa_t_number},
    {GUI_KIND_NUMBER_FMT, 22, 2, &rotozoom_alfa_a_number},
    {GUI_KIND_NUMBER_FMT, 33, 2, &rotozoom_blend_number},
    {GUI_KIND_TOGGLE, 22, 3, &rotozoom_adir1_toggle},
    {GUI_KIND_TOGGLE, 33, 3, &rotozoom_adir2_toggle},
    {GUI_KIND_NUMBER_FMT, 22, 4, &rotozoom_ans1_number},
    {GUI_KIND_NUMBER_FMT, 33, 4, &rotozoom_anp1_number},
    {GUI_KIND_NUMBER_FMT, 22, 5, &rotozoom_ant1_number},
    {GUI_KIND_NUMBER_FMT, 33, 5, &rotozoom_ana1_number},
    {GUI_KIND_NUMBER_FMT, 22, 6, &rotozoom_zms1_number},
    {GUI_KIND_NUMBER_FMT, 33, 6, &rotozoom_zmt1_number},
    {GUI_KIND_NUMBER_FMT, 22, 7, &rotozoom_zma1_number},
    {GUI_KIND_NUMBER_FMT, 33, 7, &rotozoom_ans2_number},
    {GUI_KIND_NUMBER_FMT, 22, 8, &rotozoom_anp2_number},
    {GUI_KIND_NUMBER_FMT, 33, 8, &rotozoom_ant2_number},
    {GUI_KIND_NUMBER_FMT, 22, 9, &rotozoom_ana2_number},
    {GUI_KIND_NUMBER_FMT, 33, 9, &rotozoom_zms2_number},
    {GUI_KIND_NUMBER_FMT, 22, 10, &rotozoom_zmt2_number},
    {GUI_KIND_NUMBER_FMT, 33, 10, &rotozoom_zma2_number},
    {-1, 0, 0, nullptr},
};
static GuiPanel rotozoom_panel;

static const ModuleHandlers rotozoom_handlers = {
    .load = rotozoom_load, .reset = rotozoom_reset, .key = rotozoom_key, .frame = rotozoom_frame,
    .post_load = rotozoom_post_load, .keys = rotozoom_keys, .panel = {&rotozoom_panel, "BLACK", rotozoom_page},
};

void rotozoom_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(rotozoom_handlers, message, call, &rotozoom_params, (int32_t)sizeof rotozoom_params);
}
