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

// Pictures own their pixels and palettes (malloc'd; alloc_mem or the readers).
// Both free the old pixel buffer, then allocate zeroed pixels (null when alloc_mem fails).
void picture_create32(Picture* picture, int width, int height);
void picture_create8(Picture* picture, int width, int height);
// Frees pixels and palettes and zeroes the record.
void picture_free(Picture* picture);
void picture_set_alpha(Picture* picture, uint8_t alpha);
// The 8-bit picture's bytes, in order, become the alpha bytes of the 32-bit picture's pixels
// (as many as both hold); keep 0 frees the 8-bit picture's pixels afterwards.
void picture_alpha_from8(Picture* picture32, Picture* picture8, int keep);

// The picture library: pictures that modules loaded, by file name and owner module.
constexpr int PICLIB_MAX = 256;

struct PicLibEntry {
    Picture* picture;  // not owned
    uint8_t used;      // set when found by name
    char* file_name;
    char* owner_tag;
};

struct PicLib {
    PicLibEntry* entries[PICLIB_MAX];
    int32_t count;
};
extern PicLib piclib;

// 1, or 0 (nothing added) when the library is full.
int piclib_add(Picture* picture, const char* file_name, const char* owner_tag);
int piclib_count_foreign(const char* tag);
Picture* piclib_nth_foreign(int n, const char* tag);
const char* piclib_name(const Picture* picture);  // "unknown" when not registered
Picture* piclib_find(const char* file_name);      // exact name; marks the entry used
Picture* piclib_get(int index);                   // null outside 0..count-1
int piclib_count();
// Empties the library (tests).
void piclib_reset();
