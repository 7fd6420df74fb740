// Sound slots: slot 0 plays the show's music, slots 4..67 hold the launch pad's samples. Each slot
// holds one rendered file; names are relative to the run folder (never read from the data pack).
#pragma once
#include <cstdint>

struct PlatSound;

constexpr int SOUND_SLOTS = 68;

struct SoundSlot {
    int32_t active;
    PlatSound* graph;    // the rendered file
    PlatSound* control;  // what runs and stops it (the same object here)
};
extern SoundSlot sound_slots[SOUND_SLOTS];
extern int sound_slots_cleared;

void sound_clear_slots();
int sound_load(int slot, const char* file);
int sound_create_graph(int slot, const char* file);
void sound_play(int slot);
void sound_stop(int slot);
void sound_release(int slot);
void sound_release_all();
