// The HISTO DIST row. Frames are render_width x render_height pixels, B, G, R, A.
#pragma once
#include <cstdint>

#include "mixer/module.h"
#include "posteffects/posteffects.h"

// One render_width row of HISTO DIST: channel c (B, G, R) of output x takes channel c of source
// (x + d[c]) mod width, any d; alpha 0. src and dst are different rows.
void histo_dist_row(const uint32_t* src, uint32_t* dst, const int32_t d[3]);

void fx_histo_dist_apply(ModuleCall* call);

// The rows' descriptors (posteffect_entries).
extern const PosteffectEntry fx_histo_dist_entry;
