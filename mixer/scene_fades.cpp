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

void scenefade_cross(uint32_t* out, const uint32_t* from, const uint32_t* live, int elapsed, int duration, int) {
    frame_copy(out, from);
    mmx_blend_const(out, live, fade_t(elapsed, duration), -1);
}

void scenefade_adds(uint32_t* out, const uint32_t* from, const uint32_t* live, int elapsed, int duration, int) {
    frame_copy(out, from);
    mmx_add_crossfade(out, live, fade_t(elapsed, duration), -1);
}

int scenefade_stripe_shift_param(const char* text) {
    if (text && !strcmp(text, "ver")) return 1;
    return 0;
}

void scenefade_stripe_shift_init(uint32_t* snapshot) {
    Picture p = frame_picture(snapshot);
    picture_set_alpha(&p, 255);
}

void scenefade_stripe_shift(uint32_t* out, const uint32_t* from, const uint32_t* live, int elapsed, int duration,
                            int param) {
    const int c = fade_scale(elapsed, param == 0 ? render_width : render_height, duration);
    const int level = 255 - fade_t(elapsed, duration);
    const int a = fade_scale(elapsed, 100, duration) + 20;
    const Picture snap = frame_picture(from);
    const int extent = param == 0 ? render_height : render_width;
    static int offsets[(RENDER_WIDTH_MAX > RENDER_HEIGHT_MAX ? RENDER_WIDTH_MAX : RENDER_HEIGHT_MAX) / 16 + 1];
    const int stripes = (extent + 15) / 16;
    if (stripes > (int)(sizeof offsets / sizeof offsets[0])) return;
    for (int k = 0; k < stripes; k++) {
        // remainder truncating towards zero: a band whose phase lies before the start swings back
        const int phase = (int)(((int64_t)show_time - (int64_t)k * 16 * a) % duration);
        offsets[k] = (int)(c * sin(phase * 6.283185306 / duration));
    }
    // Stripes cover rows (horizontal) or columns (vertical) of their own, so each tile of rows
    // copies its live rows and draws every stripe's part of them while they are in cache; the
    // blend table's form is looked at once, not by each of the many blits.
    const int form = gfx_coltab_form();
    const bool copy = out && live && out != live;
    band_rows(render_height, [&](int b0, int b1) {
        fade_tiles(b0, b1, [&](int y0, int y1) {
            // the next tile's pieces of the snapshot
            if (param == 1)
                for (int k = 0; k < stripes; k++)
                    for (int y = y1; y < y1 + FADE_TILE_ROWS && y < b1; y++) {
                        const int sy = y - offsets[k];
                        if (sy >= 0 && sy < render_height) prefetch_pixels(from + (size_t)sy * render_width + k * 16, 16);
                    }
            if (copy) frame_copy_rows(out, live, y0, y1);
            for (int k = 0; k < stripes; k++) {
                const int first = param == 0 ? k * 16 : offsets[k];
                const int top = first > y0 ? first : y0;
                const int last = param == 0 ? k * 16 + 16 : offsets[k] + render_height;
                const int end = last < y1 ? last : y1;
                if (top >= end) continue;
                if (param == 0)
                    gfx_blit_alpha_form(out, offsets[k], top, render_width, end - top, &snap, 0, top, 1, 0, level, form);
                else
                    gfx_blit_alpha_form(out, k * 16, top, 16, end - top, &snap, k * 16, top - offsets[k], 1, 0, level,
                                        form);
            }
        });
    });
}

void scenefade_block_move_init(uint32_t* snapshot) {
    for (int i = 0; i < SCENEFADE_BLOCKS; i++) scene_fade_store.block_dirs[i] = (uint8_t)(util_rand() % 8);
    mmx_scale(snapshot, 0x00E0E0E0u);
    Picture p = frame_picture(snapshot);
    picture_set_alpha(&p, 255);
}

void scenefade_block_move(uint32_t* out, const uint32_t* from, const uint32_t* live, int elapsed, int duration,
                          int param) {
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
    const int level = 255 - fade_t(elapsed, duration);
    const int edge_alpha = level / 2;
    const Picture snap = frame_picture(from);
    const int form = gfx_coltab_form();
    // Every block's blit and edges, in block order, on rows y0 .. y1 - 1 only: a block writes rows
    // y - 2 .. y + bh + 2 at most (its edges' pairs and their clip's hold included).
    auto blocks = [&](int y0, int y1, bool edge_rows) {
        for (int r = 0; r < SCENEFADE_BLOCKS_Y; r++)
            for (int c = 0; c < SCENEFADE_BLOCKS_X; c++) {
                const int dir = scene_fade_store.block_dirs[r * SCENEFADE_BLOCKS_X + c] & 7;
                const int x = c * bw + (int)(block_dir_x[dir] * m);
                const int y = r * bh + (int)(block_dir_y[dir] * m);
                if (y + bh + 2 < y0 || y - 2 >= y1) continue;
                // the window moves; the snapshot under it stays in place
                const int top = y > y0 ? y : y0, end = y + bh < y1 ? y + bh : y1;
                if (top < end) gfx_blit_alpha_form(out, x, top, bw, end - top, &snap, x, top, 1, 0, level, form);
                if (edge_rows) {
                    line_alpha_dotted_rows(out, x, y - 1, x + bw, y - 1, 1, edge_black, edge_alpha, y0, y1);
                    line_alpha_dotted_rows(out, x - 1, y - 1, x - 1, y + bh + 1, 1, edge_black, edge_alpha, y0, y1);
                } else {
                    line_alpha(out, x, y - 1, x + bw, y - 1, edge_black, edge_alpha, 0);
                    line_alpha(out, x - 1, y - 1, x - 1, y + bh + 1, edge_black, edge_alpha, 0);
                }
            }
    };
    // 1200 blocks a frame: each tile of rows copies its live rows and draws the blocks' parts of
    // them, where the edges have a form drawn by rows
    if (out && live && out != live && render_width >= 2 && render_height >= 2 && line_alpha_lanes_usable(1)) {
        band_rows(render_height, [&](int b0, int b1) {
            fade_tiles(b0, b1, [&](int y0, int y1) {
                // the blocks read the snapshot under themselves: the next tile's rows of it
                for (int y = y1; y < y1 + FADE_TILE_ROWS && y < b1; y++)
                    prefetch_pixels(from + (size_t)y * render_width, render_width);
                frame_copy_rows(out, live, y0, y1);
                blocks(y0, y1, true);
            });
        });
        return;
    }
    frame_copy(out, live);
    blocks(0, render_height, false);
}

void scenefade_motion_init(uint32_t*) { scene_fade_store.motion_count = 0; }

void scenefade_motion(uint32_t* out, const uint32_t*, const uint32_t* live, int elapsed, int duration, int) {
    SceneFadeState& s = scene_fade_store;
    const int half = duration / 2;
    // a store made for another render size is never written or read
    const bool store_fits = s.motion_frame_pixels == (int64_t)render_width * render_height;
    if (elapsed < half) {
        if (store_fits && s.motion_count < s.motion_usable) {
            frame_copy(s.motion_store[s.motion_count], live);
            s.motion_times[s.motion_count] = elapsed;
            s.motion_count++;
        }
        frame_copy(out, live);
        return;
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
        frame_copy(out, live);
        return;
    }
    frame_copy(out, s.motion_store[s.motion_count - 1 - found]);
    mmx_add_crossfade(out, live, half > 0 ? fade_scale(e, 255, half) : 255, -1);
}

const SceneFadeEffect scene_fades[] = {
    {"cross",        nullptr,                     1, scenefade_cross,        nullptr},
    {"adds",         nullptr,                     1, scenefade_adds,         nullptr},
    {"stripe_shift", scenefade_stripe_shift_init, 1, scenefade_stripe_shift, scenefade_stripe_shift_param},
    {"block_move",   scenefade_block_move_init,   1, scenefade_block_move,   nullptr},
    {"motion",       scenefade_motion_init,       0, scenefade_motion,       nullptr},
    {nullptr,        nullptr,                     0, nullptr,                nullptr},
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

void scene_fade_step() {
    SceneFadeState& s = scene_fade_store;
    if (s.scene_fade_state == 0) return;
    if (s.scene_fade_index >= scene_fade_rows() || !scene_fades[s.scene_fade_index].frame) {
        s.scene_fade_state = 0;
        return;
    }
    const SceneFadeEffect& fx = scene_fades[s.scene_fade_index];
    if (s.scene_fade_state == 1) {
        s.scene_fade_start = show_time;
        s.scene_fade_state = 2;
        if (fx.init) fx.init(scene_frame);
    }
    if (s.scene_fade_state == 2) {
        const int elapsed = show_time - s.scene_fade_start;
        if (elapsed >= s.scene_fade_duration) {
            s.scene_fade_state = 0;
            return;
        }
        fx.frame(scene_frame2, scene_frame, output_frame, elapsed, s.scene_fade_duration, s.scene_fade_param);
        swap_ptr(&scene_frame2, &output_frame);
    }
}
