// TGA pictures: files on disk, TGA entries of the data pack, and the 24-bit writer.
#pragma once
#include <cstddef>
#include <cstdint>

struct Picture;

constexpr int TGA_HEADER_SIZE = 18;
constexpr int TGA_COLOUR_MAP_SIZE = 768;   // 256 x B, G, R of a colour-mapped file
constexpr int64_t PICTURE_PIXELS_MAX = 1 << 26;  // larger sizes mark a damaged file

// offset 0: the TGA starts at the file's start; else that many bytes before its end.
// Types 3 (grey, 8 bits), 2 (24 or 32 bits) and 1 (colour-mapped, 8 bits); first stored row is the
// bottom row. 0, or -1 (picture untouched) for unreadable files, types, depths and sizes.
int tga_load(const char* path, int offset, Picture* picture);
// A compressed TGA entry of the data pack at path (offset from the end, stored size).
int tga_load_packed(const char* path, int offset, int stored_size, Picture* picture);
// Decodes a TGA held in memory; colour-mapped files only with allow_colour_map.
int tga_decode(const uint8_t* data, size_t length, Picture* picture, int allow_colour_map);
// Writes the 32-bit pixels as a 24-bit TGA, rows bottom first, to "dat\" + path with under_dat.
// 0, or -1 when the file or its buffer cannot be made.
int tga_save(const char* path, const uint32_t* pixels, int width, int height, int under_dat);
