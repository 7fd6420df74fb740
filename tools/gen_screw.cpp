// gen_screw OUTDIR: screw's dots and shifter's maps.
//   screw\1\dot1.tga .. dot3.tga   32-bit 600 x 600 glows (warm, cool, green), drawn at centre - 300
//   shifter\twirl_x.jpg, twirl_y.jpg   8-bit grey 1280 x 720: a gentle swirl about the centre
//                                      (128 and 0 leave a pixel where it is)
//   shifter\shift.jpg              8-bit grey 1280 x 720: soft diagonal waves of 0 .. 64
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>


#include "tools/jpeg_write.h"
#include "tools/tga_write.h"

namespace {

constexpr int DOT = 600;
constexpr int MAP_W = 1280, MAP_H = 720;

uint8_t to_byte(double v) {
    if (v < 0) v = 0;
    if (v > 255) v = 255;
    return (uint8_t)std::lround(v);
}

bool dot(const std::string& path, double r, double g, double b) {
    std::vector<uint8_t> px((size_t)DOT * DOT * 4);
    for (int y = 0; y < DOT; y++)
        for (int x = 0; x < DOT; x++) {
            double dx = (x - DOT / 2 + 0.5) / (DOT / 2), dy = (y - DOT / 2 + 0.5) / (DOT / 2);
            double d = std::sqrt(dx * dx + dy * dy);
            double k = d >= 1.0 ? 0.0 : std::pow(1.0 - d, 3.0);
            uint8_t* p = &px[((size_t)y * DOT + x) * 4];
            p[0] = to_byte(b * k);
            p[1] = to_byte(g * k);
            p[2] = to_byte(r * k);
            p[3] = to_byte(255 * k);
        }
    return tga_write_file(path, DOT, DOT, 32, px);
}

bool jpeg_gray(const std::string& path, const std::vector<uint8_t>& px) {
    return jpeg_write_file(path, MAP_W, MAP_H, true, 95, px);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: gen_screw OUTDIR\n");
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    bool ok = dot(dir + "screw/1/dot1.tga", 255, 160, 60) && dot(dir + "screw/1/dot2.tga", 80, 160, 255) &&
              dot(dir + "screw/1/dot3.tga", 90, 255, 120);
    // the map moves x by tx / 32 - 4 and y by ty / 32: a tangential pull of up to 3 pixels
    std::vector<uint8_t> tx((size_t)MAP_W * MAP_H), ty(tx.size()), shift(tx.size());
    for (int y = 0; y < MAP_H; y++)
        for (int x = 0; x < MAP_W; x++) {
            double dx = (x - MAP_W / 2.0) / (MAP_H / 2.0), dy = (y - MAP_H / 2.0) / (MAP_H / 2.0);
            double k = std::exp(-(dx * dx + dy * dy) * 1.5);
            size_t i = (size_t)y * MAP_W + x;
            tx[i] = to_byte(128 - 96 * k * dy);
            ty[i] = to_byte(std::fabs(96 * k * dx));
            shift[i] = to_byte(32 + 32 * std::sin((x + y) / 40.0));
        }
    ok = ok && jpeg_gray(dir + "shifter/twirl_x.jpg", tx) && jpeg_gray(dir + "shifter/twirl_y.jpg", ty) &&
         jpeg_gray(dir + "shifter/shift.jpg", shift);
    if (!ok) {
        fprintf(stderr, "gen_screw: cannot write the pictures\n");
        return 1;
    }
    return 0;
}
