// The dots zt-cols builds and zt-3d draws: two modules share them, so they live on the module
// floor, below both, and neither includes the other.
#pragma once
#include <cstdint>

#include "gfx/picture.h"

constexpr int ZT_DOT_COLOURS = 32;
constexpr int ZT_DOT_SIZES = 40;

// Colour c, size index s: a square picture of side 8 + 3 s. Built once at load, read-only after;
// records stay empty (no pixels, so blits of them draw nothing) when zt-cols is not loaded.
extern Picture DotSpriteSet[ZT_DOT_COLOURS][ZT_DOT_SIZES];

// The sprite of colour c and size index s, both taken round their counts.
inline const Picture* dot_sprite(int c, int s) { return &DotSpriteSet[c % ZT_DOT_COLOURS][s % ZT_DOT_SIZES]; }

// zt-3d's dot styles (first model, second model, merge dots), shared by every zt-3d slot and
// edited by the zt-cols panel; not reset.
struct DotStyle {
    int32_t col, size;
    uint8_t size_wrap;
    int32_t sin, amp, mul, zsub, size_sin, size_amp, size_mul;
};
extern DotStyle dot1, dot2, dot3;
// The five colour widgets' colours (R, G, B), shown on the zt-cols and zt-3d panels; zt-3d
// copies them into its five colours.
constexpr int ZT_COLOUR_WIDGETS = 5;
extern uint8_t zt_colour_widgets[ZT_COLOUR_WIDGETS][3];
