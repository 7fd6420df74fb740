// The one image record of the system, and the shared picture library.
#pragma once
#include <cstdint>

constexpr uint8_t PICTURE_KIND_GRAY8 = 1;
constexpr uint8_t PICTURE_KIND_BGRA32 = 2;

struct Picture {
    uint8_t kind;      // 0 = no pixels, PICTURE_KIND_GRAY8 or PICTURE_KIND_BGRA32
    int32_t width;
    int32_t height;
    void* pixels;      // rows top first, pitch = width x 1 or 4 bytes
    uint8_t* palette_planar;       // 768 bytes: blue, green, red planes; colour-mapped TGA only
    uint8_t* palette_interleaved;  // 768 bytes: 256 x R, G, B
};
