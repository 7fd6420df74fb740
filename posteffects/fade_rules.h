// The rules of a combo crossfade: how a field of the working state goes from the start copy to the
// target combo. A row's descriptor names its rule (PosteffectEntry::fade); combo_fade_blend runs them.
#pragma once
#include <cstdint>

#include "base/util.h"
#include "posteffects/posteffects.h"

namespace posteffect_fade {

using S = PosteffectState;

// The crossfade's clock: t ticks of T, H the half. T and H are at least 1, so a fade time of 0
// (or 1 tick) divides by nothing.
struct FadeClock {
    int t, T, H;
};

inline FadeClock clock_of(int t, int T) {
    if (T < 1) T = 1;
    int H = T / 2;
    if (H < 1) H = 1;
    return {t, T, H};
}

inline int lerp(int s, int g, const FadeClock& c) { return s + (g - s) * c.t / c.T; }
inline int dip(int s, int g, const FadeClock& c) { return c.t < c.H ? s - s * c.t / c.H : g * (c.t - c.H) / c.H; }
inline int half(int s, int g, const FadeClock& c) { return c.t < c.H ? s : g; }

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
inline int direction(int start_on, int target_on) {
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
inline void on_off(S* w, const S& s, const S& g, uint8_t S::*f, int dir, int delux, const FadeClock& c) {
    if (!delux) {
        w->*f = (uint8_t)half(s.*f, g.*f, c);
        w->fade_dir[dir] = 0;
        return;
    }
    int d = direction(s.*f, g.*f);
    w->*f = d == 0 ? s.*f : 1;
    w->fade_dir[dir] = (uint8_t)d;
}

}  // namespace posteffect_fade

// One step of a crossfade as the rules see it: w the working state, s the start, g the target;
// the scroll ends at (end_x, end_y); delux keeps rows fading in or out on with their directions.
struct PosteffectFade {
    PosteffectState* w;
    const PosteffectState& s;
    const PosteffectState& g;
    posteffect_fade::FadeClock c;
    int end_x, end_y, delux;
};

// The rules by the fields they take, on one step.
template <class L, class W>
void fade_neutral(const PosteffectFade& f, L PosteffectState::*level, W PosteffectState::*on, int neutral) {
    posteffect_fade::neutral_lerp(f.w, f.s, f.g, level, on, neutral, f.c);
}
template <class L, class W, class T>
void fade_level_and_type(const PosteffectFade& f, L PosteffectState::*level, W PosteffectState::*on,
                         T PosteffectState::*type, int neutral) {
    posteffect_fade::level_and_type(f.w, f.s, f.g, level, on, type, neutral, f.c);
}
template <class F>
void fade_lerp(const PosteffectFade& f, F PosteffectState::*field) {
    posteffect_fade::set_lerp(f.w, f.s, f.g, field, f.c);
}
template <class F>
void fade_half(const PosteffectFade& f, F PosteffectState::*field) {
    posteffect_fade::set_half(f.w, f.s, f.g, field, f.c);
}
template <class L>
void fade_switched(const PosteffectFade& f, L PosteffectState::*level, uint8_t PosteffectState::*on, int dir) {
    posteffect_fade::switched_level(f.w, f.s, f.g, level, on, dir, f.delux, f.c);
}
inline void fade_on_off(const PosteffectFade& f, uint8_t PosteffectState::*field, int dir) {
    posteffect_fade::on_off(f.w, f.s, f.g, field, dir, f.delux, f.c);
}
