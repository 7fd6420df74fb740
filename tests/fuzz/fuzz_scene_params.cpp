// libFuzzer target: script lines into the parameter readers of the scene and presentation sources,
// the plug host (its "plug" line selects and resets a plug, other lines go to the plug) and the
// credits source (x and y clamped to the render size), then each block written and read back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/log.h"
#include "base/frame.h"
#include "mixer/module.h"
#include "sources/scenes/blorq.h"
#include "sources/scenes/mervix.h"
#include "sources/scenes/t_bmove.h"
#include "sources/scenes/t_packf.h"
#include "sources/scenes/t_qr.h"
#include "sources/scenes/tshows.h"

namespace {

const ModuleDispatch dispatches[] = {
    t_backgrshow_dispatch, t_claimshow_dispatch, t_prodshow_dispatch, t_slideshow_dispatch, t_themeshow_dispatch,
    t_bmove_dispatch,      t_packf_dispatch,     t_qr_dispatch,       mervix_dispatch,      blorq_dispatch,
};
alignas(16) uint8_t block[sizeof(MervixParams) + sizeof(TBmoveParams)];
std::string written;
void collect(const char* line) {
    written += line;
    written += '\n';
}

void read_lines(ModuleDispatch dispatch, const std::string& text) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        ModuleCall call{};
        call.params = block;
        call.line = line.c_str();
        dispatch(MODULE_MSG_READ_PARAM, &call);
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    log_reset();
    render_width = 1280;
    render_height = 720;
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (ModuleDispatch dispatch : dispatches) {
        memset(block, 0, sizeof block);
        read_lines(dispatch, text);
        written.clear();
        ModuleCall call{};
        call.params = block;
        call.write_line = collect;
        dispatch(MODULE_MSG_WRITE_PARAMS, &call);
        const std::string first = written;
        read_lines(dispatch, first);
    }
    return 0;
}
