// The posteffects module: four instances, one per source slot, each with its parameter set, its
// combo runtime and its frame stores, reached only through posteffects_entry.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/generator.h"
#include "gfx/picture.h"
#include "mixer/module.h"

constexpr int POSTEFFECT_INSTANCES = 4;
constexpr int POSTEFFECT_COUNT = 51;  // rows of posteffect_entries, entries of order and pipeline
constexpr int POSTEFFECT_FONTS_MAX = 32;
constexpr int OFFSET_MAPS_MAX = 32;
constexpr int COMBO_SLOTS = 450;
constexpr int POSTEFFECT_LENS_SIZE = 440;  // the lens and twirl window, 440 x 440
constexpr int POSTEFFECT_FADE_DIRS = 9;
// A pass over a run of pixels takes fewer bands when they would hold fewer than this: a band
// costs a wake-up.
constexpr int POSTEFFECT_BAND_PIXELS = 16384;

// One instance's complete parameter set, copied as a whole. Fields whose names begin with a digit
// ("3dsphere", "3dplane") carry the word after the digits: sphere3d_*, plane3d_*.
struct PosteffectState {
    uint8_t allfx_on;
    uint8_t plusfx_on;
    uint8_t plusfx_pos;
    uint8_t nega;
    uint8_t strobo;
    uint8_t strobo_count;
    int32_t strobo_delay;
    uint8_t strobo_xfd;
    uint8_t strobo_ramp_dir;
    int32_t strobo_ramp;  // a byte would wrap for delays of 127 and more (the ramp runs to 2 x delay + 2)
    uint8_t flip_hor, flip_ver;
    uint8_t mirror_hor, mirror_ver;
    uint8_t mirror_hor_cross, mirror_ver_cross;
    uint8_t zoom;
    int32_t zoom_size;
    uint8_t zoom_size_gen;
    int32_t zoom_built_size;
    uint8_t zoom2x;
    int32_t zoom2x_pos_x, zoom2x_pos_y;
    uint8_t zoom2x_mouse;
    uint8_t zoom2x_target;
    uint8_t zoom2x_step;
    uint8_t mosaic;
    int32_t mosaic_size;
    uint8_t mosaic_size_gen;
    uint8_t mosaic_8_16;
    uint8_t mosaic_8_16_type;
    uint8_t vectorize;
    int32_t vectorize_level;
    uint8_t vectorize_level_gen;
    uint8_t vectorize_type;
    uint8_t blur;
    int32_t blur_size;
    uint8_t screenshot_request;
    uint8_t screenshot_shown;
    int32_t pos_x, pos_y;
    int32_t shift_x, shift_y;
    int32_t shift_delay;
    uint8_t gray;
    uint8_t trashhold;
    uint8_t trashhold_mix;
    int32_t trashhold_level;
    uint8_t trashhold_level_gen;
    int32_t high_color_r, low_color_r, high_color_g, low_color_g, high_color_b, low_color_b;
    uint8_t posterize;
    int32_t posterize_level;
    uint8_t posterize_level_gen;
    uint8_t dither;
    uint8_t dither_type;
    int32_t dither_level;
    uint8_t dither_level_gen;
    uint8_t fader_snap;
    uint8_t lens_twirl;
    uint8_t lens_twirl_kind;
    uint8_t font;
    uint8_t font_face;
    uint8_t font_mix;
    int32_t red_level;
    uint8_t red_level_gen;
    int32_t green_level;
    uint8_t green_level_gen;
    int32_t blue_level;
    uint8_t blue_level_gen;
    uint8_t hue;
    int32_t hue_level;
    uint8_t hue_level_gen;
    uint8_t vertical3d;
    uint8_t vertical3d_size_gen;
    uint8_t vertical3d_type;
    int32_t vertical3d_size;
    uint8_t sphere3d;
    uint8_t sphere3d_size_gen;
    uint8_t sphere3d_type;
    int32_t sphere3d_size;
    uint8_t emboss;
    uint8_t emboss_type;
    int32_t emboss_level;
    int32_t emboss_built_level;
    int32_t emboss_x, emboss_y;
    int32_t emboss_built_x, emboss_built_y;
    uint8_t difference;
    uint8_t difference_type;
    uint8_t luma_pixel;
    uint8_t luma_pixel_type;
    int32_t luma_pixel_size;
    uint8_t luma_pixel_size_gen;
    uint8_t luma_blur;
    uint8_t luma_blur_type;
    int32_t luma_blur_size;
    uint8_t luma_blur_size_gen;
    uint8_t emboss_blur;
    int32_t emboss_blur_size;
    uint8_t emboss_blur_size_gen;
    uint8_t pixelate_interpol;
    int32_t pixelate_interpol_size;
    uint8_t pixelate_interpol_size_gen;
    uint8_t offset;
    uint8_t offset_antialias;
    int32_t offset_level;
    int32_t offset_built_level;
    uint8_t offset_level_gen;
    int32_t offset_map;
    int32_t offset_built_map;
    uint8_t gausian;
    int32_t gausian_size;
    uint8_t gausian_size_gen;
    uint8_t sphere_remap;
    uint8_t modulo;
    uint8_t modulo_type;
    uint8_t countour;
    int32_t countour_step;
    uint8_t countour_step_gen;
    uint8_t countour_type;
    uint8_t feedback;
    int32_t feedback_level;
    uint8_t feedback_level_gen;
    uint8_t feedback_level_dir;
    uint8_t feedback_fader;
    uint8_t gapper;
    uint8_t gapper_xfd;
    int32_t gapper_frames;
    int32_t gapper_count;
    uint8_t gapper_phase;
    uint8_t gapper_started;
    uint8_t gamma;
    int32_t gamma_level;
    uint8_t gamma_level_gen;
    uint8_t merge;
    int32_t merge_level;
    uint8_t merge_level_gen;
    uint8_t merge_level_dir;
    uint8_t merge_fader;
    uint8_t merge_swap;
    uint8_t saturation;
    int32_t saturation_level;
    uint8_t saturation_level_gen;
    int32_t fade_position;
    uint8_t fade_dir[POSTEFFECT_FADE_DIRS];
    uint8_t plane3d_angle_control;
    uint8_t histodistort;
    int32_t histodistort_level;
    uint8_t histodistort_level_gen;
    uint8_t tile;
    int32_t tile_size;
    uint8_t tile_size_gen;
    uint8_t kaleido;
    int32_t kaleido_size;
    uint8_t kaleido_size_gen;
    int32_t kaleido_rot;
    int32_t kaleido_pos_x, kaleido_pos_y;
    uint8_t kaleido_type;
    uint8_t anaglyph;
    int32_t anaglyph_level;
    uint8_t anaglyph_level_gen;
    uint8_t anaglyph_type;
    uint8_t plane3d;
    uint8_t plane3d_angle_gen;
    int32_t plane3d_angle_x, plane3d_angle_y, plane3d_angle_z;
    int32_t plane3d_scale;
    int32_t plane3d_pos_x, plane3d_pos_y;
    uint8_t raster;
    uint8_t raster_type;
    uint8_t stretch;
    int32_t stretch_level;
    uint8_t stretch_level_gen;
    uint8_t stretch_type;
    uint8_t copper;
    int32_t copper_level;
    uint8_t copper_level_gen;
    uint8_t copper_type;
    uint8_t copper_shade;
    uint8_t rotate_90;
    uint8_t rotate_90_dir;
    uint8_t rotate_90_fit;
    Generator generators[4];
    int32_t order[POSTEFFECT_COUNT];
    int32_t pipeline[POSTEFFECT_COUNT][2];  // x, y in the chain editor, 0..360; y orders the chain
};

// One instance's combo, autochange and crossfade record.
struct PosteffectRuntime {
    uint8_t marked[COMBO_SLOTS];
    uint8_t selected[COMBO_SLOTS];
    uint8_t autochange;
    int32_t autochange_mode;
    int32_t autochange_time;
    int32_t autochange_last_step;
    uint8_t autochange_fade;
    uint8_t fade_active;
    int32_t fade_target;
    int32_t fade_time;
    int32_t fade_elapsed;
    int32_t fade_position;
    uint8_t fade_by_position;
    uint8_t autochange_fade_delux;
    uint8_t combo_page;
    PosteffectState fade_start;
    int32_t autochange_timer;
    int32_t fade_end_pos_x, fade_end_pos_y;
};

// One instance's frame stores, allocated once by init (a missing one stays null).
struct PosteffectStores {
    uint32_t* screenshot;
    uint32_t* zoom_map;
    uint32_t* offset_map;
    uint32_t* feedback;
    uint32_t* merge;
    uint32_t* gapper[2];
    int32_t* lens_map;   // 440 x 440
    int32_t* twirl_map;  // 440 x 440
    uint8_t* emboss_relief;  // 512 x 512
    int32_t width, height;   // the render size the frame stores were made at
};
constexpr size_t POSTEFFECT_RELIEF_BYTES = 256 * 1024;

struct PosteffectFont {
    uint8_t cell_width;
    uint8_t cell_height;
    int32_t glyph_count;
    uint8_t* glyphs;  // the file's bytes: one bit a pixel, most significant bit leftmost
    char name[9];
    uint8_t luma_map[256];  // brightness to glyph
};

struct OffsetMapPair {
    int32_t* table;  // one byte offset per pixel of the render size
    Picture icon;    // 32 x 24, 8-bit
    Picture x_map, y_map;  // the pair's grey pictures, for the tables of levels below 255
};

// The 17 samples of the mean: the pixel, its eight neighbours, and the pixels two away straight
// and diagonally.
inline constexpr int OFFSET_PAIR_RING[17][2] = {{0, 0},   {-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0},
                                               {-1, 1},  {0, 1},   {1, 1},  {-2, 0}, {2, 0},  {0, -2},
                                               {0, 2},   {-2, -2}, {2, -2}, {-2, 2}, {2, 2}};

// The pixel (x, y) of a w x h pair points at: its own grey values scaled to the frame, or with
// mean the 17-sample mean around it (inside the two-pixel border only).
inline void offset_pair_target(const uint8_t* xm, const uint8_t* ym, int w, int h, int x, int y, bool mean,
                               long long* tx, long long* ty) {
    if (mean && x >= 2 && x < w - 2 && y >= 2 && y < h - 2) {
        int sx = 0, sy = 0;
        for (const auto& d : OFFSET_PAIR_RING) {
            const size_t j = (size_t)(y + d[1]) * w + (x + d[0]);
            sx += xm[j];
            sy += ym[j];
        }
        *tx = (long long)(w - 1) * sx / 4335;
        *ty = (long long)(h - 1) * sy / 4335;
    } else {
        const size_t i = (size_t)y * w + x;
        *tx = (long long)(w - 1) * xm[i] / 255;
        *ty = (long long)(h - 1) * ym[i] / 255;
    }
}

// offset_pair_target of every pixel of row y, into tx[0 .. w) and ty[0 .. w): the means eight
// pixels a step, their quotients from a table.
void offset_pair_targets_row(const uint8_t* xm, const uint8_t* ym, int w, int h, int y, bool mean, int32_t* tx,
                             int32_t* ty);

extern PosteffectState posteffect_working_state;
extern PosteffectRuntime posteffect_runtimes[POSTEFFECT_INSTANCES];
extern PosteffectStores posteffect_stores[POSTEFFECT_INSTANCES];
// Whether the instance's frame stores were made at the current render size: stores of another
// size are never read or written.
int posteffect_stores_fit(int instance);

// Module-wide tables, built by init and read by every chain.
extern PosteffectFont posteffect_fonts[POSTEFFECT_FONTS_MAX];
extern int posteffect_font_count;
extern OffsetMapPair offset_maps[OFFSET_MAPS_MAX];
extern int offset_map_count;
extern uint8_t grey_triple_table[768];
extern int32_t* row_offsets_bytes;   // y x render_width x 4, per row
extern int32_t* row_offsets_pixels;  // y x render_width
extern uint8_t bilinear_corner_weights[4][16][16];  // W00, W10, W01, W11, [fy][fx]
extern uint8_t* difference_table;    // [a][b] = max(a - b, 0), 256 x 256
extern int32_t* polar_rays;          // 512 rays of 512 pixel indices, -1 outside the frame
extern int32_t polar_ray_length[512];
extern int32_t* polar_pixel_ray;     // per pixel: its ray row (angle_512 x 512)
extern int32_t* polar_pixel_distance;
extern uint8_t* divide_tables[17];   // table a (1..16): 1024 a^2 entries, entry j = j / (4 a^2)
extern Picture emboss_light;         // 256 x 256 grey, or no pixels
extern int lens_level, twirl_level;  // one pair for all four instances, 0..255
// The levels each instance's lens and twirl maps were built for: no instance relies on another's rebuild.
extern int lens_built_level[POSTEFFECT_INSTANCES], twirl_built_level[POSTEFFECT_INSTANCES];
extern uint8_t posteffect_gens_all_flag;

// Whether a display has the GUI role: the engine core tells the module before its set-up, and the
// reset then lays out the chain editor.
void posteffects_set_gui_display(int on);
int posteffects_gui_display();

// The dispatcher: messages 0..10 (the module protocol's codes), then the answer: the state size,
// the working state, and for a call with an instance state its screenshot_shown as the result.
void posteffects_entry(uint8_t message, ModuleCall* call);

// The offset-map pair n from two grey pictures of the render size (width x height bytes).
void posteffect_offset_pair_build(OffsetMapPair* pair, const uint8_t* x_map, const uint8_t* y_map, int width,
                                  int height);
// The brightness-to-glyph table of one font.
void fx_font_build_luma_map(PosteffectFont* font);
void fx_lens_build_map(int32_t* map, int width, int height, float strength);
void fx_twirl_build_map(int32_t* map, int width, int height, float strength);

// ---- the effect table and the chain (posteffects/effect_table.cpp) ----

// Every apply takes the chain's call: *frame is the picture, params the instance state, slot the
// instance. A family file (posteffects/fx_<family>.cpp) defines fx_<key>_apply with this shape
// beside the row's descriptor fx_<key>_entry.
using PosteffectApply = void (*)(ModuleCall* call);
// A predicate may write the state (GAPPER reloads its counter while off).
using PosteffectPredicate = int (*)(PosteffectState* state);

struct PosteffectKey;   // posteffects/effect_keys.h
struct PosteffectFade;  // posteffects/fade_rules.h
struct PosteffectInputKey;
using PosteffectFadeRule = void (*)(const PosteffectFade& fade);

// A posteffect's descriptor, defined in its family's file beside its apply: what the chain, the
// parameter lines and the pages know of it. Adding a row is its descriptor and its line in
// posteffect_entries.
struct PosteffectEntry {
    const char* title;
    const char* key;
    PosteffectApply apply;
    PosteffectPredicate predicate;
    const PosteffectKey* keys;  // its parameter lines, read by name and written in this order; null: none
    int write_order;            // where its lines stand among the rows' when a state is written (0: none)
    PosteffectFadeRule fade;    // its fields' step of a combo crossfade; null: none
    const PosteffectInputKey* input;  // its key chords; null: none
};
extern const PosteffectEntry posteffect_entries[POSTEFFECT_COUNT + 1];

// on set and (a generator chosen or the level off its neutral value).
int posteffect_predicate_rule(uint8_t on, uint8_t gen, int32_t level, int32_t neutral);
// Whether row r runs on this state: its apply exists and its predicate answers 1.
int posteffect_row_active(int row, PosteffectState* state);
// The row index of a row key, -1 when none.
int posteffect_row_of_key(const char* key);

// The working level of a row: the stored level, or the touch pad's (76, 77), or generator gen
// (1..4) of the instance's generators added; always within lo..hi.
int posteffect_level(ModuleCall* call, int32_t* level, uint8_t gen, int lo, int hi);

// Message 4.
void posteffects_run_chain(ModuleCall* call);

// ---- parameter lines (posteffects/params.cpp) ----
void posteffects_read_params(ModuleCall* call);
void posteffects_write_params(ModuleCall* call);
// The working state to the defaults and the runtime and three stores of the call's instance
// cleared (message 1); "init" and "reset" use it too.
void posteffects_reset(ModuleCall* call);

// ---- chain editor layout, order sort, combo labels (posteffects/chain_layout.cpp) ----
void posteffect_chain_layout(PosteffectState* state);
// Stable: rows with equal y keep their order. Touches only the state it is given.
void posteffect_order_sort(PosteffectState* state);

// The combo slots (index COMBO_SLOTS is the default set: only its snapshot is used).
struct ComboSlot {
    uint8_t used;
    char name[64];
    char desc[67];
    Picture label;  // 8-bit, the name's width x 7
    Picture icon;   // 64 x 24, 32-bit
    PosteffectState* snapshot;
};
extern ComboSlot combo_slots[COMBO_SLOTS + 1];
extern int combo_used_count;
void combo_name_label(int slot);
void combo_slots_clear();
void combo_load_all();
// The command "combo": slot = the instance, line = "select,...", "apply,...", "autochange,..." ...
void combo_command(ModuleCall* call);
// Applies combo slot 0..COMBO_SLOTS to the working state for the instance: at once, or as a
// crossfade when the instance's autochange_fade is on.
void combo_start(int instance, int slot);
// combo_start for the instance's own state: loaded into the working state, started, stored.
void combo_apply(int instance, int slot);
// The working state becomes the slot's snapshot, its built sizes unknown.
void combo_load_settings(int slot);
// Message 2: crossfade, scroll, autochange and generators of the call's instance state.
void posteffects_tick(ModuleCall* call);
// One crossfade step of the instance into the working state.
void combo_fade_step(int instance);
// The blend itself: w from s toward g at tick t of T, the scroll toward (end_x, end_y).
void combo_fade_blend(PosteffectState* w, const PosteffectState& s, const PosteffectState& g, int t, int T,
                      int end_x, int end_y, int delux);
// The operator's save: the working state into the lowest free slot with the GUI's name and
// description, its icon cut from main_screen at the mouse; the slot, or -1.
int combo_save(const char* name, const char* desc, int mouse_x, int mouse_y, int instance);
// The slot's combo file and icon in "dat\vellantrope\combos\"; 0, or -1 (logged).
int combo_write_file(int slot);
void combo_line_writer(const char* line);
// Frees the slots marked in the instance's runtime; no runtime keeps a selection of or a fade to them.
void combo_delete_marked(int instance);
int combo_page_get(int instance);
void combo_page_set(int instance, int page);
// Message 3: key chords, the mouse and the controller knobs on the call's instance state.
void posteffects_input(ModuleCall* call);
// The combo page's settings of an instance's runtime, read and set through here (each clamped to
// its range: switches 0/1, times 1..255, mode 0..3, position 0..255).
enum ComboSetting {
    COMBO_SETTING_AUTOCHANGE = 0,
    COMBO_SETTING_AUTOCHANGE_TIME = 1,
    COMBO_SETTING_AUTOCHANGE_MODE = 2,
    COMBO_SETTING_FADE = 3,
    COMBO_SETTING_FADE_TIME = 4,
    COMBO_SETTING_FADE_POSITION = 5,
    COMBO_SETTING_FADE_BY_POSITION = 6,
    COMBO_SETTING_FADE_DELUX = 7,
};
int combo_setting_get(int instance, int setting);
void combo_setting_set(int instance, int setting, int value);
// The combo grid's marks for deletion.
int combo_marked(int instance, int slot);
void combo_mark_set(int instance, int slot, int on);
