/*
 * Builds soft round dot sprites, one per map colour and size, and lays out the operator panel for
 * the dot and colour settings. The load handler reads the colour map and passes it to
 * ztcols_build_dot_sprites, which takes each pixel's opacity from ztcols_dot_alpha and writes into
 * the shared DotSpriteSet, so load has to run before zt-3d can draw dots. The panel records point
 * straight at the shared zt_colour_widgets and dot1 to dot3 settings; there is no frame handler
 * here.
 */
#include "sources/media/ztcols.h"

#include <cmath>

#include "base/files.h"
#include "base/log.h"
#include "gfx/picture_files.h"
#include "mixer/module_panel.h"

static uint8_t ztcols_params;  // the one-byte block; zt-cols has no keys
static Picture ztcols_map;

// Opacity of one pixel of the n x n sprite of size s: g inside radius l, falling linearly to 0 at
// radius h. For s = 39, n is 125, h 62, w 39 and l 23. For s below 8, l is negative and even the
// centre stays under g: s = 0 gives h 4, w 10, l -6 and a centre of 128 - 128 * 6 / 10 = 52.
uint8_t ztcols_dot_alpha(int s, int col, int row) {
    const int n = 8 + 3 * s;
    const int h = n / 2;
    const int w = (96 + 36 * s) / 48 + 8;
    const int l = h - w;
    // The two quotients are equal for s 0..39, so g is 128 there; they first differ at s = 41 (18
    // and 17).
    const int g = 128 + (112 * s) / 255 - (112 * s) / 256;
    const int x = n - 1 - col, y = n - 1 - row;
    const int dx = h - x, dy = h - y;
    // Adding 1 on every other pixel, checkerboard fashion, dithers the steps between the
    // whole-number radii.
    const int u = (int)std::sqrt((double)(dx * dx + dy * dy)) + ((x + y) & 1);
    if (u > h) return 0;
    if (u < l) return (uint8_t)g;
    int a = g - g * (u - l) / w;
    return (uint8_t)(a < 0 ? 0 : a);
}

int ztcols_build_dot_sprites(const Picture* map) {
    // Checked before the first sprite is touched, so a refused map leaves the set as it was. The
    // product is taken in 64 bits so large dimensions cannot overflow it.
    if (!map || map->kind != PICTURE_KIND_BGRA32 || !map->pixels || (int64_t)map->width * map->height < ZT_DOT_COLOURS)
        return -1;
    const uint32_t* colours = (const uint32_t*)map->pixels;
    for (int c = 0; c < ZT_DOT_COLOURS; c++) {
        // The map's own alpha is dropped, leaving the top byte free for the dot's opacity.
        const uint32_t rgb = colours[c] & 0x00FFFFFFu;
        for (int s = 0; s < ZT_DOT_SIZES; s++) {
            Picture* sprite = &DotSpriteSet[c][s];
            const int n = 8 + 3 * s;
            picture_create32(sprite, n, n);
            // A sprite without pixels is skipped and the rest are still built; the result stays 0.
            if (!sprite->pixels) continue;
            uint32_t* out = (uint32_t*)sprite->pixels;
            for (int row = 0; row < n; row++)
                for (int col = 0; col < n; col++) out[row * n + col] = (uint32_t)ztcols_dot_alpha(s, col, row) << 24 | rgb;
        }
    }
    return 0;
}

static int ztcols_load(ModuleCall*) {
    // a missing or unfit map leaves the set empty: zt-3d then draws no dots
    if (load_picture("colors\\map_colors.tga", &ztcols_map)) return 0;
    if (ztcols_build_dot_sprites(&ztcols_map))
        log_line("zt-cols: colors\\map_colors.tga is not a 32-bit picture of at least 32 pixels");
    return 0;
}

// The panel: the five colour widgets on top, below them one column per dot style with its ten
// settings (the panel's ranges are narrower than the keys', the ones that make sense on a bar).
static GuiRgbRecord ztcols_colour_records[ZT_COLOUR_WIDGETS] = {
    {&zt_colour_widgets[0][0], &zt_colour_widgets[0][1], &zt_colour_widgets[0][2]},
    {&zt_colour_widgets[1][0], &zt_colour_widgets[1][1], &zt_colour_widgets[1][2]},
    {&zt_colour_widgets[2][0], &zt_colour_widgets[2][1], &zt_colour_widgets[2][2]},
    {&zt_colour_widgets[3][0], &zt_colour_widgets[3][1], &zt_colour_widgets[3][2]},
    {&zt_colour_widgets[4][0], &zt_colour_widgets[4][1], &zt_colour_widgets[4][2]},
};

#define ZTCOLS_BAR(caption, lo, hi, field) {GUI_BAR_HORIZONTAL, caption, 8, 1, lo, hi, &field}
#define ZTCOLS_STYLE_BARS(d)                                                                                   \
    ZTCOLS_BAR("col", 0, 31, d.col), ZTCOLS_BAR("siz", 0, 39, d.size), ZTCOLS_BAR("sin", 1, 20000, d.sin),       \
        ZTCOLS_BAR("amp", 0, 31, d.amp), ZTCOLS_BAR("mul", 0, 64, d.mul), ZTCOLS_BAR("zsb", 0, 1024, d.zsub),   \
        ZTCOLS_BAR("ssn", 1, 20000, d.size_sin), ZTCOLS_BAR("sam", 0, 39, d.size_amp),                          \
        ZTCOLS_BAR("smu", 0, 64, d.size_mul)
// The order of the bars within a style sets their rows on the page, since ZTCOLS_BAR_AT places bar
// i at row 8 + i.
static GuiBarRecord ztcols_style_bars[3][9] = {{ZTCOLS_STYLE_BARS(dot1)}, {ZTCOLS_STYLE_BARS(dot2)},
                                               {ZTCOLS_STYLE_BARS(dot3)}};
#undef ZTCOLS_STYLE_BARS
#undef ZTCOLS_BAR

#define ZTCOLS_WRAP(d) {&d.size_wrap, 0, "wrap~166~#05#~160~~161~", nullptr, "wrap~166~#01#~162~~163~", nullptr}
static GuiToggleRecord ztcols_wrap_toggles[3] = {ZTCOLS_WRAP(dot1), ZTCOLS_WRAP(dot2), ZTCOLS_WRAP(dot3)};
#undef ZTCOLS_WRAP
static const char* const ztcols_style_titles[3] = {"#03#dots 1", "#03#dots 2", "#03#dots 3"};

// Style s's column: its title row, the wrap toggle and the nine bars under it.
#define ZTCOLS_BAR_AT(s, i) {GUI_KIND_BAR, 15 * s + 4, 8 + (i), &ztcols_style_bars[s][i]}
// Styles stand 15 columns apart: style 2 has its title at column 30 and its toggle and bars at 34.
// The label entry takes the address of the title pointer, not the text itself.
#define ZTCOLS_STYLE(s)                                                                                      \
    {GUI_KIND_LABEL, 15 * s, 6, (void*)&ztcols_style_titles[s]},                                              \
        {GUI_KIND_TOGGLE, 15 * s + 4, 7, &ztcols_wrap_toggles[s]}, ZTCOLS_BAR_AT(s, 0), ZTCOLS_BAR_AT(s, 1),  \
        ZTCOLS_BAR_AT(s, 2), ZTCOLS_BAR_AT(s, 3), ZTCOLS_BAR_AT(s, 4), ZTCOLS_BAR_AT(s, 5), ZTCOLS_BAR_AT(s, 6), \
        ZTCOLS_BAR_AT(s, 7), ZTCOLS_BAR_AT(s, 8)
static const GuiPageEntry ztcols_page[] = {
    {GUI_KIND_CUSTOM, 0, 0, &panel_background_widget},
    {GUI_KIND_RGB, 0, 0, &ztcols_colour_records[0]},
    {GUI_KIND_RGB, 6, 0, &ztcols_colour_records[1]},
    {GUI_KIND_RGB, 12, 0, &ztcols_colour_records[2]},
    {GUI_KIND_RGB, 18, 0, &ztcols_colour_records[3]},
    {GUI_KIND_RGB, 24, 0, &ztcols_colour_records[4]},
    ZTCOLS_STYLE(0),
    ZTCOLS_STYLE(1),
    ZTCOLS_STYLE(2),
    {-1, 0, 0, nullptr},
};
#undef ZTCOLS_STYLE
#undef ZTCOLS_BAR_AT
static GuiPanel ztcols_panel;

static const ModuleHandlers ztcols_handlers = {
    .load = ztcols_load, .panel = {&ztcols_panel, "ZT-COLORS", ztcols_page},
};

void ztcols_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(ztcols_handlers, message, call, &ztcols_params, (int32_t)sizeof ztcols_params);
}
