/*
 * Gives each mixer test a fresh set of the global state the mixer works on. SetUp clears the
 * options, engine, input and timeline, and then frames_at allocates the frames and starts the
 * faders and the mixer on them. TearDown frees the frames through the same list of holders.
 */
#include "tests/support/mixer_fixture.h"

#include <cstring>
#include <set>
#include <vector>

#include "base/log.h"
#include "base/options.h"
#include "base/util.h"
#include "core/engine.h"
#include "mixer/sources.h"
#include "core/input.h"
#include "core/timeline.h"
#include "mixer/faders.h"
#include "mixer/mixer.h"
#include "mixer/mixer_frame.h"
#include "mixer/mixer_state.h"
#include "tests/support/module_harness.h"

namespace {

// Gives the addresses of the pointers, not their values, so that the caller can also null them. A
// frame pointer left off this list is neither freed nor cleared.
std::vector<uint32_t**> frame_holders() {
    std::vector<uint32_t**> h = {&main_screen,  &main_screen_home, &output_frame,  &temp_frame,
                                 &temp_frame2,  &scene_frame,      &scene_frame2,  &preview_frame,
                                 &mixer.blur_prev_frame};
    for (int i = 0; i < 4; i++) {
        h.push_back(&work_frames[i]);
        h.push_back(&work_frames2[i]);
        for (int j = 0; j < 2; j++) {
            h.push_back(&slot_frames[i][j]);
            h.push_back(&per_slot_frames.front_back_made[i][j]);
        }
    }
    for (int i = 0; i < STORED_FRAMES; i++) h.push_back(&stored_frames[i]);
    return h;
}

}  // namespace

void mixer_free_all_frames() {
    std::set<uint32_t*> blocks;
    for (uint32_t** p : frame_holders())
        if (*p) blocks.insert(*p);
    // free_mem gets the loop's own copy, so the globals still hold stale addresses until the next
    // loop nulls them.
    for (uint32_t* b : blocks) free_mem(&b);
    for (uint32_t** p : frame_holders()) *p = nullptr;
}

void MixerFixture::SetUp() {
    log_set_echo(0);
    option_clear();
    render_width = W;
    render_height = H;
    memset(&engine, 0, sizeof engine);
    engine.mmx = 1;
    sources_set_render_workers(0);  // a test that turned the workers on leaves no trace
    memset(&input_state, 0, sizeof input_state);
    timeline_clear();
    show_time = 0;
    coltab_formula_once();
    frames_at(W, H);
}

void MixerFixture::frames_at(int width, int height) {
    // The old frames go before the new size is set and the allocation runs; otherwise their
    // pointers would be overwritten and the blocks lost.
    mixer_free_all_frames();
    render_width = width;
    render_height = height;
    engine_alloc_frames();
    main_screen = main_screen_home;
    faders_init();
    mixer_init();
    mixer_reset();
    mixer_frame_reset_state();
}

void MixerFixture::TearDown() {
    mixer_free_all_frames();
    option_clear();
    timeline_clear();
    memset(&engine, 0, sizeof engine);
    render_width = saved_w;
    render_height = saved_h;
    show_time = saved_time;
}
