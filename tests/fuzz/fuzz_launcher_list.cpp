// libFuzzer target: the launch pad's list file. Any text is parsed into the scene tables; the
// targets it names are looked up in an empty data folder, and the counts stay in their tables.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/log.h"
#include "core/launchpad.h"
#include "fuzz_dat.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_dat_enter();
    std::filesystem::create_directories("dat/vellantrope/launcher/sources");
    setenv("VELL_AUDIO", "silent", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    log_reset();
    std::string text(reinterpret_cast<const char*>(data), size);
    launchpad_stop();
    launchpad_read_list(text.data(), (int)text.size());
    if (launchpad.sample_count < 0 || launchpad.sample_count > LAUNCHPAD_TARGETS_MAX) abort();
    if (launchpad.record_count < 0 || launchpad.record_count > LAUNCHPAD_TARGETS_MAX) abort();
    for (auto& scene : launchpad.records)
        for (auto& row : scene)
            for (int8_t r : row)
                if (r >= launchpad.record_count) abort();
    launchpad_stop();
    return 0;
}
