// fuzz_seeds CORPUS: writes starting inputs for the binary readers' fuzz targets into
// CORPUS/<target>/: small valid packs, TGA files of every kind the readers take, JPEG files, and
// small AVI clips (uncompressed and Motion-JPEG) of the counting animation the show's clips have.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "base/pack_write.h"

namespace {

// Set once, by main, before the first put. Every path that the program writes to starts with it,
// so put must not be called earlier.
std::string corpus;

// Creates the target's folder with its parents when needed and replaces a file of the same name,
// so a second run over the same corpus refreshes the seeds instead of adding to them. A file that
// cannot be opened ends the program with status 1, since later steps would otherwise work with an
// incomplete corpus.
void put(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string folder = corpus + "/" + target;
    std::filesystem::create_directories(folder);
    FILE* f = fopen((folder + "/" + name).c_str(), "wb");
    if (!f) {
        perror(name.c_str());
        exit(1);
    }
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// Builds the 18-byte header, then map bytes of palette, then the pixels. Only the low byte of each
// dimension is stored, so width and height must stay below 256. The map argument counts bytes, not
// colours: 768 is 256 entries of three bytes.
std::vector<uint8_t> tga(int type, int width, int height, int bits, int map) {
    std::vector<uint8_t> t(18, 0);
    t[1] = (uint8_t)(type == 1);
    t[2] = (uint8_t)type;
    t[12] = (uint8_t)width;
    t[14] = (uint8_t)height;
    t[16] = (uint8_t)bits;
    for (int i = 0; i < map; i++) t.push_back((uint8_t)(i * 5));
    // The whole product is formed before the division by 8, which gives bytes: 3 x 2 pixels of 24
    // bits are 144 / 8 = 18 bytes. The pattern wraps modulo 256.
    for (int i = 0; i < width * height * bits / 8; i++) t.push_back((uint8_t)(i * 37 + 11));
    return t;
}

// Compresses into a temporary file and reads that file back as bytes. The component count picks
// the colour space: 1 is grey, 3 is RGB, and any other count is taken as CMYK, so 4 is the only
// other value that fits.
std::vector<uint8_t> jpeg(int width, int height, int components, int quality) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    FILE* f = tmpfile();
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = (JDIMENSION)width;
    cinfo.image_height = (JDIMENSION)height;
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : (components == 3 ? JCS_RGB : JCS_CMYK);
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row((size_t)width * components);
    while (cinfo.next_scanline < cinfo.image_height) {
        for (size_t i = 0; i < row.size(); i++) row[i] = (uint8_t)(i * 13 + cinfo.next_scanline * 7);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    // Finishing writes out what libjpeg still buffers, so it has to come before the rewind and the
    // read below. The library does not close the stream, which is why it can still be read here
    // and is closed by this function.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> bytes;
    fseek(f, 0, SEEK_SET);
    for (int c; (c = fgetc(f)) != EOF;) bytes.push_back((uint8_t)c);
    fclose(f);
    return bytes;
}

// RIFF pieces, little-endian.
void le32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; i++) v.push_back((uint8_t)(x >> (8 * i)));
}
void le16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back((uint8_t)x);
    v.push_back((uint8_t)(x >> 8));
}
void fourcc(std::vector<uint8_t>& v, const char* c) { v.insert(v.end(), c, c + 4); }
// The size field holds the body's length without the padding byte, as RIFF asks. A body of 3 bytes
// gives size 3 but takes 8 + 3 + 1 = 12 bytes, so the next chunk starts at an even offset.
std::vector<uint8_t> chunk(const char* id, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> v;
    fourcc(v, id);
    le32(v, (uint32_t)body.size());
    v.insert(v.end(), body.begin(), body.end());
    if (body.size() & 1) v.push_back(0);
    return v;
}
// The four-letter type is part of the body, so it counts in the size: 10 bytes of content give a
// LIST of size 14.
std::vector<uint8_t> list(const char* type, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> inner;
    fourcc(inner, type);
    inner.insert(inner.end(), body.begin(), body.end());
    return chunk("LIST", inner);
}

// An AVI clip of one video stream at 25 fps with an index: frame n of the counting animation
// (its number in cells across the top, a gradient below), uncompressed 24-bit bottom-up rows or
// Motion-JPEG frames.
std::vector<uint8_t> avi(int width, int height, int frames, bool mjpeg) {
    std::vector<std::vector<uint8_t>> data;
    for (int n = 0; n < frames; n++) {
        std::vector<uint8_t> px;
        // Rows of an uncompressed frame are rounded up to four bytes: a width of 6 gives 18 bytes
        // of colour and a stride of 20, so two bytes of padding follow each row.
        const int stride = (width * 3 + 3) & ~3;
        for (int row = 0; row < height; row++) {
            const int y = mjpeg ? row : height - 1 - row;  // JPEG top first, DIB bottom first
            for (int x = 0; x < width; x++) {
                const bool cell = y < height / 4;
                // Eight cells show the frame number in binary, lowest bit at the left. At width 16
                // each cell is two pixels wide, so frame 1 lights columns 0 and 1 and frame 2
                // lights columns 2 and 3.
                const uint8_t v = (n >> (x * 8 / width)) & 1 ? 255 : 0;
                px.push_back(cell ? v : (uint8_t)(x * 16 + 4 * n));
                px.push_back(cell ? v : (uint8_t)(y * 255 / height));
                px.push_back(cell ? v : 96);
            }
            if (!mjpeg) px.resize(px.size() + (size_t)(stride - width * 3));
        }
        if (mjpeg) {
            // through libjpeg: rows of R, G, B from the B, G, R built above
            jpeg_compress_struct cinfo;
            jpeg_error_mgr error;
            cinfo.err = jpeg_std_error(&error);
            jpeg_create_compress(&cinfo);
            unsigned char* out = nullptr;
            unsigned long out_size = 0;
            // With a null pointer and size zero libjpeg allocates the buffer itself and may move
            // it while it grows. Both variables are final only after jpeg_finish_compress, and the
            // buffer is then released with free.
            jpeg_mem_dest(&cinfo, &out, &out_size);
            cinfo.image_width = (JDIMENSION)width;
            cinfo.image_height = (JDIMENSION)height;
            cinfo.input_components = 3;
            cinfo.in_color_space = JCS_RGB;
            jpeg_set_defaults(&cinfo);
            jpeg_set_quality(&cinfo, 90, TRUE);
            jpeg_start_compress(&cinfo, TRUE);
            std::vector<uint8_t> rgb((size_t)width * 3);
            while (cinfo.next_scanline < cinfo.image_height) {
                // The step is width * 3 without padding, which holds because only the uncompressed
                // path pads its rows.
                const uint8_t* bgr = &px[(size_t)cinfo.next_scanline * width * 3];
                for (int x = 0; x < width; x++)
                    for (int k = 0; k < 3; k++) rgb[(size_t)x * 3 + k] = bgr[(size_t)x * 3 + 2 - k];
                JSAMPROW rows[1] = {rgb.data()};
                jpeg_write_scanlines(&cinfo, rows, 1);
            }
            jpeg_finish_compress(&cinfo);
            jpeg_destroy_compress(&cinfo);
            px.assign(out, out + out_size);
            free(out);
        }
        data.push_back(px);
    }
    size_t largest = 0;
    for (const auto& d : data) largest = std::max(largest, d.size());
    std::vector<uint8_t> avih;
    // 40000 is the frame time in microseconds, 25 frames a second, and 0x10 is the flag for a file
    // with an index. Fourteen words make the 56 bytes of this header.
    for (uint32_t x : {40000u, 0u, 0u, 0x10u, (uint32_t)frames, 0u, 1u, (uint32_t)largest, (uint32_t)width,
                       (uint32_t)height, 0u, 0u, 0u, 0u})
        le32(avih, x);
    std::vector<uint8_t> strh;
    fourcc(strh, "vids");
    fourcc(strh, mjpeg ? "MJPG" : "DIB ");
    le32(strh, 0);
    le16(strh, 0);
    le16(strh, 0);
    // Scale 1 and rate 25 give 25 frames a second, which must agree with the 40000 microseconds in
    // the main header. The length is counted in frames.
    for (uint32_t x : {0u, 1u, 25u, 0u, (uint32_t)frames, (uint32_t)largest, 0xFFFFFFFFu, 0u}) le32(strh, x);
    for (int x : {0, 0, width, height}) le16(strh, (uint16_t)x);
    std::vector<uint8_t> strf;
    // This is the 40-byte bitmap header. A positive height means bottom-up rows, matching the
    // order in which the uncompressed pixels were built.
    le32(strf, 40);
    le32(strf, (uint32_t)width);
    le32(strf, (uint32_t)height);
    le16(strf, 1);
    le16(strf, 24);
    if (mjpeg)
        fourcc(strf, "MJPG");
    else
        le32(strf, 0);
    for (uint32_t x : {(uint32_t)(((width * 3 + 3) & ~3) * height), 0u, 0u, 0u, 0u}) le32(strf, x);
    std::vector<uint8_t> strl = chunk("strh", strh), f = chunk("strf", strf);
    strl.insert(strl.end(), f.begin(), f.end());
    std::vector<uint8_t> hdrl = chunk("avih", avih), l = list("strl", strl);
    hdrl.insert(hdrl.end(), l.begin(), l.end());
    std::vector<uint8_t> movi, idx1;
    const char* id = mjpeg ? "00dc" : "00db";
    for (const auto& d : data) {
        fourcc(idx1, id);
        le32(idx1, 0x10);                          // a key frame
        // Taken before the chunk is appended, so it is the offset of this frame's own chunk. The
        // first is 4; a 6 x 4 raw frame has 4 x 20 = 80 bytes, 88 with its chunk header, so the
        // second is 92.
        le32(idx1, (uint32_t)(movi.size() + 4));   // from the "movi" type
        le32(idx1, (uint32_t)d.size());
        std::vector<uint8_t> c = chunk(id, d);
        movi.insert(movi.end(), c.begin(), c.end());
    }
    std::vector<uint8_t> body;
    fourcc(body, "AVI ");
    for (const auto& part : {list("hdrl", hdrl), list("movi", movi), chunk("idx1", idx1)})
        body.insert(body.end(), part.begin(), part.end());
    return chunk("RIFF", body);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: fuzz_seeds CORPUS\n");
        return 2;
    }
    corpus = argv[1];
    std::vector<uint8_t> grey = tga(3, 4, 3, 8, 0), colour = tga(2, 3, 2, 24, 0), alpha = tga(2, 2, 2, 32, 0);
    put("fuzz_tga", "grey.tga", grey);
    put("fuzz_tga", "colour.tga", colour);
    put("fuzz_tga", "alpha.tga", alpha);
    put("fuzz_tga", "mapped.tga", tga(1, 3, 3, 8, 768));

    std::vector<uint8_t> small_jpeg = jpeg(16, 8, 3, 75);
    put("fuzz_jpeg", "colour.jpg", small_jpeg);
    put("fuzz_jpeg", "grey.jpg", jpeg(9, 17, 1, 90));
    put("fuzz_jpeg", "cmyk.jpg", jpeg(8, 8, 4, 50));

    const std::string text = "A pic1.tga 10 20\r\nB \"two words.tga\" 3\r\n; end\r\n";
    std::vector<PackWriteEntry> entries = {
        {"alfapic\\list.txt", std::vector<uint8_t>(text.begin(), text.end()), true},
        {"pics\\grey.tga", grey, true},
        {"pics\\colour.tga", colour, false},
        {"pics\\photo.jpg", small_jpeg, false},
    };
    std::vector<uint8_t> pack;
    std::string error;
    if (!pack_build(entries, &pack, &error) ) {
        fprintf(stderr, "fuzz_seeds: %s\n", error.c_str());
        return 1;
    }
    put("fuzz_pack", "four.dat", pack);
    pack_build({{"one.txt", {'x'}, true}}, &pack, &error);
    put("fuzz_pack", "one.dat", pack);
    pack_build({}, &pack, &error);
    put("fuzz_pack", "empty.dat", pack);

    // a spectrum track of two stamps, and one that claims more than it holds
    std::vector<uint8_t> track;
    auto u32 = [&track](uint32_t v) {
        for (int i = 0; i < 4; i++) track.push_back((uint8_t)(v >> (8 * i)));
    };
    u32(2);
    u32(0);
    u32(20);
    // The bit pattern 0x3F000000 is 0.5, and adding i moves to the i-th next float, so all 2048
    // values differ while they stay just above 0.5.
    for (int i = 0; i < 2 * 1024; i++) u32(0x3F000000u + (uint32_t)i);  // floats around 0.5
    put("fuzz_fft", "two.data", track);
    // Keeps the count, both stamps and 100 bytes of values, 112 in all. The count's low byte then
    // becomes 9, which needs more stamps and values than are left.
    track.resize(4 + 8 + 100);
    track[0] = 9;
    put("fuzz_fft", "short.data", track);

    // the blend table of the formula (min(255, a x k / 127)), whole and cut short
    std::vector<uint8_t> table(256 * 256);
    // Row k is the level and column a the value. Row 127 gives a back unchanged; a = 200 at k =
    // 254 gives 400, held at 255.
    for (int k = 0; k < 256; k++)
        for (int a = 0; a < 256; a++) table[k * 256 + a] = (uint8_t)std::min(255, a * k / 127);
    put("fuzz_coltab", "formula.dat", table);
    table.resize(1000);
    put("fuzz_coltab", "short.dat", table);

    // OSC packets: type-tagged int, float and string; untagged words; a 64-bit tag
    auto osc = [](std::initializer_list<std::vector<uint8_t>> pieces) {
        std::vector<uint8_t> out;
        for (const auto& p : pieces) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    auto str = [](const std::string& t) {
        std::vector<uint8_t> out(t.begin(), t.end());
        // One zero is written even when the length is already a multiple of four, as OSC strings
        // need a terminator: ",ifs" becomes 8 bytes, "/x" becomes 4.
        do out.push_back(0);
        while (out.size() % 4);
        return out;
    };
    // OSC numbers are big-endian: these are the integer 1 and the float 0.5. In the wide packet
    // two words in a row fill each 64-bit argument.
    const std::vector<uint8_t> one = {0, 0, 0, 1}, half = {0x3F, 0, 0, 0};
    put("fuzz_osc", "tagged.osc", osc({str("/fader/1"), str(",ifs"), one, half, str("text")}));
    put("fuzz_osc", "untagged.osc", osc({str("/x"), one, half, str("word")}));
    put("fuzz_osc", "wide.osc", osc({str("/w"), str(",hd"), one, one, half, half}));

    // clips: uncompressed with a padded row, Motion-JPEG, and the one-frame clip that is refused
    put("fuzz_aviplay_clip", "raw.avi", avi(6, 4, 3, false));
    put("fuzz_aviplay_clip", "mjpeg.avi", avi(16, 8, 3, true));
    put("fuzz_aviplay_clip", "one_frame.avi", avi(8, 8, 1, false));
    return 0;
}
