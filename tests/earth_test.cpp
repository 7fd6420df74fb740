/*
 * Feeds tab-separated volcano text to the reader and checks the sorted list and the latitude index
 * built from it, then runs the module's tick and render through the test harness. The reader skips
 * the header line, converts the columns, sorts the records and files them by latitude into slots
 * that point at records of the list. The list and index live in the global earth_data, so each
 * test frees them at the end. A last test covers the crosshair picture for the GUI pad.
 */
#include "sources/scenes/earth.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "base/frame.h"
#include "tests/support/log_capture.h"
#include "tests/support/module_harness.h"

namespace {

class Earth : public ModuleTest<EarthParams> {
protected:
    Earth() : ModuleTest(earth_dispatch) {}
    void SetUp() override {
        use_render_size(640, 480);
        reset_params();
    }
    void TearDown() override {
        // The records are held by the global earth_data, not by the fixture, and would otherwise
        // stay for the next test.
        earth_free_volcanos();
        restore_render_size();
    }
    // The length is passed without the terminator.
    void read_text(const std::string& text) { earth_read_volcanos(text.c_str(), (int)text.size()); }
};

TEST_F(Earth, AHeaderAloneGivesAnEmptyList) {
    read_text("name\tregion\ttype\tlatitude\tlongitude\televation\n");
    EXPECT_EQ(earth_data.volcano_count, 0);
    for (const EarthIndexSlot& s : earth_data.index) {
        EXPECT_EQ(s.count, 0);
    }
}

TEST_F(Earth, ReadsEveryLineAndSortsByTheKey) {
    LogCapture log;
    // Each line after the header probes one rule: plain values, negative numbers, missing columns,
    // a latitude beyond 90, equal keys, values too large for their type, and an empty line.
    read_text("header\n"
              "Tall\tNorth range\tstrato\t45.5\t10.25\t3000\n"
              "Low\tSouth range\tcone\t-12\t-70.5\t200\n"
              "Short\tx\ty\n"                                // short: the rest reads 0
              "Far\tx\ty\t95\t0\t1\n"                        // past the pole: listed, not indexed
              "Same\tEast range\tshield\t0\t100\t200\n"      // equal key: file order kept
              " Odd \t\t\t-1e39\tnan\t99999999999\n"
              "\n");
    struct Row {
        const char *name, *text;
        float c3, c4;
        int32_t c5;
    };
    // The order is by c5, ascending, and stable: Short stays before the empty line at 0, and Low
    // before Same at 200. Out-of-range numbers are clamped to the limits of their type, nan reads
    // as 0, and the spaces around a name are kept.
    const Row rows[] = {
        {"Short", "x", 0, 0, 0},
        {"", "", 0, 0, 0},  // the empty line
        {"Far", "x", 95, 0, 1},
        {"Low", "South range", -12, -70.5f, 200},
        {"Same", "East range", 0, 100, 200},
        {"Tall", "North range", 45.5f, 10.25f, 3000},
        {" Odd ", "", -FLT_MAX, 0, INT32_MAX},
    };
    ASSERT_EQ(earth_data.volcano_count, 7);
    for (int i = 0; i < 7; i++) {
        const VolcanoRecord& v = earth_data.volcanos[i];
        EXPECT_STREQ(v.name, rows[i].name) << i;
        EXPECT_STREQ(v.text, rows[i].text) << i;
        EXPECT_EQ(v.c3, rows[i].c3) << i;
        EXPECT_EQ(v.c4, rows[i].c4) << i;
        EXPECT_EQ(v.c5, rows[i].c5) << i;
    }
    EXPECT_FALSE(log.has("skipped"));
    // 45.5 lies in slot floor((90 - 45.5) / 0.140625) = 316, -12 in 725, 0 in 640 (three records:
    // Short, the empty line and Same, in sorted order); 95 and -1e39 in none
    EXPECT_EQ(earth_data.index[316].count, 1);
    EXPECT_STREQ(earth_data.index[316].records[0]->name, "Tall");
    EXPECT_EQ(earth_data.index[725].count, 1);
    ASSERT_EQ(earth_data.index[640].count, 3);
    EXPECT_STREQ(earth_data.index[640].records[2]->name, "Same");
    int indexed = 0;
    for (const EarthIndexSlot& slot : earth_data.index) indexed += slot.count;
    // Seven records less Far and Odd, whose latitudes lie outside the index.
    EXPECT_EQ(indexed, 5);
}

TEST_F(Earth, ABandIndexesTheFirstSixteenInSortedOrder) {
    std::string text = "header\n";
    // The last column falls from 100 to 81, so sorting reverses the file order and v19 comes
    // first. All twenty lie at latitude 90, which is slot 0.
    for (int i = 0; i < 20; i++) text += "v" + std::to_string(i) + "\tr\tt\t90\t0\t" + std::to_string(100 - i) + "\n";
    text += "edge\tr\tt\t89.859375\t0\t1\n";  // 90 - 0.140625: the top of band 1
    read_text(text);
    EXPECT_EQ(earth_data.index[0].count, 16);
    EXPECT_STREQ(earth_data.index[0].records[0]->name, "v19");
    // v19 down to v4 make sixteen. The slot is then full, so v3 to v0 are left out of it.
    EXPECT_STREQ(earth_data.index[0].records[15]->name, "v4");
    // (90 - 89.859375) / 0.140625 is exactly 1, so a latitude on the border belongs to the lower
    // band.
    EXPECT_EQ(earth_data.index[1].count, 1);
    EXPECT_STREQ(earth_data.index[1].records[0]->name, "edge");
}

TEST_F(Earth, TheTickDerivesTheMeshValuesAndTheFrameIsGrey) {
    EXPECT_EQ(params.radius, 420);
    EXPECT_EQ(params.rings, 64);
    params.offset_x = -20;
    params.offset_y = 30;
    params.sphere = 384;
    tick(20);
    // Half the render width plus the offset: 640 / 2 - 20 = 300. The other centre is 480 / 2 + 30
    // = 270.
    EXPECT_EQ(params.centre_x, 300);
    EXPECT_EQ(params.centre_y, 270);
    EXPECT_FLOAT_EQ(params.zoom, 3.0f);
    EXPECT_FLOAT_EQ(params.height_scale, 2.0f);
    EXPECT_FLOAT_EQ(params.ring_step_f, 2.0f);
    EXPECT_FLOAT_EQ(params.radius_f, 420.0f);
    EXPECT_EQ(params.ring_count, 64);
    // READ_PARAM stores nothing
    EarthParams before = params;
    read("radius,5");
    // Compares the whole parameter block, so a change to any field would be noticed.
    EXPECT_EQ(memcmp(&before, &params, sizeof params), 0);
    std::vector<uint32_t> pixels = frame_buffer(0);
    frame = pixels.data();
    render();
    // The mask drops the top byte, leaving the colour. The first and last pixel stand for the
    // frame.
    EXPECT_EQ(pixels[0] & 0xFFFFFFu, 0xC0C0C0u);
    EXPECT_EQ(pixels[640 * 480 - 1] & 0xFFFFFFu, 0xC0C0C0u);
}

TEST(CrosshairIcon, PaintsTheCentreCrossOnly) {
    Picture pad = {};
    picture_create8(&pad, 65, 65);
    // Filled with 64 beforehand, so that painted pixels (128) can be told from untouched ones.
    memset(pad.pixels, 64, 65 * 65);
    gui_crosshair_icon(&pad);
    const uint8_t* p = (const uint8_t*)pad.pixels;
    // The centre of 65 is 32. Column 32 and row 32 are painted right to the edges, while the
    // diagonal neighbours of the centre keep their 64.
    EXPECT_EQ(p[0 * 65 + 32], 128);
    EXPECT_EQ(p[64 * 65 + 32], 128);
    EXPECT_EQ(p[32 * 65 + 0], 128);
    EXPECT_EQ(p[32 * 65 + 64], 128);
    EXPECT_EQ(p[31 * 65 + 31], 64);
    EXPECT_EQ(p[33 * 65 + 33], 64);
    picture_free(&pad);
    Picture small = {};
    picture_create8(&small, 10, 10);
    gui_crosshair_icon(&small);  // not a pad picture: left alone
    EXPECT_EQ(((uint8_t*)small.pixels)[5], 0);
    picture_free(&small);
}

}  // namespace
