/*
 * Gives the shared dot sprites, styles and widget colours their one definition and starting
 * values.
 */
#include "mixer/dot_sprites.h"

Picture DotSpriteSet[ZT_DOT_COLOURS][ZT_DOT_SIZES];

// Filled by position: size 8, sin and size_sin 5000, all else 0.
DotStyle dot1 = {0, 8, 0, 5000, 0, 0, 0, 5000, 0, 0};
DotStyle dot2 = {0, 8, 0, 5000, 0, 0, 0, 5000, 0, 0};
DotStyle dot3 = {0, 8, 0, 5000, 0, 0, 0, 5000, 0, 0};
// white, as zt-3d's colours start
uint8_t zt_colour_widgets[ZT_COLOUR_WIDGETS][3] = {
    {255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255},
};
