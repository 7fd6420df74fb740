/*
 * Puts fake source modules in the place of real ones and records what the engine sends them.
 * RecordingRows swaps dispatchers into the source table; each message then reaches
 * recording_dispatch, which logs it, acts as the module's config says and reports the module's
 * block. FRAME messages go to per-slot counters and last-seen values instead of the log. The
 * RecordingRows constructor also clears every config, so a test sets its configs after building
 * the rows.
 */
#include "tests/support/recording_module.h"

#include <cstring>

#include "core/engine.h"
#include "base/util.h"
#include "mixer/sources.h"

RecordingModule recording_modules[RECORDING_MODULES];
std::vector<RecordedMessage> recording_log;

// params is kept as an address only, to compare with others; the block behind it may have changed
// or gone by the time the log is read.
static void recording_note(int k, uint8_t message, ModuleCall* call, const char* text) {
    RecordedMessage m;
    m.module = k;
    m.message = message;
    m.slot = call->slot;
    m.elapsed = call->elapsed;
    m.params = call->params;
    if (text) m.text = text;
    recording_log.push_back(m);
}

static void recording_frame(int k, ModuleCall* call) {
    RecordingModule* r = &recording_modules[k];
    // The mask keeps the index within the four per-slot entries.
    int slot = call->slot & 3;
    // fetch_add returns the old count, so n is this frame's own number in its slot, starting at 1,
    // even when slots render on different threads.
    int n = r->frames[slot].fetch_add(1) + 1;
    r->last_event_slot[slot] = call->event ? *(int*)call->event : -1;
    r->last_focused[slot] = call->focused;
    r->last_speed[slot] = call->speed;
    r->last_target[slot] = call->frame ? *call->frame : nullptr;
    const RecordingParams* p = (const RecordingParams*)call->params;
    uint32_t* frame = call->frame ? *call->frame : nullptr;
    if (p && frame)
        for (int i = 0; i < render_width * render_height; i++) frame[i] = p->colour;
    // Since n starts at 1, a configured 0 never matches and means no request. A value of 3 asks on
    // the slot's third frame.
    if (r->config.unload_on_frame == n) call->unload_request = 1;
    if (r->config.drs_on_frame == n) call->drs_request = 1;
}

// A key other than these three leaves the block as it is, though the line has already been logged.
static void recording_read_param(ModuleCall* call) {
    RecordingParams* p = (RecordingParams*)call->params;
    if (!p) return;
    ParamLine line;
    param_line_split(call->line, &line);
    if (!strcmp(line.key, "level"))
        p->level = atoi_clamped(line.value, 0, 255);
    else if (!strcmp(line.key, "show"))
        p->show = (uint8_t)param_flag_value(&line);
    else if (!strcmp(line.key, "pic"))
        text_copy(p->pic, line.value, sizeof p->pic);
}

static void recording_write_params(ModuleCall* call) {
    const RecordingParams* p = (const RecordingParams*)call->params;
    if (!p) return;
    param_write_int(call, "level", p->level);
    param_write_flag(call, "show", p->show);
    // An empty picture name writes no line at all.
    if (p->pic[0]) param_write_text(call, "pic", p->pic);
}

// A dispatcher is a plain function pointer and is not told which module it serves, so each module
// gets its own instance with its number K built in.
template <int K>
static void recording_dispatch(uint8_t message, ModuleCall* call) {
    RecordingModule* r = &recording_modules[K];
    switch (message) {
    case MODULE_MSG_LOAD:
        recording_note(K, message, call, call->name);
        if (r->config.fail_load) call->load_failed = 1;
        break;
    case MODULE_MSG_RESET:
        recording_note(K, message, call, nullptr);
        // RESET rebuilds the module's static block from the config; the report at the end of the
        // dispatcher hands that block to the caller.
        memset(&r->block, 0, sizeof r->block);
        r->block.colour = r->config.reset_colour;
        r->block.level = r->config.reset_level;
        if (r->config.tick_units) call->tick_units = 1;
        break;
    case MODULE_MSG_TICK:
        recording_note(K, message, call, nullptr);
        // The sum goes into the block the call carries, not the static one, so each instance
        // counts its own time.
        if (call->params) ((RecordingParams*)call->params)->elapsed_sum += call->elapsed;
        if (r->config.unload_on_tick) call->unload_request = 1;
        break;
    case MODULE_MSG_FRAME:
        recording_frame(K, call);
        break;
    case MODULE_MSG_WRITE_PARAMS:
        recording_note(K, message, call, nullptr);
        recording_write_params(call);
        break;
    case MODULE_MSG_READ_PARAM:
        recording_note(K, message, call, call->line);
        recording_read_param(call);
        break;
    case MODULE_MSG_POST_LOAD:
        recording_note(K, message, call, call->name);
        break;
    default:
        recording_note(K, message, call, nullptr);
        break;
    }
    // A nonzero reported_size replaces the true size, so a test can choose what the engine is
    // told; 0 gives the size of RecordingParams.
    int size = r->config.reported_size ? r->config.reported_size : (int)sizeof(RecordingParams);
    module_report(call, &r->block, size);
}

const ModuleDispatch recording_dispatchers[RECORDING_MODULES] = {
    recording_dispatch<0>, recording_dispatch<1>, recording_dispatch<2>, recording_dispatch<3>};

void recording_reset() {
    for (RecordingModule& r : recording_modules) {
        memset(&r.config, 0, sizeof r.config);
        memset(&r.block, 0, sizeof r.block);
        for (int i = 0; i < 4; i++) {
            r.frames[i].store(0);
            r.last_event_slot[i] = -1;
            r.last_focused[i] = -1;
            r.last_speed[i] = -1;
            r.last_target[i] = nullptr;
        }
    }
    recording_log.clear();
}

// A negative module number takes the messages of every module, in the order they arrived.
std::vector<int> recording_messages(int module) {
    std::vector<int> out;
    for (const RecordedMessage& m : recording_log)
        if (module < 0 || m.module == module) out.push_back(m.message);
    return out;
}

int recording_count(int module, uint8_t message) {
    int n = 0;
    for (const RecordedMessage& m : recording_log)
        if ((module < 0 || m.module == module) && m.message == message) n++;
    return n;
}

// The rows' own dispatchers, in table order, for putting them back.
static ModuleDispatch original_dispatch[SOURCE_ROWS];
static ModuleDispatch original_posteffects;
static bool original_saved = false;

// Saves once only. The first call must come before any row is swapped, or a recording dispatcher
// would be kept as an original; RecordingRows ensures this by restoring before it swaps.
static void save_originals() {
    if (original_saved) return;
    for (int i = 0; i < SOURCE_ROWS; i++) original_dispatch[i] = source_modules[i].dispatch;
    original_posteffects = sources.posteffects;
    original_saved = true;
}

// Returns the source table, slots and shared state to a fixed starting point. It may run before
// anything was swapped, because it saves the originals first.
void sources_test_restore() {
    save_originals();
    for (int i = 0; i < SOURCE_ROWS; i++) {
        SourceModule* m = &source_modules[i];
        m->dispatch = original_dispatch[i];
        // The logo row starts as forced, the other rows as off.
        m->state = i == SOURCE_ROW_LOGO ? SOURCE_FORCED : SOURCE_OFF;
        m->static_params = nullptr;
        m->params_size = 0;
    }
    for (SourceSlot& s : source_slots) {
        s.row = -1;
        s.request[0] = 0;
        if (s.params) free_mem(&s.params);
        s.frozen = 0;
        s.drs = 0;
        s.speed = 100;
        s.tick_units = 0;
    }
    for (int i = 0; i < SOURCE_SLOTS; i++) {
        if (posteffect_instance_states[i]) free_mem(&posteffect_instance_states[i]);
        sources.unload_row[i].store(-1);
        sources.zone_asked[i].store(0);
    }
    sources.params_size_max = 0;
    sources.posteffect_state_size = 0;
    sources.posteffect_working_state = nullptr;
    sources.posteffects = original_posteffects;
    sources.logo_ready = 0;
    sources.overcontrol_row = 0;
    input_focus = 0;
}

// rows[k] is the table row that module k took over, or -1 when no row has that name, so the
// positions still match the names given. Names past RECORDING_MODULES are ignored and get no
// entry.
RecordingRows::RecordingRows(std::vector<std::string> names) {
    sources_test_restore();
    recording_reset();
    for (size_t k = 0; k < names.size() && k < RECORDING_MODULES; k++) {
        int found = -1;
        for (int i = 0; i < SOURCE_ROWS; i++)
            if (names[k] == source_modules[i].name) found = i;
        rows.push_back(found);
        if (found >= 0) source_modules[found].dispatch = recording_dispatchers[k];
    }
}

// Without this, later tests would still reach the recording dispatchers through the global table.
RecordingRows::~RecordingRows() { sources_test_restore(); }
