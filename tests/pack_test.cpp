/*
 * Builds data packs in memory, writes them into a temporary folder and opens them again, to check
 * collecting, appending, lookup, the fallback to vellantrope.dat and the refusal of damaged packs.
 * Data goes from PackWriteEntry lists through pack_build into a byte vector, which a test may
 * alter, and then through pack_open to file_load. The open pack is global state (pack_path,
 * pack_size, pack_directory), and a later pack_open replaces what an earlier one left. Tests
 * change bytes at known places and call recompute_crc where the damage has to get past the
 * checksum.
 */
#include "base/pack.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/log.h"
#include "base/pack_format.h"
#include "base/pack_write.h"
#include "base/util.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// EXPECT_TRUE and not ASSERT_TRUE, because gtest's fatal assertions return without a value and so
// need a void function. When building fails, the error text is reported and the test goes on with
// whatever is in pack.
std::vector<uint8_t> build(const std::vector<PackWriteEntry>& entries) {
    std::vector<uint8_t> pack;
    std::string error;
    EXPECT_TRUE(pack_build(entries, &pack, &error)) << error;
    return pack;
}

// The three-entry pack most tests start from.
std::vector<PackWriteEntry> sample_entries() {
    // The order matters: tests address these entries by index, 0 and 2 compressed and 1 raw. The
    // contents are 24, 17 and 5000 bytes long, figures the tests compare with.
    std::string long_text(5000, 'x');
    return {
        {"alfapic\\list.txt", bytes("A pic1.tga\r\nB pic2.tga\r\n"), true},
        {"banner\\font.ttf", bytes("not really a font"), false},
        {"texts\\long.txt", bytes(long_text), true},
    };
}

// Makes the checksum fit again after deliberate damage, so that a check other than the CRC has to
// catch it. The CRC runs from the first byte up to the trailer and is stored in the trailer's
// first four bytes; the trailer itself is not covered. The pack must be at least PACK_TRAILER_SIZE
// long, as the subtraction is unsigned and would wrap.
void recompute_crc(std::vector<uint8_t>* pack) {
    size_t length = pack->size();
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, pack->data(), (uInt)(length - PACK_TRAILER_SIZE));
    pack_put_u32(pack->data() + length - PACK_TRAILER_SIZE, (uint32_t)crc);
}

// Where the directory record of entry i starts in a stand-alone pack of count entries.
size_t record_at(const std::vector<uint8_t>& pack, int count, int i) {
    // The directory sits directly before the trailer, so records are counted back from the end:
    // with three entries, record 1 starts two records ahead of the trailer.
    return pack.size() - PACK_TRAILER_SIZE - (size_t)count * PACK_RECORD_SIZE + (size_t)i * PACK_RECORD_SIZE;
}

// pack_open with the log's real text caught.
int open_logged(const char* path, std::string* log) {
    // Echo must be on before the open, or the log lines the tests look for would not reach stderr.
    // It stays on afterwards, so a test that needs it off has to say so.
    log_set_echo(1);
    testing::internal::CaptureStderr();
    int result = pack_open(path);
    *log = testing::internal::GetCapturedStderr();
    return result;
}

}  // namespace

TEST(PackBuilder, CollectsATreeUnderLowerCaseNamesWithRawPatterns) {
    TempDir dir;
    dir.write("tree/Alfapic/List.TXT", "A one.tga\n");
    dir.write("tree/pics/photo.JPG", "jpeg bytes");
    dir.write("tree/banner/sans.ttf", "ttf bytes");
    dir.write("more/fft_50.data", "spectrum");
    std::vector<PackWriteEntry> entries;
    std::string error;
    ASSERT_TRUE(pack_collect({"tree", "more"}, {"*.jpg", "*.ttf"}, &entries, &error)) << error;
    ASSERT_EQ(entries.size(), 4u);
    // The list is in name order across both folders: fft_50.data comes from more, yet stands
    // between two names from tree. The pattern *.jpg also catches photo.JPG.
    const struct {
        const char* name;
        bool compressed;
    } expected[] = {
        {"alfapic\\list.txt", true},
        {"banner\\sans.ttf", false},
        {"fft_50.data", true},
        {"pics\\photo.jpg", false},
    };
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(entries[i].name, expected[i].name);
        EXPECT_EQ(entries[i].compressed, expected[i].compressed) << expected[i].name;
    }
    // the same pack name twice would hide one of them
    dir.write("clash/alfapic/list.txt", "other");
    entries.clear();
    // List.TXT under tree and list.txt under clash both become alfapic\list.txt, and the error has
    // to tell the user which name collided.
    EXPECT_FALSE(pack_collect({"tree", "clash"}, {}, &entries, &error));
    EXPECT_NE(error.find("alfapic\\list.txt"), std::string::npos);
    EXPECT_FALSE(pack_collect({"no-such-folder"}, {}, &entries, &error));

    // the whole way: folder tree, pack file, lookup by any spelling of the name
    entries.clear();
    ASSERT_TRUE(pack_collect({"tree", "more"}, {"*.jpg", "*.ttf"}, &entries, &error));
    std::vector<uint8_t> pack;
    ASSERT_TRUE(pack_build(entries, &pack, &error));
    dir.write("vellantrope.dat", pack);
    ASSERT_EQ(pack_open("vellantrope.dat"), 0);
    char* text = nullptr;
    // The 10 is the length of the text with its newline. Comparing it as a C string works because
    // file_load puts a zero byte behind the data.
    ASSERT_EQ(file_load("Alfapic\\List.TXT", &text), 10);
    EXPECT_STREQ(text, "A one.tga\n");
    free_mem(&text);
    // pack_find gives an index that serves all the parallel arrays of pack_directory.
    EXPECT_EQ(pack_directory.flags[pack_find("pics\\photo.jpg")], PACK_FLAG_RAW);
    pack_close();
}

TEST(PackBuilder, AppendingToAnExecutableReplacesThePackThere) {
    std::vector<uint8_t> program = {0x7F, 'E', 'L', 'F', 1, 2, 3};
    std::vector<uint8_t> first = build({{"a.txt", bytes("first"), true}});
    std::vector<uint8_t> second = build({{"b.txt", bytes("second, longer"), true}, {"c.txt", bytes("c"), false}});
    std::string error;
    // Seven bytes are fewer than a trailer takes, so this also covers a file too short to look
    // into.
    EXPECT_EQ(pack_trailing_length(program), 0u);
    // Starts with nothing to replace, so the result is simply the 7 program bytes followed by the
    // pack.
    ASSERT_TRUE(pack_append(&program, first, &error));
    EXPECT_EQ(program.size(), 7 + first.size());
    EXPECT_EQ(pack_trailing_length(program), first.size());
    ASSERT_TRUE(pack_append(&program, first, &error));
    EXPECT_EQ(program.size(), 7 + first.size()) << "appending twice gives the same file";
    // The old pack's own length decides how much is cut off, so a replacement of another size
    // still leaves exactly the 7 program bytes in front.
    ASSERT_TRUE(pack_append(&program, second, &error));
    EXPECT_EQ(program.size(), 7 + second.size());
    EXPECT_EQ(std::vector<uint8_t>(program.begin(), program.begin() + 7),
              std::vector<uint8_t>({0x7F, 'E', 'L', 'F', 1, 2, 3}));
    // The vector now ends in a valid pack but has 7 bytes ahead of it, so the pack does not span
    // the whole input.
    EXPECT_FALSE(pack_append(&program, program, &error)) << "an executable with a pack is no stand-alone pack";
}

TEST(PackBuilder, NamePatterns) {
    // The star runs across backslashes, so a pattern without a folder reaches files at any depth.
    EXPECT_TRUE(pack_name_matches("pics\\a.jpg", "*.jpg"));
    EXPECT_TRUE(pack_name_matches("vellantrope\\launcher\\list.txt", "vellantrope\\launcher\\*"));
    // A slash in the pattern stands for the backslash used in pack names.
    EXPECT_TRUE(pack_name_matches("vellantrope\\launcher\\list.txt", "vellantrope/launcher/*"));
    EXPECT_TRUE(pack_name_matches("aviplay\\list.txt", "aviplay\\????.txt"));
    EXPECT_FALSE(pack_name_matches("pics\\a.jpeg", "*.jpg"));
    // What fails here is the extension, .tx against .txt; the extra folder would be no obstacle to
    // the star.
    EXPECT_FALSE(pack_name_matches("aviplay\\sub\\list.tx", "aviplay\\*.txt"));
    EXPECT_EQ(pack_name_from_path("Banner/Fonts/Sans.TTF"), "banner\\fonts\\sans.ttf");
}

TEST(PackOpen, RoundTripDirectoryOffsetsAndEntries) {
    TempDir dir;
    std::vector<PackWriteEntry> entries = sample_entries();
    std::vector<uint8_t> pack = build(entries);
    dir.write("vellantrope.dat", pack);
    std::string log;
    ASSERT_EQ(open_logged("vellantrope.dat", &log), 0) << log;
    EXPECT_NE(log.find("datafile open: vellantrope.dat"), std::string::npos);
    EXPECT_STREQ(pack_path, "vellantrope.dat");
    EXPECT_EQ(pack_size, (int)pack.size());
    ASSERT_EQ(pack_directory.count, 3);

    // distance from the end = 81 + 261 x count + this and every later stored size
    int later = 0;
    // Runs backwards because the last entry lies nearest the end. The fixed part is 81 + 783 =
    // 864, so entry 2 starts 864 plus its stored size before the end, and entry 1 starts 17 bytes
    // further back.
    for (int i = 2; i >= 0; i--) {
        later += pack_directory.sizes[i];
        EXPECT_EQ(pack_directory.offsets[i], 81 + 261 * 3 + later) << i;
    }
    EXPECT_EQ(pack_directory.flags[0], PACK_FLAG_COMPRESSED);
    EXPECT_EQ(pack_directory.flags[1], PACK_FLAG_RAW);
    EXPECT_EQ(pack_find_size("banner\\font.ttf"), 17);
    // A missing name gives offset 0, which no real entry can have, and size -1, because 0 is a
    // valid size for an empty entry.
    EXPECT_EQ(pack_find_offset("nothing"), 0);
    EXPECT_EQ(pack_find_size("nothing"), -1);
    // the raw entry stands as it is at its distance from the end
    int offset = pack_find_offset("banner\\font.ttf");
    EXPECT_EQ(std::string(pack.end() - offset, pack.end() - offset + 17), "not really a font");

    // Goes through file_load, so compressed and raw entries have to come back alike, with their
    // original length and bytes.
    for (const PackWriteEntry& e : entries) {
        uint8_t* data = nullptr;
        int size = file_load(e.name.c_str(), &data);
        ASSERT_EQ(size, (int)e.data.size()) << e.name;
        EXPECT_EQ(memcmp(data, e.data.data(), e.data.size()), 0) << e.name;
        EXPECT_EQ(data[size], 0) << "pack data ends with a zero byte too";
        free_mem(&data);
    }
    pack_close();
}

TEST(PackOpen, PackAtTheEndOfAnExecutableAndTheFallback) {
    TempDir dir;
    std::vector<uint8_t> program(4096);
    // A repeating byte pattern stands in for machine code.
    for (size_t i = 0; i < program.size(); i++) program[i] = (uint8_t)(i * 7 + 3);
    std::vector<uint8_t> pack = build(sample_entries());
    std::vector<uint8_t> with_pack = program;
    with_pack.insert(with_pack.end(), pack.begin(), pack.end());
    dir.write("prog", with_pack);
    std::string log;
    // The argument may be a command line: the name is taken from between the quotes and what
    // follows is dropped.
    ASSERT_EQ(open_logged("\"prog\" 0", &log), 0) << log;
    EXPECT_STREQ(pack_path, "prog");
    // This is the size of the whole file, program included, and not of the pack alone. Offsets
    // count from the end, so the 4096 bytes in front do not disturb the lookup.
    EXPECT_EQ(pack_size, (int)with_pack.size());
    uint8_t* data = nullptr;
    ASSERT_EQ(file_load("alfapic\\list.txt", &data), 24);
    free_mem(&data);

    // an executable with no pack (its last bytes anything) gives way to vellantrope.dat
    program[program.size() - 65] = 200;  // where a trailer's version byte would be
    dir.write("bare", program);
    dir.write("vellantrope.dat", build({{"only.txt", bytes("fallback"), true}}));
    // The pack from prog is still open here; a new pack_open takes its place without a pack_close
    // in between.
    ASSERT_EQ(open_logged("bare", &log), 0) << log;
    EXPECT_STREQ(pack_path, "vellantrope.dat");
    EXPECT_NE(log.find("datafile open: bare"), std::string::npos);
    EXPECT_NE(log.find("datafile open: vellantrope.dat"), std::string::npos);
    EXPECT_EQ(log.find("datapack"), std::string::npos) << "no pack is not a damaged pack";
    EXPECT_EQ(pack_find("only.txt"), 0);

    // a damaged pack in the executable is reported and the fallback still serves
    with_pack[4096 + 100] ^= 0x40;
    dir.write("damaged", with_pack);
    ASSERT_EQ(open_logged("damaged", &log), 0) << log;
    EXPECT_NE(log.find("datapack crc"), std::string::npos);
    EXPECT_STREQ(pack_path, "vellantrope.dat");

    // nothing to fall back on: no pack at all
    std::remove("vellantrope.dat");
    // A failed open also drops the pack that was open before, so path and count must be empty and
    // not left from the last success.
    EXPECT_EQ(open_logged("bare", &log), -1);
    EXPECT_STREQ(pack_path, "");
    EXPECT_EQ(pack_directory.count, 0);
    EXPECT_EQ(open_logged("missing-program", &log), -1);
}

// Without VELL_LOG only what the user must know reaches stderr: a refused pack and the fallback
// that stands in for the executable's.
TEST(PackOpen, RefusedPacksAndTheFallbackAreToldOnStderr) {
    TempDir dir;
    std::vector<uint8_t> program(4096);
    for (size_t i = 0; i < program.size(); i++) program[i] = (uint8_t)(i * 7 + 3);
    program[program.size() - 65] = 200;
    std::vector<uint8_t> pack = build(sample_entries());
    std::vector<uint8_t> with_pack = program;
    with_pack.insert(with_pack.end(), pack.begin(), pack.end());
    dir.write("prog", with_pack);
    dir.write("bare", program);
    // Damages the vector after prog has been written from it, so prog stays whole. The same bytes
    // later serve as the damaged fallback.
    with_pack[4096 + 100] ^= 0x40;
    dir.write("damaged", with_pack);
    std::vector<uint8_t> old_fallback = build({{"only.txt", bytes("fallback"), true}});
    // The version byte is at trailer + 12, outside the checksummed range, so the CRC needs no
    // repair.
    old_fallback[old_fallback.size() - PACK_TRAILER_SIZE + 12] = 2;
    // One start of the program: which executable, which kind of vellantrope.dat, and the exact
    // stderr and failure text expected. The fallback names good, old and damaged choose the bytes
    // written in the loop below.
    struct Case {
        const char* exe;
        const char* fallback;  // null: none in the folder
        int result;
        const char* err;
        const char* failure;  // pack_failure_text, "{cwd}" for the current folder
    };
    const char* crc = "datapack crc (its contents fail the integrity check: damaged)";
    const Case cases[] = {
        {"prog", "good", 0, "", ""},
        {"bare", "good", 0, "datafile open: vellantrope.dat\n", ""},
        {"damaged", "good", 0, "datapack crc\ndatafile open: vellantrope.dat\n", ""},
        {"damaged", nullptr, -1, "datapack crc\ndatafile open: vellantrope.dat\n",
         "data pack appended to damaged: {crc}; no vellantrope.dat in {cwd} stands in"},
        {"bare", "old", -1, "datafile open: vellantrope.dat\ndatapack version\n",
         "data pack {cwd}/vellantrope.dat: datapack version (a pack older than version 3)"},
        {"bare", "damaged", -1, "datafile open: vellantrope.dat\ndatapack crc\n", "data pack {cwd}/vellantrope.dat: {crc}"},
        {"bare", nullptr, -1, "datafile open: vellantrope.dat\n",
         "no data pack: none appended to bare, and no vellantrope.dat in {cwd}"},
        {"vellantrope.dat", nullptr, -1, "", "no data pack: no vellantrope.dat in {cwd}"},
    };
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    auto filled = [&](std::string text) {
        // Replaces each key until none is left. The loop ends because the replacement text does
        // not contain its own key.
        for (auto [key, value] : {std::pair<std::string, std::string>{"{cwd}", cwd}, {"{crc}", crc}})
            for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
        return text;
    };
    for (const Case& c : cases) {
        // Without this, the file of the case before would still be there for a case whose fallback
        // is null.
        std::remove("vellantrope.dat");
        if (c.fallback) {
            std::string kind = c.fallback;
            dir.write("vellantrope.dat", kind == "old" ? old_fallback : kind == "damaged" ? with_pack : pack);
        }
        // open_logged leaves echo on, and then the ordinary log lines would spoil the exact
        // comparison.
        log_set_echo(0);
        testing::internal::CaptureStderr();
        int result = pack_open(c.exe);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.result) << c.exe;
        // The whole text is compared, so an extra line fails too: prog with its own pack has to
        // stay silent.
        EXPECT_EQ(err, c.err) << c.exe << " " << (c.fallback ? c.fallback : "none");
        EXPECT_EQ(pack_failure_text(), filled(c.failure)) << c.exe << " " << (c.fallback ? c.fallback : "none");
    }
    pack_close();
}

TEST(PackOpen, RejectsDamagedPacksWithTheirLogLine) {
    const std::vector<uint8_t> good = build(sample_entries());
    const size_t n = good.size();
    // Taken from the undamaged pack. The lambdas may use it because each works on a fresh copy,
    // where the trailer still starts here until the lambda itself moves it.
    const size_t trailer = n - PACK_TRAILER_SIZE;
    struct Case {
        const char* what;
        const char* line;
        std::function<void(std::vector<uint8_t>*)> damage;
    };
    // Cases without recompute_crc show what is caught first: a wrong banner at the front also
    // breaks the CRC, yet is reported as a header fault, so the banner is checked before the
    // checksum. Cases with recompute_crc reach the checks on the contents.
    const Case cases[] = {
        {"flipped data byte", "datapack crc", [](auto* p) { (*p)[64 + 10] ^= 1; }},
        {"flipped directory byte", "datapack crc", [&](auto* p) { (*p)[record_at(*p, 3, 1) + 3] ^= 1; }},
        {"wrong banner at the start", "datapack header", [](auto* p) { (*p)[5] ^= 0x20; }},
        {"wrong banner in the trailer", "datapack header", [&](auto* p) { (*p)[trailer + 13 + 2] ^= 0x20; }},
        {"old version", "datapack version", [&](auto* p) { (*p)[trailer + 12] = 2; }},
        {"front cut off", "datapack header", [](auto* p) { p->erase(p->begin(), p->begin() + 10); }},
        {"too many entries", "datapack header",
         [&](auto* p) { pack_put_size_word(p->data() + trailer + 4, 2000); }},
        {"count too small for the sizes", "datapack header",
         [&](auto* p) { pack_put_size_word(p->data() + trailer + 4, 2); }},
        {"pack longer than the file", "datapack header",
         [&](auto* p) { pack_put_size_word(p->data() + trailer + 8, (uint32_t)n + 1); }},
        {"pack length below the smallest pack", "datapack header",
         [&](auto* p) { pack_put_size_word(p->data() + trailer + 8, 100); }},
        {"directory size lies (crc made to match)", "datapack header",
         [&](auto* p) {
             // The stored size follows the name in the record. One more than the truth makes the
             // sizes add up to a byte more than the data there is.
             size_t r = record_at(*p, 3, 0) + PACK_NAME_SIZE;
             pack_put_size_word(p->data() + r, pack_size_word(p->data() + r) + 1);
             recompute_crc(p);
         }},
        {"compressed entry below 4 bytes", "datapack header",
         [&](auto* p) {
             // move 20 stored bytes from entry 0 to entry 1 so the sum still fits
             size_t r0 = record_at(*p, 3, 0) + PACK_NAME_SIZE, r1 = record_at(*p, 3, 1) + PACK_NAME_SIZE;
             uint32_t s0 = pack_size_word(p->data() + r0), s1 = pack_size_word(p->data() + r1);
             // A compressed entry begins with a 4-byte size word, which 3 bytes cannot hold. Entry
             // 1 takes over the other s0 - 3 bytes, so the sum stays s0 + s1 and the check of the
             // sum cannot be what refuses it.
             pack_put_size_word(p->data() + r0, 3);
             pack_put_size_word(p->data() + r1, s1 + s0 - 3);
             recompute_crc(p);
         }},
        {"absurd uncompressed size", "datapack header",
         [&](auto* p) {
             // Entry 0 starts at byte 64, and being compressed it starts with its uncompressed
             // size, here set to 1 GiB.
             pack_put_size_word(p->data() + 64, 0x40000000u);
             recompute_crc(p);
         }},
        {"size word beyond what its stream can inflate to", "datapack header",
         [&](auto* p) {
             // Deflate expands by about 1032 to 1 at most. The 24 bytes of entry 0 are stored in a
             // few dozen bytes, which can give some tens of thousands, far below the 1048576
             // claimed.
             pack_put_size_word(p->data() + 64, 1u << 20);
             recompute_crc(p);
         }},
        {"unterminated name", "datapack header",
         [&](auto* p) {
             size_t r = record_at(*p, 3, 2);
             // Names are stored XORed with a key that repeats after 161 bytes. This fills the
             // whole field with the letter a, leaving no zero byte to end the name.
             for (int j = 0; j < PACK_NAME_SIZE; j++) (*p)[r + j] = (uint8_t)('a' ^ PACK_KEY[j % 161]);
             recompute_crc(p);
         }},
        {"unknown flag", "datapack header",
         [&](auto* p) {
             (*p)[record_at(*p, 3, 2) + PACK_NAME_SIZE + 4] ^= 0x10;
             // The flag byte, behind name and size, is under the checksum as well; without the
             // repair the CRC line would appear instead.
             recompute_crc(p);
         }},
        {"only a trailer's worth of bytes", "datapack header",
         [&](auto* p) { p->erase(p->begin(), p->end() - PACK_TRAILER_SIZE - 5); }},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::vector<uint8_t> pack = good;
        c.damage(&pack);
        dir.write("vellantrope.dat", pack);
        std::string log;
        EXPECT_EQ(open_logged("vellantrope.dat", &log), -1) << c.what;
        EXPECT_NE(log.find(c.line), std::string::npos) << c.what << ": " << log;
        EXPECT_STREQ(pack_path, "") << c.what;
    }
    // a file cut at its end has lost its trailer: refused, whatever the bytes there say
    for (size_t cut : {1, 40, 77, 300}) {
        TempDir dir;
        std::vector<uint8_t> pack(good.begin(), good.end() - (long)cut);
        dir.write("vellantrope.dat", pack);
        std::string log;
        EXPECT_EQ(open_logged("vellantrope.dat", &log), -1) << cut;
    }
}

TEST(PackOpen, EntryThatDoesNotInflateToItsSizeWordIsAReadError) {
    TempDir dir;
    std::vector<uint8_t> pack = build(sample_entries());
    // the size word of entry 0 claims one byte more than its stream holds
    pack_put_size_word(pack.data() + 64, pack_size_word(pack.data() + 64) + 1);
    recompute_crc(&pack);
    dir.write("vellantrope.dat", pack);
    std::string log;
    ASSERT_EQ(open_logged("vellantrope.dat", &log), 0) << log;
    log_set_echo(1);
    // open_logged has ended its own capture, so the load needs a new one.
    testing::internal::CaptureStderr();
    uint8_t* data = nullptr;
    // The pointer stays null on failure, so the caller has nothing to free.
    EXPECT_EQ(file_load("alfapic\\list.txt", &data), -1);
    EXPECT_EQ(data, nullptr);
    log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("FILEREAD ERROR: alfapic\\list.txt"), std::string::npos) << log;
    // the other entries are unharmed
    EXPECT_EQ(file_load("texts\\long.txt", &data), 5000);
    free_mem(&data);
    pack_close();
}

TEST(PackOpen, EmptyEntriesAndAnEmptyPack) {
    TempDir dir;
    dir.write("vellantrope.dat", build({{"empty.txt", {}, true}, {"raw.bin", {}, false}}));
    ASSERT_EQ(pack_open("vellantrope.dat"), 0);
    uint8_t* data = nullptr;
    // Length 0 is a success and differs from the -1 of a failed read: the caller gets a real
    // buffer holding just the zero byte, and has to free it.
    EXPECT_EQ(file_load("empty.txt", &data), 0);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data[0], 0);
    free_mem(&data);
    EXPECT_EQ(file_load("raw.bin", &data), 0);
    free_mem(&data);
    dir.write("vellantrope.dat", build({}));
    // A pack with no entries opens normally; a count of 0 alone does not mean that no pack was
    // found.
    EXPECT_EQ(pack_open("vellantrope.dat"), 0);
    EXPECT_EQ(pack_directory.count, 0);
    pack_close();
}
