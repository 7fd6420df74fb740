// pavlune: a zoom-feedback loop on one 1280 x 720 picture. The working picture is shrunk towards
// the centre by a growing phase, laid on black and blended back into itself, so the image seems to
// fall into itself; every 128 phase units it is restored from the reference picture.
#pragma once
#include <cstdint>

// The parameter block: one static block, copied per slot.
struct PavluneParams {
    float phase;  // 0 .. 128, grows by 0.2 per elapsed unit
};

// The only screen size the module draws for.
constexpr int PAVLUNE_W = 1280;
constexpr int PAVLUNE_H = 720;
