/*
 * Grows a web of coloured tracks whose heads move one pixel a frame. The frame handler restores
 * the saved trail picture, steps the living particles, blurs the result, fills its border and
 * saves it back, then draws the white tracks on the output alone so they don't build up in the
 * trail. Stepping can free pool records and fill them again with branches or fresh particles. Load
 * has to allocate the trail before the first frame, and reset seeds the pool with 64 particles.
 */
#include "sources/scenes/t_netsp.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/frame.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/raster.h"
#include "mixer/module_panel.h"
#include "posteffects/fx_blur.h"
#include "posteffects/fx_geometry.h"

// Never read or written; the framework still copies it per slot.
static uint8_t netsp_params;

NetspParticle netsp_pool[NETSP_POOL];
uint32_t* netsp_trail = nullptr;

// The frame writes the module-wide pool and trail frame.
static std::mutex netsp_lock;

static const uint8_t netsp_colours[8][3] = {
    {255, 128, 0}, {255, 0, 128}, {0, 255, 128}, {0, 128, 255}, {32, 64, 128}, {64, 128, 32}, {255, 32, 128}, {255, 32, 128},
};
static const uint8_t NETSP_WHITE[3] = {255, 255, 255};
constexpr int NETSP_TRACK_ALPHA = 32;

// During a frame's walk over the pool, a particle placed above the current index takes its first
// step in the same frame; one placed below waits for the next.
int netsp_spawn(float x, float y, float angle, int colour) {
    for (int i = 0; i < NETSP_POOL; i++) {
        NetspParticle& p = netsp_pool[i];
        if (p.alive) continue;
        p.age = 0;
        p.start_x = p.x = x;
        p.start_y = p.y = y;
        p.angle = angle;
        p.alive = 1;
        p.colour = (uint8_t)colour;
        return i;
    }
    return -1;
}

int netsp_alive_count() {
    int n = 0;
    for (const NetspParticle& p : netsp_pool) n += p.alive;
    return n;
}

// Solves for the position along each segment. For (0,0)-(4,4) and (0,4)-(4,0), den is -32 and both
// ua and ub are 0.5. Touching ends count, since 0 and 1 are included.
bool netsp_segments_cross(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4) {
    const float den = (x2 - x1) * (y4 - y3) - (x4 - x3) * (y2 - y1);
    if (den == 0.0f) return false;
    const float ua = ((x4 - x3) * (y1 - y3) - (y4 - y3) * (x1 - x3)) / den;
    const float ub = ((x2 - x1) * (y1 - y3) - (y2 - y1) * (x1 - x3)) / den;
    return ua >= 0.0f && ua <= 1.0f && ub >= 0.0f && ub <= 1.0f;
}

// util_rand() mod (size - 256) + 128: a start away from the edges; a frame too small for the margin
// takes positions in its middle.
static float netsp_random_start(int size) {
    const int span = size - 256;
    if (span < 1) {
        // The draw is made anyway, so the count of random numbers used doesn't depend on the frame
        // size.
        util_rand();
        return (float)(size / 2);
    }
    return (float)(util_rand() % span + 128);
}

static void netsp_spawn_random(int colour) {
    const float x = netsp_random_start(render_width);
    const float y = netsp_random_start(render_height);
    const float angle = (float)((util_rand() % 512) * 0.01);
    netsp_spawn(x, y, angle, colour < 0 ? util_rand() % 8 : colour);
}

static void netsp_step(uint32_t* T, int i) {
    NetspParticle& p = netsp_pool[i];
    const int W = render_width, H = render_height;
    // This test comes first because the pixel write below relies on a position inside the frame.
    if (p.x < 0 || p.y < 0 || p.x >= W || p.y >= H) {
        p.alive = 0;
        return;
    }
    bool collided = false;
    // Steps at ages 0 to 32 skip the test, so a branch has time to grow before it can die on
    // another track.
    if (p.age > 32) {
        for (int j = 0; j < NETSP_POOL; j++) {
            const NetspParticle& q = netsp_pool[j];
            if (j == i || !q.alive) continue;
            if (netsp_segments_cross(p.start_x, p.start_y, p.x, p.y, q.start_x, q.start_y, q.x, q.y)) {
                // Just the particle being stepped dies; the track it meets lives on.
                p.alive = 0;
                collided = true;
            }
        }
    }
    const int px = (int)p.x, py = (int)p.y;
    const uint8_t* c = netsp_colours[p.colour & 7];
    T[(size_t)py * W + px] = (uint32_t)c[2] | (uint32_t)c[1] << 8 | (uint32_t)c[0] << 16;
    // The step is a unit vector, with angle 0 pointing down the screen.
    p.x = (float)(p.x + sin(p.angle));
    p.y = (float)(p.y + cos(p.angle));
    p.age++;
    // A collision, or a 1 in 128 chance, leaves 0 to 3 children at the pixel just drawn.
    if (collided || util_rand() % 128 == 7) {
        const int children = util_rand() % 4;
        for (int k = 0; k < children; k++)
            netsp_spawn((float)px, (float)py, (float)(p.angle + (util_rand() % 512) * 0.01), p.colour);
    }
    if (util_rand() % 255 == 7) netsp_spawn_random(-1);
}

// Handlers, in message order.

static int netsp_load(ModuleCall*) {
    free_mem(&netsp_trail);
    alloc_mem(&netsp_trail, frame_bytes() + (size_t)render_width * 4);
    return 0;
}

static int netsp_reset(ModuleCall*) {
    std::lock_guard<std::mutex> guard(netsp_lock);
    static const uint8_t black[3] = {0, 0, 0};
    if (netsp_trail) gfx_fill(netsp_trail, black);
    memset(netsp_pool, 0, sizeof netsp_pool);
    for (int i = 0; i < 64; i++) netsp_spawn_random(i % 8);
    return 0;
}

static int netsp_frame(ModuleCall* call) {
    if (!call->frame || !*call->frame) return 0;
    std::lock_guard<std::mutex> guard(netsp_lock);
    frame_copy(*call->frame, netsp_trail);
    for (int i = 0; i < NETSP_POOL; i++)
        if (netsp_pool[i].alive) netsp_step(*call->frame, i);
    if (call->slot < FRAME_SLOTS && work_frames[call->slot]) fx_blur_type2(call->frame, call->slot);
    // Read again because the blur is handed the address of the frame pointer and could change it.
    uint32_t* T = *call->frame;
    fx_fill_border(T, 1);
    frame_copy(netsp_trail, T);
    for (const NetspParticle& p : netsp_pool)
        if (p.alive)
            line_alpha(T, (int)p.start_x, (int)p.start_y, (int)p.x, (int)p.y, NETSP_WHITE, NETSP_TRACK_ALPHA, 0);
    return 0;
}

// The panel: the background alone.
static const GuiPageEntry netsp_page[] = {
    {GUI_KIND_CUSTOM, 0, 0, &panel_background_widget},
    {-1, 0, 0, nullptr},
};
static GuiPanel netsp_panel;

static const ModuleHandlers netsp_handlers = {
    .load = netsp_load, .reset = netsp_reset, .frame = netsp_frame, .panel = {&netsp_panel, "BLACK", netsp_page},
};

void t_netsp_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(netsp_handlers, message, call, &netsp_params, (int32_t)sizeof netsp_params);
}
