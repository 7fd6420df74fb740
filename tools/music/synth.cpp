/*
 * Turns a list of notes into interleaved stereo samples and writes them as a 16-bit WAV.
 * Song::render sorts the notes, derives a gain curve from the kicks, then walks the song in
 * blocks, starting a Voice for each note that falls due. Voices add into shared dry and send
 * buffers, which Reverb and PingPong fold into the mix one sample at a time. Levelling needs the
 * peak of the whole song, so it runs last over the finished mix. Oscillators, filters and
 * envelopes carry state from sample to sample, so a voice's samples must be computed once each and
 * in order.
 */
#include "tools/music/synth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace synth {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr int BLOCK = 512;

// Deterministic noise: the same song renders to the same bytes on every machine.
struct Noise {
    // Must never be zero: the shifts and xors below would map zero to itself and the noise would
    // fall silent. That is why a zero seed becomes 1.
    uint32_t state;
    explicit Noise(uint32_t seed) : state(seed ? seed : 1) {}
    float next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (float)((int32_t)state) / 2147483648.0f;
    }
};

// Equal temperament around pitch 69 at 440 Hz: 81 gives 880 and 57 gives 220.
double note_hz(double pitch) { return 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0); }

// Band-limited steps keep the saw and pulse waves from aliasing at high notes.
double poly_blep(double t, double dt) {
    // t is the phase from 0 to 1 and dt the phase step per sample; only the sample on either side
    // of a wrap is corrected. At t = 0 the result is -1, so saw() yields 0, the middle of its
    // jump, instead of -1.
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

// Each wave method returns the value at the current phase and then advances, so a method call is
// exactly one sample of time.
struct Osc {
    double phase = 0.0;
    double saw(double hz) {
        double dt = hz / RATE;
        double v = 2.0 * phase - 1.0 - poly_blep(phase, dt);
        advance(dt);
        return v;
    }
    double square(double hz) {
        double dt = hz / RATE;
        // The square jumps twice a cycle: up at phase 0 and down at 0.5. The second correction is
        // therefore looked up half a cycle away and subtracted.
        double v = (phase < 0.5 ? 1.0 : -1.0) + poly_blep(phase, dt) - poly_blep(std::fmod(phase + 0.5, 1.0), dt);
        advance(dt);
        return v;
    }
    double sine(double hz) {
        double v = std::sin(2.0 * PI * phase);
        advance(hz / RATE);
        return v;
    }
    void advance(double dt) {
        phase += dt;
        phase -= std::floor(phase);
    }
};

// State-variable filter in trapezoidal form: stable for any cutoff the envelopes sweep to.
struct Svf {
    // The filter's memory. tune() leaves it alone, so the cutoff can move in the middle of a note
    // without a restart.
    double ic1 = 0.0, ic2 = 0.0;
    double a1 = 1.0, a2 = 0.0, a3 = 0.0, k = 1.0;
    double low = 0.0, band = 0.0, high = 0.0;
    void tune(double hz, double q) {
        // The tangent below runs off to infinity at half the sample rate, so the cutoff stops
        // short of it.
        hz = std::clamp(hz, 20.0, RATE * 0.45);
        double g = std::tan(PI * hz / RATE);
        k = 1.0 / q;
        a1 = 1.0 / (1.0 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }
    // Call once per sample; all three outputs come from the same step and stay readable until the
    // next call.
    void run(double x) {
        double v3 = x - ic2;
        double v1 = a1 * ic1 + a2 * v3;
        double v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2.0 * v1 - ic1;
        ic2 = 2.0 * v2 - ic2;
        low = v2;
        band = v1;
        high = x - k * v1 - v2;
    }
};

// exp(-rate t) one sample at a time: a voice is always rendered from its start, in order.
struct Decay {
    // The rate is per second: 26 falls to about 37% in 1/26 s, or 38 ms. A Decay that was never
    // set keeps factor 1 and stays at full level.
    double value = 1.0, factor = 1.0;
    void set(double rate) {
        value = 1.0;
        factor = std::exp(-rate / RATE);
    }
    double next() {
        double v = value;
        value *= factor;
        return v;
    }
};

// Attack, then full level while the key is held, then an exponential release.
struct HoldRelease {
    double attack = 0.0, length = 0.0;
    Decay release;
    // release_s is a time constant, not the full fade time: the level is still about 37% after
    // release_s seconds.
    void set(double attack_s, double length_s, double release_s) {
        attack = attack_s;
        length = length_s;
        release.set(1.0 / release_s);
    }
    double next(double t) {
        double a = attack > 0.0 ? std::min(1.0, t / attack) : 1.0;
        // The release decay is stepped only once t has passed length, so it starts from 1 at that
        // moment however long the note was held.
        return t <= length ? a : a * release.next();
    }
};

// Pointers into the block's buffers, already moved to the voice's first sample in the block.
// Voices add to them and never overwrite.
struct Out {
    float* left;
    float* right;
    float* reverb;
    float* delay;
};

struct Voice {
    Note note;
    double duration;  // seconds until the voice is silent
    Noise noise;
    Osc osc[4];
    Svf filter[3];
    double hz;
    float gain_left, gain_right;
    float send_reverb, send_delay;
    bool ducked;
    double detune[3];
    // Samples rendered so far. It starts at 0 so that retune() is true on the first sample, which
    // gives the bass, pluck, lead and riser filters their coefficients before first use.
    unsigned tick = 0;
    Decay decay[4];
    HoldRelease held;

    // Swept filters follow their envelope every eighth sample; that is smooth enough to hear.
    bool retune() { return (tick & 7) == 0; }

    Voice(const Note& n, uint32_t seed) : note(n), noise(seed) {
        hz = note_hz(n.pitch);
        float pan = std::clamp(n.pan, -1.0f, 1.0f);
        // constant-power pan
        gain_left = (float)std::cos((pan + 1.0) * PI / 4.0) * 1.41421356f;
        // The factor of root two makes the centre unity: pan 0 gives 1 on both sides, pan 1 gives
        // 0 on the left and 1.414 on the right.
        gain_right = (float)std::sin((pan + 1.0) * PI / 4.0) * 1.41421356f;
        send_reverb = 0.0f;
        send_delay = 0.0f;
        ducked = false;
        // Held instruments last n.length plus room for their release; drums and bells have a fixed
        // duration and ignore n.length. A slower release in the next switch needs a longer tail
        // here, or the voice is cut off while still audible.
        switch (n.instrument) {
        case KICK: duration = 0.5; break;
        case SNARE: duration = 0.35; send_reverb = 0.3f; break;
        case CLAP: duration = 0.3; send_reverb = 0.4f; break;
        case HAT_CLOSED: duration = 0.08; send_reverb = 0.05f; break;
        case HAT_OPEN: duration = 0.45; send_reverb = 0.1f; break;
        case CRASH: duration = 2.5; send_reverb = 0.3f; break;
        case BASS: duration = n.length + 0.25; ducked = true; break;
        case PAD: duration = n.length + 1.8; send_reverb = 0.45f; ducked = true; break;
        case PLUCK: duration = n.length + 0.7; send_reverb = 0.25f; send_delay = 0.18f; ducked = true; break;
        case LEAD: duration = n.length + 0.9; send_reverb = 0.3f; send_delay = 0.3f; break;
        case BELL: duration = 1.2; send_reverb = 0.35f; send_delay = 0.25f; break;
        case RISER: duration = n.length + 0.1; send_reverb = 0.4f; break;
        }
        // What a decay slot drives depends on the instrument, so these settings must match the
        // slots read in sample(). For the kick they are pitch, body and click.
        switch (n.instrument) {
        case KICK: decay[0].set(26.0); decay[1].set(5.5); decay[2].set(320.0); break;
        case SNARE: decay[0].set(24.0); decay[1].set(15.0); break;
        case CLAP: for (int k = 0; k < 3; k++) decay[k].set(130.0); decay[3].set(17.0); break;
        case HAT_CLOSED: decay[0].set(70.0); break;
        case HAT_OPEN: decay[0].set(10.0); break;
        case CRASH: decay[0].set(2.2); break;
        case BASS: decay[0].set(16.0); held.set(0.004, n.length, 0.035); break;
        case PAD: held.set(0.35, n.length, 0.6); break;
        case PLUCK: decay[0].set(13.0); decay[1].set(4.5); held.set(0.002, n.length, 0.09); break;
        case LEAD: decay[0].set(7.0); decay[1].set(6.0); held.set(0.01, n.length, 0.12); break;
        case BELL: decay[0].set(7.0); decay[1].set(4.0); break;
        case RISER: decay[0].set(40.0); break;
        }
        static const double cents[3] = {-9.0, 0.0, 8.0};
        // 1200 cents make an octave. For a 440 Hz pad the three saws run at about 437.7, 440 and
        // 442 Hz and beat slowly against each other.
        for (int k = 0; k < 3; k++) detune[k] = std::pow(2.0, cents[k] / 1200.0);
        // Squaring gives finer control at the dark end: tone 0, 0.5 and 1 give 350, 1150 and 3550
        // Hz.
        double pad_cutoff = 350.0 + 3200.0 * n.tone * n.tone;
        switch (n.instrument) {
        case SNARE: filter[0].tune(1800.0, 0.7); break;
        case CLAP: filter[0].tune(1400.0, 1.3); break;
        case HAT_CLOSED:
        case HAT_OPEN: filter[0].tune(7500.0, 0.8); break;
        case CRASH: filter[0].tune(5200.0, 0.7); break;
        case PAD:
            filter[0].tune(pad_cutoff, 0.75);
            // In series with the first low-pass, this one steepens the slope above the cutoff.
            filter[1].tune(pad_cutoff * 1.3, 0.6);
            break;
        default: break;
        }
    }

    // One sample at t seconds after the voice began, before panning and level.
    double sample(double t) {
        // Every next(), run() and oscillator call below moves its state on by one sample, so none
        // may be repeated within a sample just to read a value again.
        const Note& n = note;
        switch (n.instrument) {
        case KICK: {
            // The pitch drops from 161 Hz towards 46 Hz and is near 88 Hz after 38 ms.
            double f = 46.0 + 115.0 * decay[0].next();
            double body = osc[0].sine(f) * std::min(1.0, t / 0.002) * decay[1].next();
            double click = noise.next() * decay[2].next() * 0.12;
            return std::tanh(1.7 * (body + click)) * 0.9;
        }
        case SNARE: {
            double tone = std::sin(2.0 * PI * 188.0 * t + 0.6 * osc[0].sine(331.0)) * decay[0].next();
            filter[0].run(noise.next());
            return tone * 0.45 + filter[0].high * decay[1].next() * 0.55;
        }
        case CLAP: {
            double env = 0.0;
            // Three bursts at 0, 11 and 22 ms. A burst's decay is not stepped before its time, so
            // each begins at full strength, when the one before has fallen to about a quarter.
            for (int k = 0; k < 3; k++)
                if (t >= k * 0.011) env += decay[k].next();
            env += decay[3].next() * 0.55;
            filter[0].run(noise.next());
            return filter[0].band * env * 0.9;
        }
        case HAT_CLOSED:
        case HAT_OPEN: {
            // a little metal under the noise: detuned square partials
            double metal = (osc[0].square(4070.0) + osc[1].square(5830.0) + osc[2].square(7260.0)) * 0.12;
            filter[0].run(noise.next() * 0.8 + metal);
            return filter[0].high * decay[0].next() * 0.8;
        }
        case CRASH: {
            double metal = (osc[0].square(3160.0) + osc[1].square(4730.0) + osc[2].square(6380.0)) * 0.1;
            filter[0].run(noise.next() + metal);
            return filter[0].high * decay[0].next() * std::min(1.0, t / 0.003) * 0.5;
        }
        case BASS: {
            double v = 0.65 * osc[0].saw(hz) + 0.55 * osc[1].sine(hz);
            double sweep = decay[0].next();
            // Velocity opens the filter as well as raising the level. With velocity 0.85 and tone
            // 0.2 the cutoff starts at 1545 Hz and settles at 270 Hz.
            if (retune()) filter[0].tune(170.0 + 1500.0 * n.velocity * sweep + 500.0 * n.tone, 0.95);
            filter[0].run(v);
            return filter[0].low * held.next(t);
        }
        case PAD: {
            double v = 0.0;
            for (int k = 0; k < 3; k++) v += osc[k].saw(hz * detune[k]);
            filter[0].run(v / 3.0);
            filter[1].run(filter[0].low);
            return filter[1].low * held.next(t);
        }
        case PLUCK: {
            double v = 0.6 * osc[0].saw(hz) + 0.4 * osc[1].square(hz * 1.004);
            double sweep = decay[0].next();
            if (retune()) filter[0].tune(500.0 + 3800.0 * sweep, 1.1);
            filter[0].run(v);
            return filter[0].low * decay[1].next() * held.next(t);
        }
        case LEAD: {
            // Vibrato fades in between 0.18 and 0.48 s, so short notes stay steady. Its full depth
            // is 0.45%, about 8 cents.
            double vibrato = 1.0 + 0.0045 * std::sin(2.0 * PI * 5.4 * t) * std::clamp((t - 0.18) / 0.3, 0.0, 1.0);
            double f = hz * vibrato;
            // The square runs at half the frequency and adds an octave below.
            double v = 0.55 * osc[0].saw(f) + 0.35 * osc[1].saw(f * 1.006) + 0.3 * osc[2].square(f * 0.5);
            double sweep = decay[0].next();
            if (retune()) filter[0].tune(2200.0 + 2200.0 * sweep, 0.85);
            filter[0].run(v);
            double sustain = 0.75 + 0.25 * decay[1].next();
            return filter[0].low * sustain * held.next(t);
        }
        case BELL: {
            // Frequency modulation from an octave above. Its depth decays faster than the bell's
            // level, so the overtones fade first and leave nearly a plain sine.
            double modulation = osc[0].sine(hz * 2.0) * 2.2 * decay[0].next();
            // The phase is read and advanced by hand because sine() has no way to add the
            // modulation.
            double carrier = osc[1].phase;
            osc[1].advance(hz / RATE);
            return std::sin(2.0 * PI * carrier + modulation) * decay[1].next() * std::min(1.0, t / 0.002);
        }
        case RISER: {
            // Clamped because the voice runs 0.1 s past the note's length, where the last factor
            // fades it out.
            double p = std::clamp(t / n.length, 0.0, 1.0);
            // The sweep is even in pitch, not in hertz: halfway through, the cutoff is about 1549
            // Hz.
            if (retune()) filter[0].tune(300.0 * std::pow(8000.0 / 300.0, p), 2.0);
            filter[0].run(noise.next());
            return filter[0].band * p * p * (t > n.length ? decay[0].next() : 1.0);
        }
        }
        return 0.0;
    }

    // Renders count samples that start begin samples into the voice; false once it is done.
    bool render(long begin, int count, const Out& out, const std::vector<float>& duck, long song_pos) {
        for (int i = 0; i < count; i++) {
            double t = (double)(begin + i) / RATE;
            if (t >= duration) return false;
            double v = sample(t) * note.velocity;
            tick++;
            // duck is indexed by position in the song, not in the voice. The sends below are taken
            // after this, so echoes and reverb of a ducked voice dip too.
            if (ducked) v *= duck[song_pos + i];
            float s = (float)v;
            out.left[i] += s * gain_left;
            out.right[i] += s * gain_right;
            out.reverb[i] += s * send_reverb;
            out.delay[i] += s * send_delay;
        }
        // Also false when the voice ends exactly with this block, so the caller can drop it
        // without another call.
        return (double)(begin + count) / RATE < duration;
    }
};

// The classic eight parallel combs and four series all-passes, per channel, right a little longer.
struct Reverb {
    struct Comb {
        std::vector<float> buffer;
        size_t pos = 0;
        float store = 0.0f;
        float run(float x, float feedback, float damp) {
            float y = buffer[pos];
            // A low-pass inside the feedback loop: high frequencies lose more on every round and
            // die away sooner than low ones.
            store = y * (1.0f - damp) + store * damp;
            buffer[pos] = x + store * feedback;
            if (++pos == buffer.size()) pos = 0;
            return y;
        }
    };
    struct Allpass {
        std::vector<float> buffer;
        size_t pos = 0;
        float run(float x) {
            float b = buffer[pos];
            buffer[pos] = x + b * 0.5f;
            if (++pos == buffer.size()) pos = 0;
            return b - x;
        }
    };
    Comb comb[2][8];
    Allpass allpass[2][4];
    Reverb() {
        static const int comb_lengths[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
        static const int allpass_lengths[4] = {556, 441, 341, 225};
        for (int c = 0; c < 2; c++) {
            // The right channel's lines are 23 samples longer (1139 against 1116), so the two
            // tails differ and sound wide.
            for (int k = 0; k < 8; k++) comb[c][k].buffer.assign(comb_lengths[k] + c * 23, 0.0f);
            for (int k = 0; k < 4; k++) allpass[c][k].buffer.assign(allpass_lengths[k] + c * 23, 0.0f);
        }
    }
    void run(float in, float* left, float* right) {
        // Offsets the build-up in the combs: a steady input grows by 1 / (1 - 0.86), about 7.1, in
        // each of the eight, and 57 times 0.015 is about 0.86.
        float x = in * 0.015f;
        float out[2];
        for (int c = 0; c < 2; c++) {
            float sum = 0.0f;
            for (int k = 0; k < 8; k++) sum += comb[c][k].run(x, 0.86f, 0.25f);
            for (int k = 0; k < 4; k++) sum = allpass[c][k].run(sum);
            out[c] = sum;
        }
        *left += out[0] * 0.9f + out[1] * 0.1f;
        *right += out[1] * 0.9f + out[0] * 0.1f;
    }
};

struct PingPong {
    std::vector<float> left, right;
    size_t pos = 0;
    float tone = 0.0f;
    // samples is the time between repeats and must be positive.
    explicit PingPong(int samples) : left(samples, 0.0f), right(samples, 0.0f) {}
    void run(float in, float* out_left, float* out_right) {
        float l = left[pos], r = right[pos];
        // the repeats grow darker
        tone += (r - tone) * 0.35f;
        // Input enters on the left, the left line feeds the right, and the right returns here
        // darkened and at 0.42. One hit is heard left after one delay, right after two, then left
        // again, quieter, after three.
        left[pos] = in + tone * 0.42f;
        right[pos] = l;
        if (++pos == left.size()) pos = 0;
        *out_left += l * 0.5f;
        *out_right += r * 0.5f;
    }
};

}  // namespace

std::vector<float> Song::render(double tail_seconds) const {
    std::vector<Note> notes = notes_;
    // The block loop needs start order. The stable sort also keeps simultaneous notes in the order
    // they were added, so each gets the same noise seed on every run.
    std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.start < b.start; });
    double end = 0.0;
    for (const Note& n : notes) end = std::max(end, n.start + n.length);
    // end counts note lengths, not the longer voice durations, so tail_seconds has to cover
    // releases, echoes and reverb.
    long total = (long)((end + tail_seconds) * RATE) + BLOCK;

    // sidechain: every kick pulls the ducked voices down and lets them swell back
    std::vector<float> duck(total + BLOCK, 1.0f);
    for (const Note& n : notes) {
        if (n.instrument != KICK) continue;
        long s = (long)(n.start * RATE);
        for (long i = 0; i < (long)(0.45 * RATE) && s + i < total; i++) {
            double t = (double)i / RATE;
            // At velocity 1 the gain starts at 0.82, is lowest at about 0.41 after 2.8 ms, then
            // recovers; at 0.45 s only about 1% of reduction is left.
            float d = (float)(1.0 - 0.6 * n.velocity * std::exp(-t * 9.0) * std::min(1.0, t / 0.004 + 0.3));
            // Taking the minimum keeps overlapping kicks from multiplying their dips.
            duck[s + i] = std::min(duck[s + i], d);
        }
    }

    std::vector<float> mix((size_t)total * 2, 0.0f);
    std::vector<std::unique_ptr<Voice>> active;
    std::vector<long> starts;
    size_t next = 0;
    Reverb reverb;
    // Three quarters of a beat at 124 bpm, about 0.363 s. The tempo is fixed here, not taken from
    // the notes, so songs at another speed get echoes off their grid.
    PingPong delay((int)(0.75 * 60.0 / 124.0 * RATE));
    float left[BLOCK], right[BLOCK], send_reverb[BLOCK], send_delay[BLOCK];
    uint32_t seed = 12345;
    for (long pos = 0; pos < total; pos += BLOCK) {
        int count = (int)std::min<long>(BLOCK, total - pos);
        std::fill(left, left + BLOCK, 0.0f);
        std::fill(right, right + BLOCK, 0.0f);
        std::fill(send_reverb, send_reverb + BLOCK, 0.0f);
        std::fill(send_delay, send_delay + BLOCK, 0.0f);
        // Uses the same truncated start as the one stored below, so a new voice always begins
        // before the block ends and skip stays under count.
        while (next < notes.size() && (long)(notes[next].start * RATE) < pos + count) {
            // The odd multiplier scatters the bits of neighbouring counters, so notes that start
            // together get different noise.
            active.push_back(std::make_unique<Voice>(notes[next], seed++ * 2654435761u));
            starts.push_back((long)(notes[next].start * RATE));
            next++;
        }
        for (size_t v = 0; v < active.size();) {
            long start = starts[v];
            // Lets a note begin inside a block. With pos 512 and a start at 700, skip is 188 and
            // the voice renders samples 0 to 323; in later blocks skip is 0.
            int skip = (int)std::max<long>(0, start - pos);
            Out out = {left + skip, right + skip, send_reverb + skip, send_delay + skip};
            bool alive = active[v]->render(pos + skip - start, count - skip, out, duck, pos + skip);
            if (!alive) {
                // Both lists must lose the same index. v stays put because the next voice has
                // moved into its place.
                active.erase(active.begin() + (long)v);
                starts.erase(starts.begin() + (long)v);
            } else {
                v++;
            }
        }
        // The effects run on every sample, even with no voice active, because their tails outlast
        // the voices.
        for (int i = 0; i < count; i++) {
            float l = left[i], r = right[i];
            reverb.run(send_reverb[i], &l, &r);
            delay.run(send_delay[i], &l, &r);
            mix[(size_t)(pos + i) * 2] = l;
            mix[(size_t)(pos + i) * 2 + 1] = r;
        }
    }

    // level: a slow compressor for glue, then the peak to -1 dB with a soft knee over the top
    float envelope = 0.0f;
    // Smoothing steps for time constants of 10 ms while the level rises and 250 ms while it falls.
    const float attack = 1.0f - std::exp(-1.0f / (0.01f * RATE));
    const float release = 1.0f - std::exp(-1.0f / (0.25f * RATE));
    for (long i = 0; i < total; i++) {
        // The louder channel sets the gain for both, so compression does not shift the stereo
        // image.
        float level = std::max(std::fabs(mix[i * 2]), std::fabs(mix[i * 2 + 1]));
        envelope += (level - envelope) * (level > envelope ? attack : release);
        const float threshold = 0.35f;
        // The square root gives a 2:1 ratio above the threshold: an envelope of 1.4 is four times
        // 0.35, so the gain is 0.5.
        float gain = envelope > threshold ? std::pow(threshold / envelope, 0.5f) : 1.0f;
        mix[i * 2] *= gain;
        mix[i * 2 + 1] *= gain;
    }
    // The tiny floor keeps a silent song from dividing by zero.
    float peak = 1e-9f;
    for (float v : mix) peak = std::max(peak, std::fabs(v));
    // The loudest sample is scaled to 1.1875, which tanh bends to about 0.83; quieter samples pass
    // almost straight, and the output stays within 0.93.
    float scale = 0.95f / peak * 1.25f;
    for (float& v : mix) v = std::tanh(v * scale) * 0.93f;
    return mix;
}

bool write_wav(const std::string& path, const std::vector<float>& stereo) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    uint32_t data_bytes = (uint32_t)(stereo.size() * 2);
    // Header numbers go out low byte first, as WAV requires, whatever the machine's own byte
    // order.
    auto u32 = [&](uint32_t v) {
        uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
        fwrite(b, 1, 4, f);
    };
    auto u16 = [&](uint16_t v) {
        uint8_t b[2] = {(uint8_t)v, (uint8_t)(v >> 8)};
        fwrite(b, 1, 2, f);
    };
    fwrite("RIFF", 1, 4, f);
    // The RIFF size counts everything after itself: 4 for WAVE, 24 for the format chunk, 8 for the
    // data chunk's header, then the samples.
    u32(36 + data_bytes);
    fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    // The format fields in order: PCM, two channels, sample rate, bytes per second, 4 bytes per
    // stereo frame, 16 bits per sample.
    u16(1);
    u16(2);
    u32(RATE);
    u32(RATE * 4);
    u16(4);
    u16(16);
    fwrite("data", 1, 4, f);
    u32(data_bytes);
    std::vector<int16_t> pcm(stereo.size());
    for (size_t i = 0; i < stereo.size(); i++)
        pcm[i] = (int16_t)std::lround(std::clamp(stereo[i], -1.0f, 1.0f) * 32767.0f);
    bool ok = fwrite(pcm.data(), 2, pcm.size(), f) == pcm.size();
    // fclose comes first so that the file is closed even after a short write. Its result counts
    // because buffered data may only reach the disk here.
    return fclose(f) == 0 && ok;
}

}  // namespace synth
