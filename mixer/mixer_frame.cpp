#include "mixer/mixer_frame.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/band_pool.h"
#include "base/frame.h"
#include "base/generator.h"
#include "mixer/input_state.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/pixel_ops.h"
#include "mixer/blur.h"
#include "mixer/faders.h"
#include "mixer/mixer.h"
#include "mixer/mixer_state.h"
#include "mixer/module.h"
#include "mixer/overlays.h"
#include "mixer/scene_fades.h"
#include "mixer/sources.h"
#include "mixer/transitions.h"
#include "gfx/frame_shift.h"

MixerFrameState mixer_frame_state;
RenderRing render_ring;

void render_ring_count_change(int delta) {
    int n = render_ring.render_source_count + delta;
    render_ring.render_source_count = (uint8_t)(n < 0 ? 0 : n > 255 ? 255 : n);
}

void render_ring_count_set(int count) { render_ring.render_source_count = (uint8_t)count; }

void render_ring_store_point(int output) { render_ring.render_store_point = output ? 1 : 0; }

// ---------------------------------------------------------------------------------------------
// Colour stage constants: sample points of the program's tables, joined by straight segments.

namespace {

struct CurvePoint {
    int x, y;
};

template <int N>
constexpr int curve_at(const CurvePoint (&p)[N], int x) {
    for (int i = 0; i + 1 < N; i++)
        if (x <= p[i + 1].x) return p[i].y + (p[i + 1].y - p[i].y) * (x - p[i].x) / (p[i + 1].x - p[i].x);
    return p[N - 1].y;
}

// Hue positions in 255ths of a sixth of the wheel: red, yellow, green, cyan, blue, magenta, red.
constexpr CurvePoint hue_points[] = {{0, 0},       {32, 211},    {44, 266},    {64, 392},
                                     {84, 509},    {128, 757},   {132, 769},   {168, 1022},
                                     {212, 1270},  {216, 1285},  {252, 1513},  {256, 1530}};
constexpr CurvePoint brightening_points[] = {{0, 0},     {16, 23},   {32, 46},   {64, 98},   {96, 157},
                                             {128, 206}, {160, 236}, {192, 249}, {224, 254}, {255, 255}};
constexpr CurvePoint darkening_points[] = {{0, 0},    {52, 0},    {64, 2},    {96, 16}, {128, 45},
                                           {160, 93}, {192, 153}, {224, 212}, {255, 255}};

struct ColourConstants {
    uint8_t hue[256][3];
    uint8_t brightening[256];
    uint8_t darkening[256];
};

// One channel stays at 255 all round the wheel.
constexpr ColourConstants colour_constants_build() {
    ColourConstants c{};
    for (int k = 0; k < 256; k++) {
        const int h = curve_at(hue_points, k);
        const int v = h % 255;
        int r = 0, g = 0, b = 0;
        switch (h / 255) {
        case 0: r = 255, g = v; break;
        case 1: r = 255 - v, g = 255; break;
        case 2: g = 255, b = v; break;
        case 3: g = 255 - v, b = 255; break;
        case 4: r = v, b = 255; break;
        default: r = 255, b = 255 - v; break;
        }
        c.hue[k][0] = (uint8_t)r;
        c.hue[k][1] = (uint8_t)g;
        c.hue[k][2] = (uint8_t)b;
        c.brightening[k] = (uint8_t)curve_at(brightening_points, k);
        c.darkening[k] = (uint8_t)curve_at(darkening_points, k);
    }
    return c;
}

constexpr ColourConstants colour_constants = colour_constants_build();

}  // namespace

const uint8_t (&mixer_hue_wheel)[256][3] = colour_constants.hue;
const uint8_t (&mixer_brightening)[256] = colour_constants.brightening;
const uint8_t (&mixer_darkening)[256] = colour_constants.darkening;

// ---------------------------------------------------------------------------------------------

namespace {

bool with_workers() { return sources.render_workers != 0; }

uint8_t tick_byte(int64_t v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

// ---------------------------------------------------------------------------------------------
// The row pass. The frame's steps that work row by row (the crossfades, the colour stage, the
// output stage's shader, level and blanking) are kept in order and run in one banded pass, each
// band doing every step on its rows while they are in cache: one wake-up for them all, and each
// frame read once a band instead of once a step. A step that needs other rows, a render (which
// may read the frames) and every copy of a frame run the kept steps first.

enum RowStepKind : uint8_t {
    ROW_BLEND, ROW_ADD_FOLD, ROW_ADD, ROW_DIF, ROW_MULTIPLY_FADE, ROW_COLOUR, ROW_GREY, ROW_MULTIPLY, ROW_SCALE,
    ROW_BLANK, ROW_BLUR, ROW_TDISTORT, ROW_LUMA, ROW_OVERLAY, ROW_SCENE_FADE
};

// The transitions that are one per-pixel kernel over A and B, as their steps in the row pass.
struct RowTransition {
    const char* name;
    RowStepKind kind;
};
const RowTransition row_transitions[] = {
    {"cross", ROW_BLEND},
    {"add", ROW_ADD_FOLD},
    {"addsatur", ROW_ADD},
    {"dif", ROW_DIF},
    {"colorize", ROW_MULTIPLY_FADE},
    {nullptr, ROW_BLEND},
};

struct RowStep {
    RowStepKind kind;
    uint32_t* dst;
    const uint32_t* src;
    int32_t value;   // blend level, scale colour, blanked rows at the top, blur type, luma work
    int32_t value2;  // blanked rows at the bottom, the blur's argument
};

constexpr int ROW_STEPS_MAX = 8;
constexpr int ROW_LUMA_MAX = 3;  // one a fader
struct RowPass {
    RowStep step[ROW_STEPS_MAX];
    int count;
    bool whole_bands;  // a step builds a table of its own per call: each takes its band at once
    TdistortRows tdistort;  // the time distortion's step, at most one a frame
    LumaPixels luma[ROW_LUMA_MAX];  // the luma transitions' work, by the steps' value
    int luma_count;
    OverlayRows overlay[OVERLAY_EFFECTS];  // the row-local overlays' work, by the steps' value
    int overlay_count;
    SceneFadeRows scene_fade;  // the scene fade's step, at most one a frame
    // the luma ramp sets that kept steps read (bits), each as built with its softness
    uint32_t ramp_sets;
    int ramp_softness[LUMA_RAMP_SETS];
};
RowPass row_pass;

// A band does every step on this many pixels' rows before the next: the rows of the few frames
// the steps touch stay in the second-level cache from one step to the next.
constexpr int ROW_CHUNK_PIXELS = 16384;

void row_step_run(const RowStep& s, int y0, int y1) {
    switch (s.kind) {
    case ROW_BLEND: mmx_blend_const_rows(s.dst, s.src, s.value, y0, y1); break;
    case ROW_ADD_FOLD: mmx_add_fold_crossfade_rows(s.dst, s.src, s.value, y0, y1); break;
    case ROW_ADD: mmx_add_crossfade_rows(s.dst, s.src, s.value, y0, y1); break;
    case ROW_DIF: mmx_dif_crossfade_rows(s.dst, s.src, s.value, y0, y1); break;
    case ROW_MULTIPLY_FADE: mmx_multiply_crossfade_rows(s.dst, s.src, s.value, y0, y1); break;
    case ROW_COLOUR:
        mmx_colour_tables_rows(s.dst, s.src, mixer.colour_table_b, mixer.colour_table_g, mixer.colour_table_r, y0, y1);
        break;
    case ROW_GREY: mmx_grey_sum_table_rows(s.dst, s.src, mixer_frame_state.grey_table, y0, y1); break;
    case ROW_MULTIPLY: mmx_multiply_rows(s.dst, s.src, y0, y1); break;
    case ROW_SCALE: mmx_scale_rows(s.dst, (uint32_t)s.value, y0, y1); break;
    case ROW_BLUR: blur_rows(&blur_types[s.value], s.value2, s.dst, s.src, y0, y1); break;
    case ROW_TDISTORT: tdistort_rows(row_pass.tdistort, s.dst, y0, y1); break;
    case ROW_LUMA: luma_pixels_rows(row_pass.luma[s.value], s.dst, s.src, y0, y1); break;
    case ROW_OVERLAY: row_pass.overlay[s.value].rows(s.dst, row_pass.overlay[s.value], y0, y1); break;
    case ROW_SCENE_FADE: row_pass.scene_fade.rows(row_pass.scene_fade, y0, y1); break;
    case ROW_BLANK: {
        const size_t w = (size_t)render_width;
        const int top_end = s.value < y1 ? s.value : y1;
        if (y0 < top_end) memset(s.dst + y0 * w, 0, (size_t)(top_end - y0) * w * 4);
        const int bottom = render_height - s.value2 > y0 ? render_height - s.value2 : y0;
        if (bottom < y1) memset(s.dst + bottom * w, 0, (size_t)(y1 - bottom) * w * 4);
        break;
    }
    }
}

void rows_flush() {
    RowPass& p = row_pass;
    if (!p.count) return;
    const int count = p.count;
    const int chunk = p.whole_bands ? render_height : clamp_int(ROW_CHUNK_PIXELS / (render_width > 0 ? render_width : 1), 1, render_height);
    p.count = 0;
    p.whole_bands = false;
    p.luma_count = 0;
    p.overlay_count = 0;
    p.ramp_sets = 0;
    band_rows(render_height, [&](int y0, int y1) {
        for (int c0 = y0; c0 < y1; c0 += chunk) {
            const int c1 = c0 + chunk < y1 ? c0 + chunk : y1;
            for (int i = 0; i < count; i++) row_step_run(p.step[i], c0, c1);
        }
    });
}

void rows_add(RowStep step, bool whole_bands = false) {
    if (row_pass.count == ROW_STEPS_MAX) rows_flush();
    row_pass.step[row_pass.count++] = step;
    row_pass.whole_bands |= whole_bands;
}

void colour_stage_add();
void output_stage_add();

// The running scene fade joins the row pass: it reads the rows the pass writes only on its own
// rows (the snapshot anywhere). scene_frame2 then trades places with output_frame, so the steps
// after it take the faded picture.
void scene_fade_add() {
    int elapsed;
    const SceneFadeEffect* fx = scene_fade_frame(&elapsed);
    if (!fx) return;
    const SceneFadeState& s = scene_fade_store;
    // the step's work has a slot of its own: a flush that rows_add makes leaves it in place
    if (fx->prepare && fx->prepare(scene_frame2, scene_frame, output_frame, elapsed, s.scene_fade_duration,
                                   s.scene_fade_param, &row_pass.scene_fade)) {
        rows_add({ROW_SCENE_FADE, scene_frame2, output_frame, 0, 0});
    } else {
        rows_flush();
        fx->frame(scene_frame2, scene_frame, output_frame, elapsed, s.scene_fade_duration, s.scene_fade_param);
    }
    swap_ptr(&scene_frame2, &output_frame);
}

// The running overlays in table order: a row-local one joins the row pass, any other runs on the
// whole output frame once the kept steps have.
void overlays_add() {
    OverlayEffect* draw[OVERLAY_EFFECTS];
    int level[OVERLAY_EFFECTS];
    const int n = overlay_frame_levels(draw, level);
    for (int i = 0; i < n && output_frame; i++) {
        OverlayEffect* fx = draw[i];
        if (!fx->prepare) {
            rows_flush();
            fx->frame(output_frame, fx->buffer, level[i], fx->param);
            continue;
        }
        RowPass& p = row_pass;
        if (p.count == ROW_STEPS_MAX || p.overlay_count == OVERLAY_EFFECTS) rows_flush();
        if (fx->prepare(level[i], fx->param, &p.overlay[p.overlay_count]))
            rows_add({ROW_OVERLAY, output_frame, nullptr, p.overlay_count++, 0});
    }
}

// Whether fader `fader`'s getters hand over frames already drawn, rendering and copying nothing
// at a level between 0 and 255: then the kept steps need not run before they are asked.
bool fader_inputs_drawn(int fader) {
    if (with_workers()) return true;
    if (fader == 2) return mixer.rendered[2] != 0;
    if (fader == 3) return mixer.rendered[3] != 0;
    return false;
}

// A luma transition's mix between the two ends that works pixel by pixel joins the row pass, its
// tables built now as the transition builds them. Faders 1 and 2 share a ramp set: a kept step
// that reads it at another softness runs first.
void luma_rows_add(int fader, int row, const FaderCall& call, const LumaMix& mix) {
    if (!fader_inputs_drawn(fader)) rows_flush();
    uint32_t* a = fader_input_a();
    uint32_t* b = fader_input_b();
    if (!a || !b) return;
    RowPass& p = row_pass;
    if (mix.set >= 0 && (p.ramp_sets >> mix.set & 1) && p.ramp_softness[mix.set] != mix.softness) rows_flush();
    if (p.count == ROW_STEPS_MAX || p.luma_count == ROW_LUMA_MAX) rows_flush();
    const LumaPixels work = fader_luma_pixels(row, &call);
    if (work.kind == LUMA_PIXELS_NONE) return;
    if (mix.set >= 0) {
        p.ramp_sets |= 1u << mix.set;
        p.ramp_softness[mix.set] = mix.softness;
    }
    p.luma[p.luma_count] = work;
    rows_add({ROW_LUMA, a, b, p.luma_count++, 0});
}

// A transition by name with the given level and argument, on the fields, table index and input
// zone of fader `fader`; an unknown name leaves the fader without effect. Between the two ends a
// crossfade of row_transitions and a luma transition that works pixel by pixel join the row
// pass; every other transition runs on whole frames.
void fader_run(int fader, const char* name, const char* argument, int level) {
    const int row = fader_transition_find(name ? name : "");
    if (row < 0) return;
    const FaderFields* f = fader_fields(fader);
    FaderCall call;
    memset(&call, 0, sizeof call);
    call.level = level;
    text_copy(call.argument, argument ? argument : "", sizeof call.argument);
    call.which = f->which;
    call.fader = f;
    input_select_zone(f->zone);
    const RowTransition* rt = row_transitions;
    while (rt->name && strcmp(rt->name, fader_transitions[row].name) != 0) rt++;
    if (rt->name && level > 0 && level < 255) {
        // the inputs are asked as the transition asks them: A, then B
        if (!fader_inputs_drawn(fader)) rows_flush();
        uint32_t* a = fader_input_a();
        uint32_t* b = fader_input_b();
        if (a && b) rows_add({rt->kind, a, b, level, 0});
        return;
    }
    LumaMix mix;
    if (level > 0 && level < 255 && fader_luma_mix(row, &call, &mix)) {
        luma_rows_add(fader, row, call, mix);
        return;
    }
    rows_flush();
    fader_transitions[row].run(FADER_CMD_MIX, &call);
}

// ---------------------------------------------------------------------------------------------
// Steps

void step_snapshots() {
    if (scene_fade_wants_snapshot()) frame_copy(scene_frame, output_frame);
    for (OverlayEffect* fx = overlay_effects; fx->name; fx++)
        if (fx->active && fx->needs_snapshot && !fx->started && fx->buffer) frame_copy(fx->buffer, output_frame);
}

// Global 20-ms ticks t, and the ticks of every slot scaled by its speed. The tick record is kept:
// the maker logo gets it as the posteffects ticks left it.
int step_ticks(int elapsed, ModuleCall* tick) {
    MixerFrameState& s = mixer_frame_state;
    const int t = (s.tick_rest + elapsed) / 20;
    s.tick_rest = (s.tick_rest + elapsed) % 20;
    for (int i = 0; i < SOURCE_SLOTS; i++) {
        const int64_t scaled = (int64_t)source_slots[i].speed * elapsed / 100;
        const int64_t ticks = (scaled + s.slot_tick_rest[i]) / 20;
        s.slot_tick_rest[i] = (int32_t)(s.slot_tick_rest[i] + scaled - 20 * ticks);
        ModuleCall call;
        memset(&call, 0, sizeof call);
        call.event = &input_state;
        // the byte saturates: a long step must not arrive as a short one
        call.elapsed = tick_byte(source_slots[i].tick_units ? ticks : scaled);
        source_call(i, MODULE_MSG_TICK, &call);
    }
    memset(tick, 0, sizeof *tick);
    tick->event = &input_state;
    tick->elapsed = tick_byte(t);
    source_overcontrol_call(MODULE_MSG_TICK, tick);
    for (int i = 0; i < SOURCE_SLOTS; i++) {
        tick->elapsed = tick_byte(t);
        posteffect_call(i, MODULE_MSG_TICK, tick);
    }
    tick->slot = SOURCE_SLOTS - 1;
    return t;
}

void rotate_step(FaderGroup& g, int t) {
    if (!g.rotate) return;
    g.rotate_angle += (float)t * (float)g.rotate_add * 0.002f * (float)g.rotate_dir;
    if (g.rotate_angle < 0.0f) g.rotate_angle += 255.0f;
    g.rotate_angle_byte = (uint8_t)((int64_t)g.rotate_angle & 255);
}

void step_mouse_generator(int t) {
    Generator& g = mixer.mouse_gen;
    generator_step(&g, t, 2);
    if (!g.out_sin && !g.out_cos) return;
    input_state.mouse_x = clamp_int(input_state.mouse_x + g.out_sin, 0, 639);
    input_state.mouse_y = clamp_int(input_state.mouse_y + g.out_cos, 0, 479);
    input_state.kind = 3;
    char text[32];
    snprintf(text, sizeof text, "%d,%d", input_state.mouse_x, input_state.mouse_y);
    if (mixer_engine_request_set(mixer_engine_requests.record)) mixer_engine_requests.record(show_time, "mouse_position", text, 1);
    input_send_to_focus();
}

void invert_map(int index) {
    FaderMap* m = fader_map_get(index);
    if (!m) return;
    Picture* pics[2] = {&m->map, &m->thumbnail};
    for (Picture* p : pics) {
        if (!p->pixels || p->kind != PICTURE_KIND_GRAY8) continue;
        uint8_t* b = static_cast<uint8_t*>(p->pixels);
        const size_t n = (size_t)p->width * (size_t)p->height;
        for (size_t i = 0; i < n; i++) b[i] = (uint8_t)~b[i];
    }
}

void step_invert() {
    if (mixer.fader.invert) {
        invert_map(mixer.fader_map);
        mixer.fader.invert = 0;
    }
    if (mixer.fader2.invert) {
        invert_map(mixer.fader2_map);
        mixer.fader2.invert = 0;
    }
}

// The sequence entry that plays now, and the next position.
int sequence_step(FaderGroup& g) {
    const int p = clamp_int((int)g.seq_pos, 0, MIXER_SEQ_LEN - 1);
    g.seq_pos = g.seq_pos + 1.0f - (float)g.seq_delay / 127.0f;
    if (g.seq_pos > 7.0f) g.seq_pos -= 7.0f;
    return p;
}

void step_names() {
    MixerFrameState& s = mixer_frame_state;
    if (mixer.fader.seq_play) {
        const int p = sequence_step(mixer.fader);
        s.fader_name[0] = mixer.fader.seq_names[p];
        s.fader_arg[0] = mixer.fader.seq_args[p];
    } else {
        s.fader_name[0] = mixer.fader_name;
        s.fader_arg[0] = mixer.fader_arg;
    }
    if (mixer.fader2.seq_play) {
        const int p = sequence_step(mixer.fader2);
        s.fader_name[1] = mixer.fader2.seq_names[p];
        s.fader_arg[1] = mixer.fader2.seq_args[p];
    } else {
        s.fader_name[1] = mixer.fader2_name;
        s.fader_arg[1] = mixer.fader2_arg;
    }
    if (mixer.blur_seq_play) {
        const int p = clamp_int((int)mixer.blur_seq_pos, 0, MIXER_SEQ_LEN - 1);
        s.blur_name = mixer.blur_seq_names[p];
        mixer.blur_seq_pos += 1.0f;
        if (mixer.blur_seq_pos >= 8.0f) mixer.blur_seq_pos -= 8.0f;
    } else {
        s.blur_name = mixer.blur_name;
    }
}

void step_generators(int t) {
    MixerFrameState& s = mixer_frame_state;
    generator_step(&mixer.gen, t, 1);
    generator_step(&mixer.cross_fade_gen, t, 2);
    int l1 = mixer.cross_fade;
    if (mixer.cross_fade_gen.on && mixer.cross_fade_gen.out_sin) l1 += mixer.cross_fade_gen.out_sin;
    s.level[0] = clamp_int(l1, 0, 255);
    generator_step(&mixer.cross_fade2_gen, t, 2);
    int l2 = mixer.cross_fade2;
    if (mixer.cross_fade2_gen.on && mixer.cross_fade2_gen.out_sin) l2 += mixer.cross_fade2_gen.out_sin;
    s.level[1] = clamp_int(l2, 0, 255);
    s.level[2] = mixer.cross_fade3;
}

void outline_colour(uint8_t* out, int r, int g, int b, int fade, int level) {
    if (fade) {
        r = r * level / 255;
        g = g * level / 255;
        b = b * level / 255;
    }
    out[0] = (uint8_t)clamp_int(r, 0, 255);
    out[1] = (uint8_t)clamp_int(g, 0, 255);
    out[2] = (uint8_t)clamp_int(b, 0, 255);
}

void step_outline_colours() {
    const MixerFrameState& s = mixer_frame_state;
    outline_colour(mixer.outline_colour, mixer.fader_outline_r, mixer.fader_outline_g, mixer.fader_outline_b,
                   mixer.fader.outline_fade, s.level[0]);
    outline_colour(mixer.outline_colour2, mixer.fader2_outline_r, mixer.fader2_outline_g, mixer.fader2_outline_b,
                   mixer.fader2.outline_fade, s.level[1]);
}

void step_fader1() {
    const MixerFrameState& s = mixer_frame_state;
    if (s.level[1] == 255 && mixer.view_mode != 5) return;
    fader_input_a = fader_get_src1;
    fader_input_b = fader_get_src2;
    fader_run(1, s.fader_name[0], s.fader_arg[0], s.level[0]);
    if (mixer.view_mode == 5) {
        rows_flush();
        frame_copy(preview_frame, main_screen);
    }
}

// Fader 1's result stays in the working frame as fader 2's input A, and fader 2's result goes there.
void step_fader2() {
    const MixerFrameState& s = mixer_frame_state;
    if (s.level[1] <= 0 || s.level[2] >= 255) return;
    fader_input_a = fader_get_s1s2mix;
    fader_input_b = fader_get_src3;
    fader_run(2, s.fader_name[1], s.fader_arg[1], s.level[1]);
}

void step_fader3() {
    const MixerFrameState& s = mixer_frame_state;
    if (s.level[2] <= 0) return;
    fader_input_a = fader_get_output;
    fader_input_b = fader_get_master_source;
    fader_run(3, mixer.fader3_name, mixer.fader3_arg, s.level[2]);
}

// Single-slot previews of slots that the mix did not render.
void preview_slot(int slot) {
    if (mixer.rendered[slot]) return;
    rows_flush();
    source_render_slot(slot, &slot_frames[slot][0]);
    mixer.rendered[slot] = 1;
}

void step_previews() {
    const int v = mixer.view_mode;
    if (v == 1 || v == 7) preview_slot(0);
    if (with_workers()) return;  // the workers rendered slots 1 to 3 for their previews
    if (v == 2 || v == 7) preview_slot(1);
    if (v == 3 || v == 7) preview_slot(2);
    if (v == 4) preview_slot(3);
    // a slot that others texture with draws every frame, as the workers draw it
    for (int i = 0; i < SOURCE_SLOTS; i++)
        if (mixer.needed[i]) preview_slot(i);
}

// The render source's ring of past frames: the first frame with a render source, and every change
// of their number, fills all eight.
void ring_store(const uint32_t* frame) {
    rows_flush();
    render_ring.stored_frame_pos = (uint8_t)((render_ring.stored_frame_pos + 1) % RENDER_STORE_FRAMES);
    if (render_ring.render_source_count == mixer_frame_state.prev_render_source_count) {
        frame_copy(stored_frames[render_ring.stored_frame_pos], frame);
    } else {
        for (int i = 0; i < RENDER_STORE_FRAMES; i++) frame_copy(stored_frames[i], frame);
    }
}

// Master posteffects on the working frame; they may exchange it through its holder.
void step_master_posteffects(uint32_t** working) {
    if (mixer.master_with_fx) return;
    rows_flush();
    ModuleCall call;
    memset(&call, 0, sizeof call);
    call.frame = working;
    call.chain = -1;
    posteffect_call(3, MODULE_MSG_FRAME, &call);
}

int64_t row_advance(int64_t value, int add, int add_rand, int t, int size) {
    value += (int64_t)add * t;
    if (add_rand) value += (int64_t)(util_rand() % add_rand) * t;
    return value % size;
}

// The row shift of frame, built in temp and copied back.
void step_row_shift(int t, uint32_t* frame, uint32_t* temp) {
    const int w = render_width, h = render_height;
    mixer.effect_row_start =
        (int32_t)row_advance(mixer.effect_row_start, mixer.effect_row_start_add, mixer.effect_row_start_add_rand, t, h);
    mixer.effect_row_pos =
        (int32_t)row_advance(mixer.effect_row_pos, mixer.effect_row_pos_add, mixer.effect_row_pos_add_rand, t, w);
    if (mixer.effect_row_size_rand) mixer.effect_row_size = util_rand() % mixer.effect_row_size_rand;
    if (mixer.effect_row_start_add + mixer.effect_row_start_add_rand == 0 &&
        mixer.effect_row_pos_add + mixer.effect_row_pos_add_rand == 0) {
        mixer.effect_row_start = 0;
        mixer.effect_row_pos = 0;
    }
    if (!mixer.effect_row_start && !mixer.effect_row_pos && !mixer.effect_row_size) return;
    if (!temp || !frame) return;
    rows_flush();
    const size_t n = (size_t)w * (size_t)h;
    // the values may have been set for another frame size
    const size_t start = ((size_t)clamp_int(mixer.effect_row_start, 0, h - 1) * w +
                          (size_t)clamp_int(mixer.effect_row_pos, 0, w - 1)) % n;
    const size_t skip = (size_t)(mixer.effect_row_size > 0 ? mixer.effect_row_size : 0) % n;
    // pixel x of row y goes from (y (w + skip) + x) mod n to (start + y w + x) mod n: every band
    // writes its own pixels, in runs that neither end wraps within
    const size_t row_step = ((size_t)w + skip) % n;
    band_rows(h, [&](int y0, int y1) {
        size_t d = (start + (size_t)y0 * w) % n, s = (size_t)y0 * row_step % n;
        for (int y = y0; y < y1; y++) {
            for (size_t left = (size_t)w; left;) {
                size_t run = n - d < n - s ? n - d : n - s;
                if (run > left) run = left;
                memcpy(temp + d, frame + s, run * 4);
                d = d + run == n ? 0 : d + run;
                s = s + run == n ? 0 : s + run;
                left -= run;
            }
            s = (s + skip) % n;
        }
    });
    frame_copy(frame, temp);
}

void step_master_blur() {
    MixerFrameState& s = mixer_frame_state;
    int level = mixer.blur;
    if (mixer.blur_gen) level += mixer.gen.out_sin;
    if (level <= 0 || !mixer.blur_prev_frame) {
        s.blur_active = 0;
        return;
    }
    if (level > 127) level = 127;
    const BlurType* b = blur_type_find(s.blur_name);
    if (!b) {
        s.blur_active = 1;
        return;
    }
    if (!s.blur_active) {
        rows_flush();
        frame_copy(mixer.blur_prev_frame, main_screen);
    }
    s.blur_active = 1;
    const int arg = blur_rows_arg(b, level);
    if (arg < 0) {
        rows_flush();
        b->blur(level);
        return;
    }
    rows_add({ROW_BLUR, mixer.blur_prev_frame, main_screen, (int32_t)(b - blur_types), arg});
    swap_ptr(&main_screen, &mixer.blur_prev_frame);
    // its vertical half reads other rows
    if (b->blur == blur_gausian) {
        rows_flush();
        blur_vertical(level);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void mixer_frame_reset_state() {
    MixerFrameState& s = mixer_frame_state;
    s.tick_rest = 0;
    for (int& r : s.slot_tick_rest) r = 0;
    s.prev_render_source_count = 0;
    s.blur_active = 0;
    s.tdistort_used = 0;
}

void mixer_frame(int elapsed) {
    MixerFrameState& s = mixer_frame_state;
    if (!main_screen || !output_frame) return;
    // show time moved back ("goto"): nothing advances
    if (elapsed < 0) elapsed = 0;
    const int32_t mouse_x = input_state.mouse_x, mouse_y = input_state.mouse_y;

    step_snapshots();
    ModuleCall tick;
    const int t = step_ticks(elapsed, &tick);

    // the pictures that replace the mix are drawn straight into the output
    if (mixer.monoscope_on) {
        mixer_draw_monoscope(output_frame);
        return;
    }
    // a logo whose data did not load shows nothing; the mix goes on
    if (mixer.logo_show && sources.logo_ready) {
        // the logo draws on main_screen and exchanges it with the engine frames as it goes; what
        // main_screen names at the end is the picture
        swap_ptr(&main_screen, &output_frame);
        tick.elapsed = tick_byte(t);
        tick.frame = &main_screen;
        source_logo_call(MODULE_MSG_TICK, &tick);
        source_logo_call(MODULE_MSG_FRAME, &tick);
        swap_ptr(&main_screen, &output_frame);
        return;
    }
    for (int i = 0; i < SOURCE_SLOTS; i++) {
        if (!source_slots[i].drs) continue;
        source_render_slot(i, &output_frame);
        mixer_output_stage();
        return;
    }

    rotate_step(mixer.fader, t);
    rotate_step(mixer.fader2, t);
    step_mouse_generator(t);
    step_invert();
    step_names();
    step_generators(t);
    step_outline_colours();
    // the workers draw now, from this frame's time, state and levels, what the getters would draw
    if (with_workers() && mixer_engine_request_set(mixer_engine_requests.render_slots)) {
        uint8_t wanted[SOURCE_SLOTS];
        mixer_slots_wanted(wanted);
        mixer_engine_requests.render_slots(wanted);
    }

    step_fader1();
    step_fader2();
    if (mixer.view_mode == 6) {
        rows_flush();
        frame_copy(preview_frame, main_screen);
    }
    step_previews();
    if (render_ring.render_source_count && render_ring.render_store_point == 0) ring_store(main_screen);
    step_master_posteffects(&main_screen);
    step_row_shift(t, main_screen, temp_frame);
    step_master_blur();

    colour_stage_add();
    // the blurred working frame becomes next frame's previous frame
    if (s.blur_active) swap_ptr(&main_screen, &mixer.blur_prev_frame);
    if (mixer.time_distort_type == 0) {
        s.tdistort_used = 0;
    } else if (tdistort_rows_begin(&s.tdistort_used, &row_pass.tdistort)) {
        rows_add({ROW_TDISTORT, output_frame, nullptr, 0, 0});
    } else {
        rows_flush();
        tdistort_frame(output_frame, &s.tdistort_used);
    }
    if (mixer.corner_picture_on && mixer.corner_picture.pixels) {
        rows_flush();
        gfx_blit_add(output_frame, 560, 20, -1, -1, &mixer.corner_picture, 0, 0);
    }
    input_state.mouse_x = mouse_x;
    input_state.mouse_y = mouse_y;
    if (render_ring.render_source_count && render_ring.render_store_point == 1) ring_store(output_frame);

    step_fader3();
    s.prev_render_source_count = render_ring.render_source_count;

    scene_fade_add();
    if (overlay_count) overlays_add();
    mixer_output_stage();
}

// ---------------------------------------------------------------------------------------------
// Colour stage

namespace {

// The colour tables of this frame's settings, and the step that applies them joins the row pass.
void colour_stage_add() {
    const uint32_t* src = main_screen;
    uint32_t* dst = output_frame;
    if (!src || !dst) return;
    const int gen = mixer.gen.out_sin;
    int hue = mixer.colorize_color + (mixer.colorize_color_gen ? gen : 0);
    if (hue < 0) hue = hue + 255 < 0 ? 0 : hue + 255;
    if (hue > 255) hue = hue - 255 > 255 ? 255 : hue - 255;
    const int colorize = clamp_int(mixer.colorize + (mixer.colorize_gen ? gen : 0), 0, 127);
    const int brightness = clamp_int(mixer.brightness + (mixer.brightness_gen ? gen : 0), 0, 127);
    const int contrast = clamp_int(mixer.contrast + (mixer.contrast_gen ? gen : 0), 0, 127);

    uint8_t* tb = mixer.colour_table_b;
    uint8_t* tg = mixer.colour_table_g;
    uint8_t* tr = mixer.colour_table_r;
    const uint8_t* tint = mixer_hue_wheel[hue];  // R, G, B
    for (int k = 0; k < 256; k++) {
        tb[k] = (uint8_t)(k + (k * tint[2] / 255 - k) * colorize / 127);
        tg[k] = (uint8_t)(k + (k * tint[1] / 255 - k) * colorize / 127);
        tr[k] = (uint8_t)(k + (k * tint[0] / 255 - k) * colorize / 127);
    }
    uint8_t c[256], d[256];
    for (int k = 0; k < 256; k++) {
        if (brightness >= 64)
            c[k] = (uint8_t)(k + (mixer_brightening[k] - k) * (brightness - 64) / 63);
        else
            c[k] = (uint8_t)(k + (mixer_darkening[k] - k) * (63 - brightness) / 63);
    }
    for (int v = 0; v < 256; v++) d[v] = v < contrast ? 0 : c[(v - contrast) * 255 / (255 - contrast)];
    uint8_t* grey = mixer_frame_state.grey_table;
    for (int k = 0; k < 256; k++) {
        tb[k] = d[tb[k]];
        tg[k] = d[tg[k]];
        tr[k] = d[tr[k]];
        grey[3 * k] = grey[3 * k + 1] = grey[3 * k + 2] = d[tb[k]];
    }
    if (mixer.key_level_clear) {
        memset(tb, 0, 256);
        memset(tg, 0, 256);
        memset(tr, 0, 256);
    }
    if (mixer.key_down < mixer.key_up) {
        const int lo = mixer.key_down & 255, hi = mixer.key_up & 255;
        const uint8_t* key = mixer_hue_wheel[mixer.key_color & 255];
        const uint8_t kb = key[2], kg = key[1], kr = key[0];
        for (int k = lo; k <= hi; k++) {
            tb[k] = kb;
            tg[k] = kg;
            tr[k] = kr;
        }
        // soft edges: weights 16/17 next to the band down to 1/17
        for (int j = 1; j <= 16; j++) {
            const int w = 17 - j;
            const int below = lo - j, above = hi + j;
            if (below >= 1) {
                tb[below] = (uint8_t)(tb[below] + (kb - tb[below]) * w / 17);
                tg[below] = (uint8_t)(tg[below] + (kg - tg[below]) * w / 17);
                tr[below] = (uint8_t)(tr[below] + (kr - tr[below]) * w / 17);
            }
            if (above <= 254) {
                tb[above] = (uint8_t)(tb[above] + (kb - tb[above]) * w / 17);
                tg[above] = (uint8_t)(tg[above] + (kg - tg[above]) * w / 17);
                tr[above] = (uint8_t)(tr[above] + (kr - tr[above]) * w / 17);
            }
        }
    }

    // tables other than the identity are turned into a look-up table of the kernel's own per call
    bool identity = true;
    for (int k = 0; k < 256; k++) identity = identity && tb[k] == k && tg[k] == k && tr[k] == k;
    rows_add({mixer.gray ? ROW_GREY : ROW_COLOUR, dst, src, 0, 0}, !mixer.gray && !identity);
}

// Output shift (it reads other rows: the kept steps run first), then shader, master level and
// blanking join the row pass.
void output_stage_add() {
    if (!output_frame) return;
    if ((mixer.output_shift_x || mixer.output_shift_y) && temp_frame) {
        rows_flush();
        frame_shift_wrap(temp_frame, output_frame, mixer.output_shift_x, mixer.output_shift_y);
        swap_ptr(&temp_frame, &output_frame);
    }
    const Picture& shader = mixer.output_shader;
    if (shader.pixels && shader.kind == PICTURE_KIND_BGRA32 && shader.width == render_width &&
        shader.height == render_height)
        rows_add({ROW_MULTIPLY, output_frame, static_cast<const uint32_t*>(shader.pixels), 0, 0});
    if (mixer.master_levels != 255) {
        const uint32_t m = (uint32_t)clamp_int(mixer.master_levels, 0, 255);
        rows_add({ROW_SCALE, output_frame, nullptr, (int32_t)(m | m << 8 | m << 16), 0});
    }
    if (mixer.output_scanline_blank)
        rows_add({ROW_BLANK, output_frame, nullptr, clamp_int(mixer.output_scanline_blank_top, 0, render_height),
                  clamp_int(mixer.output_scanline_blank_bottom, 0, render_height)});
}

}  // namespace

void mixer_apply_colour() {
    colour_stage_add();
    rows_flush();
}

// ---------------------------------------------------------------------------------------------
// Output stage

void mixer_output_stage() {
    output_stage_add();
    rows_flush();
}

void mixer_slots_wanted(uint8_t wanted[4]) {
    const MixerFrameState& s = mixer_frame_state;
    const int v = mixer.view_mode;
    for (int i = 0; i < SOURCE_SLOTS; i++) wanted[i] = mixer.needed[i] ? 1 : 0;
    if (!(s.level[1] == 255 && v != 5)) {
        const int in = fader_transition_inputs(s.fader_name[0], s.level[0]);
        if (in & FADER_ASKS_A) wanted[0] = 1;
        if (in & FADER_ASKS_B) wanted[1] = 1;
        const FaderFields* f = fader_fields(1);
        if ((in & FADER_READS_MAP) && f->map_3rd && *f->map_3rd) wanted[2] = 1;
    }
    if (s.level[1] > 0 && s.level[2] < 255 && (fader_transition_inputs(s.fader_name[1], s.level[1]) & FADER_ASKS_B))
        wanted[2] = 1;
    if (s.level[2] > 0 && (fader_transition_inputs(mixer.fader3_name, s.level[2]) & FADER_ASKS_B)) wanted[3] = 1;
    if (v == 1 || v == 7) wanted[0] = 1;
    if (v == 2 || v == 7) wanted[1] = 1;
    if (v == 3 || v == 7) wanted[2] = 1;
    if (v == 4) wanted[3] = 1;
}

// ---------------------------------------------------------------------------------------------
// Fader input getters

uint32_t* fader_get_src1() {
    if (with_workers()) return main_screen;
    source_render_slot(0, &main_screen);
    if (mixer.view_mode == 1 || mixer.view_mode == 7 || mixer.needed[0]) frame_copy(slot_frames[0][0], main_screen);
    mixer.rendered[0] = 1;
    return main_screen;
}

// Slot 1 or 2 as input B of fader 1 or 2, at that fader's level. At 255 the transition asks only
// B, and B is then delivered into the working frame, where the result belongs.
static uint32_t* fader_get_slot(int slot, int level, int preview_mode) {
    uint32_t** front = &slot_frames[slot][0];
    if (with_workers()) {
        if (level == 255) {
            frame_copy(main_screen, *front);
            return main_screen;
        }
        return *front;
    }
    if (level == 255) {
        source_render_slot(slot, &main_screen);
        if (mixer.view_mode == preview_mode || mixer.view_mode == 7 || mixer.needed[slot]) {
            frame_copy(*front, main_screen);
            mixer.rendered[slot] = 1;
        }
        return main_screen;
    }
    source_render_slot(slot, front);
    mixer.rendered[slot] = 1;
    return *front;
}

uint32_t* fader_get_src2() { return fader_get_slot(1, mixer_frame_state.level[0], 2); }

uint32_t* fader_get_s1s2mix() { return main_screen; }

uint32_t* fader_get_src3() {
    const int level = mixer_frame_state.level[1];
    if (!with_workers() && mixer.rendered[2]) {
        // rendered already (the map of slot right): its front frame, at 255 into the working frame
        if (level == 255) {
            frame_copy(main_screen, slot_frames[2][0]);
            return main_screen;
        }
        return slot_frames[2][0];
    }
    return fader_get_slot(2, level, 3);
}

uint32_t* fader_get_output() { return output_frame; }

uint32_t* fader_get_master_source() {
    const int level = mixer_frame_state.level[2];
    uint32_t** front = &slot_frames[3][0];
    if (with_workers() || mixer.rendered[3]) {
        if (level == 255) {
            frame_copy(output_frame, *front);
            return output_frame;
        }
        return *front;
    }
    mixer.rendered[3] = 1;
    void (*render)(int, uint32_t**) = mixer.master_with_fx ? source_render_slot : source_render_slot_plain;
    if (level == 255) {
        render(3, &main_screen);
        frame_copy(output_frame, main_screen);
        if (mixer.view_mode == 4 || mixer.needed[3]) frame_copy(*front, main_screen);
        return main_screen;
    }
    render(3, front);
    // view 4 also leaves slot master's picture in the working frame
    if (mixer.view_mode == 4) frame_copy(main_screen, *front);
    return *front;
}
