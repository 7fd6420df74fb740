/*
 * Feeds text parameter lines to posteffects_entry and checks the state fields they change, then
 * asks the same entry point to write a state as lines and checks those. The fixture keeps one
 * PosteffectState that read() changes and write() prints. The lens and twirl levels and the font
 * and offset map counts are globals beside it, and because reading clamps to some of them they
 * have to be set before a line is read. The round trip joins both halves: written lines, read over
 * a different state, must rebuild the first one. The last test walks the key table itself and
 * needs no fixture.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/frame.h"
#include "posteffects/effect_keys.h"
#include "posteffects/posteffects.h"

namespace {

// What WriterLinesOfRichStates writes, line for line.
const char PINNED_RICH[] = R"(init
plusfx_on
plusfx_pos,3
nega
strobo
strobo_delay,4
strobo_xfd,off
flip_hor
flip_ver
mirror_hor
mirror_ver
mirror_hor_cross
mirror_ver_cross
zoom,1
zoom_size,30
zoom2x
zoom2x_mouse,1
zoom2x_pos_x,320
zoom2x_pos_y,240
mosaic,1
mosaic_size,12
mosaic_size_gen,1
vectorize
vectorize_level,300
vectorize_level_gen,2
blur
blur_size,6
pos_x,1
pos_y,0
shift_x,0
shift_y,0
shift_delay,0
gray
trashhold
trashhold_mix,rgb
trashhold_level,40
high_color,255,255,255
low_color,0,0,0
posterize
posterize_level,50
posterize_level_gen,3
dither
dither_type,4
dither_level,60
lens
lens_level,70
font
font_face,3
font_mix,rgb
hue
hue_level,383
red_75%
red_level_gen,1
green_25%
green_level_gen,3
blue_off
vertical3d
vertical3d_type,alfa_luma
vertical3d_size,10
vertical3d_size_gen,4
3dsphere
3dsphere_type,dark
3dsphere_size,20
3dsphere_size_gen,1
emboss
emboss_type,shadow
emboss_level,127
emboss_x,0
emboss_y,0
difference
difference_type,light
luma_pixel
luma_pixel_type,light_luma
luma_pixel_size,7
luma_pixel_size_gen,2
luma_blur
luma_blur_type,dark_luma
luma_blur_size,8
luma_blur_size_gen,3
emboss_blur
emboss_blur_size,9
emboss_blur_size_gen,4
pixelate_interpol
pixelate_interpol_size,10
pixelate_interpol_size_gen,1
offset
offset_antialias,on
offset_map,0
offset_level,11
gausian
gausian_size,12
gausian_size_gen,2
modulo
modulo_type,0
countour
countour_type,dark_rgb
countour_step,100
countour_step_gen,3
feedback
feedback_fader,lumacutinv
feedback_level,13
feedback_level_dir,down
feedback_level_gen,4
merge
merge_fader,cross
merge_level,14
merge_level_dir,down
merge_swap
gamma
gamma_level,15
gamma_level_gen,1
gapper
gapper_frames,8
gapper_xfd,on
saturation
saturation_level,16
saturation_level_gen,2
3dplane
3dplane_angle_x,256
3dplane_angle_y,256
3dplane_angle_z,256
3dplane_angle_gen,3
3dplane_angle_control,x
3dplane_scale,64
3dplane_pos_x,0
3dplane_pos_y,0
raster
raster_type,7
stretch
stretch_type,ver
stretch_level,17
stretch_level_gen,4
tile
tile_size,18
tile_size_gen,1
copper
copper_level,19
copper_level_gen,2
copper_shade,off
kaleido
kaleido_type,v1
kaleido_size,33
kaleido_size_gen,3
kaleido_rot,0
kaleido_pos_x,0
kaleido_pos_y,0
histodistort
histodistort_level,320
histodistort_level_gen,4
anaglyph
anaglyph_level,0
anaglyph_level_gen,1
anaglyph_type,r-b
gen,1,rand,0
gen,1,sin,0
gen,1,freq,0
gen,1,hold,127
gen,2,rand,0
gen,2,sin,0
gen,2,freq,0
gen,2,hold,0
gen,3,rand,0
gen,3,sin,0
gen,3,freq,0
gen,3,hold,0
gen,4,rand,0
gen,4,sin,0
gen,4,freq,0
gen,4,hold,0
pipeline,rotate_90,0,0
pipeline,screenshot,0,0
pipeline,merge_in,0,0
pipeline,feedback_out,0,0
pipeline,raster,0,0
pipeline,lens_twirl,0,0
pipeline,flip,0,0
pipeline,mirror,0,0
pipeline,mirror_smooth,0,0
pipeline,zoom2x,0,0
pipeline,zoom,0,0
pipeline,mosaic,0,0
pipeline,mosaic_8/16,0,0
pipeline,vectorize,0,0
pipeline,blur,0,0
pipeline,gausian,0,0
pipeline,gray,0,0
pipeline,emboss,0,0
pipeline,nega,0,0
pipeline,strobo,0,0
pipeline,merge_swap,0,0
pipeline,threshold,0,0
pipeline,posterize,0,0
pipeline,dither,0,0
pipeline,font,0,0
pipeline,modulo,0,0
pipeline,vertical3d,0,0
pipeline,luma_pixel,0,0
pipeline,luma_blur,0,0
pipeline,emboss_blur,0,0
pipeline,pixelate_interpol,0,0
pipeline,offset,0,0
pipeline,tile,0,0
pipeline,shift,0,0
pipeline,difference,0,0
pipeline,hue,0,0
pipeline,saturation,0,0
pipeline,levels,0,0
pipeline,3dsphere,0,0
pipeline,3dplane,0,0
pipeline,stretch,0,0
pipeline,countour,0,0
pipeline,histo_dist,0,0
pipeline,feedback_in,0,0
pipeline,gapper,0,0
pipeline,anaglyph,1,2
pipeline,gamma,0,0
pipeline,kaleido,0,0
pipeline,copper,0,0
pipeline,merge_out,0,0
pipeline,fader_snap,0,0
)";

// The write callback receives the line and nothing else, so the list to fill is passed through
// this pointer. It is set only while write() runs, and two writes at the same time would mix their
// lines.
std::vector<std::string>* written;
// Pushing builds a std::string from the characters, so the text is copied during the call and the
// list does not depend on the writer's buffer afterwards.
void collect(const char* line) { written->push_back(line); }

// Starts each test from the reset defaults with known globals, and wraps the two messages of the
// module that deal with parameter lines. Tests change the globals freely, since SetUp and TearDown
// put back the ones that matter here.
class PosteffectParams : public ::testing::Test {
protected:
    // Both the target of read() and the source of write(), so lines read one after another add up
    // until a test assigns defaults() or reads "init".
    PosteffectState s;
    void SetUp() override {
        // The size goes in before the defaults are taken because positions depend on it: with 640
        // by 480 the zoom2x position starts at 320,240, and pos_y,9999 is held to 479.
        render_width = 640;
        render_height = 480;
        // With no fonts and no offset maps loaded the highest index would be -1, and the cases
        // expect face 0 and map 0 for any number given.
        posteffect_font_count = 0;
        offset_map_count = 0;
        // These two levels are not part of PosteffectState, so assigning a fresh state to s does
        // not bring them back. 64 is the value the "lens,off" case expects to find untouched.
        lens_level = twirl_level = 64;
        s = defaults();
    }
    // The counts and levels are shared by the whole test program. A test that leaves four fonts
    // behind would change the clamping in whichever test runs next.
    void TearDown() override {
        posteffect_font_count = 0;
        offset_map_count = 0;
        lens_level = twirl_level = 64;
    }
    // Runs the module's own reset instead of listing values here, so the tests follow the real
    // defaults when these change.
    static PosteffectState defaults() {
        ModuleCall call;
        // Zeroing the whole call leaves every field that is not set below at zero or null.
        memset(&call, 0, sizeof call);
        // The instance count used as a slot number is one past the last instance, so the reset is
        // not aimed at a numbered one. Only the "init" test passes a real slot, to see that
        // instance's runtime change.
        call.slot = POSTEFFECT_INSTANCES;
        posteffects_reset(&call);
        // The reset leaves its result in the shared working state. Returning by value copies it,
        // so later edits to the test's state do not reach the shared one.
        return posteffect_working_state;
    }
    // Sends a single line, as a stored parameter file would hold it, and lets the module change s
    // in place. Nothing is returned: a line with an unknown key is seen only by s staying as it
    // was.
    void read(const char* line, int slot = POSTEFFECT_INSTANCES) {
        ModuleCall call;
        memset(&call, 0, sizeof call);
        call.slot = (uint8_t)slot;
        call.params = &s;
        call.line = line;
        posteffects_entry(MODULE_MSG_READ_PARAM, &call);
    }
    // Collects the lines in the order the module hands them out, which several tests depend on.
    // The state is only printed, so a test can write it again and compare.
    std::vector<std::string> write() {
        std::vector<std::string> lines;
        // Has to point at the list before the entry call, because collect() uses it without a null
        // check.
        written = &lines;
        ModuleCall call;
        memset(&call, 0, sizeof call);
        call.params = &s;
        call.write_line = collect;
        posteffects_entry(MODULE_MSG_WRITE_PARAMS, &call);
        // The list is about to leave this function, so the pointer is cleared rather than left
        // aimed at a local that no longer exists.
        written = nullptr;
        return lines;
    }
};

// One line and the single number it must lead to, which keeps a case on one row even when the line
// changes several fields.
struct LineCase {
    // Passed on exactly as written, so a case can test spelling too: "  FLIP_HOR , ON " shows that
    // spaces around the parts and upper case make no difference, and "red_level,12abc" that a
    // number ends at the first letter.
    const char* line;
    // Takes the state but may ignore it, as the lens_level case does to look at the global. Where
    // several fields matter they are packed into one number by decimal weights.
    std::function<int(const PosteffectState&)> field;
    // For packed fields, read the digits by their weights: "gapper,99" gives 16464, which is
    // gapper 1, gapper_frames 64 and gapper_count 64. A failing case then shows which field is
    // off.
    int expected;
};

// Every case starts from the defaults.
TEST_F(PosteffectParams, EachFormReadsAndClamps) {
    // The groups follow the forms a line can take. A second part may be a switch word, a level or
    // both: "copper,2,top_bottom" reads the type, 6, but in "copper,1,top_bottom" the 1 means on
    // and the type stays 0. Likewise "trashhold,on,rgb" leaves the mix at 0 while "trashhold,,rgb"
    // sets it. "rgb_level,10,20,30" expects 101010, so the first value goes to all three colours.
    // The long nega key has 32 characters, one more than a key may have.
    const LineCase cases[] = {
        // switch
        {"nega", [](auto& s) { return s.nega; }, 1},
        {"nega,on", [](auto& s) { return s.nega; }, 1},
        {"nega,maybe", [](auto& s) { return s.nega; }, 0},
        {"strobo", [](auto& s) { return s.strobo + 10 * s.strobo_ramp_dir; }, 11},
        {"strobo,abc", [](auto& s) { return s.strobo + 10 * s.strobo_ramp_dir; }, 0},
        {"strobo_nega,1", [](auto& s) { return s.strobo; }, 1},
        {"  FLIP_HOR , ON ", [](auto& s) { return s.flip_hor; }, 1},
        {"mirror_ver_cross", [](auto& s) { return s.mirror_ver_cross; }, 1},
        {"copper_shade", [](auto& s) { return s.copper_shade; }, 0},
        {"copper_shade,on", [](auto& s) { return s.copper_shade; }, 1},
        // switch+
        {"gray,whatever", [](auto& s) { return s.gray; }, 1},
        {"gray", [](auto& s) { return s.gray; }, 1},
        {"3dplane", [](auto& s) { return s.plane3d; }, 1},
        {"zoom2x", [](auto& s) { return s.zoom2x + 10 * s.zoom2x_target; }, 11},
        {"emboss,shadow", [](auto& s) { return s.emboss + 10 * s.emboss_type; }, 21},
        {"difference,light", [](auto& s) { return s.difference + 10 * s.difference_type; }, 11},
        // switch with level
        {"zoom,0", [](auto& s) { return s.zoom; }, 0},
        {"zoom,400", [](auto& s) { return s.zoom * 1000 + s.zoom_size; }, 1320},
        {"vectorize,50", [](auto& s) { return s.vectorize_level; }, 200},
        {"blur,9", [](auto& s) { return s.blur_size; }, 6},
        {"trashhold", [](auto& s) { return s.trashhold * 1000 + s.trashhold_level; }, 1128},
        {"trashhold,on,rgb", [](auto& s) { return s.trashhold + 10 * s.trashhold_mix; }, 1},
        {"trashhold,,rgb", [](auto& s) { return s.trashhold + 10 * s.trashhold_mix; }, 11},
        {"trashhold,200,rgb", [](auto& s) { return s.trashhold_level * 100 + 10 * s.trashhold_mix + s.trashhold; }, 20011},
        {"trashhold,200,blue", [](auto& s) { return s.trashhold_mix; }, 0},
        {"countour,5,dark_rgb", [](auto& s) { return s.countour_step * 10 + s.countour_type; }, 165},
        {"feedback,100,lumacutinv", [](auto& s) { return s.feedback_level * 10 + s.feedback_fader; }, 1009},
        {"kaleido,999,v2", [](auto& s) { return s.kaleido_size * 10 + s.kaleido_type; }, 4801},
        {"anaglyph,-5,r-g", [](auto& s) { return s.anaglyph_level * 10 + s.anaglyph_type; }, 1},
        {"modulo,7", [](auto& s) { return s.modulo * 10 + s.modulo_type; }, 10},
        {"raster,12", [](auto& s) { return s.raster_type; }, 7},
        {"luma_blur,20,dark_rgb", [](auto& s) { return s.luma_blur_size * 10 + s.luma_blur_type; }, 203},
        {"vertical3d,9,alfa_luma", [](auto& s) { return s.vertical3d_type; }, 4},
        {"3dsphere,9,dark", [](auto& s) { return s.sphere3d_type; }, 1},
        {"stretch,2,skew_ver", [](auto& s) { return s.stretch_type; }, 3},
        {"copper,2,top_bottom", [](auto& s) { return s.copper_type; }, 6},
        {"copper,1,top_bottom", [](auto& s) { return s.copper * 10 + s.copper_type; }, 10},  // "1" is on, nothing else
        // switch with level, bare level
        {"posterize", [](auto& s) { return s.posterize * 1000 + s.posterize_level; }, 1000},
        {"posterize,on", [](auto& s) { return s.posterize_level; }, 64},
        {"hue,500", [](auto& s) { return s.hue_level; }, 383},
        {"dither,50,9", [](auto& s) { return s.dither_level * 10 + s.dither_type; }, 504},
        {"dither,50", [](auto& s) { return s.dither_level * 10 + s.dither_type; }, 500},
        {"font,3,rgb", [](auto& s) { return s.font * 100 + s.font_face * 10 + s.font_mix; }, 101},  // no fonts: face 0
        {"lens", [](auto& s) { return s.lens_twirl * 10 + s.lens_twirl_kind + 100 * lens_level; }, 10},
        {"twirl,90", [](auto& s) { return s.lens_twirl * 10 + s.lens_twirl_kind + 100 * twirl_level; }, 9011},
        {"lens,off", [](auto& s) { return s.lens_twirl + 100 * lens_level; }, 6400},
        // gapper
        {"gapper", [](auto& s) { return s.gapper * 100 + s.gapper_count; }, 108},
        {"gapper,99", [](auto& s) { return s.gapper * 10000 + s.gapper_frames * 100 + s.gapper_count; }, 16464},
        {"gapper,0", [](auto& s) { return s.gapper; }, 0},
        // levels
        {"plusfx_pos,7", [](auto& s) { return s.plusfx_pos; }, 3},
        {"zoom_size,-3", [](auto& s) { return s.zoom_size; }, 0},
        {"zoom2x_pos_x,9999", [](auto& s) { return s.zoom2x_pos_x; }, 639},
        {"pos_y,9999", [](auto& s) { return s.pos_y; }, 479},
        {"shift_x,-99", [](auto& s) { return s.shift_x; }, -64},
        {"emboss_x,40", [](auto& s) { return s.emboss_x; }, 32},
        {"countour_step,3", [](auto& s) { return s.countour_step; }, 16},
        {"gapper_frames,1", [](auto& s) { return s.gapper_frames * 100 + s.gapper_count; }, 202},
        {"3dplane_angle_z,600", [](auto& s) { return s.plane3d_angle_z; }, 511},
        {"kaleido_size,10", [](auto& s) { return s.kaleido_size; }, 32},
        {"offset_map,5", [](auto& s) { return s.offset_map; }, 0},
        {"font_face,5", [](auto& s) { return s.font_face; }, 0},
        {"lens_level,300", [](auto&) { return lens_level; }, 255},
        {"red_level,12abc", [](auto& s) { return s.red_level; }, 12},
        {"blue_level,x", [](auto& s) { return s.blue_level; }, 0},
        // generators
        {"zoom_size_gen,0", [](auto& s) { return s.zoom_size_gen; }, 1},
        {"zoom_size_gen,off", [](auto& s) { return s.zoom_size_gen; }, 0},
        {"zoom_size_gen,9", [](auto& s) { return s.zoom_size_gen; }, 4},
        {"3dplane_angle_gen,3", [](auto& s) { return s.plane3d_angle_gen; }, 3},
        {"anaglyph_level_gen,two", [](auto& s) { return s.anaglyph_level_gen; }, 1},
        // words
        {"vectorize_type,wire_luma", [](auto& s) { return s.vectorize_type; }, 0},
        {"vectorize_type,square", [](auto& s) { return s.vectorize_type; }, 1},
        {"merge_level_dir,down", [](auto& s) { return s.merge_level_dir; }, 1},
        {"3dplane_angle_control,x", [](auto& s) { return s.plane3d_angle_control; }, 0},
        {"countour_type,light_rgb", [](auto& s) { return s.countour_type; }, 4},
        {"luma_pixel_type,dark_luma", [](auto& s) { return s.luma_pixel_type; }, 1},
        // flags
        {"offset_antialias,off", [](auto& s) { return s.offset_antialias; }, 0},
        {"offset_antialias,maybe", [](auto& s) { return s.offset_antialias; }, 0},
        {"strobo_xfd,3", [](auto& s) { return s.strobo_xfd; }, 1},
        // constants
        {"allfx_off,1", [](auto& s) { return s.allfx_on; }, 0},
        {"plusfx_on", [](auto& s) { return s.plusfx_on; }, 1},
        {"red_75%", [](auto& s) { return s.red_level; }, 191},
        {"green_25%", [](auto& s) { return s.green_level; }, 63},
        {"blue_off", [](auto& s) { return s.blue_level; }, 0},
        // several values
        {"high_color,10,300", [](auto& s) { return s.high_color_r * 1000000 + s.high_color_g * 1000 + s.high_color_b; },
         10255000},
        {"low_color,1,2,3", [](auto& s) { return s.low_color_r * 100 + s.low_color_g * 10 + s.low_color_b; }, 123},
        {"rgb_level,10,20,30", [](auto& s) { return s.red_level * 10000 + s.green_level * 100 + s.blue_level; }, 101010},
        {"gen,2,delay,200", [](auto& s) { return s.generators[1].hold; }, 127},
        {"gen,4,sin,-5", [](auto& s) { return s.generators[3].sin; }, 0},
        {"gen,1,freq,33", [](auto& s) { return s.generators[0].freq; }, 33},
        {"gen,5,rand,10", [](auto& s) { return s.generators[3].rand + s.generators[0].rand; }, 0},
        {"gen,0,sin,10", [](auto& s) { return s.generators[0].sin; }, 0},
        {"gen,1,speed,10", [](auto& s) { return s.generators[0].freq + s.generators[0].hold; }, 0},
        {"pipeline,pixelate_interpol,100,400", [](auto& s) { return s.pipeline[30][0] * 1000 + s.pipeline[30][1]; },
         100360},
        {"pipeline,mosaic_8/16,-5,7", [](auto& s) { return s.pipeline[12][0] * 1000 + s.pipeline[12][1]; }, 7},
        {"pipeline,nothing,1,1", [](auto& s) { return s.pipeline[0][0]; }, 0},
        // unknown and overlong keys change nothing
        {"zoomsize,9", [](auto& s) { return s.zoom_size; }, 0},
        {"nega_nega_nega_nega_nega_nega_ne", [](auto& s) { return s.nega; }, 0},
    };
    // The state and the two outside levels are renewed for each case, so the order of the cases
    // has no effect and a new one can go anywhere.
    for (const auto& c : cases) {
        s = defaults();
        // Needed beside the new state: "lens" sets lens_level to 0, and without this the
        // "lens,off" case would no longer find 64.
        lens_level = twirl_level = 64;
        read(c.line);
        // EXPECT keeps the loop going after a mismatch, and the printed line tells which case it
        // was.
        EXPECT_EQ(c.field(s), c.expected) << c.line;
    }
}

TEST_F(PosteffectParams, RangesFollowLoadedFontsAndOffsetMaps) {
    // Different counts for the two lists, so a limit taken from the wrong one would show: the
    // highest face is 1, the highest map 2.
    posteffect_font_count = 2;
    offset_map_count = 3;
    // Face 3 is held to 2 - 1 = 1, while the same number gives face 0 in the case table, where no
    // font is loaded.
    read("font,3");
    EXPECT_EQ(s.font_face, 1);
    read("offset_map,9");
    EXPECT_EQ(s.offset_map, 2);
    // The lower end stays 0 however many fonts there are.
    read("font_face,-4");
    EXPECT_EQ(s.font_face, 0);
}

TEST_F(PosteffectParams, InitResetsTheStateAndTheInstanceRuntime) {
    read("nega");
    read("mosaic,40");
    // Runtime data is kept per instance outside the state, so it gets odd values here to prove
    // that "init" reaches it as well.
    posteffect_runtimes[1].autochange = 1;
    posteffect_runtimes[1].autochange_time = 9;
    // Slot 1 has to match the runtime prepared above; with the default slot the check would look
    // at an instance the line was not sent to.
    read("init", 1);
    EXPECT_EQ(s.nega, 0);
    EXPECT_EQ(s.mosaic_size, 0);
    EXPECT_EQ(s.allfx_on, 1);
    EXPECT_EQ(posteffect_runtimes[1].autochange, 0);
    // The time goes from 9 to 1, not to 0 like the autochange flag, so a plain memset of the
    // runtime would fail here.
    EXPECT_EQ(posteffect_runtimes[1].autochange_time, 1);
}

TEST_F(PosteffectParams, WriterAfterReset) {
    std::vector<std::string> lines = write();
    // ASSERT stops the test on a wrong count, because the indexes below count from the end and
    // would run outside a short list. The total holds 51 pipeline lines and 16 generator lines,
    // which leaves 84 for the effects.
    ASSERT_EQ(lines.size(), 151u);
    // Only the opening lines are pinned. Levels appear even while their effect is off:
    // vectorize_level,200 is there without a vectorize line before it. "init" has to be first,
    // since reading it clears what came before.
    const char* first[] = {"init",          "strobo_delay,0",   "strobo_xfd,off", "zoom,1",         "zoom_size,0",
                           "zoom2x_mouse,1", "zoom2x_pos_x,320", "zoom2x_pos_y,240", "mosaic,1",      "mosaic_size,0",
                           "vectorize_level,200", "vectorize_type,flat_luma", "blur_size,1", "pos_x,0"};
    for (size_t i = 0; i < sizeof first / sizeof first[0]; i++) {
        EXPECT_EQ(lines[i], first[i]) << i;
    }
    // One pipeline line per table row closes the output, so the block starts at index 151 - 51 =
    // 100, and the line before it is the last of the generators.
    EXPECT_EQ(lines[lines.size() - 51], "pipeline,rotate_90,0,0");
    EXPECT_EQ(lines[lines.size() - 52], "gen,4,hold,0");
    EXPECT_EQ(lines.back(), "pipeline,fader_snap,0,0");
    // the colour levels at 255 are written as words
    EXPECT_NE(std::find(lines.begin(), lines.end(), "red_on"), lines.end());
    // A grey or white colour is still written as three numbers, unlike the single levels, which
    // turn into words such as red_on.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "high_color,255,255,255"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "emboss_type,normal"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "feedback_level_dir,up"), lines.end());
    // nothing of what is off
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "nega"), lines.end());
    // An effect that is off leaves out its switch line instead of writing one with "off"; the
    // "init" at the top already gives that state on reading.
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "lens"), lines.end());
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "3dplane_angle_control,z"), lines.end());
}

TEST_F(PosteffectParams, WrittenStateReadsBack) {
    // Must be set before both the setup lines and the read back, otherwise font,2 and offset_map,3
    // would be held to 0 and the comparison would prove nothing about them.
    posteffect_font_count = 4;
    offset_map_count = 4;
    // Values are chosen off the defaults, since a setting the writer forgets would come back from
    // "init" anyway and go unnoticed. When a parameter is added, give it a line here with a value
    // of its own.
    const char* setup[] = {
        "allfx_off", "plusfx_on", "plusfx_pos,2", "nega", "strobo", "strobo_delay,9", "strobo_xfd,on", "flip_ver",
        "mirror_hor", "mirror_ver_cross", "zoom,77", "zoom_size_gen,2", "zoom2x", "zoom2x_mouse,off",
        "zoom2x_pos_x,100", "zoom2x_pos_y,50", "mosaic,0", "mosaic_size,12", "vectorize,400", "vectorize_type,wire_luma",
        "blur,3", "pos_x,5", "pos_y,6", "shift_x,-7", "shift_y,8", "shift_delay,9", "gray", "trashhold,99,rgb",
        "trashhold_level_gen,3", "high_color,1,2,3", "low_color,4,5,6", "posterize,17", "dither,40,2",
        "dither_level_gen,1", "twirl,33", "font,2,rgb", "hue,300", "hue_level_gen,4", "red_level,100", "green_50%",
        "blue_level,7", "blue_level_gen,2", "vertical3d,9,wire_rgb", "3dsphere,8,dark", "emboss,light",
        "emboss_level,99", "emboss_x,-3", "emboss_y,4", "difference,shadow", "luma_pixel,3,dark_rgb",
        "luma_blur,4,light_rgb", "emboss_blur,5", "pixelate_interpol,6", "offset,70", "offset_antialias,off",
        "offset_map,3", "offset_level_gen,1", "gausian,9", "modulo", "countour,30,cntr_rgb", "feedback,50,colorize",
        "feedback_level_dir,down", "merge,60,dif", "merge_level_gen,2", "merge_swap", "gamma,90", "gapper,20",
        "gapper_xfd,off", "saturation,20", "3dplane", "3dplane_angle_x,1", "3dplane_angle_gen,2",
        "3dplane_angle_control,y", "3dplane_scale,9", "3dplane_pos_x,-9", "3dplane_pos_y,9", "raster,5",
        "stretch,30,skew_hor", "tile,40", "copper,50,bottom", "copper_shade,on", "kaleido,100,v2", "kaleido_rot,-3",
        "kaleido_pos_x,4", "kaleido_pos_y,-4", "histodistort,200", "anaglyph,210,r-g", "gen,1,rand,5",
        "gen,2,sin,6", "gen,3,freq,7", "gen,4,hold,8", "pipeline,zoom,12,340", "pipeline,gamma,360,1",
    };
    for (const char* line : setup) read(line);
    // A full copy, because s is about to be reset and used again as the target of the read back.
    PosteffectState wanted = s;
    // The twirl level is a global and is not in the copy above, so it is carried and compared
    // separately.
    int wanted_twirl = twirl_level;
    std::vector<std::string> lines = write();
    s = defaults();
    // some other state first: "init" comes first and clears it
    read("nega,off");
    read("tile,99");
    // Any value other than 33 serves: it shows that the written lines bring the level back, not
    // that it was never changed.
    twirl_level = 1;
    // The order matters, as "init" resets whatever is read before it.
    for (const std::string& line : lines) read(line.c_str());
    EXPECT_EQ(twirl_level, wanted_twirl);
    // the fields that are not written are the reset values on both sides here
    EXPECT_EQ(memcmp(&s, &wanted, sizeof s), 0);
    // Writing again catches what the byte comparison can't see, such as a level kept outside the
    // state.
    EXPECT_EQ(write(), lines);
}

// Every effect on with values off its defaults, and field values no line reads (the writer's
// choices for them stand too): the exact lines, in order.
TEST_F(PosteffectParams, WriterLinesOfRichStates) {
    // Four of each allow face 3 to be read as given. The offset map stays at 0 and is written that
    // way.
    posteffect_font_count = 4;
    offset_map_count = 4;
    // Some of these lines look as if they set a level but do not: in "anaglyph,1,r-b" the 1 means
    // on, so the pinned text has anaglyph_level,0. Others test the words for levels, as "red_75%"
    // is stored as 191 and must come out as the word again.
    const char* setup[] = {
        "plusfx_on", "plusfx_pos,3", "nega", "strobo", "strobo_delay,4", "flip_hor", "flip_ver", "mirror_hor",
        "mirror_ver", "mirror_hor_cross", "mirror_ver_cross", "zoom,30", "zoom2x", "mosaic,12", "mosaic_size_gen,1",
        "vectorize,300", "vectorize_level_gen,2", "blur,6", "pos_x,1", "gray", "trashhold,40", "posterize,50",
        "posterize_level_gen,3", "dither,60,4", "lens,70", "font,3,luma", "hue,383", "red_75%", "green_25%",
        "blue_off", "red_level_gen,1", "green_level_gen,3", "vertical3d,10,alfa_luma", "vertical3d_size_gen,4",
        "3dsphere,20,light", "3dsphere_size_gen,1", "emboss,shadow", "difference,light", "luma_pixel,7,light_luma",
        "luma_pixel_size_gen,2", "luma_blur,8,dark_luma", "luma_blur_size_gen,3", "emboss_blur,9",
        "emboss_blur_size_gen,4", "pixelate_interpol,10", "pixelate_interpol_size_gen,1", "offset,11",
        "gausian,12", "gausian_size_gen,2", "modulo", "countour,100,dark_rgb", "countour_step_gen,3",
        "feedback,13,lumacutinv", "feedback_level_gen,4", "merge,14,cross", "merge_level_dir,down", "merge_swap",
        "gamma,15", "gamma_level_gen,1", "gapper", "gapper_xfd,on", "saturation,16", "saturation_level_gen,2",
        "3dplane", "3dplane_angle_gen,3", "3dplane_angle_control,x", "raster,7", "stretch,17,ver",
        "stretch_level_gen,4", "tile,18", "tile_size_gen,1", "copper,19,top_bottom", "copper_level_gen,2",
        "kaleido,33,v1", "kaleido_size_gen,3", "histodistort,320", "histodistort_level_gen,4", "anaglyph,1,r-b",
        "anaglyph_level_gen,1", "gen,1,hold,127", "pipeline,anaglyph,1,2",
    };
    for (const char* line : setup) read(line);
    // values outside the word lists: a list's own word or no line, as each key has it
    s.trashhold_mix = 2;
    // A 7 is written as font_mix,rgb, so for this key anything that isn't the other word's value
    // counts as rgb. The threshold mix of 2 goes the same way.
    s.font_mix = 7;
    // Comes out as 3dsphere_type,dark although "light" was read above.
    s.sphere3d_type = 3;
    // A direction of 9 is written as down.
    s.feedback_level_dir = 9;
    // This key has no word to fall back on: the pinned text goes from vectorize_level_gen straight
    // to blur, with no vectorize_type line between them.
    s.vectorize_type = 5;
    // The type line is left out here too, while copper, its level and its shade are still written.
    s.copper_type = 99;
    // Kind 0 is the lens, so the output has lens and lens_level,70 and nothing about twirl.
    s.lens_twirl_kind = 0;
    std::string text;
    // Each line gets its newline here, which is why the pinned text ends with one after its last
    // line. One string is compared so that a mismatch in order, number or wording shows up as a
    // text difference.
    for (const std::string& line : write()) text += line + "\n";
    EXPECT_EQ(text, PINNED_RICH);
}

// A key two rows name would be read into the first only; a key past 31 characters is never read;
// two rows at one write place would write in table order, not their own.
TEST(PosteffectKeys, EveryKeyReadableAndEveryRowInAPlaceOfItsOwn) {
    // Shared by all rows, so a key repeated in another row is found as well as one repeated within
    // a row.
    std::set<std::string> keys;
    std::set<int> places;
    for (int r = 0; r < POSTEFFECT_COUNT; r++) {
        const PosteffectEntry& e = posteffect_entries[r];
        // A row's list ends with an entry whose key is null, and a row that reads no lines has no
        // list at all; the first test in the condition covers that.
        for (const PosteffectKey* k = e.keys; k && k->key; k++) {
            // insert() reports false when the key was already there, and that is the duplicate
            // being looked for.
            EXPECT_TRUE(keys.insert(k->key).second) << k->key;
            EXPECT_LE(strlen(k->key), 31u) << k->key;
        }
        // Rows without keys write no parameter lines of their own and must hold 0. They are
        // skipped before the uniqueness check, where their shared 0 would count as a clash.
        if (!e.keys) {
            EXPECT_EQ(e.write_order, 0) << e.title;
            continue;
        }
        // Since 0 stands for a row with no place, a row that has keys but was left at 0 is caught
        // here.
        EXPECT_GT(e.write_order, 0) << e.title;
        EXPECT_TRUE(places.insert(e.write_order).second) << e.title;
    }
    // Pins the total, so a key lost from the table is noticed. Adding or removing a key means
    // changing this number.
    EXPECT_EQ(keys.size(), 178u);
}

}  // namespace
