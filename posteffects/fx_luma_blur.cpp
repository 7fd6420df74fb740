// The brightness-driven ring blurs: LUMA BLUR's rings by a pixel's brightness, EMBOSS BLUR's by
// its channels' differences. Each builds its result in work_frames[slot] and exchanges it in;
// nothing is allocated per frame.
#include "posteffects/fx_blur.h"

#include <array>
#include <cstring>
#include <utility>

#include "base/band_pool.h"
#include "base/frame.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/ring_blur.h"
#include "gfx/pixel_avx2.h"
#include "gfx/pixel_ops.h"
#include "gfx/scale.h"
#include "posteffects/effect_keys.h"
#include "posteffects/fade_rules.h"
#include "posteffects/fx_bands.h"
#include "posteffects/fx_geometry.h"
#include "posteffects/posteffects.h"

#if defined(__SSE2__)
#include <immintrin.h>

#include "posteffects/fx_bytes512.h"
#endif
#include "posteffects/fx_rows.h"

using namespace fx_rows;

namespace {

// The eight ring pixels, every byte divided by 8, summed per byte (eight sevenths of 255 fit).
inline uint32_t ring_sum(const uint32_t* src, int x, int y, int r, int w = render_width, int h = render_height) {
    // Bytes stay packed through the whole sum: a sample's byte is at most 255 >> 3 = 31, and 8 x
    // 31 = 248, so no channel carries into the next.
    return ring_blur_sum(src, x, y, r, w, h);
}

// One channel's ring sum.
inline uint32_t ring_sum_channel(const uint32_t* src, int x, int y, int r, int c) {
    // The full ring is summed for the packed pixel and one byte of it is kept, so a caller that
    // needs three channels at three radii pays for three rings per pixel.
    return (ring_sum(src, x, y, r) >> (8 * c)) & 0xFF;
}

#if defined(__SSE2__)
// One gathered ring sample, each byte divided by 8.
__attribute__((target("avx2"), always_inline)) inline __m256i tap(const int* b, __m256i i, __m256i q) {
    // The shift runs over the whole 32-bit lane, so the low three bits of each byte slide into the
    // top of the byte below; the mask q (0x1F in each byte) clears them. Without it the later
    // plain 32-bit adds would mix channels and could carry.
    return _mm256_and_si256(_mm256_srli_epi32(gather8(b, i), 3), q);
}

// ring_sum of the eight columns xs of row y, radii r (0 and up): the ring's clamps in lanes and
// eight gathered taps.
__attribute__((target("avx2"), always_inline)) inline __m256i ring_sum8(const uint32_t* src, __m256i xs, int y,
                                                                        __m256i r, int w, int h) {
    const __m256i zero = _mm256_setzero_si256(), yv = _mm256_set1_epi32(y), wv = _mm256_set1_epi32(w);
    __m256i xl = _mm256_sub_epi32(xs, r), xr = _mm256_add_epi32(xs, r);
    // A coordinate off the frame falls back to the pixel's own column, not to the edge: x = 2 with
    // r = 5 gives -3, which becomes 2. The comparison fills a lane with ones or zeros, so the
    // bytewise blend still picks whole lanes.
    xl = _mm256_blendv_epi8(xl, xs, _mm256_cmpgt_epi32(zero, xl));
    xr = _mm256_blendv_epi8(xr, xs, _mm256_cmpgt_epi32(xr, _mm256_set1_epi32(w - 1)));
    __m256i yu = _mm256_sub_epi32(yv, r), yd = _mm256_add_epi32(yv, r);
    // Rows follow the same rule separately from columns. A corner that leaves only on the left
    // turns into the sample straight above or below, so there are still eight taps and the weight
    // of 1/8 each holds.
    yu = _mm256_blendv_epi8(yu, yv, _mm256_cmpgt_epi32(zero, yu));
    yd = _mm256_blendv_epi8(yd, yv, _mm256_cmpgt_epi32(yd, _mm256_set1_epi32(h - 1)));
    const __m256i ru = _mm256_mullo_epi32(yu, wv), rm = _mm256_mullo_epi32(yv, wv), rd = _mm256_mullo_epi32(yd, wv);
    const int* base = reinterpret_cast<const int*>(src);
    const __m256i q = _mm256_set1_epi32(0x1F1F1F1F);
    __m256i sum = tap(base, _mm256_add_epi32(rm, xl), q);
    sum = _mm256_add_epi32(sum, tap(base, _mm256_add_epi32(rm, xr), q));
    sum = _mm256_add_epi32(sum, tap(base, _mm256_add_epi32(ru, xs), q));
    sum = _mm256_add_epi32(sum, tap(base, _mm256_add_epi32(rd, xs), q));
    sum = _mm256_add_epi32(sum, tap(base, _mm256_add_epi32(ru, xl), q));
    sum = _mm256_add_epi32(sum, tap(base, _mm256_add_epi32(ru, xr), q));
    sum = _mm256_add_epi32(sum, tap(base, _mm256_add_epi32(rd, xl), q));
    sum = _mm256_add_epi32(sum, tap(base, _mm256_add_epi32(rd, xr), q));
    return sum;
}

// ring_sum of the eight columns x .. x + 7 of row y at one radius r whose ring stays inside the row
// (x - r >= 0, x + 7 + r < w): eight plain loads.
__attribute__((target("avx2"), always_inline)) inline __m256i ring_sum8_inside(const uint32_t* src, int x, int y,
                                                                               int r, int w, int h) {
    // Loads stand in for gathers here because one shared radius makes each tap of the eight
    // columns a run of adjacent pixels. Columns are not clamped, which is why the caller has to
    // prove the horizontal range first.
    const __m256i q = _mm256_set1_epi32(0x1F1F1F1F);
    auto part = [&](const uint32_t* p) __attribute__((target("avx2"))) {
        return _mm256_and_si256(_mm256_srli_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), 3), q);
    };
    const uint32_t* row = src + (size_t)y * w + x;
    // Only the rows need the fallback to y, and one test serves all eight columns since they share
    // both y and r.
    const uint32_t* ru = src + (size_t)(y - r < 0 ? y : y - r) * w + x;
    const uint32_t* rd = src + (size_t)(y + r >= h ? y : y + r) * w + x;
    __m256i sum = _mm256_add_epi32(part(row - r), part(row + r));
    sum = _mm256_add_epi32(sum, _mm256_add_epi32(part(ru), part(rd)));
    sum = _mm256_add_epi32(sum, _mm256_add_epi32(part(ru - r), part(ru + r)));
    return _mm256_add_epi32(sum, _mm256_add_epi32(part(rd - r), part(rd + r)));
}

#endif

}  // namespace

namespace fx_blur_scalar {
void fx_luma_blur_ring(uint32_t* dst, const uint32_t* src, int kind, int size) {
    const int w = render_width, h = render_height, L = clamp_int(size, 0, 255);
    uint8_t radius[766];
    // The index is the pixel's brightness, which must lie in 0 .. 765. With kind 0 dark pixels
    // blur most: L = 255 gives 255 at s = 0 and 255 x 2 / 767 = 0 at s = 765. Any other kind turns
    // this round, with 0 at black and 254 at s = 765. Entries never exceed L, so they fit a byte.
    for (int s = 0; s <= 765; s++) radius[s] = (uint8_t)(L * (kind ? s : 767 - s) / 767);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const size_t i = (size_t)y * w + x;
            // A radius of 0 is not a plain copy: the eight taps all land on the pixel itself and
            // each loses its low three bits, so a channel of 255 comes out as 248. dst must be a
            // separate buffer, because the ring also reads rows and columns already passed.
            dst[i] = ring_sum(src, x, y, radius[grey(src[i])]);
        }
}
}  // namespace fx_blur_scalar

// Uses the same radius formula as the scalar version, in 32-bit entries as ring_blur_row_form
// takes them. The band lambda captures this stack table by reference, so the bands have to be
// finished before the function returns.
void fx_luma_blur_ring(uint32_t* dst, const uint32_t* src, int kind, int size) {
    const int L = clamp_int(size, 0, 255);
    int32_t radius[766];
    for (int s = 0; s <= 765; s++) radius[s] = L * (kind ? s : 767 - s) / 767;
    // rows are independent (dst is not src): bands on the pool give the same bytes
    const int w = render_width, h = render_height;
    fx_band_rows(h, [&](int y0, int y1) {
        for (int y = y0; y < y1; y++) ring_blur_row_form(dst + (size_t)y * w, src, y, radius, 0, w, w, h);
    });
}

void fx_luma_blur_kernel_a(uint32_t** frame, int slot, int kind, int size) {
    // On a missing frame, a slot outside 0 .. FRAME_SLOTS - 1 or an empty work buffer, nothing is
    // drawn and *frame keeps its picture.
    if (!frame || !*frame || slot < 0 || slot >= FRAME_SLOTS || !work_frames[slot]) return;
    fx_luma_blur_ring(work_frames[slot], *frame, kind, size);
    // The exchange comes after the drawing: *frame now points at the result, and the former
    // picture's buffer becomes the slot's work buffer, to be overwritten by a later effect. A copy
    // of the old pointer held elsewhere would no longer name the current picture.
    swap_ptr(frame, &work_frames[slot]);
}

// Here each channel picks its radius from its own value instead of the pixel's brightness, so the
// three channels of one pixel can be blurred by different amounts and coloured edges spread apart.
void fx_luma_blur_kernel_b(uint32_t** frame, int slot, int kind, int size) {
    if (!frame || !*frame || slot < 0 || slot >= FRAME_SLOTS || !work_frames[slot]) return;
    const int w = render_width, h = render_height, L = clamp_int(size, 0, 255);
    const uint32_t* src = *frame;
    uint32_t* dst = work_frames[slot];
    uint8_t radius[256];
    // With L = 100 a channel at 51 gets radius 100 x 51 / 255 = 20 when kind is set, and 100 x 204
    // / 255 = 80 when it is 0.
    for (int v = 0; v < 256; v++) radius[v] = (uint8_t)(L * (kind ? v : 255 - v) / 255);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const size_t i = (size_t)y * w + x;
            uint32_t out = 0;
            // Three bytes are merged into a zeroed pixel, so the top byte of the result is 0
            // whatever the source held.
            for (int c = 0; c < 3; c++) out |= ring_sum_channel(src, x, y, radius[chan(src[i], c)], c) << (8 * c);
            dst[i] = out;
        }
    swap_ptr(frame, &work_frames[slot]);
}

// ---- EMBOSS BLUR ----

namespace {

#if defined(__SSE2__)
// Half the table entry of a difference d: L d / 255 for d >= 0, L (-d - 1) / 255 below, the
// quotient as (n x 0x8081) >> 23, exact for every n below 2^16.
__attribute__((target("avx2"), always_inline)) inline __m256i emboss_half8(__m256i d, __m256i L) {
    // The xor with the sign mask leaves d alone when it is 0 or more and yields -d - 1 when
    // negative, which matches the two branches of the scalar table: -1 becomes 0 and -255 becomes
    // 254.
    const __m256i m = _mm256_xor_si256(d, _mm256_srai_epi32(d, 31));
    // L must be within 0 .. 255. Then n is at most 65025, and its product with 0x8081 still fits
    // the 32-bit lane.
    const __m256i n = _mm256_mullo_epi32(L, m);
    // The division is rounded down before halving, as in T[d] >> 1; merging the steps could change
    // the radius. For L = 200 and d = -100: m = 99, n = 19800, the quotient is 77 and the half is
    // 38.
    return _mm256_srli_epi32(_mm256_srli_epi32(_mm256_mullo_epi32(n, _mm256_set1_epi32(0x8081)), 23), 1);
}

// Rows y_begin .. y_end - 1, inside the frame's one-pixel border.
__attribute__((target("avx2"))) void emboss_blur_avx2(uint32_t* dst, const uint32_t* src, int L, const int16_t* T,
                                                      int y_begin, int y_end) {
    const int w = render_width, h = render_height;
    const __m256i steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), Lv = _mm256_set1_epi32(L);
    const __m256i byte = _mm256_set1_epi32(0xFF);
    for (int y = y_begin; y < y_end; y++) {
        int x = 1;
        // Columns start at 1 and a block needs x + 8 <= w - 1, so the load at p + 1 ends within
        // the row and the border column is not overwritten. At w = 20 the blocks start at 1 and 9,
        // leaving columns 17 and 18 to the loop below.
        for (; x + 8 <= w - 1; x += 8) {
            const uint32_t* p = src + (size_t)y * w + x;
            const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 1));
            const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
            const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - w));
            const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + w));
            const __m256i xs = _mm256_add_epi32(_mm256_set1_epi32(x), steps);
            __m256i out = _mm256_setzero_si256();
            for (int c = 0; c < 3; c++) {
                const __m128i sh = _mm_cvtsi32_si128(8 * c);
                const __m256i lc = _mm256_and_si256(_mm256_srl_epi32(l, sh), byte);
                const __m256i rc = _mm256_and_si256(_mm256_srl_epi32(r, sh), byte);
                const __m256i uc = _mm256_and_si256(_mm256_srl_epi32(u, sh), byte);
                const __m256i dc = _mm256_and_si256(_mm256_srl_epi32(d, sh), byte);
                // The radius is half the table value of left minus right plus half that of up
                // minus down. Each half is at most 127, so the radius stays within 0 .. 254.
                const __m256i rad = _mm256_add_epi32(emboss_half8(_mm256_sub_epi32(lc, rc), Lv),
                                                     emboss_half8(_mm256_sub_epi32(uc, dc), Lv));
                // one radius over the eight with the ring inside the row (smooth areas): plain loads
                const int r0 = _mm256_cvtsi256_si32(rad);
                // A movemask of -1 means all 32 bytes compared equal, so the eight lanes share the
                // radius of lane 0.
                const bool one = _mm256_movemask_epi8(_mm256_cmpeq_epi32(rad, _mm256_set1_epi32(r0))) == -1;
                // Both routes yield the same sums; the choice only affects speed. The plain loads
                // need the shared radius and the ring within the row, while the gathers accept
                // mixed radii and clamp columns themselves.
                const __m256i sum = one && x - r0 >= 0 && x + 7 + r0 < w ? ring_sum8_inside(src, x, y, r0, w, h)
                                                                         : ring_sum8(src, xs, y, rad, w, h);
                // The sum holds every channel at this channel's radius, so only byte c is taken
                // from it.
                out = _mm256_or_si256(out, _mm256_and_si256(sum, _mm256_sll_epi32(byte, sh)));
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + (size_t)y * w + x), out);
        }
        for (; x < w - 1; x++) {
            const size_t i = (size_t)y * w + x;
            uint32_t out = 0;
            for (int c = 0; c < 3; c++) {
                // T points at the middle of its table, so the negative differences are valid
                // indexes. This must stay equal to emboss_half8, or a seam would show where the
                // blocks of eight end.
                const int rad = (T[chan(src[i - 1], c) - chan(src[i + 1], c)] >> 1) +
                                (T[chan(src[i - w], c) - chan(src[i + w], c)] >> 1);
                out |= ring_sum_channel(src, x, y, rad, c) << (8 * c);
            }
            dst[i] = out;
        }
    }
}
#endif

}  // namespace

namespace fx_blur_scalar {

// The ring radius of a channel from its horizontal and vertical differences.
void fx_emboss_blur_kernel(uint32_t* dst, const uint32_t* src, int L) {
    const int w = render_width, h = render_height;
    int16_t table[511];
    // Shifting the base by 255 lets a signed difference index directly: T[-255] is table[0] and
    // T[255] is table[510].
    int16_t* T = table + 255;
    // Opposite differences are not quite symmetric: L = 255 gives 255 for d = 255 but 254 for d =
    // -255, and d = -1 gives 0. No entry is negative for L >= 0, so the later >> 1 is a plain
    // halving.
    for (int d = -255; d <= 255; d++) T[d] = (int16_t)(d >= 0 ? L * d / 255 : L * (-d - 1) / 255);
    // the outermost rows and columns show the picture as it came
    memcpy(dst, src, (size_t)w * 4);
    // With a single row, the last row is the first and has been copied already.
    if (h > 1) memcpy(dst + (size_t)(h - 1) * w, src + (size_t)(h - 1) * w, (size_t)w * 4);
    for (int y = 1; y < h - 1; y++) {
        // The border pixels lack a neighbour on one side, so they are copied with all 32 bits.
        // Inner pixels get a top byte of 0, and in flat areas, where the radius is 0, channels
        // lose their low three bits.
        dst[(size_t)y * w] = src[(size_t)y * w];
        dst[(size_t)y * w + w - 1] = src[(size_t)y * w + w - 1];
        for (int x = 1; x < w - 1; x++) {
            const size_t i = (size_t)y * w + x;
            uint32_t out = 0;
            for (int c = 0; c < 3; c++) {
                const int r = (T[chan(src[i - 1], c) - chan(src[i + 1], c)] >> 1) +
                              (T[chan(src[i - w], c) - chan(src[i + w], c)] >> 1);
                out |= ring_sum_channel(src, x, y, r, c) << (8 * c);
            }
            dst[i] = out;
        }
    }
}

}  // namespace fx_blur_scalar

namespace {

void emboss_blur_kernel_avx2(uint32_t* dst, const uint32_t* src, int L) {
    const int w = render_width, h = render_height;
    // Frames without an inner pixel go to the scalar form, so the code below can count on h - 2
    // being at least 1 and on separate first and last rows.
    if (w < 3 || h < 3) return fx_blur_scalar::fx_emboss_blur_kernel(dst, src, L);
    int16_t table[511];
    int16_t* T = table + 255;
    for (int d = -255; d <= 255; d++) T[d] = (int16_t)(d >= 0 ? L * d / 255 : L * (-d - 1) / 255);
    memcpy(dst, src, (size_t)w * 4);
    memcpy(dst + (size_t)(h - 1) * w, src + (size_t)(h - 1) * w, (size_t)w * 4);
    // The side columns are filled here because the band worker writes only columns 1 .. w - 2.
    // Bands count inner rows from 0, hence the + 1 on both ends when they are handed over.
    for (int y = 1; y < h - 1; y++) {
        dst[(size_t)y * w] = src[(size_t)y * w];
        dst[(size_t)y * w + w - 1] = src[(size_t)y * w + w - 1];
    }
    // rows apart: in bands
    fx_band_rows(h - 2, [&](int y0, int y1) { emboss_blur_avx2(dst, src, L, T, y0 + 1, y1 + 1); });
}

}  // namespace

// The gathered rings in AVX2; below it the scalar form is the reference itself.
const Form<FxEmbossBlurKernel> fx_emboss_blur_forms[FX_EMBOSS_BLUR_FORMS] = {
    {SIMD_AVX2, 0, emboss_blur_kernel_avx2, "avx2"},
    {SIMD_SCALAR, 0, fx_blur_scalar::fx_emboss_blur_kernel, "scalar"},
};
// Whichever form is chosen must write the same bytes, so a change to the radius rule or the
// rounding has to be made in the table and in emboss_half8 alike.
FORM_FAMILY(FxEmbossBlurKernel, fx_emboss_blur_form, fx_emboss_blur_forms);

// Callers pass L in 0 .. 255 and a dst that does not overlap src, since neighbours of the source
// are read after earlier pixels have been written.
void fx_emboss_blur_kernel(uint32_t* dst, const uint32_t* src, int L) { fx_emboss_blur_form(dst, src, L); }

// ---- the rows ----

void fx_luma_blur_apply(ModuleCall* call) {
    if (!slot_ready(call)) return;
    PosteffectState* s = state_of(call);
    const int L = posteffect_level(call, &s->luma_blur_size, s->luma_blur_size_gen, 0, 255);
    // Leaving at level 0 matters: a run with radius 0 everywhere would still cut the low three
    // bits of each channel. Types above 3 have no kernel and leave the picture as it is.
    if (L == 0 || s->luma_blur_type > 3) return;
    if (s->luma_blur_type <= 1)
        fx_luma_blur_kernel_a(call->frame, call->slot, s->luma_blur_type, L);
    else
        fx_luma_blur_kernel_b(call->frame, call->slot, s->luma_blur_type - 2, L);
}

// Unlike the luma kernels, the emboss kernel does not swap buffers itself. It draws into the
// slot's work buffer, and the exchange afterwards puts that result in the frame's place.
void fx_emboss_blur_apply(ModuleCall* call) {
    if (!slot_ready(call)) return;
    PosteffectState* s = state_of(call);
    const int L = posteffect_level(call, &s->emboss_blur_size, s->emboss_blur_size_gen, 0, 255);
    if (L == 0) return;
    fx_emboss_blur_kernel(work_frames[call->slot], *call->frame, L);
    exchange(call);
}

// ---- the rows' descriptors ----

namespace {

using S = PosteffectState;

// The closing 0 is the neutral size, the same level at which fx_luma_blur_apply returns without
// drawing.
int fx_luma_blur_active(PosteffectState* s) {
    return posteffect_predicate_rule(s->luma_blur, s->luma_blur_size_gen, s->luma_blur_size, 0);
}
// The switch key carries the size and the type along with the on/off state, and the single keys
// reach the same fields one at a time. Both routes read the type through luma_words, so the words
// stay the same in either.
const PosteffectKey luma_blur_keys[] = {
    KEY_SWITCH_LEVEL("luma_blur", luma_blur, luma_blur_size, 0, 255, .words = luma_words, .type = PK_FIELD(luma_blur_type)),
    KEY_WORD("luma_blur_type", luma_blur_type, luma_words),
    KEY_LEVEL("luma_blur_size", luma_blur_size, 0, 255),
    KEY_GEN("luma_blur_size_gen", luma_blur_size_gen),
    KEY_END,
};

int fx_emboss_blur_active(PosteffectState* s) {
    return posteffect_predicate_rule(s->emboss_blur, s->emboss_blur_size_gen, s->emboss_blur_size, 0);
}
// There is no type here, so the combined key carries just the switch and the size.
const PosteffectKey emboss_blur_keys[] = {
    KEY_SWITCH_LEVEL("emboss_blur", emboss_blur, emboss_blur_size, 0, 255),
    KEY_LEVEL("emboss_blur_size", emboss_blur_size, 0, 255),
    KEY_GEN("emboss_blur_size_gen", emboss_blur_size_gen),
    KEY_END,
};

void fx_emboss_blur_fade(const PosteffectFade& f) {
    fade_neutral(f, &S::emboss_blur_size, &S::emboss_blur, 0);
}

// The type goes along with the level because it selects both the kernel and the direction of the
// radius table; the emboss fade has only a size to bring to its neutral 0.
void fx_luma_blur_fade(const PosteffectFade& f) {
    fade_level_and_type(f, &S::luma_blur_size, &S::luma_blur, &S::luma_blur_type, 0);
}

// The upper limit of 3 matches the highest type fx_luma_blur_apply accepts; a new type needs both
// raised.
const PosteffectInputKey luma_blur_input[] = {
    IN_UP(CHORD_RCTRL_SHIFT, 'E', luma_blur_type, 3),
    IN_DOWN(CHORD_RCTRL_SHIFT, 'W', luma_blur_type),
    IN_TOGGLE(CHORD_RCTRL_SHIFT, 'Q', luma_blur),
    IN_END,
};

const PosteffectInputKey emboss_blur_input[] = {
    IN_TOGGLE(CHORD_RCTRL_SHIFT, 'V', emboss_blur),
    IN_END,
};

}  // namespace

// The fields are filled by position, so their order has to follow PosteffectEntry: the drawing
// function, the activity test, the keys, a number, the fade and the input chords.
const PosteffectEntry fx_luma_blur_entry = {"LUMA BLUR", "luma_blur", fx_luma_blur_apply, fx_luma_blur_active, luma_blur_keys, 25, fx_luma_blur_fade, luma_blur_input};
const PosteffectEntry fx_emboss_blur_entry = {"EMBOSS BLUR", "emboss_blur", fx_emboss_blur_apply, fx_emboss_blur_active, emboss_blur_keys, 26, fx_emboss_blur_fade, emboss_blur_input};
