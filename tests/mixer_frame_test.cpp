#include "mixer/mixer_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/band_pool.h"
#include "core/engine.h"
#include "core/input.h"
#include "base/log.h"
#include "base/options.h"
#include "core/timeline.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/picture.h"
#include "mixer/blur.h"
#include "mixer/faders.h"
#include "mixer/mixer.h"
#include "mixer/mixer_state.h"
#include "mixer/overlays.h"
#include "mixer/scene_fades.h"
#include "mixer/sources.h"
#include "mixer/transitions.h"
#include "tests/support/mixer_fixture.h"
#include "tests/support/recording_module.h"

namespace {

constexpr int W = MixerFixture::W, H = MixerFixture::H, N = MixerFixture::N;

void fill(uint32_t* frame, uint32_t colour) {
    for (int i = 0; i < N; i++) frame[i] = colour;
}

// Messages as one slot's module sees them, FRAME included, in order.
std::vector<std::pair<int, int>> seen;  // (module, message)

template <int K>
void ordered_dispatch(uint8_t message, ModuleCall* call) {
    if (message == MODULE_MSG_TICK || message == MODULE_MSG_FRAME) seen.push_back({K, message});
    recording_dispatchers[K](message, call);
}
const ModuleDispatch ordered[4] = {ordered_dispatch<0>, ordered_dispatch<1>, ordered_dispatch<2>, ordered_dispatch<3>};

class MixerFrameTest : public MixerFixture {
protected:
    RecordingRows rows{{"black", "rotozoom", "alfapic", "vecwrl"}};

    void SetUp() override {
        MixerFixture::SetUp();
        tdistort.position = 0;
        tdistort_cache_clear();
        seen.clear();
        recording_reset();
    }

    // Recording module k in slot `slot`, drawing `colour`.
    void put(int slot, int k, uint32_t colour) {
        SourceModule& m = source_modules[rows.row(k)];
        m.dispatch = ordered[k];
        m.state = SOURCE_LOADED;
        m.static_params = &recording_modules[k].block;
        m.params_size = sizeof(RecordingParams);
        sources.params_size_max = sizeof(RecordingParams);
        SourceSlot& s = source_slots[slot];
        if (!s.params) alloc_mem(&s.params, sizeof(RecordingParams));
        s.row = rows.row(k);
        ((RecordingParams*)s.params)->colour = colour;
    }
    void put_four() {
        put(0, 0, kSlot[0]);
        put(1, 1, kSlot[1]);
        put(2, 2, kSlot[2]);
        put(3, 3, kSlot[3]);
    }
    int frames(int k) { return recording_modules[k].frames[k].load(); }
    // What the render workers leave before the time step: slot 0 in the working frame, 1..3 in
    // their front frames.
    void handoff_by_hand() {
        source_render_slot(0, &main_screen);
        for (int i = 1; i < 4; i++) source_render_slot(i, &slot_frames[i][0]);
    }
    void levels(int a, int b, int c) {
        mixer.cross_fade = a;
        mixer.cross_fade2 = b;
        mixer.cross_fade3 = c;
    }

    static constexpr uint32_t kSlot[4] = {0x00202020u, 0x00A0A0A0u, 0x00FF4000u, 0x000000FFu};
};

// ---------------------------------------------------------------------------------------------
// Steps and ticks

TEST_F(MixerFrameTest, TicksReachEverySlotBeforeAnyFrameAndFadersRenderInOrder) {
    put_four();
    levels(128, 128, 128);
    mixer_frame(40);
    const std::vector<std::pair<int, int>> want = {
        {0, MODULE_MSG_TICK},  {1, MODULE_MSG_TICK},  {2, MODULE_MSG_TICK},  {3, MODULE_MSG_TICK},
        {0, MODULE_MSG_FRAME}, {1, MODULE_MSG_FRAME}, {2, MODULE_MSG_FRAME}, {3, MODULE_MSG_FRAME}};
    EXPECT_EQ(seen, want);
}

TEST_F(MixerFrameTest, SlotsHiddenByTheirFaderAreNotRendered) {
    struct Case {
        int cf, cf2, cf3;
        int rendered[4];
    };
    const Case cases[] = {
        {0, 0, 0, {1, 0, 0, 0}},        // only slot down shows
        {255, 0, 0, {0, 1, 0, 0}},      // fader 1 at 255 asks only slot up
        {128, 0, 0, {1, 1, 0, 0}},      // fader 2 at 0 does not run
        {0, 255, 0, {0, 0, 1, 0}},      // fader 1 does not run; fader 2 asks only slot right
        {0, 128, 255, {1, 0, 0, 1}},    // fader 3 at 255: fader 2 does not run, fader 1 does
        {128, 128, 128, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SetUp();
        put_four();
        levels(c.cf, c.cf2, c.cf3);
        mixer_frame(40);
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(frames(k), c.rendered[k]) << c.cf << "/" << c.cf2 << "/" << c.cf3 << " slot " << k;
        }
        TearDown();
    }
}

TEST_F(MixerFrameTest, TickTimeFollowsSpeedUnitsAndSaturates) {
    put_four();
    source_slots[1].speed = 50;
    source_slots[2].tick_units = 1;
    source_slots[3].speed = 200;
    mixer_frame(30);
    mixer_frame(30);
    mixer_frame(200);
    std::vector<int> got[4];
    for (const RecordedMessage& m : recording_log)
        if (m.message == MODULE_MSG_TICK) got[m.module].push_back(m.elapsed);
    EXPECT_EQ(got[0], (std::vector<int>{30, 30, 200}));
    EXPECT_EQ(got[1], (std::vector<int>{15, 15, 100}));
    EXPECT_EQ(got[2], (std::vector<int>{1, 2, 10}));  // 20-ms ticks, the remainder carried
    // 400 ms in one step arrives as the most a byte holds, not as its low byte (144)
    EXPECT_EQ(got[3], (std::vector<int>{60, 60, 255}));
}

TEST_F(MixerFrameTest, SlotShownAloneSkipsTheFadersButNotTheOutputStage) {
    put_four();
    levels(128, 128, 128);
    source_slots[2].drs = 1;
    mixer.master_levels = 128;
    mixer_frame(40);
    EXPECT_EQ(frames(0) + frames(1) + frames(3), 0);
    EXPECT_EQ(frames(2), 1);
    EXPECT_EQ(output_frame[5], 0x007F2000u);  // FF 40 00 halved
}

// ---------------------------------------------------------------------------------------------
// Fader levels on flat colours

struct MixCase {
    int cf, cf2, cf3;
    uint32_t want;
};
// cross: a + floor((b - a) x level / 256) per byte.
const MixCase kMixes[] = {
    {0, 0, 0, 0x00202020u},     {255, 0, 0, 0x00A0A0A0u},     {128, 0, 0, 0x00606060u},
    {128, 128, 0, 0x00AF5030u}, {255, 128, 0, 0x00CF7050u},   {0, 255, 0, 0x00FF4000u},
    {128, 128, 64, 0x00833C63u}, {0, 0, 255, 0x000000FFu},    {128, 255, 255, 0x000000FFu},
};

TEST_F(MixerFrameTest, FaderLevelsMixFlatSlotsOnDemand) {
    for (const MixCase& c : kMixes) {
        SetUp();
        put_four();
        levels(c.cf, c.cf2, c.cf3);
        mixer_frame(40);
        EXPECT_EQ(output_frame[0], c.want) << c.cf << "/" << c.cf2 << "/" << c.cf3;
        EXPECT_EQ(output_frame[N - 1], c.want);
        TearDown();
    }
}

TEST_F(MixerFrameTest, FaderLevelsMixFlatSlotsRenderedByTheWorkers) {
    for (const MixCase& c : kMixes) {
        SetUp();
        put_four();
        levels(c.cf, c.cf2, c.cf3);
        engine.render_threads = 4;
        sources_set_render_workers(engine.render_threads);
        handoff_by_hand();
        mixer_frame(40);
        EXPECT_EQ(output_frame[0], c.want) << c.cf << "/" << c.cf2 << "/" << c.cf3;
        EXPECT_EQ(output_frame[N - 1], c.want);
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(frames(k), 1) << "the getters render nothing more";
        }
        TearDown();
    }
}

// A generator that lifts fader 1 to 255 makes fader 1 ask only B; its getter must then deliver B
// into the working frame, whatever the stored level says.
TEST_F(MixerFrameTest, GettersUseTheGeneratorsLevel) {
    for (int workers : {0, 4}) {
        SetUp();
        put_four();
        levels(250, 0, 0);
        mixer.cross_fade_gen.offset = 10;
        engine.render_threads = (uint8_t)workers;
        sources_set_render_workers(engine.render_threads);
        if (workers) handoff_by_hand();
        mixer_frame(40);
        EXPECT_EQ(mixer_frame_state.level[0], 255);
        EXPECT_EQ(output_frame[0], kSlot[1]) << workers;
        TearDown();
    }
}

// A fader 2 whose name is no transition has no effect: the output is fader 1's mix, not slot
// down's front frame.
TEST_F(MixerFrameTest, UnknownFader2NameLeavesFader1sResult) {
    for (int workers : {0, 4}) {
        SetUp();
        put_four();
        levels(128, 128, 0);
        text_copy(mixer.fader2_name, "nosuch", sizeof mixer.fader2_name);
        engine.render_threads = (uint8_t)workers;
        sources_set_render_workers(engine.render_threads);
        if (workers) handoff_by_hand();
        mixer_frame(40);
        EXPECT_EQ(output_frame[0], 0x00606060u) << workers;
        EXPECT_EQ(output_frame[N - 1], 0x00606060u) << workers;
        TearDown();
    }
}

TEST_F(MixerFrameTest, Fader2And3SettingsAreRestoredForFader1) {
    put_four();
    levels(128, 128, 128);
    mixer.fader_map = 0;
    mixer.fader2_map = 5;
    mixer.fader3_map = 7;
    mixer.fader.outline = 0;
    mixer.fader2.outline = 1;
    mixer.fader2.rotate_angle_byte = 33;
    mixer.fader_key_level = 1;
    mixer.fader2_key_level = 2;
    mixer.fader2_outline_r = 200;
    mixer_frame(40);
    EXPECT_EQ(mixer.fader_map, 0);
    EXPECT_EQ(mixer.fader.outline, 0);
    EXPECT_EQ(mixer.fader.rotate_angle_byte, 0);
    EXPECT_EQ(mixer.fader_key_level, 1);
    EXPECT_EQ(mixer.fader2_map, 5);
}

// ---------------------------------------------------------------------------------------------
// Colour stage

uint32_t px(int b, int g, int r, int a = 0) { return (uint32_t)a << 24 | (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b; }

TEST_F(MixerFrameTest, HueWheelAndCurvesPassThroughTheirSamplePoints) {
    struct Hue {
        int k, r, g, b;
    };
    const Hue hues[] = {{0, 255, 0, 0},   {32, 255, 211, 0}, {44, 244, 255, 0}, {64, 118, 255, 0},
                        {84, 1, 255, 0},  {128, 0, 255, 247}, {132, 0, 251, 255}, {168, 2, 0, 255},
                        {212, 250, 0, 255}, {216, 255, 0, 245}, {252, 255, 0, 17}};
    for (const Hue& h : hues) {
        EXPECT_EQ(mixer_hue_wheel[h.k][0], h.r) << h.k;
        EXPECT_EQ(mixer_hue_wheel[h.k][1], h.g) << h.k;
        EXPECT_EQ(mixer_hue_wheel[h.k][2], h.b) << h.k;
    }
    for (int k = 0; k < 256; k++) {
        const uint8_t* c = mixer_hue_wheel[k];
        EXPECT_TRUE(c[0] == 255 || c[1] == 255 || c[2] == 255) << k;
    }
    const int bright[][2] = {{0, 0}, {16, 23}, {32, 46}, {64, 98}, {96, 157}, {128, 206}, {160, 236}, {192, 249}, {224, 254}, {255, 255}};
    for (auto& p : bright) {
        EXPECT_EQ(mixer_brightening[p[0]], p[1]) << p[0];
    }
    const int dark[][2] = {{0, 0}, {52, 0}, {64, 2}, {96, 16}, {128, 45}, {160, 93}, {192, 153}, {224, 212}, {255, 255}};
    for (auto& p : dark) {
        EXPECT_EQ(mixer_darkening[p[0]], p[1]) << p[0];
    }
    for (int k = 1; k <= 52; k++) {
        EXPECT_EQ(mixer_darkening[k], 0) << k;
    }
}

TEST_F(MixerFrameTest, ColourStageTables) {
    struct Case {
        const char* what;
        void (*set)();
        uint32_t in, out_before, want;
    };
    const Case cases[] = {
        {"defaults leave the picture, the output keeps its alpha", [] {}, px(30, 60, 90, 7), px(1, 1, 1, 0x55), px(30, 60, 90, 0x55)},
        {"gray: B + G + R through the grey table, alpha 0", [] { mixer.gray = 1; }, px(30, 60, 90), px(0, 0, 0, 0x55), px(60, 60, 60, 0)},
        {"brightness 127: the brightening curve", [] { mixer.brightness = 127; }, px(16, 64, 255), 0, px(23, 98, 255)},
        {"brightness 0: the darkening curve", [] { mixer.brightness = 0; }, px(52, 64, 128), 0, px(0, 2, 45)},
        {"contrast 51", [] { mixer.contrast = 51; }, px(50, 153, 255), 0, px(0, 127, 255)},
        {"colorize fully towards red", [] { mixer.colorize = 127; }, px(100, 100, 100), 0, px(0, 0, 100)},
        {"colorize half towards red", [] { mixer.colorize = 64; }, px(100, 100, 100), 0, px(50, 50, 100)},
        {"colorize colour wraps past 255 with the generator",
         [] {
             mixer.colorize = 127;
             mixer.colorize_color = 250;
             mixer.colorize_color_gen = 1;
             mixer.gen.out_sin = 10;  // 260 wraps to 5: (255, 32, 0)
         },
         px(100, 100, 100), 0, px(0, 12, 100)},
        {"key level clear", [] { mixer.key_level_clear = 1; }, px(100, 100, 100, 9), px(0, 0, 0, 3), px(0, 0, 0, 3)},
    };
    for (const Case& c : cases) {
        mixer_reset();
        c.set();
        fill(main_screen, c.in);
        fill(output_frame, c.out_before);
        mixer_apply_colour();
        EXPECT_EQ(output_frame[0], c.want) << c.what;
        EXPECT_EQ(output_frame[N - 1], c.want) << c.what;
    }
}

TEST_F(MixerFrameTest, KeyBandTakesTheKeyColourWithSoftEdges) {
    mixer.key_down = 100;
    mixer.key_up = 110;
    mixer.key_color = 128;  // (0, 255, 247)
    mixer_apply_colour();
    const uint8_t* b = mixer.colour_table_b;
    const uint8_t* g = mixer.colour_table_g;
    const uint8_t* r = mixer.colour_table_r;
    for (int k = 100; k <= 110; k++) {
        EXPECT_EQ(b[k], 247);
        EXPECT_EQ(g[k], 255);
        EXPECT_EQ(r[k], 0);
    }
    EXPECT_EQ(b[99], 238);   // 99 + 148 x 16 / 17
    EXPECT_EQ(b[111], 239);  // 111 + 136 x 16 / 17
    EXPECT_EQ(b[84], 93);    // 84 + 163 / 17
    EXPECT_EQ(r[99], 6);     // 99 - 99 x 16 / 17
    EXPECT_EQ(b[83], 83);
    EXPECT_EQ(b[127], 127);
}

// ---------------------------------------------------------------------------------------------
// Output stage

uint32_t pattern(int x, int y) { return 0x80000000u | (uint32_t)(y * 16 + x) << 8 | (uint32_t)(x * 3); }

TEST_F(MixerFrameTest, OutputShiftWrapsAndExchangesTheFrames) {
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) output_frame[y * W + x] = pattern(x, y);
    mixer.output_shift_x = 3;
    mixer.output_shift_y = 2;
    uint32_t* before = output_frame;
    mixer_output_stage();
    EXPECT_EQ(temp_frame, before);
    EXPECT_EQ(output_frame[0 * W + 0], pattern(13, 2));
    EXPECT_EQ(output_frame[0 * W + 3], pattern(0, 2));
    EXPECT_EQ(output_frame[7 * W + 15], pattern(12, 1));
    EXPECT_EQ(output_frame[5 * W + 2], pattern(15, 7));
}

TEST_F(MixerFrameTest, OutputShaderLevelsAndBlankingBytes) {
    Picture shader = {};
    picture_create32(&shader, W, H);
    for (int i = 0; i < N; i++) static_cast<uint32_t*>(shader.pixels)[i] = 0x80FF4020u;
    mixer.output_shader = shader;
    fill(output_frame, 0x80C86432u);
    mixer_output_stage();
    EXPECT_EQ(output_frame[0], 0x40C71906u);  // floor(c x s / 256) per byte
    mixer.output_shader = Picture{};
    picture_free(&shader);

    fill(output_frame, 0x80C86432u);
    mixer.master_levels = 128;
    mixer_output_stage();
    EXPECT_EQ(output_frame[9], 0x00643219u);  // halved, alpha 0

    mixer.master_levels = 255;
    fill(output_frame, 0x01020304u);
    mixer.output_scanline_blank = 1;
    mixer.output_scanline_blank_top = 2;
    mixer.output_scanline_blank_bottom = 1;
    mixer_output_stage();
    for (int y = 0; y < H; y++) {
        EXPECT_EQ(output_frame[y * W + 4], y < 2 || y == 7 ? 0u : 0x01020304u) << y;
    }
}

// ---------------------------------------------------------------------------------------------
// The row pass: faders, colour stage and output stage in bands give the bytes of one band

// An odd render size, so that bands cut rows of an odd number of pixels and the frame ends on an
// odd pixel (which the crossfade and the master level leave as it is).
class MixerFrameBandsTest : public MixerFrameTest {
protected:
    int bw = 37, bh = 29, bn = bw * bh;
    Picture shader = {};
    bool colours = true;  // colourising, brightness and contrast set, else the identity tables

    void SetUp() override {
        MixerFrameTest::SetUp();
        frames_at(bw, bh);
    }
    void size(int w, int h) {
        bw = w, bh = h, bn = w * h;
        mixer.output_shader = Picture{};
        picture_free(&shader);
        frames_at(w, h);
    }
    void TearDown() override {
        mixer.output_shader = Picture{};
        picture_free(&shader);
        band_pool_stop();
        MixerFrameTest::TearDown();
    }

    static uint32_t texel(int frame, int i) {
        uint32_t v = (uint32_t)(i * 2654435761u) ^ (uint32_t)(frame * 0x9E3779B9u);
        return v ^ v >> 13;
    }
    // The pictures the workers leave, every pixel of every slot different, and the last output
    // (the colour stage keeps its alpha).
    void inputs(int seed = 0) {
        for (int i = 0; i < bn; i++) {
            output_frame[i] = texel(4, i);
            main_screen[i] = texel(seed, i);
            for (int k = 1; k < 4; k++) slot_frames[k][0][i] = texel(seed + k, i);
        }
    }
    // The settings under test: every row step of the frame on, with faders 1 to 3 running the
    // crossfades of names[0..2].
    const char* names[3] = {"cross", "cross", "cross"};
    void settings(bool grey) {
        levels(100, 150, 77);
        text_copy(mixer.fader_name, names[0], sizeof mixer.fader_name);
        text_copy(mixer.fader2_name, names[1], sizeof mixer.fader2_name);
        text_copy(mixer.fader3_name, names[2], sizeof mixer.fader3_name);
        if (colours) {
            mixer.colorize = 90;
            mixer.colorize_color = 40;
            mixer.brightness = 100;
            mixer.contrast = 20;
        }
        mixer.gray = grey ? 1 : 0;
        mixer.master_levels = 200;
        // blanking on with the grey output only: without it the odd last pixel shows
        mixer.output_scanline_blank = grey ? 1 : 0;
        mixer.output_scanline_blank_top = 3;
        mixer.output_scanline_blank_bottom = 2;
        if (!shader.pixels) {
            picture_create32(&shader, bw, bh);
            for (int i = 0; i < bn; i++) static_cast<uint32_t*>(shader.pixels)[i] = texel(5, i) | 0x80808080u;
        }
        mixer.output_shader = shader;
    }
    std::vector<uint32_t> frame_with(int threads, int bands, bool grey) {
        return frame_set_by(threads, bands, [&] { settings(grey); });
    }
    // One frame from the pictures the workers leave, after set() made the settings.
    template <class F>
    std::vector<uint32_t> frame_set_by(int threads, int bands, F set) {
        band_pool_start(threads);
        band_pool_set_bands(bands);
        mixer_reset();
        mixer_frame_reset_state();
        set();
        engine.render_threads = 4;
        sources_set_render_workers(engine.render_threads);
        inputs();
        mixer_frame(40);
        band_pool_set_bands(0);
        return std::vector<uint32_t>(output_frame, output_frame + bn);
    }
    // The master blur between the faders and the colour stage, over two frames of different pictures
    // so that the feedback blurs mix the first into the second; an odd window.
    std::vector<uint32_t> blurred_with(const char* blur, int threads, int bands) {
        band_pool_start(threads);
        band_pool_set_bands(bands);
        mixer_reset();
        mixer_frame_reset_state();
        for (int frame = 0; frame < 2; frame++) {
            settings(false);
            mixer.blur = blur ? 9 : 0;
            text_copy(mixer.blur_name, blur ? blur : "", sizeof mixer.blur_name);
            engine.render_threads = 4;
            sources_set_render_workers(engine.render_threads);
            inputs(frame * 6);
            mixer_frame(40);
        }
        band_pool_set_bands(0);
        return std::vector<uint32_t>(output_frame, output_frame + bn);
    }
    // Four frames of different pictures through the time distortion of `type` with a map of every
    // age and fraction: the last output.
    std::vector<uint32_t> distorted_with(int type, int threads, int bands) {
        band_pool_start(threads);
        band_pool_set_bands(bands);
        mixer_reset();
        mixer_frame_reset_state();
        fader_maps_free();
        Picture map = {};
        picture_create8(&map, bw, bh);
        for (int i = 0; i < bn; i++) static_cast<uint8_t*>(map.pixels)[i] = (uint8_t)(i * 37);
        fader_map_add('T', &map, "test");
        for (int frame = 0; frame < 4; frame++) {
            settings(false);
            mixer.time_distort_type = type;
            mixer.time_distort_map = 0;
            mixer.time_distort = 128;
            engine.render_threads = 4;
            sources_set_render_workers(engine.render_threads);
            inputs(frame * 6);
            mixer_frame(40);
        }
        band_pool_set_bands(0);
        fader_maps_free();
        return std::vector<uint32_t>(output_frame, output_frame + bn);
    }
};

TEST_F(MixerFrameBandsTest, TimeDistortionInBandsGivesTheBytesOfOneBand) {
    const std::vector<uint32_t> plain = distorted_with(0, 1, 1);
    for (int type : {TDISTORT_NORM, TDISTORT_FAST, TDISTORT_FRAMEMAP}) {
        const std::vector<uint32_t> one = distorted_with(type, 1, 1);
        EXPECT_NE(one, plain) << type;
        for (int bands : {2, 3, 7, bh}) EXPECT_EQ(distorted_with(type, 4, bands), one) << type << ", " << bands << " bands";
    }
}

TEST_F(MixerFrameBandsTest, MasterBlursInBandsGiveTheBytesOfOneBand) {
    const std::vector<uint32_t> plain = blurred_with(nullptr, 1, 1);
    for (const char* blur : {"motion", "lumasatur", "luma", "horizontal", "vertical", "gausian"}) {
        const std::vector<uint32_t> one = blurred_with(blur, 1, 1);
        EXPECT_NE(one, plain) << blur;
        for (int bands : {2, 3, 7, bh}) EXPECT_EQ(blurred_with(blur, 4, bands), one) << blur << ", " << bands << " bands";
    }
    // a blend table that is not the formula: the feedback blurs look it up
    std::vector<uint8_t> saved(&coltab[0][0], &coltab[0][0] + 128 * 256);
    for (int k = 0; k < 128 * 256; k++) (&coltab[0][0])[k] = (uint8_t)(k * 7);
    for (const char* blur : {"lumasatur", "luma"}) {
        const std::vector<uint32_t> one = blurred_with(blur, 1, 1);
        for (int bands : {3, bh}) EXPECT_EQ(blurred_with(blur, 4, bands), one) << blur << ", table, " << bands << " bands";
    }
    memcpy(&coltab[0][0], saved.data(), saved.size());
}

TEST_F(MixerFrameBandsTest, EveryBandCountGivesTheBytesOfOneBand) {
    const char* const crossfades[][3] = {{"cross", "cross", "cross"},         {"add", "addsatur", "cross"},
                                         {"addsatur", "add", "add"},          {"dif", "colorize", "cross"},
                                         {"colorize", "dif", "dif"},          {"lumakey", "lumacut", "cross"},
                                         {"lumacutinv", "lumashade", "add"}};
    for (const auto& c : crossfades)
    for (bool grey : {false, true}) {
        for (int k = 0; k < 3; k++) names[k] = c[k];
        const std::vector<uint32_t> one = frame_with(1, 1, grey);
        EXPECT_NE(one[bn / 2], 0u);
        if (grey) {
            EXPECT_EQ(one[3 * bw - 1], 0u) << "blanked top row";
            EXPECT_NE(one[3 * bw], 0u);
            EXPECT_EQ(one[(bh - 2) * bw], 0u) << "blanked bottom row";
        }
        for (int bands : {2, 3, 4, 7, bh}) {
            EXPECT_EQ(frame_with(4, bands, grey), one) << c[0] << "/" << c[1] << "/" << c[2] << ", " << bands << " bands"
                                                         << (grey ? ", grey" : "");
        }
    }
}

// The luma transitions between the two ends of faders 1 to 3, against their whole-frame functions
// run on copies of the inputs. The colour stage has the identity tables and the output stage does
// nothing, so the output is fader 2's result with the alpha of the last output, mixed by fader 3
// with slot master. Faders 1 and 2 share a ramp set, at the same or different softnesses.
class MixerFrameLumaTest : public MixerFrameBandsTest {
protected:
    struct Fader {
        const char* name;
        const char* argument;
        int key_level;
        bool outline;
    };
    static constexpr int kLevels[3] = {100, 150, 77};

    void faders(const Fader (&f)[3]) {
        char* names[3] = {mixer.fader_name, mixer.fader2_name, mixer.fader3_name};
        char* arguments[3] = {mixer.fader_arg, mixer.fader2_arg, mixer.fader3_arg};
        int32_t* keys[3] = {&mixer.fader_key_level, &mixer.fader2_key_level, &mixer.fader3_key_level};
        FaderGroup* groups[3] = {&mixer.fader, &mixer.fader2, &mixer.fader3};
        for (int k = 0; k < 3; k++) {
            text_copy(names[k], f[k].name, MIXER_NAME_MAX);
            text_copy(arguments[k], f[k].argument, MIXER_NAME_MAX);
            *keys[k] = f[k].key_level;
            groups[k]->outline = f[k].outline ? 1 : 0;
        }
        levels(kLevels[0], kLevels[1], kLevels[2]);
        mixer.fader_outline_r = 200;
        mixer.fader_outline_g = 30;
        mixer.fader_outline_b = 90;
        mixer.master_levels = 255;
    }
    std::vector<uint32_t> mixed(const Fader (&f)[3], int threads, int bands) {
        return frame_set_by(threads, bands, [&] { faders(f); });
    }

    static std::vector<uint32_t>* ref_a;
    static std::vector<uint32_t>* ref_b;
    static uint32_t* ref_get_a() { return ref_a->data(); }
    static uint32_t* ref_get_b() { return ref_b->data(); }
    static void whole_frame(int fader, std::vector<uint32_t>& a, std::vector<uint32_t>& b, const char* argument) {
        const FaderFields* fields = fader_fields(fader);
        FaderCall call;
        memset(&call, 0, sizeof call);
        call.level = kLevels[fader - 1];
        text_copy(call.argument, argument, sizeof call.argument);
        call.which = fields->which;
        call.fader = fields;
        ref_a = &a;
        ref_b = &b;
        fader_input_a = ref_get_a;
        fader_input_b = ref_get_b;
        fader_transitions[fader_transition_find(fields->name)].run(FADER_CMD_MIX, &call);
    }
    // The inputs as inputs() leaves them, through the whole-frame functions.
    std::vector<uint32_t> expected(const Fader (&f)[3]) {
        std::vector<uint32_t> pictures[5];
        for (int k = 0; k < 5; k++) {
            pictures[k].resize((size_t)bw * (bh + 1));
            for (int i = 0; i < bn; i++) pictures[k][i] = texel(k, i);
        }
        std::vector<uint32_t>& work = pictures[0];
        whole_frame(1, work, pictures[1], f[0].argument);
        whole_frame(2, work, pictures[2], f[1].argument);
        std::vector<uint32_t> out(pictures[4]);
        for (int i = 0; i < bn; i++) out[i] = (out[i] & 0xFF000000u) | (work[i] & 0x00FFFFFFu);
        whole_frame(3, out, pictures[3], f[2].argument);
        out.resize(bn);
        return out;
    }
};
std::vector<uint32_t>* MixerFrameLumaTest::ref_a = nullptr;
std::vector<uint32_t>* MixerFrameLumaTest::ref_b = nullptr;

TEST_F(MixerFrameLumaTest, RowPassGivesTheBytesOfTheWholeFrameTransitions) {
    const Fader cases[][3] = {
        {{"lumakey", "luma", 0, false}, {"lumakey", "luma", 64, false}, {"lumakey", "luma", 127, false}},
        {{"lumashade", "luma", 16, false}, {"lumashade", "rgb", 112, false}, {"lumashade", "luma", 40, false}},
        {{"lumakey", "rgb", 32, false}, {"lumashade", "luma", 32, false}, {"lumakey", "rgb", 5, false}},
        {{"lumashade", "rgb", 48, false}, {"lumakey", "rgb", 96, false}, {"lumashade", "rgb", 127, false}},
        {{"lumacut", "luma", 0, false}, {"lumacutinv", "rgb", 0, false}, {"lumacut", "rgb", 0, false}},
        {{"lumacutinv", "", 0, false}, {"lumacut", "lumacut", 0, false}, {"lumacutinv", "luma", 0, false}},
        // an argument that draws nothing, and crossfades between the luma steps
        {{"lumacut", "xyz", 0, false}, {"lumakey", "luma", 80, false}, {"dif", "", 0, false}},
        {{"cross", "", 0, false}, {"lumacutinv", "rgb", 0, false}, {"lumakey", "luma", 80, false}},
        // outlines read the neighbours: those mixes take whole frames between the others
        {{"lumacut", "luma", 0, true}, {"lumashade", "luma", 20, false}, {"lumacutinv", "rgb", 0, true}},
        {{"lumakey", "luma", 64, false}, {"lumacutinv", "luma", 0, true}, {"lumacut", "", 0, false}},
    };
    // a blend table that is not the formula: the keys and shades look it up
    std::vector<uint8_t> saved(&coltab[0][0], &coltab[0][0] + 128 * 256);
    for (bool formula : {true, false}) {
        if (!formula)
            for (int k = 0; k < 128 * 256; k++) (&coltab[0][0])[k] = (uint8_t)(k * 7);
        for (const auto& c : cases) {
            const std::string label = std::string(c[0].name) + " " + c[0].argument + "/" + c[1].name + " " +
                                      c[1].argument + "/" + c[2].name + " " + c[2].argument +
                                      (formula ? "" : ", table");
            const std::vector<uint32_t> one = mixed(c, 1, 1);
            const std::vector<uint32_t> want = expected(c);
            EXPECT_EQ(one, want) << label;
            for (int bands : {2, 3, 7, bh}) EXPECT_EQ(mixed(c, 4, bands), want) << label << ", " << bands << " bands";
        }
    }
    memcpy(&coltab[0][0], saved.data(), saved.size());
}

// The overlays that work row by row join the row pass after the colour stage; one that reads other
// rows (the hexagons) runs on the whole frame between them. Against the frame without overlays
// with the overlays' whole-frame functions run over it in table order.
TEST_F(MixerFrameBandsTest, OverlaysInTheRowPassGiveTheBytesOfTheWholeFrameOverlays) {
    Picture halo = {};
    picture_create32(&halo, 31, 19);  // smaller than the frame: the clip cuts the bands
    for (int i = 0; i < 31 * 19; i++) static_cast<uint32_t*>(halo.pixels)[i] = texel(9, i);
    piclib_reset();
    piclib_add(&halo, "halo.tga", "test");
    const int envelope[3] = {0, 100000, 0}, range[2] = {0, 60};
    const int level = 60 * 2047 / 100;  // held from the first frame
    const struct {
        const char* name;
        const char* arg;
        void (*whole)(uint32_t*, uint32_t*, int, int);
    } all[] = {{"fade", "0", overlayfx_fade},
               {"rgb_split", "1", overlayfx_rgb_split},
               {"fft_hex", "3-2", overlayfx_fft_hex},
               {"pic", "halo.tga+col:3080c0", overlayfx_pic}};
    const std::vector<std::vector<int>> cases = {{0}, {1, 3}, {0, 1, 3}, {0, 2, 3}, {2, 1}};
    auto set = [&](const std::vector<int>& running) {
        return [&, running] {
            settings(false);
            mixer.master_levels = 255;
            mixer.output_shader = Picture{};
            for (OverlayEffect* fx = overlay_effects; fx->name; fx++) fx->active = 0;
            overlay_count = 0;
            for (int k : running) overlay_start(all[k].name, envelope, range, all[k].arg);
        };
    };
    for (const auto& running : cases) {
        set(running)();  // the arguments parsed, the picture found
        std::vector<uint32_t> want = frame_set_by(1, 1, set({}));
        // table order, as the overlays run
        for (int k = 0; k < 4; k++)
            for (int r : running)
                if (r == k) all[k].whole(want.data(), nullptr, level, overlay_find(all[k].name)->param);
        std::string label;
        for (int r : running) label += std::string(all[r].name) + " ";
        EXPECT_NE(want, frame_set_by(1, 1, set({}))) << label;
        for (int bands : {1, 2, 3, 7, bh}) EXPECT_EQ(frame_set_by(4, bands, set(running)), want) << label << bands << " bands";
    }
    for (OverlayEffect* fx = overlay_effects; fx->name; fx++) fx->active = 0;
    overlay_count = 0;
    overlay_picture = nullptr;
    piclib_reset();
    picture_free(&halo);
}

// A scene fade joins the row pass after fader 3. Against the frames without the fade, faded by the
// fade's whole-frame function from the snapshot its start left: three frames, so that the motion
// fade records and plays back.
TEST_F(MixerFrameBandsTest, SceneFadesInTheRowPassGiveTheBytesOfTheWholeFrameFades) {
    size(163, 67);  // blocks of 4 x 2, with columns and rows left over
    constexpr int FRAMES = 3, DURATION = 100;
    const int at[FRAMES] = {1000, 1037, 1074};
    // the outputs of the frames, with the fade of row `fade` (-1: none)
    auto outputs = [&](int fade, int param, int threads, int bands) {
        band_pool_start(threads);
        band_pool_set_bands(bands);
        mixer_reset();
        mixer_frame_reset_state();
        scene_fade_store.scene_fade_state = 0;
        if (fade >= 0) scene_fade_begin(fade, DURATION, param);
        std::vector<std::vector<uint32_t>> out;
        for (int f = 0; f < FRAMES; f++) {
            settings(false);
            mixer.master_levels = 255;
            mixer.output_shader = Picture{};
            engine.render_threads = 4;
            sources_set_render_workers(engine.render_threads);
            inputs(f * 6);
            show_time = at[f];
            mixer_frame(40);
            out.emplace_back(output_frame, output_frame + bn);
        }
        band_pool_set_bands(0);
        scene_fade_store.scene_fade_state = 0;
        return out;
    };
    const std::vector<std::vector<uint32_t>> live = outputs(-1, 0, 1, 1);
    const struct {
        const char* name;
        int param;
    } fades[] = {{"cross", 0}, {"adds", 0}, {"stripe_shift", 0}, {"stripe_shift", 1}, {"block_move", 9}, {"motion", 0}};
    for (const auto& c : fades) {
        int row = 0;
        while (scene_fades[row].name && strcmp(scene_fades[row].name, c.name)) row++;
        ASSERT_TRUE(scene_fades[row].name) << c.name;
        for (int bands : {1, 2, 3, 7, bh}) {
            const std::vector<std::vector<uint32_t>> got = outputs(row, c.param, 4, bands);
            // the snapshot as the start left it, and the blocks' directions it drew
            std::vector<uint32_t> snapshot(scene_frame, scene_frame + (size_t)bw * (bh + 1));
            scenefade_motion_init(nullptr);
            bool faded = false;
            for (int f = 0; f < FRAMES; f++) {
                std::vector<uint32_t> want((size_t)bw * (bh + 1)), in(live[f]);
                in.resize(want.size());
                show_time = at[f];  // the stripes' phases follow it
                scene_fades[row].frame(want.data(), snapshot.data(), in.data(), at[f] - at[0], DURATION, c.param);
                want.resize(bn);
                faded |= want != live[f];
                EXPECT_EQ(got[f], want) << c.name << " " << c.param << " frame " << f << ", " << bands << " bands";
            }
            EXPECT_TRUE(faded) << c.name;
        }
    }
}

// Wide rows: each band does every step on a few rows at a time before the next rows.
TEST_F(MixerFrameBandsTest, RowsInChunksGiveTheBytesOfOneBand) {
    size(4099, 13);
    colours = false;
    const std::vector<uint32_t> one = frame_with(1, 1, false);
    for (int bands : {2, 3, 4, 13}) EXPECT_EQ(frame_with(4, bands, false), one) << bands << " bands";
    colours = true;
    const std::vector<uint32_t> tables = frame_with(1, 1, false);
    EXPECT_NE(tables, one);
    EXPECT_EQ(frame_with(4, 3, false), tables);
}

// Renders on demand (no workers) come between the kept steps: each sees the frames as the steps
// before it left them, in any number of bands.
TEST_F(MixerFrameBandsTest, OnDemandRendersGiveTheBytesOfOneBand) {
    std::vector<uint32_t> results[2];
    for (int run = 0; run < 2; run++) {
        band_pool_start(run ? 4 : 1);
        band_pool_set_bands(run ? 5 : 1);
        mixer_reset();
        mixer_frame_reset_state();
        put_four();
        settings(false);
        for (int i = 0; i < bn; i++) output_frame[i] = texel(4, i);
        mixer_frame(40);
        band_pool_set_bands(0);
        results[run].assign(output_frame, output_frame + bn);
    }
    EXPECT_EQ(results[1], results[0]);
    EXPECT_NE(results[0][4 * bw + 5], 0u);
}

// ---------------------------------------------------------------------------------------------
// Render ring, time distortion and the master blur in the frame

TEST_F(MixerFrameTest, RenderRingAtTheMixerAndOutputPoints) {
    put(0, 0, 0x00404040u);
    mixer.brightness = 127;  // the output differs from the working frame: 0x40 becomes 0x62
    render_ring.render_source_count = 1;
    mixer_frame(40);
    EXPECT_EQ(render_ring.stored_frame_pos, 1);
    for (int i = 0; i < RENDER_STORE_FRAMES; i++) {
        EXPECT_EQ(stored_frames[i][3], 0x00404040u) << i;
    }

    ((RecordingParams*)source_slots[0].params)->colour = 0x00101010u;
    mixer_frame(40);
    EXPECT_EQ(render_ring.stored_frame_pos, 2);
    EXPECT_EQ(stored_frames[2][3], 0x00101010u);
    EXPECT_EQ(stored_frames[1][3], 0x00404040u);

    render_ring.render_store_point = 1;
    render_ring.render_source_count = 2;  // a change fills all eight again
    mixer_frame(40);
    EXPECT_EQ(render_ring.stored_frame_pos, 3);
    for (int i = 0; i < RENDER_STORE_FRAMES; i++) {
        EXPECT_EQ(stored_frames[i][3], 0x00171717u) << i;
    }

    for (int k = 0; k < 6; k++) mixer_frame(40);
    EXPECT_EQ(render_ring.stored_frame_pos, 1);  // 3 + 6 modulo 8
    render_ring.render_source_count = 0;
    mixer_frame(40);
    EXPECT_EQ(render_ring.stored_frame_pos, 1);  // no render source: no ring
}

TEST_F(MixerFrameTest, TimeDistortionHistoryRefillsAfterTypeZero) {
    put(0, 0, 0x00101010u);
    mixer.time_distort_type = 1;
    mixer_frame(40);
    EXPECT_EQ(mixer_frame_state.tdistort_used, 1);
    EXPECT_EQ(tdistort.position, 1);
    for (int k = 0; k < TIME_DISTORT_HISTORY; k++) {
        EXPECT_EQ(mixer.time_distort_history[k][0], 0x00101010u) << k;
    }
    mixer.time_distort_type = 0;
    mixer_frame(40);
    EXPECT_EQ(mixer_frame_state.tdistort_used, 0);
    EXPECT_EQ(tdistort.position, 1);
}

TEST_F(MixerFrameTest, MasterBlurRefreshesItsBufferOnlyWhenItStarts) {
    put(0, 0, 0x00C8C8C8u);
    mixer.blur = 64;  // motion: P + floor((W - P) x 127 / 256)
    text_copy(mixer.blur_name, "motion", sizeof mixer.blur_name);
    mixer_frame(40);
    EXPECT_EQ(output_frame[0], 0x00C8C8C8u);  // the buffer starts as the working frame
    EXPECT_EQ(mixer.blur_prev_frame[0], 0x00C8C8C8u);
    ((RecordingParams*)source_slots[0].params)->colour = 0u;
    mixer_frame(40);
    EXPECT_EQ(output_frame[0], 0x00646464u);  // 200 + floor(-200 x 127 / 256)
    EXPECT_EQ(mixer.blur_prev_frame[0], 0x00646464u);
    mixer.blur = 0;
    mixer_frame(40);
    EXPECT_EQ(output_frame[0], 0u);
    EXPECT_EQ(mixer_frame_state.blur_active, 0);
}

// A module that draws a picture in which every pixel differs: B = y x 16 + x, G = y.
uint32_t mark(int x, int y) { return (uint32_t)y << 8 | (uint32_t)(y * 16 + x); }
void pattern_dispatch(uint8_t message, ModuleCall* call) {
    if (message == MODULE_MSG_FRAME && call->frame && *call->frame)
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) (*call->frame)[y * W + x] = mark(x, y);
    static uint8_t block[4];
    module_report(call, block, sizeof block);
}

TEST_F(MixerFrameTest, RowShiftMovesThePictureWithWrapAround) {
    struct Pixel {
        int x, y, from_x, from_y;
    };
    struct Case {
        int start_add, pos_add, size;
        std::vector<Pixel> pixels;
    };
    const Case cases[] = {
        // start row 1: one row down, the last row wraps to the top
        {1, 0, 0, {{0, 1, 0, 0}, {0, 0, 0, 7}, {5, 3, 5, 2}}},
        // start row 1, column 2
        {1, 2, 0, {{2, 1, 0, 0}, {0, 0, 14, 6}, {1, 1, 15, 7}}},
        // no movement, but 3 source pixels skipped after each row
        {0, 0, 3, {{0, 0, 0, 0}, {0, 1, 3, 1}, {0, 7, 5, 0}, {15, 6, 1, 0}}},
        // a skip longer than a row: row y starts 37 y pixels on, modulo the frame's 128
        {0, 0, 21, {{0, 1, 5, 2}, {0, 7, 3, 0}, {15, 6, 13, 6}}},
    };
    // in bands, each writing its own rows of the shifted frame
    for (int bands : {1, 3, 8})
    for (const Case& c : cases) {
        SetUp();
        band_pool_start(4);
        band_pool_set_bands(bands);
        put(0, 0, 0);
        source_modules[rows.row(0)].dispatch = pattern_dispatch;
        mixer.effect_row_start_add = c.start_add;
        mixer.effect_row_pos_add = c.pos_add;
        mixer.effect_row_size = c.size;
        mixer_frame(20);  // one tick
        for (const Pixel& p : c.pixels)
            EXPECT_EQ(output_frame[p.y * W + p.x], mark(p.from_x, p.from_y))
                << c.start_add << "/" << c.pos_add << "/" << c.size << " at " << p.x << "," << p.y << ", " << bands
                << " bands";
        band_pool_set_bands(0);
        band_pool_stop();
        TearDown();
    }
}

// ---------------------------------------------------------------------------------------------
// The frame loop: a script loads modules into slots and moves a fader; the output shows the mix.

class ShowMix : public MixerFrameTest {};

TEST_F(ShowMix, ScriptLoadsSlotsAndTheFrameLoopShowsTheirMix) {
    for (int workers : {0, 4}) {
        SetUp();
        mixer_free_all_frames();
        recording_modules[0].config.reset_colour = kSlot[0];
        recording_modules[1].config.reset_colour = kSlot[1];
        option_add("source_black");
        option_add("source_rotozoom");
        option_add("fps25");
        option_add("fps_nolimit");
        if (workers) option_add("render_mth=4");
        engine_init();
        show_time = prev_frame_time = time_offset = 0;
        sources_load();
        const char* script =
            "00:00:00.000,source,down,black\r\n"
            "00:00:00.000,source,up,rotozoom\r\n"
            "00:00:00.000,mixer,cross_fade,128\r\n";
        timeline_load_text(script, (int)strlen(script));
        engine_workers_start();
        for (int f = 0; f < 3; f++) engine_frame();
        quit_state = 2;
        engine_workers_stop();
        quit_state = 0;
        EXPECT_EQ(engine.render_threads, workers);
        EXPECT_EQ(output_frame[0], 0x00606060u) << workers;
        EXPECT_EQ(output_frame[N - 1], 0x00606060u) << workers;
        EXPECT_GE(recording_modules[0].frames[0].load(), 2);
        EXPECT_GE(recording_modules[1].frames[1].load(), 2);
        TearDown();
    }
}

}  // namespace
