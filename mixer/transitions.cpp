// The fader transitions. Each gets a command and the call record; on a mix it asks the fader's
// inputs (A first, then B) and leaves its result in A's frame.
#include "mixer/transitions.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/band_pool.h"
#include "base/frame.h"
#include "mixer/input_state.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/pixel_ops.h"
#include "gfx/raster.h"
#include "mixer/mixer_state.h"
#include "mixer/sources.h"

TransitionState transitions;

namespace {

constexpr int KEY_DOWN = 2;
constexpr int MOUSE_EVENT = 3;

inline int table_of(const FaderCall* c) { return c->which > 2 ? 2 : c->which; }
inline int random_byte() { return util_rand() & 255; }
// random mod range; a range of 0 or less (a band as large as the frame) gives 0
inline int random_below(int range) { return range > 0 ? util_rand() % range : 0; }

// The fields of the fader that calls: faders 2 and 3 run on their own.
inline const FaderFields& fader_of(const FaderCall* c) { return c->fader ? *c->fader : *fader_fields(1); }
inline uint32_t outline_colour(const FaderCall* c) {
    const uint8_t* rgb = fader_of(c).outline_colour;
    return (uint32_t)rgb[0] << 16 | (uint32_t)rgb[1] << 8 | rgb[2];
}
inline bool outline_on(const FaderCall* c) { return fader_of(c).group->outline != 0; }
inline int angle_byte(const FaderCall* c) { return fader_of(c).group->rotate_angle_byte; }

// The frame pointer that holds A: the working frame for faders 1 and 2, the output for fader 3.
uint32_t** result_holder(const FaderCall* c) { return c->which == 2 ? &output_frame : &main_screen; }

// A result built in temp_frame takes A's place; the frames trade pointers.
void result_from_temp(const FaderCall* c, uint32_t* a) {
    uint32_t** holder = result_holder(c);
    if (*holder == a)
        swap_ptr(holder, &temp_frame);
    else
        frame_copy(a, temp_frame);
}

// The inputs of a mix: level 0 asks only A and 255 only B (whose getter delivers B into the result
// frame), and then nothing more is to be done. Otherwise both; false when one is missing.
bool ask_inputs(const FaderCall* c, uint32_t** a, uint32_t** b) {
    if (c->level <= 0) {
        fader_input_a();
        return false;
    }
    if (c->level >= 255) {
        fader_input_b();
        return false;
    }
    *a = fader_input_a();
    *b = fader_input_b();
    return *a && *b;
}

// Commands of a transition without keys: select clears the argument; only a mix draws.
bool mixing(uint8_t command, FaderCall* c) {
    if (command == FADER_CMD_SELECT) c->argument[0] = 0;
    return command == FADER_CMD_MIX;
}

// The key of a key-down event with Left Ctrl held, else 0.
int lctrl_key(const FaderCall* c) {
    const InputState* e = c->event;
    if (!e || e->kind != KEY_DOWN || !e->lctrl) return 0;
    return e->key_char;
}

// The map of the map transitions: the fader's map, or with fader_map_3rd (fader 1 only) the luma
// of slot right; null when there is none.
const uint8_t* transition_map(const FaderCall* c) {
    const FaderFields& f = fader_of(c);
    if (f.map_3rd && *f.map_3rd) {
        if (!faders.map_3rd || !slot_frames[2][0]) return nullptr;
        if (!mixer.rendered[2]) {
            source_render_slot(2, &slot_frames[2][0]);
            mixer.rendered[2] = 1;
        }
        mmx_luma8(faders.map_3rd, slot_frames[2][0]);
        return faders.map_3rd;
    }
    const FaderMap* m = fader_map_get(*f.map);
    if (!m || !m->map.pixels || m->map.width != render_width || m->map.height != render_height) return nullptr;
    return (const uint8_t*)m->map.pixels;
}

// ---------------------------------------------------------------------------------------------
// Crossfades

int fader_cross(uint8_t command, FaderCall* c) {
    uint32_t *a, *b;
    if (mixing(command, c) && ask_inputs(c, &a, &b)) mmx_blend_const(a, b, c->level, -1);
    return 0;
}

int fader_add(uint8_t command, FaderCall* c) {
    uint32_t *a, *b;
    if (mixing(command, c) && ask_inputs(c, &a, &b)) mmx_add_fold_crossfade(a, b, c->level, -1);
    return 0;
}

int fader_addsatur(uint8_t command, FaderCall* c) {
    uint32_t *a, *b;
    if (mixing(command, c) && ask_inputs(c, &a, &b)) mmx_add_crossfade(a, b, c->level, -1);
    return 0;
}

int fader_dif(uint8_t command, FaderCall* c) {
    uint32_t *a, *b;
    if (mixing(command, c) && ask_inputs(c, &a, &b)) mmx_dif_crossfade(a, b, c->level);
    return 0;
}

int fader_colorize(uint8_t command, FaderCall* c) {
    uint32_t *a, *b;
    if (mixing(command, c) && ask_inputs(c, &a, &b)) mmx_multiply_crossfade(a, b, c->level);
    return 0;
}

int fader_alfa(uint8_t command, FaderCall* c) {
    uint32_t *a, *b;
    if (mixing(command, c) && ask_inputs(c, &a, &b)) alfa_kernel(a, b, c->level);
    return 0;
}

int fader_offset(uint8_t command, FaderCall* c) {
    uint32_t *a, *b;
    if (!mixing(command, c) || !ask_inputs(c, &a, &b) || !temp_frame) return 0;
    const int level = c->level;
    if (level < 128) {
        mmx_offset_warp(temp_frame, a, b, level);
    } else {
        mmx_offset_warp(temp_frame, a, b, 255 - level);
        mmx_add_crossfade(temp_frame, b, 2 * level - 256, -1);
    }
    result_from_temp(c, a);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Cuts drawn in bands

// The cuts of a transition are laid out first, its random draws in their order, then drawn in one
// pass in the pool's bands: each band does every step on its own rows in the same order, so an
// outline that a later copy covers is covered in every band as in one.
struct CutStep {
    enum Kind : uint8_t { COPY, ROW_LINE, COLUMN_LINE } kind;
    int x0, y0, x1, y1;  // a copy's rectangle of B, inclusive and clipped; a line's row y0 or column x0
};
// a copy and its two outlines for every row or column of the largest frame: the most any cut lays out
constexpr int CUT_STEPS_MAX = 3 * (RENDER_WIDTH_MAX > RENDER_HEIGHT_MAX ? RENDER_WIDTH_MAX : RENDER_HEIGHT_MAX);
struct CutPlan {
    CutStep step[CUT_STEPS_MAX];
    int count;
};
CutPlan cut_plan;

void cuts_draw_rows(const FaderCall* c, uint32_t* a, const uint32_t* b, int r0, int r1) {
    const int w = render_width;
    const uint8_t* colour = fader_of(c).outline_colour;
    for (int i = 0; i < cut_plan.count; i++) {
        const CutStep& s = cut_plan.step[i];
        if (s.kind == CutStep::ROW_LINE) {
            if (s.y0 >= r0 && s.y0 < r1) line_flat(a, 0, s.y0, w - 1, s.y0, colour);
            continue;
        }
        if (s.kind == CutStep::COLUMN_LINE) {
            line_flat(a, s.x0, r0, s.x0, r1 - 1, colour);
            continue;
        }
        const int y0 = std::max(s.y0, r0), y1 = std::min(s.y1 + 1, r1);
        if (y0 >= y1) continue;
        if (s.x0 == 0 && s.x1 == w - 1) {
            memcpy(a + (size_t)y0 * w, b + (size_t)y0 * w, (size_t)(y1 - y0) * w * 4);
            continue;
        }
        const size_t bytes = (size_t)(s.x1 - s.x0 + 1) * 4;
        for (int y = y0; y < y1; y++) {
            const size_t p = (size_t)y * w + s.x0;
            memcpy(a + p, b + p, bytes);
        }
    }
}

// The planned cuts drawn into A, in bands; the plan is empty after.
void cuts_draw(const FaderCall* c, uint32_t* a, const uint32_t* b) {
    if (cut_plan.count > 0) band_rows(render_height, [&](int r0, int r1) { cuts_draw_rows(c, a, b, r0, r1); });
    cut_plan.count = 0;
}

// A full plan is drawn before it takes more: the order stays.
void cut_add(const FaderCall* c, uint32_t* a, const uint32_t* b, const CutStep& s) {
    if (cut_plan.count == CUT_STEPS_MAX) cuts_draw(c, a, b);
    cut_plan.step[cut_plan.count++] = s;
}

// The rectangle x0..x1, y0..y1 (inclusive, clipped to the frame) of B copied into A.
void cut_rect(const FaderCall* c, uint32_t* a, const uint32_t* b, int x0, int y0, int x1, int y1) {
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, render_width - 1), y1 = std::min(y1, render_height - 1);
    if (x1 >= x0 && y1 >= y0) cut_add(c, a, b, {CutStep::COPY, x0, y0, x1, y1});
}
// Rows y .. y + n - 1 (columns x .. x + n - 1) of B, clipped.
void cut_rows(const FaderCall* c, uint32_t* a, const uint32_t* b, int y, int n) {
    cut_rect(c, a, b, 0, y, render_width - 1, y + n - 1);
}
void cut_columns(const FaderCall* c, uint32_t* a, const uint32_t* b, int x, int n) {
    cut_rect(c, a, b, x, 0, x + n - 1, render_height - 1);
}
// The outline colour across row y (down column x); outside the frame, nothing.
void cut_row_line(const FaderCall* c, uint32_t* a, const uint32_t* b, int y) {
    if (y >= 0 && y < render_height) cut_add(c, a, b, {CutStep::ROW_LINE, 0, y, 0, y});
}
void cut_column_line(const FaderCall* c, uint32_t* a, const uint32_t* b, int x) {
    if (x >= 0 && x < render_width) cut_add(c, a, b, {CutStep::COLUMN_LINE, x, 0, x, 0});
}

// ---------------------------------------------------------------------------------------------
// Random cuts, bands and stripes

int fader_strobo(uint8_t command, FaderCall* c) {
    uint32_t *a, *b;
    if (!mixing(command, c) || !ask_inputs(c, &a, &b)) return 0;
    if (random_byte() <= c->level) frame_copy(a, b);
    return 0;
}

int fader_flash(uint8_t command, FaderCall* c) {
    if (!mixing(command, c)) return 0;
    uint8_t& flag = transitions.flash[table_of(c)];
    if (c->level <= 0) {
        flag = 0;
        fader_input_a();
        return 0;
    }
    if (c->level >= 255) {
        flag = 1;
        fader_input_b();
        return 0;
    }
    uint32_t* a = fader_input_a();
    uint32_t* b = fader_input_b();
    if (a && b && flag) frame_copy(a, b);
    flag ^= 1;
    return 0;
}

// Band height of stripe: the argument as a number, at least one row and at most the frame.
int stripe_rows(const char* argument) { return clamp_int(atoi(argument), 1, render_height > 0 ? render_height : 1); }

int fader_stripe(uint8_t command, FaderCall* c) {
    if (command == FADER_CMD_SELECT) c->argument[0] = 0;
    if (command == FADER_CMD_INPUT) {
        static const struct {
            int key;
            const char* rows;
        } keys[] = {{'Z', "1"}, {'X', "2"}, {'C', "4"}, {'V', "8"}, {'B', "16"}, {'N', "32"}, {'M', "48"}};
        const int key = lctrl_key(c);
        for (const auto& k : keys)
            if (key == k.key) text_copy(c->argument, k.rows, sizeof c->argument);
    }
    uint32_t *a, *b;
    if (command != FADER_CMD_MIX || !ask_inputs(c, &a, &b)) return 0;
    const int n = stripe_rows(c->argument);
    const bool outline = outline_on(c) && n > 1;
    bool above_copied = false;
    for (int y = 0; y < render_height; y += n) {
        const bool copy = random_byte() <= c->level;
        if (copy) {
            cut_rows(c, a, b, y, n);
            if (outline) {
                if (!above_copied) cut_row_line(c, a, b, y - 1);
                cut_row_line(c, a, b, y + n);
            }
        }
        above_copied = copy;
    }
    cuts_draw(c, a, b);
    return 0;
}

int fader_fatstripe(uint8_t command, FaderCall* c) {
    constexpr int BLOCK_ROWS = 8;
    uint32_t *a, *b;
    if (!mixing(command, c) || !ask_inputs(c, &a, &b)) return 0;
    for (int y = 0; y < render_height; y += BLOCK_ROWS)
        if (random_byte() <= c->level) cut_rows(c, a, b, y, BLOCK_ROWS);
    cuts_draw(c, a, b);
    return 0;
}

// One band of rows of B at a random row, with outline rows above and below: laid out, drawn by
// cuts_draw.
void row_band(const FaderCall* c, uint32_t* a, const uint32_t* b, int n) {
    const int y = random_below(render_height - 1 - n);
    cut_rows(c, a, b, y, n);
    if (outline_on(c)) {
        cut_row_line(c, a, b, y - 1);
        cut_row_line(c, a, b, y + n);
    }
}

void column_band(const FaderCall* c, uint32_t* a, const uint32_t* b, int n) {
    const int x = random_below(render_width - 1 - n);
    cut_columns(c, a, b, x, n);
    if (outline_on(c)) {
        cut_column_line(c, a, b, x - 1);
        cut_column_line(c, a, b, x + n);
    }
}

int fader_1hstripe(uint8_t command, FaderCall* c) {
    uint32_t *a, *b;
    if (!mixing(command, c) || !ask_inputs(c, &a, &b)) return 0;
    row_band(c, a, b, (render_height - 1) * c->level / 255);
    cuts_draw(c, a, b);
    return 0;
}

int fader_1vstripe(uint8_t command, FaderCall* c) {
    uint32_t *a, *b;
    if (!mixing(command, c) || !ask_inputs(c, &a, &b)) return 0;
    column_band(c, a, b, (render_width - 1) * c->level / 255);
    cuts_draw(c, a, b);
    return 0;
}

int fader_hstripes(uint8_t command, FaderCall* c) {
    uint32_t *a, *b;
    if (!mixing(command, c) || !ask_inputs(c, &a, &b)) return 0;
    for (int budget = (render_height - 1) * c->level / 255; budget > 0;) {
        const int band = util_rand() % budget + 1;
        budget -= band;
        row_band(c, a, b, band);
    }
    cuts_draw(c, a, b);
    return 0;
}

int fader_vstripes(uint8_t command, FaderCall* c) {
    uint32_t *a, *b;
    if (!mixing(command, c) || !ask_inputs(c, &a, &b)) return 0;
    for (int budget = (render_width - 1) * c->level / 255; budget > 0;) {
        const int band = util_rand() % budget + 1;
        budget -= band;
        column_band(c, a, b, band);
    }
    cuts_draw(c, a, b);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Shifts: both inputs at every level, the result built in temp_frame

// temp_frame's rows 0 .. split - 1 from `first`'s rows from `from` on, the rest from `second`'s
// rows from its first on; in bands, as a frame copy.
void rows_of_two(const uint32_t* first, int from, const uint32_t* second, int split) {
    const size_t w = (size_t)render_width;
    band_rows(render_height, [&](int y0, int y1) {
        const int cut = split < y0 ? y0 : split > y1 ? y1 : split;
        if (y0 < cut) memcpy(temp_frame + y0 * w, first + (y0 + from) * w, (size_t)(cut - y0) * w * 4);
        if (cut < y1) memcpy(temp_frame + cut * w, second + (cut - split) * w, (size_t)(y1 - cut) * w * 4);
    });
}

// temp rows 0 .. H - d - 1 = top's rows d .. H - 1; temp rows H - d .. H - 1 = bottom's rows 0 .. d - 1.
void shift_up(uint32_t* top, uint32_t* bottom, int d) {
    d = clamp_int(d, 0, render_height);
    rows_of_two(top, d, bottom, render_height - d);
}

int fader_shift1(uint8_t command, FaderCall* c) {
    if (!mixing(command, c)) return 0;
    uint32_t* a = fader_input_a();
    uint32_t* b = fader_input_b();
    if (!a || !b || !temp_frame) return 0;
    const int level = clamp_int(c->level, 0, 255);
    if (level < 128)
        shift_up(a, b, render_height * level / 127);
    else
        shift_up(b, a, render_height * (255 - level) / 127);
    result_from_temp(c, a);
    return 0;
}

int fader_shift2(uint8_t command, FaderCall* c) {
    if (!mixing(command, c)) return 0;
    uint32_t* a = fader_input_a();
    uint32_t* b = fader_input_b();
    if (!a || !b || !temp_frame) return 0;
    const int h = render_height;
    const int d = h * clamp_int(c->level, 0, 255) / 255;
    rows_of_two(b, h - d, a, d);
    result_from_temp(c, a);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Maps

int fader_map(uint8_t command, FaderCall* c) {
    uint32_t *a, *b;
    if (!mixing(command, c) || !ask_inputs(c, &a, &b)) return 0;
    const uint8_t* map = transition_map(c);
    if (!map) return 0;
    uint8_t* select = transitions.select[table_of(c)];
    memset(select, 0, 256);
    const int angle = angle_byte(c);
    for (int k = 0; k <= c->level; k++) select[(angle + 255 - k) & 255] = 1;
    if (outline_on(c)) map_select_outline(a, map, select, outline_colour(c));
    map_select_kernel(a, b, map, select);
    return 0;
}

// t moves with the level: from 128 on every entry rises by 2L - 256 (to 255 at most), below it
// falls by 255 - 2L (to 0 at least).
void map_levels_blend(const FaderCall* c, uint32_t* a, const uint32_t* b, const uint8_t* map, const int* t) {
    uint8_t* table = transitions.level[table_of(c)];
    const int shift = c->level >= 128 ? 2 * c->level - 256 : 2 * c->level - 255;
    for (int v = 0; v < 256; v++) table[v] = (uint8_t)clamp_int(t[v] + shift, 0, 255);
    mmx_blend_indexed(a, b, map, table);
}

int fader_mapalfa(uint8_t command, FaderCall* c) {
    uint32_t *a, *b;
    if (!mixing(command, c) || !ask_inputs(c, &a, &b)) return 0;
    const uint8_t* map = transition_map(c);
    if (!map) return 0;
    const int angle = angle_byte(c);
    int t[256];
    for (int k = 0; k < 256; k++) t[(angle + k) & 255] = k;
    map_levels_blend(c, a, b, map, t);
    return 0;
}

int fader_mapalfarot(uint8_t command, FaderCall* c) {
    uint32_t *a, *b;
    if (!mixing(command, c) || !ask_inputs(c, &a, &b)) return 0;
    const uint8_t* map = transition_map(c);
    if (!map) return 0;
    const int angle = angle_byte(c);
    int t[256];
    for (int k = 0; k < 128; k++) t[(angle + k) & 255] = t[(angle + 255 - k) & 255] = 2 * k;
    map_levels_blend(c, a, b, map, t);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Luma transitions

bool rgb_mode(const FaderCall* c) { return strcmp(c->argument, "rgb") == 0; }

// Select sets "luma"; Left Ctrl + Z, X choose "luma" and "rgb".
void luma_commands(uint8_t command, FaderCall* c) {
    if (command == FADER_CMD_SELECT) text_copy(c->argument, "luma", sizeof c->argument);
    if (command != FADER_CMD_INPUT) return;
    const int key = lctrl_key(c);
    if (key == 'Z') text_copy(c->argument, "luma", sizeof c->argument);
    if (key == 'X') text_copy(c->argument, "rgb", sizeof c->argument);
}

// Left Ctrl + A .. L set the key level of the fader that passed the input.
void key_level_commands(uint8_t command, FaderCall* c) {
    static const char keys[] = "ASDFGHJKL";
    static const int levels[] = {0, 16, 32, 48, 64, 80, 96, 112, 127};
    if (command != FADER_CMD_INPUT) return;
    const int key = lctrl_key(c);
    int32_t* target = c->key_level ? c->key_level : fader_of(c).key_level;
    for (int i = 0; keys[i]; i++)
        if (key == keys[i]) *target = levels[i];
}

enum LumaTransition { LUMA_KEY, LUMA_SHADE, LUMA_CUT, LUMA_CUTINV };

// The cut's mode: CUT_NONE for an argument that draws nothing.
enum CutMode { CUT_NONE, CUT_LUMA, CUT_RGB };
CutMode cut_mode(LumaTransition t, const FaderCall* c) {
    const char* mode = c->argument;
    if (!strcmp(mode, "luma") || !mode[0] || (t == LUMA_CUT && !strcmp(mode, "lumacut"))) return CUT_LUMA;
    return strcmp(mode, "rgb") ? CUT_NONE : CUT_RGB;
}

// The ramp set of the keys and shades.
int luma_set(const FaderCall* c) { return 4 + table_of(c); }

// The pixel work of a luma mix once its inputs are there; the keys and shades build their ramp
// set for it first.
LumaPixels luma_work(LumaTransition t, const FaderCall* c) {
    const int level = c->level;
    if (t == LUMA_KEY || t == LUMA_SHADE) {
        const int set = luma_set(c);
        luma_ramp_build(set, *fader_of(c).key_level);
        if (t == LUMA_KEY) return rgb_mode(c) ? lumakey_rgb_pixels(set, level) : lumakey_pixels(set, level);
        return rgb_mode(c) ? lumashade_rgb_pixels(set, level) : lumashade_pixels(set, level);
    }
    const bool inverse = t == LUMA_CUTINV;
    switch (cut_mode(t, c)) {
    case CUT_LUMA: return inverse ? lumacutinv_pixels(level) : lumacut_pixels(level);
    case CUT_RGB: return inverse ? lumacutinv_rgb_pixels(level) : lumacut_rgb_pixels(level);
    case CUT_NONE: break;
    }
    return LumaPixels{};
}

int luma_mix(LumaTransition t, uint8_t command, FaderCall* c) {
    luma_commands(command, c);
    if (t == LUMA_KEY || t == LUMA_SHADE) key_level_commands(command, c);
    uint32_t *a, *b;
    if (command != FADER_CMD_MIX || !ask_inputs(c, &a, &b)) return 0;
    if ((t == LUMA_CUT || t == LUMA_CUTINV) && outline_on(c)) {
        const int level = c->level;
        const uint32_t colour = outline_colour(c);
        const bool inverse = t == LUMA_CUTINV;
        switch (cut_mode(t, c)) {
        case CUT_LUMA: (inverse ? lumacutinv_outline : lumacut_outline)(a, b, level, colour); break;
        case CUT_RGB: (inverse ? lumacutinv_outline_rgb : lumacut_outline_rgb)(a, b, level, colour); break;
        case CUT_NONE: break;
        }
    }
    luma_pixels_frame(luma_work(t, c), a, b);
    return 0;
}

int fader_lumakey(uint8_t command, FaderCall* c) { return luma_mix(LUMA_KEY, command, c); }
int fader_lumashade(uint8_t command, FaderCall* c) { return luma_mix(LUMA_SHADE, command, c); }
int fader_lumacut(uint8_t command, FaderCall* c) { return luma_mix(LUMA_CUT, command, c); }
int fader_lumacutinv(uint8_t command, FaderCall* c) { return luma_mix(LUMA_CUTINV, command, c); }

// The luma transition of a row of fader_transitions; false for the others.
bool luma_transition(int row, LumaTransition* t) {
    if (row < 0 || row >= FADER_TRANSITIONS) return false;
    const auto run = fader_transitions[row].run;
    if (run == fader_lumakey) *t = LUMA_KEY;
    else if (run == fader_lumashade) *t = LUMA_SHADE;
    else if (run == fader_lumacut) *t = LUMA_CUT;
    else if (run == fader_lumacutinv) *t = LUMA_CUTINV;
    else return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Mouse-driven transitions

int fader_movebox(uint8_t command, FaderCall* c) {
    uint32_t *a, *b;
    if (!mixing(command, c) || !ask_inputs(c, &a, &b)) return 0;
    const int w = render_width, h = render_height;
    // the mouse fields take any value a script gives them
    const int mx = clamp_int(input_state.mouse_x, 0, w - 1);
    const int my = clamp_int(input_state.mouse_y, 0, h - 1);
    const int hw = (w - 1) * c->level / 255, hh = (h - 1) * c->level / 255;
    const int x0 = mx - hw < 0 ? 0 : mx - hw, y0 = my - hh < 0 ? 0 : my - hh;
    const int x1 = mx + hw > w - 1 ? w - 1 : mx + hw, y1 = my + hh > h - 1 ? h - 1 : my + hh;
    cut_rect(c, a, b, x0, y0, x1, y1);
    cuts_draw(c, a, b);
    if (outline_on(c)) gfx_rect(a, x0 - 1, y0 - 1, x1 + 1, y1 + 1, fader_of(c).outline_colour);
    return 0;
}

int fader_colorkey(uint8_t command, FaderCall* c) {
    if (command == FADER_CMD_SELECT) c->argument[0] = 0;
    if (command == FADER_CMD_DESELECT) transitions.colorkey_picking = 0;
    if (command == FADER_CMD_INPUT) {
        const int key = lctrl_key(c);
        if (key == 'C' && faders.colorkey_set) memset(faders.colorkey_set, 0, COLORKEY_COLOURS);
        if (key == 'X') transitions.colorkey_picking = 1;
        if (key == 'Z') transitions.colorkey_picking = 0;
        const InputState* e = c->event;
        if (transitions.colorkey_picking && e && e->kind == MOUSE_EVENT && e->mouse_left) {
            transitions.pick_pending = 1;
            transitions.pick_x = e->mouse_x;
            transitions.pick_y = e->mouse_y;
        }
    }
    if (command != FADER_CMD_MIX) return 0;
    // B is fetched into slot up's front frame, so that a getter that delivers B into the working
    // frame leaves A alone.
    uint32_t* a = fader_input_a();
    uint32_t* working = main_screen;
    main_screen = slot_frames[1][0];
    uint32_t* b = fader_input_b();
    slot_frames[1][0] = main_screen;
    main_screen = working;
    uint8_t* set = faders.colorkey_set;
    if (!a || !b || !set) return 0;
    if (transitions.pick_pending) {
        const int x = clamp_int(transitions.pick_x, 0, render_width - 1);
        const int y = clamp_int(transitions.pick_y, 0, render_height - 1);
        set[colorkey_index(b[(size_t)y * render_width + x])] = 1;
        transitions.pick_pending = 0;
    }
    if (outline_on(c)) colorkey_outline(a, b, set, outline_colour(c));
    colorkey_kernel(a, b, set);
    return 0;
}

}  // namespace

const FaderTransition fader_transitions[FADER_TRANSITIONS + 1] = {
    {fader_cross, "cross", '1'},
    {fader_strobo, "strobo", '2'},
    {fader_stripe, "stripe", '3'},
    {fader_fatstripe, "fatstripe", '4'},
    {fader_shift1, "shift1", '5'},
    {fader_shift2, "shift2", '6'},
    {fader_map, "map", '7'},
    {fader_lumakey, "lumakey", '8'},
    {fader_lumashade, "lumashade", '9'},
    {fader_1hstripe, "1hstripe", 'Q'},
    {fader_1vstripe, "1vstripe", 'W'},
    {fader_mapalfa, "mapalfa", 'E'},
    {fader_mapalfarot, "mapalfarot", 'R'},
    {fader_movebox, "movebox", 'T'},
    {fader_hstripes, "hstripes", 'Y'},
    {fader_vstripes, "vstripes", 'U'},
    {fader_flash, "flash", 'S'},
    {fader_lumacut, "lumacut", 'G'},
    {fader_lumacutinv, "lumacutinv", 'H'},
    {fader_add, "add", 'I'},
    {fader_addsatur, "addsatur", 'O'},
    {fader_dif, "dif", 'P'},
    {fader_offset, "offset", 'F'},
    {fader_colorkey, "colorkey", 'K'},
    {fader_colorize, "colorize", 'L'},
    {fader_alfa, "alfa", 'A'},
    {nullptr, nullptr, 0},
};

int fader_transition_find(const char* name) {
    if (!name) return -1;
    for (int i = 0; fader_transitions[i].run; i++)
        if (strcmp(fader_transitions[i].name, name) == 0) return i;
    return -1;
}

bool fader_luma_mix(int row, const FaderCall* c, LumaMix* mix) {
    LumaTransition t;
    if (!luma_transition(row, &t)) return false;
    if (t == LUMA_KEY || t == LUMA_SHADE) {
        mix->set = luma_set(c);
        mix->softness = clamp_int(*fader_of(c).key_level, 0, 127);
        return true;
    }
    // an outline reads the neighbours of each pixel
    if (cut_mode(t, c) != CUT_NONE && outline_on(c)) return false;
    mix->set = -1;
    mix->softness = 0;
    return true;
}

LumaPixels fader_luma_pixels(int row, const FaderCall* c) {
    LumaTransition t;
    return luma_transition(row, &t) ? luma_work(t, c) : LumaPixels{};
}

int fader_transition_inputs(const char* name, int level) {
    const int row = fader_transition_find(name);
    if (row < 0) return 0;
    const auto run = fader_transitions[row].run;
    // the shifts and colorkey ask both inputs at every level; the others only A at 0, only B at 255
    if (run == fader_shift1 || run == fader_shift2 || run == fader_colorkey) return FADER_ASKS_A | FADER_ASKS_B;
    if (level <= 0) return FADER_ASKS_A;
    if (level >= 255) return FADER_ASKS_B;
    const bool map = run == fader_map || run == fader_mapalfa || run == fader_mapalfarot;
    return FADER_ASKS_A | FADER_ASKS_B | (map ? FADER_READS_MAP : 0);
}
