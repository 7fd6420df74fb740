// libFuzzer target: parameter lines through the key-table reader, a row of every kind, then the
// block written and every written line read back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "gfx/picture.h"
#include "gfx/picture_list.h"
#include "mixer/module.h"

namespace {

struct Block {
    int32_t count;
    uint8_t level, loop, red_on, spare;
    int32_t period;
    float pos;
    int32_t pic, named, index;
};

Picture picture_a;
Picture* list_array[2] = {&picture_a};
PictureList list = {list_array, 2, 1};

const ParamKey keys[] = {
    PARAM_KEY(Block, count, PARAM_INT, .lo = -10, .hi = 1000, .alias = "n"),
    PARAM_KEY(Block, level, PARAM_BYTE, .lo = 0, .hi = 127),
    PARAM_KEY(Block, loop, PARAM_FLAG),
    {.key = "red_off", .offset = offsetof(Block, red_on), .kind = PARAM_FLAG_OFF},
    PARAM_KEY(Block, period, PARAM_TIMED),
    PARAM_KEY(Block, pos, PARAM_REAL),
    PARAM_KEY(Block, pic, PARAM_PICTURE, .pictures = &list),
    PARAM_KEY(Block, named, PARAM_PICTURE_NAME, .pictures = &list),
    PARAM_KEY(Block, index, PARAM_PICTURE_INDEX, .lo = 0, .hi = 100, .pictures = &list),
    {},
};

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
    if (!piclib_find("a.tga")) piclib_add(&picture_a, "a.tga", "fuzz");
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
