/*
 * Drives the posteffects module through its single message entry and checks what it leaves in the
 * call record, in the state block and in the module's global tables, stores and combo slots. The
 * fixture sets a small render size and a scratch folder, and its helpers build zeroed calls for
 * load and reset. A typical test writes its input files, loads the module, resets one instance,
 * changes the returned copy of the state and sends a frame or swap message with it. The order
 * matters, because loading reads the folder and sizes its tables by the render size. One test
 * skips the entry and applies single rows directly, to compare their output across band counts.
 */
#include "posteffects/posteffects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/band_pool.h"
#include "base/frame.h"
#include "base/options.h"
#include "gfx/gfxlib.h"
#include "mixer/sources.h"
#include "tests/support/log_capture.h"
#include "tests/support/module_harness.h"
#include "tests/support/temp_dir.h"
#include "tools/tga_write.h"

namespace {

// Many expected numbers below follow from this size: the centre is (32, 24), a row is 64 pixels or
// 256 bytes, and the last column and row are 63 and 47. Changing it means working those numbers
// out again.
constexpr int W = 64, H = 48;

// One init of the module in a scratch data folder; the render size stays for the whole test.
class Posteffects : public ::testing::Test {
protected:
    // As a fixture member it is built before SetUp and destroyed after TearDown, once per test, so
    // files written by one test are not there for the next. Tests that need input files write them
    // before calling init().
    TempDir dir;
    void SetUp() override { use_render_size(W, H); }
    void TearDown() override {
        // The display flag is module-wide and outlives the fixture. Left at 1, it would make the
        // reset in a later test write editor positions where zeros are expected.
        posteffects_set_gui_display(0);
        restore_render_size();
    }
    // Builds the neutral call the tests start from. Pointers such as the frame and the result
    // start at zero, so a result seen afterwards was written by the entry and is not leftover
    // stack data.
    ModuleCall call_for(int slot, void* params) {
        ModuleCall call;
        memset(&call, 0, sizeof call);
        call.slot = (uint8_t)slot;
        call.params = params;
        // Zero would be a valid instance number, so -1 marks a call that is not chained. The entry
        // treats a chain equal to the slot as a request to run even when allfx_on is 0.
        call.chain = -1;
        return call;
    }
    // Sends the load message with no state attached. Lists, pictures and combo files must be in
    // the folder by now, and the render size must be set, because the tables are built here.
    void init() {
        ModuleCall call = call_for(0, nullptr);
        posteffects_entry(MODULE_MSG_LOAD, &call);
    }
    // The entry hands the defaults back through the static_params pointer, which refers to one
    // working state shared by all instances. Returning a copy lets a test hold the states of two
    // instances at once and edit them freely.
    PosteffectState reset_state(int slot) {
        ModuleCall call = call_for(slot, nullptr);
        posteffects_entry(MODULE_MSG_RESET, &call);
        // EXPECT is used because the fatal ASSERT forms return without a value and so cannot be
        // used in a function that returns a state.
        EXPECT_EQ(call.params_size, (int)sizeof(PosteffectState));
        EXPECT_EQ(call.static_params, &posteffect_working_state);
        PosteffectState s;
        memcpy(&s, call.static_params, sizeof s);
        return s;
    }
};

TEST_F(Posteffects, ResetWritesTheDefaults) {
    init();
    PosteffectState s = reset_state(0);
    // Each value is widened to int, so one loop can compare fields of different types, and the
    // name beside it identifies the field in a failure. The 32 and 24 for zoom2x are half of W and
    // H, so they depend on the render size.
    const struct {
        const char* field;
        int value, expected;
    } fields[] = {
        {"allfx_on", s.allfx_on, 1},
        {"plusfx_on", s.plusfx_on, 0},
        {"zoom", s.zoom, 1},
        {"zoom_size", s.zoom_size, 0},
        {"zoom_built_size", s.zoom_built_size, -1},
        {"zoom2x_pos_x", s.zoom2x_pos_x, 32},
        {"zoom2x_pos_y", s.zoom2x_pos_y, 24},
        {"zoom2x_mouse", s.zoom2x_mouse, 1},
        {"mosaic", s.mosaic, 1},
        {"mosaic_size", s.mosaic_size, 0},
        {"vectorize_level", s.vectorize_level, 200},
        {"vectorize_type", s.vectorize_type, 1},
        {"blur_size", s.blur_size, 1},
        {"trashhold_level", s.trashhold_level, 128},
        {"high_color_r", s.high_color_r, 255},
        {"low_color_r", s.low_color_r, 0},
        {"high_color_g", s.high_color_g, 255},
        {"low_color_g", s.low_color_g, 0},
        {"high_color_b", s.high_color_b, 255},
        {"low_color_b", s.low_color_b, 0},
        {"posterize_level", s.posterize_level, 64},
        {"red_level", s.red_level, 255},
        {"green_level", s.green_level, 255},
        {"blue_level", s.blue_level, 255},
        {"emboss_level", s.emboss_level, 127},
        {"emboss_built_level", s.emboss_built_level, -1},
        {"emboss_built_x", s.emboss_built_x, -1},
        {"emboss_built_y", s.emboss_built_y, -1},
        {"offset_built_level", s.offset_built_level, -1},
        {"offset_built_map", s.offset_built_map, -1},
        {"offset_antialias", s.offset_antialias, 1},
        {"offset_level", s.offset_level, 255},
        {"gausian_size", s.gausian_size, 4},
        {"countour_step", s.countour_step, 64},
        {"gapper_xfd", s.gapper_xfd, 1},
        {"gapper_frames", s.gapper_frames, 8},
        {"gapper_count", s.gapper_count, 8},
        {"gamma_level", s.gamma_level, 128},
        {"saturation_level", s.saturation_level, 64},
        {"3dplane_angle_control", s.plane3d_angle_control, 2},
        {"kaleido_size", s.kaleido_size, 256},
        {"3dplane_angle_x", s.plane3d_angle_x, 256},
        {"3dplane_angle_y", s.plane3d_angle_y, 256},
        {"3dplane_angle_z", s.plane3d_angle_z, 256},
        {"3dplane_scale", s.plane3d_scale, 64},
        {"stretch_level", s.stretch_level, 128},
        {"screenshot_shown", s.screenshot_shown, 0},
        {"strobo_ramp", s.strobo_ramp, 0},
        {"hue_level", s.hue_level, 0},
        {"generator 1 rand", s.generators[0].rand, 0},
        {"generator 4 hold", s.generators[3].hold, 0},
        {"order[0]", s.order[0], 0},
        {"order[37]", s.order[37], 37},
        {"order[50]", s.order[50], 50},
        // without a GUI display the editor positions stay 0
        {"pipeline[50].y", s.pipeline[50][1], 0},
        {"pipeline[3].x", s.pipeline[3][0], 0},
    };
    for (const auto& f : fields) {
        EXPECT_EQ(f.value, f.expected) << f.field;
    }
    // These two levels are globals outside PosteffectState, so the table above cannot cover them;
    // the reset has to set them separately.
    EXPECT_EQ(lens_level, 64);
    EXPECT_EQ(twirl_level, 64);
}

TEST_F(Posteffects, ResetWithAGuiDisplayLaysOutTheChainInTableOrder) {
    init();
    // The flag must be set before the reset, since the reset is what writes the positions into the
    // state.
    posteffects_set_gui_display(1);
    PosteffectState s = reset_state(0);
    // Starts at 1 because each entry is compared with the one before it. Strictly rising y values
    // mean that no two rows of the chain share a place.
    for (int i = 1; i < POSTEFFECT_COUNT; i++) {
        EXPECT_GT(s.pipeline[i][1], s.pipeline[i - 1][1]) << i;
    }
    EXPECT_EQ(s.pipeline[50][1], 353);
}

TEST_F(Posteffects, ResetClearsOnlyItsInstancesRuntimeAndStores) {
    init();
    // Every instance gets nonzero marks first, so a reset that clears too much shows up just as
    // clearly as one that clears too little.
    for (int i = 0; i < POSTEFFECT_INSTANCES; i++) {
        posteffect_runtimes[i].autochange = 1;
        posteffect_runtimes[i].combo_page = 3;
        posteffect_stores[i].offset_map[5] = 7;
        posteffect_stores[i].feedback[5] = 7;
        posteffect_stores[i].merge[5] = 7;
        posteffect_stores[i].screenshot[5] = 7;
    }
    reset_state(2);
    for (int i = 0; i < POSTEFFECT_INSTANCES; i++) {
        // Instance 2 should read 0 and the others should keep their 7. The type is unsigned to
        // match the stored pixels in the comparisons.
        uint32_t kept = i == 2 ? 0 : 7;
        EXPECT_EQ(posteffect_runtimes[i].autochange, i == 2 ? 0 : 1) << i;
        EXPECT_EQ(posteffect_runtimes[i].combo_page, i == 2 ? 0 : 3) << i;
        EXPECT_EQ(posteffect_stores[i].offset_map[5], kept) << i;
        EXPECT_EQ(posteffect_stores[i].feedback[5], kept) << i;
        EXPECT_EQ(posteffect_stores[i].merge[5], kept) << i;
        EXPECT_EQ(posteffect_stores[i].screenshot[5], 7u) << i;  // not one of the three
    }
    // The reset is not a plain zero fill: these three fields of the runtime get starting values of
    // their own.
    EXPECT_EQ(posteffect_runtimes[2].autochange_time, 1);
    EXPECT_EQ(posteffect_runtimes[2].autochange_last_step, -1);
    EXPECT_EQ(posteffect_runtimes[2].fade_time, 5);
}

TEST_F(Posteffects, InitBuildsTheTables) {
    // Must exist before init(), because the messages checked below are logged while the module
    // loads.
    LogCapture log;
    init();
    // no lists in the data folder: no fonts, no offset maps, no light picture, all logged
    EXPECT_EQ(posteffect_font_count, 0);
    EXPECT_EQ(offset_map_count, 0);
    EXPECT_EQ(emboss_light.kind, 0);
    EXPECT_TRUE(log.has("POSTEFFECTS-FONT: can't open default config: vellantrope\\posteffects\\font\\list.txt"));
    EXPECT_TRUE(log.has("POSTEFFECTS-OFFSET: can't open default config: vellantrope\\posteffects\\offset\\list.txt"));
    EXPECT_TRUE(log.has("FILEREAD ERROR: vellantrope\\posteffects\\emboss_light_.tga"));
    // Each grey value v fills the three entries from 3 x v on. For v = 77 these are 231, 232 and
    // 233, and the last entry, 767, is 3 x 255 + 2.
    EXPECT_EQ(grey_triple_table[0], 0);
    EXPECT_EQ(grey_triple_table[3 * 77], 77);
    EXPECT_EQ(grey_triple_table[3 * 77 + 1], 77);
    EXPECT_EQ(grey_triple_table[3 * 77 + 2], 77);
    EXPECT_EQ(grey_triple_table[767], 255);
    // The same row starts are kept in two units. Row 3 begins at byte 3 x 64 x 4 = 768, while the
    // pixel table leaves out the factor 4.
    EXPECT_EQ(row_offsets_bytes[3], 3 * 64 * 4);
    EXPECT_EQ(row_offsets_pixels[47], 47 * 64);
    // corner weights in sixteenths, times 255, truncated
    EXPECT_EQ(bilinear_corner_weights[0][0][0], 255);
    // Corner 1 grows with the last index and corner 2 with the middle one, so at position (0, 0)
    // the whole weight of 255 belongs to corner 0.
    EXPECT_EQ(bilinear_corner_weights[1][0][0], 0);
    EXPECT_EQ(bilinear_corner_weights[0][8][8], 63);   // 255 / 4 = 63.75
    EXPECT_EQ(bilinear_corner_weights[3][8][8], 63);
    EXPECT_EQ(bilinear_corner_weights[1][0][15], 239);  // 255 x 15/16 = 239.06
    EXPECT_EQ(bilinear_corner_weights[2][15][1], 224);  // 255 x (1 - 1/16) x 15/16 = 224.1
    EXPECT_EQ(bilinear_corner_weights[2][1][15], 0);    // 255 x 1/16 x 1/16 = 0.996
    // The index is a x 256 + b and the entry is a - b held at zero: 200 - 50 gives 150, while 50 -
    // 200 gives 0 instead of wrapping round.
    EXPECT_EQ(difference_table[200 * 256 + 50], 150);
    EXPECT_EQ(difference_table[50 * 256 + 200], 0);
    // The three probes fit a truncating division by 4 x n x n in table n: 3 / 4 = 0, 4 / 4 = 1,
    // and for n = 16, 262143 / 1024 = 255. The last one also shows that the largest index still
    // gives a value that fits a byte.
    EXPECT_EQ(divide_tables[1][3], 0);
    EXPECT_EQ(divide_tables[1][4], 1);
    EXPECT_EQ(divide_tables[16][1024 * 256 - 1], 255);
    // ray 0 runs right from the centre (32, 24) to the frame's edge: 32 pixels
    EXPECT_EQ(polar_ray_length[0], 32);
    // A ray has 512 entries, each a pixel index x + 64 x y. Step 5 of ray 0 is the pixel (37, 24),
    // so the entry is 37 + 1536 = 1573.
    EXPECT_EQ(polar_rays[0 * 512 + 5], 32 + 5 + 64 * 24);
    // Steps 0 to 31 cover x = 32 to 63. The next entry is the end mark -1, so a walk along the ray
    // can stop without knowing its length.
    EXPECT_EQ(polar_rays[0 * 512 + 32], -1);
    EXPECT_EQ(polar_pixel_distance[24 * 64 + 32], 0);
    EXPECT_EQ(polar_pixel_distance[24 * 64 + 32 + 10], 10);
    // Four columns right and three rows down from the centre form a 3-4-5 triangle, which gives a
    // whole distance with no rounding to worry about.
    EXPECT_EQ(polar_pixel_distance[(24 + 3) * 64 + 32 + 4], 5);
    // lens and twirl maps leave the corners (outside the circle) in place and stay in the window
    for (int i = 0; i < POSTEFFECT_INSTANCES; i++) {
        const PosteffectStores& st = posteffect_stores[i];
        EXPECT_EQ(st.lens_map[0], 0);
        EXPECT_EQ(st.twirl_map[439 * 440 + 439], 439 * 440 + 439);
        // Samples the 193600 entries instead of testing them all. The stride 97 shares no factor
        // with 440, so the samples wander over the columns. An entry outside the window would make
        // a lookup through the map read beyond its 440 x 440 pixels.
        for (int k = 0; k < 440 * 440; k += 97) {
            EXPECT_GE(st.lens_map[k], 0);
            EXPECT_LT(st.lens_map[k], 440 * 440);
            EXPECT_GE(st.twirl_map[k], 0);
            EXPECT_LT(st.twirl_map[k], 440 * 440);
        }
        EXPECT_NE(st.emboss_relief, nullptr);
        EXPECT_NE(st.gapper[1], nullptr);
    }
    // the twirl centre turns by -2 radians: the map's centre row is not the identity any more
    EXPECT_NE(posteffect_stores[0].twirl_map[220 * 440 + 200], 220 * 440 + 200);
}

TEST_F(Posteffects, FontListLoadsTheThreeCellSizesAndSkipsOthers) {
    // An 8-pixel row takes one byte, so a glyph is 8 bytes and the file holds four. The vector
    // starts zeroed, which makes glyph 0 the empty one; glyph 3 repeats glyph 1 so that the luma
    // map has to choose between equals.
    std::vector<uint8_t> glyphs(4 * 8);  // four 8x8 glyphs of rising ink: 0, 0x0F, 0xFF, 0x0F
    for (int r = 0; r < 8; r++) {
        glyphs[8 + r] = 0x0F;
        glyphs[16 + r] = 0xFF;
        glyphs[24 + r] = 0x0F;
    }
    dir.write("dat/vellantrope/posteffects/font/dots.fnt", glyphs);
    // A 16 x 16 glyph takes 2 bytes x 16 rows = 32 bytes, so this file holds three of them.
    dir.write("dat/vellantrope/posteffects/font/wide.bin", std::vector<uint8_t>(32 * 3, 0x11));
    // Five bytes are fewer than the 8 that one 8x8 glyph needs, so the glyph count would come to
    // zero.
    dir.write("dat/vellantrope/posteffects/font/tiny.fnt", std::vector<uint8_t>(5, 0xFF));
    // Only the first, sixth and seventh lines yield fonts. They get the indexes 0, 1 and 2 in list
    // order, because a skipped line leaves no gap.
    dir.write("dat/vellantrope/posteffects/font/list.txt",
              "dots.fnt 8x8\n"
              "dots.fnt 9x9\n"           // no such cell: skipped, takes no index
              "missing.fnt 8x8\n"        // cannot be loaded: skipped
              "tiny.fnt 8x8\n"           // less than one glyph
              "../escape.fnt 8x8\n"      // not a bare name
              "wide.bin 16x16\n"
              "longfontname.x 8x16\n");
    // An 8 x 16 glyph takes 16 bytes, which makes two glyphs. Writing this file after the list is
    // fine, as neither is read before init().
    dir.write("dat/vellantrope/posteffects/font/longfontname.x", std::vector<uint8_t>(16 * 2, 0));
    LogCapture log;
    init();
    // Fatal on purpose: the checks below index the first three fonts and mean nothing if fewer
    // were loaded.
    ASSERT_EQ(posteffect_font_count, 3);
    EXPECT_STREQ(posteffect_fonts[0].name, "dots");
    EXPECT_EQ(posteffect_fonts[0].glyph_count, 4);
    EXPECT_STREQ(posteffect_fonts[1].name, "wide");
    EXPECT_EQ(posteffect_fonts[1].cell_width, 16);
    EXPECT_EQ(posteffect_fonts[1].glyph_count, 3);
    // The stored name drops the extension and keeps at most eight characters, so "longfontname"
    // becomes "longfont".
    EXPECT_STREQ(posteffect_fonts[2].name, "longfont");
    EXPECT_EQ(posteffect_fonts[2].cell_height, 16);
    EXPECT_EQ(posteffect_fonts[2].glyph_count, 2);
    // dots: values 0, 15, 255, 15 -> lo 15, hi 255; entry k is the glyph of 15 + k x 240 / 255
    const PosteffectFont& f = posteffect_fonts[0];
    // The lowest input brightness maps to glyph 1 and not to the empty glyph 0, since the scale
    // starts at 15, the lowest value above zero.
    EXPECT_EQ(f.luma_map[0], 1);    // value 15: glyph 1 (the first with it)
    EXPECT_EQ(f.luma_map[128], 1);  // value 135: the next lower recorded value is 15
    EXPECT_EQ(f.luma_map[255], 2);  // value 255
    EXPECT_TRUE(log.has("FILEREAD ERROR: vellantrope\\posteffects\\font\\missing.fnt"));
    EXPECT_TRUE(log.has("POSTEFFECTS-FONT: tiny.fnt holds no whole glyph"));
    EXPECT_TRUE(log.has("POSTEFFECTS-FONT: not a bare file name: ../escape.fnt"));
}

// A grey TGA whose pixel (x, y) is value(x, y).
void write_grey(const TempDir& dir, const std::string& relative, int w, int h, uint8_t (*value)(int, int)) {
    // The cast makes the product a size_t before it is used as a length. Rows are stored from y =
    // 0 with no padding, so pixel (x, y) is at y x w + x.
    std::vector<uint8_t> pixels((size_t)w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) pixels[(size_t)y * w + x] = value(x, y);
    // A failed ASSERT leaves only this helper; the calling test goes on with the failure recorded.
    ASSERT_TRUE(tga_write_file(dir.path() + "/" + relative, w, h, 8, pixels));
}

TEST_F(Posteffects, OffsetMapPairsBuildTheirTablesAndIcons) {
    // ramps X(x) = x 255 / 63, Y(y) = y 255 / 47, each truncated; x' = 63 X / 255, y' = 47 Y / 255
    write_grey(dir, "dat/vellantrope/posteffects/offset/x.tga", W, H, [](int x, int) { return (uint8_t)(x * 255 / 63); });
    write_grey(dir, "dat/vellantrope/posteffects/offset/y.tga", W, H, [](int, int y) { return (uint8_t)(y * 255 / 47); });
    // Serves the rejection case: an offset picture has to match the render size of 64 x 48
    // exactly.
    write_grey(dir, "dat/vellantrope/posteffects/offset/small.tga", 8, 8, [](int, int) { return (uint8_t)0; });
    // Only the first and last lines name two usable pictures. The swapped pair therefore becomes
    // map 1, not map 3.
    dir.write("dat/vellantrope/posteffects/offset/list.txt",
              "x.tga y.tga\n"
              "small.tga y.tga\n"
              "x.tga gone.tga\n"
              "y.tga x.tga\n");
    LogCapture log;
    init();
    ASSERT_EQ(offset_map_count, 2);
    // An entry is a byte offset into the frame, (x' + 64 x y') x 4, which is why each expected
    // value ends in a factor of 4.
    const int32_t* t = offset_maps[0].table;
    EXPECT_EQ(t[0], 0);
    // Border pixels use their own sample alone, while inner ones blend samples one and two pixels
    // away. The inner weights 5 + 4 x 3 add up to 17, and 17 x 255 = 4335 is the divisor in the
    // example below.
    EXPECT_EQ(t[1 * W + 63], (63 + 64 * 0) * 4);    // border: X 255 -> 63, Y 5 -> 0
    EXPECT_EQ(t[47 * W + 10], (9 + 64 * 47) * 4);   // border: X 40 -> 9, Y 255 -> 47
    // inside (30, 20): X sums 5 x 121 + 3 (117 + 125) + 3 (113 + 129) = 2057 -> 63 x 2057 / 4335 = 29;
    // Y sums 5 x 108 + 3 (103 + 113) + 3 (97 + 119) = 1836 -> 47 x 1836 / 4335 = 19
    EXPECT_EQ(t[20 * W + 30], (29 + 64 * 19) * 4);
    // the swapped pair: at (63, 0) its x map is Y = 0 and its y map is X = 255
    EXPECT_EQ(offset_maps[1].table[0 * W + 63], (0 + 64 * 47) * 4);
    // The icon is half the render size in both directions. Its first pixel, traced below, comes to
    // 36 + 23 = 59 because both divisions truncate.
    EXPECT_EQ(offset_maps[0].icon.width, 32);
    EXPECT_EQ(offset_maps[0].icon.height, 24);
    // icon (0, 0): X samples at (0, 0) and (10, 10): 0 and 40; Y: 0 and 54
    // u = ((0 + 40 x 31 / 255) >> 1) & 15 = (4 >> 1) = 2; v = (0 + 54 x 23 / 255) >> 1 = 4 >> 1 = 2
    EXPECT_EQ(((uint8_t*)offset_maps[0].icon.pixels)[0], 2 * 128 / 7 + 2 * 127 / 11);
    EXPECT_TRUE(log.has("POSTEFFECTS-OFFSET: small.tga is not an 8-bit grey picture of 64 x 48"));
    EXPECT_TRUE(log.has("FILEREAD ERROR: vellantrope\\posteffects\\offset\\gone.tga"));
}

TEST_F(Posteffects, EntryReportsTheStateSizeAndTheFrozenFlag) {
    init();
    PosteffectState s = reset_state(0);
    for (uint8_t message : {0, 2, 3, 7, 8, 11, 200}) {
        if (message == 0) continue;
        // A new zeroed call for each message, so the size, pointer and result must be filled in
        // every time and cannot carry over from the previous pass.
        ModuleCall call = call_for(0, &s);
        s.screenshot_shown = 1;
        posteffects_entry(message, &call);
        EXPECT_EQ(call.params_size, (int)sizeof(PosteffectState)) << (int)message;
        EXPECT_EQ(call.static_params, &posteffect_working_state) << (int)message;
        // The result repeats screenshot_shown from the state passed in, even for messages that
        // render nothing.
        EXPECT_EQ(call.result, 1) << (int)message;
    }
}

TEST_F(Posteffects, SwapExchangesTheStoresOfInstancesZeroAndOne) {
    init();
    // Copying the structs copies their pointers, not the buffers. The copies record which buffer
    // belonged to which instance, and the checks below compare addresses.
    PosteffectStores before[2] = {posteffect_stores[0], posteffect_stores[1]};
    posteffect_stores[0].screenshot[0] = 0xAA;
    posteffect_stores[1].screenshot[0] = 0xBB;
    ModuleCall call = call_for(0, nullptr);
    posteffects_entry(MODULE_MSG_SWAP, &call);
    // The screenshots are followed by content: the marks written before the swap must turn up
    // under the other instance.
    EXPECT_EQ(posteffect_stores[1].screenshot[0], 0xAAu);
    EXPECT_EQ(posteffect_stores[0].screenshot[0], 0xBBu);
    EXPECT_EQ(posteffect_stores[0].zoom_map, before[1].zoom_map);
    EXPECT_EQ(posteffect_stores[0].offset_map, before[1].offset_map);
    EXPECT_EQ(posteffect_stores[0].feedback, before[1].feedback);
    EXPECT_EQ(posteffect_stores[0].merge, before[1].merge);
    EXPECT_EQ(posteffect_stores[0].gapper[0], before[1].gapper[0]);
    EXPECT_EQ(posteffect_stores[0].gapper[1], before[1].gapper[1]);
    EXPECT_EQ(posteffect_stores[0].emboss_relief, before[1].emboss_relief);
    // the lens and twirl maps stay
    EXPECT_EQ(posteffect_stores[0].lens_map, before[0].lens_map);
    EXPECT_EQ(posteffect_stores[1].twirl_map, before[1].twirl_map);
}

TEST_F(Posteffects, TheDefaultChainLeavesThePictureUnchanged) {
    init();
    PosteffectState s = reset_state(0);
    std::vector<uint32_t> picture = frame_buffer(0);
    // Multiplying by an odd number modulo 2 to the power 32 gives each pixel index a different
    // value, so even two exchanged pixels would be noticed.
    for (size_t i = 0; i < picture.size(); i++) picture[i] = (uint32_t)(i * 2654435761u);
    std::vector<uint32_t> original = picture;
    uint32_t* frame = picture.data();
    ModuleCall call = call_for(0, &s);
    call.frame = &frame;
    posteffects_entry(MODULE_MSG_FRAME, &call);
    // The frame is passed by the address of its pointer, so an effect could hand back another
    // buffer. With the defaults the pointer must come back unchanged too.
    EXPECT_EQ(frame, picture.data());
    EXPECT_EQ(picture, original);
    EXPECT_EQ(call.chain, -1);
    EXPECT_EQ(call.result, 0);
}

// The rows whose frame depends only on the picture and the state, on sizes no band count
// divides: the bytes of one band on the calling thread and of 2, 3 and 7 bands on the pool agree,
// the border rows and columns included, and nothing is written outside the frame.
TEST_F(Posteffects, RowsGiveTheSameBytesInAnyNumberOfBands) {
    using Set = void (*)(PosteffectState&);
    // Each row names a case for the failure trace, gives the key that finds the effect in the
    // table, and sets the state for it. Several cases share a key to cover different sizes and
    // types of one effect.
    const struct {
        const char* what;
        const char* key;
        Set set;
    } rows[] = {
        {"blur 1", "blur", [](PosteffectState& s) { s.blur = 1, s.blur_size = 1; }},
        {"blur 2", "blur", [](PosteffectState& s) { s.blur = 1, s.blur_size = 2; }},
        {"blur 3", "blur", [](PosteffectState& s) { s.blur = 1, s.blur_size = 3; }},
        {"blur 4", "blur", [](PosteffectState& s) { s.blur = 1, s.blur_size = 4; }},
        {"blur 5", "blur", [](PosteffectState& s) { s.blur = 1, s.blur_size = 5; }},
        {"blur 6", "blur", [](PosteffectState& s) { s.blur = 1, s.blur_size = 6; }},
        {"gausian 3", "gausian", [](PosteffectState& s) { s.gausian = 1, s.gausian_size = 3; }},
        {"gausian 10", "gausian", [](PosteffectState& s) { s.gausian = 1, s.gausian_size = 10; }},
        // on 45 x 37 the border is over a third of the height: its rows copy border rows
        {"gausian 13", "gausian", [](PosteffectState& s) { s.gausian = 1, s.gausian_size = 13; }},
        {"emboss", "emboss", [](PosteffectState& s) { s.emboss = 1, s.emboss_level = 100; }},
        {"emboss add", "emboss", [](PosteffectState& s) { s.emboss = 1, s.emboss_type = 1, s.emboss_level = 70; }},
        {"emboss sub", "emboss", [](PosteffectState& s) { s.emboss = 1, s.emboss_type = 2, s.emboss_level = 127; }},
        {"countour", "countour", [](PosteffectState& s) { s.countour = 1, s.countour_step = 64; }},
        {"countour rgb", "countour", [](PosteffectState& s) { s.countour = 1, s.countour_step = 40, s.countour_type = 3; }},
        {"countour add", "countour", [](PosteffectState& s) { s.countour = 1, s.countour_step = 64, s.countour_type = 1; }},
        {"countour sub", "countour", [](PosteffectState& s) { s.countour = 1, s.countour_step = 20, s.countour_type = 2; }},
        {"countour rgb add", "countour", [](PosteffectState& s) { s.countour = 1, s.countour_step = 40, s.countour_type = 4; }},
        {"countour rgb sub", "countour", [](PosteffectState& s) { s.countour = 1, s.countour_step = 40, s.countour_type = 5; }},
        {"luma pixel", "luma_pixel", [](PosteffectState& s) { s.luma_pixel = 1, s.luma_pixel_size = 13; }},
        {"luma pixel rgb", "luma_pixel", [](PosteffectState& s) { s.luma_pixel = 1, s.luma_pixel_type = 2, s.luma_pixel_size = 30; }},
        {"histo dist", "histo_dist", [](PosteffectState& s) { s.histodistort = 1, s.histodistort_level = 200; }},
        {"luma blur", "luma_blur", [](PosteffectState& s) { s.luma_blur = 1, s.luma_blur_size = 16; }},
        {"emboss blur", "emboss_blur", [](PosteffectState& s) { s.emboss_blur = 1, s.emboss_blur_size = 64; }},
        {"pix. interpol", "pixelate_interpol", [](PosteffectState& s) { s.pixelate_interpol = 1, s.pixelate_interpol_size = 9; }},
        {"anaglyph", "anaglyph", [](PosteffectState& s) { s.anaglyph = 1, s.anaglyph_level = 64; }},
        {"vertical 3d", "vertical3d", [](PosteffectState& s) { s.vertical3d = 1, s.vertical3d_size = 20; }},
        {"vertical 3d rgb", "vertical3d", [](PosteffectState& s) { s.vertical3d = 1, s.vertical3d_type = 1, s.vertical3d_size = 90; }},
        {"vertical 3d wire", "vertical3d", [](PosteffectState& s) { s.vertical3d = 1, s.vertical3d_type = 3, s.vertical3d_size = 40; }},
        {"vertical 3d alfa", "vertical3d", [](PosteffectState& s) { s.vertical3d = 1, s.vertical3d_type = 4, s.vertical3d_size = 30; }},
        {"raster 2", "raster", [](PosteffectState& s) { s.raster = 1, s.raster_type = 0; }},
        {"raster 4", "raster", [](PosteffectState& s) { s.raster = 1, s.raster_type = 5; }},
        {"kaleido v1", "kaleido", [](PosteffectState& s) { s.kaleido = 1, s.kaleido_size = 33, s.kaleido_rot = 9; }},
        {"kaleido v2", "kaleido", [](PosteffectState& s) { s.kaleido = 1, s.kaleido_type = 1, s.kaleido_size = 40, s.kaleido_pos_x = 17; }},
        {"flip", "flip", [](PosteffectState& s) { s.flip_hor = 1; }},
        {"mirror", "mirror", [](PosteffectState& s) { s.mirror_hor = 1; }},
        {"gray", "gray", [](PosteffectState& s) { s.gray = 1; }},
        {"nega", "nega", [](PosteffectState& s) { s.nega = 1; }},
        {"threshold", "threshold", [](PosteffectState& s) { s.trashhold = 1, s.trashhold_level = 100; }},
        {"threshold rgb", "threshold", [](PosteffectState& s) { s.trashhold = 1, s.trashhold_mix = 1, s.trashhold_level = 100; }},
        {"levels", "levels", [](PosteffectState& s) { s.red_level = 200, s.green_level = 180, s.blue_level = 220; }},
        {"posterize", "posterize", [](PosteffectState& s) { s.posterize = 1, s.posterize_level = 40; }},
        {"dither", "dither", [](PosteffectState& s) { s.dither = 1, s.dither_type = 3, s.dither_level = 32; }},
        {"modulo", "modulo", [](PosteffectState& s) { s.modulo = 1; }},
        {"hue", "hue", [](PosteffectState& s) { s.hue = 1, s.hue_level = 200; }},
        {"saturation", "saturation", [](PosteffectState& s) { s.saturation = 1, s.saturation_level = 100; }},
        {"gamma", "gamma", [](PosteffectState& s) { s.gamma = 1, s.gamma_level = 180; }},
        {"copper left", "copper", [](PosteffectState& s) { s.copper = 1, s.copper_level = 255, s.copper_type = 0; }},
        {"copper right", "copper", [](PosteffectState& s) { s.copper = 1, s.copper_level = 90, s.copper_type = 1, s.copper_shade = 1; }},
        {"copper top", "copper", [](PosteffectState& s) { s.copper = 1, s.copper_level = 255, s.copper_type = 2, s.copper_shade = 1; }},
        {"copper bottom", "copper", [](PosteffectState& s) { s.copper = 1, s.copper_level = 130, s.copper_type = 3; }},
        {"copper left right", "copper", [](PosteffectState& s) { s.copper = 1, s.copper_level = 200, s.copper_type = 5, s.copper_shade = 1; }},
        {"copper top bottom", "copper", [](PosteffectState& s) { s.copper = 1, s.copper_level = 200, s.copper_type = 6, s.copper_shade = 1; }},
    };
    const int sizes[][2] = {{97, 71}, {331, 203}, {45, 37}};
    // The colour table is a global that may be absent when this test runs. It is built by formula
    // only then, so no file is needed.
    if (!coltab) {
        alloc_mem(&coltab, (size_t)COLTAB_ROWS * 256);
        coltab_build_formula();
    }
    // A fixed seed gives the same picture on every run, so a mismatch can be reproduced.
    std::mt19937 rng(11);
    // The loop points this global at local buffers, so the original pointer is kept to be put back
    // at the end.
    uint32_t* saved_work = work_frames[0];
    for (const auto& sz : sizes) {
        // The size changes first, then the module loads, then the state is reset, because both
        // later steps work from the current render size.
        use_render_size(sz[0], sz[1]);
        init();
        const PosteffectState base = reset_state(0);
        // guard pixels either side of the frame and its spare row
        const size_t pixels = (size_t)sz[0] * (sz[1] + 1), guard = 64;
        std::vector<uint32_t> picture(pixels);
        for (uint32_t& p : picture) p = rng();
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.what) + " " + std::to_string(sz[0]) + "x" + std::to_string(sz[1]));
            // The lookup goes by key, so the cases do not depend on the position of an effect in
            // the table. The index is checked before it is used on the array.
            const int index = posteffect_row_of_key(row.key);
            ASSERT_GE(index, 0);
            std::vector<uint32_t> one;
            // One band must come first: its result fills the reference that the other counts are
            // compared with, and it runs without starting the pool.
            for (int bands : {1, 2, 3, 7}) {
                if (bands > 1) {
                    band_pool_start(4);
                    band_pool_set_bands(bands);
                }
                // Both buffers are refilled for every run, so nothing from an earlier band count
                // remains. Each has 64 guard pixels in front and behind, and the picture is copied
                // in just after the front guard.
                std::vector<uint32_t> a(pixels + 2 * guard, 0xA5A5A5A5u), b(pixels + 2 * guard, 0xA5A5A5A5u);
                std::copy(picture.begin(), picture.end(), a.begin() + guard);
                uint32_t* frame = a.data() + guard;
                work_frames[0] = b.data() + guard;
                // Every run starts from the same defaults, because an effect gets a pointer to the
                // state and may change it.
                PosteffectState s = base;
                row.set(s);
                ModuleCall call = call_for(0, &s);
                call.frame = &frame;
                // Calls the one effect directly instead of sending a frame message, so the rest of
                // the chain does not touch the picture.
                posteffect_entries[index].apply(&call);
                // Band count and pool are put back after each run, the single-band one included,
                // so that every pass starts from the same setting.
                band_pool_set_bands(0);
                band_pool_stop();
                // An effect may write to the frame or to the work buffer, so both ends of both are
                // checked. ASSERT stops at the first damaged pixel instead of reporting up to 64
                // of them.
                for (size_t i = 0; i < guard; i++) {
                    ASSERT_EQ(a[i], 0xA5A5A5A5u);
                    ASSERT_EQ(b[i], 0xA5A5A5A5u);
                    ASSERT_EQ(a[pixels + guard + i], 0xA5A5A5A5u);
                    ASSERT_EQ(b[pixels + guard + i], 0xA5A5A5A5u);
                }
                // The result is read through frame and not from the first buffer, as the effect
                // may have switched the pointer to the work buffer. The spare row is left out of
                // the comparison.
                std::vector<uint32_t> out(frame, frame + (size_t)sz[0] * sz[1]);
                if (bands == 1)
                    one = out;
                else
                    EXPECT_EQ(out, one) << bands << " bands";
            }
        }
    }
    // The last work buffer was local to the loop and is gone by now, so the global would otherwise
    // point at freed memory.
    work_frames[0] = saved_work;
}

TEST_F(Posteffects, ScreenshotRequestStoresTheIncomingPictureAndFreezes) {
    init();
    PosteffectState s = reset_state(1);
    s.screenshot_request = 1;
    std::vector<uint32_t> picture = frame_buffer(0x11223344u);
    uint32_t* frame = picture.data();
    ModuleCall call = call_for(1, &s);
    call.frame = &frame;
    posteffects_entry(MODULE_MSG_FRAME, &call);
    // The request is used up by one frame, while the shown flag stays set and is what the call
    // reports as its result.
    EXPECT_EQ(s.screenshot_request, 0);
    EXPECT_EQ(s.screenshot_shown, 1);
    EXPECT_EQ(call.result, 1);
    EXPECT_EQ(posteffect_stores[1].screenshot[0], 0x11223344u);
    // The first and the last pixel, index 3071, both have to match, which catches a copy that
    // stops short.
    EXPECT_EQ(posteffect_stores[1].screenshot[W * H - 1], 0x11223344u);
    // A reset does not clear the screenshot buffer, so the zero expected here has to come from
    // init().
    EXPECT_EQ(posteffect_stores[0].screenshot[0], 0u);
    // after a swap, instance 0 holds what instance 1 stored
    ModuleCall swap = call_for(0, nullptr);
    // Only the stores change places; the state in s still belongs to instance 1.
    posteffects_entry(MODULE_MSG_SWAP, &swap);
    EXPECT_EQ(posteffect_stores[0].screenshot[0], 0x11223344u);
}

TEST_F(Posteffects, ChainedInstanceHandOff) {
    init();
    PosteffectState s = reset_state(0);
    std::vector<uint32_t> picture = frame_buffer(0x55u);
    uint32_t* frame = picture.data();
    // all effects off, plusfx on: the instance asks for instance 2 on the same frame
    s.allfx_on = 0;
    // With plusfx_on set, the number in plusfx_pos goes out through call.chain, and the caller is
    // expected to run that instance on the same frame.
    s.plusfx_on = 1;
    s.plusfx_pos = 2;
    // Serves as a probe: a chain that runs clears the request, so finding it still set proves that
    // the effects were skipped.
    s.screenshot_request = 1;
    ModuleCall call = call_for(0, &s);
    call.frame = &frame;
    posteffects_entry(MODULE_MSG_FRAME, &call);
    EXPECT_EQ(call.chain, 2);
    EXPECT_EQ(s.screenshot_request, 1);  // the chain itself did not run
    // a chained call (chain = this instance) runs even with allfx_on off
    PosteffectState chained = reset_state(2);
    chained.allfx_on = 0;
    chained.screenshot_request = 1;
    ModuleCall next = call_for(2, &chained);
    next.frame = &frame;
    // Chain equal to slot is what overrides allfx_on = 0 here. With -1 this instance would be
    // skipped, as instance 0 was above.
    next.chain = 2;
    posteffects_entry(MODULE_MSG_FRAME, &next);
    EXPECT_EQ(chained.screenshot_shown, 1);
    EXPECT_EQ(posteffect_stores[2].screenshot[0], 0x55u);
    EXPECT_EQ(next.chain, 2);  // no plusfx of its own: left as it came
}

TEST_F(Posteffects, SlotRenderRunsTheInstanceThroughTheSources) {
    // the real module behind the slot table: four instances holding the defaults after set-up
    option_clear();
    // Confirms that the source table points at the real entry before the set-up goes through it;
    // with another function there, the later checks would say nothing about this module.
    ASSERT_EQ(sources.posteffects, posteffects_entry);
    posteffects_3dsystem_init();
    ASSERT_EQ(sources.posteffect_state_size, (int)sizeof(PosteffectState));
    // Set-up has to give each instance a state block of its own, filled with the reset defaults.
    // The null check is fatal because the pointer is read on the next lines.
    for (int i = 0; i < POSTEFFECT_INSTANCES; i++) {
        const PosteffectState* s = static_cast<const PosteffectState*>(posteffect_instance_states[i]);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->allfx_on, 1);
        EXPECT_EQ(s->zoom, 1);
        EXPECT_EQ(s->mosaic, 1);
        EXPECT_EQ(s->zoom_size, 0);
    }
    // instance 3 runs on the master slot's render like the others
    static_cast<PosteffectState*>(posteffect_instance_states[3])->screenshot_request = 1;
    std::vector<uint32_t> picture = frame_buffer(0x77u);
    uint32_t* frame = picture.data();
    // The render builds the call itself from the slot number, so the request set in the instance's
    // state must reach the module through the source table. The frozen flag of the slot then
    // carries the module's result.
    source_render_slot(3, &frame);
    EXPECT_EQ(source_slots[3].frozen, 1);
    // The slot flag, the state blocks and the state size are globals that the fixture does not
    // restore, so the test puts them back itself.
    source_slots[3].frozen = 0;
    // Taken by reference so that free_mem gets the address of the array's own pointer and not of a
    // loop copy.
    for (void*& p : posteffect_instance_states) free_mem(&p);
    sources.posteffect_state_size = 0;
}

TEST_F(Posteffects, ComboFilesLoadIntoTheirSlots) {
    // The first file asks for slot 3, the second names none and gets the first free slot, 0. The
    // third also wants slot 3 and the fourth wants 450; neither is stored or moved to another
    // slot, which leaves two in use.
    dir.write("dat/vellantrope/combos/a.cmb",
              "$combo_name,Mosaic Big\r\n$combo_desc,Big Blocks\r\n$combo_pos,3\r\ninit\r\nmosaic,16\r\n");
    dir.write("dat/vellantrope/combos/b.cmb", "$combo_name,first free\r\n# a comment\r\ntrashhold,200,rgb\r\n");
    dir.write("dat/vellantrope/combos/c.cmb", "$combo_name,taken\r\n$combo_pos,3\r\nnega\r\n");
    dir.write("dat/vellantrope/combos/d.cmb", "$combo_name,far\r\n$combo_pos,450\r\n");
    init();
    EXPECT_EQ(combo_used_count, 2);
    // Checked fatally, because the snapshot is followed through its pointer below.
    ASSERT_TRUE(combo_slots[3].used);
    // Whatever case the file uses, names are stored in capitals and descriptions in small letters.
    EXPECT_STREQ(combo_slots[3].name, "MOSAIC BIG");
    EXPECT_STREQ(combo_slots[3].desc, "big blocks");
    EXPECT_EQ(combo_slots[3].snapshot->mosaic_size, 16);
    EXPECT_EQ(combo_slots[3].label.height, 7);
    EXPECT_EQ(combo_slots[3].label.kind, PICTURE_KIND_GRAY8);
    ASSERT_TRUE(combo_slots[0].used);
    EXPECT_STREQ(combo_slots[0].name, "FIRST FREE");
    EXPECT_EQ(combo_slots[0].snapshot->trashhold, 1);
    // One script line sets three fields: naming the effect switches it on, 200 becomes its level
    // and "rgb" sets the mix flag.
    EXPECT_EQ(combo_slots[0].snapshot->trashhold_level, 200);
    EXPECT_EQ(combo_slots[0].snapshot->trashhold_mix, 1);
    EXPECT_EQ(combo_slots[0].snapshot->nega, 0);
    // The array has one entry beyond the numbered slots. It holds a snapshot of the defaults, so a
    // mosaic_size of 0 there shows that the 16 from the first file did not leak into it.
    ASSERT_NE(combo_slots[COMBO_SLOTS].snapshot, nullptr);
    EXPECT_EQ(combo_slots[COMBO_SLOTS].snapshot->mosaic_size, 0);
    EXPECT_EQ(combo_slots[COMBO_SLOTS].snapshot->allfx_on, 1);
}

}  // namespace
