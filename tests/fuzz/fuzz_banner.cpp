// libFuzzer target: the banner's list and its texts. Part 0 of the input (parts are cut at zero
// bytes) is banner\list.txt, parts 1 and 2 are banner\t1.txt and banner\t2.txt; the list's lines
// may name them, in UTF-16 too, with the font "dejavusans.ttf" that a data pack of this process
// holds (when the system has the font), so the texts go through the renderer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/pack.h"
#include "base/pack_write.h"
#include "base/util.h"
#include "fuzz_dat.h"
#include "gfx/ttf.h"
#include "mixer/module.h"
#include "sources/media/banner.h"

static void banner_fuzz_setup() {
    static bool done = false;
    if (done) return;
    done = true;
    fuzz_dat_enter();
    ttf_init();
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    std::vector<uint8_t> font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (font.empty()) return;
    std::vector<uint8_t> pack;
    std::string error;
    if (!pack_build({{"banner\\dejavusans.ttf", font, false}}, &pack, &error)) return;
    FILE* f = fopen("fonts.dat", "wb");
    if (!f) return;
    fwrite(pack.data(), 1, pack.size(), f);
    fclose(f);
    pack_open("fonts.dat");
}

static void banner_fuzz_free() {
    for (int i = 0; i < banner_table.count; i++) {
        BannerEntry* e = &banner_table.entries[i];
        free(e->buffer);
        e->buffer = nullptr;
        picture_free(&e->picture);
    }
    banner_table.count = 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return 0;
    log_set_echo(0);
    banner_fuzz_setup();
    std::vector<std::string> parts = fuzz_parts(data, size, 3);
    fuzz_dat_write("banner/list.txt", parts[0]);
    fuzz_dat_write("banner/t1.txt", parts[1]);
    fuzz_dat_write("banner/t2.txt", parts[2]);
    ModuleCall call{};
    banner_dispatch(MODULE_MSG_LOAD, &call);
    banner_fuzz_free();
    log_reset();
    return 0;
}
