/*
 * Checks the pixel kernels byte for byte. The parameterised tests run each kernel twice, through
 * the global function and through the scalar reference, against results worked out by hand. The
 * later tests need no written answers: on random frames they compare a call cut into bands with
 * the same call on one thread, and a frame done in runs of rows with the whole-frame call. The
 * last one compares plain table loads with the gather instruction. One list of adapters gives many
 * kernels a common signature and serves both the byte table and the band test. Most kernels take
 * no frame size, so a RenderSize matching the buffers is set up before they are called.
 */
#include "gfx/pixel_ops.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/band_pool.h"
#include "core/engine.h"
#include "gfx/pixel_avx2.h"
#include "base/forms.h"
#include "tests/support/render_size.h"

namespace {

// Every case runs on the form in force and on the scalar reference; CALL picks one by the test's
// parameter.
#define CALL(scalar, op, ...) ((scalar) ? pixel_ops_scalar::op(__VA_ARGS__) : ::op(__VA_ARGS__))

// Blue goes in the lowest byte and alpha in the highest. The casts come before the shifts because
// a byte promotes to signed int, where 255 << 24 would not fit.
uint32_t px(const uint8_t b[4]) { return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24; }
// Nothing is masked here, so each argument has to lie in 0 to 255; a larger one would spill into
// the next channel.
uint32_t px(int b, int g, int r, int a) { return uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16 | uint32_t(a) << 24; }

// Turns a pixel into text in B,G,R,A order, so that a failed comparison shows which channel is
// off: px(10, 20, 30, 40) gives "10,20,30,40".
std::string bytes(uint32_t p) {
    return std::to_string(p & 0xFF) + "," + std::to_string((p >> 8) & 0xFF) + "," + std::to_string((p >> 16) & 0xFF) + "," +
           std::to_string(p >> 24);
}

// The eight bytes of the two colours all differ, so a swapped channel or a mix of the two colours
// cannot pass for the right answer.
constexpr uint32_t LOW = 0x11223344;   // B 0x44, G 0x33, R 0x22, A 0x11
constexpr uint32_t HIGH = 0xAABBCCDD;  // B 0xDD, G 0xCC, R 0xBB, A 0xAA

// One pixel-wise operation: frame, second input (a frame, or the colour in its first pixel), level.
using PixelOp = std::function<void(bool scalar, uint32_t* dst, uint32_t* src, int level)>;

// Adapts kernels of different signatures to PixelOp. A count of -1 asks for the whole frame,
// kernels without a level or second input ignore that argument, and the colour kernels take their
// colour from the first pixel of x. The list is built once, on the first call, and callers get a
// reference to it.
const std::vector<std::pair<std::string, PixelOp>>& pixel_ops() {
    static const std::vector<std::pair<std::string, PixelOp>> ops = {
        {"blend_const", [](bool s, uint32_t* d, uint32_t* x, int l) { CALL(s, mmx_blend_const, d, x, l, -1); }},
        {"invert_blend", [](bool s, uint32_t* d, uint32_t*, int l) { CALL(s, mmx_invert_blend, d, l); }},
        {"add_crossfade", [](bool s, uint32_t* d, uint32_t* x, int l) { CALL(s, mmx_add_crossfade, d, x, l, -1); }},
        {"add_fold_crossfade", [](bool s, uint32_t* d, uint32_t* x, int l) { CALL(s, mmx_add_fold_crossfade, d, x, l, -1); }},
        {"dif_crossfade", [](bool s, uint32_t* d, uint32_t* x, int l) { CALL(s, mmx_dif_crossfade, d, x, l); }},
        {"multiply_crossfade", [](bool s, uint32_t* d, uint32_t* x, int l) { CALL(s, mmx_multiply_crossfade, d, x, l); }},
        {"add_saturate", [](bool s, uint32_t* d, uint32_t* x, int) { CALL(s, mmx_add_saturate, d, x, -1); }},
        {"sub_saturate", [](bool s, uint32_t* d, uint32_t* x, int) { CALL(s, mmx_sub_saturate, d, x, -1); }},
        {"add_color", [](bool s, uint32_t* d, uint32_t* x, int) { CALL(s, mmx_add_color, d, x[0], -1); }},
        {"gray", [](bool s, uint32_t* d, uint32_t*, int) { CALL(s, mmx_gray, d); }},
        {"saturation", [](bool s, uint32_t* d, uint32_t*, int l) { CALL(s, mmx_saturation, d, l); }},
        {"threshold_sum", [](bool s, uint32_t* d, uint32_t*, int l) { CALL(s, mmx_threshold_sum, d, l, LOW, HIGH); }},
        {"threshold_channels", [](bool s, uint32_t* d, uint32_t*, int l) { CALL(s, mmx_threshold_channels, d, l, LOW, HIGH); }},
        {"scale", [](bool s, uint32_t* d, uint32_t* x, int) { CALL(s, mmx_scale, d, x[0]); }},
        {"multiply", [](bool s, uint32_t* d, uint32_t* x, int) { CALL(s, mmx_multiply, d, x); }},
    };
    return ops;
}

// Searches the list by name. An unknown name records a failure but does not stop the test; the
// caller then gets an empty function, and calling that throws std::bad_function_call.
const PixelOp& op_named(const std::string& name) {
    for (auto& [n, op] : pixel_ops())
        if (n == name) return op;
    // Static, because the function returns a reference that has to outlive the call.
    static const PixelOp none;
    ADD_FAILURE() << "no op " << name;
    return none;
}

// One worked result. Fractions are dropped: blend_const at level 1 takes 200 towards 100 as 200 -
// 100/256 = 199.6, so 199. The threshold_sum rows sit on both sides of the switch: at level 100 it
// is 765 - 3 x 100 = 465, so 200+200+64 gives LOW and 200+200+65 gives HIGH. Level 355 switches at
// 468 = 765 - 3 x 99, where 99 is the low byte of 355.
struct ByteCase {
    const char* op;
    int level;
    uint8_t dst[4];
    uint8_t src[4];  // the second frame, or the colour
    uint8_t want[4];
};

// Bytes are B, G, R, A.
const ByteCase byte_cases[] = {
    {"blend_const", 0, {10, 20, 30, 40}, {200, 100, 0, 255}, {10, 20, 30, 40}},
    {"blend_const", 256, {10, 20, 30, 40}, {200, 100, 0, 255}, {200, 100, 0, 255}},
    {"blend_const", 128, {0, 255, 200, 100}, {255, 0, 100, 200}, {127, 127, 150, 150}},
    {"blend_const", 1, {200, 100, 0, 255}, {100, 200, 1, 0}, {199, 100, 0, 254}},
    {"invert_blend", 0, {0, 255, 100, 200}, {}, {0, 255, 100, 200}},
    {"invert_blend", 255, {0, 255, 100, 200}, {}, {254, 0, 154, 55}},
    {"invert_blend", 256, {0, 255, 100, 200}, {}, {255, 0, 155, 55}},
    {"add_crossfade", 64, {100, 250, 0, 10}, {100, 100, 255, 0}, {150, 255, 127, 10}},
    {"add_crossfade", 127, {100, 250, 0, 10}, {100, 100, 255, 0}, {199, 255, 253, 10}},
    {"add_crossfade", 128, {100, 250, 0, 10}, {100, 100, 255, 0}, {199, 255, 255, 9}},
    {"add_crossfade", 200, {100, 250, 0, 10}, {100, 100, 255, 0}, {142, 207, 255, 4}},
    {"add_fold_crossfade", 0, {200, 0, 255, 128}, {100, 255, 255, 128}, {200, 0, 255, 128}},
    {"add_fold_crossfade", 126, {200, 0, 255, 128}, {100, 255, 255, 128}, {213, 251, 5, 254}},
    {"add_fold_crossfade", 127, {200, 0, 255, 128}, {100, 255, 255, 128}, {211, 255, 1, 255}},
    {"add_fold_crossfade", 255, {200, 0, 255, 128}, {100, 255, 255, 128}, {100, 255, 255, 128}},
    {"dif_crossfade", 0, {10, 200, 0, 255}, {20, 100, 255, 255}, {10, 200, 0, 255}},
    {"dif_crossfade", 64, {10, 200, 0, 255}, {20, 100, 255, 255}, {0, 150, 126, 128}},
    {"dif_crossfade", 127, {10, 200, 0, 255}, {20, 100, 0, 0}, {9, 100, 0, 255}},
    {"dif_crossfade", 255, {10, 200, 0, 255}, {0, 1, 200, 255}, {0, 0, 199, 254}},
    {"multiply_crossfade", 0, {200, 255, 0, 100}, {100, 255, 200, 0}, {200, 255, 0, 100}},
    {"multiply_crossfade", 64, {200, 255, 0, 100}, {100, 255, 200, 0}, {139, 254, 0, 50}},
    {"multiply_crossfade", 127, {200, 255, 0, 100}, {100, 255, 200, 0}, {78, 254, 0, 0}},
    {"multiply_crossfade", 128, {200, 255, 0, 100}, {100, 255, 200, 0}, {78, 254, 0, 0}},
    {"multiply_crossfade", 255, {200, 255, 0, 100}, {100, 255, 200, 0}, {99, 254, 198, 0}},
    {"add_saturate", 0, {100, 200, 0, 255}, {100, 100, 0, 1}, {200, 255, 0, 255}},
    {"sub_saturate", 0, {100, 200, 0, 255}, {150, 100, 0, 1}, {0, 100, 0, 254}},
    {"add_color", 0, {250, 0, 100, 77}, {16, 16, 16, 0}, {255, 16, 116, 77}},
    {"add_color", 0, {250, 0, 100, 77}, {16, 16, 16, 255}, {255, 16, 116, 77}},
    {"gray", 0, {255, 255, 255, 0}, {}, {253, 253, 253, 253}},
    {"gray", 0, {100, 50, 200, 9}, {}, {99, 99, 99, 99}},
    {"saturation", 0, {100, 50, 200, 9}, {}, {99, 99, 99, 99}},
    {"saturation", 32, {100, 50, 200, 9}, {}, {99, 74, 149, 54}},
    {"saturation", 64, {100, 50, 200, 9}, {}, {100, 50, 200, 9}},
    {"saturation", 127, {100, 50, 200, 9}, {}, {100, 1, 255, 0}},
    {"threshold_sum", 255, {0, 0, 0, 255}, {}, {0x44, 0x33, 0x22, 0x11}},
    {"threshold_sum", 255, {1, 0, 0, 0}, {}, {0xDD, 0xCC, 0xBB, 0xAA}},
    {"threshold_sum", 0, {255, 255, 255, 0}, {}, {0xDD, 0xCC, 0xBB, 0xAA}},
    {"threshold_sum", 0, {255, 254, 255, 255}, {}, {0x44, 0x33, 0x22, 0x11}},
    {"threshold_sum", 100, {200, 200, 64, 255}, {}, {0x44, 0x33, 0x22, 0x11}},
    {"threshold_sum", 100, {200, 200, 65, 0}, {}, {0xDD, 0xCC, 0xBB, 0xAA}},
    {"threshold_sum", 355, {200, 200, 67, 0}, {}, {0x44, 0x33, 0x22, 0x11}},
    {"threshold_sum", 355, {200, 200, 68, 0}, {}, {0xDD, 0xCC, 0xBB, 0xAA}},
    {"threshold_channels", 100, {155, 156, 0, 255}, {}, {0x44, 0xCC, 0x22, 0xAA}},
    {"threshold_channels", 0, {255, 255, 255, 255}, {}, {0x44, 0x33, 0x22, 0x11}},
    {"threshold_channels", 255, {0, 1, 0, 1}, {}, {0x44, 0xCC, 0x22, 0xAA}},
    {"threshold_channels", 256, {255, 255, 255, 255}, {}, {0x44, 0x33, 0x22, 0x11}},
    {"scale", 0, {255, 100, 0, 200}, {224, 224, 224, 0}, {223, 87, 0, 0}},
    {"scale", 0, {255, 100, 0, 200}, {64, 255, 128, 255}, {63, 99, 0, 199}},
    {"multiply", 0, {255, 100, 0, 200}, {255, 128, 77, 1}, {254, 50, 0, 0}},
};

// The parameter is the "scalar" argument of CALL: true runs the scalar reference, false the global
// function.
class PixelOps : public ::testing::TestWithParam<bool> {};

// Eight equal pixels: the wide path's eight-pixel step covers them, the scalar path one by one.
TEST_P(PixelOps, ExactBytes) {
    bool scalar = GetParam();
    RenderSize size(4, 2);
    for (const ByteCase& c : byte_cases) {
        uint32_t dst[8], src[8];
        // Both buffers are reloaded for each case, since the kernels write their result over dst.
        // With src filled with one value, the same set-up serves kernels that read a second frame
        // and those that read only a colour from src[0].
        for (int i = 0; i < 8; i++) {
            dst[i] = px(c.dst);
            src[i] = px(c.src);
        }
        op_named(c.op)(scalar, dst, src, c.level);
        for (int i = 0; i < 8; i++)
            ASSERT_EQ(bytes(dst[i]), bytes(px(c.want))) << c.op << " level " << c.level << " pixel " << i;
    }
}

// Two pixels per step: an odd count leaves its last pixel, -1 is the whole frame.
TEST_P(PixelOps, CountsRunInPixelPairs) {
    bool scalar = GetParam();
    RenderSize size(6, 1);
    // At full level the result is exactly "other", so each pixel shows plainly whether it was
    // written.
    const uint32_t base = px(10, 20, 30, 40), other = px(110, 120, 130, 140);
    // The number written is the count rounded down to even: 5 gives 4 and 3 gives 2. The whole
    // frame is six pixels.
    struct Row {
        int count;
        int written;
    } rows[] = {{5, 4}, {4, 4}, {2, 2}, {3, 2}, {-1, 6}};
    for (const Row& r : rows) {
        uint32_t a[6], b[6], c[6], src[6];
        for (int i = 0; i < 6; i++) a[i] = b[i] = c[i] = base, src[i] = other;
        // Full level is 256 for this blend but 255 for the crossfade below; with either, the
        // source replaces the target exactly.
        CALL(scalar, mmx_blend_const, a, src, 256, r.count);
        CALL(scalar, mmx_add_crossfade, b, src, 255, r.count);
        // The colour adds 1 to blue, green and red and 0 to alpha, so 10,20,30,40 becomes
        // 11,21,31,40.
        CALL(scalar, mmx_add_color, c, 0x00010101, r.count);
        for (int i = 0; i < 6; i++) {
            bool in = i < r.written;
            EXPECT_EQ(a[i], in ? other : base) << "blend count " << r.count << " pixel " << i;
            EXPECT_EQ(b[i], in ? other : base) << "add_crossfade count " << r.count << " pixel " << i;
            EXPECT_EQ(c[i], in ? px(11, 21, 31, 40) : base) << "add_color count " << r.count << " pixel " << i;
        }
    }
    // The fold and the luma ramp go one pixel per step: an odd count is written whole.
    uint32_t f[6], src[6];
    for (int i = 0; i < 6; i++) f[i] = base, src[i] = other;
    // All five pixels have to change, including the unpaired fifth. The sixth lies past the count
    // and has to keep its value.
    CALL(scalar, mmx_add_fold_crossfade, f, src, 255, 5);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(f[i], i < 5 ? other : base) << "fold pixel " << i;
    }
}

// The index byte picks a table entry, and that entry is the blend level out of 256. Index 7 gives
// level 64: blue 255 x 64/256 = 63, green 255 x 192/256 = 191, red 100 + 100/4 = 125, alpha 50 +
// 100/4 = 75.
TEST_P(PixelOps, BlendIndexedTakesALevelPerPixel) {
    bool scalar = GetParam();
    RenderSize size(3, 2);
    // Entries left at zero mean level 0, which keeps the target pixel as it was.
    uint8_t table[256] = {};
    table[1] = 128;
    // Level 255 stops just short of the source, since the divisor is 256: blue reaches 254 rather
    // than 255, and red 199 rather than 200.
    table[2] = 255;
    table[7] = 64;
    // Neighbouring pixels get different levels, so a step that used one level for several pixels
    // would fail.
    const uint8_t index[6] = {0, 1, 2, 7, 1, 0};
    uint32_t dst[6], src[6];
    for (int i = 0; i < 6; i++) dst[i] = px(0, 255, 100, 50), src[i] = px(255, 0, 200, 150);
    CALL(scalar, mmx_blend_indexed, dst, src, index, table);
    const uint32_t want[6] = {px(0, 255, 100, 50),  px(127, 127, 150, 100), px(254, 0, 199, 149),
                              px(63, 191, 125, 75), px(127, 127, 150, 100), px(0, 255, 100, 50)};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(bytes(dst[i]), bytes(want[i])) << i;
    }
}

TEST_P(PixelOps, LumaRampLevelFollowsTheSourceChannelSum) {
    bool scalar = GetParam();
    RenderSize size(5, 1);
    std::vector<uint32_t> ramp(2304);
    // The multiplication puts the level into both 16-bit halves of the entry. Below 256 the level
    // equals the entry number, so the blended bytes reveal which entry was read.
    for (int i = 0; i < 2304; i++) ramp[i] = uint32_t(i % 256) * 0x00010001u;
    // S = 60 (alpha left out), offset 2: entry 72 holds level 72
    uint32_t dst[5], src[5];
    for (int i = 0; i < 5; i++) dst[i] = px(0, 255, 100, 50), src[i] = px(10, 20, 30, 99);
    // The fifth pixel also has full alpha, which would raise the sum from 0 to 255 if alpha were
    // counted.
    src[4] = px(0, 0, 0, 255);  // S = 0: entry 12, level 12
    CALL(scalar, mmx_blend_luma_ramp, ramp.data(), dst, src, 2, 5);
    for (int i = 0; i < 4; i++) {
        // Level 72 out of 256: blue 10 x 72/256 = 2, green (255 x 184 + 20 x 72)/256 = 188, red
        // (100 x 184 + 30 x 72)/256 = 80, alpha (50 x 184 + 99 x 72)/256 = 63.
        EXPECT_EQ(bytes(dst[i]), bytes(px(2, 188, 80, 63))) << i;
    }
    EXPECT_EQ(bytes(dst[4]), bytes(px(0, 243, 95, 59)));
}

TEST_P(PixelOps, BlendConstStrideReadsAWindow) {
    bool scalar = GetParam();
    RenderSize size(4, 2);
    // a 6-pixel-wide picture: the window skips 2 pixels after each row
    uint32_t pic[12], dst[8];
    // Blue is ten times the pixel's index, so each copied pixel tells where it was read.
    for (int i = 0; i < 12; i++) pic[i] = px(i * 10, 0, 0, 0);
    for (int i = 0; i < 8; i++) dst[i] = 0;
    // The last argument is the number of bytes skipped after a row, not the full row pitch. The
    // window starts at column 1 and reads pixels 1 to 4; skipping two more lands on 7, and the
    // second row reads 7 to 10. Level 256 copies them unchanged.
    CALL(scalar, mmx_blend_const_stride, dst, pic + 1, 256, 2 * 4);
    const int want_b[8] = {10, 20, 30, 40, 70, 80, 90, 100};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(dst[i], px(want_b[i], 0, 0, 0)) << i;
    }
}

TEST_P(PixelOps, Luma8WritesEightPixelsAStep) {
    bool scalar = GetParam();
    RenderSize size(12, 2);  // 8 per row are written, the last 4 stay
    uint32_t src[24];
    uint8_t dst[24];
    // Two alternating colours make neighbouring results differ, so output bytes in the wrong order
    // would show.
    for (int i = 0; i < 24; i++) src[i] = i % 2 ? px(255, 255, 255, 255) : px(100, 50, 200, 9);
    // The filler 7 equals neither expected result (99 and 253), so it marks the bytes that were
    // not written.
    std::memset(dst, 7, sizeof dst);
    CALL(scalar, mmx_luma8, dst, src);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 12; x++) {
            // The second row has to start at byte 12, not straight after the eight bytes of the
            // first. The two values agree with the gray cases in the byte table, where white gives
            // 253, not 255.
            EXPECT_EQ(dst[y * 12 + x], x >= 8 ? 7 : (x % 2 ? 253 : 99)) << x << "," << y;
        }
}

TEST_P(PixelOps, ScaleQuarterCoversAQuarterFrameAndSaturates) {
    bool scalar = GetParam();
    RenderSize size(8, 2);  // 16 / 4 = 4 pixels
    // Each byte is multiplied by level/256, the fraction dropped and the result capped at 255. At
    // level 510, 100 gives 199, 128 gives exactly 255, and 255 would give 508 and is capped.
    struct Row {
        int level;
        uint32_t want;
    } rows[] = {{256, px(0, 100, 128, 255)}, {128, px(0, 50, 64, 127)}, {510, px(0, 199, 255, 255)}, {0, 0}};
    for (const Row& r : rows) {
        uint32_t src[8], dst[8];
        // The filler is not zero, so the row with level 0 shows that the first four pixels are
        // really written, and the other four show that the rest is left alone.
        for (int i = 0; i < 8; i++) src[i] = px(0, 100, 128, 255), dst[i] = 0x01010101;
        CALL(scalar, mmx_scale_quarter, dst, src, r.level);
        for (int i = 0; i < 8; i++) {
            EXPECT_EQ(bytes(dst[i]), bytes(i < 4 ? r.want : 0x01010101)) << r.level << " " << i;
        }
    }
}

TEST_P(PixelOps, GatherReadsByteOffsets) {
    bool scalar = GetParam();
    RenderSize size(2, 2);
    uint32_t src[4] = {px(1, 2, 3, 4), px(5, 6, 7, 8), px(9, 10, 11, 12), px(13, 14, 15, 16)};
    // Offsets count bytes, so 12 is the fourth pixel. Four bytes are read from each, which makes
    // 12 the largest offset that stays inside the 16 bytes of src.
    const uint32_t index[4] = {12, 0, 4, 2};
    uint32_t dst[4];
    CALL(scalar, mmx_gather, reinterpret_cast<const uint8_t*>(src), dst, index);
    EXPECT_EQ(dst[0], src[3]);
    EXPECT_EQ(dst[1], src[0]);
    EXPECT_EQ(dst[2], src[1]);
    EXPECT_EQ(dst[3], px(3, 4, 5, 6));  // an offset inside a pixel reads across it
}

TEST_P(PixelOps, OffsetWarpShiftsTowardsLargerCoordinatesAndClamps) {
    bool scalar = GetParam();
    RenderSize size(8, 4);
    uint32_t src[32], map[32], dst[32];
    // Each source pixel holds its own index, y x 8 + x, so a result names the position it was
    // fetched from.
    for (int i = 0; i < 32; i++) src[i] = uint32_t(i), map[i] = 0;
    // The horizontal shift comes from blue plus green (4 + 8 = 12) and the vertical one from green
    // plus red (8 + 0). Each is multiplied by the level, divided by 512 and rounded down, so 12 x
    // 64/512 = 1.5 gives 1.
    map[1 * 8 + 1] = px(4, 8, 0, 0);        // level 64: dx = 12 x 64 / 512 = 1, dy = 8 x 64 / 512 = 1
    map[0 * 8 + 2] = px(255, 255, 255, 0);  // far past the edge: last column, last row
    map[3 * 8 + 0] = px(0, 0, 255, 0);      // dy only, already on the last row
    CALL(scalar, mmx_offset_warp, dst, src, map, 64);
    EXPECT_EQ(dst[1 * 8 + 1], uint32_t(2 * 8 + 2));
    // Both sums are 510, which gives a shift of 510 x 64/512 = 63 pixels; it is held to column 7
    // and row 3.
    EXPECT_EQ(dst[0 * 8 + 2], uint32_t(3 * 8 + 7));
    EXPECT_EQ(dst[3 * 8 + 0], uint32_t(3 * 8 + 0));
    EXPECT_EQ(dst[2 * 8 + 5], uint32_t(2 * 8 + 5));
    // the map may be the target: each map pixel is read before its own pixel is written
    std::memcpy(dst, map, sizeof map);
    // The doubled level moves pixel (1, 1) to column 1 + 3 = 4 and row 1 + 2 = 3.
    CALL(scalar, mmx_offset_warp, dst, src, dst, 128);
    EXPECT_EQ(dst[1 * 8 + 1], uint32_t(3 * 8 + 4));  // dx = 12 x 128 / 512 = 3, dy = 2
    EXPECT_EQ(dst[0 * 8 + 0], uint32_t(0));
}

TEST_P(PixelOps, DeinterlaceAveragesHalvedBytes) {
    bool scalar = GetParam();
    const int w = 5, h = 6;
    uint32_t src[w * h], dst[w * h];
    // Blue is odd in every row, so halving each byte first loses a half twice, and the result
    // differs from that of adding first: rows 0 and 2 hold 1 and 5, which give 0 + 2 = 2, not 3.
    auto row = [](int r) { return px(2 * r + 1, 255, 0, 40 * r); };
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) src[y * w + x] = row(y);
    // Marks the row that is not written: the even form has no row below the last one to average
    // with, and the odd form none above the first.
    const uint32_t none = 0xDEADBEEF;
    // each byte is halved before the add: 1 and 5 give 2, 255 and 255 give 254
    const uint32_t even_want[h] = {row(0), px(2, 254, 0, 40), row(2), px(6, 254, 0, 120), row(4), none};
    const uint32_t odd_want[h] = {none, row(1), px(4, 254, 0, 80), row(3), px(8, 254, 0, 160), row(5)};
    for (int odd = 0; odd < 2; odd++) {
        for (uint32_t& p : dst) p = none;
        if (odd)
            CALL(scalar, mmx_deinterlace_odd, src, dst, w, h);
        else
            CALL(scalar, mmx_deinterlace_even, src, dst, w, h);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                EXPECT_EQ(bytes(dst[y * w + x]), bytes(odd ? odd_want[y] : even_want[y])) << "odd " << odd << " row " << y;
    }
}

TEST_P(PixelOps, GradientFillRamps) {
    bool scalar = GetParam();
    // One element more than the fill count, to show that the fill stops at 256.
    std::vector<uint32_t> d(257, 0x5A5A5A5A);
    // The step is 65280 / count, here 255. Mode 1 uses the factor (i x step) >> 8, so pixel 128
    // gets 32640 >> 8 = 127, and each byte becomes 255 x 127/256 = 126.
    CALL(scalar, mmx_gradient_fill, d.data(), 0xFFFFFFFF, 256, 1);  // step 255
    EXPECT_EQ(d[0], 0u);
    EXPECT_EQ(bytes(d[128]), bytes(px(126, 126, 126, 126)));  // factor 127
    EXPECT_EQ(bytes(d[255]), bytes(px(253, 253, 253, 253)));  // factor 254
    EXPECT_EQ(d[256], 0x5A5A5A5Au);
    // Mode 2 runs down from 65280 instead. The first factor is 255, which turns 255 into 254, and
    // the last is (65280 - 255 x 255) >> 8 = 0.
    CALL(scalar, mmx_gradient_fill, d.data(), 0xFFFFFFFF, 256, 2);
    EXPECT_EQ(bytes(d[0]), bytes(px(254, 254, 254, 254)));  // factor 255, not the colour itself
    EXPECT_EQ(d[255], 0u);
    uint32_t e[4] = {1, 1, 1, 1};
    CALL(scalar, mmx_gradient_fill, e, 0x80402010, 3, 2);  // step 21760: factors 255, 170, 85
    // Blue 16 x 255/256 gives 15. With factors 170 and 85 the same byte gives 10 and 5 in the next
    // two pixels.
    EXPECT_EQ(bytes(e[0]), bytes(px(15, 31, 63, 127)));
    EXPECT_EQ(bytes(e[1]), bytes(px(10, 21, 42, 85)));
    EXPECT_EQ(bytes(e[2]), bytes(px(5, 10, 21, 42)));
    EXPECT_EQ(e[3], 1u);
    // Mode 0 writes the colour unscaled, which also leaves a known value for the unknown-mode
    // check that follows.
    CALL(scalar, mmx_gradient_fill, e, 0x80402010, 3, 0);
    EXPECT_EQ(e[2], 0x80402010u);
    CALL(scalar, mmx_gradient_fill, e, 0, 3, 3);  // unknown mode: nothing written
    EXPECT_EQ(e[0], 0x80402010u);
    // A ramp of a single pixel has only its first factor, which is 0 in mode 1.
    CALL(scalar, mmx_gradient_fill, e, 0x80402010, 1, 1);
    EXPECT_EQ(e[0], 0u);
}

TEST_P(PixelOps, GradientRowsScaleOneSourceRow) {
    bool scalar = GetParam();
    RenderSize size(2, 2);
    const uint32_t src_row[2] = {px(255, 100, 2, 0), px(255, 100, 2, 0)};
    // One factor holds for a whole row. Factor 127 turns 255, 100, 2 into 126, 49, 0, and factor
    // 255 turns them into 254, 99, 1. Mode 4 leaves the filler in place.
    struct Row {
        int mode;
        uint32_t row0, row1;
    } rows[] = {
        {0, px(255, 100, 2, 0), px(255, 100, 2, 0)},
        {1, 0, px(126, 49, 0, 0)},                   // step 32640: factors 0 and 127
        {2, px(254, 99, 1, 0), px(126, 49, 0, 0)},   // factors 255 and 127
        {4, 0x77777777, 0x77777777},
    };
    for (const Row& r : rows) {
        // The fifth element lies past the 2 x 2 frame and has to keep its filler in each mode.
        uint32_t d[5];
        for (uint32_t& p : d) p = 0x77777777;
        CALL(scalar, mmx_gradient_rows, d, src_row, 2, r.mode);
        EXPECT_EQ(bytes(d[0]), bytes(r.row0)) << r.mode;
        EXPECT_EQ(bytes(d[1]), bytes(r.row0)) << r.mode;
        EXPECT_EQ(bytes(d[2]), bytes(r.row1)) << r.mode;
        EXPECT_EQ(bytes(d[3]), bytes(r.row1)) << r.mode;
        EXPECT_EQ(d[4], 0x77777777u) << r.mode;
    }
}

INSTANTIATE_TEST_SUITE_P(BothPaths, PixelOps, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Scalar" : "InForce"; });

// Random frames with a guard band after each, for the band tests below.
struct Frames {
    // The guard pixels are compared together with the frame, so a write just past its end makes
    // the buffers differ.
    static constexpr int GUARD = 16;
    std::vector<uint32_t> a, b, src, map;
    std::vector<uint8_t> bytes8_a, bytes8_b, index, table;
    // Fills the buffers in a fixed order from the caller's generator, so a seed always gives the
    // same frames. The index and table arrays have no guard, as the kernels only read them.
    Frames(std::mt19937& rng, int n) {
        auto fill = [&](std::vector<uint32_t>& v) {
            v.resize(n + GUARD);
            for (uint32_t& p : v) p = rng();
        };
        fill(a);
        fill(src);
        fill(map);
        b = a;
        bytes8_a.resize(n + GUARD);
        for (uint8_t& p : bytes8_a) p = uint8_t(rng());
        bytes8_b = bytes8_a;
        index.resize(n);
        for (uint8_t& p : index) p = uint8_t(rng());
        table.resize(256);
        for (uint8_t& p : table) p = uint8_t(rng());
    }
};

struct Size {
    int w, h;
};

// The buffers are compared whole first; only the first pixel that differs is spelt out, as
// formatting every pixel of a frame costs far more than the comparison.
void expect_same(const std::vector<uint32_t>& simd, const std::vector<uint32_t>& ref, const std::string& what) {
    ASSERT_EQ(simd.size(), ref.size());
    // The empty check comes first because data() of an empty vector may be null, which memcmp does
    // not accept.
    if (simd.empty() || std::memcmp(simd.data(), ref.data(), simd.size() * sizeof(uint32_t)) == 0) return;
    // The search needs no bound, because memcmp has already found a difference. The assertion
    // after it leaves only this helper; the calling test goes on with its next comparison.
    size_t i = 0;
    while (simd[i] == ref[i]) i++;
    ASSERT_EQ(bytes(simd[i]), bytes(ref[i])) << what << " pixel " << i;
}

// Frames large enough for the pool to cut them, of odd sizes: every band count gives the bytes of
// one thread.
TEST(PixelOpsBands, EveryBandCountMatchesOneThread) {
    std::mt19937 rng(77);
    // Both pixel counts are odd (401 x 333 = 133533 and 1283 x 97 = 124451), so the kernels that
    // work in pairs have a last pixel to leave alone.
    const Size sizes[] = {{401, 333}, {1283, 97}};
    const int band_counts[] = {1, 2, 3, 7, 16};
    for (const Size& sz : sizes) {
        RenderSize size(sz.w, sz.h);
        const int n = sz.w * sz.h;
        Frames f(rng, n);
        std::vector<uint32_t> ramp(2304);
        // Levels run from 0 to 256 inclusive, so the full blend occurs too.
        for (uint32_t& e : ramp) e = uint32_t(rng() % 257) * 0x00010001u;
        // The grey table is indexed by a sum of three bytes, at most 765, so 768 entries cover it.
        uint8_t tb[256], tg[256], tr[256], ident[256], grey[768];
        for (int k = 0; k < 256; k++) tb[k] = uint8_t(rng()), tg[k] = uint8_t(rng()), tr[k] = uint8_t(rng()), ident[k] = uint8_t(k);
        for (uint8_t& g : grey) g = uint8_t(rng());
        // A copy, so the cases added below do not end up in the shared static list. They capture
        // this round's buffers by reference and must not outlive it.
        std::vector<std::pair<std::string, PixelOp>> ops = pixel_ops();
        ops.push_back({"blend_indexed", [&](bool, uint32_t* d, uint32_t* x, int) { mmx_blend_indexed(d, x, f.index.data(), f.table.data()); }});
        ops.push_back({"blend_luma_ramp", [&](bool, uint32_t* d, uint32_t* x, int l) { mmx_blend_luma_ramp(ramp.data(), d, x, l, -1); }});
        ops.push_back({"colour_tables", [&](bool, uint32_t* d, uint32_t* x, int) { mmx_colour_tables(d, x, tb, tg, tr); }});
        ops.push_back({"colour_tables_identity", [&](bool, uint32_t* d, uint32_t* x, int) { mmx_colour_tables(d, x, ident, ident, ident); }});
        ops.push_back({"grey_sum_table", [&](bool, uint32_t* d, uint32_t* x, int) { mmx_grey_sum_table(d, x, grey); }});
        ops.push_back({"offset_warp", [&](bool, uint32_t* d, uint32_t* x, int l) { mmx_offset_warp(d, x, f.map.data(), l / 2); }});
        ops.push_back({"offset_warp onto its map", [&](bool, uint32_t* d, uint32_t* x, int l) {
            // The kernel reads its map from the target, so the map is put there first. Only n
            // pixels are copied, which leaves the guard as it was.
            std::memcpy(d, f.map.data(), (size_t)n * 4);
            mmx_offset_warp(d, x, d, l / 2);
        }});
        // With one buffer as source and target, a band could read rows that another band has
        // already overwritten. The result still has to equal that of one thread.
        ops.push_back({"offset_warp in place", [&](bool, uint32_t* d, uint32_t*, int l) { mmx_offset_warp(d, d, f.map.data(), l / 2); }});
        for (auto& [name, op] : ops) {
            for (int level : {0, 77, 128, 255}) {
                // The reference is made with the pool stopped, so it cannot itself be cut into
                // bands; the pool is started again only afterwards.
                band_pool_stop();
                std::vector<uint32_t> serial = f.a;
                op(false, serial.data(), f.src.data(), level);
                band_pool_start(4);
                for (int bands : band_counts) {
                    band_pool_set_bands(bands);
                    // Each run starts from the same untouched frame, guard included, since the
                    // kernels change it in place.
                    std::vector<uint32_t> banded = f.a;
                    op(false, banded.data(), f.src.data(), level);
                    expect_same(banded, serial, name + " bands " + std::to_string(bands) + " level " + std::to_string(level));
                }
                // Puts the band count back to 0 so that the forced value does not carry over into
                // the next level or test.
                band_pool_set_bands(0);
            }
        }
        // The last round leaves the pool running, so it is stopped here before the next size or
        // test.
        band_pool_stop();
    }
}

// The row-range forms of the counted operations, each over a frame of an odd number of pixels cut
// into uneven runs of rows, give the bytes of the whole-frame call: the frame's last pixel (left
// by the whole-frame calls that go in pairs) stays as it was, and the guard after it too.
uint32_t rows_ramp[2304];

TEST(PixelOpsRows, RowRangesGiveTheWholeFrameBytes) {
    std::mt19937 rng(4242);
    RenderSize size(37, 9);
    const int n = 37 * 9;
    Frames f(rng, n);
    // The members are plain function pointers, which only lambdas without captures convert to.
    // That is why the ramp is a namespace-scope array and not a local of the test.
    struct RowsCase {
        const char* name;
        void (*whole)(uint32_t* dst, const uint32_t* src, int level);
        void (*rows)(uint32_t* dst, const uint32_t* src, int level, int y0, int y1);
    };
    const RowsCase cases[] = {
        {"blend_const", [](uint32_t* d, const uint32_t* s, int l) { mmx_blend_const(d, s, l, -1); }, mmx_blend_const_rows},
        {"add_crossfade", [](uint32_t* d, const uint32_t* s, int l) { mmx_add_crossfade(d, s, l, -1); }, mmx_add_crossfade_rows},
        {"add_fold_crossfade", [](uint32_t* d, const uint32_t* s, int l) { mmx_add_fold_crossfade(d, s, l, -1); },
         mmx_add_fold_crossfade_rows},
        {"add_saturate", [](uint32_t* d, const uint32_t* s, int) { mmx_add_saturate(d, s, -1); },
         [](uint32_t* d, const uint32_t* s, int, int y0, int y1) { mmx_add_saturate_rows(d, s, y0, y1); }},
        {"sub_saturate", [](uint32_t* d, const uint32_t* s, int) { mmx_sub_saturate(d, s, -1); },
         [](uint32_t* d, const uint32_t* s, int, int y0, int y1) { mmx_sub_saturate_rows(d, s, y0, y1); }},
        {"dif_crossfade", mmx_dif_crossfade, mmx_dif_crossfade_rows},
        {"multiply_crossfade", mmx_multiply_crossfade, mmx_multiply_crossfade_rows},
        {"blend_luma_ramp", [](uint32_t* d, const uint32_t* s, int l) { mmx_blend_luma_ramp(rows_ramp, d, s, l, -1); },
         [](uint32_t* d, const uint32_t* s, int l, int y0, int y1) { mmx_blend_luma_ramp_rows(rows_ramp, d, s, l, y0, y1); }},
    };
    // a ramp of no formula, so the levels come from the table, some past 256
    for (int i = 0; i < 2304; i++) rows_ramp[i] = uint32_t((i * 7) % 300) * 0x00010001u;
    // Neighbouring entries form the ranges y0 up to but not including y1, so {0, 1, 4, 9} means
    // rows 0, 1 to 3 and 4 to 8. Rows are 37 pixels wide, so a cut after row 0 falls at pixel 37,
    // in the middle of a pair of the whole-frame call.
    const std::vector<int> cuts[] = {{0, 9}, {0, 1, 4, 9}, {0, 2, 3, 5, 8, 9}, {0, 8, 9}};
    for (const RowsCase& c : cases)
        for (int level : {1, 100, 200}) {
            std::vector<uint32_t> whole = f.a;
            c.whole(whole.data(), f.src.data(), level);
            for (const std::vector<int>& cut : cuts) {
                std::vector<uint32_t> parts = f.a;
                // The ranges run one after another on the same buffer, so a row done twice or left
                // out would show in the comparison.
                for (size_t k = 0; k + 1 < cut.size(); k++) c.rows(parts.data(), f.src.data(), level, cut[k], cut[k + 1]);
                expect_same(parts, whole, std::string(c.name) + " level " + std::to_string(level) + " in " +
                                              std::to_string(cut.size() - 1) + " parts");
            }
        }
}

// Identity tables keep the alpha of dst and take B, G, R of src.
TEST(PixelOpsTables, IdentityCopiesTheColourBytes) {
    RenderSize size(2, 1);
    // The source alphas, 0x55 and 0xFF, differ from the target's, so an alpha copied from the
    // source would be noticed.
    uint32_t dst[2] = {0xAA000000u, 0x11223344u}, src[2] = {0x55667788u, 0xFF010203u};
    uint8_t ident[256];
    for (int k = 0; k < 256; k++) ident[k] = uint8_t(k);
    mmx_colour_tables(dst, src, ident, ident, ident);
    EXPECT_EQ(dst[0], 0xAA667788u);
    EXPECT_EQ(dst[1], 0x11010203u);
}

#if defined(PIXEL_OPS_HAVE_AVX2)
// Runs the two plain-load helpers and the instruction on the same eight indices. It is kept apart
// from the test so that its AVX2 code is reached only after the processor check. The unaligned
// loads and stores are needed because the callers' arrays are ordinary locals.
PIXEL_AVX2 void gather_both(const int32_t* base, const uint16_t* halves, const int32_t* index, int32_t* plain,
                            int32_t* instruction, int32_t* plain16) {
    const __m256i i = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(plain), gather8(base, i));
    // Scale 4 turns an index into a byte offset for 32-bit entries.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(instruction), _mm256_i32gather_epi32(base, i, 4));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(plain16), gather8_u16(halves, i));
}

// The plain loads give what the gather instruction gives, in lane order, for indices on both
// sides of the base; the 16-bit form gives each entry zero-extended.
TEST(PixelAvx2, Gather8IsTheGatherInstruction) {
    if (!form_machine_has(SIMD_AVX2, 0)) GTEST_SKIP() << "no AVX2 on this processor";
    std::vector<int32_t> table(4096);
    // Multiplying by an odd number modulo 2^32 gives 4096 different entries, so a wrong index
    // cannot yield the right value by chance.
    for (size_t k = 0; k < table.size(); k++) table[k] = (int32_t)(k * 2654435761u);
    std::vector<uint16_t> table16(4096);
    // Values run from 65535 down to 12300 without wrapping. More than half are above 32767, where
    // a sign extension would give a negative number.
    for (size_t k = 0; k < table16.size(); k++) table16[k] = (uint16_t)(65535 - k * 13);
    // The base sits in the middle of the table, so indices from -2048 to 2047 all stay inside it.
    const int32_t* base = table.data() + 2048;
    const uint16_t* base16 = table16.data() + 2048;
    std::mt19937 rng(9);
    for (int round = 0; round < 200; round++) {
        int32_t index[8], plain[8], instruction[8], plain16[8];
        // The cast comes before the subtraction; in unsigned arithmetic the lower half would wrap
        // instead of going negative.
        for (int32_t& i : index) i = (int32_t)(rng() % 4096) - 2048;
        gather_both(base, base16, index, plain, instruction, plain16);
        for (int l = 0; l < 8; l++) {
            ASSERT_EQ(plain[l], instruction[l]) << round << " lane " << l;
            ASSERT_EQ(plain[l], base[index[l]]);
            ASSERT_EQ(plain16[l], (int32_t)base16[index[l]]) << round << " lane " << l;
        }
    }
}
#endif

}  // namespace
