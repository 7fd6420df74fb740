// banner: one text banner at a time, a text file rendered with a TrueType font, revealed character
// by character over a set time and pasted as grey text at the bottom centre or at a given place.
#pragma once
#include <cstdint>

#include "gfx/picture.h"
#include "mixer/module.h"

constexpr int BANNER_MAX = 128;

struct BannerEntry {
    uint8_t loaded;     // 1 when the text file was read and rendered
    char* text;         // the text file's contents (the file buffer, or 2 bytes into it for unicode)
    int32_t length;     // text length in bytes, -1 when not loaded
    Picture picture;    // the rendered text, 8-bit, sized for the whole text at load
    char file[128];     // "banner\" + the file name
    char name[32];
    uint8_t key;        // key letter, upper case
    char font[128];     // "banner\" + the font name, empty when none was given
    int32_t size;       // font size in pixels, passed to the renderer as a byte
    float spacing;      // horizontal advance factor
    float shift;        // line-advance factor
    uint8_t unicode;    // UTF-16 after a 2-byte byte-order mark
    void* buffer;       // the file buffer as loaded
    // the picture holds the reveal of drawn_bytes bytes when drawn is 1, drawn_record its size:
    // a reveal that stands still is not rendered again
    uint8_t drawn;
    int32_t drawn_bytes;
    Picture drawn_record;
};

// The module-wide table: entries are added at load and by "load" lines, never removed.
struct BannerTable {
    BannerEntry entries[BANNER_MAX];
    int32_t count;
};
extern BannerTable banner_table;

// The parameter block: one static block, copied per slot.
struct BannerParams {
    int32_t banner;      // entry shown, -1 = none
    int32_t show_start;  // show time at which the reveal started
    int32_t time_show;   // duration of the reveal, ms
    int32_t pos_x;       // left edge, -1 = centred at the bottom
    int32_t pos_y;       // top edge
    uint8_t show;        // 0 not drawn, 1 showing, 2 set by H (drawn alike)
};

// One list line: parsed into the next entry, its text loaded and rendered. Nothing when the
// table is full.
void banner_parse_line(const char* line);
// Bytes of the text revealed after e ms of a reveal lasting time_show ms.
int banner_reveal_bytes(int length, int e, int time_show);

void banner_dispatch(uint8_t message, ModuleCall* call);
