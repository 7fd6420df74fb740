// libFuzzer target: the data pack reader. The input is the pack file "vellantrope.dat" in a
// folder of its own; when it verifies, every entry is loaded as data, as a picture and as a stream.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <zlib.h>

#include "base/files.h"
#include "base/log.h"
#include "base/pack.h"
#include "base/util.h"
#include "gfx/picture.h"
#include "gfx/picture_files.h"
#include "gfx/tga.h"

static char folder[] = "/tmp/vell-fuzz-pack-XXXXXX";

static void remove_folder() {
    unlink(PACK_FALLBACK_NAME);
    rmdir(folder);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!mkdtemp(folder) || chdir(folder) != 0) abort();
    atexit(remove_folder);
    log_set_echo(0);
    return 0;
}

// The fuzzer cannot guess a crc32: mend the integrity word of inputs whose trailer gives a usable
// pack length, so that the directory and entry readers behind the check get tested.
static std::vector<uint8_t> with_crc(const uint8_t* data, size_t size) {
    std::vector<uint8_t> pack(data, data + size);
    if (size < (size_t)PACK_EMPTY_SIZE) return pack;
    uint8_t* trailer = pack.data() + size - PACK_TRAILER_SIZE;
    uint32_t length = pack_size_word(trailer + PACK_TRAILER_LENGTH);
    if (length < (uint32_t)PACK_EMPTY_SIZE || length > size) return pack;
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, pack.data() + size - length, (uInt)(length - PACK_TRAILER_SIZE));
    pack_put_u32(trailer + PACK_TRAILER_CRC, (uint32_t)crc);
    return pack;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    log_reset();
    std::vector<uint8_t> pack = with_crc(data, size);
    FILE* f = fopen(PACK_FALLBACK_NAME, "wb");
    if (!f) abort();
    fwrite(pack.data(), 1, pack.size(), f);
    fclose(f);
    if (pack_open(PACK_FALLBACK_NAME) != 0) return 0;
    for (int i = 0; i < pack_directory.count; i++) {
        const char* name = pack_directory.names[i];
        uint8_t* buffer = nullptr;
        int length = file_load(name, &buffer);
        if (length >= 0 && buffer[length] != 0) abort();  // loaded data always ends with a zero byte
        free_mem(&buffer);
        Picture picture = {};
        load_picture(name, &picture);
        picture_free(&picture);
        tga_load_packed(pack_path, pack_directory.offsets[i], pack_directory.sizes[i], &picture);
        picture_free(&picture);
        int fd = file_open(name);
        if (fd >= 0) {
            char line[256];
            int lines = 0;
            while (fd_read_line(fd, line, sizeof line, 1) && lines < 100000) lines++;
            close(fd);
        }
    }
    pack_close();
    return 0;
}
