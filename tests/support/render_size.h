// The render size set for one scope and put back after it, for operations that take their frame
// size from render_width and render_height.
#pragma once
#include "base/frame.h"

struct RenderSize {
    int w, h;
    RenderSize(int nw, int nh) : w(render_width), h(render_height) {
        render_width = nw;
        render_height = nh;
    }
    ~RenderSize() {
        render_width = w;
        render_height = h;
    }
};
