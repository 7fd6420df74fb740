/*
 * Draws either 256 drifting blue discs or a picture blended onto a cleared frame, chosen by the
 * type in the parameter block. Reset fills the static block with fresh bubbles; tick, key, frame
 * and read_param work on the block the call carries. Tick moves the bubbles up and respawns those
 * that leave, while frame derives sway, radius and opacity from position and show time and stores
 * nothing back. The picture is loaded once and shared by every block.
 */
#include "sources/scenes/mervix.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/frame.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/picture_files.h"
#include "mixer/input_state.h"
#include "mixer/module_panel.h"

static MervixParams mervix_params;

// x and y take the render size as their upper bound; their rows are written here and read by
// the module's own rule.
static const ParamKey mervix_keys[] = {
    PARAM_KEY(MervixParams, type, PARAM_INT, .lo = 0, .hi = 255),
    PARAM_KEY(MervixParams, x, PARAM_INT),
    PARAM_KEY(MervixParams, y, PARAM_INT),
    PARAM_KEY(MervixParams, level, PARAM_INT, .lo = 0, .hi = 255),
    {},
};

Picture mervix_credits;

constexpr double MERVIX_2PI = 6.283185306;
static const uint8_t MERVIX_BLUE[3] = {0, 64, 255};

void mervix_bubble_new(MervixBubble* b) {
    // A size of at least 1 keeps the modulo below from dividing by zero.
    const int W = render_width > 0 ? render_width : 1, H = render_height > 0 ? render_height : 1;
    b->x = (float)(util_rand() % W);
    b->y = (float)(util_rand() % H);
    b->period = util_rand() % 1000 + 3000;
    b->birth = show_time;
    b->size = util_rand() % 16 + 16;
    // The inner division is between integers, so it gives 1 only when the random remainder is 0,
    // and 0 otherwise: rise is 8 about once in 16 bubbles, else 7.
    b->rise = (float)(7 + (8 - (util_rand() % 16)) / 8);
}

// Handlers, in message order.

static int mervix_load(ModuleCall*) {
    picture_free(&mervix_credits);
    load_picture("mervix\\credits.tga", &mervix_credits);
    return 0;
}

static int mervix_reset(ModuleCall*) {
    memset(&mervix_params, 0, sizeof mervix_params);
    // The memset leaves rise at 0, and tick divides by it, so each bubble must be filled here.
    for (MervixBubble& b : mervix_params.bubbles) mervix_bubble_new(&b);
    return 0;
}

static int mervix_tick(ModuleCall* call) {
    MervixParams* p = (MervixParams*)call->params;
    if (!p) return 0;
    const int e = call->elapsed;
    for (MervixBubble& b : p->bubbles) {
        // A larger rise is slower: 14 ms moves a bubble up 2 pixels at rise 7, 1.75 at rise 8.
        b.y -= e * (1.0f / b.rise);
        // The respawn lands anywhere on the screen, not just at the bottom edge.
        if (b.y < -64) mervix_bubble_new(&b);
    }
    return 0;
}

static int mervix_key(ModuleCall* call) {
    MervixParams* p = (MervixParams*)call->params;
    const InputState* in = (const InputState*)call->event;
    if (!p || !in) return 0;
    if (in->kind == 2 && !in->ctrl) {
        if (in->key_char >= '1' && in->key_char <= '3') p->type = in->key_char - '1';
    } else if (in->kind == 3 && in->mouse_left) {
        p->x = in->mouse_x;
        p->y = in->mouse_y;
    }
    return 0;
}

static int mervix_frame(ModuleCall* call) {
    const MervixParams* p = (const MervixParams*)call->params;
    if (!p || !call->frame || !*call->frame) return 0;
    uint32_t* T = *call->frame;
    const int H = render_height, t = show_time;
    // Type 1, or any other value, skips both branches and leaves the frame uncleared.
    if (p->type == 0) {
        frame_clear(T);
        for (const MervixBubble& b : p->bubbles) {
            const float y = b.y;
            int a;
            // Opacity fades near both edges, and the bottom test wins where they overlap: at
            // height 480, y 400 gives 80, y 230 gives 250 and y 100 gives 100.
            if (y > H - 256)
                a = (int)(H - y);
            else if (y >= 256)
                a = 255;
            else if (y >= 0)
                a = (int)y;
            else
                a = 0;
            // a period of 0 (a block written by hand) sways nothing
            const double sway = b.period > 0 ? sin(MERVIX_2PI * (t % b.period) / b.period) : 0.0;
            const int cx = (int)(sway * b.size + b.x), cy = (int)y;
            // The base radius grows from about 1 at the bottom to about 11 at the top of 480 rows,
            // plus a pulse of up to 8 either way every 2000 ms. Low bubbles can go negative and
            // are then not drawn.
            const int r = (int)((H + 64 - y) * 0.02 + 8 * sin(MERVIX_2PI * ((t - b.birth) % 2000) * 0.0005));
            if (r >= 0) gfx_disc_alpha(T, cx, cy, r, MERVIX_BLUE, a);
        }
    } else if (p->type == 2) {
        frame_clear(T);
        gfx_blit_add_level(T, p->x, p->y, -1, -1, &mervix_credits, 0, 0, p->level);
    }
    return 0;
}

static int mervix_read_param(ModuleCall* call) {
    MervixParams* p = (MervixParams*)call->params;
    if (!p || !call->line) return 0;
    ParamLine line;
    param_line_split(call->line, &line);
    // These limits depend on the render size at the time of reading, which the static key table
    // can't hold.
    if (!strcmp(line.key, "x"))
        p->x = param_int_clamped(line.value, -200, render_width);
    else if (!strcmp(line.key, "y"))
        p->y = param_int_clamped(line.value, -200, render_height);
    else
        param_keys_read(mervix_keys, p, &line);
    return 0;
}

// The panel: the credits picture's level.
static GuiBarRecord mervix_level_bar = {GUI_BAR_HORIZONTAL, "l", 16, 1, 0, 255, &mervix_params.level};
static const GuiPageEntry mervix_page[] = {
    {GUI_KIND_CUSTOM, 0, 0, &panel_background_widget},
    {GUI_KIND_BAR, 2, 2, &mervix_level_bar},
    {-1, 0, 0, nullptr},
};
static GuiPanel mervix_panel;

static const ModuleHandlers mervix_handlers = {
    .load = mervix_load, .reset = mervix_reset, .tick = mervix_tick, .key = mervix_key, .frame = mervix_frame,
    .read_param = mervix_read_param, .keys = mervix_keys, .panel = {&mervix_panel, "BLACK", mervix_page},
};

void mervix_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(mervix_handlers, message, call, &mervix_params, (int32_t)sizeof mervix_params);
}
