/*
 * Draws five full-frame shows, each hung on a module through a handler table and a dispatch
 * function. Load fills a show's pictures and its plasma maps or wave table; reset stamps the start
 * time and, except in t_slideshow, takes durations from the script; tick moves the start on by
 * whole cycles; frame turns the elapsed time into fade levels, a text wipe and, in three shows, a
 * blur. Two shows dissolve a background through plasma alpha, the others fill grey and fade a
 * picture in by wave levels. Pictures, tables and durations are module-wide, so load and reset
 * must come before a frame.
 */
#include "sources/scenes/tshows.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/frame.h"
#include "base/log.h"
#include "base/script_values.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/picture_files.h"
#include "mixer/module_panel.h"

static TBackgrshowParams backgrshow_params;
static TClaimshowParams claimshow_params;
static TProdshowParams prodshow_params;
static TSlideshowParams slideshow_params;
static TThemeshowParams themeshow_params;

// The range here is wider than a picture index needs to be, so a value can pass the key and still
// name no picture: the frame functions check the index themselves. The empty entry closes the
// table.
static const ParamKey backgrshow_keys[] = {
    PARAM_KEY(TBackgrshowParams, backgr, PARAM_INT, .lo = 0, .hi = 255),
    {},
};
static const ParamKey claimshow_keys[] = {
    PARAM_KEY(TClaimshowParams, claim, PARAM_INT, .lo = 0, .hi = 255),
    PARAM_KEY(TClaimshowParams, bg, PARAM_BYTE, .lo = 0, .hi = 255),
    {},
};
static const ParamKey prodshow_keys[] = {
    PARAM_KEY(TProdshowParams, prod, PARAM_INT, .lo = 0, .hi = 255),
    {},
};
static const ParamKey themeshow_keys[] = {
    PARAM_KEY(TThemeshowParams, theme, PARAM_INT, .lo = 0, .hi = 255),
    PARAM_KEY(TThemeshowParams, no_shake, PARAM_BYTE, .lo = 0, .hi = 255),
    {},
};

// Phase lengths in units of show_time. These values hold until a reset finds a script value of the
// same name, and then stay changed until another one replaces them.
int32_t backgrshow_fade_in = 5000, backgrshow_still = 3000, backgrshow_fade_out = 3000;
// The text times run on the same clock as the background's phases but do not count towards the
// cycle's length, so a text that is to finish must fit inside fade in + still + fade out.
int32_t claimshow_fade_in = 5000, claimshow_fade_text_in = 5000, claimshow_still = 3000, claimshow_fade_out = 3000,
        claimshow_fade_text_out = 3000, claimshow_fade_text_start = 0;
int32_t prodshow_fade_in = 4000, prodshow_fade_text_in = 3000, prodshow_fade_text_start = 4000, prodshow_still = 4500;
int32_t themeshow_fade_in = 3000, themeshow_fade_text_in = 3000, themeshow_fade_text_start = 3000,
        themeshow_still = 4500;

// t_slideshow's phases never change.
constexpr int SLIDE_FADE_IN = 1500, SLIDE_STILL = 15000, SLIDE_FADE_OUT = 1500;
// Within a slide of 18000 the text starts at 1500, is full from 3500, starts to go at 18000 - 1500
// - 2000 = 14500 and is gone at 16500. SLIDE_TEXT_END is counted back from the slide's end.
constexpr int SLIDE_TEXT_START = 1500, SLIDE_TEXT_FADE_IN = 2000, SLIDE_TEXT_FADE_OUT = 2000, SLIDE_TEXT_END = 1500;

// Each length is the sum of its show's phases and has to be formed again whenever one of them
// changes, as the resets do. A stale length would let tick restart the cycle in the middle of a
// phase.
int32_t backgrshow_length = backgrshow_fade_in + backgrshow_still + backgrshow_fade_out;
int32_t claimshow_length = claimshow_fade_in + claimshow_still + claimshow_fade_out;
int32_t prodshow_length = prodshow_fade_in + prodshow_still;
int32_t themeshow_length = themeshow_fade_in + themeshow_still;
int32_t slideshow_length = SLIDE_FADE_IN + SLIDE_STILL + SLIDE_FADE_OUT;

// Built at load and only read by the frames, unlike the background pictures, whose alpha each
// plasma frame rewrites.
ShowPlasmaMaps backgrshow_maps, claimshow_maps;
// One table holds two waves end to end: A from entry 0 and B from entry SHOW_WAVE. B is filled
// further than A because show_wave_levels reads it from a moving offset.
int32_t prodshow_wave[SHOW_WAVE_TABLE], slideshow_wave[SHOW_WAVE_TABLE], themeshow_wave[SHOW_WAVE_TABLE];
Picture backgrshow_pictures[SHOW_BACKGROUNDS];
Picture claimshow_background, claimshow_claims[SHOW_CLAIMS], claimshow_shine;
Picture prodshow_product, prodshow_text;
Picture slideshow_images[SHOW_SLIDES], slideshow_texts[SHOW_SLIDES];
Picture themeshow_pictures[SHOW_THEMES], themeshow_texts[SHOW_THEMES];

// The plasma frames write the alpha of the module-wide background: one frame at a time.
static std::mutex backgrshow_frame_lock, claimshow_frame_lock;

constexpr double SHOW_2PI = 6.283185306;
constexpr int SHOW_GREY = 230;
constexpr int PROD_TOP = 103, PROD_ROWS = 514, SLIDE_TOP = 205;

// ---------------------------------------------------------------------------------------------
// Shared pieces

static bool show_picture_ok(const Picture* p) { return p->kind == PICTURE_KIND_BGRA32 && p->pixels; }

// Loads one picture of a set; returns 1 when it is missing or not 32-bit.
static int show_load(Picture* p, const char* name) {
    // The old picture goes first, so a second load does not leak it. A picture of another kind is
    // freed again below, because the pixel code here reads 32-bit pixels and must not find it.
    picture_free(p);
    load_picture(name, p);
    if (show_picture_ok(p)) return 0;
    picture_free(p);
    return 1;
}

static void show_log_missing(const char* module, int missing, int total) {
    if (missing) log_line("> %s < %d of %d pictures missing: they show black", module, missing, total);
}

// A duration takes the script value of its name, clamped, so no value can make a cycle negative
// or let the sum of the phases overflow.
static void show_duration_from_script(int32_t* duration, const char* name) {
    // An undefined name leaves the duration as it is, which may be the value of an earlier script
    // and not the initial one.
    if (!script_is_defined(name)) return;
    int v = script_value(name);
    int c = clamp_int(v, 0, SHOW_DURATION_MAX);
    if (c != v) log_line("> shows < %s %d out of range, taken as %d", name, v, c);
    *duration = c;
}

// Moves the start forward by whole cycles while more than one cycle has passed; a cycle of 0
// (every phase 0) never advances.
static void show_cycle(int32_t* start_time, int length) {
    if (length <= 0) return;
    // The difference is taken in 64 bits, as two 32-bit times far apart would overflow.
    int64_t passed = (int64_t)show_time - *start_time;
    // A cycle that is exactly full is kept, so its last moment can be drawn. With length 11000,
    // 11000 passed stays; 11001 moves the start by 11000 and leaves 1; 22000 moves it by 21999 /
    // 11000 * 11000 = 11000 and leaves 11000. The time left is thus 1 .. length after a move.
    if (passed <= length) return;
    *start_time = (int32_t)(*start_time + (passed - 1) / length * length);
}

// Time since the start, held to 0 .. INT32_MAX: a start in the future counts as 0, so the phase
// code never sees a negative time.
static int show_elapsed(int32_t start_time) {
    int64_t e = (int64_t)show_time - start_time;
    return e < 0 ? 0 : (int)(e > INT32_MAX ? INT32_MAX : e);
}

// Wipe position 0..2560 of a text that starts at `start` and fades in over `time`.
static int show_wipe_in(int e, int start, int time) {
    // A time of 0 never reaches the division: e is then either below start or already past the
    // second test, and the text appears at once. With start 0 and time 5000, e = 2500 gives 2500 *
    // 2560 / 5000 = 1280, half the way.
    if (e < start) return 0;
    if (e < start + time) return (int)((int64_t)(e - start) * 2560 / time);
    return 2560;
}

// Fills both maps with sums of four sines, two depending on the column and two on the row. Since
// the sines add up to -4 .. 4, 64 + 16 * sum lies in 0 .. 128, and the two maps together in 0 ..
// 256. The fade ramp counts on that span: it is what leaves the plasma fully clear at base 0 and
// fully opaque at base 512.
void show_plasma_build(ShowPlasmaMaps* maps) {
    struct MapConstants {
        float c1, c2, r1, r2, dc1, dc2, dr1, dr2;
    };
    const double pi = 3.14159265358979323846;
    const MapConstants constants[2] = {
        {(float)(pi / 2), (float)pi, (float)(pi / 4), (float)(3 * pi / 2), 0.016f, 0.01f, 0.0013f, 0.015f},
        {(float)(2 * pi / 3), 3.7233691f, 0.91060656f, 1.7511772f, 0.0133f, 0.0111f, 0.00023f, 0.01005f},
    };
    Picture* pictures[2] = {&maps->first, &maps->second};
    // The column sines are the same for every row, so they are worked out once per map. The table
    // is static and shared by all calls, so two builds must not run at once.
    static long double column_sin[SHOW_PLASMA_SIZE][2];
    for (int m = 0; m < 2; m++) {
        const MapConstants& k = constants[m];
        picture_create8(pictures[m], SHOW_PLASMA_SIZE, SHOW_PLASMA_SIZE);
        uint8_t* out = (uint8_t*)pictures[m]->pixels;
        // Without memory the map stays empty; show_plasma_dissolve then leaves the background's
        // alpha alone.
        if (!out) continue;
        long double c1 = k.c1, c2 = k.c2;
        for (int j = 0; j < SHOW_PLASMA_SIZE; j++) {
            column_sin[j][0] = sinl(c1);
            column_sin[j][1] = sinl(c2);
            // The angles grow by repeated addition in long double from float constants. Computing
            // start + j * step instead would round differently and could change bytes of the map.
            c1 += k.dc1;
            c2 += k.dc2;
        }
        long double r1 = k.r1, r2 = k.r2;
        for (int i = 0; i < SHOW_PLASMA_SIZE; i++) {
            const long double row = sinl(r1) + sinl(r2);
            uint8_t* line = out + (size_t)i * SHOW_PLASMA_SIZE;
            for (int j = 0; j < SHOW_PLASMA_SIZE; j++)
                line[j] = (uint8_t)(int)(64.0L + 16.0L * (row + column_sin[j][0] + column_sin[j][1]));
            r1 += k.dr1;
            r2 += k.dr2;
        }
    }
}

// Five stretches of 256 entries: clear, rising, opaque, falling, clear. The index is the fade base
// plus both map values (0 .. 256). Base 0 reaches 0 .. 256, all clear; base 512 reaches 512 ..
// 768, all 255; base 1024 is clear again. In between, pixels with higher map values run ahead,
// which gives the dissolve its shape.
void show_fade_ramp(uint8_t* ramp) {
    for (int k = 0; k < 256; k++) {
        ramp[k] = 0;
        ramp[256 + k] = (uint8_t)k;
        ramp[512 + k] = 255;
        ramp[768 + k] = (uint8_t)(255 - k);
        ramp[1024 + k] = 0;
    }
}

// Stretches of 1280 levels: hidden, rising, full and, for the claim's longer table, falling and
// hidden. Column x of a text reads entry o + x, so as o grows the change enters at the right edge
// and moves left. At o = 1280 column 0 has level 0 and column 1279 has 255 * 1279 / 1280 = 254; at
// o = 2560 every one of the 1280 columns has 255.
void show_wipe_table(uint8_t* wipe, int size) {
    for (int j = 0; j < 1280; j++) {
        wipe[j] = 0;
        wipe[1280 + j] = (uint8_t)(255 * j / 1280);
        wipe[2560 + j] = 255;
        if (size >= SHOW_WIPE_CLAIM) {
            wipe[3840 + j] = (uint8_t)(255 - 255 * j / 1280);
            wipe[5120 + j] = 0;
        }
    }
}

// Fills the two waves of one show; which picks its angles: 0 for t_prodshow, 1 for t_slideshow, 2
// for t_themeshow. Each entry is 128 plus two sines of amplitude 64, so 0 .. 256 before any
// jitter. Set 0 draws no random numbers, the other two add util_rand() % 16 to the entries of the
// table proper.
void show_wave_build(int32_t* wave, int which) {
    struct Angles {
        double a1, da1, a2, da2, b1, db1, b2, db2;
    };
    static const Angles angles[3] = {
        {1.2, 0.028571428571428574, 1.44, 0.05365853658536586, 0.87, -0.05476190476190476, 2.96,
         0.03594594594594595},
        {0.12, 0.0097, 1.77, -0.017, 2.0123, -0.0167, 2.23, 0.0177},
        {0.2, 0.01, 2.4, -0.022, 1.77, -0.023, 3.0, 0.0133},
    };
    const Angles& k = angles[which];
    int32_t* A = wave;
    int32_t* B = wave + SHOW_WAVE;
    double a1 = k.a1, a2 = k.a2, b1 = k.b1, b2 = k.b2;
    // The loop runs over B's longer reach, so writes to A need the i < SHOW_WAVE test: past it
    // they would land on B's first entries.
    for (int i = 0; i < SHOW_WAVE_B_READ; i++) {
        if (which == 0) {
            if (i < SHOW_WAVE) A[i] = (int32_t)(cos(a2) * 64 + sin(a1) * 64 + 128);
            B[i] = (int32_t)(cos(b1) * 64 + 128 + sin(b2) * 64);
        } else if (i < SHOW_WAVE) {
            // A draws before B. Swapping the two lines would keep the number of draws but hand
            // each wave the other's jitter.
            A[i] = (int32_t)((util_rand() % 16) + 64 * cos(a2) + 64 * sin(a1) + 128);
            B[i] = (int32_t)((util_rand() % 16) + 64 * sin(b2) + 64 * cos(b1) + 128);
        } else {
            // past the table proper the wave runs on without its jitter: the load draws two
            // numbers an entry and no more, so every module loaded later gets the same ones
            B[i] = (int32_t)(64 * sin(b2) + 64 * cos(b1) + 128);
        }
        a1 += k.da1;
        a2 += k.da2;
        b1 += k.db1;
        b2 += k.db2;
    }
}

// Makes 1280 line levels from brightness v and the sum of two waves, each read from an offset that
// swings with t. A level is v + (A + B) * v / 255, clamped: v = 100 with A + B = 256 gives 100 +
// 100 = 200, while A + B = 0 gives 100. High spots of the wave thus reach 255 first; v = 0 is all
// 0 and v = 255 all 255, so a fade ends evenly.
void show_wave_levels(const int32_t* wave, int v, int t, bool slideshow, uint8_t* levels) {
    double phase1, phase2, amp2;
    if (slideshow) {
        phase1 = SHOW_2PI * (t % 1000) * 0.001;
        phase2 = SHOW_2PI * (t % 2000) * 0.0005;
        amp2 = 512;
    } else {
        phase1 = SHOW_2PI * (t % 2000) * 0.0005;
        phase2 = SHOW_2PI * (t % 4000) * 0.00025;
        amp2 = 384;
    }
    // s1 swings over 0 .. 1024, s2 over 0 .. 1024 for the slideshow and 0 .. 768 otherwise. With
    // 1280 levels read from there, the highest entry is 1024 + 1279 = 2303 of A or B; larger
    // swings would need a longer table in show_wave_build.
    const int s1 = (int)(512 + 512 * sin(phase1));
    const int s2 = (int)(amp2 + amp2 * sin(phase2));
    const int32_t* A = wave + s1;
    const int32_t* B = wave + SHOW_WAVE + s2;
    for (int k = 0; k < 1280; k++) levels[k] = (uint8_t)clamp_int(v + (A[k] + B[k]) * v / 255, 0, 255);
}

// The dissolve's base: 0 .. 512 while fading in, 512 while still, 512 .. 1024 while fading out.
// With phases 5000, 3000 and 3000, e = 2500 gives 256, e = 8000 still gives 512, and e = 9500
// gives 512 + 512 * 1500 / 3000 = 768.
int show_fade_base(int e, int fade_in, int still, int fade_out) {
    // A fade in of 0 is never divided by, since e is not negative and the test fails.
    if (e < fade_in) return (int)((int64_t)512 * e / fade_in);
    if ((int64_t)e > (int64_t)fade_in + still) {
        // With no fade out, all time past the still phase counts as faded away.
        if (fade_out <= 0) return 1024;
        int64_t b = 512 + (int64_t)512 * (e - fade_in - still) / fade_out;
        return b > 1024 ? 1024 : (int)b;
    }
    return 512;
}

// The row's ends, where the window would leave it, mirror the means next to them.
static inline void box_row_mirror_ends(uint32_t* d, int W, int m) {
    // The left end copies d[m .. 2m - 1] outwards. The right end copies m + 1 pixels and reads
    // down to d[W - 2 - 2m], which is why show_box_blur demands 2m + 2 <= W. Both need the means
    // of the middle written first.
    for (int i = 0; i < m; i++) d[m - 1 - i] = d[m + i];
    for (int i = 0; i <= m; i++) d[W - 1 - m + i] = d[W - 2 - m - i];
}

// Slides the window on from position x to the row's end, then mirrors the ends. On entry sum must
// hold the channel sums of the window at x - 1, and the means up to that window must already be in
// d. This lets a caller do the first part of a row its own way and finish here.
void show_box_blur_row_finish(const uint32_t* src, uint32_t* d, int W, int n, int x, uint32_t sum[4]) {
    const int m = n / 2;
    const uint8_t* s = (const uint8_t*)src;
    for (; x < W - n; x++) {
        const uint8_t *enter = s + 4 * (x + n - 1), *leave = s + 4 * (x - 1);
        // The difference may be negative; added to an unsigned sum it wraps and still gives the
        // right total, because the window's true sum is never below 0.
        for (int c = 0; c < 4; c++) sum[c] += enter[c] - leave[c];
        d[x + m] = show_box_mean(sum, n);
    }
    box_row_mirror_ends(d, W, m);
}

// The plain form of the row blur: sums the first window pixel by pixel, writes its mean at n / 2
// and leaves the rest to show_box_blur_row_finish. It needs n < W, so that the first window lies
// inside the row.
void show_box_blur_row_scalar(const uint32_t* src, uint32_t* d, int W, int n) {
    const uint8_t* s = (const uint8_t*)src;
    uint32_t sum[4] = {0, 0, 0, 0};
    for (int i = 0; i < n; i++)
        for (int c = 0; c < 4; c++) sum[c] += s[4 * i + c];
    d[n / 2] = show_box_mean(sum, n);
    show_box_blur_row_finish(src, d, W, n, 1, sum);
}

// The same blur with the four channels of a pixel in one register. Pixel x + n / 2 gets the mean
// of source pixels x .. x + n - 1; src and d must be different rows, as pixels already passed are
// read again when they leave the window.
void show_box_blur_row(const uint32_t* src, uint32_t* d, int W, int n) {
#if defined(__SSE2__)
    const int m = n / 2;
    const __m128i zero = _mm_setzero_si128();
    // the mean is sum / n with sum below 256 n: sum x (1 / n) + 0.5 / n in floats lies within
    // 0.5 / n - 3e-5 above the true quotient, so its truncation is the quotient's floor
    const __m128 rcp = _mm_set1_ps(1.0f / (float)n), half = _mm_set1_ps(0.5f / (float)n);
    __m128i sum = zero;
    auto channels = [&](uint32_t px) { return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128((int)px), zero), zero); };
    // Only n - 1 pixels are summed ahead: each step of the main loop adds the entering pixel,
    // writes the mean, then takes the leaving pixel off, so between steps the sum is always one
    // pixel short.
    for (int i = 0; i < n - 1; i++) sum = _mm_add_epi32(sum, channels(src[i]));
    for (int x = 0; x <= W - n - 1; x++) {
        sum = _mm_add_epi32(sum, channels(src[x + n - 1]));
        const __m128i q = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(sum), rcp), half));
        // The means are at most 255, so the two saturating packs only narrow them and change no
        // value.
        const __m128i q16 = _mm_packs_epi32(q, q);
        d[x + m] = (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(q16, q16));
        sum = _mm_sub_epi32(sum, channels(src[x]));
    }
    box_row_mirror_ends(d, W, m);
#else
    show_box_blur_row_scalar(src, d, W, n);
#endif
}

// Blurs the module's frame along its rows with window n into the slot's work frame, then swaps the
// two pointers. A frame pointer fetched before the call, such as T in the frame functions, points
// at the unblurred pixels afterwards; that is why the blur is their last step.
void show_box_blur(ModuleCall* call, int n) {
    const int slot = call->slot;
    if (!call->frame || !*call->frame || slot >= FRAME_SLOTS || !work_frames[slot]) return;
    const int W = render_width, H = render_height;
    if (n < 1) n = 1;
    // The limit also bounds the sums: 255 pixels of 255 make 65025, which a float holds exactly,
    // as the vector form's division by multiplication needs.
    if (n > 255) n = 255;
    const int m = n / 2;
    // A frame too narrow is left unblurred, without a swap, so the caller's frame stays valid.
    if (n >= W || 2 * m + 2 > W) return;  // no window fits the row
    uint32_t* src = *call->frame;
    uint32_t* dst = work_frames[slot];
    // The row function is read once, so the whole frame is blurred by the same form.
    const ShowBoxBlurRowFn row = show_box_blur_row_form;
    for (int y = 0; y < H; y++) row(src + (size_t)y * W, dst + (size_t)y * W, W, n);
    swap_ptr(call->frame, &work_frames[slot]);
}

// The plasma's alpha of one picture row: ramp[b + first + second], the ramp as show_fade_ramp
// builds it, min(sat(i - 256), sat(1023 - i)) with sat clamping to 0..255.
static inline uint32_t plasma_alpha(int i) {
    const int up = clamp_int(i - 256, 0, 255), down = clamp_int(1023 - i, 0, 255);
    return (uint32_t)(up < down ? up : down);
}

// The picture's pixels at level 255 over a cleared frame, with the formula's blend table: each
// channel c x (A / 2) / 127, alpha 0.
static inline uint32_t plasma_dim(uint32_t s) {
    // Alpha is halved to 0 .. 127 to match the divisor 127. A channel of 200 at alpha 255 gives
    // 200 * 127 / 127 = 200, at alpha 128 it gives 200 * 64 / 127 = 100.
    const uint32_t k = (s >> 24) >> 1;
    return ((s & 0xFF) * k / 127) | (((s >> 8) & 0xFF) * k / 127) << 8 | (((s >> 16) & 0xFF) * k / 127) << 16;
}

// One row of the dissolve: first writes the new alpha into the background picture's own pixels px,
// then draws them dimmed to out. Pixels from wa to pw lie outside a map window and are drawn with
// the alpha they already have. The order matters, as the second loop reads what the first wrote.
void show_plasma_row_scalar(uint32_t* out, uint32_t* px, const uint8_t* fr, const uint8_t* sr, int b, int wa, int pw) {
    for (int x = 0; x < wa; x++) px[x] = (px[x] & 0x00FFFFFFu) | plasma_alpha(b + fr[x] + sr[x]) << 24;
    for (int x = 0; x < pw; x++) out[x] = plasma_dim(px[x]);
}

// Step 4 of both plasma shows: the background's alpha from the two maps, then the background
// over a cleared frame. The reference is the alpha pass and then the column blit; rows take both
// a row at a time, where the blend table is the formula's.
void show_plasma_dissolve(uint32_t* T, Picture* background, const ShowPlasmaMaps* maps, int e, int fade_in, int still,
                          int fade_out, bool rows) {
    const int W = render_width, H = render_height, t = show_time;
    // Half the room the map leaves around the frame. The window's start moves between ox and ox +
    // 2 * hx, at most the map's size minus W, so while the render is no larger than the map the
    // whole window stays inside; the same holds for oy and hy.
    const int ox = (SHOW_PLASMA_SIZE - W) / 2, oy = (SHOW_PLASMA_SIZE - H) / 2;
    const int hx = ox / 2, hy = oy / 2;
    // The two windows circle with different periods, 4000 by 3000 and 2000 by 5000. They follow
    // show_time and not e, so the plasma's motion does not jump when a cycle restarts.
    int x1 = (int)(sin(SHOW_2PI * (t % 4000) * 0.00025) * hx + ox + hx);
    int y1 = (int)(cos(SHOW_2PI * (t % 3000) / 3000) * hy + oy + hy);
    int x2 = (int)(cos(SHOW_2PI * (t % 2000) * 0.0005) * hx + ox + hx);
    int y2 = (int)(oy + hy + sin(SHOW_2PI * (t % 5000) * 0.0002) * hy);
    // renders wider than the maps read them from their edge
    x1 = x1 < 0 ? 0 : x1, y1 = y1 < 0 ? 0 : y1, x2 = x2 < 0 ? 0 : x2, y2 = y2 < 0 ? 0 : y2;
    const int b = clamp_int(show_fade_base(e, fade_in, still, fade_out), 0, 1024);
    // only the pixels the picture and both map windows hold
    int w = W < background->width ? W : background->width;
    int h = H < background->height ? H : background->height;
    // A window that starts at x1 has only SHOW_PLASMA_SIZE - x1 columns left in its map; the same
    // cut applies to the other window and to the rows, so no read leaves a map.
    w = w < SHOW_PLASMA_SIZE - x1 ? w : SHOW_PLASMA_SIZE - x1;
    w = w < SHOW_PLASMA_SIZE - x2 ? w : SHOW_PLASMA_SIZE - x2;
    h = h < SHOW_PLASMA_SIZE - y1 ? h : SHOW_PLASMA_SIZE - y1;
    h = h < SHOW_PLASMA_SIZE - y2 ? h : SHOW_PLASMA_SIZE - y2;
    const uint8_t* f = (const uint8_t*)maps->first.pixels;
    const uint8_t* s = (const uint8_t*)maps->second.pixels;
    const int pw = background->width < W ? background->width : W;
    if (rows && (gfx_coltab_form() & 2) && background->height > 0 && pw > 0) {
        // In this block rows is the number of lines to draw and hides the flag of the same name.
        const int rows = background->height < H ? background->height : H;
        uint32_t* px = (uint32_t*)background->pixels;
        for (int y = 0; y < rows; y++) {
            uint32_t* out = T + (size_t)y * W;
            uint32_t* row = px + (size_t)y * background->width;
            // Rows below both windows, or any row when a map is empty, get a width of 0: their
            // alpha stays and fr and sr are not read.
            const int wa = f && s && y < h ? (w > 0 ? w : 0) : 0;
            const uint8_t* fr = f ? f + (size_t)(y + y1) * SHOW_PLASMA_SIZE + x1 : nullptr;
            const uint8_t* sr = s ? s + (size_t)(y + y2) * SHOW_PLASMA_SIZE + x2 : nullptr;
            show_plasma_row_form(out, row, fr, sr, b, wa, pw);
            // The row form does no clear beforehand, so what the picture does not cover must be
            // blanked here and after the loop; otherwise an old frame would show through.
            if (pw < W) memset(out + pw, 0, sizeof(uint32_t) * (size_t)(W - pw));
        }
        if (rows < H) memset(T + (size_t)rows * W, 0, sizeof(uint32_t) * (size_t)W * (size_t)(H - rows));
        return;
    }
    uint8_t ramp[SHOW_RAMP];
    show_fade_ramp(ramp);
    if (f && s) {
        for (int y = 0; y < h; y++) {
            const uint8_t* fr = f + (size_t)(y + y1) * SHOW_PLASMA_SIZE + x1;
            const uint8_t* sr = s + (size_t)(y + y2) * SHOW_PLASMA_SIZE + x2;
            uint8_t* px = (uint8_t*)((uint32_t*)background->pixels + (size_t)y * background->width);
            for (int x = 0; x < w; x++) {
                const int i = b + fr[x] + sr[x];
                // Base 1024 plus two map values of 128 makes 1280, one past the five stretches
                // that show_fade_ramp writes, hence the clamp.
                px[4 * x + 3] = ramp[i < SHOW_RAMP ? i : SHOW_RAMP - 1];
            }
        }
    }
    frame_clear(T);
    // gfx_blit_alpha of the whole picture at level 255, row by row
    uint8_t opaque[RENDER_WIDTH_MAX];
    memset(opaque, 255, sizeof opaque);
    gfx_blit_alpha_columns(T, 0, 0, pw, -1, background, 0, 0, opaque, 0);
}

// The wipe tables never change: built once, the text shows' the first SHOW_WIPE entries of the
// claim's.
static const uint8_t* show_wipe_levels() {
    // A static local's initialiser runs once even when frames on several threads come here
    // together; afterwards the table is only read.
    static const uint8_t* const table = [] {
        static uint8_t t[SHOW_WIPE_CLAIM];
        show_wipe_table(t, SHOW_WIPE_CLAIM);
        return t;
    }();
    return table;
}

// A text drawn column by column (gfx_blit_alpha2, one column wide), each column at its level in
// the wipe table from offset o.
static void show_text_wipe(uint32_t* T, const Picture* text, int y, const uint8_t* wipe, int size, int o) {
    // A text wider than the frame is cut, which also keeps the columns within the levels array.
    const int w = text->width < render_width ? text->width : render_width;
    uint8_t levels[RENDER_WIDTH_MAX];
    for (int x = 0; x < w; x++) {
        const int i = o + x;
        // Past the table's end the last entry goes on: full for the text shows' size, hidden for
        // the claim's.
        levels[x] = wipe[i < size ? i : size - 1];
    }
    gfx_blit_alpha_columns(T, 0, y, w, -1, text, 0, 0, levels, 1);
}

// The frame filled with rgb, then a picture drawn column by column at x + d, column c at line level c.
static void show_columns(uint32_t* T, const uint8_t* rgb, const Picture* pic, int d, int y, const uint8_t* levels) {
    // levels holds 1280 entries, one a column, so a wider picture is cut there.
    const int w = pic->width < 1280 ? pic->width : 1280;
    gfx_fill_blit_alpha_columns(T, rgb, d, y, w, -1, pic, 0, 0, levels, 1);
}

static uint32_t* show_target(ModuleCall* call) { return call->frame ? *call->frame : nullptr; }

// ---------------------------------------------------------------------------------------------
// t_backgrshow

static int backgrshow_load(ModuleCall*) {
    // Missing pictures are counted and logged, but the load still returns 0: the show runs on and
    // draws black for them.
    int missing = 0;
    char name[64];
    for (int i = 0; i < SHOW_BACKGROUNDS; i++) {
        snprintf(name, sizeof name, "tirn\\backgrshow\\bg%d.tga", i + 1);
        missing += show_load(&backgrshow_pictures[i], name);
    }
    show_log_missing("t_backgrshow", missing, SHOW_BACKGROUNDS);
    show_plasma_build(&backgrshow_maps);
    return 0;
}

// Restarts the cycle at the present show_time with the first background. The length is formed
// after all three durations are in, so it matches what the frame uses.
static int backgrshow_reset(ModuleCall*) {
    backgrshow_params.start_time = show_time;
    backgrshow_params.backgr = 0;
    show_duration_from_script(&backgrshow_fade_in, "$backgrshow_fade_in");
    show_duration_from_script(&backgrshow_still, "$backgrshow_still");
    show_duration_from_script(&backgrshow_fade_out, "$backgrshow_fade_out");
    backgrshow_length = backgrshow_fade_in + backgrshow_still + backgrshow_fade_out;
    return 0;
}

static int backgrshow_tick(ModuleCall* call) {
    TBackgrshowParams* p = (TBackgrshowParams*)call->params;
    if (p) show_cycle(&p->start_time, backgrshow_length);
    return 0;
}

// Draws the chosen background at its point in the dissolve, or black when the index or the picture
// is no good. The index is checked before the picture array is read.
static int backgrshow_frame(ModuleCall* call) {
    TBackgrshowParams* p = (TBackgrshowParams*)call->params;
    uint32_t* T = show_target(call);
    if (!p || !T) return 0;
    if (p->backgr < 0 || p->backgr >= SHOW_BACKGROUNDS || !show_picture_ok(&backgrshow_pictures[p->backgr])) {
        frame_clear(T);
        return 0;
    }
    // Held over the whole dissolve, because the alpha written to the shared background is read
    // again while drawing; a second frame in between would mix its own alpha in.
    std::lock_guard<std::mutex> guard(backgrshow_frame_lock);
    show_plasma_dissolve(T, &backgrshow_pictures[p->backgr], &backgrshow_maps, show_elapsed(p->start_time),
                         backgrshow_fade_in, backgrshow_still, backgrshow_fade_out, true);
    return 0;
}

// The panel: the background picture's number.
static GuiNumberRecord backgrshow_number = {"#0e#~169~~170~BG", 0, 3, &backgrshow_params.backgr};
static const GuiPageEntry backgrshow_page[] = {
    {GUI_KIND_CUSTOM, 0, 0, &panel_background_widget},
    {GUI_KIND_NUMBER, 1, 1, &backgrshow_number},
    {-1, 0, 0, nullptr},
};
static GuiPanel backgrshow_panel;

static const ModuleHandlers backgrshow_handlers = {
    .load = backgrshow_load, .reset = backgrshow_reset, .tick = backgrshow_tick, .frame = backgrshow_frame,
    .keys = backgrshow_keys, .panel = {&backgrshow_panel, "BLACK", backgrshow_page},
};

// Hands the message to module_dispatch with this show's handler table and its own parameter block;
// the other four dispatch functions do the same with theirs.
void t_backgrshow_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(backgrshow_handlers, message, call, &backgrshow_params, (int32_t)sizeof backgrshow_params);
}

// ---------------------------------------------------------------------------------------------
// t_claimshow

static int claimshow_load(ModuleCall*) {
    int missing = show_load(&claimshow_background, "tirn\\claimshow\\bg_expox.tga");
    char name[64];
    for (int i = 0; i < SHOW_CLAIMS; i++) {
        snprintf(name, sizeof name, "tirn\\claimshow\\claim%d.tga", i + 1);
        missing += show_load(&claimshow_claims[i], name);
    }
    missing += show_load(&claimshow_shine, "tirn\\claimshow\\shine.tga");
    show_log_missing("t_claimshow", missing, SHOW_CLAIMS + 2);
    show_plasma_build(&claimshow_maps);
    return 0;
}

// Restarts the cycle with the claim and shine switched on (bg 0). All text times are read here
// too, though only the three background phases make up the length.
static int claimshow_reset(ModuleCall*) {
    claimshow_params.start_time = show_time;
    claimshow_params.bg = 0;
    show_duration_from_script(&claimshow_fade_in, "$claimshow_fade_in");
    show_duration_from_script(&claimshow_fade_text_start, "$claimshow_fade_text_start");
    show_duration_from_script(&claimshow_fade_text_in, "$claimshow_fade_text_in");
    show_duration_from_script(&claimshow_still, "$claimshow_still");
    show_duration_from_script(&claimshow_fade_out, "$claimshow_fade_out");
    show_duration_from_script(&claimshow_fade_text_out, "$claimshow_fade_text_out");
    claimshow_length = claimshow_fade_in + claimshow_still + claimshow_fade_out;
    return 0;
}

static int claimshow_tick(ModuleCall* call) {
    TClaimshowParams* p = (TClaimshowParams*)call->params;
    if (p) show_cycle(&p->start_time, claimshow_length);
    return 0;
}

// The claim's wipe position 0..5120: revealed after the text start, gone again by the cycle's end.
static int claimshow_wipe(int e) {
    const int L = claimshow_length, out_start = L - claimshow_fade_text_out;
    if (e <= out_start || claimshow_fade_text_out <= 0)
        return show_wipe_in(e, claimshow_fade_text_start, claimshow_fade_text_in);
    int64_t o = 2560 + (int64_t)(e - out_start) * 2560 / claimshow_fade_text_out;
    return o > 5120 ? 5120 : (int)o;
}

// Layers go on in order: the dissolving background, the claim through its wipe, then the shine. An
// unusable background blanks the whole frame, while a bad claim number only leaves out the text.
static int claimshow_frame(ModuleCall* call) {
    TClaimshowParams* p = (TClaimshowParams*)call->params;
    uint32_t* T = show_target(call);
    if (!p || !T) return 0;
    if (!show_picture_ok(&claimshow_background)) {
        frame_clear(T);
        return 0;
    }
    std::lock_guard<std::mutex> guard(claimshow_frame_lock);
    const int e = show_elapsed(p->start_time);
    show_plasma_dissolve(T, &claimshow_background, &claimshow_maps, e, claimshow_fade_in, claimshow_still,
                         claimshow_fade_out, true);
    // With bg set the frame ends after the background: neither claim nor shine is drawn.
    if (p->bg) return 0;
    if (p->claim >= 0 && p->claim < SHOW_CLAIMS && show_picture_ok(&claimshow_claims[p->claim])) {
        const uint8_t* wipe = show_wipe_levels();
        show_text_wipe(T, &claimshow_claims[p->claim], 0, wipe, SHOW_WIPE_CLAIM, claimshow_wipe(e));
    }
    // Three sweeps of length S: ending as the text is fully in, centred on the middle of the
    // cycle, and ending as the text starts to go. With the initial durations those marks are 5000,
    // 5500 and 8000.
    const int S = SHOW_SHINE_TIME, L = claimshow_length;
    const int text_in_end = claimshow_fade_text_start + claimshow_fade_text_in;
    const int text_out_start = L - claimshow_fade_text_out;
    // a later window overrides an earlier one
    bool shine = false;
    int w0 = 0;
    if (text_in_end - S < e && e < text_in_end) shine = true, w0 = text_in_end - S;
    if (L / 2 - S / 2 < e && e < L / 2 + S / 2) shine = true, w0 = L / 2 - S / 2;
    if (text_out_start - S < e && e < text_out_start) shine = true, w0 = text_out_start - S;
    if (shine) {
        // The sweep runs from just right of -1280 to just short of 2560. Halfway through, (S / 2)
        // * 3840 / S - 1280 gives 640. As e - w0 stays between 0 and S, the product is small.
        const int x = (e - w0) * 3840 / S - 1280;
        // the whole picture at level 150; it starts at x >= -1280, so 4096 columns reach past any frame
        uint8_t level[4096];
        memset(level, 150, sizeof level);
        gfx_blit_alpha_columns(T, x, 0, claimshow_shine.width < 4096 ? claimshow_shine.width : 4096, -1,
                               &claimshow_shine, 0, 0, level, 1);
    }
    return 0;
}

// The panel: the background-only switch.
static GuiToggleRecord claimshow_bg_toggle = {&claimshow_params.bg, 0, "bg~166~#05#~160~~161~", nullptr, 
                                              "bg~166~#01#~162~~163~", nullptr};
static const GuiPageEntry claimshow_page[] = {
    {GUI_KIND_CUSTOM, 0, 0, &panel_background_widget},
    {GUI_KIND_TOGGLE, 1, 1, &claimshow_bg_toggle},
    {-1, 0, 0, nullptr},
};
static GuiPanel claimshow_panel;

static const ModuleHandlers claimshow_handlers = {
    .load = claimshow_load, .reset = claimshow_reset, .tick = claimshow_tick, .frame = claimshow_frame,
    .keys = claimshow_keys, .panel = {&claimshow_panel, "BLACK", claimshow_page},
};

void t_claimshow_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(claimshow_handlers, message, call, &claimshow_params, (int32_t)sizeof claimshow_params);
}

// ---------------------------------------------------------------------------------------------
// t_prodshow

static int prodshow_load(ModuleCall*) {
    int missing = show_load(&prodshow_product, "tirn\\prodshow\\1_prod.tga");
    missing += show_load(&prodshow_text, "tirn\\prodshow\\1_text.tga");
    show_log_missing("t_prodshow", missing, 2);
    // Set 0 takes no random numbers, so loading this show does not shift the sequence for modules
    // loaded after it.
    show_wave_build(prodshow_wave, 0);
    return 0;
}

static int prodshow_reset(ModuleCall*) {
    prodshow_params.start_time = show_time;
    prodshow_params.prod = 0;
    show_duration_from_script(&prodshow_fade_in, "$prodshow_fade_in");
    show_duration_from_script(&prodshow_fade_text_in, "$prodshow_fade_text_in");
    show_duration_from_script(&prodshow_still, "$prodshow_still");
    show_duration_from_script(&prodshow_fade_text_start, "$prodshow_fade_text_start");
    prodshow_length = prodshow_fade_in + prodshow_still;
    return 0;
}

static int prodshow_tick(ModuleCall* call) {
    TProdshowParams* p = (TProdshowParams*)call->params;
    if (p) show_cycle(&p->start_time, prodshow_length);
    return 0;
}

// While fading in, the product bounces sideways, brightens by wave levels and sharpens; afterwards
// it stands still at full level. Blurring comes after the text, so a text that starts before the
// fade in ends is blurred with it.
static int prodshow_frame(ModuleCall* call) {
    TProdshowParams* p = (TProdshowParams*)call->params;
    uint32_t* T = show_target(call);
    if (!p || !T) return 0;
    if (p->prod != 0 || !show_picture_ok(&prodshow_product)) {
        frame_clear(T);
        return 0;
    }
    const int e = show_elapsed(p->start_time), fade_in = prodshow_fade_in;
    uint8_t levels[1280];
    int dx = 0, r = 0;
    const bool fading = e < fade_in;
    if (fading) {
        show_wave_levels(prodshow_wave, e * 255 / fade_in, show_time, false, levels);
        // The absolute cosine makes two bounces every 2000, and the factor below shrinks them to
        // nothing by the end. At e = 0 the shift is the full render width, so the product starts
        // outside the frame; near e = 1000 of 4000 it is about three quarters of the width.
        const int bounce = abs((int)(render_width * cos(SHOW_2PI * (e % 2000) * 0.0005)));
        dx = (int)((int64_t)bounce * (fade_in - e) / fade_in);
        // The blur window shrinks from 129 at e = 0 through 65 at half time to 1 just before the
        // end.
        r = (int)((int64_t)128 * (fade_in - e) / fade_in + 1);
    } else {
        memset(levels, 255, sizeof levels);
    }
    const uint8_t grey[3] = {SHOW_GREY, SHOW_GREY, SHOW_GREY};
    // row r of the product (r < 514) at line level r
    const int rows = prodshow_product.height < PROD_ROWS ? prodshow_product.height : PROD_ROWS;
    gfx_fill_blit_alpha_rows(T, grey, dx, PROD_TOP, -1, rows, &prodshow_product, 0, 0, levels, 1);
    if (show_picture_ok(&prodshow_text)) {
        const uint8_t* wipe = show_wipe_levels();
        show_text_wipe(T, &prodshow_text, PROD_TOP, wipe, SHOW_WIPE,
                       show_wipe_in(e, prodshow_fade_text_start, prodshow_fade_text_in));
    }
    if (fading) show_box_blur(call, r);
    return 0;
}

// The panel: the background alone.
static const GuiPageEntry prodshow_page[] = {
    {GUI_KIND_CUSTOM, 0, 0, &panel_background_widget},
    {-1, 0, 0, nullptr},
};
static GuiPanel prodshow_panel;

static const ModuleHandlers prodshow_handlers = {
    .load = prodshow_load, .reset = prodshow_reset, .tick = prodshow_tick, .frame = prodshow_frame,
    .keys = prodshow_keys, .panel = {&prodshow_panel, "BLACK", prodshow_page},
};

void t_prodshow_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(prodshow_handlers, message, call, &prodshow_params, (int32_t)sizeof prodshow_params);
}

// ---------------------------------------------------------------------------------------------
// t_slideshow

static int slideshow_load(ModuleCall*) {
    int missing = 0;
    char name[64];
    for (int i = 0; i < SHOW_SLIDES; i++) {
        snprintf(name, sizeof name, "tirn\\slideshow\\image%d.tga", i + 1);
        missing += show_load(&slideshow_images[i], name);
        snprintf(name, sizeof name, "tirn\\slideshow\\text%d.tga", i + 1);
        missing += show_load(&slideshow_texts[i], name);
    }
    show_log_missing("t_slideshow", missing, 2 * SHOW_SLIDES);
    show_wave_build(slideshow_wave, 1);
    return 0;
}

// Only the start is set: this show's phases are constants and no script value is looked up.
static int slideshow_reset(ModuleCall*) {
    slideshow_params.start_time = show_time;
    return 0;
}

static int slideshow_tick(ModuleCall* call) {
    TSlideshowParams* p = (TSlideshowParams*)call->params;
    // The cycle spans all slides together, so the start moves only after the last one.
    if (p) show_cycle(&p->start_time, SHOW_SLIDES * slideshow_length);
    return 0;
}

// The text's wipe position at p of a slide.
static int slideshow_wipe(int p) {
    const int SL = slideshow_length;
    if (p < SLIDE_TEXT_START || p >= SL - SLIDE_TEXT_END) return 0;
    if (p < SLIDE_TEXT_START + SLIDE_TEXT_FADE_IN) return (p - SLIDE_TEXT_START) * 2560 / SLIDE_TEXT_FADE_IN;
    if (p >= SL - SLIDE_TEXT_FADE_OUT - SLIDE_TEXT_END) return (SL - SLIDE_TEXT_END - p) * 2560 / SLIDE_TEXT_FADE_OUT;
    return 2560;
}

static int slideshow_frame(ModuleCall* call) {
    TSlideshowParams* pb = (TSlideshowParams*)call->params;
    uint32_t* T = show_target(call);
    if (!pb || !T) return 0;
    const int e = show_elapsed(pb->start_time), SL = slideshow_length;
    // show_cycle leaves a cycle that is exactly full in place, so e / SL can equal SHOW_SLIDES;
    // the remainder brings that moment back to the first slide instead of reading past the
    // pictures.
    const int k = (e / SL) % SHOW_SLIDES, p = e % SL;
    if (!show_picture_ok(&slideshow_images[k])) {
        frame_clear(T);
        return 0;
    }
    uint8_t levels[1280];
    int d = 0, r = 1;
    if (p < SLIDE_FADE_IN || p >= SLIDE_FADE_IN + SLIDE_STILL) {
        const bool in = p < SLIDE_FADE_IN;
        // The wave brightness tops out at 192 in the fades and the still phase goes straight to
        // level 255. Halfway in, p = 750, it is 96, as it is at p = 17250 on the way out.
        const int v = in ? 192 * p / SLIDE_FADE_IN : 192 * (SL - p) / SLIDE_FADE_OUT;
        show_wave_levels(slideshow_wave, v, show_time, true, levels);
        // This draw's result is dropped, but it still moves the shared random sequence on;
        // removing it would change the shake and every later number.
        util_rand();
        d = (util_rand() & 1) ? 1 : -1;
        // The upper limit of the blur window, always at least 1 so the remainder below is defined:
        // 9 at p = 750, 17 at the first moment of the fade out.
        r = in ? 16 * p / SLIDE_FADE_IN + 1 : 16 * (SL - p) / SLIDE_FADE_OUT + 1;
    } else {
        memset(levels, 255, sizeof levels);
    }
    const uint8_t grey[3] = {SHOW_GREY, SHOW_GREY, SHOW_GREY};
    show_columns(T, grey, &slideshow_images[k], d, SLIDE_TOP, levels);
    if (show_picture_ok(&slideshow_texts[k])) {
        const uint8_t* wipe = show_wipe_levels();
        show_text_wipe(T, &slideshow_texts[k], SLIDE_TOP, wipe, SHOW_WIPE, slideshow_wipe(p));
    }
    // d is nonzero only in the fades, so it also serves as the mark for them. The window is drawn
    // anew each frame from 1 .. r, which makes the picture flicker along with its one-pixel shake.
    if (d != 0) show_box_blur(call, util_rand() % r + 1);
    return 0;
}

// The panel: the background alone.
static const GuiPageEntry slideshow_page[] = {
    {GUI_KIND_CUSTOM, 0, 0, &panel_background_widget},
    {-1, 0, 0, nullptr},
};
static GuiPanel slideshow_panel;

static const ModuleHandlers slideshow_handlers = {
    .load = slideshow_load, .reset = slideshow_reset, .tick = slideshow_tick, .frame = slideshow_frame,
    .panel = {&slideshow_panel, "BLACK", slideshow_page},
};

void t_slideshow_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(slideshow_handlers, message, call, &slideshow_params, (int32_t)sizeof slideshow_params);
}

// ---------------------------------------------------------------------------------------------
// t_themeshow

static int themeshow_load(ModuleCall*) {
    int missing = 0;
    char name[64];
    for (int i = 0; i < SHOW_THEMES; i++) {
        snprintf(name, sizeof name, "tirn\\themeshow\\%d_pic.tga", i + 1);
        missing += show_load(&themeshow_pictures[i], name);
        snprintf(name, sizeof name, "tirn\\themeshow\\%d_text.tga", i + 1);
        missing += show_load(&themeshow_texts[i], name);
    }
    show_log_missing("t_themeshow", missing, 2 * SHOW_THEMES);
    show_wave_build(themeshow_wave, 2);
    return 0;
}

// Restarts with the first theme and the calm fade in (no_shake 1); the shaking one has to be asked
// for after the reset.
static int themeshow_reset(ModuleCall*) {
    themeshow_params.start_time = show_time;
    themeshow_params.theme = 0;
    themeshow_params.no_shake = 1;
    show_duration_from_script(&themeshow_fade_in, "$themeshow_fade_in");
    show_duration_from_script(&themeshow_fade_text_in, "$themeshow_fade_text_in");
    show_duration_from_script(&themeshow_still, "$themeshow_still");
    show_duration_from_script(&themeshow_fade_text_start, "$themeshow_fade_text_start");
    themeshow_length = themeshow_fade_in + themeshow_still;
    return 0;
}

static int themeshow_tick(ModuleCall* call) {
    TThemeshowParams* p = (TThemeshowParams*)call->params;
    if (p) show_cycle(&p->start_time, themeshow_length);
    return 0;
}

// Fades the theme in by wave levels in one of two ways: shaking by a pixel with a random blur, or
// unmoved with a blur that clears steadily. After the fade in, d and r are both 0 and no blur
// runs.
static int themeshow_frame(ModuleCall* call) {
    TThemeshowParams* p = (TThemeshowParams*)call->params;
    uint32_t* T = show_target(call);
    if (!p || !T) return 0;
    if (p->theme < 0 || p->theme >= SHOW_THEMES || !show_picture_ok(&themeshow_pictures[p->theme])) {
        frame_clear(T);
        return 0;
    }
    const int e = show_elapsed(p->start_time), fade_in = themeshow_fade_in;
    uint8_t levels[1280];
    int d = 0, r = 0;
    if (e < fade_in) {
        show_wave_levels(themeshow_wave, (int)((int64_t)e * 255 / fade_in), show_time, false, levels);
        // Both numbers are drawn whether or not the picture shakes, so the switch does not change
        // how many numbers this part takes.
        util_rand();
        d = (util_rand() & 1) ? 1 : -1;
        if (p->no_shake == 0) {
            // At least 1 and at most 16, so the remainder in the shaking branch below never
            // divides by 0.
            r = (int)((int64_t)16 * e / fade_in + 1);
        } else {
            // Falls from 192 at e = 0 through 96 at half time to 0 in the last moments, where the
            // blur is skipped; d goes back to 0 so the picture keeps its place.
            r = (int)((int64_t)192 * (fade_in - e) / fade_in);
            d = 0;
        }
    } else {
        memset(levels, 255, sizeof levels);
    }
    const uint8_t grey[3] = {SHOW_GREY, SHOW_GREY, SHOW_GREY};
    show_columns(T, grey, &themeshow_pictures[p->theme], d, 0, levels);
    if (show_picture_ok(&themeshow_texts[p->theme])) {
        const uint8_t* wipe = show_wipe_levels();
        show_text_wipe(T, &themeshow_texts[p->theme], 0, wipe, SHOW_WIPE,
                       show_wipe_in(e, themeshow_fade_text_start, themeshow_fade_text_in));
    }
    if (p->no_shake == 0 && d != 0)
        show_box_blur(call, util_rand() % r + 1);
    else if (p->no_shake != 0 && r != 0)
        show_box_blur(call, r);
    return 0;
}

// The panel: the background alone.
static const GuiPageEntry themeshow_page[] = {
    {GUI_KIND_CUSTOM, 0, 0, &panel_background_widget},
    {-1, 0, 0, nullptr},
};
static GuiPanel themeshow_panel;

static const ModuleHandlers themeshow_handlers = {
    .load = themeshow_load, .reset = themeshow_reset, .tick = themeshow_tick, .frame = themeshow_frame,
    .keys = themeshow_keys, .panel = {&themeshow_panel, "BLACK", themeshow_page},
};

void t_themeshow_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(themeshow_handlers, message, call, &themeshow_params, (int32_t)sizeof themeshow_params);
}
