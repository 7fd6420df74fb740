// zt-3d's parameter lines, its defaults and the key map.
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "base/frame.h"
#include "gfx/picture.h"
#include "mixer/input_state.h"
#include "sources/scenes/zt3d.h"

// Limits shared by the key tables. ZT3D_MODEL_KEYS also compares its wide argument with R1 to tell
// the models apart: flat_level runs from 0 to 255 for the first and from -R1 to R1 for the second,
// so the two constants must stay different.
constexpr int32_t R1 = 100000, R9 = 900000;

// The offset lets one table entry serve both reading and writing. The kind has to match the
// field's width, PARAM_BYTE for a byte and PARAM_INT for a 32-bit integer.
#define ZK(name, member, kind_, lo_, hi_) \
    ParamKey { .key = name, .offset = offsetof(Zt3dParams, member), .kind = kind_, .lo = lo_, .hi = hi_ }
#define ZI(name, member) ZK(name, member, PARAM_INT, -R1, R1)
#define ZB(name, member) ZK(name, member, PARAM_BYTE, -R1, R1)

// One model's 36 keys in the order they are written; model and txt are read and written by their
// own rules (zt3d_model_key, zt3d_texture_key).
#define ZT3D_MODEL_KEYS(m, s, wide)                                                                           \
    ZI("model" s, m.model), ZK("model" s "_line", m.line, PARAM_INT, -wide, wide),                            \
        ZK("model" s "_on", m.on, PARAM_BYTE, -wide, wide), ZB("model" s "_flat", m.flat),                    \
        ZK("model" s "_flat_level", m.flat_level, PARAM_INT, (wide == R1 ? 0 : -R1), (wide == R1 ? 255 : R1)), \
        ZK("model" s "_tmap", m.tmap, PARAM_BYTE, -wide, wide), ZI("model" s "_txt", m.txt),                  \
        ZI("model" s "_alfa", m.alfa), ZB("model" s "_dots", m.dots), ZI("model" s "_dots_alfa", m.dots_alfa), \
        ZI("pos_x" s, m.pos[0].pos), ZI("pos_xs" s, m.pos[0].period), ZI("pos_xa" s, m.pos[0].amp),          \
        ZI("pos_y" s, m.pos[1].pos), ZI("pos_ys" s, m.pos[1].period), ZI("pos_ya" s, m.pos[1].amp),          \
        ZI("pos_z" s, m.pos[2].pos), ZI("pos_zs" s, m.pos[2].period), ZI("pos_za" s, m.pos[2].amp),          \
        ZI("rot_x" s, m.rot[0].angle), ZI("rot_xs" s, m.rot[0].period), ZI("rot_xa" s, m.rot[0].amp),        \
        ZI("rot_xadd" s, m.rot[0].spin), ZI("rot_y" s, m.rot[1].angle), ZI("rot_ys" s, m.rot[1].period),     \
        ZI("rot_ya" s, m.rot[1].amp), ZI("rot_yadd" s, m.rot[1].spin), ZI("rot_z" s, m.rot[2].angle),        \
        ZI("rot_zs" s, m.rot[2].period), ZI("rot_za" s, m.rot[2].amp), ZI("rot_zadd" s, m.rot[2].spin),      \
        ZI("hor_s" s, m.hor_s), ZI("hor_e" s, m.hor_e), ZI("scale" s, m.scale), ZI("scale_time" s, m.scale_time), \
        ZI("scale_amp" s, m.scale_amp)
// ZC(2, g, 1) makes the key col2_g for col[1][1]: key numbers start at 1, the array at 0.
#define ZC(n, c, i) ZK("col" #n "_" #c, col[n - 1][i], PARAM_BYTE, 0, R1)
#define ZCOL(n) ZC(n, r, 0), ZC(n, g, 1), ZC(n, b, 2)

// zt3d_write_params writes the keys in this order and stops at the empty last entry. The model and
// txt entries are here for their place in that order; zt3d_read_param handles those names before
// it gets to the table.
static const ParamKey zt3d_keys[] = {
    ZK("keep_bg", keep_bg, PARAM_BYTE, 0, 1),
    ZK("clear_bg", clear_bg, PARAM_BYTE, 0, 1),
    ZK("levels", levels, PARAM_INT, 0, 255),
    ZK("overlay", overlay, PARAM_BYTE, 0, 255),
    ZT3D_MODEL_KEYS(m1, "", R1),
    ZT3D_MODEL_KEYS(m2, "2", R9),
    ZB("merge_on", merge_on),
    ZI("merge_line", merge_line),
    ZB("merge_dir", merge_dir),
    ZI("merge_alfa", merge_alfa),
    ZI("merge_skip", merge_skip),
    ZB("merge_dots", merge_dots),
    ZI("merge_dots_alfa", merge_dots_alfa),
    ZCOL(1), ZCOL(2), ZCOL(3), ZCOL(4), ZCOL(5),
    {},
};
// Written after the dot styles.
static const ParamKey zt3d_distort_keys[] = {
    ZB("fft_distort", fft_distort),
    ZI("distort_level", distort_level),
    ZI("distort_type", distort_type),
    ZI("distort_style", distort_style),
    ZB("distort_component", distort_component),
    ZB("distort_dir", distort_dir),
    ZK("obj_morph", obj_morph, PARAM_BYTE, 0, 1),
    ZK("obj_morph_type", obj_morph_type, PARAM_INT, 0, 255),
    ZI("obj_morph_level", obj_morph_level),
    ZK("obj_morph_speed", obj_morph_speed, PARAM_INT, 1, R1),
    {},
};
// Read, never written: each also notes the time it was read.
static const ParamKey zt3d_drift_keys[] = {
    ZK("pos_x_add", pos_add[0], PARAM_INT, -R9, R9),
    ZK("pos_y_add", pos_add[1], PARAM_INT, -R9, R9),
    ZK("pos_z_add", pos_add[2], PARAM_INT, -R9, R9),
    {},
};

// These offsets count from a DotStyle, not from Zt3dParams, so the table has to be used with a
// pointer from zt3d_dot_styles.
#define DK(n, field, kind_) \
    ParamKey { .key = "dot" #n "_" #field, .offset = offsetof(DotStyle, field), .kind = kind_, .lo = -10000, .hi = 10000 }
#define DOT_KEYS(n)                                                                                            \
    {                                                                                                          \
        DK(n, col, PARAM_INT), DK(n, size, PARAM_INT), DK(n, size_wrap, PARAM_BYTE), DK(n, sin, PARAM_INT),   \
            DK(n, amp, PARAM_INT), DK(n, mul, PARAM_INT), DK(n, zsub, PARAM_INT), DK(n, size_sin, PARAM_INT), \
            DK(n, size_amp, PARAM_INT), DK(n, size_mul, PARAM_INT), {},                                       \
    }
// Ten keys and the empty end entry for each style.
static const ParamKey zt3d_dot_keys[3][11] = {DOT_KEYS(1), DOT_KEYS(2), DOT_KEYS(3)};
// The dot styles are globals outside Zt3dParams, so a dot key read with one parameter block
// changes them for the others too.
static DotStyle* const zt3d_dot_styles[3] = {&dot1, &dot2, &dot3};

#undef ZK
#undef ZI
#undef ZB
#undef ZC
#undef ZCOL
#undef DK
#undef DOT_KEYS

static void zt3d_model_defaults(Zt3dModelParams* m, uint8_t on) {
    memset(m, 0, sizeof *m);
    m->line = 1;
    m->on = on;
    m->flat_level = 255;
    m->alfa = 255;
    m->dots_alfa = 16;
    m->scale = 2048;
    m->hor_e = 500;
    for (Zt3dAxisPos& a : m->pos) a.period = 1;
    for (Zt3dAxisRot& a : m->rot) a.period = 1;
}

void zt3d_defaults(Zt3dParams* p) {
    memset(p, 0, sizeof *p);
    zt3d_model_defaults(&p->m1, 1);
    zt3d_model_defaults(&p->m2, 0);
    p->merge_line = 1;
    p->merge_alfa = 255;
    p->merge_dots_alfa = 16;
    p->clear_bg = 1;
    p->levels = 255;
    memset(p->col, 255, sizeof p->col);
    p->distort_level = 128;
    // Sets all three axis bits: 4 for x, 2 for y and 1 for z.
    p->distort_component = 7;
    // At 1000, zt3d_morph_twist gets a u of about 2 pi. The speed below it is the length of one
    // morph cycle, 2000 ms.
    p->obj_morph_level = 1000;
    p->obj_morph_speed = 2000;
}

// A whole decimal number, sign allowed, nothing else: "abc" or "2x" is no number.
static bool zt3d_strict_int(const char* v, int* out) {
    const char* p = v;
    if (*p == '-' || *p == '+') p++;
    if (!*p) return false;
    for (const char* q = p; *q; q++)
        if (*q < '0' || *q > '9') return false;
    // Nine digits always fit in 32 bits, while ten may not. The sign is not counted but leading
    // zeros are, and a refused value leaves *out alone.
    if (strlen(p) > 9) return false;
    *out = param_int(v);
    return true;
}

// A model by its path, else by its number.
static void zt3d_model_key(int32_t* field, const char* value) {
    char path[LINE_FIELD_MAX + 8];
    // If two models share a path, the first one wins. A value that is neither a known path nor a
    // valid model number leaves the field as it was.
    for (int i = 0; i < zt3d_store.count; i++) {
        snprintf(path, sizeof path, "%s", zt3d_store.models[i][ZT3D_SOURCE][0].name);
        if (!strcmp(path, value)) {
            *field = i;
            return;
        }
    }
    int n;
    if (zt3d_strict_int(value, &n) && n >= 0 && n < zt3d_store.count) *field = n;
}

static int zt3d_texture_index(const Picture* p) {
    for (int i = 0; i < zt3d_store.texture_count; i++)
        if (zt3d_store.textures[i] == p) return i;
    return -1;
}

// A live slot as a negative number; a library picture by name; else a list position.
static void zt3d_texture_key(int32_t* field, const char* value) {
    int n;
    if (zt3d_strict_int(value, &n) && n < 0) {
        *field = n;
        return;
    }
    if (const Picture* p = piclib_find(value)) {
        // A picture that the library knows but zt3d_post_load did not list, such as a grey one,
        // leaves the field unchanged; the value is not tried as a number afterwards.
        const int i = zt3d_texture_index(p);
        if (i >= 0) *field = i;
        return;
    }
    if (zt3d_strict_int(value, &n) && n >= 0 && n < zt3d_store.texture_count) *field = n;
}

int zt3d_read_param(ModuleCall* call) {
    Zt3dParams* p = (Zt3dParams*)call->params;
    if (!p || !call->line) return 0;
    ParamLine line;
    param_line_split(call->line, &line);
    const char* k = line.key;
    // These four names are in zt3d_keys too, so they must be caught before param_keys_read, which
    // would treat a path or picture name as a plain integer.
    if (!strcmp(k, "model")) return zt3d_model_key(&p->m1.model, line.value), 0;
    if (!strcmp(k, "model2")) return zt3d_model_key(&p->m2.model, line.value), 0;
    if (!strcmp(k, "model_txt")) return zt3d_texture_key(&p->m1.txt, line.value), 0;
    if (!strcmp(k, "model2_txt")) return zt3d_texture_key(&p->m2.txt, line.value), 0;
    if (param_keys_read(zt3d_keys, p, &line)) return 0;
    if (param_keys_read(zt3d_distort_keys, p, &line)) {
        // The pulse and the twist count their phase from morph_start, so reading this key begins
        // the cycle again, even when the morph was already on.
        if (!strcmp(k, "obj_morph")) p->morph_start = show_time;
        return 0;
    }
    // One index serves the key table, pos_add and pos_add_start, so x, y and z must keep the same
    // order in all three.
    for (int a = 0; a < 3; a++)
        if (!strcmp(k, zt3d_drift_keys[a].key)) {
            param_keys_read(zt3d_drift_keys, p, &line);
            p->pos_add_start[a] = show_time;
            return 0;
        }
    for (int d = 0; d < 3; d++)
        if (param_keys_read(zt3d_dot_keys[d], zt3d_dot_styles[d], &line)) return 0;
    return 0;
}

static void zt3d_write_model(ModuleCall* call, const char* key, int model) {
    if (model >= 0 && model < zt3d_store.count)
        param_write_text(call, key, zt3d_store.models[model][ZT3D_SOURCE][0].name);
    else
        param_write_int(call, key, model);
}

// A listed texture is written by name, which stays right when the list order changes. A negative
// live slot goes out as its number, which zt3d_texture_key reads back.
static void zt3d_write_texture(ModuleCall* call, const char* key, int index) {
    if (index >= 0 && index < zt3d_store.texture_count)
        param_write_text(call, key, piclib_name(zt3d_store.textures[index]));
    else
        param_write_int(call, key, index);
}

int zt3d_write_params(ModuleCall* call) {
    const Zt3dParams* p = (const Zt3dParams*)call->params;
    if (!p) return 0;
    // The four keys with their own rules are recognised by offset, not by name. Each other key is
    // written through a two-entry table of its own, the second entry being the empty end mark.
    for (const ParamKey* k = zt3d_keys; k->key; k++) {
        if (k->offset == offsetof(Zt3dParams, m1.model)) zt3d_write_model(call, k->key, p->m1.model);
        else if (k->offset == offsetof(Zt3dParams, m2.model)) zt3d_write_model(call, k->key, p->m2.model);
        else if (k->offset == offsetof(Zt3dParams, m1.txt)) zt3d_write_texture(call, k->key, p->m1.txt);
        else if (k->offset == offsetof(Zt3dParams, m2.txt)) zt3d_write_texture(call, k->key, p->m2.txt);
        else {
            const ParamKey one[2] = {*k, {}};
            param_keys_write(call, one, p);
        }
    }
    for (int d = 0; d < 3; d++) param_keys_write(call, zt3d_dot_keys[d], zt3d_dot_styles[d]);
    param_keys_write(call, zt3d_distort_keys, p);
    return 0;
}

int zt3d_key(ModuleCall* call) {
    Zt3dParams* p = (Zt3dParams*)call->params;
    const InputState* in = (const InputState*)call->event;
    if (!p || !in || in->kind != 2 || !in->ctrl) return 0;
    // Ctrl with a digit picks the level in roughly doubling steps: 0 gives 0, 5 gives 16 and 9
    // gives 255.
    static const int levels[10] = {0, 1, 2, 4, 8, 16, 32, 64, 128, 255};
    const char c = (char)in->key_char;
    if (c >= '0' && c <= '9') {
        p->distort_level = levels[c - '0'];
        return 0;
    }
    switch (c) {
    // Q, W, E and R choose the formula and Z, X, C and V the way the bin is picked, as numbered in
    // the two switches of zt3d_fft_distort.
    case 'Q': p->distort_type = 0; break;
    case 'W': p->distort_type = 1; break;
    case 'E': p->distort_type = 2; break;
    case 'R': p->distort_type = 3; break;
    case 'Z': p->distort_style = 0; break;
    case 'X': p->distort_style = 1; break;
    case 'C': p->distort_style = 2; break;
    case 'V': p->distort_style = 3; break;
    // M, N and B toggle the z, y and x axes: from the default 7, M leaves 6, which is x and y. L,
    // K and J flip the sign for the same axes.
    case 'M': p->distort_component ^= 1; break;
    case 'N': p->distort_component ^= 2; break;
    case 'B': p->distort_component ^= 4; break;
    case 'L': p->distort_dir ^= 1; break;
    case 'K': p->distort_dir ^= 2; break;
    case 'J': p->distort_dir ^= 4; break;
    // Puts the choices back but keeps distort_level and the on or off state. A distort_dir of 0
    // makes all three signs -1.
    case 'I':
        p->distort_component = 7;
        p->distort_style = 0;
        p->distort_type = 0;
        p->distort_dir = 0;
        break;
    case 'D': p->fft_distort = p->fft_distort ? 0 : 1; break;
    case 'T':
        p->obj_morph = p->obj_morph ? 0 : 1;
        // Only switching on sets the time, so the morph starts at the beginning of its cycle.
        if (p->obj_morph) p->morph_start = show_time;
        break;
    default: break;
    }
    return 0;
}
