// gen_splash BOLD_TTF REGULAR_TTF OUTDIR: the loader splash, 384 x 256.
//   vellantrope\splash.tga       24 bits: the title over rings of light, black towards the edges
//   vellantrope\splash_mask.tga  8 bits: how much of the desktop shows through (255 at the edges,
//                                dark behind the title), also the weight of the pulsing light
// The log lines are printed from x 30 between y 124 and 166, so that band stays quiet.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/tga_write.h"

constexpr int W = 384;
constexpr int H = 256;

struct Layer {
    std::vector<float> v = std::vector<float>(W * H, 0.0f);
    float& at(int x, int y) { return v[y * W + x]; }
};

// Draws text into a coverage layer, its box centred on cx with the baseline at y.
static bool draw_text(const char* font, int size, const char* text, int cx, int baseline, Layer* layer) {
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library)) return false;
    if (FT_New_Face(library, font, 0, &face)) {
        FT_Done_FreeType(library);
        return false;
    }
    FT_Set_Pixel_Sizes(face, 0, (FT_UInt)size);
    int width = 0;
    for (const char* p = text; *p; p++)
        if (!FT_Load_Char(face, (FT_ULong)(unsigned char)*p, FT_LOAD_DEFAULT)) width += (int)(face->glyph->advance.x >> 6);
    int pen = cx - width / 2;
    for (const char* p = text; *p; p++) {
        if (FT_Load_Char(face, (FT_ULong)(unsigned char)*p, FT_LOAD_RENDER)) continue;
        FT_GlyphSlot g = face->glyph;
        for (unsigned r = 0; r < g->bitmap.rows; r++)
            for (unsigned c = 0; c < g->bitmap.width; c++) {
                int x = pen + g->bitmap_left + (int)c;
                int y = baseline - g->bitmap_top + (int)r;
                if (x < 0 || y < 0 || x >= W || y >= H) continue;
                float a = g->bitmap.buffer[r * g->bitmap.pitch + c] / 255.0f;
                layer->at(x, y) = std::max(layer->at(x, y), a);
            }
        pen += (int)(g->advance.x >> 6);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return true;
}

// Three passes of a box blur approximate the soft glow around the letters.
static Layer blur(const Layer& in, int radius) {
    Layer a = in, b;
    for (int pass = 0; pass < 3; pass++) {
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                float s = 0;
                for (int d = -radius; d <= radius; d++) s += a.v[y * W + std::clamp(x + d, 0, W - 1)];
                b.v[y * W + x] = s / (2 * radius + 1);
            }
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                float s = 0;
                for (int d = -radius; d <= radius; d++) s += b.v[std::clamp(y + d, 0, H - 1) * W + x];
                a.v[y * W + x] = s / (2 * radius + 1);
            }
    }
    return a;
}

static uint8_t to_byte(float v) { return (uint8_t)std::clamp((int)std::lround(v * 255.0f), 0, 255); }

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: gen_splash BOLD_TTF REGULAR_TTF OUTDIR\n");
        return 2;
    }
    Layer title, subtitle;
    if (!draw_text(argv[1], 46, "QUORVANE", W / 2, 90, &title) ||
        !draw_text(argv[2], 13, "vellantrope  ::  pellox collective", W / 2, 226, &subtitle)) {
        fprintf(stderr, "gen_splash: cannot render with %s / %s\n", argv[1], argv[2]);
        return 1;
    }
    Layer glow = blur(title, 4);

    std::vector<uint8_t> picture(W * H * 3), mask(W * H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            float dx = (x - W / 2 + 0.5f) / (W / 2.0f);
            float dy = (y - H / 2 + 0.5f) / (H / 2.0f);
            float r = std::sqrt(dx * dx + dy * dy);
            // a rounded rectangle that fades to nothing at the rim, so the splash melts into the desktop
            float box = std::pow(std::pow(std::fabs(dx), 4.0f) + std::pow(std::fabs(dy), 4.0f), 0.25f);
            float inner = std::clamp((1.0f - box) / 0.25f, 0.0f, 1.0f);
            float ring = 0.5f + 0.5f * std::cos(r * 38.0f);
            ring = std::pow(ring, 12.0f) * 0.22f * inner;
            float t = x / (float)(W - 1);
            // title colour runs from cyan to violet across the picture
            float tr = 0.35f + 0.55f * t, tg = 0.85f - 0.45f * t, tb = 1.0f;
            float letters = title.at(x, y), halo = glow.at(x, y) * 0.9f, small = subtitle.at(x, y);
            float red = ring * 0.3f + halo * tr * 0.6f + letters * (0.55f + 0.45f * tr) + small * 0.7f;
            float green = ring * 0.55f + halo * tg * 0.6f + letters * (0.55f + 0.45f * tg) + small * 0.75f;
            float blue = ring * 0.9f + halo * tb * 0.6f + letters * (0.55f + 0.45f * tb) + small * 0.85f;
            uint8_t* p = &picture[(y * W + x) * 3];
            p[0] = to_byte(blue * inner);
            p[1] = to_byte(green * inner);
            p[2] = to_byte(red * inner);
            mask[y * W + x] = to_byte(0.18f + 0.82f * (1.0f - inner));
        }
    std::string dir = std::string(argv[3]) + "/vellantrope/";
    if (!tga_write_file(dir + "splash.tga", W, H, 24, picture) ||
        !tga_write_file(dir + "splash_mask.tga", W, H, 8, mask)) {
        fprintf(stderr, "gen_splash: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
