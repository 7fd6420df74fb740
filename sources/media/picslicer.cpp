#include "sources/media/picslicer.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "base/band_pool.h"
#include "base/frame.h"
#include "base/util.h"
#include "gfx/blit_lanes.h"
#include "gfx/gfxlib.h"
#include "gfx/pixel_ops.h"
#include "gfx/raster.h"
#include "mixer/sources.h"
#include "sources/media/picture_panels.h"

static PicslicerParams picslicer_params;

static Picture* picslicer_picture_array[PICSLICER_PICTURES_MAX];
PictureList picslicer_pictures = {picslicer_picture_array, PICSLICER_PICTURES_MAX, 0};

// Parameter keys in the order they are written, with the range a read value is clamped to.
#define PICSLICER_INT(name, lo_, hi_) PARAM_KEY(PicslicerParams, name, PARAM_INT, .lo = lo_, .hi = hi_)
#define PICSLICER_BYTE(name, lo_, hi_) PARAM_KEY(PicslicerParams, name, PARAM_BYTE, .lo = lo_, .hi = hi_)
static const ParamKey picslicer_keys[] = {
    PICSLICER_INT(v1, 0, 100000),
    PICSLICER_INT(v2, 0, 100000),
    PICSLICER_INT(v3, 0, 100000),
    PICSLICER_INT(v4, 0, 100000),
    PICSLICER_INT(v5, 0, 100000),
    PICSLICER_INT(v6, 0, 100000),
    PICSLICER_INT(v7, 0, 100000),
    PICSLICER_INT(v8, 0, 100000),
    PICSLICER_INT(v9, 0, 100000),
    // photo always names a picture of the list
    PARAM_KEY(PicslicerParams, photo, PARAM_PICTURE_INDEX, .lo = 0, .hi = 100000, .pictures = &picslicer_pictures),
    PICSLICER_INT(photo_alfa, 0, 100000),
    PICSLICER_BYTE(dir_h, 0, 100000),
    PICSLICER_BYTE(dir_v, 0, 100000),
    PICSLICER_INT(skip, 0, 100000),
    PICSLICER_INT(skip_add, 0, 100000),
    PICSLICER_INT(levels, 0, 255),
    PICSLICER_BYTE(keep_bg, 0, 1),
    PICSLICER_BYTE(shade, 0, 1),
    PICSLICER_BYTE(overlay, 0, 1),
    PICSLICER_INT(overlay_alfa, 0, 255),
    PICSLICER_INT(pos_x, -20000, 20000),
    PICSLICER_INT(pos_y, -20000, 20000),
    PICSLICER_INT(level_x, -20000, 20000),
    PICSLICER_INT(level_y, -20000, 20000),
    PICSLICER_INT(pos2_x, -20000, 20000),
    PICSLICER_INT(pos2_y, -20000, 20000),
    PICSLICER_INT(level2_x, -20000, 20000),
    PICSLICER_INT(level2_y, -20000, 20000),
    PICSLICER_BYTE(col_r, 0, 255),
    PICSLICER_BYTE(col_g, 0, 255),
    PICSLICER_BYTE(col_b, 0, 255),
    {},
};
#undef PICSLICER_INT
#undef PICSLICER_BYTE


// A source origin before the picture (a picture smaller than the screen gives a negative shift
// range) is cut. level 255 is a plain copy.
static void picslicer_blit(uint32_t* T, int x, int y, int w, int h, const Picture* P, int sx, int sy, int level,
                           int plain) {
    if (!picture_origin_cut(&x, &y, &w, &h, &sx, &sy)) return;
    if (plain)
        gfx_blit(T, x, y, w, h, P, sx, sy);
    else
        gfx_blit_alpha(T, x, y, w, h, P, sx, sy, 1, 0, level);
}

// The region picslicer_blit draws; false when it draws nothing.
static bool picslicer_region(const uint32_t* T, int x, int y, int w, int h, const Picture* P, int sx, int sy,
                             BlitRegion* r) {
    if (!picture_origin_cut(&x, &y, &w, &h, &sx, &sy)) return false;
    return gfx_blit_clip(T, x, y, w, h, P, sx, sy, PICTURE_KIND_BGRA32, r);
}

// The slices along one axis: columns (rows == 0) across the width, or rows down the height. n is
// the slice counter, which runs on from one axis to the other. Every blit goes to the sink in the
// order it is drawn: sink.slice for the slice itself, sink.edge for an edge line j before (side 0)
// or after (side 1) it, sink.slice_end once its edges are all given.
template <class Sink>
static void picslicer_walk(Sink& sink, const Picture* P, const PicslicerParams* p, int t, int rows, int* n) {
    const int W = render_width, H = render_height;
    const int size = rows ? H : W;
    // shift range: a quarter of the picture's excess over the screen across the slices
    const int excess = rows ? P->width - W : P->height - H;
    const int a = (excess >> 1) / 2;
    const int level = p->photo_alfa % 256;
    const int plain = p->photo_alfa == 255;
    for (int pos = 0; pos < size; (*n)++) {
        double width = std::trunc(periodic_sine((int64_t)t - (int64_t)p->v4 * pos, p->v2) * p->v3 / 2.0 + p->v1 +
                                  p->v3 / 2);
        int w = width < 1.0 ? 1 : width > size ? size : (int)width;
        int s1 = (int)std::trunc(periodic_sine((int64_t)t - (int64_t)p->v6 * pos, p->v5) * a + a);
        int s = (int)std::trunc(s1 + periodic_sine((int64_t)t - (int64_t)p->v8 * pos, p->v7) * a + a);
        if (p->skip == 0 || (*n + p->skip_add) % p->skip == 0) {
            if (!rows)
                sink.slice(pos, 0, w, H, pos, s, level, plain);
            else
                sink.slice(0, pos, W, w, s, pos, level, plain);
            if (p->shade) {
                // beyond the larger of the two distances to the screen edges no edge line is on it
                int reach = pos > size - pos - w ? pos : size - pos - w;
                // v9 is at least 1 inside the loop: an edge of width 0 divides by nothing
                for (int j = 0; j < p->v9 && j <= reach; j++) {
                    int edge_level = p->photo_alfa - (int)((int64_t)j * p->photo_alfa / p->v9);
                    int before = pos - j, after = pos + w + j;
                    if (!rows) {
                        if (before >= 0) sink.edge(0, before, 0, 1, H, before, s, edge_level);
                        if (after < W) sink.edge(1, after, 0, 1, H, after, s, edge_level);
                    } else {
                        if (before >= 0) sink.edge(0, 0, before, W, 1, s, before, edge_level);
                        if (after < H) sink.edge(1, 0, after, W, 1, s, after, edge_level);
                    }
                }
            }
            sink.slice_end();
        }
        pos += w;
    }
}

// Blits each one as it comes.
struct SliceBlitter {
    uint32_t* T;
    const Picture* P;
    void slice(int x, int y, int w, int h, int sx, int sy, int level, int plain) {
        picslicer_blit(T, x, y, w, h, P, sx, sy, level, plain);
    }
    void edge(int, int x, int y, int w, int h, int sx, int sy, int level) {
        picslicer_blit(T, x, y, w, h, P, sx, sy, level, 0);
    }
    void slice_end() {}
};

void picslicer_draw_reference(uint32_t* T, const Picture* P, const PicslicerParams* p, int t) {
    SliceBlitter sink = {T, P};
    int n = 0;
    if (p->dir_v) picslicer_walk(sink, P, p, t, 0, &n);
    if (p->dir_h) picslicer_walk(sink, P, p, t, 1, &n);
}

// The frame's blits gathered as clipped regions, in drawing order. Each blit writes a pixel from
// that pixel and the picture alone, so drawing the list band by band over the rows (each band
// every region in order) gives every pixel the same blits in the same order as drawing them one
// after another, while the band stays in the cache.
enum SliceOpKind : uint8_t { SLICE_COPY, SLICE_ALPHA, SLICE_COLUMNS };
struct SliceOp {
    BlitRegion r;
    SliceOpKind kind;
    uint8_t level;      // SLICE_ALPHA
    uint32_t levels;    // SLICE_COLUMNS: offset of the r.w column levels in the level store
};

// Beyond this many regions a frame is drawn blit by blit.
constexpr size_t SLICE_OPS_MAX = 1 << 16;
constexpr int SLICE_BAND_ROWS = 8;


// The edge lines of one column slice are one pixel wide, each a column of its own: those beside
// each other on one side of the slice (same rows, same source rows) draw as one region with a
// level per column. The edge lines of a slice cover distinct pixels, so their order among
// themselves does not matter; they all follow the slice's own blit.
struct SliceGatherer {
    const uint32_t* T;
    const Picture* P;
    std::vector<SliceOp>* ops;
    std::vector<uint8_t>* levels;
    bool overflow;
    struct Run {
        bool open;
        BlitRegion r;
        std::vector<uint8_t>* lv;  // in the order the run grew
    } run[2];

    void push(const SliceOp& op) {
        if (ops->size() >= SLICE_OPS_MAX) {
            overflow = true;
            return;
        }
        ops->push_back(op);
    }
    void slice(int x, int y, int w, int h, int sx, int sy, int level, int plain) {
        BlitRegion r;
        if (!picslicer_region(T, x, y, w, h, P, sx, sy, &r)) return;
        push({r, plain ? SLICE_COPY : SLICE_ALPHA, (uint8_t)clamp_int(level, 0, 255), 0});
    }
    void close(int side) {
        Run& g = run[side];
        if (!g.open) return;
        g.open = false;
        const uint32_t at = (uint32_t)levels->size();
        if (side == 0)
            levels->insert(levels->end(), g.lv->rbegin(), g.lv->rend());
        else
            levels->insert(levels->end(), g.lv->begin(), g.lv->end());
        push({g.r, SLICE_COLUMNS, 0, at});
    }
    void edge(int side, int x, int y, int w, int h, int sx, int sy, int level) {
        BlitRegion r;
        if (!picslicer_region(T, x, y, w, h, P, sx, sy, &r)) return;
        if (w == 1) {
            Run& g = run[side];
            const bool next = g.open && r.y == g.r.y && r.h == g.r.h && r.sy == g.r.sy &&
                              (side == 0 ? r.x == g.r.x - 1 && r.sx == g.r.sx - 1
                                         : r.x == g.r.x + g.r.w && r.sx == g.r.sx + g.r.w);
            if (!next) {
                close(side);
                g.open = true;
                g.r = r;
                g.lv->clear();
            } else {
                if (side == 0) g.r.x--, g.r.sx--;
                g.r.w++;
            }
            g.lv->push_back((uint8_t)clamp_int(level, 0, 255));
            return;
        }
        push({r, SLICE_ALPHA, (uint8_t)clamp_int(level, 0, 255), 0});
    }
    void slice_end() {
        close(0);
        close(1);
    }
};

// Rows y0 .. y1 - 1 of every region in order.
static void slice_ops_band(uint32_t* T, const Picture* P, const SliceOp* ops, size_t count, const uint8_t* levels,
                           int form, int y0, int y1) {
    const int W = render_width;
    for (size_t i = 0; i < count; i++) {
        const SliceOp& op = ops[i];
        const int a = op.r.y > y0 ? op.r.y : y0;
        const int b = op.r.y + op.r.h < y1 ? op.r.y + op.r.h : y1;
        if (a >= b) continue;
        const int sy = op.r.sy + (a - op.r.y);
        switch (op.kind) {
        case SLICE_COPY: {
            const uint32_t* src = (const uint32_t*)P->pixels + (int64_t)sy * P->width + op.r.sx;
            uint32_t* out = T + (int64_t)a * W + op.r.x;
            for (int y = a; y < b; y++, src += P->width, out += W) memcpy(out, src, (size_t)op.r.w * 4);
            break;
        }
        case SLICE_ALPHA:
            gfx_blit_alpha_lanes(T, op.r.x, a, op.r.w, b - a, P, op.r.sx, sy, 0, op.level, true);
            break;
        case SLICE_COLUMNS:
            gfx_blit_alpha_columns_form(T, op.r.x, a, op.r.w, b - a, P, op.r.sx, sy, levels + op.levels, 0, form);
            break;
        }
    }
}

// A pixel ends as the last plain copy onto it leaves it and the blends after that copy, so what a
// region draws where a later copy covers it is lost. Walking the list from its end, each region
// is cut at its ends to what no later copy covers, by column (the rows each column is known
// covered over) and by row (the columns each row is known covered over); one known span a column
// or row, joined with a new one where they touch, else the longer kept. Column slices' right edges
// fall under the next slice's copy, and row slices cover all column slices. Long lists are left
// whole: their spans would cost more than they save.
constexpr size_t SLICE_TRIM_OPS_MAX = 4096;

struct SliceSpan {
    int a, b;
};

static void slice_span_join(SliceSpan& s, int a, int b) {
    if (a <= s.b && s.a <= b)
        s = {s.a < a ? s.a : a, s.b > b ? s.b : b};
    else if (b - a > s.b - s.a)
        s = {a, b};
}

static void slice_ops_trim(std::vector<SliceOp>& ops) {
    if (ops.size() > SLICE_TRIM_OPS_MAX) return;
    const int W = render_width, H = render_height;
    thread_local std::vector<SliceSpan> column_rows, row_columns;
    column_rows.assign((size_t)W, {0, 0});
    row_columns.assign((size_t)H, {0, 0});
    auto column_covered = [&](int x, const BlitRegion& r) {
        return column_rows[x].a <= r.y && column_rows[x].b >= r.y + r.h;
    };
    auto row_covered = [&](int y, const BlitRegion& r) {
        return row_columns[y].a <= r.x && row_columns[y].b >= r.x + r.w;
    };
    size_t kept = ops.size();
    for (size_t i = ops.size(); i-- > 0;) {
        SliceOp& op = ops[i];
        BlitRegion& r = op.r;
        const BlitRegion whole = r;
        while (r.w > 0 && column_covered(r.x, r)) r.x++, r.sx++, r.w--, op.levels++;
        while (r.w > 0 && column_covered(r.x + r.w - 1, r)) r.w--;
        while (r.w > 0 && r.h > 0 && row_covered(r.y, r)) r.y++, r.sy++, r.h--;
        while (r.w > 0 && r.h > 0 && row_covered(r.y + r.h - 1, r)) r.h--;
        if (op.kind == SLICE_COPY) {
            for (int x = whole.x; x < whole.x + whole.w; x++) slice_span_join(column_rows[x], whole.y, whole.y + whole.h);
            for (int y = whole.y; y < whole.y + whole.h; y++) slice_span_join(row_columns[y], whole.x, whole.x + whole.w);
        }
        if (r.w <= 0 || r.h <= 0) r.w = r.h = 0, kept--;
    }
    if (kept == ops.size()) return;
    size_t n = 0;
    for (const SliceOp& op : ops)
        if (op.r.w > 0) ops[n++] = op;
    ops.resize(n);
}

// The levels' scale: 255 leaves the frame as it is.
static bool picslicer_scales(const PicslicerParams* p, uint32_t* colour) {
    if (p->levels >= 255) return false;
    const uint32_t k = (uint32_t)(p->levels < 0 ? 0 : p->levels);
    *colour = k | k << 8 | k << 16;  // alpha byte 0 clears alpha
    return true;
}

// The slices of a frame gathered into ops; false when they must be drawn blit by blit.
static bool picslicer_gather(uint32_t* T, const Picture* P, const PicslicerParams* p, int t, int form,
                             std::vector<SliceOp>& ops, std::vector<uint8_t>& levels,
                             std::vector<uint8_t> (&run_levels)[2]) {
    // the gathered forms draw through the formula's table; any other table, blit by blit
    if (!(form & 2) || !P || P->kind != PICTURE_KIND_BGRA32 || !P->pixels) return false;
    ops.clear();
    levels.clear();
    SliceGatherer sink = {T, P, &ops, &levels, false, {{false, {}, &run_levels[0]}, {false, {}, &run_levels[1]}}};
    int n = 0;
    if (p->dir_v) picslicer_walk(sink, P, p, t, 0, &n);
    if (p->dir_h) picslicer_walk(sink, P, p, t, 1, &n);
    if (sink.overflow) return false;
    slice_ops_trim(ops);
    return true;
}

// The frame's steps one after another.
static void picslicer_steps_reference(uint32_t* T, const Picture* P, const PicslicerParams* p, int t, uint32_t* kept,
                                      bool scale, uint32_t colour) {
    if (kept) frame_copy(T, kept);
    picslicer_draw_reference(T, P, p, t);
    if (scale) mmx_scale(T, colour);
    if (kept) frame_copy(kept, T);
}

// Every step of the frame stays on its rows, so one banded pass does them all a few rows at a
// time while those rows are in the cache: the kept image in, the slices, the levels, the frame
// kept again. kept is null without a kept image; scale says whether the levels apply.
static void picslicer_bands(uint32_t* T, const Picture* P, const PicslicerParams* p, int t, uint32_t* kept,
                            bool scale, uint32_t colour) {
    const int form = gfx_coltab_form();
    // one list per thread: render workers may draw picslicer in two slots at once
    thread_local std::vector<SliceOp> ops;
    thread_local std::vector<uint8_t> levels, run_levels[2];
    const bool slices = p->dir_v || p->dir_h;
    if (slices && !picslicer_gather(T, P, p, t, form, ops, levels, run_levels)) {
        picslicer_steps_reference(T, P, p, t, kept, scale, colour);
        return;
    }
    if (kept == T) kept = nullptr;  // the frame is its own kept image: nothing to move
    if (!slices && !kept && !scale) return;
    const SliceOp* list = ops.data();
    const size_t count = slices ? ops.size() : 0;
    const uint8_t* lv = levels.data();
    band_rows(render_height, [&](int y0, int y1) {
        for (int y = y0; y < y1; y += SLICE_BAND_ROWS) {
            const int e = y + SLICE_BAND_ROWS < y1 ? y + SLICE_BAND_ROWS : y1;
            if (kept) frame_copy_rows(T, kept, y, e);
            slice_ops_band(T, P, list, count, lv, form, y, e);
            if (scale) mmx_scale_rows(T, colour, y, e);
            if (kept) frame_copy_rows(kept, T, y, e);
        }
    });
}

void picslicer_draw(uint32_t* T, const Picture* P, const PicslicerParams* p, int t) {
    picslicer_bands(T, P, p, t, nullptr, false, 0);
}

void picslicer_frame_draw(uint32_t* T, const Picture* P, const PicslicerParams* p, int t, uint32_t* kept) {
    uint32_t colour = 0;
    const bool scale = picslicer_scales(p, &colour);
    picslicer_bands(T, P, p, t, kept, scale, colour);
}

void picslicer_frame_draw_reference(uint32_t* T, const Picture* P, const PicslicerParams* p, int t, uint32_t* kept) {
    uint32_t colour = 0;
    const bool scale = picslicer_scales(p, &colour);
    picslicer_steps_reference(T, P, p, t, kept, scale, colour);
}

void mesh_grid_from_brightness(int clear, int pos_x, int pos_y, int level_x, int level_y, int pos2_x, int pos2_y,
                               int level2_x, int level2_y, const uint8_t* colour, int level) {
    uint32_t* F = main_screen;
    if (!F) return;
    // The mesh samples the frame as 640 pixels a row, 480 rows, whatever the render size; a sample
    // beyond a smaller frame counts as black.
    const int64_t pixels = (int64_t)render_width * render_height;
    auto brightness = [&](int col, int row) {
        int64_t i = (int64_t)row * 640 + col;
        uint32_t c = i < pixels ? F[i] : 0;
        return (int)((c & 255) + (c >> 8 & 255) + (c >> 16 & 255)) / 20 - 19;
    };
    int ax[49][65], ay[49][65], bx[48][64], by[48][64];
    for (int r = 0; r < 49; r++)
        for (int c = 0; c < 65; c++) {
            int b = brightness(c == 64 ? 639 : 10 * c, r == 48 ? 479 : 10 * r);
            ax[r][c] = pos_x + 10 * c + b * level_x / 256;
            ay[r][c] = pos_y + 10 * r + b * level_y / 256;
        }
    for (int r = 0; r < 48; r++)
        for (int c = 0; c < 64; c++) {
            int b = brightness(10 * c + 5, 10 * r + 5);
            bx[r][c] = pos2_x + 10 * c + b * level2_x / 256;
            by[r][c] = pos2_y + 10 * r + b * level2_y / 256;
        }
    if (clear) frame_clear(F);
    for (int r = 0; r < 48; r++)
        for (int c = 0; c < 63; c++) {
            line_alpha(F, ax[r][c + 1], ay[r][c + 1], bx[r][c], by[r][c], colour, level, 0);
            line_alpha(F, bx[r][c], by[r][c], ax[r + 1][c + 1], ay[r + 1][c + 1], colour, level, 0);
            line_alpha(F, ax[r][c + 1], ay[r][c + 1], bx[r][c + 1], by[r][c + 1], colour, level, 0);
            line_alpha(F, bx[r][c + 1], by[r][c + 1], ax[r + 1][c + 1], ay[r + 1][c + 1], colour, level, 0);
        }
}

// Handlers, in message order.

static int picslicer_load(ModuleCall*) {
    frame_alloc_kept(SLOT_KEEPER_PICSLICER);
    return 0;
}

static int picslicer_reset(ModuleCall*) {
    PicslicerParams& p = picslicer_params;
    memset(&p, 0, sizeof p);
    p.photo_alfa = 255;
    p.dir_v = 1;
    p.levels = 255;
    p.v1 = 16;
    p.v2 = 1000;
    p.v4 = 200;
    p.v5 = 10000;
    p.v6 = 1;
    p.v7 = 6000;
    p.v8 = 2;
    p.v9 = 16;
    p.pos2_x = p.pos2_y = 5;
    p.level_x = p.level_y = p.level2_x = p.level2_y = 128;
    p.col_r = p.col_g = p.col_b = 255;
    p.overlay_alfa = 255;
    return 0;
}

static int picslicer_frame(ModuleCall* call) {
    PicslicerParams* p = (PicslicerParams*)call->params;
    if (!p || !call->frame || !*call->frame) return 0;
    uint32_t* kept;
    const Picture* P =
        picture_source_frame_pick(call, &picslicer_pictures, picslicer_slot_frames, p->keep_bg, p->photo, &kept);
    uint32_t* T = *call->frame;
    if (!P) {
        if (kept) frame_copy(T, kept);
        return 0;
    }
    picslicer_frame_draw(T, P, p, show_time, kept);
    return 0;
}

static int picslicer_read_param(ModuleCall* call) {
    PicslicerParams* p = (PicslicerParams*)call->params;
    if (!p || !call->line) return 0;
    ParamLine line;
    param_line_split(call->line, &line);
    if (!strcmp(line.key, "dir")) {
        if (param_int(line.value) == 0)
            p->dir_v = 1;
        else
            p->dir_h = 1;
        return 0;
    }
    param_keys_read(picslicer_keys, p, &line);
    return 0;
}

static int picslicer_overlay(ModuleCall* call) {
    const PicslicerParams* p = (const PicslicerParams*)call->params;
    if (!p || !p->overlay) return 0;
    const uint8_t colour[3] = {p->col_r, p->col_g, p->col_b};
    mesh_grid_from_brightness(0, p->pos_x, p->pos_y, p->level_x, p->level_y, p->pos2_x, p->pos2_y, p->level2_x,
                              p->level2_y, colour, p->overlay_alfa);
    return 0;
}

static int picslicer_post_load(ModuleCall*) {
    PICTURE_LIST_ADOPT(&picslicer_pictures, "picslicer", picture_fits_32bit);
    return 0;
}

// The operator panel: the slice settings, the flags, the mesh grids, the picture buttons and the mesh colour.
static GuiCustomRecord picslicer_background = PICTURE_PANEL_BACKGROUND;
static GuiNumberFmtRecord picslicer_v1_number = PICTURE_PANEL_NUMBER("v1", 0, 100000, picslicer_params.v1);
static GuiNumberFmtRecord picslicer_v2_number = PICTURE_PANEL_NUMBER("v2", 0, 100000, picslicer_params.v2);
static GuiNumberFmtRecord picslicer_v3_number = PICTURE_PANEL_NUMBER("v3", 0, 100000, picslicer_params.v3);
static GuiNumberFmtRecord picslicer_v4_number = PICTURE_PANEL_NUMBER("v4", 0, 100000, picslicer_params.v4);
static GuiNumberFmtRecord picslicer_v5_number = PICTURE_PANEL_NUMBER("v5", 0, 100000, picslicer_params.v5);
static GuiNumberFmtRecord picslicer_v6_number = PICTURE_PANEL_NUMBER("v6", 0, 100000, picslicer_params.v6);
static GuiNumberFmtRecord picslicer_v7_number = PICTURE_PANEL_NUMBER("v7", 0, 100000, picslicer_params.v7);
static GuiNumberFmtRecord picslicer_v8_number = PICTURE_PANEL_NUMBER("v8", 0, 100000, picslicer_params.v8);
static GuiNumberFmtRecord picslicer_v9_number = PICTURE_PANEL_NUMBER("v9", 0, 100000, picslicer_params.v9);
static GuiNumberFmtRecord picslicer_photo_alfa_number =
    PICTURE_PANEL_NUMBER("alfa", 0, 100000, picslicer_params.photo_alfa);
static GuiToggleRecord picslicer_dir_h_toggle = PICTURE_PANEL_TOGGLE("dirh", picslicer_params.dir_h);
static GuiToggleRecord picslicer_dir_v_toggle = PICTURE_PANEL_TOGGLE("dirv", picslicer_params.dir_v);
static GuiNumberFmtRecord picslicer_skip_number = PICTURE_PANEL_NUMBER("skip", 0, 100000, picslicer_params.skip);
static GuiNumberFmtRecord picslicer_skip_add_number =
    PICTURE_PANEL_NUMBER("skpa", 0, 100000, picslicer_params.skip_add);
static GuiNumberFmtRecord picslicer_levels_number = PICTURE_PANEL_NUMBER("lev", 0, 255, picslicer_params.levels);
static GuiToggleRecord picslicer_keep_bg_toggle = PICTURE_PANEL_TOGGLE("keep", picslicer_params.keep_bg);
static GuiToggleRecord picslicer_shade_toggle = PICTURE_PANEL_TOGGLE("shd", picslicer_params.shade);
static GuiToggleRecord picslicer_overlay_toggle = PICTURE_PANEL_TOGGLE("ovl", picslicer_params.overlay);
static GuiNumberFmtRecord picslicer_overlay_alfa_number =
    PICTURE_PANEL_NUMBER("ova", 0, 255, picslicer_params.overlay_alfa);
static GuiNumberFmtRecord picslicer_pos_x_number = PICTURE_PANEL_NUMBER("ax", -20000, 20000, picslicer_params.pos_x);
static GuiNumberFmtRecord picslicer_pos_y_number = PICTURE_PANEL_NUMBER("ay", -20000, 20000, picslicer_params.pos_y);
static GuiNumberFmtRecord picslicer_level_x_number =
    PICTURE_PANEL_NUMBER("agx", -20000, 20000, picslicer_params.level_x);
static GuiNumberFmtRecord picslicer_level_y_number =
    PICTURE_PANEL_NUMBER("agy", -20000, 20000, picslicer_params.level_y);
static GuiNumberFmtRecord picslicer_pos2_x_number = PICTURE_PANEL_NUMBER("bx", -20000, 20000, picslicer_params.pos2_x);
static GuiNumberFmtRecord picslicer_pos2_y_number = PICTURE_PANEL_NUMBER("by", -20000, 20000, picslicer_params.pos2_y);
static GuiNumberFmtRecord picslicer_level2_x_number =
    PICTURE_PANEL_NUMBER("bgx", -20000, 20000, picslicer_params.level2_x);
static GuiNumberFmtRecord picslicer_level2_y_number =
    PICTURE_PANEL_NUMBER("bgy", -20000, 20000, picslicer_params.level2_y);
static PicturePanelStep picslicer_prev = PICTURE_PANEL_PREV(picslicer_params.photo, picslicer_pictures);
static PicturePanelStep picslicer_next = PICTURE_PANEL_NEXT(picslicer_params.photo, picslicer_pictures);
static GuiRgbRecord picslicer_colour =
    PICTURE_PANEL_RGB(picslicer_params.col_r, picslicer_params.col_g, picslicer_params.col_b);
static const GuiPageEntry picslicer_page[] = {
    {GUI_KIND_CUSTOM, 0, 0, &picslicer_background},
    {GUI_KIND_NUMBER_FMT, 0, 1, &picslicer_v1_number},
    {GUI_KIND_NUMBER_FMT, 11, 1, &picslicer_v2_number},
    {GUI_KIND_NUMBER_FMT, 22, 1, &picslicer_v3_number},
    {GUI_KIND_NUMBER_FMT, 33, 1, &picslicer_v4_number},
    {GUI_KIND_NUMBER_FMT, 0, 2, &picslicer_v5_number},
    {GUI_KIND_NUMBER_FMT, 11, 2, &picslicer_v6_number},
    {GUI_KIND_NUMBER_FMT, 22, 2, &picslicer_v7_number},
    {GUI_KIND_NUMBER_FMT, 33, 2, &picslicer_v8_number},
    {GUI_KIND_NUMBER_FMT, 0, 3, &picslicer_v9_number},
    {GUI_KIND_NUMBER_FMT, 11, 3, &picslicer_photo_alfa_number},
    {GUI_KIND_TOGGLE, 22, 3, &picslicer_dir_h_toggle},
    {GUI_KIND_TOGGLE, 33, 3, &picslicer_dir_v_toggle},
    {GUI_KIND_NUMBER_FMT, 0, 4, &picslicer_skip_number},
    {GUI_KIND_NUMBER_FMT, 11, 4, &picslicer_skip_add_number},
    {GUI_KIND_NUMBER_FMT, 22, 4, &picslicer_levels_number},
    {GUI_KIND_TOGGLE, 33, 4, &picslicer_keep_bg_toggle},
    {GUI_KIND_TOGGLE, 0, 5, &picslicer_shade_toggle},
    {GUI_KIND_TOGGLE, 11, 5, &picslicer_overlay_toggle},
    {GUI_KIND_NUMBER_FMT, 22, 5, &picslicer_overlay_alfa_number},
    {GUI_KIND_NUMBER_FMT, 33, 5, &picslicer_pos_x_number},
    {GUI_KIND_NUMBER_FMT, 0, 6, &picslicer_pos_y_number},
    {GUI_KIND_NUMBER_FMT, 11, 6, &picslicer_level_x_number},
    {GUI_KIND_NUMBER_FMT, 22, 6, &picslicer_level_y_number},
    {GUI_KIND_NUMBER_FMT, 33, 6, &picslicer_pos2_x_number},
    {GUI_KIND_NUMBER_FMT, 0, 7, &picslicer_pos2_y_number},
    {GUI_KIND_NUMBER_FMT, 11, 7, &picslicer_level2_x_number},
    {GUI_KIND_NUMBER_FMT, 22, 7, &picslicer_level2_y_number},
    {GUI_KIND_BUTTON, 0, 21, &picslicer_prev},
    {GUI_KIND_BUTTON, 6, 21, &picslicer_next},
    {GUI_KIND_RGB, 39, 16, &picslicer_colour},
    {-1, 0, 0, nullptr},
};
static GuiPanel picslicer_panel;

static const ModuleHandlers picslicer_handlers = {
    .load = picslicer_load, .reset = picslicer_reset, .frame = picslicer_frame, .read_param = picslicer_read_param,
    .overlay = picslicer_overlay, .post_load = picslicer_post_load, .keys = picslicer_keys,
    .panel = {&picslicer_panel, "BLACK", picslicer_page},
};

void picslicer_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(picslicer_handlers, message, call, &picslicer_params,
                    (int32_t)sizeof picslicer_params);
}
