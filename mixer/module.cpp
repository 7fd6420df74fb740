#include "mixer/module.h"

#include <cstdio>

void module_dispatch(const ModuleHandler* handlers, int count, uint8_t message, ModuleCall* call,
                     void* static_params, int32_t params_size) {
    if (message < count && handlers[message]) handlers[message](call);
    module_report(call, static_params, params_size);
}

void param_line_split(const char* line, ParamLine* out) {
    out->key[0] = 0;
    out->value[0] = 0;
    if (!line) return;
    line_key(line, out->key);
    line_value(line, out->value);
}

int param_flag_value(const ParamLine* line) {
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
    snprintf(text, sizeof text, "%s,%s", key, value ? value : "");
    param_emit(call, text);
}
