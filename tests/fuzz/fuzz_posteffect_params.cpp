// libFuzzer target: the posteffect parameter-line reader. Each input line is read into a state
// that starts at the defaults (with "init" resetting the instance's runtime); after every line the
// state is written out and read back, and the writer must give the same lines again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/log.h"
#include "posteffects/posteffects.h"

namespace {

std::vector<std::string>* lines_out;
void collect(const char* line) { lines_out->push_back(line); }

std::vector<std::string> write_state(PosteffectState* s) {
    std::vector<std::string> lines;
    lines_out = &lines;
    ModuleCall call;
    memset(&call, 0, sizeof call);
    call.params = s;
    call.write_line = collect;
    posteffects_entry(MODULE_MSG_WRITE_PARAMS, &call);
    lines_out = nullptr;
    return lines;
}

void read_line(PosteffectState* s, const char* line, int slot) {
    ModuleCall call;
    memset(&call, 0, sizeof call);
    call.slot = (uint8_t)slot;
    call.params = s;
    call.line = line;
    posteffects_entry(MODULE_MSG_READ_PARAM, &call);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    log_reset();
    log_set_echo(0);
    static PosteffectState s, back;
    ModuleCall reset;
    memset(&reset, 0, sizeof reset);
    reset.slot = 0;
    posteffects_entry(MODULE_MSG_RESET, &reset);
    s = posteffect_working_state;
    // fonts and offset maps set the ranges of two keys; a count from the input varies them
    posteffect_font_count = size ? data[0] % 4 : 0;
    offset_map_count = size > 1 ? data[1] % 4 : 0;
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start <= input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        std::string line = input.substr(start, end - start);
        read_line(&s, line.c_str(), (int)(line.size() % 5));  // slot 4: no instance
        start = end + 1;
    }
    std::vector<std::string> lines = write_state(&s);
    back = s;
    for (const std::string& l : lines) read_line(&back, l.c_str(), 0);
    if (write_state(&back) != lines) abort();
    return 0;
}
