/*
 * Routes one message to a module and turns its parameter block into text lines and back. The
 * dispatcher tries the module's handler first, then falls back on its key table or panel, and
 * finishes by reporting the static block. The key table drives both directions: reading splits a
 * line, finds its row and stores the converted value at the row's offset, while writing walks the
 * rows and emits lines through the call's write_line. No state is kept here between calls;
 * everything lives in the call, the tables and the caller's block.
 */
#include "mixer/module.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "gfx/picture.h"
#include "gfx/picture_list.h"
#include "mixer/module_panel.h"

// The handler of each message code, in code order.
static ModuleHandler ModuleHandlers::* const module_handler_of[MODULE_MSG_COUNT] = {
    &ModuleHandlers::load,   &ModuleHandlers::reset,        &ModuleHandlers::tick,       &ModuleHandlers::key,
    &ModuleHandlers::frame,  &ModuleHandlers::write_params, &ModuleHandlers::read_param, &ModuleHandlers::unload,
    &ModuleHandlers::copied, &ModuleHandlers::shutdown,     &ModuleHandlers::swap,       &ModuleHandlers::build_gui,
    &ModuleHandlers::overlay, &ModuleHandlers::post_load,
};

void module_dispatch(const ModuleHandlers& handlers, uint8_t message, ModuleCall* call, void* static_params,
                     int32_t params_size) {
    // The range check must come before the lookup, since the code indexes a table of
    // MODULE_MSG_COUNT entries. That table has to stay in the order of ModuleMsg, or messages
    // reach the wrong handler.
    ModuleHandler handler = message < MODULE_MSG_COUNT ? handlers.*module_handler_of[message] : nullptr;
    if (handler)
        handler(call);
    else if (message == MODULE_MSG_WRITE_PARAMS && handlers.keys)
        param_keys_write(call, handlers.keys, call->params);
    else if (message == MODULE_MSG_READ_PARAM && handlers.keys)
        param_keys_read_call(handlers.keys, call);
    else if (message == MODULE_MSG_BUILD_GUI && handlers.panel.panel)
        call->panel = panel_build_once(handlers.panel.panel, handlers.panel.title, handlers.panel.page);
    module_report(call, static_params, params_size);
}

void module_dispatch(const ModuleHandler* handlers, int count, uint8_t message, ModuleCall* call,
                     void* static_params, int32_t params_size) {
    if (message < count && handlers[message]) handlers[message](call);
    module_report(call, static_params, params_size);
}

void param_line_split(const char* line, ParamLine* out) {
    // Both strings are emptied before the null test, so a caller can read them even when there was
    // no line.
    out->key[0] = 0;
    out->value[0] = 0;
    if (!line) return;
    line_key(line, out->key);
    line_value(line, out->value);
}

int param_flag_value(const ParamLine* line) {
    // A bare key such as "mirror" has an empty value and counts as on.
    if (!line->value[0]) return 1;
    return parse_on_flag(line->value);
}

static void param_emit(ModuleCall* call, const char* text) {
    if (call->write_line) call->write_line(text);
}

void param_write_int(ModuleCall* call, const char* key, int value) {
    char text[PARAM_LINE_MAX];
    snprintf(text, sizeof text, "%s,%d", key, value);
    param_emit(call, text);
}

void param_write_flag(ModuleCall* call, const char* key, int on) {
    if (!on) return;
    char text[PARAM_LINE_MAX];
    snprintf(text, sizeof text, "%s", key);
    param_emit(call, text);
}

void param_write_text(ModuleCall* call, const char* key, const char* value) {
    char text[PARAM_LINE_MAX];
    // Passing null to "%s" is undefined, so a missing value is written as "key,".
    snprintf(text, sizeof text, "%s,%s", key, value ? value : "");
    param_emit(call, text);
}

int param_int(const char* value) {
    const char* p = value;
    int negative = 0;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        v = v * 10 + (*p - '0');
        // The cap is one above INT_MAX so that "-2147483648" still comes out exactly; a positive
        // number at the cap is brought down to INT_MAX below. Capping at each digit keeps v * 10
        // far inside long long.
        if (v > (long long)INT_MAX + 1) v = (long long)INT_MAX + 1;  // saturate, no overflow
    }
    if (negative) v = -v;
    if (v > INT_MAX) v = INT_MAX;
    return (int)v;
}

int param_int_clamped(const char* value, int lo, int hi) { return clamp_int(param_int(value), lo, hi); }

// Works digit by digit, so the decimal mark is a point in every locale and exponents are not
// understood: "1e3" gives 1. For "-1.25" the sum is 1 + 2 * 0.1 + 5 * 0.01, then the sign is
// applied.
float param_real(const char* value) {
    const char* p = value;
    double sign = 1.0;
    if (*p == '+' || *p == '-') sign = *p++ == '-' ? -1.0 : 1.0;
    double v = 0.0;
    for (; *p >= '0' && *p <= '9'; p++) v = v * 10.0 + (*p - '0');
    if (*p == '.') {
        double scale = 0.1;
        for (p++; *p >= '0' && *p <= '9'; p++, scale *= 0.1) v += (*p - '0') * scale;
    }
    v *= sign;
    // a string of digits too long for a float ends at the largest one, never at infinity
    if (v > 3.0e38) v = 3.0e38;
    if (v < -3.0e38) v = -3.0e38;
    return (float)v;
}

// Keys are compared case-sensitively with an already lower-cased line, so a row's key and alias
// must be lower case to match.
static const ParamKey* param_key_find(const ParamKey* keys, const char* key) {
    for (const ParamKey* k = keys; k->key; k++)
        if (!strcmp(key, k->key) || (k->alias && !strcmp(key, k->alias))) return k;
    return nullptr;
}

// The list index a picture value names, or -1: a name first; only a value that names no library
// picture is taken as an index.
static int32_t param_picture_index(const PictureList* list, const char* value) {
    const Picture* picture = piclib_find(value);
    if (picture) return picture_list_index(list, picture);
    int32_t index = param_int(value);
    // A negative number passes this test unchanged; param_keys_read refuses everything below zero.
    return index < list->count ? index : -1;
}

int param_keys_read(const ParamKey* keys, void* block, const ParamLine* line) {
    const ParamKey* k = param_key_find(keys, line->key);
    if (!k) return 0;
    uint8_t* field = (uint8_t*)block + k->offset;
    const char* value = line->value;
    int32_t v = 0;
    float real = 0.0f;
    switch (k->kind) {
    // The cast keeps the low eight bits, so a row needs limits within 0..255: with the default
    // limits 300 would be stored as 44.
    case PARAM_BYTE: *field = (uint8_t)param_int_clamped(value, k->lo, k->hi); return 1;
    case PARAM_FLAG: *field = 1; return 1;
    case PARAM_FLAG_OFF: *field = 0; return 1;
    case PARAM_REAL:
        real = param_real(value);
        memcpy(field, &real, sizeof real);
        return 1;
    case PARAM_PICTURE: v = param_picture_index(k->pictures, value); break;
    case PARAM_PICTURE_NAME: v = picture_list_find_name(k->pictures, value); break;
    case PARAM_PICTURE_INDEX:
        v = param_int_clamped(value, k->lo, k->hi);
        // An index past the list is refused, not moved to the last entry: with 5 pictures and hi =
        // 20, "9" becomes -1 and the field keeps its value.
        if (v >= k->pictures->count) v = -1;
        break;
    // Also reads PARAM_TIMED: param_int stops at the letter, so "2000s" gives 2000.
    default: v = param_int_clamped(value, k->lo, k->hi); break;
    }
    // a picture value that names no entry of the list leaves the field as it was
    bool picture = k->kind == PARAM_PICTURE || k->kind == PARAM_PICTURE_NAME || k->kind == PARAM_PICTURE_INDEX;
    // The sign test applies to picture kinds alone, as plain integers may be negative. Copying the
    // bytes avoids accessing the block through a cast int32_t pointer.
    if (!picture || v >= 0) memcpy(field, &v, sizeof v);
    return 1;
}

int param_keys_read_call(const ParamKey* keys, ModuleCall* call) {
    if (!call->params || !call->line) return 0;
    ParamLine line;
    param_line_split(call->line, &line);
    return param_keys_read(keys, call->params, &line);
}

void param_keys_write(ModuleCall* call, const ParamKey* keys, const void* block) {
    if (!block) return;
    char text[PARAM_LINE_MAX];
    for (const ParamKey* k = keys; k->key; k++) {
        const uint8_t* field = (const uint8_t*)block + k->offset;
        int32_t v = 0;
        float real = 0.0f;
        switch (k->kind) {
        case PARAM_BYTE: param_write_int(call, k->key, *field); continue;
        case PARAM_FLAG: param_write_flag(call, k->key, *field); continue;
        // Inverted to mirror the reader: the bare key stands for a zero field, and a field that is
        // on leaves no line.
        case PARAM_FLAG_OFF: param_write_flag(call, k->key, !*field); continue;
        case PARAM_REAL:
            memcpy(&real, field, sizeof real);
            // "%f" keeps six decimals, so 1.25 is written as "1.250000" and smaller fractions are
            // lost on reading back.
            snprintf(text, sizeof text, "%f", (double)real);
            param_write_text(call, k->key, text);
            continue;
        default: break;
        }
        // The byte and float kinds have continued by now; the remaining kinds are all int32_t.
        memcpy(&v, field, sizeof v);
        if (k->kind == PARAM_PICTURE || k->kind == PARAM_PICTURE_NAME) {
            param_write_text(call, k->key, picture_list_name(k->pictures, v));
        } else if (k->kind == PARAM_TIMED) {
            snprintf(text, sizeof text, "%ds", v);
            param_write_text(call, k->key, text);
        } else {
            param_write_int(call, k->key, v);
        }
    }
}

int params_read_ignore(ModuleCall* call) {
    ParamLine line;
    param_line_split(call->line, &line);
    return 0;
}

void gui_crosshair_icon(Picture* pad) {
    constexpr int SIDE = 65, MIDDLE = 32;
    // The exact size matters because the loop steps rows by SIDE bytes; the last write lands at 64
    // * 65 + 32 = 4192, inside the 4225 pixels.
    if (!pad || pad->kind != PICTURE_KIND_GRAY8 || !pad->pixels || pad->width != SIDE || pad->height != SIDE) return;
    uint8_t* p = (uint8_t*)pad->pixels;
    for (int i = 0; i < SIDE; i++) {
        p[i * SIDE + MIDDLE] = 128;
        p[MIDDLE * SIDE + i] = 128;
    }
}
