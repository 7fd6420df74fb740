// The pictures of zt-cols and zt-schm:
//   colors\map_colors.tga      the 32 dot colours: 32 x 1, 32 bits
//   pictures\stripe.tga        a tall stripe that scrolls (1280 x 960)
//   pictures\rontgen.tga       a large picture zoomed over (2560 x 1600)
//   pavlune\substr02.tga, pictures\substr3.tga, pictures\substr6.tga
//                              the cross-fade and pan set (1280 x 720 each)
//   pictures\signs1..3.tga     the second pan set (1280 x 720 each)
//   pictures\substr05.tga      cut into the pulsing tiles (640 x 480)
// All 32-bit, opaque; smooth patterns so that the pack compresses them well. The schemes show
// windows of these pictures over the whole 1280 x 720 frame: the stripe is the frame's width, the
// pan sets at least its size, and the zoom's window is always wider and taller than the frame
// (up to 1280 + v4 + v5 by 720 + v4 x 720 / 1280 + v5 x 720 / 900 with the default 640 and 640).
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "tools/tga_write.h"

using Texel = std::function<void(int x, int y, double* r, double* g, double* b)>;

static uint8_t byte_of(double v) {
    v = v < 0 ? 0 : v > 1 ? 1 : v;
    return (uint8_t)std::lround(v * 255.0);
}

static bool write_picture(const std::string& path, int w, int h, const Texel& texel) {
    std::vector<uint8_t> pixels((size_t)w * h * 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            double r, g, b;
            texel(x, y, &r, &g, &b);
            uint8_t* p = &pixels[((size_t)y * w + x) * 4];
            p[0] = byte_of(b);
            p[1] = byte_of(g);
            p[2] = byte_of(r);
            p[3] = 255;
        }
    return tga_write_file(path, w, h, 32, pixels);
}

static double wave(double v) { return 0.5 + 0.5 * std::sin(v); }

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: gen_ztschm OUT_DIR\n");
        return 1;
    }
    const std::string dir = argv[1];
    bool ok = true;
    // hues round the colour circle, brighter ones first
    ok &= write_picture(dir + "/colors/map_colors.tga", 32, 1, [](int x, int, double* r, double* g, double* b) {
        double hue = x * 6.2831853 / 32.0, light = x < 16 ? 1.0 : 0.6;
        *r = light * wave(hue);
        *g = light * wave(hue + 2.094);
        *b = light * wave(hue + 4.189);
    });
    ok &= write_picture(dir + "/pictures/stripe.tga", 1280, 960, [](int x, int y, double* r, double* g, double* b) {
        double band = wave(y * 6.2831853 / 120.0) * wave(x * 0.01 + y * 0.005);
        *r = band;
        *g = 0.3 * band + 0.2 * wave(y * 6.2831853 / 960.0);
        *b = 0.8 * wave(y * 6.2831853 / 320.0 + 1.0);
    });
    ok &= write_picture(dir + "/pictures/rontgen.tga", 2560, 1600, [](int x, int y, double* r, double* g, double* b) {
        double dx = x - 1280.0, dy = y - 800.0, d = std::sqrt(dx * dx + dy * dy);
        double v = wave(d * 0.08) * (1.0 - d / 1600.0) + 0.25 * wave(x * 0.05) * wave(y * 0.05);
        *r = 0.7 * v;
        *g = 0.85 * v;
        *b = v;
    });
    const char* substr[3] = {"/pavlune/substr02.tga", "/pictures/substr3.tga", "/pictures/substr6.tga"};
    for (int i = 0; i < 3; i++)
        ok &= write_picture(dir + substr[i], 1280, 720, [i](int x, int y, double* r, double* g, double* b) {
            double a = x * 0.011 * (i + 1), c = y * 0.017 * (3 - i);
            double v = wave(a + wave(c) * 3.0), u = wave(c - wave(a * 0.5) * 2.0);
            *r = i == 0 ? v : 0.4 * u;
            *g = i == 1 ? v : 0.5 * u;
            *b = i == 2 ? v : 0.6 * v * u;
        });
    for (int i = 0; i < 3; i++)
        ok &= write_picture(dir + "/pictures/signs" + std::to_string(i + 1) + ".tga", 1280, 720,
                            [i](int x, int y, double* r, double* g, double* b) {
                                // a grid of soft rings, one size per picture
                                int cell = 50 + 25 * i;
                                double dx = x % cell - cell / 2.0, dy = y % cell - cell / 2.0;
                                double d = std::sqrt(dx * dx + dy * dy) / (cell / 2.0);
                                double ring = d < 1.0 ? wave(d * 9.42) : 0.0;
                                *r = ring * (0.5 + 0.5 * (i == 0));
                                *g = ring * (0.5 + 0.5 * (i == 1)) + 0.1;
                                *b = ring * (0.5 + 0.5 * (i == 2)) + 0.2 * (double)y / 720.0;
                            });
    ok &= write_picture(dir + "/pictures/substr05.tga", 640, 480, [](int x, int y, double* r, double* g, double* b) {
        *r = wave(x * 0.03 + std::sin(y * 0.02) * 2.0);
        *g = wave(y * 0.025 + std::sin(x * 0.015) * 2.0);
        *b = wave((x + y) * 0.01);
    });
    if (!ok) {
        fprintf(stderr, "gen_ztschm: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
