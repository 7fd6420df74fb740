// gen_pellox: the maker logo's data. pellox.3d is the word "VELL" of the 8x8 bitmap font built
// from one box per lit glyph pixel (about 290 units wide, 20 deep, centred); txt3.tga a 256 x 256
// colour texture whose rows scroll through the logo; fontterminal12.tga the 12-row text font
// strip (row 0: glyph segments split by 127, ink 255, 127 at row 12 of column 0); vell_logo.tga
// a 256 x 64 picture of the engine's name.
//
//   gen_pellox OUT_DIR     writes OUT_DIR/pellox/...
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "gfx/font.h"
#include "gfx/model3d_write.h"
#include "tools/tga_write.h"

namespace {

bool glyph_bit(unsigned char c, int x, int y) { return font_8x8_glyphs[c * 8 + y] & (0x80 >> x); }

void add_box(std::vector<Model3dVertex>* v, std::vector<Model3dFace>* f, float x0, float y0, float s, float d) {
    static const int corners[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                      {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    static const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
    const uint16_t base = (uint16_t)v->size();
    for (const auto& c : corners)
        v->push_back({x0 + c[0] * s, y0 + c[1] * s, (c[2] - 0.5f) * d, (x0 + 150) / 300 + c[0] * 0.02f,
                      (y0 + 40) / 80 + c[1] * 0.02f});
    for (const auto& q : quads) {
        f->push_back({(uint16_t)(base + q[0]), (uint16_t)(base + q[1]), (uint16_t)(base + q[2])});
        f->push_back({(uint16_t)(base + q[0]), (uint16_t)(base + q[2]), (uint16_t)(base + q[3])});
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: gen_pellox OUT_DIR\n");
        return 2;
    }
    std::filesystem::path dir = std::filesystem::path(argv[1]) / "pellox";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);

    // the word: 4 glyphs of 8 x 8 cells, 9 units a cell, y up
    const char* word = "VELL";
    const float cell = 9.0f;
    std::vector<Model3dVertex> v;
    std::vector<Model3dFace> f;
    for (int k = 0; word[k]; k++)
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++)
                if (glyph_bit((unsigned char)word[k], x, y))
                    add_box(&v, &f, (k * 8 + x - 16) * cell, (4 - y - 1) * cell, cell, 20.0f);
    const Model3dMesh mesh = {v.data(), (uint32_t)v.size(), f.data(), (uint32_t)f.size()};
    if (model3d_write_file((dir / "pellox.3d").string().c_str(), &mesh, 1) < 0) return 1;

    // texture: bands of colour drifting over the rows, 256 wide
    std::vector<uint8_t> tex(256 * 256 * 4);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            uint8_t* p = &tex[(y * 256 + x) * 4];
            double a = 6.283185306 * y / 256, b = 6.283185306 * x / 256;
            p[0] = (uint8_t)(128 + 120 * sin(a + b));
            p[1] = (uint8_t)(128 + 100 * sin(2 * a + 1.0));
            p[2] = (uint8_t)(160 + 90 * sin(3 * a - b));
            p[3] = 255;
        }
    if (!tga_write_file((dir / "txt3.tga").string(), 256, 256, 32, tex)) return 1;

    // font strip: space, then characters 33..126, each 8 columns and a separator
    const int glyphs = 95, w = glyphs * 9, h = 13;
    std::vector<uint8_t> font((size_t)w * h, 0);
    for (int g = 0; g < glyphs; g++) {
        const int x0 = g * 9;
        font[(size_t)x0 + 8] = 127;
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++)
                if (g > 0 && glyph_bit((unsigned char)(32 + g), x, y)) font[(size_t)(y + 2) * w + x0 + x] = 255;
    }
    font[(size_t)12 * w] = 127;
    if (!tga_write_file((dir / "fontterminal12.tga").string(), w, h, 8, font)) return 1;

    // logo picture: the name twice the font size on a soft glow
    const char* name = "VELLANTROPE";
    std::vector<uint8_t> logo(256 * 64 * 4, 0);
    const int tx = (256 - 11 * 16) / 2, ty = 16;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 256; x++) {
            uint8_t* p = &logo[(y * 256 + x) * 4];
            const int gx = x - tx, gy = y - ty;
            bool ink = gx >= 0 && gy >= 0 && gx < 11 * 16 && gy < 16 &&
                       glyph_bit((unsigned char)name[gx / 16], (gx % 16) / 2, gy / 2);
            const double glow = 40 * exp(-((y - 24.0) * (y - 24.0)) / 200.0);
            p[0] = (uint8_t)(ink ? 255 : glow);
            p[1] = (uint8_t)(ink ? 200 : glow * 0.6);
            p[2] = (uint8_t)(ink ? 120 : glow * 0.3);
            p[3] = 255;
        }
    if (!tga_write_file((dir / "vell_logo.tga").string(), 256, 64, 32, logo)) return 1;
    return 0;
}
