// A small offline synthesiser for the show's music: note events on instruments, rendered in
// blocks through a reverb and a ping-pong delay, then levelled and written as 16-bit WAV.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace synth {

constexpr int RATE = 44100;

enum Instrument {
    KICK,
    SNARE,
    CLAP,
    HAT_CLOSED,
    HAT_OPEN,
    CRASH,
    BASS,
    PAD,
    PLUCK,
    LEAD,
    BELL,
    RISER,
};

struct Note {
    Instrument instrument;
    double start;     // seconds
    double length;    // seconds the key is held
    int pitch;        // MIDI note number (drums ignore it)
    float velocity;   // 0..1
    float pan;        // -1 left .. 1 right
    float tone;       // instrument colour: filter opening for pads, 0..1
};

class Song {
public:
    void add(const Note& note) { notes_.push_back(note); }
    // Kicks duck the bass and the chords; their times are taken from the notes.
    // Renders every note and returns interleaved stereo samples, peak-levelled.
    std::vector<float> render(double tail_seconds) const;

private:
    std::vector<Note> notes_;
};

bool write_wav(const std::string& path, const std::vector<float>& stereo);

}  // namespace synth
