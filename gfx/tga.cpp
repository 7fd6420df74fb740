/*
 * Reads uncompressed TGA pictures from plain files or pack entries into a Picture, and writes
 * 24-bit ones. Both loaders gather the bytes in a temporary buffer and hand it to tga_decode,
 * which copies what it needs, so the buffer is freed afterwards whatever the result. Files hold
 * the bottom row first and memory the top row first, so decoding and saving both reverse the rows.
 * Functions that can fail return 0 for success and -1 for failure.
 */
#include "gfx/tga.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/files.h"
#include "base/pack.h"
#include "base/pack_format.h"
#include "gfx/picture.h"

// Bytes a TGA of this header occupies, header included; 0 when the readers cannot take it.
static size_t tga_data_size(const uint8_t* header, int allow_colour_map) {
    int type = header[2];
    int bits = header[16];
    size_t width = (size_t)(header[12] | header[13] << 8);
    size_t height = (size_t)(header[14] | header[15] << 8);
    size_t pixels = width * height;
    // The cap is applied before the count is multiplied by bytes per pixel. Two 16-bit sides
    // cannot overflow the product, even in a 32-bit size_t.
    if (!pixels || pixels > (size_t)PICTURE_PIXELS_MAX) return 0;
    if (type == 3 && bits == 8) return TGA_HEADER_SIZE + pixels;
    // A 320 x 200 picture of 24 bits needs the header plus 64000 * 3 = 192000 bytes.
    if (type == 2 && (bits == 24 || bits == 32)) return TGA_HEADER_SIZE + pixels * (size_t)(bits / 8);
    if (type == 1 && bits == 8 && allow_colour_map) return TGA_HEADER_SIZE + TGA_COLOUR_MAP_SIZE + pixels;
    return 0;
}

// The picture changes only on success; each failure returns before its fields are touched. Its
// three pointers must be null or come from malloc, since they are freed here, and the new buffers
// then belong to it.
int tga_decode(const uint8_t* data, size_t length, Picture* picture, int allow_colour_map) {
    if (length < (size_t)TGA_HEADER_SIZE) return -1;
    size_t need = tga_data_size(data, allow_colour_map);
    if (!need || need > length) return -1;
    int type = data[2];
    int bytes = data[16] / 8;
    int width = data[12] | data[13] << 8;
    int height = data[14] | data[15] << 8;
    size_t row = (size_t)width;
    uint8_t* pixels = nullptr;
    uint8_t* planar = nullptr;
    uint8_t* interleaved = nullptr;
    const uint8_t* src = data + TGA_HEADER_SIZE;

    if (type == 2) {
        pixels = (uint8_t*)malloc(row * 4 * (size_t)height);
        if (!pixels) return -1;
        // the first stored row is the bottom row of the picture
        for (int n = 0; n < height; n++) {
            const uint8_t* s = src + (size_t)n * row * (size_t)bytes;
            uint8_t* d = pixels + (size_t)(height - 1 - n) * row * 4;
            for (size_t x = 0; x < row; x++, s += bytes, d += 4) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                // 24-bit files carry no alpha, so their pixels become opaque.
                d[3] = bytes == 4 ? s[3] : 255;
            }
        }
    } else {
        pixels = (uint8_t*)malloc(row * (size_t)height);
        if (!pixels) return -1;
        if (type == 1) {
            planar = (uint8_t*)malloc(TGA_COLOUR_MAP_SIZE);
            interleaved = (uint8_t*)malloc(TGA_COLOUR_MAP_SIZE);
            // free accepts null, so one path covers either allocation failing.
            if (!planar || !interleaved) {
                free(pixels);
                free(planar);
                free(interleaved);
                return -1;
            }
            // stored value v becomes 255 - v, so entry 255 - k holds the file's colour k
            for (int k = 0; k < 256; k++) {
                const uint8_t* c = src + k * 3;
                int e = 255 - k;
                // The planar copy keeps the file's channel order in three runs of 256; the
                // interleaved one stores triples in the opposite channel order.
                planar[e] = c[0];
                planar[256 + e] = c[1];
                planar[512 + e] = c[2];
                interleaved[e * 3] = c[2];
                interleaved[e * 3 + 1] = c[1];
                interleaved[e * 3 + 2] = c[0];
            }
            // Only colour-mapped files have the map ahead of their pixels; src must pass it before
            // the rows are copied.
            src += TGA_COLOUR_MAP_SIZE;
        }
        for (int n = 0; n < height; n++) {
            uint8_t* d = pixels + (size_t)(height - 1 - n) * row;
            // Grey values stay as stored. Colour indices are inverted to match the reversed
            // palette: stored 3 becomes 252, and entry 252 holds the file's colour 3.
            memcpy(d, src + (size_t)n * row, row);
            if (type == 1)
                for (size_t x = 0; x < row; x++) d[x] = (uint8_t)(255 - d[x]);
        }
    }

    free(picture->pixels);
    free(picture->palette_planar);
    free(picture->palette_interleaved);
    picture->pixels = pixels;
    picture->palette_planar = planar;
    picture->palette_interleaved = interleaved;
    // Colour-mapped and grey pictures share this kind; non-null palettes tell them apart.
    picture->kind = type == 2 ? PICTURE_KIND_BGRA32 : PICTURE_KIND_GRAY8;
    picture->width = width;
    picture->height = height;
    return 0;
}

// offset counts back from the end of the file, with 0 meaning the file's start: in a file of 1000
// bytes, offset 300 starts at byte 700. A negative offset, or one larger than the file, fails.
int tga_load(const char* path, int offset, Picture* picture) {
    char host[2048];
    file_host_path(path, host, sizeof host);
    FILE* file = fopen(host, "rb");
    if (!file) return -1;
    int result = -1;
    // Declared ahead of the first goto, because C++ does not let a jump skip an initialised
    // declaration in the same scope.
    uint8_t* data = nullptr;
    long size = 0;
    long start = 0;
    uint8_t header[TGA_HEADER_SIZE];
    size_t need = 0;
    if (fseek(file, 0, SEEK_END) != 0 || (size = ftell(file)) < 0) goto done;
    start = offset ? size - offset : 0;
    if (offset < 0 || start < 0) goto done;
    if (fseek(file, start, SEEK_SET) != 0 || fread(header, 1, sizeof header, file) != sizeof header) goto done;
    need = tga_data_size(header, 1);
    // the header's size must be there in the file before anything is allocated for it
    if (!need || need > (size_t)(size - start)) goto done;
    data = (uint8_t*)malloc(need);
    if (!data) goto done;
    // The header has already been consumed from the file, so it is copied in and the read carries
    // on right behind it.
    memcpy(data, header, sizeof header);
    if (fread(data + sizeof header, 1, need - sizeof header, file) != need - sizeof header) goto done;
    result = tga_decode(data, need, picture, 1);
done:
    free(data);
    fclose(file);
    return result;
}

int tga_load_packed(const char* path, int offset, int stored_size, Picture* picture) {
    uint8_t* data = nullptr;
    int length = 0;
    if (pack_entry_read(path, offset, stored_size, 1, &data, &length) != 0) return -1;
    // The final 0 makes tga_decode refuse colour-mapped pictures, which tga_load accepts.
    int result = tga_decode(data, (size_t)length, picture, 0);
    free(data);
    return result;
}

int tga_save(const char* path, const uint32_t* pixels, int width, int height, int under_dat) {
    char host[2048];
    if (under_dat) {
        if (!file_data_path(path, host, sizeof host)) return -1;
    } else {
        file_host_path(path, host, sizeof host);
    }
    // The header stores each side in 16 bits, hence the limit of 65535.
    if (!pixels || width <= 0 || height <= 0 || width > 65535 || height > 65535) return -1;
    size_t row = (size_t)width * 3;
    uint8_t* image = (uint8_t*)malloc(row * (size_t)height);
    if (!image) return -1;
    for (int y = 0; y < height; y++) {
        // Takes the source rows from the last to the first; alpha is dropped.
        const uint32_t* s = pixels + (size_t)(height - 1 - y) * (size_t)width;
        uint8_t* d = image + (size_t)y * row;
        for (int x = 0; x < width; x++, d += 3) {
            uint32_t p = s[x];
            d[0] = (uint8_t)p;
            d[1] = (uint8_t)(p >> 8);
            d[2] = (uint8_t)(p >> 16);
        }
    }
    // Type 2 is uncompressed true colour. The remaining bytes start at zero, including the
    // descriptor, which marks the origin as bottom left.
    uint8_t header[TGA_HEADER_SIZE] = {0, 0, 2};
    header[12] = (uint8_t)width;
    // Low byte first: a width of 640 is stored as 128, 2.
    header[13] = (uint8_t)(width >> 8);
    header[14] = (uint8_t)height;
    header[15] = (uint8_t)(height >> 8);
    header[16] = 24;
    FILE* file = fopen(host, "wb");
    int result = -1;
    if (file) {
        int ok = fwrite(header, 1, sizeof header, file) == sizeof header &&
                 fwrite(image, 1, row * (size_t)height, file) == row * (size_t)height;
        // fclose comes first in the test so that the file is closed even after a short write; its
        // own failure counts too, as buffered data may only reach the disk then.
        result = fclose(file) == 0 && ok ? 0 : -1;
    }
    free(image);
    return result;
}
