// gen_fadermaps OUTDIR [WIDTH HEIGHT]: the fader maps and the motion-blur mask, 8-bit grey TGA at
// the render size (1280 x 720 unless given).
//   vellantrope\fadermaps\*.tga     the maps that data/vellantrope/fadermaps/list.txt names
//   vellantrope\motionblur\mask.tga a soft radial mask, bright in the middle
//
// The map transitions show B first where a map is brightest: value 255 goes over at the lowest
// fader level, value 0 only at the top. So each map is drawn with its starting place at 255.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/tga_write.h"

namespace {

constexpr double TWO_PI = 6.283185306;

struct Size {
    int w, h;
};

uint8_t level_of(double v) {  // 0..1 to a byte
    if (v < 0) v = 0;
    if (v > 1) v = 1;
    return (uint8_t)std::lround(v * 255.0);
}

using Shape = double (*)(int x, int y, Size s);  // 1 = first to show B

double wipe_lr(int x, int, Size s) { return 1.0 - (double)x / (s.w - 1); }
double wipe_tb(int, int y, Size s) { return 1.0 - (double)y / (s.h - 1); }

double radial(int x, int y, Size s) {
    const double dx = x - (s.w - 1) / 2.0, dy = y - (s.h - 1) / 2.0;
    const double corner = std::sqrt(((s.w - 1) / 2.0) * ((s.w - 1) / 2.0) + ((s.h - 1) / 2.0) * ((s.h - 1) / 2.0));
    return 1.0 - std::sqrt(dx * dx + dy * dy) / corner;
}

double diamond(int x, int y, Size s) {
    const double dx = std::fabs(x - (s.w - 1) / 2.0) / ((s.w - 1) / 2.0);
    const double dy = std::fabs(y - (s.h - 1) / 2.0) / ((s.h - 1) / 2.0);
    return 1.0 - (dx + dy) / 2.0;
}

// A hand sweeping clockwise from twelve o'clock.
double clock_sweep(int x, int y, Size s) {
    const double dx = x - (s.w - 1) / 2.0, dy = y - (s.h - 1) / 2.0;
    double a = std::atan2(dx, -dy);  // 0 at the top, growing clockwise
    if (a < 0) a += TWO_PI;
    return 1.0 - a / TWO_PI;
}

// Horizontal blinds, fifteen of them, each closing from its top edge.
double blinds(int, int y, Size s) {
    const int band = s.h / 15 > 1 ? s.h / 15 : 2;
    return 1.0 - (double)(y % band) / (band - 1);
}

// Squares of a sixteenth of the width: one colour of the board grows from the square centres
// first, the other follows.
double checker(int x, int y, Size s) {
    const int cell = s.w / 16 > 1 ? s.w / 16 : 2;
    const double half = (cell - 1) / 2.0;
    const double dx = std::fabs(x % cell - half) / half, dy = std::fabs(y % cell - half) / half;
    const double inside = 1.0 - (dx > dy ? dx : dy);  // 1 at the centre, 0 at the edge
    const bool first = ((x / cell) + (y / cell)) % 2 == 0;
    return first ? 0.5 + inside / 2.0 : inside / 2.0;
}

uint32_t noise_state = 0x9E3779B9u;
double noise(int, int, Size) {
    noise_state ^= noise_state << 13;
    noise_state ^= noise_state >> 17;
    noise_state ^= noise_state << 5;
    return (noise_state >> 8) / 16777215.0;
}

double zero(int, int, Size) { return 0.0; }

// Full inside 0.35 of the half sizes, nothing from the edges on, smooth between.
double soft_mask(int x, int y, Size s) {
    const double dx = (x - (s.w - 1) / 2.0) / (s.w / 2.0), dy = (y - (s.h - 1) / 2.0) / (s.h / 2.0);
    const double d = std::sqrt(dx * dx + dy * dy);
    double t = (d - 0.35) / (1.0 - 0.35);
    if (t < 0) t = 0;
    if (t > 1) t = 1;
    return 1.0 - t * t * (3.0 - 2.0 * t);
}

bool write_map(const std::string& path, Size s, Shape shape) {
    std::vector<uint8_t> pixels((size_t)s.w * s.h);
    for (int y = 0; y < s.h; y++)
        for (int x = 0; x < s.w; x++) pixels[(size_t)y * s.w + x] = level_of(shape(x, y, s));
    if (!tga_write_file(path, s.w, s.h, 8, pixels)) {
        fprintf(stderr, "gen_fadermaps: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        fprintf(stderr, "usage: gen_fadermaps OUTDIR [WIDTH HEIGHT]\n");
        return 2;
    }
    Size s = {1280, 720};
    if (argc == 4) {
        s.w = atoi(argv[2]);
        s.h = atoi(argv[3]);
        if (s.w < 32 || s.h < 24) {
            fprintf(stderr, "gen_fadermaps: %dx%d is too small\n", s.w, s.h);
            return 2;
        }
    }
    const std::string maps = std::string(argv[1]) + "/vellantrope/fadermaps/";
    const struct {
        const char* file;
        Shape shape;
    } rows[] = {
        {"wipe_lr.tga", wipe_lr}, {"wipe_tb.tga", wipe_tb}, {"radial.tga", radial},   {"diamond.tga", diamond},
        {"clock.tga", clock_sweep}, {"blinds.tga", blinds}, {"checker.tga", checker}, {"noise.tga", noise},
        {"zero.tga", zero},
    };
    bool ok = true;
    for (const auto& r : rows) ok = write_map(maps + r.file, s, r.shape) && ok;
    ok = write_map(std::string(argv[1]) + "/vellantrope/motionblur/mask.tga", s, soft_mask) && ok;
    return ok ? 0 : 1;
}
