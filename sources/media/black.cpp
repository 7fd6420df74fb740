/*
 * Fills the slot's frame with one colour packed from three levels, then draws random white curves
 * over it at partial opacity. Keys, controllers and parameter lines change the levels in the block
 * that the call carries, and the next frame reads them from there. Reset and the panel bars work
 * on the static block instead, which the dispatcher hands to the module code along with its size.
 */
#include "sources/media/black.h"

#include <cstdlib>
#include <cstring>

#include "base/frame.h"
#include "mixer/input_state.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/raster.h"
#include "gfx/scale.h"
#include "mixer/sources.h"
#include "sources/media/picture_sources.h"
#include "sources/media/picture_panels.h"

static BlackParams black_params;

static const uint8_t black_white[3] = {255, 255, 255};
// Indexed by a key's place in its row of five: E is third in QWERT, so it sets red to 128.
static const int32_t black_key_levels[5] = {0, 64, 128, 192, 255};

// Parameter keys in the order they are written; each colour is read by its short name as well.
#define BLACK_LEVEL(name, short_name) \
    PARAM_KEY(BlackParams, name, PARAM_INT, .lo = 0, .hi = 255, .alias = short_name)
static const ParamKey black_keys[] = {
    BLACK_LEVEL(red_level, "red"), BLACK_LEVEL(green_level, "green"), BLACK_LEVEL(blue_level, "blue"), {},
};
#undef BLACK_LEVEL

// Zero in all three levels is black; only the static block is cleared here, not the block in the
// call.
static int black_reset(ModuleCall*) {
    memset(&black_params, 0, sizeof black_params);
    return 0;
}

// The key's place in a row of five (0..4), or -1.
static int key_in_row(uint8_t k, const char* row) {
    // A zero key must be turned away first: strchr would find the row's terminator and give 5, one
    // past the end of black_key_levels.
    const char* at = k ? strchr(row, k) : nullptr;
    return at ? (int)(at - row) : -1;
}

static int black_key(ModuleCall* call) {
    BlackParams* p = (BlackParams*)call->params;
    const InputState* in = (const InputState*)call->event;
    if (!p || !in) return 0;
    uint8_t k = picture_source_key_down(call);
    int i;
    if ((i = key_in_row(k, "QWERT")) >= 0) p->red_level = black_key_levels[i];
    if ((i = key_in_row(k, "ASDFG")) >= 0) p->green_level = black_key_levels[i];
    if ((i = key_in_row(k, "ZXCVB")) >= 0) p->blue_level = black_key_levels[i];
    if (in->kind == 4) {
        int32_t* levels[3] = {&p->red_level, &p->green_level, &p->blue_level};
        // A controller delta of 2 adds 16 to the level, or 32 with left control held.
        const int step = in->lctrl ? 16 : 8;
        for (int n = 0; n < 3; n++) {
            int delta;
            // the next frame clamps the level
            if (picture_source_controller(call, n, &delta)) *levels[n] += delta * step;
        }
    }
    return 0;
}

static int black_frame(ModuleCall* call) {
    BlackParams* p = (BlackParams*)call->params;
    if (!p || !call->frame || !*call->frame) return 0;
    // The clamped levels are written back, so controller steps do not pile up beyond the range.
    // The packing below needs them too: a green of 256 shifted by 8 would land in red's lowest
    // bit.
    p->red_level = clamp_int(p->red_level, 0, 255);
    p->green_level = clamp_int(p->green_level, 0, 255);
    p->blue_level = clamp_int(p->blue_level, 0, 255);
    uint32_t* t = *call->frame;
    // Red 255, green 128 and blue 0 pack to 0x00FF8000; the top byte stays 0.
    const uint32_t c = (uint32_t)p->red_level << 16 | (uint32_t)p->green_level << 8 | (uint32_t)p->blue_level;
    if (c == 0) {
        frame_clear(t);
    } else {
        const size_t n = (size_t)render_width * (size_t)render_height;
        for (size_t i = 0; i < n; i++) t[i] = c;
    }
    CurvePoint control[BLACK_CURVE_CONTROLS];
    CurvePoint curve[BLACK_CURVE_POINTS];
    for (int k = 0; k < BLACK_CURVES; k++) {
        for (CurvePoint& point : control) {
            point.x = util_rand() % BLACK_FIELD_WIDTH;
            point.y = util_rand() % BLACK_FIELD_HEIGHT;
        }
        bezier_curve(BLACK_CURVE_CONTROLS, control, BLACK_CURVE_POINTS, curve);
        // Starts at 1 because each line joins a point to the one before it, so 24 points give 23
        // lines.
        for (int j = 1; j < BLACK_CURVE_POINTS; j++)
            line_alpha(t, (int)curve[j - 1].x, (int)curve[j - 1].y, (int)curve[j].x, (int)curve[j].y, black_white, 128,
                       1);
    }
    return 0;
}

// The operator panel: the three levels as bars over the background.
static GuiCustomRecord black_background = PICTURE_PANEL_BACKGROUND;
static GuiBarRecord black_red_bar = PICTURE_PANEL_BAR("r ", 0, 255, black_params.red_level);
static GuiBarRecord black_green_bar = PICTURE_PANEL_BAR("g ", 0, 255, black_params.green_level);
static GuiBarRecord black_blue_bar = PICTURE_PANEL_BAR("b ", 0, 255, black_params.blue_level);
static const GuiPageEntry black_page[] = {
    {GUI_KIND_CUSTOM, 0, 0, &black_background},
    {GUI_KIND_BAR, 3, 2, &black_red_bar},
    {GUI_KIND_BAR, 3, 4, &black_green_bar},
    {GUI_KIND_BAR, 3, 6, &black_blue_bar},
    {-1, 0, 0, nullptr},
};
static GuiPanel black_panel;

static const ModuleHandlers black_handlers = {
    .reset = black_reset, .key = black_key, .frame = black_frame, .keys = black_keys,
    .panel = {&black_panel, "BLACK", black_page},
};

void black_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(black_handlers, message, call, &black_params, (int32_t)sizeof black_params);
}
