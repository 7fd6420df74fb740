#include "mixer/scene_fades.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/band_pool.h"
#include "base/frame.h"
#include "base/log.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/picture.h"
#include "gfx/pixel_ops.h"
#include "gfx/raster.h"

SceneFadeState scene_fade_store;

namespace {

// The snapshot as a picture of the render size, for the blits and the alpha set.
Picture frame_picture(const uint32_t* frame) {
    Picture p{};
    p.kind = PICTURE_KIND_BGRA32;
    p.width = render_width;
    p.height = render_height;
    p.pixels = const_cast<uint32_t*>(frame);
    return p;
}

// Products of elapsed with sizes and levels are taken in 64 bits: a long fade (hours of
// milliseconds) times the render width does not fit 32 bits. Below that the results are the same.
int fade_scale(int elapsed, int64_t range, int duration) { return (int)((int64_t)elapsed * range / duration); }

// t: 0 at the start, 254 on the last frame before the end.
int fade_t(int elapsed, int duration) { return fade_scale(elapsed, 255, duration); }

// A band's rows are more than the second-level cache holds: it is drawn in tiles of rows, each
// tile's live rows copied and drawn over while they are still in the first caches.
constexpr int FADE_TILE_ROWS = 16;

template <class F>
void fade_tiles(int y0, int y1, F&& f) {
    for (int t = y0; t < y1; t += FADE_TILE_ROWS) f(t, y1 - t < FADE_TILE_ROWS ? y1 : t + FADE_TILE_ROWS);
}

// Asks for n pixels from p on, a cache line at a time: the snapshot's pieces are read down its
// columns, where the processor fetches nothing ahead by itself.
void prefetch_pixels(const uint32_t* p, int n) {
    for (int i = 0; i < n; i += 16) __builtin_prefetch(p + i);
}

constexpr int8_t block_dir_x[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
constexpr int8_t block_dir_y[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
const uint8_t edge_black[3] = {0, 0, 0};

}  // namespace

// ---------------------------------------------------------------------------------------------

void scenefade_setup() {
    SceneFadeState& s = scene_fade_store;
    const int64_t pixels = (int64_t)render_width * render_height;
    if (s.motion_frame_pixels == pixels) return;
    for (int i = 0; i < SCENEFADE_MOTION_FRAMES; i++)
        if (s.motion_store[i]) free_mem(&s.motion_store[i]);
    s.motion_usable = 0;
    s.motion_count = 0;
    s.motion_frame_pixels = pixels;
    if (pixels <= 0) return;
    // 60 frames is a large block at big render sizes; a frame that fails is left out (alloc_mem
    // logs it) and the fade records into fewer frames.
    for (int i = 0; i < SCENEFADE_MOTION_FRAMES; i++) {
        uint32_t* f = nullptr;
        alloc_mem(&f, (size_t)pixels * 4);
        if (f) s.motion_store[s.motion_usable++] = f;
    }
}

// A fade over the whole frame, in bands. prepare has no effect when it returns false.
static void fade_by_rows(SceneFadePrepare prepare, uint32_t* out, const uint32_t* from, const uint32_t* live,
                         int elapsed, int duration, int param) {
    SceneFadeRows work;
    if (prepare(out, from, live, elapsed, duration, param, &work))
        band_rows(render_height, [&](int y0, int y1) { work.rows(work, y0, y1); });
}

static SceneFadeRows fade_work(void (*rows)(const SceneFadeRows&, int, int), uint32_t* out, const uint32_t* from,
                               const uint32_t* live, int level) {
    SceneFadeRows w{};
    w.rows = rows, w.out = out, w.from = from, w.live = live, w.level = level;
    return w;
}

// The snapshot with the live picture blended over it by `blend` at the fade's level.
template <void (*blend)(uint32_t*, const uint32_t*, int, int, int)>
static bool snapshot_blend_prepare(uint32_t* out, const uint32_t* from, const uint32_t* live, int elapsed, int duration,
                                   int, SceneFadeRows* work) {
    *work = fade_work(
        [](const SceneFadeRows& w, int y0, int y1) {
            frame_copy_rows(w.out, w.from, y0, y1);
            blend(w.out, w.live, w.level, y0, y1);
        },
        out, from, live, fade_t(elapsed, duration));
    return true;
}
constexpr SceneFadePrepare cross_prepare = snapshot_blend_prepare<mmx_blend_const_rows>;
constexpr SceneFadePrepare adds_prepare = snapshot_blend_prepare<mmx_add_crossfade_rows>;

void scenefade_cross(uint32_t* out, const uint32_t* from, const uint32_t* live, int elapsed, int duration, int param) {
    fade_by_rows(cross_prepare, out, from, live, elapsed, duration, param);
}

void scenefade_adds(uint32_t* out, const uint32_t* from, const uint32_t* live, int elapsed, int duration, int param) {
    fade_by_rows(adds_prepare, out, from, live, elapsed, duration, param);
}

int scenefade_stripe_shift_param(const char* text) {
    if (text && !strcmp(text, "ver")) return 1;
    return 0;
}

void scenefade_stripe_shift_init(uint32_t* snapshot) {
    Picture p = frame_picture(snapshot);
    picture_set_alpha(&p, 255);
}

// The stripes' offsets of this frame: one fade runs at a time.
static int stripe_offsets[(RENDER_WIDTH_MAX > RENDER_HEIGHT_MAX ? RENDER_WIDTH_MAX : RENDER_HEIGHT_MAX) / 16 + 1];

// Stripes cover rows (horizontal) or columns (vertical) of their own, so each tile of rows copies
// its live rows and draws every stripe's part of them while they are in cache; the blend table's
// form is looked at once, not by each of the many blits.
static void stripe_shift_rows(const SceneFadeRows& w, int y0, int y1) {
    const Picture snap = frame_picture(w.from);
    const int* offsets = stripe_offsets;
    const int stripes = w.count, level = w.level, form = w.form;
    uint32_t* out = w.out;
    fade_tiles(y0, y1, [&](int t0, int t1) {
        // the next tile's pieces of the snapshot
        if (w.param == 1)
            for (int k = 0; k < stripes; k++)
                for (int y = t1; y < t1 + FADE_TILE_ROWS && y < render_height; y++) {
                    const int sy = y - offsets[k];
                    if (sy >= 0 && sy < render_height) prefetch_pixels(w.from + (size_t)sy * render_width + k * 16, 16);
                }
        if (w.live != out) frame_copy_rows(out, w.live, t0, t1);
        for (int k = 0; k < stripes; k++) {
            const int first = w.param == 0 ? k * 16 : offsets[k];
            const int top = first > t0 ? first : t0;
            const int last = w.param == 0 ? k * 16 + 16 : offsets[k] + render_height;
            const int end = last < t1 ? last : t1;
            if (top >= end) continue;
            if (w.param == 0)
                gfx_blit_alpha_form(out, offsets[k], top, render_width, end - top, &snap, 0, top, 1, 0, level, form);
            else
                gfx_blit_alpha_form(out, k * 16, top, 16, end - top, &snap, k * 16, top - offsets[k], 1, 0, level, form);
        }
    });
}

static bool stripe_shift_prepare(uint32_t* out, const uint32_t* from, const uint32_t* live, int elapsed, int duration,
                                 int param, SceneFadeRows* work) {
    const int extent = param == 0 ? render_height : render_width;
    const int stripes = (extent + 15) / 16;
    if (stripes > (int)(sizeof stripe_offsets / sizeof stripe_offsets[0]) || !out || !live) return false;
    const int c = fade_scale(elapsed, param == 0 ? render_width : render_height, duration);
    const int a = fade_scale(elapsed, 100, duration) + 20;
    for (int k = 0; k < stripes; k++) {
        // remainder truncating towards zero: a band whose phase lies before the start swings back
        const int phase = (int)(((int64_t)show_time - (int64_t)k * 16 * a) % duration);
        stripe_offsets[k] = (int)(c * sin(phase * 6.283185306 / duration));
    }
    *work = fade_work(stripe_shift_rows, out, from, live, 255 - fade_t(elapsed, duration));
    work->param = param;
    work->count = stripes;
    work->form = gfx_coltab_form();
    return true;
}

void scenefade_stripe_shift(uint32_t* out, const uint32_t* from, const uint32_t* live, int elapsed, int duration,
                            int param) {
    fade_by_rows(stripe_shift_prepare, out, from, live, elapsed, duration, param);
}

void scenefade_block_move_init(uint32_t* snapshot) {
    for (int i = 0; i < SCENEFADE_BLOCKS; i++) scene_fade_store.block_dirs[i] = (uint8_t)(util_rand() % 8);
    mmx_scale(snapshot, 0x00E0E0E0u);
    Picture p = frame_picture(snapshot);
    picture_set_alpha(&p, 255);
}

// Every block's blit and edges, in block order, on rows y0 .. y1 - 1 only: a block writes rows
// y - 2 .. y + bh + 2 at most (its edges' pairs and their clip's hold included). The edges by
// rows where they have a form drawn by rows, else whole.
static void block_move_blocks(const SceneFadeRows& w, int y0, int y1, bool edge_rows) {
    const int bw = render_width / SCENEFADE_BLOCKS_X;
    const int bh = render_height / SCENEFADE_BLOCKS_Y;
    const Picture snap = frame_picture(w.from);
    const int64_t m = w.m;
    const int level = w.level, edge_alpha = level / 2;
    uint32_t* out = w.out;
    for (int r = 0; r < SCENEFADE_BLOCKS_Y; r++)
        for (int c = 0; c < SCENEFADE_BLOCKS_X; c++) {
            const int dir = scene_fade_store.block_dirs[r * SCENEFADE_BLOCKS_X + c] & 7;
            const int x = c * bw + (int)(block_dir_x[dir] * m);
            const int y = r * bh + (int)(block_dir_y[dir] * m);
            if (y + bh + 2 < y0 || y - 2 >= y1) continue;
            // the window moves; the snapshot under it stays in place
            const int top = y > y0 ? y : y0, end = y + bh < y1 ? y + bh : y1;
            if (top < end) gfx_blit_alpha_form(out, x, top, bw, end - top, &snap, x, top, 1, 0, level, w.form);
            if (edge_rows) {
                line_alpha_dotted_rows(out, x, y - 1, x + bw, y - 1, 1, edge_black, edge_alpha, y0, y1);
                line_alpha_dotted_rows(out, x - 1, y - 1, x - 1, y + bh + 1, 1, edge_black, edge_alpha, y0, y1);
            } else {
                line_alpha(out, x, y - 1, x + bw, y - 1, edge_black, edge_alpha, 0);
                line_alpha(out, x - 1, y - 1, x - 1, y + bh + 1, edge_black, edge_alpha, 0);
            }
        }
}

static SceneFadeRows block_move_work(uint32_t* out, const uint32_t* from, const uint32_t* live, int elapsed,
                                     int duration, int param) {
    const int bw = render_width / SCENEFADE_BLOCKS_X;
    const int bh = render_height / SCENEFADE_BLOCKS_Y;
    // The distance is taken in 64 bits. Past this limit every moved block and its edges lie
    // outside the frame whatever its direction, so the limit changes no pixel and keeps the
    // positions far from integer overflow in the blit and line clipping.
    const int64_t limit = (int64_t)(render_width > render_height ? render_width : render_height) +
                          2 * (int64_t)(bw > bh ? bw : bh) + 4;
    int64_t m = (int64_t)elapsed * param / duration;
    if (m > limit) m = limit;
    if (m < -limit) m = -limit;
    // 1200 blocks a frame: each tile of rows copies its live rows and draws the blocks' parts of them
    SceneFadeRows w = fade_work(
        [](const SceneFadeRows& w, int y0, int y1) {
            fade_tiles(y0, y1, [&](int t0, int t1) {
                // the blocks read the snapshot under themselves: the next tile's rows of it
                for (int y = t1; y < t1 + FADE_TILE_ROWS && y < render_height; y++)
                    prefetch_pixels(w.from + (size_t)y * render_width, render_width);
                frame_copy_rows(w.out, w.live, t0, t1);
                block_move_blocks(w, t0, t1, true);
            });
        },
        out, from, live, 255 - fade_t(elapsed, duration));
    w.m = m;
    w.form = gfx_coltab_form();
    return w;
}

static bool block_move_prepare(uint32_t* out, const uint32_t* from, const uint32_t* live, int elapsed, int duration,
                               int param, SceneFadeRows* work) {
    if (!out || !live || out == live || render_width < 2 || render_height < 2 || !line_alpha_lanes_usable(1))
        return false;
    *work = block_move_work(out, from, live, elapsed, duration, param);
    return true;
}

void scenefade_block_move(uint32_t* out, const uint32_t* from, const uint32_t* live, int elapsed, int duration,
                          int param) {
    SceneFadeRows work;
    if (block_move_prepare(out, from, live, elapsed, duration, param, &work)) {
        band_rows(render_height, [&](int y0, int y1) { work.rows(work, y0, y1); });
        return;
    }
    work = block_move_work(out, from, live, elapsed, duration, param);
    frame_copy(out, live);
    block_move_blocks(work, 0, render_height, false);
}

void scenefade_motion_init(uint32_t*) { scene_fade_store.motion_count = 0; }

static bool motion_prepare(uint32_t* out, const uint32_t*, const uint32_t* live, int elapsed, int duration, int,
                           SceneFadeRows* work) {
    SceneFadeState& s = scene_fade_store;
    const int half = duration / 2;
    // a store made for another render size is never written or read
    const bool store_fits = s.motion_frame_pixels == (int64_t)render_width * render_height;
    auto copy_live = [](const SceneFadeRows& w, int y0, int y1) {
        if (w.store) frame_copy_rows(w.store, w.live, y0, y1);
        frame_copy_rows(w.out, w.live, y0, y1);
    };
    *work = fade_work(copy_live, out, nullptr, live, 0);
    if (elapsed < half) {
        if (store_fits && s.motion_count < s.motion_usable) {
            work->store = s.motion_store[s.motion_count];
            s.motion_times[s.motion_count] = elapsed;
            s.motion_count++;
        }
        return true;
    }
    const int e = elapsed - half;
    int found = -1;
    if (store_fits)
        for (int i = s.motion_count - 1; i >= 0; i--)
            if (s.motion_times[i] <= e) {
                found = i;
                break;
            }
    if (found < 0) {
        log_text("full motion buffer");
        // out goes to the output in place of the live picture, so it must not keep an old frame
        return true;
    }
    work->store = s.motion_store[s.motion_count - 1 - found];
    work->level = half > 0 ? fade_scale(e, 255, half) : 255;
    work->rows = [](const SceneFadeRows& w, int y0, int y1) {
        frame_copy_rows(w.out, w.store, y0, y1);
        mmx_add_crossfade_rows(w.out, w.live, w.level, y0, y1);
    };
    return true;
}

void scenefade_motion(uint32_t* out, const uint32_t* from, const uint32_t* live, int elapsed, int duration, int param) {
    fade_by_rows(motion_prepare, out, from, live, elapsed, duration, param);
}

const SceneFadeEffect scene_fades[] = {
    {"cross",        nullptr,                     1, scenefade_cross,        nullptr,                      cross_prepare},
    {"adds",         nullptr,                     1, scenefade_adds,         nullptr,                      adds_prepare},
    {"stripe_shift", scenefade_stripe_shift_init, 1, scenefade_stripe_shift, scenefade_stripe_shift_param, stripe_shift_prepare},
    {"block_move",   scenefade_block_move_init,   1, scenefade_block_move,   nullptr,                      block_move_prepare},
    {"motion",       scenefade_motion_init,       0, scenefade_motion,       nullptr,                      motion_prepare},
    {nullptr,        nullptr,                     0, nullptr,                nullptr,                      nullptr},
};

// ---------------------------------------------------------------------------------------------
// The running fade

static int scene_fade_rows() {
    int n = 0;
    while (scene_fades[n].name) n++;
    return n;
}

void scene_fade_begin(int index, int duration, int param) {
    SceneFadeState& s = scene_fade_store;
    s.scene_fade_state = 1;
    s.scene_fade_index = (uint8_t)index;
    s.scene_fade_duration = duration;
    s.scene_fade_param = param;
}

void scene_fade_stop() { scene_fade_store.scene_fade_state = 0; }

int scene_fade_wants_snapshot() {
    const SceneFadeState& s = scene_fade_store;
    return s.scene_fade_state == 1 && s.scene_fade_index < scene_fade_rows() && scene_fades[s.scene_fade_index].needs_snapshot;
}

const SceneFadeEffect* scene_fade_frame(int* elapsed) {
    SceneFadeState& s = scene_fade_store;
    if (s.scene_fade_state == 0) return nullptr;
    if (s.scene_fade_index >= scene_fade_rows() || !scene_fades[s.scene_fade_index].frame) {
        s.scene_fade_state = 0;
        return nullptr;
    }
    const SceneFadeEffect& fx = scene_fades[s.scene_fade_index];
    if (s.scene_fade_state == 1) {
        s.scene_fade_start = show_time;
        s.scene_fade_state = 2;
        if (fx.init) fx.init(scene_frame);
    }
    if (s.scene_fade_state != 2) return nullptr;
    *elapsed = show_time - s.scene_fade_start;
    if (*elapsed >= s.scene_fade_duration) {
        s.scene_fade_state = 0;
        return nullptr;
    }
    return &fx;
}

