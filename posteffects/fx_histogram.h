// The HISTO DIST row. Frames are render_width x render_height pixels, B, G, R, A.
#pragma once
#include <cstdint>

#include "mixer/module.h"
#include "posteffects/posteffects.h"

// One channel of a render_width row (every fourth byte): output x takes source (x + d) mod width,
// any d. src and dst are different rows.
void row_shift_wrap(const uint8_t* src, uint8_t* dst, int d);

void fx_histo_dist_apply(ModuleCall* call);

// The rows' descriptors (posteffect_entries).
extern const PosteffectEntry fx_histo_dist_entry;
