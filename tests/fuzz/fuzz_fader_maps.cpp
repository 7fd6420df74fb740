// libFuzzer target: the fader-map list (vellantrope\fadermaps\list.txt). Its lines name maps in the
// map folder, where one picture of the map size and one of a wrong size lie.
#include <cstddef>
#include <cstdint>

#include "base/frame.h"
#include "base/log.h"
#include "fuzz_dat.h"
#include "mixer/faders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    log_set_echo(0);
    fuzz_dat_enter();
    render_width = 64;
    render_height = 48;
    fuzz_dat_picture("vellantrope/fadermaps/wipe.tga", 64, 48, 8);
    fuzz_dat_picture("vellantrope/fadermaps/small.tga", 32, 24, 8);
    fader_maps_read_list(reinterpret_cast<const char*>(data), (int)size);
    fader_maps_free();
    log_reset();
    return 0;
}
