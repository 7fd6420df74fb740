/*
 * Draws a picture as strands in two stages: the frame handler turns the show time and the slot's
 * parameters into a list of thin blits, then bands of rows blend that list onto the frame. The
 * list is complete before the first band starts and is only read after that, and each band walks
 * it in the same order, so the split into bands does not change the result. A slot that keeps its
 * background has its kept image copied in before the strands and stored again after them. Load
 * comes before the first frame, since it allocates the kept images and reads the picture list.
 * Reset and the panel work on the static parameter block, while the frame handler reads the block
 * its call carries.
 */
#include "sources/media/picliner.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/band_pool.h"
#include "base/frame.h"
#include "base/options.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "mixer/sources.h"
#include "sources/media/picture_panels.h"

// Reset fills this block and the panel numbers and toggles point into it; drawing goes through
// call->params instead.
static PiclinerParams picliner_params;

// Storage behind picliner_pictures, which starts with a count of 0 and room for
// PICLINER_PICTURES_MAX pointers.
static Picture* picliner_picture_array[PICLINER_PICTURES_MAX];
PictureList picliner_pictures = {picliner_picture_array, PICLINER_PICTURES_MAX, 0};

// Parameter keys in the order they are written.
#define PICLINER_INT(name) PARAM_KEY(PiclinerParams, name, PARAM_INT, .lo = 0, .hi = 100000)
#define PICLINER_BYTE(name) PARAM_KEY(PiclinerParams, name, PARAM_BYTE, .lo = 0, .hi = 100000)
// The empty entry ends the table. start_time has no key, so it is neither written nor read back.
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


// One strand's blit, its source origin cut where it lies before the picture (a narrower or lower
// picture panned by v9).
struct PiclinerStrand {
    // x, y, w and h are on the screen, sx and sy are the matching origin in the picture, and level
    // is already limited to 0..255.
    int x, y, w, h, sx, sy, level;
};

// Position of strand i across `size` pixels: a scroll once per v2, swung by v4 on v3. The remainder
// keeps C's sign, so a negative position lies off the screen.
static int picliner_position(const PiclinerParams* p, int t, int i, int size) {
    // v2 divides below, so 0 is taken as 1; t % 1 is then 0 and the scroll stands still.
    int64_t v2 = p->v2 < 1 ? 1 : p->v2;
    // 64 bits are needed: v7 and i can both come near 100000, and their product passes the int
    // range. With size 1920, v2 1000, t 250, v7 100 and i 2 this gives 200 + 480 = 680, plus v6.
    int64_t I = (int64_t)p->v7 * i + (int64_t)(t % v2) * size / v2 + p->v6;
    int half = p->v4 / 2;
    // Adding half to a swing of plus or minus half keeps the offset at 0..v4: v4 200 moves the 680
    // above between 680 and 880. Strand i runs v5 * i ms behind strand 0.
    double pos = std::trunc((double)I + half + half * periodic_sine((int64_t)t - (int64_t)p->v5 * i, p->v3));
    // The remainder is taken before narrowing, so a large position still fits an int.
    return (int)((int64_t)pos % size);
}

// One pass of N strands, columns (rows == 0) or rows, added to the list in drawing order.
static void picliner_strands(std::vector<PiclinerStrand>& out, const Picture* P, const PiclinerParams* p, int t,
                             int rows) {
    const int W = render_width, H = render_height;
    const int half_a = p->v9_a / 2;
    // m swings between 0 and about v9_a ms and is added to v9_m as the delay per strand, so the
    // wave across the strands tightens and loosens over time.
    const int64_t m = (int64_t)std::trunc(half_a + half_a * periodic_sine(t, p->v9_s));
    // Half the pan range, because the swing below is added around it and covers 0..2 * ax. A
    // picture 2432 wide on a 1920 screen has an excess of 512; v9 256 gives ax 128 and a pan of
    // 0..256, and v9 512 reaches the whole excess. A narrower picture makes ax negative.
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
        // The level swings upward from v10 by about v12: v10 100 and v12 128 give 100..228. The
        // reset values, 255 and 128, give 255..383, which the limit below holds at 255, so the
        // swing shows only with a lower v10.
        double level = std::trunc(periodic_sine((int64_t)t - (int64_t)p->v13 * i, p->v11) * p->v12 / 2.0 +
                                  p->v12 / 2 + p->v10);
        int L = level < 0.0 ? 0 : level > 255.0 ? 255 : (int)level;
        PiclinerStrand st;
        if (!rows) {
            int x = picliner_position(p, t, i, W);
            // Position 0 becomes W - 1, so the scroll runs from right to left.
            if (p->dirh) x = W - x - 1;
            // The source column is the screen column plus the pan, so a strand uncovers the
            // picture where it stands instead of carrying a piece of it along.
            st = {x, 0, 1, H, px + x, py, L};
        } else {
            int y = picliner_position(p, t, i, H);
            st = {0, y, W, 11, px, py + y, L};
        }
        // A row strand with px -30 starts 30 pixels further right and is that much shorter; a
        // one-pixel column with a negative source column has nothing left and is not listed.
        if (picture_origin_cut(&st.x, &st.y, &st.w, &st.h, &st.sx, &st.sy)) out.push_back(st);
    }
}

// Rows y0 .. y1 - 1: the kept background in, every strand's part of them in order, and the rows
// out to the kept picture again; the bytes of the whole-frame copies with the strands between.
static void picliner_rows(uint32_t* T, uint32_t* kept, const Picture* P,
                          const std::vector<PiclinerStrand>& strands, int form, int y0, int y1) {
    // Without a kept image the strands go straight onto what the frame already holds.
    if (kept) frame_copy_rows(T, kept, y0, y1);
    for (const PiclinerStrand& st : strands) {
        // The strand's share of this band. A row strand at y 100 covers 100..110; in a band of
        // rows 104..111 it draws 104..110 and starts 4 rows further down in the picture, so the
        // pieces from neighbouring bands join without a seam.
        const int top = st.y > y0 ? st.y : y0, end = st.y + st.h < y1 ? st.y + st.h : y1;
        if (top < end) gfx_blit_alpha_form(T, st.x, top, st.w, end - top, P, st.sx, st.sy + (top - st.y), 1, 0,
                                           st.level, form);
    }
    if (kept) frame_copy_rows(kept, T, y0, y1);
}

// Handlers, in message order.

static int picliner_load(ModuleCall*) {
    frame_alloc_kept(SLOT_KEEPER_PICLINER);
    // option values are at most 63 characters, so the name is never cut
    char list_name[128];
    snprintf(list_name, sizeof list_name, "picliner\\%s", option_text(OPT_PICLINER_LIST));
    // file below only points at list_name and missing, so both buffers must live until
    // picture_list_load returns.
    char missing[160];
    snprintf(missing, sizeof missing, "picliner error access %s", list_name);
    const PictureListFile file = {list_name, "picliner\\%s", "picliner error load %s", missing, 512, 1,
                                  picture_fits_32bit};  // the strands read four bytes a pixel
    picture_list_load(&picliner_pictures, &file, "picliner");
    return 0;
}

static int picliner_reset(ModuleCall* call) {
    // The memset leaves v5, v7 and v13 at 0, so the 16 strands share one column and one level
    // until a spacing or delay is set. ver is 0 too, so only columns are drawn.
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
    // Clears the slot's kept image, or strands from before the reset would still show through with
    // keep_bg on.
    if (call->slot < 4 && picliner_slot_frames[call->slot])
        memset(picliner_slot_frames[call->slot], 0, frame_bytes());
    return 0;
}

static int picliner_frame(ModuleCall* call) {
    PiclinerParams* p = (PiclinerParams*)call->params;
    if (!p || !call->frame || !*call->frame) return 0;
    uint32_t* T = *call->frame;
    uint32_t* S;
    const Picture* P = picture_source_frame_pick(call, &picliner_pictures, picliner_slot_frames, p->keep_bg, p->photo, &S);
    if (picliner_pictures.count == 0) return 0;
    // When the kept image is the frame itself there is nothing to copy in or out.
    if (S == T) S = nullptr;
    // a list a render thread, grown once and kept; the bands read the drawing thread's list
    static thread_local std::vector<PiclinerStrand> thread_strands;
    // A thread_local named inside the lambda would mean the list of whichever thread runs the
    // band; the captured reference holds on to the list filled here.
    std::vector<PiclinerStrand>& strands = thread_strands;
    strands.clear();
    // Columns are listed before rows, so rows blend over them where they cross. Without a picture
    // the list stays empty, but the kept image is still copied in and stored.
    if (P && p->hor) picliner_strands(strands, P, p, show_time, 0);
    if (P && p->ver) picliner_strands(strands, P, p, show_time, 1);
    // Read once here, so all bands of a frame blend with the same form.
    const int form = gfx_coltab_form();
    // the strands cross every row: each band copies its rows in, draws on them and keeps them
    band_rows(render_height, [&](int y0, int y1) {
        picliner_rows(T, S, P, strands, form, y0, y1);
    });
    return 0;
}

static int picliner_post_load(ModuleCall*) {
    // Applies the same 32-bit test as load, because these pictures reach the same four-byte blits.
    PICTURE_LIST_ADOPT(&picliner_pictures, "picliner", picture_fits_32bit);
    return 0;
}

// The operator panel: the strand settings, the picture buttons and the flags.
static GuiCustomRecord picliner_background = PICTURE_PANEL_BACKGROUND;
// The number limits match those in picliner_keys, so a value set here is also within the range of
// its key.
static GuiNumberFmtRecord picliner_v1_number = PICTURE_PANEL_NUMBER("v1", 0, 100000, picliner_params.v1);
static GuiNumberFmtRecord picliner_v2_number = PICTURE_PANEL_NUMBER("v2", 0, 100000, picliner_params.v2);
static GuiNumberFmtRecord picliner_v3_number = PICTURE_PANEL_NUMBER("v3", 0, 100000, picliner_params.v3);
static GuiNumberFmtRecord picliner_v4_number = PICTURE_PANEL_NUMBER("v4", 0, 100000, picliner_params.v4);
static GuiNumberFmtRecord picliner_v5_number = PICTURE_PANEL_NUMBER("v5", 0, 100000, picliner_params.v5);
static GuiNumberFmtRecord picliner_v6_number = PICTURE_PANEL_NUMBER("v6", 0, 100000, picliner_params.v6);
static GuiNumberFmtRecord picliner_v7_number = PICTURE_PANEL_NUMBER("v7", 0, 100000, picliner_params.v7);
static GuiNumberFmtRecord picliner_v8_number = PICTURE_PANEL_NUMBER("v8", 0, 100000, picliner_params.v8);
static GuiNumberFmtRecord picliner_v9_number = PICTURE_PANEL_NUMBER("v9", 0, 100000, picliner_params.v9);
static GuiNumberFmtRecord picliner_v10_number = PICTURE_PANEL_NUMBER("v10", 0, 100000, picliner_params.v10);
static GuiNumberFmtRecord picliner_v11_number = PICTURE_PANEL_NUMBER("v11", 0, 100000, picliner_params.v11);
static GuiNumberFmtRecord picliner_v12_number = PICTURE_PANEL_NUMBER("v12", 0, 100000, picliner_params.v12);
static GuiNumberFmtRecord picliner_v13_number = PICTURE_PANEL_NUMBER("v13", 0, 100000, picliner_params.v13);
static GuiNumberFmtRecord picliner_v9_m_number = PICTURE_PANEL_NUMBER("v9m", 0, 100000, picliner_params.v9_m);
static GuiNumberFmtRecord picliner_v9_s_number = PICTURE_PANEL_NUMBER("v9s", 0, 100000, picliner_params.v9_s);
static GuiNumberFmtRecord picliner_v9_a_number = PICTURE_PANEL_NUMBER("v9a", 0, 100000, picliner_params.v9_a);
static PicturePanelStep picliner_prev = PICTURE_PANEL_PREV(picliner_params.photo, picliner_pictures);
static PicturePanelStep picliner_next = PICTURE_PANEL_NEXT(picliner_params.photo, picliner_pictures);
static GuiToggleRecord picliner_hor_toggle = PICTURE_PANEL_TOGGLE("hor", picliner_params.hor);
static GuiToggleRecord picliner_ver_toggle = PICTURE_PANEL_TOGGLE("ver", picliner_params.ver);
static GuiToggleRecord picliner_dirh_toggle = PICTURE_PANEL_TOGGLE("dirh", picliner_params.dirh);
static GuiToggleRecord picliner_dirv_toggle = PICTURE_PANEL_TOGGLE("dirv", picliner_params.dirv);
static GuiToggleRecord picliner_keep_bg_toggle = PICTURE_PANEL_TOGGLE("keep", picliner_params.keep_bg);
// The entry of kind -1 ends the page.
static const GuiPageEntry picliner_page[] = {
    {GUI_KIND_CUSTOM, 0, 0, &picliner_background},
    {GUI_KIND_NUMBER_FMT, 0, 1, &picliner_v1_number},
    {GUI_KIND_NUMBER_FMT, 11, 1, &picliner_v2_number},
    {GUI_KIND_NUMBER_FMT, 22, 1, &picliner_v3_number},
    {GUI_KIND_NUMBER_FMT, 33, 1, &picliner_v4_number},
    {GUI_KIND_NUMBER_FMT, 0, 2, &picliner_v5_number},
    {GUI_KIND_NUMBER_FMT, 11, 2, &picliner_v6_number},
    {GUI_KIND_NUMBER_FMT, 22, 2, &picliner_v7_number},
    {GUI_KIND_NUMBER_FMT, 33, 2, &picliner_v8_number},
    {GUI_KIND_NUMBER_FMT, 0, 3, &picliner_v9_number},
    {GUI_KIND_NUMBER_FMT, 11, 3, &picliner_v10_number},
    {GUI_KIND_NUMBER_FMT, 22, 3, &picliner_v11_number},
    {GUI_KIND_NUMBER_FMT, 33, 3, &picliner_v12_number},
    {GUI_KIND_NUMBER_FMT, 0, 4, &picliner_v13_number},
    {GUI_KIND_NUMBER_FMT, 11, 4, &picliner_v9_m_number},
    {GUI_KIND_NUMBER_FMT, 22, 4, &picliner_v9_s_number},
    {GUI_KIND_NUMBER_FMT, 33, 4, &picliner_v9_a_number},
    {GUI_KIND_BUTTON, 0, 21, &picliner_prev},
    {GUI_KIND_BUTTON, 6, 21, &picliner_next},
    {GUI_KIND_TOGGLE, 0, 5, &picliner_hor_toggle},
    {GUI_KIND_TOGGLE, 11, 5, &picliner_ver_toggle},
    {GUI_KIND_TOGGLE, 22, 5, &picliner_dirh_toggle},
    {GUI_KIND_TOGGLE, 33, 5, &picliner_dirv_toggle},
    {GUI_KIND_TOGGLE, 0, 6, &picliner_keep_bg_toggle},
    {-1, 0, 0, nullptr},
};
static GuiPanel picliner_panel;

static const ModuleHandlers picliner_handlers = {
    .load = picliner_load, .reset = picliner_reset, .frame = picliner_frame, .post_load = picliner_post_load,
    .keys = picliner_keys, .panel = {&picliner_panel, "BLACK", picliner_page},
};

void picliner_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(picliner_handlers, message, call, &picliner_params,
                    (int32_t)sizeof picliner_params);
}
