// KALEIDO: the frame redrawn as a grid of mirrored textured cells.
#include "posteffects/fx_quads.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/band_pool.h"
#include "base/forms.h"
#include "base/frame.h"
#include "base/midi.h"
#include "base/util.h"
#include "gfx/pixel_avx512.h"
#include "gfx/raster.h"
#include "gfx/sys3d.h"
#include "posteffects/effect_keys.h"
#include "posteffects/fade_rules.h"
#include "posteffects/fx_bands.h"
#include "posteffects/fx_quad_faces.h"
#include "posteffects/posteffects.h"

// Every record here (quads, cells, faces, matrix) lives on the caller's stack, and each slot has
// its own kaleido plan: the four instances draw on their own threads at the same time.

// ---- KALEIDO ----

void fx_kaleido_cell(int kind, int size_r, KaleidoCell* cell) {
    const double r = size_r;
    memset(cell, 0, sizeof *cell);
    const double W = render_width, H = render_height;
    if (kind == 0) {
        const double hy = 0.866 * r;
        const double cw = r / W, ch = 0.866 * r / H;
        const double pos[9][2] = {{-r, -hy}, {0, -hy}, {r, -hy}, {-r, 0}, {0, 0}, {r, 0}, {-r, hy}, {0, hy}, {r, hy}};
        const double tex[9][2] = {{0.5, 0.5},      {0.5, 0.5 - ch}, {0.5, 0.5}, {0.5 - cw, 0.5}, {0.5, 0.5},
                                  {0.5 + cw, 0.5}, {0.5, 0.5},      {0.5, 0.5 - ch}, {0.5, 0.5}};
        const int faces[8][3] = {{0, 1, 3}, {1, 4, 3}, {1, 5, 4}, {1, 2, 5}, {3, 7, 6}, {3, 4, 7}, {4, 5, 7}, {5, 8, 7}};
        cell->vertex_count = 9;
        cell->face_count = 8;
        for (int i = 0; i < 9; i++) {
            cell->vertices[i].x = (float)pos[i][0];
            cell->vertices[i].y = (float)pos[i][1];
            cell->vertices[i].u = (float)tex[i][0];
            cell->vertices[i].v = (float)tex[i][1];
        }
        memcpy(cell->faces, faces, sizeof faces);
        return;
    }
    const double cw = r / W, ch = r / H;
    const double pos[7][2] = {{-r, 0}, {0, -r}, {r, 0}, {0, r}, {-r, 1.5 * r}, {0, 2.5 * r}, {r, 1.5 * r}};
    const double tex_a[7][2] = {{0.5 - cw, 0.5}, {0.5, 0.5 - ch}, {0.5 + cw, 0.5}, {0.5, 0.5 + ch},
                                {0.5 + cw, 0.5}, {0.5, 0.5 - ch}, {0.5 - cw, 0.5}};
    const double tex_b[7][2] = {{0.5, 0.5 - ch}, {0.5 + cw, 0.5}, {0.5, 0.5 + ch}, {0.5 - cw, 0.5},
                                {0.5, 0.5 + ch}, {0.5 + cw, 0.5}, {0.5, 0.5 - ch}};
    const int faces_a[6][3] = {{0, 1, 3}, {1, 2, 3}, {0, 5, 4}, {0, 3, 5}, {2, 3, 5}, {2, 6, 5}};
    const int faces_b[6][3] = {{0, 1, 2}, {2, 3, 0}, {0, 3, 4}, {3, 5, 4}, {3, 2, 6}, {3, 6, 5}};
    const double(*tex)[2] = kind == 1 ? tex_a : tex_b;
    cell->vertex_count = 7;
    cell->face_count = 6;
    for (int i = 0; i < 7; i++) {
        cell->vertices[i].x = (float)pos[i][0];
        cell->vertices[i].y = (float)pos[i][1];
        cell->vertices[i].u = (float)tex[i][0];
        cell->vertices[i].v = (float)tex[i][1];
    }
    memcpy(cell->faces, kind == 1 ? faces_a : faces_b, sizeof faces_a);
}

struct KaleidoTurn {
    double cx, cy, cs, sn;
};

static KaleidoTurn kaleido_turn(int rot) {
    const double angle = rot * 3.141592653 / 64;
    return {(double)(render_width / 2), (double)(render_height / 2), std::cos(angle), std::sin(angle)};
}

// Every corner of a cell sits at camera z 1, so the textured fill's divide gives 1 at every pixel
// and a row's texel is (trunc(v), trunc(u)) of its u and v stepped by one addition a pixel. The
// fast forms walk a face's rows as the fill does, with the same operations in the same order, and
// keep each row as a run; the runs of a face are distinct rows, so they may be drawn side by side.
// The runs depend on the parameters and the sizes alone: each slot keeps its plan of them until
// these change. A face holds one run a frame row it spans, in row order; a row the fill leaves
// empty holds a run of no pixels at the row's start, so the runs stay in frame order.
// The runs are kept only once the parameters have held for a frame: while they move, each band
// finds its runs in memory of its own thread and draws them, as the plan's arrays, written by
// other threads the frame before, cost a transfer between caches a line.
struct KaleidoFaceWalk {
    double val[3][3];  // x, u, v of the corners
    int ys[3];
    int top, mid, bot;
    bool mid_right;
    int first, end;  // the frame rows it spans
    int base;        // its first run
};

struct KaleidoPlan {
    int key[9];
    bool walked;  // faces hold the walks of key
    bool ready;   // and the arrays their runs
    int n;                             // runs held; the arrays are grown ahead of them, never shrunk
    std::vector<double> u, v, du, dv;  // at the run's first pixel, and their steps
    std::vector<int32_t> count, pos;   // pixels, first pixel as an offset into the frame
    std::vector<int32_t> face_end;     // where each face's runs end
    std::vector<KaleidoFaceWalk> faces;  // in drawing order
};

// Room for rows more runs.
static void kaleido_plan_room(KaleidoPlan& p, int rows) {
    const size_t need = (size_t)p.n + (size_t)rows;
    if (need <= p.count.size()) return;
    const size_t size = std::max(need, 2 * p.count.size());
    p.u.resize(size), p.v.resize(size), p.du.resize(size), p.dv.resize(size);
    p.count.resize(size), p.pos.resize(size);
}

// The four instances draw on their own threads, each with its slot's plan.
static KaleidoPlan kaleido_plans[POSTEFFECT_INSTANCES];
static thread_local KaleidoPlan kaleido_plan_other;  // a slot without its own

// One face's runs.
struct KaleidoRuns {
    const double *u, *v, *du, *dv;
    const int32_t *count, *pos;
    int n;
};

struct KaleidoFill {
    uint32_t* frame;
    int slot;
    Picture* texture;
    const uint32_t* pixels;
    int width;                    // of the texture
    double last_col, last_row;    // texel limits: the fill's row table holds at most TEX_ROW_TABLE rows
    double tex_w1, tex_h1;        // width - 1, height - 1: the u, v scales
    KaleidoPlan* plan;
};

// Pixels from..count - 1 of a run whose u and v have reached those of pixel from.
static void kaleido_run_scalar(const KaleidoFill& f, uint32_t* out, int from, int count, double u, double v, double du,
                               double dv) {
    const uint32_t* px = f.pixels;
    const int w = f.width;
    for (int x = from; x < count; x++) {
        int ty = (int)std::max(0.0, std::min(v, f.last_row));
        int tx = (int)std::max(0.0, std::min(u, f.last_col));
        out[x] = px[(size_t)ty * w + tx];
        u += du;
        v += dv;
    }
}

#if defined(__SSE2__)
// Two runs in the lanes while both last, the longer one's rest one pixel at a time from the values
// its lane reached. A truncation is a conversion to 32 bits and back, exact for held values.
static void kaleido_runs_sse2(const KaleidoFill& f, const KaleidoRuns& r) {
    const __m128d lc = _mm_set1_pd(f.last_col), lr = _mm_set1_pd(f.last_row), zero = _mm_setzero_pd();
    const __m128d wd = _mm_set1_pd((double)f.width);
    const uint32_t* px = f.pixels;
    int i = 0;
    for (; i + 2 <= r.n; i += 2) {
        __m128d u = _mm_loadu_pd(r.u + i), v = _mm_loadu_pd(r.v + i);
        const __m128d du = _mm_loadu_pd(r.du + i), dv = _mm_loadu_pd(r.dv + i);
        uint32_t* o0 = f.frame + r.pos[i];
        uint32_t* o1 = f.frame + r.pos[i + 1];
        const int both = std::min(r.count[i], r.count[i + 1]);
        for (int x = 0; x < both; x++) {
            const __m128d tu = _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_max_pd(_mm_min_pd(lc, u), zero)));
            const __m128d tv = _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_max_pd(_mm_min_pd(lr, v), zero)));
            const __m128i at = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(tv, wd), tu));
            o0[x] = px[_mm_cvtsi128_si32(at)];
            o1[x] = px[_mm_cvtsi128_si32(_mm_shuffle_epi32(at, 1))];
            u = _mm_add_pd(u, du);
            v = _mm_add_pd(v, dv);
        }
        alignas(16) double uu[2], vv[2];
        _mm_store_pd(uu, u);
        _mm_store_pd(vv, v);
        kaleido_run_scalar(f, o0, both, r.count[i], uu[0], vv[0], r.du[i], r.dv[i]);
        kaleido_run_scalar(f, o1, both, r.count[i + 1], uu[1], vv[1], r.du[i + 1], r.dv[i + 1]);
    }
    if (i < r.n) kaleido_run_scalar(f, f.frame + r.pos[i], 0, r.count[i], r.u[i], r.v[i], r.du[i], r.dv[i]);
}
#endif

#if defined(PIXEL_OPS_HAVE_AVX512)
#define KALEIDO_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512dq,avx512ifma")))

// Texel numbers of the eight lanes at one step: row x width + column, held inside the texture
// first where a lane may leave it.
template <bool HOLD>
KALEIDO_AVX512 static inline __m512i kaleido_texels8(__m512d u, __m512d v, __m512d lc, __m512d lr, __m512i w) {
    const __mmask8 all = 0xFF;
    if (HOLD) {
        u = _mm512_maskz_max_pd(all, _mm512_maskz_min_pd(all, lc, u), _mm512_setzero_pd());
        v = _mm512_maskz_max_pd(all, _mm512_maskz_min_pd(all, lr, v), _mm512_setzero_pd());
    }
    return _mm512_madd52lo_epu64(_mm512_maskz_cvttpd_epi64(all, u), _mm512_maskz_cvttpd_epi64(all, v), w);
}

// Eight runs in the lanes, eight steps at a time. Each pair of steps packs into one register; two
// rounds of two-register permutes turn the 8 x 8 block of steps by lanes into two lanes a
// register, eight steps each, and one gather fetches a pair of runs' texels.
template <bool HOLD>
KALEIDO_AVX512 static void kaleido_group_avx512(const KaleidoFill& f, const KaleidoRuns& r, int g, int m, int most) {
    const __mmask8 lanes = (__mmask8)((1u << m) - 1);
    const __m512d lc = _mm512_set1_pd(f.last_col), lr = _mm512_set1_pd(f.last_row);
    const __m512i w = _mm512_set1_epi64(f.width);
    // low halves of two steps' 64-bit numbers, step k in 0..7 and step k + 1 in 8..15
    const __m512i pack = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    // four steps of four lanes, lane by lane: from pairs (0, 1) and (2, 3); + 4 for lanes 4..7
    const __m512i first = _mm512_setr_epi32(0, 8, 16, 24, 1, 9, 17, 25, 2, 10, 18, 26, 3, 11, 19, 27);
    const __m512i first_hi = _mm512_add_epi32(first, _mm512_set1_epi32(4));
    // steps 0..3 and 4..7 of two lanes; + 8 for the next two lanes
    const __m512i second = _mm512_setr_epi32(0, 1, 2, 3, 16, 17, 18, 19, 4, 5, 6, 7, 20, 21, 22, 23);
    const __m512i second_hi = _mm512_add_epi32(second, _mm512_set1_epi32(8));
    const int* px = (const int*)f.pixels;
    __m512d u = _mm512_maskz_loadu_pd(lanes, r.u + g), v = _mm512_maskz_loadu_pd(lanes, r.v + g);
    const __m512d du = _mm512_maskz_loadu_pd(lanes, r.du + g), dv = _mm512_maskz_loadu_pd(lanes, r.dv + g);
    const int32_t* count = r.count + g;
    uint32_t* out[8];
    for (int l = 0; l < m; l++) out[l] = f.frame + r.pos[g + l];
    for (int s = 0; s < most; s += 8) {
        __m512i p[4];
#pragma GCC unroll 4
        for (int j = 0; j < 4; j++) {
            const __m512i a = kaleido_texels8<HOLD>(u, v, lc, lr, w);
            u = _mm512_add_pd(u, du);
            v = _mm512_add_pd(v, dv);
            const __m512i b = kaleido_texels8<HOLD>(u, v, lc, lr, w);
            u = _mm512_add_pd(u, du);
            v = _mm512_add_pd(v, dv);
            p[j] = _mm512_permutex2var_epi32(a, pack, b);
        }
        const __m512i a_lo = _mm512_permutex2var_epi32(p[0], first, p[1]);
        const __m512i a_hi = _mm512_permutex2var_epi32(p[0], first_hi, p[1]);
        const __m512i b_lo = _mm512_permutex2var_epi32(p[2], first, p[3]);
        const __m512i b_hi = _mm512_permutex2var_epi32(p[2], first_hi, p[3]);
        const __m512i q[4] = {
            _mm512_permutex2var_epi32(a_lo, second, b_lo), _mm512_permutex2var_epi32(a_lo, second_hi, b_lo),
            _mm512_permutex2var_epi32(a_hi, second, b_hi), _mm512_permutex2var_epi32(a_hi, second_hi, b_hi)};
#pragma GCC unroll 4
        for (int j = 0; j < 4; j++) {
            const int l = 2 * j;
            if (l >= m) break;
            const int left0 = count[l] - s, left1 = l + 1 < m ? count[l + 1] - s : 0;
            const unsigned k0 = left0 <= 0 ? 0u : left0 >= 8 ? 0xFFu : (1u << left0) - 1;
            const unsigned k1 = left1 <= 0 ? 0u : left1 >= 8 ? 0xFFu : (1u << left1) - 1;
            if (!(k0 | k1)) continue;
            const __mmask16 k = (__mmask16)(k0 | k1 << 8);
            const __m512i t = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), k, q[j], px, 4);
            if (k0) _mm512_mask_storeu_epi32(out[l] + s, (__mmask16)k0, t);
            if (k1) _mm256_mask_storeu_epi32(out[l + 1] + s, (__mmask8)k1, _mm512_maskz_extracti64x4_epi64(0xFF, t, 1));
        }
    }
}

KALEIDO_AVX512 static void kaleido_runs_avx512(const KaleidoFill& f, const KaleidoRuns& r) {
    const __mmask8 all = 0xFF;
    const __m512d lc = _mm512_set1_pd(f.last_col), lr = _mm512_set1_pd(f.last_row);
    for (int g = 0; g < r.n; g += 8) {
        const int m = std::min(8, r.n - g);
        const __mmask8 lanes = (__mmask8)((1u << m) - 1);
        int most = 0;
        for (int l = 0; l < m; l++) most = std::max(most, r.count[g + l]);
        // the holds change nothing where every lane's first and last steps lie well inside the
        // texture: the sums drift from the straight line by far less than the margin
        const __m512d u0 = _mm512_maskz_loadu_pd(lanes, r.u + g), v0 = _mm512_maskz_loadu_pd(lanes, r.v + g);
        const __m512d steps = _mm512_maskz_cvtepi32_pd(all, _mm256_maskz_loadu_epi32(lanes, r.count + g));
        const __m512d u1 = _mm512_fmadd_pd(_mm512_maskz_loadu_pd(lanes, r.du + g), steps, u0);
        const __m512d v1 = _mm512_fmadd_pd(_mm512_maskz_loadu_pd(lanes, r.dv + g), steps, v0);
        const __m512d margin = _mm512_set1_pd(0.25);
        __mmask8 inside = _mm512_cmp_pd_mask(_mm512_maskz_min_pd(all, u0, u1), margin, _CMP_GE_OQ);
        inside &= _mm512_cmp_pd_mask(_mm512_maskz_min_pd(all, v0, v1), margin, _CMP_GE_OQ);
        inside &= _mm512_cmp_pd_mask(_mm512_maskz_max_pd(all, u0, u1), _mm512_sub_pd(lc, margin), _CMP_LE_OQ);
        inside &= _mm512_cmp_pd_mask(_mm512_maskz_max_pd(all, v0, v1), _mm512_sub_pd(lr, margin), _CMP_LE_OQ);
        if ((inside & lanes) == lanes)
            kaleido_group_avx512<false>(f, r, g, m, most);
        else
            kaleido_group_avx512<true>(f, r, g, m, most);
    }
}
#endif

static void kaleido_runs_scalar(const KaleidoFill& f, const KaleidoRuns& r) {
    for (int i = 0; i < r.n; i++)
        kaleido_run_scalar(f, f.frame + r.pos[i], 0, r.count[i], r.u[i], r.v[i], r.du[i], r.dv[i]);
}

// The eight-lane form takes the conversions to 64 bits and the 52-bit multiply-add: it changes the
// algorithm, and stays. A four-lane form of gathers measured slower than the two-lane one where
// the gather is microcoded (1280 x 720: 4.3-5.0 ms against 2.5-2.6).
using KaleidoRunsFn = void (*)(const KaleidoFill& f, const KaleidoRuns& r);
static const Form<KaleidoRunsFn> kaleido_runs_forms[] = {
#if defined(PIXEL_OPS_HAVE_AVX512)
    {SIMD_AVX512, CPU_AVX512IFMA, kaleido_runs_avx512, "avx512ifma"},
#endif
#if defined(__SSE2__)
    {SIMD_SSE2, 0, kaleido_runs_sse2, "sse2"},
#endif
    {SIMD_SCALAR, 0, kaleido_runs_scalar, "scalar"},
};
FORM_FAMILY(KaleidoRunsFn, kaleido_runs_form, kaleido_runs_forms);

// Where a face's runs are written, the first of them at index 0.
struct KaleidoRunsOut {
    double *u, *v, *du, *dv;
    int32_t *count, *pos;
};

static KaleidoRunsOut kaleido_plan_runs(KaleidoPlan& p, int a) {
    return {p.u.data() + a, p.v.data() + a, p.du.data() + a, p.dv.data() + a, p.count.data() + a, p.pos.data() + a};
}

static void kaleido_draw_runs(const KaleidoFill& f, const KaleidoRunsOut& o, int n) {
    const KaleidoRuns r = {o.u, o.v, o.du, o.dv, o.count, o.pos, n};
    if (n > 0) kaleido_runs_form(f, r);
}

// Faces overlap and a later one covers an earlier, but a run is one row of one face and a face's
// runs go down its rows: a band of rows draws, face by face, the runs that start on its rows,
// which keeps the order of the faces on every pixel.
static void kaleido_plan_draw(const KaleidoFill& f) {
    KaleidoPlan& p = *f.plan;
    const int w = render_width;
    fx_band_rows(render_height, [&](int y0, int y1) {
        const int32_t* pos = p.pos.data();
        int from = 0;
        for (int end : p.face_end) {
            const int a = (int)(std::lower_bound(pos + from, pos + end, (int32_t)(y0 * w)) - pos);
            const int b = (int)(std::lower_bound(pos + a, pos + end, (int32_t)(y1 * w)) - pos);
            kaleido_draw_runs(f, kaleido_plan_runs(p, a), b - a);
            from = end;
        }
    });
}

static void kaleido_face_rows(const KaleidoRunsOut& o, const KaleidoFaceWalk& w, int y0, int y1);

// The runs found and drawn in the same bands, face by face: a band walks only the faces that
// reach its rows and draws their runs while they are in cache; with keep, into the plan's arrays.
static void kaleido_plan_walk(const KaleidoFill& f, bool keep) {
    KaleidoPlan& p = *f.plan;
    fx_band_rows(render_height, [&](int y0, int y1) {
        static thread_local double u[RENDER_HEIGHT_MAX], v[RENDER_HEIGHT_MAX], du[RENDER_HEIGHT_MAX],
            dv[RENDER_HEIGHT_MAX];
        static thread_local int32_t count[RENDER_HEIGHT_MAX], pos[RENDER_HEIGHT_MAX];
        for (const KaleidoFaceWalk& w : p.faces) {
            if (w.end <= y0 || w.first >= y1) continue;
            const int from = std::max(y0, w.first);
            const KaleidoRunsOut o = keep ? kaleido_plan_runs(p, w.base + from - w.first)
                                          : KaleidoRunsOut{u, v, du, dv, count, pos};
            kaleido_face_rows(o, w, from, y1);
            kaleido_draw_runs(f, o, std::min(y1, w.end) - from);
        }
    });
    p.walked = true;
    p.ready = keep;
}

// What the plan holds of these parameters: 2 their runs, 1 the walks of their faces, 0 nothing
// (it is then emptied for them).
static int kaleido_plan_held(KaleidoPlan* p, const int (&key)[9]) {
    if (p->walked && memcmp(p->key, key, sizeof key) == 0) return p->ready ? 2 : 1;
    memcpy(p->key, key, sizeof key);
    p->walked = p->ready = false;
    p->n = 0;
    p->face_end.clear();
    p->faces.clear();
    return 0;
}

// The plan's runs drawn: kept from an earlier frame, or walked (and kept when the parameters
// held since the frame before). False when the faces are still to be walked.
static bool kaleido_plan_use(const KaleidoFill& f, const int (&key)[9]) {
    const int held = kaleido_plan_held(f.plan, key);
    if (held == 2) kaleido_plan_draw(f);
    if (held == 1) kaleido_plan_walk(f, true);
    return held != 0;
}

// The fill's edge values without its 1 / z, which is 1 here.
struct KaleidoEdge {
    double x, u, v, ix, iu, iv;
};

static inline void kaleido_edge(KaleidoEdge* e, const double* from, int from_y, const double* to, int to_y) {
    e->x = from[0], e->u = from[1], e->v = from[2];
    int dy = to_y - from_y;
    if (abs(dy) >= 1) {
        e->ix = (to[0] - from[0]) / dy;
        e->iu = (to[1] - from[1]) / dy;
        e->iv = (to[2] - from[2]) / dy;
    } else {
        e->ix = e->iu = e->iv = 0.0;
    }
}

static inline void kaleido_edge_step(KaleidoEdge* e) {
    e->x += e->ix;
    e->u += e->iu;
    e->v += e->iv;
}

static inline void kaleido_edge_skip(KaleidoEdge* e, int n) {
    if (n <= TEX_ROW_TABLE) {
        for (int i = 0; i < n; i++) kaleido_edge_step(e);
        return;
    }
    e->x += e->ix * n;
    e->u += e->iu * n;
    e->v += e->iv * n;
}

// Run i: one row of the face, set up as the fill sets up its span, or no pixels where the fill
// draws none (its u and v inside any texture, so a group of the wide form still goes without holds).
// The edges go by value, so that they stay in registers from row to row.
static inline void kaleido_row(const KaleidoRunsOut& p, int i, int row, KaleidoEdge left, KaleidoEdge right) {
    p.u[i] = p.v[i] = 0.5, p.du[i] = p.dv[i] = 0.0;
    p.count[i] = 0;
    p.pos[i] = row;
    if (right.x < left.x) std::swap(left, right);
    if (right.x - left.x <= 0.0 || right.x <= 0.0 || left.x >= render_width) return;
    const double count = right.x - left.x + 1.0;
#if defined(__SSE2__)
    // both divisions in one instruction, each rounded as alone
    const __m128d d = _mm_div_pd(_mm_setr_pd(right.u - left.u, right.v - left.v), _mm_set1_pd(count));
    const double du = _mm_cvtsd_f64(d), dv = _mm_cvtsd_f64(_mm_unpackhi_pd(d, d));
#else
    const double du = (right.u - left.u) / count, dv = (right.v - left.v) / count;
#endif
    int start = sys3d_trunc(left.x);
    int end = start + sys3d_trunc(count);
    if (end > render_width) end = render_width;
    double u = left.u, v = left.v;
    if (start < 0) {
        const double skip = -left.x;
        u += du * skip;
        v += dv * skip;
        start = 0;
    }
    if (end - start <= 0) return;
    p.u[i] = u, p.v[i] = v, p.du[i] = du, p.dv[i] = dv;
    p.count[i] = end - start;
    p.pos[i] = row + start;
}

// The face's corners sorted by row and its runs taken in the plan; the rows are walked later,
// in bands.
static void kaleido_face(const KaleidoFill& f, const Vertex3d* a, const Vertex3d* b, const Vertex3d* c) {
    KaleidoPlan& p = *f.plan;
    KaleidoFaceWalk w;
    const Vertex3d* vs[3] = {a, b, c};
    for (int i = 0; i < 3; i++) {
        w.val[i][0] = (double)vs[i]->sx;
        w.val[i][1] = vs[i]->u * f.tex_w1;
        w.val[i][2] = vs[i]->v * f.tex_h1;
        w.ys[i] = vs[i]->sy;
    }
    int top = 0, mid = 1, bot = 2;
    if (w.ys[top] > w.ys[mid]) std::swap(top, mid);
    if (w.ys[mid] > w.ys[bot]) std::swap(mid, bot);
    if (w.ys[top] > w.ys[mid]) std::swap(top, mid);
    w.top = top, w.mid = mid, w.bot = bot;
    w.first = std::max(w.ys[top], 0);
    w.end = std::min(w.ys[bot], render_height);
    if (w.end <= w.first) return;
    KaleidoEdge long_edge;
    kaleido_edge(&long_edge, w.val[top], w.ys[top], w.val[bot], w.ys[bot]);
    w.mid_right = w.val[mid][0] >= w.val[top][0] + long_edge.ix * (w.ys[mid] - w.ys[top]);
    w.base = p.n;
    kaleido_plan_room(p, w.end - w.first);
    p.n += w.end - w.first;
    p.faces.push_back(w);
    p.face_end.push_back(p.n);
}

// The face's runs on rows y0 .. y1 - 1 (y0 a row of the face), row y0's at index 0, its rows
// walked from its top as the textured fill walks them, so every row's edges are the fill's to the bit.
static void kaleido_face_rows(const KaleidoRunsOut& p, const KaleidoFaceWalk& w, int y0, int y1) {
    const int top = w.top, mid = w.mid, bot = w.bot;
    const int* ys = w.ys;
    KaleidoEdge long_edge, short_edge;
    kaleido_edge(&long_edge, w.val[top], ys[top], w.val[bot], ys[bot]);
    kaleido_edge(&short_edge, w.val[top], ys[top], w.val[mid], ys[mid]);
    const int last = std::min(y1, w.end);
    for (int half = 0; half < 2; half++) {
        int y_from = half == 0 ? ys[top] : ys[mid];
        const int y_to = half == 0 ? ys[mid] : ys[bot];
        if (half == 1) kaleido_edge(&short_edge, w.val[mid], ys[mid], w.val[bot], ys[bot]);
        if (y_from < 0) {
            const int above = (y_to < 0 ? y_to : 0) - y_from;
            kaleido_edge_skip(&long_edge, above);
            kaleido_edge_skip(&short_edge, above);
            y_from += above;
        }
        for (int y = y_from; y < y_to; y++) {
            kaleido_edge_step(&long_edge);
            kaleido_edge_step(&short_edge);
            if (y >= last) return;
            if (y < y0) continue;
            const int i = y - y0;
            if (w.mid_right)
                kaleido_row(p, i, y * render_width, long_edge, short_edge);
            else
                kaleido_row(p, i, y * render_width, short_edge, long_edge);
        }
    }
}

// The fast forms draw where the fill would draw the same bytes in any row order: a texture apart
// from the frame, and texel and pixel numbers that fit 32 bits.
static KaleidoFill kaleido_fill(uint32_t* frame, int slot, Picture* texture) {
    KaleidoFill f;
    memset(&f, 0, sizeof f);
    f.frame = frame, f.slot = slot, f.texture = texture;
    const Picture* t = texture;
    // at the scalar level the cells go face by face through the textured fill itself
    if (kaleido_runs_form == kaleido_runs_scalar || !sys3d_context(slot) || !t || t->kind != PICTURE_KIND_BGRA32 || !t->pixels ||
        t->width <= 0 || t->height <= 0 || render_width <= 0 || render_height <= 0)
        return f;
    const uint32_t* pixels = (const uint32_t*)t->pixels;
    if (tri_texture_in_frame(frame, t)) return f;
    if ((int64_t)t->width * t->height > INT32_MAX || (int64_t)render_width * render_height > INT32_MAX) return f;
    f.plan = slot >= 0 && slot < POSTEFFECT_INSTANCES ? &kaleido_plans[slot] : &kaleido_plan_other;
    f.pixels = pixels;
    f.width = t->width;
    f.last_col = t->width - 1;
    f.last_row = std::min(t->height, TEX_ROW_TABLE) - 1;
    f.tex_w1 = (double)(t->width - 1);
    f.tex_h1 = (double)(t->height - 1);
    return f;
}

// One cell at its origin, x mirrored by sign, everything turned about the frame's centre.
static void kaleido_draw_cell(const KaleidoFill& fill, const KaleidoCell& cell, double ox, double oy, int sign,
                              const KaleidoTurn& t) {
    Vertex3d v[KALEIDO_CELL_VERTICES];
    for (int i = 0; i < cell.vertex_count; i++) {
        double X = ox + sign * (double)cell.vertices[i].x, Y = oy + (double)cell.vertices[i].y;
        double dx = X - t.cx, dy = Y - t.cy;
        vertex_at(&v[i], sys3d_trunc(t.cx + dx * t.cs - dy * t.sn), sys3d_trunc(t.cy + dx * t.sn + dy * t.cs),
                  cell.vertices[i].u, cell.vertices[i].v);
    }
    for (int f = 0; f < cell.face_count; f++) {
        Vertex3d *a = &v[cell.faces[f][0]], *b = &v[cell.faces[f][1]], *c = &v[cell.faces[f][2]];
        if (!fill.plan)
            draw_face(fill.frame, fill.slot, fill.texture, a, b, c);
        else
            kaleido_face(fill, a, b, c);
    }
}

void fx_kaleido_kernel_a(uint32_t* frame, int slot, Picture* texture, int size, int pos_x, int pos_y, int rot) {
    const int L = size, r = L >> 1;
    if (r < 1) return;
    const double W2 = render_width / 2, H2 = render_height / 2;
    const int hr = (int)(0.866 * r);
    if (hr < 1) return;
    KaleidoCell cell;
    fx_kaleido_cell(0, r, &cell);
    const KaleidoTurn turn = kaleido_turn(rot);
    const KaleidoFill fill = kaleido_fill(frame, slot, texture);
    if (fill.plan) {
        const int key[9] = {0, L, pos_x, pos_y, rot, render_width, render_height, texture->width, texture->height};
        if (kaleido_plan_use(fill, key)) return;
    }
    const int first_col = (int)(W2 - 2 * r - L * (1 + (W2 - r) / L));
    const int first_row = (int)(H2 - 2 * hr - 2 * hr * (1 + (H2 - hr) / (2 * hr)));
    const int first_parity = (int)(1 + (W2 - r) / L);
    const int shift_x = (int)(-r * pos_x / 64.0), shift_y = (int)(-r * pos_y * 0.866 / 64);
    for (int y = first_row; y < render_height + 2 * hr; y += 2 * hr) {
        int parity = first_parity;
        for (int x = first_col; x < render_width + 2 * r; x += 2 * r, parity++)
            kaleido_draw_cell(fill, cell, x + shift_x, y + shift_y, parity & 1 ? 1 : -1, turn);
    }
    if (fill.plan) kaleido_plan_walk(fill, false);
}

void fx_kaleido_kernel_b(uint32_t* frame, int slot, Picture* texture, int size, int pos_x, int pos_y, int rot) {
    const int L = size, r = L >> 1;
    if (r < 1) return;
    const double W2 = render_width / 2, H2 = render_height / 2;
    const int q = (L >> 2) + 2 * r;
    KaleidoCell cell_a, cell_b;
    fx_kaleido_cell(1, r, &cell_a);
    fx_kaleido_cell(2, r, &cell_b);
    const KaleidoTurn turn = kaleido_turn(rot);
    const KaleidoFill fill = kaleido_fill(frame, slot, texture);
    if (fill.plan) {
        const int key[9] = {1, L, pos_x, pos_y, rot, render_width, render_height, texture->width, texture->height};
        if (kaleido_plan_use(fill, key)) return;
    }
    const int c0 = (int)(W2 - 2 * L - 2 * r * W2 * (1.0 / (2 * r)));
    const int r0 = (int)(H2 - 2 * q - q * H2 * (1.0 / q));
    const int shift_x = (int)(-r * pos_x / 64.0), shift_y = (int)(-r * pos_y / 64.0);
    int row_parity = (int)((H2 - r0) / q);
    for (int y = r0; y < render_height + 2 * q; y += q, row_parity++) {
        int parity = (int)(1 + (W2 - c0) / (2 * r));
        int odd_row = row_parity & 1;
        const KaleidoCell& cell = odd_row ? cell_b : cell_a;
        for (int x = c0; x < render_width + 2 * r; x += 2 * r, parity++)
            kaleido_draw_cell(fill, cell, x + (odd_row ? r : 0) + shift_x, y + shift_y, parity & 1 ? 1 : -1, turn);
    }
    if (fill.plan) kaleido_plan_walk(fill, false);
}

void fx_kaleido_apply(ModuleCall* call) {
    PosteffectState* s = static_cast<PosteffectState*>(call->params);
    int size = posteffect_level(call, &s->kaleido_size, s->kaleido_size_gen, 32, render_height);
    // only "v1" and "v2" draw: another type keeps the frame rather than showing the work frame
    if (s->kaleido_type > 1) return;
    Picture texture;
    if (!take_texture(call, &texture)) return;
    int px = clamp_int(s->kaleido_pos_x, -64, 64), py = clamp_int(s->kaleido_pos_y, -64, 64);
    if (s->kaleido_type == 0)
        fx_kaleido_kernel_a(*call->frame, call->slot, &texture, size, px, py, s->kaleido_rot);
    else
        fx_kaleido_kernel_b(*call->frame, call->slot, &texture, size, px, py, s->kaleido_rot);
}

// ---- the rows' descriptors ----

namespace {

using S = PosteffectState;

int fx_kaleido_active(PosteffectState* s) { return s->kaleido ? 1 : 0; }
const PosteffectKey kaleido_keys[] = {
    KEY_SWITCH_LEVEL("kaleido", kaleido, kaleido_size, 32, LIMIT_HEIGHT, .words = kaleido_words, .type = PK_FIELD(kaleido_type)),
    KEY_WORD("kaleido_type", kaleido_type, kaleido_words),
    KEY_LEVEL("kaleido_size", kaleido_size, 32, LIMIT_HEIGHT),
    KEY_GEN("kaleido_size_gen", kaleido_size_gen),
    KEY_LEVEL("kaleido_rot", kaleido_rot, -64, 64),
    KEY_LEVEL("kaleido_pos_x", kaleido_pos_x, -64, 64),
    KEY_LEVEL("kaleido_pos_y", kaleido_pos_y, -64, 64),
    KEY_END,
};

void fx_kaleido_fade(const PosteffectFade& f) {
    fade_lerp(f, &S::kaleido_rot);
    fade_lerp(f, &S::kaleido_pos_x);
    fade_lerp(f, &S::kaleido_pos_y);
    fade_level_and_type(f, &S::kaleido_size, &S::kaleido, &S::kaleido_type, 256);
}

const PosteffectInputKey kaleido_input[] = {
    IN_TOGGLE(CHORD_ALT_RCTRL, '8', kaleido),
    IN_NEXT(CHORD_ALT_RCTRL, '9', kaleido_type, 2),
    IN_END,
};

}  // namespace

const PosteffectEntry fx_kaleido_entry = {"KALEIDO", "kaleido", fx_kaleido_apply, fx_kaleido_active, kaleido_keys, 43, fx_kaleido_fade, kaleido_input};
