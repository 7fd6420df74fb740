// libFuzzer target: picblur's bank reader. Part 0 of the input (parts are cut at zero bytes) is
// pictures\list.txt, part 1 pictures\bank1\list.txt, which a 'bank,1,bank1' line reads (banks may
// nest, themselves included); the pictures they may name lie beside them: canvas.tga and grey.tga,
// and a <browse> folder set1 of TGA files that are no JPEGs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/frame.h"
#include "base/log.h"
#include "base/util.h"
#include "fuzz_dat.h"
#include "gfx/picture.h"
#include "mixer/module.h"
#include "sources/media/picblur.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return 0;
    log_set_echo(0);
    fuzz_dat_enter();
    render_width = 32;
    render_height = 24;
    fuzz_dat_picture("pictures/canvas.tga", 40, 30, 32);
    fuzz_dat_picture("pictures/grey.tga", 8, 6, 8);
    fuzz_dat_picture("pictures/bank1/small.tga", 4, 4, 24);
    fuzz_dat_picture("pictures/set1/x.jpg", 4, 4, 32);
    std::vector<std::string> parts = fuzz_parts(data, size, 2);
    fuzz_dat_write("pictures/list.txt", parts[0]);
    fuzz_dat_write("pictures/bank1/list.txt", parts[1]);
    ModuleCall call{};
    picblur_dispatch(MODULE_MSG_LOAD, &call);
    for (int i = 0; i < picblur_count; i++) picture_free(&picblur_entries[i].picture);
    picblur_count = 0;
    for (int s = 0; s < 4; s++) {
        free_mem(&picblur_slot_frames[s]);
        picture_free(&picblur_work_pictures[s]);
    }
    piclib_reset();
    log_reset();
    return 0;
}
