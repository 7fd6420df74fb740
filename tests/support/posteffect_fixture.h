// The posteffects module started at a small render size for one instance: its LOAD and RESET,
// the reset state, a frame and the instance's work frame of that size, and chain calls on them.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/frame.h"
#include "posteffects/posteffects.h"
#include "tests/support/module_harness.h"
#include "tests/support/temp_dir.h"

template <int Slot, uint32_t WorkFill>
class PosteffectFixture : public ::testing::Test {
protected:
    static constexpr int SLOT = Slot;
    TempDir dir;
    std::vector<uint32_t> frame_buf, work_buf;
    uint32_t* frame = nullptr;
    PosteffectState s{};

    void start(int w, int h) {
        use_render_size(w, h);
        ModuleCall call = call_for(nullptr);
        posteffects_entry(MODULE_MSG_LOAD, &call);
        call = call_for(nullptr);
        posteffects_entry(MODULE_MSG_RESET, &call);
        s = posteffect_working_state;
        frame_buf = frame_buffer(0);
        work_buf = frame_buffer(WorkFill);
        frame = frame_buf.data();
        work_frames[SLOT] = work_buf.data();
    }
    void TearDown() override {
        work_frames[SLOT] = nullptr;
        restore_render_size();
    }
    ModuleCall call_for(void* params) {
        ModuleCall call;
        memset(&call, 0, sizeof call);
        call.slot = SLOT;
        call.params = params;
        call.frame = &frame;
        call.chain = -1;
        return call;
    }
    void apply(void (*fn)(ModuleCall*)) {
        ModuleCall call = call_for(&s);
        fn(&call);
    }
};
