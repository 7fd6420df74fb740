// The mixer as the engine loop finds it before a frame step: a 16 x 8 render size, the engine's
// own frames, the faders and the mixer started and reset, no options, no timeline events, show
// time 0. The render size and show time are put back afterwards.
#pragma once
#include <gtest/gtest.h>

#include "base/frame.h"

// Frees every frame the engine, the faders and the mixer hold and clears their pointers. The mix
// exchanges the pointers, so one block may sit in two of them: each block is freed once.
void mixer_free_all_frames();

class MixerFixture : public ::testing::Test {
public:
    static constexpr int W = 16, H = 8, N = W * H;

protected:
    void SetUp() override;
    void TearDown() override;
    // The engine's frames made anew at another render size, the faders and the mixer started
    // and reset on them.
    void frames_at(int width, int height);

private:
    int saved_w = render_width, saved_h = render_height, saved_time = show_time;
};
