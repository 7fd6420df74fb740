#include "gfx/frame_shift.h"

#include <cstring>

#include "base/frame.h"

// The remainder in 0..size-1 also for negative amounts.
static int wrap_amount(int v, int size) {
    int r = v % size;
    return r < 0 ? r + size : r;
}

void frame_shift_wrap(uint32_t* dst, const uint32_t* src, int shift_x, int shift_y) {
    frame_shift_wrap_rows(dst, src, shift_x, shift_y, 0, render_height);
}

void frame_shift_wrap_rows(uint32_t* dst, const uint32_t* src, int shift_x, int shift_y, int y0, int y1) {
    const int w = render_width, h = render_height;
    if (!dst || !src || w <= 0 || h <= 0) return;
    const int sx = wrap_amount(shift_x, w);
    const int sy = wrap_amount(shift_y, h);
    y0 = y0 < 0 ? 0 : y0;
    y1 = y1 > h ? h : y1;
    for (int y = y0; y < y1; y++) {
        const uint32_t* s = src + (size_t)((y + sy) % h) * w;
        uint32_t* d = dst + (size_t)y * w;
        // columns sx.. come from the start of the source row, columns 0..sx-1 from its end
        memcpy(d + sx, s, (size_t)(w - sx) * 4);
        if (sx) memcpy(d, s + (w - sx), (size_t)sx * 4);
    }
}
