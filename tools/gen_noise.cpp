// gen_noise OUTDIR: the strips that data/noise/list.txt names, 1280 pixels wide (one screen row a
// picture row at the show's render width), and picblock's round mask.
//   noise\strip_plasma.tga   32-bit, soft colour plasma: smears into drifting colour
//   noise\strip_scan.tga     32-bit, one colour a row with a glint: scrolls into coloured scanlines
//   noise\strip_bars.tga     8-bit grey, bands of vertical bars: sheared into slanted stripes
//   noise\strip_static.tga   8-bit grey, picture static with a slow roll
//   picblock\round2.tga      8-bit 320 x 320, a disc with a soft edge: the alpha of round blocks
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/tga_write.h"

namespace {

constexpr int STRIP_W = 1280;
constexpr double TWO_PI = 6.283185306;

// A fixed sequence, so every build makes the same bytes.
struct Lcg {
    uint32_t s;
    uint32_t next() {
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    }
    int below(int n) { return (int)(next() % (uint32_t)n); }
};

uint8_t to_byte(double v) {
    if (v < 0) v = 0;
    if (v > 255) v = 255;
    return (uint8_t)std::lround(v);
}

void put(std::vector<uint8_t>& px, size_t i, double b, double g, double r) {
    px[i * 4] = to_byte(b);
    px[i * 4 + 1] = to_byte(g);
    px[i * 4 + 2] = to_byte(r);
    px[i * 4 + 3] = 255;
}

bool plasma(const std::string& path) {
    const int h = 480;
    std::vector<uint8_t> px((size_t)STRIP_W * h * 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < STRIP_W; x++) {
            const double u = x / 160.0, v = y / 60.0;
            const double a = std::sin(u + std::sin(v * 0.7)) + std::sin(v * 1.3 + u * 0.4) + std::sin((u + v) * 0.6);
            const double t = a * 1.1;
            put(px, (size_t)y * STRIP_W + x, 128 + 127 * std::sin(t + 4.0), 128 + 127 * std::sin(t + 2.0),
                128 + 127 * std::sin(t));
        }
    return tga_write_file(path, STRIP_W, h, 32, px);
}

bool scan(const std::string& path) {
    const int h = 400;
    std::vector<uint8_t> px((size_t)STRIP_W * h * 4);
    Lcg rng{7};
    for (int y = 0; y < h; y++) {
        const double hue = TWO_PI * y / 97.0;
        const double r = 128 + 110 * std::sin(hue), g = 128 + 110 * std::sin(hue + 2.094), b = 128 + 110 * std::sin(hue + 4.189);
        const int glint = rng.below(STRIP_W);
        for (int x = 0; x < STRIP_W; x++) {
            const double d = std::abs(x - glint) / 90.0;
            const double lift = d < 1 ? 100 * (1 - d) : 0;
            const double fade = 0.55 + 0.45 * std::sin(TWO_PI * x / STRIP_W);
            put(px, (size_t)y * STRIP_W + x, b * fade + lift, g * fade + lift, r * fade + lift);
        }
    }
    return tga_write_file(path, STRIP_W, h, 32, px);
}

bool bars(const std::string& path) {
    const int h = 800;
    std::vector<uint8_t> px((size_t)STRIP_W * h);
    Lcg rng{11};
    for (int y = 0; y < h;) {
        const int band = 20 + rng.below(120);
        std::vector<uint8_t> row(STRIP_W);
        for (int x = 0; x < STRIP_W;) {
            const int w = 2 + rng.below(40);
            const uint8_t level = (uint8_t)(rng.below(2) ? 200 + rng.below(56) : rng.below(60));
            for (int i = 0; i < w && x < STRIP_W; i++) row[x++] = level;
        }
        for (int i = 0; i < band && y < h; i++, y++)
            for (int x = 0; x < STRIP_W; x++) px[(size_t)y * STRIP_W + x] = row[x];
    }
    return tga_write_file(path, STRIP_W, h, 8, px);
}

bool static_strip(const std::string& path) {
    const int h = 400;
    std::vector<uint8_t> px((size_t)STRIP_W * h);
    Lcg rng{23};
    for (int y = 0; y < h; y++) {
        const double roll = 0.6 + 0.4 * std::sin(TWO_PI * y / h);
        int run = 0, level = 0;
        for (int x = 0; x < STRIP_W; x++) {
            // the grain is smeared along the row in short runs
            if (run-- <= 0) {
                run = rng.below(4);
                level = rng.below(256);
            }
            px[(size_t)y * STRIP_W + x] = to_byte(level * roll);
        }
    }
    return tga_write_file(path, STRIP_W, h, 8, px);
}

bool round_mask(const std::string& path) {
    const int n = 320;
    std::vector<uint8_t> px((size_t)n * n);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            const double dx = x - (n - 1) / 2.0, dy = y - (n - 1) / 2.0;
            const double r = std::sqrt(dx * dx + dy * dy);
            // opaque to 120 pixels, falling smoothly to nothing at the block's edge
            double a = r <= 120 ? 1 : r >= 159 ? 0 : 1 - (r - 120) / 39.0;
            a = a * a * (3 - 2 * a);
            px[(size_t)y * n + x] = to_byte(255 * a);
        }
    return tga_write_file(path, n, n, 8, px);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: gen_noise OUTDIR\n");
        return 2;
    }
    const std::string out = argv[1];
    bool ok = plasma(out + "/noise/strip_plasma.tga") && scan(out + "/noise/strip_scan.tga") &&
              bars(out + "/noise/strip_bars.tga") && static_strip(out + "/noise/strip_static.tga") &&
              round_mask(out + "/picblock/round2.tga");
    if (!ok) {
        fprintf(stderr, "gen_noise: cannot write under %s\n", out.c_str());
        return 1;
    }
    return 0;
}
