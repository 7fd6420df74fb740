// The master blurs and the time distortion: master effects of the mixer frame. The blurs work
// between the working frame main_screen and the blur previous-frame buffer of MixerState; each
// writes its result into the buffer and then the two trade pointers, so the result is the working
// frame and the former working frame becomes the buffer.
#pragma once
#include <cstdint>

#include "base/forms.h"

// One row of blur_types; the table ends with a row whose function is null.
struct BlurType {
    void (*blur)(int level);  // level 1..127
    const char* name;
    char key;                 // the mixer key that picks it in a mix zone
    int index;
};
constexpr int BLUR_TYPES = 6;
extern const BlurType blur_types[BLUR_TYPES + 1];

// The first row named exactly name, null when none.
const BlurType* blur_type_find(const char* name);

// Feedback blurs: the previous frame stays in the picture.
void blur_motion(int level);
void blur_lumasatur(int level);
void blur_luma(int level);
// Box blurs over a window of `level` pixels (rows), one running sum per row (column).
void blur_horizontal(int level);
void blur_vertical(int level);
void blur_gausian(int level);

// The blurs whose every row comes from the same row of the two frames (motion, lumasatur, luma,
// horizontal, and gausian's horizontal half), a few rows at a time: the mixer runs them in its row
// pass between the faders that make the working frame and the colour stage that reads the result.
// blur_rows_arg builds b's tables for `level` and gives the argument of its rows, -1 for a blur
// without row steps or frames it cannot work on; blur_rows then writes rows y0 .. y1 - 1 of the
// buffer from the buffer and the working frame. The caller trades the two frames as b->blur does.
int blur_rows_arg(const BlurType* b, int level);
void blur_rows(const BlurType* b, int arg, uint32_t* buffer, const uint32_t* frame, int y0, int y1);

// Largest box window that a frame side of `size` pixels takes: the n / 2 edge pixels at each side
// are mirrored from inside the averaged band, which must therefore hold them.
int blur_window_clamp(int n, int size);

// Time distortion: each pixel of the output takes its age (0..16 frames) from a map.
constexpr int TDISTORT_NORM = 1;
constexpr int TDISTORT_FAST = 2;
constexpr int TDISTORT_FRAMEMAP = 3;

// The interpolating form's pixels: frame[i] = a + (b - a) x f / 16 per byte (division towards
// zero) with a = age[m >> 4][i], b = age[(m >> 4) + 1][i], f = m & 15, m = map[i]; age holds 17
// frames. n pixels; the scalar form is the reference of the wide ones.
void tdistort_mix(uint32_t* frame, const uint32_t* const* age, const uint8_t* map, int n);
namespace blur_scalar {
void tdistort_mix(uint32_t* frame, const uint32_t* const* age, const uint8_t* map, int n);
}

// floor(x / n) for the window sums x <= 255 n in 16-bit lanes: (x m) >> (16 + s); m 0 when n is
// 1 (no division). Exact for the n that divide16_exact passes; the lane forms run only for them.
struct Divide16 {
    int m, s;
};
Divide16 divide16_for(int n);
bool divide16_exact(int n);

// The forms of the box sums and the mix (base/forms.h), the scalar reference last. Rows y0 .. y1
// - 1 of the row sums, window n; columns x0 .. x1 - 1 and window tops y0 .. y1 - 1 of the column
// sums with their 16-bit and 32-bit running sums (4 and 3 a column, zeroed, the frame's width),
// their output stored around the caches with stream (the same bytes); pixels i0 .. i1 - 1 of the mix.
using BoxRowsFn = void (*)(uint32_t* dst, const uint32_t* src, int n, int y0, int y1);
using BoxColumnsFn = void (*)(uint32_t* dst, const uint32_t* src, int n, uint16_t* sums16, uint32_t* sums32, int x0,
                              int x1, int y0, int y1, bool stream);
using TdistortMixFn = void (*)(uint32_t* frame, const uint32_t* const* age, const uint8_t* map, int i0, int i1);
constexpr int BOX_ROWS_FORMS = 3;
constexpr int BOX_COLUMNS_FORMS = 2;
constexpr int TDISTORT_MIX_FORMS = 3;
extern const Form<BoxRowsFn> box_rows_forms[BOX_ROWS_FORMS];
extern const Form<BoxColumnsFn> box_columns_forms[BOX_COLUMNS_FORMS];
extern const Form<TdistortMixFn> tdistort_mix_forms[TDISTORT_MIX_FORMS];
void box_rows_scalar(uint32_t* dst, const uint32_t* src, int n, int y0, int y1);
void box_columns_scalar(uint32_t* dst, const uint32_t* src, int n, uint16_t* sums16, uint32_t* sums32, int x0, int x1,
                        int y0, int y1, bool stream);
void tdistort_mix_scalar(uint32_t* frame, const uint32_t* const* age, const uint8_t* map, int i0, int i1);

// The feedback blurs' pixels i0 .. i1 - 1, prev updated from live: the weight of each pixel is k =
// level x ((B + G + R) / 3) / 255 of prev (level 1..127); luma makes each colour byte
// coltab[k][prev] + coltab[127 - k][live], lumasatur live + coltab[k][prev], both at most 255;
// alpha stays prev's. The table forms look k up in levels (entry v = level x v / 255) and the
// rows up in coltab; the lane forms compute the formula's rows and serve only where coltab's
// rows 0..127 are the formula, their scalar reference that formula.
using FeedbackBlurFn = void (*)(uint32_t* prev, const uint32_t* live, int level, int i0, int i1);
using FeedbackTableFn = void (*)(uint32_t* prev, const uint32_t* live, const uint8_t* levels, int i0, int i1);
constexpr int FEEDBACK_BLUR_FORMS = 2;
extern const Form<FeedbackBlurFn> blur_luma_forms[FEEDBACK_BLUR_FORMS];
extern const Form<FeedbackBlurFn> blur_lumasatur_forms[FEEDBACK_BLUR_FORMS];
void blur_luma_formula(uint32_t* prev, const uint32_t* live, int level, int i0, int i1);
void blur_lumasatur_formula(uint32_t* prev, const uint32_t* live, int level, int i0, int i1);
void blur_luma_table(uint32_t* prev, const uint32_t* live, const uint8_t* levels, int i0, int i1);
void blur_lumasatur_table(uint32_t* prev, const uint32_t* live, const uint8_t* levels, int i0, int i1);

struct TimeDistortState {
    int32_t position;     // history entry of the current frame, 0..16
    int32_t cache_level;  // level and map index of the last remap of a fader map; -1 unset
    int32_t cache_map;
};
extern TimeDistortState tdistort;

// Engine thread. The first use (flag 0) fills the whole history with the frame and sets the flag;
// the caller clears it to have the history refilled.
void tdistort_frame(uint32_t* frame, uint8_t* first_use);
// The same a few rows at a time, for the mixer's row pass: tdistort_rows_begin takes the frame's
// history entry, map and ages and moves the position on, false where the frame needs the whole
// frame first (the first use, the frame map); tdistort_rows then stores rows y0 .. y1 - 1 of the
// frame in the history and distorts them.
struct TdistortRows {
    uint32_t* store;
    const uint8_t* map;  // null: the frame is only stored
    const uint32_t* age[17];
    bool fast;
};
bool tdistort_rows_begin(uint8_t* first_use, TdistortRows* r);
void tdistort_rows(const TdistortRows& r, uint32_t* frame, int y0, int y1);
void tdistort_apply(int level, uint32_t* frame);
// The remapped map of MixerState = map x 2 level / 256 per byte, at most 255; map of the frame size.
void tdistort_remap(int level, const uint8_t* map);
// Forgets the last remap: the next one is made whatever the level and map.
void tdistort_cache_clear();
