// Random faces for the textured fill's tests: odd frame sizes and faces that cross every edge.
#pragma once
#include <random>

#include "gfx/model3d.h"

struct LaneCase {
    int width, height;
};

// Random faces: corners up to half a frame outside it, one depth for all three corners or a
// depth each, u and v mostly inside 0 .. 1.
inline void random_face(std::mt19937& rng, Vertex3d* v, int w, int h, bool flat) {
    std::uniform_int_distribution<int> sx(-w / 2 - 3, w + w / 2 + 3), sy(-h / 2 - 3, h + h / 2 + 3);
    std::uniform_real_distribution<float> depth(0.5f, 400.0f), uv(0.0f, 1.0f), wide(-1.5f, 2.5f);
    const float shared = rng() % 3 == 0 ? 1.0f : depth(rng);
    const bool outside = rng() % 5 == 0;
    for (int i = 0; i < 3; i++) {
        v[i] = {};
        v[i].sx = sx(rng);
        v[i].sy = sy(rng);
        v[i].cz = flat ? shared : depth(rng);
        v[i].u = outside ? wide(rng) : uv(rng);
        v[i].v = outside ? wide(rng) : uv(rng);
    }
    if (rng() % 6 == 0) v[1].sy = v[0].sy;  // a flat top or bottom
    if (rng() % 4 == 0) {
        // a small face, as the 3D scenes draw by the hundred: rows of a few pixels
        const int cx = sx(rng), cy = sy(rng);
        for (int i = 0; i < 3; i++) v[i].sx = cx + (int)(rng() % 13) - 6, v[i].sy = cy + (int)(rng() % 13) - 6;
    }
    if (!flat && rng() % 5 == 0) {
        // a flat top at one depth and a bottom at another: every row has one depth (dq = 0) but
        // the rows differ, so lanes of one depth and lanes that divide per pixel run side by side
        v[1].sy = v[0].sy;
        v[1].cz = v[0].cz;
    }
    // a corner almost on the camera: q is infinite there and the spans carry NaN
    if (!flat && rng() % 8 == 0) v[2].cz = 1e-45f, v[2].u = 0.0f;
}
