#include "mixer/overlays.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/band_pool.h"
#include "base/frame.h"
#include "base/fft.h"
#include "base/util.h"
#include "gfx/font.h"
#include "gfx/gfxlib.h"
#include "gfx/line_batch.h"
#include "gfx/picture.h"
#include "gfx/pixel_ops.h"
#include "gfx/raster.h"

static bool fade_prepare(int level, int param, OverlayRows* work);
static bool rgb_split_prepare(int level, int param, OverlayRows* work);
static bool pic_prepare(int level, int param, OverlayRows* work);

OverlayEffect overlay_effects[OVERLAY_EFFECTS + 1] = {
    {"fade", overlayfx_fade, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, fade_prepare},
    {"rgb_split", overlayfx_rgb_split, overlayfx_rgb_split_param, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0,
     rgb_split_prepare},
    {"fft_osci", overlayfx_fft_osci, overlayfx_fft_osci_param, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0},
    {"fft_hex", overlayfx_fft_hex, overlayfx_xy_param, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0},
    {"fft_lines", overlayfx_fft_lines, overlayfx_xy_param, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0},
    {"flash", overlayfx_flash, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0},
    {"pic", overlayfx_pic, overlayfx_pic_param, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, pic_prepare},
    {nullptr, nullptr, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
};

Picture* overlay_picture;

static const uint8_t overlay_white[3] = {255, 255, 255};

// Spectrum values scaled by 1 / level reach far beyond any frame at low levels; a bound keeps
// the int conversion and the line clipper's deltas defined (NaN from a track counts as 0).
constexpr double OVERLAY_SCALED_MAX = 1 << 20;

static int overlay_scaled(double value) {
    if (!(value == value)) return 0;
    if (value > OVERLAY_SCALED_MAX) value = OVERLAY_SCALED_MAX;
    if (value < -OVERLAY_SCALED_MAX) value = -OVERLAY_SCALED_MAX;
    return (int)value;
}

void overlayfx_alloc_buffers() {
    const size_t pixels = (size_t)render_width * (size_t)(render_height + 1);
    for (OverlayEffect* fx = overlay_effects; fx->name; fx++) {
        if (!fx->needs_snapshot) continue;
        free_mem(&fx->buffer);
        alloc_mem(&fx->buffer, pixels * sizeof(uint32_t));
    }
}

int overlay_level(const OverlayEffect* fx, int t) {
    int64_t e = (int64_t)t - fx->start_ms;
    if (e < 0) e = 0;  // a jump back in show time restarts the attack instead of going below low
    int64_t lo = (int64_t)fx->low * 2047 / 100, hi = (int64_t)fx->high * 2047 / 100;
    if (lo > hi) {
        const int64_t swap = lo;
        lo = hi;
        hi = swap;
    }
    // 64 bits: e x (hi - lo) reaches 9999999 x 2047
    if (e < fx->attack) return (int)(fx->attack ? lo + e * (hi - lo) / fx->attack : lo);
    if (e < (int64_t)fx->attack + fx->hold) return (int)hi;
    if (e < fx->total)
        return (int)(fx->release ? hi - (hi - lo) * (e - fx->attack - fx->hold) / fx->release : lo);
    return -1;
}

uint8_t overlay_count;

OverlayEffect* overlay_find(const char* name) {
    for (OverlayEffect* fx = overlay_effects; fx->name; fx++)
        if (!strcmp(fx->name, name)) return fx;
    return nullptr;
}

int overlay_switch(const char* name, const char* word) {
    OverlayEffect* fx = overlay_find(name);
    if (!fx || !fx->active) return 0;
    if (!strcmp(word, "end")) {
        fx->active = 0;
        // the mixer lowers the count only for envelopes that run out
        if (overlay_count) overlay_count--;
    } else if (!strcmp(word, "on") || !strcmp(word, "off")) {
        fx->started = strcmp(word, "on") ? 0 : 1;
    } else {
        return 0;
    }
    return 1;
}

void overlay_start(const char* name, const int envelope[3], const int range[2], const char* arg) {
    OverlayEffect* fx = overlay_find(name);
    if (!fx || fx->active) return;
    fx->active = 1;
    overlay_count++;
    fx->attack = envelope[0];
    fx->hold = envelope[1];
    fx->release = envelope[2];
    fx->total = envelope[0] + envelope[1] + envelope[2];
    fx->low = range[0];
    fx->high = range[1];
    fx->start_ms = -1;  // starts at the next mixer frame
    fx->param = fx->param_parser ? fx->param_parser(arg) : atoi(arg);
}

int overlay_frame_levels(OverlayEffect** draw, int* level) {
    int n = 0;
    if (!overlay_count) return 0;
    for (OverlayEffect* fx = overlay_effects; fx->name; fx++) {
        if (!fx->active) continue;
        if (fx->start_ms == -1) {
            fx->start_ms = show_time;
            fx->started = 1;
        }
        const int l = overlay_level(fx, show_time);
        if (l < 0) {
            fx->active = 0;
            if (overlay_count) overlay_count--;
            continue;
        }
        if (fx->started) draw[n] = fx, level[n++] = l;
    }
    return n;
}

void overlay_step() {
    OverlayEffect* draw[OVERLAY_EFFECTS];
    int level[OVERLAY_EFFECTS];
    const int n = overlay_frame_levels(draw, level);
    for (int i = 0; i < n && output_frame; i++) draw[i]->frame(output_frame, draw[i]->buffer, level[i], draw[i]->param);
}

static inline int overlay_v(int level) { return level * 255 / 2047; }

// A row-local effect over the whole frame, in bands.
static void draw_by_rows(bool (*prepare)(int, int, OverlayRows*), uint32_t* frame, int level, int param) {
    OverlayRows work;
    if (prepare(level, param, &work)) band_rows(render_height, [&](int y0, int y1) { work.rows(frame, work, y0, y1); });
}

static bool fade_prepare(int level, int, OverlayRows* work) {
    const uint32_t v = (uint32_t)overlay_v(level) & 0xFF;
    *work = {[](uint32_t* frame, const OverlayRows& w, int y0, int y1) { mmx_scale_rows(frame, (uint32_t)w.a, y0, y1); },
             (int)(v | v << 8 | v << 16), 0, 0};
    return true;
}

void overlayfx_fade(uint32_t* frame, uint32_t*, int level, int param) { draw_by_rows(fade_prepare, frame, level, param); }

void overlayfx_flash(uint32_t* frame, uint32_t*, int level, int) {
    const uint32_t v = (uint32_t)overlay_v(level) & 0xFF;
    mmx_add_color(frame, v | v << 8 | v << 16, render_width * render_height);
}

int overlayfx_rgb_split_param(const char* text) {
    if (!strcmp(text, "rnd")) return 32;
    return atoi(text);
}

// Rows y0 .. y1 - 1: channel c moved n pixels left, the row's end mirrored into the gap.
static void split_left(uint32_t* frame, int c, int n, int y0, int y1) {
    const int w = render_width;
    for (int y = y0; y < y1; y++) {
        uint8_t* row = (uint8_t*)(frame + (size_t)y * w);
        for (int x = 0; x <= w - n - 1; x++) row[4 * x + c] = row[4 * (x + n) + c];
        for (int j = 0; j < n; j++) row[4 * (w - n + j) + c] = row[4 * (w - 1 - j) + c];
    }
}

// Rows y0 .. y1 - 1: channel c moved n pixels right, the row's start mirrored into the gap.
static void split_right(uint32_t* frame, int c, int n, int y0, int y1) {
    const int w = render_width;
    for (int y = y0; y < y1; y++) {
        uint8_t* row = (uint8_t*)(frame + (size_t)y * w);
        for (int x = w - 1; x >= n; x--) row[4 * x + c] = row[4 * (x - n) + c];
        for (int j = 0; j < n; j++) row[4 * (n - 1 - j) + c] = row[4 * j + c];
    }
}

static bool rgb_split_prepare(int level, int param, OverlayRows* work) {
    int n;
    if (param & 32) {
        n = level > 0 ? (util_rand() % level) * 255 / 2047 : 0;
        param &= ~32;
    } else {
        n = overlay_v(level);
    }
    // a shift of the whole row or more would read outside it on narrow frames
    if (n > render_width - 1) n = render_width - 1;
    if (n <= 0 || param < 0 || param > 2) return false;
    // each row moves within itself: its rows take both moves while they are in cache
    *work = {[](uint32_t* frame, const OverlayRows& w, int y0, int y1) {
                 // byte offsets of B, G, R in a pixel: moved left, moved right
                 static const int moves[3][2] = {{0, 2}, {0, 1}, {1, 2}};
                 split_left(frame, moves[w.b][0], w.a, y0, y1);
                 split_right(frame, moves[w.b][1], w.a, y0, y1);
             },
             n, param, 0};
    return true;
}

void overlayfx_rgb_split(uint32_t* frame, uint32_t*, int level, int param) {
    draw_by_rows(rgb_split_prepare, frame, level, param);
}

int overlayfx_fft_osci_param(const char* text) {
    char field[LINE_FIELD_MAX];
    line_field(text, field, 0, '-', 1);
    const uint32_t x = (uint32_t)atoi(field);
    line_field(text, field, 1, '-', 1);
    const uint32_t y = (uint32_t)atoi(field);
    uint32_t param = y * 1024u + x;
    for (int i = 2; i < 4; i++) {
        line_field(text, field, i, '-', 1);
        if (!strcmp(field, "line")) param |= 1u << 24;
        if (!strcmp(field, "vell")) param |= 1u << 25;
    }
    return (int)param;
}

void overlayfx_fft_osci(uint32_t* frame, uint32_t*, int level, int param) {
    if (level <= 0) return;
    const float* F = fft_current_frame();
    const int v = overlay_v(level);
    int cx, cy, lines, rings;
    if (param == 0) {
        cx = render_width / 2;
        cy = render_height / 2;
        lines = 1;
        rings = 0;
    } else {
        cx = param % 1024;
        cy = (param / 1024) % 1024;
        lines = (param >> 24) & 1;
        rings = (param >> 25) & 1;
    }
    if (lines) {
        // 1024 lines, long ones at low levels: drawn in bands of rows, each band every line's part
        // of its rows in order, where the lines have a row form
        LineAlphaSegment seg[128 * 8];
        int n = 0;
        auto add = [&](int x0, int y0, int x1, int y1, int a) {
            seg[n++] = {x0, y0, x1, y1, a, {overlay_white[0], overlay_white[1], overlay_white[2]}};
        };
        for (int i = 0; i < 128; i++) {
            const int h = overlay_scaled(F[i] * 2047000.0 / level);
            const int a = v * (127 - i) / 128;
            const int X = cx + 4 * i;
            add(X, cy, X, cy - h, a);
            add(X, cy - h, X + 4, cy, a);
            add(X, cy, X, cy + h, a);
            add(X, cy + h, X + 4, cy, a);
            const int L = cx - 4 * i - 1;
            add(L, cy, L, cy - h + 1, a);
            add(L, cy - h + 1, L - 4, cy + 1, a);
            add(L, cy, L, cy + h + 1, a);
            add(L, cy + h + 1, L - 4, cy + 1, a);
        }
        if (line_alpha_segments_rows_usable(1))
            band_rows(render_height, [&](int y0, int y1) { line_alpha_segments_rows(frame, seg, n, 1, y0, y1); });
        else
            line_alpha_segments(frame, seg, n, 1);
    }
    if (rings) {
        // a ring wider than the distance to the frame's farthest corner draws nothing; skipping it
        // keeps huge radii (low levels) from costing a step per radius unit
        const double fx = fmax(fabs((double)cx), fabs((double)cx - (render_width - 1)));
        const double fy = fmax(fabs((double)cy), fabs((double)cy - (render_height - 1)));
        const int farthest = (int)ceil(sqrt(fx * fx + fy * fy)) + 2;
        int radius[512], n = 0;
        for (int i = 0; i < 512; i++) {
            const int h = overlay_scaled(F[i] * 2047000.0 / level);
            if (h >= 0 && h <= farthest) radius[n++] = h;
        }
        // each band every ring's part of its rows, in order
        band_rows(render_height, [&](int y0, int y1) {
            for (int i = 0; i < n; i++) {
                const int h = radius[i];
                gfx_ring_blend_rows(frame, cx, cy, h, overlay_white, (h < 255 ? h : 255) * v / 256, y0, y1);
            }
        });
    }
}

int overlayfx_xy_param(const char* text) {
    char field[LINE_FIELD_MAX];
    line_field(text, field, 0, '-', 1);
    const uint32_t x = (uint32_t)atoi(field);
    line_field(text, field, 1, '-', 1);
    const uint32_t y = (uint32_t)atoi(field);
    return (int)(x + y * 1024u);
}

void overlayfx_fft_hex(uint32_t* frame, uint32_t*, int level, int param) {
    const float* F = fft_current_frame();
    const int x0 = param % 1024, y0 = (param / 1024) % 1024;
    const int count = level * 512 / 2047;
    // the values stand in 48 lines 8 rows apart, each text 6 rows high: a band of lines draws
    // rows no other band draws
    band_rows(48, [&](int line0, int line1) {
        for (int line = line0; line < line1; line++)
            for (int i = line; i < count; i += 48)
                font_plot_printf(frame, x0 + (i / 48) * 128, y0 + line * 8, 1, "%.7f", (double)F[i]);
    });
}

// The steps of the paths, (p, q) of each spectrum pair at a path's length: they depend on the
// length alone, and every path of a depth has the same length, so each length's 256 steps are
// made once a frame instead of once a path.
constexpr int FFT_STEP_LENGTHS = 16;
struct FftSteps {
    const float* F;
    int level;
    int lengths = 0;
    int length[FFT_STEP_LENGTHS];
    int pq[FFT_STEP_LENGTHS][512];

    static void fill(int* out, const float* F, int length, int level) {
        for (int i = 0; i < 512; i++) out[i] = overlay_scaled(F[i] * length * 2047 / level);
    }
    // null when every place is taken by another length
    const int* of(int len) {
        if (const int* known = find(len)) return known;
        if (lengths == FFT_STEP_LENGTHS) return nullptr;
        length[lengths] = len;
        fill(pq[lengths], F, len, level);
        return pq[lengths++];
    }
    // the steps already made for len, or null: reads only, so paths may walk at once
    const int* find(int len) const {
        for (int k = 0; k < lengths; k++)
            if (length[k] == len) return pq[k];
        return nullptr;
    }
};

// The lines of a path from (x, y) in the order they are drawn, each given to line(x0, y0, x1, y1);
// at depth, three branches from the path's points at steps 128, 256 and 384.
template <class Line>
static void fft_lines_walk(const FftSteps& steps, int x, int y, float angle, int length, int depth, Line& line) {
    int own[512];
    const int* pq = steps.find(length);
    if (!pq) FftSteps::fill(own, steps.F, length, steps.level), pq = own;
    const double s = sin(angle), c = cos(angle);
    float side = 1.0f;
    int previous_x = -1;  // x of the point the pen came from; -1 before the first step
    for (int i = 0; i < 512; i += 2) {
        const int p = pq[i];
        const int q = pq[i + 1];
        const int nx = overlay_scaled(x + p * s + q * c);
        const int ny = overlay_scaled(y + p * c - q * s);
        if (previous_x != -1) {
            line(x, y, nx, ny);
            if ((i == 128 || i == 256 || i == 384) && depth) {
                fft_lines_walk(steps, nx, ny, (float)((angle + 0.392699081625) * side), length * 80 / 100, depth - 1,
                               line);
                side = -side;
            }
        }
        previous_x = x;
        x = nx;
        y = ny;
    }
}

void overlayfx_fft_lines_draw(uint32_t* frame, int x, int y, float angle, int length, int level, int depth) {
    if (level <= 0) return;
    const int alpha = level * 255 / 2047;
    auto line = [&](int x0, int y0, int x1, int y1) {
        if (alpha) line_alpha(frame, x0, y0, x1, y1, overlay_white, alpha, 1);
    };
    FftSteps steps{fft_current_frame(), level};
    for (int d = depth, len = length; d >= 0 && steps.of(len); d--) len = len * 80 / 100;
    fft_lines_walk(steps, x, y, angle, length, depth, line);
}

// Eight paths of depth 2: 255 lines a path and three branches of 255 + 3 x 255 each.
constexpr int FFT_PATHS = 8;
constexpr int FFT_PATH_LINES = 255 + 3 * (255 + 3 * 255);
struct FftLine {
    int32_t x0, y0, x1, y1;
};
static FftLine fft_lines_list[FFT_PATHS * FFT_PATH_LINES];

void overlayfx_fft_lines(uint32_t* frame, uint32_t*, int level, int param) {
    int x = 640, y = 360;
    if (param) {
        x = param % 1024;
        y = (param / 1024) % 1024;
    }
    const int alpha = level * 255 / 2047;
    if (level <= 0 || !alpha) return;
    if (!line_alpha_segments_rows_usable(1)) {
        for (double angle = 0.0; angle < 6.283185306; angle += 0.78539816325)
            overlayfx_fft_lines_draw(frame, x, y, (float)angle, 40, level, 2);
        return;
    }
    // some 26000 short lines a frame: each path's gathered in order in a place of its own, the
    // paths at once, then drawn in bands of rows, each band every line's part of its rows, path
    // after path; the steps of every depth are made first, so the walks only read them
    float angles[FFT_PATHS];
    int paths = 0;
    for (double angle = 0.0; angle < 6.283185306 && paths < FFT_PATHS; angle += 0.78539816325)
        angles[paths++] = (float)angle;
    FftSteps steps{fft_current_frame(), level};
    for (int d = 2, len = 40; d >= 0 && steps.of(len); d--) len = len * 80 / 100;
    int count[FFT_PATHS];
    band_rows(
        paths,
        [&](int p0, int p1) {
            for (int p = p0; p < p1; p++) {
                FftLine* list = fft_lines_list + (size_t)p * FFT_PATH_LINES;
                int n = 0;
                auto add = [&](int x0, int y0, int x1, int y1) {
                    if (n < FFT_PATH_LINES) list[n++] = {x0, y0, x1, y1};
                };
                fft_lines_walk(steps, x, y, angles[p], 40, 2, add);
                count[p] = n;
            }
        },
        paths);
    band_rows(render_height, [&](int y_begin, int y_end) {
        for (int p = 0; p < paths; p++) {
            const FftLine* list = fft_lines_list + (size_t)p * FFT_PATH_LINES;
            for (int i = 0; i < count[p]; i++) {
                const FftLine& l = list[i];
                // line_alpha_rows' own test, here without a call for the many lines elsewhere
                const int top = std::min(l.y0, l.y1), bottom = std::max(l.y0, l.y1);
                if ((int64_t)bottom + 1 < y_begin || (int64_t)top - 1 >= y_end) continue;
                line_alpha_rows(frame, l.x0, l.y0, l.x1, l.y1, overlay_white, alpha, 1, y_begin, y_end);
            }
        }
    });
}

int overlayfx_pic_param(const char* text) {
    char copy[128];  // the name and its colour suffix, at most 127 characters
    text_copy(copy, text, sizeof copy);
    int param = 0;
    char* cut = copy[0] ? strstr(copy + 1, "+col:") : nullptr;
    if (cut) {
        *cut = 0;
        unsigned colour = 0;
        if (sscanf(cut + 5, "%x", &colour) == 1) param = (int)colour;
    }
    overlay_picture = piclib_find(copy);
    return param;
}

static bool pic_prepare(int level, int param, OverlayRows* work) {
    if (!overlay_picture) return false;
    *work = {[](uint32_t* frame, const OverlayRows& w, int y0, int y1) {
                 gfx_blit_alpha_form(frame, 0, y0, -1, y1 - y0, overlay_picture, 0, y0, 1, (uint32_t)w.a, w.b, w.c);
             },
             param, overlay_v(level), gfx_coltab_form()};
    return true;
}

void overlayfx_pic(uint32_t* frame, uint32_t*, int level, int param) { draw_by_rows(pic_prepare, frame, level, param); }
