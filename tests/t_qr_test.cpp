#include "sources/scenes/t_qr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/band_pool.h"
#include "base/frame.h"
#include "gfx/gfxlib.h"
#include "tests/forms/form_check.h"
#include "tests/support/log_capture.h"
#include "tests/support/module_harness.h"
#include "tests/support/temp_dir.h"

namespace {

class Qr : public ModuleTest<TQrParams> {
protected:
    Qr() : ModuleTest(t_qr_dispatch) {}
    std::vector<uint32_t> target;
    void SetUp() override {
        use_render_size(640, 360);
        coltab_formula_once();
        reset_params();
        target = frame_buffer(0x55555555u);
        frame = target.data();
    }
    void TearDown() override {
        band_pool_set_bands(0);
        band_pool_stop();
        picture_free(&qrdata.qr);
        restore_render_size();
        show_time = 0;
    }
    // With a pool running, the banded form is drawn in each of these counts of the pool's bands
    // (the reference in one); empty: in the pool's own.
    std::vector<int> pool_bands;
    // The frame drawn by the reference (the scalar level) and by the banded form (the machine's
    // best, left in banded); the count of pixels where they differ, summed over the pool's band
    // counts.
    int forms_differ(std::vector<uint32_t>* banded = nullptr) {
        const auto draw = [&](int level) {
            LevelScope scope(level);
            target = frame_buffer(0x55555555u);
            frame = target.data();
            render();
            return target;
        };
        if (!pool_bands.empty()) band_pool_set_bands(1);
        const std::vector<uint32_t> ref = draw(SIMD_SCALAR);
        int differ = 0;
        for (size_t k = 0; k < std::max<size_t>(pool_bands.size(), 1); k++) {
            if (!pool_bands.empty()) band_pool_set_bands(pool_bands[k]);
            const std::vector<uint32_t> got = draw(plat_cpu()->level);
            for (size_t i = 0; i < ref.size(); i++) differ += ref[i] != got[i];
            if (banded) *banded = got;
        }
        return differ;
    }
    void draws_the_reference_bytes();
    void keeps_to_the_reference_frame_after_frame();
};

TEST_F(Qr, ResetAndLines) {
    EXPECT_EQ(sizeof(TQrParams), 24u);
    EXPECT_EQ(params.colour_r, 192);
    EXPECT_EQ(params.phase, 0.0f);
    read("qr,5");
    read("qr_only,1");
    EXPECT_EQ(params.qr, 1);
    EXPECT_EQ(write(), (std::vector<std::string>{"qr,1", "qr_only,1"}));
}

TEST_F(Qr, PhaseWrapsEveryFiveThousand) {
    const float cases[][3] = {{0, 20, 5}, {4999, 20, 4}, {5000, 0, 5000}, {4996, 16, 5000}, {4000, 255, 4063.75f}};
    for (auto& c : cases) {
        params.phase = c[0];
        tick((int)c[1]);
        EXPECT_FLOAT_EQ(params.phase, c[2]) << c[0];
    }
}

TEST_F(Qr, QrOnlyWithoutQrLeavesTheFrame) {
    params.qr_only = 1;
    render();
    for (int i = 0; i < 640 * 360; i++) {
        ASSERT_EQ(frame[i], 0x55555555u) << i;
    }
}

// Fully open, the strips join into the whole picture, centred; the frames around it only while
// the phase is strictly inside 1000..4000.
TEST_F(Qr, OpenCodeIsWholeAndFramedInsideItsHold) {
    make_picture32(&qrdata.qr, 40, 30, [](int c, int r) { return 0xFF000000u | (uint32_t)(r * 40 + c); });
    params.qr = 1;
    params.qr_only = 1;
    // strip levels at 125 ms: 50 sin(2 pi 125 / 2000) + 50 sin(2 pi (125 - y) / 500) + 250, above 255 for y 0..32
    show_time = 125;
    for (float phase : {1000.0f, 2000.0f, 4000.0f}) {
        params.phase = phase;
        render();
        const int x0 = (640 - 40) / 2, y0 = (360 - 30) / 2;
        EXPECT_EQ(frame[(y0 + 0) * 640 + x0] & 0xFFFFFF, 0u) << phase;
        EXPECT_EQ(frame[(y0 + 29) * 640 + x0 + 39] & 0xFFFFFF, 29u * 40 + 39) << phase;
        // the white frames around the code, on black
        const bool framed = phase > 1000 && phase < 4000;
        int lit = 0;
        for (int y = 0; y < 360; y++)
            for (int x = 0; x < 640; x++)
                if ((x < x0 || x >= x0 + 40 || y < y0 || y >= y0 + 30) && (frame[y * 640 + x] & 0xFFFFFF)) lit++;
        EXPECT_EQ(lit > 0, framed) << phase;
    }
}

TEST_F(Qr, ShortLinesPictureReadsZeroes) {
    TempDir dir;
    LogCapture log;
    module_load(t_qr_dispatch, "t_qr");
    EXPECT_TRUE(log.has("> t_qr < lines.tga holds 0 of 9000 bytes; the rest read as 0"));
    for (uint8_t b : qrdata.line_bytes) {
        ASSERT_EQ(b, 0);
    }
    render();  // background with every picture missing: the fill alone
    EXPECT_EQ(frame[100] & 0xFFFFFF, 0xC0C0C0u);
}

// The banded form against the reference, pixel for pixel: sizes whose widths leave columns over
// the eight-column steps and whose heights end in part of a band, random data bytes (so both
// colours of scan lines, at every alpha), pictures of clear, opaque and half-clear pixels at
// levels below 255 and at 255, times that move the code and the stripes off the frame edges, and
// the QR code's frames (their flat sides in lanes) inside and across the frame's edges.
void Qr::draws_the_reference_bytes() {
    uint32_t seed = 99;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    auto texel = [&](int, int) {
        const uint32_t v = next(), a = v >> 24;
        const uint32_t alpha = a < 96 ? 0u : a < 160 ? 255u : (v >> 16) & 0xFF;
        return (next() & 0x00FFFFFFu) | alpha << 24;
    };
    for (uint8_t& b : qrdata.line_bytes) b = (uint8_t)(next() >> 24);
    make_picture32(&qrdata.code_col, 64, 1500, texel);
    make_picture32(&qrdata.code, 120, 900, texel);
    make_picture32(&qrdata.stripe, 64, 500, texel);
    make_picture32(&qrdata.qr, 50, 40, texel);
    // qr_only 1: the code and its frames alone; the small frames clip the frames around the code
    const struct {
        int w, h, time, qr, qr_only;
    } cases[] = {{640, 360, 0, 0, 0},   {643, 361, 12345, 1, 0}, {1280, 720, 77777, 1, 0}, {333, 250, 5000, 1, 0},
                 {200, 37, 161803, 1, 0}, {1280, 720, 219999, 0, 0}, {61, 45, 4321, 1, 1}, {640, 360, 999, 1, 1}};
    for (const auto& c : cases) {
        use_render_size(c.w, c.h);
        params.qr = (uint8_t)c.qr;
        params.qr_only = (uint8_t)c.qr_only;
        params.phase = 2000.0f;
        params.colour_b = 17, params.colour_g = 200, params.colour_r = 96;
        show_time = c.time;
        std::vector<uint32_t> banded;
        EXPECT_EQ(forms_differ(&banded), 0) << c.w << " x " << c.h << " at " << c.time;
        EXPECT_NE(banded[c.w / 2 + (c.h / 2) * c.w], 0x55555555u);
    }
    picture_free(&qrdata.code_col);
    picture_free(&qrdata.code);
    picture_free(&qrdata.stripe);
    memset(qrdata.line_bytes, 0, sizeof qrdata.line_bytes);
}

// Played frame after frame, the banded form keeps to the reference: the scan lines' offsets and
// the pictures move between frames, the QR code assembles (phases through 0..1000 and into the
// hold), band ends fall inside and at the edges of the 64-row bands, widths leave sixteen-column
// steps short, and pictures are clear in 8 x 8 blocks as text is. Code columns and stripes of
// widths that are not whole blocks put the blits' eight-pixel units across two blocks and leave
// them short.
void Qr::keeps_to_the_reference_frame_after_frame() {
    uint32_t seed = 4242;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    auto blocks = [&](int c, int r) {
        const uint32_t v = next(), ink = (((uint32_t)(c / 8) * 2654435761u) ^ ((uint32_t)(r / 8) * 40503u)) % 5 == 0;
        return (v & 0x00FFFFFFu) | (ink ? (c % 8 == 0 || r % 8 == 0 ? v >> 24 : 255u) : 0u) << 24;
    };
    for (uint8_t& b : qrdata.line_bytes) b = (uint8_t)(next() >> 24);
    make_picture32(&qrdata.code, 300, 1600, blocks);
    make_picture32(&qrdata.qr, 90, 90, [&](int, int) { return next() | 0xFF000000u; });
    const struct {
        int w, h, time, b, g, r, qr;
        float phase;
    } cases[] = {{1280, 720, 12345, 192, 192, 192, 1, 0.0f}, {1281, 129, 90000, 0, 0, 0, 1, 960.0f},
                 {175, 64, 33333, 255, 255, 255, 0, 0.0f},   {97, 65, 180000, 5, 250, 60, 1, 3990.0f},
                 {720, 127, 1, 200, 10, 130, 1, 4980.0f}};
    const struct {
        int code_col_w, code_col_h, stripe_w, stripe_h;
    } sizes[] = {{64, 3000, 64, 700}, {61, 2000, 45, 600}};
    for (const auto& z : sizes) {
        make_picture32(&qrdata.code_col, z.code_col_w, z.code_col_h, blocks);
        make_picture32(&qrdata.stripe, z.stripe_w, z.stripe_h, blocks);
        for (const auto& c : cases) {
            use_render_size(c.w, c.h);
            params.qr = (uint8_t)c.qr;
            params.qr_only = 0;
            params.phase = c.phase;
            params.colour_b = c.b, params.colour_g = c.g, params.colour_r = c.r;
            show_time = c.time;
            for (int f = 0; f < 5; f++) {
                EXPECT_EQ(forms_differ(), 0) << c.w << " x " << c.h << " at " << show_time << " phase " << params.phase
                                     << " code columns " << z.code_col_w << " wide";
                tick(40);
                show_time += 40;
            }
        }
    }
    picture_free(&qrdata.code_col);
    picture_free(&qrdata.code);
    picture_free(&qrdata.stripe);
    memset(qrdata.line_bytes, 0, sizeof qrdata.line_bytes);
}

TEST_F(Qr, BandedFormDrawsTheReferenceBytes) {
    if (plat_cpu()->level < SIMD_AVX2) GTEST_SKIP() << "no banded form on this processor";
    draws_the_reference_bytes();
}

TEST_F(Qr, BandedFormKeepsToTheReferenceFrameAfterFrame) {
    if (plat_cpu()->level < SIMD_AVX2) GTEST_SKIP() << "no banded form on this processor";
    keeps_to_the_reference_frame_after_frame();
}

// The bands on a pool of four threads, cut into as many bands as there are threads, fewer and
// more, the 64-row bands shared out unevenly: the same bytes.
TEST_F(Qr, BandedFormOnThePoolDrawsTheReferenceBytes) {
    if (plat_cpu()->level < SIMD_AVX2) GTEST_SKIP() << "no banded form on this processor";
    band_pool_start(4);
    pool_bands = {1, 2, 3, 7, 16};
    draws_the_reference_bytes();
    keeps_to_the_reference_frame_after_frame();
}

}  // namespace
