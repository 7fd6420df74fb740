// MIDI through the ALSA sequencer: one input port named after the program, whose controller
// messages reach a callback on the port's own thread, and an output to one device (the launch
// pad). Without a sequencer nothing opens and the program runs without MIDI.
#pragma once
#include <cstdint>
#include <vector>

using PlatMidiController = void (*)(int controller, int value);
using PlatMidiMessage = void (*)(int status, int data1, int data2);

// 1 when the port is open and its thread runs, 0 when there is no sequencer.
int plat_midi_in_open(const char* name, PlatMidiController on_controller);
void plat_midi_in_close();
const char* plat_midi_in_address();  // "client:port" of the open port, "" when closed
// Note-on and controller messages from that sequencer client go to on_message instead of the
// controller callback (the launch pad's pads and buttons); client -1 stops it.
void plat_midi_in_route_client(int client, PlatMidiMessage on_message);

// The output to client:0 of the sequencer; 1 when connected (or while output is recorded).
int plat_midi_out_open(int client);
void plat_midi_out_close();
// One three-byte channel message: note-on 0x9n or controller 0xBn.
void plat_midi_out_short(int status, int data1, int data2);

// Tests: while recording, output messages are kept here instead of being sent, and the output
// opens without a sequencer.
struct PlatMidiSent {
    uint8_t status, data1, data2;
};
void plat_midi_out_record(int on);
std::vector<PlatMidiSent> plat_midi_out_recorded();
void plat_midi_out_recorded_clear();
