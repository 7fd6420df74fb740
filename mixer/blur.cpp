#include "mixer/blur.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/band_pool.h"
#include "base/frame.h"
#include "base/generator.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/pixel_avx2.h"
#include "gfx/pixel_avx512.h"
#include "gfx/pixel_ops.h"
#include "mixer/faders.h"
#include "mixer/mixer_state.h"

const BlurType blur_types[BLUR_TYPES + 1] = {
    {blur_motion,     "motion",     'Z', 0},
    {blur_lumasatur,  "lumasatur",  'X', 1},
    {blur_luma,       "luma",       'C', 2},
    {blur_horizontal, "horizontal", 'V', 3},
    {blur_vertical,   "vertical",   'B', 4},
    {blur_gausian,    "gausian",    'N', 5},
    {nullptr,         nullptr,      0,   0},
};

TimeDistortState tdistort = {0, -1, -1};

const BlurType* blur_type_find(const char* name) {
    if (!name) return nullptr;
    for (const BlurType* b = blur_types; b->blur; b++)
        if (!strcmp(b->name, name)) return b;
    return nullptr;
}

namespace {

bool blur_frames() { return main_screen && mixer.blur_prev_frame && render_width > 0 && render_height > 0; }
void blur_exchange() { swap_ptr(&main_screen, &mixer.blur_prev_frame); }

inline int byte_at(uint32_t p, int k) { return (int)(p >> (8 * k)) & 255; }

// floor(x / n) as (x * m) >> 32 with m = floor(2^32 / n) + 1: exact for every x below 2^32 / n,
// and a window sum stays below 255 x 127.
inline uint64_t divisor_for(int n) { return ((uint64_t)1 << 32) / (uint64_t)n + 1; }
inline uint32_t divide(uint32_t x, uint64_t m) { return (uint32_t)((x * m) >> 32); }

inline uint32_t average(uint32_t sb, uint32_t sg, uint32_t sr, uint64_t m) {
    return divide(sb, m) | divide(sg, m) << 8 | divide(sr, m) << 16;
}

bool divide16_exact(int n);
#ifdef __SSE2__
void box_rows_avx2(uint32_t* dst, const uint32_t* src, int n, int y0, int y1);
void box_rows_avx512(uint32_t* dst, const uint32_t* src, int n, int y0, int y1);
#endif

// Running sums along every row: dst column x + n / 2 = average of src columns x .. x + n - 1.
void box_rows(uint32_t* dst, const uint32_t* src, int n) {
    const int w = render_width, h = render_height, half = n / 2;
    const uint64_t m = divisor_for(n);
#ifdef __SSE2__
    if (pixel_ops_form >= PIXEL_OPS_AVX512 && divide16_exact(n)) {
        band_rows(h, [&](int y0, int y1) { box_rows_avx512(dst, src, n, y0, y1); });
        return;
    }
    if (pixel_ops_form >= PIXEL_OPS_AVX2 && divide16_exact(n)) {
        band_rows(h, [&](int y0, int y1) { box_rows_avx2(dst, src, n, y0, y1); });
        return;
    }
#endif
    band_rows(h, [&](int y0, int y1) {
        for (int y = y0; y < y1; y++) {
            const uint32_t* s = src + (size_t)y * w;
            uint32_t* d = dst + (size_t)y * w;
            uint32_t sb = 0, sg = 0, sr = 0;
            for (int i = 0; i < n; i++) {
                sb += s[i] & 255;
                sg += (s[i] >> 8) & 255;
                sr += (s[i] >> 16) & 255;
            }
            for (int x = 0;; x++) {
                d[x + half] = average(sb, sg, sr, m);
                if (x + n >= w) break;
                const uint32_t in = s[x + n], out = s[x];
                // unsigned: the sums are never negative, so the wrap of the difference cancels
                sb += (in & 255) - (out & 255);
                sg += ((in >> 8) & 255) - ((out >> 8) & 255);
                sr += ((in >> 16) & 255) - ((out >> 16) & 255);
            }
        }
    });
}

// Column sums of B, G, R of columns x0 .. x1 - 1 (zero on entry), kept while the window moves
// down from top row y0 to top row y1 - 1: rows are read in order.
void box_columns_band(uint32_t* dst, const uint32_t* src, int n, uint32_t* sums, int x0, int x1, int y0, int y1) {
    const int w = render_width, half = n / 2;
    const uint64_t m = divisor_for(n);
    {
        for (int r = y0; r < y0 + n; r++) {
            const uint32_t* s = src + (size_t)r * w;
            for (int x = x0; x < x1; x++) {
                sums[3 * x] += s[x] & 255;
                sums[3 * x + 1] += (s[x] >> 8) & 255;
                sums[3 * x + 2] += (s[x] >> 16) & 255;
            }
        }
        for (int y = y0;; y++) {
            uint32_t* d = dst + (size_t)(y + half) * w;
            for (int x = x0; x < x1; x++) d[x] = average(sums[3 * x], sums[3 * x + 1], sums[3 * x + 2], m);
            if (y + 1 >= y1) break;
            const uint32_t* in = src + (size_t)(y + n) * w;
            const uint32_t* out = src + (size_t)y * w;
            for (int x = x0; x < x1; x++) {
                sums[3 * x] += (in[x] & 255) - (out[x] & 255);
                sums[3 * x + 1] += ((in[x] >> 8) & 255) - ((out[x] >> 8) & 255);
                sums[3 * x + 2] += ((in[x] >> 16) & 255) - ((out[x] >> 16) & 255);
            }
        }
    }
}

// floor(x / n) for the window sums x <= 255 n in 16-bit lanes: (x * m) >> (16 + s) with
// m = ceil(2^(16+s) / n) and 2^s < n. The error x (m n - 2^(16+s)) / (n 2^(16+s)) stays below 1 / n
// while 255 n^2 < 2^(16+s), which 2^s >= n / 2 gives for every n up to 128. Checked once per n.
struct Divide16 {
    int m, s;  // m 0: n is 1, no division
};

Divide16 divide16_for(int n) {
    if (n <= 1) return {0, 0};
    int s = 0;
    while ((2 << s) < n) s++;
    return {(int)((((int64_t)1 << (16 + s)) + n - 1) / n), s};
}

bool divide16_exact(int n) {
    static std::atomic<int8_t> known[129];  // 0 unknown, 1 exact, -1 not
    if (n < 1 || n > 128) return false;
    int8_t k = known[n].load(std::memory_order_relaxed);
    if (!k) {
        const Divide16 d = divide16_for(n);
        k = 1;
        for (int x = 0; x <= 255 * n && k == 1; x++)
            if ((d.m ? (int)(((uint32_t)x * (uint32_t)d.m) >> (16 + d.s)) : x) != x / n) k = -1;
        known[n].store(k, std::memory_order_relaxed);
    }
    return k == 1;
}

#ifdef __SSE2__
// Four columns a step: the sums of B, G, R and A of each column in 16-bit lanes (a window of
// 127 rows sums to at most 32385). The columns past the last whole step go the scalar way.
PIXEL_AVX2 void box_columns_avx2(uint32_t* dst, const uint32_t* src, int n, uint16_t* sums, uint32_t* sums32, int x0,
                                 int x1, int y0, int y1) {
    const int w = render_width, half = n / 2;
    const Divide16 d = divide16_for(n);
    const __m256i m = _mm256_set1_epi16((short)d.m);
    const __m128i shift = _mm_cvtsi32_si128(d.s);
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    const int xe = x0 + ((x1 - x0) & ~3);
    for (int x = x0; x < xe; x += 4) {
        __m256i acc = _mm256_setzero_si256();
        for (int r = y0; r < y0 + n; r++) acc = _mm256_add_epi16(acc, widen4(src + (size_t)r * w + x));
        store8(sums + 4 * x, acc);
    }
    for (int y = y0;; y++) {
        uint32_t* out = dst + (size_t)(y + half) * w;
        const uint32_t* in = src + (size_t)(y + n) * w;
        const uint32_t* old = src + (size_t)y * w;
        const bool last = y + 1 >= y1;
        for (int x = x0; x < xe; x += 4) {
            __m256i sum = load8(sums + 4 * x);
            __m256i q = d.m ? _mm256_srl_epi16(_mm256_mulhi_epu16(sum, m), shift) : sum;
            q = _mm256_permute4x64_epi64(_mm256_packus_epi16(q, q), 0x08);
            _mm_storeu_si128((__m128i*)(out + x), _mm_and_si128(_mm256_castsi256_si128(q), colour));
            if (!last) store8(sums + 4 * x, _mm256_add_epi16(sum, _mm256_sub_epi16(widen4(in + x), widen4(old + x))));
        }
        if (last) break;
    }
    if (xe < x1) box_columns_band(dst, src, n, sums32, xe, x1, y0, y1);
}
#endif

#ifdef __SSE2__
// The row form by prefix sums: P[x] = the sum of columns 0 .. x - 1 per channel in 16-bit lanes,
// wrapping; a window's sum P[x + n] - P[x] is below 32768, so the wrap cancels.
PIXEL_AVX2 void box_rows_avx2(uint32_t* dst, const uint32_t* src, int n, int y0, int y1) {
    const int w = render_width, half = n / 2;
    const Divide16 d = divide16_for(n);
    const __m256i m = _mm256_set1_epi16((short)d.m);
    const __m128i shift = _mm_cvtsi32_si128(d.s);
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    static thread_local std::vector<uint16_t> prefix;
    prefix.resize((size_t)(w + 1) * 4 + 16);
    uint16_t* P = prefix.data();
    const int outputs = w - n + 1;  // output columns half .. half + outputs - 1
    for (int y = y0; y < y1; y++) {
        const uint32_t* s = src + (size_t)y * w;
        uint32_t* out = dst + (size_t)y * w + half;
        __m256i carry = _mm256_setzero_si256();
        _mm_storel_epi64((__m128i*)P, _mm_setzero_si128());
        int x = 0;
        for (; x + 4 <= w; x += 4) {
            __m256i v = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(s + x)));
            v = _mm256_add_epi16(v, _mm256_slli_si256(v, 8));
            v = _mm256_add_epi16(v, _mm256_blend_epi32(_mm256_setzero_si256(), _mm256_permute4x64_epi64(v, 0x50), 0xF0));
            // the running total moves by the block's own total: one add on the chain a step
            store8(P + 4 * (x + 1), _mm256_add_epi16(v, carry));
            carry = _mm256_add_epi16(carry, _mm256_permute4x64_epi64(v, 0xFF));
        }
        for (; x < w; x++)
            for (int c = 0; c < 4; c++) P[4 * (x + 1) + c] = (uint16_t)(P[4 * x + c] + ((s[x] >> (8 * c)) & 255));
        int j = 0;
        for (; j + 4 <= outputs; j += 4) {
            const __m256i sum = _mm256_sub_epi16(load8(P + 4 * (j + n)), load8(P + 4 * j));
            __m256i q = d.m ? _mm256_srl_epi16(_mm256_mulhi_epu16(sum, m), shift) : sum;
            q = _mm256_permute4x64_epi64(_mm256_packus_epi16(q, q), 0x08);
            _mm_storeu_si128((__m128i*)(out + j), _mm_and_si128(_mm256_castsi256_si128(q), colour));
        }
        for (; j < outputs; j++) {
            uint32_t v = 0;
            for (int c = 0; c < 3; c++) {
                const uint32_t sum = (uint16_t)(P[4 * (j + n) + c] - P[4 * j + c]);
                v |= (d.m ? (sum * (uint32_t)d.m) >> (16 + d.s) : sum) << (8 * c);
            }
            out[j] = v;
        }
    }
}
#endif

// The same eight pixels a step: the prefix inside the step by shifts of one, two and four pixels,
// the quotients narrowed to bytes by one instruction.
PIXEL_AVX512 void box_rows_avx512(uint32_t* dst, const uint32_t* src, int n, int y0, int y1) {
    const int w = render_width, half = n / 2;
    const Divide16 d = divide16_for(n);
    const __m512i m = _mm512_set1_epi16((short)d.m);
    const __m128i shift = _mm_cvtsi32_si128(d.s);
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
    const __m512i by1 = _mm512_setr_epi64(0, 0, 1, 2, 3, 4, 5, 6), by2 = _mm512_setr_epi64(0, 0, 0, 1, 2, 3, 4, 5);
    const __m512i by4 = _mm512_setr_epi64(0, 0, 0, 0, 0, 1, 2, 3), last = _mm512_set1_epi64(7);
    static thread_local std::vector<uint16_t> prefix;
    prefix.resize((size_t)(w + 1) * 4 + 32);
    uint16_t* P = prefix.data();
    const int outputs = w - n + 1;
    for (int y = y0; y < y1; y++) {
        const uint32_t* s = src + (size_t)y * w;
        uint32_t* out = dst + (size_t)y * w + half;
        __m512i carry = _mm512_setzero_si512();
        _mm_storel_epi64((__m128i*)P, _mm_setzero_si128());
        int x = 0;
        for (; x + 8 <= w; x += 8) {
            __m512i v = _mm512_cvtepu8_epi16(_mm256_loadu_si256((const __m256i*)(s + x)));
            v = _mm512_add_epi16(v, _mm512_maskz_permutexvar_epi64(0xFE, by1, v));
            v = _mm512_add_epi16(v, _mm512_maskz_permutexvar_epi64(0xFC, by2, v));
            v = _mm512_add_epi16(v, _mm512_maskz_permutexvar_epi64(0xF0, by4, v));
            store16(P + 4 * (x + 1), _mm512_add_epi16(v, carry));
            carry = _mm512_add_epi16(carry, _mm512_maskz_permutexvar_epi64(0xFF, last, v));
        }
        for (; x < w; x++)
            for (int c = 0; c < 4; c++) P[4 * (x + 1) + c] = (uint16_t)(P[4 * x + c] + ((s[x] >> (8 * c)) & 255));
        int j = 0;
        for (; j + 8 <= outputs; j += 8) {
            const __m512i sum = _mm512_sub_epi16(load16(P + 4 * (j + n)), load16(P + 4 * j));
            const __m512i q = d.m ? _mm512_srl_epi16(_mm512_mulhi_epu16(sum, m), shift) : sum;
            _mm256_storeu_si256((__m256i*)(out + j), _mm256_and_si256(_mm512_maskz_cvtepi16_epi8((__mmask32)0xFFFFFFFFu, q), colour));
        }
        for (; j < outputs; j++) {
            uint32_t v = 0;
            for (int c = 0; c < 3; c++) {
                const uint32_t sum = (uint16_t)(P[4 * (j + n) + c] - P[4 * j + c]);
                v |= (d.m ? (sum * (uint32_t)d.m) >> (16 + d.s) : sum) << (8 * c);
            }
            out[j] = v;
        }
    }
}

// Bands of rows, each with sums of its own over whole rows: a band of columns walks every row
// in short pieces a page apart, which the processor fetches far worse than whole rows (four
// column bands ran two to three times slower than one). A band's sums start from its own first
// window.
void box_columns(uint32_t* dst, const uint32_t* src, int n) {
    const int w = render_width;
#ifdef __SSE2__
    const bool wide = pixel_ops_form >= PIXEL_OPS_AVX2 && divide16_exact(n);
#endif
    // a band first sums its window's n rows: bands of at least 2n rows keep that under a third
    // of its work
    const int tops = render_height - n + 1;
    int bands = band_pool_bands();
    if (bands > tops / (2 * n)) bands = tops / (2 * n) > 1 ? tops / (2 * n) : 1;
    band_rows(tops, [&](int y0, int y1) {
        static thread_local std::vector<uint32_t> sums;
        sums.assign((size_t)w * 3, 0);
#ifdef __SSE2__
        if (wide) {
            // on a 64-byte line, so that no 32-byte load or store of the sums is split over two
            static thread_local std::vector<uint16_t> sums16;
            sums16.assign((size_t)w * 4 + 16 + 32, 0);
            uint16_t* at = (uint16_t*)(((uintptr_t)sums16.data() + 63) & ~(uintptr_t)63);
            box_columns_avx2(dst, src, n, at, sums.data(), 0, w, y0, y1);
            return;
        }
#endif
        box_columns_band(dst, src, n, sums.data(), 0, w, y0, y1);
    }, bands);
}

// The n / 2 edge columns of every row, mirrored from inside.
void mirror_columns(uint32_t* frame, int n) {
    const int w = render_width, half = n / 2;
    for (int y = 0; y < render_height; y++) {
        uint32_t* row = frame + (size_t)y * w;
        for (int i = 0; i < half; i++) {
            row[i] = row[n - 1 - i];
            row[w - 1 - i] = row[w - 1 + i - n];
        }
    }
}

void mirror_rows(uint32_t* frame, int n) {
    const int w = render_width, h = render_height, half = n / 2;
    const size_t bytes = (size_t)w * 4;
    for (int i = 0; i < half; i++) {
        memcpy(frame + (size_t)i * w, frame + (size_t)(n - 1 - i) * w, bytes);
        memcpy(frame + (size_t)(h - 1 - i) * w, frame + (size_t)(h - 1 + i - n) * w, bytes);
    }
}

// Row of coltab for a previous-frame pixel: level x (B + G + R) / 3 / 255.
inline const uint8_t* luma_row(uint32_t p) {
    const int s = byte_at(p, 0) + byte_at(p, 1) + byte_at(p, 2);
    return coltab[mixer.lumasatur_table[mixer.div3_table[s]]];
}

void lumasatur_table_build(int level) {
    for (int v = 0; v < 256; v++) mixer.lumasatur_table[v] = (uint8_t)(level * v / 255);
}

}  // namespace

int blur_window_clamp(int n, int size) {
    if (n < 1) n = 1;
    while (n > 1 && n + n / 2 + 1 > size) n--;
    return n;
}

void blur_motion(int level) {
    if (!blur_frames()) return;
    level = clamp_int(level, 1, 127);
    // at 127 the previous picture stays as it is
    const int k = level == 127 ? 0 : 255 - 2 * level;
    mmx_blend_const(mixer.blur_prev_frame, main_screen, k, -1);
    blur_exchange();
}

void blur_lumasatur(int level) {
    if (!blur_frames() || !coltab) return;
    lumasatur_table_build(clamp_int(level, 1, 127));
    uint32_t* p = mixer.blur_prev_frame;
    const uint32_t* w = main_screen;
    const uint8_t* clamp = mixer.clamp_table;
    band_span((int)frame_pixels(), 8, 16384, [&](int i0, int i1) {
        for (int i = i0; i < i1; i++) {
            const uint32_t pp = p[i], wp = w[i];
            const uint8_t* row = luma_row(pp);
            p[i] = (pp & 0xFF000000u) | clamp[byte_at(wp, 0) + row[byte_at(pp, 0)]] |
                   (uint32_t)clamp[byte_at(wp, 1) + row[byte_at(pp, 1)]] << 8 |
                   (uint32_t)clamp[byte_at(wp, 2) + row[byte_at(pp, 2)]] << 16;
        }
    });
    blur_exchange();
}

void blur_luma(int level) {
    if (!blur_frames() || !coltab) return;
    lumasatur_table_build(clamp_int(level, 1, 127));
    uint32_t* p = mixer.blur_prev_frame;
    const uint32_t* w = main_screen;
    const uint8_t* clamp = mixer.clamp_table;
    band_span((int)frame_pixels(), 8, 16384, [&](int i0, int i1) {
        for (int i = i0; i < i1; i++) {
            const uint32_t pp = p[i], wp = w[i];
            const int s = byte_at(pp, 0) + byte_at(pp, 1) + byte_at(pp, 2);
            const int k = mixer.lumasatur_table[mixer.div3_table[s]];
            const uint8_t* keep = coltab[k];
            const uint8_t* take = coltab[127 - k];
            p[i] = (pp & 0xFF000000u) | clamp[keep[byte_at(pp, 0)] + take[byte_at(wp, 0)]] |
                   (uint32_t)clamp[keep[byte_at(pp, 1)] + take[byte_at(wp, 1)]] << 8 |
                   (uint32_t)clamp[keep[byte_at(pp, 2)] + take[byte_at(wp, 2)]] << 16;
        }
    });
    blur_exchange();
}

void blur_horizontal(int level) {
    if (!blur_frames()) return;
    const int n = blur_window_clamp(clamp_int(level, 1, 127), render_width);
    box_rows(mixer.blur_prev_frame, main_screen, n);
    blur_exchange();
    mirror_columns(main_screen, n);
}

void blur_vertical(int level) {
    if (!blur_frames()) return;
    const int n = blur_window_clamp(clamp_int(level, 1, 127), render_height);
    box_columns(mixer.blur_prev_frame, main_screen, n);
    blur_exchange();
    mirror_rows(main_screen, n);
}

void blur_gausian(int level) {
    blur_horizontal(level);
    blur_vertical(level);
}

// ---------------------------------------------------------------------------------------------
// Time distortion

void tdistort_cache_clear() {
    tdistort.cache_level = -1;
    tdistort.cache_map = -1;
}

void tdistort_remap(int level, const uint8_t* map) {
    uint8_t* out = mixer.time_distort_map_bytes;
    if (!out || !map) return;
    // twice a level of up to 255 reaches 510: the kernel's lanes take it and saturate at 255
    const int k = clamp_int(2 * level, 0, 510);
    const size_t n = frame_pixels();
    mmx_scale_quarter(reinterpret_cast<uint32_t*>(out), reinterpret_cast<const uint32_t*>(map), k);
    // the kernel takes pairs of four-byte groups; the bytes beyond them one by one
    const size_t done = ((n / 4) & ~(size_t)1) * 4;
    for (size_t i = done; i < n; i++) {
        const int v = (map[i] * k) >> 8;
        out[i] = (uint8_t)(v > 255 ? 255 : v);
    }
}

// The map that the time distortion takes from the fader maps; null when none fits the frame.
static const uint8_t* tdistort_fader_map(int index) {
    const FaderMap* m = fader_map_get(index);
    if (!m || !m->map.pixels || m->map.kind != PICTURE_KIND_GRAY8) return nullptr;
    if (m->map.width != render_width || m->map.height != render_height) return nullptr;
    return static_cast<const uint8_t*>(m->map.pixels);
}

void tdistort_apply(int level, uint32_t* frame) {
    uint32_t* const* history = mixer.time_distort_history;
    if (!frame || !history[0] || !mixer.time_distort_map_bytes) return;
    const int pos = clamp_int(tdistort.position, 0, TIME_DISTORT_HISTORY - 1);
    if (mixer.time_distort_type == TDISTORT_FRAMEMAP) {
        if (!temp_frame) return;
        uint8_t* luma = reinterpret_cast<uint8_t*>(temp_frame);
        mmx_luma8(luma, history[pos]);
        tdistort_remap(level, luma);
        tdistort_cache_clear();
    } else if (level != tdistort.cache_level || mixer.time_distort_map != tdistort.cache_map) {
        const uint8_t* map = tdistort_fader_map(mixer.time_distort_map);
        // without a map there are no ages: the frame stays as it is
        if (!map) return;
        tdistort_remap(level, map);
        tdistort.cache_level = level;
        tdistort.cache_map = mixer.time_distort_map;
    }

    // age[0] is the frame before the current one, age[15] the oldest, age[16] the current frame
    const uint32_t* age[TIME_DISTORT_HISTORY];
    for (int i = 0; i < TIME_DISTORT_HISTORY; i++) age[16 - i] = history[(pos + i) % TIME_DISTORT_HISTORY];
    const uint8_t* map = mixer.time_distort_map_bytes;
    const size_t n = frame_pixels();
    if (mixer.time_distort_type == TDISTORT_FAST) {
        band_span((int)n, 8, 16384, [&](int i0, int i1) {
            for (int i = i0; i < i1; i++) frame[i] = age[map[i] >> 4][i];
        });
        return;
    }
    tdistort_mix(frame, age, map, (int)n);
}

namespace {

void tdistort_mix_pixels(uint32_t* frame, const uint32_t* const* age, const uint8_t* map, int i0, int i1) {
    for (int i = i0; i < i1; i++) {
        const int m = map[i];
        const uint32_t a = age[m >> 4][i], b = age[(m >> 4) + 1][i];
        const int f = m & 15;
        uint32_t out = 0;
        for (int k = 0; k < 4; k++) {
            const int ca = byte_at(a, k);
            const int v = ca + (byte_at(b, k) - ca) * f / 16;
            out |= (uint32_t)clamp_int(v, 0, 255) << (8 * k);
        }
        frame[i] = out;
    }
}

#ifdef __SSE2__
// (b - a) x f / 16 in 16-bit lanes: the product stays within +-3825, and C's division truncates
// towards zero, so a negative product is raised by 15 before the arithmetic shift. The result
// lies between a and b, so the clamp never bites.
inline __m128i tdistort_lanes(__m128i a16, __m128i b16, __m128i f16) {
    const __m128i p = _mm_mullo_epi16(_mm_sub_epi16(b16, a16), f16);
    return _mm_add_epi16(a16, _mm_srai_epi16(_mm_add_epi16(p, _mm_and_si128(_mm_srai_epi16(p, 15), _mm_set1_epi16(15))), 4));
}

void tdistort_mix_sse2(uint32_t* frame, const uint32_t* const* age, const uint8_t* map, int i0, int i1) {
    const __m128i zero = _mm_setzero_si128();
    int i = i0;
    for (; i + 4 <= i1; i += 4) {
        const int m0 = map[i], m1 = map[i + 1], m2 = map[i + 2], m3 = map[i + 3];
        const __m128i a = _mm_setr_epi32((int)age[m0 >> 4][i], (int)age[m1 >> 4][i + 1], (int)age[m2 >> 4][i + 2],
                                         (int)age[m3 >> 4][i + 3]);
        const __m128i b = _mm_setr_epi32((int)age[(m0 >> 4) + 1][i], (int)age[(m1 >> 4) + 1][i + 1],
                                         (int)age[(m2 >> 4) + 1][i + 2], (int)age[(m3 >> 4) + 1][i + 3]);
        const __m128i f_lo = _mm_setr_epi16(m0 & 15, m0 & 15, m0 & 15, m0 & 15, m1 & 15, m1 & 15, m1 & 15, m1 & 15);
        const __m128i f_hi = _mm_setr_epi16(m2 & 15, m2 & 15, m2 & 15, m2 & 15, m3 & 15, m3 & 15, m3 & 15, m3 & 15);
        const __m128i lo = tdistort_lanes(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), f_lo);
        const __m128i hi = tdistort_lanes(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), f_hi);
        _mm_storeu_si128((__m128i*)(frame + i), _mm_packus_epi16(lo, hi));
    }
    tdistort_mix_pixels(frame, age, map, i, i1);
}

// Pixels ahead whose two age lines are fetched before they are needed. Neighbours read their ages
// from up to 17 frames in short pieces a row, which the hardware's stream prefetch does not follow.
constexpr int TDISTORT_AHEAD = 1024;

PIXEL_AVX2 inline __m256i tdistort_lanes8(__m256i a16, __m256i b16, __m256i f16) {
    const __m256i p = _mm256_mullo_epi16(_mm256_sub_epi16(b16, a16), f16);
    return _mm256_add_epi16(
        a16, _mm256_srai_epi16(_mm256_add_epi16(p, _mm256_and_si256(_mm256_srai_epi16(p, 15), _mm256_set1_epi16(15))), 4));
}

// Eight pixels a step. Fader maps are smooth, so eight neighbours mostly share their two ages:
// then the two frames are read with wide loads, else pixel by pixel.
PIXEL_AVX2 void tdistort_mix_avx2(uint32_t* frame, const uint32_t* const* age, const uint8_t* map, int i0, int i1) {
    const __m256i low4 = _mm256_set1_epi32(15);
    int i = i0;
    for (; i + 8 <= i1; i += 8) {
        if ((i & 15) == 0 && i + TDISTORT_AHEAD < i1) {
            const int k = map[i + TDISTORT_AHEAD] >> 4;
            _mm_prefetch((const char*)(age[k] + i + TDISTORT_AHEAD), _MM_HINT_T0);
            _mm_prefetch((const char*)(age[k + 1] + i + TDISTORT_AHEAD), _MM_HINT_T0);
        }
        uint64_t bytes;
        memcpy(&bytes, map + i, 8);
        const int m0 = (int)(bytes & 255) >> 4;
        __m256i a, b;
        if (((bytes ^ (uint64_t)(bytes & 255) * 0x0101010101010101ull) & 0xF0F0F0F0F0F0F0F0ull) == 0) {
            a = load8(age[m0] + i);
            b = load8(age[m0 + 1] + i);
        } else {
            alignas(32) uint32_t pa[8], pb[8];
            for (int k = 0; k < 8; k++) {
                const int m = map[i + k] >> 4;
                pa[k] = age[m][i + k];
                pb[k] = age[m + 1][i + k];
            }
            a = _mm256_load_si256((const __m256i*)pa);
            b = _mm256_load_si256((const __m256i*)pb);
        }
        __m256i f = _mm256_and_si256(_mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)(map + i))), low4);
        f = _mm256_or_si256(f, _mm256_slli_epi32(f, 16));
        const __m256i lo = tdistort_lanes8(lo16x8(a), lo16x8(b), _mm256_unpacklo_epi32(f, f));
        const __m256i hi = tdistort_lanes8(hi16x8(a), hi16x8(b), _mm256_unpackhi_epi32(f, f));
        store8(frame + i, _mm256_packus_epi16(lo, hi));
    }
    tdistort_mix_sse2(frame, age, map, i, i1);
}

#ifdef PIXEL_OPS_HAVE_AVX512
PIXEL_AVX512 inline __m512i tdistort_lanes16(__m512i a16, __m512i b16, __m512i f16) {
    const __m512i p = _mm512_mullo_epi16(_mm512_sub_epi16(b16, a16), f16);
    return _mm512_add_epi16(
        a16, _mm512_srai_epi16(_mm512_add_epi16(p, _mm512_and_si512(_mm512_srai_epi16(p, 15), _mm512_set1_epi16(15))), 4));
}

// Sixteen pixels a step. The ages of a step are loaded whole for its first pixel's age and then,
// where its pixels differ, with masked loads one age at a time (a fader map's ring edge mostly
// brings two).
PIXEL_AVX512 void tdistort_mix_avx512(uint32_t* frame, const uint32_t* const* age, const uint8_t* map, int i0, int i1) {
    const __m128i nibble = _mm_set1_epi8(15);
    int i = i0;
    for (; i + 16 <= i1; i += 16) {
        if (i + TDISTORT_AHEAD < i1) {
            const int k = map[i + TDISTORT_AHEAD] >> 4;
            _mm_prefetch((const char*)(age[k] + i + TDISTORT_AHEAD), _MM_HINT_T0);
            _mm_prefetch((const char*)(age[k + 1] + i + TDISTORT_AHEAD), _MM_HINT_T0);
        }
        const __m128i m = _mm_loadu_si128((const __m128i*)(map + i));
        const __m128i ages = _mm_and_si128(_mm_srli_epi16(m, 4), nibble);
        const int k0 = map[i] >> 4;
        __m512i a = load16(age[k0] + i), b = load16(age[k0 + 1] + i);
        __mmask16 left = _mm_cmpneq_epi8_mask(ages, _mm_set1_epi8((char)k0));
        if (left) {
            const __m512i lanes = _mm512_maskz_cvtepu8_epi32((__mmask16)0xFFFF, ages);
            do {
                const int k = map[i + __builtin_ctz(left)] >> 4;
                const __mmask16 mk = _mm512_cmpeq_epi32_mask(lanes, _mm512_set1_epi32(k));
                a = _mm512_mask_loadu_epi32(a, mk, age[k] + i);
                b = _mm512_mask_loadu_epi32(b, mk, age[k + 1] + i);
                left = (__mmask16)(left & ~mk);
            } while (left);
        }
        const __m512i f32 = _mm512_maskz_cvtepu8_epi32((__mmask16)0xFFFF, _mm_and_si128(m, nibble));
        const __m512i f = _mm512_or_si512(f32, _mm512_maskz_slli_epi32((__mmask16)0xFFFF, f32, 16));
        const __m512i lo = tdistort_lanes16(lo16x16(a), lo16x16(b), unpacklo32x16(f, f));
        const __m512i hi = tdistort_lanes16(hi16x16(a), hi16x16(b), unpackhi32x16(f, f));
        store16(frame + i, _mm512_packus_epi16(lo, hi));
    }
    tdistort_mix_avx2(frame, age, map, i, i1);
}
#endif
#endif

}  // namespace

void tdistort_mix(uint32_t* frame, const uint32_t* const* age, const uint8_t* map, int n) {
    band_span(n, 8, 16384, [&](int i0, int i1) {
#ifdef __SSE2__
#ifdef PIXEL_OPS_HAVE_AVX512
        if (pixel_ops_form >= PIXEL_OPS_AVX512)
            tdistort_mix_avx512(frame, age, map, i0, i1);
        else
#endif
        if (pixel_ops_form >= PIXEL_OPS_AVX2)
            tdistort_mix_avx2(frame, age, map, i0, i1);
        else
            tdistort_mix_sse2(frame, age, map, i0, i1);
#else
        tdistort_mix_pixels(frame, age, map, i0, i1);
#endif
    });
}

void blur_scalar::tdistort_mix(uint32_t* frame, const uint32_t* const* age, const uint8_t* map, int n) {
    tdistort_mix_pixels(frame, age, map, 0, n);
}

void tdistort_frame(uint32_t* frame, uint8_t* first_use) {
    uint32_t* const* history = mixer.time_distort_history;
    if (!frame || !first_use || !history[0]) return;
    int level = mixer.time_distort;
    if (mixer.time_distort_gen) level = generator_apply(level, &mixer.gen, 0, 127);
    const size_t bytes = frame_pixels() * 4;
    if (!*first_use) {
        // 17 frames written in one frame: in bands
        const size_t row = (size_t)render_width;
        band_rows(render_height, [&](int y0, int y1) {
            for (int k = 0; k < TIME_DISTORT_HISTORY; k++)
                memcpy(history[k] + y0 * row, frame + y0 * row, (size_t)(y1 - y0) * row * 4);
        });
        *first_use = 1;
    }
    tdistort.position = clamp_int(tdistort.position, 0, TIME_DISTORT_HISTORY - 1);
    memcpy(history[tdistort.position], frame, bytes);
    if (level != 0) tdistort_apply(level, frame);
    tdistort.position = (tdistort.position + 1) % TIME_DISTORT_HISTORY;
}
