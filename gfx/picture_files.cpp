/*
 * Chooses a reader from the name's last three letters and a source from the pack lookup, then adds
 * the decoded size to a running total. Failures leave result at -1 and share one log line.
 */
#include "gfx/picture_files.h"

#include <cstring>

#include "base/files.h"
#include "base/log.h"
#include "base/pack.h"
#include "base/pack_format.h"
#include "base/util.h"
#include "gfx/jpeg.h"
#include "gfx/picture.h"
#include "gfx/tga.h"

int load_picture(const char* name, Picture* picture) {
    if (!name) name = "";
    char lower[FILE_NAME_MAX];
    char path[FILE_NAME_MAX + 8];
    file_name_lower(lower, name, sizeof lower);
    size_t length = strlen(lower);
    // Three letters cover both JPEG spellings, as "jpeg" ends in "peg". Shorter names match
    // nothing.
    const char* ending = length >= 3 ? lower + length - 3 : "";
    int tga = !strcmp(ending, "tga");
    int jpeg = !strcmp(ending, "jpg") || !strcmp(ending, "peg");
    int result = -1;
    if ((tga || jpeg) && file_data_path(lower, path, sizeof path)) {
        // The path was built before this lookup, so a name that file_data_path refuses fails even
        // if the pack holds it.
        int index = pack_find(lower);
        if (index >= 0) {
            int offset = pack_directory.offsets[index];
            // Only the TGA reader has a packed form; a compressed JPEG entry keeps -1 and is
            // reported as an error.
            int compressed = pack_directory.flags[index] == PACK_FLAG_COMPRESSED;
            if (tga)
                result = compressed ? tga_load_packed(pack_path, offset, pack_directory.sizes[index], picture)
                                    : tga_load(pack_path, offset, picture);
            else if (!compressed)
                result = jpeg_load(pack_path, offset, picture);
        } else {
            result = tga ? tga_load(path, 0, picture) : jpeg_load(path, 0, picture);
        }
    }
    if (result != 0) {
        log_line("FILEREAD ERROR: %s", name);
        return 1;
    }
    loaded_bytes_add((long long)picture->width * picture->height * (picture->kind == PICTURE_KIND_BGRA32 ? 4 : 1));
    return 0;
}
