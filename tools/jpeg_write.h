// JPEG writing for the data generators: rows top first, one byte a pixel (grey) or R, G, B.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>  // after <cstdio>: it needs FILE and size_t

// The next row's samples, asked for once per row in order; the pointer must stay valid until the next call.
template <typename RowOf>
bool jpeg_write_rows(const std::string& path, int width, int height, bool grey, int quality, RowOf row_of) {
    if (width <= 0 || height <= 0) return false;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = (JDIMENSION)width;
    cinfo.image_height = (JDIMENSION)height;
    cinfo.input_components = grey ? 1 : 3;
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(row_of((int)cinfo.next_scanline));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return fclose(f) == 0;
}

// Samples already laid out row after row.
inline bool jpeg_write_file(const std::string& path, int width, int height, bool grey, int quality,
                            const std::vector<uint8_t>& samples) {
    size_t row = (size_t)width * (grey ? 1 : 3);
    if (samples.size() != row * (size_t)height) return false;
    return jpeg_write_rows(path, width, height, grey, quality, [&](int y) { return &samples[(size_t)y * row]; });
}
