#include "gfx/ttf.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/log.h"
#include "base/pack.h"
#include "base/util.h"

TtfState ttf_state;

// FreeType's engine, faces and glyph slot are shared: one render at a time (the banner renders on
// its slot's thread, and two slots may show banners at once).
static std::mutex ttf_lock;

// Pictures larger than this are not text banners but a size gone wrong.
constexpr int64_t TTF_PICTURE_MAX = 64 << 20;

void ttf_init() {
    std::lock_guard<std::mutex> guard(ttf_lock);
    if (ttf_state.ttf_ready) return;
    if (FT_Init_FreeType(&ttf_state.engine)) {
        log_line("!! error freetype init !!");
        ttf_state.ttf_ready = 0;
        return;
    }
    static const uint8_t palette[5] = {0, 64, 128, 192, 255};
    memcpy(ttf_state.grey_palette, palette, sizeof palette);
    ttf_state.ttf_ready = 1;
}

static FT_Face ttf_face_locked(const char* name) {
    if (!ttf_state.ttf_ready || !name || strlen(name) >= TTF_KEY_MAX) return nullptr;
    for (int i = 0; i < ttf_state.face_count; i++)
        if (!strcmp(ttf_state.faces[i].key, name)) return ttf_state.faces[i].face;
    if (ttf_state.face_count >= TTF_FACES_MAX) return nullptr;
    // the font's bytes as they lie in the pack; FreeType reads the face from memory, which must
    // stay with the face
    const int offset = pack_find_offset(name);
    const int stored = pack_find_size(name);
    if (!offset || stored <= 0 || !pack_path[0]) return nullptr;
    uint8_t* bytes = nullptr;
    int length = 0;
    if (pack_entry_read(pack_path, offset, stored, 0, &bytes, &length) != 0) return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(ttf_state.engine, bytes, length, 0, &face)) {
        free(bytes);
        return nullptr;
    }
    TtfFaceSlot* slot = &ttf_state.faces[ttf_state.face_count++];
    text_copy(slot->key, name, sizeof slot->key);
    slot->face = face;
    slot->bytes = bytes;
    return face;
}

FT_Face ttf_face(const char* name) {
    std::lock_guard<std::mutex> guard(ttf_lock);
    return ttf_face_locked(name);
}

// A real from the data (advance or line factor) turned into an integer without undefined casts.
static int64_t trunc_clamped(double v) {
    if (std::isnan(v)) return 0;
    if (v > 1e12) return (int64_t)1e12;
    if (v < -1e12) return (int64_t)-1e12;
    return (int64_t)v;
}

// Character n of the text: one byte, or two bytes low first; a trailing half character is dropped.
struct TtfText {
    const uint8_t* bytes;
    int length;
    int wide;
    int count() const { return wide ? length / 2 : length; }
    unsigned at(int n) const { return wide ? bytes[2 * n] | (unsigned)bytes[2 * n + 1] << 8 : bytes[n]; }
};

// Loads the character's glyph unhinted at the face's size; its advance in pixels, or false.
static bool glyph_load(FT_Face face, unsigned code, float advance_factor, int64_t* advance) {
    const FT_UInt index = FT_Get_Char_Index(face, code);
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING)) return false;
    const int64_t scaled = trunc_clamped((double)face->glyph->metrics.horiAdvance * advance_factor);
    *advance = (scaled + 63) / 64;
    return true;
}

// Remembers the size of a buffer this renderer allocated; an old entry for the same address goes.
static void buffer_remember(void* pixels, int64_t bytes) {
    for (TtfBuffer& b : ttf_state.buffers)
        if (b.pixels == pixels) {
            b.bytes = bytes;
            return;
        }
    ttf_state.buffers[ttf_state.buffer_next] = {pixels, bytes};
    ttf_state.buffer_next = (ttf_state.buffer_next + 1) % TTF_BUFFERS_MAX;
}

static int64_t buffer_capacity(const Picture* picture) {
    if (!picture->pixels) return 0;
    for (const TtfBuffer& b : ttf_state.buffers)
        if (b.pixels == picture->pixels) return b.bytes;
    // a buffer from elsewhere holds at least the picture it belongs to
    return picture->kind == PICTURE_KIND_GRAY8 && picture->width > 0 && picture->height > 0
               ? (int64_t)picture->width * picture->height
               : 0;
}

int ttf_render_text(const char* text, uint8_t wide, int length, const char* font, uint8_t size,
                    float advance_factor, float line_spacing, Picture* out, int margin_x, int margin_y,
                    uint8_t keep_pixels) {
    std::lock_guard<std::mutex> guard(ttf_lock);
    if (!ttf_state.ttf_ready) {
        log_line("!! freetype uninitialised !!");
        return 1;
    }
    FT_Face face = ttf_face_locked(font);
    if (!face) {
        log_line("!! freetype: can't load %s font !!", font ? font : "");
        return 1;
    }
    if (!out) return 1;
    if (!text) length = 0;
    if (length == -1) length = (int)strlen(text);
    if (length < 0) length = 0;

    // 26.6 points at FreeType's default 96 dpi: the em is size x 4 / 3 pixels
    FT_Set_Char_Size(face, 0, (FT_F26Dot6)size * 64, 96, 96);
    if (face->num_charmaps > 0) FT_Set_Charmap(face, face->charmaps[0]);

    const TtfText chars = {(const uint8_t*)text, length, wide ? 1 : 0};
    const int count = chars.count();
    // a line end or CR is the whole character, so wide characters such as U+010D stay letters
    int64_t line_width = 0, widest = 0;
    int line_ends = 0;
    for (int n = 0; n < count; n++) {
        const unsigned c = chars.at(n);
        if (c == '\n') {
            line_ends++;
            line_width = 0;
            continue;
        }
        if (c == '\r') continue;
        int64_t a = 0;
        if (glyph_load(face, c, advance_factor, &a)) line_width += a;
        if (line_width > widest) widest = line_width;
    }
    const int64_t L = trunc_clamped((double)size * line_spacing);
    const int64_t r = 1 + (int64_t)line_ends * L;
    const int64_t cols = 4 * ((widest + 2 * (int64_t)margin_x) / 4) + 4;
    const int64_t rows = 2 * (int64_t)size + r + 2 * (int64_t)margin_y;

    // each side on its own first: a text of huge advances gives sides whose product overflows
    if (cols <= 0 || rows <= 0 || cols > TTF_PICTURE_MAX || rows > TTF_PICTURE_MAX ||
        cols * rows > TTF_PICTURE_MAX) {
        log_line("!! freetype: no memory for allocing image (%lld x %lld)", (long long)cols, (long long)rows);
        return 1;
    }
    if (keep_pixels) {
        // the caller's buffer is drawn into as it stands; it must hold the new size
        if (cols * rows > buffer_capacity(out)) {
            log_line("!! freetype: image buffer too small for %d x %d", (int)cols, (int)rows);
            return 1;
        }
    } else {
        alloc_mem(&out->pixels, (size_t)(cols * rows));
        if (!out->pixels) {
            log_line("!! freetype: no memory for allocing image (%d x %d)", (int)cols, (int)rows);
            return 1;
        }
        buffer_remember(out->pixels, cols * rows);
    }
    out->kind = PICTURE_KIND_GRAY8;
    out->width = (int32_t)cols;
    out->height = (int32_t)rows;
    uint8_t* pixels = (uint8_t*)out->pixels;

    // the raster map starts at picture row margin_y; glyph pixels outside it or outside the
    // picture are dropped
    const int64_t top = margin_y > 0 ? margin_y : 0;
    int64_t pen = margin_x;
    int64_t baseline = (int64_t)size + 2 * (int64_t)margin_y - 1;
    for (int n = 0; n < count; n++) {
        const unsigned c = chars.at(n);
        if (c == '\n') {
            baseline += L;
            pen = margin_x;
            continue;
        }
        if (c == '\r') continue;
        int64_t a = 0;
        if (!glyph_load(face, c, advance_factor, &a)) continue;
        if (!FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL)) {
            const FT_Bitmap& bm = face->glyph->bitmap;
            const int64_t x0 = pen + face->glyph->bitmap_left;
            // the baseline row is the last pixel row above the baseline: a glyph sitting on it
            // ends there
            const int64_t y0 = baseline + 1 - face->glyph->bitmap_top;
            const int pitch = bm.pitch < 0 ? -bm.pitch : bm.pitch;
            for (int y = 0; y < (int)bm.rows; y++) {
                const int64_t py = y0 + y;
                if (py < top || py >= rows) continue;
                const uint8_t* src = bm.buffer + (int64_t)(bm.pitch < 0 ? (int)bm.rows - 1 - y : y) * pitch;
                uint8_t* dst = pixels + py * cols;
                for (int x = 0; x < (int)bm.width; x++) {
                    const int64_t px = x0 + x;
                    if (px < 0 || px >= cols) continue;
                    // FreeType 2 gives 256 coverage levels; the picture has five
                    const uint8_t grey = ttf_state.grey_palette[(src[x] * 4 + 127) / 255];
                    if (grey > dst[px]) dst[px] = grey;
                }
            }
        }
        pen += a;
    }
    return 0;
}
