// The parameter-line keys of the posteffect rows. Each row's descriptor (PosteffectEntry, in its
// family's file) holds one table of them, in the order its lines are written; the one reader and
// the one writer in posteffects/params.cpp run from these tables.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "posteffects/posteffects.h"

struct PosteffectWord {
    const char* word;
    int value;
};

// The rows' word lists, value i at place i: the key tables read and write them, the GUI pages'
// selectors show them.
inline constexpr PosteffectWord fader_words[] = {{"cross", 0},     {"lumakey", 1},    {"lumashade", 2},
                                                 {"colorize", 3},  {"add", 4},        {"addsatur", 5},
                                                 {"dif", 6},       {"offset", 7},     {"lumacut", 8},
                                                 {"lumacutinv", 9}, {nullptr, 0}};
inline constexpr PosteffectWord luma_words[] = {
    {"light_luma", 0}, {"dark_luma", 1}, {"light_rgb", 2}, {"dark_rgb", 3}, {nullptr, 0}};
inline constexpr PosteffectWord relief_words[] = {{"normal", 0}, {"light", 1}, {"shadow", 2}, {nullptr, 0}};
inline constexpr PosteffectWord mix_words[] = {{"luma", 0}, {"rgb", 1}, {nullptr, 0}};
inline constexpr PosteffectWord dir_words[] = {{"up", 0}, {"down", 1}, {nullptr, 0}};
inline constexpr PosteffectWord countour_words[] = {{"cntr_luma", 0}, {"light_luma", 1}, {"dark_luma", 2}, {"cntr_rgb", 3},
                                                    {"light_rgb", 4}, {"dark_rgb", 5},   {nullptr, 0}};
inline constexpr PosteffectWord vertical_words[] = {{"line_luma", 0}, {"line_rgb", 1}, {"wire_luma", 2},
                                                    {"wire_rgb", 3},  {"alfa_luma", 4}, {nullptr, 0}};
inline constexpr PosteffectWord copper_words[] = {{"left", 0},   {"right", 1},      {"top", 2},         {"bottom", 3},
                                                  {"all", 4},    {"left_right", 5}, {"top_bottom", 6}, {nullptr, 0}};
inline constexpr PosteffectWord sphere_words[] = {{"light", 0}, {"dark", 1}, {nullptr, 0}};
inline constexpr PosteffectWord axis_words[] = {{"x", 0}, {"y", 1}, {"z", 2}, {nullptr, 0}};
inline constexpr PosteffectWord stretch_words[] = {{"hor", 0}, {"ver", 1}, {"skew_hor", 2}, {"skew_ver", 3},
                                                   {nullptr, 0}};
inline constexpr PosteffectWord kaleido_words[] = {{"v1", 0}, {"v2", 1}, {nullptr, 0}};
inline constexpr PosteffectWord vectorize_words[] = {{"wire_luma", 0}, {"flat_luma", 1}, {nullptr, 0}};
inline constexpr PosteffectWord anaglyph_words[] = {{"r-b", 0}, {"r-g", 1}, {nullptr, 0}};

// A field of the state: its offset and its width (1 for the u8 fields, 4 for the i32 ones).
struct PosteffectField {
    uint16_t offset;
    uint8_t size;  // 0: no field
};
#define PK_FIELD(name) \
    PosteffectField { (uint16_t) offsetof(PosteffectState, name), (uint8_t)sizeof(PosteffectState::name) }

inline int posteffect_field_get(const PosteffectState* s, PosteffectField f) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(s) + f.offset;
    if (f.size == 1) return *p;
    int32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

inline void posteffect_field_set(PosteffectState* s, PosteffectField f, int value) {
    uint8_t* p = reinterpret_cast<uint8_t*>(s) + f.offset;
    if (f.size == 1) {
        *p = (uint8_t)value;
    } else if (f.size == 4) {
        int32_t v = value;
        memcpy(p, &v, sizeof v);
    }
}

enum KeyForm : uint8_t {
    KEY_FORM_SWITCH,             // on/1/empty 1, off/0 0, anything else unchanged
    KEY_FORM_SWITCH_KEEP_EMPTY,  // the same, an empty value unchanged
    KEY_FORM_SWITCH_PLUS,        // off/0 0, anything else 1; words set the type from value 1
    KEY_FORM_SWITCH_LEVEL,       // off/0, on/1, or on with a level and a type word in value 2
    KEY_FORM_SWITCH_LEVEL_BARE,  // the same, an empty value also sets the level
    KEY_FORM_LEVEL,
    KEY_FORM_GEN,
    KEY_FORM_WORD,
    KEY_FORM_FLAG,
    KEY_FORM_CONSTANT,
    KEY_FORM_GAPPER,
    KEY_FORM_TRIPLE,  // three values into field, twin and level, each 0..255
    KEY_FORM_ALL3,    // one value 0..255 into field, twin and level
};

// How a key's line is written; WRITE_DEFAULT follows the read form (a switch bare when on, a
// level as its number, a generator when chosen, a word from its list, a flag as on or off).
enum KeyWrite : uint8_t {
    WRITE_DEFAULT,
    WRITE_NONE,      // read only
    WRITE_BARE,      // the bare key when the field is set
    WRITE_BARE_OFF,  // the bare key when the field is clear
    WRITE_INT,       // key,value
    WRITE_BIT,       // key,1 or key,0
    WRITE_GEN,       // key,value when not 0
    WRITE_WORD,      // key,word; a value outside the list has no line
    WRITE_WORD_BIT,  // key and the list's first word for 0, its second for anything else
    WRITE_ON_OFF,    // key,on or key,off
    WRITE_TRIPLE,    // key,field,twin,level
    WRITE_COLOUR,    // a colour level: its word line at 0, 25, 50, 75 and 100%, else key,value
    WRITE_KIND,      // LENS or TWIRL: the bare key when on and of this key's kind
};

// Range ends that follow the render size or what init loaded.
constexpr int LIMIT_WIDTH_1 = -1000001;    // render_width - 1
constexpr int LIMIT_HEIGHT_1 = -1000002;   // render_height - 1
constexpr int LIMIT_HEIGHT = -1000003;     // render_height
constexpr int LIMIT_FONTS_1 = -1000004;    // posteffect_font_count - 1
constexpr int LIMIT_OFFSETS_1 = -1000005;  // offset_map_count - 1

struct PosteffectKey {
    const char* key;  // null ends a table
    KeyForm form;
    PosteffectField field;  // the switch, or the one field of a level, generator, word, flag or constant
    PosteffectField twin;   // set to the same value (strobo_ramp_dir, zoom2x_target, gapper_count)
    PosteffectField level;  // switch with level: the level field
    int lo, hi;
    const PosteffectWord* words;  // type words of a switch, the words of a word key
    PosteffectField type;         // where a switch's type word goes
    int* wide;                    // a module-wide level in place of a state field
    int value;                    // a constant's value; the kind a switch sets when it switches on
    PosteffectField on_set;       // set to value when the switch goes on (the lens or twirl kind)
    int type_hi;                  // a number in value 2 sets the type within 0..type_hi (dither)
    KeyWrite write;
    uint8_t after;  // written only when the key before it wrote its line
};

#define PK_ROW(k, form_, f, ...) \
    PosteffectKey { .key = k, .form = form_, .field = PK_FIELD(f) __VA_OPT__(, ) __VA_ARGS__ }
#define KEY_SWITCH(k, f, ...) PK_ROW(k, KEY_FORM_SWITCH, f __VA_OPT__(, ) __VA_ARGS__)
#define KEY_SWITCH_KEEP(k, f, ...) PK_ROW(k, KEY_FORM_SWITCH_KEEP_EMPTY, f __VA_OPT__(, ) __VA_ARGS__)
#define KEY_SWITCH_PLUS(k, f, ...) PK_ROW(k, KEY_FORM_SWITCH_PLUS, f __VA_OPT__(, ) __VA_ARGS__)
#define KEY_SWITCH_LEVEL(k, f, l, lo_, hi_, ...) \
    PK_ROW(k, KEY_FORM_SWITCH_LEVEL, f, .level = PK_FIELD(l), .lo = lo_, .hi = hi_ __VA_OPT__(, ) __VA_ARGS__)
#define KEY_BARE_LEVEL(k, f, l, lo_, hi_, ...) \
    PK_ROW(k, KEY_FORM_SWITCH_LEVEL_BARE, f, .level = PK_FIELD(l), .lo = lo_, .hi = hi_ __VA_OPT__(, ) __VA_ARGS__)
#define KEY_LEVEL(k, f, lo_, hi_, ...) PK_ROW(k, KEY_FORM_LEVEL, f, .lo = lo_, .hi = hi_ __VA_OPT__(, ) __VA_ARGS__)
#define KEY_GEN(k, f, ...) PK_ROW(k, KEY_FORM_GEN, f __VA_OPT__(, ) __VA_ARGS__)
#define KEY_WORD(k, f, w, ...) PK_ROW(k, KEY_FORM_WORD, f, .words = w __VA_OPT__(, ) __VA_ARGS__)
#define KEY_FLAG(k, f, ...) PK_ROW(k, KEY_FORM_FLAG, f __VA_OPT__(, ) __VA_ARGS__)
#define KEY_CONSTANT(k, f, v, ...) PK_ROW(k, KEY_FORM_CONSTANT, f, .value = v __VA_OPT__(, ) __VA_ARGS__)
#define KEY_TRIPLE(k, a, b, c) \
    PK_ROW(k, KEY_FORM_TRIPLE, a, .twin = PK_FIELD(b), .level = PK_FIELD(c), .lo = 0, .hi = 255)
#define KEY_ALL3(k, a, b, c) \
    PK_ROW(k, KEY_FORM_ALL3, a, .twin = PK_FIELD(b), .level = PK_FIELD(c), .lo = 0, .hi = 255)
// A level of its own outside the state (lens_level, twirl_level).
#define KEY_WIDE_LEVEL(k, p, ...) \
    PosteffectKey { .key = k, .form = KEY_FORM_LEVEL, .lo = 0, .hi = 255, .wide = p __VA_OPT__(, ) __VA_ARGS__ }
// LENS and TWIRL share the switch; switching on sets the kind.
#define KEY_LENS_TWIRL(k, p, kind)                                                                             \
    PK_ROW(k, KEY_FORM_SWITCH_LEVEL_BARE, lens_twirl, .lo = 0, .hi = 255, .wide = p, .value = kind,             \
           .on_set = PK_FIELD(lens_twirl_kind), .write = WRITE_KIND)
#define KEY_GAPPER(k) \
    PK_ROW(k, KEY_FORM_GAPPER, gapper, .twin = PK_FIELD(gapper_count), .level = PK_FIELD(gapper_frames), .lo = 2, .hi = 64)
#define KEY_END \
    PosteffectKey {}

// The operator's key chords on an instance: right ctrl alone, with shift, or with alt.
enum PosteffectChord : uint8_t { CHORD_NONE, CHORD_RCTRL, CHORD_RCTRL_SHIFT, CHORD_ALT_RCTRL };

enum PosteffectPress : uint8_t {
    PRESS_TOGGLE,     // the switch flips
    PRESS_THREE_WAY,  // off: on with type value; on with that type: off; on with another: type value
    PRESS_SET,        // field = value
    PRESS_SET_IF,     // field = value while the switch other is on
    PRESS_NEXT,       // the next of value types, round
    PRESS_PREVIOUS,   // the one before, round
    PRESS_UP,         // one up, to value at most
    PRESS_DOWN,       // one down, to 0 at least
    PRESS_CALL,       // a rule of its own
};

// One key of a row: its chord, its virtual key (letters upper-case) and what it does.
struct PosteffectInputKey {
    PosteffectChord chord;  // CHORD_NONE ends a table
    char key;
    PosteffectPress press;
    PosteffectField field;
    PosteffectField other;  // the type of a three-way, the switch of a PRESS_SET_IF
    int value;
    void (*call)(PosteffectState* s);
};

#define IN_ROW(c, k, p, f, ...) \
    PosteffectInputKey { .chord = c, .key = k, .press = p, .field = PK_FIELD(f) __VA_OPT__(, ) __VA_ARGS__ }
#define IN_TOGGLE(c, k, f) IN_ROW(c, k, PRESS_TOGGLE, f)
#define IN_SET(c, k, f, v) IN_ROW(c, k, PRESS_SET, f, .value = v)
#define IN_SET_IF(c, k, f, on, v) IN_ROW(c, k, PRESS_SET_IF, f, .other = PK_FIELD(on), .value = v)
#define IN_THREE_WAY(c, k, on, type, v) IN_ROW(c, k, PRESS_THREE_WAY, on, .other = PK_FIELD(type), .value = v)
#define IN_NEXT(c, k, f, n) IN_ROW(c, k, PRESS_NEXT, f, .value = n)
#define IN_PREVIOUS(c, k, f, n) IN_ROW(c, k, PRESS_PREVIOUS, f, .value = n)
#define IN_UP(c, k, f, hi) IN_ROW(c, k, PRESS_UP, f, .value = hi)
#define IN_DOWN(c, k, f) IN_ROW(c, k, PRESS_DOWN, f)
#define IN_CALL(c, k, fn) \
    PosteffectInputKey { .chord = c, .key = k, .press = PRESS_CALL, .call = fn }
#define IN_END \
    PosteffectInputKey {}
