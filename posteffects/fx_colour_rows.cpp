// The colour rows. Tables derived from a row's parameters (posterize, gamma, hue plan, dither
// screen, modulo ramps) are kept per instance and rebuilt only when those parameters change; each
// instance runs on one thread at a time, so its tables need no lock.
#include "posteffects/fx_colour.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/band_pool.h"
#include "base/frame.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/pixel_ops.h"
#include "posteffects/effect_keys.h"
#include "posteffects/fade_rules.h"
#include "posteffects/fx_bands.h"
#include "posteffects/posteffects.h"

#ifndef FX_COLOUR_ROWS_ONCE
#define FX_COLOUR_ROWS_ONCE

// ---- per-instance tables ----

struct FxColourTables {
    // Level the posterize table was filled for, -1 for none. Levels are clamped to 0..255, so -1
    // matches no real level and forces the first build. The other *_built fields work the same
    // way.
    int posterize_built;
    uint8_t posterize[256];
    int gamma_built;
    // Byte table plus its two pair tables, about 256 KiB an instance. They are filled together, so
    // gamma_built stands for all three.
    FxChannelTable gamma;
    int hue_built;
    const void* hue_coltab;  // the plan reads the rows of this table
    FxHuePlan hue;
    int dither_built_type, dither_built_level;
    // 0 is a valid result here: the type has no screen and fx_dither_apply leaves the pixels
    // alone.
    int dither_period;
    // Room for the largest period, 16 x 16 entries; smaller periods use the start of the array.
    uint8_t dither_screen[256];
    // Frame size the two ramps were computed for. The ramps depend on nothing else.
    int modulo_width, modulo_height;
    uint8_t modulo_columns[RENDER_WIDTH_MAX];
    uint8_t modulo_rows[RENDER_HEIGHT_MAX];
};

static FxColourTables fx_colour_tables[POSTEFFECT_INSTANCES];

// Nothing is built before the first run of a row.
static FxColourTables* colour_tables(int slot) {
    // The initialiser of a local static runs once, even when several threads arrive together. It
    // is needed because static storage starts as zeros, and 0 is a real key: gamma level 0 would
    // pass as built and map the colours through an all-zero table.
    static const int unbuilt = [] {
        for (FxColourTables& t : fx_colour_tables) {
            t.posterize_built = t.gamma_built = t.hue_built = -1;
            t.dither_built_type = t.dither_built_level = -1;
            t.modulo_width = t.modulo_height = -1;
        }
        return 1;
    }();
    (void)unbuilt;
    // A slot past the last instance has no tables; callers take nullptr as "leave the frame as it
    // is".
    return slot < POSTEFFECT_INSTANCES ? &fx_colour_tables[slot] : nullptr;
}

// The cast is unchecked: params must point to a PosteffectState for the rows in this family.
static PosteffectState* state_of(ModuleCall* call) { return static_cast<PosteffectState*>(call->params); }

// The call holds a pointer to the frame pointer, and either may be null. Rows test the result
// before they touch pixels.
static uint32_t* frame_of(ModuleCall* call) { return call->frame ? *call->frame : nullptr; }

// Alpha comes out as 0, and a component keeps only its low 8 bits, so 256 would become 0. Example:
// (255, 128, 0) gives 0x00FF8000.
static uint32_t packed_colour(int r, int g, int b) {
    return (uint32_t)(r & 255) << 16 | (uint32_t)(g & 255) << 8 | (uint32_t)(b & 255);
}

// The combo crossfade: the incoming frame is kept in the slot's work frame while the row runs,
// then blended back by the fade position (switching off shows more of the kept frame).
static uint32_t* crossfade_save(ModuleCall* call, uint8_t dir) {
    // A direction of 0 means no crossfade is running. The nullptr returned here and below also
    // tells crossfade_blend to do nothing, so callers need no test of their own.
    if (!dir || call->slot >= FRAME_SLOTS) return nullptr;
    uint32_t* copy = work_frames[call->slot];
    uint32_t* frame = frame_of(call);
    // If the work frame is the frame being processed, the row would overwrite its own saved copy
    // and nothing would be left to blend back.
    if (!copy || copy == frame) return nullptr;
    frame_copy(copy, frame);
    return copy;
}

// Must run after the row has written the frame, with the same dir that was given to
// crossfade_save. The two directions mirror each other: at position 64, dir 1 blends with 64 and
// any other non-zero dir with 191.
static void crossfade_blend(ModuleCall* call, uint8_t dir, const uint32_t* copy) {
    if (!copy) return;
    int position = clamp_int(state_of(call)->fade_position, 0, 255);
    mmx_blend_const(frame_of(call), copy, dir == 1 ? position : 255 - position, -1);
}

// ---- MODULO's ramps ----

// n mod d for n below 65536 and d 1..255 through a reciprocal: floor(n x ceil(2^32 / d) / 2^32)
// is the quotient while n x d stays below 2^32.
static const uint64_t* modulo_reciprocals() {
    // Built on first use under the language's guard for local statics, so bands on several threads
    // may ask for it at once. Entries are 64 bits wide because r[1] is 2^32 itself.
    static const struct Table {
        uint64_t r[256];
        Table() {
            r[0] = 0;
            // Adding d - 1 before dividing rounds up. For d = 3 this gives 1431655766; then n = 10
            // yields 14316557660 >> 32 = 3, and the remainder is 10 - 3 x 3 = 1. Rounding down
            // would make exact multiples come out one quotient short.
            for (int d = 1; d < 256; d++) r[d] = ((1ull << 32) + d - 1) / d;
        }
    } table;
    return table.r;
}

static inline uint32_t mod_by(uint32_t n, uint32_t d, const uint64_t* rec) {
    // a channel of 0 stays 0
    uint32_t q = (uint32_t)((n * rec[d]) >> 32);
    // With d = 0 the reciprocal is 0 too, so no division by zero can occur on the way here.
    return d ? n - q * d : 0;
}

// Fills a symmetric ramp, 0 at both ends and 255 in the middle. Size 8 gives 0, 85, 170, 255, 255,
// 170, 85, 0. The size must be at least 4, which modulo_fits checks: at 2 or 3, half - 1 is 0 and
// the division below fails.
static void modulo_ramp(uint8_t* ramp, int size) {
    int half = size / 2;
    // the centre of an odd size lies between the halves' peaks and takes their value
    for (int i = 0; i < size; i++) ramp[i] = 255;
    // Both halves are written from one value, which keeps the pattern exactly mirrored.
    for (int i = 0; i < half; i++) ramp[i] = ramp[size - 1 - i] = (uint8_t)(255 * i / (half - 1));
}

// Row y of the pattern: B mod by the row ramp, G by the column ramp, R by their product.
static void modulo_row_scalar(uint32_t* p, const uint8_t* columns, uint32_t ry, int w) {
    // Fetched once per row, so the guard of the local static is not tested for each pixel.
    const uint64_t* rec = modulo_reciprocals();
    for (int x = 0; x < w; x++) {
        uint32_t c = p[x], cx = columns[x];
        // A remainder is smaller than its channel value, so it fits the byte and needs no mask.
        // With ry = 200, cx = 100 and the pixel 0xFF403020: B is 200 mod 32 = 8 and G is 100 mod
        // 48 = 4.
        uint32_t b = mod_by(ry, c & 255, rec), g = mod_by(cx, (c >> 8) & 255, rec);
        // The product is at most 255 x 255 = 65025, inside the range mod_by is exact for. In the
        // same example R is 20000 mod 64 = 32, so the pixel becomes 0xFF200408.
        uint32_t r = mod_by(ry * cx, (c >> 16) & 255, rec);
        p[x] = (c & 0xFF000000u) | r << 16 | g << 8 | b;
    }
}

#endif  // FX_COLOUR_ROWS_ONCE

#undef HWY_TARGET_INCLUDE
// Highway includes this file again for its target, so the path must name this very file. The
// FX_COLOUR_ROWS_ONCE block above and the HWY_ONCE block below keep the ordinary definitions from
// being compiled twice.
#define HWY_TARGET_INCLUDE "posteffects/fx_colour_rows.cpp"
// Has to be set before the Highway headers are included, since they read it to decide which
// targets to compile.
#define HWY_TARGETS (HWY_AVX2)
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

// Only the wide targets are used; the single-lane one Highway always builds is left out.
#if HWY_TARGET != HWY_SCALAR
HWY_BEFORE_NAMESPACE();
namespace {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D32 = hn::ScalableTag<int32_t>;
using DF = hn::Rebind<float, D32>;
using V32 = hn::Vec<D32>;
using VF = hn::Vec<DF>;

// n mod d per lane for whole n up to 255 x 255 and d up to 255, 0 where d is 0, in floats: every
// value and product stays below 2^24 and so exact. The quotient is correctly rounded, off by at
// most half a unit in the last place (2^-8 below 2^16), and a quotient that is not whole lies at
// least 1 / d >= 1 / 255 from the next whole number: its floor is exact, and so is the remainder.
HWY_INLINE VF modulo_lanes(VF n, VF d) {
    // NegMulAdd gives n - floor(n / d) x d. Example: 65025 / 254 is about 256.004, the floor is
    // 256, and 65025 - 65024 leaves 1.
    const VF r = hn::NegMulAdd(hn::Floor(hn::Div(n, d)), d, n);
    // Where d is 0 the division has produced infinity or NaN; those lanes are replaced by 0, as
    // mod_by does.
    return hn::IfThenZeroElse(hn::Eq(d, hn::Zero(DF())), r);
}

// Vector form of modulo_row_scalar, with the same arguments and the same bytes. Neither the pixels
// nor the columns need to be aligned.
HWY_MAYBE_UNUSED void modulo_row(uint32_t* p, const uint8_t* columns, uint32_t ry, int w) {
    const D32 d;
    const DF df;
    // As many byte lanes as there are pixels in a vector, so a load takes just that many ramp
    // entries and does not run past the end of columns.
    const hn::Rebind<uint8_t, D32> d8;
    const int lanes = (int)hn::Lanes(d);
    const V32 byte = hn::Set(d, 0xFF);
    const VF y = hn::Set(df, (float)ry);
    int32_t* q = reinterpret_cast<int32_t*>(p);
    int x = 0;
    for (; x + lanes <= w; x += lanes) {
        const V32 c = hn::LoadU(d, q + x);
        // The bytes are widened without sign, so a ramp value of 255 stays 255; the cast to signed
        // lanes only suits the conversion to float.
        const VF cx = hn::ConvertTo(df, hn::BitCast(d, hn::PromoteTo(hn::Rebind<uint32_t, D32>(), hn::LoadU(d8, columns + x))));
        const VF b = modulo_lanes(y, hn::ConvertTo(df, hn::And(c, byte)));
        const VF g = modulo_lanes(cx, hn::ConvertTo(df, hn::And(hn::ShiftRight<8>(c), byte)));
        // Exact in a float, the product being at most 65025.
        const VF r = modulo_lanes(hn::Mul(y, cx), hn::ConvertTo(df, hn::And(hn::ShiftRight<16>(c), byte)));
        // the three remainders in one number below 2^24, converted once
        const VF out = hn::MulAdd(r, hn::Set(df, 65536.0f), hn::MulAdd(g, hn::Set(df, 256.0f), b));
        // The three remainders occupy separate bytes, the largest sum being 254 in each, so the
        // original alpha can simply be ORed in on top.
        hn::StoreU(hn::Or(hn::ConvertTo(d, out), hn::And(c, hn::Set(d, (int32_t)0xFF000000u))), d, q + x);
    }
    // The last w - x pixels, fewer than one vector, or the whole row when it is narrower than
    // that.
    modulo_row_scalar(p + x, columns + x, ry, w - x);
}

}  // namespace HWY_NAMESPACE
}  // namespace
HWY_AFTER_NAMESPACE();
#endif

#if HWY_ONCE

// The number of entries must equal FX_MODULO_ROW_FORMS in the header, since the array is declared
// there with that size. The scalar form needs no CPU feature and stands last.
const Form<FxModuloRowFn> fx_modulo_row_forms[] = {
#if defined(__SSE2__)
    {SIMD_AVX2, 0, N_AVX2::modulo_row, "avx2"},
#endif
    {SIMD_SCALAR, 0, modulo_row_scalar, "scalar"},
};
FORM_FAMILY(FxModuloRowFn, fx_modulo_row_form, fx_modulo_row_forms);

// A row reads and writes only its own pixels and the ramps are only read, so bands can run side by
// side without locks. The size_t cast keeps the row offset from overflowing an int.
static void modulo_run(uint32_t* frame, const uint8_t* columns, const uint8_t* rows) {
    fx_band_rows(render_height, [&](int y0, int y1) {
        for (int y = y0; y < y1; y++) fx_modulo_row_form(frame + (size_t)y * render_width, columns, rows[y], render_width);
    });
}

// Half of each side must be at least 2, since modulo_ramp divides by half - 1.
static int modulo_fits() { return render_width / 2 > 1 && render_height / 2 > 1; }

// Form without an instance: the ramps are recomputed on each call. They are thread_local, yet
// reach the bands as plain pointers, so a band on another thread reads the caller's ramps and not
// its own empty ones.
void fx_modulo_kernel(uint32_t* frame) {
    if (!frame || !modulo_fits()) return;
    static thread_local uint8_t columns[RENDER_WIDTH_MAX], rows[RENDER_HEIGHT_MAX];
    modulo_ramp(columns, render_width);
    modulo_ramp(rows, render_height);
    modulo_run(frame, columns, rows);
}

// ---- the rows ----

void fx_gray_apply(ModuleCall* call) {
    if (uint32_t* f = frame_of(call)) fx_gray_kernel(f);
}

void fx_nega_apply(ModuleCall* call) {
    if (uint32_t* f = frame_of(call)) fx_nega_kernel(f);
}

void fx_strobo_apply(ModuleCall* call) {
    PosteffectState* s = state_of(call);
    uint32_t* f = frame_of(call);
    int d = clamp_int(s->strobo_delay, 0, 255);
    // Hard strobe: the counter runs through 2d + 2 values, the first d + 1 plain and the rest
    // inverted. With d = 2, counts 0, 1, 2 are plain and 3, 4, 5 inverted; d = 0 alternates frame
    // by frame. This period holds for d up to 127, where it reaches 256. The counter advances even
    // when there is no frame.
    if (!s->strobo_xfd) {
        s->strobo_count = (uint8_t)(((s->strobo_count + 1) % 256) % (2 * d + 2));
        if (s->strobo_count >= d + 1 && f) mmx_invert_blend(f, 255);
        return;
    }
    // a triangle of period 2b frames: up to the inverse, back to the plain frame
    int b = 2 * d + 2, a = s->strobo_ramp;
    // The delay can shrink while the ramp is running. A ramp at or past the new peak is set to the
    // peak and sent down.
    if (a >= b) s->strobo_ramp_dir = 0, a = b;
    if (a < 0) a = 0;
    // One step per call. With d = 0 the peak b is 2 and the ramp goes 1, 2, 1, 0. A ramp at 0 with
    // direction 0 stays there, so a start needs strobo_ramp_dir set.
    if (s->strobo_ramp_dir && a < b) {
        if (++a == b) s->strobo_ramp_dir = 0;
    } else if (!s->strobo_ramp_dir && a > 0) {
        if (--a == 0) s->strobo_ramp_dir = 1;
    }
    s->strobo_ramp = a;
    // b is at least 2, so the division is defined. Ramp values 1 and 2 of 2 give strengths 127 and
    // 255.
    if (f) mmx_invert_blend(f, a * 255 / b);
}

void fx_threshold_apply(ModuleCall* call) {
    PosteffectState* s = state_of(call);
    uint32_t* f = frame_of(call);
    if (!f) return;
    // Taken before the threshold kernels overwrite the frame in place; crossfade_blend at the end
    // needs the untouched pixels.
    uint32_t* copy = crossfade_save(call, s->fade_dir[0]);
    int level = posteffect_level(call, &s->trashhold_level, s->trashhold_level_gen, 0, 255);
    uint32_t high = packed_colour(s->high_color_r, s->high_color_g, s->high_color_b);
    uint32_t low = packed_colour(s->low_color_r, s->low_color_g, s->low_color_b);
    // Mix 1 compares B, G and R separately; any other value takes the form that decides by the
    // channel sum. Only the latter is split into bands here, as the channel kernel does that
    // itself.
    if (s->trashhold_mix == 1)
        fx_threshold_channels_kernel(f, level, low, high);
    else
        fx_band_rows(render_height, [=](int y0, int y1) { mmx_threshold_sum_rows(f, level, low, high, y0, y1); });
    crossfade_blend(call, s->fade_dir[0], copy);
}

void fx_posterize_apply(ModuleCall* call) {
    PosteffectState* s = state_of(call);
    uint32_t* f = frame_of(call);
    int level = posteffect_level(call, &s->posterize_level, s->posterize_level_gen, 0, 255);
    // Level 0 must stop here: the posterize step divides by the level. Level 1 is valid and leaves
    // the values unchanged.
    if (!f || level == 0) return;
#if defined(__SSE2__)
    // This path uses no per-instance table, so it also works for a slot that has none.
    fx_posterize_kernel(f, level);
#else
    FxColourTables* t = colour_tables(call->slot);
    if (!t) return;
    // The table maps v to level x floor(v / level): at level 64 a value of 200 becomes 192. It is
    // refilled only when the level differs from the last one.
    if (t->posterize_built != level) {
        fx_posterize_table(t->posterize, level);
        t->posterize_built = level;
    }
    fx_colour_scalar::fx_channel_table_apply(f, t->posterize);
#endif
}

void fx_dither_apply(ModuleCall* call) {
    PosteffectState* s = state_of(call);
    uint32_t* f = frame_of(call);
    FxColourTables* t = colour_tables(call->slot);
    if (!f || !t) return;
    uint32_t* copy = crossfade_save(call, s->fade_dir[1]);
    // The screen accepts levels up to 128, one more than the 127 in this row's key ranges.
    int level = posteffect_level(call, &s->dither_level, s->dither_level_gen, 0, 128);
    int type = s->dither_type;
    // the random screen is drawn anew every frame
    if (type == 4 || type != t->dither_built_type || level != t->dither_built_level) {
        // The type and level are stored even for the random type, so a change back to a fixed type
        // is noticed and its screen rebuilt.
        t->dither_period = fx_dither_screen(t->dither_screen, type, level);
        t->dither_built_type = type;
        t->dither_built_level = level;
    }
    // Without a screen the frame stays as it was, and the crossfade below then mixes two equal
    // pictures.
    if (t->dither_period) {
        uint32_t high = packed_colour(s->high_color_r, s->high_color_g, s->high_color_b);
        uint32_t low = packed_colour(s->low_color_r, s->low_color_g, s->low_color_b);
        fx_dither_kernel(f, t->dither_screen, t->dither_period, low, high);
    }
    crossfade_blend(call, s->fade_dir[1], copy);
}

void fx_modulo_apply(ModuleCall* call) {
    uint32_t* f = frame_of(call);
    FxColourTables* t = colour_tables(call->slot);
    if (!f || !t || !modulo_fits()) return;
    // Either side changing makes both ramps stale, so they are rebuilt and marked together.
    if (t->modulo_width != render_width || t->modulo_height != render_height) {
        modulo_ramp(t->modulo_columns, render_width);
        modulo_ramp(t->modulo_rows, render_height);
        t->modulo_width = render_width;
        t->modulo_height = render_height;
    }
    modulo_run(f, t->modulo_columns, t->modulo_rows);
}

void fx_hue_apply(ModuleCall* call) {
    PosteffectState* s = state_of(call);
    uint32_t* f = frame_of(call);
    FxColourTables* t = colour_tables(call->slot);
    int level = posteffect_level(call, &s->hue_level, s->hue_level_gen, 0, 383);
    // Level 0 is no rotation. It leaves before the plan is touched, so a plan built earlier
    // remains usable.
    if (!f || !t || level == 0) return;
    // The table is compared by address: a different coltab needs a new plan even at the same
    // level, since the plan depends on its rows.
    if (t->hue_built != level || t->hue_coltab != coltab) {
        t->hue = fx_hue_plan(level);
        t->hue_built = level;
        t->hue_coltab = coltab;
    }
    // a pixel's hue reads only itself: the frame in bands
    const FxHuePlan& plan = t->hue;
    fx_band_span((int)frame_pixels(), 16,
              [&](int i0, int i1) { fx_hue_run(f + i0, &plan, i1 - i0); });
}

void fx_saturation_apply(ModuleCall* call) {
    PosteffectState* s = state_of(call);
    uint32_t* f = frame_of(call);
    int level = posteffect_level(call, &s->saturation_level, s->saturation_level_gen, 0, 127);
    // 64 is the neutral level; the same number is used by fx_saturation_active and
    // fx_saturation_fade and has to agree in all three.
    if (f && level != 64) mmx_saturation(f, level);
}

void fx_levels_apply(ModuleCall* call) {
    PosteffectState* s = state_of(call);
    uint32_t* f = frame_of(call);
    int r = posteffect_level(call, &s->red_level, s->red_level_gen, 0, 255);
    int g = posteffect_level(call, &s->green_level, s->green_level_gen, 0, 255);
    int b = posteffect_level(call, &s->blue_level, s->blue_level_gen, 0, 255);
    // All three at 255 would scale by one, so the pass is skipped. One lowered channel is enough
    // to run it: red 191 alone gives the colour 0x00BFFFFF.
    if (f && (r < 255 || g < 255 || b < 255)) fx_scale_kernel(f, packed_colour(r, g, b));
}

void fx_gamma_apply(ModuleCall* call) {
    PosteffectState* s = state_of(call);
    uint32_t* f = frame_of(call);
    FxColourTables* t = colour_tables(call->slot);
    // the level has no generator; a stored level outside the range is held to it
    int level = clamp_int(s->gamma_level, 0, 255);
    if (!f || !t || level == 128) return;
    // Order matters: t is filled first, the pair tables are derived from it, and only then is the
    // level recorded.
    if (t->gamma_built != level) {
        fx_gamma_table(t->gamma.t, level);
        fx_channel_table_fill(&t->gamma);
        t->gamma_built = level;
    }
    fx_channel_table_apply(f, &t->gamma);
}

// ---- the rows' descriptors ----

namespace {

using S = PosteffectState;

int fx_gray_active(PosteffectState* s) { return s->gray ? 1 : 0; }
const PosteffectKey gray_keys[] = {
    KEY_SWITCH_PLUS("gray", gray),
    KEY_END,
};

int fx_nega_active(PosteffectState* s) { return s->nega ? 1 : 0; }
const PosteffectKey nega_keys[] = {
    KEY_SWITCH("nega", nega),
    KEY_END,
};

// Stays active while the ramp is above 0, so a crossfading strobe that is switched off can still
// run back to the plain frame instead of stopping half inverted.
int fx_strobo_active(PosteffectState* s) { return s->strobo || s->strobo_ramp; }
// Two key names share one switch; the second is marked WRITE_NONE.
const PosteffectKey strobo_keys[] = {
    KEY_SWITCH("strobo", strobo, .twin = PK_FIELD(strobo_ramp_dir)),
    KEY_SWITCH("strobo_nega", strobo, .twin = PK_FIELD(strobo_ramp_dir), .write = WRITE_NONE),
    KEY_LEVEL("strobo_delay", strobo_delay, 0, 255),
    KEY_FLAG("strobo_xfd", strobo_xfd),
    KEY_END,
};

int fx_threshold_active(PosteffectState* s) { return s->trashhold ? 1 : 0; }
// The key strings follow the field spelling. They are the names being matched, so respelling one
// would make it a different key.
const PosteffectKey threshold_keys[] = {
    KEY_SWITCH_LEVEL("trashhold", trashhold, trashhold_level, 0, 255, .words = mix_words, .type = PK_FIELD(trashhold_mix)),
    KEY_WORD("trashhold_mix", trashhold_mix, mix_words, .write = WRITE_WORD_BIT),
    KEY_LEVEL("trashhold_level", trashhold_level, 0, 255),
    KEY_GEN("trashhold_level_gen", trashhold_level_gen),
    KEY_TRIPLE("high_color", high_color_r, high_color_g, high_color_b),
    KEY_TRIPLE("low_color", low_color_r, low_color_g, low_color_b),
    KEY_END,
};

int fx_posterize_active(PosteffectState* s) {
    // The last argument is the neutral level, 0 here, at which fx_posterize_apply does nothing.
    return posteffect_predicate_rule(s->posterize, s->posterize_level_gen, s->posterize_level, 0);
}
const PosteffectKey posterize_keys[] = {
    KEY_BARE_LEVEL("posterize", posterize, posterize_level, 0, 255),
    KEY_LEVEL("posterize_level", posterize_level, 0, 255),
    KEY_GEN("posterize_level_gen", posterize_level_gen),
    KEY_END,
};

int fx_dither_active(PosteffectState* s) { return s->dither ? 1 : 0; }
// Five types, 0..4, are accepted by both the combined key and dither_type; type_hi carries that
// limit for the combined one.
const PosteffectKey dither_keys[] = {
    KEY_BARE_LEVEL("dither", dither, dither_level, 0, 127, .type = PK_FIELD(dither_type), .type_hi = 4),
    KEY_LEVEL("dither_type", dither_type, 0, 4),
    KEY_LEVEL("dither_level", dither_level, 0, 127),
    KEY_GEN("dither_level_gen", dither_level_gen),
    KEY_END,
};

int fx_modulo_active(PosteffectState* s) { return s->modulo ? 1 : 0; }
const PosteffectKey modulo_keys[] = {
    KEY_SWITCH_LEVEL("modulo", modulo, modulo_type, 0, 0),
    KEY_LEVEL("modulo_type", modulo_type, 0, 0),
    KEY_END,
};

int fx_hue_active(PosteffectState* s) { return posteffect_predicate_rule(s->hue, s->hue_level_gen, s->hue_level, 0); }
const PosteffectKey hue_keys[] = {
    KEY_BARE_LEVEL("hue", hue, hue_level, 0, 383),
    KEY_LEVEL("hue_level", hue_level, 0, 383),
    KEY_GEN("hue_level_gen", hue_level_gen),
    KEY_END,
};

int fx_saturation_active(PosteffectState* s) {
    return posteffect_predicate_rule(s->saturation, s->saturation_level_gen, s->saturation_level, 64);
}
const PosteffectKey saturation_keys[] = {
    KEY_SWITCH_LEVEL("saturation", saturation, saturation_level, 0, 127),
    KEY_LEVEL("saturation_level", saturation_level, 0, 127),
    KEY_GEN("saturation_level_gen", saturation_level_gen),
    KEY_END,
};

int fx_levels_active(PosteffectState* s) {
    // This row has no switch of its own, so its activity follows from the levels. A generator
    // counts even with all levels at 255, because it can supply a lower one.
    return s->red_level < 255 || s->green_level < 255 || s->blue_level < 255 || s->red_level_gen ||
           s->green_level_gen || s->blue_level_gen;
}
// The named steps are truncated shares of 255: 75% is 191.25 and becomes 191, 50% becomes 127 and
// 25% becomes 63.
const PosteffectKey levels_keys[] = {
    KEY_LEVEL("red_level", red_level, 0, 255, .write = WRITE_COLOUR),
    KEY_GEN("red_level_gen", red_level_gen),
    KEY_LEVEL("green_level", green_level, 0, 255, .write = WRITE_COLOUR),
    KEY_GEN("green_level_gen", green_level_gen),
    KEY_LEVEL("blue_level", blue_level, 0, 255, .write = WRITE_COLOUR),
    KEY_GEN("blue_level_gen", blue_level_gen),
    KEY_CONSTANT("red_on", red_level, 255),
    KEY_CONSTANT("red_75%", red_level, 191),
    KEY_CONSTANT("red_50%", red_level, 127),
    KEY_CONSTANT("red_25%", red_level, 63),
    KEY_CONSTANT("red_off", red_level, 0),
    KEY_CONSTANT("green_on", green_level, 255),
    KEY_CONSTANT("green_75%", green_level, 191),
    KEY_CONSTANT("green_50%", green_level, 127),
    KEY_CONSTANT("green_25%", green_level, 63),
    KEY_CONSTANT("green_off", green_level, 0),
    KEY_CONSTANT("blue_on", blue_level, 255),
    KEY_CONSTANT("blue_75%", blue_level, 191),
    KEY_CONSTANT("blue_50%", blue_level, 127),
    KEY_CONSTANT("blue_25%", blue_level, 63),
    KEY_CONSTANT("blue_off", blue_level, 0),
    KEY_ALL3("rgb_level", red_level, green_level, blue_level),
    KEY_END,
};

// Tests the stored level before clamping: 300 counts as active and is then applied as 255.
int fx_gamma_active(PosteffectState* s) { return s->gamma && s->gamma_level != 128; }
const PosteffectKey gamma_keys[] = {
    KEY_SWITCH_LEVEL("gamma", gamma, gamma_level, 0, 255),
    KEY_LEVEL("gamma_level", gamma_level, 0, 255),
    KEY_GEN("gamma_level_gen", gamma_level_gen),
    KEY_END,
};

void fx_hue_fade(const PosteffectFade& f) {
    fade_neutral(f, &S::hue_level, &S::hue, 0);
}

void fx_posterize_fade(const PosteffectFade& f) {
    fade_neutral(f, &S::posterize_level, &S::posterize, 0);
}

void fx_saturation_fade(const PosteffectFade& f) {
    fade_neutral(f, &S::saturation_level, &S::saturation, 64);
}

// The neutral value 128 must stay the level at which fx_gamma_apply returns early.
void fx_gamma_fade(const PosteffectFade& f) {
    fade_neutral(f, &S::gamma_level, &S::gamma, 128);
}

void fx_threshold_fade(const PosteffectFade& f) {
    fade_lerp(f, &S::high_color_r);
    fade_lerp(f, &S::low_color_r);
    fade_lerp(f, &S::high_color_g);
    fade_lerp(f, &S::low_color_g);
    fade_lerp(f, &S::high_color_b);
    fade_lerp(f, &S::low_color_b);
    // The final 0 is the same index as the fade_dir entry fx_threshold_apply reads; dither uses 1
    // in both places. Keep each pair equal, or a row would follow the other's crossfade.
    fade_switched(f, &S::trashhold_level, &S::trashhold, 0);
    // The mix is a choice between two methods with nothing in between, so it is not interpolated.
    fade_half(f, &S::trashhold_mix);
}

void fx_levels_fade(const PosteffectFade& f) {
    fade_lerp(f, &S::red_level);
    fade_lerp(f, &S::green_level);
    fade_lerp(f, &S::blue_level);
}

// Only the settings are faded. strobo_count and strobo_ramp are left alone, so the running phase
// is not reset here.
void fx_strobo_fade(const PosteffectFade& f) {
    fade_lerp(f, &S::strobo_delay);
    fade_half(f, &S::strobo);
    fade_half(f, &S::strobo_xfd);
}

void fx_dither_fade(const PosteffectFade& f) {
    fade_switched(f, &S::dither_level, &S::dither, 1);
    fade_half(f, &S::dither_type);
}

void fx_modulo_fade(const PosteffectFade& f) {
    fade_half(f, &S::modulo_type);
    fade_half(f, &S::modulo);
}

void fx_gray_fade(const PosteffectFade& f) {
    fade_half(f, &S::gray);
}

void fx_nega_fade(const PosteffectFade& f) {
    fade_half(f, &S::nega);
}

// THRESHOLD, POSTERIZE and DITHER: one of the three at a time.
void dither_key(PosteffectState* s) {
    // The other two are cleared even when this press switches dither off.
    s->dither = s->dither ? 0 : 1;
    s->posterize = s->trashhold = 0;
}
// Digit n selects type n - 1, so '5' picks type 4, the random screen.
const PosteffectInputKey dither_input[] = {
    IN_SET_IF(CHORD_RCTRL, '1', dither_type, dither, 0),
    IN_SET_IF(CHORD_RCTRL, '2', dither_type, dither, 1),
    IN_SET_IF(CHORD_RCTRL, '3', dither_type, dither, 2),
    IN_SET_IF(CHORD_RCTRL, '4', dither_type, dither, 3),
    IN_SET_IF(CHORD_RCTRL, '5', dither_type, dither, 4),
    IN_CALL(CHORD_RCTRL, 'D', dither_key),
    IN_END,
};

// THRESHOLD, POSTERIZE and DITHER: one of the three at a time.
void posterize_key(PosteffectState* s) {
    s->posterize = s->posterize ? 0 : 1;
    s->trashhold = s->dither = 0;
}
const PosteffectInputKey posterize_input[] = {
    IN_CALL(CHORD_RCTRL, 'A', posterize_key),
    IN_END,
};

// THRESHOLD, POSTERIZE and DITHER: one of the three at a time.
void trashhold_key(PosteffectState* s) {
    s->trashhold = s->trashhold ? 0 : 1;
    s->posterize = s->dither = 0;
}
const PosteffectInputKey threshold_input[] = {
    IN_CALL(CHORD_RCTRL, 'T', trashhold_key),
    IN_END,
};

const PosteffectInputKey gray_input[] = {
    IN_TOGGLE(CHORD_RCTRL, 'G', gray),
    IN_END,
};

const PosteffectInputKey hue_input[] = {
    IN_TOGGLE(CHORD_RCTRL_SHIFT, 'H', hue),
    IN_END,
};

const PosteffectInputKey saturation_input[] = {
    IN_TOGGLE(CHORD_RCTRL_SHIFT, 'S', saturation),
    IN_END,
};

// Shares the letter A with posterize_input; the different chord keeps them apart.
const PosteffectInputKey gamma_input[] = {
    IN_TOGGLE(CHORD_ALT_RCTRL, 'A', gamma),
    IN_END,
};

const PosteffectInputKey modulo_input[] = {
    IN_TOGGLE(CHORD_ALT_RCTRL, 'U', modulo),
    IN_END,
};

}  // namespace

// The initialisers are positional, so their order must follow PosteffectEntry. The extern
// declarations in the header give these constants external linkage, which a namespace-scope const
// would otherwise lack.
const PosteffectEntry fx_gray_entry = {"GRAY", "gray", fx_gray_apply, fx_gray_active, gray_keys, 12, fx_gray_fade, gray_input};
// No input list is given, so that last member is zero-initialised; STROBO and LEVELS do the same.
const PosteffectEntry fx_nega_entry = {"NEGA", "nega", fx_nega_apply, fx_nega_active, nega_keys, 1, fx_nega_fade};
const PosteffectEntry fx_strobo_entry = {"STROBO", "strobo", fx_strobo_apply, fx_strobo_active, strobo_keys, 2, fx_strobo_fade};
const PosteffectEntry fx_threshold_entry = {"THRESHOLD", "threshold", fx_threshold_apply, fx_threshold_active, threshold_keys, 13, fx_threshold_fade, threshold_input};
const PosteffectEntry fx_posterize_entry = {"POSTERIZE", "posterize", fx_posterize_apply, fx_posterize_active, posterize_keys, 14, fx_posterize_fade, posterize_input};
const PosteffectEntry fx_dither_entry = {"DITHER", "dither", fx_dither_apply, fx_dither_active, dither_keys, 15, fx_dither_fade, dither_input};
const PosteffectEntry fx_modulo_entry = {"MODULO", "modulo", fx_modulo_apply, fx_modulo_active, modulo_keys, 30, fx_modulo_fade, modulo_input};
const PosteffectEntry fx_hue_entry = {"HUE", "hue", fx_hue_apply, fx_hue_active, hue_keys, 18, fx_hue_fade, hue_input};
const PosteffectEntry fx_saturation_entry = {"SATURATION", "saturation", fx_saturation_apply, fx_saturation_active, saturation_keys, 37, fx_saturation_fade, saturation_input};
const PosteffectEntry fx_levels_entry = {"LEVELS", "levels", fx_levels_apply, fx_levels_active, levels_keys, 19, fx_levels_fade};
const PosteffectEntry fx_gamma_entry = {"GAMMA", "gamma", fx_gamma_apply, fx_gamma_active, gamma_keys, 35, fx_gamma_fade, gamma_input};

#endif  // HWY_ONCE
