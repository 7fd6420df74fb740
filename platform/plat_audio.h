// Sound of our own layer: SDL2_mixer on the audio device, or silent (VELL_AUDIO=silent, or when no
// device opens), where SDL's dummy driver consumes the sound at the speed it would play, so a
// stream's position follows the clock as if it were heard.
#pragma once

// Opens the audio once; returns PLAT_AUDIO_DEVICE, PLAT_AUDIO_SILENT or PLAT_AUDIO_NONE (not even
// the silent driver opened). plat_audio_reason says why a silent start was not asked for.
enum { PLAT_AUDIO_NONE = 0, PLAT_AUDIO_SILENT = 1, PLAT_AUDIO_DEVICE = 2 };
int plat_audio_init();
const char* plat_audio_reason();
void plat_audio_shutdown();

// One rendered file. A stream is decoded while it plays (music; only one plays at a time), a sample
// is decoded whole at load. Null when the file cannot be rendered.
struct PlatSound;
PlatSound* plat_sound_load(const char* path, int stream);
// Run starts the sound, or goes on where stop left it; stop halts it and keeps the position. A
// sound that played to its end stays at its end.
void plat_sound_run(PlatSound* s);
void plat_sound_stop(PlatSound* s);
void plat_sound_free(PlatSound* s);
int plat_sound_playing(PlatSound* s);
int plat_sound_position_ms(PlatSound* s);
