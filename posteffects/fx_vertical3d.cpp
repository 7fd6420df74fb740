// VERTICAL 3D's extrusion, built in work_frames[slot] and exchanged in; nothing is allocated per
// frame.
#include "posteffects/fx_relief.h"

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
#include "posteffects/fade_rules.h"
#include "posteffects/fx_geometry.h"
#include "posteffects/posteffects.h"

#include "posteffects/fx_rows.h"

using namespace fx_rows;

// ---- VERTICAL 3D ----

namespace {

// Heights of grey sums (0..765) and of channel values.
struct Heights {
    uint8_t luma[766];
    uint8_t rgb[256];
    explicit Heights(int L) {
        for (int s = 0; s <= 765; s++) luma[s] = (uint8_t)(L * (s / 3) / 255);
        for (int v = 0; v < 256; v++) rgb[v] = (uint8_t)(L * v / 255);
    }
};

// Per column a cursor climbs from the bottom row: each source row, from the bottom up, is drawn
// from the cursor up to its height; rows the cursor has passed are hidden. lanes: the byte masks
// drawn with one cursor each (one whole pixel, or B, G and R). Columns x0 .. x1 - 1: every column
// is drawn from its own pixels only, so the frame runs in bands of columns.
void vertical3d_lines(uint32_t* dst, const uint32_t* src, const Heights& hts, int per_channel, int x0, int x1) {
    const int w = render_width, h = render_height;
    static thread_local int32_t cursor[3][RENDER_WIDTH_MAX];
    const int lanes = per_channel ? 3 : 1;
    for (int k = 0; k < lanes; k++)
        for (int x = x0; x < x1; x++) cursor[k][x] = h - 1;
    for (int y = h - 1; y >= 0; y--) {
        const uint32_t* row = src + (size_t)y * w;
        for (int x = x0; x < x1; x++) {
            const uint32_t p = row[x];
            for (int k = 0; k < lanes; k++) {
                const int target = y - (per_channel ? hts.rgb[chan(p, k)] : hts.luma[grey(p)]);
                int c = cursor[k][x];
                if (!per_channel) {
                    for (; c >= target && c >= 0; c--) dst[(size_t)c * w + x] = p;
                } else {
                    // one byte of the pixel: a store, not a read and a write
                    uint8_t* o = reinterpret_cast<uint8_t*>(dst + x) + k;
                    const uint8_t v = (uint8_t)(p >> (8 * k));
                    for (; c >= target && c >= 0; c--) o[4 * (size_t)c * w] = v;
                }
                cursor[k][x] = c;
            }
        }
    }
}

void vertical3d_wire(uint32_t* dst, const uint32_t* src, const Heights& hts, int per_channel, int x0, int x1) {
    const int w = render_width, h = render_height;
    for (int y = 0; y < h; y += 4) {
        const uint32_t* row = src + (size_t)y * w;
        for (int x = x0; x < x1; x++) {
            const uint32_t p = row[x];
            if (!per_channel) {
                const int t = y - 1 - hts.luma[grey(p)];
                if (t >= 0) dst[(size_t)t * w + x] = p;
                continue;
            }
            for (int c = 0; c < 3; c++) {
                const int t = y - 1 - hts.rgb[chan(p, c)];
                if (t < 0) continue;
                const uint32_t mask = 0xFFu << (8 * c);
                uint32_t& o = dst[(size_t)t * w + x];
                o = (o & ~mask) | (p & mask);
            }
        }
    }
}

// Each extrusion fades out upward over what is already drawn.
void vertical3d_alfa(uint32_t* dst, const uint32_t* src, const Heights& hts, int x0, int x1) {
    const int w = render_width, h = render_height;
    if (!coltab) return;
    for (int y = h - 1; y >= 0; y--) {
        const uint32_t* row = src + (size_t)y * w;
        for (int x = x0; x < x1; x++) {
            const uint32_t p = row[x];
            const int n = hts.luma[grey(p)] + 1, q = 127 / n;
            for (int j = 0; j < n && y - j >= 0; j++) {
                uint32_t& o = dst[(size_t)(y - j) * w + x];
                const uint8_t* a = coltab[127 - j * q];
                const uint8_t* b = coltab[j * q];
                uint32_t v = 0;
                for (int c = 0; c < 3; c++) v |= (uint32_t)(uint8_t)(a[chan(p, c)] + b[chan(o, c)]) << (8 * c);
                o = v;
            }
        }
    }
}

}  // namespace

// ---- the row ----

void fx_vertical3d_apply(ModuleCall* call) {
    if (!slot_ready(call)) return;
    PosteffectState* s = state_of(call);
    const int L = posteffect_level(call, &s->vertical3d_size, s->vertical3d_size_gen, 0, 255);
    if (L == 0 || s->vertical3d_type > 4) return;
    const Heights hts(L);
    uint32_t* work = work_frames[call->slot];
    const uint32_t* frame = *call->frame;
    const int type = s->vertical3d_type;
    // every type but whole-pixel lines leaves rows it does not reach black
    if (type != 0) memset(work, 0, frame_bytes());
    // bands of whole cache lines of columns, so that no two threads write one line
    band_span(render_width, 16, 64, [&](int x0, int x1) {
        switch (type) {
            case 0: vertical3d_lines(work, frame, hts, 0, x0, x1); break;
            case 1: vertical3d_lines(work, frame, hts, 1, x0, x1); break;
            case 2: vertical3d_wire(work, frame, hts, 0, x0, x1); break;
            case 3: vertical3d_wire(work, frame, hts, 1, x0, x1); break;
            default: vertical3d_alfa(work, frame, hts, x0, x1); break;
        }
    });
    exchange(call);
}

// ---- the rows' descriptors ----

namespace {

using S = PosteffectState;

int fx_vertical3d_active(PosteffectState* s) {
    return posteffect_predicate_rule(s->vertical3d, s->vertical3d_size_gen, s->vertical3d_size, 0);
}
const PosteffectKey vertical3d_keys[] = {
    KEY_SWITCH_LEVEL("vertical3d", vertical3d, vertical3d_size, 0, 255, .words = vertical_words, .type = PK_FIELD(vertical3d_type)),
    KEY_WORD("vertical3d_type", vertical3d_type, vertical_words),
    KEY_LEVEL("vertical3d_size", vertical3d_size, 0, 255),
    KEY_GEN("vertical3d_size_gen", vertical3d_size_gen),
    KEY_END,
};

void fx_vertical3d_fade(const PosteffectFade& f) {
    fade_level_and_type(f, &S::vertical3d_size, &S::vertical3d, &S::vertical3d_type, 0);
}

const PosteffectInputKey vertical3d_input[] = {
    IN_PREVIOUS(CHORD_RCTRL_SHIFT, '1', vertical3d_type, 5),
    IN_NEXT(CHORD_RCTRL_SHIFT, '2', vertical3d_type, 5),
    IN_TOGGLE(CHORD_RCTRL_SHIFT, '3', vertical3d),
    IN_END,
};

}  // namespace

const PosteffectEntry fx_vertical3d_entry = {"VERTICAL 3D", "vertical3d", fx_vertical3d_apply, fx_vertical3d_active, vertical3d_keys, 20, fx_vertical3d_fade, vertical3d_input};
