#include "sources/media/qvadist.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "base/band_pool.h"
#include "base/frame.h"
#include "base/fft.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/pixel_avx2.h"
#include "mixer/sources.h"
#include "sources/media/picture_panels.h"

static QvadistParams qvadist_params;

static Picture* qvadist_picture_array[QVADIST_PICTURES_MAX];
PictureList qvadist_pictures = {qvadist_picture_array, QVADIST_PICTURES_MAX, 0};

// Parameter keys in the order they are written, with their ranges.
#define QVADIST_KEY(name, lo_, hi_) PARAM_KEY(QvadistParams, name, PARAM_INT, .lo = lo_, .hi = hi_)
static const ParamKey qvadist_keys[] = {
    PARAM_KEY(QvadistParams, pic, PARAM_PICTURE, .pictures = &qvadist_pictures),
    QVADIST_KEY(div1_add, 0, 64),          QVADIST_KEY(div1_mul, 0, 4096),
    QVADIST_KEY(div2_add, 0, 64),          QVADIST_KEY(div2_mul, 0, 4096),
    QVADIST_KEY(time1, 1, 60000),          QVADIST_KEY(time1_mul, 0, 64),
    QVADIST_KEY(time1_amp, 0, 2048),       QVADIST_KEY(time2, 1, 60000),
    QVADIST_KEY(time2_amp, 0, 2048),       QVADIST_KEY(time2_fft_mul, 1, 30000),
    QVADIST_KEY(hor_shift_speed, 1, 128),  QVADIST_KEY(hor_fft_mul, 0, 60000),
    {},
};
#undef QVADIST_KEY

// Real to integer, truncated; kept far inside int64 so the column and phase sums cannot
// overflow whatever the spectrum holds (not a number counts as 0).
static int64_t trunc_bounded(double v) {
    constexpr double LIMIT = 1e15;
    if (!(v == v)) return 0;
    if (v > LIMIT) return (int64_t)LIMIT;
    if (v < -LIMIT) return -(int64_t)LIMIT;
    return (int64_t)v;
}

// The picture of a pic value: a stale or too large index (the default pic 1 with a single
// adopted picture) shows the nearest entry, never one outside the list.
static const Picture* qvadist_picture(int pic) {
    int count = qvadist_pictures.count;
    if (pic >= count) pic = count - 1;
    if (pic < 0) pic = 0;
    return qvadist_pictures.pictures[pic];
}

// Spectrum index x / d, kept inside the 1024 values when d is below W / 1024 (div1_add 0 or 1
// on a quiet spectrum at widths above 1024).
static inline int spectrum_bin(int x, int64_t d) {
    int64_t i = x / d;
    return i > FFT_BINS - 1 ? FFT_BINS - 1 : (int)i;
}

static inline int64_t wrap_int(int64_t v, int64_t range) {
    v %= range;
    return v < 0 ? v + range : v;
}

static void qvadist_row_scalar(uint32_t* out, const uint32_t*, const uint32_t* src, int32_t pw, const int32_t* col,
                               const int32_t* y0, const int32_t* step, int32_t y, int x0, int x1) {
    for (int x = x0; x < x1; x++) out[x] = src[((y0[x] + y * step[x]) >> 16) * pw + col[x]];
}

#if defined(PIXEL_OPS_HAVE_AVX2)
// Eight columns a gather. The window is stretched over the screen, so a column mostly stays on its
// picture row from one screen row to the next: eight columns that all stay copy the row above.
PIXEL_AVX2 static void qvadist_row_avx2(uint32_t* out, const uint32_t* above, const uint32_t* src, int32_t pw,
                                        const int32_t* col, const int32_t* y0, const int32_t* step, int32_t y, int x0,
                                        int x1) {
    const __m256i yv = _mm256_set1_epi32(y), width = _mm256_set1_epi32(pw);
    int x = x0;
    for (; x + 8 <= x1; x += 8) {
        const __m256i st = load8(step + x);
        const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(yv, st), load8(y0 + x));
        const __m256i row = _mm256_srli_epi32(at, 16);
        if (above) {
            const __m256i moved = _mm256_xor_si256(row, _mm256_srli_epi32(_mm256_sub_epi32(at, st), 16));
            if (_mm256_testz_si256(moved, moved)) {
                store8(out + x, load8(above + x));
                continue;
            }
        }
        const __m256i index = _mm256_add_epi32(_mm256_mullo_epi32(row, width), load8(col + x));
        // plain loads beat the gather instruction here, as in the other texel walks
        store8(out + x, gather8(src, index));
    }
    qvadist_row_scalar(out, above, src, pw, col, y0, step, y, x, x1);
}
#endif

const Form<QvadistRow> qvadist_row_forms[QVADIST_ROW_FORMS] = {
#if defined(PIXEL_OPS_HAVE_AVX2)
    {SIMD_AVX2, 0, qvadist_row_avx2, "avx2"},
#endif
    {SIMD_SCALAR, 0, qvadist_row_scalar, "scalar"},
};
FORM_FAMILY(QvadistRow, qvadist_row_form, qvadist_row_forms);

// Handlers, in message order.

static int qvadist_reset(ModuleCall*) {
    qvadist_params.div1_add = 10;
    qvadist_params.div1_mul = 256;
    qvadist_params.div2_add = 0;
    qvadist_params.div2_mul = 256;
    qvadist_params.time1 = 4000;
    qvadist_params.time1_mul = 3;
    qvadist_params.time1_amp = 360;
    qvadist_params.time2 = 6000;
    qvadist_params.time2_amp = 360;
    qvadist_params.time2_fft_mul = 5;
    qvadist_params.hor_shift_speed = 25;
    qvadist_params.hor_fft_mul = 5;
    qvadist_params.pic = 1;
    return 0;
}

static int qvadist_key(ModuleCall* call) {
    QvadistParams* p = (QvadistParams*)call->params;
    if (!p) return 0;
    int count = qvadist_pictures.count;
    switch (picture_source_key_down(call)) {
    case 'Q': p->pic = picture_step_prev(p->pic, count); break;
    case 'W': p->pic = picture_step_next(p->pic, count); break;
    default: break;
    }
    return 0;
}

// The columns are worked out first; then the rows go in bands on the pool, each band written a
// block of columns at a time. Four bands a thread (of 16 rows or more): the slot's thread and the
// pool's are often busy with other slots, and small bands go to whichever comes free.
constexpr int QVADIST_BLOCK = 64;

static int qvadist_frame(ModuleCall* call) {
    QvadistParams* p = (QvadistParams*)call->params;
    if (!p || !call->frame || !*call->frame) return 0;
    uint32_t* T = *call->frame;
    if (qvadist_pictures.count == 0) {
        frame_clear(T);
        return 0;
    }
    const Picture* P = qvadist_picture(p->pic);
    const uint32_t* src = (const uint32_t*)P->pixels;
    const int64_t pw = P->width, ph = P->height;
    const int W = render_width, H = render_height;
    const int64_t t = show_time;
    // a block from elsewhere must not divide by zero; reset and the reader keep these at 1 or more
    const int64_t time1 = p->time1 > 0 ? p->time1 : 1;
    const int64_t time2 = p->time2 > 0 ? p->time2 : 1;
    const int64_t shift_speed = p->hor_shift_speed > 0 ? p->hor_shift_speed : 1;

    const float* F = fft_current_frame();
    double sum = 0.0;
    for (int i = 0; i < FFT_BINS; i++) sum += F[i];
    // both divisors start from div1_add; div2_add is not used
    int64_t d1 = trunc_bounded(p->div1_add + p->div1_mul * sum / 256.0);
    int64_t d2 = trunc_bounded(p->div1_add + p->div2_mul * sum / 256.0);
    if (d1 < 1) d1 = 1;
    if (d2 < 1) d2 = 1;
    const int64_t slide = (t / shift_speed) % pw;

    // per column: the picture column, the window's first row and its step, 16.16
    static thread_local std::vector<int64_t> columns;
    static thread_local std::vector<int32_t> narrow;
    columns.resize(3 * (size_t)W);
    int64_t *col = columns.data(), *y0 = col + W, *step = y0 + W;
    for (int x = 0; x < W; x++) {
        double s1 = sin(PICTURE_2PI * (double)((t - (int64_t)x * p->time1_mul) % time1) / (double)time1);
        int64_t delay = trunc_bounded((double)p->time2_fft_mul * F[spectrum_bin(x, d1)]);
        double s2 = sin(PICTURE_2PI * (double)((t - delay) % time2) / (double)time2);
        int64_t h = trunc_bounded(s2 * p->time2_amp + s1 * p->time1_amp + (double)(ph - H));
        if (h < 32) h = 32;
        if (h > ph - 1) h = ph - 1;
        int64_t c = trunc_bounded((double)p->hor_fft_mul * F[spectrum_bin(x, d2)]) + slide + x;
        if (c < 0) c = -c;
        if (c >= pw) c = 2 * pw - c - 1;  // read back mirrored from the right edge
        col[x] = wrap_int(c, pw);
        // the centred window of h rows stretched over the screen height
        step[x] = (h * 65536) / H;
        y0[x] = ((ph - h) / 2) * 65536;
    }
    // a row sum stays below ph 65536 and an index below pw ph: in 31 bits they take the row form
    if (ph < 32768 && pw * ph < ((int64_t)1 << 31)) {
        narrow.resize(3 * (size_t)W);
        int32_t *col32 = narrow.data(), *y032 = col32 + W, *step32 = y032 + W;
        for (int x = 0; x < W; x++) col32[x] = (int32_t)col[x], y032[x] = (int32_t)y0[x], step32[x] = (int32_t)step[x];
        const QvadistRow row = qvadist_row_form;
        band_rows(H, [&](int y_begin, int y_end) {
            for (int x0 = 0; x0 < W; x0 += QVADIST_BLOCK) {
                const int x1 = W - x0 < QVADIST_BLOCK ? W : x0 + QVADIST_BLOCK;
                for (int y = y_begin; y < y_end; y++) {
                    uint32_t* out = T + (size_t)y * (size_t)W;
                    row(out, y > y_begin ? out - W : nullptr, src, (int32_t)pw, col32, y032, step32, y, x0, x1);
                }
            }
        }, band_count(H, 16, 4));
        return 0;
    }
    band_rows(H, [&](int y_begin, int y_end) {
        for (int x0 = 0; x0 < W; x0 += QVADIST_BLOCK) {
            const int x1 = W - x0 < QVADIST_BLOCK ? W : x0 + QVADIST_BLOCK;
            for (int y = y_begin; y < y_end; y++) {
                uint32_t* out = T + (size_t)y * (size_t)W;
                for (int x = x0; x < x1; x++) out[x] = src[((y0[x] + y * step[x]) >> 16) * pw + col[x]];
            }
        }
    }, band_count(H, 16, 4));
    return 0;
}

static int qvadist_post_load(ModuleCall* call) {
    PICTURE_LIST_ADOPT(&qvadist_pictures, call->name, picture_fits_screen_32bit);
    return 0;
}

// The operator panel: the twelve integer keys and the picture.
static GuiCustomRecord qvadist_background = PICTURE_PANEL_BACKGROUND;
static GuiNumberFmtRecord qvadist_div1_add_number = PICTURE_PANEL_NUMBER("d1a", 0, 64, qvadist_params.div1_add);
static GuiNumberFmtRecord qvadist_div1_mul_number = PICTURE_PANEL_NUMBER("d1m", 0, 4096, qvadist_params.div1_mul);
static GuiNumberFmtRecord qvadist_div2_add_number = PICTURE_PANEL_NUMBER("d2a", 0, 64, qvadist_params.div2_add);
static GuiNumberFmtRecord qvadist_div2_mul_number = PICTURE_PANEL_NUMBER("d2m", 0, 4096, qvadist_params.div2_mul);
static GuiNumberFmtRecord qvadist_time1_number = PICTURE_PANEL_NUMBER("t1", 1, 60000, qvadist_params.time1);
static GuiNumberFmtRecord qvadist_time1_mul_number = PICTURE_PANEL_NUMBER("t1m", 0, 64, qvadist_params.time1_mul);
static GuiNumberFmtRecord qvadist_time1_amp_number = PICTURE_PANEL_NUMBER("t1a", 0, 2048, qvadist_params.time1_amp);
static GuiNumberFmtRecord qvadist_time2_number = PICTURE_PANEL_NUMBER("t2", 1, 60000, qvadist_params.time2);
static GuiNumberFmtRecord qvadist_time2_amp_number = PICTURE_PANEL_NUMBER("t2a", 0, 2048, qvadist_params.time2_amp);
static GuiNumberFmtRecord qvadist_time2_fft_mul_number =
    PICTURE_PANEL_NUMBER("t2f", 1, 30000, qvadist_params.time2_fft_mul);
static GuiNumberFmtRecord qvadist_hor_shift_speed_number =
    PICTURE_PANEL_NUMBER("hss", 1, 128, qvadist_params.hor_shift_speed);
static GuiNumberFmtRecord qvadist_hor_fft_mul_number =
    PICTURE_PANEL_NUMBER("hfm", 0, 60000, qvadist_params.hor_fft_mul);
// the picture by its list index: only indices inside the list are taken
static int qvadist_pic_get() { return qvadist_params.pic; }
static void qvadist_pic_set(int v) {
    if (v >= 0 && v < qvadist_pictures.count) qvadist_params.pic = v;
}
static GuiNumberCbRecord qvadist_pic_number = {" pic", 0, QVADIST_PICTURES_MAX - 1, qvadist_pic_get, qvadist_pic_set};
static const GuiPageEntry qvadist_page[] = {
    {GUI_KIND_CUSTOM, 0, 0, &qvadist_background},
    {GUI_KIND_NUMBER_FMT, 0, 1, &qvadist_div1_add_number},
    {GUI_KIND_NUMBER_FMT, 11, 1, &qvadist_div1_mul_number},
    {GUI_KIND_NUMBER_FMT, 22, 1, &qvadist_div2_add_number},
    {GUI_KIND_NUMBER_FMT, 33, 1, &qvadist_div2_mul_number},
    {GUI_KIND_NUMBER_FMT, 0, 2, &qvadist_time1_number},
    {GUI_KIND_NUMBER_FMT, 11, 2, &qvadist_time1_mul_number},
    {GUI_KIND_NUMBER_FMT, 22, 2, &qvadist_time1_amp_number},
    {GUI_KIND_NUMBER_FMT, 33, 2, &qvadist_time2_number},
    {GUI_KIND_NUMBER_FMT, 0, 3, &qvadist_time2_amp_number},
    {GUI_KIND_NUMBER_FMT, 11, 3, &qvadist_time2_fft_mul_number},
    {GUI_KIND_NUMBER_FMT, 22, 3, &qvadist_hor_shift_speed_number},
    {GUI_KIND_NUMBER_FMT, 33, 3, &qvadist_hor_fft_mul_number},
    {GUI_KIND_NUMBER_CB, 0, 4, &qvadist_pic_number},
    {-1, 0, 0, nullptr},
};
static GuiPanel qvadist_panel;

// No load handler: every picture is adopted.
static const ModuleHandlers qvadist_handlers = {
    .reset = qvadist_reset, .key = qvadist_key, .frame = qvadist_frame, .post_load = qvadist_post_load,
    .keys = qvadist_keys, .panel = {&qvadist_panel, "BLACK", qvadist_page},
};

void qvadist_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(qvadist_handlers, message, call, &qvadist_params, (int32_t)sizeof qvadist_params);
}
