// Every mix setting in one value block. The fields the frame loop's slot hand-off reads come first;
// the mixer adds the rest of the block.
#pragma once
#include <cstdint>

struct MixerState {
    uint8_t rendered[4];      // slot rendered this frame
    uint8_t slot_uses[4][4];  // [user slot][used slot]: set by modules that texture with another slot
    uint8_t needed[4];        // slot needed as a texture this frame
    int32_t cross_fade;       // fader levels 0..255
    int32_t cross_fade2;
    int32_t cross_fade3;
};
extern MixerState mixer;

// Per slot a front [0] and a back [1] frame; slots render into the front one.
extern uint32_t* slot_frames[4][2];
