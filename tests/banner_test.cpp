/*
 * Drives the banner module through its dispatch function and checks the entries, parameters and
 * pixels that come out. A list line becomes an entry of the global banner_table, holding the text
 * and its rendered picture; a parameter line or a key then picks an entry, and a render draws as
 * much of its text as show_time allows. The fixture must open the font pack and write the text
 * files before it loads the list. Expected frames are composed here pixel by pixel from
 * ttf_render_text, so the drawing code is compared with a plain loop. Table, clock and band pool
 * are shared by all the tests, which is why each puts back what it changed.
 */
#include "sources/media/banner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "base/band_pool.h"
#include "core/engine.h"
#include "core/input.h"
#include "base/pack.h"
#include "base/pack_write.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/ttf.h"
#include "core/source_table.h"
#include "mixer/sources.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/module_harness.h"

namespace {

// A small frame is enough here, and the 44-row picture of the two-line text still fits in it. N
// leaves out the spare row that follows the H rows in the buffers.
constexpr int W = 160, H = 60, N = W * H;
const char* const SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const FONT = "banner\\dejavusans.ttf";

// Fonts come from the pack only: a pack holding DejaVu Sans; texts and lists lie in dat/.
class Banner : public ModuleTest<BannerParams> {
protected:
    Banner() : ModuleTest(banner_dispatch) {}
    // Built once for the suite. An empty string means that the system font could not be read, and
    // SetUp then skips each test.
    static std::string pack_file;
    static TempDir* pack_dir;
    TempDir* dir = nullptr;
    std::vector<uint32_t> target;

    static void SetUpTestSuite() {
        std::ifstream in(SANS, std::ios::binary);
        std::vector<uint8_t> sans((std::istreambuf_iterator<char>(in)), {});
        if (sans.empty()) return;
        std::vector<uint8_t> pack;
        std::string error;
        ASSERT_TRUE(pack_build({{FONT, sans, false}}, &pack, &error)) << error;
        pack_dir = new TempDir(TempDir::stay);
        ASSERT_TRUE(pack_dir->write("fonts.pack", pack));
        pack_file = pack_dir->file("fonts.pack");
    }
    static void TearDownTestSuite() {
        delete pack_dir;
        pack_dir = nullptr;
    }
    // The pack has to be open and the files written before load(), because loading an entry reads
    // its text and draws its picture with the packed font.
    void SetUp() override {
        if (pack_file.empty()) GTEST_SKIP() << "DejaVu fonts (fonts-dejavu-core) are not installed";
        ASSERT_EQ(pack_open(pack_file.c_str()), 0);
        ttf_init();
        use_render_size(W, H);
        dir = new TempDir();
        dir->write("dat/banner/hello.txt", "Hello\nWorld");
        dir->write("dat/banner/hi.txt", "Hi");
        // UTF-16LE after its byte-order mark: "Hi"
        dir->write("dat/banner/hi16.txt", std::vector<uint8_t>{0xFF, 0xFE, 'H', 0, 'i', 0});
        // The order of these lines fixes the indices used throughout: 0 hello, 1 the empty line, 2
        // missing, 3 wide, 4 hkey.
        dir->write("dat/banner/list.txt",
                   "; banners of the test\n"
                   "a hello.txt name=hello font=dejavusans.ttf size=12\n"
                   "# not an entry\n"
                   "\n"
                   "b missing.txt name=missing font=dejavusans.ttf size=12\n"
                   "c hi16.txt name=wide font=dejavusans.ttf size=12 unicode\n"
                   "h hi.txt name=hkey font=dejavusans.ttf size=10\n");
        // The fill is a value no gray pixel can have, so a pixel the render leaves unwritten shows
        // up in the comparison.
        target = frame_buffer(0x12345678u);
        frame = target.data();
        show_time = 0;
        load();
        reset_params();
    }
    // Also runs after a skip, when dir is still null; deleting a null pointer does nothing.
    void TearDown() override {
        free_table();
        delete dir;
        pack_close();
        restore_render_size();
        show_time = 0;
    }
    // Each entry owns its picture and its text buffer, so both are released before the count drops
    // to 0 and the entries can no longer be reached.
    static void free_table() {
        for (int i = 0; i < banner_table.count; i++) {
            BannerEntry& e = banner_table.entries[i];
            picture_free(&e.picture);
            free_mem(&e.buffer);
        }
        banner_table.count = 0;
    }
    int load() {
        free_table();
        return module_load(banner_dispatch, "banner");
    }
    // The frame the banner should give: the picture of the text's first n bytes, placed where the
    // whole text's picture goes.
    std::vector<uint32_t> expected(const BannerEntry& e, int n, int x, int y) {
        Picture p = {};
        // Only the first n bytes are drawn, yet x and y come from the caller, who works them out
        // from the whole picture. A partly revealed text therefore stays where the full one will
        // stand.
        EXPECT_EQ(ttf_render_text(e.text, e.unicode, n, e.font, (uint8_t)e.size, e.spacing, e.shift, &p, 0, 0, 0), 0);
        std::vector<uint32_t> want((size_t)W * (H + 1), 0x12345678u);  // the spare row stays
        std::fill(want.begin(), want.begin() + N, 0u);
        const uint8_t* px = (const uint8_t*)p.pixels;
        // Pixels off the frame are skipped, so x and y may be negative. A gray byte goes into all
        // three colours with the top byte 0: 0x80 x 0x010101 = 0x808080.
        for (int r = 0; r < p.height; r++)
            for (int c = 0; c < p.width; c++)
                if (x + c >= 0 && x + c < W && y + r >= 0 && y + r < H)
                    want[(y + r) * W + x + c] = px[r * p.width + c] * 0x010101u;
        picture_free(&p);
        return want;
    }
};
std::string Banner::pack_file;
TempDir* Banner::pack_dir = nullptr;

TEST_F(Banner, ListLinesMakeEntries) {
    ASSERT_EQ(banner_table.count, 5);  // comments skipped, the empty line counts
    const BannerEntry& a = banner_table.entries[0];
    EXPECT_EQ(a.loaded, 1);
    EXPECT_EQ(a.key, 'A');
    EXPECT_STREQ(a.file, "banner\\hello.txt");
    EXPECT_STREQ(a.name, "hello");
    EXPECT_STREQ(a.font, "banner\\dejavusans.ttf");
    EXPECT_EQ(a.size, 12);
    // The line sets neither spacing nor shift, so 1.1 and 1.6 are the defaults.
    EXPECT_FLOAT_EQ(a.spacing, 1.1f);
    EXPECT_FLOAT_EQ(a.shift, 1.6f);
    EXPECT_EQ(a.length, 11);
    EXPECT_EQ(std::string(a.text, 11), "Hello\nWorld");  // the text as it stands in its file
    EXPECT_EQ(a.picture.kind, PICTURE_KIND_GRAY8);
    // 12 x 1.6 = 19.2 is cut to 19, giving 24 + 1 + 19 = 44 rows.
    EXPECT_EQ(a.picture.height, 2 * 12 + 1 + 19);  // one line end, 12 x 1.6 rows apart
    EXPECT_EQ(banner_table.entries[1].loaded, 0);  // the empty line
    EXPECT_EQ(banner_table.entries[2].loaded, 0);  // its text is missing
    // A length of -1 marks a text that could not be read. The entry keeps its place in the table,
    // so later indices do not move.
    EXPECT_EQ(banner_table.entries[2].length, -1);
    const BannerEntry& c = banner_table.entries[3];
    EXPECT_EQ(c.unicode, 1);
    // The length is in bytes without the byte-order mark: two characters of two bytes each.
    EXPECT_EQ(c.length, 4);
    EXPECT_EQ(c.text[0], 'H');
    // the wide text draws the same as the plain one
    const BannerEntry& h = banner_table.entries[4];
    Picture plain = {};
    // A count of -1 draws the whole text. Entry 4 holds the same text at size 10, so a picture at
    // size 12 is drawn here for the comparison.
    ASSERT_EQ(ttf_render_text("Hi", 0, -1, FONT, 12, 1.1f, 1.6f, &plain, 0, 0, 0), 0);
    ASSERT_EQ(c.picture.width, plain.width);
    ASSERT_EQ(c.picture.height, plain.height);
    EXPECT_EQ(memcmp(c.picture.pixels, plain.pixels, (size_t)plain.width * plain.height), 0);
    picture_free(&plain);
    EXPECT_EQ(h.size, 10);

    // Options are found anywhere in the line, so xname=abc also sets the name. A name of 40
    // characters is cut to 31, and options that are absent give an empty font and size 0.
    struct Case {
        const char* line;
        const char* name;
        const char* font;
        int size;
        float spacing, shift;
        int unicode;
    } cases[] = {
        {"z x.txt spacing=2.5 shift=0.5 xname=abc", "abc", "", 0, 2.5f, 0.5f, 0},
        {"z x.txt unicode size=300 font=f.ttf", "", "banner\\f.ttf", 300, 1.1f, 1.6f, 1},
        {"z x.txt name=0123456789012345678901234567890123456789", "0123456789012345678901234567890", "", 0, 1.1f,
         1.6f, 0},
    };
    for (const Case& k : cases) {
        // None of these text files exists, but each line still adds an entry, so the result is
        // always the last one.
        banner_parse_line(k.line);
        const BannerEntry& e = banner_table.entries[banner_table.count - 1];
        EXPECT_STREQ(e.name, k.name) << k.line;
        EXPECT_STREQ(e.font, k.font) << k.line;
        EXPECT_EQ(e.size, k.size) << k.line;
        EXPECT_FLOAT_EQ(e.spacing, k.spacing) << k.line;
        EXPECT_FLOAT_EQ(e.shift, k.shift) << k.line;
        EXPECT_EQ(e.unicode, k.unicode) << k.line;
        EXPECT_EQ(e.key, 'Z');
    }
    // a file name too long for the entry is refused, not cut to another file's name
    LogCapture log;
    banner_parse_line(("q " + std::string(130, 'x') + ".txt name=long").c_str());
    EXPECT_EQ(banner_table.entries[banner_table.count - 1].loaded, 0);
    EXPECT_STREQ(banner_table.entries[banner_table.count - 1].file, "");
    // the table holds 128 entries
    while (banner_table.count < BANNER_MAX) banner_parse_line("y nothing.txt");
    // A line that would load is dropped once the table is full. The loop above gets there because
    // failed lines take up entries too.
    banner_parse_line("a hi.txt name=late font=dejavusans.ttf size=10");
    EXPECT_EQ(banner_table.count, BANNER_MAX);
}

TEST_F(Banner, AMissingListFailsTheLoad) {
    unlink((dir->path() + "/dat/banner/list.txt").c_str());
    LogCapture log;
    // load() empties the table first, so the count of 0 below shows that the failed load added
    // nothing.
    EXPECT_EQ(load(), 1);
    EXPECT_TRUE(log.has("Banner: error load dat\\banner\\list.txt"));
    EXPECT_EQ(banner_table.count, 0);
}

TEST_F(Banner, RevealGrowsWithShowTime) {
    // Inside the reveal the count is (length x e - e) / time_show + 1, so the first byte shows at
    // once: for 10 bytes at 500 of 1000, 4500 / 1000 + 1 = 5. A time_show of 0 shows everything, a
    // negative e nothing, and an empty text stays at 0 despite the + 1.
    struct Case {
        int length, e, time_show, n;
    } cases[] = {
        {10, 0, 1000, 1},       {10, 500, 1000, 5},      {10, 999, 1000, 9},   {10, 1000, 1000, 10},
        {10, 5000, 1000, 10},   {10, 0, 0, 10},          {10, -5, 0, 0},       {10, -500, 1000, 0},
        {1000, 3000000, 9999999, 300},  // length x e beyond the int range
        {0, 10, 1000, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(banner_reveal_bytes(c.length, c.e, c.time_show), c.n) << c.length << " " << c.e << " " << c.time_show;
}

TEST_F(Banner, ResetAndUnloadTouchOnlyBannerAndPosition) {
    EXPECT_EQ(params.banner, -1);
    EXPECT_EQ(params.pos_x, -1);
    EXPECT_EQ(params.pos_y, -1);
    ModuleCall call = {};
    // The call brings no parameter block, so the module answers with its own in static_params, and
    // the checks below work on that one.
    banner_dispatch(MODULE_MSG_RESET, &call);
    BannerParams* block = (BannerParams*)call.static_params;
    block->time_show = 777;
    block->banner = 3;
    block->pos_x = 5;
    banner_dispatch(MODULE_MSG_UNLOAD, &call);
    EXPECT_EQ(block->banner, -1);
    EXPECT_EQ(block->pos_x, -1);
    EXPECT_EQ(block->time_show, 777);
    // messages above 7 only answer the block
    ModuleCall shutdown = {};
    banner_dispatch(MODULE_MSG_POST_LOAD, &shutdown);
    EXPECT_EQ(shutdown.static_params, (void*)block);
    EXPECT_EQ(shutdown.params_size, (int32_t)sizeof(BannerParams));
    EXPECT_EQ(banner_table.count, 5);
    // The block belongs to the module and outlives this test, so the marker value is cleared.
    block->time_show = 0;
    EXPECT_STREQ(source_modules[23].name, "banner");
    EXPECT_EQ(source_modules[23].dispatch, banner_dispatch);
}

TEST_F(Banner, KeysChooseAndShow) {
    key('C');
    EXPECT_EQ(params.banner, 3);
    EXPECT_EQ(params.show, 0);  // chosen, not yet drawn
    EXPECT_EQ(params.time_show, 5000);
    render();
    for (int i = 0; i < N; i++) {
        ASSERT_EQ(target[i], 0u);
    }
    key('B');  // its text is missing: not selectable
    EXPECT_EQ(params.banner, 3);
    key('A', 1);  // with Ctrl no banner is chosen
    EXPECT_EQ(params.banner, 3);
    show_time = 1234;
    // S starts the reveal by storing the current show_time, from which the elapsed time is
    // counted.
    key('S');
    EXPECT_EQ(params.show, 1);
    EXPECT_EQ(params.show_start, 1234);
    key('H');  // the entry with key H becomes the banner, then H sets state 2
    EXPECT_EQ(params.banner, 4);
    EXPECT_EQ(params.show, 2);
    // An event of kind 1 must change nothing: 'A' is the key of entry 0, yet entry 4 stays chosen.
    InputState up = {};
    up.kind = 1;
    up.key_char = 'A';
    ModuleCall call = call_for();
    call.event = &up;
    banner_dispatch(MODULE_MSG_KEY, &call);
    EXPECT_EQ(params.banner, 4);
}

TEST_F(Banner, FrameShowsTheRevealAtTheBottomCentre) {
    const BannerEntry& e = banner_table.entries[0];
    const int pw = e.picture.width, ph = e.picture.height;
    // The picture is centred across and leaves one row free below: with ph = 44, y = 60 - 44 - 1 =
    // 15 and its last row is 58.
    const int x = (W - pw) / 2, y = H - ph - 1;
    read("banner,hello");
    read("time_show,1000");
    // The clock is set before "show" is read, because that line stores it as the start. Time 1100
    // is then exactly 1000 ms in, the end of the reveal.
    show_time = 100;
    read("show");
    // whole text once the reveal is over
    show_time = 1100;
    render();
    EXPECT_EQ(target, expected(e, 11, x, y));
    // half way: (11 x 500 - 500) / 1000 + 1 = 6 bytes, "hello\n", at the same place
    show_time = 600;
    render();
    EXPECT_EQ(target, expected(e, 6, x, y));
    EXPECT_EQ(e.picture.width, pw);  // the picture keeps its size
    EXPECT_EQ(e.picture.height, ph);
    int lowest = -1;
    for (int i = 0; i < N; i++)
        if (target[i]) lowest = i / W;
    EXPECT_GT(lowest, 0);
    EXPECT_LE(lowest, H - 2);  // the last row stays clear
    // at a given place
    read("pos_x,3");
    // A y of -2 cuts the top two picture rows off, and is taken as a place although -1 stands for
    // none.
    read("pos_y,-2");
    show_time = 1100;
    render();
    EXPECT_EQ(target, expected(e, 11, 3, -2));
    // state 2 draws alike; state 0 only clears
    params.show = 2;
    render();
    EXPECT_EQ(target, expected(e, 11, 3, -2));
    params.show = 0;
    render();
    for (int i = 0; i < N; i++) {
        ASSERT_EQ(target[i], 0u);
    }
}

// Every pixel of the frame is written once, cleared or drawn, wherever the picture lies against the
// frame's edges and the bands: nothing of what the frame held before is left.
TEST_F(Banner, FrameClearsAroundThePictureAtAnyPlace) {
    const BannerEntry& e = banner_table.entries[0];
    const int pw = e.picture.width, ph = e.picture.height;
    // The places below rely on these sizes: at x = W - 7 a picture of 7 columns or fewer would not
    // cross the right edge, nor one of 3 rows or fewer the bottom at y = H - 3.
    ASSERT_GT(pw, 8);
    ASSERT_GT(ph, 4);
    read("banner,hello");
    read("time_show,1000");
    show_time = 0;
    read("show");
    show_time = 1100;
    const struct {
        int x, y;
    } places[] = {
        {0, 0},        {-5, 7},       {W - 7, 9},    {4, H - 3},    {W - pw, H - ph},  // edges
        {-pw + 1, 2},  {3, -ph + 1},  {W - 1, H - 1},                               // a pixel's strip in
        {W + 5, 0},    {-pw, 4},      {2, H},        {5, -ph},                      // wholly out
    };
    // Band count 0 gives one band a thread. Seven bands do not divide 60 rows evenly, with edges
    // at 8, 17, 25 and so on, and H bands make every row a band of its own.
    const struct {
        int threads, bands;
    } pools[] = {{1, 0}, {3, 0}, {3, 7}, {2, H}};
    for (const auto& pool : pools) {
        band_pool_start(pool.threads);
        band_pool_set_bands(pool.bands);
        for (const auto& at : places) {
            params.pos_x = at.x;
            params.pos_y = at.y;
            // Filled again for each place, or black left by the render before could pass for a
            // cleared pixel.
            std::fill(target.begin(), target.end(), 0x12345678u);
            render();
            ASSERT_EQ(target, expected(e, 11, at.x, at.y))
                << "at " << at.x << "," << at.y << " on " << pool.threads << " threads, " << pool.bands << " bands";
        }
    }
    band_pool_set_bands(0);
    band_pool_stop();
}

TEST_F(Banner, ParameterLines) {
    read("banner,hello");
    EXPECT_EQ(params.banner, 0);
    read("pos_x,10");
    read("pos_y,20");
    read("banner,nosuch");  // an unknown name leaves the banner and its place
    EXPECT_EQ(params.banner, 0);
    EXPECT_EQ(params.pos_x, 10);
    read("banner,missing");  // counted but not loaded
    EXPECT_EQ(params.banner, 0);
    // time_show is held within 0 .. 9999999, at both ends.
    read("time_show,99999999");
    EXPECT_EQ(params.time_show, 9999999);
    read("time_show,-4");
    EXPECT_EQ(params.time_show, 0);
    // Keys match in either case, and blanks around the comma are ignored.
    read("TIME_SHOW , 2500");
    EXPECT_EQ(params.time_show, 2500);
    // The banner line goes first because choosing a banner resets its place; read after pos_x and
    // pos_y it would undo them.
    EXPECT_EQ(write(), (std::vector<std::string>{"banner,hello", "time_show,2500", "pos_x,10", "pos_y,20"}));
    show_time = 42;
    read("show,0");  // the bare key or any value: showing from now
    EXPECT_EQ(params.show, 1);
    EXPECT_EQ(params.show_start, 42);
    std::vector<std::string> out = write();
    EXPECT_EQ(out.back(), "show");
    BannerParams written = params;
    params = {};
    // Zeroed parameters would mean entry 0, so -1 is set to start with no banner. The clock must
    // read 42 again, since "show" stores it as the start.
    params.banner = -1;
    show_time = 42;
    for (const std::string& line : out) read(line);
    // The whole block is compared, so a field that the written lines fail to carry over would be
    // noticed.
    EXPECT_EQ(memcmp(&params, &written, sizeof params), 0);
    // a centred banner writes no place; none at all writes an empty name
    read("banner,wide");
    params.show = 0;
    EXPECT_EQ(write(), (std::vector<std::string>{"banner,wide", "time_show,2500"}));
    params.banner = -1;
    EXPECT_EQ(write()[0], "banner,");
    // "load" adds an entry at once
    read("load,x hi.txt name=added font=dejavusans.ttf size=14");
    // The new entry goes to the end, index 5, and can be chosen by name straight away.
    ASSERT_EQ(banner_table.count, 6);
    EXPECT_EQ(banner_table.entries[5].loaded, 1);
    read("banner,added");
    EXPECT_EQ(params.banner, 5);
}

TEST_F(Banner, TwoSlotsRenderAtOnce) {
    std::vector<uint32_t> target0((size_t)W * (H + 1), 0u);
    uint32_t* frame0 = target0.data();
    BannerParams params0 = params;
    params0.banner = 3;
    params0.show = 1;
    params0.time_show = 1000;
    params.banner = 0;
    params.show = 1;
    params.time_show = 1000;
    // Part of a reveal makes both slots draw a shortened text. Counted from a start of 0, entry 0
    // shows (11 x 400 - 400) / 1000 + 1 = 5 bytes and entry 3 two bytes, one wide character.
    show_time = 400;
    render_as(0, &params0, &frame0);
    render_as(1, &params, &frame);
    // Frames rendered one after the other serve as the reference. Any working memory the two slots
    // shared could make a simultaneous render differ, and 20 rounds give that more chances to
    // happen.
    std::vector<uint32_t> alone0 = target0, alone1 = target;
    for (int round = 0; round < 20; round++) {
        std::thread other([&] { render_as(0, &params0, &frame0); });
        render_as(1, &params, &frame);
        // The other thread writes target0, so it has to finish before the frames are compared.
        other.join();
        ASSERT_EQ(target0, alone0);
        ASSERT_EQ(target, alone1);
    }
}

}  // namespace
