// gen_emboss_light OUTDIR: EMBOSS's light picture, vellantrope\posteffects\emboss_light_.tga, 256 x 256
// 8-bit grey. Pixel (u, v) is the shade of a surface whose slope is (u - 127, v - 127): the relief
// reads it at (255 + left - right, 255 + above - below) less its offset, so a flat area shows the
// centre, 128, and slopes facing the light (from the upper left) shine, those facing away darken.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/tga_write.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: gen_emboss_light OUTDIR\n");
        return 2;
    }
    const int n = 256;
    std::vector<uint8_t> px((size_t)n * n);
    // the light's direction, normalised; the slope scale makes a step of 64 a 45-degree face
    const double lx = -0.5, ly = -0.5, lz = 0.7071067811865476;
    const double flat = lz;
    for (int v = 0; v < n; v++)
        for (int u = 0; u < n; u++) {
            const double gx = (u - 127) / 64.0, gy = (v - 127) / 64.0;
            const double len = std::sqrt(gx * gx + gy * gy + 1.0);
            // left - right and above - below are the height's fall, so the normal is (gx, gy, 1)
            const double lit = (gx * lx + gy * ly + lz) / len;
            double shade = 128.0 + 127.0 * (lit - flat) / (1.0 - flat);
            if (lit < flat) shade = 128.0 + 128.0 * (lit - flat) / (1.0 + flat);
            if (shade < 0) shade = 0;
            if (shade > 255) shade = 255;
            px[(size_t)v * n + u] = (uint8_t)std::lround(shade);
        }
    const std::string path = std::string(argv[1]) + "/vellantrope/posteffects/emboss_light_.tga";
    if (!tga_write_file(path, n, n, 8, px)) {
        fprintf(stderr, "gen_emboss_light: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
