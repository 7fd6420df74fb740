/*
 * Checks the bitmap fonts from their tables up to drawn pixels: glyph data and widths, text
 * measuring, then drawing into a raw 32-bit frame and into 32-bit and 8-bit pictures. The fixture
 * points the global render size at a small frame and puts the globals back afterwards. Drawn
 * pixels and table glyphs are both turned into rows of '#' and '.', so the tests can compare them
 * as text. Background is zero throughout, which lets a nonzero count show stray or missing pixels.
 */
#include "gfx/font.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine.h"
#include "gfx/picture.h"

namespace {

constexpr int W = 64;
constexpr int H = 40;

class Font : public ::testing::Test {
protected:
    int saved_w = 0, saved_h = 0;
    int32_t saved_colour = 0;
    std::vector<uint32_t> frame;
    // Saving has to come before the overwrite: these globals outlive the test, and TearDown
    // restores them from the saved copies.
    void SetUp() override {
        saved_w = render_width;
        saved_h = render_height;
        saved_colour = font_colour;
        render_width = W;
        render_height = H;
        // One spare row follows the H visible ones, so a pixel written just below the frame lands
        // in owned memory where a test can see it.
        frame.assign(W * (H + 1), 0);
    }
    void TearDown() override {
        render_width = saved_w;
        render_height = saved_h;
        font_colour = saved_colour;
    }
    // Nothing is bounds-checked: an x range past W reads on into the next row, and y may reach the
    // spare row at most. Colour 0 would look like background.
    std::vector<std::string> art(int x0, int y0, int w, int h) {
        std::vector<std::string> rows;
        for (int y = y0; y < y0 + h; y++) {
            std::string row;
            for (int x = x0; x < x0 + w; x++) row += frame[y * W + x] ? '#' : '.';
            rows.push_back(row);
        }
        return rows;
    }
    int count_nonzero() {
        int n = 0;
        for (uint32_t v : frame) n += v != 0;
        return n;
    }
};

// Glyph rows as text, for columns 0..w-1.
std::vector<std::string> glyph_art(int font, int c, int w) {
    const BitmapFont& f = bitmap_fonts[font];
    // Glyphs lie one after another starting at code f.first, so c must be within first..last. For
    // 'A' in FONT_16X16 the offset is (65 - 32) * 16 * 2 = 1056 bytes.
    const uint8_t* g = f.glyphs + (c - f.first) * f.height * f.bytes_per_row;
    std::vector<std::string> rows;
    for (int y = 0; y < f.height; y++) {
        std::string row;
        // The leftmost pixel is a byte's highest bit. Column 10 of a two-byte row is byte 1, mask
        // 0x80 >> 2 = 0x20.
        for (int x = 0; x < w; x++) row += g[y * f.bytes_per_row + x / 8] & (0x80 >> (x % 8)) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

TEST_F(Font, Metrics) {
    struct Case {
        int font, cell, height, bytes, proportional, first, last, width_of_a;
    };
    const Case cases[] = {
        {FONT_6X6_PROP, 6, 6, 1, 1, 0, 127, 5},
        {FONT_6X6, 6, 6, 1, 0, 32, 127, 6},
        {FONT_8X8, 8, 8, 1, 0, 0, 255, 8},
        {FONT_16X16, 16, 16, 2, 0, 32, 127, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font);
        const BitmapFont& f = bitmap_fonts[c.font];
        EXPECT_EQ(f.cell_width, c.cell);
        EXPECT_EQ(f.height, c.height);
        EXPECT_EQ(f.bytes_per_row, c.bytes);
        EXPECT_EQ(f.proportional, c.proportional);
        EXPECT_EQ(f.first, c.first);
        EXPECT_EQ(f.last, c.last);
        // The width lookup takes a glyph index, not a character code: 'A' is index 33 in a font
        // that starts at 32.
        EXPECT_EQ(font_glyph_width(c.font, 'A' - c.first), c.width_of_a);
    }
    // 128 glyphs of 6 one-byte rows fill 768 bytes, so this offset is the first byte past the
    // glyph rows.
    EXPECT_EQ(bitmap_fonts[FONT_6X6_PROP].width_offset, 768);
    EXPECT_EQ(font_glyph_width(FONT_6X6_PROP, ' '), 3);
    EXPECT_EQ(font_glyph_width(FONT_6X6_PROP, 'i'), 2);
    EXPECT_EQ(font_glyph_width(FONT_6X6_PROP, 'M'), 6);
    // Codes 32..127 give indices 0..95.
    EXPECT_EQ(font_glyph_width(FONT_6X6, 96), 0);  // beyond the last glyph
    EXPECT_EQ(font_glyph_width(7, 0), 0);          // no such font
}

TEST_F(Font, TheGivenA) {
    const uint8_t a0[6] = {0x60, 0x90, 0xF0, 0x90, 0x90, 0x00};
    // Each row is the one in a0 moved right by two bits, as in 0x90 >> 2 = 0x24.
    const uint8_t a1[6] = {0x18, 0x24, 0x3C, 0x24, 0x24, 0x00};
    for (int y = 0; y < 6; y++) {
        EXPECT_EQ(font_6x6_prop_glyphs['A' * 6 + y], a0[y]) << y;
        EXPECT_EQ(font_6x6_glyphs[('A' - 32) * 6 + y], a1[y]) << y;
    }
}

TEST_F(Font, GlyphsStayInsideTheirWidths) {
    for (int font = 0; font < BITMAP_FONT_COUNT; font++) {
        const BitmapFont& f = bitmap_fonts[font];
        for (int c = f.first; c <= f.last; c++) {
            const int g = c - f.first;
            // a proportional width includes one free column of spacing
            const int ink = f.proportional ? font_glyph_width(font, g) - 1 : f.cell_width;
            // Whole bytes are decoded, so stray bits in columns 6 and 7 of a 6-pixel cell are seen
            // too.
            const std::vector<std::string> rows = glyph_art(font, c, f.bytes_per_row * 8);
            bool any = false;
            for (const std::string& row : rows) {
                // A proportional width of 0 makes ink -1; the clamp to 0 then demands a fully
                // blank row.
                for (int x = ink > 0 ? ink : 0; x < (int)row.size(); x++)
                    ASSERT_EQ(row[x], '.') << "font " << font << " char " << c;
                any = any || row.find('#') != std::string::npos;
            }
            if (c > 32 && c < 127) {
                EXPECT_TRUE(any) << "font " << font << " char " << c << " is empty";
            }
        }
    }
}

TEST_F(Font, Measure) {
    struct Case {
        int font;
        const char* text;
        int w, h;
    };
    // Width is that of the widest line; height counts every line, even an empty last one, so two
    // line ends give 3 * 6 = 18. The "\x7f" literal is closed before "A" because A is a hex digit
    // and would join the escape.
    const Case cases[] = {
        {FONT_6X6, "ab\nc", 12, 12},
        {FONT_6X6, "", 0, 6},
        {FONT_6X6, "\n\n", 0, 18},
        {FONT_6X6_PROP, "AA i", 5 + 5 + 3 + 2, 6},
        {FONT_6X6, "\x01\x7f" "A", 12, 6},     // 1 is outside 32..127 and skipped
        {FONT_6X6_PROP, "\x80\xff", 0, 6},      // outside 0..127
        {FONT_8X8, "x\xe9", 16, 8},
        {FONT_16X16, "abc\nde", 48, 32},
    };
    for (const Case& c : cases) {
        // Starting at -1 exposes an output left unwritten even where 0 is expected.
        int w = -1, h = -1;
        font_measure(&w, &h, c.font, "%s", c.text);
        EXPECT_EQ(w, c.w) << c.text;
        EXPECT_EQ(h, c.h) << c.text;
    }
    // formatted text is cut at 255 characters
    const std::string long_text(300, 'A');
    int w = 0, h = 0;
    font_measure(&w, &h, FONT_6X6, "%s", long_text.c_str());
    EXPECT_EQ(w, 255 * 6);
    // data texts go in through "%s": their percent signs stay text
    font_measure(&w, &h, FONT_6X6, "%s", "100%d");
    EXPECT_EQ(w, 30);
}

TEST_F(Font, PrintedStringPixels) {
    EXPECT_EQ(font_colour, 0x00FFFFFF);  // white until changed
    font_colour = 0x00123456;
    // The first A is 5 wide, so the second starts at x = 8.
    font_plot_printf(frame.data(), 3, 4, FONT_6X6_PROP, "A%c", 'A');
    const std::vector<std::string> want = {
        ".##...##..",
        "#..#.#..#.",
        "####.####.",
        "#..#.#..#.",
        "#..#.#..#.",
        "..........",
    };
    EXPECT_EQ(art(3, 4, 10, 6), want);
    // An A has 2 + 2 + 4 + 2 + 2 = 12 pixels; the total shows nothing was drawn outside the
    // compared area.
    EXPECT_EQ(count_nonzero(), 2 * 12);
    EXPECT_EQ(frame[4 * W + 4], 0x00123456u);

    // font 1 draws the same A two columns to the right in its 6-pixel cell
    std::fill(frame.begin(), frame.end(), 0u);
    font_plot_printf(frame.data(), 0, 0, FONT_6X6, "A");
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(art(0, 0, 6, 6), (std::vector<std::string>{"...##.", "..#..#", "..####", "..#..#", "..#..#", "......"}));
}

TEST_F(Font, LineEndGoesBackToTheStartingX) {
    font_plot_printf(frame.data(), 5, 2, FONT_8X8, "a\nb");
    const std::vector<std::string> a = glyph_art(FONT_8X8, 'a', 8), b = glyph_art(FONT_8X8, 'b', 8);
    EXPECT_EQ(art(5, 2, 8, 8), a);
    EXPECT_EQ(art(5, 10, 8, 8), b);  // 8 pixels below, at the starting x
    // Had the pen stayed where 'a' ended, 'b' would show up in these columns.
    EXPECT_EQ(art(13, 2, 8, 16), std::vector<std::string>(16, "........"));
}

TEST_F(Font, ClippedAtTheFrameEdges) {
    // the 16x16 'W' reaches both sides of its cell area; at the corner only what lies inside shows
    font_plot_printf(frame.data(), W - 6, H - 5, FONT_16X16, "W");
    const std::vector<std::string> g = glyph_art(FONT_16X16, 'W', 16);
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 6; x++) {
            EXPECT_EQ(frame[(H - 5 + y) * W + W - 6 + x] != 0, g[y][x] == '#') << x << "," << y;
        }
    // In memory this row follows row H - 1, so it also catches pixels running past that row's
    // right edge.
    for (int x = 0; x < W; x++) {
        EXPECT_EQ(frame[H * W + x], 0u) << "spare row";
    }
    for (int y = 0; y < H - 5; y++)
        for (int x = 0; x < W; x++) {
            EXPECT_EQ(frame[y * W + x], 0u);
        }

    // the pen is 16 bits wide: a start left of the frame wraps far to the right and draws nothing
    std::fill(frame.begin(), frame.end(), 0u);
    font_plot_printf(frame.data(), -3, 0, FONT_8X8, "A");
    EXPECT_EQ(count_nonzero(), 0);
    // The glyph rows run from 65530 to 65537; a row number wrapping at 65536 would put the last
    // two at the top of the frame.
    font_plot_printf(frame.data(), 0, 65530, FONT_8X8, "AB");
    EXPECT_EQ(count_nonzero(), 0);
}

TEST_F(Font, DrawIntoPictures) {
    Picture p32 = {}, p8 = {};
    picture_create32(&p32, 100, 10);
    picture_create8(&p8, 20, 10);
    // a 6 x 6 glyph at x = 95 of a 100-pixel picture does not fit and is skipped whole
    font_draw_glyph(&p32, 0x00FF0000u, 95, 0, 'A' - 32, FONT_6X6);
    for (int i = 0; i < 1000; i++) {
        ASSERT_EQ(((uint32_t*)p32.pixels)[i], 0u);
    }
    // 94 + 6 = 100 is the last x that fits.
    font_draw_glyph(&p32, 0x00FF0000u, 94, 0, 'A' - 32, FONT_6X6);
    EXPECT_EQ(((uint32_t*)p32.pixels)[0 * 100 + 94 + 3], 0x00FF0000u);  // row 0 of font 1's A: ...##.
    font_draw_glyph(&p32, 0x00FF0000u, 0, 5, 'A' - 32, FONT_6X6);       // 5 + 6 > 10 rows
    EXPECT_EQ(((uint32_t*)p32.pixels)[5 * 100 + 3], 0u);

    // 8-bit pictures get the colour's low byte; the second line does not fit and is skipped
    font_printf(&p8, 0x1234FFu, 0, 0, FONT_6X6_PROP, "%s\n%s", "AA", "A");
    const uint8_t* b = (const uint8_t*)p8.pixels;
    EXPECT_EQ(b[1], 0xFF);
    EXPECT_EQ(b[5 + 1], 0xFF);
    EXPECT_EQ(b[0], 0);
    int ink = 0;
    for (int i = 0; i < 200; i++) ink += b[i] != 0;
    // Two As of 12 pixels each, so the skipped line left no partial glyph.
    EXPECT_EQ(ink, 2 * 12);

    Picture empty = {};
    // No expectation follows these two calls: returning normally with no pixels to draw into is
    // what they check.
    font_printf(&empty, 1, 0, 0, FONT_6X6, "A");
    font_printf(nullptr, 1, 0, 0, FONT_6X6, "A");
    picture_free(&p32);
    picture_free(&p8);
}

}  // namespace
