// The frame geometry rows and the kernels other families share.
#include "posteffects/fx_geometry.h"

#include <cstring>

#include "base/frame.h"

void fx_fill_border(uint32_t* frame, int n) {
    const int w = render_width, h = render_height;
    if (!frame || n < 1 || 2 * n > w || 2 * n > h) return;
    const size_t span = (size_t)(w - 2 * n) * 4;
    for (int i = 0; i < n; i++) {
        // the rows first and only inside the columns the column pass then fills
        memmove(frame + (size_t)i * w + n, frame + (size_t)(2 * n - 1 - i) * w + n, span);
        memmove(frame + (size_t)(h - 1 - i) * w + n, frame + (size_t)(h - 2 * n + i) * w + n, span);
    }
    for (int y = 0; y < h; y++) {
        uint32_t* row = frame + (size_t)y * w;
        for (int j = 0; j < n; j++) {
            row[j] = row[2 * n - 1 - j];
            row[w - 1 - j] = row[w - 2 * n + j];
        }
    }
}

void row_shift_zero(const uint8_t* src, uint8_t* dst, int d) {
    const int w = render_width;
    if (!src || !dst || w <= 0) return;
    // any amount: reduced fully, where one add or subtract of the width would leave it outside
    d %= w;
    if (d < 0) d += w;
    if (d < w - d) {
        for (int x = 0; x < w - d; x++) dst[4 * x] = src[4 * (x + d)];
        for (int x = w - d; x < w; x++) dst[4 * x] = 0;
    } else {
        const int r = w - d;
        for (int x = 0; x < r; x++) dst[4 * x] = 0;
        for (int x = r; x < w; x++) dst[4 * x] = src[4 * (x - r)];
    }
}
