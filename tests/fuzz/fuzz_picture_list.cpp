// libFuzzer target: picture_list_load, the list reader of the picture modules. The input is
// dat/test/list.txt beside three small pictures it may name (a.tga, b.tga, g.tga), read the way the
// modules read theirs: with and without skipping comments, with and without a filter, at the line
// lengths they use.
#include <cstddef>
#include <cstdint>

#include "base/log.h"
#include "base/util.h"
#include "fuzz_dat.h"
#include "gfx/picture.h"
#include "sources/media/picture_sources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    log_set_echo(0);
    fuzz_dat_enter();
    fuzz_dat_picture("test/a.tga", 4, 2, 32);
    fuzz_dat_picture("test/b.tga", 3, 2, 24);
    fuzz_dat_picture("test/g.tga", 2, 2, 8);
    fuzz_dat_write("test/list.txt", data, size);
    const PictureListFile files[] = {
        {"test\\list.txt", "test\\%s", "error loading test picture %s", "no list", 512, 1, picture_fits_32bit},
        {"test\\list.txt", "test\\%s", "bad %s", nullptr, 256, 0, nullptr},
        {"test\\list.txt", "test\\sub\\%s", "bad %s", nullptr, 2, 1, picture_fits_any},
    };
    for (const PictureListFile& file : files) {
        Picture* array[16] = {};
        PictureList list = {array, 16, 0};
        picture_list_load(&list, &file, "fuzz");
        for (int i = 0; i < list.count; i++) {
            picture_free(list.pictures[i]);
            free_mem(&list.pictures[i]);
        }
        piclib_reset();
    }
    log_reset();
    return 0;
}
