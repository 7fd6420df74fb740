#include "sources/scenes/t_netsp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/frame.h"
#include "gfx/gfxlib.h"
#include "tests/support/module_harness.h"

namespace {

class Netsp : public ::testing::Test {
protected:
    std::vector<uint32_t> target, work;
    uint32_t* frame = nullptr;
    uint8_t block = 0;
    void SetUp() override {
        use_render_size(320, 240);
        coltab_formula_once();
        srand(3);
        module_load(t_netsp_dispatch, "t_netsp");
        ModuleCall reset = {};
        t_netsp_dispatch(MODULE_MSG_RESET, &reset);
        EXPECT_EQ(reset.params_size, 1);
        target = frame_buffer(0x55555555u);
        work = frame_buffer(0);
        frame = target.data();
        work_frames[1] = work.data();
    }
    void TearDown() override {
        work_frames[1] = nullptr;
        restore_render_size();
    }
    void render() {
        ModuleCall call = module_call(1, &block, &frame);
        t_netsp_dispatch(MODULE_MSG_FRAME, &call);
    }
};

TEST_F(Netsp, ResetSpawnsSixtyFourAwayFromTheEdges) {
    EXPECT_EQ(netsp_alive_count(), 64);
    for (int i = 0; i < 64; i++) {
        const NetspParticle& p = netsp_pool[i];
        EXPECT_EQ(p.colour, i % 8);
        EXPECT_EQ(p.age, 0);
        EXPECT_GE(p.x, 128);
        EXPECT_LT(p.x, 320 - 128);
        EXPECT_EQ(p.x, p.start_x);
    }
    EXPECT_EQ(netsp_trail[0], 0u);
}

TEST_F(Netsp, SegmentsCross) {
    struct Case {
        float s[8];
        bool cross;
    };
    const Case cases[] = {
        {{0, 0, 10, 10, 0, 10, 10, 0}, true},
        {{0, 0, 10, 0, 5, 0, 5, 10}, true},   // touching at an end counts
        {{0, 0, 10, 0, 11, -5, 11, 5}, false},
        {{0, 0, 10, 10, 0, 0, 20, 20}, false},  // same start, parallel
        {{0, 0, 10, 0, 0, 1, 10, 1}, false},
        {{0, 0, 4, 4, 5, 0, 5, 10}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(netsp_segments_cross(c.s[0], c.s[1], c.s[2], c.s[3], c.s[4], c.s[5], c.s[6], c.s[7]), c.cross)
            << c.s[0] << " " << c.s[4];
}

TEST_F(Netsp, FullPoolAddsNothing) {
    for (int i = 64; i < NETSP_POOL; i++) {
        EXPECT_EQ(netsp_spawn(160, 120, 0.5f, 1), i);
    }
    EXPECT_EQ(netsp_spawn(160, 120, 0.5f, 1), -1);
    EXPECT_EQ(netsp_alive_count(), NETSP_POOL);
    // stepping a full pool: only deaths change the count, no branch or newcomer lands
    for (NetspParticle& p : netsp_pool) p.age = 0;
    render();
    EXPECT_EQ(netsp_alive_count(), NETSP_POOL);
}

// Young particles never die by crossing; an old one does, and leaves its colour where it was.
TEST_F(Netsp, OldParticlesDieCrossingATrack) {
    memset(netsp_pool, 0, sizeof netsp_pool);
    netsp_spawn(100, 50, 0.0f, 0);     // runs down: sin 0, cos 1
    netsp_spawn(50, 100, 1.5707964f, 3);  // runs right
    netsp_pool[1].x = 150;
    netsp_pool[1].age = 10;
    netsp_pool[0].y = 120;
    netsp_pool[0].age = 10;
    srand(1);
    render();
    EXPECT_EQ(netsp_pool[0].alive, 1);
    EXPECT_EQ(netsp_pool[1].alive, 1);
    netsp_pool[0].age = 40;
    netsp_pool[0].y = 120;
    for (int i = 2; i < NETSP_POOL; i++) netsp_pool[i].alive = 0;
    target.assign(target.size(), 0);
    memset(netsp_trail, 0, frame_bytes());
    render();
    // dead; its record is the first free one, so a branch born where it died may take it
    const NetspParticle& p = netsp_pool[0];
    EXPECT_TRUE(!p.alive || (p.age == 0 && p.start_x == 100 && p.start_y == 120)) << p.age;
    EXPECT_EQ(netsp_pool[1].alive, 1);  // crossed by a young track, it lives on
    // the plotted pixel, blurred once into the trail frame: a quarter of the eight-neighbour sum
    EXPECT_NE(netsp_trail[121 * 320 + 100], 0u);
}

}  // namespace
