// gen_twister OUTDIR: twister's textures and detail picture under OUTDIR/twister/.
//
// The tunnel reads a texture row from each pixel's angle and a column from its depth, and the
// spectrum shifts the columns modulo 1024, so every texture wraps seamlessly both ways: each
// pattern is periodic in 1024 along both axes. Textures are 1024 x 1024 colour JPEG (read as
// 32-bit pictures); the detail picture is a 1536 x 1536 grey TGA of soft depth bumps.
#include <cstddef>
#include <cstdio>


#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tools/jpeg_write.h"
#include "tools/tga_write.h"

namespace {

constexpr double TAU = 6.283185306;
constexpr int SIDE = 1024;
constexpr int DETAIL = 1536;

struct Colour {
    double r, g, b;
};

Colour hue(double h) {
    h -= std::floor(h);
    double r = std::fabs(h * 6.0 - 3.0) - 1.0, g = 2.0 - std::fabs(h * 6.0 - 2.0), b = 2.0 - std::fabs(h * 6.0 - 4.0);
    return {std::clamp(r, 0.0, 1.0), std::clamp(g, 0.0, 1.0), std::clamp(b, 0.0, 1.0)};
}

Colour scale(Colour c, double k) { return {c.r * k, c.g * k, c.b * k}; }

uint8_t to_byte(double v) { return (uint8_t)std::clamp((int)std::lround(v * 255.0), 0, 255); }

// R, G, B rows, top first, as libjpeg takes them.
using Rgb = std::vector<uint8_t>;

template <class Pattern>
Rgb make(Pattern pattern) {
    Rgb px((size_t)SIDE * SIDE * 3);
    for (int y = 0; y < SIDE; y++)
        for (int x = 0; x < SIDE; x++) {
            // one full turn across the width (depth) and one down the height (angle)
            Colour c = pattern(TAU * x / SIDE, TAU * y / SIDE);
            uint8_t* p = &px[((size_t)y * SIDE + x) * 3];
            p[0] = to_byte(c.r);
            p[1] = to_byte(c.g);
            p[2] = to_byte(c.b);
        }
    return px;
}

bool jpeg_rgb(const std::string& path, const Rgb& px) { return jpeg_write_file(path, SIDE, SIDE, false, 88, px); }

// Rings down the tunnel and sixteen lanes around it, in hues that turn with the depth.
Colour rings(double u, double v) {
    double ring = 0.5 + 0.5 * std::cos(24 * u);
    double lane = 0.5 + 0.5 * std::cos(16 * v);
    double glow = std::pow(ring, 6.0) * 0.9 + 0.25 * lane;
    return scale(hue(u / TAU + 0.15 * std::sin(v)), std::min(1.0, 0.15 + glow));
}

// A plasma from sines of whole turns, warm colours.
Colour plasma(double u, double v) {
    double p = std::sin(3 * u + 1.2 * std::sin(2 * v)) + std::sin(5 * v + 0.8 * std::cos(u)) +
               std::sin(2 * u + 3 * v) + 0.5 * std::sin(7 * u - 4 * v + std::sin(3 * u));
    double t = 0.5 + p / 7.0;
    return {0.55 + 0.45 * std::cos(TAU * (t + 0.0)), 0.35 + 0.35 * std::cos(TAU * (t + 0.15)),
            0.3 + 0.3 * std::cos(TAU * (t + 0.35))};
}

// Stripes running diagonally over depth and angle: the tunnel shows them as spirals.
Colour spiral(double u, double v) {
    double s = 0.5 + 0.5 * std::cos(8 * u + 6 * v);
    double fine = 0.5 + 0.5 * std::cos(40 * u - 12 * v);
    Colour a = {0.05, 0.1, 0.35}, b = {0.2, 0.9, 1.0};
    double k = std::pow(s, 3.0) * (0.7 + 0.3 * fine);
    return {a.r + (b.r - a.r) * k, a.g + (b.g - a.g) * k, a.b + (b.b - a.b) * k};
}

// Soft bumps of up to about 70 depth steps: they ripple the tunnel wall without tearing it.
std::vector<uint8_t> detail() {
    std::vector<uint8_t> px((size_t)DETAIL * DETAIL);
    for (int y = 0; y < DETAIL; y++)
        for (int x = 0; x < DETAIL; x++) {
            double r = std::sqrt((double)x * x + (double)y * y);
            double d = 36 + 18 * std::sin(r / 23.0) + 12 * std::sin(x / 41.0) * std::cos(y / 37.0);
            px[(size_t)y * DETAIL + x] = (uint8_t)std::clamp((int)d, 0, 255);
        }
    return px;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: gen_twister OUTDIR\n");
        return 2;
    }
    std::string dir = std::string(argv[1]) + "/twister/";
    bool ok = jpeg_rgb(dir + "rings.jpg", make(rings)) && jpeg_rgb(dir + "plasma.jpg", make(plasma)) &&
              jpeg_rgb(dir + "spiral.jpg", make(spiral)) &&
              tga_write_file(dir + "d.tga", DETAIL, DETAIL, 8, detail());
    if (!ok) {
        fprintf(stderr, "gen_twister: cannot write under %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
