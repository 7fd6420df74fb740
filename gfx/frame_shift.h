// Whole-frame shift with wrap-around: the SHIFT posteffect, the shifter source and the mixer's
// output stage move the picture with it.
#pragma once
#include <cstdint>

// dst(x, y) = src((x - shift_x) mod render_width, (y + shift_y) mod render_height), copied in
// whole row runs. Any amounts, negative included; dst and src must be different frames.
void frame_shift_wrap(uint32_t* dst, const uint32_t* src, int shift_x, int shift_y);
// Rows y0 .. y1 - 1 of the same (held inside the frame): rows drawn in bands give the whole
// shift's bytes. With stream the rows are stored around the caches, the same bytes.
void frame_shift_wrap_rows(uint32_t* dst, const uint32_t* src, int shift_x, int shift_y, int y0, int y1, bool stream);
