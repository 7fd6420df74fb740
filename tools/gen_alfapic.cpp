// gen_alfapic OUTDIR: alfapic's own pictures, 32-bit TGA under OUTDIR/alfapic/.
//
// alfapic pans a window of the render size over pictures larger than the screen and pastes
// pictures by their alpha, so: a 1600 x 900 horizon to pan over, a 1280 x 720 aurora, and a
// 1280 x 720 halo whose alpha falls off softly to nothing, for the rotated and the alpha layers.
// Smooth shapes only, so the packed pictures stay small.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/tga_write.h"

namespace {

constexpr double TAU = 6.283185306;

uint8_t to_byte(double v) { return (uint8_t)std::clamp((int)std::lround(v * 255.0), 0, 255); }

struct Image {
    int w, h;
    std::vector<uint8_t> bytes;
    Image(int width, int height) : w(width), h(height), bytes((size_t)width * height * 4, 0) {}
    void set(int x, int y, double r, double g, double b, double a) {
        uint8_t* p = &bytes[((size_t)y * w + x) * 4];
        p[0] = to_byte(b);
        p[1] = to_byte(g);
        p[2] = to_byte(r);
        p[3] = to_byte(a);
    }
    bool write(const std::string& path) const { return tga_write_file(path, w, h, 32, bytes); }
};

double smooth(double e0, double e1, double x) {
    double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// Dusk sky over a glowing grid plain, a sun on the horizon: wide enough to pan across.
Image horizon() {
    Image im(1600, 900);
    const double hy = 560.0;
    for (int y = 0; y < im.h; y++)
        for (int x = 0; x < im.w; x++) {
            double r, g, b;
            if (y < hy) {
                double t = y / hy;
                r = 0.10 + 0.85 * t * t;
                g = 0.05 + 0.30 * t * t * t;
                b = 0.30 + 0.25 * (1.0 - t);
                double dx = x - 800.0, dy = y - hy;
                double d = std::sqrt(dx * dx + dy * dy);
                double sun = 1.0 - smooth(150.0, 160.0, d);
                // the sun's bands thin out towards its foot
                double band = std::fmod(hy - y, 26.0) < 26.0 * (hy - y) / 160.0 ? 1.0 : 0.0;
                sun *= y < hy - 100 ? 1.0 : band;
                r += sun * (1.0 - r);
                g += sun * (0.75 - g) * (1.0 - (hy - y) / 160.0 * 0.5);
                b += sun * (0.25 - b);
            } else {
                // a ground plane: screen distance from the vanishing point grows with depth
                double depth = (y - hy + 1.0) / (im.h - hy);
                double gx = (x - 800.0) / (depth * 120.0);
                double lx = std::fabs(gx - std::round(gx)) * depth * 120.0;
                double gz = 4.0 / depth;
                double lz = std::fabs(gz - std::round(gz)) * depth * depth * (im.h - hy) / 4.0;
                // fading into the haze where the lines crowd together
                double line = std::max(1.0 - smooth(0.5, 2.0, lx), 1.0 - smooth(0.5, 2.0, lz)) * smooth(0.02, 0.3, depth);
                r = 0.08 + 0.10 * depth + 0.90 * line;
                g = 0.02 + 0.30 * line * depth;
                b = 0.18 + 0.15 * depth + 0.80 * line;
            }
            im.set(x, y, r, g, b, 1.0);
        }
    return im;
}

// Curtains of light over a night sky.
Image aurora() {
    Image im(1280, 720);
    for (int y = 0; y < im.h; y++)
        for (int x = 0; x < im.w; x++) {
            double u = x / 1280.0, v = y / 720.0;
            double r = 0.02, g = 0.03 + 0.05 * v, b = 0.10 + 0.10 * v;
            for (int k = 0; k < 3; k++) {
                double centre = 0.35 + 0.12 * k + 0.08 * std::sin(TAU * (u * (1.3 + 0.4 * k) + 0.2 * k));
                double curtain = std::exp(-std::pow((v - centre) / (0.05 + 0.02 * k), 2.0));
                double rays = 0.6 + 0.4 * std::sin(TAU * u * (18.0 + 7.0 * k)) * std::sin(TAU * u * 5.0 + k);
                double s = curtain * rays;
                r += s * (0.15 + 0.35 * k);
                g += s * (0.90 - 0.25 * k);
                b += s * (0.45 + 0.20 * k);
            }
            im.set(x, y, r, g, b, 1.0);
        }
    return im;
}

// A ring of colour with a soft alpha edge inside and out; transparent beyond.
Image halo() {
    Image im(1280, 720);
    for (int y = 0; y < im.h; y++)
        for (int x = 0; x < im.w; x++) {
            double dx = x - 640.0, dy = y - 360.0;
            double d = std::sqrt(dx * dx + dy * dy);
            double a = smooth(150.0, 210.0, d) * (1.0 - smooth(300.0, 350.0, d));
            double angle = std::atan2(dy, dx) / TAU + 0.5;
            double r = 0.5 + 0.5 * std::cos(TAU * angle);
            double g = 0.5 + 0.5 * std::cos(TAU * (angle - 1.0 / 3.0));
            double b = 0.5 + 0.5 * std::cos(TAU * (angle - 2.0 / 3.0));
            // a bright inner rim
            double rim = std::exp(-std::pow((d - 215.0) / 12.0, 2.0));
            im.set(x, y, r + rim, g + rim, b + rim, std::max(a, rim * 0.9));
        }
    return im;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: gen_alfapic OUTDIR\n");
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/alfapic/";
    bool ok = horizon().write(dir + "horizon.tga") && aurora().write(dir + "aurora.tga") &&
              halo().write(dir + "halo.tga");
    if (!ok) {
        fprintf(stderr, "gen_alfapic: cannot write under %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
