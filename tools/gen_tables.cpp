// gen_tables OUTDIR: the graphics library's start-up tables.
//   vellantrope\coltab.dat  the blend table: 256 rows of 256 bytes, row k = value x k / 127
//                           (capped at 255), so row k plus row 127 - k blends two values
//   vellantrope\dotcol.tga  the 32 dot colours: 32 x 1, 32 bits, alpha 0
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/tga_write.h"

static bool write_coltab(const std::string& path) {
    std::vector<uint8_t> table(256 * 256);
    for (int k = 0; k < 256; k++)
        for (int a = 0; a < 256; a++) {
            int v = a * k / 127;
            table[k * 256 + a] = (uint8_t)(v > 255 ? 255 : v);
        }
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(table.data(), 1, table.size(), f) == table.size();
    return fclose(f) == 0 && ok;
}

// A wheel of 24 saturated hues, then eight soft tints from warm white to ice blue.
static bool write_dotcol(const std::string& path) {
    std::vector<uint8_t> pixels(32 * 4);
    for (int c = 0; c < 32; c++) {
        double r, g, b;
        if (c < 24) {
            double h = c / 24.0 * 6.0;
            double x = 1.0 - std::fabs(std::fmod(h, 2.0) - 1.0);
            int sector = (int)h;
            double rgb[6][3] = {{1, x, 0}, {x, 1, 0}, {0, 1, x}, {0, x, 1}, {x, 0, 1}, {1, 0, x}};
            // keep some white in every hue so the dots glow rather than burn
            r = 0.25 + 0.75 * rgb[sector][0];
            g = 0.25 + 0.75 * rgb[sector][1];
            b = 0.25 + 0.75 * rgb[sector][2];
        } else {
            double t = (c - 24) / 7.0;
            r = 1.0 - 0.35 * t;
            g = 0.95 - 0.1 * t;
            b = 0.8 + 0.2 * t;
        }
        pixels[c * 4 + 0] = (uint8_t)std::lround(b * 255);
        pixels[c * 4 + 1] = (uint8_t)std::lround(g * 255);
        pixels[c * 4 + 2] = (uint8_t)std::lround(r * 255);
        pixels[c * 4 + 3] = 0;
    }
    return tga_write_file(path, 32, 1, 32, pixels);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: gen_tables OUTDIR\n");
        return 2;
    }
    std::string dir = std::string(argv[1]) + "/vellantrope";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!write_coltab(dir + "/coltab.dat") || !write_dotcol(dir + "/dotcol.tga")) {
        fprintf(stderr, "gen_tables: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
