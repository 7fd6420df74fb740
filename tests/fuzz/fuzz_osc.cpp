// libFuzzer target: the OSC message parser on one packet of at most 255 bytes (the receiver's
// buffer): the address string, then type-tagged arguments after a ',' tag string, or arguments told
// by their look when there is none.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/log.h"
#include "core/network.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > sizeof osc_parser.buffer) return 0;
    log_set_echo(0);
    // a buffer of the packet's own length, so that a read past it is seen
    std::vector<char> packet(data, data + size);
    const char* begin = packet.data();
    const char* end = begin + size;
    OscArgList list{};
    if (size && IsNiceString(begin, end)) {
        const char* args = DataAfterAlignedString(begin, end);
        if (args && args < end && *args == ',' && IsNiceString(args, end)) {
            const char* after = DataAfterAlignedString(args, end);
            if (after) TypeTaggedArgs(args, after, end, &list);
        } else if (args) {
            HeuristicallyTypeGuessedArgs(args, (int)(end - args), &list);
        }
    }
    // the whole packet read as argument words too
    OscArgList words{};
    HeuristicallyTypeGuessedArgs(begin, (int)(size & ~(size_t)3), &words);
    log_reset();
    return 0;
}
