// The one calling convention of every source module and of the posteffects module: a dispatcher
// per module, a message code and one call record.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/util.h"

struct GuiPageEntry;
struct GuiPanel;
struct ParamKey;
struct Picture;
struct PictureList;

// Built by the caller on its stack. A handler reads only the fields of its message: the loader, the
// shutdown pass and several senders do not clear the record.
struct ModuleCall {
    uint8_t elapsed;         // TICK: time to advance (ms scaled by the slot speed, or 20-ms ticks)
    void* event;             // TICK, KEY: the InputState record; FRAME: int* holding the slot number
    uint8_t focused;         // FRAME: 1 when the slot has the input focus
    uint8_t slot;            // slot 0..3; posteffects: the instance 0..3
    uint8_t result;          // out, posteffects only: 1 while the instance freezes its slot
    uint8_t unload_request;  // set by a handler: its slot is unloaded after the call
    uint8_t drs_request;     // set by a handler: its slot is shown alone
    uint8_t load_failed;     // LOAD: set when the module's data could not be loaded
    uint8_t tick_units;      // RESET: set to 1 to receive TICK in 20-ms ticks
    int32_t speed;           // FRAME: the slot's speed percent
    int32_t chain;           // posteffects FRAME: -1, or another instance to run on the same frame
    const char* name;        // LOAD, POST_LOAD: the module's row name
    void (*write_line)(const char* line);  // WRITE_PARAMS: takes one line without terminator
    const char* line;        // READ_PARAM: one parameter line
    int32_t params_size;     // out, every message: size of the static parameter block
    GuiPanel* panel;         // out, BUILD_GUI
    void* static_params;     // out, every message: the static parameter block
    void* params;            // in: the slot's parameter buffer, or the posteffects instance state
    uint32_t** frame;        // FRAME, OVERLAY: the handler draws into *frame, read at each use
};

// Message codes, shared by the source modules and the posteffects module.
enum ModuleMsg : uint8_t {
    MODULE_MSG_LOAD = 0,
    MODULE_MSG_RESET = 1,
    MODULE_MSG_TICK = 2,
    MODULE_MSG_KEY = 3,
    MODULE_MSG_FRAME = 4,
    MODULE_MSG_WRITE_PARAMS = 5,
    MODULE_MSG_READ_PARAM = 6,
    MODULE_MSG_UNLOAD = 7,
    MODULE_MSG_COPIED = 8,
    MODULE_MSG_SHUTDOWN = 9,
    MODULE_MSG_SWAP = 10,
    MODULE_MSG_BUILD_GUI = 11,
    MODULE_MSG_OVERLAY = 12,
    MODULE_MSG_POST_LOAD = 13,
};
constexpr int MODULE_MSG_COUNT = 14;

// A module's entry: <module>_dispatch(message, call). It answers its static block and its size
// in the call after every message, also after a message it does not handle.
using ModuleDispatch = void (*)(uint8_t message, ModuleCall* call);
// A message handler; the result is not used. empty_handler (base/util.h) fills unhandled codes.
using ModuleHandler = int (*)(ModuleCall* call);

// The answer every dispatcher gives last, so no handler can change what is reported.
inline void module_report(ModuleCall* call, void* static_params, int32_t params_size) {
    call->static_params = static_params;
    call->params_size = params_size;
}

// The operator panel BUILD_GUI answers: built from its page table the first time the GUI can
// build it (panel_build_once, mixer/module_panel.h), the same panel after.
struct ModulePanel {
    GuiPanel* panel;
    const char* title;
    const GuiPageEntry* page;
};

// A module's handlers by message; a message without one runs nothing. Written with designated
// initialisers, so a module lists only the messages it handles. A module with a key table and no
// handler of its own for WRITE_PARAMS or READ_PARAM has them answered from the table, and one with
// a panel and no BUILD_GUI handler has its panel answered: a handler of its own always wins.
struct ModuleHandlers {
    ModuleHandler load, reset, tick, key, frame, write_params, read_param, unload, copied, shutdown, swap,
        build_gui, overlay, post_load;
    const ParamKey* keys;  // the parameter block's keys, or none
    ModulePanel panel;
};

// The dispatcher shape: the message's handler if it has one (codes beyond the messages run
// nothing), else the table's or the panel's answer where the module gives them, then the answer.
void module_dispatch(const ModuleHandlers& handlers, uint8_t message, ModuleCall* call, void* static_params,
                     int32_t params_size);
// The same over an array of handlers for the codes 0..count-1 (null entries run nothing).
void module_dispatch(const ModuleHandler* handlers, int count, uint8_t message, ModuleCall* call,
                     void* static_params, int32_t params_size);

// Parameter lines: "key,value", or a bare key for a flag that is on; an off flag is not written.
// Key and value are read trimmed and lower-cased (line_key, line_value).
struct ParamLine {
    char key[LINE_FIELD_MAX];
    char value[LINE_FIELD_MAX];
};
void param_line_split(const char* line, ParamLine* out);  // null line: empty key and value
// A flag line: the bare key is on; a value is read as an on/off word (parse_on_flag).
int param_flag_value(const ParamLine* line);

// Writers through the call's write_line; nothing is written without one. Lines longer than
// PARAM_LINE_MAX - 1 characters are cut.
constexpr int PARAM_LINE_MAX = 256;
void param_write_int(ModuleCall* call, const char* key, int value);
void param_write_flag(ModuleCall* call, const char* key, int on);
void param_write_text(ModuleCall* call, const char* key, const char* text);

// Parameter values (the text after the key, trimmed and lower-cased).
// Decimal with an optional sign, leading digits only, no digits = 0; beyond the int range the
// nearest end of it.
int param_int(const char* value);
int param_int_clamped(const char* value, int lo, int hi);
// Decimal with an optional sign and fraction ("-1.25"); anything else after the number ends it,
// no number = 0.
float param_real(const char* value);

// A parameter block's keys as a table: one row a key, in the order they are written; a line is
// matched against the rows first row first. The table ends with a row without a key.
enum ParamKind : uint8_t {
    PARAM_INT,            // int32_t, read clamped to lo..hi
    PARAM_BYTE,           // uint8_t, read clamped to lo..hi, then kept as a byte
    PARAM_FLAG,           // uint8_t: a line sets it whatever its value; written as the bare key when on
    PARAM_FLAG_OFF,       // uint8_t on unless a line clears it; the bare key is written when it is off
    PARAM_TIMED,          // int32_t, written with a trailing "s" ("2000s"); read as an integer
    PARAM_REAL,           // float, written "%f"
    PARAM_PICTURE,        // int32_t index into `pictures`: a library name first, else an index below the
                          // list count; written as the library name
    PARAM_PICTURE_NAME,   // the same by library name only
    PARAM_PICTURE_INDEX,  // int32_t index clamped to lo..hi, taken only below the list count; written as it is
};
struct ParamKey {
    const char* key;
    size_t offset;  // of the field in the parameter block
    ParamKind kind;
    int32_t lo = INT32_MIN, hi = INT32_MAX;
    const PictureList* pictures = nullptr;  // the picture kinds' list
    const char* alias = nullptr;            // a second key read as this one, never written
};
// A row for field `field` of block type `block`: PARAM_KEY(RotozoomParams, p1, PARAM_PICTURE,
// .pictures = &rotozoom_pictures).
#define PARAM_KEY(block, field, kind_, ...) \
    ParamKey { .key = #field, .offset = offsetof(block, field), .kind = kind_ __VA_OPT__(, ) __VA_ARGS__ }

// Reads one split line into the block as its row says. Returns 1 when a row has the key (also
// when its value is refused), 0 for a key the table does not have, which the module may handle.
int param_keys_read(const ParamKey* keys, void* block, const ParamLine* line);
// The same for the READ_PARAM call's line and parameter buffer; 0 without either.
int param_keys_read_call(const ParamKey* keys, ModuleCall* call);
// Writes every row's line in table order through the call; nothing without a block.
void param_keys_write(ModuleCall* call, const ParamKey* keys, const void* block);

// READ_PARAM of a module whose block takes no lines: the line is split like every other and
// nothing is stored.
int params_read_ignore(ModuleCall* call);
// Background of an XY pad: column 32 and row 32 of its 65 x 65 8-bit picture set to 128 (a
// centre cross); the other pixels stay. A picture of another kind or size is left alone.
void gui_crosshair_icon(Picture* pad);
