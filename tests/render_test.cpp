/*
 * Drives the render module through its message dispatch and checks how it copies one of a ring of
 * stored frames into the slot's target. The ring, its latest position, the store point and the
 * count of registered render slots are globals shared by all slots, while the position to show and
 * the first-frame and clear flags live in each slot's parameter block. The fixture therefore swaps
 * its own frames into the ring before a test and puts the old pointers back afterwards. Each
 * stored pixel encodes its frame number, so a test can tell from the target alone which frame was
 * copied.
 */
#include "sources/media/render.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine.h"
#include "core/input.h"
#include "mixer/mixer_frame.h"
#include "core/source_table.h"
#include "mixer/sources.h"
#include "tests/support/module_harness.h"

namespace {

constexpr int W = 8, H = 4, N = W * H;

// Stored frame k: every pixel names it.
uint32_t stored_pixel(int k, int i) { return 0xA0000000u | (uint32_t)k << 16 | (uint32_t)i; }

class Render : public ModuleTest<RenderParams> {
protected:
    Render() : ModuleTest<RenderParams>(render_dispatch) {}
    std::vector<uint32_t> target;
    std::vector<uint32_t> ring[RENDER_STORE_FRAMES];
    uint32_t* saved_ring[RENDER_STORE_FRAMES] = {};

    void SetUp() override {
        use_render_size(W, H);
        for (int k = 0; k < RENDER_STORE_FRAMES; k++) {
            // The ring entries are global pointers. They are kept here so TearDown can put them
            // back before the fixture's vectors, which the replacements point into, are destroyed.
            saved_ring[k] = stored_frames[k];
            ring[k] = frame_buffer(0);
            for (int i = 0; i < N; i++) ring[k][i] = stored_pixel(k, i);
            stored_frames[k] = ring[k].data();
        }
        render_ring.stored_frame_pos = 0;
        // Must be zeroed before reset_params below, which registers this slot: tests start with a
        // count of exactly 1.
        render_ring.render_source_count = 0;
        render_ring.render_store_point = 0;
        target = frame_buffer(0x12345678u);
        frame = target.data();
        reset_params();
    }
    void TearDown() override {
        for (int k = 0; k < RENDER_STORE_FRAMES; k++) stored_frames[k] = saved_ring[k];
        render_ring.render_source_count = 0;
        render_ring.render_store_point = 0;
        render_ring.stored_frame_pos = 0;
        restore_render_size();
    }

    // Sends a relative controller move. The delta travels as a signed byte, so -3 is stored as
    // 0xFD and has to be read back with its sign; taken as 253 it would push the position to the
    // top end instead of down.
    void controller(int delta) {
        InputState in = {};
        in.kind = 4;
        in.midi_delta[1 * 8] = (uint8_t)(int8_t)delta;
        in.midi_delta_arrived[1 * 8] = 1;
        ModuleCall call = call_for();
        call.event = &in;
        render_dispatch(MODULE_MSG_KEY, &call);
    }
    // Which stored frame the target shows, -1 for none.
    int shown() const {
        // Frame numbers sit in bits 16 and up, so at most one frame can match. Only the N visible
        // pixels are compared, and a partly copied frame gives -1.
        for (int k = 0; k < RENDER_STORE_FRAMES; k++) {
            bool same = true;
            for (int i = 0; i < N; i++) same = same && target[i] == stored_pixel(k, i);
            if (same) return k;
        }
        return -1;
    }
};

TEST_F(Render, ResetRegistersAndUnloadDeregisters) {
    EXPECT_EQ(params.skip_first, 1);
    EXPECT_EQ(params.render_pos, 7);
    EXPECT_EQ(render_ring.render_source_count, 1);
    render_ring.render_store_point = 1;
    reset_params();  // a second render slot
    EXPECT_EQ(render_ring.render_source_count, 2);
    EXPECT_EQ(render_ring.render_store_point, 0);
    ModuleCall call = call_for();
    for (int n = 0; n < 3; n++) render_dispatch(MODULE_MSG_UNLOAD, &call);
    EXPECT_EQ(render_ring.render_source_count, 0);  // one unload too many does not wrap
}

TEST_F(Render, FirstFrameKeepsTheTargetThenPositionsCountBack) {
    // Frame 3 is present and could be copied, so an unchanged target can only come from
    // skip_first, which this render uses up.
    render_ring.stored_frame_pos = 3;
    render();
    for (int i = 0; i < N; i++) {
        ASSERT_EQ(target[i], 0x12345678u);
    }
    EXPECT_EQ(params.skip_first, 0);
    struct Case {
        int pos;
        int latest;
        int want;
    };
    // The frame shown is latest minus pos, wrapped around the 8 stored frames: 7 back from 3 is
    // -4, which wraps to 4.
    const Case cases[] = {
        {0, 3, 3}, {7, 3, 4}, {3, 3, 0}, {4, 3, 7}, {0, 7, 7}, {7, 7, 0}, {2, 0, 6},
    };
    for (const Case& c : cases) {
        params.render_pos = c.pos;
        render_ring.stored_frame_pos = (uint8_t)c.latest;
        render();
        EXPECT_EQ(shown(), c.want) << c.pos << " back from " << c.latest;
    }
    // The ring buffers hold 0 beyond pixel N, so a copy running past the visible frame would
    // overwrite this value.
    EXPECT_EQ(target[N], 0x12345678u);  // the spare row stays
    // An oversized position is clamped, not wrapped: 99 becomes 7, and 7 back from 2 is -5, which
    // wraps to frame 3. Taking 99 modulo 8 would show frame 7.
    params.render_pos = 99;  // a block from elsewhere still names a stored frame
    render_ring.stored_frame_pos = 2;
    render();
    EXPECT_EQ(shown(), 3);
}

TEST_F(Render, ClearRequestClearsOnce) {
    read("clear");
    EXPECT_EQ(params.clear, 1);
    render();  // the first frame copies nothing: the clear shows
    for (int i = 0; i < N; i++) {
        ASSERT_EQ(target[i], 0u);
    }
    EXPECT_EQ(params.clear, 0);
    // From the second frame on, the stored frame is copied over the cleared target, so the clear
    // is no longer visible, but the request is still used up.
    params.clear = 1;
    params.render_pos = 0;
    render();
    EXPECT_EQ(shown(), 0);
    EXPECT_EQ(params.clear, 0);
    // reset leaves the request as it is
    ModuleCall call = {};
    // An empty call fetches the address of the module's static block, the source of the defaults.
    // It outlives this test, so the flag set in it has to be put back to 0 at the end.
    render_dispatch(MODULE_MSG_RESET, &call);
    ((RenderParams*)call.static_params)->clear = 1;
    reset_params();
    EXPECT_EQ(params.clear, 1);
    ((RenderParams*)call.static_params)->clear = 0;
}

TEST_F(Render, LinesRoundTripAndClamp) {
    params.render_pos = 5;
    render_ring.render_store_point = 1;
    std::vector<std::string> lines = write();
    EXPECT_EQ(lines, (std::vector<std::string>{"store_point,output", "render_pos,5"}));
    // Both values are moved away from what was written, so the checks below pass only if reading
    // the lines restores them.
    params.render_pos = 0;
    render_ring.render_store_point = 0;
    for (const std::string& line : lines) read(line);
    EXPECT_EQ(params.render_pos, 5);
    EXPECT_EQ(render_ring.render_store_point, 1);
    EXPECT_EQ(write(), (std::vector<std::string>{"store_point,output", "render_pos,5"}));

    struct Case {
        const char* line;
        int pos;
        int point;
    };
    // Each case starts from position 3 and store point 1. Positions clamp to 0..7 and an empty
    // number reads as 0; any store point word other than "output", in either case, selects 0; an
    // unknown key changes neither value.
    const Case cases[] = {
        {"render_pos,5", 5, 1},     {"render_pos,", 0, 1},       {"render_pos,-3", 0, 1},
        {"render_pos,12", 7, 1},    {"store_point,mixer", 3, 0}, {"store_point,OUTPUT", 3, 1},
        {"store_point,", 3, 0},     {"store_point,out", 3, 0},   {"other,1", 3, 1},
    };
    for (const Case& c : cases) {
        params.render_pos = 3;
        render_ring.render_store_point = 1;
        read(c.line);
        EXPECT_EQ(params.render_pos, c.pos) << c.line;
        EXPECT_EQ(render_ring.render_store_point, c.point) << c.line;
    }
    render_ring.render_store_point = 0;
    EXPECT_EQ(write()[0], "store_point,mixer");
}

TEST_F(Render, KeysAndController) {
    for (int d = 1; d <= 8; d++) {
        key((uint8_t)('0' + d));
        EXPECT_EQ(params.render_pos, d - 1);
    }
    // Digits outside 1 to 8 are ignored: the position stays at the 7 left by the loop.
    key('9');
    key('0');
    EXPECT_EQ(params.render_pos, 7);
    key('3', 1);  // Ctrl held: nothing
    EXPECT_EQ(params.render_pos, 7);

    struct Case {
        int from, delta, want;
    };
    // Deltas add to the position and stop at the ends: 2 - 3 gives 0, and 7 + 1 stays 7 instead of
    // wrapping to 0.
    const Case cases[] = {{2, -3, 0}, {0, 9, 7}, {3, 2, 5}, {7, 1, 7}};
    for (const Case& c : cases) {
        params.render_pos = c.from;
        controller(c.delta);
        EXPECT_EQ(params.render_pos, c.want) << c.from << " " << c.delta;
    }
}

TEST_F(Render, OneStorePointForAllRenderSlots) {
    // A separate parameter block stands for a second slot. The store point is not part of the
    // block, so a key sent to either slot changes what both write out.
    RenderParams other = params;
    key('O');
    EXPECT_EQ(render_ring.render_store_point, 1);
    // M in another slot's block switches the one store point back
    ModuleCall call = module_call(2, &other, &frame);
    module_key(render_dispatch, call, 'M', 0);
    EXPECT_EQ(render_ring.render_store_point, 0);
    EXPECT_EQ(write()[0], "store_point,mixer");
}

TEST_F(Render, MissingFramesAreSafe) {
    // Without this the first-frame skip would leave the target alone anyway, and the null ring
    // entry would never be reached.
    params.skip_first = 0;
    stored_frames[7] = nullptr;
    render_ring.stored_frame_pos = 7;
    params.render_pos = 0;
    render();  // no stored frame: the target keeps its pixels
    for (int i = 0; i < N; i++) {
        ASSERT_EQ(target[i], 0x12345678u);
    }
    // The slot has a block but no target buffer. The frame message must still return and report
    // the block's size.
    uint32_t* none = nullptr;
    ModuleCall call = module_call(1, &params, &none);
    render_dispatch(MODULE_MSG_FRAME, &call);
    EXPECT_EQ(call.params_size, (int32_t)sizeof(RenderParams));
}

}  // namespace
