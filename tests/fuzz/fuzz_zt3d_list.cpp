// libFuzzer target: zt-3d's list reader on arbitrary text. Every line names a model file (none of
// them exist here, so each load fails and is logged), so the lines, tags, durations and limits are
// what is exercised; the store must stay inside its tables.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/log.h"
#include "sources/scenes/zt3d.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return 0;
    log_reset();
    log_set_echo(0);
    const std::string text(reinterpret_cast<const char*>(data), size);
    zt3d_store_free();
    zt3d_parse_list(text.c_str(), (int)text.size());
    const Zt3dStore& s = zt3d_store;
    if (s.count < 0 || s.count > ZT3D_MAX_MODELS || s.sequence_count > ZT3D_MAX_SEQUENCES + 1) __builtin_trap();
    for (int i = 0; i < s.count; i++) {
        const int k = s.sequence_of[i];
        if (k < -1 || k >= s.sequence_count) __builtin_trap();
    }
    for (int k = 0; k < s.sequence_count; k++) {
        const Zt3dMorphSequence& q = s.sequences[k];
        if (q.step_count < 1 || q.step_count > ZT3D_SEQUENCE_STEPS) __builtin_trap();
        for (int j = 0; j < q.step_count; j++)
            if (q.duration[j] <= 0 || q.model[j] < 0 || q.model[j] >= s.count) __builtin_trap();
    }
    zt3d_store_free();
    return 0;
}
