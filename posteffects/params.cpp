// Posteffect parameter lines: one line read into an instance state, a whole state written as lines.
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/frame.h"
#include "base/util.h"
#include "posteffects/posteffects.h"

namespace {

struct PosteffectWord {
    const char* word;
    int value;
};

const PosteffectWord fader_words[] = {{"cross", 0},   {"lumakey", 1},  {"lumashade", 2}, {"colorize", 3},
                                      {"add", 4},     {"addsatur", 5}, {"dif", 6},       {"offset", 7},
                                      {"lumacut", 8}, {"lumacutinv", 9}, {nullptr, 0}};
const PosteffectWord luma_words[] = {{"light_luma", 0}, {"dark_luma", 1}, {"light_rgb", 2}, {"dark_rgb", 3}, {nullptr, 0}};
const PosteffectWord countour_words[] = {{"cntr_luma", 0}, {"light_luma", 1}, {"dark_luma", 2}, {"cntr_rgb", 3},
                                         {"light_rgb", 4}, {"dark_rgb", 5},   {nullptr, 0}};
const PosteffectWord vertical_words[] = {{"line_luma", 0}, {"line_rgb", 1}, {"wire_luma", 2},
                                         {"wire_rgb", 3},  {"alfa_luma", 4}, {nullptr, 0}};
const PosteffectWord relief_words[] = {{"normal", 0}, {"light", 1}, {"shadow", 2}, {nullptr, 0}};
const PosteffectWord stretch_words[] = {{"hor", 0}, {"ver", 1}, {"skew_hor", 2}, {"skew_ver", 3}, {nullptr, 0}};
const PosteffectWord copper_words[] = {{"left", 0},   {"right", 1},      {"top", 2},         {"bottom", 3},
                                       {"all", 4},    {"left_right", 5}, {"top_bottom", 6}, {nullptr, 0}};
const PosteffectWord mix_words[] = {{"luma", 0}, {"rgb", 1}, {nullptr, 0}};
const PosteffectWord vectorize_words[] = {{"wire_luma", 0}, {"flat_luma", 1}, {nullptr, 0}};
const PosteffectWord sphere_words[] = {{"light", 0}, {"dark", 1}, {nullptr, 0}};
const PosteffectWord kaleido_words[] = {{"v1", 0}, {"v2", 1}, {nullptr, 0}};
const PosteffectWord anaglyph_words[] = {{"r-b", 0}, {"r-g", 1}, {nullptr, 0}};
const PosteffectWord dir_words[] = {{"up", 0}, {"down", 1}, {nullptr, 0}};
const PosteffectWord axis_words[] = {{"x", 0}, {"y", 1}, {"z", 2}, {nullptr, 0}};

int word_value(const PosteffectWord* words, const char* text, int* value) {
    for (int i = 0; words && words[i].word; i++)
        if (!strcmp(words[i].word, text)) {
            *value = words[i].value;
            return 1;
        }
    return 0;
}

const char* word_name(const PosteffectWord* words, int value) {
    for (int i = 0; words[i].word; i++)
        if (words[i].value == value) return words[i].word;
    return nullptr;
}

// A field of the state: its offset and its width (1 for the u8 fields, 4 for the i32 ones).
struct FieldRef {
    uint16_t offset;
    uint8_t size;  // 0: no field
};
#define FIELD(name) FieldRef{(uint16_t)offsetof(PosteffectState, name), (uint8_t)sizeof(PosteffectState::name)}
constexpr FieldRef NO_FIELD = {0, 0};

int field_get(const PosteffectState* s, FieldRef f) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(s) + f.offset;
    if (f.size == 1) return *p;
    int32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

void field_set(PosteffectState* s, FieldRef f, int value) {
    uint8_t* p = reinterpret_cast<uint8_t*>(s) + f.offset;
    if (f.size == 1) {
        *p = (uint8_t)value;
    } else if (f.size == 4) {
        int32_t v = value;
        memcpy(p, &v, sizeof v);
    }
}

enum KeyForm : uint8_t {
    FORM_SWITCH,             // on/1/empty 1, off/0 0, anything else unchanged
    FORM_SWITCH_KEEP_EMPTY,  // the same, an empty value unchanged
    FORM_SWITCH_PLUS,        // off/0 0, anything else 1; words set the type from value 1
    FORM_SWITCH_LEVEL,       // off/0, on/1, or on with a level and a type word in value 2
    FORM_SWITCH_LEVEL_BARE,  // the same, an empty value also sets the level
    FORM_LEVEL,
    FORM_GEN,
    FORM_WORD,
    FORM_FLAG,
    FORM_CONSTANT,
    FORM_GAPPER,
};

// Range ends that follow the render size or what init loaded.
constexpr int LIMIT_WIDTH_1 = -1000001;   // render_width - 1
constexpr int LIMIT_HEIGHT_1 = -1000002;  // render_height - 1
constexpr int LIMIT_HEIGHT = -1000003;    // render_height
constexpr int LIMIT_FONTS_1 = -1000004;   // posteffect_font_count - 1
constexpr int LIMIT_OFFSETS_1 = -1000005; // offset_map_count - 1

int limit(int v) {
    switch (v) {
    case LIMIT_WIDTH_1: return render_width - 1;
    case LIMIT_HEIGHT_1: return render_height - 1;
    case LIMIT_HEIGHT: return render_height;
    case LIMIT_FONTS_1: return posteffect_font_count - 1;
    case LIMIT_OFFSETS_1: return offset_map_count - 1;
    default: return v;
    }
}

struct PosteffectKey {
    const char* key;
    KeyForm form;
    FieldRef field;   // the switch, or the one field of a level, generator, word, flag or constant
    FieldRef twin;    // set to the same value (strobo_ramp_dir, zoom2x_target, gapper_count)
    FieldRef level;   // switch with level: the level field
    int lo, hi;
    const PosteffectWord* words;  // type words of a switch, the words of a word key
    FieldRef type;    // where a switch's type word goes
    int* wide;        // a module-wide level in place of a state field
    int value;        // a constant's value; the kind a switch sets when it switches on
    FieldRef on_set;  // set to value when the switch goes on (the lens or twirl kind)
    int type_hi;      // a number in value 2 sets the type within 0..type_hi (dither)
};

#define SWITCH(k, f) {k, FORM_SWITCH, FIELD(f)}
#define SWITCH2(k, f, t) {k, FORM_SWITCH, FIELD(f), FIELD(t)}
#define SWITCH_PLUS(k, f) {k, FORM_SWITCH_PLUS, FIELD(f)}
#define SWITCH_LEVEL(k, f, l, lo, hi) {k, FORM_SWITCH_LEVEL, FIELD(f), NO_FIELD, FIELD(l), lo, hi}
#define SWITCH_LEVEL_T(k, f, l, lo, hi, w, t) {k, FORM_SWITCH_LEVEL, FIELD(f), NO_FIELD, FIELD(l), lo, hi, w, FIELD(t)}
#define BARE_LEVEL(k, f, l, lo, hi) {k, FORM_SWITCH_LEVEL_BARE, FIELD(f), NO_FIELD, FIELD(l), lo, hi}
#define LEVEL(k, f, lo, hi) {k, FORM_LEVEL, FIELD(f), NO_FIELD, NO_FIELD, lo, hi}
#define GEN(k, f) {k, FORM_GEN, FIELD(f)}
#define WORD(k, f, w) {k, FORM_WORD, FIELD(f), NO_FIELD, NO_FIELD, 0, 0, w}
#define FLAG(k, f) {k, FORM_FLAG, FIELD(f)}
#define CONSTANT(k, f, v) {k, FORM_CONSTANT, FIELD(f), NO_FIELD, NO_FIELD, 0, 0, nullptr, NO_FIELD, nullptr, v}
#define WIDE_LEVEL(k, p) {k, FORM_LEVEL, NO_FIELD, NO_FIELD, NO_FIELD, 0, 255, nullptr, NO_FIELD, p}

const PosteffectKey posteffect_keys[] = {
    // switches
    SWITCH("nega", nega),
    SWITCH2("strobo", strobo, strobo_ramp_dir),
    SWITCH2("strobo_nega", strobo, strobo_ramp_dir),
    SWITCH("flip_hor", flip_hor),
    SWITCH("flip_ver", flip_ver),
    SWITCH("mirror_hor", mirror_hor),
    SWITCH("mirror_ver", mirror_ver),
    SWITCH("mirror_hor_cross", mirror_hor_cross),
    SWITCH("mirror_ver_cross", mirror_ver_cross),
    {"copper_shade", FORM_SWITCH_KEEP_EMPTY, FIELD(copper_shade)},
    SWITCH_PLUS("gray", gray),
    SWITCH_PLUS("merge_swap", merge_swap),
    SWITCH_PLUS("3dplane", plane3d),
    {"zoom2x", FORM_SWITCH_PLUS, FIELD(zoom2x), FIELD(zoom2x_target)},
    {"emboss", FORM_SWITCH_PLUS, FIELD(emboss), NO_FIELD, NO_FIELD, 0, 0, relief_words, FIELD(emboss_type)},
    {"difference", FORM_SWITCH_PLUS, FIELD(difference), NO_FIELD, NO_FIELD, 0, 0, relief_words, FIELD(difference_type)},
    SWITCH_LEVEL("zoom", zoom, zoom_size, 0, 320),
    SWITCH_LEVEL("mosaic", mosaic, mosaic_size, 0, 255),
    SWITCH_LEVEL("vectorize", vectorize, vectorize_level, 200, 1000),
    SWITCH_LEVEL("blur", blur, blur_size, 1, 6),
    SWITCH_LEVEL_T("trashhold", trashhold, trashhold_level, 0, 255, mix_words, trashhold_mix),
    SWITCH_LEVEL_T("vertical3d", vertical3d, vertical3d_size, 0, 255, vertical_words, vertical3d_type),
    SWITCH_LEVEL_T("3dsphere", sphere3d, sphere3d_size, 0, 255, sphere_words, sphere3d_type),
    SWITCH_LEVEL_T("luma_pixel", luma_pixel, luma_pixel_size, 0, 255, luma_words, luma_pixel_type),
    SWITCH_LEVEL_T("luma_blur", luma_blur, luma_blur_size, 0, 255, luma_words, luma_blur_type),
    SWITCH_LEVEL("emboss_blur", emboss_blur, emboss_blur_size, 0, 255),
    SWITCH_LEVEL("pixelate_interpol", pixelate_interpol, pixelate_interpol_size, 0, 255),
    SWITCH_LEVEL("offset", offset, offset_level, 0, 255),
    SWITCH_LEVEL("gausian", gausian, gausian_size, 0, 32),
    SWITCH_LEVEL("modulo", modulo, modulo_type, 0, 0),
    SWITCH_LEVEL_T("countour", countour, countour_step, 16, 255, countour_words, countour_type),
    SWITCH_LEVEL_T("feedback", feedback, feedback_level, 0, 255, fader_words, feedback_fader),
    SWITCH_LEVEL_T("merge", merge, merge_level, 0, 255, fader_words, merge_fader),
    SWITCH_LEVEL("gamma", gamma, gamma_level, 0, 255),
    SWITCH_LEVEL("saturation", saturation, saturation_level, 0, 127),
    SWITCH_LEVEL("raster", raster, raster_type, 0, 7),
    SWITCH_LEVEL_T("stretch", stretch, stretch_level, 0, 255, stretch_words, stretch_type),
    SWITCH_LEVEL("tile", tile, tile_size, 0, 255),
    SWITCH_LEVEL_T("copper", copper, copper_level, 0, 255, copper_words, copper_type),
    SWITCH_LEVEL_T("kaleido", kaleido, kaleido_size, 32, LIMIT_HEIGHT, kaleido_words, kaleido_type),
    SWITCH_LEVEL("histodistort", histodistort, histodistort_level, 0, 320),
    SWITCH_LEVEL_T("anaglyph", anaglyph, anaglyph_level, 0, 320, anaglyph_words, anaglyph_type),
    BARE_LEVEL("posterize", posterize, posterize_level, 0, 255),
    {"dither", FORM_SWITCH_LEVEL_BARE, FIELD(dither), NO_FIELD, FIELD(dither_level), 0, 127, nullptr,
     FIELD(dither_type), nullptr, 0, NO_FIELD, 4},
    BARE_LEVEL("hue", hue, hue_level, 0, 383),
    {"font", FORM_SWITCH_LEVEL_BARE, FIELD(font), NO_FIELD, FIELD(font_face), 0, LIMIT_FONTS_1, mix_words,
     FIELD(font_mix)},
    {"lens", FORM_SWITCH_LEVEL_BARE, FIELD(lens_twirl), NO_FIELD, NO_FIELD, 0, 255, nullptr, NO_FIELD, &lens_level, 0,
     FIELD(lens_twirl_kind)},
    {"twirl", FORM_SWITCH_LEVEL_BARE, FIELD(lens_twirl), NO_FIELD, NO_FIELD, 0, 255, nullptr, NO_FIELD, &twirl_level, 1,
     FIELD(lens_twirl_kind)},
    {"gapper", FORM_GAPPER, FIELD(gapper), FIELD(gapper_count), FIELD(gapper_frames), 2, 64},
    // levels
    LEVEL("plusfx_pos", plusfx_pos, 0, 3),
    LEVEL("strobo_delay", strobo_delay, 0, 255),
    LEVEL("shift_delay", shift_delay, 0, 255),
    LEVEL("trashhold_level", trashhold_level, 0, 255),
    LEVEL("posterize_level", posterize_level, 0, 255),
    LEVEL("red_level", red_level, 0, 255),
    LEVEL("green_level", green_level, 0, 255),
    LEVEL("blue_level", blue_level, 0, 255),
    LEVEL("vertical3d_size", vertical3d_size, 0, 255),
    LEVEL("3dsphere_size", sphere3d_size, 0, 255),
    LEVEL("luma_pixel_size", luma_pixel_size, 0, 255),
    LEVEL("luma_blur_size", luma_blur_size, 0, 255),
    LEVEL("emboss_blur_size", emboss_blur_size, 0, 255),
    LEVEL("pixelate_interpol_size", pixelate_interpol_size, 0, 255),
    LEVEL("offset_level", offset_level, 0, 255),
    LEVEL("feedback_level", feedback_level, 0, 255),
    LEVEL("merge_level", merge_level, 0, 255),
    LEVEL("gamma_level", gamma_level, 0, 255),
    LEVEL("3dplane_scale", plane3d_scale, 0, 255),
    LEVEL("stretch_level", stretch_level, 0, 255),
    LEVEL("tile_size", tile_size, 0, 255),
    LEVEL("copper_level", copper_level, 0, 255),
    // the zoom map follows the size when ZOOM next runs (its builder comes with the row)
    LEVEL("zoom_size", zoom_size, 0, 320),
    // the centre's range follows the render size, so the reset's centre reads back
    LEVEL("zoom2x_pos_x", zoom2x_pos_x, 0, LIMIT_WIDTH_1),
    LEVEL("zoom2x_pos_y", zoom2x_pos_y, 0, LIMIT_HEIGHT_1),
    LEVEL("mosaic_size", mosaic_size, 0, 255),
    LEVEL("vectorize_level", vectorize_level, 200, 1000),
    LEVEL("blur_size", blur_size, 1, 6),
    LEVEL("pos_x", pos_x, 0, LIMIT_WIDTH_1),
    LEVEL("pos_y", pos_y, 0, LIMIT_HEIGHT_1),
    LEVEL("shift_x", shift_x, -64, 64),
    LEVEL("shift_y", shift_y, -64, 64),
    LEVEL("3dplane_pos_x", plane3d_pos_x, -64, 64),
    LEVEL("3dplane_pos_y", plane3d_pos_y, -64, 64),
    LEVEL("kaleido_rot", kaleido_rot, -64, 64),
    LEVEL("kaleido_pos_x", kaleido_pos_x, -64, 64),
    LEVEL("kaleido_pos_y", kaleido_pos_y, -64, 64),
    LEVEL("dither_type", dither_type, 0, 4),
    LEVEL("dither_level", dither_level, 0, 127),
    LEVEL("emboss_level", emboss_level, 0, 127),
    LEVEL("saturation_level", saturation_level, 0, 127),
    LEVEL("hue_level", hue_level, 0, 383),
    LEVEL("emboss_x", emboss_x, -32, 32),
    LEVEL("emboss_y", emboss_y, -32, 32),
    LEVEL("font_face", font_face, 0, LIMIT_FONTS_1),
    LEVEL("offset_map", offset_map, 0, LIMIT_OFFSETS_1),
    LEVEL("gausian_size", gausian_size, 0, 32),
    LEVEL("modulo_type", modulo_type, 0, 0),
    LEVEL("countour_step", countour_step, 16, 255),
    {"gapper_frames", FORM_LEVEL, FIELD(gapper_frames), FIELD(gapper_count), NO_FIELD, 2, 64},
    LEVEL("3dplane_angle_x", plane3d_angle_x, 0, 511),
    LEVEL("3dplane_angle_y", plane3d_angle_y, 0, 511),
    LEVEL("3dplane_angle_z", plane3d_angle_z, 0, 511),
    LEVEL("raster_type", raster_type, 0, 7),
    LEVEL("kaleido_size", kaleido_size, 32, LIMIT_HEIGHT),
    LEVEL("histodistort_level", histodistort_level, 0, 320),
    LEVEL("anaglyph_level", anaglyph_level, 0, 320),
    WIDE_LEVEL("lens_level", &lens_level),
    WIDE_LEVEL("twirl_level", &twirl_level),
    // generators
    GEN("zoom_size_gen", zoom_size_gen),
    GEN("mosaic_size_gen", mosaic_size_gen),
    GEN("vectorize_level_gen", vectorize_level_gen),
    GEN("trashhold_level_gen", trashhold_level_gen),
    GEN("posterize_level_gen", posterize_level_gen),
    GEN("dither_level_gen", dither_level_gen),
    GEN("hue_level_gen", hue_level_gen),
    GEN("red_level_gen", red_level_gen),
    GEN("green_level_gen", green_level_gen),
    GEN("blue_level_gen", blue_level_gen),
    GEN("vertical3d_size_gen", vertical3d_size_gen),
    GEN("3dsphere_size_gen", sphere3d_size_gen),
    GEN("luma_pixel_size_gen", luma_pixel_size_gen),
    GEN("luma_blur_size_gen", luma_blur_size_gen),
    GEN("emboss_blur_size_gen", emboss_blur_size_gen),
    GEN("pixelate_interpol_size_gen", pixelate_interpol_size_gen),
    GEN("offset_level_gen", offset_level_gen),
    GEN("gausian_size_gen", gausian_size_gen),
    GEN("countour_step_gen", countour_step_gen),
    GEN("feedback_level_gen", feedback_level_gen),
    GEN("merge_level_gen", merge_level_gen),
    GEN("gamma_level_gen", gamma_level_gen),
    GEN("saturation_level_gen", saturation_level_gen),
    GEN("3dplane_angle_gen", plane3d_angle_gen),
    GEN("stretch_level_gen", stretch_level_gen),
    GEN("tile_size_gen", tile_size_gen),
    GEN("copper_level_gen", copper_level_gen),
    GEN("kaleido_size_gen", kaleido_size_gen),
    GEN("histodistort_level_gen", histodistort_level_gen),
    GEN("anaglyph_level_gen", anaglyph_level_gen),
    // words
    WORD("vectorize_type", vectorize_type, vectorize_words),
    WORD("trashhold_mix", trashhold_mix, mix_words),
    WORD("font_mix", font_mix, mix_words),
    WORD("vertical3d_type", vertical3d_type, vertical_words),
    WORD("3dsphere_type", sphere3d_type, sphere_words),
    WORD("emboss_type", emboss_type, relief_words),
    WORD("difference_type", difference_type, relief_words),
    WORD("luma_pixel_type", luma_pixel_type, luma_words),
    WORD("luma_blur_type", luma_blur_type, luma_words),
    WORD("countour_type", countour_type, countour_words),
    WORD("feedback_fader", feedback_fader, fader_words),
    WORD("merge_fader", merge_fader, fader_words),
    WORD("feedback_level_dir", feedback_level_dir, dir_words),
    WORD("merge_level_dir", merge_level_dir, dir_words),
    WORD("3dplane_angle_control", plane3d_angle_control, axis_words),
    WORD("stretch_type", stretch_type, stretch_words),
    WORD("copper_type", copper_type, copper_words),
    WORD("kaleido_type", kaleido_type, kaleido_words),
    WORD("anaglyph_type", anaglyph_type, anaglyph_words),
    // flags
    FLAG("strobo_xfd", strobo_xfd),
    FLAG("zoom2x_mouse", zoom2x_mouse),
    FLAG("offset_antialias", offset_antialias),
    FLAG("gapper_xfd", gapper_xfd),
    // constants
    CONSTANT("allfx_on", allfx_on, 1),
    CONSTANT("allfx_off", allfx_on, 0),
    CONSTANT("plusfx_on", plusfx_on, 1),
    CONSTANT("plusfx_off", plusfx_on, 0),
    CONSTANT("red_on", red_level, 255),
    CONSTANT("red_75%", red_level, 191),
    CONSTANT("red_50%", red_level, 127),
    CONSTANT("red_25%", red_level, 63),
    CONSTANT("red_off", red_level, 0),
    CONSTANT("green_on", green_level, 255),
    CONSTANT("green_75%", green_level, 191),
    CONSTANT("green_50%", green_level, 127),
    CONSTANT("green_25%", green_level, 63),
    CONSTANT("green_off", green_level, 0),
    CONSTANT("blue_on", blue_level, 255),
    CONSTANT("blue_75%", blue_level, 191),
    CONSTANT("blue_50%", blue_level, 127),
    CONSTANT("blue_25%", blue_level, 63),
    CONSTANT("blue_off", blue_level, 0),
    {nullptr, FORM_SWITCH},
};

#undef SWITCH
#undef SWITCH2
#undef SWITCH_PLUS
#undef SWITCH_LEVEL
#undef SWITCH_LEVEL_T
#undef BARE_LEVEL
#undef LEVEL
#undef GEN
#undef WORD
#undef FLAG
#undef CONSTANT
#undef WIDE_LEVEL

// atoi_clamped over a range that may be empty (no fonts, no offset maps): the low end then.
int clamped(const char* text, int lo, int hi) { return atoi_clamped(text, lo, hi < lo ? lo : hi); }

void set_level(PosteffectState* s, const PosteffectKey& k, const char* text) {
    int v = clamped(text, k.lo, limit(k.hi));
    if (k.wide) {
        *k.wide = v;
        return;
    }
    field_set(s, k.level.size ? k.level : k.field, v);
}

void set_switch(PosteffectState* s, const PosteffectKey& k, int on) {
    field_set(s, k.field, on);
    if (k.twin.size) field_set(s, k.twin, on);
    if (on && k.on_set.size) field_set(s, k.on_set, k.value);
}

void read_switch_level(PosteffectState* s, const PosteffectKey& k, const char* v1, const char* v2) {
    int strict = parse_bool_strict(v1);
    if (strict >= 0) {
        set_switch(s, k, strict);
        return;
    }
    set_switch(s, k, 1);
    if (v1[0] || k.form == FORM_SWITCH_LEVEL_BARE) {
        int v = clamped(v1, k.lo, limit(k.hi));
        if (k.wide)
            *k.wide = v;
        else
            field_set(s, k.level, v);
    }
    if (k.words) {
        int t;
        if (word_value(k.words, v2, &t)) field_set(s, k.type, t);
    } else if (k.type_hi && v2[0]) {
        field_set(s, k.type, atoi_clamped(v2, 0, k.type_hi));
    }
}

void read_key(PosteffectState* s, const PosteffectKey& k, const char* v1, const char* v2) {
    switch (k.form) {
    case FORM_SWITCH:
    case FORM_SWITCH_KEEP_EMPTY: {
        if (!v1[0] && k.form == FORM_SWITCH_KEEP_EMPTY) return;
        int on = v1[0] ? parse_bool_strict(v1) : 1;
        if (on >= 0) set_switch(s, k, on);
        return;
    }
    case FORM_SWITCH_PLUS: {
        set_switch(s, k, strcmp(v1, "off") && strcmp(v1, "0") ? 1 : 0);
        int t;
        if (k.words && word_value(k.words, v1, &t)) field_set(s, k.type, t);
        return;
    }
    case FORM_SWITCH_LEVEL:
    case FORM_SWITCH_LEVEL_BARE:
        read_switch_level(s, k, v1, v2);
        return;
    case FORM_LEVEL:
        set_level(s, k, v1);
        if (k.twin.size) field_set(s, k.twin, field_get(s, k.field));
        return;
    case FORM_GEN:
        field_set(s, k.field, parse_level_1_4(v1));
        return;
    case FORM_WORD: {
        int t;
        if (word_value(k.words, v1, &t)) field_set(s, k.field, t);
        return;
    }
    case FORM_FLAG:
        field_set(s, k.field, parse_on_flag(v1));
        return;
    case FORM_CONSTANT:
        field_set(s, k.field, k.value);
        return;
    case FORM_GAPPER: {
        int strict = parse_bool_strict(v1);
        if (strict == 0) {
            s->gapper = 0;
        } else if (strict == 1 || !v1[0]) {
            s->gapper = 1;
            s->gapper_count = s->gapper_frames;
        } else {
            s->gapper = 1;
            s->gapper_frames = s->gapper_count = atoi_clamped(v1, 2, 64);
        }
        return;
    }
    }
}

// The keys with several values or a rule of their own; 1 when the key was one of them.
int read_multi(ModuleCall* call, PosteffectState* s, const char* key, const char* v1, const char* v2,
               const char* v3) {
    if (!strcmp(key, "init") || !strcmp(key, "reset")) {
        posteffects_reset(call);
        memcpy(s, &posteffect_working_state, sizeof *s);
    } else if (!strcmp(key, "high_color")) {
        s->high_color_r = atoi_clamped(v1, 0, 255);
        s->high_color_g = atoi_clamped(v2, 0, 255);
        s->high_color_b = atoi_clamped(v3, 0, 255);
    } else if (!strcmp(key, "low_color")) {
        s->low_color_r = atoi_clamped(v1, 0, 255);
        s->low_color_g = atoi_clamped(v2, 0, 255);
        s->low_color_b = atoi_clamped(v3, 0, 255);
    } else if (!strcmp(key, "rgb_level")) {
        s->red_level = s->green_level = s->blue_level = atoi_clamped(v1, 0, 255);
    } else if (!strcmp(key, "gen")) {
        int n = atoi(v1);
        if (n < 1 || n > 4) return 1;
        Generator* g = &s->generators[n - 1];
        int v = atoi_clamped(v3, 0, 127);
        if (!strcmp(v2, "rand"))
            g->rand = v;
        else if (!strcmp(v2, "sin"))
            g->sin = v;
        else if (!strcmp(v2, "freq"))
            g->freq = v;
        else if (!strcmp(v2, "hold") || !strcmp(v2, "delay"))
            g->hold = v;
    } else if (!strcmp(key, "pipeline")) {
        for (int r = 0; posteffect_entries[r].key; r++)
            if (!strcmp(posteffect_entries[r].key, v1)) {
                s->pipeline[r][0] = atoi_clamped(v2, 0, 360);
                s->pipeline[r][1] = atoi_clamped(v3, 0, 360);
            }
    } else {
        return 0;
    }
    return 1;
}

// Keys hold at most 31 characters; a longer one names no key.
constexpr size_t POSTEFFECT_KEY_MAX = 31;

}  // namespace

void posteffects_read_params(ModuleCall* call) {
    PosteffectState* s = static_cast<PosteffectState*>(call->params);
    if (!s || !call->line) return;
    char key[LINE_FIELD_MAX], v1[LINE_FIELD_MAX], v2[LINE_FIELD_MAX], v3[LINE_FIELD_MAX];
    line_key(call->line, key);
    if (strlen(key) > POSTEFFECT_KEY_MAX) return;
    line_value(call->line, v1);
    line_value2(call->line, v2);
    line_value3(call->line, v3);
    if (read_multi(call, s, key, v1, v2, v3)) return;
    for (int i = 0; posteffect_keys[i].key; i++)
        if (!strcmp(posteffect_keys[i].key, key)) {
            read_key(s, posteffect_keys[i], v1, v2);
            return;
        }
}

// ---- writer ----

namespace {

struct Writer {
    ModuleCall* call;
    void line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (!call->write_line) return;
        char text[PARAM_LINE_MAX];
        va_list ap;
        va_start(ap, format);
        vsnprintf(text, sizeof text, format, ap);
        va_end(ap);
        call->write_line(text);
    }
    void when(int on, const char* text) {
        if (on) line("%s", text);
    }
    void gen(int g, const char* key) {
        if (g) line("%s,%d", key, g);
    }
    void word(const char* key, const PosteffectWord* words, int value) {
        const char* w = word_name(words, value);
        if (w) line("%s,%s", key, w);  // a value outside the list has no line
    }
    void on_off(const char* key, int on) { line("%s,%s", key, on ? "on" : "off"); }
};

void write_colour_level(Writer& w, const char* colour, int level, int gen) {
    static const struct {
        int level;
        const char* suffix;
    } named[] = {{0, "off"}, {63, "25%"}, {127, "50%"}, {191, "75%"}, {255, "on"}};
    const char* suffix = nullptr;
    for (const auto& n : named)
        if (n.level == level) suffix = n.suffix;
    if (suffix)
        w.line("%s_%s", colour, suffix);
    else
        w.line("%s_level,%d", colour, level);
    if (gen) w.line("%s_level_gen,%d", colour, gen);
}

}  // namespace

void posteffects_write_params(ModuleCall* call) {
    const PosteffectState* s = static_cast<const PosteffectState*>(call->params);
    if (!s) return;
    Writer w = {call};
    w.line("init");
    w.when(!s->allfx_on, "allfx_off");
    if (s->plusfx_on) {
        w.line("plusfx_on");
        w.line("plusfx_pos,%d", s->plusfx_pos);
    }
    w.when(s->nega, "nega");
    w.when(s->strobo, "strobo");
    w.line("strobo_delay,%d", s->strobo_delay);
    w.on_off("strobo_xfd", s->strobo_xfd);
    w.when(s->flip_hor, "flip_hor");
    w.when(s->flip_ver, "flip_ver");
    w.when(s->mirror_hor, "mirror_hor");
    w.when(s->mirror_ver, "mirror_ver");
    w.when(s->mirror_hor_cross, "mirror_hor_cross");
    w.when(s->mirror_ver_cross, "mirror_ver_cross");
    w.line("zoom,%d", s->zoom ? 1 : 0);
    w.line("zoom_size,%d", s->zoom_size);
    w.gen(s->zoom_size_gen, "zoom_size_gen");
    w.when(s->zoom2x, "zoom2x");
    w.line("zoom2x_mouse,%d", s->zoom2x_mouse);
    w.line("zoom2x_pos_x,%d", s->zoom2x_pos_x);
    w.line("zoom2x_pos_y,%d", s->zoom2x_pos_y);
    w.line("mosaic,%d", s->mosaic ? 1 : 0);
    w.line("mosaic_size,%d", s->mosaic_size);
    w.gen(s->mosaic_size_gen, "mosaic_size_gen");
    w.when(s->vectorize, "vectorize");
    w.line("vectorize_level,%d", s->vectorize_level);
    w.gen(s->vectorize_level_gen, "vectorize_level_gen");
    w.word("vectorize_type", vectorize_words, s->vectorize_type);
    w.when(s->blur, "blur");
    w.line("blur_size,%d", s->blur_size);
    w.line("pos_x,%d", s->pos_x);
    w.line("pos_y,%d", s->pos_y);
    w.line("shift_x,%d", s->shift_x);
    w.line("shift_y,%d", s->shift_y);
    w.line("shift_delay,%d", s->shift_delay);
    w.when(s->gray, "gray");
    w.when(s->trashhold, "trashhold");
    w.line("trashhold_mix,%s", s->trashhold_mix ? "rgb" : "luma");
    w.line("trashhold_level,%d", s->trashhold_level);
    w.gen(s->trashhold_level_gen, "trashhold_level_gen");
    w.line("high_color,%d,%d,%d", s->high_color_r, s->high_color_g, s->high_color_b);
    w.line("low_color,%d,%d,%d", s->low_color_r, s->low_color_g, s->low_color_b);
    w.when(s->posterize, "posterize");
    w.line("posterize_level,%d", s->posterize_level);
    w.gen(s->posterize_level_gen, "posterize_level_gen");
    w.when(s->dither, "dither");
    w.line("dither_type,%d", s->dither_type);
    w.line("dither_level,%d", s->dither_level);
    w.gen(s->dither_level_gen, "dither_level_gen");
    if (s->lens_twirl) {
        if (s->lens_twirl_kind == 0) {
            w.line("lens");
            w.line("lens_level,%d", lens_level);
        } else {
            w.line("twirl");
            w.line("twirl_level,%d", twirl_level);
        }
    }
    w.when(s->font, "font");
    w.line("font_face,%d", s->font_face);
    w.line("font_mix,%s", s->font_mix ? "rgb" : "luma");
    w.when(s->hue, "hue");
    w.line("hue_level,%d", s->hue_level);
    w.gen(s->hue_level_gen, "hue_level_gen");
    write_colour_level(w, "red", s->red_level, s->red_level_gen);
    write_colour_level(w, "green", s->green_level, s->green_level_gen);
    write_colour_level(w, "blue", s->blue_level, s->blue_level_gen);
    w.when(s->vertical3d, "vertical3d");
    w.word("vertical3d_type", vertical_words, s->vertical3d_type);
    w.line("vertical3d_size,%d", s->vertical3d_size);
    w.gen(s->vertical3d_size_gen, "vertical3d_size_gen");
    w.when(s->sphere3d, "3dsphere");
    w.line("3dsphere_type,%s", s->sphere3d_type ? "dark" : "light");
    w.line("3dsphere_size,%d", s->sphere3d_size);
    w.gen(s->sphere3d_size_gen, "3dsphere_size_gen");
    w.when(s->emboss, "emboss");
    w.word("emboss_type", relief_words, s->emboss_type);
    w.line("emboss_level,%d", s->emboss_level);
    w.line("emboss_x,%d", s->emboss_x);
    w.line("emboss_y,%d", s->emboss_y);
    w.when(s->difference, "difference");
    w.word("difference_type", relief_words, s->difference_type);
    w.when(s->luma_pixel, "luma_pixel");
    w.word("luma_pixel_type", luma_words, s->luma_pixel_type);
    w.line("luma_pixel_size,%d", s->luma_pixel_size);
    w.gen(s->luma_pixel_size_gen, "luma_pixel_size_gen");
    w.when(s->luma_blur, "luma_blur");
    w.word("luma_blur_type", luma_words, s->luma_blur_type);
    w.line("luma_blur_size,%d", s->luma_blur_size);
    w.gen(s->luma_blur_size_gen, "luma_blur_size_gen");
    w.when(s->emboss_blur, "emboss_blur");
    w.line("emboss_blur_size,%d", s->emboss_blur_size);
    w.gen(s->emboss_blur_size_gen, "emboss_blur_size_gen");
    w.when(s->pixelate_interpol, "pixelate_interpol");
    w.line("pixelate_interpol_size,%d", s->pixelate_interpol_size);
    w.gen(s->pixelate_interpol_size_gen, "pixelate_interpol_size_gen");
    w.when(s->offset, "offset");
    w.on_off("offset_antialias", s->offset_antialias);
    w.line("offset_map,%d", s->offset_map);
    w.line("offset_level,%d", s->offset_level);
    w.gen(s->offset_level_gen, "offset_level_gen");
    w.when(s->gausian, "gausian");
    w.line("gausian_size,%d", s->gausian_size);
    w.gen(s->gausian_size_gen, "gausian_size_gen");
    w.when(s->modulo, "modulo");
    w.line("modulo_type,%d", s->modulo_type);
    w.when(s->countour, "countour");
    w.word("countour_type", countour_words, s->countour_type);
    w.line("countour_step,%d", s->countour_step);
    w.gen(s->countour_step_gen, "countour_step_gen");
    w.when(s->feedback, "feedback");
    w.word("feedback_fader", fader_words, s->feedback_fader);
    w.line("feedback_level,%d", s->feedback_level);
    w.line("feedback_level_dir,%s", s->feedback_level_dir ? "down" : "up");
    w.gen(s->feedback_level_gen, "feedback_level_gen");
    w.when(s->merge, "merge");
    w.word("merge_fader", fader_words, s->merge_fader);
    w.line("merge_level,%d", s->merge_level);
    w.line("merge_level_dir,%s", s->merge_level_dir ? "down" : "up");
    w.gen(s->merge_level_gen, "merge_level_gen");
    w.when(s->merge_swap, "merge_swap");
    w.when(s->gamma, "gamma");
    w.line("gamma_level,%d", s->gamma_level);
    w.gen(s->gamma_level_gen, "gamma_level_gen");
    w.when(s->gapper, "gapper");
    w.line("gapper_frames,%d", s->gapper_frames);
    w.on_off("gapper_xfd", s->gapper_xfd);
    w.when(s->saturation, "saturation");
    w.line("saturation_level,%d", s->saturation_level);
    w.gen(s->saturation_level_gen, "saturation_level_gen");
    w.when(s->plane3d, "3dplane");
    w.line("3dplane_angle_x,%d", s->plane3d_angle_x);
    w.line("3dplane_angle_y,%d", s->plane3d_angle_y);
    w.line("3dplane_angle_z,%d", s->plane3d_angle_z);
    if (s->plane3d_angle_gen) {
        w.line("3dplane_angle_gen,%d", s->plane3d_angle_gen);
        w.word("3dplane_angle_control", axis_words, s->plane3d_angle_control);
    }
    w.line("3dplane_scale,%d", s->plane3d_scale);
    w.line("3dplane_pos_x,%d", s->plane3d_pos_x);
    w.line("3dplane_pos_y,%d", s->plane3d_pos_y);
    w.when(s->raster, "raster");
    w.line("raster_type,%d", s->raster_type);
    w.when(s->stretch, "stretch");
    w.word("stretch_type", stretch_words, s->stretch_type);
    w.line("stretch_level,%d", s->stretch_level);
    w.gen(s->stretch_level_gen, "stretch_level_gen");
    w.when(s->tile, "tile");
    w.line("tile_size,%d", s->tile_size);
    w.gen(s->tile_size_gen, "tile_size_gen");
    w.when(s->copper, "copper");
    w.word("copper_type", copper_words, s->copper_type);
    w.line("copper_level,%d", s->copper_level);
    w.gen(s->copper_level_gen, "copper_level_gen");
    w.on_off("copper_shade", s->copper_shade);
    w.when(s->kaleido, "kaleido");
    w.word("kaleido_type", kaleido_words, s->kaleido_type);
    w.line("kaleido_size,%d", s->kaleido_size);
    w.gen(s->kaleido_size_gen, "kaleido_size_gen");
    w.line("kaleido_rot,%d", s->kaleido_rot);
    w.line("kaleido_pos_x,%d", s->kaleido_pos_x);
    w.line("kaleido_pos_y,%d", s->kaleido_pos_y);
    w.when(s->histodistort, "histodistort");
    w.line("histodistort_level,%d", s->histodistort_level);
    w.gen(s->histodistort_level_gen, "histodistort_level_gen");
    w.when(s->anaglyph, "anaglyph");
    w.line("anaglyph_level,%d", s->anaglyph_level);
    w.gen(s->anaglyph_level_gen, "anaglyph_level_gen");
    w.word("anaglyph_type", anaglyph_words, s->anaglyph_type);
    for (int g = 0; g < 4; g++) {
        const Generator& gen = s->generators[g];
        w.line("gen,%d,rand,%d", g + 1, gen.rand);
        w.line("gen,%d,sin,%d", g + 1, gen.sin);
        w.line("gen,%d,freq,%d", g + 1, gen.freq);
        w.line("gen,%d,hold,%d", g + 1, gen.hold);
    }
    for (int r = 0; r < POSTEFFECT_COUNT; r++)
        w.line("pipeline,%s,%d,%d", posteffect_entries[r].key, s->pipeline[r][0], s->pipeline[r][1]);
}
