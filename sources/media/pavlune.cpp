#include "sources/media/pavlune.h"

#include <cstring>
#include <mutex>

#include "base/frame.h"
#include "base/files.h"
#include "base/log.h"
#include "gfx/gfxlib.h"
#include "gfx/picture.h"
#include "gfx/picture_files.h"
#include "gfx/pixel_ops.h"
#include "gfx/scale.h"
#include "mixer/faders.h"
#include "mixer/sources.h"
#include "sources/media/picture_panels.h"

static PavluneParams pavlune_params;

// The module's own record. The frame rewrites the working, shrunk and composite pictures and
// the last phase, so the frame and the tick's restore take the lock: a second slot showing the
// module waits instead of tearing the pictures.
struct PavluneState {
    Picture reference;  // as loaded
    Picture working;    // the picture that falls into itself
    Picture shrunk;     // width and height rewritten each frame; pixels sized for the full screen
    Picture composite;  // the shrunk picture on black
    int32_t last_phase;
    bool loaded;
    std::mutex lock;
};
static PavluneState pavlune;

static const char* const PAVLUNE_FILE = "pavlune\\substr02.tga";
static constexpr size_t PAVLUNE_PIXELS = (size_t)PAVLUNE_W * PAVLUNE_H;

static bool screen_fits() { return render_width == PAVLUNE_W && render_height == PAVLUNE_H; }

static void pavlune_free() {
    picture_free(&pavlune.reference);
    picture_free(&pavlune.working);
    picture_free(&pavlune.shrunk);
    picture_free(&pavlune.composite);
    pavlune.loaded = false;
}

static bool copy_of_reference(Picture* picture) {
    picture_create32(picture, PAVLUNE_W, PAVLUNE_H);
    if (!picture->pixels) return false;
    memcpy(picture->pixels, pavlune.reference.pixels, PAVLUNE_PIXELS * 4);
    return true;
}

// Handlers, in message order.

static int pavlune_load(ModuleCall* call) {
    std::lock_guard<std::mutex> hold(pavlune.lock);
    pavlune_free();
    pavlune.last_phase = 0;
    // every size and copy is fixed to the one screen size
    if (!screen_fits()) {
        log_line("pavlune: needs a 1280 x 720 screen, not %d x %d", render_width, render_height);
        call->load_failed = 1;
        return 0;
    }
    if (load_picture(PAVLUNE_FILE, &pavlune.reference)) {
        call->load_failed = 1;
        return 0;
    }
    const Picture& r = pavlune.reference;
    if (r.kind != PICTURE_KIND_BGRA32 || r.width != PAVLUNE_W || r.height != PAVLUNE_H || !r.pixels) {
        log_line("pavlune: %s is not a 1280 x 720 32-bit picture", PAVLUNE_FILE);
        pavlune_free();
        call->load_failed = 1;
        return 0;
    }
    if (!copy_of_reference(&pavlune.working) || !copy_of_reference(&pavlune.shrunk) ||
        !copy_of_reference(&pavlune.composite)) {
        log_line("pavlune: out of memory");
        pavlune_free();
        call->load_failed = 1;
        return 0;
    }
    pavlune.loaded = true;
    return 0;
}

static int pavlune_reset(ModuleCall*) {
    pavlune_params.phase = 0.0f;
    return 0;
}

static int pavlune_tick(ModuleCall* call) {
    PavluneParams* p = (PavluneParams*)call->params;
    if (!p) return 0;
    p->phase += call->elapsed * 0.2;
    if (p->phase >= 128.0f) {
        p->phase = 0.0f;
        std::lock_guard<std::mutex> hold(pavlune.lock);
        if (pavlune.loaded) memcpy(pavlune.working.pixels, pavlune.reference.pixels, PAVLUNE_PIXELS * 4);
    }
    return 0;
}

static int pavlune_frame(ModuleCall* call) {
    PavluneParams* p = (PavluneParams*)call->params;
    if (!p || !call->frame || !*call->frame) return 0;
    std::lock_guard<std::mutex> hold(pavlune.lock);
    uint32_t* T = *call->frame;
    if (!pavlune.loaded || !screen_fits()) {
        frame_clear(T);
        return 0;
    }
    uint32_t* working = (uint32_t*)pavlune.working.pixels;
    // a phase from a parameter block outside 0 .. 128 is held inside it
    float phase = p->phase;
    if (!(phase >= 0.0f)) phase = 0.0f;
    if (phase > 128.0f) phase = 128.0f;
    const int a = (int)phase;
    if (a == pavlune.last_phase || a == 1024) {
        memcpy(T, working, PAVLUNE_PIXELS * 4);
        return 0;
    }
    pavlune.last_phase = a;
    const int w = (5120 - 5 * a) * 256 / 1024;
    const int h = (3072 - 3 * a) * 240 / 1024;
    pavlune.shrunk.width = w;
    pavlune.shrunk.height = h;
    resample_bilinear((uint32_t*)pavlune.shrunk.pixels, w, h, working, PAVLUNE_W, PAVLUNE_H, PAVLUNE_W);

    uint32_t* composite = (uint32_t*)pavlune.composite.pixels;
    memset(composite, 0, PAVLUNE_PIXELS * 4);
    gfx_blit(composite, (PAVLUNE_W - w) / 2, (PAVLUNE_H - h) / 2, w, h, &pavlune.shrunk, 0, 0);

    memcpy(T, working, PAVLUNE_PIXELS * 4);
    const uint32_t* ramp = luma_ramp_sets[0].blend;
    for (int y = 0; y < PAVLUNE_H; y++) {
        uint32_t* row = working + (size_t)y * PAVLUNE_W;
        const uint32_t* over = composite + (size_t)y * PAVLUNE_W;
        mmx_blend_const(row, over, 128, PAVLUNE_W);
        mmx_blend_luma_ramp(ramp, row, over, 128, PAVLUNE_W);
    }
    return 0;
}

// The operator panel: the background alone, the module has no parameters.
static GuiCustomRecord pavlune_background = PICTURE_PANEL_BACKGROUND;
static const GuiPageEntry pavlune_page[] = {
    {GUI_KIND_CUSTOM, 0, 0, &pavlune_background},
    {-1, 0, 0, nullptr},
};
static GuiPanel pavlune_panel;

static const ModuleHandlers pavlune_handlers = {
    .load = pavlune_load, .reset = pavlune_reset, .tick = pavlune_tick, .frame = pavlune_frame,
    .panel = {&pavlune_panel, "BLACK", pavlune_page},
};

void pavlune_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(pavlune_handlers, message, call, &pavlune_params,
                    (int32_t)sizeof pavlune_params);
}
