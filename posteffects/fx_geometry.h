// The frame geometry rows (ROTATE 90, FLIP, MIRROR, MIRROR SMOOTH, ZOOM2X, ZOOM, TILE, SHIFT), the
// conventions every row shares (the combo crossfade blend) and the kernels other families call.
// Frames are render_width x render_height pixels; every kernel takes its frames from its arguments.
#pragma once
#include <cstdint>

#include "base/forms.h"
#include "mixer/module.h"
#include "posteffects/posteffects.h"

// Fills the n outermost rows and columns from their mirror images inside: for i below n row i
// takes row 2n-1-i and row H-1-i takes row H-2n+i (columns n..W-1-n), then in every row column j
// takes column 2n-1-j and column W-1-j takes column W-2n+j. Nothing for n < 1 or 2n beyond the
// frame's width or height (the mirror images would lie outside it).
void fx_fill_border(uint32_t* frame, int n);
// Its rows y0 .. y1 - 1 where the frame has at least 3n rows: each once the frame's row is final,
// and a border row once the inner row it copies (2n - 1 - y from the top, the same from the
// bottom) is.
void fx_fill_border_rows(uint32_t* frame, int n, int y0, int y1);

// One channel of a render_width row (every fourth byte from src and dst). d is reduced into
// 0..W-1; when d < W - d the channel moves left by d and the last d outputs are 0, otherwise it
// moves right by W - d and the first W - d outputs are 0. src and dst are different rows.
void row_shift_zero(const uint8_t* src, uint8_t* dst, int d);

// The crossfade convention of the rows whose switch a combo crossfade moves: with fade_dir entry
// `entry` not 0, fx_fade_save keeps the incoming frame in `copy` and answers it; fx_fade_blend then
// blends the copy back over the row's result with mmx_blend_const at fade_position (switching
// off, entry 1) or 255 - fade_position (switching on, entry 2). A null copy blends nothing.
uint32_t* fx_fade_save(ModuleCall* call, int entry, uint32_t* copy);
void fx_fade_blend(ModuleCall* call, int entry, const uint32_t* copy);

// The instance's zoom index map for side margin a (one byte offset per pixel), and the scaling of
// the rectangle x0..x1 x y0..y1 of *frame over the whole frame into the slot's work frame, which
// is then exchanged with *frame. The rectangle is held inside the frame.
void fx_zoom_build_map(int slot, int a);
// The gather through such a map (mmx_gather's bytes, faster), dst and src whole frames.
void fx_zoom_gather(uint32_t* dst, const uint32_t* src, const uint32_t* map);
void fx_zoom_rect(uint32_t** frame, int slot, int x0, int y0, int x1, int y1);
// Cross-fades the n outermost columns and rows so that opposite edges match, in place.
void fx_tile_kernel(uint32_t* frame, int n);

// The rows' applies (posteffect_entries).
void fx_rotate_90_apply(ModuleCall* call);
void fx_flip_apply(ModuleCall* call);
void fx_mirror_apply(ModuleCall* call);
void fx_mirror_smooth_apply(ModuleCall* call);
void fx_zoom2x_apply(ModuleCall* call);
void fx_zoom_apply(ModuleCall* call);
void fx_tile_apply(ModuleCall* call);
void fx_shift_apply(ModuleCall* call);

// The reversing and transposing kernels, with their scalar references for the tests.
void fx_flip_rows(uint32_t* frame);                          // every row reversed in place
void fx_mirror_rows(uint32_t* frame);                        // right half = mirror of the left half
void fx_rotate_square(uint32_t* dst, const uint32_t* src, int dir);  // the centred H x H square
void fx_zoom2x_double(uint32_t* dst, const uint32_t* src, int x0, int y0);
// MIRROR SMOOTH's horizontal band through the blend table, in place (width above 256); the wide
// form takes the arithmetic way when every table row is the formula v k / 127.
void fx_mirror_smooth_hor(uint32_t* frame);
using FxMirrorSmoothFn = void (*)(uint32_t* frame);
#if defined(__x86_64__) || defined(__i386__)
constexpr int FX_MIRROR_SMOOTH_FORMS = 2;
#else
constexpr int FX_MIRROR_SMOOTH_FORMS = 1;
#endif
extern const Form<FxMirrorSmoothFn> fx_mirror_smooth_forms[FX_MIRROR_SMOOTH_FORMS];
namespace fx_geometry_scalar {
void fx_mirror_smooth_hor(uint32_t* frame);
void fx_flip_rows(uint32_t* frame);
void fx_mirror_rows(uint32_t* frame);
void fx_rotate_square(uint32_t* dst, const uint32_t* src, int dir);
void fx_zoom2x_double(uint32_t* dst, const uint32_t* src, int x0, int y0);
}  // namespace fx_geometry_scalar

// The rows' descriptors (posteffect_entries).
extern const PosteffectEntry fx_rotate_90_entry;
extern const PosteffectEntry fx_flip_entry;
extern const PosteffectEntry fx_mirror_entry;
extern const PosteffectEntry fx_mirror_smooth_entry;
extern const PosteffectEntry fx_zoom2x_entry;
extern const PosteffectEntry fx_zoom_entry;
extern const PosteffectEntry fx_tile_entry;
extern const PosteffectEntry fx_shift_entry;
