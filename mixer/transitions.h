// The 26 fader transitions by name, and the pixel kernels they share with other modules.
#pragma once
#include <cstdint>

#include "mixer/fader_kernels.h"
#include "mixer/faders.h"

// One row of fader_transitions; the table ends with a row whose function is null.
struct FaderTransition {
    int (*run)(uint8_t command, FaderCall* call);  // FADER_CMD_*
    const char* name;
    uint8_t key;  // the virtual key that selects it in a mix zone
};
constexpr int FADER_TRANSITIONS = 26;
extern const FaderTransition fader_transitions[FADER_TRANSITIONS + 1];

// 0-based row of the first row named exactly name, -1 when none.
int fader_transition_find(const char* name);

// The inputs that a mix of the named transition asks for at a level (the bits below), so that the
// slots can be rendered ahead of the mix; 0 for an unknown name (the fader has no effect).
constexpr int FADER_ASKS_A = 1;
constexpr int FADER_ASKS_B = 2;
constexpr int FADER_READS_MAP = 4;  // the map transitions, whose map may be slot right's luma
int fader_transition_inputs(const char* name, int level);

// The mixes of the luma transitions (lumakey, lumashade, lumacut, lumacutinv) whose every pixel
// depends only on the same pixels of A and B and on tables built before them: every key and
// shade, the cuts without an outline. For a pass over rows that asks the inputs itself:
// fader_luma_mix says whether the mix of row `row` is one, and which ramp set it builds (-1 none)
// with which softness; fader_luma_pixels, called after the inputs as the transition would call
// it, builds that set and gives the work, which must run before the set is built again.
struct LumaMix {
    int set, softness;
};
bool fader_luma_mix(int row, const FaderCall* c, LumaMix* mix);
LumaPixels fader_luma_pixels(int row, const FaderCall* c);

// The transitions' own record: the per-call tables (one each for which = 0, 1, 2), rebuilt on
// every mix call, and the state that lives from call to call.
struct TransitionState {
    uint8_t select[3][256];  // map: 1 = the map value shows B
    uint8_t level[3][256];   // mapalfa, mapalfarot: blend level per map value
    uint8_t flash[3];        // flash: B shows on this call
    uint8_t pick_pending;    // colorkey: a colour is to be picked at (pick_x, pick_y)
    int32_t pick_x, pick_y;
    uint8_t colorkey_picking;  // X / Z of the colorkey transition: the mouse picks the key colour
};
extern TransitionState transitions;

// Kernels. Frames are render_width x render_height; A is written, B read. Outline colours are
// packed 0x00RRGGBB. "Inner" pixels are those not on the frame's border.

// Luma cut: A = B where B + G + R of B is above 765 - 3 level.
void lumacut_copy_above(uint32_t* a, const uint32_t* b, int level);
// The outline of that cut: every inner pixel of A with a left, right, upper or lower neighbour in
// B above the threshold becomes colour.
void lumacut_outline(uint32_t* a, const uint32_t* b, int level, uint32_t colour);
// The same per channel, the test being the B channel above 255 - level.
void lumacut_copy_above_rgb(uint32_t* a, const uint32_t* b, int level);
void lumacut_outline_rgb(uint32_t* a, const uint32_t* b, int level, uint32_t colour);
// The reversed cut: B + G + R below 3 level (per channel: below level).
void lumacutinv_copy_below(uint32_t* a, const uint32_t* b, int level);
void lumacutinv_outline(uint32_t* a, const uint32_t* b, int level, uint32_t colour);
void lumacutinv_copy_below_rgb(uint32_t* a, const uint32_t* b, int level);
void lumacutinv_outline_rgb(uint32_t* a, const uint32_t* b, int level, uint32_t colour);

// A only darkened: A channel = coltab[127 - v][A channel], v = the shade level of ramp set `set`
// at index 2 level + (B + G + R of B) / 3, over 256. Alpha of A kept.
void lumashade_kernel(int set, uint32_t* a, const uint32_t* b, int level);
// The same per channel with the set's plain level at index 2 level + the B channel.
void lumashade_kernel_rgb(int set, uint32_t* a, const uint32_t* b, int level);
// Per channel A = coltab[v][B] + coltab[127 - v][A], v = the plain level at 2 level + B channel.
void lumakey_kernel_rgb(int set, uint32_t* a, const uint32_t* b, int level);
// Per pixel a = alpha of B x level / 512; A channel = coltab[a][B] + coltab[127 - a][A].
void alfa_kernel(uint32_t* a, const uint32_t* b, int level);

// The whole-frame scalar forms the kernels above must match byte for byte (tests). The lane forms
// of alfa and the luma shades and keys compute coltab's formula and are taken only while coltab
// holds it (mixer/fader_kernels.h).
namespace fader_kernels_scalar {
void lumashade_kernel(int set, uint32_t* a, const uint32_t* b, int level);
void alfa_kernel(uint32_t* a, const uint32_t* b, int level);
void lumacut_copy_above(uint32_t* a, const uint32_t* b, int level);
void lumacutinv_copy_below(uint32_t* a, const uint32_t* b, int level);
void colorkey_kernel(uint32_t* a, const uint32_t* b, const uint8_t* set);
void lumacut_outline(uint32_t* a, const uint32_t* b, int level, uint32_t colour);
void lumacutinv_outline(uint32_t* a, const uint32_t* b, int level, uint32_t colour);
}  // namespace fader_kernels_scalar

// Map pixels whose value is selected become B; with an outline, inner pixels next to a selected
// map value first become colour.
void map_select_kernel(uint32_t* a, const uint32_t* b, const uint8_t* map, const uint8_t* select);
void map_select_outline(uint32_t* a, const uint8_t* map, const uint8_t* select, uint32_t colour);

// B's pixels whose colour is not in the key set are copied into A; the outline marks inner pixels
// with such a neighbour.
void colorkey_kernel(uint32_t* a, const uint32_t* b, const uint8_t* set);
void colorkey_outline(uint32_t* a, const uint32_t* b, const uint8_t* set, uint32_t colour);

