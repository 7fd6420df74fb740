/*
 * Exercises the clip list parser, the clip reader and the thumbnail cache of the aviplay module
 * against small files in a temporary directory. List lines fill the global table aviplay_clips,
 * opening an entry by its index fills in its size, frame count and reader, and aviplay_get_frame
 * then returns bottom-up 32-bit pixels. The test clips draw their frame number as white and black
 * cells, so a decoded picture can be checked against the number asked for. The table and the bank
 * settings are shared globals, so the fixture resets them before each test and a file must exist
 * before the list line that names it.
 */
#include "sources/media/aviclips.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/options.h"
#include "platform/plat_clip.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string clips_dir = std::string(VELL_BINARY_DIR) + "/show/dat/aviplay/";
const std::string fixtures_dir = std::string(VELL_BINARY_DIR) + "/clips/";

// A file that can't be opened reads as an empty string, so a missing input shows up later as a
// failed expectation and not here.
std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The frame number the eight top cells of a bottom-up frame show (cell k white = bit k).
int shown_number(const uint32_t* px, int w, int h) {
    int n = 0;
    // With h = 240 this is 240 - 1 - 30 = row 209 from the bottom, which is picture row 30.
    const int y = h - 1 - h / 8;  // the middle of the top band, counted from the bottom
    for (int k = 0; k < 8; k++) {
        // The odd multiples of w/16 are the cell centres: at w = 320 cell 0 is sampled at column
        // 20 and cell 7 at column 300, well away from edges that compression blurs.
        uint32_t p = px[(size_t)y * w + (2 * k + 1) * w / 16];
        int g = (p >> 8) & 255;
        // Splitting at half brightness absorbs the colour error of the lossy codecs. Eight cells
        // can tell the numbers 0 to 255 apart.
        if (g > 128) n |= 1 << k;
    }
    return n;
}

// Gives each test its own directory laid out as the module expects, and an empty clip table on
// entry and exit, so that no clip or option leaks into the next test.
class AviClips : public ::testing::Test {
protected:
    TempDir dir;
    // Also called directly by a test to start over between its cases. That works because creating
    // a directory that exists is no error, and files already written to it stay.
    void SetUp() override {
        option_clear();
        aviplay_clips_clear();
        aviplay_into_bank = -1;
        aviplay_free_bank = 0;
        memset(aviplay_bank_counts, 0, sizeof aviplay_bank_counts);
        std::filesystem::create_directories(dir.file("dat/aviplay"));
    }
    void TearDown() override {
        aviplay_clips_clear();
        option_clear();
    }
    // One byte is enough for tests that only parse, since a list line needs its clip to exist but
    // does not decode it. A failed assertion here leaves only this helper, not the calling test.
    void touch(const std::string& name) { ASSERT_TRUE(dir.write("dat/aviplay/" + name, std::string("x"))); }
    // copy_file throws when the target exists, so a test must give each copy a name of its own.
    void copy_clip(const std::string& from, const std::string& name) {
        std::filesystem::copy_file(from, dir.file("dat/aviplay/" + name));
    }
};

TEST_F(AviClips, ChecksumOfAbcIsTheKnownValue) {
    EXPECT_EQ(aviplay_checksum(0, "abc", 3), 0x03F51077u);
    EXPECT_EQ(aviplay_checksum(0, "", 0), 0u);
}

// The lines are parsed in order into one table, so an earlier setting line affects the clip lines
// after it.
struct GrammarCase {
    std::vector<std::string> lines;
    std::vector<std::string> expect;  // "bank key path" per clip
};

TEST_F(AviClips, ListLinesGiveTheirClipsBanksAndKeys) {
    for (const char* f : {"a.avi", "b.avi", "c.avi", "with blank.avi"}) touch(f);
    // An underscore takes the bank from the current setting and the key from the next free place
    // in keyboard order, Q then W. Out-of-range into_bank values are brought into the table: -4
    // gives 0 and 205 gives 5. Clips with explicit keys count too, so after "1 q" the next
    // automatic key in bank 1 is W. Two clips may share a bank and key, and a line whose file is
    // missing adds nothing.
    const GrammarCase cases[] = {
        {{"3 q a.avi", "3 q b.avi"}, {"3 Q dat\\aviplay\\a.avi", "3 Q dat\\aviplay\\b.avi"}},
        {{"into_bank=3", "_ _ a.avi", "_ _ b.avi"}, {"3 Q dat\\aviplay\\a.avi", "3 W dat\\aviplay\\b.avi"}},
        {{"into_bank=-4", "_ _ a.avi"}, {"0 Q dat\\aviplay\\a.avi"}},
        {{"into_bank=205", "_ _ a.avi"}, {"5 Q dat\\aviplay\\a.avi"}},
        {{"1 q a.avi", "bank_free=1", "_ _ b.avi"}, {"1 Q dat\\aviplay\\a.avi", "1 W dat\\aviplay\\b.avi"}},
        {{"7 - a.avi"}, {"7 - dat\\aviplay\\a.avi"}},
        {{"2 e \"with blank.avi\" noloop"}, {"2 E dat\\aviplay\\with blank.avi"}},
        {{"2 e missing.avi", "2 r c.avi"}, {"2 R dat\\aviplay\\c.avi"}},
        // a bank beyond the table is refused, not counted past it
        {{"100 q a.avi", "255 q a.avi", "4 q b.avi"}, {"4 Q dat\\aviplay\\b.avi"}},
    };
    for (const GrammarCase& c : cases) {
        // Without this reset the clips and the into_bank value of one case would carry over into
        // the next.
        SetUp();
        for (const std::string& l : c.lines) aviplay_parse_list_line(l.c_str());
        std::vector<std::string> got;
        for (int i = 0; i < aviplay_clip_count; i++)
            got.push_back(std::to_string(aviplay_clips[i].bank) + " " + aviplay_clips[i].key + " " + aviplay_clips[i].path);
        EXPECT_EQ(got, c.expect) << c.lines[0];
    }
}

TEST_F(AviClips, TwentySeventhAutomaticClipOfABankLandsOnTheUnderscore) {
    touch("a.avi");
    aviplay_parse_list_line("into_bank=3");
    // The same file may be listed repeatedly, and each line makes a clip. The 26 letters run from
    // Q to M, so index 26 is the first without a letter.
    for (int i = 0; i < 27; i++) aviplay_parse_list_line("_ _ a.avi");
    ASSERT_EQ(aviplay_clip_count, 27);
    EXPECT_EQ(aviplay_clips[0].key, 'Q');
    EXPECT_EQ(aviplay_clips[25].key, 'M');
    EXPECT_EQ(aviplay_clips[26].key, '_');
}

// Banks 98 and 99 get 26 clips each, 52 in all. bank_free then finds no bank with a letter left
// and the 53rd line is dropped, whereas a fixed into_bank still accepts a 27th clip.
TEST_F(AviClips, BankFreeWithFullBanksDropsAutomaticLines) {
    touch("a.avi");
    for (int b : {98, 99}) {
        aviplay_parse_list_line(("into_bank=" + std::to_string(b)).c_str());
        for (int i = 0; i < 26; i++) aviplay_parse_list_line("_ _ a.avi");
    }
    aviplay_parse_list_line("bank_free=98");
    aviplay_parse_list_line("_ _ a.avi");
    EXPECT_EQ(aviplay_clip_count, 52);
}

TEST_F(AviClips, OptionsSetTheirFields) {
    touch("a.avi");
    // The file s.wav is never created, yet the sound option is kept: only the clip itself has to
    // exist. The word "unknown" is skipped without spoiling the line.
    aviplay_parse_list_line(
        "1 a a.avi midi=c3 nostretch preload noloop pingpong start_frame=5 end_frame=9 name=first group=g1 next=n1 "
        "prev=p1 sound=s.wav direct_stream deinterlace even_field zoom_all unknown");
    aviplay_parse_list_line("1 b a.avi midi=3c odd_field name=a_name_much_longer_than_thirty_one_characters");
    aviplay_parse_list_line("1 c a.avi midi=c");
    ASSERT_EQ(aviplay_clip_count, 3);
    const AviClip& a = aviplay_clips[0];
    // The first hex digit is the low one: c3 is 12 + 3 x 16 = 60, and 3c below is 3 + 12 x 16 =
    // 195.
    EXPECT_EQ(a.midi_note, 60);
    // Each of the six flags is 0 or 1, so one missing option lowers the sum.
    EXPECT_EQ(a.nostretch + a.preload + a.pingpong + a.direct_stream + a.deinterlace + a.zoom_all, 6);
    EXPECT_EQ(a.loop, 0);
    EXPECT_EQ(a.start_frame, 5);
    EXPECT_EQ(a.end_frame, 9);
    EXPECT_STREQ(a.name, "first");
    EXPECT_STREQ(a.group, "g1");
    EXPECT_STREQ(a.next, "n1");
    EXPECT_STREQ(a.prev, "p1");
    EXPECT_EQ(a.sound, 1);
    EXPECT_STREQ(a.sound_path, "dat\\aviplay\\s.wav");
    EXPECT_EQ(a.field_order, 1);
    EXPECT_STREQ(a.thumbnail_path, "dat\\aviplay\\a.tga");
    EXPECT_EQ(aviplay_clips[1].midi_note, 195);
    EXPECT_EQ(aviplay_clips[1].field_order, 0);
    // Names are cut to 31 characters.
    EXPECT_STREQ(aviplay_clips[1].name, "a_name_much_longer_than_thirty_");
    EXPECT_EQ(aviplay_clips[2].midi_note, -1);  // one hex digit names no note
    EXPECT_EQ(aviplay_clips[2].loop, 1);
}

TEST_F(AviClips, ListFileSkipsCommentsAndBlocksAndChecksumsEveryLine) {
    touch("a.avi");
    // The text covers both comment signs, an empty line and a block. The words after the block's
    // closing sign are on a skipped line too, so only clips a and c remain.
    const std::string text = "# comment\n\n1 a a.avi\n/* block\n1 b a.avi\n*/ end\n;x\n1 c a.avi";
    ASSERT_TRUE(dir.write("dat/aviplay/list.txt", text));
    LogCapture log;
    aviplay_list_read();
    ASSERT_EQ(aviplay_clip_count, 2);
    EXPECT_EQ(aviplay_clips[0].key, 'A');
    EXPECT_EQ(aviplay_clips[1].key, 'C');  // the last line has no line end
    // The checksum runs on from line to line, each result seeding the next, without the line ends.
    // Comments and block contents count as well, so it follows the text of the list and not just
    // its clips.
    uint32_t s = 0;
    for (const char* l : {"# comment", "", "1 a a.avi", "/* block", "1 b a.avi", "*/ end", ";x", "1 c a.avi"})
        s = aviplay_checksum(s, l, (int)strlen(l));
    EXPECT_EQ(aviplay_list_checksum, s);
    option_add("aviplay_list=nosuch.txt");
    // A failed read still empties the table, so the clips of the previous list do not survive.
    aviplay_list_read();
    EXPECT_EQ(aviplay_clip_count, 0);
    EXPECT_TRUE(log.has("AVIPLAY_LIST file aviplay\\nosuch.txt NOT found!"));
}

// Every generated clip: frame n shows n, in order and out of order.
TEST_F(AviClips, GeneratedClipsShowTheirFrameNumbers) {
    struct Case {
        const char* file;
        int w, h, frames;
        uint32_t codec;
    };
    const Case cases[] = {
        {"count_raw.avi", 320, 240, 50, 0},
        {"count_mjpeg.avi", 1280, 720, 75, 0x47504A4Du},  // "MJPG"
        {"count_mpeg4.avi", 640, 360, 75, 0x34504D46u},   // "FMP4"
    };
    for (const Case& c : cases) {
        copy_clip(clips_dir + c.file, c.file);
        aviplay_parse_list_line((std::string("0 a ") + c.file).c_str());
        // The line just parsed added the last entry. Clips from earlier cases stay in the table,
        // all under bank 0 and key A, which is why the index is used and not the key.
        const int index = aviplay_clip_count - 1;
        ASSERT_EQ(aviplay_open_clip(index), 1) << c.file;
        const AviClip& clip = aviplay_clips[index];
        EXPECT_EQ(clip.width, c.w);
        EXPECT_EQ(clip.height, c.h);
        EXPECT_EQ(clip.frame_count, c.frames);
        EXPECT_DOUBLE_EQ(clip.reader.rate, 25.0);
        // A codec of 0 in the table means that the code is not checked for that clip.
        if (c.codec) {
            EXPECT_EQ(clip.reader.codec, c.codec) << c.file;
        }
        // The order mixes single steps, a long jump forward, steps backwards, the last frame and a
        // return to the start, so both plain reading on and seeking are covered.
        for (int n : {0, 1, 2, 3, 40, 41, 7, 6, 5, 30, c.frames - 1, 0, 13}) {
            const uint32_t* px = aviplay_get_frame(index, n);
            ASSERT_NE(px, nullptr) << c.file << " " << n;
            EXPECT_EQ(shown_number(px, c.w, c.h), n) << c.file << " frame " << n;
            EXPECT_EQ(clip.reader.last_frame, n);
        }
        // Valid frames run from 0 to frame_count - 1, and a request on either side gives null, not
        // the nearest frame.
        EXPECT_EQ(aviplay_get_frame(index, c.frames), nullptr);
        EXPECT_EQ(aviplay_get_frame(index, -1), nullptr);
    }
}

// Clips that store B-frames after the frames they show before: frame k is still the k-th picture
// shown, read in order, backwards and at random; in order, every frame decodes once.
TEST_F(AviClips, BFrameClipsAreNumberedInDisplayOrder) {
    struct Case {
        const char* file;
        uint32_t codec;
    };
    const Case cases[] = {
        {"count_mpeg4_b.avi", 0x34504D46u},  // "FMP4", 2 B-frames, open groups
        {"count_h264_b.avi", 0x34363248u},   // "H264", 3 B-frames
    };
    for (const Case& c : cases) {
        if (!std::filesystem::exists(fixtures_dir + c.file)) {
            // the encoder library of this system has no encoder for it
            std::printf("skipped %s: not generated\n", c.file);
            continue;
        }
        copy_clip(fixtures_dir + c.file, c.file);
        aviplay_parse_list_line((std::string("0 a ") + c.file).c_str());
        const int index = aviplay_clip_count - 1;
        // Captured before opening so that a failure message can show what the reader logged.
        LogCapture log;
        ASSERT_EQ(aviplay_open_clip(index), 1) << c.file << ": " << log.text();
        const AviClip& clip = aviplay_clips[index];
        EXPECT_EQ(clip.width, 160);
        EXPECT_EQ(clip.height, 120);
        EXPECT_EQ(clip.frame_count, 60);
        EXPECT_EQ(clip.reader.codec, c.codec) << c.file;
        // first at random, while the reader knows little of the clip's groups: 60 frames visited
        // once each, in a scattered order (37 is prime to 60)
        for (int k = 0; k < 60; k++) {
            // The sequence starts 11, 48, 25, 2, so nearly every request is a jump.
            const int n = (k * 37 + 11) % 60;
            const uint32_t* px = aviplay_get_frame(index, n);
            ASSERT_NE(px, nullptr) << c.file << " " << n;
            ASSERT_EQ(shown_number(px, 160, 120), n) << c.file << " at random";
        }
        // The counter keeps running for the life of the reader, so only its growth over the next
        // loop counts. The scattered pass ended on frame 34, so that loop starts with a jump back
        // to 0.
        const int decoded = plat_clip_decoded(clip.reader.file);
        for (int n = 0; n < 60; n++) {
            const uint32_t* px = aviplay_get_frame(index, n);
            ASSERT_NE(px, nullptr) << c.file << " " << n;
            ASSERT_EQ(shown_number(px, 160, 120), n) << c.file << " in order";
        }
        // Sixty requests must cost exactly sixty decodes. A reader that went back to a key frame
        // for reordered pictures would show the right numbers but exceed this count.
        EXPECT_EQ(plat_clip_decoded(clip.reader.file) - decoded, 60) << c.file;
        for (int n = 59; n >= 0; n--) {
            const uint32_t* px = aviplay_get_frame(index, n);
            ASSERT_NE(px, nullptr) << c.file << " " << n;
            ASSERT_EQ(shown_number(px, 160, 120), n) << c.file << " backwards";
        }
    }
}

// A capture that dropped frame 5 writes an empty chunk: the frame shows the picture before it, and
// the clip keeps its ten frames, in order and when sought.
TEST_F(AviClips, DroppedFrameShowsThePictureBeforeIt) {
    copy_clip(fixtures_dir + "count_mjpeg_drop.avi", "drop.avi");
    aviplay_parse_list_line("0 a drop.avi");
    ASSERT_EQ(aviplay_open_clip(0), 1);
    EXPECT_EQ(aviplay_clips[0].frame_count, 10);
    const int shown[10] = {0, 1, 2, 3, 4, 4, 6, 7, 8, 9};
    // After the run in order, frame 5 is asked for again straight after 9 and after 6. It must
    // show 4 both times, not whatever picture was decoded last.
    for (int n : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 5, 9, 6, 5, 4}) {
        const uint32_t* px = aviplay_get_frame(0, n);
        ASSERT_NE(px, nullptr) << n;
        EXPECT_EQ(shown_number(px, 64, 48), shown[n]) << "frame " << n;
    }
}

TEST_F(AviClips, RawClipPixelsBelowTheCellsAreTheAnimation) {
    copy_clip(clips_dir + "count_raw.avi", "r.avi");
    aviplay_parse_list_line("0 a r.avi");
    ASSERT_EQ(aviplay_open_clip(0), 1);
    const uint32_t* px = aviplay_get_frame(0, 3);
    ASSERT_NE(px, nullptr);
    // picture row 200 (bottom-up row 39), column 10: B = (10 + 12) & 255, G = 200 x 255 / 240, R = 96
    EXPECT_EQ(px[39 * 320 + 10] & 0xFFFFFF, (96u << 16) | (212u << 8) | 22u);
}

TEST_F(AviClips, ClipsThatCannotPlayAreRefusedAndMarkedCorrupt) {
    const std::string raw = read_bytes(clips_dir + "count_raw.avi");
    // the header's frame width made to lie: 320 becomes 336 in the stream format
    std::string lying = raw;
    size_t strf = lying.find("strf");
    // The offsets below are counted from this position, so the test must stop here if the tag is
    // not found.
    ASSERT_NE(strf, std::string::npos);
    // Eight bytes of tag and size and four of the header's own size come before the width. It is
    // stored low byte first, so 0x50 0x01 reads as 0x0150 = 336.
    lying[strf + 12] = (char)0x50;
    lying[strf + 13] = (char)0x01;
    // the stream format's compression made a four-character code that no decoder knows
    std::string unknown = raw;
    // The compression field lies 16 bytes into the format data, after the 8 bytes of tag and size.
    unknown.replace(strf + 8 + 16, 4, "ZQ9X");
    struct Case {
        const char* name;
        std::string bytes;
        const char* log;
    };
    // Every input fails for a different reason, and the logged text tells them apart, since the
    // return value and the corrupt mark are the same for all.
    const Case cases[] = {
        {"cut.avi", raw.substr(0, raw.size() / 2), "AVI dat\\aviplay\\cut.avi CUT: ENDS BEFORE ITS LAST FRAME"},
        {"header.avi", raw.substr(0, 100), "AVI dat\\aviplay\\header.avi NOT AN AVI FILE"},
        {"empty.avi", "", "AVI dat\\aviplay\\empty.avi NOT AN AVI FILE"},
        {"lying.avi", lying, "AVI dat\\aviplay\\lying.avi FRAMES NOT OF THE SIZE ITS HEADER SAYS"},
        {"wide.avi", read_bytes(fixtures_dir + "too_wide.avi"), "AVI dat\\aviplay\\wide.avi FRAMES TOO LARGE"},
        {"sound.avi", read_bytes(fixtures_dir + "audio_only.avi"),
         "AVI dat\\aviplay\\sound.avi HAS NO VIDEO (SOUND ONLY)"},
        {"codec.avi", unknown, "AVI dat\\aviplay\\codec.avi UNKNOWN CODEC"},
        {"one.avi", read_bytes(fixtures_dir + "one_frame.avi"), "AVI AT LEAST 2 FRAMES LONG :-) (dat\\aviplay\\one.avi)"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(dir.write(std::string("dat/aviplay/") + c.name, c.bytes));
        aviplay_parse_list_line((std::string("0 a ") + c.name).c_str());
        const int index = aviplay_clip_count - 1;
        // A new capture for each case keeps a message from an earlier clip from satisfying this
        // one.
        LogCapture log;
        EXPECT_EQ(aviplay_open_clip(index), 0) << c.name;
        EXPECT_EQ(aviplay_clips[index].corrupt, 1) << c.name;
        EXPECT_EQ(aviplay_clips[index].open, 0);
        EXPECT_TRUE(log.has(c.log)) << c.name << ": " << log.text();
        EXPECT_EQ(aviplay_get_frame(index, 0), nullptr);
        EXPECT_EQ(aviplay_open_clip(index), 0);  // never tried again
    }
}

TEST_F(AviClips, ThumbnailCacheHoldsChecksumCountAndThumbnails) {
    copy_clip(clips_dir + "count_raw.avi", "r.avi");
    // Four bytes are enough for the list to accept the file but not for it to open, which gives a
    // clip without a thumbnail.
    ASSERT_TRUE(dir.write("dat/aviplay/bad.avi", std::string("RIFF")));
    ASSERT_TRUE(dir.write("dat/aviplay/list.txt", std::string("0 a r.avi\n0 b bad.avi\n")));
    LogCapture log;
    aviplay_list_read();
    ASSERT_EQ(aviplay_clip_count, 2);
    aviplay_thumbnails_load("aviplay\\list.txt");
    EXPECT_TRUE(log.has("aviplay: thumb cache saving"));
    EXPECT_TRUE(dir.exists("dat/aviplay/r.tga"));
    EXPECT_FALSE(dir.exists("dat/aviplay/bad.tga"));
    std::vector<uint8_t> f = dir.read("dat/aviplay/list.txt.thumbcache");
    // One header row and 27 rows per clip: 55 rows of 36 pixels at 3 bytes, plus the 18-byte
    // header, make 5958 bytes.
    const int n = 2, height = 27 * n + 1;
    ASSERT_EQ(f.size(), 18u + 36u * height * 3u);
    // An uncompressed 24-bit TGA. The last byte of 0 puts the origin at the bottom left, so rows
    // are stored from the bottom up.
    const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 36, 0, (uint8_t)height, 0, 24, 0};
    EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 18), std::vector<uint8_t>(header, header + 18));
    // the header row is the picture's top row: stored last
    const uint8_t* top = f.data() + 18 + (size_t)(height - 1) * 36 * 3;
    const uint32_t sum = aviplay_list_checksum;
    // Each value sits in the first byte of a pixel, with the other two left 0: four pixels for the
    // checksum, low byte first, then one for the clip count of 2.
    const uint8_t expect_row_start[18] = {(uint8_t)sum, 0, 0, (uint8_t)(sum >> 8), 0, 0, (uint8_t)(sum >> 16), 0, 0,
                                          (uint8_t)(sum >> 24), 0, 0, 2, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(top, top + 18), std::vector<uint8_t>(expect_row_start, expect_row_start + 18));
    for (int i = 18; i < 36 * 3; i++) {
        EXPECT_EQ(top[i], 0) << i;
    }
    // clip 1 (bad) has no thumbnail: the 27 rows above the bottom are... the bottom 27 rows, all 0
    for (size_t i = 18; i < 18 + 27u * 36u * 3u; i++) {
        ASSERT_EQ(f[i], 0) << i;
    }
    // clip 0's thumbnail: its top row shows the cells of frame 25 (bits 0, 3, 4: white, black, ...)
    const uint8_t* clip0_top = f.data() + 18 + (size_t)(height - 2) * 36 * 3;
    // A cell is 36 / 8 = 4.5 pixels wide, so pixel 1 lies in cell 0 and pixel 6 in cell 1. The
    // added 1 picks the green byte.
    EXPECT_GT(clip0_top[1 * 3 + 1], 200);   // cell 0 white
    EXPECT_LT(clip0_top[6 * 3 + 1], 50);    // cell 1 black
    // a second load reads the cache and gives the same thumbnail
    std::vector<uint8_t> thumb((uint8_t*)aviplay_clips[0].thumbnail.pixels,
                               (uint8_t*)aviplay_clips[0].thumbnail.pixels + 36 * 27 * 4);
    // The list is unchanged, so its checksum and clip count match those stored in the cache's
    // header row.
    aviplay_list_read();
    LogCapture again;
    aviplay_thumbnails_load("aviplay\\list.txt");
    EXPECT_TRUE(again.has("aviplay: thumb cache loading"));
    ASSERT_NE(aviplay_clips[0].thumbnail.pixels, nullptr);
    for (size_t i = 0; i < thumb.size(); i += 4)
        ASSERT_EQ(((uint8_t*)aviplay_clips[0].thumbnail.pixels)[i], thumb[i]) << i;
}

}  // namespace
