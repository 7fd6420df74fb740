#include "sources/media/screw.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/frame.h"
#include "tests/support/module_harness.h"

namespace {

// Type 1 on a 200 x 200 frame with one-pixel dots of blue 0x10, green 0x20 and red 0x40, the
// centre at (350, 350): dot k lands at (50 + trunc(sin(a) x rx x size), 50 + trunc(cos(a) x ry x size)).
class ScrewDots : public ModuleTest<ScrewParams> {
protected:
    ScrewDots() : ModuleTest(screw_dispatch) {}
    std::vector<uint32_t> target;
    void SetUp() override {
        use_render_size(200, 200);
        const uint32_t colours[3] = {0x00000010u, 0x00002000u, 0x00400000u};
        for (int k = 0; k < 3; k++) make_picture32(&screw_dots[k], 1, 1, [&](int, int) { return colours[k]; });
        reset_params();
        params.type = 1;
        params.type_paint = 0;
        params.x = params.y = 350;
        target = frame_buffer(0x55555555u);
        frame = target.data();
    }
    void TearDown() override {
        for (Picture& p : screw_dots) picture_free(&p);
        restore_render_size();
    }
    // Every pixel that is not black, as (x, y, value).
    std::vector<std::vector<uint32_t>> lit() const {
        std::vector<std::vector<uint32_t>> out;
        for (uint32_t y = 0; y < 200; y++)
            for (uint32_t x = 0; x < 200; x++)
                if (frame[y * 200 + x]) out.push_back({x, y, frame[y * 200 + x]});
        return out;
    }
};

TEST_F(ScrewDots, TheThreeDotsSitWhereTheirAnglesPutThem) {
    struct Case {
        float size;
        std::vector<std::vector<uint32_t>> lit;  // rows top first
    };
    // a1 1, a2 1.5, a3 2 (the reset angles): sin 0.84147, 0.99749, 0.90930; cos 0.54030, 0.07074, -0.41615
    const Case cases[] = {
        // size 1: (84, 27), (109, 7), (72, -49)
        {1.0f, {{122, 1, 0x400000}, {159, 57, 0x002000}, {134, 77, 0x000010}}},
        // size 0.5: (42, 13), (54, 3), (36, -24)
        {0.5f, {{86, 26, 0x400000}, {104, 53, 0x002000}, {92, 63, 0x000010}}},
    };
    for (const Case& c : cases) {
        params.size = c.size;
        render();
        EXPECT_EQ(lit(), c.lit) << c.size;
    }
}

TEST_F(ScrewDots, OverlappingDotsAddAndSaturate) {
    // every dot 0xC0 in all three colours: where two meet the sum saturates at 0xFF
    for (int k = 0; k < 3; k++) make_picture32(&screw_dots[k], 1, 1, [](int, int) { return 0x00C0C0C0u; });
    // a1 = a2 = a3 = pi / 2 with size 0: all three on (50, 50)
    params.a1 = params.a2 = params.a3 = 1.5707964f;
    params.size = 0.0f;
    render();
    EXPECT_EQ(lit(), (std::vector<std::vector<uint32_t>>{{50, 50, 0x00FFFFFF}}));
}

TEST_F(ScrewDots, TicksTurnTheDotsBySpeed) {
    params.speed = 2.0f;
    tick(1);
    // a1 + 2 / 120, a2 - 2 x 7 / 600, a3 + 2 / 60
    EXPECT_FLOAT_EQ(params.a1, 1.0f + 2.0f / 120);
    EXPECT_FLOAT_EQ(params.a2, 1.5f - 14.0f / 600);
    EXPECT_FLOAT_EQ(params.a3, 2.0f + 2.0f / 60);
    params.rot = 0;
    tick(1);
    EXPECT_FLOAT_EQ(params.a1, 1.0f + 2.0f / 120);
}

}  // namespace
