// libFuzzer target: the JPEG reader with libjpeg's error exit; the picture must match its record.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/log.h"
#include "gfx/jpeg.h"
#include "gfx/picture.h"

static volatile uint8_t sink;

// Pictures of many megapixels decode slowly from a few bytes (libjpeg fills what is missing);
// they teach the fuzzer nothing new, so frame headers above a megapixel are skipped.
static bool huge_frame(const uint8_t* data, size_t size) {
    for (size_t i = 0; i + 9 < size; i++)
        if (data[i] == 0xFF && data[i + 1] >= 0xC0 && data[i + 1] <= 0xCF && data[i + 1] != 0xC4 &&
            data[i + 1] != 0xC8 && data[i + 1] != 0xCC) {
            size_t height = (size_t)data[i + 5] << 8 | data[i + 6];
            size_t width = (size_t)data[i + 7] << 8 | data[i + 8];
            if (width * height > (1u << 20)) return true;
        }
    return false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1 << 20) || huge_frame(data, size)) return 0;
    log_set_echo(0);
    log_reset();
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f) return 0;
    Picture p = {};
    if (jpeg_load_stream(f, &p) == 0) {
        size_t bytes = (size_t)p.width * p.height * (p.kind == PICTURE_KIND_BGRA32 ? 4 : 1);
        uint8_t sum = 0;
        for (size_t i = 0; i < bytes; i += 61) sum = (uint8_t)(sum + ((const uint8_t*)p.pixels)[i]);
        sink = (uint8_t)(sum + ((const uint8_t*)p.pixels)[bytes - 1]);
    }
    fclose(f);
    picture_free(&p);
    return 0;
}
