// render: the mix fed back into a slot, one of the last frames the mixer stored in its ring,
// taken before the colour stage or at the output.
#pragma once
#include <cstdint>

#include "mixer/module.h"

// The parameter block: one static block, copied per slot.
struct RenderParams {
    int32_t skip_first;  // the first frame after reset is not copied
    int32_t render_pos;  // how many stored frames back, 0..7
    uint8_t clear;       // one-shot request to clear the slot
};

void render_dispatch(uint8_t message, ModuleCall* call);
