// The alpha blit for callers that draw many pictures a frame (star maps, particle fields): the
// bytes of gfx_blit_alpha by alpha, with the blend table looked at once by the caller rather than on
// every call, and whole rows taken sixteen or eight pixels a step in AVX-512 or AVX2 lanes where the
// processor has them.
#pragma once
#include <cstdint>

#include "gfx/picture.h"

// True when rows 0..127 of the blend table hold trunc(v x k / 127), as coltab_build_formula and the
// shipped table make them: the blend is then arithmetic. Ask again whenever the table may have
// been reloaded (once a frame is enough).
bool coltab_holds_formula();

// The forms of gfx_blit_alpha_lanes: the reference is gfx_blit_alpha itself; the lane forms need the
// formula's table. Set by tests; starts at the widest the processor runs.
enum BlitLanesForm { BLIT_LANES_REFERENCE = 0, BLIT_LANES_SSE2 = 1, BLIT_LANES_AVX2 = 2, BLIT_LANES_AVX512 = 3 };
extern int blit_lanes_form;
int blit_lanes_form_best();

// gfx_blit_alpha(dst, x, y, w, h, pic, sx, sy, 1, tint, level), where formula is what
// coltab_holds_formula said for the present table; without it the reference draws.
void gfx_blit_alpha_lanes(uint32_t* dst, int x, int y, int w, int h, const Picture* pic, int sx, int sy,
                          uint32_t tint, int level, bool formula);
