// The five timed presentation shows: t_backgrshow, t_claimshow, t_prodshow, t_slideshow and
// t_themeshow. Each runs an endless cycle of phases from a start time kept in its slot's block;
// pictures fade in and out through plasma maps or sine-wave line levels, texts are wiped in.
#pragma once
#include <cstdint>

#include "base/forms.h"
#include "gfx/picture.h"
#include "mixer/module.h"

struct TBackgrshowParams {
    int32_t start_time;
    int32_t backgr;  // background picture 0..3
};
struct TClaimshowParams {
    int32_t start_time;
    int32_t claim;  // claim picture 0..3
    uint8_t bg;     // non-zero: the background alone
};
struct TProdshowParams {
    int32_t start_time;
    int32_t prod;  // product 0
};
struct TSlideshowParams {
    int32_t start_time;
};
struct TThemeshowParams {
    int32_t start_time;
    int32_t theme;     // theme 0..23
    uint8_t no_shake;  // smooth blur instead of the jitter
};

// Phase durations in ms, module-wide; a reset takes the script value "$<name>" of each.
extern int32_t backgrshow_fade_in, backgrshow_still, backgrshow_fade_out;
extern int32_t claimshow_fade_in, claimshow_fade_text_in, claimshow_still, claimshow_fade_out,
    claimshow_fade_text_out, claimshow_fade_text_start;
extern int32_t prodshow_fade_in, prodshow_fade_text_in, prodshow_fade_text_start, prodshow_still;
extern int32_t themeshow_fade_in, themeshow_fade_text_in, themeshow_fade_text_start, themeshow_still;
// Cycle lengths (t_slideshow: one slide).
extern int32_t backgrshow_length, claimshow_length, prodshow_length, themeshow_length, slideshow_length;
// A script value is clamped to 0..SHOW_DURATION_MAX before it sizes a phase.
constexpr int32_t SHOW_DURATION_MAX = 3600000;

constexpr int SHOW_SLIDES = 13;
constexpr int SHOW_THEMES = 24;
constexpr int SHOW_BACKGROUNDS = 4;
constexpr int SHOW_CLAIMS = 4;
constexpr int SHOW_PLASMA_SIZE = 1920;
constexpr int SHOW_SHINE_TIME = 750;
// Wave A then wave B; B runs on past its 2048 entries on its formula, since its lookups reach
// index 2303.
constexpr int SHOW_WAVE = 2048;
constexpr int SHOW_WAVE_B_READ = 2304;
constexpr int SHOW_WAVE_TABLE = SHOW_WAVE + SHOW_WAVE_B_READ;
constexpr int SHOW_RAMP = 1280;
constexpr int SHOW_WIPE = 3840;
constexpr int SHOW_WIPE_CLAIM = 6400;

// Module data, built or loaded at LOAD.
struct ShowPlasmaMaps {
    Picture first, second;  // 8-bit, 1920 x 1920
};
extern ShowPlasmaMaps backgrshow_maps, claimshow_maps;
extern int32_t prodshow_wave[SHOW_WAVE_TABLE], slideshow_wave[SHOW_WAVE_TABLE], themeshow_wave[SHOW_WAVE_TABLE];
extern Picture backgrshow_pictures[SHOW_BACKGROUNDS];
extern Picture claimshow_background, claimshow_claims[SHOW_CLAIMS], claimshow_shine;
extern Picture prodshow_product, prodshow_text;
extern Picture slideshow_images[SHOW_SLIDES], slideshow_texts[SHOW_SLIDES];
extern Picture themeshow_pictures[SHOW_THEMES], themeshow_texts[SHOW_THEMES];

// The shared pieces, built as the frames build them.
void show_plasma_build(ShowPlasmaMaps* maps);
void show_fade_ramp(uint8_t* ramp);             // SHOW_RAMP bytes
void show_wipe_table(uint8_t* wipe, int size);  // SHOW_WIPE or SHOW_WIPE_CLAIM bytes
// Which module's wave table: 0 t_prodshow, 1 t_slideshow, 2 t_themeshow (the last two take rand()).
void show_wave_build(int32_t* wave, int which);
// The 1280 line levels of level v at show time t; amp2 384 or 512 and the phase periods as the
// module's frame uses them.
void show_wave_levels(const int32_t* wave, int v, int t, bool slideshow, uint8_t* levels);
// The fade base into the ramp at elapsed time e.
int show_fade_base(int e, int fade_in, int still, int fade_out);
// Horizontal box blur of radius n (1..255) of the call's frame through the slot's work frame;
// the frame pointers are exchanged, so *call->frame is the blurred frame afterwards.
void show_box_blur(ModuleCall* call, int n);
// One row of it, W pixels, n below W - 1: the scalar reference and the SSE2 form, which gives
// the same bytes; the frames take the form in force of the table.
void show_box_blur_row_scalar(const uint32_t* src, uint32_t* dst, int W, int n);
void show_box_blur_row(const uint32_t* src, uint32_t* dst, int W, int n);
// floor(s / n) of each channel's sum as (s x inv) >> 32, exact for sums up to 255 x 255.
inline uint32_t show_box_mean(const uint32_t sum[4], int n) {
    const uint64_t inv = (uint64_t)(0x100000000ull / (unsigned)n) + 1;
    return (uint32_t)((sum[0] * inv) >> 32) | (uint32_t)((sum[1] * inv) >> 32) << 8 |
           (uint32_t)((sum[2] * inv) >> 32) << 16 | (uint32_t)((sum[3] * inv) >> 32) << 24;
}
// The row's last means one pixel at a time from x, carried on from sum (the sums at x - 1), then
// its ends, where the window would leave it, mirrored from the means next to them.
void show_box_blur_row_finish(const uint32_t* src, uint32_t* d, int W, int n, int x, uint32_t sum[4]);
using ShowBoxBlurRowFn = void (*)(const uint32_t* src, uint32_t* dst, int W, int n);
constexpr int SHOW_BOX_BLUR_ROW_FORMS = 4;
extern const Form<ShowBoxBlurRowFn> show_box_blur_row_forms[SHOW_BOX_BLUR_ROW_FORMS];
extern ShowBoxBlurRowFn show_box_blur_row_form;

// The plasma shows' frame: the background's alpha from the two map windows at show time, then the
// background over a cleared frame. Without rows it takes the reference steps (an alpha pass, the
// column blit); with rows a row at a time in the row form in force, where the blend table is the
// formula's, the reference steps elsewhere. The same bytes, the picture's alpha too.
void show_plasma_dissolve(uint32_t* T, Picture* background, const ShowPlasmaMaps* maps, int e, int fade_in, int still,
                          int fade_out, bool rows);
// One row of it: the alpha of wa pixels of px from the map rows fr, sr at base b, then pw pixels
// of px over black into out.
void show_plasma_row_scalar(uint32_t* out, uint32_t* px, const uint8_t* fr, const uint8_t* sr, int b, int wa, int pw);
using ShowPlasmaRowFn = void (*)(uint32_t* out, uint32_t* px, const uint8_t* fr, const uint8_t* sr, int b, int wa,
                                 int pw);
constexpr int SHOW_PLASMA_ROW_FORMS = 2;
extern const Form<ShowPlasmaRowFn> show_plasma_row_forms[SHOW_PLASMA_ROW_FORMS];
extern ShowPlasmaRowFn show_plasma_row_form;

void t_backgrshow_dispatch(uint8_t message, ModuleCall* call);
void t_claimshow_dispatch(uint8_t message, ModuleCall* call);
void t_prodshow_dispatch(uint8_t message, ModuleCall* call);
void t_slideshow_dispatch(uint8_t message, ModuleCall* call);
void t_themeshow_dispatch(uint8_t message, ModuleCall* call);
