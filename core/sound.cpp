/*
 * Keeps a fixed table of sound slots over the platform audio layer. Loading sets up the table and
 * the audio output on first use, empties the slot, then fills it. Play, stop and release do
 * nothing for a slot that is out of range or not loaded; the active flag, set last on loading, is
 * what they go by.
 */
#include "core/sound.h"

#include <cstring>

#include "base/files.h"
#include "base/log.h"
#include "platform/plat_audio.h"

SoundSlot sound_slots[SOUND_SLOTS];
int sound_slots_cleared = 0;

static int slot_ok(int slot) { return slot >= 0 && slot < SOUND_SLOTS; }

void sound_clear_slots() {
    // The flag is set before the audio start, so later calls return here even if that attempt
    // ended silent.
    if (sound_slots_cleared) return;
    memset(sound_slots, 0, sizeof sound_slots);
    sound_slots_cleared = 1;
    int state = plat_audio_init();
    if (plat_audio_reason()[0]) log_line("> sound < %s", plat_audio_reason());
    if (state == PLAT_AUDIO_SILENT) log_line("> sound < silent: the music runs on the clock");
}

int sound_create_graph(int slot, const char* file) {
    // slot 0 is the music: streamed while it plays; the samples are decoded whole
    char path[1024];
    file_host_path(file, path, sizeof path);  // relative to the run folder, '/' separators on disk
    PlatSound* s = plat_sound_load(path, slot == 0);
    if (!s) return 1;
    sound_slots[slot].graph = s;
    sound_slots[slot].control = s;
    return 0;
}

int sound_load(int slot, const char* file) {
    if (!slot_ok(slot) || !file) return 1;
    sound_clear_slots();
    sound_release(slot);
    // The former sound is already released here, so a failed load leaves the slot empty.
    if (sound_create_graph(slot, file) != 0) return 1;
    sound_slots[slot].active = 1;
    return 0;
}

void sound_play(int slot) {
    if (!sound_slots_cleared || !slot_ok(slot) || !sound_slots[slot].active) return;
    plat_sound_run(sound_slots[slot].control);
}

void sound_stop(int slot) {
    if (!sound_slots_cleared || !slot_ok(slot) || !sound_slots[slot].active) return;
    plat_sound_stop(sound_slots[slot].control);
}

void sound_release(int slot) {
    if (!slot_ok(slot) || !sound_slots[slot].active) return;
    plat_sound_stop(sound_slots[slot].control);
    sound_slots[slot].active = 0;
    // graph and control hold the same pointer, so one free covers both.
    plat_sound_free(sound_slots[slot].graph);
    sound_slots[slot].graph = nullptr;
    sound_slots[slot].control = nullptr;
}

void sound_release_all() {
    for (int slot = 0; slot < SOUND_SLOTS; slot++) sound_release(slot);
}
