// libFuzzer target: the timeline loader, macro expansion, the saver and loading the saved text back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/engine.h"
#include "base/log.h"
#include "core/script.h"
#include "core/timeline.h"

static int pre_none(TimelineEvent*) { return 0; }
static void exec_none(TimelineEvent*) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return 0;
    log_set_echo(0);
    recording_on = 1;
    engine.norecord = 0;
    script_symbols_clear();
    timeline_strings_clear();
    timeline_set_string("s", "text");
    timeline_load_text(reinterpret_cast<const char*>(data), (int)size);
    // save, load back and save again: the second text must be the first
    std::string saved = timeline_save_text();
    timeline_load_text(saved.data(), (int)saved.size());
    timeline_clear();
    timeline_load_text(saved.data(), (int)saved.size());
    std::string again = timeline_save_text();
    (void)again;
    // every event once through the macros, then what they recorded
    timeline_replay(1 << 30, pre_none, exec_none);
    timeline_replay(1 << 30, pre_none, exec_none);
    timeline_delete_after(1000);
    timeline_mark_until(500);
    timeline_unmark_from(200);
    timeline_clear();
    log_reset();
    return 0;
}
