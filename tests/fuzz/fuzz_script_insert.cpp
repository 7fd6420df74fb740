// libFuzzer target: the command executor following "insert" and "insert_rand" into scripts of the
// input. Parts of the input are cut at zero bytes: part 0 is the replay script, loaded as the show
// loads it; parts 1..3 are the files dat\a.vps, dat\b.vps and dat\st\c.vps that it (and they) may
// insert, themselves and each other included. The folder lives in memory where /dev/shm exists.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/log.h"
#include "core/engine.h"
#include "core/script.h"
#include "core/timeline.h"
#include "core/trigger.h"
#include "fuzz_dat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    log_set_echo(0);
    fuzz_dat_enter();
    recording_on = 1;
    engine.norecord = 0;
    quit_state = 0;
    show_time = 0;
    script_symbols_clear();
    timeline_strings_clear();
    std::vector<std::string> parts = fuzz_parts(data, size, 4);
    fuzz_dat_write("a.vps", parts[1]);
    fuzz_dat_write("b.vps", parts[2]);
    fuzz_dat_write("st/c.vps", parts[3]);
    timeline_load_text(parts[0].data(), (int)parts[0].size(), "fuzz script");
    for (int pass = 0; pass < 4; pass++) {
        trigger_list_fire(TRIGGER_TIME, trigger_check);
        timeline_replay(show_time + 100000, script_pre_event, script_execute);
        show_time += 50000;
    }
    timeline_clear();
    trigger_list_clear();
    quit_state = 0;
    log_reset();
    return 0;
}
