// TILE's crossfade steps: each form against the scalar reference on odd frame sizes inside guard
// words, with bands narrower than half the frame, reaching the middle, and wider than the frame.
#include <random>

#include "base/frame.h"
#include "forms/form_check.h"
#include "posteffects/fx_zoom.h"
#include "support/module_harness.h"

namespace {

const int tile_sizes[][2] = {{1, 1}, {2, 3}, {5, 4}, {17, 9}, {33, 31}, {64, 7}, {127, 65}, {129, 40}};
const int tile_bands[] = {1, 2, 3, 4, 8, 16, 17, 33, 64, 255};

// run(fn, frame, nc or nr, step, w, h) on the same random frame through both forms: the same
// bytes, nothing written outside the frame.
template <class Fn, class Run>
void same_tile(const char* family, const Form<Fn> (&rows)[FX_TILE_FORMS], Run&& run) {
    forms_walk(family, rows, [&](Fn form, Fn reference) {
        std::mt19937 rng(0x711E);
        for (const auto& sz : tile_sizes) {
            const int w = sz[0], h = sz[1];
            use_render_size(w, h);
            for (int n : tile_bands) {
                const size_t pixels = (size_t)w * h;
                Guarded<uint32_t> a(pixels), b(pixels);
                for (size_t i = 0; i < pixels; i++) a.data()[i] = b.data()[i] = rng();
                const uint32_t step = 0xFF0000u / (uint32_t)n;
                run(form, a.data(), n, step, w, h);
                run(reference, b.data(), n, step, w, h);
                ASSERT_TRUE(a.intact()) << w << "x" << h << " band " << n;
                ASSERT_TRUE(std::equal(b.data(), b.data() + pixels, a.data())) << w << "x" << h << " band " << n;
            }
        }
        restore_render_size();
    });
}

TEST(FxZoomForms, TileStepsGiveTheReferenceBytes) {
    // the columns' step on every row and on a range that leaves the first and last rows
    same_tile("fx_tile_columns_form", fx_tile_columns_forms,
              [](FxTileColumnsFn fn, uint32_t* f, int n, uint32_t step, int w, int h) {
                  const int nc = n < w ? n : w;
                  fn(f, nc, step, 0, h);
                  if (h > 2) fn(f, nc, step, 1, h - 1);
              });
    // the rows' step on every column and on a range from an odd column to one short of the end
    same_tile("fx_tile_rows_form", fx_tile_rows_forms,
              [](FxTileRowsFn fn, uint32_t* f, int n, uint32_t step, int w, int h) {
                  const int nr = n < h ? n : h;
                  fn(f, nr, step, 0, w);
                  if (w > 2) fn(f, nr, step, 1, w - 1);
              });
}

}  // namespace
