// One step of a combo crossfade: every row's fields by the rule its descriptor names, then the
// generators and the chain positions.
#include <cstring>

#include "base/gui_calls.h"
#include "base/util.h"
#include "posteffects/effect_keys.h"
#include "posteffects/fade_rules.h"
#include "posteffects/posteffects.h"

// Mixes a start state and a target state into a working state for one moment of a crossfade. The
// rows' own fade functions run first, then the generator choices, the chain positions and the four
// generators are written over the result. combo_fade_step supplies the start saved when the fade
// began, the target slot's snapshot and the elapsed share of fade_time * 10 ticks.
void combo_fade_blend(PosteffectState* w, const PosteffectState& s, const PosteffectState& g, int t, int T,
                      int end_x, int end_y, int delux) {
    using namespace posteffect_fade;
    const PosteffectFade f = {w, s, g, clock_of(t, T), end_x, end_y, delux};
    for (int r = 0; r < POSTEFFECT_COUNT; r++)
        if (posteffect_entries[r].fade) posteffect_entries[r].fade(f);
    // every row's generator choice changes at the half
    uint8_t* to = reinterpret_cast<uint8_t*>(w);
    // The key tables give fields as byte offsets, so the states are read and written as bytes
    // here.
    const uint8_t *from = reinterpret_cast<const uint8_t*>(&s), *target = reinterpret_cast<const uint8_t*>(&g);
    for (int r = 0; r < POSTEFFECT_COUNT; r++)
        for (const PosteffectKey* k = posteffect_entries[r].keys; k && k->key; k++)
            if (k->form == KEY_FORM_GEN) to[k->field.offset] = (uint8_t)half(from[k->field.offset], target[k->field.offset], f.c);
    for (int i = 0; i < POSTEFFECT_COUNT; i++) {
        w->pipeline[i][0] = lerp(s.pipeline[i][0], g.pipeline[i][0], f.c);
        w->pipeline[i][1] = lerp(s.pipeline[i][1], g.pipeline[i][1], f.c);
    }
    for (int i = 0; i < 4; i++) {
        Generator& o = w->generators[i];
        const Generator &a = s.generators[i], &b = g.generators[i];
        o.rand = dip(a.rand, b.rand, f.c);
        o.sin = dip(a.sin, b.sin, f.c);
        o.freq = dip(a.freq, b.freq, f.c);
        o.hold = dip(a.hold, b.hold, f.c);
    }
}

void combo_fade_step(int instance) {
    if (instance < 0 || instance >= POSTEFFECT_INSTANCES) return;
    PosteffectRuntime* r = &posteffect_runtimes[instance];
    int target = r->fade_target;
    // A target equal to COMBO_SLOTS is valid: it is the extra slot with the defaults. Without a
    // snapshot the working state is left as it was.
    if (target < 0 || target > COMBO_SLOTS || !combo_slots[target].snapshot) return;
    combo_fade_blend(&posteffect_working_state, r->fade_start, *combo_slots[target].snapshot, r->fade_elapsed,
                     r->fade_time * 10, r->fade_end_pos_x, r->fade_end_pos_y, r->autochange_fade_delux);
    if (posteffects_gui_display()) gui_refresh_request();
}
