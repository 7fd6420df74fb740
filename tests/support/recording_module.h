// A source module for tests that records the messages it receives. Put one of the recording
// dispatchers into a row of source_modules (the row's dispatch field), and put the row's real
// dispatcher back afterwards (RecordingRows does both).
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "mixer/module.h"

constexpr int RECORDING_MODULES = 4;

// The recording module's parameter block; READ_PARAM and WRITE_PARAMS know three keys:
// "level" (0..255), the flag "show" and the text "pic" (at most 15 characters).
struct RecordingParams {
    uint32_t colour;  // FRAME fills the frame with it
    int32_t level;
    uint8_t show;
    char pic[16];
    int32_t elapsed_sum;  // TICK adds its elapsed here
};

// What one recording module does; set by the test before the messages arrive.
struct RecordingConfig {
    uint8_t fail_load;            // LOAD sets load_failed
    uint8_t tick_units;           // RESET asks for TICK in 20-ms ticks
    uint32_t reset_colour;        // RESET writes it into the static block
    int32_t reset_level;
    int32_t reported_size;        // answered size; 0 = sizeof(RecordingParams)
    int32_t unload_on_frame;      // FRAME number (counted per slot, from 1) that raises unload_request
    int32_t drs_on_frame;         // the same for drs_request
    uint8_t unload_on_tick;       // TICK raises unload_request
};

// One message of the engine thread's side; FRAME is counted per slot instead (it runs on the
// render workers).
struct RecordedMessage {
    int module;
    uint8_t message;
    uint8_t slot;
    uint8_t elapsed;
    void* params;
    std::string text;  // name at LOAD and POST_LOAD, the line at READ_PARAM
};

struct RecordingModule {
    RecordingConfig config;
    RecordingParams block;  // the static parameter block
    // per slot, written only by the thread that renders the slot
    std::atomic<int> frames[4];
    int last_event_slot[4];  // *event of the last FRAME
    int last_focused[4];
    int last_speed[4];
    uint32_t* last_target[4];
};

extern RecordingModule recording_modules[RECORDING_MODULES];
extern const ModuleDispatch recording_dispatchers[RECORDING_MODULES];
extern std::vector<RecordedMessage> recording_log;

// Clears the configs, blocks, counters and the log.
void recording_reset();
// The log's message codes of one module, in order (-1: every module).
std::vector<int> recording_messages(int module);
int recording_count(int module, uint8_t message);

// Puts recording module k into the given rows (by name) and restores the rows' dispatchers,
// states and blocks on destruction, with the logo row forced again and every slot empty.
struct RecordingRows {
    explicit RecordingRows(std::vector<std::string> names);
    ~RecordingRows();
    int row(int k) const { return rows[k]; }
    std::vector<int> rows;
};

// Puts every row and slot back to the start-up state (logo row forced, all else off, slots empty,
// speed 100) and frees the slot buffers.
void sources_test_restore();
