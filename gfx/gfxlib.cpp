// Graphics start-up, the blend table, dot sprites and the 2D primitives. The wide form of the
// column blits is written once over Highway's lanes below and compiled per target; the rest of
// the file is compiled once (HWY_ONCE).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "gfx/gfxlib.cpp"
#define HWY_TARGETS (HWY_AVX2)
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

#include "gfx/gfxlib.h"

// Only the targets the tables name are compiled; the static pass of the baseline has no row.
#if HWY_TARGET == HWY_AVX2
#include "gfx/coltab_lanes.h"

HWY_BEFORE_NAMESPACE();
namespace gfx_lanes {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
using namespace coltab_lanes::HWY_NAMESPACE;

// The column blit with the formula's table on one vector of pixels (whole or half): k = A / 2 at
// level 255, else A x level / 512 (the product below 65536), alpha kept or raised by the product
// / 256.
template <class D>
HWY_INLINE void blit_column_lanes(D d, uint32_t* out, const uint32_t* src, const uint8_t* levels, int raise_alpha) {
    using V = hn::Vec<D>;
    const V s = hn::LoadU(d, src);
    const V A = hn::ShiftRight<24>(s);
    // clear source pixels leave the destination as it is, its alpha too
    if (hn::AllTrue(d, hn::Eq(A, hn::Zero(d)))) return;
    const V full = hn::Set(d, 255);
    const V p = hn::LoadU(d, out);
    const V lev = hn::PromoteTo(d, hn::LoadU(hn::Rebind<uint8_t, D>(), levels));
    const V prod = hn::Mul(A, lev);
    const V k = hn::IfThenElse(hn::Eq(lev, full), hn::ShiftRight<1>(A), hn::ShiftRight<9>(prod));
    const V colour = hn::And(mix127(s, p, both_halves(k)), hn::Set(d, 0x00FFFFFFu));
    const V alpha = raise_alpha ? hn::ShiftLeft<24>(hn::Min(hn::Add(hn::ShiftRight<24>(p), hn::ShiftRight<8>(prod)), full))
                                : hn::And(p, hn::Set(d, 0xFF000000u));
    hn::StoreU(hn::Or(colour, alpha), d, out);
}

// Whole vectors, then a half one: narrow regions are drawn row by row, so the rest matters.
void blit_columns(uint32_t* out, const uint32_t* src, const uint8_t* levels, int n, int raise_alpha) {
    const D32 d;
    const hn::Half<D32> half;
    constexpr int step = (int)hn::MaxLanes(D32()), half_step = step / 2;
    int i = 0;
    for (; i + step <= n; i += step) blit_column_lanes(d, out + i, src + i, levels + i, raise_alpha);
    if (i + half_step <= n) {
        blit_column_lanes(half, out + i, src + i, levels + i, raise_alpha);
        i += half_step;
    }
    blit_columns_scalar(out + i, src + i, levels + i, n - i, raise_alpha);
}

}  // namespace HWY_NAMESPACE
}  // namespace gfx_lanes
HWY_AFTER_NAMESPACE();
#endif

#if HWY_ONCE
#include <climits>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

#include "base/frame.h"
#include "base/files.h"
#include "base/log.h"
#include "base/util.h"
#include "gfx/picture_files.h"
#include "gfx/blit_lanes.h"
#include "gfx/pixel_avx2.h"
#include "gfx/pixel_ops.h"
#include "gfx/scale.h"

uint8_t (*coltab)[256] = nullptr;
Picture dot_sprites[DOT_COLOURS][DOT_SIZES];
Picture dotcol;
int gfx_clip_min_x = 0;
int gfx_clip_min_y = 0;

// The formula's rows 0..255, min(255, a x k / 127), made once: the table's stand-in and what the
// checks below hold it against.
static const uint8_t (*coltab_formula_rows())[256] {
    static const auto rows = [] {
        static uint8_t r[256][256];
        for (int k = 0; k < 256; k++)
            for (int a = 0; a < 256; a++) {
                const int v = a * k / 127;
                r[k][a] = (uint8_t)(v > 255 ? 255 : v);
            }
        return r;
    }();
    return rows;
}

void coltab_build_formula() {
    if (!coltab) return;
    memcpy(coltab, coltab_formula_rows(), 256 * 256);
    for (int m = 0; m < 128; m++) memcpy(coltab[256 + m], coltab[127 - m], 256);
}

bool coltab_row_is_formula(int k) {
    if (!coltab || k < 0 || k > 255) return false;
    return memcmp(coltab[k], coltab_formula_rows()[k], 256) == 0;
}

static int isqrt(int v) {
    int r = 0;
    while ((r + 1) * (r + 1) <= v) r++;
    return r;
}

void dot_sprites_build() {
    // the colour's R, G, B only: a 24-bit dotcol reads with alpha 255, which would make every sprite opaque
    if (dotcol.kind != PICTURE_KIND_BGRA32 || !dotcol.pixels || dotcol.width * dotcol.height < DOT_COLOURS) {
        log_line("dotcol: no 32 colours, dot sprites left empty");
        return;
    }
    const uint32_t* colours = (const uint32_t*)dotcol.pixels;
    for (int s = 0; s < DOT_SIZES; s++) {
        const int n = 8 + 3 * s;
        const int W = 10 + 3 * s / 4;
        const int h = n / 2 - W;
        // the alpha shape is the same for every colour
        static uint8_t alpha[125 * 125];
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++) {
                const int dx = x - n / 2, dy = y - n / 2;
                const int t = isqrt(dx * dx + dy * dy) + ((x + y) & 1);
                int a;
                if (t > n / 2)
                    a = 0;
                else if (t < h)
                    a = 128;
                else {
                    a = 128 - 128 * (t - h) / W;
                    if (a < 0) a = 0;
                }
                alpha[y * n + x] = (uint8_t)a;
            }
        for (int c = 0; c < DOT_COLOURS; c++) {
            Picture* sprite = &dot_sprites[c][s];
            picture_create32(sprite, n, n);
            uint32_t* out = (uint32_t*)sprite->pixels;
            if (!out) continue;
            const uint32_t colour = colours[c] & 0x00FFFFFFu;
            for (int i = 0; i < n * n; i++) out[i] = (uint32_t)alpha[i] << 24 | colour;
        }
    }
}

void coltab_load() {
    uint8_t* file = nullptr;
    const int size = file_load("vellantrope\\coltab.dat", &file);
    uint8_t* table = nullptr;
    alloc_mem(&table, (size_t)COLTAB_ROWS * 256);
    if (!table) {
        free_mem(&file);
        return;
    }
    if (coltab) free_mem(&coltab);
    coltab = (uint8_t(*)[256])table;
    if (size >= COLTAB_FILE_BYTES) {
        memcpy(table, file, COLTAB_FILE_BYTES);
        for (int m = 0; m < 128; m++) memcpy(coltab[256 + m], coltab[127 - m], 256);
    } else {
        // a short table would leave rows undefined; every blend needs all of them
        log_line("coltab.dat: %d of %d bytes, using the built-in blend table", size < 0 ? 0 : size,
                 COLTAB_FILE_BYTES);
        coltab_build_formula();
    }
    free_mem(&file);
}

void gfxlib_init() {
    log_line("> gfxlib < init");
    coltab_load();
    thumb_tables_init();
    gfx_build_bilinear_weights();
    gfx_init_factorials();

    picture_free(&dotcol);
    load_picture("vellantrope\\dotcol.tga", &dotcol);
    dot_sprites_build();
}

bool gfx_blit_clip(const uint32_t* dst, int x, int y, int w, int h, const Picture* pic, int sx, int sy,
                      uint8_t kind, BlitRegion* r) {
    if (!dst || !pic || pic->kind != kind || !pic->pixels || pic->width <= 0 || pic->height <= 0) return false;
    if (w == -1) w = pic->width;
    if (h == -1) h = pic->height;
    if (x + w < 0 || x >= render_width || y + h < 0 || y >= render_height || w <= 0 || h <= 0) return false;
    if (x < 0) {
        sx -= x;
        w += x;
        x = 0;
    }
    if (y < 0) {
        sy -= y;
        h += y;
        y = 0;
    }
    if (sx + w > pic->width) w = pic->width - sx;
    if (sy + h > pic->height) h = pic->height - sy;
    if (sx < 0 || sy < 0 || sx >= pic->width || sy >= pic->height || w <= 0 || h <= 0) return false;
    if (x + w > render_width - 1) w = render_width - x;
    if (y + h > render_height - 1) h = render_height - y;
    *r = {x, y, w, h, sx, sy};
    return true;
}

bool gfx_blit_clip_rows(BlitRegion* r, int y0, int y1) {
    if (r->y < y0) {
        const int skip = y0 - r->y;
        if (skip >= r->h) return false;
        r->sy += skip;
        r->h -= skip;
        r->y = y0;
    }
    if (r->y + r->h > y1) r->h = y1 - r->y;
    return r->h > 0;
}

// Calls op(dst_row, src_row, w) for every clipped row.
template <class Src, class Op>
static void blit_rows(uint32_t* dst, const BlitRegion& r, const Picture* pic, Op op) {
    const Src* src = (const Src*)pic->pixels + (int64_t)r.sy * pic->width + r.sx;
    uint32_t* out = dst + (int64_t)r.y * render_width + r.x;
    for (int row = 0; row < r.h; row++, src += pic->width, out += render_width) op(out, src, r.w);
}

void gfx_blit(uint32_t* dst, int x, int y, int w, int h, const Picture* pic, int sx, int sy) {
    BlitRegion r;
    if (!gfx_blit_clip(dst, x, y, w, h, pic, sx, sy, PICTURE_KIND_BGRA32, &r)) return;
    blit_rows<uint32_t>(dst, r, pic, [](uint32_t* d, const uint32_t* s, int n) { memcpy(d, s, n * 4); });
}

static inline uint32_t add_sat(uint32_t d, uint32_t s) {
    uint32_t out = d & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t v = ((d >> shift) & 0xFF) + ((s >> shift) & 0xFF);
        out |= (v > 255 ? 255 : v) << shift;
    }
    return out;
}

void gfx_blit_add(uint32_t* dst, int x, int y, int w, int h, const Picture* pic, int sx, int sy) {
    BlitRegion r;
    if (!gfx_blit_clip(dst, x, y, w, h, pic, sx, sy, PICTURE_KIND_BGRA32, &r)) return;
    blit_rows<uint32_t>(dst, r, pic, [](uint32_t* d, const uint32_t* s, int n) {
        for (int i = 0; i < n; i++) d[i] = add_sat(d[i], s[i]);
    });
}

void gfx_blit_add_level(uint32_t* dst, int x, int y, int w, int h, const Picture* pic, int sx, int sy, int level) {
    BlitRegion r;
    if (!gfx_blit_clip(dst, x, y, w, h, pic, sx, sy, PICTURE_KIND_BGRA32, &r)) return;
    blit_rows<uint32_t>(dst, r, pic, [level](uint32_t* d, const uint32_t* s, int n) {
        for (int i = 0; i < n; i++) {
            uint32_t out = d[i] & 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                const int v = (int)((d[i] >> shift) & 0xFF) + (int)((s[i] >> shift) & 0xFF) * level / 256;
                out |= (uint32_t)(v > 255 ? 255 : v < 0 ? 0 : v) << shift;
            }
            d[i] = out;
        }
    });
}

static void blit_gray8_common(uint32_t* dst, int x, int y, int w, int h, const Picture* pic, int sx, int sy, int level,
                              int y0, int y1) {
    BlitRegion r;
    if (!gfx_blit_clip(dst, x, y, w, h, pic, sx, sy, PICTURE_KIND_GRAY8, &r) || !gfx_blit_clip_rows(&r, y0, y1)) return;
    if (level >= 255) {
        blit_rows<uint8_t>(dst, r, pic, [](uint32_t* d, const uint8_t* s, int n) {
            for (int i = 0; i < n; i++) d[i] = s[i] * 0x010101u;
        });
        return;
    }
    if (!coltab) return;
    const int k = (level < 0 ? 0 : level) / 2;
    const uint8_t* fore = coltab[k];
    const uint8_t* back = coltab[127 - k];
    blit_rows<uint8_t>(dst, r, pic, [fore, back](uint32_t* d, const uint8_t* s, int n) {
        for (int i = 0; i < n; i++) {
            uint8_t* p = (uint8_t*)&d[i];
            const uint8_t v = fore[s[i]];
            p[0] = (uint8_t)(v + back[p[0]]);
            p[1] = (uint8_t)(v + back[p[1]]);
            p[2] = (uint8_t)(v + back[p[2]]);
        }
    });
}

void gfx_blit_gray8(uint32_t* dst, int x, int y, int w, int h, const Picture* pic, int sx, int sy, int level) {
    blit_gray8_common(dst, x, y, w, h, pic, sx, sy, level, 0, INT_MAX);
}

void gfx_blit_gray8_band(uint32_t* dst, int x, int y, int w, int h, const Picture* pic, int sx, int sy, int level,
                         int y0, int y1) {
    blit_gray8_common(dst, x, y, w, h, pic, sx, sy, level, y0, y1);
}

void gfx_blit_key(uint32_t* dst, int x, int y, int w, int h, const Picture* pic, int sx, int sy, uint32_t key) {
    BlitRegion r;
    if (!gfx_blit_clip(dst, x, y, w, h, pic, sx, sy, PICTURE_KIND_BGRA32, &r)) return;
    // colour bytes only: callers name the key as R, G, B, and picture pixels carry alpha 255
    const uint32_t k = key & 0x00FFFFFFu;
    blit_rows<uint32_t>(dst, r, pic, [k](uint32_t* d, const uint32_t* s, int n) {
        for (int i = 0; i < n; i++)
            if ((s[i] & 0x00FFFFFFu) != k) d[i] = s[i] | 0xFF000000u;
    });
}

void gfx_blit_gray8_key(int x, int y, int w, int h, const Picture* pic, int sx, int sy, uint8_t key) {
    BlitRegion r;
    if (!gfx_blit_clip(main_screen, x, y, w, h, pic, sx, sy, PICTURE_KIND_GRAY8, &r)) return;
    blit_rows<uint8_t>(main_screen, r, pic, [key](uint32_t* d, const uint8_t* s, int n) {
        for (int i = 0; i < n; i++)
            if (s[i] != key) d[i] = s[i] * 0x010101u;
    });
}

// Rows 0..127 all trunc(v x k / 127), as coltab_build_formula and the shipped table hold them:
// then the blend is arithmetic and four pixels go at once.
static bool coltab_rows_formula() { return memcmp(coltab, coltab_formula_rows(), 128 * 256) == 0; }

#if defined(__SSE2__)
// Four pixels through the formula's table, channel = trunc(s k / 127) + trunc(d (127 - k) / 127),
// from the source channels in 16-bit lanes and k per pixel in 32-bit lanes; the alpha stays, or is
// raised by the level product / 256.
static inline __m128i blend_4v(__m128i s_lo, __m128i s_hi, __m128i d, __m128i k, __m128i prod, bool raise_alpha) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i k16 = _mm_packs_epi32(k, k);
    const __m128i kk = _mm_unpacklo_epi16(k16, k16);
    const __m128i k_lo = _mm_unpacklo_epi32(kk, kk), k_hi = _mm_unpackhi_epi32(kk, kk);
    const __m128i c127 = _mm_set1_epi16(127);
    const __m128i d_lo = _mm_unpacklo_epi8(d, zero), d_hi = _mm_unpackhi_epi8(d, zero);
    const __m128i r_lo = _mm_add_epi16(div127_epu16(_mm_mullo_epi16(s_lo, k_lo)),
                                       div127_epu16(_mm_mullo_epi16(d_lo, _mm_sub_epi16(c127, k_lo))));
    const __m128i r_hi = _mm_add_epi16(div127_epu16(_mm_mullo_epi16(s_hi, k_hi)),
                                       div127_epu16(_mm_mullo_epi16(d_hi, _mm_sub_epi16(c127, k_hi))));
    const __m128i colour = _mm_and_si128(_mm_packus_epi16(r_lo, r_hi), _mm_set1_epi32(0x00FFFFFF));
    __m128i alpha;
    if (raise_alpha) {
        const __m128i a = _mm_add_epi32(_mm_srli_epi32(d, 24), _mm_srli_epi32(prod, 8));
        alpha = _mm_slli_epi32(_mm_min_epi16(a, _mm_set1_epi32(255)), 24);
    } else {
        alpha = _mm_and_si128(d, _mm_set1_epi32((int)0xFF000000u));
    }
    return _mm_or_si128(colour, alpha);
}

static inline void blend_4(uint32_t* out, __m128i s_lo, __m128i s_hi, __m128i d, __m128i k, __m128i prod,
                           bool raise_alpha) {
    _mm_storeu_si128((__m128i*)out, blend_4v(s_lo, s_hi, d, k, prod, raise_alpha));
}

// Four pixels of the alpha blit with the formula's table: the tint scales each source channel by
// tint / 256 and takes k = A / 2; else k = A / 2 at level 255 and A x level / 512 below it.
// Four pixels of source s over destination d, the blended pixels returned.
static inline __m128i blit_alpha_4v(__m128i s, __m128i d, uint32_t tint, int level, bool raise_alpha) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i A = _mm_srli_epi32(s, 24);
    const __m128i prod = _mm_mullo_epi16(A, _mm_set1_epi32(level));  // below 65536: exact
    const __m128i k = (tint || level == 255) ? _mm_srli_epi32(A, 1) : _mm_srli_epi32(prod, 9);
    __m128i s_lo = _mm_unpacklo_epi8(s, zero), s_hi = _mm_unpackhi_epi8(s, zero);
    if (tint) {
        const __m128i t = _mm_unpacklo_epi8(_mm_set1_epi32((int)(tint & 0x00FFFFFFu)), zero);
        s_lo = _mm_srli_epi16(_mm_mullo_epi16(s_lo, t), 8);
        s_hi = _mm_srli_epi16(_mm_mullo_epi16(s_hi, t), 8);
    }
    return blend_4v(s_lo, s_hi, d, k, prod, raise_alpha);
}

// Four clear source pixels leave the destination as it is, its alpha too.
static inline bool all_clear_4(__m128i s) {
    return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(s, 24), _mm_setzero_si128())) == 0xFFFF;
}

static inline void blit_alpha_4(uint32_t* out, const uint32_t* src, uint32_t tint, int level, bool raise_alpha) {
    const __m128i s = _mm_loadu_si128((const __m128i*)src);
    if (all_clear_4(s)) return;
    const __m128i d = _mm_loadu_si128((const __m128i*)out);
    _mm_storeu_si128((__m128i*)out, blit_alpha_4v(s, d, tint, level, raise_alpha));
}

// One to three pixels in the low lanes, the others 0; a clear lane blends to its destination and
// is never stored.
static inline __m128i load_1to3(const uint32_t* p, int n) {
    if (n == 1) return _mm_cvtsi32_si128((int)p[0]);
    const __m128i two = _mm_loadl_epi64((const __m128i*)p);
    return n == 2 ? two : _mm_unpacklo_epi64(two, _mm_cvtsi32_si128((int)p[2]));
}

static inline void store_1to3(uint32_t* p, __m128i v, int n) {
    if (n == 1) {
        p[0] = (uint32_t)_mm_cvtsi128_si32(v);
        return;
    }
    _mm_storel_epi64((__m128i*)p, v);
    if (n == 3) p[2] = (uint32_t)_mm_cvtsi128_si32(_mm_srli_si128(v, 8));
}

// Rows of one or two pixels: four or two rows in one step, the last rows in part of one.
static void blit_alpha_narrow(uint32_t* out, const uint32_t* src, int n, int h, int src_pitch, int out_pitch,
                              uint32_t tint, int level, bool raise_alpha) {
    const int per = n == 1 ? 4 : 2;
    for (int row = 0; row < h; row += per) {
        const int rows = h - row < per ? h - row : per;
        __m128i s, d;
        if (n == 1) {
            const int64_t sp = src_pitch, op = out_pitch;
            if (rows == 4) {
                s = _mm_setr_epi32((int)src[0], (int)src[sp], (int)src[2 * sp], (int)src[3 * sp]);
                if (!all_clear_4(s)) {
                    d = _mm_setr_epi32((int)out[0], (int)out[op], (int)out[2 * op], (int)out[3 * op]);
                    const __m128i v = blit_alpha_4v(s, d, tint, level, raise_alpha);
                    out[0] = (uint32_t)_mm_cvtsi128_si32(v);
                    out[op] = (uint32_t)_mm_cvtsi128_si32(_mm_shuffle_epi32(v, 1));
                    out[2 * op] = (uint32_t)_mm_cvtsi128_si32(_mm_shuffle_epi32(v, 2));
                    out[3 * op] = (uint32_t)_mm_cvtsi128_si32(_mm_shuffle_epi32(v, 3));
                }
            } else {
                alignas(16) uint32_t sv[4] = {0, 0, 0, 0}, dv[4] = {0, 0, 0, 0};
                for (int j = 0; j < rows; j++) sv[j] = src[j * sp], dv[j] = out[j * op];
                s = _mm_load_si128((const __m128i*)sv);
                d = _mm_load_si128((const __m128i*)dv);
                _mm_store_si128((__m128i*)dv, blit_alpha_4v(s, d, tint, level, raise_alpha));
                for (int j = 0; j < rows; j++) out[j * op] = dv[j];
            }
        } else {
            const __m128i s0 = _mm_loadl_epi64((const __m128i*)src);
            s = rows == 2 ? _mm_unpacklo_epi64(s0, _mm_loadl_epi64((const __m128i*)(src + src_pitch))) : s0;
            if (!all_clear_4(s)) {
                const __m128i d0 = _mm_loadl_epi64((const __m128i*)out);
                d = rows == 2 ? _mm_unpacklo_epi64(d0, _mm_loadl_epi64((const __m128i*)(out + out_pitch))) : d0;
                const __m128i v = blit_alpha_4v(s, d, tint, level, raise_alpha);
                _mm_storel_epi64((__m128i*)out, v);
                if (rows == 2) _mm_storel_epi64((__m128i*)(out + out_pitch), _mm_unpackhi_epi64(v, v));
            }
        }
        src += (int64_t)per * src_pitch, out += (int64_t)per * out_pitch;
    }
}
#endif

// The blend of both alpha blits: weight k from the source alpha (and level), channels through the
// blend table; raise_alpha lifts the destination alpha by srcA x level / 256.
// table_form as gfx_coltab_form gives it, or -1 to look.
static void blit_alpha_common(uint32_t* dst, int x, int y, int w, int h, const Picture* pic, int sx, int sy,
                              int use_alpha, uint32_t tint, int level, bool raise_alpha, int table_form = -1,
                              int y0 = 0, int y1 = INT_MAX) {
    BlitRegion r;
    if (!gfx_blit_clip(dst, x, y, w, h, pic, sx, sy, PICTURE_KIND_BGRA32, &r) || !gfx_blit_clip_rows(&r, y0, y1)) return;
    if (!use_alpha) {
        blit_rows<uint32_t>(dst, r, pic, [](uint32_t* d, const uint32_t* s, int n) { memcpy(d, s, n * 4); });
        return;
    }
    if (!coltab) return;
    if (level < 0) level = 0;
    if (level > 255) level = 255;
    const int tint_ch[3] = {(int)(tint & 0xFF), (int)((tint >> 8) & 0xFF), (int)((tint >> 16) & 0xFF)};
    const bool arithmetic = table_form < 0 ? coltab_rows_formula() : (table_form & 2) != 0;
    // the alpha kept: the blit's lane forms, chosen from the processor probe
    if (arithmetic && !raise_alpha) {
        gfx_blit_alpha_lanes_region(dst, r, pic, tint, level);
        return;
    }
#if defined(__SSE2__)
    if (arithmetic && r.w <= 2) {
        blit_alpha_narrow(dst + (int64_t)r.y * render_width + r.x,
                          (const uint32_t*)pic->pixels + (int64_t)r.sy * pic->width + r.sx, r.w, r.h, pic->width,
                          render_width, tint, level, raise_alpha);
        return;
    }
#endif
    blit_rows<uint32_t>(dst, r, pic, [&](uint32_t* d, const uint32_t* s, int n) {
        int i = 0;
#if defined(__SSE2__)
        if (arithmetic) {
            for (; i + 4 <= n; i += 4) blit_alpha_4(d + i, s + i, tint, level, raise_alpha);
            if (i < n) {
                const __m128i sv = load_1to3(s + i, n - i);
                if (!all_clear_4(sv))
                    store_1to3(d + i, blit_alpha_4v(sv, load_1to3(d + i, n - i), tint, level, raise_alpha), n - i);
                return;
            }
        }
#endif
        for (; i < n; i++) {
            const uint32_t src = s[i];
            const int A = (int)(src >> 24);
            int k;
            uint8_t ch[3] = {(uint8_t)src, (uint8_t)(src >> 8), (uint8_t)(src >> 16)};
            if (tint) {
                k = A / 2;
                for (int c = 0; c < 3; c++) ch[c] = (uint8_t)(ch[c] * tint_ch[c] / 256);
            } else if (level == 255) {
                k = A / 2;
            } else {
                k = A * level / 512;
            }
            const uint8_t* fore = coltab[k];
            const uint8_t* back = coltab[127 - k];
            uint8_t* p = (uint8_t*)&d[i];
            for (int c = 0; c < 3; c++) p[c] = (uint8_t)(fore[ch[c]] + back[p[c]]);
            if (raise_alpha) {
                const int a = p[3] + A * level / 256;
                p[3] = (uint8_t)(a > 255 ? 255 : a);
            }
        }
    });
}

void gfx_blit_alpha(uint32_t* dst, int x, int y, int w, int h, const Picture* pic, int sx, int sy, int use_alpha,
                    uint32_t tint, int level) {
    blit_alpha_common(dst, x, y, w, h, pic, sx, sy, use_alpha, tint, level, false);
}

void gfx_blit_alpha2(uint32_t* dst, int x, int y, int w, int h, const Picture* pic, int sx, int sy, int use_alpha,
                     uint32_t tint, int level) {
    blit_alpha_common(dst, x, y, w, h, pic, sx, sy, use_alpha, tint, level, true);
}

void gfx_blit_alpha_form(uint32_t* dst, int x, int y, int w, int h, const Picture* pic, int sx, int sy, int use_alpha,
                         uint32_t tint, int level, int table_form) {
    blit_alpha_common(dst, x, y, w, h, pic, sx, sy, use_alpha, tint, level, false, table_form);
}

void gfx_blit_alpha_band(uint32_t* dst, int x, int y, int w, int h, const Picture* pic, int sx, int sy, int use_alpha,
                         uint32_t tint, int level, int table_form, int y0, int y1) {
    blit_alpha_common(dst, x, y, w, h, pic, sx, sy, use_alpha, tint, level, false, table_form, y0, y1);
}

// Rows 0 and 127 of the blend table as the formula makes them: a weight of 0 keeps the
// destination and 127 takes the source, so those pixels need no table lookups.
static bool coltab_ends_plain() {
    for (int v = 0; v < 256; v++)
        if (coltab[0][v] != 0 || coltab[127][v] != v) return false;
    return true;
}

// One pixel of the column blit, through the table.
static inline void blit_column_pixel(uint8_t* p, uint32_t s, int level, int raise_alpha, bool plain) {
    const int A = (int)(s >> 24);
    const int k = level == 255 ? A / 2 : A * level / 512;
    if (plain && k == 0) {
        if (!raise_alpha || A * level < 256) return;
    } else if (plain && k == 127) {
        p[0] = (uint8_t)s, p[1] = (uint8_t)(s >> 8), p[2] = (uint8_t)(s >> 16);
    } else {
        const uint8_t* fore = coltab[k];
        const uint8_t* back = coltab[127 - k];
        p[0] = (uint8_t)(fore[(uint8_t)s] + back[p[0]]);
        p[1] = (uint8_t)(fore[(uint8_t)(s >> 8)] + back[p[1]]);
        p[2] = (uint8_t)(fore[(uint8_t)(s >> 16)] + back[p[2]]);
    }
    if (raise_alpha) {
        const int a = p[3] + A * level / 256;
        p[3] = (uint8_t)(a > 255 ? 255 : a);
    }
}

#if defined(__SSE2__)
// Four pixels of the column blit with the formula's table, channel = trunc(s k / 127) +
// trunc(d (127 - k) / 127).
static inline void blit_column_4(uint32_t* out, const uint32_t* src, const uint8_t* levels, int raise_alpha) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i s = _mm_loadu_si128((const __m128i*)src);
    // four clear source pixels leave the destination as it is, its alpha too
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(s, 24), zero)) == 0xFFFF) return;
    const __m128i d = _mm_loadu_si128((const __m128i*)out);
    int32_t lev4;
    memcpy(&lev4, levels, 4);
    const __m128i lev = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(lev4), zero), zero);
    const __m128i A = _mm_srli_epi32(s, 24);
    const __m128i prod = _mm_mullo_epi16(A, lev);  // below 65536: the 16-bit product is exact
    const __m128i full = _mm_cmpeq_epi32(lev, _mm_set1_epi32(255));
    const __m128i k = _mm_or_si128(_mm_and_si128(full, _mm_srli_epi32(A, 1)), _mm_andnot_si128(full, _mm_srli_epi32(prod, 9)));
    blend_4(out, _mm_unpacklo_epi8(s, zero), _mm_unpackhi_epi8(s, zero), d, k, prod, raise_alpha);
}

static void blit_columns_sse2(uint32_t* out, const uint32_t* src, const uint8_t* levels, int n, int raise_alpha) {
    int i = 0;
    for (; i + 4 <= n; i += 4) blit_column_4(out + i, src + i, levels + i, raise_alpha);
    blit_columns_scalar(out + i, src + i, levels + i, n - i, raise_alpha);
}
#endif

void blit_columns_scalar(uint32_t* out, const uint32_t* src, const uint8_t* levels, int n, int raise_alpha) {
    for (int i = 0; i < n; i++) blit_column_pixel((uint8_t*)&out[i], src[i], levels[i], raise_alpha, true);
}

const Form<BlitColumnsFn> blit_columns_forms[BLIT_COLUMNS_FORMS] = {
    {SIMD_AVX2, 0, gfx_lanes::N_AVX2::blit_columns, "avx2"},
    {SIMD_SSE2, 0, blit_columns_sse2, "sse2"},
    {SIMD_SCALAR, 0, blit_columns_scalar, "scalar"},
};
FORM_FAMILY(BlitColumnsFn, blit_columns_form, blit_columns_forms);

// The column and row forms: the level of pixel (i, j) of the region is column_levels[i], or
// row_levels[j] when there are no column levels.
// Rows of a fill still to come before a blit's rows: rows next .. up_to - 1 take the colour.
struct BlitFill {
    uint32_t colour;
    int next;
};

static void blit_fill_rows(uint32_t* dst, BlitFill* fill, int up_to) {
    if (!fill || up_to <= fill->next) return;
    uint32_t* p = dst + (int64_t)fill->next * render_width;
    const int64_t count = (int64_t)(up_to - fill->next) * render_width;
    int64_t i = 0;
#if defined(__SSE2__)
    const __m128i c = _mm_set1_epi32((int)fill->colour);
    for (; i + 4 <= count; i += 4) _mm_storeu_si128((__m128i*)(p + i), c);
#endif
    for (; i < count; i++) p[i] = fill->colour;
    fill->next = up_to;
}

// fill: the frame is filled first, each row just before the blit draws on it.
static void blit_alpha_levels(uint32_t* dst, int x, int y, int w, int h, const Picture* pic, int sx, int sy,
                              const uint8_t* column_levels, const uint8_t* row_levels, int raise_alpha,
                              BlitFill* fill = nullptr, int table_form = -1) {
    if (!dst || !(column_levels || row_levels) || !coltab || !pic || pic->kind != PICTURE_KIND_BGRA32 || !pic->pixels ||
        pic->width <= 0 || pic->height <= 0)
        return;
    // the rows as a one-column blit clips them, the same for every column
    if (w == -1) w = pic->width;
    if (h == -1) h = pic->height;
    if (y + h < 0 || y >= render_height || h <= 0) return;
    int first_row = 0;
    if (y < 0) {
        first_row = -y;
        sy -= y;
        h += y;
        y = 0;
    }
    if (sy + h > pic->height) h = pic->height - sy;
    if (sy < 0 || sy >= pic->height || h <= 0) return;
    if (y + h > render_height - 1) h = render_height - y;
    int first = 0, end = w;
    if (first < -x) first = -x;
    if (first < -sx) first = -sx;
    if (end > render_width - x) end = render_width - x;
    if (end > pic->width - sx) end = pic->width - sx;
    if (first >= end) return;
    const bool plain = table_form < 0 ? coltab_ends_plain() : (table_form & 1) != 0;
    const bool arithmetic = table_form < 0 ? coltab_rows_formula() : (table_form & 2) != 0;
    const uint32_t* src = (const uint32_t*)pic->pixels + (int64_t)sy * pic->width + sx;
    uint32_t* out = dst + (int64_t)y * render_width + x;
    // levels of the columns first..end-1, from index 0
    const int n = end - first;  // at most the render width
    uint8_t row_fill[RENDER_WIDTH_MAX];
    const uint8_t* levels = column_levels ? column_levels + first : row_fill;
    src += first;
    out += first;
    for (int row = 0; row < h; row++, src += pic->width, out += render_width) {
        if (!column_levels) memset(row_fill, row_levels[first_row + row], (size_t)n);
        blit_fill_rows(dst, fill, y + row + 1);
        if (arithmetic) {
            blit_columns_form(out, src, levels, n, raise_alpha);
            continue;
        }
        for (int i = 0; i < n; i++) blit_column_pixel((uint8_t*)&out[i], src[i], levels[i], raise_alpha, plain);
    }
}

void gfx_blit_alpha_columns(uint32_t* dst, int x, int y, int w, int h, const Picture* pic, int sx, int sy,
                            const uint8_t* levels, int raise_alpha) {
    blit_alpha_levels(dst, x, y, w, h, pic, sx, sy, levels, nullptr, raise_alpha);
}

void gfx_blit_alpha_columns_form(uint32_t* dst, int x, int y, int w, int h, const Picture* pic, int sx, int sy,
                                 const uint8_t* levels, int raise_alpha, int table_form) {
    blit_alpha_levels(dst, x, y, w, h, pic, sx, sy, levels, nullptr, raise_alpha, nullptr, table_form);
}

void gfx_blit_alpha_rows(uint32_t* dst, int x, int y, int w, int h, const Picture* pic, int sx, int sy,
                         const uint8_t* levels, int raise_alpha) {
    blit_alpha_levels(dst, x, y, w, h, pic, sx, sy, nullptr, levels, raise_alpha);
}

int gfx_coltab_form() {
    if (!coltab) return 0;
    return (coltab_ends_plain() ? 1 : 0) | (coltab_rows_formula() ? 2 : 0);
}

void gfx_fill_blit_alpha_columns(uint32_t* dst, const uint8_t* rgb, int x, int y, int w, int h, const Picture* pic,
                                 int sx, int sy, const uint8_t* levels, int raise_alpha) {
    if (!dst) return;
    BlitFill fill = {(uint32_t)rgb[0] << 16 | (uint32_t)rgb[1] << 8 | rgb[2], 0};
    blit_alpha_levels(dst, x, y, w, h, pic, sx, sy, levels, nullptr, raise_alpha, &fill);
    blit_fill_rows(dst, &fill, render_height);
}

void gfx_fill_blit_alpha_rows(uint32_t* dst, const uint8_t* rgb, int x, int y, int w, int h, const Picture* pic, int sx,
                              int sy, const uint8_t* levels, int raise_alpha) {
    if (!dst) return;
    BlitFill fill = {(uint32_t)rgb[0] << 16 | (uint32_t)rgb[1] << 8 | rgb[2], 0};
    blit_alpha_levels(dst, x, y, w, h, pic, sx, sy, nullptr, levels, raise_alpha, &fill);
    blit_fill_rows(dst, &fill, render_height);
}

#endif  // HWY_ONCE
