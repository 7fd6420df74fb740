// The ten two-layer blend modes of the fader transitions, as whole-frame kernels: the picture
// sources (alfapic, rotozoom) and the posteffect OUT rows mix their layers through them.
#pragma once
#include <cstdint>

// A is the first layer, B the second, L the level, slot the caller's slot (its luma ramp set).
// The result is in A; mode 7 (offset) builds it in B and exchanges the two pointers. Modes outside
// the table do nothing.
constexpr int LAYER_BLEND_MODE_COUNT = 10;
using LayerBlendMode = void (*)(int slot, uint32_t** a, uint32_t** b, int level);
extern const LayerBlendMode LAYER_BLEND_MODES[LAYER_BLEND_MODE_COUNT];
// A mode runs only for 0 < L < 255 and slots 0..3.
void layer_blend(int mode, int slot, uint32_t** a, uint32_t** b, int level);

// The row-range form of a mode that works pixel by pixel (rows y0 .. y1 - 1 of A from the same
// rows of B, with the whole-frame call's bytes), for a caller that draws both layers and blends
// them a few rows at a time; nullptr for modes without one. What the mode reads besides the
// layers is made by the call that asks for the form, as the whole-frame mode makes it (the luma
// ramp builds the slot's ramp set), so the rows may then run in bands with the same slot.
using LayerBlendRows = void (*)(int slot, uint32_t* a, const uint32_t* b, int level, int y0, int y1);
LayerBlendRows layer_blend_rows_form(int mode, int slot);
