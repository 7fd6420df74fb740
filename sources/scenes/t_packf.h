// t_packf: a packet flow. Four pipes carry square packets from right to left, magnified in the
// middle section around a rotating hub with four orbiting nodes; marked packets burst into
// thousands of pixel sparks once they have passed the centre.
#pragma once
#include <cstdint>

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
// pixel wins). The forms of it and of the frame's fill: the reference record by record (and
// gfx_fill), or sixteen records (sixteen pixels) a step in AVX-512 lanes; set by tests, starting
// at the best the processor has.
enum PackfForm { PACKF_FORM_REFERENCE = 0, PACKF_FORM_AVX512 = 1 };
extern int packf_form;
int packf_form_best();
void packf_draw_sparks(uint32_t* T);
void packf_draw_sparks_ref(uint32_t* T);

void t_packf_dispatch(uint8_t message, ModuleCall* call);
