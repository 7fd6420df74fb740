// The data pack: opened and verified once at start-up, then looked up by name.
#pragma once
#include <cstdint>

#include "base/pack_format.h"

constexpr int PACK_PATH_MAX = 2048;
constexpr const char* PACK_FALLBACK_NAME = "vellantrope.dat";

// The file that holds the pack (empty when there is none) and that whole file's length.
extern char pack_path[PACK_PATH_MAX];
extern int pack_size;

// The pack's directory, in directory order.
struct PackDirectory {
    int count;
    char names[PACK_ENTRIES_MAX][PACK_NAME_SIZE];  // lower-case
    int sizes[PACK_ENTRIES_MAX];                   // stored sizes
    uint8_t flags[PACK_ENTRIES_MAX];               // PACK_FLAG_RAW or PACK_FLAG_COMPRESSED
    int offsets[PACK_ENTRIES_MAX];                 // distance from the file's end to the entry's data
};
extern PackDirectory pack_directory;

// path: the executable as the command line names it (a leading '"' is skipped). Falls back to
// "vellantrope.dat" in the current directory. 0 when a pack was opened and verified, else -1.
int pack_open(const char* path);
// After a failed pack_open: one line naming the file and what was wrong with it (empty after a success).
const char* pack_failure_text();
// Forgets the pack (tests).
void pack_close();

// Exact name comparison; the first matching entry wins.
int pack_find(const char* name);  // the entry's index, -1 when absent
int pack_find_offset(const char* name);  // distance from the end of the pack file, 0 when absent
int pack_find_size(const char* name);    // stored size, -1 when absent

// Reads one entry of the pack file at path: offset = its distance from the file's end.
// Compressed entries are inflated and must come out at their size word. The new buffer (malloc)
// holds length bytes and one zero byte after them. 0, or -1 with nothing allocated.
int pack_entry_read(const char* path, int offset, int stored_size, int compressed, uint8_t** data, int* length);

// Unscrambles bytes read from the data pack in place.
void pack_unscramble(uint8_t* buffer, int length);
