#include "base/pack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/log.h"
#include "base/util.h"
#include "platform/plat.h"

char pack_path[PACK_PATH_MAX];
int pack_size = 0;
PackDirectory pack_directory;

// The directory is read into a scratch record and copied only once the pack has verified.
static PackDirectory pack_scratch;

enum PackCheck { PACK_OK, PACK_ABSENT, PACK_OLD_VERSION, PACK_BAD_HEADER, PACK_BAD_CRC };

static int read_at(int fd, void* buffer, size_t length, off_t position) {
    uint8_t* p = (uint8_t*)buffer;
    while (length) {
        ssize_t n = pread(fd, p, length, position);
        if (n <= 0) return -1;
        p += n;
        length -= (size_t)n;
        position += n;
    }
    return 0;
}

static int file_length(int fd, int64_t* length) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    *length = (int64_t)st.st_size;
    return 0;
}

// Every length the trailer and the directory give is checked against the file before it is used.
static PackCheck pack_check_file(int fd, int fallback) {
    int64_t size = 0;
    if (file_length(fd, &size) != 0) return PACK_ABSENT;
    if (size < PACK_EMPTY_SIZE) return fallback ? PACK_BAD_HEADER : PACK_ABSENT;
    if (size > INT_MAX) return PACK_BAD_HEADER;

    uint8_t trailer[PACK_TRAILER_SIZE];
    if (read_at(fd, trailer, sizeof trailer, (off_t)(size - PACK_TRAILER_SIZE)) != 0) return PACK_ABSENT;
    if (trailer[PACK_TRAILER_VERSION] < PACK_VERSION) return PACK_OLD_VERSION;
    uint8_t banner[PACK_BANNER_SIZE];
    pack_banner_bytes(banner);
    // an executable without a pack ends in arbitrary bytes: that is no pack, not a damaged one
    if (memcmp(trailer + PACK_TRAILER_BANNER, banner, PACK_BANNER_SIZE) != 0)
        return fallback ? PACK_BAD_HEADER : PACK_ABSENT;

    uint32_t count = pack_size_word(trailer + PACK_TRAILER_COUNT);
    uint32_t length = pack_size_word(trailer + PACK_TRAILER_LENGTH);
    if (count > (uint32_t)PACK_ENTRIES_MAX) return PACK_BAD_HEADER;
    int64_t directory_size = (int64_t)count * PACK_RECORD_SIZE;
    if ((int64_t)length < PACK_EMPTY_SIZE + directory_size || (int64_t)length > size) return PACK_BAD_HEADER;
    int64_t start = size - length;

    uint8_t head[PACK_BANNER_SIZE];
    if (read_at(fd, head, sizeof head, (off_t)start) != 0) return PACK_BAD_HEADER;
    if (memcmp(head, banner, PACK_BANNER_SIZE) != 0) return PACK_BAD_HEADER;

    // integrity: crc32 over everything from the banner up to the trailer
    static uint8_t chunk[1 << 16];
    uLong crc = crc32(0L, Z_NULL, 0);
    int64_t remaining = length - PACK_TRAILER_SIZE;
    int64_t position = start;
    while (remaining > 0) {
        size_t n = remaining > (int64_t)sizeof chunk ? sizeof chunk : (size_t)remaining;
        if (read_at(fd, chunk, n, (off_t)position) != 0) return PACK_BAD_CRC;
        crc = crc32(crc, chunk, (uInt)n);
        position += (int64_t)n;
        remaining -= (int64_t)n;
    }
    if ((uint32_t)crc != pack_get_u32(trailer + PACK_TRAILER_CRC)) return PACK_BAD_CRC;

    // the directory: names zero-terminated, sizes adding up to the data between banner and unused word
    int64_t directory_start = size - PACK_TRAILER_SIZE - directory_size;
    int64_t data_size = (int64_t)length - PACK_EMPTY_SIZE - directory_size;
    int64_t sum = 0;
    pack_scratch.count = (int)count;
    for (uint32_t i = 0; i < count; i++) {
        uint8_t record[PACK_RECORD_SIZE];
        if (read_at(fd, record, sizeof record, (off_t)(directory_start + (int64_t)i * PACK_RECORD_SIZE)) != 0)
            return PACK_BAD_HEADER;
        pack_xor_key(record, PACK_NAME_SIZE);
        if (!record[0] || !memchr(record, 0, PACK_NAME_SIZE)) return PACK_BAD_HEADER;
        uint32_t stored = pack_size_word(record + PACK_NAME_SIZE);
        uint8_t flag = record[PACK_NAME_SIZE + 4] ^ PACK_FLAG_KEY;
        if (flag != PACK_FLAG_RAW && flag != PACK_FLAG_COMPRESSED) return PACK_BAD_HEADER;
        if (flag == PACK_FLAG_COMPRESSED && stored < 4) return PACK_BAD_HEADER;
        sum += stored;
        if (sum > data_size) return PACK_BAD_HEADER;
        memcpy(pack_scratch.names[i], record, PACK_NAME_SIZE);
        text_trim_lower(pack_scratch.names[i]);
        pack_scratch.sizes[i] = (int)stored;
        pack_scratch.flags[i] = flag;
    }
    if (sum != data_size) return PACK_BAD_HEADER;

    // distance from the end = the trailer, the directory, the unused word and this and every later entry
    int64_t distance = PACK_TRAILER_SIZE + directory_size + PACK_UNUSED_SIZE;
    for (int i = (int)count - 1; i >= 0; i--) {
        distance += pack_scratch.sizes[i];
        pack_scratch.offsets[i] = (int)distance;
        if (pack_scratch.flags[i] == PACK_FLAG_COMPRESSED) {
            uint8_t word[4];
            if (read_at(fd, word, 4, (off_t)(size - distance)) != 0) return PACK_BAD_HEADER;
            if (!pack_size_word_plausible(pack_size_word(word), (uint32_t)pack_scratch.sizes[i])) return PACK_BAD_HEADER;
        }
    }
    pack_size = (int)size;
    return PACK_OK;
}

// Why the last pack_open failed, for the user: the file and what was wrong with it.
static char pack_failure[PACK_PATH_MAX * 2 + 256];

static const char* pack_check_reason(PackCheck check) {
    switch (check) {
    case PACK_OLD_VERSION: return "datapack version (a pack older than version 3)";
    case PACK_BAD_HEADER: return "datapack header (its banner, trailer or directory is damaged or cut short)";
    case PACK_BAD_CRC: return "datapack crc (its contents fail the integrity check: damaged)";
    default: return "no data pack";
    }
}

// exe: null when the executable is the pack file itself. A damaged pack is named before a missing
// one: it is the file the user has to replace. The executable's trailer is only damage when its
// banner is there: an executable without a pack ends in arbitrary bytes, an "old version" too.
static void pack_failure_compose(const char* exe, PackCheck exe_check, PackCheck fallback_check) {
    std::string dir = plat_current_dir();
    const char* cwd = dir.empty() ? "." : dir.c_str();
    if (fallback_check != PACK_ABSENT)
        snprintf(pack_failure, sizeof pack_failure, "data pack %s/%s: %s", cwd, PACK_FALLBACK_NAME,
                 pack_check_reason(fallback_check));
    else if (exe && (exe_check == PACK_BAD_HEADER || exe_check == PACK_BAD_CRC))
        snprintf(pack_failure, sizeof pack_failure, "data pack appended to %s: %s; no %s in %s stands in", exe,
                 pack_check_reason(exe_check), PACK_FALLBACK_NAME, cwd);
    else if (exe)
        snprintf(pack_failure, sizeof pack_failure, "no data pack: none appended to %s, and no %s in %s", exe,
                 PACK_FALLBACK_NAME, cwd);
    else
        snprintf(pack_failure, sizeof pack_failure, "no data pack: no %s in %s", PACK_FALLBACK_NAME, cwd);
}

const char* pack_failure_text() { return pack_failure; }

// Opens one candidate; a fallback logs every reason it is refused, the executable only real damage.
// A refused pack and the fallback that stands in for the executable's reach stderr in any case.
static PackCheck pack_try(const char* path, int fallback, int instead) {
    if (instead)
        log_user("datafile open: %s", path);
    else
        log_line("datafile open: %s", path);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return PACK_ABSENT;
    PackCheck check = pack_check_file(fd, fallback);
    close(fd);
    if (check == PACK_OLD_VERSION && fallback) log_user("datapack version");
    if (check == PACK_BAD_HEADER) log_user("datapack header");
    if (check == PACK_BAD_CRC) log_user("datapack crc");
    return check;
}

void pack_close() {
    pack_path[0] = 0;
    pack_size = 0;
    pack_directory.count = 0;
}

int pack_open(const char* path) {
    char name[PACK_PATH_MAX];
    if (*path == '"') path++;
    text_copy(name, path, sizeof name);
    char* quote = strchr(name, '"');
    if (quote) *quote = 0;
    pack_close();

    pack_failure[0] = 0;
    const char* found = nullptr;
    int same = !strcmp(name, PACK_FALLBACK_NAME);
    // an executable whose pack does not verify (none appended, or damaged) gives way to the pack file
    PackCheck exe_check = pack_try(name, same, 0);
    PackCheck fallback_check = same ? exe_check : PACK_ABSENT;
    if (exe_check == PACK_OK)
        found = name;
    else if (!same && (fallback_check = pack_try(PACK_FALLBACK_NAME, 1, 1)) == PACK_OK)
        found = PACK_FALLBACK_NAME;
    if (!found) {
        pack_failure_compose(same ? nullptr : name, exe_check, fallback_check);
        pack_close();
        return -1;
    }
    text_copy(pack_path, found, sizeof pack_path);
    int count = pack_scratch.count;
    pack_directory.count = count;
    memcpy(pack_directory.names, pack_scratch.names, sizeof(pack_directory.names[0]) * count);
    memcpy(pack_directory.sizes, pack_scratch.sizes, sizeof(int) * count);
    memcpy(pack_directory.flags, pack_scratch.flags, count);
    memcpy(pack_directory.offsets, pack_scratch.offsets, sizeof(int) * count);
    return 0;
}

int pack_find(const char* name) {
    for (int i = 0; i < pack_directory.count; i++)
        if (!strcmp(pack_directory.names[i], name)) return i;
    return -1;
}

int pack_find_offset(const char* name) {
    int i = pack_find(name);
    return i < 0 ? 0 : pack_directory.offsets[i];
}

int pack_find_size(const char* name) {
    int i = pack_find(name);
    return i < 0 ? -1 : pack_directory.sizes[i];
}

int pack_entry_read(const char* path, int offset, int stored_size, int compressed, uint8_t** data, int* length) {
    *data = nullptr;
    *length = 0;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    int64_t size = 0;
    uint8_t* stream = nullptr;
    uint8_t* out = nullptr;
    int64_t start = 0;
    uint32_t word_size = 0;
    if (file_length(fd, &size) != 0 || offset <= 0 || stored_size < 0) goto fail;
    start = size - offset;
    if (start < 0 || start + stored_size > size) goto fail;
    if (!compressed) {
        out = (uint8_t*)malloc((size_t)stored_size + 1);
        if (!out || read_at(fd, out, (size_t)stored_size, (off_t)start) != 0) goto fail;
        out[stored_size] = 0;
        close(fd);
        *data = out;
        *length = stored_size;
        return 0;
    }
    {
        if (stored_size < 4) goto fail;
        uint8_t word[4];
        if (read_at(fd, word, 4, (off_t)start) != 0) goto fail;
        word_size = pack_size_word(word);
        if (!pack_size_word_plausible(word_size, (uint32_t)stored_size)) goto fail;
        size_t stream_size = (size_t)stored_size - 4;
        stream = (uint8_t*)malloc(stream_size ? stream_size : 1);
        if (!stream || read_at(fd, stream, stream_size, (off_t)(start + 4)) != 0) goto fail;
        close(fd);
        fd = -1;
        pack_unscramble(stream, (int)stream_size);
        out = (uint8_t*)malloc((size_t)word_size + 1);
        if (!out) goto fail;
        uLongf inflated = word_size;
        // the stream must inflate to exactly the size word, no more and no less
        if (uncompress(out, &inflated, stream, (uLong)stream_size) != Z_OK || inflated != word_size) goto fail;
        free(stream);
        out[word_size] = 0;
        *data = out;
        *length = (int)word_size;
        return 0;
    }
fail:
    if (fd >= 0) close(fd);
    free(stream);
    free(out);
    return -1;
}

void pack_unscramble(uint8_t* buffer, int length) {
    if (length > 0) pack_xor_key(buffer, (size_t)length);
}
