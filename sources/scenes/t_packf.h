// t_packf: a packet flow. Four pipes carry square packets from right to left, magnified in the
// middle section around a rotating hub with four orbiting nodes; marked packets burst into
// thousands of pixel sparks once they have passed the centre.
#pragma once
#include <cstdint>

#include "base/forms.h"
#include "gfx/picture.h"
#include "mixer/module.h"

struct TPackfParams {
    int32_t col_bg_b, col_bg_g, col_bg_r;
    int32_t col_pen_b, col_pen_g, col_pen_r;
    int32_t reserved[2];  // the block is reported as 32 bytes
};

constexpr int PACKF_TILES = 256;
constexpr int PACKF_PACKETS = 256;
constexpr int PACKF_SPARKS = 262144;
constexpr int PACKF_BURST = 128 * 128;
// A burst takes 16384 consecutive records from the first free one, so it must start below this.
constexpr int PACKF_SPARK_START_MAX = PACKF_SPARKS - PACKF_BURST;

struct PackfPacket {
    uint8_t active;
    uint8_t lane;  // 0..3
    float x, y;
    int32_t tile;
};

struct PackfSpark {
    uint8_t alive;
    uint32_t colour;
    float x, y;
    float vx, vy;
};

// Module-wide: tiles with their marks, packets and the spark pool.
struct PackfData {
    Picture tiles[PACKF_TILES];
    uint8_t marked[PACKF_TILES];
    PackfPacket packets[PACKF_PACKETS];
    PackfSpark sparks[PACKF_SPARKS];
};
extern PackfData packf;

// The first record not alive, when 16384 records from it fit in the pool; else -1.
int packf_find_free_spark();
// Makes the tiles and the packets as LOAD does (rand()).
void packf_build();

// Every live spark inside the frame as its pixel, in record order (a later record on the same
// pixel wins): the form in force, and the reference, record by record. The forms of it and of the frame's fill (gfx_fill's bytes).
void packf_draw_sparks(uint32_t* T);
void packf_draw_sparks_ref(uint32_t* T);
// One record of it on a W x H frame.
inline void packf_spark_draw(uint32_t* T, const PackfSpark& s, int W, int H) {
    if (!s.alive) return;
    const int x = (int)s.x, y = (int)s.y;
    if (x >= 0 && y >= 0 && x < W && y < H) T[(size_t)y * W + x] = s.colour;
}
using PackfSparksFn = void (*)(uint32_t* T);
constexpr int PACKF_SPARKS_FORMS = 2;
extern const Form<PackfSparksFn> packf_sparks_forms[PACKF_SPARKS_FORMS];
extern PackfSparksFn packf_sparks_form;
using PackfFillFn = void (*)(uint32_t* T, const uint8_t* rgb);
constexpr int PACKF_FILL_FORMS = 2;
extern const Form<PackfFillFn> packf_fill_forms[PACKF_FILL_FORMS];
extern PackfFillFn packf_fill_form;

void t_packf_dispatch(uint8_t message, ModuleCall* call);
