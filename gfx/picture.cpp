/*
 * Allocates and frees picture buffers, edits alpha bytes, and keeps a global table of registered
 * pictures that is searched from the oldest entry. The table owns its entries and their string
 * copies but not the pictures, so resetting it leaves the pictures alive. Additions go at the end,
 * so an index stays valid until the reset.
 */
#include "gfx/picture.h"

#include <cstdlib>
#include <cstring>

#include "base/util.h"

PicLib piclib;

static void picture_create(Picture* picture, int width, int height, int bytes, uint8_t kind) {
    free_mem(&picture->pixels);
    // Each factor is widened before multiplying: 40000 x 20000 x 4 is 3.2 billion, too large for
    // an int. A zero or negative side gives size 0.
    size_t size = width > 0 && height > 0 ? (size_t)width * (size_t)height * (size_t)bytes : 0;
    alloc_mem(&picture->pixels, size);
    // Kind and size are recorded even when the allocation failed, so test pixels, not width,
    // before drawing.
    picture->kind = kind;
    picture->width = width;
    picture->height = height;
}

void picture_create32(Picture* picture, int width, int height) {
    picture_create(picture, width, height, 4, PICTURE_KIND_BGRA32);
}

void picture_create8(Picture* picture, int width, int height) {
    picture_create(picture, width, height, 1, PICTURE_KIND_GRAY8);
}

void picture_free(Picture* picture) {
    free_mem(&picture->pixels);
    free_mem(&picture->palette_planar);
    free_mem(&picture->palette_interleaved);
    memset(picture, 0, sizeof *picture);
}

void picture_set_alpha(Picture* picture, uint8_t alpha) {
    if (!picture || !picture->pixels) return;
    uint8_t* p = (uint8_t*)picture->pixels;
    size_t count = (size_t)picture->width * (size_t)picture->height;
    // Alpha is the fourth byte of a 4-byte pixel, so the picture must be a 32-bit one.
    for (size_t i = 0; i < count; i++) p[i * 4 + 3] = alpha;
}

void picture_alpha_from8(Picture* picture32, Picture* picture8, int keep) {
    if (!picture32 || !picture8) return;
    if (picture32->pixels && picture8->pixels) {
        size_t count = (size_t)picture32->width * (size_t)picture32->height;
        // a smaller mask fills only as many pixels as it has bytes
        size_t mask = (size_t)picture8->width * (size_t)picture8->height;
        if (mask < count) count = mask;
        uint8_t* dst = (uint8_t*)picture32->pixels;
        const uint8_t* src = (const uint8_t*)picture8->pixels;
        // Bytes are matched by position in the buffer, not by row and column: a 2 x 2 mask on a 4
        // x 4 picture sets the first row only.
        for (size_t i = 0; i < count; i++) dst[i * 4 + 3] = src[i];
    }
    if (!keep) free_mem(&picture8->pixels);
}

static char* text_dup(const char* text) {
    // A null text is stored as an empty string, so later strcmp calls on the entry have something
    // to read.
    size_t length = strlen(text ? text : "");
    char* copy = (char*)malloc(length + 1);
    if (copy) memcpy(copy, text ? text : "", length + 1);
    return copy;
}

int piclib_add(Picture* picture, const char* file_name, const char* owner_tag) {
    if (piclib.count >= PICLIB_MAX) return 0;
    PicLibEntry* entry = (PicLibEntry*)calloc(1, sizeof(PicLibEntry));
    char* name = text_dup(file_name);
    char* tag = text_dup(owner_tag);
    // The three allocations are checked together; free accepts null, so whichever succeeded are
    // released.
    if (!entry || !name || !tag) {
        free(entry);
        free(name);
        free(tag);
        return 0;
    }
    entry->picture = picture;
    entry->file_name = name;
    entry->owner_tag = tag;
    piclib.entries[piclib.count++] = entry;
    return 1;
}

int piclib_count_foreign(const char* tag) {
    int n = 0;
    for (int i = 0; i < piclib.count; i++)
        if (strcmp(piclib.entries[i]->owner_tag, tag)) n++;
    return n;
}

// The tag test comes before n--, so entries with the given tag do not use up n. With tags A, B, A,
// C, tag A and n = 1, B lowers n to 0 and C is returned.
Picture* piclib_nth_foreign(int n, const char* tag) {
    for (int i = 0; i < piclib.count; i++)
        if (strcmp(piclib.entries[i]->owner_tag, tag) && n-- == 0) return piclib.entries[i]->picture;
    return nullptr;
}

const char* piclib_name(const Picture* picture) {
    for (int i = 0; i < piclib.count; i++)
        if (piclib.entries[i]->picture == picture) return piclib.entries[i]->file_name;
    return "unknown";
}

Picture* piclib_find(const char* file_name) {
    // When a name was added twice, the older entry is found.
    for (int i = 0; i < piclib.count; i++)
        if (!strcmp(piclib.entries[i]->file_name, file_name)) {
            piclib.entries[i]->used = 1;
            return piclib.entries[i]->picture;
        }
    return nullptr;
}

Picture* piclib_get(int index) {
    if (index < 0 || index >= piclib.count) return nullptr;
    return piclib.entries[index]->picture;
}

int piclib_count() { return piclib.count; }

void piclib_reset() {
    for (int i = 0; i < piclib.count; i++) {
        free(piclib.entries[i]->file_name);
        free(piclib.entries[i]->owner_tag);
        free(piclib.entries[i]);
        piclib.entries[i] = nullptr;
    }
    piclib.count = 0;
}
