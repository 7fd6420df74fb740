// Pixels of the GUI surface: lines, boxes, picture blits and pattern tiles. Every primitive keeps
// to the 1024 x 768 GUI and reports what it touched to the window's dirty list while the windowed
// GUI is on.
#pragma once
#include <cstdint>

#include "gfx/picture.h"

constexpr int GUI_WIDTH = 1024;
constexpr int GUI_HEIGHT = 768;

// The surface of the pass, stored by gui_frame: at least 1024 x 768 pixels 0x00RRGGBB.
struct GuiSurface {
    uint32_t* pixels;
    int32_t pitch;  // bytes
};
extern GuiSurface gui_surface;
struct GuiClip {
    int32_t x0, y0, x1, y1;  // inclusive
};
extern GuiClip gui_clip;
extern uint8_t gui_windowed_on;       // primitives add dirty rectangles
extern Picture gui_pattern_picture;   // 256 x 16, 16 tiles of 16 x 16, 0 transparent; no loader

void gui_surface_set(uint32_t* pixels, int pitch);
void gui_line(int x0, int y0, int x1, int y1, const uint8_t* rgb);
void gui_line_dotted(int x0, int y0, int x1, int y1, int step, const uint8_t* rgb);
void gui_rect(int x, int y, int w, int h, const uint8_t* rgb);
void gui_rect_dotted(int x, int y, int w, int h, int step, const uint8_t* rgb);
void gui_fill(int x, int y, int w, int h, const uint8_t* rgb);

void gui_blit(int x, int y, int w, int h, const Picture* picture, int sx, int sy);
void gui_blit_key(int x, int y, int w, int h, const Picture* picture, int sx, int sy, uint32_t key);
void gui_blit_gray8(int x, int y, int w, int h, const Picture* picture, int sx, int sy);
void gui_blit_palette(int x, int y, int w, int h, const Picture* picture, int sx, int sy, const uint8_t* rgb);
void gui_blit_indexed(int x, int y, int w, int h, const Picture* picture, int sx, int sy, uint8_t key,
                      uint8_t index, const uint8_t* rgb);
void gui_blit_gray8_key(int x, int y, int w, int h, const Picture* picture, int sx, int sy, uint8_t key);
void gui_draw_picture_at(int column, int row, const Picture* picture);

void gui_pattern_fill(int x, int y, int w, int h, int tile);
void gui_pattern_frame(int x, int y, int w, int h, int tile);
