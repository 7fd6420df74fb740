// -blorq-: a host for small built-in visuals, the plugs. It keeps the selected plug's number and
// forwards the module messages to it through the plug router; plug 1 is "lava" (scrolling lava
// columns, a line graph, a mosaic text), plug 7 "china" (scrolling text columns, wave lines and
// logo flashes).
#pragma once
#include <cstdint>

#include "gfx/picture.h"
#include "mixer/module.h"

struct BlorqParams {
    int32_t plug;  // -1 none
};

constexpr int BLORQ_PLUG_LAVA = 1;
constexpr int BLORQ_PLUG_CHINA = 7;
constexpr int BLORQ_KEY_PLUGS = 23;  // plugs 0..22 can be picked by key
constexpr int LAVA_COLUMNS = 80;
constexpr int LAVA_ROWS = 45;

struct LavaState {
    uint8_t pos_random;  // one-shot request, cleared once applied
    uint8_t pos_shift;
    uint8_t text;
    uint8_t last_random;  // the last applied pos_random
    int32_t offset[LAVA_COLUMNS];  // vertical source offset of each column, kept modulo 720
    uint8_t cell[LAVA_ROWS][LAVA_COLUMNS];  // mosaic states 0..2
    uint8_t mask[LAVA_ROWS][LAVA_COLUMNS];  // text.tga: non-zero where a cell belongs to the text
    Picture texture, text_mask, box, box_key;
};

struct ChinaColumn {
    float pos, speed;
};
struct ChinaState {
    ChinaColumn a[LAVA_COLUMNS], b[LAVA_COLUMNS];
    uint8_t side[LAVA_COLUMNS];  // 0 text A, 1 text B
    uint8_t clear_to_a, switch_to_b;
    uint8_t factor_a, factor_b;  // 1..3
    uint8_t phase;               // 0..3
    uint8_t countdown;
    uint8_t flash_side;
    Picture text_a, text_b, logo;
};

extern LavaState lava;
extern ChinaState china;

// The key table of left Ctrl: plug number for a key character, -1 for a key outside it.
int blorq_key_plug(uint8_t key_char);
// Sends a message to plug n: lava takes messages 0..6, china 0..4, any other number nothing.
void blorq_plug_call(int plug, uint8_t message, ModuleCall* call);

void blorq_dispatch(uint8_t message, ModuleCall* call);
