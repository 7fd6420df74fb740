// gen_picblur PACKDIR DISKDIR: picblur's pictures. Into PACKDIR/pictures/: wide.jpg (2560 x 1440,
// for the scale), canvas.tga (640 x 480, smaller than the screen: it goes on a canvas), grey.jpg
// (a grey JPEG, 1920 x 1080), bank1/rings.jpg and bank1/stripes.tga (1600 x 900). Into
// DISKDIR/pictures/set1/: three 1280 x 720 JPEGs that the browse entry steps through (folders are
// searched on disk, not in the pack).
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/jpeg_write.h"
#include "tools/tga_write.h"


namespace {

constexpr double TAU = 6.283185306;

uint8_t byte_of(double v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : (int)v); }

// B, G, R, A rows top first.
using Field = double (*)(double x, double y, int c, double seed);

std::vector<uint8_t> render(int w, int h, double seed, Field f) {
    std::vector<uint8_t> px((size_t)w * h * 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t* p = &px[((size_t)y * w + x) * 4];
            double u = (double)x / w, v = (double)y / h;
            for (int c = 0; c < 3; c++) p[c] = byte_of(f(u, v, c, seed));
            p[3] = 255;
        }
    return px;
}

double landscape(double u, double v, int c, double seed) {
    double sky = 0.5 + 0.5 * std::sin(TAU * (u * 3 + seed) + v * 4);
    double hills = std::sin(TAU * u * 5 + seed) * 0.05 + 0.6;
    double band = v > hills ? 0.4 + 0.6 * std::cos(TAU * (u * 12 + v * 8)) : sky;
    double tint[3] = {0.9, 0.6 + 0.3 * v, 0.3 + 0.7 * (1 - v)};
    return 255 * band * tint[c];
}

double rings(double u, double v, int c, double seed) {
    double d = std::hypot(u - 0.5, (v - 0.5) * 0.5625);
    return 127.5 + 127.5 * std::sin(TAU * (d * (10 + 3 * c) + seed));
}

double stripes(double u, double v, int c, double seed) {
    return (int)((u + v * 0.3) * 24 + c) % 3 == 0 ? 240 : 30 + 60 * std::sin(TAU * (v * 2 + seed));
}

double blobs(double u, double v, int c, double seed) {
    double s = 0;
    for (int i = 0; i < 5; i++) {
        double cx = 0.5 + 0.4 * std::sin(seed * 3 + i * 1.7), cy = 0.5 + 0.4 * std::cos(seed * 2 + i * 2.3);
        s += 0.02 / ((u - cx) * (u - cx) + (v - cy) * (v - cy) + 0.01);
    }
    return 255 * std::fmin(1.0, s * (0.3 + 0.25 * c) / 5);
}

// B, G, R, A pixels written as colour or as their grey.
bool write_jpeg(const std::string& path, int w, int h, const std::vector<uint8_t>& bgra, bool grey) {
    std::vector<uint8_t> row((size_t)w * 3);
    return jpeg_write_rows(path, w, h, grey, 80, [&](int y) {
        const uint8_t* p = &bgra[(size_t)y * w * 4];
        for (int x = 0; x < w; x++) {
            if (grey) {
                row[x] = (uint8_t)((p[x * 4] * 29 + p[x * 4 + 1] * 150 + p[x * 4 + 2] * 77) >> 8);
            } else {
                row[x * 3] = p[x * 4 + 2];
                row[x * 3 + 1] = p[x * 4 + 1];
                row[x * 3 + 2] = p[x * 4];
            }
        }
        return row.data();
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: gen_picblur PACKDIR DISKDIR\n");
        return 2;
    }
    std::string pack = std::string(argv[1]) + "/pictures/", disk = std::string(argv[2]) + "/pictures/set1/";
    bool ok = true;
    ok &= write_jpeg(pack + "wide.jpg", 2560, 1440, render(2560, 1440, 0.1, landscape), false);
    ok &= tga_write_file(pack + "canvas.tga", 640, 480, 32, render(640, 480, 0.4, blobs));
    ok &= write_jpeg(pack + "grey.jpg", 1920, 1080, render(1920, 1080, 0.7, rings), true);
    ok &= write_jpeg(pack + "bank1/rings.jpg", 1600, 900, render(1600, 900, 0.2, rings), false);
    ok &= tga_write_file(pack + "bank1/stripes.tga", 1600, 900, 32, render(1600, 900, 0.5, stripes));
    for (int i = 0; i < 3; i++)
        ok &= write_jpeg(disk + "view" + std::to_string(i + 1) + ".jpg", 1280, 720,
                         render(1280, 720, 0.3 * i, i == 1 ? blobs : landscape), false);
    if (!ok) fprintf(stderr, "gen_picblur: writing failed\n");
    return ok ? 0 : 1;
}
