/*
 * Sends one-colour pictures through libjpeg and back through the loader. encode() produces the
 * file bytes, a TempDir receives them, and jpeg_load or load_picture reads them by name so that
 * kind, size and pixels can be compared. The failure tests expect -1 and a picture left as it was
 * passed in. The last test finds JPEG data at the tail of a larger file and inside a pack, which
 * has to be open before load_picture can reach its entries.
 */
#include "gfx/jpeg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "base/files.h"
#include "base/log.h"
#include "base/pack.h"
#include "base/pack_write.h"
#include "gfx/picture.h"
#include "gfx/picture_files.h"
#include "tests/support/temp_dir.h"

namespace {

// Encodes a picture of one colour with libjpeg: components 1 (grey), 3 (RGB) or 4 (CMYK).
std::vector<uint8_t> encode(int width, int height, int components, const uint8_t* colour, int quality = 100) {
    TempDir scratch(TempDir::stay);
    // The mode allows reading as well as writing, since the finished bytes are read back through
    // this same handle.
    FILE* file = fopen(scratch.file("picture.jpg").c_str(), "w+b");
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    // The standard handler exits the process on a fatal error, so no encoding call below returns a
    // failure to check.
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = (JDIMENSION)width;
    cinfo.image_height = (JDIMENSION)height;
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : (components == 3 ? JCS_RGB : JCS_CMYK);
    // The defaults are derived from in_color_space, so it must be set first; they also set a
    // quality, which the next call replaces.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row((size_t)width * components);
    for (int x = 0; x < width; x++)
        for (int c = 0; c < components; c++) row[(size_t)x * components + c] = colour[c];
    // jpeg_write_scanlines advances next_scanline, which ends the loop; the same row serves for
    // the whole height.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    fflush(file);
    std::vector<uint8_t> bytes;
    fseek(file, 0, SEEK_SET);
    // An int keeps EOF apart from the byte 0xFF, which begins every JPEG marker.
    int c;
    while ((c = fgetc(file)) != EOF) bytes.push_back((uint8_t)c);
    fclose(file);
    return bytes;
}

}  // namespace

TEST(JpegLoad, GreyGivesAnEightBitPicture) {
    TempDir dir;
    const uint8_t grey[1] = {100};
    dir.write("g.jpg", encode(16, 8, 1, grey));
    Picture p = {};
    ASSERT_EQ(jpeg_load("g.jpg", 0, &p), 0);
    EXPECT_EQ(p.kind, PICTURE_KIND_GRAY8);
    EXPECT_EQ(p.width, 16);
    EXPECT_EQ(p.height, 8);
    for (int i = 0; i < 16 * 8; i++) {
        // Exact equality holds because a flat block has only its DC term, (100 - 128) * 8 = -224,
        // and quality 100 quantises in steps of 1.
        ASSERT_EQ(((uint8_t*)p.pixels)[i], 100) << i;
    }
    picture_free(&p);
}

TEST(JpegLoad, ColourGivesBlueGreenRedOpaque) {
    TempDir dir;
    const uint8_t rgb[3] = {200, 100, 50};
    dir.write("c.jpg", encode(24, 16, 3, rgb));
    Picture p = {};
    ASSERT_EQ(jpeg_load("c.jpg", 0, &p), 0);
    EXPECT_EQ(p.kind, PICTURE_KIND_BGRA32);
    ASSERT_EQ(p.width, 24);
    ASSERT_EQ(p.height, 16);
    for (int i = 0; i < 24 * 16; i++) {
        const uint8_t* px = (const uint8_t*)p.pixels + i * 4;
        // colour conversion through YCbCr rounds by a step or two
        ASSERT_NEAR(px[0], 50, 3) << i;
        ASSERT_NEAR(px[1], 100, 3) << i;
        ASSERT_NEAR(px[2], 200, 3) << i;
        ASSERT_EQ(px[3], 255) << i;
    }
    picture_free(&p);
}

TEST(JpegLoad, CmykFailsAndLeavesThePictureAlone) {
    TempDir dir;
    const uint8_t cmyk[4] = {10, 20, 30, 40};
    dir.write("k.jpg", encode(8, 8, 4, cmyk));
    Picture empty = {};
    EXPECT_EQ(jpeg_load("k.jpg", 0, &empty), -1);
    EXPECT_EQ(empty.pixels, nullptr);
    EXPECT_EQ(empty.kind, 0);
    // a picture that has pixels keeps them: their size says nothing about this file
    uint8_t keep[4] = {1, 2, 3, 4};
    // The pixels are a local array, so this picture must not go to picture_free.
    Picture full = {PICTURE_KIND_BGRA32, 1, 1, keep, nullptr, nullptr};
    EXPECT_EQ(jpeg_load("k.jpg", 0, &full), -1);
    EXPECT_EQ(full.pixels, (void*)keep);
    EXPECT_EQ(full.width, 1);
}

TEST(JpegLoad, CorruptDataFailsThroughTheErrorExitWithTheLibrarysMessage) {
    TempDir dir;
    const uint8_t grey[1] = {77};
    std::vector<uint8_t> good = encode(16, 16, 1, grey);
    std::vector<uint8_t> not_jpeg(64, 0x42);
    // These 30 bytes hold the start marker (2), the JFIF segment (18) and 10 bytes of the
    // quantisation table segment, so the file begins as a JPEG and breaks off inside its header.
    std::vector<uint8_t> broken_header(good.begin(), good.begin() + 30);
    dir.write("a.jpg", not_jpeg);
    dir.write("b.jpg", broken_header);
    // The echo sends the real message text to stderr, where the capture can find it.
    log_set_echo(1);
    testing::internal::CaptureStderr();
    Picture p = {};
    EXPECT_EQ(jpeg_load("a.jpg", 0, &p), -1);
    EXPECT_EQ(jpeg_load("b.jpg", 0, &p), -1);
    EXPECT_EQ(jpeg_load("missing.jpg", 0, &p), -1);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("jpeg: Not a JPEG file"), std::string::npos) << log;
    EXPECT_EQ(p.pixels, nullptr);
}

TEST(JpegLoad, OffsetFromTheEndAndRawPackEntries) {
    TempDir dir;
    const uint8_t rgb[3] = {0, 255, 0};
    std::vector<uint8_t> jpeg = encode(8, 8, 3, rgb);
    std::vector<uint8_t> file(333 + jpeg.size(), 0x11);
    std::copy(jpeg.begin(), jpeg.end(), file.begin() + 333);
    dir.write("tail.bin", file);
    Picture p = {};
    // The second argument counts back from the end of the file: with 333 filler bytes in front,
    // passing the JPEG's size lands on byte 333.
    ASSERT_EQ(jpeg_load("tail.bin", (int)jpeg.size(), &p), 0);
    EXPECT_EQ(p.width, 8);
    picture_free(&p);

    // in the pack a JPEG is stored raw and read in place
    std::vector<PackWriteEntry> entries = {{"pics\\green.jpg", jpeg, false}, {"pics\\other.jpeg", jpeg, false}};
    std::vector<uint8_t> pack;
    std::string error;
    ASSERT_TRUE(pack_build(entries, &pack, &error));
    dir.write("vellantrope.dat", pack);
    ASSERT_EQ(pack_open("vellantrope.dat"), 0);
    // The entry was stored in lower case, so this also checks that the lookup ignores case.
    ASSERT_EQ(load_picture("Pics\\Green.JPG", &p), 0);
    EXPECT_EQ(p.kind, PICTURE_KIND_BGRA32);
    EXPECT_NEAR(((uint8_t*)p.pixels)[1], 255, 2);
    ASSERT_EQ(load_picture("pics\\other.jpeg", &p), 0);
    picture_free(&p);
    pack_close();
}
