/*
 * Checks the blur, emboss, extrusion, pixelate, contour, histogram and anaglyph passes on small
 * frames with known results, and against scalar reference kernels. The fixture sets the global
 * render size, lends its own buffer to work_frames[1] and keeps a parameter state; run hands state
 * and frame to a pass and returns the frame pointer the pass leaves. Some passes swap the frame
 * with the work frame, so results are read through that pointer and the work pointer is put back
 * between cases. The render size must be set before a frame is built. Guard words around the
 * pixels reveal stray writes.
 */
#include "posteffects/fx_anaglyph.h"
#include "posteffects/fx_blur.h"
#include "posteffects/fx_histogram.h"
#include "posteffects/fx_pixelate.h"
#include "posteffects/fx_relief.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "base/band_pool.h"
#include "base/frame.h"
#include "base/pack.h"
#include "gfx/gfxlib.h"
#include "gfx/pixel_ops.h"
#include "posteffects/fx_geometry.h"
#include "posteffects/posteffects.h"
#include "tests/forms/form_check.h"
#include "tests/support/module_harness.h"
#include "tests/support/temp_dir.h"
#include "tools/tga_write.h"

namespace {

// Any word can serve here as long as the passes are unlikely to produce it. The guard checks and
// the whole-store comparisons both rely on it staying untouched.
constexpr uint32_t GUARD = 0xA5C3E1F7u;
// 64 pixels are 256 bytes on each side, so an overrun by a full 64-byte vector store still lands
// in the guard and not in foreign memory.
constexpr int GUARD_PIXELS = 64;

// A frame of the render size with guard bands before and after it (and the spare row).
struct GuardedFrame {
    // Laid out as guard, pixels, one spare row, guard. At 24 x 16 that is 64 + 384 + 24 + 64 = 536
    // words.
    std::vector<uint32_t> store;
    size_t pixels;
    // Reads the render size once, at construction. A frame built before a call of size keeps the
    // old length while at and px already use the new width, so size has to come first.
    explicit GuardedFrame(uint32_t fill = 0) {
        pixels = frame_pixels();
        store.assign(pixels + render_width + 2 * GUARD_PIXELS, GUARD);
        for (size_t i = 0; i < pixels + render_width; i++) store[GUARD_PIXELS + i] = fill;
    }
    uint32_t* data() { return store.data() + GUARD_PIXELS; }
    uint32_t& at(int x, int y) { return data()[(size_t)y * render_width + x]; }
    // Walks in from both ends at once. The spare row after the last line is not part of the guard,
    // so a pass that writes there is not reported here; only comparisons of the whole store see
    // it.
    bool guards_intact() const {
        for (int i = 0; i < GUARD_PIXELS; i++)
            if (store[i] != GUARD || store[store.size() - 1 - i] != GUARD) return false;
        return true;
    }
};

// Blue is the lowest byte, then green, red and alpha, so channel 0 in the histogram tests is blue.
// The arguments are not masked: each must be 0 to 255 or it spills into the next channel.
uint32_t rgb(int r, int g, int b, int a = 0) { return (uint32_t)b | (uint32_t)g << 8 | (uint32_t)r << 16 | (uint32_t)a << 24; }
// Alpha is 0 here, so an expected grey value also demands that the pass leaves or writes alpha 0.
uint32_t grey(int v) { return rgb(v, v, v); }

// Every test gets a fresh module in a scratch folder, the formula blend table and slot 1's work frame.
class FxBlur : public ::testing::Test {
protected:
    TempDir dir;
    // The buffer behind work_frames[1]. After an exchanging pass the result lies in here and the
    // global points at the test's own frame.
    std::vector<uint32_t> work;
    uint32_t* saved_work = nullptr;
    // The test's copy of the module's parameters. Tests change this copy, and run passes its
    // address, so whatever a pass writes into its parameters shows up here too.
    PosteffectState state;

    // Sets the global size and refills the work buffer with one row to spare. Assigning may move
    // the vector's memory, so the global pointer is set again each time. The fill value makes
    // pixels that a pass left alone easy to recognise.
    void size(int w, int h) {
        use_render_size(w, h);
        work.assign((size_t)w * (h + 1), 0xDEADBEEFu);
        work_frames[1] = work.data();
    }
    void SetUp() override {
        // Has to be saved before size is called below, because size overwrites the global pointer.
        saved_work = work_frames[1];
        coltab_formula_once();
        size(24, 16);
    }
    void TearDown() override {
        // The work vector dies with the fixture, so the global must stop pointing into it before
        // the next test runs.
        work_frames[1] = saved_work;
        restore_render_size();
    }
    // Sends load and then reset for slot 1, clearing the call in between so that nothing from the
    // first message reaches the second. It also replaces state, so parameters set earlier are lost
    // and must be set again afterwards. Tests that use the emboss light need this call; SetUp does
    // not make it.
    void init_module() {
        ModuleCall call;
        memset(&call, 0, sizeof call);
        posteffects_entry(MODULE_MSG_LOAD, &call);
        memset(&call, 0, sizeof call);
        call.slot = 1;
        posteffects_entry(MODULE_MSG_RESET, &call);
        state = posteffect_working_state;
    }
    // Takes fresh parameters from a reset of slot POSTEFFECT_INSTANCES and sends no load message,
    // so slot 1 is not the one being reset. It is enough for passes that depend only on their
    // parameters.
    void defaults() {
        ModuleCall call;
        memset(&call, 0, sizeof call);
        call.slot = POSTEFFECT_INSTANCES;
        posteffects_reset(&call);
        state = posteffect_working_state;
    }
    // One apply on the frame through the call a chain run would make; the frame the chain goes on with.
    uint32_t* run(PosteffectApply apply, uint32_t* frame) {
        // The frame parameter is a local copy and the call holds its address. When a pass
        // exchanges frames it changes this copy, so the caller's own pointer still names the old
        // frame and only the return value names the result.
        ModuleCall call;
        memset(&call, 0, sizeof call);
        call.slot = 1;
        call.params = &state;
        call.frame = &frame;
        call.chain = -1;
        apply(&call);
        return frame;
    }
};

// Uses the current render width as the row step, so it fits both the test's frame and the work
// frame, but only until size is called again.
uint32_t px(const uint32_t* f, int x, int y) { return f[(size_t)y * render_width + x]; }

// ---- one table of known frames for the family ----

struct Probe {
    // One pixel to look at and the full 32-bit value it must have, alpha included.
    int x, y;
    uint32_t value;
};
// One known frame: picture gives each input pixel, set changes the default parameters, and probes
// list the output pixels to compare. The size belongs to the case because tile and border results
// depend on it.
struct RowCase {
    const char* name;
    PosteffectApply apply;
    int w, h;
    std::function<uint32_t(int x, int y)> picture;
    std::function<void(PosteffectState&)> set;
    std::vector<Probe> probes;
};

// A level of 200 divides evenly by 4 and 8, which gives the 50 and 25 of the first blur cases
// without rounding.
uint32_t dot(int x, int y) { return x == 10 && y == 10 ? grey(200) : 0; }
// The last grey column is 11 and the first black one is 12, so the contour cases expect their mark
// at column 11.
uint32_t edge_grey_left(int x, int y) { return x < 12 ? grey(100) : 0; }

// Each case starts from default parameters and a newly drawn frame, so the order of the cases does
// not matter. Only the listed probes are compared; other pixels may change unnoticed, and the
// comparisons with the reference kernels further down cover those.
TEST_F(FxBlur, KnownFramesGiveTheRowsExactPixels) {
    // Some of the numbers: gausian 2 spreads 200 over 16 pixels, 12.5, which is cut to 12. Emboss
    // blur divides each sample by eight before it sums, so 100 gives 8 x 12 = 96, 50 gives 48 and
    // 20 gives 16. Emboss at level 64 leaves the flat light at 128, and half way between 100 and
    // 128 is 114. In pix. interpol a 4 x 4 tile holds blue values 0 to 15, whose mean of 7.5 is
    // cut to 7; the outline doubles the mean, giving 14 for blue and 255 for red, where 400 is
    // held.
    const RowCase cases[] = {
        {"blur 1 spreads a dot to its four neighbours", fx_blur_apply, 24, 16, dot,
         [](auto& s) { s.blur = 1, s.blur_size = 1; },
         {{9, 10, grey(50)}, {11, 10, grey(50)}, {10, 9, grey(50)}, {10, 11, grey(50)}, {10, 10, 0}, {9, 9, 0}}},
        {"blur 2 averages the eight neighbours", fx_blur_apply, 24, 16, dot,
         [](auto& s) { s.blur = 1, s.blur_size = 2; },
         {{9, 9, grey(25)}, {11, 11, grey(25)}, {10, 11, grey(25)}, {10, 10, 0}, {8, 10, 0}}},
        {"blur 3 reaches only its own row and those below", fx_blur_apply, 24, 16, dot,
         [](auto& s) { s.blur = 1, s.blur_size = 3; },
         {{12, 10, grey(25)}, {10, 9, grey(25)}, {10, 8, grey(25)}, {11, 9, grey(50)}, {9, 9, grey(50)},
          {10, 11, 0}}},
        {"blur size above 6 takes type 6", fx_blur_apply, 24, 16, dot,
         [](auto& s) { s.blur = 1, s.blur_size = 9; },
         {{10, 9, grey(25)}, {11, 9, grey(18)}, {10, 6, grey(6)}, {14, 10, grey(6)}}},
        {"blur fills its border from the mirror image inside", fx_blur_apply, 24, 16,
         [](int x, int y) { return x == 1 && y == 1 ? grey(200) : 0; }, [](auto& s) { s.blur = 1, s.blur_size = 1; },
         {{2, 1, grey(50)}, {2, 0, grey(50)}, {1, 1, 0}, {0, 2, grey(50)}}},
        {"gausian 1 averages 2 x 2 windows toward the bottom right", fx_gausian_apply, 24, 16, dot,
         [](auto& s) { s.gausian = 1, s.gausian_size = 1; },
         {{10, 10, grey(50)}, {11, 10, grey(50)}, {10, 11, grey(50)}, {11, 11, grey(50)}, {9, 9, 0}, {12, 12, 0}}},
        {"gausian 2 averages 4 x 4 windows", fx_gausian_apply, 24, 16, dot,
         [](auto& s) { s.gausian = 1, s.gausian_size = 2; },
         {{9, 9, grey(12)}, {12, 12, grey(12)}, {8, 8, 0}, {13, 13, 0}}},
        {"gausian writes alpha 0", fx_gausian_apply, 24, 16, [](int, int) { return 0xFF101010u; },
         [](auto& s) { s.gausian = 1, s.gausian_size = 1; }, {{5, 5, grey(16)}, {0, 0, grey(16)}}},
        {"emboss normal at full level on a flat frame shows the curved light", fx_emboss_apply, 24, 16,
         [](int, int) { return grey(100); }, [](auto& s) { s.emboss = 1, s.emboss_level = 127; },
         {{5, 5, grey(194)}, {0, 0, grey(194)}, {23, 15, grey(194)}}},
        {"emboss at level 64 keeps the light and blends half", fx_emboss_apply, 24, 16,
         [](int, int) { return grey(100); }, [](auto& s) { s.emboss = 1, s.emboss_level = 64; },
         {{5, 5, grey(114)}}},
        {"emboss light adds", fx_emboss_apply, 24, 16, [](int, int) { return grey(100); },
         [](auto& s) { s.emboss = 1, s.emboss_type = 1, s.emboss_level = 127; }, {{5, 5, grey(255)}}},
        {"emboss shadow subtracts", fx_emboss_apply, 24, 16, [](int, int) { return grey(100); },
         [](auto& s) { s.emboss = 1, s.emboss_type = 2, s.emboss_level = 127; }, {{5, 5, 0}}},
        {"vertical 3d line_luma on black reproduces it", fx_vertical3d_apply, 24, 16, [](int, int) { return 0u; },
         [](auto& s) { s.vertical3d = 1, s.vertical3d_size = 200; }, {{0, 0, 0}, {12, 15, 0}}},
        {"vertical 3d line_luma draws a white pixel h + 1 high", fx_vertical3d_apply, 24, 16,
         [](int x, int y) { return x == 3 && y == 15 ? grey(255) : 0; },
         [](auto& s) { s.vertical3d = 1, s.vertical3d_size = 4; },
         {{3, 15, grey(255)}, {3, 11, grey(255)}, {3, 10, 0}, {2, 15, 0}}},
        {"vertical 3d line_rgb extrudes each channel by its own height", fx_vertical3d_apply, 24, 16,
         [](int x, int y) { return x == 3 && y == 15 ? rgb(255, 0, 0, 9) : 0; },
         [](auto& s) { s.vertical3d = 1, s.vertical3d_type = 1, s.vertical3d_size = 4; },
         {{3, 15, rgb(255, 0, 0)}, {3, 11, rgb(255, 0, 0)}, {3, 10, 0}}},
        {"vertical 3d wire_luma lifts every fourth row", fx_vertical3d_apply, 24, 16,
         [](int x, int y) { return x == 3 && (y == 8 || y == 9) ? grey(255) : 0; },
         [](auto& s) { s.vertical3d = 1, s.vertical3d_type = 2, s.vertical3d_size = 4; },
         {{3, 3, grey(255)}, {3, 8, 0}, {3, 4, 0}}},
        {"vertical 3d alfa_luma: the rows above repaint each extrusion", fx_vertical3d_apply, 24, 16,
         [](int x, int y) { return x == 3 && y == 15 ? rgb(255, 255, 255, 7) : 0; },
         [](auto& s) { s.vertical3d = 1, s.vertical3d_type = 4, s.vertical3d_size = 2; },
         {{3, 15, grey(255)}, {3, 14, 0}}},
        {"luma pixel dark_luma at 255 makes 255-pixel cells of white and keeps black", fx_luma_pixel_apply, 24, 16,
         [](int x, int y) { return x == 5 && y == 5 ? 0 : (x == 0 && y == 0 ? rgb(255, 255, 255, 7) : grey(255)); },
         [](auto& s) { s.luma_pixel = 1, s.luma_pixel_type = 1, s.luma_pixel_size = 255; },
         {{3, 4, rgb(255, 255, 255, 7)}, {23, 15, rgb(255, 255, 255, 7)}, {5, 5, 0}}},
        {"luma pixel light_luma takes the top-left of its cell", fx_luma_pixel_apply, 24, 16,
         [](int x, int y) { return (uint32_t)(x + 16 * y) << 24; },
         [](auto& s) { s.luma_pixel = 1, s.luma_pixel_size = 2; },
         {{4, 5, 51u << 24}, {2, 2, 0}, {6, 0, 6u << 24}}},
        {"luma pixel light_rgb picks each channel's cell", fx_luma_pixel_apply, 24, 16,
         [](int x, int y) { return rgb(255, 0, x, 1); },
         [](auto& s) { s.luma_pixel = 1, s.luma_pixel_type = 2, s.luma_pixel_size = 255; },
         {{5, 3, rgb(255, 0, 0)}, {1, 1, rgb(255, 0, 0)}}},
        {"luma blur dark_luma keeps a flat frame, alpha included", fx_luma_blur_apply, 24, 16,
         [](int, int) { return 0x40404040u; }, [](auto& s) { s.luma_blur = 1, s.luma_blur_type = 1, s.luma_blur_size = 9; },
         {{5, 5, 0x40404040u}, {0, 0, 0x40404040u}}},
        {"luma blur light_luma rings a dark pixel by L", fx_luma_blur_apply, 24, 16,
         [](int x, int y) { return x == 14 && y == 10 ? grey(80) : 0; },
         [](auto& s) { s.luma_blur = 1, s.luma_blur_size = 4; },
         {{10, 10, grey(10)}, {10, 6, grey(10)}, {14, 6, grey(10)}, {18, 14, grey(10)}, {6, 6, 0}, {14, 10, 0}}},
        {"emboss blur on a flat frame divides by eight and sums", fx_emboss_blur_apply, 24, 16,
         [](int, int) { return rgb(100, 50, 20, 3); }, [](auto& s) { s.emboss_blur = 1, s.emboss_blur_size = 100; },
         {{5, 5, rgb(96, 48, 16)}, {0, 0, rgb(100, 50, 20, 3)}}},
        {"pix. interpol at 255 fills every tile with its mean and outlines it", fx_pixelate_interpol_apply, 16, 16,
         [](int x, int y) { return rgb(200, 100, (x % 4) + 4 * (y % 4), 5); },
         [](auto& s) { s.pixelate_interpol = 1, s.pixelate_interpol_size = 255; },
         {{1, 1, rgb(200, 100, 7, 5)}, {0, 0, rgb(255, 200, 14, 5)}, {5, 6, rgb(200, 100, 7, 5)},
          {7, 5, rgb(255, 200, 14, 5)}}},
        {"pix. interpol at 1 splits the varied channel only", fx_pixelate_interpol_apply, 16, 16,
         [](int x, int y) { return rgb(200, 100, (x % 4) + 4 * (y % 4)); },
         [](auto& s) { s.pixelate_interpol = 1, s.pixelate_interpol_size = 1; },
         {{0, 0, rgb(255, 200, 2)}, {1, 1, rgb(200, 100, 2)}, {2, 1, rgb(200, 100, 4)}, {3, 3, rgb(255, 200, 12)}}},
        {"countour luma step 255 has only 765, which no sum passes", fx_countour_apply, 24, 16, edge_grey_left,
         [](auto& s) { s.countour = 1, s.countour_step = 255; }, {{11, 5, 0}, {10, 5, 0}}},
        {"countour luma marks the pixel left of an edge", fx_countour_apply, 24, 16, edge_grey_left,
         [](auto& s) { s.countour = 1, s.countour_step = 16; },
         {{11, 5, grey(100)}, {10, 5, 0}, {12, 5, 0}, {11, 0, 0}}},
        {"countour luma add", fx_countour_apply, 24, 16, edge_grey_left,
         [](auto& s) { s.countour = 1, s.countour_step = 16, s.countour_type = 1; },
         {{11, 5, grey(200)}, {10, 5, grey(100)}, {12, 5, 0}}},
        {"countour luma subtract", fx_countour_apply, 24, 16, edge_grey_left,
         [](auto& s) { s.countour = 1, s.countour_step = 16, s.countour_type = 2; },
         {{11, 5, 0}, {10, 5, grey(100)}}},
        {"countour rgb marks both sides of the edge", fx_countour_apply, 24, 16, edge_grey_left,
         [](auto& s) { s.countour = 1, s.countour_step = 16, s.countour_type = 3; },
         {{11, 5, grey(100)}, {10, 5, 0}, {12, 5, 0}}},
        {"anaglyph spreads grey to blue on the left and red on the right", fx_anaglyph_apply, 24, 16,
         [](int x, int y) { return x == 10 && y == 4 ? grey(255) : 0; },
         [](auto& s) { s.anaglyph = 1, s.anaglyph_level = 3; },
         {{7, 4, rgb(0, 0, 255)}, {10, 4, rgb(0, 0, 255)}, {11, 4, rgb(255, 0, 0)}, {12, 4, rgb(255, 0, 0)},
          {13, 4, 0}, {6, 4, 0}, {10, 5, 0}}},
        {"anaglyph: later pixels overwrite, the last column stays black", fx_anaglyph_apply, 24, 16,
         [](int x, int y) { return y == 2 && (x == 20 || x == 22) ? grey(x == 20 ? 255 : 102) : 0; },
         [](auto& s) { s.anaglyph = 1, s.anaglyph_level = 10; },
         {{21, 2, rgb(255, 0, 102)}, {22, 2, rgb(255, 0, 102)}, {19, 2, rgb(0, 0, 102)}, {18, 2, rgb(0, 0, 102)},
          {17, 2, rgb(0, 0, 255)}, {10, 2, rgb(0, 0, 255)}, {23, 2, 0}}},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The size comes before the frame is built and also gives the pass a freshly filled work
        // frame, so nothing of the previous case's output can satisfy a probe.
        size(c.w, c.h);
        defaults();
        c.set(state);
        GuardedFrame f;
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++) f.at(x, y) = c.picture(x, y);
        // Emboss also needs the light that the module load provides. init_module replaces state
        // with the reset parameters, so the case's settings have to be applied a second time.
        if (c.apply == fx_emboss_apply) init_module(), c.set(state);
        uint32_t* out = run(c.apply, f.data());
        for (const Probe& p : c.probes) {
            EXPECT_EQ(px(out, p.x, p.y), p.value) << "at " << p.x << ", " << p.y;
        }
        // Covers the input frame only. The work frame of this test has no guard words; the
        // tiny-frame test gives it some.
        EXPECT_TRUE(f.guards_intact());
    }
}

// ---- frame-pointer exchange ----

TEST_F(FxBlur, RowsExchangeWithTheWorkFrameOrWorkInPlace) {
    // An exchanging pass writes into the work frame and swaps the two pointers; the others change
    // the frame where it lies. The contour appears in both groups, since its type decides which
    // way it works, and passes at level 0 must leave both pointers alone.
    const struct {
        const char* name;
        PosteffectApply apply;
        std::function<void(PosteffectState&)> set;
        bool exchanges;
    } cases[] = {
        {"blur", fx_blur_apply, [](auto& s) { s.blur = 1; }, true},
        {"gausian", fx_gausian_apply, [](auto& s) { s.gausian = 1, s.gausian_size = 2; }, true},
        {"emboss", fx_emboss_apply, [](auto& s) { s.emboss = 1; }, false},
        {"vertical3d", fx_vertical3d_apply, [](auto& s) { s.vertical3d = 1, s.vertical3d_size = 3; }, true},
        {"luma_pixel", fx_luma_pixel_apply, [](auto& s) { s.luma_pixel = 1, s.luma_pixel_size = 3; }, true},
        {"luma_blur a", fx_luma_blur_apply, [](auto& s) { s.luma_blur = 1, s.luma_blur_size = 3; }, true},
        {"luma_blur b", fx_luma_blur_apply, [](auto& s) { s.luma_blur = 1, s.luma_blur_type = 3, s.luma_blur_size = 3; },
         true},
        {"emboss_blur", fx_emboss_blur_apply, [](auto& s) { s.emboss_blur = 1, s.emboss_blur_size = 3; }, true},
        {"pixelate_interpol", fx_pixelate_interpol_apply,
         [](auto& s) { s.pixelate_interpol = 1, s.pixelate_interpol_size = 3; }, false},
        {"countour luma on black", fx_countour_apply, [](auto& s) { s.countour = 1; }, true},
        {"countour add", fx_countour_apply, [](auto& s) { s.countour = 1, s.countour_type = 4; }, false},
        {"histo_dist", fx_histo_dist_apply, [](auto& s) { s.histodistort = 1, s.histodistort_level = 9; }, true},
        {"anaglyph", fx_anaglyph_apply, [](auto& s) { s.anaglyph = 1; }, true},
        // level 0 does nothing at all
        {"gausian 0", fx_gausian_apply, [](auto& s) { s.gausian = 1, s.gausian_size = 0; }, false},
        {"histo_dist 0", fx_histo_dist_apply, [](auto& s) { s.histodistort = 1; }, false},
        {"luma_pixel 0", fx_luma_pixel_apply, [](auto& s) { s.luma_pixel = 1; }, false},
    };
    init_module();
    // Kept so that every case starts from the reset parameters; otherwise the switch of one pass
    // would still be on in the next case.
    const PosteffectState base = state;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state = base;
        c.set(state);
        GuardedFrame f(grey(90));
        // Read before the run because the pass may overwrite the global, and both branches below
        // compare with the old value.
        uint32_t* before_work = work_frames[1];
        uint32_t* out = run(c.apply, f.data());
        if (c.exchanges) {
            EXPECT_EQ(out, before_work);
            EXPECT_EQ(work_frames[1], f.data());
        } else {
            EXPECT_EQ(out, f.data());
            EXPECT_EQ(work_frames[1], before_work);
        }
        // After an exchange the global points into f, which is destroyed at the end of this
        // iteration. Without this line the next pass would draw into freed memory.
        work_frames[1] = work.data();
    }
}

// ---- blur kernel sums ----

TEST_F(FxBlur, BlurKernelWeightsSumToTheirShift) {
    // For each blur type: the number of distinct pixels that a single dot reaches, and the width
    // of the border that the kernel does not write.
    const struct {
        int type, taps, margin;
    } cases[] = {{1, 4, 1}, {2, 8, 1}, {3, 6, 2}, {4, 12, 2}, {5, 14, 3}, {6, 21, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(fx_blur_margin(c.type), c.margin);
        // a dot of 224 = 7 x 32 divides exactly by every type's 2^k: the spread keeps its mass
        GuardedFrame src, dst;
        // Only the blue byte is set, which is why the sums below mask with 0xFF. 224 split by 4,
        // 8, 16 or 32 gives 56, 28, 14 or 7 with no remainder, so cutting fractions cannot hide a
        // wrong weight.
        src.at(12, 8) = 224;
        fx_blur_kernel(c.type, dst.data(), src.data());
        int mass = 0, lit = 0;
        // Only the written interior is summed. The dot sits far enough from the border for its
        // whole spread to fall inside, even for the widest type with its margin of 4.
        for (int y = c.margin; y < 16 - c.margin; y++)
            for (int x = c.margin; x < 24 - c.margin; x++) {
                mass += dst.at(x, y) & 0xFF;
                lit += (dst.at(x, y) & 0xFF) != 0;
            }
        EXPECT_EQ(mass, 224);
        EXPECT_EQ(lit, c.taps);
        // a white frame stays white, alpha included
        GuardedFrame white(0xFFFFFFFFu), out;
        // On a white frame any weights that add up to less than the divisor would darken the
        // result, and any that add up to more would overflow a channel.
        fx_blur_kernel(c.type, out.data(), white.data());
        EXPECT_EQ(out.at(12, 8), 0xFFFFFFFFu);
        EXPECT_EQ(out.at(c.margin, c.margin), 0xFFFFFFFFu);
        EXPECT_EQ(out.at(c.margin - 1, 8), 0u) << "the border is left for the fill";
        EXPECT_TRUE(out.guards_intact());
    }
}

TEST_F(FxBlur, SharedBoxBlurExchangesAndLeavesTheBorder) {
    GuardedFrame f(grey(64));
    uint32_t* frame = f.data();
    uint32_t* before = work_frames[1];
    // Takes the address of the frame pointer and the slot, as it is meant to be called from other
    // passes. The local pointer is therefore changed directly, without run.
    fx_blur_type2(&frame, 1);
    EXPECT_EQ(frame, before);
    EXPECT_EQ(work_frames[1], f.data());
    // This is pixel (1, 1), the first one inside the border. A flat frame averages to itself, so
    // 64 must come back; pixel 0 below still holds the work frame's fill, which shows that no
    // border fill took place.
    EXPECT_EQ(frame[render_width + 1], grey(64));
    EXPECT_EQ(frame[0], 0xDEADBEEFu);
}

// ---- the relief table ----

TEST_F(FxBlur, ReliefTableTakesTheLightThroughTheLevelCurve) {
    // The light is a 256 x 256 ramp whose value equals its column. The relief table is twice as
    // large each way, so the light can be shifted inside it without leaving the table.
    std::vector<uint8_t> light(256 * 256), relief(512 * 512, 0);
    for (int v = 0; v < 256; v++)
        for (int u = 0; u < 256; u++) light[v * 256 + u] = (uint8_t)u;
    // 63 and 64 keep the light as it is
    for (int level : {63, 64}) {
        // Light entry (u, v) lands at row 128 + y + v and column 128 + x + u. With offsets 5 and
        // -3, the entry at u = 77, v = 10 is found in row 135, column 210, and must read 77.
        fx_emboss_build_relief(relief.data(), light.data(), level, 5, -3);
        EXPECT_EQ(relief[(128 - 3 + 10) * 512 + 128 + 5 + 77], 77) << level;
        EXPECT_EQ(relief[(128 - 3) * 512 + 128 + 5], 0) << level;
        EXPECT_EQ(relief[(128 - 3 + 255) * 512 + 128 + 5 + 255], 255) << level;
    }
    // entries outside the square keep what they held
    EXPECT_EQ(relief[0], 0);
    // Levels above 64 raise the middle of the light and levels below 63 lower it: 128 becomes 195
    // at level 127 and 37 at level 0. The entries near 0 and 255 fix what happens at the ends,
    // which is not a plain rising line: at level 0 an input of 3 gives 255 while 30 gives 0.
    const struct {
        int level, value, expected;
    } curve[] = {
        {127, 64, 85}, {127, 128, 195}, {127, 192, 247}, {127, 250, 255}, {127, 5, 0},
        {0, 128, 37},  {0, 192, 136},   {0, 255, 246},   {0, 3, 255},     {0, 30, 0},
    };
    for (const auto& c : curve) {
        // The table is built anew for each entry with no offset, so the ramp starts at row 128,
        // column 128 and the column distance is the input value.
        fx_emboss_build_relief(relief.data(), light.data(), c.level, 0, 0);
        EXPECT_EQ(relief[128 * 512 + 128 + c.value], c.expected) << c.level << " " << c.value;
    }
}

TEST_F(FxBlur, EmbossReadsTheLightPictureAtItsOffset) {
    // a horizontal ramp of light: the shade is the light column the difference points at
    std::vector<uint8_t> ramp(256 * 256);
    for (int v = 0; v < 256; v++)
        for (int u = 0; u < 256; u++) ramp[v * 256 + u] = (uint8_t)u;
    // The picture has to exist before init_module, because the load message is what reads it. The
    // path is inside the scratch folder, so the test does not depend on installed pictures.
    ASSERT_TRUE(tga_write_file(dir.file("dat/vellantrope/posteffects/emboss_light_.tga"), 256, 256, 8, ramp));
    init_module();
    ASSERT_EQ(emboss_light.kind, PICTURE_KIND_GRAY8);
    // Type 1 adds the light, and level 64 passes it through unchanged, so an output pixel is
    // simply the input plus one light column. That makes the column readable from the result.
    state.emboss = 1, state.emboss_type = 1, state.emboss_level = 64, state.emboss_x = 5;
    GuardedFrame f;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 24; x++) f.at(x, y) = grey(x < 12 ? 100 : 160);
    uint32_t* out = run(fx_emboss_apply, f.data());
    EXPECT_EQ(out, f.data());
    EXPECT_EQ(px(out, 5, 5), grey(222));    // flat: light (127 - 5, 127) = 122
    EXPECT_EQ(px(out, 11, 5), grey(162));   // left - right = -60: light column 62
    // The neighbours are 100 on the left and 160 on the right, so the difference is again -60 and
    // the light column 62. The pixel itself is 160, and 160 + 62 = 222, the same number as on the
    // flat part by chance.
    EXPECT_EQ(px(out, 12, 5), grey(222));
    // The pass records in the parameters which offset and level its relief table was built for.
    // They can be read here because run passes the address of state.
    EXPECT_EQ(state.emboss_built_x, 5);
    EXPECT_EQ(state.emboss_built_level, 64);
    // offsets beyond 32 are held at 32
    state.emboss_x = 90;
    // Emboss works in place, so the frame now holds the first result and must be drawn again
    // before the second run.
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 24; x++) f.at(x, y) = grey(100);
    run(fx_emboss_apply, f.data());
    EXPECT_EQ(state.emboss_built_x, 32);
    // On a flat frame the offset of 32 selects light column 127 - 32 = 95. An offset of 90 that
    // was not held would give column 37 instead.
    EXPECT_EQ(px(f.data(), 5, 5), grey(100 + 95));
}

// Every type merges the shades into the frame in bands as it goes (the normal type blends, light
// adds, shadow subtracts) and mirrors the border as the rows are done: the frame comes out as from
// the whole kernel, one merge of the whole frame and one border fill, odd pixel counts and the
// light's offset included.
TEST_F(FxBlur, EmbossNormalBlendsAsOverTheWholeFrame) {
    init_module();
    std::mt19937 rng(9);
    // Widths that are no multiple of a vector's length exercise the tail of each row, the large
    // sizes allow several bands, and a height of 3 leaves a single row between the borders.
    const int sizes[][2] = {{37, 29}, {97, 71}, {331, 203}, {18, 40}, {1279, 21}, {40, 3}};
    for (const auto& sz : sizes)
        for (int smooth = 0; smooth < 2; smooth++)
            for (const int level : {SIMD_SCALAR, SIMD_SSE2, SIMD_AVX2, SIMD_AVX512})
            for (const int type : {0, 1, 2}) {
                SCOPED_TRACE(std::to_string(sz[0]) + "x" + std::to_string(sz[1]) + " level " + std::to_string(level) +
                             " type " + std::to_string(type));
                size(sz[0], sz[1]);
                GuardedFrame f;
                for (int y = 0; y < sz[1]; y++)
                    for (int x = 0; x < sz[0]; x++)
                        f.at(x, y) = smooth ? rgb((x * 3 + y) & 255, (x + y * 5) & 255, (x * y) & 255) : (uint32_t)rng();
                // The smooth pass uses level 45 and horizontal offset -2, the random one level 20
                // and offset 7, so the relief has to follow changed parameters and not just the
                // first ones it saw.
                state.emboss = 1, state.emboss_type = (uint8_t)type, state.emboss_level = 20 + 25 * smooth;
                state.emboss_x = 7 - 9 * smooth, state.emboss_y = -3;
                // A copy goes through the pass, because f is needed untouched as the input of the
                // reference below.
                GuardedFrame a = f;
                {
                    // the apply's banded blend reads the relief in the form in force
                    LevelScope scope(level);
                    run(fx_emboss_apply, a.data());
                }
                // the reference: the relief as the apply left it, the scalar kernel, one blend
                GuardedFrame want = f;
                // The reference reads the relief table from slot 1's store, so it can only run
                // after the apply has built it. Both sides then share one table, and a difference
                // must come from the kernel, the merge or the border.
                std::vector<uint32_t> shades(frame_pixels() + render_width);
                fx_blur_scalar::fx_emboss_kernel(shades.data(), want.data(), posteffect_stores[1].emboss_relief);
                // The level of 0 to 127 is stretched to 0 to 255 with the fraction cut: 20 becomes
                // 40 and 45 becomes 90.
                if (type == 0) mmx_blend_const(want.data(), shades.data(), state.emboss_level * 255 / 127, -1);
                if (type == 1) pixel_ops_scalar::mmx_add_saturate(want.data(), shades.data(), -1);
                if (type == 2) pixel_ops_scalar::mmx_sub_saturate(want.data(), shades.data(), -1);
                // The border is filled from finished inner pixels, so it has to follow the merge;
                // filled earlier, it would mirror pixels without their shade.
                fx_fill_border(want.data(), 1);
                // Compares the complete stores, so the spare row and the guards must agree as well
                // as the picture.
                EXPECT_EQ(a.store, want.store);
            }
}

TEST_F(FxBlur, TheShowsPackHoldsTheLightTheModuleLoads) {
    const std::string pack = std::string(VELL_BINARY_DIR) + "/show/vellantrope.dat";
    struct stat st;
    // The pack is a build product, so a tree without it skips the test instead of failing it.
    if (stat(pack.c_str(), &st) != 0) GTEST_SKIP() << "no show pack built";
    ASSERT_EQ(pack_open(pack.c_str()), 0);
    init_module();
    // Closed before the checks, so a failing assertion cannot leave the pack open for later tests.
    // The pixels read below must therefore not depend on the open pack.
    pack_close();
    ASSERT_EQ(emboss_light.kind, PICTURE_KIND_GRAY8);
    EXPECT_EQ(emboss_light.width, 256);
    EXPECT_EQ(emboss_light.height, 256);
    // flat areas read the centre, 128; the upper left faces the light
    const uint8_t* light = static_cast<const uint8_t*>(emboss_light.pixels);
    EXPECT_EQ(light[127 * 256 + 127], 128);
    EXPECT_GT(light[0], 128);
    EXPECT_LT(light[255 * 256 + 255], 128);
}

// ---- HISTO DIST ----

TEST_F(FxBlur, HistogramPeakShiftsTheBottomRow) {
    size(160, 120);
    init_module();
    state.histodistort = 1, state.histodistort_level = 22;
    GuardedFrame f(rgb(0, 0, 255));
    // The single black pixel marks where column 0 ends up. The shift is (0 + 22) / 2 = 11, and
    // column 149 reads (149 + 11) mod 160 = 0, so the black appears there and column 0 becomes
    // blue.
    f.at(0, 119) = rgb(0, 0, 0);
    uint32_t* out = run(fx_histo_dist_apply, f.data());
    ASSERT_NE(out, f.data());
    // only the last row reads the peak bin: d = (0 + 22) / 2
    EXPECT_EQ(px(out, 149, 119), rgb(0, 0, 0));
    EXPECT_EQ(px(out, 0, 119), rgb(0, 0, 255));
    EXPECT_EQ(px(out, 0, 118), rgb(0, 0, 255));
    EXPECT_EQ(px(out, 0, 0), rgb(0, 0, 255));
    EXPECT_TRUE(f.guards_intact());
}

TEST_F(FxBlur, HistoRowShiftsEachChannelInsideTheRowForAnyAmount) {
    size(7, 1);
    const struct {
        // The row is 7 wide and column x reads (x + d) mod 7. For d = 10, column 0 reads 3 and
        // column 6 reads 16 mod 7 = 2; for d = -15, they read 6 and 5, so negative amounts wrap
        // the same way.
        int d;
        uint8_t first, last;
    } cases[] = {{0, 0, 6}, {3, 3, 2}, {7, 0, 6}, {10, 3, 2}, {15, 1, 0}, {-1, 6, 5}, {-15, 6, 5}};
    for (int c = 0; c < 3; c++)
        for (const auto& k : cases) {
            // Eight spare words lie on each side of the seven pixels, and the words next to the
            // row are checked afterwards for stray writes.
            std::vector<uint32_t> src(7 + 16, 0xEEEEEEEEu), dst(7 + 16, 0xEEEEEEEEu);
            // channel c holds the column, the others 100 + column and alpha 0xAA
            for (int x = 0; x < 7; x++) {
                const uint32_t others = 0xAA000000u | (uint32_t)(100 + x) * 0x010101u;
                // Clears channel c and puts the column number there. The other two hold 100 +
                // column, so a value tells both which channel it came from and which column.
                src[8 + x] = (others & ~(0xFFu << (8 * c))) | (uint32_t)x << (8 * c);
            }
            int32_t d[3] = {0, 0, 0};
            d[c] = k.d;
            histo_dist_row(src.data() + 8, dst.data() + 8, d);
            EXPECT_EQ(dst[8] >> (8 * c) & 0xFF, k.first) << c << " " << k.d;
            EXPECT_EQ(dst[8 + 6] >> (8 * c) & 0xFF, k.last) << c << " " << k.d;
            EXPECT_EQ(dst[8 + 6] >> (8 * ((c + 1) % 3)) & 0xFF, 106u) << "the other channels stay";
            EXPECT_EQ(dst[8] >> 24, 0u) << "alpha 0";
            EXPECT_EQ(dst[7], 0xEEEEEEEEu);
            EXPECT_EQ(dst[8 + 7], 0xEEEEEEEEu);
        }
}

// Three amounts at once on odd widths, every channel wrapping at its own column.
TEST_F(FxBlur, HistoRowMatchesAChannelByChannelShift) {
    std::mt19937 rng(11);
    for (int w : {1, 2, 5, 33, 161, 1283}) {
        // Sets the render width, which the row function takes as its length since none is passed
        // to it.
        size(w, 1);
        std::vector<uint32_t> src(w), dst(w + 2, 0x12345678u);
        for (uint32_t& p : src) p = rng();
        for (int k = 0; k < 20; k++) {
            // The first amount may be negative and, like the second, many times the width; the
            // third reaches up to twice the width, so exact multiples of the width turn up on the
            // narrow rows.
            const int32_t d[3] = {(int32_t)(rng() % 3000) - 1500, (int32_t)(rng() % 3000), (int32_t)(rng() % (2 * w + 1))};
            histo_dist_row(src.data(), dst.data() + 1, d);
            for (int x = 0; x < w; x++) {
                uint32_t want = 0;
                for (int c = 0; c < 3; c++) {
                    // The second addition and remainder are needed because C++ remainders keep the
                    // sign: for x = 0, d = -8 and w = 5, -8 % 5 is -3, then -3 + 5 = 2.
                    const int from = (int)(((x + (int64_t)d[c]) % w + w) % w);
                    // The shift binds tighter than the &, so this keeps one channel's byte in
                    // place. Alpha is never added, which makes the comparison demand alpha 0.
                    want |= src[from] & 0xFFu << (8 * c);
                }
                ASSERT_EQ(dst[1 + x], want) << "width " << w << " x " << x;
            }
            ASSERT_EQ(dst[0], 0x12345678u);
            ASSERT_EQ(dst[w + 1], 0x12345678u);
        }
    }
}

// ---- the crossfade ----

// None of these rows has a crossfade entry: a combo crossfade runs them as they are, and a level
// the crossfade carries outside the row's range is held at the range.
TEST_F(FxBlur, CrossfadeOnOrOffGivesTheSameResult) {
    const struct {
        const char* name;
        PosteffectApply apply;
        std::function<void(PosteffectState&)> set;
    } cases[] = {
        {"blur", fx_blur_apply, [](auto& s) { s.blur = 1, s.blur_size = 2; }},
        {"emboss", fx_emboss_apply, [](auto& s) { s.emboss = 1, s.emboss_level = 90; }},
        {"countour", fx_countour_apply, [](auto& s) { s.countour = 1, s.countour_step = 40; }},
        {"luma_pixel", fx_luma_pixel_apply, [](auto& s) { s.luma_pixel = 1, s.luma_pixel_size = 30; }},
    };
    // Emboss is among the cases and needs the loaded light, so the module is set up before the
    // base parameters are copied.
    init_module();
    const PosteffectState base = state;
    std::mt19937 rng(5);
    GuardedFrame picture;
    for (size_t i = 0; i < frame_pixels(); i++) picture.data()[i] = rng();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> results[2];
        for (int fading = 0; fading < 2; fading++) {
            state = base;
            c.set(state);
            // Sets the fade fields on the second round only. All other parameters and the picture
            // are the same, so any use of those fields by a pass would show as a difference.
            if (fading) {
                state.fade_position = 100;
                for (uint8_t& d : state.fade_dir) d = 2;
            }
            GuardedFrame f = picture;
            uint32_t* out = run(c.apply, f.data());
            // The result may lie in the shared work buffer, which the next round draws over, so it
            // is copied out before the work pointer is put back.
            results[fading].assign(out, out + frame_pixels());
            work_frames[1] = work.data();
        }
        EXPECT_EQ(results[0], results[1]);
    }
    // a crossfade may carry the contour step below 16: it runs at 16
    std::vector<uint32_t> at16, below;
    // A step of 3 is below the pass's lower limit. Since the picture is random, a threshold that
    // was not held at 16 would mark different pixels.
    for (int step : {16, 3}) {
        state = base;
        state.countour = 1, state.countour_step = step;
        GuardedFrame f = picture;
        uint32_t* out = run(fx_countour_apply, f.data());
        (step == 16 ? at16 : below).assign(out, out + frame_pixels());
        work_frames[1] = work.data();
    }
    EXPECT_EQ(at16, below);
}

// ---- fast forms against the scalar references ----

TEST_F(FxBlur, FastKernelsMatchTheScalarReferencesOnOddFrames) {
    using Kernel = std::function<void(uint32_t* dst, const uint32_t* src)>;
    // Each entry pairs a kernel with its scalar form under identical arguments. The two emboss
    // lambdas build their relief from the same formula, so both read equal tables, and the pix.
    // interpol lambdas copy the source first because that kernel works in place on one frame.
    const struct {
        const char* name;
        Kernel fast, reference;
    } kernels[] = {
        {"blur 1", [](auto d, auto s) { fx_blur_kernel(1, d, s); }, [](auto d, auto s) { fx_blur_scalar::fx_blur_kernel(1, d, s); }},
        {"blur 2", [](auto d, auto s) { fx_blur_kernel(2, d, s); }, [](auto d, auto s) { fx_blur_scalar::fx_blur_kernel(2, d, s); }},
        {"blur 3", [](auto d, auto s) { fx_blur_kernel(3, d, s); }, [](auto d, auto s) { fx_blur_scalar::fx_blur_kernel(3, d, s); }},
        {"blur 4", [](auto d, auto s) { fx_blur_kernel(4, d, s); }, [](auto d, auto s) { fx_blur_scalar::fx_blur_kernel(4, d, s); }},
        {"blur 5", [](auto d, auto s) { fx_blur_kernel(5, d, s); }, [](auto d, auto s) { fx_blur_scalar::fx_blur_kernel(5, d, s); }},
        {"blur 6", [](auto d, auto s) { fx_blur_kernel(6, d, s); }, [](auto d, auto s) { fx_blur_scalar::fx_blur_kernel(6, d, s); }},
        {"gausian 1", [](auto d, auto s) { fx_gausian_kernel(d, s, 1); }, [](auto d, auto s) { fx_blur_scalar::fx_gausian_kernel(d, s, 1); }},
        {"gausian 3", [](auto d, auto s) { fx_gausian_kernel(d, s, 3); }, [](auto d, auto s) { fx_blur_scalar::fx_gausian_kernel(d, s, 3); }},
        {"gausian 10", [](auto d, auto s) { fx_gausian_kernel(d, s, 10); }, [](auto d, auto s) { fx_blur_scalar::fx_gausian_kernel(d, s, 10); }},
        {"gausian 32", [](auto d, auto s) { fx_gausian_kernel(d, s, 32); }, [](auto d, auto s) { fx_blur_scalar::fx_gausian_kernel(d, s, 32); }},
        {"emboss", [](auto d, auto s) { static std::vector<uint8_t> r = [] { std::vector<uint8_t> t(512 * 512); for (size_t i = 0; i < t.size(); i++) t[i] = (uint8_t)(i * 2654435761u >> 13); return t; }(); fx_emboss_kernel(d, s, r.data()); },
         [](auto d, auto s) { static std::vector<uint8_t> r = [] { std::vector<uint8_t> t(512 * 512); for (size_t i = 0; i < t.size(); i++) t[i] = (uint8_t)(i * 2654435761u >> 13); return t; }(); fx_blur_scalar::fx_emboss_kernel(d, s, r.data()); }},
        {"countour a 16", [](auto d, auto s) { fx_countour_kernel_a(d, s, 16); }, [](auto d, auto s) { fx_blur_scalar::fx_countour_kernel_a(d, s, 16); }},
        {"countour a 77", [](auto d, auto s) { fx_countour_kernel_a(d, s, 77); }, [](auto d, auto s) { fx_blur_scalar::fx_countour_kernel_a(d, s, 77); }},
        {"countour b 16", [](auto d, auto s) { fx_countour_kernel_b(d, s, 16); }, [](auto d, auto s) { fx_blur_scalar::fx_countour_kernel_b(d, s, 16); }},
        {"countour b 100", [](auto d, auto s) { fx_countour_kernel_b(d, s, 100); }, [](auto d, auto s) { fx_blur_scalar::fx_countour_kernel_b(d, s, 100); }},
        {"countour a 11", [](auto d, auto s) { fx_countour_kernel_a(d, s, 11); }, [](auto d, auto s) { fx_blur_scalar::fx_countour_kernel_a(d, s, 11); }},
        {"countour a 255", [](auto d, auto s) { fx_countour_kernel_a(d, s, 255); }, [](auto d, auto s) { fx_blur_scalar::fx_countour_kernel_a(d, s, 255); }},
        {"countour b 2", [](auto d, auto s) { fx_countour_kernel_b(d, s, 2); }, [](auto d, auto s) { fx_blur_scalar::fx_countour_kernel_b(d, s, 2); }},
        {"countour b 255", [](auto d, auto s) { fx_countour_kernel_b(d, s, 255); }, [](auto d, auto s) { fx_blur_scalar::fx_countour_kernel_b(d, s, 255); }},
        {"luma pixel 0", [](auto d, auto s) { fx_luma_pixel_kernel(d, s, 0, 40); }, [](auto d, auto s) { fx_blur_scalar::fx_luma_pixel_kernel(d, s, 0, 40); }},
        {"luma pixel 1", [](auto d, auto s) { fx_luma_pixel_kernel(d, s, 1, 255); }, [](auto d, auto s) { fx_blur_scalar::fx_luma_pixel_kernel(d, s, 1, 255); }},
        {"luma pixel 2", [](auto d, auto s) { fx_luma_pixel_kernel(d, s, 2, 17); }, [](auto d, auto s) { fx_blur_scalar::fx_luma_pixel_kernel(d, s, 2, 17); }},
        {"luma pixel 3", [](auto d, auto s) { fx_luma_pixel_kernel(d, s, 3, 200); }, [](auto d, auto s) { fx_blur_scalar::fx_luma_pixel_kernel(d, s, 3, 200); }},
        {"pix. interpol 20", [](auto d, auto s) { memcpy(d, s, frame_bytes()); fx_pixelate_interpol_kernel(d, 20); },
         [](auto d, auto s) { memcpy(d, s, frame_bytes()); fx_blur_scalar::fx_pixelate_interpol_kernel(d, 20); }},
        {"pix. interpol 90", [](auto d, auto s) { memcpy(d, s, frame_bytes()); fx_pixelate_interpol_kernel(d, 90); },
         [](auto d, auto s) { memcpy(d, s, frame_bytes()); fx_blur_scalar::fx_pixelate_interpol_kernel(d, 90); }},
        {"anaglyph 40", [](auto d, auto s) { fx_anaglyph_kernel(d, s, 40); }, [](auto d, auto s) { fx_blur_scalar::fx_anaglyph_kernel(d, s, 40); }},
        {"anaglyph 320", [](auto d, auto s) { fx_anaglyph_kernel(d, s, 320); }, [](auto d, auto s) { fx_blur_scalar::fx_anaglyph_kernel(d, s, 320); }},
        {"luma blur 0 40", [](auto d, auto s) { fx_luma_blur_ring(d, s, 0, 40); }, [](auto d, auto s) { fx_blur_scalar::fx_luma_blur_ring(d, s, 0, 40); }},
        {"luma blur 1 255", [](auto d, auto s) { fx_luma_blur_ring(d, s, 1, 255); }, [](auto d, auto s) { fx_blur_scalar::fx_luma_blur_ring(d, s, 1, 255); }},
        {"luma blur 0 96", [](auto d, auto s) { fx_luma_blur_ring(d, s, 0, 96); }, [](auto d, auto s) { fx_blur_scalar::fx_luma_blur_ring(d, s, 0, 96); }},
        {"luma blur 1 17", [](auto d, auto s) { fx_luma_blur_ring(d, s, 1, 17); }, [](auto d, auto s) { fx_blur_scalar::fx_luma_blur_ring(d, s, 1, 17); }},
        {"emboss blur 8", [](auto d, auto s) { fx_emboss_blur_kernel(d, s, 8); }, [](auto d, auto s) { fx_blur_scalar::fx_emboss_blur_kernel(d, s, 8); }},
        {"emboss blur 255", [](auto d, auto s) { fx_emboss_blur_kernel(d, s, 255); }, [](auto d, auto s) { fx_blur_scalar::fx_emboss_blur_kernel(d, s, 255); }},
    };
    // Most widths are odd, so every vector loop has to finish with a partial step. The 9 x 9 frame
    // is smaller than the reach of gausian 32, and 2301 x 9 has very long rows with few lines.
    const int sizes[][2] = {{37, 29}, {61, 23}, {13, 11}, {9, 9}, {45, 33}, {2301, 9}, {97, 71}, {331, 203}};
    // The fixed seed makes a failure repeat with the same picture and the same fill values.
    std::mt19937 rng(77);
    for (const auto& sz : sizes) {
        size(sz[0], sz[1]);
        for (int smooth = 0; smooth < 3; smooth++) {
            // random bytes, a smooth picture whose small differences exercise the thresholds and
            // splits, and black and flat grey areas with scattered bright blocks (the logo's frames)
            GuardedFrame src;
            for (int y = 0; y < sz[1]; y++)
                for (int x = 0; x < sz[0]; x++)
                    src.at(x, y) = smooth == 1   ? rgb((x * 7 + y * 3) & 255, (x * y) & 255, (x + 2 * y) * 5 & 255, x)
                                   : smooth == 2 ? ((x / 5 + y / 3) % 7 == 0 ? (uint32_t)rng()
                                                    : x > sz[0] / 2 && y % 4 == 0 ? 0x80404040u : 0u)
                                                 : (uint32_t)rng();
            for (const auto& k : kernels) {
                SCOPED_TRACE(std::string(k.name) + " " + std::to_string(sz[0]) + "x" + std::to_string(sz[1]));
                // Both outputs start with the same random fill. A pixel that neither form writes
                // then compares equal, while one that only one of them writes almost surely
                // differs, so the written areas are compared too.
                const uint32_t fill = rng();
                GuardedFrame b(fill);
                k.reference(b.data(), src.data());
                // the form in force; tests/forms walks the others
                GuardedFrame a(fill);
                k.fast(a.data(), src.data());
                EXPECT_EQ(a.store, b.store);
                EXPECT_TRUE(a.guards_intact());
            }
        }
    }
}

// Tiles of thousands of pixels: the sums run far past what a 16-bit lane holds, and every form
// still gives the mean of the whole tile.
TEST_F(FxBlur, PixelateInterpolMeansOfLargeTiles) {
    // Four tiles each way give 131 x 103 = 13493 pixels a tile. A channel at 253 sums to 3413729
    // there, far above 65535.
    size(524, 412);  // tiles of 131 x 103, odd at the first two levels
    GuardedFrame a(rgb(253, 254, 255, 0x7F));
    // At 255 the tiles are not split, so each one is filled from its single mean.
    fx_pixelate_interpol_kernel(a.data(), 255);
    // a flat tile is filled with its mean, its outer rows and columns with twice it held at 255
    EXPECT_EQ(a.at(5, 5), rgb(253, 254, 255, 0x7F));
    EXPECT_EQ(a.at(300, 250), rgb(253, 254, 255, 0x7F));
    EXPECT_EQ(a.at(5, 0), rgb(255, 255, 255, 0x7F));
    // Column 130 is the last of the first tile, which spans 0 to 130, so it belongs to the
    // outline. Alpha is not doubled and stays 0x7F.
    EXPECT_EQ(a.at(130, 5), rgb(255, 255, 255, 0x7F));
    EXPECT_TRUE(a.guards_intact());
}

// ---- bands ----

// Columns are drawn from their own pixels only, and rows from the rows at most the level below: the
// pass cut into bands (of rows for the lines, of columns for the other types) gives the serial frame
// for every type, on a width that is no multiple of the column bands' sixteen-pixel step.
TEST_F(FxBlur, Vertical3dInColumnBandsGivesTheSerialFrame) {
    // 1000 is 62 x 16 + 8, so the last column band ends in the middle of a step.
    size(1000, 77);
    init_module();
    std::mt19937 rng(5);
    GuardedFrame source;
    for (size_t i = 0; i < frame_pixels(); i++) source.data()[i] = rng();
    state.vertical3d = 1, state.vertical3d_size = 180;
    // the pass draws into the work frame, which then becomes the frame
    auto pass = [&] {
        // Every run gets the same source and the same fill in the work frame, because the pass
        // exchanges the two. A column left out by a band would keep the fill and differ from the
        // serial frame.
        GuardedFrame f = source;
        work.assign(work.size(), 0xDEADBEEFu);
        work_frames[1] = work.data();
        const uint32_t* out = run(fx_vertical3d_apply, f.data());
        return std::vector<uint32_t>(out, out + frame_pixels());
    };
    for (int type = 0; type < 5; type++) {
        state.vertical3d_type = (uint8_t)type;
        // With the pool stopped the pass runs serially, which gives the frame the banded runs are
        // compared with.
        band_pool_stop();
        const std::vector<uint32_t> want = pass();
        band_pool_start(4);
        // 16 bands are more than the four threads, so some threads take several, and 3 and 7 cut
        // the frame into uneven pieces.
        for (int bands : {2, 3, 7, 16}) {
            band_pool_set_bands(bands);
            ASSERT_EQ(pass(), want) << "type " << type << " bands " << bands;
        }
        // Zero gives up the forced number of bands, so later tests are cut in the usual way.
        band_pool_set_bands(0);
        band_pool_stop();
    }
}

// Passes cut into bands on the pool give the reference's frame: the emboss blur's rows (each from
// its own neighbourhood) and pixelate interpol's sixteen tiles (each from its own pixels).
TEST_F(FxBlur, BandedPassesGiveTheReferenceFrame) {
    using Pass = void (*)(uint32_t* dst, const uint32_t* src);
    // The lambdas capture nothing, so they convert to plain function pointers with one common
    // signature.
    const struct {
        const char* name;
        Pass fast, reference;
    } passes[] = {
        {"emboss blur 8", [](uint32_t* d, const uint32_t* s) { fx_emboss_blur_kernel(d, s, 8); },
         [](uint32_t* d, const uint32_t* s) { fx_blur_scalar::fx_emboss_blur_kernel(d, s, 8); }},
        {"emboss blur 200", [](uint32_t* d, const uint32_t* s) { fx_emboss_blur_kernel(d, s, 200); },
         [](uint32_t* d, const uint32_t* s) { fx_blur_scalar::fx_emboss_blur_kernel(d, s, 200); }},
        {"pix. interpol 20",
         [](uint32_t* d, const uint32_t* s) { memcpy(d, s, frame_bytes()), fx_pixelate_interpol_kernel(d, 20); },
         [](uint32_t* d, const uint32_t* s) {
             memcpy(d, s, frame_bytes()), fx_blur_scalar::fx_pixelate_interpol_kernel(d, 20);
         }},
    };
    // 203 and 61 are not multiples of 4, so the sixteen tiles cannot all have the same size, and
    // row bands come out uneven too.
    size(203, 61);
    init_module();
    std::mt19937 rng(7);
    GuardedFrame source;
    // pixelate interpol splits where a tile's channels vary: random rows of a few levels
    for (int y = 0; y < render_height; y++) {
        const uint32_t v = rng();
        for (int x = 0; x < render_width; x++) source.data()[(size_t)y * render_width + x] = x % 7 < 3 ? v : rng();
    }
    for (const auto& p : passes) {
        // The reference runs before the pool starts. It and each banded output begin with zeros,
        // so a pixel that a band misses shows up wherever the reference wrote something else.
        GuardedFrame want(0u);
        p.reference(want.data(), source.data());
        band_pool_start(4);
        for (int bands : {2, 3, 7, 16}) {
            band_pool_set_bands(bands);
            GuardedFrame out(0u);
            p.fast(out.data(), source.data());
            ASSERT_EQ(out.store, want.store) << p.name << " bands " << bands;
        }
        band_pool_set_bands(0);
        band_pool_stop();
    }
}

// ---- degenerate frames ----

TEST_F(FxBlur, TinyFramesNeitherCrashNorWriteOutside) {
    const PosteffectApply applies[] = {fx_blur_apply,       fx_gausian_apply,    fx_emboss_apply,
                                       fx_vertical3d_apply, fx_luma_pixel_apply, fx_luma_blur_apply,
                                       fx_emboss_blur_apply, fx_pixelate_interpol_apply, fx_countour_apply,
                                       fx_histo_dist_apply, fx_anaglyph_apply};
    const int sizes[][2] = {{1, 1}, {2, 2}, {3, 1}, {1, 5}, {4, 3}, {7, 2}};
    for (const auto& sz : sizes) {
        // The module is loaded and reset at an ordinary size and the frame is shrunk only
        // afterwards, so the passes meet the tiny size without a reset in between.
        size(24, 16);
        init_module();
        size(sz[0], sz[1]);
        state.blur = state.gausian = state.emboss = state.vertical3d = state.luma_pixel = state.luma_blur = 1;
        state.emboss_blur = state.pixelate_interpol = state.countour = state.histodistort = state.anaglyph = 1;
        // Reaches are set far beyond the frame, so every neighbour lookup, ring and extrusion has
        // to be cut at the edges. Pix. interpol goes the other way, with size 1 to split its tiles
        // as far as it can.
        state.blur_size = 6, state.gausian_size = 32, state.vertical3d_size = 255, state.luma_pixel_size = 255;
        state.luma_blur_size = 255, state.emboss_blur_size = 255, state.pixelate_interpol_size = 1;
        state.histodistort_level = 320, state.anaglyph_level = 320;
        for (int type = 0; type < 5; type++) {
            state.vertical3d_type = (uint8_t)type;
            // The luma passes have types 0 to 3 here, so the fifth round wraps back to type 0
            // while the extrusion and the contour take type 4.
            state.luma_pixel_type = state.luma_blur_type = (uint8_t)(type % 4);
            state.countour_type = (uint8_t)type;
            for (PosteffectApply apply : applies) {
                GuardedFrame f(0x80FF4020u);
                // Replaces the fixture's work frame by one with guards on both sides, since
                // exchanging passes write there and not into f. It is built anew for each pass,
                // because the pointers may have been swapped.
                std::vector<uint32_t> w(frame_pixels() + 2 * GUARD_PIXELS + render_width, GUARD);
                work_frames[1] = w.data() + GUARD_PIXELS;
                run(apply, f.data());
                EXPECT_TRUE(f.guards_intact()) << sz[0] << "x" << sz[1];
                for (int i = 0; i < GUARD_PIXELS; i++) {
                    ASSERT_EQ(w[i], GUARD);
                    ASSERT_EQ(w[w.size() - 1 - i], GUARD);
                }
            }
        }
    }
    // The last guarded buffer is gone by now, so the global is pointed back at the fixture's
    // memory.
    work_frames[1] = work.data();
}

// ---- the chain ----

TEST_F(FxBlur, TheChainRunsTheRowsFromTheirOnBytes) {
    init_module();
    // Only the blur is switched on, so the module's own dispatch has to find it from its switch
    // byte; no pass is called directly here.
    state.blur = 1, state.blur_size = 1;
    GuardedFrame f;
    f.at(10, 10) = grey(200);
    uint32_t* frame = f.data();
    ModuleCall call;
    memset(&call, 0, sizeof call);
    call.slot = 1;
    call.params = &state;
    call.frame = &frame;
    call.chain = -1;
    posteffects_entry(MODULE_MSG_FRAME, &call);
    EXPECT_EQ(px(frame, 11, 10), grey(50));
    // The blur exchanges frames once, so the chain must end on the work frame. A second exchanging
    // pass would have swapped the pointer back to f.
    EXPECT_EQ(frame, work.data());
}

}  // namespace
