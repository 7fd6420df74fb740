// TGA writing for the data generators: pictures are given top row first and stored bottom row
// first with descriptor 0, the way the engine's readers take them.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// bits 8: grey (type 3), one byte a pixel; 24 or 32: B, G, R (, A) a pixel (type 2).
inline bool tga_write_file(const std::string& path, int width, int height, int bits,
                           const std::vector<uint8_t>& pixels) {
    int bytes = bits / 8;
    if (width <= 0 || height <= 0 || (bits != 8 && bits != 24 && bits != 32) ||
        pixels.size() != (size_t)width * height * bytes)
        return false;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    uint8_t header[18] = {0, 0, (uint8_t)(bits == 8 ? 3 : 2)};
    header[12] = (uint8_t)width;
    header[13] = (uint8_t)(width >> 8);
    header[14] = (uint8_t)height;
    header[15] = (uint8_t)(height >> 8);
    header[16] = (uint8_t)bits;
    bool ok = fwrite(header, 1, 18, f) == 18;
    size_t row = (size_t)width * bytes;
    for (int y = height - 1; ok && y >= 0; y--) ok = fwrite(pixels.data() + (size_t)y * row, 1, row, f) == row;
    return fclose(f) == 0 && ok;
}
