#include "posteffects/fx_warps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/band_pool.h"
#include "base/forms.h"
#include "base/frame.h"
#include "base/util.h"
#include "gfx/pixel_avx2.h"
#include "gfx/pixel_avx512.h"
#include "gfx/pixel_ops.h"
#include "mixer/input_state.h"
#include "posteffects/effect_keys.h"
#include "posteffects/fade_rules.h"
#include "posteffects/fx_bands.h"
#include "posteffects/posteffects.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#ifndef FX_WARPS_ONCE
#define FX_WARPS_ONCE

static const int LENS_HALF = POSTEFFECT_LENS_SIZE / 2;
static const int LENS_CELLS = POSTEFFECT_LENS_SIZE * POSTEFFECT_LENS_SIZE;
static const int SPHERE_RAYS = 512;
static const int SPHERE_REACH = 1024;  // pixels farther from the centre are never searched

// Per instance: the displacement along every ray, and for every ray and distance the source pixel
// its search ends on (-1: none); the fast form keeps there the pixel's value, distance-major.
struct Sphere3dBuffers {
    int32_t* displacement;  // SPHERE_RAYS x 512, entries past a ray's length stay 0
    int32_t* found;         // SPHERE_RAYS x SPHERE_REACH
};
static Sphere3dBuffers sphere3d_buffers[POSTEFFECT_INSTANCES];

// The remap's ball: source pixel indices for the offsets |dx|, |dy| < sphere_radius from its centre,
// (2 r - 1) square, -1 outside the ball; per row the largest |dx| inside it. Everything else copies.
static int32_t* sphere_map;
static int32_t* sphere_map_span;
static int sphere_radius, sphere_map_frame_w, sphere_map_frame_h;
// Per pixel, distance x 512 + ray (the fast form's found index; distance SPHERE_REACH beyond the
// reach, which no ray reaches); and the largest distance a pixel has, plus one, at most SPHERE_REACH.
static int32_t* sphere_keys;
static int sphere_reach;
// The 16-lane form: the rays' pixel indices step-major in groups of 16 rays (group x 512 x 16, 0
// past a ray's length), each group's longest ray, and per 16 pixels of the frame whether every
// one lies nearer than its ray's length (its search then never runs off).
static int32_t* sphere_group_rays;
static int32_t sphere_group_length[SPHERE_RAYS / 16];
static uint8_t* sphere_block_inside;

static void exchange(ModuleCall* call, uint32_t** other) { swap_ptr(call->frame, other); }

// The mouse held inside the frame, so every window and map read stays where it may.
static void mouse_in_frame(int* mx, int* my) {
    *mx = clamp_int(input_state.mouse_x, 0, render_width - 1);
    *my = clamp_int(input_state.mouse_y, 0, render_height - 1);
}

// ---- LENS/TWIRL ----

static int32_t lens_entry_clamped(long long v) {
    // a map entry indexes the 440 x 440 window
    if (v < 0) return 0;
    if (v >= LENS_CELLS) return LENS_CELLS - 1;
    return (int32_t)v;
}

// Rows i0 .. i1 - 1 of the lens map. The sizes come by value: held in a closure, each store
// into the map would reload them.
static void lens_map_rows(int32_t* map, int width, int height, float strength, int i0, int i1) {
    const int a = width / 2, hh = height / 2;
    const double q = (double)(a / 2) * (a / 2);
    const double b = std::trunc(std::sqrt((double)width * a / 2 + (double)height * hh / 2));
    for (int i = i0; i < i1; i++)
        for (int j = 0; j < width; j++) {
            const int dy = hh - i, dx = a - j;
            const int f = (int)std::sqrt((double)dy * dy + (double)dx * dx);
            long long entry;
            if (f > a) {
                entry = (long long)width * i + j;
            } else {
                const double root = std::sqrt(std::fmax(0.0, (double)a * a + q - (double)dx * dx - (double)dy * dy));
                const double k = a / (a + 1 + 4.0 * strength * root * (b - f) / b);
                entry = a + (long long)width * (hh - (long long)std::trunc(dy * k)) - (long long)std::trunc(dx * k);
            }
            map[i * width + j] = lens_entry_clamped(entry);
        }
}

static void twirl_map_rows(int32_t* map, int width, int height, float strength, int i0, int i1) {
    const int b = width / 2;
    for (int i = i0; i < i1; i++)
        for (int j = 0; j < width; j++) {
            const int dx = b - j, dy = b - i;
            const int dyh = height / 2 - i;
            const double dist = std::sqrt((double)dx * dx + (double)dyh * dyh);
            long long entry;
            if (dist > b) {
                entry = (long long)width * i + j;
            } else {
                const double t = 1.0 - dist / b;
                const double angle = -(t * t * strength * 4.0);
                const double sn = std::sin(angle), cs = std::cos(angle);
                const long long y = (long long)std::trunc(dx * sn + dy * cs);
                const long long x = (long long)std::trunc(dx * cs - dy * sn);
                entry = b + (long long)width * (height / 2 - y) - x;
            }
            map[i * width + j] = lens_entry_clamped(entry);
        }
}

// The maps are rebuilt in the frame whose level moved: every entry depends on its row and column
// alone, so the rows go in bands.
void fx_lens_build_map(int32_t* map, int width, int height, float strength) {
    if (!map) return;
    fx_band_rows(height, [=](int i0, int i1) { lens_map_rows(map, width, height, strength, i0, i1); });
}

void fx_twirl_build_map(int32_t* map, int width, int height, float strength) {
    if (!map) return;
    fx_band_rows(height, [=](int i0, int i1) { twirl_map_rows(map, width, height, strength, i0, i1); });
}

// The map of the instance's kind, rebuilt when the shared level moved since this instance built it.
static const int32_t* lens_twirl_map(int slot, int kind) {
    PosteffectStores* st = &posteffect_stores[slot];
    if (kind == 0) {
        int level = clamp_int(lens_level, 0, 255);
        if (level != lens_built_level[slot]) {
            fx_lens_build_map(st->lens_map, POSTEFFECT_LENS_SIZE, POSTEFFECT_LENS_SIZE, (float)level * (1.0f / 255.0f));
            lens_built_level[slot] = level;
        }
        return st->lens_map;
    }
    int level = clamp_int(twirl_level, 0, 255);
    if (level != twirl_built_level[slot]) {
        fx_twirl_build_map(st->twirl_map, POSTEFFECT_LENS_SIZE, POSTEFFECT_LENS_SIZE, 1.0f - (float)level * 0.0078125f);
        twirl_built_level[slot] = level;
    }
    return st->twirl_map;
}

// Outside its disc either map is the identity (the lens's f > a, the twirl's dist > b), and a
// window cell drawn from itself leaves the frame as it was: only the disc's cells are gathered and
// drawn back. Row i's are lo .. hi - 1.
struct LensSpan {
    int lo, hi;
};
struct LensSpans {
    LensSpan row[2][POSTEFFECT_LENS_SIZE];  // lens, twirl
    // the work of rows 0 .. i - 1: a row copies its S cells out of the frame, then gathers its
    // disc's cells and copies them back, each about twice a copied cell's time
    int64_t work[2][POSTEFFECT_LENS_SIZE + 1];
};

static LensSpans lens_spans_build() {
    LensSpans t{};
    const int c = LENS_HALF;
    // the lens moves the cells with (int) sqrt(d2) <= c, that is d2 < (c + 1)^2; the twirl those
    // with sqrt(d2) <= c
    const long long reach[2] = {(long long)(c + 1) * (c + 1) - 1, (long long)c * c};
    for (int kind = 0; kind < 2; kind++)
        for (int i = 0; i < POSTEFFECT_LENS_SIZE; i++) {
            const long long left = reach[kind] - (long long)(c - i) * (c - i);
            LensSpan span = {0, 0};
            if (left >= 0) {
                long long m = (long long)std::sqrt((double)left);
                while (m * m > left) m--;
                while ((m + 1) * (m + 1) <= left) m++;
                span.lo = (int)std::max<long long>(0, c - m);
                span.hi = (int)std::min<long long>(POSTEFFECT_LENS_SIZE, c + m + 1);
            }
            t.row[kind][i] = span;
            t.work[kind][i + 1] = t.work[kind][i] + POSTEFFECT_LENS_SIZE + 2 * (span.hi - span.lo);
        }
    return t;
}

static const LensSpans& lens_spans() {
    static const LensSpans spans = lens_spans_build();
    return spans;
}

void fx_lens_twirl_spans(int kind, int row, int* lo, int* hi) {
    const bool ok = (kind == 0 || kind == 1) && row >= 0 && row < POSTEFFECT_LENS_SIZE;
    const LensSpan span = ok ? lens_spans().row[kind][row] : LensSpan{0, 0};
    *lo = span.lo;
    *hi = span.hi;
}

// The window's rows in one band a thread, cut where the work is even. Both passes take the same
// cut and the pool gives a band to the same thread in both, so the frame rows a band copies out
// are still in its cache when it draws them back; small bands taken as threads came free met
// them in another core's cache.
static int lens_twirl_parts(int kind, BandPart* part) {
    const int64_t* work = lens_spans().work[kind];
    const int S = POSTEFFECT_LENS_SIZE, bands = std::min(band_count(S, 1), BAND_PARTS_MAX);
    int r = 0;
    for (int k = 0; k < bands; k++) {
        const int64_t until = (work[S] * (k + 1) + bands - 1) / bands;
        const int e = (int)(std::lower_bound(work + r, work + S + 1, until) - work);
        part[k] = {r, e};
        r = e;
    }
    return bands;
}

void fx_lens_twirl_apply(ModuleCall* call) {
    const PosteffectState* s = static_cast<const PosteffectState*>(call->params);
    int slot = call->slot;
    if (slot >= POSTEFFECT_INSTANCES || !call->frame || !*call->frame) return;
    uint32_t* window = work_frames[slot];
    uint32_t* out = work_frames2[slot];
    // the 440 x 440 window lives in the work frames: a smaller render size cannot hold it
    if (!window || !out || frame_pixels() < (size_t)LENS_CELLS) return;
    const int kind = s->lens_twirl_kind ? 1 : 0;
    const int32_t* map = lens_twirl_map(slot, kind);
    if (!map) return;
    int mx, my;
    mouse_in_frame(&mx, &my);
    int x0 = mx - LENS_HALF, y0 = my - LENS_HALF;
    int cx0 = x0 < 0 ? 0 : x0, cy0 = y0 < 0 ? 0 : y0;
    int cx1 = x0 + POSTEFFECT_LENS_SIZE, cy1 = y0 + POSTEFFECT_LENS_SIZE;
    if (cx1 > render_width) cx1 = render_width;
    if (cy1 > render_height) cy1 = render_height;
    uint32_t* frame = *call->frame;
    const int S = POSTEFFECT_LENS_SIZE, left = cx0 - x0, cells = cx1 - cx0;
    // two passes in bands of window rows: the window copied out of the frame (the parts outside
    // it read as black), then the disc's cells of every output row drawn from anywhere in the
    // window and copied back
    const LensSpan* spans = lens_spans().row[kind];
    BandPart part[BAND_PARTS_MAX];
    const int parts = lens_twirl_parts(kind, part);
    band_rows_parts(part, parts, [&](int r0, int r1) {
        for (int r = r0; r < r1; r++) {
            uint32_t* row = window + (size_t)r * S;
            const int y = y0 + r;
            if (y < cy0 || y >= cy1) {
                memset(row, 0, (size_t)S * 4);
                continue;
            }
            memset(row, 0, (size_t)left * 4);
            memcpy(row + left, frame + (size_t)y * render_width + cx0, (size_t)cells * 4);
            memset(row + left + cells, 0, (size_t)(S - left - cells) * 4);
        }
    });
    band_rows_parts(part, parts, [&](int r0, int r1) {
        for (int r = r0; r < r1; r++) {
            const int lo = spans[r].lo, hi = spans[r].hi;
            const int32_t* m = map + (size_t)r * S;
            uint32_t* o = out + (size_t)r * S;
            for (int j = lo; j < hi; j++) o[j] = window[m[j]];
            const int y = y0 + r, a = std::max(lo, left), b = std::min(hi, left + cells);
            if (y >= cy0 && y < cy1 && a < b) memcpy(frame + (size_t)y * render_width + x0 + a, o + a, (size_t)(b - a) * 4);
        }
    });
}

// ---- OFFSET ----

void fx_offset_build_map(int m, uint32_t* store, int level, int aa) {
    if (!store || m < 0 || m >= offset_map_count) return;
    const OffsetMapPair* pair = &offset_maps[m];
    const uint8_t* xm = static_cast<const uint8_t*>(pair->x_map.pixels);
    const uint8_t* ym = static_cast<const uint8_t*>(pair->y_map.pixels);
    if (!xm || !ym) return;
    const int w = render_width, h = render_height;
    // x + trunc((tx - x) level / 255) by a table of every distance, and the same for y
    thread_local std::vector<int32_t> shifts;
    shifts.resize(2 * (size_t)w + 2 * (size_t)h);
    int32_t* shift_x = shifts.data() + (w - 1);
    int32_t* shift_y = shifts.data() + 2 * (size_t)w + (h - 1);
    for (int d = -(w - 1); d <= w - 1; d++) shift_x[d] = (int32_t)((long long)d * level / 255);
    for (int d = -(h - 1); d <= h - 1; d++) shift_y[d] = (int32_t)((long long)d * level / 255);
    // The pair's full table holds 4 (tx + w ty) of the targets with the 17-sample mean, built from
    // the same two pictures: with the mean, the targets are read back from it rather than summed
    // again. ty = floor(t / w) by one multiply: with m = floor(2^40 / w) + 1 the error t (m w -
    // 2^40) / 2^40 stays below t w / 2^40 < 1 / w for t below 2^23 and w below 2^12.
    static_assert((int64_t)RENDER_WIDTH_MAX * RENDER_HEIGHT_MAX < (1 << 23) && RENDER_WIDTH_MAX < (1 << 12),
                  "the targets' division by one multiply needs t below 2^23 and w below 2^12");
    const bool fits = pair->x_map.width == w && pair->x_map.height == h;
    const uint32_t* full = aa && fits ? reinterpret_cast<const uint32_t*>(pair->table) : nullptr;
    const uint64_t reciprocal = ((uint64_t)1 << 40) / (uint64_t)w + 1;
    // built when the level changes, in the frame that changes it: in bands, as a frame pass
    fx_band_rows(h, [&](int y_begin, int y_end) {
        thread_local std::vector<int32_t> targets;
        targets.resize(2 * (size_t)w);
        int32_t *tx = targets.data(), *ty = tx + w;
        for (int y = y_begin; y < y_end; y++) {
            if (full) {
                const uint32_t* row = full + (size_t)y * w;
                for (int x = 0; x < w; x++) {
                    const uint64_t t = row[x] >> 2, q = (t * reciprocal) >> 40;
                    ty[x] = (int32_t)q, tx[x] = (int32_t)(t - q * (uint64_t)w);
                }
            } else {
                offset_pair_targets_row(xm, ym, w, h, y, aa != 0, tx, ty);
            }
            for (int x = 0; x < w; x++) {
                // C division truncates toward zero, as the displacement does
                const long long px = x + shift_x[tx[x] - x], py = y + shift_y[ty[x] - y];
                store[(size_t)y * w + x] = (uint32_t)(4 * (px + (long long)w * py));
            }
        }
    });
}

void fx_offset_apply(ModuleCall* call) {
    PosteffectState* s = static_cast<PosteffectState*>(call->params);
    int slot = call->slot;
    if (slot >= POSTEFFECT_INSTANCES || !call->frame || !*call->frame || !work_frames[slot]) return;
    int level = posteffect_level(call, &s->offset_level, s->offset_level_gen, 0, 255);
    int m = s->offset_map;
    // with no pairs loaded the map index reads -1: nothing to gather from
    if (level == 0 || m < 0 || m >= offset_map_count || !offset_maps[m].table) return;
    const uint32_t* table;
    if (level == 255) {
        table = reinterpret_cast<const uint32_t*>(offset_maps[m].table);
    } else {
        uint32_t* store = posteffect_stores[slot].offset_map;
        if (!store || !offset_maps[m].x_map.pixels || !offset_maps[m].y_map.pixels) return;
        if (level != s->offset_built_level || m != s->offset_built_map) {
            fx_offset_build_map(m, store, level, s->offset_antialias);
            s->offset_built_level = level;
            s->offset_built_map = m;
        }
        table = store;
    }
    const uint8_t* from = reinterpret_cast<const uint8_t*>(*call->frame);
    uint32_t* to = work_frames[slot];
    // a row reads from anywhere in the frame and writes only its own row of the work frame
    fx_band_rows(render_height, [&](int y0, int y1) { mmx_gather_rows(from, to, table, y0, y1); });
    exchange(call, &work_frames[slot]);
}

// ---- 3D SPHERE ----

// floor(n / d) for 0 <= n < 2^16 and 1 <= d < 2^8 by one multiply: with m = floor(2^32 / d) + 1
// the error n (m d - 2^32) / 2^32 stays below n d / 2^32 < 1 / d.
static inline uint32_t divide_small(uint32_t n, uint64_t reciprocal) { return (uint32_t)((n * reciprocal) >> 32); }

namespace fx_warps_scalar {
void fx_3dsphere_kernel(uint32_t** frame, int slot, int size, int type) {
    if (slot >= POSTEFFECT_INSTANCES || !frame || !*frame || !work_frames[slot]) return;
    const Sphere3dBuffers* b = &sphere3d_buffers[slot];
    if (!b->displacement || !b->found || !polar_rays || !polar_pixel_ray || !polar_pixel_distance) return;
    const int L = clamp_int(size, 0, 255);
    if (L == 0) return;
    int32_t t[768];
    for (int S = 0; S < 768; S++) t[S] = type == 0 ? (L - 1) * S / 767 : (L - 1) * (767 - S) / 767;
    int32_t u[512];
    for (int j = 0; j < 512; j++) u[j] = L * j / 511;
    uint64_t reciprocal[256];
    for (int d = 1; d <= L; d++) reciprocal[d] = ((uint64_t)1 << 32) / (uint64_t)d + 1;
    const uint32_t* src = *frame;
    uint32_t* dst = work_frames[slot];
    for (int k = 0; k < SPHERE_RAYS; k++) {
        const int32_t* ray = polar_rays + k * 512;
        int32_t* d = b->displacement + k * 512;
        int length = polar_ray_length[k];
        for (int r = 0; r < length; r++) {
            uint32_t p = src[ray[r]];
            int g = t[(p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF)];
            // g <= L - 1, so the divisor is at least 1 and u g below 2^16
            d[r] = r + (int32_t)divide_small((uint32_t)(u[r] * g), reciprocal[L - g]);
        }
        // The search of a pixel at distance D ends on the first i >= D/2 with d(i) >= D. Every i
        // that qualifies for D + 1 qualifies for D, so the answers rise with D and one sweep per
        // ray finds them all.
        int32_t* found = b->found + k * SPHERE_REACH;
        int i = 0;
        for (int D = 0; D < SPHERE_REACH; D++) {
            if (i < (D >> 1)) i = D >> 1;
            while (i < 512 && d[i] < D) i++;
            if (i >= 512) {
                for (; D < SPHERE_REACH; D++) found[D] = -1;
                break;
            }
            found[D] = ray[i];
        }
    }
    const int n = (int)frame_pixels();
    for (int i = 0; i < n; i++) {
        int D = polar_pixel_distance[i];
        int from = D < SPHERE_REACH ? b->found[polar_pixel_ray[i] * 2 + D] : -1;
        // a pixel whose search runs off its ray keeps the picture's own pixel
        dst[i] = src[from >= 0 ? from : i];
    }
    swap_ptr(frame, &work_frames[slot]);
}
}  // namespace fx_warps_scalar

// The bulge's tables in one sweep per ray. The fast form keeps, for every ray and distance, the
// pixel value the search ends on (in the found buffer) and the distance at which each ray's
// searches start to run off it; a pixel then needs one read of its key and one of the table.
// The displacement's parts of a size and type: the luma term of a channel sum, the step's scale
// and the reciprocals of the divisors.
struct SphereSteps {
    int32_t t[768];
    int32_t u[512];
    uint64_t reciprocal[256];
    int L;
};

static void sphere_steps(SphereSteps* sp, int L, int type) {
    for (int S = 0; S < 768; S++) sp->t[S] = type == 0 ? (L - 1) * S / 767 : (L - 1) * (767 - S) / 767;
    for (int j = 0; j < 512; j++) sp->u[j] = L * j / 511;
    for (int d = 1; d <= L; d++) sp->reciprocal[d] = ((uint64_t)1 << 32) / (uint64_t)d + 1;
    sp->L = L;
}

// Ray k's pixels and displacements, step r's at p[r * stride] and d[r * stride].
static inline void sphere_ray_steps(const uint32_t* src, const SphereSteps& sp, int k, uint32_t* p, int32_t* d,
                                    int stride) {
    const int32_t* ray = polar_rays + k * 512;
    // the next ray's pixels are read ahead: a ray crosses a new cache line nearly every step
    const int32_t* next = polar_rays + (k + 1 < SPHERE_RAYS ? k + 1 : k) * 512;
    const int length = polar_ray_length[k];
    for (int r = 0; r < length; r++) {
        __builtin_prefetch(src + (next[r] > 0 ? next[r] : 0));
        const uint32_t v = src[ray[r]];
        p[r * stride] = v;
        const int g = sp.t[(v & 0xFF) + ((v >> 8) & 0xFF) + ((v >> 16) & 0xFF)];
        d[r * stride] = r + (int32_t)divide_small((uint32_t)(sp.u[r] * g), sp.reciprocal[sp.L - g]);
    }
}

// The thread's scratch for a group of up to 16 rays: their steps and pixels, 512 x 16 each, on a
// 64-byte line. On the heap: as arrays in the thread's own static storage, the 16-lane tables ran
// a fifth slower on one thread and the eight-lane ones a tenth.
struct SphereScratch {
    int32_t* steps;
    uint32_t* pix;
};
static SphereScratch sphere_scratch() {
    static thread_local std::vector<int32_t> scratch(2 * 512 * 16 + 16);
    int32_t* steps = (int32_t*)(((uintptr_t)scratch.data() + 63) & ~(uintptr_t)63);
    return {steps, reinterpret_cast<uint32_t*>(steps + 512 * 16)};
}

static void sphere_ray_tables(const uint32_t* src, const Sphere3dBuffers* b, int L, int type, int reach,
                              int32_t dmax[SPHERE_RAYS]) {
    SphereSteps sp;
    sphere_steps(&sp, L, type);
    uint32_t* found = reinterpret_cast<uint32_t*>(b->found);
    // Rays in groups of 16: each distance's 16 entries are one cache line of the table. The groups
    // write apart, so they run in bands, each with the pixels of its rays in its own scratch.
    constexpr int GROUP = 16;
    fx_band_rows(SPHERE_RAYS / GROUP, [&](int g0, int g1) {
        uint32_t* const pix = sphere_scratch().pix;
        for (int k0 = g0 * GROUP; k0 < g1 * GROUP; k0 += GROUP) {
            int length[GROUP], at[GROUP];
            for (int j = 0; j < GROUP; j++) {
                const int k = k0 + j;
                length[j] = polar_ray_length[k];
                sphere_ray_steps(src, sp, k, pix + j * 512, b->displacement + k * 512, 1);
                at[j] = 0;
                dmax[k] = reach;
            }
            // Entries past a ray's length hold 0, below every D > 0: a search reaching them runs off
            // the ray, and so does every search of a larger D. Distance-major: neighbouring pixels
            // read neighbouring entries.
            int open = GROUP;
            for (int D = 0; D < reach && open > 0; D++) {
                uint32_t* out = found + (size_t)D * SPHERE_RAYS + k0;
                for (int j = 0; j < GROUP; j++) {
                    if (dmax[k0 + j] < reach) continue;
                    const int32_t* d = b->displacement + (k0 + j) * 512;
                    int i = at[j];
                    if (i < (D >> 1)) i = D >> 1;
                    while (i < length[j] && d[i] < D) i++;
                    at[j] = i;
                    if (i >= length[j]) {
                        dmax[k0 + j] = D;
                        open--;
                        continue;
                    }
                    out[j] = pix[j * 512 + i];
                }
            }
        }
    });
}

static void sphere_pixels_scalar(const uint32_t* src, uint32_t* dst, const uint32_t* found, const int32_t* dmax,
                                 size_t from, size_t to) {
    for (size_t i = from; i < to; i++) {
        const uint32_t key = (uint32_t)sphere_keys[i];
        dst[i] = (int)(key >> 9) < dmax[key & 511] ? found[key] : src[i];
    }
}

#endif  // FX_WARPS_ONCE

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "posteffects/fx_warps.cpp"
#define HWY_TARGETS (HWY_AVX2)
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

// Only the wide targets are used; the single-lane one Highway always builds is left out.
#if HWY_TARGET != HWY_SCALAR
HWY_BEFORE_NAMESPACE();
namespace {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// A key past its ray's run-off reads entry 0 and keeps its own pixel: keys beyond the reach lie
// outside the table.
HWY_MAYBE_UNUSED void sphere_pixels(const uint32_t* src, uint32_t* dst, const uint32_t* found, const int32_t* dmax, size_t from,
                   size_t to) {
    const hn::ScalableTag<int32_t> d;
    const size_t lanes = hn::Lanes(d);
    const auto low = hn::Set(d, 511);
    const int32_t* table = reinterpret_cast<const int32_t*>(found);
    size_t i = from;
    for (; i + lanes <= to; i += lanes) {
        const auto key = hn::LoadU(d, sphere_keys + i);
        const auto valid = hn::Gt(hn::GatherIndex(d, dmax, hn::And(key, low)), hn::ShiftRight<9>(key));
        const auto got = hn::GatherIndex(d, table, hn::IfThenElseZero(valid, key));
        const auto own = hn::LoadU(d, reinterpret_cast<const int32_t*>(src) + i);
        hn::StoreU(hn::IfThenElse(valid, got, own), d, reinterpret_cast<int32_t*>(dst) + i);
    }
    sphere_pixels_scalar(src, dst, found, dmax, i, to);
}

}  // namespace HWY_NAMESPACE
}  // namespace
HWY_AFTER_NAMESPACE();
#endif

#if HWY_ONCE

using SpherePixelsFn = void (*)(const uint32_t* src, uint32_t* dst, const uint32_t* found, const int32_t* dmax,
                                size_t from, size_t to);
static const Form<SpherePixelsFn> sphere_pixels_forms[] = {
#if defined(__SSE2__)
    {SIMD_AVX2, 0, N_AVX2::sphere_pixels, "avx2"},
#endif
    {SIMD_SCALAR, 0, sphere_pixels_scalar, "scalar"},
};
FORM_FAMILY(SpherePixelsFn, sphere_pixels_form, sphere_pixels_forms);

#if defined(PIXEL_OPS_HAVE_AVX512)
// The tables with 16 rays in the lanes. The luma's two floor divisions are float divisions: both
// numerators stay below 2^18, so a quotient that is not whole lies farther from the next whole
// number than the rounding can move it.
// Every lane: the unmasked forms leave GCC 12 warning of an undefined operand where inlined.
static const __mmask16 ALL = 0xFFFF;

// Rays k0 .. k0 + 15, with their steps and pixels in scratch of 512 x 16 each.
PIXEL_AVX512 static void sphere_ray_group_avx512(const uint32_t* src, const int32_t* u, int L, int type, int reach,
                                                 uint32_t* found, int32_t* dmax, int k0, int32_t* steps,
                                                 uint32_t* pix) {
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i one = _mm512_set1_epi32(1), zero = _mm512_setzero_si512();
    const __m512 level1 = _mm512_set1_ps((float)(L - 1)), level = _mm512_set1_ps((float)L);
    const __m512 whole = _mm512_set1_ps(767.0f);
    const int32_t* rays = sphere_group_rays + (size_t)k0 * 512;
    const __m512i length = _mm512_loadu_si512(polar_ray_length + k0);
    const int longest = sphere_group_length[k0 / 16];
    for (int r = 0; r < longest; r++) {
        const __mmask16 on = _mm512_cmplt_epi32_mask(_mm512_set1_epi32(r), length);
        const __m512i at = _mm512_loadu_si512(rays + r * 16);
        const __m512i p = _mm512_mask_i32gather_epi32(zero, on, at, src, 4);
        __m512i sum = channel_sum16(p);
        if (type != 0) sum = _mm512_sub_epi32(_mm512_set1_epi32(767), sum);
        const __m512 g = _mm512_maskz_roundscale_ps(ALL, _mm512_div_ps(_mm512_mul_ps(_mm512_maskz_cvtepi32_ps(ALL, sum), level1), whole),
                                              _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m512 q = _mm512_div_ps(_mm512_mul_ps(g, _mm512_set1_ps((float)u[r])), _mm512_sub_ps(level, g));
        const __m512i d = _mm512_add_epi32(_mm512_set1_epi32(r), _mm512_maskz_cvttps_epi32(ALL, q));
        _mm512_storeu_si512(steps + r * 16, d);
        _mm512_storeu_si512(pix + r * 16, p);
    }
    // The search of every lane at one distance at a time: each distance's 16 answers are one
    // line of the table. A lane whose search runs off the ray stops there.
    __m512i i = zero, limit = _mm512_set1_epi32(reach);
    __mmask16 open = 0xFFFF;
    for (int D = 0; D < reach && open; D++) {
        const __m512i want = _mm512_set1_epi32(D);
        i = _mm512_maskz_max_epi32(ALL, i, _mm512_set1_epi32(D >> 1));
        for (;;) {
            const __mmask16 inside = _mm512_mask_cmplt_epi32_mask(open, i, length);
            const __m512i at = _mm512_add_epi32(_mm512_maskz_slli_epi32(ALL, i, 4), lane);
            const __m512i v = _mm512_mask_i32gather_epi32(zero, inside, at, steps, 4);
            const __mmask16 short_of = _mm512_mask_cmplt_epi32_mask(inside, v, want);
            if (!short_of) break;
            i = _mm512_mask_add_epi32(i, short_of, i, one);
        }
        const __mmask16 off = _mm512_mask_cmpge_epi32_mask(open, i, length);
        limit = _mm512_mask_mov_epi32(limit, off, want);
        open &= (__mmask16)~off;
        const __m512i at = _mm512_add_epi32(_mm512_maskz_slli_epi32(ALL, i, 4), lane);
        _mm512_storeu_si512(found + (size_t)D * SPHERE_RAYS + k0, _mm512_mask_i32gather_epi32(zero, open, at, pix, 4));
    }
    _mm512_storeu_si512(dmax + k0, limit);
}

// The groups write apart (each distance's 16 answers are a line of their own): in bands, each
// with its thread's scratch.
static void sphere_ray_tables_avx512(const uint32_t* src, const Sphere3dBuffers* b, int L, int type, int reach,
                                     int32_t dmax[SPHERE_RAYS]) {
    int32_t u[512];
    for (int j = 0; j < 512; j++) u[j] = L * j / 511;
    uint32_t* found = reinterpret_cast<uint32_t*>(b->found);
    fx_band_rows(SPHERE_RAYS / 16, [&](int g0, int g1) {
        const SphereScratch scratch = sphere_scratch();
        for (int g = g0; g < g1; g++)
            sphere_ray_group_avx512(src, u, L, type, reach, found, dmax, 16 * g, scratch.steps, scratch.pix);
    });
}

// Rows y0 .. y1 - 1, sixteen pixels of a row a step; a block wholly nearer than its rays' lengths
// needs no run-off test. (Walking the frame in tiles to keep the table lines cached measured no
// faster.)
PIXEL_AVX512 static void sphere_pixels_avx512(const uint32_t* src, uint32_t* dst, const uint32_t* found,
                                              const int32_t* dmax, int y0, int y1) {
    const __m512i low = _mm512_set1_epi32(511), zero = _mm512_setzero_si512();
    const int w = render_width, cols = (w + 15) / 16;
    for (int y = y0; y < y1; y++) {
        const uint8_t* inside = sphere_block_inside + (size_t)y * cols;
        for (int c = 0; c < cols; c++) {
            const size_t i = (size_t)y * w + (size_t)c * 16;
            const int left = w - c * 16;
            const __mmask16 on = left >= 16 ? ALL : (__mmask16)((1u << left) - 1);
            const __m512i key = _mm512_maskz_loadu_epi32(on, sphere_keys + i);
            __m512i got;
            if (inside[c]) {
                got = _mm512_mask_i32gather_epi32(zero, on, key, found, 4);
            } else {
                const __m512i limit = _mm512_mask_i32gather_epi32(zero, on, _mm512_and_si512(key, low), dmax, 4);
                const __mmask16 valid = _mm512_mask_cmpgt_epi32_mask(on, limit, shr32x16(key, 9));
                got = _mm512_mask_i32gather_epi32(_mm512_maskz_loadu_epi32(on, src + i), valid, key, found, 4);
            }
            _mm512_mask_storeu_epi32(dst + i, on, got);
        }
    }
}
#endif

// The bulge by its ray tables, the pixels in bands through the pixels' form in force.
static void sphere_pass_rays(const uint32_t* src, uint32_t* dst, const Sphere3dBuffers* b, int L, int type,
                             int32_t* dmax) {
    sphere_ray_tables(src, b, L, type, sphere_reach, dmax);
    // the pixels read src and the tables and write dst alone: in bands
    const uint32_t* found = reinterpret_cast<const uint32_t*>(b->found);
    const size_t row = (size_t)render_width;
    fx_band_rows(render_height, [&](int y0, int y1) {
        sphere_pixels_form(src, dst, found, dmax, (size_t)y0 * row, (size_t)y1 * row);
    });
}

#if defined(PIXEL_OPS_HAVE_AVX2)
// Groups g0 .. g1 - 1 of eight rays: each ray's steps as the scalar sweep computes them, the eight
// rays' step-major, then the searches of all eight at one distance at a time, each distance's
// eight answers one store. A lane whose search runs off its ray stops there.
PIXEL_AVX2 static void sphere_ray_groups_avx2(const uint32_t* src, const SphereSteps& sp, int reach,
                                              uint32_t* found, int32_t* dmax, int g0, int g1) {
    constexpr int GROUP = 8;
    // per step, the eight rays' displacements and pixels
    const SphereScratch scratch = sphere_scratch();
    int32_t* const steps = scratch.steps;
    uint32_t* const pix = scratch.pix;
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), zero = _mm256_setzero_si256();
    for (int k0 = g0 * GROUP; k0 < g1 * GROUP; k0 += GROUP) {
        for (int j = 0; j < GROUP; j++) sphere_ray_steps(src, sp, k0 + j, pix + j, steps + j, GROUP);
        const __m256i length = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(polar_ray_length + k0));
        __m256i i = zero, limit = _mm256_set1_epi32(reach), open = _mm256_set1_epi32(-1);
        for (int D = 0; D < reach && !_mm256_testz_si256(open, open); D++) {
            const __m256i want = _mm256_set1_epi32(D);
            i = _mm256_max_epi32(i, _mm256_set1_epi32(D >> 1));
            for (;;) {
                const __m256i inside = _mm256_and_si256(open, _mm256_cmpgt_epi32(length, i));
                const __m256i at = _mm256_add_epi32(_mm256_slli_epi32(i, 3), lane);
                const __m256i v = _mm256_mask_i32gather_epi32(zero, steps, at, inside, 4);
                const __m256i short_of = _mm256_and_si256(inside, _mm256_cmpgt_epi32(want, v));
                if (_mm256_testz_si256(short_of, short_of)) break;
                i = _mm256_sub_epi32(i, short_of);
            }
            const __m256i off = _mm256_andnot_si256(_mm256_cmpgt_epi32(length, i), open);
            limit = select8(off, want, limit);
            open = _mm256_andnot_si256(off, open);
            const __m256i at = _mm256_add_epi32(_mm256_slli_epi32(i, 3), lane);
            const __m256i got = _mm256_mask_i32gather_epi32(zero, reinterpret_cast<const int*>(pix), at, open, 4);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(found + (size_t)D * SPHERE_RAYS + k0), got);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dmax + k0), limit);
    }
}

// The tables with eight rays in the lanes, the groups in bands.
static void sphere_ray_tables_avx2(const uint32_t* src, const Sphere3dBuffers* b, int L, int type, int reach,
                                   int32_t dmax[SPHERE_RAYS]) {
    SphereSteps sp;
    sphere_steps(&sp, L, type);
    uint32_t* found = reinterpret_cast<uint32_t*>(b->found);
    fx_band_rows(SPHERE_RAYS / 8, [&](int g0, int g1) { sphere_ray_groups_avx2(src, sp, reach, found, dmax, g0, g1); });
}

// Rows y0 .. y1 - 1. A block of 16 pixels wholly nearer than its rays' lengths needs no run-off
// test (a search of a distance below the length ends at that distance at the latest), so its
// pixels are one read of the table each; the other blocks go through the pixels' form.
PIXEL_AVX2 static void sphere_pixels_rows_avx2(const uint32_t* src, uint32_t* dst, const uint32_t* found,
                                               const int32_t* dmax, int y0, int y1) {
    const int w = render_width, cols = (w + 15) / 16, whole = w / 16;
    const int* table = reinterpret_cast<const int*>(found);
    for (int y = y0; y < y1; y++) {
        const uint8_t* inside = sphere_block_inside + (size_t)y * cols;
        const size_t row = (size_t)y * w;
        int c = 0;
        while (c < cols) {
            if (c < whole && inside[c]) {
                const size_t i = row + (size_t)c * 16;
                const __m256i k0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sphere_keys + i));
                const __m256i k1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sphere_keys + i + 8));
                store8(dst + i, _mm256_i32gather_epi32(table, k0, 4));
                store8(dst + i + 8, _mm256_i32gather_epi32(table, k1, 4));
                c++;
                continue;
            }
            const int c0 = c;
            while (c < cols && !(c < whole && inside[c])) c++;
            const size_t end = c * 16 < w ? row + (size_t)c * 16 : row + (size_t)w;
            sphere_pixels_form(src, dst, found, dmax, row + (size_t)c0 * 16, end);
        }
    }
}

static void sphere_pass_lanes8(const uint32_t* src, uint32_t* dst, const Sphere3dBuffers* b, int L, int type,
                               int32_t* dmax) {
    if (!sphere_block_inside) return sphere_pass_rays(src, dst, b, L, type, dmax);
    sphere_ray_tables_avx2(src, b, L, type, sphere_reach, dmax);
    const uint32_t* found = reinterpret_cast<const uint32_t*>(b->found);
    fx_band_rows(render_height, [&](int y0, int y1) { sphere_pixels_rows_avx2(src, dst, found, dmax, y0, y1); });
}
#endif

#if defined(PIXEL_OPS_HAVE_AVX512)
static void sphere_pass_lanes16(const uint32_t* src, uint32_t* dst, const Sphere3dBuffers* b, int L, int type,
                                int32_t* dmax) {
    if (!sphere_group_rays || !sphere_block_inside) return sphere_pass_rays(src, dst, b, L, type, dmax);
    sphere_ray_tables_avx512(src, b, L, type, sphere_reach, dmax);
    const uint32_t* found = reinterpret_cast<const uint32_t*>(b->found);
    fx_band_rows(render_height, [&](int y0, int y1) { sphere_pixels_avx512(src, dst, found, dmax, y0, y1); });
}
#endif

// The 16-lane form changes the algorithm (rays in mask registers, wide gathers); it stays.
using SpherePassFn = void (*)(const uint32_t* src, uint32_t* dst, const Sphere3dBuffers* b, int L, int type,
                              int32_t* dmax);
static const Form<SpherePassFn> sphere_pass_forms[] = {
#if defined(PIXEL_OPS_HAVE_AVX512)
    {SIMD_AVX512, CPU_AVX512VBMI, sphere_pass_lanes16, "avx512"},
#endif
#if defined(PIXEL_OPS_HAVE_AVX2)
    {SIMD_AVX2, 0, sphere_pass_lanes8, "avx2"},
#endif
    {SIMD_SCALAR, 0, sphere_pass_rays, "rays"},
};
FORM_FAMILY(SpherePassFn, sphere_pass_form, sphere_pass_forms);

void fx_3dsphere_kernel(uint32_t** frame, int slot, int size, int type) {
    if (slot >= POSTEFFECT_INSTANCES || !frame || !*frame || !work_frames[slot]) return;
    const Sphere3dBuffers* b = &sphere3d_buffers[slot];
    if (!b->displacement || !b->found || !polar_rays || !sphere_keys) return;
    const int L = clamp_int(size, 0, 255);
    if (L == 0) return;
    alignas(64) int32_t dmax[SPHERE_RAYS];
    sphere_pass_form(*frame, work_frames[slot], b, L, type, dmax);
    swap_ptr(frame, &work_frames[slot]);
}

void fx_3dsphere_apply(ModuleCall* call) {
    PosteffectState* s = static_cast<PosteffectState*>(call->params);
    int size = posteffect_level(call, &s->sphere3d_size, s->sphere3d_size_gen, 0, 255);
    fx_3dsphere_kernel(call->frame, call->slot, size, s->sphere3d_type);
}

// ---- the sphere remap ----

// The picture wrapped around the front half of a ball of radius render_height / 2: latitude from
// the vertical offset, longitude from the arc cosine of the horizontal offset across the ball's
// width at that latitude. Offsets are those of the map read, (mouse - pixel).
void posteffects_build_sphere_maps() {
    free_mem(&sphere_map);
    free_mem(&sphere_map_span);
    free_mem(&sphere_keys);
    free_mem(&sphere_group_rays);
    free_mem(&sphere_block_inside);
    const int w = render_width, h = render_height;
    if (polar_pixel_ray && polar_pixel_distance) {
        alloc_mem(&sphere_keys, frame_pixels() * sizeof(int32_t));
        int far = 0;
        for (size_t i = 0; sphere_keys && i < frame_pixels(); i++) {
            const int D = polar_pixel_distance[i];
            sphere_keys[i] = (D < SPHERE_REACH ? D : SPHERE_REACH) * SPHERE_RAYS + polar_pixel_ray[i] / 512;
            if (D < SPHERE_REACH && D > far) far = D;
        }
        sphere_reach = far + 1;
    }
    if (polar_rays) {
        alloc_mem(&sphere_group_rays, (size_t)SPHERE_RAYS * 512 * sizeof(int32_t));
        for (int k0 = 0; sphere_group_rays && k0 < SPHERE_RAYS; k0 += 16) {
            int longest = 0;
            for (int j = 0; j < 16; j++) {
                const int k = k0 + j;
                for (int r = 0; r < polar_ray_length[k]; r++)
                    sphere_group_rays[(size_t)k0 * 512 + r * 16 + j] = polar_rays[k * 512 + r];
                if (polar_ray_length[k] > longest) longest = polar_ray_length[k];
            }
            sphere_group_length[k0 / 16] = longest;
        }
    }
    if (polar_pixel_ray && polar_pixel_distance) {
        const int cols = (w + 15) / 16;
        alloc_mem(&sphere_block_inside, (size_t)cols * h + 1);
        for (int y = 0; sphere_block_inside && y < h; y++)
            for (int c = 0; c < cols; c++) {
                int inside = 1;
                for (int x = c * 16; x < w && x < c * 16 + 16; x++) {
                    const size_t i = (size_t)y * w + x;
                    if (polar_pixel_distance[i] >= polar_ray_length[polar_pixel_ray[i] / 512]) inside = 0;
                }
                sphere_block_inside[(size_t)y * cols + c] = (uint8_t)inside;
            }
    }
    const int radius = h / 2 > 0 ? h / 2 : 1, side = 2 * radius - 1;
    sphere_radius = radius;
    sphere_map_frame_w = w;
    sphere_map_frame_h = h;
    alloc_mem(&sphere_map, (size_t)side * side * sizeof(int32_t));
    alloc_mem(&sphere_map_span, (size_t)side * sizeof(int32_t));
    for (Sphere3dBuffers& b : sphere3d_buffers) {
        free_mem(&b.displacement);
        free_mem(&b.found);
        alloc_mem(&b.displacement, (size_t)SPHERE_RAYS * 512 * sizeof(int32_t));
        alloc_mem(&b.found, (size_t)SPHERE_RAYS * SPHERE_REACH * sizeof(int32_t));
        // the forms write most of this table in every frame: faulted in by the row's first frame,
        // its pages cost that frame about a millisecond more than the rest
        mem_commit(b.found, (size_t)SPHERE_RAYS * SPHERE_REACH * sizeof(int32_t));
    }
    if (!sphere_map || !sphere_map_span) {
        free_mem(&sphere_map);
        free_mem(&sphere_map_span);
        return;
    }
    const double r = radius;
    for (int dy = 1 - radius; dy < radius; dy++) {
        int32_t* row = sphere_map + (size_t)(dy + radius - 1) * side + radius - 1;
        int span = 0;
        for (int dx = 1 - radius; dx < radius; dx++) {
            if ((double)dx * dx + (double)dy * dy >= r * r) {
                row[dx] = -1;
                continue;
            }
            if (dx > span) span = dx;
            double phi = std::asin(dy / r);
            int src_row = std::abs((int)std::trunc((M_PI / 2 - phi) * h / M_PI)) % h;
            double across = std::sqrt(r * r - (double)dy * dy);
            double c = across > 0 ? dx / across : 0.0;
            c = c < -1.0 ? -1.0 : (c > 1.0 ? 1.0 : c);
            int src_col = (int)std::trunc(std::acos(c) * w / M_PI);
            if (src_col >= w) src_col = w - 1;
            row[dx] = src_col + w * src_row;
        }
        sphere_map_span[dy + radius - 1] = span;
    }
}

void fx_warps_release() {
    free_mem(&sphere_map);
    free_mem(&sphere_map_span);
    free_mem(&sphere_keys);
    free_mem(&sphere_group_rays);
    free_mem(&sphere_block_inside);
    for (Sphere3dBuffers& b : sphere3d_buffers) {
        free_mem(&b.displacement);
        free_mem(&b.found);
    }
}

void posteffects_sphere_remap(ModuleCall* call) {
    int slot = call->slot;
    if (slot >= POSTEFFECT_INSTANCES || !call->frame || !*call->frame || !work_frames[slot] || !sphere_map) return;
    // the map was built for this render size
    if (sphere_map_frame_w != render_width || sphere_map_frame_h != render_height) return;
    int mx, my;
    mouse_in_frame(&mx, &my);
    const uint32_t* src = *call->frame;
    uint32_t* dst = work_frames[slot];
    const int w = render_width, radius = sphere_radius, side = 2 * radius - 1;
    // a row reads from anywhere in the frame and writes only its own row of the work frame; only
    // the ball's span of it reads the map, the rest is the picture as it stands
    fx_band_rows(render_height, [=](int y0, int y1) {
        for (int y = y0; y < y1; y++) {
            const uint32_t* src_row = src + (size_t)y * w;
            uint32_t* dst_row = dst + (size_t)y * w;
            // pixels lo .. hi - 1 read the ball, at dx = mx - x
            const int dy = my - y;
            int lo = w, hi = w;
            if (dy > -radius && dy < radius) {
                const int span = sphere_map_span[dy + radius - 1];
                const int32_t* at = sphere_map + (size_t)(dy + radius - 1) * side + radius - 1 + mx;
                lo = std::max(0, mx - span);
                hi = std::min(w, mx + span + 1);
                for (int x = lo; x < hi; x++) dst_row[x] = src[at[-x]];
            }
            memcpy(dst_row, src_row, (size_t)lo * 4);
            memcpy(dst_row + hi, src_row + hi, (size_t)(w - hi) * 4);
        }
    });
    exchange(call, &work_frames[slot]);
}

// ---- the rows' descriptors ----

namespace {

using S = PosteffectState;

int fx_lens_twirl_active(PosteffectState* s) { return s->lens_twirl ? 1 : 0; }
const PosteffectKey lens_twirl_keys[] = {
    KEY_LENS_TWIRL("lens", &lens_level, 0),
    KEY_WIDE_LEVEL("lens_level", &lens_level, .after = 1),
    KEY_LENS_TWIRL("twirl", &twirl_level, 1),
    KEY_WIDE_LEVEL("twirl_level", &twirl_level, .after = 1),
    KEY_END,
};

int fx_offset_active(PosteffectState* s) {
    return posteffect_predicate_rule(s->offset, s->offset_level_gen, s->offset_level, 0);
}
const PosteffectKey offset_keys[] = {
    KEY_SWITCH_LEVEL("offset", offset, offset_level, 0, 255),
    KEY_FLAG("offset_antialias", offset_antialias),
    KEY_LEVEL("offset_map", offset_map, 0, LIMIT_OFFSETS_1),
    KEY_LEVEL("offset_level", offset_level, 0, 255),
    KEY_GEN("offset_level_gen", offset_level_gen),
    KEY_END,
};

int fx_3dsphere_active(PosteffectState* s) {
    return posteffect_predicate_rule(s->sphere3d, s->sphere3d_size_gen, s->sphere3d_size, 0);
}
const PosteffectKey sphere3d_keys[] = {
    KEY_SWITCH_LEVEL("3dsphere", sphere3d, sphere3d_size, 0, 255, .words = sphere_words, .type = PK_FIELD(sphere3d_type)),
    KEY_WORD("3dsphere_type", sphere3d_type, sphere_words, .write = WRITE_WORD_BIT),
    KEY_LEVEL("3dsphere_size", sphere3d_size, 0, 255),
    KEY_GEN("3dsphere_size_gen", sphere3d_size_gen),
    KEY_END,
};

void fx_3dsphere_fade(const PosteffectFade& f) {
    fade_level_and_type(f, &S::sphere3d_size, &S::sphere3d, &S::sphere3d_type, 0);
}

void fx_offset_fade(const PosteffectFade& f) {
    fade_level_and_type(f, &S::offset_level, &S::offset, &S::offset_map, 0);
}

// The key of the kind shown switches the row; the other kind's key switches to it, on.
void lens_twirl_key(PosteffectState* s, int kind) {
    if (s->lens_twirl_kind == kind)
        s->lens_twirl = s->lens_twirl ? 0 : 1;
    else
        s->lens_twirl = 1;
    s->lens_twirl_kind = (uint8_t)kind;
}
void lens_key(PosteffectState* s) { lens_twirl_key(s, 0); }
void twirl_key(PosteffectState* s) { lens_twirl_key(s, 1); }
const PosteffectInputKey lens_twirl_input[] = {
    IN_CALL(CHORD_RCTRL, '0', lens_key),
    IN_CALL(CHORD_RCTRL, 'J', twirl_key),
    IN_END,
};

const PosteffectInputKey in_3dsphere_input[] = {
    IN_TOGGLE(CHORD_RCTRL_SHIFT, '0', sphere_remap),
    IN_THREE_WAY(CHORD_RCTRL_SHIFT, '4', sphere3d, sphere3d_type, 0),
    IN_THREE_WAY(CHORD_RCTRL_SHIFT, '5', sphere3d, sphere3d_type, 1),
    IN_END,
};

void offset_map_next(PosteffectState* s) {
    if (offset_map_count > 0) s->offset_map = (s->offset_map + 1) % offset_map_count;
}
void offset_map_previous(PosteffectState* s) {
    if (offset_map_count > 0) s->offset_map = s->offset_map <= 0 ? offset_map_count - 1 : s->offset_map - 1;
}
const PosteffectInputKey offset_input[] = {
    IN_TOGGLE(CHORD_RCTRL_SHIFT, 'O', offset),
    IN_TOGGLE(CHORD_RCTRL_SHIFT, 'T', offset),
    IN_CALL(CHORD_RCTRL_SHIFT, 'P', offset_map_next),
    IN_CALL(CHORD_RCTRL_SHIFT, 'U', offset_map_next),
    IN_CALL(CHORD_RCTRL_SHIFT, 'Y', offset_map_previous),
    IN_END,
};

}  // namespace

const PosteffectEntry fx_lens_twirl_entry = {"LENS/TWIRL", "lens_twirl", fx_lens_twirl_apply, fx_lens_twirl_active, lens_twirl_keys, 16, nullptr, lens_twirl_input};
const PosteffectEntry fx_offset_entry = {"OFFSET", "offset", fx_offset_apply, fx_offset_active, offset_keys, 28, fx_offset_fade, offset_input};
const PosteffectEntry fx_3dsphere_entry = {"3D SPHERE", "3dsphere", fx_3dsphere_apply, fx_3dsphere_active, sphere3d_keys, 21, fx_3dsphere_fade, in_3dsphere_input};

#endif  // HWY_ONCE
