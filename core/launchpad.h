// The launch pad: a grid controller whose top buttons choose a scene (a page of targets), side
// buttons a line, and pads fire the targets its list file assigns: source scripts, combos,
// samples and recorded scripts. It runs only when an output device is configured (the option
// "launchpad_out" = its sequencer client number).
#pragma once
#include <atomic>
#include <cstdint>

constexpr int LAUNCHPAD_SCENES = 8;
constexpr int LAUNCHPAD_TARGETS_MAX = 64;  // samples, and records of all three record scenes

struct LaunchpadState {
    int32_t device;  // -1 none
    std::atomic<uint8_t> started;  // read by the UI thread's refresh check while the engine stops the pad
    uint8_t scene;
    uint8_t line[LAUNCHPAD_SCENES];
    char* sources[2][8][8];      // loaded scripts, banks of lines 0..7 and 8..15
    int32_t source_size[2][8][8];
    int8_t samples[8][8];        // sample index, -1 free
    uint8_t sample_playing[LAUNCHPAD_TARGETS_MAX];
    char sample_name[LAUNCHPAD_TARGETS_MAX][256];
    int32_t sample_count;
    int8_t records[3][8][8];     // record index, -1 free
    char* record_text[LAUNCHPAD_TARGETS_MAX];
    int32_t record_size[LAUNCHPAD_TARGETS_MAX];
    char record_name[LAUNCHPAD_TARGETS_MAX][256];
    int32_t record_count;
};
extern LaunchpadState launchpad;

// Column 0..8 (8 the side column), row -1 for the top buttons.
void launchpad_send(int column, int row, int colour);
void launchpad_top_leds();
void launchpad_refresh_grid();
// Reads the list file and loads its targets.
void launchpad_init();
void launchpad_input(int status, int data1, int data2);
// The LED refresh the UI thread runs when it is requested.
void launchpad_reset();
int launchpad_refresh_requested();
// Opens the configured output and starts the pad (the mapper's init); nothing without a device.
void launchpad_start();
// A pad message from the input thread, handed to launchpad_input by the next poll.
void launchpad_message_pending(int status, int data1, int data2);
void launchpad_poll();
// Frees the targets and stops (tests, shutdown).
void launchpad_stop();
// The list file's text, parsed as launchpad_init reads it (tests, fuzzing).
void launchpad_read_list(const char* text, int size);
