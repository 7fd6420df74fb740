#include "sources/scenes/vecwrl.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/frame.h"
#include "gfx/gfxlib.h"
#include "gfx/line_batch.h"
#include "gfx/sys3d.h"
#include "tests/forms/form_check.h"
#include "tests/support/log_capture.h"
#include "tests/support/module_harness.h"

namespace {

class Vecwrl : public ModuleTest<VecwrlParams> {
protected:
    Vecwrl() : ModuleTest(vecwrl_dispatch) {}
    void SetUp() override {
        use_render_size(1280, 720);
        show_time = 500;
        reset_params();
    }
    void TearDown() override {
        vecwrl_free_lists();
        restore_render_size();
        show_time = 0;
    }
    template <class F>
    void read_with(F reader, const std::string& text) { reader(text.c_str(), (int)text.size()); }
};

TEST_F(Vecwrl, ReadsAtMostThreeCameraKeys) {
    LogCapture log;
    read_with(vecwrl_read_keyframes, "1000, 400,200,100,0,0,0\n"
                                     "2000,500\n"                      // short: the rest reads 0
                                     "2000,500,220,200,30,10,40\n"
                                     "4000,1,1,1,1,1,1\n");            // a fourth line is not read
    const VecwrlData& d = vecwrl_data;
    ASSERT_EQ(d.key_count, 3);
    EXPECT_EQ(d.total, 5000);
    EXPECT_FALSE(log.has("skipped"));
}

// One line of int.txt alone and the key it gives: every field as atoi reads it.
TEST_F(Vecwrl, CameraKeyFieldsReadAsAtoi) {
    struct Row {
        const char* line;
        int32_t duration, k[6];
    };
    const Row rows[] = {
        {"1000, 400,200,100,0,0,0", 1000, {400, 200, 100, 0, 0, 0}},
        {"2000,500", 2000, {500, 0, 0, 0, 0, 0}},
        {"", 0, {0, 0, 0, 0, 0, 0}},
        {" 12abc,1e3,-7.9,+8,x9,,  -0", 12, {1, -7, 8, 0, 0, 0}},
        {"-500,99999999999,-99999999999,2147483647,-2147483648,2147483648,7", -500,
         {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, 7}},
    };
    for (const Row& r : rows) {
        read_with(vecwrl_read_keyframes, std::string(r.line) + "\n");
        ASSERT_EQ(vecwrl_data.key_count, 1) << r.line;
        EXPECT_EQ(vecwrl_data.keys[0].duration, r.duration) << r.line;
        for (int i = 0; i < 6; i++) EXPECT_EQ(vecwrl_data.keys[0].k[i], r.k[i]) << r.line << " k" << i + 1;
    }
    // keys at the ends of the range follow the path without overflow
    read_with(vecwrl_read_keyframes, "1000,0,0,-2147483648,-2147483648,0,0\n1000,0,0,2147483647,2147483647,0,0\n");
    vecwrl_tick_at(&params, params.start + 500);
    EXPECT_EQ(params.tilt_x, -1);  // -2^31 + (2^32 - 1) x 500 / 1000, cut towards zero
    EXPECT_EQ(params.v3, 0);       // C = -2^31 + (2^32 - 1) / 2 = -0.5
}

TEST_F(Vecwrl, EveryCityLineIsACity) {
    struct Row {
        const char* line;
        const char* name;
        int32_t number;
        float latitude, longitude;
    };
    const Row rows[] = {
        {"0,vw,Harbour Town,city,2500000, 12.5,-45.25", "Harbour Town", 2500000, 12.5f, -45.25f},
        {"2,vw,Nowhere,city,-5,95,0", "Nowhere", -5, 95.0f, 0.0f},
        {"3,vw,Blank,city,,,", "Blank", 0, 0.0f, 0.0f},
        {"4,vw, Spaced ,city, 7x , 1e1 ,abc", " Spaced ", 7, 10.0f, 0.0f},
        {"5,vw,Far,city,99999999999,1e39,-inf", "Far", INT32_MAX, FLT_MAX, -FLT_MAX},
        {"6,vw,Odd,city,nan,nan,400.5", "Odd", 0, 0.0f, 400.5f},
        {"short", "", 0, 0.0f, 0.0f},
        {"", "", 0, 0.0f, 0.0f},
    };
    std::string text;
    for (const Row& r : rows) text += std::string(r.line) + "\n";
    text += "9,vw," + std::string(80, 'x') + ",city,100,0,0\n";
    LogCapture log;
    read_with(vecwrl_read_cities, text);
    const int n = (int)(sizeof rows / sizeof rows[0]);
    ASSERT_EQ(vecwrl_data.city_count, n + 1);
    for (int i = 0; i < n; i++) {
        const CityRecord& c = vecwrl_data.cities[i];
        EXPECT_STREQ(c.name, rows[i].name) << rows[i].line;
        EXPECT_EQ(c.number, rows[i].number) << rows[i].line;
        EXPECT_EQ(c.latitude, rows[i].latitude) << rows[i].line;
        EXPECT_EQ(c.longitude, rows[i].longitude) << rows[i].line;
    }
    EXPECT_EQ(strlen(vecwrl_data.cities[n].name), 63u);
    EXPECT_FALSE(log.has("skipped"));
}

TEST_F(Vecwrl, EveryQuakeLineAfterTheHeaderIsAQuake) {
    auto line = [](const char* mag, const char* place, const char* lat, const char* lon) {
        return std::string("a\tb\tc\td\te\tf\tg\th\ti\tj\t") + mag + "\tl\tm\tn\to\tp\tq\tr\t" + place + "\t" + lat +
               "\t" + lon + "\n";
    };
    struct Row {
        float magnitude, latitude, longitude;
        const char* place;
    };
    const Row rows[] = {
        {6.5f, -10.0f, 20.0f, "north of somewhere"},  // lines are lower-cased
        {12.0f, 95.0f, 400.0f, "past the poles"},
        {-1.5f, 0.0f, -720.0f, ""},
        {0.0f, 0.0f, 0.0f, ""},  // too short: the missing fields read 0
    };
    read_with(vecwrl_read_seismic, "header line\n" + line(" 6.5 ", " North Of Somewhere ", "-10", "20") +
                                       line("12", "Past The Poles", "95", "400") + line("-1.5", "", "x", "-720") +
                                       "too\tshort\n");
    ASSERT_EQ(vecwrl_data.quake_count, 4);
    for (int i = 0; i < 4; i++) {
        const QuakeRecord& q = vecwrl_data.quakes[i];
        EXPECT_EQ(q.magnitude, rows[i].magnitude) << i;
        EXPECT_EQ(q.latitude, rows[i].latitude) << i;
        EXPECT_EQ(q.longitude, rows[i].longitude) << i;
        EXPECT_STREQ(q.place, rows[i].place) << i;
    }
    EXPECT_EQ(vecwrl_data.quakes[4].magnitude, 0.0f);  // places past the count hold zeros
}

TEST_F(Vecwrl, EveryOutlineLineButTheEmptyOnesIsAPoint) {
    read_with(vecwrl_read_outlines, "----\n10,20\n\n11,21,!x\n12,22\n----\n30,40\n31,41, ! \nbad\n400,-95\n-1e39\n");
    const struct {
        float lon, lat;
        int brk, mark;
    } points[] = {{10, 20, 0, 0}, {11, 21, 0, 1}, {12, 22, 1, 0},   {30, 40, 0, 0},
                  {31, 41, 0, 1}, {0, 0, 0, 0},   {400, -95, 0, 0}, {-FLT_MAX, 0, 0, 0}};
    ASSERT_EQ(vecwrl_data.point_count, 8);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(vecwrl_data.points[i].longitude, points[i].lon) << i;
        EXPECT_EQ(vecwrl_data.points[i].latitude, points[i].lat) << i;
        EXPECT_EQ(vecwrl_data.points[i].break_after, points[i].brk) << i;
        EXPECT_EQ(vecwrl_data.points[i].mark, points[i].mark) << i;
    }
}

// Rings of sizes and magnitudes far past the frame draw nothing of their own; rings that reach
// into it draw as ever.
TEST_F(Vecwrl, RingsPastTheFrameDrawNothing) {
    sys3d_init();
    gfxlib_init();
    // longitudes 0..180 and latitudes -90..0 fill the frame; ring factor 32 - 360 / 16 = 10
    params.camera_path = 0;
    params.v1 = 540, params.v2 = 90, params.v3 = 360;
    params.counter = 4095;  // the tick steps it to quake 0
    auto drawn = [&](const std::string& city_size, const std::string& magnitude, const std::string& lon) {
        read_with(vecwrl_read_cities, city_size.empty() ? "" : "0,vw,,city," + city_size + ",-45,90\n");
        read_with(vecwrl_read_seismic, "header\na\tb\tc\td\te\tf\tg\th\ti\tj\t" + magnitude +
                                           "\tl\tm\tn\to\tp\tq\tr\t\t0\t" + lon + "\n");
        VecwrlParams p = params;
        vecwrl_tick_at(&p, 0);
        std::vector<uint32_t> pixels = frame_buffer(0);
        frame = pixels.data();
        render_as(0, &p, &frame);
        return pixels;
    };
    // the quake off the frame, no city
    const std::vector<uint32_t> bare = drawn("", "0", "-1000");
    struct Row {
        const char *size, *magnitude, *lon;
        bool same;
    };
    const Row rows[] = {
        {"99999999999", "0", "-1000", true},   // radius 1075 round the whole frame from its centre
        {"-99999999999", "0", "-1000", true},  // radius -1071: its four points lie outside
        {"1000000000", "0", "-1000", false},   // radius 502 reaches into the frame
        {"", "1e38", "0", true},               // ten times 1e38 in f32 is infinite: round the frame
        {"", "50", "0", false},                // radius 500 from the corner
    };
    for (const Row& r : rows) {
        EXPECT_EQ(drawn(r.size, r.magnitude, r.lon) == bare, r.same) << r.size << "/" << r.magnitude;
    }
    // a negative size within reach of 2 x 10^7 draws the ring of radius 2, as size 0 does
    EXPECT_EQ(drawn("-5", "0", "-1000"), drawn("0", "0", "-1000"));
}

TEST_F(Vecwrl, TheCameraWindowFollowsThePath) {
    read_with(vecwrl_read_keyframes, "1000,400,200,100,0,0,0\n2000,500,220,200,30,10,40\n3000,700,260,400,300,60,90\n");
    struct Case {
        int after;
        float left, right, top, bottom;
        int v3, tilt_x, tilt_y, height;
    };
    const Case cases[] = {
        // key 2 at g = 500 towards key 0: A 650, B 250, C 350
        {3500, 115.0f, 290.0f, 157.5f, 70.0f, 350, 250, 50, 75},
        // exactly the end of key 0 (s = 1): key 1's values
        {1000, 40.0f, 140.0f, 90.0f, 40.0f, 200, 30, 10, 40},
        // a whole loop later the path starts again
        {6000, -10.0f, 40.0f, 45.0f, 20.0f, 100, 0, 0, 0},
    };
    for (const Case& c : cases) {
        vecwrl_tick_at(&params, params.start + c.after);
        EXPECT_FLOAT_EQ(params.left, c.left) << c.after;
        EXPECT_FLOAT_EQ(params.right, c.right) << c.after;
        EXPECT_FLOAT_EQ(params.top, c.top) << c.after;
        EXPECT_FLOAT_EQ(params.bottom, c.bottom) << c.after;
        EXPECT_FLOAT_EQ(params.distance, 2.0f * (c.right - c.left)) << c.after;
        EXPECT_EQ(params.v3, c.v3);
        EXPECT_EQ(params.tilt_x, c.tilt_x);
        EXPECT_EQ(params.tilt_y, c.tilt_y);
        EXPECT_EQ(params.height, c.height);
    }
}

TEST_F(Vecwrl, WithoutKeysOrPeriodsTheViewStandsOnItsValues) {
    params.v4 = 0;  // a period of 0: no wobble, no division
    params.v5 = 30;
    params.v7 = 10;  // with the period of 20000 at t = 5000: a quarter wave
    vecwrl_tick_at(&params, 5000);
    // A 220, B 214, C 91: right edge -140, bottom 34 + 10
    EXPECT_FLOAT_EQ(params.right, -140.0f);
    EXPECT_FLOAT_EQ(params.left, -185.5f);
    EXPECT_FLOAT_EQ(params.bottom, 44.0f);
    EXPECT_FLOAT_EQ(params.top, 66.75f);
    EXPECT_EQ(params.counter, 1);
    params.counter = 4095;
    vecwrl_tick_at(&params, 5000);
    EXPECT_EQ(params.counter, 0);
}

TEST_F(Vecwrl, WritesItsFifteenLines) {
    const std::vector<std::string> expected = {"v1,220",   "v2,214",     "v3,91",     "v4,20000", "v5,0",
                                               "v6,20000", "v7,0",       "v8,20000",  "v9,0",     "alfa,255",
                                               "levels,255", "keep_bg,1", "col_r,255", "col_g,255", "col_b,255"};
    EXPECT_EQ(write(), expected);
    read("alfa,300");
    read("v4,-7");
    EXPECT_EQ(params.alfa, 300);
    EXPECT_EQ(params.v4, 0);
}

TEST_F(Vecwrl, AFrameWithoutDataDrawsTheGridOnly) {
    sys3d_init();
    gfxlib_init();
    std::vector<uint32_t> pixels = frame_buffer(0x40404040u);
    frame = pixels.data();
    params.camera_path = 0;
    params.v1 = 540, params.v2 = 90, params.v3 = 720;  // the whole world in the frame
    vecwrl_tick_at(&params, 0);
    render();
    // cleared first (keep_bg), then the dotted parallels: the equator runs along row 360
    EXPECT_EQ(pixels[5], 0u);
    int lit = 0;
    for (int x = 0; x < 1280; x++) lit += (pixels[360 * 1280 + x] & 0xFFFFFF) != 0;
    EXPECT_GT(lit, 500);
}

TEST_F(Vecwrl, AMarkedPointEndsNoSegmentButTheStripGoesOnFromIt) {
    sys3d_init();
    gfxlib_init();
    read_with(vecwrl_read_outlines, "100,65\n110,65,!\n120,65\n----\n200,65\n230,65\n");
    std::vector<uint32_t> pixels = frame_buffer(0);
    frame = pixels.data();
    // one degree of longitude a pixel, latitude 65 on row 100, no tilt and no layer height: the
    // ghost layers lie on the outline
    params.left = 0.0f, params.right = 1280.0f, params.top = 90.0f, params.bottom = -90.0f;
    params.height = 0;
    render();
    auto lit = [&](int x, int y) { return (pixels[(size_t)y * 1280 + x] & 0xFFFFFFu) != 0; };
    EXPECT_FALSE(lit(105, 100));  // no segment into the marked point
    EXPECT_TRUE(lit(115, 100));   // the next one starts from it
    EXPECT_FALSE(lit(160, 100));  // "----" ends the strip
    EXPECT_TRUE(lit(215, 100));
}

TEST_F(Vecwrl, EveryLineFormDrawsTheSameFrame) {
    sys3d_init();
    gfxlib_init();
    // two blob continents as outlines and as heights, and a tilted camera with layers
    std::string outline;
    for (int i = 0; i <= 300; i++) {
        const double a = 6.283185306 * i / 300;
        outline += std::to_string(-60 + 40 * cos(a)) + "," + std::to_string(10 + 30 * sin(a)) + "\n";
        if (i == 150) outline += "----\n";
    }
    read_with(vecwrl_read_outlines, outline);
    picture_create8(&vecwrl_data.deepness, 360, 180);
    uint8_t* deep = (uint8_t*)vecwrl_data.deepness.pixels;
    for (int y = 0; y < 180; y++)
        for (int x = 0; x < 360; x++) {
            const int dx = x - 120, dy = y - 80, d2 = dx * dx + dy * dy;
            deep[y * 360 + x] = d2 < 1600 ? (uint8_t)(1 + (1600 - d2) / 8) : (x > 250 && y > 100 && (x + y) % 7) ? 9 : 0;
        }
    params.camera_path = 0;
    params.v1 = 520, params.v2 = 170, params.v3 = 300;
    params.tilt_x = 60, params.tilt_y = 120;
    vecwrl_tick_at(&params, 0);
    std::vector<uint32_t> expected = frame_buffer(0);
    frame = expected.data();
    {
        LevelScope scalar(SIMD_SCALAR);
        render();
    }
    int lit = 0;
    for (uint32_t px : expected) lit += (px & 0xFFFFFF) != 0;
    EXPECT_GT(lit, 20000);
    std::vector<uint32_t> got = frame_buffer(0);
    frame = got.data();
    render();
    EXPECT_EQ(got, expected);
    picture_free(&vecwrl_data.deepness);
}

}  // namespace
