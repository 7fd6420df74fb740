/*
 * Tests the picblur module end to end through its dispatcher. The fixture sets a tiny render size,
 * clears the library and options, and points the engine's frame at a vector filled with a marker
 * value. A test then writes pictures and list files into a temporary folder, loads the module,
 * resets slot 1 and drives it by parameter lines, keys, ticks and renders. Expected pixels are
 * mostly recomputed in plain code from the loaded picture or from the slot's persistent image. The
 * module keeps its entries, slot images and work pictures in globals, so TearDown has to free and
 * restore them for the next test.
 */
#include "base/band_pool.h"
#include "sources/media/picblur.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/input.h"
#include "base/options.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/scale.h"
#include "core/source_table.h"
#include "mixer/sources.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/module_harness.h"
#include "tools/tga_write.h"

#include <jpeglib.h>  // after <cstdio>

namespace {

// The default render size, small enough to check every pixel; N is its pixel count and so also the
// index of the first pixel after a frame.
constexpr int W = 8, H = 4, N = W * H;

// Pixel (x, y) of test picture `id`: readable in a failure.
uint32_t pix(int id, int x, int y) {
    // Alpha is full, red names the picture, green the row and blue the column: picture 1 at (3, 2)
    // is 0xFF65281E. The fields stay apart up to x = 25 and y = 12. The larger "wide" pictures
    // spill into the next byte, so their tests compare with loaded pixels or with other frames,
    // never with pix.
    return 0xFF000000u | (uint32_t)(100 + id) << 16 | (uint32_t)(y * 20) << 8 | (uint32_t)(x * 10);
}

// Rows run top first without padding, four bytes a pixel. The size_t casts make the products
// size_t before they are multiplied.
std::vector<uint8_t> picture_bytes(int id, int w, int h) {
    std::vector<uint8_t> px((size_t)w * h * 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // memcpy stores the value in host byte order without needing the byte buffer to be
            // aligned for 32-bit access.
            uint32_t v = pix(id, x, y);
            memcpy(&px[((size_t)y * w + x) * 4], &v, 4);
        }
    return px;
}

void write_tga(const TempDir& dir, const std::string& name, int id, int w, int h) {
    // A failed ASSERT returns from this helper alone, and it needs a void function; the calling
    // test runs on and fails again at its own checks.
    ASSERT_TRUE(tga_write_file(dir.path() + "/dat/" + name, w, h, 32, picture_bytes(id, w, h)));
}

// A flat grey JPEG (grey JPEGs load as 8-bit pictures).
void write_grey_jpeg(const TempDir& dir, const std::string& name, int w, int h, uint8_t value) {
    std::string path = dir.path() + "/dat/" + name;
    // The empty file is made through TempDir first, since fopen creates no missing folders; fopen
    // then truncates and fills it.
    dir.write("dat/" + name, std::string());
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // through it. The standard one ends the process on a fatal error, so no recovery path is
    // needed here.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = (JDIMENSION)w;
    cinfo.image_height = (JDIMENSION)h;
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    // The defaults are derived from in_color_space, so this must come after the colour fields and
    // before the quality, which it would overwrite.
    jpeg_set_defaults(&cinfo);
    // Even at quality 100 JPEG is lossy, so a test that needs the exact grey reads it from the
    // loaded picture instead of assuming `value`.
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row((size_t)w, value);
    // The library advances next_scanline with each row written, which is what ends the loop; the
    // same row serves for the whole height.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    // Finishing flushes the last data to the stream, so it has to come before fclose.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    fclose(f);
}

// What level 254 leaves of a source byte over a zero persistent image.
uint32_t blended_once(uint32_t src) {
    // Level 254 belongs to blur 0, as the level is 254 - 2 x blur. Each byte, alpha included, is
    // truncated on its own: 200 gives 200 x 254 / 256 = 198, and 255 gives 253. It holds only
    // while the slot's image is still zero.
    uint32_t out = 0;
    for (int s = 0; s < 32; s += 8) out |= ((src >> s & 255) * 254 / 256) << s;
    return out;
}

// Shared setup for all the tests. Slot 1 is the default everywhere, which is why the tests look at
// index 1 of the slot arrays.
class Picblur : public ModuleTest<PicblurParams> {
protected:
    Picblur() : ModuleTest(picblur_dispatch) {}
    TempDir dir;
    std::vector<uint32_t> target;

    void SetUp() override {
        // The size is set before the buffer is made. A test that picks another size has to make a
        // new buffer and set `frame` again, because assigning to `target` can move its storage.
        use_render_size(W, H);
        // A smaller limit than PICBLUR_WORK_SIDE, set before any test loads the module; TearDown
        // puts the constant back.
        picblur_work_side = 64;
        piclib_reset();
        option_clear();
        coltab_formula_once();
        // The marker fill shows writes past the frame: target[N] must still hold it after a
        // render.
        target = frame_buffer(0x12345678u);
        frame = target.data();
        show_time = 0;
    }
    void TearDown() override {
        // Pictures are freed while picblur_count still says how many there are; the count is
        // zeroed afterwards so that the next test starts with an empty list.
        for (int i = 0; i < picblur_count; i++) picture_free(&picblur_entries[i].picture);
        picblur_count = 0;
        for (int s = 0; s < 4; s++) {
            // The slot image and the work picture exist once per slot and outlive the fixture
            // object, so all four slots are released here.
            free_mem(&picblur_slot_frames[s]);
            picture_free(&picblur_work_pictures[s]);
        }
        piclib_reset();
        option_clear();
        picblur_work_side = PICBLUR_WORK_SIDE;
        restore_render_size();
        show_time = 0;
    }

    // The standard catalogue: two pictures, a missing one, two browse entries, one bank, one loop.
    void write_catalogue() {
        // The sizes are chosen against the 8 x 4 screen: big.tga is twice as large and leaves room
        // for a moving window, small.tga is smaller and needs a canvas, and view1.jpg fits
        // exactly.
        write_tga(dir, "pictures/big.tga", 1, 16, 8);
        write_tga(dir, "pictures/small.tga", 2, 4, 2);
        write_tga(dir, "pictures/bank1/big1.tga", 3, 12, 6);
        write_grey_jpeg(dir, "pictures/set1/view1.jpg", 8, 4, 200);
        write_grey_jpeg(dir, "pictures/set1/view2.jpg", 16, 8, 100);
        // The list mixes CRLF and LF, both comment signs, a blank line, upper and lower case and
        // double spaces. As c is missing, the indices used as params.pic are 0 big, 1 small, 2
        // set1, 3 empty and 4 big1.
        dir.write("dat/pictures/list.txt",
                  "# pictures\r\n; comment\n\nA BIG.TGA\nb small.tga\nc missing.tga\nd  <browse>  set1\n"
                  "e <browse> empty\nbank,1,bank1\nbank,2,loop\n");
        dir.write("dat/pictures/bank1/list.txt", "a big1.tga\n");
        // This bank names itself, so loading ends only through the nesting limit.
        dir.write("dat/pictures/loop/list.txt", "bank,2,loop\n");
    }
    void load() {
        module_load(picblur_dispatch, "picblur");
        reset_params();
    }
    // Replaces params with what the module returns for the slot. It also clears that slot's
    // persistent image, so a render right after it blends over zero.
    void reset_params(uint8_t slot = 1) { reset_with(module_call(slot, nullptr, nullptr)); }
    // Sends one key press through the dispatcher. The general modifier flag is set together with
    // the left one, as for a real left Ctrl or Alt.
    void key(uint8_t k, int lctrl = 0, int lalt = 0) {
        InputState in = {};
        in.kind = 2;
        in.key_char = k;
        in.ctrl = in.lctrl = (uint8_t)lctrl;
        in.alt = in.lalt = (uint8_t)lalt;
        ModuleCall call = call_for();
        call.event = &in;
        picblur_dispatch(MODULE_MSG_KEY, &call);
    }
    // Expected frame for a blur-0 first frame from a 32-bit source window, cut 7 type 0.
    void expect_window(const Picture& src, int x0, int y0, const char* what) {
        // x0 and y0 are the window's top left corner in the source. The slot's image must be zero
        // and the colour cut neutral, and alpha is masked off because the shown frame carries
        // none.
        const uint32_t* s = (const uint32_t*)src.pixels;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                ASSERT_EQ(target[y * W + x], blended_once(s[(y0 + y) * src.width + x0 + x]) & 0xFFFFFFu)
                    << what << " at " << x << "," << y;
    }
};

TEST_F(Picblur, RegisteredWithDefaultsInTheStaticBlock) {
    write_catalogue();
    load();
    EXPECT_STREQ(source_modules[13].name, "picblur");
    EXPECT_EQ(source_modules[13].dispatch, picblur_dispatch);
    EXPECT_EQ(params.pic, 0);
    EXPECT_FLOAT_EQ(params.pos_x, 0.5f);
    EXPECT_EQ(params.blur, 64);
    EXPECT_EQ(params.color_cut, 7);
    EXPECT_EQ(params.scale, 255);
    EXPECT_EQ(params.scale_cached, 255);
    // -1 means that no picture has a scaled copy yet; rendering at a scale below 255 may set it to
    // the picture's index.
    EXPECT_EQ(params.pic_cached, -1);
    EXPECT_EQ(params.cache_slot, 1);
    EXPECT_EQ(params.scale_anim_time, 1000);
    EXPECT_EQ(params.red_on + params.green_on + params.blue_on, 3);
    // An otherwise empty call with a message other than load still gets the parameter size filled
    // in.
    ModuleCall other = {};
    picblur_dispatch(MODULE_MSG_UNLOAD, &other);
    EXPECT_EQ(other.params_size, (int32_t)sizeof(PicblurParams));
}

TEST_F(Picblur, TheListWithBanksBrowseFoldersAndCanvases) {
    write_catalogue();
    LogCapture log;
    load();
    ASSERT_EQ(picblur_count, 5);  // the missing picture is not counted, the browse entries are
    // Letters come out in upper case and file names in lower case, whatever the list uses.
    // small.tga reports 8 x 4 because it is put on a screen-sized canvas, and a browse entry keeps
    // its folder in `file`.
    struct Want {
        uint8_t letter, bank, browse;
        const char* file;
        int w, h;
    } want[] = {{'A', 0, 0, "big.tga", 16, 8},  {'B', 0, 0, "small.tga", 8, 4}, {'D', 0, 1, "set1", 8, 4},
                {'E', 0, 1, "empty", 0, 0},     {'A', 1, 0, "big1.tga", 12, 6}};
    for (int i = 0; i < 5; i++) {
        const PicblurEntry& e = picblur_entries[i];
        EXPECT_EQ(e.letter, want[i].letter) << i;
        EXPECT_EQ(e.bank, want[i].bank) << i;
        EXPECT_EQ(e.browse, want[i].browse) << i;
        EXPECT_STREQ(e.file, want[i].file) << i;
        EXPECT_EQ(e.picture.width, want[i].w) << i;
        EXPECT_EQ(e.picture.height, want[i].h) << i;
    }
    EXPECT_STREQ(picblur_entries[2].folder, "pictures\\set1");  // no empty folder between separators
    EXPECT_EQ(picblur_entries[2].picture.kind, PICTURE_KIND_GRAY8);
    // the 4 x 2 picture sits in the middle of a zero 8 x 4 canvas
    const uint32_t* c = (const uint32_t*)picblur_entries[1].picture.pixels;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            // The offsets centre the picture: (8 - 4) / 2 = 2 columns and (4 - 2) / 2 = 1 row.
            bool inside = x >= 2 && x < 6 && y >= 1 && y < 3;
            ASSERT_EQ(c[y * W + x], inside ? pix(2, x - 2, y - 1) : 0u) << x << "," << y;
        }
    // a bank list naming itself stops at the nesting limit
    EXPECT_NE(log.text().find("picblur: banks nested too deep at pictures\\loop\\list.txt"), std::string::npos);
    EXPECT_NE(log.text().find("pictures\\missing.tga"), std::string::npos);
    // a browse folder without its JPEGs on disk is kept, black, and named
    EXPECT_TRUE(log.has("picblur access error: pictures\\empty\\*.jpg"));
    EXPECT_FALSE(log.has("picblur access error: pictures\\set1\\*.jpg"));
    // own pictures are in the library under their paths; browse pictures are not
    EXPECT_EQ(piclib_find("pictures\\big.tga"), &picblur_entries[0].picture);
    EXPECT_EQ(piclib_find("pictures\\bank1\\big1.tga"), &picblur_entries[4].picture);
    // The three are big, small and big1; the JPEG of the browse entry is held by the entry alone.
    EXPECT_EQ(piclib_count(), 3);
}

TEST_F(Picblur, MissingListsAndTheNoneFolder) {
    {
        // The inner block ends the capture before the later loads, so the message belongs to the
        // load without a list.
        LogCapture log;
        load();
        EXPECT_EQ(picblur_count, 0);
        EXPECT_TRUE(log.has("picblur access error: pictures\\list.txt"));
    }
    write_catalogue();
    // The catalogue is on disk by now, so the empty list comes from the option and not from
    // missing files.
    option_add("picblur_dir=<none>");
    load();
    EXPECT_EQ(picblur_count, 0);
    // With no entries the slot still draws: the marker value has to be replaced by black in the
    // whole frame.
    render();
    for (int i = 0; i < N; i++) {
        ASSERT_EQ(target[i], 0u);
    }
    // The earlier folder option is removed before the next is added, so that only one is in force.
    option_clear();
    dir.write("dat/pictures/other/list.txt", "z big.tga\n");
    write_tga(dir, "pictures/other/big.tga", 4, 8, 4);
    option_add("picblur_dir=other");
    load();
    ASSERT_EQ(picblur_count, 1);
    EXPECT_EQ(picblur_entries[0].letter, 'Z');
}

TEST_F(Picblur, BankLinesLongerThan255AreDroppedWhole) {
    write_tga(dir, "pictures/big.tga", 1, 16, 8);
    write_tga(dir, "pictures/small.tga", 2, 4, 2);
    // a comment of 255 characters with an entry behind it on the same line
    dir.write("dat/pictures/list.txt", "#" + std::string(254, '-') + "z big.tga\nb small.tga\n");
    LogCapture log;
    load();
    // The first line is 255 + 9 = 264 characters. A reader that cut it at 255 would take the rest
    // as an entry with letter Z, so a single entry B proves that the tail went with the line.
    ASSERT_EQ(picblur_count, 1);
    EXPECT_EQ(picblur_entries[0].letter, 'B');
    EXPECT_TRUE(log.has("line too long, dropped: pictures\\list.txt (more than 255 characters)"));
}

TEST_F(Picblur, ParameterLinesRoundTrip) {
    write_catalogue();
    load();
    // Adds a sixth entry at run time, for the same file as entry 0 but with a display name, which
    // is stored in lower case.
    read("load,q pictures\\big.tga name=Wide");
    ASSERT_EQ(picblur_count, 6);
    EXPECT_STREQ(picblur_entries[5].name, "wide");
    EXPECT_EQ(picblur_entries[5].letter, 'Q');
    params.pic = 4;
    params.pos_x = 0.25f;
    params.pos_y = -1.5f;
    params.scale = 17;
    // The scaled sizes live in slot arrays outside the parameter block, yet are written and read
    // with it.
    picblur_slot_width[1] = 40;
    picblur_slot_height[1] = 20;
    params.scale_anim = 1;
    params.scale_anim_time = 5000;
    params.scale_anim_min = 9;
    params.shift_size = -3;
    params.rand_size = 6;
    params.rot_size = 12;
    params.rot_pos = 1.5f;
    params.blur = 100;
    params.fire = 1;
    params.color_cut = 3;
    params.color_cut_type = 2;
    params.color_cut_rand = 1;
    params.green_on = 0;
    std::vector<std::string> out = write();
    // Pictures are written by file name, since an index would change with the list. Flags such as
    // fire stand without a value, and a channel appears only when it is off.
    std::vector<std::string> expected = {
        "pic,big1.tga",   "pos_x,0.250000",   "pos_y,-1.500000",  "scale,17",       "scale_wid,40",
        "scale_hei,20",   "scale_anim,1",     "scale_anim_time,5000", "scale_anim_min,9", "shift_size,-3",
        "rand_size,6",    "rot_size,12",      "rot_pos,1.500000", "blur,100",       "fire",
        "color_cut,3",    "color_cut_type,2", "color_cut_rand",   "green_off"};
    EXPECT_EQ(out, expected);
    PicblurParams written = params;
    reset_params();
    // scale clears the stored sizes, so the sizes come after it, as written
    for (const std::string& line : out) read(line);
    // anim_start has no line of its own, so it is taken over before the comparison. memcmp then
    // covers the rest of the block; a new field is really tested only if it gets a non-default
    // value above.
    written.anim_start = params.anim_start;
    EXPECT_EQ(memcmp(&params, &written, sizeof params), 0);
    EXPECT_EQ(picblur_slot_width[1], 40);
    // the display name picks too; unknown names leave pic
    read("pic,wide");
    EXPECT_EQ(params.pic, 5);
    read("pic,nosuch");
    EXPECT_EQ(params.pic, 5);
}

TEST_F(Picblur, ValuesThatIndexTablesAreClamped) {
    write_catalogue();
    load();
    // Each case lists all five values, so a line that also disturbs another setting is caught. The
    // ends seen here are blur 0 to 127, cut up to 7, type up to 2, scale 0 to 255 and animation
    // time 2 to 99999.
    struct Case {
        const char* line;
        int blur, cut, type, scale, anim_time;
    } cases[] = {
        {"blur,200", 127, 7, 0, 255, 1000},         {"blur,-5", 0, 7, 0, 255, 1000},
        {"color_cut,9", 64, 7, 0, 255, 1000},       {"color_cut_type,3", 64, 7, 2, 255, 1000},
        {"scale,300", 64, 7, 0, 255, 1000},         {"scale,-1", 64, 7, 0, 0, 1000},
        {"scale_anim_time,1", 64, 7, 0, 255, 2},    {"scale_anim_time,200000", 64, 7, 0, 255, 99999},
    };
    for (const Case& c : cases) {
        reset_params();
        read(c.line);
        EXPECT_EQ(params.blur, c.blur) << c.line;
        EXPECT_EQ(params.color_cut, c.cut) << c.line;
        EXPECT_EQ(params.color_cut_type, c.type) << c.line;
        EXPECT_EQ(params.scale, c.scale) << c.line;
        EXPECT_EQ(params.scale_anim_time, c.anim_time) << c.line;
    }
}

TEST_F(Picblur, TheWindowFollowsPositionAndStaysInsideThePicture) {
    write_catalogue();
    load();
    const Picture& big = picblur_entries[0].picture;
    // The picture exceeds the screen by 8 columns and 4 rows, and the position takes its share of
    // that: 0.5 gives 4 and 2. A shift of 3 then leads to 4 - 3 = 1 and 2 - 3 = -1, which is held
    // at 0.
    struct Case {
        float pos_x, pos_y;
        int shift, rot_size;
        float rot_pos;
        int x0, y0;
    } cases[] = {
        {0.5f, 0.5f, 0, 0, 0.0f, 4, 2}, {0.0f, 0.0f, 0, 0, 0.0f, 0, 0}, {1.0f, 1.0f, 0, 0, 0.0f, 8, 4},
        {0.5f, 0.5f, 3, 0, 0.0f, 1, 0},  // shift moves up and left, clamped
        {0.5f, 0.0f, 0, 3, 1.1197695f, 6, 1},  // orbit: 3 sin 2.7 right, 3 cos 1.3 down, truncated
        {1.0f, 1.0f, -100, 1000, 0.0f, 8, 4}, {0.0f, 0.0f, 0, -1000, 1.0f, 0, 0},
    };
    for (const Case& c : cases) {
        // Every case starts from a cleared image; otherwise the previous window would shine
        // through and expect_window would not hold.
        reset_params();
        params.blur = 0;
        params.pos_x = c.pos_x;
        params.pos_y = c.pos_y;
        params.shift_size = c.shift;
        params.rot_size = c.rot_size;
        params.rot_pos = c.rot_pos;
        render();
        expect_window(big, c.x0, c.y0, "window");
        // The pixel right behind the frame still has the marker value.
        EXPECT_EQ(target[N], 0x12345678u);
    }
    // jitter never leaves the picture
    params.rand_size = 1000;
    // The jitter is far larger than the picture, so an unclamped window would read outside it. The
    // stored size stays the picture's own 16 x 8.
    for (int i = 0; i < 20; i++) render();
    EXPECT_EQ(picblur_slot_width[1], 16);
    EXPECT_EQ(picblur_slot_height[1], 8);
}

TEST_F(Picblur, BlurMixesIntoThePersistentImageAndCutsColours) {
    write_catalogue();
    load();
    const uint32_t* big = (const uint32_t*)picblur_entries[0].picture.pixels;
    params.blur = 64;  // level 126
    render();
    render();
    // Recomputes two blends over zero with the module's truncation. A byte of 200 gives 200 x 126
    // / 256 = 98, then 98 + 102 x 126 / 256 = 98 + 50 = 148. Folding both steps into one formula
    // would round differently.
    auto after_two = [&](uint32_t src) {
        uint32_t out = 0;
        for (int s = 0; s < 32; s += 8) {
            int v = (int)(src >> s & 255), q = v * 126 / 256;
            q = q + (v - q) * 126 / 256;
            out |= (uint32_t)q << s;
        }
        return out;
    };
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            ASSERT_EQ(target[y * W + x], after_two(big[(2 + y) * 16 + 4 + x]) & 0xFFFFFFu) << x << "," << y;
    // The image pixel after two frames is the reference for all that follows: from here on level 0
    // adds nothing, and the cuts change the shown frame but not the image.
    uint32_t q0 = picblur_slot_frames[1][0];
    // type 0 ors the cut and keeps the channels that are on
    params.color_cut = 0;
    params.red_on = 0;
    params.blur = 127;  // level 0: the image stays
    render();
    // Cut 0 ors 0x7F into every channel, and the mask then removes red, which is off.
    EXPECT_EQ(target[0], ((q0 | 0x7F7F7F) & 0x00FFFF));
    // type 1 masks with 255 - k
    params.color_cut_type = 1;
    params.color_cut = 1;
    params.red_on = 1;
    render();
    // Cut 1 has k = 63, so the mask is 255 - 63 = 0xC0 for each channel.
    EXPECT_EQ(target[0], q0 & 0xC0C0C0u);
    // type 2: white above c x 96 + 1
    params.color_cut_type = 2;
    params.color_cut = 0;
    render();
    for (int i = 0; i < N; i++) {
        // The expected value comes from the image, as type 2 looks at the sum of its three colour
        // bytes: with cut 0 a sum of 2 or more is white with full alpha, anything else is 0.
        uint32_t v = picblur_slot_frames[1][i];
        int sum = (int)(v & 255) + (int)(v >> 8 & 255) + (int)(v >> 16 & 255);
        ASSERT_EQ(target[i], sum > 1 ? 0xFFFFFFFFu : 0u);
    }
    // flash inverts B, G and R of the image
    params.color_cut_type = 0;
    params.color_cut = 7;
    params.flash = 1;
    render();
    // Flash, unlike the cuts, changes the persistent image itself; the top byte is left as it was.
    EXPECT_EQ(picblur_slot_frames[1][0], q0 ^ 0x00FFFFFFu);
    // reset clears the slot's image
    reset_params();
    for (int i = 0; i < N; i++) {
        ASSERT_EQ(picblur_slot_frames[1][i], 0u);
    }
}

TEST_F(Picblur, FireSmearsUpwards) {
    write_catalogue();
    load();
    uint32_t* q = picblur_slot_frames[1];
    // The highest values are 31 x 7 = 217, 155 and 93, so no channel runs into the next and each
    // pixel is distinct.
    for (int i = 0; i < N; i++) q[i] = 0xFF000000u | (uint32_t)(i * 7) << 16 | (uint32_t)(i * 5) << 8 | (uint32_t)(i * 3);
    std::vector<uint32_t> before(q, q + N);
    std::vector<uint32_t> want = before;
    // Only row 0 has the three rows below it that the smear reads, and the outer columns lack a
    // neighbour, so all else must stay. Quartering before adding keeps the sum at 252 or less.
    // Blue at x = 1: 27, 48, 54 and 75 become 6 + 12 + 13 + 18 = 49.
    for (int x = 1; x <= W - 2; x++) {
        uint32_t v = 0xFF000000u;
        for (int c = 0; c < 24; c += 8) {
            auto b = [&](int xx, int yy) { return (int)(before[yy * W + xx] >> c & 255) >> 2; };
            v |= (uint32_t)(b(x, 1) + b(x - 1, 2) + b(x + 1, 2) + b(x, 3)) << c;
        }
        want[x] = v;
    }
    params.fire = 1;
    params.blur = 127;  // level 0 keeps the smeared image
    render();
    EXPECT_EQ(std::vector<uint32_t>(q, q + N), want);
}

TEST_F(Picblur, GreyPicturesMixThroughTheBlendTable) {
    write_catalogue();
    load();
    params.pic = 2;  // the browse entry's 8 x 4 grey picture of 200
    params.blur = 32;
    uint32_t* q = picblur_slot_frames[1];
    for (int i = 0; i < N; i++) q[i] = 0x00504030u;
    render();
    // The grey is read back from the decoded picture because the JPEG need not return exactly 200.
    uint8_t g = ((uint8_t*)picblur_entries[2].picture.pixels)[0];
    // One table row weights the new grey and another the old channel: blur 32 uses rows 127 - 32 =
    // 95 and 32. Taking both from the same table as the module tests how they are combined, not
    // the table's contents.
    auto mix = [&](int row, int old) { return coltab[127 - 32 + row][g] + coltab[32][old]; };
    uint32_t want = (uint32_t)mix(0, 0x30) | (uint32_t)mix(0, 0x40) << 8 | (uint32_t)mix(0, 0x50) << 16;
    EXPECT_EQ(q[0], want);
    EXPECT_EQ(target[0], want);
    // the brighter row of blur_flash saturates instead of wrapping
    params.blur = 0;
    params.blur_flash = 1;
    // The image is made white again, so that the old part of the sum is looked up at 255.
    for (int i = 0; i < N; i++) q[i] = 0x00FFFFFF;
    render();
    // Blur 0 with blur_flash moves the picture's row from 127 to 128.
    int v = coltab[128][g] + coltab[0][255];
    EXPECT_EQ(q[0] & 255, (uint32_t)(v > 255 ? 255 : v));
}

// The downscale is drawn where the windows read it: the first window after a new scale, then,
// while the scale stays, all of the work picture. The frames and the read windows are those of the
// whole downscale; a swap takes the slots' work pictures with what they still lack.
TEST_F(Picblur, DownscalesAreDrawnWhereTheWindowReadsThem) {
    use_render_size(20, 10);
    target = frame_buffer(0);
    frame = target.data();
    write_tga(dir, "pictures/wide.tga", 4, 80, 40);
    dir.write("dat/pictures/list.txt", "a wide.tga\n");
    load();
    const Picture& big = picblur_entries[0].picture;
    params.blur = 0;
    params.pos_x = 0.3f;
    params.pos_y = 0.6f;
    params.rot_size = 5;
    // A reference to the slot's work picture, so the lambdas below see its new size and pixels
    // after each render.
    const Picture& work = picblur_work_pictures[1];
    auto whole = [&] {
        std::vector<uint32_t> box((size_t)work.width * work.height, 0);
        gfx_downscale_box(box.data(), work.width, work.height, (const uint32_t*)big.pixels, big.width, big.height);
        return box;
    };
    auto work_pixel = [&](int x, int y) { return ((const uint32_t*)work.pixels)[(size_t)y * work.width + x] & 0xFFFFFFu; };
    // 37 comes twice, so a scale line that repeats the current value is covered too.
    for (int scale : {100, 37, 37, 200}) {
        read("scale," + std::to_string(scale));
        // This counter hides the engine's `frame` pointer inside the loop; render() still draws
        // into `target`. Changing rot_pos with it moves the window, so later frames read other
        // parts of the work picture.
        for (int frame = 0; frame < 3; frame++) {
            params.rot_pos = 0.7f * (float)frame;
            render();
            // Taken after render(), because rendering is what sets the work picture's size.
            const std::vector<uint32_t> box = whole();
            // the frame: the window of the whole downscale, blended once over the cleared image
            int matched = -1;
            for (int y0 = 0; y0 + 10 <= work.height && matched < 0; y0++)
                for (int x0 = 0; x0 + 20 <= work.width && matched < 0; x0++) {
                    bool same = true;
                    // The window's origin is not computed here, so every place is tried until a 20
                    // x 10 area equals the whole downscale; matched stays -1 if none does. Parts
                    // not yet drawn are allowed to differ.
                    for (int y = 0; y < 10 && same; y++)
                        for (int x = 0; x < 20 && same; x++)
                            same = work_pixel(x0 + x, y0 + y) == (box[(size_t)(y0 + y) * work.width + x0 + x] & 0xFFFFFFu);
                    if (same) matched = 1;
                }
            EXPECT_EQ(matched, 1) << scale << " " << frame;
            if (frame >= 1) {
                // the scale stayed: the whole work picture is drawn
                for (int y = 0; y < work.height; y++)
                    for (int x = 0; x < work.width; x++)
                        ASSERT_EQ(work_pixel(x, y), box[(size_t)y * work.width + x] & 0xFFFFFFu) << scale << " " << x << "," << y;
            }
        }
    }
}

// A due window is drawn a few rows at a time in the bands that blend it: any number of bands
// leaves the frames of one.
TEST_F(Picblur, DueWindowsInAnyNumberOfBandsGiveTheFramesOfOne) {
    // 29 is prime, so 2, 3 and 7 bands get uneven heights, and 29 bands get one row each.
    constexpr int FW = 37, FH = 29;
    use_render_size(FW, FH);
    target = frame_buffer(0);
    frame = target.data();
    write_tga(dir, "pictures/wide.tga", 4, 150, 60);
    dir.write("dat/pictures/list.txt", "a wide.tga\n");
    load();
    // Starts from a reset and returns five frames end to end. Blur 40 keeps part of the old image,
    // so a wrong row in one frame also shows in the next ones.
    auto run = [&] {
        reset_params();
        params.blur = 40;
        params.pos_x = 0.3f;
        params.pos_y = 0.6f;
        params.rot_size = 5;
        std::vector<uint32_t> frames;
        // every frame a new scale: its window is due
        for (int scale : {100, 37, 200, 37, 120}) {
            read("scale," + std::to_string(scale));
            params.rot_pos = 0.01f * (float)scale;
            render();
            frames.insert(frames.end(), target.begin(), target.begin() + FW * FH);
        }
        return frames;
    };
    // The frames drawn without the pool are the reference for every band count.
    band_pool_stop();
    const std::vector<uint32_t> one = run();
    band_pool_start(4);
    for (int bands : {2, 3, 7, 29}) {
        band_pool_set_bands(bands);
        EXPECT_EQ(run(), one) << bands << " bands";
    }
    // The band count and the pool are global, so both are put back before the next test.
    band_pool_set_bands(0);
    band_pool_stop();
}

TEST_F(Picblur, ScalingFitsTheHeightAndCachesTheCopy) {
    write_catalogue();
    load();
    const Picture& big = picblur_entries[0].picture;  // 16 x 8 over an 8 x 4 screen
    params.blur = 0;
    params.scale = 0;
    render();
    // scale 0: the height fits the screen, the width keeps the aspect: 8 x 4, a box downscale
    const Picture& work = picblur_work_pictures[1];
    ASSERT_EQ(work.width, 8);
    ASSERT_EQ(work.height, 4);
    EXPECT_EQ(params.scale_cached, 0);
    EXPECT_EQ(params.pic_cached, 0);
    EXPECT_EQ(picblur_slot_width[1], 8);
    std::vector<uint32_t> box((size_t)8 * 4);
    gfx_downscale_box(box.data(), 8, 4, (const uint32_t*)big.pixels, 16, 8);
    for (int i = 0; i < N; i++) {
        ASSERT_EQ(target[i], blended_once(box[i]) & 0xFFFFFFu) << i;
    }
    // scale 128: halfway: 8 + (128 x 8 >> 8) = 12 by 4 + (128 x 4 >> 8) = 6
    read("scale,128");
    // The scale was set by a parameter line because that clears the stored sizes; otherwise the
    // old 8 x 4 could be used again.
    render();
    EXPECT_EQ(work.width, 12);
    EXPECT_EQ(work.height, 6);
    // stored sizes beyond the picture and the work picture are kept inside them
    picblur_slot_width[1] = 100000;
    picblur_slot_height[1] = 3;
    // A cached scale unlike the new one marks the copy as out of date, so the odd stored sizes are
    // really used.
    params.scale_cached = 255;
    params.scale = -5;  // below 0 the width would fall under the screen
    render();
    EXPECT_GE(work.width, W);
    EXPECT_LE(work.width, 16);
    EXPECT_GE(work.height, H);
    // scale 255 and an exactly render-sized picture use the entry itself
    params.scale = 255;
    // Earlier renders left their blends in the image, and expect_window needs it to be zero.
    memset(picblur_slot_frames[1], 0, (size_t)N * 4);
    render();
    expect_window(big, 4, 2, "scale 255");
    params.pic = 1;
    params.scale = 0;
    params.pic_cached = -1;
    render();
    // small.tga already has a screen-sized canvas, so scale 0 needs no copy and the cache mark
    // stays untouched.
    EXPECT_EQ(params.pic_cached, -1);
}

TEST_F(Picblur, ScaleAnimationIsATriangleWave) {
    write_catalogue();
    load();
    params.scale_anim = 1;
    params.scale_anim_time = 1000;
    params.scale = 255;
    params.scale_anim_min = 0;
    show_time = 10000;
    // The scale falls over the first half of the period and rises over the second. At 250 it is
    // 255 - 127 = 128; at 750 the distance is 999 - 750 = 249, giving 255 - 126 = 129. A clock
    // before the start gives the starting scale.
    struct Step {
        int t, want;
    } steps[] = {{10000, 255}, {10250, 255 - 250 * 254 / 500}, {10500, 1}, {10750, 255 - 249 * 254 / 500},
                 {10999, 255}, {9000, 255}};
    for (const Step& s : steps) {
        show_time = s.t;
        tick(0);
        EXPECT_EQ(params.scale_now, s.want) << s.t;
    }
    // The start was taken at the first tick and is not moved by the later time of 9000.
    EXPECT_EQ(params.anim_start, 10000);
    tick(3);
    // Three ticks of 0.0005 each; the tick(0) calls above added nothing.
    EXPECT_FLOAT_EQ(params.rot_pos, 0.0015f);
    params.scale_anim = 0;
    tick(0);
    EXPECT_EQ(params.anim_running, 0);
}

TEST_F(Picblur, KeysStepBanksPicturesAndSettings) {
    write_catalogue();
    load();
    key('1');
    EXPECT_EQ(params.bank, 1);
    // A bank key also picks the first entry of that bank, which is index 4 for bank 1; a bank
    // without entries leaves both values alone.
    EXPECT_EQ(params.pic, 4);
    key('5');  // no entry in bank 5
    EXPECT_EQ(params.bank, 1);
    key('0');
    EXPECT_EQ(params.pic, 0);
    key('W');
    EXPECT_EQ(params.pic, 1);
    key('Q');
    key('Q');  // no wrap
    EXPECT_EQ(params.pic, 0);
    key('D', 1);  // left Ctrl: the letter in the current bank
    EXPECT_EQ(params.pic, 2);
    key('1', 0, 0);
    key('A', 1);
    // The letter A exists in both banks; with bank 1 current it means entry 4 and not entry 0.
    EXPECT_EQ(params.pic, 4);
    reset_params();
    for (int i = 0; i < 20; i++) key('X');
    // The keys stop at 124 and 4, a narrower range than the 0 to 127 that parameter lines accept.
    EXPECT_EQ(params.blur, 124);
    for (int i = 0; i < 40; i++) key('Z');
    EXPECT_EQ(params.blur, 4);
    for (int i = 0; i < 9; i++) key('M');
    EXPECT_EQ(params.color_cut, 7);
    key('B');
    key('B');
    key('B');
    // Three presses pass through the three cut types and come back to 0.
    EXPECT_EQ(params.color_cut_type, 0);
    key('S');
    key('F');
    key('H');
    key('A');
    key('A');
    EXPECT_EQ(params.rand_size, 0);
    EXPECT_EQ(params.rot_size, 2);
    key('T');
    EXPECT_EQ(params.rot_size + params.shift_size, 0);
    key('J');
    key('S', 0, 1);  // left Alt S: grey rescale
    EXPECT_EQ(params.red_on, 0);
    EXPECT_EQ(params.gray_rescale, 1);
    // With Alt held, S does not also act as the plain key, which would have raised the jitter.
    EXPECT_EQ(params.rand_size, 0);
    InputState in = {};
    in.kind = 3;
    in.mouse_left = 1;
    in.mouse_x = 2;
    in.mouse_y = 3;
    ModuleCall call = call_for();
    call.event = &in;
    picblur_dispatch(MODULE_MSG_KEY, &call);
    // The click is taken as a share of the render size: 2 / 8 and 3 / 4.
    EXPECT_FLOAT_EQ(params.pos_x, 0.25f);
    EXPECT_FLOAT_EQ(params.pos_y, 0.75f);
    // controller 2 of the slot: scale + 4 x delta
    in = {};
    in.kind = 4;
    // Eight controllers belong to a slot, so slot 1 starts at index 8. The delta is a signed byte
    // kept as unsigned: -3 gives 255 - 4 x 3 = 243.
    in.midi_delta[8 + 2] = (uint8_t)(int8_t)-3;
    in.midi_delta_arrived[8 + 2] = 1;
    in.midi_delta[8] = 1;
    in.midi_delta_arrived[8] = 1;
    picblur_dispatch(MODULE_MSG_KEY, &call);
    EXPECT_EQ(params.scale, 243);
    // Controller 0 of the slot steps the picture, here from 0 by its delta of 1.
    EXPECT_EQ(params.pic, 1);
}

TEST_F(Picblur, BrowseKeysStepThroughTheFolder) {
    write_catalogue();
    load();
    params.pic = 2;
    key('W', 0, 1);
    // The folder holds two JPEGs, 8 and 16 pixels wide, so the width tells which one is loaded.
    // Unlike plain Q, these keys wrap in both directions.
    EXPECT_EQ(picblur_entries[2].browse_index, 1);
    EXPECT_EQ(picblur_entries[2].picture.width, 16);
    key('W', 0, 1);
    EXPECT_EQ(picblur_entries[2].browse_index, 0);
    EXPECT_EQ(picblur_entries[2].picture.width, 8);
    key('Q', 0, 1);
    EXPECT_EQ(picblur_entries[2].browse_index, 1);
    // an empty folder: the keys change nothing and the slot is black
    params.pic = 3;
    key('W', 0, 1);
    EXPECT_EQ(picblur_entries[3].browse_index, 0);
    render();
    for (int i = 0; i < N; i++) {
        ASSERT_EQ(target[i], 0u);
    }
}

TEST_F(Picblur, SwapExchangesTheWorkPicturesOfSlots0And1) {
    write_catalogue();
    load();
    // Comparing pixel pointers shows that the buffers themselves change places and are not copied.
    void* w0 = picblur_work_pictures[0].pixels;
    void* w1 = picblur_work_pictures[1].pixels;
    picblur_slot_width[0] = 11;
    picblur_slot_height[1] = 22;
    LogCapture log;
    ModuleCall call = {};
    picblur_dispatch(MODULE_MSG_SWAP, &call);
    EXPECT_EQ(picblur_work_pictures[0].pixels, w1);
    EXPECT_EQ(picblur_work_pictures[1].pixels, w0);
    // The stored sizes go with their pictures, since a size left behind would describe the other
    // slot's copy.
    EXPECT_EQ(picblur_slot_width[1], 11);
    EXPECT_EQ(picblur_slot_height[0], 22);
    EXPECT_TRUE(log.has("picblur swap"));
}

}  // namespace
