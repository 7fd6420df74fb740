#include "sources/scenes/t_qr.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/band_pool.h"
#include "base/frame.h"
#include "base/log.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/picture_files.h"
#include "gfx/raster.h"
#include "mixer/module_panel.h"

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

// The banded form. The background is drawn 64 rows at a time, each band finished before the
// next on its thread: its scan lines a column at a time in registers (a column's 64 rows of B, G
// and R in 16-bit lanes, two vectors a channel), where a line's step has one weight for every lane
// of an upright line; then the band goes to the frame and the pictures are blended over it while
// it is in the cache. Every pixel takes the same steps in the same order as in the reference.
constexpr int QR_BAND = 64;
constexpr int QR_HALVES = QR_BAND / 32;     // vectors of a channel of a column
constexpr int QR_PLANES = 3 * QR_HALVES;    // vectors of a column
constexpr int QR_COL = 32 * QR_PLANES;      // 16-bit lanes of a column

struct QrRun {
    int y_first, y_last;
    int64_t x_base, slope;
    uint16_t w[2], c[2][3];  // upright runs: the pair's weights and colour shares in B, G, R
    uint16_t colour[3];      // B, G, R
    uint16_t xb_lo, sl_lo, k256;
};

// A touch's step: an upright run's left pixel takes one weight for every row; its right pixel, at
// fraction 0, the weight 0xFFFF and no colour, v - 1 (0 stays); a slanted run's pixels take weights
// from each row's fraction.
enum QrStep { QR_UPRIGHT_LEFT = 0, QR_UPRIGHT_RIGHT = 1, QR_SLANTED_LEFT = 2, QR_SLANTED_RIGHT = 3 };

// One run's rows on one column where its pixel pair reaches it.
struct QrTouch {
    int32_t y0, y1;
    uint32_t run_side;  // run index * 4 + the step's form: QR_UPRIGHT_LEFT .. QR_SLANTED_RIGHT
};

// One picture blit's rows after the clip: frame rows ya .. yb - 1 from src (at row ya) on.
struct QrBlitJob {
    const uint32_t* src;
    int stride, x, n, ya, yb, level;
    const Picture* pic;
    int sx, sy;               // the picture pixel at src
    const uint64_t* blocks;   // the picture's map of clear blocks, or none
    int unit_at;              // with a map: the blit's first eight-pixel unit in the frame's table of
                              // them, each with the picture rows where it is not clear; else -1
};

// A unit's picture rows that are not clear: count of them from first on, in the frame's list.
struct QrUnitRows {
    int32_t first, count;
};

static uint64_t qr_lanes3(uint32_t b, uint32_t g, uint32_t r) {
    return (uint64_t)b | (uint64_t)g << 16 | (uint64_t)r << 32;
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

#if defined(__x86_64__)
#define QR_AVX512 __attribute__((target("avx512f,avx512bw,bmi2")))


// The lanes' constants of a band: the row of each lane, all ones.
struct QrBandLanes {
    __m512i yv[QR_HALVES], ones;
    int y0, y_end;
};

// One touch's step on the band's rows of a column held in registers: the left pixel of the run's
// pair or the right one. An upright run has one weight for every row; a slanted one takes them
// from the fraction of each row (the low 16 bits of x_base + y slope). Rows outside the touch keep
// their lanes.
QR_AVX512 __attribute__((always_inline)) static inline void qr_touch(__m512i* v, const QrTouch& t, const QrRun* runs, const QrBandLanes& L) {
    const int ra = std::max(t.y0, L.y0), rb = std::min(t.y1, L.y_end);
    const uint64_t rows = (~0ull >> (63 - (rb - L.y0))) & (~0ull << (ra - L.y0));
    const QrRun& r = runs[t.run_side >> 2];
    const int form = (int)(t.run_side & 3), right = form & 1;
    const __mmask32 m[QR_HALVES] = {(__mmask32)rows, (__mmask32)(rows >> 32)};
    if (form == QR_UPRIGHT_RIGHT) {
        // (v 0xFFFF) >> 16 is v - 1 for v of 1 .. 65535, 0 for 0
        const __m512i one = _mm512_set1_epi16(1);
#pragma GCC unroll 6
        for (int j = 0; j < QR_PLANES; j++) v[j] = _mm512_mask_subs_epu16(v[j], m[j % QR_HALVES], v[j], one);
        return;
    }
    if (form == QR_UPRIGHT_LEFT) {
        const __m512i w = _mm512_set1_epi16((short)r.w[right]);
#pragma GCC unroll 3
        for (int ch = 0; ch < 3; ch++) {
            const __m512i c = _mm512_set1_epi16((short)r.c[right][ch]);
#pragma GCC unroll 2
            for (int h = 0; h < QR_HALVES; h++) {
                __m512i& x = v[QR_HALVES * ch + h];
                x = _mm512_mask_add_epi16(x, m[h], _mm512_mulhi_epu16(x, w), c);
            }
        }
        return;
    }
    const __m512i k = _mm512_set1_epi16((short)r.k256);
    const __m512i xb = _mm512_set1_epi16((short)r.xb_lo), sl = _mm512_set1_epi16((short)r.sl_lo);
    __m512i nw[QR_HALVES], w[QR_HALVES];
#pragma GCC unroll 2
    for (int h = 0; h < QR_HALVES; h++) {
        const __m512i f = _mm512_add_epi16(xb, _mm512_mullo_epi16(L.yv[h], sl));
        const __m512i nf = _mm512_xor_si512(f, L.ones);
        w[h] = right ? _mm512_add_epi16(nf, _mm512_mulhi_epu16(f, k)) : _mm512_add_epi16(f, _mm512_mulhi_epu16(nf, k));
        nw[h] = _mm512_xor_si512(w[h], L.ones);
    }
#pragma GCC unroll 3
    for (int ch = 0; ch < 3; ch++) {
        const __m512i colour = _mm512_set1_epi16((short)r.colour[ch]);
#pragma GCC unroll 2
        for (int h = 0; h < QR_HALVES; h++) {
            __m512i& x = v[QR_HALVES * ch + h];
            x = _mm512_mask_add_epi16(x, m[h], _mm512_mulhi_epu16(x, w[h]), _mm512_mulhi_epu16(colour, nw[h]));
        }
    }
}

// n of the band's columns (n <= 16; cols holds sixteen, planar) into frame rows y0 .. y0 + rows - 1
// from column x on. A column's B | G << 8 and R interleave to pixels, sixteen rows a vector (rows
// 8l + 4p + i of each half in lane l, part p), and four 16 x 16 transposes turn them into rows.
// (The shuffles are the all-lanes masked forms: the plain ones warn falsely with GCC 12.)
QR_AVX512 __attribute__((always_inline)) static inline void qr_store_columns(uint32_t* T, int W, int y0, int rows, int x, int n, const uint16_t* cols) {
    const __mmask16 keep = (__mmask16)((1u << n) - 1u);
    for (int h = 0; h < QR_HALVES; h++)
        for (int part = 0; part < 2; part++) {
            if (32 * h + 4 * part >= rows) continue;
            __m512i a[16], t[16], u[16];
#pragma GCC unroll 16
            for (int c = 0; c < 16; c++) {
                const uint16_t* col = cols + QR_COL * c + 32 * h;
                const __m512i bg = _mm512_or_si512(_mm512_loadu_si512(col), _mm512_slli_epi16(_mm512_loadu_si512(col + 64), 8));
                const __m512i r = _mm512_loadu_si512(col + 128);
                a[c] = part ? _mm512_unpackhi_epi16(bg, r) : _mm512_unpacklo_epi16(bg, r);
            }
#pragma GCC unroll 8
            for (int p = 0; p < 8; p++) {
                t[2 * p] = _mm512_maskz_unpacklo_epi32((__mmask16)-1, a[2 * p], a[2 * p + 1]);
                t[2 * p + 1] = _mm512_maskz_unpackhi_epi32((__mmask16)-1, a[2 * p], a[2 * p + 1]);
            }
            // u[4 q + m]: lane l holds row 4 l + m of columns 4 q .. 4 q + 3
#pragma GCC unroll 4
            for (int q = 0; q < 4; q++) {
                u[4 * q + 0] = _mm512_maskz_unpacklo_epi64((__mmask8)-1, t[4 * q], t[4 * q + 2]);
                u[4 * q + 1] = _mm512_maskz_unpackhi_epi64((__mmask8)-1, t[4 * q], t[4 * q + 2]);
                u[4 * q + 2] = _mm512_maskz_unpacklo_epi64((__mmask8)-1, t[4 * q + 1], t[4 * q + 3]);
                u[4 * q + 3] = _mm512_maskz_unpackhi_epi64((__mmask8)-1, t[4 * q + 1], t[4 * q + 3]);
            }
#pragma GCC unroll 4
            for (int mm = 0; mm < 4; mm++) {
                const __m512i ylo = _mm512_maskz_shuffle_i32x4((__mmask16)-1, u[mm], u[4 + mm], 0x44), yhi = _mm512_maskz_shuffle_i32x4((__mmask16)-1, u[mm], u[4 + mm], 0xEE);
                const __m512i zlo = _mm512_maskz_shuffle_i32x4((__mmask16)-1, u[8 + mm], u[12 + mm], 0x44), zhi = _mm512_maskz_shuffle_i32x4((__mmask16)-1, u[8 + mm], u[12 + mm], 0xEE);
                const __m512i out[4] = {_mm512_maskz_shuffle_i32x4((__mmask16)-1, ylo, zlo, 0x88), _mm512_maskz_shuffle_i32x4((__mmask16)-1, ylo, zlo, 0xDD),
                                        _mm512_maskz_shuffle_i32x4((__mmask16)-1, yhi, zhi, 0x88), _mm512_maskz_shuffle_i32x4((__mmask16)-1, yhi, zhi, 0xDD)};
#pragma GCC unroll 4
                for (int l = 0; l < 4; l++) {
                    // row 4 l + mm of the set: band row 32 h + 8 l + 4 part + mm
                    const int row = 32 * h + 8 * l + 4 * part + mm;
                    if (row < rows) _mm512_mask_storeu_epi32(T + (int64_t)(y0 + row) * W + x, keep, out[l]);
                }
            }
        }
}

// The band's scan lines into frame rows y0 .. y0 + rows - 1: sixteen columns at a time, each
// column's steps in registers in run order (from the background colour), then the sixteen into
// the frame.
QR_AVX512 static void qr_band_lines(uint32_t* T, int W, int y0, int rows, const QrRun* runs, const QrTouch* touches,
                                    const int32_t* start, const uint8_t* fill) {
    alignas(64) static const uint16_t lane_row[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                      11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                                      22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
    alignas(64) uint16_t cols[16 * QR_COL] = {};
    QrBandLanes L;
    const __m512i rowv = _mm512_load_si512(lane_row);
    for (int h = 0; h < QR_HALVES; h++) L.yv[h] = _mm512_add_epi16(_mm512_set1_epi16((short)(y0 + 32 * h)), rowv);
    L.ones = _mm512_set1_epi32(-1);
    L.y0 = y0, L.y_end = y0 + QR_BAND - 1;
    for (int x = 0; x < W; x += 16) {
        const int n = std::min(16, W - x);
        for (int i = 0; i < n; i++) {
            __m512i v[QR_PLANES];
#pragma GCC unroll 6
            for (int j = 0; j < QR_PLANES; j++) v[j] = _mm512_set1_epi16((short)fill[j / QR_HALVES]);
            for (const QrTouch *t = touches + start[x + i], *e = touches + start[x + i + 1]; t < e; t++)
                if (t->y0 <= L.y_end && t->y1 >= L.y0) qr_touch(v, *t, runs, L);
#pragma GCC unroll 6
            for (int j = 0; j < QR_PLANES; j++) _mm512_store_si512(cols + QR_COL * i + 32 * j, v[j]);
        }
        qr_store_columns(T, W, y0, rows, x, n, cols);
    }
}

// One row of a picture blit, sixteen pixels a step: channel = trunc(s k / 127) + trunc(d (127 - k) / 127)
// with k = A / 2 at level 255 and A level / 512 below; the alpha stays. Clear pixels keep the frame.
QR_AVX512 static inline __m512i qr_div127(__m512i x) {
    return _mm512_srli_epi16(_mm512_mulhi_epu16(x, _mm512_set1_epi16((short)33027)), 6);
}

// Sixteen pixels of a picture blit: channel = trunc(s k / 127) + trunc(d (127 - k) / 127) with
// k = A / 2 at level 255 and A level / 512 below; the alpha stays, or with raise goes up by
// A level / 256 to at most 255. Clear pixels keep the frame.
QR_AVX512 static inline __m512i qr_blend(__m512i s, __m512i d, __m512i lev, bool full, bool raise = false) {
    const __m512i zero = _mm512_setzero_si512(), c127 = _mm512_set1_epi16(127), c255 = _mm512_set1_epi16(255);
    __m512i half[2];
#pragma GCC unroll 2
    for (int h = 0; h < 2; h++) {
        const __m512i s16 = h ? _mm512_unpackhi_epi8(s, zero) : _mm512_unpacklo_epi8(s, zero);
        const __m512i d16 = h ? _mm512_unpackhi_epi8(d, zero) : _mm512_unpacklo_epi8(d, zero);
        const __m512i A = _mm512_shufflehi_epi16(_mm512_shufflelo_epi16(s16, 0xFF), 0xFF);
        const __m512i prod = _mm512_mullo_epi16(A, lev);  // below 65536
        const __m512i k = full ? _mm512_srli_epi16(A, 1) : _mm512_srli_epi16(prod, 9);
        const __m512i r = _mm512_add_epi16(qr_div127(_mm512_mullo_epi16(s16, k)),
                                           qr_div127(_mm512_mullo_epi16(d16, _mm512_sub_epi16(c127, k))));
        const __m512i a = raise ? _mm512_min_epu16(_mm512_add_epi16(d16, _mm512_srli_epi16(prod, 8)), c255) : d16;
        half[h] = _mm512_mask_mov_epi16(r, (__mmask32)0x88888888u, a);
    }
    return _mm512_packus_epi16(half[0], half[1]);
}

// Two units of up to eight pixels (masks m0, m1) in one step: the second unit's pixels ride in the
// upper eight lanes, loaded and stored through the address eight pixels before it.
QR_AVX512 static inline void qr_blend_pair(uint32_t* out0, const uint32_t* src0, __mmask16 m0, uint32_t* out1,
                                           const uint32_t* src1, __mmask16 m1, __m512i lev, bool full) {
    const __mmask16 hi = (__mmask16)(m1 << 8);
    uint32_t* const o1 = (uint32_t*)((uintptr_t)out1 - 32);
    const uint32_t* const s1 = (const uint32_t*)((uintptr_t)src1 - 32);
    const __m512i s = _mm512_mask_loadu_epi32(_mm512_maskz_loadu_epi32(m0, src0), hi, s1);
    const __m512i d = _mm512_mask_loadu_epi32(_mm512_maskz_loadu_epi32(m0, out0), hi, o1);
    const __m512i r = qr_blend(s, d, lev, full);
    _mm512_mask_storeu_epi32(out0, m0, r);
    _mm512_mask_storeu_epi32(o1, hi, r);
}

// A blit's rows of the band, blended two eight-pixel units a step, where a unit holds a pixel that
// is not clear (the clear ones would leave the frame as it is). A blit's units are distinct pixels
// of the frame, so any two of them may share a step: a unit left over waits for the next one.
struct QrPending {
    uint32_t* out;
    const uint32_t* src;
    __mmask16 m;
};

QR_AVX512 static void qr_band_pictures(uint32_t* T, int W, int y0, int y1, const QrBlitJob* jobs, int count,
                                       const int32_t* lit, const QrUnitRows* unit_rows, int32_t* lit_next) {
    thread_local std::vector<uint32_t> units;
    const __m512i amask = _mm512_set1_epi32((int)0xFF000000u);
    for (int i = 0; i < count; i++) {
        const QrBlitJob& b = jobs[i];
        const int ya = std::max(b.ya, y0), yb = std::min(b.yb, y1);
        if (ya >= yb) continue;
        const int per_row = (b.n + 7) / 8;
        const __mmask16 last = (__mmask16)(b.n % 8 ? (1u << (b.n % 8)) - 1u : 0xFFu);
        const __m512i lev = _mm512_set1_epi16((short)b.level);
        const bool full = b.level == 255;
        QrPending wait = {nullptr, nullptr, 0};
        const auto blend = [&](uint32_t* o, const uint32_t* p, __mmask16 m) QR_AVX512 {
            if (!wait.out) {
                wait = {o, p, m};
                return;
            }
            qr_blend_pair(wait.out, wait.src, wait.m, o, p, m, lev, full);
            wait.out = nullptr;
        };
        if (b.unit_at >= 0) {
            // each unit's rows are listed: those of the band from the first at or past its top, found
            // for the first of the caller's bands the blit reaches, then where the band before
            // stopped (lit_next, the caller's own); two rows a step
            const int sa = b.sy + (ya - b.ya), sb = b.sy + (yb - b.ya);
            const int64_t shift = b.ya - b.sy;  // frame row of picture row 0
            for (int u = 0; u < per_row; u++) {
                const QrUnitRows& ur = unit_rows[b.unit_at + u];
                int32_t& next = lit_next[b.unit_at + u];
                const int32_t* end = lit + ur.first + ur.count;
                const int32_t* r = next >= 0 ? lit + next : std::lower_bound(lit + ur.first, end, sa);
                const int32_t* e = r;
                while (e < end && *e < sb) e++;
                next = (int32_t)(e - lit);
                const __mmask16 m = u == per_row - 1 ? last : (__mmask16)0xFF;
                uint32_t* const out = T + b.x + 8 * u;
                const uint32_t* const src = b.src + 8 * u;
                const auto row_out = [&](int32_t row) { return out + (shift + row) * W; };
                const auto row_src = [&](int32_t row) { return src + (int64_t)(row - b.sy) * b.stride; };
                for (; r + 1 < e; r += 2)
                    qr_blend_pair(row_out(r[0]), row_src(r[0]), m, row_out(r[1]), row_src(r[1]), m, lev, full);
                if (r < e) blend(row_out(r[0]), row_src(r[0]), m);
            }
        } else {
            // a row's units that are not clear listed without a branch, then blended while the row
            // is in the cache
            const int vecs = (b.n + 15) / 16;
            const __mmask16 tail = (__mmask16)(b.n % 16 ? (1u << (b.n % 16)) - 1u : 0xFFFFu);
            if (units.size() < (size_t)(2 * vecs)) units.resize((size_t)(2 * vecs));
            uint32_t* list = units.data();
            for (int y = ya; y < yb; y++) {
                const uint32_t* src = b.src + (int64_t)(y - b.ya) * b.stride;
                uint32_t* out = T + (int64_t)y * W + b.x;
                int listed = 0;
                for (int v = 0; v < vecs; v++) {
                    const __mmask16 m = v == vecs - 1 ? tail : (__mmask16)0xFFFF;
                    // a wide picture's rows come from memory: ask for them a few rows ahead
                    _mm_prefetch((const char*)(src + 16 * v + 4 * (int64_t)b.stride), _MM_HINT_T0);
                    const unsigned lit16 = _mm512_mask_test_epi32_mask(m, _mm512_maskz_loadu_epi32(m, src + 16 * v), amask);
                    list[listed] = (uint32_t)(2 * v);
                    listed += (lit16 & 0xFFu) != 0;
                    list[listed] = (uint32_t)(2 * v + 1);
                    listed += (lit16 >> 8) != 0;
                }
                int j = 0;
                if (wait.out && listed) {
                    const int u = (int)list[0];
                    blend(out + 8 * u, src + 8 * u, u == per_row - 1 ? last : (__mmask16)0xFF);
                    j = 1;
                }
                for (; j + 1 < listed; j += 2) {
                    const int u0 = (int)list[j], u1 = (int)list[j + 1];
                    qr_blend_pair(out + 8 * u0, src + 8 * u0, (__mmask16)0xFF, out + 8 * u1, src + 8 * u1,
                                  u1 == per_row - 1 ? last : (__mmask16)0xFF, lev, full);
                }
                if (j < listed) {
                    const int u = (int)list[j];
                    blend(out + 8 * u, src + 8 * u, u == per_row - 1 ? last : (__mmask16)0xFF);
                }
            }
        }
        if (wait.out)
            _mm512_mask_storeu_epi32(wait.out, wait.m,
                                     qr_blend(_mm512_maskz_loadu_epi32(wait.m, wait.src),
                                              _mm512_maskz_loadu_epi32(wait.m, wait.out), lev, full));
    }
}

// A picture's map of clear blocks: per row, bit i set when pixels 8i .. 8i + 7 hold one that is
// not clear. For a narrow picture drawn many times over, the map is read in place of its rows.
QR_AVX512 static void qr_clear_map(const Picture* pic, std::vector<uint64_t>& rows) {
    const int w = pic->width, h = pic->height;
    rows.assign((size_t)h, 0);
    const __m512i amask = _mm512_set1_epi32((int)0xFF000000u);
    for (int y = 0; y < h; y++) {
        const uint32_t* px = (const uint32_t*)pic->pixels + (int64_t)y * w;
        uint64_t bits = 0;
        for (int x = 0; x < w; x += 16) {
            const __mmask16 m = w - x >= 16 ? (__mmask16)0xFFFF : (__mmask16)((1u << (w - x)) - 1u);
            const unsigned lit = _mm512_mask_test_epi32_mask(m, _mm512_maskz_loadu_epi32(m, px + x), amask);
            bits |= (uint64_t)((lit & 0xFFu) != 0) << (x / 8) | (uint64_t)((lit >> 8) != 0) << (x / 8 + 1);
        }
        rows[(size_t)y] = bits;
    }
}

// One row of a flat line_alpha line, pixels x0 .. x1: channel = (v w) >> 16 + (colour (0xFFFF - w)) >> 16,
// sixteen pixels a step; the alpha stays.
QR_AVX512 static void qr_flat_row(uint32_t* row, int x0, int x1, const uint8_t* rgb, uint32_t w) {
    const uint32_t c[3] = {rgb[2], rgb[1], rgb[0]};
    const __m512i wv = _mm512_set1_epi64((long long)qr_lanes3(w, w, w));
    const __m512i cw = _mm512_set1_epi64(
        (long long)qr_lanes3(c[0] * (0xFFFF - w) >> 16, c[1] * (0xFFFF - w) >> 16, c[2] * (0xFFFF - w) >> 16));
    const __m512i zero = _mm512_setzero_si512(), amask = _mm512_set1_epi32((int)0xFF000000u);
    for (int x = x0; x <= x1; x += 16) {
        const __mmask16 m = x1 - x >= 15 ? (__mmask16)0xFFFF : (__mmask16)((1u << (x1 - x + 1)) - 1u);
        const __m512i px = _mm512_maskz_loadu_epi32(m, row + x);
        const __m512i lo = _mm512_add_epi16(_mm512_mulhi_epu16(_mm512_unpacklo_epi8(px, zero), wv), cw);
        const __m512i hi = _mm512_add_epi16(_mm512_mulhi_epu16(_mm512_unpackhi_epi8(px, zero), wv), cw);
        // the alpha lanes came out 0: the old alpha goes back in
        _mm512_mask_storeu_epi32(row + x, m, _mm512_ternarylogic_epi32(amask, px, _mm512_packus_epi16(lo, hi), 0xCA));
    }
}

// gfx_blit_alpha2 of whole rows with the formula's table: the picture's rows blended as by
// qr_blend, the alpha raised by A level / 256 to at most 255. Clear pixels keep the frame.
QR_AVX512 static void qr_rows_raise(uint32_t* T, int x, int y, int h, const Picture* pic, int sy, int level) {
    BlitRegion r;
    if (!gfx_blit_clip(T, x, y, -1, h, pic, 0, sy, PICTURE_KIND_BGRA32, &r)) return;
    level = clamp_int(level, 0, 255);
    const bool full = level == 255;
    const __m512i lev = _mm512_set1_epi16((short)level);
    for (int row = 0; row < r.h; row++) {
        const uint32_t* src = (const uint32_t*)pic->pixels + (int64_t)(r.sy + row) * pic->width + r.sx;
        uint32_t* out = T + (int64_t)(r.y + row) * render_width + r.x;
        for (int i = 0; i < r.w; i += 16) {
            const __mmask16 m = r.w - i >= 16 ? (__mmask16)0xFFFF : (__mmask16)((1u << (r.w - i)) - 1u);
            const __m512i s = _mm512_maskz_loadu_epi32(m, src + i), d = _mm512_maskz_loadu_epi32(m, out + i);
            _mm512_mask_storeu_epi32(out + i, m, qr_blend(s, d, lev, full, true));
        }
    }
}

static bool qr_avx512_supported() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("bmi2");
}
#endif

int qr_form_best() {
#if defined(__x86_64__)
    if (qr_avx512_supported()) return QR_FORM_AVX512;
#endif
    return QR_FORM_REFERENCE;
}

int qr_form = qr_form_best();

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

static void qr_background(uint32_t* T, const TQrParams* p) {
#if defined(__x86_64__)
    const int W = render_width, H = render_height, t = show_time;
    thread_local std::vector<LineAlphaRun> line_runs;
    thread_local std::vector<QrRun> runs;
    thread_local std::vector<QrBlitJob> jobs;
    thread_local std::vector<QrTouch> touches;
    thread_local std::vector<int32_t> touch_start;
    const QrOffsets o = qr_offsets(W, t);
    if (qr_form != QR_FORM_AVX512 || W < 1 || H < 1 || !qr_coltab_formula() || !qr_line_runs(W, o, line_runs)) {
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
        qr_clear_map(narrow[i], maps[i]);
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
            qr_band_lines(T, W, y0, rows, run_list, touch_list, touch_at, fill);
            qr_band_pictures(T, W, y0, y0 + rows, job_list, job_count, lit_rows, units, lit_next.data());
        }
    });
#else
    qr_background_ref(T, p);
#endif
}

// A flat line_alpha line (ya == yb) as line_alpha clips and steps it: at fraction 0 every pixel of
// its row takes the weight (0xFFFF k) >> 8 and the pixel below 0xFFFF, so rows go sixteen pixels
// a step.
static void qr_flat_alpha(uint32_t* T, int xa, int ya, int xb, int yb, const uint8_t* rgb, int alpha) {
#if defined(__x86_64__)
    if (qr_form == QR_FORM_AVX512 && render_width >= 2 && render_height >= 2) {
        if (line_clip(&xa, &ya, &xb, &yb) < 0) return;
        const int W = render_width, H = render_height;
        xa = std::min(xa, W - 2), xb = std::min(xb, W - 2), ya = std::min(ya, H - 2), yb = std::min(yb, H - 2);
        if (ya == yb && xa != xb) {
            order_by_x(&xa, &ya, &xb, &yb);
            const int k = 255 - clamp_int(alpha, 0, 255);
            uint32_t* row = T + (int64_t)ya * W;
            qr_flat_row(row, xa, xb, rgb, (uint32_t)((0xFFFF * k) >> 8));
            qr_flat_row(row + W, xa, xb, rgb, 0xFFFFu);
            return;
        }
        // the clipped ends inside the frame: line_alpha takes them as they are
    }
#endif
    line_alpha(T, xa, ya, xb, yb, rgb, alpha, 0);
}

// gfx_rect_alpha's four lines in its order, the flat ones by qr_flat_alpha.
static void qr_rect_alpha(uint32_t* T, int x0, int y0, int x1, int y1, const uint8_t* rgb, int alpha) {
    qr_flat_alpha(T, x0, y0, x1, y0, rgb, alpha);
    line_alpha(T, x1, y0, x1, y1, rgb, alpha, 0);
    qr_flat_alpha(T, x1, y1, x0, y1, rgb, alpha);
    line_alpha(T, x0, y1, x0, y0, rgb, alpha, 0);
}

static void qr_code(uint32_t* T, const TQrParams* p) {
    const int W = render_width, H = render_height, t = show_time;
#if defined(__x86_64__)
    const bool lanes = qr_form == QR_FORM_AVX512 && qr_coltab_formula();
#endif
    const int w = qrdata.qr.width, h = qrdata.qr.height;
    const int ph = (int)p->phase;
    const int r = ph <= 1000 ? ph : ph < 4000 ? 1000 : 5000 - ph;
    const int x0 = (W - w) / 2, y0 = (H - h) / 2 - (1000 - r) / 2;
    // a phase outside 0..5000 (a block set by hand) still steps forward
    const int step = 1004 - r > 4 ? 1004 - r : 4;
    for (int y = 0; y < h + 4; y += step) {
        const int level = (int)(50 * sin(qr_phase(t, 2000)) + 50 * sin(qr_phase(t - y, 500)) + 250);
#if defined(__x86_64__)
        if (lanes) {
            qr_rows_raise(T, x0, y0 - (1000 - r) + y, 4, &qrdata.qr, y, level < 255 ? level : 255);
            continue;
        }
#endif
        gfx_blit_alpha2(T, x0, y0 - (1000 - r) + y, -1, 4, &qrdata.qr, 0, y, 1, 0, level < 255 ? level : 255);
    }
    if (ph > 1000 && ph < 4000) {
        for (int m = 1; m <= 9; m++) {
            int g = (int)(8 * m + 8 * m * sin(qr_phase(t, 1000 * m)));
            for (int j = 0; j <= 217; j += 31) {
                const int alpha = (uint8_t)(int)(j / 2 + (j / 2) * sin(qr_phase(t - 1000 * m, 2000)));
                qr_rect_alpha(T, x0 - g - 1, y0 - g - 1, w + x0 + g, h + y0 + g, QR_WHITE, alpha);
                g += 1;
            }
        }
    }
}

static int qr_frame(ModuleCall* call) {
    TQrParams* p = (TQrParams*)call->params;
    if (!p || !call->frame || !*call->frame) return 0;
    uint32_t* T = *call->frame;
    if (!p->qr_only) qr_background(T, p);
    if (p->qr) {
        if (p->qr_only) frame_clear(T);
        qr_code(T, p);
    }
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
