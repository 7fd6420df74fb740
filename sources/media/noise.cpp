#include "sources/media/noise.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/band_pool.h"
#include "base/frame.h"
#include "base/log.h"
#include "base/options.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/pixel_avx2.h"
#include "mixer/sources.h"

static NoiseParams noise_params;

static Picture* noise_picture_array[NOISE_PICTURES_MAX];
PictureList noise_pictures = {noise_picture_array, NOISE_PICTURES_MAX, 0};

// The render size the slot images were made for: a frame of another size is not drawn into them.
static int noise_frames_width, noise_frames_height;

constexpr int NOISE_BLUR_MAX = 127;  // the weights index the blend table as a and 127 - a

// Parameter keys of the block in the order they are written; the "seq" lines follow them, then
// "attr_pos" and the keys of the current picture's record.
static const ParamKey noise_keys[] = {
    PARAM_KEY(NoiseParams, pic, PARAM_PICTURE, .pictures = &noise_pictures),
    PARAM_KEY(NoiseParams, pic_rand, PARAM_BYTE),  // read as a real number
    PARAM_KEY(NoiseParams, pic_seq, PARAM_BYTE),
    {},
};
static const ParamKey noise_attr_keys[] = {
    PARAM_KEY(NoiseAttr, attr_add, PARAM_INT),
    PARAM_KEY(NoiseAttr, attr_addw, PARAM_INT),
    PARAM_KEY(NoiseAttr, attr_hadd, PARAM_INT),
    PARAM_KEY(NoiseAttr, attr_hadd_rand, PARAM_BYTE),
    PARAM_KEY(NoiseAttr, attr_blur, PARAM_BYTE, .lo = 0, .hi = NOISE_BLUR_MAX),
    PARAM_KEY(NoiseAttr, attr_blur_type, PARAM_BYTE),
    {},
};

int noise_strip_rows(const Picture* picture) {
    if (!picture || !picture->pixels || picture->width <= 0 || picture->height <= 0 || render_width <= 0) return 0;
    // a picture narrower than the render width holds fewer screen-wide rows than its height
    int64_t rows = (int64_t)picture->width * picture->height / render_width;
    if (rows > picture->height) rows = picture->height;
    return rows > 8 ? (int)rows : 0;
}

// The record of the current picture; null for a picture index outside the block.
static NoiseAttr* noise_current(NoiseParams* p) {
    if (p->pic < 0 || p->pic >= NOISE_PICTURES_MAX) return nullptr;
    return &p->attr[p->pic];
}

static void noise_attr_defaults(NoiseAttr* a) {
    memset(a, 0, sizeof *a);
    a->attr_add = render_height - 10;
    a->attr_addw = render_width;
    a->attr_blur = 63;
}

// A real value for attr_pos in full double precision: sign, digits, fraction; nothing else.
// 0 when the value is not finite (a run of digits too long for a double).
static int noise_read_real(const char* value, double* out) {
    char text[LINE_FIELD_MAX];
    size_t n = 0;
    const char* s = value;
    if (*s == '+' || *s == '-') text[n++] = *s++;
    while (*s >= '0' && *s <= '9' && n < sizeof text - 2) text[n++] = *s++;
    if (*s == '.') {
        text[n++] = *s++;
        while (*s >= '0' && *s <= '9' && n < sizeof text - 1) text[n++] = *s++;
    }
    text[n] = 0;
    double v = strtod(text, nullptr);
    if (!std::isfinite(v)) return 0;
    *out = v;
    return 1;
}

// A real truncated to a byte, as an integer conversion would wrap it, for any size of value.
static uint8_t noise_byte_from_real(double v) {
    double m = std::fmod(std::trunc(v), 256.0);
    if (m < 0) m += 256.0;
    return (uint8_t)m;
}

// Handlers, in message order.

static int noise_load(ModuleCall* call) {
    if (!frame_alloc_kept(SLOT_KEEPER_NOISE)) call->load_failed = 1;
    noise_frames_width = render_width;
    noise_frames_height = render_height;
    if (call->load_failed) return 0;

    char list_name[LINE_FIELD_MAX + 16];
    snprintf(list_name, sizeof list_name, "noise\\%s", option_text(OPT_NOISE_LIST));
    const PictureListFile file = {list_name, "noise\\%s", "noise error load %s", nullptr, 512, 1, picture_fits_any};
    if (picture_list_load(&noise_pictures, &file, call->name) < 0) log_line("noise error access %s", list_name);
    return 0;
}

static int noise_reset(ModuleCall*) {
    memset(&noise_params, 0, sizeof noise_params);
    for (int i = 0; i < noise_pictures.count && i < NOISE_PICTURES_MAX; i++) noise_attr_defaults(&noise_params.attr[i]);
    return 0;
}

static int noise_tick(ModuleCall* call) {
    NoiseParams* p = (NoiseParams*)call->params;
    if (!p) return 0;
    const int e = call->elapsed;
    for (int i = 0; i < noise_pictures.count && i < NOISE_PICTURES_MAX; i++) {
        const int rows = noise_strip_rows(noise_pictures.pictures[i]);
        // a picture too small for a strip has no scroll range, and the wrap below could not end
        if (!rows) continue;
        const double range = (double)(rows - 8) * render_width;
        NoiseAttr* a = &p->attr[i];
        // the product as an integer, wide enough for any values a line can set
        const __int128 product = (__int128)e * a->attr_add * a->attr_addw;
        a->attr_pos += (double)product / 19.0;
        // the remainder is what repeated subtracting or adding of the range leaves, in one step
        if (a->attr_pos >= range || a->attr_pos < 0) {
            a->attr_pos = std::fmod(a->attr_pos, range);
            if (a->attr_pos < 0) a->attr_pos += range;
            if (a->attr_pos >= range) a->attr_pos -= range;
        }
    }
    return 0;
}

// A key's step on a value a line may have set to the end of the int range: it wraps, as 32 bits do.
static inline int32_t noise_step(int32_t v, int32_t d) { return (int32_t)((uint32_t)v + (uint32_t)d); }

static int noise_key(ModuleCall* call) {
    NoiseParams* p = (NoiseParams*)call->params;
    if (!p) return 0;
    const uint8_t key = picture_source_key_down(call);
    if (!key) return 0;
    const int count = noise_pictures.count;
    if (key >= '0' && key <= '9') {
        const int pick = key == '0' ? 9 : key - '1';
        // only existing pictures are recorded: sequence playback uses the entries unchecked
        if (pick >= count) return 0;
        p->pic = pick;
        p->seq[p->seq_pos % 8] = (uint8_t)pick;
        p->seq_pos = (uint8_t)((p->seq_pos + 1) % 8);
        return 0;
    }
    switch (key) {
    case 'O': p->pic_seq = !p->pic_seq; return 0;
    case 'P': p->pic_rand = !p->pic_rand; return 0;
    case 'Q': p->pic = picture_step_prev(p->pic, count); return 0;
    case 'W': p->pic = picture_step_next(p->pic, count); return 0;
    default: break;
    }
    NoiseAttr* a = noise_current(p);
    if (!a) return 0;
    switch (key) {
    case 'A': a->attr_add = noise_step(a->attr_add, 2); break;
    case 'S':
        if (a->attr_add > 2) a->attr_add -= 2;
        break;
    case 'D': a->attr_add = 2; break;
    case 'F': a->attr_add = render_height > 0 ? util_rand() % render_height : 0; break;
    case 'B': a->attr_addw = noise_step(a->attr_addw, -1); break;
    case 'N': a->attr_addw = noise_step(a->attr_addw, 1); break;
    case 'M': a->attr_addw = render_width; break;
    case 'C': a->attr_hadd = 0; break;
    case 'X': a->attr_hadd = noise_step(a->attr_hadd, 1); break;
    case 'Z': a->attr_hadd = noise_step(a->attr_hadd, -1); break;
    case 'V': a->attr_hadd_rand = !a->attr_hadd_rand; break;
    case 'J': a->attr_blur = 63; break;
    // the weight wraps inside 0..127, the rows of the blend table it and its complement use
    case 'K': a->attr_blur = (uint8_t)(a->attr_blur == 0 ? NOISE_BLUR_MAX : a->attr_blur - 1); break;
    case 'L': a->attr_blur = (uint8_t)(a->attr_blur >= NOISE_BLUR_MAX ? 0 : a->attr_blur + 1); break;
    case 'G': a->attr_blur_type = !a->attr_blur_type; break;
    case 'H': a->blur_rand = !a->blur_rand; break;
    default: break;
    }
    return 0;
}

static inline uint8_t noise_mix(const uint8_t* fore, const uint8_t* back, uint8_t picture, uint8_t image) {
    // additive weights can sum past white; they stop there
    const int v = fore[picture] + back[image];
    return (uint8_t)(v > 255 ? 255 : v);
}

#if defined(__SSE2__)
// The formula rows' bytes of sixteen bytes v: min(255, v k / 127), k in every 16-bit lane. The
// quotient first misses at 33654, whose true quotient is past 255 already: the pack holds both at
// 255.
static inline __m128i noise_weigh(__m128i v, __m128i k) {
    const __m128i zero = _mm_setzero_si128();
    return _mm_packus_epi16(div127_epu16(_mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), k)),
                            div127_epu16(_mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), k)));
}

#endif

#if defined(PIXEL_OPS_HAVE_AVX2)
PIXEL_AVX2 static inline __m256i noise_weigh(__m256i v, __m256i k) {
    return _mm256_packus_epi16(div127_epu16(_mm256_mullo_epi16(lo16x8(v), k)), div127_epu16(_mm256_mullo_epi16(hi16x8(v), k)));
}
#endif

// One row of w pixels mixed through the table's rows a and b (grey pictures give one byte a pixel).
static void noise_mix_row_scalar(uint8_t* out, const uint8_t* src, bool grey, int a, int b, int w) {
    const uint8_t* fore = coltab[a];
    const uint8_t* back = coltab[b];
    if (grey) {
        for (int x = 0; x < w; x++, out += 4) {
            out[0] = noise_mix(fore, back, src[x], out[0]);
            out[1] = noise_mix(fore, back, src[x], out[1]);
            out[2] = noise_mix(fore, back, src[x], out[2]);
        }
        return;
    }
    for (int x = 0; x < w; x++, out += 4, src += 4) {
        out[0] = noise_mix(fore, back, src[0], out[0]);
        out[1] = noise_mix(fore, back, src[1], out[1]);
        out[2] = noise_mix(fore, back, src[2], out[2]);
    }
}

#if defined(__SSE2__)
// Four pixels a step, as noise_mix through formula rows a and b; the rest one by one.
static void noise_mix_row_sse2(uint8_t* out, const uint8_t* src, bool grey, int a, int b, int w) {
    const __m128i ka = _mm_set1_epi16((short)a), kb = _mm_set1_epi16((short)b);
    const __m128i alpha = _mm_set1_epi32((int)0xFF000000u);
    int x = 0;
    for (; x + 4 <= w; x += 4) {
        __m128i pic;
        if (grey) {
            int32_t four;
            memcpy(&four, src + x, 4);
            pic = _mm_cvtsi32_si128(four);
            pic = _mm_unpacklo_epi8(pic, pic);
            pic = _mm_unpacklo_epi16(pic, pic);
        } else {
            pic = _mm_loadu_si128((const __m128i*)(src + 4 * (size_t)x));
        }
        const __m128i image = _mm_loadu_si128((const __m128i*)(out + 4 * (size_t)x));
        const __m128i mixed = _mm_adds_epu8(noise_weigh(pic, ka), noise_weigh(image, kb));
        _mm_storeu_si128((__m128i*)(out + 4 * (size_t)x), _mm_or_si128(_mm_and_si128(image, alpha), _mm_andnot_si128(alpha, mixed)));
    }
    noise_mix_row_scalar(out + 4 * (size_t)x, grey ? src + x : src + 4 * (size_t)x, grey, a, b, w - x);
}
#endif

#if defined(PIXEL_OPS_HAVE_AVX2)
// Eight pixels a step; a grey picture's bytes are spread to the pixel's channels by a multiply.
PIXEL_AVX2 static void noise_mix_row_avx2(uint8_t* out, const uint8_t* src, bool grey, int a, int b, int w) {
    const __m256i ka = _mm256_set1_epi16((short)a), kb = _mm256_set1_epi16((short)b);
    const __m256i alpha = _mm256_set1_epi32((int)0xFF000000u);
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        __m256i pic;
        if (grey) {
            const __m128i eight = _mm_loadl_epi64((const __m128i*)(src + x));
            pic = _mm256_mullo_epi32(_mm256_cvtepu8_epi32(eight), _mm256_set1_epi32(0x01010101));
        } else {
            pic = load8(src + 4 * (size_t)x);
        }
        const __m256i image = load8(out + 4 * (size_t)x);
        const __m256i mixed = _mm256_adds_epu8(noise_weigh(pic, ka), noise_weigh(image, kb));
        store8(out + 4 * (size_t)x, select8(alpha, image, mixed));
    }
    noise_mix_row_sse2(out + 4 * (size_t)x, grey ? src + x : src + 4 * (size_t)x, grey, a, b, w - x);
}
#endif

// The lanes compute the table's rows, so they serve only where rows a and b are the formula.
const Form<NoiseMixRow> noise_mix_forms[NOISE_MIX_FORMS] = {
#if defined(PIXEL_OPS_HAVE_AVX2)
    {SIMD_AVX2, 0, noise_mix_row_avx2, "avx2"},
#endif
    {SIMD_SSE2, 0, noise_mix_row_sse2, "sse2"},
    {SIMD_SCALAR, 0, noise_mix_row_scalar, "scalar"},
};
FORM_FAMILY(NoiseMixRow, noise_mix_form, noise_mix_forms);

// Mixes the picture's strip into the slot image q and copies q to the frame T: H rows of W pixels
// read from the strip position `offset`, each row followed by `shear` skipped pixels, restarting at
// row 4 past the strip's end. Each row goes to the frame as soon as it is mixed, while in cache.
static void noise_mix_strip(uint32_t* T, uint32_t* q, const Picture* picture, int rows, double offset, int shear,
                            int a, int b) {
    const int W = render_width, H = render_height;
    const int64_t range = (int64_t)(rows - 8) * W;
    // a position set by a parameter line has not been through a tick's wrap
    int64_t start = (int64_t)std::fmod(std::trunc(offset), (double)range);
    if (start < 0) start += range;
    const int64_t first = 4 * (int64_t)W, end = first + range;
    // the position never moves back, so it cannot leave the picture's start
    const int64_t advance = W + shear > 0 ? (int64_t)W + shear : 0;
    // the lanes compute the table's rows, where they are the formula
    const bool lanes = coltab_row_is_formula(a) && coltab_row_is_formula(b);
    // each row's strip position first, so that the rows can be mixed in bands
    static thread_local int64_t row_pos[RENDER_HEIGHT_MAX];
    int64_t pos = first + start;
    for (int y = 0; y < H; y++) {
        row_pos[y] = pos;
        pos += advance;
        if (pos >= end) pos = first;
    }
    const int64_t* at = row_pos;
    const NoiseMixRow mix_row = lanes ? noise_mix_form : noise_mix_row_scalar;
    band_rows(H, [&](int y0, int y1) {
        for (int y = y0; y < y1; y++) {
            uint8_t* out = (uint8_t*)(q + (size_t)y * (size_t)W);
            const bool grey = picture->kind == PICTURE_KIND_GRAY8;
            const uint8_t* src = grey ? (const uint8_t*)picture->pixels + at[y]
                                      : (const uint8_t*)((const uint32_t*)picture->pixels + at[y]);
            mix_row(out, src, grey, a, b, W);
            if (T != q) memcpy(T + (size_t)y * (size_t)W, out, (size_t)W * 4);
        }
    }, band_count(H, 16, 4));
}

static int noise_frame(ModuleCall* call) {
    NoiseParams* p = (NoiseParams*)call->params;
    if (!p || !call->frame || !*call->frame) return 0;
    const int slot = call->slot;
    const int count = noise_pictures.count;
    uint32_t* q = slot < 4 ? noise_slot_frames[slot] : nullptr;
    if (count == 0 || !q || noise_frames_width != render_width || noise_frames_height != render_height || !coltab) {
        frame_clear(*call->frame);
        return 0;
    }
    int pic = p->pic;
    if (p->pic_seq)
        pic = p->seq[util_rand() % 8];
    else if (p->pic_rand && util_rand() % 4 != 3)
        pic = util_rand() % count;
    if (pic < 0 || pic >= count) pic = 0;
    const NoiseAttr* at = &p->attr[pic];
    const int shear = at->attr_hadd_rand ? util_rand() % 10 - 4 : at->attr_hadd;
    int a, b;
    if (!at->blur_rand) {
        a = at->attr_blur > NOISE_BLUR_MAX ? NOISE_BLUR_MAX : at->attr_blur;
        b = at->attr_blur_type ? a : NOISE_BLUR_MAX - a;
    } else if (!at->attr_blur_type) {
        a = util_rand() % 64 + 32;
        b = NOISE_BLUR_MAX - a;
    } else {
        a = b = util_rand() % 128 + 32;
    }
    const Picture* picture = noise_pictures.pictures[pic];
    // a picture too small for a strip leaves the image as it is
    const int rows = noise_strip_rows(picture);
    if (rows)
        noise_mix_strip(*call->frame, q, picture, rows, at->attr_pos, shear, a, b);
    else
        frame_copy(*call->frame, q);
    return 0;
}

static int noise_write_params(ModuleCall* call) {
    NoiseParams* p = (NoiseParams*)call->params;
    if (!p) return 0;
    char text[PARAM_LINE_MAX];
    param_keys_write(call, noise_keys, p);
    for (int i = 0; i < 8; i++) {
        snprintf(text, sizeof text, "seq,%d,%d", i, p->seq[i]);
        if (call->write_line) call->write_line(text);
    }
    const NoiseAttr* a = noise_current(p);
    if (!a) return 0;
    snprintf(text, sizeof text, "attr_pos,%f", a->attr_pos);
    if (call->write_line) call->write_line(text);
    param_keys_write(call, noise_attr_keys, a);
    return 0;
}

static int noise_read_param(ModuleCall* call) {
    NoiseParams* p = (NoiseParams*)call->params;
    if (!p || !call->line) return 0;
    ParamLine line;
    param_line_split(call->line, &line);
    const char* key = line.key;
    const char* value = line.value;
    if (!strcmp(key, "pic_rand")) {
        double v = 0;
        if (noise_read_real(value, &v)) p->pic_rand = noise_byte_from_real(v);
        return 0;
    }
    if (!strcmp(key, "seq")) {
        char third[LINE_FIELD_MAX];
        line_value2(call->line, third);
        const int slot = clamp_int(param_int(value), 0, 7);
        // only indices of the list: sequence playback uses the entries unchecked
        const int index = param_int(third);
        if (index >= 0 && index < noise_pictures.count) p->seq[slot] = (uint8_t)index;
        return 0;
    }
    if (param_keys_read(noise_keys, p, &line)) return 0;
    NoiseAttr* a = noise_current(p);
    if (!a) return 0;
    if (!strcmp(key, "attr_pos")) {
        double v = 0;
        if (noise_read_real(value, &v)) a->attr_pos = v;
        return 0;
    }
    param_keys_read(noise_attr_keys, a, &line);
    return 0;
}

static int noise_post_load(ModuleCall* call) {
    PICTURE_LIST_ADOPT(&noise_pictures, call->name, picture_fits_any);
    return 0;
}

static const ModuleHandlers noise_handlers = {
    .load = noise_load, .reset = noise_reset, .tick = noise_tick, .key = noise_key, .frame = noise_frame,
    .write_params = noise_write_params, .read_param = noise_read_param, .post_load = noise_post_load,
};

void noise_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(noise_handlers, message, call, &noise_params, (int32_t)sizeof noise_params);
}
