// The HISTO DIST row: every channel's rows shifted by the running mean of its histogram.
#include "posteffects/fx_histogram.h"

#include <array>
#include <cstring>
#include <utility>

#include "base/band_pool.h"
#include "base/frame.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/pixel_ops.h"
#include "gfx/scale.h"
#include "posteffects/effect_keys.h"
#include "posteffects/fx_bands.h"
#include "posteffects/fx_geometry.h"
#include "posteffects/posteffects.h"

#include "posteffects/fx_rows.h"

using namespace fx_rows;

void histo_dist_row(const uint32_t* src, uint32_t* dst, const int32_t d[3]) {
    const int w = render_width;
    if (!src || !dst || w <= 0) return;
    // any amount, so the reads stay inside the row
    int along[3];
    for (int c = 0; c < 3; c++) {
        along[c] = d[c] % w;
        if (along[c] < 0) along[c] += w;
    }
    // runs between the columns where a channel wraps, each channel read at one offset a run: whole
    // pixels a step rather than a byte pass a channel
    for (int x = 0; x < w;) {
        int end = w;
        const uint32_t* from[3];
        for (int c = 0; c < 3; c++) {
            const int wrap = w - along[c];
            if (x < wrap) {
                from[c] = src + along[c];
                end = wrap < end ? wrap : end;
            } else {
                from[c] = src + along[c] - w;
            }
        }
        const uint32_t* __restrict b = from[0];
        const uint32_t* __restrict g = from[1];
        const uint32_t* __restrict r = from[2];
        uint32_t* __restrict out = dst;
        for (int i = x; i < end; i++) out[i] = (b[i] & 0xFFu) | (g[i] & 0xFF00u) | (r[i] & 0xFF0000u);
        x = end;
    }
}

namespace {

// Per instance: B, G and R counts of the last HISTO DIST run.
int32_t histogram_counts[POSTEFFECT_INSTANCES][HISTOGRAM_BINS];

}  // namespace

// ---- the rows ----

void fx_histo_dist_apply(ModuleCall* call) {
    if (!slot_ready(call) || call->slot >= POSTEFFECT_INSTANCES) return;
    PosteffectState* s = state_of(call);
    const int L = posteffect_level(call, &s->histodistort_level, s->histodistort_level_gen, 0, 320);
    const int w = render_width, h = render_height;
    if (L == 0 || w < 1 || h < 1) return;
    int32_t* counts = histogram_counts[call->slot];
    const uint32_t* frame = *call->frame;
    uint32_t* work = work_frames[call->slot];
    histogram_rgb(counts, frame);
    histogram_normalize(counts, L);
    // each row's shift carries the row above's: the shifts first, then the rows in bands
    static thread_local int32_t shifts[3][RENDER_HEIGHT_MAX];
    for (int c = 0; c < 3; c++) {
        int d = 0;
        for (int y = 0; y < h; y++) {
            // a one-row frame reads the first bin
            const int bin = h > 1 ? 255 * y / (h - 1) : 0;
            d = (d + counts[c * 256 + bin]) / 2;
            shifts[c][y] = d;
        }
    }
    const int32_t(*d)[RENDER_HEIGHT_MAX] = shifts;
    fx_band_rows(h, [&](int y0, int y1) {
        for (int y = y0; y < y1; y++) {
            const int32_t row[3] = {d[0][y], d[1][y], d[2][y]};
            histo_dist_row(frame + (size_t)y * w, work + (size_t)y * w, row);
        }
    });
    exchange(call);
}

// ---- the rows' descriptors ----

namespace {

int fx_histo_dist_active(PosteffectState* s) {
    return posteffect_predicate_rule(s->histodistort, s->histodistort_level_gen, s->histodistort_level, 0);
}
const PosteffectKey histo_dist_keys[] = {
    KEY_SWITCH_LEVEL("histodistort", histodistort, histodistort_level, 0, 320),
    KEY_LEVEL("histodistort_level", histodistort_level, 0, 320),
    KEY_GEN("histodistort_level_gen", histodistort_level_gen),
    KEY_END,
};

const PosteffectInputKey histo_dist_input[] = {
    IN_TOGGLE(CHORD_ALT_RCTRL, 'H', histodistort),
    IN_END,
};

}  // namespace

const PosteffectEntry fx_histo_dist_entry = {"HISTO DIST", "histo_dist", fx_histo_dist_apply, fx_histo_dist_active, histo_dist_keys, 44, nullptr, histo_dist_input};
