// The colour rows: grey, negative, strobe, threshold, posterize, dither, modulo, hue, saturation,
// levels and gamma. Each changes a pixel from its own value (dither and modulo also from its
// position), in place on the call's frame.
//
// Kernels work on render_width x render_height pixels unless they take a count (-1 = whole frame).
// Every form gives the bytes of the scalar references in fx_colour_scalar.
#pragma once
#include <cstdint>

#include "base/forms.h"
#include "mixer/module.h"
#include "posteffects/posteffects.h"

void fx_gray_apply(ModuleCall* call);
void fx_nega_apply(ModuleCall* call);
void fx_strobo_apply(ModuleCall* call);
void fx_threshold_apply(ModuleCall* call);
void fx_posterize_apply(ModuleCall* call);
void fx_dither_apply(ModuleCall* call);
void fx_modulo_apply(ModuleCall* call);
void fx_hue_apply(ModuleCall* call);
void fx_saturation_apply(ModuleCall* call);
void fx_levels_apply(ModuleCall* call);
void fx_gamma_apply(ModuleCall* call);

// B, G and R inverted (XOR 0x00FFFFFF), alpha kept.
void fx_nega_kernel(uint32_t* frame);
// Hue rotation by level 0..383 through the blend table coltab; 0 (or no coltab) leaves the pixels.
void fx_hue_kernel(uint32_t* frame, int level, int count);
// The modulo pattern of the column and row ramps; frames narrower or lower than 4 pixels are left
// as they are (the ramps divide by half the size less one).
void fx_modulo_kernel(uint32_t* frame);

// What a hue level comes to: two rows of coltab, each read through a channel order (0 as is,
// 1 B<-R G<-B R<-G, 2 B<-G G<-R R<-B), added per channel.
struct FxHuePlan {
    int level;
    int row_a, order_a;
    int row_b, order_b;
    int formula;  // both rows hold v x k / 127, so the arithmetic form gives the table's bytes
};
FxHuePlan fx_hue_plan(int level);
void fx_hue_run(uint32_t* frame, const FxHuePlan* plan, int count);

// A per-channel byte table over B, G and R (alpha kept), with the pair tables the fast path reads:
// pair_low[G << 8 | B] and pair_high[A << 8 | R] hold both bytes of a 16-bit half already mapped.
struct FxChannelTable {
    uint8_t t[256];
    uint16_t pair_low[65536];
    uint16_t pair_high[65536];
};
void fx_channel_table_fill(FxChannelTable* table);  // the pair tables from t
void fx_channel_table_apply(uint32_t* frame, const FxChannelTable* table);

// t[v] = level x floor(v / level); level 1..255.
void fx_posterize_table(uint8_t* t, int level);
void fx_posterize_kernel(uint32_t* frame, int level);
// t[i] = trunc(255 x (i / 255)^(1 / g)), g from level 0..255 (128 = identity).
void fx_gamma_table(uint8_t* t, int level);

// The screen of dither_type 0..3 (4 is drawn from the process-wide generator), each entry moved
// towards 128 by level 0..128, written row by row: entry (x, y) at screen[period x y + x].
// Returns the period (4, 8 or 16), or 0 for a type without a screen.
int fx_dither_screen(uint8_t* screen, int type, int level);
// Pixel = high when the screen entry is below floor((B + G + R) / 3), else low.
void fx_dither_kernel(uint32_t* frame, const uint8_t* screen, int period, uint32_t low, uint32_t high);

// GRAY, THRESHOLD (per channel) and LEVELS on the frame with the bytes of mmx_gray,
// mmx_threshold_channels and mmx_scale (an odd last pixel left as those leave it), in one pass
// in bands through the colour form in force. NEGA and POSTERIZE go in bands the same way.
void fx_gray_kernel(uint32_t* frame);
void fx_threshold_channels_kernel(uint32_t* frame, int level, uint32_t colour_low, uint32_t colour_high);
void fx_scale_kernel(uint32_t* frame, uint32_t colour);

// The forms of the colour kernels on n pixels. The streaming ones go together in one row:
// posterize takes level 2..255, threshold t = 255 - level.
struct FxColourOps {
    void (*nega)(uint32_t* p, int n);
    void (*posterize)(uint32_t* p, int n, int level);
    void (*gray)(uint32_t* p, int n);
    void (*threshold)(uint32_t* p, int n, int t, uint32_t low, uint32_t high);
    void (*scale)(uint32_t* p, int n, uint32_t colour);
};
using FxHueFn = void (*)(uint32_t* p, int n, const FxHuePlan* plan);
using FxChannelTableFn = void (*)(uint32_t* p, int n, const FxChannelTable* table);
// One row of MODULO's pattern: ry the row ramp's value, columns the column ramp.
using FxModuloRowFn = void (*)(uint32_t* p, const uint8_t* columns, uint32_t ry, int w);
// w pixels of one row of DITHER from column x0 on: screen_row the screen's row, mask its period - 1
// (3, 7 or 15).
using FxDitherRowFn = void (*)(uint32_t* p, const uint8_t* screen_row, int mask, int x0, int w, uint32_t low,
                               uint32_t high);

#if defined(__x86_64__) || defined(__i386__)
constexpr int FX_COLOUR_FORMS = 3, FX_HUE_FORMS = 4, FX_CHANNEL_TABLE_FORMS = 3, FX_MODULO_ROW_FORMS = 2,
              FX_DITHER_ROW_FORMS = 2;
#else
constexpr int FX_COLOUR_FORMS = 1, FX_HUE_FORMS = 1, FX_CHANNEL_TABLE_FORMS = 2, FX_MODULO_ROW_FORMS = 1,
              FX_DITHER_ROW_FORMS = 1;
#endif
extern const Form<const FxColourOps*> fx_colour_forms[FX_COLOUR_FORMS];
extern const Form<FxHueFn> fx_hue_forms[FX_HUE_FORMS];
extern const Form<FxChannelTableFn> fx_channel_table_forms[FX_CHANNEL_TABLE_FORMS];
extern const Form<FxModuloRowFn> fx_modulo_row_forms[FX_MODULO_ROW_FORMS];
extern const Form<FxDitherRowFn> fx_dither_row_forms[FX_DITHER_ROW_FORMS];

namespace fx_colour_scalar {
void fx_nega_kernel(uint32_t* frame);
void fx_hue_run(uint32_t* frame, const FxHuePlan* plan, int count);
void fx_channel_table_apply(uint32_t* frame, const uint8_t* t);
void fx_posterize_kernel(uint32_t* frame, int level);
}  // namespace fx_colour_scalar

// The rows' descriptors (posteffect_entries).
extern const PosteffectEntry fx_gray_entry;
extern const PosteffectEntry fx_nega_entry;
extern const PosteffectEntry fx_strobo_entry;
extern const PosteffectEntry fx_threshold_entry;
extern const PosteffectEntry fx_posterize_entry;
extern const PosteffectEntry fx_dither_entry;
extern const PosteffectEntry fx_modulo_entry;
extern const PosteffectEntry fx_hue_entry;
extern const PosteffectEntry fx_saturation_entry;
extern const PosteffectEntry fx_levels_entry;
extern const PosteffectEntry fx_gamma_entry;
