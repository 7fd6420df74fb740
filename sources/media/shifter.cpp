/*
 * Reworks the picture that is already in a slot's frame: it can clear it, fade it through a table,
 * shift it with wrap-around, bend it through a twirl map, smear it by a gray picture and finish
 * with fire. Ticks move the position, key events change the settings, and the frame handler
 * applies the steps in that fixed order, each to the result of the one before. Steps that move
 * pixels write into the slot's work frame and then swap it with the frame. The twirl map and the
 * gray picture are made at load and shared by all slots.
 */
#include "sources/media/shifter.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "base/frame.h"
#include "base/midi.h"
#include "base/util.h"
#include "gfx/frame_shift.h"
#include "gfx/gfxlib.h"
#include "gfx/picture_files.h"
#include "mixer/input_state.h"
#include "mixer/mixer_state.h"
#include "mixer/sources.h"
#include "sources/media/picblur.h"
#include "sources/media/picture_sources.h"
#include "sources/media/picture_panels.h"

static ShifterParams shifter_params;

// Parameter keys in the order they are written; clear_count is written only when set, between the
// two tables.
#define SHIFTER_KEY(name, kind, ...) PARAM_KEY(ShifterParams, name, kind __VA_OPT__(, ) __VA_ARGS__)
// The highest fade_speed, 127, plus the highest fade_satur, COLTAB_ROWS - 128, gives COLTAB_ROWS -
// 1, the last row.
static const ParamKey shifter_keys[] = {
    SHIFTER_KEY(pos_x, PARAM_REAL),    SHIFTER_KEY(pos_y, PARAM_REAL),    SHIFTER_KEY(step_x, PARAM_REAL),
    SHIFTER_KEY(step_y, PARAM_REAL),   SHIFTER_KEY(pulse_x, PARAM_INT),   SHIFTER_KEY(pulse_y, PARAM_INT),
    SHIFTER_KEY(fade_speed, PARAM_INT, .lo = 0, .hi = 127),
    // the fade row is fade_speed + fade_satur: kept inside the blend table's rows
    SHIFTER_KEY(fade_satur, PARAM_INT, .lo = -127, .hi = COLTAB_ROWS - 128),
    SHIFTER_KEY(wrap, PARAM_FLAG),     SHIFTER_KEY(hold, PARAM_FLAG),     {},
};
static const ParamKey shifter_effect_keys[] = {
    SHIFTER_KEY(twirl, PARAM_FLAG), SHIFTER_KEY(twirl_hold, PARAM_FLAG), SHIFTER_KEY(shift, PARAM_FLAG),
    SHIFTER_KEY(fire, PARAM_FLAG),  {},
};
#undef SHIFTER_KEY

// Holds for each target pixel the index of the pixel it is taken from. It stays null when the
// allocation fails, and the twirl step is then skipped.
int32_t* shifter_twirl_map = nullptr;
static Picture shifter_shift_picture;  // kind 0 when missing or unfit: the shift step is skipped
static int shifter_dragging = 0;      // one drag for all slots

// An 8-bit picture at least the render size, or none.
static int shifter_load_gray(const char* name, Picture* picture) {
    // Returns 1 when the picture can be used. Otherwise it is left freed, so callers can go by its
    // pixels alone.
    picture_free(picture);
    if (load_picture(name, picture) != 0) return 0;
    // The loops run over the render size without checking the picture again, so a smaller one
    // would be read past its end.
    if (picture->kind != PICTURE_KIND_GRAY8 || !picture->pixels || picture->width < render_width ||
        picture->height < render_height) {
        picture_free(picture);
        return 0;
    }
    return 1;
}

// Handlers, in message order.

static int shifter_load(ModuleCall*) {
    const int W = render_width, H = render_height;
    // Load can run again, perhaps at another render size, so the old map goes first.
    free_mem(&shifter_twirl_map);
    alloc_mem(&shifter_twirl_map, (size_t)W * (size_t)H * sizeof(int32_t));
    if (!shifter_twirl_map) return 0;
    // Zeroed because the loader frees the picture before filling it. The single & below runs both
    // loads even when the first fails; either way both are freed at the end.
    Picture tx = {}, ty = {};
    // without both pictures the map leaves every pixel where it is
    int have = shifter_load_gray("shifter\\twirl_x.jpg", &tx) & shifter_load_gray("shifter\\twirl_y.jpg", &ty);
    for (int row = 0; row < H; row++)
        for (int col = 0; col < W; col++) {
            int x = col, y = row;
            if (have) {
                // A gray value over 32 gives 0 to 7, less 4 sideways: 128 leaves the column alone
                // and 255 reads 3 pixels to the right. The clamp keeps the source inside the
                // frame, since the map is used later without a check.
                x = clamp_int(col + ((const uint8_t*)tx.pixels)[(size_t)row * tx.width + col] / 32 - 4, 0, W - 1);
                y = clamp_int(row + ((const uint8_t*)ty.pixels)[(size_t)row * ty.width + col] / 32, 0, H - 1);
            }
            shifter_twirl_map[(size_t)row * W + col] = x + W * y;
        }
    picture_free(&tx);
    picture_free(&ty);
    shifter_load_gray("shifter\\shift.jpg", &shifter_shift_picture);
    return 0;
}

// fade_speed 127 with fade_satur 0 is the setting at which the frame handler leaves the colours
// alone.
static int shifter_reset(ModuleCall*) {
    memset(&shifter_params, 0, sizeof shifter_params);
    shifter_params.fade_speed = 127;
    shifter_params.wrap = 1;
    return 0;
}

// Mode 0 adds the step at every call. Mode 1 moves when a pulse is waiting: with a step of 2, a
// pulse of -1 moves the position by -2.
static int shifter_tick(ModuleCall* call) {
    ShifterParams* p = (ShifterParams*)call->params;
    if (!p) return 0;
    if (p->pulse_mode == 0) {
        p->pos_x += p->step_x;
        p->pos_y += p->step_y;
    } else if (p->pulse_mode == 1) {
        p->pos_x += (float)p->pulse_x * p->step_x;
        p->pos_y += (float)p->pulse_y * p->step_y;
        // Used up here, so one key press gives one move.
        p->pulse_x = p->pulse_y = 0;
    }
    return 0;
}

static void shifter_key_plain(ShifterParams* p, uint8_t k) {
    // The keys lie around H on the keyboard and stand for the eight directions. A pulse pressed in
    // mode 0 is kept and takes effect once mode 1 is chosen.
    static const struct {
        uint8_t key;
        int8_t x, y;
    } pulses[] = {{'T', -1, -1}, {'Y', 0, -1}, {'U', 1, -1}, {'G', -1, 0}, {'J', 1, 0},
                  {'B', -1, 1},  {'N', 0, 1},  {'M', 1, 1}};
    for (const auto& q : pulses)
        if (q.key == k) {
            p->pulse_x = q.x;
            p->pulse_y = q.y;
            return;
        }
    // Sets how many frames lie between clears. Counting starts at 3 because 1 and 2 choose the
    // pulse mode; 0 turns the clearing off.
    if (k >= '3' && k <= '9') {
        p->clear_count = p->clear_counter = (uint8_t)(k - '0');
        return;
    }
    switch (k) {
    case ' ': p->hold = !p->hold; break;
    case '0': p->clear_count = p->clear_counter = 0; break;
    case '1': p->pulse_mode = 0; break;
    case '2': p->pulse_mode = 1; break;
    case 'I': p->clear_request = 1; break;
    case 'L': p->wrap = !p->wrap; break;
    case 'Q': p->offset_x -= 1; break;
    case 'W': p->offset_x += 1; break;
    case 'A': p->offset_y -= 1; break;
    case 'Z': p->offset_y += 1; break;
    case 'R': p->step_x += 0.25f; break;
    case 'E': p->step_x -= 0.25f; break;
    case 'C': p->step_y += 0.25f; break;
    case 'D': p->step_y -= 0.25f; break;
    // Stops and centres one axis completely: position, step and offset.
    case 'O': p->pos_x = p->step_x = 0.0f, p->offset_x = 0; break;
    case 'P': p->pos_y = p->step_y = 0.0f, p->offset_y = 0; break;
    default: break;
    }
}

static int shifter_key(ModuleCall* call) {
    ShifterParams* p = (ShifterParams*)call->params;
    const InputState* in = (const InputState*)call->event;
    if (!p || !in) return 0;
    if (in->kind == 2 && !in->ctrl) {
        shifter_key_plain(p, in->key_char);
    } else if (in->kind == 2 && in->lctrl) {
        uint8_t k = in->key_char;
        // Sets the amount added to fade_speed when the frame handler picks the table row.
        if (k >= '0' && k <= '9') p->fade_satur = k - '0';
        if (k == 'Z') p->twirl = !p->twirl;
        if (k == 'K') p->twirl_hold = !p->twirl_hold;
        if (k == 'X') p->shift = !p->shift;
        if (k == 'C') p->fire = !p->fire;
    } else if (in->kind == 4) {
        // Left Ctrl makes the second and third controllers four times as coarse; the first ignores
        // it.
        int delta, times = in->lctrl ? 4 : 1;
        if (picture_source_controller(call, 0, &delta)) p->step_x += (float)delta;
        if (picture_source_controller(call, 1, &delta)) p->step_y -= (float)(delta * times);
        if (picture_source_controller(call, 2, &delta))
            p->fade_speed = clamp_int(p->fade_speed + delta * times, 0, 127);
        if (midi_touchpad_on_slot(call->slot)) {
            int v = midi_value("midi_touchpad_x");
            // 61 to 65 is a dead zone around the middle that gives 0; 60 gives -1 and 66 gives 1,
            // so the offset does not jump at its edges. A negative reading leaves the offset
            // alone.
            if (v >= 0) p->offset_x = v < 61 ? v - 61 : (v <= 65 ? 0 : v - 65);
            v = midi_value("midi_touchpad_y");
            if (v >= 0) p->offset_y = 63 - v;
        }
    } else if (in->kind == 3) {
        // Dragging needs the right button; any mouse event without it ends the drag, so the next
        // press sets a new starting point.
        if (!in->mouse_right) {
            shifter_dragging = 0;
            return 0;
        }
        if (!shifter_dragging) {
            shifter_dragging = 1;
            p->drag_x = (float)in->mouse_x;
            p->drag_y = (float)in->mouse_y;
            // The position starts from 0 at the beginning of a drag, so the earlier one does not
            // add to the movement.
            p->pos_x = p->pos_y = 0.0f;
        }
        // An eighth of the movement since the last event, in whole numbers: 20 pixels add 2, fewer
        // than 8 add nothing.
        p->pos_x += (float)(((int)in->mouse_x - (int)p->drag_x) / 8);
        p->pos_y -= (float)(((int)in->mouse_y - (int)p->drag_y) / 8);
        p->drag_x = (float)in->mouse_x;
        p->drag_y = (float)in->mouse_y;
    }
    return 0;
}

// v brought into 0 .. size - 1 as repeated adding or subtracting of the size would.
static int shifter_wrap(double v, int size) {
    // For a size of 640, 645.9 gives 5 and -3 gives 637. The fraction is cut off first, so -0.5
    // counts as 0 rather than as 639. A NaN or infinity gives 0.
    if (!std::isfinite(v)) return 0;
    double r = std::fmod(std::trunc(v), (double)size);
    if (r < 0) r += size;
    return (int)r;
}

static int shifter_frame(ModuleCall* call) {
    ShifterParams* p = (ShifterParams*)call->params;
    if (!p || !call->frame || !*call->frame) return 0;
    const int slot = call->slot;
    // The slot is tested before it is used as an index. Without a work frame the shifting steps
    // have nowhere to write, so the whole frame is left as it is.
    if (slot >= 4 || !work_frames[slot]) return 0;
    const int W = render_width, H = render_height;
    const size_t n = (size_t)W * (size_t)H;
    uint32_t** T = call->frame;
    // With clear_count 3 the counter runs 3, 2, 1, 0; the frame that finds 0 clears and sets it to
    // 3 again, which makes one clear in every three frames.
    if (p->clear_request || (p->clear_count && p->clear_counter == 0)) {
        frame_clear(*T);
        p->clear_request = 0;
        if (p->clear_count) p->clear_counter = p->clear_count;
    }
    const int a = p->fade_speed + p->fade_satur;
    // In pulse mode the picture rests between pulses, and fading it during that time would make it
    // change while it stands still.
    const int pulses_idle = p->pulse_mode == 1 && p->pulse_x == 0 && p->pulse_y == 0;
    // Row 127 stands for no change and is skipped. The range test is needed because the sum can be
    // negative, such as fade_speed 0 with fade_satur -127. Hold stops the fade while cross_fade is
    // 0.
    if (a != 127 && !(p->hold && mixer.cross_fade == 0) && !pulses_idle && p->pulse_mode <= 1 && a >= 0 &&
        a < COLTAB_ROWS && coltab) {
        const uint8_t* row = coltab[a];
        uint8_t* b = (uint8_t*)*T;
        for (size_t i = 0; i < n; i++) {
            // Three bytes of each pixel go through the row; the fourth keeps its value.
            b[i * 4] = row[b[i * 4]];
            b[i * 4 + 1] = row[b[i * 4 + 1]];
            b[i * 4 + 2] = row[b[i * 4 + 2]];
        }
    }
    // the bounds are those of a 640 x 480 frame at every render size
    if (p->pos_x < 0) p->pos_x += (float)(W - 1);
    else if (p->pos_x > 639) p->pos_x -= (float)(W - 1);
    if (p->pos_y < 0) p->pos_y += (float)(H - 1);
    else if (p->pos_y > 479) p->pos_y -= (float)(H - 1);
    // The correction above is made once a frame, so a position far outside may still be out of
    // range here. The wrap brings the sum with the offset inside.
    const int t = shifter_wrap((double)p->pos_x + p->offset_x, W);
    const int u = shifter_wrap((double)p->pos_y - p->offset_y, H);
    // A shift of 0 on both axes would merely copy the frame.
    if (t || u) {
        frame_shift_wrap(work_frames[slot], *T, t, u);
        picture_source_swap_work(call);
    }
    // The counter cannot be 0 here: the clear at the top has just reloaded it in that case.
    if (p->clear_count) p->clear_counter--;
    if (p->twirl && (mixer.cross_fade != 0 || !p->twirl_hold) && shifter_twirl_map) {
        // Both pointers are fetched again for each step, because the swap changes which buffer is
        // the frame and which the work frame.
        uint32_t* work = work_frames[slot];
        const uint32_t* src = *T;
        // Reading from one buffer and writing to the other matters: in place, later pixels would
        // pick up ones already replaced.
        for (size_t i = 0; i < n; i++) work[i] = src[shifter_twirl_map[i]];
        picture_source_swap_work(call);
    }
    if (p->shift && shifter_shift_picture.pixels) {
        uint32_t* work = work_frames[slot];
        const uint32_t* src = *T;
        const uint8_t* s = (const uint8_t*)shifter_shift_picture.pixels;
        for (int y = 0; y < H; y++) {
            // Rows are found by the picture's own width, which may be greater than W.
            const uint8_t* srow = s + (size_t)y * (size_t)shifter_shift_picture.width;
            for (int x = 0; x < W; x++) {
                size_t i = (size_t)y * W + x;
                // the first pixels would reach before the frame: they take its first pixel
                work[i] = src[i >= srow[x] ? i - srow[x] : 0];
            }
        }
        picture_source_swap_work(call);
    }
    // Comes last and works on the frame directly, so no swap follows.
    if (p->fire && H > 3) picblur_fire(*T, W, H);
    return 0;
}

static int shifter_write_params(ModuleCall* call) {
    const ShifterParams* p = (const ShifterParams*)call->params;
    if (!p) return 0;
    param_keys_write(call, shifter_keys, p);
    if (p->clear_count) param_write_int(call, "clear_count", p->clear_count);
    param_keys_write(call, shifter_effect_keys, p);
    return 0;
}

// Tries the line on both tables, so the lines may come in any order even though writing keeps a
// fixed one.
static int shifter_read_param(ModuleCall* call) {
    if (!call->params || !call->line) return 0;
    ParamLine line;
    param_line_split(call->line, &line);
    if (param_keys_read(shifter_keys, call->params, &line) || param_keys_read(shifter_effect_keys, call->params, &line))
        return 0;
    // The clamp makes the value fit its single byte. clear_counter is not touched: if it is 0, the
    // next frame clears at once.
    if (!strcmp(line.key, "clear_count"))
        ((ShifterParams*)call->params)->clear_count = (uint8_t)param_int_clamped(line.value, 0, 255);
    return 0;
}

// The operator panel: a preview of the focused slot, the offsets, steps and fades, and the reset
// buttons (0 both offsets, 1 offset_x, 2 offset_y).
static GuiCustomRecord shifter_background = PICTURE_PANEL_BACKGROUND;
static PICTURE_PANEL_PREVIEW(shifter_preview, -1, nullptr);
static GuiNumberFmtRecord shifter_offset_x_number = PICTURE_PANEL_NUMBER("offx", -4096, 4096, shifter_params.offset_x);
static GuiNumberFmtRecord shifter_offset_y_number = PICTURE_PANEL_NUMBER("offy", -4096, 4096, shifter_params.offset_y);
// the steps in hundredths of a pixel a tick
static int shifter_step_x_get() { return (int)lroundf(shifter_params.step_x * 100.0f); }
static void shifter_step_x_set(int v) { shifter_params.step_x = (float)v / 100.0f; }
static int shifter_step_y_get() { return (int)lroundf(shifter_params.step_y * 100.0f); }
static void shifter_step_y_set(int v) { shifter_params.step_y = (float)v / 100.0f; }
static GuiNumberCbRecord shifter_step_x_number = {" stepx", -10000, 10000, shifter_step_x_get, shifter_step_x_set};
static GuiNumberCbRecord shifter_step_y_number = {" stepy", -10000, 10000, shifter_step_y_get, shifter_step_y_set};
static GuiNumberFmtRecord shifter_fade_number = PICTURE_PANEL_NUMBER("fade", 0, 127, shifter_params.fade_speed);
static GuiNumberFmtRecord shifter_satur_number = PICTURE_PANEL_NUMBER("sat", -127, 127, shifter_params.fade_satur);
struct ShifterReset {
    GuiButtonRecord button;  // first: the click finds which offsets it clears
    int32_t which;           // 0 both, 1 offset_x, 2 offset_y
};
// Each test names the button that leaves its axis alone: 1 clears offset_x, 2 clears offset_y, and
// 0 passes both tests. Position and steps are not changed.
static void shifter_reset_click(int, GuiButtonRecord* button) {
    const int which = ((ShifterReset*)button)->which;
    if (which != 2) shifter_params.offset_x = 0;
    if (which != 1) shifter_params.offset_y = 0;
}
static ShifterReset shifter_reset_both = {{"reset", shifter_reset_click}, 0};
static ShifterReset shifter_reset_x = {{"reset x", shifter_reset_click}, 1};
static ShifterReset shifter_reset_y = {{"reset y", shifter_reset_click}, 2};
// The entry with kind -1 ends the page and has to stay last.
static const GuiPageEntry shifter_page[] = {
    {GUI_KIND_CUSTOM, 0, 0, &shifter_background},
    {GUI_KIND_PICTURE, 1, 1, &shifter_preview},
    {GUI_KIND_NUMBER_FMT, 12, 1, &shifter_offset_x_number},
    {GUI_KIND_NUMBER_FMT, 12, 2, &shifter_offset_y_number},
    {GUI_KIND_NUMBER_CB, 12, 4, &shifter_step_x_number},
    {GUI_KIND_NUMBER_CB, 12, 5, &shifter_step_y_number},
    {GUI_KIND_NUMBER_FMT, 12, 7, &shifter_fade_number},
    {GUI_KIND_NUMBER_FMT, 12, 8, &shifter_satur_number},
    {GUI_KIND_BUTTON, 24, 1, &shifter_reset_both},
    {GUI_KIND_BUTTON, 24, 2, &shifter_reset_x},
    {GUI_KIND_BUTTON, 32, 2, &shifter_reset_y},
    {-1, 0, 0, nullptr},
};
static GuiPanel shifter_panel;

static const ModuleHandlers shifter_handlers = {
    .load = shifter_load, .reset = shifter_reset, .tick = shifter_tick, .key = shifter_key, .frame = shifter_frame,
    .write_params = shifter_write_params, .read_param = shifter_read_param,
    .panel = {&shifter_panel, "SHIFTER", shifter_page},
};

void shifter_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(shifter_handlers, message, call, &shifter_params, (int32_t)sizeof shifter_params);
}
