// VERTICAL 3D's extrusion, built in work_frames[slot] and exchanged in; nothing is allocated per
// frame.
#include "posteffects/fx_relief.h"

#include <array>
#include <cstring>
#include <utility>

#include <immintrin.h>

#include "base/band_pool.h"
#include "base/frame.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/pixel_avx2.h"
#include "gfx/pixel_ops.h"
#include "gfx/scale.h"
#include "posteffects/effect_keys.h"
#include "posteffects/fade_rules.h"
#include "posteffects/fx_bands.h"
#include "posteffects/fx_geometry.h"
#include "posteffects/posteffects.h"

#include "posteffects/fx_rows.h"

using namespace fx_rows;

// ---- VERTICAL 3D ----

namespace {

// Heights of grey sums (0..765) and of channel values.
struct Heights {
    uint8_t luma[766];
    uint8_t rgb[256];
    explicit Heights(int L) {
        for (int s = 0; s <= 765; s++) luma[s] = (uint8_t)(L * (s / 3) / 255);
        for (int v = 0; v < 256; v++) rgb[v] = (uint8_t)(L * v / 255);
    }
};

void vertical3d_wire(uint32_t* dst, const uint32_t* src, const Heights& hts, int per_channel, int x0, int x1) {
    const int w = render_width, h = render_height;
    for (int y = 0; y < h; y += 4) {
        const uint32_t* row = src + (size_t)y * w;
        for (int x = x0; x < x1; x++) {
            const uint32_t p = row[x];
            if (!per_channel) {
                const int t = y - 1 - hts.luma[grey(p)];
                if (t >= 0) dst[(size_t)t * w + x] = p;
                continue;
            }
            for (int c = 0; c < 3; c++) {
                const int t = y - 1 - hts.rgb[chan(p, c)];
                if (t < 0) continue;
                const uint32_t mask = 0xFFu << (8 * c);
                uint32_t& o = dst[(size_t)t * w + x];
                o = (o & ~mask) | (p & mask);
            }
        }
    }
}

// Each extrusion fades out upward over what is already drawn.
void vertical3d_alfa(uint32_t* dst, const uint32_t* src, const Heights& hts, int x0, int x1) {
    const int w = render_width, h = render_height;
    if (!coltab) return;
    for (int y = h - 1; y >= 0; y--) {
        const uint32_t* row = src + (size_t)y * w;
        for (int x = x0; x < x1; x++) {
            const uint32_t p = row[x];
            const int n = hts.luma[grey(p)] + 1, q = 127 / n;
            for (int j = 0; j < n && y - j >= 0; j++) {
                uint32_t& o = dst[(size_t)(y - j) * w + x];
                const uint8_t* a = coltab[127 - j * q];
                const uint8_t* b = coltab[j * q];
                uint32_t v = 0;
                for (int c = 0; c < 3; c++) v |= (uint32_t)(uint8_t)(a[chan(p, c)] + b[chan(o, c)]) << (8 * c);
                o = v;
            }
        }
    }
}

}  // namespace

namespace fx_blur_scalar {

// Per column a cursor climbs from the band's bottom row: each source row, from the bottom up, is
// drawn from the cursor up to its height; rows the cursor has passed are hidden. lanes: the byte
// masks drawn with one cursor each (one whole pixel, or B, G and R). Columns x0 .. x1 - 1 and rows
// y0 .. y1 - 1 of dst: every column is drawn from its own pixels only, and a row from the source
// rows at most level below it (no extrusion is higher), so the frame runs in bands of either.
void fx_vertical3d_lines(uint32_t* dst, const uint32_t* src, int level, int per_channel, int x0, int x1, int y0,
                         int y1) {
    const int w = render_width, h = render_height;
    if (y1 > h) y1 = h;
    if (y0 < 0) y0 = 0;
    if (y0 >= y1) return;
    const Heights hts(level);
    static thread_local int32_t cursor[3][RENDER_WIDTH_MAX];
    const int lanes = per_channel ? 3 : 1;
    for (int k = 0; k < lanes; k++)
        for (int x = x0; x < x1; x++) cursor[k][x] = y1 - 1;
    const int first = y1 - 1 + level < h - 1 ? y1 - 1 + level : h - 1;
    for (int y = first; y >= y0; y--) {
        const uint32_t* row = src + (size_t)y * w;
        for (int x = x0; x < x1; x++) {
            const uint32_t p = row[x];
            for (int k = 0; k < lanes; k++) {
                const int target = y - (per_channel ? hts.rgb[chan(p, k)] : hts.luma[grey(p)]);
                int c = cursor[k][x];
                if (!per_channel) {
                    for (; c >= target && c >= y0; c--) dst[(size_t)c * w + x] = p;
                } else {
                    // one byte of the pixel: a store, not a read and a write
                    uint8_t* o = reinterpret_cast<uint8_t*>(dst + x) + k;
                    const uint8_t v = (uint8_t)(p >> (8 * k));
                    for (; c >= target && c >= y0; c--) o[4 * (size_t)c * w] = v;
                }
                cursor[k][x] = c;
            }
        }
    }
}

}  // namespace fx_blur_scalar

namespace {

// The same frame row by row from the bottom up, eight columns a vector. Row c of a column shows the
// lowest source row y >= c whose extrusion reaches it (y - height <= c): the rows below it that
// reached c were drawn over by the higher ones. Going up, that row only moves up, and row c itself
// always qualifies, so a painter passes each source row once. The per-channel type keeps the alpha
// it finds, as the byte stores do.
__attribute__((target("avx2"), always_inline)) inline __m256i div255(__m256i x) {
    return _mm256_srli_epi32(_mm256_mullo_epi32(x, _mm256_set1_epi32(32897)), 23);  // exact to 255 * 255
}

// k: the channel (0..2) whose height moves the painter, 3 for the whole pixel by its grey
__attribute__((target("avx2"), always_inline)) inline __m256i vertical3d_height(__m256i p, int k, __m256i level) {
    __m256i v;
    if (k == 3) {
        v = _mm256_srli_epi32(_mm256_mullo_epi32(grey8(p), _mm256_set1_epi32(43691)), 17);  // sum / 3 to 765
    } else {
        v = _mm256_and_si256(_mm256_srli_epi32(p, 8 * k), _mm256_set1_epi32(0xFF));
    }
    return div255(_mm256_mullo_epi32(v, level));
}

// Vector steps a row before the lanes still climbing go on one by one (one measured best on
// random pictures and no worse on smooth ones).
constexpr int VERTICAL3D_LANE_STEPS = 1;

struct Painters {
    int32_t row[RENDER_WIDTH_MAX], top[RENDER_WIDTH_MAX];
    uint32_t pixel[RENDER_WIDTH_MAX];
};

__attribute__((target("avx2"), always_inline)) inline __m256i vertical3d_settle8(Painters& pt, const uint32_t* src, int w, int x, int k,
                                                                                 __m256i c, __m256i level, __m256i width) {
    __m256i row = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pt.row + x));
    __m256i top = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pt.top + x));
    __m256i pix = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pt.pixel + x));
    __m256i m = _mm256_cmpgt_epi32(top, c);
    if (_mm256_testz_si256(m, m)) return pix;
    const __m256i column = _mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    for (int pass = 0; pass < VERTICAL3D_LANE_STEPS; pass++) {
        row = _mm256_add_epi32(row, m);
        // neighbouring painters mostly stand on one row: then one load serves them all
        const __m256i first = _mm256_broadcastd_epi32(_mm256_castsi256_si128(row));
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(row, first)) == -1) {
            const __m256i line =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + (size_t)_mm256_cvtsi256_si32(row) * w + x));
            pix = _mm256_blendv_epi8(pix, line, m);
        } else if (__builtin_popcount((unsigned)_mm256_movemask_ps(_mm256_castsi256_ps(m))) < 6) {
            // a gather for a few scattered lanes costs more than their own climbs
            row = _mm256_sub_epi32(row, m);
            break;
        } else {
            const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(row, width), column);
            // every lane's row is a row of the picture, so plain loads of all eight are safe; on
            // the show's pictures they beat the gather instruction by a fifth
            pix = _mm256_blendv_epi8(pix, gather8(src, at), m);
        }
        top = _mm256_blendv_epi8(top, _mm256_sub_epi32(row, vertical3d_height(pix, k, level)), m);
        m = _mm256_cmpgt_epi32(top, c);
        if (_mm256_testz_si256(m, m)) break;
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pt.row + x), row);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pt.top + x), top);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pt.pixel + x), pix);
    if (_mm256_testz_si256(m, m)) return pix;
    // the long climbs (a high extrusion's end) go one lane at a time, so the other lanes do not
    // wait on them
    const int cy = _mm256_cvtsi256_si32(c), L = _mm256_cvtsi256_si32(level);
    for (unsigned left = (unsigned)_mm256_movemask_ps(_mm256_castsi256_ps(m)); left; left &= left - 1) {
        const int i = x + __builtin_ctz(left);
        int q = pt.row[i], t;
        uint32_t v;
        do {
            q--;
            v = src[(size_t)q * w + i];
            t = q - L * (k == 3 ? grey(v) / 3 : chan(v, k)) / 255;
        } while (t > cy);
        pt.row[i] = q, pt.top[i] = t, pt.pixel[i] = v;
    }
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pt.pixel + x));
}

// The painters of columns x0 .. xv - 1 (eight a vector) onto row c from source row `first` down:
// each takes the first row whose extrusion reaches c (row c itself always does). Row by row, so the
// reads stream; a vector whose lanes have all found theirs drops out.
__attribute__((target("avx2"), always_inline)) inline void vertical3d_start(Painters& pt, const uint32_t* src, int w, int x0, int xv,
                                                                            int k, int first, int c, __m256i level) {
    static thread_local __m256i open[RENDER_WIDTH_MAX / 8];
    const int vectors = (xv - x0) / 8;
    for (int v = 0; v < vectors; v++) open[v] = _mm256_set1_epi32(-1);
    const __m256i cv = _mm256_set1_epi32(c);
    int left = vectors;
    for (int y = first; y >= c && left > 0; y--) {
        const uint32_t* line = src + (size_t)y * w;
        const __m256i yv = _mm256_set1_epi32(y);
        for (int v = 0; v < vectors; v++) {
            const __m256i o = open[v];
            if (_mm256_testz_si256(o, o)) continue;
            const int x = x0 + 8 * v;
            const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + x));
            const __m256i t = _mm256_sub_epi32(yv, vertical3d_height(p, k, level));
            const __m256i hit = _mm256_andnot_si256(_mm256_cmpgt_epi32(t, cv), o);
            __m256i* row = reinterpret_cast<__m256i*>(pt.row + x);
            __m256i* top = reinterpret_cast<__m256i*>(pt.top + x);
            __m256i* pix = reinterpret_cast<__m256i*>(pt.pixel + x);
            _mm256_storeu_si256(row, _mm256_blendv_epi8(_mm256_loadu_si256(row), yv, hit));
            _mm256_storeu_si256(top, _mm256_blendv_epi8(_mm256_loadu_si256(top), t, hit));
            _mm256_storeu_si256(pix, _mm256_blendv_epi8(_mm256_loadu_si256(pix), p, hit));
            open[v] = _mm256_andnot_si256(hit, o);
            if (_mm256_testz_si256(open[v], open[v])) left--;
        }
    }
}

__attribute__((target("avx2"))) void vertical3d_lines_avx2(uint32_t* dst, const uint32_t* src, int level, int per_channel,
                                                           int x0, int x1, int y0, int y1) {
    const int w = render_width, h = render_height;
    if (y1 > h) y1 = h;
    if (y0 < 0) y0 = 0;
    if (y0 >= y1) return;
    const int xv = x0 + (x1 - x0) / 8 * 8;
    static thread_local Painters painters[3];
    const int lanes = per_channel ? 3 : 1;
    const __m256i L = _mm256_set1_epi32(level), width = _mm256_set1_epi32(w);
    const __m256i alpha = _mm256_set1_epi32((int)0xFF000000u);
    // no extrusion is higher than the level: the band's bottom row shows a source row at most that
    // far below it
    const int first = y1 - 1 + level < h - 1 ? y1 - 1 + level : h - 1;
    for (int k = 0; k < lanes; k++) vertical3d_start(painters[k], src, w, x0, xv, per_channel ? k : 3, first, y1 - 1, L);
    for (int c = y1 - 1; c >= y0; c--) {
        const __m256i cv = _mm256_set1_epi32(c);
        uint32_t* out = dst + (size_t)c * w;
        for (int x = x0; x < xv; x += 8) {
            __m256i* o = reinterpret_cast<__m256i*>(out + x);
            if (!per_channel) {
                _mm256_storeu_si256(o, vertical3d_settle8(painters[0], src, w, x, 3, cv, L, width));
                continue;
            }
            const __m256i b = _mm256_and_si256(vertical3d_settle8(painters[0], src, w, x, 0, cv, L, width), _mm256_set1_epi32(0xFF));
            const __m256i g = _mm256_and_si256(vertical3d_settle8(painters[1], src, w, x, 1, cv, L, width), _mm256_set1_epi32(0xFF00));
            const __m256i r = _mm256_and_si256(vertical3d_settle8(painters[2], src, w, x, 2, cv, L, width), _mm256_set1_epi32(0xFF0000));
            const __m256i a = _mm256_and_si256(_mm256_loadu_si256(o), alpha);
            _mm256_storeu_si256(o, _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(g, r)));
        }
    }
    if (xv < x1) fx_blur_scalar::fx_vertical3d_lines(dst, src, level, per_channel, xv, x1, y0, y1);
}

}  // namespace

// The row-ordered lanes in AVX2; the scalar form is the column cursor itself.
const Form<FxVertical3dLines> fx_vertical3d_lines_forms[FX_VERTICAL3D_LINES_FORMS] = {
    {SIMD_AVX2, 0, vertical3d_lines_avx2, "avx2"},
    {SIMD_SCALAR, 0, fx_blur_scalar::fx_vertical3d_lines, "scalar"},
};
FORM_FAMILY(FxVertical3dLines, fx_vertical3d_lines_form, fx_vertical3d_lines_forms);

void fx_vertical3d_lines(uint32_t* dst, const uint32_t* src, int level, int per_channel, int x0, int x1, int y0, int y1) {
    fx_vertical3d_lines_form(dst, src, level, per_channel, x0, x1, y0, y1);
}

// ---- the row ----

void fx_vertical3d_apply(ModuleCall* call) {
    if (!slot_ready(call)) return;
    PosteffectState* s = state_of(call);
    const int L = posteffect_level(call, &s->vertical3d_size, s->vertical3d_size_gen, 0, 255);
    if (L == 0 || s->vertical3d_type > 4) return;
    const Heights hts(L);
    uint32_t* work = work_frames[call->slot];
    const uint32_t* frame = *call->frame;
    const int type = s->vertical3d_type;
    const int w = render_width;
    if (type < 2) {
        // the lines in bands of rows, which stream through memory where columns stride; a band
        // first reads the level's rows below it, so none is much shorter than that
        fx_band_rows(render_height, [&](int y0, int y1) {
            // per channel the lines keep the alpha they find: black
            if (type == 1) memset(work + (size_t)y0 * w, 0, (size_t)(y1 - y0) * w * 4);
            fx_vertical3d_lines(work, frame, L, type, 0, w, y0, y1);
        }, L > 16 ? L : 16);
        exchange(call);
        return;
    }
    // bands of whole cache lines of columns, so that no two threads write one line; four a
    // thread, so that a thread busy with another slot's pass leaves its share to the others
    band_span(render_width, 16, 64, [&](int x0, int x1) {
        // the wire and alfa types draw on black: each band clears its own columns
        for (int y = 0; y < render_height; y++) memset(work + (size_t)y * render_width + x0, 0, (size_t)(x1 - x0) * 4);
        switch (type) {
            case 2: vertical3d_wire(work, frame, hts, 0, x0, x1); break;
            case 3: vertical3d_wire(work, frame, hts, 1, x0, x1); break;
            default: vertical3d_alfa(work, frame, hts, x0, x1); break;
        }
    }, FX_BANDS_PER_THREAD);
    exchange(call);
}

// ---- the rows' descriptors ----

namespace {

using S = PosteffectState;

int fx_vertical3d_active(PosteffectState* s) {
    return posteffect_predicate_rule(s->vertical3d, s->vertical3d_size_gen, s->vertical3d_size, 0);
}
const PosteffectKey vertical3d_keys[] = {
    KEY_SWITCH_LEVEL("vertical3d", vertical3d, vertical3d_size, 0, 255, .words = vertical_words, .type = PK_FIELD(vertical3d_type)),
    KEY_WORD("vertical3d_type", vertical3d_type, vertical_words),
    KEY_LEVEL("vertical3d_size", vertical3d_size, 0, 255),
    KEY_GEN("vertical3d_size_gen", vertical3d_size_gen),
    KEY_END,
};

void fx_vertical3d_fade(const PosteffectFade& f) {
    fade_level_and_type(f, &S::vertical3d_size, &S::vertical3d, &S::vertical3d_type, 0);
}

const PosteffectInputKey vertical3d_input[] = {
    IN_PREVIOUS(CHORD_RCTRL_SHIFT, '1', vertical3d_type, 5),
    IN_NEXT(CHORD_RCTRL_SHIFT, '2', vertical3d_type, 5),
    IN_TOGGLE(CHORD_RCTRL_SHIFT, '3', vertical3d),
    IN_END,
};

}  // namespace

const PosteffectEntry fx_vertical3d_entry = {"VERTICAL 3D", "vertical3d", fx_vertical3d_apply, fx_vertical3d_active, vertical3d_keys, 20, fx_vertical3d_fade, vertical3d_input};
