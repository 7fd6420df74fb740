/*
 * Steps a modulation record and adds its first output to a parameter. A step first passes the hold
 * gate: until the period is full it returns early and the previous outputs stay in force. Then
 * jitter, sine and offset are summed using the current phase, which is moved on afterwards.
 */
#include "base/generator.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/util.h"

void generator_clear(Generator* g) { memset(g, 0, sizeof *g); }

// Wide sums, narrowed at the end: the owners' ranges are small, but a posteffect line may hold any int.
static int32_t narrow(int64_t v) { return (int32_t)(uint32_t)(uint64_t)v; }

void generator_step(Generator* g, int ticks, int scale) {
    if (g->hold != 0) {
        int64_t period = (int64_t)scale * g->hold;
        int64_t count = (int64_t)g->hold_count + ticks;
        if (count < period) {
            g->hold_count = narrow(count);
            return;
        }
        // The surplus carries over: scale 2, hold 10, count 15 and 8 ticks make 23, so 3 stays.
        g->hold_count = narrow(count - period);
    }
    int64_t jx = 0, jy = 0;
    if (g->rand != 0) {
        int64_t amp = (int64_t)scale * g->rand;
        int r1 = util_rand();
        int r2 = util_rand();
        // With scale 2 and rand 5, remainders 0 and 4 give 10 and -6.
        jx = amp - 2 * (int64_t)scale * (r1 % g->rand);
        jy = amp - 2 * (int64_t)scale * (r2 % g->rand);
    }
    if (g->sin != 0) {
        double radius = (double)g->sin * scale;
        jx = (int64_t)((double)jx + std::sin((double)g->phase) * radius);
        jy = (int64_t)((double)jy + std::cos((double)g->phase) * radius);
    }
    if (g->offset != 0) {
        jx += g->offset;
        jy += g->offset;
    }
    // The added 1.0 keeps the phase turning when freq is 0.
    double phase = (double)g->phase + ((double)scale * g->freq + 1.0) * 0.001 * ticks;
    if (phase > 6.283185306) phase -= 6.283185306;
    g->phase = (float)phase;
    g->out_sin = narrow(jx);
    g->out_cos = narrow(jy);
}

int generator_apply(int value, const Generator* g, int lo, int hi) {
    // Summed in 64 bits so the limits see the true value, not a wrapped one.
    int64_t v = (int64_t)value + g->out_sin;
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return (int)v;
}
