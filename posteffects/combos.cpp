// The combo slots: loading from the combo files at start-up, the combo commands, crossfades,
// autochange and the instance tick, saving and deleting.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "base/files.h"
#include "base/frame.h"
#include "base/log.h"
#include "base/gui_calls.h"
#include "base/util.h"
#include "gfx/picture_files.h"
#include "gfx/tga.h"
#include "mixer/sources.h"
#include "posteffects/posteffects.h"

// Holds the combos, each a full snapshot of the effect settings with a name, a description and an
// icon, and brings them into the running instances. Files are parsed over the default settings
// into snapshots; applying one either copies it into posteffect_working_state or starts a
// crossfade, which posteffects_tick then advances and finishes. That working state is shared by
// all instances, so an instance's state is copied in before the work and out after it. The one
// slot beyond COMBO_SLOTS holds the defaults, and it has a snapshot only after combo_load_all.
ComboSlot combo_slots[COMBO_SLOTS + 1];
// Counts the ordinary slots in use; the slot with the defaults is not among them.
int combo_used_count;

// The memory is freed before the memset, which wipes the pointers to it. The zeroes also mark the
// slot as free.
static void combo_slot_release(ComboSlot* c) {
    free_mem(&c->snapshot);
    picture_free(&c->label);
    picture_free(&c->icon);
    memset(c, 0, sizeof *c);
}

// Releases the defaults too, so combo_start refuses every slot until combo_load_all has run again.
void combo_slots_clear() {
    for (ComboSlot& c : combo_slots) combo_slot_release(&c);
    combo_used_count = 0;
}

// An icon name becomes a data path: only a bare file name is taken.
static int combo_bare_name(const char* name) {
    if (!name[0] || strstr(name, "..")) return 0;
    for (const char* p = name; *p; p++)
        if (*p == '/' || *p == '\\' || *p == ':') return 0;
    return 1;
}

// Kept apart from -1: this asks for the first free slot, while -1 is an unusable position that
// gets the file dropped.
constexpr int COMBO_POS_FREE = -2;

static int combo_position(const char* value) {
    if (!strcmp(value, "<free>")) return COMBO_POS_FREE;
    // Four digits at most keep atoi from overflowing. "12" gives 12, while "", "+5" and "12345"
    // give -1; whether the number is a real slot is checked by the loader.
    if (!value[0] || strspn(value, "0123456789") != strlen(value) || strlen(value) > 4) return -1;
    return atoi(value);
}

// A combo file is a page of text; anything far larger is not one.
constexpr int COMBO_FILE_MAX = 1 << 20;

// The whole file; 0 when it cannot be read or is too large.
static int combo_read_all(int fd, std::string* text) {
    char chunk[4096];
    while (true) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0) return 0;
        if (n == 0) return 1;
        text->append(chunk, (size_t)n);
        // Tested after every chunk, so the text outgrows the limit by less than one chunk before
        // the reading stops. Exactly 1048576 bytes still pass.
        if (text->size() > (size_t)COMBO_FILE_MAX) return 0;
    }
}

// Parses one file into a scratch state and claims a slot only when all has been read, so a failed
// file leaves the slots as they were. Every early return after the allocation frees the scratch;
// at the end it becomes the slot's snapshot.
static void combo_load_file(const char* file, const PosteffectState* defaults) {
    char path[FILE_NAME_MAX + 32];
    snprintf(path, sizeof path, "vellantrope\\combos\\%s", file);
    int fd = file_open(path);
    if (fd < 0) {
        log_line("> error loading %s combo", path);
        return;
    }
    char name[64] = "", desc[67] = "", icon[64] = "";
    int position = COMBO_POS_FREE;
    PosteffectState* scratch = nullptr;
    alloc_mem(&scratch, sizeof(PosteffectState));
    if (!scratch) {
        close(fd);
        return;
    }
    // Starting from the defaults gives a value to every setting the file does not mention.
    memcpy(scratch, defaults, sizeof *scratch);
    std::string text;
    int read_whole = combo_read_all(fd, &text);
    close(fd);
    if (!read_whole) {
        log_line("> error loading %s combo", path);
        free_mem(&scratch);
        return;
    }
    char line[128];
    int at = 0;
    // a line longer than the reader's 127 characters is dropped whole, never read as two
    while (buf_read_whole_line(text.data(), (int)text.size(), &at, line, sizeof line, 1, path)) {
        if (!line[0] || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '$') {
            char key[LINE_FIELD_MAX], value[LINE_FIELD_MAX];
            line_key(line, key);
            line_value(line, value);
            if (!strcmp(key, "$combo_name")) {
                text_copy(name, value, sizeof name);
                // Only the letters a to z are changed, so the result does not depend on the
                // locale; the description keeps its case.
                for (char* p = name; *p; p++)
                    if (*p >= 'a' && *p <= 'z') *p = (char)(*p - 'a' + 'A');
            } else if (!strcmp(key, "$combo_desc")) {
                text_copy(desc, value, sizeof desc);
            } else if (!strcmp(key, "$combo_pos")) {
                position = combo_position(value);
            } else if (!strcmp(key, "$combo_icon")) {
                text_copy(icon, value, sizeof icon);
            }
            continue;
        }
        ModuleCall call;
        memset(&call, 0, sizeof call);
        call.slot = 0;
        // Points the parameter reader at the scratch state, so the lines of a file are not aimed
        // at a running instance.
        call.params = scratch;
        call.line = line;
        posteffects_read_params(&call);
    }
    // A file without a position, or with "<free>", takes the first free slot. If there is none,
    // position stays -2 and the next test drops the file.
    if (position == COMBO_POS_FREE)
        for (int i = 0; i < COMBO_SLOTS && position == COMBO_POS_FREE; i++)
            if (!combo_slots[i].used) position = i;
    // The first file to claim a slot keeps it; a later one with the same position is dropped
    // without a message.
    if (position < 0 || position >= COMBO_SLOTS || combo_slots[position].used) {
        free_mem(&scratch);
        return;
    }
    ComboSlot* c = &combo_slots[position];
    c->used = 1;
    text_copy(c->name, name, sizeof c->name);
    text_copy(c->desc, desc, sizeof c->desc);
    // The label is drawn from the slot's name, so the name has to be copied first.
    combo_name_label(position);
    int loaded = 0;
    // A refused or unreadable icon does not cost the combo its slot: loaded stays 0 and the stock
    // picture is taken.
    if (icon[0] && combo_bare_name(icon)) {
        snprintf(path, sizeof path, "vellantrope\\combos\\%s", icon);
        loaded = load_picture(path, &c->icon) == 0;
    }
    if (!loaded) load_picture("vellantrope\\gui\\wpe_combo_noicon.tga", &c->icon);
    // From here the slot owns the state, and combo_slot_release frees it.
    c->snapshot = scratch;
}

// A slot already in use keeps its combo, so loading everything anew needs combo_slots_clear first.
void combo_load_all() {
    // the reset defaults without touching any instance's runtime or stores
    ModuleCall call;
    memset(&call, 0, sizeof call);
    call.slot = POSTEFFECT_INSTANCES;
    posteffects_reset(&call);
    PosteffectState* defaults = nullptr;
    alloc_mem(&defaults, sizeof(PosteffectState));
    if (defaults) {
        // Set aside because the working state is shared; each file starts from this copy.
        memcpy(defaults, &posteffect_working_state, sizeof *defaults);
        static const char* pattern = "vellantrope\\combos\\*.cmb";
        int n = file_count(pattern);
        for (int i = 0; i < n; i++) {
            const char* f = file_nth(pattern, i);
            if (!f) break;
            char file[FILE_NAME_MAX];
            text_copy(file, f, sizeof file);
            combo_load_file(file, defaults);
        }
        free_mem(&defaults);
    }
    call.slot = 0;
    posteffects_reset(&call);
    // This slot is never marked as used, so searches for free or used slots do not meet it. It is
    // reached by its number alone, as "apply,def" does. An earlier snapshot is freed first, so
    // that a second load does not leak it.
    ComboSlot* def = &combo_slots[COMBO_SLOTS];
    free_mem(&def->snapshot);
    alloc_mem(&def->snapshot, sizeof(PosteffectState));
    if (def->snapshot) memcpy(def->snapshot, &posteffect_working_state, sizeof(PosteffectState));
    combo_used_count = 0;
    for (int i = 0; i < COMBO_SLOTS; i++) combo_used_count += combo_slots[i].used;
}

// ---- applying, crossfades and autochange ----

static int instance_ok(int instance) { return instance >= 0 && instance < POSTEFFECT_INSTANCES; }

// Ticks of a crossfade: fade_time tenths of 50 ticks; never 0, so no step divides by it.
static int fade_ticks(const PosteffectRuntime* r) {
    int T = r->fade_time * 10;
    return T < 1 ? 1 : T;
}

void combo_load_settings(int slot) {
    if (slot < 0 || slot > COMBO_SLOTS || !combo_slots[slot].snapshot) return;
    PosteffectState* w = &posteffect_working_state;
    memcpy(w, combo_slots[slot].snapshot, sizeof *w);
    // The snapshot brings along the built_ values from when it was taken. Setting them to -1 keeps
    // them from passing for a description of what is built now.
    w->zoom_built_size = -1;
    w->emboss_built_level = -1;
    w->emboss_built_x = -1;
    w->emboss_built_y = -1;
    w->offset_built_level = -1;
    w->offset_built_map = -1;
}

// Into 0..size-1 by whole widths, as adding or subtracting the size as often as needed does.
static int wrap_into(long long v, int size) {
    if (size <= 0) return 0;
    // The remainder takes the sign of v in C++: with size 640, -30 stays -30 and becomes 610,
    // while 700 becomes 60. The test above avoids a division by zero.
    v %= size;
    return (int)(v < 0 ? v + size : v);
}

// Works on the working state, so the caller has to copy the instance's state there first and back
// afterwards. Without autochange_fade the combo is in place at once; with it, only the fade is set
// up here and the settings move in later ticks.
void combo_start(int instance, int slot) {
    if (!instance_ok(instance) || slot < 0 || slot > COMBO_SLOTS || !combo_slots[slot].snapshot) return;
    PosteffectRuntime* r = &posteffect_runtimes[instance];
    if (!r->autochange_fade) {
        combo_load_settings(slot);
        return;
    }
    PosteffectState* w = &posteffect_working_state;
    // The blend always starts from this fixed copy; the working state itself changes with every
    // step.
    memcpy(&r->fade_start, w, sizeof r->fade_start);
    r->fade_active = 1;
    r->fade_target = slot;
    r->fade_elapsed = 0;
    r->fade_position = 0;
    w->fade_position = 0;
    const PosteffectState* t = combo_slots[slot].snapshot;
    const long long T = fade_ticks(r);
    // Adds the way the target's own shift would cover during the fade, so the picture can go on
    // moving when the fade ends. With pos_x 10, shift_x 2, shift_delay 128 and T 250 it is 10 + 2
    // * 128 * 250 / 256 = 260. The products are made in long long so that they do not overflow an
    // int.
    long long x = t->pos_x + (long long)t->shift_x * (256 - t->shift_delay) * T / 256;
    long long y = t->pos_y + (long long)t->shift_y * (256 - t->shift_delay) * T / 256;
    r->fade_end_pos_x = wrap_into(x, render_width);
    r->fade_end_pos_y = wrap_into(y, render_height);
}

// Load, start, store: applying always passes through the working state.
void combo_apply(int instance, int slot) {
    posteffect_state_load(instance);
    combo_start(instance, slot);
    posteffect_state_store(instance);
}

// Up to 100 draws of every ninth slot; the first used (and selected) one is applied.
static void combo_apply_random(int instance, int selected_only) {
    const PosteffectRuntime* r = &posteffect_runtimes[instance];
    // The limit ends the search when no slot fits; then nothing is applied. The slots drawn are 0,
    // 9, 18 and so on up to 441.
    for (int i = 0; i < 100; i++) {
        int slot = 9 * (util_rand() % 50);
        if (!combo_slots[slot].used) continue;
        if (selected_only && !r->selected[slot]) continue;
        combo_apply(instance, slot);
        return;
    }
}

// A combo the script names by number, but no combo file filled its slot (missing from the combo
// folder, or dropped at load): the command does nothing, as for any free slot, and says so.
static int combo_named_used(int n, const char* word) {
    // n is used as an index unchecked, so callers clamp it first.
    if (combo_slots[n].used) return 1;
    log_line("> combo < %s,%d: no combo in that slot (no file of vellantrope\\combos was loaded into it)", word, n);
    return 0;
}

// Runs one script line for the instance in call->slot. The settings go into its runtime, and only
// "apply" touches the effect state. An unknown word does nothing.
void combo_command(ModuleCall* call) {
    if (!call || !call->line) return;
    int instance = call->slot;
    if (!instance_ok(instance)) return;
    PosteffectRuntime* r = &posteffect_runtimes[instance];
    char word[LINE_FIELD_MAX], v1[LINE_FIELD_MAX], v2[LINE_FIELD_MAX];
    line_key(call->line, word);
    line_value(call->line, v1);
    line_value2(call->line, v2);
    if (!strcmp(word, "select")) {
        if (!strcmp(v1, "all")) {
            int on = parse_on_flag(v2);
            for (int i = 0; i < COMBO_SLOTS; i++)
                if (combo_slots[i].used) r->selected[i] = (uint8_t)on;
        } else {
            // Numbers are clamped, not refused: "select,120" means slot 49. Scripts can therefore
            // name only the first 50 slots.
            int n = atoi_clamped(v1, 0, 49);
            if (combo_named_used(n, word)) r->selected[n] = (uint8_t)parse_on_flag(v2);
        }
    } else if (!strcmp(word, "apply")) {
        // An empty value would otherwise reach the numbered case at the end.
        if (!v1[0]) return;
        if (!strcmp(v1, "rnd")) {
            combo_apply_random(instance, 0);
        } else if (!strcmp(v1, "rnd_sel")) {
            combo_apply_random(instance, 1);
        } else if (!strcmp(v1, "def")) {
            combo_apply(instance, COMBO_SLOTS);
        } else {
            int n = atoi_clamped(v1, 0, 49);
            if (combo_named_used(n, word)) combo_apply(instance, n);
        }
    } else if (!strcmp(word, "autochange")) {
        int on = parse_on_flag(v1);
        log_line("%d", on);
        r->autochange = (uint8_t)on;
    } else if (!strcmp(word, "autochange_time")) {
        r->autochange_time = atoi_clamped(v1, 1, 255);
    } else if (!strcmp(word, "autochange_mode")) {
        // The place in this list is the mode number that autochange_step tests, so the order must
        // stay. An unknown word keeps the current mode.
        static const char* modes[] = {"upward", "downward", "pingpong", "rand"};
        for (int m = 0; m < 4; m++)
            if (!strcmp(v1, modes[m])) r->autochange_mode = m;
    } else if (!strcmp(word, "autochange_fade")) {
        r->autochange_fade = (uint8_t)parse_on_flag(v1);
    } else if (!strcmp(word, "autochange_fade_delux")) {
        r->autochange_fade_delux = (uint8_t)parse_on_flag(v1);
    }
}

// The combo autochange shows at step k: the k-th selected slot in slot order that holds a combo.
static int autochange_slot(const PosteffectRuntime* r, int k) {
    // k is counted down only at slots that qualify. With 3 and 7 selected and in use, k = 1 gives
    // 7; a k that is negative or too large gives -1.
    for (int i = 0; i < COMBO_SLOTS; i++)
        if (r->selected[i] && combo_slots[i].used && k-- == 0) return i;
    return -1;
}

static void generators_step(PosteffectState* s, int e) {
    for (Generator& g : s->generators) generator_step(&g, e, 1);
}

static void autochange_step(int instance, PosteffectState* s, PosteffectRuntime* r, int e) {
    r->autochange_timer += e;
    int n = 0;
    for (int i = 0; i < COMBO_SLOTS; i++) n += r->selected[i] && combo_slots[i].used;
    if (n == 0) return;
    int time = r->autochange_time < 1 ? 1 : r->autochange_time;
    // A step lasts time * 50 ticks. Pingpong has 2n - 1 steps: for n = 3 and time = 2 the cycle is
    // 500 ticks, 5 steps of 100, and k runs 0, 1, 2, 2, 1.
    int cycle = r->autochange_mode == 2 ? time * (100 * n - 50) : time * 50 * n;
    // Also catches a timer left beyond the end when the selection has shrunk.
    if (r->autochange_timer >= cycle) r->autochange_timer = 0;
    int step = r->autochange_timer / (time * 50);
    // Acts once at each change of step, not on every tick; in random mode this also means one draw
    // for each step.
    if (step == r->autochange_last_step) return;
    r->autochange_last_step = step;
    int k;
    switch (r->autochange_mode) {
    case 1: k = n - step - 1; break;
    case 2: k = step < n ? step : 2 * n - step - 1; break;
    case 3: k = util_rand() % n; break;
    default: k = step; break;
    }
    int slot = autochange_slot(r, k);
    if (slot < 0) return;
    // combo_start knows only the working state, so s is copied in and the result copied back.
    memcpy(&posteffect_working_state, s, sizeof *s);
    combo_start(instance, slot);
    memcpy(s, &posteffect_working_state, sizeof *s);
}

// While a fade runs, it replaces the ordinary tick: the shift and the autochange timer stand still
// until it is over.
void posteffects_tick(ModuleCall* call) {
    PosteffectState* s = static_cast<PosteffectState*>(call->params);
    int instance = call->slot;
    if (!s || !instance_ok(instance)) return;
    PosteffectRuntime* r = &posteffect_runtimes[instance];
    const int e = call->elapsed;
    if (r->fade_active) {
        const int T = fade_ticks(r);
        // Elapsed time and the 0..255 position are kept in step, one derived from the other. With
        // fade_time 50, T is 500: 250 ticks give position 127, and a position of 127 set by hand
        // gives 249 ticks.
        if (!r->fade_by_position)
            r->fade_position = r->fade_elapsed * 255 / T;
        else
            r->fade_elapsed = r->fade_position * 10 * r->fade_time / 255;
        if (r->autochange_fade_delux) s->fade_position = r->fade_position;
        memcpy(&posteffect_working_state, s, sizeof *s);
        // Runs before the time is advanced, so the first step of a timed fade shows the start
        // state at elapsed 0.
        combo_fade_step(instance);
        memcpy(s, &posteffect_working_state, sizeof *s);
        r->fade_elapsed += e;
        // A fade steered by position never ends by itself; it holds wherever the position is set.
        if (r->fade_elapsed >= T && !r->fade_by_position) {
            PosteffectState* w = &posteffect_working_state;
            memcpy(w, s, sizeof *s);
            // The end takes the exact snapshot, not the last blend. The position worked out by
            // combo_start then replaces the snapshot's own, or the picture would jump back.
            combo_load_settings(r->fade_target);
            w->pos_x = r->fade_end_pos_x;
            w->pos_y = r->fade_end_pos_y;
            w->fade_position = 0;
            memcpy(s, w, sizeof *s);
            r->fade_active = 0;
            r->fade_position = 0;
            return;
        }
        generators_step(s, e);
        return;
    }
    // A delay of 0 gives full speed and 256 none. With e = 2, shift_x = 3 and delay 128 the move
    // is 2 * 3 * 128 / 256 = 3.
    const int f = 256 - s->shift_delay;
    s->pos_x += e * s->shift_x * f / 256;
    s->pos_y += e * s->shift_y * f / 256;
    // One correction is enough as long as a tick moves the picture by less than its width.
    if (s->pos_x < 0)
        s->pos_x += render_width;
    else if (s->pos_x >= render_width)
        s->pos_x -= render_width;
    if (s->pos_y < 0)
        s->pos_y += render_height;
    else if (s->pos_y >= render_height)
        s->pos_y -= render_height;
    if (r->autochange) autochange_step(instance, s, r, e);
    generators_step(s, e);
}

// ---- saving and deleting ----

static int combo_write_fd = -1;

// The callback gets only the line, so the file comes from combo_write_fd. After a failed write the
// descriptor is -1: later lines are skipped, and combo_write_file sees the failure there.
void combo_line_writer(const char* line) {
    if (combo_write_fd < 0) return;
    std::string text = line;
    text += "\r\n";
    if (write(combo_write_fd, text.data(), text.size()) != (ssize_t)text.size()) {
        // a short write leaves a cut file; the next line would not mend it
        close(combo_write_fd);
        combo_write_fd = -1;
    }
}

// The format must hold exactly one %s, and the result is cut at 255 characters.
static void combo_header_line(const char* format, const char* text) {
    char line[256];
    snprintf(line, sizeof line, format, text);
    combo_line_writer(line);
}

// One stem for both files: a second save within the same second gets "-2", "-3", ... so its
// icon never replaces another combo's.
static void combo_file_stem(char* stem, size_t size) {
    char stamp[16];
    date_time_stamp(stamp);
    for (int n = 1; n < 1000; n++) {
        if (n == 1)
            snprintf(stem, size, "vell-%s", stamp);
        else
            snprintf(stem, size, "vell-%s-%d", stamp, n);
        char cmb[FILE_NAME_MAX], tga[FILE_NAME_MAX];
        snprintf(cmb, sizeof cmb, "vellantrope\\combos\\%s.cmb", stem);
        snprintf(tga, sizeof tga, "vellantrope\\combos\\%s.tga", stem);
        // Both names are tested because a combo file can exist without a picture beside it.
        if (!file_exists(cmb) && !file_exists(tga)) return;
    }
}

// Returns 0 once the text file is written and -1 otherwise; the icon does not affect the result.
int combo_write_file(int slot) {
    if (slot < 0 || slot >= COMBO_SLOTS || !combo_slots[slot].used || !combo_slots[slot].snapshot) return -1;
    ComboSlot* c = &combo_slots[slot];
    char stem[64];
    combo_file_stem(stem, sizeof stem);
    char name[FILE_NAME_MAX], shown[FILE_NAME_MAX + 8];
    snprintf(name, sizeof name, "vellantrope\\combos\\%s.cmb", stem);
    snprintf(shown, sizeof shown, "dat\\%s", name);
    combo_write_fd = file_create(name, 1);
    if (combo_write_fd < 0) {
        log_line("ERROR (combo_save) >> can't create %s file", shown);
        return -1;
    }
    combo_header_line("$combo_name,%s", c->name);
    combo_header_line("$combo_desc,%s", c->desc);
    char pos[16];
    // The slot number goes into the file, so that a later load puts the combo back in the same
    // place if it is free.
    snprintf(pos, sizeof pos, "%d", slot);
    combo_header_line("$combo_pos,%s", pos);
    combo_header_line("$combo_icon,%s.tga", stem);
    // the slot's own snapshot, so the file holds what the slot holds
    ModuleCall call;
    memset(&call, 0, sizeof call);
    call.params = c->snapshot;
    call.write_line = combo_line_writer;
    posteffects_write_params(&call);
    // A negative descriptor means the writer met an error and has closed the file already, so it
    // is not closed twice.
    int ok = combo_write_fd >= 0;
    if (ok) close(combo_write_fd);
    combo_write_fd = -1;
    if (!ok) {
        log_line("ERROR (combo_save) >> can't create %s file", shown);
        return -1;
    }
    char icon[FILE_NAME_MAX];
    snprintf(icon, sizeof icon, "vellantrope\\combos\\%s.tga", stem);
    // tga_save is told 64 x 24, so a picture of another size or format must not get there.
    if (c->icon.pixels && c->icon.kind == PICTURE_KIND_BGRA32 && c->icon.width == 64 && c->icon.height == 24)
        tga_save(icon, (const uint32_t*)c->icon.pixels, 64, 24, 1);
    log_line("> COMBO SAVE < dat\\%s", icon);
    return 0;
}

// Stores the working state, so it has to hold the instance's settings at the call. Returns the
// slot, or -1 when the name is empty, the instance invalid, no slot free or memory short.
int combo_save(const char* name, const char* desc, int mouse_x, int mouse_y, int instance) {
    if (!name || !name[0] || !instance_ok(instance)) return -1;
    int slot = -1;
    for (int i = 0; i < COMBO_SLOTS && slot < 0; i++)
        if (!combo_slots[i].used) slot = i;
    if (slot < 0) {
        log_line("ERROR (combo_save) >> maximum %d combos", COMBO_SLOTS);
        return -1;
    }
    // Allocated before the slot is touched, so a failure leaves it free.
    PosteffectState* snapshot = nullptr;
    alloc_mem(&snapshot, sizeof(PosteffectState));
    if (!snapshot) return -1;
    memcpy(snapshot, &posteffect_working_state, sizeof *snapshot);
    ComboSlot* c = &combo_slots[slot];
    c->used = 1;
    text_copy(c->name, name, sizeof c->name);
    text_copy(c->desc, desc ? desc : "", sizeof c->desc);
    // The cast matters: toupper is undefined for negative values, which a plain char can hold.
    for (char* p = c->name; *p; p++) *p = (char)toupper((unsigned char)*p);
    for (char* p = c->desc; *p; p++) *p = (char)toupper((unsigned char)*p);
    c->snapshot = snapshot;
    combo_name_label(slot);
    // Turns the grid to the page with the new combo: slot 120 is on page 2.
    posteffect_runtimes[instance].combo_page = (uint8_t)(slot / 50);
    // the icon's corner as the 640 x 480 screen places it, then held inside the frame
    int x = mouse_x, y = mouse_y;
    // At x = 600 the icon would reach 664, so its corner goes to 575. In a frame 512 wide the
    // clamp below then brings it to 448.
    if (x + 64 >= 640) x = 575;
    if (y + 24 >= 480) y = 455;
    x = clamp_int(x, 0, render_width > 64 ? render_width - 64 : 0);
    y = clamp_int(y, 0, render_height > 24 ? render_height - 24 : 0);
    picture_create32(&c->icon, 64, 24);
    // Rows are copied only when the frame can hold the whole icon; a smaller frame would be read
    // past its edge.
    if (c->icon.pixels && main_screen && render_width >= 64 && render_height >= 24)
        for (int row = 0; row < 24; row++)
            memcpy((uint32_t*)c->icon.pixels + row * 64, main_screen + (size_t)(y + row) * render_width + x,
                   64 * sizeof(uint32_t));
    combo_write_file(slot);
    gui_refresh_request();
    return slot;
}

// The marks belong to one instance but the slots to all of them, so each deletion clears the slot
// from every runtime before freeing it. Only memory is released here; the combo's file is not
// touched.
void combo_delete_marked(int instance) {
    if (!instance_ok(instance)) return;
    PosteffectRuntime* owner = &posteffect_runtimes[instance];
    // every page, not only the first
    for (int slot = 0; slot < COMBO_SLOTS; slot++) {
        if (!combo_slots[slot].used || !owner->marked[slot]) continue;
        owner->marked[slot] = 0;
        // no instance may go on fading to, or stepping through, a freed snapshot
        for (PosteffectRuntime& r : posteffect_runtimes) {
            r.selected[slot] = 0;
            r.marked[slot] = 0;
            if (r.fade_active && r.fade_target == slot) {
                // The fade stops where it is, leaving the instance with the blend reached so far.
                r.fade_active = 0;
                r.fade_position = 0;
            }
        }
        combo_slot_release(&combo_slots[slot]);
    }
    combo_used_count = 0;
    for (int i = 0; i < COMBO_SLOTS; i++) combo_used_count += combo_slots[i].used;
    gui_refresh_request();
}

int combo_page_get(int instance) { return instance_ok(instance) ? posteffect_runtimes[instance].combo_page : 0; }

// Pages run from 0 to 8, each of 50 slots. A page outside that is ignored, not clamped.
void combo_page_set(int instance, int page) {
    if (!instance_ok(instance) || page < 0 || page > 8) return;
    posteffect_runtimes[instance].combo_page = (uint8_t)page;
    gui_refresh_request();
}

int combo_setting_get(int instance, int setting) {
    if (!instance_ok(instance)) return 0;
    const PosteffectRuntime* r = &posteffect_runtimes[instance];
    switch (setting) {
    case COMBO_SETTING_AUTOCHANGE: return r->autochange;
    case COMBO_SETTING_AUTOCHANGE_TIME: return r->autochange_time;
    case COMBO_SETTING_AUTOCHANGE_MODE: return r->autochange_mode;
    case COMBO_SETTING_FADE: return r->autochange_fade;
    case COMBO_SETTING_FADE_TIME: return r->fade_time;
    case COMBO_SETTING_FADE_POSITION: return r->fade_position;
    case COMBO_SETTING_FADE_BY_POSITION: return r->fade_by_position;
    case COMBO_SETTING_FADE_DELUX: return r->autochange_fade_delux;
    default: return 0;
    }
}

void combo_setting_set(int instance, int setting, int value) {
    if (!instance_ok(instance)) return;
    PosteffectRuntime* r = &posteffect_runtimes[instance];
    uint8_t on = (uint8_t)(value != 0);
    switch (setting) {
    case COMBO_SETTING_AUTOCHANGE: r->autochange = on; break;
    // Never below 1, the same range as the script command has; the number of ticks in a step is a
    // multiple of it and is divided by.
    case COMBO_SETTING_AUTOCHANGE_TIME: r->autochange_time = clamp_int(value, 1, 255); break;
    case COMBO_SETTING_AUTOCHANGE_MODE: r->autochange_mode = clamp_int(value, 0, 3); break;
    case COMBO_SETTING_FADE: r->autochange_fade = on; break;
    case COMBO_SETTING_FADE_TIME: r->fade_time = clamp_int(value, 1, 255); break;
    // During a timed fade the next tick overwrites this with a value from the elapsed time; it
    // steers the fade only when fade_by_position is on.
    case COMBO_SETTING_FADE_POSITION: r->fade_position = clamp_int(value, 0, 255); break;
    case COMBO_SETTING_FADE_BY_POSITION: r->fade_by_position = on; break;
    case COMBO_SETTING_FADE_DELUX: r->autochange_fade_delux = on; break;
    default: break;
    }
}

int combo_marked(int instance, int slot) {
    // The range tests come first, so a bad instance or slot gives 0 without reading the table.
    return instance_ok(instance) && slot >= 0 && slot < COMBO_SLOTS && posteffect_runtimes[instance].marked[slot];
}

void combo_mark_set(int instance, int slot, int on) {
    if (!instance_ok(instance) || slot < 0 || slot >= COMBO_SLOTS) return;
    posteffect_runtimes[instance].marked[slot] = (uint8_t)(on != 0);
}
