/*
 * Checks the loading of a spectrum track and the choice of the spectrum that belongs to a show
 * time. Tracks are built in memory, written to a temporary folder and loaded into the global
 * fft_data; fft_pick then sets the index that fft_current_frame reads. A test that loads a track
 * frees it at the end, since the data would outlive the test.
 */
#include "base/fft.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/pack_format.h"
#include "tests/support/temp_dir.h"

namespace {

// count, the stamps, then count x 1024 values; spectrum i holds i + 1 + bin / 1024 in every bin.
std::vector<uint8_t> track(int32_t count, const std::vector<int32_t>& stamps, int spectra) {
    std::vector<uint8_t> file(4);
    // The count is written as given and not taken from the stamps or spectra, so a test can build
    // a file that contradicts itself.
    pack_put_u32(file.data(), (uint32_t)count);
    for (int32_t t : stamps) {
        uint8_t b[4];
        pack_put_u32(b, (uint32_t)t);
        file.insert(file.end(), b, b + 4);
    }
    for (int i = 0; i < spectra; i++)
        for (int bin = 0; bin < FFT_BINS; bin++) {
            // Multiples of 1/1024 this small are exact in a float, so the tests can compare with
            // == and tell both spectrum and bin from the value.
            float v = (float)(i + 1) + bin / 1024.0f;
            uint8_t b[4];
            memcpy(b, &v, 4);
            file.insert(file.end(), b, b + 4);
        }
    return file;
}

}  // namespace

TEST(Spectrum, PicksTheFirstStampAtOrAfterShowTime) {
    TempDir dir;
    dir.write("dat/fft_50.data", track(3, {0, 20, 40}, 3));
    ASSERT_EQ(fft_load(FFT_TRACK_NAME), 0);
    ASSERT_EQ(fft_data.count, 3);
    const struct {
        int show_time;
        int index;
    } cases[] = {{-100, 0}, {0, 0}, {1, 1}, {19, 1}, {20, 1}, {21, 2}, {40, 2}, {41, 2}, {100000, 2}};
    for (const auto& c : cases) {
        fft_pick(c.show_time);
        EXPECT_EQ(fft_data.spectrum_index, c.index) << c.show_time;
        EXPECT_EQ(fft_current_frame()[0], (float)(c.index + 1)) << c.show_time;
        // The last bin shows that the frame covers one whole spectrum and does not run into the
        // next.
        EXPECT_EQ(fft_current_frame()[1023], (float)(c.index + 1) + 1023 / 1024.0f);
    }
    fft_free();
}

TEST(Spectrum, TimeBeforeTheFirstStampAndEqualStamps) {
    TempDir dir;
    dir.write("dat/fft_50.data", track(4, {100, 200, 200, 300}, 4));
    ASSERT_EQ(fft_load(FFT_TRACK_NAME), 0);
    fft_pick(0);
    EXPECT_EQ(fft_data.spectrum_index, 0);
    fft_pick(200);
    EXPECT_EQ(fft_data.spectrum_index, 1);  // the first of two equal stamps
    fft_pick(201);
    // Both stamps of 200 are too early for 201, so the choice jumps from index 1 to 3.
    EXPECT_EQ(fft_data.spectrum_index, 3);
    fft_free();
}

TEST(Spectrum, RefusesTracksThatDoNotFitTheirCount) {
    const struct {
        const char* what;
        std::vector<uint8_t> file;
    } cases[] = {
        {"count larger than the data", track(5, {0, 20, 40}, 3)},
        {"count zero", track(0, {}, 0)},
        {"count negative", track(-1, {0}, 1)},
        {"stamps going back", track(3, {0, 40, 20}, 3)},
        {"three bytes", {1, 0, 0}},
    };
    // Count 5 needs 4 + 5 * 4 + 5 * 4096 = 20504 bytes, but the file has 4 + 12 + 12288 = 12304.
    // Equal stamps load, as the test above shows; falling ones do not.
    for (const auto& c : cases) {
        TempDir dir;
        dir.write("dat/fft_50.data", c.file);
        EXPECT_EQ(fft_load(FFT_TRACK_NAME), -1) << c.what;
        EXPECT_EQ(fft_data.count, 0) << c.what;
    }
    TempDir dir;
    EXPECT_EQ(fft_load(FFT_TRACK_NAME), -1);
}

TEST(Spectrum, WithoutATrackTheFrameIsSilent) {
    // Drops whatever an earlier test loaded; the frame must then still be a readable array of
    // zeros, so callers need no null check.
    fft_free();
    fft_pick(1234);
    const float* frame = fft_current_frame();
    ASSERT_NE(frame, nullptr);
    for (int i = 0; i < FFT_BINS; i++) {
        ASSERT_EQ(frame[i], 0.0f) << i;
    }
}
