// The source-module table, the four source slots and the glue through which the rest of the
// system talks to a module in a slot: loader, shutdown, slot calls, rendering with posteffects.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "mixer/module.h"

enum SourceState : uint8_t { SOURCE_OFF = 0, SOURCE_LOADED = 1, SOURCE_FORCED = 2 };

struct SourceModule {
    ModuleDispatch dispatch;  // null ends the table
    const char* name;         // used by commands, options and logs
    const char* short_name;   // at most 7 characters, for the operator GUI
    uint8_t state;            // SourceState
    GuiPanel* panel;          // nothing writes it; the GUI falls back to a default panel
    void* static_params;      // filled by the loader from the dispatcher's answer
    int32_t params_size;
};

constexpr int SOURCE_ROWS = 37;
constexpr int SOURCE_ROW_LOGO = 1;  // the maker logo: loaded always, never offered to the slots
// The table of every source module, SOURCE_ROWS rows and the empty end row. It names dispatchers
// of the floors above, so it lives with the engine core (core/source_table.cpp), which hands it
// over with sources_install (from upward_calls_install) before anything is loaded; until then it
// is the empty end row alone, and loading reports the forgotten install (base/upward.h).
// Not const: a plain record, so a test can put its own dispatcher into a row.
extern SourceModule* source_modules;
// The table and the posteffects module's dispatcher.
void sources_install(SourceModule* table, ModuleDispatch posteffects);

struct SourceSlot {
    char key[16];       // slot word: "down", "up", "right", "master"
    char label[16];     // "s1", "s2", "s3", "mst"
    int32_t row;        // module row, -1 when empty
    char request[32];   // module name asked for by presets or the GUI; taken by the slot-request pass
    uint8_t* params;    // the slot's parameter buffer, as large as the largest static block
    uint8_t frozen;     // the posteffects instance freezes the picture: the module draws nothing new
    uint8_t drs;        // shown alone; only the operator GUI clears it
    uint8_t speed;      // percent; scales TICK time and goes with FRAME
    uint8_t tick_units; // the module's RESET answer: TICK in 20-ms ticks
};

constexpr int SOURCE_SLOTS = 4;
// Slot order: 0 down (fader 1 A), 1 up (fader 1 B), 2 right (fader 2 B), 3 master (fader 3 B).
extern SourceSlot source_slots[SOURCE_SLOTS];

// One posteffects instance per slot, in slot order (the posteffects module's PosteffectState).
extern void* posteffect_instance_states[SOURCE_SLOTS];

// Where input goes: 0..3 a slot, 4 none, 5..7 the three faders (mix zones).
extern int input_focus;

// The loader's and the slot glue's own record.
struct SourcesState {
    int32_t params_size_max;          // largest static block reported at LOAD; the slot buffer size
    int32_t posteffect_state_size;    // size of one PosteffectState
    void* posteffect_working_state;   // the posteffects module's static block
    ModuleDispatch posteffects;       // posteffects_entry; tests may put their own in place
    uint8_t logo_ready;               // the logo row's LOAD succeeded
    int32_t overcontrol_row;          // the row of "source_%s_overcontrol", 0 none
    uint8_t render_workers;           // render workers serve slots 1..3 (0 none); set by the engine
    // Requests raised while slots may render on several threads; the engine thread applies them
    // (sources_apply_requests). unload_row holds the row that asked, -1 none.
    std::atomic<int32_t> unload_row[SOURCE_SLOTS];
    std::atomic<uint8_t> zone_asked[SOURCE_SLOTS];
    // A chained posteffects step runs an instance on another slot's thread; one run per instance
    // at a time.
    std::mutex posteffect_run_lock[SOURCE_SLOTS];
};
extern SourcesState sources;

// The engine's render-worker choice (0, 2 or 4), told before the first frame.
void sources_set_render_workers(int workers);

// Start-up loader and shutdown pass (engine thread).
void sources_load();
void posteffects_3dsystem_init();
void sources_shutdown();

// Slot call: clears the request bytes, returns -1 for an empty slot or an index outside 0..3,
// else calls the slot's module with `slot` and `params` set and returns 0.
int source_call(int slot, uint8_t message, ModuleCall* call);
// Posteffects instance call; afterwards that slot's `frozen` is the call's `result`.
void posteffect_call(int instance, uint8_t message, ModuleCall* call);
void posteffect_state_load(int instance);   // instance state into the working state
void posteffect_state_store(int instance);  // working state back into the instance

// Render a slot with its posteffects into *frame (null: main_screen); engine thread or worker.
void source_render_slot(int slot, uint32_t** frame);
// The same without posteffects.
void source_render_slot_plain(int slot, uint32_t** frame);

void source_reset_slot(int slot);
void source_unload_slot(int slot);
void slot_load_params(int slot);   // slot buffer into the module's static block
void slot_store_params(int slot);  // static block into the slot buffer

// Unloads and input-zone selections asked for by renders that may overlap other threads' renders
// are queued; the engine thread applies them here, outside the render hand-off (the frame loop
// after the hand-off; source_call, source_reset_slot and source_unload_slot on the engine thread).
void sources_apply_requests();

// The overcontrol row (sources.overcontrol_row, 0 none) addressed outside any slot: it works on
// its static block. Returns -1 when there is none.
int source_overcontrol_call(uint8_t message, ModuleCall* call);
// The logo row, called straight (mixer frame, logo command); nothing happens when its LOAD failed.
void source_logo_call(uint8_t message, ModuleCall* call);

// The operator panel of a loaded row: BUILD_GUI is sent once, the answer kept in the row's panel
// (null for a module without one, for a row that is not loaded, or outside the table).
GuiPanel* source_module_panel(int row);
// Forgets which rows were asked (tests that put their own table in place).
void source_module_panels_forget();
// The operator GUI's settings of a slot: its module row (a loaded row, else the slot is left
// empty), its tick units and its direct-to-output flag.
void source_slot_point(int slot, int row);
void source_slot_tick_units_set(int slot, int units);
void source_slot_drs_set(int slot, int on);
