// zt-cols: builds the soft round dot sprites the zt-3d source draws its dots with, from the dot
// colour map. It draws nothing itself.
#pragma once
#include <cstdint>

#include "gfx/picture.h"
#include "mixer/dot_sprites.h"
#include "mixer/module.h"

// Builds every sprite from the first 32 pixels of a 32-bit colour map; 0, or -1 (set left as it
// was) when the map is not 32-bit or holds fewer than 32 pixels.
int ztcols_build_dot_sprites(const Picture* map);
// Alpha of the sprite profile of size index s at (col, row).
uint8_t ztcols_dot_alpha(int s, int col, int row);

void ztcols_dispatch(uint8_t message, ModuleCall* call);
