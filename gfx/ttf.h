// TrueType text: rendered by FreeType in five grey levels into an 8-bit picture sized to the text.
// Faces are read from the font's bytes in the data pack, never from the dat folder.
#pragma once
#include <cstdint>

#include "gfx/picture.h"

constexpr int TTF_FACES_MAX = 32;
constexpr int TTF_KEY_MAX = 256;  // face keys hold up to 255 characters

typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;

struct TtfFaceSlot {
    char key[TTF_KEY_MAX];
    FT_Face face;
    uint8_t* bytes;  // the font file, kept while the face lives
};

// Buffers the renderer allocated, with their size: a render that keeps the pixels may not draw
// more than the buffer holds.
constexpr int TTF_BUFFERS_MAX = 256;
struct TtfBuffer {
    void* pixels;
    int64_t bytes;
};

// One set for the whole program; every call takes ttf_lock, since FreeType's state is shared.
struct TtfState {
    uint8_t ttf_ready;
    FT_Library engine;
    TtfFaceSlot faces[TTF_FACES_MAX];
    int face_count;
    uint8_t grey_palette[5];
    TtfBuffer buffers[TTF_BUFFERS_MAX];
    int buffer_next;
};
extern TtfState ttf_state;

void ttf_init();
// The cached face of a font name, opened from the pack on first use; null when it cannot be.
FT_Face ttf_face(const char* name);
// wide: two bytes a character, low byte first; length in bytes, -1 = the text's length.
// Returns 0 when drawn, 1 when failed (logged).
int ttf_render_text(const char* text, uint8_t wide, int length, const char* font, uint8_t size,
                    float advance_factor, float line_spacing, Picture* out, int margin_x, int margin_y,
                    uint8_t keep_pixels);
