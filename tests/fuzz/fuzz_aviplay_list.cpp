// libFuzzer target: aviplay's clip list on arbitrary text. The input is dat/aviplay/list.txt, read
// as at load; the clip files a.avi and "b c.avi" exist (empty: the list never opens them), so clip
// lines, automatic banks and keys, bank commands and options are what is exercised. Every record
// must stay inside its fields and the bank counts must add up to the clips placed.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/log.h"
#include "base/options.h"
#include "fuzz_dat.h"
#include "sources/media/aviclips.h"

static bool fits(const char* text, size_t size) { return memchr(text, 0, size) != nullptr; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    log_reset();
    log_set_echo(0);
    fuzz_dat_enter();
    static bool files = false;
    if (!files) {
        files = true;
        fuzz_dat_write("aviplay/a.avi", "", 0);
        fuzz_dat_write("aviplay/b c.avi", "", 0);
    }
    fuzz_dat_write("aviplay/list.txt", data, size);
    option_clear();
    aviplay_list_read();
    if (aviplay_clip_count < 0 || aviplay_clip_count > AVIPLAY_MAX_CLIPS) __builtin_trap();
    if (aviplay_into_bank < -1 || aviplay_into_bank >= AVIPLAY_BANKS) __builtin_trap();
    int32_t counted[AVIPLAY_BANKS] = {};
    for (int i = 0; i < aviplay_clip_count; i++) {
        const AviClip& c = aviplay_clips[i];
        if (c.bank >= AVIPLAY_BANKS || c.open || c.corrupt || c.use_count) __builtin_trap();
        if (c.midi_note < -1 || c.midi_note > 255) __builtin_trap();
        if (!fits(c.path, sizeof c.path) || !fits(c.name, sizeof c.name) || !fits(c.group, sizeof c.group) ||
            !fits(c.next, sizeof c.next) || !fits(c.prev, sizeof c.prev) || !fits(c.sound_path, sizeof c.sound_path) ||
            !fits(c.thumbnail_path, sizeof c.thumbnail_path))
            __builtin_trap();
        if (strncmp(c.path, "dat\\aviplay\\", 12) && !strchr(c.path, ':')) __builtin_trap();
        counted[c.bank]++;
    }
    for (int b = 0; b < AVIPLAY_BANKS; b++)
        if (counted[b] != aviplay_bank_counts[b]) __builtin_trap();
    // the list's own line through the slot's "load" key takes the same path
    aviplay_parse_list_line("_ _ a.avi name=again");
    aviplay_clips_clear();
    return 0;
}
