/*
 * Checks the file layer: finding data by name in a pack or in the dat folder, creating and
 * counting files, reading lines and list files, and loading pictures. The fixture gives each of
 * its tests a temporary folder as the current one, and a test may put a pack beside dat and open
 * it. The pack, the options, the byte counter and the error flags are global, so tests compare
 * differences or reset what they changed. Reader tests feed the same data with several limits and
 * compare the lines that come out.
 */
#include "base/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/options.h"
#include "base/pack.h"
#include "base/pack_write.h"
#include "base/util.h"
#include "gfx/picture.h"
#include "gfx/picture_files.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A data folder with a pack beside it; the pack is opened for the test and forgotten after.
class DataFolder : public testing::Test {
protected:
    TempDir dir;
    // The ASSERT macros return only from this helper and not from the calling test, so a test goes
    // on after a pack that could not be opened.
    void open_pack(const std::vector<PackWriteEntry>& entries) {
        std::vector<uint8_t> pack;
        std::string error;
        ASSERT_TRUE(pack_build(entries, &pack, &error)) << error;
        dir.write("vellantrope.dat", pack);
        ASSERT_EQ(pack_open("vellantrope.dat"), 0);
    }
    // Pack and options are global and would reach the next test. This runs before the dir member
    // is destroyed, so the pack is closed while its folder still exists.
    void TearDown() override {
        pack_close();
        option_clear();
    }
    // Turns a load into a string and a size. A negative size means failure and is tested before
    // data is touched; after success the buffer belongs to the caller, holds one byte more than
    // the size, and is freed here.
    std::string load(const char* name, int* size) {
        char* data = nullptr;
        *size = file_load(name, &data);
        if (*size < 0) return "<error>";
        EXPECT_EQ(data[*size], 0) << name << ": a zero byte follows the data";
        std::string text(data, (size_t)*size);
        free_mem(&data);
        return text;
    }
    // The buffer is shorter than the test entries on purpose: "first entry" takes reads of 7 and 4
    // bytes, and then read itself must report the end. The descriptor is closed here, so callers
    // must not use it again.
    std::string read_all(int fd) {
        std::string text;
        char buffer[7];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, (size_t)n);
        close(fd);
        return text;
    }
};

// The echo is switched on before the capture starts, because only echoed log lines reach stderr,
// where they can be caught.
std::string captured_log(const std::function<void()>& body) {
    log_set_echo(1);
    testing::internal::CaptureStderr();
    body();
    return testing::internal::GetCapturedStderr();
}

}  // namespace

TEST_F(DataFolder, FileLoadFromPackOrDatFolder) {
    open_pack({{"alfapic\\list.txt", bytes("from the pack"), true}, {"raw.txt", bytes("raw entry"), false}});
    dir.write("dat/alfapic/list.txt", "from the folder");
    dir.write("dat/alfapic/other.txt", "only in the folder");
    int size = 0;
    // A running total over all loads, so only its growth can be checked: "from the pack" has 13
    // characters.
    int before = loaded_bytes;
    // the pack wins; names are lower-cased before the lookup
    EXPECT_EQ(load("Alfapic\\List.TXT", &size), "from the pack");
    EXPECT_EQ(size, 13);
    EXPECT_EQ(loaded_bytes, before + 13);
    EXPECT_EQ(load("alfapic\\other.txt", &size), "only in the folder");
    EXPECT_EQ(load("ALFAPIC\\OTHER.TXT", &size), "only in the folder");
    EXPECT_EQ(load("raw.txt", &size), "raw entry");
    std::string log = captured_log([&] { EXPECT_EQ(load("alfapic\\missing.txt", &size), "<error>"); });
    EXPECT_NE(log.find("FILEREAD ERROR: alfapic\\missing.txt"), std::string::npos) << log;
    // a folder is not a file
    EXPECT_EQ(load("alfapic", &size), "<error>");
    // the read-error flag does not touch the allocation-failure flag
    alloc_failed = 1;
    // The flag was set to 1 beforehand, so a failed read that cleared or reused it would show.
    load("alfapic\\missing.txt", &size);
    EXPECT_EQ(alloc_failed, 1);
    alloc_failed = 0;
}

TEST_F(DataFolder, NamesCannotLeaveTheDataFolder) {
    // This file really lies one level above dat, so a name that got through would find it and not
    // merely fail as missing.
    dir.write("secret.txt", "outside");
    dir.write("dat/inside.txt", "inside");
    const char* refused[] = {"..\\secret.txt", "a\\..\\..\\secret.txt", "../secret.txt", "\\secret.txt",
                             "/etc/passwd", ".."};
    for (const char* name : refused) {
        int size = 0;
        EXPECT_EQ(load(name, &size), "<error>") << name;
        EXPECT_EQ(file_open(name), -1) << name;
        EXPECT_EQ(file_exists(name), 0) << name;
        // Refused even with overwrite set, which would otherwise empty the file outside the data
        // folder.
        EXPECT_EQ(file_create(name, 1), -1) << name;
        Picture p = {};
        EXPECT_EQ(load_picture(name, &p), 1) << name;
    }
    // a drive or volume in a data name is no data name either
    int drive = 0;
    EXPECT_EQ(load("c:\\secret.txt", &drive), "<error>");
    EXPECT_TRUE(dir.exists("secret.txt"));
    int size = 0;
    // dots inside a name are fine
    dir.write("dat/a..b/c.txt", "dots");
    // Two dots count as a step up only when they are a whole part of the path, so the folder a..b
    // is an ordinary name.
    EXPECT_EQ(load("a..b\\c.txt", &size), "dots");
    EXPECT_EQ(load("inside.txt", &size), "inside");
}

TEST_F(DataFolder, FileOpenEndsAtTheEntrysEnd) {
    open_pack({{"first.txt", bytes("first entry"), false},
               {"lists\\packed.txt", bytes("line one\nline two\n"), true},
               {"last.txt", bytes("last entry"), false}});
    dir.write("dat/disk.txt", "on disk");
    // Entries lie in one pack file, so a plain descriptor would run on into the next entry;
    // reading has to stop after the 11 bytes of this one.
    int fd = file_open("first.txt");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(read_all(fd), "first entry");
    // For a compressed entry the descriptor delivers the unpacked text, so callers need not know
    // how an entry is stored.
    fd = file_open("Lists\\Packed.txt");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(read_all(fd), "line one\nline two\n");
    fd = file_open("disk.txt");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(read_all(fd), "on disk");
    EXPECT_EQ(file_open("nothing.txt"), -1);
    EXPECT_TRUE(file_exists("last.txt"));
    EXPECT_TRUE(file_exists("disk.txt"));
    EXPECT_FALSE(file_exists("nothing.txt"));
    // a name with ':' is a path as it stands
    dir.write("odd:name.txt", "as it stands");
    // The path is absolute and points outside dat. It opens because of the colon; the same kind of
    // name without one is refused in the test above.
    std::string path = dir.path() + "/odd:name.txt";
    fd = file_open(path.c_str());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(read_all(fd), "as it stands");
    // a pack that vanished is a read error
    unlink("vellantrope.dat");
    // The entry is still known from pack_open, but file_open needs the pack file on disk again and
    // fails when it is gone.
    EXPECT_EQ(file_open("first.txt"), -1);
    EXPECT_EQ(file_read_error, 1);
}

TEST_F(DataFolder, FileCreateNumbersTakenNames) {
    open_pack({{"taken.ctl", bytes("in the pack"), true}});
    dir.write("dat/record.ctl", "old");
    const struct {
        const char* name;
        int overwrite;
        const char* created;
    } cases[] = {
        {"record.ctl", 0, "dat/record001.ctl"},
        {"record.ctl", 0, "dat/record002.ctl"},
        {"taken.ctl", 0, "dat/taken001.ctl"},
        {"fresh.ctl", 0, "dat/fresh.ctl"},
        {"fresh.ctl", 0, "dat/fresh001.ctl"},
        {"noext", 0, "dat/noext"},
        {"noext", 0, "dat/noext001"},
    };
    // The rows depend on their order, as each leaves a file behind: the first takes record001, so
    // the second gets record002. A name that exists only in the pack counts as taken too, and
    // without an extension the number goes to the end.
    for (const auto& c : cases) {
        int fd = file_create(c.name, c.overwrite);
        ASSERT_GE(fd, 0) << c.name;
        EXPECT_EQ(write(fd, "new", 3), 3);
        close(fd);
        EXPECT_TRUE(dir.exists(c.created)) << c.created;
    }
    // overwrite replaces the file itself, read-only or not
    chmod("dat/record.ctl", 0444);
    // The file was just made read-only, so opening it for writing as it stands would fail for an
    // ordinary user; file_create must get past that and hand back an empty file.
    int fd = file_create("record.ctl", 1);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(dir.read("dat/record.ctl").size(), 0u);
    // record003 would be the next free number, so its absence shows that overwrite did not fall
    // back to numbering.
    EXPECT_FALSE(dir.exists("dat/record003.ctl"));
    // Missing folders are not made on the way; the call fails instead.
    EXPECT_EQ(file_create("missing-folder\\x.ctl", 0), -1);
    EXPECT_EQ(file_delete("fresh.ctl"), 0);
    EXPECT_FALSE(dir.exists("dat/fresh.ctl"));
    EXPECT_EQ(file_chmod("record.ctl", 0644), 0);
}

TEST_F(DataFolder, FileCountAndNthInNameOrder) {
    dir.write("dat/pictures/set/b.jpg", "b");
    dir.write("dat/pictures/set/a.jpg", "a");
    dir.write("dat/pictures/set/c.tga", "c");
    dir.write("dat/pictures/set/sub.jpg/inner.jpg", "a folder named like a picture");
    dir.write("dat/top.cmb", "t");
    // The folder sub.jpg matches the pattern but is not counted, and the search does not go down
    // into it to find inner.jpg.
    EXPECT_EQ(file_count("pictures\\set\\*.jpg"), 2);
    // b.jpg was written first, so getting a.jpg here shows that names are sorted. They come back
    // without their folder.
    EXPECT_STREQ(file_nth("pictures\\set\\*.jpg", 0), "a.jpg");
    EXPECT_STREQ(file_nth("Pictures\\Set\\*.JPG", 1), "b.jpg");
    EXPECT_EQ(file_nth("pictures\\set\\*.jpg", 2), nullptr);
    EXPECT_EQ(file_nth("pictures\\set\\*.jpg", -1), nullptr);
    EXPECT_EQ(file_count("pictures\\set\\*.*"), 3);
    EXPECT_EQ(file_count("*.cmb"), 1);
    EXPECT_EQ(file_count("pictures\\none\\*.jpg"), 0);
    EXPECT_EQ(file_count("..\\*"), 0);
    // With 1 the name is looked up inside the data folder, and a folder counts as found; with 0 it
    // is a path from the current folder, hence the dat/ below.
    EXPECT_TRUE(file_find("pictures\\set", 1));
    EXPECT_FALSE(file_find("pictures\\gone", 1));
    EXPECT_TRUE(file_find("dat/top.cmb", 0));
}

TEST(ReplaceExtension, FromTheLastDotOn) {
    const struct {
        const char* name;
        const char* ext;
        const char* out;
        int position;
    } cases[] = {
        {"clips\\a.avi", ".tga", "clips\\a.tga", 7},
        {"a.b.c", ".x", "a.b.x", 3},
        {"noext", ".tga", "noext", 0},
        {".hidden", ".tga", ".hidden", 0},
    };
    // The result is the position of the dot, 7 in clips\a.avi, or 0 when nothing was replaced. A
    // dot at the very start does not begin an extension, so .hidden stays as it is.
    for (const auto& c : cases) {
        char out[64];
        EXPECT_EQ(replace_extension(out, sizeof out, c.name, c.ext), c.position) << c.name;
        EXPECT_STREQ(out, c.out);
    }
    char small[8];
    // The full result would have 17 characters; it is cut to 7 so that the closing zero fits into
    // the 8 bytes.
    replace_extension(small, sizeof small, "abcdef.avi", ".thumbcache");
    EXPECT_EQ(strlen(small), 7u);
}

TEST(LineReaders, LimitsLineEndsAndTheEndMark) {
    std::string long_line(300, 'x');
    // The byte 0x0F is the end mark: the rest of its line and the line after it must not appear.
    // The escape ends before the h only because h is no hex digit; a word starting with a to f
    // there would change the byte.
    std::string data = long_line + "\r\nTwo  \r\n\n  Three\x0Fhidden\nmore";
    const struct {
        int maximum;
        int trim;
        std::vector<std::string> lines;
    } cases[] = {
        {256, 0, {std::string(255, 'x'), std::string(45, 'x'), "Two  ", "", "  Three"}},
        {256, 1, {std::string(255, 'x'), std::string(45, 'x'), "two", "", "three"}},
        {4, 0, {"xxx"}},
    };
    // The maximum counts the closing zero, so 256 splits the 300 characters into 255 and 45.
    // Trimming removes blanks at both ends and also turns the line to lower case.
    for (const auto& c : cases) {
        int position = 0;
        char line[512];
        std::vector<std::string> got;
        while (buf_read_line(data.data(), (int)data.size(), &position, line, c.maximum, c.trim)) {
            got.push_back(line);
            // Stops a reader that no longer moves its position from looping for ever; the longest
            // case gives 107 lines.
            if (got.size() > 200) break;
        }
        // This case is checked by its first line and its count, so its table row is not compared.
        // As 300 is a multiple of 3, the last full piece leaves its line end behind, which then
        // reads as an empty line.
        if (c.maximum == 4) {
            EXPECT_EQ(got[0], "xxx");
            // 100 lines of three x's, "", "Two", "  ", "", "  T", "hre", "e"
            EXPECT_EQ(got.size(), 107u);
            continue;
        }
        EXPECT_EQ(got, c.lines) << c.maximum << "/" << c.trim;
        // after the end mark every call reports the end
        EXPECT_EQ(buf_read_line(data.data(), (int)data.size(), &position, line, c.maximum, c.trim), 0);
    }
    // the descriptor reader gives the same lines
    TempDir dir;
    dir.write("lines.txt", data);
    int fd = open("lines.txt", O_RDONLY);
    ASSERT_GE(fd, 0);
    char line[512];
    std::vector<std::string> got;
    while (fd_read_line(fd, line, 256, 0)) got.push_back(line);
    EXPECT_EQ(got, cases[0].lines);
    // The file still has bytes behind the end mark, yet a further call must not deliver them.
    EXPECT_EQ(fd_read_line(fd, line, 256, 0), 0);
    close(fd);
    // a last line without a line end still counts; an empty buffer gives nothing
    int position = 0;
    EXPECT_EQ(buf_read_line("end", 3, &position, line, 256, 0), 1);
    EXPECT_STREQ(line, "end");
    EXPECT_EQ(buf_read_line("end", 3, &position, line, 256, 0), 0);
    // The caller keeps the position between calls, so a new buffer has to start from 0 again.
    position = 0;
    EXPECT_EQ(buf_read_line("", 0, &position, line, 256, 0), 0);
    // a line reader over a buffer
    LineReader reader;
    line_reader_open(&reader, "a\nb", 3);
    EXPECT_EQ(line_reader_read(&reader, line, 256), 1);
    EXPECT_STREQ(line, "a");
    EXPECT_EQ(line_reader_read(&reader, line, 256), 1);
    EXPECT_EQ(line_reader_read(&reader, line, 256), 0);
    line_reader_close(&reader);
    // Reading after the close is allowed and reports the end.
    EXPECT_EQ(line_reader_read(&reader, line, 256), 0);
}

TEST(LineReaders, WholeLineReaderDropsLongerLinesWhole) {
    // a comment that runs past the limit with a command behind it
    std::string data = "#" + std::string(126, 'x') + "00:00:00.100,log,INJECTED\r\n" + std::string(7, 'y') +
                       "\r\n" + std::string(8, 'z') + "\nLast\x0Fhidden";
    const struct {
        int maximum;
        int trim;
        std::vector<std::string> lines;
        int dropped;
    } cases[] = {
        {256, 0, {"#" + std::string(126, 'x') + "00:00:00.100,log,INJECTED", "yyyyyyy", "zzzzzzzz", "Last"}, 0},
        {128, 1, {"yyyyyyy", "zzzzzzzz", "last"}, 1},
        {9, 0, {"yyyyyyy", "zzzzzzzz", "Last"}, 1},  // 8 characters still fit
        {8, 0, {"yyyyyyy", "Last"}, 2},
    };
    // The first line has 127 + 25 = 152 characters. With a maximum of 128 a line may have 127, so
    // a cut would fall right before the time stamp and turn the comment's tail into a command. The
    // eight z's fit a maximum of 9 but not one of 8, where two lines are dropped.
    for (const auto& c : cases) {
        log_set_echo(1);
        testing::internal::CaptureStderr();
        int position = 0;
        char line[512];
        std::vector<std::string> got;
        while (buf_read_whole_line(data.data(), (int)data.size(), &position, line, c.maximum, c.trim, "x\\list.txt"))
            got.push_back(line);
        std::string err = testing::internal::GetCapturedStderr();
        log_set_echo(0);
        EXPECT_EQ(got, c.lines) << c.maximum;
        int dropped = 0;
        std::string want = "line too long, dropped: x\\list.txt (more than " + std::to_string(c.maximum - 1) +
                           " characters)";
        // Counts the messages by searching again one character after the last hit, so a line
        // reported twice would be noticed.
        for (size_t at = err.find(want); at != std::string::npos; at = err.find(want, at + 1)) dropped++;
        EXPECT_EQ(dropped, c.dropped) << c.maximum << err;
        EXPECT_EQ(buf_read_whole_line(data.data(), (int)data.size(), &position, line, c.maximum, 0, "x"), 0);
    }
}

TEST_F(DataFolder, ListFileDropsLongLinesWhole) {
    std::string tail = "B 7 injected.tga";
    // The middle line has 1013 + 9 + 16 = 1038 characters, over the limit of 1023. Were it cut,
    // its tail would be read as a line of its own.
    dir.write("dat/mod/list.txt", "A 1 a.tga\n" + std::string(1023 - 10, ' ') + "; comment" + tail + "\nC 2 c.tga\n");
    char letter = 0;
    uint8_t number = 0;
    char text[16] = "";
    // A field names its kind, the variable to fill and two limits: the smallest and largest value
    // for a number, and the buffer size as the second one for a text.
    const ListField fields[] = {
        {LIST_FIELD_LETTER, &letter, 0, 0},
        {LIST_FIELD_NUMBER, &number, 0, 200},
        {LIST_FIELD_TEXT, text, 0, 16},
        {LIST_FIELD_END, nullptr, 0, 0},
    };
    // In order: the name used in messages, the folder below dat, the default file, the option that
    // may name another file, and the largest number of lines.
    ListFile list = {"mod", "mod", "list.txt", nullptr, 100};
    ASSERT_EQ(list_file_open(&list), 1);
    log_set_echo(1);
    testing::internal::CaptureStderr();
    std::string got;
    while (list_file_next(&list, fields)) got += std::string(1, letter) + std::to_string(number) + text + " ";
    std::string err = testing::internal::GetCapturedStderr();
    log_set_echo(0);
    // The entry after the dropped line still arrives, so a line that is too long does not end the
    // list.
    EXPECT_EQ(got, "A1a.tga C2c.tga ");
    EXPECT_NE(err.find("line too long, dropped: mod\\list.txt (more than 1023 characters)"), std::string::npos) << err;
    list_file_close(&list);
}

TEST_F(DataFolder, ListFileFieldsAndErrors) {
    dir.write("dat/mod/list.txt",
              "A 12 pic.tga \"two words.tga\"\n"
              "b 300 x.tga y\n"
              "C -5 z.tga\n"
              "D abc pic.tga\n"
              "EF 1 pic.tga\n"
              "G 1 this_name_is_far_too_long.tga\n"
              "\n"
              "H 0\n"
              "; the list ends here\n"
              "I 1 never.tga\n");
    char letter = 0;
    uint8_t number = 0;
    char text[16] = "";
    char quoted[16] = "";
    const ListField fields[] = {
        {LIST_FIELD_LETTER, &letter, 0, 0},
        {LIST_FIELD_NUMBER, &number, 0, 200},
        {LIST_FIELD_TEXT, text, 0, 16},
        {LIST_FIELD_QUOTED, quoted, 0, 16},
        {LIST_FIELD_END, nullptr, 0, 0},
    };
    ListFile list = {"mod", "mod", "list.txt", nullptr, 100};
    ASSERT_EQ(list_file_open(&list), 1);
    const struct {
        char letter;
        int number;
        const char* text;
        const char* quoted;
        int error;
    } lines[] = {
        {'A', 12, "pic.tga", "two words.tga", 0},
        {'B', 200, "x.tga", "y", 0},     // limited to the maximum
        {'C', 0, "z.tga", "y", 0},       // limited to the minimum
        {'D', 0, "z.tga", "y", LIST_ERROR_NUMBER},
        {'D', 0, "z.tga", "y", LIST_ERROR_LETTER},
        {'G', 1, "z.tga", "y", LIST_ERROR_TEXT},
        {'G', 1, "z.tga", "y", 0},       // the empty line: nothing stored
        {'H', 0, "z.tga", "y", 0},       // parsing stops at the first empty field
    };
    // The variables are not cleared between lines, so a field that is missing or wrong keeps its
    // last value. Fields are stored from left to right up to the first error: line D stores its
    // letter, fails on abc, and leaves the number 0 and z.tga from line C. The call still returns
    // 1 for a faulty line, and error tells what was wrong and is back at 0 for the next good one.
    for (const auto& l : lines) {
        ASSERT_EQ(list_file_next(&list, fields), 1) << l.letter;
        EXPECT_EQ(letter, l.letter);
        EXPECT_EQ(number, l.number) << l.letter;
        EXPECT_STREQ(text, l.text) << l.letter;
        EXPECT_STREQ(quoted, l.quoted) << l.letter;
        EXPECT_EQ(list.error, l.error) << l.letter;
    }
    // The line starting with a semicolon ends the list, so the entry behind it is not reached.
    EXPECT_EQ(list_file_next(&list, fields), 0);
    // Faulty and empty lines count as well, but the semicolon line does not.
    EXPECT_EQ(list.line_count, 8);
    list_file_close(&list);

    // the line limit ends the list
    ListFile limited = {"mod", "mod\\", "list.txt", nullptr, 2};
    // The folder is given with a closing backslash here and opens just the same.
    ASSERT_EQ(list_file_open(&limited), 1);
    EXPECT_EQ(list_file_next(&limited, fields), 1);
    EXPECT_EQ(list_file_next(&limited, fields), 1);
    EXPECT_EQ(list_file_next(&limited, fields), 0);
    list_file_close(&limited);
}

TEST_F(DataFolder, ListFileOptionNamesTheFileAndFallsBackToTheDefault) {
    dir.write("dat/mod/list.txt", "A 1\n");
    dir.write("dat/mod/other.txt", "B 2\n");
    char letter = 0;
    uint8_t number = 0;
    const ListField fields[] = {{LIST_FIELD_LETTER, &letter, 0, 0}, {LIST_FIELD_NUMBER, &number, 0, 0}, {0, nullptr, 0, 0}};

    option_add("mod_list=other.txt");
    ListFile list = {"mod", "mod", "list.txt", "mod_list", 10};
    ASSERT_EQ(list_file_open(&list), 1);
    ASSERT_EQ(list_file_next(&list, fields), 1);
    EXPECT_EQ(letter, 'B');
    list_file_close(&list);

    option_clear();
    option_add("mod_list=gone.txt");
    // A missing file named by the option is logged but is no failure: the open returns 1 with the
    // default list.txt, whose first letter is A.
    std::string log = captured_log([&] { ASSERT_EQ(list_file_open(&list), 1); });
    EXPECT_NE(log.find("mod: can't open config: mod\\gone.txt defined by 'mod_list'"), std::string::npos) << log;
    ASSERT_EQ(list_file_next(&list, fields), 1);
    EXPECT_EQ(letter, 'A');
    list_file_close(&list);

    ListFile missing = {"mod", "nomod", "list.txt", nullptr, 10};
    log = captured_log([&] { EXPECT_EQ(list_file_open(&missing), 0); });
    EXPECT_NE(log.find("mod: can't open default config: nomod\\list.txt"), std::string::npos) << log;
    // After a failed open, reading reports the end and closing is still allowed.
    EXPECT_EQ(list_file_next(&missing, fields), 0);
    list_file_close(&missing);
}

TEST_F(DataFolder, LoadPictureByEndingAndPlace) {
    // a 1 x 1 grey TGA in the pack (compressed) and a 24-bit one in the folder
    const std::vector<uint8_t> grey = {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 8, 0, 77};
    const std::vector<uint8_t> colour = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 1, 2, 3};
    open_pack({{"pics\\grey.tga", grey, true}, {"pics\\raw.tga", colour, false}});
    dir.write("dat/pics/colour.tga", colour);
    // The content is a valid TGA under another ending, so the refusal below shows that the name
    // decides and not the data.
    dir.write("dat/pics/picture.bmp", colour);
    Picture p = {};
    int before = loaded_bytes;
    ASSERT_EQ(load_picture("Pics\\Grey.TGA", &p), 0);
    EXPECT_EQ(p.kind, PICTURE_KIND_GRAY8);
    EXPECT_EQ(((uint8_t*)p.pixels)[0], 77);
    // The counter grows by the size of the pixels, 1 x 1 x 1 byte, and not by the 19 bytes of the
    // file.
    EXPECT_EQ(loaded_bytes, before + 1);
    ASSERT_EQ(load_picture("pics\\colour.tga", &p), 0);
    // TGA stores blue, green, red: the bytes 1, 2, 3 become red 3, green 2 and blue 1, with alpha
    // filled in as 0xFF.
    EXPECT_EQ(((uint32_t*)p.pixels)[0], 0xFF030201u);
    ASSERT_EQ(load_picture("pics\\raw.tga", &p), 0);
    EXPECT_EQ(((uint32_t*)p.pixels)[0], 0xFF030201u);
    std::string log = captured_log([&] {
        EXPECT_EQ(load_picture("pics\\picture.bmp", &p), 1);
        EXPECT_EQ(load_picture("pics\\missing.tga", &p), 1);
        // The name is shorter than an ending such as .tga, so looking at its last four characters
        // would start before the string.
        EXPECT_EQ(load_picture("ga", &p), 1);
    });
    EXPECT_NE(log.find("FILEREAD ERROR: pics\\picture.bmp"), std::string::npos);
    EXPECT_NE(log.find("FILEREAD ERROR: pics\\missing.tga"), std::string::npos);
    picture_free(&p);
}
