// zt-cols: builds the soft round dot sprites the zt-3d source draws its dots with, from the dot
// colour map. It draws nothing itself.
#pragma once
#include <cstdint>

#include "gfx/picture.h"
#include "mixer/module.h"

constexpr int ZT_DOT_COLOURS = 32;
constexpr int ZT_DOT_SIZES = 40;

// Colour c, size index s: a square picture of side 8 + 3 s. Built once at load, read-only after;
// records stay empty (no pixels, so blits of them draw nothing) when zt-cols is not loaded.
extern Picture DotSpriteSet[ZT_DOT_COLOURS][ZT_DOT_SIZES];

// zt-3d's dot styles (first model, second model, merge dots), shared by every zt-3d slot and
// edited by the zt-cols panel, so they live on this floor; not reset.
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

// Builds every sprite from the first 32 pixels of a 32-bit colour map; 0, or -1 (set left as it
// was) when the map is not 32-bit or holds fewer than 32 pixels.
int ztcols_build_dot_sprites(const Picture* map);
// Alpha of the sprite profile of size index s at (col, row).
uint8_t ztcols_dot_alpha(int s, int col, int row);

void ztcols_dispatch(uint8_t message, ModuleCall* call);
