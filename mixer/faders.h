// The three faders: each fader's own fields, the call record a transition gets, the fader maps, the
// luma ramp sets, the colour-key set, the making of the slots' front and back frames (kept by the
// frame floor), and switching a fader's transition and passing operator input to it. The
// transitions themselves are in mixer/transitions.h.
#pragma once
#include <cstdint>

#include "base/frame.h"  // slot_frames: per slot a front [0] and a back [1] frame
#include "gfx/picture.h"

struct InputState;
struct FaderGroup;

constexpr int FADER_ARG_MAX = 30;  // as the mixer's name and argument texts

// One fader's own fields of MixerState: faders 2 and 3 run on theirs, not on fader 1's.
struct FaderFields {
    char* name;
    char* argument;
    FaderGroup* group;              // outline, rotation byte, sequence
    int32_t* level;                 // cross_fade, cross_fade2, cross_fade3
    int32_t* key_level;
    int32_t* map;                   // index of its fader map
    int32_t* map_3rd;               // fader 1 only: slot right's luma as the map; null for faders 2 and 3
    uint8_t* outline_colour;        // R, G, B of its outline this frame
    int zone;                       // the preview zone whose mouse the transition sees
    uint8_t which;                  // 1 for faders 1 and 2, 2 for fader 3
    const char* param_event;        // timeline event of a changed argument
};
// Fader 1, 2 or 3; any other number is fader 1.
const FaderFields* fader_fields(int fader);

// What a fader hands its transition.
struct FaderCall {
    int32_t level;                  // 0..255
    char argument[FADER_ARG_MAX];   // the fader's argument text; a transition may rewrite it
    uint8_t which;                  // 1 for faders 1 and 2, 2 for fader 3
    InputState* event;              // command 3 only
    // Command 3 only: the key level of the fader that passes the input, so that the key-level
    // keys change that fader and not fader 1.
    int32_t* key_level;
    const FaderFields* fader;  // the fader that calls; null: fader 1
};

// Transition commands.
constexpr uint8_t FADER_CMD_MIX = 0;
constexpr uint8_t FADER_CMD_SELECT = 1;    // it becomes a fader's transition
constexpr uint8_t FADER_CMD_DESELECT = 2;  // it stops being one
constexpr uint8_t FADER_CMD_INPUT = 3;     // an operator event

// The two inputs of the fader that runs now; the mixer frame sets them before each fader.
// A transition asks A first, then B; its result goes into A's frame.
extern uint32_t* (*fader_input_a)();
extern uint32_t* (*fader_input_b)();
uint32_t* fader_get_none();  // no input: null

// Fader maps: 8-bit pictures of the render size, each with a 32 x 24 thumbnail.
constexpr int FADER_MAPS_MAX = 36;
constexpr int FADER_THUMB_W = 32;
constexpr int FADER_THUMB_H = 24;
struct FaderMap {
    uint8_t key;  // upper case; the letter that picks the map with Shift in a mix zone
    Picture map;
    Picture thumbnail;
};

// Luma ramp sets: indexed by luma index i = 2 x level + (B + G + R) / 3, 0..767. The blend and
// shade tables hold three equal entries per index, so entry 6 x level + B + G + R is index i.
constexpr int LUMA_RAMP_SETS = 7;  // 0..3 for sources and posteffects, 4 + which for the transitions
constexpr int LUMA_INDICES = 768;
constexpr int LUMA_RAMP_ENTRIES = 3 * LUMA_INDICES;
struct LumaRampSet {
    uint32_t blend[LUMA_RAMP_ENTRIES];  // level 0..255 in both 16-bit halves
    int32_t shade[LUMA_RAMP_ENTRIES];   // 8.8 levels 0..127 x 256
    int32_t level[LUMA_INDICES];        // 8.8 levels 0..127 x 256
};
extern LumaRampSet luma_ramp_sets[LUMA_RAMP_SETS];

// Colour-key set: one byte per colour of 6 bits a channel.
constexpr int COLORKEY_COLOURS = 1 << 18;
inline int colorkey_index(uint32_t pixel) {
    return (int)((pixel >> 2) & 63) | (int)((pixel >> 10) & 63) << 6 | (int)((pixel >> 18) & 63) << 12;
}

// The faders' own record.
struct FaderState {
    FaderMap maps[FADER_MAPS_MAX];
    int32_t map_count;
    uint8_t* colorkey_set;       // COLORKEY_COLOURS bytes, 1 = transparent
    uint8_t* map_3rd;            // luma of slot right, one byte per pixel (the map transitions' third map)
};
extern FaderState faders;

// Start-up, engine thread: the maps from "vellantrope\fadermaps\list.txt", the slot frames, ramp
// sets 0..3 and the colour-key set.
void faders_init();

// The list file's text, as faders_init reads it; maps are loaded from "vellantrope\fadermaps\".
void fader_maps_read_list(const char* text, int size);
// Frees every map (faders_init starts with it; fuzzing between inputs).
void fader_maps_free();
// Takes over a picture as the next map: only an 8-bit picture of the render size is taken (else
// it is freed, with a log line). 1 when taken.
int fader_map_add(uint8_t key, Picture* picture, const char* name);
int fader_map_count();          // maps that loaded
int fader_map_key(int index);   // key character of a map, 0 outside the list
// The map a mixer index names, limited to the maps that loaded; null when none loaded.
FaderMap* fader_map_get(int index);

// A frame captured into map `index` (the posteffects' fader snap): each map byte becomes
// sum_to_grey[B + G + R] of its pixel (768 entries), and with `thumbnail` set the map's thumbnail
// is made again. 0, with nothing written, when the index names no map of the render size.
int fader_map_capture(int index, const uint32_t* frame, const uint8_t* sum_to_grey, int thumbnail);

// Ramp set `set` with softness s (0..127): larger s makes the ramp between the ends steeper.
void luma_ramp_build(int set, int softness);

// Switch a fader's transition by name (an unknown name deselects the old one, and the fader keeps
// its name). Command "fader", the mixer keys and the operator GUI.
void fader1_select(const char* name);
void fader2_select(const char* name);
void fader3_select(const char* name);
// The current input event to the fader's transition; -1 when the fader has none.
int fader1_input();
int fader2_input();
int fader3_input();
