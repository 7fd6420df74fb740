// libFuzzer target: the combo file reader. Each input is the one combo file of a scratch data
// folder, loaded as start-up loads combos; whatever it holds, every used slot has a name within
// its field, a snapshot, and a position inside the slots.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/log.h"
#include "posteffects/posteffects.h"
#include "fuzz_dat.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_dat_enter();
    std::filesystem::create_directories("dat/vellantrope/combos");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    log_reset();
    FILE* f = fopen("dat/vellantrope/combos/f.cmb", "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    combo_slots_clear();
    combo_load_all();
    int used = 0;
    for (int i = 0; i < COMBO_SLOTS; i++) {
        const ComboSlot& c = combo_slots[i];
        if (!c.used) continue;
        used++;
        if (!c.snapshot || strlen(c.name) > 63 || strlen(c.desc) > 66) abort();
    }
    if (used > 1 || used != combo_used_count || !combo_slots[COMBO_SLOTS].snapshot) abort();
    return 0;
}
