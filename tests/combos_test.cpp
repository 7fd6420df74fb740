/*
 * Runs the combos, which are saved posteffect states that a command or a timer puts onto an
 * instance. init sends the load message, which reads the .cmb files, so a test that needs files
 * writes them first; it then resets the instances and points the shared tables at the fixture's
 * states. Commands change an instance's state or its runtime settings, and ticks then move the
 * fades, the scrolling and the autochange forward. The slots, the runtimes and the working state
 * are globals that these steps share.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/frame.h"
#include "mixer/sources.h"
#include "posteffects/posteffects.h"
#include "tests/support/log_capture.h"
#include "tests/support/module_harness.h"
#include "tests/support/temp_dir.h"
#include "tools/tga_write.h"

namespace {

constexpr int W = 64, H = 48;

// The module initialised in a scratch data folder, with four instance states installed as the
// source system holds them.
class Combos : public ::testing::Test {
protected:
    TempDir dir;
    // The instance table points into this array while a test runs, so the old pointers must be put
    // back before the fixture goes away.
    PosteffectState states[POSTEFFECT_INSTANCES];
    void* saved_states[POSTEFFECT_INSTANCES];
    void* saved_working;
    int32_t saved_size;

    void SetUp() override {
        use_render_size(W, H);
        saved_working = sources.posteffect_working_state;
        saved_size = sources.posteffect_state_size;
        for (int i = 0; i < POSTEFFECT_INSTANCES; i++) saved_states[i] = posteffect_instance_states[i];
    }
    void TearDown() override {
        sources.posteffect_working_state = saved_working;
        sources.posteffect_state_size = saved_size;
        for (int i = 0; i < POSTEFFECT_INSTANCES; i++) posteffect_instance_states[i] = saved_states[i];
        combo_slots_clear();
        restore_render_size();
    }
    // The reset leaves its defaults in posteffect_working_state, so the copy has to follow each
    // reset before the next one overwrites it.
    void init() {
        ModuleCall call{};
        posteffects_entry(MODULE_MSG_LOAD, &call);
        sources.posteffect_working_state = &posteffect_working_state;
        sources.posteffect_state_size = sizeof(PosteffectState);
        for (int i = 0; i < POSTEFFECT_INSTANCES; i++) {
            ModuleCall reset{};
            reset.slot = (uint8_t)i;
            posteffects_entry(MODULE_MSG_RESET, &reset);
            states[i] = posteffect_working_state;
            posteffect_instance_states[i] = &states[i];
        }
    }
    // A combo in a free slot straight from a state (as saving makes one, without files).
    void put_combo(int slot, const PosteffectState& s, const char* name = "C") {
        ComboSlot* c = &combo_slots[slot];
        // ASSERT leaves only this helper, not the test, so a slot already taken is reported and
        // kept as it was. combo_used_count is not raised here.
        ASSERT_FALSE(c->used);
        c->used = 1;
        strcpy(c->name, name);
        alloc_mem(&c->snapshot, sizeof(PosteffectState));
        *c->snapshot = s;
    }
    // The reset is asked for under a number one past the last instance, not that of a real one. It
    // overwrites posteffect_working_state, so a test that prepares the working state must do so
    // after its last call of this.
    PosteffectState defaults() {
        ModuleCall call{};
        call.slot = POSTEFFECT_INSTANCES;
        posteffects_reset(&call);
        return posteffect_working_state;
    }
    // No state is passed in the call, so apply finds the one to change through
    // posteffect_instance_states, which init fills.
    void command(int instance, const char* line) {
        ModuleCall call{};
        call.slot = (uint8_t)instance;
        call.line = line;
        combo_command(&call);
    }
    void tick(int instance, int elapsed) {
        ModuleCall call{};
        call.slot = (uint8_t)instance;
        call.params = &states[instance];
        call.elapsed = (uint8_t)elapsed;
        posteffects_entry(MODULE_MSG_TICK, &call);
    }
};

TEST_F(Combos, FilesReadTheirHeadersAndDropOverlongLinesWhole) {
    std::string icon_pixels(64 * 24 * 4, '\x40');
    tga_write_file(dir.file("dat/vellantrope/combos/own.tga"), 64, 24, 32,
                   std::vector<uint8_t>(icon_pixels.begin(), icon_pixels.end()));
    // With its 147 characters the line is over the limit of 127. Were it cut instead of dropped,
    // the rest, ending in nega, could be read as a command.
    std::string overlong = "# " + std::string(140, 'x') + " nega";
    dir.write("dat/vellantrope/combos/a.cmb", "$combo_name,Long Lines\r\n" + overlong +
                                                  "\r\n$combo_pos,5\r\n$combo_icon,own.tga\r\ninit\r\nmosaic,12\r\n");
    // an icon that names another folder is not opened: the no-icon picture stands in
    dir.write("dat/vellantrope/combos/b.cmb", "$combo_name,Climber\r\n$combo_icon,..\\..\\own.tga\r\ngray\r\n");
    dir.write("dat/vellantrope/combos/c.cmb", "$combo_pos,<free>\r\n$combo_desc,Free One\r\nnega\r\n");
    LogCapture log;
    init();
    EXPECT_NE(log.text().find("line too long, dropped: vellantrope\\combos\\a.cmb (more than 127 characters)"), std::string::npos);
    // a.cmb asks for slot 5. The other two give no number, so b.cmb gets the first free slot, 0,
    // and c.cmb the next, 1.
    EXPECT_EQ(combo_used_count, 3);
    ASSERT_TRUE(combo_slots[5].used);
    EXPECT_STREQ(combo_slots[5].name, "LONG LINES");
    EXPECT_EQ(combo_slots[5].snapshot->mosaic_size, 12);
    EXPECT_EQ(combo_slots[5].snapshot->nega, 0);  // the tail of the long comment is no line of its own
    EXPECT_EQ(combo_slots[5].icon.width, 64);
    ASSERT_NE(combo_slots[5].icon.pixels, nullptr);
    EXPECT_EQ(((uint32_t*)combo_slots[5].icon.pixels)[0] & 0xFFFFFF, 0x404040u);
    ASSERT_TRUE(combo_slots[0].used);
    EXPECT_STREQ(combo_slots[0].name, "CLIMBER");
    EXPECT_EQ(combo_slots[0].icon.pixels, nullptr);  // no no-icon picture in this folder either
    ASSERT_TRUE(combo_slots[1].used);
    EXPECT_STREQ(combo_slots[1].desc, "free one");
    EXPECT_EQ(combo_slots[1].snapshot->nega, 1);
    PosteffectState d = defaults();
    // The table has one entry beyond the COMBO_SLOTS numbered ones, and it holds the default
    // state.
    EXPECT_EQ(memcmp(combo_slots[COMBO_SLOTS].snapshot, &d, sizeof d), 0);
}

TEST_F(Combos, ApplyReplacesTheStateAtOnceAndClampsItsNumber) {
    init();
    PosteffectState a = defaults();
    a.mosaic_size = 20;
    a.nega = 1;
    a.zoom_built_size = 7;
    put_combo(12, a);
    PosteffectState b = defaults();
    b.gray = 1;
    put_combo(49, b);
    command(0, "apply,12");
    EXPECT_EQ(states[0].mosaic_size, 20);
    EXPECT_EQ(states[0].nega, 1);
    EXPECT_EQ(states[0].zoom_built_size, -1);  // the built sizes are unknown after a load
    // 60 is lowered to 49, so this lands on the combo with gray.
    command(1, "apply,60");
    EXPECT_EQ(states[1].gray, 1);
    command(0, "apply,def");
    PosteffectState d = defaults();
    EXPECT_EQ(memcmp(&states[0], &d, sizeof d), 0);
    // a free slot, an empty value and an unknown word change nothing
    PosteffectState before = states[2];
    command(2, "apply,13");
    command(2, "apply");
    command(2, "jump,12");
    EXPECT_EQ(memcmp(&states[2], &before, sizeof before), 0);
}

// A script that names combos by number while their files are missing from the combo folder: each
// such command changes nothing and leaves a line; a combo that loaded leaves none.
TEST_F(Combos, ANumberedComboWithoutItsFileIsLogged) {
    dir.write("dat/vellantrope/combos/five.cmb", "$combo_name,Five\r\n$combo_pos,5\r\ninit\r\nnega\r\n");
    init();
    LogCapture log;
    PosteffectState before = states[0];
    command(0, "apply,6");
    command(0, "select,7,on");
    EXPECT_EQ(memcmp(&states[0], &before, sizeof before), 0);
    EXPECT_EQ(posteffect_runtimes[0].selected[7], 0);
    EXPECT_EQ(log.text(),
              "> combo < apply,6: no combo in that slot (no file of vellantrope\\combos was loaded into it)\n"
              "> combo < select,7: no combo in that slot (no file of vellantrope\\combos was loaded into it)\n");
    command(0, "apply,5");
    command(0, "select,5,on");
    EXPECT_EQ(states[0].nega, 1);
    EXPECT_EQ(posteffect_runtimes[0].selected[5], 1);
    const std::string all = log.text();
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 2);
}

TEST_F(Combos, CommandWordsSetTheRuntime) {
    init();
    put_combo(3, defaults());
    put_combo(300, defaults());
    PosteffectRuntime& r = posteffect_runtimes[1];
    LogCapture log;
    // The rows build on each other: sideways is no known mode, and it keeps the 1 that downward
    // set just before. Times are held between 1 and 255, so 0 becomes 1 and 300 becomes 255.
    const struct {
        const char* line;
        int PosteffectRuntime::*field;
        int expected;
    } ints[] = {
        {"autochange_time,0", &PosteffectRuntime::autochange_time, 1},
        {"autochange_time,300", &PosteffectRuntime::autochange_time, 255},
        {"autochange_time,7", &PosteffectRuntime::autochange_time, 7},
        {"autochange_mode,downward", &PosteffectRuntime::autochange_mode, 1},
        {"autochange_mode,sideways", &PosteffectRuntime::autochange_mode, 1},
        {"autochange_mode,pingpong", &PosteffectRuntime::autochange_mode, 2},
        {"autochange_mode,rand", &PosteffectRuntime::autochange_mode, 3},
        {"autochange_mode,upward", &PosteffectRuntime::autochange_mode, 0},
    };
    for (const auto& c : ints) {
        command(1, c.line);
        EXPECT_EQ(r.*c.field, c.expected) << c.line;
    }
    command(1, "autochange,on");
    EXPECT_EQ(r.autochange, 1);
    EXPECT_TRUE(log.has("1"));
    command(1, "autochange_fade,on");
    command(1, "autochange_fade_delux,1");
    EXPECT_EQ(r.autochange_fade, 1);
    EXPECT_EQ(r.autochange_fade_delux, 1);
    command(1, "select,3,on");
    command(1, "select,4,on");  // free
    EXPECT_EQ(r.selected[3], 1);
    EXPECT_EQ(r.selected[4], 0);
    // all takes in the used slots only, those with high numbers such as 300 included. Slot 5 is
    // free and stays unselected.
    command(1, "select,all,on");
    EXPECT_EQ(r.selected[300], 1);
    EXPECT_EQ(r.selected[5], 0);
    command(1, "select,all,off");
    EXPECT_EQ(r.selected[300], 0);
}

// The blend at chosen ticks, with written-out results.
TEST_F(Combos, CrossfadeStepsFollowEachFieldsRule) {
    init();
    PosteffectState s = defaults(), g = defaults(), w;
    // Saturation is off in the source, yet it is on from tick 0 and its level runs from 64 to 100:
    // at tick 10 it is 64 + 36 x 10 / 50, cut to 71.
    s.saturation = 0;
    g.saturation = 1;
    g.saturation_level = 100;
    // Both sides have emboss on but with different types, so the level goes down to 0 at half
    // time, where the type changes, and then up again: at tick 10 it is 100 - 100 x 10 / 25 = 60,
    // at tick 40 it is 50 x 15 / 25 = 30. The rand of a generator moves in the same way.
    s.emboss = g.emboss = 1;
    s.emboss_type = 0, s.emboss_level = 100;
    g.emboss_type = 2, g.emboss_level = 50;
    s.pos_x = 10;
    g.pos_x = 60;  // not the aim: the precomputed end is
    s.generators[0].rand = 40;
    g.generators[0].rand = 80;
    // A plain switch such as gray keeps the source's value until half time and takes the target's
    // at tick 25.
    s.gray = 1;
    g.gray = 0;
    // With delux set, the switches that have a fade_dir entry checked here stay on at both sides
    // of half time, with 1 in the entry when the effect is leaving and 2 when it is arriving;
    // difference then keeps the source's type too. Without delux they change at half time and the
    // entry is 0.
    s.trashhold = 0, s.trashhold_level = 100;
    g.trashhold = 1, g.trashhold_level = 200;
    s.difference = 1, s.difference_type = 1;
    g.difference = 0, g.difference_type = 2;
    s.flip_hor = 1, g.flip_hor = 0;
    s.flip_ver = 0, g.flip_ver = 1;
    s.plane3d = 0, g.plane3d = 1;
    // The level runs straight from one side to the other, with the moved part cut to a whole
    // number: at tick 25 it is 255 - 127 = 128.
    s.red_level = 255, g.red_level = 0;
    s.pipeline[7][1] = 100, g.pipeline[7][1] = 200;
    s.mosaic_8_16 = 0, g.mosaic_8_16 = 1;
    const struct {
        int t, delux;
        int saturation_level, saturation, emboss_level, emboss_type, emboss, pos_x, gen_rand, gray;
        int trashhold_level, trashhold, dir0, difference, difference_type, dir2, flip_hor, dir3, flip_ver, dir4;
        int plane3d, red_level, pipeline_y, mosaic_8_16;
    } cases[] = {
        {0, 0, 64, 1, 100, 0, 1, 10, 40, 1, 100, 0, 0, 1, 1, 0, 1, 0, 0, 0, 1, 255, 100, 0},
        {10, 0, 71, 1, 60, 0, 1, 14, 24, 1, 120, 0, 0, 1, 1, 0, 1, 0, 0, 0, 1, 204, 120, 0},
        {25, 0, 82, 1, 0, 2, 1, 20, 0, 0, 150, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 128, 150, 1},
        {40, 0, 92, 1, 30, 2, 1, 26, 48, 0, 180, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 51, 180, 1},
        {10, 1, 71, 1, 60, 0, 1, 14, 24, 1, 120, 1, 2, 1, 1, 1, 1, 1, 1, 2, 1, 204, 120, 0},
        {40, 1, 92, 1, 30, 2, 1, 26, 48, 0, 180, 1, 2, 1, 1, 1, 1, 1, 1, 2, 1, 51, 180, 1},
    };
    for (const auto& c : cases) {
        w = s;
        // The fade lasts 50 ticks. 30 and 0 are the end positions of the scroll, so pos_x at tick
        // 10 is 10 + 20 x 10 / 50 = 14.
        combo_fade_blend(&w, s, g, c.t, 50, 30, 0, c.delux);
        SCOPED_TRACE("t " + std::to_string(c.t) + " delux " + std::to_string(c.delux));
        EXPECT_EQ(w.saturation_level, c.saturation_level);
        EXPECT_EQ(w.saturation, c.saturation);
        EXPECT_EQ(w.emboss_level, c.emboss_level);
        EXPECT_EQ(w.emboss_type, c.emboss_type);
        EXPECT_EQ(w.emboss, c.emboss);
        EXPECT_EQ(w.pos_x, c.pos_x);
        EXPECT_EQ(w.generators[0].rand, c.gen_rand);
        EXPECT_EQ(w.gray, c.gray);
        EXPECT_EQ(w.trashhold_level, c.trashhold_level);
        EXPECT_EQ(w.trashhold, c.trashhold);
        EXPECT_EQ(w.fade_dir[0], c.dir0);
        EXPECT_EQ(w.difference, c.difference);
        EXPECT_EQ(w.difference_type, c.difference_type);
        EXPECT_EQ(w.fade_dir[2], c.dir2);
        EXPECT_EQ(w.flip_hor, c.flip_hor);
        EXPECT_EQ(w.fade_dir[3], c.dir3);
        EXPECT_EQ(w.flip_ver, c.flip_ver);
        EXPECT_EQ(w.fade_dir[4], c.dir4);
        EXPECT_EQ(w.plane3d, c.plane3d);
        EXPECT_EQ(w.red_level, c.red_level);
        EXPECT_EQ(w.pipeline[7][1], c.pipeline_y);
        EXPECT_EQ(w.mosaic_8_16, c.mosaic_8_16);
    }
}

TEST_F(Combos, CountourFadesOverTheSecondHalfOnly) {
    init();
    PosteffectState s = defaults(), g = defaults(), w;
    // The step runs down to 16, not to 0, and starts only at half time: at tick 29, 84 x 9 / 20 is
    // cut to 37, which leaves 100 - 37 = 63. The switch goes off at three quarters, tick 30.
    s.countour = 1, s.countour_step = 100, s.countour_type = 0;
    g.countour = 0, g.countour_step = 200;
    const struct {
        int t, step, on;
    } off_cases[] = {{0, 100, 1}, {19, 100, 1}, {20, 100, 1}, {29, 63, 1}, {30, 58, 0}, {39, 21, 0}};
    for (const auto& c : off_cases) {
        w = s;
        combo_fade_blend(&w, s, g, c.t, 40, 0, 0, 0);
        EXPECT_EQ(w.countour_step, c.step) << "off, t " << c.t;
        EXPECT_EQ(w.countour, c.on) << "off, t " << c.t;
    }
    // switching on: off until three quarters, the level running from 16
    std::swap(s, g);
    // After the swap the source has the step 200 and the switch off, so the jump from 200 to 16 at
    // tick 20 does not show. With 116 as the aim the climb is 100, and tick 29 gives 16 + 100 x 9
    // / 20 = 61.
    g.countour_step = 116;
    const struct {
        int t, step, on;
    } on_cases[] = {{10, 200, 0}, {20, 16, 0}, {29, 61, 0}, {30, 66, 1}};
    for (const auto& c : on_cases) {
        w = s;
        combo_fade_blend(&w, s, g, c.t, 40, 0, 0, 0);
        EXPECT_EQ(w.countour_step, c.step) << "on, t " << c.t;
        EXPECT_EQ(w.countour, c.on) << "on, t " << c.t;
        EXPECT_GE(w.countour_step, 16);
    }
}

TEST_F(Combos, CrossfadeEndsOnTheCombosStateAndTheScrollsEnd) {
    init();
    PosteffectState a = defaults();
    a.mosaic_size = 40;
    a.pos_x = 10;
    a.shift_x = 4;
    a.shift_delay = 0;
    a.nega = 1;
    put_combo(12, a);
    command(0, "autochange_fade,on");
    command(0, "apply,12");
    PosteffectRuntime& r = posteffect_runtimes[0];
    ASSERT_EQ(r.fade_active, 1);
    EXPECT_EQ(r.fade_target, 12);
    // 10 + 4 x 256 x 50 / 256 = 210, into the 64-pixel width: 18
    EXPECT_EQ(r.fade_end_pos_x, 18);
    EXPECT_EQ(states[0].mosaic_size, 0);  // nothing moves before the first tick
    // A tick blends at the time reached before it and adds its own ticks afterwards, so this one
    // blends at 0 and the next at 25, where 40 x 25 / 50 = 20.
    tick(0, 25);
    EXPECT_EQ(r.fade_elapsed, 25);
    EXPECT_EQ(states[0].mosaic_size, 0);  // the step ran at tick 0
    tick(0, 10);
    EXPECT_EQ(states[0].mosaic_size, 20);  // at tick 25 of 50
    EXPECT_EQ(r.fade_position, 127);
    // With 50 ticks reached, the combo's state is put in whole, so no rounding of the blend
    // remains. Only the scroll position, worked out in advance, and the built sizes, which are
    // unknown, differ from it.
    tick(0, 15);
    ASSERT_EQ(r.fade_active, 0);
    PosteffectState expected = a;
    expected.zoom_built_size = expected.emboss_built_level = expected.emboss_built_x = expected.emboss_built_y = -1;
    expected.offset_built_level = expected.offset_built_map = -1;
    expected.pos_x = 18;
    EXPECT_EQ(memcmp(&states[0], &expected, sizeof expected), 0);
}

TEST_F(Combos, ZeroFadeTimeEndsAtTheFirstTick) {
    init();
    PosteffectState a = defaults();
    a.gray = 1;
    put_combo(2, a);
    PosteffectRuntime& r = posteffect_runtimes[1];
    command(1, "autochange_fade,on");
    r.fade_time = 0;
    command(1, "apply,2");
    tick(1, 1);
    EXPECT_EQ(r.fade_active, 0);
    EXPECT_EQ(states[1].gray, 1);
    // w starts with gray on, so the 0 at the end has to come from the blend: half of 1 is 0 in
    // whole numbers, yet tick 0 still counts as the first half, where the source's value holds.
    PosteffectState w = a;
    combo_fade_blend(&w, defaults(), a, 0, 1, 0, 0, 0);  // H would be 0
    EXPECT_EQ(w.gray, 0);
}

TEST_F(Combos, ScrollingWrapsOncePerTick) {
    init();
    states[2].shift_x = -8;
    states[2].shift_y = 64;
    states[2].shift_delay = 128;
    states[2].pos_x = 1;
    states[2].pos_y = 40;
    tick(2, 3);
    // 3 x -8 x 128 / 256 = -12: 1 - 12 + 64; 3 x 64 x 128 / 256 = 96: 40 + 96 - 48
    EXPECT_EQ(states[2].pos_x, 53);
    // 88 is still past the height of 48: a tick takes the size off once and does not reduce the
    // position fully, unlike the end of a fade, where 210 loses 64 three times.
    EXPECT_EQ(states[2].pos_y, 88);
}

TEST_F(Combos, AutochangeStepsInEachOrder) {
    init();
    // Slots far apart show that the free ones in between are passed over. The mosaic size, 100 +
    // i, tells afterwards which combo is on.
    const int slots[3] = {10, 70, 300};
    for (int i = 0; i < 3; i++) {
        PosteffectState s = defaults();
        s.mosaic_size = 100 + i;
        put_combo(slots[i], s);
    }
    const struct {
        const char* mode;
        std::vector<int> order;
    } modes[] = {
        {"upward", {0, 1, 2, 0, 1, 2, 0, 1}},
        {"downward", {2, 1, 0, 2, 1, 0, 2, 1}},
        {"pingpong", {0, 1, 2, 2, 1, 0, 1, 2}},
    };
    for (const auto& m : modes) {
        // The reset brings the instance back to its starting settings, so that an order does not
        // go on from where the mode before it stopped.
        ModuleCall reset{};
        reset.slot = 3;
        posteffects_reset(&reset);
        states[3] = posteffect_working_state;
        command(3, "select,all,on");
        command(3, (std::string("autochange_mode,") + m.mode).c_str());
        command(3, "autochange,on");
        std::vector<int> seen;
        // The first tick steps at once and further steps come 50 ticks apart, so looking at ticks
        // 0, 50, 100 and so on sees one combo a step. pingpong shows the last combo twice in a row
        // when it turns, but the first only once.
        for (int tk = 0; tk < 8 * 50; tk++) {
            tick(3, 1);
            if (tk % 50 == 0) seen.push_back(states[3].mosaic_size - 100);
        }
        EXPECT_EQ(seen, m.order) << m.mode;
    }
    command(3, "autochange_mode,rand");
    for (int tk = 0; tk < 20 * 50; tk++) {
        tick(3, 1);
        EXPECT_GE(states[3].mosaic_size, 100);
        EXPECT_LE(states[3].mosaic_size, 102);
    }
}

TEST_F(Combos, DeletingAComboThatIsInUseIsSafe) {
    init();
    for (int i = 0; i < 3; i++) {
        PosteffectState s = defaults();
        s.mosaic_size = 100 + i;
        put_combo(i, s);
    }
    // instance 0 fades to slot 1; instance 1 steps through all three
    command(0, "autochange_fade,on");
    command(0, "apply,1");
    command(1, "select,all,on");
    command(1, "autochange,on");
    tick(0, 5);
    tick(1, 1);
    // The marks belong to instance 2, but the slot is shared, so deleting it must also reach the
    // fade of instance 0 and the selection of instance 1.
    posteffect_runtimes[2].marked[1] = 1;
    posteffect_runtimes[2].marked[200] = 1;  // a free slot on a later page
    combo_delete_marked(2);
    EXPECT_FALSE(combo_slots[1].used);
    // put_combo leaves the count alone, so the 2 has to come from the delete counting the used
    // slots again.
    EXPECT_EQ(combo_used_count, 2);
    EXPECT_EQ(posteffect_runtimes[0].fade_active, 0);
    EXPECT_EQ(posteffect_runtimes[1].selected[1], 0);
    for (int tk = 0; tk < 6 * 50; tk++) {
        tick(0, 1);
        tick(1, 1);
        EXPECT_NE(states[1].mosaic_size, 101);
    }
}

TEST_F(Combos, SavedComboReloadsWithItsIcon) {
    init();
    std::filesystem::create_directories(dir.file("dat/vellantrope/combos"));
    std::vector<uint32_t> screen(W * (H + 1));
    // A pixel holds its own index, y x 64 + x, so an icon pixel tells where on the screen it was
    // taken.
    for (int i = 0; i < W * H; i++) screen[i] = 0xFF000000u | (uint32_t)i;
    uint32_t* saved_screen = main_screen;
    main_screen = screen.data();
    put_combo(0, defaults());
    // The save takes the working state. put_combo comes earlier because the defaults() in its
    // argument would overwrite the fields set here.
    posteffect_working_state = defaults();
    posteffect_working_state.mosaic_size = 24;
    posteffect_working_state.trashhold = 1;
    LogCapture log;
    int slot = combo_save("Blocks", "big ones", 3, 5, 2);
    ASSERT_EQ(slot, 1);
    EXPECT_EQ(posteffect_runtimes[2].combo_page, 0);
    EXPECT_STREQ(combo_slots[1].name, "BLOCKS");
    EXPECT_STREQ(combo_slots[1].desc, "BIG ONES");
    ASSERT_NE(combo_slots[1].icon.pixels, nullptr);
    // the icon's row 0 starts at the mouse corner (3, 5), held inside the 64-pixel frame
    EXPECT_EQ(((uint32_t*)combo_slots[1].icon.pixels)[0], 0xFF000000u | (5 * W + 0));
    EXPECT_NE(log.text().find("> COMBO SAVE < dat\\vellantrope\\combos\\vell-"), std::string::npos);
    int n = file_count("vellantrope\\combos\\*.cmb");
    ASSERT_EQ(n, 1);
    std::string name = file_nth("vellantrope\\combos\\*.cmb", 0);
    auto bytes = dir.read("dat/vellantrope/combos/" + name);
    std::string text(bytes.begin(), bytes.end());
    std::string stem = name.substr(0, name.size() - 4);
    EXPECT_EQ(text.rfind("$combo_name,BLOCKS\r\n$combo_desc,BIG ONES\r\n$combo_pos,1\r\n$combo_icon," + stem +
                             ".tga\r\ninit\r\n",
                         0),
              0u)
        << text;
    EXPECT_TRUE(dir.exists("dat/vellantrope/combos/" + stem + ".tga"));
    // a second save in the same second gets its own stem
    combo_save("Again", "", 700, 700, 2);
    main_screen = saved_screen;
    EXPECT_EQ(file_count("vellantrope\\combos\\*.cmb"), 2);
    EXPECT_EQ(file_count("vellantrope\\combos\\*.tga"), 2);

    // Emptying the slots leaves the files as the only source. BLOCKS returns to slot 1 by its
    // $combo_pos line.
    combo_slots_clear();
    combo_load_all();
    ASSERT_TRUE(combo_slots[1].used);
    EXPECT_STREQ(combo_slots[1].name, "BLOCKS");
    EXPECT_STREQ(combo_slots[1].desc, "big ones");
    EXPECT_EQ(combo_slots[1].snapshot->mosaic_size, 24);
    EXPECT_EQ(combo_slots[1].snapshot->trashhold, 1);
    ASSERT_NE(combo_slots[1].icon.pixels, nullptr);
    // Row 1, column 1 of the icon is screen row 6, column 1, so the rows keep their order through
    // the file.
    EXPECT_EQ(((uint32_t*)combo_slots[1].icon.pixels)[64 + 1] & 0xFFFFFF, (uint32_t)(6 * W + 1));
}

TEST_F(Combos, SavingFailsWithItsMessages) {
    init();
    LogCapture log;
    EXPECT_EQ(combo_save("", "x", 0, 0, 0), -1);
    int slot = combo_save("nowhere", "", 0, 0, 0);  // no combos folder
    EXPECT_EQ(slot, 0);
    EXPECT_TRUE(combo_slots[0].used);  // the slot stays filled in memory
    EXPECT_NE(log.text().find("ERROR (combo_save) >> can't create dat\\vellantrope\\combos\\vell-"), std::string::npos);
    for (int i = 1; i < COMBO_SLOTS; i++) put_combo(i, defaults());
    EXPECT_EQ(combo_save("full", "", 0, 0, 0), -1);
    EXPECT_TRUE(log.has("ERROR (combo_save) >> maximum 450 combos"));
}

// The show's own combos: each one loads with its icon and switches on rows that are built.
TEST_F(Combos, ShowCombosUseLiveRows) {
    std::filesystem::path built = std::string(VELL_BINARY_DIR) + "/show/dat/vellantrope/combos";
    ASSERT_TRUE(std::filesystem::exists(built));
    std::filesystem::create_directories(dir.file("dat/vellantrope"));
    std::filesystem::copy(built, dir.file("dat/vellantrope/combos"));
    init();
    EXPECT_EQ(combo_used_count, 11);
    for (int i = 0; i <= 10; i++) {
        const ComboSlot& c = combo_slots[i];
        ASSERT_TRUE(c.used) << i;
        EXPECT_EQ(c.icon.width, 64) << c.name;
        EXPECT_EQ(c.icon.height, 24) << c.name;
        PosteffectState s = *c.snapshot;
        int live = 0;
        for (int row = 0; row < POSTEFFECT_COUNT; row++) live += posteffect_row_active(row, &s);
        EXPECT_GE(live, 1) << c.name;
    }
    EXPECT_STREQ(combo_slots[10].name, "SPHERE");
    EXPECT_EQ(combo_slots[0].snapshot->mosaic_size, 16);
}

// Each parameter line of a show combo changes the state it builds on, and the rows it switches
// draw something: COPPER's type "all" is read and kept but draws nothing.
TEST_F(Combos, ShowCombosLinesEachSetWhatDraws) {
    std::filesystem::path built = std::string(VELL_BINARY_DIR) + "/show/dat/vellantrope/combos";
    ASSERT_TRUE(std::filesystem::exists(built));
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(built)) {
        if (entry.path().extension() != ".cmb") continue;
        files++;
        const std::string name = entry.path().filename().string();
        PosteffectState s = defaults();
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t at = 0;
        int lines = 0;
        while (at < all.size()) {
            size_t end = all.find('\n', at);
            if (end == std::string::npos) end = all.size();
            std::string line = all.substr(at, end - at);
            at = end + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // The header lines and init are not parameters to check: s starts from the defaults
            // already, so init would have nothing to change.
            if (line.empty() || line[0] == '$' || line == "init") continue;
            lines++;
            // s is carried from line to line, so a line is compared with what the lines before it
            // built, and one that repeats a setting fails.
            const PosteffectState before = s;
            ModuleCall call{};
            call.params = &s;
            call.line = line.c_str();
            posteffects_read_params(&call);
            EXPECT_NE(memcmp(&before, &s, sizeof s), 0) << name << ": " << line << " changes nothing";
        }
        EXPECT_GE(lines, 1) << name;
        if (s.copper) {
            EXPECT_NE(s.copper_type, 4) << name << ": COPPER all draws nothing";
        }
    }
    // The count guards the loop: with no .cmb file found, none of the checks inside it would have
    // run.
    EXPECT_EQ(files, 11);
}

}  // namespace
