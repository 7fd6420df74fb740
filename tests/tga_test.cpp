/*
 * Checks the TGA reader and writer against byte arrays put together in memory. The load tests
 * write such an array to a temporary directory, load it into a zeroed Picture, compare its kind,
 * size, pixels and palette with values worked out by hand, and free it with picture_free. The save
 * tests go the other way and compare the written bytes, or load them back. The pack test has to
 * build and open an archive before its lookups can give an entry's offset and size. The last test
 * ties the unscrambling to PACK_KEY.
 */
#include "gfx/tga.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/pack.h"
#include "base/pack_write.h"
#include "gfx/picture.h"
#include "tests/support/temp_dir.h"

namespace {

// Builds the 18-byte header with width and height split low byte first: a width of 300 becomes
// 0x2C, 0x01. The other bytes stay 0, so there is no id text after the header and the descriptor
// in byte 17 means that rows are stored from the bottom up.
std::vector<uint8_t> tga_header(int type, int width, int height, int bits) {
    std::vector<uint8_t> h(18, 0);
    h[2] = (uint8_t)type;
    h[12] = (uint8_t)width;
    h[13] = (uint8_t)(width >> 8);
    h[14] = (uint8_t)height;
    h[15] = (uint8_t)(height >> 8);
    h[16] = (uint8_t)bits;
    return h;
}

// The first argument is a copy, so a shared array such as TRUE24_3X2 can be passed without being
// changed.
std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The index assumes rows without padding and y = 0 as the top row. It is right only for four-byte
// pixels, so the kind must be PICTURE_KIND_BGRA32.
uint32_t pixel32(const Picture& p, int x, int y) { return ((const uint32_t*)p.pixels)[y * p.width + x]; }
uint8_t pixel8(const Picture& p, int x, int y) { return ((const uint8_t*)p.pixels)[y * p.width + x]; }

// 3 x 2, 24 bits: stored rows are bottom first, B, G, R.
const std::vector<uint8_t> TRUE24_3X2 = cat(tga_header(2, 3, 2, 24), {
    1, 2, 3, 4, 5, 6, 7, 8, 9,           // stored row 0: the bottom row
    10, 11, 12, 13, 14, 15, 16, 17, 18,  // stored row 1: the top row
});

}  // namespace

TEST(TgaLoad, TrueColour24RowsSwappedAlphaOpaque) {
    TempDir dir;
    dir.write("a.tga", TRUE24_3X2);
    Picture p = {};
    ASSERT_EQ(tga_load("a.tga", 0, &p), 0);
    EXPECT_EQ(p.kind, PICTURE_KIND_BGRA32);
    EXPECT_EQ(p.width, 3);
    EXPECT_EQ(p.height, 2);
    // Blue sits in the lowest byte and the missing alpha becomes 0xFF. The top left pixel is the
    // first one of stored row 1, bytes 10, 11, 12, which gives 0xFF0C0B0A.
    const uint32_t expected[2][3] = {
        {0xFF0C0B0Au, 0xFF0F0E0Du, 0xFF121110u},
        {0xFF030201u, 0xFF060504u, 0xFF090807u},
    };
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++) {
            EXPECT_EQ(pixel32(p, x, y), expected[y][x]) << x << "," << y;
        }
    EXPECT_EQ(p.palette_planar, nullptr);
    picture_free(&p);
}

TEST(TgaLoad, TrueColour32CopiesAlpha) {
    TempDir dir;
    dir.write("a.tga", cat(tga_header(2, 2, 2, 32), {1, 2, 3, 0, 4, 5, 6, 7, 8, 9, 10, 128, 11, 12, 13, 255}));
    Picture p = {};
    ASSERT_EQ(tga_load("a.tga", 0, &p), 0);
    // The fourth stored byte is the alpha and is taken over as it is: 8, 9, 10, 128 gives
    // 0x800A0908. The pixel with alpha 0 further down shows that a zero is not turned into opaque.
    EXPECT_EQ(pixel32(p, 0, 0), 0x800A0908u);
    EXPECT_EQ(pixel32(p, 1, 0), 0xFF0D0C0Bu);
    EXPECT_EQ(pixel32(p, 0, 1), 0x00030201u);
    EXPECT_EQ(pixel32(p, 1, 1), 0x07060504u);
    picture_free(&p);
}

TEST(TgaLoad, GreyIsEightBitBottomRowFirst) {
    TempDir dir;
    dir.write("g.tga", cat(tga_header(3, 2, 3, 8), {1, 2, 3, 4, 5, 6}));
    Picture p = {};
    ASSERT_EQ(tga_load("g.tga", 0, &p), 0);
    EXPECT_EQ(p.kind, PICTURE_KIND_GRAY8);
    // The stored rows {1, 2}, {3, 4}, {5, 6} come out in reverse order, while the pixels inside a
    // row keep theirs.
    const uint8_t expected[3][2] = {{5, 6}, {3, 4}, {1, 2}};
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 2; x++) {
            EXPECT_EQ(pixel8(p, x, y), expected[y][x]);
        }
    picture_free(&p);
}

TEST(TgaLoad, ColourMappedInvertsIndicesAndPalette) {
    std::vector<uint8_t> file = tga_header(1, 3, 1, 8);
    // Byte 1 announces a colour map. Its 256 three-byte entries stand between the header and the
    // indices. G and R wrap at the end of the loop: entry 255 is B 255, G 0, R 1.
    file[1] = 1;
    for (int k = 0; k < 256; k++) {
        file.push_back((uint8_t)k);          // B
        file.push_back((uint8_t)(k + 1));    // G
        file.push_back((uint8_t)(k + 2));    // R
    }
    file.insert(file.end(), {0, 3, 255});
    TempDir dir;
    dir.write("m.tga", file);
    Picture p = {};
    p.kind = PICTURE_KIND_BGRA32;  // a stale kind must not survive the 8-bit pixels
    ASSERT_EQ(tga_load("m.tga", 0, &p), 0);
    EXPECT_EQ(p.kind, PICTURE_KIND_GRAY8);
    // An index i is loaded as 255 - i, so 0, 3, 255 become 255, 252, 0. The palette is turned
    // round in the same way, so a pixel still finds its own colour.
    EXPECT_EQ(pixel8(p, 0, 0), 255);
    EXPECT_EQ(pixel8(p, 1, 0), 252);
    EXPECT_EQ(pixel8(p, 2, 0), 0);
    ASSERT_NE(p.palette_planar, nullptr);
    ASSERT_NE(p.palette_interleaved, nullptr);
    // entry 255 holds the file's colour 0, entry 252 its colour 3
    EXPECT_EQ(p.palette_planar[255], 0);
    // The planar palette is three blocks of 256 bytes in the order B, G, R. The interleaved one
    // holds R, G, B per entry, so colour 0 with B 0, G 1, R 2 reads there as 2, 1, 0.
    EXPECT_EQ(p.palette_planar[256 + 255], 1);
    EXPECT_EQ(p.palette_planar[512 + 255], 2);
    EXPECT_EQ(p.palette_interleaved[255 * 3 + 0], 2);
    EXPECT_EQ(p.palette_interleaved[255 * 3 + 1], 1);
    EXPECT_EQ(p.palette_interleaved[255 * 3 + 2], 0);
    EXPECT_EQ(p.palette_planar[252], 3);
    EXPECT_EQ(p.palette_interleaved[252 * 3], 5);
    EXPECT_EQ(p.palette_planar[0], 255);  // colour 255: B 255
    picture_free(&p);
}

TEST(TgaLoad, OffsetCountsFromTheEndOfTheFile) {
    // The picture lies between 100 bytes of 0xEE and 50 bytes of 0xDD, so a start that is off by a
    // byte would read filler into the header.
    std::vector<uint8_t> file(100, 0xEE);
    file = cat(file, TRUE24_3X2);
    file.insert(file.end(), 50, 0xDD);
    TempDir dir;
    dir.write("packed.bin", file);
    Picture p = {};
    // The picture takes 18 + 18 = 36 bytes, so its offset is 36 + 50 = 86. In a file of 186 bytes
    // that leads to position 100.
    ASSERT_EQ(tga_load("packed.bin", (int)TRUE24_3X2.size() + 50, &p), 0);
    EXPECT_EQ(pixel32(p, 0, 1), 0xFF030201u);
    picture_free(&p);
}

TEST(TgaLoad, RefusesWhatItCannotRead) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> short_pixels = tga_header(2, 4, 4, 24);
    // One byte less than the 48 bytes of pixels that 4 x 4 at 24 bits needs.
    short_pixels.resize(18 + 4 * 4 * 3 - 1);
    // Each entry breaks one condition of the loader. The last one asks for 65535 * 65535 * 4 =
    // 17179344900 bytes, more than 32 bits can count, with nothing behind the header.
    const Case cases[] = {
        {"run-length type", cat(tga_header(10, 1, 1, 24), {1, 2, 3})},
        {"16-bit true colour", cat(tga_header(2, 1, 1, 16), {1, 2})},
        {"16-bit grey", cat(tga_header(3, 1, 1, 16), {1, 2})},
        {"zero width", tga_header(2, 0, 5, 24)},
        {"zero height", tga_header(3, 5, 0, 8)},
        {"short pixel block", short_pixels},
        {"short header", {0, 0, 2, 0, 0}},
        {"huge size, no data", tga_header(2, 65535, 65535, 32)},
    };
    TempDir dir;
    for (const Case& c : cases) {
        dir.write("bad.tga", c.bytes);
        // The picture points at stack memory on purpose. A refused load must leave the caller's
        // pixels and size as they were, and freeing this array would be an error.
        uint8_t keep[4] = {9, 9, 9, 9};
        Picture p = {};
        p.kind = PICTURE_KIND_BGRA32;
        p.width = 1;
        p.height = 1;
        p.pixels = keep;
        EXPECT_EQ(tga_load("bad.tga", 0, &p), -1) << c.what;
        EXPECT_EQ(p.pixels, (void*)keep) << c.what;
        EXPECT_EQ(p.width, 1) << c.what;
    }
    // bad.tga still holds the last case, a bare header of 18 bytes, so an offset of 1 << 20 from
    // its end lies far before its start.
    Picture p = {};
    EXPECT_EQ(tga_load("missing.tga", 0, &p), -1);
    EXPECT_EQ(tga_load("bad.tga", 1 << 20, &p), -1);  // offset before the file's start
}

TEST(TgaSave, WritesHeaderAndRowsBottomFirst) {
    TempDir dir;
    const uint32_t pixels[4] = {0xFF112233u, 0x00445566u, 0x80778899u, 0x12AABBCCu};
    // Makes the folder dat/pic exist, because tga_save does not create folders: the save to
    // nowhere/x/y.tga further down fails for that reason.
    dir.write("dat/pic/.keep", "");
    // With the last argument 1 the name is taken below dat and the backslash becomes a folder
    // separator.
    ASSERT_EQ(tga_save("pic\\small.tga", pixels, 2, 2, 1), 0);
    std::vector<uint8_t> file = dir.read("dat/pic/small.tga");
    const std::vector<uint8_t> expected = {
        0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0,
        0x99, 0x88, 0x77, 0xCC, 0xBB, 0xAA,  // picture row 1 first
        0x33, 0x22, 0x11, 0x66, 0x55, 0x44,
    };
    EXPECT_EQ(file, expected);
    // without under_dat the path is the program's own
    ASSERT_EQ(tga_save("plain.tga", pixels, 2, 2, 0), 0);
    EXPECT_TRUE(dir.exists("plain.tga"));
    // With under_dat set, a name that climbs out of dat is refused.
    EXPECT_EQ(tga_save("..\\outside.tga", pixels, 2, 2, 1), -1);
    EXPECT_EQ(tga_save("nowhere/x/y.tga", pixels, 2, 2, 0), -1);
}

TEST(TgaSave, RoundTripKeepsColoursAndMakesAlphaOpaque) {
    TempDir dir;
    // A row of five pixels takes 15 bytes in the file. Padding to a multiple of four on one side
    // only would shift the rows after the first.
    std::vector<uint32_t> pixels(5 * 3);
    // The factor gives the four bytes of a pixel different values that change with i. Pixel 1 is
    // 0x01030507 and comes back as 0xFF030507, since the 24-bit file has no room for alpha.
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = (uint32_t)(i * 0x01030507u);
    ASSERT_EQ(tga_save("r.tga", pixels.data(), 5, 3, 0), 0);
    Picture p = {};
    ASSERT_EQ(tga_load("r.tga", 0, &p), 0);
    ASSERT_EQ(p.width, 5);
    ASSERT_EQ(p.height, 3);
    for (int i = 0; i < 15; i++) {
        EXPECT_EQ(((uint32_t*)p.pixels)[i], pixels[i] | 0xFF000000u) << i;
    }
    // loading again into the same picture replaces its pixels
    ASSERT_EQ(tga_load("r.tga", 0, &p), 0);
    EXPECT_EQ(((uint32_t*)p.pixels)[14], pixels[14] | 0xFF000000u);
    picture_free(&p);
}

TEST(TgaLoadPacked, EqualsThePlainFile) {
    TempDir dir;
    std::vector<uint8_t> grey = cat(tga_header(3, 4, 2, 8), {10, 20, 30, 40, 50, 60, 70, 80});
    std::vector<uint8_t> mapped = tga_header(1, 1, 1, 8);
    // Header, 768 palette bytes and a single index, the full size that a 1 x 1 colour-mapped
    // picture needs.
    mapped.resize(18 + 768 + 1, 7);
    std::vector<PackWriteEntry> entries = {
        {"pics\\colour.tga", TRUE24_3X2, true},
        {"pics\\grey.tga", grey, true},
        {"pics\\mapped.tga", mapped, true},
    };
    std::vector<uint8_t> pack;
    std::string error;
    ASSERT_TRUE(pack_build(entries, &pack, &error)) << error;
    dir.write("vellantrope.dat", pack);
    ASSERT_EQ(pack_open("vellantrope.dat"), 0);

    // The same bytes are loaded once as a plain file and once out of the pack, and both pictures
    // must agree in kind, size and pixels.
    for (const auto& [name, bytes] : {std::pair{"pics\\colour.tga", TRUE24_3X2}, std::pair{"pics\\grey.tga", grey}}) {
        dir.write("plain.tga", bytes);
        Picture plain = {}, packed = {};
        ASSERT_EQ(tga_load("plain.tga", 0, &plain), 0);
        ASSERT_EQ(tga_load_packed(pack_path, pack_find_offset(name), pack_find_size(name), &packed), 0) << name;
        EXPECT_EQ(packed.kind, plain.kind);
        EXPECT_EQ(packed.width, plain.width);
        EXPECT_EQ(packed.height, plain.height);
        size_t size = (size_t)plain.width * plain.height * (plain.kind == PICTURE_KIND_BGRA32 ? 4 : 1);
        EXPECT_EQ(memcmp(packed.pixels, plain.pixels, size), 0) << name;
        picture_free(&plain);
        picture_free(&packed);
    }
    // colour-mapped pictures do not go into the pack
    Picture p = {};
    // The refusal leaves the zeroed picture without pixels, so there is nothing to free
    // afterwards.
    EXPECT_EQ(tga_load_packed(pack_path, pack_find_offset("pics\\mapped.tga"), pack_find_size("pics\\mapped.tga"), &p),
              -1);
    EXPECT_EQ(p.pixels, nullptr);
    // an entry position outside the file
    EXPECT_EQ(tga_load_packed(pack_path, 1 << 30, 100, &p), -1);
    pack_close();
}

// A zeroed buffer shows the key stream itself. With 400 bytes the 161-byte key is used twice in
// full and 78 bytes into a third turn, so both wraps are covered. A second call brings the zeros
// back, which shows that the same call works in both directions.
TEST(PackUnscramble, IsTheKeyRepeatedFromTheBuffersStart) {
    std::vector<uint8_t> buffer(400, 0);
    pack_unscramble(buffer.data(), (int)buffer.size());
    for (size_t i = 0; i < buffer.size(); i++) {
        ASSERT_EQ(buffer[i], (uint8_t)PACK_KEY[i % 161]) << i;
    }
    pack_unscramble(buffer.data(), (int)buffer.size());
    EXPECT_EQ(buffer, std::vector<uint8_t>(400, 0));
}
