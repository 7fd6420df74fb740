/*
 * Software drawing into a 32-bit pixel surface that gui_surface_set hands over: lines, rectangles,
 * picture blits and a tiled pattern. Blits first pass through blit_area, which cuts the rectangle
 * to gui_clip, the picture and the GUI, and then through blit_rows, which applies a small
 * per-pixel operation. Lines test each pixel in plot instead and do not look at gui_clip. After
 * drawing, the touched rectangle goes to dirty, which passes it on in windowed mode only. Until a
 * surface is set, the drawing calls leave without writing.
 */
#include "gui/draw.h"

#include "base/log.h"
#include "core/windows.h"
#include "gui/cells.h"

GuiSurface gui_surface;
// Both corners are inclusive, hence the -1. Only the blits use this rectangle.
GuiClip gui_clip = {0, 0, GUI_WIDTH - 1, GUI_HEIGHT - 1};
uint8_t gui_windowed_on;
// A strip of sixteen 16x16 tiles side by side, so at least 256 by 16 pixels; a pixel of 0 is
// transparent.
Picture gui_pattern_picture;

// The pitch is the distance between rows in bytes, not in pixels. The pointer is kept, so the
// memory must outlive the drawing.
void gui_surface_set(uint32_t* pixels, int pitch) { gui_surface = {pixels, pitch}; }

// Packs the bytes r, g, b as 0x00RRGGBB: 255, 128, 0 becomes 0x00FF8000.
static inline uint32_t pixel_of(const uint8_t* rgb) {
    return ((uint32_t)rgb[0] << 16) | ((uint32_t)rgb[1] << 8) | rgb[2];
}

// The cast to bytes comes before the pitch is added, because the pitch is in bytes. There is no
// range check; callers make sure that y is on the surface.
static inline uint32_t* row_at(int y) { return (uint32_t*)((uint8_t*)gui_surface.pixels + (size_t)y * gui_surface.pitch); }

// As unsigned numbers, negative coordinates become very large, so one comparison per axis covers
// both edges.
static inline void plot(int x, int y, uint32_t v) {
    // callers may pass lines that leave the GUI: what lies outside is not drawn
    if ((unsigned)x < (unsigned)GUI_WIDTH && (unsigned)y < (unsigned)GUI_HEIGHT) row_at(y)[x] = v;
}

// The touched rectangle, cut to the GUI, to the dirty list.
static void dirty(int x, int y, int w, int h) {
    if (!gui_windowed_on) return;
    int x1 = x + w, y1 = y + h;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    if (x1 > GUI_WIDTH) x1 = GUI_WIDTH;
    if (y1 > GUI_HEIGHT) y1 = GUI_HEIGHT;
    if (x1 > x && y1 > y) gui_dirty_add(x, y, x1 - x, y1 - y);
}

// Steps one pixel at a time along the longer axis and tracks the other in 16.16 fixed point. From
// (0,0) to (4,2) the slope is 0x8000, which gives y = 0, 0, 1, 1, 2. Both end points are included,
// and only each step-th pixel is drawn: step 3 draws pixels 0, 3, 6.
static void line_walk(int x0, int y0, int x1, int y1, int step, const uint8_t* rgb) {
    if (!gui_surface.pixels || !rgb) return;
    if (step < 1) step = 1;
    uint32_t v = pixel_of(rgb);
    int dx = x1 - x0, dy = y1 - y0;
    if ((dy < 0 ? -dy : dy) < (dx < 0 ? -dx : dx)) {
        // The ends are swapped so that the loop can count upwards; the dots of a dotted line
        // therefore start from the left end, whichever way it was given.
        if (x1 < x0) {
            int t = x0; x0 = x1; x1 = t;
            t = y0; y0 = y1; y1 = t;
        }
        int32_t slope = (int32_t)(((int64_t)(y1 - y0) << 16) / (x1 - x0));
        int64_t fy = (int64_t)y0 << 16;
        for (int x = x0, n = 0; x <= x1; x++, n++, fy += slope)
            if (n % step == 0) plot(x, (int)(fy >> 16), v);
        int top = y0 < y1 ? y0 : y1;
        dirty(x0, top, x1 - x0 + 1, (y0 < y1 ? y1 - y0 : y0 - y1) + 1);
    } else {
        if (y1 < y0) {
            int t = x0; x0 = x1; x1 = t;
            t = y0; y0 = y1; y1 = t;
        }
        // In this branch equal y values mean a single point, and the test avoids dividing by zero.
        int32_t slope = y1 == y0 ? 0 : (int32_t)(((int64_t)(x1 - x0) << 16) / (y1 - y0));
        int64_t fx = (int64_t)x0 << 16;
        for (int y = y0, n = 0; y <= y1; y++, n++, fx += slope)
            if (n % step == 0) plot((int)(fx >> 16), y, v);
        int left = x0 < x1 ? x0 : x1;
        dirty(left, y0, (x0 < x1 ? x1 - x0 : x0 - x1) + 1, y1 - y0 + 1);
    }
}

void gui_line(int x0, int y0, int x1, int y1, const uint8_t* rgb) { line_walk(x0, y0, x1, y1, 1, rgb); }

void gui_line_dotted(int x0, int y0, int x1, int y1, int step, const uint8_t* rgb) {
    line_walk(x0, y0, x1, y1, step, rgb);
}

// The size includes the border: x = 5 with w = 10 covers columns 5 to 14. The sides share their
// corner pixels.
static void rect_walk(int x, int y, int w, int h, int step, const uint8_t* rgb) {
    line_walk(x, y, x + w - 1, y, step, rgb);
    line_walk(x + w - 1, y, x + w - 1, y + h - 1, step, rgb);
    line_walk(x, y + h - 1, x + w - 1, y + h - 1, step, rgb);
    line_walk(x, y, x, y + h - 1, step, rgb);
}

void gui_rect(int x, int y, int w, int h, const uint8_t* rgb) { rect_walk(x, y, w, h, 1, rgb); }
void gui_rect_dotted(int x, int y, int w, int h, int step, const uint8_t* rgb) { rect_walk(x, y, w, h, step, rgb); }

void gui_fill(int x, int y, int w, int h, const uint8_t* rgb) {
    if (!gui_surface.pixels || !rgb || w <= 0 || h <= 0) return;
    if (x < 0 || y < 0 || x + w >= GUI_WIDTH || y + h >= GUI_HEIGHT) return;
    uint32_t v = pixel_of(rgb);
    for (int j = 0; j < h; j++) {
        uint32_t* p = row_at(y + j) + x;
        for (int i = 0; i < w; i++) p[i] = v;
    }
    dirty(x, y, w, h);
}

// The blit rectangle after clipping to gui_clip and to the picture; 0 when nothing is left.
struct BlitArea {
    // x, y, w, h are on the surface; sx, sy is the picture pixel that lands on x, y.
    int x, y, w, h, sx, sy;
};

// Returns 1 with the area filled in, or 0 when nothing should be drawn. A missing picture is
// logged, while a picture of another kind is refused silently; blit_rows relies on that check to
// read pixels of the right size.
static int blit_area(int x, int y, int w, int h, const Picture* picture, int sx, int sy, uint8_t kind,
                     BlitArea* a) {
    if (!picture || !picture->pixels) {
        log_line("NULLPIC");
        return 0;
    }
    if (picture->kind != kind || !gui_surface.pixels) return 0;
    // -1 asks for the full picture size; with a source offset the cut to the picture further down
    // shortens it.
    if (w == -1) w = picture->width;
    if (h == -1) h = picture->height;
    // A negative source start moves the target instead: sx = -3 with w = 10 becomes x + 3, w = 7,
    // sx = 0.
    if (sx < 0) x -= sx, w += sx, sx = 0;
    if (sy < 0) y -= sy, h += sy, sy = 0;
    // Cutting the left side moves the source along too, so the picture does not shift: x = -4, w =
    // 16 against a clip at 0 gives x = 0, sx = 4, w = 12.
    if (x < gui_clip.x0) {
        int cut = gui_clip.x0 - x;
        x += cut, sx += cut, w -= cut;
    }
    if (y < gui_clip.y0) {
        int cut = gui_clip.y0 - y;
        y += cut, sy += cut, h -= cut;
    }
    if (x + w - 1 > gui_clip.x1) w = gui_clip.x1 - x + 1;
    if (y + h - 1 > gui_clip.y1) h = gui_clip.y1 - y + 1;
    if (sx + w > picture->width) w = picture->width - sx;
    if (sy + h > picture->height) h = picture->height - sy;
    // the clip rectangle is the caller's; the surface is not
    if (x < 0 || y < 0) return 0;
    if (x + w > GUI_WIDTH) w = GUI_WIDTH - x;
    if (y + h > GUI_HEIGHT) h = GUI_HEIGHT - y;
    // Tested last, since each cut above can leave a size of zero or less.
    if (w <= 0 || h <= 0) return 0;
    *a = {x, y, w, h, sx, sy};
    return 1;
}

// Src must match the pixel size of the picture kind. Picture rows follow each other without
// padding, so the row step is the width. The whole area is reported as dirty, even where op
// skipped pixels.
template <class Src, class Op>
static void blit_rows(const BlitArea& a, const Picture* picture, Op op) {
    for (int j = 0; j < a.h; j++) {
        const Src* s = (const Src*)picture->pixels + (size_t)(a.sy + j) * picture->width + a.sx;
        uint32_t* d = row_at(a.y + j) + a.x;
        for (int i = 0; i < a.w; i++) op(d + i, s[i]);
    }
    dirty(a.x, a.y, a.w, a.h);
}

void gui_blit(int x, int y, int w, int h, const Picture* picture, int sx, int sy) {
    BlitArea a;
    if (!blit_area(x, y, w, h, picture, sx, sy, PICTURE_KIND_BGRA32, &a)) return;
    blit_rows<uint32_t>(a, picture, [](uint32_t* d, uint32_t s) { *d = s; });
}

// The key is compared with all 32 bits, including the top byte.
void gui_blit_key(int x, int y, int w, int h, const Picture* picture, int sx, int sy, uint32_t key) {
    BlitArea a;
    if (!blit_area(x, y, w, h, picture, sx, sy, PICTURE_KIND_BGRA32, &a)) return;
    blit_rows<uint32_t>(a, picture, [key](uint32_t* d, uint32_t s) {
        if (s != key) *d = s;
    });
}

void gui_blit_gray8(int x, int y, int w, int h, const Picture* picture, int sx, int sy) {
    BlitArea a;
    if (!blit_area(x, y, w, h, picture, sx, sy, PICTURE_KIND_GRAY8, &a)) return;
    // The multiplication copies the gray value into three channels: 0x80 becomes 0x808080.
    blit_rows<uint8_t>(a, picture, [](uint32_t* d, uint8_t v) { *d = v * 0x010101u; });
}

void gui_blit_palette(int x, int y, int w, int h, const Picture* picture, int sx, int sy, const uint8_t* rgb) {
    BlitArea a;
    if (!rgb || !blit_area(x, y, w, h, picture, sx, sy, PICTURE_KIND_GRAY8, &a)) return;
    uint32_t ramp[256];
    // A table of 256 colours saves three divisions per pixel. Value 0 gives black and 255 the full
    // colour; a channel of 200 at value 128 gives 100.
    for (int v = 0; v < 256; v++)
        ramp[v] = ((uint32_t)(rgb[0] * v / 255) << 16) | ((uint32_t)(rgb[1] * v / 255) << 8) | (uint32_t)(rgb[2] * v / 255);
    blit_rows<uint8_t>(a, picture, [&ramp](uint32_t* d, uint8_t v) { *d = ramp[v]; });
}

void gui_blit_indexed(int x, int y, int w, int h, const Picture* picture, int sx, int sy, uint8_t key,
                      uint8_t index, const uint8_t* rgb) {
    BlitArea a;
    if (!rgb || !blit_area(x, y, w, h, picture, sx, sy, PICTURE_KIND_GRAY8, &a)) return;
    uint32_t colour = pixel_of(rgb);
    blit_rows<uint8_t>(a, picture, [=](uint32_t* d, uint8_t v) {
        // The key is tested first, so it wins when key and index are equal.
        if (v == key) return;
        *d = v == index ? colour : v * 0x010101u;
    });
}

void gui_blit_gray8_key(int x, int y, int w, int h, const Picture* picture, int sx, int sy, uint8_t key) {
    BlitArea a;
    if (!blit_area(x, y, w, h, picture, sx, sy, PICTURE_KIND_GRAY8, &a)) return;
    blit_rows<uint8_t>(a, picture, [key](uint32_t* d, uint8_t v) {
        if (v != key) *d = v * 0x010101u;
    });
}

void gui_draw_picture_at(int column, int row, const Picture* picture) {
    // Cells are 8 pixels wide and high: origin column 2 plus column 3 gives x = 40.
    int x = (gui_origin.column + column) * 8, y = (gui_origin.row + row) * 8;
    if (!picture || !picture->pixels) {
        log_line("NULLPIC");
        return;
    }
    if (picture->kind == PICTURE_KIND_BGRA32)
        gui_blit(x, y, -1, -1, picture, 0, 0);
    else if (picture->kind == PICTURE_KIND_GRAY8)
        gui_blit_gray8(x, y, -1, -1, picture, 0, 0);
}

static inline int floor_mod16(int v) { return v & 15; }  // two's complement: the floor remainder

// The pattern is anchored to the GUI's corner and not to the rectangle, so neighbouring fills join
// without a seam: a fill starting at x = 20 begins with tile column 4.
void gui_pattern_fill(int x, int y, int w, int h, int tile) {
    const Picture* p = &gui_pattern_picture;
    if (!gui_surface.pixels || !p->pixels || p->kind != PICTURE_KIND_BGRA32 || p->width < 256 || p->height < 16)
        return;
    if (tile < 0 || tile > 15) return;
    int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    int x1 = x + w > GUI_WIDTH ? GUI_WIDTH : x + w, y1 = y + h > GUI_HEIGHT ? GUI_HEIGHT : y + h;
    if (x1 <= x0 || y1 <= y0) return;
    const uint32_t* t = (const uint32_t*)p->pixels;
    for (int j = y0; j < y1; j++) {
        const uint32_t* src = t + (size_t)floor_mod16(j) * p->width + tile * 16;
        uint32_t* d = row_at(j);
        for (int i = x0; i < x1; i++) {
            uint32_t v = src[floor_mod16(i)];
            if (v) d[i] = v;
        }
    }
    dirty(x0, y0, x1 - x0, y1 - y0);
}

// Four strips, 4 pixels thick. They overlap at the corners, where the shared anchor makes both
// draw the same pixels.
void gui_pattern_frame(int x, int y, int w, int h, int tile) {
    gui_pattern_fill(x, y, w, 4, tile);
    gui_pattern_fill(x, y + h - 4, w, 4, tile);
    gui_pattern_fill(x, y, 4, h, tile);
    gui_pattern_fill(x + w - 4, y, 4, h, tile);
}
