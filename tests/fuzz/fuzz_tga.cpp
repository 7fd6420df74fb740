// libFuzzer target: the TGA readers, from memory (as pack entries are) and from a file at both
// ends of it (as plain files and raw pack entries are).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/log.h"
#include "gfx/picture.h"
#include "gfx/tga.h"

static char path[] = "/tmp/vell-fuzz-tga-XXXXXX";

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    int fd = mkstemp(path);
    if (fd < 0) abort();
    close(fd);
    atexit([] { unlink(path); });
    log_set_echo(0);
    return 0;
}

static volatile uint8_t sink;

static void check(const Picture& p) {
    if (!p.pixels) return;
    // every pixel the record claims must be there
    size_t bytes = (size_t)p.width * p.height * (p.kind == PICTURE_KIND_BGRA32 ? 4 : 1);
    uint8_t sum = 0;
    for (size_t i = 0; i < bytes; i++) sum = (uint8_t)(sum + ((const uint8_t*)p.pixels)[i]);
    if (p.palette_planar) sum = (uint8_t)(sum + p.palette_planar[767]);
    if (p.palette_interleaved) sum = (uint8_t)(sum + p.palette_interleaved[767]);
    sink = sum;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    log_reset();
    Picture p = {};
    if (tga_decode(data, size, &p, 0) == 0) check(p);
    if (tga_decode(data, size, &p, 1) == 0) check(p);
    picture_free(&p);
    FILE* f = fopen(path, "wb");
    if (!f) abort();
    fwrite(data, 1, size, f);
    fclose(f);
    if (tga_load(path, 0, &p) == 0) check(p);
    if (size > 7 && tga_load(path, (int)(size - 7), &p) == 0) check(p);
    picture_free(&p);
    return 0;
}
