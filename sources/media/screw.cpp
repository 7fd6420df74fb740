/*
 * Draws six sprite animations, alone or layered, into a slot's frame. Load scales three dot
 * pictures into the other sprites and reset fills the static parameter block. After that tick
 * moves the state on, key events edit it, and the frame handler clears the frame and draws.
 * Drawing changes state too: it frees finished seeds, starts recorded points that have come due
 * and stores the turned points. Seeds and particles live in fixed arrays where -1 in length or
 * radius marks a free slot, so a new one is dropped when its array is full.
 */
#include "sources/media/screw.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "base/frame.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/picture_files.h"
#include "gfx/scale.h"
#include "mixer/input_state.h"
#include "mixer/sources.h"
#include "sources/media/picture_sources.h"
#include "sources/media/picture_panels.h"

// Reset and the operator panel work on this block directly, while tick, key, frame and the
// parameter handlers use the block that call->params points to.
static ScrewParams screw_params;

// Parameter keys in the order they are written; the recorded points follow as "mouse" lines.
#define SCREW_KEY(name, kind, ...) PARAM_KEY(ScrewParams, name, kind __VA_OPT__(, ) __VA_ARGS__)
#define SCREW_LEVEL(name) SCREW_KEY(name, PARAM_INT, .lo = 0, .hi = 10000)
// No count goes with the table, so the empty entry at its end has to stay last.
static const ParamKey screw_keys[] = {
    SCREW_KEY(type, PARAM_BYTE, .lo = 0, .hi = 255),
    SCREW_KEY(type_paint, PARAM_BYTE, .lo = 0, .hi = 255),
    SCREW_KEY(rot, PARAM_BYTE, .lo = 0, .hi = 255),
    SCREW_KEY(size, PARAM_REAL),
    SCREW_KEY(speed, PARAM_REAL),
    // written as the centre point, and read back so that a saved state puts it where it was
    SCREW_KEY(x, PARAM_INT),
    SCREW_KEY(y, PARAM_INT),
    SCREW_LEVEL(_dsa), SCREW_LEVEL(_a), SCREW_LEVEL(_as), SCREW_LEVEL(_ar),
    SCREW_LEVEL(_sa),  SCREW_LEVEL(_c), SCREW_LEVEL(_cr), SCREW_LEVEL(_fd),
    {},
};
#undef SCREW_LEVEL
#undef SCREW_KEY

Picture screw_dots[3];
Picture screw_sprites[SCREW_SPRITES];
Picture screw_pictures[4];
static int screw_mouse_latch = 0;  // one press, one seed or point: shared by all slots

static const double SCREW_PI = 3.141592653;
static const double SCREW_2PI = 6.283185306;

// A divisor or modulus from a parameter line: 0 would divide by zero, so it counts as 1.
static int at_least_1(int v) { return v < 1 ? 1 : v; }

// Bit k - 1 of type_paint adds type k to the chosen one. With type 6 and type_paint 5 (bits 0 and
// 2), types 1, 3 and 6 all run. k must be at least 1, or the shift count would be negative.
static int screw_type_active(const ScrewParams* p, int k) { return p->type == k || (p->type_paint >> (k - 1) & 1); }

// A square picture of side n scaled from a dot.
static void screw_scaled(Picture* out, const Picture* dot, int n) {
    // Freeing first lets load run again without leaking, and leaves the picture empty when the dot
    // turns out to be unusable.
    picture_free(out);
    // The scaler reads the dot as 32-bit words, so a picture of another kind must not get through.
    if (!dot->pixels || dot->kind != PICTURE_KIND_BGRA32 || n < 1) return;
    picture_create32(out, n, n);
    if (out->pixels) gfx_downscale_box((uint32_t*)out->pixels, n, n, (const uint32_t*)dot->pixels, dot->width, dot->height);
}

// Each coordinate is 200 minus a remainder of 0 to 399, so it lies from -199 to 200. The angles
// start between 0 and just under 2 radians, which keeps the points from turning in step.
static void screw_random_points(ScrewParams* p) {
    for (ScrewPoint& q : p->points) {
        q.x = (float)(200 - util_rand() % 400);
        q.y = (float)(200 - util_rand() % 400);
        q.z = (float)(200 - util_rand() % 400);
        q.angle = (float)((util_rand() % 256) / 128.0);
    }
}

// Takes the first free slot and does nothing when all are in use. Called for a mouse press and for
// a recorded point that comes due; particles born by splitting are filled in by the tick instead.
void screw_spawn_particle(ScrewParams* p, int px, int py) {
    for (ScrewParticle& q : p->particles) {
        // Comparing a float exactly works here because -1 is assigned as a marker, while a live
        // radius starts at 0 and grows by a positive speed.
        if (q.radius != -1.0f) continue;
        const int t = show_time;
        const int ar = at_least_1(p->_ar);
        q.sprite = 0.0f;
        q.x = px;
        q.y = py;
        // With _dsa at 200 this is 0.05 sprites a tick, so the particle passes sprite 31 and ends
        // after about 620 ticks. A larger _dsa means a longer life.
        q.sprite_growth = (float)(10.0 / at_least_1(p->_dsa));
        // Three parts in radians: a random spread of up to _ar / 4096, a fixed direction of _a
        // thousandths of a turn, and a swing of _as thousandths that repeats every 1000 units of
        // show_time. An _a of 250 points a quarter turn on.
        q.angle = (float)((util_rand() % ar) / 4096.0 + SCREW_2PI * p->_a / 1000.0 +
                          SCREW_2PI * p->_as / 1000.0 * sin(SCREW_2PI * (t % 1000) / 1000.0));
        double sign = util_rand() & 1 ? 0.001 : -0.001;
        // The division is between whole numbers: an _ar up to 8192 adds nothing and leaves the
        // slow turn of 0.001 either way, while 16384 adds 0 or 1 radian a tick.
        q.angular_speed = (float)(sign + (util_rand() % ar) / 8192);
        q.radius = 0.0f;
        q.radial_speed = (float)(100.0 / at_least_1(p->_sa));
        // With _c at 96 and _cr at 32 the particle tries to split every 96 to 127 ticks.
        q.period = q.countdown = util_rand() % at_least_1(p->_cr) + p->_c;
        q.birth = t;
        q.fade_in = p->_fd;
        return;
    }
}

// Handlers, in message order.

static int screw_load(ModuleCall*) {
    static const char* const names[3] = {"screw\\1\\dot1.tga", "screw\\1\\dot2.tga", "screw\\1\\dot3.tga"};
    for (int i = 0; i < 3; i++) {
        picture_free(&screw_dots[i]);
        // A dot that fails to load or is not 32-bit is left empty, and so is what is scaled from
        // it. Load still returns 0, and the particle drawing steps past empty sprites.
        if (load_picture(names[i], &screw_dots[i]) != 0 || screw_dots[i].kind != PICTURE_KIND_BGRA32)
            picture_free(&screw_dots[i]);
    }
    // the sprites and pictures A to D are drawn from but never loaded: they are scaled dots
    for (int s = 0; s < SCREW_SPRITES; s++) screw_scaled(&screw_sprites[s], &screw_dots[s % 3], 64 - 2 * s);
    // These sizes are tied to the offsets in the frame handler, which subtracts half of them to
    // centre the picture: 32 for 64, 8 for 16 and 240 for 480. Change both together.
    screw_scaled(&screw_pictures[0], &screw_dots[1], 64);
    screw_scaled(&screw_pictures[1], &screw_dots[2], 16);
    screw_scaled(&screw_pictures[2], &screw_dots[0], 480);
    screw_scaled(&screw_pictures[3], &screw_dots[2], 64);
    return 0;
}

static int screw_reset(ModuleCall* call) {
    ScrewParams* p = &screw_params;
    memset(p, 0, sizeof *p);
    call->tick_units = 1;
    p->type = 6;
    p->rot = 1;
    p->a1 = 1.0f;
    p->a2 = 1.5f;
    p->a3 = 2.0f;
    screw_random_points(p);
    // After the memset a length of 0 would read as a seed just planted, so every slot has to be
    // marked free. The particles' radius needs the same below.
    for (ScrewSeed& s : p->seeds) s.length = -1.0f;
    p->branch_len = 50;
    // A fifth of pi, so the two arms of a fork turn 36 degrees to either side.
    p->branch_step = 0.62831855f;
    p->growth = 1.0f;
    p->divisions = 4;
    for (ScrewParticle& q : p->particles) q.radius = -1.0f;
    p->size = 1.0f;
    p->speed = 1.0f;
    p->x = render_width / 2;
    p->y = render_height / 2;
    p->_dsa = 200;
    p->_ar = 16384;
    p->_sa = 333;
    p->_c = 96;
    p->_cr = 32;
    p->_fd = 500;
    // -1 means that no recording clock runs yet; the first press or the first point read from a
    // file starts it.
    p->record_start = -1;
    return 0;
}

// One step of fixed size. A type that is neither chosen nor painted stands still and goes on from
// the same place when it becomes active again.
static void screw_tick_once(ScrewParams* p) {
    if (screw_type_active(p, 1)) {
        // At speed 1 the three angles change by 5, -7 and 10 six-hundredths of a radian, so the
        // second dot circles against the others.
        p->a1 += p->speed / 120.0f;
        p->a2 -= p->speed * 7.0f / 600.0f;
        p->a3 += p->speed / 60.0f;
    }
    if (screw_type_active(p, 2))
        for (ScrewPoint& q : p->points) q.angle += 0.01f * p->speed;
    if (screw_type_active(p, 3)) p->phase3 += 0.01f * p->speed;
    if (screw_type_active(p, 4)) p->phase4 += 0.01f * p->speed;
    if (screw_type_active(p, 5)) {
        p->spawn_count++;
        // A spawn_period of 0 turns automatic planting off, and testing it first also keeps the
        // modulus from dividing by zero.
        if (p->spawn_period && p->spawn_count % p->spawn_period == 0)
            for (ScrewSeed& s : p->seeds) {
                // Skips growing seeds; the break further down makes it one new seed for each
                // period.
                if (s.length != -1.0f) continue;
                s.x = p->random_seed_place ? util_rand() % 640 : p->x;
                s.y = p->random_seed_place ? util_rand() % 480 : p->y;
                s.length = 0.0f;
                s.angle = (float)((util_rand() % 16384) / 2048);
                break;
            }
        // This runs after the planting, so a new seed already grows in the tick that made it.
        for (ScrewSeed& s : p->seeds)
            if (s.length != -1.0f) s.length += p->growth;
    }
    if (screw_type_active(p, 6)) {
        int search = 0;  // the children's free-slot search goes on where it stopped in this tick
        // A child put in a later slot than its parent is still reached by this loop and moves in
        // the same tick; one in an earlier slot waits for the next.
        for (ScrewParticle& q : p->particles) {
            if (q.radius == -1.0f) continue;
            q.angle += q.angular_speed;
            q.sprite += q.sprite_growth;
            // 31 is the last sprite, so a particle that has passed it gives its slot back.
            if (q.sprite > 31.0f) {
                q.radius = -1.0f;
                continue;
            }
            q.radius += q.radial_speed;
            if (--q.countdown != 0) continue;
            // Seven times in eight a particle splits when its countdown ends, unless its period is
            // 10 or less. Children that keep taking three quarters of the period go from 96
            // through 72, 54, 40, 30, 22, 16 and 12 to 9, where splitting stops.
            if (q.period > 10 && util_rand() % 8 != 0) {
                while (search < SCREW_PARTICLES && p->particles[search].radius != -1.0f) search++;
                if (search < SCREW_PARTICLES) {
                    ScrewParticle& c = p->particles[search];
                    // The child's origin is where the parent is drawn now, and its own radius
                    // begins at 0, so it seems to break off there.
                    c.x = q.x + (int)std::trunc(sin(q.angle) * q.radius);
                    c.y = q.y + (int)std::trunc(cos(q.angle) * q.radius);
                    // Starting up to 3 sprites ahead makes the child smaller and shorter-lived
                    // than its parent. It can pass 31, in which case drawing skips it and its next
                    // move frees it.
                    c.sprite = q.sprite + (float)(util_rand() % 4);
                    c.sprite_growth = q.sprite_growth;
                    c.angle = q.angle + (float)((util_rand() % at_least_1(p->_ar)) / 4096.0);
                    // Three children in four spin against the parent at five sixths of its speed;
                    // the others keep its spin.
                    c.angular_speed = util_rand() % 4 != 0 ? q.angular_speed * -5.0f / 6.0f : q.angular_speed;
                    c.radius = 0.0f;
                    c.radial_speed = q.radial_speed;
                    if (util_rand() % 4 != 0) c.period = q.period * 3 / 4;
                    c.countdown = c.period;
                    c.birth = show_time;
                    // No fade-in: the child shows at full level at once, since it comes out of a
                    // particle already visible.
                    c.fade_in = 0;
                }
            }
            // The parent flies on and starts a new countdown whether or not it found room for a
            // child.
            q.countdown = q.period;
        }
    }
}

// Repeats the fixed step for each elapsed unit, so the motion does not depend on how often it is
// called. With rot at 0 nothing moves, though the frame handler still starts recorded points.
static int screw_tick(ModuleCall* call) {
    ScrewParams* p = (ScrewParams*)call->params;
    if (!p || !p->rot) return 0;
    for (int i = 0; i < call->elapsed; i++) screw_tick_once(p);
    return 0;
}

// Uses the first free seed; a press while all of them are growing is ignored. The angle is a whole
// number of radians from 0 to 7.
static void screw_plant_seed(ScrewParams* p, int x, int y) {
    for (ScrewSeed& s : p->seeds)
        if (s.length == -1.0f) {
            s.x = x;
            s.y = y;
            s.length = 0.0f;
            s.angle = (float)((util_rand() % 16384) / 2048);
            return;
        }
}

static void screw_key_plain(ScrewParams* p, uint8_t k) {
    // Digits come first so that the type can be changed from any type. What the letters do then
    // depends on it: types 1 to 4 share one set, type 5 has its own, and type 6 takes none.
    if (k >= '1' && k <= '6') {
        p->type = (uint8_t)(k - '0');
        return;
    }
    if (p->type >= 1 && p->type <= 4) {
        switch (k) {
        // Nothing stops the speed at 0; below it the motion runs backwards.
        case 'A': p->speed -= 0.1f; break;
        case 'S': p->speed += 0.1f; break;
        case 'D': p->speed = 1.0f; break;
        case 'X': p->size += 0.01f; break;
        // The test keeps this key from taking the size to 0 or below, where the figures would
        // vanish or turn over.
        case 'Z': if (p->size > 0.01f) p->size -= 0.01f; break;
        case 'B': p->size = 2.0f; break;
        case 'C': p->size = 1.0f; break;
        case 'V': p->size = 1.5f; break;
        case 'N': p->size = 2.5f; break;
        case 'M': p->size = 3.0f; break;
        // The stop stays in force after a change to type 5 or 6, whose keys cannot undo it.
        case 'T': p->rot = !p->rot; break;
        case 'R':
            if (p->type == 1) {
                p->a1 = (float)((util_rand() % 512) / 128);
                p->a2 = (float)((util_rand() % 512) / 128);
                p->a3 = (float)((util_rand() % 512) / 128);
            } else if (p->type == 2) {
                screw_random_points(p);
            }
            break;
        default: break;
        }
    } else if (p->type == 5) {
        static const char divisions[] = "ASDFGH";
        static const char periods[] = "ZXCVBNM";
        static const int period_values[] = {0, 10, 25, 50, 75, 100, 150};
        // strchr also finds the closing zero of the string, so a key code of 0 must be kept out:
        // in the periods it would give index 7, one past the table. 'A' gives 2 divisions and 'H'
        // gives 7.
        if (const char* d = k ? strchr(divisions, k) : nullptr) p->divisions = 2 + (int)(d - divisions);
        if (const char* s = k ? strchr(periods, k) : nullptr) p->spawn_period = period_values[s - periods];
        // Picks how the sprite follows a seed's length: Q runs forth and back, W starts over after
        // the last sprite, E runs through once.
        if (k == 'Q' || k == 'W' || k == 'E') p->sprite_mode = k == 'Q' ? 0 : (k == 'W' ? 1 : 2);
        if (k == 'J' && p->sprite_offset > 0) p->sprite_offset--;
        if (k == 'K' && p->sprite_offset < 30) p->sprite_offset++;
        if (k == 'L') p->random_seed_place = !p->random_seed_place;
    }
}

static int screw_key(ModuleCall* call) {
    ScrewParams* p = (ScrewParams*)call->params;
    const InputState* in = (const InputState*)call->event;
    if (!p || !in) return 0;
    if (in->kind == 2 && !in->ctrl) {
        screw_key_plain(p, in->key_char);
    } else if (in->kind == 2 && in->lctrl) {
        uint8_t k = in->key_char;
        // Ctrl with a digit only adds a type to the painted ones; Ctrl and 0 drops them all.
        if (k >= '1' && k <= '6') p->type_paint |= (uint8_t)(1 << (k - '1'));
        if (k == '0') p->type_paint = 0;
    } else if (in->kind == 4 && p->type == 5) {
        int delta;
        // Below 10 an arm counts as complete before anything is drawn, so the seed would vanish at
        // once.
        if (picture_source_controller(call, 0, &delta))
            p->branch_len = clamp_int(p->branch_len + delta, 10, SCREW_BRANCH_MAX);
        if (picture_source_controller(call, 1, &delta)) p->branch_step += delta / 32.0f;
        if (picture_source_controller(call, 2, &delta)) p->growth += delta / 32.0f;
    } else if (in->kind == 3) {
        const int pressed = in->mouse_left;
        // Acts on the change from up to down, so that moving the mouse with the button held does
        // not plant at every event.
        if (pressed && !screw_mouse_latch) {
            if (p->type == 5) {
                screw_plant_seed(p, in->mouse_x, in->mouse_y);
            } else if (p->type == 6) {
                // The first press sets the zero of the recording, and the points keep their time
                // relative to it. A press beyond the last record still spawns its particle below.
                if (p->record_start == -1) p->record_start = show_time;
                if (p->points_count < SCREW_RECORDED) {
                    ScrewRecorded& r = p->recorded[p->points_count++];
                    r.x = in->mouse_x;
                    r.y = in->mouse_y;
                    r.time_offset = show_time - p->record_start;
                    // Marked as fired because the particle is spawned right here; otherwise the
                    // next frame would spawn it a second time.
                    r.fired = 1;
                }
                screw_spawn_particle(p, in->mouse_x, in->mouse_y);
            }
        }
        screw_mouse_latch = pressed;
        p->x = in->mouse_x;
        p->y = in->mouse_y;
    }
    return 0;
}

// Converting a NaN, an infinity or a value too big for an int is undefined, so these become 0.
// Others lose their fraction toward zero: -2.7 gives -2.
static int screw_trunc(double v) { return std::isfinite(v) && fabs(v) < 1e9 ? (int)std::trunc(v) : 0; }

static void screw_add(uint32_t* T, const Picture* pic, int x, int y) { gfx_blit_add(T, x, y, -1, -1, pic, 0, 0); }

// One arm of a branching spiral: 1 when it is complete (its segments have shrunk below 10).
static int screw_draw_branch(uint32_t* T, const ScrewParams* p, const ScrewSeed& s, double x, double y, double start,
                             double segment, double angle) {
    // From 50 the segments are 50, 37.5, 28.1, 21.1, 15.8 and 11.9; the next, 8.9, ends the arm.
    // Together they are about 164 long, so at growth 1 a seed lasts some 165 ticks. From the cap
    // of 1000 there are 17 levels.
    if (segment < 10.0) return 1;
    // The seed's length ends inside this segment, so this is the moving tip. Tips are all that is
    // drawn, not the path behind them.
    if (start + segment > s.length) {
        double part = s.length - start;
        double ex = x + sin(angle) * part, ey = y + cos(angle) * part;
        int index = screw_trunc(s.length / 8.0) + p->sprite_offset;
        // For an index of 40, mode 0 counts back to 23 and mode 1 wraps to 8. Mode 2 leaves 40,
        // which the range check rejects, so the tip goes unseen while the seed grows on.
        if (p->sprite_mode == 0) {
            index %= 64;
            if (index >= 32) index = 63 - index;
        } else if (p->sprite_mode == 1) {
            index %= 32;
        }
        if (index >= 0 && index < SCREW_SPRITES)
            screw_add(T, &screw_sprites[index], screw_trunc(ex) - 32 + index, screw_trunc(ey) - 32 + index);
        return 0;
    }
    double ex = x + sin(angle) * segment, ey = y + cos(angle) * segment;
    // Both arms are called before their results are joined. Inside the && the second would be
    // skipped whenever the first returns 0, which is as long as it is still growing, and half of
    // the figure would be missing.
    int a = screw_draw_branch(T, p, s, ex, ey, start + segment, segment * 0.75, angle - p->branch_step);
    int b = screw_draw_branch(T, p, s, ex, ey, start + segment, segment * 0.75, angle + p->branch_step);
    return a && b;
}

static int screw_frame(ModuleCall* call) {
    ScrewParams* p = (ScrewParams*)call->params;
    if (!p || !call->frame || !*call->frame) return 0;
    uint32_t* T = *call->frame;
    // The sprites are added to what is there, so without clearing the picture would pile up from
    // frame to frame.
    frame_clear(T);
    const int x0 = p->x, y0 = p->y;
    const double size = p->size;
    if (screw_type_active(p, 1)) {
        // At size 1 the dots run on an ellipse of 100 by 50, a circle of 110 and an ellipse of 80
        // by 120.
        screw_add(T, &screw_dots[0], x0 - 300 + screw_trunc(sin(p->a1) * 100 * size),
                  y0 - 300 + screw_trunc(cos(p->a1) * 50 * size));
        screw_add(T, &screw_dots[1], x0 - 300 + screw_trunc(sin(p->a2) * 110 * size),
                  y0 - 300 + screw_trunc(cos(p->a2) * 110 * size));
        screw_add(T, &screw_dots[2], x0 - 300 + screw_trunc(sin(p->a3) * 80 * size),
                  y0 - 300 + screw_trunc(cos(p->a3) * 120 * size));
    }
    if (screw_type_active(p, 2))
        for (ScrewPoint& q : p->points) {
            const double c = cos(q.angle), s = sin(q.angle);
            double x = q.x, y = q.y, z = q.z, t;
            // t holds the new value until the old one has been used for the other axis. The turn
            // starts from the stored point every time, so rounding errors do not build up.
            t = y * c - z * s, z = y * s + z * c, y = t;  // about x
            t = x * c + z * s, z = -x * s + z * c, x = t;  // about y
            t = x * c - y * s, y = x * s + y * c, x = t;  // about z
            q.px = (float)x;
            q.py = (float)y;
            screw_add(T, &screw_pictures[0], x0 - 32 + screw_trunc(q.px * size), y0 - 32 + screw_trunc(q.py * size));
        }
    if (screw_type_active(p, 3))
        for (int i = 0; i < 32; i++) {
            // The 32 dots are about 0.196 radians apart, one full turn in all. The radius swings
            // from -68 to 132 times the size, and a negative one puts the dot on the opposite side
            // of the centre.
            double b = i * 0.3926 * 0.5, c = p->phase3 * 0.5 + b;
            double r = (100 * sin(2 * b + p->phase3 * 0.5) + 32) * size;
            screw_add(T, &screw_pictures[1], x0 - 8 + screw_trunc(r * sin(c)), y0 - 8 + screw_trunc(r * cos(c)));
        }
    if (screw_type_active(p, 4)) {
        // Drawn before the four circling dots so that they are added on top of it. Size changes
        // their orbit but not this picture.
        gfx_blit(T, x0 - 240, y0 - 240, -1, -1, &screw_pictures[2], 0, 0);
        for (int i = 0; i < 4; i++) {
            double c = i * SCREW_PI / 2 + p->phase4;
            screw_add(T, &screw_pictures[3], x0 - 32 + screw_trunc(100 * sin(c) * size),
                      y0 - 32 + screw_trunc(100 * cos(c) * size));
        }
    }
    if (screw_type_active(p, 5)) {
        const int divisions = at_least_1(p->divisions);
        // Limited here as well as at the controller, because the work doubles with each level
        // whatever value the block holds.
        const int length = clamp_int(p->branch_len, 10, SCREW_BRANCH_MAX);
        for (ScrewSeed& s : p->seeds) {
            if (s.length == -1.0f) continue;
            int complete = 0;
            // The arms of a seed all have the same segment lengths, so when one is complete the
            // others are too and need no call.
            for (int i = 0; i < divisions && !complete; i++)
                complete = screw_draw_branch(T, p, s, s.x, s.y, 0.0, length, s.angle + i * SCREW_2PI / divisions);
            if (complete) s.length = -1.0f;
        }
    }
    if (screw_type_active(p, 6)) {
        const int t = show_time;
        for (int i = 0; i < p->points_count && i < SCREW_RECORDED; i++) {
            ScrewRecorded& r = p->recorded[i];
            if (r.fired) continue;
            // Points are recorded in time order, so the first one not yet due ends the search.
            if (t - p->record_start < r.time_offset) break;
            screw_spawn_particle(p, r.x, r.y);
            r.fired = 1;
        }
        for (const ScrewParticle& q : p->particles) {
            if (q.radius == -1.0f) continue;
            int s = screw_trunc(q.sprite);
            // A sprite whose dot is missing gives way to the next, which was scaled from a
            // different dot.
            if (s >= 0 && s < SCREW_SPRITES && screw_sprites[s].kind != PICTURE_KIND_BGRA32) s++;
            if (s < 0 || s >= SCREW_SPRITES) continue;
            int level = 255;
            // The level rises evenly over fade_in: with 500, a particle of age 100 is drawn at 100
            // * 255 / 500 = 51.
            if (q.fade_in > 0 && t - q.birth < q.fade_in) level = clamp_int((t - q.birth) * 255 / q.fade_in, 0, 255);
            gfx_blit_add_level(T, q.x + screw_trunc(sin(q.angle) * q.radius) - 32 + s,
                               q.y + screw_trunc(cos(q.angle) * q.radius) - 32 + s, -1, -1, &screw_sprites[s], 0, 0,
                               level);
        }
    }
    return 0;
}

static int screw_write_params(ModuleCall* call) {
    const ScrewParams* p = (const ScrewParams*)call->params;
    if (!p) return 0;
    param_keys_write(call, screw_keys, p);
    char text[64];
    for (int i = 0; i < p->points_count && i < SCREW_RECORDED; i++) {
        snprintf(text, sizeof text, "%d,%d,%d", p->recorded[i].x, p->recorded[i].y, p->recorded[i].time_offset);
        param_write_text(call, "mouse", text);
    }
    return 0;
}

// Gets one line at a time. A line the key table does not take is a recorded point if its key is
// "mouse"; further points than the array holds are dropped.
static int screw_read_param(ModuleCall* call) {
    ScrewParams* p = (ScrewParams*)call->params;
    if (!p || !call->line) return 0;
    ParamLine line;
    param_line_split(call->line, &line);
    if (param_keys_read(screw_keys, p, &line) || strcmp(line.key, "mouse")) return 0;
    if (p->points_count >= SCREW_RECORDED) return 0;
    char y[LINE_FIELD_MAX], t[LINE_FIELD_MAX];
    line_value2(call->line, y);
    line_value3(call->line, t);
    // The first point starts the clock anew, so the saved offsets replay from the moment of
    // reading. Clearing fired is what lets the frame handler spawn them.
    if (p->points_count == 0) p->record_start = show_time;
    ScrewRecorded& r = p->recorded[p->points_count++];
    r.x = param_int(line.value);
    r.y = param_int(y);
    r.time_offset = param_int(t);
    r.fired = 0;
    return 0;
}

// The operator panel: type, size and speed, the particle settings (start angle and its swing, the
// split periods on pads), and the button that forgets the recorded spawn points.
static GuiCustomRecord screw_background = PICTURE_PANEL_BACKGROUND;
static int screw_type_get() { return screw_params.type; }
static void screw_type_set(int v) { screw_params.type = (uint8_t)v; }
// size and speed in hundredths
static int screw_size_get() { return (int)lroundf(screw_params.size * 100.0f); }
static void screw_size_set(int v) { screw_params.size = (float)v / 100.0f; }
static int screw_speed_get() { return (int)lroundf(screw_params.speed * 100.0f); }
static void screw_speed_set(int v) { screw_params.speed = (float)v / 100.0f; }
static GuiNumberCbRecord screw_type_number = {" type", 1, 6, screw_type_get, screw_type_set};
static GuiNumberCbRecord screw_size_number = {" size", 0, 10000, screw_size_get, screw_size_set};
static GuiNumberCbRecord screw_speed_number = {" speed", -10000, 10000, screw_speed_get, screw_speed_set};
static GuiXyPadRecord screw_angle_pad = PICTURE_PANEL_PAD(0, 10000, 0, 10000, screw_params._a, screw_params._as);
static GuiXyPadRecord screw_split_pad = PICTURE_PANEL_PAD(0, 10000, 0, 10000, screw_params._c, screw_params._cr);
static GuiNumberFmtRecord screw_dsa_number = PICTURE_PANEL_NUMBER("dsa", 0, 10000, screw_params._dsa);
static GuiNumberFmtRecord screw_ar_number = PICTURE_PANEL_NUMBER("ar", 0, 10000, screw_params._ar);
static GuiNumberFmtRecord screw_sa_number = PICTURE_PANEL_NUMBER("sa", 0, 10000, screw_params._sa);
static GuiNumberFmtRecord screw_fd_number = PICTURE_PANEL_NUMBER("fd", 0, 10000, screw_params._fd);
// Both fields go back together: with the old start time, the next press would be recorded with the
// whole time since then as its offset. Particles already flying stay.
static void screw_points_reset(int, GuiButtonRecord*) {
    screw_params.record_start = -1;
    screw_params.points_count = 0;
}
static GuiButtonRecord screw_reset_button = {"reset points", screw_points_reset};
static const GuiPageEntry screw_page[] = {
    {GUI_KIND_CUSTOM, 0, 0, &screw_background},
    {GUI_KIND_NUMBER_CB, 0, 1, &screw_type_number},
    {GUI_KIND_NUMBER_CB, 11, 1, &screw_size_number},
    {GUI_KIND_NUMBER_CB, 22, 1, &screw_speed_number},
    {GUI_KIND_XYPAD, 0, 3, &screw_angle_pad},
    {GUI_KIND_XYPAD, 11, 3, &screw_split_pad},
    {GUI_KIND_NUMBER_FMT, 22, 3, &screw_dsa_number},
    {GUI_KIND_NUMBER_FMT, 22, 4, &screw_ar_number},
    {GUI_KIND_NUMBER_FMT, 22, 5, &screw_sa_number},
    {GUI_KIND_NUMBER_FMT, 22, 6, &screw_fd_number},
    {GUI_KIND_BUTTON, 0, 21, &screw_reset_button},
    {-1, 0, 0, nullptr},
};
static GuiPanel screw_panel;

static const ModuleHandlers screw_handlers = {
    .load = screw_load, .reset = screw_reset, .tick = screw_tick, .key = screw_key, .frame = screw_frame,
    .write_params = screw_write_params, .read_param = screw_read_param, .panel = {&screw_panel, "BLACK", screw_page},
};

// The block is handed over with its size as raw bytes, so ScrewParams has to remain plain data
// without pointers of its own.
void screw_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(screw_handlers, message, call, &screw_params, (int32_t)sizeof screw_params);
}
