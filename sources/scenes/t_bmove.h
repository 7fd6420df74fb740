// t_bmove: a data-centre animation. Blocks stream from left to right under a brightness wave,
// flagged ones ringed in red, similar speeds chained by lines; a grid of hexadecimal digits
// flickers in a data panel, runs picked from it scroll up a column of text and feed a bar graph.
#pragma once
#include <cstdint>

#include "gfx/picture.h"
#include "mixer/module.h"

constexpr int BMOVE_GRAPH = 720;
constexpr int BMOVE_BLOCKS = 512;
constexpr int BMOVE_GRID_ROWS = 10;
constexpr int BMOVE_ROW_MAX = 255;  // characters a grid row or scroll line holds
constexpr int BMOVE_SCROLL_LINES = 64;

struct TBmoveParams {
    int32_t panel_y;  // vertical anchor of the data panel
    int32_t sweep;    // position of the brightness wave
    int32_t graph[BMOVE_GRAPH];
    int32_t graph_pos;
    int32_t grid_cols;  // characters per grid row
    int32_t grid_rows;
    uint8_t only_hex;
};

struct BmoveBlock {
    float x, y;
    int32_t width;
    int32_t height;  // base height 4
    float speed;
    uint8_t flagged;
};

// Module-wide: the blocks (sorted by y), the grid and the scroll text, and the pictures.
struct BmoveData {
    BmoveBlock blocks[BMOVE_BLOCKS];
    char grid[BMOVE_GRID_ROWS][BMOVE_ROW_MAX + 1];
    char scroll[BMOVE_SCROLL_LINES][BMOVE_ROW_MAX + 1];  // line 63 the newest
    Picture block, font, red, bgdata;
};
extern BmoveData bmove;

// Makes and sorts the 512 blocks as LOAD does (rand()).
void bmove_blocks_create();

// One bar of the graph: line_alpha(T, x0, y, x1, y, rgb, alpha, 0)'s bytes, a row at a time.
void bmove_bar(uint32_t* T, int x0, int x1, int y, const uint8_t* rgb, int alpha);

void t_bmove_dispatch(uint8_t message, ModuleCall* call);
