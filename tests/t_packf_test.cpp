#include "sources/scenes/t_packf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/frame.h"
#include "gfx/gfxlib.h"
#include "gfx/sys3d.h"
#include "tests/forms/form_check.h"
#include "tests/support/module_harness.h"

namespace {

class Packf : public ModuleTest<TPackfParams> {
protected:
    Packf() : ModuleTest(t_packf_dispatch) {}
    std::vector<uint32_t> target;
    void SetUp() override {
        use_render_size(1280, 720);
        coltab_formula_once();
        sys3d_init();
        srand(5);
        module_load(t_packf_dispatch, "t_packf");
        reset_params();
        target = frame_buffer(0x55555555u);
        frame = target.data();
    }
    void TearDown() override { restore_render_size(); }
    static int alive_sparks() {
        int n = 0;
        for (const PackfSpark& s : packf.sparks) n += s.alive;
        return n;
    }
    // All packets parked off the frame, inactive, but one.
    static PackfPacket& one_packet(float x, int lane, bool marked) {
        for (PackfPacket& p : packf.packets) p = {0, 0, 30000.0f, 118.0f, 0};
        PackfPacket& p = packf.packets[0];
        p = {1, (uint8_t)lane, x, (float)(118 + 160 * lane), 0};
        packf.marked[0] = marked;
        return p;
    }
};

TEST_F(Packf, LoadMakesTilesAndPacketsInTheirLanes) {
    EXPECT_EQ(sizeof(TPackfParams), 32u);
    EXPECT_EQ(params.col_bg_r, 192);
    EXPECT_EQ(params.col_pen_g, 0);
    for (int g = 0; g < 64; g++)
        for (int k = 0; k < 4; k++) {
            const PackfPacket& p = packf.packets[4 * g + k];
            EXPECT_EQ(p.lane, k);
            EXPECT_EQ(p.x, 1280.0f + 256 * g);
            EXPECT_EQ(p.y, 118.0f + 160 * k);
            EXPECT_EQ(p.active, 1);
        }
    // tile pixels are grey, black or (in a marked tile only) red
    for (int t = 0; t < PACKF_TILES; t++) {
        const uint32_t* px = (const uint32_t*)packf.tiles[t].pixels;
        bool red = false;
        for (int i = 0; i < 1024; i++) {
            EXPECT_TRUE(px[i] == 0xFFC0C0C0u || px[i] == 0xFF000000u || px[i] == 0xFFC00000u) << t;
            red = red || px[i] == 0xFFC00000u;
        }
        if (red) {
            EXPECT_TRUE(packf.marked[t]) << t;
        }
    }
}

TEST_F(Packf, PacketsMoveFivePixelsATickAndWrap) {
    PackfPacket& p = one_packet(1000.0f, 2, false);
    tick(20);
    EXPECT_EQ(p.x, 995.0f);
    p.x = -255.0f;
    p.active = 0;
    tick(20);
    EXPECT_EQ(p.x, -260.0f + 16384.0f);
    EXPECT_EQ(p.active, 1);
}

// A marked packet past the centre bursts into 16384 consecutive records from the first free one.
TEST_F(Packf, BurstTakesConsecutiveRecordsAndStopsWhenThePoolIsFull) {
    PackfPacket& p = one_packet(400.0f, 1, true);
    packf.sparks[0].alive = 1;
    render();
    EXPECT_EQ(p.active, 0);
    EXPECT_EQ(alive_sparks(), 1 + PACKF_BURST);
    EXPECT_EQ(packf.sparks[1 + PACKF_BURST].alive, 0);
    EXPECT_EQ(packf.sparks[1].x, 336.0f);  // trunc(400 - 64), row by row
    EXPECT_EQ(packf.sparks[1].y, 214.0f);
    EXPECT_EQ(packf.sparks[129].y, 215.0f);
    // sparks move by their speed and die outside the frame
    const float x0 = packf.sparks[1].x, vx = packf.sparks[1].vx;
    tick(20);
    EXPECT_FLOAT_EQ(packf.sparks[1].x, x0 + vx * 20 * 0.05f);

    // no free record below 245760: the frame stops at the burst, the packet stays
    for (int i = 0; i < PACKF_SPARK_START_MAX; i++) packf.sparks[i].alive = 1;
    for (int i = PACKF_SPARK_START_MAX; i < PACKF_SPARKS; i++) packf.sparks[i].alive = 0;
    EXPECT_EQ(packf_find_free_spark(), -1);
    p.active = 1;
    render();
    EXPECT_EQ(p.active, 1);
    EXPECT_EQ(alive_sparks(), PACKF_SPARK_START_MAX);
    // the last start that fits fills the pool to its end and no further
    packf.sparks[PACKF_SPARK_START_MAX - 1].alive = 0;
    EXPECT_EQ(packf_find_free_spark(), PACKF_SPARK_START_MAX - 1);
    render();
    EXPECT_EQ(p.active, 0);
    EXPECT_EQ(alive_sparks(), PACKF_SPARKS - 1);
}

// A packet between cx - 280 and cx - 214 counts for its lane and bursts in the same frame.
TEST_F(Packf, LaneActivityAndBurstOverlap) {
    one_packet(640.0f - 250.0f, 0, true);
    render();
    EXPECT_EQ(alive_sparks(), PACKF_BURST);
    reset_params();
    one_packet(640.0f - 250.0f, 0, false);
    render();
    EXPECT_EQ(alive_sparks(), 0);
}

TEST_F(Packf, ColourLines) {
    read("col_bg_r,300");
    read("col_pen_b,7");
    EXPECT_EQ(write(), (std::vector<std::string>{"col_bg_r,255", "col_bg_g,192", "col_bg_b,192", "col_pen_r,0",
                                                 "col_pen_g,0", "col_pen_b,7"}));
    for (PackfPacket& k : packf.packets) k.active = 0;
    render();
    EXPECT_EQ(frame[5] & 0xFFFFFF, 0xFFC0C0u);
}

// Whole frames at the scalar level and the machine's best from the same state, 300 frames into the
// flow (sparks alive, bursts under way): the same pixels, and the same records and packets after
// the frame.
TEST_F(Packf, LaneFormsDrawTheReferenceFrame) {
    params.col_bg_r = 10, params.col_bg_g = 20, params.col_bg_b = 30;
    for (int i = 0; i < 300; i++) {
        tick(40);
        show_time += 40;
        render();
    }
    const std::vector<PackfSpark> sparks(packf.sparks, packf.sparks + PACKF_SPARKS);
    const std::vector<PackfPacket> packets(packf.packets, packf.packets + PACKF_PACKETS);
    EXPECT_GT(alive_sparks(), 1000);
    std::vector<uint32_t> got[2];
    for (const int i : {0, 1}) {
        memcpy(packf.sparks, sparks.data(), sizeof packf.sparks);
        memcpy(packf.packets, packets.data(), sizeof packf.packets);
        LevelScope scope(i ? plat_cpu()->level : (int)SIMD_SCALAR);
        target = frame_buffer(0x55555555u);
        frame = target.data();
        render();
        got[i] = target;
    }
    int differ = 0;
    for (size_t i = 0; i < got[0].size(); i++) differ += got[0][i] != got[1][i];
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(got[1][5], 0x000A141Eu);
    memset(packf.sparks, 0, sizeof packf.sparks);
}

}  // namespace
