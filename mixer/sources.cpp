#include "mixer/sources.h"

#include <cstdio>
#include <cstring>
#include <thread>

#include "base/frame.h"
#include "base/log.h"
#include "base/options.h"
#include "mixer/input_state.h"
#include "base/upward.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/sys3d.h"
#include "platform/plat.h"

static SourceModule no_sources[1] = {};
SourceModule* source_modules = no_sources;

SourceSlot source_slots[SOURCE_SLOTS] = {
    {"down",   "s1",  -1, "", nullptr, 0, 0, 100, 0},
    {"up",     "s2",  -1, "", nullptr, 0, 0, 100, 0},
    {"right",  "s3",  -1, "", nullptr, 0, 0, 100, 0},
    {"master", "mst", -1, "", nullptr, 0, 0, 100, 0},
};

void* posteffect_instance_states[SOURCE_SLOTS];
int input_focus;

SourcesState sources = {
    .unload_row = {-1, -1, -1, -1},
};

void sources_install(SourceModule* table, ModuleDispatch posteffects) {
    source_modules = table ? table : no_sources;
    sources.posteffects = posteffects;
}

static bool sources_installed() {
    return upward_entry_set(source_modules != no_sources && sources.posteffects, "sources");
}

// The thread that ran the loader: the engine thread. Before any load there is only one.
static std::thread::id sources_engine_thread;

static bool on_engine_thread() {
    return sources_engine_thread == std::thread::id() || std::this_thread::get_id() == sources_engine_thread;
}

// With render workers, slots render on several threads at once; what a render asks for that
// touches shared state then waits for the engine thread.
static bool renders_may_overlap() { return sources.render_workers != 0 || !on_engine_thread(); }

static SourceModule* slot_module(const SourceSlot* s) {
    if (s->row < 0 || s->row >= SOURCE_ROWS) return nullptr;
    SourceModule* m = &source_modules[s->row];
    // only loaded rows sit in slots; a row that never got LOAD gets no other message
    return m->state == SOURCE_LOADED ? m : nullptr;
}

// Bytes of a module's block that a slot buffer can take.
static int block_copy_size(const SourceModule* m) {
    int n = m->params_size;
    if (n > sources.params_size_max) n = sources.params_size_max;
    return n > 0 ? n : 0;
}

static void slot_select_zone(int slot, bool deferred) {
    if (deferred)
        sources.zone_asked[slot].store(1);
    else
        input_select_zone(slot + 3);
}

void sources_load() {
    sources_engine_thread = std::this_thread::get_id();
    sources_installed();  // without the table nothing loads
    int all_off = option_present(OPT_SOURCES_OFF);
    for (int i = 0; source_modules[i].dispatch; i++) {
        SourceModule* m = &source_modules[i];
        int forced = m->state == SOURCE_FORCED;
        if (!forced && (all_off || !option_present(OPT_SOURCE, m->name))) continue;
        if (forced) {
            m->state = SOURCE_OFF;  // loaded, but never offered to the slots
        } else {
            m->state = SOURCE_LOADED;
            log_line("source > %s < loading", m->name);
        }
        ModuleCall call;
        memset(&call, 0, sizeof call);
        call.name = m->name;
        call.load_failed = 0;
        m->dispatch(MODULE_MSG_LOAD, &call);
        // a failed module's block still sizes the slot buffers
        if (call.params_size > sources.params_size_max) sources.params_size_max = call.params_size;
        if (call.load_failed) {
            m->state = SOURCE_OFF;
            log_line("source > %s < skipping due to error", m->name);
        } else {
            m->static_params = call.static_params;
            m->params_size = call.params_size > 0 ? call.params_size : 0;
            if (i == SOURCE_ROW_LOGO) sources.logo_ready = 1;
            if (option_present(OPT_SOURCE_OVERCONTROL, m->name)) sources.overcontrol_row = i;  // a later row wins; 0 means none
        }
        plat_sleep_ms(1);
    }
    for (int i = 0; source_modules[i].dispatch; i++) {
        SourceModule* m = &source_modules[i];
        if (m->state == SOURCE_OFF) continue;
        ModuleCall call;
        memset(&call, 0, sizeof call);
        call.name = m->name;
        m->dispatch(MODULE_MSG_POST_LOAD, &call);
    }
    for (SourceSlot& s : source_slots) {
        if (s.params) free_mem(&s.params);
        alloc_mem(&s.params, (size_t)sources.params_size_max);
    }
}

void sources_set_render_workers(int workers) { sources.render_workers = (uint8_t)workers; }

// The posteffects module's set-up and one instance state per slot.
static void posteffects_instances_init() {
    ModuleCall call;
    memset(&call, 0, sizeof call);
    sources.posteffects(0, &call);
    for (int i = 0; i < SOURCE_SLOTS; i++) {
        call.slot = (uint8_t)i;
        call.params = nullptr;  // the set-up calls carry no instance state
        sources.posteffects(1, &call);
        if (posteffect_instance_states[i]) free_mem(&posteffect_instance_states[i]);
        if (call.params_size > 0 && call.static_params) {
            alloc_mem(&posteffect_instance_states[i], (size_t)call.params_size);
            if (posteffect_instance_states[i])
                memcpy(posteffect_instance_states[i], call.static_params, (size_t)call.params_size);
        }
    }
    sources.posteffect_state_size = call.params_size > 0 ? call.params_size : 0;
    sources.posteffect_working_state = call.static_params;
}

void posteffects_3dsystem_init() {
    log_line("> posteffects < init");
    if (sources_installed()) posteffects_instances_init();
    log_line("> 3dsystem < init");
    sys3d_init();
}

void sources_shutdown() {
    for (int i = 0; source_modules[i].dispatch; i++) {
        SourceModule* m = &source_modules[i];
        if (m->state == SOURCE_OFF) continue;
        m->state = SOURCE_OFF;
        ModuleCall call;
        memset(&call, 0, sizeof call);
        m->dispatch(MODULE_MSG_SHUTDOWN, &call);
        m->static_params = nullptr;
        m->params_size = 0;
    }
    ModuleCall call;
    memset(&call, 0, sizeof call);
    if (sources_installed()) sources.posteffects(MODULE_MSG_SHUTDOWN, &call);
    sys3d_free();
}

static void slot_unload_now(int slot);

int source_call(int slot, uint8_t message, ModuleCall* call) {
    call->unload_request = 0;
    call->drs_request = 0;
    if (slot < 0 || slot >= SOURCE_SLOTS) return -1;
    // a queued unload must land before anything else reaches the slot
    if (message != MODULE_MSG_FRAME && on_engine_thread()) sources_apply_requests();
    SourceSlot* s = &source_slots[slot];
    SourceModule* m = slot_module(s);
    if (!m) return -1;
    bool deferred = message == MODULE_MSG_FRAME && renders_may_overlap();
    slot_select_zone(slot, deferred);
    int row = s->row;
    call->slot = (uint8_t)slot;
    call->params = s->params;
    m->dispatch(message, call);
    if (call->unload_request) {
        call->unload_request = 0;
        // UNLOAD itself cannot ask again
        if (message != MODULE_MSG_UNLOAD) {
            if (deferred)
                sources.unload_row[slot].store(row);
            else
                slot_unload_now(slot);
        }
    }
    if (call->drs_request) s->drs = 1;
    return 0;
}

// One run of an instance. Frame runs take the instance's lock: a chained step runs an instance
// on another slot's thread, maybe while that slot's own render runs it.
static void posteffect_run(int instance, uint8_t message, ModuleCall* call, bool set_frozen) {
    if (instance < 0 || instance >= SOURCE_SLOTS) return;
    void* state = posteffect_instance_states[instance];
    uint8_t result = 0;
    if (state && sources.posteffects) {
        call->slot = (uint8_t)instance;
        call->params = state;
        call->result = 0;
        if (message == MODULE_MSG_FRAME) {
            std::lock_guard<std::mutex> hold(sources.posteffect_run_lock[instance]);
            sources.posteffects(message, call);
        } else {
            sources.posteffects(message, call);
        }
        result = call->result;
    }
    // only a slot's own render writes its frozen byte
    if (set_frozen) source_slots[instance].frozen = result;
}

void posteffect_call(int instance, uint8_t message, ModuleCall* call) {
    posteffect_run(instance, message, call, true);
}

void posteffect_state_load(int instance) {
    if (instance < 0 || instance >= SOURCE_SLOTS) return;
    if (!posteffect_instance_states[instance] || !sources.posteffect_working_state) return;
    memcpy(sources.posteffect_working_state, posteffect_instance_states[instance],
           (size_t)sources.posteffect_state_size);
}

void posteffect_state_store(int instance) {
    if (instance < 0 || instance >= SOURCE_SLOTS) return;
    if (!posteffect_instance_states[instance] || !sources.posteffect_working_state) return;
    memcpy(posteffect_instance_states[instance], sources.posteffect_working_state,
           (size_t)sources.posteffect_state_size);
}

// Steps shared by both renders: the call record of a FRAME.
static void render_call_fill(int slot, int* focus, uint32_t** frame, ModuleCall* call) {
    memset(call, 0, sizeof *call);
    *focus = slot;
    call->event = focus;
    call->focused = (input_focus == slot || (slot <= 1 && input_focus == 4)) ? 1 : 0;
    call->slot = (uint8_t)slot;
    call->frame = frame;
}

void source_render_slot(int slot, uint32_t** frame) {
    if (!frame) frame = &main_screen;
    if (slot < 0 || slot >= SOURCE_SLOTS) {
        frame_clear(*frame);
        return;
    }
    slot_select_zone(slot, renders_may_overlap());
    const int stream = util_rand_stream_enter(slot);
    int focus;
    ModuleCall call;
    render_call_fill(slot, &focus, frame, &call);
    SourceSlot* s = &source_slots[slot];
    call.speed = s->speed;
    // a frozen slot keeps its previous picture
    if (!s->frozen && source_call(slot, MODULE_MSG_FRAME, &call) < 0) frame_clear(*frame);
    call.chain = -1;
    posteffect_run(slot, MODULE_MSG_FRAME, &call, true);
    int next = call.chain;
    if (next >= 0 && next < SOURCE_SLOTS && next != slot) {
        // the chained instance sees its own index, so it runs even with its chain switched off;
        // whatever it asks next is not followed (one step)
        call.chain = next;
        posteffect_run(next, MODULE_MSG_FRAME, &call, false);
    }
    util_rand_stream_leave(stream);
}

void source_render_slot_plain(int slot, uint32_t** frame) {
    if (!frame) frame = &main_screen;
    if (slot < 0 || slot >= SOURCE_SLOTS) {
        frame_clear(*frame);
        return;
    }
    slot_select_zone(slot, renders_may_overlap());
    int focus;
    ModuleCall call;
    render_call_fill(slot, &focus, frame, &call);
    const int stream = util_rand_stream_enter(slot);
    if (source_call(slot, MODULE_MSG_FRAME, &call) < 0) frame_clear(*frame);
    util_rand_stream_leave(stream);
}

void source_reset_slot(int slot) {
    if (slot < 0 || slot >= SOURCE_SLOTS) return;
    if (on_engine_thread()) sources_apply_requests();
    SourceSlot* s = &source_slots[slot];
    SourceModule* m = slot_module(s);
    if (!m) return;
    input_select_zone(slot + 3);
    ModuleCall call;
    memset(&call, 0, sizeof call);
    call.slot = (uint8_t)slot;
    call.tick_units = 0;
    m->dispatch(MODULE_MSG_RESET, &call);
    s->tick_units = call.tick_units;
    if (s->params && m->static_params) memcpy(s->params, m->static_params, (size_t)block_copy_size(m));
}

static void slot_unload_now(int slot) {
    ModuleCall call;
    memset(&call, 0, sizeof call);
    source_call(slot, MODULE_MSG_UNLOAD, &call);  // sends nothing to an empty slot
    source_slots[slot].row = -1;
    source_slots[slot].request[0] = 0;
}

void source_unload_slot(int slot) {
    if (slot < 0 || slot >= SOURCE_SLOTS) return;
    if (on_engine_thread()) sources_apply_requests();
    slot_unload_now(slot);
}

void slot_load_params(int slot) {
    if (slot < 0 || slot >= SOURCE_SLOTS) return;
    SourceSlot* s = &source_slots[slot];
    SourceModule* m = slot_module(s);
    if (!m || !s->params || !m->static_params) return;
    memcpy(m->static_params, s->params, (size_t)block_copy_size(m));
}

void slot_store_params(int slot) {
    if (slot < 0 || slot >= SOURCE_SLOTS) return;
    SourceSlot* s = &source_slots[slot];
    SourceModule* m = slot_module(s);
    if (!m || !s->params || !m->static_params) return;
    memcpy(s->params, m->static_params, (size_t)block_copy_size(m));
}

void sources_apply_requests() {
    // the highest slot that asked keeps the current zone, as if the renders ran in slot order
    for (int i = 0; i < SOURCE_SLOTS; i++)
        if (sources.zone_asked[i].exchange(0)) input_select_zone(i + 3);
    for (int i = 0; i < SOURCE_SLOTS; i++) {
        int row = sources.unload_row[i].exchange(-1);
        // the slot may have changed hands since it asked
        if (row >= 0 && source_slots[i].row == row) slot_unload_now(i);
    }
}

int source_overcontrol_call(uint8_t message, ModuleCall* call) {
    int row = sources.overcontrol_row;
    if (row <= 0 || row >= SOURCE_ROWS) return -1;
    SourceModule* m = &source_modules[row];
    if (m->state != SOURCE_LOADED) return -1;
    call->params = m->static_params;
    m->dispatch(message, call);
    return 0;
}

void source_logo_call(uint8_t message, ModuleCall* call) {
    if (!sources.logo_ready) return;
    SourceModule* m = &source_modules[SOURCE_ROW_LOGO];
    call->params = m->static_params;
    m->dispatch(message, call);
}

// BUILD_GUI goes to a row at most once: a module that answers no panel is not asked again.
static uint8_t panel_asked[SOURCE_ROWS];

GuiPanel* source_module_panel(int row) {
    if (row < 0 || row >= SOURCE_ROWS) return nullptr;
    for (int i = 0; i <= row; i++)
        if (!source_modules[i].dispatch) return nullptr;  // past the end row
    SourceModule* m = &source_modules[row];
    if (m->state != SOURCE_LOADED) return nullptr;
    if (!panel_asked[row]) {
        panel_asked[row] = 1;
        ModuleCall call;
        memset(&call, 0, sizeof call);
        call.name = m->name;
        call.params = m->static_params;
        m->dispatch(MODULE_MSG_BUILD_GUI, &call);
        m->panel = call.panel;
    }
    return m->panel;
}

void source_module_panels_forget() { memset(panel_asked, 0, sizeof panel_asked); }

void source_slot_point(int slot, int row) {
    if (slot < 0 || slot >= SOURCE_SLOTS) return;
    SourceSlot* s = &source_slots[slot];
    s->row = -1;
    if (row < 0 || row >= SOURCE_ROWS) return;
    for (int i = 0; i <= row; i++)
        if (!source_modules[i].dispatch) return;
    if (source_modules[row].state == SOURCE_LOADED) s->row = row;
}

void source_slot_tick_units_set(int slot, int units) {
    if (slot < 0 || slot >= SOURCE_SLOTS) return;
    source_slots[slot].tick_units = (uint8_t)clamp_int(units, 0, 255);
}

void source_slot_drs_set(int slot, int on) {
    if (slot < 0 || slot >= SOURCE_SLOTS) return;
    source_slots[slot].drs = on ? 1 : 0;
}
