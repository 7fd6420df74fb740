// Fills, rectangles, pixels, rings and discs, bitmap-picture text and the rotated sprite.
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/band_pool.h"
#include "base/frame.h"
#include "gfx/gfxlib.h"
#include "gfx/model3d.h"
#include "gfx/raster.h"

// Packs R, G, B as 0x00RRGGBB: {255, 128, 0} gives 0x00FF8000. The top byte is zero, so fills and
// gfx_pixel store zero in a pixel's fourth byte.
static inline uint32_t rgb_pack(const uint8_t* rgb) {
    return (uint32_t)rgb[0] << 16 | (uint32_t)rgb[1] << 8 | rgb[2];
}

// eight pixels a step: GCC leaves the plain loop scalar at -O2
void gfx_fill_rows(uint32_t* frame, const uint8_t* rgb, int y0, int y1) {
    // The rows are not clipped here: the caller keeps y0 at 0 or more and y1 within render_height.
    if (!frame || y0 >= y1) return;
    const uint32_t colour = rgb_pack(rgb);
    uint32_t* p = frame + (int64_t)y0 * render_width;
    const int64_t count = (int64_t)(y1 - y0) * render_width;
    int64_t i = 0;
#if defined(__SSE2__)
    const __m128i c = _mm_set1_epi32((int)colour);
    // The stores are unaligned, so a band may start at any pixel. For count = 21 this loop ends
    // with i = 16 and the plain loop below writes 16 to 20.
    for (; i + 8 <= count; i += 8) {
        _mm_storeu_si128((__m128i*)(p + i), c);
        _mm_storeu_si128((__m128i*)(p + i + 4), c);
    }
#endif
    for (; i < count; i++) p[i] = colour;
}

// in bands, as the clear: the stores are what a fill costs
void gfx_fill(uint32_t* frame, const uint8_t* rgb) {
    if (!frame) return;
    // Bands may be filled independently because gfx_fill_rows writes nothing outside rows y0 to y1
    // - 1.
    band_rows(render_height, [&](int y0, int y1) { gfx_fill_rows(frame, rgb, y0, y1); });
}

// (x0, y0) and (x1, y1) are opposite corners, not a corner and a size; each edge starts at the
// corner where the last one ended.
void gfx_rect(uint32_t* frame, int x0, int y0, int x1, int y1, const uint8_t* rgb) {
    line_flat(frame, x0, y0, x1, y0, rgb);
    line_flat(frame, x1, y0, x1, y1, rgb);
    line_flat(frame, x1, y1, x0, y1, rgb);
    line_flat(frame, x0, y1, x0, y0, rgb);
}

void gfx_rect_alpha(uint32_t* frame, int x0, int y0, int x1, int y1, const uint8_t* rgb, int alpha) {
    line_alpha(frame, x0, y0, x1, y0, rgb, alpha, 0);
    line_alpha(frame, x1, y0, x1, y1, rgb, alpha, 0);
    line_alpha(frame, x1, y1, x0, y1, rgb, alpha, 0);
    line_alpha(frame, x0, y1, x0, y0, rgb, alpha, 0);
}

void gfx_pixel(uint32_t* frame, int x, int y, uint32_t colour) {
    // The lower limits are the clip's, the upper ones the frame's own size. The ring and text code
    // here rely on this test and pass coordinates unchecked.
    if (x < gfx_clip_min_x || x >= render_width || y < gfx_clip_min_y || y >= render_height) return;
    frame[(int64_t)y * render_width + x] = colour;
}

void gfx_pixel_blend(uint32_t* frame, int x, int y, uint32_t colour, int alpha) {
    if (x < gfx_clip_min_x || x >= render_width || y < gfx_clip_min_y || y >= render_height) return;
    uint8_t* p = (uint8_t*)&frame[(int64_t)y * render_width + x];
    // Bytes 0 to 2 are blue, green and red; byte 3 keeps its value. Alpha must lie in 0 to 255.
    // Both terms divide by 256 and truncate, so the sum never passes 254 and fits the byte: old 0,
    // new 255 at alpha 255 gives 254, and old 200 at alpha 0 gives 199.
    for (int c = 0; c < 3; c++) {
        const int old = p[c], add = (int)((colour >> (8 * c)) & 0xFF);
        p[c] = (uint8_t)(old * (255 - alpha) / 256 + add * alpha / 256);
    }
}

// The midpoint ring: calls plot(i, r) once per step with the step's offsets, while i <= r.
template <class Plot>
static void ring_steps(int r, Plot plot) {
    // e is the midpoint's error, g stays 2i + 3 and d stays 2r - 2, so each step needs additions
    // only. r = 3 plots (0, 3), (1, 3), (2, 2). The body runs before the test, so r = 0 or a
    // negative r still plots once.
    int i = 0, e = 1 - r, d = 2 * r - 2, g = 3;
    do {
        plot(i, r);
        if (e < 0)
            e += g;
        else {
            e += g - d;
            r--;
            d -= 2;
        }
        g += 2;
        i++;
    } while (i <= r);
}

void gfx_ring(uint32_t* frame, int cx, int cy, int r, const uint8_t* rgb) {
    const uint32_t colour = rgb_pack(rgb);
    // One eighth of the circle is stepped and mirrored eight ways. Mirrored points coincide at i =
    // 0 and i = rr, which is harmless for a plain store.
    ring_steps(r, [&](int i, int rr) {
        gfx_pixel(frame, cx + i, cy + rr, colour);
        gfx_pixel(frame, cx - i, cy + rr, colour);
        gfx_pixel(frame, cx + i, cy - rr, colour);
        gfx_pixel(frame, cx - i, cy - rr, colour);
        gfx_pixel(frame, cx + rr, cy + i, colour);
        gfx_pixel(frame, cx - rr, cy + i, colour);
        gfx_pixel(frame, cx + rr, cy - i, colour);
        gfx_pixel(frame, cx - rr, cy - i, colour);
    });
}

void gfx_ring_blend(uint32_t* frame, int cx, int cy, int r, const uint8_t* rgb, int alpha) {
    gfx_ring_blend_rows(frame, cx, cy, r, rgb, alpha, 0, render_height);
}

void gfx_ring_blend_rows(uint32_t* frame, int cx, int cy, int r, const uint8_t* rgb, int alpha, int y_begin,
                         int y_end) {
    // Skips a ring that misses the band altogether. abs covers a negative r, for which ring_steps
    // still plots one step, and the 64-bit sums cannot overflow.
    if ((int64_t)cy + std::abs(r) < y_begin || (int64_t)cy - std::abs(r) >= y_end) return;
    const uint32_t colour = rgb_pack(rgb);
    auto blend = [&](int x, int y) {
        // Each band walks the whole ring and drops the pixels of other rows, so bands that split
        // the frame's rows without overlap together give the bytes of gfx_ring_blend.
        if (y >= y_begin && y < y_end) gfx_pixel_blend(frame, x, y, colour, alpha);
    };
    ring_steps(r, [&](int i, int rr) {
        blend(cx + i, cy + rr);
        blend(cx - i, cy + rr);
        blend(cx + i, cy - rr);
        blend(cx - i, cy - rr);
        blend(cx + rr, cy + i);
        blend(cx - rr, cy + i);
        blend(cx + rr, cy - i);
        blend(cx - rr, cy - i);
    });
}

void gfx_disc_alpha(uint32_t* frame, int cx, int cy, int r, const uint8_t* rgb, int alpha) {
    // the caps (rows cy +- r) are drawn once per value of r, so rows are not blended twice as r holds
    int previous_r = 0;
    // previous_r starts at 0, which a disc of radius 0 would match, so this flag lets the first
    // step draw its caps regardless.
    bool first = true;
    ring_steps(r, [&](int i, int rr) {
        line_alpha(frame, cx - rr, cy + i, cx + rr, cy + i, rgb, alpha, 0);
        line_alpha(frame, cx - rr, cy - i, cx + rr, cy - i, rgb, alpha, 0);
        // A cap row takes its half-width from the first step with that r: for r = 3 the rows cy +-
        // 3 are drawn at (0, 3) and left alone at (1, 3).
        if (first || rr != previous_r) {
            line_alpha(frame, cx - i, cy + rr, cx + i, cy + rr, rgb, alpha, 0);
            line_alpha(frame, cx - i, cy - rr, cx + i, cy - rr, rgb, alpha, 0);
        }
        first = false;
        previous_r = rr;
    });
}

// Segment starts of a font picture's row 0: segment k runs from start[k] to the next 127.
constexpr int TEXT_SEGMENTS = 96;

// The font picture carries its own layout: a 127 in column 0 ends the glyph height, 127s in row 0
// separate the characters from code 32 on, and only pixels of 255 are drawn.
void gfx_text_bitmap(uint32_t* frame, const Picture* font, int x, int y, const char* text, const uint8_t* rgb) {
    if (!frame || !text || !font || font->kind != PICTURE_KIND_GRAY8 || !font->pixels) return;
    const int fw = font->width, fh = font->height;
    if (fw <= 0 || fh <= 0) return;
    const uint8_t* pixels = (const uint8_t*)font->pixels;
    // both searches stop at the picture's edge: a picture without the marker or with fewer
    // segments than characters must not be read past
    int height = 0;
    while (height < fh && pixels[(int64_t)height * fw] != 127) height++;
    int start[TEXT_SEGMENTS + 1];
    int segments = 0, column = 0;
    start[0] = 0;
    while (segments < TEXT_SEGMENTS && column <= fw) {
        // The picture's edge closes the last segment as a marker would. With fw = 10 and markers
        // at 3 and 7 the starts are 0, 4, 8, 11 and the widths 3, 3, 2.
        if (column == fw || pixels[column] == 127) {
            start[++segments] = column + 1;
        }
        column++;
    }
    const uint32_t colour = rgb_pack(rgb);
    int pen = x;
    for (const unsigned char* p = (const unsigned char*)text; *p; p++) {
        // Either character starts a line, so "\r\n" moves down two.
        if (*p == '\n' || *p == '\r') {
            pen = x;
            y += height;
            continue;
        }
        // 'A' (65) is segment 33. Bytes are read unsigned, so those from 128 up give k of 96 or
        // more and are skipped without moving the pen.
        const int k = *p - 32;
        // characters without a segment are skipped
        if (k < 0 || k >= segments) continue;
        const int s0 = start[k], width = start[k + 1] - 1 - s0;
        for (int row = 0; row < height; row++) {
            const uint8_t* src = pixels + (int64_t)row * fw + s0;
            for (int c = 0; c < width; c++)
                if (src[c] == 255) gfx_pixel(frame, pen + c, y + row, colour);
        }
        pen += width + 1;
    }
}

void gfx_sprite_rotated(uint32_t* frame, int context, int x, int y, float scale, float angle, Picture* pic) {
    if (!frame || !pic || pic->kind != PICTURE_KIND_BGRA32 || !pic->pixels || pic->width <= 0 || pic->height <= 0)
        return;
    // (x, y) is the sprite's centre, so the corners lie half a scaled size to each side and turn
    // about it.
    const float hw = pic->width * scale * 0.5f, hh = pic->height * scale * 0.5f;
    const float c = cosf(angle), s = sinf(angle);
    // corners clockwise from the top left, with their texture coordinates
    const float corner[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
    const float uv[4][2] = {{0.0f, 0.01f}, {0.99f, 0.01f}, {0.99f, 0.99f}, {0.0f, 0.99f}};
    Vertex3d v[4] = {};
    for (int i = 0; i < 4; i++) {
        // With y growing downwards a positive angle in radians turns the sprite clockwise. The
        // offset is truncated before x or y is added, so a sprite's shape does not depend on its
        // position.
        const float px = corner[i][0] * c - corner[i][1] * s;
        const float py = corner[i][0] * s + corner[i][1] * c;
        v[i].sx = x + (int)px;
        v[i].sy = y + (int)py;
        v[i].cz = 1.0f;
        v[i].u = uv[i][0];
        v[i].v = uv[i][1];
        v[i].intensity = 255;
    }
    Face3d face = {};
    face.texture = pic;
    face.state = FACE_INSIDE;
    face.v0 = &v[0];
    face.v1 = &v[1];
    face.v2 = &v[2];
    tri_fill_textured(frame, context, &face);
    // The quad is cut along the diagonal v0 to v2. The second triangle keeps v0, the texture and
    // the state, and its corners run in the same direction as the first's.
    face.v1 = &v[2];
    face.v2 = &v[3];
    tri_fill_textured(frame, context, &face);
}

// Swaps the two end points if needed so that y0 <= y1, x moving with its y. Returns 1 after a
// swap; equal rows stay as they are and give 0.
int order_by_y(int* x0, int* y0, int* x1, int* y1) {
    if (*y1 >= *y0) return 0;
    int t = *x0;
    *x0 = *x1;
    *x1 = t;
    t = *y0;
    *y0 = *y1;
    *y1 = t;
    return 1;
}
