// VERTICAL 3D's line forms on frames that are noise in some rows and smooth ramps in others, where
// the extrusions reach far across the band edges: run band by band, every form gives the scalar
// reference's whole frame, writes only its band and keeps the per-channel type's alpha.
#include <random>
#include <string>
#include <vector>

#include "forms/form_check.h"
#include "posteffects/fx_relief.h"
#include "tests/support/module_harness.h"

namespace {

// Noise in the rows from `noisy0` to `noisy1`, elsewhere ramps that climb a value a row or two
// (every channel value, and so every height, appears), with a step where the columns' blocks meet.
std::vector<uint32_t> mixed_picture(int w, int h, int noisy0, int noisy1, std::mt19937& rng) {
    std::vector<uint32_t> f((size_t)w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint32_t p;
            if (y >= noisy0 && y < noisy1) {
                p = (uint32_t)rng();
            } else {
                const uint32_t b = (uint32_t)(y + x / 3) & 255, g = (uint32_t)(2 * y) & 255;
                const uint32_t r = (x / 24) % 2 ? 220u : 30u;
                p = b | g << 8 | r << 16 | (uint32_t)(x & 255) << 24;
            }
            f[(size_t)y * w + x] = p;
        }
    return f;
}

TEST(FxVertical3dFamily, BandsOfNoiseAndRampsGiveTheWholeFrame) {
    forms_walk("fx_vertical3d_lines", fx_vertical3d_lines_forms, [](FxVertical3dLines form, FxVertical3dLines ref) {
        std::mt19937 rng(2026);
        const struct {
            int w, h, noisy0, noisy1;
        } frames[] = {
            {77, 301, 100, 200},   // noise in the middle
            {1283, 97, 0, 40},     // noise on top, wider than a span of columns many times
            {200, 530, 300, 530},  // noise at the bottom
            {65, 260, 0, 260},     // noise only
            {129, 260, 260, 260},  // ramps only
        };
        for (const auto& f : frames) {
            use_render_size(f.w, f.h);
            const std::vector<uint32_t> src = mixed_picture(f.w, f.h, f.noisy0, f.noisy1, rng);
            for (int per_channel : {0, 1})
                for (int level : {1, 60, 255}) {
                    const uint32_t fill = (uint32_t)rng();
                    Guarded<uint32_t> want((size_t)f.w * f.h, fill);
                    ref(want.data(), src.data(), level, per_channel, 0, f.w, 0, f.h);
                    for (int band : {f.h, 1, 7, 64, 97}) {
                        Guarded<uint32_t> got((size_t)f.w * f.h, fill);
                        for (int y0 = 0; y0 < f.h; y0 += band) {
                            const int y1 = y0 + band < f.h ? y0 + band : f.h;
                            form(got.data(), src.data(), level, per_channel, 0, f.w, y0, y1);
                        }
                        ASSERT_EQ(got.all, want.all) << f.w << "x" << f.h << " bands of " << band << " level " << level
                                                     << " per channel " << per_channel;
                    }
                    // one band alone leaves the rows round it as they were
                    Guarded<uint32_t> part((size_t)f.w * f.h, fill);
                    const int b0 = f.h / 3, b1 = f.h / 3 + 11;
                    form(part.data(), src.data(), level, per_channel, 0, f.w, b0, b1);
                    for (int y = 0; y < f.h; y++)
                        for (int x = 0; x < f.w; x++) {
                            const size_t i = (size_t)y * f.w + x;
                            const uint32_t expect = y >= b0 && y < b1 ? want.data()[i] : fill;
                            ASSERT_EQ(part.data()[i], expect) << "pixel " << x << "," << y << " level " << level;
                        }
                    ASSERT_TRUE(part.intact());
                }
        }
        restore_render_size();
    });
}

// A single white pixel on the bottom row of black stands h(765) + 1 rows tall at every level, with
// noise in every other column.
TEST(FxVertical3dFamily, AWhitePixelInNoiseStandsItsHeight) {
    forms_walk("fx_vertical3d_lines", fx_vertical3d_lines_forms, [](FxVertical3dLines form, FxVertical3dLines ref) {
        const int w = 40, h = 300, x = 21;
        use_render_size(w, h);
        std::mt19937 rng(5);
        std::vector<uint32_t> src((size_t)w * h);
        for (auto& p : src) p = (uint32_t)rng() & 0x00FFFFFFu;
        for (int y = 0; y < h; y++) src[(size_t)y * w + x] = 0;
        src[(size_t)(h - 1) * w + x] = 0x00FFFFFFu;
        const struct {
            int level, tall;
        } cases[] = {{1, 2}, {60, 61}, {128, 129}, {255, 256}};
        for (const auto& c : cases) {
            Guarded<uint32_t> want((size_t)w * h, 0), got((size_t)w * h, 0);
            ref(want.data(), src.data(), c.level, 0, 0, w, 0, h);
            form(got.data(), src.data(), c.level, 0, 0, w, 0, h);
            ASSERT_EQ(got.all, want.all) << "level " << c.level;
            int tall = 0;
            for (int y = 0; y < h; y++) tall += got.data()[(size_t)y * w + x] == 0x00FFFFFFu;
            EXPECT_EQ(tall, c.tall) << "level " << c.level;
        }
        restore_render_size();
    });
}

}  // namespace
