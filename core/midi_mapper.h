// The MIDI mapper's engine side: set-up at every start, the poll of each engine step, and one
// controller message applied to the input record, the touch pad, the mixer, the slots and the
// posteffects. The record and its lookups are on the ground floor (base/midi.h).
#pragma once

void midi_mapper_init();
void midi_poll();
void midi_apply(int controller, int value);
