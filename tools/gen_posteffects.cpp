// gen_posteffects: the posteffects module's fonts and offset maps.
//
//   gen_posteffects OUT_DIR
//
// OUT_DIR/vellantrope/posteffects/font/: list.txt and four fonts of one bit a pixel (most
// significant bit leftmost, whole bytes a row): the engine's own 8x8 and 16x16 bitmap fonts, and
// two halftone fonts whose glyphs rise in ink from empty to full (ordered dots 8x8, bars 8x16).
// OUT_DIR/vellantrope/posteffects/offset/: list.txt and pairs of 8-bit grey TGAs at 1280 x 720
// whose value v at (x, y) names source column (W - 1) v / 255 (and row (H - 1) v / 255): a ramp
// is the identity, our own formulas bend it into waves, ripples, a swirl and a bulge.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gfx/font.h"
#include "tools/tga_write.h"

namespace {

constexpr int W = 1280, H = 720;

bool write_file(const std::string& path, const void* data, size_t size) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

// The 8x8 ordered-dither thresholds 0..63.
int bayer8(int x, int y) {
    int v = 0;
    for (int bit = 0; bit < 3; bit++) {
        const int xb = (x >> bit) & 1, yb = (y >> bit) & 1;
        v |= ((xb ^ yb) << (5 - 2 * bit)) | (yb << (4 - 2 * bit));
    }
    return v;
}

// 256 glyphs of 8 x 8: glyph g inks the pixels whose threshold lies below g / 4.
std::vector<uint8_t> dots_font() {
    std::vector<uint8_t> out(256 * 8, 0);
    for (int g = 0; g < 256; g++)
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++)
                if (4 * bayer8(x, y) < g) out[g * 8 + y] |= (uint8_t)(0x80 >> x);
    return out;
}

// 256 glyphs of 8 x 16: a bar rising from the bottom in eighths of a row, the top row inked from
// the left.
std::vector<uint8_t> bars_font() {
    std::vector<uint8_t> out(256 * 16, 0);
    for (int g = 0; g < 256; g++) {
        const int eighths = g * 128 / 255;  // 0..128 eighths of a row
        for (int y = 0; y < 16; y++) {
            const int from_bottom = 15 - y;
            const int ink = eighths - 8 * from_bottom;  // pixels of this row, 0..8
            if (ink >= 8)
                out[g * 16 + y] = 0xFF;
            else if (ink > 0)
                out[g * 16 + y] = (uint8_t)(0xFF00 >> ink);
        }
    }
    return out;
}

// One grey map from a function giving the source position of output pixel (x, y).
using Warp = std::function<void(double x, double y, double* sx, double* sy)>;

void warp_pair(const Warp& warp, std::vector<uint8_t>* xs, std::vector<uint8_t>* ys) {
    xs->assign((size_t)W * H, 0);
    ys->assign((size_t)W * H, 0);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            double sx, sy;
            warp(x, y, &sx, &sy);
            sx = std::fmin(std::fmax(sx, 0.0), W - 1.0);
            sy = std::fmin(std::fmax(sy, 0.0), H - 1.0);
            (*xs)[(size_t)y * W + x] = (uint8_t)std::lround(sx * 255.0 / (W - 1));
            (*ys)[(size_t)y * W + x] = (uint8_t)std::lround(sy * 255.0 / (H - 1));
        }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: gen_posteffects OUT_DIR\n");
        return 2;
    }
    const std::string root = std::string(argv[1]) + "/vellantrope/posteffects/";
    bool ok = true;

    // ---- fonts ----
    const std::string fonts = root + "font/";
    ok = write_file(fonts + "vell8.fnt", font_8x8_glyphs, sizeof font_8x8_glyphs) && ok;
    ok = write_file(fonts + "vell16.fnt", font_16x16_glyphs, sizeof font_16x16_glyphs) && ok;
    const std::vector<uint8_t> dots = dots_font(), bars = bars_font();
    ok = write_file(fonts + "dots8.fnt", dots.data(), dots.size()) && ok;
    ok = write_file(fonts + "bars816.fnt", bars.data(), bars.size()) && ok;
    // the list reader stops at a comment line, so the list has none
    const std::string font_list = "dots8.fnt 8x8\r\nvell8.fnt 8x8\r\nvell16.fnt 16x16\r\nbars816.fnt 8x16\r\n";
    ok = write_file(fonts + "list.txt", font_list.data(), font_list.size()) && ok;

    // ---- offset maps ----
    const std::string maps = root + "offset/";
    const double cx = (W - 1) / 2.0, cy = (H - 1) / 2.0;
    const struct {
        const char* name;
        Warp warp;
    } pairs[] = {
        {"waves",
         [](double x, double y, double* sx, double* sy) {
             *sx = x + 24.0 * std::sin(2 * M_PI * y / 180.0);
             *sy = y + 16.0 * std::sin(2 * M_PI * x / 320.0);
         }},
        {"ripples",
         [cx, cy](double x, double y, double* sx, double* sy) {
             const double dx = x - cx, dy = y - cy, r = std::sqrt(dx * dx + dy * dy);
             // rings every 56 pixels, fading towards the corners
             const double d = r > 0 ? 10.0 * std::sin(2 * M_PI * r / 56.0) * std::exp(-r / 700.0) / r : 0.0;
             *sx = x + dx * d;
             *sy = y + dy * d;
         }},
        {"swirl",
         [cx, cy](double x, double y, double* sx, double* sy) {
             const double dx = x - cx, dy = y - cy, r = std::sqrt(dx * dx + dy * dy), radius = 340.0;
             const double t = r < radius ? 1.0 - r / radius : 0.0;
             const double a = 2.4 * t * t, c = std::cos(a), s = std::sin(a);
             *sx = cx + dx * c - dy * s;
             *sy = cy + dx * s + dy * c;
         }},
        {"bulge",
         [cx, cy](double x, double y, double* sx, double* sy) {
             const double dx = x - cx, dy = y - cy, r = std::sqrt(dx * dx + dy * dy), radius = 330.0;
             // inside the circle the source lies nearer the centre: a magnifying lens
             const double k = r < radius ? std::pow(r / radius, 0.6) : 1.0;
             *sx = cx + dx * k;
             *sy = cy + dy * k;
         }},
    };
    std::string map_list;
    for (const auto& p : pairs) {
        std::vector<uint8_t> xs, ys;
        warp_pair(p.warp, &xs, &ys);
        const std::string xn = std::string(p.name) + "_x.tga", yn = std::string(p.name) + "_y.tga";
        ok = tga_write_file(maps + xn, W, H, 8, xs) && ok;
        ok = tga_write_file(maps + yn, W, H, 8, ys) && ok;
        map_list += xn + " " + yn + "\r\n";
    }
    ok = write_file(maps + "list.txt", map_list.data(), map_list.size()) && ok;
    if (!ok) {
        fprintf(stderr, "gen_posteffects: writing under %s failed\n", root.c_str());
        return 1;
    }
    return 0;
}
