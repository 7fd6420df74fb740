/*
 * Turns names into lower-case paths under dat/ and reads them from the pack when it has an entry,
 * otherwise from disk. Creating, deleting and searching work on the disk alone. Above this sit
 * line readers over a descriptor or a memory buffer, and a parser for list files built on the
 * memory reader. A list is opened, which loads its whole text, then read row by row until a call
 * gives 0, then closed to release the text.
 */
#include "base/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/options.h"
#include "base/pack.h"
#include "base/util.h"

// Loads clear this before and after their work, so their failure shows in the return value; a pack
// entry that could not be opened as a stream leaves it set until the next load.
uint8_t file_read_error = 0;


void file_name_lower(char* out, const char* name, size_t size) {
    text_copy(out, name, size);
    for (char* p = out; *p; p++) *p = char_lower(*p);
}

// Gives 1 with the path in out, or 0 with out empty. A null name counts as empty and is refused.
int file_data_path(const char* name, char* out, size_t size) {
    if (!name) name = "";
    out[0] = 0;
    size_t length = strlen(name);
    // The 5 is the four characters of "dat/" and the ending zero. A leading separator or a colon
    // would make the name absolute.
    int refused = length == 0 || length + 5 > size || name[0] == '\\' || name[0] == '/' || strchr(name, ':');
    // ".." as a whole part of the name climbs out of the data folder
    for (size_t i = 0; !refused && i < length; i++) {
        // Dots inside a part are fine: "a/../b" is refused, while "a..b" and "..." pass.
        int at_start = i == 0 || name[i - 1] == '\\' || name[i - 1] == '/';
        if (at_start && name[i] == '.' && name[i + 1] == '.' &&
            (name[i + 2] == 0 || name[i + 2] == '\\' || name[i + 2] == '/'))
            refused = 1;
    }
    if (refused) {
        log_line("refused file name: %s", name);
        return 0;
    }
    memcpy(out, "dat/", 4);
    for (size_t i = 0; i <= length; i++) {
        char c = char_lower(name[i]);
        out[4 + i] = c == '\\' ? '/' : c;
    }
    return 1;
}

void file_host_path(const char* path, char* out, size_t size) {
    text_copy(out, path, size);
    for (char* p = out; *p; p++)
        if (*p == '\\') *p = '/';
}

// The whole file at path, with one zero byte after the data.
static int disk_load(const char* path, uint8_t** data, int* length) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    // Sizes travel as int, so a file that would not fit is turned away before anything is
    // allocated.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size >= INT_MAX) {
        close(fd);
        return -1;
    }
    size_t size = (size_t)st.st_size;
    // The extra byte ends text data with a zero, and an empty file still gets a real buffer.
    uint8_t* buffer = (uint8_t*)calloc(size + 1, 1);
    size_t done = 0;
    // read may deliver less than asked. A file that shrank meanwhile ends the loop early and fails
    // the size check below.
    while (buffer && done < size) {
        ssize_t n = read(fd, buffer + done, size - done);
        if (n <= 0) break;
        done += (size_t)n;
    }
    close(fd);
    if (!buffer || done != size) {
        free(buffer);
        return -1;
    }
    *data = buffer;
    *length = (int)size;
    return 0;
}

// Gives the size and a buffer the caller must free, or -1 with a null buffer.
int file_load_raw(const char* name, void** buffer) {
    if (!name) name = "";
    *buffer = nullptr;
    file_read_error = 0;
    char lower[FILE_NAME_MAX];
    char path[FILE_NAME_MAX + 8];
    uint8_t* data = nullptr;
    int size = 0;
    file_name_lower(lower, name, sizeof lower);
    if (!file_data_path(lower, path, sizeof path)) {
        file_read_error = 1;
    } else {
        // The pack is asked for the lower-case name without "dat/" and with its separators as
        // given; path serves the disk.
        int index = pack_find(lower);
        int result;
        // An entry that is in the pack but fails to read is an error; the disk is not tried in its
        // place.
        if (index >= 0)
            result = pack_entry_read(pack_path, pack_directory.offsets[index], pack_directory.sizes[index],
                                     pack_directory.flags[index] == PACK_FLAG_COMPRESSED, &data, &size);
        else
            result = disk_load(path, &data, &size);
        if (result != 0) file_read_error = 1;
    }
    if (file_read_error) {
        log_line("FILEREAD ERROR: %s", name);
        file_read_error = 0;
        return -1;
    }
    loaded_bytes_add(size);
    *buffer = data;
    return size;
}

// A pack entry as a file of its own, so that reading it ends where the entry ends.
static int pack_entry_stream(int index) {
    uint8_t* data = nullptr;
    int size = 0;
    if (pack_entry_read(pack_path, pack_directory.offsets[index], pack_directory.sizes[index],
                        pack_directory.flags[index] == PACK_FLAG_COMPRESSED, &data, &size) != 0) {
        file_read_error = 1;
        return -1;
    }
    // The anonymous memory file lets callers use read, lseek and close as on a disk file. Its
    // memory goes with the last descriptor.
    int fd = memfd_create("vellantrope-entry", MFD_CLOEXEC);
    size_t done = 0;
    while (fd >= 0 && done < (size_t)size) {
        ssize_t n = write(fd, data + done, (size_t)size - done);
        if (n <= 0) break;
        done += (size_t)n;
    }
    free(data);
    // Writing left the offset at the end, so without the rewind the caller's first read would find
    // no data.
    if (fd >= 0 && (done != (size_t)size || lseek(fd, 0, SEEK_SET) != 0)) {
        close(fd);
        fd = -1;
    }
    if (fd < 0) file_read_error = 1;
    return fd;
}

int file_open(const char* name) {
    if (!name) name = "";
    // a path with a drive or volume is meant as it stands
    if (strchr(name, ':')) return open(name, O_RDONLY | O_CLOEXEC);
    char lower[FILE_NAME_MAX];
    char path[FILE_NAME_MAX + 8];
    file_name_lower(lower, name, sizeof lower);
    if (!file_data_path(lower, path, sizeof path)) return -1;
    int index = pack_find(lower);
    if (index >= 0) return pack_entry_stream(index);
    return open(path, O_RDONLY | O_CLOEXEC);
}

// Looks in the same order as file_open: a name with a colon as it stands, then the pack, then the
// disk.
int file_exists(const char* name) {
    if (!name) name = "";
    char lower[FILE_NAME_MAX];
    char path[FILE_NAME_MAX + 8];
    if (strchr(name, ':')) return access(name, R_OK) == 0;
    file_name_lower(lower, name, sizeof lower);
    if (!file_data_path(lower, path, sizeof path)) return 0;
    if (pack_find(lower) >= 0) return 1;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    close(fd);
    return 1;
}

// Gives a descriptor open for reading and writing, or -1. Without overwrite an existing name is
// kept and the new file gets a number: "shot.png" becomes "shot001.png", then "shot002.png".
int file_create(const char* name, int overwrite) {
    if (!name) name = "";
    char chosen[FILE_NAME_MAX];
    char path[FILE_NAME_MAX + 8];
    text_copy(chosen, name, sizeof chosen);
    if (!overwrite && file_exists(name)) {
        char base[FILE_NAME_MAX];
        text_copy(base, name, sizeof base);
        const char* extension = nullptr;
        char* dot = strrchr(base, '.');
        // A dot in a folder name is no extension: "a.b/shot" becomes "a.b/shot001".
        if (dot && !strpbrk(dot, "\\/")) {
            *dot = 0;
            extension = dot + 1;
        }
        int n = 1;
        for (; n < 100000; n++) {
            std::string numbered = base;
            char number[16];
            snprintf(number, sizeof number, "%03d", n);
            numbered += number;
            if (extension) numbered = numbered + "." + extension;
            if (numbered.size() >= sizeof chosen) return -1;
            memcpy(chosen, numbered.c_str(), numbered.size() + 1);
            // file_exists also sees the pack, so a name taken there is skipped too; otherwise the
            // new file would be hidden behind the entry when read back.
            if (!file_exists(chosen)) break;
        }
        if (n == 100000) return -1;
    }
    if (!file_data_path(chosen, path, sizeof path)) return -1;
    // The open below does not truncate, so the unlink is what makes an overwritten file start
    // empty. Both calls may fail when there is no old file, which does no harm.
    if (overwrite) {
        chmod(path, 0666);
        unlink(path);
    }
    return open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
}

int file_delete(const char* name) {
    char path[FILE_NAME_MAX + 8];
    if (!file_data_path(name, path, sizeof path)) return -1;
    return unlink(path);
}

int file_chmod(const char* name, int mode) {
    char path[FILE_NAME_MAX + 8];
    if (!file_data_path(name, path, sizeof path)) return -1;
    return chmod(path, (mode_t)mode);
}

// Asks the disk alone, so a name present just in the pack gives 0, and a folder counts as found.
// Without under_dat the path keeps its case and is taken from the working directory.
int file_find(const char* name, int under_dat) {
    if (!name) name = "";
    char path[FILE_NAME_MAX + 8];
    if (under_dat) {
        if (!file_data_path(name, path, sizeof path)) return 0;
    } else {
        file_host_path(name, path, sizeof path);
    }
    struct stat st;
    return stat(path, &st) == 0;
}

// The regular files of "dat\" + pattern in name order; the wild cards work on the last part.
static std::vector<std::string> file_search(const char* pattern) {
    std::vector<std::string> names;
    if (!pattern) return names;
    char lower[FILE_NAME_MAX];
    file_name_lower(lower, pattern, sizeof lower);
    char* cut = nullptr;
    for (char* p = lower; *p; p++)
        if (*p == '\\' || *p == '/') cut = p;
    const char* wild = lower;
    char folder[FILE_NAME_MAX + 8] = "dat";
    if (cut) {
        *cut = 0;
        // "gfx\*.png" searches dat/gfx for "*.png". The folder part goes through the same name
        // check as a file.
        wild = cut + 1;
        if (!file_data_path(lower, folder, sizeof folder)) return names;
    }
    if (!*wild || strstr(wild, "..")) return names;
    // "*.*" takes names without a dot too
    if (!strcmp(wild, "*.*")) wild = "*";
    DIR* dir = opendir(folder);
    if (!dir) return names;
    while (struct dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.' && (!entry->d_name[1] || !strcmp(entry->d_name, ".."))) continue;
        if (fnmatch(wild, entry->d_name, 0) != 0) continue;
        std::string full = std::string(folder) + "/" + entry->d_name;
        struct stat st;
        if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(entry->d_name);
    }
    closedir(dir);
    // readdir promises no order; sorting keeps file_nth's numbers steady from call to call while
    // the folder is unchanged.
    std::sort(names.begin(), names.end());
    return names;
}

int file_count(const char* pattern) { return (int)file_search(pattern).size(); }

// Searches the folder again on each call and gives null for n out of range. The name comes without
// its folder, and the next successful call overwrites it.
const char* file_nth(const char* pattern, int n) {
    static std::string found;
    std::vector<std::string> names = file_search(pattern);
    if (n < 0 || n >= (int)names.size()) return nullptr;
    found = names[n];
    return found.c_str();
}

// The text from the last dot on is replaced, so ext must bring its own dot: "a.txt" with ".bin"
// gives "a.bin" and returns 1, the dot's position. With no dot, or one at the start, the copy
// stays unchanged and 0 is returned.
int replace_extension(char* dst, size_t dst_size, const char* name, const char* ext) {
    text_copy(dst, name, dst_size);
    char* dot = strrchr(dst, '.');
    if (!dot || dot == dst) return 0;
    size_t position = (size_t)(dot - dst);
    text_copy(dot, ext, dst_size - position);
    return (int)position;
}

// A path that does not fit gives an empty string rather than a cut one.
void current_directory(char* buffer, int length) {
    if (length <= 0) return;
    if (!getcwd(buffer, (size_t)length)) buffer[0] = 0;
}

// Returns 1 when it consumed something, so a blank line gives 1 with empty text and the end of the
// data gives 0. A line too long for the buffer comes out in pieces over several calls.
int fd_read_line(int fd, char* line, int maximum, int trim) {
    if (maximum < 2) return 0;
    int n = 0;
    int got = 0;
    while (n < maximum - 1) {
        char c;
        // Reading byte by byte leaves the descriptor just behind the newline, where the next call
        // or another reader goes on.
        if (read(fd, &c, 1) != 1) break;
        if (c == 0x0F) {
            // the data ends here for every later call too
            lseek(fd, -1, SEEK_CUR);
            break;
        }
        got = 1;
        if (c == '\n') break;
        if (c != '\r') line[n++] = c;
    }
    line[n] = 0;
    if (trim) text_trim_lower(line);
    return got;
}

// The memory form of fd_read_line. The position stays on a 0x0F byte, so later calls give 0 as
// well.
int buf_read_line(const char* buffer, int size, int* position, char* line, int maximum, int trim) {
    if (maximum < 2) return 0;
    int n = 0;
    int got = 0;
    int pos = *position;
    while (n < maximum - 1 && pos < size && buffer[pos] != 0x0F) {
        char c = buffer[pos++];
        got = 1;
        if (c == '\n') break;
        if (c != '\r') line[n++] = c;
    }
    *position = pos;
    line[n] = 0;
    if (trim) text_trim_lower(line);
    return got;
}

// Unlike buf_read_line it never splits a line: one that does not fit is consumed, logged and
// skipped. With maximum 5, "abcde" is dropped and the following "xy" is returned.
int buf_read_whole_line(const char* buffer, int size, int* position, char* line, int maximum, int trim,
                        const char* name) {
    if (maximum < 2) return 0;
    while (true) {
        int n = 0;
        int got = 0;
        int too_long = 0;
        int pos = *position;
        while (pos < size && buffer[pos] != 0x0F) {
            char c = buffer[pos++];
            got = 1;
            if (c == '\n') break;
            if (c == '\r') continue;
            if (n < maximum - 1)
                line[n++] = c;
            else
                too_long = 1;
        }
        *position = pos;
        line[n] = 0;
        if (!too_long) {
            if (trim) text_trim_lower(line);
            return got;
        }
        log_line("line too long, dropped: %s (more than %d characters)", name ? name : "", maximum - 1);
    }
}

// The reader borrows the buffer, which must outlive it. A null buffer reads as empty.
void line_reader_open(LineReader* reader, const char* buffer, int size) {
    reader->buffer = buffer;
    reader->size = buffer ? size : 0;
    reader->position = 0;
    reader->memory = 1;
}

int line_reader_read(LineReader* reader, char* line, int maximum) {
    if (!reader->memory) return 0;
    return buf_read_line(reader->buffer, reader->size, &reader->position, line, maximum, 0);
}

void line_reader_close(LineReader* reader) {
    reader->buffer = nullptr;
    reader->size = 0;
    reader->position = 0;
    reader->memory = 0;
}

// An empty folder gets no separator, since file_data_path refuses a name that begins with one.
static void list_path(char* out, size_t size, const char* folder, const char* file) {
    size_t length = strlen(folder);
    const char* separator = length && folder[length - 1] != '\\' ? "\\" : "";
    snprintf(out, size, "%s%s%s", folder, separator, file);
}

// A file named by the option comes first; if it can't be loaded, that is logged and the default is
// tried. The old buffer pointer is overwritten, so a list still open must be closed before it is
// opened again.
int list_file_open(ListFile* list) {
    char path[FILE_NAME_MAX];
    const char* folder = list->folder ? list->folder : "";
    const char* module = list->module ? list->module : "";
    list->buffer = nullptr;
    list->size = 0;
    list->line_count = 0;
    list->error = 0;
    line_reader_close(&list->reader);
    int size = -1;
    if (list->option_key && option_has_value(list->option_key)) {
        list_path(path, sizeof path, folder, option_text(list->option_key));
        size = file_load(path, &list->buffer);
        if (size < 0) log_line("%s: can't open config: %s defined by '%s'", module, path, list->option_key);
    }
    if (size < 0) {
        list_path(path, sizeof path, folder, list->default_name ? list->default_name : "");
        size = file_load(path, &list->buffer);
        if (size < 0) {
            log_line("%s: can't open default config: %s", module, path);
            return 0;
        }
    }
    list->size = size;
    line_reader_open(&list->reader, list->buffer, size);
    return 1;
}

static int is_blank(char c) { return c == ' ' || c == '\t'; }

// Returns 1 for a row even when a field was bad, so the caller must look at list->error; fields
// before the bad one have already been stored. A line starting with ; or # gives the same 0 as the
// end of the data.
int list_file_next(ListFile* list, const ListField* fields) {
    if (!list->buffer || list->line_count >= list->max_lines) return 0;
    char line[LIST_LINE_MAX];
    if (!line_reader_read(&list->reader, line, LIST_LINE_MAX)) return 0;
    if (line[0] == ';' || line[0] == '#') return 0;
    list->error = 0;
    const char* p = line;
    for (int i = 0; fields[i].type != LIST_FIELD_END && !list->error; i++) {
        const ListField& f = fields[i];
        // a template row of no known type ends the template
        if (f.type != LIST_FIELD_NUMBER && f.type != LIST_FIELD_LETTER && f.type != LIST_FIELD_QUOTED &&
            f.type != LIST_FIELD_TEXT)
            break;
        // As large as the line itself, so no field can overrun it.
        char field[LIST_LINE_MAX];
        size_t n = 0;
        while (is_blank(*p)) p++;
        // Quotes let a field hold blanks; without them a quoted field is read as a plain word.
        if (f.type == LIST_FIELD_QUOTED && *p == '"') {
            p++;
            while (*p && *p != '"') field[n++] = *p++;
            if (*p == '"') p++;
        } else {
            while (*p && !is_blank(*p)) field[n++] = *p++;
        }
        field[n] = 0;
        // A short row is no error: the remaining targets keep their earlier values. An empty pair
        // of quotes stops the row here too.
        if (!n) break;
        if (f.type == LIST_FIELD_NUMBER) {
            int v = atoi(field);
            // atoi gives 0 for text that is no number, so a zero counts when the field starts with
            // the digit: "abc" is an error, "0" is not.
            if (v == 0 && field[0] != '0') {
                list->error = LIST_ERROR_NUMBER;
            } else {
                // Equal limits mean no clamping. The target is one byte, so an unclamped 300 would
                // be stored as 44.
                if (f.minimum != f.maximum) v = clamp_int(v, f.minimum, f.maximum);
                *(uint8_t*)f.target = (uint8_t)v;
            }
        } else if (f.type == LIST_FIELD_LETTER) {
            char c = field[0];
            int letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
            if (n != 1 || !letter)
                list->error = LIST_ERROR_LETTER;
            else
                *(char*)f.target = (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
        } else {
            // maximum counts the ending zero: with 8, seven characters fit. A longer text leaves
            // the target untouched.
            if ((int)n >= f.maximum)
                list->error = LIST_ERROR_TEXT;
            else
                memcpy(f.target, field, n + 1);
        }
    }
    // Rows with errors count towards max_lines too.
    list->line_count++;
    return 1;
}

// The reader points into the buffer, so it is reset along with it; a later list_file_open may then
// reuse the list.
void list_file_close(ListFile* list) {
    free_mem(&list->buffer);
    list->size = 0;
    line_reader_close(&list->reader);
}
