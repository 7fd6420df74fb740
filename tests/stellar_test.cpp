/*
 * Checks the star module from catalogue text to drawn pixels. Text handed to
 * stellar_read_catalogue fills the global stellar_stars array and its count, and most tests then
 * look at the records directly: kind, coordinates, nearest neighbour, label. Tests that depend on
 * the camera call tick before render or stellar_project, since the tick works the camera out from
 * the parameters. Drawing tests also point `frame` at a buffer of their own before rendering. The
 * last test uses the scalar drawing as the reference for the SIMD levels.
 */
#include "sources/scenes/stellar.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/frame.h"
#include "gfx/blit_lanes.h"
#include "gfx/gfxlib.h"
#include "gfx/line_batch.h"
#include "tests/forms/form_check.h"
#include "tests/support/log_capture.h"
#include "tests/support/module_harness.h"

namespace {

// The catalogue and the render size are globals that outlive a test, so TearDown frees the one and
// puts back the other. Without that, a later test could start with another test's stars.
class Stellar : public ModuleTest<StellarParams> {
protected:
    Stellar() : ModuleTest(stellar_dispatch) {}
    void SetUp() override {
        use_render_size(1280, 720);
        reset_params();
    }
    void TearDown() override {
        stellar_free_catalogue();
        restore_render_size();
    }
    void read_text(const std::string& text) { stellar_read_catalogue(text.c_str(), (int)text.size()); }
};

// The position in this table is the value a star's `kind` takes when its name ends in that
// genitive: 59 for Orionis, 80 for Trianguli Australis. Moving an entry therefore changes the
// kinds the tests below expect.
TEST(StellarGenitives, TheTableHoldsTheEightyEightInOrder) {
    EXPECT_STREQ(CONSTELLATION_GENITIVES[0], "Andromedae");
    EXPECT_STREQ(CONSTELLATION_GENITIVES[17], "Casseiopeiae");
    EXPECT_STREQ(CONSTELLATION_GENITIVES[59], "Orionis");
    EXPECT_STREQ(CONSTELLATION_GENITIVES[80], "Trianguli Australis");
    EXPECT_STREQ(CONSTELLATION_GENITIVES[87], "Vulpeculae");
}

TEST_F(Stellar, EveryLineIsAStarWithTagsAndLabels) {
    // Counting columns from 0, the name is column 2, x, y, z are columns 3 to 5, brightness is
    // column 8 and c10 is column 10; the "x" columns are filler. The kind is a genitive's index,
    // -1 for a bare HIP or HR designation, and -2 for other names. The genitive is stronger than
    // the designation, so "HIP 5 Orionis" gives 59.
    struct Row {
        const char* line;
        const char* name;
        int kind;
        float x, y, z, brightness, c10;
    };
    const Row rows[] = {
        {"0,1,HIP 27989,1,2,3,x,x,0.5,x,0.25", "HIP 27989", -1, 1, 2, 3, 0.5f, 0.25f},
        {"1,2,Vega,4,5,6,x,x,1.5,x,0", "Vega", -2, 4, 5, 6, 1.5f, 0},
        {"2,3,Alpha Orionis,7,8,9,x,x,2,x,0", "Alpha Orionis", 59, 7, 8, 9, 2, 0},
        {"3,4,HIP 5 Orionis,1,1,1,x,x,1,x,0", "HIP 5 Orionis", 59, 1, 1, 1, 1, 0},  // a designation with a genitive
        {"4,5,Beta Trianguli Australis,2,2,2,x,x,1,x,0", "Beta Trianguli Australis", 80, 2, 2, 2, 1, 0},
        {"5,6,Short,1,2,3", "Short", -2, 1, 2, 3, 0, 0},              // the rest left off
        {"6,7,Bad,1,2,nan,x,x,1,x,0", "Bad", -2, 1, 2, 0, 1, 0},      // "nan" reads 0
        {"7,8,HR 2061,-1,-2,-3,x,x,0,x,-1", "HR 2061", -1, -1, -2, -3, 0, -1},
        {"8,9,Far, 2e7 ,-1e39,1e300,x,x,-inf,x,junk", "Far", -2, 2e7f, -FLT_MAX, FLT_MAX, -FLT_MAX, 0},
    };
    std::string text;
    for (const Row& r : rows) text += std::string(r.line) + "\n";
    LogCapture log;
    read_text(text);
    const int n = (int)(sizeof rows / sizeof rows[0]);
    // An ASSERT, because the loop below indexes stellar_stars up to n and must not run on a
    // shorter catalogue.
    ASSERT_EQ(stellar_star_count, n);
    for (int i = 0; i < n; i++) {
        const StarRecord& s = stellar_stars[i];
        EXPECT_STREQ(s.name, rows[i].name) << i;
        EXPECT_EQ(s.kind, rows[i].kind) << rows[i].name;
        EXPECT_EQ(s.x, rows[i].x) << rows[i].name;
        EXPECT_EQ(s.y, rows[i].y) << rows[i].name;
        EXPECT_EQ(s.z, rows[i].z) << rows[i].name;
        EXPECT_EQ(s.brightness, rows[i].brightness) << rows[i].name;
        EXPECT_EQ(s.c10, rows[i].c10) << rows[i].name;
        EXPECT_EQ(s.label.kind, PICTURE_KIND_BGRA32);
        EXPECT_EQ(s.label.height, 6);
    }
    EXPECT_FALSE(log.has("skipped"));
    // an empty line is a star too: no name, no label
    read_text("\n");
    // A new read replaces the old catalogue instead of adding to it: the count is 1, not 10.
    ASSERT_EQ(stellar_star_count, 1);
    EXPECT_STREQ(stellar_stars[0].name, "");
    EXPECT_EQ(stellar_stars[0].kind, -2);
    EXPECT_EQ(stellar_stars[0].label.pixels, nullptr);
}

// Stars near the f32 limit are kept: linked to nothing, turned with the camera, out of sight.
TEST_F(Stellar, FarStarsAreKeptAndStayOutOfSight) {
    gfxlib_init();
    read_text("0,0,a,0,0,10,0,0,1,0,0\n1,0,b,0,0,11,0,0,1,0,0\n2,0,c,0,0,2e38,0,0,1,0,0\n"
              "3,0,d,3e38,-3e38,3e38,0,0,1,0,0\n4,0,e,0,0,-3e38,0,0,1,0,0\n");
    ASSERT_EQ(stellar_star_count, 5);
    const int nearest[] = {1, 0, -1, -1, -1};  // nothing within 10^8 of the far ones
    for (int i = 0; i < 5; i++) EXPECT_EQ(stellar_stars[i].nearest, nearest[i]) << i;
    std::vector<uint32_t> pixels = frame_buffer(0);
    frame = pixels.data();
    params.angY = 128;  // an eighth of a turn: d's depth, 3e38 x 2 cos 45 degrees, passes the f32 limit
    tick(20);
    render();
    const int visible[] = {1, 1, 0, 0, 0};
    for (int i = 0; i < 5; i++) EXPECT_EQ(stellar_stars[i].visible, visible[i]) << i;
    // 3e38 x 1.414 is about 4.24e38, above the largest float of about 3.4e38. The depth is held at
    // FLT_MAX and does not become infinity.
    EXPECT_EQ(stellar_stars[3].depth, FLT_MAX);
    // The two near stars land on the centre pixel because the zoom is still 0 after the reset. The
    // mask leaves out the top byte, so only colour counts as drawn.
    EXPECT_NE(pixels[360 * 1280 + 640] & 0xFFFFFFu, 0u);
}

TEST_F(Stellar, NameLongerThanTheBufferIsCut) {
    read_text("0,0," + std::string(300, 'n') + ",0,0,0,0,0,1,0,0\n");
    ASSERT_EQ(stellar_star_count, 1);
    // Of the 300 characters 128 are kept, with the terminator after them.
    EXPECT_EQ(strlen(stellar_stars[0].name), 128u);
}

TEST_F(Stellar, LinksEachStarToItsNearestNeighbour) {
    // star 3 is as far from 0 as 1 is: the lower index wins; 4 is alone far away
    read_text("0,0,a,0,0,0,0,0,1,0,0\n1,0,b,1,0,0,0,0,1,0,0\n2,0,c,5,0,0,0,0,1,0,0\n"
              "3,0,d,-1,0,0,0,0,1,0,0\n4,0,e,90,90,90,0,0,1,0,0\n");
    // Links need not be mutual: star 2 at x = 5 points to star 1, 4 away, while star 1 points to
    // star 0, 1 away. Star 4 still gets a link, however far its neighbour is by the scale of the
    // others.
    const int nearest[] = {1, 0, 1, 0, 2};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(stellar_stars[i].nearest, nearest[i]) << i;
    }
}

TEST(StellarNeighbours, TheGridFindsWhatEveryPairWouldFind) {
    // lattice points give many equal distances; the pairwise scan is the reference
    std::vector<StarRecord> stars(1500);
    uint32_t s = 99;
    // A fixed seed gives the same points on every run. Each draw lies in -20..20, and z is spread
    // to -60..60 in steps of 3.
    auto next = [&] { return s = s * 1103515245u + 12345u, (int)((s >> 16) % 41) - 20; };
    for (StarRecord& r : stars) r = {}, r.x = (float)next(), r.y = (float)next(), r.z = (float)(next() * 3);
    stars[7].x = 4000.0f;  // one far outlier
    stellar_link_neighbours(stars.data(), (int)stars.size());
    for (int i = 0; i < (int)stars.size(); i++) {
        double best = INFINITY;
        int best_j = -1;
        for (int j = 0; j < (int)stars.size(); j++) {
            if (j == i) continue;
            const double dx = (double)stars[i].x - stars[j].x, dy = (double)stars[i].y - stars[j].y,
                         dz = (double)stars[i].z - stars[j].z;
            const double d = dx * dx + dy * dy + dz * dz;
            // The strict comparison keeps the first of several equal distances, so the lowest
            // index wins, and the grid search has to settle ties the same way.
            if (d < best) best = d, best_j = j;
        }
        ASSERT_EQ(stars[i].nearest, best_j) << i;
    }
}

TEST_F(Stellar, ProjectsAKnownStar) {
    struct Case {
        int angY, zoom;
        float x, y, z;
        int visible;
        float sx, sy, depth;
    };
    // The camera sits at z = -1, so the first star's depth is 19 + 1 = 20, its sx is 640 + 10 x
    // 256 / 20 = 768 and its sy is 360 - 5 x 256 / 20 = 296. The quarter turn gives depth 11, with
    // 640 - 19 x 256 / 11 = 197.8 and 360 - 5 x 256 / 11 = 243.6, both cut to whole pixels.
    const Case cases[] = {
        {0, 256, 10, 5, 19, 1, 768, 296, 20},
        {256, 256, 10, 5, 19, 1, 197, 243, 11},  // a quarter turn about y
        {0, 0, 10, 5, 19, 1, 640, 360, 20},      // zoom 0: every star on the centre
        {0, 256, 0, 0, 127, 1, 640, 360, 128},   // depth 128 is still visible
        {0, 256, 0, 0, -1, 0, 0, 0, 0},          // depth 0 is not
    };
    for (const Case& c : cases) {
        // Clearing the whole block keeps one case's camera out of the next. The tick must follow
        // the new angle and zoom, as it is what sets cam_z to -1.
        params = {};
        params.angY = c.angY;
        params.zoom = c.zoom;
        tick(20);
        EXPECT_FLOAT_EQ(params.cam_z, -1.0f);
        float sx = 0, sy = 0, depth = 0;
        EXPECT_EQ(stellar_project(&params, c.x, c.y, c.z, &sx, &sy, &depth), c.visible);
        EXPECT_NEAR(depth, c.depth, 1e-4);
        // The depth is checked for hidden stars too, but the screen position only for visible
        // ones.
        if (c.visible) {
            EXPECT_EQ(sx, c.sx);
            EXPECT_EQ(sy, c.sy);
        }
    }
}

TEST_F(Stellar, AFrameDrawsTheStarsAndFadesTheRest) {
    gfxlib_init();
    // The brightness values 0 and -3 are deliberate: neither a zero nor a negative brightness
    // hides a star.
    read_text("0,0,Alpha Orionis,0,0,19,0,0,0,0,0\n1,0,Beta Orionis,0,0,30,0,0,-3,0,0\n");
    std::vector<uint32_t> pixels = frame_buffer(0x80808080u);
    frame = pixels.data();
    params.lvl = 0;  // the trail scaled to nothing first
    tick(20);
    render();
    EXPECT_EQ(pixels[10], 0u);
    EXPECT_NE(pixels[360 * 1280 + 640] & 0xFFFFFFu, 0u);  // both stars on the centre at zoom 0
    EXPECT_TRUE(stellar_stars[0].visible && stellar_stars[1].visible);
}

TEST_F(Stellar, TheTrailLevelScalesTheFrameFirst) {
    // an odd pixel count: the scale works on pixel pairs and leaves the last one
    use_render_size(37, 23);
    struct Case {
        int clear_bg, lvl;
        uint32_t first, last;
    };
    // 37 x 23 is 851 pixels, so the last one has no partner and keeps its value when the frame is
    // scaled. Level 128 halves each byte: 80 to 40, C0 to 60, FF to 7F, 10 to 08 in hex. Level 255
    // changes nothing, and -9 acts like 0. With clear_bg set, the whole frame becomes 0 at each
    // level, the odd pixel included.
    const Case cases[] = {
        {0, 0, 0u, 0x80C0FF10u},           {0, -9, 0u, 0x80C0FF10u},
        {0, 128, 0x40607F08u, 0x80C0FF10u}, {0, 255, 0x80C0FF10u, 0x80C0FF10u},
        {1, 0, 0u, 0u},                     {1, 128, 0u, 0u},
        {1, 255, 0u, 0u},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> pixels = frame_buffer(0x80C0FF10u);
        frame = pixels.data();
        params.clear_bg = (uint8_t)c.clear_bg;
        params.lvl = c.lvl;
        render();
        EXPECT_EQ(pixels[0], c.first) << c.clear_bg << " " << c.lvl;
        EXPECT_EQ(pixels[37 * 23 - 2], c.first) << c.clear_bg << " " << c.lvl;
        EXPECT_EQ(pixels[37 * 23 - 1], c.last) << c.clear_bg << " " << c.lvl;
    }
}

TEST_F(Stellar, EveryBlitAndLineFormDrawsTheSameFrame) {
    gfxlib_init();
    if (!dot_sprites[1][DOT_SIZES - 1].pixels) {
        picture_create32(&dotcol, 32, 1);
        // The product passes 24 bits from i = 6 on; the OR keeps the top byte at FF whatever
        // spills into it.
        for (int i = 0; i < 32; i++) ((uint32_t*)dotcol.pixels)[i] = 0xFF000000u | (uint32_t)(i * 0x2F1B07);
        dot_sprites_build();
    }
    // stars near and far, on and off the frame's edges, of every kind
    std::string text;
    uint32_t s = 3;
    auto unit = [&] { return s = s * 1103515245u + 12345u, ((s >> 8) & 0xFFFF) / 65536.0; };
    for (int i = 0; i < 400; i++) {
        // A quarter of the stars get a designation, a quarter a plain name and half a genitive, so
        // the three sorts of kind are all drawn.
        const std::string name = i % 4 == 0   ? "HIP " + std::to_string(i)
                                 : i % 4 == 1 ? "Star" + std::to_string(i)
                                              : "S" + std::to_string(i) + " " + CONSTELLATION_GENITIVES[i % 88];
        text += "0,0," + name + "," + std::to_string(unit() * 120 - 60) + "," + std::to_string(unit() * 80 - 40) +
                "," + std::to_string(unit() * 140 - 5) + ",0,0," + std::to_string(unit() * 2.5 - 0.2) + ",0,0\n";
    }
    read_text(text);
    params.zoom = 700;
    params.angY = 40;
    params.angX = 1000;
    params.angZ = 70;
    params.posZ = -30;
    for (int lvl : {0, 200, 255}) {
        params.lvl = lvl;
        // One tick serves the reference and all the SIMD renders after it, so they share one
        // camera. A tick between them could change the picture for reasons other than the drawing
        // code.
        tick(20);
        std::vector<uint32_t> expected = frame_buffer(0x20406080u);
        frame = expected.data();
        {
            LevelScope scalar(SIMD_SCALAR);
            render();
        }
        int visible = 0, edge = 0;
        for (int i = 0; i < stellar_star_count; i++) {
            visible += stellar_stars[i].visible;
            // Within 40 pixels of a side counts as the edge, where sprites, labels and lines are
            // likely to be clipped.
            edge += stellar_stars[i].visible && (stellar_stars[i].sx < 40 || stellar_stars[i].sx > 1240 ||
                                                 stellar_stars[i].sy < 40 || stellar_stars[i].sy > 680);
        }
        ASSERT_GT(visible, 200);  // most of them drawn, many across the frame's edges
        ASSERT_GT(edge, 20);
        // Levels above what the processor supports are left out, since their instructions could
        // not run.
        for (int level = SIMD_SSE2; level <= plat_cpu()->level; level++) {
            LevelScope scope(level);
            std::vector<uint32_t> got = frame_buffer(0x20406080u);
            frame = got.data();
            render();
            // The whole buffer is compared, spare row included, so a stray write below the picture
            // fails the test as well.
            EXPECT_EQ(got, expected) << simd_level_name(level) << " lvl " << lvl;
        }
    }
}

}  // namespace
