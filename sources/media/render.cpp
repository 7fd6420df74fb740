#include "sources/media/render.h"

#include <cstring>

#include "base/frame.h"
#include "mixer/input_state.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "mixer/mixer_frame.h"
#include "mixer/sources.h"
#include "sources/media/picture_sources.h"
#include "sources/media/picture_panels.h"

static RenderParams render_params;

static constexpr int RENDER_POS_MAX = RENDER_STORE_FRAMES - 1;

// The block's keys in the order they are written, after "store_point"; a "clear" line asks for
// one clear and is never written.
static const ParamKey render_keys[] = {
    PARAM_KEY(RenderParams, render_pos, PARAM_INT, .lo = 0, .hi = RENDER_POS_MAX),
    {},
};

// Registers one more render slot with the mixer, which then keeps its ring filled.
static int render_reset(ModuleCall*) {
    render_ring_count_change(1);
    render_ring_store_point(0);
    render_params.skip_first = 1;
    render_params.render_pos = RENDER_POS_MAX;
    return 0;
}

static int render_unload(ModuleCall*) {
    // a slot copy brings no reset, so the count must not wrap below zero
    render_ring_count_change(-1);
    return 0;
}

static int render_key(ModuleCall* call) {
    RenderParams* p = (RenderParams*)call->params;
    const InputState* in = (const InputState*)call->event;
    if (!p || !in) return 0;
    uint8_t k = picture_source_key_down(call);
    if (k >= '1' && k <= '8') p->render_pos = k - '1';
    if (k == 'M') render_ring_store_point(0);
    if (k == 'O') render_ring_store_point(1);
    int delta;
    if (in->kind == 4 && picture_source_controller(call, 0, &delta))
        p->render_pos = clamp_int(p->render_pos + delta, 0, RENDER_POS_MAX);
    return 0;
}

static int render_frame(ModuleCall* call) {
    RenderParams* p = (RenderParams*)call->params;
    if (!p || !call->frame || !*call->frame) return 0;
    uint32_t* t = *call->frame;
    if (p->clear) {
        frame_clear(t);
        p->clear = 0;
    }
    // a block that did not come from reset or a line may hold any position
    const int pos = clamp_int(p->render_pos, 0, RENDER_POS_MAX);
    int i = render_ring.stored_frame_pos % RENDER_STORE_FRAMES - pos;
    if (i < 0) i += RENDER_STORE_FRAMES;
    if (!p->skip_first && stored_frames[i])
        memcpy(t, stored_frames[i], (size_t)render_width * (size_t)render_height * sizeof(uint32_t));
    p->skip_first = 0;
    return 0;
}

static int render_write_params(ModuleCall* call) {
    const RenderParams* p = (const RenderParams*)call->params;
    if (!p) return 0;
    param_write_text(call, "store_point", render_ring.render_store_point == 1 ? "output" : "mixer");
    param_keys_write(call, render_keys, p);
    return 0;
}

static int render_read_param(ModuleCall* call) {
    RenderParams* p = (RenderParams*)call->params;
    if (!p || !call->line) return 0;
    ParamLine line;
    param_line_split(call->line, &line);
    if (!strcmp(line.key, "store_point"))
        render_ring_store_point(!strcmp(line.value, "output"));
    else if (!strcmp(line.key, "clear"))
        p->clear = 1;
    else
        param_keys_read(render_keys, p, &line);
    return 0;
}

// The operator panel: a preview of the slot that has the focus over the background.
static GuiCustomRecord render_background = PICTURE_PANEL_BACKGROUND;
static PICTURE_PANEL_PREVIEW(render_preview, -1, nullptr);
static const GuiPageEntry render_page[] = {
    {GUI_KIND_CUSTOM, 0, 0, &render_background},
    {GUI_KIND_PICTURE, 1, 1, &render_preview},
    {-1, 0, 0, nullptr},
};
static GuiPanel render_panel;

static const ModuleHandlers render_handlers = {
    .reset = render_reset, .key = render_key, .frame = render_frame, .write_params = render_write_params,
    .read_param = render_read_param, .unload = render_unload, .panel = {&render_panel, "RENDER", render_page},
};

void render_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(render_handlers, message, call, &render_params, (int32_t)sizeof render_params);
}
