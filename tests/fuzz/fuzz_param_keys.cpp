// libFuzzer target: parameter lines through the key-table reader, a row of every kind, then the
// block written and every written line read back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "gfx/picture.h"
#include "mixer/module.h"
#include "tests/support/param_block.h"

namespace {

using namespace param_block;

Block block;
std::string written;
void collect(const char* line) {
    written += line;
    written += '\n';
}
void read_line(const char* line) {
    ModuleCall call{};
    call.params = &block;
    call.line = line;
    param_keys_read_call(keys, &call);
}

void read_lines(const std::string& text) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        read_line(text.substr(start, end - start).c_str());
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    if (!piclib_find("a.tga")) {
        piclib_add(&picture_a, "a.tga", "fuzz");
        list_array[0] = &picture_a;
        list.count = 1;
    }
    memset(&block, 0, sizeof block);
    // one line per input line, as a script gives them
    read_lines(std::string(reinterpret_cast<const char*>(data), size));
    written.clear();
    ModuleCall call{};
    call.write_line = collect;
    param_keys_write(&call, keys, &block);
    // what was written reads back without a fault
    const std::string first = written;
    read_lines(first);
    return 0;
}
