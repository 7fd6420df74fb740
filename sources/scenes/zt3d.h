// zt-3d: the 3D object viewer. Up to two models a slot, each placed and animated by its own
// parameters and drawn in textured, flat, wireframe and dot passes; lines and dots join the two.
#pragma once
#include <cstdint>

#include "base/frame.h"
#include "gfx/model3d.h"
#include "gfx/picture.h"
#include "mixer/dot_sprites.h"
#include "mixer/module.h"

constexpr int ZT3D_MAX_MODELS = 100;
constexpr int ZT3D_MAX_SEQUENCES = 20;  // sequences numbered 0..20
constexpr int ZT3D_SEQUENCE_STEPS = 20;
constexpr int ZT3D_MAX_TEXTURES = 256;
constexpr int ZT3D_MAX_DOTS = 16384;
constexpr int ZT3D_SLOTS = 4;
constexpr const char* ZT3D_LIST = "3dview\\list.txt";

enum Zt3dRole : int { ZT3D_SOURCE = 0, ZT3D_WORK1, ZT3D_WORK2, ZT3D_ROLES };

// Placement of one axis: position, wobble period (ms), wobble amplitude.
struct Zt3dAxisPos {
    int32_t pos, period, amp;
};
// Rotation of one axis: angle (1/1024 turn), wobble period (ms), wobble amplitude, spin period (ms).
struct Zt3dAxisRot {
    int32_t angle, period, amp, spin;
};

// What each of the two models has: the first model's fields carry the plain keys, the second's
// the keys with 2 in their names.
struct Zt3dModelParams {
    int32_t model;
    int32_t txt;  // texture list position, or -1..-4 the live picture of slot 0..3
    int32_t line; // 1 solid wireframe, n > 1 dotted with step n
    uint8_t tmap, on, flat;
    int32_t flat_level;
    uint8_t dots;
    int32_t alfa, dots_alfa;
    int32_t scale, scale_time, scale_amp;  // 2048 = 1
    int32_t hor_s, hor_e;
    Zt3dAxisPos pos[3];
    Zt3dAxisRot rot[3];
};

struct Zt3dParams {
    Zt3dModelParams m1;
    int32_t pos_add[3];        // drift: one unit per that many ms (0 = none)
    int32_t pos_add_start[3];  // show time at which the drift key was read
    Zt3dModelParams m2;
    uint8_t merge_on, merge_dir;
    int32_t merge_line, merge_skip, merge_alfa;
    uint8_t merge_dots;
    int32_t merge_dots_alfa;
    uint8_t keep_bg, clear_bg;
    int32_t levels;
    uint8_t col[5][3];  // R, G, B: wireframe 1, wireframe 2, merge lines, flat 1 (and discs), flat 2
    uint8_t overlay;
    uint8_t fft_distort;
    int32_t distort_level, distort_type, distort_style;
    uint8_t distort_component, distort_dir;  // axis bits 4 x, 2 y, 1 z
    uint8_t obj_morph;
    int32_t obj_morph_type;  // 0 twist, 1 pulse
    int32_t obj_morph_level, obj_morph_speed;
    int32_t morph_start;
};


struct Zt3dMorphSequence {
    int32_t start_time;  // show time when first drawn; -1 until then
    int32_t step_count;
    int32_t duration[ZT3D_SEQUENCE_STEPS];
    int32_t model[ZT3D_SEQUENCE_STEPS];
};

struct DotListEntry {
    int32_t x, y, x2, y2;
    uint8_t kind;  // 0 line, 1 dotted line, 2 sprite, 3 faded disc
    uint8_t colour;
    uint8_t alpha;
    uint8_t size;
    uint8_t rgb[3];
};

// The model store: every model three times (source, work 1, work 2) per slot.
struct Zt3dStore {
    int32_t count;
    Model3d models[ZT3D_MAX_MODELS][ZT3D_ROLES][ZT3D_SLOTS];
    int32_t sequence_of[ZT3D_MAX_MODELS];  // -1 plain
    int32_t sequence_count;
    Zt3dMorphSequence sequences[ZT3D_MAX_SEQUENCES + 1];
    Picture* textures[ZT3D_MAX_TEXTURES];
    int32_t texture_count;
};
extern Zt3dStore zt3d_store;

// What the face callbacks of one slot's pass read.
struct Zt3dPass {
    int32_t alpha;
    int32_t line_type;
    const uint8_t* colour;
    int32_t flat_level;
    DotStyle dot;
    int32_t time;
};
struct Zt3dSlot {
    Zt3dPass pass;
    DotListEntry dots[ZT3D_MAX_DOTS];
    int32_t dot_count;
    Picture live[2];  // the live textures of the two models
};
extern Zt3dSlot zt3d_slots[ZT3D_SLOTS];
// Each slot's kept frame (keep_bg).
inline constexpr uint32_t* (&zt3d_slot_frames)[FRAME_SLOTS] = per_slot_frames.kept[SLOT_KEEPER_ZT3D];

// Models, list and morphs.
void zt3d_store_free();
// Reads the list text into the store (the models loaded through model3d_load).
void zt3d_parse_list(const char* text, int size);
int zt3d_load(ModuleCall* call);
int zt3d_post_load(ModuleCall* call);
Object3d* zt3d_object(int model, int role, int slot);  // null without one
int zt3d_sequence_run(int slot, int shown, int t);     // 1 when a step was written
void zt3d_morph_sequence_step(int slot, int shown, int from, int to, int t, int duration);
void zt3d_fft_distort(const Zt3dParams* p, int model, int slot, int in_place, int t);
void zt3d_morph_twist(const Zt3dParams* p, int model, int slot, int in_place, int t);
void zt3d_morph_pulse(const Zt3dParams* p, int model, int slot, int in_place, int t);

// Parameters and keys.
void zt3d_defaults(Zt3dParams* p);
int zt3d_read_param(ModuleCall* call);
int zt3d_write_params(ModuleCall* call);
int zt3d_key(ModuleCall* call);

// Rendering.
int zt3d_fill_textured(uint32_t* frame, int context, Face3d* face);
int zt3d_fill_flat(uint32_t* frame, int context, Face3d* face);
int zt3d_fill_flat_blend(uint32_t* frame, int context, Face3d* face);
int zt3d_fill_wire(uint32_t* frame, int context, Face3d* face);
int zt3d_collect_dots(uint32_t* frame, int context, Face3d* face);
void zt3d_draw_dots(uint32_t* frame, int slot, const Zt3dParams* p);
// Appends a sprite dot unless the list holds one alike; 0 when the list is full.
int zt3d_dot_add(Zt3dSlot* s, int x, int y, int colour, int alpha, int size);
// Colour and size index of a dot style at time t for a phase i (face or vertex number) and a camera z.
int zt3d_dot_colour(const DotStyle* d, int t, int i);
int zt3d_dot_size(const DotStyle* d, int t, int i, float cz);
int zt3d_frame(ModuleCall* call);

// The panel's helpers: the five colour widgets copied into col1..col5; the model bars' maximum
// set to the model count - 1 (also at load); the first or the second model's spin periods zeroed.
struct GuiButtonRecord;
struct GuiRgbRecord;
void zt3d_apply_colour_widgets(GuiRgbRecord* picked);
void zt3d_set_model_ranges();
void zt3d_reset_rot1(int mode, GuiButtonRecord* button);
void zt3d_reset_rot2(int mode, GuiButtonRecord* button);

void zt3d_dispatch(uint8_t message, ModuleCall* call);
