// The warp rows: LENS/TWIRL, OFFSET, 3D SPHERE and the end-of-chain sphere remap. Pixels move
// through index maps built at init or when their parameters change, never per frame.
#pragma once
#include <cstdint>

#include "mixer/module.h"
#include "posteffects/posteffects.h"

void fx_lens_twirl_apply(ModuleCall* call);
// The cells lo .. hi - 1 of window row 0..439 that the lens (kind 0) or twirl (kind 1) map may
// move: outside them every map of the kind is the identity. Anything else is empty.
void fx_lens_twirl_spans(int kind, int row, int* lo, int* hi);
void fx_offset_apply(ModuleCall* call);
void fx_3dsphere_apply(ModuleCall* call);
// After the chain, while sphere_remap is set.
void posteffects_sphere_remap(ModuleCall* call);

// The store of byte offsets for pair m displaced by level 0..255 (0 the identity, 255 the pair's
// full displacement), from the pair's grey maps, the 17-sample mean inside when antialias is set.
void fx_offset_build_map(int pair, uint32_t* store, int level, int antialias);
// The light (type 0) or dark (other types) bulge of size 1..255 into work_frames[slot], which is
// then exchanged with *frame.
void fx_3dsphere_kernel(uint32_t** frame, int slot, int size, int type);
namespace fx_warps_scalar {
// The search run pixel by pixel: the reference the fast forms are checked against.
void fx_3dsphere_kernel(uint32_t** frame, int slot, int size, int type);
}  // namespace fx_warps_scalar

// Init: the sphere remap's map and each instance's 3D SPHERE buffers, at the render size; the
// polar tables must be built first. fx_warps_release frees them.
void posteffects_build_sphere_maps();
void fx_warps_release();

// The rows' descriptors (posteffect_entries).
extern const PosteffectEntry fx_lens_twirl_entry;
extern const PosteffectEntry fx_offset_entry;
extern const PosteffectEntry fx_3dsphere_entry;
