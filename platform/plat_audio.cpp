// Sound on SDL2_mixer. The silent back end is the same mixer on SDL's dummy driver, which takes the
// mixed sound at the rate a device would, so positions and endings follow the clock.
#include "platform/plat_audio.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/plat.h"

// Plays sound files through SDL2_mixer and works out each one's position from the clock rather
// than asking the mixer. Loading a sound opens the audio on first use. After that, run, stop,
// playing and position take the one lock and call sound_update first, so that a sound whose end
// has passed is marked ended before its state is used. Samples each take a mixer channel, while
// streams share the single music channel, whose holder is recorded in plat_audio.
struct PlatSound {
    int stream;
    Mix_Music* music;
    Mix_Chunk* chunk;
    int channel;     // the chunk's channel while it runs, -1 none
    int state;       // 0 not run yet, 1 running, 2 stopped, 3 at its end
    int run_since;   // clock when it last started running
    int played_ms;   // running time before that
    int length_ms;   // -1 unknown
};

// Shared by every sound. The lock is recursive because plat_sound_load calls plat_audio_init while
// holding it.
struct PlatAudio {
    std::recursive_mutex lock;
    int initialised;
    int state;
    std::string reason;
    PlatSound* music_owner;  // the stream that holds the one music channel
    int freq;
    int channels;
    Uint16 format;
};
static PlatAudio plat_audio;

// Returns 0 with the mixer open, or -1 with the subsystem released again, so that a second try can
// start with another driver.
static int audio_open() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return -1;
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return -1;
    }
    Mix_AllocateChannels(68);
    // The device may settle on values other than those asked for; plat_sound_load needs the real
    // ones to turn bytes into time.
    Mix_QuerySpec(&plat_audio.freq, &plat_audio.format, &plat_audio.channels);
    return 0;
}

int plat_audio_init() {
    std::lock_guard<std::recursive_mutex> guard(plat_audio.lock);
    if (plat_audio.initialised) return plat_audio.state;
    // Set before the outcome is known: a failed open is remembered too and not tried again until
    // plat_audio_shutdown clears this.
    plat_audio.initialised = 1;
    // the mixer's thread must stop before the process takes its objects apart
    static int exit_handler = 0;
    // Registered once per process, even when the audio is shut down and opened again.
    if (!exit_handler++) atexit(plat_audio_shutdown);
    plat_audio.music_owner = nullptr;
    const char* want = plat_env("VELL_AUDIO");
    int silent = want && !strcmp(want, "silent");
    if (!silent) {
        SDL_ResetHint(SDL_HINT_AUDIODRIVER);  // the driver SDL picks, or SDL_AUDIODRIVER
        if (audio_open() == 0) {
            plat_audio.state = PLAT_AUDIO_DEVICE;
            return plat_audio.state;
        }
        plat_audio.reason = std::string("no audio device: ") + SDL_GetError();
    }
    // The override priority outranks an SDL_AUDIODRIVER set in the environment.
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    if (audio_open() == 0) {
        plat_audio.state = PLAT_AUDIO_SILENT;
    } else {
        plat_audio.state = PLAT_AUDIO_NONE;
        // With both drivers failed the text holds both causes, parted by "; ".
        plat_audio.reason += std::string(plat_audio.reason.empty() ? "" : "; ") + "silent driver: " + SDL_GetError();
    }
    return plat_audio.state;
}

const char* plat_audio_reason() { return plat_audio.reason.c_str(); }

void plat_audio_shutdown() {
    std::lock_guard<std::recursive_mutex> guard(plat_audio.lock);
    if (!plat_audio.initialised) return;
    if (plat_audio.state != PLAT_AUDIO_NONE) {
        Mix_HaltMusic();
        Mix_HaltChannel(-1);
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    plat_audio.initialised = 0;
    plat_audio.state = PLAT_AUDIO_NONE;
    plat_audio.reason.clear();
    plat_audio.music_owner = nullptr;
}

PlatSound* plat_sound_load(const char* path, int stream) {
    std::lock_guard<std::recursive_mutex> guard(plat_audio.lock);
    if (plat_audio_init() == PLAT_AUDIO_NONE || !path || !path[0]) return nullptr;
    // The parentheses zero the fields, so state starts at 0 and the pointer that is not loaded
    // stays null for the test below.
    PlatSound* s = new PlatSound();
    s->stream = stream ? 1 : 0;
    s->channel = -1;
    s->length_ms = -1;
    if (s->stream) {
        s->music = Mix_LoadMUS(path);
        if (s->music) {
            double len = Mix_MusicDuration(s->music);
            if (len > 0) s->length_ms = (int)(len * 1000.0);
        }
    } else {
        s->chunk = Mix_LoadWAV(path);
        if (s->chunk && plat_audio.freq > 0) {
            int frame_bytes = (SDL_AUDIO_BITSIZE(plat_audio.format) / 8) * plat_audio.channels;
            // Bytes to frames to milliseconds: at 44100 Hz, 16-bit stereo, 176400 bytes / 4 =
            // 44100 frames = 1000 ms. The 64-bit product matters, as frames x 1000 would pass an
            // int after about 48 seconds.
            if (frame_bytes > 0) s->length_ms = (int)((long long)s->chunk->alen / frame_bytes * 1000 / plat_audio.freq);
        }
    }
    if (!s->music && !s->chunk) {
        delete s;
        return nullptr;
    }
    return s;
}

// Notices a sound that has played to its end.
static void sound_update(PlatSound* s) {
    if (s->state != 1) return;
    int running;
    if (s->stream)
        running = plat_audio.music_owner == s && Mix_PlayingMusic();
    else
        running = s->channel >= 0 && Mix_Playing(s->channel) && Mix_GetChunk(s->channel) == s->chunk;
    // The end may be noticed long after it came: a 3000 ms sound first asked about 5000 ms after
    // its start is cut back to 3000. With an unknown length the whole elapsed time stays.
    if (!running) {
        s->played_ms += (int)SDL_GetTicks() - s->run_since;
        if (s->length_ms >= 0 && s->played_ms > s->length_ms) s->played_ms = s->length_ms;
        s->state = 3;
        s->channel = -1;
        if (plat_audio.music_owner == s) plat_audio.music_owner = nullptr;
    }
}

void plat_sound_run(PlatSound* s) {
    if (!s) return;
    std::lock_guard<std::recursive_mutex> guard(plat_audio.lock);
    sound_update(s);
    // Running already, or ended: an ended sound is not started again.
    if (s->state == 1 || s->state == 3) return;
    if (s->stream) {
        if (s->state == 2 && plat_audio.music_owner == s) {
            Mix_ResumeMusic();
        } else {
            // another stream took the music channel meanwhile: start again from where this one stood
            if (Mix_PlayMusic(s->music, 0) != 0) return;
            // Must follow Mix_PlayMusic, since the position is set on the music now playing.
            if (s->played_ms > 0) Mix_SetMusicPosition(s->played_ms / 1000.0);
            plat_audio.music_owner = s;
        }
    } else {
        // The chunk is compared because a channel number alone does not prove that the channel
        // still belongs to this sound.
        if (s->state == 2 && s->channel >= 0 && Mix_GetChunk(s->channel) == s->chunk) {
            Mix_Resume(s->channel);
        } else {
            s->channel = Mix_PlayChannel(-1, s->chunk, 0);
            // No free channel: the state stays as it was, so a later run tries again.
            if (s->channel < 0) return;
        }
    }
    s->run_since = (int)SDL_GetTicks();
    s->state = 1;
}

void plat_sound_stop(PlatSound* s) {
    if (!s) return;
    std::lock_guard<std::recursive_mutex> guard(plat_audio.lock);
    sound_update(s);
    if (s->state != 1) return;
    if (s->stream) {
        if (plat_audio.music_owner == s) Mix_PauseMusic();
    } else if (s->channel >= 0) {
        Mix_Pause(s->channel);
    }
    // Adds this stretch to the earlier ones: run at 1000, stopped at 1400 gives 400; run again at
    // 2000, the position at 2100 is 500.
    s->played_ms += (int)SDL_GetTicks() - s->run_since;
    s->state = 2;
}

void plat_sound_free(PlatSound* s) {
    if (!s) return;
    std::lock_guard<std::recursive_mutex> guard(plat_audio.lock);
    if (s->stream) {
        // Only the holder halts the music, as another stream may be playing. Clearing the owner
        // keeps a later sound allocated at the same address from passing for it.
        if (plat_audio.music_owner == s) {
            Mix_HaltMusic();
            plat_audio.music_owner = nullptr;
        }
        Mix_FreeMusic(s->music);
    } else {
        Mix_FreeChunk(s->chunk);  // halts every channel that plays it
    }
    delete s;
}

int plat_sound_playing(PlatSound* s) {
    if (!s) return 0;
    std::lock_guard<std::recursive_mutex> guard(plat_audio.lock);
    sound_update(s);
    return s->state == 1;
}

int plat_sound_position_ms(PlatSound* s) {
    if (!s) return 0;
    std::lock_guard<std::recursive_mutex> guard(plat_audio.lock);
    sound_update(s);
    int ms = s->played_ms;
    if (s->state == 1) ms += (int)SDL_GetTicks() - s->run_since;
    // The clock can run past the end while the mixer still reports the sound as playing, so the
    // position is held at the length.
    if (s->length_ms >= 0 && ms > s->length_ms) ms = s->length_ms;
    return ms;
}
