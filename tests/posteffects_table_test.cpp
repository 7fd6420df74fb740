/*
 * Checks the table of post effects row by row: its order and keys, the predicates that decide
 * whether a row runs, the default places of the rows on the chain display, the sort that turns
 * these places into a running order, and the level a generator adds to. The numbers tie it
 * together, as a row's index picks its entry, its pipeline position and its value in the order
 * array. Tests start from the reset defaults or from a zeroed state and keep their own copy, since
 * even a predicate may change the state it is given.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "gfx/font.h"
#include "posteffects/posteffects.h"

namespace {

// The reset defaults, built without init (the reset needs no stores for instance 4).
PosteffectState defaults() {
    // The reset works through a shared global state, and what the caller gets back is a copy that
    // can be edited without affecting the next test.
    ModuleCall call;
    memset(&call, 0, sizeof call);
    call.slot = POSTEFFECT_INSTANCES;
    posteffects_reset(&call);
    return posteffect_working_state;
}

// Pins a sample of rows to fixed numbers. Other tests here address rows by bare index, so a row
// inserted in the middle has to fail first in this place.
TEST(PosteffectTable, RowsInOrderWithTitlesAndKeys) {
    const struct {
        int row;
        const char* title;
        const char* key;
    } rows[] = {
        {0, "ROTATE 90", "rotate_90"},     {1, "SCREENSHOT", "screenshot"},   {2, "MERGE IN", "merge_in"},
        {3, "FEEDBACK OUT", "feedback_out"}, {5, "LENS/TWIRL", "lens_twirl"}, {12, "MOSAIC 8/16", "mosaic_8/16"},
        {21, "THRESHOLD", "threshold"},    {30, "PIX. INTERPOL", "pixelate_interpol"},
        {38, "3D SPHERE", "3dsphere"},     {42, "HISTO DIST", "histo_dist"}, {46, "GAMMA", "gamma"},
        {49, "MERGE OUT", "merge_out"},    {50, "FADER SNAP", "fader_snap"},
    };
    for (const auto& r : rows) {
        EXPECT_STREQ(posteffect_entries[r.row].title, r.title);
        EXPECT_STREQ(posteffect_entries[r.row].key, r.key);
        // The lookup must lead back to the same row, which also shows that no earlier row has the
        // same key.
        EXPECT_EQ(posteffect_row_of_key(r.key), r.row);
    }
    // One entry past the last row has a null key and marks the end of the table, so the array is
    // one longer than POSTEFFECT_COUNT.
    EXPECT_EQ(posteffect_entries[POSTEFFECT_COUNT].key, nullptr);
    // A parameter line spells this effect "trashhold", but the table key is "threshold". The
    // lookup knows only table keys and answers -1 for the other spelling.
    EXPECT_EQ(posteffect_row_of_key("trashhold"), -1);
    for (int i = 0; i < POSTEFFECT_COUNT; i++) {
        // Callers can use the predicate without a null check as long as this holds for each row,
        // including new ones.
        EXPECT_NE(posteffect_entries[i].predicate, nullptr) << i;
    }
}

TEST(PosteffectTable, EveryRowIsLiveWhenItsPredicateAnswers) {
    PosteffectState s = defaults();
    s.nega = s.gray = s.rotate_90 = s.feedback = 1;
    // Row 3 needs a level as well as the feedback switch, while row 43 runs on the switch alone.
    // Both are expected to be active below.
    s.feedback_level = 9;
    for (int i = 0; i < POSTEFFECT_COUNT; i++) {
        EXPECT_NE(posteffect_entries[i].apply, nullptr) << i;
    }
    // a row runs exactly when its predicate says so
    EXPECT_EQ(posteffect_row_active(16, &s), 1);
    EXPECT_EQ(posteffect_row_active(18, &s), 1);
    EXPECT_EQ(posteffect_row_active(21, &s), 0);
    EXPECT_EQ(posteffect_row_active(3, &s), 1);
    EXPECT_EQ(posteffect_row_active(43, &s), 1);
    EXPECT_EQ(posteffect_row_active(2, &s), 0);
    EXPECT_EQ(posteffect_row_active(0, &s), 1);
    EXPECT_EQ(posteffect_row_active(6, &s), 0);
    EXPECT_EQ(posteffect_row_active(13, &s), 0);
    s.vectorize = 1;
    // The same row gave 0 just before the switch was set, so the answer comes from the state at
    // the time of the call and not from an earlier result.
    EXPECT_EQ(posteffect_row_active(13, &s), 1);
    // A row number just outside either end, -1 or 51, answers 0 instead of reading past the table.
    EXPECT_EQ(posteffect_row_active(-1, &s), 0);
    EXPECT_EQ(posteffect_row_active(51, &s), 0);
}

// Each row: a change from the defaults that makes it active, and the one case next to it that
// leaves it idle.
TEST(PosteffectTable, EveryRowsPredicate) {
    using Edit = std::function<void(PosteffectState&)>;
    // The off edit is picked to be as close as possible to a working one: a neighbouring field, or
    // the switch without the level it needs. Row 9 follows zoom2x_step, so a target alone leaves
    // it idle. Row 10 needs only a generator because zoom is on by default, and its off edit has
    // to clear that switch. Row 36 is active at level 63 and idle at the default level.
    const struct {
        int row;
        Edit on;
        Edit off;
    } cases[] = {
        {0, [](auto& s) { s.rotate_90 = 1; }, [](auto& s) { s.rotate_90_dir = 1; }},
        {1, [](auto& s) { s.screenshot_shown = 1; }, [](auto& s) { s.screenshot_request = 1; }},
        {2, [](auto& s) { s.merge = 1; }, [](auto& s) { s.merge_level = 9; }},
        {3, [](auto& s) { s.feedback = 1, s.feedback_level = 1; }, [](auto& s) { s.feedback = 1; }},
        {4, [](auto& s) { s.raster = 1; }, [](auto& s) { s.raster_type = 3; }},
        {5, [](auto& s) { s.lens_twirl = 1; }, [](auto& s) { s.lens_twirl_kind = 1; }},
        {6, [](auto& s) { s.flip_ver = 1; }, [](auto& s) { s.mirror_ver = 1; }},
        {7, [](auto& s) { s.mirror_hor = 1; }, [](auto& s) { s.mirror_hor_cross = 1; }},
        {8, [](auto& s) { s.mirror_ver_cross = 1; }, [](auto& s) { s.mirror_ver = 1; }},
        {9, [](auto& s) { s.zoom2x_step = 3; }, [](auto& s) { s.zoom2x_target = 1; }},
        {10, [](auto& s) { s.zoom_size_gen = 2; }, [](auto& s) { s.zoom = 0, s.zoom_size = 5; }},
        {11, [](auto& s) { s.mosaic_size = 8; }, [](auto& s) { s.mosaic_size = 0; }},
        {12, [](auto& s) { s.mosaic_8_16 = 1; }, [](auto& s) { s.mosaic_8_16_type = 1; }},
        {13, [](auto& s) { s.vectorize = 1; }, [](auto& s) { s.vectorize_level = 500; }},
        {14, [](auto& s) { s.blur = 1; }, [](auto& s) { s.blur_size = 4; }},
        {15, [](auto& s) { s.gausian = 1; }, [](auto& s) { s.gausian = 1, s.gausian_size = 0; }},
        {16, [](auto& s) { s.gray = 1; }, [](auto& s) { s.gray = 0; }},
        {17, [](auto& s) { s.emboss = 1; }, [](auto& s) { s.emboss_level = 3; }},
        {18, [](auto& s) { s.nega = 1; }, [](auto& s) { s.nega = 0; }},
        {19, [](auto& s) { s.strobo_ramp = 1; }, [](auto& s) { s.strobo_delay = 4; }},
        {20, [](auto& s) { s.merge_swap = 1; }, [](auto& s) { s.merge = 1; }},
        {21, [](auto& s) { s.trashhold = 1; }, [](auto& s) { s.trashhold_level = 3; }},
        {22, [](auto& s) { s.posterize = 1; }, [](auto& s) { s.posterize = 1, s.posterize_level = 0; }},
        {23, [](auto& s) { s.dither = 1; }, [](auto& s) { s.dither_level = 3; }},
        {24, [](auto& s) { s.font = 1; }, [](auto& s) { s.font_face = 1; }},
        {25, [](auto& s) { s.modulo = 1; }, [](auto& s) { s.modulo = 0; }},
        {26, [](auto& s) { s.vertical3d = 1, s.vertical3d_size = 1; }, [](auto& s) { s.vertical3d = 1; }},
        {27, [](auto& s) { s.luma_pixel = 1, s.luma_pixel_size_gen = 1; }, [](auto& s) { s.luma_pixel = 1; }},
        {28, [](auto& s) { s.luma_blur = 1, s.luma_blur_size = 9; }, [](auto& s) { s.luma_blur_size = 9; }},
        {29, [](auto& s) { s.emboss_blur = 1, s.emboss_blur_size = 9; }, [](auto& s) { s.emboss_blur = 1; }},
        {30, [](auto& s) { s.pixelate_interpol = 1, s.pixelate_interpol_size = 2; },
         [](auto& s) { s.pixelate_interpol = 1; }},
        {31, [](auto& s) { s.offset = 1; }, [](auto& s) { s.offset = 1, s.offset_level = 0; }},
        {32, [](auto& s) { s.tile = 1, s.tile_size_gen = 4; }, [](auto& s) { s.tile = 1; }},
        {33, [](auto& s) { s.pos_y = 1; }, [](auto& s) { s.shift_x = 5; }},
        {34, [](auto& s) { s.difference = 1; }, [](auto& s) { s.difference_type = 2; }},
        {35, [](auto& s) { s.hue = 1, s.hue_level = 1; }, [](auto& s) { s.hue = 1; }},
        {36, [](auto& s) { s.saturation = 1, s.saturation_level = 63; }, [](auto& s) { s.saturation = 1; }},
        {37, [](auto& s) { s.red_level = 254; }, [](auto& s) { s.red_level = 255; }},
        {38, [](auto& s) { s.sphere3d = 1, s.sphere3d_size = 2; }, [](auto& s) { s.sphere3d = 1; }},
        {39, [](auto& s) { s.plane3d = 1; }, [](auto& s) { s.plane3d_scale = 9; }},
        {40, [](auto& s) { s.stretch = 1, s.stretch_level = 127; }, [](auto& s) { s.stretch = 1; }},
        {41, [](auto& s) { s.countour = 1; }, [](auto& s) { s.countour = 1, s.countour_step = 0; }},
        {42, [](auto& s) { s.histodistort = 1, s.histodistort_level = 2; }, [](auto& s) { s.histodistort = 1; }},
        {43, [](auto& s) { s.feedback = 1; }, [](auto& s) { s.feedback_level = 4; }},
        {44, [](auto& s) { s.gapper = 1; }, [](auto& s) { s.gapper_xfd = 1; }},
        {45, [](auto& s) { s.anaglyph = 1; }, [](auto& s) { s.anaglyph_level = 4; }},
        {46, [](auto& s) { s.gamma = 1, s.gamma_level = 127; }, [](auto& s) { s.gamma = 1; }},
        {47, [](auto& s) { s.kaleido = 1; }, [](auto& s) { s.kaleido_size = 40; }},
        {48, [](auto& s) { s.copper = 1, s.copper_level = 1; }, [](auto& s) { s.copper = 1; }},
        {49, [](auto& s) { s.merge = 1, s.merge_level_gen = 3; }, [](auto& s) { s.merge = 1; }},
        {50, [](auto& s) { s.fader_snap = 1; }, [](auto& s) { s.fader_snap = 0; }},
    };
    PosteffectState base = defaults();
    // the defaults: zoom and mosaic on with size 0, nothing active
    for (int i = 0; i < POSTEFFECT_COUNT; i++) {
        // Each predicate gets a new copy because it takes a pointer it may write through, as row
        // 44 does with its counter.
        PosteffectState s = base;
        EXPECT_EQ(posteffect_entries[i].predicate(&s), 0) << i;
    }
    int seen = 0;
    for (const auto& c : cases) {
        // Both start from the same base, so the edit is the only difference between an active and
        // an idle result.
        PosteffectState on = base, off = base;
        c.on(on);
        c.off(off);
        EXPECT_EQ(posteffect_entries[c.row].predicate(&on), 1) << posteffect_entries[c.row].title;
        EXPECT_EQ(posteffect_entries[c.row].predicate(&off), 0) << posteffect_entries[c.row].title;
        seen++;
    }
    // Fails when a row is added to the table without a case here. It compares numbers only, so
    // give each case its own row.
    EXPECT_EQ(seen, POSTEFFECT_COUNT);
    // LEVELS: any colour generator, and GAMMA's rule ignores a generator
    PosteffectState s = base;
    // All colour levels are still at 255, so the generator alone is what makes the row active.
    s.blue_level_gen = 1;
    EXPECT_EQ(posteffect_entries[37].predicate(&s), 1);
    s = base;
    s.gamma = 1;
    s.gamma_level_gen = 2;
    // For many rows a generator is enough once the switch is on, as row 27 shows with a size of 0.
    // This row looks at the level only, and the default level leaves it idle.
    EXPECT_EQ(posteffect_entries[46].predicate(&s), 0);
}

// Asking whether this row is active has a side effect. While it is off the counter is set back to
// the frame count, so it starts with a full count when switched on.
TEST(PosteffectTable, GapperOffReloadsItsCounter) {
    PosteffectState s = defaults();
    s.gapper_frames = 12;
    s.gapper_count = 3;
    // The call itself does the reload, so it has to come before the counter is checked: 3 becomes
    // 12.
    EXPECT_EQ(posteffect_entries[44].predicate(&s), 0);
    EXPECT_EQ(s.gapper_count, 12);
    s.gapper = 1;
    s.gapper_count = 3;
    EXPECT_EQ(posteffect_entries[44].predicate(&s), 1);
    // Once on, the predicate leaves the running count of 3 alone; a reload on each call would keep
    // it from ever counting down.
    EXPECT_EQ(s.gapper_count, 3);
}

// The arguments are the switch, the generator, the level and the level that has no effect. A
// switch at 0 wins over everything. With it on, either a generator or a level away from the
// neutral one is enough, so 65 against 64 is active and 64 against 64 is not.
TEST(PosteffectTable, PredicateRule) {
    EXPECT_EQ(posteffect_predicate_rule(0, 1, 5, 0), 0);
    EXPECT_EQ(posteffect_predicate_rule(1, 0, 0, 0), 0);
    EXPECT_EQ(posteffect_predicate_rule(1, 0, 64, 64), 0);
    EXPECT_EQ(posteffect_predicate_rule(1, 0, 65, 64), 1);
    EXPECT_EQ(posteffect_predicate_rule(1, 2, 64, 64), 1);
}

TEST(PosteffectTable, DefaultLayout) {
    // Starts from zeros instead of the defaults, so the positions checked below come from the
    // layout call.
    PosteffectState s = {};
    posteffect_chain_layout(&s);
    // Measures the title with the same font call and adds 3, so the expected places hold for
    // whatever widths the font has.
    auto width = [](int row) {
        int w = 0, h = 0;
        font_measure(&w, &h, 0, "%s", posteffect_entries[row].title);
        return w + 3;
    };
    // Columns are 74 apart and a title is centred 30 into its column: for column 2 the centre is
    // at 148 + 30 = 178, and half the width is taken off to get the left edge.
    EXPECT_EQ(s.pipeline[0][0], 74 * 2 + 30 - width(0) / 2);
    EXPECT_EQ(s.pipeline[0][1], 0);
    EXPECT_EQ(s.pipeline[3][0], 0);
    // This row ends at 360 instead of being centred, and row 3 above begins at 0.
    EXPECT_EQ(s.pipeline[2][0], 360 - width(2));
    EXPECT_EQ(s.pipeline[1][0], 74 * 3 + 30 - width(1) / 2);
    EXPECT_EQ(s.pipeline[4][0], 74 * 1 + 30 - width(4) / 2);
    EXPECT_EQ(s.pipeline[1][1], 7);
    // The step is 7.06 per row with the fraction dropped, so row 10 lands on 70 and row 49 on 345.
    // Adding a whole 7 each time would put row 49 at 343.
    EXPECT_EQ(s.pipeline[10][1], 70);   // 70.6
    EXPECT_EQ(s.pipeline[49][1], 345);  // 345.94
    EXPECT_EQ(s.pipeline[50][1], 353);
    for (int i = 1; i < POSTEFFECT_COUNT; i++) {
        // Neighbours stay at least 7 apart and never share a y. The sort goes by y, so the default
        // layout gives the table order without relying on ties.
        EXPECT_GE(s.pipeline[i][1] - s.pipeline[i - 1][1], 7) << i;
    }
}

TEST(PosteffectTable, OrderSortFollowsYAndKeepsTiesInPlace) {
    PosteffectState s = {};
    // The order has to be a permutation of the rows before the first sort; what happens otherwise
    // is checked at the end.
    for (int i = 0; i < POSTEFFECT_COUNT; i++) s.order[i] = i;
    // every y 0 (no GUI display): run after run the order stays the table order
    for (int run = 0; run < 3; run++) {
        // Repeated because a sort that swaps equal rows might look right once and then drift
        // further with each run.
        posteffect_order_sort(&s);
        for (int i = 0; i < POSTEFFECT_COUNT; i++) {
            ASSERT_EQ(s.order[i], i) << run;
        }
    }
    // rows 40 and 5 move to the top, 0 and 1 to the bottom; 7 and 8 share a y
    s.pipeline[40][1] = 1;
    // The y values are set out of row order on purpose, so a result that only kept the table order
    // would fail.
    s.pipeline[5][1] = 2;
    s.pipeline[7][1] = 10;
    s.pipeline[8][1] = 10;
    s.pipeline[0][1] = 300;
    s.pipeline[1][1] = 200;
    for (int i = 0; i < POSTEFFECT_COUNT; i++)
        if (s.pipeline[i][1] == 0) s.pipeline[i][1] = 5;
    // Six rows have a y of their own and the other 45 sit at 5. The result is 40, 5, then the 45
    // rows in table order at places 2 to 46, and 7, 8, 1 and 0 behind them.
    posteffect_order_sort(&s);
    int first[] = {40, 5, 2, 3, 4, 6, 9};
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(s.order[i], first[i]) << i;
    }
    EXPECT_EQ(s.order[46], 50);  // the last of the 45 rows at y 5
    EXPECT_EQ(s.order[47], 7);   // 7 and 8 share y 10 and keep their order
    EXPECT_EQ(s.order[48], 8);
    EXPECT_EQ(s.order[49], 1);
    EXPECT_EQ(s.order[50], 0);
    // a second sort changes nothing
    int32_t before[POSTEFFECT_COUNT];
    // Sorting a sorted order must leave it byte for byte the same, ties included.
    memcpy(before, s.order, sizeof before);
    posteffect_order_sort(&s);
    EXPECT_EQ(memcmp(before, s.order, sizeof before), 0);
    // an order that is no permutation starts again from the table order
    s.order[3] = 99;
    // 99 is no row, and using it as an index would read outside the positions. Since the sort
    // starts over from the table order, the ends come out as before.
    posteffect_order_sort(&s);
    EXPECT_EQ(s.order[0], 40);
    EXPECT_EQ(s.order[50], 0);
}

// Would fail if the sort kept its working data in something shared, because the two threads want
// opposite results at the same time.
TEST(PosteffectTable, TwoInstancesSortAtOnce) {
    // two states with opposite y orders, sorted on two threads many times
    std::vector<PosteffectState> states(2);
    for (int k = 0; k < 2; k++)
        for (int i = 0; i < POSTEFFECT_COUNT; i++) {
            // Each y occurs once within a state, so there is just one correct order, whatever the
            // shuffle did before.
            states[k].order[i] = i;
            states[k].pipeline[i][1] = k == 0 ? i : 360 - i;
        }
    // Captures by reference, which is fine because each thread touches only its own state and both
    // are joined before the states go away.
    auto work = [&](int k) {
        for (int n = 0; n < 2000; n++) {
            // shuffle the order, then sort it back
            for (int i = 0; i < POSTEFFECT_COUNT; i++) std::swap(states[k].order[i], states[k].order[(i * 7 + n) % 51]);
            // The swaps keep the order a permutation, so the sort has to repair it each time and
            // can't fall back on starting over.
            posteffect_order_sort(&states[k]);
        }
    };
    std::thread a(work, 0), b(work, 1);
    a.join();
    b.join();
    for (int i = 0; i < POSTEFFECT_COUNT; i++) {
        EXPECT_EQ(states[0].order[i], i);
        // With y at 360 - i the last row is highest up, so place 0 holds row 50 and place 50 holds
        // row 0.
        EXPECT_EQ(states[1].order[i], 50 - i);
    }
}

TEST(PosteffectTable, ModulatedLevelStaysInTheRowsRange) {
    PosteffectState s = defaults();
    ModuleCall call;
    memset(&call, 0, sizeof call);
    call.slot = 1;
    call.params = &s;
    // Generators are numbered from 1 in the call and from 0 in the array, and 0 in the call means
    // none.
    s.generators[1].out_sin = 90;  // generator 2 adds 90
    s.generators[2].out_sin = -40;
    int32_t level = 200;
    EXPECT_EQ(posteffect_level(&call, &level, 0, 0, 255), 200);
    EXPECT_EQ(posteffect_level(&call, &level, 2, 0, 255), 255);  // 290 held to the range
    EXPECT_EQ(posteffect_level(&call, &level, 2, 0, 320), 290);
    // Generator 3 lowers the level: 200 - 40 = 160. With a stored level of 10 the sum is -30,
    // which is held to 0.
    EXPECT_EQ(posteffect_level(&call, &level, 3, 0, 255), 160);
    EXPECT_EQ(level, 200);  // a generator never changes the stored level
    level = 10;
    EXPECT_EQ(posteffect_level(&call, &level, 3, 0, 255), 0);
    // a stored level outside the range (a controller, a crossfade) is held to it too
    level = 500;
    // The limit applies without a generator too, so an effect can rely on the range whatever was
    // stored.
    EXPECT_EQ(posteffect_level(&call, &level, 0, 16, 255), 255);
    // the touch pad: the stored level is used for this run
    level = 77;
    EXPECT_EQ(posteffect_level(&call, &level, 76, 0, 255), 77);
    // The range still counts here: 77 is over the upper end of 50 and comes back as 50.
    EXPECT_EQ(posteffect_level(&call, &level, 77, 0, 50), 50);
    // a generator number outside 1..4 reads no generator
    level = 30;
    // 9 would index past the four generators, so the stored level comes back alone.
    EXPECT_EQ(posteffect_level(&call, &level, 9, 0, 255), 30);
}

}  // namespace
