// BLUR, the box blurs 1..6: each builds its result in work_frames[slot] and exchanges it in;
// nothing is allocated per frame. GAUSIAN, LUMA BLUR and EMBOSS BLUR have files of their own.
#include "posteffects/fx_blur.h"

#include <array>
#include <cstring>
#include <utility>

#include "base/band_pool.h"
#include "base/frame.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/pixel_ops.h"
#include "gfx/scale.h"
#include "posteffects/effect_keys.h"
#include "posteffects/fade_rules.h"
#include "posteffects/fx_bands.h"
#include "posteffects/fx_geometry.h"
#include "posteffects/posteffects.h"

#include <immintrin.h>

#include "posteffects/fx_rows.h"

using namespace fx_rows;

namespace {

// One sample of a box blur and how often the type's list names it.
struct BlurTap {
    int dx, dy, w;
};

// The types' lists with repeated samples counted once, weighted by their count.
constexpr BlurTap blur_taps1[] = {{-1, 0, 1}, {1, 0, 1}, {0, -1, 1}, {0, 1, 1}};
constexpr BlurTap blur_taps2[] = {{-1, -1, 1}, {0, -1, 1}, {1, -1, 1}, {-1, 0, 1},
                                  {1, 0, 1},   {-1, 1, 1}, {0, 1, 1},  {1, 1, 1}};
constexpr BlurTap blur_taps3[] = {{-2, 0, 1}, {2, 0, 1}, {0, 1, 1}, {0, 2, 1}, {-1, 1, 2}, {1, 1, 2}};
constexpr BlurTap blur_taps4[] = {{-1, 0, 1}, {1, 0, 1}, {0, 1, 3},  {-1, 1, 2}, {1, 1, 2},  {-2, 0, 1},
                                  {2, 0, 1},  {0, 2, 1}, {-2, 1, 1}, {2, 1, 1},  {-2, 2, 1}, {2, 2, 1}};
constexpr BlurTap blur_taps5[] = {{-3, 0, 1}, {3, 0, 1},  {-3, 1, 2}, {3, 1, 2},  {-2, 1, 1},
                                  {2, 1, 1},  {-2, 2, 1}, {2, 2, 1},  {-1, 1, 1}, {1, 1, 1},
                                  {-1, 2, 1}, {1, 2, 1},  {0, 1, 1},  {0, 2, 1}};
constexpr BlurTap blur_taps6[] = {{-4, 0, 1}, {4, 0, 1},  {-2, 0, 1}, {2, 0, 1},  {-1, 0, 1}, {1, 0, 1},
                                  {0, 4, 1},  {0, 2, 1},  {0, 1, 4},  {-1, 1, 3}, {1, 1, 3},  {-3, 1, 3},
                                  {3, 1, 3},  {-1, 2, 1}, {1, 2, 1},  {-2, 1, 1}, {2, 1, 1},  {-2, 2, 1},
                                  {2, 2, 1},  {-3, 2, 1}, {3, 2, 1}};

constexpr int blur_margins[7] = {0, 1, 1, 2, 2, 3, 4};
constexpr int blur_shifts[7] = {0, 2, 3, 3, 4, 4, 5};

// The pixel at p blurred by the weighted taps, one byte lane at a time.
template <size_t N>
inline uint32_t blur_pixel(const BlurTap (&taps)[N], const uint32_t* p, int w, int k) {
    uint32_t lane[4] = {0, 0, 0, 0};
    for (const BlurTap& t : taps) {
        uint32_t v = p[t.dy * w + t.dx];
        for (int c = 0; c < 4; c++) lane[c] += t.w * ((v >> (8 * c)) & 0xFF);
    }
    return (lane[0] >> k) | (lane[1] >> k) << 8 | (lane[2] >> k) << 16 | (lane[3] >> k) << 24;
}

template <int W>
inline __m128i weigh(__m128i v) {
    if constexpr (W == 1) return v;
    if constexpr (W == 2) return _mm_add_epi16(v, v);
    if constexpr (W == 3) return _mm_add_epi16(_mm_add_epi16(v, v), v);
    if constexpr (W == 4) return _mm_slli_epi16(v, 2);
}

// Source rows widened to 16-bit lanes once each, in a ring of eight (the taps span six rows), so
// a sample is a plain load and add; four pixels a step (at most 32 samples of 255: no lane
// overflows).
constexpr int BLUR_RING = 8;
inline void widen_row(uint16_t* out, const uint32_t* row, int w) {
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    for (; x + 4 <= w; x += 4) {
        const __m128i v = load(row + x);
        store(out + 4 * x, _mm_unpacklo_epi8(v, zero));
        store(out + 4 * x + 8, _mm_unpackhi_epi8(v, zero));
    }
    for (; x < w; x++)
        for (int c = 0; c < 4; c++) out[4 * x + c] = (uint16_t)((row[x] >> (8 * c)) & 0xFF);
}

template <const auto& TAPS, int K>
void blur_rows_sse2(uint32_t* dst, const uint32_t* src, int m, int y0, int y1) {
    const int w = render_width;
    constexpr size_t N = std::size(TAPS);
    constexpr int dy_hi = [] {
        int v = 0;
        for (const BlurTap& t : TAPS) v = t.dy > v ? t.dy : v;
        return v;
    }();
    static thread_local uint16_t ring[BLUR_RING][RENDER_WIDTH_MAX * 4 + 8];
    int ready = y0 - 1 < 0 ? 0 : y0 - 1;  // the first row a tap reads
    for (int y = y0; y < y1; y++) {
        for (; ready <= y + dy_hi; ready++) widen_row(ring[ready % BLUR_RING], src + (size_t)ready * w, w);
        // one pointer per row (dy -1..4), the column offsets constant: few enough for registers
        const uint16_t* rows[6];
        for (int k = 0; k < 6; k++) rows[k] = ring[(y + k - 1 + BLUR_RING) % BLUR_RING];
        const uint32_t* s = src + (size_t)y * w;
        uint32_t* d = dst + (size_t)y * w;
        int x = m;
        for (; x + 4 <= w - m; x += 4) {
            __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
            [&]<size_t... I>(std::index_sequence<I...>) {
                (
                    [&] {
                        constexpr BlurTap t = TAPS[I];
                        const uint16_t* p = rows[t.dy + 1] + 4 * (x + t.dx);
                        lo = _mm_add_epi16(lo, weigh<t.w>(load(p)));
                        hi = _mm_add_epi16(hi, weigh<t.w>(load(p + 8)));
                    }(),
                    ...);
            }(std::make_index_sequence<N>{});
            store(d + x, _mm_packus_epi16(_mm_srli_epi16(lo, K), _mm_srli_epi16(hi, K)));
        }
        for (; x < w - m; x++) d[x] = blur_pixel(TAPS, s + x, w, K);
    }
}

// Taps I and I + 1 of eight pixels at p, straight from the bytes: the two taps' bytes interleaved
// and weighed by one multiply-add (at most 2 x 4 x 255 a lane); bytes 0..7 of each half in lo,
// 8..15 in hi. An odd last tap pairs with itself at weight 0.
template <const auto& TAPS, size_t I>
__attribute__((target("avx2"), always_inline)) inline void blur_pairs8(const uint32_t* p, int w, __m256i& lo,
                                                                       __m256i& hi) {
    constexpr size_t N = std::size(TAPS);
    if constexpr (I < N) {
        constexpr BlurTap ta = TAPS[I];
        constexpr BlurTap tb = I + 1 < N ? TAPS[I + 1] : TAPS[I];
        constexpr int wb = I + 1 < N ? tb.w : 0;
        const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + ta.dy * w + ta.dx));
        const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + tb.dy * w + tb.dx));
        const __m256i weights = _mm256_set1_epi16((short)(wb << 8 | ta.w));
        lo = _mm256_add_epi16(lo, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(va, vb), weights));
        hi = _mm256_add_epi16(hi, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(va, vb), weights));
        blur_pairs8<TAPS, I + 2>(p, w, lo, hi);
    }
}

// Eight pixels a step from the source bytes (no widened rows): the in-lane unpacks and the pack
// leave the pixels in order.
template <const auto& TAPS, int K>
__attribute__((target("avx2"))) void blur_rows_avx2(uint32_t* dst, const uint32_t* src, int m, int y0, int y1) {
    const int w = render_width;
    for (int y = y0; y < y1; y++) {
        const uint32_t* s = src + (size_t)y * w;
        uint32_t* d = dst + (size_t)y * w;
        int x = m;
        for (; x + 8 <= w - m; x += 8) {
            __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
            blur_pairs8<TAPS, 0>(s + x, w, lo, hi);
            const __m256i q = _mm256_packus_epi16(_mm256_srli_epi16(lo, K), _mm256_srli_epi16(hi, K));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), q);
        }
        for (; x < w - m; x++) d[x] = blur_pixel(TAPS, s + x, w, K);
    }
}

// Each output row reads only source rows: rows m .. h - m - 1 in bands,
// Rows::run<TAPS, K>(dst, src, m, y0, y1) a band.
template <class Rows, const auto& TAPS, int K>
void blur_bands(uint32_t* dst, const uint32_t* src, int m) {
    fx_band_rows(render_height - 2 * m, [&](int y0, int y1) { Rows::template run<TAPS, K>(dst, src, m, m + y0, m + y1); });
}

// The rows of each type's taps in one form.
template <class Rows>
void blur_types(int type, uint32_t* dst, const uint32_t* src) {
    switch (type) {
        case 1: blur_bands<Rows, blur_taps1, 2>(dst, src, 1); break;
        case 2: blur_bands<Rows, blur_taps2, 3>(dst, src, 1); break;
        case 3: blur_bands<Rows, blur_taps3, 3>(dst, src, 2); break;
        case 4: blur_bands<Rows, blur_taps4, 4>(dst, src, 2); break;
        case 5: blur_bands<Rows, blur_taps5, 4>(dst, src, 3); break;
        case 6: blur_bands<Rows, blur_taps6, 5>(dst, src, 4); break;
        default: break;
    }
}

struct BlurRowsScalar {
    template <const auto& TAPS, int K>
    static void run(uint32_t* dst, const uint32_t* src, int m, int y0, int y1) {
        const int w = render_width;
        for (int y = y0; y < y1; y++)
            for (int x = m; x < w - m; x++) dst[(size_t)y * w + x] = blur_pixel(TAPS, src + (size_t)y * w + x, w, K);
    }
};
struct BlurRowsSse2 {
    template <const auto& TAPS, int K>
    static void run(uint32_t* dst, const uint32_t* src, int m, int y0, int y1) {
        blur_rows_sse2<TAPS, K>(dst, src, m, y0, y1);
    }
};
struct BlurRowsAvx2 {
    template <const auto& TAPS, int K>
    static void run(uint32_t* dst, const uint32_t* src, int m, int y0, int y1) {
        blur_rows_avx2<TAPS, K>(dst, src, m, y0, y1);
    }
};

void blur_kernel_scalar(int type, uint32_t* dst, const uint32_t* src) { blur_types<BlurRowsScalar>(type, dst, src); }
void blur_kernel_sse2(int type, uint32_t* dst, const uint32_t* src) { blur_types<BlurRowsSse2>(type, dst, src); }
void blur_kernel_avx2(int type, uint32_t* dst, const uint32_t* src) { blur_types<BlurRowsAvx2>(type, dst, src); }

int blur_fits(int m) { return render_width >= 2 * m + 1 && render_height >= 2 * m + 1; }

// The kernel of a type into work_frames[slot], then the exchange.
void blur_type_run(int type, uint32_t** frame, int slot) {
    if (!frame || !*frame || slot < 0 || slot >= FRAME_SLOTS || !work_frames[slot]) return;
    if (!blur_fits(blur_margins[type])) return;
    fx_blur_kernel(type, work_frames[slot], *frame);
    swap_ptr(frame, &work_frames[slot]);
}

}  // namespace

// The AVX2 form reads the source bytes eight pixels a step by multiply-adds of tap pairs; the
// SSE2 form widens each source row once into a ring. The AVX2 form stays written by hand: the
// vector library has no byte pair multiply-add, and its bodies with the bytes split into 16-bit
// lanes ran up to twice as long.
const Form<FxBlurKernel> fx_blur_forms[FX_BLUR_FORMS] = {
    {SIMD_AVX2, 0, blur_kernel_avx2, "avx2"},
    {SIMD_SSE2, 0, blur_kernel_sse2, "sse2"},
    {SIMD_SCALAR, 0, blur_kernel_scalar, "scalar"},
};
FORM_FAMILY(FxBlurKernel, fx_blur_form, fx_blur_forms);

// ---- shared kernels ----

int fx_blur_margin(int type) { return type >= 1 && type <= 6 ? blur_margins[type] : 0; }

void fx_blur_kernel(int type, uint32_t* dst, const uint32_t* src) { fx_blur_form(type, dst, src); }

void fx_blur_type1(uint32_t** frame, int slot) { blur_type_run(1, frame, slot); }
void fx_blur_type2(uint32_t** frame, int slot) { blur_type_run(2, frame, slot); }
void fx_blur_type3(uint32_t** frame, int slot) { blur_type_run(3, frame, slot); }
void fx_blur_type4(uint32_t** frame, int slot) { blur_type_run(4, frame, slot); }
void fx_blur_type5(uint32_t** frame, int slot) { blur_type_run(5, frame, slot); }
void fx_blur_type6(uint32_t** frame, int slot) { blur_type_run(6, frame, slot); }

// ---- scalar references ----

namespace fx_blur_scalar {

namespace {
struct Offset {
    int dx, dy;
};
// The types' sample lists as they stand, repeats included.
const Offset list1[] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
const Offset list2[] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
const Offset list3[] = {{-2, 0}, {2, 0}, {0, 1}, {0, 2}, {-1, 1}, {1, 1}, {-1, 1}, {1, 1}};
const Offset list4[] = {{-1, 0}, {1, 0},  {0, 1},  {0, 1}, {-1, 1}, {1, 1},  {-1, 1}, {1, 1},
                        {-2, 0}, {2, 0},  {0, 1},  {0, 2}, {-2, 1}, {2, 1},  {-2, 2}, {2, 2}};
const Offset list5[] = {{-3, 0}, {3, 0},  {-3, 1}, {-3, 1}, {3, 1},  {3, 1},  {-2, 1}, {2, 1},
                        {-2, 2}, {2, 2},  {-1, 1}, {1, 1},  {-1, 2}, {1, 2},  {0, 1},  {0, 2}};
const Offset list6[] = {{-4, 0}, {4, 0},  {-2, 0}, {2, 0},  {-1, 0}, {1, 0},  {0, 4},  {0, 2},
                        {0, 1},  {0, 1},  {0, 1},  {0, 1},  {-1, 1}, {-1, 1}, {-1, 1}, {1, 1},
                        {1, 1},  {1, 1},  {-3, 1}, {-3, 1}, {-3, 1}, {3, 1},  {3, 1},  {3, 1},
                        {-1, 2}, {1, 2},  {-2, 1}, {2, 1},  {-2, 2}, {2, 2},  {-3, 2}, {3, 2}};
struct List {
    const Offset* at;
    int n;
};
const List lists[7] = {{nullptr, 0}, {list1, 4}, {list2, 8}, {list3, 8}, {list4, 16}, {list5, 16}, {list6, 32}};
}  // namespace

void fx_blur_kernel(int type, uint32_t* dst, const uint32_t* src) {
    if (type < 1 || type > 6) return;
    const int w = render_width, h = render_height, m = blur_margins[type], k = blur_shifts[type];
    for (int y = m; y < h - m; y++)
        for (int x = m; x < w - m; x++) {
            uint32_t out = 0;
            for (int c = 0; c < 4; c++) {
                uint32_t sum = 0;
                for (int j = 0; j < lists[type].n; j++) {
                    const Offset o = lists[type].at[j];
                    sum += chan(src[(size_t)(y + o.dy) * w + x + o.dx], c);
                }
                out |= (sum >> k) << (8 * c);
            }
            dst[(size_t)y * w + x] = out;
        }
}

}  // namespace fx_blur_scalar

// ---- the row ----

void fx_blur_apply(ModuleCall* call) {
    if (!slot_ready(call)) return;
    // a stored size outside 1..6 (controllers, crossfades) takes the nearest type
    const int type = clamp_int(state_of(call)->blur_size, 1, 6), m = blur_margins[type];
    if (!blur_fits(m)) return;
    blur_type_run(type, call->frame, call->slot);
    fx_fill_border(*call->frame, m);
}

// ---- the rows' descriptors ----

namespace {

using S = PosteffectState;

int fx_blur_active(PosteffectState* s) { return s->blur ? 1 : 0; }
const PosteffectKey blur_keys[] = {
    KEY_SWITCH_LEVEL("blur", blur, blur_size, 1, 6),
    KEY_LEVEL("blur_size", blur_size, 1, 6),
    KEY_END,
};

void fx_blur_fade(const PosteffectFade& f) {
    fade_half(f, &S::blur_size);
    fade_half(f, &S::blur);
}

const PosteffectInputKey blur_input[] = {
    IN_SET(CHORD_RCTRL, '6', blur_size, 1),
    IN_SET(CHORD_RCTRL, '7', blur_size, 3),
    IN_SET(CHORD_RCTRL, '8', blur_size, 5),
    IN_TOGGLE(CHORD_RCTRL, 'B', blur),
    IN_SET(CHORD_RCTRL_SHIFT, '6', blur_size, 2),
    IN_SET(CHORD_RCTRL_SHIFT, '7', blur_size, 4),
    IN_SET(CHORD_RCTRL_SHIFT, '8', blur_size, 6),
    IN_END,
};

}  // namespace

const PosteffectEntry fx_blur_entry = {"BLUR", "blur", fx_blur_apply, fx_blur_active, blur_keys, 10, fx_blur_fade, blur_input};
