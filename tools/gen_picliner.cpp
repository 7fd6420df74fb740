// gen_picliner OUTDIR: picliner's pictures, 32-bit TGA under OUTDIR/picliner/.
//
// The strands pan over the picture's excess over the screen, so both are larger than the show's
// 1280 x 720: glow.tga is wider (it pans across), bands.tga has the screen width and is taller (it
// pans down). Alpha is 255: the strands blend by it at their own level.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/tga_write.h"

namespace {

constexpr double TAU = 6.283185306;

// Steps of 4 keep the pictures' packed size modest; the strands show no finer shades anyway.
uint8_t to_byte(double v) { return (uint8_t)(std::clamp((int)std::lround(v * 255.0), 0, 255) & ~3); }

void put(std::vector<uint8_t>& px, int w, int x, int y, double r, double g, double b) {
    uint8_t* p = &px[((size_t)y * w + x) * 4];
    p[0] = to_byte(b);
    p[1] = to_byte(g);
    p[2] = to_byte(r);
    p[3] = 255;
}

// Soft glowing rings over a dark violet ground: bright where the strands cross them.
bool make_glow(const std::string& path) {
    const int w = 1600, h = 900;
    std::vector<uint8_t> px((size_t)w * h * 4);
    const double cx[3] = {400, 900, 1300}, cy[3] = {300, 600, 350}, hue[3] = {0.0, 0.33, 0.66};
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            double r = 0.08, g = 0.02, b = 0.15 + 0.1 * y / h;
            for (int k = 0; k < 3; k++) {
                double d = std::hypot(x - cx[k], y - cy[k]);
                double ring = std::exp(-std::pow((std::fmod(d, 120.0) - 60.0) / 18.0, 2.0)) * std::exp(-d / 700.0);
                r += ring * (0.5 + 0.5 * std::cos(TAU * hue[k]));
                g += ring * (0.5 + 0.5 * std::cos(TAU * (hue[k] - 0.33)));
                b += ring * (0.5 + 0.5 * std::cos(TAU * (hue[k] - 0.66)));
            }
            put(px, w, x, y, r, g, b);
        }
    return tga_write_file(path, w, h, 32, px);
}

// Horizontal colour bands, warm at the top and cold at the bottom, crossed by a fine wave.
bool make_bands(const std::string& path) {
    const int w = 1280, h = 1080;
    std::vector<uint8_t> px((size_t)w * h * 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            double t = (double)y / h;
            double band = 0.5 + 0.5 * std::sin(TAU * (y / 54.0 + 0.15 * std::sin(TAU * x / 640.0)));
            double r = (1.0 - t) * (0.4 + 0.6 * band), g = 0.25 + 0.35 * band * std::sin(TAU * t * 0.5);
            double b = t * (0.3 + 0.7 * band);
            put(px, w, x, y, r, g, b);
        }
    return tga_write_file(path, w, h, 32, px);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: gen_picliner OUTDIR\n");
        return 2;
    }
    std::string dir = std::string(argv[1]) + "/picliner/";
    if (!make_glow(dir + "glow.tga") || !make_bands(dir + "bands.tga")) {
        fprintf(stderr, "gen_picliner: cannot write under %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
