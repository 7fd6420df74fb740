// File access by data name ("alfapic\list.txt"): the data pack first, then the "dat\" folder
// (dat/ under the current directory). Names are lower-cased; names that would leave the data
// folder ("..", absolute paths) are refused.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int FILE_NAME_MAX = 1024;  // a data name's longest form

// Set when opening the pack file fails in file_open; file_load uses and clears it.
extern uint8_t file_read_error;

// The path on disk of a data name: "dat/" + name, lower-case, '/' separators. 1, or 0 (logged)
// when the name is empty, too long, absolute or climbs out with "..".
int file_data_path(const char* name, char* out, size_t size);
// The name lower-cased into out (cut to size).
void file_name_lower(char* out, const char* name, size_t size);
// A path given by the program itself (not a data name) with '\' turned into '/'.
void file_host_path(const char* path, char* out, size_t size);

// The file's size, and a new buffer (malloc; free_mem) holding its bytes and one zero byte after
// them; -1 with "FILEREAD ERROR: %s" logged and nothing stored. Adds the size to loaded_bytes.
int file_load_raw(const char* name, void** buffer);
template <class T>
inline int file_load(const char* name, T** buffer) {
    void* p = nullptr;
    int size = file_load_raw(name, &p);
    *buffer = static_cast<T*>(p);
    return size;
}

// A descriptor for reading, positioned at the start of the file; -1 when it cannot be opened.
// A name holding ':' is a path opened as it stands. A pack entry reads as a file of its own
// that ends where the entry ends.
int file_open(const char* name);
int file_exists(const char* name);
// A descriptor open for reading and writing on "dat\" + name. Without overwrite, a name that is
// taken (in the pack or in "dat\") becomes the first free "base001.ext", "base002.ext", ...
int file_create(const char* name, int overwrite);
int file_delete(const char* name);
int file_chmod(const char* name, int mode);
// 1 when the file or folder exists: "dat\" + name with under_dat, else the path itself.
int file_find(const char* name, int under_dat);
// Files in "dat\" matching pattern (wild cards in the last part only), in name order.
int file_count(const char* pattern);
// The name (without folder) of match n, 0-based; null when there are fewer. Valid until the next call.
const char* file_nth(const char* pattern, int n);
// Copies name into dst and puts ext (with its dot) in place of the part from the last '.' on
// (a '.' at position 0 does not count). Returns the position of that '.', or 0.
int replace_extension(char* dst, size_t dst_size, const char* name, const char* ext);
void current_directory(char* buffer, int length);

// Line readers: LF ends a line, CR is dropped, a byte 0x0F ends the data; at most maximum - 1
// characters are stored and the rest of a longer line comes as the next line. trim runs the
// line through text_trim_lower. 0 only when the end was reached and nothing was read, else 1.
int fd_read_line(int fd, char* line, int maximum, int trim);
int buf_read_line(const char* buffer, int size, int* position, char* line, int maximum, int trim);
// The readers of scripts and lists: the same, but a line longer than maximum - 1 characters is
// dropped whole (to its line end) with one log line naming the file, never cut: its tail would be
// read as a line of its own, a command hidden at the end of a comment.
int buf_read_whole_line(const char* buffer, int size, int* position, char* line, int maximum, int trim,
                        const char* name);

struct LineReader {
    const char* buffer;
    int size;
    int position;
    uint8_t memory;  // 1 while the reader is open on a buffer
};
void line_reader_open(LineReader* reader, const char* buffer, int size);
int line_reader_read(LineReader* reader, char* line, int maximum);
void line_reader_close(LineReader* reader);

// Typed list files: one line per item, blank-separated fields stored through a template.
constexpr int LIST_FIELD_END = 0;
constexpr int LIST_FIELD_NUMBER = 1;  // atoi into a uint8_t, limited to [minimum, maximum] when they differ
constexpr int LIST_FIELD_LETTER = 3;  // one letter A-Z or a-z into a char, upper-cased
constexpr int LIST_FIELD_QUOTED = 5;  // text into a char[maximum]; "..." keeps blanks
constexpr int LIST_FIELD_TEXT = 6;    // text into a char[maximum]

constexpr int LIST_ERROR_NUMBER = 1;
constexpr int LIST_ERROR_LETTER = 2;
constexpr int LIST_ERROR_TEXT = 3;

struct ListField {
    int type;  // LIST_FIELD_*, LIST_FIELD_END ends the template
    void* target;
    int minimum;
    int maximum;
};

struct ListFile {
    const char* module;        // for the log lines
    const char* folder;        // "alfapic"
    const char* default_name;  // "list.txt"
    const char* option_key;    // an option whose value names another file, or null
    int max_lines;
    int line_count;
    char* buffer;
    int size;
    LineReader reader;
    int error;  // LIST_ERROR_* of the last line delivered, 0 when it parsed whole
};
constexpr int LIST_LINE_MAX = 1024;

int list_file_open(ListFile* list);
int list_file_next(ListFile* list, const ListField* fields);
void list_file_close(ListFile* list);
