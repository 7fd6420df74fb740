// gen_pictures BOLD_TTF OUTDIR: the rotozoom textures, 32-bit TGA under OUTDIR/rotozoom/.
//
// Rotozoom tiles its textures endlessly, so every one of them wraps seamlessly: each pattern is
// periodic in the tile's width and height. Plasmas, gradients and patterns are 256 x 256; the
// lettering tiles are stored transposed (the layer mapping shows a texture transposed at angle 0),
// so that their words read upright on the screen when the layer does not turn.
//
// Alpha carries a soft coverage where it means something (dots, lettering), 255 elsewhere; the
// show's "alfa" transition uses it.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/tga_write.h"

namespace {

constexpr double TAU = 6.283185306;

struct Colour {
    double r, g, b;
};

Colour mix(Colour a, Colour b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// A smooth cyclic palette: a + b cos(2 pi (c t + d)) per channel.
struct Palette {
    Colour a, b, c, d;
    Colour at(double t) const {
        return {a.r + b.r * std::cos(TAU * (c.r * t + d.r)), a.g + b.g * std::cos(TAU * (c.g * t + d.g)),
                a.b + b.b * std::cos(TAU * (c.b * t + d.b))};
    }
};

Colour hue(double h) {
    h -= std::floor(h);
    double r = std::fabs(h * 6.0 - 3.0) - 1.0, g = 2.0 - std::fabs(h * 6.0 - 2.0), b = 2.0 - std::fabs(h * 6.0 - 4.0);
    return {std::clamp(r, 0.0, 1.0), std::clamp(g, 0.0, 1.0), std::clamp(b, 0.0, 1.0)};
}

uint8_t to_byte(double v) { return (uint8_t)std::clamp((int)std::lround(v * 255.0), 0, 255); }

class Texture {
public:
    Texture(int w, int h) : w_(w), h_(h), bytes_((size_t)w * h * 4, 0) {}
    int width() const { return w_; }
    int height() const { return h_; }
    void set(int x, int y, Colour c, double alpha = 1.0) {
        uint8_t* p = &bytes_[((size_t)y * w_ + x) * 4];
        p[0] = to_byte(c.b);
        p[1] = to_byte(c.g);
        p[2] = to_byte(c.r);
        p[3] = to_byte(alpha);
    }
    bool write(const std::string& path) const { return tga_write_file(path, w_, h_, 32, bytes_); }

private:
    int w_, h_;
    std::vector<uint8_t> bytes_;
};

// Angles of a point on the tile: one full turn across the width and one down the height.
struct Phase {
    double x, y;
};
Phase phase(int x, int y, int w, int h) { return {TAU * x / w, TAU * y / h}; }

// Plasma from sines whose frequencies are whole turns per tile, with a warp that is periodic too.
double plasma(Phase p, int variant) {
    double v = std::sin(2 * p.x + 1.3 * std::sin(p.y + variant)) + std::sin(3 * p.y + 0.9 * std::cos(2 * p.x)) +
               std::sin(p.x + p.y + variant * 0.7) + 0.6 * std::sin(4 * p.x - 2 * p.y + std::sin(3 * p.x));
    return 0.5 + v / 6.8;
}

Texture make_plasma(const Palette& palette, int variant) {
    Texture t(256, 256);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) t.set(x, y, palette.at(plasma(phase(x, y, 256, 256), variant)));
    return t;
}

// Rings around the tile's centre, measured on the torus so they meet their neighbours' rings.
Texture make_rings() {
    Texture t(256, 256);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            double dx = std::min(std::abs(x - 128), 256 - std::abs(x - 128)) / 128.0;
            double dy = std::min(std::abs(y - 128), 256 - std::abs(y - 128)) / 128.0;
            double r = std::sqrt(dx * dx + dy * dy);
            double band = 0.5 + 0.5 * std::cos(r * TAU * 4.0);
            Colour c = mix({0.02, 0.0, 0.08}, hue(0.55 + r * 0.35), std::pow(band, 0.6));
            t.set(x, y, c);
        }
    return t;
}

// A rainbow running diagonally: one hue turn across the tile in each direction.
Texture make_rainbow() {
    Texture t(256, 256);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            Phase p = phase(x, y, 256, 256);
            double shade = 0.8 + 0.2 * std::cos(2 * p.x - 2 * p.y);
            Colour c = hue((x + y) / 256.0);
            t.set(x, y, {c.r * shade, c.g * shade, c.b * shade});
        }
    return t;
}

// Dusk: a gradient from deep blue to orange and back down the tile, with a ripple across it.
Texture make_dusk() {
    Texture t(256, 256);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            Phase p = phase(x, y, 256, 256);
            double v = 0.5 - 0.5 * std::cos(p.y + 0.25 * std::sin(3 * p.x));
            Colour c = v < 0.5 ? mix({0.05, 0.02, 0.25}, {0.75, 0.15, 0.45}, v * 2)
                               : mix({0.75, 0.15, 0.45}, {1.0, 0.7, 0.2}, v * 2 - 1);
            t.set(x, y, c);
        }
    return t;
}

// A checkerboard of 8 x 8 bevelled cells.
Texture make_checker() {
    Texture t(256, 256);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            int cx = x % 32, cy = y % 32;
            bool light = ((x / 32) + (y / 32)) % 2 == 0;
            double edge = std::min(std::min(cx, 31 - cx), std::min(cy, 31 - cy)) / 4.0;
            double bevel = std::min(edge, 1.0);
            double lit = cx < cy ? 0.75 : 1.0;  // the lower left half of a bevel is in shadow
            Colour base = light ? Colour{0.95, 0.92, 0.85} : Colour{0.12, 0.14, 0.3};
            double k = bevel < 1.0 ? lit * (0.6 + 0.4 * bevel) : 1.0;
            t.set(x, y, {base.r * k, base.g * k, base.b * k});
        }
    return t;
}

// Truchet tiles: in each 32-pixel cell two quarter arcs join opposite corners, turned by a fixed
// pseudo-random bit per cell, so the arcs run on as endless curves.
Texture make_truchet() {
    Texture t(256, 256);
    uint32_t seed = 12345;
    int flip[8][8];
    for (auto& row : flip)
        for (int& f : row) {
            seed = seed * 1103515245u + 12345u;
            f = (seed >> 16) & 1;
        }
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            int cx = x % 32, cy = y % 32;
            double u = cx + 0.5, v = cy + 0.5;
            if (flip[y / 32][x / 32]) u = 32 - u;
            double d1 = std::fabs(std::hypot(u, v) - 16.0);
            double d2 = std::fabs(std::hypot(32 - u, 32 - v) - 16.0);
            double d = std::min(d1, d2);
            double line = std::clamp(1.0 - (d - 3.0) / 1.5, 0.0, 1.0);
            double glow = std::exp(-d * d / 60.0);
            Colour c = mix({0.03, 0.05, 0.1}, {0.1, 0.9, 0.8}, glow * 0.5);
            t.set(x, y, mix(c, {0.9, 1.0, 0.95}, line));
        }
    return t;
}

// Woven ribbons: horizontal and vertical bands crossing over and under each other.
Texture make_weave() {
    Texture t(256, 256);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            Phase p = phase(x, y, 256, 256);
            double h = std::sin(4 * p.y), v = std::sin(4 * p.x);
            bool over = (std::sin(4 * p.x) * std::sin(4 * p.y)) > 0;  // which ribbon lies on top
            double sh = 0.55 + 0.45 * std::fabs(std::cos(2 * p.x + (over ? 0 : 1.6)));
            Colour warp = {0.85 * sh, 0.25 * sh, 0.2 * sh}, weft = {0.95 * sh, 0.8 * sh, 0.3 * sh};
            Colour c = (over ? std::fabs(h) > 0.2 : std::fabs(v) <= 0.2) ? warp : weft;
            double gap = std::min(std::fabs(std::cos(4 * p.x)), std::fabs(std::cos(4 * p.y)));
            double k = gap < 0.08 ? 0.35 : 1.0;
            t.set(x, y, {c.r * k, c.g * k, c.b * k});
        }
    return t;
}

// Glowing dots on a hexagonal lattice of 8 x 8 (every other row shifted by half a cell).
Texture make_dots() {
    Texture t(256, 256);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            double best = 1e9;
            for (int row = -1; row <= 8; row++)
                for (int col = -1; col <= 8; col++) {
                    double cx = col * 32 + 16 + (row % 2 ? 16 : 0), cy = row * 32 + 16;
                    double dx = std::fabs(x + 0.5 - cx), dy = std::fabs(y + 0.5 - cy);
                    dx = std::min(dx, 256 - dx);
                    dy = std::min(dy, 256 - dy);
                    best = std::min(best, dx * dx + dy * dy);
                }
            double d = std::sqrt(best);
            double core = std::clamp((10.0 - d) / 2.0, 0.0, 1.0);
            double glow = std::exp(-d * d / 70.0);
            Colour c = mix({0.0, 0.0, 0.0}, {1.0, 0.35, 0.6}, glow);
            t.set(x, y, mix(c, {1.0, 0.95, 0.9}, core), std::max(core, glow));
        }
    return t;
}

// Marble: veins of a sine bent by periodic value noise.
double lattice(int x, int y, int period, uint32_t salt) {
    x = ((x % period) + period) % period;
    y = ((y % period) + period) % period;
    uint32_t h = (uint32_t)x * 374761393u + (uint32_t)y * 668265263u + salt * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
}
double value_noise(double x, double y, int period, uint32_t salt) {
    int x0 = (int)std::floor(x), y0 = (int)std::floor(y);
    double fx = x - x0, fy = y - y0;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    double a = lattice(x0, y0, period, salt), b = lattice(x0 + 1, y0, period, salt);
    double c = lattice(x0, y0 + 1, period, salt), d = lattice(x0 + 1, y0 + 1, period, salt);
    return a + (b - a) * fx + (c - a) * fy + (a - b - c + d) * fx * fy;
}
Texture make_marble() {
    Texture t(256, 256);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            double n = 0, amplitude = 1, total = 0;
            for (int octave = 0, period = 4; octave < 5; octave++, period *= 2, amplitude *= 0.5) {
                n += amplitude * value_noise(x * period / 256.0, y * period / 256.0, period, (uint32_t)octave + 1);
                total += amplitude;
            }
            n /= total;
            Phase p = phase(x, y, 256, 256);
            double vein = std::pow(std::fabs(std::sin(p.x + 2 * p.y + n * 9.0)), 0.35);
            t.set(x, y, mix({0.35, 0.1, 0.45}, {0.95, 0.93, 1.0}, vein));
        }
    return t;
}

// Lettering: the text drawn once into a width x height coverage picture, then tiled.
bool draw_text(const char* font, const char* text, int width, int height, int size, std::vector<double>* out) {
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library)) return false;
    if (FT_New_Face(library, font, 0, &face)) {
        FT_Done_FreeType(library);
        return false;
    }
    FT_Set_Pixel_Sizes(face, 0, (FT_UInt)size);
    int advance = 0;
    for (const char* p = text; *p; p++)
        if (!FT_Load_Char(face, (FT_ULong)(unsigned char)*p, FT_LOAD_DEFAULT)) advance += (int)(face->glyph->advance.x >> 6);
    int pen = (width - advance) / 2;
    int baseline = height / 2 + (int)(face->size->metrics.ascender >> 6) / 2 - size / 8;
    out->assign((size_t)width * height, 0.0);
    for (const char* p = text; *p; p++) {
        if (FT_Load_Char(face, (FT_ULong)(unsigned char)*p, FT_LOAD_RENDER)) continue;
        FT_GlyphSlot g = face->glyph;
        for (unsigned r = 0; r < g->bitmap.rows; r++)
            for (unsigned c = 0; c < g->bitmap.width; c++) {
                int x = pen + g->bitmap_left + (int)c, y = baseline - g->bitmap_top + (int)r;
                // wrap, so a glyph that crosses the tile's edge goes on in the next tile
                x = ((x % width) + width) % width;
                y = ((y % height) + height) % height;
                double a = g->bitmap.buffer[r * g->bitmap.pitch + c] / 255.0;
                (*out)[(size_t)y * width + x] = std::max((*out)[(size_t)y * width + x], a);
            }
        pen += (int)(g->advance.x >> 6);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return true;
}

// A soft shadow of the letters: a few box-blur passes that wrap around the tile.
std::vector<double> wrap_blur(const std::vector<double>& in, int w, int h, int radius) {
    std::vector<double> a = in, b(in.size());
    for (int pass = 0; pass < 3; pass++) {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                double s = 0;
                for (int d = -radius; d <= radius; d++) s += a[(size_t)y * w + ((x + d + w) % w)];
                b[(size_t)y * w + x] = s / (2 * radius + 1);
            }
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                double s = 0;
                for (int d = -radius; d <= radius; d++) s += b[(size_t)((y + d + h) % h) * w + x];
                a[(size_t)y * w + x] = s / (2 * radius + 1);
            }
    }
    return a;
}

// The text picture is width x height as it reads; the texture holds it transposed.
bool make_lettering(const char* font, const char* text, int width, int height, int size, Colour ink, Colour ground1,
                    Colour ground2, Texture* out) {
    std::vector<double> letters;
    if (!draw_text(font, text, width, height, size, &letters)) return false;
    std::vector<double> halo = wrap_blur(letters, width, height, 5);
    *out = Texture(height, width);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            Phase p = phase(x, y, width, height);
            double g = 0.5 + 0.5 * std::sin(p.x + 0.5 * std::sin(p.y));
            Colour ground = mix(ground1, ground2, g);
            double l = letters[(size_t)y * width + x], s = std::min(1.0, halo[(size_t)y * width + x] * 1.6);
            Colour c = mix(mix(ground, {0, 0, 0}, s * 0.7), ink, l);
            out->set(y, x, c, 0.3 + 0.7 * std::max(l, s));
        }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: gen_pictures BOLD_TTF OUTDIR\n");
        return 2;
    }
    const char* font = argv[1];
    std::string dir = std::string(argv[2]) + "/rotozoom/";

    const Palette fire = {{0.5, 0.3, 0.15}, {0.5, 0.35, 0.2}, {1.0, 1.0, 1.0}, {0.0, 0.1, 0.2}};
    const Palette ice = {{0.3, 0.5, 0.7}, {0.3, 0.4, 0.3}, {1.0, 1.0, 1.0}, {0.6, 0.5, 0.45}};
    const Palette acid = {{0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, {2.0, 1.0, 1.0}, {0.5, 0.2, 0.25}};

    struct Out {
        const char* name;
        Texture texture;
    };
    std::vector<Out> outs;
    outs.push_back({"plasma_fire.tga", make_plasma(fire, 0)});
    outs.push_back({"plasma_ice.tga", make_plasma(ice, 1)});
    outs.push_back({"plasma_acid.tga", make_plasma(acid, 2)});
    outs.push_back({"rings.tga", make_rings()});
    outs.push_back({"rainbow.tga", make_rainbow()});
    outs.push_back({"dusk.tga", make_dusk()});
    outs.push_back({"checker.tga", make_checker()});
    outs.push_back({"truchet.tga", make_truchet()});
    outs.push_back({"weave.tga", make_weave()});
    outs.push_back({"dots.tga", make_dots()});
    outs.push_back({"marble.tga", make_marble()});
    Texture quorvane(1, 1), vellantrope(1, 1);
    if (!make_lettering(font, "QUORVANE", 512, 128, 72, {1.0, 0.95, 0.8}, {0.35, 0.05, 0.4}, {0.05, 0.15, 0.45},
                        &quorvane) ||
        !make_lettering(font, "VELLANTROPE", 512, 128, 58, {0.8, 1.0, 0.95}, {0.05, 0.3, 0.3}, {0.3, 0.1, 0.05},
                        &vellantrope)) {
        fprintf(stderr, "gen_pictures: cannot render with %s\n", font);
        return 1;
    }
    outs.push_back({"quorvane.tga", quorvane});
    outs.push_back({"vellantrope.tga", vellantrope});

    for (const Out& o : outs)
        if (!o.texture.write(dir + o.name)) {
            fprintf(stderr, "gen_pictures: cannot write %s%s\n", dir.c_str(), o.name);
            return 1;
        }
    return 0;
}
