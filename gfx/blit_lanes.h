// The alpha blit for callers that draw many pictures a frame (star maps, particle fields): the
// bytes of gfx_blit_alpha by alpha, with the blend table looked at once by the caller rather than on
// every call, and whole rows taken a register of pixels a step.
#pragma once
#include <cstdint>

#include "base/forms.h"
#include "gfx/picture.h"

// True when rows 0..127 of the blend table hold trunc(v x k / 127), as coltab_build_formula and the
// shipped table make them: the blend is then arithmetic. Ask again whenever the table may have
// been reloaded (once a frame is enough).
bool coltab_holds_formula();

// What every pixel of one blit shares: k = A / 2 with a tint or at level 255, else A x level / 512;
// a tint scales the source channels by tint / 256.
struct BlitLanesSetup {
    bool half;
    bool tinted;
    int level;  // 0 .. 255
    uint8_t tint_ch[3];
};
// One row of n pixels blended through the formula's table; every form gives the bytes of the
// scalar reference, the table's last row.
using BlitLanesRow = void (*)(uint32_t* d, const uint32_t* s, int n, const BlitLanesSetup& c);
constexpr int BLIT_LANES_FORMS = 3;
extern const Form<BlitLanesRow> blit_lanes_forms[BLIT_LANES_FORMS];
extern BlitLanesRow blit_lanes_form;

struct BlitRegion;
// The alpha blit of a clipped region with the formula's table, by the form in force.
void gfx_blit_alpha_lanes_region(uint32_t* dst, const BlitRegion& r, const Picture* pic, uint32_t tint, int level);
// gfx_blit_alpha(dst, x, y, w, h, pic, sx, sy, 1, tint, level), where formula is what
// coltab_holds_formula said for the present table; without it the reference draws.
void gfx_blit_alpha_lanes(uint32_t* dst, int x, int y, int w, int h, const Picture* pic, int sx, int sy,
                          uint32_t tint, int level, bool formula);
// Only destination rows y0 .. y1 - 1 of gfx_blit_alpha_lanes: the bands of a banded pass.
void gfx_blit_alpha_lanes_band(uint32_t* dst, int x, int y, int w, int h, const Picture* pic, int sx, int sy,
                               uint32_t tint, int level, bool formula, int y0, int y1);
