#include "sources/scenes/pellox.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <vector>

#include <emmintrin.h>

#include "base/band_pool.h"
#include "base/frame.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/line_batch.h"
#include "gfx/picture_files.h"
#include "gfx/pipeline3d.h"
#include "gfx/pixel_ops.h"
#include "gfx/raster.h"
#include "gfx/ring_blur.h"
#include "mixer/transitions.h"
#include "posteffects/fx_blur.h"
#include "posteffects/fx_geometry.h"
#include "sources/scenes/pellox_rows.h"

PelloxState pellox_state;
PelloxData pellox_data;

const char* const LOGO_TEXT_LINES[] = {
    "_vellantrope 0.77.0.0 beta",
    "!realtime video mixing engine",
    "_pellox collective",
    nullptr,
};

constexpr double PELLOX_2PI = 6.283185306;
// The lightning's scaling centre and the wobble's sample column: the middle of a 640 x 480 frame.
constexpr int PELLOX_CX = 320, PELLOX_CY = 240;
constexpr int PELLOX_TEXTURE_ROWS = 128;

int pellox_lightning_step(int counter32) { return 2 + (counter32 < 16 ? counter32 : 31 - counter32); }

// The columns the logo's faces may have drawn, by bands of eight rows: the corners' box and a
// margin for the fill's rounding, the shrunk outline's rounding and its two-pixel lines. Reset
// before the logo is drawn; the blur of the fused frame is bounded by them.
static std::vector<int16_t> lit_bands;
constexpr int LIT_BAND = 8, LIT_MARGIN = 4;

static void lit_reset() {
    const size_t n = 2 * (size_t)((render_height + LIT_BAND - 1) / LIT_BAND);
    if (lit_bands.size() < n) lit_bands.resize(n);
    for (size_t i = 0; i < n; i += 2) lit_bands[i] = (int16_t)render_width, lit_bands[i + 1] = 0;
}

static void lit_mark(const Face3d* face) {
    const Vertex3d* v[3] = {face->v0, face->v1, face->v2};
    int64_t x0 = v[0]->sx, x1 = v[0]->sx, y0 = v[0]->sy, y1 = v[0]->sy;
    for (const Vertex3d* p : v) {
        x0 = std::min<int64_t>(x0, p->sx), x1 = std::max<int64_t>(x1, p->sx);
        y0 = std::min<int64_t>(y0, p->sy), y1 = std::max<int64_t>(y1, p->sy);
    }
    x0 = std::max<int64_t>(0, x0 - LIT_MARGIN), x1 = std::min<int64_t>(render_width, x1 + LIT_MARGIN + 1);
    y0 = std::max<int64_t>(0, y0 - LIT_MARGIN), y1 = std::min<int64_t>(render_height - 1, y1 + LIT_MARGIN);
    if (x0 >= x1 || y0 > y1 || (size_t)(y1 / LIT_BAND) * 2 + 1 >= lit_bands.size()) return;
    for (int64_t b = y0 / LIT_BAND; b <= y1 / LIT_BAND; b++) {
        lit_bands[2 * b] = (int16_t)std::min<int64_t>(lit_bands[2 * b], x0);
        lit_bands[2 * b + 1] = (int16_t)std::max<int64_t>(lit_bands[2 * b + 1], x1);
    }
}

// The lightning's frame, cleared as the lines reach it: each row is zero over one interval that
// holds every line drawn on it so far (the lines' corner box and a margin for the clip's
// rounding), and is not read elsewhere. Null: the frame was cleared whole.
static uint32_t* lines_frame;
// Per row the cleared columns c0 .. c1 - 1; a row none reached holds the widest empty interval, so
// that growing it is a plain min and max.
static std::vector<int16_t> lines_rows;

static void lines_reset(uint32_t* frame) {
    lines_frame = frame;
    if (lines_rows.size() < 2 * (size_t)render_height) lines_rows.resize(2 * (size_t)render_height);
    for (int y = 0; y < render_height; y++) lines_rows[2 * (size_t)y] = INT16_MAX, lines_rows[2 * (size_t)y + 1] = INT16_MIN;
}

// The rows' cleared columns grown to hold the corner box of x, y and a margin for the clip's
// rounding. Lines lie inside their corners' box, so clearing each row's final interval once
// zeroes what clearing it as each line came would have, and never a drawn dot.
static void lines_widen(const int32_t* x, const int32_t* y) {
    constexpr int margin = 2;
    const int W = render_width, H = render_height;
    int64_t x0 = x[0], x1 = x[0], y0 = y[0], y1 = y[0];
    for (int i = 1; i < 3; i++) {
        x0 = std::min<int64_t>(x0, x[i]), x1 = std::max<int64_t>(x1, x[i]);
        y0 = std::min<int64_t>(y0, y[i]), y1 = std::max<int64_t>(y1, y[i]);
    }
    x0 = std::max<int64_t>(0, x0 - margin), x1 = std::min<int64_t>(W, x1 + margin + 1);
    y0 = std::max<int64_t>(0, y0 - margin), y1 = std::min<int64_t>(H - 1, y1 + margin);
    if (x0 >= x1 || y0 > y1) return;
    const int16_t a = (int16_t)x0, b = (int16_t)x1;
    int16_t* r = lines_rows.data() + 2 * (size_t)y0;
    const int64_t n = 2 * (y1 - y0 + 1);
    int64_t i = 0;
#if defined(__SSE2__)
    // four rows a step: the min in the c0 halves, the max in the c1 halves
    const __m128i box = _mm_set1_epi32((int)((uint32_t)(uint16_t)a | (uint32_t)(uint16_t)b << 16));
    const __m128i low = _mm_set1_epi32(0xFFFF);
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128((const __m128i*)(r + i));
        const __m128i lo = _mm_and_si128(low, _mm_min_epi16(v, box)), hi = _mm_andnot_si128(low, _mm_max_epi16(v, box));
        _mm_storeu_si128((__m128i*)(r + i), _mm_or_si128(lo, hi));
    }
#endif
    for (; i < n; i += 2) {
        r[i] = std::min(r[i], a);
        r[i + 1] = std::max(r[i + 1], b);
    }
}

// The lightning's faces as the pass leaves them (corners after the move, colour), drawn after
// it: the callback only moves corners and draws random colours, so the order of the draws and
// of the random numbers stays.
struct LightningFace {
    int32_t x[3], y[3];
    uint8_t rgb[3];
};
static std::vector<LightningFace> lightning_faces;
static size_t lightning_count;

// In bands of rows: each band clears its rows' intervals, then draws every line on its rows in order.
static void lightning_draw() {
    const int W = render_width, H = render_height;
    const size_t n = lightning_count;
    lightning_count = 0;
    int64_t top = INT64_MAX, bottom = INT64_MIN;
    for (size_t i = 0; i < n; i++) {
        const LightningFace& f = lightning_faces[i];
        if (lines_frame) lines_widen(f.x, f.y);
        top = std::min<int64_t>(top, std::min({f.y[0], f.y[1], f.y[2]}));
        bottom = std::max<int64_t>(bottom, std::max({f.y[0], f.y[1], f.y[2]}));
    }
    const int step = pellox_lightning_step(pellox_state.counter32);
    // every row in some part: the lines' rows only spread the work
    band_rows_around(H, top, bottom + 1, true, [&](int y0, int y1) {
        if (lines_frame)
            for (int y = y0; y < y1; y++) {
                const int c0 = lines_rows[2 * (size_t)y], c1 = lines_rows[2 * (size_t)y + 1];
                if (c0 < c1) memset(lines_frame + (size_t)y * W + c0, 0, (size_t)(c1 - c0) * 4);
            }
        for (size_t i = 0; i < n; i++) {
            const LightningFace& f = lightning_faces[i];
            // a clipped line stays inside its ends' rows
            if (std::max({f.y[0], f.y[1], f.y[2]}) < y0 || std::min({f.y[0], f.y[1], f.y[2]}) >= y1) continue;
            line_dotted_rows(main_screen, f.x[0], f.y[0], f.x[1], f.y[1], step, f.rgb, y0, y1);
            line_dotted_rows(main_screen, f.x[0], f.y[0], f.x[2], f.y[2], step, f.rgb, y0, y1);
            line_dotted_rows(main_screen, f.x[2], f.y[2], f.x[1], f.y[1], step, f.rgb, y0, y1);
        }
    });
}

// The shrunk outlines, drawn in their order when the pass ends: in bands of rows, each band every
// line in order, where the lane form draws them so.
static std::vector<LineAlphaSegment> wire_lines;
static size_t wire_count;
static bool wire_deferred;

// The textured faces as the pass gives them, drawn when it ends in bands of rows, each band every
// face in order. The face and its corners are copied: clipped faces live only through the pass.
struct TexturedFace {
    Face3d face;
    Vertex3d v[3];
    int top, bottom;  // least and greatest corner row
};
static std::vector<TexturedFace> textured_faces;
static size_t textured_count;
static bool textured_deferred;

// The faces and outlines the passes left, drawn in bands of rows: each band clears its rows when
// asked, then draws every textured face and then every outline on them in order, the bytes of the
// clear and the two passes one after another.
static void faces_draw(uint32_t* frame, int context, bool clear, bool textured, bool wire) {
    const size_t faces = textured ? textured_count : 0;
    const int lines = wire ? (int)wire_count : 0;
    if (textured) textured_count = 0;
    if (wire) wire_count = 0;
    int64_t top = INT64_MAX, bottom = INT64_MIN;
    for (size_t i = 0; i < faces; i++) {
        TexturedFace& f = textured_faces[i];
        f.face.v0 = &f.v[0], f.face.v1 = &f.v[1], f.face.v2 = &f.v[2];
        f.top = std::min({f.v[0].sy, f.v[1].sy, f.v[2].sy});
        f.bottom = std::max({f.v[0].sy, f.v[1].sy, f.v[2].sy});
        top = std::min<int64_t>(top, f.top), bottom = std::max<int64_t>(bottom, f.bottom);
        // the context's row table, filled here and only read by the bands
        tri_fill_textured_ready(context, &f.face);
    }
    const LineAlphaSegment* segments = wire_lines.data();
    const bool line_rows = lines > 0 && line_alpha_segments_rows_usable(1);
    // a line's pairs lie on the rows of its ends and the row below; the clip's hold moves an end up
    for (int i = 0; line_rows && i < lines; i++) {
        top = std::min<int64_t>(top, (int64_t)std::min(segments[i].y0, segments[i].y1) - 1);
        bottom = std::max<int64_t>(bottom, (int64_t)std::max(segments[i].y0, segments[i].y1) + 1);
    }
    const size_t row = (size_t)render_width;
    // every row in some part: the busy rows only spread the work
    if (clear || faces > 0 || line_rows)
        band_rows_around(render_height, top, bottom + 1, true, [&](int y0, int y1) {
            if (clear) memset(frame + (size_t)y0 * row, 0, (size_t)(y1 - y0) * row * 4);
            for (size_t i = 0; i < faces; i++) {
                const TexturedFace& f = textured_faces[i];
                if (f.bottom > y0 && f.top < y1) tri_fill_textured_rows(frame, context, &f.face, y0, y1);
            }
            if (line_rows) line_alpha_segments_rows(frame, segments, lines, 1, y0, y1);
        });
    // without the lane form the outlines go whole, after the faces
    if (lines > 0 && !line_rows) line_alpha_segments(frame, segments, lines, 1);
}

// Face callbacks.

// sin(pulse), once for all the faces of a frame.
static double pulse_sin() {
    static float pulse = 0.0f;
    static double value = sin(0.0);
    if (memcmp(&pulse, &pellox_state.pulse, sizeof pulse) != 0) {
        pulse = pellox_state.pulse;
        value = sin((double)pulse);
    }
    return value;
}

int pellox_texture_poly(uint32_t* frame, int context, Face3d* face) {
    PelloxData& d = pellox_data;
    lit_mark(face);
    if (!d.texture_ok) return 0;
    // the window moves down one 256-pixel row per counter step
    d.texture.pixels = (uint8_t*)d.texture_pixels + (size_t)pellox_state.counter128 * 1024;
    face->texture = &d.texture;
    if (!textured_deferred) {
        tri_fill_textured(frame, context, face);
        return 0;
    }
    if (textured_count == textured_faces.size()) textured_faces.resize(textured_faces.size() * 2 + 256);
    TexturedFace& f = textured_faces[textured_count++];
    f.face = *face;
    f.v[0] = *face->v0, f.v[1] = *face->v1, f.v[2] = *face->v2;
    return 0;
}

int pellox_shrink_wire_poly(uint32_t*, int, Face3d* face) {
    static const uint8_t red[3] = {200, 0, 0};
    lit_mark(face);
    const Face3d* f = tri_shrink(face, (float)(0.5 + 0.5 * pulse_sin()));
    if (!wire_deferred) {
        tri_wire_screen(f, red);
        return 0;
    }
    // tri_wire_screen's three lines
    const Vertex3d *a = f->v0, *b = f->v1, *c = f->v2;
    if (wire_count + 3 > wire_lines.size()) wire_lines.resize(wire_lines.size() * 2 + 768);
    LineAlphaSegment* g = &wire_lines[wire_count];
    g[0] = {a->sx, a->sy, b->sx, b->sy, 255, {red[0], red[1], red[2]}};
    g[1] = {a->sx, a->sy, c->sx, c->sy, 255, {red[0], red[1], red[2]}};
    g[2] = {c->sx, c->sy, b->sx, b->sy, 255, {red[0], red[1], red[2]}};
    wire_count += 3;
    return 0;
}

int pellox_draw_lightning(uint32_t*, int, Face3d* face) {
    const double w = pulse_sin() / 6 + 1.2;
    Vertex3d* v[3] = {face->v0, face->v1, face->v2};
    // in place: a vertex shared with a later face of the pass moves again there
    for (Vertex3d* p : v) {
        p->sx = sys3d_trunc(PELLOX_CX + w * (p->sx - PELLOX_CX));
        p->sy = sys3d_trunc(PELLOX_CY + w * (p->sy - PELLOX_CY));
    }
    if (lightning_count == lightning_faces.size()) lightning_faces.resize(lightning_faces.size() * 2 + 256);
    LightningFace& f = lightning_faces[lightning_count++];
    for (int i = 0; i < 3; i++) f.x[i] = v[i]->sx, f.y[i] = v[i]->sy;
    f.rgb[0] = (uint8_t)(util_rand() % 32);
    f.rgb[1] = (uint8_t)(util_rand() % 128);
    f.rgb[2] = (uint8_t)(util_rand() % 192);
    return 0;
}

void pellox_blur(uint32_t* w) {
    const int W = render_width, H = render_height;
    if (!w || W < 3 || H < 3) return;
    // rows below are read before they are rewritten: the picture drifts upward like smoke
    for (int y = 0; y <= H - 3; y++) {
        uint8_t* out = (uint8_t*)(w + (size_t)y * W);
        const uint8_t* r1 = (const uint8_t*)(w + (size_t)(y + 1) * W);
        const uint8_t* r2 = (const uint8_t*)(w + (size_t)(y + 2) * W);
        int x = 1;
        // four pixels a step in 16-bit lanes: a sum is at most 8 x 255, so s / 8 never saturates
        const __m128i zero = _mm_setzero_si128();
        for (; x + 3 <= W - 2; x += 4) {
            const int i = 4 * x;
            const __m128i a = _mm_loadu_si128((const __m128i*)(r1 + i - 4));
            const __m128i b = _mm_loadu_si128((const __m128i*)(r1 + i + 4));
            const __m128i c = _mm_loadu_si128((const __m128i*)(r2 + i - 4));
            const __m128i d = _mm_loadu_si128((const __m128i*)(r2 + i));
            const __m128i e = _mm_loadu_si128((const __m128i*)(r2 + i + 4));
            auto half = [&](__m128i (*unpack)(__m128i, __m128i)) {
                const __m128i two = _mm_add_epi16(_mm_add_epi16(unpack(c, zero), unpack(d, zero)), unpack(e, zero));
                const __m128i sum = _mm_add_epi16(_mm_add_epi16(unpack(a, zero), unpack(b, zero)), _mm_add_epi16(two, two));
                return _mm_srli_epi16(sum, 3);
            };
            _mm_storeu_si128((__m128i*)(out + i), _mm_packus_epi16(half(_mm_unpacklo_epi8), half(_mm_unpackhi_epi8)));
        }
        for (; x <= W - 2; x++)
            for (int b = 0; b < 4; b++) {
                const int i = 4 * x + b;
                const int s = r1[i - 4] + r1[i + 4] + 2 * r2[i - 4] + 2 * r2[i] + 2 * r2[i + 4];
                out[i] = (uint8_t)(s / 8 > 255 ? 255 : s / 8);
            }
    }
    memset(w, 0, (size_t)W * 4);
    memset(w + (size_t)(H - 1) * W, 0, (size_t)W * 4);
    for (int y = 0; y < H; y++) {
        w[(size_t)y * W] = 0;
        w[(size_t)y * W + W - 1] = 0;
    }
}

namespace {

inline uint32_t blend1(uint32_t x, uint32_t y) { return pellox_blend1(x, y); }

// Whether the frame runs in one pass on the row kernels: not where the scalar reference is in
// force, which stands for the separate steps.
inline bool pellox_one_pass() { return pellox_rows_form != &pellox_rows_scalar; }

}  // namespace

// The trail of the frame in one pass over the rows: work = lines + work x 125 / 128, smeared
// upward (pellox_blur), copied into main and main (+) t2 twice. The smear reads the faded rows
// from three rows of scratch, so each frame is read and written once.
void pellox_trail(uint32_t* work, uint32_t* main, const uint32_t* t2, uint32_t* scratch) {
    const int W = render_width, H = render_height, n = (int)frame_pixels();
    const PelloxRows& k = *pellox_rows_form;
    if (pellox_one_pass() && W >= 3 && H >= 3 && scratch) {
        const int even = n & ~1;  // the blends leave an odd last pixel alone
        auto faded = [&](int r) {
            uint32_t* f = scratch + (size_t)(r % 3) * W;
            const size_t o = (size_t)r * W;
            const int end = (int)(even - o < (size_t)W ? even - o : (size_t)W);
            k.fade(f, work + o, main + o, 255 - 130, 0, end);  // level 130 keeps 125 / 128
            for (int i = end; i < W; i++) f[i] = work[o + i];
            return f;
        };
        memset(work, 0, (size_t)W * 4);
        for (int x = 0; x < W; x++) main[x] = blend1(blend1(0, t2[x]), t2[x]);
        faded(1);
        faded(2);
        for (int y = 1; y <= H - 3; y++) {
            const uint32_t* r1 = scratch + (size_t)((y + 1) % 3) * W;
            const uint32_t* r2 = faded(y + 2);
            const size_t o = (size_t)y * W;
            uint32_t *wr = work + o, *mr = main + o;
            const uint32_t* tr = t2 + o;
            wr[0] = 0;
            k.smear(wr, mr, tr, r1, r2, 1, W - 1);
            wr[W - 1] = 0;
            mr[0] = blend1(blend1(0, tr[0]), tr[0]);
            mr[W - 1] = blend1(blend1(0, tr[W - 1]), tr[W - 1]);
        }
        // row H - 2 keeps its faded pixels inside the border, row H - 1 is cleared
        const size_t o = (size_t)(H - 2) * W;
        const uint32_t* r = scratch + (size_t)((H - 2) % 3) * W;
        for (int x = 0; x < W; x++) work[o + x] = x == 0 || x == W - 1 ? 0 : r[x];
        memset(work + o + W, 0, (size_t)W * 4);
        for (size_t i = o; i < (size_t)n; i++) main[i] = (int)i < even ? blend1(blend1(work[i], t2[i]), t2[i]) : work[i];
        return;
    }
    mmx_add_crossfade(work, main, 130, n);
    pellox_blur(work);
    frame_copy(main, work);
    mmx_add_crossfade(main, t2, 128, n);
    mmx_add_crossfade(main, t2, 128, n);
}

// main = (main (+) a) (+) b in one pass.
void pellox_blend_twice(uint32_t* main, const uint32_t* a, const uint32_t* b) {
    const int n = (int)frame_pixels();
    if (pellox_one_pass()) {
        const PelloxRows& k = *pellox_rows_form;
        // every pixel on its own: bands on the pool give the same bytes
        band_span(n & ~1, 8, 16384, [&](int i0, int i1) { k.blend_twice(main, a, b, i0, i1); });
        return;
    }
    mmx_add_crossfade(main, a, 128, n);
    mmx_add_crossfade(main, b, 128, n);
}

namespace {

// Inner rows y0 .. y1 - 1 of the cut: a pixel that passes becomes B's, else one with a passing
// neighbour becomes black, else it stays; each row of B is tested once into a ring of three.
void cut_rows(uint32_t* a, const uint32_t* b, int y0, int y1) {
    const int w = render_width;
    const PelloxRows& k = *pellox_rows_form;
    thread_local std::vector<uint32_t> ring;
    if (ring.size() < (size_t)w * 3) ring.resize((size_t)w * 3);
    auto mask_row = [&](int r) { return ring.data() + (size_t)(r % 3) * w; };
    k.cut_mask(mask_row(y0 - 1), b + (size_t)(y0 - 1) * w, 0, w);
    k.cut_mask(mask_row(y0), b + (size_t)y0 * w, 0, w);
    for (int y = y0; y < y1; y++) {
        k.cut_mask(mask_row(y + 1), b + (size_t)(y + 1) * w, 0, w);
        const uint32_t *up = mask_row(y - 1), *mid = mask_row(y), *down = mask_row(y + 1);
        uint32_t* out = a + (size_t)y * w;
        const uint32_t* in = b + (size_t)y * w;
        if (mid[0]) out[0] = in[0];
        k.cut(out, in, up, mid, down, 1, w - 1);
        if (mid[w - 1]) out[w - 1] = in[w - 1];
    }
}

}  // namespace

// lumacut_outline(a, b, 250, 0) and then lumacut_copy_above(a, b, 250) in one pass.
void pellox_cut(uint32_t* a, const uint32_t* b) {
    const int W = render_width, H = render_height;
    if (pellox_one_pass() && W >= 3 && H >= 3 && a != b) {
        for (const int y : {0, H - 1})
            for (int x = 0; x < W; x++)
                if (pellox_cut_passes(b[(size_t)y * W + x])) a[(size_t)y * W + x] = b[(size_t)y * W + x];
        band_rows(H - 2, [&](int y0, int y1) { cut_rows(a, b, y0 + 1, y1 + 1); });
        return;
    }
    lumacut_outline(a, b, 250, 0);
    lumacut_copy_above(a, b, 250);
}

namespace {

// Columns x0 .. x1 - 1 of row_shift_zero of the B, G and R bytes by off (dst[x] takes src[x + off]
// where that is inside the row, else zero; alpha stays).
void shift_span(const uint32_t* src, uint32_t* dst, int off, int w, int x0, int x1) {
    constexpr uint32_t A = 0xFF000000u;
    // the columns whose source is inside the row
    const int i0 = std::max(x0, off < 0 ? -off : 0), i1 = std::min(x1, off < 0 ? w : w - off);
    for (int x = x0; x < std::min(i0, x1); x++) dst[x] &= A;
    for (int x = std::max(i1, x0); x < x1; x++) dst[x] &= A;
    if (i0 < i1) pellox_rows_form->shift(src, dst, off, i0, i1);
}

}  // namespace

// row_shift_zero of the B, G and R bytes of a row at once: they all move by d, alpha stays.
void pellox_shift_row(const uint32_t* src, uint32_t* dst, int d) {
    const int w = render_width;
    if (!src || !dst || w <= 0) return;
    d %= w;
    if (d < 0) d += w;
    shift_span(src, dst, d < w - d ? d : d - w, w, 0, w);
}

namespace {

// Columns a .. b - 1 of a row; empty when a >= b.
struct Span {
    int a, b;
};
inline bool span_empty(Span s) { return s.a >= s.b; }
inline Span span_hull(Span p, Span q) {
    if (span_empty(p)) return q;
    if (span_empty(q)) return p;
    return {std::min(p.a, q.a), std::max(p.b, q.b)};
}
inline Span span_clip(Span s, int lo, int hi) { return {std::max(s.a, lo), std::min(s.b, hi)}; }

// Zero the columns of was that now leaves out.
inline void clear_outside(uint32_t* row, Span was, Span now) {
    if (span_empty(was)) return;
    if (span_empty(now) || now.b <= was.a || now.a >= was.b) {
        memset(row + was.a, 0, (size_t)(was.b - was.a) * 4);
        return;
    }
    if (was.a < now.a) memset(row + was.a, 0, (size_t)(now.a - was.a) * 4);
    if (was.b > now.b) memset(row + now.b, 0, (size_t)(was.b - now.b) * 4);
}


// The columns of each row of the trail frame that may be non-zero (zero elsewhere), for the frame
// and size they were taken on; another frame or size is taken as lit everywhere.
std::vector<Span> trail_lit;
const uint32_t* trail_lit_frame;
int trail_lit_w, trail_lit_h;

}  // namespace

static void trail_lit_forget() { trail_lit_frame = nullptr; }
static void trail_lit_cleared(const uint32_t* work) {
    trail_lit.assign((size_t)std::max(render_height, 0), Span{0, 0});
    trail_lit_frame = work, trail_lit_w = render_width, trail_lit_h = render_height;
}

// The frame from the streak to the luma cut, on the frames as the steps leave them: m the
// rendered logo, t2 the lightning, t the streak's frame (its last row kept when the height is
// odd), w3 the blur's frame, k the trail. Each row goes through the streak, trail, ring blur,
// blends, wobble and cut while it is in cache; the cut trails one row behind (it reads the row
// below), and the text lands on w3 before the cut reaches its rows.
// Each row's work is bounded by the columns its inputs may have lit: the lightning's cleared
// columns, the trail's lit columns, the streak's and the ring's; outside them every output is zero
// or unchanged.
// In bands, each band runs the rows of its own: the wobble's running sum and the faded rows just
// below a band (their sources are the next band's to rewrite) are taken before, and the cut of a
// band's first and last rows (they read the neighbours' w3) after.
#ifndef PELLOX_BANDS_A_THREAD
#define PELLOX_BANDS_A_THREAD 4
#endif
#ifndef PELLOX_AHEAD
#define PELLOX_AHEAD 4
#endif
namespace {

// The composite's inputs for one frame.
struct Compose {
    uint32_t *m, *t2, *t, *w3, *k;
    int W, H, h, L, step, text_rows, column, ks;
    const int32_t* radius;
    const uint32_t* streak;
    Span streak_lit;
    const uint32_t* zero_row;
    const Picture* font;
    const int* wobble;  // per row the wobble's running sum; null: summed down the one band
    const PelloxRows* kern;
};

// One band's scratch: three faded trail rows, three cut masks, the two faded rows below the band
// and a row for the wobble's ring pixel.
struct ComposeBand {
    uint32_t *faded, *mask, *edge, *spare;
    Span faded_lit[3], mask_lit[3], edge_lit[2];
};

std::vector<Span> w3_lit;  // per row of w3, after the wobble and the text
std::vector<int> wobble_luma, wobble_sum;

// The streak's ramp at row y (below twice the half height).
inline int streak_factor(const Compose& c, int y) { return y < c.h ? (y * c.step) >> 8 : (65280 - (y - c.h) * c.step) >> 8; }

inline Span lines_lit(int r) { return Span{lines_rows[2 * (size_t)r], lines_rows[2 * (size_t)r + 1]}; }

// The trail's fade of row r into f, level 130: 125 / 128 of the old trail under the lightning
// (t2 holds the lightning only over each row's cleared columns, zero elsewhere); f was non-zero
// over was. Rows before ahead_end a few below are asked for.
Span fade_row(const Compose& c, uint32_t* f, Span was, int r, int ahead_end) {
    const int W = c.W;
    const uint32_t* kr = c.k + (size_t)r * W;
    const Span lines = lines_lit(r), lit = span_hull(trail_lit[(size_t)r], lines);
    // a few rows ahead, the trail's lines it will read and rewrite
    if (r + PELLOX_AHEAD < ahead_end) {
        const Span next = trail_lit[(size_t)(r + PELLOX_AHEAD)];
        const uint32_t* p = c.k + (size_t)(r + PELLOX_AHEAD) * W;
        for (int x = next.a; x < next.b; x += 16) __builtin_prefetch(p + x, 1, 3);
    }
    clear_outside(f, was, lit);
    if (span_empty(lines)) {
        c.kern->fade(f, kr, c.zero_row, 255 - 130, lit.a, lit.b);
        return lit;
    }
    c.kern->fade(f, kr, c.zero_row, 255 - 130, lit.a, lines.a);
    c.kern->fade(f, kr, c.t2 + (size_t)r * W, 255 - 130, lines.a, lines.b);
    c.kern->fade(f, kr, c.zero_row, 255 - 130, lines.b, lit.b);
    return lit;
}

// The masks of w3's rows from masked up to r into a ring of three.
void mask_rows(const Compose& c, uint32_t* ring, Span* ring_lit, int& masked, int r) {
    const int W = c.W;
    for (; masked <= r; masked++) {
        const Span lit = w3_lit[(size_t)masked];
        uint32_t* row = ring + (size_t)(masked % 3) * W;
        clear_outside(row, ring_lit[masked % 3], lit);
        ring_lit[masked % 3] = lit;
        if (!span_empty(lit)) c.kern->cut_mask(row, c.w3 + (size_t)masked * W, lit.a, lit.b);
    }
}

// The cut of row y of t2 from w3; the ring holds the masks of the rows around it.
void cut_row(const Compose& c, const uint32_t* ring, int y) {
    const int W = c.W, H = c.H;
    auto mask = [&](int r) { return ring + (size_t)(r % 3) * W; };
    uint32_t* out = c.t2 + (size_t)y * W;
    const uint32_t* in = c.w3 + (size_t)y * W;
    const Span lit = w3_lit[(size_t)y];
    if (y == 0 || y == H - 1) {
        if (!span_empty(lit)) c.kern->copy_passing(out, in, mask(y), lit.a, lit.b);
        return;
    }
    const uint32_t *up = mask(y - 1), *mid = mask(y), *down = mask(y + 1);
    Span near = span_hull(span_hull(w3_lit[(size_t)y - 1], lit), w3_lit[(size_t)y + 1]);
    if (span_empty(near)) return;
    near = span_clip(Span{near.a - 1, near.b + 1}, 1, W - 1);
    if (mid[0]) out[0] = in[0];
    c.kern->cut(out, in, up, mid, down, near.a, near.b);
    if (mid[W - 1]) out[W - 1] = in[W - 1];
}

// The wobble's sample of row y: the pixel of the column as the trail and the blends will leave it
// in t2, from the frames before the pass.
uint32_t wobble_pixel(const Compose& c, uint32_t* spare, int y) {
    const int W = c.W, H = c.H, x = c.column;
    auto faded = [&](int r, int i) {
        const Span l = lines_lit(r);
        return pellox_fade_bytes(c.k[(size_t)r * W + i], i >= l.a && i < l.b ? c.t2[(size_t)r * W + i] : 0, 255 - 130);
    };
    uint32_t s = 0;
    if (x >= 1 && x <= W - 2) {
        if (y >= 1 && y <= H - 3) {
            const uint32_t r1[3] = {faded(y + 1, x - 1), 0, faded(y + 1, x + 1)};
            const uint32_t r2[3] = {faded(y + 2, x - 1), faded(y + 2, x), faded(y + 2, x + 1)};
            s = pellox_smear1(r1, r2, 1);
        } else if (y == H - 2) {
            s = faded(y, x);
        }
    }
    uint32_t q = c.t[(size_t)y * W + x];
    if (y < 2 * c.h) {
        const int f = streak_factor(c, y);
        q = 0;
        for (int b = 0; b < 32; b += 8) q |= (uint32_t)((((c.streak[x] >> b) & 255) * (uint32_t)f) >> 8) << b;
    }
    ring_blur_row_form(spare, c.m, y, c.radius, x, x + 1, W, H);
    return blend1(blend1(blend1(blend1(s, q), q), spare[x]), q);
}

// The wobble's luminance of a sample (the alpha byte counts with red, as it always has).
inline int wobble_luma_of(uint32_t v) { return (int)(((v >> 16) + ((v >> 8) & 255) + (v & 255)) >> 4); }

// Rows y0 .. y1 - 1 of the composite. Alone (y0 0, y1 the height) it cuts every row; else the
// first and last rows of the band are left for cut_band_edges, and b.edge holds the faded rows
// y1 and y1 + 1.
void compose_band(const Compose& c, ComposeBand& b, int y0, int y1) {
    const int W = c.W, H = c.H, h = c.h, L = c.L;
    const Span whole = {0, W};
    for (int i = 0; i < 3; i++) b.faded_lit[i] = b.mask_lit[i] = whole;
    int faded_next = y0 == H - 2 ? y0 : y0 + 1;  // the next row of the ring to fade
    auto faded_upto = [&](int r) {
        for (r = std::min({r, y1 - 1, H - 1}); faded_next <= r; faded_next++) {
            const int s = faded_next % 3;
            b.faded_lit[s] = fade_row(c, b.faded + (size_t)s * W, b.faded_lit[s], faded_next, y1);
        }
    };
    auto faded = [&](int r, Span& lit) -> const uint32_t* {
        if (r >= y1) return lit = b.edge_lit[r - y1], b.edge + (size_t)(r - y1) * W;
        return lit = b.faded_lit[r % 3], b.faded + (size_t)(r % 3) * W;
    };
    int masked = y0, cut = y0 == 0 ? 0 : y0 + 1;  // rows of w3 tested, rows of t2 cut
    const int cut_end = y1 == H ? H : y1 - 1;
    int d = 0;
    for (int y = y0; y < y1; y++) {
        faded_upto(y + 2);
        const size_t o = (size_t)y * W;
        uint32_t *mrow = c.t2 + o, *krow = c.k + o, *wrow = c.w3 + o;
        // the streak's row (the last row of an odd height is not the streak's and stays)
        uint32_t* trow = c.t + o;
        Span t_lit = whole;
        if (y < 2 * h) {
            t_lit = c.streak_lit;
            if (span_empty(t_lit)) {
                memset(trow, 0, (size_t)W * 4);
            } else {
                memset(trow, 0, (size_t)t_lit.a * 4);
                c.kern->gradient(trow, c.streak, streak_factor(c, y), t_lit.a, t_lit.b);
                memset(trow + t_lit.b, 0, (size_t)(W - t_lit.b) * 4);
            }
        }
        // the ring blur of m
        int x0 = W, x1 = 0;
        for (const int r : {y, y - L, y + L}) {
            if (r < 0 || r >= H) continue;
            x0 = std::min<int>(x0, lit_bands[2 * (size_t)(r / LIT_BAND)]);
            x1 = std::max<int>(x1, lit_bands[2 * (size_t)(r / LIT_BAND) + 1]);
        }
        Span ring_lit = {0, 0};
        if (x0 < x1) {
            x0 = std::max(0, x0 - L);
            x1 = std::min(W, x1 + L);
            memset(wrow, 0, (size_t)x0 * 4);
            ring_blur_row_form(wrow, c.m, y, c.radius, x0, x1, W, H);
            memset(wrow + x1, 0, (size_t)(W - x1) * 4);
            ring_lit = {x0, x1};
        } else {
            memset(wrow, 0, (size_t)W * 4);
        }
        // the trail: smear of the two faded rows below, then main = ((smear (+) t) (+) t) (+) ring) (+) t
        if (y >= 1 && y <= H - 3) {
            Span l1, l2;
            const uint32_t* r1 = faded(y + 1, l1);
            const uint32_t* r2 = faded(y + 2, l2);
            Span smear = span_hull(l1, l2);
            if (!span_empty(smear)) smear = {smear.a - 1, smear.b + 1};
            const Span run = span_clip(span_hull(span_hull(smear, t_lit), ring_lit), 1, W - 1);
            clear_outside(krow, trail_lit[(size_t)y], run);
            krow[0] = krow[W - 1] = 0;
            if (span_empty(run)) {
                memset(mrow, 0, (size_t)W * 4);
                trail_lit[(size_t)y] = {0, 0};
            } else {
                memset(mrow + 1, 0, (size_t)(run.a - 1) * 4);
                Span& lit = trail_lit[(size_t)y];
                c.kern->trail(krow, mrow, trow, wrow, r1, r2, run.a, run.b, &lit.a, &lit.b);
                memset(mrow + run.b, 0, (size_t)(W - 1 - run.b) * 4);
            }
            for (const int e : {0, W - 1})
                mrow[e] = blend1(blend1(blend1(blend1(0, trow[e]), trow[e]), wrow[e]), trow[e]);
        } else {
            if (y == H - 2) {
                Span l;
                const uint32_t* f = faded(y, l);
                for (int x = 0; x < W; x++) krow[x] = x == 0 || x == W - 1 ? 0 : f[x];
                trail_lit[(size_t)y] = span_clip(l, 1, W - 1);
            } else {
                memset(krow, 0, (size_t)W * 4);
                trail_lit[(size_t)y] = {0, 0};
            }
            for (int x = 0; x < W; x++) mrow[x] = blend1(blend1(krow[x], trow[x]), trow[x]);
            c.kern->blend_twice(mrow, wrow, trow, 0, W);
        }
        // the wobble: its shift from the running sum down the column, the streak's row into w3
        d = c.wobble ? c.wobble[y] : (d - wobble_luma_of(mrow[c.column]) + 24) / 2;
        {
            int s = ((d * c.ks) >> 8) % W;
            if (s < 0) s += W;
            const int off = s < W - s ? s : s - W;  // wrow[x] takes trow[x + off]
            Span moved = span_clip(Span{t_lit.a - off, t_lit.b - off}, 0, W);
            if (span_empty(t_lit)) moved = {0, 0};
            const Span lit = span_hull(moved, ring_lit);
            if (!span_empty(lit)) shift_span(trow, wrow, off, W, lit.a, lit.b);
            w3_lit[(size_t)y] = y < c.text_rows ? whole : lit;
        }
        if (y + 1 < c.text_rows) continue;
        if (y + 1 == c.text_rows) {
            static const uint8_t white[3] = {255, 255, 255}, red[3] = {255, 0, 0};
            for (int i = 0; LOGO_TEXT_LINES[i]; i++) {
                const char* line = LOGO_TEXT_LINES[i];
                if (line[0] != '_' && line[0] != '!') continue;
                gfx_text_bitmap(c.w3, c.font, 10, 10 + 15 * i, line + 1, line[0] == '_' ? white : red);
            }
        }
        // the cut of every row whose neighbours in w3 are final
        for (const int end = std::min(y == H - 1 ? H : y, cut_end); cut < end; cut++) {
            mask_rows(c, b.mask, b.mask_lit, masked, std::min(cut + 1, H - 1));
            cut_row(c, b.mask, cut);
        }
    }
}

// Before the bands: the wobble's samples of rows y0 .. y1 - 1 and the faded rows y1 and y1 + 1.
void compose_band_before(const Compose& c, ComposeBand& b, int y0, int y1) {
    for (int y = y0; y < y1; y++) {
        wobble_luma[(size_t)y] = wobble_luma_of(wobble_pixel(c, b.spare, y));
    }
    const Span whole = {0, c.W};
    for (int j = 0; j < 2; j++) {
        b.edge_lit[j] = {0, 0};
        if (y1 + j < c.H) b.edge_lit[j] = fade_row(c, b.edge + (size_t)j * c.W, whole, y1 + j, 0);
    }
}

// After the bands: the cut of the first and last rows of band y0 .. y1 - 1 (the first of the frame
// and the last were cut in it).
void cut_band_edges(const Compose& c, ComposeBand& b, int y0, int y1) {
    const Span whole = {0, c.W};
    for (int i = 0; i < 2; i++) {
        const int r = i ? y1 - 1 : y0;
        if (i ? y1 == c.H || r == y0 : y0 == 0) continue;
        for (Span& l : b.mask_lit) l = whole;
        int masked = std::max(r - 1, 0);
        mask_rows(c, b.mask, b.mask_lit, masked, std::min(r + 1, c.H - 1));
        cut_row(c, b.mask, r);
    }
}

}  // namespace

static void pellox_compose(uint32_t* m, uint32_t* t2, uint32_t* t, uint32_t* w3, uint32_t* k, int level,
                                      int text_rows, const Picture* font) {
    const int W = render_width, H = render_height, h = H / 2;
    const Span whole = {0, W};
    if (trail_lit_frame != k || trail_lit_w != W || trail_lit_h != H || trail_lit.size() < (size_t)H) {
        trail_lit.assign((size_t)H, whole);
        trail_lit_frame = k, trail_lit_w = W, trail_lit_h = H;
    }
    if (w3_lit.size() < (size_t)H) w3_lit.resize((size_t)H);
    // the blur: every tap of a black pixel's ring is at radius L, so a row's work is bounded by
    // the columns the faces may have lit in the rows it reaches
    int32_t radius[766];
    for (int s = 0; s <= 765; s++) radius[s] = level * (767 - s) / 767;
    Compose c = {m, t2, t, w3, k, W, H, h, radius[0], 65280 / h, text_rows, PELLOX_CX < W ? PELLOX_CX : W - 1, 0,
                 radius, m + (size_t)(h - 1) * W, {W, 0}, nullptr, font, nullptr, pellox_rows_form};
    c.ks = 256 - std::abs((int)(256 * sin(pellox_state.phase)));
    for (int x = 0; x < W; x++)
        if (c.streak[x]) c.streak_lit.a = std::min(c.streak_lit.a, x), c.streak_lit.b = x + 1;
    // the bands' first rows: the text's rows all in the first band (the cut reads them after it)
    constexpr int MOST_BANDS = 64;
    int first[MOST_BANDS + 1], n = 0;
    {
        // a few bands a thread: the logo's rows take most of the work
        const int bands = band_pool_bands();
        const int want = std::min({bands > 1 ? PELLOX_BANDS_A_THREAD * bands : 1, MOST_BANDS, H});
        first[n++] = 0;
        for (int i = 1; i < want; i++) {
            const int y = std::max((int)((int64_t)H * i / want), std::min(text_rows, H));
            if (y > first[n - 1] && y < H) first[n++] = y;
        }
        first[n] = H;
    }
    // a row of zeros and each band's scratch
    static std::vector<uint32_t> scratch;
    static int scratch_w;
    constexpr int BAND_ROWS = 9;
    if (scratch_w != W) scratch.assign((size_t)W * (1 + BAND_ROWS * MOST_BANDS), 0), scratch_w = W;
    c.zero_row = scratch.data();  // never written
    static ComposeBand bands[MOST_BANDS];
    for (int i = 0; i < n; i++) {
        uint32_t* s = scratch.data() + (size_t)W * (1 + BAND_ROWS * i);
        bands[i].faded = s, bands[i].mask = s + 3 * (size_t)W, bands[i].edge = s + 6 * (size_t)W;
        bands[i].spare = s + 8 * (size_t)W;
    }
    if (n == 1) {
        compose_band(c, bands[0], 0, H);
        return;
    }
    if (wobble_luma.size() < (size_t)H) wobble_luma.resize((size_t)H), wobble_sum.resize((size_t)H);
    band_rows(n, [&](int b0, int b1) {
        for (int i = b0; i < b1; i++) compose_band_before(c, bands[i], first[i], first[i + 1]);
    }, n);
    int d = 0;
    for (int y = 0; y < H; y++) wobble_sum[(size_t)y] = d = (d - wobble_luma[(size_t)y] + 24) / 2;
    c.wobble = wobble_sum.data();
    band_rows(n, [&](int b0, int b1) {
        for (int i = b0; i < b1; i++) compose_band(c, bands[i], first[i], first[i + 1]);
    }, n);
    band_rows(n, [&](int b0, int b1) {
        for (int i = b0; i < b1; i++) cut_band_edges(c, bands[i], first[i], first[i + 1]);
    }, n);
}

// Handlers, in message order.

static void pellox_free() {
    PelloxData& d = pellox_data;
    if (d.texture_pixels) d.texture.pixels = d.texture_pixels;
    picture_free(&d.texture);
    d.texture_pixels = nullptr;
    d.texture_ok = 0;
    for (int i = 0; i < d.model.object_count; i++) {
        Object3d* o = &d.model.objects[i];
        free_mem(&o->vertices);
        free_mem(&o->faces);
        free_mem(&o->vertex_list);
        free_mem(&o->normal_list);
        free_mem(&o->face_list);
    }
    free_mem(&d.model.objects);
    d.model.object_count = 0;
    free_mem(&d.work);
    trail_lit_forget();
    picture_free(&d.font);
    picture_free(&d.logo);
}

static int pellox_load(ModuleCall* call) {
    pellox_free();
    PelloxData& d = pellox_data;
    load_picture("pellox\\txt3.tga", &d.texture);
    // the window reads counter128 (up to 127) plus 128 rows of 256 pixels
    d.texture_ok = d.texture.kind == PICTURE_KIND_BGRA32 && d.texture.pixels && d.texture.width == 256 &&
                   d.texture.height >= 255;
    d.texture_pixels = d.texture.pixels;
    if (d.texture_ok) d.texture.height = PELLOX_TEXTURE_ROWS;
    model3d_load("pellox\\pellox.3d", &d.model);
    alloc_mem(&d.work, frame_bytes() + (size_t)render_width * 4);
    load_picture("pellox\\fontterminal12.tga", &d.font);
    load_picture("pellox\\vell_logo.tga", &d.logo);
    if (d.model.object_count < 1 || !d.work) call->load_failed = 1;
    return 0;
}

static int pellox_reset(ModuleCall*) {
    memset(&pellox_state, 0, sizeof pellox_state);
    if (pellox_data.work) frame_clear(pellox_data.work), trail_lit_cleared(pellox_data.work);
    mat4_identity(&pellox_state.camera);
    mat4_translate(&pellox_state.camera, 0.0f, 0.0f, -200.0f);
    return 0;
}

static int pellox_tick(ModuleCall* call) {
    PelloxState& s = pellox_state;
    const int e = call->elapsed;
    s.angle_z += 0.005f * e;
    s.angle_x += 0.0115f * e;
    s.phase -= 0.0075f * e;
    s.counter128 = (s.counter128 + e) % 128;
    s.pulse += (float)(e * PELLOX_2PI / 256);
    s.counter32 = (uint8_t)((s.counter32 + 1) % 32);
    return 0;
}

// Row wobble: every row of temp_frame into temp_frame2, shifted by a running sum of the
// luminance down column 320 of main_screen.
static void pellox_wobble() {
    const int W = render_width, H = render_height;
    const int a = (int)(256 * sin(pellox_state.phase));
    const int k = 256 - std::abs(a);
    const int column = PELLOX_CX < W ? PELLOX_CX : W - 1;
    static std::vector<int> shifts;  // the running sum goes down the rows; the shifts are then independent
    if (shifts.size() < (size_t)H) shifts.resize((size_t)H);
    int d = 0;
    for (int y = 0; y < H; y++) {
        const uint32_t v = main_screen[(size_t)y * W + column];
        const int l = (int)(((v >> 16) + ((v >> 8) & 255) + (v & 255)) >> 4);
        d = (d - l + 24) / 2;
        shifts[(size_t)y] = (d * k) >> 8;
    }
    band_rows(H, [&](int y0, int y1) {
        for (int y = y0; y < y1; y++)
            pellox_shift_row(temp_frame + (size_t)y * W, temp_frame2 + (size_t)y * W, shifts[(size_t)y]);
    });
}

static int pellox_frame(ModuleCall* call) {
    PelloxData& d = pellox_data;
    PelloxState& s = pellox_state;
    uint32_t** F = call->frame;
    if (!F || !*F || !main_screen || !temp_frame || !temp_frame2 || !d.work || d.model.object_count < 1) return 0;
    const int c = call->slot;
    const int W = render_width, H = render_height;
    Object3d* o = &d.model.objects[0];

    // drawn on the frame it clears, the faces and outlines clear it in their bands
    const bool one_frame = F == &main_screen;
    if (!one_frame) frame_clear(main_screen);
    lit_reset();
    Matrix4* m = &o->matrix;
    mat4_identity(m);
    mat4_rotate_z(m, s.angle_z);
    mat4_scale_w(m, 0.1f);
    mat4_translate(m, 0.0f, 0.0f, 100.0f);
    mat4_rotate_x(m, s.angle_x);
    sys3d_set_near(c, 100);
    sys3d_set_far(c, 1000);
    const bool visible = obj3d_cull(c, o, &s.camera) == 0 && obj3d_transform(o, &s.camera) == 0;
    textured_count = wire_count = 0;
    if (visible) {
        obj3d_project(o);
        // the passes only gather: the texture is the logo's own picture, never a frame the bands
        // write, and the outlines are drawn over the faces
        sys3d_set_face_callback(c, pellox_texture_poly);
        textured_deferred = true;
        obj3d_render(*F, c, o);
        textured_deferred = false;
        sys3d_set_face_callback(c, pellox_shrink_wire_poly);
        wire_deferred = true;
        obj3d_render(*F, c, o);
        wire_deferred = false;
    }
    if (one_frame) {
        faces_draw(main_screen, c, true, true, true);
    } else {
        faces_draw(*F, c, false, true, false);
        faces_draw(main_screen, c, false, false, true);
    }
    // the fused form needs the frames as the mixer hands them: T is main_screen, five distinct
    // frames, an even width (the blends' odd last pixel) and the blur's frame of the slot
    uint32_t* w3 = c >= 0 && c < FRAME_SLOTS ? work_frames[c] : nullptr;
    const uint32_t* frames[5] = {main_screen, temp_frame, temp_frame2, w3, d.work};
    bool fused = pellox_one_pass() && F == &main_screen && W >= 3 && H >= 3 && W % 2 == 0 && W < 32768;
    for (int i = 0; i < 5; i++)
        for (int j = 0; j < i; j++) fused = fused && frames[i] && frames[i] != frames[j];
    // the light streak: the middle row spread up and down on two ramps (the fused form draws it
    // row by row)
    const int h = H / 2;
    if (h > 0 && !fused) {
        const uint32_t* row = main_screen + (size_t)(h - 1) * W;
        mmx_gradient_rows(temp_frame, row, h, 1);
        mmx_gradient_rows(temp_frame + (size_t)h * W, row, h, 2);
    }
    swap_ptr(&main_screen, &temp_frame);
    swap_ptr(&main_screen, &temp_frame2);
    if (fused)
        lines_reset(main_screen);
    else
        frame_clear(main_screen);
    if (visible) {
        sys3d_set_face_callback(c, pellox_draw_lightning);
        lightning_count = 0;
        obj3d_render(*F, c, o);
        lightning_draw();
    }
    lines_frame = nullptr;
    const int level = (int)((0.5 * sin(s.phase) + 0.5) * 64 + 32);
    if (fused) {
        // main_screen holds the lightning, temp_frame the logo, temp_frame2 the streak's frame
        int text_rows = 0;
        for (int i = 0; LOGO_TEXT_LINES[i]; i++) text_rows = 10 + 15 * i + std::max(d.font.height, 0);
        text_rows = std::min(std::max(text_rows, 1), H);
        uint32_t *m = temp_frame, *t = temp_frame2, *t2 = main_screen;
        pellox_compose(m, t2, t, w3, d.work, level, text_rows, &d.font);
        main_screen = t2;
        temp_frame = t;
        temp_frame2 = w3;
        work_frames[c] = m;
        gfx_blit_add(*F, 58, 7, -1, -1, &d.logo, 0, 0);
        return 0;
    }
    // the trail: outlines over the fading work frame, smeared upward
    // (the object's work lists stay between the two blends: the next frame culls into them again)
    static std::vector<uint32_t> rows;  // the trail's scratch: three rows, grown with the width
    if (rows.size() < (size_t)W * 3) rows.resize((size_t)W * 3);
    pellox_trail(d.work, main_screen, temp_frame2, rows.data());
    trail_lit_forget();
    swap_ptr(&main_screen, &temp_frame2);
    swap_ptr(&temp_frame, &main_screen);
    fx_luma_blur_kernel_a(F, c, 0, level);
    swap_ptr(&main_screen, &temp_frame2);
    pellox_blend_twice(main_screen, temp_frame2, temp_frame);
    pellox_wobble();
    swap_ptr(&main_screen, &temp_frame2);
    static const uint8_t white[3] = {255, 255, 255}, red[3] = {255, 0, 0};
    for (int i = 0; LOGO_TEXT_LINES[i]; i++) {
        const char* line = LOGO_TEXT_LINES[i];
        if (line[0] != '_' && line[0] != '!') continue;
        gfx_text_bitmap(*F, &d.font, 10, 10 + 15 * i, line + 1, line[0] == '_' ? white : red);
    }
    swap_ptr(&main_screen, &temp_frame2);
    pellox_cut(main_screen, temp_frame2);
    gfx_blit_add(*F, 58, 7, -1, -1, &d.logo, 0, 0);
    return 0;
}

static const ModuleHandlers pellox_handlers = {
    .load = pellox_load, .reset = pellox_reset, .tick = pellox_tick, .key = empty_handler, .frame = pellox_frame,
};

void pellox_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(pellox_handlers, message, call, &pellox_state, (int32_t)sizeof pellox_state);
}
