#include "sources/media/twister.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/band_pool.h"
#include "base/frame.h"
#include "base/fft.h"
#include "base/files.h"
#include "base/log.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/picture_files.h"
#include "mixer/sources.h"
#include "sources/media/picture_panels.h"

static TwisterParams twister_params;

static Picture* twister_picture_array[TWISTER_PICTURES_MAX];
PictureList twister_pictures = {twister_picture_array, TWISTER_PICTURES_MAX, 0};

// Parameter keys in the order they are written; the flag as well, so a saved state reads back
// with the spectrum shift it had.
static const ParamKey twister_keys[] = {
    PARAM_KEY(TwisterParams, pic, PARAM_PICTURE, .pictures = &twister_pictures),
    PARAM_KEY(TwisterParams, fft, PARAM_FLAG),
    {},
};

Picture twister_detail;
int32_t twister_cx[TWISTER_PATH];
int32_t twister_cy[TWISTER_PATH];
int32_t twister_col[TWISTER_PATH];
int32_t twister_twist[TWISTER_PATH];
int32_t* twister_angle;
int32_t* twister_dist;
int32_t* twister_depth;
double twister_phase_f;
int32_t twister_phase;
std::atomic<const Picture*> twister_texture;

static const PictureListFile twister_list_file = {
    "twister\\list.txt", "twister\\%s", "twister: picture %s skipped, a 1024x1024 32-bit texture is needed",
    nullptr, 512, 0,
    picture_fits_1024_32bit,  // the frame addresses every texture as 1024 rows of 1024 pixels
};

static constexpr const char* TWISTER_DETAIL_NAME = "twister\\d.tga";
static constexpr int TWISTER_DETAIL_BYTES = TWISTER_TABLE * TWISTER_TABLE;
static constexpr int TWISTER_CENTRE = TWISTER_TABLE / 2;
// The frame's own form of the depth and angle tables: per offset from a centre by its quadrant,
// [|dy|][|dx|], the depth in bits 0..10 and the angle of (-|dx|, -|dy|) in bits 13..22; the angle
// of (dx, dy) follows from that by whether dy and dx are above 0, which the frame puts in bits
// 11 and 12 (twister_turn). A pixel's depth picks the next pixel's centre, so this is read on the
// serial chain: a quarter of the plane stays in the second-level cache, and one load gives the
// pixel its angle too. Null when the tables hold values that do not fit.
static constexpr int TWISTER_QUAD = TWISTER_TABLE / 2 + 1;  // |dx| and |dy| run 0..768
static constexpr int TWISTER_QUAD_PITCH = 776;              // whole 32-byte rows
static int32_t* twister_quad;
static constexpr int32_t TWISTER_DEPTH_BITS = 0x7FF;
static_assert(TWISTER_PATH - 1 <= TWISTER_DEPTH_BITS);
static int twister_quad_depth_max;  // the largest depth the quadrant holds
// The texture row's place of each (signs, quadrant angle), by bits 11..22 of an entry.
static int32_t twister_rows_at[4 * TWISTER_TEXTURE];

// The angle of (dx, dy) from the angle a of (-|dx|, -|dy|). The axes and the zero offset follow the
// angle table's rules (dy = 0 turns as dy below 0, dx = 0 as dx below 0), so the load checks
// every offset against that table.
static constexpr int twister_turn(bool dy_above, bool dx_above, int a) {
    const int q = a - 512;
    return (dx_above ? (dy_above ? q : 1023 - q) : (dy_above ? 512 - q : 512 + q)) & (TWISTER_TEXTURE - 1);
}

// The detail picture's pixel bytes, read as one stream: a 768 x 768 32-bit picture or a
// 1536 x 1536 grey one supplies exactly the depth table's bytes. 1 when it does.
static int twister_detail_load() {
    picture_free(&twister_detail);
    if (load_picture(TWISTER_DETAIL_NAME, &twister_detail)) return 0;
    int bytes_per_pixel = twister_detail.kind == PICTURE_KIND_BGRA32 ? 4 : twister_detail.kind == PICTURE_KIND_GRAY8 ? 1 : 0;
    long long bytes = (long long)twister_detail.width * twister_detail.height * bytes_per_pixel;
    if (!twister_detail.pixels || bytes < TWISTER_DETAIL_BYTES) {
        log_line("twister: %s holds %lld bytes, %d are needed", TWISTER_DETAIL_NAME, bytes, TWISTER_DETAIL_BYTES);
        picture_free(&twister_detail);
        return 0;
    }
    return 1;
}

// All the trigonometry and square roots of the frame, made once.
static int twister_tables_build() {
    const size_t entries = (size_t)TWISTER_TABLE * TWISTER_TABLE;
    for (int32_t** table : {&twister_angle, &twister_dist, &twister_depth})
        if (!*table) alloc_mem(table, entries * sizeof(int32_t));
    if (!twister_quad) alloc_mem(&twister_quad, (size_t)TWISTER_QUAD * TWISTER_QUAD_PITCH * sizeof(int32_t));
    if (!twister_angle || !twister_dist || !twister_depth || !twister_quad) return 0;
    for (int k = 0; k < TWISTER_PATH; k++) {
        // two turns of a ring of radius 128 about the screen centre
        twister_cx[k] = 640 + (int)(128.0 * sin(PICTURE_2PI * k / 1024.0));
        twister_cy[k] = 360 + (int)(128.0 * cos(PICTURE_2PI * k / 1024.0));
        twister_col[k] = 1023 - (int)sqrt((double)((k / 4) * 1023));
        twister_twist[k] = (int)(128.0 * sin(PICTURE_2PI * k / 2048.0)) + k / 2;
    }
    const uint8_t* detail = (const uint8_t*)twister_detail.pixels;
    for (int y = 0; y < TWISTER_TABLE; y++)
        for (int x = 0; x < TWISTER_TABLE; x++) {
            size_t i = (size_t)y * TWISTER_TABLE + x;
            int angle = angle_1024(TWISTER_CENTRE, TWISTER_CENTRE, x, y);
            twister_angle[i] = angle < 0 ? -(-angle % 1024) : angle % 1024;
            twister_dist[i] = (int)sqrt((double)(x * x + y * y));
            twister_depth[i] = detail[i] + twister_dist[i] / 2;
        }
    constexpr int C = TWISTER_CENTRE;
    int most = 0;
    bool fits = true;
    for (int y = 0; y < TWISTER_QUAD; y++)
        for (int x = 0; x < TWISTER_QUAD_PITCH; x++) {
            const bool inside = x < TWISTER_QUAD;
            const int depth = inside ? twister_depth[(size_t)y * TWISTER_TABLE + x] : 0;
            const int a = inside ? twister_angle[(size_t)(C - y) * TWISTER_TABLE + C - x] : 0;
            fits = fits && depth >= 0 && depth < TWISTER_PATH && a >= 0 && a < TWISTER_TEXTURE;
            twister_quad[(size_t)y * TWISTER_QUAD_PITCH + x] = depth | a << 13;
            most = depth > most ? depth : most;
        }
    for (int i = 0; i < 4 * TWISTER_TEXTURE; i++)
        twister_rows_at[i] = twister_turn(i & 1, i & 2, i >> 2) * TWISTER_TEXTURE;
    // every offset the frame can meet gives the angle table's own value
    for (int y = 0; y < TWISTER_TABLE && fits; y++)
        for (int x = 0; x < TWISTER_TABLE; x++) {
            const int dx = x - C, dy = y - C;
            const int32_t cell = twister_quad[(size_t)abs(dy) * TWISTER_QUAD_PITCH + abs(dx)];
            const int32_t at = twister_rows_at[(cell | (dy > 0) << 11 | (dx > 0) << 12) >> 11];
            fits = fits && at == twister_angle[(size_t)y * TWISTER_TABLE + x] * TWISTER_TEXTURE;
        }
    twister_quad_depth_max = fits ? most : -1;
    return 1;
}

// The spectrum shift of the depth: 25 times the spectrum sum, brought into 0..255.
static int twister_spectrum_shift() {
    const float* F = fft_current_frame();
    double sum = 0.0;
    for (int i = 0; i < FFT_BINS; i++) sum += F[i];
    double s = trunc(25.0 * sum);
    if (!std::isfinite(s)) return 0;
    s = fmod(s, 256.0);
    return (int)(s < 0.0 ? s + 256.0 : s);
}

void twister_draw_reference(uint32_t* T, const uint32_t* tex, int phase, int s) {
    // the carry runs on across the row ends: each centre follows the pixel before it
    int q = 0;
    for (int r = 0; r < TWISTER_HEIGHT; r++) {
        uint32_t* out = T + (size_t)r * TWISTER_WIDTH;
        for (int c = 0; c < TWISTER_WIDTH; c++) {
            const int i = phase + q;
            const int dx = c - twister_cx[i], dy = r - twister_cy[i];
            const int m = twister_depth[abs(dy) * TWISTER_TABLE + abs(dx)];
            const int a = twister_angle[(dy + TWISTER_CENTRE) * TWISTER_TABLE + dx + TWISTER_CENTRE];
            out[c] = tex[a * TWISTER_TEXTURE + ((twister_col[m] + s) & (TWISTER_TEXTURE - 1))];
            q = twister_twist[m];
        }
    }
}

// The serial chain is a pixel's depth picking the next pixel's centre: with the centre tabled by
// depth for the frame, a step is two loads beside each other and the quadrant's. Chains
// started from different depths meet after a few pixels (the depth is the same function of the
// depth before it and the column), so each row runs as TWISTER_SEGMENTS chains at once, all but
// the first from a guess; then each segment is walked on from its true start until its depths
// meet the guessed chain's. The pixels follow from what the chain read, off the chain. Any
// detail picture gives the same bytes; only the time of that walk depends on it.
// 16 chains: each step waits on a quadrant load from beyond the first-level cache, and 16 waits
// overlap where 8 left the processor idle (a frame at one thread in about 0.87 of the time).
static constexpr int TWISTER_SEGMENTS = 16;
static constexpr int TWISTER_SEGMENT = TWISTER_WIDTH / TWISTER_SEGMENTS;
static_assert(TWISTER_SEGMENT * TWISTER_SEGMENTS == TWISTER_WIDTH);
static constexpr int TWISTER_BANDS_A_THREAD = 4;

// What every row of one frame reads, per depth m: the centre the next pixel takes (its row as a
// place in the quadrant) and the texture column.
struct TwisterFrame {
    const uint32_t* tex;
    alignas(32) int32_t cx[TWISTER_PATH];
    alignas(32) int32_t cy_at[TWISTER_PATH];
    int32_t column[TWISTER_PATH];
};

// The cell of column x of the row at r_at (r times the quadrant's pitch) about the centre depth m
// picks: its quadrant entry with the signs of dy and dx.
static inline int32_t twister_step(const TwisterFrame& f, int r_at, int x, int m) {
    const int dy_at = r_at - f.cy_at[m], dx = x - f.cx[m];
    return twister_quad[abs(dy_at) + abs(dx)] | (dy_at > 0) << 11 | (dx > 0) << 12;
}

static inline uint32_t twister_pixel(const TwisterFrame& f, int32_t cell) {
    return f.tex[twister_rows_at[cell >> 11] + f.column[cell & TWISTER_DEPTH_BITS]];
}

// Row r into out from the carry (the depth of the pixel before the row's first); cells holds the
// row's cells after, and before it the previous row's when guess_above is set (only a guess: any
// content gives the same pixels). Returns the carry the next row starts from.
static int twister_row(const TwisterFrame& f, uint32_t* out, int r, int carry, int32_t* cells, bool guess_above) {
    constexpr int W = TWISTER_WIDTH;
    const int r_at = r * TWISTER_QUAD_PITCH;
    // the guesses: the row before's depths at the same columns
    int m[TWISTER_SEGMENTS];
    m[0] = carry;
    for (int j = 1; j < TWISTER_SEGMENTS; j++)
        m[j] = guess_above ? cells[j * TWISTER_SEGMENT - 1] & TWISTER_DEPTH_BITS : 0;
    for (int c = 0; c < TWISTER_SEGMENT; c++) {
#pragma GCC unroll 8
        for (int j = 0; j < TWISTER_SEGMENTS; j++) {
            const int x = j * TWISTER_SEGMENT + c;
            const int32_t v = twister_step(f, r_at, x, m[j]);
            cells[x] = v;
            m[j] = v & TWISTER_DEPTH_BITS;
        }
    }
    // each later segment from its true start, until the cells agree
    for (int x = TWISTER_SEGMENT; x < W;) {
        int mm = cells[x - 1] & TWISTER_DEPTH_BITS;
        for (;;) {
            const int32_t v = twister_step(f, r_at, x, mm);
            if (v == cells[x]) break;
            cells[x] = v;
            mm = v & TWISTER_DEPTH_BITS;
            if (++x == W) break;
        }
        x = (x / TWISTER_SEGMENT + 1) * TWISTER_SEGMENT;
    }
    // the pixels, off the chain
    for (int x = 0; x < W; x++) out[x] = twister_pixel(f, cells[x]);
    return cells[W - 1] & TWISTER_DEPTH_BITS;
}

// Row r drawn from carry guess mended for the true carry: both chains are walked until their
// depths meet, the pixels rewritten from the true one; from there on the row is as drawn. Returns
// the carry the next row starts from.
static int twister_row_mend(const TwisterFrame& f, uint32_t* out, int r, int guess, int carry, int guess_end) {
    const int r_at = r * TWISTER_QUAD_PITCH;
    for (int x = 0; x < TWISTER_WIDTH; x++) {
        const int32_t v = twister_step(f, r_at, x, carry);
        guess = twister_step(f, r_at, x, guess) & TWISTER_DEPTH_BITS;
        out[x] = twister_pixel(f, v);
        carry = v & TWISTER_DEPTH_BITS;
        if (carry == guess) return guess_end;
    }
    return carry;
}

void twister_draw(uint32_t* T, const uint32_t* tex, int phase, int s, int bands) {
    const int most = twister_quad_depth_max;
    if (!twister_quad || most < 0) {
        twister_draw_reference(T, tex, phase, s);
        return;
    }
    constexpr int C = TWISTER_CENTRE, W = TWISTER_WIDTH, H = TWISTER_HEIGHT;
    TwisterFrame f;
    f.tex = tex;
    // centres that would take a row's offsets outside the table leave this form
    for (int m = 0; m <= most; m++) {
        const int i = phase + twister_twist[m];
        if (i < 0 || i >= TWISTER_PATH) {
            twister_draw_reference(T, tex, phase, s);
            return;
        }
        const int cx = twister_cx[i], cy = twister_cy[i];
        if (cx < W - C || cx > C || cy < H - C || cy > C - 1) {
            twister_draw_reference(T, tex, phase, s);
            return;
        }
        f.cx[m] = cx;
        f.cy_at[m] = cy * TWISTER_QUAD_PITCH;
        f.column[m] = (twister_col[m] + s) & (TWISTER_TEXTURE - 1);
    }
    // The carry runs on across the row ends, so a band's first row waits on the band above. Every
    // band starts from the frame's own first carry (twist 0, the twist of depth 0) as a guess;
    // then, top down, each row that started from another carry than the row above ended on is
    // mended from the true one. Chains from different carries meet within a few pixels, and the
    // rows below a row that ends on its old carry are right, so that is a few serial pixels a
    // band. Bands are taken as threads come free: several a thread, so that a thread held up
    // elsewhere leaves its rows to the others.
    uint16_t row_start[H], row_end[H];
    band_rows(
        H,
        [&](int y0, int y1) {
            int32_t cells[W];
            int carry = 0;
            for (int r = y0; r < y1; r++) {
                row_start[r] = (uint16_t)carry;
                carry = twister_row(f, T + (size_t)r * W, r, carry, cells, r > y0);
                row_end[r] = (uint16_t)carry;
            }
        },
        bands ? bands : TWISTER_BANDS_A_THREAD * band_pool_bands());
    for (int r = 1; r < H; r++)
        if (row_start[r] != row_end[r - 1])
            row_end[r] = (uint16_t)twister_row_mend(f, T + (size_t)r * W, r, row_start[r], row_end[r - 1], row_end[r]);
}

// Handlers, in message order.

static int twister_load(ModuleCall* call) {
    if (render_width != TWISTER_WIDTH || render_height != TWISTER_HEIGHT) {
        log_line("twister: works at %dx%d only, not at %dx%d", TWISTER_WIDTH, TWISTER_HEIGHT, render_width,
                 render_height);
        call->load_failed = 1;
        return 0;
    }
    picture_list_load(&twister_pictures, &twister_list_file, call->name);
    if (!twister_detail_load() || !twister_tables_build()) call->load_failed = 1;
    return 0;
}

static int twister_reset(ModuleCall*) {
    twister_params.fft = 0;  // pic stays as it was
    return 0;
}

static int twister_tick(ModuleCall* call) {
    // one shared phase: every slot showing twister advances it
    twister_phase_f += call->elapsed * 0.3;
    if (twister_phase_f > 1023.0) twister_phase_f -= 1023.0;
    twister_phase = (int32_t)twister_phase_f;
    return 0;
}

static int twister_key(ModuleCall* call) {
    TwisterParams* p = (TwisterParams*)call->params;
    if (!p) return 0;
    int count = twister_pictures.count;
    switch (picture_source_key_down(call)) {
    case 'Q': p->pic = picture_step_prev(p->pic, count); break;
    case 'W': p->pic = picture_step_next(p->pic, count); break;
    default: break;
    }
    return 0;
}

static int twister_frame(ModuleCall* call) {
    TwisterParams* p = (TwisterParams*)call->params;
    if (!p || !call->frame || !*call->frame) return 0;
    uint32_t* T = *call->frame;
    const Picture* texture = picture_list_get(&twister_pictures, p->pic);
    if (!texture && twister_pictures.count > 0) texture = twister_pictures.pictures[0];
    // the tables hold the 1280 x 720 screen only, and every texture is read as 1024 x 1024
    if (!texture || !picture_fits_1024_32bit(texture) || !twister_depth || render_width != TWISTER_WIDTH ||
        render_height != TWISTER_HEIGHT) {
        frame_clear(T);
        return 0;
    }
    twister_texture.store(texture, std::memory_order_relaxed);
    const uint32_t* tex = (const uint32_t*)texture->pixels;
    const int s = p->fft ? twister_spectrum_shift() : 0;
    twister_draw(T, tex, twister_phase, s);
    return 0;
}

static int twister_post_load(ModuleCall* call) {
    PICTURE_LIST_ADOPT(&twister_pictures, call->name, picture_fits_1024_32bit);
    return 0;
}

// The operator panel: the texture and the spectrum flag.
static GuiCustomRecord twister_background = PICTURE_PANEL_BACKGROUND;
static GuiToggleRecord twister_fft_toggle = PICTURE_PANEL_TOGGLE("fft", twister_params.fft);
// the texture by its list index: only indices inside the list are taken
static int twister_pic_get() { return twister_params.pic; }
static void twister_pic_set(int v) {
    if (v >= 0 && v < twister_pictures.count) twister_params.pic = v;
}
static GuiNumberCbRecord twister_pic_number = {" pic", 0, TWISTER_PICTURES_MAX - 1, twister_pic_get, twister_pic_set};
static const GuiPageEntry twister_page[] = {
    {GUI_KIND_CUSTOM, 0, 0, &twister_background},
    {GUI_KIND_NUMBER_CB, 0, 1, &twister_pic_number},
    {GUI_KIND_TOGGLE, 11, 1, &twister_fft_toggle},
    {-1, 0, 0, nullptr},
};
static GuiPanel twister_panel;

static const ModuleHandlers twister_handlers = {
    .load = twister_load, .reset = twister_reset, .tick = twister_tick, .key = twister_key, .frame = twister_frame,
    .post_load = twister_post_load, .keys = twister_keys, .panel = {&twister_panel, "BLACK", twister_page},
};

void twister_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(twister_handlers, message, call, &twister_params, (int32_t)sizeof twister_params);
}
