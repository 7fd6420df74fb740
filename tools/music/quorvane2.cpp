// quorvane2 OUT.wav: the show's music, "Quorvane II", 124 bpm in A minor, about three and a half
// minutes. Sections (bars): intro 8, groove 16, theme 16, breakdown 8, build 8, theme with
// harmony 16, bells 8, theme high 16, outro 16.
#include <cstdio>
#include <vector>

#include "tools/music/synth.h"

using synth::Note;

namespace {

constexpr double BPM = 124.0;
constexpr double STEP = 60.0 / BPM / 4.0;  // one sixteenth
constexpr int BAR = 16;

struct Chord {
    int root;      // bass note
    int tones[3];  // pad voicing around middle C
};

const Chord AM = {45, {57, 60, 64}};
const Chord F = {41, {57, 60, 65}};
const Chord C = {48, {55, 60, 64}};
const Chord G = {43, {55, 59, 62}};
const Chord EM = {40, {55, 59, 64}};

const Chord MAIN[4] = {AM, F, C, G};
const Chord BREAK[4] = {F, G, EM, AM};

// One melody note: start and length in sixteenths within its phrase, pitch.
struct Tone {
    int step, length, pitch;
};

// The theme, eight bars over Am F C G twice.
const std::vector<Tone> THEME = {
    {0, 4, 69},   {4, 2, 72},   {6, 2, 76},   {8, 6, 81},   {14, 2, 79},                // Am
    {16, 4, 77},  {20, 2, 76},  {22, 2, 72},  {24, 8, 69},                              // F
    {32, 4, 67},  {36, 2, 72},  {38, 2, 76},  {40, 6, 79},  {46, 2, 76},                // C
    {48, 4, 74},  {52, 2, 71},  {54, 2, 67},  {56, 8, 74},                              // G
    {64, 4, 76},  {68, 2, 81},  {70, 2, 79},  {72, 4, 76},  {76, 4, 72},                // Am
    {80, 4, 77},  {84, 4, 81},  {88, 2, 79},  {90, 2, 77},  {92, 4, 76},                // F
    {96, 4, 76},  {100, 2, 79}, {102, 2, 76}, {104, 4, 72}, {108, 4, 74},               // C
    {112, 6, 71}, {118, 2, 72}, {120, 8, 74},                                           // G
};
// The answer: the same first six bars, then a close that falls home to A.
const std::vector<Tone> THEME_CLOSE = {
    {96, 4, 76}, {100, 2, 79}, {102, 2, 76}, {104, 4, 72}, {108, 4, 71},
    {112, 4, 74}, {116, 4, 72}, {120, 4, 71}, {124, 4, 67},
};

// The breakdown's slow song over F G Em Am.
const std::vector<Tone> SLOW = {
    {0, 8, 81},  {8, 4, 79},  {12, 4, 77}, {16, 8, 79}, {24, 8, 74}, {32, 8, 76}, {40, 4, 79},
    {44, 4, 83}, {48, 16, 81}, {64, 8, 84}, {72, 8, 81}, {80, 8, 83}, {88, 8, 79}, {96, 4, 79},
    {100, 4, 76}, {104, 8, 71}, {112, 16, 76},
};

class Score {
public:
    synth::Song song;
    unsigned seed = 7;

    // A small deterministic wobble on velocities so repeated hits do not sound stamped.
    float human(float v) {
        seed = seed * 1103515245u + 12345u;
        float r = (float)((seed >> 16) & 0x7FFF) / 32767.0f;
        return v * (0.92f + 0.16f * r);
    }

    void note(synth::Instrument instrument, int bar, double step, double length, int pitch, float velocity,
              float pan = 0.0f, float tone = 0.0f) {
        double start = (bar * BAR + step) * STEP;
        song.add({instrument, start, length * STEP, pitch, velocity, pan, tone});
    }

    const Chord& chord(const Chord* progression, int bar) { return progression[bar % 4]; }

    void kick(int bar, float velocity = 0.95f) {
        for (int s = 0; s < BAR; s += 4) note(synth::KICK, bar, s, 1, 36, human(velocity));
    }
    void backbeat(int bar, float velocity = 1.0f) {
        note(synth::SNARE, bar, 4, 1, 38, human(0.5f * velocity), 0.05f);
        note(synth::SNARE, bar, 12, 1, 38, human(0.5f * velocity), 0.05f);
        note(synth::CLAP, bar, 4, 1, 39, human(0.42f * velocity), -0.1f);
        note(synth::CLAP, bar, 12, 1, 39, human(0.42f * velocity), -0.1f);
    }
    void hats(int bar, bool sixteenths, bool open) {
        for (int s = 2; s < BAR; s += 4) {
            if (open && (s == 6 || s == 14))
                note(synth::HAT_OPEN, bar, s, 1, 46, human(0.2f), 0.25f);
            else
                note(synth::HAT_CLOSED, bar, s, 1, 42, human(0.3f), 0.25f);
        }
        if (sixteenths)
            for (int s = 1; s < BAR; s += 2)  // a little late: the swing of the groove
                note(synth::HAT_CLOSED, bar, s + 0.1, 1, 42, human(0.13f), 0.35f);
    }
    void crash(int bar, float velocity = 0.55f) { note(synth::CRASH, bar, 0, 16, 49, velocity, -0.3f); }

    void bass_rolling(int bar, const Chord& c) {
        static const int offsets[8] = {0, 0, 12, 0, 0, 12, 7, 12};
        for (int e = 0; e < 8; e++) note(synth::BASS, bar, e * 2, 1.6, c.root + offsets[e], human(0.85f), 0.0f, 0.2f);
    }
    void bass_offbeat(int bar, const Chord& c) {
        static const int steps[8] = {2, 3, 6, 7, 10, 11, 14, 15};
        static const int offsets[8] = {0, 12, 0, 12, 0, 12, 0, 7};
        for (int e = 0; e < 8; e++)
            note(synth::BASS, bar, steps[e], 0.85, c.root + offsets[e], human(0.9f), 0.0f, 0.45f);
    }
    void bass_long(int bar, const Chord& c, float velocity = 0.7f) {
        note(synth::BASS, bar, 0, 15.5, c.root, velocity, 0.0f, 0.0f);
    }
    void pad(int bar, const Chord& c, float tone, float velocity = 0.26f) {
        static const float pans[3] = {-0.5f, 0.1f, 0.55f};
        for (int k = 0; k < 3; k++) note(synth::PAD, bar, 0, 15.8, c.tones[k], velocity, pans[k], tone);
    }
    void plucks(int bar, const Chord& c, bool syncopated) {
        static const int offbeats[4] = {2, 6, 10, 14};
        static const int syncopes[5] = {0, 3, 6, 10, 13};
        const int* steps = syncopated ? syncopes : offbeats;
        int count = syncopated ? 5 : 4;
        for (int i = 0; i < count; i++)
            for (int k = 0; k < 3; k++)
                note(synth::PLUCK, bar, steps[i], 1.2, c.tones[k] + 12, human(0.16f), k == 0 ? -0.4f : (k == 1 ? 0.0f : 0.4f));
    }
    void bells(int bar, const Chord& c, float velocity) {
        static const int pattern[16] = {0, 1, 2, 3, 2, 1, 0, 1, 2, 3, 2, 1, 0, 2, 1, 3};
        int tones[4] = {c.tones[0] + 12, c.tones[1] + 12, c.tones[2] + 12, c.tones[0] + 24};
        for (int s = 0; s < BAR; s++)
            note(synth::BELL, bar, s, 1, tones[pattern[s]], human(velocity), (s % 2) ? 0.45f : -0.45f);
    }
    // A melody of eight bars starting at bar; shift moves it by octaves, close swaps in the answer.
    void melody(int bar, const std::vector<Tone>& tones, int shift, float velocity, bool close = false,
                int harmony = 0) {
        for (const Tone& t : tones) {
            if (close && t.step >= 96) continue;
            lead_tone(bar, t, shift, velocity, harmony);
        }
        if (close)
            for (const Tone& t : THEME_CLOSE) lead_tone(bar, t, shift, velocity, harmony);
    }
    void lead_tone(int bar, const Tone& t, int shift, float velocity, int harmony) {
        note(synth::LEAD, bar, t.step, t.length * 0.9, t.pitch + shift, human(velocity), 0.0f);
        if (harmony) {
            int below = t.pitch + shift - harmony_interval(t.pitch);
            note(synth::LEAD, bar, t.step, t.length * 0.9, below, human(velocity * 0.55f), -0.35f);
        }
    }
    // A third below inside A minor: three or four semitones, whichever stays in the key.
    static int harmony_interval(int pitch) {
        static const bool in_key[12] = {true, false, true, false, true, true, false, true, false, true, false, true};
        int below = ((pitch - 3) % 12 + 12) % 12;  // pitch class, C at 0
        return in_key[below] ? 3 : 4;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: quorvane2 OUT.wav\n");
        return 2;
    }
    Score s;
    int bar = 0;

    // intro: the chords open up, bells and hats come in, the bass hums under the second half
    for (int i = 0; i < 8; i++, bar++) {
        const Chord& c = s.chord(MAIN, i);
        s.pad(bar, c, 0.15f + 0.6f * i / 7.0f);
        if (i >= 2) s.bells(bar, c, 0.06f + 0.012f * i);
        if (i >= 4) {
            s.hats(bar, false, false);
            s.bass_long(bar, c, 0.55f);
        }
        if (i == 7) s.note(synth::RISER, bar, 0, 16, 60, 0.35f);
    }
    // groove
    for (int i = 0; i < 16; i++, bar++) {
        const Chord& c = s.chord(MAIN, i);
        if (i == 0) s.crash(bar);
        s.kick(bar);
        if (i >= 2) s.backbeat(bar);
        s.hats(bar, i >= 8, false);
        s.bass_rolling(bar, c);
        s.pad(bar, c, 0.6f);
        if (i >= 8) s.plucks(bar, c, false);
    }
    // theme
    for (int i = 0; i < 16; i++, bar++) {
        const Chord& c = s.chord(MAIN, i);
        if (i % 8 == 0) {
            s.crash(bar);
            s.melody(bar, THEME, 0, 0.3f, i == 8);
        }
        s.kick(bar);
        s.backbeat(bar);
        s.hats(bar, true, false);
        s.bass_rolling(bar, c);
        s.pad(bar, c, 0.55f, 0.2f);
        s.plucks(bar, c, false);
    }
    // breakdown: no drums, the slow song high over long chords
    for (int i = 0; i < 8; i++, bar++) {
        const Chord& c = s.chord(BREAK, i);
        if (i == 0) {
            s.crash(bar, 0.4f);
            s.melody(bar, SLOW, 0, 0.24f);
        }
        s.pad(bar, c, 0.45f + 0.04f * i, 0.3f);
        s.bass_long(bar, c, 0.6f);
        if (i >= 4) s.bells(bar, c, 0.05f);
    }
    // build: a snare roll that doubles every two bars, the kick back for the last four, a riser
    for (int i = 0; i < 8; i++, bar++) {
        const Chord& c = s.chord(MAIN, i);
        int every = i < 2 ? 4 : (i < 4 ? 2 : 1);
        for (int st = 0; st < BAR; st += every)
            s.note(synth::SNARE, bar, st, 1, 38, s.human(0.2f + 0.05f * i + 0.05f * st / 16.0f), 0.05f);
        if (i >= 4) s.kick(bar, 0.8f);
        s.hats(bar, i >= 4, false);
        s.pad(bar, c, 0.3f + 0.1f * i, 0.22f);
        s.bass_offbeat(bar, c);
        if (i == 4) s.note(synth::RISER, bar, 0, 64, 60, 0.45f);
    }
    // theme with harmony, full kit
    for (int i = 0; i < 16; i++, bar++) {
        const Chord& c = s.chord(MAIN, i);
        if (i % 8 == 0) {
            s.crash(bar, 0.65f);
            s.melody(bar, THEME, 0, 0.3f, i == 8, 1);
        }
        s.kick(bar);
        s.backbeat(bar);
        s.hats(bar, true, true);
        s.bass_offbeat(bar, c);
        s.pad(bar, c, 0.7f, 0.2f);
        s.plucks(bar, c, true);
    }
    // bells over the groove, a breath before the last theme
    for (int i = 0; i < 8; i++, bar++) {
        const Chord& c = s.chord(MAIN, i);
        if (i == 0) s.crash(bar, 0.45f);
        s.kick(bar);
        s.backbeat(bar, 0.9f);
        s.hats(bar, false, true);
        s.bass_rolling(bar, c);
        s.pad(bar, c, 0.5f);
        s.bells(bar, c, 0.1f);
    }
    // the theme an octave up the second time
    for (int i = 0; i < 16; i++, bar++) {
        const Chord& c = s.chord(MAIN, i);
        if (i % 8 == 0) {
            s.crash(bar);
            s.melody(bar, THEME, i == 8 ? 12 : 0, i == 8 ? 0.24f : 0.3f, i == 8);
        }
        s.kick(bar);
        s.backbeat(bar);
        s.hats(bar, true, i >= 8);
        s.bass_offbeat(bar, c);
        s.pad(bar, c, 0.6f, 0.2f);
        s.plucks(bar, c, i >= 8);
    }
    // outro: the kit thins out bar by bar, the chords close down to the last A minor
    for (int i = 0; i < 16; i++, bar++) {
        const Chord& c = s.chord(MAIN, i);
        if (i == 0) s.crash(bar, 0.5f);
        if (i < 8) s.kick(bar, 0.9f - 0.05f * i);
        if (i < 6) s.backbeat(bar, 0.9f);
        if (i < 12) s.hats(bar, i < 4, false);
        if (i < 8) s.bass_rolling(bar, c);
        else if (i < 14) s.bass_long(bar, c, 0.5f);
        if (i < 14) s.pad(bar, c, 0.6f - 0.035f * i, 0.24f);
        if (i >= 4 && i < 14) s.bells(bar, c, 0.09f - 0.006f * (i - 4));
    }
    // the final chord rings over the last two bars
    s.pad(bar - 2, AM, 0.3f, 0.3f);
    s.note(synth::BASS, bar - 2, 0, 28, AM.root, 0.5f, 0.0f, 0.0f);
    s.note(synth::BELL, bar - 2, 0, 1, 81, 0.12f, 0.0f);

    std::vector<float> audio = s.song.render(4.0);
    if (!synth::write_wav(argv[1], audio)) {
        fprintf(stderr, "quorvane2: cannot write %s\n", argv[1]);
        return 1;
    }
    printf("quorvane2: %d bars, %.1f s\n", bar, audio.size() / 2.0 / synth::RATE);
    return 0;
}
