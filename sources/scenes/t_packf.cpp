/*
 * Sends square tiles leftward along four pipes and bursts the marked ones into sparks after they
 * pass the centre. Load builds the tiles and queues the packets, the tick moves packets and
 * sparks, and the frame draws the scene and turns packets into sparks. A burst copies its pixels
 * from the frame itself, so it has to follow the drawing of the packets. One lock guards the
 * shared state, and a burst packet becomes active again when the tick wraps it round to the right.
 */
#include "sources/scenes/t_packf.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/frame.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/raster.h"
#include "mixer/module_panel.h"

static TPackfParams packf_params;

#define PACKF_KEY(name) PARAM_KEY(TPackfParams, name, PARAM_INT, .lo = 0, .hi = 255)
// The 0..255 range lets the frame cast each colour to a byte without loss.
static const ParamKey packf_keys[] = {
    PACKF_KEY(col_bg_r), PACKF_KEY(col_bg_g), PACKF_KEY(col_bg_b),
    PACKF_KEY(col_pen_r), PACKF_KEY(col_pen_g), PACKF_KEY(col_pen_b),
    {},
};
#undef PACKF_KEY

PackfData packf;

// The frame writes the module-wide packets and sparks, the tick moves them.
static std::mutex packf_lock;

constexpr double PACKF_2PI = 6.283185306;
constexpr double PACKF_PI = PACKF_2PI / 2;
constexpr uint32_t PACKF_GREY = 0xFFC0C0C0u, PACKF_BLACK = 0xFF000000u, PACKF_RED = 0xFFC00000u;
static const uint8_t PACKF_GREEN[3] = {0, 192, 0};
static const uint8_t PACKF_LATTICE[3] = {128, 96, 0};

// A burst fills 16384 records in a row from the returned index, so the index has an upper limit; a
// first free record at or past it counts as no room.
int packf_find_free_spark() {
    for (int i = 0; i < PACKF_SPARKS; i++)
        if (!packf.sparks[i].alive) return i < PACKF_SPARK_START_MAX ? i : -1;
    return -1;
}

void packf_build() {
    for (int t = 0; t < PACKF_TILES; t++) {
        Picture* tile = &packf.tiles[t];
        picture_create32(tile, 32, 32);
        uint32_t* px = (uint32_t*)tile->pixels;
        packf.marked[t] = 0;
        int filled = 0;
        // plain runs of grey and black, each followed by a run of grey and red that marks the tile
        while (filled < 1024) {
            // A first run of 1024 or more fills the whole tile and leaves it unmarked, which holds
            // for 1280 of the 2304 values, or five in nine.
            int n = util_rand() % 2304;
            for (int k = 0; k < n && filled < 1024; k++, filled++) {
                const uint32_t c = (util_rand() & 1) ? PACKF_BLACK : PACKF_GREY;
                if (px) px[filled] = c;
            }
            if (filled >= 1024) break;
            n = util_rand() % 256 + 32;
            packf.marked[t] = 1;
            for (int k = 0; k < n && filled < 1024; k++, filled++) {
                const uint32_t c = (util_rand() & 1) ? PACKF_RED : PACKF_GREY;
                if (px) px[filled] = c;
            }
        }
    }
    for (int g = 0; g < 64; g++)
        for (int k = 0; k < 4; k++) {
            PackfPacket& p = packf.packets[4 * g + k];
            p.lane = (uint8_t)k;
            // 64 groups 256 pixels apart span 16384, the distance the tick adds on wrapping, so
            // the spacing survives each lap.
            p.x = (float)(render_width + 256 * g);
            // Midway between the walls of the lane: lane 0 runs at (50 + 186) / 2 = 118.
            p.y = (float)(118 + 160 * k);
            p.active = 1;
            p.tile = util_rand() % 256;
        }
}

// Handlers, in message order.

static int packf_load(ModuleCall*) {
    std::lock_guard<std::mutex> guard(packf_lock);
    packf_build();
    return 0;
}

static int packf_reset(ModuleCall*) {
    std::lock_guard<std::mutex> guard(packf_lock);
    memset(packf.sparks, 0, sizeof packf.sparks);
    memset(&packf_params, 0, sizeof packf_params);
    // A grey background; the pen stays black from the memset.
    packf_params.col_bg_b = packf_params.col_bg_g = packf_params.col_bg_r = 192;
    return 0;
}

static int packf_tick(ModuleCall* call) {
    std::lock_guard<std::mutex> guard(packf_lock);
    const int e = call->elapsed, W = render_width, H = render_height;
    for (PackfPacket& p : packf.packets) {
        p.x += e * -0.25f;
        // Adding instead of assigning keeps the spacing: a packet at -257 goes to 16127. It keeps
        // its tile, so a marked one can burst again on the next lap.
        if (p.x < -256) {
            p.x += 16384;
            p.active = 1;
        }
    }
    for (PackfSpark& s : packf.sparks) {
        if (!s.alive) continue;
        s.x += s.vx * e * 0.05f;
        s.y += s.vy * e * 0.05f;
        // A dead spark frees its record for a later burst.
        if (s.x < 0 || s.x >= W || s.y < 0 || s.y >= H) s.alive = 0;
    }
    return 0;
}

// Turns time into an angle, one full turn per period: u = 750 of 3000 gives a quarter turn. A
// negative u gives a negative angle, which the sine accepts.
static double packf_phase(int u, int period) { return PACKF_2PI * (u % period) / period; }

static void packf_pipes(uint32_t* T, const uint8_t* pen, int cx, int t) {
    const int W = render_width;
    for (int k = 0; k < 4; k++) {
        // Each lane has a tall chamber between top and bottom around the centre, which tapers from
        // 320 to 410 pixels out into the narrow pipe between upper and lower.
        const int top = 50 + 160 * k, bottom = 186 + 160 * k, upper = 86 + 160 * k, lower = 150 + 160 * k;
        line_flat(T, cx - 320, top, cx + 320, top, pen);
        line_flat(T, cx - 320, bottom, cx + 320, bottom, pen);
        line_alpha(T, cx + 320, top, cx + 410, upper, pen, 255, 0);
        line_alpha(T, cx + 320, bottom, cx + 410, lower, pen, 255, 0);
        line_alpha(T, cx - 320, top, cx - 410, upper, pen, 255, 0);
        line_alpha(T, cx - 320, bottom, cx - 410, lower, pen, 255, 0);
        line_flat(T, cx + 410, upper, W - 1, upper, pen);
        line_flat(T, cx - 410, upper, 0, upper, pen);
        line_flat(T, cx + 410, lower, W - 1, lower, pen);
        line_flat(T, cx - 410, lower, 0, lower, pen);
        // Runs from 0 to 19 every 200 time units, one bar spacing, so the bars seem to slide left
        // without end.
        const int o = (t % 200) * 20 / 200;
        for (int m = 0; m < 16; m++) {
            const int a = 15 * (m + 1);
            line_alpha(T, cx + 390 + 20 * m - o, 87 + 160 * k, cx + 390 + 20 * m - o, 149 + 160 * k, pen, a, 0);
            line_alpha(T, cx - 390 - 20 * m - o, 87 + 160 * k, cx - 390 - 20 * m - o, 149 + 160 * k, pen, a, 0);
        }
    }
}

// Bursts every marked packet past the centre into sparks; false when the pool has no room, which
// ends the frame.
static bool packf_bursts(const uint32_t* T, int cx) {
    const int W = render_width, H = render_height;
    for (PackfPacket& p : packf.packets) {
        // Waits until x is below cx - 214. Just past there the tile is drawn at scale 4, 128
        // pixels wide, the size of the block cut up below.
        if (!p.active || !packf.marked[p.tile & 255] || !(p.x + 64 < cx - 150)) continue;
        int next = packf_find_free_spark();
        if (next < 0) return false;
        p.active = 0;
        const int x0 = (int)(p.x - 64), y0 = (int)(p.y - 64);
        for (int py = y0; py < y0 + 128; py++)
            for (int px = x0; px < x0 + 128; px++) {
                PackfSpark& s = packf.sparks[next++];
                // Neighbouring pixels fly apart: the sign follows the parity of the column, and
                // the size is 0.5 to 3.6.
                const float vx = (float)((px % 2 == 0 ? 1 : -1) * ((util_rand() % 32) * 0.1 + 0.5));
                const float vy = (float)((py % 2 == 0 ? 1 : -1) * ((util_rand() % 32) * 0.1 + 0.5));
                // a block partly outside the frame has no pixels there: those records stay dead
                const bool inside = px >= 0 && py >= 0 && px < W && py < H;
                s.alive = inside;
                s.colour = inside ? T[(size_t)py * W + px] : 0;
                s.x = (float)px;
                s.y = (float)py;
                s.vx = vx;
                s.vy = vy;
            }
    }
    return true;
}

static void packf_lattice(uint32_t* T, int cx, int t) {
    for (int k = 0; k < 4; k++) {
        const int top = 50 + 160 * k, bottom = 186 + 160 * k;
        int X[10];
        X[0] = cx - 305;
        X[9] = cx + 305;
        // Inner lines swing between the walls, each 200 * (k + 1) time units behind the one
        // before: 24 degrees apart in lane 0, 96 in lane 3.
        for (int m = 0; m < 8; m++) X[m + 1] = (int)(cx - 305 * sin(packf_phase(t - 200 * m * (k + 1), 3000)));
        for (int m = 1; m <= 8; m++) line_alpha(T, X[m], top, X[m], bottom, PACKF_LATTICE, 128, 0);
        for (int m = 0; m <= 8; m++) {
            line_alpha(T, X[m], top, X[m + 1], bottom, PACKF_LATTICE, 128, 0);
            line_alpha(T, X[m], bottom, X[m + 1], top, PACKF_LATTICE, 128, 0);
        }
    }
}

void packf_draw_sparks_ref(uint32_t* T) {
    const int W = render_width, H = render_height;
    for (const PackfSpark& s : packf.sparks) packf_spark_draw(T, s, W, H);
}

void packf_draw_sparks(uint32_t* T) { packf_sparks_form(T); }

static int packf_frame(ModuleCall* call) {
    TPackfParams* p = (TPackfParams*)call->params;
    if (!p || !call->frame || !*call->frame) return 0;
    std::lock_guard<std::mutex> guard(packf_lock);
    uint32_t* T = *call->frame;
    const int W = render_width, H = render_height, cx = W / 2, cy = H / 2, t = show_time;
    const uint8_t bg[3] = {(uint8_t)p->col_bg_r, (uint8_t)p->col_bg_g, (uint8_t)p->col_bg_b};
    const uint8_t pen[3] = {(uint8_t)p->col_pen_r, (uint8_t)p->col_pen_g, (uint8_t)p->col_pen_b};
    packf_fill_form(T, bg);
    gfx_ring(T, cx, cy, 100, pen);
    // One turn per 2000 time units; the second diameter is a quarter turn ahead.
    const double a = PACKF_2PI * (t % 2000) * 0.0005;
    for (double h : {a, a + PACKF_PI / 2})
        line_alpha(T, (int)(cx - 100 * sin(h)), (int)(cy - 100 * cos(h)), (int)(cx + 100 * sin(h)),
                   (int)(cy + 100 * cos(h)), pen, 128, 0);
    bool lane_active[4] = {false, false, false, false};
    // The active flag isn't tested, so the green rings of a lane stay lit after a burst until the
    // packet's place passes cx - 280.
    for (const PackfPacket& k : packf.packets)
        if (cx - 280 <= k.x && k.x <= cx + 280 && packf.marked[k.tile & 255]) lane_active[k.lane & 3] = true;
    for (int k = 0; k < 4; k++) {
        const double b = PACKF_2PI * (t % 4000) * 0.00025 + k * PACKF_PI / 2;
        const int nx = (int)(cx + 200 * sin(b)), ny = (int)(cy + 200 * cos(b));
        gfx_ring(T, nx, ny, 100, pen);
        if (!lane_active[k]) continue;
        for (int j = 0; j < 16; j++) {
            // Ring j shrinks by 0 to 6 * j pixels, so the smallest radius is 100 - 90 = 10.
            const int r = (int)(100 - (3 * j + 3 * j * sin(PACKF_2PI * ((t - 16 * j) % 2000) * 0.0005)));
            const int alpha = (int)(64 + 64 * sin(PACKF_2PI * ((t - 20 * j) % 2000) * 0.0005));
            gfx_ring_blend(T, nx, ny, r, PACKF_GREEN, alpha);
        }
    }
    packf_draw_sparks(T);
    for (PackfPacket& k : packf.packets) {
        if (!k.active) continue;
        float scale;
        // A 32-pixel tile is 64 pixels wide in the pipes and 128 in the chamber, with a ramp of 25
        // pixels between: 10 pixels in from cx - 305 the scale is 2 + 0.8 = 2.8.
        if (cx - 280 <= k.x && k.x <= cx + 280)
            scale = 4.0f;
        else if (k.x <= cx - 305 || k.x >= cx + 305)
            scale = 2.0f;
        else if (k.x < cx - 280)
            scale = (float)(2 + 0.08 * (k.x - (cx - 305)));
        else
            scale = (float)(2 + 0.08 * (25 - (k.x - (cx + 280))));
        gfx_sprite_rotated(T, call->slot, (int)k.x, (int)k.y, scale, 0.0f, &packf.tiles[k.tile & 255]);
    }
    packf_pipes(T, pen, cx, t);
    // Comes before the lattice so that its lines aren't copied into the sparks; a pool with no
    // room skips the lattice for this frame.
    if (!packf_bursts(T, cx)) return 0;
    packf_lattice(T, cx, t);
    return 0;
}

// The panel: the background and pen colours (the pickers write the low byte of each 0..255 field).
static GuiRgbRecord packf_bg_colour = {(uint8_t*)&packf_params.col_bg_r, (uint8_t*)&packf_params.col_bg_g,
                                       (uint8_t*)&packf_params.col_bg_b};
static GuiRgbRecord packf_pen_colour = {(uint8_t*)&packf_params.col_pen_r, (uint8_t*)&packf_params.col_pen_g,
                                        (uint8_t*)&packf_params.col_pen_b};
static const GuiPageEntry packf_page[] = {
    {GUI_KIND_CUSTOM, 0, 0, &panel_background_widget},
    {GUI_KIND_RGB, 1, 1, &packf_bg_colour},
    {GUI_KIND_RGB, 7, 1, &packf_pen_colour},
    {-1, 0, 0, nullptr},
};
static GuiPanel packf_panel;

static const ModuleHandlers packf_handlers = {
    .load = packf_load, .reset = packf_reset, .tick = packf_tick, .frame = packf_frame, .keys = packf_keys,
    .panel = {&packf_panel, "BLACK", packf_page},
};

void t_packf_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(packf_handlers, message, call, &packf_params, (int32_t)sizeof packf_params);
}
