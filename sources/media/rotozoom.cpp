#include "sources/media/rotozoom.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "base/band_pool.h"
#include "base/frame.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/pixel_avx2.h"
#include "mixer/sources.h"
#include "sources/media/picture_panels.h"

static RotozoomParams rotozoom_params;

static Picture* rotozoom_picture_array[ROTOZOOM_PICTURES_MAX];
PictureList rotozoom_pictures = {rotozoom_picture_array, ROTOZOOM_PICTURES_MAX, 0};

static const PictureListFile rotozoom_list_file = {
    "rotozoom\\list.txt", "rotozoom\\%s", "error loading rotozoom picture %s", nullptr, 512, 0,
    picture_fits_32bit,  // the layer mapping reads four bytes a texel
};

// Parameter keys in the order they are written.
#define ROTOZOOM_INT(name) PARAM_KEY(RotozoomParams, name, PARAM_INT)
#define ROTOZOOM_BYTE(name) PARAM_KEY(RotozoomParams, name, PARAM_BYTE)
#define ROTOZOOM_PICTURE(name) PARAM_KEY(RotozoomParams, name, PARAM_PICTURE, .pictures = &rotozoom_pictures)
static const ParamKey rotozoom_keys[] = {
    ROTOZOOM_INT(blend),  ROTOZOOM_INT(alfa),      ROTOZOOM_INT(alfa_t), ROTOZOOM_INT(alfa_a), ROTOZOOM_PICTURE(p1),
    ROTOZOOM_PICTURE(p2), ROTOZOOM_INT(ans1),      ROTOZOOM_BYTE(adir1), ROTOZOOM_INT(anp1),   ROTOZOOM_INT(ant1),
    ROTOZOOM_INT(ana1),   ROTOZOOM_INT(ans2),      ROTOZOOM_BYTE(adir2), ROTOZOOM_INT(anp2),   ROTOZOOM_INT(ant2),
    ROTOZOOM_INT(ana2),   ROTOZOOM_INT(zms1),      ROTOZOOM_INT(zmt1),   ROTOZOOM_INT(zma1),   ROTOZOOM_INT(zms2),
    ROTOZOOM_INT(zmt2),   ROTOZOOM_INT(zma2),      ROTOZOOM_INT(x1),     ROTOZOOM_INT(y1),     ROTOZOOM_INT(x2),
    ROTOZOOM_INT(y2),     {},
};
#undef ROTOZOOM_INT
#undef ROTOZOOM_BYTE
#undef ROTOZOOM_PICTURE

// v brought into 0 .. range - 1, as repeated adding or subtracting of the range would.
static int64_t wrap_range(__int128 v, int64_t range) {
    __int128 r = v % range;
    return (int64_t)(r < 0 ? r + range : r);
}

// One 16.16 step, truncated, then reduced modulo the range: the texels walked are the same, and
// one addition or subtraction keeps the position inside the texture even at zooms as large as it.
static int64_t step_16_16(double value, int64_t range) {
    double t = std::trunc(value);
    if (!std::isfinite(t)) return 0;
    return (int64_t)std::fmod(t, (double)range);
}

static inline int64_t wrap_once(int64_t v, int64_t range) {
    if (v < 0) return v + range;
    if (v >= range) return v - range;
    return v;
}

// Wrapping one step back into 0 .. range - 1, for positions and steps inside (-range, range).
struct WrapAny {
    int32_t range;
    int32_t operator()(int32_t v) const {
        v += range & (v >> 31);
        return v >= range ? v - range : v;
    }
};
// A power-of-two range wraps by its mask, with the same result.
struct WrapPow2 {
    int32_t mask;
    int32_t operator()(int32_t v) const { return v & mask; }
};

template <class Wrap>
static void map_rows(uint32_t* frame, const uint32_t* tex, int tw, int32_t u_row, int32_t v_row, int32_t du_x,
                     int32_t dv_x, int32_t du_y, int32_t dv_y, Wrap wrap_u, Wrap wrap_v, int y0, int y1) {
    const int w = render_width;
    for (int y = y0; y < y1; y++) {
        uint32_t* out = frame + (size_t)y * (size_t)w;
        int32_t u = u_row, v = v_row;
        for (int x = 0; x < w; x++) {
            out[x] = tex[(u >> 16) + (size_t)(v >> 16) * (size_t)tw];
            u = wrap_u(u + du_x);
            v = wrap_v(v + dv_x);
        }
        u_row = wrap_u(u_row + du_y);
        v_row = wrap_v(v_row + dv_y);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Eight pixels a step, each lane eight pixels further on: a lane moves by 8 du_x reduced modulo
// the range, and modular steps land on the positions one-pixel steps reach. Positions stay below
// 2^30, so a position plus a step below the range never overflows.
// Any range: the index multiplies by the width, and a step wraps by one subtraction.
struct Lanes8Any {
    __m256i range_u, range_v, top_u, top_v, width;
    PIXEL_AVX2 Lanes8Any(int32_t ru, int32_t rv, int tw)
        : range_u(_mm256_set1_epi32(ru)), range_v(_mm256_set1_epi32(rv)), top_u(_mm256_set1_epi32(ru - 1)),
          top_v(_mm256_set1_epi32(rv - 1)), width(_mm256_set1_epi32(tw)) {}
    // p + s for p and s in 0 .. range - 1, brought back below the range
    PIXEL_AVX2 static __m256i add(__m256i p, __m256i s, __m256i range, __m256i top) {
        p = _mm256_add_epi32(p, s);
        return _mm256_sub_epi32(p, _mm256_and_si256(range, _mm256_cmpgt_epi32(p, top)));
    }
    PIXEL_AVX2 __m256i add_u(__m256i p, __m256i s) const { return add(p, s, range_u, top_u); }
    PIXEL_AVX2 __m256i add_v(__m256i p, __m256i s) const { return add(p, s, range_v, top_v); }
    PIXEL_AVX2 __m256i index(__m256i u, __m256i v) const {
        return _mm256_add_epi32(_mm256_srli_epi32(u, 16), _mm256_mullo_epi32(_mm256_srli_epi32(v, 16), width));
    }
};
// Power-of-two ranges: a step wraps by the mask, and the row of a texel is a shift and a mask
// ((v >> 16) << log2 tw, with tw at most 2^14).
struct Lanes8Pow2 {
    __m256i mask_u, mask_v, row_mask;
    __m128i row_shift;
    PIXEL_AVX2 Lanes8Pow2(int32_t ru, int32_t rv, int tw)
        : mask_u(_mm256_set1_epi32(ru - 1)), mask_v(_mm256_set1_epi32(rv - 1)), row_mask(_mm256_set1_epi32(-tw)),
          row_shift(_mm_cvtsi32_si128(16 - __builtin_ctz((unsigned)tw))) {}
    PIXEL_AVX2 __m256i add_u(__m256i p, __m256i s) const { return _mm256_and_si256(_mm256_add_epi32(p, s), mask_u); }
    PIXEL_AVX2 __m256i add_v(__m256i p, __m256i s) const { return _mm256_and_si256(_mm256_add_epi32(p, s), mask_v); }
    PIXEL_AVX2 __m256i index(__m256i u, __m256i v) const {
        return _mm256_or_si256(_mm256_srli_epi32(u, 16), _mm256_and_si256(_mm256_srl_epi32(v, row_shift), row_mask));
    }
};
// The same at a pitch of the width plus ROTOZOOM_PITCH_PAD texels: (v >> 16) x 16 more.
struct Lanes8Pow2Pitched : Lanes8Pow2 {
    using Lanes8Pow2::Lanes8Pow2;
    PIXEL_AVX2 __m256i index(__m256i u, __m256i v) const {
        const __m256i pad = _mm256_and_si256(_mm256_srli_epi32(v, 12), _mm256_set1_epi32(-ROTOZOOM_PITCH_PAD));
        return _mm256_add_epi32(Lanes8Pow2::index(u, v), pad);
    }
};

// The frame is walked in tiles of ROTOZOOM_TILE_ROWS x ROTOZOOM_TILE_COLUMNS pixels: a row of the
// frame crosses a new cache line of the texture almost every pixel, too many for the first-level
// cache before the next row comes back to them, while a tile's texels stay in it. Each row of a
// tile carries on from the position where the row's walk left the tile before. Four rows of 256
// measured best: taller tiles gained nothing more, and rows of 128 cut the frame's stores into
// runs short enough to cost more in the whole show than the tile saved.
constexpr int ROTOZOOM_TILE_ROWS = 4;
constexpr int ROTOZOOM_TILE_COLUMNS = 256;  // a multiple of 8

template <class Lanes, class Wrap>
PIXEL_AVX2 static void map_tiles_avx2(uint32_t* frame, const uint32_t* tex, int tw, int32_t u_row, int32_t v_row,
                                      int32_t du_x, int32_t dv_x, int32_t du_y, int32_t dv_y, const Lanes& lanes,
                                      Wrap wrap_u, Wrap wrap_v, int y0, int y1) {
    const int w = render_width;
    // lane l starts l one-pixel steps after lane 0
    alignas(32) int32_t lane_u[8], lane_v[8];
    int32_t u = 0, v = 0;
    for (int l = 0; l < 8; l++) {
        lane_u[l] = u;
        lane_v[l] = v;
        u = wrap_u(u + du_x);
        v = wrap_v(v + dv_x);
    }
    const __m256i off_u = _mm256_load_si256((const __m256i*)lane_u), off_v = _mm256_load_si256((const __m256i*)lane_v);
    const __m256i step_u = _mm256_set1_epi32(u), step_v = _mm256_set1_epi32(v);
    int32_t at_u[ROTOZOOM_TILE_ROWS], at_v[ROTOZOOM_TILE_ROWS];
    for (int yt = y0; yt < y1; yt += ROTOZOOM_TILE_ROWS) {
        const int rows = y1 - yt < ROTOZOOM_TILE_ROWS ? y1 - yt : ROTOZOOM_TILE_ROWS;
        for (int r = 0; r < rows; r++) {
            at_u[r] = u_row;
            at_v[r] = v_row;
            u_row = wrap_u(u_row + du_y);
            v_row = wrap_v(v_row + dv_y);
        }
        for (int x0 = 0; x0 < w; x0 += ROTOZOOM_TILE_COLUMNS) {
            const int n = w - x0 < ROTOZOOM_TILE_COLUMNS ? w - x0 : ROTOZOOM_TILE_COLUMNS;
            for (int r = 0; r < rows; r++) {
                uint32_t* out = frame + (size_t)(yt + r) * (size_t)w + x0;
                __m256i U = lanes.add_u(_mm256_set1_epi32(at_u[r]), off_u);
                __m256i V = lanes.add_v(_mm256_set1_epi32(at_v[r]), off_v);
                int x = 0;
                for (; x + 8 <= n; x += 8) {
                    _mm256_storeu_si256((__m256i*)(out + x), gather8(tex, lanes.index(U, V)));
                    U = lanes.add_u(U, step_u);
                    V = lanes.add_v(V, step_v);
                }
                u = _mm256_cvtsi256_si32(U);
                v = _mm256_cvtsi256_si32(V);
                for (; x < n; x++) {
                    out[x] = tex[(u >> 16) + (size_t)(v >> 16) * (size_t)tw];
                    u = wrap_u(u + du_x);
                    v = wrap_v(v + dv_x);
                }
                at_u[r] = u;
                at_v[r] = v;
            }
        }
    }
}

__attribute__((target("avx2"))) static void map_rows_avx2(uint32_t* frame, const uint32_t* tex, int tw,
                                                          int32_t u_row, int32_t v_row, int32_t du_x, int32_t dv_x,
                                                          int32_t du_y, int32_t dv_y, int32_t ru, int32_t rv, int y0,
                                                          int y1) {
    const bool pow2 = (ru & (ru - 1)) == 0 && (rv & (rv - 1)) == 0;
    if (pow2 && tw == ru >> 16)
        map_tiles_avx2(frame, tex, tw, u_row, v_row, du_x, dv_x, du_y, dv_y, Lanes8Pow2(ru, rv, tw),
                       WrapPow2{ru - 1}, WrapPow2{rv - 1}, y0, y1);
    else if (pow2 && tw == (ru >> 16) + ROTOZOOM_PITCH_PAD)
        map_tiles_avx2(frame, tex, tw, u_row, v_row, du_x, dv_x, du_y, dv_y, Lanes8Pow2Pitched(ru, rv, ru >> 16),
                       WrapPow2{ru - 1}, WrapPow2{rv - 1}, y0, y1);
    else
        map_tiles_avx2(frame, tex, tw, u_row, v_row, du_x, dv_x, du_y, dv_y, Lanes8Any(ru, rv, tw), WrapAny{ru},
                       WrapAny{rv}, y0, y1);
}
#endif

// The scalar rows, by the cheaper wrap where both ranges are powers of two.
static void map_rows_scalar(uint32_t* frame, const uint32_t* tex, int tw, int32_t u_row, int32_t v_row,
                            int32_t du_x, int32_t dv_x, int32_t du_y, int32_t dv_y, int32_t ru, int32_t rv, int y0,
                            int y1) {
    if ((ru & (ru - 1)) == 0 && (rv & (rv - 1)) == 0)
        map_rows(frame, tex, tw, u_row, v_row, du_x, dv_x, du_y, dv_y, WrapPow2{ru - 1}, WrapPow2{rv - 1}, y0, y1);
    else
        map_rows(frame, tex, tw, u_row, v_row, du_x, dv_x, du_y, dv_y, WrapAny{ru}, WrapAny{rv}, y0, y1);
}

// The eight texels of a step by plain loads beat a width-generic body here, and the gather
// instruction where the texels are in the first-level cache, as the tiles keep them; the texel
// loads bound the kernel, so sixteen lanes would gain little.
const Form<RotozoomMapRows> rotozoom_map_forms[ROTOZOOM_MAP_FORMS] = {
    {SIMD_AVX2, 0, map_rows_avx2, "avx2"},
    {SIMD_SCALAR, 0, map_rows_scalar, "scalar"},
};
FORM_FAMILY(RotozoomMapRows, rotozoom_map_form, rotozoom_map_forms);

// Textures too large for 32-bit positions.
static void map_rows_wide(uint32_t* frame, const uint32_t* tex, int64_t tw, int64_t range_u, int64_t range_v,
                          int64_t u_row, int64_t v_row, int64_t du_x, int64_t dv_x, int64_t du_y, int64_t dv_y,
                          int y0, int y1) {
    const int w = render_width;
    for (int y = y0; y < y1; y++) {
        uint32_t* out = frame + (size_t)y * (size_t)w;
        int64_t u = u_row, v = v_row;
        for (int x = 0; x < w; x++) {
            out[x] = tex[(u >> 16) + (v >> 16) * tw];
            u = wrap_once(u + du_x, range_u);
            v = wrap_once(v + dv_x, range_v);
        }
        u_row = wrap_once(u_row + du_y, range_u);
        v_row = wrap_once(v_row + dv_y, range_v);
    }
}

// One layer's walk over the frame: its texture, the 16.16 position of the first row's first pixel
// and the steps along a row and down the frame, each reduced modulo the texture's ranges.
struct LayerWalk {
    const uint32_t* tex;
    int64_t tw, range_u, range_v;
    int64_t u_row, v_row, du_x, dv_x, du_y, dv_y;
    bool down_columns;  // a row of the frame runs within 14 degrees of the texture's columns
};

static bool layer_walk(LayerWalk* walk, const Picture* texture, int a, int b, double angle, double zoom) {
    if (!texture || !texture->pixels || texture->width <= 0 || texture->height <= 0) return false;
    walk->tex = (const uint32_t*)texture->pixels;
    const int64_t tw = walk->tw = texture->width;  // the row pitch, the width here
    const int64_t range_u = walk->range_u = tw << 16;
    const int64_t range_v = walk->range_v = (int64_t)texture->height << 16;
    const double k = zoom * 65536.0;
    walk->down_columns = std::fabs(cos(angle)) >= 4.0 * std::fabs(sin(angle));
    const int64_t du_x = walk->du_x = step_16_16(sin(angle) * k, range_u);
    const int64_t dv_x = walk->dv_x = step_16_16(cos(angle) * k, range_v);
    const int64_t du_y = walk->du_y = step_16_16(sin(angle + 1.5707963265) * k, range_u);
    const int64_t dv_y = walk->dv_y = step_16_16(cos(angle + 1.5707963265) * k, range_v);
    walk->u_row = wrap_range((__int128)(tw >> 1) * 65536 - (__int128)a * du_x - (__int128)a * du_y, range_u);
    walk->v_row =
        wrap_range((__int128)(texture->height >> 1) * 65536 - (__int128)b * dv_x - (__int128)b * dv_y, range_v);
    return true;
}

// A texture whose rows are a power of two of texels long puts a column's texels a power of two
// apart, in a few sets of the first-level cache: a walk down the texture's columns evicts its own
// texels within a tile (3 to 5 times slower at angle 0). Rows ROTOZOOM_PITCH_PAD texels longer
// spread a column over every set. Other directions measured slower from the copy, so only walks
// near the columns take it. The copy is checked against the texture every frame, a slot and
// layer each, so it never outlives a change of the pixels.
struct PitchedTexture {
    uint32_t* pixels;
    size_t texels;
};
static PitchedTexture rotozoom_pitched[4][2];

static void layer_walk_pitched(LayerWalk* walk, PitchedTexture* copy) {
    const int64_t w = walk->range_u >> 16, h = walk->range_v >> 16;
    if (!walk->down_columns || (w & (w - 1)) != 0 || (h & (h - 1)) != 0 || w < ROTOZOOM_PITCH_PAD ||
        walk->range_u > (1 << 30) || walk->range_v > (1 << 30))
        return;
    const size_t texels = (size_t)(w + ROTOZOOM_PITCH_PAD) * (size_t)h;
    if (copy->texels < texels) {
        free_mem(&copy->pixels);
        copy->texels = 0;
        alloc_mem_lines(&copy->pixels, texels * 4);
        if (!copy->pixels) return;  // the texture as it is gives the same bytes
        copy->texels = texels;
    }
    // rows already the same are not written again: the other threads' caches keep their lines. In
    // bands: one thread alone reads the two textures at a fraction of the memory's speed
    const size_t pitch = (size_t)(w + ROTOZOOM_PITCH_PAD);
    const uint32_t* tex = walk->tex;
    band_rows((int)h, [&](int y0, int y1) {
        for (int y = y0; y < y1; y++) {
            uint32_t* to = copy->pixels + (size_t)y * pitch;
            const uint32_t* from = tex + (size_t)y * (size_t)w;
            if (memcmp(to, from, (size_t)w * 4) != 0) memcpy(to, from, (size_t)w * 4);
        }
    });
    walk->tex = copy->pixels;
    walk->tw = (int64_t)pitch;
}

// Every step wraps exactly modulo the range, so row y starts at the first row's position plus y
// steps, reduced once: any run of rows is drawn alone with the bytes of one pass.
static void layer_walk_rows(const LayerWalk& walk, uint32_t* frame, int y0, int y1) {
    const int64_t u0 = wrap_range((__int128)walk.u_row + (__int128)y0 * walk.du_y, walk.range_u);
    const int64_t v0 = wrap_range((__int128)walk.v_row + (__int128)y0 * walk.dv_y, walk.range_v);
    if (walk.range_u > (1 << 30) || walk.range_v > (1 << 30)) {
        map_rows_wide(frame, walk.tex, walk.tw, walk.range_u, walk.range_v, u0, v0, walk.du_x, walk.dv_x, walk.du_y,
                      walk.dv_y, y0, y1);
        return;
    }
    rotozoom_map_form(frame, walk.tex, (int)walk.tw, (int32_t)u0, (int32_t)v0, (int32_t)walk.du_x,
                      (int32_t)walk.dv_x, (int32_t)walk.du_y, (int32_t)walk.dv_y, (int32_t)walk.range_u,
                      (int32_t)walk.range_v, y0, y1);
}

// The slot's passes share the pool with the other slots' passes: four bands a thread let the free
// threads take what a busy one would have held up. A band keeps whole tiles of rows.
constexpr int ROTOZOOM_BANDS_PER_THREAD = 4;

// copy, when given, takes the texture at the longer pitch
static void map_layer(uint32_t* frame, const Picture* texture, int a, int b, double angle, double zoom,
                      PitchedTexture* copy) {
    LayerWalk walk;
    if (!frame || !layer_walk(&walk, texture, a, b, angle, zoom)) return;
    if (copy) layer_walk_pitched(&walk, copy);
    band_rows(
        render_height, [&](int y0, int y1) { layer_walk_rows(walk, frame, y0, y1); },
        band_count(render_height, 2 * ROTOZOOM_TILE_ROWS, ROTOZOOM_BANDS_PER_THREAD));
}

void rotozoom_map_layer(uint32_t* frame, const Picture* texture, int a, int b, double angle, double zoom) {
    map_layer(frame, texture, a, b, angle, zoom, nullptr);
}

// Rows drawn in both layers and blended before the next ones: the two layers' rows are still in
// the second-level cache when the blend reads them.
constexpr int ROTOZOOM_BLEND_ROWS = 16;

// Both layers and a blend that has a row-range form, in one banded pass; the work frame keeps
// layer 1 as the separate passes leave it.
static void rotozoom_blend_layers(LayerBlendRows blend, int slot, uint32_t* frame, uint32_t* work,
                                  const LayerWalk& layer1, const LayerWalk& layer2, int level) {
    band_rows(render_height, [&](int y0, int y1) {
        for (int y = y0; y < y1; y += ROTOZOOM_BLEND_ROWS) {
            const int end = y1 - y < ROTOZOOM_BLEND_ROWS ? y1 : y + ROTOZOOM_BLEND_ROWS;
            layer_walk_rows(layer1, work, y, end);
            layer_walk_rows(layer2, frame, y, end);
            blend(slot, frame, work, level, y, end);
        }
    }, band_count(render_height, ROTOZOOM_BLEND_ROWS, ROTOZOOM_BANDS_PER_THREAD));
}

// Handlers, in message order.

static int rotozoom_load(ModuleCall* call) {
    picture_list_load(&rotozoom_pictures, &rotozoom_list_file, call->name);
    return 0;
}

static int rotozoom_reset(ModuleCall*) {
    memset(&rotozoom_params, 0, sizeof rotozoom_params);
    rotozoom_params.alfa = 128;
    rotozoom_params.zms1 = 128;
    rotozoom_params.zms2 = 128;
    return 0;
}

static int rotozoom_key(ModuleCall* call) {
    RotozoomParams* p = (RotozoomParams*)call->params;
    if (!p) return 0;
    layer_keys(call, rotozoom_pictures.count, &p->p1, &p->p2, &p->blend);
    return 0;
}

// Angle and zoom of one layer at show time t.
static void rotozoom_layer_motion(int t, int ans, uint8_t adir, int anp, int ant, int ana, int zms, int zmt, int zma,
                                  double* angle, double* zoom) {
    double a = ans * PICTURE_2PI / 256.0 + periodic_turn(t, anp);
    if (adir) a = -a;
    // the swing keeps its direction
    if (ant) a += periodic_swing(t, ant, 1.0) * ana / 128.0;
    *angle = a;
    *zoom = zms / 128.0 + (zmt ? periodic_swing(t, zmt, 1.0) * zma / 256.0 : 0.0);
}

static int rotozoom_frame(ModuleCall* call) {
    RotozoomParams* p = (RotozoomParams*)call->params;
    if (!p || !call->frame || !*call->frame) return 0;
    int slot = call->slot;
    if (rotozoom_pictures.count == 0 || slot >= 4 || !work_frames[slot]) {
        frame_clear(*call->frame);
        return 0;
    }
    int t = show_time;
    double level = p->alfa;
    if (p->alfa_t) level = level + periodic_swing(t, p->alfa_t, p->alfa_a);
    // clamped before truncating, so no level leaves the int range
    if (level < 0.0) level = 0.0;
    if (level > 255.0) level = 255.0;
    int L = (int)level;
    const Picture* texture1 = picture_list_get_or_first(&rotozoom_pictures, p->p1);
    const Picture* texture2 = picture_list_get_or_first(&rotozoom_pictures, p->p2);
    double angle1 = 0.0, zoom1 = 0.0, angle2, zoom2;
    if (L != 0) {
        rotozoom_layer_motion(t, p->ans1, p->adir1, p->anp1, p->ant1, p->ana1, p->zms1, p->zmt1, p->zma1, &angle1,
                              &zoom1);
        if (L == 255) {
            map_layer(work_frames[slot], texture1, p->y1, p->x1, angle1, zoom1, &rotozoom_pitched[slot][0]);
            picture_source_swap_work(call);
            return 0;
        }
    }
    rotozoom_layer_motion(t, p->ans2, p->adir2, p->anp2, p->ant2, p->ana2, p->zms2, p->zmt2, p->zma2, &angle2, &zoom2);
    const LayerBlendRows rows = L > 0 ? layer_blend_rows_form(p->blend, slot) : nullptr;
    LayerWalk layer1, layer2;
    if (rows && layer_walk(&layer1, texture1, p->y1, p->x1, angle1, zoom1) &&
        layer_walk(&layer2, texture2, p->y2, p->x2, angle2, zoom2)) {
        layer_walk_pitched(&layer1, &rotozoom_pitched[slot][0]);
        layer_walk_pitched(&layer2, &rotozoom_pitched[slot][1]);
        rotozoom_blend_layers(rows, slot, *call->frame, work_frames[slot], layer1, layer2, L);
        return 0;
    }
    if (L > 0) map_layer(work_frames[slot], texture1, p->y1, p->x1, angle1, zoom1, &rotozoom_pitched[slot][0]);
    map_layer(*call->frame, texture2, p->y2, p->x2, angle2, zoom2, &rotozoom_pitched[slot][1]);
    if (L > 0) layer_blend(p->blend, slot, call->frame, &work_frames[slot], L);
    return 0;
}

static int rotozoom_post_load(ModuleCall* call) {
    PICTURE_LIST_ADOPT(&rotozoom_pictures, call->name, picture_fits_32bit);
    return 0;
}

// The operator panel: the texture anchors of both layers on pads, the level, blend and motions as numbers.
static GuiCustomRecord rotozoom_background = PICTURE_PANEL_BACKGROUND;
static GuiXyPadRecord rotozoom_anchor1_pad =
    PICTURE_PANEL_PAD(0, 1024, 0, 1024, rotozoom_params.x1, rotozoom_params.y1);
static GuiXyPadRecord rotozoom_anchor2_pad =
    PICTURE_PANEL_PAD(0, 1024, 0, 1024, rotozoom_params.x2, rotozoom_params.y2);
static GuiNumberFmtRecord rotozoom_alfa_number = PICTURE_PANEL_NUMBER("alfa", 0, 255, rotozoom_params.alfa);
static GuiNumberFmtRecord rotozoom_alfa_t_number = PICTURE_PANEL_NUMBER("alft", 0, 100000, rotozoom_params.alfa_t);
static GuiNumberFmtRecord rotozoom_alfa_a_number = PICTURE_PANEL_NUMBER("ala", 0, 255, rotozoom_params.alfa_a);
static GuiNumberFmtRecord rotozoom_blend_number = PICTURE_PANEL_NUMBER("bld", 0, 9, rotozoom_params.blend);
static GuiToggleRecord rotozoom_adir1_toggle = PICTURE_PANEL_TOGGLE("dir1", rotozoom_params.adir1);
static GuiToggleRecord rotozoom_adir2_toggle = PICTURE_PANEL_TOGGLE("dir2", rotozoom_params.adir2);
static GuiNumberFmtRecord rotozoom_ans1_number = PICTURE_PANEL_NUMBER("an1", -100000, 100000, rotozoom_params.ans1);
static GuiNumberFmtRecord rotozoom_anp1_number = PICTURE_PANEL_NUMBER("ap1", -100000, 100000, rotozoom_params.anp1);
static GuiNumberFmtRecord rotozoom_ant1_number = PICTURE_PANEL_NUMBER("at1", 0, 100000, rotozoom_params.ant1);
static GuiNumberFmtRecord rotozoom_ana1_number = PICTURE_PANEL_NUMBER("aa1", -100000, 100000, rotozoom_params.ana1);
static GuiNumberFmtRecord rotozoom_zms1_number = PICTURE_PANEL_NUMBER("zm1", 0, 100000, rotozoom_params.zms1);
static GuiNumberFmtRecord rotozoom_zmt1_number = PICTURE_PANEL_NUMBER("zt1", 0, 100000, rotozoom_params.zmt1);
static GuiNumberFmtRecord rotozoom_zma1_number = PICTURE_PANEL_NUMBER("za1", -100000, 100000, rotozoom_params.zma1);
static GuiNumberFmtRecord rotozoom_ans2_number = PICTURE_PANEL_NUMBER("an2", -100000, 100000, rotozoom_params.ans2);
static GuiNumberFmtRecord rotozoom_anp2_number = PICTURE_PANEL_NUMBER("ap2", -100000, 100000, rotozoom_params.anp2);
static GuiNumberFmtRecord rotozoom_ant2_number = PICTURE_PANEL_NUMBER("at2", 0, 100000, rotozoom_params.ant2);
static GuiNumberFmtRecord rotozoom_ana2_number = PICTURE_PANEL_NUMBER("aa2", -100000, 100000, rotozoom_params.ana2);
static GuiNumberFmtRecord rotozoom_zms2_number = PICTURE_PANEL_NUMBER("zm2", 0, 100000, rotozoom_params.zms2);
static GuiNumberFmtRecord rotozoom_zmt2_number = PICTURE_PANEL_NUMBER("zt2", 0, 100000, rotozoom_params.zmt2);
static GuiNumberFmtRecord rotozoom_zma2_number = PICTURE_PANEL_NUMBER("za2", -100000, 100000, rotozoom_params.zma2);
static const GuiPageEntry rotozoom_page[] = {
    {GUI_KIND_CUSTOM, 0, 0, &rotozoom_background},
    {GUI_KIND_XYPAD, 0, 1, &rotozoom_anchor1_pad},
    {GUI_KIND_XYPAD, 11, 1, &rotozoom_anchor2_pad},
    {GUI_KIND_NUMBER_FMT, 22, 1, &rotozoom_alfa_number},
    {GUI_KIND_NUMBER_FMT, 33, 1, &rotozoom_alfa_t_number},
    {GUI_KIND_NUMBER_FMT, 22, 2, &rotozoom_alfa_a_number},
    {GUI_KIND_NUMBER_FMT, 33, 2, &rotozoom_blend_number},
    {GUI_KIND_TOGGLE, 22, 3, &rotozoom_adir1_toggle},
    {GUI_KIND_TOGGLE, 33, 3, &rotozoom_adir2_toggle},
    {GUI_KIND_NUMBER_FMT, 22, 4, &rotozoom_ans1_number},
    {GUI_KIND_NUMBER_FMT, 33, 4, &rotozoom_anp1_number},
    {GUI_KIND_NUMBER_FMT, 22, 5, &rotozoom_ant1_number},
    {GUI_KIND_NUMBER_FMT, 33, 5, &rotozoom_ana1_number},
    {GUI_KIND_NUMBER_FMT, 22, 6, &rotozoom_zms1_number},
    {GUI_KIND_NUMBER_FMT, 33, 6, &rotozoom_zmt1_number},
    {GUI_KIND_NUMBER_FMT, 22, 7, &rotozoom_zma1_number},
    {GUI_KIND_NUMBER_FMT, 33, 7, &rotozoom_ans2_number},
    {GUI_KIND_NUMBER_FMT, 22, 8, &rotozoom_anp2_number},
    {GUI_KIND_NUMBER_FMT, 33, 8, &rotozoom_ant2_number},
    {GUI_KIND_NUMBER_FMT, 22, 9, &rotozoom_ana2_number},
    {GUI_KIND_NUMBER_FMT, 33, 9, &rotozoom_zms2_number},
    {GUI_KIND_NUMBER_FMT, 22, 10, &rotozoom_zmt2_number},
    {GUI_KIND_NUMBER_FMT, 33, 10, &rotozoom_zma2_number},
    {-1, 0, 0, nullptr},
};
static GuiPanel rotozoom_panel;

static const ModuleHandlers rotozoom_handlers = {
    .load = rotozoom_load, .reset = rotozoom_reset, .key = rotozoom_key, .frame = rotozoom_frame,
    .post_load = rotozoom_post_load, .keys = rotozoom_keys, .panel = {&rotozoom_panel, "BLACK", rotozoom_page},
};

void rotozoom_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(rotozoom_handlers, message, call, &rotozoom_params, (int32_t)sizeof rotozoom_params);
}
