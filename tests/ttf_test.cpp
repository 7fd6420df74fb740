#include "gfx/ttf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/pack.h"
#include "base/pack_write.h"
#include "base/util.h"
#include "gfx/picture.h"
#include "tests/support/temp_dir.h"

namespace {

const char* const SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const MONO = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
const char* const FONT = "banner\\dejavusans.ttf";

std::vector<uint8_t> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A pack holding DejaVu Sans and Mono raw, and a font entry that is not a font.
class Ttf : public ::testing::Test {
protected:
    static std::string pack_file;
    static TempDir* pack_dir;

    static void SetUpTestSuite() {
        std::vector<uint8_t> sans = read_file(SANS), mono = read_file(MONO);
        if (sans.empty() || mono.empty()) return;
        std::vector<PackWriteEntry> entries = {
            {FONT, sans, false},
            {"banner\\dejavumono.ttf", mono, false},
            {"banner\\broken.ttf", std::vector<uint8_t>(500, 0x41), false},
        };
        std::vector<uint8_t> pack;
        std::string error;
        ASSERT_TRUE(pack_build(entries, &pack, &error)) << error;
        pack_dir = new TempDir(TempDir::stay);
        ASSERT_TRUE(pack_dir->write("fonts.pack", pack));
        pack_file = pack_dir->file("fonts.pack");
    }
    static void TearDownTestSuite() {
        delete pack_dir;
        pack_dir = nullptr;
    }
    void SetUp() override {
        if (pack_file.empty()) GTEST_SKIP() << "DejaVu fonts (fonts-dejavu-core) are not installed";
        ASSERT_EQ(pack_open(pack_file.c_str()), 0);
        ttf_init();
        ASSERT_EQ(ttf_state.ttf_ready, 1);
    }
    void TearDown() override {
        for (Picture& p : pictures) picture_free(&p);
        pack_close();
    }
    std::vector<Picture> pictures = std::vector<Picture>(8);

    // Rows of the picture holding any ink.
    static std::vector<int> ink_rows(const Picture& p) {
        std::vector<int> rows;
        const uint8_t* px = (const uint8_t*)p.pixels;
        for (int y = 0; y < p.height; y++)
            for (int x = 0; x < p.width; x++)
                if (px[y * p.width + x]) {
                    rows.push_back(y);
                    break;
                }
        return rows;
    }
};
std::string Ttf::pack_file;
TempDir* Ttf::pack_dir = nullptr;

// Log messages as text: the log echoes them to stderr while the capture runs.
struct LogCapture {
    LogCapture() {
        log_set_echo(1);
        testing::internal::CaptureStderr();
    }
    std::string take() {
        std::string text = testing::internal::GetCapturedStderr();
        log_set_echo(0);
        return text;
    }
};

TEST_F(Ttf, PictureSizes) {
    struct Case {
        const char* name;
        const char* text;
        int size;
        float advance, spacing;
        int mx, my;
        int cols, rows;
    };
    // DejaVu Sans advances, in units of its 2048 em: H 1540, e 1260, l 569, o 1253. At size 20 the
    // em is 20 x 4 / 3 pixels, and each advance rounds up to whole pixels: 21, 17, 8, 17.
    const Case cases[] = {
        {"empty", "", 20, 1.1f, 1.6f, 0, 0, 4, 41},
        {"Hello", "Hello", 20, 1.0f, 1.6f, 0, 0, 4 * (71 / 4) + 4, 41},
        // x 1.1 before rounding up: 23 + 19 + 9 + 9 + 18
        {"Hello wider", "Hello", 20, 1.1f, 1.6f, 0, 0, 4 * (78 / 4) + 4, 41},
        {"margins", "Hello", 20, 1.0f, 1.6f, 5, 3, 4 * ((71 + 10) / 4) + 4, 41 + 6},
        {"two lines", "He\nllo", 20, 1.0f, 1.5f, 0, 0, 4 * (38 / 4) + 4, 2 * 20 + 1 + 30},
        {"three lines, CR ignored", "H\r\n\nHe\r", 20, 1.0f, 1.6f, 0, 0, 4 * (38 / 4) + 4, 40 + 1 + 2 * 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture& p = pictures[0];
        picture_free(&p);
        ASSERT_EQ(ttf_render_text(c.text, 0, -1, FONT, (uint8_t)c.size, c.advance, c.spacing, &p, c.mx, c.my, 0), 0);
        EXPECT_EQ(p.kind, PICTURE_KIND_GRAY8);
        EXPECT_EQ(p.width, c.cols);
        EXPECT_EQ(p.height, c.rows);
        ASSERT_TRUE(p.pixels);
    }
}

TEST_F(Ttf, FiveGreyLevelsOnTheBaseline) {
    Picture& p = pictures[0];
    ASSERT_EQ(ttf_render_text("HHH", 0, -1, FONT, 20, 1.0f, 1.6f, &p, 0, 0, 0), 0);
    const uint8_t* px = (const uint8_t*)p.pixels;
    bool levels[256] = {};
    for (int i = 0; i < p.width * p.height; i++) levels[px[i]] = true;
    for (int v = 0; v < 256; v++)
        if (levels[v]) {
            EXPECT_TRUE(v == 0 || v == 64 || v == 128 || v == 192 || v == 255) << v;
        }
    EXPECT_TRUE(levels[255]);
    // H sits on the baseline, row size - 1, and reaches 20 rows up
    std::vector<int> rows = ink_rows(p);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), 19);
    EXPECT_EQ(rows.front(), 0);
    // margins move the baseline down by 2 x margin y
    Picture& q = pictures[1];
    ASSERT_EQ(ttf_render_text("H", 0, -1, FONT, 20, 1.0f, 1.6f, &q, 2, 3, 0), 0);
    rows = ink_rows(q);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), 20 + 2 * 3 - 1);
    EXPECT_EQ(rows.front(), 6);
    // the second line is one line spacing lower
    Picture& r = pictures[2];
    ASSERT_EQ(ttf_render_text("H\nH", 0, -1, FONT, 20, 1.0f, 1.5f, &r, 0, 0, 0), 0);
    rows = ink_rows(r);
    EXPECT_EQ(rows.back(), 19 + 30);
}

TEST_F(Ttf, WideText) {
    Picture& p = pictures[0];
    const char two_lines[] = {'H', 0, '\n', 0, 'e', 0};
    ASSERT_EQ(ttf_render_text(two_lines, 1, 6, FONT, 20, 1.0f, 1.5f, &p, 0, 0, 0), 0);
    EXPECT_EQ(p.height, 2 * 20 + 1 + 30);
    EXPECT_EQ(p.width, 4 * (21 / 4) + 4);
    // U+010A is a letter, not a line end; an odd length drops the half character
    const char letter[] = {'H', 0, 0x0A, 0x01, 'e'};
    ASSERT_EQ(ttf_render_text(letter, 1, 5, FONT, 20, 1.0f, 1.5f, &p, 0, 0, 0), 0);
    EXPECT_EQ(p.height, 41);
}

TEST_F(Ttf, KeptPixelsNeverOverrunTheBuffer) {
    Picture& p = pictures[0];
    ASSERT_EQ(ttf_render_text("Hello", 0, -1, FONT, 20, 1.0f, 1.6f, &p, 0, 0, 0), 0);
    void* buffer = p.pixels;
    ASSERT_EQ(p.width * p.height, 72 * 41);
    // a shorter text into the same buffer: the picture takes the text's size
    memset(p.pixels, 0, 72 * 41);
    ASSERT_EQ(ttf_render_text("He", 0, -1, FONT, 20, 1.0f, 1.6f, &p, 0, 0, 1), 0);
    EXPECT_EQ(p.pixels, buffer);
    EXPECT_EQ(p.width, 4 * (38 / 4) + 4);
    EXPECT_EQ(p.height, 41);
    // the whole text again still fits what was allocated for it
    ASSERT_EQ(ttf_render_text("Hello", 0, -1, FONT, 20, 1.0f, 1.6f, &p, 0, 0, 1), 0);
    EXPECT_EQ(p.width, 72);
    // a longer one does not, and leaves the picture as it was
    LogCapture log;
    EXPECT_EQ(ttf_render_text("Hello Hello", 0, -1, FONT, 20, 1.0f, 1.6f, &p, 0, 0, 1), 1);
    EXPECT_NE(log.take().find("!! freetype: image buffer too small"), std::string::npos);
    EXPECT_EQ(p.width, 72);
    EXPECT_EQ(p.pixels, buffer);

    // a buffer from elsewhere holds its picture's size
    Picture& small = pictures[1];
    picture_create8(&small, 10, 10);
    EXPECT_EQ(ttf_render_text("H", 0, -1, FONT, 20, 1.0f, 1.6f, &small, 0, 0, 1), 1);
    EXPECT_EQ(small.width, 10);
}

TEST_F(Ttf, GlyphsOutsideThePictureAreDropped) {
    // pen left of the picture, no advance (every glyph on the same spot), size 0, a tall glyph
    // above the first row, huge factors: all must stay inside the picture
    Picture& p = pictures[0];
    EXPECT_EQ(ttf_render_text("WWWW", 0, -1, FONT, 40, 1.0f, 1.0f, &p, -30, 0, 0), 0);
    EXPECT_EQ(ttf_render_text("Wlj", 0, -1, FONT, 30, 0.0f, 1.0f, &p, 0, 0, 0), 0);
    EXPECT_EQ(p.width, 4);
    EXPECT_EQ(ttf_render_text("Hello", 0, -1, FONT, 0, 1.0f, 1.6f, &p, 0, 0, 0), 0);
    EXPECT_EQ(ttf_render_text("l\nl", 0, -1, FONT, 30, 1.0f, -2.0f, &p, 0, 0, 0), 0);
    EXPECT_EQ(ttf_render_text("WW", 0, -1, FONT, 30, -1.0f, 1.0f, &p, 0, 4, 0), 0);
    EXPECT_EQ(ttf_render_text("W", 0, -1, FONT, 30, 1e30f, 1.0f, &p, 0, 0, 0), 1);
}

TEST_F(Ttf, HugeAdvancesAndSpacingsAreRefusedWithoutOverflow) {
    // from a banner list line of the fuzzer: sides of 4e12 and 2e15 pixels, whose product overflows
    std::string text;
    for (int i = 0; i < 2000; i++) text += "HHHH\n";
    LogCapture log;
    EXPECT_EQ(ttf_render_text(text.c_str(), 0, -1, FONT, 12, 1e11f, 1e11f, &pictures[0], 0, 0, 0), 1);
    EXPECT_EQ(pictures[0].pixels, nullptr);
    std::string err = log.take();
    EXPECT_NE(err.find("!! freetype: no memory for allocing image"), std::string::npos) << err;
}

TEST_F(Ttf, FacesAndFailures) {
    FT_Face sans = ttf_face(FONT);
    ASSERT_TRUE(sans);
    EXPECT_EQ(ttf_face(FONT), sans);
    FT_Face mono = ttf_face("banner\\dejavumono.ttf");
    ASSERT_TRUE(mono);
    EXPECT_NE(mono, sans);
    EXPECT_FALSE(ttf_face("banner\\missing.ttf"));
    EXPECT_FALSE(ttf_face("banner\\broken.ttf"));
    EXPECT_FALSE(ttf_face(std::string(300, 'a').c_str()));

    Picture& p = pictures[0];
    LogCapture log;
    EXPECT_EQ(ttf_render_text("x", 0, -1, "banner\\missing.ttf", 20, 1.0f, 1.0f, &p, 0, 0, 0), 1);
    ttf_state.ttf_ready = 0;
    EXPECT_EQ(ttf_render_text("x", 0, -1, FONT, 20, 1.0f, 1.0f, &p, 0, 0, 0), 1);
    ttf_state.ttf_ready = 1;
    const std::string text = log.take();
    EXPECT_NE(text.find("!! freetype: can't load banner\\missing.ttf font !!"), std::string::npos) << text;
    EXPECT_NE(text.find("!! freetype uninitialised !!"), std::string::npos) << text;
    EXPECT_FALSE(p.pixels);
}

TEST_F(Ttf, CallsFromTwoThreads) {
    Picture& reference = pictures[0];
    ASSERT_EQ(ttf_render_text("Hello", 0, -1, FONT, 24, 1.0f, 1.6f, &reference, 1, 1, 0), 0);
    const size_t bytes = (size_t)reference.width * reference.height;
    std::vector<int> failures(2, 0);
    auto worker = [&](int k) {
        for (int i = 0; i < 20; i++) {
            Picture p = {};
            const char* font = i % 2 ? FONT : "banner\\dejavumono.ttf";
            if (ttf_render_text("Hello", 0, -1, font, 24, 1.0f, 1.6f, &p, 1, 1, 0) != 0)
                failures[k]++;
            else if (font == FONT && memcmp(p.pixels, reference.pixels, bytes) != 0)
                failures[k]++;
            picture_free(&p);
        }
    };
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
    EXPECT_EQ(failures[0], 0);
    EXPECT_EQ(failures[1], 0);
}

}  // namespace
