/*
 * Slides blocks to the right under a moving brightness wave, with a graph, scrolling text and a
 * panel of hexadecimal digits. Load creates the blocks and pictures; the tick moves the blocks,
 * advances the wave and refills the digit grid. The frame changes state as well as drawing: it
 * picks runs from the grid, and a pick flags a block, sets a graph bar and pushes a line of scroll
 * text for later frames. Tick and frame take the same lock because they share the blocks and the
 * grid.
 */
#include "sources/scenes/t_bmove.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/frame.h"
#include "base/log.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/picture_files.h"
#include "gfx/raster.h"
#include "mixer/module_panel.h"

static TBmoveParams bmove_params;

static const ParamKey bmove_keys[] = {
    PARAM_KEY(TBmoveParams, only_hex, PARAM_BYTE, .lo = 0, .hi = 1),
    {},
};

BmoveData bmove;

// The frame writes the module-wide flags and scroll text, the tick the blocks and the grid.
static std::mutex bmove_lock;

static const uint8_t BMOVE_RED[3] = {255, 32, 32};
static const uint8_t BMOVE_BARS[3] = {255, 192, 0};
static const uint8_t BMOVE_TEXT[3] = {255, 128, 128};
static const uint8_t BMOVE_BLACK[3] = {0, 0, 0};
static const uint8_t BMOVE_BG[3] = {192, 192, 192};

void bmove_blocks_create() {
    // A height of at least 1 keeps the modulo below from dividing by zero.
    const int H = render_height > 0 ? render_height : 1;
    for (BmoveBlock& b : bmove.blocks) {
        b.x = -96.0f;
        // Clearing the low four bits puts blocks on rows 16 pixels apart, so a draw of 37 gives
        // 32.
        b.y = (float)((util_rand() % H) & ~15);
        b.width = util_rand() % 64 + 8;
        b.height = 4;
        b.speed = (float)(util_rand() % 256) / 512.0f + 0.1f;
        b.flagged = util_rand() % 16 == 1;
    }
    // The drawing relies on this order: the wave runs over block indices, so it travels down the
    // screen, and the links join blocks from top to bottom.
    std::stable_sort(bmove.blocks, bmove.blocks + BMOVE_BLOCKS,
                     [](const BmoveBlock& a, const BmoveBlock& b) { return a.y < b.y; });
}

// Grid columns as the rows can hold them; fewer than 10 leave no room for a picked run.
static int bmove_grid_cols(const TBmoveParams* p) { return clamp_int(p->grid_cols, 0, BMOVE_ROW_MAX); }
static int bmove_grid_rows(const TBmoveParams* p) { return clamp_int(p->grid_rows, 0, BMOVE_GRID_ROWS); }

// Handlers, in message order.

static int bmove_load(ModuleCall*) {
    bmove_blocks_create();
    memset(bmove.grid, 0, sizeof bmove.grid);
    memset(bmove.scroll, 0, sizeof bmove.scroll);
    Picture* pictures[4] = {&bmove.block, &bmove.font, &bmove.red, &bmove.bgdata};
    const char* names[4] = {"tirn\\blockmove\\block.tga", "tirn\\blockmove\\fontterminal12.tga",
                            "tirn\\blockmove\\red.tga", "tirn\\blockmove\\bgdata.tga"};
    for (int i = 0; i < 4; i++) {
        picture_free(pictures[i]);
        load_picture(names[i], pictures[i]);
    }
    return 0;
}

static int bmove_reset(ModuleCall*) {
    memset(&bmove_params, 0, sizeof bmove_params);
    bmove_params.panel_y = 750;
    // A width of 1280 gives (1280 - 64) / 8 = 152 columns. The raw value is stored and logged;
    // bmove_grid_cols clamps it where it is used.
    bmove_params.grid_cols = (render_width - 64) / 8;
    bmove_params.grid_rows = BMOVE_GRID_ROWS;
    if (bmove_params.grid_cols > BMOVE_ROW_MAX || bmove_params.grid_cols < 10)
        log_line("> t_bmove < render width %d gives %d grid columns; taken as %d", render_width,
                 bmove_params.grid_cols, clamp_int(bmove_params.grid_cols, 0, BMOVE_ROW_MAX));
    return 0;
}

static int bmove_tick(ModuleCall* call) {
    TBmoveParams* p = (TBmoveParams*)call->params;
    if (!p) return 0;
    std::lock_guard<std::mutex> guard(bmove_lock);
    const int e = call->elapsed, W = render_width;
    for (BmoveBlock& b : bmove.blocks) {
        // At half the speed per unit of elapsed time, a block of speed 0.4 covers 20 pixels in 100
        // units.
        const float x = b.x + e * b.speed * 0.5f;
        if (x >= W) {
            b.x = -20.0f;
            if (b.speed < 0.2f) b.speed -= 0.05f;
        } else {
            b.x = x;
        }
    }
    p->sweep += e >> 2;
    const int cols = bmove_grid_cols(p), rows = bmove_grid_rows(p);
    for (int r = 0; r < rows; r++) {
        // One cell in four is a letter A to F, one column further left on each next row; the
        // others are digits.
        for (int c = 0; c < cols; c++)
            bmove.grid[r][c] = (r + c) % 4 == 0 ? (char)('A' + util_rand() % 6) : (char)('0' + util_rand() % 10);
        // The clamp to 255 columns leaves room for this terminator.
        bmove.grid[r][cols] = 0;
    }
    return 0;
}

static void bmove_blocks_draw(uint32_t* T, const TBmoveParams* p) {
    const int W = render_width;
    bool highlight = false;
    int yh = 0;
    const int table = gfx_coltab_form();
    for (int b = 0; b < BMOVE_BLOCKS; b++) {
        BmoveBlock& k = bmove.blocks[b];
        // The index distance from the sweep, modulo 512, scaled to 0..254: with sweep 100, block
        // 100 gets 0 and block 356 gets 256 * 255 / 512 = 127. As the sweep moves on, a passed
        // block brightens to 254 and then drops back to 0.
        const int v = (abs(b - p->sweep) % 512) * 255 / 512;
        // A flag lasts until the wave starts over at its block, within an index distance of 32.
        if (v < 16) k.flagged = 0;
        // Faster blocks are drawn taller: speed 0.5 adds 12 pixels to the base of 4 and moves the
        // top up by 6.
        const int hh = (int)(k.speed * 24);
        gfx_blit_alpha_form(T, (int)k.x, (int)(k.y - hh / 2), k.width, 4 + hh, k.flagged ? &bmove.red : &bmove.block, 0,
                            0, 1, 0, v, table);
        if (k.flagged && v > 128)
            gfx_ring_blend(T, (int)(k.width / 2 + k.x), (int)k.y, k.width / 2 + 8, BMOVE_RED, (2 * v - 256) % 256);
        // Blocks are sorted by y, so the first bright one is the topmost; its row is marked after
        // the loop, over the blocks.
        if (!highlight && v > 191) {
            highlight = true;
            yh = (int)k.y;
        }
    }
    if (highlight) {
        gfx_rect(T, 22, yh - 16, W - 22, yh + 16, BMOVE_BLACK);
        line_dotted(T, 48, yh, W - 48, yh, 2, BMOVE_BG);
    }
}

static void bmove_panel_draw(uint32_t* T, const TBmoveParams* p) {
    const int W = render_width, py = p->panel_y;
    gfx_blit_alpha(T, 22, py - 200, W - 44, 134, &bmove.bgdata, 0, 0, 1, 0, 192);
    gfx_rect(T, 22, py - 200, W - 22, py - 66, BMOVE_BLACK);
    gfx_rect(T, 21, py - 201, W - 23, py - 65, BMOVE_BLACK);
}

// Draws the grid and, at random, picks runs from it. In only-hex mode it draws nothing but still
// feeds the graph and the scroll text.
static void bmove_grid_rows_draw(uint32_t* T, TBmoveParams* p) {
    const int cols = bmove_grid_cols(p), rows = bmove_grid_rows(p), py = p->panel_y;
    for (int r = 0; r < rows; r++) {
        // With fewer than 10 columns the modulo by cols - 9 below would be by zero or a negative
        // number.
        if (util_rand() % 17 == 3 && cols >= 10) {
            bmove.blocks[util_rand() % BMOVE_BLOCKS].flagged = 1;
            // Between 8 and cols - 2 characters, so the start s keeps the run inside the row. With
            // 152 columns the longest run is 150 and starts at 0 or 1.
            const int len = util_rand() % (cols - 9) + 8;
            const int s = util_rand() % (cols - len);
            // Other bars keep their old length; at 10 rows a frame the position goes around the
            // 720 bars in 72 frames.
            p->graph[(r + p->graph_pos) % BMOVE_GRAPH] = len;
            if (!p->only_hex) gfx_blit(T, 32 + 8 * s, py - 192 + 12 * r, 8 * len, 12, &bmove.red, 0, 0);
            memmove(bmove.scroll[0], bmove.scroll[1], sizeof bmove.scroll[0] * (BMOVE_SCROLL_LINES - 1));
            char* line = bmove.scroll[BMOVE_SCROLL_LINES - 1];
            memcpy(line, bmove.grid[r] + s, (size_t)len);
            line[len] = 0;
        }
        if (!p->only_hex) {
            for (int c = 0; c < cols && bmove.grid[r][c]; c++) {
                const char one[2] = {bmove.grid[r][c], 0};
                gfx_text_bitmap(T, &bmove.font, 32 + 8 * c, py - 192 + 12 * r, one, BMOVE_BLACK);
            }
        }
    }
    // kept within the graph, which the index reads modulo anyway
    p->graph_pos = (p->graph_pos + rows) % BMOVE_GRAPH;
}

// Groups blocks by a 128-pixel band of x and a 0.1 step of speed, then links each group in block
// order. A block at x 300 with speed 0.35 falls in band 2, bin 3.
static void bmove_links_draw(uint32_t* T) {
    const int W = render_width;
    for (int band = 0; band * 128 < W; band++) {
        const float x0 = (float)(band * 128), x1 = (float)(band * 128 + 128);
        for (int bin = 0; bin < 20; bin++) {
            const double s = bin * 0.1;
            const BmoveBlock* previous = nullptr;
            for (const BmoveBlock& k : bmove.blocks) {
                if (k.x < x0 || k.x >= x1 || k.speed < s || k.speed >= s + 0.1) continue;
                if (previous) {
                    const int ax = (int)(previous->x + previous->width / 2), ay = (int)(previous->y + 2);
                    const int bx = (int)(k.x + k.width / 2), by = (int)(k.y + 2);
                    // Alpha rises with speed, to 0.3 * 64 + 128 = 147 in bin 3; the flag of the
                    // later block decides the style.
                    if (!k.flagged)
                        line_alpha(T, ax, ay, bx, by, BMOVE_BLACK, (int)(s * 64 + 128), 0);
                    else
                        line_dotted(T, ax, ay, bx, by, 2, BMOVE_RED);
                }
                previous = &k;
            }
        }
    }
}

void bmove_bar(uint32_t* T, int x0, int x1, int y, const uint8_t* rgb, int alpha) {
    const int W = render_width, H = render_height;
    // a point, or a frame too small for the pair: line_alpha's own steps
    if (x1 <= x0 || W < 2 || H < 2) {
        line_alpha(T, x0, y, x1, y, rgb, alpha, 0);
        return;
    }
    if (y < 0 || y >= H || x1 < 0 || x0 >= W) return;  // clipped away
    // the clip to the frame, then the pair's footprint held inside it
    const int xa = std::min(std::max(x0, 0), W - 2), xb = std::min(std::min(x1, W - 1), W - 2);
    // held to one pixel, the line runs upright: its pair lies side by side
    if (xa == xb) {
        line_alpha(T, x0, y, x1, y, rgb, alpha, 0);
        return;
    }
    // On the last row the pair moves up by one, so that the row below still exists.
    const int row = std::min(y, H - 2);
    // the fraction is 0: the row takes w1 of its old value, the row below 0xFFFF of its own
    const int k = 255 - clamp_int(alpha, 0, 255);
    // For alpha 64, k is 191 and w1 is 48895, so a channel keeps about three quarters of its old
    // value.
    const int w1 = (0xFFFF * k) >> 8;
    uint8_t add[3];
    // Reversed because pixels store blue first; 255 at alpha 64 adds 255 * 16640 >> 16 = 64. The
    // two weights sum to 0xFFFF, so the sums below stay within a byte.
    for (int c = 0; c < 3; c++) add[c] = (uint8_t)((rgb[2 - c] * (0xFFFF - w1)) >> 16);
    uint32_t* p = T + (size_t)row * W;
    uint32_t* q = p + W;
    int x = xa;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i weight = _mm_set1_epi16((short)w1);
    // The top lane of each pixel adds 0; its byte is put back from the old pixel at the store.
    const __m128i plus = _mm_set_epi16(0, add[2], add[1], add[0], 0, add[2], add[1], add[0]);
    const __m128i keep = _mm_set1_epi32((int)0xFF000000u), one = _mm_set1_epi32(0x00010101);
    for (; x + 4 <= xb + 1; x += 4) {
        const __m128i a = _mm_loadu_si128((const __m128i*)(p + x));
        const __m128i lo = _mm_add_epi16(_mm_mulhi_epu16(_mm_unpacklo_epi8(a, zero), weight), plus);
        const __m128i hi = _mm_add_epi16(_mm_mulhi_epu16(_mm_unpackhi_epi8(a, zero), weight), plus);
        const __m128i blended = _mm_packus_epi16(lo, hi);
        _mm_storeu_si128((__m128i*)(p + x), _mm_or_si128(_mm_andnot_si128(keep, blended), _mm_and_si128(a, keep)));
        // b x 0xFFFF >> 16 is b - 1 but for 0
        const __m128i b = _mm_loadu_si128((const __m128i*)(q + x));
        // The saturating subtraction keeps a 0 at 0, and the zero top byte of one leaves that byte
        // alone.
        _mm_storeu_si128((__m128i*)(q + x), _mm_subs_epu8(b, one));
    }
#endif
    // Finishes the last pixels, or does the whole row without SSE2; byte 3 stays untouched.
    for (; x <= xb; x++) {
        uint8_t* a = (uint8_t*)(p + x);
        uint8_t* b = (uint8_t*)(q + x);
        for (int c = 0; c < 3; c++) {
            a[c] = (uint8_t)(((a[c] * w1) >> 16) + add[c]);
            b[c] = (uint8_t)((b[c] * 0xFFFF) >> 16);
        }
    }
}

static int bmove_frame(ModuleCall* call) {
    TBmoveParams* p = (TBmoveParams*)call->params;
    if (!p || !call->frame || !*call->frame) return 0;
    std::lock_guard<std::mutex> guard(bmove_lock);
    uint32_t* T = *call->frame;
    const int W = render_width;
    gfx_fill(T, p->only_hex ? BMOVE_BLACK : BMOVE_BG);
    for (int y = 0; y < BMOVE_GRAPH; y++) {
        const int n = p->graph[y];
        // A run of 50 characters gives a bar 600 pixels wide, from 340 to 940 in a 1280-pixel
        // frame.
        bmove_bar(T, (W - 12 * n) / 2, (W - 12 * n) / 2 + 12 * n, y, BMOVE_BARS, 64);
    }
    // Beside the blocks the oldest 48 lines are drawn, so a new run appears after 16 more picks.
    const int lines = p->only_hex ? BMOVE_SCROLL_LINES : 48;
    for (int i = 0; i < lines; i++)
        if (bmove.scroll[i][0])
            gfx_text_bitmap(T, &bmove.font, (int)strlen(bmove.scroll[i]), 12 * i, bmove.scroll[i], BMOVE_TEXT);
    if (!p->only_hex) {
        bmove_blocks_draw(T, p);
        bmove_panel_draw(T, p);
    }
    bmove_grid_rows_draw(T, p);
    if (p->only_hex) return 0;
    bmove_links_draw(T);
    return 0;
}

// The panel: the only-hex switch.
static GuiToggleRecord bmove_hex_toggle = {&bmove_params.only_hex, 0, "only hex~166~#05#~160~~161~", nullptr, 
                                           "only hex~166~#01#~162~~163~", nullptr};
static const GuiPageEntry bmove_page[] = {
    {GUI_KIND_CUSTOM, 0, 0, &panel_background_widget},
    {GUI_KIND_TOGGLE, 1, 1, &bmove_hex_toggle},
    {-1, 0, 0, nullptr},
};
static GuiPanel bmove_panel;

static const ModuleHandlers bmove_handlers = {
    .load = bmove_load, .reset = bmove_reset, .tick = bmove_tick, .frame = bmove_frame, .keys = bmove_keys,
    .panel = {&bmove_panel, "BLOCKMOVE", bmove_page},
};

// The tick and the frame read the block that arrives with the call, while reset and the panel
// switch write bmove_params itself.
void t_bmove_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(bmove_handlers, message, call, &bmove_params, (int32_t)sizeof bmove_params);
}
