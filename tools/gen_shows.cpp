// gen_shows OUTDIR: the pictures of the presentation and scene sources, TGA under OUTDIR/:
//   tirn/backgrshow, tirn/claimshow, tirn/prodshow, tirn/slideshow, tirn/themeshow (the timed
//   shows), tirn/blockmove (t_bmove), tirn/qrbanner (t_qr), mervix (the credits), blorq/lava and
//   blorq/china (the two plugs).
// Smooth fields, flat panels and lettering from the engine's own 8 x 8 glyphs, so the packed
// pictures stay small. Random bytes come from a fixed generator: the same pictures every build.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/font.h"
#include "tools/tga_write.h"

namespace {

// Each make_ function paints canvases in memory from arithmetic and glyph blocks, then passes them
// to save, or to save8 for one-channel pictures, which write them as TGA. Painting overwrites in
// call order, alpha included, so backgrounds come before lettering. A failed write clears the
// shared ok flag and the run goes on; main turns the flag into the exit code at the end. The other
// shared state, lcg_state, is used by make_qrbanner alone, whose pictures therefore depend on the
// order of its draws.
constexpr double TAU = 6.283185306;

// One stream feeds all the random pictures: adding, removing or reordering a draw changes
// everything drawn after it.
uint32_t lcg_state = 12345;
// Steps the state modulo 2^32 by unsigned wraparound and returns bits 16 to 30, a value of 0 ..
// 32767. The lowest bits of such a generator repeat quickly (bit 0 just alternates), so callers
// that take & 1 or % 16 rely on the shift.
uint32_t lcg() {
    lcg_state = lcg_state * 1103515245u + 12345u;
    return (lcg_state >> 16) & 0x7FFF;
}

// Rounds first and clamps after, so a formula may overshoot: 300 gives 255 and -3 gives 0 instead
// of wrapping.
uint8_t to_byte(double v) { return (uint8_t)std::clamp((int)std::lround(v), 0, 255); }

// A canvas of four bytes a pixel in the order blue, green, red, alpha, row by row from y 0. It
// starts as zeros, which is transparent black, and the overlay pictures rely on that: whatever
// they leave unpainted stays clear.
struct Image {
    int w, h;
    std::vector<uint8_t> bytes;
    Image(int width, int height) : w(width), h(height), bytes((size_t)width * height * 4, 0) {}
    // Points outside the canvas are dropped, so shapes and lettering may run over an edge. The
    // pixel is replaced, not blended, and a is stored as given.
    void set(int x, int y, double r, double g, double b, double a) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        uint8_t* p = &bytes[((size_t)y * w + x) * 4];
        p[0] = to_byte(b);
        p[1] = to_byte(g);
        p[2] = to_byte(r);
        p[3] = to_byte(a);
    }
    // x1 and y1 are exclusive: from x to x + 2 paints two columns, and an empty or reversed range
    // paints nothing.
    void fill_rect(int x0, int y0, int x1, int y1, double r, double g, double b, double a) {
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) set(x, y, r, g, b, a);
    }
    // Text from the 8 x 8 glyphs, each pixel a scale x scale block.
    void text(int x, int y, const char* s, int scale, double r, double g, double b, double a) {
        // Unlit glyph pixels are skipped, so the background shows between the strokes. A character
        // advances 8 * scale pixels and there is no line wrap.
        for (int i = 0; s[i]; i++) {
            // A glyph is eight bytes, one a row, with the top bit leftmost. The cast keeps a
            // character above 127 from giving a negative offset where char is signed.
            const uint8_t* glyph = font_8x8_glyphs + (unsigned char)s[i] * 8;
            for (int row = 0; row < 8; row++)
                for (int col = 0; col < 8; col++)
                    if (glyph[row] & (0x80 >> col))
                        fill_rect(x + (i * 8 + col) * scale, y + row * scale, x + (i * 8 + col + 1) * scale,
                                  y + (row + 1) * scale, r, g, b, a);
        }
    }
    // "BACKGROUND 1" at scale 6 is 12 x 48 = 576 wide, so on a 1280 canvas it starts at 352. A
    // string wider than the canvas starts at a negative x and is clipped at both ends.
    void text_centred(int y, const char* s, int scale, double r, double g, double b, double a) {
        text((w - (int)strlen(s) * 8 * scale) / 2, y, s, scale, r, g, b, a);
    }
    bool write(const std::string& path) const { return tga_write_file(path, w, h, 32, bytes); }
};

bool ok = true;
// Reports the path and carries on, so one run names each picture that failed.
void save(const Image& image, const std::string& path) {
    if (!image.write(path)) {
        fprintf(stderr, "gen_shows: cannot write %s\n", path.c_str());
        ok = false;
    }
}
void save8(int w, int h, const std::vector<uint8_t>& bytes, const std::string& path) {
    if (!tga_write_file(path, w, h, 8, bytes)) {
        fprintf(stderr, "gen_shows: cannot write %s\n", path.c_str());
        ok = false;
    }
}

// A colour field: two hues blended along a slow diagonal wave.
Image field(int w, int h, const double* c0, const double* c1, double phase) {
    Image im(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // The two waves add at most 0.25 each to 0.5, so t stays within 0 .. 1 and the colour
            // between c0 and c1.
            double t = 0.5 + 0.25 * sin(TAU * (x + 0.6 * y) / 1600.0 + phase) + 0.25 * cos(TAU * y / 900.0 - phase);
            im.set(x, y, c0[0] + (c1[0] - c0[0]) * t, c0[1] + (c1[1] - c0[1]) * t, c0[2] + (c1[2] - c0[2]) * t, 255);
        }
    return im;
}

void make_timed_shows(const std::string& out) {
    static const double hues[6][3] = {{20, 60, 140}, {240, 180, 60}, {30, 130, 90},
                                      {220, 80, 60}, {90, 40, 150}, {200, 210, 230}};
    for (int i = 0; i < 4; i++) {
        // Each background starts from the hue the previous one blended towards, which links the
        // four as a series.
        Image bg = field(1280, 720, hues[i], hues[(i + 1) % 6], i * 1.3);
        char label[32];
        snprintf(label, sizeof label, "BACKGROUND %d", i + 1);
        bg.text_centred(330, label, 6, 255, 255, 255, 255);
        save(bg, out + "/tirn/backgrshow/bg" + std::to_string(i + 1) + ".tga");
    }

    Image fair = field(1280, 720, hues[5], hues[0], 0.4);
    for (int x = 0; x < 1280; x += 160) fair.fill_rect(x, 0, x + 2, 720, 60, 70, 90, 255);
    for (int y = 0; y < 720; y += 120) fair.fill_rect(0, y, 1280, y + 2, 60, 70, 90, 255);
    save(fair, out + "/tirn/claimshow/bg_expox.tga");
    static const char* const claims[4] = {"DATA IN MOTION", "SEE THE FLOW", "FAST AND CLEAR", "BUILT TO LAST"};
    for (int i = 0; i < 4; i++) {
        // No background is painted here: the claim is lettering on a clear canvas, to be laid over
        // another picture.
        Image claim(1280, 720);
        claim.text_centred(300, claims[i], 8, 20, 30, 60, 255);
        save(claim, out + "/tirn/claimshow/claim" + std::to_string(i + 1) + ".tga");
    }
    Image shine(1280, 720);
    for (int y = 0; y < 720; y++)
        for (int x = 0; x < 1280; x++) {
            // d is the horizontal distance from a slanted centre line, in units of 160 pixels. The
            // line crosses x 532 in row 0 and x 640 in row 360; alpha is 255 on it, 191 at 80
            // pixels away and 0 from 160 on.
            double d = fabs(x - 640 - (y - 360) * 0.3) / 160.0;
            shine.set(x, y, 255, 255, 255, 255 * std::max(0.0, 1.0 - d * d));
        }
    save(shine, out + "/tirn/claimshow/shine.tga");

    Image prod(1280, 514);
    // Only this panel and its two bars are opaque; the margins stay clear. The product text, in
    // rows 230 to 277, falls between the bars.
    for (int y = 40; y < 474; y++)
        for (int x = 340; x < 940; x++) {
            double t = (y - 40) / 434.0;
            prod.set(x, y, 40 + 120 * t, 90 + 100 * t, 160 + 60 * t, 255);
        }
    prod.fill_rect(400, 100, 880, 140, 250, 250, 250, 255);
    prod.fill_rect(400, 380, 880, 420, 250, 250, 250, 255);
    save(prod, out + "/tirn/prodshow/1_prod.tga");
    Image prod_text(1280, 514);
    prod_text.text_centred(230, "PRODUCT ONE", 6, 10, 10, 10, 255);
    save(prod_text, out + "/tirn/prodshow/1_text.tga");

    for (int i = 0; i < 13; i++) {
        // An offset of 3 in a table of 6 pairs each hue with the one half way round, so the two
        // ends always differ.
        Image image = field(1280, 515, hues[i % 6], hues[(i + 3) % 6], i * 0.7);
        char label[32];
        snprintf(label, sizeof label, "%d", i + 1);
        image.text_centred(140, label, 24, 255, 255, 255, 255);
        save(image, out + "/tirn/slideshow/image" + std::to_string(i + 1) + ".tga");
        Image text(1280, 515);
        snprintf(label, sizeof label, "SLIDE %d OF 13", i + 1);
        text.text_centred(440, label, 5, 10, 10, 10, 255);
        save(text, out + "/tirn/slideshow/text" + std::to_string(i + 1) + ".tga");
    }

    for (int i = 0; i < 24; i++) {
        // Multiplying by 5 modulo 6 walks the table backwards (0, 5, 4, 3, 2, 1) while the second
        // hue walks forwards.
        Image pic = field(1280, 720, hues[(i * 5) % 6], hues[(i + 2) % 6], i * 0.45);
        char label[32];
        snprintf(label, sizeof label, "%d", i + 1);
        pic.text_centred(200, label, 30, 255, 255, 255, 255);
        save(pic, out + "/tirn/themeshow/" + std::to_string(i + 1) + "_pic.tga");
        Image text(1280, 720);
        snprintf(label, sizeof label, "THEME %d", i + 1);
        text.text_centred(600, label, 6, 10, 10, 10, 255);
        save(text, out + "/tirn/themeshow/" + std::to_string(i + 1) + "_text.tga");
    }
}

// The bitmap font strip of the blockmove texts: 96 glyphs 7 wide, 12 rows, separated by 127 in
// row 0, with 127 in column 0 of row 12 marking the glyph height.
void make_font12(const std::string& path) {
    const int w = 96 * 8, h = 13;
    std::vector<uint8_t> px((size_t)w * h, 0);
    for (int g = 0; g < 96; g++) {
        const uint8_t* glyph = font_8x8_glyphs + (32 + g) * 8;
        // Glyph rows land in strip rows 2 to 9, which keeps row 0 and row 12 free of ink for the
        // markers. The glyph's eighth column is dropped, as the separator takes its place.
        for (int row = 0; row < 8; row++)
            for (int col = 0; col < 7; col++)
                if (glyph[row] & (0x80 >> col)) px[(size_t)(row + 2) * w + g * 8 + col] = 255;
        // "A" is code 65, so g is 33: its ink lies in columns 264 to 270 and its separator at 271.
        px[(size_t)g * 8 + 7] = 127;
    }
    px[(size_t)12 * w] = 127;
    save8(w, h, px, path);
}

void make_blockmove(const std::string& out) {
    Image block(72, 28);
    for (int y = 0; y < 28; y++)
        for (int x = 0; x < 72; x++) block.set(x, y, 40 + x, 70 + x, 120 + x, 255);
    save(block, out + "/tirn/blockmove/block.tga");
    Image red(1216, 28);
    for (int y = 0; y < 28; y++)
        for (int x = 0; x < 1216; x++) red.set(x, y, 230, 40 + (y * 3), 40, 255);
    save(red, out + "/tirn/blockmove/red.tga");
    // Alpha 220 leaves the panel slightly see-through, unlike the opaque block and red bar.
    Image panel(1236, 134);
    for (int y = 0; y < 134; y++)
        for (int x = 0; x < 1236; x++) panel.set(x, y, 150 + y / 3, 170 + y / 3, 190 + y / 4, 220);
    save(panel, out + "/tirn/blockmove/bgdata.tga");
    make_font12(out + "/tirn/blockmove/fontterminal12.tga");
}

void make_qrbanner(const std::string& out) {
    // a 29 x 29 module code with three finder squares, 10 pixels a module
    Image qr(290, 290);
    // The modules are random bits and encode no text. The finders must be stamped after the random
    // fill, or it would overwrite them.
    uint8_t modules[29][29];
    for (auto& row : modules)
        for (auto& m : row) m = lcg() & 1;
    // A dark 7 x 7 outline, a light gap and a dark 3 x 3 core. mx and my may be at most 22, since
    // the writes are not bounds-checked and 22 + 6 is the last module.
    auto finder = [&](int mx, int my) {
        for (int y = 0; y < 7; y++)
            for (int x = 0; x < 7; x++) {
                bool ring = x == 0 || y == 0 || x == 6 || y == 6;
                bool core = x >= 2 && x <= 4 && y >= 2 && y <= 4;
                modules[my + y][mx + x] = ring || core;
            }
    };
    finder(0, 0);
    finder(22, 0);
    finder(0, 22);
    for (int y = 0; y < 290; y++)
        for (int x = 0; x < 290; x++) {
            // Pixel (225, 5) falls in column 22, row 0, the corner of the second finder, and comes
            // out black.
            int v = modules[y / 10][x / 10] ? 0 : 255;
            qr.set(x, y, v, v, v, 255);
        }
    save(qr, out + "/tirn/qrbanner/pic_290.tga");

    Image code(400, 2000);
    static const char hex[] = "0123456789ABCDEF";
    for (int line = 0; line < 2000 / 10; line++) {
        char s[51];
        // n is 10 .. 49, so the terminator fits in the 51 bytes.
        int n = 10 + (int)(lcg() % 40);
        // A blank takes one draw and a digit two, so the blanks also shift the rest of the stream.
        for (int i = 0; i < n; i++) s[i] = (lcg() % 5 == 0) ? ' ' : hex[lcg() % 16];
        s[n] = 0;
        // The indent is 4, 12 or 20. The longest line at the widest indent ends at 20 + 49 * 8 =
        // 412 and is clipped at 400.
        code.text(4 + (int)(lcg() % 3) * 8, line * 10, s, 1, 40, 90, 40, 200);
    }
    save(code, out + "/tirn/qrbanner/code.tga");

    Image cols(64, 4000);
    // Eight digits fill the 64 pixels exactly. A pitch of 9 leaves one clear row between lines,
    // and 444 lines leave the last 4 rows clear.
    for (int line = 0; line < 4000 / 9; line++) {
        char s[9];
        for (int i = 0; i < 8; i++) s[i] = hex[lcg() % 16];
        s[8] = 0;
        cols.text(0, line * 9, s, 1, 30, 60, 110, 180);
    }
    save(cols, out + "/tirn/qrbanner/code_col.tga");

    // read as 10000 raw bytes (the background needs 9000)
    Image lines(100, 25);
    // Alpha bytes are random as well, since the picture serves as plain data; the cast keeps the
    // low 8 of the 15 bits.
    for (uint8_t& b : lines.bytes) b = (uint8_t)lcg();
    save(lines, out + "/tirn/qrbanner/lines.tga");

    Image stripe(64, 720);
    for (int y = 0; y < 720; y++)
        for (int x = 0; x < 64; x++) stripe.set(x, y, 255, 200, 120, 255.0 * (1.0 - fabs(y - 360) / 360.0));
    save(stripe, out + "/tirn/qrbanner/stripe.tga");
}

void make_credits(const std::string& out) {
    Image credits(800, 600);
    for (int y = 0; y < 600; y++)
        for (int x = 0; x < 800; x++) credits.set(x, y, 10, 20 + y / 12, 40 + y / 8, 255);
    credits.text_centred(60, "QUORVANE II", 6, 255, 220, 120, 255);
    static const char* const lines[] = {"A VELLANTROPE SHOW", "", "CODE      THE ENGINE TEAM", "MUSIC     THE SYNTH",
                                        "PICTURES  THE GENERATORS", "", "THANK YOU FOR WATCHING"};
    int y = 200;
    for (const char* line : lines) {
        // An empty string paints nothing but still moves y on by 40, which makes the gaps between
        // the groups.
        credits.text_centred(y, line, 3, 220, 230, 255, 255);
        y += 40;
    }
    save(credits, out + "/mervix/credits.tga");
}

void make_lava(const std::string& out) {
    Image lava(1280, 1440);
    for (int y = 0; y < 1440; y++)
        for (int x = 0; x < 1280; x++) {
            // v stays within 0 .. 1. The waves make whole turns over the picture (4 across 1280, 3
            // and 2 down 1440), so it repeats without a seam both ways; changing a size or a
            // period can break that.
            double v = 0.5 + 0.2 * sin(TAU * x / 320.0 + sin(TAU * y / 480.0) * 2) + 0.3 * sin(TAU * y / 720.0);
            // Red saturates from v 0.6 up while green grows with the square: v 0 gives dark red
            // (102, 0, 0), v 1 gives orange (255, 200, 40).
            lava.set(x, y, 255 * std::min(1.0, v + 0.4), 200 * v * v, 40 * v, 255);
        }
    save(lava, out + "/blorq/lava/lava.tga");
    // 80 x 45 cells: "BLORQ" in glyphs two cells a pixel
    std::vector<uint8_t> mask(80 * 45, 0);
    const char* word = "BLORQ";
    // Five glyphs of 16 cells fill the 80 columns exactly. The writes are not clipped, so a longer
    // word would spill into the following rows.
    for (int i = 0; i < 5; i++) {
        const uint8_t* glyph = font_8x8_glyphs + (unsigned char)word[i] * 8;
        for (int row = 0; row < 8; row++)
            for (int col = 0; col < 8; col++)
                if (glyph[row] & (0x80 >> col))
                    for (int dy = 0; dy < 2; dy++)
                        for (int dx = 0; dx < 2; dx++) mask[(size_t)(14 + row * 2 + dy) * 80 + i * 16 + col * 2 + dx] = 255;
    }
    save8(80, 45, mask, out + "/blorq/lava/text.tga");
    Image box(16, 16), box_key(16, 16);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            bool edge = x == 0 || y == 0 || x == 15 || y == 15;
            box.set(x, y, edge ? 40 : 250, edge ? 40 : 250, edge ? 40 : 240, 255);
            // 7.5 is the middle of pixels 0 .. 15, which keeps the ring symmetrical.
            double d = hypot(x - 7.5, y - 7.5);
            bool ring = d > 4.5 && d < 7.0;
            box_key.set(x, y, ring ? 30 : 255, ring ? 30 : 255, ring ? 30 : 255, 255);
        }
    save(box, out + "/blorq/lava/box.tga");
    save(box_key, out + "/blorq/lava/box_.tga");
}

void make_china(const std::string& out) {
    static const char* const words[] = {"FLOW", "DATA", "SIGNAL", "PULSE", "WAVE", "TRACE", "NODE", "LINK"};
    for (int k = 0; k < 2; k++) {
        Image text(1280, 2160);
        for (int y = 0; y < 2160; y++)
            for (int x = 0; x < 1280; x++) {
                if (k == 0)
                    text.set(x, y, 200, 30, 30, 255);
                else
                    text.set(x, y, 250, 220, 60, 255);
            }
        // Sixty rows of forty 32-pixel cells. Words are cut to three letters, 24 pixels, so they
        // stay inside their cell. The word index moves on by one each row, so the words run
        // diagonally: row 1 starts with "DAT" where row 0 starts with "FLO" in the first picture.
        for (int y = 0; y < 2160; y += 36)
            for (int c = 0; c < 40; c++)
                text.text(c * 32 + 4, y + 4, std::string(words[(c + y / 36 + k) % 8]).substr(0, 3).c_str(), 1,
                          k ? 60 : 250, k ? 20 : 230, k ? 20 : 160, 255);
        save(text, out + "/blorq/china/text" + std::to_string(k + 1) + "_.tga");
    }
    Image logo(1280, 720);
    // Setting all four channels to 255 gives opaque white in one pass.
    for (uint8_t& b : logo.bytes) b = 255;
    logo.text_centred(300, "PELLOX", 16, 20, 20, 20, 255);
    save(logo, out + "/blorq/china/pellox.tga");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: gen_shows OUTDIR\n");
        return 2;
    }
    const std::string out = argv[1];
    make_timed_shows(out);
    make_blockmove(out);
    make_qrbanner(out);
    make_credits(out);
    make_lava(out);
    make_china(out);
    return ok ? 0 : 1;
}
