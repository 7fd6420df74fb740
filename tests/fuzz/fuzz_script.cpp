// libFuzzer target: the command parser and executor. Each input line goes through script_add_text
// (lines starting with '!' with the split flag), then the timeline is replayed through the
// pre-handler and the executor.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/engine.h"
#include "base/log.h"
#include "core/script.h"
#include "core/timeline.h"
#include "core/trigger.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    log_set_echo(0);
    recording_on = 1;
    engine.norecord = 0;
    quit_state = 0;
    show_time = 0;
    script_symbols_clear();
    timeline_strings_clear();
    std::string input(reinterpret_cast<const char*>(data), size);
    int time = 0;
    size_t start = 0;
    while (start <= input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        std::string line = input.substr(start, end - start);
        int split = !line.empty() && line[0] == '!';
        if (!script_add_text(&time, split ? line.c_str() + 1 : line.c_str(), split)) break;
        start = end + 1;
    }
    for (int pass = 0; pass < 3; pass++) {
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
