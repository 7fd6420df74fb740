/*
 * Draws bars of cycling colour inside a rectangle that moves and resizes with show time. Each
 * frame call derives the rectangle from sine waves, prepares the background, draws the horizontal
 * and then the vertical bars, and finally distorts or stores the result. Positions and colours
 * come from the time alone; only the stored frames and the distortion's history carry over between
 * frames. The load handler allocates the stored frames, so keep_bg has no effect before it has
 * run. The panel widgets edit the static block directly, while drawing reads the block that comes
 * with the call.
 */
#include "sources/scenes/copper.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "base/frame.h"
#include "base/util.h"
#include "gfx/pixel_ops.h"
#include "gfx/raster.h"
#include "mixer/blur.h"
#include "mixer/module_panel.h"

static CopperParams copper_params;

uint32_t* copper_stored[COPPER_SLOTS];
// Set the first time time_ds runs, so the distortion's history is filled once.
static uint8_t copper_history_filled;

// Parameter keys in the order they are read and written; every key has its own range.
#define COPPER_INT(name, lo_, hi_) PARAM_KEY(CopperParams, name, PARAM_INT, .lo = lo_, .hi = hi_)
#define COPPER_BYTE(name, lo_, hi_) PARAM_KEY(CopperParams, name, PARAM_BYTE, .lo = lo_, .hi = hi_)
// Every period key has a lower bound of 1, which keeps the divisor in copper_wave above zero. The
// empty last entry closes the table, so new keys go before it.
static const ParamKey copper_keys[] = {
    COPPER_INT(bar_cnt, 0, COPPER_BARS_MAX), COPPER_INT(bar_size, 0, 20000), COPPER_INT(time2, 1, 20000),
    COPPER_INT(amp2, 0, 20000), COPPER_INT(time1, 1, 20000), COPPER_INT(mul1, 0, 20000),
    COPPER_INT(alfa, 0, 20000), COPPER_INT(alfa_time, 1, 20000), COPPER_INT(alfa_amp, 0, 20000),
    COPPER_INT(levels, 0, 255),
    // the direction and shade toggles keep the low byte of a value clamped like the other keys
    COPPER_BYTE(dir_h, 0, 20000), COPPER_BYTE(dir_v, 0, 20000), COPPER_BYTE(shade, 0, 20000),
    COPPER_INT(shade_size, 0, 20000), COPPER_BYTE(keep_bg, 0, 1), COPPER_BYTE(clear_bg, 0, 1),
    COPPER_BYTE(erase, 0, 1), COPPER_BYTE(time_ds, 0, 1),
    COPPER_INT(x, 0, 20000), COPPER_INT(sx, 1, 20000), COPPER_INT(ax, 0, 20000),
    COPPER_INT(y, 0, 20000), COPPER_INT(sy, 1, 20000), COPPER_INT(ay, 0, 20000),
    COPPER_INT(w, 0, 20000), COPPER_INT(sw, 1, 20000), COPPER_INT(aw, 0, 20000),
    COPPER_INT(h, 0, 20000), COPPER_INT(sh, 1, 20000), COPPER_INT(ah, 0, 20000),
    COPPER_INT(col_r, 0, 20000), COPPER_INT(col_rs, 1, 20000), COPPER_INT(col_ra, 0, 20000),
    COPPER_INT(col_rm, 0, 20000), COPPER_INT(col_g, 0, 20000), COPPER_INT(col_gs, 1, 20000),
    COPPER_INT(col_ga, 0, 20000), COPPER_INT(col_gm, 0, 20000), COPPER_INT(col_b, 0, 20000),
    COPPER_INT(col_bs, 1, 20000), COPPER_INT(col_ba, 0, 20000), COPPER_INT(col_bm, 0, 20000),
    {},
};
#undef COPPER_INT
#undef COPPER_BYTE

constexpr double COPPER_2PI = 6.283185306;

// sin of 2 pi (t mod P) / P; the modulus keeps the sign of t. A period below 1 (a block that was
// not read through the clamps) holds the wave still.
static double copper_wave(int t, int period) {
    // This test has to come first: a period of 0 would make the modulus below an integer division
    // by zero.
    if (period < 1) return 0.0;
    return sin(COPPER_2PI * (t % period) / period);
}

// The wave swings around base + swing / 2, so base is the lowest value and not the middle. With
// base 128 and swing 32 the channel runs from 128 to 160; a sum past 255 is cut there and holds
// flat.
static int copper_channel(int t, int base, int period, int swing) {
    int v = (int)(copper_wave(t, period) * (swing / 2) + base + swing / 2);
    return clamp_int(v, 0, 255);
}

// One bar line of level `level` from (x0, y0) over `length` pixels along x or y; with shade, soft
// ends of 32 segments of s pixels each.
static void copper_bar_line(uint32_t* frame, int x0, int y0, int length, int vertical, const uint8_t* rgb,
                            int level, int shade, int s) {
    // Both end points of a line are drawn, hence the n - 1 for a segment of n pixels.
    auto segment = [&](int from, int n, int lvl) {
        if (n <= 0) return;  // a segment of no pixels draws nothing
        if (vertical)
            line_blend_table(frame, x0, y0 + from, x0, y0 + from + n - 1, rgb, lvl);
        else
            line_blend_table(frame, x0 + from, y0, x0 + from + n - 1, y0, rgb, lvl);
    };
    if (!shade) {
        segment(0, length, level);
        return;
    }
    // The first ramp climbs from 0 to 31/32 of level and the last one mirrors it. With s = 2 each
    // ramp covers 64 pixels, so a line of 1280 keeps 1152 at full level between them. When s is 0
    // the ramps draw nothing and the middle segment is the whole line; when length is 64 * s or
    // less the middle one drops out.
    for (int k = 0; k < 32; k++) segment(k * s, s, (k * level) >> 5);
    segment(32 * s, length - 64 * s, level);
    for (int k = 0; k < 32; k++) segment(length - 32 * s + k * s, s, ((31 - k) * level) >> 5);
}

void copper_draw_bars(uint32_t* frame, const CopperParams* p, int t, int x, int y, int w, int h, int vertical) {
    // Half the bar's thickness, since a bar is drawn as two mirrored halves. With bar_size 32 and
    // amp2 8 the thickness breathes between 24 and 40, so half runs from 12 to 20. At 0 or below
    // the line loop does not run, so its divisions by half never see a zero.
    const int half = (int)(copper_wave(t, p->time2) * p->amp2 + p->bar_size) >> 1;
    // alfa is the lowest opacity and alfa_amp the full swing above it: 32 and 64 give 32 to 96.
    // The clamp caps the peak level of a bar at 128.
    const int a = clamp_int((int)(copper_wave(t, p->alfa_time) * (p->alfa_amp / 2) + p->alfa_amp / 2 + p->alfa), 0,
                            128);
    // Pixels per ramp segment, rounded down: a shade_size of 64 gives 2, and anything below 32
    // gives 0, which leaves the ends hard.
    const int s = p->shade_size >> 5;
    if (p->erase)
        for (int row = y; row < y + h; row++) memset(frame + (size_t)row * render_width + x, 0, (size_t)w * 4);
    if (w <= 0 || h <= 0) return;  // an empty rectangle has no row to draw
    const int bars = clamp_int(p->bar_cnt, 0, COPPER_BARS_MAX);
    // along: the axis the bar centre moves on; across: the length of each bar line
    const int along_pos = vertical ? x : y, along = vertical ? w : h;
    const int across = vertical ? h : w;
    for (int i = 0; i < bars; i++) {
        // A later bar shows the colours an earlier one had before. With a step of 500 ms, bar 3
        // runs 1500 ms behind bar 0, and separate steps per channel let the hues drift apart along
        // the row of bars.
        const int ti = t - i * p->col_rm, tg = t - i * p->col_gm, tb = t - i * p->col_bm;
        const uint8_t rgb[3] = {(uint8_t)copper_channel(ti, p->col_r, p->col_rs, p->col_ra),
                                (uint8_t)copper_channel(tg, p->col_g, p->col_gs, p->col_ga),
                                (uint8_t)copper_channel(tb, p->col_b, p->col_bs, p->col_ba)};
        // First line of the bar. The travel is shortened by half on both sides so that a bar
        // thinner than the rectangle stays inside it: with along 720, half 16 and position 0, the
        // centre swings 344 around 360, so c runs from 0 to 688 and the last line is 719. mul1
        // shifts each bar along the same wave; 500 ms of a 5000 ms period is a tenth of a cycle.
        const int c = (int)(copper_wave(i * p->mul1 + t, p->time1) * ((along >> 1) - half) +
                            (along_pos + (along >> 1))) -
                      half;
        for (int j = 0; j < half; j++) {
            // The two halves meet at the peak: with half 16 and a 128, rising goes 0, 8, ... 120
            // and falling goes 128, 120, ... 8. The product is taken before the division so that
            // small levels are not lost to rounding.
            const int rising = j * a / half, falling = a - j * a / half;
            if (vertical) {
                copper_bar_line(frame, c + j, y, across, 1, rgb, rising, p->shade, s);
                copper_bar_line(frame, c + half + j, y, across, 1, rgb, falling, p->shade, s);
            } else {
                copper_bar_line(frame, x, c + j, across, 0, rgb, rising, p->shade, s);
                copper_bar_line(frame, x, c + half + j, across, 0, rgb, falling, p->shade, s);
            }
        }
    }
}

// Handlers, in message order.

static int copper_load(ModuleCall*) {
    // The old buffer is released before a new one of the current frame size is allocated, so load
    // can run again without leaking.
    for (uint32_t*& f : copper_stored) {
        free_mem(&f);
        alloc_mem(&f, frame_bytes());
    }
    return 0;
}

static int copper_reset(ModuleCall*) {
    CopperParams& p = copper_params;
    // Fields not set below stay 0, so vertical bars, shading, the trail, the distortion and the
    // opacity swing start switched off.
    memset(&p, 0, sizeof p);
    p.erase = 1;
    p.dir_h = 1;
    p.levels = 255;
    p.shade_size = 64;
    p.bar_cnt = 5;
    p.alfa = 128;
    p.alfa_time = 2000;
    p.time1 = 5000;
    p.mul1 = 500;
    p.bar_size = 32;
    p.time2 = 10000;
    p.amp2 = 8;
    p.w = render_width;
    p.h = render_height;
    // The swings of the rectangle are still 0 here, so it holds the full frame until one of them
    // is raised; these periods only matter from then on.
    p.sx = p.sy = p.sw = p.sh = 5000;
    p.col_r = p.col_g = p.col_b = 128;
    p.col_rs = 5000;
    p.col_gs = 6000;
    p.col_bs = 7000;
    p.col_ra = p.col_ga = p.col_ba = 32;
    p.col_rm = p.col_gm = p.col_bm = 500;
    return 0;
}

static int copper_frame(ModuleCall* call) {
    const CopperParams* p = (const CopperParams*)call->params;
    if (!p || !call->frame || !*call->frame) return 0;
    const int t = show_time, W = render_width, H = render_height;
    int x = (int)(copper_wave(t, p->sx) * p->ax + p->x);
    int y = (int)(p->y + copper_wave(t, p->sy) * p->ay);
    int w = (int)(copper_wave(t, p->sw) * p->aw + p->w);
    int h = (int)(p->ah * copper_wave(t, p->sh) + p->h);
    // The position is limited to the last pixel first, so the trims below leave a size of at least
    // 0. In a frame 1280 wide, x 1000 with w 500 ends up with w 280. copper_draw_bars relies on
    // this, because its erase writes the rows without any check against the frame.
    x = clamp_int(x, 0, W - 1);
    w = clamp_int(w, 0, W);
    y = clamp_int(y, 0, H - 1);
    h = clamp_int(h, 0, H);
    if (x + w > W) w = W - x;
    if (y + h > H) h = H - y;
    uint32_t* stored = call->slot < COPPER_SLOTS ? copper_stored[call->slot] : nullptr;
    // without a stored frame there is no trail to start from or keep
    if (p->keep_bg && stored) frame_copy(*call->frame, stored);
    // Clearing takes precedence over levels, and 255 skips the scaling. The product repeats the
    // level in three bytes: 128 becomes 0x808080. With keep_bg on, the scaling compounds from
    // frame to frame, so at 128 a trail falls to a half, then a quarter.
    if (p->clear_bg)
        frame_clear(*call->frame);
    else if (p->levels < 255)
        mmx_scale(*call->frame, (uint32_t)p->levels * 0x010101u);
    if (p->dir_h) copper_draw_bars(*call->frame, p, t, x, y, w, h, 0);
    // With erase set, this second pass clears the rectangle again before it draws, so inside it
    // the vertical bars replace the horizontal ones.
    if (p->dir_v) copper_draw_bars(*call->frame, p, t, x, y, w, h, 1);
    if (p->time_ds) tdistort_frame(*call->frame, &copper_history_filled);
    // Stored last, so the next frame starts from a picture that already holds the bars and the
    // distortion.
    if (p->keep_bg && stored) frame_copy(stored, *call->frame);
    return 0;
}

// The panel: the 35 bars in three columns of twelve, the seven switches below them.
#define COPPER_BAR(caption, lo, hi, field) {GUI_BAR_HORIZONTAL, caption, 8, 1, lo, hi, &copper_params.field}
// COPPER_AT places these by index, so inserting a bar moves all later ones on the panel. Many
// ranges are narrower than those of the matching keys, so a block read from keys can hold values
// beyond a bar's ends.
static GuiBarRecord copper_bars[35] = {
    COPPER_BAR("cnt", 1, 32, bar_cnt),
    COPPER_BAR("size", 1, 128, bar_size),
    COPPER_BAR("stim", 1, 20000, time2),
    COPPER_BAR("samp", 1, 64, amp2),
    COPPER_BAR("tpos", 1, 20000, time1),
    COPPER_BAR("tadd", 1, 2048, mul1),
    COPPER_BAR("alfa", 0, 128, alfa),
    COPPER_BAR("at", 1, 20000, alfa_time),
    COPPER_BAR("aa", 0, 128, alfa_amp),
    COPPER_BAR("lvl", 0, 255, levels),
    COPPER_BAR("x", 0, 1280, x),
    COPPER_BAR("y", 0, 720, y),
    COPPER_BAR("w", 0, 1280, w),
    COPPER_BAR("h", 0, 720, h),
    COPPER_BAR("sx", 1, 20000, sx),
    COPPER_BAR("ax", 0, 640, ax),
    COPPER_BAR("sy", 1, 20000, sy),
    COPPER_BAR("ay", 0, 480, ay),
    COPPER_BAR("sw", 1, 20000, sw),
    COPPER_BAR("aw", 0, 640, aw),
    COPPER_BAR("sh", 1, 20000, sh),
    COPPER_BAR("ah", 0, 480, ah),
    COPPER_BAR("R", 0, 255, col_r),
    COPPER_BAR("t", 1, 20000, col_rs),
    COPPER_BAR("a", 0, 255, col_ra),
    COPPER_BAR("m", 0, 3000, col_rm),
    COPPER_BAR("G", 0, 255, col_g),
    COPPER_BAR("t", 1, 20000, col_gs),
    COPPER_BAR("a", 0, 255, col_ga),
    COPPER_BAR("m", 0, 3000, col_gm),
    COPPER_BAR("B", 0, 255, col_b),
    COPPER_BAR("t", 1, 20000, col_bs),
    COPPER_BAR("a", 0, 255, col_ba),
    COPPER_BAR("m", 0, 3000, col_bm),
    COPPER_BAR("ss", 32, 256, shade_size),
};
#undef COPPER_BAR
// The page picks these by index too: 0 to 3 go on row 13 and 4 to 6 on row 14, clear of the bars
// on rows 0 to 11.
static GuiToggleRecord copper_toggles[7] = {
    {&copper_params.keep_bg, 0, "keep bg~166~#05#~160~~161~", nullptr, "keep bg~166~#01#~162~~163~", nullptr},
    {&copper_params.clear_bg, 0, "clear bg~166~#05#~160~~161~", nullptr, "clear bg~166~#01#~162~~163~", nullptr},
    {&copper_params.erase, 0, "erase~166~#05#~160~~161~", nullptr, "erase~166~#01#~162~~163~", nullptr},
    {&copper_params.time_ds, 0, "time ds~166~#05#~160~~161~", nullptr, "time ds~166~#01#~162~~163~", nullptr},
    {&copper_params.dir_h, 0, "hor~166~#05#~160~~161~", nullptr, "hor~166~#01#~162~~163~", nullptr},
    {&copper_params.dir_v, 0, "ver~166~#05#~160~~161~", nullptr, "ver~166~#01#~162~~163~", nullptr},
    {&copper_params.shade, 0, "shade~166~#05#~160~~161~", nullptr, "shade~166~#01#~162~~163~", nullptr},
};
// Fills a column from top to bottom before starting the next, 15 cells further right: bar 14 lands
// at column 19, row 2.
#define COPPER_AT(i) {GUI_KIND_BAR, 4 + 15 * ((i) / 12), (i) % 12, &copper_bars[i]}
static const GuiPageEntry copper_page[] = {
    {GUI_KIND_CUSTOM, 0, 0, &panel_background_widget},
    COPPER_AT(0), COPPER_AT(1), COPPER_AT(2), COPPER_AT(3), COPPER_AT(4), COPPER_AT(5), COPPER_AT(6), COPPER_AT(7),
    COPPER_AT(8), COPPER_AT(9), COPPER_AT(10), COPPER_AT(11), COPPER_AT(12), COPPER_AT(13), COPPER_AT(14),
    COPPER_AT(15), COPPER_AT(16), COPPER_AT(17), COPPER_AT(18), COPPER_AT(19), COPPER_AT(20), COPPER_AT(21),
    COPPER_AT(22), COPPER_AT(23), COPPER_AT(24), COPPER_AT(25), COPPER_AT(26), COPPER_AT(27), COPPER_AT(28),
    COPPER_AT(29), COPPER_AT(30), COPPER_AT(31), COPPER_AT(32), COPPER_AT(33), COPPER_AT(34),
    {GUI_KIND_TOGGLE, 1, 13, &copper_toggles[0]},
    {GUI_KIND_TOGGLE, 12, 13, &copper_toggles[1]},
    {GUI_KIND_TOGGLE, 24, 13, &copper_toggles[2]},
    {GUI_KIND_TOGGLE, 33, 13, &copper_toggles[3]},
    {GUI_KIND_TOGGLE, 1, 14, &copper_toggles[4]},
    {GUI_KIND_TOGGLE, 12, 14, &copper_toggles[5]},
    {GUI_KIND_TOGGLE, 24, 14, &copper_toggles[6]},
    {-1, 0, 0, nullptr},
};
#undef COPPER_AT
static GuiPanel copper_panel;

// C++ requires designated initialisers to follow the declaration order of the struct, so a new
// handler has to be put in its proper place.
static const ModuleHandlers copper_handlers = {
    .load = copper_load, .reset = copper_reset, .frame = copper_frame, .keys = copper_keys,
    .panel = {&copper_panel, "RV-COPPER", copper_page},
};

void copper_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(copper_handlers, message, call, &copper_params, (int32_t)sizeof copper_params);
}
