#include "sources/scenes/blorq.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/frame.h"
#include "gfx/gfxlib.h"
#include "mixer/input_state.h"
#include "tests/support/log_capture.h"
#include "tests/support/module_harness.h"
#include "tests/support/temp_dir.h"

namespace {

class Blorq : public ModuleTest<BlorqParams> {
protected:
    Blorq() : ModuleTest(blorq_dispatch) {}
    std::vector<uint32_t> target;
    void SetUp() override {
        use_render_size(1280, 720);
        coltab_formula_once();
        srand(2);
        {
            TempDir dir;
            module_load(blorq_dispatch, "-blorq-");
        }
        make_picture32(&lava.texture, 1280, 1440, [](int c, int r) { return 0xFF000000u | (uint32_t)(r << 8) | (uint32_t)(c & 255); });
        ModuleCall reset = {};
        reset_with(reset);
        target = frame_buffer(0x55555555u);
        frame = target.data();
    }
    void TearDown() override {
        picture_free(&lava.texture);
        restore_render_size();
    }
    void lctrl_key(uint8_t k) {
        InputState in = {};
        in.kind = 2;
        in.key_char = k;
        in.ctrl = in.lctrl = 1;
        ModuleCall call = call_for();
        call.event = &in;
        blorq_dispatch(MODULE_MSG_KEY, &call);
    }
};

TEST_F(Blorq, ResetAsksForTicksAndSelectsNothing) {
    ModuleCall call = {};
    blorq_dispatch(MODULE_MSG_RESET, &call);
    EXPECT_EQ(call.tick_units, 1);
    EXPECT_EQ(call.params_size, 4);
    EXPECT_EQ(params.plug, -1);
    render();
    EXPECT_EQ(frame[0], 0u);  // no plug: black
}

TEST_F(Blorq, LeftCtrlKeyTable) {
    const char keys[] = "BLZPNFRHIKCWSODUGTA7890";
    for (int i = 0; i < 23; i++) {
        EXPECT_EQ(blorq_key_plug((uint8_t)keys[i]), i) << keys[i];
    }
    EXPECT_EQ(blorq_key_plug('M'), -1);
    EXPECT_EQ(blorq_key_plug('1'), -1);
    LogCapture log;
    lctrl_key('H');
    EXPECT_EQ(params.plug, BLORQ_PLUG_CHINA);
    EXPECT_TRUE(log.has("init: 7"));
    EXPECT_EQ(china.factor_a, 1);  // reset on selection
    // a key outside the table keeps the plug and still logs
    china.factor_a = 3;
    lctrl_key('M');
    EXPECT_EQ(params.plug, BLORQ_PLUG_CHINA);
    EXPECT_EQ(china.factor_a, 3);  // the same plug is not reset again
    size_t first = log.text().find("init: 7");
    EXPECT_NE(log.text().find("init: 7", first + 1), std::string::npos);
}

// Keys without Ctrl go to the selected plug; lines for other keys too; "plug" selects and resets.
TEST_F(Blorq, RouterForwardsKeysAndLines) {
    read("plug,1");
    EXPECT_EQ(params.plug, BLORQ_PLUG_LAVA);
    key('W');
    EXPECT_EQ(lava.pos_random, 5);
    key('D');
    EXPECT_EQ(lava.pos_shift, 3);
    key('L');
    EXPECT_EQ(lava.text, 1);
    key('Q', 1);  // right or left Ctrl without lctrl: dropped
    EXPECT_EQ(lava.pos_random, 5);
    read("pos_shift,300");
    EXPECT_EQ(lava.pos_shift, 255);
    read("pos_shift,2");
    render();
    EXPECT_EQ(lava.pos_random, 0);  // applied once
    EXPECT_EQ(write(), (std::vector<std::string>{"plug,1", "pos_random,5", "pos_shift,2", "text,1"}));
    // china by line: its keys
    read("plug,7");
    key('X');
    EXPECT_EQ(china.factor_b, 2);
    key('Q');
    EXPECT_EQ(china.clear_to_a, 1);
    render();
    EXPECT_EQ(china.clear_to_a, 0);
    EXPECT_EQ(china.countdown, 200);
    for (int c = 0; c < LAVA_COLUMNS; c++) {
        EXPECT_EQ(china.side[c], 0);
    }
    EXPECT_EQ(write(), (std::vector<std::string>{"plug,7"}));
}

TEST_F(Blorq, PlugWithoutVisualLeavesTheFrame) {
    read("plug,3");
    EXPECT_EQ(params.plug, 3);
    render();
    EXPECT_EQ(frame[0], 0x55555555u);
    read("pos_shift,4");  // dropped: nothing selected takes it
    EXPECT_EQ(write(), (std::vector<std::string>{"plug,3"}));
}

TEST_F(Blorq, LavaOffsetsColumnsAndTicks) {
    read("plug,1");
    read("pos_random,6");
    render();
    for (int i = 0; i < LAVA_COLUMNS; i++) {
        EXPECT_EQ(lava.offset[i], 0);
    }
    // column i copies the texture's column 16 i from its offset row
    EXPECT_EQ(frame[5 * 1280 + 16 * 3 + 1] & 0xFFFFFF, (uint32_t)(5 << 8) | (48 + 1));
    read("pos_shift,3");
    tick(2);  // two 20-ms ticks
    EXPECT_EQ(lava.offset[0], 0);
    EXPECT_EQ(lava.offset[4], 2);
    EXPECT_EQ(lava.offset[5], 4);
    // above 6 the divisor is negative: offsets up to its size less one, kept modulo 720
    read("pos_random,7");
    render();
    for (int i = 0; i < LAVA_COLUMNS; i++) {
        EXPECT_GE(lava.offset[i], 0);
        EXPECT_LT(lava.offset[i], 119);
    }
}

TEST_F(Blorq, ChinaTickMovesAndWrapsTheColumns) {
    read("plug,7");
    china.a[0] = {2159.5f, 1.0f};
    china.b[0] = {0.5f, -1.0f};
    china.factor_a = 1;
    china.phase = 1;
    china.countdown = 5;
    tick(3);
    EXPECT_FLOAT_EQ(china.a[0].pos, 2162.5f - 2160);
    EXPECT_FLOAT_EQ(china.b[0].pos, -2.5f + 2160);
    EXPECT_EQ(china.countdown, 2);
    EXPECT_EQ(china.phase, 0);
}

}  // namespace
