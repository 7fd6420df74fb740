// The scaling and moving rows: ZOOM2X, ZOOM, TILE and SHIFT.
#include "posteffects/fx_zoom.h"

#include "posteffects/fx_geometry.h"

#include <algorithm>
#include <cstring>

#include "base/frame.h"
#include "base/util.h"
#include "gfx/frame_shift.h"
#include "gfx/gfxlib.h"
#include "gfx/pixel_ops.h"
#include "gfx/scale.h"
#include "posteffects/effect_keys.h"
#include "posteffects/fade_rules.h"
#include "posteffects/fx_bands.h"
#include "posteffects/fx_geometry_rows.h"
#include "posteffects/posteffects.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// dst(x, y) = the source pixel at byte offset rows[y] + columns[x] (columns within a row, rows
// whole rows). A row whose source row equals the one above is a copy of the row written above
// (a band's first row is gathered: the row above is another band's).
// Within a row the outputs come in runs of consecutive source pixels (a zoom repeats a column now
// and then): runs are cut into pieces of at most eight, each copied as two four-pixel moves whose
// excess the next piece overwrites; pieces that would reach past either row go pixel by pixel.
// The pieces are laid out once a frame and read by every band.
namespace {
// On its own cache lines: the bands of other threads read it while the caller's stack beside it
// is written.
struct alignas(64) GatherPieces {
    int pieces = 0, tail = 0;  // outputs from tail on go pixel by pixel
#if defined(__SSE2__)
    uint16_t x[RENDER_WIDTH_MAX];
    uint32_t src[RENDER_WIDTH_MAX];
#endif
};
}  // namespace

static void gather_pieces(GatherPieces* p, const uint32_t* columns, int w) {
    p->pieces = p->tail = 0;
#if defined(__SSE2__)
    while (p->tail + 8 <= w && columns[p->tail] + 32 <= 4 * (uint32_t)w) {
        p->x[p->pieces] = (uint16_t)p->tail;
        p->src[p->pieces] = columns[p->tail];
        p->pieces++;
        int n = 1;
        while (n < 8 && columns[p->tail + n] == columns[p->tail] + 4 * n) n++;
        p->tail += n;
    }
#endif
}

static void gather_rows(uint32_t* dst, const uint8_t* base, const GatherPieces& p, const uint32_t* columns,
                        const uint32_t* rows, int y0, int y1) {
    const int w = render_width, pieces = p.pieces, tail = p.tail;
    for (int y = y0; y < y1; y++) {
        uint32_t* out = dst + (size_t)y * w;
        if (y > y0 && rows[y] == rows[y - 1]) {
            memcpy(out, out - w, (size_t)w * 4);
            continue;
        }
        const uint8_t* row = base + rows[y];
#if defined(__SSE2__)
        for (int i = 0; i < pieces; i++) {
            const uint8_t* in = row + p.src[i];
            uint32_t* o = out + p.x[i];
            const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
            const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
            store4(o, v0);
            store4(o + 4, v1);
        }
#endif
        for (int x = tail; x < w; x++) memcpy(&out[x], row + columns[x], 4);
    }
}

// dst and base are different frames: every band reads base alone. fill_rows(y0, y1) writes
// rows[y0 .. y1 - 1] in the band first.
template <class FillRows>
static void gather_runs(uint32_t* dst, const uint8_t* base, const uint32_t* columns, const uint32_t* rows,
                        FillRows&& fill_rows) {
    const int w = render_width, h = render_height;
    if (w > RENDER_WIDTH_MAX || h > RENDER_HEIGHT_MAX) return;
    GatherPieces p;
    gather_pieces(&p, columns, w);
    fx_band_rows(h, [&](int y0, int y1) {
        fill_rows(y0, y1);
        gather_rows(dst, base, p, columns, rows, y0, y1);
    });
}

void fx_zoom_rect(uint32_t** frame, int slot, int x0, int y0, int x1, int y1) {
    const int w = render_width, h = render_height;
    if (!frame || !*frame || slot < 0 || slot >= FRAME_SLOTS || !work_frames[slot]) return;
    x0 = clamp_int(x0, 0, w - 1);
    y0 = clamp_int(y0, 0, h - 1);
    x1 = clamp_int(x1, x0, w - 1);
    y1 = clamp_int(y1, y0, h - 1);
    const int64_t fx = ((int64_t)(x1 - x0 + 1) << 16) / w;
    const int64_t fy = ((int64_t)(y1 - y0 + 1) << 16) / h;
    uint32_t columns[RENDER_WIDTH_MAX], rows[RENDER_HEIGHT_MAX];
    for (int x = 0; x < w && x < RENDER_WIDTH_MAX; x++) columns[x] = (uint32_t)(4 * ((((int64_t)x0 << 16) + x * fx) >> 16));
    gather_runs(work_frames[slot], reinterpret_cast<const uint8_t*>(*frame), columns, rows, [&](int r0, int r1) {
        for (int y = r0; y < r1; y++) rows[y] = (uint32_t)(4 * w * ((((int64_t)y0 << 16) + y * fy) >> 16));
    });
    swap_ptr(frame, &work_frames[slot]);
}

// Rows y0 .. y1 - 1 of the doubling of src's quarter from (x0, y0) on: an odd row is the row above
// it again, copied where that row is the band's own.
static void zoom2x_double_rows(uint32_t* dst, const uint32_t* src, int x0, int top, int y0, int y1) {
    const int w = render_width;
    for (int y = y0; y < y1; y++) {
        uint32_t* out = dst + (size_t)y * w;
        if ((y & 1) && y > y0) {
            memcpy(out, out - w, (size_t)w * 4);
            continue;
        }
        const uint32_t* in = src + (size_t)(top + (y >> 1)) * w + x0;
        int x = 0;
#if defined(__SSE2__)
        for (; x + 8 <= w; x += 8) {
            const __m128i v = load4(in + (x >> 1));
            store4(out + x, _mm_unpacklo_epi32(v, v));
            store4(out + x + 4, _mm_unpackhi_epi32(v, v));
        }
#endif
        for (; x < w; x++) out[x] = in[x >> 1];
    }
}

// In bands; dst and src are different frames.
void fx_zoom2x_double(uint32_t* dst, const uint32_t* src, int x0, int top) {
    fx_band_rows(render_height, [&](int y0, int y1) { zoom2x_double_rows(dst, src, x0, top, y0, y1); });
}

namespace fx_geometry_scalar {
void fx_zoom2x_double(uint32_t* dst, const uint32_t* src, int x0, int y0) {
    const int w = render_width;
    for (int y = 0; y < render_height; y++) {
        const uint32_t* in = src + (size_t)(y0 + (y >> 1)) * w + x0;
        uint32_t* out = dst + (size_t)y * w;
        for (int x = 0; x < w; x++) out[x] = in[x >> 1];
    }
}
}  // namespace fx_geometry_scalar

void fx_zoom2x_apply(ModuleCall* call) {
    PosteffectState* s = fx_call_state(call);
    if (!s) return;
    int step = s->zoom2x_step;
    if (s->zoom2x_target && step < 8) step++;
    if (!s->zoom2x_target && step > 0) step--;
    s->zoom2x_step = (uint8_t)step;
    const int w = render_width, h = render_height;
    // the mouse sets the centre unclamped: held inside the frame, every window below stays in it
    const int px = clamp_int(s->zoom2x_pos_x, 0, w - 1), py = clamp_int(s->zoom2x_pos_y, 0, h - 1);
    if (step > 0 && step < 8) {
        const int a = (px >> 1) * step, b = (py >> 1) * step;
        fx_zoom_rect(call->frame, call->slot, a / 8, b / 8, w - (step * (w >> 1) - step - a) / 8 - 1,
                     h - (step * (h >> 1) - step - b) / 8 - 1);
    } else if (step == 8 && s->zoom2x && work_frames[call->slot]) {
        fx_zoom2x_double(work_frames[call->slot], *call->frame, px >> 1, py >> 1);
        fx_exchange_work(call);
    }
}

void fx_zoom_build_map(int slot, int a) {
    if (slot < 0 || slot >= POSTEFFECT_INSTANCES) return;
    uint32_t* map = posteffect_stores[slot].zoom_map;
    const int w = render_width, h = render_height;
    if (!map || w <= 0 || h <= 0) return;
    a = clamp_int(a, 0, w / 2);
    const int64_t fx = ((int64_t)(w - 2 * a) << 16) / w;
    const int64_t fy = ((int64_t)(h - (int)((int64_t)2 * a * h / w)) << 16) / h;
    const int64_t top = (int64_t)(3 * a / 4) << 16;
    // built in the frame whose size moved, a frame of entries: in bands, as a frame pass
    fx_band_rows(h, [&](int y0, int y1) {
        for (int y = y0; y < y1; y++) {
            // the top margin is three quarters of the side margin: on a frame wider than 8 : 3 the
            // last rows would fall below the picture
            const int64_t row = std::min<int64_t>((top + y * fy) >> 16, h - 1);
            uint32_t* out = map + (size_t)y * w;
            int64_t u = (int64_t)a << 16;
            for (int x = 0; x < w; x++, u += fx) out[x] = (uint32_t)(4 * (w * row + (u >> 16)));
        }
    });
}

// fx_zoom_gather reads the map the way it is built: entry (x, y) = entry (x, 0) + entry (0, y) -
// entry (0, 0), so one row of column offsets and one column of row offsets hold it all.
void fx_zoom_gather(uint32_t* dst, const uint32_t* src, const uint32_t* map) {
    const int w = render_width, h = render_height;
    if (!dst || !src || !map || w <= 0 || h <= 0 || w > RENDER_WIDTH_MAX || h > RENDER_HEIGHT_MAX) return;
    const uint32_t first_column = map[0] % (4 * (uint32_t)w);
    uint32_t columns[RENDER_WIDTH_MAX], rows[RENDER_HEIGHT_MAX];
    for (int x = 0; x < w; x++) columns[x] = map[x] - (map[0] - first_column);
    // the map's first column is a line a row: read in the bands
    gather_runs(dst, reinterpret_cast<const uint8_t*>(src), columns, rows, [&](int y0, int y1) {
        for (int y = y0; y < y1; y++) rows[y] = map[(size_t)y * w] - first_column;
    });
}

void fx_zoom_apply(ModuleCall* call) {
    PosteffectState* s = fx_call_state(call);
    if (!s || call->slot >= POSTEFFECT_INSTANCES) return;
    const int a = posteffect_level(call, &s->zoom_size, s->zoom_size_gen, 0, render_width / 2);
    uint32_t* work = work_frames[call->slot];
    const uint32_t* map = posteffect_stores[call->slot].zoom_map;
    if (a == 0 || !work || !map) return;
    if (a != s->zoom_built_size) {
        fx_zoom_build_map(call->slot, a);
        s->zoom_built_size = a;
    }
    fx_zoom_gather(work, *call->frame, map);
    fx_exchange_work(call);
}

// Pixels i and w - 1 - i of a row crossfaded with weight i * step.
static inline void tile_column_pair(uint8_t* row, int w, int i, uint32_t step) {
    uint8_t* r = row + 4 * i;
    uint8_t* p = row + 4 * (w - 1 - i);
    const uint32_t b = (uint32_t)i * step, k = 0xFF0000u - b;
    for (int c = 0; c < 3; c++) {
        p[c] = (uint8_t)((k * r[c] + b * p[c]) >> 24);
        r[c] = (uint8_t)((k * p[c] + b * r[c]) >> 24);
    }
}

// The columns' crossfade of rows y0 .. y1 - 1: each row alone.
static void tile_columns(uint32_t* frame, int nc, uint32_t step, int y0, int y1) {
    const int w = render_width;
    for (int y = y0; y < y1; y++) {
        uint8_t* row = reinterpret_cast<uint8_t*>(frame + (size_t)y * w);
        for (int i = 0; i < nc; i++) tile_column_pair(row, w, i, step);
    }
}

// Pixels x0 .. x1 - 1 of rows q and p crossfaded with weight v (b = 0xFF0000 - v).
static void tile_row_pair(uint8_t* q, uint8_t* p, uint32_t v, uint32_t b, int x0, int x1) {
    for (int x = x0; x < x1; x++)
        for (int c = 0; c < 3; c++) {
            uint8_t* qc = q + 4 * x + c;
            uint8_t* pc = p + 4 * x + c;
            *qc = (uint8_t)((v * *qc + b * *pc) >> 24);
            *pc = (uint8_t)((b * *qc + v * *pc) >> 24);
        }
}

// The rows' crossfade of columns x0 .. x1 - 1: each column alone, its rows in order.
static void tile_rows(uint32_t* frame, int nr, uint32_t step, int x0, int x1) {
    const int w = render_width, h = render_height;
    for (int i = 0; i < nr; i++) {
        uint8_t* q = reinterpret_cast<uint8_t*>(frame + (size_t)i * w);
        uint8_t* p = reinterpret_cast<uint8_t*>(frame + (size_t)(h - 1 - i) * w);
        const uint32_t v = (uint32_t)i * step;
        tile_row_pair(q, p, v, 0xFF0000u - v, x0, x1);
    }
}

#if defined(__x86_64__) || defined(__i386__)
namespace {

// Two pixels' channels as eight 32-bit lanes, and back (the lanes hold 0..255).
__attribute__((target("avx2"), always_inline)) inline __m256i tile_lanes(const uint8_t* p) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
__attribute__((target("avx2"), always_inline)) inline void tile_store(uint8_t* p, __m256i v) {
    const __m128i w = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(w, w));
}
// (x a + y b) >> 24, alpha lanes (3 and 7) from keep. Every product and the sum fit 32 bits:
// x + y = 0xFF0000.
__attribute__((target("avx2"), always_inline)) inline __m256i tile_mix(__m256i x, __m256i a, __m256i y, __m256i b,
                                                                      __m256i keep) {
    const __m256i m = _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(x, a), _mm256_mullo_epi32(y, b)), 24);
    return _mm256_blend_epi32(m, keep, 0x88);
}

// Two pixels a step from each end; the ends overlap only where 2 nc passes the width, which
// goes as the reference.
__attribute__((target("avx2"))) void tile_columns_avx2(uint32_t* frame, int nc, uint32_t step, int y0, int y1) {
    const int w = render_width;
    if (2 * nc > w) {
        tile_columns(frame, nc, step, y0, y1);
        return;
    }
    const __m256i full = _mm256_set1_epi32(0xFF0000);
    for (int y = y0; y < y1; y++) {
        uint8_t* row = reinterpret_cast<uint8_t*>(frame + (size_t)y * w);
        int i = 0;
        for (; i + 2 <= nc; i += 2) {
            // lanes 0..3 pixel i (and W-1-i), lanes 4..7 pixel i + 1 (and W-2-i)
            const __m256i b = _mm256_setr_epi32(i * step, i * step, i * step, i * step, (i + 1) * step, (i + 1) * step,
                                                (i + 1) * step, (i + 1) * step);
            const __m256i k = _mm256_sub_epi32(full, b);
            uint8_t* rp = row + 4 * i;
            uint8_t* pp = row + 4 * (w - 2 - i);
            const __m256i r = tile_lanes(rp);
            const __m256i p = _mm256_permute2x128_si256(tile_lanes(pp), tile_lanes(pp), 1);
            const __m256i np = tile_mix(k, r, b, p, p);
            const __m256i nr = tile_mix(k, np, b, r, r);
            tile_store(rp, nr);
            tile_store(pp, _mm256_permute2x128_si256(np, np, 1));
        }
        for (; i < nc; i++) tile_column_pair(row, w, i, step);
    }
}

// Two pixels of both rows a step; a row crossfaded with itself (the middle row) goes as the
// reference.
__attribute__((target("avx2"))) void tile_rows_avx2(uint32_t* frame, int nr, uint32_t step, int x0, int x1) {
    const int w = render_width, h = render_height;
    for (int i = 0; i < nr; i++) {
        uint8_t* q = reinterpret_cast<uint8_t*>(frame + (size_t)i * w);
        uint8_t* p = reinterpret_cast<uint8_t*>(frame + (size_t)(h - 1 - i) * w);
        const uint32_t v = (uint32_t)i * step;
        if (q == p) {
            tile_row_pair(q, p, v, 0xFF0000u - v, x0, x1);
            continue;
        }
        const __m256i vv = _mm256_set1_epi32((int)v), bb = _mm256_set1_epi32((int)(0xFF0000u - v));
        int x = x0;
        for (; x + 2 <= x1; x += 2) {
            const __m256i a = tile_lanes(q + 4 * x), c = tile_lanes(p + 4 * x);
            const __m256i nq = tile_mix(vv, a, bb, c, a);
            tile_store(q + 4 * x, nq);
            tile_store(p + 4 * x, tile_mix(bb, nq, vv, c, c));
        }
        tile_row_pair(q, p, v, 0xFF0000u - v, x, x1);
    }
}

}  // namespace
#endif

const Form<FxTileColumnsFn> fx_tile_columns_forms[FX_TILE_FORMS] = {
#if defined(__x86_64__) || defined(__i386__)
    {SIMD_AVX2, 0, tile_columns_avx2, "avx2"},
#endif
    {SIMD_SCALAR, 0, tile_columns, "scalar"},
};
FORM_FAMILY(FxTileColumnsFn, fx_tile_columns_form, fx_tile_columns_forms);
const Form<FxTileRowsFn> fx_tile_rows_forms[FX_TILE_FORMS] = {
#if defined(__x86_64__) || defined(__i386__)
    {SIMD_AVX2, 0, tile_rows_avx2, "avx2"},
#endif
    {SIMD_SCALAR, 0, tile_rows, "scalar"},
};
FORM_FAMILY(FxTileRowsFn, fx_tile_rows_form, fx_tile_rows_forms);

// Two passes: the rows' step reads the columns' results in rows other bands write. The second
// goes in bands of columns.
void fx_tile_kernel(uint32_t* frame, int n) {
    const int w = render_width, h = render_height;
    if (!frame || n < 1 || w <= 0 || h <= 0) return;
    const uint32_t step = 0xFF0000u / (uint32_t)n;
    // a frame narrower than the band takes only the columns and rows it has
    const int nc = std::min(n, w), nr = std::min(n, h);
    const FxTileColumnsFn columns = fx_tile_columns_form;
    const FxTileRowsFn rows = fx_tile_rows_form;
    fx_band_rows(h, [=](int y0, int y1) { columns(frame, nc, step, y0, y1); });
    // the bands meet on cache line bounds: pixel lead is the first on a line (rows are whole
    // lines apart in engine frames), unit 0 the pixels before it
    constexpr int LINE = 16;  // pixels
    const int lead = std::min<int>(w, (int)((0 - reinterpret_cast<uintptr_t>(frame)) & 63) / 4);
    const auto bound = [=](int u) { return u == 0 ? 0 : std::min(w, lead + LINE * (u - 1)); };
    fx_band_rows(1 + (w - lead + LINE - 1) / LINE,
                 [=](int u0, int u1) { rows(frame, nr, step, bound(u0), bound(u1)); });
}

void fx_tile_apply(ModuleCall* call) {
    PosteffectState* s = fx_call_state(call);
    if (!s) return;
    const int n = posteffect_level(call, &s->tile_size, s->tile_size_gen, 0, 255);
    if (n) fx_tile_kernel(*call->frame, n);
}

void fx_shift_apply(ModuleCall* call) {
    PosteffectState* s = fx_call_state(call);
    const int w = render_width, h = render_height;
    if (!s || !work_frames[call->slot] || w <= 0 || h <= 0) return;
    s->pos_x %= w;
    if (s->pos_x < 0) s->pos_x += w;
    s->pos_y %= h;
    if (s->pos_y < 0) s->pos_y += h;
    uint32_t* dst = work_frames[call->slot];
    const uint32_t* src = *call->frame;
    const int sx = s->pos_x, sy = s->pos_y;
    // On several threads the rows go around the caches: a band writes lines that another band
    // read the frame before, and a plain store first takes each back from that core's cache. On a
    // host whose cores sit far apart four bands ran 2.5 times slower than one thread that way;
    // streamed, they ran in 0.3 of that, and with the passes that write and read the frame around
    // them in 0.74.
    const bool stream = band_pool_parallel();
    fx_band_rows(h, [=](int y0, int y1) { frame_shift_wrap_rows(dst, src, sx, sy, y0, y1, stream); });
    fx_exchange_work(call);
}

// ---- the rows' descriptors ----

namespace {

using S = PosteffectState;

int fx_zoom2x_active(PosteffectState* s) { return s->zoom2x || s->zoom2x_step; }
const PosteffectKey zoom2x_keys[] = {
    KEY_SWITCH_PLUS("zoom2x", zoom2x, .twin = PK_FIELD(zoom2x_target)),
    KEY_FLAG("zoom2x_mouse", zoom2x_mouse, .write = WRITE_INT),
    // the centre's range follows the render size, so the reset's centre reads back
    KEY_LEVEL("zoom2x_pos_x", zoom2x_pos_x, 0, LIMIT_WIDTH_1),
    KEY_LEVEL("zoom2x_pos_y", zoom2x_pos_y, 0, LIMIT_HEIGHT_1),
    KEY_END,
};

int fx_zoom_active(PosteffectState* s) { return posteffect_predicate_rule(s->zoom, s->zoom_size_gen, s->zoom_size, 0); }
const PosteffectKey zoom_keys[] = {
    KEY_SWITCH_LEVEL("zoom", zoom, zoom_size, 0, 320, .write = WRITE_BIT),
    // the zoom map follows the size when ZOOM next runs
    KEY_LEVEL("zoom_size", zoom_size, 0, 320),
    KEY_GEN("zoom_size_gen", zoom_size_gen),
    KEY_END,
};

int fx_tile_active(PosteffectState* s) { return posteffect_predicate_rule(s->tile, s->tile_size_gen, s->tile_size, 0); }
const PosteffectKey tile_keys[] = {
    KEY_SWITCH_LEVEL("tile", tile, tile_size, 0, 255),
    KEY_LEVEL("tile_size", tile_size, 0, 255),
    KEY_GEN("tile_size_gen", tile_size_gen),
    KEY_END,
};

int fx_shift_active(PosteffectState* s) { return s->pos_x || s->pos_y; }
const PosteffectKey shift_keys[] = {
    KEY_LEVEL("pos_x", pos_x, 0, LIMIT_WIDTH_1),
    KEY_LEVEL("pos_y", pos_y, 0, LIMIT_HEIGHT_1),
    KEY_LEVEL("shift_x", shift_x, -64, 64),
    KEY_LEVEL("shift_y", shift_y, -64, 64),
    KEY_LEVEL("shift_delay", shift_delay, 0, 255),
    KEY_END,
};

void fx_zoom_fade(const PosteffectFade& f) {
    fade_neutral(f, &S::zoom_size, &S::zoom, 0);
}

void fx_tile_fade(const PosteffectFade& f) {
    fade_neutral(f, &S::tile_size, &S::tile, 0);
}

void fx_shift_fade(const PosteffectFade& f) {
    // the scroll ends where the target's own scroll will be by then
    f.w->pos_x = posteffect_fade::lerp(f.s.pos_x, f.end_x, f.c);
    f.w->pos_y = posteffect_fade::lerp(f.s.pos_y, f.end_y, f.c);
}

void fx_zoom2x_fade(const PosteffectFade& f) {
    fade_lerp(f, &S::zoom2x_pos_x);
    fade_lerp(f, &S::zoom2x_pos_y);
    fade_half(f, &S::zoom2x);
    f.w->zoom2x_target = f.w->zoom2x;
}

const PosteffectInputKey shift_input[] = {
    IN_SET(CHORD_RCTRL, 'E', shift_x, 0),
    IN_SET(CHORD_RCTRL, 'Q', pos_x, 0),
    IN_SET(CHORD_RCTRL, 'R', shift_y, 0),
    IN_SET(CHORD_RCTRL, 'W', pos_y, 0),
    IN_END,
};

void zoom2x_key(PosteffectState* s) {
    s->zoom2x = s->zoom2x ? 0 : 1;
    s->zoom2x_target = s->zoom2x;
}
const PosteffectInputKey zoom2x_input[] = {
    IN_CALL(CHORD_RCTRL, 'X', zoom2x_key),
    IN_END,
};

const PosteffectInputKey zoom_input[] = {
    IN_TOGGLE(CHORD_RCTRL, 'Z', zoom),
    IN_END,
};

const PosteffectInputKey tile_input[] = {
    IN_TOGGLE(CHORD_ALT_RCTRL, 'X', tile),
    IN_END,
};

}  // namespace

const PosteffectEntry fx_zoom2x_entry = {"ZOOM2X", "zoom2x", fx_zoom2x_apply, fx_zoom2x_active, zoom2x_keys, 7, fx_zoom2x_fade, zoom2x_input};
const PosteffectEntry fx_zoom_entry = {"ZOOM", "zoom", fx_zoom_apply, fx_zoom_active, zoom_keys, 6, fx_zoom_fade, zoom_input};
const PosteffectEntry fx_tile_entry = {"TILE", "tile", fx_tile_apply, fx_tile_active, tile_keys, 41, fx_tile_fade, tile_input};
const PosteffectEntry fx_shift_entry = {"SHIFT", "shift", fx_shift_apply, fx_shift_active, shift_keys, 11, fx_shift_fade, shift_input};
