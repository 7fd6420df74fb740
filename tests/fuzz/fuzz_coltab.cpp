// libFuzzer target: the blend table loader (vellantrope\coltab.dat): any length and content, then
// a blend over every row the table is read at.
#include <cstddef>
#include <cstdint>

#include "base/log.h"
#include "fuzz_dat.h"
#include "gfx/gfxlib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2 * COLTAB_FILE_BYTES) return 0;
    log_set_echo(0);
    fuzz_dat_enter();
    fuzz_dat_write("vellantrope/coltab.dat", data, size);
    coltab_load();
    if (!coltab) return 0;
    unsigned sum = 0;
    for (int k = 0; k < COLTAB_ROWS; k++) sum += coltab[k][k & 255] + coltab[k < 128 ? 127 - k : k][255 - (k & 255)];
    volatile unsigned keep = sum;
    (void)keep;
    log_reset();
    return 0;
}
