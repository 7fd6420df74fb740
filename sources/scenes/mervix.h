// mervix: the production's credits picture, or a field of soft blue discs that rise, sway and
// grow like bubbles. Keys 1 to 3 switch the look; the mouse places the picture.
#pragma once
#include <cstdint>

#include "gfx/picture.h"
#include "mixer/module.h"

constexpr int MERVIX_BUBBLES = 256;

struct MervixBubble {
    float x, y;
    int32_t period;  // sway period in ms, 3000..3999
    float rise;      // rise divisor, 7 or 8
    int32_t birth;   // show time
    int32_t size;    // sway amplitude, 16..31
};

struct MervixParams {
    MervixBubble bubbles[MERVIX_BUBBLES];
    int32_t type;  // 0 bubbles, 1 nothing, 2 credits picture
    int32_t x, y;  // top-left of the credits picture
    int32_t level;
};

extern Picture mervix_credits;

// A new bubble at a random place, born now.
void mervix_bubble_new(MervixBubble* b);

void mervix_dispatch(uint8_t message, ModuleCall* call);
