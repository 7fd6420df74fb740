#include "sources/media/ztcols.h"

#include <cmath>

#include "base/files.h"
#include "base/log.h"
#include "gfx/picture_files.h"

Picture DotSpriteSet[ZT_DOT_COLOURS][ZT_DOT_SIZES];

static uint8_t ztcols_params;  // the one-byte block; zt-cols has no keys
static Picture ztcols_map;

uint8_t ztcols_dot_alpha(int s, int col, int row) {
    const int n = 8 + 3 * s;
    const int h = n / 2;
    const int w = (96 + 36 * s) / 48 + 8;
    const int l = h - w;
    const int g = 128 + (112 * s) / 255 - (112 * s) / 256;
    const int x = n - 1 - col, y = n - 1 - row;
    const int dx = h - x, dy = h - y;
    const int u = (int)std::sqrt((double)(dx * dx + dy * dy)) + ((x + y) & 1);
    if (u > h) return 0;
    if (u < l) return (uint8_t)g;
    int a = g - g * (u - l) / w;
    return (uint8_t)(a < 0 ? 0 : a);
}

int ztcols_build_dot_sprites(const Picture* map) {
    if (!map || map->kind != PICTURE_KIND_BGRA32 || !map->pixels || (int64_t)map->width * map->height < ZT_DOT_COLOURS)
        return -1;
    const uint32_t* colours = (const uint32_t*)map->pixels;
    for (int c = 0; c < ZT_DOT_COLOURS; c++) {
        const uint32_t rgb = colours[c] & 0x00FFFFFFu;
        for (int s = 0; s < ZT_DOT_SIZES; s++) {
            Picture* sprite = &DotSpriteSet[c][s];
            const int n = 8 + 3 * s;
            picture_create32(sprite, n, n);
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

// No BUILD_GUI handler: the operator panel kinds are not in this build, and nothing sends it.
static const ModuleHandlers ztcols_handlers = {
    .load = ztcols_load,
};

void ztcols_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(ztcols_handlers, message, call, &ztcols_params, (int32_t)sizeof ztcols_params);
}
