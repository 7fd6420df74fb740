// One step of a combo crossfade: every blended field of the working state from the instance's
// start copy toward the target combo, by the rule of its kind.
#include <cstring>

#include "base/pending.h"
#include "base/util.h"
#include "posteffects/posteffects.h"

namespace {

using S = PosteffectState;

// The crossfade's clock: t ticks of T, H the half. T and H are at least 1, so a fade time of 0
// (or 1 tick) divides by nothing.
struct FadeClock {
    int t, T, H;
};

FadeClock clock_of(int t, int T) {
    if (T < 1) T = 1;
    int H = T / 2;
    if (H < 1) H = 1;
    return {t, T, H};
}

int lerp(int s, int g, const FadeClock& c) { return s + (g - s) * c.t / c.T; }
int dip(int s, int g, const FadeClock& c) { return c.t < c.H ? s - s * c.t / c.H : g * (c.t - c.H) / c.H; }
int half(int s, int g, const FadeClock& c) { return c.t < c.H ? s : g; }

template <class F>
void set_lerp(S* w, const S& s, const S& g, F S::*f, const FadeClock& c) {
    w->*f = (F)lerp(s.*f, g.*f, c);
}
template <class F>
void set_half(S* w, const S& s, const S& g, F S::*f, const FadeClock& c) {
    w->*f = (F)half(s.*f, g.*f, c);
}

// A side whose switch is off counts as the neutral level; the switch is the start's when set.
template <class L, class W>
void neutral_lerp(S* w, const S& s, const S& g, L S::*level, W S::*on, int neutral, const FadeClock& c) {
    int a = s.*on ? (int)(s.*level) : neutral;
    int b = g.*on ? (int)(g.*level) : neutral;
    w->*level = (L)(a + (b * c.t - a * c.t) / c.T);
    w->*on = s.*on ? s.*on : g.*on;
}

// Two active rows of different types pass through the neutral level, changing type at the half.
template <class L, class W, class T>
void level_and_type(S* w, const S& s, const S& g, L S::*level, W S::*on, T S::*type, int neutral,
                    const FadeClock& c) {
    if (!(s.*on) || !(g.*on) || s.*type == g.*type || s.*level == 0 || g.*level == 0) {
        neutral_lerp(w, s, g, level, on, neutral, c);
        w->*type = (g.*level != 0 && g.*on) ? g.*type : s.*type;
        return;
    }
    int a = s.*level, b = g.*level;
    if (c.t < c.H) {
        w->*level = (L)(a + (neutral * c.t - a * c.t) / c.H);
        w->*type = s.*type;
    } else {
        w->*level = (L)(neutral + (c.t - c.H) * (b - neutral) / c.H);
        w->*type = g.*type;
    }
    w->*on = 1;
}

// Fade direction of a switch: 0 both agree, 1 switching off, 2 switching on.
int direction(int start_on, int target_on) {
    if (!start_on == !target_on) return 0;
    return start_on ? 1 : 2;
}

// THRESHOLD and DITHER: the level by lerp; the switch by half, or under delux held on while
// the row fades in or out with its direction byte.
template <class L>
void switched_level(S* w, const S& s, const S& g, L S::*level, uint8_t S::*on, int dir, int delux,
                    const FadeClock& c) {
    w->*level = (L)lerp(s.*level, g.*level, c);
    if (delux) {
        w->*on = s.*on ? s.*on : g.*on;
        w->fade_dir[dir] = (uint8_t)direction(s.*on, g.*on);
    } else {
        w->*on = (uint8_t)half(s.*on, g.*on, c);
        w->fade_dir[dir] = 0;
    }
}

// Flips and mirrors: under delux a row fading out stays on with its direction.
void on_off(S* w, const S& s, const S& g, uint8_t S::*f, int dir, int delux, const FadeClock& c) {
    if (!delux) {
        w->*f = (uint8_t)half(s.*f, g.*f, c);
        w->fade_dir[dir] = 0;
        return;
    }
    int d = direction(s.*f, g.*f);
    w->*f = d == 0 ? s.*f : 1;
    w->fade_dir[dir] = (uint8_t)d;
}

// COUNTOUR fades over the second half only: its fields keep the start values until then, and
// a row switching on or off changes its switch at three quarters.
void countour_step(S* w, const S& s, const S& g, const FadeClock& c) {
    if (c.t >= c.H) {
        FadeClock second = clock_of(c.t - c.H, c.H);
        level_and_type(w, s, g, &S::countour_step, &S::countour, &S::countour_type, 16, second);
        int three_quarters = c.t * 4 >= c.T * 3;
        if (!s.countour && g.countour) w->countour = three_quarters ? 1 : 0;
        if (s.countour && !g.countour) w->countour = three_quarters ? 0 : 1;
    } else {
        w->countour_step = s.countour_step;
        w->countour = s.countour;
        w->countour_type = s.countour_type;
    }
    w->countour_step = clamp_int(w->countour_step, 16, 255);
}

uint8_t S::*const generator_fields[] = {
    &S::zoom_size_gen,        &S::mosaic_size_gen,      &S::vectorize_level_gen,  &S::trashhold_level_gen,
    &S::posterize_level_gen,  &S::dither_level_gen,     &S::hue_level_gen,        &S::red_level_gen,
    &S::green_level_gen,      &S::blue_level_gen,       &S::vertical3d_size_gen,  &S::sphere3d_size_gen,
    &S::luma_pixel_size_gen,  &S::luma_blur_size_gen,   &S::emboss_blur_size_gen, &S::pixelate_interpol_size_gen,
    &S::offset_level_gen,     &S::gausian_size_gen,     &S::countour_step_gen,    &S::feedback_level_gen,
    &S::merge_level_gen,      &S::gamma_level_gen,      &S::saturation_level_gen, &S::plane3d_angle_gen,
    &S::stretch_level_gen,    &S::tile_size_gen,        &S::copper_level_gen,     &S::kaleido_size_gen,
    &S::histodistort_level_gen, &S::anaglyph_level_gen,
};

int32_t S::*const lerp_fields[] = {
    &S::high_color_r,    &S::low_color_r,     &S::high_color_g,  &S::low_color_g,   &S::high_color_b,
    &S::low_color_b,     &S::red_level,       &S::green_level,   &S::blue_level,    &S::strobo_delay,
    &S::zoom2x_pos_x,    &S::zoom2x_pos_y,    &S::plane3d_angle_x, &S::plane3d_angle_y, &S::plane3d_angle_z,
    &S::plane3d_scale,   &S::plane3d_pos_x,   &S::plane3d_pos_y, &S::kaleido_rot,   &S::kaleido_pos_x,
    &S::kaleido_pos_y,
};

uint8_t S::*const half_fields[] = {
    &S::blur, &S::trashhold_mix, &S::dither_type, &S::font_mix, &S::gray, &S::nega, &S::strobo,
    &S::strobo_xfd, &S::zoom2x, &S::copper_shade, &S::plane3d_angle_control,
};

}  // namespace

void combo_fade_blend(PosteffectState* w, const PosteffectState& s, const PosteffectState& g, int t, int T,
                      int end_x, int end_y, int delux) {
    const FadeClock c = clock_of(t, T);
    neutral_lerp(w, s, g, &S::zoom_size, &S::zoom, 0, c);
    neutral_lerp(w, s, g, &S::mosaic_size, &S::mosaic, 0, c);
    neutral_lerp(w, s, g, &S::hue_level, &S::hue, 0, c);
    neutral_lerp(w, s, g, &S::posterize_level, &S::posterize, 0, c);
    neutral_lerp(w, s, g, &S::pixelate_interpol_size, &S::pixelate_interpol, 0, c);
    neutral_lerp(w, s, g, &S::emboss_blur_size, &S::emboss_blur, 0, c);
    neutral_lerp(w, s, g, &S::tile_size, &S::tile, 0, c);
    neutral_lerp(w, s, g, &S::gausian_size, &S::gausian, 4, c);
    neutral_lerp(w, s, g, &S::saturation_level, &S::saturation, 64, c);
    neutral_lerp(w, s, g, &S::gamma_level, &S::gamma, 128, c);

    // the scroll ends where the target's own scroll will be by then
    w->pos_x = lerp(s.pos_x, end_x, c);
    w->pos_y = lerp(s.pos_y, end_y, c);
    for (int32_t S::*f : lerp_fields) set_lerp(w, s, g, f, c);
    for (int i = 0; i < POSTEFFECT_COUNT; i++) {
        w->pipeline[i][0] = lerp(s.pipeline[i][0], g.pipeline[i][0], c);
        w->pipeline[i][1] = lerp(s.pipeline[i][1], g.pipeline[i][1], c);
    }

    switched_level(w, s, g, &S::trashhold_level, &S::trashhold, 0, delux, c);
    switched_level(w, s, g, &S::dither_level, &S::dither, 1, delux, c);

    if (delux) {
        int d = direction(s.difference, g.difference);
        if (d == 0) {
            w->difference_type = (uint8_t)half(s.difference_type, g.difference_type, c);
            w->difference = (uint8_t)half(s.difference, g.difference, c);
        } else {
            const S& side = d == 1 ? s : g;
            w->difference_type = side.difference_type;
            w->difference = side.difference;
        }
        w->fade_dir[2] = (uint8_t)d;
    } else {
        w->difference_type = (uint8_t)half(s.difference_type, g.difference_type, c);
        w->difference = (uint8_t)half(s.difference, g.difference, c);
        w->fade_dir[2] = 0;
    }

    on_off(w, s, g, &S::flip_hor, 3, delux, c);
    on_off(w, s, g, &S::flip_ver, 4, delux, c);
    on_off(w, s, g, &S::mirror_hor, 5, delux, c);
    on_off(w, s, g, &S::mirror_ver, 6, delux, c);
    on_off(w, s, g, &S::mirror_hor_cross, 7, delux, c);
    on_off(w, s, g, &S::mirror_ver_cross, 8, delux, c);

    level_and_type(w, s, g, &S::feedback_level, &S::feedback, &S::feedback_fader, 0, c);
    level_and_type(w, s, g, &S::merge_level, &S::merge, &S::merge_fader, 0, c);
    level_and_type(w, s, g, &S::emboss_level, &S::emboss, &S::emboss_type, 0, c);
    level_and_type(w, s, g, &S::luma_blur_size, &S::luma_blur, &S::luma_blur_type, 0, c);
    level_and_type(w, s, g, &S::luma_pixel_size, &S::luma_pixel, &S::luma_pixel_type, 0, c);
    level_and_type(w, s, g, &S::vertical3d_size, &S::vertical3d, &S::vertical3d_type, 0, c);
    level_and_type(w, s, g, &S::sphere3d_size, &S::sphere3d, &S::sphere3d_type, 0, c);
    level_and_type(w, s, g, &S::copper_level, &S::copper, &S::copper_type, 0, c);
    level_and_type(w, s, g, &S::offset_level, &S::offset, &S::offset_map, 0, c);
    level_and_type(w, s, g, &S::stretch_level, &S::stretch, &S::stretch_type, 128, c);
    level_and_type(w, s, g, &S::vectorize_level, &S::vectorize, &S::vectorize_type, 200, c);
    level_and_type(w, s, g, &S::kaleido_size, &S::kaleido, &S::kaleido_type, 256, c);
    countour_step(w, s, g, c);

    set_half(w, s, g, &S::mosaic_8_16_type, c);
    set_half(w, s, g, &S::mosaic_8_16, c);
    set_half(w, s, g, &S::font_face, c);
    set_half(w, s, g, &S::font, c);
    set_half(w, s, g, &S::raster_type, c);
    set_half(w, s, g, &S::raster, c);
    set_half(w, s, g, &S::modulo_type, c);
    set_half(w, s, g, &S::modulo, c);
    set_half(w, s, g, &S::blur_size, c);
    for (uint8_t S::*f : half_fields) set_half(w, s, g, f, c);
    for (uint8_t S::*f : generator_fields) set_half(w, s, g, f, c);
    w->zoom2x_target = w->zoom2x;
    w->plane3d = (s.plane3d || g.plane3d) ? 1 : 0;
    for (int i = 0; i < 4; i++) {
        Generator& o = w->generators[i];
        const Generator &a = s.generators[i], &b = g.generators[i];
        o.rand = dip(a.rand, b.rand, c);
        o.sin = dip(a.sin, b.sin, c);
        o.freq = dip(a.freq, b.freq, c);
        o.hold = dip(a.hold, b.hold, c);
    }
}

void combo_fade_step(int instance) {
    if (instance < 0 || instance >= POSTEFFECT_INSTANCES) return;
    PosteffectRuntime* r = &posteffect_runtimes[instance];
    int target = r->fade_target;
    if (target < 0 || target > COMBO_SLOTS || !combo_slots[target].snapshot) return;
    combo_fade_blend(&posteffect_working_state, r->fade_start, *combo_slots[target].snapshot, r->fade_elapsed,
                     r->fade_time * 10, r->fade_end_pos_x, r->fade_end_pos_y, r->autochange_fade_delux);
    if (posteffects_gui_display()) gui_refresh_request();
}
