#include "sources/scenes/t_qr.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/band_pool.h"
#include "base/frame.h"
#include "base/log.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/picture_files.h"
#include "gfx/raster.h"
#include "mixer/module_panel.h"
#include "sources/scenes/t_qr_lanes.h"

static TQrParams qr_params;

static const ParamKey qr_keys[] = {
    PARAM_KEY(TQrParams, qr, PARAM_BYTE, .lo = 0, .hi = 1),
    PARAM_KEY(TQrParams, qr_only, PARAM_BYTE, .lo = 0, .hi = 1),
    {},
};

QrData qrdata;

constexpr double QR_2PI = 6.283185306;
static const uint8_t QR_ORANGE[3] = {255, 64, 0};
static const uint8_t QR_BLUE[3] = {32, 128, 255};
static const uint8_t QR_WHITE[3] = {255, 255, 255};

static double qr_phase(int u, int period) { return QR_2PI * (u % period) / period; }

// gfx_blit_alpha of a region at one level, by alpha, done by the row-ordered column blit.
static void qr_blit(uint32_t* T, int x, int y, int w, const Picture* pic, int sx, int level) {
    uint8_t levels[4096];
    if (w == -1) w = pic->width;
    if (w > 4096) w = 4096;  // the frame starts within 4096 columns of any region drawn here
    memset(levels, (uint8_t)clamp_int(level, 0, 255), (size_t)(w > 0 ? w : 0));
    gfx_blit_alpha_columns(T, x, y, w, -1, pic, sx, 0, levels, 0);
}

// Handlers, in message order.

static int qr_load(ModuleCall*) {
    Picture* pictures[5] = {&qrdata.qr, &qrdata.code, &qrdata.code_col, &qrdata.lines, &qrdata.stripe};
    const char* names[5] = {"tirn\\qrbanner\\pic_290.tga", "tirn\\qrbanner\\code.tga", "tirn\\qrbanner\\code_col.tga",
                            "tirn\\qrbanner\\lines.tga", "tirn\\qrbanner\\stripe.tga"};
    for (int i = 0; i < 5; i++) {
        picture_free(pictures[i]);
        load_picture(names[i], pictures[i]);
    }
    memset(qrdata.line_bytes, 0, sizeof qrdata.line_bytes);
    const Picture& L = qrdata.lines;
    const size_t bytes = L.pixels ? (size_t)L.width * L.height * (L.kind == PICTURE_KIND_BGRA32 ? 4 : 1) : 0;
    if (bytes < QR_LINE_BYTES)
        log_line("> t_qr < lines.tga holds %d of %d bytes; the rest read as 0", (int)bytes, QR_LINE_BYTES);
    memcpy(qrdata.line_bytes, L.pixels ? L.pixels : qrdata.line_bytes, bytes < QR_LINE_BYTES ? bytes : QR_LINE_BYTES);
    return 0;
}

static int qr_reset(ModuleCall*) {
    qr_params.colour_b = qr_params.colour_g = qr_params.colour_r = 192;
    qr_params.unused = 0;
    qr_params.phase = 0.0f;
    qr_params.qr = 0;
    qr_params.qr_only = 0;
    return 0;
}

static int qr_tick(ModuleCall* call) {
    TQrParams* p = (TQrParams*)call->params;
    if (!p) return 0;
    p->phase += call->elapsed * 0.25f;
    while (p->phase > 5000) p->phase -= 5000;
    return 0;
}

// The background's data offsets, o1..o4.
struct QrOffsets {
    int o1, o2, o3, o4;
};

static QrOffsets qr_offsets(int W, int t) {
    const int A = 3000 - W / 2;
    return {(int)(sin(qr_phase(t, 220000)) * A + A), (int)(sin(qr_phase(t, 250000)) * A + A),
            (int)(sin(qr_phase(t, 110000)) * A + A), (int)(sin(qr_phase(t, 170000)) * A + A)};
}

// every index stays below 9000 for render widths up to 6000
static inline int qr_at(int i) { return i >= 0 && i < QR_LINE_BYTES ? qrdata.line_bytes[i] : 0; }

// The scan lines in drawing order: line(xa, xb, rgb, alpha) from (xa, 0) to (xb, H - 1).
template <class Line>
static void qr_scan_lines(int W, const QrOffsets& o, Line&& line) {
    for (int x = 0; x < W; x++) {
        if (qr_at(x + o.o3) & 1) {
            const int a = qr_at(x + o.o1);
            line(x - 1, x - 1, QR_ORANGE, a >> 3);
            line(x, x, QR_ORANGE, a >> 2);
            line(x + 1, x + 1, QR_ORANGE, a >> 3);
        }
        if (qr_at(3000 + x + o.o4) & 1) {
            const int a = qr_at(3000 + x + o.o2);
            line(x - 1, x + 1, QR_BLUE, a >> 2);
            line(x, x, QR_BLUE, a >> 1);
            line(x - 1, x + 1, QR_BLUE, a >> 2);
        }
    }
}

// The pictures over the lines in drawing order: blit(x, y, w, picture, sx, level) as qr_blit takes them.
template <class Blit>
static void qr_pictures(int W, int H, int t, const QrOffsets& o, Blit&& blit) {
    const Picture& cc = qrdata.code_col;
    const int D = qrdata.code.height - H;
    if (cc.width > 0) {
        for (int x = 0; x < W; x += 8) {
            const double a1 = 5.0 * x, s1 = sin(qr_phase(t - D, 22000));
            blit(x, -(int)(a1 + s1 * a1), 16, &cc, x % cc.width, 255 * x / W);
            const double a2 = 5.0 * (W - x), s2 = sin(qr_phase(t - D, 20000));
            blit(x, -(int)(a2 + s2 * a2), 16, &cc, x % cc.width, 255 * (W - x) / W);
        }
    }
    const Picture& code = qrdata.code;
    const int A2 = (code.height - H) / 2, cw = code.width;
    blit((W - cw) / 2, -(int)(A2 + A2 * sin(qr_phase(t, 15000))), -1, &code, 0, 255);
    blit(0, -(int)(A2 + A2 * sin(qr_phase(t, 17000))), -1, &code, 0, 255);
    blit(W - cw, -(int)(A2 + A2 * sin(qr_phase(t, 20000))), -1, &code, 0, 255);
    for (int x = 0; x < W; x += 16) {
        const int y = (int)(0.5 * H * sin(qr_phase(t - x, 2000)) + H - 4 * qr_at(x + o.o1) - 4 * qr_at(x + o.o2));
        const int w = qr_at(3000 + x + o.o3) % 64;
        if (w > 0) blit(x, y, w, &qrdata.stripe, 0, qr_at(3000 + x + o.o2) >> 2);
    }
}

// The steep scan lines as runs; false when one is flat (a frame too low for them to be steep).
static bool qr_line_runs(int W, const QrOffsets& o, std::vector<LineAlphaRun>& runs) {
    const int H = render_height;
    runs.clear();
    bool steep = true;
    qr_scan_lines(W, o, [&](int xa, int xb, const uint8_t* rgb, int alpha) {
        LineAlphaRun r;
        const int got = line_alpha_run(&r, xa, 0, xb, H - 1, rgb, alpha, 0);
        if (got > 0) runs.push_back(r);
        if (got < 0) steep = false;
    });
    return steep;
}

static void qr_background_ref(uint32_t* T, const TQrParams* p) {
    const int W = render_width, H = render_height, t = show_time;
    const uint8_t fill[3] = {(uint8_t)p->colour_r, (uint8_t)p->colour_g, (uint8_t)p->colour_b};
    gfx_fill(T, fill);
    const QrOffsets o = qr_offsets(W, t);
    // The scan lines are steep: kept as runs and drawn row by row, in bands, they give the bytes of
    // the lines drawn one after another.
    thread_local std::vector<LineAlphaRun> runs;
    if (qr_line_runs(W, o, runs)) {
        const LineAlphaRun* list = runs.data();
        const int count = (int)runs.size();
        band_rows(H, [&](int y0, int y1) { line_alpha_runs(T, list, count, y0, y1); });
    } else {
        // a frame too low for the lines to be steep draws them one by one
        qr_scan_lines(W, o, [&](int xa, int xb, const uint8_t* rgb, int alpha) {
            line_alpha(T, xa, 0, xb, H - 1, rgb, alpha, 0);
        });
    }
    qr_pictures(W, H, t, o, [&](int x, int y, int w, const Picture* pic, int sx, int level) {
        qr_blit(T, x, y, w, pic, sx, level);
    });
}

static QrRun qr_run(const LineAlphaRun& r) {
    QrRun q = {};
    q.y_first = r.y_first, q.y_last = r.y_last;
    q.x_base = r.x_base, q.slope = r.slope;
    const uint32_t c[3] = {r.rgb[2], r.rgb[1], r.rgb[0]};
    q.xb_lo = (uint16_t)(r.x_base & 0xFFFF), q.sl_lo = (uint16_t)(r.slope & 0xFFFF), q.k256 = (uint16_t)(r.k << 8);
    const int f = (int)(r.x_base & 0xFFFF), k = r.k;
    const uint32_t w[2] = {(uint32_t)(f + (((0xFFFF - f) * k) >> 8)), (uint32_t)((0xFFFF - f) + ((f * k) >> 8))};
    for (int ch = 0; ch < 3; ch++) {
        q.colour[ch] = (uint16_t)c[ch];
        for (int h = 0; h < 2; h++) q.c[h][ch] = (uint16_t)(c[ch] * (0xFFFF - w[h]) >> 16);
    }
    q.w[0] = (uint16_t)w[0], q.w[1] = (uint16_t)w[1];
    return q;
}

// Every column's touches in run order (a stable bucketing by column): a run's rows split where
// its column changes, each piece touching its column and the next. The columns stay in 0 .. W - 1
// (line_alpha_run keeps the pair inside the frame).
static void qr_touches(const QrRun* runs, int count, int W, std::vector<QrTouch>& touches,
                       std::vector<int32_t>& start) {
    thread_local std::vector<QrTouch> flat;
    thread_local std::vector<int32_t> column;
    flat.clear(), column.clear();
    for (int i = 0; i < count; i++) {
        const QrRun& r = runs[i];
        const auto col = [&](int y) { return (int)((r.x_base + (int64_t)y * r.slope) >> 16); };
        for (int y = r.y_first; y <= r.y_last;) {
            const int c = col(y);
            // the piece's last row: from the slope, then made exact
            int e = r.y_last;
            if (r.slope > 0) {
                const int64_t num = ((int64_t)(c + 1) << 16) - r.x_base;
                e = (int)std::clamp<int64_t>((num + r.slope - 1) / r.slope - 1, y, r.y_last);
            } else if (r.slope < 0) {
                e = (int)std::clamp<int64_t>((r.x_base - ((int64_t)c << 16)) / -r.slope, y, r.y_last);
            }
            while (e < r.y_last && col(e + 1) == c) e++;
            while (e > y && col(e) != c) e--;
            const uint32_t form = r.slope != 0 ? QR_SLANTED_LEFT : QR_UPRIGHT_LEFT;
            flat.push_back({y, e, (uint32_t)i * 4 + form});
            column.push_back(c);
            flat.push_back({y, e, (uint32_t)i * 4 + form + 1});
            column.push_back(c + 1);
            y = e + 1;
        }
    }
    start.assign((size_t)W + 2, 0);
    for (int c : column) start[(size_t)c + 1]++;
    for (int c = 0; c <= W; c++) start[(size_t)c + 1] += start[(size_t)c];
    touches.resize(flat.size());
    thread_local std::vector<int32_t> at;
    at.assign(start.begin(), start.end());
    for (size_t k = 0; k < flat.size(); k++) touches[(size_t)at[(size_t)column[k]]++] = flat[k];
}

// qr_blit's region as gfx_blit_alpha_columns clips it; false when it draws nothing.
static bool qr_blit_job(QrBlitJob* job, int x, int y, int w, const Picture* pic, int sx, int level) {
    if (!coltab || !pic || pic->kind != PICTURE_KIND_BGRA32 || !pic->pixels || pic->width <= 0 || pic->height <= 0)
        return false;
    const int W = render_width, H = render_height;
    if (w == -1) w = pic->width;
    if (w > 4096) w = 4096;
    int h = pic->height, sy = 0;
    if (y + h < 0 || y >= H || h <= 0) return false;
    if (y < 0) {
        sy -= y;
        h += y;
        y = 0;
    }
    if (sy + h > pic->height) h = pic->height - sy;
    if (sy < 0 || sy >= pic->height || h <= 0) return false;
    if (y + h > H - 1) h = H - y;
    int first = 0, end = w;
    if (first < -x) first = -x;
    if (first < -sx) first = -sx;
    if (end > W - x) end = W - x;
    if (end > pic->width - sx) end = pic->width - sx;
    if (first >= end) return false;
    job->src = (const uint32_t*)pic->pixels + (int64_t)sy * pic->width + sx + first;
    job->stride = pic->width;
    job->x = x + first, job->n = end - first;
    job->ya = y, job->yb = y + h;
    job->pic = pic, job->sx = sx + first, job->sy = sy, job->blocks = nullptr;
    job->unit_at = -1;
    job->level = clamp_int(level, 0, 255);
    return true;
}

// Rows 0..127 of the blend table as the formula makes them (trunc(v k / 127)): the banded
// pictures blend by the formula.
static bool qr_coltab_formula() {
    static const auto formula = [] {
        static uint8_t rows[128][256];
        for (int k = 0; k < 128; k++)
            for (int v = 0; v < 256; v++) rows[k][v] = (uint8_t)(v * k / 127);
        return rows;
    }();
    return coltab && memcmp(coltab, formula, sizeof(uint8_t) * 128 * 256) == 0;
}

static void qr_background(uint32_t* T, const TQrParams* p, const QrLanes& k) {
    const int W = render_width, H = render_height, t = show_time;
    thread_local std::vector<LineAlphaRun> line_runs;
    thread_local std::vector<QrRun> runs;
    thread_local std::vector<QrBlitJob> jobs;
    thread_local std::vector<QrTouch> touches;
    thread_local std::vector<int32_t> touch_start;
    const QrOffsets o = qr_offsets(W, t);
    // the band's rows are told apart in signed 16-bit lanes
    if (W < 1 || H < 1 || H > 32000 || !qr_coltab_formula() || !qr_line_runs(W, o, line_runs)) {
        qr_background_ref(T, p);
        return;
    }
    runs.clear();
    for (const LineAlphaRun& r : line_runs) runs.push_back(qr_run(r));
    jobs.clear();
    qr_pictures(W, H, t, o, [&](int x, int y, int w, const Picture* pic, int sx, int level) {
        // below level 3 every k is 0: the blit leaves the frame as it is
        QrBlitJob j;
        if (qr_blit_job(&j, x, y, w, pic, sx, level) && j.level > 2) jobs.push_back(j);
    });
    // the code columns and the stripes: narrow pictures whose rows are read many times a frame
    thread_local std::vector<uint64_t> maps[2];
    const Picture* narrow[2] = {&qrdata.code_col, &qrdata.stripe};
    for (int i = 0; i < 2; i++) {
        int rows_read = 0;
        for (const QrBlitJob& j : jobs) rows_read += j.pic == narrow[i] ? j.yb - j.ya : 0;
        if (narrow[i]->width > 64 * 8 || rows_read < 2 * narrow[i]->height) continue;
        k.clear_map(narrow[i], maps[i]);
        for (QrBlitJob& j : jobs)
            if (j.pic == narrow[i]) j.blocks = maps[i].data();
    }
    // Blits of a mapped picture read the rows where each of their units is lit from a list, one
    // list for each picture and set of blocks a unit reaches.
    thread_local std::vector<int32_t> lit;
    thread_local std::vector<std::pair<const uint64_t*, uint64_t>> lit_sets;
    thread_local std::vector<QrUnitRows> lit_at, unit_rows;
    lit.clear(), lit_sets.clear(), lit_at.clear(), unit_rows.clear();
    for (QrBlitJob& j : jobs) {
        if (!j.blocks) continue;
        j.unit_at = (int)unit_rows.size();
        for (int u = 0; u < (j.n + 7) / 8; u++) {
            const int lo = (j.sx + 8 * u) >> 3, hi = (j.sx + std::min(8 * u + 8, j.n) - 1) >> 3;
            const uint64_t set = ((2ull << (hi - lo)) - 1) << lo;  // one block or two
            size_t k = 0;
            while (k < lit_sets.size() && lit_sets[k] != std::make_pair(j.blocks, set)) k++;
            if (k == lit_sets.size()) {
                lit_sets.emplace_back(j.blocks, set);
                const size_t at = lit.size();
                lit.resize(at + (size_t)j.pic->height);
                // every row written, the next one over it unless this one is lit: no branch
                size_t n = at;
                for (int y = 0; y < j.pic->height; y++) {
                    lit[n] = y;
                    n += (j.blocks[y] & set) != 0;
                }
                lit.resize(n);
                lit_at.push_back({(int32_t)at, (int32_t)(n - at)});
            }
            unit_rows.push_back(lit_at[k]);
        }
    }
    qr_touches(runs.data(), (int)runs.size(), W, touches, touch_start);
    // the fill's bytes B, G, R (its alpha is 0)
    const uint8_t fill[3] = {(uint8_t)p->colour_b, (uint8_t)p->colour_g, (uint8_t)p->colour_r};
    // A band writes its own rows alone (the lines' pixel pairs lie in one row, the blits are cut
    // at the band's edges), so runs of bands go to the pool's threads. Each run keeps its own
    // lit-row cursors, found afresh at its first band.
    const QrRun* run_list = runs.data();
    const QrTouch* touch_list = touches.data();
    const int32_t* touch_at = touch_start.data();
    const QrBlitJob* job_list = jobs.data();
    const int job_count = (int)jobs.size();
    const int32_t* lit_rows = lit.data();
    const QrUnitRows* units = unit_rows.data();
    const size_t unit_count = unit_rows.size();
    band_rows((H + QR_BAND - 1) / QR_BAND, [&](int b0, int b1) {
        thread_local std::vector<int32_t> lit_next;
        lit_next.assign(unit_count, -1);
        for (int y0 = b0 * QR_BAND; y0 < b1 * QR_BAND && y0 < H; y0 += QR_BAND) {
            const int rows = std::min(QR_BAND, H - y0);
            k.band_lines(T, W, y0, rows, run_list, touch_list, touch_at, fill);
            k.band_pictures(T, W, y0, y0 + rows, job_list, job_count, lit_rows, units, lit_next.data());
        }
    });
}

// A flat line_alpha line (ya == yb) as line_alpha clips and steps it: at fraction 0 every pixel of
// its row takes the weight (0xFFFF k) >> 8 and the pixel below 0xFFFF, so rows go sixteen pixels
// a step. Without lanes, line_alpha itself.
static void qr_flat_alpha(uint32_t* T, int xa, int ya, int xb, int yb, const uint8_t* rgb, int alpha,
                          const QrLanes* lanes) {
    if (lanes && render_width >= 2 && render_height >= 2) {
        if (line_clip(&xa, &ya, &xb, &yb) < 0) return;
        const int W = render_width, H = render_height;
        xa = std::min(xa, W - 2), xb = std::min(xb, W - 2), ya = std::min(ya, H - 2), yb = std::min(yb, H - 2);
        if (ya == yb && xa != xb) {
            order_by_x(&xa, &ya, &xb, &yb);
            const int k = 255 - clamp_int(alpha, 0, 255);
            uint32_t* row = T + (int64_t)ya * W;
            lanes->flat_row(row, xa, xb, rgb, (uint32_t)((0xFFFF * k) >> 8));
            lanes->flat_row(row + W, xa, xb, rgb, 0xFFFFu);
            return;
        }
        // the clipped ends inside the frame: line_alpha takes them as they are
    }
    line_alpha(T, xa, ya, xb, yb, rgb, alpha, 0);
}

// gfx_rect_alpha's four lines in its order, the flat ones by qr_flat_alpha.
static void qr_rect_alpha(uint32_t* T, int x0, int y0, int x1, int y1, const uint8_t* rgb, int alpha,
                          const QrLanes* lanes) {
    qr_flat_alpha(T, x0, y0, x1, y0, rgb, alpha, lanes);
    line_alpha(T, x1, y0, x1, y1, rgb, alpha, 0);
    qr_flat_alpha(T, x1, y1, x0, y1, rgb, alpha, lanes);
    line_alpha(T, x0, y1, x0, y0, rgb, alpha, 0);
}

// Without lanes (or without the formula's blend table) the primitives themselves.
static void qr_code(uint32_t* T, const TQrParams* p, const QrLanes* lanes) {
    const int W = render_width, H = render_height, t = show_time;
    if (!qr_coltab_formula()) lanes = nullptr;
    const int w = qrdata.qr.width, h = qrdata.qr.height;
    const int ph = (int)p->phase;
    const int r = ph <= 1000 ? ph : ph < 4000 ? 1000 : 5000 - ph;
    const int x0 = (W - w) / 2, y0 = (H - h) / 2 - (1000 - r) / 2;
    // a phase outside 0..5000 (a block set by hand) still steps forward
    const int step = 1004 - r > 4 ? 1004 - r : 4;
    for (int y = 0; y < h + 4; y += step) {
        const int level = (int)(50 * sin(qr_phase(t, 2000)) + 50 * sin(qr_phase(t - y, 500)) + 250);
        if (lanes) {
            lanes->rows_raise(T, x0, y0 - (1000 - r) + y, 4, &qrdata.qr, y, level < 255 ? level : 255);
            continue;
        }
        gfx_blit_alpha2(T, x0, y0 - (1000 - r) + y, -1, 4, &qrdata.qr, 0, y, 1, 0, level < 255 ? level : 255);
    }
    if (ph > 1000 && ph < 4000) {
        for (int m = 1; m <= 9; m++) {
            int g = (int)(8 * m + 8 * m * sin(qr_phase(t, 1000 * m)));
            for (int j = 0; j <= 217; j += 31) {
                const int alpha = (uint8_t)(int)(j / 2 + (j / 2) * sin(qr_phase(t - 1000 * m, 2000)));
                qr_rect_alpha(T, x0 - g - 1, y0 - g - 1, w + x0 + g, h + y0 + g, QR_WHITE, alpha, lanes);
                g += 1;
            }
        }
    }
}

void qr_draw_lanes(uint32_t* T, const TQrParams* p, const QrLanes& lanes) {
    if (!p->qr_only) qr_background(T, p, lanes);
    if (p->qr) {
        if (p->qr_only) frame_clear(T);
        qr_code(T, p, &lanes);
    }
}

void qr_draw_ref(uint32_t* T, const TQrParams* p) {
    if (!p->qr_only) qr_background_ref(T, p);
    if (p->qr) {
        if (p->qr_only) frame_clear(T);
        qr_code(T, p, nullptr);
    }
}

static int qr_frame(ModuleCall* call) {
    TQrParams* p = (TQrParams*)call->params;
    if (!p || !call->frame || !*call->frame) return 0;
    qr_draw_form(*call->frame, p);
    return 0;
}

// The panel: the background colour (the picker writes the low byte of each 0..255 field) and the two
// QR switches.
static GuiRgbRecord qr_bg_colour = {(uint8_t*)&qr_params.colour_r, (uint8_t*)&qr_params.colour_g,
                                    (uint8_t*)&qr_params.colour_b};
static GuiToggleRecord qr_toggles[2] = {
    {&qr_params.qr, 0, "qr~166~#05#~160~~161~", nullptr, "qr~166~#01#~162~~163~", nullptr},
    {&qr_params.qr_only, 0, "qr-only~166~#05#~160~~161~", nullptr, "qr-only~166~#01#~162~~163~", nullptr},
};
static const GuiPageEntry qr_page[] = {
    {GUI_KIND_CUSTOM, 0, 0, &panel_background_widget},
    {GUI_KIND_RGB, 1, 1, &qr_bg_colour},
    {GUI_KIND_TOGGLE, 7, 1, &qr_toggles[0]},
    {GUI_KIND_TOGGLE, 7, 2, &qr_toggles[1]},
    {-1, 0, 0, nullptr},
};
static GuiPanel qr_panel;

static const ModuleHandlers qr_handlers = {
    .load = qr_load, .reset = qr_reset, .tick = qr_tick, .frame = qr_frame, .keys = qr_keys,
    .panel = {&qr_panel, "BLACK", qr_page},
};

void t_qr_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(qr_handlers, message, call, &qr_params, (int32_t)sizeof qr_params);
}
