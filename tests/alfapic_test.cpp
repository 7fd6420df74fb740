/*
 * Renders alfapic, a source that lays two pictures over each other, into small frames and compares
 * the pixels with values worked out here or drawn by the plain blit, sprite and blend functions.
 * The fixture points the global frame, work frame, picture library and picture list at its own
 * data; a test then sets params, renders and reads the buffers. Other tests send parameter lines,
 * keys and load messages. With blend_mode set to 1 a render swaps the two buffers, so the order of
 * renders matters. Globals aimed at a test's local data must be put back before that data goes.
 */
#include "sources/media/alfapic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/engine.h"
#include "core/input.h"
#include "base/band_pool.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/pixel_ops.h"
#include "gfx/sys3d.h"
#include "core/source_table.h"
#include "mixer/sources.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/module_harness.h"
#include "tools/tga_write.h"

namespace {

// N is also the index of the first pixel below the frame. The buffers have a spare row there,
// which some tests read to catch writes past the end.
constexpr int W = 16, H = 8, N = W * H;

// Pixel (c, r) of a test picture: its column, row and which picture, readable in a failure.
uint32_t texel(int picture, int c, int r, uint32_t alpha = 0xFF) {
    // texel(1, 2, 3) is 0xFF010302. Column and row must stay below 256 or they would spill into
    // the next byte.
    return alpha << 24 | (uint32_t)picture << 16 | (uint32_t)r << 8 | (uint32_t)c;
}

class Alfapic : public ModuleTest<AlfapicParams> {
protected:
    Alfapic() : ModuleTest(alfapic_dispatch) {}
    Picture pictures[3] = {};  // 0: 24 x 12, 1: exactly render-sized, 2: 8-bit 6 x 3
    std::vector<uint32_t> target, work;

    void SetUp() override {
        use_render_size(W, H);
        coltab_formula_once();
        sys3d_init();
        piclib_reset();
        const int sizes[2][2] = {{24, 12}, {W, H}};
        for (int p = 0; p < 2; p++) {
            make_picture32(&pictures[p], sizes[p][0], sizes[p][1], [p](int c, int r) { return texel(p, c, r); });
        }
        picture_create8(&pictures[2], 6, 3);
        // The bytes run from 5 for the first pixel to 175 for the last. None is 0, so a drawn
        // pixel cannot be taken for a cleared one.
        for (int i = 0; i < 18; i++) ((uint8_t*)pictures[2].pixels)[i] = (uint8_t)(10 * i + 5);
        for (int p = 0; p < 3; p++) {
            register_picture(&pictures[p], "alfapic\\p" + std::to_string(p) + ".tga", "alfapic", &alfapic_pictures, p);
        }
        alfapic_pictures.count = 3;
        target = frame_buffer(0x11223344u);
        work = frame_buffer(0x55667788u);
        frame = target.data();
        // frame and this entry are slot 1's pair of buffers, as TwoSlotsRenderAtOnce uses them. A
        // render may swap the two pointers, while target and work keep naming the same memory.
        work_frames[1] = work.data();
        reset_params();
        show_time = 0;
    }
    void TearDown() override {
        // The list and the library let go of the pictures before these are freed, so neither is
        // left pointing at freed memory.
        alfapic_pictures.count = 0;
        piclib_reset();
        for (Picture& p : pictures) picture_free(&p);
        work_frames[1] = nullptr;
        restore_render_size();
        show_time = 0;
    }

    // Only layer 2 drawn, into the target: layer 1 off.
    void layer2_only() {
        // Both settings are needed: a rotated layer ignores the paste level, so alfa1 at 0 would
        // not hide it.
        params.alfa1 = 0;
        params.roto1 = 0;
    }
};

TEST_F(Alfapic, ResetDefaultsAndTheSourceRow) {
    AlfapicParams expected = {};
    expected.alfa1 = expected.alfa2 = 255;
    // By the formula the rotated layer test uses, 102 x 10 / 1024 = 0.996, so the default scale is
    // just under full size.
    expected.roto1_scale = expected.roto2_scale = 102;
    EXPECT_EQ(memcmp(&params, &expected, sizeof params), 0);
    ModuleCall call = {};
    alfapic_dispatch(MODULE_MSG_TICK, &call);  // unhandled: still answers the block
    EXPECT_NE(call.static_params, nullptr);
    EXPECT_EQ(call.params_size, (int32_t)sizeof(AlfapicParams));
    EXPECT_STREQ(source_modules[3].name, "alfapic");
    EXPECT_EQ(source_modules[3].dispatch, alfapic_dispatch);
}

TEST_F(Alfapic, ParameterLinesAreWrittenInOrderAndReadBackTheSame) {
    int32_t v = 1;
    // Each of the 30 fields gets a value of its own, negative at odd places and positive at even
    // ones: level is 1 x -37 = -37 and roto2_scale is 30 x 41 = 1230. Keys swapped between two
    // fields would show.
    for (int32_t* f : {&params.level, &params.x1, &params.x2, &params.y1, &params.y2, &params.xx1, &params.xx2,
                       &params.yy1, &params.yy2, &params.x1add, &params.x2add, &params.y1add, &params.y2add,
                       &params.x1addt, &params.x2addt, &params.y1addt, &params.y2addt, &params.blend, &params.alfa1,
                       &params.alfa2, &params.roto1_time, &params.roto2_time, &params.roto1_angle,
                       &params.roto2_angle, &params.roto1_angle_add, &params.roto2_angle_add,
                       &params.roto1_time_angle, &params.roto2_time_angle, &params.roto1_scale,
                       &params.roto2_scale}) {
        *f = v * (v % 2 ? -37 : 41);
        v++;
    }
    params.clear_bg = 1;
    params.blend_mode = 1;
    params.roto1 = 0;
    params.roto2 = 1;
    params.overlay = 200;
    params.pic1 = 2;
    params.pic2 = 1;
    std::vector<std::string> out = write();
    const std::vector<std::string> keys = {
        "overlay", "clear_bg", "level", "blend", "blend_mode", "roto1", "roto2", "pic1", "x1", "y1", "xx1", "yy1",
        "x1add", "x1addt", "y1add", "y1addt", "pic2", "x2", "y2", "xx2", "yy2", "x2add", "x2addt", "y2add",
        "y2addt", "alfa1", "alfa2", "roto1_time", "roto1_angle", "roto1_angle_add", "roto1_time_angle",
        "roto1_scale", "roto2_time", "roto2_angle", "roto2_angle_add", "roto2_time_angle", "roto2_scale"};
    ASSERT_EQ(out.size(), keys.size());
    for (size_t i = 0; i < out.size(); i++) {
        EXPECT_EQ(out[i].substr(0, out[i].find(',')), keys[i]);
    }
    EXPECT_EQ(out[0], "overlay,200");
    EXPECT_EQ(out[1], "clear_bg,1");
    EXPECT_EQ(out[2], "level,-37");
    EXPECT_EQ(out[7], "pic1,alfapic\\p2.tga");
    EXPECT_EQ(out[16], "pic2,alfapic\\p1.tga");
    // roto1_time is the 21st field, so its value is -777. The line ends in an s, which reading has
    // to accept.
    EXPECT_EQ(out[27], "roto1_time,-" + std::to_string(21 * 37) + "s");
    EXPECT_EQ(out[36], "roto2_scale,1230s");
    AlfapicParams written = params;
    // Zeroed first, so a key that is written but not read back leaves a 0 and fails the
    // comparison.
    memset(&params, 0, sizeof params);
    for (const std::string& line : out) read(line);
    EXPECT_EQ(memcmp(&params, &written, sizeof params), 0);
}

TEST_F(Alfapic, ReadingClampsBytesAndNamesPictures) {
    Picture foreign = {};
    picture_create32(&foreign, 2, 2);
    piclib_add(&foreign, "rotozoom\\tile.tga", "rotozoom");  // in the library, not in alfapic's list
    // The lines run in turn on the same params. The second case sets pic1 to 1, and the later pic1
    // lines must leave it there.
    struct Case {
        const char* line;
        int32_t AlfapicParams::*field;
        int32_t want;
    } ints[] = {
        {"pic2,alfapic\\p2.tga", &AlfapicParams::pic2, 2},
        {"PIC , ALFAPIC\\P1.TGA", &AlfapicParams::pic1, 1},   // "pic" is pic1; trimmed and lower-cased
        {"pic1,rotozoom\\tile.tga", &AlfapicParams::pic1, 1},  // not in the list: unchanged
        {"pic1,2", &AlfapicParams::pic1, 1},                   // no index form
        {"pic1,nosuch", &AlfapicParams::pic1, 1},
        {"x1,2000", &AlfapicParams::x1, 2000},                 // plain integers, no range
        {"roto2_scale,205s", &AlfapicParams::roto2_scale, 205},
        {"alfa1,abc", &AlfapicParams::alfa1, 0},
    };
    for (const Case& c : ints) {
        read(c.line);
        EXPECT_EQ(params.*c.field, c.want) << c.line;
    }
    // 300 must become 255 and -4 must become 0, where cutting to a byte would give 44 and 252.
    // blend_mode takes 2, so unlike clear_bg it is not held to 0 and 1.
    struct ByteCase {
        const char* line;
        uint8_t AlfapicParams::*field;
        uint8_t want;
    } bytes[] = {
        {"clear_bg,5", &AlfapicParams::clear_bg, 1}, {"clear_bg,-3", &AlfapicParams::clear_bg, 0},
        {"overlay,300", &AlfapicParams::overlay, 255}, {"overlay,-4", &AlfapicParams::overlay, 0},
        {"roto1,257", &AlfapicParams::roto1, 1},      {"blend_mode,2", &AlfapicParams::blend_mode, 2},
    };
    for (const ByteCase& c : bytes) {
        read(c.line);
        EXPECT_EQ(params.*c.field, c.want) << c.line;
    }
    AlfapicParams before = params;
    read("nosuch,5");
    EXPECT_EQ(memcmp(&params, &before, sizeof params), 0);
    picture_free(&foreign);
}

TEST_F(Alfapic, KeysStepPicturesAndTheBlendMode) {
    // Only the index is tested, so the added entries can share one picture.
    for (int i = 3; i < 10; i++) alfapic_pictures.pictures[i] = &pictures[0];
    alfapic_pictures.count = 10;
    // Each key acts on the state the one before left. From 0, Q steps back to 9, the last of ten
    // pictures, and W goes on to 0 again. A and S do the same for pic2, Z and X for blend, which
    // also wraps to 9. With ctrl held, W changes nothing.
    struct Case {
        uint8_t key;
        int ctrl;
        int32_t pic1, pic2, blend;
    } cases[] = {
        {'Q', 0, 9, 0, 0}, {'W', 0, 0, 0, 0}, {'W', 0, 1, 0, 0}, {'A', 0, 1, 9, 0}, {'S', 0, 1, 0, 0},
        {'Z', 0, 1, 0, 9}, {'X', 0, 1, 0, 0}, {'W', 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        key(c.key, c.ctrl);
        EXPECT_EQ(params.pic1, c.pic1) << c.key;
        EXPECT_EQ(params.pic2, c.pic2) << c.key;
        EXPECT_EQ(params.blend, c.blend) << c.key;
    }
}

// Layer 2 pasted at full level: colour bytes from the picture window, the target's alpha kept.
TEST_F(Alfapic, PasteWindowPanAndPosition) {
    // The origin is the excess times the pan, over 1024. Picture 0 has 24 - 16 = 8 columns and 12
    // - 8 = 4 rows to spare, so a pan of 512, 1024 gives 4, 4 and one of 256, 512 gives 2, 2.
    struct Case {
        const char* what;
        int pic, x2, y2, xx2, yy2;
        int ox, oy;  // expected window origin in the picture
    } cases[] = {
        {"pan middle, bottom", 0, 512, 1024, 0, 0, 4, 4},  // excess 8 x 4
        {"pan start", 0, 0, 0, 0, 0, 0, 0},
        {"negative pan starts at the origin", 0, -900, -5, 0, 0, 0, 0},
        {"quarter pan, moved", 0, 256, 512, 3, 2, 2, 2},
        {"render-sized: no pan", 1, 1024, 1024, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        reset_params();
        layer2_only();
        params.pic2 = c.pic;
        params.x2 = c.x2;
        params.y2 = c.y2;
        params.xx2 = c.xx2;
        params.yy2 = c.yy2;
        std::fill(target.begin(), target.end(), 0x11223344u);
        render();
        const int pw = pictures[c.pic].width, ph = pictures[c.pic].height;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                const int sx = c.ox + x - c.xx2, sy = c.oy + y - c.yy2;
                uint32_t want = 0x11223344u;
                if (x >= c.xx2 && y >= c.yy2 && sx < pw && sy < ph) want = 0x11000000u | (texel(c.pic, sx, sy) & 0xFFFFFF);
                ASSERT_EQ(target[y * W + x], want) << c.what << " at " << x << "," << y;
            }
        EXPECT_EQ(target[N], 0x11223344u) << c.what;  // spare row untouched
    }
}

TEST_F(Alfapic, SwingsAlphaLevelsAndGreyPictures) {
    layer2_only();
    // a quarter of the swing period: the full amplitude
    params.x2addt = 1000;
    params.x2add = 5;
    params.y2addt = 400;
    params.y2add = 3;
    show_time = 1250;  // x: 250 of 1000, sin 1; y: 50 of 400, sin(pi / 4) x 3 = 2.12 -> 2
    render();
    // The swing has moved the picture's corner to column 5, row 2. The pixels to its left and
    // above it must still hold the fill colour.
    EXPECT_EQ(target[2 * W + 5], 0x11000000u | (texel(0, 0, 0) & 0xFFFFFF));
    EXPECT_EQ(target[2 * W + 4], 0x11223344u);
    EXPECT_EQ(target[1 * W + 5], 0x11223344u);

    // a source alpha of 128 at level 255 weighs 64 / 127 of the picture
    reset_params();
    layer2_only();
    params.pic2 = 1;
    uint32_t* px = (uint32_t*)pictures[1].pixels;
    // Alpha 0x80 gives a weight of 64, so each colour is coltab[64] of the picture's byte plus
    // coltab[63] of the target's; the weights add up to 127.
    px[0] = 0x80C86432u;
    target[0] = 0x000A141Eu;
    render();
    auto share = [](int a, int b, int k) { return (int)coltab[k][a] + (int)coltab[127 - k][b]; };
    EXPECT_EQ(target[0], (uint32_t)(share(0xC8, 0x0A, 64) << 16 | share(0x64, 0x14, 64) << 8 | share(0x32, 0x1E, 64)));
    // level 256 wraps to 0: nothing of the picture shows
    params.alfa2 = 256;
    std::fill(target.begin(), target.end(), 0x11223344u);
    render();
    EXPECT_EQ(target[5], 0x11223344u);

    // an 8-bit picture is pasted as grey from its first pixel, never panned
    reset_params();
    layer2_only();
    params.pic2 = 2;
    params.x2 = 1024;
    params.xx2 = 1;
    params.yy2 = 1;
    std::fill(target.begin(), target.end(), 0x11223344u);
    render();
    // The first byte, 5, lands at column 1, row 1 and the last, 175, at column 6, row 3. A grey
    // paste leaves 0 in the alpha byte, where the 32-bit paste keeps the target's.
    EXPECT_EQ(target[1 * W + 1], 5u * 0x010101u);
    EXPECT_EQ(target[3 * W + 6], 175u * 0x010101u);
    EXPECT_EQ(target[0], 0x11223344u);
    // with roto set an 8-bit picture is not drawn
    params.roto2 = 1;
    std::fill(target.begin(), target.end(), 0x11223344u);
    render();
    for (int i = 0; i < N; i++) {
        ASSERT_EQ(target[i], 0x11223344u);
    }
}

TEST_F(Alfapic, NothingPastedLeavesTheTargetAsItWas) {
    params.alfa1 = params.alfa2 = 0;
    render();
    for (int i = 0; i <= N; i++) {
        ASSERT_EQ(target[i], 0x11223344u);
    }
    params.clear_bg = 1;
    render();
    for (int i = 0; i < N; i++) {
        ASSERT_EQ(target[i], 0u);
    }
    // With no pictures in the list the frame is cleared even though clear_bg is 0. The fill of 7
    // proves that the zeros are new.
    alfapic_pictures.count = 0;
    params.clear_bg = 0;
    std::fill(target.begin(), target.end(), 7u);
    render();
    for (int i = 0; i < N; i++) {
        ASSERT_EQ(target[i], 0u);
    }
}

TEST_F(Alfapic, RotatedLayerIsTheScaledTurnedSprite) {
    layer2_only();
    params.pic2 = 1;
    params.roto2 = 1;
    // For a rotated layer 512 is the middle, so 513 and 511 shift the centre by 1 and -1. With xx2
    // at 2 it sits at 8 + 1 + 2 = 11 across and 4 - 1 = 3 down.
    params.x2 = 512 + 1;
    params.y2 = 512 - 1;
    params.xx2 = 2;
    params.roto2_angle = 256;       // a quarter turn
    params.roto2_angle_add = 2000;  // plus 500 of 2000 ms: another quarter
    params.roto2_time = 1000;       // plus sin(pi / 2) x 128 / 1024 turn
    params.roto2_time_angle = 128;
    params.roto2_scale = 51;  // 0.498
    params.alfa2 = 0;         // the rotated layer does not use the paste level
    show_time = 2250;
    std::fill(target.begin(), target.end(), 0u);
    render();
    std::vector<uint32_t> want((size_t)W * (H + 1), 0u);
    // At 2250 ms the steady turn is 250 ms into its 2000 ms round, an eighth of a turn, and the
    // swing is at its peak, another eighth. With the fixed quarter that makes half a turn.
    const double angle = 256 * 6.283185306 / 1024 + 6.283185306 * 250 / 2000 + 128 * 6.283185306 / 1024;
    gfx_sprite_rotated(want.data(), 1, W / 2 + 1 + 2, H / 2 - 1, 51 * 10 / 1024.0f, (float)angle, &pictures[1]);
    EXPECT_EQ(target, want);
    // Two empty frames would compare equal, so some pixels must have been drawn.
    int drawn = 0;
    for (int i = 0; i < N; i++) drawn += target[i] != 0;
    EXPECT_GT(drawn, 10);
}

TEST_F(Alfapic, SeparateFramesAndTheLayerBlend) {
    params.blend_mode = 1;
    params.pic1 = 1;
    params.pic2 = 0;
    // level 0: layer 2 in the old target (now the work frame), layer 1 over the old work frame
    params.level = 0;
    render();
    // The render has swapped the buffers. The alpha bytes tell where each layer went: 0x11 marks
    // target, which got layer 2, and 0x55 marks work, which got layer 1.
    ASSERT_EQ(frame, work.data());
    ASSERT_EQ(work_frames[1], target.data());
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            ASSERT_EQ(target[y * W + x], 0x11000000u | (texel(0, x, y) & 0xFFFFFF));
            ASSERT_EQ(work[y * W + x], 0x55000000u | (texel(1, x, y) & 0xFFFFFF));
        }
    // layer 1 drawn only partly: the rest keeps what the buffer held
    params.xx1 = 10;
    // Copied before the render overwrites it. Layer 1 now starts at column 10, so column 12 shows
    // picture column 2, while column 3 keeps its old pixel.
    std::vector<uint32_t> held = target;  // target is the buffer layer 1 goes into next
    render();
    ASSERT_EQ(frame, target.data());
    EXPECT_EQ(target[3], held[3]);
    EXPECT_EQ(target[3 * W + 12], (held[3 * W + 12] & 0xFF000000u) | (texel(1, 2, 3) & 0xFFFFFF));

    // a middle level blends layer 1 (A) towards layer 2 (B)
    params.xx1 = 0;
    params.level = 100;
    frame = target.data();
    work_frames[1] = work.data();
    render();
    ASSERT_EQ(frame, work.data());
    // The expected frame is built from both layers with their buffers' alpha bytes, then mixed by
    // the library blend at the same level; the result ends up in a.
    std::vector<uint32_t> a((size_t)W * (H + 1)), b((size_t)W * (H + 1));
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            a[y * W + x] = 0x55000000u | (texel(1, x, y) & 0xFFFFFF);
            b[y * W + x] = 0x11000000u | (texel(0, x, y) & 0xFFFFFF);
        }
    mmx_blend_const(a.data(), b.data(), 100, -1);
    for (int i = 0; i < N; i++) {
        ASSERT_EQ(work[i], a[i]) << i;
    }
}

// The clear and both pastes run as one banded pass: in any number of bands (taken by the pool's
// threads, not only the caller) the bytes are those of the two whole-frame blits in turn, with a
// panned picture larger than the frame under a half-transparent one that runs off two edges, and
// a grey layer.
TEST_F(Alfapic, BandsGiveTheBytesOfTheWholeBlits) {
    // 2, 3 and 8 bands cannot split 121 rows evenly, and 121 bands means as many bands as rows.
    constexpr int BW = 161, BH = 121;
    use_render_size(BW, BH);
    Picture big = {}, halo = {}, grey = {};
    make_picture32(&big, 200, 150, [](int c, int r) { return (uint32_t)(c * 7 + r) << 24 | (uint32_t)(r << 8 | c); });
    make_picture32(&halo, 60, 40, [](int c, int r) { return (uint32_t)(c * 4) << 24 | 0x00C08040u | (uint32_t)r; });
    picture_create8(&grey, 30, 20);
    for (int i = 0; i < 600; i++) ((uint8_t*)grey.pixels)[i] = (uint8_t)(i * 13);
    register_picture(&big, "alfapic\\big.tga", "alfapic", &alfapic_pictures, 3);
    register_picture(&halo, "alfapic\\halo.tga", "alfapic", &alfapic_pictures, 4);
    register_picture(&grey, "alfapic\\grey.tga", "alfapic", &alfapic_pictures, 5);
    alfapic_pictures.count = 6;
    std::vector<uint32_t> base((size_t)BW * (BH + 1)), out;
    // Multiplying the index by an odd constant gives each pixel a different value, so a pixel
    // written or skipped by mistake shows up.
    for (size_t i = 0; i < base.size(); i++) base[i] = (uint32_t)(i * 2654435761u);
    struct Case {
        int layer1, xx1, yy1, alfa1;
        uint8_t clear;
    };
    // pan origins: (512 x 39) >> 10 = 19 across, (1024 x 29) >> 10 = 29 down
    const Case cases[] = {{4, 100, 95, 200, 0}, {4, -20, -9, 255, 1}, {5, 140, 110, 150, 0}};
    band_pool_start(4);
    for (const Case& c : cases) {
        // the clear leaves the spare row below the frame as it was
        std::vector<uint32_t> want = base;
        if (c.clear) std::fill(want.begin(), want.begin() + BW * BH, 0u);
        // Layer 2 goes down first and layer 1 over it, so swapping these calls would give other
        // bytes where the two overlap.
        gfx_blit_alpha(want.data(), -3, 0, -1, -1, &big, 19, 29, 1, 0, 255);
        if (c.layer1 == 4)
            gfx_blit_alpha(want.data(), c.xx1, c.yy1, -1, -1, &halo, 0, 0, 1, 0, c.alfa1);
        else
            gfx_blit_gray8(want.data(), c.xx1, c.yy1, -1, -1, &grey, 0, 0, c.alfa1);
        // Repeated because the threads may take the bands in a different order each time.
        for (int round = 0; round < 3; round++)
            for (int bands : {1, 2, 3, 8, 121}) {
                band_pool_set_bands(bands);
                reset_params();
                params.pic2 = 3;
                params.x2 = 512;
                params.y2 = 1024;
                params.xx2 = -3;
                params.pic1 = c.layer1;
                params.xx1 = c.xx1;
                params.yy1 = c.yy1;
                params.alfa1 = c.alfa1;
                params.clear_bg = c.clear;
                out = base;
                frame = out.data();
                render();
                ASSERT_EQ(out, want) << "layer " << c.layer1 << " at " << c.xx1 << ", " << bands << " bands";
            }
    }
    band_pool_set_bands(0);
    band_pool_stop();
    alfapic_pictures.count = 3;
    for (Picture* p : {&big, &halo, &grey}) picture_free(p);
    // frame still points into out, which ends with this test.
    frame = target.data();
}

// Each slot draws its rotated layer through its own 3D context and blends with its own ramp set.
TEST_F(Alfapic, TwoSlotsRenderAtOnce) {
    std::vector<uint32_t> target0((size_t)W * (H + 1), 0u), work0((size_t)W * (H + 1), 0u);
    // Slot 0 needs a frame pointer of its own, because a render swaps it with work_frames[0].
    uint32_t* frame0 = target0.data();
    work_frames[0] = work0.data();
    params.roto1 = 1;
    params.roto1_angle = 100;
    params.roto1_scale = 150;
    params.pic1 = 1;
    params.blend_mode = 1;
    params.blend = 1;
    params.level = 90;
    params.clear_bg = 1;
    AlfapicParams params0 = params;
    params0.roto1_angle = 300;
    params0.pic2 = 1;
    params0.level = 170;
    show_time = 777;
    // an even number of frames brings each slot back to its own buffers
    auto twice = [&](uint8_t slot, AlfapicParams* p, uint32_t** f) {
        render_as(slot, p, f);
        render_as(slot, p, f);
    };
    twice(0, &params0, &frame0);
    twice(1, &params, &frame);
    // What each slot draws with nothing else running is the reference for the rounds in which both
    // run at once.
    std::vector<uint32_t> alone0 = target0, alone1 = target;
    for (int round = 0; round < 20; round++) {
        std::thread other([&] { twice(0, &params0, &frame0); });
        twice(1, &params, &frame);
        other.join();
        ASSERT_EQ(target0, alone0);
        ASSERT_EQ(target, alone1);
    }
    // work0 ends with this test and TearDown resets only slot 1's entry, so this one is dropped
    // here.
    work_frames[0] = nullptr;
}

TEST_F(Alfapic, LoadReadsItsListAndPostLoadAdoptsScreenSizedPictures) {
    alfapic_pictures.count = 0;
    piclib_reset();
    TempDir dir;
    std::vector<uint8_t> px(20 * 10 * 4, 0x55), grey(4 * 4, 0x22);
    ASSERT_TRUE(tga_write_file(dir.path() + "/dat/alfapic/big.tga", 20, 10, 32, px));
    ASSERT_TRUE(tga_write_file(dir.path() + "/dat/alfapic/grey.tga", 4, 4, 8, grey));
    // The missing file must be logged and skipped without failing the load, and the upper-case
    // name must still find grey.tga, which leaves two pictures.
    dir.write("dat/alfapic/list.txt", "big.tga\nnone.tga\nGREY.TGA\n");
    Picture fits = {}, narrow = {}, grey_foreign = {};
    picture_create32(&fits, W, H);
    picture_create32(&narrow, W - 1, H + 5);
    picture_create8(&grey_foreign, 40, 40);
    piclib_add(&narrow, "rotozoom\\narrow.tga", "rotozoom");
    piclib_add(&grey_foreign, "noise\\grey.tga", "noise");
    LogCapture log;
    ModuleCall call = {};
    call.name = "alfapic";
    alfapic_dispatch(MODULE_MSG_LOAD, &call);
    EXPECT_EQ(call.load_failed, 0);
    // Of the three foreign pictures only this one may be adopted: narrow is 15 wide where the
    // frame has 16, and grey_foreign is large enough but 8-bit.
    piclib_add(&fits, "twister\\fits.tga", "twister");
    ASSERT_EQ(alfapic_pictures.count, 2);
    EXPECT_TRUE(log.has("error loading alfapic picture alfapic\\none.tga"));
    Picture* own[2] = {alfapic_pictures.pictures[0], alfapic_pictures.pictures[1]};
    EXPECT_EQ(piclib_find("alfapic\\big.tga"), own[0]);
    EXPECT_EQ(own[1]->kind, PICTURE_KIND_GRAY8);  // its own 8-bit pictures are kept
    alfapic_dispatch(MODULE_MSG_POST_LOAD, &call);
    ASSERT_EQ(alfapic_pictures.count, 3);
    EXPECT_EQ(alfapic_pictures.pictures[2], &fits);
    read("pic2,twister\\fits.tga");
    EXPECT_EQ(params.pic2, 2);

    // adoption stops at 64 pictures in all
    std::vector<Picture> many(80);
    for (size_t i = 0; i < many.size(); i++) {
        picture_create32(&many[i], W, H);
        piclib_add(&many[i], ("m" + std::to_string(i)).c_str(), "picblock");
    }
    // Back to alfapic's own two pictures, which leaves 62 of the 64 places, fewer than the 81
    // suitable foreign pictures added.
    alfapic_pictures.count = 2;
    alfapic_dispatch(MODULE_MSG_POST_LOAD, &call);
    EXPECT_EQ(alfapic_pictures.count, 64);

    alfapic_pictures.count = 0;
    piclib_reset();
    // The load allocated these Picture structs as well as their pixels, so both are freed, after
    // the list and the library have let go of them.
    for (Picture* p : own) {
        picture_free(p);
        free_mem(&p);
    }
    for (Picture& p : many) picture_free(&p);
    for (Picture* p : {&fits, &narrow, &grey_foreign}) picture_free(p);
}

}  // namespace
