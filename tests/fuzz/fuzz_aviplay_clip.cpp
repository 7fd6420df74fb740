// libFuzzer target: arbitrary bytes as a clip file, opened through aviplay's reader as a listed
// clip (the file lies in this process's folder under /dev/shm, removed at exit). A clip that
// opens has its first, last and a middle frame fetched, backwards and out of order; frames
// outside the clip must come back null, and a refused clip must stay refused.
#include <cstddef>
#include <cstdint>

#include "base/log.h"
#include "fuzz_dat.h"
#include "sources/media/aviclips.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    log_reset();
    log_set_echo(0);
    fuzz_dat_enter();
    avi_init();
    aviplay_clips_clear();
    fuzz_dat_write("aviplay/f.avi", data, size);
    aviplay_parse_list_line("0 a f.avi");
    if (aviplay_clip_count != 1) __builtin_trap();
    const AviClip& c = aviplay_clips[0];
    if (aviplay_open_clip(0)) {
        if (c.corrupt || c.frame_count < 2 || c.width <= 0 || c.height <= 0 || !(c.effective_rate > 0)) __builtin_trap();
        if (c.width > 2560 || c.height > 1920) __builtin_trap();
        const size_t pixels = (size_t)c.width * (size_t)c.height;
        for (int n : {0, c.frame_count - 1, c.frame_count / 2, 1, 0}) {
            std::lock_guard<std::mutex> hold(aviplay_clip_locks[0]);
            const uint32_t* px = aviplay_get_frame(0, n);
            if (px) {
                // every pixel of the frame is readable (AddressSanitizer checks the reads)
                uint32_t sum = 0;
                for (size_t i = 0; i < pixels; i += 61) sum += px[i];
                sum += px[pixels - 1];
                if (sum == 0x5EED5EEDu) log_int((int)sum);
            }
        }
        std::lock_guard<std::mutex> hold(aviplay_clip_locks[0]);
        if (aviplay_get_frame(0, -1) || aviplay_get_frame(0, c.frame_count)) __builtin_trap();
    } else {
        if (!c.corrupt || c.open) __builtin_trap();
        if (aviplay_open_clip(0)) __builtin_trap();
    }
    aviplay_clips_clear();
    return 0;
}
