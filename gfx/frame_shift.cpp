#include "gfx/frame_shift.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/frame.h"

// The remainder in 0..size-1 also for negative amounts.
static int wrap_amount(int v, int size) {
    int r = v % size;
    return r < 0 ? r + size : r;
}

// n pixels, with stream around the caches where the vector unit can: up to the first 16-byte
// bound one at a time, then four at a time, the rest one at a time.
static void copy_run(uint32_t* d, const uint32_t* s, size_t n, bool stream) {
#ifdef __SSE2__
    if (stream) {
        size_t i = 0;
        for (; i < n && ((uintptr_t)(d + i) & 15); i++) d[i] = s[i];
        for (; i + 4 <= n; i += 4) _mm_stream_si128((__m128i*)(d + i), _mm_loadu_si128((const __m128i*)(s + i)));
        for (; i < n; i++) d[i] = s[i];
        return;
    }
#endif
    if (n) memcpy(d, s, n * 4);
}

void frame_shift_wrap(uint32_t* dst, const uint32_t* src, int shift_x, int shift_y) {
    frame_shift_wrap_rows(dst, src, shift_x, shift_y, 0, render_height, false);
}

void frame_shift_wrap_rows(uint32_t* dst, const uint32_t* src, int shift_x, int shift_y, int y0, int y1, bool stream) {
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
        copy_run(d + sx, s, (size_t)(w - sx), stream);
        copy_run(d, s + (w - sx), (size_t)sx, stream);
    }
#ifdef __SSE2__
    if (stream) _mm_sfence();
#endif
}
