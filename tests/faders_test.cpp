/*
 * Checks the three faders of the mixer: the ramps, the loading of fader maps, and what selecting a
 * transition or pressing a key changes. The code under test works on globals such as mixer,
 * input_state and the timeline, so the fixture resets them before a test and the checks read them
 * directly. Map tests must write their list and pictures into the temporary folder before they
 * call faders_init, which reads them. Input tests select a transition, fill input_state by hand,
 * call the fader's input function and then look at the mixer fields, the sequence entries and the
 * recorded events.
 */
#include "mixer/faders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/input.h"
#include "core/timeline.h"
#include "base/util.h"
#include "mixer/mixer_state.h"
#include "mixer/transitions.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

// The width keeps the column * 4 of grey_map within a byte: the last column gives 63 * 4 = 252.
constexpr int W = 64, H = 48;

// An uncompressed TGA, rows bottom first: bits 8 (grey) or 24; pixel (x, y) = value(x, y).
template <class F>
std::vector<uint8_t> tga(int w, int h, int bits, F value) {
    std::vector<uint8_t> out(18, 0);
    out[2] = bits == 8 ? 3 : 2;
    out[12] = (uint8_t)w;
    out[13] = (uint8_t)(w >> 8);
    out[14] = (uint8_t)h;
    out[15] = (uint8_t)(h >> 8);
    out[16] = (uint8_t)bits;
    // Header byte 17 stays 0, which places the TGA origin at the lower left, so the last picture
    // row is written first.
    for (int y = h - 1; y >= 0; y--)
        for (int x = 0; x < w; x++)
            for (int k = 0; k < bits / 8; k++) out.push_back(value(x, y));
    return out;
}
std::vector<uint8_t> grey_map(int w, int h) {
    return tga(w, h, 8, [](int x, int) { return (uint8_t)(x * 4); });
}

// The recorded events as "key=value" lines.
std::vector<std::string> recorded() {
    std::vector<std::string> events;
    // timeline_first is the first event itself and not a pointer to it, so an empty timeline is
    // recognised by its null key.
    for (TimelineEvent* e = &timeline_first; e && e->key; e = e->next)
        events.push_back(std::string(e->key) + "=" + (e->value ? e->value : ""));
    return events;
}

class Faders : public ::testing::Test {
protected:
    void SetUp() override {
        // faders_init compares the maps with this size, so it must be set before a test calls it.
        render_width = W;
        render_height = H;
        memset(&mixer, 0, sizeof mixer);
        memset(&input_state, 0, sizeof input_state);
        transitions.colorkey_picking = 0;
        engine.norecord = 0;
        recording_on = 1;
        timeline_clear();
        show_time = 0;
    }
    // The size and the timeline are global; without this, tests run later in the same program
    // would inherit 64 x 48 and leftover events.
    void TearDown() override {
        timeline_clear();
        render_width = 640;
        render_height = 480;
    }
    // Joins the keys in index order, so one string comparison checks the number, order and case of
    // the loaded maps.
    static std::string keys() {
        std::string k;
        for (int i = 0; i < fader_map_count(); i++) k += (char)fader_map_key(i);
        return k;
    }
};

// The expected values rise from index 256 + softness to 512 - softness and are flat outside.
// Within that range blend is (index - start) * 255 / width and shade is (index - start) * 127 /
// width, both rounded down, with shade then times 256. Softness 10, index 356: the start is 266
// and the width 236, so blend is 90 * 255 / 236 = 97 and shade is 90 * 127 / 236 = 48.
TEST_F(Faders, RampSets) {
    const struct {
        int softness, index;
        int blend, shade;  // shade in 8.8
    } cases[] = {
        {0, 0, 0, 0},         {0, 255, 0, 0},        {0, 256, 0, 0},
        {0, 384, 127, 63 * 256}, {0, 511, 254, 126 * 256}, {0, 512, 255, 127 * 256},
        {0, 767, 255, 127 * 256}, {10, 265, 0, 0},   {10, 266, 0, 0},
        {10, 356, 97, 48 * 256}, {10, 501, 253, 126 * 256}, {10, 502, 255, 127 * 256},
        {127, 382, 0, 0},     {127, 383, 0, 0},      {127, 384, 127, 63 * 256},
        {127, 385, 255, 127 * 256},
    };
    for (const auto& c : cases) {
        luma_ramp_build(2, c.softness);
        const LumaRampSet& r = luma_ramp_sets[2];
        for (int j = 0; j < 3; j++) {
            // An index has three equal entries, and the multiplication puts the blend value into
            // both 16-bit halves of the word.
            EXPECT_EQ(r.blend[3 * c.index + j], (uint32_t)c.blend * 0x00010001u) << c.softness << " " << c.index;
            EXPECT_EQ(r.shade[3 * c.index + j], c.shade) << c.softness << " " << c.index;
        }
        EXPECT_EQ(r.level[c.index], c.shade) << c.softness << " " << c.index;
    }
    luma_ramp_build(2, 500);  // held to 127
    EXPECT_EQ(luma_ramp_sets[2].blend[3 * 384], 127u * 0x00010001u);
    luma_ramp_build(9, 0);  // no such set: nothing written
}

// Only the lines a, h, i and zed give a map. The key is the first character of the first word in
// upper case, so zed becomes Z; words after the file name are ignored, and blanks may be spaces or
// tabs. A bad line costs only itself, and the lines after it are still read.
TEST_F(Faders, MapListIsReadLineByLine) {
    TempDir dir;
    dir.write("dat/vellantrope/fadermaps/list.txt",
              "# maps: key and file\n"
              "; another comment\n"
              "\n"
              "a  wipe.tga\n"
              "b missing.tga\n"
              "c small.tga\n"
              "d colour.tga\n"
              "e ..\\..\\secret.tga\n"
              "f \\abs.tga\n"
              "f c:\\abs.tga\n"
              "g\n"
              "h sub\\deep.tga trailing words\n"
              "\ti\ttab.tga\r\n"
              "zed WIPE.TGA\n");
    dir.write("dat/vellantrope/fadermaps/wipe.tga", grey_map(W, H));
    dir.write("dat/vellantrope/fadermaps/tab.tga", grey_map(W, H));
    dir.write("dat/vellantrope/fadermaps/sub/deep.tga", grey_map(W, H));
    // One map has the right depth but the wrong size, the next the right size but the wrong depth;
    // both end in the same message.
    dir.write("dat/vellantrope/fadermaps/small.tga", grey_map(32, 24));
    dir.write("dat/vellantrope/fadermaps/colour.tga", tga(W, H, 24, [](int, int) { return (uint8_t)9; }));
    LogCapture log;
    faders_init();
    EXPECT_EQ(keys(), "AHIZ");
    EXPECT_TRUE(log.has("> faders < init"));
    EXPECT_TRUE(log.has("faders: map vellantrope\\fadermaps\\small.tga skipped: not an 8-bit picture of 64x48"));
    EXPECT_TRUE(log.has("faders: map vellantrope\\fadermaps\\colour.tga skipped: not an 8-bit picture of 64x48"));
    EXPECT_TRUE(log.has("faders: map name refused: ..\\..\\secret.tga"));
    EXPECT_TRUE(log.has("faders: map name refused: \\abs.tga"));
    EXPECT_TRUE(log.has("faders: map name refused: c:\\abs.tga"));
    EXPECT_TRUE(log.has("faders: map line without a file: g"));

    // the map and its 32 x 24 thumbnail: byte (j, i) = map at column 2j, row 2i
    const FaderMap* m = fader_map_get(0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->map.width, W);
    EXPECT_EQ(((const uint8_t*)m->map.pixels)[10 * W + 7], 28);
    EXPECT_EQ(m->thumbnail.kind, PICTURE_KIND_GRAY8);
    EXPECT_EQ(m->thumbnail.width, 32);
    EXPECT_EQ(m->thumbnail.height, 24);
    // Column 5 of the thumbnail is column 10 of the map, and 10 * 4 = 40.
    EXPECT_EQ(((const uint8_t*)m->thumbnail.pixels)[3 * 32 + 5], 40);

    // indices are held to the maps that loaded
    EXPECT_EQ(fader_map_get(200), &faders.maps[3]);
    EXPECT_EQ(fader_map_get(-1), &faders.maps[0]);
    // Unlike fader_map_get, the key lookup does not hold the index to the range: with four maps, 4
    // and -1 both give 0.
    EXPECT_EQ(fader_map_key(4), 0);
    EXPECT_EQ(fader_map_key(-1), 0);
}

TEST_F(Faders, MapListLinesLongerThan128AreDroppedWhole) {
    TempDir dir;
    // a comment of 128 characters with a map behind it on the same line
    dir.write("dat/vellantrope/fadermaps/list.txt", "#" + std::string(127, '-') + "c wipe.tga\na wipe.tga\n");
    dir.write("dat/vellantrope/fadermaps/wipe.tga", grey_map(W, H));
    LogCapture log;
    faders_init();
    // The first line has 128 + 10 characters. If it were cut at 128, the rest would read as a line
    // of its own and add the key C.
    EXPECT_EQ(keys(), "A");
    EXPECT_TRUE(log.has("line too long, dropped: vellantrope\\fadermaps\\list.txt (more than 128 characters)"));
}

TEST_F(Faders, AtMostThirtySixMaps) {
    TempDir dir;
    std::string list;
    // The key and the file are the same 40 times, so this also shows that duplicates are not
    // merged but take an entry each.
    for (int i = 0; i < 40; i++) list += "k wipe.tga\n";
    dir.write("dat/vellantrope/fadermaps/list.txt", list);
    dir.write("dat/vellantrope/fadermaps/wipe.tga", grey_map(W, H));
    faders_init();
    EXPECT_EQ(fader_map_count(), FADER_MAPS_MAX);
}

TEST_F(Faders, WithoutAListTheMaskIsTheOnlyMap) {
    TempDir dir;
    dir.write("dat/vellantrope/motionblur/mask.tga", grey_map(W, H));
    faders_init();
    // The mask gets a lower-case q, while keys read from a list are turned to upper case.
    EXPECT_EQ(keys(), "q");
    // The second start must also forget the map of the first one; with no maps there is no index
    // to hold to, so the lookup gives null.
    std::remove("dat/vellantrope/motionblur/mask.tga");
    faders_init();
    EXPECT_EQ(fader_map_count(), 0);
    EXPECT_EQ(fader_map_get(0), nullptr);
}

TEST_F(Faders, InitMakesSlotFramesAndTheKeySet) {
    TempDir dir;
    fader_input_a = fader_input_b = []() -> uint32_t* { return nullptr; };
    faders_init();
    EXPECT_EQ(fader_input_a, fader_get_none);
    EXPECT_EQ(fader_input_b, fader_get_none);
    EXPECT_EQ(fader_get_none(), nullptr);
    for (int slot = 0; slot < 4; slot++)
        for (int j = 0; j < 2; j++) {
            uint32_t* f = slot_frames[slot][j];
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f[0], 0u);
            f[W * (H + 1) - 1] = 1;  // the spare row is there
            // Frames are numbered slot * 2 + j, and each is compared with those before it: slot 1,
            // j 1 is number 3 and is checked against 0, 1 and 2.
            for (int other = 0; other < slot * 2 + j; other++) {
                EXPECT_NE(slot_frames[other / 2][other % 2], f);
            }
        }
    ASSERT_NE(faders.colorkey_set, nullptr);
    EXPECT_EQ(faders.colorkey_set[COLORKEY_COLOURS - 1], 0);
    // sets 0..3 are built with softness 0
    EXPECT_EQ(luma_ramp_sets[3].blend[3 * 384], 127u * 0x00010001u);
    faders_init();  // a second start replaces what the first made
    EXPECT_NE(slot_frames[0][0], nullptr);
}

TEST_F(Faders, SelectWritesNameArgumentAndSequence) {
    fader1_select("lumakey");
    EXPECT_STREQ(mixer.fader_name, "lumakey");
    EXPECT_STREQ(mixer.fader_arg, "luma");
    EXPECT_STREQ(mixer.fader.seq_names[0], "lumakey");
    EXPECT_STREQ(mixer.fader.seq_args[0], "luma");
    EXPECT_EQ(mixer.fader.seq_write, 1);

    // the write index wraps at 8: the ninth name overwrites entry 0
    const char* names[] = {"cross", "strobo", "stripe", "fatstripe", "shift1", "shift2", "map", "dif"};
    // Entry 0 already holds lumakey, so cross goes to entry 1, map to entry 7 and dif back to
    // entry 0, which leaves the write index at 1.
    for (const char* n : names) fader1_select(n);
    EXPECT_EQ(mixer.fader.seq_write, 1);
    EXPECT_STREQ(mixer.fader.seq_names[0], "dif");
    EXPECT_STREQ(mixer.fader.seq_args[0], "");
    EXPECT_STREQ(mixer.fader.seq_names[7], "map");
    EXPECT_STREQ(mixer.fader_name, "dif");

    // fader 2 and 3 have their own fields
    fader2_select("lumacut");
    fader3_select("alfa");
    EXPECT_STREQ(mixer.fader2_name, "lumacut");
    EXPECT_STREQ(mixer.fader2_arg, "luma");
    EXPECT_STREQ(mixer.fader2.seq_names[0], "lumacut");
    EXPECT_STREQ(mixer.fader3_name, "alfa");
    EXPECT_EQ(mixer.fader3.seq_write, 1);
    EXPECT_STREQ(mixer.fader_name, "dif");
}

TEST_F(Faders, SelectMakesTheFadersZoneCurrent) {
    // A different x for each zone makes mouse_x tell which zone became current: fader 3 uses zone
    // 0, fader 1 zone 1 and fader 2 zone 2.
    for (int z = 0; z < INPUT_ZONES; z++) input_state.zone_x[z] = 100 + z;
    fader3_select("cross");
    EXPECT_EQ(input_state.mouse_x, 100);
    fader1_select("cross");
    EXPECT_EQ(input_state.mouse_x, 101);
    fader2_select("cross");
    EXPECT_EQ(input_state.mouse_x, 102);
}

TEST_F(Faders, UnknownNameDeselectsButKeepsTheName) {
    fader1_select("colorkey");
    // Set by hand so that its return to 0 proves the old transition was deselected, although the
    // new name was not found.
    transitions.colorkey_picking = 1;
    const int write = mixer.fader.seq_write;
    fader1_select("nothing");
    EXPECT_EQ(transitions.colorkey_picking, 0) << "the old transition was deselected";
    EXPECT_STREQ(mixer.fader_name, "colorkey");
    EXPECT_EQ(mixer.fader.seq_write, write);
    fader1_select(nullptr);
    EXPECT_STREQ(mixer.fader_name, "colorkey");
}

TEST_F(Faders, InputRecordsAChangedArgument) {
    EXPECT_EQ(fader1_input(), -1) << "no transition";
    fader2_select("stripe");  // sequence entry 0, write index 1
    input_state.kind = 2;
    input_state.lctrl = input_state.ctrl = 1;
    input_state.key_char = 'V';
    show_time = 1234;
    // A changed argument lands in three places: the fader's argument field, the sequence entry
    // written last (write index 1, so entry 0), and a timeline event stamped with show_time.
    EXPECT_EQ(fader2_input(), 0);
    EXPECT_STREQ(mixer.fader2_arg, "8");
    EXPECT_STREQ(mixer.fader2.seq_args[0], "8");
    EXPECT_STREQ(mixer.fader_arg, "");
    ASSERT_EQ(recorded(), std::vector<std::string>{"fader2_param=8"});
    EXPECT_EQ(timeline_first.time, 1234);
    // the same key again changes nothing and records nothing
    EXPECT_EQ(fader2_input(), 0);
    EXPECT_EQ(recorded().size(), 1u);

    // write index 0: the entry before it is 7
    fader3_select("lumacut");
    // Selecting moved the index to 1. At 0 the step back has to wrap to 7, as 0 - 1 would lie
    // before the array.
    mixer.fader3.seq_write = 0;
    input_state.key_char = 'X';
    EXPECT_EQ(fader3_input(), 0);
    EXPECT_STREQ(mixer.fader3_arg, "rgb");
    EXPECT_STREQ(mixer.fader3.seq_args[7], "rgb");
    EXPECT_EQ(recorded().back(), "fader3_param=rgb");
}

TEST_F(Faders, KeyLevelKeysChangeTheInvokingFader) {
    fader1_select("lumakey");
    fader2_select("lumashade");
    fader3_select("lumakey");
    // None of the keys used below gives 50, so a fader that still has it was not touched.
    mixer.fader_key_level = mixer.fader2_key_level = mixer.fader3_key_level = 50;
    input_state.kind = 2;
    input_state.lctrl = input_state.ctrl = 1;
    input_state.key_char = 'S';
    fader2_input();
    EXPECT_EQ(mixer.fader2_key_level, 16);
    input_state.key_char = 'L';
    fader3_input();
    EXPECT_EQ(mixer.fader3_key_level, 127);
    EXPECT_EQ(mixer.fader_key_level, 50);
    input_state.key_char = 'D';
    fader1_input();
    EXPECT_EQ(mixer.fader_key_level, 32);
    EXPECT_TRUE(recorded().empty()) << "the argument did not change";
}

}  // namespace
